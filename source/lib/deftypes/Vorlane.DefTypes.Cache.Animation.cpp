#include "Vorlane.DefTypes.Cache.Animation.h"

#include "Vorlane.DefTypes.Model.h"

#include "Vorlane.Platform.Animation.h"
#include "Vorlane.Platform.CallOut.h"
#include "Vorlane.Platform.FreeLater.h"
#include "Vorlane.Platform.MeshData.h"
#include "Vorlane.Platform.Threads.h"

#include <fmt/format.h>

#include <functional>
#include <utility>

namespace Vorlane {

VORLANE_DEFINE_CLASS(TAnimationCaching, TComponent, "Vorlane.DefTypes.Cache") {}

namespace {
TVorlaneModelFactory GModelFactory = nullptr;
constexpr const char* kRunGone = "failed to cache model animations - the model or the animation is gone";
constexpr const char* kRunBusy = "failed to cache model animations - the caching object is already running";
} // namespace

void SetVorlaneModelFactory(TVorlaneModelFactory AFactory) noexcept { GModelFactory = AFactory; }
TVorlaneModelFactory VorlaneModelFactory() noexcept { return GModelFactory; }

TAnimationCaching::TAnimationCaching(TModelDef* ADef, TAnimationCachingFlags AFlags, TObject* AModel)
    : TComponent(nullptr), FModelDef(ADef), FFlags(AFlags) {
  if (AModel) {
    if (!dynamic_cast<IVorlaneModel*>(AModel))
      throw Exception("failed to cache model animations - model not a valid TVorlaneModel");
    FGivenModel = AModel;
    return;
  }
  if (!GModelFactory)
    throw Exception("failed to cache model animations - model not a valid TVorlaneModel");
  FTempModel = GModelFactory();
  FTempModel->LoadFromDefinition(ADef);
  FIsModelTemp = true;
}

TAnimationCaching::~TAnimationCaching() {
  FMeshBuffers.reset();
  FTempModel.reset();
}

IVorlaneModel* TAnimationCaching::Model() const {
  if (FIsModelTemp)
    return FTempModel.get();
  return dynamic_cast<IVorlaneModel*>(FGivenModel.Get());
}

IVorlaneAnimation* TAnimationCaching::RunAnimation() const {
  IVorlaneModel* Model = this->Model();
  IVorlaneAnimationManager* Manager = Model && FAnimDef ? Model->AnimationManager() : nullptr;
  return Manager ? Manager->GetAnimation(FAnimDef) : nullptr;
}

void TAnimationCaching::BeginFrame(int ACurrent, int ATotal) {
  OnBeginFrame.Call({.Event = "OnBeginFrame", .Sender = this, .Holds = {FModelDef, FAnimDef, FGivenModel}},
                    FAnimDef.Get(), RunAnimation(), ACurrent, ATotal);
}

void TAnimationCaching::EndFrame(int ACurrent, int ATotal) {
  IVorlaneModel* Model = this->Model();
  if (!Model || !FAnimDef)
    throw Exception(kRunGone);
  // The list is the run's own: its definitions read null and its buffers are looked up
  // at each use, so the model may change under it while a frame is stored.
  for (const TVorlaneCachingMesh& Mesh : Model->CachingMeshes()) {
    const auto* Def = dynamic_cast<const TMeshDef*>(Mesh.Def.Get());
    TAnimationBuffer* Buffer = Def ? FAnimDef->StartCaching(Def) : nullptr;
    if (!Buffer)
      continue;
    // The store of the mesh as it is now.
    const auto StoreNow = [&]() -> TAnimationBuffer* {
      const auto* Now = dynamic_cast<const TMeshDef*>(Mesh.Def.Get());
      return FAnimDef && Now ? FAnimDef->GetBuffer(Now) : nullptr;
    };
    try {
      const TVertexBuffer* Vertices = Mesh.VertexBuffer();
      if (FMeshBuffers)
        if (auto It = FMeshBuffers->find(Def); It != FMeshBuffers->end())
          Vertices = It->second;
      FAnimDef->CacheFrame(Buffer, Vertices, Mesh.IndexBuffer(), FFlags);
      if (OnCached) {
        OnCached.Call({.Event = "OnCached", .Sender = this, .Holds = {FModelDef, FAnimDef, FGivenModel}},
                      FAnimDef.Get(), RunAnimation(), ACurrent, Buffer);
        Buffer = StoreNow();
      }
    } catch (...) {
      if (TAnimationBuffer* Now = StoreNow(); Now && FAnimDef->BufferingState() == TAnimationBufferingState::Cached)
        FAnimDef->StopCaching(Now);
      throw;
    }
    if (Buffer && FAnimDef->BufferingState() == TAnimationBufferingState::Cached)
      FAnimDef->StopCaching(Buffer);
  }
  FTotalTime += FFrameTime;
  OnEndFrame.Call({.Event = "OnEndFrame", .Sender = this, .Holds = {FModelDef, FAnimDef, FGivenModel}},
                  FAnimDef.Get(), RunAnimation(), ACurrent, ATotal);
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
  // A callback that hands this object to another clip, or to the same one, while
  // it runs would swap the run's clip under it: the outer run would store its
  // frames in the other clip and end its own ready with what it had.
  if (FRunning)
    throw Exception(kRunBusy);
  IVorlaneModel* Model = this->Model();
  if (!Model)
    throw Exception("failed to cache model animations - model not a valid TVorlaneModel");
  FRunning = true;
  struct TEndRunning {
    bool& Running;
    ~TEndRunning() { Running = false; }
  } EndRunning{FRunning};
  FAnimDef = AAnimDef;
  AAnimDef->PrepareAnimationData();
  IVorlaneAnimation* Animation = RunAnimation();
  if (!Animation)
    return;
  FTotalTime = 0;
  FLastTime = 0;
  const int FrameCount = AAnimDef->FrameCount();
  // One frame shows the end of the animation; more spread from 0 to the duration.
  FFrameTime = FrameCount > 1 ? AAnimDef->Duration() / (FrameCount - 1) : AAnimDef->Duration();

  // The callbacks' calls pin what the run works on; a callback may still set values
  // that make the model drop the clip's animation object: the run reads it again after
  // each callback and stops as a failed run does when it is gone.
  const auto Check = [&] {
    if (!this->Model() || !RunAnimation())
      throw Exception(kRunGone);
  };

  Animation->Start();
  // The shared timer is read again at the end: a callback may free it as well.
  const bool HadTimer = AniThread() != nullptr;
  const bool TimerEnabled = HadTimer && AniThread()->Enabled();
  if (HadTimer)
    AniThread()->SetEnabled(false);
  bool Restored = false;
  const std::function<void()> Restore = [&] {
    if (std::exchange(Restored, true))
      return;
    if (IVorlaneAnimation* Now = RunAnimation())
      Now->Stop();
    if (TAnimationTimer* Timer = HadTimer ? AniThread() : nullptr)
      Timer->SetEnabled(TimerEnabled);
  };
  struct TOnExit {
    const std::function<void()>& Run;
    ~TOnExit() { Run(); }
  } RestoreOnExit{Restore};

  // The position-only buffers live for this run only.
  std::vector<std::unique_ptr<TVertexBuffer>> OwnedBuffers;
  try {
    if (OnBeginAnimation) {
      OnBeginAnimation.Call(
          {.Event = "OnBeginAnimation", .Sender = this, .Holds = {FModelDef, AAnimDef, FGivenModel}}, AAnimDef,
          Animation, TAnimationCachingState::Started);
      Check();
      Model = this->Model();
    }
    // Position-only buffers receive the skinned positions when only positions are
    // cached; otherwise whole vertices are taken from the meshes' own buffers.
    if (FFlags.Contains(TAnimationCachingFlag::VertexPosition)) {
      FMeshBuffers = std::make_unique<TVorlaneMeshBuffers>();
      for (const TVorlaneCachingMesh& Mesh : Model->CachingMeshes()) {
        const auto* MeshDef = dynamic_cast<const TMeshDef*>(Mesh.Def.Get());
        const TVertexBuffer* Vertices = Mesh.VertexBuffer();
        if (!MeshDef || !Vertices || Vertices->Length() <= 0)
          continue;
        auto Positions = std::make_unique<TVertexBuffer>(TVertexFormats{TVertexFormat::Vertex}, Vertices->Length());
        for (int I = 0; I < Vertices->Length(); ++I)
          Positions->SetVertices(I, Vertices->Vertices(I));
        (*FMeshBuffers)[MeshDef] = Positions.get();
        OwnedBuffers.push_back(std::move(Positions));
      }
    }
    if (auto* Root = dynamic_cast<TMeshDef*>(FModelDef.Get()))
      AAnimDef->InitializeCaching(Root);
    RunAnimation()->ResetCaching();
    for (int Current = 0; Current < FrameCount; ++Current) {
      BeginFrame(Current, FrameCount);
      Check();
      try {
        RunAnimation()->ProcessAnimationRemote(static_cast<float>(FLastTime), static_cast<float>(FFrameTime));
        for (IVorlaneArmature* Armature : this->Model()->CachingArmatures())
          Armature->AnimateSkin(FMeshBuffers.get());
        FLastTime += FFrameTime;
      } catch (...) {
        EndFrame(Current, FrameCount);
        throw;
      }
      EndFrame(Current, FrameCount);
      Check();
    }
  } catch (...) {
    if (IVorlaneAnimation* Now = RunAnimation())
      Now->ResetCaching();
    FMeshBuffers.reset();
    AAnimDef->AbortCaching();
    throw;
  }
  RunAnimation()->ResetCaching();
  FMeshBuffers.reset();
  AAnimDef->FinalizeCaching();
  Restore();
  // The clip is done: its end callback may hand the object to the next one.
  FRunning = false;
  OnEndAnimation.Call({.Event = "OnEndAnimation", .Sender = this, .Holds = {FModelDef, AAnimDef, FGivenModel}},
                      AAnimDef, RunAnimation(), TAnimationCachingState::Finished);
}

} // namespace Vorlane
