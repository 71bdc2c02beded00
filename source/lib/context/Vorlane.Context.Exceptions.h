#pragma once
// Failures while setting up the native GL context: creating the EGL display or
// context, making it current, or loading the GL entry points.

#include "Vorlane.Platform.SysUtils.h"

namespace Vorlane {

/// Raised by the EGL helper and the GL entry-point loader. The text names the
/// failed call and, for EGL errors, the error's name and code, e.g.
/// "eglMakeCurrent failed: EGL_BAD_MATCH (0x3009)".
class EContextSetupError : public Exception {
public:
  using Exception::Exception;
};

} // namespace Vorlane
