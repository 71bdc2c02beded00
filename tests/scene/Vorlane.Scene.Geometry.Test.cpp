/*
 * Checks the cube, sphere and cylinder mesh builders against fixed counts, layouts and invariants.
 * A shared table of builder calls drives two sweeps: one checks each triangle's winding against
 * the origin and the averaged vertex normals, the other checks that each vertex lies on the
 * half-unit surface with a unit normal and texture coordinates in the unit square. Per-shape tests
 * then pin chosen vertices, texture coordinates and index triples. The remaining tests cover range
 * errors that must leave the data as it was, rebuilding into used buffers, and how SolveTangents
 * fills or skips the tangent frame.
 */
#include "Vorlane.Scene.Geometry.h"

#include "Vorlane.Platform.SysUtils.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

namespace Vorlane {
namespace {

using TTriangle = std::array<std::uint32_t, 3>;

// Reads ACount consecutive index triples. ACount must not exceed the index count divided by three,
// so callers pass either Indices / 3 or a smaller prefix such as the first 16 triangles.
std::vector<TTriangle> Triangles(const TMeshData& AData, int ACount) {
  std::vector<TTriangle> Result;
  for (int K = 0; K < ACount; ++K)
    Result.push_back({AData.IndexBuffer().Indices(3 * K), AData.IndexBuffer().Indices(3 * K + 1),
                      AData.IndexBuffer().Indices(3 * K + 2)});
  return Result;
}

// Compares coordinate by coordinate. The 1e-6 default suits vertices computed with trigonometry,
// which exact equality would reject.
void ExpectPoint(TPoint3D AActual, TPoint3D AExpected, float ATolerance = 1e-6f) {
  EXPECT_NEAR(AActual.X, AExpected.X, ATolerance);
  EXPECT_NEAR(AActual.Y, AExpected.Y, ATolerance);
  EXPECT_NEAR(AActual.Z, AExpected.Z, ATolerance);
}

// The texture-coordinate counterpart, with a fixed 1e-6 tolerance.
void ExpectTex(TPointF AActual, TPointF AExpected) {
  EXPECT_NEAR(AActual.X, AExpected.X, 1e-6f);
  EXPECT_NEAR(AActual.Y, AExpected.Y, 1e-6f);
}

// One builder call together with the vertex and index counts it must produce.
struct TBuildCase {
  const char* Name;
  std::function<void(TMeshData&)> Build;
  std::int64_t Vertices;
  std::int64_t Indices;
};

// Worked cube counts: each cell face is a quad of 4 vertices and 6 indices. 2x3x4 cells give
// 2*(2*3 + 3*4 + 2*4) = 52 quads, so 208 vertices and 312 indices. The sphere 4x3 gives 19
// vertices, three rings of 5 plus 4 at the pole, and 16 triangles.
const TBuildCase kBuilds[] = {
    {"Cube1x1x1", [](TMeshData& D) { BuildCubeGeometry(D, 1, 1, 1); }, 24, 36},
    {"Cube2x3x4", [](TMeshData& D) { BuildCubeGeometry(D, 2, 3, 4); }, 208, 312},
    {"Cube3x5x7", [](TMeshData& D) { BuildCubeGeometry(D, 3, 5, 7); }, 568, 852},
    {"SphereDefault", [](TMeshData& D) { BuildSphereGeometry(D, 16, 12); }, 220, 1056},
    {"Sphere4x3", [](TMeshData& D) { BuildSphereGeometry(D, 4, 3); }, 19, 48},
    {"SphereMinimum", [](TMeshData& D) { BuildSphereGeometry(D, 3, 2); }, 11, 18},
    {"CylinderDefault", [](TMeshData& D) { BuildCylinderGeometry(D, 12, 1, 1); }, 54, 144},
    {"Cylinder4x1x1", [](TMeshData& D) { BuildCylinderGeometry(D, 4, 1, 1); }, 22, 48},
    {"Cylinder4x3x2", [](TMeshData& D) { BuildCylinderGeometry(D, 4, 3, 2); }, 47, 168},
    {"Cylinder7x2x5", [](TMeshData& D) { BuildCylinderGeometry(D, 7, 2, 5); }, 82, 336},
};

// Every primitive is a convex solid around the origin: a triangle faces inwards when
// its cross product points towards the origin, against the averaged vertex normal.
TEST(PrimitiveGeometry, EveryTriangleWindsIntoTheSolid) {
  // SCOPED_TRACE tags each failure with the case name, since one loop runs all ten builds.
  for (const TBuildCase& C : kBuilds) {
    SCOPED_TRACE(C.Name);
    TMeshData Data;
    C.Build(Data);
    ASSERT_EQ(Data.VertexBuffer().Length(), C.Vertices);
    ASSERT_EQ(Data.IndexBuffer().Length(), C.Indices);
    EXPECT_EQ(Data.VertexBuffer().Format(), CMeshVertexFormat);
    const TVertexBuffer& V = Data.VertexBuffer();
    int Wrong = 0;
    for (const TTriangle& T : Triangles(Data, static_cast<int>(C.Indices / 3))) {
      const TPoint3D A = V.Vertices(int(T[0])), B = V.Vertices(int(T[1])), Cc = V.Vertices(int(T[2]));
      const TPoint3D Cross = (B - A).CrossProduct(Cc - A);
      const TPoint3D Centroid = (A + B + Cc) / 3.0f;
      const TPoint3D Normal = V.Normals(int(T[0])) + V.Normals(int(T[1])) + V.Normals(int(T[2]));
      // Both dot products must be negative: the face normal points towards the origin, and it
      // points against the summed vertex normals. A triangle failing either test counts as wrong.
      if (!(Cross.DotProduct(Centroid) < 0 && Cross.DotProduct(Normal) < 0)) ++Wrong;
    }
    EXPECT_EQ(Wrong, 0);
  }
}

TEST(PrimitiveGeometry, EveryVertexIsWrittenAndLiesOnTheSurface) {
  for (const TBuildCase& C : kBuilds) {
    SCOPED_TRACE(C.Name);
    TMeshData Data;
    C.Build(Data);
    const TVertexBuffer& V = Data.VertexBuffer();
    for (int I = 0; I < V.Length(); ++I) {
      const TPoint3D P = V.Vertices(I);
      // All three shapes reach exactly 0.5 on some axis or in radius.
      const float Box = std::max({std::fabs(P.X), std::fabs(P.Y), std::fabs(P.Z)});
      // The distance from the Y axis catches cylinder side and cap-rim vertices whose Y lies
      // inside the box.
      const float Radius = std::hypot(P.X, P.Z);
      const bool OnSurface = std::fabs(Box - 0.5f) < 1e-6f || std::fabs(P.Length() - 0.5f) < 1e-6f ||
                             std::fabs(Radius - 0.5f) < 1e-6f;
      EXPECT_TRUE(OnSurface) << "vertex " << I;
      EXPECT_NEAR(V.Normals(I).Length(), 1.0f, 1e-6f) << "vertex " << I;
      const TPointF Uv = V.TexCoord0(I);
      EXPECT_TRUE(Uv.X >= 0 && Uv.X <= 1 && Uv.Y >= 0 && Uv.Y <= 1) << "vertex " << I;
    }
  }
}

TEST(CubeGeometry, UnitCubeLayout) {
  TMeshData Data;
  BuildCubeGeometry(Data, 1, 1, 1);
  const TVertexBuffer& V = Data.VertexBuffer();
  // Quad 0: the -Y face.
  const TPoint3D Corners[4] = {{-0.5f, -0.5f, -0.5f}, {0.5f, -0.5f, -0.5f}, {0.5f, -0.5f, 0.5f}, {-0.5f, -0.5f, 0.5f}};
  const TPointF Tex[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  for (int I = 0; I < 4; ++I) {
    EXPECT_EQ(V.Vertices(I), Corners[I]);
    EXPECT_EQ(V.TexCoord0(I), Tex[I]);
    EXPECT_EQ(V.Normals(I), (TPoint3D{0, -1, 0}));
    EXPECT_EQ(V.Tangents(I), (TPoint3D{1, 0, 0}));
    EXPECT_EQ(V.BiNormals(I), (TPoint3D{0, 0, -1}));
  }
  EXPECT_EQ(V.Color0(0), 0xFFFF0000u);
  // The quad's two triangles, 0-2-1 and 0-3-2, share the diagonal from vertex 0 to vertex 2.
  const std::uint32_t First[6] = {0, 2, 1, 0, 3, 2};
  for (int I = 0; I < 6; ++I) EXPECT_EQ(Data.IndexBuffer().Indices(I), First[I]);
  // Quad 1: the +Y face starts at its far corner.
  EXPECT_EQ(V.Vertices(4), (TPoint3D{0.5f, 0.5f, 0.5f}));
  EXPECT_EQ(V.TexCoord0(4), (TPointF{1, 1}));
  EXPECT_EQ(V.Color0(4), 0xFF00FF00u);

  // Face by face (quads 0..5: -Y, +Y, +Z, -Z, +X, -X): normal, colour and that the
  // tangent frame is right-handed with tangent = normal x binormal.
  const TPoint3D Normals[6] = {{0, -1, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, -1}, {1, 0, 0}, {-1, 0, 0}};
  const TAlphaColor Colors[6] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFF00FFFF, 0xFFFF00FF, 0xFFFFFF00};
  for (int Q = 0; Q < 6; ++Q) {
    SCOPED_TRACE(Q);
    EXPECT_EQ(V.Normals(4 * Q), Normals[Q]);
    EXPECT_EQ(V.Color0(4 * Q + 3), Colors[Q]);
    // Worked for quad 0: normal (0,-1,0) x binormal (0,0,-1) = ((-1)(-1) - 0, 0, 0) = (1,0,0),
    // which is the tangent checked above.
    EXPECT_EQ(V.Tangents(4 * Q), V.Normals(4 * Q).CrossProduct(V.BiNormals(4 * Q)));
  }
}

// With 2x3x4 cells, each Z row holds 2 -Y quads and then 2 +Y quads, so the 4 rows fill quads 0 to
// 15. The 2*3 +Z and 2*3 -Z cells fill quads 16 to 27, and +X starts at 28.
TEST(CubeGeometry, EmissionOrderFollowsRowsThenFaces) {
  TMeshData Data;
  BuildCubeGeometry(Data, 2, 3, 4);
  const TVertexBuffer& V = Data.VertexBuffer();
  // Quads 0, 1: -Y cells of the first Z row; 2, 3: +Y cells of that row.
  EXPECT_EQ(V.Normals(0).Y, -1);
  // Quad 1 is the second X cell: -0.5 + 1/2 = 0.
  EXPECT_EQ(V.Vertices(4 * 1).X, 0.0f);
  EXPECT_EQ(V.Normals(4 * 2).Y, 1);
  // The depth of 1 split into 4 cells puts the second row at -0.5 + 0.25.
  EXPECT_EQ(V.Vertices(4 * 4).Z, -0.25f);  // quad 4 opens the second Z row
  EXPECT_EQ(V.Normals(4 * 15).Y, 1);       // last +Y cell
  EXPECT_EQ(V.Normals(4 * 16), (TPoint3D{0, 0, 1}));  // first +Z quad
  EXPECT_EQ(V.Normals(4 * (16 + 12)), (TPoint3D{1, 0, 0}));  // first +X quad after 2*3*2 Z cells
}

// Eighths are exact in binary floating point, so exact equality holds. Quad Q starts at -0.5 +
// Q/8.
TEST(CubeGeometry, PowerOfTwoCellsAreExact) {
  TMeshData Data;
  BuildCubeGeometry(Data, 8, 1, 1);
  for (int Q = 0; Q < 8; ++Q) EXPECT_EQ(Data.VertexBuffer().Vertices(4 * Q).X, -0.5f + Q / 8.0f);
}

TEST(SphereGeometry, ChosenVerticesAndTriangles) {
  TMeshData Data;
  BuildSphereGeometry(Data, 4, 3);
  const TVertexBuffer& V = Data.VertexBuffer();
  // Vertices run ring by ring with 5 per ring, 4 slices plus a seam copy. The first four triangles
  // fan ring 0 into ring 1 as {k, k+6, k+5}, and each later quad splits into {5,11,10} and
  // {5,6,11}.
  const TTriangle Expected[] = {{0, 6, 5}, {1, 7, 6}, {2, 8, 7}, {3, 9, 8}, {5, 11, 10}, {5, 6, 11}};
  const auto Tris = Triangles(Data, 16);
  for (int I = 0; I < 6; ++I) EXPECT_EQ(Tris[I], Expected[I]) << I;
  EXPECT_EQ(Tris[12], (TTriangle{10, 11, 15}));
  EXPECT_EQ(Tris[15], (TTriangle{13, 14, 18}));
  // 0.5*cos(30 deg) = 0.433013 and 0.5*sin(-30 deg) = -0.25: ring 1 lies a third of the way up
  // from the lower pole.
  ExpectPoint(V.Vertices(5), {0.433013f, -0.25f, 0});
  ExpectTex(V.TexCoord0(5), {0, 1.0f / 3});
  ExpectTex(V.TexCoord0(9), {1, 1.0f / 3});   // seam
  // Pole vertices 15 to 18 each sit at (0, 0.5, 0), and U is centred on their slice: (0 + 0.25) /
  // 2 = 0.125.
  ExpectTex(V.TexCoord0(15), {0.125f, 1});     // pole
  EXPECT_EQ(V.Vertices(15), (TPoint3D{0, 0.5f, 0}));
  ExpectTex(V.TexCoord0(1), {0.375f, 0});      // first row: centred on its cell
  ExpectTex(V.TexCoord0(4), {1, 0});           // the first row's seam keeps (1, 0)
  EXPECT_NEAR(V.Vertices(0).Y, -0.5f, 1e-7f);  // lower pole ring
}

TEST(CylinderGeometry, ChosenVerticesAndTriangles) {
  TMeshData Data;
  BuildCylinderGeometry(Data, 4, 1, 1);
  const TVertexBuffer& V = Data.VertexBuffer();
  const auto Tris = Triangles(Data, 16);
  // Vertices 20 and 21 are the cap centres, so each cap triangle fans a rim edge to its centre.
  EXPECT_EQ(Tris[0], (TTriangle{0, 1, 21}));
  EXPECT_EQ(Tris[1], (TTriangle{5, 20, 6}));
  EXPECT_EQ(Tris[2], (TTriangle{1, 2, 21}));
  EXPECT_EQ(Tris[3], (TTriangle{6, 20, 7}));
  EXPECT_EQ(Tris[8], (TTriangle{10, 15, 16}));
  EXPECT_EQ(Tris[9], (TTriangle{10, 16, 11}));
  struct TVertexCase {
    int Index;
    TPoint3D Position;
    TPointF Tex;
  };
  // Cap vertices map X onto the disc around (0.5, 0.5), while side vertices 10 and 15 take U = 1
  // and 0 at the seam.
  const TVertexCase Vertices[] = {{0, {0.5f, 0.5f, 0}, {1, 0.5f}},
                                  {5, {0.5f, -0.5f, 0}, {0.5f, 1}},
                                  {10, {0.5f, 0.5f, 0}, {1, 0}},
                                  {15, {0.5f, -0.5f, 0}, {0, 0}},
                                  {20, {0, -0.5f, 0}, {0.5f, 0.5f}},
                                  {21, {0, 0.5f, 0}, {0.5f, 0.5f}}};
  for (const TVertexCase& C : Vertices) {
    SCOPED_TRACE(C.Index);
    ExpectPoint(V.Vertices(C.Index), C.Position);
    ExpectTex(V.TexCoord0(C.Index), C.Tex);
  }
  EXPECT_EQ(V.Normals(10), (TPoint3D{1, 0, 0}));

  BuildCylinderGeometry(Data, 4, 3, 2);
  const auto Rings = Triangles(Data, 4);
  EXPECT_EQ(Rings[0], (TTriangle{0, 1, 46}));
  // The first two-triangle pair of the +0.5 cap (ring 1, column 0) follows ring 0's
  // top and bottom triangles of the four columns.
  const auto All = Triangles(Data, 56);
  EXPECT_EQ(All[8], (TTriangle{5, 1, 0}));
  EXPECT_EQ(All[9], (TTriangle{5, 6, 1}));
  // 1/6 is a third of the 0.5 radius: the 4,3,2 build starts its cap with an inner ring rather
  // than the rim.
  EXPECT_NEAR(Data.VertexBuffer().Vertices(0).X, 1.0f / 6, 1e-7f);
}

TEST(PrimitiveGeometry, LargeCountsAndBadSubdivisionsFailWithoutTouchingTheData) {
  TMeshData Data;
  BuildCubeGeometry(Data, 1, 1, 1);
  // Each call must throw before writing anything, so the 24 vertices of the 1x1x1 cube still stand
  // at the end.
  EXPECT_THROW(BuildCubeGeometry(Data, 100000, 100000, 1), EArgumentOutOfRangeException);
  EXPECT_THROW(BuildCylinderGeometry(Data, 2000000000, 1, 1), EArgumentOutOfRangeException);
  EXPECT_THROW(BuildCubeGeometry(Data, 0, 1, 1), EArgumentOutOfRangeException);
  EXPECT_THROW(BuildSphereGeometry(Data, 2, 2), EArgumentOutOfRangeException);
  EXPECT_EQ(Data.VertexBuffer().Length(), 24);
  // The 128-cell counts the preview uses.
  EXPECT_EQ(CubeCounts(128, 128, 128), (TPrimitiveCounts{393216, 589824}));
  EXPECT_EQ(SphereCounts(128, 128), (TPrimitiveCounts{16640, 97536}));
  EXPECT_EQ(CylinderCounts(128, 128, 128), (TPrimitiveCounts{49667, 294144}));
}

// A rebuild reuses the buffers; what an earlier shape left there must not show.
TEST(PrimitiveGeometry, RebuildIntoUsedDataEqualsAFreshBuild) {
  // Used first holds a larger 3x3x3 cube, so any stale bytes would show in the byte-for-byte
  // comparison below.
  TMeshData Fresh, Used;
  BuildSphereGeometry(Fresh, 5, 4);
  BuildCubeGeometry(Used, 3, 3, 3);
  BuildSphereGeometry(Used, 5, 4);
  ASSERT_EQ(Used.VertexBuffer().Size(), Fresh.VertexBuffer().Size());
  EXPECT_EQ(0, std::memcmp(Used.VertexBuffer().Buffer(), Fresh.VertexBuffer().Buffer(),
                           std::size_t(Fresh.VertexBuffer().Size())));
  EXPECT_EQ(0, std::memcmp(Used.IndexBuffer().Buffer(), Fresh.IndexBuffer().Buffer(),
                           std::size_t(Fresh.IndexBuffer().Size())));
  EXPECT_EQ(Used.BoundingBox().Bottom, 0.5f);
}

TEST(SolveTangents, TangentsArePerpendicularToNormals) {
  TMeshData Data;
  BuildSphereGeometry(Data, 16, 12);
  SolveTangents(Data);
  const TVertexBuffer& V = Data.VertexBuffer();
  for (int I = 0; I < V.Length(); ++I) {
    const TPoint3D N = V.Normals(I), T = V.Tangents(I);
    EXPECT_NEAR(N.DotProduct(T), 0, 1e-5f) << I;
    EXPECT_EQ(V.BiNormals(I), T.CrossProduct(N));
  }
  // Rows hold 17 vertices (16 slices plus the seam). Row k lies at -90 + k*180/12 degrees, so row
  // 6 is the equator.
  EXPECT_NEAR(V.Tangents(6 * 17 + 4).Length(), 1.0f, 1e-5f);  // on the equator
}

TEST(SolveTangents, SkipsIncompleteDataAndZeroesDegenerateTriangles) {
  // Without indices, or without tangent components, nothing changes.
  TMeshData NoIndices;
  NoIndices.SetVertexBuffer(TVertexBuffer(CMeshVertexFormat, 3));
  NoIndices.VertexBuffer().SetTangents(0, {7, 7, 7});
  // Without indices there are no triangles to solve, so the preset tangent (7,7,7) must survive.
  SolveTangents(NoIndices);
  EXPECT_EQ(NoIndices.VertexBuffer().Tangents(0), (TPoint3D{7, 7, 7}));

  TMeshData Plain;
  // This format has no tangent components, and the call must return without throwing.
  Plain.SetVertexBuffer(TVertexBuffer({TVertexFormat::Vertex, TVertexFormat::Normal, TVertexFormat::TexCoord0}, 3));
  Plain.SetIndexBuffer(TIndexBuffer(3));
  EXPECT_NO_THROW(SolveTangents(Plain));

  // Degenerate texture coordinates (all equal): q = 0 gives zero vectors, w = +1.
  TMeshData Flat;
  Flat.SetVertexBuffer(TVertexBuffer(CMeshVertexFormat, 3));
  Flat.SetIndexBuffer(TIndexBuffer(3));
  TVertexBuffer& V = Flat.VertexBuffer();
  const TPoint3D P[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  for (int I = 0; I < 3; ++I) {
    V.SetVertices(I, P[I]);
    V.SetNormals(I, {0, 0, 1});
    V.SetTangents(I, {5, 5, 5});
    Flat.IndexBuffer().SetIndices(I, std::uint32_t(I));
  }
  // All three texture coordinates are equal, so the preset (5,5,5) tangents are overwritten with
  // zero.
  SolveTangents(Flat);
  for (int I = 0; I < 3; ++I) {
    EXPECT_EQ(V.Tangents(I), (TPoint3D{0, 0, 0}));
    EXPECT_EQ(V.BiNormals(I), (TPoint3D{0, 0, 0}));
  }

  // Index 9 points past the three vertices, and SolveTangents must reject it with a range error.
  Flat.IndexBuffer().SetIndices(2, 9);
  EXPECT_THROW(SolveTangents(Flat), EArgumentOutOfRangeException);
}

} // namespace
} // namespace Vorlane
