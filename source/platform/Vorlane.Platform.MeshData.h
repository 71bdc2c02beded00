#pragma once
// Vertex and index buffers and the mesh data that owns them.
//
// Vertex layout: one vertex after another; within a vertex the components of the
// format follow in ascending TVertexFormat order with no padding, so Vertex is at
// offset 0. Vertex, Normal, BiNormal, Tangent take 12 bytes, Color0..3 4 (one
// 0xAARRGGBB-sized word), ColorF0..3 16 (R, G, B, A floats), TexCoord0..3 8.

#include "Vorlane.Platform.Colors.h"
#include "Vorlane.Platform.EnumSet.h"
#include "Vorlane.Platform.Math.h"
#include "Vorlane.Platform.Vectors.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string_view>
#include <vector>

namespace Vorlane {

enum class TVertexFormat : std::uint8_t {
  Vertex, Normal, Color0, Color1, Color2, Color3, ColorF0, ColorF1, ColorF2, ColorF3,
  TexCoord0, TexCoord1, TexCoord2, TexCoord3, BiNormal, Tangent
};
using TVertexFormats = TEnumSet<TVertexFormat>;

/// The member names of TVertexFormat, by ordinal (the text form of a format set).
inline constexpr std::string_view CVertexFormatNames[16] = {
    "Vertex",  "Normal",  "Color0",    "Color1",    "Color2",    "Color3",   "ColorF0", "ColorF1",
    "ColorF2", "ColorF3", "TexCoord0", "TexCoord1", "TexCoord2", "TexCoord3", "BiNormal", "Tangent"};

enum class TIndexFormat : std::uint8_t { UInt16, UInt32 };

/// One component of a vertex and its byte offset within the vertex.
struct TVertexElement {
  TVertexFormat Format = TVertexFormat::Vertex;
  std::int32_t Offset = 0;
  friend constexpr bool operator==(const TVertexElement&, const TVertexElement&) = default;
};
using TVertexDeclaration = std::vector<TVertexElement>;

/// Bytes one component of the given kind takes in a vertex.
int VertexElementSize(TVertexFormat AFormat);

/// Memory of the vertex and index buffers. A block of 2 MiB or more is aligned to
/// and rounded up to whole huge pages, and the system is asked to back it with
/// them: a finely subdivided primitive fills some 28 MB at once, and faulting that
/// in 4 KiB at a time costs more than computing the geometry.
void* AllocateMeshBufferMemory(std::size_t ABytes);
/// Frees a block of AllocateMeshBufferMemory; ABytes is the size it was asked for.
void FreeMeshBufferMemory(void* AMemory, std::size_t ABytes) noexcept;

template <class T>
struct TMeshBufferAllocator {
  using value_type = T;
  TMeshBufferAllocator() noexcept = default;
  template <class U>
  TMeshBufferAllocator(const TMeshBufferAllocator<U>&) noexcept {}
  T* allocate(std::size_t ACount) {
    if (ACount > std::size_t(-1) / sizeof(T)) throw std::bad_array_new_length();
    return static_cast<T*>(AllocateMeshBufferMemory(ACount * sizeof(T)));
  }
  void deallocate(T* AMemory, std::size_t ACount) noexcept { FreeMeshBufferMemory(AMemory, ACount * sizeof(T)); }
  template <class U>
  friend bool operator==(const TMeshBufferAllocator&, const TMeshBufferAllocator<U>&) noexcept {
    return true;
  }
};

/// Interleaved vertex data of a fixed format. Indexed accessors raise
/// EArgumentOutOfRangeException for an index outside 0..Length-1; a component the
/// format lacks reads as zero and writing it does nothing.
class TVertexBuffer {
public:
  /// Raises EArgumentOutOfRangeException for a negative length or a format with bits
  /// beyond TVertexFormat::Tangent.
  TVertexBuffer(TVertexFormats AFormat, int ALength);

  TVertexFormats Format() const { return FFormat; }
  int VertexSize() const { return FVertexSize; }
  int Length() const { return FLength; }
  /// Growing keeps the vertices and zero-fills the new ones. Raises
  /// EArgumentOutOfRangeException for a negative length.
  void SetLength(int ALength);
  /// Length * VertexSize, in bytes.
  int Size() const { return FLength * FVertexSize; }
  std::byte* Buffer() { return FData.data(); }
  const std::byte* Buffer() const { return FData.data(); }
  /// Byte offset of a component within a vertex; -1 when the format lacks it.
  int Offset(TVertexFormat AComponent) const { return FOffsets[static_cast<int>(AComponent)]; }
  /// The components of the format with their offsets, in ordinal order.
  TVertexDeclaration GetVertexDeclarations() const;
  /// Takes over format, length and data.
  void Assign(const TVertexBuffer& ASource) { *this = ASource; }

  TPoint3D Vertices(int AIndex) const { return GetPoint3D(TVertexFormat::Vertex, AIndex); }
  void SetVertices(int AIndex, TPoint3D AValue) { SetPoint3D(TVertexFormat::Vertex, AIndex, AValue); }
  TPoint3D Normals(int AIndex) const { return GetPoint3D(TVertexFormat::Normal, AIndex); }
  void SetNormals(int AIndex, TPoint3D AValue) { SetPoint3D(TVertexFormat::Normal, AIndex, AValue); }
  TPoint3D BiNormals(int AIndex) const { return GetPoint3D(TVertexFormat::BiNormal, AIndex); }
  void SetBiNormals(int AIndex, TPoint3D AValue) { SetPoint3D(TVertexFormat::BiNormal, AIndex, AValue); }
  TPoint3D Tangents(int AIndex) const { return GetPoint3D(TVertexFormat::Tangent, AIndex); }
  void SetTangents(int AIndex, TPoint3D AValue) { SetPoint3D(TVertexFormat::Tangent, AIndex, AValue); }

  /// Texture coordinates of set ASet (0..3).
  TPointF TexCoord(int ASet, int AIndex) const;
  void SetTexCoord(int ASet, int AIndex, TPointF AValue);
  TPointF TexCoord0(int AIndex) const { return TexCoord(0, AIndex); }
  void SetTexCoord0(int AIndex, TPointF AValue) { SetTexCoord(0, AIndex, AValue); }
  TPointF TexCoord1(int AIndex) const { return TexCoord(1, AIndex); }
  void SetTexCoord1(int AIndex, TPointF AValue) { SetTexCoord(1, AIndex, AValue); }
  TPointF TexCoord2(int AIndex) const { return TexCoord(2, AIndex); }
  void SetTexCoord2(int AIndex, TPointF AValue) { SetTexCoord(2, AIndex, AValue); }
  TPointF TexCoord3(int AIndex) const { return TexCoord(3, AIndex); }
  void SetTexCoord3(int AIndex, TPointF AValue) { SetTexCoord(3, AIndex, AValue); }

  /// Colour ASet (0..3) as 0xAARRGGBB. Colour 0 is stored with red and blue swapped,
  /// so that the GPU reads its normalised bytes as RGBA; colours 1..3 are stored as
  /// given. When the format holds ColorF<n>, the setter also stores each channel / 255
  /// there, and the getter, lacking Color<n>, returns each channel * 255 rounded half
  /// to even.
  TAlphaColor Color(int ASet, int AIndex) const;
  void SetColor(int ASet, int AIndex, TAlphaColor AValue);
  TAlphaColor Color0(int AIndex) const { return Color(0, AIndex); }
  void SetColor0(int AIndex, TAlphaColor AValue) { SetColor(0, AIndex, AValue); }
  TAlphaColor Color1(int AIndex) const { return Color(1, AIndex); }
  void SetColor1(int AIndex, TAlphaColor AValue) { SetColor(1, AIndex, AValue); }
  TAlphaColor Color2(int AIndex) const { return Color(2, AIndex); }
  void SetColor2(int AIndex, TAlphaColor AValue) { SetColor(2, AIndex, AValue); }
  TAlphaColor Color3(int AIndex) const { return Color(3, AIndex); }
  void SetColor3(int AIndex, TAlphaColor AValue) { SetColor(3, AIndex, AValue); }

private:
  std::byte* At(TVertexFormat AComponent, int AIndex);
  const std::byte* At(TVertexFormat AComponent, int AIndex) const;
  void CheckIndex(int AIndex) const;
  TPoint3D GetPoint3D(TVertexFormat AComponent, int AIndex) const;
  void SetPoint3D(TVertexFormat AComponent, int AIndex, TPoint3D AValue);

  TVertexFormats FFormat;
  int FVertexSize = 0;
  int FLength = 0;
  int FOffsets[16] = {};
  std::vector<std::byte, TMeshBufferAllocator<std::byte>> FData;
};

/// Triangle indices, 16 or 32 bits each.
class TIndexBuffer {
public:
  explicit TIndexBuffer(int ALength, TIndexFormat AFormat = TIndexFormat::UInt32);

  TIndexFormat Format() const { return FFormat; }
  int IndexSize() const { return FFormat == TIndexFormat::UInt16 ? 2 : 4; }
  int Length() const { return FLength; }
  /// Growing keeps the indices and zero-fills the new ones. Raises
  /// EArgumentOutOfRangeException for a negative length.
  void SetLength(int ALength);
  int Size() const { return FLength * IndexSize(); }
  std::byte* Buffer() { return FData.data(); }
  const std::byte* Buffer() const { return FData.data(); }
  /// Range-checked (EArgumentOutOfRangeException). A 16-bit buffer keeps the low 16 bits.
  std::uint32_t Indices(int AIndex) const;
  void SetIndices(int AIndex, std::uint32_t AValue);
  /// Takes over format, length and data.
  void Assign(const TIndexBuffer& ASource) { *this = ASource; }

private:
  void CheckIndex(int AIndex) const;

  TIndexFormat FFormat;
  int FLength = 0;
  std::vector<std::byte, TMeshBufferAllocator<std::byte>> FData;
};

/// Geometry of a mesh: a vertex buffer and an index buffer (three indices per triangle).
/// Copies take their own buffers; only ShareVertexBuffer makes two mesh datas draw
/// from one vertex buffer.
class TMeshData {
public:
  /// Empty buffers: vertex format {Vertex, Normal, TexCoord0}, 32-bit indices.
  TMeshData();
  // A move copies too: a mesh data always has its buffers, also after a move.
  TMeshData(const TMeshData& ASource);
  TMeshData& operator=(const TMeshData& ASource);
  ~TMeshData() = default;

  TVertexBuffer& VertexBuffer() { return FVertices->Buffer; }
  const TVertexBuffer& VertexBuffer() const { return FVertices->Buffer; }
  TIndexBuffer& IndexBuffer() { return FIndexBuffer; }
  const TIndexBuffer& IndexBuffer() const { return FIndexBuffer; }
  /// Replace a buffer wholesale (format included). Marks the bounding box out of date.
  /// A shared vertex buffer is replaced for every mesh data that shares it.
  void SetVertexBuffer(TVertexBuffer ABuffer);
  void SetIndexBuffer(TIndexBuffer ABuffer);

  /// From now on this mesh data's vertex buffer (and its cached box) is the one of
  /// AOwner: a write through either shows in both, and the buffer lives while either
  /// holds it. The index buffer stays this mesh data's own.
  void ShareVertexBuffer(TMeshData& AOwner);
  /// Gives this mesh data a private copy of its vertex buffer again.
  void UnshareVertexBuffer();
  bool SharesVertexBufferWith(const TMeshData& AOther) const noexcept { return FVertices == AOther.FVertices; }

  /// The box of all vertex positions, cached: it is recomputed only after
  /// BoundingBoxNeedsUpdate (or Assign, Clear, SetVertexBuffer). Editing the buffers
  /// directly keeps the cached box, even when they are emptied. All zero without vertices.
  TBoundingBox BoundingBox() const;
  void BoundingBoxNeedsUpdate() { FVertices->BoxValid = false; }

  /// Takes copies of both buffers (into a shared vertex buffer, when this one shares).
  void Assign(const TMeshData& ASource);
  /// Empties both buffers (formats are kept).
  void Clear();
  /// With AToVertices, gives the three vertices of every triangle the unit normal of
  /// (p1 - p0) x (p1 - p2); a vertex shared by several triangles keeps the last one's.
  /// Indices outside the vertex buffer raise EArgumentOutOfRangeException.
  void CalcFaceNormals(bool AToVertices);

private:
  // The vertices travel with their cached box, so that a mesh data sharing them
  // never sees a box of other positions.
  struct TVertices {
    TVertexBuffer Buffer;
    TBoundingBox Box;
    bool BoxValid = false;
  };
  std::shared_ptr<TVertices> FVertices;
  TIndexBuffer FIndexBuffer;
};

} // namespace Vorlane
