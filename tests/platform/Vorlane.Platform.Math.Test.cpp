/*
 * Tests the numeric helpers: rounding half to even, truncation, floor, ceiling, the integer and
 * fraction parts, range errors for values that have no int64, sign, log2, clamping, degree
 * conversion and tolerant comparison. It also tests TPointF arithmetic and TRectF::PlaceInto.
 * Table cases run under SCOPED_TRACE, so a failure names its input.
 */
#include "Vorlane.Platform.Math.h"

#include "Vorlane.Platform.SysUtils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace Vorlane {
namespace {

struct TRoundCase {
  double Value;
  std::int64_t Expected;
};

TEST(Math, RoundsHalfToEven) {
  // Ties go to the even neighbour, so 2.5 gives 2 and -2.5 gives -2. Values just off a tie, like
  // 2.5000001, round normally. 1e15 + 0.5 is exact in double and still rounds down to the even
  // 1e15.
  constexpr TRoundCase Cases[] = {{0.5, 0},   {1.5, 2},   {2.5, 2},   {3.5, 4},  {-0.5, 0},
                                  {-1.5, -2}, {-2.5, -2}, {0.4999999999999999, 0},
                                  {2.5000001, 3}, {-3.7, -4}, {1e15 + 0.5, 1000000000000000}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Value);
    EXPECT_EQ(Round(C.Value), C.Expected);
  }
}

TEST(Math, IntegerConversionsTable) {
  // Trunc goes toward zero and Floor goes down; they differ only for negatives, where -2.75 gives
  // -2 and -3. Int and Frac add up to the value and both keep its sign.
  struct TCase { double Value; std::int64_t Trunc, Floor, Ceil; double Int, Frac; };
  constexpr TCase Cases[] = {{2.75, 2, 2, 3, 2, 0.75},
                             {-2.75, -2, -3, -2, -2, -0.75},
                             {-0.25, 0, -1, 0, 0, -0.25},
                             {4.0, 4, 4, 4, 4, 0}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Value);
    EXPECT_EQ(Trunc(C.Value), C.Trunc);
    EXPECT_EQ(Floor(C.Value), C.Floor);
    EXPECT_EQ(Ceil(C.Value), C.Ceil);
    EXPECT_EQ(Int(C.Value), C.Int);
    EXPECT_EQ(Frac(C.Value), C.Frac);
  }
}

TEST(Math, RefusesValuesWithoutAnInt64) {
  // ±1e19 lies past the int64 range of about ±9.22e18.
  const double Bad[] = {std::numeric_limits<double>::quiet_NaN(),
                        std::numeric_limits<double>::infinity(), 1e19, -1e19};
  for (double V : Bad) {
    SCOPED_TRACE(V);
    EXPECT_THROW((void)Round(V), EArgumentOutOfRangeException);
    EXPECT_THROW((void)Trunc(V), EArgumentOutOfRangeException);
    EXPECT_THROW((void)Floor(V), EArgumentOutOfRangeException);
    EXPECT_THROW((void)Ceil(V), EArgumentOutOfRangeException);
  }
  // -2^63 is exactly the int64 minimum, so that bound is included.
  EXPECT_EQ(Round(-0x1p63), std::numeric_limits<std::int64_t>::min());
}

TEST(Math, SignLog2EnsureRange) {
  EXPECT_EQ(Sign(-0.1), -1);
  EXPECT_EQ(Sign(0.0), 0);
  EXPECT_EQ(Sign(3.0), 1);
  EXPECT_EQ(Log2(1024.0), 10.0);
  EXPECT_EQ(EnsureRange(5, 0, 3), 3);
  EXPECT_EQ(EnsureRange(-1.5, 0.0, 3.0), 0.0);
  EXPECT_EQ(EnsureRange(2.0f, 0.0f, 3.0f), 2.0f);
  EXPECT_EQ(EnsureRange(2.5f, 0, 1), 1.0f);
  EXPECT_DOUBLE_EQ(DegToRad(180), CPi);
  EXPECT_DOUBLE_EQ(RadToDeg(CPi / 2), 90);
}

TEST(Math, SameValueUsesRelativeToleranceWithFloor) {
  struct TCase { float A, B; bool Same; };
  // The float tolerance grows with the values but has a floor. Near 0 a difference up to 0.0001
  // counts as the same. At 10000 a difference of 1 passes and 1.5 fails.
  constexpr TCase Single[] = {{0, 0.0001f, true},   {0, 0.00011f, false},
                              {10000, 10001, true}, {10000, 10001.5f, false},
                              {-1, -1.00005f, true}, {1, -1, false}};
  for (const auto& C : Single) {
    SCOPED_TRACE(testing::Message() << C.A << " vs " << C.B);
    EXPECT_EQ(SameValue(C.A, C.B), C.Same);
    EXPECT_EQ(SameValue(C.B, C.A), C.Same);
  }
  // Doubles use a tighter tolerance: 1e-13 apart is the same, 1e-11 apart is not. A third argument
  // sets the tolerance directly.
  EXPECT_TRUE(SameValue(1.0, 1.0 + 1e-13));
  EXPECT_FALSE(SameValue(1.0, 1.0 + 1e-11));
  EXPECT_TRUE(SameValue(1e6, 1e6 + 1e-7));
  EXPECT_TRUE(SameValue(1.0f, 1.4f, 0.5f));
  EXPECT_TRUE(IsZero(-0.0001f));
  EXPECT_FALSE(IsZero(0.00011f));
  EXPECT_TRUE(IsZero(0.3f, 0.5f));
}

TEST(TPointF, ArithmeticAndTolerantEquality) {
  const TPointF A{3, 4};
  EXPECT_EQ(A.Length(), 5);
  EXPECT_EQ(A.Distance({0, 0}), 5);
  EXPECT_EQ(A + (TPointF{1, 1}), (TPointF{4, 5}));
  EXPECT_EQ(A - (TPointF{1, 1}), (TPointF{2, 3}));
  EXPECT_EQ(A * 2, (TPointF{6, 8}));
  // == compares exactly, while SameValue accepts the 0.00001 difference.
  EXPECT_FALSE(A == (TPointF{3, 4.00001f}));
  EXPECT_TRUE(SameValue(A, TPointF{3, 4.00001f}));
}

TEST(TRectF, PlaceIntoShrinksKeepingAspectAndCentres) {
  struct TCase { const char* Name; TRectF Source, Dest, Expected; };
  // The source is scaled down to fit Dest, keeping its aspect ratio, and is centred; a smaller
  // source is only centred, never enlarged. In TallerShrinks, 50×400 into 100×200 scales by 0.5 to
  // 25×200, so x runs from 10 + 37.5 = 47.5 to 72.5.
  const TCase Cases[] = {
      {"WiderShrinks", {0, 0, 200, 100}, {0, 0, 100, 100}, {0, 25, 100, 75}},
      {"TallerShrinks", {0, 0, 50, 400}, {10, 10, 110, 210}, {47.5f, 10, 72.5f, 210}},
      {"SmallerOnlyMoves", {5, 5, 15, 25}, {0, 0, 100, 100}, {45, 40, 55, 60}},
      {"ExactFit", {0, 0, 100, 50}, {0, 0, 100, 50}, {0, 0, 100, 50}},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    EXPECT_EQ(C.Source.PlaceInto(C.Dest), C.Expected);
  }
}

} // namespace
} // namespace Vorlane
