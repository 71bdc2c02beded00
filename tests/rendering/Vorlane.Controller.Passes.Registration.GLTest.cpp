// Pass controllers registering their passes with a viewport's context: a pass
// that leaves the context's dictionary, by a new id or by its controller's end,
// leaves the list the draws walk too, and is freed.

#include "Vorlane.Context.h"
#include "Vorlane.Context.PassController.h"
#include "Vorlane.Platform.ColorMaterial.h"
#include "Vorlane.Platform.Objects3D.h"
#include "Vorlane.Rendering.GLTestFixture.h"
#include "Vorlane.Sphere.h"

#include <gtest/gtest.h>

namespace Vorlane::Testing {
namespace {

class TPassRegistrationGLTest : public TViewportGLTest {
protected:
  void SetUp() override {
    TViewportGLTest::SetUp();
    FViewport->SetFXAA(0);
    FViewport->SetColor(0xFF000000);
    UseOwnCamera({0, 0, -10});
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

TEST_F(TPassRegistrationGLTest, PassLeavesTheDrawListWithANewIdAndAtItsEnd) {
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

// A pass's type may change after it is listed: one made a pre pass and turned
// into an intermediate one joins the passes drawn with every batch.
TEST_F(TPassRegistrationGLTest, PassTurnedIntermediateJoinsTheDrawList) {
  auto* Pass = CreateOwned<TVorlaneRenderPassController>(FViewport, "glow");
  Pass->SetType(TRenderPassType::Pre);
  Pass->SetViewport(FViewport);
  ExpectFrameDraws();
  ASSERT_NE(Main().RenderPasses()->Find("glow"), nullptr);
  EXPECT_TRUE(Main().IntermediatePasses().empty());

  Pass->SetType(TRenderPassType::Intermediate);
  ExpectFrameDraws();
  EXPECT_EQ(Main().IntermediatePasses(), (std::vector<TRenderPass*>{Main().RenderPasses()->Find("glow")}));
  delete Pass;
  ExpectFrameDraws();
  EXPECT_TRUE(Main().IntermediatePasses().empty());
}

// A controller without an id registers its pass under the empty id, which the
// dictionary leaves to the pass's maker: the controller frees it when it goes
// (the leak check of the sanitised run sees one that stays behind).
TEST_F(TPassRegistrationGLTest, PassWithoutAnIdGoesWithItsController) {
  auto* Pass = CreateOwned<TVorlaneRenderPassController>(FViewport);
  Pass->SetViewport(FViewport);
  ExpectFrameDraws();
  EXPECT_EQ(Main().RenderPasses()->Count(), 1);
  delete Pass;
  ExpectFrameDraws();
  EXPECT_EQ(Main().RenderPasses()->Count(), 0);
}

} // namespace
} // namespace Vorlane::Testing
