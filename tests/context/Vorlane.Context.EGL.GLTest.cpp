/*
 * Exercises the headless EGL context shared by the GL tests. It checks that the context is
 * surfaceless and current, and that it is a compatibility profile of at least 4.3. It checks that
 * release and MakeCurrent restore it, and that a refused or second context leaves it usable. It
 * also checks that GL errors reach the debug log, that every required entry point was loaded, and
 * that the editor's default shaders compile, link and paint the expected picture. Every test
 * reaches the one context through SharedGLContext().
 */
#include "Vorlane.Context.EGL.h"

#include "Vorlane.Context.Exceptions.h"
#include "Vorlane.Context.GLFunctions.h"
#include "Vorlane.GLTestSupport.h"
#include "Vorlane.TestSupport.h"
#include "Vorlane.Material.Snippets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Vorlane::Testing::SharedGLContext;
using Vorlane::Testing::TGLTest;

class TEGLContextGL : public TGLTest {};

TEST_F(TEGLContextGL, IsHeadlessCompatibilityContextOfAtLeast43) {
  // With neither display variable set, the context cannot have come from an X11 or Wayland
  // display.
  EXPECT_EQ(std::getenv("DISPLAY"), nullptr);
  EXPECT_EQ(std::getenv("WAYLAND_DISPLAY"), nullptr);
  EXPECT_TRUE(SharedGLContext().Surfaceless()) << "EGL vendor: " << SharedGLContext().EGLVendor();
  ASSERT_TRUE(SharedGLContext().IsCurrent());

  GLint Major = 0, Minor = 0, Profile = 0;
  glGetIntegerv(GL_MAJOR_VERSION, &Major);
  glGetIntegerv(GL_MINOR_VERSION, &Minor);
  glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &Profile);
  // Folding major and minor into one number makes 4.3 give 43 and 5.0 give 50, so any major above
  // 4 passes whatever its minor.
  EXPECT_GE(Major * 10 + Minor, 43) << glGetString(GL_VERSION);
  EXPECT_NE(Profile & GL_CONTEXT_COMPATIBILITY_PROFILE_BIT, 0) << "profile mask " << Profile;
}

TEST_F(TEGLContextGL, MakeCurrentRestoresTheContextAfterRelease) {
  auto& Context = SharedGLContext();
  Context.ReleaseCurrent();
  EXPECT_FALSE(Context.IsCurrent());
  Context.MakeCurrent();
  EXPECT_TRUE(Context.IsCurrent());
  EXPECT_NE(glGetString(GL_VERSION), nullptr);
}

// A version the driver cannot give is refused by name and code, and the failed
// attempt leaves the process's display and current context untouched.
TEST_F(TEGLContextGL, UnavailableVersionFailsAndSparesTheSharedContext) {
  // No driver offers version 9.9, so creation must fail with the call, the EGL error name and its
  // hex code in the message.
  Vorlane::Testing::ExpectThrowsWithMessage<Vorlane::EContextSetupError>(
      [] { (void)Vorlane::TEGLContext::Create({.MajorVersion = 9, .MinorVersion = 9}); },
      "eglCreateContext failed: EGL_BAD_MATCH (0x3009)");
  EXPECT_TRUE(SharedGLContext().IsCurrent());
  GLint Major = 0;
  glGetIntegerv(GL_MAJOR_VERSION, &Major);
  EXPECT_GE(Major, 4);
}

// A second context on the same display works and, when it goes, does not end
// the first one: the display stays open while any context uses it.
TEST_F(TEGLContextGL, SecondContextSharesTheDisplay) {
  {
    // The new context becomes current on creation, taking the thread from the shared one until the
    // block ends and destroys it.
    auto Second = Vorlane::TEGLContext::Create();
    EXPECT_TRUE(Second->IsCurrent());
    EXPECT_FALSE(SharedGLContext().IsCurrent());
  }
  // The shared context is made current again because the second one held the thread while it
  // lived.
  SharedGLContext().MakeCurrent();
  EXPECT_NE(glGetString(GL_VERSION), nullptr);
  GLint Major = 0;
  glGetIntegerv(GL_MAJOR_VERSION, &Major);
  EXPECT_GE(Major, 4);
}

// The GL tests' check for errors is only worth something if errors reach it.
TEST_F(TEGLContextGL, DebugOutputRecordsGLErrors) {
  // GL rejects this value with GL_INVALID_ENUM, and the debug output must have caught exactly that
  // one error.
  glEnable(0x7FFF);
  EXPECT_EQ(glGetError(), GLenum(GL_INVALID_ENUM));
  EXPECT_EQ(Vorlane::Testing::TakeGLDebugErrors().size(), 1u);
}

// Pairs a GL function's name with the address the loader stored, so a failed check can name the
// missing function.
struct TEntryPoint {
  const char* Name;
  const void* Address;
};

TEST(GLFunctions, EveryRequiredEntryPointIsLoaded) {
  // The list expands once per function: required ones become name and address entries, while
  // optional ones expand to nothing and may stay null.
  const TEntryPoint EntryPoints[] = {
#define VORLANE_GL(Type, Name) {#Name, reinterpret_cast<const void*>(Vorlane::GL::Name)},
#define VORLANE_GL_OPTIONAL(Type, Name)
#include "Vorlane.Context.GLFunctions.inc"
  };
  for (const auto& Entry : EntryPoints) EXPECT_NE(Entry.Address, nullptr) << Entry.Name;
}

// Compiles one stage; on failure the test fails with the driver's log.
GLuint CompileStage(GLenum AType, std::string_view ASource) {
  const GLuint Shader = Vorlane::GL::glCreateShader(AType);
  const GLchar* Text = ASource.data();
  const GLint Length = static_cast<GLint>(ASource.size());
  Vorlane::GL::glShaderSource(Shader, 1, &Text, &Length);
  Vorlane::GL::glCompileShader(Shader);
  GLint Status = GL_FALSE;
  Vorlane::GL::glGetShaderiv(Shader, GL_COMPILE_STATUS, &Status);
  if (Status != GL_TRUE) {
    // The log is read into 4096 bytes; Written is the length actually stored, so the substr drops
    // the unused zeros.
    std::string Log(4096, '\0');
    GLsizei Written = 0;
    Vorlane::GL::glGetShaderInfoLog(Shader, static_cast<GLsizei>(Log.size()), &Written, Log.data());
    ADD_FAILURE() << "compile failed:\n" << Log.substr(0, static_cast<std::size_t>(Written));
  }
  // The name is returned even after a failed compile, so the caller's TDrawObjects still deletes
  // it.
  return Shader;
}

// GL names of one draw, freed whatever the test's outcome.
struct TDrawObjects {
  GLuint VertexShader = 0, PixelShader = 0, Program = 0;
  GLuint Framebuffer = 0, Renderbuffer = 0, VertexArray = 0, Buffer = 0;
  // Bindings are reset before deleting; GL ignores deletes of name 0, so objects a failed test
  // never created are harmless.
  ~TDrawObjects() {
    namespace GL = Vorlane::GL;
    GL::glUseProgram(0);
    GL::glBindVertexArray(0);
    GL::glBindBuffer(GL_ARRAY_BUFFER, 0);
    GL::glBindFramebuffer(GL_FRAMEBUFFER, 0);
    GL::glBindRenderbuffer(GL_RENDERBUFFER, 0);
    GL::glDeleteBuffers(1, &Buffer);
    GL::glDeleteVertexArrays(1, &VertexArray);
    GL::glDeleteRenderbuffers(1, &Renderbuffer);
    GL::glDeleteFramebuffers(1, &Framebuffer);
    GL::glDeleteProgram(Program);
    GL::glDeleteShader(PixelShader);
    GL::glDeleteShader(VertexShader);
  }
};

// The editor's default sources pass the clip-space position to the fragment
// stage, which writes it as the colour. A full-screen quad at depth 0.5 under an
// identity matrix therefore paints red = x and green = y (clamped to 0..1) and
// blue = 0.5: a picture only the real shaders produce.
TEST_F(TEGLContextGL, EditorDefaultSourcesCompileLinkAndDraw) {
  namespace GL = Vorlane::GL;
  using Vorlane::GLSLSnippet;
  using Vorlane::TGLSLSnippet;
  constexpr int kSize = 64;
  TDrawObjects Objects;

  Objects.VertexShader =
      CompileStage(GL_VERTEX_SHADER, GLSLSnippet(TGLSLSnippet::RuntimeDefaultVertexShader));
  Objects.PixelShader =
      CompileStage(GL_FRAGMENT_SHADER, GLSLSnippet(TGLSLSnippet::RuntimeDefaultPixelShader));
  // ADD_FAILURE does not stop the test, so this check keeps a broken stage from being linked.
  ASSERT_FALSE(HasFailure());
  Objects.Program = GL::glCreateProgram();
  GL::glAttachShader(Objects.Program, Objects.VertexShader);
  GL::glAttachShader(Objects.Program, Objects.PixelShader);
  // Fixes a_Position at location 0 before linking, the attribute the quad's buffer feeds below.
  GL::glBindAttribLocation(Objects.Program, 0, "a_Position");
  GL::glLinkProgram(Objects.Program);
  GLint Linked = GL_FALSE;
  GL::glGetProgramiv(Objects.Program, GL_LINK_STATUS, &Linked);
  if (Linked != GL_TRUE) {
    std::string Log(4096, '\0');
    GLsizei Written = 0;
    GL::glGetProgramInfoLog(Objects.Program, static_cast<GLsizei>(Log.size()), &Written, Log.data());
    // FAIL returns from the test; the destructor of Objects still frees every name made so far.
    FAIL() << "link failed:\n" << Log.substr(0, static_cast<std::size_t>(Written));
  }

  GL::glGenRenderbuffers(1, &Objects.Renderbuffer);
  GL::glBindRenderbuffer(GL_RENDERBUFFER, Objects.Renderbuffer);
  GL::glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, kSize, kSize);
  GL::glGenFramebuffers(1, &Objects.Framebuffer);
  GL::glBindFramebuffer(GL_FRAMEBUFFER, Objects.Framebuffer);
  GL::glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                                Objects.Renderbuffer);
  ASSERT_EQ(GL::glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));

  // Four vertices of x, y, z at 12 bytes each, drawn as a triangle strip over the whole clip
  // square at depth 0.5.
  const GLfloat Quad[] = {-1, -1, 0.5f, 1, -1, 0.5f, -1, 1, 0.5f, 1, 1, 0.5f};
  GL::glGenVertexArrays(1, &Objects.VertexArray);
  GL::glBindVertexArray(Objects.VertexArray);
  GL::glGenBuffers(1, &Objects.Buffer);
  GL::glBindBuffer(GL_ARRAY_BUFFER, Objects.Buffer);
  GL::glBufferData(GL_ARRAY_BUFFER, sizeof(Quad), Quad, GL_STATIC_DRAW);
  GL::glEnableVertexAttribArray(0);
  GL::glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 0, nullptr);

  const GLfloat Identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  GL::glUseProgram(Objects.Program);
  const GLint Matrix = GL::glGetUniformLocation(Objects.Program, "_ModelViewProjMatrix");
  ASSERT_GE(Matrix, 0);
  GL::glUniformMatrix4fv(Matrix, 1, GL_FALSE, Identity);

  glViewport(0, 0, kSize, kSize);
  // The clear alpha is 0 while every expected pixel has alpha 255, so any pixel the quad misses
  // fails the check.
  glClearColor(1, 0, 1, 0);
  glClear(GL_COLOR_BUFFER_BIT);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);

  std::vector<std::uint8_t> Pixels(kSize * kSize * 4);
  // Packing rows at alignment 1 puts each row exactly kSize * 4 bytes apart, the stride the index
  // below assumes.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, Pixels.data());

  const auto Expected = [](double AClip) {
    return static_cast<int>(std::lround(std::clamp(AClip, 0.0, 1.0) * 255.0));
  };
  int Differing = 0;
  for (int Y = 0; Y < kSize; ++Y) {
    for (int X = 0; X < kSize; ++X) {
      const std::uint8_t* P = &Pixels[static_cast<std::size_t>((Y * kSize + X) * 4)];
      // Each pixel centre in clip space is (2X + 1) / 64 - 1: X = 0 gives -0.98, clamped to 0; X =
      // 32 gives 0.016, so 4; X = 63 gives 0.98, so 251. Read-back row 0 is the bottom, matching
      // clip y.
      const int Want[4] = {Expected((2.0 * X + 1) / kSize - 1), Expected((2.0 * Y + 1) / kSize - 1),
                           Expected(0.5), 255};
      bool Same = true;
      // Each channel may differ by up to 2 to allow for the driver's rounding.
      for (int C = 0; C < 4; ++C) Same = Same && std::abs(P[C] - Want[C]) <= 2;
      // Differing counts every mismatch, but only the first five are reported.
      if (!Same && Differing++ < 5) {
        ADD_FAILURE() << "pixel (" << X << ", " << Y << ") is " << int(P[0]) << " " << int(P[1])
                      << " " << int(P[2]) << " " << int(P[3]) << ", expected " << Want[0] << " "
                      << Want[1] << " " << Want[2] << " " << Want[3];
      }
    }
  }
  EXPECT_EQ(Differing, 0);
}

} // namespace
