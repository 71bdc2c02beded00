#include "Vorlane.Rendering.PassController.h"

namespace Vorlane {

VORLANE_DEFINE_CLASS(TVorlaneRenderPassController, TFmxObject, "Vorlane.Rendering.PassController") {}

} // namespace Vorlane
