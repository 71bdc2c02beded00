/*
 * Tests the triangle geometry and its octree-like hierarchy: building it from vertex and index
 * buffers, exporting it as mesh data, the layout of its nodes, ray casts and box queries. Geometry
 * is either made directly from triangles or from buffers, and the hierarchy exists only after
 * BuildBVHAccelerator. Ray casts through the hierarchy are checked against hand-made scenes,
 * against a single triangle's own cast bit for bit, and against a brute-force search over every
 * triangle with seeded random scenes. Node shape is checked with a depth-first walk that also
 * gives each node's level.
 */
#include "Vorlane.Utils.Geometry.BVH.h"

#include "Vorlane.GeometryTestHelpers.h"
#include "Vorlane.Platform.MeshData.h"
#include "Vorlane.Platform.SysUtils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <set>

namespace Vorlane {
namespace {

using Testing::ExpectNear;
using Testing::Ray;

// Keeps NumTriangles equal to the size of the triangle list, and builds no hierarchy.
TBVHGeometry FromTriangles(std::vector<TTriangle> ATriangles) {
  TBVHGeometry G;
  G.NumTriangles = std::int32_t(ATriangles.size());
  G.Triangles = std::move(ATriangles);
  return G;
}

// Buffers holding the given positions and indices.
struct TBuffers {
  // Buffers carry a normal slot as well, but only positions are written, so normals keep whatever
  // the buffer starts with.
  TVertexBuffer Vertices{TVertexFormats{TVertexFormat::Vertex, TVertexFormat::Normal}, 0};
  TIndexBuffer Indices{0};

  // Lengths are set before writing, since each vertex and index is written by position.
  TBuffers(const std::vector<TPoint3D>& APositions, const std::vector<std::uint32_t>& AIndices) {
    Vertices.SetLength(int(APositions.size()));
    for (size_t i = 0; i < APositions.size(); ++i)
      Vertices.SetVertices(int(i), APositions[i]);
    Indices.SetLength(int(AIndices.size()));
    for (size_t i = 0; i < AIndices.size(); ++i)
      Indices.SetIndices(int(i), AIndices[i]);
  }
};

// Visits a node before its children, so the caller's level for the root grows by one with each
// step down.
void VisitNodes(const TBVHNode& ANode, int ALevel, const std::function<void(const TBVHNode&, int)>& AVisit) {
  AVisit(ANode, ALevel);
  for (const TBVHNode& Child : ANode.Children)
    VisitNodes(Child, ALevel + 1, AVisit);
}

// The nearest front-face hit over every triangle, by distance from the ray start.
bool BruteForceRaycast(const TBVHGeometry& G, const TRaycastData& ARay, TRaycastResult& ARes) {
  // The record is reset first, so a miss returns a default record with Hit false, the state the
  // hierarchy's result is compared with.
  ARes = TRaycastResult{};
  float Best = std::numeric_limits<float>::infinity();
  for (const TTriangle& T : G.Triangles) {
    TRaycastResult Hit;
    if (!T.Raycast(ARay, &Hit))
      continue;
    // The nearest hit is chosen by straight-line distance from the start, which stays meaningful
    // whatever the length of the direction.
    const float d = TPoint3D{Hit.Point.X - ARay.Start.X, Hit.Point.Y - ARay.Start.Y, Hit.Point.Z - ARay.Start.Z}.Length();
    if (d < Best) {
      Best = d;
      ARes = Hit;
    }
  }
  return ARes.Hit;
}

TEST(TBVHGeometry, CreateFromBuffers) {
  const std::vector<TPoint3D> P = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 5, 5}};
  const TMatrix3D Move = TMatrix3D::CreateTranslation({10, 0, 0});
  {
    // Five indices give one triangle, and the two indices left over cannot form a second one.
    const TBuffers B(P, {0, 1, 2, 3, 3});
    const TBVHGeometry G = TBVHGeometry::Create(&B.Vertices, &B.Indices, Move);
    ASSERT_EQ(G.NumTriangles, 1);
    ASSERT_EQ(G.Triangles.size(), 1u);
    // Corners in reverse order, moved by the local matrix.
    EXPECT_EQ(G.Triangles[0].A, (TPoint3D{10, 1, 0}));
    EXPECT_EQ(G.Triangles[0].B, (TPoint3D{11, 0, 0}));
    EXPECT_EQ(G.Triangles[0].C, (TPoint3D{10, 0, 0}));
    // Create builds no hierarchy, and BuildBVHAccelerator must be called for one.
    EXPECT_FALSE(G.Accelerator);
  }
  {
    const TBuffers B(P, {0, 1});
    TBVHGeometry G = TBVHGeometry::Create(&B.Vertices, &B.Indices, Move);
    EXPECT_EQ(G.NumTriangles, 0);
    BuildBVHAccelerator(&G);
    // With no triangles no hierarchy is built.
    EXPECT_FALSE(G.Accelerator);
    // Res starts as a hit so the test can show that a failed cast clears it.
    TRaycastResult Res{1, {1, 1, 1}, true, {1, 1, 1}};
    EXPECT_FALSE(G.Raycast(Ray({0, 0, 1}, {0, 0, -1}), Res));
    EXPECT_FALSE(Res.Hit);
    EXPECT_FALSE(G.IntersectsWith(TAABB::Create(100, 100, 100)));
  }
  const TBuffers B(P, {0, 1, 2});
  // A null buffer gives empty geometry rather than an exception.
  EXPECT_EQ(TBVHGeometry::Create(nullptr, &B.Indices, Move).NumTriangles, 0);
  EXPECT_EQ(TBVHGeometry::Create(&B.Vertices, nullptr, Move).NumTriangles, 0);
  // Index 4 is one past the four vertices and 0xFFFFFFFF is the largest index, and both must throw
  // rather than be read.
  for (std::uint32_t Bad : {4u, 0xFFFFFFFFu}) {
    const TBuffers Broken(P, {0, 1, Bad});
    EXPECT_THROW((void)TBVHGeometry::Create(&Broken.Vertices, &Broken.Indices, Move), EArgumentOutOfRangeException);
  }
}

TEST(TBVHGeometry, ToMeshDataListsEveryCorner) {
  const TBVHGeometry G = FromTriangles({TTriangle::Create({0, 0, 0}, {1, 0, 0}, {0, 1, 0}),
                                        TTriangle::Create({0, 0, 1}, {1, 0, 1}, {0, 1, 1})});
  // Each triangle corner gets its own vertex and index, with no sharing.
  const auto Mesh = G.ToMeshData();
  ASSERT_EQ(Mesh->VertexBuffer().Length(), 6);
  ASSERT_EQ(Mesh->IndexBuffer().Length(), 6);
  EXPECT_EQ(Mesh->VertexBuffer().Vertices(4), (TPoint3D{1, 0, 1}));
  // Index i names vertex i, and corner B of the second triangle is vertex 4.
  EXPECT_EQ(Mesh->IndexBuffer().Indices(4), 4u);
}

TEST(TBVHGeometry, OneTriangleSitsOnlyInTheLeavesItTouches) {
  TBVHGeometry G = FromTriangles({TTriangle::Create({0, 0, 0}, {4, 0, 0}, {0, 4, 4})});
  BuildBVHAccelerator(&G);
  // The root box is the triangle's own bounds, [0, 4] on each axis.
  ASSERT_TRUE(G.Accelerator);
  EXPECT_EQ(G.Accelerator->Bounds.Min, (TPoint3D{0, 0, 0}));
  EXPECT_EQ(G.Accelerator->Bounds.Max, (TPoint3D{4, 4, 4}));
  int Leaves = 0, Listing = 0;
  // Level 1 is the root, so leaves that hold triangles are expected only at level 4, three splits
  // down.
  VisitNodes(*G.Accelerator, 1, [&](const TBVHNode& N, int ALevel) {
    EXPECT_LE(ALevel, 4);
    EXPECT_TRUE(N.Children.empty() || N.Children.size() == 8u);
    EXPECT_EQ(N.NumTriangles, std::int32_t(N.Triangles.size()));
    if (!N.Children.empty()) {
      // Inner nodes list no triangles, so only leaves need to be searched.
      EXPECT_EQ(N.NumTriangles, 0);
      return;
    }
    if (ALevel == 4)
      ++Leaves;
    if (N.NumTriangles > 0) {
      EXPECT_EQ(ALevel, 4);
      EXPECT_EQ(N.Triangles, std::vector<std::int32_t>{0});
      EXPECT_TRUE(G.Triangles[0].IntersectsWith(N.Bounds));
      ++Listing;
    }
  });
  EXPECT_GT(Leaves, 0);
  EXPECT_GT(Listing, 0);
  // Fewer listing leaves than level-4 leaves shows that the triangle is not copied into leaves it
  // does not touch.
  EXPECT_LT(Listing, Leaves);

  // Building again keeps the first tree.
  const TBVHNode* First = G.Accelerator.get();
  // A second build does nothing while a hierarchy exists, so it must be freed before a rebuild.
  BuildBVHAccelerator(&G);
  EXPECT_EQ(G.Accelerator.get(), First);
  FreeBVHAccelerator(G.Accelerator);
  EXPECT_FALSE(G.Accelerator);
  // Freeing an already empty pointer is expected to be harmless.
  FreeBVHAccelerator(G.Accelerator);
}

TEST(TBVHGeometry, ChildOrderAndBoundaryTriangles) {
  // Bounds [0, 4]^3; the second triangle lies in the plane x = 2, the first split plane.
  TBVHGeometry G = FromTriangles({TTriangle::Create({0, 0, 0}, {4, 0, 0}, {4, 4, 4}),
                                  TTriangle::Create({2, 1, 1}, {2, 3, 1}, {2, 1, 3})});
  BuildBVHAccelerator(&G);
  const auto& Children = G.Accelerator->Children;
  // The root splits at its centre, (2, 2, 2), into eight octants.
  ASSERT_EQ(Children.size(), 8u);
  // Child 0 is the octant (-, +, -), child 7 (+, -, +).
  EXPECT_EQ(Children[0].Bounds.Min, (TPoint3D{0, 2, 0}));
  EXPECT_EQ(Children[0].Bounds.Max, (TPoint3D{2, 4, 2}));
  EXPECT_EQ(Children[7].Bounds.Min, (TPoint3D{2, 0, 2}));
  EXPECT_EQ(Children[7].Bounds.Max, (TPoint3D{4, 2, 4}));
  std::set<float> Sides;
  VisitNodes(*G.Accelerator, 1, [&](const TBVHNode& N, int) {
    for (std::int32_t Index : N.Triangles)
      if (Index == 1)
        Sides.insert(N.Bounds.GetPosition().X < 2 ? -1.f : 1.f);
  });
  // The triangle on the split plane is listed on both sides, so a search on either side can find
  // it.
  EXPECT_EQ(Sides, (std::set<float>{-1, 1}));
}

TEST(TBVHGeometry, RaycastFindsTheNearestFrontFace) {
  // Two triangles facing -Z (towards a ray coming from below) at z = 2 and z = 5, and a
  // third one facing away at z = 1.
  const auto Facing = [](float z, float s) {
    // With this winding the triangle faces -Z, towards a ray moving along +Z.
    return TTriangle::Create({-s, -s, z}, {-s, s, z}, {s, -s, z});
  };
  // The large triangle is listed first, so a search that stopped at its first hit would return the
  // wrong one.
  TBVHGeometry G = FromTriangles({Facing(5, 3), Facing(2, 1), TTriangle::Create({-1, -1, 1}, {1, -1, 1}, {-1, 1, 1})});
  BuildBVHAccelerator(&G);
  TRaycastResult Res;
  ASSERT_TRUE(G.Raycast(Ray({-0.5f, -0.5f, 0}, {0, 0, 1}), Res));
  // With a unit direction T is the distance: 2 for the near triangle.
  EXPECT_FLOAT_EQ(Res.T, 2);
  EXPECT_TRUE(Res.Hit);
  ExpectNear(Res.Point, {-0.5f, -0.5f, 2});
  ExpectNear(Res.Normal, {0, 0, -1});
  // Outside the small triangle only the far one is hit.
  ASSERT_TRUE(G.Raycast(Ray({-2, -2, 0}, {0, 0, 1}), Res));
  EXPECT_FLOAT_EQ(Res.T, 5);
  // From above every triangle shows its back, except the one at z = 1.
  ASSERT_TRUE(G.Raycast(Ray({-0.5f, -0.5f, 10}, {0, 0, -1}), Res));
  // Only the z = 1 triangle faces +Z, hit at 10 - 1 = 9.
  EXPECT_FLOAT_EQ(Res.T, 9);
  // (0.9, 0.9) is beyond the z = 1 triangle's long edge x + y = 0, and the two others are seen
  // from behind.
  EXPECT_FALSE(G.Raycast(Ray({0.9f, 0.9f, 10}, {0, 0, -1}), Res));
  EXPECT_FALSE(Res.Hit);
}

TEST(TBVHGeometry, MissInsideTheRootBoxKeepsTheBoxEntry) {
  // The root box is [0, 4]^3, and the ray at (3.5, 3.5) enters it at z = 0 but passes beside the
  // triangle.
  TBVHGeometry G = FromTriangles({TTriangle::Create({0, 0, 0}, {0, 4, 0}, {4, 0, 4})});
  BuildBVHAccelerator(&G);
  TRaycastData R = Ray({3.5f, 3.5f, -2}, {0, 0, 1});
  R.Normal = TPoint3D{0, 1, 0};
  TRaycastResult Res;
  EXPECT_FALSE(G.Raycast(R, Res));
  EXPECT_FALSE(Res.Hit);
  // A miss keeps T and Point from the root box entry, 2 units from z = -2, with only Hit false.
  EXPECT_FLOAT_EQ(Res.T, 2);
  EXPECT_EQ(Res.Point, (TPoint3D{3.5f, 3.5f, 0}));
  // Without an accelerator there is no search at all.
  TBVHGeometry Plain = FromTriangles(G.Triangles);
  EXPECT_FALSE(Plain.Raycast(Ray({1, 1, -2}, {0, 0, 1}), Res));
  // Without a hierarchy the cast does not search the triangles and leaves a default record with T
  // 0.
  EXPECT_EQ(Res.T, 0);
}

TEST(TBVHGeometry, BoxQueries) {
  TBVHGeometry G = FromTriangles({TTriangle::Create({0, 0, 0}, {4, 0, 0}, {0, 4, 0}),
                                  TTriangle::Create({0, 0, 4}, {4, 0, 4}, {0, 4, 4})});
  // Node starts at a local dummy node so the test can show that each query writes it.
  TBVHNode Sentinel;
  const TBVHNode* Node = &Sentinel;
  // Touching an edge counts; a box between the two triangles touches nothing.
  const TAABB OnEdge = TAABB::FromMinMax({2, 2, -1}, {3, 3, 1});
  const TAABB Between = TAABB::FromMinMax({0, 0, 1}, {4, 4, 3});
  EXPECT_TRUE(G.IntersectsWith(OnEdge, Node));
  EXPECT_EQ(Node, nullptr); // found without a hierarchy
  EXPECT_FALSE(G.IntersectsWith(Between));
  BuildBVHAccelerator(&G);
  EXPECT_TRUE(G.IntersectsWith(OnEdge, Node));
  ASSERT_NE(Node, nullptr);
  EXPECT_TRUE(Node->Children.empty());
  // The node returned is a leaf whose box overlaps the query box.
  EXPECT_TRUE(AABBOverlap(Node->Bounds, OnEdge));
  EXPECT_FALSE(G.IntersectsWith(Between, Node));
  EXPECT_EQ(Node, nullptr);
  EXPECT_FALSE(G.IntersectsWith(TAABB::FromMinMax({5, 5, 5}, {6, 6, 6})));

  // The box-only descent ends in the first overlapping leaf.
  const TBVHNode* Found = nullptr;
  // The node's own query tests only boxes, so Between overlaps a leaf box even though it touches
  // no triangle.
  EXPECT_TRUE(G.Accelerator->IntersectsWith(Between, Found));
  ASSERT_NE(Found, nullptr);
  EXPECT_TRUE(Found->Children.empty());
  EXPECT_FALSE(G.Accelerator->IntersectsWith(TAABB::FromMinMax({5, 5, 5}, {6, 6, 6}), Found));
  EXPECT_EQ(Found, nullptr);
  EXPECT_TRUE(G.Accelerator->IntersectsWith(Between));
}

// The hierarchy must still work after a move, including the per-triangle data its ray casts keep.
TEST(TBVHGeometry, MovingKeepsTheTreeUsable) {
  TBVHGeometry G = FromTriangles({TTriangle::Create({0, 0, 0}, {0, 4, 0}, {4, 0, 0})});
  BuildBVHAccelerator(&G);
  TBVHGeometry Moved = std::move(G);
  TRaycastResult Res;
  EXPECT_TRUE(Moved.Raycast(Ray({1, 1, -3}, {0, 0, 1}), Res));
  // The triangle lies at z = 0, 3 units from the start.
  EXPECT_FLOAT_EQ(Res.T, 3);
}

// The hierarchy keeps per-triangle numbers for its ray casts; with one triangle there is
// no choice between hits, so its record must be the triangle's own, bit for bit.
TEST(TBVHGeometry, RaycastGivesTheTrianglesOwnRecord) {
  // Fixed seeds make the random scenes, and so any failure, repeat from run to run.
  std::mt19937 Random(5);
  std::uniform_real_distribution<float> Coord(-10, 10), Small(-3, 3);
  int Hits = 0;
  for (int g = 0; g < 200; ++g) {
    const TPoint3D c{Coord(Random), Coord(Random), Coord(Random)};
    const auto Corner = [&] { return TPoint3D{c.X + Small(Random), c.Y + Small(Random), c.Z + Small(Random)}; };
    const TTriangle T = TTriangle::Create(Corner(), Corner(), Corner());
    TBVHGeometry G = FromTriangles({T});
    BuildBVHAccelerator(&G);
    for (int i = 0; i < 20; ++i) {
      const TPoint3D Start{Coord(Random) * 2, Coord(Random) * 2, Coord(Random) * 2};
      // Targets lie near the triangle's centre so a large share of rays hit.
      const TPoint3D Target{c.X + Small(Random) * 0.3f, c.Y + Small(Random) * 0.3f, c.Z + Small(Random) * 0.3f};
      const TRaycastData R = Ray(Start, TPoint3D{Target.X - Start.X, Target.Y - Start.Y, Target.Z - Start.Z});
      TRaycastResult Expected, Actual;
      if (!T.Raycast(R, &Expected))
        continue;
      ++Hits;
      ASSERT_TRUE(G.Raycast(R, Actual)) << g << " " << i;
      // Exact equality, not a tolerance: the hierarchy must reproduce the triangle's own numbers.
      EXPECT_EQ(Actual.T, Expected.T);
      EXPECT_EQ(Actual.Point, Expected.Point);
      EXPECT_EQ(Actual.Normal, Expected.Normal);
      EXPECT_TRUE(Actual.Hit);
    }
  }
  // At least 300 of the 4000 rays must hit, so the test cannot pass with almost no cases checked.
  EXPECT_GT(Hits, 300);
}

TEST(TBVHGeometry, RaycastMatchesTheBruteForceCast) {
  std::mt19937 Random(42);
  std::uniform_real_distribution<float> Coord(-10, 10), Small(-1.5f, 1.5f);
  std::vector<TTriangle> Triangles;
  for (int i = 0; i < 400; ++i) {
    const TPoint3D c{Coord(Random), Coord(Random), Coord(Random)};
    Triangles.push_back(TTriangle::Create({c.X + Small(Random), c.Y + Small(Random), c.Z + Small(Random)},
                                          {c.X + Small(Random), c.Y + Small(Random), c.Z + Small(Random)},
                                          {c.X + Small(Random), c.Y + Small(Random), c.Z + Small(Random)}));
  }
  TBVHGeometry G = FromTriangles(Triangles);
  BuildBVHAccelerator(&G);
  int Hits = 0;
  for (int i = 0; i < 2000; ++i) {
    const TPoint3D Start{Coord(Random) * 2, Coord(Random) * 2, Coord(Random) * 2};
    const TPoint3D Target{Coord(Random) * 0.5f, Coord(Random) * 0.5f, Coord(Random) * 0.5f};
    // Directions are normalised, so T and the brute-force distance measure the same length.
    const TRaycastData R = Ray(Start, TPoint3D{Target.X - Start.X, Target.Y - Start.Y, Target.Z - Start.Z}.Normalize());
    TRaycastResult Expected, Actual;
    const bool Hit = BruteForceRaycast(G, R, Expected);
    // Hit and miss must agree for every ray, which catches a triangle missing from the leaves the
    // ray reaches.
    ASSERT_EQ(G.Raycast(R, Actual), Hit) << "ray " << i;
    if (Hit) {
      ++Hits;
      EXPECT_NEAR(Actual.T, Expected.T, 1e-4f) << "ray " << i;
      ExpectNear(Actual.Point, Expected.Point, 1e-4f);
      ExpectNear(Actual.Normal, Expected.Normal, 1e-6f);
    }
  }
  EXPECT_GT(Hits, 200);
}

} // namespace
} // namespace Vorlane
