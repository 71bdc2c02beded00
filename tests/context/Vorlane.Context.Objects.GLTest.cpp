// Textures, buffer objects, frame buffers, uniform blocks, blending, passes and
// the report file on the real headless context.

#include "Vorlane.Context.GLTestFixture.h"

#include "Vorlane.Context.Buffers.h"
#include "Vorlane.Context.GLFunctions.h"
#include "Vorlane.Context.Shader.h"
#include "Vorlane.Material.Layered.h"
#include "Vorlane.Rendering.PassController.h"
#include "Vorlane.TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace Vorlane;
using Vorlane::Testing::RegisterGLSL;
using Vorlane::Testing::TContextGLTest;

TEST_F(TContextGLTest, TextureUploadsAndReadsBack) {
  auto Texture = TVorlaneTexture::Create();
  Texture->SetSize(4, 2);
  Texture->SetPixelFormat(TPixelFormat::BGRA);
  std::vector<std::uint8_t> Pixels(4 * 2 * 4);
  for (std::size_t I = 0; I < Pixels.size(); ++I) Pixels[I] = static_cast<std::uint8_t>(I * 3);
  Texture->UpdateTexture(Pixels.data(), 16);
  ASSERT_NE(Texture->Handle(), 0u);
  std::vector<std::uint8_t> Back;
  std::int64_t Size = 0;
  ASSERT_TRUE(Texture->RequestTextureData(Back, Size, 0));
  EXPECT_EQ(Back, Pixels);
  // A texture without a format, or one released, has nothing to give.
  auto Empty = TVorlaneTexture::Create();
  Empty->SetSize(4, 4);
  Empty->Initialize();
  EXPECT_EQ(Empty->Handle(), 0u);
  EXPECT_FALSE(Empty->RequestTextureData(Back, Size, 0));
  EXPECT_EQ(Size, 0);
}

TEST_F(TContextGLTest, ImageTextureMipChainShrinksPerLevel) {
  auto Texture = TVorlaneTexture::Create();
  Texture->SetKind(TVorlaneTextureKind::ImageTexture3D);
  Texture->SetSize(8, 8);
  Texture->SetDepth(8);
  Texture->SetMipMapLevels(3);
  Texture->SetPixelFormat(TPixelFormat::BGRA);
  Texture->Initialize();
  ASSERT_NE(Texture->Handle(), 0u);
  glBindTexture(GL_TEXTURE_3D, Texture->Handle());
  GLint Width = 0;
  GLint MaxLevel = 0;
  glGetTexLevelParameteriv(GL_TEXTURE_3D, 2, GL_TEXTURE_WIDTH, &Width);
  glGetTexParameteriv(GL_TEXTURE_3D, GL_TEXTURE_MAX_LEVEL, &MaxLevel);
  glBindTexture(GL_TEXTURE_3D, 0);
  EXPECT_EQ(Width, 2);
  EXPECT_EQ(MaxLevel, 2);
}

TEST_F(TContextGLTest, FrameBufferCompletenessIsExplained) {
  auto FBO = FrameBufferObjectClass->Create(FContext.get(), false, TMultisample::FourSamples);
  EXPECT_EQ(FBO->MSValue(), 4);
  FBO->Bind(FContext.get());
  EXPECT_FALSE(FBO->CheckStatus()); // nothing attached: no exception
  FBO->Unbind(FContext.get());
  // A depth texture cannot be a colour attachment.
  auto Depth = TVorlaneTexture::Create();
  Depth->SetSize(4, 4);
  Depth->SetPixelFormat(TPixelFormat::BGRA);
  Depth->SetComponents(TPixelFormatEx::Depth24);
  Depth->SetFormat(TPixelFormatEx::Depth);
  Depth->SetDataType(TVorlaneTextureDataType::dtUnsignedInt);
  try {
    FBO->AttachTexture(FContext.get(), Depth.get(), TRenderTarget::Color_0);
    ADD_FAILURE() << "an incomplete frame buffer must raise";
  } catch (const Exception& E) {
    const std::string Expected = "error #36054: failed to use framebuffer-object #" + std::to_string(FBO->Handle()) +
                                 "\r\nNot all framebuffer attachment points are framebuffer attachment complete.";
    EXPECT_EQ(std::string(E.what()).rfind(Expected, 0), 0u) << E.what();
  }
  EXPECT_EQ(Ctx().GetCurrentlyBoundBuffer(), nullptr);
  Testing::ExpectThrowsWithMessage<Exception>(
      [&] { FBO->CheckMaxAttachments(static_cast<TRenderTarget>(static_cast<int>(TRenderTarget::Color_15))); },
      "failed to attach texture to FBO - not enough attachments available");
  Testing::TakeGLDebugErrors();
}

TEST_F(TContextGLTest, ClearReachesTheTargetAskedFor) {
  // Prepare selects colour 0 and colour 2 as draw buffers 0 and 1: clearing
  // Color_2 must clear the texture attached there.
  auto FBO = FrameBufferObjectClass->Create(FContext.get(), false, TMultisample::None);
  auto A = TVorlaneTexture::Create();
  auto B = TVorlaneTexture::Create();
  for (auto* T : {A.get(), B.get()}) {
    T->SetSize(2, 2);
    T->SetPixelFormat(TPixelFormat::BGRA);
    T->SetStyle({TTextureStyle::RenderTarget});
  }
  FBO->AttachTexture(FContext.get(), A.get(), TRenderTarget::Color_0);
  FBO->AttachTexture(FContext.get(), B.get(), TRenderTarget::Color_2);
  FBO->Bind(FContext.get());
  FBO->Prepare({TRenderTarget::Color_0, TRenderTarget::Depth, TRenderTarget::Color_2});
  FBO->Clear({TRenderTarget::Color_0}, {1, 0, 0, 1}, 1, 0, false);
  FBO->Clear({TRenderTarget::Color_2}, {0, 0, 1, 1}, 1, 0, false);
  FBO->Unbind(FContext.get());
  std::vector<std::uint8_t> Bytes;
  std::int64_t Size = 0;
  ASSERT_TRUE(B->RequestTextureData(Bytes, Size, 0));
  EXPECT_EQ(Bytes[0], 255); // blue first in BGRA
  EXPECT_EQ(Bytes[2], 0);
  ASSERT_TRUE(A->RequestTextureData(Bytes, Size, 0));
  EXPECT_EQ(Bytes[2], 255);
}

TEST_F(TContextGLTest, BufferObjectBindsOnceAndReportsItsSize) {
  auto Buffer = BufferObjectClass->Create(TBufferUsage::StaticDraw, TBufferBindingTarget::_Array);
  EXPECT_EQ(Buffer->Bind(), 0);
  Testing::ExpectThrowsWithMessage<Exception>([&] { Buffer->Bind(); }, "failed to bind - buffer object already bound");
  const float Data[4] = {1, 2, 3, 4};
  Buffer->Push(Data, sizeof(Data));
  Buffer->Unbind();
  Testing::ExpectThrowsWithMessage<Exception>([&] { Buffer->Unbind(); }, "failed to unbind - buffer object not bound");
  EXPECT_EQ(Buffer->Bind(), 16);
  Buffer->Unbind();
}

TEST_F(TContextGLTest, UniformBlocksFeedTheProgramFromStableEntries) {
  const char* PS = "#version 330\nlayout(std140) uniform ShaderData { vec4 Tint; };\nout vec4 F;\n"
                   "void main() { F = Tint; }\n";
  auto* VS = RegisterGLSL("Blocks.vs", TContextShaderKind::VertexShader, Testing::PassThroughVS);
  auto* Pixel = RegisterGLSL("Blocks.ps", TContextShaderKind::PixelShader, PS);
  ASSERT_TRUE(Ctx().BeginSceneRendering());
  FContext->SetShaders(VS, Pixel);
  TShaderProgram* Program = TVorlaneContext::GetCurrentProgram();
  ASSERT_NE(Program, nullptr);
  float Other[4] = {0, 0, 0, 0};
  float Tint[4] = {0, 1, 0, 1};
  PUniformBufferStruct Dummy = Program->RegisterUniformBuffer("Unused", Other, sizeof(Other));
  PUniformBufferStruct Entry = Program->RegisterUniformBuffer("ShaderData", Tint, sizeof(Tint));
  ASSERT_NE(Entry, nullptr);
  EXPECT_EQ(Program->RegisterUniformBuffer("ShaderData", Other, 4), Entry);
  EXPECT_EQ(Entry->Binding, 1);
  // Removing the first entry keeps the second at its address; it moves to binding point 0.
  (void)Dummy;
  Program->UnregisterUniformBufferByName("Unused");
  EXPECT_EQ(Program->GetUniformBufferByName("ShaderData"), Entry);
  EXPECT_EQ(Program->IndexOfUniformBuffer("ShaderData"), 0);
  Program->PushUniformBuffers();
  EXPECT_EQ(Entry->Buffer->BindingPoint(), 0u);
  Testing::TContextGLTest::DrawFullTriangle();
  Ctx().EndSceneRendering();
  EXPECT_EQ(PixelAt(8, 8), 0xFF00FF00u);
  Program->ClearUniformBuffers();
  EXPECT_EQ(Program->GetUniformBufferByName("ShaderData"), nullptr);
}

TEST_F(TContextGLTest, GlobalBlendingMixesWithWhatIsThere) {
  auto* VS = RegisterGLSL("Blend.vs", TContextShaderKind::VertexShader, Testing::PassThroughVS);
  auto* PS = RegisterGLSL("Blend.ps", TContextShaderKind::PixelShader, Testing::UniformColorPS,
                          {TContextShaderVariable::Create("Color", TContextShaderVariableKind::Vector, 0, 1)});
  ASSERT_TRUE(Ctx().BeginSceneRendering());
  FContext->Clear({TClearTarget::Color}, 0xFF0000FF, 1, 0);
  Ctx().SetGlobalBlending(TBlendSetting::Create(true, TBlendEquationFunc::befAdd, TBlendFactor::bfOne, TBlendFactor::bfOne));
  FContext->SetShaders(VS, PS);
  FContext->SetShaderVariable("Color", TAlphaColor(0xFFFF0000));
  DrawFullTriangle();
  Ctx().DisableBlendingBuffers();
  Ctx().EndSceneRendering();
  EXPECT_EQ(PixelAt(8, 8), 0xFFFF00FFu);
  // Indexes at or beyond the draw-buffer count are stored disabled.
  Ctx().SetBlendingByIndex(static_cast<std::uint32_t>(DrawBufferCount), TBlendSetting::Create(true));
  EXPECT_FALSE(Ctx().GetBlendingByIndex(static_cast<std::uint32_t>(DrawBufferCount)).Enabled);
}

TEST_F(TContextGLTest, ClipPlaneIndexesAreClamped) {
  Ctx().ActivateClipPlane(9, TPlaneF::Create(TPoint3D{0, 1, 0}, 2.0f));
  Ctx().ActivateClipPlane(-2, TPlaneF::Create(0.0, 0.0, 1.0, 0.5));
  EXPECT_TRUE(Ctx().IsClippingPlaneActive(7));
  EXPECT_EQ(Ctx().GetClippingPlane(7)->Plane.Distance(), 2.0f);
  EXPECT_EQ(Ctx().GetClippingPlane(0)->Plane.NZ(), 1.0f);
  Ctx().DeactivateClipPlane(12);
  EXPECT_FALSE(Ctx().IsClippingPlaneActive(7));
  EXPECT_EQ(Ctx().GetClippingPlane(7)->Plane, TPlaneF{});
}

namespace {

class TTestPassController : public TVorlaneRenderPassController {
public:
  using TVorlaneRenderPassController::TVorlaneRenderPassController;
  std::vector<std::string> Calls;
  void BeginRenderPassRendering(TContext3D*, TAlphaColor AFill, float, std::uint32_t) override {
    Calls.push_back("begin " + std::to_string(AFill));
  }
  void EndRenderPassRendering(TContext3D*) override { Calls.push_back("end"); }
};

} // namespace

TEST_F(TContextGLTest, PassesRunTheirIterationsAndAlwaysEndTheirScene) {
  auto Controller = std::make_unique<TTestPassController>(nullptr);
  Controller->SetIterations(3);
  auto* Pass = new TRenderPass(FContext.get(), Controller.get());
  Pass->SetId("pre");
  Ctx().RenderPasses()->Add("pre", Pass);
  std::vector<int> Seen;
  Pass->OnBeginRendering = [&](TContext3D*, int ACount, TRenderPass*) {
    Seen.push_back(ACount);
    // Disabling the pass from its own callback must not leave it open.
    if (ACount == 2) Controller->SetEnabled(false);
  };
  int Rendered = 0;
  TRenderContext Render = TRenderContext::Create(FContext.get(), nullptr, [&](PRenderContext) { ++Rendered; }, {});
  EXPECT_TRUE(Ctx().ExecuteRenderPasses(TRenderPassType::Pre, &Render));
  EXPECT_EQ(Seen, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(Rendered, 3);
  EXPECT_EQ(Ctx().CurrentPass(), nullptr);
  EXPECT_EQ(Controller->Calls, (std::vector<std::string>{"begin 4278190335", "end"}));
  // Disabled now: not listed, not run.
  EXPECT_TRUE(Ctx().RenderPasses()->GetPreProcessingPasses().empty());
  // Skipping: one frame is counted and skipped.
  Controller->SetEnabled(true);
  Controller->SkipRendering();
  EXPECT_FALSE(Pass->BeginScene());
  EXPECT_EQ(Controller->FrameCount(), 2);
  EXPECT_THROW(Ctx().EndRenderPass(), EListError);
}

namespace {

// A layered material of one layer, drawn with the context's layer passes.
class TOneLayer : public TVorlaneLayeredMaterial {
public:
  TOneLayer(TContextShader* AVS, TContextShader* APS) {
    FVertexShader = AVS;
    FPixelShader = APS;
  }
  int GetMaterialsCount() const override { return 1; }
  TVorlaneLayeredMaterialItem* GetMaterialItem(TContext3D*, int AIndex) const override {
    return AIndex == 0 ? &Item : nullptr;
  }
  mutable TVorlaneLayeredMaterialItem Item{"empty layer", nullptr};
};

} // namespace

TEST_F(TContextGLTest, LayeredDrawRestoresDepthTestAndLineWidth) {
  auto* VS = RegisterGLSL("Layer.vs", TContextShaderKind::VertexShader, Testing::PassThroughVS);
  auto* PS = RegisterGLSL("Layer.ps", TContextShaderKind::PixelShader,
                          "#version 330\nout vec4 F;\nvoid main() { F = vec4(1.0); }\n");
  TOneLayer Material(VS, PS);
  ASSERT_TRUE(Ctx().BeginSceneRendering());
  FContext->SetContextState(TContextState::csZTestOn);
  static const float Vertices[] = {-1, -1, 0, 1, 1, 0};
  const TVertexDeclaration Declaration{{TVertexFormat::Vertex, 0}};
  Material.Apply(*FContext);
  EXPECT_EQ(Ctx().CurrentLayeredMaterial(), &Material);
  Ctx().DirectDrawPrimitives(TVorlanePrimitivesKind::LineStrip, Vertices, nullptr, Declaration, 12, 2, 2, 0);
  Ctx().EndSceneRendering();
  EXPECT_EQ(Ctx().CurrentLayeredMaterial(), nullptr);
  EXPECT_EQ(glIsEnabled(GL_DEPTH_TEST), GL_TRUE);
  GLfloat Width = 0;
  glGetFloatv(GL_LINE_WIDTH, &Width);
  EXPECT_EQ(Width, 1.0f);
}

TEST_F(TContextGLTest, ReportFileListsTheDriverAndRefusesSymlinks) {
  const std::string Folder = std::string(VORLANE_TEST_BINARY_DIR) + "/report-data";
  std::filesystem::remove_all(Folder);
  std::filesystem::create_directories(Folder);
  const char* Old = std::getenv("XDG_DATA_HOME");
  const std::string Saved = Old != nullptr ? Old : "";
  setenv("XDG_DATA_HOME", Folder.c_str(), 1);
  const std::string Path = WriteContextReport("boom");
  std::ifstream In(Path, std::ios::binary);
  std::stringstream Text;
  Text << In.rdbuf();
  const std::string Report = Text.str();
  EXPECT_EQ(Report.rfind("Error: boom\r\nVendor-Name: ", 0), 0u);
  EXPECT_NE(Report.find("\r\nMaxDrawBuffers: 8\r\n"), std::string::npos);
  EXPECT_EQ(std::count(Report.begin(), Report.end(), '\n'), 13);
  std::filesystem::remove(Path);
  std::filesystem::create_symlink(Folder + "/elsewhere", Path);
  EXPECT_THROW(WriteContextReport("again"), EFCreateError);
  EXPECT_FALSE(std::filesystem::exists(Folder + "/elsewhere"));
  if (Old != nullptr) setenv("XDG_DATA_HOME", Saved.c_str(), 1);
  else unsetenv("XDG_DATA_HOME");
}

TEST_F(TContextGLTest, StaleGLErrorNeitherSkipsNorFailsATexture) {
  glEnable(0xFFFF); // leaves GL_INVALID_ENUM pending, unrelated to the texture
  Testing::TakeGLDebugErrors();
  auto Texture = TVorlaneTexture::Create();
  Texture->SetSize(2, 2);
  Texture->SetPixelFormat(TPixelFormat::BGRA);
  const std::vector<std::uint8_t> Pixels(2 * 2 * 4, 0x7F);
  EXPECT_NO_THROW(Texture->UpdateTexture(Pixels.data(), 8));
  EXPECT_NE(Texture->Handle(), 0u);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}
