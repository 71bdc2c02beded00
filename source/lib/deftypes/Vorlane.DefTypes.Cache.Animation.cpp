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
  if (OnBeginFrame)
    OnBeginFrame(FAnimDef, RunAnimation(), ACurrent, ATotal);
}

void TAnimationCaching::EndFrame(int ACurrent, int ATotal) {
  IVorlaneModel* Model = this->Model();
  if (!Model || !FAnimDef)
    throw Exception("failed to cache model animations - the model or the animation is gone");
  for (const TVorlaneCachingMesh& Mesh : Model->CachingMeshes()) {
    const auto* Def = dynamic_cast<const TMeshDef*>(Mesh.Def.Get());
    TAnimationBuffer* Buffer = Def ? FAnimDef->StartCaching(Def) : nullptr;
    if (!Buffer)
      continue;
    try {
      const TVertexBuffer* Vertices = Mesh.VertexBuffer();
      if (FMeshBuffers)
        if (auto It = FMeshBuffers->find(Def); It != FMeshBuffers->end())
          Vertices = It->second;
      FAnimDef->CacheFrame(Buffer, Vertices, Mesh.IndexBuffer(), FFlags);
      if (OnCached)
        OnCached(FAnimDef, RunAnimation(), ACurrent, Buffer);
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
    OnEndFrame(FAnimDef, RunAnimation(), ACurrent, ATotal);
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
  IVorlaneModel* Model = this->Model();
  if (!Model)
    throw Exception("failed to cache model animations - model not a valid TVorlaneModel");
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
  Animation->Start();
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
  } Restore{Animation, Timer, TimerEnabled};

  if (OnBeginAnimation)
    OnBeginAnimation(AAnimDef, Animation, TAnimationCachingState::Started);
  // The position-only buffers live for this run only.
  std::vector<std::unique_ptr<TVertexBuffer>> OwnedBuffers;
  try {
    // Position-only buffers receive the skinned positions when only positions are
    // cached; otherwise whole vertices are taken from the meshes' own buffers.
    if (FFlags.Contains(TAnimationCachingFlag::VertexPosition)) {
      FMeshBuffers = std::make_unique<TVorlaneMeshBuffers>();
      for (const TVorlaneCachingMesh& Mesh : Model->CachingMeshes()) {
        const auto* Def = dynamic_cast<const TMeshDef*>(Mesh.Def.Get());
        const TVertexBuffer* Vertices = Mesh.VertexBuffer();
        if (!Def || !Vertices || Vertices->Length() <= 0)
          continue;
        auto Positions = std::make_unique<TVertexBuffer>(TVertexFormats{TVertexFormat::Vertex}, Vertices->Length());
        for (int I = 0; I < Vertices->Length(); ++I)
          Positions->SetVertices(I, Vertices->Vertices(I));
        (*FMeshBuffers)[Def] = Positions.get();
        OwnedBuffers.push_back(std::move(Positions));
      }
    }
    if (auto* Root = dynamic_cast<TMeshDef*>(FModelDef.Get()))
      AAnimDef->InitializeCaching(Root);
    Animation->ResetCaching();
    for (int Current = 0; Current < FrameCount; ++Current) {
      BeginFrame(Current, FrameCount);
      try {
        Animation->ProcessAnimationRemote(static_cast<float>(FLastTime), static_cast<float>(FFrameTime));
        for (IVorlaneArmature* Armature : Model->CachingArmatures())
          Armature->AnimateSkin(FMeshBuffers.get());
        FLastTime += FFrameTime;
      } catch (...) {
        EndFrame(Current, FrameCount);
        throw;
      }
      EndFrame(Current, FrameCount);
    }
  } catch (...) {
    Animation->ResetCaching();
    FMeshBuffers.reset();
    AAnimDef->AbortCaching();
    throw;
  }
  Animation->ResetCaching();
  FMeshBuffers.reset();
  AAnimDef->FinalizeCaching();
  Restore.Run();
  if (OnEndAnimation)
    OnEndAnimation(AAnimDef, Animation, TAnimationCachingState::Finished);
}

} // namespace Vorlane
