/*
 * Tests for mesh definitions: JSON writing and reading, building geometry from vertex records,
 * triangles and polygons, bounding boxes, normals and tangents, ray casting with and without a
 * hierarchy, baked and local transforms, vertex groups, and exchange with TMeshData. The helpers
 * Formats, ExpectPoint and BuildBox build inputs and comparisons, and each test makes its own
 * definitions, so tests share no state. Some checks depend on call order. A box that was read
 * before vertices are appended must still follow them, and a hierarchy acquired before vertices
 * move only sees the move after UpdateBVH.
 */
#include "Vorlane.DefTypes.Mesh.h"
#include "Vorlane.DefTypes.Model.h"
#include "Vorlane.DefTypes.TestHelpers.h"

#include "Vorlane.TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace Vorlane {
namespace {

using Testing::ParseObject;

// Builds a format set by including each listed format in turn, so a test can compare it with the
// format a mesh chose for itself.
TVertexFormats Formats(std::initializer_list<TVertexFormat> AList) {
  TVertexFormats Result;
  for (TVertexFormat F : AList)
    Result.Include(F);
  return Result;
}

// Compares coordinate by coordinate within AEps, because hits and normals come out of float
// arithmetic and are seldom exact.
void ExpectPoint(const TPoint3D& A, const TPoint3D& B, float AEps = 1e-5f) {
  EXPECT_NEAR(A.X, B.X, AEps);
  EXPECT_NEAR(A.Y, B.Y, AEps);
  EXPECT_NEAR(A.Z, B.Z, AEps);
}

// A unit box around the origin, 8 shared corners, triangles clockwise seen from outside
// (or counter-clockwise with AReverse).
void BuildBox(TMeshDef& AMesh, bool AReverse = false) {
  // Bit 0 of the corner index picks X, bit 1 picks Y and bit 2 picks Z. For example, corner 5
  // (binary 101) becomes (0.5, -0.5, 0.5).
  std::vector<TVertexData> Corners(8);
  for (int I = 0; I < 8; ++I)
    Corners[static_cast<std::size_t>(I)].Position = {I & 1 ? 0.5f : -0.5f, I & 2 ? 0.5f : -0.5f, I & 4 ? 0.5f : -0.5f};
  AMesh.AddVertices(Corners, 0, 8);
  // Counter-clockwise from outside, per face.
  std::vector<TTriangleIndex> Faces = {{4, 5, 7}, {4, 7, 6}, {0, 2, 3}, {0, 3, 1}, {1, 3, 7}, {1, 7, 5},
                                       {0, 4, 6}, {0, 6, 2}, {2, 6, 7}, {2, 7, 3}, {0, 1, 5}, {0, 5, 4}};
  // Swapping the second and third index reverses a triangle's winding, so the default box is
  // clockwise seen from outside and AReverse keeps the listed order.
  if (!AReverse)
    for (auto& F : Faces)
      std::swap(F[1], F[2]);
  // The last argument is an amount taken off each index, as the vertex-record test shows. Zero
  // stores the corner numbers unchanged.
  AMesh.AddIndices(Faces, 0, static_cast<int>(Faces.size()), 0);
}

// The whole expected run must appear contiguously, so this also fixes the key order of a fresh
// definition and not only its values.
TEST(TMeshDefJson, NewDefinitionWritesTheDocumentedDefaults) {
  TMeshDef Mesh;
  const std::string Text = Mesh.ToJSON()->ToString();
  EXPECT_NE(Text.find(R"("IsStatic":false,"VertexFormat":"Vertex,Normal,ColorF0,TexCoord0,BiNormal,Tangent",)"
                      R"("VertexCount":0,"VerticesDataType":"Values","Vertices":{},"IndexFormat":1,"IndexCount":0,)"
                      R"("IndicesDataType":"Values","Indices":[],"VertexIndexMap":{},"FaceOrientation":0,"Material":null})"),
            std::string::npos)
      << Text;
}

// Writes, reads back and writes again. Equal texts at the end show that reading loses nothing the
// writer puts out.
TEST(TMeshDefJson, GeometryRoundTripsWithColoursAndFormats) {
  TMeshDef Mesh;
  std::vector<TVertexData> Vertices(2);
  Vertices[0].Position = {0.1f, 2, 3};
  Vertices[0].Normal = {0, 0, 1};
  Vertices[0].TexCoords = {{0.25f, 0.75f}};
  Vertices[0].Colors = {TAlphaColorF{1, 0.5f, 0, 1}}; // float colours (ColorF0)
  Vertices[1] = Vertices[0];
  Vertices[1].Position = {-1, 1e-7f, 0.03f};
  Mesh.AddVertices(Vertices, 0, 2);
  // Creating the UInt16 index source before adding indices is what makes the format a non-default
  // one that the read-back can prove was kept.
  Mesh.CreateIndexSource(TIndexFormat::UInt16);
  const std::uint32_t Indices[] = {0, 1, 1};
  Mesh.AddIndices(std::span<const std::uint32_t>(Indices), 0, 3, 0);
  TVertexIndexMap Map;
  Map.AddIndex(7, 0);
  Mesh.AddVertexIndexMap(Map, 0);
  // TwoFace is set so the read-back check cannot pass on the default orientation.
  Mesh.SetFaceOrientation(TFaceOrientation::TwoFace);

  TMeshDef Back;
  const std::string First = Testing::WriteReadWrite(Mesh, Back);
  EXPECT_EQ(Back.ToJSON()->ToString(), First);
  EXPECT_EQ(Back.GetIndexSource()->Format(), TIndexFormat::UInt16);
  EXPECT_EQ(Back.GetVertexSource()->Vertices(1), Vertices[1].Position);
  EXPECT_EQ(Back.GetVertexSource()->TexCoord0(0), (TPointF{0.25f, 0.75f}));
  // Float colours are written under "Color0" and come back.
  EXPECT_EQ(Back.GetVertexSource()->Color0(1), Mesh.GetVertexSource()->Color0(1));
  // Both vertices carry the same float colour, which is why the two written entries are identical.
  EXPECT_NE(First.find(R"("Color0":[4294934528,4294934528])"), std::string::npos) << First;
  EXPECT_EQ(Back.VertexIndexMap().Items(7), (TVertexIndexMap::TIndices{0}));
  EXPECT_EQ(Back.FaceOrientation(), TFaceOrientation::TwoFace);
}

// Colours set as packed 32-bit values must come back bit for bit and write the same text a second
// time.
TEST(TMeshDefJson, ThirtyTwoBitColoursKeepTheirBytes) {
  TMeshDef Mesh;
  Mesh.CreateVertexSource(Formats({TVertexFormat::Vertex, TVertexFormat::Color0, TVertexFormat::Color1}));
  // SetLength sizes the buffer before the per-vertex setters; index 0 needs at least one vertex.
  Mesh.GetVertexSource()->SetLength(1);
  Mesh.GetVertexSource()->SetColor0(0, 0xFF112233u);
  Mesh.GetVertexSource()->SetColor1(0, 0xFFAABBCCu);
  TMeshDef Back;
  const std::string Text = Testing::WriteReadWrite(Mesh, Back);
  EXPECT_NE(Text.find(R"("Color0":[4279312947],"Color1":[4289379276])"), std::string::npos) << Text;
  EXPECT_EQ(Back.GetVertexSource()->Color0(0), 0xFF112233u);
  EXPECT_EQ(Back.GetVertexSource()->Color1(0), 0xFFAABBCCu);
  EXPECT_EQ(Back.ToJSON()->ToString(), Text);
}

TEST(TMeshDefJson, ReaderDefaultsAndForms) {
  TMeshDef Mesh;
  Mesh.FromJSON(nullptr, *ParseObject(R"({"VertexFormat":"Vertex,Normal","VertexCount":1,"VerticesDataType":"Values",)"
                                      R"("Vertices":{"Positions":[1,2,3]},"IndexCount":3,"IndicesDataType":"Values","Indices":[0,0,0]})"));
  // The keys leave out "IndexFormat", so the index source takes the format the reader falls back
  // on.
  EXPECT_EQ(Mesh.GetIndexSource()->Format(), TIndexFormat::UInt16); // missing "IndexFormat"
  // Normal is in the format but "Vertices" has no normals entry, so the normal stays at zero.
  EXPECT_EQ(Mesh.GetVertexSource()->Normals(0), (TPoint3D{0, 0, 0}));
  // Anything but exactly "Values" is the byte form: the raw bytes of the buffer.
  TMeshDef Bytes;
  // The lowercase "values" is not the exact word, so the reader takes the string as the byte form
  // and the test expects position (1,2,3) from it.
  Bytes.FromJSON(nullptr, *ParseObject(R"({"VertexFormat":"Vertex","VertexCount":1,"VerticesDataType":"values",)"
                                       R"("Vertices":"0 0 128 63 0 0 0 64 0 0 64 64 99 99 "})"));
  EXPECT_EQ(Bytes.GetVertexSource()->Vertices(0), (TPoint3D{1, 2, 3}));
}

// One definition is reused, so every call must throw on its own input and not because of what an
// earlier failed call left behind.
TEST(TMeshDefJson, MalformedGeometryRaises) {
  const std::string Head = R"({"VertexFormat":"Vertex,TexCoord0","VertexCount":1,"VerticesDataType":"Values",)";
  TMeshDef Mesh;
  // "Vertices" must be an object in the value form, and an array is refused with the key named in
  // the message.
  Testing::ExpectThrowsWithMessage<Exception>([&] { Mesh.FromJSON(nullptr, *ParseObject(Head + R"("Vertices":[]})")); },
                                              "invalid json data type for \"Vertices\"");
  Testing::ExpectThrowsWithMessage<Exception>(
      [&] { Mesh.FromJSON(nullptr, *ParseObject(Head + R"("Vertices":{},"IndexCount":1,"IndicesDataType":"Values","Indices":{}})")); },
      "invalid json data type for \"Indices\"");
  // Six position numbers for a VertexCount of 1 are more than the buffer holds.
  EXPECT_THROW(Mesh.FromJSON(nullptr, *ParseObject(Head + R"("Vertices":{"Positions":[1,2,3,4,5,6]}})")),
               EArgumentOutOfRangeException);
  // A single TexCoord0 number cannot fill the two numbers one texture coordinate needs.
  EXPECT_THROW(Mesh.FromJSON(nullptr, *ParseObject(Head + R"("Vertices":{"TexCoord0":[1]}})")), EListError);
  EXPECT_THROW(Mesh.FromJSON(nullptr, *ParseObject(Head + R"("Vertices":{"Positions":{}}})")), EInvalidCast);
  EXPECT_THROW(Mesh.FromJSON(nullptr, *ParseObject(Head + R"("Vertices":{},"IndexCount":1,"IndicesDataType":"Values","Indices":[1.5]})")),
               EConvertError);
  // A FaceOrientation number outside the accepted set fails conversion, even though no geometry
  // keys are present.
  EXPECT_THROW(Mesh.FromJSON(nullptr, *ParseObject(R"({"FaceOrientation":3})")), EConvertError);
}

// AddVertices picks the format from the records. Two texture coordinates add TexCoord1, and a
// float colour adds ColorF0, while position, normal, binormal and tangent are always part of it.
TEST(TCustomMeshDef, BuildsFromVertexRecordsAndTriangles) {
  TMeshDef Mesh;
  std::vector<TVertexData> Vertices(1);
  Vertices[0].TexCoords = {{0, 0}, {1, 1}};
  Vertices[0].Colors = {TAlphaColorF{0.5f, 0.5f, 0.5f, 1}};
  Mesh.AddVertices(Vertices, 0, 1);
  EXPECT_EQ(Mesh.VertexFormat(), Formats({TVertexFormat::Vertex, TVertexFormat::Normal, TVertexFormat::ColorF0,
                                          TVertexFormat::TexCoord0, TVertexFormat::TexCoord1, TVertexFormat::BiNormal,
                                          TVertexFormat::Tangent}));
  // 0.5 times 255 is 127.5, which lands on 128 (0x80) in each colour channel; alpha 1 gives 0xFF.
  EXPECT_EQ(Mesh.GetVertexSource()->Color0(0), 0xFF808080u); // quantised to 8 bits
  const TTriangleIndex Triangles[] = {{4, 5, 6}, {7, 8, 9}};
  // The offset 4 is taken off each index, so triangle {4,5,6} is stored as {0,1,2} and index 2
  // reads 2.
  Mesh.AddIndices(std::span<const TTriangleIndex>(Triangles, 1), 0, 1, 4);
  EXPECT_EQ(Mesh.GetIndexSource()->Indices(2), 2u);
  // Appending keeps the three indices already there and adds six more with offset 0, giving 9,
  // with the last one being 9 from {7,8,9}.
  Mesh.AppendIndices(std::span<const TTriangleIndex>(Triangles), 0, 2, 0);
  EXPECT_EQ(Mesh.GetIndexSource()->Length(), 9);
  EXPECT_EQ(Mesh.GetIndexSource()->Indices(0), 0u);
  EXPECT_EQ(Mesh.GetIndexSource()->Indices(8), 9u);

  TVertexIndexMap Map;
  Map.AddIndex(3, 0);
  Map.AddIndex(3, 1);
  // Adding the same pair twice keeps one entry, as the caller's map below still holds only {0,1}.
  Map.AddIndex(3, 1);
  // The appended indices are shifted by 10, so {0,1} becomes {10,11} in the mesh.
  Mesh.AppendVertexIndexMap(Map, 10);
  EXPECT_EQ(Mesh.VertexIndexMap().Items(3), (TVertexIndexMap::TIndices{10, 11}));
  EXPECT_EQ(Map.Items(3), (TVertexIndexMap::TIndices{0, 1})); // the caller's map is not changed
  // Key 3 is already in the mesh's map, so appending it again raises instead of merging.
  EXPECT_THROW(Mesh.AppendVertexIndexMap(Map, 10), EListError);
}

// The box is reported after the local matrix. Vertices at (0,0,0) and (1,1,1) moved by (1,0,0)
// give the box (1,0,0)-(2,1,1).
TEST(TCustomMeshDef, BoundingBoxFollowsTheLocalMatrix) {
  TMeshDef Mesh;
  std::vector<TVertexData> Vertices(2);
  Vertices[1].Position = {1, 1, 1};
  Mesh.AddVertices(Vertices, 0, 2);
  EXPECT_EQ(Mesh.GetBoundingBox(), (TBoundingBox{0, 0, 0, 1, 1, 1}));
  Mesh.SetTransform(TMatrix3D::CreateTranslation({1, 0, 0}));
  EXPECT_EQ(Mesh.GetBoundingBox(), (TBoundingBox{1, 0, 0, 2, 1, 1}));
}

// Every way of filling a definition leaves a box that holds the vertices, also when
// the box was read before the fill, so the mesh can be hit by rays and picked.
TEST(TCustomMeshDef, BoundingBoxFollowsEveryFillingPath) {
  const TBoundingBox Unit{-0.5f, -0.5f, -0.5f, 0.5f, 0.5f, 0.5f};
  TMeshDef ByArrays;
  // An empty definition reports a default-constructed box, which also primes any cached box before
  // the fill that follows.
  EXPECT_EQ(ByArrays.GetBoundingBox(), TBoundingBox{});
  BuildBox(ByArrays);
  EXPECT_EQ(ByArrays.GetBoundingBox(), Unit);

  TMeshDef ByJson;
  EXPECT_EQ(ByJson.GetBoundingBox(), TBoundingBox{});
  // Filling by reading the JSON written from the array-built box must give the same unit box.
  ByJson.FromJSON(nullptr, *ByArrays.ToJSON());
  EXPECT_EQ(ByJson.GetBoundingBox(), Unit);

  TMeshDef ByAppending;
  BuildBox(ByAppending);
  (void)ByAppending.GetBoundingBox();
  std::vector<TVertexData> Far(1);
  Far[0].Position = {3, 0, 0};
  ByAppending.AppendVertices(Far, 0, 1);
  // The appended vertex at x = 3 pushes the right side of the box out from 0.5 to 3.
  EXPECT_EQ(ByAppending.GetBoundingBox().Right, 3);

  for (TMeshDef* Mesh : {&ByArrays, &ByJson}) {
    TPoint3D Hit, Normal;
    // The ray starts at z = 5 and points down, so its first hit is the top face at z = 0.5,
    // directly below the start.
    EXPECT_TRUE(Mesh->RayCastIntersect({0.1f, 0.2f, 5}, {0, 0, -1}, TMatrix3D::Identity(), Hit, Normal));
    ExpectPoint(Hit, {0.1f, 0.2f, 0.5f});
  }

  // The pivot move centres the vertices found by the box.
  TMeshDef Offset;
  std::vector<TVertexData> Two(2);
  Two[0].Position = {1, 1, 1};
  Two[1].Position = {3, 3, 3};
  Offset.AddVertices(Two, 0, 2);
  // The box of (1,1,1) and (3,3,3) is centred at (2,2,2), so subtracting that centre gives
  // (-1,-1,-1) and (1,1,1).
  Offset.MoveVerticesToPivot();
  EXPECT_EQ(Offset.GetVertexSource()->Vertices(0), (TPoint3D{-1, -1, -1}));
  EXPECT_EQ(Offset.GetBoundingBox(), (TBoundingBox{-1, -1, -1, 1, 1, 1}));
}

// Setting a mesh static only takes effect when its data validates. Without indices the request is
// ignored without error.
TEST(TCustomMeshDef, StaticOnlyWithValidData) {
  TMeshDef Mesh;
  std::vector<TVertexData> Vertices(3);
  Mesh.AddVertices(Vertices, 0, 3);
  Mesh.SetIsStatic(true);
  EXPECT_FALSE(Mesh.IsStatic()); // no indices yet
  // Index 3 points past the last of the three vertices (0 to 2), so validation throws and the flag
  // stays off.
  const std::uint32_t Bad[] = {0, 1, 3};
  Mesh.AddIndices(std::span<const std::uint32_t>(Bad), 0, 3, 0);
  EXPECT_THROW(Mesh.SetIsStatic(true), EArgumentOutOfRangeException);
  EXPECT_FALSE(Mesh.IsStatic());
}

TEST(TMeshDef, AddPolygonFansWithoutSharing) {
  TMeshDef Mesh;
  // A four-corner polygon is fanned into triangles (0,1,2) and (0,2,3), each with its own vertex
  // copies. That gives six vertices, indices 0 to 5 in order, and +Z normals for the flat 2D
  // outline.
  Mesh.AddPolygon(TPolygon{{0, 0}, {1, 0}, {1, 1}, {0, 1}});
  const TVertexBuffer& V = *Mesh.GetVertexSource();
  ASSERT_EQ(V.Length(), 6);
  const TPoint3D Expected[] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  for (int I = 0; I < 6; ++I) {
    EXPECT_EQ(V.Vertices(I), Expected[I]);
    EXPECT_EQ(V.Normals(I), (TPoint3D{0, 0, 1}));
    EXPECT_EQ(Mesh.GetIndexSource()->Indices(I), static_cast<std::uint32_t>(I));
  }
  const TPointF FirstTex = V.TexCoord0(0);
  // Adding a triangle appends three vertices and leaves the first polygon's texture coordinates as
  // they were.
  Mesh.AddPolygon(T3DPolygon{{0, 0, 1}, {1, 0, 1}, {0, 1, 1}});
  EXPECT_EQ(Mesh.GetVertexSource()->Length(), 9);
  EXPECT_EQ(Mesh.GetVertexSource()->TexCoord0(0), FirstTex);
  // Fewer than three points, a texture list of another length, or a normal list of another length
  // are refused.
  Testing::ExpectThrowsWithMessage<Exception>([&] { Mesh.AddPolygon(TPolygon{{0, 0}, {1, 0}}); },
                                              "invalid polygon length - at least 3 vertices needed");
  Testing::ExpectThrowsWithMessage<Exception>(
      [&] { Mesh.AddPolygon(TPolygon{{0, 0}, {1, 0}, {1, 1}}, TPolygon{{0, 0}, {1, 1}}, {}); },
      "invalid polygon texture coordinates length - number of texture coordinates not equal to number of vertices");
  Testing::ExpectThrowsWithMessage<Exception>(
      [&] { Mesh.AddPolygon(TPolygon{{0, 0}, {1, 0}, {1, 1}}, {}, T3DPolygon{{0, 0, 1}}); },
      "invalid polygon normals length - number of normals not equal to number of vertices");
  // The vertex count is still 9, so each failed AddPolygon left the mesh untouched.
  EXPECT_EQ(Mesh.GetVertexSource()->Length(), 9);
}

TEST(TMeshDef, SphericalTextureCoordinates) {
  TMeshDef Mesh;
  TVertexBuffer Buffer(Formats({TVertexFormat::Vertex, TVertexFormat::TexCoord0}), 2);
  Buffer.SetVertices(1, {0, 1, 0});
  // The vertex at the box centre maps to (0.5, 0.5), and the one on top at (0,1,0) maps to v = 1.
  Mesh.CalcTextureCoordinates(&Buffer, TBoundingBox{-1, -1, -1, 1, 1, 1}, 0, 1);
  EXPECT_EQ(Buffer.TexCoord0(0), (TPointF{0.5f, 0.5f}));
  EXPECT_EQ(Buffer.TexCoord0(1), (TPointF{0.5f, 1.0f}));
  // With an empty box and an end index of 2 on a two-vertex buffer, the call throws instead of
  // writing.
  EXPECT_THROW(Mesh.CalcTextureCoordinates(&Buffer, TBoundingBox{}, 0, 2), EArgumentOutOfRangeException);
}

TEST(TMeshDef, CopiesIntoAnotherDefinitionWithAxisExchanges) {
  TMeshDef Source;
  std::vector<TVertexData> Vertices(1);
  Vertices[0].Position = {1, 2, 3};
  Source.AddVertices(Vertices, 0, 1);
  struct TCase {
    TCopyVertexOptions Options;
    TPoint3D Expected;
  } Cases[] = {{TCopyVertexOptions{TCopyVertexOption::ExchangeYZ}, {1, 3, 2}},
               {TCopyVertexOptions{TCopyVertexOption::ExchangeYZ} | TCopyVertexOptions{TCopyVertexOption::ExchangeYX}, {3, 1, 2}}};
  for (const auto& C : Cases) {
    TMeshDef Target;
    Source.ApplyToMeshDef(&Target, C.Options);
    EXPECT_EQ(Target.GetVertexSource()->Vertices(0), C.Expected);
  }
  // Copying into the target leaves the source's own vertices unmoved.
  EXPECT_EQ(Source.GetVertexSource()->Vertices(0), (TPoint3D{1, 2, 3}));
}

TEST(TMeshDef, BakingATransformationMovesVerticesAndKeepsNormalsPerpendicular) {
  TMeshDef Mesh;
  Mesh.AddPolygon(T3DPolygon{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}});
  Mesh.SetTransform(TMatrix3D{}); // all zero counts as the identity
  // With true the translation is baked into the vertices, so (1,0,0) becomes (6,0,0). The normal
  // is untouched by a pure move, and the local matrix is reset to identity.
  Mesh.ApplyTransformationMatrixToVertices(TMatrix3D::CreateTranslation({5, 0, 0}), true);
  EXPECT_EQ(Mesh.GetVertexSource()->Vertices(1), (TPoint3D{6, 0, 0}));
  EXPECT_EQ(Mesh.GetVertexSource()->Normals(1), (TPoint3D{0, 0, 1}));
  EXPECT_EQ(Mesh.Transform(), TMatrix3D::Identity());
  // The box was built from the old vertices; it must now start at x = 5.
  EXPECT_EQ(Mesh.GetBoundingBox().Left, 5); // the box follows the moved vertices

  // A slanted surface under a non-uniform scale: the normal stays perpendicular to it.
  TMeshDef Slant;
  // The face normal is along (1,-1,0). Scaling X by 2 turns the edge (1,1,0) into (2,1,0), and a
  // normal scaled the same way, (2,-1,0), would give a dot product of 3, whereas a perpendicular
  // one such as (1,-2,0) gives 0.
  Slant.AddPolygon(T3DPolygon{{0, 0, 0}, {1, 1, 0}, {0, 0, 1}});
  Slant.ApplyTransformationMatrixToVertices(TMatrix3D::CreateScaling({2, 1, 1}), true);
  const TVertexBuffer& V = *Slant.GetVertexSource();
  const TPoint3D Edge = V.Vertices(1) - V.Vertices(0);
  EXPECT_NEAR(V.Normals(0).DotProduct(Edge), 0, 1e-6);

  TMeshDef Local;
  // With false the matrix goes into the local transform instead, and its fourth row holds the
  // translation, so m41 is 5.
  Local.ApplyTransformationMatrixToVertices(TMatrix3D::CreateTranslation({5, 0, 0}), false);
  EXPECT_EQ(Local.Transform().m41, 5);
}

TEST(TMeshDef, SubMeshesAndLegacyMeshes) {
  TMeshDef Mesh;
  auto Group = std::make_unique<TVertexGroupDef>(&Mesh);
  TVertexGroupDef* Raw = Group.get();
  Group->SetId("g");
  Mesh.AddMesh(std::move(Group));
  // Adding a vertex group switches the mesh to rendering by groups, and removing the last group
  // switches it back.
  EXPECT_TRUE(Mesh.RenderByVertexGroups());
  // Id "g" is found by "G", so the lookup ignores case.
  EXPECT_EQ(Mesh.FindMeshById("G", true), Raw);
  Mesh.RemoveMesh(Raw);
  EXPECT_FALSE(Mesh.RenderByVertexGroups());
  Mesh.AddChild(std::make_unique<TTransformDef>(&Mesh));
  Mesh.Child(0)->SetId("light");
  // A child that is a plain transform is not a mesh. With false the lookup returns nullptr, and
  // with true it raises, naming the kind of node found.
  EXPECT_EQ(Mesh.FindMeshById("light", false), nullptr);
  Testing::ExpectThrowsWithMessage<Exception>([&] { (void)Mesh.FindMeshById("light", true); },
                                              "transform with id \"light\" found, but not a mesh node");
  Testing::ExpectThrowsWithMessage<Exception>([&] { (void)Mesh.FindMeshById("none", true); },
                                              "mesh with id \"none\" not found");
  TMeshDef Legacy;
  // The older "Meshes" array is read into child mesh definitions, and writing never puts that key
  // out again.
  Legacy.FromJSON(nullptr, *ParseObject(R"({"Meshes":[{},{}]})"));
  ASSERT_EQ(Legacy.ChildCount(), 2);
  EXPECT_EQ(Legacy.Child(1)->ClassName(), "TMeshDef");
  EXPECT_EQ(Legacy.ToJSON()->ToString().find("\"Meshes\""), std::string::npos);
}

TEST(TMeshDefNormals, FaceNormalsAndTheThreeSmoothingMethods) {
  // (1,0,0) crossed with (0,1,0) is +Z, so the points go counter-clockwise around the normal.
  EXPECT_EQ(TMeshDef::GetNormalVectorFromPoints({0, 0, 0}, {1, 0, 0}, {0, 1, 0}), (TPoint3D{0, 0, 1}));
  // At vertex 0: two triangles facing +Z (a), one facing +X (b).
  TMeshDef Mesh;
  std::vector<TVertexData> V(6);
  V[1].Position = {1, 0, 0};
  V[2].Position = {0, 1, 0};
  V[3].Position = {-1, 0, 0};
  V[4].Position = {0, 0, 1};
  V[5].Position = {0, 1, 0};
  Mesh.AddVertices(V, 0, 6);
  const TTriangleIndex T[] = {{0, 2, 1}, {0, 3, 2}, {0, 4, 5}};
  Mesh.AddIndices(std::span<const TTriangleIndex>(T), 0, 3, 0);
  // Vertex normals are written face by face, so shared vertex 0 keeps the normal of the last
  // triangle that touches it.
  Mesh.CalcFaceNormals(true, false);
  ExpectPoint(Mesh.FaceNormals()[0], {0, 0, 1});
  ExpectPoint(Mesh.GetVertexSource()->Normals(0), Mesh.FaceNormals()[2]); // the last triangle wins
  const TPoint3D A = Mesh.FaceNormals()[0], B = Mesh.FaceNormals()[2];
  // The fastest method adds one face normal per triangle at the vertex, giving 2A + B for two +Z
  // faces and one +X face.
  Mesh.CalcSmoothNormals(TMeshDefCalculateNormalMethod::cnmFastest, 0.001f, false);
  ExpectPoint(Mesh.GetVertexSource()->Normals(0), (A * 2 + B).Normalize());
  // The slowest method counts equal face directions once, giving A + B.
  Mesh.CalcSmoothNormals(TMeshDefCalculateNormalMethod::cnmSlowest, 0.001f, false);
  ExpectPoint(Mesh.GetVertexSource()->Normals(0), (A + B).Normalize());
  // The default method welds vertices that lie within 0.001 of each other; vertices 2 and 5 both
  // sit at (0,1,0).
  Mesh.CalcSmoothNormals(TMeshDefCalculateNormalMethod::cnmDefault, 0.001f, false);
  // Vertices 2 and 5 share a place: welded by distance they get the same normal.
  ExpectPoint(Mesh.GetVertexSource()->Normals(2), Mesh.GetVertexSource()->Normals(5));
}

TEST(TMeshDefNormals, TangentsOfATexturedQuad) {
  TMeshDef Mesh;
  Mesh.AddPolygon(TPolygon{{0, 0}, {1, 0}, {1, 1}, {0, 1}}, TPolygon{{0, 0}, {1, 0}, {1, 1}, {0, 1}}, {});
  Mesh.CalcTangentBinormals(false);
  // The quad's texture coordinates follow its positions, and the test expects tangent (0,-1,0) and
  // binormal (-1,0,0) at the first vertex.
  ExpectPoint(Mesh.GetVertexSource()->Tangents(0), {0, -1, 0});
  ExpectPoint(Mesh.GetVertexSource()->BiNormals(0), {-1, 0, 0});
  TMeshDef Plain;
  Plain.CreateVertexSource(Formats({TVertexFormat::Vertex, TVertexFormat::Normal, TVertexFormat::TexCoord0}));
  Plain.AddPolygon(TPolygon{{0, 0}, {1, 0}, {1, 1}});
  // Without a tangent component in the format, the call must return without raising.
  Plain.CalcTangentBinormals(false); // no tangent component: nothing to do, no failure
}

TEST(TMeshDefNormals, CombinedBoundingBoxSkipsFlatBoxes) {
  TMeshDef Mesh;
  // The polygon lies in z = 0, so its box is flat and the combined box is just the sub-mesh's unit
  // box.
  Mesh.AddPolygon(TPolygon{{0, 0}, {2, 0}, {2, 2}});
  auto Sub = std::make_unique<TMeshDef>(&Mesh);
  BuildBox(*Sub);
  Mesh.AddMesh(std::move(Sub));
  EXPECT_EQ(Mesh.GetCombinedBoundingBox(), (TBoundingBox{-0.5f, -0.5f, -0.5f, 0.5f, 0.5f, 0.5f}));
}

TEST(TMeshDefRayCast, HitsTheNearFaceThroughBothPaths) {
  for (bool UseBVH : {false, true}) {
    SCOPED_TRACE(UseBVH ? "hierarchy" : "triangles");
    TMeshDef Box;
    BuildBox(Box);
    // AcquireBVH switches ray casting to the hierarchy path; the first pass tests triangles
    // directly.
    if (UseBVH)
      Box.AcquireBVH();
    TPoint3D Hit, Normal;
    ASSERT_TRUE(Box.RayCastIntersect({0.1f, 0.2f, 5}, {0, 0, -1}, TMatrix3D::Identity(), Hit, Normal));
    ExpectPoint(Hit, {0.1f, 0.2f, 0.5f});
    ExpectPoint(Normal, {0, 0, 1});
    // The box is translated by (10,0,0), and the hit is reported in world space at x = 10.1.
    ASSERT_TRUE(Box.RayCastIntersect({10.1f, 0.2f, 5}, {0, 0, -1}, TMatrix3D::CreateTranslation({10, 0, 0}), Hit, Normal));
    ExpectPoint(Hit, {10.1f, 0.2f, 0.5f});
    ExpectPoint(Normal, {0, 0, 1});
    // A miss zeroes both outputs on either path.
    EXPECT_FALSE(Box.RayCastIntersect({5, 5, 5}, {0, 0, -1}, TMatrix3D::CreateTranslation({10, 0, 0}), Hit, Normal));
    EXPECT_EQ(Hit, (TPoint3D{0, 0, 0}));
    EXPECT_EQ(Normal, (TPoint3D{0, 0, 0}));
  }
  TMeshDef Reversed;
  // With reversed winding the top face no longer counts for a ray from above, so the first face
  // the test expects hit is the bottom one at z = -0.5.
  BuildBox(Reversed, true);
  TPoint3D Hit, Normal;
  ASSERT_TRUE(Reversed.RayCastIntersect({0.1f, 0.2f, 5}, {0, 0, -1}, TMatrix3D::Identity(), Hit, Normal));
  ExpectPoint(Hit, {0.1f, 0.2f, -0.5f});
}

TEST(TMeshDefRayCast, UpdateBVHFollowsMovedVertices) {
  TMeshDef Box;
  BuildBox(Box);
  // The hierarchy is built around the box at the origin before the vertices move.
  Box.AcquireBVH();
  Box.ApplyTransformationMatrixToVertices(TMatrix3D::CreateTranslation({3, 0, 0}), true);
  TPoint3D Hit, Normal;
  // The hierarchy still holds the old bounds, so the ray over the moved box misses until UpdateBVH
  // rebuilds it.
  EXPECT_FALSE(Box.RayCastIntersect({3.1f, 0.2f, 5}, {0, 0, -1}, TMatrix3D::Identity(), Hit, Normal));
  Box.UpdateBVH();
  EXPECT_TRUE(Box.RayCastIntersect({3.1f, 0.2f, 5}, {0, 0, -1}, TMatrix3D::Identity(), Hit, Normal));
}

TEST(TVertexGroupDef, UsesItsParentsVerticesWithItsOwnIndices) {
  TMeshDef Parent;
  BuildBox(Parent);
  Parent.CreateIndexSource(TIndexFormat::UInt16);
  auto Group = std::make_unique<TVertexGroupDef>(&Parent);
  // The group takes its index format from the parent's index source; with no parent it falls back
  // to UInt32.
  EXPECT_EQ(Group->GetIndexSource()->Format(), TIndexFormat::UInt16);
  EXPECT_EQ(TVertexGroupDef(nullptr).GetIndexSource()->Format(), TIndexFormat::UInt32);
  // Only the +Z face (two triangles).
  const TTriangleIndex Face[] = {{4, 7, 5}, {4, 6, 7}};
  Group->AddIndices(std::span<const TTriangleIndex>(Face), 0, 2, 0);
  TVertexGroupDef* Raw = Group.get();
  Parent.AddMesh(std::move(Group));
  // The group holds no vertices of its own and hands out the parent's buffer.
  EXPECT_EQ(Raw->GetVertexSource(), Parent.GetVertexSource());
  // With no vertices of its own, the group's box is empty.
  EXPECT_EQ(Raw->GetBoundingBox(), TBoundingBox{});
  TPoint3D Hit, Normal;
  // Without a hierarchy the ray is tested against the group's own triangles' bounds.
  EXPECT_TRUE(Raw->RayCastIntersect({0.1f, 0.2f, 5}, {0, 0, -1}, TMatrix3D::Identity(), Hit, Normal));
  // The group holds only the top face, so a ray from below pointing up finds nothing.
  EXPECT_FALSE(Raw->RayCastIntersect({0.1f, 0.2f, -5}, {0, 0, 1}, TMatrix3D::Identity(), Hit, Normal));

  const std::string Text = Raw->ToJSON()->ToString();
  // The group writes zero vertices and its own six indices, and its IndexFormat is written as 0
  // here, not the 1 of a fresh mesh.
  EXPECT_NE(Text.find(R"("VertexCount":0,"VerticesDataType":"Values","Vertices":{},"IndexFormat":0,"IndexCount":6)"),
            std::string::npos);
  TVertexGroupDef Back(&Parent);
  // Read back under the same parent, the group gets its six indices again, and it still shares the
  // parent's vertices.
  Back.FromJSON(nullptr, *ParseObject(Text));
  EXPECT_EQ(Back.GetIndexSource()->Length(), 6);
  EXPECT_EQ(Back.GetIndexSource()->Indices(1), 7u);
  EXPECT_EQ(Back.GetVertexSource(), Parent.GetVertexSource());
  TMetaDef NotAMesh;
  Back.SetOwnerRef(&NotAMesh);
  // Once the owner is not a mesh, asking for the vertex source fails with a cast error.
  EXPECT_THROW((void)Back.GetVertexSource(), EInvalidCast);
}

TEST(TMeshDef, ExchangesDataWithMeshData) {
  TMeshDef Mesh;
  BuildBox(Mesh);
  TMeshData Data;
  Mesh.ApplyToMeshData(&Data);
  EXPECT_EQ(Data.VertexBuffer().Length(), 8);
  // Twelve triangles of three indices give 36 index entries over the 8 shared corners.
  EXPECT_EQ(Data.IndexBuffer().Length(), 36);
  // Zero normals made the data compute face normals.
  EXPECT_NEAR(Data.VertexBuffer().Normals(0).Length(), 1, 1e-5);
  TMeshDef Back;
  // Reading the data back gives the same box and the same index count.
  Back.ApplyFromMeshData(Data);
  EXPECT_EQ(Back.GetBoundingBox(), Mesh.GetBoundingBox());
  EXPECT_EQ(Back.GetIndexSource()->Length(), 36);
}

} // namespace
} // namespace Vorlane
