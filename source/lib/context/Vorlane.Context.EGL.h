#pragma once
// The native OpenGL context of the process, created through EGL without any
// window system: Mesa's surfaceless platform where it exists, else the default
// EGL display. The context is made current with no surface, so everything draws
// into frame buffer objects.

#include <cstdint>
#include <memory>
#include <string>

namespace Vorlane {

/// What to ask of the driver when the context is created. The defaults give an
/// OpenGL 4.3 compatibility-profile context, so the editor's GLSL 1.10 sources
/// compile beside the framework's "#version 430" shaders.
struct TEGLContextSettings {
  bool ESProfile = false;         ///< an OpenGL ES context instead of desktop OpenGL
  std::int32_t MajorVersion = 4;
  std::int32_t MinorVersion = 3;
  bool ForwardCompatible = false; ///< forward-compatible instead of the compatibility profile
  bool Debug = false;             ///< a debug context (glDebugMessageCallback reports everything)
  // Pixel-format wishes. They only choose the EGL configuration when the display
  // needs one (no EGL_KHR_no_config_context); drawing goes into frame buffer
  // objects either way. Accumulation and auxiliary buffers have no EGL counterpart.
  std::int32_t ColorBits = 24;    ///< red + green + blue bits
  std::int32_t DepthBits = 16;
  std::int32_t StencilBits = 0;
  std::int32_t LayerPlane = 0;    ///< EGL_LEVEL: 0 main plane, above 0 overlay, below 0 underlay
};

/// Whether an OpenGL context is current on the calling thread: GPU objects can be
/// made only then.
[[nodiscard]] bool GLContextIsCurrent() noexcept;

/// Text of an EGL failure: "<ACall> failed: <name> (0x<code>)", e.g.
/// "eglMakeCurrent failed: EGL_BAD_MATCH (0x3009)".
[[nodiscard]] std::string EGLErrorMessage(const std::string& ACall, std::int32_t AError);

/// Owns one OpenGL context on the process's EGL display. The program keeps one
/// instance, shared by all drawing; every instance uses the same display
/// connection, which the first one opens and the last one terminates.
/// Destroying the object releases the context from the thread and destroys it;
/// it never throws.
class TEGLContext {
public:
  /// Opens the display, creates the context and makes it current on the calling
  /// thread. Throws EContextSetupError naming the failed call.
  [[nodiscard]] static std::unique_ptr<TEGLContext> Create(const TEGLContextSettings& ASettings = {});

  ~TEGLContext();
  TEGLContext(const TEGLContext&) = delete;
  TEGLContext& operator=(const TEGLContext&) = delete;

  /// Makes the context current on the calling thread, without a surface.
  /// Throws EContextSetupError when EGL refuses.
  void MakeCurrent();
  /// Leaves the calling thread without a current context.
  void ReleaseCurrent() noexcept;
  /// True while this context is current on the calling thread.
  [[nodiscard]] bool IsCurrent() const noexcept;
  /// Releases and destroys the context (and terminates the display when no other
  /// instance uses it); safe to call twice.
  void Destroy() noexcept;

  /// True when the display is Mesa's surfaceless platform (no window system at all).
  [[nodiscard]] bool Surfaceless() const noexcept { return FSurfaceless; }
  /// The EGL version and vendor strings of the display, e.g. "1.5" and "Mesa Project".
  [[nodiscard]] const std::string& EGLVersion() const noexcept { return FEGLVersion; }
  [[nodiscard]] const std::string& EGLVendor() const noexcept { return FEGLVendor; }
  /// The settings the context was created with.
  [[nodiscard]] const TEGLContextSettings& Settings() const noexcept { return FSettings; }

private:
  explicit TEGLContext(const TEGLContextSettings& ASettings) : FSettings(ASettings) {}
  void Init();
  void OpenDisplay();
  void CreateContext();

  TEGLContextSettings FSettings;
  void* FDisplay = nullptr; // EGLDisplay, shared and counted: the last user terminates it (Destroy)
  void* FContext = nullptr; // EGLContext, owned: destroyed in Destroy
  bool FInitialized = false;
  bool FSurfaceless = false;
  std::string FEGLVersion;
  std::string FEGLVendor;
};

} // namespace Vorlane
