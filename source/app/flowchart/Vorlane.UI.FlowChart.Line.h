#pragma once
// Connection lines: the pair record that ties a line to its two patterns, and the
// line itself with its route, arrowheads and unlink control.

#include "Vorlane.Platform.Classes.h"
#include "Vorlane.Platform.GuardedPtr.h"
#include "Vorlane.UI.FlowChart.Routing.h"
#include "Vorlane.UI.FlowChart.Types.h"

#include <memory>
#include <string>

namespace Vorlane {

/// One link: FromPattern attached ToPattern. Held by FromPattern's Lines list,
/// which frees the line with the record.
struct TLinePair {
  /// Holds the record in its Lines, so it outlives it.
  TFlowChartPattern* FromPattern = nullptr;
  /// A freed pattern removes the pairs that lead to it (RemoveFromLineOwners); weak
  /// all the same, as a caller frees patterns and cuts links in any order.
  TGuardedPtr<TFlowChartPattern> ToPattern;
  std::unique_ptr<TFlowChartLine> Line;
  TAlphaColor Color = 0;

  /// A new record with every field zero.
  static std::unique_ptr<TLinePair> Zero();
  TLinePair();
  ~TLinePair();
};

inline constexpr TAlphaColor FlowChartUnlinkerColor = 0xFFFF0000;
inline constexpr TAlphaColor FlowChartUnlinkerHoverColor = 0xFF5F9EA0;

/// The line drawn for a link, on the canvas's content box behind the patterns. An
/// object, so that the view's items and the unlink control's deferred call hold it
/// weakly.
class TFlowChartLine : public TObject {
public:
  /// A line on AFlowChart's content box.
  explicit TFlowChartLine(TFlowChartFrame* AFlowChart);
  virtual ~TFlowChartLine();
  TFlowChartLine(const TFlowChartLine&) = delete;
  TFlowChartLine& operator=(const TFlowChartLine&) = delete;

  TFlowChartFrame* FlowChart() const noexcept { return FFlowChart; }
  TPointF AnchorPosFrom() const noexcept { return FAnchorPosFrom; }
  TPointF AnchorPosTo() const noexcept { return FAnchorPosTo; }
  TFlowChartPatternAnchorKind AnchorKindFrom() const noexcept { return FAnchorKindFrom; }
  TFlowChartPatternAnchorKind AnchorKindTo() const noexcept { return FAnchorKindTo; }
  /// The from pattern; null once a pattern the caller set here instead is freed.
  TFlowChartPattern* Pattern() const noexcept { return FPattern; }
  void SetPattern(TFlowChartPattern* AValue);
  /// The pair that owns this line; only the pattern that makes the pair sets it.
  PLinePair LinePair() const noexcept { return FLinePair; }
  bool ToArrow() const noexcept { return FToArrow; }
  void SetToArrow(bool AValue) noexcept { FToArrow = AValue; }
  bool FromArrow() const noexcept { return FFromArrow; }
  void SetFromArrow(bool AValue) noexcept { FFromArrow = AValue; }
  TPointF ArrowSize() const noexcept { return FArrowSize; }
  void SetArrowSize(TPointF AValue) noexcept { FArrowSize = AValue; }

  /// What the view draws: stroke colour, the route (position, size, path, arrows)
  /// and the unlink control's fill colour, size and hint.
  TAlphaColor StrokeColor() const noexcept { return FStrokeColor; }
  /// False while the path is empty (before routing or after a side pair without a route).
  bool HasPath() const noexcept { return FHasPath; }
  const TFlowChartRoute& Route() const noexcept { return FRoute; }
  TPointF Position() const noexcept { return FRoute.Position; }
  TSizeF Size() const noexcept { return FRoute.Size; }
  TAlphaColor UnlinkerColor() const noexcept { return FUnlinkerColor; }
  TSizeF UnlinkerSize() const noexcept { return {16, 16}; }
  TPointF UnlinkerPosition() const noexcept { return FRoute.UnlinkPosition; }
  /// "to-name [to-index] -> from-name [from-index]"; built when asked, since the
  /// names may change between routes. Runs the patterns' name hooks, which use both
  /// patterns. Empty once a pattern went.
  std::string UnlinkerHint() const;

  /// The unlink control was released: the left button edits the link, the right one removes it.
  enum class TMouseButton { Left, Right, Middle };
  virtual void DoUnlinkerMouseUp(TMouseButton AButton);
  virtual void DoUnlinkerMouseEnter();
  virtual void DoUnlinkerMouseLeave();
  /// Removes the link after asking OnCanUnlink. Frees this line: the caller must
  /// not touch it afterwards.
  virtual void DoUnlink();
  virtual void DoEditLink();
  /// Rebuilds the path from the stored anchors and sides.
  virtual void UpdateLine();
  /// Chooses the sides and anchors from the two patterns, sets the colour, then routes.
  virtual void UpdateLine(TFlowChartPattern* AFrom, TFlowChartPattern* ATo, TAlphaColor AColor);

private:
  friend class TFlowChartFrame;
  friend class TFlowChartPattern;
  void Changed();
  void SetLinePair(PLinePair AValue) noexcept { FLinePair = AValue; }
  /// The pattern that takes AAttached over when AOwner lets it go: the first other one
  /// linking it from outside AAttached's own branch; null when none.
  static TFlowChartPattern* NextOwner(const TFlowChartPattern* AAttached, const TFlowChartPattern* AOwner);

  /// The canvas lists the line and clears this when it goes first; null then.
  TGuardedPtr<TFlowChartFrame> FFlowChart;
  TPointF FAnchorPosFrom;
  TPointF FAnchorPosTo;
  TFlowChartPatternAnchorKind FAnchorKindFrom = TFlowChartPatternAnchorKind::BottomAnchor;
  TFlowChartPatternAnchorKind FAnchorKindTo = TFlowChartPatternAnchorKind::TopAnchor;
  /// The from pattern, which holds the pair that owns this line. Guarded all the
  /// same: the writer is public, and another pattern set here may go first.
  TGuardedPtr<TFlowChartPattern> FPattern;
  /// The pair that owns this line (it frees the line with itself); set once, by AddLine.
  PLinePair FLinePair = nullptr;
  bool FToArrow = true;
  bool FFromArrow = false;
  TPointF FArrowSize{5, 7};
  TAlphaColor FStrokeColor = 0xFFFFFFFF;
  TAlphaColor FUnlinkerColor = FlowChartUnlinkerColor;
  TFlowChartRoute FRoute;
  bool FHasPath = false;
};

} // namespace Vorlane
