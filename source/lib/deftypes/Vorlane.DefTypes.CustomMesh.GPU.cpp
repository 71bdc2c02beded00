// The GPU copy of a mesh definition: a mesh buffer object built, refreshed,
// linked and freed on the main thread, where the GL context lives.

#include "Vorlane.DefTypes.Mesh.h"

#include "Vorlane.Context.Buffers.h"
#include "Vorlane.Context.EGL.h"

#include "Vorlane.Platform.Threads.h"

#include <fmt/format.h>

#include <memory>
#include <utility>

namespace Vorlane {

void TMeshBufferObjectDeleter::operator()(TMeshBufferObject* AObject) const noexcept { delete AObject; }

namespace {

using TOwnedBuffer = std::unique_ptr<TMeshBufferObject, TMeshBufferObjectDeleter>;

// GL names are freed where the context is current: at once on the main thread,
// queued from anywhere else. The object no longer belongs to any definition.
void FreeOnMainThread(TOwnedBuffer ABuffer) {
  if (!ABuffer) return;
  if (IsMainThread()) {
    ABuffer.reset();
    return;
  }
  auto Shared = std::make_shared<TOwnedBuffer>(std::move(ABuffer));
  TThread::Queue([Shared] { Shared->reset(); });
}

} // namespace

TCustomMeshDef::~TCustomMeshDef() {
  UnlinkMeshBuffer();
  FBufferObject.reset();
  FMaterial.reset();
}

void TCustomMeshDef::SetIsStatic(bool AValue) {
  if (!AValue) {
    FBufferObject.reset();
    FIsStatic = false;
    return;
  }
  if (FIsStatic && FBufferObject) return;
  int Kind = static_cast<int>(TVorlanePrimitivesKind::Triangles);
  // A GPU buffer must never be drawn with indices beyond its vertices, so a bad
  // index refuses the static copy before anything changes.
  if (HasData()) CheckIndicesInRange();
  if (FBufferObject) {
    Kind = static_cast<int>(FBufferObject->Kind());
    if (FBuffersLinked) {
      // A borrowed view: ending it frees nothing of the definition it came from.
      UnlinkMeshBuffer();
    } else {
      FreeOnMainThread(std::move(FBufferObject));
    }
  }
  if (!HasData()) return;
  FIsStatic = true;
  QueueBuildStaticBuffer(Kind);
}

void TCustomMeshDef::QueueBuildStaticBuffer(int AKind) {
  // The work reads the definition when it runs; the token drops it when the
  // definition is gone by then.
  TThread::Queue([this, AKind] { BuildStaticBuffer(AKind); }, std::weak_ptr<void>(FLifetime));
}

void TCustomMeshDef::BuildStaticBuffer(int AKind) {
  // Static may have been switched off, or the data dropped, since the work was queued.
  // Without a current GL context (a program or test without GPU) there is nowhere
  // to make the buffer: the mesh draws from its sources until it is made static again.
  if (!FIsStatic || !HasData() || !GLContextIsCurrent()) return;
  CheckIndicesInRange();
  TOwnedBuffer Buffer(new TMeshBufferObject(nullptr));
  Buffer->SetKind(static_cast<TVorlanePrimitivesKind>(AKind));
  if (TVertexBuffer* Vertices = VertexSourceField()) Buffer->PushData(TMeshBufferComponent::All, Vertices);
  if (TIndexBuffer* Indices = IndexSourceField()) {
    Buffer->PushData(TMeshBufferComponent::Indices, Indices->Buffer(), static_cast<std::intptr_t>(Indices->Size()));
  }
  Buffer->SetStaticBuffer(Buffer.get());
  if (FBuffersLinked) UnlinkMeshBuffer();
  FBufferObject = std::move(Buffer);
}

void TCustomMeshDef::UpdateMeshBuffer() {
  int Kind = static_cast<int>(TVorlanePrimitivesKind::Triangles);
  if (FBufferObject) {
    Kind = static_cast<int>(FBufferObject->Kind());
    if (FBuffersLinked) UnlinkMeshBuffer();
    else FBufferObject.reset();
  }
  if (FIsStatic && HasData()) QueueBuildStaticBuffer(Kind);
}

void TCustomMeshDef::PushBufferData() {
  TMeshBufferObject* Buffer = BufferObject();
  if (!FIsStatic || !Buffer || !HasData()) return;
  CheckIndicesInRange();
  Buffer->PushData(TMeshBufferComponent::All, VertexSourceField());
  Buffer->PushData(TMeshBufferComponent::Indices, IndexSourceField()->Buffer(),
                   static_cast<std::intptr_t>(IndexSourceField()->Size()));
}

void TCustomMeshDef::RefreshMeshBuffer(bool ASync) {
  if (!FIsStatic || !BufferObject() || !HasData()) return;
  if (ASync) {
    TThread::Queue([this] { PushBufferData(); }, std::weak_ptr<void>(FLifetime));
  } else {
    PushBufferData();
  }
}

std::int64_t TCustomMeshDef::BufferObjectInstanceSize() noexcept {
  return static_cast<std::int64_t>(sizeof(TMeshBufferObject));
}

TMeshBufferObject* TCustomMeshDef::BufferObject() const noexcept {
  if (!FBuffersLinked) return FBufferObject.get();
  // The view follows the lender's copy as it is now: the lender may have made it anew,
  // freed it, or gone.
  TMeshBufferObject* Lent = FLender ? FLender->BufferObject() : nullptr;
  if (Lent == nullptr || !FBufferObject) return nullptr;
  FBufferObject->AssignBufferObject(Lent);
  return FBufferObject.get();
}

void TCustomMeshDef::LinkMeshBuffer(TCustomMeshDef* ALender) {
  for (const TCustomMeshDef* Def = ALender; Def != nullptr; Def = Def->FBuffersLinked ? Def->FLender.Get() : nullptr)
    if (Def == this) throw Exception(fmt::format("mesh \"{}\" cannot share its own data", Id()));
  UnlinkMeshBuffer();
  // An own buffer object is replaced by the view; its GL names go where GL is current.
  FreeOnMainThread(std::move(FBufferObject));
  FBuffersLinked = true;
  FBufferObject.reset(new TMeshBufferObject(nullptr));
  FLender = ALender;
  FIsStatic = true;
  InvalidateBoundingBox();
}

void TCustomMeshDef::UnlinkMeshBuffer() {
  if (!FBuffersLinked) return;
  if (FBufferObject) FBufferObject->ClearAssignedBufferObject();
  FBufferObject.reset();
  // The borrowed sources stay their owner's; the definition's own come back.
  FLender = nullptr;
  FBuffersLinked = false;
  InvalidateBoundingBox();
}

} // namespace Vorlane
