// The editor's "Reference" inputs read and write scene values by dotted paths: a
// component of the scene, then published properties, nested objects and record
// fields ("Light1.Position.X").

#include "Vorlane.Cube.h"
#include "Vorlane.Light.h"
#include "Vorlane.SkyBox.h"

#include "Vorlane.Platform.Rtti.h"

#include <gtest/gtest.h>

#include <string>

namespace Vorlane {
namespace {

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
  }

  // Head: a component of the scene; the rest: a property path on it.
  std::optional<TPropertyPath> Resolve(const std::string& APath) {
    const std::size_t Dot = APath.find('.');
    TComponent* Root = FScene->FindComponent(APath.substr(0, Dot));
    if (Root == nullptr) return std::nullopt;
    return ResolvePropertyPath(Root, std::string_view(APath).substr(Dot + 1));
  }

  double Read(const std::string& APath) {
    auto Path = Resolve(APath);
    EXPECT_TRUE(Path.has_value()) << APath;
    if (!Path) return -12345;
    const TValue Value = Path->GetValue();
    return Value.Kind() == TTypeKind::tkFloat ? Value.AsExtended() : double(Value.AsOrdinal());
  }

  void Write(const std::string& APath, double AValue) {
    auto Path = Resolve(APath);
    ASSERT_TRUE(Path.has_value()) << APath;
    ASSERT_TRUE(Path->Writable()) << APath;
    const TTypeInfo* Type = Path->TypeInfo();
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
};

TEST_F(TSceneProperties, NestedPositionsAreReadAndWritten) {
  FLight->Position()->SetPoint({1, 2, 3});
  EXPECT_EQ(Read("Light1.Position.X"), 1);
  EXPECT_EQ(Read("Light1.Position.Z"), 3);
  Write("Light1.Position.Y", 7.5);
  EXPECT_EQ(FLight->Position()->Y(), 7.5f);
  EXPECT_EQ(FLight->GetLightDescription().Position, (TPoint3D{1, 7.5f, 3}));  // the matrix follows
  Write("Cube1.RotationAngle.Y", 90);
  EXPECT_EQ(FCube->RotationAngle()->Y(), 90);
  Write("Cube1.Scale.Z", 4);
  EXPECT_EQ(FCube->Scale()->Z(), 4);
  EXPECT_EQ(Read("Light1.SpotCutOff"), 180);
}

TEST_F(TSceneProperties, FrameworkObjectsPublishTheirOwnValues) {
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
  EXPECT_FALSE(Resolve("Cube1.Position.W").has_value());
  EXPECT_FALSE(Resolve("Light1.Nothing").has_value());
}

} // namespace
} // namespace Vorlane
