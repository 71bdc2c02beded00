/*
 * Creates one OpenGL or OpenGL ES context through EGL with no window surface and makes it current
 * on the calling thread. Create runs Init, which opens the display, creates the context and makes
 * it current, in that order; each step throws EContextSetupError on failure. All instances share
 * one display record, guarded by a mutex and counted by users. The first OpenDisplay initializes
 * it, trying Mesa's surfaceless platform before the default display. The Destroy that brings the
 * count to zero terminates it, after destroying its own context first.
 */
#include "Vorlane.Context.EGL.h"

#include "Vorlane.Context.Exceptions.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <fmt/format.h>

#include <mutex>
#include <string_view>
#include <vector>

namespace Vorlane {

namespace {

// Codes outside the listed cases give "unknown EGL error" instead of failing.
std::string_view EGLErrorName(EGLint AError) {
  switch (AError) {
    case EGL_SUCCESS: return "EGL_SUCCESS";
    case EGL_NOT_INITIALIZED: return "EGL_NOT_INITIALIZED";
    case EGL_BAD_ACCESS: return "EGL_BAD_ACCESS";
    case EGL_BAD_ALLOC: return "EGL_BAD_ALLOC";
    case EGL_BAD_ATTRIBUTE: return "EGL_BAD_ATTRIBUTE";
    case EGL_BAD_CONFIG: return "EGL_BAD_CONFIG";
    case EGL_BAD_CONTEXT: return "EGL_BAD_CONTEXT";
    case EGL_BAD_CURRENT_SURFACE: return "EGL_BAD_CURRENT_SURFACE";
    case EGL_BAD_DISPLAY: return "EGL_BAD_DISPLAY";
    case EGL_BAD_MATCH: return "EGL_BAD_MATCH";
    case EGL_BAD_NATIVE_PIXMAP: return "EGL_BAD_NATIVE_PIXMAP";
    case EGL_BAD_NATIVE_WINDOW: return "EGL_BAD_NATIVE_WINDOW";
    case EGL_BAD_PARAMETER: return "EGL_BAD_PARAMETER";
    case EGL_BAD_SURFACE: return "EGL_BAD_SURFACE";
    case EGL_CONTEXT_LOST: return "EGL_CONTEXT_LOST";
    default: return "unknown EGL error";
  }
}

// eglGetError is read when the exception is built, so this must follow the failing call directly;
// any EGL call in between would replace the code.
[[noreturn]] void RaiseEGLError(const char* ACall) {
  throw EContextSetupError(EGLErrorMessage(ACall, eglGetError()));
}

// EGL extension strings are space-separated names; a name must match whole.
bool HasExtension(const char* AList, std::string_view AName) {
  // Worked case: list "A B", name "B": Pos 0 finds End 1 and "A" fails; Pos 2 finds no blank, so
  // End becomes 3 and "B" matches. A prefix such as "A" never matches "AB".
  if (AList == nullptr) return false;
  std::string_view List(AList);
  std::size_t Pos = 0;
  while (Pos < List.size()) {
    std::size_t End = List.find(' ', Pos);
    if (End == std::string_view::npos) End = List.size();
    if (List.substr(Pos, End - Pos) == AName) return true;
    Pos = End + 1;
  }
  return false;
}

std::string QueryString(EGLDisplay ADisplay, EGLint AName) {
  const char* Text = eglQueryString(ADisplay, AName);
  // A null answer becomes an empty string, so the version and vendor getters return "" rather than
  // holding a null pointer.
  return Text != nullptr ? std::string(Text) : std::string();
}

// The surfaceless platform display, or EGL_NO_DISPLAY when this EGL has none.
// Client extensions are queried without a display; an EGL that does not know
// them answers null, which reads as "no surfaceless platform".
EGLDisplay SurfacelessDisplay() {
  const char* ClientExtensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  if (!HasExtension(ClientExtensions, "EGL_MESA_platform_surfaceless")) {
    eglGetError(); // drop EGL_BAD_DISPLAY from a pre-1.5 EGL
    return EGL_NO_DISPLAY;
  }
  // The core entry point is tried first; the EXT one is used only when that lookup yields null and
  // EGL_EXT_platform_base is listed.
  if (auto GetPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYPROC>(
          eglGetProcAddress("eglGetPlatformDisplay"))) {
    return GetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  }
  if (HasExtension(ClientExtensions, "EGL_EXT_platform_base")) {
    if (auto GetPlatformDisplayEXT = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
            eglGetProcAddress("eglGetPlatformDisplayEXT"))) {
      return GetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    }
  }
  return EGL_NO_DISPLAY;
}

// The process's one display connection. Terminating a display ends every
// context on it, so it is opened by the first context and terminated by the last.
struct TSharedDisplay {
  EGLDisplay Display = EGL_NO_DISPLAY;
  // Number of live instances using Display; zero means Display is not initialized.
  int Users = 0;
  bool Surfaceless = false;
  // Filled by eglInitialize and used by OpenDisplay's EGL 1.5 check.
  EGLint Major = 0;
  EGLint Minor = 0;
};

// Held by both OpenDisplay and Destroy, so opening, counting and terminating never interleave
// between threads.
std::mutex GDisplayMutex;
TSharedDisplay GDisplay;

} // namespace

std::string EGLErrorMessage(const std::string& ACall, std::int32_t AError) {
  return fmt::format("{} failed: {} (0x{:04X})", ACall, EGLErrorName(AError),
                     static_cast<std::uint32_t>(AError));
}

std::unique_ptr<TEGLContext> TEGLContext::Create(const TEGLContextSettings& ASettings) {
  std::unique_ptr<TEGLContext> Result(new TEGLContext(ASettings));
  // If Init throws, Result still owns the object, so its destructor runs Destroy and undoes
  // whatever Init had done.
  Result->Init();
  return Result;
}

TEGLContext::~TEGLContext() { Destroy(); }

void TEGLContext::Init() {
  OpenDisplay();
  CreateContext();
  MakeCurrent();
}

void TEGLContext::OpenDisplay() {
  const std::lock_guard<std::mutex> Lock(GDisplayMutex);
  if (GDisplay.Users == 0) {
    EGLDisplay Display = SurfacelessDisplay();
    EGLint Major = 0;
    EGLint Minor = 0;
    bool Surfaceless = false;
    if (Display != EGL_NO_DISPLAY && eglInitialize(Display, &Major, &Minor) == EGL_TRUE) {
      Surfaceless = true;
    } else {
      // No surfaceless platform (another vendor, or an old Mesa): the default
      // display still serves, as long as it can make a context current without a surface.
      eglGetError();
      Display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
      if (Display == EGL_NO_DISPLAY) RaiseEGLError("eglGetDisplay");
      if (eglInitialize(Display, &Major, &Minor) != EGL_TRUE) RaiseEGLError("eglInitialize");
    }
    // Users stays 0 until the increment below, so a throw before it leaves the record unopened.
    GDisplay = {Display, 0, Surfaceless, Major, Minor};
  }
  ++GDisplay.Users;
  FDisplay = GDisplay.Display;
  // Set before the extension checks, so a throw below still lets Destroy give back this user's
  // count.
  FInitialized = true;
  FSurfaceless = GDisplay.Surfaceless;
  const EGLDisplay Display = FDisplay;
  FEGLVersion = QueryString(Display, EGL_VERSION);
  FEGLVendor = QueryString(Display, EGL_VENDOR);

  const char* Extensions = eglQueryString(Display, EGL_EXTENSIONS);
  if (!HasExtension(Extensions, "EGL_KHR_surfaceless_context")) {
    throw EContextSetupError("EGL_KHR_surfaceless_context is not supported by the EGL display");
  }
  const bool CreateContextKHR = HasExtension(Extensions, "EGL_KHR_create_context");
  // Example: version 1.4 gives false, 1.5 or 2.0 gives true.
  const bool EGL15 = GDisplay.Major > 1 || (GDisplay.Major == 1 && GDisplay.Minor >= 5);
  // ES contexts skip this check; desktop contexts need EGL_KHR_create_context or EGL 1.5 for the
  // version and profile attributes.
  if (!FSettings.ESProfile && !CreateContextKHR && !EGL15) {
    throw EContextSetupError("EGL_KHR_create_context is not supported by the EGL display");
  }
}

void TEGLContext::CreateContext() {
  const EGLDisplay Display = FDisplay;
  // The bound API is per thread and decides what eglCreateContext below creates.
  if (eglBindAPI(FSettings.ESProfile ? EGL_OPENGL_ES_API : EGL_OPENGL_API) != EGL_TRUE) {
    RaiseEGLError("eglBindAPI");
  }

  // The context never draws into an EGL surface, so any configuration that
  // renders with the API will do; with EGL_KHR_no_config_context none is needed.
  EGLConfig Config = EGL_NO_CONFIG_KHR;
  if (!HasExtension(eglQueryString(Display, EGL_EXTENSIONS), "EGL_KHR_no_config_context")) {
    // Integer division: 24 gives 8 per channel, 32 gives 10.
    const EGLint Channel = FSettings.ColorBits / 3;
    const EGLint ConfigAttribs[] = {
        EGL_RENDERABLE_TYPE, FSettings.ESProfile ? EGL_OPENGL_ES3_BIT : EGL_OPENGL_BIT,
        EGL_RED_SIZE, Channel, EGL_GREEN_SIZE, Channel, EGL_BLUE_SIZE, Channel,
        EGL_DEPTH_SIZE, FSettings.DepthBits, EGL_STENCIL_SIZE, FSettings.StencilBits,
        EGL_LEVEL, FSettings.LayerPlane,
        EGL_NONE};
    EGLint Count = 0;
    if (eglChooseConfig(Display, ConfigAttribs, &Config, 1, &Count) != EGL_TRUE) {
      RaiseEGLError("eglChooseConfig");
    }
    // A match count of zero is not an EGL error, so it is thrown here with its own message.
    if (Count == 0) {
      throw EContextSetupError("eglChooseConfig found no configuration that renders with OpenGL");
    }
  }

  std::vector<EGLint> Attribs = {EGL_CONTEXT_MAJOR_VERSION_KHR, FSettings.MajorVersion,
                                 EGL_CONTEXT_MINOR_VERSION_KHR, FSettings.MinorVersion};
  EGLint Flags = 0;
  if (FSettings.Debug) Flags |= EGL_CONTEXT_OPENGL_DEBUG_BIT_KHR;
  if (!FSettings.ESProfile) {
    if (FSettings.ForwardCompatible) {
      Flags |= EGL_CONTEXT_OPENGL_FORWARD_COMPATIBLE_BIT_KHR;
    } else {
      // Without forward compatibility, desktop contexts ask for the compatibility profile; ES
      // contexts get neither.
      Attribs.insert(Attribs.end(), {EGL_CONTEXT_OPENGL_PROFILE_MASK_KHR,
                                     EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT_KHR});
    }
  }
  // The flags attribute is left out when no flag is set.
  if (Flags != 0) Attribs.insert(Attribs.end(), {EGL_CONTEXT_FLAGS_KHR, Flags});
  Attribs.push_back(EGL_NONE);

  FContext = eglCreateContext(Display, Config, EGL_NO_CONTEXT, Attribs.data());
  if (FContext == EGL_NO_CONTEXT) {
    // Normalized to nullptr so that IsCurrent and Destroy treat it as having no context.
    FContext = nullptr;
    RaiseEGLError("eglCreateContext");
  }
}

void TEGLContext::MakeCurrent() {
  // Works without a surface only because OpenDisplay required EGL_KHR_surfaceless_context.
  if (eglMakeCurrent(FDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, FContext) != EGL_TRUE) {
    RaiseEGLError("eglMakeCurrent");
  }
}

void TEGLContext::ReleaseCurrent() noexcept {
  // Another context current on this thread is left untouched.
  if (FInitialized && IsCurrent()) {
    eglMakeCurrent(FDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  }
}

// True for any current EGL context, not only ones made by TEGLContext.
bool GLContextIsCurrent() noexcept { return eglGetCurrentContext() != EGL_NO_CONTEXT; }

bool TEGLContext::IsCurrent() const noexcept {
  return FContext != nullptr && eglGetCurrentContext() == FContext;
}

void TEGLContext::Destroy() noexcept {
  // A second call returns here, which lets the destructor follow an explicit Destroy.
  if (!FInitialized) return;
  ReleaseCurrent();
  if (FContext != nullptr) {
    eglDestroyContext(FDisplay, FContext);
    FContext = nullptr;
  }
  {
    const std::lock_guard<std::mutex> Lock(GDisplayMutex);
    // Only the last user terminates, since terminating ends every context on the display.
    if (--GDisplay.Users == 0) {
      eglTerminate(FDisplay);
      eglReleaseThread();
      // Resetting the record makes the next OpenDisplay initialize a display anew.
      GDisplay = {};
    }
  }
  FDisplay = nullptr;
  FInitialized = false;
}

} // namespace Vorlane
