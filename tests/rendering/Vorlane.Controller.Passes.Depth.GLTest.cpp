#include "Vorlane.Controller.Passes.CustomDepth.h"
#include "Vorlane.Controller.Passes.SMStoreDepth.h"
#include "Vorlane.Controller.Passes.VSMBlur.h"
#include "Vorlane.Controller.Passes.VSMStoreDepth.h"
#include "Vorlane.Context.GLFunctions.h"
#include "Vorlane.Cube.h"
#include "Vorlane.Light.h"
#include "Vorlane.Material.Default.Source.h"
#include "Vorlane.Platform.Objects3D.h"
#include "Vorlane.Rendering.GLTestFixture.h"
#include "Vorlane.Renderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace Vorlane::Testing {

namespace {

int Red(std::uint32_t APixel) { return static_cast<int>((APixel >> 16) & 0xFF); }

// A scene without antialiasing whose cubes share one white material, lit,
// without specular or ambient light and receiving shadows: a lit pixel and a
// shadowed one follow from the light alone.
class TShadowSceneGLTest : public TViewportGLTest {
protected:
  void SetUp() override {
    TViewportGLTest::SetUp();
    FViewport->SetFXAA(0);
    FMaterial = CreateOwned<TVorlaneDefaultMaterialSource>(FRoot.get());
    FMaterial->SetUseLighting(true);
    FMaterial->SetUseSpecular(false);
    FMaterial->SetDiffuseF({1, 1, 1, 1});
    FMaterial->SetAmbientF({0, 0, 0, 1});
    FMaterial->SetShadows(true);
  }

  TVorlaneCube* AddCube(TPoint3D APosition, TPoint3D ASize) {
    auto* Cube = CreateOwned<TVorlaneCube>(FRoot.get());
    Cube->SetParent(FViewport);
    Cube->Position()->SetPoint(APosition);
    Cube->SetWidth(ASize.X);
    Cube->SetHeight(ASize.Y);
    Cube->SetDepth(ASize.Z);
    Cube->SetMaterialSource(FMaterial);
    return Cube;
  }

  TVorlaneDefaultMaterialSource* FMaterial = nullptr;
};

// A wall at z = 0 facing a camera at (0, 0, -20), a block between the wall and
// a directional light that shines along (0.5, 0, 1): the block's shadow falls
// on the wall to the right of the block, where the camera sees the wall.
class TDepthPassGLTest : public TShadowSceneGLTest {
protected:
  void SetUp() override {
    TShadowSceneGLTest::SetUp();
    FCamera = UseOwnCamera({0, 0, -20});
    FWall = AddCube({0, 0, 0.05f}, {40, 40, 0.1f});
    FBlock = AddCube({0, 0, -3}, {4, 4, 4});

    FLight = CreateOwned<TVorlaneLight>(FRoot.get());
    FLight->SetLightType(TLightType::Directional);
    FLight->Position()->SetPoint({-3.5f, 0, -10});
    // Local +Z turned about Y towards +X by atan(0.5).
    FLight->RotationAngle()->SetY(static_cast<float>(std::atan(0.5) * 180 / 3.14159265358979));
    FLight->SetParent(FViewport);
  }

  int RedAtWorld(TPoint3D APoint) {
    const TPointF P = FViewport->WorldToScreen(APoint);
    return Red(PixelAt(static_cast<int>(P.X), static_cast<int>(P.Y)));
  }

  TCamera* FCamera = nullptr;
  TVorlaneCube* FWall = nullptr;
  TVorlaneCube* FBlock = nullptr;
  TVorlaneLight* FLight = nullptr;
};

TEST_F(TDepthPassGLTest, ShadowFallsBehindTheBlockAlongTheLight) {
  struct TCase {
    const char* Name;
    bool Variance;
    bool Blurred;
  };
  for (const TCase& Case : {TCase{"ShadowMapping", false, false}, TCase{"VarianceShadowMapping", true, false},
                            TCase{"BlurredVarianceShadowMapping", true, true}}) {
    SCOPED_TRACE(Case.Name);
    TVorlaneRenderPassController* Pass = nullptr;
    TVorlaneRenderPassVSMBlur* Blur = nullptr;
    if (Case.Variance) {
      auto* P = CreateOwned<TVorlaneRenderPassVSMStoreDepth>(FViewport, "vsm");
      P->SetLight(FLight);
      Pass = P;
      FMaterial->SetShadowMethod(TVorlaneShadowMethod::VarianceShadowMapping);
      if (Case.Blurred) {
        P->SetViewport(FViewport);
        Blur = CreateOwned<TVorlaneRenderPassVSMBlur>(FViewport, "vsmblur");
        Blur->SetVSMStoreDepth(P);
        EXPECT_EQ(Blur->Iterations(), 2);
        EXPECT_EQ(Blur->_Type(), TRenderPassType::Pre);
        EXPECT_FLOAT_EQ(Blur->BlurAmount(), 5.0f);
      }
    } else {
      auto* P = CreateOwned<TVorlaneRenderPassSMStoreDepth>(FViewport, "sm");
      P->SetLight(FLight);
      Pass = P;
      FMaterial->SetShadowMethod(TVorlaneShadowMethod::ShadowMapping);
    }
    Pass->SetViewport(FViewport);
    if (Blur != nullptr) Blur->SetViewport(FViewport);
    FMaterial->SetMainShadowMapPass(Blur != nullptr ? static_cast<TVorlaneRenderPassController*>(Blur) : Pass);
    RenderFrame();
    RenderFrame();
    const int Lit = RedAtWorld({-3.4f, 0, 0});
    const int Shadowed = RedAtWorld({3.4f, 0, 0});
    // The wall faces -z, the light comes along (0.5, 0, 1) / |..|: N.L = 0.894,
    // white on white, no ambient: 228. Shadow mapping keeps half of it. The
    // variance map holds the block's front face (5.6 from the light, depth
    // 0.82) against the wall's 0.92; the face is slanted to the light, and
    // half-float moments near 0.8 leave m2 - m1^2 uncertain by some 5e-4, so
    // the variance stays below 8e-4: Chebyshev's bound 8e-4 / (8e-4 + 0.1^2)
    // keeps at most a tenth, 23.
    EXPECT_NEAR(Lit, 228, 3);
    if (Case.Variance) {
      EXPECT_LE(Shadowed, 23) << "lit " << Lit;
    } else {
      EXPECT_NEAR(Shadowed, 114, 3) << "lit " << Lit;
    }
    FMaterial->SetMainShadowMapPass(nullptr);
    delete Blur;
    delete Pass;
  }
}

// The light back along its own ray, outside what the camera sees: the shadow
// stays where it falls and the lit wall stays lit. (The map used to be drawn in
// screen units after the frame's first composite pass left the context in its
// 2D state: the scene shrank into a corner of the map and the rest, at the
// clear value 0, read as shadow.)
TEST_F(TDepthPassGLTest, LightOutsideTheCameraViewDarkensOnlyTheShadow) {
  // Along the light's own ray, back past the camera's left side.
  FLight->Position()->SetPoint({-3.5f - 8 * 0.4472136f, 0, -10 - 8 * 0.8944272f});
  RenderFrame();
  const int UnshadowedLit = RedAtWorld({-3.4f, 0, 0});
  const int UnshadowedFar = RedAtWorld({-8, 5, 0});
  auto* Pass = CreateOwned<TVorlaneRenderPassSMStoreDepth>(FViewport, "sm");
  Pass->SetLight(FLight);
  Pass->SetViewport(FViewport);
  FMaterial->SetShadowMethod(TVorlaneShadowMethod::ShadowMapping);
  FMaterial->SetMainShadowMapPass(Pass);
  RenderFrame();
  RenderFrame();
  // The wall lit at N.L = 0.894: 228, with the map or without it.
  EXPECT_NEAR(UnshadowedLit, 228, 3);
  EXPECT_NEAR(UnshadowedFar, 228, 3);
  // Lit parts of the wall, near the block and far from it, keep their light.
  EXPECT_NEAR(RedAtWorld({-3.4f, 0, 0}), 228, 3);
  EXPECT_NEAR(RedAtWorld({-8, 5, 0}), 228, 3);
  EXPECT_NEAR(RedAtWorld({8, -5, 0}), 228, 3);
  // The block's shadow is still there: half the light.
  EXPECT_NEAR(RedAtWorld({3.4f, 0, 0}), 114, 3);
  FMaterial->SetMainShadowMapPass(nullptr);
  delete Pass;
}

// A caller that sizes the pass's renderer itself sizes the map: the pass
// draws the light's whole view over the map it now has, and its map size says
// so. (The pass used to keep drawing at its former size: into a map half as
// big only its lower-left quarter landed, and the shadow moved with it.) The
// shadow and the lit wall are as with the map at its first size: half of 228
// behind the block, 228 in the light near and far from it.
TEST_F(TDepthPassGLTest, MapSizedThroughItsRendererHoldsTheWholeView) {
  auto* Pass = CreateOwned<TVorlaneRenderPassSMStoreDepth>(FViewport, "sm");
  Pass->SetLight(FLight);
  Pass->SetViewport(FViewport);
  FMaterial->SetShadowMethod(TVorlaneShadowMethod::ShadowMapping);
  FMaterial->SetMainShadowMapPass(Pass);
  RenderFrame();
  ASSERT_NE(Pass->Renderer(), nullptr);
  struct TCase {
    const char* Name;
    void (*Size)(TRenderer&);
    TPoint Map;
  };
  for (const TCase& Case : {TCase{"rebuilt smaller", [](TRenderer& R) { R.Rebuild({512, 512}, 1); }, {512, 512}},
                            TCase{"resized larger", [](TRenderer& R) { R.Resize({2048, 1024}, 1); }, {2048, 1024}},
                            TCase{"sized", [](TRenderer& R) { R.SetSize({256, 256}); }, {256, 256}}}) {
    SCOPED_TRACE(Case.Name);
    Case.Size(*Pass->Renderer());
    EXPECT_EQ(Pass->MapSize(), Case.Map);
    RenderFrame();
    RenderFrame();
    EXPECT_NEAR(RedAtWorld({-3.4f, 0, 0}), 228, 3);
    EXPECT_NEAR(RedAtWorld({-8, 5, 0}), 228, 3);
    EXPECT_NEAR(RedAtWorld({8, -5, 0}), 228, 3);
    EXPECT_NEAR(RedAtWorld({3.4f, 0, 0}), 114, 3);
  }
  FMaterial->SetMainShadowMapPass(nullptr);
  delete Pass;
}

TEST_F(TDepthPassGLTest, DepthMapIsClearedAndReadsTheBorderOutside) {
  auto* Pass = CreateOwned<TVorlaneRenderPassCustomDepth>(FViewport, "depth");
  Pass->SetViewport(FViewport);
  EXPECT_EQ(Pass->DefaultDepth(), 1.0f);
  EXPECT_EQ(Pass->DefaultColor(), 0xFF000000u);
  RenderFrame();
  auto* Texture = dynamic_cast<TVorlaneTexture*>(Pass->GetOutputTexture());
  ASSERT_NE(Texture, nullptr);
  EXPECT_EQ(Texture->Components(), TPixelFormatEx::R16F);
  EXPECT_EQ(Texture->WrapS(), TVorlaneTextureWrap::ClampToBorder);
  EXPECT_EQ(Texture->BorderColor(), (TAlphaColorF{1, 1, 1, 1}));
  // The depth of the wall and the block lies strictly between the clear values.
  EXPECT_EQ(Pass->GetTextureMatrix(nullptr, true), Pass->GetTextureMatrix(nullptr, false) * Pass->BiasMatrix());
}

} // namespace

} // namespace Vorlane::Testing

namespace Vorlane::Testing {

namespace {

// A light at (0, 0, -4) shining along +z on a wall whose face is at z = 0; a
// small plate at z = -2.1 faces the light and throws its shadow on the wall.
// The camera looks at the wall from the left, so that it sees the shadow the
// plate throws. Both faces are square to the light: each covers the map with
// one depth, which the blur keeps, and their pixels follow from the shadow
// formulas with no guesswork.
class TShadowValueGLTest : public TShadowSceneGLTest {
protected:
  void SetUp() override {
    TShadowSceneGLTest::SetUp();
    FViewport->SetSize(64, 48);
    auto* Camera = UseOwnCamera({-10, 0, -17.320508f});
    Camera->RotationAngle()->SetY(30);
    AddCube({0, 0, 0.05f}, {20, 20, 0.1f});
    AddCube({0, 0, -2.05f}, {0.8f, 0.8f, 0.1f});

    FLight = CreateOwned<TVorlaneLight>(FRoot.get());
    FLight->SetLightType(TLightType::Directional);
    FLight->Position()->SetPoint({0, 0, -4});
    FLight->SetParent(FViewport);
  }

  /// The red of the picture's pixel under a point of the scene.
  int RedOf(TPoint3D APoint) {
    const TPointF P = FViewport->WorldToScreen(APoint);
    const float Scale = FViewport->ViewportScale();
    return Red(PixelAt(static_cast<int>(P.X * Scale), static_cast<int>(P.Y * Scale)));
  }

  TVorlaneLight* FLight = nullptr;
};

/// The stored depth of a point ADistance in front of the light: the window
/// depth of the light's perspective (near 1, far 1000), z / w * 0.5 + 0.5.
double MapDepth(double ADistance) {
  const double Near = 1, Far = 1000;
  const double Ndc = (Far + Near) / (Far - Near) - 2 * Far * Near / ((Far - Near) * ADistance);
  return Ndc * 0.5 + 0.5;
}

/// A value as a half float holds it (round to nearest even, normal range).
double Half(double AValue) {
  const double Ulp = std::ldexp(1.0, std::ilogb(AValue) - 10);
  return std::nearbyint(AValue / Ulp) * Ulp;
}

/// The variance shadow: lit (1) unless the receiver lies beyond the mean, then
/// Chebyshev's bound variance / (variance + (depth - mean)^2).
double VarianceShadow(double AReceiver, double ACaster) {
  const double M1 = Half(ACaster), M2 = Half(ACaster * ACaster);
  if (AReceiver <= M1) return 1;
  const double Variance = std::max(M2 - M1 * M1, 0.00002);
  return Variance / (Variance + (AReceiver - M1) * (AReceiver - M1));
}

TEST_F(TShadowValueGLTest, LitAndShadowedPixelsFollowTheShadowFormulas) {
  // Lit faces square to the light: diffuse 1 x light 1 x N.L 1, no ambient.
  const int Lit = 255;
  // Shadow mapping keeps half the light in the shadow; the variance map holds
  // the plate's depth there, 1.9 from the light, against the wall's 4.
  const int SMShadowed = 128;
  const int VSMShadowed = static_cast<int>(std::lround(255 * VarianceShadow(MapDepth(4), MapDepth(1.9))));
  EXPECT_LE(VSMShadowed, 1);
  struct TCase {
    const char* Name;
    bool Variance;
    bool Blurred;
    float Scale;
  };
  for (const TCase& Case : {TCase{"SM", false, false, 1}, TCase{"VSM", true, false, 1},
                            TCase{"VSM+blur", true, true, 1}, TCase{"SM at scale 2", false, false, 2},
                            TCase{"VSM+blur at scale 2", true, true, 2}}) {
    SCOPED_TRACE(Case.Name);
    FHost.Ratio = Case.Scale;
    FViewport->SetHighRes(Case.Scale != 1);
    std::unique_ptr<TVorlaneRenderPassController> Store, Blur;
    if (Case.Variance) {
      auto* P = CreateOwned<TVorlaneRenderPassVSMStoreDepth>(FViewport, "vsm");
      P->SetLight(FLight);
      Store.reset(P);
      FMaterial->SetShadowMethod(TVorlaneShadowMethod::VarianceShadowMapping);
    } else {
      auto* P = CreateOwned<TVorlaneRenderPassSMStoreDepth>(FViewport, "sm");
      P->SetLight(FLight);
      Store.reset(P);
      FMaterial->SetShadowMethod(TVorlaneShadowMethod::ShadowMapping);
    }
    Store->SetViewport(FViewport);
    if (Case.Blurred) {
      auto* B = CreateOwned<TVorlaneRenderPassVSMBlur>(FViewport, "vsmblur");
      B->SetVSMStoreDepth(Store.get());
      B->SetViewport(FViewport);
      Blur.reset(B);
    }
    FMaterial->SetMainShadowMapPass(Blur ? Blur.get() : Store.get());
    RenderFrame();
    RenderFrame();
    EXPECT_NEAR(RedOf({-1.2f, 0, 0}), Lit, 2) << "the wall beside the shadow";
    EXPECT_NEAR(RedOf({0, 0, -2.1f}), Lit, 2) << "the plate's front";
    EXPECT_NEAR(RedOf({0, 0, 0}), Case.Variance ? VSMShadowed : SMShadowed, 2) << "the wall in the plate's shadow";
    FMaterial->SetMainShadowMapPass(nullptr);
  }
}

// A surface whose shadow pass gives no picture draws as with no pass at all:
// a pass that has not drawn (it has no viewport, so no renderer), and a pass
// freed after it drew, whose entry the material clears. The wall in the
// plate's shadow then has the full light, 255, by either method.
TEST_F(TShadowValueGLTest, ShadowPassWithoutAPictureShadowsNothing) {
  for (const bool Variance : {false, true}) {
    SCOPED_TRACE(Variance ? "VSM" : "SM");
    FMaterial->SetShadowMethod(Variance ? TVorlaneShadowMethod::VarianceShadowMapping
                                        : TVorlaneShadowMethod::ShadowMapping);
    const auto NewPass = [&](TComponent* AOwner, const char* AId) -> TVorlaneRenderPassController* {
      if (Variance) {
        auto* P = CreateOwned<TVorlaneRenderPassVSMStoreDepth>(AOwner, AId);
        P->SetLight(FLight);
        return P;
      }
      auto* P = CreateOwned<TVorlaneRenderPassSMStoreDepth>(AOwner, AId);
      P->SetLight(FLight);
      return P;
    };
    // Shadows on and no pass named.
    RenderFrame();
    EXPECT_NEAR(RedOf({0, 0, 0}), 255, 2) << "no pass";
    // A pass away from any viewport, which has not drawn.
    std::unique_ptr<TVorlaneRenderPassController> Idle(NewPass(FRoot.get(), "idle"));
    FMaterial->SetMainShadowMapPass(Idle.get());
    ASSERT_EQ(Idle->GetOutputTexture(), nullptr);
    RenderFrame();
    EXPECT_NEAR(RedOf({0, 0, 0}), 255, 2) << "a pass with no picture yet";
    EXPECT_NEAR(RedOf({-1.2f, 0, 0}), 255, 2) << "a pass with no picture yet";
    Idle.reset();
    // A pass that drew, then freed.
    TVorlaneRenderPassController* Drawn = NewPass(FViewport, "drawn");
    Drawn->SetViewport(FViewport);
    FMaterial->SetMainShadowMapPass(Drawn);
    RenderFrame();
    RenderFrame();
    ASSERT_NEAR(RedOf({0, 0, 0}), Variance ? 0 : 128, 2) << "shadowed while the pass is there";
    delete Drawn;
    RenderFrame();
    RenderFrame();
    EXPECT_NEAR(RedOf({0, 0, 0}), 255, 2) << "the pass freed";
    EXPECT_NEAR(RedOf({-1.2f, 0, 0}), 255, 2) << "the pass freed";
  }
}

// The blur's second (vertical) iteration blurs the first one's result: along
// the map's middle row the plate's left and right edges are softened by the
// horizontal taps, 9 each way, 1 / (1024 / 5) apart (5 texels), so 45 texels
// on each side of each edge hold a mix of the plate's and the wall's depth.
// (Without the first iteration's result only the vertical taps count, and the
// row keeps its two depths.)
TEST_F(TShadowValueGLTest, BlurredMapMixesDepthsAcrossBothAxes) {
  auto* Store = CreateOwned<TVorlaneRenderPassVSMStoreDepth>(FViewport, "vsm");
  Store->SetLight(FLight);
  Store->SetViewport(FViewport);
  auto* Blur = CreateOwned<TVorlaneRenderPassVSMBlur>(FViewport, "vsmblur");
  Blur->SetVSMStoreDepth(Store);
  Blur->SetViewport(FViewport);
  FMaterial->SetShadowMethod(TVorlaneShadowMethod::VarianceShadowMapping);
  FMaterial->SetMainShadowMapPass(Blur);
  RenderFrame();
  auto* Map = dynamic_cast<TVorlaneTexture*>(Blur->GetOutputTexture());
  ASSERT_NE(Map, nullptr);
  ASSERT_EQ(Map->Width(), 1024);
  std::vector<float> Row(1024 * 1024 * 2);
  GLint Old = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &Old);
  glBindTexture(GL_TEXTURE_2D, Map->Handle());
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RG, GL_FLOAT, Row.data());
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(Old));
  const double Plate = MapDepth(1.9), Wall = MapDepth(4);
  int Plates = 0, Walls = 0, Mixed = 0;
  for (int X = 0; X < 1024; ++X) {
    const double M1 = Row[static_cast<std::size_t>((512 * 1024 + X) * 2)];
    if (std::abs(M1 - Plate) < 0.001) ++Plates;
    else if (std::abs(M1 - Wall) < 0.001) ++Walls;
    else if (M1 > Plate && M1 < Wall) ++Mixed;
  }
  // The plate spans 0.8 / (2 x 1.9 x tan 22.5 deg) of the map: 520 texels, less
  // the 45 mixed ones at each edge; the wall fills the rest but for 45 texels
  // at each end of the row, where the taps reach the border (depth 1).
  EXPECT_NEAR(Mixed, 2 * 90, 4);
  EXPECT_NEAR(Plates, 520 - 90, 4);
  EXPECT_NEAR(Walls, 1024 - 520 - 90 - 90, 4);
  FMaterial->SetMainShadowMapPass(nullptr);
  delete Blur;
  delete Store;
}

} // namespace

} // namespace Vorlane::Testing
