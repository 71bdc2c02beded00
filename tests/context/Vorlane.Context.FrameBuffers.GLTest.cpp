// Frame buffers stacked on two contexts that draw in turn on the one GL context.

#include "Vorlane.Context.GLTestFixture.h"

#include "Vorlane.Context.Buffers.h"
#include "Vorlane.Context.GLFunctions.h"

#include <gtest/gtest.h>

#include <cstdint>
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

} // namespace
} // namespace Vorlane::Testing
