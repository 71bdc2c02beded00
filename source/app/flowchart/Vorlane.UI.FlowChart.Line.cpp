#include "Vorlane.UI.FlowChart.Line.h"

#include "Vorlane.Platform.CallOut.h"
#include "Vorlane.Platform.FreeLater.h"

#include "Vorlane.UI.FlowChart.Calls.h"

#include "Vorlane.UI.FlowChart.Frame.h"
#include "Vorlane.UI.FlowChart.Pattern.h"

#include <fmt/format.h>

#include <algorithm>

namespace Vorlane {

TLinePair::TLinePair() = default;
TLinePair::~TLinePair() = default;

std::unique_ptr<TLinePair> TLinePair::Zero() { return std::make_unique<TLinePair>(); }

TFlowChartLine::TFlowChartLine(TFlowChartFrame* AFlowChart) : FFlowChart(AFlowChart) {
  if (FFlowChart) FFlowChart->FLines.push_back(this);
}

TFlowChartLine::~TFlowChartLine() {
  if (!FFlowChart) return;
  // A line being deleted reads null in the canvas's list already.
  std::erase_if(FFlowChart->FLines, [this](const TGuardedPtr<TFlowChartLine>& ALine) { return !ALine || ALine == this; });
  if (FFlowChart->Observer()) FFlowChart->Observer()->LineRemoved(this);
}

void TFlowChartLine::SetPattern(TFlowChartPattern* AValue) { FPattern = AValue; }

void TFlowChartLine::Changed() {
  if (FFlowChart && FFlowChart->Observer()) FFlowChart->Observer()->LineChanged(this);
}

void TFlowChartLine::DoUnlinkerMouseEnter() {
  FUnlinkerColor = FlowChartUnlinkerHoverColor;
  Changed();
}

void TFlowChartLine::DoUnlinkerMouseLeave() {
  FUnlinkerColor = FlowChartUnlinkerColor;
  Changed();
}

void TFlowChartLine::DoUnlinkerMouseUp(TMouseButton AButton) {
  if (AButton == TMouseButton::Left)
    DoEditLink();
  else if (AButton == TMouseButton::Right)
    DoUnlink();
}

void TFlowChartLine::DoEditLink() {
  if (!FLinePair) return;
  TFlowChartPattern* From = FLinePair->FromPattern;
  if (!From || !From->OnEditLink) return;
  // The hook may replace itself.
  TFlowChartPattern* const To = FLinePair->ToPattern;
  CallUsing(From->OnEditLink, "OnEditLink", From, {To, this}, From, To);
}

TFlowChartPattern* TFlowChartLine::NextOwner(const TFlowChartPattern* AAttached, const TFlowChartPattern* AOwner) {
  for (TFlowChartPattern* Candidate : AAttached->LineOwners())
    if (Candidate != AOwner && !OwnsOrIs(AAttached, Candidate)) return Candidate;
  return nullptr;
}

void TFlowChartLine::DoUnlink() {
  if (!FLinePair) return;
  // Removing the link frees this line: everything needed afterwards is copied first.
  TFlowChartPattern* const O = FLinePair->FromPattern;
  TFlowChartPattern* const A = FLinePair->ToPattern;
  if (!O || !A) return;
  // The pattern whose last owner lets it go is freed with the link: while a running
  // call still uses it, the unlink is refused before anything changed.
  if (A->Owner() == O && !A->IsRoot() && !NextOwner(A, O))
    RefuseWhilePinned(A, "failed to unlink pattern - a running call still uses the pattern the unlink would free");
  bool Allowed = true;
  CallUsing(O->OnCanUnlink, "OnCanUnlink", O, {A, this}, O, A, Allowed);
  if (!Allowed) return;
  // Removing the link frees this line and may free A, whose end fires the events of
  // its own links and of its container: the unlink uses O and the canvas to its end.
  TFlowChartFrame* const Canvas = O->FlowChart();
  const Detail::TFlowChartPins Unlinking("Unlink", {O, Canvas});
  O->RemoveAttached(A);
  if (A->Owner() == O) {
    // The next owner is the first pattern still linking A from outside A's own
    // branch: one that A owns cannot own A. Links from inside the branch alone do
    // not keep A on the canvas.
    if (TFlowChartPattern* Next = NextOwner(A, O)) {
      Next->InsertComponent(A);
    } else if (A->IsRoot()) {
      if (TFlowChartFrame* Frame = A->FlowChart()) Frame->InsertComponent(A);
    } else {
      std::unique_ptr<TComponent> Owned = O->RemoveComponent(A);
      Owned.reset();
    }
  }
  if (TFlowChartFrame* Frame = O->FlowChart()) Frame->RefreshManager();
}

void TFlowChartLine::UpdateLine(TFlowChartPattern* AFrom, TFlowChartPattern* ATo, TAlphaColor AColor) {
  const TFlowChartLineSides Sides = ChooseLineSides(
      {AFrom->AbsolutePosition().X, AFrom->AbsolutePosition().Y, AFrom->AbsolutePosition().X + AFrom->Width(),
       AFrom->AbsolutePosition().Y + AFrom->Height()},
      {ATo->AbsolutePosition().X, ATo->AbsolutePosition().Y, ATo->AbsolutePosition().X + ATo->Width(),
       ATo->AbsolutePosition().Y + ATo->Height()});
  FAnchorKindFrom = Sides.From;
  FAnchorKindTo = Sides.To;
  FAnchorPosFrom = AFrom->GetLineAnchor(Sides.From);
  FAnchorPosTo = ATo->GetLineAnchor(Sides.To);
  FStrokeColor = AColor;
  UpdateLine();
}

void TFlowChartLine::UpdateLine() {
  TFlowChartRouteInput Input;
  Input.From = FAnchorPosFrom;
  Input.To = FAnchorPosTo;
  Input.Sides = {FAnchorKindFrom, FAnchorKindTo};
  Input.ToArrow = FToArrow;
  Input.FromArrow = FFromArrow;
  Input.ArrowSize = FArrowSize;
  Input.UnlinkSize = UnlinkerSize();
  FHasPath = false;
  FRoute = TFlowChartRoute{};
  FRoute.Size = LineBoxSize(Input);
  try {
    FRoute = RouteLine(Input);
  } catch (...) {
    Changed();
    throw;
  }
  FHasPath = true;
  Changed();
}

std::string TFlowChartLine::UnlinkerHint() const {
  if (!FLinePair || !FLinePair->FromPattern || !FLinePair->ToPattern) return {};
  // The names come from the patterns' hooks: each uses the other pattern too.
  TFlowChartPattern* const From = FLinePair->FromPattern;
  TFlowChartPattern* const To = FLinePair->ToPattern;
  const Detail::TFlowChartPins Asking("OnGetDisplayName", {From, To});
  const int FromIndex = From->Index(), ToIndex = To->Index();
  const std::string ToName = To->DisplayName();
  const std::string FromName = From->DisplayName();
  return fmt::format("{} [{}] -> {} [{}]", ToName, ToIndex, FromName, FromIndex);
}

} // namespace Vorlane
