// Caller code that runs while a viewport draws (an object's OnRender, a pass's
// hooks, a pass record's material hook) and frees what the running call can reach:
// the object itself, its proxy, objects drawn before and after it, the pass, and
// the handler itself. The frame ends cleanly, nothing stays open or bound, the
// frame still draws every object that lives, and the next frame equals the scene
// built without what went.

#include "Vorlane.Viewport.Handlers.GLTestScene.h"

#include "Vorlane.Context.PassController.h"
#include "Vorlane.Context.h"
#include "Vorlane.Controller.Passes.Environment.h"
#include "Vorlane.Controller.Passes.Reflection.h"
#include "Vorlane.Camera.h"
#include "Vorlane.Cube.h"
#include "Vorlane.DefTypes.Mesh.h"
#include "Vorlane.Mesh.h"
#include "Vorlane.Platform.CallOut.h"
#include "Vorlane.Platform.ColorMaterial.h"
#include "Vorlane.Platform.FreeLater.h"
#include "Vorlane.Platform.Objects3D.h"
#include "Vorlane.Rendering.PassController.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <functional>
#include <set>
#include <string>

namespace Vorlane::Testing {
namespace {

using THandlerGLTest = THandlerSceneGLTest;

constexpr const char* RuleFour = "while that call still uses it: free it with FreeLater";

// A caller's 3D object whose ray test is its own override.
class TRayProbe : public TControl3D {
  VORLANE_CLASS(TRayProbe, TControl3D)
public:
  explicit TRayProbe(TComponent* AOwner) : TControl3D(AOwner) {}
  std::function<void()> OnRayTest;

protected:
  bool DoRayCastIntersect(const TVector3D& ARayPos, const TVector3D& ARayDir, TVector3D& AIntersection) override {
    if (const auto Hook = OnRayTest) Hook();
    return TControl3D::DoRayCastIntersect(ARayPos, ARayDir, AIntersection);
  }
};

} // namespace

VORLANE_DEFINE_CLASS(TRayProbe, "Vorlane.Tests") {}

namespace {

class TPickGLTest : public THandlerSceneGLTest {
protected:
  /// The scene without AOmit, with a ray probe ("rayprobe") in front of the red
  /// sentinel unless omitted too.
  void BuildWithRayProbe(const std::set<std::string>& AOmit) {
    Build(AOmit);
    if (AOmit.contains("rayprobe")) return;
    auto* Probe = CreateOwned<TRayProbe>(FRoot.get());
    Probe->SetWidth(1.6f);
    Probe->SetHeight(1.6f);
    Probe->SetDepth(1.6f);
    Probe->SetHitTest(true);
    Probe->SetParent(FViewport);
    Probe->Position()->SetPoint({-4, -2, -2});
    FObjects["rayprobe"] = Probe;
  }
  TRayProbe& Probe() const { return dynamic_cast<TRayProbe&>(Control("rayprobe")); }
  /// Where the red sentinel shows.
  TPointF At() const { return FViewport->WorldToScreen({-4, -2, 0}); }
  std::string NameOf(const TComponent* AObject) const {
    for (const auto& [Name, Object] : FObjects)
      if (Object.Get() == AObject) return Name;
    return AObject == nullptr ? "none" : "unknown";
  }
};

// A ray test that hands its own object, or another, to FreeLater during a pick:
// the pick answers as the scene was, the object goes at the drain, and the next
// pick answers as one in the scene built without it.
TEST_F(TPickGLTest, RayTestFreesThroughFreeLaterDuringAPick) {
  for (const bool Target : {false, true}) {
    for (const char* Victim : {"rayprobe", "red"}) {
      SCOPED_TRACE(fmt::format("{} frees {}", Target ? "FindTarget" : "ObjectAtPoint", Victim));
      const auto Pick = [&] { return Target ? FViewport->FindTarget(At()) : FViewport->ObjectAtPoint(At()); };
      BuildWithRayProbe({Victim});
      const std::string Without = NameOf(Pick());
      BuildWithRayProbe({});
      int Calls = 0;
      Probe().OnRayTest = [&, Name = std::string(Victim)] {
        if (Calls++ == 0) FreeLater(Object(Name));
      };
      EXPECT_EQ(NameOf(Pick()), "rayprobe");
      EXPECT_EQ(Calls, 1);
      EXPECT_TRUE(Alive(Victim)) << "FreeLater frees at the drain";
      EXPECT_TRUE(DrainFreeLater());
      EXPECT_FALSE(Alive(Victim));
      EXPECT_EQ(NameOf(Pick()), Without);
    }
  }
}

TEST_F(TPickGLTest, RayTestFreeingItsObjectDirectlyEndsOnTheLine) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const bool Target : {false, true}) {
    EXPECT_DEATH(
        {
          BuildWithRayProbe({});
          TRayProbe* Self = &Probe();
          Self->OnRayTest = [Self] { delete Self; };
          if (Target) FViewport->FindTarget(At());
          else FViewport->ObjectAtPoint(At());
        },
        std::string("was freed during RayCastIntersect ") + RuleFour);
  }
}

// The mesh a shadow record draws, and the definition whose data it draws: its
// material hook pins both. Given to FreeLater there, the mesh goes at the drain and
// the next frame equals the scene without it; freed directly, either ends the
// program on the line.
TEST_F(THandlerGLTest, ShadowRecordsMaterialHookAndTheMeshItDraws) {
  const auto Drawn = [this]() -> TVorlaneMesh* {
    for (const char* Name : {"ball", "red", "green", "floor"})
      if (auto* Mesh = dynamic_cast<TVorlaneMesh*>(Object(Name)); Mesh != nullptr && IsPinned(Mesh)) return Mesh;
    return nullptr;
  };
  const auto OnShadowRecord = [this](std::function<void()> AHook) {
    Pass(TPassKind::Shadow)->OnBeginRender = [AHook](TObject*, TContext3D*, int, TRenderPass* ARecord) {
      if (ARecord != nullptr) ARecord->OnApplyMaterial = [AHook](TMaterial*, TMaterial*) { AHook(); };
    };
  };
  Build({});
  std::string Gone;
  OnShadowRecord([&] {
    if (!Gone.empty()) return;
    TVorlaneMesh* Mesh = Drawn();
    ASSERT_NE(Mesh, nullptr);
    for (const auto& [Name, Object] : FObjects)
      if (Object.Get() == Mesh) Gone = Name;
    FreeLater(Mesh);
  });
  EXPECT_NO_THROW(RenderFrame());
  ASSERT_FALSE(Gone.empty());
  EXPECT_TRUE(Alive(Gone)) << "FreeLater frees at the drain";
  EXPECT_TRUE(DrainFreeLater());
  EXPECT_FALSE(Alive(Gone));
  Pass(TPassKind::Shadow)->OnBeginRender = nullptr;
  ExpectNothingLeftOpen();
  ExpectNextFrameEqualsSceneWithout({Gone});

  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const bool Definition : {false, true}) {
    EXPECT_DEATH(
        {
          Build({});
          OnShadowRecord([&] {
            TVorlaneMesh* Mesh = Drawn();
            if (Definition) delete Mesh->Def();
            else delete Mesh;
          });
          RenderFrame();
        },
        std::string(Definition ? "TMeshDef" : "TVorlane") + ".* was freed during OnApplyMaterial " + RuleFour);
  }
}

// An object that gives itself to FreeLater in its own OnRender, in each pass that
// draws it, and a proxy given so by its source's handler while the proxy draws that
// source: the frame draws them, they go at the drain, and the next frame equals
// the scene built without them.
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
        if (PassOf(AContext) != Where || Calls > 0) return;
        ++Calls;
        FreeLater(Object(Freed));
      };
      EXPECT_NO_THROW(RenderFrame());
      EXPECT_EQ(Calls, 1);
      EXPECT_TRUE(DrainFreeLater());
      EXPECT_FALSE(Alive(Freed));
      ExpectNothingLeftOpen();
      ExpectSentinelsDrawn({});
      ExpectNextFrameEqualsSceneWithout({Freed});
    }
  }
}

// A proxy of a group: the group's first child gives the group (and with it its
// children) to FreeLater while the proxy draws it; the group goes at the drain,
// and the next frame draws the scene without it.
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
    FreeLater(Object("group"));
  };
  EXPECT_NO_THROW(RenderFrame());
  EXPECT_EQ(Draws, 2);
  EXPECT_TRUE(DrainFreeLater());
  EXPECT_FALSE(Alive("group"));
  EXPECT_FALSE(Alive("child1"));
  ExpectNothingLeftOpen();
  ExpectSentinelsDrawn({});
  RenderFrame();
  ExpectNothingLeftOpen();
  ExpectSentinelsDrawn({});
}

// A reflection, environment or shadow pass given to FreeLater by an object it
// draws: the pass and its renderer go at the drain, and the next frame equals the
// scene built without the pass.
TEST_F(THandlerGLTest, ReflectionOrEnvironmentPassFreedByAnObjectItDraws) {
  for (const TPassKind Where : {TPassKind::Mirror, TPassKind::Environment, TPassKind::Shadow}) {
    SCOPED_TRACE(PassName(Where));
    Build({});
    ASSERT_NO_FATAL_FAILURE(RenderFrame());
    const std::string Pass = PassObjectName(Where);
    int Calls = 0;
    for (const char* Drawn : {"ball", "red"}) {
      Control(Drawn).OnRender = [&, Where](TObject*, TContext3D* AContext) {
        if (PassOf(AContext) != Where || Calls > 0) return;
        ++Calls;
        FreeLater(Object(Pass));
      };
    }
    EXPECT_NO_THROW(RenderFrame());
    EXPECT_EQ(Calls, 1);
    EXPECT_TRUE(DrainFreeLater());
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

// Six cubes in a row; the third one's handler gives the first, which the walk has
// drawn already, to FreeLater: the frame draws every cube, in the opaque and in the
// translucent phase, and after the drain the next frame equals the row without it.
TEST_F(THandlerGLTest, HandlerFreeingAnObjectAlreadyDrawnKeepsTheRestOfTheFrame) {
  for (const bool Opaque : {true, false}) {
    SCOPED_TRACE(Opaque ? "opaque" : "translucent");
    BuildRow(Opaque);
    RenderFrame();
    const auto Full = Picture();
    for (int I = 0; I < 6; ++I) EXPECT_GT(CountOf(Full, RowColour(I)), 40) << "cube " << I + 1;
    int Calls = 0;
    Control("cube3").OnRender = [&](TObject*, TContext3D*) {
      if (Calls > 0) return;
      ++Calls;
      FreeLater(Object("cube1"));
    };
    EXPECT_NO_THROW(RenderFrame());
    EXPECT_EQ(Calls, 1);
    ExpectNothingLeftOpen();
    EXPECT_TRUE(DrainFreeLater());
    // The handler's frame: every cube as before.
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

// The camera a mirror lends the viewport while its pass runs is pinned by the pass's
// hooks: freed directly from one, it ends the program on the line.
TEST_F(THandlerGLTest, MirrorsPassCameraFreedFromItsHookEndsOnTheLine) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        Build({});
        auto* Mirror = dynamic_cast<TVorlaneRenderPassReflection*>(Pass(TPassKind::Mirror));
        Mirror->OnBeginRender = [Mirror](TObject*, TContext3D*, int, TRenderPass*) { delete Mirror->PassCamera(); };
        RenderFrame();
      },
      std::string("TVorlaneCamera .* was freed during OnBeginRender ") + RuleFour);
}

// A pass's structural change asked for by an object drawn into that very pass (its
// renderer draws) is refused before it changes anything: the pass keeps its
// viewport, renderer type and map size (a renderer made afterwards is made at the
// size it had), and the next frame equals the scene's.
TEST_F(THandlerGLTest, APassChangeRefusedWhileThePassDrawsKeepsNothingOfIt) {
  constexpr const char* RendererBusy = "renderer cannot be resized or rebuilt while it draws";
  const auto Surroundings = [this] { return dynamic_cast<TVorlaneRenderPassEnvironment*>(Object("surroundings")); };
  struct TChange {
    const char* Name;
    TPassKind Where;
    std::function<void()> Call;
  };
  const TChange Changes[] = {
      {"SetViewport", TPassKind::Shadow, [&] { Pass(TPassKind::Shadow)->SetViewport(FViewport); }},
      {"SetRendererType", TPassKind::Shadow,
       [&] { Pass(TPassKind::Shadow)->SetRendererType(TRendererType::LegacyRenderer); }},
      {"SetRendererType", TPassKind::Mirror,
       [&] { Pass(TPassKind::Mirror)->SetRendererType(TRendererType::LegacyRenderer); }},
      {"SetMapSize", TPassKind::Environment, [&] { Surroundings()->SetMapSize(Surroundings()->MapSize() * 2); }},
  };
  for (const TChange& Change : Changes) {
    SCOPED_TRACE(fmt::format("{} from the {}", Change.Name, PassName(Change.Where)));
    Build({});
    TVorlaneRenderPassController* Asked = Pass(Change.Where);
    const TRendererType Type = Asked->RendererType();
    const int MapSize = Surroundings()->MapSize();
    int Calls = 0;
    Control("ball").OnRender = [&, Where = Change.Where](TObject*, TContext3D* AContext) {
      if (PassOf(AContext) != Where || Calls > 0) return;
      ++Calls;
      Change.Call();
    };
    try {
      RenderFrame();
      ADD_FAILURE() << "expected the refusal";
    } catch (const Exception& E) {
      EXPECT_TRUE(std::string(E.what()).ends_with(RendererBusy)) << E.what();
    }
    EXPECT_EQ(Calls, 1);
    Control("ball").OnRender = nullptr;
    ExpectNothingLeftOpen();
    EXPECT_EQ(Asked->Viewport(), FViewport);
    EXPECT_EQ(Asked->RendererType(), Type);
    EXPECT_EQ(Surroundings()->MapSize(), MapSize);
    ExpectNextFrameEqualsSceneWithout({});
    // A renderer made between frames takes the size the pass kept.
    Surroundings()->SetRendererType(Surroundings()->RendererType());
    EXPECT_EQ(Surroundings()->MapSize(), MapSize);
  }
}

} // namespace
} // namespace Vorlane::Testing
