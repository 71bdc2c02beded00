/*
 * Tests the JSON form of the sky box parameter record through memory streams.
 * WriteSkyBoxConfiguration writes one compact object of 34 named members in a fixed order.
 * ReadSkyBoxConfiguration starts from the Create(0) defaults and takes only numeric members whose
 * names match exactly. It clamps each value to its range and throws on text that is malformed or
 * not an object. Load lets each test choose the stream position the reader starts from.
 */
#include "Vorlane.SkyBox.ShaderData.h"

#include "Vorlane.Platform.Json.h"
#include "Vorlane.Platform.Streams.h"
#include "Vorlane.Platform.SysUtils.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace Vorlane {
namespace {

// Copies the text into a fresh stream and seeks to APosition before reading, because the reader
// starts at the stream's current position, not at byte zero.
TSkyBoxShaderData Load(std::string_view AText, std::int64_t APosition = 0) {
  TMemoryStream Stream;
  Stream.WriteBuffer(AText.data(), std::int64_t(AText.size()));
  Stream.SetPosition(APosition);
  return ReadSkyBoxConfiguration(Stream);
}

TEST(SkyBoxConfiguration, WritesThe34MembersCompactlyInOrder) {
  TMemoryStream Stream;
  WriteSkyBoxConfiguration(Stream, TSkyBoxShaderData::Create(0));
  const std::string Text(reinterpret_cast<const char*>(Stream.Memory()), std::size_t(Stream.Size()));
  // 0.2f is written as the exact double value of that float, hence the long decimal. The
  // 51-character prefix also shows that arrays are written inline and that no space follows a
  // colon or comma.
  EXPECT_EQ(Text.substr(0, 51), R"({"Diffuse":[1,1,1,1],"Emissive":[0.200000002980232,)");
  EXPECT_NE(Text.find(R"("CrescentMoon":0.0299999993294477,)"), std::string::npos);
  EXPECT_NE(Text.find(R"("CloudIterations":4,"CloudFrequency":)"), std::string::npos);
  // No space, tab or line break anywhere in the output: the writer emits compact JSON.
  EXPECT_EQ(Text.find_first_of(" \r\n\t"), std::string::npos);
  const auto Parsed = TJSONObject::ParseJSONValue(Text);
  ASSERT_TRUE(Parsed);
  const TJSONObject& Object = Parsed->AsObject();
  // Exactly 34 pairs means no member is missing or written twice; the loop below then fixes their
  // order.
  ASSERT_EQ(Object.Count(), 34);
  const char* Order[] = {"Diffuse", "Emissive", "CrescentMoon", "MoonSurface", "CrescentOfs", "DepolarizationFactor",
                         "Luminance", "MieCoefficient", "MieDirectionalG", "MieV", "MieZenithLength",
                         "MieKCoefficient", "Primaries", "NumMolecules", "Rayleigh", "RayleighZenithLength",
                         "RefractiveIndex", "SunAngularDiameterDegrees", "SunIntensityFactor",
                         "SunIntensityFalloffSteepness", "TonemapWeighting", "Turbidity", "Inclination", "Azimuth",
                         "StarDensity", "StarProbe", "StarSize", "StarSpark", "StarBrightness", "StarColor",
                         "CloudColor", "CloudIterations", "CloudFrequency", "CloudAmplitude"};
  for (int I = 0; I < 34; ++I) EXPECT_EQ(Object.Pairs(I).JsonString(), Order[I]);
  // The whole parameter record survives the round trip.
  TSkyBoxShaderData Changed = TSkyBoxShaderData::Create(0);
  // The changed members cover a float, a three-element point, an integer and a negative crescent,
  // so each shape of member takes part in the round trip.
  Changed.Turbidity = 7.25f;
  Changed.Primaries = {1e-7f, 2e-7f, 3e-7f};
  Changed.CloudIterations = 9;
  Changed.CrescentMoon = -0.03f;
  TMemoryStream Round;
  WriteSkyBoxConfiguration(Round, Changed);
  // Rewinds, because after writing the position is at the end and the reader starts from the
  // current position.
  Round.SetPosition(0);
  EXPECT_EQ(ReadSkyBoxConfiguration(Round), Changed);
}

TEST(SkyBoxConfiguration, ReadsNumbersOnlyAndStartsFromTheDefaults) {
  const TSkyBoxShaderData Defaults = TSkyBoxShaderData::Create(0);
  struct TCase {
    const char* Name;
    const char* Text;
    TAlphaColorF Diffuse;
  };
  // Arrays fill elements from the front, and a non-number element keeps its default; extra
  // elements, non-arrays and differently cased names are ignored; the first of two duplicate keys
  // is the one taken. For example [0.5,"x",0.25,1,7] gives R 0.5, G left at 1, B 0.25, A 1, and
  // the 7 is dropped.
  const TCase Cases[] = {
      {"OneElement", R"({"Diffuse":[0.5]})", {0.5f, 1, 1, 1}},
      {"MixedElements", R"({"Diffuse":[0.5,"x",0.25,1,7]})", {0.5f, 1, 0.25f, 1}},
      {"NotAnArray", R"({"Diffuse":"red"})", {1, 1, 1, 1}},
      {"FirstDuplicateWins", R"({"Diffuse":[0.1],"Diffuse":[0.9]})", {0.1f, 1, 1, 1}},
      {"WrongCase", R"({"diffuse":[0.1]})", {1, 1, 1, 1}},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    EXPECT_EQ(Load(C.Text).Diffuse, C.Diffuse);
  }
  // A string value and a null are skipped without failing, so Turbidity is the only member that
  // differs from the defaults.
  const TSkyBoxShaderData Only = Load(R"({"Turbidity":2,"Luminance":"bright","StarSize":null})");
  TSkyBoxShaderData Expected = Defaults;
  Expected.Turbidity = 2;
  EXPECT_EQ(Only, Expected);
  EXPECT_EQ(Load(R"({"CloudIterations":8})").CloudIterations, 8);
}

TEST(SkyBoxConfiguration, ClampsLoadedValuesToTheirRanges) {
  // Every member here is out of range: Turbidity 500 becomes 100, CloudIterations becomes 16, each
  // primary is held to [1e-9, 1], and 1e300 becomes the largest finite float.
  const TSkyBoxShaderData Data =
      Load(R"({"Turbidity":500,"CloudIterations":2000000,"Primaries":[0,-1,2],"NumMolecules":1e300,"CrescentMoon":-7})");
  EXPECT_EQ(Data.Turbidity, 100);
  EXPECT_EQ(Data.CloudIterations, 16);
  EXPECT_EQ(Data.Primaries, (TPoint3D{1e-9f, 1e-9f, 1}));
  EXPECT_EQ(Data.NumMolecules, 3.40282347e38f);
  EXPECT_EQ(Data.CrescentMoon, -1);  // the sign (a full moon) is kept
}

TEST(SkyBoxConfiguration, ReadsFromThePositionAndSkipsAByteOrderMark) {
  // Position 7 skips the seven bytes of "garbage". The second text begins with the UTF-8 byte
  // order mark, which the reader passes over.
  EXPECT_EQ(Load("garbage{\"Turbidity\":3}", 7).Turbidity, 3);
  EXPECT_EQ(Load("\xEF\xBB\xBF{\"Turbidity\":3}").Turbidity, 3);
}

TEST(SkyBoxConfiguration, BadFilesFail) {
  // An integer member refuses any number written with a fraction or an exponent, even 4e0. A
  // top-level array is a cast error, while truncated or empty text is a conversion error.
  EXPECT_THROW(Load(R"({"CloudIterations":4.5})"), EConvertError);
  EXPECT_THROW(Load(R"({"CloudIterations":4e0})"), EConvertError);
  EXPECT_THROW(Load(R"([1,2,3])"), EInvalidCast);
  EXPECT_THROW(Load(R"({"Turbidity":2)"), EConvertError);  // truncated
  EXPECT_THROW(Load(""), EConvertError);
}

}  // namespace
}  // namespace Vorlane
