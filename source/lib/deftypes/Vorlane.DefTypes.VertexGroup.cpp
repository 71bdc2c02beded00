#include "Vorlane.DefTypes.Mesh.h"

#include "Vorlane.DefTypes.Utils.h"

#include <fmt/format.h>

#include <algorithm>

namespace Vorlane {

VORLANE_DEFINE_CLASS(TVertexGroupDef, TMeshDef, "Vorlane.DefTypes") {}

TVertexGroupDef::TVertexGroupDef(TCustomDef* AOwner) : TMeshDef(AOwner) {
  const auto* OwnerMesh = dynamic_cast<const TCustomMeshDef*>(AOwner);
  CreateIndexSource(OwnerMesh ? OwnerMesh->IndexFormat() : TIndexFormat::UInt32);
}

TVertexBuffer* TVertexGroupDef::GetVertexSource() const {
  TCustomDef* Owner = GetOwnerRef();
  if (!Owner)
    return nullptr;
  auto* OwnerMesh = dynamic_cast<TCustomMeshDef*>(Owner);
  if (!OwnerMesh)
    throw EInvalidCast(fmt::format("Invalid cast: owner {} of a vertex group is not a mesh definition", Owner->ClassName()));
  return OwnerMesh->GetVertexSource();
}

void TVertexGroupDef::ApplyToMeshData(TMeshData* AData) {
  if (AData)
    DirtyHackApplyMeshDataBuffers(AData, nullptr, GetIndexSource());
}

void TVertexGroupDef::FromJSON(TModelDef* AModel, const TJSONObject& AValue) {
  TMeshDef::FromJSON(AModel, AValue);
  ReadIndicesFromJSON(AValue);
}

TBoundingBox TVertexGroupDef::RayCastBounds() {
  // The group's own triangles on its parent's vertices: the group has no vertices of
  // its own, so its cached box would be all zero and miss almost every ray. Taken in
  // the vertices' own coordinates, where the ray is tested.
  const TVertexBuffer* Vertices = GetVertexSource();
  const TIndexBuffer* Indices = GetIndexSource();
  std::vector<TPoint3D> Points;
  if (Vertices && Indices)
    for (int I = 0; I < Indices->Length(); ++I)
      if (Indices->Indices(I) < static_cast<std::uint32_t>(Vertices->Length()))
        Points.push_back(Vertices->Vertices(static_cast<int>(Indices->Indices(I))));
  return TBoundingBox::Create(Points);
}

} // namespace Vorlane
