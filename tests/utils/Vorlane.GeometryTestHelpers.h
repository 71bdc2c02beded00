#pragma once
// Comparisons with a tolerance for the geometry and rotation tests.

#include "Vorlane.Platform.Vectors.h"

#include <gtest/gtest.h>

namespace Vorlane::Testing {

inline void ExpectNear(const TPoint3D& AActual, const TPoint3D& AExpected, float ATolerance = 1e-5f) {
  EXPECT_NEAR(AActual.X, AExpected.X, ATolerance);
  EXPECT_NEAR(AActual.Y, AExpected.Y, ATolerance);
  EXPECT_NEAR(AActual.Z, AExpected.Z, ATolerance);
}

} // namespace Vorlane::Testing
