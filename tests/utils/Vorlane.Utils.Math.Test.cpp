/*
 * Pins down the edge behaviour of the scalar and matrix helpers. Cases cover zero tests with exact
 * or strict epsilons, and how the two clamp families treat inverted bounds and NaN. Others cover
 * angle and range wrapping up to float max, next-power rounding, basis building with its fallback,
 * and view and transform matrix decomposition. Most cases are small tables traced by SCOPED_TRACE
 * so that a failure names its input.
 */
#include "Vorlane.Utils.Math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <utility>

using namespace Vorlane;

namespace {

void ExpectPoint(const TPoint3D& AActual, const TPoint3D& AExpected, float ATolerance = 1E-6f) {
  EXPECT_NEAR(AActual.X, AExpected.X, ATolerance);
  EXPECT_NEAR(AActual.Y, AExpected.Y, ATolerance);
  EXPECT_NEAR(AActual.Z, AExpected.Z, ATolerance);
}

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

} // namespace

TEST(UtilsMath, IsNearlyZeroIsExactForZeroEpsilonAndStrictOtherwise) {
  struct TCase {
    float Value, Epsilon;
    bool Expected;
  };
  // An epsilon of 0 demands exact zero. Otherwise the test is |value| < epsilon, so 1E-7 and -1E-7
  // against 1E-7 both fail and -1E-8 passes.
  constexpr TCase Cases[] = {{0, 0, true},        {1E-9f, 0, false},      {1E-7f, 1E-7f, false},
                             {-1E-8f, 1E-7f, true}, {-1E-7f, 1E-7f, false}, {0.5f, 1, true}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(testing::Message() << C.Value << " eps " << C.Epsilon);
    EXPECT_EQ(IsNearlyZero(C.Value, C.Epsilon), C.Expected);
  }
  EXPECT_TRUE(Point3DIsNearlyZero({1E-8f, -1E-8f, 0}, 1E-7f));
  EXPECT_FALSE(Point3DIsNearlyZero({0, 0, 1E-7f}, 1E-7f));
}

TEST(UtilsMath, ClampFamiliesDifferForInvertedBoundsAndNaN) {
  // With inverted bounds such as 10 and 5, ClampInteger returns the lower bound of 10, while
  // ClampIntegerMinMax returns the upper bound of 5.
  EXPECT_EQ(ClampInteger(7, 10, 5), 10);
  EXPECT_EQ(ClampIntegerMinMax(7, 10, 5), 5);
  EXPECT_EQ(ClampInteger(3, 0, 5), 3);
  EXPECT_EQ(ClampInteger(-3, 0, 5), 0);
  EXPECT_EQ(ClampInteger(8, 0, 5), 5);
  EXPECT_EQ(ClampIntegerMinMax(-3, 0, 5), 0);
  EXPECT_EQ(ClampIntegerMinMax(8, 0, 5), 5);

  EXPECT_EQ(ClampSingle(7, 10, 5), 10);
  EXPECT_EQ(ClampSingleMinMax(7, 10, 5), 5);
  EXPECT_EQ(ClampSingle(1.5f, 0, 1), 1);
  // ClampSingle lets NaN through. ClampSingleMinMax turns it into 0 for the bounds (0, 1) and into
  // 1 for the inverted bounds (2, 1).
  EXPECT_TRUE(std::isnan(ClampSingle(NaN, 0, 1)));
  EXPECT_EQ(ClampSingleMinMax(NaN, 0, 1), 0);
  EXPECT_EQ(ClampSingleMinMax(NaN, 2, 1), 1);
}

TEST(UtilsMath, WrapAngleKeepsBothBoundsAndWrapsWholeTurns) {
  struct TCase {
    float Angle, Expected;
  };
  // The range is closed at both ends, so 180 and -180 stay as they are, 540 gives 180 and -540
  // gives -180. For example, 1000 is two turns plus 280, and 280 - 360 = -80.
  constexpr TCase Cases[] = {{180, 180},  {-180, -180}, {360, 0},    {-190, 170}, {540, 180},
                             {270, -90},  {720, 0},     {-360, 0},   {45, 45},    {1000, -80},
                             {-540, -180}, {181, -179}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Angle);
    EXPECT_FLOAT_EQ(WrapAngle(C.Angle), C.Expected);
  }
}

TEST(UtilsMath, WrapValueLiesInHalfOpenRange) {
  // The range is half-open [Min, Max), so 360 gives 0. With width 2, the value 1.5 in [-1, 1)
  // moves down one width to -0.5.
  EXPECT_FLOAT_EQ(WrapValue(-90, 0, 360), 270);
  EXPECT_FLOAT_EQ(WrapValue(360, 0, 360), 0);
  EXPECT_FLOAT_EQ(WrapValue(725, 0, 360), 5);
  EXPECT_FLOAT_EQ(WrapValue(0.5f, -1, 1), 0.5f);
  EXPECT_FLOAT_EQ(WrapValue(1.5f, -1, 1), -0.5f);
  // A value just below Min wraps to one that rounds onto Max: it is Min again.
  for (float Tiny : {-1E-8f, -1E-30f, -1E-40f})
    EXPECT_EQ(WrapValue(Tiny, 0, 360), 0) << Tiny;
  // -1E-8 is already inside [-1, 1), and the result must stay below Max rather than being pushed
  // up to it.
  EXPECT_LT(WrapValue(-1E-8f, -1, 1), 1);
}

TEST(UtilsMath, HugeValuesWrapIntoTheirRanges) {
  // 1E12 is the single 999999995904: 2777777766 whole turns and 144 degrees.
  EXPECT_FLOAT_EQ(WrapAngle(1E12f), 144);
  EXPECT_FLOAT_EQ(WrapValue(1E12f, 0, 360), 144);
  // For magnitudes up to float max, WrapAngle must stay within ±180 and WrapValue must stay inside
  // [Min, Max).
  for (float A : {1E20f, -1E20f, 3E38f, -3E38f, std::numeric_limits<float>::max(), -std::numeric_limits<float>::max()}) {
    SCOPED_TRACE(A);
    const float Angle = WrapAngle(A);
    EXPECT_GE(Angle, -180);
    EXPECT_LE(Angle, 180);
    for (const auto& [Min, Max] : {std::pair{0.f, 360.f}, std::pair{-180.f, 180.f}}) {
      const float V = WrapValue(A, Min, Max);
      EXPECT_GE(V, Min);
      EXPECT_LT(V, Max);
    }
  }
}

TEST(UtilsMath, NextPowerOfRoundsTheLogarithmToSingleBeforeCeil) {
  struct TCase {
    std::int32_t Value, Base, Expected;
  };
  // Each case expects the smallest power of Base not below Value. For example, 126 is just above
  // 125 = 5³, so the answer is 5⁴ = 625, and 1 gives Base⁰ = 1.
  constexpr TCase Cases[] = {
      {1000, 2, 1024}, {1024, 2, 1024}, {1, 2, 1}, {2, 2, 2}, {3, 2, 4}, {1025, 2, 2048},
      // In double these quotients land just above the integer and would give the next power.
      {1 << 29, 2, 1 << 29}, {125, 5, 125}, {243, 3, 243}, {126, 5, 625},
      // Single rounding drops the fraction of log2(2^21 + 1); the result must still cover the value.
      {(1 << 21) + 1, 2, 1 << 22}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(testing::Message() << C.Value << " base " << C.Base);
    EXPECT_EQ(NextPowerOf(C.Value, C.Base), C.Expected);
  }
}

TEST(UtilsMath, NextPowerOfOutsideItsRangeStaysDefined) {
  // Zero and negative values give 1. For int32_t max, the next power 2³¹ does not fit, and the
  // expected result is the maximum itself.
  EXPECT_EQ(NextPowerOf(0, 2), 1);
  EXPECT_EQ(NextPowerOf(-5, 2), 1);
  EXPECT_EQ(NextPowerOf(std::numeric_limits<std::int32_t>::max(), 2), std::numeric_limits<std::int32_t>::max());
}

TEST(UtilsMath, BuildBasisFallsBackWhenNormalIsParallelToUp) {
  TPoint3D Right, Up;
  // The expected values fit Right = Normal × Up and Up = Right × Normal. When Normal is parallel
  // to Up, (1, 0, 0) takes Up's place: (0, 1, 0) × (1, 0, 0) = (0, 0, -1).
  BuildBasis({0, 1, 0}, {0, 1, 0}, Right, Up);
  ExpectPoint(Right, {0, 0, -1});
  ExpectPoint(Up, {1, 0, 0});

  BuildBasis({0, 0, 1}, {0, 1, 0}, Right, Up);
  ExpectPoint(Right, {-1, 0, 0});
  ExpectPoint(Up, {0, 1, 0});

  // A normal along X is parallel to the first fall-back too.
  BuildBasis({5, 0, 0}, {1, 0, 0}, Right, Up);
  ExpectPoint(Right, {0, 0, 0});
  ExpectPoint(Up, {0, 0, 0});
}

TEST(UtilsMath, DecomposeViewMatrixGivesEyeAndAxes) {
  // A camera at (1, 2, 3) whose local X, Y and Z axes point along world +X, -Y
  // and -Z: it looks down its local -Z, i.e. along world +Z, with +Y down.
  const TMatrix3D Camera = TMatrix3D::CreateScaling({1, -1, -1}) * TMatrix3D::CreateTranslation({1, 2, 3});
  const TMatrix3D View = Camera.Inverse();
  TPoint3D Position, Direction, Up, Right;
  DecomposeViewMatrix(View, Position, Direction, Up, Right);
  ExpectPoint(Position, {1, 2, 3}, 1E-5f);
  ExpectPoint(Direction, {0, 0, 1});
  ExpectPoint(Up, {0, -1, 0});
  ExpectPoint(Right, {1, 0, 0});
  ExpectPoint(GetViewDirection(View), {0, 0, 1});
}

TEST(UtilsMath, DecomposesScaledRotatedTranslatedMatrix) {
  const TMatrix3D Plain = TMatrix3D::CreateScaling({2, 3, 4}) * TMatrix3D::CreateTranslation({5, 6, 7});
  // Scale is read from the lengths of the rows and translation from the fourth row. A matrix
  // without rotation gives an identity quaternion up to sign, hence fabs on the real part.
  ExpectPoint(GetMatrixScale(Plain), {2, 3, 4});
  ExpectPoint(GetMatrixTranslation(Plain), {5, 6, 7});
  const TQuaternion3D Identity = GetMatrixRotation(Plain);
  EXPECT_NEAR(Identity.ImagPart.Length(), 0, 1E-6);
  EXPECT_NEAR(std::fabs(Identity.RealPart), 1, 1E-6);

  // The scale is divided out before the rotation is read.
  const float Angle = std::numbers::pi_v<float> / 3;
  const TMatrix3D Rotation = TMatrix3D::CreateRotationZ(Angle);
  const TQuaternion3D Expected = TQuaternion3D::Create(Rotation);
  const TQuaternion3D Actual = GetMatrixRotation(TMatrix3D::CreateScaling({2, 3, 4}) * Rotation *
                                                 TMatrix3D::CreateTranslation({5, 6, 7}));
  EXPECT_NEAR(Actual.ImagPart.X, Expected.ImagPart.X, 1E-5);
  EXPECT_NEAR(Actual.ImagPart.Y, Expected.ImagPart.Y, 1E-5);
  EXPECT_NEAR(Actual.ImagPart.Z, Expected.ImagPart.Z, 1E-5);
  EXPECT_NEAR(Actual.RealPart, Expected.RealPart, 1E-5);
}

TEST(UtilsMath, ScaleUsesAllFourEntriesOfARow) {
  TMatrix3D M = TMatrix3D::Identity();
  // Setting m14 makes the first row (1, 0, 0, 1), whose length is √2, which shows that the fourth
  // entry counts toward the scale.
  M.m14 = 1;
  EXPECT_NEAR(GetMatrixScale(M).X, std::sqrt(2.0f), 1E-6);
}

TEST(UtilsMath, MatrixHelpers) {
  const TMatrix M3{1, 2, 3, 4, 5, 6, 7, 8, 9};
  // The 3×3 matrix fills the upper-left block, the rest of the fourth row and column is zero, and
  // m44 is 1.
  const TMatrix3D Expected{1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 0, 0, 0, 1};
  EXPECT_EQ(MatrixToMatrix3D(M3), Expected);

  TMatrix3D Small{};
  // Entries of magnitude 1E-4 still count as zero, while 2E-4 does not.
  Small.m44 = 1E-4f;
  Small.m12 = -1E-4f;
  EXPECT_TRUE(IsZeroMatrix3D(Small));
  Small.m31 = 2E-4f;
  EXPECT_FALSE(IsZeroMatrix3D(Small));
  EXPECT_FLOAT_EQ(Point3DLengthSquared({1, 2, 3}), 14);
}

TEST(UtilsMath, Size3DViewsShareStorage) {
  TSize3D Size = TSize3D::Create(5);
  EXPECT_EQ(Size.ToVector3D(), (TVector3D{5, 5, 5, 0}));
  // Height() returns a reference to the same storage as Y() and Data[1], so writing through one
  // changes the others. ToVector3D sets W to 0.
  Size.Height() = 7;
  EXPECT_EQ(Size.Y(), 7);
  EXPECT_EQ(Size.Data[1], 7);
  EXPECT_EQ(TSize3D::Create(1, 2, 3).ToPoint3D(), (TPoint3D{1, 2, 3}));
}
