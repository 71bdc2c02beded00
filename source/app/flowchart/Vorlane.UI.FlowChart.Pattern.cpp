#include "Vorlane.UI.FlowChart.Pattern.h"

#include "Vorlane.Platform.CallOut.h"

#include "Vorlane.UI.FlowChart.Calls.h"

#include "Vorlane.UI.FlowChart.Frame.h"
#include "Vorlane.UI.FlowChart.Line.h"
#include "Vorlane.UI.FlowChart.Shapes.h"
#include "Vorlane.UI.FlowChart.Template.h"

#include <fmt/format.h>

#include <algorithm>

namespace Vorlane {

VORLANE_DEFINE_CLASS(TFlowChartPattern, TComponent, "Vorlane.UI.FlowChart") {
  B.Property("UseDefaultAnchors", &TFlowChartPattern::UseDefaultAnchors, &TFlowChartPattern::SetUseDefaultAnchors);
  B.Property("IsMoveable", &TFlowChartPattern::IsMoveable, &TFlowChartPattern::SetIsMoveable);
  B.Property("IsDraggable", &TFlowChartPattern::IsDraggable, &TFlowChartPattern::SetIsDraggable);
  B.Property("CanPostLink", &TFlowChartPattern::CanPostLink, &TFlowChartPattern::SetCanPostLink);
  B.Property("IsRoot", &TFlowChartPattern::IsRoot, &TFlowChartPattern::SetIsRoot);
  B.Property("Bidirectional", &TFlowChartPattern::Bidirectional, &TFlowChartPattern::SetBidirectional);
  B.Property("MultipleOwners", &TFlowChartPattern::MultipleOwners, &TFlowChartPattern::SetMultipleOwners);
  B.Property("OwnerSwapping", &TFlowChartPattern::OwnerSwapping, &TFlowChartPattern::SetOwnerSwapping);
  B.Property("MultipleAttachments", &TFlowChartPattern::MultipleAttachments,
             &TFlowChartPattern::SetMultipleAttachments);
  B.Property("AttachmentsAllowed", &TFlowChartPattern::AttachmentsAllowed, &TFlowChartPattern::SetAttachmentsAllowed);
  B.Property("MultipleContainments", &TFlowChartPattern::MultipleContainments,
             &TFlowChartPattern::SetMultipleContainments);
  B.Property("ContainmentsAllowed", &TFlowChartPattern::ContainmentsAllowed,
             &TFlowChartPattern::SetContainmentsAllowed);
  B.Property("MinContainerHeight", &TFlowChartPattern::MinContainerHeight, &TFlowChartPattern::SetMinContainerHeight);
  B.Property("Width", &TFlowChartPattern::Width, &TFlowChartPattern::SetWidth);
  B.Property("Height", &TFlowChartPattern::Height, &TFlowChartPattern::SetHeight);
  B.Property("Position", &TFlowChartPattern::Position, &TFlowChartPattern::SetPosition);
  B.ReadOnly("Index", &TFlowChartPattern::Index, TMemberVisibility::mvPublic);
  B.Factory([](TComponent* AOwner) -> std::unique_ptr<TObject> { return Create<TFlowChartPattern>(AOwner); });
}

namespace {
/// Sets one of a pattern's own "running" flags for a scope and clears it however the
/// scope ends, a handler's error included: a flag left set would keep the pattern
/// from ever doing that work again. A pattern freed meanwhile is not written to.
class TPatternRunning {
public:
  TPatternRunning(TFlowChartPattern* APattern, bool& AFlag)
      : FPattern(APattern), FWasGoing(!FPattern), FFlag(AFlag) {
    FFlag = true;
  }
  ~TPatternRunning() {
    // A pattern whose end had begun is still whole until its teardown returns.
    if (FWasGoing || FPattern) FFlag = false;
  }
  TPatternRunning(const TPatternRunning&) = delete;
  TPatternRunning& operator=(const TPatternRunning&) = delete;

private:
  const TGuardedPtr<TFlowChartPattern> FPattern;
  const bool FWasGoing;
  bool& FFlag;
};
} // namespace

TFlowChartPattern::TFlowChartPattern(TComponent* AOwner) : TComponent(AOwner) {}

void TFlowChartPattern::Init() {
  TComponent::Init();
  Setup();
}

TFlowChartPattern::~TFlowChartPattern() {
  // An object that was not deleted (a local) had no BeforeDestruction().
  if (!DestructionStarted()) ReleasePattern();
}

void TFlowChartPattern::BeforeDestruction() {
  // A pattern deleted directly is still listed by its owner: it leaves that list
  // first, so that an owner a handler frees does not free it a second time.
  if (TComponent* Keeper = Owner()) (void)Keeper->RemoveComponent(this).release();
  ReleasePattern();
  TComponent::BeforeDestruction();
}

void TFlowChartPattern::AddPinOwners(TCallPins& APins) const {
  TComponent::AddPinOwners(APins);
  if (TFlowChartPattern* Container = FParentPattern) APins.AddWithOwners(Container);
  if (TFlowChartFrame* Canvas = FParentBox) APins.AddWithOwners(Canvas);
}

void TFlowChartPattern::ReleasePattern() {
  const TFlowChartGoing Going(this);
  // The view lets go of a pattern whose end has begun, before its links and nesting
  // come apart: once its parents change, the way up to the canvas may be gone, and
  // the view would keep drawing a pattern it never hears of again.
  TFlowChartFrame* const Frame = FlowChart();
  if (Frame && Frame->Observer()) Frame->Observer()->PatternHidden(this);
  // The tree of the canvas's manager lists it no more once the queue has run: a
  // pattern a handler gave to FreeLater goes there.
  if (Frame) Frame->RefreshManagerLater();
  FDestroying = true;
  RemoveFromLineOwners();
  // A freed pattern also leaves the container it was stacked in, which shrinks.
  if (FParentPattern && FParentPattern->IsContained(this)) FParentPattern->RemoveContained(this);
  ClearAttached();
  // Contained patterns that were dropped in carry this pattern as a line owner.
  for (TFlowChartPattern* Child : FContained.Live()) Child->RemoveLineOwner(this);
  ClearContained();
  FLines.clear();
  // Nesting does not follow ownership: a container this pattern owns goes below, so
  // this pattern leaves it first.
  if (FParentPattern && OwnsOrIs(this, FParentPattern)) SetParents(nullptr, nullptr);
  // The owned patterns go while this one is still whole: their own clean-up asks it
  // about its lists.
  for (int I = ComponentCount() - 1; I >= 0; --I) {
    if (I >= ComponentCount()) continue;
    if (auto* Child = dynamic_cast<TFlowChartPattern*>(Components(I))) {
      std::unique_ptr<TComponent> Owned = RemoveComponent(Child);
      Owned.reset();
    }
  }
  // Whatever is still drawn inside this pattern leaves the canvas with it.
  for (TFlowChartPattern* Child : FVisualChildren.Live()) Child->SetParents(nullptr, nullptr);
  FVisualChildren.Clear();
  SetParents(nullptr, nullptr);
}

std::unique_ptr<TFlowChartPattern> TFlowChartPattern::Clone(TComponent* AOwner) const {
  std::unique_ptr<TObject> Object = ClassType()->CreateInstance(AOwner);
  auto* Pattern = dynamic_cast<TFlowChartPattern*>(Object.get());
  if (!Pattern) throw EFlowChartException(fmt::format("{} cannot be cloned", ClassName()));
  (void)Object.release();
  std::unique_ptr<TFlowChartPattern> Result(Pattern);
  Result->AssignPattern(*this);
  return Result;
}

void TFlowChartPattern::AssignPattern(const TFlowChartPattern& ASource) {
  FIsMoveable = ASource.FIsMoveable;
  FIsDraggable = ASource.FIsDraggable;
  FCanPostLink = ASource.FCanPostLink;
  FIsRoot = ASource.FIsRoot;
  FBidirectional = ASource.FBidirectional;
  FMultipleOwners = ASource.FMultipleOwners;
  FOwnerSwapping = ASource.FOwnerSwapping;
  FMultipleAttachments = ASource.FMultipleAttachments;
  FAttachmentsAllowed = ASource.FAttachmentsAllowed;
  FMultipleContainments = ASource.FMultipleContainments;
  FContainmentsAllowed = ASource.FContainmentsAllowed;
  FMinContainerHeight = ASource.FMinContainerHeight;
  FUseDefaultAnchors = ASource.FUseDefaultAnchors;
  FAnchors = ASource.FAnchors;
  FMargins = ASource.FMargins;
  FWidth = ASource.FWidth;
  FHeight = ASource.FHeight;
  SetTag(ASource.Tag());
}

void TFlowChartPattern::DoSetup() {
  FShadow = CreateOwned<TFlowChartShadowEffect>(this);
}

// --- geometry --------------------------------------------------------------------------------

void TFlowChartPattern::Changed() {
  if (TFlowChartFrame* Frame = FlowChart())
    if (IFlowChartObserver* Observer = Frame->Observer()) Observer->PatternChanged(this);
}

void TFlowChartPattern::SetPosition(TPointF AValue) {
  if (FPosition == AValue) return;
  FPosition = AValue;
  Changed();
}

void TFlowChartPattern::SetWidth(float AValue) {
  if (FWidth == AValue) return;
  FWidth = AValue;
  Realign();
  Changed();
  ParentRealign();
}

void TFlowChartPattern::SetHeight(float AValue) {
  if (FHeight == AValue) return;
  FHeight = AValue;
  Realign();
  Changed();
  ParentRealign();
}

void TFlowChartPattern::SetMargins(const TFlowChartMargins& AValue) {
  if (FMargins == AValue) return;
  FMargins = AValue;
  ParentRealign();
  Changed();
}

void TFlowChartPattern::SetAlign(TFlowChartAlign AValue) {
  if (FAlign == AValue) return;
  FAlign = AValue;
  ParentRealign();
  Changed();
}

void TFlowChartPattern::ParentRealign() {
  if (FParentPattern && FAlign != TFlowChartAlign::None) FParentPattern->Realign();
}

void TFlowChartPattern::PlaceAligned(TPointF APosition, float AWidth) {
  const bool Resized = FWidth != AWidth;
  if (FPosition == APosition && !Resized) return;
  FPosition = APosition;
  FWidth = AWidth;
  if (Resized) Realign();
  Changed();
}

void TFlowChartPattern::Realign() {
  if (FRealigning) return;
  const TPatternRunning Realigning(this, FRealigning);
  // Bottom-aligned children stack upwards from the bottom edge, the first lowest,
  // each as wide as this pattern less its margins.
  float Bottom = FHeight;
  for (TFlowChartPattern* Child : FVisualChildren.Live()) {
    if (Child->FAlign != TFlowChartAlign::MostBottom) continue;
    const TFlowChartMargins M = Child->FMargins;
    const float Top = Bottom - M.Bottom - Child->FHeight;
    Child->PlaceAligned({M.Left, Top}, FWidth - M.Left - M.Right);
    Bottom = Top - M.Top;
  }
}

void TFlowChartPattern::SetParents(TFlowChartFrame* ABox, TFlowChartPattern* APattern) {
  if (FParentBox == ABox && FParentPattern == APattern) return;
  // Every walk up the containers (the canvas, the place in content coordinates)
  // must end.
  if (APattern && HoldsOrIs(this, APattern))
    throw EFlowChartException("failed to place pattern - pattern already holds its new parent!");
  TFlowChartFrame* OldFrame = FlowChart();
  if (FParentBox) FParentBox->FTopLevel.Remove(this);
  TFlowChartPattern* OldParent = FParentPattern;
  if (OldParent) OldParent->FVisualChildren.Remove(this);
  FParentBox = ABox;
  FParentPattern = APattern;
  if (ABox) ABox->FTopLevel.Add(this);
  if (APattern) APattern->FVisualChildren.Add(this);
  TFlowChartFrame* NewFrame = FlowChart();
  if (OldFrame && OldFrame != NewFrame && OldFrame->Observer()) OldFrame->Observer()->PatternHidden(this);
  if (NewFrame && NewFrame->Observer()) {
    if (OldFrame != NewFrame)
      NewFrame->Observer()->PatternShown(this);
    else
      NewFrame->Observer()->PatternChanged(this);
  }
  if (OldParent && !OldParent->FDestroying) OldParent->Realign();
  if (APattern) APattern->Realign();
  // A contained pattern is drawn inside its container: one drawn elsewhere now is no
  // longer contained, so that the container never keeps a pattern it cannot see go.
  if (OldParent && OldParent != APattern && !OldParent->FDestroying && OldParent->IsContained(this))
    OldParent->RemoveContained(this);
}

void TFlowChartPattern::SetParentBox(TFlowChartFrame* AFrame) { SetParents(AFrame, nullptr); }

void TFlowChartPattern::SetParentPattern(TFlowChartPattern* AParent) { SetParents(nullptr, AParent); }

// --- flags with rules --------------------------------------------------------------------------

void TFlowChartPattern::SetMultipleOwners(bool AValue) {
  if (AValue || FLineOwners.Count() <= 1) FMultipleOwners = AValue;
}

void TFlowChartPattern::SetMultipleAttachments(bool AValue) {
  if (AValue || FAttached.Count() <= 1) FMultipleAttachments = AValue;
}

void TFlowChartPattern::SetAttachmentsAllowed(bool AValue) {
  if (AValue || FAttached.Empty()) FAttachmentsAllowed = AValue;
}

void TFlowChartPattern::SetMultipleContainments(bool AValue) {
  if (AValue || FContained.Count() <= 1) FMultipleContainments = AValue;
}

void TFlowChartPattern::SetContainmentsAllowed(bool AValue) {
  if (AValue || FContained.Empty()) FContainmentsAllowed = AValue;
}

// --- derived properties ------------------------------------------------------------------------

TFlowChartFrame* TFlowChartPattern::FlowChart() const {
  for (const TFlowChartPattern* P = this; P; P = P->FParentPattern)
    if (TFlowChartFrame* Frame = P->FParentBox) return Frame;
  return nullptr;
}

int TFlowChartPattern::TagIndex() const { return FTemplate ? FTemplate->ID() : -1; }

TAlphaColor TFlowChartPattern::LineColor() const {
  const TFlowChartFrame* Frame = FlowChart();
  return Frame ? Frame->DefaultLineColor() : 0xFFFFFFFF;
}

TPointF TFlowChartPattern::AbsolutePosition() const {
  // Positions on the content box are content coordinates; a contained pattern sits
  // inside its container's shape, which covers the container.
  TPointF Result = FPosition;
  for (const TFlowChartPattern* P = FParentPattern; P; P = P->FParentPattern) Result = Result + P->FPosition;
  return Result;
}

std::string TFlowChartPattern::DisplayName() const {
  std::string Name;
  if (FTemplate) {
    const TClassInfo* Owner = FTemplate->OwnerClass();
    Name = fmt::format("{} ({})", Owner ? Owner->Name() : std::string(), ClassName());
  } else {
    Name = fmt::format("{} ({})", GetHashCode(), ClassName());
  }
  // The hook may replace itself or change the name.
  CallUsing(OnGetDisplayName, "OnGetDisplayName", this, {}, const_cast<TFlowChartPattern*>(this), Name);
  return Name;
}

void TFlowChartPattern::SetTemplate(TFlowChartTemplate* AValue) {
  FTemplate = AValue;
}

void TFlowChartPattern::SetInstance(TObject* AValue) {
  FInstance = AValue;
}

// --- queries -----------------------------------------------------------------------------------

bool TFlowChartPattern::IsTemplatePattern() const {
  // A pattern without template is simply not a prototype; asking must not fail a drag.
  return FTemplate && FTemplate->Pattern() == this;
}

bool TFlowChartPattern::IsAttachable(const TFlowChartTemplate* ATemplate) const {
  return FTemplate && FTemplate->IsAttachable(ATemplate);
}

bool TFlowChartPattern::IsAttachable(const TFlowChartPattern* APattern) const {
  return APattern && IsAttachable(APattern->Template());
}

bool TFlowChartPattern::IsContainable(const TFlowChartTemplate* ATemplate) const {
  return FTemplate && FTemplate->IsContainable(ATemplate);
}

bool TFlowChartPattern::IsContainable(const TFlowChartPattern* APattern) const {
  return APattern && IsContainable(APattern->Template());
}

bool TFlowChartPattern::IsAttached(const TFlowChartPattern* APattern) const { return FAttached.Contains(APattern); }
bool TFlowChartPattern::IsContained(const TFlowChartPattern* APattern) const { return FContained.Contains(APattern); }
bool TFlowChartPattern::IsLineOwner(const TFlowChartPattern* APattern) const { return FLineOwners.Contains(APattern); }

TFlowChartPattern* TFlowChartPattern::GetAttachedByInstance(const TObject* AInstance) const {
  for (TFlowChartPattern* P : FAttached.Live())
    if (P->FInstance == AInstance) return P;
  return nullptr;
}

TFlowChartPattern* TFlowChartPattern::GetContainedByInstance(const TObject* AInstance) const {
  for (TFlowChartPattern* P : FContained.Live())
    if (P->FInstance == AInstance) return P;
  return nullptr;
}

TPointF TFlowChartPattern::GetLineAnchor(TFlowChartPatternAnchorKind AKind) const {
  const TPointF Origin = AbsolutePosition();
  if (!FUseDefaultAnchors) {
    for (const TFlowChartPatternAnchor& A : FAnchors)
      if (A.Enabled && A.Kind == AKind) return Origin + A.Point;
  }
  switch (AKind) {
  case TFlowChartPatternAnchorKind::LeftAnchor: return Origin + TPointF{0, FHeight / 2};
  case TFlowChartPatternAnchorKind::TopAnchor: return Origin + TPointF{FWidth / 2, 0};
  case TFlowChartPatternAnchorKind::RightAnchor: return Origin + TPointF{FWidth, FHeight / 2};
  case TFlowChartPatternAnchorKind::BottomAnchor: return Origin + TPointF{FWidth / 2, FHeight};
  }
  return Origin;
}

// --- moving ------------------------------------------------------------------------------------

void TFlowChartPattern::DoTranslatePosition(TPointF AOffset) {
  if (IsMoveable()) DoUpdatePosition(FPosition + AOffset);
}

void TFlowChartPattern::DoUpdatePosition(TPointF APoint) {
  // An aligned pattern inside another takes the slot its container's layout gives
  // it: a position of its own would draw it away from that slot while it stays
  // contained.
  if (FParentPattern && FAlign != TFlowChartAlign::None) return;
  const TPointF Delta = APoint - FPosition;
  SetPosition(APoint);
  // The hook may replace itself.
  CallUsing(OnMoved, "OnMoved", this, {}, this);
  DoTranslateChildren(Delta);
  DoUpdateLines();
}

void TFlowChartPattern::DoTranslateChildren(TPointF AOffset) {
  // Patterns built from or handed to this one follow it; contained ones are drawn
  // inside it and need no translation.
  // The children are taken before the first move hook runs, and each is read again
  // before it moves: a child that went or has another owner now is left alone.
  std::vector<TGuardedPtr<TFlowChartPattern>> Children;
  for (int I = 0; I < ComponentCount(); ++I)
    if (auto* Child = dynamic_cast<TFlowChartPattern*>(Components(I))) Children.emplace_back(Child);
  for (const TGuardedPtr<TFlowChartPattern>& Child : Children) {
    if (!Child || Child->Owner() != this) continue;
    if (!IsContained(Child) && Child->IsMoveable()) {
      Child->SetPosition(Child->FPosition + AOffset);
      CallUsing(Child->OnMoved, "OnMoved", Child, {}, Child.Get());
    }
    Child->DoTranslateChildren(AOffset);
    Child->DoUpdateLines();
  }
}

void TFlowChartPattern::DoUpdateLines() {
  UpdateOwnerLines();
  UpdateOwnLines();
}

void TFlowChartPattern::DoAdjustHeight() {
  if (OnAdjustHeight) {
    // The hook may replace itself; a container that goes once it is empty does so
    // through FreeLater.
    CallUsing(OnAdjustHeight, "OnAdjustHeight", this, {}, this);
    DoUpdateLines();
    return;
  }
  // Owners can link both ways; a pattern already growing in this chain is not asked again.
  if (FAdjustingHeight) return;
  const TPatternRunning Adjusting(this, FAdjustingHeight);
  float H = FMinContainerHeight;
  if (H <= 0) H = FTemplate && FTemplate->Pattern() ? FTemplate->Pattern()->Height() : 0;
  for (const TFlowChartPattern* P : FContained.Live()) H += P->FHeight + P->FMargins.Top + P->FMargins.Bottom;
  SetHeight(H);
  DoUpdateLines();
  // The owners grow in their turn; their hooks use this pattern too.
  const Detail::TFlowChartPins Growing("OnAdjustHeight", {this});
  for (TFlowChartPattern* LineOwner : FLineOwners.Live()) LineOwner->DoAdjustHeight();
  auto* OwnerPattern = dynamic_cast<TFlowChartPattern*>(Owner());
  if (OwnerPattern && !OwnerPattern->FDestroying) OwnerPattern->DoAdjustHeight();
}

void TFlowChartPattern::DoPlaceContained(TFlowChartPattern* APattern) {
  APattern->SetParentPattern(this);
  APattern->SetPosition({0, 0});
  APattern->SetAlign(TFlowChartAlign::MostBottom);
}

// --- lines -------------------------------------------------------------------------------------

PLinePair TFlowChartPattern::AddLine(TFlowChartPattern* AFrom, TAlphaColor AColor) {
  TFlowChartFrame* Frame = FlowChart();
  if (!AFrom || !Frame) return nullptr;
  auto Line = std::make_unique<TFlowChartLine>(Frame);
  Line->SetPattern(AFrom);
  std::unique_ptr<TLinePair> Pair = TLinePair::Zero();
  Pair->FromPattern = AFrom;
  Pair->ToPattern = this;
  Pair->Line = std::move(Line);
  Pair->Color = AColor;
  PLinePair Result = Pair.get();
  AFrom->FLines.push_back(std::move(Pair));
  Result->Line->SetLinePair(Result);
  DrawLine(Result->Line.get(), AFrom, this, AColor);
  return Result;
}

int TFlowChartPattern::IndexOfLinePair(const TFlowChartPattern* AChild) const {
  for (std::size_t I = 0; I < FLines.size(); ++I)
    if (FLines[I]->FromPattern == this && FLines[I]->ToPattern == AChild) return static_cast<int>(I);
  return -1;
}

PLinePair TFlowChartPattern::GetLinePair(const TFlowChartPattern* AChild) const {
  const int I = IndexOfLinePair(AChild);
  return I < 0 ? nullptr : FLines[static_cast<std::size_t>(I)].get();
}

void TFlowChartPattern::RemoveLinePair(const TFlowChartPattern* AChild) {
  if (!AChild) return;
  const int I = IndexOfLinePair(AChild);
  if (I >= 0) FLines.erase(FLines.begin() + I);
  // A pattern whose end has begun no longer answers to its weak references: its
  // pairs are those that lead to nothing.
  std::erase_if(FLines, [](const auto& APair) { return !APair->ToPattern; });
}

void TFlowChartPattern::DrawLine(TFlowChartLine* ALine, TFlowChartPattern* AFrom, TFlowChartPattern* ATo,
                                 TAlphaColor AColor) {
  ALine->UpdateLine(AFrom, ATo, AColor);
}

void TFlowChartPattern::UpdateOwnLines() {
  for (const auto& Pair : FLines)
    if (Pair->FromPattern && Pair->ToPattern)
      DrawLine(Pair->Line.get(), Pair->FromPattern, Pair->ToPattern, Pair->Color);
}

void TFlowChartPattern::UpdateOwnerLines() {
  for (TFlowChartPattern* Owner : FLineOwners.Live()) Owner->UpdateOwnLines();
}

// --- linking -----------------------------------------------------------------------------------

void TFlowChartPattern::SetPatternOwner(TComponent* AValue) {
  if (dynamic_cast<TFlowChartPattern*>(Owner())) return;
  // A link may run back into the pattern's own branch; ownership may not, or the
  // branch would own itself and never be freed.
  if (AValue && !OwnsOrIs(this, AValue)) AValue->InsertComponent(this);
}

bool OwnsOrIs(const TComponent* AOwner, const TComponent* AComponent) noexcept {
  for (const TComponent* Up = AComponent; Up; Up = Up->Owner())
    if (Up == AOwner) return true;
  return false;
}

bool HoldsOrIs(const TFlowChartPattern* AHolder, const TFlowChartPattern* APattern) noexcept {
  for (const TFlowChartPattern* Up = APattern; Up; Up = Up->ParentPattern())
    if (Up == AHolder) return true;
  return false;
}

void TFlowChartPattern::AttachPattern(TFlowChartPattern* ASource) {
  if (!ASource) return;
  if (IsContained(ASource))
    throw EFlowChartException("failed to attach pattern - pattern is already in the contained-list!");
  if (IsAttached(ASource)) return;
  FAttached.Add(ASource);
  ASource->AddLineOwner(this);
  ASource->AddLine(this, LineColor());
  // The hook may replace itself.
  CallUsing(OnAttached, "OnAttached", this, {ASource}, this, ASource);
}

void TFlowChartPattern::ReattachPattern(TFlowChartPattern* ASource) {
  if (!ASource) return;
  if (IsContained(ASource))
    throw EFlowChartException("failed to attach pattern - pattern is already in the contained-list!");
  ASource->RemoveFromLineOwners();
  AttachPattern(ASource);
}

void TFlowChartPattern::RemoveAttached(TFlowChartPattern* ASource) {
  const bool Removed = FAttached.Remove(ASource);
  if (Removed) ASource->RemoveLineOwner(this);
  RemoveLinePair(ASource);
  // Only an actual removal is reported. The hook may replace itself.
  if (Removed) CallUsing(OnUnattached, "OnUnattached", this, {ASource}, this, ASource);
}

void TFlowChartPattern::Detach(TFlowChartPattern* ASource) {
  if (PLinePair Pair = GetLinePair(ASource)) Pair->Line->DoUnlink();
}

void TFlowChartPattern::RemoveFromLineOwners() {
  for (TFlowChartPattern* Owner : FLineOwners.Live()) {
    Owner->RemoveLinePair(this);
    Owner->FAttached.Remove(this);
  }
  FLineOwners.Clear();
}

void TFlowChartPattern::ClearAttached() {
  while (TFlowChartPattern* First = FAttached.First()) RemoveAttached(First);
  FAttached.Clear();
}

void TFlowChartPattern::ClearContained() {
  while (TFlowChartPattern* First = FContained.First()) RemoveContained(First);
  FContained.Clear();
}

void TFlowChartPattern::ContainPattern(TFlowChartPattern* ASource) {
  if (!ASource) return;
  if (IsAttached(ASource))
    throw EFlowChartException("failed to contain pattern - pattern is already in the attached-list!");
  if (IsContained(ASource)) return;
  // Containment nests the shapes, which ownership does not follow: a pattern that
  // holds this one, however deep, would end up inside itself.
  if (HoldsOrIs(ASource, this))
    throw EFlowChartException("failed to contain pattern - pattern already holds this container!");
  FContained.Add(ASource);
  // Placing it takes it out of its old container, whose hooks run then.
  DoPlaceContained(ASource);
  // The hook may replace itself.
  CallUsing(OnContained, "OnContained", this, {ASource}, this, ASource);
  DoAdjustHeight();
}

void TFlowChartPattern::RemoveContained(TFlowChartPattern* ASource) {
  const bool Removed = FContained.Remove(ASource);
  // The part that leaves is used until OnUncontained has told of it: the height hooks
  // that run first (this pattern's, its line owners', its owner's) use it and this
  // pattern too.
  const Detail::TFlowChartPins Leaving("OnAdjustHeight", {this, ASource});
  if (!FDestroying) DoAdjustHeight();
  // The hook may replace itself; a container that goes once it is empty does so
  // through FreeLater.
  if (Removed) CallUsing(OnUncontained, "OnUncontained", this, {ASource}, this, ASource);
}

void TFlowChartPattern::AddLineOwner(TFlowChartPattern* APattern) {
  if (APattern && !IsLineOwner(APattern)) FLineOwners.Add(APattern);
}

void TFlowChartPattern::RemoveLineOwner(TFlowChartPattern* APattern) {
  if (!FLineOwners.Remove(APattern)) return;
  // An owner that attached this pattern draws a line to it: the link goes too, so
  // that the owner keeps no line to a pattern that no longer knows of it.
  APattern->FAttached.Remove(this);
  APattern->RemoveLinePair(this);
}

} // namespace Vorlane
