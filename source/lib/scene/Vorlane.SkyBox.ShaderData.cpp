/*
 * Builds and bounds the sky parameters of TSkyBoxShaderData. Create goes through Reset, which
 * clears the whole record and then writes the parameter defaults, with AStyle choosing only the
 * sun's angular diameter. ClampParameters pulls each parameter into its SkyRanges entry; the
 * configuration loaders call it after ReadJSON.
 */
#include "Vorlane.SkyBox.ShaderData.h"

#include "Vorlane.Utils.Math.h"

#include <initializer_list>

namespace Vorlane {

TSkyBoxShaderData TSkyBoxShaderData::Create(int AStyle) {
  TSkyBoxShaderData Result;
  Result.Reset(AStyle);
  return Result;
}

void TSkyBoxShaderData::Reset(int AStyle) {
  *this = TSkyBoxShaderData{};
  // Everything not set from here on, including the matrices, fog and Reserve members, keeps the
  // zero the assignment above gave it.
  Diffuse = {1, 1, 1, 1};
  Emissive = {0.2f, 0.2f, 1, 0};
  CrescentMoon = 0.03f;
  CrescentOfs = {-0.5f, 0};
  MoonSurface = 0.5f;
  StarDensity = 100;
  StarProbe = 0.9f;
  StarSize = 3;
  StarSpark = 0.2f;
  StarBrightness = 3;
  StarColor = {1, 1, 1, 1};
  CloudColor = {1, 1, 1, 1};
  CloudIterations = 4;
  CloudFrequency = 0.02f;
  CloudAmplitude = 4;
  DepolarizationFactor = 0.01f;
  Luminance = 1.1735f;
  MieCoefficient = 0.0191f;
  MieDirectionalG = 0.793f;
  MieKCoefficient = {0.686f, 0.678f, 0.666f, 1};
  MieV = 4.042f;
  MieZenithLength = 1600;
  NumMolecules = 2.542e25f;
  Primaries = {4.5e-7f, 5.5e-7f, 6.8e-7f};
  Rayleigh = 6.77f;
  RayleighZenithLength = 1425;
  RefractiveIndex = 1.000633f;
  SunAngularDiameterDegrees = AStyle == 0 ? 0.1f : 0.05f;
  SunIntensityFactor = 2069;
  SunIntensityFalloffSteepness = 2.26f;
  TonemapWeighting = 10;
  Turbidity = 4.75f;
  Inclination = 0.4f;
  Azimuth = 0.22f;
}

// For example, Turbidity 150 against {0, 100} gives 100, and -2 gives 0.
float ClampToRange(float AValue, TSkyRange ARange) { return ClampSingle(AValue, ARange.Min, ARange.Max); }

void TSkyBoxShaderData::ClampParameters() {
  namespace R = SkyRanges;
  // Keep writes the clamped value back into the field it was handed, so each call below edits the
  // record in place.
  auto Keep = [](float& AField, TSkyRange ARange) { AField = ClampToRange(AField, ARange); };
  // The range is built here as {-1, 1} from CrescentMoon.Max instead of the stored {0, 1}: -0.03
  // stays -0.03, -5 becomes -1 and 5 becomes 1.
  Keep(CrescentMoon, {-R::CrescentMoon.Max, R::CrescentMoon.Max});
  Keep(MoonSurface, R::MoonSurface);
  Keep(DepolarizationFactor, R::DepolarizationFactor);
  Keep(Luminance, R::Luminance);
  Keep(MieCoefficient, R::MieCoefficient);
  Keep(MieDirectionalG, R::MieDirectionalG);
  Keep(MieV, R::MieV);
  Keep(MieZenithLength, R::MieZenithLength);
  // Each component of a vector member gets the same range. For Primaries the 1e-9 floor keeps
  // every component above zero.
  for (float* Component : {&MieKCoefficient.X, &MieKCoefficient.Y, &MieKCoefficient.Z, &MieKCoefficient.W})
    Keep(*Component, R::MieKCoefficient);
  for (float* Component : {&Primaries.X, &Primaries.Y, &Primaries.Z}) Keep(*Component, R::Primaries);
  Keep(NumMolecules, R::NumMolecules);
  Keep(Rayleigh, R::Rayleigh);
  Keep(RayleighZenithLength, R::RayleighZenithLength);
  Keep(RefractiveIndex, R::RefractiveIndex);
  Keep(SunAngularDiameterDegrees, R::SunAngularDiameterDegrees);
  Keep(SunIntensityFactor, R::SunIntensityFactor);
  Keep(SunIntensityFalloffSteepness, R::SunIntensityFalloffSteepness);
  Keep(TonemapWeighting, R::TonemapWeighting);
  Keep(Turbidity, R::Turbidity);
  Keep(Inclination, R::Inclination);
  Keep(Azimuth, R::Azimuth);
  Keep(StarDensity, R::StarDensity);
  Keep(StarProbe, R::StarProbe);
  Keep(StarSize, R::StarSize);
  Keep(StarSpark, R::StarSpark);
  Keep(StarBrightness, R::StarBrightness);
  // CloudIterations is an int32, so it uses ClampInteger with the two integer bounds instead of a
  // TSkyRange: -3 gives 0 and 40 gives 16.
  CloudIterations = ClampInteger(CloudIterations, R::CloudIterationsMin, R::CloudIterationsMax);
  Keep(CloudFrequency, R::CloudFrequency);
  Keep(CloudAmplitude, R::CloudAmplitude);
}

} // namespace Vorlane
