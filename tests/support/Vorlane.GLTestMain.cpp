// main() of every GL test executable. It creates the process's GL context the
// way the program does, loads the entry-point table and records GL errors. A
// machine without EGL or OpenGL 4.3 makes every test fail with the reason, not
// pass silently. Listing the tests needs no context, so test discovery at build
// time works everywhere.

#include "Vorlane.GLTestSupport.h"
#include "Vorlane.SanitizerDefaults.h"

#include "Vorlane.Context.EGL.h"
#include "Vorlane.Context.GLES.EGL.h"
#include "Vorlane.Context.GLFunctions.h"
#include "Vorlane.Context.GLState.h"
#include "Vorlane.Filter.Custom.h"
#include "Vorlane.Platform.SysUtils.h"
#include "Vorlane.Platform.Threads.h"
#include "Vorlane.RegistryCheck.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <link.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace {

std::mutex GDebugMutex;
std::vector<std::string> GDebugErrors;

void GLAPIENTRY RecordDebugMessage(GLenum ASource, GLenum AType, GLuint AId, GLenum ASeverity,
                                   GLsizei ALength, const GLchar* AMessage, const void*) {
  if (AType != GL_DEBUG_TYPE_ERROR) return;
  const std::lock_guard<std::mutex> Lock(GDebugMutex);
  GDebugErrors.emplace_back(ALength >= 0 ? std::string(AMessage, static_cast<std::size_t>(ALength))
                                         : std::string(AMessage));
}

// The driver libraries that Mesa loads behind EGL.
constexpr const char* kDriverLibraries[] = {"libEGL_mesa.so", "libGLX_mesa.so", "libglapi.so",
                                            "libgallium", "_dri.so", "libLLVM"};

// Terminating the display unloads the driver, after which the leak checker can no
// longer tell whose allocations it finds. Keeping the driver libraries loaded to
// the end lets the suppressions below name them.
void PinDriverLibraries() {
  dl_iterate_phdr(
      [](dl_phdr_info* AInfo, std::size_t, void*) {
        const std::string_view Name = AInfo->dlpi_name != nullptr ? AInfo->dlpi_name : "";
        for (const char* Driver : kDriverLibraries) {
          if (!Name.empty() && Name.find(Driver) != std::string_view::npos) {
            dlopen(AInfo->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
          }
        }
        return 0;
      },
      nullptr);
}

[[noreturn]] void Stop(const std::string& AReason) {
  std::fprintf(stderr,
               "GL tests need an OpenGL 4.3 compatibility context through EGL (Mesa's "
               "surfaceless platform or a default EGL display).\n%s\n",
               AReason.c_str());
  std::fflush(stderr);
  // A half-created context may have unloaded the driver already; leave without
  // a leak report that would bury the reason.
  std::_Exit(EXIT_FAILURE);
}

// The context is the program's own: the framework's registration and its shared
// context, asked for as a debug context so that GL errors reach the tests.
void CreateContext() {
  Vorlane::DefaultContextSettings.Debug = true;
  try {
    Vorlane::RegisterContextOpenGLEGL();
    Vorlane::ContextOpenGLEGLClass().CreateSharedContext();
    PinDriverLibraries();
  } catch (const Vorlane::Exception& E) {
    Stop(E.what());
  }
  if (Vorlane::SharedContext() == nullptr) Stop("The shared context was not created.");
  GLint Major = 0;
  GLint Minor = 0;
  glGetIntegerv(GL_MAJOR_VERSION, &Major);
  glGetIntegerv(GL_MINOR_VERSION, &Minor);
  if (Major < 4 || (Major == 4 && Minor < 3)) {
    Stop("The driver offers OpenGL " + std::to_string(Major) + "." + std::to_string(Minor) + ".");
  }
  glEnable(GL_DEBUG_OUTPUT);
  glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
  Vorlane::GL::glDebugMessageCallback(&RecordDebugMessage, nullptr);
}

} // namespace

namespace Vorlane::Testing {

TEGLContext& SharedGLContext() { return *SharedContext()->NativeContext(); }

void ResetGLStateShadow() { TGLState::Invalidate(); }

std::vector<std::string> TakeGLDebugErrors() {
  const std::lock_guard<std::mutex> Lock(GDebugMutex);
  std::vector<std::string> Result;
  Result.swap(GDebugErrors);
  return Result;
}

} // namespace Vorlane::Testing

// Mesa and LLVM keep some allocations until process exit. Only leaks whose stack
// runs through the driver libraries are ignored; leaks of our code still fail.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libEGL_mesa.so\n"
         "leak:libGLX_mesa.so\n"
         "leak:libglapi.so\n"
         "leak:libgallium\n"
         "leak:swrast_dri.so\n"
         "leak:libLLVM\n"
         // Qt's text layout (the editor's GL tests) keeps fontconfig's caches to the end.
         "leak:libfontconfig\n";
}

int main(int argc, char** argv) {
  Vorlane::InitPlatform(); // the thread that runs the tests is the main thread
  ::testing::InitGoogleTest(&argc, argv);
  // Every GL test runs headless: no window system may be reached, even where one exists.
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  if (!GTEST_FLAG_GET(list_tests)) CreateContext();
  // The framework's filters are registered at start-up, as the program does.
  Vorlane::InitializeCustomFilters();
  // After the context and the filters: their registration is the program's own
  // start-up, not a test's.
  Vorlane::Testing::TRegistryCheck::Install();
  const int Result = RUN_ALL_TESTS();
  if (!GTEST_FLAG_GET(list_tests)) Vorlane::UnregisterContextOpenGLEGL();
  return Result;
}
