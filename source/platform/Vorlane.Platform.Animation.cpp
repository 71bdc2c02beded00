/*
 * Runs time-based animations. Easing curves map elapsed time to progress, TAnimation keeps the run
 * state (delay, direction, loop, auto-reverse), and one process-wide TAnimationTimer ticks the
 * registered animations with the elapsed steady-clock time. Start registers the animation with the
 * timer that AniThread(true) creates. Each tick advances FTime and calls ProcessAnimation and
 * OnProcess; on the last frame it restores the direction, unregisters the animation and fires
 * OnFinish. TCustomPropertyAnimation resolves a dotted property path on its parent before starting
 * and drops that resolution when the parent, the instance or the holder is removed.
 */
#include "Vorlane.Platform.Animation.h"

#include "Vorlane.Platform.Format.h"
#include "Vorlane.Platform.SysUtils.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>

namespace Vorlane {

VORLANE_DEFINE_CLASS(TAnimation, TFmxObject, "Vorlane.Platform.Animation") {
  VORLANE_PROPERTY(Duration);
  VORLANE_PROPERTY(Delay);
  VORLANE_PROPERTY(Loop);
  VORLANE_PROPERTY(AutoReverse);
  VORLANE_PROPERTY(Inverse);
  VORLANE_PROPERTY(Enabled);
  VORLANE_PROPERTY(Trigger);
  VORLANE_PROPERTY(TriggerInverse);
}
VORLANE_DEFINE_CLASS(TCustomPropertyAnimation, TAnimation, "Vorlane.Platform.Animation") {
  VORLANE_PROPERTY(PropertyName);
}

// A copy takes the settings and handlers; it starts stopped: the running state, the
// clock and the place in the animation timer's list belong to the source's run.
VORLANE_DEFINE_FIELDS(TAnimation) {
  VORLANE_VALUE_FIELD(FDuration);
  VORLANE_VALUE_FIELD(FDelay);
  VORLANE_UNTYPED_FIELD(FTime);
  VORLANE_UNTYPED_FIELD(FDelayTime);
  VORLANE_UNTYPED_FIELD(FTickCount);
  VORLANE_VALUE_FIELD(FLoop);
  VORLANE_VALUE_FIELD(FAutoReverse);
  VORLANE_VALUE_FIELD(FInverse);
  VORLANE_UNTYPED_FIELD(FSavedInverse);
  VORLANE_UNTYPED_FIELD(FEnabled);
  VORLANE_UNTYPED_FIELD(FRunning);
  VORLANE_UNTYPED_FIELD(FPause);
  VORLANE_VALUE_FIELD(FInterpolation);
  VORLANE_VALUE_FIELD(FAnimationType);
  VORLANE_VALUE_FIELD(OnProcess);
  VORLANE_VALUE_FIELD(OnFinish);
  VORLANE_VALUE_FIELD(FTrigger);
  VORLANE_VALUE_FIELD(FTriggerInverse);
  VORLANE_VALUE_FIELD(FStyleName);
}

// The resolved property is the source parent's: a copy resolves its own.
VORLANE_DEFINE_FIELDS(TCustomPropertyAnimation) {
  VORLANE_VALUE_FIELD(FPropertyName);
  VORLANE_VALUE_FIELD(FResolvedName);
  VORLANE_UNTYPED_FIELD(FResolved);
}

// ---- Easing -----------------------------------------------------------------------

namespace {

constexpr double Pi = std::numbers::pi;

// Four parabolic arcs over T/D, each shifted so that its ends reach height 1. For example, T/D=1
// falls in the last arc: 1-2.625/2.75 is 1/22, 7.5625/484 is 0.015625, and adding 0.984375 gives
// exactly 1.
double BounceOut(double T, double B, double C, double D) {
  T /= D;
  if (T < 1 / 2.75)
    return C * (7.5625 * T * T) + B;
  if (T < 2 / 2.75) {
    T -= 1.5 / 2.75;
    return C * (7.5625 * T * T + 0.75) + B;
  }
  if (T < 2.5 / 2.75) {
    T -= 2.25 / 2.75;
    return C * (7.5625 * T * T + 0.9375) + B;
  }
  T -= 2.625 / 2.75;
  return C * (7.5625 * T * T + 0.984375) + B;
}

// Mirrors BounceOut in both time and value: T=0 gives C-C+B = B, and T=D gives C-0+B.
double BounceIn(double T, double B, double C, double D) { return C - BounceOut(D - T, 0, C, D) + B; }

/// One easing family: In, Out and InOut over (t, b, c, d).
double Ease(TInterpolationType AKind, TAnimationType AType, double T, double B, double C, double D) {
  using K = TInterpolationType;
  using A = TAnimationType;
  // The In curve is C·(T/D)^N. For Out, U runs from -1 to 0; with Quadratic at T=D/2, U=-0.5 and
  // the result is 0.75C+B.
  auto Power = [&](int N) {
    switch (AType) {
    case A::In:
      return C * std::pow(T / D, N) + B;
    case A::Out: {
      const double U = T / D - 1;
      // Odd powers end at +1, even ones at -1.
      return N % 2 ? C * (std::pow(U, N) + 1) + B : -C * (std::pow(U, N) - 1) + B;
    }
    case A::InOut: {
      // U runs from 0 to 2 over the duration. The first half covers C/2 with the In shape; the
      // second half shifts U into -1..0 and adds the Out shape on top of C/2, so U=2 ends at C+B.
      double U = T / (D / 2);
      if (U < 1)
        return C / 2 * std::pow(U, N) + B;
      U -= 2;
      return N % 2 ? C / 2 * (std::pow(U, N) + 2) + B : -C / 2 * (std::pow(U, N) - 2) + B;
    }
    }
    // Only reached for an AType outside the three handled cases.
    return B;
  };
  switch (AKind) {
  case K::Linear:
    return C * T / D + B;
  case K::Quadratic:
    return Power(2);
  case K::Cubic:
    return Power(3);
  case K::Quartic:
    return Power(4);
  case K::Quintic:
    return Power(5);
  case K::Sinusoidal:
    switch (AType) {
    case A::In:
      return -C * std::cos(T / D * (Pi / 2)) + C + B;
    case A::Out:
      return C * std::sin(T / D * (Pi / 2)) + B;
    case A::InOut:
      return -C / 2 * (std::cos(Pi * T / D) - 1) + B;
    }
    break;
  case K::Exponential:
    switch (AType) {
    case A::In:
      // At T=0, 2^(10(T/D-1)) is 2^-10 (about 0.001) rather than 0, so the ends are pinned
      // exactly; Out does the same at T==D.
      return T == 0 ? B : C * std::pow(2, 10 * (T / D - 1)) + B;
    case A::Out:
      return T == D ? B + C : C * (-std::pow(2, -10 * T / D) + 1) + B;
    case A::InOut: {
      if (T == 0)
        return B;
      if (T == D)
        return B + C;
      double U = T / (D / 2);
      if (U < 1)
        return C / 2 * std::pow(2, 10 * (U - 1)) + B;
      U -= 1;
      return C / 2 * (-std::pow(2, -10 * U) + 2) + B;
    }
    }
    break;
  case K::Circular:
    switch (AType) {
    case A::In: {
      const double U = T / D;
      // The max with 0 keeps the square root real when T leaves [0, D]; U=1.1, for example, would
      // give 1-1.21 < 0.
      return -C * (std::sqrt(std::max(0.0, 1 - U * U)) - 1) + B;
    }
    case A::Out: {
      const double U = T / D - 1;
      return C * std::sqrt(std::max(0.0, 1 - U * U)) + B;
    }
    case A::InOut: {
      double U = T / (D / 2);
      if (U < 1)
        return -C / 2 * (std::sqrt(std::max(0.0, 1 - U * U)) - 1) + B;
      U -= 2;
      return C / 2 * (std::sqrt(std::max(0.0, 1 - U * U)) + 1) + B;
    }
    }
    break;
  case K::Elastic: {
    if (T == 0)
      return B;
    switch (AType) {
    case A::In: {
      double U = T / D;
      if (U == 1)
        return B + C;
      // P is the oscillation period, 0.3 of the duration, and S = P/4 shifts the sine by a quarter
      // turn.
      const double P = D * 0.3;
      const double S = P / 4;
      U -= 1;
      return -(C * std::pow(2, 10 * U) * std::sin((U * D - S) * (2 * Pi) / P)) + B;
    }
    case A::Out: {
      const double U = T / D;
      if (U == 1)
        return B + C;
      // With S = P/4 the sine is -1 at U=0, so Out starts at exactly C·1·(-1)+C+B = B.
      const double P = D * 0.3;
      const double S = P / 4;
      return C * std::pow(2, -10 * U) * std::sin((U * D - S) * (2 * Pi) / P) + C + B;
    }
    case A::InOut: {
      double U = T / (D / 2);
      if (U == 2)
        return B + C;
      // InOut stretches the period by 1.5 over the same duration.
      const double P = D * (0.3 * 1.5);
      const double S = P / 4;
      U -= 1;
      if (U < 0)
        return -0.5 * (C * std::pow(2, 10 * U) * std::sin((U * D - S) * (2 * Pi) / P)) + B;
      return C * std::pow(2, -10 * U) * std::sin((U * D - S) * (2 * Pi) / P) * 0.5 + C + B;
    }
    }
    break;
  }
  case K::Back: {
    // S sets the overshoot. The In curve stays below B until U = S/(S+1), about 0.63, and InOut
    // enlarges S by 1.525.
    double S = 1.70158;
    switch (AType) {
    case A::In: {
      const double U = T / D;
      return C * U * U * ((S + 1) * U - S) + B;
    }
    case A::Out: {
      const double U = T / D - 1;
      return C * (U * U * ((S + 1) * U + S) + 1) + B;
    }
    case A::InOut: {
      S *= 1.525;
      double U = T / (D / 2);
      if (U < 1)
        return C / 2 * (U * U * ((S + 1) * U - S)) + B;
      U -= 2;
      return C / 2 * (U * U * ((S + 1) * U + S) + 2) + B;
    }
    }
    break;
  }
  case K::Bounce:
    switch (AType) {
    case A::In:
      return BounceIn(T, B, C, D);
    case A::Out:
      return BounceOut(T, B, C, D);
    case A::InOut:
      // Each half runs a whole bounce over doubled time at half height; the second half starts
      // from C/2.
      return T < D / 2 ? BounceIn(T * 2, 0, C, D) * 0.5 + B : BounceOut(T * 2 - D, 0, C, D) * 0.5 + C * 0.5 + B;
    }
    break;
  }
  // Falls back to the linear curve for a kind or type not handled above.
  return C * T / D + B;
}

} // namespace

double InterpolateValue(TInterpolationType AKind, TAnimationType AType, double AT, double AStart, double AChange,
                        double ADuration) {
  // Every curve divides by ADuration, so a zero or negative duration returns the start value
  // instead.
  if (ADuration <= 0)
    return AStart;
  return Ease(AKind, AType, AT, AStart, AChange, ADuration);
}

// ---- Keys -------------------------------------------------------------------------

TKey* TKeys::Add() {
  // The key comes from FFactory when one is set, otherwise it is a plain TKey. The list owns every
  // key, and the returned pointer stays valid while the key stays in the list.
  FItems.push_back(FFactory ? FFactory() : std::make_unique<TKey>());
  return FItems.back().get();
}

bool TKeys::FindKeys(float ATime, TKey*& AKey1, TKey*& AKey2) const {
  // Neighbouring pairs are tested in list order and the first closed range holding ATime wins, so
  // a time equal to an inner key matches the pair that ends there. With fewer than two keys, or a
  // time outside every range, the result is false and AKey1 and AKey2 are left untouched.
  for (std::size_t I = 0; I + 1 < FItems.size(); ++I)
    if (ATime >= FItems[I]->Key() && ATime <= FItems[I + 1]->Key()) {
      AKey1 = FItems[I].get();
      AKey2 = FItems[I + 1].get();
      return true;
    }
  return false;
}

// ---- Animation --------------------------------------------------------------------

TAnimation::TAnimation(TComponent* AOwner) : TFmxObject(AOwner) {}

// Unregistering keeps the timer's list of raw pointers from holding a destroyed animation.
TAnimation::~TAnimation() {
  if (TAnimationTimer* Timer = AniThread())
    Timer->RemoveAnimation(this);
}

void TAnimation::SetEnabled(bool AValue) {
  if (FEnabled == AValue)
    return;
  FEnabled = AValue;
  // While designing or loading, only the flag changes; no run starts or stops.
  if (ComponentState().Contains(TComponentStateFlag::csDesigning) ||
      ComponentState().Contains(TComponentStateFlag::csLoading))
    return;
  if (FEnabled)
    Start();
  else
    Stop();
}

float TAnimation::NormalizedTime() const {
  // Gives progress from 0 to 1 through the easing curve; it stays 0 while the delay is still
  // counting or when the duration is not positive.
  if (FDuration > 0 && FDelayTime <= 0)
    return static_cast<float>(InterpolateValue(FInterpolation, FAnimationType, FTime, 0, 1, FDuration));
  return 0.0f;
}

void TAnimation::Start() {
  // A duration under 0.001 in magnitude, negative ones included, finishes inside Start: one frame
  // at the end point, then OnProcess, then OnFinish. Such an animation is never added to the
  // timer.
  if (std::fabs(FDuration) < 0.001f) {
    // Too short to run: jump to the end at once.
    FTime = FInverse ? 0.0f : FDuration;
    FDelayTime = 0;
    FRunning = true;
    ProcessAnimation();
    DoProcess();
    FRunning = false;
    DoFinish();
    return;
  }
  FDelayTime = FDelay;
  FRunning = true;
  // The starting direction is saved so that auto-reverse, which flips FInverse during the run, can
  // restore it when the run ends.
  FSavedInverse = FInverse;
  FTime = FInverse ? FDuration : 0.0f;
  // With a delay, the first frame waits until RunDelay has counted the delay down.
  if (FDelay == 0) {
    FirstFrame();
    ProcessAnimation();
    DoProcess();
  }
  // FTickCount counts the turns of a non-looping auto-reverse run; resetting it allows exactly one
  // turn.
  FTickCount = 0;
  // AddAnimation ignores duplicates, so restarting a running animation keeps a single entry.
  AniThread(true)->AddAnimation(this);
}

void TAnimation::Stop() {
  if (!FRunning)
    return;
  if (TAnimationTimer* Timer = AniThread())
    Timer->RemoveAnimation(this);
  // Unlike StopAtCurrent, Stop jumps to the end point of the original direction and shows that
  // frame before OnFinish.
  if (FAutoReverse)
    FInverse = FSavedInverse;
  FTime = FInverse ? 0.0f : FDuration;
  ProcessAnimation();
  DoProcess();
  FRunning = false;
  DoFinish();
}

void TAnimation::StopAtCurrent() {
  if (!FRunning)
    return;
  if (TAnimationTimer* Timer = AniThread())
    Timer->RemoveAnimation(this);
  if (FAutoReverse)
    FInverse = FSavedInverse;
  FRunning = false;
  DoFinish();
}

// The timer's time argument is unused; only the delta drives progress.
void TAnimation::ProcessTick(float, float ADeltaTime) {
  if (ComponentState().Contains(TComponentStateFlag::csDesigning) ||
      ComponentState().Contains(TComponentStateFlag::csDestroying))
    return;
  if (!FRunning || FPause)
    return;
  // A tick spent in the delay never advances FTime, not even the tick that ends the delay, which
  // shows the first frame instead.
  if (RunDelay(ADeltaTime))
    return;
  // A false result marks the final frame, which is still processed and reported before the finish
  // handling below.
  if (!AdvanceTime(ADeltaTime))
    FRunning = false;
  ProcessAnimation();
  DoProcess();
  if (!FRunning) {
    if (FAutoReverse)
      FInverse = FSavedInverse;
    if (TAnimationTimer* Timer = AniThread())
      Timer->RemoveAnimation(this);
    DoFinish();
  }
}

bool TAnimation::RunDelay(float ADeltaTime) {
  if (!(FDelay > 0 && FDelayTime != 0))
    return false;
  if (FDelayTime > 0) {
    // Time left over past the delay is dropped. With a delay of 0.5 and ticks of 0.3, the second
    // tick ends at -0.1 and shows time 0, not 0.1.
    FDelayTime -= ADeltaTime;
    if (FDelayTime <= 0) {
      FDelayTime = 0;
      FTime = FInverse ? FDuration : 0.0f;
      FirstFrame();
      ProcessAnimation();
      DoProcess();
    }
  }
  return true;
}

// Overshoot past an end is clamped and then dropped. With duration 1, AutoReverse and no Loop, the
// forward run clamps at 1, sets FTickCount to 1 and turns back; reaching 0 then returns false.
// With Loop and no AutoReverse, FTime clamps at 1 and restarts at 0.
bool TAnimation::AdvanceTime(float ADeltaTime) {
  FTime += FInverse ? -ADeltaTime : ADeltaTime;
  if (FTime >= FDuration) {
    FTime = FDuration;
    if (FLoop) {
      if (FAutoReverse)
        FInverse = true;
      else
        FTime = 0;
    } else if (FAutoReverse && FTickCount == 0) {
      ++FTickCount;
      FInverse = true;
    } else
      return false;
  } else if (FTime <= 0) {
    FTime = 0;
    if (FLoop) {
      if (FAutoReverse)
        FInverse = false;
      else
        FTime = FDuration;
    } else if (FAutoReverse && FTickCount == 0) {
      ++FTickCount;
      FInverse = false;
    } else
      return false;
  }
  return true;
}

void TAnimation::DoProcess() {
  // Runs after every frame, including Stop's end frame and the single frame of a run that is too
  // short.
  OnProcess.Call({.Event = "OnProcess", .Sender = this}, this);
}

void TAnimation::DoFinish() {
  OnFinish.Call({.Event = "OnFinish", .Sender = this}, this);
}

// ---- Property animation -----------------------------------------------------------

TAnimatedProperty ResolveAnimatedProperty(TObject* ARoot, std::string_view APath) {
  // Walks the dotted path segment by segment. For "A.B", where A is an object-typed property,
  // Instance becomes A's value and B is looked up on it, while Holder stays ARoot unless that
  // value is a TComponent. Otherwise a child whose name matches the segment under SameText may
  // hold the whole rest of the path.
  TAnimatedProperty Result;
  if (!ARoot || APath.empty())
    return Result;
  TObject* Instance = ARoot;
  // The part an object-typed property gives belongs to the last component on the way.
  TComponent* Holder = dynamic_cast<TComponent*>(ARoot);
  std::string_view Rest = APath;
  while (Instance) {
    const std::size_t Dot = Rest.find('.');
    if (Dot == std::string_view::npos)
      break;
    const std::string_view Segment = Rest.substr(0, Dot);
    Rest = Rest.substr(Dot + 1);
    const TPropertyInfo* Property = Instance->ClassType()->FindProperty(Segment);
    if (Property && Property->Kind() == TTypeKind::tkClass) {
      // A null object value ends the loop, and the result stays empty.
      Instance = Property->GetValue(Instance).AsObject();
      if (auto* Component = dynamic_cast<TComponent*>(Instance)) Holder = Component;
      continue;
    }
    // A child named like the segment that has the whole rest of the path as property.
    auto* Fmx = dynamic_cast<TFmxObject*>(Instance);
    // Cleared before the child search so that, when no child matches, the walk ends unresolved.
    Instance = nullptr;
    if (!Fmx)
      break;
    for (int I = 0; I < Fmx->ChildrenCount(); ++I) {
      TFmxObject* Child = Fmx->Children(I);
      if (!SameText(Child->Name(), Segment))
        continue;
      if (const TPropertyInfo* Found = Child->ClassType()->FindProperty(Rest)) {
        Result.Instance = Child;
        Result.Property = Found;
        Result.Holder = Child;
        return Result;
      }
    }
  }
  // If the lookup fails, all three fields stay empty, so the result is either complete or empty.
  if (Instance && Rest.find('.') == std::string_view::npos) {
    Result.Property = Instance->ClassType()->FindProperty(Rest);
    Result.Instance = Result.Property ? Instance : nullptr;
    Result.Holder = Result.Property ? Holder : nullptr;
  }
  return Result;
}

void TCustomPropertyAnimation::SetPropertyName(std::string AValue) {
  FPropertyName = std::move(AValue);
  // Clearing the resolution makes the next Start resolve the new path.
  FResolved = {};
}

bool TCustomPropertyAnimation::FindProperty() {
  const std::size_t Dot = FPropertyName.rfind('.');
  // Keeps the part after the last dot; for example, "Position.X" gives "X".
  FResolvedName = Dot == std::string::npos ? FPropertyName : FPropertyName.substr(Dot + 1);
  FResolved = ResolveAnimatedProperty(Parent(), FPropertyName);
  // The parent's end reaches this animation as ParentReleased; any other holder is watched.
  if (FResolved.Holder && FResolved.Holder != Parent()) FResolved.Holder->FreeNotification(this);
  return static_cast<bool>(FResolved);
}

void TCustomPropertyAnimation::Start() {
  // An animation starts only when its property resolves on its parent.
  if (!FindProperty())
    return;
  TAnimation::Start();
}

void TCustomPropertyAnimation::Notification(TComponent* AComponent, TOperation AOperation) {
  TAnimation::Notification(AComponent, AOperation);
  // Drops the resolution when the resolved instance or the watched holder is removed, so no later
  // frame reaches a freed object through it.
  if (AOperation == TOperation::opRemove && AComponent &&
      (AComponent == FResolved.Instance || AComponent == FResolved.Holder))
    FResolved = {};
}

void TCustomPropertyAnimation::ParentReleased(bool AParentWhole) {
  TAnimation::ParentReleased(AParentWhole);
  FResolved = {};
}

// ---- Timer ------------------------------------------------------------------------

TAnimationTimer::TAnimationTimer() = default;
TAnimationTimer::~TAnimationTimer() = default;

void TAnimationTimer::AddAnimation(TAnimation* AAnimation) {
  // Null pointers and animations already in the list are ignored, so each animation appears at
  // most once.
  if (AAnimation && std::find(FAnimations.begin(), FAnimations.end(), AAnimation) == FAnimations.end())
    FAnimations.push_back(AAnimation);
}

void TAnimationTimer::RemoveAnimation(TAnimation* AAnimation) { std::erase(FAnimations, AAnimation); }

double TAnimationTimer::CurrentTime() {
  using namespace std::chrono;
  // Seconds from a monotonic clock, so changes to the system clock never make Delta negative.
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void TAnimationTimer::DoSyncTimer(double ATime) {
  // The first call only sets the reference time: Delta is 0 and no animation ticks.
  if (!FStarted) {
    FStarted = true;
    FTime = ATime;
  }
  const double Delta = ATime - FTime;
  FTime = ATime;
  FDeltaTime = Delta;
  // FTime is updated even while the timer is disabled, so enabling it again does not deliver the
  // whole paused interval as one step.
  if (Delta <= 0 || !FEnabled)
    return;
  // Walked from the end: an animation that finishes (or frees another) during its tick
  // leaves the list, and the index is clamped to what is left.
  int I = static_cast<int>(FAnimations.size()) - 1;
  while (I >= 0) {
    TAnimation* Animation = FAnimations[static_cast<std::size_t>(I)];
    if (Animation->Running()) {
      bool Tick = true;
      // Animations styled "caret" tick only on every twelfth timer call, counted in their Tag. The
      // delta they receive is still only the last interval.
      if (SameText(Animation->StyleName(), "caret")) {
        Animation->SetTag(Animation->Tag() + 1);
        Tick = Animation->Tag() % 12 == 0;
      }
      if (Tick)
        Animation->ProcessTick(static_cast<float>(FTime), static_cast<float>(Delta));
    }
    --I;
    if (I >= static_cast<int>(FAnimations.size()))
      I = static_cast<int>(FAnimations.size()) - 1;
  }
}

void TAnimationTimer::Step() { DoSyncTimer(CurrentTime()); }

namespace {
std::unique_ptr<TAnimationTimer>& TimerSlot() {
  // A function-local static: the timer is built by the first AniThread(true) and lives until
  // FreeAniThread or the end of the program.
  static std::unique_ptr<TAnimationTimer> Timer;
  return Timer;
}
} // namespace

TAnimationTimer* AniThread(bool ACreate) {
  auto& Timer = TimerSlot();
  if (!Timer && ACreate)
    Timer = std::make_unique<TAnimationTimer>();
  return Timer.get();
}

// Destroys the timer and its list. A later AniThread(true), as in Start, builds a new timer.
void FreeAniThread() { TimerSlot().reset(); }

} // namespace Vorlane
