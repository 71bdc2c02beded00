/*
 * Provides the OpenGL ES back end over EGL, in which the process has one shared native context.
 * That context is held by a hidden TCustomContextEGL "holder", created lazily by
 * CreateSharedContext and owned by a lock-guarded list. Drawing contexts (TContextOpenGLEGL) make
 * the holder's context current and render into frame buffer objects. Those frame buffers are
 * attached either to a given texture or to an offscreen BGRA "window target" texture. The class
 * singleton answers capability queries and creates textures and shaders by delegating to
 * TVorlaneContextOpenGLES, creating the shared context on first use. Once the holder is destroyed,
 * ContextDestroyed stops any further shared context from being created.
 */
#include "Vorlane.Context.GLES.EGL.h"

#include "Vorlane.Context.Buffers.h"
#include "Vorlane.Context.Exceptions.h"
#include "Vorlane.Context.Extension.h"
#include "Vorlane.Context.GLState.h"
#include "Vorlane.Context.OpenGLClasses.h"
#include "Vorlane.Context.Types.OpenGL.h"
#include "Vorlane.Context.VertexArrays.h"
#include "Vorlane.Platform.FaultPoints.h"
#include "Vorlane.Platform.Log.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace Vorlane {

VORLANE_DEFINE_CLASS(TCustomContextEGL, TVorlaneContextOpenGLES, "Vorlane.Context.GLES.EGL") {}
VORLANE_DEFINE_CLASS(TContextOpenGLEGL, TCustomContextEGL, "Vorlane.Context.GLES.EGL") {}

// Read only by CreateSharedContext, so changes matter only before the shared context first exists.
TEGLContextSettings DefaultContextSettings;
// Overwritten by every CreateFromWindow, so it holds the most recently given window.
TWindowHandle SharedWindowHandle = nullptr;
// Set when the holder is destroyed; CreateSharedContext returns early from then on, so the process
// never builds a second shared context.
bool ContextDestroyed = false;

namespace {

// Points into GContextList, which owns the holder; this pointer only marks which entry is the
// shared one.
TCustomContextEGL* GSharedContext = nullptr;
std::mutex GContextListLock;
// Kept on the heap so UnregisterContextOpenGLEGL can drop the whole list, and every holder still
// in it, with one reset.
std::unique_ptr<std::vector<std::unique_ptr<TCustomContextEGL>>> GContextList;

} // namespace

// Null before the first successful CreateSharedContext and after DestroySharedContext.
TCustomContextEGL* SharedContext() { return GSharedContext; }

// Returns the unpack alignment and row length for an upload. Example: width 100, 4 bytes per
// pixel, pitch 512 gives alignment 4 and row length 128. With pitch 400 the rows are tight and the
// result is alignment 1 with row length 0. Any positive depth (a volume texture) also gives
// alignment 1 with row length 0.
TPixelStore PixelStoreFor(int AWidth, int ADepth, int ABytesPerPixel, int APitch) noexcept {
  if (ADepth <= 0 && ABytesPerPixel == 4 && APitch != AWidth * ABytesPerPixel) return {4, APitch / ABytesPerPixel};
  return {1, 0};
}

// ---- TCustomContextEGL ---------------------------------------------------------------------

TCustomContextEGL::TCustomContextEGL() = default;

TCustomContextEGL::~TCustomContextEGL() {
  // Only the holder's end ends the shared context: drawing contexts come and go
  // (closed views, render-pass targets) while the process keeps drawing.
  if (GSharedContext == this) {
    // Later CreateSharedContext calls see this flag and do nothing.
    ContextDestroyed = true;
    GSharedContext = nullptr;
  }
  if (FContext) {
    // The native context is destroyed explicitly before the pointer is released.
    FContext->Destroy();
    FContext.reset();
  }
}

// Makes sure the shared context exists, then compiles the source only to check it, and returns the
// text GL holds back. That text includes the inserted precision line and is cut to at most 4095
// characters. It returns an empty string when no context is available, and raises on a compile
// failure or a pending GL error.
std::string TCustomContextEGL::CompileShader(std::uint32_t AType, std::span<const std::uint8_t> ACode) {
  TGLErrorScope OwnErrors("CompileShader");
  ContextOpenGLEGLClass().CreateSharedContext();
  if (!IsContextAvailable()) return {};
  std::string Source(reinterpret_cast<const char*>(ACode.data()), ACode.size());
  // Drops everything from the first NUL byte. For example, code bytes "abc\0\0" become "abc".
  if (const auto Zero = Source.find('\0'); Zero != std::string::npos) Source.resize(Zero);
  if (AType == GL_FRAGMENT_SHADER) {
    // The precision line may only follow a "#version" line, never precede it.
    const std::string Precision = "precision highp   float;\r";
    // The check is true only when the source starts with "#version". For "#version 300 es\nvoid
    // main()..." the line end is at 15, so the precision line goes in at 16. For a lone "#version
    // 300 es" with no line end, a "\n" is added first.
    if (Source.rfind("#version", 0) == 0) {
      const auto LineEnd = Source.find_first_of("\r\n");
      const auto Insert = LineEnd == std::string::npos ? Source.size() : LineEnd + 1;
      Source.insert(Insert, (LineEnd == std::string::npos ? "\n" : "") + Precision);
    } else {
      Source = Precision + Source;
    }
  }
  const GLuint Shader = GL::glCreateShader(AType);
  const GLchar* Text = Source.c_str();
  GL::glShaderSource(Shader, 1, &Text, nullptr);
  GL::glCompileShader(Shader);
  GLint Status = GL_FALSE;
  GL::glGetShaderiv(Shader, GL_COMPILE_STATUS, &Status);
  GLint LogLength = 0;
  GL::glGetShaderiv(Shader, GL_INFO_LOG_LENGTH, &LogLength);
  if (Status != GL_TRUE && LogLength > 0) {
    std::string CompileLog(static_cast<std::size_t>(LogLength), '\0');
    GL::glGetShaderInfoLog(Shader, LogLength, nullptr, CompileLog.data());
    Log::d(CompileLog);
    GL::glDeleteShader(Shader);
    // The shader is already deleted, so nothing leaks when this raises. Any type other than vertex
    // gets the pixel-shader message.
    RaiseContextException(nullptr,
                          AType == GL_VERTEX_SHADER ? "Vertex-Schattierer für '%s' kann nicht erstellt werden."
                                                    : "Pixel-Schattierer für '%s' kann nicht erstellt werden.",
                          {"TCustomContextEGL"});
  }
  std::string Result(4096, '\0');
  GLsizei Length = 0;
  // The 4096-byte buffer includes the terminator; Length excludes it, which is why the resize
  // below fits the text exactly.
  GL::glGetShaderSource(Shader, 4096, &Length, Result.data());
  Result.resize(static_cast<std::size_t>(Length));
  // The check needs no shader object afterwards.
  GL::glDeleteShader(Shader);
  if (ReadGLErrors() != 0) {
    RaiseContextException(nullptr, "Schattierer für '%s' kann nicht erstellt werden.", {"TCustomContextEGL"});
  }
  return Result;
}

// ---- TContextOpenGLEGL --------------------------------------------------------------------------

void TContextOpenGLEGL::MakeCurrent() {
  // Drawing contexts render through the holder's single native context. With no holder, or a
  // holder without a native context, the call does nothing.
  if (TCustomContextEGL* Holder = GSharedContext; Holder != nullptr && Holder->NativeContext() != nullptr) {
    Holder->NativeContext()->MakeCurrent();
  }
}

TContextOpenGLEGL::~TContextOpenGLEGL() {
  // The frame buffers go before the window target they have attached.
  DropBuffers();
  // Freed inside a scene begun in another's: that scene draws on into its target,
  // at its own size.
  GiveOuterSceneItsTarget(true);
}

void TContextOpenGLEGL::CreateFromWindow(TWindowHandle AParent, int AWidth, int AHeight, TMultisample AMultisample,
                                         bool ADepthStencil) {
  // Multisampling is turned off for this back end before the base class sets anything up.
  FSupportMS = false;
  SharedWindowHandle = AParent;
  TCustomContextEGL::CreateFromWindow(AParent, AWidth, AHeight, AMultisample, ADepthStencil);
  // Runs after the base setup and before CreateBuffer, because DoCreateBuffer keeps the old
  // buffers when there is no shared context.
  ContextOpenGLEGLClass().CreateSharedContext();
  // No window system draws for us: the context renders into its frame buffer and
  // its owner reads the picture back.
  CreateBuffer();
}

void TContextOpenGLEGL::CreateFromTexture(TTexture* ATexture, TMultisample AMultisample, bool ADepthStencil) {
  FSupportMS = false;
  TCustomContextEGL::CreateFromTexture(ATexture, AMultisample, ADepthStencil);
}

// Builds the default frame buffer, with an optional depth buffer, plus the translucent frame
// buffer. The default frame buffer draws into the given texture or into a fresh window target of
// the context's size. On success the retired buffers and window target are released; on any
// failure they are restored and the exception is rethrown.
void TContextOpenGLEGL::DoCreateBuffer() {
  TGLErrorScope OwnErrors("DoCreateBuffer");
  if (GSharedContext == nullptr) {
    KeepOldBuffers();
    return;
  }
  try {
    FaultPoint(TFaultStep::ContextResize);
    TTexture* Target = Texture();
    if (Target == nullptr) {
      // A window of no pixels has nothing to draw into: it keeps what it had
      // until it has pixels again.
      if (Width() <= 0 || Height() <= 0) {
        KeepOldBuffers();
        return;
      }
      // The holder's context must be current before the window target texture is initialized, so
      // the texture's GL names belong to it.
      MakeCurrent();
      FWindowTarget = std::make_unique<TTexture>();
      FWindowTarget->SetSize(Width(), Height());
      FWindowTarget->SetPixelFormat(TPixelFormat::BGRA);
      FWindowTarget->SetStyle({TTextureStyle::RenderTarget});
      FWindowTarget->Initialize();
      Target = FWindowTarget.get();
    }
    MakeCurrent();
    FDefaultFrameBuf = FrameBufferObjectClass->Create(this, false, TMultisample::None);
    FDefaultFrameBuf->AttachTexture(this, Target, TRenderTarget::Color_0);
    if (DepthStencil()) FDefaultFrameBuf->CreateDepthBuffer(Width(), Height());
    FTranslucentBuf = FrameBufferObjectClass->Create(this, false, TMultisample::None);
    // Thrown inside the try, so the catch below restores the old buffers before the error leaves.
    if (ReadGLErrors() != 0) throw EContext3DException("error: cannot create render buffers TContextOpenGLEGL");
  } catch (...) {
    KeepOldBuffers();
    throw;
  }
  // The new buffers take the old ones' places on the stack; GL's binding moves
  // with the top only when GL had it (another context may be drawing), and
  // before the old names go.
  TFrameBufferObject* OldTop = GetCurrentlyBoundBuffer();
  // TopBound is true only when GL's bound frame buffer is the old top's handle, so a binding made
  // by another context is left alone.
  const bool TopBound = OldTop != nullptr && TGLState::BoundFramebuffer() == OldTop->Handle();
  RestackDefaultBuffers();
  // For example, if GL had the old default buffer bound and the restack puts the new default on
  // top, the new handle is bound before DropRetiredBuffers deletes the old name. If the stack is
  // now empty, 0 is bound.
  if (TFrameBufferObject* NewTop = GetCurrentlyBoundBuffer(); TopBound && NewTop != OldTop) {
    TGLState::BindFramebuffer(NewTop != nullptr ? NewTop->Handle() : 0);
  }
  DropRetiredBuffers();
  // Released only after the retired frame buffers that attached it have gone.
  FRetiredWindowTarget.reset();
}

void TContextOpenGLEGL::KeepOldBuffers() noexcept {
  // Successors made part-way go first, then the window target they attached.
  RestoreRetiredBuffers();
  if (FRetiredWindowTarget) FWindowTarget = std::move(FRetiredWindowTarget);
}

// The window target is moved aside rather than destroyed, so KeepOldBuffers can put it back if the
// next DoCreateBuffer fails.
void TContextOpenGLEGL::DoFreeBuffer() {
  TCustomContextEGL::DoFreeBuffer();
  FRetiredWindowTarget = std::move(FWindowTarget);
}

// ---- The class ------------------------------------------------------------------------------------

const TContextOpenGLEGLClass& ContextOpenGLEGLClass() {
  // A function-local static, so it is built once on first call, with thread-safe initialization.
  static const TContextOpenGLEGLClass Instance;
  return Instance;
}

std::unique_ptr<TContext3D> TContextOpenGLEGLClass::NewInstance() const { return std::make_unique<TContextOpenGLEGL>(); }

// May create the shared context as a side effect, and passes on whatever that creation raises.
bool TContextOpenGLEGLClass::Valid() const {
  CreateSharedContext();
  return GSharedContext != nullptr;
}

void TContextOpenGLEGLClass::CreateSharedContext() const {
  // GSharedContext is set below before setup finishes, so a nested call made during that setup
  // returns here instead of creating a second holder.
  if (ContextDestroyed || GSharedContext != nullptr) return;
  TCustomContextEGL* Holder = nullptr;
  try {
    {
      const std::lock_guard Lock(GContextListLock);
      if (!GContextList) GContextList = std::make_unique<std::vector<std::unique_ptr<TCustomContextEGL>>>();
      GContextList->push_back(std::make_unique<TCustomContextEGL>());
      // The lock guards only the list; GSharedContext itself is written without it.
      Holder = GContextList->back().get();
    }
    GSharedContext = Holder;
    // EGL chooses a display and creates and binds the context; the entry points
    // are loaded here, so no caller can draw with a half-loaded table.
    Holder->FContext = TEGLContext::Create(DefaultContextSettings);
    // Names of an earlier context mean nothing in this one.
    TVertexArrays::Forget();
    // The state cache is invalidated before functions load and before any query runs, so stale
    // bindings from a previous context are never trusted.
    TGLState::Invalidate();
    GL::LoadFunctions();
    Log::d("Vendor: {}", TVorlaneContextOpenGLES::ClassGetString(GL_VENDOR));
    Log::d("Renderer: {}", TVorlaneContextOpenGLES::ClassGetString(GL_RENDERER));
    Log::d("Version: {}", TVorlaneContextOpenGLES::ClassGetString(GL_VERSION));
    // The extension list (several kilobytes) is not written to the terminal at
    // every start: the context report file carries it with the limits whenever a
    // context failure is reported.
    DrawBufferCount = TVorlaneContextOpenGLES::ClassGetInteger(GL_MAX_DRAW_BUFFERS);
  } catch (const std::exception& E) {
    // The failed holder goes again, so a later attempt starts from scratch.
    GSharedContext = nullptr;
    {
      const std::lock_guard Lock(GContextListLock);
      if (GContextList) {
        // If the failure came before push_back, Holder is null and no entry matches.
        std::erase_if(*GContextList, [Holder](const auto& P) { return P.get() == Holder; });
      }
    }
    RaiseInitializationException(nullptr, "Failed to initialize context: %s", {E.what()});
  }
}

void TContextOpenGLEGLClass::DestroySharedContext() const {
  // Free of effects when no shared context exists, so calling it twice is harmless.
  if (GSharedContext == nullptr) return;
  // Everything that holds GL names goes while the context still exists.
  TVorlaneContext::FreePrograms();
  TShaderManager::FinalizeAll();
  FreeContextExtensions();
  TVertexArrays::ReleaseAll();
  TGLState::Flush();
  std::unique_ptr<TCustomContextEGL> Holder;
  {
    const std::lock_guard Lock(GContextListLock);
    if (GContextList) {
      for (auto& Entry : *GContextList) {
        if (Entry.get() == GSharedContext) Holder = std::move(Entry);
      }
      // Removes the entry left empty by the move above.
      std::erase(*GContextList, nullptr);
    }
  }
  // Destroyed outside the lock. GSharedContext still points at it here, so its destructor sets
  // ContextDestroyed and the shared context is never created again.
  Holder.reset();
  GSharedContext = nullptr;
  // No cached binding may outlive the context it described.
  TGLState::Invalidate();
}

bool TContextOpenGLEGLClass::PlatformIsContextAvailable() const {
  CreateSharedContext();
  // Stricter than Valid: the holder must also own a native context.
  return GSharedContext != nullptr && GSharedContext->NativeContext() != nullptr;
}

std::string TContextOpenGLEGLClass::PlatformGetVendorName() const { return TVorlaneContextOpenGLES::ClassGetString(GL_VENDOR); }
std::string TContextOpenGLEGLClass::PlatformGetRendererName() const {
  return TVorlaneContextOpenGLES::ClassGetString(GL_RENDERER);
}
std::string TContextOpenGLEGLClass::PlatformGetVersion() const { return TVorlaneContextOpenGLES::ClassGetString(GL_VERSION); }
std::string TContextOpenGLEGLClass::PlatformGetExtensionString() const {
  return TVorlaneContextOpenGLES::ClassGetString(GL_EXTENSIONS);
}
bool TContextOpenGLEGLClass::PlatformHasAnyErrors() const { return HasGLErrors(); }
bool TContextOpenGLEGLClass::PlatformHasAnyErrors(std::int64_t& AError) const {
  return TVorlaneContextOpenGLES::ClassHasAnyErrors(AError);
}
int TContextOpenGLEGLClass::PlatformMaxTextureSize() const {
  // Returns 0 instead of querying GL when no shared context can be made. The counts further below
  // query GL without this check.
  return Valid() ? TVorlaneContextOpenGLES::ClassGetInteger(GL_MAX_TEXTURE_SIZE) : 0;
}
int TContextOpenGLEGLClass::PlatformMaxTexture3DSize() const {
  return Valid() ? TVorlaneContextOpenGLES::ClassGetInteger(GL_MAX_3D_TEXTURE_SIZE) : 0;
}
int TContextOpenGLEGLClass::PlatformTextureUnitCount() const {
  return Valid() ? TVorlaneContextOpenGLES::ClassGetInteger(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS) : 0;
}
int TContextOpenGLEGLClass::PlatformMaxTextureImageUnits() const {
  return TVorlaneContextOpenGLES::ClassGetInteger(GL_MAX_TEXTURE_IMAGE_UNITS);
}
int TContextOpenGLEGLClass::PlatformMaxVertexShaderUniformBlocks() const {
  return TVorlaneContextOpenGLES::ClassGetInteger(GL_MAX_VERTEX_UNIFORM_BLOCKS);
}
int TContextOpenGLEGLClass::PlatformMaxFragmentShaderUniformBlocks() const {
  return TVorlaneContextOpenGLES::ClassGetInteger(GL_MAX_FRAGMENT_UNIFORM_BLOCKS);
}
int TContextOpenGLEGLClass::PlatformMaxUniformBlockSize() const {
  return TVorlaneContextOpenGLES::ClassGetInteger(GL_MAX_UNIFORM_BLOCK_SIZE);
}
int TContextOpenGLEGLClass::PlatformMaxDrawBuffers() const {
  return TVorlaneContextOpenGLES::ClassGetInteger(GL_MAX_DRAW_BUFFERS);
}
bool TContextOpenGLEGLClass::PlatformTextureCompressionAllowed() const {
  return TVorlaneContext::Extensions().GetExtension("GL_ARB_texture_compression");
}
void TContextOpenGLEGLClass::PlatformSetTextureFiltering(TTexture* ATexture, TTextureStyles AStyles,
                                                         std::uint32_t ATextureKind,
                                                         std::uint32_t AInternalFormat) const {
  TVorlaneContextOpenGLES::ClassSetTextureFiltering(ATexture, AStyles, ATextureKind, AInternalFormat);
}
void TContextOpenGLEGLClass::PlatformSetPixelState(int AWidth, int AHeight, int ADepth, int ABytesPerPixel,
                                                   int APitch) const {
  // Pushes the current pixel state before changing it; every call must be paired with
  // PlatformUnsetPixelState, which pops it.
  TVorlaneContextOpenGLES::ClassPushPixelState();
  const TPixelStore Store = PixelStoreFor(AWidth, ADepth, ABytesPerPixel, APitch);
  glPixelStorei(GL_UNPACK_ALIGNMENT, Store.Alignment);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, Store.RowLength);
}
void TContextOpenGLEGLClass::PlatformUnsetPixelState() const { TVorlaneContextOpenGLES::ClassPopPixelState(); }
int TContextOpenGLEGLClass::GetTextureByTextureIndex(int ATextureIndex) const {
  return TVorlaneContextOpenGLES::ClassGetTextureByTextureIndex(ATextureIndex);
}
TBlendSetting TContextOpenGLEGLClass::GetDefaultBlending() const {
  return TVorlaneContextOpenGLES::ClassGetDefaultBlending();
}
void TContextOpenGLEGLClass::DoInitializeTexture(TTexture& ATexture) const {
  if (!Valid()) {
    const std::string Text = "TContextOpenGLEGL.DoInitializeTexture failed - invalid context";
    try {
      // A failure to write the report is only logged, so the caller still receives the
      // invalid-context exception below.
      WriteContextReport(Text);
    } catch (const std::exception& E) {
      Log::d("cannot write the context report: {}", E.what());
    }
    throw Exception(Text);
  }
  TVorlaneContextOpenGLES::ClassInitializeTexture(ATexture);
}
void TContextOpenGLEGLClass::DoFinalizeTexture(TTexture& ATexture) const {
  TVorlaneContextOpenGLES::ClassFinalizeTexture(ATexture);
}
void TContextOpenGLEGLClass::DoUpdateTexture(TTexture& ATexture, const void* ABits, int APitch) const {
  TVorlaneContextOpenGLES::ClassUpdateTexture(ATexture, ABits, APitch);
}
void TContextOpenGLEGLClass::DoInitializeShader(TContextShader& AShader) const {
  if (!Valid()) throw Exception("TContextOpenGLEGL.DoInitializeShader failed - invalid context");
  TVorlaneContextOpenGLES::ClassInitializeShader(AShader);
}
void TContextOpenGLEGLClass::DoFinalizeShader(TContextShader& AShader) const {
  TVorlaneContextOpenGLES::ClassFinalizeShader(AShader);
}

// ---- Registration -----------------------------------------------------------------------------------

void PrepareContextRegistration() {
  RegisterOpenGLClasses();
  // Shader finalization is routed through TContextManager until unregistration clears the
  // finalizer.
  TShaderManager::SetShaderFinalizer([](TContextShader& AShader) { TContextManager::FinalizeShader(AShader); });
}

void RegisterContextOpenGLEGLPlain() {
  PrepareContextRegistration();
  Log::d("Registering Vorlane3D TContextOpenGLEGL context ...");
  TContextManager::RegisterContext(&ContextOpenGLEGLClass(), true);
  Log::d("Vorlane3D TContextOpenGLEGL context registered");
}

#ifndef VORLANE_X86_VARIANT
// When VORLANE_X86_VARIANT is defined, RegisterContextOpenGLEGL is not defined here and only the
// plain variant exists.
void RegisterContextOpenGLEGL() { RegisterContextOpenGLEGLPlain(); }
#endif

void UnregisterContextOpenGLEGL() {
  Log::d("Unregistering Vorlane3D TContextOpenGLEGL context...");
  // Runs before the list is reset, because DestroySharedContext finds its holder in that list and
  // frees GL names while the context exists.
  ContextOpenGLEGLClass().DestroySharedContext();
  Log::d("Vorlane3D TContextOpenGLEGL context unregistered");
  {
    const std::lock_guard Lock(GContextListLock);
    // Destroys any holders still listed, such as ones left after a failed destroy.
    GContextList.reset();
  }
  TShaderManager::SetShaderFinalizer({});
  UnregisterOpenGLClasses();
}

} // namespace Vorlane
