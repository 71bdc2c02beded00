// Pass controllers registering their passes with a viewport's context: a pass
// that leaves the context's dictionary, by a new id or by its controller's end,
// leaves the list the draws walk too. A pass's record is its controller's; the
// context's lists name it weakly, so that whichever of record, controller,
// viewport, renderer or context goes first, nothing reads what went and nothing
// stays behind (the sanitised run's leak check sees a record left over).

#include "Vorlane.Context.h"
#include "Vorlane.Context.PassController.h"
#include "Vorlane.Controller.Passes.SMStoreDepth.h"
#include "Vorlane.Light.h"
#include "Vorlane.Platform.ColorMaterial.h"
#include "Vorlane.Platform.Objects3D.h"
#include "Vorlane.Renderer.h"
#include "Vorlane.Rendering.GLTestFixture.h"
#include "Vorlane.Sphere.h"
#include "Vorlane.TestSupport.h"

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

// A pass material source that draws in one plain colour.
class TPlainPassSource : public TVorlaneRenderPassMaterialSource {
  VORLANE_CLASS(TPlainPassSource, TVorlaneRenderPassMaterialSource)
public:
  using TVorlaneRenderPassMaterialSource::TVorlaneRenderPassMaterialSource;
  std::unique_ptr<TMaterial> CreateMaterial() override { return std::make_unique<TColorMaterial>(); }
};

} // namespace
} // namespace Vorlane::Testing

namespace Vorlane::Testing {
VORLANE_DEFINE_CLASS(TPlainPassSource, "Vorlane.Tests") {}
namespace {

enum class TRoute { FreePass, FreeViewport, OwnerFreesViewportFirst, SwitchRenderer, RebuildRenderer };

struct TRecordCase {
  const char* Name;
  TRoute Route;
};

constexpr TRecordCase kRoutes[] = {
    {"the pass freed", TRoute::FreePass},
    {"the viewport freed", TRoute::FreeViewport},
    {"one owner frees the viewport before the pass", TRoute::OwnerFreesViewportFirst},
    {"the viewport's renderer switched", TRoute::SwitchRenderer},
    {"the viewport's renderer rebuilt", TRoute::RebuildRenderer},
};

// A viewport of its own under AOwner, so that a route can free it.
TVorlaneViewport* MakeViewport(TComponent* AOwner, TFakeViewportHost& AHost) {
  auto* Viewport = CreateOwned<TVorlaneViewport>(AOwner);
  Viewport->SetUseFixedFrameRate(false);
  Viewport->SetSize(32, 24);
  Viewport->SetHost(&AHost);
  Viewport->SetFXAA(0);
  return Viewport;
}

// With an id and without one (listed under the empty id), owned by the viewport
// or by the form that holds the viewport too, the pass's record goes with
// whichever goes first: the pass itself, the viewport, or the viewport's
// renderer and with it the context that lists the record.
TEST_F(TPassRegistrationGLTest, RecordGoesWithWhicheverGoesFirst) {
  for (const char* Id : {"", "glow"}) {
    for (const TRecordCase& C : kRoutes) {
      SCOPED_TRACE(std::string(C.Name) + ", id '" + Id + "'");
      auto Form = Create<TFmxObject>(nullptr);
      TVorlaneRenderPassController* Pass = nullptr;
      if (C.Route == TRoute::OwnerFreesViewportFirst) Pass = CreateOwned<TVorlaneRenderPassController>(Form.get(), Id);
      TVorlaneViewport* Viewport = MakeViewport(Form.get(), FHost);
      if (Pass == nullptr) Pass = CreateOwned<TVorlaneRenderPassController>(Viewport, Id);
      Pass->SetViewport(Viewport);
      Viewport->Paint();
      auto& Main = dynamic_cast<TVorlaneContext&>(*Viewport->MainContext());
      ASSERT_EQ(Main.RenderPasses()->Count(), 1);
      switch (C.Route) {
        case TRoute::FreePass:
          delete Pass;
          EXPECT_EQ(Main.RenderPasses()->Count(), 0);
          break;
        case TRoute::FreeViewport: delete Viewport; break;
        case TRoute::OwnerFreesViewportFirst: break;
        case TRoute::SwitchRenderer: Viewport->SetRendererType(TRendererType::LegacyRenderer); break;
        case TRoute::RebuildRenderer: Viewport->MainPassRenderer()->Rebuild({32, 24}, 1); break;
      }
      if (C.Route == TRoute::SwitchRenderer || C.Route == TRoute::RebuildRenderer) {
        Viewport->Paint();
        Viewport->Paint();
        // Listed once in the context the viewport draws with now.
        EXPECT_EQ(dynamic_cast<TVorlaneContext&>(*Viewport->MainContext()).RenderPasses()->Count(), 1);
      }
      Form.reset();
    }
  }
}

// The scene sequence fuzzer's finding: a viewport, made and freed by one owner,
// owns a shadow pass made without an id, whose record is listed under the empty id.
TEST_F(TPassRegistrationGLTest, ShadowPassWithoutAnIdGoesWithItsViewportsOwner) {
  auto Form = Create<TFmxObject>(nullptr);
  TVorlaneViewport* Viewport = MakeViewport(Form.get(), FHost);
  auto* Light = CreateOwned<TVorlaneLight>(Form.get());
  Light->SetLightType(TLightType::Directional);
  Light->SetParent(Viewport);
  auto* Shadow = CreateOwned<TVorlaneRenderPassSMStoreDepth>(Viewport);
  Shadow->SetLight(Light);
  Shadow->SetMapSize({32, 32});
  Shadow->SetViewport(Viewport);
  Viewport->Paint();
  Viewport->Paint();
  EXPECT_NE(dynamic_cast<TVorlaneContext&>(*Viewport->MainContext()).RenderPasses()->Find(""), nullptr);
  Form.reset();
}

// A pass that moved to another viewport without being taken off the first (the
// sub-pass sizing call names a viewport and nothing else) and is then freed: the
// first viewport's context still lists its record, and that viewport's next
// frame must not reach the freed controller through it.
TEST_F(TPassRegistrationGLTest, FreedControllerIsNotReachedThroughAContextThatListsIt) {
  TVorlaneViewport* Other = MakeViewport(FRoot.get(), FHost);
  auto* Pass = CreateOwned<TVorlaneRenderPassController>(FRoot.get(), "glow");
  Pass->SetViewport(FViewport);
  ExpectFrameDraws();
  ASSERT_NE(Main().RenderPasses()->Find("glow"), nullptr);
  Pass->SetViewportSizeAndScaleWithoutResize(Other, {32, 24}, 1);
  delete Pass;
  ExpectFrameDraws();
  EXPECT_EQ(Main().RenderPasses()->Find("glow"), nullptr);
  EXPECT_TRUE(Main().RenderPasses()->GetPreProcessingPasses().empty());
}

// A record made by hand for a pass renderer's context: the renderer's own calls
// make that context anew, and the record then has no context to begin on.
TEST_F(TPassRegistrationGLTest, RecordForARendererContextOutlivedByTheRecord) {
  auto* Pass = CreateOwned<TVorlaneRenderPassController>(FViewport, "glow");
  Pass->SetViewport(FViewport);
  ExpectFrameDraws();
  ASSERT_NE(Pass->Renderer(), nullptr);
  TRenderPass Record(Pass->Renderer()->SharedContext(), Pass);
  Pass->Renderer()->Rebuild({16, 16}, 1);
  EXPECT_EQ(Record.Context(), nullptr);
  ExpectThrowsWithMessage<EContext3DException>([&] { (void)Record.BeginScene(); },
                                               "Cannot begin with rendering scene: TRenderPass");
  ExpectFrameDraws();
}

// What a pass keeps of others that a caller can free or replace: a renderer it
// was handed, the renderer it drew after, and a material source it was handed.
TEST_F(TPassRegistrationGLTest, PassReadsNothingACallerFreed) {
  auto* Pass = CreateOwned<TVorlaneRenderPassController>(FViewport, "glow");
  Pass->SetViewport(FViewport);
  ExpectFrameDraws();
  // The renderer the pass began after: the viewport's, replaced by a new one.
  ASSERT_EQ(Pass->PreviousRenderer(), FViewport->MainPassRenderer());
  FViewport->SetRendererType(TRendererType::LegacyRenderer);
  if (TRenderer* Previous = Pass->PreviousRenderer()) {
    EXPECT_NE(Previous->SharedContext(), nullptr);
  }
  ExpectFrameDraws();

  // A material source handed to the pass and freed by its owner.
  auto Other = Create<TVorlaneRenderPassController>(nullptr);
  auto* Shader = CreateOwned<TPlainPassSource>(FRoot.get(), Other.get());
  Pass->SetShader(Shader);
  delete Shader;
  EXPECT_EQ(Pass->GetShader(), nullptr);
  ExpectFrameDraws();

  // A renderer handed to the pass and freed by its maker.
  auto Handed = TRenderer::Create<TLegacyRenderer>("handed", Pass, {});
  Handed->Resize({32, 24}, 1);
  Pass->SetRenderer(Handed.get());
  ExpectFrameDraws();
  Handed.reset();
  EXPECT_EQ(Pass->Renderer(), nullptr);
  ExpectFrameDraws();
}

} // namespace
} // namespace Vorlane::Testing
