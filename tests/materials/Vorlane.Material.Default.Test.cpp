// The default material and its source without a GPU: property-to-define rules,
// clamps, the texture pools and slots, the shader data record and the data half
// of the per-draw apply.

#include "Vorlane.Material.Default.Apply.h"
#include "Vorlane.Material.Default.Source.h"
#include "Vorlane.Controller.Passes.CustomDepth.h"
#include "Vorlane.Rendering.PassController.h"
#include "Vorlane.Platform.FreeLater.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <functional>
#include <iterator>

using namespace Vorlane;

namespace {

class DefaultMaterialTest : public ::testing::Test {
protected:
  std::unique_ptr<TComponent> FOwner = std::make_unique<TComponent>(nullptr);
  TVorlaneDefaultMaterialSource* FSource = CreateOwned<TVorlaneDefaultMaterialSource>(FOwner.get());
  TVorlaneDefaultMaterial& M() { return *FSource->DefaultMaterial(); }
  bool Vertex(const char* AName) { return M().VertexShaderNode()->Defined(AName); }
  bool Fragment(const char* AName) { return M().FragmentShaderNode()->Defined(AName); }
  std::vector<std::string> PoolNames() {
    std::vector<std::string> Names;
    for (const auto& Entry : *FSource->Bitmaps()) Names.push_back(Entry->Name());
    return Names;
  }
};

} // namespace

TEST(ShaderDataTest, CreateGivesTheDefaults) {
  const TVorlaneShaderData D = TVorlaneShaderData::Create();
  EXPECT_EQ(D.ShadingModel, 2);
  EXPECT_EQ(D.LightsCount, 0);
  EXPECT_EQ(D.Options, 0);
  EXPECT_EQ(D.Lights[31].Enabled, 0);
  EXPECT_EQ(D.FogMode, 3);
  EXPECT_FLOAT_EQ(D.FogStart, 100);
  EXPECT_FLOAT_EQ(D.FogEnd, 500);
  EXPECT_EQ(D.ViewSize.Z, 1);
  EXPECT_EQ(D.ViewSize.W, 1000);
  EXPECT_EQ(D.ViewSize.X, 0);
  EXPECT_EQ(D.PassData.ShadowMapMatrix[7], TMatrix3D{});
  EXPECT_EQ(D.Material.Texture[15].Tiling[1], 1);
  EXPECT_EQ(D.Material.Shininess, 32);
}

TEST_F(DefaultMaterialTest, NewMaterialDefinesAndNames) {
  for (const char* Name : {"CLIPPINGPLANE", "BLINNPHONG"}) {
    EXPECT_TRUE(Vertex(Name)) << Name;
    EXPECT_TRUE(Fragment(Name)) << Name;
  }
  EXPECT_FALSE(Fragment("PHONG"));
  EXPECT_FALSE(Fragment("PBR"));
  EXPECT_TRUE(FSource->Bitmaps()->Count() == 0);
  EXPECT_FLOAT_EQ(M().ShaderData().PassData.PBRMetallic, 0.25f);
  EXPECT_EQ(M().ShaderData().PassData.ParallaxLevels, 16);

  auto* Other = CreateOwned<TVorlaneDefaultMaterialSource>(FOwner.get());
  M().RegisterShaders();
  Other->DefaultMaterial()->RegisterShaders();
  EXPECT_NE(M().VertexShader()->Name(), Other->DefaultMaterial()->VertexShader()->Name());
  EXPECT_EQ(M().PixelShader()->Name(), fmt::format("default-{:016X}.fps", M().InstanceNumber()));
}

TEST_F(DefaultMaterialTest, ExclusionOfEnvironmentAndTexturingRules) {
  FSource->SetReflections(true);
  FSource->SetRefractions(true);
  FSource->SetEnvironment(true);
  EXPECT_TRUE(Fragment("ENVIRONMENT"));
  EXPECT_FALSE(Vertex("REFLECTION"));
  EXPECT_FALSE(Fragment("REFRACTION"));
  EXPECT_FALSE(FSource->Reflections());
  FSource->SetReflections(true);
  EXPECT_FALSE(FSource->Environment());
  EXPECT_FALSE(Vertex("ENVIRONMENT"));

  FSource->SetUseTexturing(false);
  FSource->SetUseTexture0(true);
  EXPECT_TRUE(FSource->UseTexturing());
  EXPECT_NE(FSource->FindBitmapEntryByName("Texture0"), nullptr);
  FSource->SetUseTexturing(false);
  EXPECT_FALSE(Fragment("USE_TEXTURE0"));
}

TEST_F(DefaultMaterialTest, ShadowsFollowTheMethod) {
  FSource->SetShadowMethod(TVorlaneShadowMethod::VarianceShadowMapping);
  EXPECT_FALSE(Fragment("VARIANCESHADOWMAPPING")); // shadows off: no define
  FSource->SetShadows(true);
  EXPECT_TRUE(Vertex("SHADOW") && Fragment("VARIANCESHADOWMAPPING"));
  EXPECT_FALSE(Fragment("SHADOWMAPPING"));
  // Only the shadow map the shaders sample is a slot.
  const auto Names = PoolNames();
  EXPECT_EQ(std::count(Names.begin(), Names.end(), "ShadowMapTexture0"), 1);
  EXPECT_EQ(std::count(Names.begin(), Names.end(), "ShadowMapTexture1"), 0);
  FSource->SetShadows(false);
  EXPECT_FALSE(Fragment("SHADOW") || Fragment("VARIANCESHADOWMAPPING"));
  // Switched on the material itself, past the source and its pool, the program
  // still declares the sampler it reads.
  M().SetUseLighting(true);
  M().SetShadows(true);
  const std::string Text(M().FragmentShaderSource().Code.begin(), M().FragmentShaderSource().Code.end());
  EXPECT_NE(Text.find("_ShadowMapTexture0, _PassData[0]._ShadowMapMatrix[0]"), std::string::npos);
  EXPECT_NE(Text.find("uniform sampler2D _ShadowMapTexture0;"), std::string::npos);
}

TEST_F(DefaultMaterialTest, SettersClamp) {
  FSource->SetShadingIntensity(12);
  EXPECT_EQ(FSource->ShadingIntensity(), 10);
  FSource->SetParallaxLevels(2);
  EXPECT_EQ(FSource->ParallaxLevels(), 4);
  FSource->SetMetallicBias(-1);
  EXPECT_EQ(FSource->MetallicBias(), 0);
  FSource->SetNormalIntensity(11);
  EXPECT_EQ(FSource->NormalIntensity(), 10);
  FSource->SetColor(0x80FF0001);
  EXPECT_EQ(FSource->Diffuse(), 0x80FF0001u);
  EXPECT_EQ(FSource->Ambient(), 0xFF808080u);
  EXPECT_EQ(FSource->Specular(), 0xFFBFBFBFu);
}

// Time values are steady seconds of this process, so a float keeps milliseconds
// however long the machine has been up.
TEST_F(DefaultMaterialTest, TimeIsSteadySecondsFromProcessStart) {
  M().SetMeasureTime(true);
  const double Now = TVorlaneDefaultMaterial::Now();
  EXPECT_NEAR(M().StartTime(), Now, 1.0);
  EXPECT_EQ(M().RenderTime(), M().StartTime());
  EXPECT_EQ(M().LastTime(), M().StartTime());
  EXPECT_EQ(M().DeltaTime(), 0);
  EXPECT_LE(Now, TVorlaneDefaultMaterial::Now());
}

// The setters that change a source's material or its pool, each as a caller
// makes it; the preparation runs before any change handler is set.
struct TSourceSetter {
  const char* Name;
  std::function<void(TVorlaneDefaultMaterialSource&)> Prepare;
  std::function<void(TVorlaneDefaultMaterialSource&)> Set;
};

const TSourceSetter* SourceSetters(std::size_t& ACount) {
  static const auto WithTexture = [](TVorlaneDefaultMaterialSource& S) { S.SetUseTexture0(true); };
  static const auto Nothing = [](TVorlaneDefaultMaterialSource&) {};
  static const TSourceSetter Setters[] = {
      {"SetUseTexture0", Nothing, [](auto& S) { S.SetUseTexture0(true); }},
      {"SetShadows", Nothing, [](auto& S) { S.SetShadows(true); }},
      {"SetShadowMethod", Nothing, [](auto& S) { S.SetShadowMethod(TVorlaneShadowMethod::VarianceShadowMapping); }},
      {"SetEnvironment", Nothing, [](auto& S) { S.SetEnvironment(true); }},
      {"SetReflections", Nothing, [](auto& S) { S.SetReflections(true); }},
      {"SetRefractions", Nothing, [](auto& S) { S.SetRefractions(true); }},
      {"SetUseLighting", Nothing, [](auto& S) { S.SetUseLighting(false); }},
      {"SetSurfaceShaderText", Nothing,
       [](auto& S) { S.SetSurfaceShaderText("void SurfaceShader(inout TLocals DATA){\r\n}\r\n"); }},
      {"SetTextureTiling", WithTexture, [](auto& S) { S.SetTextureTiling(0, {2, 2}); }},
      {"SetTexture", WithTexture,
       [](auto& S) {
         TBitmap Picture(2, 2);
         S.SetTexture(&Picture);
       }},
      {"pool entry's bitmap resized", WithTexture, [](auto& S) { S.FindBitmapByName("Texture0")->SetSize(4, 4); }},
      {"RemoveBitmap", WithTexture, [](auto& S) { S.RemoveBitmap("Texture0"); }},
      {"pool Clear", WithTexture, [](auto& S) { S.Bitmaps()->Clear(); }},
      {"AddBitmap", Nothing,
       [](auto& S) {
         S.AddBitmap("Extra", TPixelFormatEx::RGBA8, TPixelFormatEx::BGRA, TVorlaneTextureDataType::dtUnsignedByte,
                     false, false, false, TContextShaderKind::PixelShader, TVorlaneTextureKind::Texture2D);
       }},
      {"SetDepthPass", Nothing,
       [](auto& S) { S.SetDepthPass(CreateOwned<TVorlaneRenderPassController>(&S)); }},
      {"depth pass deleted", [](auto& S) { S.SetDepthPass(CreateOwned<TVorlaneRenderPassCustomDepth>(&S)); },
       [](auto& S) { delete S.DepthPass(); }},
  };
  ACount = std::size(Setters);
  return Setters;
}

// A source's change handler (caller code) that frees the source directly ends the
// program with the one line, whichever setter fired it: the change pins the source.
TEST(DefaultMaterialDeathTest, EverySetterEndsTheProgramWhenTheChangeHandlerFreesTheSource) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  std::size_t Count = 0;
  const TSourceSetter* Setters = SourceSetters(Count);
  for (std::size_t I = 0; I < Count; ++I) {
    const TSourceSetter& Setter = Setters[I];
    SCOPED_TRACE(Setter.Name);
    EXPECT_DEATH(
        {
          auto* Owner = new TComponent(nullptr);
          auto* Source = CreateOwned<TVorlaneDefaultMaterialSource>(Owner);
          Source->SetName("Source1");
          Setter.Prepare(*Source);
          Source->OnChange = [](TMaterialSource* ASender) { delete ASender; };
          Setter.Set(*Source);
        },
        "TVorlaneDefaultMaterialSource \"Source1\" was freed during OnChange while that call still uses it: free "
        "it with FreeLater");
  }
}

// The material's own change (caller code may set it in place of the source's) is
// called with the material pinned: a handler there that frees the source, and the
// material with it, ends the program with the line that names what went first.
TEST(DefaultMaterialDeathTest, EverySetterEndsTheProgramWhenTheMaterialsChangeFreesTheSource) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  std::size_t Count = 0;
  const TSourceSetter* Setters = SourceSetters(Count);
  for (std::size_t I = 0; I < Count; ++I) {
    const TSourceSetter& Setter = Setters[I];
    SCOPED_TRACE(Setter.Name);
    EXPECT_DEATH(
        {
          auto* Owner = new TComponent(nullptr);
          auto* Source = CreateOwned<TVorlaneDefaultMaterialSource>(Owner);
          Setter.Prepare(*Source);
          Source->Material()->OnChange = [Source](TMaterial*) { delete Source; };
          Setter.Set(*Source);
        },
        "was freed during On[A-Za-z]+ while that call still uses it: free it with FreeLater");
  }
}

// The handler (the source's change or the material's) gives the source to FreeLater
// instead: the setter runs to its end with the source whole, the source goes when
// the queue is drained, and what is left (the owner, another source) is as if the
// freed one had never been.
TEST_F(DefaultMaterialTest, AChangeHandlerFreesTheSourceLaterWithFreeLater) {
  std::size_t Count = 0;
  const TSourceSetter* Setters = SourceSetters(Count);
  auto* Other = CreateOwned<TVorlaneDefaultMaterialSource>(FOwner.get());
  const int Components = FOwner->ComponentCount();
  const std::string OtherShader = Other->DefaultMaterial()->FragmentShaderNode()->ToString();
  for (const bool ViaMaterial : {false, true}) {
    for (std::size_t I = 0; I < Count; ++I) {
      const TSourceSetter& Setter = Setters[I];
      SCOPED_TRACE(std::string(Setter.Name) + (ViaMaterial ? " (the material's change)" : " (the source's change)"));
      auto* Source = CreateOwned<TVorlaneDefaultMaterialSource>(FOwner.get());
      Setter.Prepare(*Source);
      const TGuardedPtr<TVorlaneDefaultMaterialSource> Watched(Source);
      if (ViaMaterial)
        Source->Material()->OnChange = [Source](TMaterial*) { FreeLater(Source); };
      else
        Source->OnChange = [](TMaterialSource* ASender) { FreeLater(ASender); };
      Setter.Set(*Source);
      EXPECT_NE(Watched.Get(), nullptr);
      EXPECT_TRUE(DrainFreeLater());
      EXPECT_EQ(Watched.Get(), nullptr);
      EXPECT_EQ(FreeLaterPending(), 0);
      EXPECT_EQ(FOwner->ComponentCount(), Components);
      EXPECT_EQ(Other->DefaultMaterial()->FragmentShaderNode()->ToString(), OtherShader);
    }
  }
}

// Freeing directly what the change still uses and did not name (here the
// source's owner, which the change pins with the source) ends the program
// with the one line that says so.
TEST(DefaultMaterialDeathTest, AChangeHandlerThatFreesTheSourcesOwnerEndsTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        auto* Owner = new TComponent(nullptr);
        Owner->SetName("Owner");
        auto* Source = CreateOwned<TVorlaneDefaultMaterialSource>(Owner);
        Source->OnChange = [Owner](TMaterialSource*) { delete Owner; };
        Source->SetUseTexture0(true);
      },
      "TComponent \"Owner\" was freed during OnChange while that call still uses it: free it with FreeLater");
}

TEST_F(DefaultMaterialTest, PoolLimitAppliesToNewEntriesOnly) {
  for (int I = 0; I < TVorlaneDefaultMaterialSource::MaxPoolEntries; ++I)
    FSource->AddBitmap(fmt::format("Extra{}", I), TPixelFormatEx::RGBA8, TPixelFormatEx::BGRA,
                       TVorlaneTextureDataType::dtUnsignedByte, false, false, false, TContextShaderKind::PixelShader,
                       TVorlaneTextureKind::Texture2D);
  try {
    FSource->AddBitmap("Extra16", TPixelFormatEx::RGBA8, TPixelFormatEx::BGRA, TVorlaneTextureDataType::dtUnsignedByte,
                       false, false, false, TContextShaderKind::PixelShader, TVorlaneTextureKind::Texture2D);
    FAIL();
  } catch (const Exception& E) {
    EXPECT_EQ(E.Message(), "failed to add bitmap to pool - maximum number of textures in pool reached = 16");
  }
  // An existing entry can still be refreshed in a full pool.
  EXPECT_NO_THROW(FSource->AddBitmap("Extra3", TPixelFormatEx::RGBA8, TPixelFormatEx::BGRA,
                                     TVorlaneTextureDataType::dtUnsignedByte, false, false, false,
                                     TContextShaderKind::PixelShader, TVorlaneTextureKind::Texture2D));
  EXPECT_THROW(FSource->AddBitmap("", TPixelFormatEx::RGBA8, TPixelFormatEx::BGRA,
                                  TVorlaneTextureDataType::dtUnsignedByte, false, false, false,
                                  TContextShaderKind::PixelShader, TVorlaneTextureKind::Texture2D),
               Exception);
  // The material declares a sampler per named pool entry.
  const std::string Text(M().FragmentShaderSource().Code.begin(), M().FragmentShaderSource().Code.end());
  EXPECT_NE(Text.find("uniform sampler2D _Extra15;"), std::string::npos);
}

TEST_F(DefaultMaterialTest, PoolNamesMustBeIdentifiers) {
  auto* Entry = FSource->Bitmaps()->Add();
  EXPECT_THROW(Entry->SetName("a;} void main(){"), EArgumentException);
  EXPECT_NO_THROW(Entry->SetName("Detail_1"));
}

TEST_F(DefaultMaterialTest, EnvironmentSlotChangesKindAndMovesToTheEnd) {
  FSource->SetUseTexture0(true);
  FSource->SetEnvironment(true);
  EXPECT_EQ(FSource->FindBitmapEntryByName("EnvironmentTexture")->TextureKind(), TVorlaneTextureKind::CubeMap);
  FSource->AddBitmap("EnvironmentTexture", TPixelFormatEx::RGBA8, TPixelFormatEx::RGBA,
                     TVorlaneTextureDataType::dtUnsignedByte, true, false, true, TContextShaderKind::PixelShader,
                     TVorlaneTextureKind::Texture2D);
  EXPECT_EQ(PoolNames().back(), "EnvironmentTexture");
  EXPECT_EQ(FSource->FindBitmapEntryByName("EnvironmentTexture")->TextureKind(), TVorlaneTextureKind::Texture2D);
}

TEST_F(DefaultMaterialTest, SamplerArrayOfThePool) {
  M().Textures()->SetDeclareAsArray(true);
  for (const char* Name : {"A", "B", "C"}) M().Textures()->Add()->SetName(Name);
  M().DoChange();
  const std::string Text(M().FragmentShaderSource().Code.begin(), M().FragmentShaderSource().Code.end());
  EXPECT_NE(Text.find("uniform sampler2D _PoolTexture[3];"), std::string::npos);
  const auto& Variables = M().FragmentShaderSource().Variables;
  ASSERT_EQ(Variables.size(), 3u);
  EXPECT_EQ(Variables[2].Name, "PoolTexture[2]");
  EXPECT_EQ(M().ShaderData().Material.PoolTextures, 3);
  M().Textures()->Clear();
  M().DoChange();
  const std::string Empty(M().FragmentShaderSource().Code.begin(), M().FragmentShaderSource().Code.end());
  EXPECT_NE(Empty.find("uniform sampler2D _PoolTexture[1];"), std::string::npos);
  EXPECT_EQ(M().ShaderData().Material.PoolTextures, 0);
}

// Whether the pool is declared as a sampler array is the material's own setting:
// a change of the source's bitmaps rebuilds the texture pool but neither resets
// the setting nor takes the bitmap pool's flag in its place.
TEST_F(DefaultMaterialTest, BitmapUpdatesKeepTheMaterialsSamplerArraySetting) {
  FSource->SetUseTexture0(true);
  M().Textures()->SetDeclareAsArray(true);
  FSource->SetTextureTiling(0, {2, 2});
  EXPECT_TRUE(M().Textures()->DeclareAsArray());
  const std::string Text(M().FragmentShaderSource().Code.begin(), M().FragmentShaderSource().Code.end());
  EXPECT_NE(Text.find("uniform sampler2D _PoolTexture["), std::string::npos);

  M().Textures()->SetDeclareAsArray(false);
  FSource->Bitmaps()->SetDeclareAsArray(true);
  FSource->SetTextureTiling(0, {1, 1});
  EXPECT_FALSE(M().Textures()->DeclareAsArray());
}

TEST_F(DefaultMaterialTest, TextureAccessorsRaiseForMissingSlots) {
  try {
    (void)FSource->Texture();
    FAIL();
  } catch (const Exception& E) {
    EXPECT_EQ(E.Message(), "Texture0 not activated in material");
  }
  FSource->SetDesigning(true);
  EXPECT_EQ(FSource->NormalMap(), nullptr);
}

TEST_F(DefaultMaterialTest, RemovedPassesLeaveEveryInput) {
  auto* Pass = CreateOwned<TVorlaneRenderPassController>(FOwner.get());
  FSource->SetDepthPass(Pass);
  FSource->SetShadowMapPass(5, Pass);
  EXPECT_TRUE(Fragment("DEPTH"));
  delete Pass;
  EXPECT_EQ(FSource->DepthPass(), nullptr);
  EXPECT_EQ(FSource->GetShadowMapPass(5), nullptr);
  EXPECT_FALSE(Fragment("DEPTH"));
}

// A caller who deletes a depth pass (no handler anywhere) leaves the source whole:
// every later use works, a new pass, a rebuild and the source's own end included,
// and the pass's end does not come back to a source that went before it.
TEST_F(DefaultMaterialTest, ADeletedDepthPassLeavesTheSourceWholeForItsLaterUse) {
  for (const bool SourceFirst : {false, true}) {
    SCOPED_TRACE(SourceFirst ? "the source goes before the second pass" : "the second pass goes first");
    auto* Source = CreateOwned<TVorlaneDefaultMaterialSource>(FOwner.get());
    auto* Pass = CreateOwned<TVorlaneRenderPassCustomDepth>(FOwner.get());
    Source->SetDepthPass(Pass);
    Source->SetShadowMapPass(0, Pass);
    delete Pass;
    EXPECT_EQ(Source->DepthPass(), nullptr);
    EXPECT_EQ(Source->GetShadowMapPass(0), nullptr);
    auto* Next = CreateOwned<TVorlaneRenderPassController>(FOwner.get());
    Source->SetDepthPass(Next);
    Source->SetShadows(true);
    Source->SetUseTexture0(true);
    EXPECT_EQ(Source->DepthPass(), Next);
    EXPECT_TRUE(Source->DefaultMaterial()->FragmentShaderNode()->Defined("DEPTH"));
    if (SourceFirst) {
      FOwner->RemoveComponent(Source).reset();
      delete Next;
    } else {
      delete Next;
      EXPECT_EQ(Source->DepthPass(), nullptr);
      EXPECT_FALSE(Source->DefaultMaterial()->FragmentShaderNode()->Defined("DEPTH"));
      FOwner->RemoveComponent(Source).reset();
    }
  }
  EXPECT_EQ(FOwner->ComponentCount(), 1);
}

TEST(FillShaderDataTest, MatricesBoxesOptionsAndEye) {
  TVorlaneShaderData D = TVorlaneShaderData::Create();
  TVorlaneFrameInputs In;
  In.Model = TMatrix3D::CreateScaling({2, 2, 2});
  In.View = TMatrix3D::CreateTranslation({1, 2, 3}); // the eye at (-1, -2, -3)
  In.Scene = TBoundingBox::Create(TPoint3D{-5, -5, -5}, TPoint3D{5, 5, 5});
  In.Frustum = TBoundingBox::Create(TPoint3D{0, -10, -1}, TPoint3D{10, 1, 1});
  In.Width = 640;
  In.Height = 480;
  In.Translucent = true;
  In.ClippingPlane = TVector3D{1, 0, 0, 0};
  In.NormalIntensity = 2;
  In.InverseNormalMapping = true;
  FillShaderData(D, In);
  EXPECT_FLOAT_EQ(D.ModelNormalMatrix.m11, 0.5f);
  EXPECT_EQ(D.BoundaryMin.X, 0);
  EXPECT_EQ(D.BoundaryMax.Y, 1);
  EXPECT_EQ(D.BoundaryMin.W, 1);
  EXPECT_EQ(D.ViewSize.X, 640);
  EXPECT_EQ(D.ViewSize.W, 1000);
  EXPECT_EQ(D.Options, 3);
  EXPECT_FLOAT_EQ(D.EyePos.X, -1);
  EXPECT_FLOAT_EQ(D.EyePos.Z, -3);
  EXPECT_EQ(D.PassData.NormalIntensity, -2);
  // A singular model matrix gives the identity normal matrix.
  In.Model = TMatrix3D{};
  FillShaderData(D, In);
  EXPECT_EQ(D.ModelNormalMatrix, TMatrix3D::Identity());
}

TEST(FillShaderDataTest, LightsPackedAndFogClamped) {
  TVorlaneShaderData D = TVorlaneShaderData::Create();
  std::vector<TVorlaneShaderLight> Lights(45);
  for (std::size_t I = 0; I < Lights.size(); ++I) {
    Lights[I].Enabled = (I % 9 == 4) ? 0 : 1;
    Lights[I].Intensity = static_cast<float>(I);
  }
  TVorlaneFrameInputs In;
  In.Lights = Lights;
  In.Fog = TVorlaneFogSettings::Create(true, 4, 0.5f, 0, 5000);
  const TPointF Tilings[] = {{2, 3}, {4, 5}};
  In.PoolTilings = std::span<const TPointF>(Tilings);
  In.Opacity = 0.25f;
  FillShaderData(D, In);
  EXPECT_EQ(D.LightsCount, 32);
  EXPECT_EQ(D.Lights[4].Intensity, 5); // light 4 is off: no gap
  EXPECT_EQ(D.FogMode, 5);
  EXPECT_FLOAT_EQ(D.FogStart, 0.1f);
  EXPECT_EQ(D.FogEnd, 1000);
  EXPECT_EQ(D.Material.Textures, 2);
  EXPECT_EQ(D.Material.Texture[1].Tiling[0], 4);
  EXPECT_EQ(D.Material.Features.X, 0.25f);
}

// The normal matrix of an affine model (the usual case, taken by a shorter path)
// is the transposed inverse, as for any other matrix.
TEST(FillShaderDataTest, NormalMatrixOfAnAffineModelIsTheTransposedInverse) {
  const TMatrix3D Models[] = {
      TMatrix3D::CreateScaling({2, 0.5f, 3}) * TMatrix3D::CreateRotation({1, 2, 3}, 0.7f) *
          TMatrix3D::CreateTranslation({4, -5, 6}),
      TMatrix3D::CreateRotation({0, 1, 0}, 2.0f) * TMatrix3D::CreateTranslation({0.1f, 0, -20}),
      TMatrix3D::CreateScaling({0, 1, 1}), // singular: the identity
  };
  for (const TMatrix3D& M : Models) {
    const TMatrix3D Expected = M.Determinant() == 0 ? TMatrix3D::Identity() : M.Inverse().Transpose();
    const TMatrix3D N = ModelNormalMatrix(M);
    for (int I = 0; I < 4; ++I)
      for (int J = 0; J < 4; ++J) EXPECT_NEAR(N.Get(I, J), Expected.Get(I, J), 1e-5f) << I << "," << J;
  }
}
