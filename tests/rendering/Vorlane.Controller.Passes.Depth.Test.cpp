/*
 * Tests the view matrix that ShadowLightViewMatrix builds for a light, and the RTTI exposure of
 * the shadow depth passes' links. The matrix tests build a light, call the function with a null
 * second argument, and compare the matrix's axes and some transformed points. The property test
 * finds properties by name through the class type, writes objects into them through TValue, and
 * reads them back through the typed getters.
 */
#include "Vorlane.Controller.Passes.SMStoreDepth.h"
#include "Vorlane.Controller.Passes.VSMBlur.h"
#include "Vorlane.Controller.Passes.VSMStoreDepth.h"
#include "Vorlane.Platform.FmxObject.h"
#include "Vorlane.Platform.Rtti.h"
#include "Vorlane.Platform.Objects3D.h"

#include <gtest/gtest.h>

#include <cmath>

namespace Vorlane {
namespace {

// Returns the first column of V: the world direction that lands on view x when points are
// multiplied as P * V.
TPoint3D XAxis(const TMatrix3D& V) { return {V.m11, V.m21, V.m31}; }
TPoint3D YAxis(const TMatrix3D& V) { return {V.m12, V.m22, V.m32}; }

void ExpectNear(TPoint3D A, TPoint3D B) {
  EXPECT_NEAR(A.X, B.X, 1e-5f);
  EXPECT_NEAR(A.Y, B.Y, 1e-5f);
  EXPECT_NEAR(A.Z, B.Z, 1e-5f);
}

// A light at (0,0,-10) points along +z. The point (0,0,-5) lies five units ahead of it, so it
// lands at view depth -5.
TEST(ShadowLightViewMatrix, DirectionalLightLooksAlongItsDirection) {
  auto Light = Create<TLight>(nullptr);
  Light->Position()->SetPoint({0, 0, -10});
  ASSERT_EQ(Light->GetLightDescription().Direction, (TPoint3D{0, 0, 1}));
  const TMatrix3D V = ShadowLightViewMatrix(*Light, nullptr);
  ExpectNear(XAxis(V), {1, 0, 0});
  ExpectNear(YAxis(V), {0, -1, 0});
  // The eye is at the light, looking along +z (the view's -z).
  ExpectNear(TPoint3D{0, 0, -10} * V, {0, 0, 0});
  ExpectNear(TPoint3D{0, 0, -5} * V, {0, 0, -5});
}

// The origin must land straight ahead, at a view z of minus the light's distance from it. For
// (3,-4,12) that is -13.
TEST(ShadowLightViewMatrix, PointLightAimsAtTheOrigin) {
  auto Light = Create<TLight>(nullptr);
  Light->SetLightType(TLightType::Point);
  for (TPoint3D P : {TPoint3D{3, -4, 12}, TPoint3D{-7, 2, 1}}) {
    Light->Position()->SetPoint(P);
    const TPoint3D Origin = TPoint3D{0, 0, 0} * ShadowLightViewMatrix(*Light, nullptr);
    EXPECT_NEAR(Origin.X, 0, 1e-4f);
    EXPECT_NEAR(Origin.Y, 0, 1e-4f);
    EXPECT_NEAR(Origin.Z, -P.Length(), 1e-4f);
  }
}

// Rotating by ±90° about x makes the direction vertical. A determinant near ±1 shows the matrix
// did not collapse when the view direction is vertical.
TEST(ShadowLightViewMatrix, VerticalLightsGetAUsableView) {
  auto Light = Create<TLight>(nullptr);
  for (float Angle : {90.0f, -90.0f}) {
    Light->RotationAngle()->SetX(Angle);
    ASSERT_NEAR(std::fabs(Light->GetLightDescription().Direction.Y), 1, 1e-5f);
    const TMatrix3D V = ShadowLightViewMatrix(*Light, nullptr);
    EXPECT_NEAR(std::fabs(V.Determinant()), 1, 1e-4f) << Angle;
  }
  auto Point = Create<TLight>(nullptr);
  Point->SetLightType(TLightType::Point);
  Point->Position()->SetPoint({0, 10, 0});
  EXPECT_NEAR(std::fabs(ShadowLightViewMatrix(*Point, nullptr).Determinant()), 1, 1e-4f);
}

TEST(ShadowPassProperties, LightAndInputPassArePublishedLinks) {
  auto Owner = Create<TFmxObject>(nullptr);
  auto* SM = CreateOwned<TVorlaneRenderPassSMStoreDepth>(Owner.get(), "sm");
  auto* VSM = CreateOwned<TVorlaneRenderPassVSMStoreDepth>(Owner.get(), "vsm");
  auto* Blur = CreateOwned<TVorlaneRenderPassVSMBlur>(Owner.get(), "vsmblur");
  auto* Light = CreateOwned<TLight>(Owner.get());
  // Link fails if the property is missing and checks that it is published. It then stores AValue
  // through the property, wrapped with the property's own type info.
  auto Link = [](TObject* AObject, const char* AName, TObject* AValue) {
    const TPropertyInfo* Property = AObject->ClassType()->FindProperty(AName);
    ASSERT_NE(Property, nullptr) << AName;
    EXPECT_EQ(Property->Visibility(), TMemberVisibility::mvPublished);
    Property->SetValue(AObject, TValue::FromObject(Property->TypeInfo(), AValue));
  };
  Link(SM, "Light", Light);
  Link(VSM, "Light", Light);
  Link(Blur, "VSMStoreDepth", VSM);
  EXPECT_EQ(SM->Light(), Light);
  EXPECT_EQ(VSM->Light(), Light);
  EXPECT_EQ(Blur->VSMStoreDepth(), VSM);
  EXPECT_EQ(SM->ClassType()->FindProperty("DepthMethod")->Visibility(), TMemberVisibility::mvPublished);
  // DefaultDepth has RTTI but is only public, unlike the published links.
  EXPECT_EQ(SM->ClassType()->FindProperty("DefaultDepth")->Visibility(), TMemberVisibility::mvPublic);
}

} // namespace
} // namespace Vorlane
