/*
 * Compiles the real sky box shader sources with GL and checks what they draw. TSkyProgram compiles
 * and links one vertex and pixel pair in its constructor and records any failure without stopping,
 * so each test checks HasFailure before drawing. Draw builds a 32 x 32 offscreen target, a
 * full-screen quad and the uniform block from the record, then draws once and reads the pixels
 * back. The destructor unbinds everything and then deletes what it owns. FullScreen sets up a
 * record that leaves the quad unmoved, and CountDiffering compares the pixels against one colour.
 */
#include "Vorlane.SkyBox.Shaders.h"

#include "Vorlane.Context.GLFunctions.h"
#include "Vorlane.GLTestSupport.h"
#include "Vorlane.SkyBox.ShaderData.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace Vorlane {
namespace {

namespace G = Vorlane::GL;
using Testing::TGLTest;

class TSkyBoxShadersGL : public TGLTest {};

// Always returns the shader, even when compiling fails. The failure is logged as a non-fatal test
// failure, trimmed to the number of bytes GL wrote.
GLuint Compile(GLenum AType, const std::string& ASource) {
  const GLuint Shader = G::glCreateShader(AType);
  const GLchar* Text = ASource.data();
  const GLint Length = static_cast<GLint>(ASource.size());
  // The explicit length means GL does not rely on a terminating null.
  G::glShaderSource(Shader, 1, &Text, &Length);
  G::glCompileShader(Shader);
  GLint Status = GL_FALSE;
  G::glGetShaderiv(Shader, GL_COMPILE_STATUS, &Status);
  if (Status != GL_TRUE) {
    std::string Log(8192, '\0');
    GLsizei Written = 0;
    G::glGetShaderInfoLog(Shader, static_cast<GLsizei>(Log.size()), &Written, Log.data());
    ADD_FAILURE() << "compile failed:\n" << Log.substr(0, static_cast<std::size_t>(Written));
  }
  return Shader;
}

// One linked sky program drawing a full-screen quad into a 32 x 32 RGBA8 target,
// with the parameter record bound as the uniform block at binding 0.
class TSkyProgram {
public:
  // Attribute locations must be bound before glLinkProgram, since a binding only takes effect at
  // the next link. The quad feeds location 0 alone.
  TSkyProgram(TSkyBoxShader AVertex, TSkyBoxShader APixel) {
    FVertex = Compile(GL_VERTEX_SHADER, SkyBoxShaderSource(AVertex));
    FPixel = Compile(GL_FRAGMENT_SHADER, SkyBoxShaderSource(APixel));
    FProgram = G::glCreateProgram();
    G::glAttachShader(FProgram, FVertex);
    G::glAttachShader(FProgram, FPixel);
    G::glBindAttribLocation(FProgram, 0, "a_Position");
    G::glBindAttribLocation(FProgram, 1, "a_Normal");
    G::glBindAttribLocation(FProgram, 6, "a_TexCoord0");
    G::glLinkProgram(FProgram);
    GLint Linked = GL_FALSE;
    G::glGetProgramiv(FProgram, GL_LINK_STATUS, &Linked);
    if (Linked != GL_TRUE) {
      std::string Log(8192, '\0');
      GLsizei Written = 0;
      G::glGetProgramInfoLog(FProgram, static_cast<GLsizei>(Log.size()), &Written, Log.data());
      ADD_FAILURE() << "link failed:\n" << Log.substr(0, static_cast<std::size_t>(Written));
    }
  }
  // Unbinds first so that no deleted name stays bound in the context the next test shares. GL
  // ignores the name 0 in delete calls, so a program that never drew is torn down without error.
  ~TSkyProgram() {
    G::glUseProgram(0);
    G::glBindVertexArray(0);
    G::glBindBuffer(GL_ARRAY_BUFFER, 0);
    G::glBindBuffer(GL_UNIFORM_BUFFER, 0);
    G::glBindBufferBase(GL_UNIFORM_BUFFER, 0, 0);
    G::glBindFramebuffer(GL_FRAMEBUFFER, 0);
    G::glBindRenderbuffer(GL_RENDERBUFFER, 0);
    const GLuint Buffers[2] = {FQuad, FBlock};
    G::glDeleteBuffers(2, Buffers);
    G::glDeleteVertexArrays(1, &FArray);
    G::glDeleteRenderbuffers(1, &FColor);
    G::glDeleteFramebuffers(1, &FFramebuffer);
    G::glDeleteProgram(FProgram);
    G::glDeleteShader(FPixel);
    G::glDeleteShader(FVertex);
  }

  static constexpr int CSize = 32;

  // Draws and returns the pixels, bottom row first, RGBA8.
  std::vector<std::uint8_t> Draw(const TSkyBoxShaderData& AData) {
    // Drawing goes into a renderbuffer attached to a framebuffer object, so the read-back does not
    // depend on any window.
    G::glGenRenderbuffers(1, &FColor);
    G::glBindRenderbuffer(GL_RENDERBUFFER, FColor);
    G::glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, CSize, CSize);
    G::glGenFramebuffers(1, &FFramebuffer);
    G::glBindFramebuffer(GL_FRAMEBUFFER, FFramebuffer);
    G::glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, FColor);
    EXPECT_EQ(G::glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));

    // Four clip-space corners at depth 0.5, drawn as a triangle strip, cover the whole viewport.
    // Only attribute 0 is enabled, so a_Normal and a_TexCoord0 read GL's current generic attribute
    // values.
    const GLfloat Quad[] = {-1, -1, 0.5f, 1, -1, 0.5f, -1, 1, 0.5f, 1, 1, 0.5f};
    G::glGenVertexArrays(1, &FArray);
    G::glBindVertexArray(FArray);
    G::glGenBuffers(1, &FQuad);
    G::glBindBuffer(GL_ARRAY_BUFFER, FQuad);
    G::glBufferData(GL_ARRAY_BUFFER, sizeof(Quad), Quad, GL_STATIC_DRAW);
    G::glEnableVertexAttribArray(0);
    G::glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 0, nullptr);

    G::glGenBuffers(1, &FBlock);
    G::glBindBuffer(GL_UNIFORM_BUFFER, FBlock);
    // The record is uploaded byte for byte, so its C++ layout must match the shaders' uniform
    // block; the shaders read that block at binding point 0.
    G::glBufferData(GL_UNIFORM_BUFFER, sizeof AData, &AData, GL_STATIC_DRAW);
    G::glBindBufferBase(GL_UNIFORM_BUFFER, 0, FBlock);

    G::glUseProgram(FProgram);
    glViewport(0, 0, CSize, CSize);
    // The magenta clear colour marks pixels the draw left untouched, which the procedural test
    // refuses to count as lit.
    glClearColor(1, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    std::vector<std::uint8_t> Pixels(CSize * CSize * 4);
    // Rows are packed tightly. Each row is 32 x 4 = 128 bytes, so the vector of CSize * CSize * 4
    // bytes holds the whole image.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, CSize, CSize, GL_RGBA, GL_UNSIGNED_BYTE, Pixels.data());
    return Pixels;
  }

private:
  GLuint FVertex = 0, FPixel = 0, FProgram = 0;
  GLuint FColor = 0, FFramebuffer = 0, FArray = 0, FQuad = 0, FBlock = 0;
};

// Identity matrices pass the quad's clip positions through unchanged. Resolution matches the 32 x
// 32 target, and the eye sits at z = -10.
TSkyBoxShaderData FullScreen() {
  TSkyBoxShaderData Data = TSkyBoxShaderData::Create(0);
  Data.ModelViewProjMatrix = TMatrix3D::Identity();
  Data.ModelMatrix = TMatrix3D::Identity();
  Data.Resolution = {float(TSkyProgram::CSize), float(TSkyProgram::CSize), 0, 0};
  Data.EyePos = {0, 0, -10, 1};
  return Data;
}

// Counts the pixels that have any channel more than 1 away from AWant. The break stops a pixel
// from being counted twice, and the tolerance absorbs rounding from float to byte.
int CountDiffering(const std::vector<std::uint8_t>& APixels, std::array<int, 4> AWant) {
  int Differing = 0;
  for (std::size_t I = 0; I < APixels.size(); I += 4)
    for (int C = 0; C < 4; ++C)
      if (std::abs(int(APixels[I + C]) - AWant[C]) > 1) {
        ++Differing;
        break;
      }
  return Differing;
}

// The blank program paints exactly the diffuse colour; with linear fog and the
// eye beyond the fog's end it paints exactly the fog colour. Both read members
// far into the block, so a layout that differs from the record shows here.
TEST_F(TSkyBoxShadersGL, BlankSkyPaintsDiffuseAndFogColours) {
  TSkyProgram Program(TSkyBoxShader::ProceduralVertex, TSkyBoxShader::BlankPixel);
  ASSERT_FALSE(HasFailure());
  TSkyBoxShaderData Data = FullScreen();
  Data.Diffuse = {0.2f, 0.4f, 0.6f, 1};
  Data.FogColor = {1, 0.8f, 0, 1};
  // 0.2, 0.4 and 0.6 times 255 give 51, 102 and 153.
  EXPECT_EQ(CountDiffering(Program.Draw(Data), {51, 102, 153, 255}), 0);

  TSkyProgram Fogged(TSkyBoxShader::ProceduralVertex, TSkyBoxShader::BlankPixel);
  // This fog setup is the case named above, with the eye past the fog's end. The expected bytes
  // 255, 204, 0 are FogColor (1, 0.8, 0) scaled by 255.
  Data.FogMode = 1 | 2;
  Data.FogStart = 1;
  Data.FogEnd = 5;
  EXPECT_EQ(CountDiffering(Fogged.Draw(Data), {255, 204, 0, 255}), 0);
}

TEST_F(TSkyBoxShadersGL, CubeMapProgramsCompileAndLink) {
  TSkyProgram Program(TSkyBoxShader::CubeMapVertex, TSkyBoxShader::CubeMapPixel);
  EXPECT_FALSE(HasFailure());
}

// Looking along the view direction the procedural sky is a lit, finite picture,
// not the clear colour and not black.
TEST_F(TSkyBoxShadersGL, ProceduralSkyPaintsADaylightSky) {
  TSkyProgram Program(TSkyBoxShader::ProceduralVertex, TSkyBoxShader::ProceduralPixel);
  ASSERT_FALSE(HasFailure());
  const std::vector<std::uint8_t> Pixels = Program.Draw(FullScreen());
  int Lit = 0;
  // Every pixel must be fully opaque. A pixel counts as lit when its R + G + B exceeds 30 and it
  // is not the magenta clear colour, which has R and B both at 255.
  for (std::size_t I = 0; I < Pixels.size(); I += 4) {
    EXPECT_EQ(Pixels[I + 3], 255);
    if (Pixels[I] + Pixels[I + 1] + Pixels[I + 2] > 30 && !(Pixels[I] == 255 && Pixels[I + 2] == 255)) ++Lit;
  }
  // More than half of the 32 x 32 = 1024 pixels, so more than 512, must be lit.
  EXPECT_GT(Lit, int(Pixels.size() / 4 / 2));
}

} // namespace
} // namespace Vorlane
