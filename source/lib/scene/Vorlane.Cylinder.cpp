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
  RebuildMesh(true);
}

TVorlaneCylinder::TVorlaneCylinder(TComponent* AOwner) : TVorlaneMesh(AOwner) {}

void TVorlaneCylinder::Init() {
  TVorlaneMesh::Init();
  SetOwnedDef(std::make_unique<TMeshDef>(nullptr));
  RebuildMesh(true);
}

void TVorlaneCylinder::SetSubdivisionsAxes(std::int32_t AValue) {
  if (AValue == FSubdivisionsAxes) return;
  ChangeSubdivision(FSubdivisionsAxes, std::max(AValue, 3), [this] { RebuildMesh(true); });
}
void TVorlaneCylinder::SetSubdivisionsCap(std::int32_t AValue) {
  if (AValue == FSubdivisionsCap) return;
  ChangeSubdivision(FSubdivisionsCap, std::max(AValue, 1), [this] { RebuildMesh(true); });
}
void TVorlaneCylinder::SetSubdivisionsHeight(std::int32_t AValue) {
  if (AValue == FSubdivisionsHeight) return;
  ChangeSubdivision(FSubdivisionsHeight, std::max(AValue, 1), [this] { RebuildMesh(true); });
}

void TVorlaneCylinder::RebuildMesh(bool AIsStatic) {
  BuildCylinderGeometry(*MeshData(), FSubdivisionsAxes, FSubdivisionsCap, FSubdivisionsHeight);
  ComputeTangentsAndBinormals();
  if (AIsStatic) BakePrimitive(*this);
}

void TVorlaneCylinder::Resize3D() {
  RecalcAbsolute();
  TVorlaneMesh::Resize3D();
}

} // namespace Vorlane
