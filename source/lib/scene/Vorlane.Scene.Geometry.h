#pragma once
// The exact geometry of the framework's primitives and the tangent solver of meshes.
//
// Every primitive is built at unit size around the origin into a mesh data whose
// vertex format is CMeshVertexFormat. For every triangle (a, b, c) the cross
// product (b - a) x (c - a) points into the solid, opposite to the vertex normals.
// Angles and cell origins advance in single precision while sines, cosines and
// products are taken in double precision, so the vertices come out exactly as the
// stored models and the tests expect them.

#include "Vorlane.Platform.MeshData.h"

#include <cstdint>

namespace Vorlane {

/// {Vertex, Normal, ColorF0, TexCoord0, BiNormal, Tangent}: the vertex format of
/// every mesh's data (numeric value $C443).
inline constexpr TVertexFormats CMeshVertexFormat{TVertexFormat::Vertex,    TVertexFormat::Normal,
                                                  TVertexFormat::ColorF0,   TVertexFormat::TexCoord0,
                                                  TVertexFormat::BiNormal, TVertexFormat::Tangent};

/// Vertex and index counts of one build.
struct TPrimitiveCounts {
  std::int64_t Vertices = 0;
  std::int64_t Indices = 0;
  friend constexpr bool operator==(const TPrimitiveCounts&, const TPrimitiveCounts&) = default;
};

/// Counts of a box with AW x AH x AD cells: 4Q vertices and 6Q indices for
/// Q = 2(W*D + D*H + W*H) quads, computed in 64 bits.
[[nodiscard]] TPrimitiveCounts CubeCounts(std::int32_t AW, std::int32_t AH, std::int32_t AD);
/// Counts of a sphere with AAxes columns and AHeight rows.
[[nodiscard]] TPrimitiveCounts SphereCounts(std::int32_t AAxes, std::int32_t AHeight);
/// Counts of a cylinder with AAxes columns, ACap rings per cap and AHeight side rows.
[[nodiscard]] TPrimitiveCounts CylinderCounts(std::int32_t AAxes, std::int32_t ACap, std::int32_t AHeight);

/// Fills AData with the unit box from -0.5 to 0.5, each face divided into a grid of
/// quads (cells along X, Y, Z: AW, AH, AD, each at least 1). Writes position,
/// normal, tangent, binormal, colour and texture coordinate of every vertex.
/// Raises EArgumentOutOfRangeException when a count does not fit a buffer (more
/// than 2^31 - 1 entries) or a subdivision is below 1; AData is then unchanged.
void BuildCubeGeometry(TMeshData& AData, std::int32_t AW, std::int32_t AH, std::int32_t AD);

/// Fills AData with the latitude-longitude sphere of radius 0.5 (AAxes columns, at
/// least 3; AHeight rows, at least 2) with a seam column and its upper pole at +Y.
/// Writes position, normal and texture coordinate; the rest is cleared. Tangents
/// are left to SolveTangents. Raises EArgumentOutOfRangeException as above.
void BuildSphereGeometry(TMeshData& AData, std::int32_t AAxes, std::int32_t AHeight);

/// Fills AData with the closed cylinder of radius 0.5 from y = -0.5 to 0.5 (AAxes
/// columns, at least 3; ACap rings per cap and AHeight side rows, at least 1).
/// Writes position, normal and texture coordinate; the rest is cleared. Raises
/// EArgumentOutOfRangeException as above.
void BuildCylinderGeometry(TMeshData& AData, std::int32_t AAxes, std::int32_t ACap, std::int32_t AHeight);

/// Per-vertex tangents and binormals from the triangles' texture coordinates. Does
/// nothing unless both buffers are non-empty and the vertex format holds Normal,
/// Tangent and BiNormal. An index outside the vertex buffer raises
/// EArgumentOutOfRangeException.
void SolveTangents(TMeshData& AData);

} // namespace Vorlane
