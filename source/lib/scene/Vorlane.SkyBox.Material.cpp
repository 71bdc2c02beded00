#include "Vorlane.SkyBox.Material.h"

#include <cmath>
#include <limits>

#include "Vorlane.Platform.Shaders.h"
#include "Vorlane.Utils.Math.h"

namespace Vorlane {

VORLANE_DEFINE_CLASS(TVorlaneSkyBoxMaterial, "Vorlane.SkyBox") {}

namespace {

float Clamp(float AValue, TSkyRange ARange) { return ClampToRange(AValue, ARange); }

TContextShader* Register(TSkyBoxShader AShader, std::uintptr_t AIdentity, TContextShaderKind AKind,
                         TContextShaderVariables AVariables = {}) {
  const std::string Text = SkyBoxShaderSource(AShader);
  const std::span<const std::uint8_t> Code(reinterpret_cast<const std::uint8_t*>(Text.data()), Text.size());
  return TShaderManager::RegisterShaderFromData(
      SkyBoxShaderName(AShader, AIdentity), AKind, Text,
      {TContextShaderSource::Create(TContextShaderArch::GLSL, Code, std::move(AVariables))});
}

}  // namespace

TVorlaneSkyBoxMaterial::TVorlaneSkyBoxMaterial(TVorlaneSkyBoxMaterialSource* ASource) : FSource(ASource) {}

void TVorlaneSkyBoxMaterial::DoInitialize() {
  const std::uintptr_t Id = Identity();
  FVertexShader = Register(TSkyBoxShader::CubeMapVertex, Id, TContextShaderKind::VertexShader);
  FVertexShader2 = Register(TSkyBoxShader::ProceduralVertex, Id, TContextShaderKind::VertexShader);
  TContextShaderVariable CubeMap = TContextShaderVariable::Create("CubeMap", TContextShaderVariableKind::Texture, 0, 0);
  CubeMap.ShaderKind = TContextShaderKind::PixelShader;
  FPixelShader = Register(TSkyBoxShader::CubeMapPixel, Id, TContextShaderKind::PixelShader, {CubeMap});
  FPixelShader2 = Register(TSkyBoxShader::ProceduralPixel, Id, TContextShaderKind::PixelShader);
  FPixelShader3 = Register(TSkyBoxShader::BlankPixel, Id, TContextShaderKind::PixelShader);
}

TContextShader* TVorlaneSkyBoxMaterial::Shader(TSkyBoxShader AShader) const noexcept {
  switch (AShader) {
    case TSkyBoxShader::CubeMapVertex:
      return FVertexShader;
    case TSkyBoxShader::ProceduralVertex:
      return FVertexShader2;
    case TSkyBoxShader::CubeMapPixel:
      return FPixelShader;
    case TSkyBoxShader::ProceduralPixel:
      return FPixelShader2;
    case TSkyBoxShader::BlankPixel:
      return FPixelShader3;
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

void TVorlaneSkyBoxMaterial::SetCrescentMoon(float AValue) {
  FShaderData.CrescentMoon = Clamp(AValue, SkyRanges::CrescentMoon);
}
void TVorlaneSkyBoxMaterial::SetMoonSurface(float AValue) {
  FShaderData.MoonSurface = Clamp(AValue, SkyRanges::MoonSurface);
}
void TVorlaneSkyBoxMaterial::SetDepolarizationFactor(float AValue) {
  FShaderData.DepolarizationFactor = Clamp(AValue, SkyRanges::DepolarizationFactor);
}
void TVorlaneSkyBoxMaterial::SetLuminance(float AValue) { FShaderData.Luminance = Clamp(AValue, SkyRanges::Luminance); }
void TVorlaneSkyBoxMaterial::SetMieCoefficient(float AValue) {
  FShaderData.MieCoefficient = Clamp(AValue, SkyRanges::MieCoefficient);
}
void TVorlaneSkyBoxMaterial::SetMieDirectionalG(float AValue) {
  FShaderData.MieDirectionalG = Clamp(AValue, SkyRanges::MieDirectionalG);
}
void TVorlaneSkyBoxMaterial::SetMieV(float AValue) { FShaderData.MieV = Clamp(AValue, SkyRanges::MieV); }
void TVorlaneSkyBoxMaterial::SetMieZenithLength(float AValue) {
  FShaderData.MieZenithLength = Clamp(AValue, SkyRanges::MieZenithLength);
}
void TVorlaneSkyBoxMaterial::SetMieKCoefficient(TVector3D AValue) {
  FShaderData.MieKCoefficient = {
      Clamp(AValue.X, SkyRanges::MieKCoefficient), Clamp(AValue.Y, SkyRanges::MieKCoefficient),
      Clamp(AValue.Z, SkyRanges::MieKCoefficient), Clamp(AValue.W, SkyRanges::MieKCoefficient)};
}
void TVorlaneSkyBoxMaterial::SetPrimaries(TPoint3D AValue) {
  FShaderData.Primaries = {Clamp(AValue.X, SkyRanges::Primaries), Clamp(AValue.Y, SkyRanges::Primaries),
                           Clamp(AValue.Z, SkyRanges::Primaries)};
}
void TVorlaneSkyBoxMaterial::SetNumMolecules(float AValue) {
  FShaderData.NumMolecules = Clamp(AValue, SkyRanges::NumMolecules);
}
void TVorlaneSkyBoxMaterial::SetRayleigh(float AValue) { FShaderData.Rayleigh = Clamp(AValue, SkyRanges::Rayleigh); }
void TVorlaneSkyBoxMaterial::SetRayleighZenithLength(float AValue) {
  FShaderData.RayleighZenithLength = Clamp(AValue, SkyRanges::RayleighZenithLength);
}
void TVorlaneSkyBoxMaterial::SetRefractiveIndex(float AValue) {
  FShaderData.RefractiveIndex = Clamp(AValue, SkyRanges::RefractiveIndex);
}
void TVorlaneSkyBoxMaterial::SetSunAngularDiameterDegrees(float AValue) {
  FShaderData.SunAngularDiameterDegrees = Clamp(AValue, SkyRanges::SunAngularDiameterDegrees);
}
void TVorlaneSkyBoxMaterial::SetSunIntensityFactor(float AValue) {
  FShaderData.SunIntensityFactor = Clamp(AValue, SkyRanges::SunIntensityFactor);
}
void TVorlaneSkyBoxMaterial::SetSunIntensityFalloffSteepness(float AValue) {
  FShaderData.SunIntensityFalloffSteepness = Clamp(AValue, SkyRanges::SunIntensityFalloffSteepness);
}
void TVorlaneSkyBoxMaterial::SetTonemapWeighting(float AValue) {
  FShaderData.TonemapWeighting = Clamp(AValue, SkyRanges::TonemapWeighting);
}
void TVorlaneSkyBoxMaterial::SetTurbidity(float AValue) { FShaderData.Turbidity = Clamp(AValue, SkyRanges::Turbidity); }
void TVorlaneSkyBoxMaterial::SetInclination(float AValue) {
  FShaderData.Inclination = Clamp(AValue, SkyRanges::Inclination);
}
void TVorlaneSkyBoxMaterial::SetAzimuth(float AValue) { FShaderData.Azimuth = Clamp(AValue, SkyRanges::Azimuth); }
void TVorlaneSkyBoxMaterial::SetStarDensity(float AValue) {
  FShaderData.StarDensity = Clamp(AValue, SkyRanges::StarDensity);
}
void TVorlaneSkyBoxMaterial::SetStarProbe(float AValue) { FShaderData.StarProbe = Clamp(AValue, SkyRanges::StarProbe); }
void TVorlaneSkyBoxMaterial::SetStarSize(float AValue) { FShaderData.StarSize = Clamp(AValue, SkyRanges::StarSize); }
void TVorlaneSkyBoxMaterial::SetStarSpark(float AValue) { FShaderData.StarSpark = Clamp(AValue, SkyRanges::StarSpark); }
void TVorlaneSkyBoxMaterial::SetStarBrightness(float AValue) {
  FShaderData.StarBrightness = Clamp(AValue, SkyRanges::StarBrightness);
}
void TVorlaneSkyBoxMaterial::SetCloudIterations(std::int32_t AValue) {
  FShaderData.CloudIterations = ClampInteger(AValue, SkyRanges::CloudIterationsMin, SkyRanges::CloudIterationsMax);
}
void TVorlaneSkyBoxMaterial::SetCloudFrequency(float AValue) {
  FShaderData.CloudFrequency = Clamp(AValue, SkyRanges::CloudFrequency);
}
void TVorlaneSkyBoxMaterial::SetCloudAmplitude(float AValue) {
  FShaderData.CloudAmplitude = Clamp(AValue, SkyRanges::CloudAmplitude);
}

}  // namespace Vorlane
