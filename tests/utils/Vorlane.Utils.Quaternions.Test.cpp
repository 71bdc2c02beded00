/*
 * Checks the quaternion helpers: conversion from a rotation matrix, normalising, length, slerp and
 * component copies. A fixed table drives each branch of QuaternionFromMatrix, and a seeded random
 * round trip through the platform's matrix shows that the result is the conjugate of the
 * quaternion the matrix was built from.
 */
#include "Vorlane.Utils.Quaternions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace Vorlane {
namespace {

void ExpectQuaternion(const TQuaternion& AActual, const TQuaternion& AExpected, float ATolerance = 1e-6f) {
  EXPECT_NEAR(AActual.X, AExpected.X, ATolerance);
  EXPECT_NEAR(AActual.Y, AExpected.Y, ATolerance);
  EXPECT_NEAR(AActual.Z, AExpected.Z, ATolerance);
  EXPECT_NEAR(AActual.W, AExpected.W, ATolerance);
}

// Builds a 4×4 matrix whose diagonal is a, b, c, 1.
TMatrix3D Diagonal(float a, float b, float c) {
  return TMatrix3D{a, 0, 0, 0, 0, b, 0, 0, 0, 0, c, 0, 0, 0, 0, 1};
}

// √½ is both the sine and the cosine of 45°, so (√½,0,0,√½) is a 90° turn about X.
const float kHalfRoot2 = float(std::sqrt(0.5));

TEST(Quaternions, FromMatrixTakesEveryBranch) {
  struct TCase {
    const char* Name;
    TMatrix3D Matrix;
    TQuaternion Expected;
  };
  // 90 degrees about Z as the platform builds it: m12 = 1, m21 = -1.
  TMatrix3D RotZ = Diagonal(0, 0, 1);
  RotZ.m12 = 1;
  RotZ.m21 = -1;
  // Identity and RotZ have a positive trace. Each half turn has trace −1, and the one diagonal
  // entry of 1 selects which branch runs. RotZ yields −90° about Z, the conjugate of the
  // platform's rotation.
  const TCase Cases[] = {
      {"Identity", TMatrix3D::Identity(), {0, 0, 0, 1}},
      {"TraceBranchGivesConjugate", RotZ, {0, 0, -kHalfRoot2, kHalfRoot2}},
      {"HalfTurnAboutX", Diagonal(1, -1, -1), {1, 0, 0, 0}},
      {"HalfTurnAboutY", Diagonal(-1, 1, -1), {0, 1, 0, 0}},
      {"HalfTurnAboutZ", Diagonal(-1, -1, 1), {0, 0, 1, 0}},
      {"ScaledIsNormalised", Diagonal(2, 2, 2), {0, 0, 0, 1}},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    ExpectQuaternion(QuaternionFromMatrix(C.Matrix), C.Expected);
  }
}

TEST(Quaternions, FromPlatformMatrixGivesTheConjugate) {
  // A fixed seed makes all 200 cases the same on every run.
  std::mt19937 Random(17);
  std::uniform_real_distribution<float> Unit(-1, 1);
  for (int i = 0; i < 200; ++i) {
    const TQuaternion Q = QuaternionNormalize({Unit(Random), Unit(Random), Unit(Random), Unit(Random)});
    const TQuaternion R = QuaternionFromMatrix(TMatrix3D::Create(QuaternionToQuaternion3D(Q)));
    // Either sign describes the same rotation.
    const float Sign = (R.W * Q.W - R.X * Q.X - R.Y * Q.Y - R.Z * Q.Z) < 0 ? -1.f : 1.f;
    // The expected value is the conjugate of Q. Sign is the real part of R times the conjugate of
    // Q, and it is negative when R came out as −conj(Q). The 2e-5 tolerance allows for float error
    // across the round trip.
    ExpectQuaternion(R, {-Sign * Q.X, -Sign * Q.Y, -Sign * Q.Z, Sign * Q.W}, 2e-5f);
  }
}

TEST(Quaternions, NormalizeFallsBackToIdentity) {
  // An all-zero quaternion and a tiny one (1e-31) both come back as the identity rather than
  // dividing by a near-zero length.
  ExpectQuaternion(QuaternionNormalize({0, 0, 0, 0}), {0, 0, 0, 1});
  ExpectQuaternion(QuaternionNormalize({0, 0, 0, 1e-31f}), {0, 0, 0, 1});
  // (0,3,0,4) has length 5, which gives (0, 0.6, 0, 0.8).
  ExpectQuaternion(QuaternionNormalize({0, 3, 0, 4}), {0, 0.6f, 0, 0.8f});
  // Components near the largest single: their length overflows a single.
  ExpectQuaternion(QuaternionNormalize({3e38f, 0, 0, 3e38f}), {kHalfRoot2, 0, 0, kHalfRoot2});
  // 1 + 4 + 4 + 16 = 25, and its root is 5.
  EXPECT_FLOAT_EQ(QuaternionLength({1, 2, 2, 4}), 5);
}

TEST(Quaternions, SlerpCases) {
  const TQuaternion Identity = QuaternionIdentity();
  const TQuaternion QuarterX{kHalfRoot2, 0, 0, kHalfRoot2};
  const TQuaternion EighthX{float(std::sin(M_PI / 8)), 0, 0, float(std::cos(M_PI / 8))};
  // Halfway from the identity to a 90° turn about X is a 45° turn: (sin π/8, 0, 0, cos π/8).
  ExpectQuaternion(QuaternionSlerp(0.5f, Identity, QuarterX), EighthX);
  ExpectQuaternion(QuaternionSlerp(0, Identity, QuarterX), Identity);
  ExpectQuaternion(QuaternionSlerp(1, Identity, QuarterX), QuarterX);
  // T = 1.5 lies outside 0 to 1, and these special cases must still return their fixed result.
  for (float T : {0.f, 0.3f, 1.f, 1.5f}) {
    SCOPED_TRACE(T);
    // Equal quaternions take the linear branch and give the same quaternion back.
    ExpectQuaternion(QuaternionSlerp(T, QuarterX, QuarterX), QuarterX);
    // Opposite quaternions are the same rotation: the first enters negated.
    ExpectQuaternion(QuaternionSlerp(T, QuarterX, {-kHalfRoot2, 0, 0, -kHalfRoot2}),
                     {-kHalfRoot2, 0, 0, -kHalfRoot2});
  }
}

TEST(Quaternions, CopiesKeepComponentOrder) {
  const TQuaternion Q{1, 2, 3, 4};
  // TVector3D holds X, Y, Z, W in that order.
  EXPECT_EQ(QuaternionToVector3D(Q), (TVector3D{1, 2, 3, 4}));
  EXPECT_EQ(QuaternionFromVector3D(TVector3D{1, 2, 3, 4}), Q);
  const TQuaternion3D Q3 = QuaternionToQuaternion3D(Q);
  // The imaginary part takes X, Y and Z, and the real part takes W.
  EXPECT_EQ(Q3.ImagPart, (TPoint3D{1, 2, 3}));
  EXPECT_EQ(Q3.RealPart, 4);
}

} // namespace
} // namespace Vorlane
