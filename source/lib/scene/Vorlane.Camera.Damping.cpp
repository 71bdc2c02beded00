#include "Vorlane.Camera.Damping.h"

#include <algorithm>
#include <cmath>

namespace Vorlane {

namespace {
constexpr double CMinLossFraction = 0.05;
constexpr double CMinLoss = 0.01;
} // namespace

float DampStep(float& AImpulse, float AValue, const TDampingParams& AParams) {
  const double Sign = AImpulse > 0 ? 1.0 : AImpulse < 0 ? -1.0 : 0.0;
  if (std::fabs(AImpulse) > AParams.Limit) AImpulse = static_cast<float>(Sign * AParams.Limit);
  const double Magnitude = std::fabs(static_cast<double>(AImpulse));

  // ln|I| x Damping alone never brings an impulse below 1 (for damping below 1 it
  // creeps towards 1 for ever) and overshoots zero for large damping; the floor of
  // 5 % (and 0.01) makes every impulse come to rest in a bounded number of steps.
  double Loss = 0;
  if (Sign != 0) {
    Loss = std::log(Magnitude) * AParams.Damping;
    if (!(Loss >= CMinLossFraction * Magnitude)) Loss = CMinLossFraction * Magnitude;
    Loss = std::min(std::max(Loss, CMinLoss), Magnitude);
  }
  AImpulse = static_cast<float>(static_cast<double>(AImpulse) - Sign * Loss);

  double Value = static_cast<double>(AValue) + Sign * static_cast<double>(AParams.Gain) * std::sqrt(Loss);
  Value = static_cast<float>(Value);
  if (AParams.Wrap) {
    Value = static_cast<float>(Value - std::trunc(Value * (1.0 / 360.0)) * 360.0);
    if (Value < 0) Value = static_cast<float>(Value + 360.0);
  }
  return std::min(std::max(static_cast<float>(Value), AParams.Min), AParams.Max);
}

double CameraTimeStep(std::int64_t AElapsedMilliseconds) {
  return std::clamp(static_cast<double>(AElapsedMilliseconds) / 1000.0, 0.0, CMaxCameraTimeStep);
}

} // namespace Vorlane
