// Frame buffers stacked on two contexts that draw in turn on the one GL context.

#include "Vorlane.Context.GLTestFixture.h"

#include "Vorlane.Context.Buffers.h"
#include "Vorlane.Context.GLFunctions.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <memory>
#include <vector>

namespace Vorlane::Testing {
namespace {

std::unique_ptr<TVorlaneTexture> RenderTarget(int ASize) {
  auto Target = TVorlaneTexture::Create();
  Target->SetSize(ASize, ASize);
  Target->SetPixelFormat(TPixelFormat::BGRA);
  Target->SetStyle({TTextureStyle::RenderTarget});
  return Target;
}

// A frame buffer on top of one context's stack, freed while another context
// draws, leaves GL's binding to the drawing context: that one's clear and draw
// reach its own target (blue, with a red left half), and the first context,
// when it begins its next scene, draws into the buffer now on top of its own
// stack (its default buffer, cleared green), not into what the other left bound.
TEST_F(TContextGLTest, FrameBufferFreedWhileAnotherContextDrawsKeepsThatContextsBuffer) {
  auto* VS = RegisterGLSL("FreedTop.vs", TContextShaderKind::VertexShader, PassThroughVS);
  auto* PS = RegisterGLSL("FreedTop.ps", TContextShaderKind::PixelShader, UniformColorPS,
                          {TContextShaderVariable::Create("Color", TContextShaderVariableKind::Vector, 0, 1)});
  const std::unique_ptr<TVorlaneTexture> OtherTarget = RenderTarget(Size);
  std::unique_ptr<TContext3D> OtherContext = TContextManager::CreateFromTexture(OtherTarget.get(), TMultisample::None, true);
  auto& Other = static_cast<TVorlaneContextOpenGLES&>(*OtherContext);

  // This context holds its default buffer and, on top, a frame buffer of its own.
  Ctx().BindDefaultBuffer();
  TFrameBufferObject* OwnDefault = Ctx().GetCurrentlyBoundBuffer();
  ASSERT_NE(OwnDefault, nullptr);
  const std::unique_ptr<TVorlaneTexture> Side = RenderTarget(4);
  auto Top = FrameBufferObjectClass->Create(FContext.get(), false, TMultisample::None);
  Top->AttachTexture(FContext.get(), Side.get(), TRenderTarget::Color_0);
  Top->Bind(FContext.get());
  ASSERT_EQ(Ctx().GetCurrentlyBoundBuffer(), Top.get());

  // The other context draws; the frame buffer is freed in the middle of it.
  Other.SetMatrix(TMatrix3D::Identity());
  Other.SetCameraMatrix(TMatrix3D::Identity());
  Other.SetProjectionMatrix(TMatrix3D::Identity());
  ASSERT_TRUE(Other.BeginSceneRendering());
  Top.reset();
  EXPECT_EQ(Ctx().GetCurrentlyBoundBuffer(), OwnDefault);
  Other.Clear({TClearTarget::Color, TClearTarget::Depth}, 0xFF0000FF, 1, 0);
  Other.SetShaders(VS, PS);
  Other.SetShaderVariable("Color", TAlphaColor(0xFFFF0000));
  // The left half of the target: x from -1 to 0.
  static const float LeftHalf[] = {-1, -1, 0, 0, -1, 0, 0, 1, 0, -1, 1, 0};
  static const std::uint16_t Quad[] = {0, 1, 2, 0, 2, 3};
  Other.DrawPrimitives(TPrimitivesKind::Triangles, LeftHalf, Quad, TVertexDeclaration{{TVertexFormat::Vertex, 0}}, 12,
                       4, 2, 6, nullptr, 1);
  Other.EndSceneRendering();
  std::vector<std::uint32_t> Drawn(static_cast<std::size_t>(Size * Size));
  ASSERT_TRUE(Other.CopyToBitsChecked(Drawn.data(), Size * 4, TRect{0, 0, Size, Size}));
  for (int Y = 0; Y < Size; Y += 5) {
    EXPECT_EQ(Drawn[static_cast<std::size_t>(Y * Size + 2)], 0xFFFF0000u) << Y;
    EXPECT_EQ(Drawn[static_cast<std::size_t>(Y * Size + 13)], 0xFF0000FFu) << Y;
  }

  // This context's next scene draws into its own default buffer.
  FContext->SetMatrix(TMatrix3D::Identity());
  ASSERT_TRUE(Ctx().BeginSceneRendering());
  FContext->Clear({TClearTarget::Color}, 0xFF00FF00, 1, 0);
  Ctx().EndSceneRendering();
  EXPECT_EQ(Ctx().GetCurrentlyBoundBuffer(), OwnDefault);
  Ctx().UnbindDefaultBuffer();
  EXPECT_EQ(Ctx().GetCurrentlyBoundBuffer(), nullptr);
  EXPECT_EQ(PixelAt(8, 8), 0xFF00FF00u);
  EXPECT_EQ(PixelAt(0, 15), 0xFF00FF00u);
}

// Frame-buffer work on one context while another draws leaves GL's binding to
// the drawing one: its next clear raises nothing and its picture (blue, then a
// red left half) is all its own. Each step runs with this context's default
// buffer on its stack; the frame-buffer steps also on a buffer whose context
// has gone by then (it binds in GL alone).
TEST_F(TContextGLTest, FrameBufferWorkOnOneContextLeavesTheDrawingContextItsBuffer) {
  auto* VS = RegisterGLSL("Elsewhere.vs", TContextShaderKind::VertexShader, PassThroughVS);
  auto* PS = RegisterGLSL("Elsewhere.ps", TContextShaderKind::PixelShader, UniformColorPS,
                          {TContextShaderVariable::Create("Color", TContextShaderVariableKind::Vector, 0, 1)});
  const std::unique_ptr<TVorlaneTexture> OtherTarget = RenderTarget(Size);
  std::unique_ptr<TContext3D> OtherContext = TContextManager::CreateFromTexture(OtherTarget.get(), TMultisample::None, true);
  auto& Other = static_cast<TVorlaneContextOpenGLES&>(*OtherContext);
  Other.SetMatrix(TMatrix3D::Identity());
  Other.SetCameraMatrix(TMatrix3D::Identity());
  Other.SetProjectionMatrix(TMatrix3D::Identity());

  std::unique_ptr<TFrameBufferObject> FBO;
  const std::unique_ptr<TVorlaneTexture> Side = RenderTarget(4);
  const std::unique_ptr<TVorlaneTexture> Extra = RenderTarget(4);
  int Resized = Size;
  struct TStep {
    const char* Name;
    bool OnFrameBuffer;
    std::function<void()> Run;
  };
  const TStep Steps[] = {
      {"resize this context", false,
       [&] {
         Resized = Resized == Size ? 8 : Size;
         FContext->SetSize(Resized, Resized);
       }},
      {"scene of this context", false,
       [&] {
         ASSERT_TRUE(Ctx().BeginSceneRendering());
         FContext->Clear({TClearTarget::Color}, 0xFFFFFFFF, 1, 0);
         Ctx().EndSceneRendering();
       }},
      {"make a texture context", false,
       [&] {
         const std::unique_ptr<TVorlaneTexture> T = RenderTarget(4);
         std::unique_ptr<TContext3D> C = TContextManager::CreateFromTexture(T.get(), TMultisample::None, true);
       }},
      {"resize a frame buffer", true, [&] { FBO->Resize(4, 4); }},
      {"attach a texture", true, [&] { FBO->AttachTexture(FBO->Context(), Extra.get(), TRenderTarget::Color_1); }},
      {"reset a frame buffer", true, [&] { FBO->Reset(); }},
      {"detach a texture", true, [&] { FBO->DetachTexture(Side.get()); }},
  };
  static const float LeftHalf[] = {-1, -1, 0, 0, -1, 0, 0, 1, 0, -1, 1, 0};
  static const std::uint16_t Quad[] = {0, 1, 2, 0, 2, 3};
  for (const bool OwnerGone : {false, true}) {
    for (const TStep& Step : Steps) {
      if (OwnerGone && !Step.OnFrameBuffer) continue;
      SCOPED_TRACE(std::string(Step.Name) + (OwnerGone ? ", its context gone" : ""));
      Ctx().BindDefaultBuffer();
      {
        const std::unique_ptr<TVorlaneTexture> OwnerTarget = RenderTarget(4);
        std::unique_ptr<TContext3D> Owner =
            OwnerGone ? TContextManager::CreateFromTexture(OwnerTarget.get(), TMultisample::None, true) : nullptr;
        TContext3D* Made = OwnerGone ? Owner.get() : FContext.get();
        FBO = FrameBufferObjectClass->Create(Made, false, TMultisample::None);
        FBO->AttachTexture(Made, Side.get(), TRenderTarget::Color_0);
      }
      if (OwnerGone) {
        EXPECT_EQ(FBO->Context(), nullptr);
      }

      ASSERT_TRUE(Other.BeginSceneRendering());
      Other.Clear({TClearTarget::Color, TClearTarget::Depth}, 0xFF0000FF, 1, 0);
      Step.Run();
      EXPECT_NO_THROW(Other.Clear({TClearTarget::Color, TClearTarget::Depth}, 0xFF00FF00, 1, 0));
      Other.SetShaders(VS, PS);
      Other.SetShaderVariable("Color", TAlphaColor(0xFFFF0000));
      Other.DrawPrimitives(TPrimitivesKind::Triangles, LeftHalf, Quad, TVertexDeclaration{{TVertexFormat::Vertex, 0}},
                           12, 4, 2, 6, nullptr, 1);
      EXPECT_NO_THROW(Other.EndSceneRendering());
      std::vector<std::uint32_t> Drawn(static_cast<std::size_t>(Size * Size));
      ASSERT_TRUE(Other.CopyToBitsChecked(Drawn.data(), Size * 4, TRect{0, 0, Size, Size}));
      for (int Y = 0; Y < Size; Y += 5) {
        EXPECT_EQ(Drawn[static_cast<std::size_t>(Y * Size + 2)], 0xFFFF0000u) << Y;
        EXPECT_EQ(Drawn[static_cast<std::size_t>(Y * Size + 13)], 0xFF00FF00u) << Y;
      }
      FBO.reset();
      Ctx().UnbindDefaultBuffer();
      EXPECT_EQ(Ctx().GetCurrentlyBoundBuffer(), nullptr);
    }
  }
}

// A texture freed while the frame buffer it is attached to stays bound: the
// next scene begins on that buffer (its picture reads as gone, the viewport
// takes the context's size), and a texture attached there afterwards is
// attached and drawn into.
TEST_F(TContextGLTest, TextureFreedWhileItsFrameBufferIsBoundReadsAsGone) {
  auto FBO = FrameBufferObjectClass->Create(FContext.get(), false, TMultisample::None);
  std::unique_ptr<TVorlaneTexture> Gone = RenderTarget(4);
  FBO->AttachTexture(FContext.get(), Gone.get(), TRenderTarget::Color_0);
  FBO->Bind(FContext.get());
  Gone.reset();
  EXPECT_EQ(Ctx().GetCurrentTexture(), nullptr);
  FContext->SetMatrix(TMatrix3D::Identity());
  ASSERT_TRUE(Ctx().BeginSceneRendering());
  EXPECT_EQ(Ctx().GetCurrentlyBoundBuffer(), FBO.get());
  EXPECT_NO_THROW(Ctx().LinkDepthBufferToTranslucentBuffer());
  Ctx().EndSceneRendering();
  EXPECT_EQ(FBO->Textures().Count(), 1); // still attached in GL until taken off

  const std::unique_ptr<TVorlaneTexture> Next = RenderTarget(4);
  FBO->AttachTexture(FContext.get(), Next.get(), TRenderTarget::Color_0);
  EXPECT_EQ(FBO->GetTextureByRenderTarget(TRenderTarget::Color_0), Next.get());
  FBO->Prepare({TRenderTarget::Color_0});
  FBO->Clear({TRenderTarget::Color_0}, {0, 0, 1, 1}, 1, 0, false);
  FBO->Unbind(FContext.get());
  EXPECT_EQ(Ctx().GetCurrentlyBoundBuffer(), nullptr);
  std::vector<std::uint8_t> Bytes;
  std::int64_t Length = 0;
  ASSERT_TRUE(Next->RequestTextureData(Bytes, Length, 0));
  EXPECT_EQ(Bytes[0], 255); // blue first in BGRA
  EXPECT_EQ(Bytes[2], 0);
}

} // namespace
} // namespace Vorlane::Testing
