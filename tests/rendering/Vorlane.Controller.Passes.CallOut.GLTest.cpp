// A caller's pass controller whose begin and end steps (overrides of the steps the
// context calls) go wrong or free what the pass uses, reached through the viewport's
// frame: the frame ends cleanly (or fails with the begin's own error), leaves nothing
// open, draws on with the viewport's own renderer, and the next frame is the frame of
// the scene without what went.

#include "Vorlane.Context.GLFunctions.h"
#include "Vorlane.Controller.Passes.CustomBlur.h"
#include "Vorlane.Controller.Passes.SMStoreDepth.h"
#include "Vorlane.Platform.FreeLater.h"
#include "Vorlane.Renderer.h"
#include "Vorlane.TestSupport.h"
#include "Vorlane.Viewport.SphereScene.GLTestFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Vorlane::Testing {
namespace {

// A blur of caller code: its begin step may leave a GL error, its end step may free it.
class TCallersBlur : public TVorlaneRenderPassBlur {
  VORLANE_CLASS(TCallersBlur, TVorlaneRenderPassBlur)
public:
  using TVorlaneRenderPassBlur::TVorlaneRenderPassBlur;
  bool ErrorAtBegin = false;
  bool FreeAtEnd = false;
  int Ends = 0;
  void BeginRenderPassRendering(TContext3D* AContext, TAlphaColor AFill, float ADepth, std::uint32_t AStencil) override {
    TVorlaneRenderPassBlur::BeginRenderPassRendering(AContext, AFill, ADepth, AStencil);
    if (std::exchange(ErrorAtBegin, false)) glEnable(0xFFFF); // GL_INVALID_ENUM, left pending
  }
  void EndRenderPassRendering(TContext3D* AContext) override {
    TVorlaneRenderPassBlur::EndRenderPassRendering(AContext);
    ++Ends;
    if (std::exchange(FreeAtEnd, false))
      FreeLater(this, [this, Keeper = Owner()] { Keeper->RemoveComponent(this).reset(); });
  }
};

// A pass of caller code whose begin step runs a hook once the base step has begun.
class TCallersPass : public TVorlaneRenderPassController {
  VORLANE_CLASS(TCallersPass, TVorlaneRenderPassController)
public:
  using TVorlaneRenderPassController::TVorlaneRenderPassController;
  std::function<void()> OnBeginStep;
  void BeginRenderPassRendering(TContext3D* AContext, TAlphaColor AFill, float ADepth, std::uint32_t AStencil) override {
    TVorlaneRenderPassController::BeginRenderPassRendering(AContext, AFill, ADepth, AStencil);
    if (const std::function<void()> Step = std::exchange(OnBeginStep, nullptr)) Step();
  }
};

} // namespace

VORLANE_DEFINE_CLASS(TCallersBlur, "Vorlane.Tests") {}
VORLANE_DEFINE_CLASS(TCallersPass, "Vorlane.Tests") {}

namespace {

class TPassStepsGLTest : public TSphereSceneGLTest {};

// A caller's blur meets a GL error at its begin and frees itself at its end (the end
// called to undo the begin), run by the viewport's post-processing and by a caller
// running the main context's post passes itself. The begin's error is raised; the
// blur is gone; nothing is left open; the picture is the frame's without the blur.
TEST_F(TPassStepsGLTest, CallersBlurMeetingAGLErrorAtItsBeginAndFreeingItselfAtItsEnd) {
  RenderFrame();
  ExpectSpherePicture();
  for (const bool ThroughViewport : {true, false}) {
    for (const bool Frees : {true, false}) {
      SCOPED_TRACE(std::string(ThroughViewport ? "the viewport's frame" : "a caller's post-processing") +
                   (Frees ? ", freeing itself" : ", living on"));
      auto* Blur = CreateOwned<TCallersBlur>(FViewport, "callers-blur");
      Blur->SetBlurType(TPassBlurType::FastBlur);
      Blur->SetBlurAmount(1);
      Blur->SetViewport(FViewport);
      RenderFrame();
      ASSERT_EQ(FViewport->CurrentRenderer(), Blur->Renderer());
      const TGuardedPtr<TCallersBlur> Watched(Blur);
      Blur->ErrorAtBegin = true;
      Blur->FreeAtEnd = Frees;
      const int EndsBefore = Blur->Ends;
      if (ThroughViewport) {
        ExpectThrowsWithMessage<EContext3DException>([&] { RenderFrame(); },
                                                     "Cannot begin with rendering scene: TRenderPass");
      } else {
        TVorlaneContext& Main = MainContext();
        ASSERT_TRUE(Main.BeginSceneRendering());
        TRenderContext Render = TRenderContext::Create(&Main, FViewport, nullptr, nullptr);
        ExpectThrowsWithMessage<EContext3DException>([&] { Main.PostProcessing(&Render); },
                                                     "Cannot begin with rendering scene: TRenderPass");
        Main.EndSceneRendering();
      }
      (void)TakeGLDebugErrors(); // the begin's own error
      DrainFreeLater();
      EXPECT_EQ(Watched == nullptr, Frees);
      if (Watched != nullptr) {
        EXPECT_EQ(Watched->Ends, EndsBefore + 1);
      }
      ExpectNothingLeftOpen();
      // The renderer current before the blur began: the main one in a frame; outside
      // one, the blur's own (the last frame's) while it lives.
      const TRenderer* Before =
          ThroughViewport || Watched == nullptr ? FViewport->MainPassRenderer() : Watched->Renderer();
      EXPECT_EQ(FViewport->CurrentRenderer(), Before);
      if (Watched != nullptr) FViewport->RemoveComponent(Watched.Get()).reset();
      EXPECT_NO_THROW(RenderFrame());
      ExpectNothingLeftOpen();
      ExpectSpherePicture();
    }
  }
}

// A caller's record of a pass, listed in the main context, freed from its controller's
// begin step (a pre pass and a post pass): the pass does not run, its renderer's scene
// is not left open, the viewport draws on with its own renderer, and the picture is
// the frame's without the pass.
TEST_F(TPassStepsGLTest, RecordGivenToFreeLaterFromItsControllersBeginStep) {
  RenderFrame();
  for (const TRenderPassType Type : {TRenderPassType::Pre, TRenderPassType::Post}) {
    SCOPED_TRACE(Type == TRenderPassType::Pre ? "a pre pass" : "a post pass");
    auto* Pass = CreateOwned<TCallersPass>(FViewport, "callers-pass");
    std::unique_ptr<TRenderPass> Record = Pass->CreateRenderPassInstance(nullptr);
    ASSERT_NE(Record, nullptr);
    Record->Set_Type(Type);
    MainContext().RenderPasses()->Add("callers-pass", Record.get());
    int Steps = 0;
    Pass->OnBeginStep = [&] {
      ++Steps;
      FreeLater(Record.get(), [&] { Record.reset(); });
    };
    EXPECT_NO_THROW(RenderFrame());
    EXPECT_EQ(Steps, 1);
    EXPECT_NE(Record, nullptr); // until the drain
    EXPECT_TRUE(DrainFreeLater());
    EXPECT_EQ(Record, nullptr);
    // The record drew its frame whole; the next frame is one without it.
    EXPECT_NO_THROW(RenderFrame());
    ASSERT_NE(Pass->RenderingContext(), nullptr);
    EXPECT_EQ(Pass->RenderingContext()->BeginSceneCount(), 0);
    ExpectNothingLeftOpen();
    EXPECT_EQ(FViewport->CurrentRenderer(), FViewport->MainPassRenderer());
    ExpectSpherePicture();
    FViewport->RemoveComponent(Pass).reset();
    EXPECT_NO_THROW(RenderFrame());
    ExpectNothingLeftOpen();
    ExpectSpherePicture();
  }
}

// A controller's begin step (the base step has begun the scene of the pass's renderer)
// frees what its pass runs on: the context of a caller's record of the pass, or the
// controller itself while it draws with a renderer handed to it; directly, or through
// FreeLater. The pass does not run or ends cleanly; once what was given to FreeLater
// is gone no scene is left open, a renderer that lives on has none open, the viewport
// draws on with its own renderer, and the picture is the frame's without the pass.
TEST_F(TPassStepsGLTest, BeginStepFreeingWhatThePassRunsOnLeavesNoSceneOpen) {
  RenderFrame();
  struct TCase {
    const char* Name;
    bool HandedRenderer; // else a record of the caller's, with a context of its own
    bool Later;
  };
  const TCase Cases[] = {{"the record's own context through FreeLater", false, true},
                         {"the controller on a handed renderer through FreeLater", true, true}};
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    auto* Pass = CreateOwned<TCallersPass>(FViewport, "callers-pass");
    const TGuardedPtr<TCallersPass> Watched(Pass);
    std::unique_ptr<TRenderer> Handed;
    std::unique_ptr<TVorlaneTexture> OwnTarget;
    std::unique_ptr<TContext3D> OwnContext;
    std::unique_ptr<TRenderPass> Record;
    if (Case.HandedRenderer) {
      Handed = TRenderer::Create<TLegacyRenderer>("handed", Pass, {});
      Handed->Resize({64, 48}, 1);
      Pass->SetRenderer(Handed.get());
      Pass->SetViewport(FViewport);
      Pass->OnBeginStep = [&] {
        if (Case.Later) FreeLater(Pass, [this, Pass] { FViewport->RemoveComponent(Pass).reset(); });
        else FViewport->RemoveComponent(Pass).reset();
      };
    } else {
      OwnTarget = TVorlaneTexture::Create();
      OwnTarget->SetSize(8, 8);
      OwnTarget->SetPixelFormat(TPixelFormat::BGRA);
      OwnTarget->SetStyle({TTextureStyle::RenderTarget});
      OwnContext = TContextManager::CreateFromTexture(OwnTarget.get(), TMultisample::None, true);
      Record = std::make_unique<TRenderPass>(OwnContext.get(), Pass);
      Record->OnBeginRendering = [](TContext3D*, int, TRenderPass*) {};
      MainContext().RenderPasses()->Add("callers-pass", Record.get());
      Pass->OnBeginStep = [&] {
        if (Case.Later) FreeLater(std::move(OwnContext));
        else OwnContext.reset();
      };
    }
    const TGuardedPtr<TContext3D> Rendering(Pass->RenderingContext());
    ASSERT_NE(Rendering, nullptr);
    EXPECT_NO_THROW(RenderFrame());
    DrainFreeLater();
    EXPECT_EQ(FreeLaterPending(), 0);
    EXPECT_EQ(OwnContext, nullptr);
    EXPECT_EQ(Watched == nullptr, Case.HandedRenderer);
    if (Rendering != nullptr) {
      EXPECT_EQ(Rendering->BeginSceneCount(), 0);
    }
    ExpectNothingLeftOpen();
    EXPECT_EQ(FViewport->CurrentRenderer(), FViewport->MainPassRenderer());
    ExpectSpherePicture();
    if (Record) MainContext().RenderPasses()->Remove("callers-pass");
    Record.reset();
    if (Watched != nullptr) FViewport->RemoveComponent(Watched.Get()).reset();
    Handed.reset();
    EXPECT_NO_THROW(RenderFrame());
    ExpectNothingLeftOpen();
    ExpectSpherePicture();
  }
}

// The same begin steps freeing the record's context or the controller directly: both are
// what the step's call uses, so the program ends on the one line.
TEST_F(TPassStepsGLTest, BeginStepFreeingWhatThePassRunsOnDirectlyEndsOnTheRuleLine) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  RenderFrame();
  EXPECT_DEATH(
      {
        auto* Pass = CreateOwned<TCallersPass>(FViewport, "callers-pass");
        auto Handed = TRenderer::Create<TLegacyRenderer>("handed", Pass, {});
        Handed->Resize({64, 48}, 1);
        Pass->SetRenderer(Handed.get());
        Pass->SetViewport(FViewport);
        Pass->OnBeginStep = [&] { FViewport->RemoveComponent(Pass).reset(); };
        RenderFrame();
      },
      "was freed during BeginRenderPassRendering while that call still uses it: free it with FreeLater");
  EXPECT_DEATH(
      {
        auto* Pass = CreateOwned<TCallersPass>(FViewport, "callers-pass");
        auto OwnTarget = TVorlaneTexture::Create();
        OwnTarget->SetSize(8, 8);
        OwnTarget->SetPixelFormat(TPixelFormat::BGRA);
        OwnTarget->SetStyle({TTextureStyle::RenderTarget});
        auto OwnContext = TContextManager::CreateFromTexture(OwnTarget.get(), TMultisample::None, true);
        auto Record = std::make_unique<TRenderPass>(OwnContext.get(), Pass);
        Record->OnBeginRendering = [](TContext3D*, int, TRenderPass*) {};
        MainContext().RenderPasses()->Add("callers-pass", Record.get());
        Pass->OnBeginStep = [&] { OwnContext.reset(); };
        RenderFrame();
      },
      "was freed during BeginRenderPassRendering while that call still uses it: free it with FreeLater");
}

// A pass's hook that frees directly what its call pins and does not name (the viewport
// that owns the pass and draws the frame) ends the program on the one line that names
// the call and FreeLater.
TEST_F(TPassStepsGLTest, APassHookFreeingTheViewportEndsOnTheRuleLine) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        auto* Shadow = CreateOwned<TVorlaneRenderPassSMStoreDepth>(FViewport, "shadow");
        Shadow->SetLight(FLight);
        Shadow->SetViewportSize({32, 32});
        Shadow->SetViewport(FViewport);
        Shadow->OnBeginRender = [this](TObject*, TContext3D*, int, TRenderPass*) {
          FRoot->RemoveComponent(FViewport).reset();
        };
        RenderFrame();
      },
      "TVorlaneViewport \".*\" was freed during OnBeginRender while that call still uses it: free it with "
      "FreeLater");
}

// Each hook of a pass gives its own pass to FreeLater: the pass lives and works until
// the frame's outermost call has returned, then goes; the frame ends cleanly, and the
// next frame is the frame of the scene without the pass.
TEST_F(TPassStepsGLTest, APassHookFreeingItsPassThroughFreeLater) {
  RenderFrame();
  const std::vector<std::uint32_t> Without = [&] {
    std::vector<std::uint32_t> Pixels;
    for (int Y = 0; Y < 48; ++Y)
      for (int X = 0; X < 64; ++X) Pixels.push_back(PixelAt(X, Y));
    return Pixels;
  }();
  using TEventMember = TRenderPassEvent TVorlaneRenderPassController::*;
  const std::pair<const char*, TEventMember> Hooks[] = {
      {"OnBeginRender", &TVorlaneRenderPassController::OnBeginRender},
      {"OnBeginSetup", &TVorlaneRenderPassController::OnBeginSetup},
      {"OnEndSetup", &TVorlaneRenderPassController::OnEndSetup},
      {"OnEndRender", &TVorlaneRenderPassController::OnEndRender}};
  for (const auto& [Name, Member] : Hooks) {
    SCOPED_TRACE(Name);
    auto* Shadow = CreateOwned<TVorlaneRenderPassSMStoreDepth>(FViewport, "shadow");
    Shadow->SetLight(FLight);
    Shadow->SetViewportSize({32, 32});
    Shadow->SetViewport(FViewport);
    RenderFrame();
    const TGuardedPtr<TVorlaneRenderPassController> Watched(Shadow);
    int Calls = 0;
    bool LivedOn = false;
    Shadow->*Member = [&](TObject*, TContext3D*, int, TRenderPass*) {
      if (Calls++ > 0) return;
      FreeLater(Shadow, [this, Shadow] { FViewport->RemoveComponent(Shadow).reset(); });
      LivedOn = Watched != nullptr && Watched->Renderer() != nullptr;
    };
    EXPECT_NO_THROW(RenderFrame());
    EXPECT_EQ(Calls, 1);
    EXPECT_TRUE(LivedOn);
    EXPECT_NE(Watched, nullptr); // until the drain
    EXPECT_TRUE(DrainFreeLater());
    EXPECT_EQ(Watched, nullptr);
    EXPECT_EQ(FreeLaterPending(), 0);
    ExpectNothingLeftOpen();
    EXPECT_NO_THROW(RenderFrame());
    ExpectNothingLeftOpen();
    int Differ = 0;
    for (int Y = 0; Y < 48; ++Y)
      for (int X = 0; X < 64; ++X) Differ += PixelAt(X, Y) != Without[static_cast<std::size_t>(Y * 64 + X)];
    EXPECT_EQ(Differ, 0) << "the next frame differs from the frame without the pass";
  }
}

} // namespace
} // namespace Vorlane::Testing
