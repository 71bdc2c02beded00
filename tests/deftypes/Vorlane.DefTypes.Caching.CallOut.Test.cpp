// The handler harness of animation caching: each callback of a caching run, in turn,
// frees each object the run works on (the loaded model, the model definition with its
// animations, the caching object) through FreeLater, which frees it at the drain after
// the run, clears its own event, and makes the structural change a callback can make
// (caching another clip, or the same one, with the running caching object). The run
// ends whole or with its error, the shared timer runs again, and what is left caches
// as a fresh graph does. Freed directly, what the run works on ends the program on the
// one line. The table is checked against the listing of calls out made from the code.

#include "Vorlane.DefTypes.Cache.Animation.h"
#include "Vorlane.DefTypes.Model.h"

#include "Vorlane.CallsOutListing.h"
#include "Vorlane.Context.Buffers.h"
#include "Vorlane.DefTypes.Cache.h"
#include "Vorlane.Platform.Animation.h"
#include "Vorlane.Platform.FreeLater.h"
#include "Vorlane.Platform.GuardedPtr.h"

#include "Vorlane.TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace Vorlane {
namespace {

constexpr const char* RunBusy = "failed to cache model animations - the caching object is already running";

bool FullLifetimeRuns() {
  const char* Value = std::getenv("VORLANE_LIFETIME_FULL");
  return Value != nullptr && std::string(Value) == "1";
}

/// One animation object of the stand-in model: it only counts its steps.
class TFakeClip : public IVorlaneAnimation {
public:
  bool Running = false;
  void Start() override { Running = true; }
  void Stop() override { Running = false; }
  void ResetCaching() override {}
  void ProcessAnimationRemote(float, float) override {}
};

/// A stand-in for a loaded model with one mesh and an animation object for every
/// animation of its definition.
class TClipsModel : public TObject, public IVorlaneModel, IVorlaneAnimationManager, IVorlaneArmature {
public:
  explicit TClipsModel(TModelDef* ADef) : Def(ADef), Mesh(dynamic_cast<TMeshDef*>(ADef->Child(0))) {
    Vertices = std::make_unique<TVertexBuffer>(TVertexFormats{TVertexFormat::Vertex}, 3);
  }
  TGuardedPtr<TModelDef> Def;
  TGuardedPtr<TTransformDef> Mesh;
  std::unique_ptr<TVertexBuffer> Vertices;
  TIndexBuffer Indices{3};
  mutable std::map<std::string, TFakeClip> Clips;

  void LoadFromDefinition(TModelDef*) override {}
  IVorlaneAnimationManager* AnimationManager() const override { return const_cast<TClipsModel*>(this); }
  std::vector<TVorlaneCachingMesh> CachingMeshes() override {
    return {{Mesh.Get(), [this] { return Vertices.get(); }, [this] { return &Indices; }}};
  }
  std::vector<IVorlaneArmature*> CachingArmatures() override { return {this}; }
  IVorlaneAnimation* GetAnimation(const TAnimationDef* ADef) const override { return &Clips[ADef->Id()]; }
  void AnimateSkin(const TVorlaneMeshBuffers*) override {}
};

/// The graph: a model definition with two clips of four frames, the loaded model,
/// and one caching object.
struct TCachingGraph {
  std::unique_ptr<TModelDef> Model = std::make_unique<TModelDef>();
  TGuardedPtr<TAnimationDef> Walk, Jump;
  std::unique_ptr<TClipsModel> Scene;
  std::unique_ptr<TAnimationCaching> Caching;

  TCachingGraph() {
    auto Mesh = std::make_unique<TMeshDef>();
    Mesh->SetId("mesh");
    Model->AddChild(std::move(Mesh));
    Walk = AddClip("walk");
    Jump = AddClip("jump");
    Scene = std::make_unique<TClipsModel>(Model.get());
    Caching = std::make_unique<TAnimationCaching>(Model.get(), TAnimationCachingFlags{TAnimationCachingFlag::Compressed},
                                                  Scene.get());
  }
  TAnimationDef* AddClip(const std::string& AId) {
    TAnimationDef* Anim = Model->AddEmptyAnimation(AId);
    auto* Stage = Anim->AddStage(std::make_unique<TAnimationStageDef>(Anim));
    auto Inter = std::make_unique<TPoint3DInterpolatorDef>(Stage);
    Inter->SetDuration(1.0f);
    Stage->AddInterpolator(std::move(Inter));
    Anim->SetFrameRate(4); // four frames
    return Anim;
  }
  TMeshDef* MeshDef() const { return Model ? dynamic_cast<TMeshDef*>(Model->Child(0)) : nullptr; }
  int Frames(TAnimationDef* AClip) const {
    TAnimationBuffer* Buffer = AClip != nullptr && MeshDef() ? AClip->GetBuffer(MeshDef()) : nullptr;
    return Buffer != nullptr ? Buffer->BufferedFrames() : 0;
  }
};

enum class TAct { LoadedModel, Definition, Caching, OwnEvent, CacheOtherClip, CacheSameClip, CacheOtherClipCaught };
const char* ActName(TAct AAct) {
  switch (AAct) {
    case TAct::LoadedModel: return "frees the loaded model with FreeLater";
    case TAct::Definition: return "frees the model definition with FreeLater";
    case TAct::Caching: return "frees the caching object with FreeLater";
    case TAct::OwnEvent: return "clears its own event";
    case TAct::CacheOtherClip: return "caches the other clip with the running object";
    case TAct::CacheSameClip: return "caches its own clip again with the running object";
    case TAct::CacheOtherClipCaught: return "caches the other clip with the running object and takes the refusal";
  }
  return "";
}

/// A row: the callback tried, and how a handler is set on it (the handler runs the act
/// once; Late: the callback comes after the run has stored its frames). A row without
/// a handler is an exclusion and says why.
struct TRow {
  const char* Member;
  bool Late;
  std::function<void(TAnimationCaching&, std::function<void()>)> Set;
  const char* Excluded = nullptr;
};

const std::vector<TRow>& Rows() {
  static const std::vector<TRow> Table = {
      {"TAnimationCaching::OnBeginAnimation", false,
       [](TAnimationCaching& C, std::function<void()> H) {
         C.OnBeginAnimation = [H](TAnimationDef*, IVorlaneAnimation*, TAnimationCachingState) { H(); };
       }},
      {"TAnimationCaching::OnBeginFrame", false,
       [](TAnimationCaching& C, std::function<void()> H) {
         C.OnBeginFrame = [H](TAnimationDef*, IVorlaneAnimation*, int, int) { H(); };
       }},
      {"TAnimationCaching::OnCached", false,
       [](TAnimationCaching& C, std::function<void()> H) {
         C.OnCached = [H](TAnimationDef*, IVorlaneAnimation*, int, TAnimationBuffer*) { H(); };
       }},
      {"TAnimationCaching::OnEndFrame", false,
       [](TAnimationCaching& C, std::function<void()> H) {
         C.OnEndFrame = [H](TAnimationDef*, IVorlaneAnimation*, int, int) { H(); };
       }},
      {"TAnimationCaching::OnEndAnimation", true,
       [](TAnimationCaching& C, std::function<void()> H) {
         C.OnEndAnimation = [H](TAnimationDef*, IVorlaneAnimation*, TAnimationCachingState) { H(); };
       }},
      {"TOnExit::Run", false, nullptr, "the run's own restore step on every exit, no caller code"},
      // The loaded model's side: a model class of the framework, not caller code; a
      // caller reaches it through the callbacks above, whose rows free the model.
      {"IVorlaneAnimation::ProcessAnimationRemote", false, nullptr, "the loaded model's own animation"},
      {"IVorlaneAnimation::ResetCaching", false, nullptr, "the loaded model's own animation"},
      {"IVorlaneAnimation::Start", false, nullptr, "the loaded model's own animation"},
      {"IVorlaneAnimation::Stop", false, nullptr, "the loaded model's own animation"},
      {"IVorlaneAnimationManager::GetAnimation", false, nullptr, "the loaded model's own lookup"},
      {"IVorlaneArmature::AnimateSkin", false, nullptr, "the loaded model's own armature"},
      {"IVorlaneModel::AnimationManager", false, nullptr, "the loaded model's own getter"},
      {"IVorlaneModel::CachingArmatures", false, nullptr, "the loaded model's own getter"},
      {"IVorlaneModel::CachingMeshes", false, nullptr, "the loaded model's own getter"},
      {"IVorlaneModel::LoadFromDefinition", false, nullptr, "the temporary model's load, before any run"},
  };
  return Table;
}

void ClearEvent(TAnimationCaching& C, const std::string& AMember) {
  if (AMember == "TAnimationCaching::OnBeginAnimation") C.OnBeginAnimation = nullptr;
  if (AMember == "TAnimationCaching::OnBeginFrame") C.OnBeginFrame = nullptr;
  if (AMember == "TAnimationCaching::OnCached") C.OnCached = nullptr;
  if (AMember == "TAnimationCaching::OnEndFrame") C.OnEndFrame = nullptr;
  if (AMember == "TAnimationCaching::OnEndAnimation") C.OnEndAnimation = nullptr;
}

void RunRow(const TRow& ARow, TAct AAct) {
  SCOPED_TRACE(std::string(ARow.Member) + " " + ActName(AAct));
  TCachingGraph G;
  AniThread(true)->SetEnabled(true);
  int Calls = 0;
  std::string InnerError;
  ARow.Set(*G.Caching, [&, Member = std::string(ARow.Member)] {
    if (Calls++ != 0) return;
    switch (AAct) {
      case TAct::LoadedModel: FreeLater(G.Scene.get(), [&G] { G.Scene.reset(); }); break;
      case TAct::Definition: FreeLater(G.Model.get(), [&G] { G.Model.reset(); }); break;
      case TAct::Caching: FreeLater(G.Caching.get(), [&G] { G.Caching.reset(); }); break;
      case TAct::OwnEvent: ClearEvent(*G.Caching, Member); break; // the running handler goes
      case TAct::CacheOtherClip: G.Jump->Cache(G.Caching.get()); break;
      case TAct::CacheSameClip: G.Walk->Cache(G.Caching.get()); break;
      case TAct::CacheOtherClipCaught:
        try {
          G.Jump->Cache(G.Caching.get());
        } catch (const Exception& E) {
          InnerError = E.Message();
        }
        break;
    }
  });
  TAnimationCaching* Run = G.Caching.get();
  const bool Refused = AAct == TAct::CacheOtherClip || AAct == TAct::CacheSameClip;
  const bool Gone = AAct == TAct::LoadedModel || AAct == TAct::Definition || AAct == TAct::Caching;
  if (Refused && !ARow.Late) {
    Testing::ExpectThrowsWithMessage<Exception>([&] { G.Walk->Cache(Run); }, RunBusy);
  } else if (AAct == TAct::CacheSameClip) {
    // Past the run's end the object may run again, but a clip that is cached
    // already is the definition's duplicate: that run fails and leaves it uncached.
    EXPECT_THROW(G.Walk->Cache(Run), EListError);
  } else {
    // Past the run's end the object may run again: the other clip is cached too.
    EXPECT_NO_THROW(G.Walk->Cache(Run));
  }
  EXPECT_GE(Calls, 1);
  EXPECT_FALSE(G.Caching && G.Caching->Running());
  EXPECT_TRUE(AniThread()->Enabled());
  if (AAct == TAct::CacheOtherClipCaught) {
    EXPECT_EQ(InnerError, ARow.Late ? "" : RunBusy);
  }
  // The clip the run was for: all four frames and ready, or not cached at all.
  if (G.Model) {
    const bool Completes = (ARow.Late && AAct != TAct::CacheSameClip) || AAct == TAct::OwnEvent ||
                           AAct == TAct::CacheOtherClipCaught || Gone;
    EXPECT_EQ(G.Walk->BufferingState(), Completes ? TAnimationBufferingState::Ready : TAnimationBufferingState::None);
    EXPECT_EQ(G.Frames(G.Walk.Get()), Completes ? 4 : 0);
    // The other clip is cached only by a run of its own.
    const bool JumpCached = ARow.Late && (AAct == TAct::CacheOtherClip || AAct == TAct::CacheOtherClipCaught);
    EXPECT_EQ(G.Jump->BufferingState(), JumpCached ? TAnimationBufferingState::Ready : TAnimationBufferingState::None);
    EXPECT_EQ(G.Frames(G.Jump.Get()), JumpCached ? 4 : 0);
    if (G.Scene) {
      EXPECT_FALSE(G.Scene->Clips["walk"].Running);
      EXPECT_FALSE(G.Scene->Clips["jump"].Running);
    }
  }
  // What a callback gave to FreeLater goes at the drain, not before.
  if (Gone) {
    EXPECT_EQ(FreeLaterPending(), 1);
    EXPECT_TRUE(G.Model && G.Scene && G.Caching);
    EXPECT_TRUE(DrainFreeLater());
    EXPECT_EQ(AAct == TAct::LoadedModel, G.Scene == nullptr);
    EXPECT_EQ(AAct == TAct::Definition, G.Model == nullptr);
    EXPECT_EQ(AAct == TAct::Caching, G.Caching == nullptr);
    EXPECT_EQ(AAct == TAct::Definition, G.Walk == nullptr);
  }
  // What is left caches as a fresh graph does.
  if (G.Model && G.Scene && G.Jump->BufferingState() == TAnimationBufferingState::None) {
    TAnimationCaching Fresh(G.Model.get(), TAnimationCachingFlags{TAnimationCachingFlag::Compressed}, G.Scene.get());
    EXPECT_NO_THROW(G.Jump->Cache(&Fresh));
    EXPECT_EQ(G.Jump->BufferingState(), TAnimationBufferingState::Ready);
    EXPECT_EQ(G.Frames(G.Jump.Get()), 4);
  }
  FreeAniThread();
}

TEST(TAnimationCachingHarness, EveryCallbackFreesOrRebuildsWhatTheRunReaches) {
  std::set<std::string> Members;
  for (const TRow& Row : Rows()) Members.insert(Row.Member);
  Testing::ExpectTableCoversListing(Members,
                                    Testing::SitesIn({"source/lib/deftypes/Vorlane.DefTypes.Cache.Animation.cpp",
                                                      "source/lib/deftypes/Vorlane.DefTypes.Animation.Caching.cpp"}),
                                    "animation caching");
  const std::vector<TAct> Acts = {TAct::CacheOtherClip, TAct::CacheSameClip, TAct::CacheOtherClipCaught,
                                  TAct::Caching,        TAct::LoadedModel,   TAct::Definition,
                                  TAct::OwnEvent};
  for (const TRow& Row : Rows()) {
    if (!Row.Set) {
      EXPECT_NE(Row.Excluded, nullptr) << Row.Member << ": a row without a handler says why";
      continue;
    }
    for (TAct Act : Acts) {
      RunRow(Row, Act);
      if (!FullLifetimeRuns() && Act == TAct::Caching) break; // the short run: the re-entries and one free
    }
  }
}

// The one line: a callback that frees directly what the run works on ends the program.
TEST(TAnimationCachingHarness, FreeingWhatTheRunWorksOnDirectlyEndsOnTheOneLine) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const TAct Acts[] = {TAct::LoadedModel, TAct::Definition, TAct::Caching};
  for (const TRow& Row : Rows()) {
    if (!Row.Set)
      continue;
    const std::string Event = std::string(Row.Member).substr(std::string(Row.Member).find("::") + 2);
    for (TAct Act : Acts) {
      SCOPED_TRACE(Event + " " + ActName(Act));
      EXPECT_DEATH(
          {
            TCachingGraph G;
            Row.Set(*G.Caching, [&] {
              if (Act == TAct::LoadedModel) G.Scene.reset();
              if (Act == TAct::Definition) G.Model.reset();
              if (Act == TAct::Caching) G.Caching.reset();
            });
            G.Walk->Cache(G.Caching.get());
          },
          "was freed during " + Event + " while that call still uses it: free it with FreeLater");
      if (!FullLifetimeRuns()) break; // the short run: one free per callback
    }
  }
}

// The reported case: the end-of-frame callback hands the running caching object to
// the next clip. The nested run is refused; the first clip is not left Ready with one
// of its four frames.
TEST(TAnimationCaching, ARunningCachingObjectIsNotHandedToTheNextClip) {
  TCachingGraph G;
  AniThread(true)->SetEnabled(true);
  G.Caching->OnEndFrame = [&](TAnimationDef*, IVorlaneAnimation*, int, int) { G.Jump->Cache(G.Caching.get()); };
  Testing::ExpectThrowsWithMessage<Exception>([&] { G.Walk->Cache(G.Caching.get()); }, RunBusy);
  EXPECT_EQ(G.Walk->BufferingState(), TAnimationBufferingState::None);
  EXPECT_EQ(G.Jump->BufferingState(), TAnimationBufferingState::None);
  // Handed on after its run has ended, it caches the next clip whole.
  G.Caching->OnEndFrame = nullptr;
  G.Caching->OnEndAnimation = [&](TAnimationDef* ADef, IVorlaneAnimation*, TAnimationCachingState) {
    if (ADef == G.Walk.Get()) G.Jump->Cache(G.Caching.get());
  };
  EXPECT_NO_THROW(G.Walk->Cache(G.Caching.get()));
  EXPECT_EQ(G.Walk->BufferingState(), TAnimationBufferingState::Ready);
  EXPECT_EQ(G.Frames(G.Walk.Get()), 4);
  EXPECT_EQ(G.Jump->BufferingState(), TAnimationBufferingState::Ready);
  EXPECT_EQ(G.Frames(G.Jump.Get()), 4);
  FreeAniThread();
}

} // namespace
} // namespace Vorlane
