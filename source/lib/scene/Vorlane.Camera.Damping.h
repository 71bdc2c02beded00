#pragma once
// The arithmetic of the smooth camera controller: how an accumulated impulse is
// limited, decays and moves a value per timer step.

#include <cstdint>

namespace Vorlane {

/// Limits and gains of one kind of camera motion.
struct TDampingParams {
  float Limit = 0;    ///< largest magnitude an impulse keeps
  float Damping = 0;  ///< decay per step, times ln |impulse|
  float Gain = 0;     ///< movement per square root of the decay (already times the time step)
  float Min = 0;      ///< range of the moved value
  float Max = 0;
  bool Wrap = false;  ///< the value is an angle in degrees, wrapped into 0..360 first
};

/// One damping step. The impulse is limited to +-Limit, then loses ln|I| x Damping
/// towards zero, and the value moves by sign x Gain x sqrt(that loss), is wrapped
/// (angles) and clamped to [Min, Max]. The loss is at least 5 % of the impulse and
/// at least 0.01, and never carries the impulse past zero, so every impulse comes
/// to rest whatever the damping. Returns the new value; AImpulse is updated in place.
[[nodiscard]] float DampStep(float& AImpulse, float AValue, const TDampingParams& AParams);

/// The time step of a controller step in seconds: the whole milliseconds since
/// the previous step / 1000, at most CMaxCameraTimeStep, so that a stall of the
/// main thread does not fling the camera.
inline constexpr double CMaxCameraTimeStep = 0.1;
[[nodiscard]] double CameraTimeStep(std::int64_t AElapsedMilliseconds);

} // namespace Vorlane
