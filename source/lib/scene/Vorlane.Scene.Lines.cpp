/*
 * Draws wire boxes and single segments by filling a position-only vertex buffer and an index
 * buffer of line pairs, then passing both to the context's DrawLines with a colour material. Each
 * call builds its buffers and its material anew, and nothing is kept between calls.
 */
#include "Vorlane.Scene.Lines.h"

#include "Vorlane.Platform.ColorMaterial.h"
#include "Vorlane.Platform.MeshData.h"

#include <array>
#include <cstdint>

namespace Vorlane {

namespace {

// Each call makes its own colour material holding AColor; the context receives only a pointer to
// it.
void DrawColoredLines(TContext3D& AContext, const TVertexBuffer& AVertices, const TIndexBuffer& AIndices,
                      float AOpacity, TAlphaColor AColor) {
  auto Material = Create<TColorMaterial>();
  Material->SetColor(AColor);
  AContext.DrawLines(AVertices, AIndices, Material.get(), AOpacity);
}

} // namespace

void DrawWireCube(TContext3D& AContext, const TPoint3D& ACenter, const TPoint3D& ASize, float AOpacity,
                  TAlphaColor AColor) {
  const TPoint3D H = ASize * 0.5f;
  TVertexBuffer Vertices(TVertexFormats{TVertexFormat::Vertex}, 8);
  for (int I = 0; I < 8; ++I)
    Vertices.SetVertices(I, {ACenter.X + ((I & 1) ? H.X : -H.X), ACenter.Y + ((I & 2) ? H.Y : -H.Y),
                             ACenter.Z + ((I & 4) ? H.Z : -H.Z)});
  // Corner I has bit 0 for +X, bit 1 for +Y, bit 2 for +Z: edges join corners one bit apart.
  static constexpr std::array<std::uint32_t, 24> Edges{0, 1, 2, 3, 4, 5, 6, 7, 0, 2, 1, 3,
                                                       4, 6, 5, 7, 0, 4, 1, 5, 2, 6, 3, 7};
  // Two indices per edge: 24 entries for the twelve edges; the first four pairs run along X, the
  // next four along Y, the last four along Z.
  TIndexBuffer Indices(static_cast<int>(Edges.size()));
  for (int I = 0; I < static_cast<int>(Edges.size()); ++I)
    Indices.SetIndices(I, Edges[static_cast<std::size_t>(I)]);
  DrawColoredLines(AContext, Vertices, Indices, AOpacity, AColor);
}

void DrawLine(TContext3D& AContext, const TPoint3D& AStart, const TPoint3D& AEnd, float AOpacity, TAlphaColor AColor) {
  TVertexBuffer Vertices(TVertexFormats{TVertexFormat::Vertex}, 2);
  Vertices.SetVertices(0, AStart);
  Vertices.SetVertices(1, AEnd);
  // A single pair (0, 1) makes the one segment.
  TIndexBuffer Indices(2);
  Indices.SetIndices(0, 0);
  Indices.SetIndices(1, 1);
  DrawColoredLines(AContext, Vertices, Indices, AOpacity, AColor);
}

} // namespace Vorlane
