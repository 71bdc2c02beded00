/*
 * Tests the viewport without a GL renderer: its constructed settings, the clamps and derived
 * values of its setters, edit mode's hold on the design camera and its rig, and what happens when
 * the rig is freed. It also covers reading and writing published settings by dotted path, finding
 * the enclosing viewport, the edit overlay, screenshot sizing and the render-rate meter. Each
 * fixture test gets a fresh root object with a viewport created under it; tests that need a second
 * viewport create and delete it themselves.
 */
#include "Vorlane.Viewport.h"

#include "Vorlane.Camera.h"
#include "Vorlane.Control.Components.h"
#include "Vorlane.Controller.Passes.Environment.h"
#include "Vorlane.Cube.h"
#include "Vorlane.Platform.Objects3D.h"
#include "Vorlane.Platform.Rtti.h"

#include "Vorlane.Platform.SysUtils.h"
#include "Vorlane.Utils.Timer.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace Vorlane {
namespace {

// FRoot is the viewport's owner, because a viewport cannot be created without one (see
// NeedsAnOwner); FViewport is a raw pointer that the fixture never deletes.
class ViewportTest : public ::testing::Test {
protected:
  void SetUp() override {
    FRoot = Create<TFmxObject>(nullptr);
    FViewport = CreateOwned<TVorlaneViewport>(FRoot.get());
  }
  std::unique_ptr<TFmxObject> FRoot;
  TVorlaneViewport* FViewport = nullptr;
};

// A null owner must throw before a viewport exists; if Create returns, ADD_FAILURE records it, and
// the message text is compared exactly.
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

// Stored is the rate kept in the range 1 to 1000, and Step is 1000 / Stored truncated to whole
// milliseconds: 60 gives 16 (from 16.67), 30 gives 33, 0 and -5 become 1 and give 1000, and 4000
// becomes 1000 and gives 1. The frame timer's interval must follow the step.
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

// Limits checked here: emissive blur at most 15, FXAA 0 to 8, shadow strength at most 10 and
// softness at least 0. Translucent saturation writes only the Y of Saturation.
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

// Starting with the design camera off shows that leaving edit mode brings back the earlier choice,
// not a fixed value; culling is off only while editing.
TEST_F(ViewportTest, EditModeSwitchesToTheDesignCameraAndBack) {
  FViewport->SetUsingDesignCamera(false);
  FViewport->SetEditMode(true);
  EXPECT_TRUE(FViewport->UsingDesignCamera());
  EXPECT_FALSE(FViewport->FrustumCulling());
  FViewport->SetEditMode(false);
  EXPECT_FALSE(FViewport->UsingDesignCamera());
  EXPECT_TRUE(FViewport->FrustumCulling());
}

// The design rig may be moved only in edit mode; its controller runs in both.
TEST_F(ViewportTest, EditModeUnlocksTheDesignRig) {
  // The design controller must be the smooth camera controller; otherwise the test stops here.
  auto* Rig = dynamic_cast<TVorlaneSmoothCameraController*>(FViewport->GetDesignCameraController());
  ASSERT_NE(Rig, nullptr);
  TCamera* Camera = FViewport->GetDesignCamera();
  EXPECT_TRUE(Rig->Locked());
  EXPECT_TRUE(Camera->Locked());
  // True, false, true checks locking in both directions and that a second entry into edit mode
  // unlocks again.
  for (bool Edit : {true, false, true}) {
    FViewport->SetEditMode(Edit);
    EXPECT_EQ(Rig->Locked(), !Edit) << Edit;
    EXPECT_EQ(Camera->Locked(), !Edit) << Edit;
    EXPECT_TRUE(Rig->Enabled()) << Edit;
  }
}

// Anyone may free the design rig (its controller, which owns the design camera,
// or the camera alone). A design property written afterwards keeps its value
// for whoever reads it, and reaches nothing that went; with the camera alone
// gone, the controller still follows.
TEST_F(ViewportTest, DesignPropertiesWrittenAfterTheRigWentKeepTheirValue) {
  // Each case writes a single property or component on a fresh viewport. The expected points are
  // that write with every other component still 0.
  const struct {
    const char* Name;
    std::function<void(TVorlaneViewport&)> Write;
    TPoint3D Position, Angles;
  } Cases[] = {
      {"position", [](TVorlaneViewport& V) { V.DesignPosition()->SetPoint({1, 2, 3}); }, {1, 2, 3}, {0, 0, 0}},
      {"position x", [](TVorlaneViewport& V) { V.DesignPosition()->SetX(4); }, {4, 0, 0}, {0, 0, 0}},
      {"position y", [](TVorlaneViewport& V) { V.DesignPosition()->SetY(5); }, {0, 5, 0}, {0, 0, 0}},
      {"position z", [](TVorlaneViewport& V) { V.DesignPosition()->SetZ(6); }, {0, 0, 6}, {0, 0, 0}},
      {"angles", [](TVorlaneViewport& V) { V.DesignRotationAngle()->SetPoint({10, 20, 30}); }, {0, 0, 0}, {10, 20, 30}},
      {"angle x", [](TVorlaneViewport& V) { V.DesignRotationAngle()->SetX(40); }, {0, 0, 0}, {40, 0, 0}},
      {"angle y", [](TVorlaneViewport& V) { V.DesignRotationAngle()->SetY(50); }, {0, 0, 0}, {0, 50, 0}},
      {"angle z", [](TVorlaneViewport& V) { V.DesignRotationAngle()->SetZ(60); }, {0, 0, 0}, {0, 0, 60}},
  };
  // The outer loop frees either the controller or the camera alone. Each inner case makes its own
  // viewport, so no earlier write carries over.
  for (const bool ControllerGoes : {true, false}) {
    for (const auto& Case : Cases) {
      SCOPED_TRACE(std::string(Case.Name) + (ControllerGoes ? ", controller freed" : ", camera freed"));
      auto* Viewport = CreateOwned<TVorlaneViewport>(FRoot.get());
      auto* Rig = dynamic_cast<TControl3D*>(Viewport->GetDesignCameraController());
      ASSERT_NE(Rig, nullptr);
      // Deleting the controller also clears the camera: the check below expects no design camera
      // in both branches.
      if (ControllerGoes) delete Rig;
      else delete Viewport->GetDesignCamera();
      EXPECT_EQ(Viewport->GetDesignCamera(), nullptr);
      // The controller pointer is cleared only when the controller itself was deleted.
      EXPECT_EQ(Viewport->GetDesignCameraController() == nullptr, ControllerGoes);
      Case.Write(*Viewport);
      EXPECT_EQ(Viewport->DesignPosition()->Point(), Case.Position);
      EXPECT_EQ(Viewport->DesignRotationAngle()->Point(), Case.Angles);
      // Rig is read only when it was not deleted, to check that writes still reach the surviving
      // controller.
      if (!ControllerGoes) {
        EXPECT_EQ(Rig->Position()->Point(), Case.Position);
        EXPECT_EQ(Rig->RotationAngle()->Point(), Case.Angles);
      }
      // Without its rig the viewport still enters and leaves edit mode; a reset does nothing.
      Viewport->SetEditMode(true);
      Viewport->ResetDesignCamera();
      Viewport->SetEditMode(false);
      // With the design camera gone, there is no current camera even after edit mode ends.
      EXPECT_EQ(Viewport->CurrentCamera(), nullptr);
      delete Viewport;
    }
  }
}

// The scene's settings by dotted path from the viewport's owner, as a "Reference"
// input or the property editor reaches them.
TEST_F(ViewportTest, PublishedSettingsAreReachedByPath) {
  FViewport->SetName("Viewport");
  // The text before the first dot names a component found under FRoot, and the rest is the
  // property path inside it. For example, "Viewport.FogDensity" looks up "Viewport" and then
  // resolves "FogDensity". An unknown component yields nullopt.
  auto Resolve = [&](const std::string& APath) {
    const std::size_t Dot = APath.find('.');
    TComponent* Root = FRoot->FindComponent(APath.substr(0, Dot));
    return Root ? ResolvePropertyPath(Root, std::string_view(APath).substr(Dot + 1)) : std::nullopt;
  };
  auto Density = Resolve("Viewport.FogDensity");
  ASSERT_TRUE(Density.has_value());
  EXPECT_FLOAT_EQ(static_cast<float>(Density->GetValue().AsExtended()), 0.001f);
  Density->SetValue(TValue::From(0.25f));
  EXPECT_EQ(FViewport->FogDensity(), 0.25f);
  // The lower-case path still reaches Fog, so both the component name and the property name are
  // matched without regard to case.
  Resolve("viewport.fog")->SetValue(TValue::From(true));
  EXPECT_TRUE(FViewport->Fog());
  // A path can step into a field of a record property, here the G channel of the fog colour.
  Resolve("Viewport.FogColorF.G")->SetValue(TValue::From(0.5f));
  EXPECT_EQ(FViewport->FogColorF().G, 0.5f);
  Resolve("Viewport.FXAA")->SetValue(TValue::From(12));  // the setter's clamp applies
  EXPECT_EQ(FViewport->FXAA(), 8);
  Resolve("Viewport.TranslucentSaturation")->SetValue(TValue::From(2.0f));
  EXPECT_EQ(FViewport->Saturation().Y, 2.0f);
  EXPECT_EQ(Resolve("Viewport.Color")->GetValue().AsInt64(), 0xFF000000);
  // Ordinal 1 is the TwoSamples default checked in ConstructedValues.
  EXPECT_EQ(Resolve("Viewport.Multisample")->GetValue().AsOrdinal(), 1);
  EXPECT_EQ(Resolve("Viewport.CurrentCamera")->GetValue().AsObject(), FViewport->GetDesignCamera());
  // The design properties steer the rig.
  Resolve("Viewport.DesignPosition.Y")->SetValue(TValue::From(3.0f));
  Resolve("Viewport.DesignRotationAngle.Y")->SetValue(TValue::From(45.0f));
  auto* Rig = dynamic_cast<TControl3D*>(FViewport->GetDesignCameraController());
  EXPECT_EQ(Rig->Position()->Y(), 3.0f);
  EXPECT_EQ(Rig->RotationAngle()->Y(), 45.0f);
  // Only this lookup is checked for emptiness; every earlier Resolve result is dereferenced
  // directly.
  EXPECT_FALSE(Resolve("Viewport.Nothing").has_value());
}

// A pass controller's settings by path.
TEST_F(ViewportTest, PassControllersPublishTheirSettings) {
  // The pass is created under the name "Env", which is also what its Id reads back before being
  // set.
  auto* Pass = CreateOwned<TVorlaneRenderPassEnvironment>(FRoot.get(), "Env");
  // A missing path records a failure but is still dereferenced, so the test cannot continue past
  // it.
  auto Path = [&](const char* AName) {
    auto Result = ResolvePropertyPath(Pass, AName);
    EXPECT_TRUE(Result.has_value()) << AName;
    return *Result;
  };
  EXPECT_EQ(Path("Id").GetValue().AsString(), "Env");
  Path("Id").SetValue(TValue::From(std::string("Sky")));
  EXPECT_EQ(Pass->Id(), "Sky");
  Path("_Type").SetValue(TValue::From(TRenderPassType::Post));
  EXPECT_EQ(Pass->_Type(), TRenderPassType::Post);
  Path("Iterations").SetValue(TValue::From(3));
  EXPECT_EQ(Pass->Iterations(), 3);
  Path("Enabled").SetValue(TValue::From(false));
  EXPECT_FALSE(Pass->GetEnabled());
  Path("BackgroundColor").SetValue(TValue::From(0xFF102030u, AlphaColorTypeInfo()));
  EXPECT_EQ(Pass->BackgroundColor(), 0xFF102030u);
  EXPECT_EQ(Path("Method").GetValue().AsOrdinal(), static_cast<int>(Pass->Method()));
  EXPECT_EQ(Path("IgnoredControls.Count").GetValue().AsInteger(), 0);
  // The renderer flags travel as their bit mask: emissive blur and global
  // illumination ignored by default.
  EXPECT_EQ(Path("RendererFlags").GetValue().AsInt64(), 0b1100);
  Path("RendererFlags").SetValue(TValue::From(TRendererFlags{TRendererFlag::IgnoreRenderTargets}));
  EXPECT_EQ(Pass->RendererFlags(), TRendererFlags{TRendererFlag::IgnoreRenderTargets});
  // Attaching through the path needs a renderer (a GL context); here it is only read.
  EXPECT_EQ(Path("Viewport").GetValue().AsObject(), nullptr);
  EXPECT_EQ(Path("Viewport").TypeInfo()->ClassInfo(), TVorlaneViewport::StaticClassInfo());
}

TEST_F(ViewportTest, ObjectsFindTheViewportAboveThem) {
  // Both objects are owned by the viewport, but ownership does not set the parent chain; the
  // SetParent calls below build it.
  auto* Group = CreateOwned<TDummy>(FViewport);
  auto* Cube = CreateOwned<TVorlaneCube>(FViewport);
  Group->SetParent(FViewport);
  Cube->SetParent(Group);
  EXPECT_EQ(GetParentViewport(Cube), FViewport);
  EXPECT_EQ(GetParentViewport(Group), FViewport);
  EXPECT_EQ(GetParentViewport(FViewport), nullptr);  // never the object itself
  // Once detached, the cube has no viewport above it.
  Cube->SetParent(nullptr);
  EXPECT_EQ(GetParentViewport(Cube), nullptr);
}

TEST_F(ViewportTest, OverlayShowsTheDesignCameraInEditModeOnly) {
  EXPECT_FALSE(FViewport->Overlay().EditFrame);
  EXPECT_TRUE(FViewport->Overlay().EditText.empty());
  FViewport->SetEditMode(true);
  FViewport->ResetDesignCamera();
  const auto Overlay = FViewport->Overlay();
  EXPECT_TRUE(Overlay.EditFrame);
  EXPECT_FALSE(Overlay.DesignFrame);
  // After a reset the design camera sits at (0, -5, -20) with no rotation. The overlay prints each
  // component to two decimals.
  EXPECT_EQ(Overlay.EditText, "Pos=(0.00, -5.00, -20.00), Rotation=(0.00, 0.00, 0.00)");
}

// A size within the largest bitmap is kept as it is. A larger one is scaled down to fit and keeps
// its aspect ratio: 20000 x 10000 becomes Max x Max/2, and 1000 x 40000 becomes Max/40 rounded
// (205) x Max. A zero width stays 0.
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

// Add returns true when it publishes a new figure. FPS is the number of renders divided by their
// summed seconds: three renders of 0.02 s give 3 / 0.06 = 50, and until then it reads 0.
TEST(RenderRateMeter, CountsRendersPerSecondOfRenderTime) {
  TRenderRateMeter Meter;
  EXPECT_FALSE(Meter.Add(0.02));
  EXPECT_FALSE(Meter.Add(0.02));
  EXPECT_EQ(Meter.FPS(), 0.0);
  EXPECT_TRUE(Meter.Add(0.02));
  EXPECT_NEAR(Meter.FPS(), 50.0, 1e-9);
  // Sum and count restarted: one long render sets the figure alone.
  EXPECT_TRUE(Meter.Add(0.1));
  // After the restart, 1 render / 0.1 s gives 10.
  EXPECT_NEAR(Meter.FPS(), 10.0, 1e-9);
}

} // namespace
} // namespace Vorlane
