/*
 * Checks the flow chart line router against tables of cases whose numbers are traced by hand.
 * ChooseLineSides picks the from and to anchor sides from where two boxes lie relative to each
 * other. RouteLine turns an anchor pair and side pair into six points, a box position and size,
 * the unlink control's base and position, and optional arrowheads. LineBoxSize widens thin boxes
 * to make room for an arrow, and the four side pairs with no route must throw. Each loop wraps a
 * row in SCOPED_TRACE so that a failure names its row.
 */
#include "Vorlane.UI.FlowChart.Routing.h"

#include "Vorlane.TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace Vorlane {
namespace {

using K = TFlowChartPatternAnchorKind;
constexpr K L = K::LeftAnchor, T = K::TopAnchor, R = K::RightAnchor, B = K::BottomAnchor;

// Gives the expectations readable side names, so a failure prints "Left" against "Top" rather than
// raw enum values; "?" is returned only for a value outside the four cases.
std::string Name(K AKind) {
  switch (AKind) {
  case K::LeftAnchor: return "Left";
  case K::TopAnchor: return "Top";
  case K::RightAnchor: return "Right";
  case K::BottomAnchor: return "Bottom";
  }
  return "?";
}

// The from box is 100 x 40 at the origin, the to box 60 x 20 (its width plus 32 is
// 92): each row puts the to box's corner where one branch, or one side of a strict
// comparison, is taken.
struct TSideCase {
  const char* Name;
  TPointF To;
  K ExpectFrom, ExpectTo;
};
// Neighbouring rows differ by one unit across a boundary. ClearGapAbove puts the to box's bottom
// at -33 and GapAboveNotClear at -32, against the from box's top at 0. Below, a top at 41 against
// the from box's bottom at 40 counts as clear, and a top at 40 does not.
constexpr TSideCase kSides[] = {
    {"ClearGapAbove", {0, -53}, T, B},
    {"GapAboveNotClear", {0, -52}, R, R},
    {"AboveLeftFar", {-93, -10}, L, R},
    {"AboveLeftAtWidthPlus32", {-92, -21}, L, B},
    {"AboveLeftCloseVertically", {-92, -20}, B, B},
    {"AboveLeftAtHalfWidthPlus16", {-46, -10}, L, L},
    {"AboveLeftPastHalf", {-47, -10}, B, B},
    {"AboveRightFar", {101, -10}, R, L},
    {"AboveRightAtFromWidth", {100, -21}, R, B},
    {"AboveRightCloseVertically", {100, -20}, B, B},
    {"AboveRightAtHalfFromWidth", {50, -10}, R, R},
    {"AboveSameX", {0, -10}, R, R},
    {"ClearGapBelow", {0, 41}, B, T},
    {"GapBelowNotClear", {0, 40}, R, R},
    {"BelowLeftFar", {-93, 10}, L, R},
    {"BelowLeftAtWidthPlus32", {-92, 21}, L, T},
    {"BelowLeftCloseVertically", {-92, 20}, T, T},
    {"BelowLeftAtHalfWidthPlus16", {-46, 0}, L, L},
    {"BelowRightFar", {101, 10}, R, L},
    {"BelowRightAtFromWidth", {100, 21}, R, T},
    {"BelowRightCloseVertically", {100, 20}, T, T},
    {"SameRowRightAtHalf", {50, 0}, R, R},
};

TEST(FlowChartRouting, ChoosesSidesFromTheBoxesRelativePosition) {
  const TRectF From{0, 0, 100, 40};
  for (const TSideCase& C : kSides) {
    SCOPED_TRACE(C.Name);
    // The rectangle is given as two corners, so the to box spans C.To to C.To plus (60, 20),
    // keeping its size fixed for every row.
    const TFlowChartLineSides Sides = ChooseLineSides(From, {C.To.X, C.To.Y, C.To.X + 60, C.To.Y + 20});
    // Names are compared as strings, so the failure message shows both sides in words.
    EXPECT_EQ(Name(Sides.From), Name(C.ExpectFrom));
    EXPECT_EQ(Name(Sides.To), Name(C.ExpectTo));
  }
}

// From anchor (100, 100); the to anchor sits 80 to the right or left and 40 above or
// below, so w = 80, h = 40, qx = 10, qy = 5, and the centred unlink control is at (32, 12).
struct TRouteCase {
  const char* Name;
  K From, To;
  TPointF ToAnchor;
  // In every row the six points fall inside Size. For example, LeftLeftUp reaches x 112 and y 40
  // with a size of 112 x 40, and TopTopLeft reaches y 72 with a size of 80 x 72.
  TPointF P[6];
  TPointF Position;
  TPointF B;
  TSizeF Size;
};
// The four to anchors that the rows use: above or below, and right or left, of the from anchor at
// (100, 100).
constexpr TPointF kAbove{180, 60}, kBelow{180, 140}, kAboveLeft{20, 60}, kBelowLeft{20, 140};
constexpr TPointF kC{32, 12};
constexpr TRouteCase kRoutes[] = {
    {"LeftLeftUp", L, L, kAbove, {{32, 0}, {32, 0}, {0, 0}, {0, 40}, {112, 40}, {112, 40}}, {148, 60}, {0, 20}, {112, 40}},
    {"LeftLeftDown", L, L, kBelow, {{32, 40}, {32, 40}, {0, 40}, {0, 0}, {112, 0}, {112, 0}}, {148, 100}, {0, 20}, {112, 40}},
    {"LeftTop", L, T, kBelow, {{0, 40}, {0, 35}, {0, 0}, {0, 0}, {70, 0}, {80, 0}}, {180, 100}, {0, 0}, {80, 40}},
    {"LeftRightUp", L, R, kAbove, {{0, 0}, {10, 0}, {50, 0}, {50, 40}, {70, 40}, {80, 40}}, {180, 60}, kC, {80, 40}},
    {"LeftRightDown", L, R, kBelow, {{0, 40}, {10, 40}, {50, 40}, {50, 0}, {70, 0}, {80, 0}}, {180, 100}, kC, {80, 40}},
    {"LeftBottom", L, B, kBelow, {{0, 0}, {0, 5}, {0, 40}, {0, 40}, {70, 40}, {80, 40}}, {180, 140}, {0, 40}, {80, 40}},
    {"TopTopLeft", T, T, kBelowLeft, {{80, 32}, {80, 0}, {0, 0}, {0, 0}, {0, 67}, {0, 72}}, {20, 68}, {0, 0}, {80, 72}},
    {"TopTopRight", T, T, kBelow, {{0, 32}, {0, 0}, {80, 0}, {80, 0}, {80, 67}, {80, 72}}, {100, 68}, {80, 0}, {80, 72}},
    {"TopBottomLeft", T, B, kAboveLeft, {{80, 40}, {80, 35}, {80, 15}, {0, 15}, {0, 5}, {0, 0}}, {20, 60}, kC, {80, 40}},
    {"TopBottomRight", T, B, kAbove, {{0, 40}, {0, 35}, {0, 15}, {80, 15}, {80, 5}, {80, 0}}, {100, 60}, kC, {80, 40}},
    {"RightLeftUp", R, L, kAbove, {{0, 40}, {10, 40}, {50, 40}, {50, 0}, {70, 0}, {80, 0}}, {100, 60}, kC, {80, 40}},
    {"RightLeftDown", R, L, kBelow, {{0, 0}, {10, 0}, {50, 0}, {50, 40}, {70, 40}, {80, 40}}, {100, 100}, kC, {80, 40}},
    {"RightTop", R, T, kBelow, {{0, 0}, {10, 0}, {80, 0}, {80, 0}, {80, 35}, {80, 40}}, {100, 100}, {80, 0}, {80, 40}},
    {"RightRightUp", R, R, kAbove, {{80, 0}, {80, 0}, {112, 0}, {112, 40}, {0, 40}, {0, 40}}, {100, 60}, {56, 20}, {112, 40}},
    {"RightRightDown", R, R, kBelow, {{0, 0}, {0, 0}, {112, 0}, {112, 40}, {80, 40}, {80, 40}}, {100, 100}, {56, 20}, {112, 40}},
    {"RightBottom", R, B, kAbove, {{0, 40}, {10, 40}, {80, 40}, {80, 40}, {80, 5}, {80, 0}}, {100, 60}, {80, 40}, {80, 40}},
    {"BottomTopLeft", B, T, kBelowLeft, {{80, 0}, {80, 5}, {80, 25}, {0, 25}, {0, 35}, {0, 40}}, {20, 100}, kC, {80, 40}},
    {"BottomTopRight", B, T, kBelow, {{0, 0}, {0, 5}, {0, 25}, {80, 25}, {80, 35}, {80, 40}}, {100, 100}, kC, {80, 40}},
    {"BottomBottomLeft", B, B, kAboveLeft, {{80, 40}, {80, 72}, {0, 72}, {0, 72}, {0, 5}, {0, 0}}, {20, 60}, {0, 0}, {80, 72}},
    {"BottomBottomRight", B, B, kAbove, {{0, 40}, {0, 72}, {80, 72}, {80, 72}, {80, 5}, {80, 0}}, {100, 60}, {80, 72}, {80, 72}},
};

TEST(FlowChartRouting, RoutesEverySidePairThroughItsRow) {
  for (const TRouteCase& C : kRoutes) {
    SCOPED_TRACE(C.Name);
    TFlowChartRouteInput In;
    In.From = {100, 100};
    In.To = C.ToAnchor;
    In.Sides = {C.From, C.To};
    In.ToArrow = false;
    // ToArrow is false and FromArrow keeps its default here, and the test expects no arrowheads,
    // so UnlinkPosition must equal UnlinkBase.
    const TFlowChartRoute Route = RouteLine(In);
    for (int I = 0; I < 6; ++I) {
      EXPECT_EQ(Route.P[I], C.P[I]) << "P" << I << " = (" << Route.P[I].X << ", " << Route.P[I].Y << ")";
    }
    EXPECT_EQ(Route.Position, C.Position);
    EXPECT_EQ(Route.UnlinkBase, C.B);
    EXPECT_EQ(Route.UnlinkPosition, C.B); // no arrow, no offset
    EXPECT_EQ(Route.Size, C.Size);
    EXPECT_TRUE(Route.Arrows.empty());
  }
}

// Arrowheads point by the from side only; corner 1 takes the minus sign.
struct TArrowCase {
  const char* Name;
  K From, To;
  TPointF ToAnchor;
  TFlowChartArrowHead ToHead, FromHead;
};
// In the Left row the to head's tip is at (80, 0) and its corners at (73, -5) and (73, 5): 7 back
// along the line and 5 to each side. The other heads keep the same 7 and 5, turned by the from
// side.
constexpr TArrowCase kArrows[] = {
    {"Left", L, T, kBelow, {{73, -5}, {73, 5}, {80, 0}}, {{7, 35}, {7, 45}, {0, 40}}},
    {"Top", T, T, kBelow, {{-5, 25}, {5, 25}, {0, 32}}, {{75, 79}, {85, 79}, {80, 72}}},
    {"Right", R, T, kBelow, {{7, -5}, {7, 5}, {0, 0}}, {{73, 35}, {73, 45}, {80, 40}}},
    {"Bottom", B, T, kBelow, {{-5, 7}, {5, 7}, {0, 0}}, {{75, 33}, {85, 33}, {80, 40}}},
};

TEST(FlowChartRouting, DrawsArrowheadsAndMovesTheUnlinkControlTowardP1) {
  for (const TArrowCase& C : kArrows) {
    SCOPED_TRACE(C.Name);
    TFlowChartRouteInput In;
    In.From = {100, 100};
    In.To = C.ToAnchor;
    In.Sides = {C.From, C.To};
    In.ToArrow = true;
    In.FromArrow = true;
    const TFlowChartRoute Route = RouteLine(In);
    // Index 0 is checked against the to head and index 1 against the from head, so the order of
    // Arrows is part of what is tested.
    ASSERT_EQ(Route.Arrows.size(), 2u);
    EXPECT_EQ(Route.Arrows[0].Corner1, C.ToHead.Corner1);
    EXPECT_EQ(Route.Arrows[0].Corner2, C.ToHead.Corner2);
    EXPECT_EQ(Route.Arrows[0].Tip, C.ToHead.Tip);
    EXPECT_EQ(Route.Arrows[1].Corner1, C.FromHead.Corner1);
    EXPECT_EQ(Route.Arrows[1].Corner2, C.FromHead.Corner2);
    EXPECT_EQ(Route.Arrows[1].Tip, C.FromHead.Tip);
    // With arrows, the control leaves its base by a step that the next checks tie to the direction
    // from P5 to P1.
    const TPointF Step = Route.UnlinkPosition - Route.UnlinkBase;
    const TPointF Towards = Route.P[1] - Route.P[5];
    // The step is 16 units long whichever side the line starts from.
    EXPECT_NEAR(Step.Length(), 16, 1e-4);
    EXPECT_NEAR(Step.X * Towards.Y - Step.Y * Towards.X, 0, 1e-3); // parallel ...
    EXPECT_GT(Step.X * Towards.X + Step.Y * Towards.Y, 0);          // ... and the same way
  }
}

// A straight line's box is widened across its direction: 2 without an arrow, and with one 10 when
// vertical but 14 when horizontal.
TEST(FlowChartRouting, NarrowBoxesKeepRoomForTheArrow) {
  struct {
    const char* Name;
    TPointF From, To;
    bool Arrow;
    TSizeF Expect;
  } const Cases[] = {
      {"VerticalNoArrow", {50, 0}, {50, 100}, false, {2, 100}},
      {"VerticalArrow", {50, 0}, {50, 100}, true, {10, 100}},
      {"HorizontalNoArrow", {0, 50}, {100, 50}, false, {100, 2}},
      {"HorizontalArrow", {0, 50}, {100, 50}, true, {100, 14}},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    TFlowChartRouteInput In;
    In.From = C.From;
    In.To = C.To;
    In.ToArrow = C.Arrow;
    EXPECT_EQ(LineBoxSize(In), C.Expect);
  }
  // The S-curve between two boxes stacked exactly above each other lies left of the from anchor.
  TFlowChartRouteInput In;
  In.From = {50, 40};
  In.To = {50, 100};
  In.Sides = {B, T};
  const TFlowChartRoute Route = RouteLine(In);
  EXPECT_EQ(Route.Position, (TPointF{40, 40}));
  EXPECT_EQ(Route.Size, (TSizeF{10, 60}));
}

// Every pair that joins a top or bottom from side to a left or right to side must raise
// EFlowChartException with this exact message. From keeps its default, so only the side pair
// decides the outcome.
TEST(FlowChartRouting, SidePairsWithoutARouteRaise) {
  const std::pair<K, K> Pairs[] = {{T, L}, {T, R}, {B, L}, {B, R}};
  for (const auto& [From, To] : Pairs) {
    SCOPED_TRACE(Name(From) + "/" + Name(To));
    TFlowChartRouteInput In;
    In.To = {80, 40};
    In.Sides = {From, To};
    Testing::ExpectThrowsWithMessage<EFlowChartException>([&] { (void)RouteLine(In); },
                                                         "anchor combination not supported yet!");
  }
}

} // namespace
} // namespace Vorlane
