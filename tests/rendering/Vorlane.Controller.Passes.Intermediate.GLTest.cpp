// Intermediate passes on a viewport: a pass that leaves the context's
// dictionary, by a new id or by its end, leaves the list the draws walk too.

#include "Vorlane.Context.h"
#include "Vorlane.Context.PassController.h"
#include "Vorlane.Platform.ColorMaterial.h"
#include "Vorlane.Platform.Objects3D.h"
#include "Vorlane.Rendering.GLTestFixture.h"
#include "Vorlane.Sphere.h"

#include <gtest/gtest.h>

namespace Vorlane::Testing {
namespace {

class TIntermediatePassGLTest : public TViewportGLTest {
protected:
  void SetUp() override {
    TViewportGLTest::SetUp();
    FViewport->SetFXAA(0);
    FViewport->SetColor(0xFF000000);
    auto* Camera = CreateOwned<TCamera>(FRoot.get());
    Camera->SetParent(FViewport);
    Camera->Position()->SetPoint({0, 0, -10});
    FViewport->SetCamera(Camera);
    FViewport->SetUsingDesignCamera(false);
    auto* Red = CreateOwned<TColorMaterialSource>(FRoot.get());
    Red->SetColor(0xFFFF0000);
    auto* Ball = CreateOwned<TSphere>(FRoot.get());
    Ball->SetParent(FViewport);
    Ball->Scale()->SetPoint({4, 4, 4});
    Ball->SetOpaque(true);
    Ball->SetMaterialSource(Red);
  }

  TVorlaneContext& Main() { return dynamic_cast<TVorlaneContext&>(*FViewport->MainContext()); }

  // The frame draws, and the ball in the middle is still red.
  void ExpectFrameDraws() {
    RenderFrame();
    EXPECT_TRUE(SameColor(PixelAt(16, 12), 0xFFFF0000, 8)) << std::hex << PixelAt(16, 12);
  }
};

TEST_F(TIntermediatePassGLTest, PassLeavesTheDrawListWithANewIdAndAtItsEnd) {
  auto* Pass = CreateOwned<TVorlaneRenderPassController>(FViewport, "glow");
  Pass->SetType(TRenderPassType::Intermediate);
  Pass->SetViewport(FViewport);
  ExpectFrameDraws();
  ASSERT_NE(Main().RenderPasses()->Find("glow"), nullptr);
  EXPECT_EQ(Main().IntermediatePasses(), (std::vector<TRenderPass*>{Main().RenderPasses()->Find("glow")}));

  // Listed under the new id only: the pass under the old one is gone.
  Pass->SetId("halo");
  ExpectFrameDraws();
  EXPECT_EQ(Main().RenderPasses()->Find("glow"), nullptr);
  EXPECT_EQ(Main().IntermediatePasses(), (std::vector<TRenderPass*>{Main().RenderPasses()->Find("halo")}));

  delete Pass;
  ExpectFrameDraws();
  EXPECT_EQ(Main().RenderPasses()->Find("halo"), nullptr);
  EXPECT_TRUE(Main().IntermediatePasses().empty());
}

} // namespace
} // namespace Vorlane::Testing
