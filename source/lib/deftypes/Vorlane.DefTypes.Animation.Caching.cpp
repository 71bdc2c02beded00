// The caching side of an animation definition: its state, its frame stores and the
// lookup of a stored frame for drawing, all under the definition's own lock.

#include "Vorlane.DefTypes.Animation.h"

#include "Vorlane.DefTypes.Cache.Animation.h"
#include "Vorlane.DefTypes.Mesh.h"
#include "Vorlane.DefTypes.Model.h"

#include "Vorlane.Context.Buffers.h"
#include "Vorlane.DefTypes.Cache.h"
#include "Vorlane.Platform.Log.h"
#include "Vorlane.Platform.MeshData.h"
#include "Vorlane.Platform.Threads.h"

#include <fmt/format.h>

namespace Vorlane {

void TAnimationDef::Cache(TObject* ACache) {
  auto* Caching = dynamic_cast<TAnimationCaching*>(ACache);
  if (!Caching)
    throw EInvalidCast("Invalid class typecast");
  // Refused before anything of this definition changes (its flags, its lock).
  if (Caching->Running())
    throw Exception("failed to cache model animations - the caching object is already running");
  // A run that must happen on the main thread takes the lock there, so the lock is
  // never held by a thread that waits for the main thread.
  if (Caching->NeedsMainThread()) {
    std::exception_ptr Failure;
    TThread::Synchronize([&] {
      try {
        Cache(ACache);
      } catch (...) {
        Failure = std::current_exception();
      }
    });
    if (Failure)
      std::rethrow_exception(Failure);
    return;
  }
  // The run's callbacks pin this clip: it outlives the run and its lock.
  const std::lock_guard Lock(FLock);
  FCachingFlags = Caching->Flags();
  Caching->Execute(this);
}

void TAnimationDef::InitializeCaching(TMeshDef* AMesh) {
  if (!AMesh)
    return;
  {
    std::lock_guard Lock(FLock);
    FHasBuffers = true;
    if (!dynamic_cast<TModelDef*>(AMesh)) {
      if (GetBuffer(AMesh))
        throw EListError("Duplicates not allowed");
      auto Buffer = std::make_unique<TAnimationBuffer>(this, AMesh);
      Buffer->SetBufferedFrames(0);
      Buffer->SetFrameCount(FFrameCount);
      FBuffers.emplace_back(AMesh, std::move(Buffer));
    }
    AMesh->Traverse(false, [this](TTransformDef*, int, TTransformDef* AChild) {
      if (auto* Child = dynamic_cast<TMeshDef*>(AChild))
        InitializeCaching(Child);
      return true;
    });
  }
  std::lock_guard Lock(FLock);
  FBufferingState = TAnimationBufferingState::Started;
}

void TAnimationDef::FinalizeCaching() {
  std::lock_guard Lock(FLock);
  FBufferingState = TAnimationBufferingState::Ready;
}

void TAnimationDef::AbortCaching() {
  std::lock_guard Lock(FLock);
  FBuffers.clear();
  FHasBuffers = false;
  FBufferingState = TAnimationBufferingState::None;
}

TAnimationBuffer* TAnimationDef::StartCaching(const TMeshDef* AMesh) {
  std::lock_guard Lock(FLock);
  if (FBufferingState == TAnimationBufferingState::Ready)
    return nullptr;
  return GetBuffer(AMesh);
}

void TAnimationDef::CacheFrame(TAnimationBuffer* ABuffer, const TVertexBuffer* AVertices, const TIndexBuffer* AIndices,
                               TAnimationCachingFlags AFlags) {
  std::lock_guard Lock(FLock);
  if (!ABuffer || !AVertices || !AIndices)
    return;
  if (ABuffer->BufferedFrames() >= ABuffer->FrameCount()) {
    FBufferingState = TAnimationBufferingState::Cached;
    return;
  }
  FBufferingState = TAnimationBufferingState::Caching;
  TMeshBufferObject* Frame = ABuffer->Frame(ABuffer->BufferedFrames());
  const bool Compressed = AFlags.Contains(TAnimationCachingFlag::Compressed);
  const bool Positions = AFlags.Contains(TAnimationCachingFlag::VertexPosition);
  if (Compressed && Positions)
    Frame->SetCompressed(TMeshBufferComponent::Vertex,
                         TAnimationFrameCompression::Compress(TVertexFormat::Vertex, *AVertices));
  else if (Compressed)
    Frame->SetCompressed(TMeshBufferComponent::All, TAnimationFrameCompression::Compress(AVertices->Buffer(), AVertices->Size()));
  else if (Positions)
    Frame->PushData(TMeshBufferComponent::Vertex, AVertices);
  else
    Frame->PushData(TMeshBufferComponent::All, AVertices->Buffer(), AVertices->Size());
  ABuffer->SetBufferedFrames(ABuffer->BufferedFrames() + 1);
  if (ABuffer->BufferedFrames() >= ABuffer->FrameCount())
    FBufferingState = TAnimationBufferingState::Cached;
}

void TAnimationDef::StopCaching(TAnimationBuffer* ABuffer) {
  std::lock_guard Lock(FLock);
  if (ABuffer)
    ABuffer->SetIsBuffered(true);
}

TMeshBufferObject* TAnimationDef::GetNextCacheFrame(const TMeshDef* AMesh, int AFrame) {
  std::lock_guard Lock(FLock);
  if (FBufferingState != TAnimationBufferingState::Ready || !FHasBuffers)
    return nullptr;
  TAnimationBuffer* Buffer = GetBuffer(AMesh);
  if (!Buffer)
    return nullptr;
  try {
    if (Buffer->FrameCount() == 0)
      return nullptr;
    TMeshBufferObject* Frame = Buffer->Frame(AFrame >= 0 && AFrame < Buffer->FrameCount() ? AFrame : 0);
    // The components a frame does not hold come from the mesh's buffer as it is now.
    Frame->SetStaticBuffer(Buffer->Mesh() ? Buffer->Mesh()->BufferObject() : nullptr);
    return Frame;
  } catch (const std::exception& E) {
    Log::d("GetNextCacheFrame failed - {}", E.what());
    throw;
  }
}

} // namespace Vorlane
