#pragma once
// TSkyBoxShaderData: the CPU image of the std140 block "SkyBoxShaderData" that the
// sky material uploads whole at every draw, and its JSON configuration form.

#include "Vorlane.Platform.Colors.h"
#include "Vorlane.Platform.Math.h"
#include "Vorlane.Platform.Vectors.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace Vorlane {

class TJSONObject;
class TStream;

/// The sky parameters and the per-draw values, laid out exactly as the std140
/// block (560 bytes). Members marked "per draw" are refilled by the material.
struct TSkyBoxShaderData {
  TMatrix3D ModelViewProjMatrix;  // per draw
  TMatrix3D ModelMatrix;          // per draw
  TMatrix3D ViewMatrix;           // per draw
  TMatrix3D ProjMatrix;           // per draw
  TVector3D TimeInfo;             // per draw
  TVector3D EyePos;               // per draw
  TAlphaColorF Diffuse;
  TAlphaColorF Emissive;
  TVector3D Resolution;           // per draw
  TPointF CrescentOfs;
  float CrescentMoon = 0;
  float MoonSurface = 0;
  float DepolarizationFactor = 0;
  float Luminance = 0;
  float MieCoefficient = 0;
  float MieDirectionalG = 0;
  float MieV = 0;
  float MieZenithLength = 0;
  std::uint8_t Reserve1[8] = {};
  TVector3D MieKCoefficient;
  TPoint3D Primaries;
  float NumMolecules = 0;
  float Rayleigh = 0;
  float RayleighZenithLength = 0;
  float RefractiveIndex = 0;
  float SunAngularDiameterDegrees = 0;
  float SunIntensityFactor = 0;
  float SunIntensityFalloffSteepness = 0;
  float TonemapWeighting = 0;
  float Turbidity = 0;
  float Inclination = 0;
  float Azimuth = 0;
  float StarDensity = 0;
  float StarProbe = 0;
  float StarSize = 0;
  float StarSpark = 0;
  float StarBrightness = 0;
  float Reserve2 = 0;
  TAlphaColorF StarColor;
  TAlphaColorF CloudColor;
  std::int32_t CloudIterations = 0;
  float CloudFrequency = 0;
  float CloudAmplitude = 0;
  std::int32_t FogMode = 0;       // per draw
  float FogDensity = 0;           // per draw
  float FogStart = 0;             // per draw
  float FogEnd = 0;               // per draw
  float Reserve3 = 0;
  TAlphaColorF FogColor;          // per draw

  /// A record initialised by Reset(AStyle).
  [[nodiscard]] static TSkyBoxShaderData Create(int AStyle);
  /// Zeroes everything, then sets the parameter defaults. The sun's angular
  /// diameter is 0.1 for style 0 and 0.05 for any other style.
  void Reset(int AStyle);

  /// Clamps every sky parameter to the range its material property keeps, so that
  /// values from a file cannot hang or break the sky program (an iteration count in
  /// the millions, a wavelength of zero). CrescentMoon keeps its sign, which tells a
  /// crescent from a full moon, and is clamped to -1..1.
  void ClampParameters();

  /// The configuration object: 34 members in a fixed order, colours and vectors as
  /// arrays of numbers. The per-draw members are not part of it.
  [[nodiscard]] std::unique_ptr<TJSONObject> ToJSON() const;
  /// Fills the parameters found in AJSON into this record, without range checks:
  /// members are looked up by exact name (the first of duplicates counts), a scalar
  /// is taken only from a number, an array element only from a number within the
  /// component count; anything else keeps the current value. Raises EConvertError
  /// when "CloudIterations" is a number that is not an integer literal; the record
  /// is then unchanged.
  void ReadJSON(const TJSONObject& AJSON);

  friend bool operator==(const TSkyBoxShaderData&, const TSkyBoxShaderData&) = default;
};

/// The ranges that the sky parameters are kept in when set through the material's
/// properties or loaded from a configuration.
struct TSkyRange {
  float Min, Max;
};
namespace SkyRanges {
inline constexpr TSkyRange CrescentMoon{0, 1};
inline constexpr TSkyRange MoonSurface{0, 1};
inline constexpr TSkyRange DepolarizationFactor{0, 1};
inline constexpr TSkyRange Luminance{0, 10};
inline constexpr TSkyRange MieCoefficient{0, 1};
inline constexpr TSkyRange MieDirectionalG{0, 2};
inline constexpr TSkyRange MieV{0, 10};
inline constexpr TSkyRange MieZenithLength{0, 10000};
inline constexpr TSkyRange MieKCoefficient{0, 1};
inline constexpr TSkyRange Primaries{1e-9f, 1};
inline constexpr TSkyRange NumMolecules{100000, 3.40282347e38f};
inline constexpr TSkyRange Rayleigh{0, 100};
inline constexpr TSkyRange RayleighZenithLength{0, 10000};
inline constexpr TSkyRange RefractiveIndex{0, 2};
inline constexpr TSkyRange SunAngularDiameterDegrees{0, 1};
inline constexpr TSkyRange SunIntensityFactor{0, 10000};
inline constexpr TSkyRange SunIntensityFalloffSteepness{0, 10};
inline constexpr TSkyRange TonemapWeighting{0, 100};
inline constexpr TSkyRange Turbidity{0, 100};
inline constexpr TSkyRange Inclination{-1, 1};
inline constexpr TSkyRange Azimuth{-1, 1};
inline constexpr TSkyRange StarDensity{0, 10000};
inline constexpr TSkyRange StarProbe{0, 1};
inline constexpr TSkyRange StarSize{0, 100};
inline constexpr TSkyRange StarSpark{0, 1};
inline constexpr TSkyRange StarBrightness{0, 10};
inline constexpr std::int32_t CloudIterationsMin = 0;
inline constexpr std::int32_t CloudIterationsMax = 16;
inline constexpr TSkyRange CloudFrequency{0, 1};
inline constexpr TSkyRange CloudAmplitude{-10, 10};
} // namespace SkyRanges

/// AValue clamped to ARange (below Min gives Min, above Max gives Max).
[[nodiscard]] float ClampToRange(float AValue, TSkyRange ARange);

/// Reads a configuration from the stream's position to its end: UTF-8 JSON, a
/// leading byte-order mark skipped. Starts from the defaults (members the object
/// lacks take them), reads the object and clamps the parameters to their ranges.
/// Raises EConvertError for text that is not JSON or an iteration count that is
/// not an integer literal, and EInvalidCast when the value is not an object.
[[nodiscard]] TSkyBoxShaderData ReadSkyBoxConfiguration(TStream& AStream);
/// Writes the compact configuration text at the stream's position: UTF-8, no
/// byte-order mark, no terminator.
void WriteSkyBoxConfiguration(TStream& AStream, const TSkyBoxShaderData& AData);

static_assert(sizeof(TSkyBoxShaderData) == 560);
static_assert(offsetof(TSkyBoxShaderData, TimeInfo) == 256);
static_assert(offsetof(TSkyBoxShaderData, Diffuse) == 288);
static_assert(offsetof(TSkyBoxShaderData, Resolution) == 320);
static_assert(offsetof(TSkyBoxShaderData, CrescentOfs) == 336);
static_assert(offsetof(TSkyBoxShaderData, MieZenithLength) == 372);
static_assert(offsetof(TSkyBoxShaderData, MieKCoefficient) == 384);
static_assert(offsetof(TSkyBoxShaderData, Primaries) == 400);
static_assert(offsetof(TSkyBoxShaderData, NumMolecules) == 412);
static_assert(offsetof(TSkyBoxShaderData, StarBrightness) == 472);
static_assert(offsetof(TSkyBoxShaderData, StarColor) == 480);
static_assert(offsetof(TSkyBoxShaderData, CloudIterations) == 512);
static_assert(offsetof(TSkyBoxShaderData, FogMode) == 524);
static_assert(offsetof(TSkyBoxShaderData, FogColor) == 544);

} // namespace Vorlane
