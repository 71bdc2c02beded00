// Dragging over and dropping on a pattern: the rules that move, attach and contain.
#include "Vorlane.UI.FlowChart.Pattern.h"

#include "Vorlane.Platform.CallOut.h"
#include "Vorlane.Platform.FreeLater.h"

#include "Vorlane.UI.FlowChart.Calls.h"

#include "Vorlane.UI.FlowChart.Frame.h"
#include "Vorlane.UI.FlowChart.Template.h"

namespace Vorlane {

TDragOperation TFlowChartPattern::DragOver(TObject* ASource, TPointF APoint) {
  TDragOperation Result = TDragOperation::None;
  CallOut({.Event = "DoDragOver", .Sender = this}, [&] { Result = DoDragOver(ASource, APoint); });
  return Result;
}

TDragOperation TFlowChartPattern::DoDragOver(TObject* ASource, TPointF APoint) {
  TFlowChartFrame* Frame = FlowChart();
  if (!Frame) return TDragOperation::None;
  if (ASource == this && !Frame->IsDragging()) {
    // Where inside the pattern the drag was grabbed, in content coordinates.
    Frame->SetMouseDownPos(AbsolutePosition() + APoint);
    Frame->SetIsDragging(true);
  }
  auto* Source = dynamic_cast<TFlowChartPattern*>(ASource);
  if (!Source) return TDragOperation::None;
  if (Source == this) return TDragOperation::Move;
  if (IsAttachable(Source))
    return AttachmentsAllowed() && (MultipleAttachments() || CountAttached() == 0) ? TDragOperation::Link
                                                                                   : TDragOperation::None;
  if (IsContainable(Source) && ContainmentsAllowed()) {
    // Nothing goes into a pattern it holds itself.
    if (HoldsOrIs(Source, this)) return TDragOperation::None;
    return MultipleContainments() || CountContained() == 0 ? TDragOperation::Link : TDragOperation::None;
  }
  return TDragOperation::None;
}

void TFlowChartPattern::MoveAfterRefusedLink(TFlowChartPattern* ASource, TPointF APoint) {
  const TFlowChartFrame* Frame = FlowChart();
  ASource->TranslatePosition(APoint - (Frame->MouseDownPos() - ASource->AbsolutePosition()));
}

void TFlowChartPattern::DoDragDrop(TObject* ASource, TPointF APoint) {
  TFlowChartFrame* Frame = FlowChart();
  if (!Frame) return;
  // The drop fires events and reads on: what their handlers give to FreeLater goes
  // once the drop is done.
  Frame->SetIsDragging(false);
  auto* S = dynamic_cast<TFlowChartPattern*>(ASource);
  if (!S) return;
  TFlowChartPattern* T = this;

  // Dropped on itself: moved by the distance between grab and release.
  if (S == T) {
    const TGuardedPtr<TFlowChartFrame> Canvas(Frame);
    if (S->IsMoveable()) MoveAfterRefusedLink(S, APoint); // its move hook may free the canvas
    if (Canvas) Canvas->RefreshManager();
    return;
  }

  // The hooks asked here, and those of building, attaching and containing, are the
  // caller's code: any of them may free the source, the target or the canvas. After
  // each, the drop goes on only while all three live.
  const TGuardedPtr<TFlowChartPattern> SourceGuard(S), TargetGuard(T);
  const TGuardedPtr<TFlowChartFrame> FrameGuard(Frame);
  auto Alive = [&] { return SourceGuard && TargetGuard && FrameGuard; };
  // A hook that freed what it names refuses: the drop reads again through Alive().
  auto AskCreate = [S, T](TObject*& AInstance) {
    bool Allowed = true;
    AInstance = nullptr;
    if (S->OnCanCreate)
      CallNaming(S->OnCanCreate, "OnCanCreate", S, TFlowChartNames().Add(S).Add(T), S, T, Allowed, AInstance);
    return Allowed;
  };
  auto AskLink = [S, T]() {
    bool Allowed = T->CanPostLink();
    if (T->OnCanLink) CallNaming(T->OnCanLink, "OnCanLink", T, TFlowChartNames().Add(T).Add(S), S, T, Allowed);
    return Allowed;
  };

  if (T->IsAttachable(S)) {
    if (!T->AttachmentsAllowed()) return;
    if (!T->MultipleAttachments() && T->CountAttached() > 0) return;
    if (S->IsTemplatePattern()) {
      TObject* Instance = nullptr;
      const bool Create = AskCreate(Instance);
      if (!Alive()) return;
      if (Create) {
        if (TGuardedPtr<TFlowChartPattern> N = Frame->BuildPattern(T, S->Template(), Instance); N && Alive()) {
          T->AttachPattern(N);
          if (!N || !Alive()) return;
          N->UpdateAbsolutePosition(T->AbsolutePosition() + TPointF{0, T->Height() + 48});
        }
        if (!Alive()) return;
      }
      Frame->RefreshManager();
      return;
    }
    const bool A = T->IsAttached(S);
    const bool B = S->IsAttached(T);
    if (!S->MultipleOwners() && S->CountLineOwners() >= 1) {
      if (!S->OwnerSwapping()) return;
      const bool Link = AskLink();
      if (Link && Alive() && !(A && B)) T->ReattachPattern(S);
      return;
    }
    if (!T->Bidirectional() && (A || B)) return;
    const bool Link = AskLink();
    if (!Alive()) return;
    if (Link) {
      if (!((A || B) && T->Bidirectional())) S->SetPatternOwner(T);
      if (!(A && B)) T->AttachPattern(S);
    } else {
      MoveAfterRefusedLink(S, APoint);
    }
    if (!Alive()) return;
    Frame->RefreshManager();
    return;
  }

  if (T->IsContainable(S)) {
    if (S->IsTemplatePattern()) {
      if (!T->ContainmentsAllowed()) return;
      if (!T->MultipleContainments() && T->CountContained() > 0) return;
      TObject* Instance = nullptr;
      const bool Create = AskCreate(Instance);
      if (!Alive()) return;
      if (Create)
        if (TGuardedPtr<TFlowChartPattern> N = Frame->BuildPattern(T, S->Template(), Instance); N && Alive())
          T->ContainPattern(N);
      if (!Alive()) return;
      Frame->RefreshManager();
      return;
    }
    if (S->Owner() == T) {
      Frame->RefreshManager();
      return;
    }
    if (T->IsContained(S) || S->IsContained(T)) return;
    // Nor into a pattern it holds, however deep: S would be drawn inside itself.
    if (HoldsOrIs(S, T)) return;
    const bool Link = AskLink();
    if (!Alive()) return;
    if (!Link) {
      Frame->RefreshManager();
      return;
    }
    if (!T->ContainmentsAllowed()) return;
    if (!T->MultipleContainments() && T->CountContained() > 0) return;
    // The container becomes the owner: one that S owns itself (its own attached
    // leaf, say) would make S own itself.
    if (OwnsOrIs(S, T)) return;
    if (auto* O = dynamic_cast<TFlowChartPattern*>(S->Owner())) {
      // A pattern attached to its old owner loses that link too, so that neither
      // side keeps a pointer the other has forgotten.
      const TGuardedPtr<TFlowChartPattern> OldOwner(O);
      if (O->IsAttached(S)) O->RemoveAttached(S);
      if (!Alive() || !OldOwner) return;
      O->RemoveContained(S);
      if (!Alive() || !OldOwner) return;
      S->RemoveLineOwner(O);
      O->AdjustHeight();
      if (!Alive()) return;
    }
    T->InsertComponent(S);
    S->AddLineOwner(T);
    T->ContainPattern(S);
    if (!Alive()) return;
  }
  Frame->RefreshManager();
}

} // namespace Vorlane
