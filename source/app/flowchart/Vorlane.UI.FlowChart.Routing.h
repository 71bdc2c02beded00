#pragma once
// Routing of a connection line, as pure functions: which sides of the two patterns
// the line joins, and the curve, box, unlink position and arrowheads between two
// anchor points.

#include "Vorlane.UI.FlowChart.Types.h"

#include <array>
#include <vector>

namespace Vorlane {

struct TFlowChartLineSides {
  TFlowChartPatternAnchorKind From = TFlowChartPatternAnchorKind::BottomAnchor;
  TFlowChartPatternAnchorKind To = TFlowChartPatternAnchorKind::TopAnchor;
  friend constexpr bool operator==(const TFlowChartLineSides&, const TFlowChartLineSides&) = default;
};

/// The sides for a line from the box AFrom to the box ATo (top-left corners and
/// sizes in content coordinates).
TFlowChartLineSides ChooseLineSides(const TRectF& AFrom, const TRectF& ATo);

/// One arrowhead: a closed outline from Corner1 to Corner2 to Tip and back.
struct TFlowChartArrowHead {
  TPointF Corner1;
  TPointF Corner2;
  TPointF Tip;
};

/// The geometry of one routed line. Points are local to the line's box, whose
/// top-left corner in content coordinates is Position.
struct TFlowChartRoute {
  std::array<TPointF, 6> P{}; // move to P0, line to P1, curve to P4 through P2 and P3, line to P5
  TPointF Position;
  TSizeF Size;
  TPointF UnlinkBase;     // B
  TPointF UnlinkPosition; // top-left of the unlink control
  std::vector<TFlowChartArrowHead> Arrows; // the to-arrow first when both are drawn
};

struct TFlowChartRouteInput {
  TPointF From; // anchor points in content coordinates
  TPointF To;
  TFlowChartLineSides Sides;
  bool ToArrow = true;
  bool FromArrow = false;
  TPointF ArrowSize{5, 7};
  TSizeF UnlinkSize{16, 16};
};

/// The size of the line's box before a loop widens it: the anchors' distance, at
/// least 2, and with an arrow at least twice the arrow size.
TSizeF LineBoxSize(const TFlowChartRouteInput& AInput);

/// Routes a line. Side pairs without a route (Top/Bottom to Left/Right) raise
/// EFlowChartException "anchor combination not supported yet!".
TFlowChartRoute RouteLine(const TFlowChartRouteInput& AInput);

} // namespace Vorlane
