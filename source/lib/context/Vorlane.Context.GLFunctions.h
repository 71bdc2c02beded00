#pragma once
// The GL entry points above 1.1, fetched by name once the context is current.
// Only .cpp files that issue GL calls include this header; public headers hold
// GL names as std::uint32_t. Call sites write GL::glBindFramebuffer(...): the
// namespace keeps these pointers apart from the symbols libGL exports.
// Functions of GL 1.0 and 1.1 (glClear, glViewport, glReadPixels, ...) come
// straight from the GL library.

#include <GL/gl.h>
#include <GL/glext.h>

namespace Vorlane::GL {

#define VORLANE_GL(Type, Name) extern Type Name;
#include "Vorlane.Context.GLFunctions.inc"

/// The one entry point of GL 1.0 in the table: every error check reads through it, so
/// that a caller can watch or stand in for the error queue (a queue that never empties
/// after a lost context is otherwise out of reach). It starts as the library's own
/// function and works before the table is loaded.
using PFNVORLANEGETERRORPROC = GLenum(APIENTRYP)(void);
extern PFNVORLANEGETERRORPROC glGetError;

/// Fetches every entry point of the table through eglGetProcAddress. Needs a
/// current context. Throws EContextSetupError once, naming every entry point
/// that could not be found.
void LoadFunctions();

} // namespace Vorlane::GL
