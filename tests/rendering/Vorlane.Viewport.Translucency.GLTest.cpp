// Translucent surfaces through the viewport's whole frame: how glasses of
// different materials weigh against each other, and which phase draws them.

#include "Vorlane.Material.Default.Source.h"
#include "Vorlane.Platform.ColorMaterial.h"
#include "Vorlane.Platform.Objects3D.h"
#include "Vorlane.Rendering.GLTestFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace Vorlane::Testing {

namespace {

class TViewportTranslucencyGLTest : public TViewportGLTest {
protected:
  void SetUp() override {
    TViewportGLTest::SetUp();
    UseOwnCamera({0, 0, -10});
    FViewport->SetFXAA(0);
    FViewport->SetColor(0xFF000000);
    // No saturation step, so the picture is the blend itself.
    FViewport->SetSaturation({0, 0, 0});
  }

  /// A unit sphere scaled to radius 2.
  TSphere* AddSphere(TPoint3D APosition, TMaterialSource* AMaterial) {
    auto* Sphere = CreateOwned<TSphere>(FRoot.get());
    Sphere->SetParent(FViewport);
    Sphere->Position()->SetPoint(APosition);
    Sphere->Scale()->SetPoint({4, 4, 4});
    Sphere->SetOpaque(true);
    Sphere->SetMaterialSource(AMaterial);
    return Sphere;
  }

  /// A glass of AColour in the default material or in the colour material.
  TMaterialSource* Paint(bool ADefaultMaterial, TAlphaColorF AColour) {
    if (ADefaultMaterial) {
      auto* Source = CreateOwned<TVorlaneDefaultMaterialSource>(FRoot.get());
      // Unlit, the colour is (emissive + ambient + diffuse + specular) x diffuse:
      // with the others black it is the diffuse colour itself.
      Source->SetUseLighting(false);
      Source->SetDiffuseF(AColour);
      Source->SetAmbientF({0, 0, 0, 1});
      Source->SetSpecularF({0, 0, 0, 1});
      Source->SetEmissiveF({0, 0, 0, 1});
      return Source;
    }
    auto* Source = CreateOwned<TColorMaterialSource>(FRoot.get());
    Source->SetColor(AColour.ToAlphaColor());
    return Source;
  }
};

/// The weight of a translucent fragment in the colour sum: larger the nearer it
/// lies to the eye (its clip-space depth over the eye's distance, to the fourth
/// power) and the stronger its colour and alpha.
double BlendWeight(double AClipZ, double AEyeZ, double AMaxChannel, double AAlpha) {
  const double Distance = std::abs(AClipZ) / std::abs(AEyeZ);
  const double Falloff = std::clamp(0.03 / (1e-5 + std::pow(Distance, 4)), 1e-2, 3e3);
  return std::max(std::min(1.0, AMaxChannel * AAlpha), AAlpha) * Falloff;
}

/// Clip-space depth of a point ADistance in front of the eye under the
/// viewport's projection (near 1, far 10000).
double ClipZ(double ADistance) { return (10001.0 * ADistance - 20000.0) / 9999.0; }

// Two glasses at opacity 0.5 over black, blue before red, weigh against each
// other by the weighted blend whatever material each is drawn with: the
// composite divides the weighted colour sum by the weighted alpha sum and lays
// it over by the coverage 1 - 0.5 x 0.5. The camera at z = -10 sees the blue
// sphere's front at distance 8 and the red one's at 13.
TEST_F(TViewportTranslucencyGLTest, GlassesOfEitherMaterialWeighTheSame) {
  const double EyeZ = -10;
  const double Blue = 0.5 * BlendWeight(ClipZ(8), EyeZ, 1, 0.5);
  const double Red = 0.5 * BlendWeight(ClipZ(13), EyeZ, 1, 0.5);
  const double Coverage = 1 - 0.5 * 0.5;
  const auto Channel = [&](double AWeight) {
    return static_cast<std::uint32_t>(std::lround(255 * Coverage * AWeight / (Blue + Red)));
  };
  const std::uint32_t Expected = 0xFF000000u | Channel(Red) << 16 | Channel(Blue);
  // Worked out: red 16, blue 176 (the near glass weighs about eleven times the far one).
  ASSERT_TRUE(SameColor(Expected, 0xFF1000B0)) << std::hex << Expected;

  struct TCase {
    bool FrontDefault;
    bool BackDefault;
  };
  for (const TCase Case : {TCase{true, true}, TCase{true, false}, TCase{false, true}, TCase{false, false}}) {
    // The far one first: a platform sphere writes depth, translucent or not.
    TSphere* Back = AddSphere({0, 0, 5}, Paint(Case.BackDefault, {1, 0, 0, 1}));
    TSphere* Front = AddSphere({0, 0, 0}, Paint(Case.FrontDefault, {0, 0, 1, 1}));
    for (TSphere* Glass : {Front, Back}) {
      Glass->SetOpaque(false);
      Glass->SetOpacity(0.5f);
    }
    RenderFrame();
    EXPECT_TRUE(SameColor(PixelAt(16, 12), Expected, 3))
        << "front default " << Case.FrontDefault << ", back default " << Case.BackDefault << ": " << std::hex
        << PixelAt(16, 12) << " expected " << Expected;
    delete Front;
    delete Back;
  }
}

// A proxy draws in the phase of its source's Opaque as it is when the frame
// sorts its objects, so one frame after the source changes (a single paint, as
// a screenshot takes) both look alike: half red over black in the translucent
// phase (255 x 0.5), red itself in the opaque phase, which does not blend. The
// last step hides the source, so only the proxy asks for the translucent phase.
TEST_F(TViewportTranslucencyGLTest, ProxyDrawsInItsSourcesPhaseAtOnce) {
  auto* Red = CreateOwned<TColorMaterialSource>(FRoot.get());
  Red->SetColor(0xFFFF0000);
  TSphere* Source = AddSphere({-3, 0, 0}, Red);
  Source->Scale()->SetPoint({2, 2, 2});
  Source->SetOpacity(0.5f);
  auto* Proxy = CreateOwned<TProxyObject>(FRoot.get());
  Proxy->SetSourceObject(Source);
  Proxy->SetParent(FViewport);
  Proxy->Position()->SetPoint({3, 0, 0});
  RenderFrame();
  const TPointF AtSource = FViewport->WorldToScreen({-3, 0, 0});
  const TPointF AtProxy = FViewport->WorldToScreen({3, 0, 0});
  const auto Pixel = [&](TPointF AAt) { return PixelAt(static_cast<int>(AAt.X), static_cast<int>(AAt.Y)); };
  ASSERT_TRUE(SameColor(Pixel(AtProxy), 0xFFFF0000)) << std::hex << Pixel(AtProxy);

  struct TStep {
    bool Opaque;
    bool SourceVisible;
    std::uint32_t Expected;
  };
  const TStep Steps[] = {{false, true, 0xFF800000}, {true, true, 0xFFFF0000}, {false, false, 0xFF800000}};
  for (const TStep& Step : Steps) {
    Source->SetOpaque(Step.Opaque);
    Source->SetVisible(Step.SourceVisible);
    RenderFrame();
    EXPECT_TRUE(SameColor(Pixel(AtProxy), Step.Expected))
        << "opaque " << Step.Opaque << ": proxy " << std::hex << Pixel(AtProxy) << " expected " << Step.Expected;
    EXPECT_TRUE(SameColor(Pixel(AtSource), Step.SourceVisible ? Step.Expected : 0xFF000000))
        << "opaque " << Step.Opaque << ": source " << std::hex << Pixel(AtSource);
  }
}

} // namespace
} // namespace Vorlane::Testing
