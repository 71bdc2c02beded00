#pragma once
// Small helpers shared by the node files: snippet text as a string, and the
// texture coordinate a fragment node may read.

#include "Vorlane.Material.Default.Nodes.h"
#include "Vorlane.Material.Snippets.Default.h"

#include <string>

namespace Vorlane::GLSLText {

inline std::string S(TDefaultGLSL ASnippet) { return std::string(DefaultGLSL(ASnippet)); }

/// ATemplate with every "LOCALS.TexCoord0" read from the varying instead when the
/// program has no texturing locals, so that a node that samples a map still
/// compiles when texturing is off.
inline std::string Coord(const TVorlaneNodeBuilder& ABuilder, std::string ATemplate) {
  if (ABuilder.Defined("USE_TEXTURE")) return ATemplate;
  static const std::string From = "LOCALS.TexCoord0";
  static const std::string To = "vars.v_TexCoord0";
  for (std::size_t Pos = ATemplate.find(From); Pos != std::string::npos; Pos = ATemplate.find(From, Pos + To.size()))
    ATemplate.replace(Pos, From.size(), To);
  return ATemplate;
}

} // namespace Vorlane::GLSLText
