#pragma once
// The texts of the sky material's programs and of the helpers it shares with the
// other framework programs; reached through GLSLSnippet.

#include "Vorlane.Material.Snippets.h"

#include <string_view>

namespace Vorlane {

/// The text of a sky or shared-helper snippet; empty for any other identifier.
[[nodiscard]] std::string_view SkyBoxSnippetText(TGLSLSnippet ASnippet);

} // namespace Vorlane
