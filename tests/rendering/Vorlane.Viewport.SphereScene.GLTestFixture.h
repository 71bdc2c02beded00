#pragma once
// A viewport of 64 x 48 showing one red, opaque sphere under a directional light on
// black: the scene the call-out tests free and rebuild things in, and the checks
// that a frame left nothing open behind it.

#include "Vorlane.Context.h"
#include "Vorlane.Light.h"
#include "Vorlane.Platform.ColorMaterial.h"
#include "Vorlane.Platform.Objects3D.h"
#include "Vorlane.Rendering.GLTestFixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace Vorlane::Testing {

class TSphereSceneGLTest : public TViewportGLTest {
protected:
  static constexpr std::uint32_t Red = 0xFFFF0000, Black = 0xFF000000;

  void SetUp() override {
    TViewportGLTest::SetUp();
    FViewport->SetSize(64, 48);
    FViewport->SetFXAA(0);
    UseOwnCamera({0, 0, -10});
    auto* Material = CreateOwned<TColorMaterialSource>(FRoot.get());
    Material->SetColor(Red);
    FSphere = CreateOwned<TSphere>(FRoot.get());
    FSphere->SetParent(FViewport);
    FSphere->Scale()->SetPoint({3, 3, 3});
    FSphere->SetOpaque(true);
    FSphere->SetMaterialSource(Material);
    FLight = CreateOwned<TVorlaneLight>(FRoot.get());
    FLight->SetLightType(TLightType::Directional);
    FLight->SetParent(FViewport);
  }

  TVorlaneContext& MainContext() const { return dynamic_cast<TVorlaneContext&>(*FViewport->MainContext()); }

  /// What a frame must leave behind: nothing open, nothing on the main context's
  /// stacks, no GL error.
  void ExpectNothingLeftOpen() {
    for (const std::string& Error : TakeGLDebugErrors()) ADD_FAILURE() << "GL error: " << Error;
    EXPECT_EQ(TContext3D::OpenSceneCount(), 0);
    EXPECT_TRUE(MainContext().RenderPassStack().empty());
    EXPECT_EQ(MainContext().CurrentPass(), nullptr);
    EXPECT_TRUE(MainContext().FrameBufferStack().empty());
  }

  /// The frame draws the sphere red on black at AWidth x AHeight.
  void ExpectSpherePicture(int AWidth = 64, int AHeight = 48) {
    ASSERT_EQ(FViewport->Bitmap()->Width(), AWidth);
    ASSERT_EQ(FViewport->Bitmap()->Height(), AHeight);
    EXPECT_TRUE(SameColor(PixelAt(AWidth / 2, AHeight / 2), Red)) << std::hex << PixelAt(AWidth / 2, AHeight / 2);
    EXPECT_EQ(PixelAt(1, 1), Black);
  }

  TSphere* FSphere = nullptr;
  TVorlaneLight* FLight = nullptr;
};

} // namespace Vorlane::Testing
