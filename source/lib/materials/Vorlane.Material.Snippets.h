#pragma once
// The GLSL snippet store: every fixed GLSL text of the framework and the editor,
// fetched by identifier. Texts are ASCII with CR LF line ends, contain no
// placeholders, and are only ever combined by concatenation.

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace Vorlane {

/// Identifies one snippet. A text shared by several programs has one identifier.
enum class TGLSLSnippet {
  /// The editor's default vertex shader (GLSL 1.10, no #version line), 21 lines.
  RuntimeDefaultVertexShader,
  /// The editor's default fragment shader (GLSL 1.10, no #version line), 7 lines.
  RuntimeDefaultPixelShader,
  // Shared by every framework program: "#version 430" and two empty lines.
  Header,
  // The texture helpers tex2D, tex2DProj, tex3D and texCube.
  TextureFunctions,
  // The fog mode bits and computeFog, which reads the program's _Fog* uniforms;
  // the fog-free computeFog of programs only drawn without fog.
  FogDefines,
  FogFunction,
  FogFunctionNone,
  // The sky material's programs.
  SkyBoxShaderDataBlock,
  SkyBoxVertexDeclarationsTexCoord,
  SkyBoxVertexMainTexCoord,
  SkyBoxVertexDeclarations,
  SkyBoxVertexMain,
  SkyBoxCubeMapSampler,
  SkyBoxCubeMapFragment,
  SkyBoxProceduralDeclarations,
  SkyBoxNoise,
  SkyBoxGradientNoise,
  SkyBoxScattering,
  SkyBoxProceduralSky,
  SkyBoxProceduralMain,
  SkyBoxBlankDeclarations,
  SkyBoxBlankMain,
  // The render passes' programs (blur, deferred composite, FXAA).
  PassRectVertex,
  PassDeferredCompositeVertex,
  PassDeferredCompositeDeclarations,
  PassDeferredCompositeMain,
  PassRadialBlurDeclarations,
  PassRadialBlurMain,
  PassAxisBlurDeclarations,
  PassFastBlurHorizontalMain,
  PassFastBlurVerticalMain,
  PassGaussianFunctions,
  PassGaussianBlurHorizontalMain,
  PassGaussianBlurVerticalMain,
  PassFXAADeclarations,
  PassFXAAFunction,
  PassFXAAMain,
  // The depth passes' programs: position-only, eye-space and clip-space depth
  // vertex programs, window-depth and interpolated-depth fragment programs, and
  // the variance shadow map's two-moment fragment program.
  PassCustomDepthVertex,
  PassCustomDepthMVZVertex,
  PassCustomDepthMVPZVertex,
  PassCustomDepthFragment,
  PassCustomDepthZFragment,
  PassVSMStoreDepthFragment,
};

/// The text of ASnippet. The view refers to static storage and stays valid for
/// the life of the process. Throws EArgumentOutOfRangeException for a value
/// outside the enumeration.
[[nodiscard]] std::string_view GLSLSnippet(TGLSLSnippet ASnippet);

/// Every identifier in declaration order, for walking the whole store.
[[nodiscard]] std::span<const TGLSLSnippet> GLSLSnippets();

/// The texts of ASnippets one after another: how a program's fixed source is put
/// together. Throws as GLSLSnippet does for an unknown identifier.
[[nodiscard]] std::string JoinGLSLSnippets(std::initializer_list<TGLSLSnippet> ASnippets);

} // namespace Vorlane
