#include "Vorlane.DefTypes.Cache.Animation.h"

#include "Vorlane.DefTypes.Model.h"

#include "Vorlane.Platform.Animation.h"
#include "Vorlane.Platform.MeshData.h"
#include "Vorlane.Platform.Threads.h"

#include <fmt/format.h>

namespace Vorlane {

VORLANE_DEFINE_CLASS(TAnimationCaching, TComponent, "Vorlane.DefTypes.Cache") {}

namespace {
TVorlaneModelFactory GModelFactory = nullptr;
} // namespace

void SetVorlaneModelFactory(TVorlaneModelFactory AFactory) noexcept { GModelFactory = AFactory; }
TVorlaneModelFactory VorlaneModelFactory() noexcept { return GModelFactory; }

TAnimationCaching::TAnimationCaching(TModelDef* ADef, TAnimationCachingFlags AFlags, TObject* AModel)
    : TComponent(nullptr), FModelDef(ADef), FFlags(AFlags) {
  if (AModel) {
    FModel = dynamic_cast<IVorlaneModel*>(AModel);
    if (!FModel)
      throw Exception("failed to cache model animations - model not a valid TVorlaneModel");
    return;
  }
  if (!GModelFactory)
    throw Exception("failed to cache model animations - model not a valid TVorlaneModel");
  FTempModel = GModelFactory();
  FTempModel->LoadFromDefinition(ADef);
  FModel = FTempModel.get();
  FIsModelTemp = true;
}

TAnimationCaching::~TAnimationCaching() {
  FMeshBuffers.reset();
  FOwnedBuffers.clear();
  FTempModel.reset();
}

void TAnimationCaching::BeginFrame(int ACurrent, int ATotal) {
  if (OnBeginFrame)
    OnBeginFrame(FAnimDef, FAnimation, ACurrent, ATotal);
}

void TAnimationCaching::EndFrame(int ACurrent, int ATotal) {
  for (const TVorlaneCachingMesh& Mesh : FModel->CachingMeshes()) {
    const auto* Def = dynamic_cast<const TMeshDef*>(Mesh.Def);
    TAnimationBuffer* Buffer = Def ? FAnimDef->StartCaching(Def) : nullptr;
    if (!Buffer)
      continue;
    try {
      const TVertexBuffer* Vertices = Mesh.Vertices;
      if (FMeshBuffers)
        if (auto It = FMeshBuffers->find(Def); It != FMeshBuffers->end())
          Vertices = It->second;
      FAnimDef->CacheFrame(Buffer, Vertices, Mesh.Indices, FFlags);
      if (OnCached)
        OnCached(FAnimDef, FAnimation, ACurrent, Buffer);
    } catch (...) {
      if (FAnimDef->BufferingState() == TAnimationBufferingState::Cached)
        FAnimDef->StopCaching(Buffer);
      throw;
    }
    if (FAnimDef->BufferingState() == TAnimationBufferingState::Cached)
      FAnimDef->StopCaching(Buffer);
  }
  FTotalTime += FFrameTime;
  if (OnEndFrame)
    OnEndFrame(FAnimDef, FAnimation, ACurrent, ATotal);
}

void TAnimationCaching::Execute(TAnimationDef* AAnimDef) {
  // Scene objects of a shown model, and GPU buffers, belong to the main thread: a run
  // started elsewhere is carried out there. A private, compressed run stays put.
  if (NeedsMainThread()) {
    std::exception_ptr Failure;
    TThread::Synchronize([&] {
      try {
        Run(AAnimDef);
      } catch (...) {
        Failure = std::current_exception();
      }
    });
    if (Failure)
      std::rethrow_exception(Failure);
    return;
  }
  Run(AAnimDef);
}

bool TAnimationCaching::NeedsMainThread() const {
  const bool OffMainThread = MainThreadID() != std::thread::id{} && !IsMainThread();
  return OffMainThread && !(FIsModelTemp && FFlags.Contains(TAnimationCachingFlag::Compressed));
}

void TAnimationCaching::Run(TAnimationDef* AAnimDef) {
  FAnimDef = AAnimDef;
  AAnimDef->PrepareAnimationData();
  IVorlaneAnimationManager* Manager = FModel->AnimationManager();
  FAnimation = Manager ? Manager->GetAnimation(AAnimDef) : nullptr;
  if (!FAnimation)
    return;
  FTotalTime = 0;
  FLastTime = 0;
  const int FrameCount = AAnimDef->FrameCount();
  // One frame shows the end of the animation; more spread from 0 to the duration.
  FFrameTime = FrameCount > 1 ? AAnimDef->Duration() / (FrameCount - 1) : AAnimDef->Duration();
  FAnimation->Start();
  TAnimationTimer* Timer = AniThread();
  const bool TimerEnabled = Timer && Timer->Enabled();
  if (Timer)
    Timer->SetEnabled(false);
  struct TRestore {
    IVorlaneAnimation* Animation;
    TAnimationTimer* Timer;
    bool Enabled;
    void Run() {
      if (!Animation)
        return;
      Animation->Stop();
      Animation = nullptr;
      if (Timer)
        Timer->SetEnabled(Enabled);
    }
    ~TRestore() { Run(); }
  } Restore{FAnimation, Timer, TimerEnabled};

  if (OnBeginAnimation)
    OnBeginAnimation(AAnimDef, FAnimation, TAnimationCachingState::Started);
  try {
    // Position-only buffers receive the skinned positions when only positions are
    // cached; otherwise whole vertices are taken from the meshes' own buffers.
    if (FFlags.Contains(TAnimationCachingFlag::VertexPosition)) {
      FMeshBuffers = std::make_unique<TVorlaneMeshBuffers>();
      for (const TVorlaneCachingMesh& Mesh : FModel->CachingMeshes()) {
        const auto* Def = dynamic_cast<const TMeshDef*>(Mesh.Def);
        if (!Def || !Mesh.Vertices || Mesh.Vertices->Length() <= 0)
          continue;
        auto Positions = std::make_unique<TVertexBuffer>(TVertexFormats{TVertexFormat::Vertex}, Mesh.Vertices->Length());
        for (int I = 0; I < Mesh.Vertices->Length(); ++I)
          Positions->SetVertices(I, Mesh.Vertices->Vertices(I));
        (*FMeshBuffers)[Def] = Positions.get();
        FOwnedBuffers[Def] = std::move(Positions);
      }
    }
    if (auto* Root = dynamic_cast<TMeshDef*>(FModelDef))
      AAnimDef->InitializeCaching(Root);
    FAnimation->ResetCaching();
    for (int Current = 0; Current < FrameCount; ++Current) {
      BeginFrame(Current, FrameCount);
      try {
        FAnimation->ProcessAnimationRemote(static_cast<float>(FLastTime), static_cast<float>(FFrameTime));
        for (IVorlaneArmature* Armature : FModel->CachingArmatures())
          Armature->AnimateSkin(FMeshBuffers.get());
        FLastTime += FFrameTime;
      } catch (...) {
        EndFrame(Current, FrameCount);
        throw;
      }
      EndFrame(Current, FrameCount);
    }
  } catch (...) {
    FAnimation->ResetCaching();
    FMeshBuffers.reset();
    FOwnedBuffers.clear();
    AAnimDef->AbortCaching();
    throw;
  }
  FAnimation->ResetCaching();
  FMeshBuffers.reset();
  FOwnedBuffers.clear();
  AAnimDef->FinalizeCaching();
  Restore.Run();
  if (OnEndAnimation)
    OnEndAnimation(AAnimDef, FAnimation, TAnimationCachingState::Finished);
}

} // namespace Vorlane
