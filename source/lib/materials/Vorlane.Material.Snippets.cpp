/*
 * Resolves snippet identifiers to GLSL source text and joins them into whole programs. GLSLSnippet
 * answers the two runtime defaults itself. It then asks the sky, render-pass and depth-pass groups
 * in that order, uses the first non-empty text, and throws when none knows the identifier.
 * GLSLSnippets exposes the list of every identifier for callers that walk them all.
 * JoinGLSLSnippets concatenates texts in the order given.
 */
#include "Vorlane.Material.Snippets.h"
#include "Vorlane.Material.Snippets.Depth.h"
#include "Vorlane.Material.Snippets.Passes.h"
#include "Vorlane.Material.Snippets.SkyBox.h"

#include "Vorlane.Platform.SysUtils.h"

#include <fmt/format.h>

namespace Vorlane {

namespace {

// Each line is spelled with its own "\r\n" so the CR LF line ends survive any
// checkout or editor setting.

constexpr std::string_view kRuntimeDefaultVertexShader =
    "uniform mat4 _ModelViewProjMatrix;\r\n"
    "\r\n"
    "attribute vec3 a_Position;\r\n"
    "attribute vec3 a_Normal;\r\n"
    "attribute vec4 a_Color;\r\n"
    "attribute vec2 a_TexCoord0;\r\n"
    "attribute vec3 a_Binormal;\r\n"
    "attribute vec3 a_Tangent;\r\n"
    "\r\n"
    "varying vec4 v_VertexPosition;\r\n"
    "varying vec4 v_VertexColor;\r\n"
    "varying vec2 v_TextureCoord;\r\n"
    "\r\n"
    "void main( void ){\r\n"
    "   v_VertexColor = a_Color;\r\n"
    "   v_TextureCoord = a_TexCoord0;\r\n"
    "   v_VertexPosition = _ModelViewProjMatrix * vec4(a_Position, 1.0);\r\n"
    "\r\n"
    "   gl_Position = v_VertexPosition;\r\n"
    "\r\n"
    "}\r\n";

// Shows the interpolated clip-space position as a colour, and ignores the vertex colour and
// texture coordinate.
constexpr std::string_view kRuntimeDefaultPixelShader =
    "varying vec4 v_VertexPosition;\r\n"
    "varying vec4 v_VertexColor;\r\n"
    "varying vec2 v_TextureCoord;\r\n"
    "\r\n"
    "void main(){\r\n"
    "  gl_FragColor = vec4(v_VertexPosition.x, v_VertexPosition.y, v_VertexPosition.z, 1.0);\r\n"
    "}\r\n";

// Only this list feeds GLSLSnippets. GLSLSnippet does not read it, so a new identifier must be
// added here by hand to be enumerated.
constexpr TGLSLSnippet kAllSnippets[] = {
    TGLSLSnippet::RuntimeDefaultVertexShader,
    TGLSLSnippet::RuntimeDefaultPixelShader,
    TGLSLSnippet::Header,
    TGLSLSnippet::TextureFunctions,
    TGLSLSnippet::FogDefines,
    TGLSLSnippet::FogFunction,
    TGLSLSnippet::FogFunctionNone,
    TGLSLSnippet::SkyBoxShaderDataBlock,
    TGLSLSnippet::SkyBoxVertexDeclarationsTexCoord,
    TGLSLSnippet::SkyBoxVertexMainTexCoord,
    TGLSLSnippet::SkyBoxVertexDeclarations,
    TGLSLSnippet::SkyBoxVertexMain,
    TGLSLSnippet::SkyBoxCubeMapSampler,
    TGLSLSnippet::SkyBoxCubeMapFragment,
    TGLSLSnippet::SkyBoxProceduralDeclarations,
    TGLSLSnippet::SkyBoxNoise,
    TGLSLSnippet::SkyBoxGradientNoise,
    TGLSLSnippet::SkyBoxScattering,
    TGLSLSnippet::SkyBoxProceduralSky,
    TGLSLSnippet::SkyBoxProceduralMain,
    TGLSLSnippet::SkyBoxBlankDeclarations,
    TGLSLSnippet::SkyBoxBlankMain,
    TGLSLSnippet::PassRectVertex,
    TGLSLSnippet::PassDeferredCompositeVertex,
    TGLSLSnippet::PassDeferredCompositeDeclarations,
    TGLSLSnippet::PassDeferredCompositeMain,
    TGLSLSnippet::PassRadialBlurDeclarations,
    TGLSLSnippet::PassRadialBlurMain,
    TGLSLSnippet::PassAxisBlurDeclarations,
    TGLSLSnippet::PassFastBlurHorizontalMain,
    TGLSLSnippet::PassFastBlurVerticalMain,
    TGLSLSnippet::PassGaussianFunctions,
    TGLSLSnippet::PassGaussianBlurHorizontalMain,
    TGLSLSnippet::PassGaussianBlurVerticalMain,
    TGLSLSnippet::PassFXAADeclarations,
    TGLSLSnippet::PassFXAAFunction,
    TGLSLSnippet::PassFXAAMain,
    TGLSLSnippet::PassCustomDepthVertex,
    TGLSLSnippet::PassCustomDepthMVZVertex,
    TGLSLSnippet::PassCustomDepthMVPZVertex,
    TGLSLSnippet::PassCustomDepthFragment,
    TGLSLSnippet::PassCustomDepthZFragment,
    TGLSLSnippet::PassVSMStoreDepthFragment,
};

} // namespace

std::span<const TGLSLSnippet> GLSLSnippets() { return kAllSnippets; }

std::string_view GLSLSnippet(TGLSLSnippet ASnippet) {
  switch (ASnippet) {
    case TGLSLSnippet::RuntimeDefaultVertexShader: return kRuntimeDefaultVertexShader;
    case TGLSLSnippet::RuntimeDefaultPixelShader: return kRuntimeDefaultPixelShader;
    default: break;
  }
  // Any identifier not handled by the switch reaches these lookups, and each group returns empty
  // for identifiers it does not own.
  if (const std::string_view Text = SkyBoxSnippetText(ASnippet); !Text.empty()) return Text;
  if (const std::string_view Text = RenderPassSnippetText(ASnippet); !Text.empty()) return Text;
  if (const std::string_view Text = DepthPassSnippetText(ASnippet); !Text.empty()) return Text;
  // Reached only when no group knows the identifier; the message carries its numeric value.
  throw EArgumentOutOfRangeException(
      fmt::format("unknown GLSL snippet {}", static_cast<int>(ASnippet)));
}

// Order matters because each text may use only what came before it. For example, {Header,
// SkyBoxShaderDataBlock, FogDefines, FogFunction} puts _FogMode and the GLI_FOG flags ahead of
// computeFog. An unknown identifier throws from GLSLSnippet, so nothing is returned, and an empty
// list gives an empty string.
std::string JoinGLSLSnippets(std::initializer_list<TGLSLSnippet> ASnippets) {
  std::string Text;
  for (const TGLSLSnippet Snippet : ASnippets) Text += GLSLSnippet(Snippet);
  return Text;
}

} // namespace Vorlane
