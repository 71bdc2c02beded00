#pragma once
// The Linux end of the framework context: the one native OpenGL context of the
// process, created through EGL (Mesa's surfaceless platform first, the default
// display second) as an OpenGL 4.3 compatibility-profile context, the queries
// that depend on it, and the registration of TContextOpenGLEGL as the platform's
// default context class. No window system is involved: window and texture
// contexts alike draw into frame buffer objects.

#include "Vorlane.Context.EGL.h"
#include "Vorlane.Context.GLES.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace Vorlane {

/// The settings the shared context is created with; a test may ask for a debug
/// context before the first context exists.
extern TEGLContextSettings DefaultContextSettings;
/// The window handle handed to the last window context (kept for callers; EGL needs none).
extern TWindowHandle SharedWindowHandle;
/// Set once the shared holder is destroyed; the shared context is never created again.
extern bool ContextDestroyed;

/// Holds the native context (only the shared holder has one) and answers the
/// queries that depend on it.
class TCustomContextEGL : public TVorlaneContextOpenGLES {
  VORLANE_CLASS(TCustomContextEGL, TVorlaneContextOpenGLES)
public:
  /// A bare object; used for the shared holder.
  TCustomContextEGL();
  ~TCustomContextEGL() override;

  static void SetWindowHandle(TWindowHandle AHandle) noexcept { SharedWindowHandle = AHandle; }
  /// Compiles one stage as a check and returns GL's copy of the source.
  static std::string CompileShader(std::uint32_t AType, std::span<const std::uint8_t> ACode);
  /// The native context of the shared holder; null on drawing contexts.
  TEGLContext* NativeContext() const noexcept { return FContext.get(); }

protected:
  void DoCreateBuffer() override {}
  void DoSetScissorRect(const TRect&) override {}

private:
  friend class TContextOpenGLEGLClass;
  std::unique_ptr<TEGLContext> FContext;
};

/// The context class registered as the platform's default.
class TContextOpenGLEGL : public TCustomContextEGL {
  VORLANE_CLASS(TContextOpenGLEGL, TCustomContextEGL)
public:
  ~TContextOpenGLEGL() override;
  /// Makes the shared native context current (drawing contexts have none of their own).
  void MakeCurrent();

protected:
  /// A window context gets its frame buffer at once; it draws into a texture of its own.
  void CreateFromWindow(TWindowHandle AParent, int AWidth, int AHeight, TMultisample AMultisample,
                        bool ADepthStencil) override;
  void CreateFromTexture(TTexture* ATexture, TMultisample AMultisample, bool ADepthStencil) override;
  /// A frame buffer with the context's texture (a window context's own one) as colour 0.
  void DoCreateBuffer() override;
  void DoFreeBuffer() override;

private:
  /// The colour target of a window context, of the context's size; null for texture contexts.
  std::unique_ptr<TTexture> FWindowTarget;
  // The window target of the buffers a resize took off, kept as long as they are.
  std::unique_ptr<TTexture> FRetiredWindowTarget;
  /// A resize that cannot make its buffers keeps the old ones.
  void KeepOldBuffers() noexcept;
};

/// Class operations of TContextOpenGLEGL.
class TContextOpenGLEGLClass : public TVorlaneContextClass {
public:
  std::string ClassName() const override { return "TContextOpenGLEGL"; }
  bool Valid() const override;
  void CreateSharedContext() const override;
  void DestroySharedContext() const override;
  bool PlatformIsContextAvailable() const override;
  std::string PlatformGetVendorName() const override;
  std::string PlatformGetRendererName() const override;
  std::string PlatformGetVersion() const override;
  std::string PlatformGetExtensionString() const override;
  bool PlatformHasAnyErrors() const override;
  bool PlatformHasAnyErrors(std::int64_t& AError) const override;
  TContextShaderArch PlatformGetShaderArch() const override { return TContextShaderArch::GLSL; }
  int PlatformMaxTextureSize() const override;
  int PlatformMaxTexture3DSize() const override;
  int PlatformTextureUnitCount() const override;
  int PlatformMaxTextureImageUnits() const override;
  int PlatformMaxVertexShaderUniformBlocks() const override;
  int PlatformMaxFragmentShaderUniformBlocks() const override;
  int PlatformMaxUniformBlockSize() const override;
  int PlatformMaxDrawBuffers() const override;
  int PlatformMaxLightCount() const override { return 32; }
  TContextStyles PlatformStyle() const override { return {TContextStyle::RenderTargetFlipped}; }
  bool PlatformTextureCompressionAllowed() const override;
  void PlatformSetTextureFiltering(TTexture* ATexture, TTextureStyles AStyles, std::uint32_t ATextureKind,
                                   std::uint32_t AInternalFormat) const override;
  /// Saves the client pixel-store state, then sets unpack alignment and row length.
  void PlatformSetPixelState(int AWidth, int AHeight, int ADepth, int ABytesPerPixel, int APitch) const override;
  void PlatformUnsetPixelState() const override;
  int GetTextureByTextureIndex(int ATextureIndex) const override;
  TBlendSetting GetDefaultBlending() const override;

  void DoInitializeTexture(TTexture& ATexture) const override;
  void DoFinalizeTexture(TTexture& ATexture) const override;
  void DoUpdateTexture(TTexture& ATexture, const void* ABits, int APitch) const override;
  void DoInitializeShader(TContextShader& AShader) const override;
  void DoFinalizeShader(TContextShader& AShader) const override;

protected:
  std::unique_ptr<TContext3D> NewInstance() const override;
};

/// The class object registered with the context manager.
const TContextOpenGLEGLClass& ContextOpenGLEGLClass();
/// The shared holder, or null.
TCustomContextEGL* SharedContext();

/// Unpack alignment and row length for a pixel upload: (4, pitch / 4) for rows
/// of 4-byte pixels whose pitch is not width * 4 (2D only), else (1, 0).
struct TPixelStore {
  int Alignment;
  int RowLength;
};
TPixelStore PixelStoreFor(int AWidth, int ADepth, int ABytesPerPixel, int APitch) noexcept;

/// Registers the OpenGL classes and TContextOpenGLEGL as default context class
/// (the x86 variant wraps this and logs a failure instead of raising).
void RegisterContextOpenGLEGL();
/// Installs the OpenGL classes and lets the shader registry release compiled shaders.
void PrepareContextRegistration();
/// Registration with its two log lines and nothing around it.
void RegisterContextOpenGLEGLPlain();
/// Frees the programs, shaders and shared context, and the contexts left in the list.
void UnregisterContextOpenGLEGL();

} // namespace Vorlane
