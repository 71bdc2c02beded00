#pragma once
// Shared vocabulary of the flow-chart editor: its exception, the anchor sides, drag
// operations, layout values and the event signatures.

#include "Vorlane.Platform.Colors.h"
#include "Vorlane.Platform.Event.h"
#include "Vorlane.Platform.Math.h"
#include "Vorlane.Platform.SysUtils.h"

#include <functional>
#include <string>

namespace Vorlane {

class TObject;
class TFlowChartPattern;
class TFlowChartTemplate;
class TFlowChartTemplates;
class TFlowChartLine;
class TFlowChartFrame;
struct TLinePair;
using PLinePair = TLinePair*;

/// The one exception class of the flow-chart editor.
class EFlowChartException : public Exception {
public:
  using Exception::Exception;
};

enum class TFlowChartPatternAnchorKind { LeftAnchor, TopAnchor, RightAnchor, BottomAnchor };

/// What a drag over a control would do when dropped there.
enum class TDragOperation { None, Move, Link };

/// How a control is laid out inside its parent. MostBottom stacks controls upwards
/// from the parent's bottom edge, the first one lowest.
enum class TFlowChartAlign { None, MostBottom };

struct TFlowChartMargins {
  float Left = 0;
  float Top = 0;
  float Right = 0;
  float Bottom = 0;
  friend constexpr bool operator==(const TFlowChartMargins&, const TFlowChartMargins&) = default;
};

/// One custom line end: an offset from the pattern's top-left corner for one side.
struct TFlowChartPatternAnchor {
  bool Enabled = false;
  TPointF Point;
  TFlowChartPatternAnchorKind Kind = TFlowChartPatternAnchorKind::LeftAnchor;
};

using TOnFlowChartPatternCanCreate =
    TEvent<void(TFlowChartPattern* ATemplate, TFlowChartPattern* AParent, bool& AAllowed, TObject*& AInstance)>;
using TOnFlowChartPatternAllowed = TEvent<void(TFlowChartPattern* ASource, TFlowChartPattern* ADest, bool& AAllowed)>;
using TOnFlowChartPatternNotifyEvent = TEvent<void(TFlowChartPattern* ASender)>;
using TOnFlowChartPatternLinkEvent = TEvent<void(TFlowChartPattern* ASender, TFlowChartPattern* ASource)>;
using TOnFlowChartPatternGetDisplayName = TEvent<void(TFlowChartPattern* ASender, std::string& AName)>;

} // namespace Vorlane
