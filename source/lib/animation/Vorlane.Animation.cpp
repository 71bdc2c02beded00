/*
 * Animation clips and the manager that holds them. A clip owns a skeleton animation and fills it
 * from an animation definition: each stage's interpolator definitions become keyed animations that
 * drive controls found in the parent model. The manager keeps an ordered list of id and clip pairs
 * that owns the clips, and it tracks one current clip. TakeOwnership, ExtractAnimation and
 * PutAnimation move a clip between its component owner and the manager's list; the clip stays in
 * its owner's component list either way. PlayAnimation stops the previous clip and starts the
 * chosen one. GetCurrentCachedFrame turns the skeleton's progress into a cached mesh frame, and
 * ForceStep pushes the animation timer forward.
 */
#include "Vorlane.Animation.h"

#include "Vorlane.Control.h"
#include "Vorlane.DefTypes.Model.h"
#include "Vorlane.DefTypes.Utils.h"

#include "Vorlane.Platform.Log.h"

#include <fmt/format.h>

#include <cmath>
#include <filesystem>
#include <utility>

namespace Vorlane {

// Assigning Source while a clip is read back goes through SetSource, which may load the definition
// file and hand the clip to the model's manager.
VORLANE_DEFINE_CLASS(TVorlaneAnimation, TFmxObject, "Vorlane.Animation") {
  VORLANE_PROPERTY(UseTransform);
  VORLANE_PROPERTY(TransformMatrix);
  B.Property("Manager", &TVorlaneAnimation::Manager, &TVorlaneAnimation::SetManager);
  B.Property("Source", &TVorlaneAnimation::GetSource, &TVorlaneAnimation::SetSource);
  B.Factory([](TComponent* AOwner) -> std::unique_ptr<TObject> { return Create<TVorlaneAnimation>(AOwner); });
}
VORLANE_DEFINE_CLASS(TVorlaneAnimationManager, TComponent, "Vorlane.Animation") {
  VORLANE_PROPERTY(CurrentAnimationName);
  B.Factory([](TComponent* AOwner) -> std::unique_ptr<TObject> { return Create<TVorlaneAnimationManager>(AOwner); });
}

// The definition is shared; the skeleton animation is the clip's own and takes the
// source's settings; the manager becomes the copy of the source's manager.
VORLANE_DEFINE_FIELDS(TVorlaneAnimation) {
  F.Object("FDef", &TVorlaneAnimation::FDef);
  VORLANE_OBJECT_FIELD(FManager);
  VORLANE_OBJECT_FIELD(FSkeleton);
  VORLANE_VALUE_FIELD(FDuration);
  VORLANE_VALUE_FIELD(FFrameCount);
  VORLANE_VALUE_FIELD(FFrameRate);
  VORLANE_VALUE_FIELD(FFixedCacheFrame);
  VORLANE_VALUE_FIELD(FUseTransform);
  VORLANE_VALUE_FIELD(FTransformMatrix);
}

// The mesh is the owner the constructor was given; the clips enter the copy's
// dictionary through their own DoDuplicate.
VORLANE_DEFINE_FIELDS(TVorlaneAnimationManager) {
  VORLANE_UNTYPED_FIELD(FMesh);
  VORLANE_OBJECT_FIELD(FCurrent);
  VORLANE_CONTAINER_FIELD(FAnimations, "TDictionary<string,TVorlaneAnimation>");
}

// ---- Clip -------------------------------------------------------------------------

TVorlaneAnimation::TVorlaneAnimation(TComponent* AOwner) : TFmxObject(AOwner) {
  SetStored(false); // a clip is rebuilt from its definition, never streamed itself
  // The skeleton is made without an owner and is not streamed. Adopt makes the clip free it and
  // returns the raw pointer kept in FSkeleton.
  auto Skeleton = std::make_unique<TSkeletonKeyAnimation>(nullptr);
  Skeleton->SetStored(false);
  FSkeleton = Adopt(std::move(Skeleton));
}

// Runs from both BeforeDestruction and the destructor. The second run finds the current clip
// already cleared and does nothing. SetCurrentDirect is used so that no Stop is called on a dying
// clip.
void TVorlaneAnimation::ForgetManagerCurrent() noexcept {
  // A clip on its way out is no longer its manager's current clip; it is not stopped:
  // its skeleton animation goes with it.
  if (FManager && FManager->Current() == this)
    FManager->SetCurrentDirect(nullptr);
}

void TVorlaneAnimation::BeforeDestruction() {
  // std::exchange below nulls FSkeleton before the skeleton is freed, so IsRunning, Start and the
  // other calls see no skeleton from then on. A skeleton that is already being destroyed is not
  // freed a second time.
  ForgetManagerCurrent();
  // The skeleton animation goes first, before the keyed animations it plays.
  if (TSkeletonKeyAnimation* Skeleton = std::exchange(FSkeleton, nullptr);
      Skeleton && !Skeleton->ComponentState().Contains(TComponentStateFlag::csDestroying))
    RemoveComponent(Skeleton).reset();
  TFmxObject::BeforeDestruction();
}

TVorlaneAnimation::~TVorlaneAnimation() { ForgetManagerCurrent(); }

// The manager is the component owner and is recorded as FManager. The clip joins no dictionary
// here; AddAnimation or PutAnimation must add it.
std::unique_ptr<TVorlaneAnimation> TVorlaneAnimation::CreateEx(TVorlaneAnimationManager* AManager) {
  auto Clip = std::make_unique<TVorlaneAnimation>(AManager);
  Clip->FManager = AManager;
  return Clip;
}

// Sets only the field, with no move of ownership; the manager calls it when it stores a clip.
void TVorlaneAnimation::SetManagerRaw(TVorlaneAnimationManager* AValue) { FManager = AValue; }

bool TVorlaneAnimation::IsRunning() const { return FSkeleton && FSkeleton->Running(); }
bool TVorlaneAnimation::IsPaused() const { return FSkeleton && FSkeleton->Pause(); }

// Hands back the pointer that frees this clip. The manager's dictionary is tried first, and
// ExtractAnimation also clears the current clip there. Otherwise the component owner gives it up.
// Returns null when neither frees it.
std::unique_ptr<TVorlaneAnimation> TVorlaneAnimation::TakeOwnership() {
  if (FManager)
    if (std::unique_ptr<TVorlaneAnimation> Self = FManager->ExtractAnimation(this))
      return Self;
  TComponent* Holder = Owner();
  if (!Holder)
    return nullptr;
  // RemoveComponent returns the owner's owning pointer to this very component, which makes the
  // downcast below valid.
  std::unique_ptr<TComponent> Freed = Holder->RemoveComponent(this);
  Holder->InsertComponent(this); // still a member of its owner, only no longer freed by it
  return std::unique_ptr<TVorlaneAnimation>(static_cast<TVorlaneAnimation*>(Freed.release()));
}

void TVorlaneAnimation::SetManager(TVorlaneAnimationManager* AValue) {
  if (AValue == FManager)
    return;
  std::unique_ptr<TVorlaneAnimation> Self = TakeOwnership();
  // PutAnimation needs an owning pointer, so a clip that nobody hands over cannot join a manager
  // this way.
  if (AValue && !Self)
    throw Exception("an animation clip that only its caller frees joins a manager through AddAnimation");
  FManager = AValue;
  if (AValue) {
    // Stored under the component id. A clip already under that id is replaced and freed by
    // PutAnimation.
    AValue->PutAnimation(Id(), std::move(Self));
    return;
  }
  // Out of every manager: the owner frees the clip again, or else the caller does.
  if (TComponent* Holder = Owner(); Holder && Self) {
    (void)Holder->RemoveComponent(this);
    Holder->Adopt(std::move(Self));
    return;
  }
  (void)Self.release();
}

// Joins the copied skeleton to copies of the source's skeleton parent and interpolators through
// WhenCloned callbacks, then registers the copy with its manager under its id when that id is
// free.
void TVorlaneAnimation::DoDuplicate(TComponent* ASource, TVorlaneDuplicator* ADuplicator) {
  if (const auto* Source = dynamic_cast<const TVorlaneAnimation*>(ASource); Source && Source->FSkeleton && FSkeleton) {
    // The copy's skeleton gets the copy of the source skeleton's parent, and only if it has no
    // parent of its own by then.
    if (!FSkeleton->Parent())
      ADuplicator->WhenCloned(Source->FSkeleton->Parent(), [this](TObject* AClone) {
        if (auto* Parent = dynamic_cast<TFmxObject*>(AClone); Parent && FSkeleton && !FSkeleton->Parent())
          FSkeleton->SetParent(Parent);
      });
    // The source's interpolators are the clip's own components: their copies exist by
    // now, unless one was owned elsewhere (then it joins when it is copied).
    for (TPropertyKeyAnimation* Inter : Source->FSkeleton->Interpolators())
      ADuplicator->WhenCloned(Inter, [this](TObject* AClone) {
        // AddInterpolator also resolves the copy's property on its parent at once.
        if (auto* Copy = dynamic_cast<TPropertyKeyAnimation*>(AClone); Copy && FSkeleton)
          FSkeleton->AddInterpolator(Copy);
      });
  }
  if (!FManager)
    throw Exception("failed to duplicate animation - missing animation manager reference");
  // The copy's id is already taken in the manager, so the copy is not registered there.
  if (FManager->GetAnimation(Id()))
    return; // the id is taken: the copy stays with its owner
  // The manager's dictionary becomes the clip's one owner; the clip stays a member of
  // its owner's component list.
  TComponent* Holder = Owner();
  std::unique_ptr<TComponent> Freed = Holder ? Holder->RemoveComponent(this) : nullptr;
  if (Holder)
    Holder->InsertComponent(this);
  if (!Freed)
    return; // someone else frees the copy
  std::unique_ptr<TVorlaneAnimation> Self(static_cast<TVorlaneAnimation*>(Freed.release()));
  // The id was found free just above, so AddAnimation moves Self into the dictionary and leaves
  // Self empty.
  FManager->AddAnimation(Id(), Self);
}

// Null is ignored. Without a parent only the definition and name are set, and no interpolators are
// built. With a parent, that parent must be both a control and a model, or EInvalidCast is thrown.
void TVorlaneAnimation::LoadFromAnimationDef(TAnimationDef* ADef) {
  if (!ADef)
    return;
  FDef = ADef;
  SetName(MakeUniqueComponentName(this, ADef->Id()));
  if (!Parent())
    return;
  // Clips stand under a loaded model: the targets are looked up in it.
  auto* Model = dynamic_cast<TVorlaneControl*>(Parent());
  if (!Model || !dynamic_cast<IVorlaneModel*>(Parent()))
    throw EInvalidCast("Invalid class typecast");
  // Each interpolator definition of each stage becomes one keyed animation of the matching kind,
  // driving the stage's referenced control.
  for (const auto& Stage : ADef->Stages())
    for (const auto& InterDef : Stage->Interpolators()) {
      TCustomDef* Reference = Stage->Reference();
      std::unique_ptr<TPropertyKeyAnimation> Inter;
      TComponent* Found = nullptr;
      // Transformation targets are found by the definition reference itself, and a missing target
      // is only logged and skipped. The other kinds search by the reference's id and throw when
      // nothing is found.
      if (dynamic_cast<TTransformationInterpolatorDef*>(InterDef.get())) {
        if (!Reference)
          throw Exception(fmt::format("transformation interpolator definition {} reference not set", Stage->Id()));
        Found = Model->FindControlByDefDeepSearch(Reference);
        if (!Found) {
          Log::d("{} interpolator - target {} not found", Name(), Reference->Id());
          continue;
        }
        Inter = std::make_unique<TTransformationKeyAnimation>(nullptr);
      } else {
        const char* Kind = nullptr;
        const char* Missing = nullptr;
        if (dynamic_cast<TPoint3DInterpolatorDef*>(InterDef.get())) {
          Kind = "point3d interpolator definition {} reference not set";
          Missing = "position interpolator - target {} not found";
          Inter = std::make_unique<TPoint3DKeyAnimation>(nullptr);
        } else if (dynamic_cast<TVector3DInterpolatorDef*>(InterDef.get())) {
          Kind = "vector3D interpolator definition {} reference not set";
          Missing = "orientation interpolator - target {} not found";
          Inter = std::make_unique<TVector3DKeyAnimation>(nullptr);
        } else if (dynamic_cast<TQuaternion3DInterpolatorDef*>(InterDef.get())) {
          Kind = "Quaternion3D interpolator definition {} reference not set";
          Missing = "orientation interpolator - target {} not found";
          Inter = std::make_unique<TQuaternion3DKeyAnimation>(nullptr);
        } else if (dynamic_cast<TMeshInterpolatorDef*>(InterDef.get())) {
          Kind = "mesh interpolator definition {} reference not set";
          Missing = "vertex interpolator - target {} not found";
          Inter = std::make_unique<TCoordinateKeyAnimation>(nullptr);
        } else {
          // A definition of any other class is skipped without a message.
          continue;
        }
        if (!Reference)
          throw Exception(fmt::format(fmt::runtime(Kind), Stage->Id()));
        Found = Model->FindControlByDeepSearch(Reference->Id());
        if (!Found)
          throw Exception(fmt::format(fmt::runtime(Missing), Reference->Id()));
      }
      auto* Target = dynamic_cast<TVorlaneControl*>(Found);
      if (!Target)
        throw EInvalidCast("Invalid class typecast");
      // The clip frees the interpolator. Without a path in the definition, the kind keeps its
      // default property, such as "Position.Point".
      TPropertyKeyAnimation* Raw = Adopt(std::move(Inter));
      if (!InterDef->Path().empty())
        Raw->SetPropertyName(InterDef->Path());
      // The parent is set before AddInterpolator, because AddInterpolator resolves the property on
      // the parent at once.
      Raw->SetParent(Target);
      FSkeleton->AddInterpolator(Raw);
      Raw->AddElement(Target, true);
      Raw->LoadFromInterpolatorDef(InterDef.get());
    }
  FDuration = ADef->GetDurationInSeconds();
  FFrameRate = 60;
  // The frame rate is fixed at 60. A duration of 1.5 s gives ceil(90) = 90 frames; 1.51 s gives
  // ceil(90.6) = 91.
  FFrameCount = static_cast<int>(std::ceil(FDuration * 60));
  // Gives the skeleton the model as parent, which its update bracket requires to be a mesh or a
  // model.
  FSkeleton->SetParent(Model);
  FSkeleton->SetDuration(static_cast<float>(FDuration));
}

// SetCurrentDirect does not stop the manager's previous clip. PlayAnimation calls SetCurrent first
// to do that.
void TVorlaneAnimation::Start() {
  if (!FSkeleton)
    return;
  FSkeleton->SetEnabled(true);
  if (FManager)
    FManager->SetCurrentDirect(this);
}

// Only disables the skeleton; the manager keeps this clip as its current one.
void TVorlaneAnimation::Stop() {
  if (FSkeleton)
    FSkeleton->SetEnabled(false);
}

void TVorlaneAnimation::Reset() {
  if (FSkeleton)
    FSkeleton->Reset();
}

void TVorlaneAnimation::SetSpeed(float ASpeed) {
  if (FSkeleton)
    FSkeleton->SetSpeed(ASpeed);
}

TMeshBufferObject* TVorlaneAnimation::GetCurrentCachedFrame(const TMeshDef* AMeshDef) const {
  if (ComponentState().Contains(TComponentStateFlag::csDestroying) || !AMeshDef || !IsRunning() || !FDef ||
      !FSkeleton)
    return nullptr;
  const int Frame = FFixedCacheFrame >= 0
                        ? FFixedCacheFrame
                        : static_cast<int>(std::nearbyint(FFrameCount * static_cast<double>(FSkeleton->TransitionTime())));
  return FDef->GetNextCacheFrame(AMeshDef, Frame);
}

namespace {
// Shared by every clip. SetSource logs an error and loads nothing while no loader is set.
TAnimationDefFileLoader GAnimationLoader = nullptr;
} // namespace

void SetAnimationDefFileLoader(TAnimationDefFileLoader ALoader) noexcept { GAnimationLoader = ALoader; }

// Does nothing but log when a definition is already set, when the parent is not both a control and
// a model, when the model has no manager, or when the manager already holds a clip of that name.
void TVorlaneAnimation::SetSource(const std::string& AValue) {
  if (FDef) {
    Log::d("<WARNING> Existing TVorlaneAnimation \"{}\" cannot be replaced with \"{}\"", FDef->Id(), AValue);
    return;
  }
  auto* Model = dynamic_cast<TVorlaneControl*>(Parent());
  auto* Loaded = dynamic_cast<IVorlaneModel*>(Parent());
  if (!Model || !Loaded) {
    Log::d("<WARNING> Owner of TVorlaneAnimation \"{}\" not a TVorlaneModel", AValue);
    return;
  }
  auto* Manager = dynamic_cast<TVorlaneAnimationManager*>(Loaded->AnimationManager());
  if (!Manager) {
    Log::d("<WARNING> Missing AnimationManager in TVorlaneModel \"{}\"", Model->Name());
    return;
  }
  if (Manager->GetAnimation(AValue)) {
    Log::d("<WARNING> Animation \"{}\" already exists in TVorlaneModel", AValue);
    return;
  }
  // The clip joins the model's manager under the name it was given, so playing that
  // name and caching find it; the dictionary then frees it.
  // Only a clip the manager then keeps names it as its manager.
  if (std::unique_ptr<TVorlaneAnimation> Self = TakeOwnership()) {
    FManager = Manager;
    Manager->PutAnimation(AValue, std::move(Self));
  } else {
    Log::d("<WARNING> TVorlaneAnimation \"{}\" has no owner that hands it to the manager", AValue);
  }
  auto* ModelDef = dynamic_cast<TModelDef*>(Model->Def());
  if (!ModelDef) {
    Log::d("<WARNING> TVorlaneModel definition of animation \"{}\" not assigned", AValue);
    return;
  }
  // The stored name may come from anywhere: only its file name is looked up, beside
  // the model's own file.
  const std::string Name = std::filesystem::path(AValue).filename().string();
  const std::string Path =
      (std::filesystem::path(ModelDef->Filename()).parent_path() / Name).string();
  // Any std::exception from the loader or from LoadFromAnimationDef is only logged. A clip already
  // handed to the manager stays there, with no definition loaded.
  try {
    if (!GAnimationLoader)
      throw Exception("no animation loader registered");
    TAnimationDef* Def = GAnimationLoader(ModelDef, Path);
    LoadFromAnimationDef(Def);
  } catch (const std::exception&) {
    Log::d("<ERROR> failed to auto-load TVorlaneAnimation \"{}\" from \"{}\"", AValue, Path);
  }
}

// Resets each interpolator's cache; the skeleton's own state is not reset here.
void TVorlaneAnimation::ResetCaching() {
  if (FSkeleton)
    for (TPropertyKeyAnimation* Inter : FSkeleton->Interpolators())
      Inter->ResetCaching();
}

void TVorlaneAnimation::ProcessAnimationRemote(float ATime, float ADeltaTime) {
  if (FSkeleton)
    FSkeleton->ProcessAnimationRemote(ATime, ADeltaTime);
}

// ---- Manager ----------------------------------------------------------------------

TVorlaneAnimationManager::TVorlaneAnimationManager(TComponent* AOwner) : TComponent(AOwner) {
  // An owner, when one is given, must be a control, and it becomes FMesh. Without an owner FMesh
  // stays unset.
  if (AOwner) {
    auto* Mesh = dynamic_cast<TVorlaneControl*>(AOwner);
    if (!Mesh)
      throw EInvalidCast("Invalid class typecast");
    FMesh = Mesh;
  }
}

TVorlaneAnimationManager::~TVorlaneAnimationManager() { Clear(); }

std::string TVorlaneAnimationManager::CurrentAnimationName() const {
  return FCurrent && FCurrent->Def() ? FCurrent->Def()->Id() : std::string();
}

// FCurrent is cleared and the dictionary is moved out before the clips are freed. A dying clip
// that asks this manager for its current clip then finds null, and FAnimations is already empty.
void TVorlaneAnimationManager::Clear() {
  FCurrent = nullptr;
  TAnimations Animations = std::move(FAnimations);
  FAnimations.clear();
  Animations.clear();
}

// Stops the previous current clip unless it is the same clip; the new one is not started here.
void TVorlaneAnimationManager::SetCurrent(TVorlaneAnimation* AValue) {
  if (FCurrent && FCurrent != AValue)
    FCurrent->Stop();
  FCurrent = AValue;
}

void TVorlaneAnimationManager::SetCurrentDirect(TVorlaneAnimation* AValue) noexcept { FCurrent = AValue; }

// With no current clip, the first clip becomes current without being started; null when there are
// none.
TVorlaneAnimation* TVorlaneAnimationManager::GetCurrent() {
  if (!FCurrent)
    FCurrent = GetFirstAnimation();
  return FCurrent.Get();
}

TVorlaneAnimation* TVorlaneAnimationManager::GetFirstAnimation() const {
  return FAnimations.empty() ? nullptr : FAnimations.front().second.get();
}

TVorlaneAnimation* TVorlaneAnimationManager::GetLastAnimation() const {
  return FAnimations.empty() ? nullptr : FAnimations.back().second.get();
}

// Linear search that returns the first match. AddAnimation refuses and PutAnimation replaces a
// duplicate id, so each id appears at most once.
TVorlaneAnimation* TVorlaneAnimationManager::GetAnimation(const std::string& AId) const {
  for (const auto& [Id, Clip] : FAnimations)
    if (Id == AId)
      return Clip.get();
  return nullptr;
}

IVorlaneAnimation* TVorlaneAnimationManager::GetAnimation(const TAnimationDef* ADef) const {
  return ADef ? GetAnimation(ADef->Id()) : nullptr;
}

// When the id is taken, the existing clip is returned and AAnimation keeps its clip, so the caller
// still frees it. Otherwise the clip is moved in and null is returned.
TVorlaneAnimation* TVorlaneAnimationManager::AddAnimation(const std::string& AId,
                                                         std::unique_ptr<TVorlaneAnimation>& AAnimation) {
  if (TVorlaneAnimation* Existing = GetAnimation(AId))
    return Existing;
  if (AAnimation)
    AAnimation->SetManagerRaw(this);
  FAnimations.emplace_back(AId, std::move(AAnimation));
  return nullptr;
}

// A clip already under AId is replaced. The old clip is freed when the block ends, after the new
// one is in place.
void TVorlaneAnimationManager::PutAnimation(const std::string& AId, std::unique_ptr<TVorlaneAnimation> AAnimation) {
  if (AAnimation)
    AAnimation->SetManagerRaw(this);
  for (auto& [Id, Clip] : FAnimations)
    if (Id == AId) {
      // The clip replaced goes, and never stays behind as the current one.
      ForgetCurrent(Clip.get());
      std::unique_ptr<TVorlaneAnimation> Old = std::move(Clip);
      Clip = std::move(AAnimation);
      return;
    }
  FAnimations.emplace_back(AId, std::move(AAnimation));
}

// Null when the clip is not in the dictionary. Otherwise the caller receives the owning pointer,
// and the clip stops being current.
std::unique_ptr<TVorlaneAnimation> TVorlaneAnimationManager::ExtractAnimation(const TVorlaneAnimation* AAnimation) {
  for (auto It = FAnimations.begin(); It != FAnimations.end(); ++It)
    if (It->second.get() == AAnimation) {
      std::unique_ptr<TVorlaneAnimation> Clip = std::move(It->second);
      FAnimations.erase(It);
      ForgetCurrent(Clip.get());
      return Clip;
    }
  return nullptr;
}

void TVorlaneAnimationManager::ForgetCurrent(const TVorlaneAnimation* AAnimation) {
  if (FCurrent == AAnimation)
    FCurrent = nullptr;
}

// The current clip is matched by its definition's id, the others by their dictionary id. A current
// clip that is running keeps running; a stopped one is stopped and started again.
TVorlaneAnimation* TVorlaneAnimationManager::PlayAnimation(const std::string& AId) {
  if (FCurrent && FCurrent->Def() && FCurrent->Def()->Id() == AId) {
    if (!FCurrent->IsRunning()) {
      FCurrent->Stop();
      FCurrent->Start();
    }
    return FCurrent.Get();
  }
  TVorlaneAnimation* Clip = GetAnimation(AId);
  if (!Clip)
    return nullptr;
  SetCurrent(Clip);
  Clip->Start();
  return Clip;
}

// Compared by pointer. For the current clip this behaves like the id overload: a running clip
// keeps running, a stopped one is started again.
TVorlaneAnimation* TVorlaneAnimationManager::PlayAnimation(TVorlaneAnimation* AAnim) {
  if (!AAnim)
    return nullptr;
  if (AAnim == FCurrent) {
    if (!AAnim->IsRunning()) {
      AAnim->Stop();
      AAnim->Start();
    }
    return AAnim;
  }
  SetCurrent(AAnim);
  AAnim->Start();
  return AAnim;
}

// Wraps around: with 3 clips and the current one at index 2, (2 + 1) % 3 = 0. Returns null when
// the current clip is not in the dictionary.
TVorlaneAnimation* TVorlaneAnimationManager::PlayNextAnimation() {
  if (!FCurrent)
    return PlayAnimation(GetFirstAnimation());
  for (std::size_t I = 0; I < FAnimations.size(); ++I)
    if (FAnimations[I].second.get() == FCurrent)
      return PlayAnimation(FAnimations[(I + 1) % FAnimations.size()].second.get());
  return nullptr;
}

// With 3 clips and the current one at index 0, (0 + 3 − 1) % 3 = 2. Adding the size first keeps
// the unsigned index from going below zero.
TVorlaneAnimation* TVorlaneAnimationManager::PlayPreviousAnimation() {
  if (!FCurrent)
    return PlayAnimation(GetLastAnimation());
  for (std::size_t I = 0; I < FAnimations.size(); ++I)
    if (FAnimations[I].second.get() == FCurrent)
      return PlayAnimation(FAnimations[(I + FAnimations.size() - 1) % FAnimations.size()].second.get());
  return nullptr;
}

namespace {
// Shared by every manager, so one forced step limits the steps forced by all of them.
double GLastForcedStep = 0.0;
} // namespace

bool TVorlaneAnimationManager::ForceStep(double AMinDeltaTime) {
  return ForceStepAt(AMinDeltaTime, TAnimationTimer::CurrentTime());
}

// Returns true without stepping when there is no timer. Otherwise the timer steps only when the
// tick lies at least AMinDeltaTime from the last forced step, earlier or later. With a last step
// at 10.0 and a minimum of 0.02, a tick of 10.01 returns false, while 10.03 steps and is recorded.
bool TVorlaneAnimationManager::ForceStepAt(double AMinDeltaTime, double ATick) {
  TAnimationTimer* Timer = AniThread();
  if (!Timer)
    return true;
  if (AMinDeltaTime > std::fabs(ATick - GLastForcedStep))
    return false;
  Timer->DoSyncTimer(ATick);
  GLastForcedStep = ATick;
  return true;
}

} // namespace Vorlane
