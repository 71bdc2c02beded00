// Caller code that runs while a context draws (a pass record's hooks, the rendering
// procedures a pass runs, a material's handler) and frees what the draw still uses:
// the context drawing, the pass record, its controller, its material, or the handler
// itself. The handler harness below sets each call out of the context passes in turn,
// frees each object from it (through FreeLater what a running call pins, directly
// what none does), and checks that nothing is left open or bound, and that after the
// drain what still lives draws as the graph built without what went; a pinned object
// freed directly ends the program on the line. Its table is checked against the
// listing of calls out made from the code.
//
// Scenes nested in other contexts' scenes: a context freed or failing to begin while a
// scene inside its own still draws hands GL to the innermost scene still open.

#include "Vorlane.Context.GLTestFixture.h"

#include "Vorlane.CallsOutListing.h"
#include "Vorlane.Context.Buffers.h"
#include "Vorlane.Context.GLFunctions.h"
#include "Vorlane.Context.Rendering.h"
#include "Vorlane.FaultInjection.h"
#include "Vorlane.Platform.CallOut.h"
#include "Vorlane.Platform.ColorMaterial.h"
#include "Vorlane.Platform.FreeLater.h"
#include "Vorlane.Platform.GuardedPtr.h"
#include "Vorlane.Rendering.PassController.h"
#include "Vorlane.TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace Vorlane::Testing {
namespace {

constexpr std::uint32_t Red = 0xFFFF0000, Green = 0xFF00FF00, Blue = 0xFF0000FF, Black = 0xFF000000;

bool FullLifetimeRuns() {
  const char* Value = std::getenv("VORLANE_LIFETIME_FULL");
  return Value != nullptr && std::string(Value) == "1";
}

std::unique_ptr<TVorlaneTexture> MakeTarget(int ASize) {
  auto T = TVorlaneTexture::Create();
  T->SetSize(ASize, ASize);
  T->SetPixelFormat(TPixelFormat::BGRA);
  T->SetStyle({TTextureStyle::RenderTarget});
  return T;
}

TVorlaneContext& AsFramework(TContext3D& AContext) { return dynamic_cast<TVorlaneContext&>(AContext); }

GLint BoundFramebuffer() {
  GLint Bound = 0;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &Bound);
  return Bound;
}

TVorlaneContextSize GLViewport() {
  TVorlaneContextSize Size{};
  glGetIntegerv(GL_VIEWPORT, Size.data());
  return Size;
}

std::uint32_t PixelOf(TContext3D& AContext, int ASize, int AX, int AY) {
  std::vector<std::uint32_t> Pixels(static_cast<std::size_t>(ASize * ASize));
  EXPECT_TRUE(dynamic_cast<TVorlaneContextOpenGLES&>(AContext).CopyToBitsChecked(Pixels.data(), ASize * 4, TRect{0, 0, ASize, ASize}));
  return Pixels[static_cast<std::size_t>(AY * ASize + AX)];
}

// A pass controller whose passes draw with a material of their own, named weakly (a
// handler may free it).
class TMaterialPass : public TVorlaneRenderPassController {
public:
  using TVorlaneRenderPassController::TVorlaneRenderPassController;
  TGuardedPtr<TMaterialSource> Material;
  TMaterialSource* GetShader() const override { return Material.Get(); }
  // What a caller's controller does in the steps the pass calls on it.
  std::function<void()> OnBeginStep, OnEndStep;
  void BeginRenderPassRendering(TContext3D* AContext, TAlphaColor AFill, float ADepth, std::uint32_t AStencil) override {
    TVorlaneRenderPassController::BeginRenderPassRendering(AContext, AFill, ADepth, AStencil);
    if (const std::function<void()> Call = OnBeginStep) Call();
  }
  void EndRenderPassRendering(TContext3D* AContext) override {
    TVorlaneRenderPassController::EndRenderPassRendering(AContext);
    if (const std::function<void()> Call = OnEndStep) Call();
  }
};

// A one-colour material of caller code that asks a hook whether it draws.
class THookMaterial : public TColorMaterial {
  VORLANE_CLASS(THookMaterial, TColorMaterial)
public:
  const std::function<void()>* Hook = nullptr; // its source's, which owns this material
  bool CanDraw() const override {
    if (Hook != nullptr && *Hook) {
      const std::function<void()> Call = *Hook;
      Call();
    }
    return true;
  }
};

class THookSource : public TColorMaterialSource {
  VORLANE_CLASS(THookSource, TColorMaterialSource)
  VORLANE_CREATE_ONLY
protected:
  explicit THookSource(TComponent* AOwner) : TColorMaterialSource(AOwner) {}
  std::unique_ptr<TMaterial> CreateMaterial() override {
    auto Material = std::make_unique<THookMaterial>();
    Material->Hook = &OnCanDraw;
    return Material;
  }

public:
  std::function<void()> OnCanDraw;
};

} // namespace

VORLANE_DEFINE_CLASS(THookMaterial, "Vorlane.Tests") {}
VORLANE_DEFINE_CLASS(THookSource, "Vorlane.Tests") {}

namespace {

// ---- The context-pass graph ------------------------------------------------------------
//
// The fixture's context A has its scene open (the frame around the pass); P is the
// pass's own context (a renderer's), nested in it, and runs one pass whose record R
// belongs to controller K and draws with K's green material M. The pass's procedure
// draws a full triangle in red through P: with the pass and its material the picture
// is green, without them red.

enum class TVictim { PassContext, Record, RecordLater, Controller, Material, OwnEvent, ReplacedMaterial };
const char* VictimName(TVictim AVictim) {
  switch (AVictim) {
    case TVictim::PassContext: return "the pass's context";
    case TVictim::Record: return "the pass record";
    case TVictim::RecordLater: return "the pass record through FreeLater";
    case TVictim::Controller: return "the controller (and its record)";
    case TVictim::Material: return "the material";
    case TVictim::OwnEvent: return "the handler itself";
    case TVictim::ReplacedMaterial: return "nothing, but gives the pass another material";
  }
  return "";
}

struct TPassGraph {
  static constexpr int PassSize = 8;
  TContextShader* VS = nullptr;
  TContextShader* PS = nullptr;
  std::unique_ptr<TVorlaneTexture> Target = MakeTarget(PassSize);
  std::unique_ptr<TContext3D> Context;
  std::unique_ptr<TMaterialSource> Material;
  THookSource* Hooked = nullptr; // Material, while it lives
  std::unique_ptr<TMaterialSource> Other; // blue, for a handler that replaces the material
  std::unique_ptr<TMaterialPass> Controller;
  std::unique_ptr<TRenderPass> Record;
  TRenderContext Render;
  int Drawn = 0;

  TPassGraph(TRenderPassMethod AMethod, TRenderPassRenderingProc AProc) {
    VS = RegisterGLSL("PassGraph.vs", TContextShaderKind::VertexShader, PassThroughVS);
    PS = RegisterGLSL("PassGraph.ps", TContextShaderKind::PixelShader, UniformColorPS,
                      {TContextShaderVariable::Create("Color", TContextShaderVariableKind::Vector, 0, 1)});
    Context = TContextManager::CreateFromTexture(Target.get(), TMultisample::None, true);
    auto Color = Create<THookSource>(nullptr);
    Color->SetColor(Green);
    Hooked = Color.get();
    Material = std::move(Color);
    auto Blue = Create<TColorMaterialSource>(nullptr);
    Blue->SetColor(0xFF0000FF);
    Other = std::move(Blue);
    Controller = std::make_unique<TMaterialPass>(nullptr);
    Controller->Material = Material.get();
    Controller->SetMethod(AMethod);
    Controller->SetRenderProc(AProc);
    Record = std::make_unique<TRenderPass>(Context.get(), Controller.get());
    Record->SetId("pass");
    Record->OnBeginRendering = SizeHook();
    AsFramework(*Context).RenderPasses()->Add("pass", Record.get());
    const TRenderListProc::THandler Draw = [this](PRenderContext) { DrawRed(); };
    Render = TRenderContext::Create(Context.get(), nullptr, Draw, Draw);
  }

  /// The pass's own begin: with no renderer of its own it draws at its context's size.
  static TOnRenderingPass::THandler SizeHook() {
    return [](TContext3D* AContext, int, TRenderPass*) { AsFramework(*AContext).SetContextSize(0, 0, PassSize, PassSize); };
  }

  void DrawRed() {
    ++Drawn;
    static const float Vertices[] = {-1, -1, 0, 3, -1, 0, -1, 3, 0};
    static const std::uint16_t Indices[] = {0, 1, 2};
    Context->SetShaders(VS, PS);
    Context->SetShaderVariable("Color", TAlphaColor{Red});
    Context->DrawPrimitives(TPrimitivesKind::Triangles, Vertices, Indices, TVertexDeclaration{{TVertexFormat::Vertex, 0}},
                            12, 3, 2, 3, nullptr, 1);
  }

  /// Frees AVictim from a handler as the contract asks: through FreeLater, as its
  /// owner's release. Answers whether it waits for the drain.
  bool Free(TVictim AVictim) {
    const auto Drop = [](auto& AOwned) {
      if (!AOwned) return false;
      FreeLater(AOwned.get(), [&AOwned] { AOwned.reset(); });
      return true;
    };
    switch (AVictim) {
      case TVictim::PassContext: return Drop(Context);
      case TVictim::Record: return Drop(Record);
      case TVictim::RecordLater:
        FreeLater(Record.get(), [this] { Record.reset(); });
        return true;
      case TVictim::Controller:
        FreeLater([this] {
          Record.reset();
          Controller.reset();
        });
        return true;
      case TVictim::Material: return Drop(Material);
      case TVictim::OwnEvent: return false;
      case TVictim::ReplacedMaterial:
        if (Controller) Controller->Material = Other.get();
        return false;
    }
    return false;
  }

  /// Frees AVictim directly, whatever pins it.
  void FreeDirectly(TVictim AVictim) {
    switch (AVictim) {
      case TVictim::PassContext: Context.reset(); break;
      case TVictim::Record: Record.reset(); break;
      case TVictim::Controller:
        Record.reset();
        Controller.reset();
        break;
      case TVictim::Material: Material.reset(); break;
      default: break;
    }
  }

  /// One frame of the pass on P: its scene, the passes, its end.
  void Frame() {
    TVorlaneContext* C = &AsFramework(*Context);
    const TGuardedPtr<TContext3D> Alive(Context.get());
    C->SetMatrix(TMatrix3D::Identity());
    C->SetCameraMatrix(TMatrix3D::Identity());
    C->SetProjectionMatrix(TMatrix3D::Identity());
    ASSERT_TRUE(C->BeginSceneRendering());
    C->Clear({TClearTarget::Color, TClearTarget::Depth}, Black, 1, 0);
    C->ExecuteRenderPasses(TRenderPassType::Pre, &Render);
    // Drawn outside the pass (or by the rectangle route, whose draw is the
    // controller's): the picture is red unless the pass draws it.
    if (Alive != nullptr && Record == nullptr) DrawRed();
    if (Alive != nullptr) C->EndSceneRendering();
  }
};

/// One row of the harness: the call out it tries and how a handler is set on it.
struct THarnessRow {
  const char* Member;
  bool Late; // the call out comes after the pass has drawn
  TRenderPassMethod Method;
  TRenderPassRenderingProc Proc;
  // Sets AHandler on the graph's call out; null for an exclusion.
  std::function<void(TPassGraph&, std::function<void()>)> Set;
  const char* Excluded; // the reason, for a row that is no real row
};

const std::vector<THarnessRow>& HarnessRows() {
  using M = TRenderPassMethod;
  using P = TRenderPassRenderingProc;
  static const std::vector<THarnessRow> Rows = {
      {"TRenderPass::OnBeginRendering", false, M::RenderListToFBO, P::ListRendering,
       [](TPassGraph& G, std::function<void()> H) {
         G.Record->OnBeginRendering = [H, &G](TContext3D* AContext, int ACount, TRenderPass* APass) {
           TPassGraph::SizeHook()(AContext, ACount, APass);
           if (G.Record) G.Record->OnBeginRendering = TPassGraph::SizeHook();
           H();
         };
       },
       nullptr},
      {"TRenderPass::OnEndRendering", true, M::RenderListToFBO, P::ListRendering,
       [](TPassGraph& G, std::function<void()> H) {
         G.Record->OnEndRendering = [H, &G](TContext3D*, int, TRenderPass*) {
           if (G.Record) G.Record->OnEndRendering = nullptr;
           H();
         };
       },
       nullptr},
      {"TRenderPass::OnApplyMaterial", false, M::RenderListToFBO, P::ListRendering,
       [](TPassGraph& G, std::function<void()> H) {
         G.Record->OnApplyMaterial = [H, &G](TMaterial*, TMaterial*) {
           if (G.Record) G.Record->OnApplyMaterial = nullptr;
           H();
         };
       },
       nullptr},
      {"TRenderContext::ListRenderingProc", false, M::RenderListToFBO, P::ListRendering,
       [](TPassGraph& G, std::function<void()> H) {
         G.Render.ListRenderingProc = [H, &G](PRenderContext) {
           G.Render.ListRenderingProc = [&G](PRenderContext) { G.DrawRed(); };
           H();
           if (G.Context) G.DrawRed();
         };
       },
       nullptr},
      // The listing names the procedure a pass runs by the first of the two it
      // picks from; the default one is tried under the same member.
      {"TRenderContext::ListRenderingProc", false, M::RenderListToFBO, P::DefaultRendering,
       [](TPassGraph& G, std::function<void()> H) {
         G.Render.DefaultRenderingProc = [H, &G](PRenderContext) {
           G.Render.DefaultRenderingProc = [&G](PRenderContext) { G.DrawRed(); };
           H();
           if (G.Context) G.DrawRed();
         };
       },
       nullptr},
      {"TVorlaneRenderPassController::BeginRenderPassRendering", false, M::RenderListToFBO, P::ListRendering,
       [](TPassGraph& G, std::function<void()> H) {
         G.Controller->OnBeginStep = [H, &G] {
           if (G.Controller) G.Controller->OnBeginStep = nullptr;
           H();
         };
       },
       nullptr},
      {"TVorlaneRenderPassController::EndRenderPassRendering", true, M::RenderListToFBO, P::ListRendering,
       [](TPassGraph& G, std::function<void()> H) {
         G.Controller->OnEndStep = [H, &G] {
           if (G.Controller) G.Controller->OnEndStep = nullptr;
           H();
         };
       },
       nullptr},
      // Exclusions: calls of virtuals that no caller code overrides, or whose caller
      // code is reached by a row above at the same step.
      {"TBufferObject::Bind", false, M::RenderListToFBO, P::ListRendering, nullptr, "the context's own buffer class"},
      {"TBufferObject::Push", false, M::RenderListToFBO, P::ListRendering, nullptr, "the context's own buffer class"},
      {"TBufferObject::Unbind", false, M::RenderListToFBO, P::ListRendering, nullptr, "the context's own buffer class"},
      {"TBufferObjectClass::Create", false, M::RenderListToFBO, P::ListRendering, nullptr, "the context's own buffer class"},
      {"TContext3D::DoEndDraw", false, M::RenderListToFBO, P::ListRendering, nullptr, "the context's own end of a draw"},
      {"TFrameBufferObject::AttachDepthBuffer", false, M::RenderListToFBO, P::ListRendering, nullptr,
       "the context's own frame-buffer class"},
      {"TFrameBufferObject::AttachTexture", false, M::RenderListToFBO, P::ListRendering, nullptr,
       "the context's own frame-buffer class"},
      {"TFrameBufferObject::Bind", false, M::RenderListToFBO, P::ListRendering, nullptr, "the context's own frame-buffer class"},
      {"TFrameBufferObject::Unbind", false, M::RenderListToFBO, P::ListRendering, nullptr,
       "the context's own frame-buffer class"},
      {"TMaterial::CanDraw", false, M::RenderListToFBO, P::ListRendering,
       [](TPassGraph& G, std::function<void()> H) {
         G.Hooked->OnCanDraw = [H, &G] {
           if (G.Material) G.Hooked->OnCanDraw = nullptr;
           H();
         };
       },
       nullptr},
      {"TShaderProgramClass::ActivateDefault", false, M::RenderListToFBO, P::ListRendering, nullptr,
       "the context's own program class"},
      {"TVorlaneContext::GetContextSize", false, M::RenderListToFBO, P::ListRendering, nullptr, "the context's own GL viewport"},
      {"TVorlaneContext::SetContextSize", false, M::RenderListToFBO, P::ListRendering, nullptr, "the context's own GL viewport"},
      {"TVorlaneContext::SetBlendingByIndex", false, M::RenderListToFBO, P::ListRendering, nullptr,
       "the context's own blending state"},
      {"TVorlaneContextClass::GetDefaultBlending", false, M::RenderListToFBO, P::ListRendering, nullptr,
       "the registered context class's constant"},
      {"TVorlaneController::GetEnabled", false, M::RenderListToFBO, P::ListRendering, nullptr, "a flag of the controller"},
      {"TVorlaneController::SetEnabled", false, M::RenderListToFBO, P::ListRendering, nullptr, "a flag of the controller"},
      {"TVorlaneRenderPassController::GetOutputTexture", false, M::RenderListToFBO, P::ListRendering, nullptr,
       "a getter of the controller's own texture"},
      {"TVorlaneRenderPassController::GetShader", false, M::RenderListToFBO, P::ListRendering, nullptr,
       "a getter of the controller's material source, which the material rows free"},
      {"TVorlaneRenderPassController::IsPrimitivesKindSupported", false, M::RenderListToFBO, P::ListRendering, nullptr,
       "a constant of the controller"},
      {"TVorlaneRenderPassController::RenderToContext", false, M::RectToFBO, P::ListRendering, nullptr,
       "the framework's rectangle draw; its caller code is the material hook, tried through the viewport's "
       "emissive blur"},
  };
  return Rows;
}

class TContextPassHarness : public TContextGLTest {
protected:
  void TearDown() override {
    for (const std::string& Error : TakeGLDebugErrors()) ADD_FAILURE() << "GL error: " << Error;
    TContextGLTest::TearDown();
  }

  /// Runs one frame of the graph inside A's scene with AHandler freeing AVictim
  /// from the row's call out, then checks what is left and the next frame.
  void RunRow(const THarnessRow& ARow, TVictim AVictim) {
    SCOPED_TRACE(std::string(ARow.Member) + " frees " + VictimName(AVictim));
    TPassGraph G(ARow.Method, ARow.Proc);
    const int ScenesBefore = TContext3D::OpenSceneCount();
    ASSERT_TRUE(BeginIdentityScene());
    int Calls = 0;
    bool Later = false;
    ARow.Set(G, [&] {
      ++Calls;
      Later = G.Free(AVictim) || Later;
    });
    EXPECT_NO_THROW(G.Frame());
    EXPECT_GE(Calls, 1);
    // What the handler gave to FreeLater waits for the drain; its own frame drew
    // the whole graph.
    if (Later) {
      EXPECT_GT(FreeLaterPending(), 0);
    }
    // The handler's own frame: what still lives is drawn as it would have been,
    // what went before its draw is not, and the draw the material hook interrupted
    // by freeing the material draws nothing.
    if (G.Context && !Later) {
      const bool Hook = std::string(ARow.Member) == "TRenderPass::OnApplyMaterial";
      const bool Asked = std::string(ARow.Member) == "TMaterial::CanDraw"; // the material is applied already
      std::uint32_t Own = Green;
      switch (AVictim) {
        case TVictim::Record:
        case TVictim::RecordLater:
        case TVictim::Controller: Own = Red; break;
        case TVictim::Material: Own = ARow.Late ? Green : Hook || Asked ? Black : Red; break;
        case TVictim::ReplacedMaterial: Own = ARow.Late || Asked ? Green : Blue; break;
        case TVictim::PassContext:
        case TVictim::OwnEvent: break;
      }
      EXPECT_EQ(PixelOf(*G.Context, TPassGraph::PassSize, 4, 4), Own) << "the handler's own frame";
    }
    // Only A's scene is open, and GL draws into A's target at A's size.
    EXPECT_EQ(TContext3D::OpenSceneCount(), ScenesBefore + 1);
    EXPECT_EQ(BoundFramebuffer(), static_cast<GLint>(Ctx().DefaultFrameBuf()->Handle()));
    EXPECT_EQ(GLViewport(), (TVorlaneContextSize{0, 0, Size, Size}));
    if (G.Context) {
      EXPECT_TRUE(AsFramework(*G.Context).FrameBufferStack().empty());
      EXPECT_TRUE(AsFramework(*G.Context).RenderPassStack().empty());
      EXPECT_EQ(G.Context->BeginSceneCount(), 0);
    }
    // A draws on as if the pass had never been.
    FContext->SetShaders(G.VS, G.PS);
    FContext->SetShaderVariable("Color", TAlphaColor{Blue});
    DrawFullTriangle();
    Ctx().EndSceneRendering();
    EXPECT_EQ(PixelAt(Size / 2, Size / 2), Blue);
    EXPECT_EQ(TContext3D::OpenSceneCount(), ScenesBefore);
    EXPECT_TRUE(DrainFreeLater());
    EXPECT_EQ(FreeLaterPending(), 0);
    // The next frame of what is left: the pass's material's colour with the pass and
    // a material, red without either.
    if (G.Context) {
      const int DrawnBefore = G.Drawn;
      EXPECT_NO_THROW(G.Frame());
      EXPECT_GT(G.Drawn, DrawnBefore);
      const TMaterialSource* PassMaterial = G.Record && G.Controller ? G.Controller->Material.Get() : nullptr;
      const std::uint32_t Next = PassMaterial == nullptr ? Red : PassMaterial == G.Other.get() ? Blue : Green;
      EXPECT_EQ(PixelOf(*G.Context, TPassGraph::PassSize, 4, 4), Next) << "the next frame";
      EXPECT_EQ(TContext3D::OpenSceneCount(), ScenesBefore);
    }
  }
};

// A row's handler freeing directly the pass's context, which every call of the
// passes pins, ends the program on the line.
TEST_F(TContextPassHarness, EveryCallOutFreeingThePinnedContextDirectlyEndsOnTheLine) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const THarnessRow& Row : HarnessRows()) {
    if (!Row.Set) continue;
    SCOPED_TRACE(Row.Member);
    EXPECT_DEATH(
        {
          TPassGraph G(Row.Method, Row.Proc);
          ASSERT_TRUE(BeginIdentityScene());
          Row.Set(G, [&] { G.FreeDirectly(TVictim::PassContext); });
          G.Frame();
        },
        "was freed during [A-Za-z]+ while that call still uses it: free it with FreeLater");
  }
}

// Every call out of the context passes has a row; every real row frees each object
// its call can reach.
TEST_F(TContextPassHarness, EveryCallOutFreesWhatItsCallReaches) {
  std::set<std::string> Members;
  for (const THarnessRow& Row : HarnessRows()) Members.insert(Row.Member);
  ExpectTableCoversListing(Members, SitesIn({"source/lib/context/Vorlane.Context.Passes.cpp",
                                             "source/lib/context/Vorlane.Context.Rendering.cpp"}),
                           "context passes");
  // An event, hook or callback called anywhere in the context is one a pass's draw
  // can reach: it has a row here too.
  const auto InContext = SitesIn({"source/lib/context/"});
  ExpectTableCoversListing(
      Members, [&](const TCallOutEntry& E) { return E.Kind != "virtual" && InContext(E); }, "context events");
  const std::vector<TVictim> Victims = {TVictim::PassContext, TVictim::Record,   TVictim::RecordLater,
                                        TVictim::Controller,  TVictim::Material, TVictim::OwnEvent,
                                        TVictim::ReplacedMaterial};
  for (const THarnessRow& Row : HarnessRows()) {
    if (!Row.Set) {
      EXPECT_NE(Row.Excluded, nullptr) << Row.Member << ": a row without a handler says why";
      continue;
    }
    for (TVictim Victim : Victims) {
      RunRow(Row, Victim);
      // The short run: the context, the record, and the record through FreeLater.
      if (!FullLifetimeRuns() && Victim == TVictim::RecordLater) break;
    }
  }
}

// A pass record's material hook gives the context that draws (the renderer's, which
// goes with the pass) to FreeLater, also when the draw came with a material of its
// own: the draw ends, the context goes at the drain, and the outer scene draws on.
TEST_F(TContextGLTest, MaterialHookFreeingTheDrawingContextEndsTheDrawCleanly) {
  for (const bool WithMaterial : {false, true}) {
    SCOPED_TRACE(WithMaterial ? "the draw's own material" : "no material of the draw");
    TPassGraph G(TRenderPassMethod::RenderListToFBO, TRenderPassRenderingProc::ListRendering);
    auto Own = Create<TColorMaterialSource>(nullptr);
    Own->SetColor(Blue);
    ASSERT_TRUE(BeginIdentityScene());
    auto& P = AsFramework(*G.Context);
    ASSERT_TRUE(P.BeginSceneRendering());
    P.BeginRenderPass(G.Record.get());
    G.Record->OnApplyMaterial = [&](TMaterial*, TMaterial*) {
      if (G.Context) FreeLater(G.Context.get(), [&] { G.Context.reset(); });
    };
    static const float Vertices[] = {-1, -1, 0, 3, -1, 0, -1, 3, 0};
    static const std::uint16_t Indices[] = {0, 1, 2};
    G.Context->SetShaders(G.VS, G.PS);
    EXPECT_NO_THROW(G.Context->DrawPrimitives(TPrimitivesKind::Triangles, Vertices, Indices,
                                              TVertexDeclaration{{TVertexFormat::Vertex, 0}}, 12, 3, 2, 3,
                                              WithMaterial ? TMaterialSource::ValidMaterial(Own.get()) : nullptr, 1));
    P.EndRenderPass();
    P.EndSceneRendering();
    EXPECT_NE(G.Context, nullptr) << "FreeLater frees at the drain";
    EXPECT_TRUE(DrainFreeLater());
    EXPECT_EQ(G.Context, nullptr);
    EXPECT_EQ(TContext3D::OpenSceneCount(), 1);
    EXPECT_EQ(BoundFramebuffer(), static_cast<GLint>(Ctx().DefaultFrameBuf()->Handle()));
    FContext->SetShaders(G.VS, G.PS);
    FContext->SetShaderVariable("Color", TAlphaColor{Blue});
    DrawFullTriangle();
    Ctx().EndSceneRendering();
    EXPECT_EQ(PixelAt(Size / 2, Size / 2), Blue);
    for (const std::string& Error : TakeGLDebugErrors()) ADD_FAILURE() << "GL error: " << Error;
  }
}

// ---- Steps of a caller's controller after a failed begin ------------------------------------

// A caller's controller whose begin step leaves a GL error: the pass does not run, and
// the end step called to undo the begin frees the record, the controller or the
// pass's context. The frame raises the begin's error; nothing of the pass stays open
// or bound; the outer scene draws on, and the next frame draws what is left.
TEST_F(TContextGLTest, EndStepAfterAGLErrorAtTheBeginFreesWhatThePassUses) {
  for (const TVictim Victim : {TVictim::Record, TVictim::Controller, TVictim::PassContext, TVictim::Material}) {
    SCOPED_TRACE(VictimName(Victim));
    TPassGraph G(TRenderPassMethod::RenderListToFBO, TRenderPassRenderingProc::ListRendering);
    ASSERT_TRUE(BeginIdentityScene());
    G.Controller->OnBeginStep = [&G] {
      G.Controller->OnBeginStep = nullptr;
      glEnable(0xFFFF); // GL_INVALID_ENUM, left pending
    };
    int Ends = 0;
    G.Controller->OnEndStep = [&G, &Ends, Victim] {
      if (Ends++ > 0) return;
      G.Free(Victim);
    };
    const TGuardedPtr<TContext3D> Alive(G.Context.get());
    auto& P = AsFramework(*G.Context);
    P.SetMatrix(TMatrix3D::Identity());
    P.SetCameraMatrix(TMatrix3D::Identity());
    P.SetProjectionMatrix(TMatrix3D::Identity());
    ASSERT_TRUE(P.BeginSceneRendering());
    ExpectThrowsWithMessage<EContext3DException>([&] { P.ExecuteRenderPasses(TRenderPassType::Pre, &G.Render); },
                                                 "Cannot begin with rendering scene: TRenderPass");
    EXPECT_EQ(Ends, 1);
    DrainFreeLater();
    if (TContext3D* Live = Alive.Get()) {
      EXPECT_TRUE(AsFramework(*Live).RenderPassStack().empty());
      AsFramework(*Live).EndSceneRendering();
      EXPECT_EQ(Live->BeginSceneCount(), 0);
    }
    for (const std::string& Error : TakeGLDebugErrors()) (void)Error; // the begin's own error
    EXPECT_EQ(TContext3D::OpenSceneCount(), 1);
    EXPECT_EQ(BoundFramebuffer(), static_cast<GLint>(Ctx().DefaultFrameBuf()->Handle()));
    EXPECT_EQ(GLViewport(), (TVorlaneContextSize{0, 0, Size, Size}));
    FContext->SetShaders(G.VS, G.PS);
    FContext->SetShaderVariable("Color", TAlphaColor{Blue});
    DrawFullTriangle();
    Ctx().EndSceneRendering();
    EXPECT_EQ(PixelAt(Size / 2, Size / 2), Blue);
    if (G.Context) {
      EXPECT_NO_THROW(G.Frame());
      const bool PassLives = G.Record && G.Controller && G.Material;
      EXPECT_EQ(PixelOf(*G.Context, TPassGraph::PassSize, 4, 4), PassLives ? Green : Red) << "the next frame";
    }
    for (const std::string& Error : TakeGLDebugErrors()) ADD_FAILURE() << "GL error: " << Error;
  }
}

// A caller's begin step frees the context that runs the passes, which is not the
// pass's own: the pass ends where it stands, its own context is left with nothing open
// or bound, and draws the pass again in its next frame.
TEST_F(TContextGLTest, BeginStepFreeingTheContextRunningThePassesEndsThePassCleanly) {
  TPassGraph G(TRenderPassMethod::RenderListToFBO, TRenderPassRenderingProc::ListRendering);
  auto& P = AsFramework(*G.Context);
  P.RenderPasses()->Remove("pass");
  Ctx().RenderPasses()->Add("pass", G.Record.get());
  G.Controller->OnBeginStep = [&] {
    G.Controller->OnBeginStep = nullptr;
    FContext.reset();
  };
  ASSERT_TRUE(BeginIdentityScene());
  TVorlaneContext& Running = Ctx();
  EXPECT_NO_THROW(Running.ExecuteRenderPasses(TRenderPassType::Pre, &G.Render));
  EXPECT_EQ(FContext, nullptr);
  EXPECT_EQ(G.Drawn, 0);
  EXPECT_EQ(TContext3D::OpenSceneCount(), 0);
  EXPECT_EQ(P.BeginSceneCount(), 0);
  EXPECT_TRUE(P.FrameBufferStack().empty());
  EXPECT_TRUE(P.RenderPassStack().empty());
  EXPECT_EQ(BoundFramebuffer(), 0);
  P.RenderPasses()->Add("pass", G.Record.get());
  EXPECT_NO_THROW(G.Frame());
  EXPECT_EQ(PixelOf(*G.Context, TPassGraph::PassSize, 4, 4), Green);
  for (const std::string& Error : TakeGLDebugErrors()) ADD_FAILURE() << "GL error: " << Error;
}

// A caller's begin step (an override the pass calls) that frees directly what its call
// pins and does not name (the owner of the controller) ends the program on the one
// line that names it, the call and FreeLater.
TEST_F(TContextGLTest, ABeginStepFreeingTheControllersOwnerEndsOnTheRuleLine) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        TPassGraph G(TRenderPassMethod::RenderListToFBO, TRenderPassRenderingProc::ListRendering);
        auto Holder = Create<TComponent>(nullptr);
        Holder->SetName("Holder");
        TMaterialPass Owned(Holder.get());
        Owned.Material = G.Material.get();
        G.Record.reset();
        TRenderPass Record(G.Context.get(), &Owned);
        Record.OnBeginRendering = TPassGraph::SizeHook();
        AsFramework(*G.Context).RenderPasses()->Add("owned", &Record);
        Owned.OnBeginStep = [&] { Holder.reset(); };
        G.Frame();
      },
      "TComponent \"Holder\" was freed during BeginRenderPassRendering while that call still uses it: free it "
      "with FreeLater");
}

// An intermediate pass whose own material's CanDraw frees the pass does not draw that
// batch: the picture is the batch's own colour, and the next batch has no pass.
TEST_F(TContextGLTest, IntermediatePassGivenToFreeLaterByItsMaterialsCanDrawGoesAtTheDrain) {
  const auto VS = RegisterGLSL("Intermediate.vs", TContextShaderKind::VertexShader, PassThroughVS);
  const auto PS = RegisterGLSL("Intermediate.ps", TContextShaderKind::PixelShader, UniformColorPS,
                               {TContextShaderVariable::Create("Color", TContextShaderVariableKind::Vector, 0, 1)});
  auto Source = Create<THookSource>(nullptr);
  Source->SetColor(Blue);
  TMaterialPass Controller(nullptr);
  Controller.Material = Source.get();
  auto Record = std::make_unique<TRenderPass>(FContext.get(), &Controller);
  Record->Set_Type(TRenderPassType::Intermediate);
  Ctx().AddIntermediatePass(Record.get());
  int Asked = 0;
  Source->OnCanDraw = [&] {
    ++Asked;
    FreeLater(Record.get(), [&] { Record.reset(); });
  };
  const auto Draw = [&] {
    ASSERT_TRUE(BeginIdentityScene());
    FContext->SetShaders(VS, PS);
    FContext->SetShaderVariable("Color", TAlphaColor{Red});
    DrawFullTriangle();
    Ctx().EndSceneRendering();
  };
  Draw();
  EXPECT_EQ(Asked, 1);
  EXPECT_NE(Record, nullptr); // until the drain
  EXPECT_TRUE(DrainFreeLater());
  EXPECT_EQ(Record, nullptr);
  EXPECT_TRUE(Ctx().IntermediatePasses().empty());
  Draw();
  EXPECT_EQ(Asked, 1);
  EXPECT_EQ(PixelAt(Size / 2, Size / 2), Red);
  for (const std::string& Error : TakeGLDebugErrors()) ADD_FAILURE() << "GL error: " << Error;
}

TEST_F(TContextGLTest, IntermediatePassFreedDirectlyByItsMaterialsCanDrawEndsOnTheLine) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        const auto VS = RegisterGLSL("Intermediate.vs", TContextShaderKind::VertexShader, PassThroughVS);
        const auto PS = RegisterGLSL("Intermediate.ps", TContextShaderKind::PixelShader, UniformColorPS,
                                     {TContextShaderVariable::Create("Color", TContextShaderVariableKind::Vector, 0,
                                                                     1)});
        auto Source = Create<THookSource>(nullptr);
        TMaterialPass Controller(nullptr);
        Controller.Material = Source.get();
        auto Record = std::make_unique<TRenderPass>(FContext.get(), &Controller);
        Record->Set_Type(TRenderPassType::Intermediate);
        Ctx().AddIntermediatePass(Record.get());
        Source->OnCanDraw = [&] { Record.reset(); };
        if (BeginIdentityScene()) {
          FContext->SetShaders(VS, PS);
          DrawFullTriangle();
        }
      },
      "was freed during CanDraw while that call still uses it: free it with FreeLater");
}

// ---- Nested scenes -----------------------------------------------------------------------

// A > B > C: B freed (or ended out of turn) while C draws, B a texture's context or a
// window's. C goes on in its own target at its own size, and when C ends GL goes back
// to A, whose scene is still open, at A's size.
TEST_F(TContextGLTest, ContextFreedUnderANestedSceneHandsGLToTheInnermostOpenScene) {
  const auto Shaders = std::pair{RegisterGLSL("Nest3.vs", TContextShaderKind::VertexShader, PassThroughVS),
                                 RegisterGLSL("Nest3.ps", TContextShaderKind::PixelShader, UniformColorPS,
                                              {TContextShaderVariable::Create(
                                                  "Color", TContextShaderVariableKind::Vector, 0, 1)})};
  for (const bool Window : {false, true}) {
    for (const bool Free : {true, false}) {
      SCOPED_TRACE(std::string(Window ? "window" : "texture") + (Free ? ", freed" : ", ended out of turn"));
      const auto BTarget = MakeTarget(8);
      const auto CTarget = MakeTarget(4);
      auto B = Window ? TContextManager::CreateFromWindow(nullptr, 8, 8, TMultisample::None, true)
                      : TContextManager::CreateFromTexture(BTarget.get(), TMultisample::None, true);
      auto C = TContextManager::CreateFromTexture(CTarget.get(), TMultisample::None, true);
      ASSERT_TRUE(BeginIdentityScene());
      ASSERT_TRUE(AsFramework(*B).BeginSceneRendering());
      ASSERT_TRUE(AsFramework(*C).BeginSceneRendering());
      if (Free) B.reset();
      else AsFramework(*B).EndSceneRendering();
      EXPECT_EQ(BoundFramebuffer(), static_cast<GLint>(AsFramework(*C).DefaultFrameBuf()->Handle()));
      EXPECT_EQ(GLViewport(), (TVorlaneContextSize{0, 0, 4, 4}));
      EXPECT_NO_THROW(C->Clear({TClearTarget::Color, TClearTarget::Depth}, Red, 1, 0));
      EXPECT_NO_THROW(AsFramework(*C).EndSceneRendering());
      EXPECT_EQ(BoundFramebuffer(), static_cast<GLint>(Ctx().DefaultFrameBuf()->Handle()));
      EXPECT_EQ(GLViewport(), (TVorlaneContextSize{0, 0, Size, Size}));
      EXPECT_NO_THROW(FContext->Clear({TClearTarget::Color, TClearTarget::Depth}, Blue, 1, 0));
      FContext->SetShaders(Shaders.first, Shaders.second);
      FContext->SetShaderVariable("Color", TAlphaColor{Green});
      static const float Vertices[] = {-1, -1, 0, 0, -1, 0, -1, 0, 0};
      static const std::uint16_t Indices[] = {0, 1, 2};
      FContext->DrawPrimitives(TPrimitivesKind::Triangles, Vertices, Indices,
                               TVertexDeclaration{{TVertexFormat::Vertex, 0}}, 12, 3, 2, 3, nullptr, 1);
      EXPECT_NO_THROW(Ctx().EndSceneRendering());
      for (const std::string& Error : TakeGLDebugErrors()) ADD_FAILURE() << "GL error: " << Error;
      EXPECT_EQ(TContext3D::OpenSceneCount(), 0);
      EXPECT_EQ(PixelAt(1, Size - 2), Green);
      EXPECT_EQ(PixelAt(Size - 2, 1), Blue);
      EXPECT_EQ(PixelOf(*C, 4, 2, 2), Red);
      if (B) {
        EXPECT_EQ(B->BeginSceneCount(), 0);
      }
    }
  }
}

// A nested begin that fails at its default buffer's bind undoes all it set: the outer
// scene draws on at its own size in its own target, and the failed context, freed
// later while an unrelated scene draws, takes GL from nobody.
TEST_F(TContextGLTest, NestedBeginFailingAtItsBufferUndoesAllItSet) {
  const auto BTarget = MakeTarget(8);
  const auto DTarget = MakeTarget(4);
  auto B = TContextManager::CreateFromTexture(BTarget.get(), TMultisample::None, true);
  auto D = TContextManager::CreateFromTexture(DTarget.get(), TMultisample::None, true);
  ASSERT_TRUE(BeginIdentityScene());
  {
    TFaultInjection Fault(TFaultSteps{TFaultStep::FrameBufferBind}, 1);
    EXPECT_THROW(AsFramework(*B).BeginSceneRendering(), EInjectedFault);
    EXPECT_TRUE(Fault.Fired());
  }
  EXPECT_EQ(B->BeginSceneCount(), 0);
  EXPECT_EQ(TContext3D::OpenSceneCount(), 1);
  EXPECT_EQ(BoundFramebuffer(), static_cast<GLint>(Ctx().DefaultFrameBuf()->Handle()));
  EXPECT_EQ(GLViewport(), (TVorlaneContextSize{0, 0, Size, Size}));
  EXPECT_NO_THROW(FContext->Clear({TClearTarget::Color, TClearTarget::Depth}, Blue, 1, 0));
  Ctx().EndSceneRendering();
  EXPECT_EQ(PixelAt(Size - 1, Size - 1), Blue);

  // An unrelated scene: freeing B under it leaves it its target.
  ASSERT_TRUE(AsFramework(*D).BeginSceneRendering());
  B.reset();
  EXPECT_EQ(BoundFramebuffer(), static_cast<GLint>(AsFramework(*D).DefaultFrameBuf()->Handle()));
  EXPECT_NO_THROW(D->Clear({TClearTarget::Color, TClearTarget::Depth}, Green, 1, 0));
  AsFramework(*D).EndSceneRendering();
  EXPECT_EQ(PixelOf(*D, 4, 3, 3), Green);
  for (const std::string& Error : TakeGLDebugErrors()) ADD_FAILURE() << "GL error: " << Error;
}

// Every step of a nested begin, the pass's scene on its own context included, fails
// in turn: after each failure the outer scene draws on in its own target at its own
// size, nothing of the failed context is open, and the next begin draws.
TEST_F(TContextGLTest, EachFailingStepOfANestedBeginLeavesTheOuterSceneAsItWas) {
  const auto BTarget = MakeTarget(8);
  auto B = TContextManager::CreateFromTexture(BTarget.get(), TMultisample::None, true);
  auto& N = AsFramework(*B);
  for (int FailAt = 1;; ++FailAt) {
    SCOPED_TRACE(FailAt);
    ASSERT_TRUE(BeginIdentityScene());
    bool Fired = false;
    {
      TFaultInjection Fault(FrameFaultSteps, FailAt);
      try {
        if (N.BeginSceneRendering()) {
          N.Clear({TClearTarget::Color, TClearTarget::Depth}, Green, 1, 0);
          N.EndSceneRendering();
        }
      } catch (const EInjectedFault&) {
      }
      Fired = Fault.Fired();
    }
    EXPECT_EQ(B->BeginSceneCount(), 0);
    EXPECT_TRUE(N.FrameBufferStack().empty());
    EXPECT_EQ(B->PushedContextStates(), 0);
    EXPECT_EQ(TContext3D::OpenSceneCount(), 1);
    EXPECT_EQ(BoundFramebuffer(), static_cast<GLint>(Ctx().DefaultFrameBuf()->Handle()));
    EXPECT_EQ(GLViewport(), (TVorlaneContextSize{0, 0, Size, Size}));
    EXPECT_NO_THROW(FContext->Clear({TClearTarget::Color, TClearTarget::Depth}, Blue, 1, 0));
    Ctx().EndSceneRendering();
    EXPECT_EQ(PixelAt(Size - 1, Size - 1), Blue);
    // The next begin, outside any scene, draws.
    ASSERT_TRUE(N.BeginSceneRendering());
    N.Clear({TClearTarget::Color, TClearTarget::Depth}, Red, 1, 0);
    N.EndSceneRendering();
    EXPECT_EQ(PixelOf(*B, 8, 4, 4), Red);
    for (const std::string& Error : TakeGLDebugErrors()) ADD_FAILURE() << "GL error: " << Error;
    if (!Fired) {
      EXPECT_GT(FailAt, 1) << "no step of a nested begin failed";
      break;
    }
  }
}

} // namespace
} // namespace Vorlane::Testing
