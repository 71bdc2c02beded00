/*
 * Tests axis-aligned and oriented boxes, planes and the relative float comparison: construction,
 * sizes, corners, faces, containment, closest and farthest points, ray casts and overlap tests.
 * Most cases use a box of half extents 1, 2, 3 or a unit cube about the origin, so expected times
 * and points can be checked by hand. Oriented boxes take a rotation built by RotationZ or by
 * TMat3::Set about the X axis, and 45 degree cases use kRoot2 for corners turned onto an axis.
 */
#include "Vorlane.Utils.Geometry.Boxes.h"

#include "Vorlane.GeometryTestHelpers.h"
#include "Vorlane.Platform.MeshData.h"
#include "Vorlane.Platform.SysUtils.h"

#include <gtest/gtest.h>

#include <cmath>

namespace Vorlane {
namespace {

using Testing::ExpectNear;
using Testing::Ray;

// Turns degrees into radians, then builds the rotation about +Z.
TMat3 RotationZ(float ADegrees) {
  TMat3 M;
  M.Set(TPoint3D{0, 0, 1}, float(ADegrees * M_PI / 180));
  return M;
}

const TMat3 kIdentity = TMat3::Create(1, 0, 0, 0, 1, 0, 0, 0, 1);
const float kRoot2 = float(std::sqrt(2.0));

TEST(TAABB, SizeAndCentre) {
  const TAABB Box = TAABB::Create(2, 4, 6);
  EXPECT_EQ(Box.Min, (TPoint3D{-1, -2, -3}));
  EXPECT_EQ(Box.Max, (TPoint3D{1, 2, 3}));
  EXPECT_EQ(Box.GetExtent(), (TPoint3D{1, 2, 3}));
  EXPECT_EQ(Box.GetPosition(), (TPoint3D{0, 0, 0}));
  // 2 * (2 * 4 + 4 * 6 + 2 * 6) = 88, the area of all six faces.
  EXPECT_EQ(Box.SurfaceArea(), 88);
  // Swapped corners keep a positive size.
  EXPECT_EQ(TAABB::FromMinMax({1, 1, 1}, {0, -1, 3}).GetSize(), (TPoint3D{1, 2, 2}));
  // The box sits at the origin plus the offset with the given size: (1, 1, 1) + (0, 0, 1) is the
  // min and adding 2 gives the max.
  const TAABB Offset = TAABB::CreateFromOrigin({1, 1, 1}, {2, 2, 2}, {0, 0, 1});
  EXPECT_EQ(Offset.Min, (TPoint3D{1, 1, 2}));
  EXPECT_EQ(Offset.Max, (TPoint3D{3, 3, 4}));
  const TAABB FromBox = TAABB::FromBoundingBox(TBoundingBox{1, 2, 3, 4, 5, 6});
  EXPECT_EQ(FromBox.Min, (TPoint3D{1, 2, 3}));
  EXPECT_EQ(FromBox.Max, (TPoint3D{4, 5, 6}));
}

TEST(TAABB, Raycasts) {
  struct TCase {
    const char* Name;
    TPoint3D Start, Dir;
    float Expected;
  };
  // The box spans [-1, 1] x [-2, 2] x [-3, 3], so a start at z = -5 meets the face z = -3 at time
  // 2.
  const TCase Cases[] = {
      {"Entry", {0, 0, -5}, {0, 0, 1}, 2},
      {"ExitFromInside", {0, 0, 0}, {0, 0, 1}, 3},
      {"BoxBehind", {0, 0, -5}, {0, 0, -1}, -1},
      {"PassesBeside", {5, 0, -5}, {0, 0, 1}, -1},
      {"LongDirectionScalesTime", {0, 0, -5}, {0, 0, 2}, 1},
      {"Oblique", {-3, -4, 0}, {1, 1, 0}, 2},
      {"AlongAFace", {1, 0, -5}, {0, 0, 1}, 2},
  };
  const TAABB Box = TAABB::Create(2, 4, 6);
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    EXPECT_FLOAT_EQ(Box.Raycast(Ray(C.Start, C.Dir)), C.Expected);
  }
}

TEST(TAABB, SlabTimesAreRoundedOnce) {
  // Rounding Min - Start to single before dividing moves this exit time by one unit
  // in the last place (9.06782913).
  const TAABB Box = TAABB::FromMinMax({-7.06542873f, -1, -1}, {20, 1, 1});
  EXPECT_EQ(Box.Raycast(Ray({9.13071251f, 0, 0}, {-1.78610992f, 0, 0})), 9.06783009f);
}

TEST(TAABB, RaycastRecordCarriesTheRayNormal) {
  const TAABB Box = TAABB::Create(2, 4, 6);
  TRaycastData R = Ray({0, 0, -5}, {0, 0, 1});
  R.Normal = TPoint3D{7, 8, 9};
  TRaycastResult Res;
  ASSERT_TRUE(Box.Raycast(R, Res));
  EXPECT_EQ(Res.T, 2);
  EXPECT_TRUE(Res.Hit);
  EXPECT_EQ(Res.Point, (TPoint3D{0, 0, -3}));
  // The box has no face normals of its own, so the record takes the ray's normal.
  EXPECT_EQ(Res.Normal, (TPoint3D{7, 8, 9}));

  R.Dir = TPoint3D{0, 0, -1};
  EXPECT_FALSE(Box.Raycast(R, Res));
  // A miss returns -1 and clears the point and normal.
  EXPECT_EQ(Res.T, -1);
  EXPECT_FALSE(Res.Hit);
  EXPECT_EQ(Res.Normal, (TPoint3D{0, 0, 0}));
  EXPECT_EQ(Res.Point, (TPoint3D{0, 0, 0}));
}

TEST(TAABB, ContainmentCountsFaces) {
  const TAABB Box = TAABB::Create(2, 2, 2);
  // Points on the faces count as inside.
  EXPECT_TRUE(Box.Contains(TPoint3D{1, 0, -1}));
  EXPECT_FALSE(Box.Contains(TPoint3D{1.001f, 0, 0}));
  EXPECT_TRUE(Box.Contains(Box));
  EXPECT_TRUE(Box.Contains(TAABB::FromMinMax({0, 0, 0}, {1, 1, 1})));
  EXPECT_FALSE(Box.Contains(TAABB::FromMinMax({0, 0, 0}, {1, 1, 1.5f})));
  // Sharing one face overlaps; a gap does not.
  EXPECT_TRUE(AABBOverlap(Box, TAABB::FromMinMax({1, -1, -1}, {3, 1, 1})));
  EXPECT_FALSE(AABBOverlap(Box, TAABB::FromMinMax({1.01f, -1, -1}, {3, 1, 1})));
  EXPECT_FALSE(AABBOverlap(Box, TAABB::FromMinMax({-1, -1, -4}, {1, 1, -2})));
}

TEST(TAABB, CornersPlanesAndExtremePoints) {
  const TAABB Box = TAABB::FromMinMax({0, 0, 0}, {1, 2, 3});
  TCornerArray C;
  Box.GetCorners(C);
  // Corners are numbered 0 to 7 in a fixed order, and faces are built from these numbers.
  EXPECT_EQ(C[0], (TPoint3D{0, 0, 0}));
  EXPECT_EQ(C[3], (TPoint3D{1, 2, 0}));
  EXPECT_EQ(C[5], (TPoint3D{1, 0, 3}));
  EXPECT_EQ(C[6], (TPoint3D{0, 2, 3}));

  std::vector<TVector3D> Planes;
  TAABB::Create(2, 2, 2).GetPlanes(Planes);
  ASSERT_EQ(Planes.size(), 6u);
  // Face 0 (corners 3, 1, 0) is the face z = -1 in the form Normal . p + Distance = 0.
  EXPECT_EQ(Planes[0], (TVector3D{0, 0, -1, -1}));
  EXPECT_EQ(Planes[1], (TVector3D{0, 0, -1, 1})); // z = 1, normal pointing inwards

  // Each component takes Max where the direction is positive or zero and Min where it is negative,
  // so (1, -1, 0) picks x = 1, y = 0, z = 3.
  EXPECT_EQ(Box.GetVertexP({1, -1, 0}), (TPoint3D{1, 0, 3}));
  EXPECT_EQ(Box.GetVertexN({1, -1, 0}), (TPoint3D{0, 2, 0}));

  TPoint3D Pt;
  float Dist;
  const TAABB Cube = TAABB::Create(2, 2, 2);
  Cube.GetClosestPointAndDistance({0.1f, 0, 0}, Pt, Dist);
  // For an inside point the expected closest point is the centre, and Dist is the distance to it.
  EXPECT_EQ(Pt, (TPoint3D{0, 0, 0}));
  EXPECT_FLOAT_EQ(Dist, 0.1f);
  Cube.GetClosestPointAndDistance({5, 5, 5}, Pt, Dist);
  EXPECT_EQ(Pt, (TPoint3D{1, 1, 1}));
  // The distance from (5, 5, 5) to (1, 1, 1) is sqrt(3 * 16).
  EXPECT_FLOAT_EQ(Dist, std::sqrt(48.f));
  Cube.GetFarestPointAndDistance({5, 5, 5}, Pt, Dist);
  EXPECT_EQ(Pt, (TPoint3D{-1, -1, -1}));
  // The farthest corner, (-1, -1, -1), is sqrt(3 * 36) away.
  EXPECT_FLOAT_EQ(Dist, std::sqrt(108.f));
}

TEST(TAABB, CombineInflateTransform) {
  const TAABB A = TAABB::FromMinMax({0, 0, 0}, {1, 1, 1});
  const TAABB B = TAABB::FromMinMax({-1, 0.5f, 0}, {0.5f, 2, 1});
  const TAABB U = A.Combine(B);
  EXPECT_EQ(U.Min, (TPoint3D{-1, 0, 0}));
  EXPECT_EQ(U.Max, (TPoint3D{1, 2, 1}));
  const TAABB I = A.Inflate(0.5f);
  EXPECT_EQ(I.Min, (TPoint3D{-0.5f, -0.5f, -0.5f}));
  EXPECT_EQ(I.Max, (TPoint3D{1.5f, 1.5f, 1.5f}));
  TAABB Moved = A;
  Moved.Transform({1, 2, 3}, RotationZ(45)); // the rotation is not applied
  EXPECT_EQ(Moved.Min, (TPoint3D{1, 2, 3}));
  EXPECT_EQ(Moved.Max, (TPoint3D{2, 3, 4}));
}

TEST(TAABB, TransformToBoundingBox) {
  // Rotation first, then translation, so the box turns about its own centre and is then moved 10
  // along X.
  const TMatrix3D M = TMatrix3D::CreateRotationZ(float(M_PI / 4)) * TMatrix3D::CreateTranslation({10, 0, 0});
  const TBoundingBox B = TransformAABBToBoundingBox(TAABB::Create(2, 2, 2), M);
  // The turned cube's corners reach sqrt(2) from the centre along X and Y, while Z stays at [-1,
  // 1].
  EXPECT_NEAR(B.Left, 10 - kRoot2, 1e-5);
  EXPECT_NEAR(B.Right, 10 + kRoot2, 1e-5);
  EXPECT_NEAR(B.Top, -kRoot2, 1e-5);
  EXPECT_NEAR(B.Bottom, kRoot2, 1e-5);
  EXPECT_NEAR(B.Near, -1, 1e-6);
  EXPECT_NEAR(B.Far, 1, 1e-6);
}

TEST(TOBB, CornersEdgesAndBox) {
  const TOBB Box = TOBB::Create({1, 2, 3}, {0, 0, 0}, kIdentity);
  std::vector<TPoint3D> C;
  Box.GetCorners(C);
  ASSERT_EQ(C.size(), 8u);
  // Corner 0 is the centre plus all three half extents, and corner 4 is the centre minus all
  // three.
  EXPECT_EQ(C[0], (TPoint3D{1, 2, 3}));
  EXPECT_EQ(C[1], (TPoint3D{-1, 2, 3}));
  EXPECT_EQ(C[4], (TPoint3D{-1, -2, -3}));
  EXPECT_EQ(C[7], (TPoint3D{-1, -2, 3}));
  const std::vector<TEdge> E = Box.GetEdges();
  ASSERT_EQ(E.size(), 12u);
  EXPECT_EQ(E[0].Start, C[4]);
  EXPECT_EQ(E[0].Stop, C[5]);
  EXPECT_EQ(E[11].Start, C[1]);
  EXPECT_EQ(E[11].Stop, C[6]);
  // An edge changing more than one coordinate would be a diagonal, not an edge of the box.
  for (const TEdge& Edge : E) // every edge runs along one axis
    EXPECT_EQ((Edge.Start.X != Edge.Stop.X) + (Edge.Start.Y != Edge.Stop.Y) + (Edge.Start.Z != Edge.Stop.Z), 1);

  const TAABB Aligned = TOBB::Create({1, 2, 3}, {5, 0, 0}, RotationZ(90)).GetAABB();
  // Turned 90 degrees, the half extents 1 and 2 swap axes, so about the centre (5, 0, 0) X spans 3
  // to 7 and Y spans -1 to 1.
  ExpectNear(Aligned.Min, {3, -1, -3});
  ExpectNear(Aligned.Max, {7, 1, 3});

  const auto Mesh = Box.ToMeshData();
  ASSERT_EQ(Mesh->VertexBuffer().Length(), 8);
  ASSERT_EQ(Mesh->IndexBuffer().Length(), 8);
  EXPECT_EQ(Mesh->VertexBuffer().Vertices(7), C[7]);
  // Each of the 8 corners is one vertex and index i names vertex i.
  EXPECT_EQ(Mesh->IndexBuffer().Indices(5), 5u);
}

TEST(TOBB, ContainsAndClosestPoint) {
  const TOBB Box = TOBB::Create({1, 2, 3}, {0, 0, 0}, RotationZ(90));
  // Rotated by 90 degrees: the box's X half extent 1 runs along world Y.
  EXPECT_TRUE(Box.Contains(TPoint3D{0, 1, 0}));
  // World X is the box's Y axis after the turn, with half extent 2, so -1.99 is inside.
  EXPECT_TRUE(Box.Contains(TPoint3D{-1.99f, 0, 3}));
  EXPECT_FALSE(Box.Contains(TPoint3D{0, 1.5f, 0}));
  ExpectNear(Box.ClosestPoint({0.5f, 0.5f, 0.5f}), {0.5f, 0.5f, 0.5f});
  ExpectNear(Box.ClosestPoint({5, 0, 0}), {2, 0, 0});
  // The point is clamped to the box's world extent of 2, 1, 3.
  ExpectNear(Box.ClosestPoint({5, 5, 5}), {2, 1, 3});
}

TEST(TOBB, Raycasts) {
  const TOBB Cube = TOBB::Create({1, 1, 1}, {0, 0, 0}, kIdentity);
  TRaycastResult Res;
  EXPECT_FLOAT_EQ(Cube.Raycast(Ray({0, 0, -5}, {0, 0, 1}), &Res), 4);
  EXPECT_TRUE(Res.Hit);
  EXPECT_EQ(Res.Point, (TPoint3D{0, 0, -1}));
  EXPECT_EQ(Res.Normal, (TPoint3D{0, 0, 1})); // towards the centre
  // Parallel to the X slab with the start outside it: a miss, and the record is cleared.
  EXPECT_EQ(Cube.Raycast(Ray({5, 0, -5}, {0, 0, 1}), &Res), -1);
  EXPECT_FALSE(Res.Hit);
  // After a miss the record is reset, so T is 0 rather than -1.
  EXPECT_EQ(Res.T, 0);
  EXPECT_EQ(Cube.Raycast(Ray({0, 0, 5}, {0, 0, 1})), -1);
  // From the centre the ray leaves the cube through x = 1 at time 1.
  EXPECT_FLOAT_EQ(Cube.Raycast(Ray({0, 0, 0}, {1, 0, 0})), 1);
  // A corner of the box turned by 45 degrees reaches x = -sqrt(2).
  const TOBB Turned = TOBB::Create({1, 1, 1}, {0, 0, 0}, RotationZ(45));
  EXPECT_NEAR(Turned.Raycast(Ray({-5, 0, 0}, {1, 0, 0})), 5 - kRoot2, 1e-5);
}

TEST(TOBB, BadAxisFailsAnAssertion) {
  const TOBB Box = TOBB::Create({1, 1, 1}, {0, 0, 0}, kIdentity);
  EXPECT_EQ(Box.GetAxis(1), (TPoint3D{0, 1, 0}));
  // Only axes 0 to 2 exist, and an index out of range raises an assertion.
  EXPECT_THROW((void)Box.GetAxis(3), EAssertionFailed);
}

TEST(TPlane, ConstructorsAndTheTwoForms) {
  // The normal is (B - A) x (C - A) = (1, 0, 0) x (0, 1, 0), and the plane z = 1 gives Distance
  // -1.
  const TPlane P = TPlane::Create(TPoint3D{0, 0, 1}, TPoint3D{1, 0, 1}, TPoint3D{0, 1, 1});
  EXPECT_EQ(P.Normal, (TPoint3D{0, 0, 1}));
  EXPECT_EQ(P.Distance, -1);
  EXPECT_EQ(P.SignedDistance({0, 0, 1}), 0);
  EXPECT_FALSE(P.Contains({0, 0, 1})); // read as Normal . p = Distance, 1 - (-1) = 2
  EXPECT_TRUE(P.Contains({0, 0, -1}));
  EXPECT_TRUE(P.Contains({0, 0, -7})); // one-sided

  const TPlane Q = TPlane::Create(TPoint3D{0, 0, 2}, TPoint3D{0, 0, 3});
  EXPECT_EQ(Q.Normal, (TPoint3D{0, 0, 1}));
  // -(2 * 3): the point is dotted with the normal before it is normalised.
  EXPECT_EQ(Q.Distance, -6); // taken with the normal as passed
  const TPlane Raw = TPlane::Create(TPoint3D{0, 0, 2}, 4.f);
  EXPECT_EQ(Raw.Normal, (TPoint3D{0, 0, 2}));
  EXPECT_EQ(TPlane::Create(Raw.ToVector3D()).Distance, 4);
  EXPECT_EQ(TPlane::CreateEmpty(0).ToVector3D(), (TVector3D{0, 0, 0, 0}));
  // A plane made from a normal and a number is Normal . p = d, so this one is z = 2.
  EXPECT_EQ(TPlane::Create(TPoint3D{0, 0, 1}, 2.f).ClosestPoint({1, 1, 5}), (TPoint3D{1, 1, 2}));
}

TEST(TPlane, Raycasts) {
  // The normal's length is divided out, so 4 / 2 puts the plane at z = 2 and the time is 5 - 2 =
  // 3.
  const TPlane P = TPlane::Create(TPoint3D{0, 0, 2}, 4.f); // z = 2 with an unnormalised normal
  EXPECT_FLOAT_EQ(P.Raycast(Ray({0, 0, 5}, {0, 0, -1})), 3);
  const TPlane Unit = TPlane::Create(TPoint3D{0, 0, 1}, 2.f);
  EXPECT_FLOAT_EQ(Unit.Raycast(Ray({0, 0, 5}, {0, 0, -1})), 3);
  EXPECT_EQ(Unit.Raycast(Ray({0, 0, -5}, {0, 0, 1})), -1); // approaches from behind
  EXPECT_EQ(Unit.Raycast(Ray({0, 0, 1}, {0, 0, -1})), -1); // moving away
  EXPECT_EQ(Unit.Raycast(Ray({0, 0, 5}, {1, 0, 0})), -1);  // parallel
  TRaycastResult Res;
  ASSERT_TRUE(P.Raycast(Ray({1, 1, 5}, {0, 0, -1}), &Res));
  EXPECT_FLOAT_EQ(Res.T, 3);
  EXPECT_EQ(Res.Point, (TPoint3D{1, 1, 2}));
  EXPECT_EQ(Res.Normal, (TPoint3D{0, 0, 1}));
  EXPECT_FALSE(Unit.Raycast(Ray({0, 0, -5}, {0, 0, 1}), &Res));
  EXPECT_FALSE(Res.Hit);
  // A null record is allowed and only the hit flag is returned.
  EXPECT_TRUE(Unit.Raycast(Ray({0, 0, 5}, {0, 0, -1}), nullptr));
}

TEST(TPlane, BoxTests) {
  // Axis-aligned boxes are compared with their full size: z = 1.5 still meets [-1, 1].
  const TAABB Cube = TAABB::Create(2, 2, 2);
  EXPECT_TRUE(TPlane::Create(TPoint3D{0, 0, 1}, 1.5f).IntersectsWith(Cube));
  EXPECT_FALSE(TPlane::Create(TPoint3D{0, 0, 1}, 2.5f).IntersectsWith(Cube));
  const TOBB Box = TOBB::Create({1, 1, 1}, {0, 0, 0}, kIdentity);
  EXPECT_FALSE(TPlane::Create(TPoint3D{0, 0, 1}, 1.5f).IntersectsWith(Box));
  // The unit cube spans z = [-1, 1], so z = 0.5 cuts it and z = 1.5 misses it.
  EXPECT_TRUE(TPlane::Create(TPoint3D{0, 0, 1}, 0.5f).IntersectsWith(Box));
  TMat3 TiltX;
  TiltX.Set(TPoint3D{1, 0, 0}, float(M_PI / 4));
  // Tilted 45 degrees about X, the cube's edges reach z = sqrt(2), about 1.414, above the plane at
  // 1.3.
  EXPECT_TRUE(TPlane::Create(TPoint3D{0, 0, 1}, 1.3f).IntersectsWith(TOBB::Create({1, 1, 1}, {0, 0, 0}, TiltX)));
}

TEST(TPlane, PlanesMeetUnlessParallelAndApart) {
  const TPlane Floor = TPlane::Create(TPoint3D{0, 0, 1}, 0.f);
  EXPECT_TRUE(Floor.IntersectsWith(TPlane::Create(TPoint3D{1, 0, 0}, 5.f)));
  EXPECT_TRUE(Floor.IntersectsWith(TPlane::Create(TPoint3D{0, 1, 1}, 3.f)));
  EXPECT_FALSE(Floor.IntersectsWith(TPlane::Create(TPoint3D{0, 0, 1}, 1.f)));
  EXPECT_TRUE(Floor.IntersectsWith(Floor));
  const TPlane High = TPlane::Create(TPoint3D{0, 0, 1}, 2.f);
  // -2z = -4 is again z = 2, so normals of opposite sign and different length still give the same
  // plane.
  EXPECT_TRUE(High.IntersectsWith(TPlane::Create(TPoint3D{0, 0, -2}, -4.f))); // the same plane
}

TEST(Geometry, RelativeEqual) {
  // Near zero a fixed small tolerance applies, which accepts 1e-9 but not 1e-7.
  EXPECT_TRUE(RelativeEqual(0, 1e-9f));
  EXPECT_FALSE(RelativeEqual(0, 1e-7f));
  EXPECT_TRUE(RelativeEqual(-1e-8f, 0));
  // Floats near 1e9 are 64 apart, so these are neighbouring values and still count as different.
  EXPECT_FALSE(RelativeEqual(1e9f, 1e9f + 64));
  EXPECT_FALSE(RelativeEqual(1, 1.0001f));
}

} // namespace
} // namespace Vorlane
