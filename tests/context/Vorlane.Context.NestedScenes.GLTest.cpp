// Scenes of several contexts open inside each other. Whichever way a scene that
// others were begun inside ends (its end called out of turn, its context freed) and
// at whatever depth, and whenever a begin fails, GL goes to the innermost scene still
// open: its own target, at its own size, and each scene's picture holds only what
// that scene drew. A window context of no pixels begins no scene at all.

#include "Vorlane.Context.GLTestFixture.h"

#include "Vorlane.Context.Buffers.h"
#include "Vorlane.Context.GLFunctions.h"
#include "Vorlane.FaultInjection.h"
#include "Vorlane.TestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace Vorlane::Testing {
namespace {

constexpr TAlphaColor Black = 0xFF000000;
// One colour and one size for each depth; no two depths share either.
constexpr TAlphaColor LevelColours[] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00};
constexpr int LevelSizes[] = {6, 10, 4, 8};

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

TVorlaneContextOpenGLES& AsGL(TContext3D& AContext) { return dynamic_cast<TVorlaneContextOpenGLES&>(AContext); }

// One context of the stack: a texture's or a window's, with its own size.
struct TLevel {
  std::unique_ptr<TVorlaneTexture> Target;
  std::unique_ptr<TContext3D> Context;
  int Size = 0;
  TAlphaColor Colour = 0;

  TLevel(int ASize, TAlphaColor AColour, bool AWindow) : Size(ASize), Colour(AColour) {
    if (AWindow) {
      Context = TContextManager::CreateFromWindow(nullptr, ASize, ASize, TMultisample::None, true);
    } else {
      Target = TVorlaneTexture::Create();
      Target->SetSize(ASize, ASize);
      Target->SetPixelFormat(TPixelFormat::BGRA);
      Target->SetStyle({TTextureStyle::RenderTarget});
      Context = TContextManager::CreateFromTexture(Target.get(), TMultisample::None, true);
    }
  }
  TVorlaneContextOpenGLES& GL() { return AsGL(*Context); }
  bool Begin() {
    Context->SetMatrix(TMatrix3D::Identity());
    Context->SetCameraMatrix(TMatrix3D::Identity());
    Context->SetProjectionMatrix(TMatrix3D::Identity());
    return GL().BeginSceneRendering();
  }
  GLint OwnTarget() { return static_cast<GLint>(GL().DefaultFrameBuf()->Handle()); }
  std::vector<std::uint32_t> Pixels() {
    std::vector<std::uint32_t> Result(static_cast<std::size_t>(Size * Size));
    EXPECT_TRUE(GL().CopyToBitsChecked(Result.data(), Size * 4, TRect{0, 0, Size, Size}));
    return Result;
  }
};

class TNestedScenesGLTest : public TContextGLTest {
protected:
  void SetUp() override {
    TContextGLTest::SetUp();
    FShaders = {RegisterGLSL("NestedScenes.vs", TContextShaderKind::VertexShader, PassThroughVS),
                RegisterGLSL("NestedScenes.ps", TContextShaderKind::PixelShader, UniformColorPS,
                             {TContextShaderVariable::Create("Color", TContextShaderVariableKind::Vector, 0, 1)})};
  }

  std::vector<std::unique_ptr<TLevel>> MakeLevels(int ADepth, bool AWindowsAtOdd) {
    std::vector<std::unique_ptr<TLevel>> Levels;
    for (int I = 0; I < ADepth; ++I)
      Levels.push_back(std::make_unique<TLevel>(LevelSizes[I], LevelColours[I], AWindowsAtOdd && I % 2 == 1));
    return Levels;
  }

  // The level draws as the innermost open scene: GL has its target and its size,
  // its clear and a triangle over its whole viewport raise nothing.
  void DrawAsInnermost(TLevel& ALevel) {
    EXPECT_EQ(BoundFramebuffer(), ALevel.OwnTarget());
    EXPECT_EQ(GLViewport(), (TVorlaneContextSize{0, 0, ALevel.Size, ALevel.Size}));
    EXPECT_NO_THROW(ALevel.Context->Clear({TClearTarget::Color, TClearTarget::Depth}, Black, 1, 0));
    ALevel.Context->SetShaders(FShaders.first, FShaders.second);
    ALevel.Context->SetShaderVariable("Color", ALevel.Colour);
    static const float Vertices[] = {-1, -1, 0, 3, -1, 0, -1, 3, 0};
    static const std::uint16_t Indices[] = {0, 1, 2};
    EXPECT_NO_THROW(ALevel.Context->DrawPrimitives(TPrimitivesKind::Triangles, Vertices, Indices,
                                                   TVertexDeclaration{{TVertexFormat::Vertex, 0}}, 12, 3, 2, 3,
                                                   nullptr, 1));
  }

  // Each open level, innermost first, draws and ends; then nothing is open, GL has
  // no target of ours and the viewport found before the outermost begin, and each
  // level that drew holds its colour on every pixel.
  void DrawAndEndTheRest(std::vector<std::unique_ptr<TLevel>>& ALevels, const TVorlaneContextSize& AFirstViewport) {
    std::vector<TLevel*> Drawn;
    for (std::size_t I = ALevels.size(); I-- > 0;) {
      TLevel* L = ALevels[I].get();
      if (!L->Context || L->Context->BeginSceneCount() == 0) continue;
      SCOPED_TRACE("level " + std::to_string(I));
      DrawAsInnermost(*L);
      EXPECT_NO_THROW(L->GL().EndSceneRendering());
      Drawn.push_back(L);
    }
    EXPECT_EQ(TContext3D::OpenSceneCount(), 0);
    EXPECT_EQ(BoundFramebuffer(), 0);
    EXPECT_EQ(GLViewport(), AFirstViewport);
    for (TLevel* L : Drawn) {
      for (std::uint32_t Pixel : L->Pixels()) {
        if (Pixel == L->Colour) continue;
        ADD_FAILURE() << std::hex << "a pixel of the level of colour " << L->Colour << " is " << Pixel;
        break;
      }
    }
    for (const std::string& Error : TakeGLDebugErrors()) ADD_FAILURE() << "GL error: " << Error;
  }

  std::pair<TContextShader*, TContextShader*> FShaders{};
};

enum class TOuterEnd { EndOutOfTurn, Free };

// Depths two to four; the scene that ends is any one that has scenes inside it,
// the outermost included; it is a texture's or a window's context.
TEST_F(TNestedScenesGLTest, AnOuterSceneEndingHandsGLToTheInnermostOpenScene) {
  const TVorlaneContextSize FirstViewport = GLViewport();
  for (const TOuterEnd How : {TOuterEnd::EndOutOfTurn, TOuterEnd::Free}) {
    for (const bool Windows : {false, true}) {
      for (int Depth = 2; Depth <= 4; ++Depth) {
        for (int Ending = 0; Ending + 1 < Depth; ++Ending) {
          SCOPED_TRACE(std::string(How == TOuterEnd::Free ? "freed" : "ended out of turn") +
                       (Windows ? ", windows at odd depths" : ", textures") + ", depth " + std::to_string(Depth) +
                       ", ending level " + std::to_string(Ending));
          auto Levels = MakeLevels(Depth, Windows);
          for (auto& L : Levels) ASSERT_TRUE(L->Begin());
          if (How == TOuterEnd::Free) Levels[Ending]->Context.reset();
          else Levels[Ending]->GL().EndSceneRendering();
          DrawAndEndTheRest(Levels, FirstViewport);
          if (Levels[Ending]->Context) {
            EXPECT_EQ(Levels[Ending]->Context->BeginSceneCount(), 0);
          }
        }
      }
    }
  }
}

// A context begun again inside scenes nested in its own (A, then B and maybe C inside
// A, then A again innermost) only counts that begin: GL stays with the scene begun
// last. When a scene between ends out of turn or goes, the innermost level left draws,
// in its own target at its own size, while A's begin inside is open and after it
// ended; A's own end gives back the viewport found before A began.
TEST_F(TNestedScenesGLTest, ASceneEndingUnderAContextBegunAgainInsideItsOwn) {
  const TVorlaneContextSize FirstViewport = GLViewport();
  for (const TOuterEnd How : {TOuterEnd::EndOutOfTurn, TOuterEnd::Free}) {
    for (const bool Windows : {false, true}) {
      for (int Depth = 2; Depth <= 3; ++Depth) {
        for (int Ending = 1; Ending < Depth; ++Ending) {
          SCOPED_TRACE(std::string(How == TOuterEnd::Free ? "freed" : "ended out of turn") +
                       (Windows ? ", windows at odd depths" : ", textures") + ", depth " + std::to_string(Depth) +
                       ", ending level " + std::to_string(Ending));
          auto Levels = MakeLevels(Depth, Windows);
          for (auto& L : Levels) ASSERT_TRUE(L->Begin());
          TLevel& A = *Levels[0];
          ASSERT_TRUE(A.Begin());
          if (How == TOuterEnd::Free) Levels[static_cast<std::size_t>(Ending)]->Context.reset();
          else Levels[static_cast<std::size_t>(Ending)]->GL().EndSceneRendering();
          // The scene begun last of those still open draws: the innermost level left.
          const std::size_t Last = static_cast<std::size_t>(Ending == Depth - 1 ? Depth - 2 : Depth - 1);
          {
            SCOPED_TRACE("with A begun again");
            DrawAsInnermost(*Levels[Last]);
          }
          // A's begin inside ends in turn: the same scene draws on.
          A.GL().EndSceneRendering();
          ASSERT_EQ(A.Context->BeginSceneCount(), 1);
          {
            SCOPED_TRACE("with A's first begin open");
            DrawAsInnermost(*Levels[Last]);
          }
          DrawAndEndTheRest(Levels, FirstViewport);
        }
      }
    }
  }
}

// A begin that fails nested at any depth, at each step that can fail, leaves the
// scenes open around it drawing as they were.
TEST_F(TNestedScenesGLTest, ABeginFailingAtAnyDepthHandsGLBackToTheInnermostOpenScene) {
  const TVorlaneContextSize FirstViewport = GLViewport();
  for (int Open = 1; Open <= 3; ++Open) {
    for (int FailAt = 1;; ++FailAt) {
      SCOPED_TRACE(std::to_string(Open) + " open, failing at step " + std::to_string(FailAt));
      auto Levels = MakeLevels(Open, true);
      for (auto& L : Levels) ASSERT_TRUE(L->Begin());
      TLevel Failing(5, 0xFFFFFFFF, false);
      bool Fired = false;
      {
        TFaultInjection Fault(FrameFaultSteps, FailAt);
        try {
          if (Failing.Begin()) Failing.GL().EndSceneRendering();
        } catch (const EInjectedFault&) {
        }
        Fired = Fault.Fired();
      }
      EXPECT_EQ(Failing.Context->BeginSceneCount(), 0);
      EXPECT_TRUE(Failing.GL().FrameBufferStack().empty());
      EXPECT_EQ(TContext3D::OpenSceneCount(), Open);
      DrawAndEndTheRest(Levels, FirstViewport);
      if (!Fired) {
        EXPECT_GT(FailAt, 1) << "no step of a nested begin failed";
        break;
      }
    }
  }
}

// A window of no pixels (made so, or shrunk to none) has no target of its own: its
// begin refuses with a clear error, alone or nested at any depth, and takes nothing
// from the scenes open around it. Once it has pixels again it draws.
TEST_F(TNestedScenesGLTest, AWindowOfNoPixelsRefusesToBeginAScene) {
  struct TCase {
    const char* Name;
    int MadeW, MadeH, ShrunkW, ShrunkH;
  };
  constexpr TCase Cases[] = {{"made at 0 x 0", 0, 0, 0, 0},
                             {"made at 0 x 5", 0, 5, 0, 5},
                             {"made at 5 x 0", 5, 0, 5, 0},
                             {"shrunk to 0 x 0", 4, 4, 0, 0}};
  const TVorlaneContextSize FirstViewport = GLViewport();
  for (const TCase& Case : Cases) {
    for (int Open = 0; Open <= 3; ++Open) {
      SCOPED_TRACE(std::string(Case.Name) + ", " + std::to_string(Open) + " open around it");
      auto Levels = MakeLevels(Open, true);
      auto Window = TContextManager::CreateFromWindow(nullptr, Case.MadeW, Case.MadeH, TMultisample::None, true);
      Window->SetSize(Case.ShrunkW, Case.ShrunkH);
      for (auto& L : Levels) ASSERT_TRUE(L->Begin());
      ExpectThrowsWithMessage<EContext3DException>(
          [&] { (void)AsGL(*Window).BeginSceneRendering(); },
          "cannot begin rendering scene for TContextOpenGLEGL: the window has no pixels (" +
              std::to_string(Case.ShrunkW) + " x " + std::to_string(Case.ShrunkH) + ")");
      EXPECT_EQ(Window->BeginSceneCount(), 0);
      EXPECT_EQ(TContext3D::OpenSceneCount(), Open);
      if (Open == 0) {
        EXPECT_EQ(BoundFramebuffer(), 0);
        EXPECT_EQ(GLViewport(), FirstViewport);
      }
      DrawAndEndTheRest(Levels, FirstViewport);

      Window->SetSize(3, 3);
      ASSERT_TRUE(AsGL(*Window).BeginSceneRendering());
      EXPECT_NO_THROW(Window->Clear({TClearTarget::Color}, 0xFF00FFFF, 1, 0));
      AsGL(*Window).EndSceneRendering();
      std::vector<std::uint32_t> Pixels(9);
      EXPECT_TRUE(AsGL(*Window).CopyToBitsChecked(Pixels.data(), 12, TRect{0, 0, 3, 3}));
      EXPECT_EQ(Pixels[8], 0xFF00FFFFu);
      for (const std::string& Error : TakeGLDebugErrors()) ADD_FAILURE() << "GL error: " << Error;
    }
  }
}

} // namespace
} // namespace Vorlane::Testing
