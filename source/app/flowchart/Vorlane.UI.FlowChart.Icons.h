#pragma once
// The flow chart's built-in icon pictures, drawn in code: 24 x 24 with alpha.

#include <QImage>

namespace Vorlane {

/// The picture for a built-in icon (see FlowChartBuiltInIcon): 0 to 14 and 22 to 24
/// have their own, -1 (and anything else) is the fallback.
QImage FlowChartBuiltInIconImage(int APicture);

} // namespace Vorlane
