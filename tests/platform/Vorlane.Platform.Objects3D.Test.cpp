#include "Vorlane.Platform.Controls3D.h"
#include "Vorlane.Platform.Objects3D.h"

#include "Vorlane.Platform.Rtti.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace Vorlane {

// The viewport side of a light: the lights of its scene, as the viewport lists them.
class TFakeViewport : public TFmxObject, public IViewport3D {
  VORLANE_CLASS(TFakeViewport, TFmxObject)
public:
  using TFmxObject::TFmxObject;
  std::vector<TLight*> Lights;
  int Renders = 0;
  TFmxObject* GetObject() override { return this; }
  TContext3D* GetContext() override { return nullptr; }
  TCamera* GetCamera() override { return nullptr; }
  TCamera* GetCurrentCamera() override { return nullptr; }
  void SetCurrentCamera(TCamera*) override {}
  bool GetUsingDesignCamera() override { return false; }
  float GetViewportScale() override { return 1; }
  int GetLightCount() override { return int(Lights.size()); }
  TLight* GetLight(int AIndex) override { return Lights.at(std::size_t(AIndex)); }
  void AddLight(TLight* ALight) override { Lights.push_back(ALight); }
  void RemoveLight(TLight* ALight) override { std::erase(Lights, ALight); }
  void NeedRender() override { ++Renders; }
};

VORLANE_DEFINE_CLASS(TFakeViewport, "Vorlane.Tests") {}

namespace {

void ExpectMatrix(const TMatrix3D& AActual, const TMatrix3D& AExpected, float ATolerance = 1e-5f) {
  for (int R = 0; R < 4; ++R)
    for (int C = 0; C < 4; ++C) EXPECT_NEAR(AActual.Get(R, C), AExpected.Get(R, C), ATolerance) << R << "," << C;
}

// Local matrix = Scale x Rotation x Translation for row vectors, parts within
// their thresholds left out, checked against matrices written out by hand.
TEST(TControl3D, LocalMatrixComposesScaleRotationTranslation) {
  auto Object = Create<TDummy>(nullptr);
  Object->Scale()->SetPoint({2, 3, 4});
  Object->Position()->SetPoint({1, 2, 3});
  Object->RotationAngle()->SetZ(90);
  // Rotating (1, 0, 0) by +90 degrees about Z gives (0, 1, 0) in this convention.
  const float C = 0, S = 1;
  const TMatrix3D Rz{C, S, 0, 0, -S, C, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  const TMatrix3D Expected = TMatrix3D::CreateScaling({2, 3, 4}) * Rz * TMatrix3D::CreateTranslation({1, 2, 3});
  ExpectMatrix(Object->LocalMatrix(), Expected);
  const TPoint3D Moved = TPoint3D{1, 0, 0} * Object->LocalMatrix();
  EXPECT_NEAR(Moved.X, 1, 1e-5f);
  EXPECT_NEAR(Moved.Y, 4, 1e-5f);
  EXPECT_NEAR(Moved.Z, 3, 1e-5f);

  // A scale within 1e-4 of 1 and a position within 0.001 of 0 leave no trace.
  auto Plain = Create<TDummy>(nullptr);
  Plain->Scale()->SetPoint({1, 1.00005f, 1});
  Plain->Position()->SetPoint({0.0005f, 0, 0});
  EXPECT_EQ(Plain->LocalMatrix(), TMatrix3D::Identity());
}

TEST(TControl3D, RotationIsIncrementalAboutTheObjectsOwnAxes) {
  auto Object = Create<TDummy>(nullptr);
  Object->RotationAngle()->SetX(90);
  Object->RotationAngle()->SetY(90);
  // After 90 about X, the local Y axis points along world Z: a further 90 about the
  // object's own Y turns (0, 0, 1)... check against q = qx * qy.
  const TMatrix3D Expected =
      TMatrix3D::Create(TQuaternion3D::Create({1, 0, 0}, std::numbers::pi_v<float> / 2) *
                        TQuaternion3D::Create({0, 1, 0}, std::numbers::pi_v<float> / 2));
  ExpectMatrix(Object->LocalMatrix(), Expected);
  Object->ResetRotationAngle();
  ExpectMatrix(Object->LocalMatrix(), TMatrix3D::Identity());
  EXPECT_EQ(Object->RotationAngle()->Point(), (TPoint3D{0, 0, 0}));
}

TEST(TControl3D, AbsoluteMatrixFollowsTheParentChain) {
  auto Root = Create<TDummy>(nullptr);
  auto* Child = CreateOwned<TDummy>(Root.get());
  Child->SetParent(Root.get());
  Root->Position()->SetPoint({10, 0, 0});
  Child->Position()->SetPoint({0, 5, 0});
  EXPECT_EQ(Child->AbsolutePosition(), (TVector3D{10, 5, 0, 1}));
  Root->Scale()->SetPoint({2, 2, 2});
  EXPECT_EQ(Child->AbsolutePosition(), (TVector3D{10, 10, 0, 1}));
  Child->SetAbsolutePosition({0, 0, 0, 1});
  EXPECT_EQ(Child->Position()->Point(), (TPoint3D{-5, 0, 0}));
}

TEST(TCamera, LooksAlongItsZWithYDownOrAtItsTarget) {
  auto Camera = Create<TCamera>(nullptr);
  Camera->Position()->SetPoint({0, 0, -10});
  // A point in front of the camera lies at negative view Z; +Y points down on screen.
  const TPoint3D Ahead = TPoint3D{0, 1, 0} * Camera->CameraMatrix();
  EXPECT_NEAR(Ahead.Z, -10, 1e-5f);
  EXPECT_NEAR(Ahead.Y, -1, 1e-5f);
  auto Target = Create<TDummy>(nullptr);
  Target->Position()->SetPoint({0, 0, 0});
  Camera->SetTarget(Target.get());
  const TPoint3D Seen = TPoint3D{0, 1, 0} * Camera->CameraMatrix();
  EXPECT_NEAR(Seen.Z, -10, 1e-5f);
  EXPECT_NEAR(Seen.Y, -1, 1e-5f);
  Target.reset();
  EXPECT_EQ(Camera->Target(), nullptr);
}
TEST(TLight, JoinsAndLeavesTheViewportOfItsScene) {
  auto Viewport = Create<TFakeViewport>(nullptr);
  auto Pivot = Create<TDummy>(nullptr);
  auto* Light = CreateOwned<TLight>(Pivot.get());
  Light->SetParent(Pivot.get());
  Pivot->SetParent(Viewport.get());
  EXPECT_EQ(Viewport->Lights, std::vector<TLight*>{Light});
  Light->Position()->SetPoint({0, -5, 0});
  Light->RotationAngle()->SetX(90);
  const TLightDescription D = Light->GetLightDescription();
  EXPECT_EQ(D.Position, (TPoint3D{0, -5, 0}));
  EXPECT_NEAR(D.Direction.Y, -1, 1e-6f);  // +Z turned by 90 degrees about X
  EXPECT_GT(Viewport->Renders, 0);
  Pivot->RemoveComponent(Light).reset();
  EXPECT_TRUE(Viewport->Lights.empty());
}

// Objects that outlive the parent which put them into a viewport's scene leave
// that scene with it: freed first, neither the viewport nor a group may be reached
// from the objects that stay.
TEST(TLight, LosesItsViewportWhenTheViewportOrAGroupAboveItIsFreedFirst) {
  auto Keeper = Create<TComponent>(nullptr); // owns the lights, not the scene
  auto Viewport = Create<TFakeViewport>(nullptr);
  auto* Direct = CreateOwned<TLight>(Keeper.get());
  Direct->SetParent(Viewport.get());
  auto Group = Create<TDummy>(nullptr);
  Group->SetParent(Viewport.get());
  auto* Grouped = CreateOwned<TLight>(Keeper.get());
  Grouped->SetParent(Group.get());
  ASSERT_EQ(Viewport->Lights, (std::vector<TLight*>{Direct, Grouped}));

  Group.reset();
  EXPECT_EQ(Grouped->Viewport(), nullptr);
  EXPECT_EQ(Viewport->Lights, std::vector<TLight*>{Direct}) << "a light out of the scene is not lit with";
  Viewport.reset();
  EXPECT_EQ(Direct->Viewport(), nullptr);
  Direct->SetColor(TAlphaColors::Red); // repaints through the viewport it still had
  Keeper.reset();                      // each light leaves the viewport it still had
}

// Reference inputs read and write published values of a live scene by path.
TEST(TControl3D, PublishedValuesAreReachedByPath) {
  auto Scene = Create<TDummy>(nullptr);
  auto* Light = CreateOwned<TLight>(Scene.get());
  Light->SetName("Light1");
  Light->SetParent(Scene.get());
  TComponent* Found = Scene->FindComponent("Light1");
  ASSERT_EQ(Found, Light);
  auto Path = ResolvePropertyPath(Found, "Position.X");
  ASSERT_TRUE(Path.has_value());
  Path->SetValue(TValue::From<float>(2.5f));
  EXPECT_EQ(Light->Position()->X(), 2.5f);
  EXPECT_EQ(Light->AbsolutePosition().X, 2.5f);  // the change reached the transform
  auto Spot = ResolvePropertyPath(Found, "SpotCutOff");
  ASSERT_TRUE(Spot.has_value());
  EXPECT_EQ(Spot->GetValue().AsExtended(), 180);
  EXPECT_FALSE(ResolvePropertyPath(Found, "Position.W").has_value());
}

}  // namespace
}  // namespace Vorlane
