// The editor's "Reference" inputs read and write scene values by dotted paths: a
// component of the scene, then published properties, nested objects and record
// fields ("Light1.Position.X").

#include "Vorlane.Camera.h"
#include "Vorlane.Context.Texturing.h"
#include "Vorlane.Cube.h"
#include "Vorlane.Light.h"
#include "Vorlane.SkyBox.h"

#include "Vorlane.Platform.Graphics.h"
#include "Vorlane.Scene.QuadDef.h"
#include "Vorlane.Platform.Rtti.h"
#include "Vorlane.Platform.SysUtils.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Vorlane {
namespace {

// A root component owns five named scene objects. The first segment of every path names one of
// them, and the field pointers stay valid as long as FScene lives.
class TSceneProperties : public ::testing::Test {
protected:
  void SetUp() override {
    FScene = Create<TComponent>(nullptr);
    FLight = CreateOwned<TLight>(FScene.get());
    FLight->SetName("Light1");
    FSun = CreateOwned<TVorlaneLight>(FScene.get());
    FSun->SetName("Sun");
    FCube = CreateOwned<TVorlaneCube>(FScene.get());
    FCube->SetName("Cube1");
    FSky = CreateOwned<TVorlaneSkyBox>(FScene.get());
    FSky->SetName("SkyBox");
    FRig = CreateOwned<TVorlaneSmoothCameraController>(FScene.get());
    FRig->SetName("Rig");
  }

  // Head: a component of the scene; the rest: a property path on it.
  std::optional<TPropertyPath> Resolve(const std::string& APath) {
    // With no dot, find returns npos: substr(0, npos) takes the whole string, and Dot + 1 wraps to
    // 0. The full string is then also passed as the property path.
    const std::size_t Dot = APath.find('.');
    TComponent* Root = FScene->FindComponent(APath.substr(0, Dot));
    if (Root == nullptr) return std::nullopt;
    return ResolvePropertyPath(Root, std::string_view(APath).substr(Dot + 1));
  }

  double Read(const std::string& APath) {
    auto Path = Resolve(APath);
    EXPECT_TRUE(Path.has_value()) << APath;
    // The sentinel lets the caller's comparison fail as well, after the expectation above has
    // already reported the path.
    if (!Path) return -12345;
    const TValue Value = Path->GetValue();
    // Float properties read back through AsExtended. Every other kind reads as its ordinal, so
    // booleans and sets come back as integers, such as the Rig.Types bit mask.
    return Value.Kind() == TTypeKind::tkFloat ? Value.AsExtended() : double(Value.AsOrdinal());
  }

  void Write(const std::string& APath, double AValue) {
    auto Path = Resolve(APath);
    ASSERT_TRUE(Path.has_value()) << APath;
    ASSERT_TRUE(Path->Writable()) << APath;
    const TTypeInfo* Type = Path->TypeInfo();
    // The value is built for the property's own type info. For ordinals, static_cast truncates
    // toward zero, so writing 2.5 to an integer property would store 2.
    if (Type->Kind() == TTypeKind::tkFloat)
      Path->SetValue(TValue::FromFloat(Type, AValue));
    else
      Path->SetValue(TValue::FromOrdinal(Type, static_cast<std::int64_t>(AValue)));
  }

  std::unique_ptr<TComponent> FScene;
  TLight* FLight = nullptr;
  TVorlaneLight* FSun = nullptr;
  TVorlaneCube* FCube = nullptr;
  TVorlaneSkyBox* FSky = nullptr;
  TVorlaneSmoothCameraController* FRig = nullptr;
};

TEST_F(TSceneProperties, NestedPositionsAreReadAndWritten) {
  FLight->Position()->SetPoint({1, 2, 3});
  EXPECT_EQ(Read("Light1.Position.X"), 1);
  EXPECT_EQ(Read("Light1.Position.Z"), 3);
  Write("Light1.Position.Y", 7.5);
  EXPECT_EQ(FLight->Position()->Y(), 7.5f);
  // The light description is read after the write, so it must already hold the new Y.
  EXPECT_EQ(FLight->GetLightDescription().Position, (TPoint3D{1, 7.5f, 3}));  // the matrix follows
  Write("Cube1.RotationAngle.Y", 90);
  EXPECT_EQ(FCube->RotationAngle()->Y(), 90);
  Write("Cube1.Scale.Z", 4);
  EXPECT_EQ(FCube->Scale()->Z(), 4);
  EXPECT_EQ(Read("Light1.SpotCutOff"), 180);
}

TEST_F(TSceneProperties, FrameworkObjectsPublishTheirOwnValues) {
  // 25 is written but 10 is read back, so the write goes through the property's setter rather than
  // the field.
  Write("Sun.Intensity", 25);  // the setter's range applies
  EXPECT_EQ(FSun->Intensity(), 10);
  Write("Sun.ScatteringDecay", 0.5);
  EXPECT_EQ(FSun->ScatteringDecay(), 0.5f);
  Write("Cube1.SubdivisionsWidth", 3);
  EXPECT_EQ(FCube->SubdivisionsWidth(), 3);
  Write("SkyBox.Turbidity", 2);
  EXPECT_EQ(FSky->Turbidity(), 2);
  EXPECT_EQ(Read("SkyBox.MieKCoefficientX"), FSky->MieKCoefficientX());
  EXPECT_EQ(Read("Cube1.Width"), 1);
  // A missing component or an unknown name yields an empty optional, not an exception.
  EXPECT_FALSE(Resolve("Cube1.Position.W").has_value());
  EXPECT_FALSE(Resolve("Light1.Nothing").has_value());
}

TEST_F(TSceneProperties, MeshesPublishNameCullingInstancesAndCoordinates) {
  auto Name = Resolve("Cube1.QualifiedName");
  ASSERT_TRUE(Name.has_value());
  Name->SetValue(TValue::From(std::string("Box")));
  EXPECT_EQ(FCube->QualifiedName(), "Box");
  Write("Cube1.FrustumCullingCheck", 0);
  EXPECT_FALSE(FCube->FrustumCullingCheck());

  FCube->AddInstanceItem("A", TMatrix3D::CreateTranslation({1, 0, 0}));
  EXPECT_EQ(Read("Cube1.Instances.Count"), 1);
  // Writing the instances takes over another mesh's items.
  auto* Other = CreateOwned<TVorlaneCube>(FScene.get());
  Other->AddInstanceItem("B", TMatrix3D::CreateTranslation({0, 2, 0}));
  Other->AddInstanceItem("C", TMatrix3D::CreateTranslation({0, 0, 3}));
  // The whole instance list is replaced: the count goes from 1 to 2, and A is no longer there.
  Resolve("Cube1.Instances")->SetValue(TValue::From(Other->GetInstances()));
  ASSERT_EQ(FCube->Instances().Count(), 2);
  EXPECT_EQ(FCube->Instances().GetInstance(2), TMatrix3D::CreateTranslation({0, 0, 3}));

  // The coordinates travel as one array of points, read and written whole.
  TMeshDef QuadDef;
  Testing::BuildQuadWithGroup(QuadDef);
  auto Quad = Create<TVorlaneMesh>(nullptr);
  Quad->LoadFromDefinition(&QuadDef);
  // The path is resolved directly on the mesh, without a scene component as its head.
  auto Coordinates = ResolvePropertyPath(Quad.get(), "Coordinates");
  ASSERT_TRUE(Coordinates.has_value());
  const TValue Points = Coordinates->GetValue();
  ASSERT_EQ(Points.GetArrayLength(), 4u);
  EXPECT_EQ(Points.GetArrayElement(2).AsType<TPoint3D>(), (TPoint3D{0.5f, 0.5f, 0}));
  std::vector<TPoint3D> Moved = Points.AsType<std::vector<TPoint3D>>();
  Moved[0] = {5, 6, 7};
  Coordinates->SetValue(TValue::From(Moved));
  EXPECT_EQ(Quad->GetCoordinates()[0], (TPoint3D{5, 6, 7}));
  // Only a whole array of points is accepted: a scalar or an array of floats is rejected with
  // EInvalidCast.
  EXPECT_THROW(Coordinates->SetValue(TValue::From(1.5f)), EInvalidCast);
  EXPECT_THROW(Coordinates->SetValue(TValue::From(std::vector<float>{1, 2, 3})), EInvalidCast);
  // Index equal to the length is one past the end.
  EXPECT_THROW((void)Points.GetArrayElement(Points.GetArrayLength()), EArgumentOutOfRangeException);
}

TEST_F(TSceneProperties, SkyBoxFacesAndCameraControllerTunables) {
  TBitmap Face(4, 4);
  Face.SetPixel(1, 2, 0xFF336699);
  auto Front = Resolve("SkyBox.FrontSide");
  ASSERT_TRUE(Front.has_value());
  Front->SetValue(TValue::From(&Face));
  // FrontSide stores into the NegativeZ face, and RightSide reads the PositiveX face.
  TBitmap* Stored = FSky->GetTexture(TVorlaneCubeMapFace::NegativeZ);
  EXPECT_EQ(Front->GetValue().AsObject(), Stored);
  EXPECT_EQ(Stored->GetPixel(1, 2), 0xFF336699u);
  EXPECT_EQ(Resolve("SkyBox.RightSide")->GetValue().AsObject(), FSky->GetTexture(TVorlaneCubeMapFace::PositiveX));
  TBitmap Wide(4, 2);
  // A 4x2 bitmap is rejected for a cube-map face.
  EXPECT_THROW(Resolve("SkyBox.TopSide")->SetValue(TValue::From(&Wide)), Exception);

  EXPECT_EQ(Read("Rig.ImpulseLimitRotate"), 75);
  EXPECT_EQ(Read("Rig.LimitZoomMin"), -100);
  Write("Rig.DampingZoom", 2.5);
  EXPECT_EQ(FRig->Damping.Z, 2.5f);
  Write("Rig.LimitUpAndDownMax", 4);
  EXPECT_EQ(FRig->LimitY.Y, 4);
  Write("Rig.ShiftIntensity", 0.75);
  EXPECT_EQ(FRig->ShiftIntensity, 0.75f);
  // The kinds of motion travel as their bit mask.
  EXPECT_EQ(Read("Rig.Types"), 0b111111);
  Write("Rig.Types", 0b101);
  EXPECT_EQ(FRig->Types(), (TVorlaneSmoothCameraControlTypes{TVorlaneSmoothCameraControlType::scctRotateY,
                                                             TVorlaneSmoothCameraControlType::scctZoom}));
}

} // namespace
} // namespace Vorlane
