/*
 * Defines each table entry as a null pointer, then fills the table through eglGetProcAddress,
 * collecting every required name that comes back null so that one error lists them all.
 */
#include "Vorlane.Context.GLFunctions.h"

#include "Vorlane.Context.Exceptions.h"

#include <EGL/egl.h>
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <string>
#include <vector>

namespace Vorlane::GL {

#define VORLANE_GL(Type, Name) Type Name = nullptr;
#include "Vorlane.Context.GLFunctions.inc"

PFNVORLANEGETERRORPROC glGetError = &::glGetError;

void LoadFunctions() {
  std::vector<std::string> Missing;
#define VORLANE_GL(Type, Name)                                          \
  Name = reinterpret_cast<Type>(eglGetProcAddress(#Name));              \
  if (Name == nullptr) Missing.emplace_back(#Name);
// An optional entry may stay null without being reported; callers must check it before use.
#define VORLANE_GL_OPTIONAL(Type, Name) Name = reinterpret_cast<Type>(eglGetProcAddress(#Name));
#include "Vorlane.Context.GLFunctions.inc"
  if (!Missing.empty()) {
    throw EContextSetupError(
        fmt::format("eglGetProcAddress found no entry point for: {}", fmt::join(Missing, ", ")));
  }
}

} // namespace Vorlane::GL
