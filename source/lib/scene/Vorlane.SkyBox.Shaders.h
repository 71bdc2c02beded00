#pragma once
// The five GLSL programs of the sky material, assembled from the snippet store.

#include <cstdint>
#include <string>

namespace Vorlane {

/// One shader of the sky material.
enum class TSkyBoxShader {
  CubeMapVertex,     ///< "SkyBox-%d.fvs": direction into the cube map from the position
  ProceduralVertex,  ///< "SkyBoxProc-%d.fvs": passes the texture coordinates on
  CubeMapPixel,      ///< "SkyBox-%d.fps": samples _CubeMap
  ProceduralPixel,   ///< "SkyBoxProc-%d.fps": the procedural daylight sky
  BlankPixel,        ///< "SkyBoxBlank-%d.fps": the plain diffuse colour
};

/// The GLSL text of AShader: ASCII, "#version 430" first, CR LF line ends.
/// AFog false gives a fragment program that computes no fog, for draws without it.
[[nodiscard]] std::string SkyBoxShaderSource(TSkyBoxShader AShader, bool AFog = true);

/// The registration name of AShader, shared by every sky box material, e.g.
/// "SkyBoxProc.fps".
[[nodiscard]] std::string SkyBoxShaderName(TSkyBoxShader AShader);

} // namespace Vorlane
