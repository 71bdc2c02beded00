/*
 * Chooses which sides of two pattern boxes a connection joins, then turns the two anchor points
 * and that side pair into a local box, a six-point path, the unlink control's place and
 * arrowheads. ChooseLineSides picks the pair from where the boxes sit relative to each other.
 * RouteLine sizes the box through LineBoxSize and calls Head once per requested arrow. Every side
 * pair ChooseLineSides can return has a branch in RouteLine, and no function keeps state between
 * calls.
 */
#include "Vorlane.UI.FlowChart.Routing.h"

#include <algorithm>
#include <cmath>

namespace Vorlane {

namespace {
using K = TFlowChartPatternAnchorKind;
}

TFlowChartLineSides ChooseLineSides(const TRectF& AFrom, const TRectF& ATo) {
  const TPointF F = AFrom.TopLeft();
  const TPointF T = ATo.TopLeft();
  const float Dx = std::fabs(T.X - F.X);
  const float Dy = std::fabs(T.Y - F.Y);
  const float Wf = AFrom.Width();
  const float Hf = AFrom.Height();
  const float Ht = ATo.Height();
  // A target to the left is measured against its own width plus 32, while a target to the right is
  // measured against the source's width alone.
  const float Wt32 = ATo.Width() + 32;

  // Above and below differ only in the vertical side the near-overlap cases use.
  const bool Above = T.Y < F.Y;
  const K Vertical = Above ? K::BottomAnchor : K::TopAnchor;
  // A clear vertical gap decides first. Above needs the target's bottom 32 units over the source's
  // top; below needs only the source's bottom over the target's top. Otherwise the boxes overlap
  // vertically and the horizontal cases decide.
  if (Above ? (T.Y + Ht + 32 < F.Y) : (F.Y + Hf < T.Y))
    return Above ? TFlowChartLineSides{K::TopAnchor, K::BottomAnchor} : TFlowChartLineSides{K::BottomAnchor, K::TopAnchor};
  if (T.X < F.X) {
    if (Wt32 < Dx) return {K::LeftAnchor, K::RightAnchor};
    if (Wt32 / 2 < Dx) return Hf / 2 < Dy ? TFlowChartLineSides{K::LeftAnchor, Vertical} : TFlowChartLineSides{Vertical, Vertical};
    return {K::LeftAnchor, K::LeftAnchor};
  }
  // Example: a 100×50 source at (0,0) and a target at (200,20) are not above each other, and 50 <
  // 20 fails. The target lies to the right and 100 < 200, so the pair is Right to Left. With the
  // target at (60,40) instead, 100 < 60 fails but 50 < 60 holds and 25 < 40, giving Right to Top.
  if (Wf < Dx) return {K::RightAnchor, K::LeftAnchor};
  if (Wf / 2 < Dx) return Hf / 2 < Dy ? TFlowChartLineSides{K::RightAnchor, Vertical} : TFlowChartLineSides{Vertical, Vertical};
  return {K::RightAnchor, K::RightAnchor};
}

TSizeF LineBoxSize(const TFlowChartRouteInput& AInput) {
  const bool Arrow = AInput.ToArrow || AInput.FromArrow;
  float W = std::fabs(AInput.To.X - AInput.From.X);
  // A zero span becomes 2 so the box never collapses. Example: anchors (10,10) and (10,50) with an
  // arrow of size (5,7) give a width of 0, then 2, then 10, and a height that stays 40 because 40
  // exceeds 14.
  if (W == 0) W = 2;
  if (Arrow) W = std::max(W, 2 * AInput.ArrowSize.X);
  float H = std::fabs(AInput.To.Y - AInput.From.Y);
  if (H == 0) H = 2;
  if (Arrow) H = std::max(H, 2 * AInput.ArrowSize.Y);
  return {W, H};
}

namespace {

// Builds a triangle whose tip is one end of the path, chosen from the source side and the arrow
// wanted. Its base corners sit AS.Y from the tip along the line and AS.X to either side across it.
// Example: a horizontal head with tip (100,20), Sign -1 and size (5,7) has corners (93,15) and
// (93,25).
TFlowChartArrowHead Head(K AFromSide, bool AToArrow, const std::array<TPointF, 6>& P, TPointF AS) {
  // Each row: the tip, and the direction from the tip to the base along the line.
  TPointF Tip;
  bool Horizontal = false;
  float Sign = 0;
  switch (AFromSide) {
  case K::LeftAnchor:
    Tip = AToArrow ? P[5] : P[0];
    Horizontal = true;
    Sign = AToArrow ? -1.0f : 1.0f;
    break;
  case K::TopAnchor:
    Tip = AToArrow ? P[0] : P[5];
    Sign = AToArrow ? -1.0f : 1.0f;
    break;
  case K::RightAnchor:
    Tip = AToArrow ? P[0] : P[5];
    Horizontal = true;
    Sign = AToArrow ? 1.0f : -1.0f;
    break;
  case K::BottomAnchor:
    Tip = AToArrow ? P[0] : P[5];
    Sign = AToArrow ? 1.0f : -1.0f;
    break;
  }
  if (Horizontal)
    return {{Tip.X + Sign * AS.Y, Tip.Y - AS.X}, {Tip.X + Sign * AS.Y, Tip.Y + AS.X}, Tip};
  return {{Tip.X - AS.X, Tip.Y + Sign * AS.Y}, {Tip.X + AS.X, Tip.Y + Sign * AS.Y}, Tip};
}

} // namespace

TFlowChartRoute RouteLine(const TFlowChartRouteInput& AInput) {
  const TPointF F = AInput.From;
  const TPointF T = AInput.To;
  const TSizeF Box = LineBoxSize(AInput);
  float W = Box.Width;
  float H = Box.Height;
  // An eighth of the box on each axis is the straight lead into and out of the curve.
  const float Qx = W / 8;
  const float Qy = H / 8;
  // Top-left that centres a control of UnlinkSize in the box. A 100×40 box with the default 16×16
  // control gives (42,12).
  const TPointF Centre{W / 2 - AInput.UnlinkSize.Width / 2, H / 2 - AInput.UnlinkSize.Height / 2};

  TFlowChartRoute R;
  auto Set = [&R](TPointF P0, TPointF P1, TPointF P2, TPointF P3, TPointF P4, TPointF P5, TPointF APos, TPointF AB) {
    R.P = {P0, P1, P2, P3, P4, P5};
    R.Position = APos;
    R.UnlinkBase = AB;
  };

  const K From = AInput.Sides.From;
  const K To = AInput.Sides.To;
  if (From == K::LeftAnchor && To == K::LeftAnchor) {
    // Same-side pairs loop outward, so the box grows by 32 on that axis to give the loop room. For
    // Left and Top loops, Position also shifts 32 left or up.
    W += 32;
    if (T.Y <= F.Y)
      Set({32, 0}, {32, 0}, {0, 0}, {0, H}, {W, H}, {W, H}, {T.X - 32, T.Y}, {0, H / 2});
    else
      Set({32, H}, {32, H}, {0, H}, {0, 0}, {W, 0}, {W, 0}, {T.X - 32, F.Y}, {0, H / 2});
  } else if (From == K::LeftAnchor && To == K::TopAnchor) {
    Set({0, H}, {0, H - Qy}, {0, 0}, {0, 0}, {W - Qx, 0}, {W, 0}, {T.X, F.Y}, {0, 0});
  } else if (From == K::LeftAnchor && To == K::RightAnchor) {
    if (T.Y <= F.Y)
      Set({0, 0}, {Qx, 0}, {W / 2 + Qx, 0}, {W / 2 + Qx, H}, {W - Qx, H}, {W, H}, {T.X, T.Y}, Centre);
    else
      Set({0, H}, {Qx, H}, {W / 2 + Qx, H}, {W / 2 + Qx, 0}, {W - Qx, 0}, {W, 0}, {T.X, F.Y}, Centre);
  } else if (From == K::LeftAnchor && To == K::BottomAnchor) {
    Set({0, 0}, {0, Qy}, {0, H}, {0, H}, {W - Qx, H}, {W, H}, {T.X, T.Y}, {0, H});
  } else if (From == K::TopAnchor && To == K::TopAnchor) {
    H += 32;
    if (T.X <= F.X)
      Set({W, 32}, {W, 0}, {0, 0}, {0, 0}, {0, H - Qy}, {0, H}, {F.X - W, F.Y - 32}, {0, 0});
    else
      Set({0, 32}, {0, 0}, {W, 0}, {W, 0}, {W, H - Qy}, {W, H}, {F.X, F.Y - 32}, {W, 0});
  } else if (From == K::TopAnchor && To == K::BottomAnchor) {
    if (T.X <= F.X)
      Set({W, H}, {W, H - Qy}, {W, H / 2 - Qy}, {0, H / 2 - Qy}, {0, Qy}, {0, 0}, {F.X - W, T.Y}, Centre);
    else
      Set({0, H}, {0, H - Qy}, {0, H / 2 - Qy}, {W, H / 2 - Qy}, {W, Qy}, {W, 0}, {F.X, T.Y}, Centre);
  } else if (From == K::RightAnchor && To == K::LeftAnchor) {
    if (T.Y <= F.Y)
      Set({0, H}, {Qx, H}, {W / 2 + Qx, H}, {W / 2 + Qx, 0}, {W - Qx, 0}, {W, 0}, {F.X, T.Y}, Centre);
    else
      Set({0, 0}, {Qx, 0}, {W / 2 + Qx, 0}, {W / 2 + Qx, H}, {W - Qx, H}, {W, H}, {F.X, F.Y}, Centre);
  } else if (From == K::RightAnchor && To == K::TopAnchor) {
    Set({0, 0}, {Qx, 0}, {W, 0}, {W, 0}, {W, H - Qy}, {W, H}, {F.X, F.Y}, {W, 0});
  } else if (From == K::RightAnchor && To == K::RightAnchor) {
    W += 32;
    if (T.Y <= F.Y)
      Set({W - 32, 0}, {W - 32, 0}, {W, 0}, {W, H}, {0, H}, {0, H}, {F.X, T.Y}, {W / 2, H / 2});
    else
      Set({0, 0}, {0, 0}, {W, 0}, {W, H}, {W - 32, H}, {W - 32, H}, {F.X, F.Y}, {W / 2, H / 2});
  } else if (From == K::RightAnchor && To == K::BottomAnchor) {
    Set({0, H}, {Qx, H}, {W, H}, {W, H}, {W, Qy}, {W, 0}, {F.X, T.Y}, {W, H});
  } else if (From == K::BottomAnchor && To == K::TopAnchor) {
    if (T.X <= F.X)
      Set({W, 0}, {W, Qy}, {W, H / 2 + Qy}, {0, H / 2 + Qy}, {0, H - Qy}, {0, H}, {F.X - W, F.Y}, Centre);
    else
      Set({0, 0}, {0, Qy}, {0, H / 2 + Qy}, {W, H / 2 + Qy}, {W, H - Qy}, {W, H}, {F.X, F.Y}, Centre);
  } else if (From == K::BottomAnchor && To == K::BottomAnchor) {
    H += 32;
    if (T.X <= F.X)
      Set({W, H - 32}, {W, H}, {0, H}, {0, H}, {0, Qy}, {0, 0}, {F.X - W, T.Y}, {0, 0});
    else
      Set({0, H - 32}, {0, H}, {W, H}, {W, H}, {W, Qy}, {W, 0}, {F.X, T.Y}, {W, H});
  } else {
    // Only pairs that join a vertical source side to a horizontal target side reach this.
    // ChooseLineSides never yields one, so only callers that set Sides themselves get here.
    throw EFlowChartException("anchor combination not supported yet!");
  }
  R.Size = {W, H};

  // With an arrow the unlink control steps 16 units from B toward P1, off the arrowhead.
  TPointF Offset;
  if (AInput.ToArrow || AInput.FromArrow) {
    const TPointF D = R.P[1] - R.P[5];
    const float Length = std::sqrt(D.X * D.X + D.Y * D.Y);
    // Example: P1 (0,0) and P5 (30,40) give D (-30,-40), a length of 50 and an offset of
    // (-9.6,-12.8). When P1 equals P5, the division is skipped.
    if (Length > 0) Offset = D * (16 / Length);
  }
  R.UnlinkPosition = R.UnlinkBase + Offset;

  // Both heads take their orientation from the source side; only the tip and the sign differ
  // between them.
  if (AInput.ToArrow) R.Arrows.push_back(Head(From, true, R.P, AInput.ArrowSize));
  if (AInput.FromArrow) R.Arrows.push_back(Head(From, false, R.P, AInput.ArrowSize));
  return R;
}

} // namespace Vorlane
