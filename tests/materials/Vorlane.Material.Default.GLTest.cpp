// The generated programs on the real headless context: every reachable set of
// material features compiles and links, the linked block matches the CPU record,
// and drawn materials give the expected pixels.

#include "Vorlane.Material.GLTestFixture.h"

#include "Vorlane.Context.Shader.h"
#include "Vorlane.Context.h"
#include "Vorlane.Cube.h"
#include "Vorlane.Cylinder.h"
#include "Vorlane.Material.Default.Source.h"
#include "Vorlane.Material.Default.h"
#include "Vorlane.Material.Layered.h"
#include "Vorlane.Material.Variants.h"
#include "Vorlane.Platform.Graphics.h"
#include "Vorlane.Platform.Objects3D.h"
#include "Vorlane.Controller.Passes.Reflection.h"
#include "Vorlane.Controller.Passes.Refraction.h"
#include "Vorlane.Controller.Passes.SMStoreDepth.h"
#include "Vorlane.Rendering.PassController.h"
#include "Vorlane.Sphere.h"

#include <EGL/egl.h>
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace Vorlane;
using namespace Vorlane::Testing;

namespace {

template <class T>
T Proc(const char* AName) {
  auto* Pointer = reinterpret_cast<T>(eglGetProcAddress(AName));
  if (!Pointer) ADD_FAILURE() << "missing GL entry point " << AName;
  return Pointer;
}

// A reachable feature set of the default material.
struct TFeatures {
  int Kind;    // 0 the default material, 1..8 the variants
  int Model;   // shading model 0..3
  bool Lit;
  bool Specular;
  int Texturing; // 0 off, 1 on, 2 with Texture0
  int Shadows; // 0 off, 1 shadow mapping, 2 variance
  int Surface; // 0 none, 1 reflection, 2 refraction, 3 both, 4 environment
  bool VertexColor;
  bool ColorClip;
  bool AlphaCutoff;
  int PBRTextures; // bit mask of the PBR texture switches
};

std::string Describe(const TFeatures& F) {
  return fmt::format("kind {} model {} lit {} spec {} tex {} shadows {} surface {} vc {} clip {} cutoff {} pbr {:x}", F.Kind, F.Model,
                     F.Lit, F.Specular, F.Texturing, F.Shadows, F.Surface, F.VertexColor, F.ColorClip, F.AlphaCutoff,
                     F.PBRTextures);
}

void Apply(TVorlaneDefaultMaterialSource& ASource, const TFeatures& F) {
  ASource.SetShadingModel(static_cast<TVorlaneShadingModel>(F.Model));
  ASource.SetUseLighting(F.Lit);
  ASource.SetUseSpecular(F.Specular);
  ASource.SetUseTexturing(F.Texturing > 0);
  ASource.SetUseTexture0(F.Texturing == 2);
  ASource.SetShadowMethod(F.Shadows == 2 ? TVorlaneShadowMethod::VarianceShadowMapping
                                         : TVorlaneShadowMethod::ShadowMapping);
  ASource.SetShadows(F.Shadows > 0);
  if (F.Surface == 4)
    ASource.SetEnvironment(true);
  else {
    ASource.SetReflections(F.Surface == 1 || F.Surface == 3);
    ASource.SetRefractions(F.Surface == 2 || F.Surface == 3);
  }
  ASource.SetUseVertexColor(F.VertexColor);
  ASource.SetUseColorClipping(F.ColorClip);
  ASource.SetUseAlphaCutoff(F.AlphaCutoff);
  ASource.SetUsePBRAlbedoTexture(F.PBRTextures & 1);
  ASource.SetUsePBRMetallicTexture(F.PBRTextures & 2);
  ASource.SetUsePBRRoughnessTexture(F.PBRTextures & 4);
  ASource.SetUsePBRAOTexture(F.PBRTextures & 8);
  ASource.SetUsePBREmissiveTexture(F.PBRTextures & 16);
  ASource.SetUsePBRSpecularTexture(F.PBRTextures & 32);
}

// Every value of every feature appears with every value of every other feature
// at least once over these sets (a greedy pairwise cover, deterministic).
std::vector<TFeatures> PairwiseFeatureSets() {
  const std::vector<int> Sizes{9, 4, 2, 2, 3, 3, 5, 2, 2, 2, 4};
  const int N = static_cast<int>(Sizes.size());
  std::vector<std::vector<int>> Rows;
  auto Covered = [&](int A, int VA, int B, int VB) {
    for (const auto& R : Rows)
      if (R[A] == VA && R[B] == VB) return true;
    return false;
  };
  for (;;) {
    // Pick the first uncovered pair, then fill the other columns greedily.
    int A = -1, VA = 0, B = 0, VB = 0;
    for (int I = 0; I < N && A < 0; ++I)
      for (int J = I + 1; J < N && A < 0; ++J)
        for (int X = 0; X < Sizes[I] && A < 0; ++X)
          for (int Y = 0; Y < Sizes[J] && A < 0; ++Y)
            if (!Covered(I, X, J, Y)) A = I, VA = X, B = J, VB = Y;
    if (A < 0) break;
    std::vector<int> Row(N, -1);
    Row[A] = VA;
    Row[B] = VB;
    for (int C = 0; C < N; ++C) {
      if (Row[C] >= 0) continue;
      int Best = 0, BestGain = -1;
      for (int V = 0; V < Sizes[C]; ++V) {
        int Gain = 0;
        for (int O = 0; O < N; ++O)
          if (O != C && Row[O] >= 0 && !Covered(std::min(C, O), C < O ? V : Row[O], std::max(C, O), C < O ? Row[O] : V))
            ++Gain;
        if (Gain > BestGain) Best = V, BestGain = Gain;
      }
      Row[C] = Best;
    }
    Rows.push_back(Row);
  }
  // None, albedo only, the metallic-roughness maps, every map with the specular-gloss one.
  static const int PBRMasks[] = {0, 1, 0x1E, 0x3F};
  std::vector<TFeatures> Result;
  for (const auto& R : Rows)
    Result.push_back(
        {R[0], R[1], R[2] == 1, R[3] == 1, R[4], R[5], R[6], R[7] == 1, R[8] == 1, R[9] == 1, PBRMasks[R[10]]});
  return Result;
}

} // namespace

TEST_F(DefaultMaterialGLTest, PairwiseFeatureSetsCompileAndLink) {
  const auto Sets = PairwiseFeatureSets();
  ASSERT_GT(Sets.size(), 30u);
  // Sets that generate the same pair of texts are linked once.
  std::set<std::string> Linked;
  const auto Picture = Filled(0xFF808080);
  for (const auto& Features : Sets) {
    auto* Source = NewSource(Features.Kind);
    Apply(*Source, Features);
    // A map is sampled only once it has a picture: every slot gets one, so that
    // every sampling branch is compiled.
    if (Source->Bitmaps())
      for (const auto& Entry : *Source->Bitmaps())
        if (!Entry->IsDynamic() && Entry->Bitmap()->IsEmpty()) Entry->SetBitmap(Picture.get());
    auto& Material = *Source->DefaultMaterial();
    const auto& VS = Material.VertexShaderSource().Code;
    const auto& FS = Material.FragmentShaderSource().Code;
    if (Linked.insert(std::string(VS.begin(), VS.end()) + std::string(FS.begin(), FS.end())).second) {
      EXPECT_NE(Link(Material), nullptr) << Describe(Features);
    }
    delete Source;
  }
  RecordProperty("DistinctPrograms", static_cast<int>(Linked.size()));
}

TEST_F(DefaultMaterialGLTest, OptionalDefinesOnTheBuildersCompile) {
  for (const char* Define : {"USE_TEXCOORD1", "USE_TEXCOORD2", "USE_TEXCOORD3", "USE_POINTSPRITE", "DEFERRED",
                             "USE_TEXTURE_ATLAS", "PACKED_NORMAL"}) {
    auto* Source = NewSource();
    Source->SetUseLighting(true);
    Source->SetUseTexture0(true);
    auto& Material = *Source->DefaultMaterial();
    Material.VertexShaderNode()->AddDefine(Define);
    Material.FragmentShaderNode()->AddDefine(Define);
    Material.DoChange();
    EXPECT_NE(Link(Material), nullptr) << Define;
    delete Source;
  }
}

// Every varying mode the builders offer links and draws the same picture: the
// plain varyings of each kind of material against its structured ones.
TEST_F(DefaultMaterialGLTest, PlainVaryingsLinkAndDrawLikeStructuredOnes) {
  AddDirectionalLight({0.3f, -0.2f, -1, 1}, 1);
  const auto White = Filled(0xFFFFFFFF);
  struct TCase {
    int Kind;
    bool Effects; // reflections, refractions and vertex colours on
  };
  const std::vector<TCase> Cases{{0, false}, {0, true}, {1, false}, {2, false}, {3, false}, {4, false},
                                 {5, false}, {6, false}, {7, false}, {8, false}};
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(fmt::format("kind {} effects {}", Case.Kind, Case.Effects));
    auto* Source = NewLitSource(0.8f, Case.Kind);
    Source->SetUseSpecular(true);
    Source->SetSpecularF({1, 1, 1, 1});
    Source->SetUseTexture0(true);
    if (Source->FindBitmapEntryByName("Texture0")) Source->SetTexture(White.get());
    if (Case.Effects) {
      Source->SetReflections(true);
      Source->SetRefractions(true);
      Source->SetUseVertexColor(true);
    }
    auto& Material = *Source->DefaultMaterial();
    Draw(Source->Material(), -0.5f, {0.5f, 1, 1, 1});
    ASSERT_FALSE(Material.ErrorOnBuildingShader());
    const auto Structured = ReadPixels();
    EXPECT_NE(Structured[static_cast<std::size_t>(8 * Size + 8)], 0xFF000000u) << "the surface should be lit";
    Material.VertexShaderNode()->RemoveDefine("VARYING_STRUCTS");
    Material.FragmentShaderNode()->RemoveDefine("VARYING_STRUCTS");
    Material.DoChange();
    EXPECT_NE(Link(Material), nullptr);
    Draw(Source->Material(), -0.5f, {0.5f, 1, 1, 1});
    EXPECT_FALSE(Material.ErrorOnBuildingShader());
    EXPECT_EQ(ReadPixels(), Structured);
    delete Source;
  }
}

// The programs made for a draw's lights and fog compile for every kind of material.
TEST_F(DefaultMaterialGLTest, ProgramsForTheDrawsLightsAndFogCompile) {
  for (int Kind = 0; Kind <= 8; ++Kind) {
    auto* Source = NewLitSource(1, Kind);
    Source->SetUseSpecular(true);
    auto& Material = *Source->DefaultMaterial();
    Material.RegisterShaders();
    for (std::uint32_t Variant : {1u | 8u, 2u, 5u, 6u | 8u}) {
      EXPECT_TRUE(Ctx().BeginSceneRendering());
      try {
        FContext->SetShaders(Material.VertexShader(), Material.FragmentShaderFor(Variant));
      } catch (const std::exception& E) {
        ADD_FAILURE() << "kind " << Kind << ", variant " << Variant << ": " << E.what();
      }
      Ctx().EndSceneRendering();
    }
    delete Source;
  }
}

TEST_F(DefaultMaterialGLTest, LinkedBlockMatchesTheRecord) {
  auto* Source = NewSource();
  Source->SetUseLighting(true);
  Source->SetUseTexture0(true);
  // The picture's sampler is read only once it has a picture.
  Source->SetTexture(Filled(0xFFFFFFFF).get());
  TShaderProgram* Program = Link(*Source->DefaultMaterial());
  ASSERT_NE(Program, nullptr);
  const GLuint Prog = Program->Prog();
  auto GetUniformBlockIndex = Proc<PFNGLGETUNIFORMBLOCKINDEXPROC>("glGetUniformBlockIndex");
  auto GetActiveUniformBlockiv = Proc<PFNGLGETACTIVEUNIFORMBLOCKIVPROC>("glGetActiveUniformBlockiv");
  auto GetUniformIndices = Proc<PFNGLGETUNIFORMINDICESPROC>("glGetUniformIndices");
  auto GetActiveUniformsiv = Proc<PFNGLGETACTIVEUNIFORMSIVPROC>("glGetActiveUniformsiv");
  auto GetAttribLocation = Proc<PFNGLGETATTRIBLOCATIONPROC>("glGetAttribLocation");
  auto GetUniformLocation = Proc<PFNGLGETUNIFORMLOCATIONPROC>("glGetUniformLocation");
  const GLuint Block = GetUniformBlockIndex(Prog, "ShaderData");
  ASSERT_NE(Block, GL_INVALID_INDEX);
  GLint Size = 0;
  GetActiveUniformBlockiv(Prog, Block, GL_UNIFORM_BLOCK_DATA_SIZE, &Size);
  EXPECT_EQ(Size, static_cast<GLint>(sizeof(TVorlaneShaderData)));
  const std::pair<const char*, std::size_t> Members[] = {
      {"_ShadingModel", offsetof(TVorlaneShaderData, ShadingModel)},
      {"_Material[0]._Shininess", offsetof(TVorlaneShaderData, Material) + offsetof(TVorlaneShaderMaterial, Shininess)},
      {"_Material[0]._Texture[15]._Tiling", offsetof(TVorlaneShaderData, Material) + 144 + 15 * 32 + 16},
      {"_Lights[0]._Enabled", offsetof(TVorlaneShaderData, Lights) + offsetof(TVorlaneShaderLight, Enabled)},
      {"_LightsCount", offsetof(TVorlaneShaderData, LightsCount)},
      {"_FogColor", offsetof(TVorlaneShaderData, FogColor)},
      {"_ClippingPlane", offsetof(TVorlaneShaderData, ClippingPlane)},
      {"_PassData[0]._ParallaxLevels", offsetof(TVorlaneShaderData, PassData) + 656},
      {"_PassData[0]._PBRAO", 6476},
  };
  for (const auto& [Name, Offset] : Members) {
    GLuint Index = GL_INVALID_INDEX;
    GetUniformIndices(Prog, 1, &Name, &Index);
    if (Index == GL_INVALID_INDEX) continue; // optimised away in this program
    GLint Actual = -1;
    GetActiveUniformsiv(Prog, 1, &Index, GL_UNIFORM_OFFSET, &Actual);
    EXPECT_EQ(Actual, static_cast<GLint>(Offset)) << Name;
  }
  const char* Attributes[] = {"a_Position", "a_Normal", "a_Color", "a_Color1", "a_Color2", "a_Color3",
                              "a_TexCoord0", "a_TexCoord1", "a_TexCoord2", "a_TexCoord3", "a_Binormal", "a_Tangent",
                              "a_ModelMatrix"};
  for (int I = 0; I < 13; ++I) {
    const GLint Location = GetAttribLocation(Prog, Attributes[I]);
    if (Location >= 0) {
      EXPECT_EQ(Location, I) << Attributes[I];
    }
  }
  EXPECT_EQ(GetAttribLocation(Prog, "a_Position"), 0);
  EXPECT_EQ(GetAttribLocation(Prog, "a_ModelMatrix"), 12);
  EXPECT_GE(GetUniformLocation(Prog, "_Texture0"), 0);
  delete Source;
}

TEST_F(DefaultMaterialGLTest, UnlitColourIsTheSumOfTheMaterialColours) {
  auto* Source = NewSource();
  Source->SetDiffuseF({1, 0, 0, 1});
  Source->SetAmbientF({0, 0, 0, 1});
  Source->SetSpecularF({0, 0, 0, 1});
  Source->SetEmissiveF({0, 0, 1, 0.5f});
  Draw(Source->Material());
  // (emissive * its alpha + ambient + diffuse + specular) * diffuse = (1, 0, 0.5) * (1, 0, 0).
  EXPECT_EQ(PixelAt(8, 8), 0xFFFF0000u);
  Source->SetDiffuseF({0.5f, 0.5f, 0.5f, 1});
  Draw(Source->Material());
  // (0.5, 0.5, 1.0) * 0.5
  const std::uint32_t Pixel = PixelAt(8, 8);
  EXPECT_NEAR(static_cast<int>((Pixel >> 16) & 0xFF), 64, 1);
  EXPECT_NEAR(static_cast<int>((Pixel >> 8) & 0xFF), 64, 1);
  EXPECT_NEAR(static_cast<int>(Pixel & 0xFF), 128, 1);
  delete Source;
}

TEST_F(DefaultMaterialGLTest, LinearFogBetweenStartAndEnd) {
  auto* Source = NewSource();
  // Diffuse alone, so that the colour before the fog is exactly white.
  Source->SetDiffuseF({1, 1, 1, 1});
  Source->SetAmbientF({0, 0, 0, 1});
  Source->SetSpecularF({0, 0, 0, 1});
  Ctx().SetFog(TVorlaneFogSettings::Create(true, 2, 0, 100, 500));
  // Identity matrices: the eye sits at the origin and the fragments at distance |z|.
  Draw(Source->Material(), 0);
  EXPECT_EQ(PixelAt(8, 8) & 0xFFFFFF, 0xFFFFFFu);
  Ctx().SetFog(TVorlaneFogSettings::Create(true, 2, 0, 0.2f, 0.6f));
  Draw(Source->Material(), 0.4f);
  const std::uint32_t Half = PixelAt(8, 8);
  // The fragment at pixel (8, 8) lies 0.41 from the eye: (0.6 - 0.41) / 0.4 of the colour stays.
  EXPECT_NEAR(static_cast<int>((Half >> 16) & 0xFF), 121, 3);
  Ctx().SetFog(TVorlaneFogSettings::Create(true, 2, 0, 0.1f, 0.1f));
  Draw(Source->Material(), 0.5f);
  EXPECT_EQ(PixelAt(8, 8), 0xFF000000u); // equal start and end: full fog, no NaN
  Ctx().SetFog(TVorlaneFogSettings{});
  delete Source;
}

TEST_F(DefaultMaterialGLTest, ClippingPlaneAndAlphaCutoffDiscard) {
  auto* Source = NewSource();
  Source->SetDiffuseF({0, 1, 0, 0.5f});
  Draw(Source->Material());
  EXPECT_EQ(PixelAt(8, 8) & 0xFFFFFF, 0x00FF00u);
  Source->SetUseAlphaCutoff(true);
  Source->SetAlphaCutoff(0.6f);
  Draw(Source->Material());
  EXPECT_EQ(PixelAt(8, 8), 0xFF000000u);
  Source->SetUseAlphaCutoff(false);
  // Keep x >= 0: the left half is clipped.
  Ctx().ActivateClipPlane(0, TPlaneF::Create(TPoint3D{1, 0, 0}, 0));
  Draw(Source->Material());
  EXPECT_EQ(PixelAt(2, 8), 0xFF000000u);
  EXPECT_EQ(PixelAt(13, 8) & 0xFFFFFF, 0x00FF00u);
  Ctx().DeactivateClipPlane(0);
  delete Source;
}

TEST_F(DefaultMaterialGLTest, EveryVariantCompilesAsCreatedAndDraws) {
  for (int Kind = 0; Kind <= 8; ++Kind) {
    auto* Source = NewSource(Kind);
    EXPECT_NE(Link(*Source->DefaultMaterial()), nullptr) << Kind;
    Draw(Source->Material());
    EXPECT_FALSE(Source->DefaultMaterial()->ErrorOnBuildingShader()) << Kind;
    delete Source;
  }
}

// Each factor of a lit colour counts once: the material's diffuse colour, a light's
// attenuation, a spot light's cone. One light faces the surface from +z, 2 away.
TEST_F(DefaultMaterialGLTest, LitColourCountsEachFactorOnce) {
  struct TCase {
    const char* What;
    bool PBR;
    float MaterialGrey;
    std::int32_t LightType;
    float ConstantAttenuation;
    float SpotCutoffDegrees;
    int CentreRed;
    int CornerRed; // -1: not checked
  };
  const TCase Cases[] = {
      {"directional light on a grey material", false, 0.5f, 0, 1, 0, 128, -1},
      {"point light at half attenuation", false, 1, 1, 2, 0, 128, -1},
      {"spot light: inside the cone lit, outside dark", false, 1, 2, 1, 20, 255, 0},
      {"physically based, point light at half attenuation", true, 1, 1, 2, 0, -1, -1},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.What);
    auto* Source = NewLitSource(Case.MaterialGrey, Case.PBR ? 8 : 0);
    if (Case.PBR)
      for (auto Use : {&TVorlaneDefaultMaterialSource::SetUsePBRAlbedoTexture,
                       &TVorlaneDefaultMaterialSource::SetUsePBRMetallicTexture,
                       &TVorlaneDefaultMaterialSource::SetUsePBRRoughnessTexture,
                       &TVorlaneDefaultMaterialSource::SetUsePBRAOTexture})
        (Source->*Use)(false);
    const auto Red = [&](float AAttenuation, int ACount = 1) {
      TVorlaneShaderLight Light{};
      Light.LightType = Case.LightType;
      Light.Position = {0, 0, 2, 1};
      Light.Direction = {0, 0, -1, 1};
      Light.Diffuse = {1, 1, 1, 1};
      Light.Intensity = 1;
      Light.Enabled = 1;
      Light.ConstantAttenuation = AAttenuation;
      Light.SpotCutoff = Case.SpotCutoffDegrees;
      Light.SpotCosCutoff = std::cos(Case.SpotCutoffDegrees * 3.14159265f / 180);
      Ctx().ClearLights();
      for (int I = 0; I < ACount; ++I) Ctx().AddLight(Light);
      // The eye sits at the origin: the surface lies below it, facing it.
      Draw(Source->Material(), -0.5f);
      EXPECT_FALSE(Source->DefaultMaterial()->ErrorOnBuildingShader());
      return RedAtCentre();
    };
    const int Centre = Red(Case.ConstantAttenuation);
    if (Case.CentreRed >= 0) {
      EXPECT_NEAR(Centre, Case.CentreRed, 4);
    }
    if (Case.CornerRed >= 0) {
      EXPECT_NEAR(static_cast<int>((PixelAt(0, 0) >> 16) & 0xFF), Case.CornerRed, 4);
    }
    if (Case.PBR) {
      // Tone mapping bends the scale, but half the attenuation keeps more than
      // half the light (counted twice, it kept a quarter), and a second light adds.
      EXPECT_GT(Centre * 2, Red(1));
      EXPECT_GT(Red(Case.ConstantAttenuation, 2), Centre + 10);
    }
    delete Source;
  }
}

// The material's diffuse colour tints a lit surface exactly once, whatever the
// base colour comes from: the diffuse itself, a white texture or white vertex
// colours, under Lambert and Blinn-Phong shading, lit head-on at full strength.
TEST_F(DefaultMaterialGLTest, DiffuseTintsLitSurfacesOnceWhateverTheBaseColour) {
  AddDirectionalLight({0, 0, -1, 1}, 1);
  const auto White = Filled(0xFFFFFFFF);
  enum TBase { Untextured, Textured, VertexColoured };
  for (TVorlaneShadingModel Model : {TVorlaneShadingModel::smLambert, TVorlaneShadingModel::smBlinnPhong}) {
    for (TBase Base : {Untextured, Textured, VertexColoured}) {
      SCOPED_TRACE(fmt::format("model {} base {}", static_cast<int>(Model), static_cast<int>(Base)));
      auto* Source = NewLitSource();
      Source->SetShadingModel(Model);
      Source->SetDiffuseF({1, 0.5f, 0.25f, 1});
      if (Base == Textured) {
        Source->SetUseTexturing(true);
        Source->SetUseTexture0(true);
        Source->SetTexture(White.get());
      }
      Source->SetUseVertexColor(Base == VertexColoured);
      Draw(Source->Material(), -0.5f);
      EXPECT_FALSE(Source->DefaultMaterial()->ErrorOnBuildingShader());
      const std::uint32_t Pixel = PixelAt(8, 8);
      EXPECT_NEAR(static_cast<int>((Pixel >> 16) & 0xFF), 255, 2) << std::hex << Pixel;
      EXPECT_NEAR(static_cast<int>((Pixel >> 8) & 0xFF), 128, 2) << std::hex << Pixel;
      EXPECT_NEAR(static_cast<int>(Pixel & 0xFF), 64, 2) << std::hex << Pixel;
      delete Source;
    }
  }
}

// A draw gets a fragment program without the branches of the kinds of light its
// block does not hold, and without the fog blend when there is no fog; its pixels
// are exactly those of the general program. The general program is drawn with the
// same lights plus black lights of the missing kinds (adding nothing), and with
// exponential fog of density 0 (a factor of exactly 1).
TEST_F(DefaultMaterialGLTest, ProgramsForTheDrawsLightsAndFogDrawTheGeneralProgramsPixels) {
  {
    auto* Source = NewSource();
    Source->SetShadingModel(TVorlaneShadingModel::smBlinnPhong);
    Source->SetUseLighting(true);
    Source->SetUseSpecular(true);
    Source->SetShininess(12);
    Source->SetDiffuseF({0.9f, 0.6f, 0.3f, 1});
    Source->SetAmbientF({0.2f, 0.2f, 0.2f, 1});
    Source->SetSpecularF({1, 1, 1, 1});
    TVorlaneDefaultMaterial& Material = *Source->DefaultMaterial();
    const auto LightOf = [](std::int32_t AType, float AGrey) {
      TVorlaneShaderLight Light{};
      Light.LightType = AType;
      Light.Position = {0.3f, -0.2f, 1.5f, 1};
      Light.Direction = {-0.2f, 0.1f, -1, 1};
      Light.Ambient = {AGrey * 0.1f, AGrey * 0.1f, AGrey * 0.1f, 1};
      Light.Diffuse = {AGrey, AGrey, AGrey, 1};
      Light.Specular = {AGrey, AGrey, AGrey, 1};
      Light.Intensity = 1;
      Light.Enabled = 1;
      Light.ConstantAttenuation = 1;
      Light.LinearAttenuation = 0.2f;
      Light.QuadraticAttenuation = 0.1f;
      Light.SpotCutoff = 30;
      Light.SpotCosCutoff = std::cos(30 * 3.14159265f / 180);
      Light.SpotExponent = 2;
      return Light;
    };
    const auto Pixels = [&](std::uint32_t AKinds, std::uint32_t ABlackKinds, std::uint32_t AVariant) {
      Ctx().ClearLights();
      for (std::int32_t Type = 0; Type < 3; ++Type)
        if ((AKinds & (1u << Type)) != 0) Ctx().AddLight(LightOf(Type, 1));
      for (std::int32_t Type = 0; Type < 3; ++Type)
        if ((ABlackKinds & (1u << Type)) != 0) Ctx().AddLight(LightOf(Type, 0));
      EXPECT_EQ(Material.FragmentVariant(Ctx()), AVariant);
      Draw(Source->Material(), -0.5f);
      EXPECT_FALSE(Material.ErrorOnBuildingShader());
      return ReadPixels();
    };
    for (std::uint32_t Kinds : {1u, 2u, 4u, 3u, 5u, 6u}) {
      SCOPED_TRACE(fmt::format("kinds {}", Kinds));
      const auto General = Pixels(Kinds, 7 & ~Kinds, 8);
      const auto Known = Pixels(Kinds, 0, Kinds | 8);
      EXPECT_EQ(Known, General);
      EXPECT_GT(std::set<std::uint32_t>(Known.begin(), Known.end()).size(), 8u) << "the light should vary";
      Ctx().SetFog(TVorlaneFogSettings::Create(true, 4, 0, 0.1f, 100));
      EXPECT_EQ(Pixels(Kinds, 0, Kinds), Known);
      Ctx().SetFog(TVorlaneFogSettings{});
    }
    delete Source;
  }
  // An unlit material, a disabled light and a kind outside the three.
  Ctx().ClearLights();
  auto* Unlit = NewSource();
  TVorlaneShaderLight Light{};
  Light.LightType = 2;
  Ctx().AddLight(Light);
  EXPECT_EQ(Unlit->DefaultMaterial()->FragmentVariant(Ctx()), 8u);
  auto* Lit = NewLitSource();
  EXPECT_EQ(Lit->DefaultMaterial()->FragmentVariant(Ctx()), 8u);
  Light.Enabled = 1;
  Light.LightType = 1;
  Ctx().AddLight(Light);
  EXPECT_EQ(Lit->DefaultMaterial()->FragmentVariant(Ctx()), 2u | 8u);
  Light.LightType = 3;
  Ctx().AddLight(Light);
  EXPECT_EQ(Lit->DefaultMaterial()->FragmentVariant(Ctx()), 8u);
  delete Lit;
  delete Unlit;
}

// The user's surface function: an edit of the same length is compiled anew, and a
// text that fails to compile is reported once, after which the material draws
// nothing until its text changes again.
TEST_F(DefaultMaterialGLTest, SurfaceFunctionEditsAreCompiledAndAFailureIsReportedOnce) {
  auto* Source = NewSource();
  Source->SetDiffuseF({1, 1, 1, 1});
  Source->SetAmbientF({0, 0, 0, 1});
  Source->SetSpecularF({0, 0, 0, 1});
  Source->SetEmissiveF({0, 0, 0, 1});
  const auto Surface = [](const char* AColor) {
    return fmt::format("void SurfaceShader(inout TLocals DATA){{\r\n  DATA.BaseColor = {};\r\n}}\r\n", AColor);
  };
  Source->SetSurfaceShaderText(Surface("vec4(1.0, 0.0, 0.0, 1.0)"));
  Draw(Source->Material());
  EXPECT_EQ(PixelAt(8, 8), 0xFFFF0000u);
  Source->SetSurfaceShaderText(Surface("vec4(0.0, 1.0, 0.0, 1.0)"));
  Draw(Source->Material());
  EXPECT_EQ(PixelAt(8, 8), 0xFF00FF00u);

  Source->SetSurfaceShaderText(Surface("vec4(0.0, 1.0, 0.0, nope)"));
  int Raised = 0;
  for (int Frame = 0; Frame < 3; ++Frame) {
    try {
      Draw(Source->Material());
    } catch (const std::exception&) {
      ++Raised;
      Ctx().UnsetInstances();
      Ctx().EndSceneRendering();
    }
  }
  EXPECT_EQ(Raised, 1);
  EXPECT_TRUE(Source->DefaultMaterial()->ErrorOnBuildingShader());
  // The compiler's complaint, which the draw raised above, is expected here.
  EXPECT_FALSE(Vorlane::Testing::TakeGLDebugErrors().empty());
  Source->SetSurfaceShaderText(Surface("vec4(0.0, 0.0, 1.0, 1.0)"));
  Draw(Source->Material());
  EXPECT_FALSE(Source->DefaultMaterial()->ErrorOnBuildingShader());
  EXPECT_EQ(PixelAt(8, 8), 0xFF0000FFu);
  delete Source;
}

// An instance takes its normal from its own matrix, not from the draw's: turned
// half round about y, the surface faces -z, so only a light from that side reaches it.
TEST_F(DefaultMaterialGLTest, InstanceNormalsFollowTheInstanceMatrix) {
  auto* Source = NewLitSource();
  const TMatrix3D Turned = TMatrix3D::CreateRotationY(3.14159265f);
  const auto RedLitFrom = [&](float ALightZ) {
    Ctx().ClearLights();
    AddDirectionalLight({0, 0, -ALightZ, 1}, 0.5f);
    Ctx().SetInstances(1, &Turned);
    Draw(Source->Material());
    return RedAtCentre();
  };
  EXPECT_NEAR(RedLitFrom(-1), 128, 4) << "a light from -z faces the turned surface";
  EXPECT_LT(RedLitFrom(1), 4) << "a light from +z is behind it";
  delete Source;
}

// The base pass covers the geometry with transparent black (it writes only the
// position and depth the layers need), so the clear colour never shows through,
// and a layer drawn over it keeps its own colour.
TEST_F(DefaultMaterialGLTest, LayeredBasePassCoversTheGeometryAndALayerDrawsOverIt) {
  auto* Layered = CreateOwned<TVorlaneLayeredMaterialSource>(FOwner.get());
  EXPECT_EQ(static_cast<TVorlaneLayeredMaterial*>(Layered->Material())->GetMaterialsCount(), 0);
  const auto DrawOverGreen = [&] {
    const TVertex Vertices[] = {{{-1, -1, 0}, {0, 0, 1}, {1, 1, 1, 1}, {0, 0}},
                                {{3, -1, 0}, {0, 0, 1}, {1, 1, 1, 1}, {2, 0}},
                                {{-1, 3, 0}, {0, 0, 1}, {1, 1, 1, 1}, {0, 2}}};
    const std::uint16_t Indices[] = {0, 1, 2};
    EXPECT_TRUE(BeginIdentityScene());
    FContext->Clear({TClearTarget::Color, TClearTarget::Depth}, 0xFF00FF00, 1, 0);
    FContext->DrawPrimitives(TPrimitivesKind::Triangles, Vertices, Indices, VertexDeclaration, sizeof(TVertex), 3, 2,
                             3, Layered->Material(), 1);
    Ctx().EndSceneRendering();
    return PixelAt(8, 8);
  };
  EXPECT_EQ(DrawOverGreen(), 0x00000000u);
  auto* Red = NewSource();
  Red->SetDiffuseF({1, 0, 0, 1});
  Red->SetAmbientF({0, 0, 0, 1});
  Red->SetSpecularF({0, 0, 0, 1});
  Red->SetEmissiveF({0, 0, 0, 1});
  Layered->AddLayer("red", Red);
  // Added over the clear colour instead of the base pass, the layer would turn yellow.
  EXPECT_EQ(DrawOverGreen(), 0xFFFF0000u);
  delete Layered;
  delete Red;
}

// A layered mesh drawn as one instance away from its own place (SetInstances(1, M))
// is drawn at the instance's place alone: its base goes there with its coat, and
// its own place keeps the green behind it, with depth written or not.
TEST_F(DefaultMaterialGLTest, LayeredMeshDrawnAsOneInstanceElsewhereLeavesItsOwnPlaceAlone) {
  auto* Layered = CreateOwned<TVorlaneLayeredMaterialSource>(FOwner.get());
  auto* Red = NewSource();
  MakeBaseColourOnly(*Red);
  Red->SetDiffuseF({1, 0, 0, 1});
  Layered->AddLayer("red", Red);
  // The left half of the target; the instance moves it onto the right half.
  const TVertex Vertices[] = {{{-1, -1, 0}, {0, 0, 1}, {1, 1, 1, 1}, {0, 0}},
                              {{0, -1, 0}, {0, 0, 1}, {1, 1, 1, 1}, {1, 0}},
                              {{0, 1, 0}, {0, 0, 1}, {1, 1, 1, 1}, {1, 1}},
                              {{-1, 1, 0}, {0, 0, 1}, {1, 1, 1, 1}, {0, 1}}};
  const std::uint16_t Indices[] = {0, 1, 2, 0, 2, 3};
  const TMatrix3D Right = TMatrix3D::CreateTranslation({1, 0, 0});
  for (const bool DepthWrite : {true, false}) {
    ASSERT_TRUE(BeginIdentityScene());
    FContext->Clear({TClearTarget::Color, TClearTarget::Depth}, 0xFF00FF00, 1, 0);
    Ctx().SetContextStates({TContextState::csZTestOn,
                            DepthWrite ? TContextState::csZWriteOn : TContextState::csZWriteOff});
    Ctx().SetInstances(1, &Right);
    FContext->DrawPrimitives(TPrimitivesKind::Triangles, Vertices, Indices, VertexDeclaration, sizeof(TVertex), 4, 2,
                             6, Layered->Material(), 1);
    Ctx().UnsetInstances();
    Ctx().EndSceneRendering();
    EXPECT_EQ(PixelAt(4, 8), 0xFF00FF00u) << "own place, depth write " << DepthWrite;
    EXPECT_EQ(PixelAt(12, 8), 0xFFFF0000u) << "instance's place, depth write " << DepthWrite;
  }
  delete Layered;
  delete Red;
}

// A layer without a material is skipped, and the layers after it still draw over
// the base pass.
TEST_F(DefaultMaterialGLTest, LayeredSourceSkipsAnEmptyLayerAndDrawsTheNext) {
  auto* Layered = CreateOwned<TVorlaneLayeredMaterialSource>(FOwner.get());
  auto* Red = NewSource();
  Red->SetDiffuseF({1, 0, 0, 1});
  Red->SetAmbientF({0, 0, 0, 1});
  Red->SetSpecularF({0, 0, 0, 1});
  Red->SetEmissiveF({0, 0, 0, 1});
  Layered->AddLayer("empty", nullptr);
  Layered->AddLayer("red", Red);
  Draw(Layered->Material());
  EXPECT_EQ(PixelAt(8, 8), 0xFFFF0000u);
  delete Layered;
  delete Red;
}

// A layer's material written straight into its item, and one written through the
// item's "Material" property, are watched like one handed to AddLayer: once another
// owner frees them, their layers are skipped and the next layer still draws.
TEST_F(DefaultMaterialGLTest, LayerMaterialsWrittenIntoTheirItemsAreForgottenWhenAnotherOwnerFreesThem) {
  auto* Layered = CreateOwned<TVorlaneLayeredMaterialSource>(FOwner.get());
  auto Palette = std::make_unique<TComponent>(nullptr); // owns the red layers, not the layered source
  const auto Flat = [](TVorlaneDefaultMaterialSource* ASource, TAlphaColorF AColor) {
    ASource->SetDiffuseF(AColor);
    ASource->SetAmbientF({0, 0, 0, 1});
    ASource->SetSpecularF({0, 0, 0, 1});
    ASource->SetEmissiveF({0, 0, 0, 1});
    return ASource;
  };
  auto* Red = Flat(CreateOwned<TVorlaneDefaultMaterialSource>(Palette.get()), {1, 0, 0, 1});
  auto* AlsoRed = Flat(CreateOwned<TVorlaneDefaultMaterialSource>(Palette.get()), {1, 0, 0, 1});
  auto* Blue = Flat(NewSource(), {0, 0, 1, 1});
  Layered->AddLayer("red", nullptr)->Material = Red;
  TVorlaneLayeredMaterialItem* ByProperty = Layered->AddLayer("also red", nullptr);
  ByProperty->ClassType()->FindProperty("Material")->SetValue(ByProperty, TValue::From<TMaterialSource*>(AlsoRed));
  Layered->AddLayer("blue", Blue);
  Draw(Layered->Material());
  // Layers add as src + dst * (1 - src) over the base pass's transparent black:
  // red, red again, then blue over red gives magenta.
  EXPECT_EQ(PixelAt(8, 8), 0xFFFF00FFu);

  Palette.reset();
  EXPECT_EQ(Layered->Materials().Items(0)->Material, nullptr);
  EXPECT_EQ(Layered->Materials().Items(1)->Material, nullptr);
  Draw(Layered->Material());
  EXPECT_EQ(PixelAt(8, 8), 0xFF0000FFu) << "only the blue layer is left";
  delete Layered;
  delete Blue;
}

// While translucent objects are drawn, each coat of a layered draw but the last
// holds back its depth, and the draw gives depth writes back as it found them:
// after a first coat whose surface function does not compile raised, as after
// a draw that went through.
TEST_F(DefaultMaterialGLTest, TranslucentLayeredDrawGivesDepthWritesBackOnEveryExit) {
  auto* Layered = CreateOwned<TVorlaneLayeredMaterialSource>(FOwner.get());
  auto* First = NewSource();
  MakeBaseColourOnly(*First);
  First->SetSurfaceShaderText("void SurfaceShader(inout TLocals DATA){\r\n  DATA.BaseColor = nope;\r\n}\r\n");
  auto* Red = NewSource();
  MakeBaseColourOnly(*Red);
  Red->SetDiffuseF({1, 0, 0, 1});
  Layered->AddLayer("first", First);
  Layered->AddLayer("red", Red);
  Ctx().SetTranslucentRendering(true);
  struct TOpaqueAgain {
    TVorlaneContext& C;
    ~TOpaqueAgain() { C.SetTranslucentRendering(false); }
  } OpaqueAgain{Ctx()};
  const auto DepthWrites = [] {
    GLboolean Writes = GL_FALSE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &Writes);
    return Writes == GL_TRUE;
  };
  glDepthMask(GL_TRUE);

  const TVertex Vertices[] = {{{-1, -1, 0}, {0, 0, 1}, {1, 1, 1, 1}, {0, 0}},
                              {{3, -1, 0}, {0, 0, 1}, {1, 1, 1, 1}, {2, 0}},
                              {{-1, 3, 0}, {0, 0, 1}, {1, 1, 1, 1}, {0, 2}}};
  const std::uint16_t Indices[] = {0, 1, 2};
  ASSERT_TRUE(BeginIdentityScene());
  EXPECT_ANY_THROW(FContext->DrawPrimitives(TPrimitivesKind::Triangles, Vertices, Indices, VertexDeclaration,
                                            sizeof(TVertex), 3, 2, 3, Layered->Material(), 1));
  Ctx().UnsetInstances();
  Ctx().EndSceneRendering();
  // The compiler's complaint, which the draw raised, is expected here.
  EXPECT_FALSE(Vorlane::Testing::TakeGLDebugErrors().empty());
  EXPECT_TRUE(DepthWrites()) << "after the failed coat";

  First->SetSurfaceShaderText("void SurfaceShader(inout TLocals DATA){\r\n}\r\n");
  Draw(Layered->Material());
  EXPECT_TRUE(DepthWrites()) << "after both coats drew";
  delete Layered;
  delete Red;
  delete First;
}

namespace {

// A full-target triangle with a tangent frame: tangent +x, binormal +y, normal +z.
void DrawWithTangents(TContext3D& AContext, TVorlaneContext& ACtx, TMaterial* AMaterial) {
  struct TFramedVertex {
    float P[3];
    float N[3];
    float T[2];
    float Tangent[3];
    float Binormal[3];
  };
  const TFramedVertex Vertices[] = {{{-1, -1, 0}, {0, 0, 1}, {0, 0}, {1, 0, 0}, {0, 1, 0}},
                                    {{3, -1, 0}, {0, 0, 1}, {2, 0}, {1, 0, 0}, {0, 1, 0}},
                                    {{-1, 3, 0}, {0, 0, 1}, {0, 2}, {1, 0, 0}, {0, 1, 0}}};
  const TVertexDeclaration Declaration{{TVertexFormat::Vertex, 0},
                                       {TVertexFormat::Normal, 12},
                                       {TVertexFormat::TexCoord0, 24},
                                       {TVertexFormat::Tangent, 32},
                                       {TVertexFormat::BiNormal, 44}};
  const std::uint16_t Indices[] = {0, 1, 2};
  AContext.SetMatrix(TMatrix3D::Identity());
  AContext.SetCameraMatrix(TMatrix3D::Identity());
  AContext.SetProjectionMatrix(TMatrix3D::Identity());
  ASSERT_TRUE(ACtx.BeginSceneRendering());
  AContext.Clear({TClearTarget::Color, TClearTarget::Depth}, 0xFF000000, 1, 0);
  AContext.DrawPrimitives(TPrimitivesKind::Triangles, Vertices, Indices, Declaration, sizeof(TFramedVertex), 3, 2, 3,
                          AMaterial, 1);
  ACtx.UnsetInstances();
  ACtx.EndSceneRendering();
}

} // namespace

namespace {

// A pass that hands out a texture of the test's own.
class TFixedOutputPass : public TVorlaneRenderPassController {
  VORLANE_CLASS(TFixedOutputPass, TVorlaneRenderPassController)
public:
  using TVorlaneRenderPassController::TVorlaneRenderPassController;
  TTexture* GetOutputTexture() const override { return Output; }
  TTexture* Output = nullptr;
};

} // namespace

VORLANE_DEFINE_CLASS(TFixedOutputPass, "Vorlane.Tests") {}

// The environment is looked up along the mirrored view ray: the eye above a
// surface facing it sees the cube's +z face, not the -z face behind the surface.
TEST_F(DefaultMaterialGLTest, EnvironmentReflectionLooksAlongTheMirroredViewRay) {
  const auto Cube = TVorlaneTextureBitmap::Create();
  Cube->BeginSetup();
  Cube->SetKind(TVorlaneTextureKind::CubeMap);
  Cube->EndSetup();
  // Faces are uploaded from texture bitmaps: +z red, -z green, the others blue.
  for (int Face = 0; Face < 6; ++Face) {
    const auto F = static_cast<TVorlaneCubeMapFace>(Face);
    const auto Bitmap = TVorlaneTextureBitmap::Create();
    Bitmap->Assign(Filled(F == TVorlaneCubeMapFace::PositiveZ   ? 0xFFFF0000
                          : F == TVorlaneCubeMapFace::NegativeZ ? 0xFF00FF00
                                                                : 0xFF0000FF)
                       .get());
    Cube->UpdateCubeMapFace(F, Bitmap.get());
  }
  auto* Pass = CreateOwned<TFixedOutputPass>(FOwner.get());
  Pass->Output = Cube->Texture();
  auto* Source = NewSource();
  Source->SetDiffuseF({1, 1, 1, 1});
  Source->SetAmbientF({0, 0, 0, 1});
  Source->SetSpecularF({0, 0, 0, 1});
  Source->SetEmissiveF({0, 0, 0, 1});
  Source->SetEnvironment(true);
  Source->SetEnvironmentPass(Pass);
  Source->SetReflectionPower(1);
  Source->SetRefractionPower(0);
  Draw(Source->Material(), -0.5f);
  EXPECT_FALSE(Source->DefaultMaterial()->ErrorOnBuildingShader());
  EXPECT_EQ(PixelAt(8, 8), 0xFFFF0000u);
  delete Source;
  delete Pass;
}

namespace {

// Passes of the real classes whose texture matrix and picture the test sets.
template <class TBase>
class TMarkedPass : public TBase {
public:
  using TBase::TBase;
  TMatrix3D GetTextureMatrix(TContext3D*, bool) const override { return Matrix; }
  TTexture* GetOutputTexture() const override { return Output; }
  TMatrix3D Matrix = TMatrix3D::Identity();
  TTexture* Output = nullptr;
};

class TMarkedShadowPass : public TMarkedPass<TVorlaneRenderPassSMStoreDepth> {
  VORLANE_CLASS(TMarkedShadowPass, TVorlaneRenderPassSMStoreDepth)
public:
  using TMarkedPass::TMarkedPass;
};
class TMarkedReflectionPass : public TMarkedPass<TVorlaneRenderPassReflection> {
  VORLANE_CLASS(TMarkedReflectionPass, TVorlaneRenderPassReflection)
public:
  using TMarkedPass::TMarkedPass;
};
class TMarkedRefractionPass : public TMarkedPass<TVorlaneRenderPassRefraction> {
  VORLANE_CLASS(TMarkedRefractionPass, TVorlaneRenderPassRefraction)
public:
  using TMarkedPass::TMarkedPass;
};

TMatrix3D Scaled(float AFactor) { return TMatrix3D::CreateScaling({AFactor, AFactor, AFactor}); }

} // namespace

VORLANE_DEFINE_CLASS(TMarkedShadowPass, "Vorlane.Tests") {}
VORLANE_DEFINE_CLASS(TMarkedReflectionPass, "Vorlane.Tests") {}
VORLANE_DEFINE_CLASS(TMarkedRefractionPass, "Vorlane.Tests") {}

TEST_F(DefaultMaterialGLTest, TwoLightsWithShadowsKeepTheShadowAndNoLightsAreNotBlack) {
  auto* Source = NewLitSource();
  Source->SetEmissiveF({0.25f, 0.25f, 0.25f, 1});
  Source->SetShadows(true);
  // No lights: the emissive colour, not black.
  Ctx().ClearLights();
  Draw(Source->Material());
  EXPECT_NEAR(RedAtCentre(), 64, 2);
  // Two lights facing the surface; a shadow pass with a picture whose matrix
  // puts the fragment beyond the far plane of the shadow projection, which
  // counts as shadowed (half).
  AddDirectionalLight({0, 0, -1, 1}, 0.25f, 2);
  const auto Map = TVorlaneTextureBitmap::Create();
  Map->Assign(Filled(0xFFFFFFFF).get());
  auto* Pass = CreateOwned<TMarkedShadowPass>(FOwner.get());
  Pass->Matrix = TMatrix3D::CreateScaling({1, 1, 4});
  Pass->Output = Map->Texture();
  Source->SetMainShadowMapPass(Pass);
  Draw(Source->Material(), 0.5f);
  const int Shadowed = RedAtCentre();
  // Two lights of 0.25 and the emissive 0.25 give 0.75; the shadow keeps half of it
  // (a sum of one shadow factor per light would have lifted the shadow).
  EXPECT_NEAR(Shadowed, 96, 3);
  // The same pass before it has a picture shadows nothing.
  Pass->Output = nullptr;
  Draw(Source->Material(), 0.5f);
  EXPECT_NEAR(RedAtCentre(), 191, 3);
  delete Source;
  delete Pass;
}

// A texture entry taken from a bitmap entry points at the bitmap's own texture
// (which the bitmap keeps owning), and the pool finds it by that texture; an
// entry without a texture is what a search for none finds.
TEST_F(DefaultMaterialGLTest, TexturePoolFindsTheTexturesItTookFromBitmapEntries) {
  auto Bitmaps = Create<TVorlaneBitmapPool>();
  TVorlaneBitmapPoolEntry* Source = Bitmaps->Add();
  Source->SetName("Detail");
  Source->SetBitmap(Filled(0xFF102030).get());
  TVorlaneTexturePool Textures;
  TVorlaneTexturePoolEntry* Bare = Textures.Add();
  TVorlaneTexturePoolEntry* Taken = Textures.Add();
  Taken->Assign(Source);
  EXPECT_EQ(Taken->Name(), "Detail");
  ASSERT_NE(Taken->Texture(), nullptr);
  EXPECT_EQ(Taken->Texture(), Source->Bitmap()->Texture());
  EXPECT_EQ(Textures.IndexOfTexture(nullptr), Textures.IndexOf(Bare));
  EXPECT_EQ(Textures.IndexOfTexture(Taken->Texture()), Textures.IndexOf(Taken));
}

// A pool declared as a sampler array binds each member under its element name:
// the surface function samples exactly the member it names.
TEST_F(DefaultMaterialGLTest, SamplerArrayMembersAreBoundByTheirElementNames) {
  auto* Source = NewSource();
  MakeBaseColourOnly(*Source);
  Source->DefaultMaterial()->Textures()->SetDeclareAsArray(true);
  const auto Red = Filled(0xFFFF0000);
  const auto Green = Filled(0xFF00FF00);
  for (const auto& [Name, Picture] : {std::pair{"First", Red.get()}, std::pair{"Second", Green.get()}}) {
    Source->AddBitmap(Name, TPixelFormatEx::RGBA8, TPixelFormatEx::BGRA, TVorlaneTextureDataType::dtUnsignedByte,
                      false, false, false, TContextShaderKind::PixelShader, TVorlaneTextureKind::Texture2D)
        ->SetBitmap(Picture);
  }
  ASSERT_TRUE(Source->DefaultMaterial()->Textures()->DeclareAsArray());
  for (const auto& [Index, Expected] : {std::pair{0, 0xFFFF0000u}, std::pair{1, 0xFF00FF00u}}) {
    Source->SetSurfaceShaderText(fmt::format(
        "void SurfaceShader(inout TLocals DATA){{\r\n  DATA.BaseColor = texture(_PoolTexture[{}], vec2(0.5));\r\n}}\r\n",
        Index));
    Draw(Source->Material());
    EXPECT_FALSE(Source->DefaultMaterial()->ErrorOnBuildingShader());
    EXPECT_EQ(PixelAt(8, 8), Expected) << "member " << Index;
  }
  delete Source;
}

// A sampler array holds one kind of sampler: a pool of cube maps declares an
// array of cube samplers, and the surface function samples a member along a
// direction (member 0 shows red towards +z, member 1 green, both blue
// elsewhere). A pool that mixes kinds cannot be one array: the draw is refused
// with a message that says so.
TEST_F(DefaultMaterialGLTest, SamplerArrayTakesItsMembersKindAndRefusesMixedKinds) {
  auto* Source = NewSource();
  MakeBaseColourOnly(*Source);
  Source->DefaultMaterial()->Textures()->SetDeclareAsArray(true);
  const auto AddCube = [&](const char* AName) {
    return Source->AddBitmap(AName, TPixelFormatEx::RGBA8, TPixelFormatEx::BGRA,
                             TVorlaneTextureDataType::dtUnsignedByte, false, false, false,
                             TContextShaderKind::PixelShader, TVorlaneTextureKind::CubeMap);
  };
  TVorlaneBitmapPoolEntry* Cubes[2] = {AddCube("First"), AddCube("Second")};
  for (int I = 0; I < 2; ++I) {
    for (int Face = 0; Face < 6; ++Face) {
      const auto F = static_cast<TVorlaneCubeMapFace>(Face);
      const auto Bitmap = TVorlaneTextureBitmap::Create();
      const std::uint32_t Front = I == 0 ? 0xFFFF0000 : 0xFF00FF00;
      Bitmap->Assign(Filled(F == TVorlaneCubeMapFace::PositiveZ ? Front : 0xFF0000FF).get());
      Cubes[I]->Bitmap()->UpdateCubeMapFace(F, Bitmap.get());
    }
  }
  struct TCase {
    int Index;
    const char* Direction;
    std::uint32_t Expected;
  };
  // Each member shows its own faces, the first as well as the later ones.
  for (const TCase& Case : {TCase{0, "0.0, 0.0, 1.0", 0xFFFF0000u}, TCase{0, "0.0, 1.0, 0.0", 0xFF0000FFu},
                            TCase{1, "0.0, 0.0, 1.0", 0xFF00FF00u}, TCase{1, "1.0, 0.0, 0.0", 0xFF0000FFu}}) {
    Source->SetSurfaceShaderText(fmt::format(
        "void SurfaceShader(inout TLocals DATA){{\r\n  DATA.BaseColor = texture(_PoolTexture[{}], vec3({}));\r\n}}\r\n",
        Case.Index, Case.Direction));
    Draw(Source->Material());
    EXPECT_FALSE(Source->DefaultMaterial()->ErrorOnBuildingShader());
    EXPECT_EQ(PixelAt(8, 8), Case.Expected) << "member " << Case.Index << " towards " << Case.Direction;
  }
  Source->AddBitmap("Flat", TPixelFormatEx::RGBA8, TPixelFormatEx::BGRA, TVorlaneTextureDataType::dtUnsignedByte,
                    false, false, false, TContextShaderKind::PixelShader, TVorlaneTextureKind::Texture2D)
      ->SetBitmap(Filled(0xFFFFFFFF).get());
  Source->SetSurfaceShaderText("void SurfaceShader(inout TLocals DATA){\r\n  DATA.BaseColor = vec4(1.0);\r\n}\r\n");
  try {
    Draw(Source->Material());
    ADD_FAILURE() << "a pool of cube maps and a 2D texture drew as one sampler array";
  } catch (const Exception& E) {
    EXPECT_NE(std::string(E.Message()).find("\"Flat\" a 2D texture"), std::string::npos) << E.Message();
    EXPECT_NE(std::string(E.Message()).find("one kind"), std::string::npos) << E.Message();
  }
  delete Source;
}

// Shadow-map inputs are found by the index in their key: only an index from 0 to
// 7 fills its entry of the block; 9 and -1 are ignored and write nowhere. With
// shadows off no input touches the block.
TEST_F(DefaultMaterialGLTest, ShadowMapInputsFillTheEntryTheirKeyNames) {
  auto* Source = NewLitSource();
  AddDirectionalLight({0, 0, -1, 1}, 1);
  Source->SetShadows(true);
  auto* Three = CreateOwned<TMarkedShadowPass>(FOwner.get());
  auto* Nine = CreateOwned<TMarkedShadowPass>(FOwner.get());
  auto* Negative = CreateOwned<TMarkedShadowPass>(FOwner.get());
  const auto Map = TVorlaneTextureBitmap::Create();
  Map->Assign(Filled(0xFFFFFFFF).get());
  Three->Matrix = Scaled(3);
  Three->Output = Nine->Output = Negative->Output = Map->Texture();
  Nine->Matrix = Scaled(9);
  Negative->Matrix = Scaled(-1);
  Source->SetShadowMapPass(3, Three);
  Source->SetShadowMapPass(9, Nine);
  Source->SetShadowMapPass(-1, Negative);
  const TVorlaneShaderData& Data = Source->DefaultMaterial()->ShaderData();
  const TVorlaneShaderPassData Before = Data.PassData;
  Draw(Source->Material(), -0.5f);
  EXPECT_FALSE(Source->DefaultMaterial()->ErrorOnBuildingShader());
  for (int I = 0; I < 8; ++I)
    EXPECT_EQ(Data.PassData.ShadowMapMatrix[I], I == 3 ? Scaled(3) : Before.ShadowMapMatrix[I]) << I;
  EXPECT_EQ(Data.PassData.ReflectTextureMatrix, Before.ReflectTextureMatrix);
  EXPECT_EQ(Data.PassData.RefractTextureMatrix, Before.RefractTextureMatrix);

  Source->SetShadows(false);
  Three->Matrix = Scaled(5);
  Draw(Source->Material(), -0.5f);
  EXPECT_EQ(Data.PassData.ShadowMapMatrix[3], Scaled(3));
  delete Source;
}

// A reflection or refraction pass drawing on a default material: its texture
// matrix reaches the block, and its picture is sampled projectively, so the left
// half of the surface shows the left half of the picture. A power of 0 leaves
// the block alone.
TEST_F(DefaultMaterialGLTest, ReflectionAndRefractionPassesAreSampledProjectively) {
  const auto Picture = TVorlaneTextureBitmap::Create();
  Picture->Assign(RedLeftGreenRight().get());
  // Clip space to texture space for the identity matrices of the draw.
  const TMatrix3D Bias{0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 0.5f, 0, 0.5f, 0.5f, 0.5f, 1};
  for (const bool Refraction : {false, true}) {
    SCOPED_TRACE(Refraction ? "refraction" : "reflection");
    auto* Source = NewSource();
    MakeBaseColourOnly(*Source);
    TVorlaneRenderPassController* Pass = nullptr;
    if (Refraction) {
      auto* P = CreateOwned<TMarkedRefractionPass>(FOwner.get());
      P->Matrix = Bias;
      P->Output = Picture->Texture();
      Pass = P;
      Source->SetRefractions(true);
      Source->SetRefractionPass(P);
      Source->SetRefractionPower(1);
      Source->SetReflectionPower(0);
    } else {
      auto* P = CreateOwned<TMarkedReflectionPass>(FOwner.get());
      P->Matrix = Bias;
      P->Output = Picture->Texture();
      Pass = P;
      Source->SetReflections(true);
      Source->SetReflectionPass(P);
      Source->SetReflectionPower(1);
      Source->SetRefractionPower(0);
    }
    Draw(Source->Material());
    EXPECT_FALSE(Source->DefaultMaterial()->ErrorOnBuildingShader());
    const TVorlaneShaderData& Data = Source->DefaultMaterial()->ShaderData();
    EXPECT_EQ(Refraction ? Data.PassData.RefractTextureMatrix : Data.PassData.ReflectTextureMatrix, Bias);
    EXPECT_EQ(PixelAt(3, 8), 0xFFFF0000u);
    EXPECT_EQ(PixelAt(12, 8), 0xFF00FF00u);
    delete Source;
    delete Pass;
  }
}

// A normal-map source on white: white diffuse and picture, nothing else lit, so
// the red channel follows the light that the sampled normal lets through.
class NormalMapGLTest : public DefaultMaterialGLTest {
protected:
  void SetUp() override {
    DefaultMaterialGLTest::SetUp();
    AddDirectionalLight({0, 0, -1, 1}, 0.5f);
  }

  std::unique_ptr<TVorlaneNormalMapMaterialSource> NewNormalMapSource() {
    std::unique_ptr<TVorlaneNormalMapMaterialSource> Source(
        static_cast<TVorlaneNormalMapMaterialSource*>(NewLitSource(1, 5)));
    Source->SetTexture(FWhite.get());
    return Source;
  }

  /// Draws with ATexel as the whole normal map and reads the red channel back.
  int RedWithMap(TVorlaneNormalMapMaterialSource& ASource, std::uint32_t ATexel) {
    const auto Map = Filled(ATexel);
    ASource.SetNormalMap(Map.get());
    DrawWithTangents(*FContext, Ctx(), ASource.Material());
    EXPECT_FALSE(ASource.DefaultMaterial()->ErrorOnBuildingShader());
    return RedAtCentre();
  }

  const std::unique_ptr<TBitmap> FWhite = Filled(0xFFFFFFFF);
};

constexpr std::uint32_t kEmptyTexel = 0x00000000;   // falls back to the geometric normal
constexpr std::uint32_t kFlatTexel = 0xFF8080FF;    // (0, 0, 1) in the tangent frame
constexpr std::uint32_t kTangentTexel = 0xFFFF8080; // (1, 0, 0): along the tangent

// The sampled normal lives in the tangent frame: a flat texel (0, 0, 1) gives the
// surface normal, the same picture as the reference render that takes the
// geometric normal (an empty texel); a texel along +x gives the tangent, which a
// light along the normal does not reach.
TEST_F(NormalMapGLTest, SampleIsTakenInTheTangentFrame) {
  const int Reference = RedWithMap(*NewNormalMapSource(), kEmptyTexel);
  EXPECT_GT(Reference, 100) << "the reference render is lit by the light along the normal";
  // White on white under a light of 0.5 along the normal (N.L = 1): 128.
  EXPECT_NEAR(Reference, 128, 2);
  EXPECT_NEAR(RedWithMap(*NewNormalMapSource(), kFlatTexel), 128, 2);
  EXPECT_NEAR(RedWithMap(*NewNormalMapSource(), kFlatTexel), Reference, 2) << "a flat texel keeps the surface normal";
  EXPECT_LT(RedWithMap(*NewNormalMapSource(), kTangentTexel), 10) << "a texel along +x turns the normal to the tangent";
}

// A map assigned after the material has drawn reaches the next frame.
TEST_F(NormalMapGLTest, MapChangedAfterADrawIsSampled) {
  const auto Source = NewNormalMapSource();
  EXPECT_NEAR(RedWithMap(*Source, kFlatTexel), 128, 2);
  EXPECT_LT(RedWithMap(*Source, kTangentTexel), 10);
}

// The preview's primitives wear the default material and each variant: every
// pair compiles, links and covers the middle of the picture.
TEST_F(DefaultMaterialGLTest, PreviewPrimitivesWearEveryMaterial) {
  AddDirectionalLight({0, 0, 1, 1}, 1);
  constexpr TAlphaColor Background = 0xFF0000FF;
  auto Camera = Create<TCamera>(nullptr);
  Camera->Position()->SetPoint({0, 0, -4});
  std::vector<std::unique_ptr<TVorlaneMesh>> Primitives;
  Primitives.push_back(Create<TVorlaneCube>(nullptr));
  Primitives.push_back(Create<TVorlaneSphere>(nullptr));
  Primitives.push_back(Create<TVorlaneCylinder>(nullptr));
  const auto White = Filled(0xFFFFFFFF);
  for (int Kind = 0; Kind <= 8; ++Kind) {
    auto* Source = NewSource(Kind);
    Source->SetEmissiveF({1, 1, 1, 1});
    Source->SetDiffuseF({1, 1, 1, 1});
    if (Source->FindBitmapEntryByName("Texture0")) Source->SetTexture(White.get());
    for (auto& Object : Primitives) {
      SCOPED_TRACE(fmt::format("{} on {}", Source->ClassName(), Object->ClassName()));
      Object->SetMaterialSource(Source);
      Object->SetTempContext(FContext.get());
      ASSERT_TRUE(FContext->BeginScene());
      FContext->Clear({TClearTarget::Color, TClearTarget::Depth}, Background, 1, 0);
      FContext->SetCameraMatrix(Camera->CameraMatrix());
      Object->RenderInternal();
      FContext->EndScene();
      Object->SetTempContext(nullptr);
      Object->SetMaterialSource(nullptr);
      EXPECT_FALSE(Source->DefaultMaterial()->ErrorOnBuildingShader());
      EXPECT_NE(PixelAt(Size / 2, Size / 2), Background);
      EXPECT_EQ(PixelAt(0, 0), Background);
    }
    delete Source;
  }
}
