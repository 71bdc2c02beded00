#pragma once
// GPU buffer objects, frame buffer objects with their attachment maps, and the
// mesh buffer object that holds one mesh's vertex and index data per component,
// on the GPU or compressed in memory. The abstract classes are made through the
// class-reference globals, which hold the OpenGL classes once they are registered.

#include "Vorlane.Context.Types.h"
#include "Vorlane.Platform.Colors.h"
#include "Vorlane.Platform.EnumSet.h"
#include "Vorlane.Platform.GuardedPtr.h"
#include "Vorlane.Platform.Math.h"
#include "Vorlane.Platform.MeshData.h"

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Vorlane {

class TContext3D;
class TMemoryStream;
class TShaderProgram;
class TTexture;
class TVorlaneContext;

enum class TRenderTarget : std::uint8_t {
  Color_0, Depth, Stencil, Color_1, Color_2, Color_3, Color_4, Color_5, Color_6, Color_7, Color_8, Color_9,
  Color_10, Color_11, Color_12, Color_13, Color_14, Color_15
};
using TRenderTargets = TEnumSet<TRenderTarget>;

enum class TBufferUsage : std::uint8_t {
  StreamDraw, StreamRead, StreamCopy, StaticDraw, StaticRead, StaticCopy, DynamicDraw, DynamicRead, DynamicCopy
};
enum class TBufferBindingTarget : std::uint8_t {
  _Array, CopyRead, CopyWrite, DrawIndirect, ElementArray, PixelPack, PixelUnpack, Texture, TransformFeedback, Uniform
};
enum class TBufferAccessMode : std::uint8_t { ReadOnly, WriteOnly, ReadWrite };

/// GL values; any other ordinal gives 0.
std::uint32_t BufferUsageToGL(TBufferUsage AValue) noexcept;
std::uint32_t BufferBindingTargetToGL(TBufferBindingTarget AValue) noexcept;
std::uint32_t BufferAccessModeToGL(TBufferAccessMode AValue) noexcept;

/// One GPU buffer. Used on the GL thread only.
class TBufferObject {
public:
  virtual ~TBufferObject() = default;
  TBufferObject(const TBufferObject&) = delete;
  TBufferObject& operator=(const TBufferObject&) = delete;

  std::uint32_t Handle() const noexcept { return FHandle; }
  std::intptr_t Size() const noexcept { return FSize; }
  TBufferUsage Usage() const noexcept { return FUsage; }
  TBufferBindingTarget Target() const noexcept { return FTarget; }
  bool Binded() const noexcept { return FBinded; }
  std::uint32_t BindingPoint() const noexcept { return FBindingPoint; }
  std::uint32_t BlockIndex() const noexcept { return FBlockIndex; }
  bool Linked() const noexcept { return FLinked; }

  /// Binds and returns Size; raises "failed to bind - buffer object already bound".
  virtual std::intptr_t Bind() = 0;
  /// Raises "failed to unbind - buffer object not bound".
  virtual void Unbind() = 0;
  /// Replaces the data store with ASize bytes from AData; the buffer must be bound.
  virtual void Push(const void* AData, std::intptr_t ASize) = 0;
  virtual void* SynchronizedMap(TBufferAccessMode AMode) = 0;
  virtual void SynchronizedUnmap() = 0;
  virtual void Clear() = 0;
  virtual void LinkWithBindingPoint(std::uint32_t ABindingPoint, bool AErrorCheck) = 0;
  virtual void LinkWithShaderProgram(const TShaderProgram* AProgram, const std::string& ABlockName, const void* AData,
                                     std::uint32_t ASize, bool AErrorCheck) = 0;
  /// The next LinkWithShaderProgram looks the block index up again.
  virtual void Unlink() noexcept { FLinked = false; }

protected:
  TBufferObject(TBufferUsage AUsage, TBufferBindingTarget ATarget) : FUsage(AUsage), FTarget(ATarget) {}
  std::uint32_t FHandle = 0;
  std::intptr_t FSize = 0;
  TBufferUsage FUsage;
  TBufferBindingTarget FTarget;
  bool FBinded = false;
  std::uint32_t FBindingPoint = 0;
  std::uint32_t FBlockIndex = 0;
  bool FLinked = false;
};

/// The textures attached to a frame buffer, one slot per render target; it
/// neither owns nor frees them. A texture freed while attached reads null in its
/// slot, which stays attached (in GL too) until it is removed.
class TFBOTextureMap {
public:
  virtual ~TFBOTextureMap() = default;
  /// AApiTarget is the API's texture target the texture was attached with, so
  /// that detaching needs nothing of the texture (which may be gone by then);
  /// 0 when not known.
  void AddTexture(TTexture* ATexture, TRenderTarget ATarget, std::uint32_t AApiTarget = 0) {
    FTargets[Slot(ATarget)] = ATexture;
    FApiTargets[Slot(ATarget)] = AApiTarget;
    FAttached[Slot(ATarget)] = ATexture != nullptr;
  }
  virtual void RemoveTexture(TRenderTarget ATarget) = 0;
  /// Removes the first target (in enumeration order) that holds ATexture.
  void RemoveTexture(const TTexture* ATexture);
  bool TextureExists(TRenderTarget ATarget, const TTexture* ATexture) const;
  /// The texture of the slot; null when there is none or it has gone.
  TTexture* GetTextureByTarget(TRenderTarget ATarget) const { return FTargets[Slot(ATarget)].Get(); }
  /// The attached slots, those whose texture has gone included.
  int Count() const;
  void Clear() { RemoveAll(); }
  void RemoveAll();

protected:
  static std::size_t Slot(TRenderTarget ATarget) { return static_cast<std::size_t>(ATarget) % 18; }
  std::array<TGuardedPtr<TTexture>, 18> FTargets{};
  // How each slot was attached: detaching needs nothing of its texture.
  std::array<std::uint32_t, 18> FApiTargets{};
  std::array<bool, 18> FAttached{};
};

/// An off-screen frame buffer. Freed while it is bound, it leaves the stack of
/// every context it was bound on (and the frame buffer below it is bound again).
class TFrameBufferObject : public TObject {
public:
  ~TFrameBufferObject() override;
  TFrameBufferObject(const TFrameBufferObject&) = delete;
  TFrameBufferObject& operator=(const TFrameBufferObject&) = delete;

  bool HasHandle() const noexcept { return FHandle != 0; }
  std::uint32_t Handle() const noexcept { return FHandle; }
  /// The context whose stack the frame buffer's own work binds it on; null once
  /// that context is gone (the work then binds it in GL alone).
  TContext3D* Context() const noexcept { return FContext.Get(); }
  void SetContext(TContext3D* AContext) noexcept { FContext = AContext; }
  TPoint Size() const noexcept { return FSize; }
  std::uint32_t DepthBuf() const noexcept { return FDepthBuf; }
  std::uint32_t RenderBuf() const noexcept { return FRenderBuf; }
  bool IsMultisampleBuffer() const noexcept { return FIsMultisampleBuffer; }
  int MSValue() const noexcept { return FMSValue; }
  TFBOTextureMap& Textures() const noexcept { return *FTextures; }

  virtual void Reset() = 0;
  virtual void CheckMaxAttachments(TRenderTarget ATarget) = 0;
  virtual void AttachTexture(TContext3D* AContext, TTexture* ATexture, TRenderTarget ATarget) = 0;
  virtual void DetachTexture(TTexture* ATexture);
  TTexture* GetTextureByRenderTarget(TRenderTarget ATarget) const { return FTextures->GetTextureByTarget(ATarget); }
  virtual void CreateRenderBuffer(int AWidth, int AHeight) = 0;
  virtual void DestroyRenderBuffer() noexcept = 0;
  virtual void CreateDepthBuffer(int AWidth, int AHeight) = 0;
  virtual void DestroyDepthBuffer() noexcept = 0;
  virtual void AttachDepthBuffer(std::uint32_t ABufId, TPoint ASize) = 0;
  void DetachDepthBuffer() {}
  /// Binds, and pushes itself on AContext's frame-buffer stack when it is the framework's.
  virtual void Bind(TContext3D* AContext) = 0;
  /// Pops and rebinds the frame buffer now on top (0 when none).
  virtual void Unbind(TContext3D* AContext) = 0;
  static std::uint32_t RenderTargetToValue(TRenderTarget ATarget) noexcept;
  virtual void Resize(int AWidth, int AHeight) = 0;
  /// Selects the draw buffers of the colour targets in ATargets (bound by the caller).
  virtual void Prepare(TRenderTargets ATargets) = 0;
  void Clear(TRenderTarget ATarget, const TAlphaColorF& AColor, float ADepth, std::uint32_t AStencil, bool AForceDraw) {
    Clear(TRenderTargets{ATarget}, AColor, ADepth, AStencil, AForceDraw);
  }
  virtual void Clear(TRenderTargets ATargets, const TAlphaColorF& AColor, float ADepth, std::uint32_t AStencil,
                     bool AForceDraw) = 0;
  /// Completeness of the bound frame buffer; raises the explanatory messages.
  virtual bool CheckStatus() = 0;

protected:
  TFrameBufferObject(TContext3D* AContext, bool AIsMultisampleBuffer, TMultisample AMultisample);
  /// Takes this frame buffer out of the stacks of the contexts it is bound on;
  /// ARebind is called with the new top of each stack it was on top of (null
  /// for an empty stack). The OpenGL class calls it first in its destructor, to
  /// bind that top while its own name still exists.
  void LeaveContextStacks(void (*ARebind)(TFrameBufferObject* ANewTop)) noexcept;

  std::uint32_t FHandle = 0;
  // The context it was made for; anyone may make a frame buffer for a context
  // and keep it past that context's end.
  TGuardedPtr<TContext3D> FContext;
  TPoint FSize;
  std::uint32_t FDepthBuf = 0;
  bool FOwnsDepthBuf = false;
  std::uint32_t FStencilBuf = 0;
  std::uint32_t FRenderBuf = 0;
  bool FOwnsRenderBuf = false;
  bool FIsMultisampleBuffer;
  int FMSValue = 0;
  std::unique_ptr<TFBOTextureMap> FTextures;

private:
  friend class TVorlaneContext;
  // The contexts whose frame-buffer stack names this object; each context adds
  // itself on a push and takes itself out when the last entry leaves its stack.
  std::vector<TGuardedPtr<TVorlaneContext>> FStackedOn;
};

/// Class operations that make the buffer objects of the installed classes.
class TBufferObjectClass {
public:
  virtual ~TBufferObjectClass() = default;
  [[nodiscard]] virtual std::unique_ptr<TBufferObject> Create(TBufferUsage AUsage, TBufferBindingTarget ATarget) const;
};
class TFrameBufferObjectClass {
public:
  virtual ~TFrameBufferObjectClass() = default;
  [[nodiscard]] virtual std::unique_ptr<TFrameBufferObject> Create(TContext3D* AContext, bool AIsMultisampleBuffer,
                                                                   TMultisample AMultisample) const;
};
class TFBOTextureMapClass {
public:
  virtual ~TFBOTextureMapClass() = default;
  [[nodiscard]] virtual std::unique_ptr<TFBOTextureMap> Create() const;
};

extern const TBufferObjectClass* BufferObjectClass;
extern const TFrameBufferObjectClass* FrameBufferObjectClass;
extern const TFBOTextureMapClass* FBOTextureMapClass;
const TBufferObjectClass& AbstractBufferObjectClass();
const TFrameBufferObjectClass& AbstractFrameBufferObjectClass();
const TFBOTextureMapClass& AbstractFBOTextureMapClass();

// ---- Mesh buffer object -------------------------------------------------------

enum class TMeshBufferComponent : std::uint8_t {
  Vertex, Normal, Color0, Color1, Color2, Color3, ColorF0, ColorF1, ColorF2, ColorF3, TexCoord0, TexCoord1,
  TexCoord2, TexCoord3, BiNormal, Tangent, All, Indices
};

/// One mesh's GPU vertex and index data per component, with optional compressed
/// streams and a static companion that carries data shared by several of these.
class TMeshBufferObject : public TObject {
public:
  explicit TMeshBufferObject(TMeshBufferObject* AStaticBuffer = nullptr);
  ~TMeshBufferObject() override;
  TMeshBufferObject(const TMeshBufferObject&) = delete;
  TMeshBufferObject& operator=(const TMeshBufferObject&) = delete;

  TVorlanePrimitivesKind Kind() const noexcept { return FKind; }
  void SetKind(TVorlanePrimitivesKind AValue) noexcept { FKind = AValue; }
  float LineWidth() const noexcept { return FLineWidth; }
  void SetLineWidth(float AValue) noexcept { FLineWidth = AValue; }
  TMeshBufferObject* StaticBuffer() const noexcept { return Target().FStaticBuffer.Get(); }
  void SetStaticBuffer(TMeshBufferObject* AValue) { FStaticBuffer = AValue; }

  /// The component's buffer, made on first use; never null.
  TBufferObject* GetComponent(TMeshBufferComponent AIndex);
  bool ComponentAvailable(TMeshBufferComponent AIndex) const;
  bool GetIsCompressed(TMeshBufferComponent AIndex) const;
  TMemoryStream* GetCompressed(TMeshBufferComponent AIndex) const;
  /// Takes AValue (null clears), freeing the previous stream.
  void SetCompressed(TMeshBufferComponent AIndex, std::unique_ptr<TMemoryStream> AValue);

  void PushData(TMeshBufferComponent AIndex, const void* AData, std::intptr_t ASize);
  /// All: the whole buffer. Vertex: tightly packed positions (12 bytes each), the
  /// layout the draw reads. Other attributes: that attribute tightly packed.
  /// Indices raise "failed to push index data to mesh buffer object".
  void PushData(TMeshBufferComponent AIndex, const TVertexBuffer* ABuffer);
  /// The uncompressed data of the component's stream, at position 0; the caller owns it.
  [[nodiscard]] std::unique_ptr<TMemoryStream> Decompress(TMeshBufferComponent AIndex);

  std::intptr_t BindStaticVertices();
  void UnbindStaticVertices();
  std::intptr_t BindStaticIndices();
  void UnbindStaticIndices();
  bool IsStaticBufferAvailable() const noexcept { return Target().FStaticBuffer.Get() != nullptr; }
  void ClearAll();

  /// Makes this object a view of ABuffer that shares its components without
  /// owning them; ClearAssignedBufferObject ends the view, and so does the end of
  /// ABuffer (the view then shows its own, empty, components). A view is never
  /// freed through its references, so forgetting to clear it cannot free twice.
  void AssignBufferObject(TMeshBufferObject* ABuffer);
  void ClearAssignedBufferObject() noexcept { FAlias = nullptr; }
  bool IsAlias() const noexcept { return FAlias.Get() != nullptr; }

private:
  TMeshBufferObject& Target() noexcept { return FAlias.Get() != nullptr ? *FAlias.Get() : *this; }
  const TMeshBufferObject& Target() const noexcept { return FAlias.Get() != nullptr ? *FAlias.Get() : *this; }

  TVorlanePrimitivesKind FKind = TVorlanePrimitivesKind::Triangles;
  float FLineWidth = 1.0f;
  std::array<std::unique_ptr<TBufferObject>, 18> FComponents;
  std::array<std::unique_ptr<TMemoryStream>, 18> FCompressed;
  // This object itself, or another's: an animation frame's is set anew each time
  // the frame is fetched for a draw, from the mesh's buffer as it is then. Weak:
  // the mesh may drop its buffer while the frame lives.
  TGuardedPtr<TMeshBufferObject> FStaticBuffer;
  std::unique_ptr<TMemoryStream> FTempMemStream;
  // Weak: the lender may free its buffer, or drop it by making its definition
  // non-static, while the view lives.
  TGuardedPtr<TMeshBufferObject> FAlias;
  mutable std::recursive_mutex FLock;
};

} // namespace Vorlane
