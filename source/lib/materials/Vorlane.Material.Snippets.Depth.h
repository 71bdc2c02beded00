#pragma once
// The texts of the depth passes' programs (custom depth and variance shadow
// map); reached through GLSLSnippet.

#include "Vorlane.Material.Snippets.h"

#include <string_view>

namespace Vorlane {

/// The text of a depth-pass snippet; empty for any other identifier.
[[nodiscard]] std::string_view DepthPassSnippetText(TGLSLSnippet ASnippet);

} // namespace Vorlane
