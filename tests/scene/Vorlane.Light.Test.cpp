/*
 * Checks a light's defaults, its value ranges and its shader record, and how it loads from a
 * TLightDef. On creation a light gets a definition of its own; that definition's owner reference
 * is set only when the owning component is a mesh that already has a definition.
 * LightDescriptionEx copies the light's values into one shader record. Loading takes the
 * definition's name, clamps the values it copies, and takes the position from the transform and a
 * normalized direction.
 */
#include "Vorlane.Light.h"

#include "Vorlane.DefTypes.Lights.h"
#include "Vorlane.DefTypes.Mesh.h"
#include "Vorlane.Mesh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace Vorlane {
namespace {

TEST(TVorlaneLight, DefaultsAndItsOwnDefinition) {
  auto Owner = Create<TComponent>(nullptr);
  auto* Light = CreateOwned<TVorlaneLight>(Owner.get());
  ASSERT_NE(Light->Def(), nullptr);
  // Under a plain component the light's own definition hangs under no owner.
  EXPECT_EQ(Light->Def()->GetOwnerRef(), nullptr);
  EXPECT_EQ(Light->Ambient(), (TAlphaColorF{0, 0, 0, 1}));
  EXPECT_EQ(Light->Specular(), (TAlphaColorF{1, 1, 1, 1}));
  EXPECT_EQ(Light->Intensity(), 1.0f);
  EXPECT_EQ(Light->ConstantAttenuation(), 1.0f);
  EXPECT_EQ(Light->LinearAttenuation(), 0.0f);
  EXPECT_EQ(Light->QuadraticAttenuation(), 0.0f);
  EXPECT_EQ(Light->ScatteringIntensity(), 0.1f);
  EXPECT_EQ(Light->ScatteringExposure(), 0.0034f);
  EXPECT_EQ(Light->ScatteringDecay(), 1.0f);
  EXPECT_EQ(Light->ScatteringDensity(), 0.84f);

  // Owned by a mesh, the own definition hangs below the mesh's definition.
  auto Mesh = Create<TVorlaneMesh>(nullptr);
  TMeshDef MeshDef;
  // The mesh needs its definition before the light is created under it, since the light attaches
  // its own definition at creation.
  Mesh->SetDef(&MeshDef);
  auto* Inner = CreateOwned<TVorlaneLight>(Mesh.get());
  EXPECT_EQ(Inner->Def()->GetOwnerRef(), &MeshDef);
}

TEST(TVorlaneLight, SettersKeepTheirRanges) {
  auto Light = Create<TVorlaneLight>(nullptr);
  struct TCase {
    const char* Name;
    std::function<void(float)> Set;
    std::function<float()> Get;
    float Value, Expected;
  };
  // The expected values show intensity in [0, 10], exposure at most 1, decay at most 2, scattering
  // intensity at least 0 and density at most 10; linear attenuation keeps 50.
  const TCase Cases[] = {
      {"IntensityHigh", [&](float V) { Light->SetIntensity(V); }, [&] { return Light->Intensity(); }, 25, 10},
      {"IntensityLow", [&](float V) { Light->SetIntensity(V); }, [&] { return Light->Intensity(); }, -1, 0},
      {"Exposure", [&](float V) { Light->SetScatteringExposure(V); }, [&] { return Light->ScatteringExposure(); }, 5, 1},
      {"Decay", [&](float V) { Light->SetScatteringDecay(V); }, [&] { return Light->ScatteringDecay(); }, 3, 2},
      {"ScatterLow", [&](float V) { Light->SetScatteringIntensity(V); }, [&] { return Light->ScatteringIntensity(); }, -1, 0},
      {"Density", [&](float V) { Light->SetScatteringDensity(V); }, [&] { return Light->ScatteringDensity(); }, 12, 10},
      {"Linear", [&](float V) { Light->SetLinearAttenuation(V); }, [&] { return Light->LinearAttenuation(); }, 50, 50},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    C.Set(C.Value);
    EXPECT_EQ(C.Get(), C.Expected);
  }
  Light->SetScattering(7, 3);  // no such index
  // Reading an index with no slot gives 0, so the write above stored nothing.
  EXPECT_EQ(Light->GetScattering(7), 0.0f);
}

TEST(TVorlaneLight, ShaderRecordCarriesTheLightsOwnValues) {
  auto Light = Create<TVorlaneLight>(nullptr);
  Light->SetLightType(TLightType::Spot);
  // Read as ARGB, so red is 0x33 and blue is 0x99; the diffuse channels are these bytes divided by
  // 255.
  Light->SetColor(0xFF336699);
  Light->SetSpotCutOff(60);
  Light->Position()->SetPoint({1, 2, 3});
  Light->SetAmbient({0.25f, 0.5f, 0.75f, 1});
  Light->SetQuadraticAttenuation(0.5f);
  Light->SetIntensity(4);
  const TVorlaneShaderLight Record = Light->LightDescriptionEx();
  EXPECT_EQ(Record.LightType, static_cast<std::int32_t>(TLightType::Spot));
  // The position becomes a point with W = 1.
  EXPECT_EQ(Record.Position, (TVector3D{1, 2, 3, 1}));
  EXPECT_FLOAT_EQ(Record.Diffuse.R, 0x33 / 255.0f);
  EXPECT_FLOAT_EQ(Record.Diffuse.B, 0x99 / 255.0f);
  EXPECT_EQ(Record.Ambient, (TAlphaColorF{0.25f, 0.5f, 0.75f, 1}));
  EXPECT_EQ(Record.Specular, (TAlphaColorF{1, 1, 1, 1}));
  // Packs scattering intensity, exposure, decay and density, in that order, using the defaults.
  EXPECT_EQ(Record.Scattering, (TVector3D{0.1f, 0.0034f, 1.0f, 0.84f}));
  EXPECT_EQ(Record.SpotCutoff, 60.0f);
  // cos(60°) = 0.5, derived from the cutoff set above.
  EXPECT_NEAR(Record.SpotCosCutoff, 0.5f, 1e-6f);
  EXPECT_EQ(Record.ConstantAttenuation, 1.0f);
  EXPECT_EQ(Record.QuadraticAttenuation, 0.5f);
  EXPECT_EQ(Record.Intensity, 4.0f);
  EXPECT_EQ(Record.Enabled, 1);
}

TEST(TVorlaneLight, LoadsItsDefinitionAndPointsAlongItsDirection) {
  TLightDef Def;
  // The space in this id becomes an underscore in the light's name.
  Def.SetId("Sun Light");
  Def.LightType = TLightType::Spot;
  Def.Diffuse = {1, 0.5f, 0, 1};
  // Out of range on purpose: loading clamps 100 to 10 and the exposure of 4 to 1.
  Def.Intensity = 100;
  Def.ScatteringExposure = 4;
  Def.SpotCutOff = 30;
  Def.SpotExponent = 2;
  Def.SetTransform(TMatrix3D::CreateTranslation({4, 5, 6}));
  // The directions include lengths other than 1 and a diagonal; (1, -1, 1) must come out as about
  // (0.577, -0.577, 0.577).
  for (const TPoint3D Direction : {TPoint3D{0, 1, 0}, TPoint3D{0, 0, 2}, TPoint3D{-1, 0, 0}, TPoint3D{1, -1, 1}}) {
    Def.Direction = Direction;
    auto Light = Create<TVorlaneLight>(nullptr);
    Light->LoadFromDefinition(&Def);
    EXPECT_EQ(Light->Def(), &Def);
    EXPECT_EQ(Light->Name(), "Sun_Light");
    EXPECT_EQ(Light->LightType(), TLightType::Spot);
    EXPECT_EQ(Light->Color(), 0xFFFF8000u);  // 0.5 * 255 rounds half to even
    EXPECT_EQ(Light->Intensity(), 10.0f);
    EXPECT_EQ(Light->ScatteringExposure(), 1.0f);
    EXPECT_EQ(Light->SpotCutOff(), 30.0f);
    EXPECT_EQ(Light->SpotExponent(), 2.0f);
    const TLightDescription Description = Light->GetLightDescription();
    // Taken from the translation part of the definition's transform.
    EXPECT_EQ(Description.Position, (TPoint3D{4, 5, 6}));
    const TPoint3D Want = Direction.Normalize();
    EXPECT_NEAR(Description.Direction.X, Want.X, 1e-5f);
    EXPECT_NEAR(Description.Direction.Y, Want.Y, 1e-5f);
    EXPECT_NEAR(Description.Direction.Z, Want.Z, 1e-5f);
  }
  // A name already set stays.
  auto Named = Create<TVorlaneLight>(nullptr);
  Named->SetName("Light1");
  // Loading names the light only when it has no name yet.
  Named->LoadFromDefinition(&Def);
  EXPECT_EQ(Named->Name(), "Light1");
}

} // namespace
} // namespace Vorlane
