/*
 * Implements the GL test fixture. SetUp makes a 16 x 16 BGRA render-target texture and a context
 * drawing into it. Tests then call BeginIdentityScene, draw with DrawFullTriangle and check pixels
 * with ReadPixels. TearDown frees the context before its texture.
 */
#include "Vorlane.Context.GLTestFixture.h"

#include "Vorlane.Context.GLFunctions.h"

#include <cstring>

namespace Vorlane::Testing {

TContextShader* RegisterGLSL(const std::string& AName, TContextShaderKind AKind, std::string_view ACode,
                             TContextShaderVariables AVariables) {
  const auto* Bytes = reinterpret_cast<const std::uint8_t*>(ACode.data());
  std::vector<TContextShaderSource> Sources{TContextShaderSource::Create(
      TContextShaderArch::GLSL, std::span<const std::uint8_t>(Bytes, ACode.size()), std::move(AVariables))};
  // The same GLSL text goes in twice: as the raw bytes of the only source, and as a string copy.
  return TShaderManager::RegisterShaderFromData(AName, AKind, std::string(ACode), std::move(Sources));
}

bool TContextGLTest::BeginIdentityScene() {
  FContext->SetMatrix(TMatrix3D::Identity());
  FContext->SetCameraMatrix(TMatrix3D::Identity());
  FContext->SetProjectionMatrix(TMatrix3D::Identity());
  if (!Ctx().BeginSceneRendering()) return false;
  // Opaque black, depth 1, stencil 0.
  FContext->Clear({TClearTarget::Color, TClearTarget::Depth}, 0xFF000000, 1, 0);
  return true;
}

void TContextGLTest::SetUp() {
  TGLTest::SetUp();
  FTarget = TVorlaneTexture::Create();
  FTarget->SetSize(Size, Size);
  FTarget->SetPixelFormat(TPixelFormat::BGRA);
  FTarget->SetStyle({TTextureStyle::RenderTarget});
  FContext = TContextManager::CreateFromTexture(FTarget.get(), TMultisample::None, true);
}

void TContextGLTest::TearDown() {
  // The context goes before the texture it draws into.
  FContext.reset();
  FTarget.reset();
  // The next test starts from GL's defaults, whatever this one switched.
  for (GLenum Cap : {GL_DEPTH_TEST, GL_BLEND, GL_CULL_FACE, GL_STENCIL_TEST, GL_SCISSOR_TEST}) glDisable(Cap);
  glDepthMask(GL_TRUE);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  TGLTest::TearDown();
}

std::vector<std::uint32_t> TContextGLTest::ReadPixels() {
  std::vector<std::uint32_t> Pixels(static_cast<std::size_t>(Size * Size));
  // Each row is Size * 4 bytes, one 32-bit pixel per column, so 64 bytes for 16 pixels.
  EXPECT_TRUE(Ctx().CopyToBitsChecked(Pixels.data(), Size * 4, TRect{0, 0, Size, Size}));
  return Pixels;
}

void TContextGLTest::DrawFullTriangle() {
  // Corners (-1,-1), (3,-1) and (-1,3) enclose the whole clip square from -1 to 1, so one triangle
  // reaches every pixel without a seam.
  static const float Vertices[] = {-1, -1, 0, 3, -1, 0, -1, 3, 0};
  static const std::uint16_t Indices[] = {0, 1, 2};
  const TVertexDeclaration Declaration{{TVertexFormat::Vertex, 0}};
  FContext->DrawPrimitives(TPrimitivesKind::Triangles, Vertices, Indices, Declaration, 12, 3, 2, 3, nullptr, 1);
}

} // namespace Vorlane::Testing
