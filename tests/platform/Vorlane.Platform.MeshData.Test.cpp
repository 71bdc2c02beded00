/*
 * Tests the mesh buffers. TVertexBuffer packs the components of a TVertexFormats set into one
 * interleaved record per vertex. TIndexBuffer holds 16- or 32-bit indices. TMeshData pairs one of
 * each with a cached bounding box. WordAt and FloatAt read raw bytes at index × vertex size +
 * component offset, so the tests check the stored layout as well as the accessors. The tests cover
 * layout, range checks, colour storage, resizing with zero fill, copies and moves, and when the
 * box is recomputed.
 */
#include "Vorlane.Platform.MeshData.h"

#include "Vorlane.Platform.SysUtils.h"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>

namespace Vorlane {
namespace {

using VF = TVertexFormat;

const TVertexFormats CDefaultFormat{VF::Vertex,    VF::Normal,   VF::ColorF0,
                                    VF::TexCoord0, VF::BiNormal, VF::Tangent};

// memcpy reads the four bytes at any alignment without going through a cast pointer.
std::uint32_t WordAt(const TVertexBuffer& B, int AIndex, VF AComponent) {
  std::uint32_t Word;
  std::memcpy(&Word, B.Buffer() + AIndex * B.VertexSize() + B.Offset(AComponent), 4);
  return Word;
}

// AItem picks the float within the component, so 2 is its third value.
float FloatAt(const TVertexBuffer& B, int AIndex, VF AComponent, int AItem) {
  float Value;
  std::memcpy(&Value, B.Buffer() + AIndex * B.VertexSize() + B.Offset(AComponent) + 4 * AItem, 4);
  return Value;
}

TEST(TVertexBuffer, DefaultFormatLayout) {
  EXPECT_EQ(CDefaultFormat.ToBits(), 0xC443u);
  const TVertexBuffer B(CDefaultFormat, 3);
  // Size is length × vertex size: 3 × 72 = 216.
  EXPECT_EQ(B.VertexSize(), 72);
  EXPECT_EQ(B.Size(), 216);
  // The offsets show the sizes: 12 bytes each for Vertex and Normal, 16 for ColorF0, 8 for
  // TexCoord0, 12 each for BiNormal and Tangent, so the record ends at 72.
  const TVertexDeclaration Expected{{VF::Vertex, 0},     {VF::Normal, 12},  {VF::ColorF0, 24},
                                    {VF::TexCoord0, 40}, {VF::BiNormal, 48}, {VF::Tangent, 60}};
  EXPECT_EQ(B.GetVertexDeclarations(), Expected);
  // A component not in the format has offset -1.
  EXPECT_EQ(B.Offset(VF::Color0), -1);
}

TEST(TVertexBuffer, ComponentSizesFollowOrdinalOrder) {
  TVertexFormats All;
  for (int I = 0; I < 16; ++I) All.Include(static_cast<VF>(I));
  const TVertexBuffer B(All, 1);
  EXPECT_EQ(B.VertexSize(), 4 * 12 + 4 * 4 + 4 * 16 + 4 * 8);
  // Given in any order, the components are packed by ordinal.
  const TVertexBuffer C({VF::TexCoord1, VF::Color3, VF::Vertex}, 1);
  EXPECT_EQ(C.Offset(VF::Vertex), 0);
  EXPECT_EQ(C.Offset(VF::Color3), 12);
  EXPECT_EQ(C.Offset(VF::TexCoord1), 16);
  EXPECT_EQ(C.VertexSize(), 24);
}

TEST(TVertexBuffer, AccessorsWriteTheirComponent) {
  TVertexBuffer B(CDefaultFormat, 2);
  B.SetVertices(1, {1, 2, 3});
  B.SetNormals(1, {0, 0, 1});
  B.SetTexCoord0(1, {0.25f, 0.75f});
  B.SetBiNormals(1, {4, 5, 6});
  B.SetTangents(1, {7, 8, 9});
  EXPECT_EQ(FloatAt(B, 1, VF::Vertex, 0), 1);
  EXPECT_EQ(FloatAt(B, 1, VF::Tangent, 2), 9);
  EXPECT_EQ(B.Vertices(1), (TPoint3D{1, 2, 3}));
  EXPECT_EQ(B.Normals(1), (TPoint3D{0, 0, 1}));
  EXPECT_EQ(B.TexCoord0(1), (TPointF{0.25f, 0.75f}));
  EXPECT_EQ(B.BiNormals(1), (TPoint3D{4, 5, 6}));
  EXPECT_EQ(B.Tangents(1), (TPoint3D{7, 8, 9}));
  // Vertex 0 was never written and reads as zero, so a new buffer is zero filled.
  EXPECT_EQ(B.Vertices(0), TPoint3D{});
}

TEST(TVertexBuffer, MissingComponentReadsZeroAndIgnoresWrites) {
  TVertexBuffer B({VF::Vertex}, 1);
  B.SetVertices(0, {1, 1, 1});
  // The format has only Vertex, so these writes do nothing.
  B.SetNormals(0, {5, 5, 5});
  B.SetTexCoord3(0, {5, 5});
  B.SetColor2(0, 0xFFFFFFFF);
  EXPECT_EQ(B.Normals(0), TPoint3D{});
  EXPECT_EQ(B.TexCoord3(0), TPointF{});
  EXPECT_EQ(B.Color2(0), 0u);
  EXPECT_EQ(B.Vertices(0), (TPoint3D{1, 1, 1}));
}

TEST(TVertexBuffer, IndexOutOfRangeRaises) {
  TVertexBuffer B(CDefaultFormat, 2);
  EXPECT_THROW((void)B.Vertices(2), EArgumentOutOfRangeException);
  EXPECT_THROW((void)B.Vertices(-1), EArgumentOutOfRangeException);
  EXPECT_THROW(B.SetTexCoord0(2, {}), EArgumentOutOfRangeException);
  // Even a component the format lacks checks the index.
  EXPECT_THROW((void)B.Color0(5), EArgumentOutOfRangeException);
  EXPECT_THROW(B.SetLength(-1), EArgumentOutOfRangeException);
  EXPECT_THROW(TVertexBuffer(CDefaultFormat, -3), EArgumentOutOfRangeException);
  EXPECT_THROW(TVertexBuffer(TVertexFormats::FromBits(0x10001), 1), EArgumentOutOfRangeException);
}

TEST(TVertexBuffer, ColorZeroIsStoredAsRgbaBytes) {
  TVertexBuffer B({VF::Vertex, VF::Color0, VF::Color1}, 1);
  B.SetColor0(0, 0xFF112233);
  B.SetColor1(0, 0xFF112233);
  // Color0's stored word has its first and third bytes swapped relative to the value passed in,
  // while Color1 keeps the word as given. Both read back unchanged.
  EXPECT_EQ(WordAt(B, 0, VF::Color0), 0xFF332211u);
  EXPECT_EQ(WordAt(B, 0, VF::Color1), 0xFF112233u);
  EXPECT_EQ(B.Color0(0), 0xFF112233u);
  EXPECT_EQ(B.Color1(0), 0xFF112233u);
}

TEST(TVertexBuffer, FloatColorsStoreChannelsOver255) {
  TVertexBuffer B(CDefaultFormat, 1);
  // This format has ColorF0 and no Color0, so SetColor0 writes four floats, each channel byte over
  // 255, and Color0 rebuilds the same word from them.
  B.SetColor0(0, 0x80FF4020);
  EXPECT_FLOAT_EQ(FloatAt(B, 0, VF::ColorF0, 0), 1);
  EXPECT_FLOAT_EQ(FloatAt(B, 0, VF::ColorF0, 1), 64 / 255.f);
  EXPECT_FLOAT_EQ(FloatAt(B, 0, VF::ColorF0, 2), 32 / 255.f);
  EXPECT_FLOAT_EQ(FloatAt(B, 0, VF::ColorF0, 3), 128 / 255.f);
  EXPECT_EQ(B.Color0(0), 0x80FF4020u);
}

TEST(TVertexBuffer, GrowingKeepsVerticesAndZeroFills) {
  TVertexBuffer B(CDefaultFormat, 2);
  B.SetVertices(0, {1, 2, 3});
  B.SetTangents(1, {4, 5, 6});
  // Growing keeps existing vertices and zero fills the new ones, which stay at 72 bytes each.
  B.SetLength(5);
  EXPECT_EQ(B.Size(), 5 * 72);
  EXPECT_EQ(B.Vertices(0), (TPoint3D{1, 2, 3}));
  EXPECT_EQ(B.Tangents(1), (TPoint3D{4, 5, 6}));
  EXPECT_EQ(B.Vertices(4), TPoint3D{});
  // Shrinking drops the tail, so index 1 is now out of range.
  B.SetLength(1);
  EXPECT_EQ(B.Vertices(0), (TPoint3D{1, 2, 3}));
  EXPECT_THROW((void)B.Vertices(1), EArgumentOutOfRangeException);

  // Past a few megabytes the buffer lives in memory of another kind: growing into
  // it, copying and shrinking out of it keep the data the same way.
  constexpr int Large = 50000;  // 3.6 MB of vertices
  B.SetLength(Large);
  B.SetTangents(Large - 1, {7, 8, 9});
  EXPECT_EQ(B.Vertices(0), (TPoint3D{1, 2, 3}));
  EXPECT_EQ(B.Vertices(Large / 2), TPoint3D{});
  // The copy must equal the large buffer byte for byte.
  const TVertexBuffer Copy = B;
  EXPECT_EQ(Copy.Tangents(Large - 1), (TPoint3D{7, 8, 9}));
  EXPECT_EQ(0, std::memcmp(Copy.Buffer(), B.Buffer(), std::size_t(B.Size())));
  // After shrinking and growing again, vertex 0 is kept and the added vertices read as zero.
  B.SetLength(1);
  B.SetLength(3);
  EXPECT_EQ(B.Vertices(0), (TPoint3D{1, 2, 3}));
  EXPECT_EQ(B.Tangents(2), TPoint3D{});
  TIndexBuffer Indices(1 << 20);  // 4 MB
  Indices.SetIndices((1 << 20) - 1, 42);
  // A copy of a large index buffer keeps its last entry.
  EXPECT_EQ(TIndexBuffer(Indices).Indices((1 << 20) - 1), 42u);
}

TEST(TVertexBuffer, CopiesAreIndependentAndMovesCarryData) {
  TVertexBuffer A(CDefaultFormat, 1);
  A.SetVertices(0, {1, 2, 3});
  TVertexBuffer Copy = A;
  Copy.SetVertices(0, {9, 9, 9});
  EXPECT_EQ(A.Vertices(0), (TPoint3D{1, 2, 3}));

  TVertexBuffer Target({VF::Vertex}, 7);
  // Assign takes the source's format and length as well as its data, so the 7-vertex, Vertex-only
  // target ends with one default-format vertex.
  Target.Assign(A);
  EXPECT_EQ(Target.Format(), CDefaultFormat);
  EXPECT_EQ(Target.Length(), 1);
  EXPECT_EQ(Target.Vertices(0), (TPoint3D{1, 2, 3}));

  const TVertexBuffer Moved = std::move(Copy);
  EXPECT_EQ(Moved.Vertices(0), (TPoint3D{9, 9, 9}));
}

TEST(TIndexBuffer, FormatsAndRangeChecks) {
  TIndexBuffer Wide(3);
  EXPECT_EQ(Wide.Format(), TIndexFormat::UInt32);
  EXPECT_EQ(Wide.Size(), 12);
  Wide.SetIndices(2, 0x12345);
  EXPECT_EQ(Wide.Indices(2), 0x12345u);

  TIndexBuffer Narrow(3, TIndexFormat::UInt16);
  EXPECT_EQ(Narrow.IndexSize(), 2);
  // A 16-bit buffer keeps only the low 16 bits, so 0x12345 is stored as 0x2345.
  Narrow.SetIndices(1, 0x12345);
  EXPECT_EQ(Narrow.Indices(1), 0x2345u);

  Narrow.SetLength(6);
  EXPECT_EQ(Narrow.Indices(1), 0x2345u);
  EXPECT_EQ(Narrow.Indices(5), 0u);
  // 6 indices × 2 bytes = 12.
  EXPECT_EQ(Narrow.Size(), 12);
  EXPECT_THROW((void)Narrow.Indices(6), EArgumentOutOfRangeException);
  EXPECT_THROW(Narrow.SetIndices(-1, 0), EArgumentOutOfRangeException);

  // Assign copies the format too, so the 32-bit buffer becomes 16-bit.
  Wide.Assign(Narrow);
  EXPECT_EQ(Wide.Format(), TIndexFormat::UInt16);
  EXPECT_EQ(Wide.Indices(1), 0x2345u);
}

// Three vertices spanning x -1..1, y -2..3 and z 2..4, with indices 0, 1 and 2.
TMeshData Triangle() {
  TMeshData M;
  M.VertexBuffer().SetLength(3);
  M.VertexBuffer().SetVertices(0, {-1, 0, 2});
  M.VertexBuffer().SetVertices(1, {1, 3, 2});
  M.VertexBuffer().SetVertices(2, {0, -2, 4});
  M.IndexBuffer().SetLength(3);
  for (int I = 0; I < 3; ++I) M.IndexBuffer().SetIndices(I, I);
  // Marks the cached box stale after the writes, so the next BoundingBox call computes it.
  M.BoundingBoxNeedsUpdate();
  return M;
}

TEST(TMeshData, NewMeshDataIsEmptyWith32BitIndices) {
  const TMeshData M;
  EXPECT_EQ(M.VertexBuffer().Length(), 0);
  EXPECT_EQ(M.IndexBuffer().Length(), 0);
  EXPECT_EQ(M.IndexBuffer().Format(), TIndexFormat::UInt32);
  EXPECT_EQ(M.BoundingBox(), TBoundingBox{});
}

TEST(TMeshData, BoundingBoxIsCachedUntilFlagged) {
  TMeshData M = Triangle();
  const TBoundingBox Box{-1, -2, 2, 1, 3, 4};
  EXPECT_EQ(M.BoundingBox(), Box);
  // Emptying the buffers keeps the cached box, which a bake relies on.
  M.VertexBuffer().SetLength(0);
  M.IndexBuffer().SetLength(0);
  EXPECT_EQ(M.BoundingBox(), Box);
  M.BoundingBoxNeedsUpdate();
  // Only after the flag is the box recomputed, and empty buffers give the default box.
  EXPECT_EQ(M.BoundingBox(), TBoundingBox{});
}

TEST(TMeshData, AssignClearAndReplaceBuffers) {
  const TMeshData Source = Triangle();
  TMeshData M;
  (void)M.BoundingBox();
  M.Assign(Source);
  EXPECT_EQ(M.VertexBuffer().Vertices(2), (TPoint3D{0, -2, 4}));
  EXPECT_EQ(M.IndexBuffer().Indices(2), 2u);
  EXPECT_EQ(M.BoundingBox(), Source.BoundingBox());

  // Clear empties both buffers and resets the box.
  M.Clear();
  EXPECT_EQ(M.VertexBuffer().Length(), 0);
  EXPECT_EQ(M.IndexBuffer().Length(), 0);
  EXPECT_EQ(M.BoundingBox(), TBoundingBox{});

  TVertexBuffer Replacement(CDefaultFormat, 1);
  Replacement.SetVertices(0, {5, 5, 5});
  // Setting a buffer also refreshes the box without a separate flag: the single vertex 5,5,5 gives
  // equal minimum and maximum.
  M.SetVertexBuffer(Replacement);
  // The 16-bit format is kept: 6 × 2 = 12 bytes.
  M.SetIndexBuffer(TIndexBuffer(6, TIndexFormat::UInt16));
  EXPECT_EQ(M.VertexBuffer().VertexSize(), 72);
  EXPECT_EQ(M.IndexBuffer().Size(), 12);
  EXPECT_EQ(M.BoundingBox(), (TBoundingBox{5, 5, 5, 5, 5, 5}));
}

} // namespace
} // namespace Vorlane
