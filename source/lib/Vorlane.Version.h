#pragma once

#include <string_view>

namespace Vorlane {

/// The framework's name and version, as shown in logs and the editor's caption.
std::string_view FrameworkName() noexcept;
std::string_view FrameworkVersion() noexcept;

} // namespace Vorlane
