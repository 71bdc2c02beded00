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
  Frame->SetIsDragging(false);
  auto* S = dynamic_cast<TFlowChartPattern*>(ASource);
  if (!S) return;
  TFlowChartPattern* T = this;

  // Dropped on itself: moved by the distance between grab and release.
  if (S == T) {
    if (S->IsMoveable()) MoveAfterRefusedLink(S, APoint);
    Frame->RefreshManager();
    return;
  }

  // The drop uses the source, the target and the canvas across every hook it asks and
  // every event that building, attaching and containing fire.
  const Detail::TFlowChartPins Dropping("DragDrop", {S, T});
  auto AskCreate = [S, T](TObject*& AInstance) {
    bool Allowed = true;
    AInstance = nullptr;
    CallUsing(S->OnCanCreate, "OnCanCreate", S, {T}, S, T, Allowed, AInstance);
    return Allowed;
  };
  auto AskLink = [S, T]() {
    bool Allowed = T->CanPostLink();
    CallUsing(T->OnCanLink, "OnCanLink", T, {S}, S, T, Allowed);
    return Allowed;
  };

  if (T->IsAttachable(S)) {
    if (!T->AttachmentsAllowed()) return;
    if (!T->MultipleAttachments() && T->CountAttached() > 0) return;
    if (S->IsTemplatePattern()) {
      TObject* Instance = nullptr;
      if (AskCreate(Instance))
        if (TFlowChartPattern* N = Frame->BuildPattern(T, S->Template(), Instance)) {
          T->AttachPattern(N);
          N->UpdateAbsolutePosition(T->AbsolutePosition() + TPointF{0, T->Height() + 48});
        }
      Frame->RefreshManager();
      return;
    }
    const bool A = T->IsAttached(S);
    const bool B = S->IsAttached(T);
    if (!S->MultipleOwners() && S->CountLineOwners() >= 1) {
      if (!S->OwnerSwapping()) return;
      if (AskLink() && !(A && B)) T->ReattachPattern(S);
      return;
    }
    if (!T->Bidirectional() && (A || B)) return;
    if (AskLink()) {
      if (!((A || B) && T->Bidirectional())) S->SetPatternOwner(T);
      if (!(A && B)) T->AttachPattern(S);
    } else {
      MoveAfterRefusedLink(S, APoint);
    }
    Frame->RefreshManager();
    return;
  }

  if (T->IsContainable(S)) {
    if (S->IsTemplatePattern()) {
      if (!T->ContainmentsAllowed()) return;
      if (!T->MultipleContainments() && T->CountContained() > 0) return;
      TObject* Instance = nullptr;
      if (AskCreate(Instance))
        if (TFlowChartPattern* N = Frame->BuildPattern(T, S->Template(), Instance)) T->ContainPattern(N);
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
    if (!AskLink()) {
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
      // side keeps a pointer the other has forgotten. The old owner keeps S, so the
      // drop pins it too.
      if (O->IsAttached(S)) O->RemoveAttached(S);
      O->RemoveContained(S);
      S->RemoveLineOwner(O);
      O->AdjustHeight();
    }
    T->InsertComponent(S);
    S->AddLineOwner(T);
    T->ContainPattern(S);
  }
  Frame->RefreshManager();
}

} // namespace Vorlane
