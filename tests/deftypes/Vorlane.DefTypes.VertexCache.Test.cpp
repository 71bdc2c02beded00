/*
 * Tests for TVertexCache: these tests load attribute sources from float arrays, turn polygon and
 * triangle corners into shared vertices and index triples, and check the error paths for bad
 * corner identifiers and short arrays. Each test builds its own cache, so sources set in one test
 * never reach another.
 */
#include "Vorlane.DefTypes.VertexCache.h"

#include <gtest/gtest.h>

#include <cmath>

namespace Vorlane {
namespace {

// Builds a corner that uses only a position, an optional normal and a smoothing group; -1 marks
// the binormal and tangent as absent.
TVertexID Corner(int APosition, int ANormal = -1, int ASmooth = 0) {
  TVertexID Id;
  Id.Position = APosition;
  Id.Normal = ANormal;
  Id.Binormal = -1;
  Id.Tangent = -1;
  Id.SmoothGroup = ASmooth;
  return Id;
}

TEST(TVertexCache, MergesEqualCornersAndEmitsFansInOrder) {
  TVertexCache Cache;
  const float Positions[] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
  Cache.SetPositionSource(Positions);
  const float Normals[] = {0, 0, 1};
  Cache.SetNormalSource(Normals);
  std::vector<TVertexData> Vertices;
  std::vector<TTriangleIndex> Indices;
  // A quad in clockwise order: (c1, c2, c0) and (c2, c3, c0).
  const TPolygonID Quad{Corner(0, 0), Corner(1, 0), Corner(2, 0), Corner(3, 0)};
  // The quad's four corners each become one vertex, and the two fan triangles reuse c0 and c2
  // instead of adding copies.
  EXPECT_EQ(Cache.AddPolygon(10, Quad, Vertices, Indices, TVertexOrder::CW), 16);
  ASSERT_EQ(Indices.size(), 2u);
  EXPECT_EQ(Vertices.size(), 4u); // c0 and c2 are shared
  // In clockwise order the first triangle starts at c1, whose position is the second point, (1, 0,
  // 0).
  EXPECT_EQ(Vertices[Indices[0][0]].Position, (TPoint3D{1, 0, 0}));
  EXPECT_EQ(Indices[1][2], Indices[0][2]);
  // Position 2 maps to exactly one cached vertex, because every corner using it had the same
  // normal and smoothing group.
  EXPECT_EQ(Cache.IndexMap().Items(2).size(), 1u);
  // The same corner in another smoothing group is another vertex; a missing normal
  // is computed later.
  Cache.AddTriangle(0, {Corner(0, 0, 1), Corner(1, -1), Corner(2, 0)}, Vertices, Indices, TVertexOrder::CCW);
  // Two vertices are added: corner 0 in smoothing group 1 and corner 1 without a normal. Corner 2
  // matches an existing vertex, so 4 + 2 = 6.
  EXPECT_EQ(Vertices.size(), 6u);
  EXPECT_TRUE(Vertices.back().Flags.Contains(TVertexDataFlag::CalcNormals));
  EXPECT_EQ(Vertices.back().Normal, (TPoint3D{0, 0, 0}));

  try {
    Cache.GetVertex(Corner(4));
    FAIL();
  } catch (const Exception& E) {
    // Four positions were set, so index 4 fails the "4 < 4" bound check.
    EXPECT_STREQ(E.what(), "invalid index for vertex position coordinate: 4 < 4");
  }
  TVertexID TooMany = Corner(0);
  TooMany.Textures.Count = 40; // more sets than the identifier holds
  EXPECT_THROW(Cache.GetVertex(TooMany), EArgumentOutOfRangeException);
}

TEST(TVertexCache, SourcesTexturesAndNormalTransform) {
  TVertexCache Cache;
  const float UV[] = {0.25f, 0.75f, 9, 0.5f, 0.5f, 9, 1, 0, 9};
  // A stride of 3 reads two values per point and skips the third, so nine floats give three
  // points. The flag flips V, which turns 0.75 into 0.25.
  Cache.SetTextureSource(0, UV, true, 3);
  ASSERT_EQ(Cache.GetTextureSourceArray(0)->size(), 3u);
  EXPECT_EQ((*Cache.GetTextureSourceArray(0))[0], (TPointF{0.25f, 0.25f}));
  // Set 32 and colour set 4 are beyond the accepted ranges and give null, not an empty array.
  EXPECT_EQ(Cache.GetTextureSourceArray(32), nullptr);
  EXPECT_EQ(Cache.GetColorSourceArray(4), nullptr);
  // Normals are directions: a translation leaves them, a non-uniform scale keeps them
  // perpendicular to the scaled surface.
  const float Normals[] = {0, 0, 2, 1, 1, 0};
  Cache.SetNormalSource(Normals, TMatrix3D::CreateScaling({2, 1, 1}) * TMatrix3D::CreateTranslation({5, 5, 5}));
  EXPECT_EQ(Cache.NormalSource()[0], (TPoint3D{0, 0, 1}));
  const TPoint3D Slanted = Cache.NormalSource()[1];
  // The normal (1, 1, 0) under an x-scale of 2 becomes (0.5, 1, 0), which has length sqrt(1.25).
  // It is then normalised.
  EXPECT_NEAR(Slanted.X, 0.5f / std::sqrt(1.25f), 1e-6f);
  EXPECT_NEAR(Slanted.Y, 1.0f / std::sqrt(1.25f), 1e-6f);
  Cache.ClearAll();
  EXPECT_TRUE(Cache.NormalSource().empty());
  // After ClearAll the texture set still exists as an empty array, so the pointer is not null.
  EXPECT_TRUE(Cache.GetTextureSourceArray(0)->empty());
}

// Importers hand over attributes as float arrays: the first values count.
TEST(TVertexCache, AppendersTakeTheFirstValuesOfFloatArrays) {
  TVertexCache Cache;
  const float Values[] = {1, 2, 3, 4, 5};
  const std::span<const float> All(Values);
  EXPECT_EQ(Cache.AddPositionSource(All), 0);
  EXPECT_EQ(Cache.AddPositionSource(All.subspan(2)), 1);
  EXPECT_EQ(Cache.PositionSource()[1], (TPoint3D{3, 4, 5}));
  EXPECT_EQ(Cache.AddNormalSource(All), 0);
  EXPECT_EQ(Cache.AddBinormalSource(All), 0);
  EXPECT_EQ(Cache.AddTangentSource(All), 0);
  EXPECT_EQ(Cache.NormalSource()[0], (TPoint3D{1, 2, 3}));
  EXPECT_EQ(Cache.BinormalSource()[0], (TPoint3D{1, 2, 3}));
  EXPECT_EQ(Cache.AddTextureSource(1, All, true), 0);
  // Appending with the flip flag gives V = 1 - 2 = -1.
  EXPECT_EQ((*Cache.GetTextureSourceArray(1))[0], (TPointF{1, -1}));
  EXPECT_EQ(Cache.AddColorSource(0, All), 0);
  EXPECT_EQ((*Cache.GetColorSourceArray(0))[0], (TAlphaColorF{1, 2, 3, 4}));
  EXPECT_THROW(Cache.AddNormalSource(All.first(2)), EArgumentOutOfRangeException);
  EXPECT_THROW(Cache.AddColorSource(0, All.first(3)), EArgumentOutOfRangeException);

  const TVector3D Tangents[] = {{0, 1, 0, 0}, {0, 0, 1, 0}};
  // Each append returns the index of the last entry it added. The tangent source already holds one
  // entry, so two more end at index 2, and the W component is dropped.
  EXPECT_EQ(Cache.AddTangentSource(std::span<const TVector3D>(Tangents)), 2);
  EXPECT_EQ(Cache.TangentSource()[2], (TPoint3D{0, 0, 1}));
  // An empty span adds nothing and returns -1.
  EXPECT_EQ(Cache.AddTangentSource(std::span<const TVector3D>()), -1);
}

} // namespace
} // namespace Vorlane
