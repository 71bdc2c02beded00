// The parts of the geometry module that read or build platform mesh data.

#include "Vorlane.Utils.Geometry.BVH.h"

#include "Vorlane.Platform.MeshData.h"
#include "Vorlane.Platform.SysUtils.h"

#include <fmt/format.h>

namespace Vorlane {

namespace {

// Builds a mesh whose vertex buffer holds positions only, in input order, with the index buffer
// listing 0 .. Count-1 so that index i names vertex i; an empty input gives empty buffers.
std::unique_ptr<TMeshData> PositionsMesh(const std::vector<TPoint3D>& APositions) {
  auto Mesh = std::make_unique<TMeshData>();
  const int Count = int(APositions.size());
  TVertexBuffer Vertices(TVertexFormats{TVertexFormat::Vertex}, Count);
  TIndexBuffer Indices(Count);
  for (int i = 0; i < Count; ++i) {
    Vertices.SetVertices(i, APositions[i]);
    Indices.SetIndices(i, std::uint32_t(i));
  }
  Mesh->SetVertexBuffer(std::move(Vertices));
  Mesh->SetIndexBuffer(std::move(Indices));
  return Mesh;
}

} // namespace

// The corners go into the mesh in the order GetCorners yields them, and the indices simply list
// them in that order.
std::unique_ptr<TMeshData> TOBB::ToMeshData() const {
  std::vector<TPoint3D> Corners;
  GetCorners(Corners);
  return PositionsMesh(Corners);
}

std::unique_ptr<TMeshData> TBVHGeometry::ToMeshData() const {
  std::vector<TPoint3D> Positions;
  // Three positions per triangle, in A, B, C order, so triangle i takes positions 3i, 3i+1 and
  // 3i+2.
  Positions.reserve(Triangles.size() * 3);
  for (const TTriangle& T : Triangles) {
    Positions.push_back(T.A);
    Positions.push_back(T.B);
    Positions.push_back(T.C);
  }
  return PositionsMesh(Positions);
}

TBVHGeometry TBVHGeometry::Create(const TVertexBuffer* AVertexSource, const TIndexBuffer* AIndexSource,
                                  const TMatrix3D& ALocal) {
  TBVHGeometry Geometry;
  // A missing buffer, or fewer than three indices, yields an empty geometry rather than an error.
  if (!AVertexSource || !AIndexSource || AIndexSource->Length() <= 2)
    return Geometry;
  const int VertexCount = AVertexSource->Length();
  const auto Position = [&](int AIndex) {
    // Indices are read as signed 32-bit values, as the mesh stores them.
    const std::int32_t VertexIndex = std::int32_t(AIndexSource->Indices(AIndex));
    // Rejects indices that would read outside the vertex buffer; a stored value too large for a
    // signed 32-bit integer turns negative through the cast and is rejected as well.
    if (VertexIndex < 0 || VertexIndex >= VertexCount)
      throw EArgumentOutOfRangeException(
          fmt::format("vertex index {} out of range 0..{}", VertexIndex, VertexCount - 1));
    return AVertexSource->Vertices(VertexIndex) * ALocal;
  };
  // Integer division drops trailing indices that do not complete a triangle: 8 indices give 2
  // triangles, and indices 6 and 7 are ignored.
  Geometry.NumTriangles = AIndexSource->Length() / 3;
  Geometry.Triangles.resize(size_t(Geometry.NumTriangles));
  for (int i = 0; i < Geometry.NumTriangles; ++i) {
    // Reversed corners: the stored front face is the back face of the source winding.
    TTriangle& T = Geometry.Triangles[size_t(i)];
    // Triangle 1, for example, takes A from index 5, B from index 4 and C from index 3.
    T.A = Position(3 * i + 2);
    T.B = Position(3 * i + 1);
    T.C = Position(3 * i);
  }
  return Geometry;
}

} // namespace Vorlane
