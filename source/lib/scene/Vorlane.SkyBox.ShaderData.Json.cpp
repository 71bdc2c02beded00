/*
 * Converts the sky parameters of TSkyBoxShaderData to and from a JSON object, and reads or writes
 * that object as text on a stream. ToJSON writes each parameter through helpers that widen floats
 * to double and pack colours and vectors into number arrays. ReadJSON walks the same names with
 * matching read helpers, which narrow back to float and skip anything missing or not a number.
 * ReadSkyBoxConfiguration runs these steps in order: read the stream bytes, drop a byte-order
 * mark, parse, start from Create(0), ReadJSON, then ClampParameters. WriteSkyBoxConfiguration
 * writes the ToJSON text back.
 */
#include "Vorlane.SkyBox.ShaderData.h"

#include "Vorlane.Platform.Json.h"
#include "Vorlane.Platform.Streams.h"
#include "Vorlane.Platform.SysUtils.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <span>
#include <string>
#include <vector>

namespace Vorlane {

namespace {

// A JSON number may exceed the single range; it is kept at the largest single
// rather than narrowed out of range.
float ToSingle(double AValue) {
  // Clamping to plus or minus max turns 1e39 into 3.40282347e38 and -1e39 into its negative.
  // Values inside the range pass unchanged and are rounded to the nearest float by the cast.
  constexpr double CMax = std::numeric_limits<float>::max();
  return static_cast<float>(std::clamp(AValue, -CMax, CMax));
}

void AddScalar(TJSONObject& AObject, const char* AName, float AValue) {
  AObject.AddPair(AName, static_cast<double>(AValue));
}

// The array is filled through the reference AddPair returns, with components in the order given.
// ReadArray must list the same fields in the same order, e.g. R, G, B, A for a colour.
void AddArray(TJSONObject& AObject, const char* AName, std::initializer_list<float> AValues) {
  auto& Array = AObject.AddPair(AName, std::make_unique<TJSONArray>());
  for (float Value : AValues) Array.Add(static_cast<double>(Value));
}

// AField is left untouched when the member is absent or is not a number, so the value the caller
// started from, often a default, survives.
void ReadScalar(const TJSONObject& AObject, const char* AName, float& AField) {
  if (const TJSONNumber* Number = AObject.GetValue(AName) ? AObject.GetValue(AName)->AsOrNull<TJSONNumber>() : nullptr)
    AField = ToSingle(Number->AsDouble());
}

// Array elements are paired with AFields by position. Elements past the last field are ignored,
// and fields past the last element keep their value: [0.5] for Diffuse sets only R.
void ReadArray(const TJSONObject& AObject, const char* AName, std::initializer_list<float*> AFields) {
  const TJSONValue* Value = AObject.GetValue(AName);
  const TJSONArray* Array = Value ? Value->AsArrayOrNull() : nullptr;
  if (Array == nullptr) return;
  int Index = 0;
  for (float* Field : AFields) {
    if (Index >= Array->Count()) break;
    // A non-number element is skipped but Index still advances, so later elements stay on their
    // own field: [1, "x", 0.25] sets R and B and leaves G.
    if (const auto* Number = Array->Items(Index).AsOrNull<TJSONNumber>()) *Field = ToSingle(Number->AsDouble());
    ++Index;
  }
}

} // namespace

std::unique_ptr<TJSONObject> TSkyBoxShaderData::ToJSON() const {
  auto Result = std::make_unique<TJSONObject>();
  TJSONObject& O = *Result;
  AddArray(O, "Diffuse", {Diffuse.R, Diffuse.G, Diffuse.B, Diffuse.A});
  AddArray(O, "Emissive", {Emissive.R, Emissive.G, Emissive.B, Emissive.A});
  AddScalar(O, "CrescentMoon", CrescentMoon);
  AddScalar(O, "MoonSurface", MoonSurface);
  AddArray(O, "CrescentOfs", {CrescentOfs.X, CrescentOfs.Y});
  AddScalar(O, "DepolarizationFactor", DepolarizationFactor);
  AddScalar(O, "Luminance", Luminance);
  AddScalar(O, "MieCoefficient", MieCoefficient);
  AddScalar(O, "MieDirectionalG", MieDirectionalG);
  AddScalar(O, "MieV", MieV);
  AddScalar(O, "MieZenithLength", MieZenithLength);
  AddArray(O, "MieKCoefficient", {MieKCoefficient.X, MieKCoefficient.Y, MieKCoefficient.Z, MieKCoefficient.W});
  AddArray(O, "Primaries", {Primaries.X, Primaries.Y, Primaries.Z});
  AddScalar(O, "NumMolecules", NumMolecules);
  AddScalar(O, "Rayleigh", Rayleigh);
  AddScalar(O, "RayleighZenithLength", RayleighZenithLength);
  AddScalar(O, "RefractiveIndex", RefractiveIndex);
  AddScalar(O, "SunAngularDiameterDegrees", SunAngularDiameterDegrees);
  AddScalar(O, "SunIntensityFactor", SunIntensityFactor);
  AddScalar(O, "SunIntensityFalloffSteepness", SunIntensityFalloffSteepness);
  AddScalar(O, "TonemapWeighting", TonemapWeighting);
  AddScalar(O, "Turbidity", Turbidity);
  AddScalar(O, "Inclination", Inclination);
  AddScalar(O, "Azimuth", Azimuth);
  AddScalar(O, "StarDensity", StarDensity);
  AddScalar(O, "StarProbe", StarProbe);
  AddScalar(O, "StarSize", StarSize);
  AddScalar(O, "StarSpark", StarSpark);
  AddScalar(O, "StarBrightness", StarBrightness);
  AddArray(O, "StarColor", {StarColor.R, StarColor.G, StarColor.B, StarColor.A});
  AddArray(O, "CloudColor", {CloudColor.R, CloudColor.G, CloudColor.B, CloudColor.A});
  // CloudIterations is handed to AddPair as its int32 value rather than through AddScalar, so it
  // is not widened from float; ReadJSON reads it back with AsInt.
  O.AddPair("CloudIterations", CloudIterations);
  AddScalar(O, "CloudFrequency", CloudFrequency);
  AddScalar(O, "CloudAmplitude", CloudAmplitude);
  return Result;
}

// The final assignment is the only write to *this. No ranges are checked here, so
// ReadSkyBoxConfiguration and FromJSON follow it with ClampParameters.
void TSkyBoxShaderData::ReadJSON(const TJSONObject& AJSON) {
  // Read into a copy, so that a failure part-way leaves this record as it was.
  TSkyBoxShaderData R = *this;
  const TJSONObject& O = AJSON;
  ReadArray(O, "Diffuse", {&R.Diffuse.R, &R.Diffuse.G, &R.Diffuse.B, &R.Diffuse.A});
  ReadArray(O, "Emissive", {&R.Emissive.R, &R.Emissive.G, &R.Emissive.B, &R.Emissive.A});
  ReadScalar(O, "CrescentMoon", R.CrescentMoon);
  ReadScalar(O, "MoonSurface", R.MoonSurface);
  ReadArray(O, "CrescentOfs", {&R.CrescentOfs.X, &R.CrescentOfs.Y});
  ReadScalar(O, "DepolarizationFactor", R.DepolarizationFactor);
  ReadScalar(O, "Luminance", R.Luminance);
  ReadScalar(O, "MieCoefficient", R.MieCoefficient);
  ReadScalar(O, "MieDirectionalG", R.MieDirectionalG);
  ReadScalar(O, "MieV", R.MieV);
  ReadScalar(O, "MieZenithLength", R.MieZenithLength);
  ReadArray(O, "MieKCoefficient",
            {&R.MieKCoefficient.X, &R.MieKCoefficient.Y, &R.MieKCoefficient.Z, &R.MieKCoefficient.W});
  ReadArray(O, "Primaries", {&R.Primaries.X, &R.Primaries.Y, &R.Primaries.Z});
  ReadScalar(O, "NumMolecules", R.NumMolecules);
  ReadScalar(O, "Rayleigh", R.Rayleigh);
  ReadScalar(O, "RayleighZenithLength", R.RayleighZenithLength);
  ReadScalar(O, "RefractiveIndex", R.RefractiveIndex);
  ReadScalar(O, "SunAngularDiameterDegrees", R.SunAngularDiameterDegrees);
  ReadScalar(O, "SunIntensityFactor", R.SunIntensityFactor);
  ReadScalar(O, "SunIntensityFalloffSteepness", R.SunIntensityFalloffSteepness);
  ReadScalar(O, "TonemapWeighting", R.TonemapWeighting);
  ReadScalar(O, "Turbidity", R.Turbidity);
  ReadScalar(O, "Inclination", R.Inclination);
  ReadScalar(O, "Azimuth", R.Azimuth);
  ReadScalar(O, "StarDensity", R.StarDensity);
  ReadScalar(O, "StarProbe", R.StarProbe);
  ReadScalar(O, "StarSize", R.StarSize);
  ReadScalar(O, "StarSpark", R.StarSpark);
  ReadScalar(O, "StarBrightness", R.StarBrightness);
  ReadArray(O, "StarColor", {&R.StarColor.R, &R.StarColor.G, &R.StarColor.B, &R.StarColor.A});
  ReadArray(O, "CloudColor", {&R.CloudColor.R, &R.CloudColor.G, &R.CloudColor.B, &R.CloudColor.A});
  // This is written out instead of using ReadScalar because the field is an integer and takes
  // AsInt rather than float narrowing. A non-number value leaves the count as it was.
  if (const TJSONValue* Value = O.GetValue("CloudIterations"))
    if (const auto* Number = Value->AsOrNull<TJSONNumber>()) R.CloudIterations = Number->AsInt();
  ReadScalar(O, "CloudFrequency", R.CloudFrequency);
  ReadScalar(O, "CloudAmplitude", R.CloudAmplitude);
  *this = R;
}

TSkyBoxShaderData ReadSkyBoxConfiguration(TStream& AStream) {
  // Only what lies ahead of the position belongs to the configuration.
  const std::int64_t Remaining = std::max<std::int64_t>(0, AStream.Size() - AStream.Position());
  std::vector<std::uint8_t> Bytes(static_cast<std::size_t>(Remaining));
  // ReadBuffer is skipped for zero bytes, which happens at the end of the stream or, after the max
  // above, past it. A 10-byte stream at position 4 yields 6 bytes.
  if (!Bytes.empty()) AStream.ReadBuffer(Bytes.data(), static_cast<std::int64_t>(Bytes.size()));
  std::span<const std::uint8_t> Text(Bytes);
  constexpr std::uint8_t CBom[3] = {0xEF, 0xBB, 0xBF};
  // EF BB BF is the UTF-8 byte-order mark. Only one leading mark is dropped, and the span is
  // narrowed rather than the bytes moved.
  if (Text.size() >= 3 && std::memcmp(Text.data(), CBom, 3) == 0) Text = Text.subspan(3);

  const std::unique_ptr<TJSONValue> Value = TJSONObject::ParseJSONValue(Text);
  // Only a null parse result is reported here. A parsed value that is not an object goes on to
  // AsObject below.
  if (!Value) throw EConvertError("sky box configuration is not a JSON text");
  // Starting from Create(0) means a member the text lacks takes its style-0 default, not zero: a
  // text holding only Turbidity still gets CloudIterations 4.
  TSkyBoxShaderData Result = TSkyBoxShaderData::Create(0);
  Result.ReadJSON(Value->AsObject());
  // Clamping follows ReadJSON because ReadJSON stores values as found; a CloudIterations of
  // 1000000 leaves here as 16.
  Result.ClampParameters();
  return Result;
}

void WriteSkyBoxConfiguration(TStream& AStream, const TSkyBoxShaderData& AData) {
  // The object from ToJSON lives only until this statement ends; only its text is kept and written
  // at the current position.
  const std::string Text = AData.ToJSON()->ToString();
  AStream.WriteBuffer(Text.data(), static_cast<std::int64_t>(Text.size()));
}

} // namespace Vorlane
