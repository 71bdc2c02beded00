/*
 * Checks the line-segment and triangle primitives against hand-worked cases: segment hits on boxes
 * and triangles, closest points, barycentric weights, one-sided raycasts, transforms, and
 * separating-axis overlap with boxes and other triangles. Most cases reuse kUnit and kIdentity.
 * Two tests use fixed seeds so that any mismatch can be replayed. One compares the axis-aligned
 * box test with an unrotated oriented box. The other compares it with PlainBoxOverlap, a reference
 * written in this file. The contact tests check how many points Raycast appends to its vector and
 * where they lie.
 */
#include "Vorlane.Utils.Geometry.Triangles.h"

#include "Vorlane.GeometryTestHelpers.h"
#include "Vorlane.Utils.Vectors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

namespace Vorlane {
namespace {

using Testing::ExpectNear;
using Testing::Ray;

// With no rotation, an oriented box built on kIdentity covers the same space as an axis-aligned
// box of matching extents.
const TMat3 kIdentity = TMat3::Create(1, 0, 0, 0, 1, 0, 0, 0, 1);
// The unit right triangle in the plane z = 0, front face towards +Z.
const TTriangle kUnit = TTriangle::Create({0, 0, 0}, {1, 0, 0}, {0, 1, 0});

TEST(TLine, SegmentTests) {
  const TAABB Cube = TAABB::Create(1, 1, 1);
  EXPECT_TRUE(TLine::Create(TPoint3D{0, 0, -2}, TPoint3D{0, 0, 2}).AABBLinetest(Cube));
  // The hit at t = 1.5 lies beyond the segment's length of 1.
  EXPECT_FALSE(TLine::Create(TPoint3D{0, 0, -2}, TPoint3D{0, 0, -1}).AABBLinetest(Cube));
  const TOBB Box = TOBB::Create({0.5f, 0.5f, 0.5f}, {0, 0, 0}, kIdentity);
  // T = 1.5 from a start at z = -2 puts the entry at z = -0.5. That is 1.5 along a segment of
  // length 4, so T is a distance and not a fraction of the length.
  TRaycastResult Res;
  EXPECT_TRUE(TLine::Create(TPoint3D{0, 0, -2}, TPoint3D{0, 0, 2}).OBBLinetest(Box, &Res));
  EXPECT_FLOAT_EQ(Res.T, 1.5f);
  EXPECT_FALSE(TLine::Create(TPoint3D{0, 0, -2}, TPoint3D{0, 0, -1}).OBBLinetest(Box));
  EXPECT_TRUE(TLine::Create(TPoint3D{0.2f, 0.2f, 1}, TPoint3D{0.2f, 0.2f, -1}).TriangleLinetest(&kUnit));
  EXPECT_FALSE(TLine::Create(TPoint3D{0.2f, 0.2f, 3}, TPoint3D{0.2f, 0.2f, 1}).TriangleLinetest(&kUnit));
  // This is the same crossing as the first line, but it travels upward through the back face, and
  // the segment test rejects it just as Raycast does.
  EXPECT_FALSE(TLine::Create(TPoint3D{0.2f, 0.2f, -1}, TPoint3D{0.2f, 0.2f, 1}).TriangleLinetest(&kUnit));
}

TEST(TLine, ClosestPointAndContainment) {
  // A segment along X from 0 to 2 gives exact lengths, so EXPECT_EQ can compare them without a
  // tolerance.
  const TLine L = TLine::Create(TPoint3D{0, 0, 0}, TPoint3D{2, 0, 0});
  EXPECT_EQ(L.Length(), 2);
  EXPECT_EQ(L.LengthSq(), 4);
  EXPECT_EQ(L.GetDirection(false), (TPoint3D{1, 0, 0}));
  EXPECT_EQ(L.GetDirection(true), (TPoint3D{-1, 0, 0}));
  EXPECT_EQ(L.ClosestPoint({1, 5, 0}), (TPoint3D{1, 0, 0}));
  // Points beyond either end clamp to that end. A segment whose two ends coincide returns its only
  // point whatever the query.
  EXPECT_EQ(L.ClosestPoint({-3, 1, 0}), (TPoint3D{0, 0, 0}));
  EXPECT_EQ(L.ClosestPoint({7, 1, 0}), (TPoint3D{2, 0, 0}));
  EXPECT_EQ(TLine::Create(TPoint3D{1, 2, 3}, TPoint3D{1, 2, 3}).ClosestPoint({5, 5, 5}), (TPoint3D{1, 2, 3}));
  EXPECT_TRUE(L.Contains({1.5f, 0, 0}));
  // An offset of 0.001 from the segment already fails Contains, so no tolerance at that scale is
  // applied.
  EXPECT_FALSE(L.Contains({1.5f, 0.001f, 0}));
  // The sphere at (1, 1, 0) with radius 1 just touches the segment at (1, 0, 0), and touching
  // counts as a hit. Raising the centre to 1.1 leaves a gap of 0.1.
  EXPECT_TRUE(L.SphereLinetest({1, 1, 0}, 1));
  EXPECT_FALSE(L.SphereLinetest({1, 1.1f, 0}, 1));
  const TLine E = TLine::Create(TEdge{{1, 2, 3}, {4, 5, 6}});
  EXPECT_EQ(E.Stop, (TPoint3D{4, 5, 6}));
}

TEST(TTriangle, PlaneBoxAndEdges) {
  // The normal follows the winding A, B, C: (B - A) × (C - A) = (1, 0, 0) × (0, 1, 0) = (0, 0, 1).
  // Distance is that normal dotted with a vertex, so the copy at z = 2 gives 2.
  const TPlane P = kUnit.ToPlane();
  EXPECT_EQ(P.Normal, (TPoint3D{0, 0, 1}));
  EXPECT_EQ(P.Distance, 0);
  EXPECT_EQ(TTriangle::Create({0, 0, 2}, {1, 0, 2}, {0, 1, 2}).ToPlane().Distance, 2);
  EXPECT_EQ(TTriangle::Create({0, 0, 0}, {3, 0, 0}, {0, 3, 0}).Center(), (TPoint3D{1, 1, 0}));
  // ToAABB takes the per-axis minimum and maximum of the three vertices, here x from -2 to 3, y
  // from 0 to 5 and z from -1 to 4.
  const TAABB B = TTriangle::Create({0, 5, -1}, {3, 0, 0}, {-2, 1, 4}).ToAABB();
  EXPECT_EQ(B.Min, (TPoint3D{-2, 0, -1}));
  EXPECT_EQ(B.Max, (TPoint3D{3, 5, 4}));
  // Edge 1 runs from B to C and edge 2 from C back to A. Passing true swaps the ends. Index 3 is
  // out of range and yields a line of two zero points.
  EXPECT_EQ(kUnit.GetLine(1, false).Start, kUnit.B);
  EXPECT_EQ(kUnit.GetLine(2, false).Stop, kUnit.A);
  EXPECT_EQ(kUnit.GetLine(1, true).Start, kUnit.C);
  const TLine Zero = kUnit.GetLine(3, false);
  EXPECT_EQ(Zero.Start, (TPoint3D{0, 0, 0}));
  EXPECT_EQ(Zero.Stop, (TPoint3D{0, 0, 0}));
  EXPECT_EQ(kUnit.Points(1), kUnit.B);
  // Values indexes the nine coordinates A.X, A.Y, A.Z, B.X and so on in a row, so index 3 is B.X =
  // 1.
  EXPECT_EQ(kUnit.Values(3), 1); // B.X
  EXPECT_EQ(TTriangle::Create(0), TTriangle{});
}

TEST(TTriangle, RaycastsHitTheFrontFaceOnly) {
  struct TCase {
    const char* Name;
    TPoint3D Start, Dir;
    float Expected;
  };
  // Expected is the hit distance, or -1 for a miss. Edges and corners count as inside. A ray lying
  // in the triangle's plane never hits.
  const TCase Cases[] = {
      {"Interior", {0.2f, 0.2f, 1}, {0, 0, -1}, 1},
      {"FromBehind", {0.2f, 0.2f, -1}, {0, 0, 1}, -1},
      {"OnAnEdge", {0.5f, 0, 2}, {0, 0, -1}, 2},
      {"OnTheLongEdge", {0.5f, 0.5f, 2}, {0, 0, -1}, 2},
      {"AtACorner", {0, 1, 1}, {0, 0, -1}, 1},
      {"Outside", {0.6f, 0.6f, 1}, {0, 0, -1}, -1},
      {"InThePlane", {-1, 0.2f, 0}, {1, 0, 0}, -1},
      {"Oblique", {0, 0, 1}, {0.25f, 0.25f, -1}, 1},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    EXPECT_FLOAT_EQ(kUnit.Raycast(Ray(C.Start, C.Dir)), C.Expected);
    // Res starts with nonzero fields, so the checks below show that Raycast overwrites them on a
    // hit and resets T to 0 and Hit to false on a miss.
    TRaycastResult Res{5, {1, 1, 1}, true, {1, 1, 1}};
    EXPECT_EQ(kUnit.Raycast(Ray(C.Start, C.Dir), &Res), C.Expected >= 0);
    EXPECT_EQ(Res.Hit, C.Expected >= 0);
    if (C.Expected >= 0) {
      EXPECT_FLOAT_EQ(Res.T, C.Expected);
      EXPECT_EQ(Res.Normal, (TPoint3D{0, 0, 1}));
      EXPECT_EQ(Res.Point.Z, 0);
    } else {
      EXPECT_EQ(Res.T, 0);
    }
  }
}

TEST(TTriangle, ContainsAndBarycentric) {
  // The point sits 0.1 off the plane and still counts, so Contains does not require the point to
  // lie in the plane. Corner A and the long-edge midpoint show that the boundary is inside.
  EXPECT_TRUE(kUnit.Contains({0.2f, 0.2f, 0.1f})); // just above the plane
  EXPECT_TRUE(kUnit.Contains({0, 0, 0}));
  EXPECT_TRUE(kUnit.Contains({0.5f, 0.5f, 0}));
  // On the line through B and C, but beyond C and beyond B.
  EXPECT_FALSE(kUnit.Contains({-1, 2, 0}));
  EXPECT_FALSE(kUnit.Contains({2, -1, 0}));
  EXPECT_FALSE(kUnit.Contains({0.6f, 0.6f, 0}));
  EXPECT_FALSE(kUnit.Contains({-0.1f, 0.5f, 0}));
  ExpectNear(kUnit.Barycentric(kUnit.A), {1, 0, 0});
  ExpectNear(kUnit.Barycentric(kUnit.C), {0, 0, 1});
  // The weights belong to A, B and C in that order. For the unit triangle the point equals (wB,
  // wC, 0), so (0.25, 0.5) gives wB = 0.25, wC = 0.5 and wA = 1 - 0.75 = 0.25.
  ExpectNear(kUnit.Barycentric({0.25f, 0.5f, 0}), {0.25f, 0.25f, 0.5f});
  ExpectNear(kUnit.Barycentric(kUnit.Center()), {1 / 3.f, 1 / 3.f, 1 / 3.f});
}

TEST(TTriangle, BothClosestPointSearchesAgree) {
  struct TCase {
    const char* Name;
    TPoint3D Point, Expected;
  };
  // One case for each region around the triangle: above the face, beyond each of the three edges,
  // and beyond each of the three corners. For example, (1, 1, 0) drops perpendicularly onto B-C at
  // (0.5, 0.5, 0).
  const TCase Cases[] = {
      {"AboveTheInside", {0.2f, 0.2f, 5}, {0.2f, 0.2f, 0}},
      {"BeyondEdgeAB", {0.5f, -1, 0}, {0.5f, 0, 0}},
      {"BeyondEdgeCA", {-2, 0.5f, 1}, {0, 0.5f, 0}},
      {"BeyondTheLongEdge", {1, 1, 0}, {0.5f, 0.5f, 0}},
      {"BeyondCornerA", {-1, -1, 0}, {0, 0, 0}},
      {"BeyondCornerB", {2, -1, 0}, {1, 0, 0}},
      {"BeyondCornerC", {-0.5f, 3, -2}, {0, 1, 0}},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    ExpectNear(kUnit.ClosestPoint(C.Point), C.Expected);
    ExpectNear(kUnit.ClosestPoint2(C.Point), C.Expected);
  }
}

TEST(TTriangle, PointJustInsideTheLongEdgeIsItsOwnClosestPoint) {
  // x + y is just below 1, but the region sum rounded to single would reach the
  // determinant and snap the point onto the edge B-C.
  const TPoint3D p{0.723465204f, 0.276534766f, 0};
  // Exact equality is required, so a point already inside must come back unchanged rather than
  // re-projected onto the edge.
  EXPECT_EQ(kUnit.ClosestPoint(p), p);
  EXPECT_EQ(kUnit.ClosestPoint2(p), p);
}

TEST(TTriangle, Transforms) {
  TMat3 Rot;
  Rot.Set(TPoint3D{0, 0, 1}, float(M_PI / 2));
  TTriangle T = kUnit;
  // Rotating by 90 degrees about Z sends B (1, 0, 0) to (0, 1, 0) and then to (10, 1, 0). It sends
  // C (0, 1, 0) to (-1, 0, 0) and then to (9, 0, 0).
  T.Transform({10, 0, 0}, Rot); // rotated first, then moved
  ExpectNear(T.A, {10, 0, 0});
  ExpectNear(T.B, {10, 1, 0});
  ExpectNear(T.C, {9, 0, 0});
  T = kUnit;
  // The product scales first and translates second, so C (0, 1, 0) becomes (0, 3, 0) and then (0,
  // 3, 1).
  T.Transform(TMatrix3D::CreateScaling({2, 3, 4}) * TMatrix3D::CreateTranslation({0, 0, 1}));
  EXPECT_EQ(T.C, (TPoint3D{0, 3, 1}));
}

TEST(TTriangle, BoxOverlap) {
  const TAABB Cube = TAABB::Create(2, 2, 2);
  EXPECT_TRUE(kUnit.IntersectsWith(Cube));
  // Touching the face x = 1 only.
  EXPECT_TRUE(TTriangle::Create({1, -5, -5}, {1, 5, -5}, {1, 0, 5}).IntersectsWith(Cube));
  // The cube spans -1 to 1 on each axis, so a plane at x = 1 touches it and counts, while x = 1.01
  // leaves a gap.
  EXPECT_FALSE(TTriangle::Create({1.01f, -5, -5}, {1.01f, 5, -5}, {1.01f, 0, 5}).IntersectsWith(Cube));
  // Beside the edge x = y = 1: neither the box faces nor the triangle's normal separate,
  // only the cross product of Z with the triangle's first edge does.
  const TTriangle NearEdge = TTriangle::Create({2.2f, 0, 0}, {0, 2.2f, 0}, {1.5f, 1.5f, 3});
  // The separating axis is (0, 0, 1) × (B - A) = (-2.2, -2.2, 0). The triangle projects onto
  // [-6.6, -4.84] and the cube's corners onto [-4.4, 4.4], which leaves a gap of 0.44.
  EXPECT_FALSE(NearEdge.IntersectsWith(Cube));
  // A larger oriented box turned by 45 degrees reaches it.
  EXPECT_FALSE(NearEdge.IntersectsWith(TOBB::Create({1, 1, 1}, {0, 0, 0}, kIdentity)));
  TMat3 Turned;
  // Turned by 45 degrees about Z, the box with half-extent 1 reaches x = √2 ≈ 1.414. So the plane
  // x = 1.5 misses it and x = 1.3 cuts it.
  Turned.Set(TPoint3D{0, 0, 1}, float(M_PI / 4));
  EXPECT_FALSE(TTriangle::Create({1.5f, -5, -5}, {1.5f, 5, -5}, {1.5f, 0, 5})
                   .IntersectsWith(TOBB::Create({1, 1, 1}, {0, 0, 0}, Turned)));
  EXPECT_TRUE(TTriangle::Create({1.3f, -5, -5}, {1.3f, 5, -5}, {1.3f, 0, 5})
                  .IntersectsWith(TOBB::Create({1, 1, 1}, {0, 0, 0}, Turned)));
}

TEST(TTriangle, OrientedBoxWithoutRotationMatchesTheAxisAlignedTest) {
  std::mt19937 Random(3);
  std::uniform_real_distribution<float> Coord(-3, 3);
  const TAABB Cube = TAABB::Create(2, 2, 2);
  // A half-extent of 1 with the identity rotation covers the same space as Cube, so the two tests
  // must agree on every random triangle.
  const TOBB Same = TOBB::Create({1, 1, 1}, {0, 0, 0}, kIdentity);
  int Overlaps = 0;
  for (int i = 0; i < 500; ++i) {
    const TTriangle T = TTriangle::Create({Coord(Random), Coord(Random), Coord(Random)},
                                          {Coord(Random), Coord(Random), Coord(Random)},
                                          {Coord(Random), Coord(Random), Coord(Random)});
    const bool Aligned = T.IntersectsWith(Cube);
    EXPECT_EQ(T.IntersectsWith(Same), Aligned);
    Overlaps += Aligned;
  }
  // Both bounds make sure that hits and misses are each well represented, so the agreement is not
  // true merely because one outcome dominates.
  EXPECT_GT(Overlaps, 50);
  EXPECT_LT(Overlaps, 450);
}

// The separating-axis test written out plainly: all 13 axes, all eight corners.
bool PlainBoxOverlap(const TTriangle& T, const TAABB& ABox) {
  // The 13 axes are the three box normals, the triangle normal, and the nine cross products of box
  // normals with triangle edges. Touching ranges count as overlap. The overlap check is negated as
  // a whole, so any comparison involving NaN reports the shapes as separated.
  TCornerArray Corners;
  ABox.GetCorners(Corners);
  const auto Project = [](const TPoint3D* P, int n, const TPoint3D& Axis) {
    float Lo = DotPoint3D(Axis, P[0]), Hi = Lo;
    for (int i = 1; i < n; ++i) {
      Lo = std::min(Lo, DotPoint3D(Axis, P[i]));
      Hi = std::max(Hi, DotPoint3D(Axis, P[i]));
    }
    return std::pair{Lo, Hi};
  };
  const TPoint3D U[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  const TPoint3D f[3] = {T.B - T.A, T.C - T.B, T.A - T.C};
  std::vector<TPoint3D> Axes = {U[0], U[1], U[2], CrossPoint3D(f[0], f[1])};
  for (const TPoint3D& u : U)
    for (const TPoint3D& e : f)
      Axes.push_back(CrossPoint3D(u, e));
  const TPoint3D Points[3] = {T.A, T.B, T.C};
  for (const TPoint3D& Axis : Axes) {
    const auto [TLo, THi] = Project(Points, 3, Axis);
    const auto [BLo, BHi] = Project(Corners.data(), 8, Axis);
    if (!(THi >= BLo && BHi >= TLo))
      return false;
  }
  return true;
}

// Small whole numbers make touching corners, edges and faces common; boxes may be given
// with Min above Max, and some coordinates are infinite or NaN.
TEST(TTriangle, BoxOverlapAgreesWithThePlainAxisTest) {
  std::mt19937 Random(11);
  // The grid gives multiples of 0.5 in [-1.5, 1.5]. Pick draws each of +Inf, -Inf, NaN and 3e38
  // about one time in 40, and 3e38 makes products overflow.
  std::uniform_int_distribution<int> Grid(-3, 3), Pick(0, 39);
  const float Inf = std::numeric_limits<float>::infinity(), NaN = std::numeric_limits<float>::quiet_NaN();
  const auto Coord = [&] {
    switch (Pick(Random)) {
    case 0: return Inf;
    case 1: return -Inf;
    case 2: return NaN;
    case 3: return 3e38f;
    default: return float(Grid(Random)) / 2;
    }
  };
  const auto Point = [&] { return TPoint3D{Coord(), Coord(), Coord()}; };
  int Overlaps = 0;
  for (int i = 0; i < 20000; ++i) {
    const TTriangle T = TTriangle::Create(Point(), Point(), Point());
    const TAABB Box = TAABB::FromMinMax(Point(), Point());
    const bool Expected = PlainBoxOverlap(T, Box);
    // ASSERT stops at the first disagreement, and streaming i names the failing iteration so that
    // it can be replayed with the same seed.
    ASSERT_EQ(T.IntersectsWith(Box), Expected) << i;
    Overlaps += Expected;
  }
  EXPECT_GT(Overlaps, 1000);
  EXPECT_LT(Overlaps, 19000);
}

TEST(TTriangle, TriangleOverlap) {
  struct TCase {
    const char* Name;
    TTriangle Other;
    bool Plain, Robust;
  };
  const TCase Cases[] = {
      {"Piercing", TTriangle::Create({0.2f, 0.2f, -1}, {0.2f, 0.2f, 1}, {0.3f, 0.1f, 0}), true, true},
      {"ParallelAbove", TTriangle::Create({0, 0, 1}, {1, 0, 1}, {0, 1, 1}), false, false},
      {"CrossingBeside", TTriangle::Create({2, 0, -1}, {2, 0, 1}, {2, 1, 0}), false, false},
      {"CoplanarOverlapping", TTriangle::Create({0.5f, 0, 0}, {1.5f, 0, 0}, {0.5f, 1, 0}), true, true},
      // Coplanar and apart: every plain axis is the common normal, so only the robust
      // edge axes can separate them.
      {"CoplanarApart", TTriangle::Create({2, 0, 0}, {3, 0, 0}, {2, 1, 0}), true, false},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    // Plain is the result expected from IntersectsWith and Robust the result from
    // IntersectsWithRobust. They differ only for the coplanar triangles that lie apart.
    EXPECT_EQ(kUnit.IntersectsWith(C.Other), C.Plain);
    EXPECT_EQ(kUnit.IntersectsWithRobust(C.Other), C.Robust);
  }
}

TEST(TTriangle, SatCrossEdge) {
  // For non-parallel edges the axis is the plain cross product of their directions: (1, 0, 0) ×
  // (0, 1, 0) = (0, 0, 1).
  ExpectNear(TTriangle::SatCrossEdge({0, 0, 0}, {1, 0, 0}, {0, 0, 0}, {0, 1, 0}), {0, 0, 1});
  // Parallel edges: the axis in their common plane, normal to both.
  ExpectNear(TTriangle::SatCrossEdge({2, 1, 0}, {2, 0, 0}, {0, 1, 0}, {0, 0, 0}), {2, 0, 0});
  // Parallel edges on one line have no separating axis.
  EXPECT_EQ(TTriangle::SatCrossEdge({0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}), (TPoint3D{0, 0, 0}));
}

TEST(TTriangle, ContactsWithABox) {
  // A large triangle in the plane z = 0 through a unit box: its long edge enters the box,
  // and the four vertical box edges cross its plane.
  const TTriangle Big = TTriangle::Create({-5, -5, 0}, {5, -5, 0}, {-5, 5, 0});
  std::vector<TRaycastResult> Hits;
  ASSERT_TRUE(Big.Raycast(TOBB::Create({1, 1, 1}, {0, 0, 0}, kIdentity), Hits));
  // Hits[0] lies on the long edge x + y = 0 where it meets the box boundary at (1, -1, 0).
  ASSERT_EQ(Hits.size(), 5u);
  ExpectNear(Hits[0].Point, {1, -1, 0});
  for (size_t i = 1; i < Hits.size(); ++i) {
    EXPECT_EQ(Hits[i].Point.Z, 0);
    EXPECT_EQ(std::fabs(Hits[i].Point.X), 1);
    EXPECT_EQ(std::fabs(Hits[i].Point.Y), 1);
  }
  // Hits still holds five contacts from the call above, so the empty check shows that a miss
  // leaves the vector empty rather than keeping old entries.
  EXPECT_FALSE(Big.Raycast(TOBB::Create({1, 1, 1}, {0, 0, 9}, kIdentity), Hits));
  EXPECT_TRUE(Hits.empty());
}

TEST(TTriangle, ContactsWithATriangle) {
  const TTriangle Big = TTriangle::Create({-5, -5, 0}, {15, -5, 0}, {-5, 15, 0});
  const TTriangle Piercing = TTriangle::Create({0.2f, 0.2f, -1}, {0.2f, 0.2f, 1}, {0.5f, -0.4f, 0.5f});
  std::vector<TRaycastResult> Hits;
  ASSERT_TRUE(Big.Raycast(Piercing, Hits));
  ASSERT_EQ(Hits.size(), 2u);
  // One edge crosses z = 0 at (0.2, 0.2, 0). The edge from (0.5, -0.4, 0.5) to (0.2, 0.2, -1)
  // crosses a third of the way along, at (0.4, -0.2, 0).
  ExpectNear(Hits[0].Point, {0.2f, 0.2f, 0});
  ExpectNear(Hits[1].Point, {0.4f, -0.2f, 0});
  // This triangle lies between z = 1 and z = 2, entirely above Big's plane, so there is no
  // contact.
  EXPECT_FALSE(Big.Raycast(TTriangle::Create({0, 0, 1}, {1, 0, 1}, {0, 1, 2}), Hits));
  EXPECT_TRUE(Hits.empty());
}

} // namespace
} // namespace Vorlane
