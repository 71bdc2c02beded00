// Caller code that runs while a viewport draws (an object's OnRender, a pass's
// hooks, a pass record's material hook) and frees what the running call can reach:
// the object itself, its proxy, objects drawn before and after it, the pass, and
// the handler itself. The frame ends cleanly, nothing stays open or bound, the
// frame still draws every object that lives, and the next frame equals the scene
// built without what went.

#include "Vorlane.Viewport.Handlers.GLTestScene.h"

#include "Vorlane.Context.PassController.h"
#include "Vorlane.Context.h"
#include "Vorlane.Cube.h"
#include "Vorlane.Platform.ColorMaterial.h"
#include "Vorlane.Platform.Objects3D.h"
#include "Vorlane.Rendering.PassController.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>

namespace Vorlane::Testing {
namespace {

using THandlerGLTest = THandlerSceneGLTest;

// An object that frees itself in its own OnRender, in each pass that draws it,
// and a proxy freed by its source's handler while the proxy draws that source.
TEST_F(THandlerGLTest, ObjectFreesItselfInItsOwnOnRenderInEveryPass) {
  for (const TPassKind Where : kAllPasses) {
    for (const char* Victim : {"ball", "echo"}) {
      SCOPED_TRACE(fmt::format("{} frees {}", PassName(Where), Victim));
      Build({});
      ASSERT_NO_FATAL_FAILURE(RenderFrame());
      const std::string Freed = Victim;
      int Calls = 0;
      // The ball's handler runs for the ball and for the proxy drawing it.
      Control("ball").OnRender = [&, Where](TObject*, TContext3D* AContext) {
        if (PassOf(AContext) != Where || !Alive(Freed)) return;
        ++Calls;
        Free(Freed);
      };
      EXPECT_NO_THROW(RenderFrame());
      EXPECT_EQ(Calls, 1);
      EXPECT_FALSE(Alive(Freed));
      ExpectNothingLeftOpen();
      ExpectSentinelsDrawn({});
      ExpectNextFrameEqualsSceneWithout({Freed});
    }
  }
}

// A proxy of a group: the group's first child frees the group (and with it its
// children) while the proxy draws it; the proxy draws no more of the group, and
// the next frame equals the scene without the group.
TEST_F(THandlerGLTest, ProxyOfAGroupWhoseChildFreesTheGroup) {
  Build({});
  auto* Group = CreateOwned<TDummy>(FRoot.get());
  Group->SetParent(FViewport);
  Group->Position()->SetPoint({0, 0, 3});
  FObjects["group"] = Group;
  for (int I = 0; I < 2; ++I) {
    auto* Child = CreateOwned<TVorlaneCube>(Group);
    Child->SetParent(Group);
    Child->Position()->SetPoint({static_cast<float>(2 * I - 1), 0, 0});
    FObjects[fmt::format("child{}", I)] = Child;
  }
  auto* Twin = CreateOwned<TProxyObject>(FRoot.get());
  Twin->SetSourceObject(Group);
  Twin->SetParent(FViewport);
  Twin->Position()->SetPoint({0, 2, 3});
  RenderFrame();
  int Draws = 0;
  Control("child0").OnRender = [&](TObject*, TContext3D* AContext) {
    // The second draw in the main pass is the proxy's.
    if (PassOf(AContext) != TPassKind::Main || ++Draws != 2) return;
    Free("group");
  };
  EXPECT_NO_THROW(RenderFrame());
  EXPECT_EQ(Draws, 2);
  EXPECT_FALSE(Alive("group"));
  EXPECT_FALSE(Alive("child1"));
  ExpectNothingLeftOpen();
  ExpectSentinelsDrawn({});
  RenderFrame();
  ExpectNothingLeftOpen();
  ExpectSentinelsDrawn({});
}

// A reflection or environment pass freed by an object it draws: the pass's
// renderer goes with it while the viewport draws the scene through it.
TEST_F(THandlerGLTest, ReflectionOrEnvironmentPassFreedByAnObjectItDraws) {
  for (const TPassKind Where : {TPassKind::Mirror, TPassKind::Environment, TPassKind::Shadow}) {
    SCOPED_TRACE(PassName(Where));
    Build({});
    ASSERT_NO_FATAL_FAILURE(RenderFrame());
    const std::string Pass = PassObjectName(Where);
    int Calls = 0;
    for (const char* Drawn : {"ball", "red"}) {
      Control(Drawn).OnRender = [&, Where](TObject*, TContext3D* AContext) {
        if (PassOf(AContext) != Where || !Alive(Pass)) return;
        ++Calls;
        Free(Pass);
      };
    }
    EXPECT_NO_THROW(RenderFrame());
    EXPECT_EQ(Calls, 1);
    EXPECT_FALSE(Alive(Pass));
    ExpectNothingLeftOpen();
    ExpectSentinelsDrawn({});
    ExpectNextFrameEqualsSceneWithout({Pass});
  }
}

// A handler in the mirror pass takes the mirror out of the viewport
// (SetViewport(nullptr)) while the mirror has lent the viewport its own camera:
// the viewport gets its camera back, as from a mirror freed there, and every
// later frame equals one of the scene whose mirror left between frames.
TEST_F(THandlerGLTest, MirrorLeavingTheViewportInItsOwnPassGivesTheCameraBack) {
  const auto MirrorOf = [this] { return dynamic_cast<TVorlaneRenderPassController*>(Object("mirror")); };
  Build({});
  MirrorOf()->SetViewport(nullptr);
  RenderFrame();
  RenderFrame();
  const auto Left = Picture();
  for (const bool FromPassHook : {false, true}) {
    SCOPED_TRACE(FromPassHook ? "the mirror's own begin hook" : "an object drawn in the mirror pass");
    Build({});
    TComponent* Camera = Object("camera");
    int Calls = 0;
    const auto Leave = [&] {
      ++Calls;
      MirrorOf()->SetViewport(nullptr);
    };
    if (FromPassHook) {
      MirrorOf()->OnBeginRender = [&](TObject*, TContext3D*, int, TRenderPass*) { Leave(); };
    } else {
      Control("ball").OnRender = [&](TObject*, TContext3D* AContext) {
        if (PassOf(AContext) == TPassKind::Mirror && MirrorOf()->Viewport() != nullptr) Leave();
      };
    }
    EXPECT_NO_THROW(RenderFrame());
    EXPECT_EQ(Calls, 1);
    EXPECT_EQ(FViewport->Camera(), Camera) << "the viewport draws through the mirror's camera";
    ExpectNothingLeftOpen();
    ExpectSentinelsDrawn({});
    for (int Frame = 0; Frame < 2; ++Frame) {
      RenderFrame();
      EXPECT_EQ(FViewport->Camera(), Camera);
      const auto Next = Picture();
      int Differing = 0;
      for (int Y = 0; Y < Left->Height(); ++Y)
        for (int X = 0; X < Left->Width(); ++X) Differing += SameColor(Next->GetPixel(X, Y), Left->GetPixel(X, Y), 3) ? 0 : 1;
      EXPECT_EQ(Differing, 0) << "frame " << Frame + 1 << " after the mirror left";
    }
  }
}

// Six cubes in a row; the third one's handler frees the first, which the walk has
// drawn already: the rest of the frame draws cubes four to six, in the opaque and
// in the translucent phase.
TEST_F(THandlerGLTest, HandlerFreeingAnObjectAlreadyDrawnKeepsTheRestOfTheFrame) {
  for (const bool Opaque : {true, false}) {
    SCOPED_TRACE(Opaque ? "opaque" : "translucent");
    BuildRow(Opaque);
    RenderFrame();
    const auto Full = Picture();
    for (int I = 0; I < 6; ++I) EXPECT_GT(CountOf(Full, RowColour(I)), 40) << "cube " << I + 1;
    int Calls = 0;
    Control("cube3").OnRender = [&](TObject*, TContext3D*) {
      if (!Alive("cube1")) return;
      ++Calls;
      Free("cube1");
    };
    EXPECT_NO_THROW(RenderFrame());
    EXPECT_EQ(Calls, 1);
    ExpectNothingLeftOpen();
    // The handler's frame: cube 1 drawn before it went, every other cube as before.
    const auto Frame = Picture();
    for (int I = 0; I < 6; ++I) EXPECT_EQ(CountOf(Frame, RowColour(I)), CountOf(Full, RowColour(I))) << "cube " << I + 1;
    RenderFrame();
    const auto Next = Picture();
    EXPECT_EQ(CountOf(Next, RowColour(0)), 0);
    BuildRow(Opaque, 0);
    RenderFrame();
    const auto Direct = Picture();
    for (int I = 1; I < 6; ++I) EXPECT_EQ(CountOf(Next, RowColour(I)), CountOf(Direct, RowColour(I))) << "cube " << I + 1;
  }
}

} // namespace
} // namespace Vorlane::Testing
