/*
 * Checks the free TPoint3D helpers: dot and cross products, lengths, normalising, directions, and
 * component-wise min, max and abs. Zero-length input is expected to come back as the zero vector.
 */
#include "Vorlane.Utils.Vectors.h"

#include "Vorlane.GeometryTestHelpers.h"

#include <gtest/gtest.h>

namespace Vorlane {
namespace {

using Testing::ExpectNear;

TEST(Vectors, Products) {
  // 4 − 10 + 18 = 12.
  EXPECT_EQ(DotPoint3D({1, 2, 3}, {4, -5, 6}), 12);
  EXPECT_EQ(CrossPoint3D({1, 0, 0}, {0, 1, 0}), (TPoint3D{0, 0, 1}));
  EXPECT_EQ(CrossPoint3D({0, 1, 0}, {1, 0, 0}), (TPoint3D{0, 0, -1}));
  // (2·6 − 3·5, 3·4 − 1·6, 1·5 − 2·4) = (−3, 6, −3).
  EXPECT_EQ(CrossPoint3D({1, 2, 3}, {4, 5, 6}), (TPoint3D{-3, 6, -3}));
  // 4 + 9 + 36 = 49, whose root is 7.
  EXPECT_EQ(LengthPoint3D({2, 3, 6}), 7);
  EXPECT_EQ(LengthSqPoint3D({2, 3, 6}), 49);
  const float Values[] = {7, 8, 9, 10};
  // Reads three consecutive floats, so starting at Values + 1 gives 8, 9, 10.
  EXPECT_EQ(CopyPoint3D(Values + 1), (TPoint3D{8, 9, 10}));
}

TEST(Vectors, NormalisingLeavesZeroAlone) {
  ExpectNear(NormalizePoint3D({0, 3, 4}), {0, 0.6f, 0.8f});
  // A zero vector comes back unchanged instead of dividing by zero.
  EXPECT_EQ(NormalizePoint3D({0, 0, 0}), (TPoint3D{0, 0, 0}));
  ExpectNear(DirectionPoint3D({1, 1, 1}, {1, 1, 3}), {0, 0, 1});
  // Equal points give the zero vector, just as normalising zero does.
  EXPECT_EQ(DirectionPoint3D({1, 2, 3}, {1, 2, 3}), (TPoint3D{0, 0, 0}));
}

TEST(Vectors, ComponentWise) {
  EXPECT_EQ(MinPoint3D({1, 5, 3}, {2, 4, 3}), (TPoint3D{1, 4, 3}));
  EXPECT_EQ(MaxPoint3D({1, 5, 3}, {2, 4, 3}), (TPoint3D{2, 5, 3}));
  EXPECT_EQ(AbsPoint3D({-1, 2, -0.5f}), (TPoint3D{1, 2, 0.5f}));
}

} // namespace
} // namespace Vorlane
