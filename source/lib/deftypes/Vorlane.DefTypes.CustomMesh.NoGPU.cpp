// Placeholder for the GPU copy until the mesh buffer object is available: the static
// flag follows the same rules, without a buffer object.

#include "Vorlane.DefTypes.Mesh.h"

namespace Vorlane {

class TMeshBufferObject {};

void TMeshBufferObjectDeleter::operator()(TMeshBufferObject* AObject) const noexcept { delete AObject; }

TCustomMeshDef::~TCustomMeshDef() = default;
void TCustomMeshDef::BuildStaticBuffer(int) {}
void TCustomMeshDef::QueueBuildStaticBuffer(int) {}
void TCustomMeshDef::SetIsStatic(bool AValue) {
  if (!AValue) {
    FIsStatic = false;
    return;
  }
  if (!HasData())
    return;
  CheckIndicesInRange();
  FIsStatic = true;
}
void TCustomMeshDef::UpdateMeshBuffer() {}
void TCustomMeshDef::PushBufferData() {}
void TCustomMeshDef::RefreshMeshBuffer(bool) {}
void TCustomMeshDef::LinkMeshBuffer(TMeshBufferObject*, TVertexBuffer* AVertices, TIndexBuffer* AIndices) {
  FBuffersLinked = true;
  FVertexSource = AVertices;
  FIndexSource = AIndices;
  FIsStatic = true;
}
void TCustomMeshDef::UnlinkMeshBuffer() {
  if (!FBuffersLinked)
    return;
  FVertexSource = FOwnedVertexSource.get();
  FIndexSource = FOwnedIndexSource.get();
  FBuffersLinked = false;
}

} // namespace Vorlane
