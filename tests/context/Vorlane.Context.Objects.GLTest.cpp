// Textures, buffer objects, frame buffers, uniform blocks, blending, passes and
// the report file on the real headless context.

#include "Vorlane.Context.GLTestFixture.h"

#include "Vorlane.Context.Buffers.h"
#include "Vorlane.Context.Extension.h"
#include "Vorlane.Context.GLFunctions.h"
#include "Vorlane.Context.GLState.h"
#include "Vorlane.Context.Shader.h"
#include "Vorlane.Material.Layered.h"
#include "Vorlane.Rendering.PassController.h"
#include "Vorlane.Platform.ColorMaterial.h"
#include "Vorlane.Platform.Format.h"
#include "Vorlane.Platform.Rtti.h"
#include "Vorlane.TestSupport.h"

#include "Vorlane.Platform.FreeLater.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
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

// Each kind of texture reaches a sampler of its own type: it is bound to its
// kind's target, and the draw samples the colour it holds.
TEST_F(TContextGLTest, EveryTextureKindBindsToItsSamplerAndDraws) {
  struct TCase {
    TVorlaneTextureKind Kind;
    const char* Sampler;
    const char* Coordinate;
  };
  const TCase Cases[] = {{TVorlaneTextureKind::Texture2D, "sampler2D", "vec2(0.5)"},
                         {TVorlaneTextureKind::Texture3D, "sampler3D", "vec3(0.5)"},
                         {TVorlaneTextureKind::CubeMap, "samplerCube", "vec3(1.0, 0.0, 0.0)"},
                         {TVorlaneTextureKind::ImageTexture3D, "sampler3D", "vec3(0.5)"},
                         {TVorlaneTextureKind::Array2D, "sampler2DArray", "vec3(0.5, 0.5, 0.0)"}};
  const TContextShaderVariables TextureVariable{
      TContextShaderVariable::Create("Tex", TContextShaderVariableKind::Texture, 0, 0)};
  auto* VS = RegisterGLSL("Kinds.vs", TContextShaderKind::VertexShader, Testing::PassThroughVS);
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Sampler + std::string(" ") + std::to_string(static_cast<int>(C.Kind)));
    auto Texture = TVorlaneTexture::Create();
    Texture->SetKind(C.Kind);
    Texture->SetSize(2, 2);
    Texture->SetDepth(1);
    Texture->SetPixelFormat(TPixelFormat::BGRA);
    Texture->Initialize();
    ASSERT_NE(Texture->Handle(), 0u);
    // Green in every texel of every face or layer (BGRA bytes).
    const std::vector<std::uint8_t> Green{0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255};
    std::uint32_t Binding = 0, Target = 0;
    Texture->GetBindingAndKind(Binding, Target);
    glBindTexture(Target, Texture->Handle());
    if (C.Kind == TVorlaneTextureKind::CubeMap) {
      for (GLenum Face = 0; Face < 6; ++Face) {
        glTexSubImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + Face, 0, 0, 0, 2, 2, GL_BGRA, GL_UNSIGNED_BYTE, Green.data());
      }
    } else if (C.Kind == TVorlaneTextureKind::Texture2D) {
      glTexSubImage2D(Target, 0, 0, 0, 2, 2, GL_BGRA, GL_UNSIGNED_BYTE, Green.data());
    } else {
      GL::glTexSubImage3D(Target, 0, 0, 0, 0, 2, 2, 1, GL_BGRA, GL_UNSIGNED_BYTE, Green.data());
    }
    glBindTexture(Target, 0);
    ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    const std::string Source = std::string("#version 330\nuniform ") + C.Sampler +
                               " _Tex;\nout vec4 F;\nvoid main() { F = texture(_Tex, " + C.Coordinate + "); }\n";
    auto* PS = RegisterGLSL(std::string("Kinds.") + C.Sampler + ".ps", TContextShaderKind::PixelShader, Source,
                            TextureVariable);
    ASSERT_TRUE(BeginIdentityScene());
    FContext->SetShaders(VS, PS);
    EXPECT_NO_THROW(FContext->SetShaderVariable("Tex", Texture.get()));
    DrawFullTriangle();
    Ctx().EndSceneRendering();
    EXPECT_EQ(PixelAt(8, 8), 0xFF00FF00u);
  }
}

// A read-back holds what GL writes for the texture's transfer format and type,
// which can be more than its internal format stores (a packed RGB9_E5 texel
// comes back as three floats). Every format the context can create reads back
// into a buffer of that size, or fails cleanly; none writes past it.
TEST_F(TContextGLTest, ReadBackOfEveryFormatFitsWhatGLWrites) {
  const std::string Folder = std::string(VORLANE_TEST_BINARY_DIR) + "/readback-report";
  const char* Old = std::getenv("XDG_DATA_HOME");
  const std::string Saved = Old != nullptr ? Old : "";
  setenv("XDG_DATA_HOME", Folder.c_str(), 1); // formats GL refuses write their report here
  constexpr int Side = 64;
  const std::map<TPixelFormatEx, int> PixelBytes{{TPixelFormatEx::Depth24, 4},
                                                 {TPixelFormatEx::RGB565, 3},
                                                 {TPixelFormatEx::RGB9_E5, 12},
                                                 {TPixelFormatEx::RGBA8, 4}};
  int ReadBack = 0;
  for (int F = 1; F < PixelFormatExCount; ++F) {
    const auto Format = static_cast<TPixelFormatEx>(F);
    SCOPED_TRACE(TPixelFormatExHelper::ToString(Format));
    auto Texture = TVorlaneTexture::Create();
    Texture->SetSize(Side, Side);
    Texture->SetPixelFormat(TPixelFormat::BGRA);
    Texture->SetComponents(Format);
    Texture->SetFormat(TPixelFormatExHelper::GetCorrespondingFormat(Format));
    Texture->SetDataType(TPixelFormatExHelper::GetCorrespondingDataType(Format));
    try {
      Texture->Initialize();
    } catch (const Exception&) {
      Testing::TakeGLDebugErrors();
      continue; // not a format GL makes textures of
    }
    if (Texture->Handle() == 0) continue;
    std::vector<std::uint8_t> Bytes;
    std::int64_t Size = 0;
    try {
      ASSERT_TRUE(Texture->RequestTextureData(Bytes, Size, 0));
      ++ReadBack;
      EXPECT_EQ(Size, static_cast<std::int64_t>(Bytes.size()));
      if (const auto Found = PixelBytes.find(Format); Found != PixelBytes.end()) {
        EXPECT_EQ(Size, std::int64_t{Side} * Side * Found->second);
      }
    } catch (const Exception& E) {
      EXPECT_EQ(std::string(E.what()).rfind("failed to request texture data [error = ", 0), 0u) << E.what();
    }
    Testing::TakeGLDebugErrors(); // transfer formats GL refuses for a read-back
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  }
  EXPECT_GT(ReadBack, 40);
  if (Old != nullptr) setenv("XDG_DATA_HOME", Saved.c_str(), 1);
  else unsetenv("XDG_DATA_HOME");
  std::filesystem::remove_all(Folder);
}

// Without the clear entry point (a GL 4.3 driver) a texture is cleared by an
// upload of zeros: the block is as large as GL reads it in the transfer format
// and type, and every texel ends zero.
TEST_F(TContextGLTest, ClearByUploadZeroesEveryTexel) {
  struct TCase {
    TPixelFormatEx Components;
    TPixelFormatEx Format;
    TVorlaneTextureDataType DataType;
    int Side;
  };
  const TCase Cases[] = {{TPixelFormatEx::RGB9_E5, TPixelFormatEx::RGB, TVorlaneTextureDataType::dtFloat, 64},
                         {TPixelFormatEx::RGB8, TPixelFormatEx::RGB, TVorlaneTextureDataType::dtUnsignedByte, 3}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(TPixelFormatExHelper::ToString(C.Components));
    auto Texture = TVorlaneTexture::Create();
    Texture->SetSize(C.Side, C.Side);
    Texture->SetPixelFormat(TPixelFormat::BGRA);
    Texture->SetComponents(C.Components);
    Texture->SetFormat(C.Format);
    Texture->SetDataType(C.DataType);
    Texture->Initialize();
    ASSERT_NE(Texture->Handle(), 0u);
    std::uint32_t Comps = 0, Format = 0, Type = 0;
    Texture->GetFormatAndType(Comps, Format, Type);
    const float Ones[3] = {1, 1, 1};
    const std::uint8_t Bytes[3] = {9, 9, 9};
    GL::glClearTexImage(Texture->Handle(), 0, Format, Type,
                        Type == GL_FLOAT ? static_cast<const void*>(Ones) : static_cast<const void*>(Bytes));
    const auto Saved = GL::glClearTexImage;
    GL::glClearTexImage = nullptr;
    Texture->Clear();
    GL::glClearTexImage = Saved;
    std::vector<std::uint8_t> Back;
    std::int64_t Size = 0;
    ASSERT_TRUE(Texture->RequestTextureData(Back, Size, 0));
    ASSERT_FALSE(Back.empty());
    EXPECT_TRUE(std::all_of(Back.begin(), Back.end(), [](std::uint8_t B) { return B == 0; }));
  }
}

// A texture bitmap's pixels reach its texture as the texture's transfer format
// and type read them: a bitmap whose format names three components for an
// internal format of four sends its own 32-bit pixels, and a bitmap set to
// floats without a block of its own to send is refused, not read past its end.
TEST_F(TContextGLTest, BitmapPixelsReachTheTextureOnlyWhenTheyFillIt) {
  constexpr int Side = 64;
  auto Bgr = TVorlaneTextureBitmap::Create();
  Bgr->BeginSetup();
  Bgr->SetComponents(TPixelFormatEx::RGBA8);
  Bgr->SetFormat(TPixelFormatEx::BGR);
  Bgr->SetSize(Side, Side);
  Bgr->EndSetup();
  for (int I = 0; I < Side; ++I) Bgr->SetPixel(I, I, 0xFF102030u + static_cast<std::uint32_t>(I));
  TVorlaneTexture* Texture = Bgr->VorlaneTexture();
  ASSERT_NE(Texture, nullptr);
  Texture->Initialize();
  std::vector<std::uint8_t> Back;
  std::int64_t Size = 0;
  ASSERT_TRUE(Texture->RequestTextureData(Back, Size, 0));
  const auto Pixels = Bgr->Bits();
  EXPECT_TRUE(std::equal(Back.begin(), Back.end(), Pixels.begin(), Pixels.end()));

  auto Floats = TVorlaneTextureBitmap::Create();
  Floats->SetComponents(TPixelFormatEx::RGBA32F);
  Floats->SetFormat(TPixelFormatEx::RGBA);
  Floats->SetDataType(TVorlaneTextureDataType::dtFloat);
  Floats->SetSize(1024, 1024);
  EXPECT_THROW(Floats->VorlaneTexture()->Initialize(), EContext3DException);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// Pixels go up packed as the transfer format and type lay them out, whatever
// the internal format's size: three half-float components a texel in rows of
// 18 bytes come back as they went.
TEST_F(TContextGLTest, UploadRowsFollowTheTransferFormat) {
  auto Texture = TVorlaneTexture::Create();
  Texture->SetSize(3, 3);
  Texture->SetPixelFormat(TPixelFormat::BGRA);
  Texture->SetComponents(TPixelFormatEx::R11F_G11F_B10F);
  Texture->SetFormat(TPixelFormatEx::RGB);
  Texture->SetDataType(TVorlaneTextureDataType::dtHalfFloat);
  // 1.0, 0.5 and 2.0 as half floats, rotated from texel to texel.
  const std::uint16_t Halves[3] = {0x3C00, 0x3800, 0x4000};
  std::vector<std::uint16_t> Pixels(3 * 3 * 3);
  for (std::size_t I = 0; I < Pixels.size(); ++I) Pixels[I] = Halves[(I + I / 3) % 3];
  Texture->UpdateTexture(Pixels.data(), 3 * 6);
  std::vector<std::uint8_t> Back;
  std::int64_t Size = 0;
  ASSERT_TRUE(Texture->RequestTextureData(Back, Size, 0));
  ASSERT_EQ(Back.size(), Pixels.size() * 2);
  EXPECT_EQ(std::memcmp(Back.data(), Pixels.data(), Back.size()), 0);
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

// A frame buffer freed while it is bound leaves the context's stack: the one
// bound inside it unbinds to what is really below, and one freed on top leaves
// the frame buffer below it bound. A context freed first is not reached either.
TEST_F(TContextGLTest, FrameBufferFreedWhileBoundLeavesTheStack) {
  const auto BoundName = [] {
    GLint Name = -1;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &Name);
    return Name;
  };
  ASSERT_TRUE(BeginIdentityScene());
  TFrameBufferObject* Default = Ctx().GetCurrentlyBoundBuffer();
  ASSERT_NE(Default, nullptr);
  auto Outer = FrameBufferObjectClass->Create(FContext.get(), false, TMultisample::None);
  auto Inner = FrameBufferObjectClass->Create(FContext.get(), false, TMultisample::None);
  Outer->Bind(FContext.get());
  Inner->Bind(FContext.get());
  Outer.reset();
  EXPECT_EQ(Ctx().GetCurrentlyBoundBuffer(), Inner.get());
  EXPECT_EQ(BoundName(), static_cast<GLint>(Inner->Handle()));
  Inner->Unbind(FContext.get());
  EXPECT_EQ(Ctx().GetCurrentlyBoundBuffer(), Default);
  EXPECT_EQ(BoundName(), static_cast<GLint>(Default->Handle()));

  Inner->Bind(FContext.get());
  Inner.reset();
  EXPECT_EQ(Ctx().GetCurrentlyBoundBuffer(), Default);
  EXPECT_EQ(BoundName(), static_cast<GLint>(Default->Handle()));
  Ctx().EndSceneRendering();
  EXPECT_EQ(Ctx().GetCurrentlyBoundBuffer(), nullptr);
  EXPECT_EQ(BoundName(), 0);

  auto Window = TContextManager::CreateFromWindow(nullptr, 4, 4, TMultisample::None, true);
  auto Kept = FrameBufferObjectClass->Create(Window.get(), false, TMultisample::None);
  Kept->Bind(Window.get());
  Window.reset();
  Kept.reset();
  TGLState::BindFramebuffer(0);
}

// Making a frame buffer's colour or depth buffer again replaces the one it made
// before: the old render buffer is deleted, not left behind.
// A bitmap's upload of its own block is refused when the block is smaller than
// a level of the texture in the transfer format: GL would read past its end.
TEST_F(TContextGLTest, BitmapBufferUploadRefusesAShortBlock) {
  auto Bitmap = TVorlaneTextureBitmap::Create();
  Bitmap->BeginSetup();
  Bitmap->SetComponents(TPixelFormatEx::RGBA32F);
  Bitmap->SetFormat(TPixelFormatEx::RGBA);
  Bitmap->SetDataType(TVorlaneTextureDataType::dtFloat);
  Bitmap->SetSize(64, 64);
  Bitmap->EndSetup();
  const std::vector<float> Full(64 * 64 * 4, 0.5f);
  EXPECT_NO_THROW(Bitmap->UpdateBuffer(Full.data(), static_cast<std::int64_t>(Full.size() * sizeof(float))));
  const std::vector<float> Short(64 * 4, 0.5f);
  EXPECT_THROW(Bitmap->UpdateBuffer(Short.data(), static_cast<std::int64_t>(Short.size() * sizeof(float))),
               EContext3DException);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// A cube face is written in the face's own transfer format, not the cube's: an RGB
// face (three bytes a texel) in a cube of four bytes a texel reads back texel for
// texel, given as a bitmap or as its texture. A face whose block is shorter than what
// GL reads (its own block, or rows of the pitch given) or in a format the cube's
// storage cannot take is refused before GL reads it (a face given as texture and bits
// before the cube changes at all); the format refusal names both formats.
TEST_F(TContextGLTest, CubeFaceIsWrittenInTheFacesOwnFormat) {
  const auto NewCube = [] {
    auto Cube = TVorlaneTextureBitmap::Create();
    Cube->SetKind(TVorlaneTextureKind::CubeMap);
    return Cube;
  };
  const auto NewFace = [](TPixelFormatEx AComponents, TPixelFormatEx AFormat) {
    auto Face = TVorlaneTextureBitmap::Create();
    Face->BeginSetup();
    Face->SetComponents(AComponents);
    Face->SetFormat(AFormat);
    Face->SetDataType(TVorlaneTextureDataType::dtUnsignedByte);
    Face->SetSize(4, 4);
    Face->EndSetup();
    return Face;
  };
  auto Face = NewFace(TPixelFormatEx::RGB8, TPixelFormatEx::RGB);
  ASSERT_EQ(Face->BufferSize(), 48);
  std::vector<std::uint8_t> Texels(48);
  for (std::size_t I = 0; I < Texels.size(); ++I) Texels[I] = static_cast<std::uint8_t>(I * 5 + 1);
  std::copy(Texels.begin(), Texels.end(), Face->MutableBuffer());
  for (const bool ByTexture : {false, true}) {
    SCOPED_TRACE(ByTexture ? "the face's texture" : "the face's bitmap");
    auto Cube = NewCube();
    if (ByTexture) Cube->UpdateCubeMapFace(TVorlaneCubeMapFace::PositiveY, Face->VorlaneTexture(), nullptr, 0);
    else Cube->UpdateCubeMapFace(TVorlaneCubeMapFace::PositiveY, Face.get());
    ASSERT_EQ(Cube->Width(), 4);
    std::vector<std::uint8_t> Back(48);
    glBindTexture(GL_TEXTURE_CUBE_MAP, Cube->VorlaneTexture()->Handle());
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_CUBE_MAP_POSITIVE_Y, 0, GL_RGB, GL_UNSIGNED_BYTE, Back.data());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
    EXPECT_EQ(Back, Texels);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  }

  // The face's own block, a byte short.
  auto ShortBlock = TVorlaneTexture::Create();
  ShortBlock->SetComponents(TPixelFormatEx::RGB8);
  ShortBlock->SetFormat(TPixelFormatEx::RGB);
  ShortBlock->SetSize(4, 4);
  ShortBlock->SetSharedBuffer(std::make_shared<std::vector<std::uint8_t>>(47));
  // Bits given with a pitch a byte short of a row.
  auto Plain = TVorlaneTexture::Create();
  Plain->SetComponents(TPixelFormatEx::RGB8);
  Plain->SetFormat(TPixelFormatEx::RGB);
  Plain->SetSize(4, 4);
  auto Integer = NewFace(TPixelFormatEx::RGBA8UI, TPixelFormatEx::RGBAInteger);
  struct TCase {
    const char* Name;
    std::function<void(TVorlaneTextureBitmap&)> Upload;
    std::string Message;
    bool Sized; // a bitmap face gives the cube its size before the upload is tried
  };
  const TCase Cases[] = {
      {"a block a byte short",
       [&](TVorlaneTextureBitmap& C) { C.UpdateCubeMapFace(TVorlaneCubeMapFace::NegativeX, ShortBlock.get(), nullptr, 0); },
       "Cannot upload texture for TOpenGLVorlaneTextureBitmap", false},
      {"rows a byte short",
       [&](TVorlaneTextureBitmap& C) {
         C.UpdateCubeMapFace(TVorlaneCubeMapFace::NegativeX, Plain.get(), Texels.data(), 11);
       },
       "Cannot upload texture for TOpenGLVorlaneTextureBitmap", false},
      {"an integer face in a cube of colours",
       [&](TVorlaneTextureBitmap& C) { C.UpdateCubeMapFace(TVorlaneCubeMapFace::NegativeX, Integer.get()); },
       "Cannot upload a cube map face in RGBAInteger to a cube map of RGBA8", true},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    auto Cube = NewCube();
    Testing::ExpectThrowsWithMessage<EContext3DException>([&] { Case.Upload(*Cube); }, Case.Message);
    EXPECT_EQ(Cube->Width(), Case.Sized ? 4 : 0);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  }
}

TEST_F(TContextGLTest, RenderBufferMadeAgainReplacesTheFirst) {
  auto FBO = FrameBufferObjectClass->Create(FContext.get(), false, TMultisample::None);
  FBO->CreateRenderBuffer(4, 4);
  FBO->CreateDepthBuffer(4, 4);
  const std::uint32_t Colour = FBO->RenderBuf();
  const std::uint32_t Depth = FBO->DepthBuf();
  FBO->CreateRenderBuffer(8, 8);
  FBO->CreateDepthBuffer(8, 8);
  EXPECT_NE(FBO->RenderBuf(), 0u);
  EXPECT_NE(FBO->DepthBuf(), 0u);
  EXPECT_EQ(GL::glIsRenderbuffer(Colour), GL_FALSE);
  EXPECT_EQ(GL::glIsRenderbuffer(Depth), GL_FALSE);
  const std::uint32_t Last = FBO->DepthBuf();
  FBO.reset();
  EXPECT_EQ(GL::glIsRenderbuffer(Last), GL_FALSE);
}

// A context without a depth buffer has none to lend its translucent buffer:
// linking does nothing and leaves no GL error for the next frame.
TEST_F(TContextGLTest, DepthLinkWithoutADepthBufferLeavesNoError) {
  auto Flat = TContextManager::CreateFromTexture(FTarget.get(), TMultisample::None, false);
  auto& C = static_cast<TVorlaneContext&>(*Flat);
  ASSERT_NE(C.TranslucentBuf(), nullptr);
  ASSERT_EQ(C.DefaultFrameBuf()->DepthBuf(), 0u);
  C.LinkDepthBufferToTranslucentBuffer();
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  ASSERT_TRUE(C.BeginSceneRendering());
  Flat->Clear({TClearTarget::Color}, 0xFF0000FF, 1, 0);
  EXPECT_NO_THROW(C.EndSceneRendering());
}

// The attachment map refers to textures it does not own: a texture freed while
// attached is detached later without being read, and the frame buffer serves
// the next texture.
// A binding guard puts back what was bound before it; a texture deleted meanwhile is
// not bound again (GL would make a fresh texture under its name) but leaves nothing.
TEST_F(TContextGLTest, ATextureDeletedWhileABindingGuardLivesIsNotBoundAgain) {
  const GLuint Outer = TGLTextureTraits::Generate();
  const GLuint Inner = TGLTextureTraits::Generate();
  TGLState::BindTexture(GL_TEXTURE_2D, Outer);
  {
    TScopedTextureBinding Bound(GL_TEXTURE_2D, Inner);
    TGLTextureTraits::Delete(Outer);
  }
  GLint Held = -1;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &Held);
  EXPECT_EQ(Held, 0);
  EXPECT_EQ(TGLState::BoundTexture(GL_TEXTURE_2D), 0u);
  EXPECT_EQ(glIsTexture(Outer), GL_FALSE);
  // A name that lives is put back.
  const GLuint Kept = TGLTextureTraits::Generate();
  TGLState::BindTexture(GL_TEXTURE_2D, Kept);
  { TScopedTextureBinding Bound(GL_TEXTURE_2D, Inner); }
  EXPECT_EQ(TGLState::BoundTexture(GL_TEXTURE_2D), Kept);
  TGLState::BindTexture(GL_TEXTURE_2D, 0);
  TGLTextureTraits::Delete(Kept);
  TGLTextureTraits::Delete(Inner);
}

TEST_F(TContextGLTest, TextureFreedWhileAttachedIsDetachedLater) {
  auto FBO = FrameBufferObjectClass->Create(FContext.get(), false, TMultisample::None);
  auto MakeTexture = [](TVorlaneTextureKind AKind) {
    auto T = TVorlaneTexture::Create();
    T->SetKind(AKind);
    T->SetSize(2, 2);
    T->SetDepth(1);
    T->SetPixelFormat(TPixelFormat::BGRA);
    T->SetStyle({TTextureStyle::RenderTarget});
    return T;
  };
  auto Flat = MakeTexture(TVorlaneTextureKind::Texture2D);
  auto Layered = MakeTexture(TVorlaneTextureKind::Array2D);
  FBO->AttachTexture(FContext.get(), Flat.get(), TRenderTarget::Color_0);
  FBO->AttachTexture(FContext.get(), Layered.get(), TRenderTarget::Color_1);
  Flat.reset();
  Layered.reset();
  FBO->Reset();
  EXPECT_EQ(FBO->Textures().Count(), 0);

  auto Next = MakeTexture(TVorlaneTextureKind::Texture2D);
  FBO->AttachTexture(FContext.get(), Next.get(), TRenderTarget::Color_0);
  FBO->Bind(FContext.get());
  FBO->Prepare({TRenderTarget::Color_0});
  FBO->Clear({TRenderTarget::Color_0}, {0, 0, 1, 1}, 1, 0, false);
  FBO->Unbind(FContext.get());
  std::vector<std::uint8_t> Bytes;
  std::int64_t Size = 0;
  ASSERT_TRUE(Next->RequestTextureData(Bytes, Size, 0));
  EXPECT_EQ(Bytes[0], 255); // blue first in BGRA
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
  EXPECT_EQ(Program->RegisterUniformBuffer("ShaderData", Tint, sizeof(Tint)), Entry);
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

// A block registered again under its name (a second material drawing with the same
// cached program) takes that caller's data: the push reads what the caller holds
// now, never what the first one registered and has freed since.
TEST_F(TContextGLTest, UniformBlockRegisteredAgainPushesTheLatestCallersData) {
  const char* PS = "#version 330\nlayout(std140) uniform ShaderData { vec4 Tint; };\nout vec4 F;\n"
                   "void main() { F = Tint * 1.0; }\n";
  auto* VS = RegisterGLSL("BlocksAgain.vs", TContextShaderKind::VertexShader, Testing::PassThroughVS);
  auto* Pixel = RegisterGLSL("BlocksAgain.ps", TContextShaderKind::PixelShader, PS);
  ASSERT_TRUE(Ctx().BeginSceneRendering());
  FContext->SetShaders(VS, Pixel);
  TShaderProgram* Program = TVorlaneContext::GetCurrentProgram();
  ASSERT_NE(Program, nullptr);
  auto First = std::make_unique<std::array<float, 4>>(std::array<float, 4>{1, 0, 0, 1});
  PUniformBufferStruct Entry = Program->RegisterUniformBuffer("ShaderData", First->data(), 16);
  ASSERT_NE(Entry, nullptr);
  First.reset();
  const std::array<float, 4> Second{0, 0, 1, 1};
  EXPECT_EQ(Program->RegisterUniformBuffer("ShaderData", Second.data(), 16), Entry);
  Program->PushUniformBuffers();
  Testing::TContextGLTest::DrawFullTriangle();
  Ctx().EndSceneRendering();
  EXPECT_EQ(PixelAt(8, 8), 0xFF0000FFu);
  Program->ClearUniformBuffers();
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
  TFrameBufferObject* Target = nullptr; // bound while the pass renders, when set
  void BeginRenderPassRendering(TContext3D* AContext, TAlphaColor AFill, float, std::uint32_t) override {
    Calls.push_back("begin " + std::to_string(AFill));
    if (Target != nullptr) Target->Bind(AContext);
  }
  void EndRenderPassRendering(TContext3D* AContext) override {
    Calls.push_back("end");
    if (Target != nullptr) Target->Unbind(AContext);
  }
};

} // namespace

TEST_F(TContextGLTest, PassesRunTheirIterationsAndAlwaysEndTheirScene) {
  auto Controller = std::make_unique<TTestPassController>(nullptr);
  Controller->SetIterations(3);
  // The record is the test's: the dictionary only names it.
  auto Record = std::make_unique<TRenderPass>(FContext.get(), Controller.get());
  TRenderPass* Pass = Record.get();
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

// A pass's record is its maker's: the dictionary, the intermediate passes and
// the pass stack name it weakly and read it as gone once its maker frees it; a
// record taken out of the dictionary stays its maker's, and a record outlived by
// its controller has none.
TEST_F(TContextGLTest, RecordFreedByItsMakerLeavesEveryListOfTheContext) {
  auto Controller = std::make_unique<TTestPassController>(nullptr);
  auto Record = std::make_unique<TRenderPass>(FContext.get(), Controller.get());
  Record->Set_Type(TRenderPassType::Intermediate);
  Ctx().RenderPasses()->Add("glow", Record.get());
  Ctx().AddIntermediatePass(Record.get());
  Ctx().BeginRenderPass(Record.get());
  Record.reset();
  EXPECT_EQ(Ctx().RenderPasses()->Find("glow"), nullptr);
  EXPECT_EQ(Ctx().RenderPasses()->Count(), 0);
  EXPECT_TRUE(Ctx().IntermediatePasses().empty());
  EXPECT_EQ(Ctx().CurrentPass(), nullptr);
  EXPECT_TRUE(Ctx().RenderPassStack().empty());
  EXPECT_THROW(Ctx().EndRenderPass(), EListError);

  auto Other = std::make_unique<TRenderPass>(FContext.get(), Controller.get());
  Ctx().RenderPasses()->Add("glow", Other.get());
  Ctx().RenderPasses()->Remove("glow");
  EXPECT_EQ(Ctx().RenderPasses()->Count(), 0);
  EXPECT_EQ(Other->Controller(), Controller.get());
  Controller.reset();
  EXPECT_EQ(Other->Controller(), nullptr);
  EXPECT_FALSE(Other->Enabled());
}

// A GL error found as a pass ends (left by its rendering) is raised once, after
// the pass is undone: its controller's end step ran (its frame buffer is off the
// stack), the viewport is back and no pass is current, so the next frame renders.
// One that other work left before the pass is not the pass's: the pass runs.
TEST_F(TContextGLTest, PassWithAGLErrorRestoresThenRaisesOnce) {
  auto* PassVS = RegisterGLSL("PassEnd.vs", TContextShaderKind::VertexShader, Testing::PassThroughVS);
  auto* PassPS = RegisterGLSL("PassEnd.ps", TContextShaderKind::PixelShader, Testing::UniformColorPS,
                              {TContextShaderVariable::Create("Color", TContextShaderVariableKind::Vector, 0, 1)});
  auto Controller = std::make_unique<TTestPassController>(nullptr);
  auto PassTarget = FrameBufferObjectClass->Create(FContext.get(), false, TMultisample::None);
  Controller->Target = PassTarget.get();
  // The record is the test's: the dictionary only names it.
  auto Record = std::make_unique<TRenderPass>(FContext.get(), Controller.get());
  TRenderPass* Pass = Record.get();
  Pass->SetId("pre");
  Ctx().RenderPasses()->Add("pre", Pass);
  bool ErrorInPass = false;
  Pass->OnBeginRendering = [&](TContext3D*, int, TRenderPass*) {
    if (ErrorInPass) glEnable(0xFFFF); // GL_INVALID_ENUM, pending at the pass's end
  };
  TRenderContext Render = TRenderContext::Create(FContext.get(), nullptr, {}, {});
  struct TCase {
    bool BeforePass;
    const char* Message;
  };
  for (const TCase C : {TCase{true, ""}, TCase{false, "Failed to end rendering scene: TRenderPass"}}) {
    SCOPED_TRACE(C.BeforePass ? "error left before the pass" : C.Message);
    Controller->Calls.clear();
    ASSERT_TRUE(BeginIdentityScene());
    ErrorInPass = !C.BeforePass;
    if (C.BeforePass) {
      glEnable(0xFFFF);
      EXPECT_NO_THROW(Ctx().ExecuteRenderPasses(TRenderPassType::Pre, &Render));
    } else {
      Testing::ExpectThrowsWithMessage<EContext3DException>(
          [&] { Ctx().ExecuteRenderPasses(TRenderPassType::Pre, &Render); }, C.Message);
    }
    Testing::TakeGLDebugErrors();
    EXPECT_EQ(Controller->Calls, (std::vector<std::string>{"begin 4278190335", "end"}));
    EXPECT_EQ(Ctx().CurrentPass(), nullptr);
    EXPECT_EQ(Ctx().GetCurrentlyBoundBuffer(), Ctx().DefaultFrameBuf());
    TVorlaneContextSize Viewport{};
    Ctx().GetContextSize(Viewport);
    EXPECT_EQ(Viewport, (TVorlaneContextSize{0, 0, Size, Size}));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    ErrorInPass = false;
    EXPECT_NO_THROW(Ctx().ExecuteRenderPasses(TRenderPassType::Pre, &Render));
    FContext->SetShaders(PassVS, PassPS);
    FContext->SetShaderVariable("Color", TAlphaColor{0xFF00FF00});
    DrawFullTriangle();
    EXPECT_NO_THROW(Ctx().EndSceneRendering());
    EXPECT_EQ(PixelAt(8, 8), 0xFF00FF00u);
  }
}

namespace {

// A pass controller whose passes draw with a material of their own.
class TMaterialPassController : public TVorlaneRenderPassController {
public:
  using TVorlaneRenderPassController::TVorlaneRenderPassController;
  TMaterialSource* Material = nullptr;
  TMaterialSource* GetShader() const override { return Material; }
};

} // namespace

// Each batch is drawn again with the material of every intermediate pass; a
// listed pass that its controller has made a pre pass since is not.
TEST_F(TContextGLTest, OnlyIntermediatePassesDrawWithEveryBatch) {
  const std::string Name = "EveryBatch";
  auto* VS = RegisterGLSL(Name + ".vs", TContextShaderKind::VertexShader, Testing::PassThroughVS);
  auto* PS = RegisterGLSL(Name + ".ps", TContextShaderKind::PixelShader, Testing::UniformColorPS,
                          {TContextShaderVariable::Create("Color", TContextShaderVariableKind::Vector, 0, 1)});
  auto Green = Create<TColorMaterialSource>(nullptr);
  Green->SetColor(0xFF00FF00);
  auto Controller = std::make_unique<TMaterialPassController>(nullptr);
  Controller->Material = Green.get();
  // The record is the test's: the dictionary only names it.
  auto Record = std::make_unique<TRenderPass>(FContext.get(), Controller.get());
  TRenderPass* Pass = Record.get();
  Pass->SetId("glow");
  Pass->Set_Type(TRenderPassType::Intermediate);
  Ctx().RenderPasses()->Add("glow", Pass);
  Ctx().AddIntermediatePass(Pass);
  for (const auto& [Type, Expected] : {std::pair{TRenderPassType::Intermediate, 0xFF00FF00u},
                                       std::pair{TRenderPassType::Pre, 0xFFFF0000u}}) {
    SCOPED_TRACE(static_cast<int>(Type));
    Pass->Set_Type(Type);
    ASSERT_TRUE(BeginIdentityScene());
    FContext->SetShaders(VS, PS);
    FContext->SetShaderVariable("Color", TAlphaColor{0xFFFF0000});
    DrawFullTriangle();
    Ctx().EndSceneRendering();
    EXPECT_EQ(PixelAt(8, 8), Expected);
  }
}

// The current pass's material handler gives the pass's material or the pass itself
// to FreeLater: either goes at the drain, and the next draw draws without it.
TEST_F(TContextGLTest, MaterialHandlerFreeingThePassOrItsMaterialDrawsNothingWithThem) {
  const std::string Name = "ApplyFrees";
  auto* VS = RegisterGLSL(Name + ".vs", TContextShaderKind::VertexShader, Testing::PassThroughVS);
  auto* PS = RegisterGLSL(Name + ".ps", TContextShaderKind::PixelShader, Testing::UniformColorPS,
                          {TContextShaderVariable::Create("Color", TContextShaderVariableKind::Vector, 0, 1)});
  for (const bool FreePass : {false, true}) {
    SCOPED_TRACE(FreePass ? "pass freed" : "material freed");
    auto Green = Create<TColorMaterialSource>(nullptr);
    Green->SetColor(0xFF00FF00);
    auto Controller = std::make_unique<TMaterialPassController>(nullptr);
    Controller->Material = Green.get();
    auto Record = std::make_unique<TRenderPass>(FContext.get(), Controller.get());
    Record->OnApplyMaterial = [&](TMaterial*, TMaterial*) {
      if (FreePass) FreeLater(Record.get(), [&] { Record.reset(); });
      else FreeLater(Green.get(), [&] { Green.reset(); });
    };
    ASSERT_TRUE(BeginIdentityScene());
    Ctx().BeginRenderPass(Record.get());
    FContext->SetShaders(VS, PS);
    FContext->SetShaderVariable("Color", TAlphaColor{0xFFFF0000});
    EXPECT_NO_THROW(DrawFullTriangle());
    Ctx().EndRenderPass();
    EXPECT_TRUE(DrainFreeLater());
    EXPECT_EQ(FreePass ? Record == nullptr : Green == nullptr, true);
    EXPECT_EQ(Ctx().CurrentPass(), nullptr);
    FContext->SetShaders(VS, PS);
    FContext->SetShaderVariable("Color", TAlphaColor{0xFF0000FF});
    DrawFullTriangle();
    Ctx().EndSceneRendering();
    EXPECT_EQ(PixelAt(8, 8), 0xFF0000FFu);
    for (const std::string& Error : Testing::TakeGLDebugErrors()) ADD_FAILURE() << "GL error: " << Error;
  }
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

// A layered material applied for a draw that a pass skips (it does not draw that
// kind of primitive) is not left for the next draw: freed in between, it would be
// read there; alive, the next object would be drawn with its layers.
TEST_F(TContextGLTest, LayeredMaterialOfASkippedDrawIsNotLeftForTheNext) {
  struct TNoLines : TTestPassController {
    using TTestPassController::TTestPassController;
    bool IsPrimitivesKindSupported(TPrimitivesKind AKind) const override { return AKind != TPrimitivesKind::Lines; }
  };
  auto* VS = RegisterGLSL("SkippedLayer.vs", TContextShaderKind::VertexShader, Testing::PassThroughVS);
  auto* PS = RegisterGLSL("SkippedLayer.ps", TContextShaderKind::PixelShader,
                          "#version 330\nout vec4 F;\nvoid main() { F = vec4(1.0); }\n");
  auto Controller = std::make_unique<TNoLines>(nullptr);
  // The record is the test's: the dictionary only names it.
  auto Record = std::make_unique<TRenderPass>(FContext.get(), Controller.get());
  TRenderPass* Pass = Record.get();
  Pass->SetId("no-lines");
  Ctx().RenderPasses()->Add("no-lines", Pass);
  auto Material = std::make_unique<TOneLayer>(VS, PS);
  static const float Vertices[] = {-1, -1, 0, 1, 1, 0};
  static const std::uint16_t Indices[] = {0, 1};
  const TVertexDeclaration Declaration{{TVertexFormat::Vertex, 0}};
  ASSERT_TRUE(Ctx().BeginSceneRendering());
  Ctx().BeginRenderPass(Pass);
  FContext->DrawPrimitives(TPrimitivesKind::Lines, Vertices, Indices, Declaration, 12, 2, 2, 2, Material.get(), 1);
  Ctx().EndRenderPass();
  EXPECT_EQ(Ctx().CurrentLayeredMaterial(), nullptr);
  Material.reset();
  FContext->SetShaders(VS, PS);
  Ctx().DirectDrawPrimitives(TVorlanePrimitivesKind::LineStrip, Vertices, nullptr, Declaration, 12, 2, 2, 0);
  Ctx().EndSceneRendering();
  Ctx().RenderPasses()->Remove("no-lines");
}

// The same for a draw that the layered material itself refuses (its program does
// not build): its apply named it for the draw, and the refusal ends that draw.
TEST_F(TContextGLTest, LayeredMaterialThatRefusesItsDrawIsNotLeftForTheNext) {
  struct TRefusingLayer : TOneLayer {
    using TOneLayer::TOneLayer;
    bool CanDraw() const override { return false; }
  };
  auto* VS = RegisterGLSL("RefusedLayer.vs", TContextShaderKind::VertexShader, Testing::PassThroughVS);
  auto* PS = RegisterGLSL("RefusedLayer.ps", TContextShaderKind::PixelShader,
                          "#version 330\nout vec4 F;\nvoid main() { F = vec4(1.0); }\n");
  auto Material = std::make_unique<TRefusingLayer>(VS, PS);
  static const float Vertices[] = {-1, -1, 0, 1, 1, 0};
  static const std::uint16_t Indices[] = {0, 1};
  const TVertexDeclaration Declaration{{TVertexFormat::Vertex, 0}};
  ASSERT_TRUE(Ctx().BeginSceneRendering());
  FContext->DrawPrimitives(TPrimitivesKind::Lines, Vertices, Indices, Declaration, 12, 2, 2, 2, Material.get(), 1);
  EXPECT_EQ(Ctx().CurrentLayeredMaterial(), nullptr);
  Material.reset();
  FContext->SetShaders(VS, PS);
  Ctx().DirectDrawPrimitives(TVorlanePrimitivesKind::LineStrip, Vertices, nullptr, Declaration, 12, 2, 2, 0);
  Ctx().EndSceneRendering();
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

// Releasing a texture while an unrelated GL error is pending neither raises nor
// keeps the deleted name: the texture is made again at its new size, and a name
// GL hands out again is not deleted a second time through the old texture.
TEST_F(TContextGLTest, StaleGLErrorNeitherFailsNorSurvivesATextureRelease) {
  auto Texture = TVorlaneTexture::Create();
  Texture->SetSize(2, 2);
  Texture->SetPixelFormat(TPixelFormat::BGRA);
  Texture->Initialize();
  ASSERT_NE(Texture->Handle(), 0u);
  glEnable(0xFFFF); // leaves GL_INVALID_ENUM pending, unrelated to the texture
  Testing::TakeGLDebugErrors();
  EXPECT_NO_THROW(Texture->SetSize(4, 4));
  EXPECT_EQ(Texture->Handle(), 0u);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  auto Other = TVorlaneTexture::Create();
  Other->SetSize(2, 2);
  Other->SetPixelFormat(TPixelFormat::BGRA);
  Other->Initialize();
  Texture->Initialize();
  EXPECT_NE(Texture->Handle(), 0u);
  Texture.reset();
  EXPECT_TRUE(glIsTexture(Other->Handle()));
}

// The same for a shader: an edit registered while an unrelated GL error is pending
// releases the old code without raising, and the next draw runs the new code.
TEST_F(TContextGLTest, StaleGLErrorNeitherFailsNorSurvivesAShaderRelease) {
  auto* VS = RegisterGLSL("StaleRelease.vs", TContextShaderKind::VertexShader, Testing::PassThroughVS);
  auto* PS = RegisterGLSL("StaleRelease.ps", TContextShaderKind::PixelShader,
                          "#version 330\nout vec4 F;\nvoid main() { F = vec4(1.0, 0.0, 0.0, 1.0); }\n");
  ASSERT_TRUE(BeginIdentityScene());
  FContext->SetShaders(VS, PS);
  DrawFullTriangle();
  Ctx().EndSceneRendering();
  ASSERT_NE(PS->Handle(), 0u);
  glEnable(0xFFFF); // leaves GL_INVALID_ENUM pending, unrelated to the shader
  Testing::TakeGLDebugErrors();
  TContextShader* Edited = nullptr;
  EXPECT_NO_THROW(Edited = RegisterGLSL("StaleRelease.ps", TContextShaderKind::PixelShader,
                                        "#version 330\nout vec4 F;\nvoid main() { F = vec4(0.0, 1.0, 0.0, 1.0); }\n"));
  ASSERT_EQ(Edited, PS);
  EXPECT_EQ(PS->Handle(), 0u);
  ASSERT_TRUE(BeginIdentityScene());
  FContext->SetShaders(VS, PS);
  DrawFullTriangle();
  Ctx().EndSceneRendering();
  EXPECT_EQ(PixelAt(8, 8), 0xFF00FF00u);
}

// A state set applies as a whole: of two partners the "off" one wins, culling
// the front face wins over the rest, and a clear of the depth buffer leaves the
// depth-write mask as it found it.
TEST_F(TContextGLTest, StateSetsApplyOffFirstAndClearKeepsTheDepthMask) {
  using S = TContextState;
  Ctx().SetContextStates({S::csZTestOn, S::csZTestOff, S::csAlphaBlendOn, S::csAlphaBlendOff, S::csScissorOn,
                          S::csScissorOff, S::csStencilOn, S::csColorWriteOn, S::csColorWriteOff, S::csFrontFace,
                          S::csAllFace});
  Testing::ResetGLStateShadow();
  const struct {
    GLenum Cap;
    bool Enabled;
  } Caps[] = {{GL_DEPTH_TEST, false}, {GL_BLEND, false}, {GL_SCISSOR_TEST, false}, {GL_STENCIL_TEST, true},
              {GL_CULL_FACE, true}};
  for (const auto& C : Caps) EXPECT_EQ(glIsEnabled(C.Cap) == GL_TRUE, C.Enabled) << std::hex << C.Cap;
  GLint Value = 0;
  glGetIntegerv(GL_CULL_FACE_MODE, &Value);
  EXPECT_EQ(Value, GL_BACK);
  GLboolean Colour[4] = {GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE};
  glGetBooleanv(GL_COLOR_WRITEMASK, Colour);
  EXPECT_EQ(Colour[0], GL_FALSE);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);

  ASSERT_TRUE(Ctx().BeginSceneRendering());
  Ctx().SetContextStates({S::csZWriteOff});
  FContext->Clear({TClearTarget::Color, TClearTarget::Depth}, 0xFF000000, 1, 0);
  GLboolean DepthMask = GL_TRUE;
  glGetBooleanv(GL_DEPTH_WRITEMASK, &DepthMask);
  EXPECT_EQ(DepthMask, GL_FALSE);
  Ctx().EndSceneRendering();
}

// Without the two-sided stencil extension each face keeps its own operations
// and its own write mask.
TEST_F(TContextGLTest, TwoSidedStencilWithoutTheExtensionKeepsBothMasks) {
  struct TWithoutExtension {
    decltype(GL::glActiveStencilFaceEXT) Saved = GL::glActiveStencilFaceEXT;
    TWithoutExtension() { GL::glActiveStencilFaceEXT = nullptr; }
    ~TWithoutExtension() { GL::glActiveStencilFaceEXT = Saved; }
  } Without;
  Ctx().SetTwoSidedRendering(TStencilOpEx::Keep, TStencilOpEx::Zero, TStencilOpEx::Replace, TStencilOpEx::Invert,
                             TStencilOpEx::IncreaseWrap, TStencilOpEx::DecreaseWrap, 0x0F, 0xF0);
  const struct {
    GLenum Query;
    GLint Expected;
  } Cases[] = {{GL_STENCIL_WRITEMASK, 0x0F},     {GL_STENCIL_BACK_WRITEMASK, 0xF0},
               {GL_STENCIL_FAIL, GL_KEEP},        {GL_STENCIL_PASS_DEPTH_FAIL, GL_ZERO},
               {GL_STENCIL_PASS_DEPTH_PASS, GL_REPLACE}, {GL_STENCIL_BACK_FAIL, GL_INVERT},
               {GL_STENCIL_BACK_PASS_DEPTH_FAIL, GL_INCR_WRAP}, {GL_STENCIL_BACK_PASS_DEPTH_PASS, GL_DECR_WRAP}};
  for (const auto& C : Cases) {
    GLint Value = -1;
    glGetIntegerv(C.Query, &Value);
    EXPECT_EQ(Value, C.Expected) << std::hex << C.Query;
  }
  glStencilMask(0xFFFFFFFF);
  GL::glStencilOpSeparate(GL_FRONT_AND_BACK, GL_KEEP, GL_KEEP, GL_KEEP);
}

// The extension list answers names in any case; video memory is asked only of
// a driver that offers the query, so no error is left behind for the next call.
TEST_F(TContextGLTest, ExtensionsIgnoreCaseAndVideoMemoryAsksOnlyWithTheExtension) {
  TExtensions& List = TVorlaneContext::Extensions();
  EXPECT_TRUE(List.GetExtension("gl_arb_texture_compression"));
  EXPECT_FALSE(List.GetExtension("GL_ARB_texture_compressio"));
  EXPECT_EQ(List.Renderer(), UpperCase(TVorlaneContext::GetRendererName()));
  if (List.GetExtension("GL_NVX_gpu_memory_info")) GTEST_SKIP() << "the driver offers the vendor query";
  EXPECT_EQ(TVorlaneMemoryManager::GetTotalMemory(), 0);
  EXPECT_EQ(TVorlaneMemoryManager::GetCurrentMemory(), 0);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// A view made with AssignBufferObject only borrows: clearing it leaves the
// source's buffers and data alone. The static bind operations name what is missing.
TEST_F(TContextGLTest, MeshBufferViewClearsOnlyItselfAndStaticMessages) {
  TMeshBufferObject Source;
  const std::uint32_t Indices[] = {0, 1, 2};
  Source.PushData(TMeshBufferComponent::Indices, Indices, sizeof(Indices));
  TMeshBufferObject View;
  View.AssignBufferObject(&Source);
  EXPECT_TRUE(View.ComponentAvailable(TMeshBufferComponent::Indices));
  View.ClearAll();
  EXPECT_FALSE(View.ComponentAvailable(TMeshBufferComponent::Indices));
  ASSERT_TRUE(Source.ComponentAvailable(TMeshBufferComponent::Indices));
  EXPECT_EQ(Source.GetComponent(TMeshBufferComponent::Indices)->Size(), 12);

  const struct {
    std::function<void()> Call;
    const char* Message;
  } Cases[] = {{[&] { Source.BindStaticVertices(); }, "failed to bind vertices - static buffer not assigned"},
               {[&] { Source.UnbindStaticVertices(); }, "failed to unbind vertices - static buffer not assigned"},
               {[&] { Source.BindStaticIndices(); }, "failed to bind indices - static buffer not assigned"},
               {[&] { Source.UnbindStaticIndices(); }, "failed to unbind indices - static buffer not assigned"}};
  for (const auto& C : Cases) Testing::ExpectThrowsWithMessage<Exception>(C.Call, C.Message);
}

// What a mesh buffer names of another (the buffer a view shows, a frame's static
// companion, the context's cache of the next draw) can go first: its lender
// frees it, or drops it when its definition stops being static. Each of them
// then reads as unset, never the freed buffer.
TEST_F(TContextGLTest, MeshBufferOutlivedByTheBufferItNames) {
  auto Source = std::make_unique<TMeshBufferObject>();
  const std::uint32_t Indices[] = {0, 1, 2};
  Source->PushData(TMeshBufferComponent::Indices, Indices, sizeof(Indices));
  TMeshBufferObject View;
  View.AssignBufferObject(Source.get());
  TMeshBufferObject Frame(Source.get());
  ASSERT_TRUE(View.ComponentAvailable(TMeshBufferComponent::Indices));
  ASSERT_TRUE(Frame.IsStaticBufferAvailable());
  Ctx().SetCurrentCache(Source.get());
  Source.reset();
  EXPECT_FALSE(View.IsAlias());
  EXPECT_FALSE(View.ComponentAvailable(TMeshBufferComponent::Indices));
  EXPECT_FALSE(Frame.IsStaticBufferAvailable());
  Testing::ExpectThrowsWithMessage<Exception>([&] { Frame.BindStaticIndices(); },
                                              "failed to bind indices - static buffer not assigned");
  EXPECT_EQ(Ctx().CurrentCache(), nullptr);
}

namespace Vorlane {
struct TWalkLight {
  float Intensity = 0;
  TAlphaColorF Color;
};
struct TWalkNamed {
  float Intensity = 0;
  TPoint Cell; // integer points have no GLSL form here
};
VORLANE_RECORD_TYPEINFO(TWalkLight, Intensity, Color)
VORLANE_RECORD_TYPEINFO(TWalkNamed, Intensity, Cell)
} // namespace Vorlane

// An array of records reaches the program field by field as "Name[i].Field";
// a field the shader language cannot take stops the walk there.
TEST_F(TContextGLTest, RecordArraysReachTheProgramFieldByField) {
  TContextShaderVariables Variables;
  for (const char* Name : {"Lights[0].Intensity", "Lights[0].Color", "Lights[1].Intensity", "Lights[1].Color"}) {
    Variables.push_back(TContextShaderVariable::Create(Name, TContextShaderVariableKind::Vector, 0, 1));
  }
  auto* VS = RegisterGLSL("Walk.vs", TContextShaderKind::VertexShader, Testing::PassThroughVS);
  auto* PS = RegisterGLSL("Walk.ps", TContextShaderKind::PixelShader,
                          "#version 330\nstruct TL { vec4 _Intensity; vec4 _Color; };\nuniform TL _Lights[2];\n"
                          "out vec4 F;\nvoid main() {\n"
                          "  F = _Lights[0]._Color * _Lights[1]._Intensity.x + vec4(_Lights[0]._Intensity.x, 0.0, 0.0, 0.0);\n}\n",
                          Variables);
  ASSERT_TRUE(BeginIdentityScene());
  FContext->SetShaders(VS, PS);
  const TWalkLight Lights[2] = {{0.0f, {0, 1, 0, 1}}, {1.0f, {1, 0, 0, 1}}};
  Ctx().SetShaderVariableArrayOfStruct("Lights", TypeInfo<TWalkLight>(), 2, Lights);
  DrawFullTriangle();
  EXPECT_EQ(PixelAt(8, 8), 0xFF00FF00u);

  const TWalkNamed Named[1] = {{1.0f, {3, 4}}};
  FContext->SetShaders(VS, PS); // a draw leaves no program in use
  Testing::ExpectThrowsWithMessage<Exception>(
      [&] { Ctx().SetShaderVariableArrayOfStruct("Lights", TypeInfo<TWalkNamed>(), 1, Named); },
      "structure field \"Lights[0].Cell\" - type not supported in shader language!");
  DrawFullTriangle(); // the field before the point was set: Lights[0].Intensity adds red
  Ctx().EndSceneRendering();
  EXPECT_EQ(PixelAt(8, 8), 0xFFFFFF00u);
}

// Texture units are handed out from 1, running on from the vertex into the
// fragment stage; an unused sampler keeps its unit; a matrix array is sized by
// what GL reports for its first element.
TEST_F(TContextGLTest, LinkHandsOutTextureUnitsAndSizesMatrixArrays) {
  auto* VS = RegisterGLSL("Units.vs", TContextShaderKind::VertexShader,
                          "#version 330\nin vec3 a_Position;\nuniform sampler2D _Height;\nuniform mat4 _Bones[4];\n"
                          "void main() { gl_Position = _Bones[3] * vec4(a_Position + texture(_Height, vec2(0.0)).xyz, 1.0); }\n",
                          {TContextShaderVariable::Create("Height", TContextShaderVariableKind::Texture, 0, 1),
                           TContextShaderVariable::Create("Bones", TContextShaderVariableKind::Matrix, 0, 1)});
  TContextShaderVariable Unused = TContextShaderVariable::Create("Unused", TContextShaderVariableKind::Texture, 0, 1);
  Unused.TextureUnit = 7;
  auto* PS = RegisterGLSL("Units.ps", TContextShaderKind::PixelShader,
                          "#version 330\nuniform sampler2D _Albedo;\nuniform sampler2D _Detail;\nout vec4 F;\n"
                          "void main() { F = texture(_Albedo, vec2(0.5)) * texture(_Detail, vec2(0.5)); }\n",
                          {TContextShaderVariable::Create("Albedo", TContextShaderVariableKind::Texture, 0, 1),
                           TContextShaderVariable::Create("Detail", TContextShaderVariableKind::Texture, 0, 1), Unused});
  FContext->SetShaders(VS, PS);
  TShaderProgram* Program = TVorlaneContext::GetCurrentProgram();
  ASSERT_NE(Program, nullptr);
  const struct {
    const char* Name;
    int Unit;
  } Units[] = {{"Height", 1}, {"Albedo", 2}, {"Detail", 3}, {"Unused", 7}};
  for (const auto& U : Units) {
    const TContextShaderVariable* V = Program->FindVariable(U.Name);
    ASSERT_NE(V, nullptr) << U.Name;
    EXPECT_EQ(V->TextureUnit, U.Unit) << U.Name;
  }
  EXPECT_EQ(Program->FindVariable("Unused")->Index, -1);
  EXPECT_EQ(Program->FindVariable("Bones")->Size, 4);
}

// Point sprites take the context's size limits and origin; memory barriers
// map each flag to its GL bit.
TEST_F(TContextGLTest, PointSpritesAndMemoryBarriers) {
  Ctx().SetPointSprites(true);
  EXPECT_EQ(glIsEnabled(GL_POINT_SPRITE), GL_TRUE);
  EXPECT_EQ(glIsEnabled(GL_VERTEX_PROGRAM_POINT_SIZE), GL_TRUE);
  GLint Origin = 0;
  glGetIntegerv(GL_POINT_SPRITE_COORD_ORIGIN, &Origin);
  EXPECT_EQ(Origin, GL_UPPER_LEFT);
  GLfloat Max = 0;
  glGetFloatv(GL_POINT_SIZE_MAX, &Max);
  EXPECT_FLOAT_EQ(Max, 512.0f);
  Ctx().SetPointSprites(false);
  EXPECT_EQ(glIsEnabled(GL_POINT_SPRITE), GL_FALSE);
  glDisable(GL_VERTEX_PROGRAM_POINT_SIZE);

  using F = TMemoryBarrierFlag;
  EXPECT_EQ(Ctx().MemoryBarrierFlagsToValue({F::VertexAttribArrayBarrierBit, F::ShaderImageAccessBarrierBit,
                                             F::ShaderStorageBarrierBit}),
            0x1u | 0x20u | 0x2000u);
  EXPECT_EQ(Ctx().MemoryBarrierFlagToValue(F::TextureFetchBarrierBit), 0x8u);
  Ctx().SetMemoryBarrierBits({F::TextureFetchBarrierBit, F::FrameBufferBarrierBit});
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}
