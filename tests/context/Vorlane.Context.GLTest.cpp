// The framework context on the real headless context: scenes, clearing,
// drawing from client memory and from mesh buffer objects, shader programs,
// the program cache and its bond with the shader registry.

#include "Vorlane.Context.GLTestFixture.h"

#include "Vorlane.Context.Buffers.h"
#include "Vorlane.Context.Extension.h"
#include "Vorlane.Context.GLFunctions.h"
#include "Vorlane.Context.GLState.h"
#include "Vorlane.Context.Shader.OpenGL.h"
#include "Vorlane.Context.Shader.h"
#include "Vorlane.Context.VertexArrays.h"
#include "Vorlane.DefTypes.Cache.h"
#include "Vorlane.Platform.Graphics.h"
#include "Vorlane.Platform.Streams.h"
#include "Vorlane.FaultInjection.h"
#include "Vorlane.TestSupport.h"

#include <gtest/gtest.h>

#include <span>
#include <tuple>
#include <string>
#include <vector>

using namespace Vorlane;
using Vorlane::Testing::RegisterGLSL;
using Vorlane::Testing::TContextGLTest;

namespace {

const TContextShaderVariables ColorVariable{
    TContextShaderVariable::Create("Color", TContextShaderVariableKind::Vector, 0, 1)};

// The shader registry and the program cache live as long as the process: a test
// that counts links or compile reports registers under names of its own each run,
// so that a repeated or shuffled run does not find the previous run's programs.
std::string Fresh(const std::string& AName) {
  static int Run = 0;
  return AName + std::to_string(++Run);
}

struct TColorShaders {
  TContextShader* VS;
  TContextShader* PS;
};

TColorShaders ColorShaders(const std::string& AName) {
  return {RegisterGLSL(AName + ".vs", TContextShaderKind::VertexShader, Testing::PassThroughVS),
          RegisterGLSL(AName + ".ps", TContextShaderKind::PixelShader, Testing::UniformColorPS, ColorVariable)};
}

void SetColor(TContext3D& AContext, TAlphaColor AColor) { AContext.SetShaderVariable("Color", AColor); }

// The errors reported to the context's callback, with their kinds.
struct TReported {
  int Kind;
  std::string Text;
};
std::vector<TReported> GReported;
void RecordError(TObject*, int AKind, const std::string& AText) { GReported.push_back({AKind, AText}); }

struct TCallbackScope {
  TCallbackScope() {
    GReported.clear();
    ContextErrorCallback = &RecordError;
  }
  ~TCallbackScope() { ContextErrorCallback = nullptr; }
};

} // namespace

TEST_F(TContextGLTest, TextureContextClearsDrawsAndReadsBack) {
  const auto Shaders = ColorShaders("E2E.Plain");
  ASSERT_TRUE(Ctx().BeginSceneRendering());
  FContext->Clear({TClearTarget::Color, TClearTarget::Depth}, 0xFF0000FF, 1, 0);
  EXPECT_EQ(PixelAt(8, 8), 0xFF0000FFu);
  FContext->SetShaders(Shaders.VS, Shaders.PS);
  SetColor(*FContext, 0xFFFF0000);
  DrawFullTriangle();
  Ctx().EndSceneRendering();
  EXPECT_EQ(PixelAt(0, 0), 0xFFFF0000u);
  EXPECT_EQ(PixelAt(15, 15), 0xFFFF0000u);
  // A draw leaves no program in use in GL (the release is sent lazily), while the
  // cache keeps the pair's program as the current one for the next SetShaders.
  EXPECT_EQ(TGLState::CurrentProgram(), 0u);
  ASSERT_NE(TVorlaneContext::GetCurrentProgram(), nullptr);
  EXPECT_NE(TVorlaneContext::GetCurrentProgram()->Prog(), 0u);
}

// The read-back gives the rows top down, whether the destination's rows lie
// back to back or further apart (the gaps between them left as they are).
TEST_F(TContextGLTest, ReadBackRowsRunTopDownForAnyPitch) {
  ASSERT_TRUE(Ctx().BeginSceneRendering());
  FContext->Clear({TClearTarget::Color, TClearTarget::Depth}, 0xFF0000FF, 1, 0);
  // GL's lower rows are the picture's bottom half: red.
  glEnable(GL_SCISSOR_TEST);
  glScissor(0, 0, Size, Size / 2);
  glClearColor(1, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glDisable(GL_SCISSOR_TEST);
  Ctx().EndSceneRendering();
  for (const int Pitch : {Size, Size + 3}) {
    std::vector<std::uint32_t> Pixels(static_cast<std::size_t>(Pitch * Size), 0x12345678u);
    ASSERT_TRUE(Ctx().CopyToBitsChecked(Pixels.data(), Pitch * 4, TRect{0, 0, Size, Size}));
    for (const int Y : {0, Size / 2 - 1, Size / 2, Size - 1}) {
      const std::uint32_t Expected = Y < Size / 2 ? 0xFF0000FFu : 0xFFFF0000u;
      EXPECT_EQ(Pixels[static_cast<std::size_t>(Y * Pitch)], Expected) << Pitch << " " << Y;
      EXPECT_EQ(Pixels[static_cast<std::size_t>(Y * Pitch + Size - 1)], Expected) << Pitch << " " << Y;
    }
    if (Pitch > Size) {
      EXPECT_EQ(Pixels[Size], 0x12345678u);
    }
  }
}

// A read-back that cannot deliver the frame says so to its caller (and to the
// log) and leaves the destination as it was: a stale picture is never handed
// over as a new one.
TEST_F(TContextGLTest, FailedReadBackIsReportedToTheCaller) {
  ASSERT_TRUE(BeginIdentityScene());
  Ctx().EndSceneRendering();
  std::vector<std::uint32_t> Pixels(static_cast<std::size_t>(Size * Size), 0x12345678u);
  Testing::ExpectThrowsWithMessage<EContext3DException>(
      [&] { FContext->CopyToBits(Pixels.data(), 8 * 4, TRect{0, 0, 8, 8}); },
      "TVorlaneContextOpenGLES.DoCopyToBits: context default framebuffer size is not equal to destination render "
      "size: width=16<>8, height=16<>8");
  EXPECT_EQ(Pixels.front(), 0x12345678u);
  // Rows closer together than a row is long would overrun the destination.
  std::vector<std::uint32_t> Short(static_cast<std::size_t>(4 * Size), 0x12345678u);
  Testing::ExpectThrowsWithMessage<EContext3DException>(
      [&] { FContext->CopyToBits(Short.data(), 4 * 4, TRect{0, 0, Size, Size}); },
      "TVorlaneContextOpenGLES.DoCopyToBits: destination pitch is smaller than a row: pitch=16<64");
  EXPECT_EQ(Short.back(), 0x12345678u);

  // A GL error that other work left pending is not the read-back's: it delivers the
  // frame, also when it is the first to ask for the extensions (as in a program that
  // has only just started), and the extension list is filled.
  FreeContextExtensions();
  TBitmap Picture(Size, Size);
  glEnable(0xFFFF); // leaves GL_INVALID_ENUM pending
  Testing::TakeGLDebugErrors();
  EXPECT_NO_THROW(FContext->CopyToBitmap(Picture, TRect{0, 0, Size, Size}));
  EXPECT_GT(TVorlaneContext::Extensions().Extensions().Count(), 0);
  EXPECT_EQ(Picture.GetPixel(3, 3), 0xFF000000u);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(TContextGLTest, NestedScenesBeginOnceAndEndOnce) {
  ASSERT_TRUE(Ctx().BeginSceneRendering());
  ASSERT_TRUE(Ctx().BeginSceneRendering());
  EXPECT_EQ(FContext->BeginSceneCount(), 2);
  EXPECT_EQ(Ctx().GetCurrentlyBoundBuffer(), Ctx().DefaultFrameBuf());
  Ctx().EndSceneRendering();
  EXPECT_EQ(Ctx().GetCurrentlyBoundBuffer(), Ctx().DefaultFrameBuf());
  Ctx().EndSceneRendering();
  EXPECT_EQ(FContext->BeginSceneCount(), 0);
  EXPECT_EQ(Ctx().GetCurrentlyBoundBuffer(), nullptr);
}

// A context freed inside its own scene closes that scene: the count of open
// scenes falls back, so a context that later begins inside one other scene is
// not taken for one nested two deep (which would push its states each frame
// with nothing to pop them).
TEST_F(TContextGLTest, ContextFreedInItsSceneClosesThatScene) {
  const int Before = TContext3D::OpenSceneCount();
  auto MakeTarget = [] {
    auto T = TVorlaneTexture::Create();
    T->SetSize(4, 4);
    T->SetPixelFormat(TPixelFormat::BGRA);
    T->SetStyle({TTextureStyle::RenderTarget});
    return T;
  };
  const auto GoneTarget = MakeTarget();
  auto Gone = TContextManager::CreateFromTexture(GoneTarget.get(), TMultisample::None, true);
  ASSERT_TRUE(static_cast<TVorlaneContext&>(*Gone).BeginSceneRendering());
  ASSERT_TRUE(static_cast<TVorlaneContext&>(*Gone).BeginSceneRendering());
  Gone.reset();
  EXPECT_EQ(TContext3D::OpenSceneCount(), Before);

  const auto OtherTarget = MakeTarget();
  auto Other = TContextManager::CreateFromTexture(OtherTarget.get(), TMultisample::None, true);
  auto& O = static_cast<TVorlaneContext&>(*Other);
  ASSERT_TRUE(Ctx().BeginSceneRendering());
  for (int Frame = 0; Frame < 3; ++Frame) {
    ASSERT_TRUE(O.BeginSceneRendering());
    O.EndSceneRendering();
  }
  Ctx().EndSceneRendering();
  EXPECT_EQ(Other->PushedContextStates(), 0);
  EXPECT_EQ(TContext3D::OpenSceneCount(), Before);
}

// A scene begun inside another context's scene gives the outer scene back its
// target as it is when the inner one ends: the outer context's current top, not
// the name that was bound when the inner scene began. Its top may have been
// freed meanwhile, or the inner context may go inside its own scene; either way
// the outer scene clears and draws into its own target without a GL error.
TEST_F(TContextGLTest, InnerSceneGivesTheOuterSceneItsCurrentTarget) {
  const auto Shaders = ColorShaders("E2E.Nested");
  enum class TCase { OuterTopFreed, InnerFreedInItsScene };
  for (TCase Case : {TCase::OuterTopFreed, TCase::InnerFreedInItsScene}) {
    SCOPED_TRACE(Case == TCase::OuterTopFreed ? "outer top freed" : "inner freed in its scene");
    auto InnerTarget = TVorlaneTexture::Create();
    InnerTarget->SetSize(4, 4);
    InnerTarget->SetPixelFormat(TPixelFormat::BGRA);
    InnerTarget->SetStyle({TTextureStyle::RenderTarget});
    auto Inner = TContextManager::CreateFromTexture(InnerTarget.get(), TMultisample::None, true);
    ASSERT_TRUE(BeginIdentityScene());
    // The outer scene draws into a buffer of its own on top of its default one.
    std::unique_ptr<TFrameBufferObject> Top;
    if (Case == TCase::OuterTopFreed) {
      Top = FrameBufferObjectClass->Create(FContext.get(), false, TMultisample::None);
      Top->Resize(Size, Size);
      Top->Bind(FContext.get());
    }
    ASSERT_TRUE(static_cast<TVorlaneContext&>(*Inner).BeginSceneRendering());
    if (Case == TCase::OuterTopFreed) {
      Top.reset();
      static_cast<TVorlaneContext&>(*Inner).EndSceneRendering();
    } else {
      Inner.reset();
    }
    EXPECT_EQ(Ctx().GetCurrentlyBoundBuffer(), Ctx().DefaultFrameBuf());
    GLint Bound = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &Bound);
    EXPECT_EQ(Bound, static_cast<GLint>(Ctx().DefaultFrameBuf()->Handle()));
    EXPECT_NO_THROW(FContext->Clear({TClearTarget::Color, TClearTarget::Depth}, 0xFF0000FF, 1, 0));
    FContext->SetShaders(Shaders.VS, Shaders.PS);
    SetColor(*FContext, 0xFF00FF00);
    static const float Vertices[] = {-1, -1, 0, 0, -1, 0, -1, 0, 0};
    static const std::uint16_t Indices[] = {0, 1, 2};
    FContext->DrawPrimitives(TPrimitivesKind::Triangles, Vertices, Indices, TVertexDeclaration{{TVertexFormat::Vertex, 0}},
                             12, 3, 2, 3, nullptr, 1);
    EXPECT_NO_THROW(Ctx().EndSceneRendering());
    for (const std::string& Error : Testing::TakeGLDebugErrors()) ADD_FAILURE() << "GL error: " << Error;
    // Green in the lower left quarter (rows from the top), the clear colour elsewhere.
    EXPECT_EQ(PixelAt(1, Size - 2), 0xFF00FF00u);
    EXPECT_EQ(PixelAt(Size - 2, 1), 0xFF0000FFu);
  }
}

// A GL error found at the scene end is raised once; the context is not left in
// an open scene, so the next frame begins (binding its frame buffer and setting
// the viewport) and ends as usual.
TEST_F(TContextGLTest, FailedSceneEndRaisesOnceAndTheNextFrameRuns) {
  const auto Shaders = ColorShaders("E2E.AfterError");
  ASSERT_TRUE(BeginIdentityScene());
  glEnable(0xFFFF); // leaves GL_INVALID_ENUM pending
  Testing::ExpectThrowsWithMessage<EContext3DException>([&] { Ctx().EndSceneRendering(); },
                                                        "cannot end rendering scene for TContextOpenGLEGL: 1280");
  Testing::TakeGLDebugErrors();
  EXPECT_EQ(FContext->BeginSceneCount(), 0);
  EXPECT_EQ(TContext3D::OpenSceneCount(), 0);
  EXPECT_EQ(Ctx().GetCurrentlyBoundBuffer(), nullptr);

  glViewport(0, 0, 1, 1); // the next scene sets its own
  ASSERT_TRUE(BeginIdentityScene());
  EXPECT_EQ(Ctx().GetCurrentlyBoundBuffer(), Ctx().DefaultFrameBuf());
  FContext->SetShaders(Shaders.VS, Shaders.PS);
  SetColor(*FContext, 0xFF00FF00);
  DrawFullTriangle();
  EXPECT_NO_THROW(Ctx().EndSceneRendering());
  EXPECT_EQ(FContext->BeginSceneCount(), 0);
  EXPECT_EQ(Ctx().GetCurrentlyBoundBuffer(), nullptr);
  EXPECT_EQ(PixelAt(15, 15), 0xFF00FF00u);
}

// A context made for a window draws into a frame buffer of its own size, which
// follows the context's size, and reads its picture back like a texture context.
TEST_F(TContextGLTest, WindowContextClearsDrawsAndReadsBack) {
  const auto Shaders = ColorShaders("E2E.Window");
  auto Window = TContextManager::CreateFromWindow(nullptr, 8, 6, TMultisample::None, true);
  auto& W = static_cast<TVorlaneContext&>(*Window);
  static const float Vertices[] = {-1, -1, 0, 3, -1, 0, -1, 3, 0};
  static const std::uint16_t Indices[] = {0, 1, 2};
  const TVertexDeclaration Declaration{{TVertexFormat::Vertex, 0}};
  for (const auto& [Width, Height, Color] : {std::tuple{8, 6, 0xFFFF0000u}, std::tuple{5, 9, 0xFF00FF00u}}) {
    SCOPED_TRACE(Width);
    Window->SetSize(Width, Height);
    ASSERT_TRUE(W.BeginSceneRendering());
    Window->Clear({TClearTarget::Color, TClearTarget::Depth}, 0xFF0000FF, 1, 0);
    Window->SetShaders(Shaders.VS, Shaders.PS);
    SetColor(*Window, Color);
    Window->DrawPrimitives(TPrimitivesKind::Triangles, Vertices, Indices, Declaration, 12, 3, 2, 3, nullptr, 1);
    W.EndSceneRendering();
    TBitmap Picture(Width, Height);
    Window->CopyToBitmap(Picture, TRect{0, 0, Width, Height});
    EXPECT_EQ(Picture.GetPixel(0, 0), Color);
    EXPECT_EQ(Picture.GetPixel(Width - 1, Height - 1), Color);
  }
}

// A context resized while a scene is open frees the frame buffer the scene
// bound: the new one takes its place, so the scene goes on into it and its end
// unbinds what is bound, not a freed buffer.
TEST_F(TContextGLTest, ResizeInAnOpenSceneGoesOnInTheNewBuffer) {
  auto Window = TContextManager::CreateFromWindow(nullptr, 8, 6, TMultisample::None, true);
  auto& W = static_cast<TVorlaneContext&>(*Window);
  ASSERT_TRUE(W.BeginSceneRendering());
  Window->Clear({TClearTarget::Color}, 0xFF0000FF, 1, 0);
  Window->SetSize(5, 9);
  EXPECT_EQ(W.GetCurrentlyBoundBuffer(), W.DefaultFrameBuf());
  Window->Clear({TClearTarget::Color}, 0xFF00FF00, 1, 0);
  EXPECT_NO_THROW(W.EndSceneRendering());
  EXPECT_EQ(W.GetCurrentlyBoundBuffer(), nullptr);
  TBitmap Picture(5, 9);
  Window->CopyToBitmap(Picture, TRect{0, 0, 5, 9});
  EXPECT_EQ(Picture.GetPixel(4, 8), 0xFF00FF00u);
}

// A resize in an open scene that cannot make the new buffers (a fault at the
// step, a size GL refuses, a window shrunk to nothing) keeps the buffers the
// scene draws into; one that meets an unrelated pending error goes on in the
// new ones. Either way the scene's clears raise nothing, its end unbinds, and
// the context draws its next picture at the next size it is given.
TEST_F(TContextGLTest, ResizeThatCannotMakeItsBuffersKeepsTheSceneDrawing) {
  enum class TCause { PendingError, Fault, RefusedSize, WindowToNothing };
  struct TCase {
    const char* Name;
    TCause Cause;
    bool Window;
    int Width, Height; // asked for in the scene
    bool Raises;
    int Kept;          // width of the target the scene then draws into
  };
  const TCase Cases[] = {
      {"pending GL error", TCause::PendingError, true, 5, 9, false, 5},
      {"fault at the resize", TCause::Fault, true, 5, 9, true, 8},
      {"size GL refuses", TCause::RefusedSize, false, 0, 0, true, Size},
      {"window to 0 x 0", TCause::WindowToNothing, true, 0, 0, false, 8},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    std::unique_ptr<TContext3D> Window;
    if (Case.Window) Window = TContextManager::CreateFromWindow(nullptr, 8, 6, TMultisample::None, true);
    TContext3D& C = Case.Window ? *Window : *FContext;
    auto& V = static_cast<TVorlaneContext&>(C);
    C.SetMatrix(TMatrix3D::Identity());
    ASSERT_TRUE(V.BeginSceneRendering());
    C.Clear({TClearTarget::Color}, 0xFF0000FF, 1, 0);
    {
      std::unique_ptr<Testing::TFaultInjection> Fault;
      if (Case.Cause == TCause::Fault) {
        Fault = std::make_unique<Testing::TFaultInjection>(Testing::TFaultSteps{TFaultStep::ContextResize}, 1);
      }
      if (Case.Cause == TCause::PendingError) {
        glEnable(0xFFFF); // GL_INVALID_ENUM, unrelated to the resize
        Testing::TakeGLDebugErrors();
      }
      if (Case.Raises) EXPECT_ANY_THROW(C.SetSize(Case.Width, Case.Height));
      else EXPECT_NO_THROW(C.SetSize(Case.Width, Case.Height));
    }
    ASSERT_NE(V.GetCurrentlyBoundBuffer(), nullptr);
    ASSERT_NE(V.GetCurrentTexture(), nullptr);
    EXPECT_EQ(V.GetCurrentTexture()->Width(), Case.Kept);
    EXPECT_NO_THROW(C.Clear({TClearTarget::Color}, 0xFF00FF00, 1, 0));
    EXPECT_NO_THROW(V.EndSceneRendering());
    EXPECT_EQ(V.GetCurrentlyBoundBuffer(), nullptr);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    const int Next = Case.Window ? 7 : Size;
    C.SetSize(Next, Next);
    ASSERT_TRUE(V.BeginSceneRendering());
    EXPECT_NO_THROW(C.Clear({TClearTarget::Color}, 0xFFFF0000, 1, 0));
    V.EndSceneRendering();
    TBitmap Picture(Next, Next);
    C.CopyToBitmap(Picture, TRect{0, 0, Next, Next});
    EXPECT_EQ(Picture.GetPixel(0, 0), 0xFFFF0000u);
    EXPECT_EQ(Picture.GetPixel(Next - 1, Next - 1), 0xFFFF0000u);
  }
}

// An indexed quad (two triangles over the left half) from a mesh buffer object,
// drawn from GPU buffers, from a compressed position stream and from a
// compressed whole vertex buffer: every form gives the same picture.
class TMeshBufferDraw : public TContextGLTest {
protected:
  void SetUp() override {
    TContextGLTest::SetUp();
    FVertices = std::make_unique<TVertexBuffer>(TVertexFormats{TVertexFormat::Vertex, TVertexFormat::Normal}, 4);
    const TPoint3D Corners[] = {{-1, -1, 0}, {0, -1, 0}, {0, 1, 0}, {-1, 1, 0}};
    for (int I = 0; I < 4; ++I) FVertices->SetVertices(I, Corners[I]);
    const std::uint32_t Indices[] = {0, 1, 2, 0, 2, 3};
    FStatic.PushData(TMeshBufferComponent::All, FVertices.get());
    FStatic.PushData(TMeshBufferComponent::Indices, Indices, sizeof(Indices));
  }
  void Draw(TMeshBufferObject& ACache) {
    const auto Shaders = ColorShaders("E2E.Mesh");
    ASSERT_TRUE(Ctx().BeginSceneRendering());
    FContext->Clear({TClearTarget::Color}, 0xFF000000, 1, 0);
    FContext->SetShaders(Shaders.VS, Shaders.PS);
    SetColor(*FContext, 0xFF00FF00);
    Ctx().SetCurrentCache(&ACache);
    FContext->DrawPrimitives(TPrimitivesKind::Triangles, nullptr, nullptr, FVertices->GetVertexDeclarations(),
                             FVertices->VertexSize(), 4, 4, 6, nullptr, 1);
    Ctx().EndSceneRendering();
    EXPECT_EQ(Ctx().CurrentCache(), nullptr);
    EXPECT_EQ(PixelAt(2, 8), 0xFF00FF00u);
    EXPECT_EQ(PixelAt(13, 8), 0xFF000000u);
  }
  std::unique_ptr<TVertexBuffer> FVertices;
  TMeshBufferObject FStatic;
};

TEST_F(TMeshBufferDraw, FromGPUBuffers) { Draw(FStatic); }

TEST_F(TMeshBufferDraw, FromCompressedPositions) {
  TMeshBufferObject Frame(&FStatic);
  Frame.SetCompressed(TMeshBufferComponent::Vertex,
                      TAnimationFrameCompression::Compress(TVertexFormat::Vertex, *FVertices));
  Draw(Frame);
}

TEST_F(TMeshBufferDraw, FromCompressedVertexBuffer) {
  TMeshBufferObject Frame(&FStatic);
  Frame.SetCompressed(TMeshBufferComponent::All, TAnimationFrameCompression::Compress(FVertices->Buffer(), FVertices->Size()));
  Draw(Frame);
}

// A compressed frame made for a smaller mesh (its data replaced since) holds
// fewer vertices than the draw reads: the draw is refused instead of reading
// past the stream, and the next draw works.
TEST_F(TMeshBufferDraw, CompressedFrameShorterThanTheMeshIsRefused) {
  const auto Shaders = ColorShaders("E2E.Mesh");
  TVertexBuffer Two(TVertexFormats{TVertexFormat::Vertex, TVertexFormat::Normal}, 2);
  for (const auto Component : {TMeshBufferComponent::Vertex, TMeshBufferComponent::All}) {
    SCOPED_TRACE(static_cast<int>(Component));
    TMeshBufferObject Frame(&FStatic);
    Frame.SetCompressed(Component, Component == TMeshBufferComponent::Vertex
                                       ? TAnimationFrameCompression::Compress(TVertexFormat::Vertex, Two)
                                       : TAnimationFrameCompression::Compress(Two.Buffer(), Two.Size()));
    ASSERT_TRUE(Ctx().BeginSceneRendering());
    FContext->SetShaders(Shaders.VS, Shaders.PS);
    Ctx().SetCurrentCache(&Frame);
    EXPECT_THROW(FContext->DrawPrimitives(TPrimitivesKind::Triangles, nullptr, nullptr,
                                          FVertices->GetVertexDeclarations(), FVertices->VertexSize(), 4, 4, 6,
                                          nullptr, 1),
                 Exception);
    Ctx().EndSceneRendering();
    EXPECT_EQ(Ctx().CurrentCache(), nullptr);
    Draw(FStatic);
  }
}

TEST_F(TMeshBufferDraw, FromPositionComponentOfAnotherStride) {
  // The positions of a 24-byte vertex are extracted tightly packed, so the draw
  // reads them at their own stride.
  TMeshBufferObject Frame(&FStatic);
  Frame.PushData(TMeshBufferComponent::Vertex, FVertices.get());
  EXPECT_EQ(Frame.GetComponent(TMeshBufferComponent::Vertex)->Size(), 48);
  Draw(Frame);
}

TEST_F(TMeshBufferDraw, RepeatedDrawsShareOneVertexArrayAndLeaveTheDefaultState) {
  const std::size_t Before = TVertexArrays::Count();
  Draw(FStatic);
  EXPECT_EQ(TVertexArrays::Count(), Before + 1);
  Draw(FStatic);
  EXPECT_EQ(TVertexArrays::Count(), Before + 1);
  // What the framework sees at once, GL once the deferred releases are sent.
  EXPECT_EQ(TGLState::CurrentProgram(), 0u);
  TGLState::Flush();
  const struct {
    GLenum Query;
    const char* Name;
  } Bindings[] = {{GL_VERTEX_ARRAY_BINDING, "vertex array"},
                  {GL_CURRENT_PROGRAM, "program"},
                  {GL_ARRAY_BUFFER_BINDING, "array buffer"},
                  {GL_ELEMENT_ARRAY_BUFFER_BINDING, "element buffer"}};
  for (const auto& B : Bindings) {
    SCOPED_TRACE(B.Name);
    GLint Value = -1;
    glGetIntegerv(B.Query, &Value);
    EXPECT_EQ(Value, 0);
  }
  for (GLuint I = 0; I < 16; ++I) {
    GLint Enabled = 1;
    GL::glGetVertexAttribiv(I, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &Enabled);
    EXPECT_EQ(Enabled, 0) << "attribute " << I;
  }
}

TEST_F(TMeshBufferDraw, NewMeshOnFreedBufferNamesDrawsItsOwnVertices) {
  // GL hands freed buffer names out again: a vertex array object kept for the
  // old mesh would draw the old vertices for the new one.
  const std::size_t Before = TVertexArrays::Count();
  auto Left = std::make_unique<TMeshBufferObject>();
  Left->PushData(TMeshBufferComponent::All, FVertices.get());
  const std::uint32_t Indices[] = {0, 1, 2, 0, 2, 3};
  Left->PushData(TMeshBufferComponent::Indices, Indices, sizeof(Indices));
  Draw(*Left);
  EXPECT_EQ(TVertexArrays::Count(), Before + 1);
  Left.reset();
  EXPECT_EQ(TVertexArrays::Count(), Before);

  TVertexBuffer Right(TVertexFormats{TVertexFormat::Vertex, TVertexFormat::Normal}, 4);
  const TPoint3D Corners[] = {{0, -1, 0}, {1, -1, 0}, {1, 1, 0}, {0, 1, 0}};
  for (int I = 0; I < 4; ++I) Right.SetVertices(I, Corners[I]);
  TMeshBufferObject Mesh;
  Mesh.PushData(TMeshBufferComponent::All, &Right);
  Mesh.PushData(TMeshBufferComponent::Indices, Indices, sizeof(Indices));
  const auto Shaders = ColorShaders("E2E.Mesh");
  ASSERT_TRUE(Ctx().BeginSceneRendering());
  FContext->Clear({TClearTarget::Color}, 0xFF000000, 1, 0);
  FContext->SetShaders(Shaders.VS, Shaders.PS);
  SetColor(*FContext, 0xFF00FF00);
  Ctx().SetCurrentCache(&Mesh);
  FContext->DrawPrimitives(TPrimitivesKind::Triangles, nullptr, nullptr, Right.GetVertexDeclarations(),
                           Right.VertexSize(), 4, 4, 6, nullptr, 1);
  Ctx().EndSceneRendering();
  EXPECT_EQ(PixelAt(2, 8), 0xFF000000u);
  EXPECT_EQ(PixelAt(13, 8), 0xFF00FF00u);
}

TEST_F(TContextGLTest, FailedBatchLeavesNoStateBehind) {
  const auto Shaders = ColorShaders("E2E.Fail");
  TMeshBufferObject Cache;
  ASSERT_TRUE(Ctx().BeginSceneRendering());
  FContext->SetShaders(Shaders.VS, Shaders.PS);
  Ctx().SetCurrentCache(&Cache); // has nothing to draw from
  static const float Vertices[] = {0, 0, 0};
  const TVertexDeclaration Declaration{{TVertexFormat::Vertex, 0}};
  Testing::ExpectThrowsWithMessage<Exception>(
      [&] { FContext->DrawPrimitives(TPrimitivesKind::Triangles, Vertices, nullptr, Declaration, 12, 1, 2, 0, nullptr, 1); },
      "Exception in TVorlaneContextOpenGLES.DoDrawPrimitivesBatch(): cache used, but no meshbuffer object found ...");
  EXPECT_EQ(Ctx().CurrentCache(), nullptr);
  GLint Enabled = 1;
  GL::glGetVertexAttribiv(0, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &Enabled);
  EXPECT_EQ(Enabled, 0);
  Testing::ExpectThrowsWithMessage<Exception>(
      [&] { FContext->DrawPrimitives(TPrimitivesKind::Triangles, Vertices, Vertices, Declaration, 12, 1, 1, 1, nullptr, 1); },
      "Exception in TVorlaneContextOpenGLES.DoDrawPrimitivesBatch(): DrawElements(2): invalid index size");
  Ctx().EndSceneRendering();
}

// A draw that GL refuses raises at that draw, under its own name, in every
// build: here a user shader whose two samplers of different kinds both read
// unit 0, which GL finds only when it draws.
TEST_F(TContextGLTest, DrawRefusedByGLRaisesAtTheDraw) {
  auto* VS = RegisterGLSL("Refused.vs", TContextShaderKind::VertexShader, Testing::PassThroughVS);
  auto* PS = RegisterGLSL("Refused.ps", TContextShaderKind::PixelShader,
                          "#version 330\nuniform sampler2D _Flat;\nuniform samplerCube _Cube;\nout vec4 F;\n"
                          "void main() { F = texture(_Flat, vec2(0.5)) + texture(_Cube, vec3(1.0)); }\n");
  ASSERT_TRUE(BeginIdentityScene());
  FContext->SetShaders(VS, PS);
  Testing::ExpectThrowsWithMessage<Exception>(
      [&] { DrawFullTriangle(); },
      "Exception in TVorlaneContextOpenGLES.DoDrawPrimitivesBatch(): Fehler im Kontext: "
      "Methode='DoDrawPrimitivesBatch: Error = 1282'.");
  EXPECT_NO_THROW(Ctx().EndSceneRendering());
  Testing::TakeGLDebugErrors();
}

TEST_F(TContextGLTest, ProgramBindsTheFixedAttributeLocations) {
  // Declared in another order than the locations: the link still binds 0 to 12.
  const std::string Source =
      "#version 330\nin vec3 a_Normal;\nin vec3 a_Position;\nin vec4 a_Color;\nin vec2 a_TexCoord0;\n"
      "in vec3 a_Tangent;\nin mat4 a_ModelMatrix;\nout vec4 V;\n"
      "void main() { V = a_Color + vec4(a_Normal + a_Tangent, a_TexCoord0.x); "
      "gl_Position = a_ModelMatrix * vec4(a_Position, 1.0); }\n";
  const std::string Fragment = "#version 330\nin vec4 V;\nout vec4 F;\nvoid main() { F = V; }\n";
  auto* VS = RegisterGLSL("Locations.vs", TContextShaderKind::VertexShader, Source);
  auto* PS = RegisterGLSL("Locations.ps", TContextShaderKind::PixelShader, Fragment);
  FContext->SetShaders(VS, PS);
  TShaderProgram* Program = TVorlaneContext::GetCurrentProgram();
  ASSERT_NE(Program, nullptr);
  const struct {
    const char* Name;
    GLint Location;
  } Expected[] = {{"a_Position", 0}, {"a_Normal", 1},   {"a_Color", 2},
                  {"a_TexCoord0", 6}, {"a_Tangent", 11}, {"a_ModelMatrix", 12}};
  for (const auto& E : Expected) {
    SCOPED_TRACE(E.Name);
    EXPECT_EQ(GL::glGetAttribLocation(Program->Prog(), E.Name), E.Location);
  }
}

TEST_F(TContextGLTest, BrokenStageIsReportedAndTheLinkRaises) {
  TCallbackScope Callback;
  const std::string Name = Fresh("Broken");
  auto* VS = RegisterGLSL(Name + ".vs", TContextShaderKind::VertexShader, "#version 330\nvoid main() { nonsense; }\n");
  auto* PS = RegisterGLSL(Name + ".ps", TContextShaderKind::PixelShader, Testing::UniformColorPS, ColorVariable);
  try {
    FContext->SetShaders(VS, PS);
    ADD_FAILURE() << "the link of a broken stage must fail";
  } catch (const EContext3DException& E) {
    EXPECT_EQ(std::string(E.what()).rfind("cannot create shader program: TOpenGLShaderProgram - ", 0), 0u) << E.what();
  }
  ASSERT_EQ(GReported.size(), 2u);
  EXPECT_EQ(GReported[0].Kind, ContextErrorKindShaderCompile);
  EXPECT_EQ(GReported[0].Text.rfind("[Shader Compile Exception]: Cannot create Vertex-Shader for 'TOpenGLShaderProgram':\r\n", 0), 0u);
  EXPECT_NE(GReported[0].Text.find("nonsense"), std::string::npos);
  EXPECT_EQ(GReported[1].Kind, ContextErrorKindContext);
  EXPECT_EQ(GReported[1].Text.rfind("[Context Exception]: cannot create shader program: ", 0), 0u);
  EXPECT_EQ(Ctx().GetProgram(VS, PS), nullptr);
  Testing::TakeGLDebugErrors(); // the driver reports the broken stage as well
}

// A link that fails after GL made the program (a variable declared by both
// stages) deletes it once and leaves nothing pending: the next frame begins and
// draws. An error other work left pending before the link is not the link's: it
// neither fails the link nor stays for the next frame.
TEST_F(TContextGLTest, FailedLinkLeavesNoErrorForTheNextFrame) {
  struct TCase {
    const char* Name;
    bool ErrorPending;
    TContextShaderVariables VSVariables;
  };
  const TCase Cases[] = {{"VariableInBothStages", false, ColorVariable}, {"ErrorLeftBeforeTheLink", true, {}}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    const std::string Name = Fresh(std::string("FailedLink.") + C.Name);
    auto* VS = RegisterGLSL(Name + ".vs", TContextShaderKind::VertexShader, Testing::PassThroughVS, C.VSVariables);
    auto* PS = RegisterGLSL(Name + ".ps", TContextShaderKind::PixelShader, Testing::UniformColorPS, ColorVariable);
    TContextManager::InitializeShader(*VS);
    TContextManager::InitializeShader(*PS);
    if (C.ErrorPending) glEnable(0xFFFF); // GL_INVALID_ENUM, left before the link
    if (C.ErrorPending) {
      EXPECT_NO_THROW(FContext->SetShaders(VS, PS));
      EXPECT_NE(Ctx().GetProgram(VS, PS), nullptr);
    } else {
      EXPECT_ANY_THROW(FContext->SetShaders(VS, PS));
      EXPECT_EQ(Ctx().GetProgram(VS, PS), nullptr);
    }
    Testing::TakeGLDebugErrors(); // the deliberate error only

    const auto Shaders = ColorShaders(Name + ".Good");
    ASSERT_TRUE(BeginIdentityScene());
    FContext->SetShaders(Shaders.VS, Shaders.PS);
    SetColor(*FContext, 0xFF00FF00);
    DrawFullTriangle();
    EXPECT_NO_THROW(Ctx().EndSceneRendering());
    EXPECT_EQ(PixelAt(8, 8), 0xFF00FF00u);
  }
}

TEST_F(TContextGLTest, ProgramCacheLinksEachPairOnce) {
  const std::string Name = Fresh("Cache");
  const auto Shaders = ColorShaders(Name + ".A");
  auto* OtherPS = RegisterGLSL(Name + ".B.ps", TContextShaderKind::PixelShader,
                               "#version 330\nout vec4 F;\nvoid main() { F = vec4(1.0); }\n");
  const int Before = TVorlaneContext::ProgramCount();
  auto Second = TContextManager::CreateFromTexture(FTarget.get(), TMultisample::None, false);
  FContext->SetShaders(Shaders.VS, Shaders.PS);
  Second->SetShaders(Shaders.VS, Shaders.PS);
  EXPECT_EQ(TVorlaneContext::ProgramCount(), Before + 1);
  FContext->SetShaders(Shaders.VS, OtherPS);
  EXPECT_EQ(TVorlaneContext::ProgramCount(), Before + 2);
}

TEST_F(TContextGLTest, ReplacedShaderIsCompiledAgainAtItsNextUse) {
  // Same name, kind and length: only the colour differs.
  const std::string Red = "#version 330\nout vec4 F;\nvoid main() { F = vec4(1.0, 0.0, 0.0, 1.0); }\n";
  const std::string Green = "#version 330\nout vec4 F;\nvoid main() { F = vec4(0.0, 1.0, 0.0, 1.0); }\n";
  auto* VS = RegisterGLSL("Replace.vs", TContextShaderKind::VertexShader, Testing::PassThroughVS);
  auto* PS = RegisterGLSL("Replace.ps", TContextShaderKind::PixelShader, Red);
  ASSERT_TRUE(Ctx().BeginSceneRendering());
  FContext->SetShaders(VS, PS);
  DrawFullTriangle();
  EXPECT_EQ(PixelAt(8, 8), 0xFFFF0000u);
  const int Programs = TVorlaneContext::ProgramCount();
  EXPECT_EQ(RegisterGLSL("Replace.ps", TContextShaderKind::PixelShader, Green), PS);
  EXPECT_EQ(PS->Handle(), 0u);
  EXPECT_EQ(TVorlaneContext::ProgramCount(), Programs - 1);
  FContext->SetShaders(VS, PS);
  DrawFullTriangle();
  Ctx().EndSceneRendering();
  EXPECT_EQ(PixelAt(8, 8), 0xFF00FF00u);
}

TEST_F(TContextGLTest, ClosingADrawingContextKeepsTheSharedContext) {
  const auto Shaders = ColorShaders("Close.Other");
  {
    auto Other = TVorlaneTexture::Create();
    Other->SetSize(4, 4);
    Other->SetPixelFormat(TPixelFormat::BGRA);
    Other->SetStyle({TTextureStyle::RenderTarget});
    auto Closed = TContextManager::CreateFromTexture(Other.get(), TMultisample::None, false);
    ASSERT_NE(Closed, nullptr);
  }
  ASSERT_NE(SharedContext(), nullptr);
  EXPECT_TRUE(ContextOpenGLEGLClass().Valid());
  ASSERT_TRUE(Ctx().BeginSceneRendering());
  FContext->SetShaders(Shaders.VS, Shaders.PS);
  SetColor(*FContext, 0xFF00FF00);
  DrawFullTriangle();
  Ctx().EndSceneRendering();
  EXPECT_EQ(PixelAt(8, 8), 0xFF00FF00u);
}

TEST_F(TContextGLTest, CompileCheckPutsThePrecisionLineAfterTheVersion) {
  const std::string Code = "#version 330\nout vec4 C;\nvoid main() { C = vec4(1.0); }\n";
  const std::span<const std::uint8_t> Bytes(reinterpret_cast<const std::uint8_t*>(Code.data()), Code.size());
  const std::string Source = TCustomContextEGL::CompileShader(GL_FRAGMENT_SHADER, Bytes);
  EXPECT_EQ(Source.rfind("#version 330\nprecision highp   float;\r", 0), 0u);
  // Other stages are handed over as they are.
  const std::string Vertex = "#version 330\nvoid main() { gl_Position = vec4(0.0); }\n";
  const std::span<const std::uint8_t> VertexBytes(reinterpret_cast<const std::uint8_t*>(Vertex.data()), Vertex.size());
  EXPECT_EQ(TCustomContextEGL::CompileShader(GL_VERTEX_SHADER, VertexBytes), Vertex);
}
