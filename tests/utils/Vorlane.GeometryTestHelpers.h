#pragma once
// Comparisons with a tolerance and ray records for the geometry and rotation tests.

#include "Vorlane.Platform.Vectors.h"
#include "Vorlane.Utils.Geometry.Boxes.h"

#include <gtest/gtest.h>

namespace Vorlane::Testing {

inline void ExpectNear(const TPoint3D& AActual, const TPoint3D& AExpected, float ATolerance = 1e-5f) {
  EXPECT_NEAR(AActual.X, AExpected.X, ATolerance);
  EXPECT_NEAR(AActual.Y, AExpected.Y, ATolerance);
  EXPECT_NEAR(AActual.Z, AExpected.Z, ATolerance);
}

/// A ray record from a start point and a direction.
inline TRaycastData Ray(TPoint3D AStart, TPoint3D ADir) {
  TRaycastData R;
  R.Set(AStart, ADir, 0);
  return R;
}

} // namespace Vorlane::Testing
