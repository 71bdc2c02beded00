/*
 * Builds the default image of the uniform block: every byte, padding included, is zeroed first,
 * then the shading, brightness, view size, material and fog fields get their starting values.
 */
#include "Vorlane.Material.ShaderData.h"

#include <cstring>

namespace Vorlane {

TVorlaneShaderData TVorlaneShaderData::Create() {
  TVorlaneShaderData Data;
  std::memset(static_cast<void*>(&Data), 0, sizeof(Data));
  Data.ShadingModel = 2;
  Data.ShadingIntensity = 1;
  Data.Brightness = 1;
  Data.ViewSize = {0, 0, 1, 1000};
  Data.Material = TVorlaneShaderMaterial::Create();
  Data.FogMode = 3;
  Data.FogDensity = 0.001f;
  Data.FogStart = 100;
  Data.FogEnd = 500;
  Data.FogColor = {0, 0, 0, 1};
  return Data;
}

} // namespace Vorlane
