// Caller code that runs during a frame (an object's OnRender, a pass's hooks) and
// frees, resizes or rebuilds what the frame is drawing with. A pass that went ends
// where it stands; a resize or a renderer switch or rebuild is refused while the
// frame draws. Either way nothing stays open or bound, and the next frame draws
// the scene as a clean one does.

#include "Vorlane.Context.h"
#include "Vorlane.Controller.Passes.CustomDepth.h"
#include "Vorlane.Controller.Passes.EmissiveBlur.h"
#include "Vorlane.Controller.Passes.Reflection.h"
#include "Vorlane.Controller.Passes.SMStoreDepth.h"
#include "Vorlane.Light.h"
#include "Vorlane.Platform.ColorMaterial.h"
#include "Vorlane.Platform.FreeLater.h"
#include "Vorlane.Platform.Objects3D.h"
#include "Vorlane.Rendering.GLTestFixture.h"
#include "Vorlane.Viewport.SphereScene.GLTestFixture.h"
#include "Vorlane.Renderer.h"
#include "Vorlane.TestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace Vorlane::Testing {
namespace {

constexpr const char* ViewportBusy = "viewport cannot be resized or change its renderer while it draws";
constexpr const char* RendererBusy = "renderer cannot be resized or rebuilt while it draws";

class TViewportCallOutGLTest : public TSphereSceneGLTest {
protected:
  /// The next frame draws the sphere red on black at the viewport's size.
  void ExpectCleanFrame(int AWidth = 64, int AHeight = 48) {
    EXPECT_NO_THROW(RenderFrame());
    ExpectNothingLeftOpen();
    ExpectSpherePicture(AWidth, AHeight);
  }
};

// A pass given to FreeLater by its own begin hook or begin-setup or end-setup event,
// by an object drawn into it, by its own end hook, or (the composite's emissive blur)
// by its published end event: the frame draws it whole, the pass goes at the drain,
// and the next frame draws the scene as a clean one does. Freed directly from its
// own hook, the pass ends the program on the line.
TEST_F(TViewportCallOutGLTest, PassFreedThroughFreeLaterWhileItRunsGoesAtTheDrain) {
  enum class TRoute { BeginHook, BeginSetup, DrawnObject, EndSetup, EndHook, BlurEndEvent };
  for (TRoute Route : {TRoute::BeginHook, TRoute::BeginSetup, TRoute::DrawnObject, TRoute::EndSetup, TRoute::EndHook,
                       TRoute::BlurEndEvent}) {
    SCOPED_TRACE(static_cast<int>(Route));
    FViewport->SetEmissiveBlur(Route == TRoute::BlurEndEvent ? 2 : 0);
    TVorlaneRenderPassController* Pass = nullptr;
    if (Route == TRoute::BlurEndEvent) {
      RenderFrame();
      auto* Composite = dynamic_cast<TCompositeRenderer*>(FViewport->MainPassRenderer());
      ASSERT_NE(Composite, nullptr);
      Pass = Composite->EmissiveBlurCtrl();
      ASSERT_NE(Pass, nullptr);
    } else {
      auto* Depth = CreateOwned<TVorlaneRenderPassCustomDepth>(FViewport, "depth");
      Depth->SetViewport(FViewport);
      Pass = Depth;
      RenderFrame();
    }
    ExpectNothingLeftOpen();
    TGuardedPtr<TVorlaneRenderPassController> Watched(Pass);
    int Calls = 0;
    const auto FreeOnce = [&] {
      if (Watched == nullptr || Calls > 0) return;
      ++Calls;
      FreeLater(Watched.Get());
    };
    switch (Route) {
      case TRoute::BeginHook: Pass->OnBeginRender = [&](TObject*, TContext3D*, int, TRenderPass*) { FreeOnce(); }; break;
      case TRoute::BeginSetup: Pass->OnBeginSetup = [&](TObject*, TContext3D*, int, TRenderPass*) { FreeOnce(); }; break;
      case TRoute::EndSetup: Pass->OnEndSetup = [&](TObject*, TContext3D*, int, TRenderPass*) { FreeOnce(); }; break;
      case TRoute::EndHook:
      case TRoute::BlurEndEvent: Pass->OnEndRender = [&](TObject*, TContext3D*, int, TRenderPass*) { FreeOnce(); }; break;
      case TRoute::DrawnObject:
        FSphere->OnRender = [&](TObject*, TContext3D* AContext) {
          if (Watched != nullptr && AContext != FViewport->MainContext()) FreeOnce();
        };
        break;
    }
    EXPECT_NO_THROW(RenderFrame());
    EXPECT_EQ(Calls, 1);
    EXPECT_NE(Watched, nullptr) << "FreeLater frees at the drain";
    EXPECT_TRUE(DrainFreeLater());
    EXPECT_EQ(Watched, nullptr);
    FSphere->OnRender = nullptr;
    ExpectNothingLeftOpen();
    ExpectCleanFrame();
  }
}

TEST_F(TViewportCallOutGLTest, PassFreedDirectlyFromItsOwnHookEndsOnTheLine) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        auto* Depth = CreateOwned<TVorlaneRenderPassCustomDepth>(FViewport, "depth");
        Depth->SetViewport(FViewport);
        RenderFrame();
        Depth->OnBeginRender = [Depth](TObject*, TContext3D*, int, TRenderPass*) { delete Depth; };
        RenderFrame();
      },
      "TVorlaneRenderPassCustomDepth .* was freed during OnBeginRender while that call still uses it: free it with "
      "FreeLater");
}

// A frame's handler that resizes the viewport, switches or rebuilds its renderer
// is refused with an error, from the main pass, from a pass drawing the scene and
// from a pass's end event; the frame fails as a failed frame does, the viewport
// keeps its size and renderer, and the next frame draws at that size.
TEST_F(TViewportCallOutGLTest, ResizeOrRendererChangeFromAFrameHandlerIsRefused) {
  auto* Shadow = CreateOwned<TVorlaneRenderPassSMStoreDepth>(FViewport, "shadow");
  Shadow->SetLight(FLight);
  Shadow->SetViewportSize({32, 32});
  Shadow->SetViewport(FViewport);
  auto* Mirror = CreateOwned<TVorlaneRenderPassReflection>(FViewport, "mirror");
  Mirror->SetMirrorNormal({0, 1, 0});
  Mirror->SetMirrorPosition({0, 4, 0});
  Mirror->SetViewport(FViewport);
  ExpectCleanFrame();

  struct TChange {
    const char* Name;
    std::function<void()> Call;
    const char* Message;
  };
  const TChange Changes[] = {
      {"SetSize", [&] { FViewport->SetSize(40, 30); }, ViewportBusy},
      {"SetHighRes", [&] { FHost.Ratio = 2; FViewport->SetHighRes(true); }, ViewportBusy},
      {"SetRendererType", [&] { FViewport->SetRendererType(TRendererType::LegacyRenderer); }, ViewportBusy},
      {"Rebuild", [&] { FViewport->MainPassRenderer()->Rebuild({40, 30}, 1); }, RendererBusy},
      {"Resize", [&] { FViewport->MainPassRenderer()->Resize({40, 30}, 1); }, RendererBusy},
  };
  enum class TWhere { MainPass, ShadowPass, MirrorEndEvent };
  for (TWhere Where : {TWhere::MainPass, TWhere::ShadowPass, TWhere::MirrorEndEvent}) {
    for (const TChange& Change : Changes) {
      SCOPED_TRACE(std::string(Change.Name) + " from " + std::to_string(static_cast<int>(Where)));
      bool Asked = false;
      const auto AskOnce = [&] {
        if (Asked) return;
        Asked = true;
        Change.Call();
      };
      if (Where == TWhere::MirrorEndEvent) {
        Mirror->OnEndRender = [&](TObject*, TContext3D*, int, TRenderPass*) { AskOnce(); };
      } else {
        FSphere->OnRender = [&](TObject*, TContext3D* AContext) {
          const bool InMain = AContext == FViewport->MainContext();
          const bool InShadow = Shadow->Renderer() != nullptr && AContext == Shadow->Renderer()->SharedContext();
          if ((Where == TWhere::MainPass && InMain) || (Where == TWhere::ShadowPass && InShadow)) AskOnce();
        };
      }
      ExpectThrowsWithMessage<Exception>([&] { RenderFrame(); }, Change.Message);
      EXPECT_TRUE(Asked);
      FSphere->OnRender = nullptr;
      Mirror->OnEndRender = nullptr;
      FHost.Ratio = 1;
      ExpectNothingLeftOpen();
      EXPECT_EQ(FViewport->RendererType(), TRendererType::ForwardRenderer);
      EXPECT_EQ(FViewport->HighRes(), false);
      ExpectCleanFrame();
    }
  }
  // Outside a frame the same calls do their work.
  FViewport->SetSize(40, 30);
  ExpectCleanFrame(40, 30);
}

} // namespace
} // namespace Vorlane::Testing
