/*
 * Tests the CPU-side maths and properties of the environment, reflection and refraction passes,
 * with no GL context. ComputeMirrorView is checked on the eye, focus, view matrix and angle of
 * view it returns, and on which inputs it marks invalid. The pass objects are checked for their
 * defaults, the normalising of normals, power-of-two map sizes, and the property paths and links
 * reachable through RTTI.
 */
#include "Vorlane.Controller.Passes.Environment.h"
#include "Vorlane.Controller.Passes.Reflection.h"
#include "Vorlane.Controller.Passes.Refraction.h"
#include "Vorlane.Camera.h"
#include "Vorlane.Light.h"
#include "Vorlane.Platform.Controls3D.h"
#include "Vorlane.Platform.FmxObject.h"
#include "Vorlane.Platform.Rtti.h"

#include <gtest/gtest.h>

#include <cmath>

namespace Vorlane {
namespace {

void ExpectNear(TPoint3D A, TPoint3D B, float AEps = 1e-4f) {
  EXPECT_NEAR(A.X, B.X, AEps);
  EXPECT_NEAR(A.Y, B.Y, AEps);
  EXPECT_NEAR(A.Z, B.Z, AEps);
}

TEST(ComputeMirrorView, PlacesTheCameraAtItsMirrorImage) {
  const TPoint3D Camera{0, 5, -10};
  // The camera at (0,5,-10) looks toward the origin, at a mirror of size 10 through the origin
  // with normal +y. Reflecting across y=0 gives the eye (0,-5,-10).
  const TMirrorView M = ComputeMirrorView(Camera, -Camera, {0, 0, 0}, {0, 1, 0}, 10);
  ASSERT_TRUE(M.Valid);
  ExpectNear(M.Eye, {0, -5, -10});
  ExpectNear(M.Focus, {0, 0, 0});
  // The mirrored camera looks at the focus with up (0, 1, 0).
  ExpectNear(TPoint3D{0, 0, 0} * M.View, {0, 0, -Camera.Length()});
  EXPECT_GT(M.View.m22, 0);
}

TEST(ComputeMirrorView, AngleOfViewSpansTheMirror) {
  // The camera is 10 above a mirror of size 10 and looks straight down. 53.13° equals
  // 2·atan(5/10), which just spans half the mirror at that distance.
  const TMirrorView M = ComputeMirrorView({0, 10, 0}, {0, -1, 0}, {0, 0, 0}, {0, 1, 0}, 10);
  ASSERT_TRUE(M.Valid);
  EXPECT_NEAR(M.AngleOfView, 53.130102f, 1e-3f);
  // Looking straight down the up vector would leave the view without a side axis.
  EXPECT_NEAR(std::fabs(M.View.Determinant()), 1, 1e-4f);
}

TEST(ComputeMirrorView, FailsWhenTheCameraSeesTheMirrorsBack) {
  // The default normal (0, -1, 0) faces down: a camera above it sees its back.
  EXPECT_FALSE(ComputeMirrorView({0, 5, -10}, {0, -5, 10}, {0, 0, 0}, {0, -1, 0}, 10).Valid);
  // Looking along the mirror.
  EXPECT_FALSE(ComputeMirrorView({0, 0, -10}, {0, 0, 1}, {0, 0, 0}, {0, 1, 0}, 10).Valid);
}

TEST(ReflectionAndRefractionPasses, DefaultsAndNormalisedNormals) {
  auto Owner = Create<TFmxObject>(nullptr);
  auto* Reflection = CreateOwned<TVorlaneRenderPassReflection>(Owner.get(), "reflection");
  EXPECT_EQ(Reflection->MirrorNormal()->Point(), (TPoint3D{0, -1, 0}));
  EXPECT_EQ(Reflection->MirrorSize(), 10.0f);
  EXPECT_EQ(Reflection->AngleOfView(), 45.0f);
  // Normals are stored normalised: (0,3,4) has length 5, giving (0,0.6,0.8). A zero vector cannot
  // be normalised and stays zero.
  Reflection->SetMirrorNormal({0, 3, 4});
  ExpectNear(Reflection->MirrorNormal()->Point(), {0, 0.6f, 0.8f});
  Reflection->SetMirrorNormal({0, 0, 0});
  EXPECT_EQ(Reflection->MirrorNormal()->Point(), (TPoint3D{0, 0, 0}));

  auto* Refraction = CreateOwned<TVorlaneRenderPassRefraction>(Owner.get(), "refraction");
  EXPECT_TRUE(Refraction->ClippingEnabled());
  EXPECT_EQ(Refraction->SurfaceNormal()->Point(), (TPoint3D{0, 1, 0}));
  // The refraction texture matrix is the bias matrix, with or without bias asked for.
  EXPECT_EQ(Refraction->GetTextureMatrix(nullptr, false), Refraction->BiasMatrix());
  EXPECT_EQ(Refraction->GetTextureMatrix(nullptr, true), Refraction->BiasMatrix());
  EXPECT_EQ(Refraction->OutputDepthTexture(), nullptr);
}

TEST(EnvironmentPass, PowerOfTwoIsAnIntegerTest) {
  struct TCase {
    int Value, Next;
    bool Power;
  };
  // Values below 1 round up to 1 and do not count as powers of two, while exact powers map to
  // themselves. (1<<29)+1 rounds to 1<<30, the largest value tested.
  constexpr TCase Cases[] = {{-4, 1, false}, {0, 1, false}, {1, 1, true},     {2, 2, true},        {3, 4, false},
                             {100, 128, false}, {256, 256, true}, {300, 512, false}, {1 << 29, 1 << 29, true},
                             {(1 << 29) + 1, 1 << 30, false}};
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Value);
    EXPECT_EQ(IsPowerOfTwo(C.Value), C.Power);
    EXPECT_EQ(NextPowerOfTwo(C.Value), C.Next);
  }
}

// Map sizes round up to a power of two, so 100 becomes 128. A viewport size becomes a square at
// the next power of two above its larger side, so 300x200 becomes 512x512.
TEST(EnvironmentPass, MapSizeIsASquarePowerOfTwoAndReadingItChangesNothing) {
  auto Owner = Create<TFmxObject>(nullptr);
  auto* Pass = CreateOwned<TVorlaneRenderPassEnvironment>(Owner.get(), "environment");
  EXPECT_EQ(Pass->MapSize(), 128);
  EXPECT_FALSE(Pass->IsDynamic());
  EXPECT_EQ(Pass->Camera()->AngleOfView(), 90.0f);
  ASSERT_NE(Pass->EmbeddedLight(), nullptr);
  EXPECT_FALSE(Pass->EmbeddedLight()->Enabled());
  Pass->SetMapSize(100);
  EXPECT_EQ(Pass->MapSize(), 128);
  Pass->SetMapSize(256);
  EXPECT_EQ(Pass->MapSize(), 256);
  Pass->SetViewportSize({300, 200});
  EXPECT_EQ(Pass->ViewportSize(), (TPoint{512, 512}));
  // Reading MapSize leaves the disabled pass disabled, while changing its position enables it
  // again.
  Pass->SetEnabled(false);
  (void)Pass->MapSize();
  EXPECT_FALSE(Pass->GetEnabled());
  Pass->SetPosition({1, 2, 3});
  EXPECT_TRUE(Pass->GetEnabled());
  EXPECT_EQ(Pass->Position(), (TPoint3D{1, 2, 3}));
}

// What a property editor or a "Reference" input reaches by path on the three passes.
TEST(PassProperties, PublishedPathsReachThePassesMembers) {
  auto Owner = Create<TFmxObject>(nullptr);
  auto* Environment = CreateOwned<TVorlaneRenderPassEnvironment>(Owner.get(), "environment");
  auto* Reflection = CreateOwned<TVorlaneRenderPassReflection>(Owner.get(), "reflection");
  auto* Refraction = CreateOwned<TVorlaneRenderPassRefraction>(Owner.get(), "refraction");
  auto* Target = CreateOwned<TControl3D>(Owner.get());
  struct TCase {
    TObject* Pass;
    const char* Path;
    float Value;
  };
  const TCase Cases[] = {{Environment, "CenterOffsetFront", 1}, {Environment, "CenterOffsetBack", 2},
                         {Environment, "CenterOffsetLeft", 3},  {Environment, "CenterOffsetRight", 4},
                         {Environment, "CenterOffsetTop", 5},   {Environment, "CenterOffsetBottom", 6},
                         {Environment, "Position.Y", 7},        {Reflection, "MirrorPosition.Z", 8},
                         {Reflection, "MirrorSize", 9},         {Refraction, "SurfacePosition.X", 10},
                         {Refraction, "SurfaceCutOff", 11}};
  // Each case writes through a dotted path, then resolves the path again and reads the value back.
  // The direct getters below confirm the writes reached the members. CenterOffset faces 0 to 5
  // match Front, Back, Left, Right, Top, Bottom in that order.
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Path);
    auto Path = ResolvePropertyPath(C.Pass, C.Path);
    ASSERT_TRUE(Path);
    // Values are written as doubles and read back as an extended value. The check compares them as
    // floats.
    Path->SetValue(TValue::From(static_cast<double>(C.Value)));
    EXPECT_FLOAT_EQ(static_cast<float>(ResolvePropertyPath(C.Pass, C.Path)->GetValue().AsExtended()), C.Value);
  }
  for (int Face = 0; Face < 6; ++Face) EXPECT_FLOAT_EQ(Environment->CenterOffset(Face), static_cast<float>(Face + 1));
  EXPECT_FLOAT_EQ(Environment->Position().Y, 7);
  EXPECT_FLOAT_EQ(Reflection->MirrorPosition()->Z(), 8);
  EXPECT_FLOAT_EQ(Refraction->SurfacePosition()->X(), 10);
  // Links to other objects; the owned position objects cannot be replaced, only changed.
  for (TObject* Pass : {static_cast<TObject*>(Environment), static_cast<TObject*>(Reflection)}) {
    // Target is an object link, set through RTTI on the environment and reflection passes only.
    const TPropertyInfo* Property = Pass->ClassType()->FindProperty("Target");
    ASSERT_NE(Property, nullptr);
    Property->SetValue(Pass, TValue::FromObject(Property->TypeInfo(), Target));
  }
  EXPECT_EQ(Environment->Target(), Target);
  EXPECT_EQ(Reflection->Target(), Target);
  EXPECT_NE(Reflection->ClassType()->FindProperty("Camera"), nullptr);
  // Position and normal properties are read-only, so their owned objects can only be changed in
  // place.
  for (const char* Name : {"MirrorPosition", "MirrorNormal"})
    EXPECT_FALSE(Reflection->ClassType()->FindProperty(Name)->Writable()) << Name;
  for (const char* Name : {"SurfacePosition", "SurfaceNormal"})
    EXPECT_FALSE(Refraction->ClassType()->FindProperty(Name)->Writable()) << Name;
  // MapSize is public, not published, so its rounding setter is not exposed to editors.
  EXPECT_EQ(Environment->ClassType()->FindProperty("MapSize")->Visibility(), TMemberVisibility::mvPublic);
}

} // namespace
} // namespace Vorlane
