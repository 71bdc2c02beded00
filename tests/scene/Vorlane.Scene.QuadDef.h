#pragma once
// A small model definition shared by the scene tests: a unit quad in the XY plane
// (four vertices, two triangles) whose only child is a vertex group naming both
// triangles, so that the quad is drawn through the group.

#include "Vorlane.DefTypes.Mesh.h"
#include "Vorlane.Platform.MeshData.h"
#include "Vorlane.Scene.Geometry.h"

#include <memory>

namespace Vorlane::Testing {

inline TVertexGroupDef* BuildQuadWithGroup(TMeshDef& ARoot) {
  ARoot.SetId("Quad");
  TVertexBuffer Vertices(CMeshVertexFormat, 4);
  const TPoint3D Corners[4] = {{-0.5f, -0.5f, 0}, {0.5f, -0.5f, 0}, {0.5f, 0.5f, 0}, {-0.5f, 0.5f, 0}};
  for (int I = 0; I < 4; ++I) {
    Vertices.SetVertices(I, Corners[I]);
    Vertices.SetNormals(I, {0, 0, -1});
    Vertices.SetTexCoord0(I, {Corners[I].X + 0.5f, Corners[I].Y + 0.5f});
  }
  TIndexBuffer Indices(6);
  const std::uint32_t Triangles[6] = {0, 1, 2, 0, 2, 3};
  for (int I = 0; I < 6; ++I) Indices.SetIndices(I, Triangles[I]);
  ARoot.SetVertices(&Vertices);
  ARoot.SetIndices(&Indices);
  ARoot.SetFaceOrientation(TFaceOrientation::TwoFace);

  auto Group = std::make_unique<TVertexGroupDef>(&ARoot);
  Group->SetId("Group");
  Group->SetIndices(&Indices);
  Group->SetFaceOrientation(TFaceOrientation::TwoFace);
  TVertexGroupDef* Raw = Group.get();
  ARoot.AddMesh(std::move(Group));
  return Raw;
}

} // namespace Vorlane::Testing
