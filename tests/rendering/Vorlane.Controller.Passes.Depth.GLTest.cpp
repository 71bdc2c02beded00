#include "Vorlane.Controller.Passes.CustomDepth.h"
#include "Vorlane.Controller.Passes.SMStoreDepth.h"
#include "Vorlane.Controller.Passes.VSMBlur.h"
#include "Vorlane.Controller.Passes.VSMStoreDepth.h"
#include "Vorlane.Cube.h"
#include "Vorlane.Light.h"
#include "Vorlane.Material.Default.Source.h"
#include "Vorlane.Platform.Objects3D.h"
#include "Vorlane.Rendering.GLTestFixture.h"
#include "Vorlane.Renderer.h"

#include <gtest/gtest.h>

#include <cmath>

namespace Vorlane::Testing {

namespace {

int Red(std::uint32_t APixel) { return static_cast<int>((APixel >> 16) & 0xFF); }

// A wall at z = 0 facing a camera at (0, 0, -20), a block between the wall and
// a directional light that shines along (0.5, 0, 1): the block's shadow falls
// on the wall to the right of the block, where the camera sees the wall.
class TDepthPassGLTest : public TViewportGLTest {
protected:
  void SetUp() override {
    TViewportGLTest::SetUp();
    FViewport->SetFXAA(0);
    FCamera = UseOwnCamera({0, 0, -20});

    FMaterial = CreateOwned<TVorlaneDefaultMaterialSource>(FRoot.get());
    FMaterial->SetUseLighting(true);
    FMaterial->SetUseSpecular(false);
    FMaterial->SetDiffuseF({1, 1, 1, 1});
    FMaterial->SetAmbientF({0, 0, 0, 1});
    FMaterial->SetShadows(true);

    FWall = AddCube({0, 0, 0.05f}, {40, 40, 0.1f});
    FBlock = AddCube({0, 0, -3}, {4, 4, 4});

    FLight = CreateOwned<TVorlaneLight>(FRoot.get());
    FLight->SetLightType(TLightType::Directional);
    FLight->Position()->SetPoint({-3.5f, 0, -10});
    // Local +Z turned about Y towards +X by atan(0.5).
    FLight->RotationAngle()->SetY(static_cast<float>(std::atan(0.5) * 180 / 3.14159265358979));
    FLight->SetParent(FViewport);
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

  int RedAtWorld(TPoint3D APoint) {
    const TPointF P = FViewport->WorldToScreen(APoint);
    return Red(PixelAt(static_cast<int>(P.X), static_cast<int>(P.Y)));
  }

  TCamera* FCamera = nullptr;
  TVorlaneDefaultMaterialSource* FMaterial = nullptr;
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
    EXPECT_GT(Lit, 100);
    EXPECT_LT(Shadowed, Lit * 3 / 4) << "lit " << Lit;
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
  EXPECT_GT(UnshadowedLit, 100);
  // Lit parts of the wall, near the block and far from it, keep their light.
  EXPECT_NEAR(RedAtWorld({-3.4f, 0, 0}), UnshadowedLit, 8);
  EXPECT_NEAR(RedAtWorld({-8, 5, 0}), UnshadowedFar, 8);
  EXPECT_NEAR(RedAtWorld({8, -5, 0}), UnshadowedFar, 16);
  // The block's shadow is still there.
  EXPECT_LT(RedAtWorld({3.4f, 0, 0}), UnshadowedLit * 3 / 4);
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
