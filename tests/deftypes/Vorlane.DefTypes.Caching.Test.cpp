#include "Vorlane.DefTypes.Cache.Animation.h"
#include "Vorlane.DefTypes.Model.h"

#include "Vorlane.Context.Buffers.h"
#include "Vorlane.DefTypes.Cache.h"
#include "Vorlane.Platform.Animation.h"
#include "Vorlane.Platform.Log.h"
#include "Vorlane.Platform.Rtti.h"

#include "Vorlane.TestSupport.h"

#include <gtest/gtest.h>

namespace Vorlane {
namespace {

/// A stand-in for a loaded model: one mesh whose positions move along X by the time
/// the animation was advanced to (a fake armature "skins" them).
class TFakeModel : public TObject, public IVorlaneModel, IVorlaneAnimationManager, IVorlaneAnimation, IVorlaneArmature {
public:
  explicit TFakeModel(TModelDef* ADef) : Def(ADef), Mesh(dynamic_cast<TMeshDef*>(ADef->Child(0))) {
    Own = std::make_unique<TVertexBuffer>(TVertexFormats{TVertexFormat::Vertex, TVertexFormat::Normal}, 3);
    for (int I = 0; I < 3; ++I)
      Own->SetVertices(I, {0, static_cast<float>(I), 0});
  }
  TModelDef* Def;
  TMeshDef* Mesh;
  std::unique_ptr<TVertexBuffer> Own;
  TIndexBuffer Indices{3};
  float Time = 0;
  bool Running = false;
  int FailAtFrame = -1;
  int Steps = 0;
  std::vector<bool> MapGiven;

  void LoadFromDefinition(TModelDef*) override {}
  IVorlaneAnimationManager* AnimationManager() const override { return const_cast<TFakeModel*>(this); }
  std::vector<TVorlaneCachingMesh> CachingMeshes() override {
    return {{Def, {}, {}}, {Mesh, [this] { return Own.get(); }, [this] { return &Indices; }}};
  }
  std::vector<IVorlaneArmature*> CachingArmatures() override { return {this}; }
  IVorlaneAnimation* GetAnimation(const TAnimationDef* ADef) const override {
    return ADef->Id() == "walk" ? const_cast<TFakeModel*>(this) : nullptr;
  }
  void Start() override { Running = true; }
  void Stop() override { Running = false; }
  void ResetCaching() override { Time = 0; }
  void ProcessAnimationRemote(float ATime, float ADeltaTime) override {
    if (Steps++ == FailAtFrame)
      throw Exception("broken pose");
    Time = ATime + ADeltaTime;
  }
  void AnimateSkin(const TVorlaneMeshBuffers* AMeshBuffers) override {
    MapGiven.push_back(AMeshBuffers != nullptr);
    TVertexBuffer* Target = Own.get();
    if (AMeshBuffers)
      if (auto It = AMeshBuffers->find(Mesh); It != AMeshBuffers->end())
        Target = It->second;
    for (int I = 0; I < Target->Length(); ++I)
      Target->SetVertices(I, {Time, static_cast<float>(I), 0});
  }
};

struct TCachingFixture {
  TModelDef Model;
  TAnimationDef* Walk;
  TAnimationDef* Idle;
  std::unique_ptr<TFakeModel> Scene;
  std::vector<std::string> Lines;
  int Sink;

  TCachingFixture() {
    auto Mesh = std::make_unique<TMeshDef>();
    Mesh->SetId("mesh");
    Model.AddChild(std::move(Mesh));
    Walk = AddAnimation("walk", 1.0f);
    Idle = AddAnimation("idle", 1.0f); // the scene has no animation object for it
    Scene = std::make_unique<TFakeModel>(&Model);
    Sink = Log::AddSink([this](std::string_view ALine) { Lines.emplace_back(ALine); });
  }
  ~TCachingFixture() { Log::RemoveSink(Sink); }
  TAnimationDef* AddAnimation(const std::string& AId, float ADuration) {
    TAnimationDef* Anim = Model.AddEmptyAnimation(AId);
    auto* Stage = Anim->AddStage(std::make_unique<TAnimationStageDef>(Anim));
    auto Inter = std::make_unique<TPoint3DInterpolatorDef>(Stage);
    Inter->SetDuration(ADuration);
    Stage->AddInterpolator(std::move(Inter));
    Anim->SetFrameRate(4); // one second: four frames, a third of a second apart
    return Anim;
  }
  std::vector<TPoint3D> FramePositions(TMeshBufferComponent AComponent, int AFrame, int AStride) {
    TMeshBufferObject* Frame = Walk->GetNextCacheFrame(Scene->Mesh, AFrame);
    EXPECT_NE(Frame, nullptr);
    if (!Frame)
      return {};
    EXPECT_TRUE(Frame->GetIsCompressed(AComponent));
    const auto Data = Frame->Decompress(AComponent);
    std::vector<float> Floats(static_cast<std::size_t>(Data->Size()) / sizeof(float));
    Data->ReadBuffer(Floats.data(), Data->Size());
    std::vector<TPoint3D> Points;
    for (std::size_t I = 0; I + 2 < Floats.size(); I += static_cast<std::size_t>(AStride))
      Points.push_back({Floats[I], Floats[I + 1], Floats[I + 2]});
    return Points;
  }
};

TEST(TAnimationCaching, CachesCompressedPositionFramesAndLogsWhatBecameReady) {
  TCachingFixture F;
  EXPECT_EQ(F.Walk->GetNextCacheFrame(F.Scene->Mesh, 0), nullptr); // never cached
  std::vector<int> Ends;
  TAnimationCaching Caching(&F.Model, {TAnimationCachingFlag::Compressed, TAnimationCachingFlag::VertexPosition},
                            F.Scene.get());
  Caching.OnEndFrame = [&Ends](TAnimationDef*, IVorlaneAnimation*, int ACurrent, int) { Ends.push_back(ACurrent); };
  F.Walk->Cache(&Caching);
  EXPECT_EQ(F.Walk->BufferingState(), TAnimationBufferingState::Ready);
  EXPECT_EQ(F.Walk->FrameCount(), 4);
  EXPECT_EQ(Ends, (std::vector<int>{0, 1, 2, 3}));
  EXPECT_DOUBLE_EQ(Caching.FrameTime(), 1.0 / 3);
  EXPECT_NEAR(Caching.TotalTime(), 4.0 / 3, 1e-12);
  EXPECT_FALSE(F.Scene->Running);                     // stopped again
  EXPECT_EQ(F.Scene->Own->Vertices(2).X, 0.0f);       // the mesh's own buffer was left alone
  EXPECT_TRUE(F.Walk->GetBuffer(F.Scene->Mesh)->IsBuffered());
  for (int Frame = 0; Frame < 4; ++Frame) {
    const auto Points = F.FramePositions(TMeshBufferComponent::Vertex, Frame, 3);
    ASSERT_EQ(Points.size(), 3u);
    EXPECT_NEAR(Points[2].X, (Frame + 1) / 3.0f, 1e-6f) << Frame; // each frame is one step later
    EXPECT_EQ(Points[2].Y, 2.0f);
  }
  // Indices outside the frames give the first frame.
  EXPECT_EQ(F.Walk->GetNextCacheFrame(F.Scene->Mesh, -1), F.Walk->GetNextCacheFrame(F.Scene->Mesh, 0));
  EXPECT_EQ(F.Walk->GetNextCacheFrame(F.Scene->Mesh, 4), F.Walk->GetNextCacheFrame(F.Scene->Mesh, 0));
  EXPECT_EQ(F.Walk->GetNextCacheFrame(&F.Model, 0), nullptr); // the model itself has no store
  // The stream is the variant's codec: zlib, or an LZ4 frame in the x86 variant.
  TMemoryStream* Stream = F.Walk->GetNextCacheFrame(F.Scene->Mesh, 0)->GetCompressed(TMeshBufferComponent::Vertex);
  const auto* Bytes = static_cast<const std::uint8_t*>(Stream->Memory());
  if (TAnimationFrameCompression::UsesLZ4())
    EXPECT_EQ(Bytes[0], 0x04);
  else
    EXPECT_EQ(Bytes[0], 0x78);

  // Cached animations are skipped; "idle" has no animation object, so it is not counted.
  F.Lines.clear();
  F.Model.CacheAnimations({}, {TAnimationCachingFlag::Compressed}, F.Scene.get());
  ASSERT_EQ(F.Lines.size(), 1u);
  EXPECT_EQ(F.Lines[0].rfind("Caching 0 animations: elapsed time ", 0), 0u) << F.Lines[0];
  EXPECT_EQ(F.Idle->BufferingState(), TAnimationBufferingState::None);
}

// One caching object may run again later; the caller may have freed the loaded model
// it was given by then: the run raises and leaves the animation not cached.
TEST(TAnimationCaching, ARunAfterTheLoadedModelWentRaisesAndCachesNothing) {
  TCachingFixture F;
  TAnimationCaching Caching(&F.Model, {TAnimationCachingFlag::Compressed, TAnimationCachingFlag::VertexPosition},
                            F.Scene.get());
  F.Walk->Cache(&Caching);
  ASSERT_EQ(F.Walk->BufferingState(), TAnimationBufferingState::Ready);
  F.Walk->AbortCaching();
  F.Scene.reset();
  EXPECT_THROW(F.Walk->Cache(&Caching), Exception);
  EXPECT_EQ(F.Walk->BufferingState(), TAnimationBufferingState::None);
  EXPECT_THROW(Caching.EndFrame(0, 1), Exception);
}

TEST(TAnimationCaching, WholeVertexFramesWithoutPositionBuffers) {
  TCachingFixture F;
  F.Model.CacheAnimations({TValue::From<std::string>("walk"), TValue::From<std::string>("nope")},
                          {TAnimationCachingFlag::Compressed}, F.Scene.get());
  EXPECT_EQ(F.Lines.back().rfind("Caching 1 animations", 0), 0u);
  EXPECT_EQ(F.Walk->BufferingState(), TAnimationBufferingState::Ready);
  EXPECT_EQ(F.Scene->MapGiven, (std::vector<bool>{false, false, false, false})); // skinned into the meshes
  // Each frame holds the whole vertex (position and normal) of the mesh's own buffer.
  const auto Points = F.FramePositions(TMeshBufferComponent::All, 3, 6);
  ASSERT_EQ(Points.size(), 3u);
  EXPECT_NEAR(Points[1].X, 4.0f / 3, 1e-6f);
  EXPECT_EQ(Points[1].Y, 1.0f);
}

TEST(TAnimationCaching, AFailedRunLeavesTheAnimationUncachedAndSkinnable) {
  TCachingFixture F;
  F.Scene->FailAtFrame = 2;
  TAnimationCaching Caching(&F.Model, {TAnimationCachingFlag::Compressed, TAnimationCachingFlag::VertexPosition},
                            F.Scene.get());
  int EndFrames = 0;
  Caching.OnEndFrame = [&EndFrames](TAnimationDef*, IVorlaneAnimation*, int, int) { ++EndFrames; };
  bool Finished = false;
  Caching.OnEndAnimation = [&Finished](TAnimationDef*, IVorlaneAnimation*, TAnimationCachingState) { Finished = true; };
  AniThread(true)->SetEnabled(true);
  EXPECT_THROW(F.Walk->Cache(&Caching), Exception);
  EXPECT_EQ(EndFrames, 3); // the failing frame still ends
  EXPECT_FALSE(Finished);
  EXPECT_FALSE(F.Scene->Running);
  EXPECT_TRUE(AniThread()->Enabled()); // the shared timer runs again
  EXPECT_EQ(F.Walk->BufferingState(), TAnimationBufferingState::None);
  EXPECT_EQ(F.Walk->GetBuffer(F.Scene->Mesh), nullptr);
  EXPECT_EQ(F.Walk->GetNextCacheFrame(F.Scene->Mesh, 0), nullptr);
  // A later run may cache it after all.
  F.Scene->FailAtFrame = -1;
  F.Walk->Cache(&Caching);
  EXPECT_EQ(F.Walk->BufferingState(), TAnimationBufferingState::Ready);
  FreeAniThread();
}

TEST(TAnimationCaching, StateMachineOfTheFrameStore) {
  TCachingFixture F;
  EXPECT_THROW(F.Walk->Cache(&F.Model), EInvalidCast);
  TObject Stranger;
  EXPECT_THROW(TAnimationCaching(&F.Model, {}, &Stranger), Exception);
  F.Walk->PrepareAnimationData();
  F.Walk->InitializeCaching(&F.Model);
  EXPECT_EQ(F.Walk->BufferingState(), TAnimationBufferingState::Started);
  EXPECT_THROW(F.Walk->InitializeCaching(F.Scene->Mesh), EListError); // one store per mesh
  TAnimationBuffer* Buffer = F.Walk->StartCaching(F.Scene->Mesh);
  ASSERT_NE(Buffer, nullptr);
  ASSERT_EQ(Buffer->FrameCount(), 4);
  const TAnimationCachingFlags Flags{TAnimationCachingFlag::Compressed};
  F.Walk->CacheFrame(Buffer, nullptr, &F.Scene->Indices, Flags); // incomplete: nothing
  EXPECT_EQ(Buffer->BufferedFrames(), 0);
  for (int I = 0; I < 4; ++I) {
    F.Walk->CacheFrame(Buffer, F.Scene->Own.get(), &F.Scene->Indices, Flags);
    EXPECT_EQ(F.Walk->BufferingState(),
              I < 3 ? TAnimationBufferingState::Caching : TAnimationBufferingState::Cached);
  }
  F.Walk->CacheFrame(Buffer, F.Scene->Own.get(), &F.Scene->Indices, Flags); // full: nothing stored
  EXPECT_EQ(Buffer->BufferedFrames(), 4);
  EXPECT_EQ(F.Walk->GetNextCacheFrame(F.Scene->Mesh, 0), nullptr); // not Ready yet
  F.Walk->FinalizeCaching();
  EXPECT_EQ(F.Walk->StartCaching(F.Scene->Mesh), nullptr);
  EXPECT_NE(F.Walk->GetNextCacheFrame(F.Scene->Mesh, 1), nullptr);
  // A new frame rate resizes the stores and so drops their frames.
  F.Walk->SetFrameRate(8);
  EXPECT_EQ(Buffer->FrameCount(), 8);
  EXPECT_EQ(Buffer->BufferedFrames(), 0);
}

} // namespace
} // namespace Vorlane
