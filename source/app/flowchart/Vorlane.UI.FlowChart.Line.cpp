#include "Vorlane.UI.FlowChart.Line.h"

#include "Vorlane.Platform.CallOut.h"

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
  if (From && From->OnEditLink) From->OnEditLink(From, FLinePair->ToPattern);
}

void TFlowChartLine::DoUnlink() {
  if (!FLinePair) return;
  // Removing the link frees this line: everything needed afterwards is copied first.
  TFlowChartPattern* const O = FLinePair->FromPattern;
  TFlowChartPattern* const A = FLinePair->ToPattern;
  if (!O || !A) return;
  bool Allowed = true;
  if (O->OnCanUnlink) {
    // The hook may free either pattern or this line: then there is no link to remove.
    const auto Hook = O->OnCanUnlink;
    if (!CallOut([&] { Hook(O, A, Allowed); }, O, A, this)) return;
  }
  if (!Allowed) return;
  O->RemoveAttached(A);
  if (!A->IsDestroying() && A->Owner() == O) {
    // The next owner is the first pattern still linking A from outside A's own
    // branch: one that A owns cannot own A. Links from inside the branch alone do
    // not keep A on the canvas.
    TFlowChartPattern* Next = nullptr;
    for (TFlowChartPattern* Candidate : A->LineOwners())
      if (!OwnsOrIs(A, Candidate)) {
        Next = Candidate;
        break;
      }
    if (Next) {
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
  return fmt::format("{} [{}] -> {} [{}]", FLinePair->ToPattern->DisplayName(), FLinePair->ToPattern->Index(),
                     FLinePair->FromPattern->DisplayName(), FLinePair->FromPattern->Index());
}

} // namespace Vorlane
