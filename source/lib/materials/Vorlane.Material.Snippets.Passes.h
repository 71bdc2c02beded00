#pragma once
// The texts of the render passes' programs (blur, deferred composite, FXAA and
// the tone mapping they share); reached through GLSLSnippet.

#include "Vorlane.Material.Snippets.h"

#include <string_view>

namespace Vorlane {

/// The text of a render-pass snippet; empty for any other identifier.
[[nodiscard]] std::string_view RenderPassSnippetText(TGLSLSnippet ASnippet);

} // namespace Vorlane
