#pragma once
// The named animation clips of a loaded model and the manager that knows the current
// one. A clip is built from an animation definition: one keyed animation per
// interpolator, bound to the scene object the stage refers to, all played by one
// skeleton animation.

#include "Vorlane.Animation.Interfaces.h"
#include "Vorlane.Animation.Skeleton.h"

#include "Vorlane.DefTypes.Animation.h"
#include "Vorlane.Utils.Duplication.h"

#include "Vorlane.Platform.GuardedPtr.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Vorlane {

class TVorlaneAnimationManager;
class TVorlaneControl;
class TModelDef;

/// Loads an animation definition of any registered format from a file into a model
/// definition (installed by the loader layer).
using TAnimationDefFileLoader = TAnimationDef* (*)(TModelDef* AModel, const std::string& APath);
void SetAnimationDefFileLoader(TAnimationDefFileLoader ALoader) noexcept;

class TVorlaneAnimation : public TFmxObject, public IVorlaneAnimation, public IDuplicatable {
  VORLANE_CLASS(TVorlaneAnimation, TFmxObject)
  VORLANE_FIELD_TABLE(TVorlaneAnimation)
  explicit TVorlaneAnimation(TComponent* AOwner);
  ~TVorlaneAnimation() override;
  /// Leaves the manager's current clip and frees the skeleton animation before the
  /// keyed animations it plays.
  void BeforeDestruction() override;
  /// A clip of AManager (its component owner); not yet entered in its dictionary.
  [[nodiscard]] static std::unique_ptr<TVorlaneAnimation> CreateEx(TVorlaneAnimationManager* AManager);

  TAnimationDef* Def() const noexcept { return FDef.Get(); }
  std::string Id() const { return FDef ? FDef->Id() : std::string(); }
  TVorlaneAnimationManager* Manager() const noexcept { return FManager.Get(); }
  /// Moves the clip to AValue's dictionary under its definition's id, taking it out of
  /// the previous manager's or from the owner that frees it. A clip that nobody but its
  /// caller frees raises: it joins a manager through AddAnimation.
  void SetManager(TVorlaneAnimationManager* AValue);
  TSkeletonKeyAnimation* Skeleton() const noexcept { return FSkeleton.Get(); }
  double Duration() const noexcept { return FDuration; }
  int FrameCount() const noexcept { return FFrameCount; }
  int FrameRate() const noexcept { return FFrameRate; }
  bool UseTransform() const noexcept { return FUseTransform; }
  void SetUseTransform(bool AValue) noexcept { FUseTransform = AValue; }
  const TMatrix3D& TransformMatrix() const noexcept { return FTransformMatrix; }
  void SetTransformMatrix(const TMatrix3D& AValue) noexcept { FTransformMatrix = AValue; }
  bool IsRunning() const;
  bool IsPaused() const;
  int FixedCacheFrame() const noexcept { return FFixedCacheFrame; }
  void SetFixedCacheFrame(int AFrameNr) noexcept { FFixedCacheFrame = AFrameNr >= FFrameCount ? 0 : AFrameNr; }
  void UnsetFixedCacheFrame() noexcept { FFixedCacheFrame = -1; }

  /// Builds the clip under its parent model; see the table of interpolator kinds.
  virtual void LoadFromAnimationDef(TAnimationDef* ADef);
  void Start() override;
  void Stop() override;
  virtual void Reset();
  void SetSpeed(float ASpeed);
  /// The definition's cached frame of AMeshDef for the clip's current time, or null.
  TMeshBufferObject* GetCurrentCachedFrame(const TMeshDef* AMeshDef) const override;
  /// The definition's id; SetSource loads the clip from a file beside the model.
  std::string GetSource() const { return Id(); }
  void SetSource(const std::string& AValue);

  /// The copy plays the copies of the source's keyed animations, its skeleton animation
  /// stands under the copy of the source skeleton's parent, and it joins its manager
  /// under its definition's id (its manager's dictionary then owns it). Raises "failed
  /// to duplicate animation - missing animation manager reference" without manager.
  void DoDuplicate(TComponent* ASource, TVorlaneDuplicator* ADuplicator) override;

  /// Records the manager without moving the clip (the manager's dictionary does that).
  void SetManagerRaw(TVorlaneAnimationManager* AValue);

  // Caching drives the clip frame by frame.
  void ResetCaching() override;
  void ProcessAnimationRemote(float ATime, float ADeltaTime) override;

private:
  void ForgetManagerCurrent() noexcept;
  /// The clip as its own object, taken from the dictionary of its manager or from the
  /// owner that frees it (which keeps it as a member); null when neither holds it.
  std::unique_ptr<TVorlaneAnimation> TakeOwnership();

  // Not owned: the loaded model clears its animations (the manager's Clear) when its
  // definition goes; a definition freed elsewhere reads null.
  TGuardedPtr<TAnimationDef> FDef;
  // The manager whose dictionary owns this clip (a clip made for it joins it at once);
  // a clip handed out of it is given its next manager, or none, right away (SetManager).
  // Weak: a clip the manager never took must not read it once the manager is gone.
  TGuardedPtr<TVorlaneAnimationManager> FManager;
  // Owned through Adopt (a component this clip owns), taken back in its teardown; a
  // caller may free it first.
  TGuardedPtr<TSkeletonKeyAnimation> FSkeleton;
  double FDuration = 0.0;
  int FFrameCount = 0;
  int FFrameRate = 0;
  int FFixedCacheFrame = -1;
  bool FUseTransform = false;
  TMatrix3D FTransformMatrix = TMatrix3D::Identity();
};

class TVorlaneAnimationManager : public TComponent, public IVorlaneAnimationManager, public IDuplicatable {
  VORLANE_CLASS(TVorlaneAnimationManager, TComponent)
  VORLANE_FIELD_TABLE(TVorlaneAnimationManager)
  using TAnimations = std::vector<std::pair<std::string, std::unique_ptr<TVorlaneAnimation>>>;

  /// AOwner is the model (a framework control) or none; another class raises EInvalidCast.
  explicit TVorlaneAnimationManager(TComponent* AOwner);
  ~TVorlaneAnimationManager() override;

  TVorlaneControl* Mesh() const noexcept { return FMesh.Get(); }
  /// The clips by id in the order added; the manager is their only owner.
  const TAnimations& Animations() const noexcept { return FAnimations; }
  std::string CurrentAnimationName() const;
  void SetCurrentAnimationName(const std::string& AValue) { PlayAnimation(AValue); }

  virtual void Clear();
  /// Stops the previous current clip when it differs from AValue.
  void SetCurrent(TVorlaneAnimation* AValue);
  /// The current clip; the first clip becomes current when there is none.
  TVorlaneAnimation* GetCurrent() override;
  TVorlaneAnimation* Current() const noexcept { return FCurrent.Get(); }
  /// Makes AValue current without stopping the previous clip (a clip's own Start).
  void SetCurrentDirect(TVorlaneAnimation* AValue) noexcept;
  TVorlaneAnimation* GetFirstAnimation() const;
  TVorlaneAnimation* GetLastAnimation() const;
  TVorlaneAnimation* GetAnimation(const std::string& AId) const;
  IVorlaneAnimation* GetAnimation(const TAnimationDef* ADef) const override;
  /// Takes AAnimation when AId is free (null returned); otherwise AAnimation stays with
  /// the caller and the clip stored under AId is returned.
  TVorlaneAnimation* AddAnimation(const std::string& AId, std::unique_ptr<TVorlaneAnimation>& AAnimation);
  /// Stores the clip under AId, replacing (and freeing) another clip stored there.
  void PutAnimation(const std::string& AId, std::unique_ptr<TVorlaneAnimation> AAnimation);
  /// Takes the clip out of the dictionary without freeing it.
  std::unique_ptr<TVorlaneAnimation> ExtractAnimation(const TVorlaneAnimation* AAnimation);
  TVorlaneAnimation* PlayAnimation(const std::string& AId);
  TVorlaneAnimation* PlayAnimation(TVorlaneAnimation* AAnim);
  TVorlaneAnimation* PlayNextAnimation();
  TVorlaneAnimation* PlayPreviousAnimation();
  /// One step of the shared animation timer on the caller's thread, unless the last
  /// forced step is less than AMinDeltaTime seconds ago (false then).
  static bool ForceStep(double AMinDeltaTime);
  /// ForceStep with the time given (for tests and external clocks).
  static bool ForceStepAt(double AMinDeltaTime, double ATick);
  /// Copied clips enter the copy's dictionary themselves.
  void DoDuplicate(TComponent*, TVorlaneDuplicator*) override {}

private:
  void ForgetCurrent(const TVorlaneAnimation* AAnimation);

  // The owner, which a caller may take the manager from (or free first).
  TGuardedPtr<TVorlaneControl> FMesh;
  // One of FAnimations; cleared as that clip goes (ForgetCurrent), and null for a clip
  // set current by a caller and freed elsewhere.
  TGuardedPtr<TVorlaneAnimation> FCurrent;
  TAnimations FAnimations;
};

} // namespace Vorlane
