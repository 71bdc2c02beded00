#pragma once
// The skeleton animation plays a whole clip: it holds no keys of its own, hands its
// timing to every keyed animation of the clip on each step, and brackets the step in
// one update of the model so the model is rebuilt and repainted once per step.

#include "Vorlane.Animation.Keys.h"

#include <vector>

namespace Vorlane {

class TSkeletonKeyAnimation : public TPropertyKeyAnimation {
  VORLANE_CLASS(TSkeletonKeyAnimation, TPropertyKeyAnimation)
  VORLANE_FIELD_TABLE(TSkeletonKeyAnimation)
  explicit TSkeletonKeyAnimation(TComponent* AOwner);
  ~TSkeletonKeyAnimation() override;

  bool AutoRepaint() const noexcept { return FAutoRepaint; }
  void SetAutoRepaint(bool AValue) noexcept { FAutoRepaint = AValue; }
  /// The interpolators; Notification takes out one that goes.
  const std::vector<TGuardedPtr<TPropertyKeyAnimation>>& Interpolators() const noexcept { return FInterpolators; }

  /// Appends AInter and resolves its property on its parent at once.
  void AddInterpolator(TPropertyKeyAnimation* AInter);
  /// One step driven from outside the timer (caching); the model's update bracket is
  /// closed also when an interpolator fails.
  void ProcessAnimationRemote(float ATime, float ADeltaTime);
  void Reset();
  /// Multiplies every interpolator's duration by ASpeed.
  void SetSpeed(float ASpeed);
  void Start() override;
  void LoadFromInterpolatorDef(TCustomDef*) override {}
  void Transform(const TMatrix3D& AMat) override;

protected:
  void ProcessAnimation() override;
  void Notification(TComponent* AComponent, TOperation AOperation) override;

private:
  bool FAutoRepaint = true;
  // Not owned; watched: Notification takes them out, and a copy taken before a step
  // reads null for one the step freed.
  std::vector<TGuardedPtr<TPropertyKeyAnimation>> FInterpolators;
};

} // namespace Vorlane
