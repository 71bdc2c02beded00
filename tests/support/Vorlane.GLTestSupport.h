#pragma once
// Helpers for tests that run on the shared GL context that the GL test main
// creates before any test starts.

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Vorlane {
class TEGLContext;
}

namespace Vorlane::Testing {

/// The process's context, created by the GL test main; never null inside a test.
TEGLContext& SharedGLContext();

/// Forgets the framework's shadow of the GL state; for tests that call GL directly.
void ResetGLStateShadow();

/// GL errors reported through debug output since the last call, and forgets them.
std::vector<std::string> TakeGLDebugErrors();

/// Base fixture of GL tests: starts with an empty debug log and fails the test
/// when the GL reported an error while it ran.
class TGLTest : public ::testing::Test {
protected:
  void SetUp() override {
    ResetGLStateShadow();
    TakeGLDebugErrors();
  }
  void TearDown() override {
    for (const std::string& Error : TakeGLDebugErrors()) ADD_FAILURE() << "GL error: " << Error;
    ResetGLStateShadow();
  }
};

} // namespace Vorlane::Testing
