#include "Vorlane.SkyBox.Material.h"

#include "Vorlane.Platform.Shaders.h"
#include "Vorlane.Utils.Math.h"

#include <cmath>
#include <limits>

namespace Vorlane {

VORLANE_DEFINE_CLASS(TVorlaneSkyBoxMaterial, TCustomMaterial, "Vorlane.SkyBox") {}

namespace {

float Clamp(float AValue, float AMin, float AMax) { return ClampSingle(AValue, AMin, AMax); }

TContextShader* Register(TSkyBoxShader AShader, std::uintptr_t AIdentity, TContextShaderKind AKind,
                         TContextShaderVariables AVariables = {}) {
  const std::string Text = SkyBoxShaderSource(AShader);
  const std::span<const std::uint8_t> Code(reinterpret_cast<const std::uint8_t*>(Text.data()), Text.size());
  return TShaderManager::RegisterShaderFromData(
      SkyBoxShaderName(AShader, AIdentity), AKind, Text,
      {TContextShaderSource::Create(TContextShaderArch::GLSL, Code, std::move(AVariables))});
}

} // namespace

TVorlaneSkyBoxMaterial::TVorlaneSkyBoxMaterial(TVorlaneSkyBoxMaterialSource* ASource) : FSource(ASource) {}

void TVorlaneSkyBoxMaterial::DoInitialize() {
  const std::uintptr_t Id = Identity();
  FVertexShader = Register(TSkyBoxShader::CubeMapVertex, Id, TContextShaderKind::VertexShader);
  FVertexShader2 = Register(TSkyBoxShader::ProceduralVertex, Id, TContextShaderKind::VertexShader);
  TContextShaderVariable CubeMap =
      TContextShaderVariable::Create("CubeMap", TContextShaderVariableKind::Texture, 0, 0);
  CubeMap.ShaderKind = TContextShaderKind::PixelShader;
  FPixelShader = Register(TSkyBoxShader::CubeMapPixel, Id, TContextShaderKind::PixelShader, {CubeMap});
  FPixelShader2 = Register(TSkyBoxShader::ProceduralPixel, Id, TContextShaderKind::PixelShader);
  FPixelShader3 = Register(TSkyBoxShader::BlankPixel, Id, TContextShaderKind::PixelShader);
}

TContextShader* TVorlaneSkyBoxMaterial::Shader(TSkyBoxShader AShader) const noexcept {
  switch (AShader) {
    case TSkyBoxShader::CubeMapVertex: return FVertexShader;
    case TSkyBoxShader::ProceduralVertex: return FVertexShader2;
    case TSkyBoxShader::CubeMapPixel: return FPixelShader;
    case TSkyBoxShader::ProceduralPixel: return FPixelShader2;
    case TSkyBoxShader::BlankPixel: return FPixelShader3;
  }
  return nullptr;
}

void TVorlaneSkyBoxMaterial::SetCubeMap(TTexture* AValue) {
  if (FCubeMap != AValue) FCubeMap = AValue;
  DoChange();
}

void TVorlaneSkyBoxMaterial::SetCrescent(bool AValue) noexcept {
  const float Magnitude = std::fabs(FShaderData.CrescentMoon);
  FShaderData.CrescentMoon = AValue ? Magnitude : -Magnitude;
}

void TVorlaneSkyBoxMaterial::SetCrescentMoon(float AValue) { FShaderData.CrescentMoon = Clamp(AValue, 0, 1); }
void TVorlaneSkyBoxMaterial::SetMoonSurface(float AValue) { FShaderData.MoonSurface = Clamp(AValue, 0, 1); }
void TVorlaneSkyBoxMaterial::SetDepolarizationFactor(float AValue) {
  FShaderData.DepolarizationFactor = Clamp(AValue, 0, 1);
}
void TVorlaneSkyBoxMaterial::SetLuminance(float AValue) { FShaderData.Luminance = Clamp(AValue, 0, 10); }
void TVorlaneSkyBoxMaterial::SetMieCoefficient(float AValue) { FShaderData.MieCoefficient = Clamp(AValue, 0, 1); }
void TVorlaneSkyBoxMaterial::SetMieDirectionalG(float AValue) { FShaderData.MieDirectionalG = Clamp(AValue, 0, 2); }
void TVorlaneSkyBoxMaterial::SetMieV(float AValue) { FShaderData.MieV = Clamp(AValue, 0, 10); }
void TVorlaneSkyBoxMaterial::SetMieZenithLength(float AValue) {
  FShaderData.MieZenithLength = Clamp(AValue, 0, 10000);
}
void TVorlaneSkyBoxMaterial::SetMieKCoefficient(TVector3D AValue) {
  FShaderData.MieKCoefficient = {Clamp(AValue.X, 0, 1), Clamp(AValue.Y, 0, 1), Clamp(AValue.Z, 0, 1),
                                 Clamp(AValue.W, 0, 1)};
}
void TVorlaneSkyBoxMaterial::SetPrimaries(TPoint3D AValue) {
  FShaderData.Primaries = {Clamp(AValue.X, 1e-9f, 1), Clamp(AValue.Y, 1e-9f, 1), Clamp(AValue.Z, 1e-9f, 1)};
}
void TVorlaneSkyBoxMaterial::SetNumMolecules(float AValue) {
  FShaderData.NumMolecules = Clamp(AValue, 100000, std::numeric_limits<float>::max());
}
void TVorlaneSkyBoxMaterial::SetRayleigh(float AValue) { FShaderData.Rayleigh = Clamp(AValue, 0, 100); }
void TVorlaneSkyBoxMaterial::SetRayleighZenithLength(float AValue) {
  FShaderData.RayleighZenithLength = Clamp(AValue, 0, 10000);
}
void TVorlaneSkyBoxMaterial::SetRefractiveIndex(float AValue) { FShaderData.RefractiveIndex = Clamp(AValue, 0, 2); }
void TVorlaneSkyBoxMaterial::SetSunAngularDiameterDegrees(float AValue) {
  FShaderData.SunAngularDiameterDegrees = Clamp(AValue, 0, 1);
}
void TVorlaneSkyBoxMaterial::SetSunIntensityFactor(float AValue) {
  FShaderData.SunIntensityFactor = Clamp(AValue, 0, 10000);
}
void TVorlaneSkyBoxMaterial::SetSunIntensityFalloffSteepness(float AValue) {
  FShaderData.SunIntensityFalloffSteepness = Clamp(AValue, 0, 10);
}
void TVorlaneSkyBoxMaterial::SetTonemapWeighting(float AValue) { FShaderData.TonemapWeighting = Clamp(AValue, 0, 100); }
void TVorlaneSkyBoxMaterial::SetTurbidity(float AValue) { FShaderData.Turbidity = Clamp(AValue, 0, 100); }
void TVorlaneSkyBoxMaterial::SetInclination(float AValue) { FShaderData.Inclination = Clamp(AValue, -1, 1); }
void TVorlaneSkyBoxMaterial::SetAzimuth(float AValue) { FShaderData.Azimuth = Clamp(AValue, -1, 1); }
void TVorlaneSkyBoxMaterial::SetStarDensity(float AValue) { FShaderData.StarDensity = Clamp(AValue, 0, 10000); }
void TVorlaneSkyBoxMaterial::SetStarProbe(float AValue) { FShaderData.StarProbe = Clamp(AValue, 0, 1); }
void TVorlaneSkyBoxMaterial::SetStarSize(float AValue) { FShaderData.StarSize = Clamp(AValue, 0, 100); }
void TVorlaneSkyBoxMaterial::SetStarSpark(float AValue) { FShaderData.StarSpark = Clamp(AValue, 0, 1); }
void TVorlaneSkyBoxMaterial::SetStarBrightness(float AValue) { FShaderData.StarBrightness = Clamp(AValue, 0, 10); }
void TVorlaneSkyBoxMaterial::SetCloudIterations(std::int32_t AValue) {
  FShaderData.CloudIterations = ClampInteger(AValue, 0, 16);
}
void TVorlaneSkyBoxMaterial::SetCloudFrequency(float AValue) { FShaderData.CloudFrequency = Clamp(AValue, 0, 1); }
void TVorlaneSkyBoxMaterial::SetCloudAmplitude(float AValue) { FShaderData.CloudAmplitude = Clamp(AValue, -10, 10); }

} // namespace Vorlane
