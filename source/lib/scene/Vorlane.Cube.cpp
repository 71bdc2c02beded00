/*
 * Keeps a subdivided cube's geometry in its own TMeshDef. RebuildMesh fills the mesh data with
 * BuildCubeGeometry, and BakePrimitive moves that data into the definition. Outside an update, a
 * setter rebuilds at once, and ChangeSubdivision restores the field if the build throws. Inside an
 * update, a setter only notes the standing values in FDeferred, and EndUpdate builds once when the
 * outermost update ends.
 */
#include "Vorlane.Cube.h"

#include "Vorlane.DefTypes.Mesh.h"
#include "Vorlane.Scene.Geometry.h"
#include "Vorlane.Utils.Math.h"

#include <algorithm>

namespace Vorlane {

VORLANE_DEFINE_CLASS(TVorlaneCube, "Vorlane.Cube") {
  VORLANE_PROPERTY(SubdivisionsWidth);
  VORLANE_PROPERTY(SubdivisionsHeight);
  VORLANE_PROPERTY(SubdivisionsDepth);
  B.Factory([](TComponent* AOwner) -> std::unique_ptr<TObject> { return Create<TVorlaneCube>(AOwner); });
}

VORLANE_DEFINE_FIELDS(TVorlaneCube) {
  VORLANE_VALUE_FIELD(FSubdivisionsWidth);
  VORLANE_VALUE_FIELD(FSubdivisionsHeight);
  VORLANE_VALUE_FIELD(FSubdivisionsDepth);
}

void TVorlaneCube::DoDuplicate(TComponent* ASource, TVorlaneDuplicator* ADuplicator) {
  TVorlaneMesh::DoDuplicate(ASource, ADuplicator);
  // The base call copied the fields, so this builds the copy's geometry into its own definition.
  RebuildMesh(true);
}

void BakePrimitive(TVorlaneMesh& APrimitive) {
  // If the definition is of another type, the mesh data stays unbaked.
  auto* Def = dynamic_cast<TMeshDef*>(APrimitive.Def());
  if (Def == nullptr) return;
  // The static flag is cleared only while the buffers are taken over, and both exits set it again.
  Def->SetIsStatic(false);
  try {
    TMeshData& Data = *APrimitive.MeshData();
    // Marking the box stale and then reading it recomputes it while the data still holds the
    // vertices, so the emptied data keeps the new box.
    Data.BoundingBoxNeedsUpdate();
    (void)Data.BoundingBox();
    APrimitive.NotifyParent(APrimitive.Parent());
    // Taken over, not copied: the mesh data is emptied right after anyway, and a
    // copy of a large geometry costs as much as building it.
    Def->TakeFromMeshData(Data);
  } catch (...) {
    Def->SetIsStatic(true);
    throw;
  }
  Def->SetIsStatic(true);
}

// ---- cube ----

TVorlaneCube::TVorlaneCube(TComponent* AOwner) : TVorlaneMesh(AOwner) {}

void TVorlaneCube::Init() {
  TVorlaneMesh::Init();
  // The definition must exist before the first build, or BakePrimitive finds no TMeshDef.
  SetOwnedDef(std::make_unique<TMeshDef>(nullptr));
  RebuildMesh(true);
}

void TVorlaneCube::ChangeSubdivisionField(std::int32_t& AField, std::int32_t AValue) {
  if (IsUpdating()) {
    // Defer keeps only the first call's values, read before any field changes. For example,
    // setting width from 1 to 4 and then height from 1 to 2 notes {1,1,1}, and a failed final
    // build restores those.
    FDeferred.Defer({FSubdivisionsWidth, FSubdivisionsHeight, FSubdivisionsDepth});
    AField = AValue;
    return;
  }
  ChangeSubdivision(AField, AValue, [this] { RebuildMesh(true); });
}

void TVorlaneCube::SetSubdivisionsWidth(std::int32_t AValue) {
  if (AValue == FSubdivisionsWidth) return;
  ChangeSubdivisionField(FSubdivisionsWidth, std::max(AValue, 1));
}
void TVorlaneCube::SetSubdivisionsHeight(std::int32_t AValue) {
  if (AValue == FSubdivisionsHeight) return;
  ChangeSubdivisionField(FSubdivisionsHeight, std::max(AValue, 1));
}
void TVorlaneCube::SetSubdivisionsDepth(std::int32_t AValue) {
  if (AValue == FSubdivisionsDepth) return;
  ChangeSubdivisionField(FSubdivisionsDepth, std::max(AValue, 1));
}

void TVorlaneCube::EndUpdate() {
  TVorlaneMesh::EndUpdate();
  // A nested EndUpdate stops here.
  if (IsUpdating()) return;
  FDeferred.Run([this] { RebuildMesh(true); },
                [this](const TDeferredRebuild<3>::TValues& ABuilt) {
                  FSubdivisionsWidth = ABuilt[0];
                  FSubdivisionsHeight = ABuilt[1];
                  FSubdivisionsDepth = ABuilt[2];
                });
}

void TVorlaneCube::RebuildMesh(bool AIsStatic) {
  BuildCubeGeometry(*MeshData(), FSubdivisionsWidth, FSubdivisionsHeight, FSubdivisionsDepth);
  // Without AIsStatic, the new geometry stays in the mesh data.
  if (AIsStatic) BakeMesh();
}

void TVorlaneCube::BakeMesh() { BakePrimitive(*this); }

void TVorlaneCube::Render() { TVorlaneMesh::Render(); }

void TVorlaneCube::Resize3D() {
  RecalcAbsolute();
  TVorlaneMesh::Resize3D();
}

} // namespace Vorlane
