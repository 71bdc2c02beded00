/*
 * Tests the sky parameter record and the sky box material. Create(style) gives records that differ
 * only in the sun's diameter. A new material starts in procedural mode with fog allowed and the
 * style-0 record. Its setters clamp each value to a fixed range, and Crescent is read from the
 * sign of CrescentMoon. Every material instance hands out the same shader objects for each of the
 * five shader kinds.
 */
#include "Vorlane.SkyBox.Material.h"

#include "Vorlane.Platform.Shaders.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>

namespace Vorlane {
namespace {

// Styles 0 and 1 differ only in SunAngularDiameterDegrees, so the two records compare equal once
// that member is overwritten. The matrix and the fog mode start at zero.
TEST(TSkyBoxShaderData, StyleOnlyChangesTheSunDiameter) {
  TSkyBoxShaderData Zero = TSkyBoxShaderData::Create(0), One = TSkyBoxShaderData::Create(1);
  EXPECT_EQ(Zero.SunAngularDiameterDegrees, 0.1f);
  EXPECT_EQ(One.SunAngularDiameterDegrees, 0.05f);
  One.SunAngularDiameterDegrees = 0.1f;
  EXPECT_EQ(Zero, One);
  EXPECT_EQ(Zero.ModelViewProjMatrix, TMatrix3D{});
  EXPECT_EQ(Zero.FogMode, 0);
}

TEST(TVorlaneSkyBoxMaterial, NewMaterialIsProceduralWithFogAndDefaults) {
  auto Material = Create<TVorlaneSkyBoxMaterial>(nullptr);
  EXPECT_EQ(Material->Mode(), TVorlaneSkyBoxMode::ProceduralSkyBox);
  EXPECT_TRUE(Material->AllowFog());
  EXPECT_EQ(Material->ShaderData(), TSkyBoxShaderData::Create(0));
  EXPECT_EQ(Material->CubeMap(), nullptr);
}

TEST(TVorlaneSkyBoxMaterial, SettersClampToTheirRanges) {
  auto M = Create<TVorlaneSkyBoxMaterial>(nullptr);
  struct TCase {
    const char* Name;
    std::function<void()> Set;
    std::function<float()> Get;
    float Expected;
  };
  // Each setter runs before its getter, one case at a time on the same material M, which the
  // lambdas capture by reference. The bounds shown are: Turbidity at most 100, Azimuth at least
  // -1, CloudIterations at most 16, NumMolecules at least 100000, CloudAmplitude at least -10,
  // MieZenithLength at most 10000, and Luminance at least 0. StarSize 42 lies in range and is kept
  // as is.
  const TCase Cases[] = {
      {"Turbidity", [&] { M->SetTurbidity(250); }, [&] { return M->Turbidity(); }, 100},
      {"Azimuth", [&] { M->SetAzimuth(-3); }, [&] { return M->Azimuth(); }, -1},
      {"CloudIterations", [&] { M->SetCloudIterations(40); }, [&] { return float(M->CloudIterations()); }, 16},
      {"NumMolecules", [&] { M->SetNumMolecules(10); }, [&] { return M->NumMolecules(); }, 100000},
      {"CloudAmplitude", [&] { M->SetCloudAmplitude(-11); }, [&] { return M->CloudAmplitude(); }, -10},
      {"MieZenithLength", [&] { M->SetMieZenithLength(2e4f); }, [&] { return M->MieZenithLength(); }, 10000},
      {"Luminance", [&] { M->SetLuminance(-1); }, [&] { return M->Luminance(); }, 0},
      {"InRange", [&] { M->SetStarSize(42); }, [&] { return M->StarSize(); }, 42},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    C.Set();
    EXPECT_EQ(C.Get(), C.Expected);
  }
  // Vector setters clamp each element on its own. Primaries are held to [1e-9, 1], so 0 becomes
  // 1e-9 and 2 becomes 1. MieKCoefficient elements are held to [0, 1], so 2 becomes 1, -1 becomes
  // 0 and 1.5 becomes 1.
  M->SetPrimaries({0, 2, 0.5f});
  EXPECT_EQ(M->Primaries(), (TPoint3D{1e-9f, 1, 0.5f}));
  M->SetMieKCoefficient({2, -1, 0.5f, 1.5f});
  EXPECT_EQ(M->MieKCoefficient(), (TVector3D{1, 0, 0.5f, 1}));
}

TEST(TVorlaneSkyBoxMaterial, CrescentIsTheSignOfTheMoon) {
  auto M = Create<TVorlaneSkyBoxMaterial>(nullptr);
  // The default CrescentMoon of 0.03 is positive, so Crescent is true. SetCrescent only flips the
  // sign of that magnitude, and writing a positive CrescentMoon directly turns Crescent back on.
  EXPECT_TRUE(M->Crescent());
  M->SetCrescent(false);
  EXPECT_EQ(M->CrescentMoon(), -0.03f);
  EXPECT_FALSE(M->Crescent());
  M->SetCrescent(true);
  EXPECT_EQ(M->CrescentMoon(), 0.03f);
  M->SetCrescent(false);
  M->SetCrescentMoon(0.5f);
  EXPECT_TRUE(M->Crescent());
}

TEST(TVorlaneSkyBoxMaterial, InstancesShareTheShadersOfEachKind) {
  // Every sky box draws with the same five shaders (and so the same programs):
  // a sky box made anew links nothing more.
  auto First = Create<TVorlaneSkyBoxMaterial>(nullptr);
  auto Second = Create<TVorlaneSkyBoxMaterial>(nullptr);
  // Each key joins the shader's name and its kind, so five keys means the five kinds resolve to
  // five different name and kind pairs.
  std::set<std::string> Names;
  for (TSkyBoxShader S : {TSkyBoxShader::CubeMapVertex, TSkyBoxShader::ProceduralVertex, TSkyBoxShader::CubeMapPixel,
                          TSkyBoxShader::ProceduralPixel, TSkyBoxShader::BlankPixel}) {
    const TContextShader* Shader = First->Shader(S);
    ASSERT_NE(Shader, nullptr);
    EXPECT_EQ(Second->Shader(S), Shader);
    EXPECT_EQ(Shader->Name(), SkyBoxShaderName(S));
    Names.insert(Shader->Name() + (Shader->Kind() == TContextShaderKind::VertexShader ? "/v" : "/p"));
  }
  EXPECT_EQ(Names.size(), 5u);
  EXPECT_EQ(First->Shader(TSkyBoxShader::BlankPixel)->Name(), "SkyBoxBlank.fps");
  // The cube map pixel shader's first source declares a single texture variable, CubeMap. The
  // procedural vertex shader declares none.
  const auto& Variables = First->Shader(TSkyBoxShader::CubeMapPixel)->Sources().at(0).Variables;
  ASSERT_EQ(Variables.size(), 1u);
  EXPECT_EQ(Variables[0].Name, "CubeMap");
  EXPECT_EQ(Variables[0].Kind, TContextShaderVariableKind::Texture);
  EXPECT_TRUE(First->Shader(TSkyBoxShader::ProceduralVertex)->Sources().at(0).Variables.empty());
}

} // namespace
} // namespace Vorlane
