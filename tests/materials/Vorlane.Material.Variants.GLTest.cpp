// The variants and their texture pools drawn the way a caller sets them up: the
// pictures they are given (or not), the tiling of those pictures, and pools
// declared as sampler arrays.

#include "Vorlane.Material.GLTestFixture.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <tuple>
#include <utility>

using namespace Vorlane;
using namespace Vorlane::Testing;

namespace {

int Channel(std::uint32_t APixel, int AShift) { return static_cast<int>((APixel >> AShift) & 0xFF); }

/// Each colour channel of AActual within ATolerance of AExpected.
::testing::AssertionResult Near(std::uint32_t AActual, std::uint32_t AExpected, int ATolerance = 2) {
  for (int Shift : {16, 8, 0})
    if (std::abs(Channel(AActual, Shift) - Channel(AExpected, Shift)) > ATolerance)
      return ::testing::AssertionFailure() << fmt::format("{:08x} is not within {} of {:08x}", AActual, ATolerance,
                                                          AExpected);
  return ::testing::AssertionSuccess();
}

constexpr TAlphaColorF kOrange{1, 0.5f, 0.25f, 1};
constexpr std::uint32_t kOrangePixel = 0xFFFF8040;

} // namespace

// A physically based surface whose base colour is the diffuse colour itself (no
// albedo picture, as the factory sets up a definition without a diffuse texture)
// is tinted by it once: it draws like a white albedo picture tinted by the same
// diffuse, in the metallic-roughness and in the specular-gloss merge. The
// specular and ambient shares and the metallic bias are zero, so the colour is
// the diffuse share alone.
TEST_F(DefaultMaterialGLTest, PBRDiffuseWithoutAnAlbedoPictureTintsOnce) {
  AddDirectionalLight({0, 0, -1, 1}, 1);
  const auto White = Filled(0xFFFFFFFF);
  for (const bool SpecularGloss : {false, true}) {
    SCOPED_TRACE(SpecularGloss ? "specular-gloss" : "metallic-roughness");
    const auto Pixel = [&](bool AAlbedoPicture) {
      auto* Source = static_cast<TVorlanePBRMaterialSource*>(NewLitSource(1, 8));
      Source->SetDiffuseF(kOrange);
      Source->SetMetallicBias(0);
      Source->SetUseParallaxOcclusion(false);
      Source->SetUsePBRMetallicTexture(false);
      Source->SetUsePBRRoughnessTexture(false);
      Source->SetUsePBRAOTexture(false);
      Source->SetUsePBRSpecularTexture(SpecularGloss);
      if (SpecularGloss) Source->SetSpecularMap(White.get());
      Source->SetUsePBRAlbedoTexture(AAlbedoPicture);
      if (AAlbedoPicture) Source->SetTexture(White.get());
      Draw(Source->Material(), -0.5f);
      EXPECT_FALSE(Source->DefaultMaterial()->ErrorOnBuildingShader());
      delete Source;
      return PixelAt(8, 8);
    };
    const std::uint32_t Reference = Pixel(true);
    EXPECT_GT(Channel(Reference, 16), 100) << "the reference surface should be lit";
    EXPECT_GT(Channel(Reference, 8), Channel(Reference, 0)) << "the reference surface should be orange";
    EXPECT_TRUE(Near(Pixel(false), Reference, 3));
  }
}

// A map without a picture does not darken the surface. A new lit source of each
// kind with no picture at all draws its diffuse colour under a head-on light, the
// colour it has with its maps switched off; a picture given later is drawn.
TEST_F(DefaultMaterialGLTest, MapsWithoutAPictureLeaveTheSurfaceLit) {
  AddDirectionalLight({0, 0, -1, 1}, 1);
  const auto Cyan = Filled(0xFF00FFFF);
  for (int Kind : {0, 2, 3, 4, 5, 6, 7}) {
    auto* Source = NewLitSource(1, Kind);
    SCOPED_TRACE(Source->ClassName());
    Source->SetDiffuseF(kOrange);
    Source->SetUseTexture0(true);
    Draw(Source->Material(), -0.5f);
    EXPECT_FALSE(Source->DefaultMaterial()->ErrorOnBuildingShader());
    EXPECT_TRUE(Near(PixelAt(8, 8), kOrangePixel));
    // The picture tints by the diffuse: cyan (0, 1, 1) times orange.
    Source->SetTexture(Cyan.get());
    Draw(Source->Material(), -0.5f);
    EXPECT_TRUE(Near(PixelAt(8, 8), 0xFF008040));
    delete Source;
  }
}

// The physically based source given only its albedo picture draws as it does
// with a white ambient-occlusion picture (occluding nothing), and a grey one then
// darkens it: the map counts from the moment it has a picture.
TEST_F(DefaultMaterialGLTest, PBRAmbientOcclusionSlotWithoutAPictureOccludesNothing) {
  AddDirectionalLight({0, 0, -1, 1}, 1);
  const auto Albedo = Filled(0xFFFFC080);
  auto* Source = static_cast<TVorlanePBRMaterialSource*>(NewLitSource(1, 8));
  Source->SetSpecularF({0.5f, 0.5f, 0.5f, 1});
  Source->SetAmbientF({0.03f, 0.03f, 0.03f, 1});
  Source->SetTexture(Albedo.get());
  Draw(Source->Material(), -0.5f);
  EXPECT_FALSE(Source->DefaultMaterial()->ErrorOnBuildingShader());
  const std::uint32_t AlbedoOnly = PixelAt(8, 8);
  EXPECT_GT(Channel(AlbedoOnly, 16), 100) << "the surface should be lit";
  Source->SetAmbientOcclusionTexture(Filled(0xFFFFFFFF).get());
  Draw(Source->Material(), -0.5f);
  EXPECT_TRUE(Near(PixelAt(8, 8), AlbedoOnly, 1));
  Source->SetAmbientOcclusionTexture(Filled(0xFF404040).get());
  Draw(Source->Material(), -0.5f);
  EXPECT_LT(Channel(PixelAt(8, 8), 16), Channel(AlbedoOnly, 16) - 20);
  delete Source;
}

// The bump-map source lists its specular map ahead of Texture0; the tiling set on
// Texture0 is the one that repeats the picture. Across the target u runs from 0
// to 1, so at tiling (2, 1) the left half of the picture (red) shows at x = 10 and
// the right half (green) at x = 6.
TEST_F(DefaultMaterialGLTest, BumpMapPictureRepeatsByTexture0sTiling) {
  auto* Source = NewSource(6);
  MakeBaseColourOnly(*Source);
  Source->SetUseLighting(false);
  Source->SetTexture(RedLeftGreenRight().get());
  ASSERT_NE(Source->FindBitmapEntryByName("Texture0"), nullptr);
  Source->FindBitmapEntryByName("Texture0")->SetTiling({2, 1});
  Draw(Source->Material());
  EXPECT_FALSE(Source->DefaultMaterial()->ErrorOnBuildingShader());
  EXPECT_EQ(PixelAt(6, 8), 0xFF00FF00u);
  EXPECT_EQ(PixelAt(10, 8), 0xFFFF0000u);
  delete Source;
}

// Every static member of a sampler array counts, named or not: behind an unnamed
// first member, the named one is element 1, declared and bound as such.
TEST_F(DefaultMaterialGLTest, UnnamedSamplerArrayMemberKeepsItsElement) {
  auto* Source = NewSource();
  MakeBaseColourOnly(*Source);
  Source->DefaultMaterial()->Textures()->SetDeclareAsArray(true);
  const auto Red = Filled(0xFFFF0000);
  const auto Green = Filled(0xFF00FF00);
  Source->Bitmaps()->Add()->SetBitmap(Red.get());
  Source->AddBitmap("Second", TPixelFormatEx::RGBA8, TPixelFormatEx::BGRA, TVorlaneTextureDataType::dtUnsignedByte,
                    false, false, false, TContextShaderKind::PixelShader, TVorlaneTextureKind::Texture2D)
      ->SetBitmap(Green.get());
  for (const auto& [Index, Expected] : {std::pair{0, 0xFFFF0000u}, std::pair{1, 0xFF00FF00u}}) {
    Source->SetSurfaceShaderText(fmt::format(
        "void SurfaceShader(inout TLocals DATA){{\r\n  DATA.BaseColor = texture(_PoolTexture[{}], vec2(0.5));\r\n}}\r\n",
        Index));
    Draw(Source->Material());
    EXPECT_EQ(Source->DefaultMaterial()->ShaderData().Material.PoolTextures, 2);
    EXPECT_EQ(PixelAt(8, 8), Expected) << "element " << Index;
  }
  delete Source;
}

// A sampler array is one uniform of the program: a member of the vertex stage
// ahead of two of the fragment stage makes them elements 1 and 2 of the same
// three-element array, which links and is bound element by element.
TEST_F(DefaultMaterialGLTest, SamplerArrayIsOneArrayForBothStages) {
  auto* Source = NewSource();
  MakeBaseColourOnly(*Source);
  Source->DefaultMaterial()->Textures()->SetDeclareAsArray(true);
  const auto Blue = Filled(0xFF0000FF);
  const auto Red = Filled(0xFFFF0000);
  const auto Green = Filled(0xFF00FF00);
  for (const auto& [Name, Stage, Picture] :
       {std::tuple{"Height", TContextShaderKind::VertexShader, Blue.get()},
        std::tuple{"First", TContextShaderKind::PixelShader, Red.get()},
        std::tuple{"Second", TContextShaderKind::PixelShader, Green.get()}})
    Source->AddBitmap(Name, TPixelFormatEx::RGBA8, TPixelFormatEx::BGRA, TVorlaneTextureDataType::dtUnsignedByte,
                      false, false, false, Stage, TVorlaneTextureKind::Texture2D)
        ->SetBitmap(Picture);
  for (const auto& [Index, Expected] : {std::pair{0, 0xFF0000FFu}, std::pair{1, 0xFFFF0000u}, std::pair{2, 0xFF00FF00u}}) {
    Source->SetSurfaceShaderText(fmt::format(
        "void SurfaceShader(inout TLocals DATA){{\r\n  DATA.BaseColor = texture(_PoolTexture[{}], vec2(0.5));\r\n}}\r\n",
        Index));
    Draw(Source->Material());
    EXPECT_EQ(Source->DefaultMaterial()->ShaderData().Material.PoolTextures, 3);
    EXPECT_EQ(PixelAt(8, 8), Expected) << "element " << Index;
  }
  delete Source;
}

// A picture whose pool entry goes after the material has drawn with it is no
// longer sampled (nor is its freed texture bound): the surface draws as without
// the map, in its diffuse colour.
TEST_F(DefaultMaterialGLTest, PoolEntryRemovedAfterADrawIsNoLongerSampled) {
  AddDirectionalLight({0, 0, -1, 1}, 1);
  const auto Cyan = Filled(0xFF00FFFF);
  using TRemove = void (*)(TVorlaneDefaultMaterialSource&);
  const std::pair<const char*, TRemove> Ways[] = {
      {"deleted from the pool",
       [](TVorlaneDefaultMaterialSource& S) { S.Bitmaps()->Delete(S.Bitmaps()->IndexOf(S.FindBitmapEntryByName("Texture0"))); }},
      {"pool cleared", [](TVorlaneDefaultMaterialSource& S) { S.Bitmaps()->Clear(); }},
      {"removed by name", [](TVorlaneDefaultMaterialSource& S) { S.RemoveBitmap("Texture0"); }},
  };
  for (const auto& [What, Remove] : Ways) {
    SCOPED_TRACE(What);
    auto* Source = NewLitSource(1, 2);
    Source->SetDiffuseF(kOrange);
    Source->SetTexture(Cyan.get());
    Draw(Source->Material(), -0.5f);
    EXPECT_TRUE(Near(PixelAt(8, 8), 0xFF008040));
    Remove(*Source);
    Draw(Source->Material(), -0.5f);
    EXPECT_FALSE(Source->DefaultMaterial()->ErrorOnBuildingShader());
    EXPECT_TRUE(Near(PixelAt(8, 8), kOrangePixel));
    delete Source;
  }
}


// A reflection, refraction or environment switched on before any pass gives it
// a picture blends in nothing, whatever its power: the surface keeps its own
// colour instead of fading to black.
TEST_F(DefaultMaterialGLTest, SurfaceEffectWithoutAPassKeepsTheSurfaceColour) {
  using TSwitch = void (TVorlaneDefaultMaterialSource::*)(bool);
  const std::pair<const char*, TSwitch> Effects[] = {{"reflection", &TVorlaneDefaultMaterialSource::SetReflections},
                                                     {"refraction", &TVorlaneDefaultMaterialSource::SetRefractions},
                                                     {"environment", &TVorlaneDefaultMaterialSource::SetEnvironment}};
  for (const auto& [What, Switch] : Effects) {
    SCOPED_TRACE(What);
    auto* Source = NewSource();
    MakeBaseColourOnly(*Source);
    Source->SetDiffuseF({1, 0, 0, 1});
    (Source->*Switch)(true);
    Source->SetReflectionPower(1);
    Source->SetRefractionPower(1);
    Draw(Source->Material());
    EXPECT_FALSE(Source->DefaultMaterial()->ErrorOnBuildingShader());
    EXPECT_EQ(PixelAt(8, 8), 0xFFFF0000u);
    EXPECT_EQ(Source->ReflectionPower(), 1);
    delete Source;
  }
}
