#include "Vorlane.Viewport.h"

#include "Vorlane.Platform.SysUtils.h"
#include "Vorlane.Utils.Timer.h"

#include <gtest/gtest.h>

namespace Vorlane {
namespace {

class ViewportTest : public ::testing::Test {
protected:
  void SetUp() override {
    FRoot = Create<TFmxObject>(nullptr);
    FViewport = CreateOwned<TVorlaneViewport>(FRoot.get());
  }
  std::unique_ptr<TFmxObject> FRoot;
  TVorlaneViewport* FViewport = nullptr;
};

TEST(ViewportCreation, NeedsAnOwner) {
  try {
    auto Viewport = Create<TVorlaneViewport>(nullptr);
    ADD_FAILURE() << "no exception";
  } catch (const Exception& E) {
    EXPECT_STREQ(E.what(), "owner component not set");
  }
}

TEST_F(ViewportTest, ConstructedValues) {
  EXPECT_EQ(FViewport->Color(), 0xFF000000u);
  EXPECT_FALSE(FViewport->Fog());
  EXPECT_EQ(FViewport->FogMode(), 2);
  EXPECT_FLOAT_EQ(FViewport->FogDensity(), 0.001f);
  EXPECT_EQ(FViewport->FogStart(), 100.0f);
  EXPECT_EQ(FViewport->FogEnd(), 500.0f);
  EXPECT_EQ(FViewport->FogColor(), 0xFF000000u);
  EXPECT_EQ(FViewport->Saturation(), (TPoint3D{0, 1.5f, 0}));
  EXPECT_EQ(FViewport->GlobalIllumSoftness(), 1.0f);
  EXPECT_FLOAT_EQ(FViewport->ShadowStrength(), 0.4f);
  EXPECT_EQ(FViewport->FXAA(), 1);
  EXPECT_EQ(FViewport->SceneBounds(), (TBoundingBox{0, 0, 0, 32, 32, 32}));
  EXPECT_EQ(FViewport->FixedFrameRate(), 60);
  EXPECT_TRUE(FViewport->UseFixedFrameRate());
  EXPECT_TRUE(FViewport->UsingDesignCamera());
  EXPECT_TRUE(FViewport->FrustumCulling());
  EXPECT_EQ(FViewport->Multisample(), TMultisample::TwoSamples);
  EXPECT_EQ(FViewport->Parent(), FRoot.get());
  // Without renderer there is no context and no frame rate.
  EXPECT_EQ(FViewport->Context(), nullptr);
  EXPECT_EQ(FViewport->FPS(), 0.0);
}

TEST_F(ViewportTest, FrameRateSetsTheTimerInterval) {
  const struct {
    int Rate, Stored, Step;
  } Cases[] = {{60, 60, 16}, {30, 30, 33}, {1000, 1000, 1}, {0, 1, 1000}, {-5, 1, 1000}, {4000, 1000, 1}};
  for (const auto& C : Cases) {
    FViewport->SetFixedFrameRate(C.Rate);
    EXPECT_EQ(FViewport->FixedFrameRate(), C.Stored) << C.Rate;
    EXPECT_EQ(FViewport->FrameRateStep(), C.Step) << C.Rate;
    EXPECT_EQ(FViewport->FrameTimer()->Interval(), C.Step) << C.Rate;
  }
}

TEST_F(ViewportTest, EffectSettersClamp) {
  FViewport->SetEmissiveBlur(20);
  EXPECT_EQ(FViewport->EmissiveBlur(), 15);
  FViewport->SetFXAA(9);
  EXPECT_EQ(FViewport->FXAA(), 8);
  FViewport->SetFXAA(-1);
  EXPECT_EQ(FViewport->FXAA(), 0);
  FViewport->SetShadowStrength(12);
  EXPECT_EQ(FViewport->ShadowStrength(), 10.0f);
  FViewport->SetGlobalIllumSoftness(-1);
  EXPECT_EQ(FViewport->GlobalIllumSoftness(), 0.0f);
  FViewport->SetTranslucentSaturation(2);
  EXPECT_EQ(FViewport->Saturation(), (TPoint3D{0, 2, 0}));
  FViewport->SetFogColor(0xFF336699);
  EXPECT_EQ(FViewport->FogColor(), 0xFF336699u);
}

TEST_F(ViewportTest, EditModeSwitchesToTheDesignCameraAndBack) {
  FViewport->SetUsingDesignCamera(false);
  FViewport->SetEditMode(true);
  EXPECT_TRUE(FViewport->UsingDesignCamera());
  EXPECT_FALSE(FViewport->FrustumCulling());
  FViewport->SetEditMode(false);
  EXPECT_FALSE(FViewport->UsingDesignCamera());
  EXPECT_TRUE(FViewport->FrustumCulling());
}

TEST_F(ViewportTest, OverlayShowsTheDesignCameraInEditModeOnly) {
  EXPECT_FALSE(FViewport->Overlay().EditFrame);
  EXPECT_TRUE(FViewport->Overlay().EditText.empty());
  FViewport->SetEditMode(true);
  FViewport->ResetDesignCamera();
  const auto Overlay = FViewport->Overlay();
  EXPECT_TRUE(Overlay.EditFrame);
  EXPECT_FALSE(Overlay.DesignFrame);
  EXPECT_EQ(Overlay.EditText, "Pos=(0.00, -5.00, -20.00), Rotation=(0.00, 0.00, 0.00)");
}

TEST(ViewportScreenshot, SizeIsThePictureFittedIntoTheLargestBitmap) {
  struct TCase {
    float W, H;
    int ExpectW, ExpectH;
  };
  const int Max = TVorlaneViewport::MaxScreenshotSize;
  const TCase Cases[] = {{320, 200, 320, 200}, {20000, 10000, Max, Max / 2}, {1000, 40000, 205, Max}, {0, 50, 0, 50}};
  for (const auto& C : Cases) {
    const TPoint Size = TVorlaneViewport::ScreenshotSize(C.W, C.H);
    EXPECT_EQ(Size.X, C.ExpectW) << C.W << "x" << C.H;
    EXPECT_EQ(Size.Y, C.ExpectH) << C.W << "x" << C.H;
  }
}

TEST(RenderRateMeter, CountsRendersPerSecondOfRenderTime) {
  TRenderRateMeter Meter;
  EXPECT_FALSE(Meter.Add(0.02));
  EXPECT_FALSE(Meter.Add(0.02));
  EXPECT_EQ(Meter.FPS(), 0.0);
  EXPECT_TRUE(Meter.Add(0.02));
  EXPECT_NEAR(Meter.FPS(), 50.0, 1e-9);
  // Sum and count restarted: one long render sets the figure alone.
  EXPECT_TRUE(Meter.Add(0.1));
  EXPECT_NEAR(Meter.FPS(), 10.0, 1e-9);
}

} // namespace
} // namespace Vorlane
