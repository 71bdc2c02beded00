/*
 * Assembles each sky shader's GLSL text by joining fixed snippets in a set order, and gives each
 * shader its registration name. The two vertex programs and the three pixel programs all include
 * SkyBoxShaderDataBlock, so every stage declares the same uniform block. The fog snippet is picked
 * once from AFog and used only by the pixel programs.
 */
#include "Vorlane.SkyBox.Shaders.h"

#include "Vorlane.Material.Snippets.h"


namespace Vorlane {

std::string SkyBoxShaderSource(TSkyBoxShader AShader, bool AFog) {
  using S = TGLSLSnippet;
  // AFog swaps only this one snippet. The vertex cases do not use it, so they return the same text
  // for both values.
  const S Fog = AFog ? S::FogFunction : S::FogFunctionNone;
  switch (AShader) {
    case TSkyBoxShader::CubeMapVertex:
      return JoinGLSLSnippets({S::Header, S::SkyBoxVertexDeclarations, S::SkyBoxShaderDataBlock, S::SkyBoxVertexMain});
    case TSkyBoxShader::ProceduralVertex:
      return JoinGLSLSnippets({S::Header, S::SkyBoxVertexDeclarationsTexCoord, S::SkyBoxShaderDataBlock,
                               S::SkyBoxVertexMainTexCoord});
    case TSkyBoxShader::CubeMapPixel:
      return JoinGLSLSnippets({S::Header, S::FogDefines, S::TextureFunctions, S::SkyBoxShaderDataBlock,
                               S::SkyBoxCubeMapSampler, Fog, S::SkyBoxCubeMapFragment});
    case TSkyBoxShader::ProceduralPixel:
      return JoinGLSLSnippets({S::Header, S::FogDefines, S::TextureFunctions, S::SkyBoxShaderDataBlock, Fog,
                               S::SkyBoxProceduralDeclarations, S::SkyBoxNoise, S::SkyBoxGradientNoise,
                               S::SkyBoxScattering, S::SkyBoxProceduralSky, S::SkyBoxProceduralMain});
    case TSkyBoxShader::BlankPixel:
      return JoinGLSLSnippets({S::Header, S::FogDefines, S::TextureFunctions, S::SkyBoxShaderDataBlock, Fog,
                               S::SkyBoxBlankDeclarations, S::SkyBoxBlankMain});
  }
  // Reached only for a value outside the five enumerators, such as a cast integer, and gives an
  // empty text.
  return {};
}

std::string SkyBoxShaderName(TSkyBoxShader AShader) {
  switch (AShader) {
    case TSkyBoxShader::CubeMapVertex: return "SkyBox.fvs";
    case TSkyBoxShader::ProceduralVertex: return "SkyBoxProc.fvs";
    case TSkyBoxShader::CubeMapPixel: return "SkyBox.fps";
    case TSkyBoxShader::ProceduralPixel: return "SkyBoxProc.fps";
    case TSkyBoxShader::BlankPixel: return "SkyBoxBlank.fps";
  }
  // As above, a value outside the enumerators gives an empty name.
  return {};
}

} // namespace Vorlane
