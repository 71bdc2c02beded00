/*
 * Provides the shared parts of the GPU buffer, frame-buffer and mesh-buffer classes: ordinal-to-GL
 * lookup tables, the frame buffer's attachment-map bookkeeping and its removal from context
 * stacks, and the mesh buffer's per-component storage. Each concrete object is made through the
 * global class pointers, which start at abstract class objects whose Create throws. A mesh buffer
 * can act as a view of another one: every component access goes through Target(), so a view reads
 * and fills its lender's arrays. Mesh buffer methods that push or bind take the object's recursive
 * lock, so one of them can call another.
 */
#include "Vorlane.Context.Buffers.h"

#include "Vorlane.Context.h"
#include "Vorlane.DefTypes.Cache.h"
#include "Vorlane.Platform.Streams.h"
#include "Vorlane.Platform.SysUtils.h"

#include <vector>

namespace Vorlane {

namespace {
// Being noreturn lets the abstract Create bodies below end without a return statement.
[[noreturn]] void Abstract(const char* AName) { throw EAbstractError(std::string("Abstract error: ") + AName); }
} // namespace

std::uint32_t BufferUsageToGL(TBufferUsage AValue) noexcept {
  // The enum ordinal indexes the table; an ordinal past the end gives 0 rather than reading out of
  // bounds.
  static constexpr std::uint32_t Values[] = {0x88E0, 0x88E1, 0x88E2, 0x88E4, 0x88E5, 0x88E6, 0x88E8, 0x88E9, 0x88EA};
  const auto I = static_cast<std::size_t>(AValue);
  return I < std::size(Values) ? Values[I] : 0;
}

std::uint32_t BufferBindingTargetToGL(TBufferBindingTarget AValue) noexcept {
  static constexpr std::uint32_t Values[] = {0x8892, 0x8F36, 0x8F37, 0x8F3F, 0x8893, 0x88EB, 0x88EC, 0x8C2A, 0x8C8E, 0x8A11};
  const auto I = static_cast<std::size_t>(AValue);
  return I < std::size(Values) ? Values[I] : 0;
}

std::uint32_t BufferAccessModeToGL(TBufferAccessMode AValue) noexcept {
  static constexpr std::uint32_t Values[] = {0x88B8, 0x88B9, 0x88BA};
  const auto I = static_cast<std::size_t>(AValue);
  return I < std::size(Values) ? Values[I] : 0;
}

// ---- Attachment map and frame buffer (abstract parts) --------------------------------

void TFBOTextureMap::RemoveTexture(const TTexture* ATexture) {
  // A texture that has gone reads as null in its slot, so a null argument would otherwise match
  // the first such slot.
  if (ATexture == nullptr) return;
  for (std::size_t I = 0; I < FTargets.size(); ++I) {
    // Only attached slots are considered, and the loop stops after the first match, so a texture
    // held in two slots is removed from the lower one only.
    if (FAttached[I] && FTargets[I].Get() == ATexture) {
      RemoveTexture(static_cast<TRenderTarget>(I));
      return;
    }
  }
}

bool TFBOTextureMap::TextureExists(TRenderTarget ATarget, const TTexture* ATexture) const {
  const TTexture* Held = FTargets[Slot(ATarget)].Get();
  // The null check means a null ATexture never counts as present, even in a slot whose texture has
  // gone.
  return Held != nullptr && Held == ATexture;
}

int TFBOTextureMap::Count() const {
  int Result = 0;
  for (const bool Attached : FAttached) Result += Attached ? 1 : 0;
  return Result;
}

void TFBOTextureMap::RemoveAll() {
  for (std::size_t I = 0; I < FTargets.size(); ++I) {
    // Each attached slot goes through the virtual per-target RemoveTexture, so the concrete class
    // can also detach it in GL.
    if (FAttached[I]) RemoveTexture(static_cast<TRenderTarget>(I));
  }
}

TFrameBufferObject::TFrameBufferObject(TContext3D* AContext, bool AIsMultisampleBuffer, TMultisample AMultisample)
    : FContext(AContext), FIsMultisampleBuffer(AIsMultisampleBuffer),
      FMSValue(AMultisample == TMultisample::FourSamples  ? 4
               : AMultisample == TMultisample::TwoSamples ? 2
                                                          : 0),
      FTextures(FBOTextureMapClass->Create()) {}

TFrameBufferObject::~TFrameBufferObject() {
  // Every context whose stack still names this frame buffer forgets it.
  const auto Contexts = std::move(FStackedOn);
  FStackedOn.clear();
  for (const auto& Weak : Contexts) {
    if (TVorlaneContext* Context = Weak.Get()) Context->ForgetFBO(this);
  }
}

void TFrameBufferObject::LeaveContextStacks(void (*ARebind)(TFrameBufferObject* ANewTop)) noexcept {
  const auto Contexts = std::move(FStackedOn);
  FStackedOn.clear();
  for (const auto& Weak : Contexts) {
    TVorlaneContext* Context = Weak.Get();
    if (Context == nullptr) continue;
    // A true result from ForgetFBO starts the rebind, which is given whatever that context now
    // reports as its bound buffer; it may be null.
    if (Context->ForgetFBO(this) && ARebind != nullptr) ARebind(Context->GetCurrentlyBoundBuffer());
  }
}

void TFrameBufferObject::DetachTexture(TTexture* ATexture) {
  TContext3D* Context = FContext.Get();
  // Binding comes first so the map's removal acts on this frame buffer. Context may be null once
  // its context has gone.
  Bind(Context);
  try {
    if (FTextures && ATexture != nullptr) FTextures->RemoveTexture(ATexture);
  } catch (...) {
    // The buffer is unbound on both the throwing path and the normal path, so a failed removal
    // leaves no frame buffer pushed.
    Unbind(Context);
    throw;
  }
  Unbind(Context);
}

std::uint32_t TFrameBufferObject::RenderTargetToValue(TRenderTarget ATarget) noexcept {
  switch (ATarget) {
    case TRenderTarget::Color_0: return 0x8CE0;
    case TRenderTarget::Depth: return 0x8D00;
    case TRenderTarget::Stencil: return 0x8D20;
    // Colour targets after Color_0 start at ordinal 3. For example, Color_1 (3) gives 0x8CE0 + 1
    // and Color_15 (17) gives 0x8CE0 + 15.
    default: return 0x8CE0 + (static_cast<std::uint32_t>(ATarget) - 2);
  }
}

std::unique_ptr<TBufferObject> TBufferObjectClass::Create(TBufferUsage, TBufferBindingTarget) const {
  Abstract("TBufferObject.Create");
}
std::unique_ptr<TFrameBufferObject> TFrameBufferObjectClass::Create(TContext3D*, bool, TMultisample) const {
  Abstract("TFrameBufferObject.Create");
}
std::unique_ptr<TFBOTextureMap> TFBOTextureMapClass::Create() const { Abstract("TFBOTextureMap.Create"); }

const TBufferObjectClass& AbstractBufferObjectClass() {
  // The function-local static is built on first call, so the global pointers below get a live
  // object whatever order initialization runs in.
  static const TBufferObjectClass Instance;
  return Instance;
}
const TFrameBufferObjectClass& AbstractFrameBufferObjectClass() {
  static const TFrameBufferObjectClass Instance;
  return Instance;
}
const TFBOTextureMapClass& AbstractFBOTextureMapClass() {
  static const TFBOTextureMapClass Instance;
  return Instance;
}
const TBufferObjectClass* BufferObjectClass = &AbstractBufferObjectClass();
const TFrameBufferObjectClass* FrameBufferObjectClass = &AbstractFrameBufferObjectClass();
const TFBOTextureMapClass* FBOTextureMapClass = &AbstractFBOTextureMapClass();

// ---- Mesh buffer object ------------------------------------------------------------

namespace {
// The modulo keeps every ordinal inside the 18-entry arrays; Indices (17) maps to 17.
std::size_t Slot(TMeshBufferComponent AIndex) { return static_cast<std::size_t>(AIndex) % 18; }
} // namespace

TMeshBufferObject::TMeshBufferObject(TMeshBufferObject* AStaticBuffer) : FStaticBuffer(AStaticBuffer) {}

TMeshBufferObject::~TMeshBufferObject() {
  // Only this object's own arrays are reset below, so a lender's components survive the end of a
  // view.
  FAlias = nullptr;
  std::lock_guard Lock(FLock);
  for (auto& C : FComponents) C.reset();
  for (auto& C : FCompressed) C.reset();
}

TBufferObject* TMeshBufferObject::GetComponent(TMeshBufferComponent AIndex) {
  // On a view, a missing component is created in the lender's array, not in this one.
  auto& Owner = Target();
  auto& Component = Owner.FComponents[Slot(AIndex)];
  if (!Component) {
    // Indices get an element-array buffer. Every other component, All included, gets an array
    // buffer; all of them use StaticDraw usage.
    Component = AIndex == TMeshBufferComponent::Indices
                    ? BufferObjectClass->Create(TBufferUsage::StaticDraw, TBufferBindingTarget::ElementArray)
                    : BufferObjectClass->Create(TBufferUsage::StaticDraw, TBufferBindingTarget::_Array);
  }
  return Component.get();
}

bool TMeshBufferObject::ComponentAvailable(TMeshBufferComponent AIndex) const {
  return Target().FComponents[Slot(AIndex)] != nullptr;
}

bool TMeshBufferObject::GetIsCompressed(TMeshBufferComponent AIndex) const {
  return Target().FCompressed[Slot(AIndex)] != nullptr;
}

TMemoryStream* TMeshBufferObject::GetCompressed(TMeshBufferComponent AIndex) const {
  return Target().FCompressed[Slot(AIndex)].get();
}

void TMeshBufferObject::SetCompressed(TMeshBufferComponent AIndex, std::unique_ptr<TMemoryStream> AValue) {
  Target().FCompressed[Slot(AIndex)] = std::move(AValue);
}

void TMeshBufferObject::PushData(TMeshBufferComponent AIndex, const void* AData, std::intptr_t ASize) {
  std::lock_guard Lock(FLock);
  TBufferObject* Buffer = GetComponent(AIndex);
  // Push needs the buffer bound. The unbind in the catch keeps a throwing Push from leaving it
  // bound.
  Buffer->Bind();
  try {
    Buffer->Push(AData, ASize);
  } catch (...) {
    Buffer->Unbind();
    throw;
  }
  Buffer->Unbind();
}

void TMeshBufferObject::PushData(TMeshBufferComponent AIndex, const TVertexBuffer* ABuffer) {
  std::lock_guard Lock(FLock);
  if (ABuffer == nullptr) return;
  // This makes sure the component exists before the format checks.
  GetComponent(AIndex);
  if (AIndex == TMeshBufferComponent::All) {
    // The lock is recursive, so this nested PushData can take it again on the same thread.
    PushData(AIndex, ABuffer->Buffer(), ABuffer->Size());
    return;
  }
  if (AIndex == TMeshBufferComponent::Indices) throw Exception("failed to push index data to mesh buffer object");
  // Vertex travels as tightly packed positions as well: that is the layout the
  // draw reads a Vertex component with (12-byte stride).
  if (!FTempMemStream) {
    FTempMemStream = std::make_unique<TMemoryStream>();
  } else {
    // The reused stream is rewound and truncated so bytes from an earlier, longer push are not
    // sent again.
    FTempMemStream->SetPosition(0);
    FTempMemStream->SetSize(0);
  }
  // The component ordinal is passed on as a TVertexFormat to choose which attribute is extracted.
  TAnimationFrameCompression::SetSourceStream(static_cast<TVertexFormat>(AIndex), *ABuffer, *FTempMemStream);
  PushData(AIndex, FTempMemStream->Memory(), static_cast<std::intptr_t>(FTempMemStream->Size()));
}

std::unique_ptr<TMemoryStream> TMeshBufferObject::Decompress(TMeshBufferComponent AIndex) {
  std::lock_guard Lock(FLock);
  TMemoryStream* Compressed = GetCompressed(AIndex);
  if (Compressed == nullptr) throw Exception("failed to decompress mesh buffer data - component not compressed");
  // The source is rewound before and after, so the stored stream stays at 0 for its next reader.
  Compressed->SetPosition(0);
  auto Result = TAnimationFrameCompression::Decompress(*Compressed);
  Compressed->SetPosition(0);
  Result->SetPosition(0);
  return Result;
}

std::intptr_t TMeshBufferObject::BindStaticVertices() {
  std::lock_guard Lock(FLock);
  // A view uses its lender's static buffer. The lock held is this object's own, not the static
  // buffer's.
  TMeshBufferObject* Static = Target().FStaticBuffer.Get();
  if (Static == nullptr) throw Exception("failed to bind vertices - static buffer not assigned");
  // The static buffer's All component is created on demand if it is missing, and Bind's returned
  // size is passed back to the caller.
  return Static->GetComponent(TMeshBufferComponent::All)->Bind();
}

void TMeshBufferObject::UnbindStaticVertices() {
  std::lock_guard Lock(FLock);
  TMeshBufferObject* Static = Target().FStaticBuffer.Get();
  if (Static == nullptr) throw Exception("failed to unbind vertices - static buffer not assigned");
  Static->GetComponent(TMeshBufferComponent::All)->Unbind();
}

std::intptr_t TMeshBufferObject::BindStaticIndices() {
  std::lock_guard Lock(FLock);
  TMeshBufferObject* Static = Target().FStaticBuffer.Get();
  if (Static == nullptr) throw Exception("failed to bind indices - static buffer not assigned");
  return Static->GetComponent(TMeshBufferComponent::Indices)->Bind();
}

void TMeshBufferObject::UnbindStaticIndices() {
  std::lock_guard Lock(FLock);
  TMeshBufferObject* Static = Target().FStaticBuffer.Get();
  if (Static == nullptr) throw Exception("failed to unbind indices - static buffer not assigned");
  Static->GetComponent(TMeshBufferComponent::Indices)->Unbind();
}

void TMeshBufferObject::ClearAll() {
  std::lock_guard Lock(FLock);
  // A view owns nothing: clearing it ends the view, and the source keeps its data.
  FAlias = nullptr;
  // These resets use the arrays directly rather than through Target(), so they never touch a
  // lender's data.
  for (auto& C : FComponents) C.reset();
  for (auto& C : FCompressed) C.reset();
}

void TMeshBufferObject::AssignBufferObject(TMeshBufferObject* ABuffer) {
  if (ABuffer == nullptr || ABuffer == this) return;
  // Kind and line width are copied once, at assignment, and do not follow later changes to
  // ABuffer.
  FKind = ABuffer->FKind;
  FLineWidth = ABuffer->FLineWidth;
  // Taking ABuffer's Target() means that viewing a view points at its lender, so Target() never
  // needs more than one hop.
  FAlias = &ABuffer->Target();
}

} // namespace Vorlane
