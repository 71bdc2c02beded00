/*
 * Checks DampStep and CameraTimeStep. DampStep limits an impulse and takes from it ln(impulse)
 * times the damping. It returns the value moved by the gain times the square root of that loss,
 * then wrapped or clamped. CameraTimeStep turns milliseconds into a clamped step in seconds.
 */
#include "Vorlane.Camera.Damping.h"

#include <gtest/gtest.h>

#include <cmath>

namespace Vorlane {
namespace {

TEST(CameraDamping, LimitsTheImpulseThenDecaysItLogarithmically) {
  // Default rotation: limit 75, damping 1.5, intensity 15, at a 33 ms step.
  float Impulse = 100;
  // The braces hold limit, damping, gain, min, max and wrap. 100 clamps to 75 and loses ln 75 ×
  // 1.5 ≈ 6.48, leaving 68.52; the angle moves 0.495 × √6.48 ≈ 1.26.
  const float Angle = DampStep(Impulse, 0, {75, 1.5f, 15 * 0.033f, 0, 360, true});
  EXPECT_NEAR(Impulse, 75 - std::log(75.0) * 1.5, 1e-4);
  EXPECT_NEAR(Impulse, 68.52f, 0.01f);
  EXPECT_NEAR(Angle, 15 * 0.033 * std::sqrt(std::log(75.0) * 1.5), 1e-5);
  EXPECT_NEAR(Angle, 1.26f, 0.01f);

  float Negative = -100;
  EXPECT_NEAR(DampStep(Negative, 0, {75, 1.5f, 0.495f, -360, 360, false}), -Angle, 1e-6);
  EXPECT_NEAR(Negative, -68.52f, 0.01f);
}

TEST(CameraDamping, WrapsAnglesAndClampsValues) {
  // An impulse of e with damping 1 loses exactly 1 and moves the value by the gain.
  const float E = static_cast<float>(std::exp(1.0));
  struct TCase {
    const char* Name;
    float Impulse, Value, Gain, Min, Max;
    bool Wrap;
    float Expected;
  };
  // PastFullTurn: 359 + 11 = 370 wraps to 10. BelowZero: 1 − 6 = −5 wraps to 355. The zoom cases
  // clamp −3 + 5 = 2 to −1 and −98 − 5 = −103 to −100.
  const TCase Cases[] = {
      {"PastFullTurn", E, 359, 11, 0, 360, true, 10},
      {"BelowZero", -E, 1, 6, 0, 360, true, 355},
      {"ZoomStopsAtNearLimit", E, -3, 5, -100, -1, false, -1},
      {"ZoomStopsAtFarLimit", -E, -98, 5, -100, -1, false, -100},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    float Impulse = C.Impulse;
    EXPECT_NEAR(DampStep(Impulse, C.Value, {75, 1, C.Gain, C.Min, C.Max, C.Wrap}), C.Expected, 1e-4);
  }
}

TEST(CameraDamping, EveryImpulseComesToRestWhateverTheDamping) {
  // Even a damping of 0 must shrink 75 at every step and reach exactly zero within 1000 steps.
  for (float Damping : {0.0f, 0.25f, 0.5f, 1.0f, 1.5f, 100.0f}) {
    SCOPED_TRACE(Damping);
    float Impulse = 75;
    float Value = 0;
    int Steps = 0;
    float Previous = Impulse;
    while (Impulse != 0 && Steps < 1000) {
      Value = DampStep(Impulse, Value, {75, Damping, 1, -1e9f, 1e9f, false});
      EXPECT_GE(Impulse, 0);  // never overshoots zero
      EXPECT_LT(Impulse, Previous);
      Previous = Impulse;
      ++Steps;
    }
    EXPECT_EQ(Impulse, 0);
    EXPECT_LT(Steps, 1000);
  }
}

TEST(CameraDamping, TimeStepIsClampedAfterAStall) {
  // 33 ms becomes 0.033 s, a 5000 ms stall is cut to CMaxCameraTimeStep, and a negative span gives
  // 0.
  EXPECT_DOUBLE_EQ(CameraTimeStep(33), 0.033);
  EXPECT_DOUBLE_EQ(CameraTimeStep(5000), CMaxCameraTimeStep);
  EXPECT_DOUBLE_EQ(CameraTimeStep(-4), 0);
}

} // namespace
} // namespace Vorlane
