/*
 * Both functions return string literals, so the views never dangle.
 */
#include "Vorlane.Version.h"

namespace Vorlane {

std::string_view FrameworkName() noexcept { return "Vorlane3D"; }
std::string_view FrameworkVersion() noexcept { return "0.1"; }

} // namespace Vorlane
