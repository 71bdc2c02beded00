/*
 * Checks that EGLErrorMessage writes the failed call, the error's name and its hex code, with
 * "unknown EGL error" for a code it does not name.
 */
#include "Vorlane.Context.EGL.h"

#include <gtest/gtest.h>

namespace {

struct TEGLErrorCase {
  const char* Call;
  std::int32_t Code;
  const char* Expected;
};

constexpr TEGLErrorCase kEGLErrors[] = {
    {"eglMakeCurrent", 0x3009, "eglMakeCurrent failed: EGL_BAD_MATCH (0x3009)"},
    {"eglInitialize", 0x3001, "eglInitialize failed: EGL_NOT_INITIALIZED (0x3001)"},
    {"eglCreateContext", 0x300E, "eglCreateContext failed: EGL_CONTEXT_LOST (0x300E)"},
    {"eglBindAPI", 0x1234, "eglBindAPI failed: unknown EGL error (0x1234)"},
};

TEST(EGLErrorMessage, NamesCallErrorAndCode) {
  for (const auto& C : kEGLErrors) {
    SCOPED_TRACE(C.Expected);
    EXPECT_EQ(Vorlane::EGLErrorMessage(C.Call, C.Code), C.Expected);
  }
}

} // namespace
