#include "Vorlane.UI.FlowChart.Frame.h"

#include "Vorlane.Platform.CallOut.h"
#include "Vorlane.Platform.FreeLater.h"

#include "Vorlane.UI.FlowChart.Calls.h"

#include "Vorlane.UI.FlowChart.Line.h"
#include "Vorlane.UI.FlowChart.Pattern.h"
#include "Vorlane.UI.FlowChart.Shapes.h"

#include <atomic>

namespace Vorlane {

VORLANE_DEFINE_CLASS(TFlowChartBox, TComponent, "Vorlane.UI.FlowChart") {}

VORLANE_DEFINE_CLASS(TFlowChartFrame, TComponent, "Vorlane.UI.FlowChart") {
  B.Property("DefaultLineColor", &TFlowChartFrame::DefaultLineColor, &TFlowChartFrame::SetDefaultLineColor,
             TMemberVisibility::mvPublished, AlphaColorTypeInfo());
}

namespace {
std::atomic<int> GPatternCounter{0};

template <class T>
void FreeOwnedPatterns(TComponent* AOwner) {
  // Each pattern's end fires events, whose handlers may have changed the list.
  for (int I = AOwner->ComponentCount() - 1; I >= 0; --I) {
    if (I >= AOwner->ComponentCount()) continue;
    if (auto* Pattern = dynamic_cast<T*>(AOwner->Components(I))) {
      std::unique_ptr<TComponent> Owned = AOwner->RemoveComponent(Pattern);
      Owned.reset();
    }
  }
}
} // namespace

int FlowChartPatternCounter() noexcept { return GPatternCounter.load(); }

TFlowChartFrame::TFlowChartFrame(TComponent* AOwner) : TComponent(AOwner) {
  FFlowChartBox = CreateOwned<TFlowChartBox>(this);
}

TFlowChartFrame::~TFlowChartFrame() {
  // An object that was not deleted (a local) had no BeforeDestruction().
  if (!DestructionStarted()) ReleaseCanvas();
}

void TFlowChartFrame::BeforeDestruction() {
  ReleaseCanvas();
  TComponent::BeforeDestruction();
}

void TFlowChartFrame::ReleaseCanvas() {
  const TFlowChartGoing Going(this);
  ClearPatterns();
  // Patterns handed to the canvas itself (roots that lost their last link) go next,
  // while the canvas is whole.
  FreeOwnedPatterns<TFlowChartPattern>(this);
  // Patterns that were only drawn here leave the canvas.
  for (TFlowChartPattern* Pattern : FTopLevel.Live()) Pattern->SetParentBox(nullptr);
  FTopLevel.Clear();
  // Lines of patterns that outlive the canvas (their owner is the caller's) stay
  // with their patterns, without a canvas to report to.
  for (TFlowChartLine* Line : FLines)
    if (Line) Line->FFlowChart = nullptr;
  FLines.clear();
  // The prototypes and the patterns that outlive the canvas forget their templates.
  FTemplates.reset();
  if (IFlowChartManager* Manager = FManager) {
    SetManager(nullptr);
    Manager->FlowChartDestroyed(this);
  }
}

IFlowChartManager::~IFlowChartManager() {
  for (TFlowChartFrame* Frame : FNamedBy.Live()) Frame->SetManager(nullptr);
}

void IFlowChartManager::ReleaseFlowCharts() noexcept {
  for (TFlowChartFrame* Frame : FNamedBy.Live()) Frame->SetManager(nullptr);
  FNamedBy.Clear();
}

IFlowChartObserver::~IFlowChartObserver() {
  for (TFlowChartFrame* Frame : FObserved.Live()) Frame->SetObserver(nullptr);
}

void TFlowChartFrame::SetManager(IFlowChartManager* AValue) {
  if (FManager == AValue) return;
  if (FManager) {
    FManager->FNamedBy.Remove(this);
    FManager = nullptr;
  }
  FManager = AValue;
  if (AValue) AValue->FNamedBy.Add(this);
}

void TFlowChartFrame::SetObserver(IFlowChartObserver* AValue) {
  if (FObserver == AValue) return;
  if (FObserver) {
    FObserver->FObserved.Remove(this);
    FObserver = nullptr;
  }
  FObserver = AValue;
  if (AValue) AValue->FObserved.Add(this);
}

TFlowChartBox* TFlowChartFrame::FlowChartBox() {
  if (!FFlowChartBox && !ComponentState().Contains(TComponentStateFlag::csDestroying))
    FFlowChartBox = CreateOwned<TFlowChartBox>(this);
  return FFlowChartBox;
}

TFlowChartTemplates& TFlowChartFrame::Templates() {
  if (!FTemplates) FTemplates = std::make_unique<TFlowChartTemplates>();
  return *FTemplates;
}

void TFlowChartFrame::RefreshManager() {
  if (IFlowChartManager* Manager = FManager)
    CallOut({.Event = "UpdateTreeView", .Sender = this}, [Manager] { Manager->UpdateTreeView(); });
}

void TFlowChartFrame::RefreshManagerLater() {
  if (FRefreshQueued) return;
  FRefreshQueued = true;
  FreeLater(this, [this] {
    FRefreshQueued = false;
    RefreshManager();
  });
}

TFlowChartTemplate* TFlowChartFrame::AddTemplate(std::string AID, TFlowChartPattern* APatternTemplate,
                                                 const TClassInfo* AOwnerClass) {
  TFlowChartTemplate* Template = Templates().Add(std::move(AID));
  Template->SetOwnerClass(AOwnerClass);
  Template->SetPattern(APatternTemplate);
  if (APatternTemplate) APatternTemplate->SetTemplate(Template);
  return Template;
}

TFlowChartPattern* TFlowChartFrame::BuildPattern(TComponent* AParent, TObject* AInstance) {
  if (!AInstance) return nullptr;
  return DoBuildPattern(AParent, Templates().GetTemplateByClass(AInstance->ClassType()), AInstance);
}

TFlowChartPattern* TFlowChartFrame::BuildPattern(TComponent* AParent, std::string_view AID, TObject* AInstance) {
  return DoBuildPattern(AParent, Templates().GetTemplateByID(AID), AInstance);
}

TFlowChartPattern* TFlowChartFrame::BuildPattern(TComponent* AParent, const TClassInfo* AOwnerClass,
                                                 TObject* AInstance) {
  return DoBuildPattern(AParent, Templates().GetTemplateByClass(AOwnerClass), AInstance);
}

TFlowChartPattern* TFlowChartFrame::BuildPattern(TComponent* AParent, TFlowChartTemplate* ATemplate,
                                                 TObject* AInstance) {
  return DoBuildPattern(AParent, ATemplate, AInstance);
}

TFlowChartPattern* TFlowChartFrame::DoBuildPattern(TComponent* AParent, TFlowChartTemplate* ATemplate,
                                                   TObject* AInstance) {
  if (!ATemplate || !ATemplate->Pattern()) return nullptr;
  TFlowChartPattern* Prototype = ATemplate->Pattern();
  // Without a parent the content box keeps the pattern, so that it has an owner.
  TComponent* Owner = AParent ? AParent : FlowChartBox();
  TFlowChartPattern* Clone = Owner->Adopt(Prototype->Clone(Owner));
  Clone->SetTemplate(ATemplate);
  Clone->SetInstance(AInstance);
  Clone->SetParentBox(this);
  auto* ParentPattern = dynamic_cast<TFlowChartPattern*>(AParent);
  Clone->SetPosition({Clone->Position().X, ParentPattern ? ParentPattern->Height() : FBoxHeight});
  Clone->SetIndex(++GPatternCounter);
  Clone->OnMoved = Prototype->OnMoved;
  Clone->OnCanCreate = Prototype->OnCanCreate;
  Clone->OnCanLink = Prototype->OnCanLink;
  Clone->OnCanUnlink = Prototype->OnCanUnlink;
  Clone->OnEditLink = Prototype->OnEditLink;
  Clone->OnBuilt = Prototype->OnBuilt;
  Clone->OnAttached = Prototype->OnAttached;
  Clone->OnContained = Prototype->OnContained;
  Clone->OnUnattached = Prototype->OnUnattached;
  Clone->OnUncontained = Prototype->OnUncontained;
  Clone->OnAdjustHeight = Prototype->OnAdjustHeight;
  Clone->OnGetDisplayName = Prototype->OnGetDisplayName;
  CallUsing(Clone->OnBuilt, "OnBuilt", Clone, {Prototype}, Prototype, Clone);
  return Clone;
}

void TFlowChartFrame::Clear() {
  // Freeing a pattern a running call still uses would pull it from under that call: the
  // Clear is refused then, before anything went. A pattern below the top level is kept
  // by its top-level pattern, which its call pins too.
  if (TFlowChartBox* Box = FFlowChartBox) {
    for (int I = 0; I < Box->ComponentCount(); ++I)
      if (auto* Pattern = dynamic_cast<TFlowChartPattern*>(Box->Components(I)))
        RefuseWhilePinned(Pattern, "failed to clear the flow chart - a running call still uses one of its patterns");
  }
  ClearPatterns();
}

void TFlowChartFrame::ClearPatterns() {
  if (FFlowChartBox) FreeOwnedPatterns<TFlowChartPattern>(FFlowChartBox);
}

TFlowChartPattern* TFlowChartFrame::FindPattern(const TObject* AInstance) const {
  const TFlowChartBox* Box = FFlowChartBox;
  for (int I = 0; Box && I < Box->ComponentCount(); ++I)
    if (auto* Pattern = dynamic_cast<TFlowChartPattern*>(Box->Components(I)))
      if (Pattern->Instance() == AInstance) return Pattern;
  return nullptr;
}

TDragOperation TFlowChartFrame::DragOver(TObject* ASource, TPointF APoint) {
  TDragOperation Result = TDragOperation::None;
  CallOut({.Event = "DoDragOver", .Sender = this}, [&] { Result = DoDragOver(ASource, APoint); });
  return Result;
}

TDragOperation TFlowChartFrame::DoDragOver(TObject* ASource, TPointF APoint) {
  if (!FIsDragging) {
    // Kept in content coordinates, as patterns record it, so that a scrolled box
    // does not shift the move.
    FMouseDownPos = APoint + GetScrollOffset();
    FIsDragging = true;
  }
  auto* Source = dynamic_cast<TFlowChartPattern*>(ASource);
  if (!Source) return TDragOperation::None;
  if (!Source->IsTemplatePattern()) return TDragOperation::Move;
  return Source->IsRoot() ? TDragOperation::Link : TDragOperation::None;
}

void TFlowChartFrame::DoDragDrop(TObject* ASource, TPointF APoint) {
  FIsDragging = false;
  auto* Source = dynamic_cast<TFlowChartPattern*>(ASource);
  if (!Source) return;
  const TPointF Target = APoint + GetScrollOffset();
  if (Source->IsTemplatePattern() && Source->IsRoot()) {
    bool Allowed = true;
    TObject* Instance = nullptr;
    // The drop uses the prototype and this canvas across the hook and the build.
    const Detail::TFlowChartPins Dropping("DragDrop", {Source, this});
    CallUsing(Source->OnCanCreate, "OnCanCreate", Source, {this}, Source, nullptr, Allowed, Instance);
    if (Allowed)
      if (TFlowChartPattern* Pattern = BuildPattern(FlowChartBox(), Source->Template(), Instance))
        Pattern->UpdateAbsolutePosition(Target);
    RefreshManager();
  } else if (Source->IsMoveable()) {
    // A pattern placed inside another keeps its position in that one's coordinates:
    // its corner goes under the pointer all the same.
    const TFlowChartPattern* Parent = Source->ParentPattern();
    Source->UpdateAbsolutePosition(Parent ? Target - Parent->AbsolutePosition() : Target);
  }
}

void RegisterFlowChartClasses() {
  RegisterClasses({TFlowChartPattern::StaticClassInfo(), TFlowChartRectanglePattern::StaticClassInfo(),
                   TFlowChartCirclePattern::StaticClassInfo(), TFlowChartItemPattern::StaticClassInfo(),
                   TFlowChartContainerPattern::StaticClassInfo()});
}

void UnregisterFlowChartClasses() {
  UnRegisterClass(TFlowChartPattern::StaticClassInfo());
  UnRegisterClass(TFlowChartRectanglePattern::StaticClassInfo());
  UnRegisterClass(TFlowChartCirclePattern::StaticClassInfo());
  UnRegisterClass(TFlowChartItemPattern::StaticClassInfo());
  UnRegisterClass(TFlowChartContainerPattern::StaticClassInfo());
}

} // namespace Vorlane
