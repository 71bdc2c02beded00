/*
 * Keeps a cylinder's geometry in its own TMeshDef, as the cube does. BuildCylinderGeometry fills
 * the mesh data, tangents and binormals are computed, and BakePrimitive moves the result into the
 * definition. Setters store axes of at least 3 and cap and height of at least 1. Outside an update
 * they rebuild at once and restore the field on failure; inside one, FDeferred records the
 * standing values and EndUpdate builds once.
 */
#include "Vorlane.Cylinder.h"

#include "Vorlane.Cube.h"
#include "Vorlane.DefTypes.Mesh.h"
#include "Vorlane.Scene.Geometry.h"
#include "Vorlane.Utils.Math.h"

#include <algorithm>

namespace Vorlane {

VORLANE_DEFINE_CLASS(TVorlaneCylinder, "Vorlane.Cylinder") {
  VORLANE_PROPERTY(SubdivisionsAxes);
  VORLANE_PROPERTY(SubdivisionsCap);
  VORLANE_PROPERTY(SubdivisionsHeight);
  B.Factory([](TComponent* AOwner) -> std::unique_ptr<TObject> { return Create<TVorlaneCylinder>(AOwner); });
}

VORLANE_DEFINE_FIELDS(TVorlaneCylinder) {
  VORLANE_VALUE_FIELD(FSubdivisionsAxes);
  VORLANE_VALUE_FIELD(FSubdivisionsCap);
  VORLANE_VALUE_FIELD(FSubdivisionsHeight);
}

void TVorlaneCylinder::DoDuplicate(TComponent* ASource, TVorlaneDuplicator* ADuplicator) {
  TVorlaneMesh::DoDuplicate(ASource, ADuplicator);
  // This rebuilds from the subdivisions that the base call copied.
  RebuildMesh(true);
}

TVorlaneCylinder::TVorlaneCylinder(TComponent* AOwner) : TVorlaneMesh(AOwner) {}

void TVorlaneCylinder::Init() {
  TVorlaneMesh::Init();
  // BakePrimitive needs this TMeshDef in place before the first build.
  SetOwnedDef(std::make_unique<TMeshDef>(nullptr));
  RebuildMesh(true);
}

void TVorlaneCylinder::ChangeSubdivisionField(std::int32_t& AField, std::int32_t AValue) {
  if (IsUpdating()) {
    // Only the first change in an update is recorded, so a failed final build restores the
    // subdivisions the standing geometry was built with.
    FDeferred.Defer({FSubdivisionsAxes, FSubdivisionsCap, FSubdivisionsHeight});
    AField = AValue;
    return;
  }
  ChangeSubdivision(AField, AValue, [this] { RebuildMesh(true); });
}

void TVorlaneCylinder::SetSubdivisionsAxes(std::int32_t AValue) {
  if (AValue == FSubdivisionsAxes) return;
  // For example, a value of 2 is stored as 3.
  ChangeSubdivisionField(FSubdivisionsAxes, std::max(AValue, 3));
}
void TVorlaneCylinder::SetSubdivisionsCap(std::int32_t AValue) {
  if (AValue == FSubdivisionsCap) return;
  ChangeSubdivisionField(FSubdivisionsCap, std::max(AValue, 1));
}
void TVorlaneCylinder::SetSubdivisionsHeight(std::int32_t AValue) {
  if (AValue == FSubdivisionsHeight) return;
  ChangeSubdivisionField(FSubdivisionsHeight, std::max(AValue, 1));
}

void TVorlaneCylinder::EndUpdate() {
  TVorlaneMesh::EndUpdate();
  // Only the outermost EndUpdate gets past this point.
  if (IsUpdating()) return;
  FDeferred.Run([this] { RebuildMesh(true); },
                [this](const TDeferredRebuild<3>::TValues& ABuilt) {
                  FSubdivisionsAxes = ABuilt[0];
                  FSubdivisionsCap = ABuilt[1];
                  FSubdivisionsHeight = ABuilt[2];
                });
}

void TVorlaneCylinder::RebuildMesh(bool AIsStatic) {
  BuildCylinderGeometry(*MeshData(), FSubdivisionsAxes, FSubdivisionsCap, FSubdivisionsHeight);
  // Tangents are computed before baking, so the definition receives them along with the vertices.
  ComputeTangentsAndBinormals();
  if (AIsStatic) BakePrimitive(*this);
}

void TVorlaneCylinder::Resize3D() {
  RecalcAbsolute();
  TVorlaneMesh::Resize3D();
}

} // namespace Vorlane
