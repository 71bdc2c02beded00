#pragma once
// The platform's animations: timed objects that change a property of their parent (or
// of other objects) over a duration, eased by an interpolation kind; keys on a
// normalised time axis; and the shared animation timer that ticks every running
// animation from the main loop.

#include "Vorlane.Platform.FmxObject.h"
#include "Vorlane.Platform.GuardedPtr.h"
#include "Vorlane.Platform.Rtti.h"
#include "Vorlane.Platform.Event.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Vorlane {

/// The easing kinds (ordinals are stored in model files).
enum class TInterpolationType : std::int32_t {
  Linear, Quadratic, Cubic, Quartic, Quintic, Sinusoidal, Exponential, Circular, Elastic, Back, Bounce
};
/// Which end of the curve the easing shapes.
enum class TAnimationType : std::uint8_t { In, Out, InOut };

/// The eased value at time AT of ADuration, going from AStart by AChange (the classic
/// easing equations; Linear ignores AType).
double InterpolateValue(TInterpolationType AKind, TAnimationType AType, double AT, double AStart, double AChange,
                        double ADuration);

/// One key on the normalised time axis (0..1).
class TKey {
public:
  virtual ~TKey() = default;
  float Key() const noexcept { return FKey; }
  void SetKey(float AValue) noexcept { FKey = AValue; }

private:
  float FKey = 0.0f;
};

/// An ordered collection of keys of one key class.
class TKeys {
public:
  using TFactory = std::function<std::unique_ptr<TKey>()>;
  explicit TKeys(TFactory AFactory) : FFactory(std::move(AFactory)) {}

  int Count() const noexcept { return static_cast<int>(FItems.size()); }
  TKey* Items(int AIndex) const { return FItems.at(static_cast<std::size_t>(AIndex)).get(); }
  /// Appends a key made by the collection's factory.
  TKey* Add();
  void Clear() { FItems.clear(); }
  /// The first adjacent pair with Key1 <= ATime <= Key2; false with fewer than two keys.
  bool FindKeys(float ATime, TKey*& AKey1, TKey*& AKey2) const;

private:
  TFactory FFactory;
  std::vector<std::unique_ptr<TKey>> FItems;
};

class TAnimationTimer;

/// A running animation of the platform. Descendants implement ProcessAnimation, which
/// reads NormalizedTime and writes their values.
class TAnimation : public TFmxObject {
  VORLANE_CLASS(TAnimation, TFmxObject)
  VORLANE_FIELD_TABLE(TAnimation)
  explicit TAnimation(TComponent* AOwner);
  ~TAnimation() override;

  float Duration() const noexcept { return FDuration; }
  void SetDuration(float AValue) noexcept { FDuration = AValue; }
  float Delay() const noexcept { return FDelay; }
  void SetDelay(float AValue) noexcept { FDelay = AValue; }
  bool Loop() const noexcept { return FLoop; }
  void SetLoop(bool AValue) noexcept { FLoop = AValue; }
  bool AutoReverse() const noexcept { return FAutoReverse; }
  void SetAutoReverse(bool AValue) noexcept { FAutoReverse = AValue; }
  bool Inverse() const noexcept { return FInverse; }
  void SetInverse(bool AValue) noexcept { FInverse = AValue; }
  TInterpolationType Interpolation() const noexcept { return FInterpolation; }
  void SetInterpolation(TInterpolationType AValue) noexcept { FInterpolation = AValue; }
  TAnimationType AnimationType() const noexcept { return FAnimationType; }
  void SetAnimationType(TAnimationType AValue) noexcept { FAnimationType = AValue; }
  bool Enabled() const noexcept { return FEnabled; }
  /// True starts the animation, false stops it.
  virtual void SetEnabled(bool AValue);
  bool Running() const noexcept { return FRunning; }
  bool Pause() const noexcept { return FPause; }
  void SetPause(bool AValue) noexcept { FPause = AValue; }
  const std::string& Trigger() const noexcept { return FTrigger; }
  void SetTrigger(std::string AValue) { FTrigger = std::move(AValue); }
  const std::string& TriggerInverse() const noexcept { return FTriggerInverse; }
  void SetTriggerInverse(std::string AValue) { FTriggerInverse = std::move(AValue); }
  /// Elapsed time in seconds, the remaining delay and the number of reversals.
  float CurrentTime() const noexcept { return FTime; }
  void SetCurrentTime(float AValue) noexcept { FTime = AValue; }
  float DelayTime() const noexcept { return FDelayTime; }
  void SetDelayTime(float AValue) noexcept { FDelayTime = AValue; }
  int TickCount() const noexcept { return FTickCount; }
  void SetTickCount(int AValue) noexcept { FTickCount = AValue; }
  /// The style name the animation timer treats specially ("caret").
  const std::string& StyleName() const noexcept { return FStyleName; }
  void SetStyleName(std::string AValue) { FStyleName = std::move(AValue); }

  TEvent<void(TObject* ASender)> OnProcess;
  TEvent<void(TObject* ASender)> OnFinish;

  /// Eased elapsed time over the duration (0 for a duration of 0 or while delayed).
  float NormalizedTime() const;
  virtual void Start();
  virtual void Stop();
  void StopAtCurrent();
  /// One step of ADeltaTime seconds while running (the animation timer calls it).
  virtual void ProcessTick(float ATime, float ADeltaTime);

protected:
  virtual void FirstFrame() {}
  virtual void ProcessAnimation() = 0;
  void DoProcess();
  void DoFinish();
  /// Counts the start delay down; true while it still holds the tick (on the tick that
  /// ends it, the first frame is shown).
  bool RunDelay(float ADeltaTime);
  /// Moves the time on by ADeltaTime and turns at either end as looping and
  /// auto-reverse say; false once an animation that does not loop has ended.
  bool AdvanceTime(float ADeltaTime);

  float FDuration = 0.2f;
  float FDelay = 0.0f;
  float FTime = 0.0f;
  float FDelayTime = 0.0f;
  int FTickCount = 0;
  bool FLoop = false;
  bool FAutoReverse = false;
  bool FInverse = false;
  bool FSavedInverse = false;
  bool FEnabled = false;
  bool FRunning = false;
  bool FPause = false;
  TInterpolationType FInterpolation = TInterpolationType::Linear;
  TAnimationType FAnimationType = TAnimationType::In;

private:
  std::string FTrigger;
  std::string FTriggerInverse;
  std::string FStyleName;
};

/// A property reached from an object by a dotted path: the object that holds it and
/// the property itself.
struct TAnimatedProperty {
  // Null once it is gone; the animation also watches Holder, whose end takes Instance with it.
  TGuardedPtr<TObject> Instance;
  // A static descriptor of Instance's class: lives for the process.
  const TPropertyInfo* Property = nullptr;
  /// The component Instance is, or the nearest one on the path whose part it is.
  TGuardedPtr<TComponent> Holder;
  explicit operator bool() const noexcept { return Instance && Property; }
};

/// Walks APath from ARoot: an object-typed property descends; otherwise a child of a
/// TFmxObject named like the segment (ignoring case) that has the rest of the path as
/// property is taken; the last segment names the property.
TAnimatedProperty ResolveAnimatedProperty(TObject* ARoot, std::string_view APath);

/// An animation of one property, named by PropertyName and resolved on the parent
/// when the animation starts.
class TCustomPropertyAnimation : public TAnimation {
  VORLANE_CLASS(TCustomPropertyAnimation, TAnimation)
  VORLANE_FIELD_TABLE(TCustomPropertyAnimation)
  using TAnimation::TAnimation;

  const std::string& PropertyName() const noexcept { return FPropertyName; }
  void SetPropertyName(std::string AValue);
  /// The property resolved on the parent (refreshed by Start and FindProperty).
  const TAnimatedProperty& ResolvedProperty() const noexcept { return FResolved; }
  /// The last segment of PropertyName, as resolution leaves it.
  const std::string& ResolvedPropertyName() const noexcept { return FResolvedName; }
  /// Resolves PropertyName on the parent; false when it does not resolve.
  bool FindProperty();
  void Start() override;

protected:
  void Notification(TComponent* AComponent, TOperation AOperation) override;
  /// A parent freed first takes its parts with it: the resolved property is forgotten.
  void ParentReleased(bool AParentWhole) override;

private:
  std::string FPropertyName;
  std::string FResolvedName;
  // Watched: cleared when its holder (or the parent) is freed.
  TAnimatedProperty FResolved;
};

/// The shared timer of all running animations. The main loop calls Step (or DoSyncTimer
/// with its own clock); a removal while the list is walked is safe.
class TAnimationTimer {
public:
  TAnimationTimer();
  ~TAnimationTimer();

  bool Enabled() const noexcept { return FEnabled; }
  void SetEnabled(bool AValue) noexcept { FEnabled = AValue; }
  double Time() const noexcept { return FTime; }
  double DeltaTime() const noexcept { return FDeltaTime; }
  const std::vector<TAnimation*>& Animations() const noexcept { return FAnimations; }
  void AddAnimation(TAnimation* AAnimation);
  void RemoveAnimation(TAnimation* AAnimation);
  /// One step at ATime (seconds): ticks every running animation with the time passed
  /// since the last step, walking the list from its end; nothing when disabled.
  void DoSyncTimer(double ATime);
  /// One step at the monotonic clock's current time.
  void Step();
  /// Seconds of the monotonic clock.
  static double CurrentTime();

private:
  // Not owned: an animation leaves the list when it stops or is freed.
  std::vector<TAnimation*> FAnimations;
  bool FEnabled = true;
  double FTime = 0.0;
  double FDeltaTime = 0.0;
  bool FStarted = false;
};

/// The process's animation timer; null until the first animation starts (or ACreate).
TAnimationTimer* AniThread(bool ACreate = false);
/// Frees the animation timer (at shut-down, or between tests).
void FreeAniThread();

} // namespace Vorlane
