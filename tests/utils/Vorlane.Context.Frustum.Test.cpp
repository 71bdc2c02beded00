#include "Vorlane.Context.Frustum.h"

#include "Vorlane.Platform.SysUtils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <numbers>

using namespace Vorlane;

namespace {

// Looks along +Z from the origin with +Y down on screen (Right = Dir x Up), a 90°
// field of view and a square aspect: the near rectangle spans -1..1 at z = 1 and
// the far one -10..10 at z = 10, so the side planes are |x| = z and |y| = z.
TVorlaneFrustum AlongZ() { return TVorlaneFrustum::Create(90, 1, 1, 10, {0, 0, 0}, {0, 0, 1}, {0, -1, 0}, {1, 0, 0}); }

void ExpectPoint(const TPoint3D& AActual, const TPoint3D& AExpected, float ATolerance = 1E-5f) {
  EXPECT_NEAR(AActual.X, AExpected.X, ATolerance);
  EXPECT_NEAR(AActual.Y, AExpected.Y, ATolerance);
  EXPECT_NEAR(AActual.Z, AExpected.Z, ATolerance);
}

// A view matrix for a camera at APos whose local axes point along world +X, -Y, -Z.
TMatrix3D ViewAlongZ(const TPoint3D& APos) {
  return (TMatrix3D::CreateScaling({1, -1, -1}) * TMatrix3D::CreateTranslation(APos)).Inverse();
}

} // namespace

TEST(TVorlaneFrustum, CornersFollowTheirOrder) {
  const TVorlaneFrustum F = AlongZ();
  const TPoint3D Expected[8] = {{-10, -10, 10}, {10, -10, 10}, {-10, 10, 10}, {10, 10, 10},
                                {-1, -1, 1},    {1, -1, 1},    {-1, 1, 1},    {1, 1, 1}};
  for (int I = 0; I < 8; ++I) {
    SCOPED_TRACE(I);
    ExpectPoint(F.FCorners[I], Expected[I]);
  }
  EXPECT_FLOAT_EQ(F.FNearH, 2);
  EXPECT_FLOAT_EQ(F.FFarW, 20);
}

TEST(TVorlaneFrustum, PlanesFaceInwardsInTheirOrder) {
  const TVorlaneFrustum F = AlongZ();
  const float H = std::numbers::sqrt2_v<float> / 2;
  const TVector3D Expected[6] = {{0, H, H, 0},  {0, -H, H, 0}, {H, 0, H, 0},
                                 {-H, 0, H, 0}, {0, 0, 1, -1}, {0, 0, -1, 10}};
  for (int I = 0; I < 6; ++I) {
    SCOPED_TRACE(I);
    EXPECT_NEAR(F.FPlanes[I].X, Expected[I].X, 1E-6);
    EXPECT_NEAR(F.FPlanes[I].Y, Expected[I].Y, 1E-6);
    EXPECT_NEAR(F.FPlanes[I].Z, Expected[I].Z, 1E-6);
    EXPECT_NEAR(F.FPlanes[I].W, Expected[I].W, 1E-5);
  }
}

TEST(TVorlaneFrustum, PointTestIsStrict) {
  const TVorlaneFrustum F = AlongZ();
  struct TCase {
    TPoint3D Point;
    bool Inside;
  };
  const TCase Cases[] = {
      {{0, 0, 5.5f}, true},    // half-way between near and far
      {{0, 0, 0}, false},      // the camera itself lies behind the near plane
      {{0, 0, 1}, false},      // exactly on the near plane
      {{0, 0, 10}, false},     // exactly on the far plane
      {{0, 0, 9.999f}, true},  //
      {{5, 0, 5}, false},      // exactly on the right plane
      {{4.9f, 0, 5}, true},    //
      {{0, -6, 5}, false},     // above the top plane (up is -Y)
      {{0, 6, 5}, false},      //
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(testing::Message() << C.Point.X << " " << C.Point.Y << " " << C.Point.Z);
    EXPECT_EQ(F.IsPointInFrustum(C.Point), C.Inside);
  }
}

TEST(TVorlaneFrustum, PointTestNamesTheFirstRejectingPlane) {
  const TVorlaneFrustum F = AlongZ();
  TVector3D Plane;
  EXPECT_FALSE(F.IsPointInFrustum({0, 0, 0.5f}, Plane));
  EXPECT_EQ(Plane, F.FPlanes[4]);
  // Above the top plane and beyond the far plane: top comes first.
  EXPECT_FALSE(F.IsPointInFrustum({0, -30, 20}, Plane));
  EXPECT_EQ(Plane, F.FPlanes[0]);
  EXPECT_TRUE(F.IsPointInFrustum({0, 0, 5}, Plane));
  EXPECT_EQ(Plane, (TVector3D{0, 0, 0, 0}));
}

TEST(TVorlaneFrustum, SphereAndCubeTests) {
  const TVorlaneFrustum F = AlongZ();
  // The centre lies 0.5 behind the near plane.
  EXPECT_FALSE(F.IsSphereInFrustum({0, 0, 0.5f}, 0.5f));
  EXPECT_TRUE(F.IsSphereInFrustum({0, 0, 0.5f}, 0.5001f));
  EXPECT_TRUE(F.IsSphereInFrustum({0, 0, 5}, 0));
  EXPECT_FALSE(F.IsSphereInFrustum({0, 0, 20}, 5));

  EXPECT_FALSE(F.IsCubeInFrustum({0, 0, 12}, 1));
  EXPECT_TRUE(F.IsCubeInFrustum({0, 0, 12}, 2.5f));
  EXPECT_TRUE(F.IsCubeInFrustum({0, 0, 5}, 100)); // a cube around the whole frustum
  EXPECT_FALSE(F.IsCubeInFrustum({30, 0, 5}, 1));
}

TEST(TVorlaneFrustum, BoxTestReturnsOnTheFirstStraddledPlane) {
  const TVorlaneFrustum F = AlongZ();
  struct TCase {
    const char* Name;
    TBoundingBox Box;
    bool Visible;
  };
  const TCase Cases[] = {
      {"inside", TBoundingBox::Create(TPoint3D{-1, -1, 4}, TPoint3D{1, 1, 6}), true},
      {"beyond far", TBoundingBox::Create(TPoint3D{-1, -1, 11}, TPoint3D{1, 1, 12}), false},
      // Straddles the top plane first, so the far plane is never examined.
      {"straddles top beyond far", TBoundingBox::Create(TPoint3D{-1, -20, 11}, TPoint3D{1, 0, 12}), true},
      {"right of the frustum", TBoundingBox::Create(TPoint3D{20, -1, 2}, TPoint3D{30, 1, 3}), false},
      {"around the frustum", TBoundingBox::Create(TPoint3D{-50, -50, -50}, TPoint3D{50, 50, 50}), true},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    EXPECT_EQ(F.IsAABBInFrustum(C.Box), C.Visible);
  }
}

TEST(TVorlaneFrustum, BoundingBoxOfCorners) {
  const TBoundingBox Box = AlongZ().ToBoundingBox();
  EXPECT_FLOAT_EQ(Box.Near, 1);
  EXPECT_FLOAT_EQ(Box.Far, 10);
  EXPECT_FLOAT_EQ(Box.Left, -10);
  EXPECT_FLOAT_EQ(Box.Bottom, 10);
}

TEST(TVorlaneFrustum, ReadsFieldOfViewAndClipDistancesFromAProjection) {
  const double C = 1 / std::tan(22.5 * std::numbers::pi / 180);
  TMatrix3D Projection{};
  Projection.m11 = static_cast<float>(C / 1.5);
  Projection.m22 = static_cast<float>(C);
  Projection.m33 = -101.0f / 99.0f;
  Projection.m34 = -1;
  Projection.m43 = -200.0f / 99.0f;
  const TVorlaneFrustum F = TVorlaneFrustum::Create(Projection, {0, 0, 0}, {0, 0, 1}, {0, -1, 0}, {1, 0, 0});
  EXPECT_NEAR(F.FFOV, 45, 1E-4);
  EXPECT_NEAR(F.FRatio, 1.5, 1E-6);
  EXPECT_NEAR(F.FNearD, 1, 1E-5);
  EXPECT_NEAR(F.FFarD, 100, 1E-3);

  // The platform's perspective matrix is the form that parses back.
  const TMatrix3D Platform =
      TMatrix3D::CreatePerspectiveFovRH(std::numbers::pi_v<float> / 3, 4.0f / 3, 0.5f, 1000);
  const TVorlaneFrustum G = TVorlaneFrustum::Create(Platform, {0, 0, 0}, {0, 0, 1}, {0, -1, 0}, {1, 0, 0});
  EXPECT_NEAR(G.FFOV, 60, 1E-4);
  EXPECT_NEAR(G.FRatio, 4.0 / 3, 1E-6);
  EXPECT_NEAR(G.FNearD, 0.5, 1E-4);
  EXPECT_NEAR(G.FFarD, 1000, 1);
}

TEST(TVorlaneFrustum, TakesAxesFromTheViewMatrix) {
  const TMatrix3D Projection = TMatrix3D::CreatePerspectiveFovRH(std::numbers::pi_v<float> / 2, 1, 1, 10);
  const TMatrix3D View = ViewAlongZ({1, 2, 3});

  // The position given to Create wins over the one the view matrix holds.
  const TVorlaneFrustum Given = TVorlaneFrustum::Create(Projection, View, {7, 8, 9});
  ExpectPoint(Given.FPos, {7, 8, 9});
  ExpectPoint(Given.FDir, {0, 0, 1});
  ExpectPoint(Given.FUp, {0, -1, 0});
  ExpectPoint(Given.FRight, {1, 0, 0});

  TVorlaneFrustum Decomposed;
  Decomposed.Calculate(Projection, View);
  ExpectPoint(Decomposed.FPos, {1, 2, 3});
  EXPECT_TRUE(Decomposed.IsPointInFrustum({1, 2, 8}));
  EXPECT_FALSE(Decomposed.IsPointInFrustum({1, 2, -2}));
}

TEST(TVorlaneFrustum, NormalizePlaneDividesByTheNormalLength) {
  TVorlaneFrustum F = AlongZ();
  const TVector3D Near = F.FPlanes[4];
  F.FPlanes[4] = TVector3D{0, 0, 3, -3};
  F.Normalize(4);
  EXPECT_EQ(F.FPlanes[4], Near);

  TVorlaneFrustumType Planes{};
  Planes[2] = TVector3D{3, 4, 0, 10};
  TVorlaneFrustum::NormalizePlane(Planes, 2);
  EXPECT_EQ(Planes[2], (TVector3D{0.6f, 0.8f, 0, 2}));
  TVorlaneFrustum::NormalizePlane(Planes, 1); // a zero plane stays zero, never NaN
  EXPECT_EQ(Planes[1], (TVector3D{0, 0, 0, 0}));
  EXPECT_THROW(TVorlaneFrustum::NormalizePlane(Planes, 6), EArgumentOutOfRangeException);
}

TEST(TVorlaneFrustum, WritesItsOutlineAsALineList) {
  const TVorlaneFrustum F = AlongZ();
  std::unique_ptr<TVertexBuffer> Vertices;
  std::unique_ptr<TIndexBuffer> Indices;
  F.ToGeometry(Vertices, Indices);
  ASSERT_TRUE(Vertices && Indices);
  EXPECT_EQ(Vertices->Length(), 8);
  EXPECT_EQ(Vertices->Format(), TVertexFormats{TVertexFormat::Vertex});
  EXPECT_EQ(Indices->Length(), 48);
  EXPECT_EQ(Indices->Format(), TIndexFormat::UInt16);

  const int CornerOfVertex[8] = {4, 5, 7, 6, 0, 1, 3, 2};
  for (int I = 0; I < 8; ++I)
    EXPECT_EQ(Vertices->Vertices(I), F.FCorners[CornerOfVertex[I]]) << I;

  // Each of the 12 edges of the frustum appears twice.
  std::map<std::pair<int, int>, int> Edges;
  for (int I = 0; I < 48; I += 2) {
    const int A = static_cast<int>(Indices->Indices(I)), B = static_cast<int>(Indices->Indices(I + 1));
    ++Edges[{std::min(A, B), std::max(A, B)}];
  }
  EXPECT_EQ(Edges.size(), 12u);
  for (const auto& [Edge, Count] : Edges)
    EXPECT_EQ(Count, 2) << Edge.first << "-" << Edge.second;
  EXPECT_EQ(Indices->Indices(16), 1u);
  EXPECT_EQ(Indices->Indices(19), 6u);
}

TEST(TVorlaneFrustum, OutlineUsesGivenBuffersAndRefusesSmallOnes) {
  const TVorlaneFrustum F = AlongZ();
  auto Vertices = std::make_unique<TVertexBuffer>(TVertexFormats{TVertexFormat::Vertex, TVertexFormat::Normal}, 10);
  auto Indices = std::make_unique<TIndexBuffer>(60);
  const TVertexBuffer* Given = Vertices.get();
  F.ToGeometry(Vertices, Indices);
  EXPECT_EQ(Vertices.get(), Given);
  EXPECT_EQ(Vertices->Vertices(0), F.FCorners[4]);
  EXPECT_EQ(Indices->Indices(47), 2u);

  auto Short = std::make_unique<TVertexBuffer>(TVertexFormats{TVertexFormat::Vertex}, 7);
  EXPECT_THROW(F.ToGeometry(Short, Indices), EArgumentOutOfRangeException);
  auto FewIndices = std::make_unique<TIndexBuffer>(47);
  std::unique_ptr<TVertexBuffer> None;
  EXPECT_THROW(F.ToGeometry(None, FewIndices), EArgumentOutOfRangeException);
  EXPECT_FALSE(None); // nothing was created or written before the refusal
}
