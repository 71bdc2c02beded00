#include "Vorlane.Sphere.h"

#include "Vorlane.Cube.h"
#include "Vorlane.DefTypes.Mesh.h"
#include "Vorlane.Scene.Geometry.h"
#include "Vorlane.Utils.Math.h"

#include <algorithm>

namespace Vorlane {

VORLANE_DEFINE_CLASS(TVorlaneSphere, "Vorlane.Sphere") {
  VORLANE_PROPERTY(SubdivisionsAxes);
  VORLANE_PROPERTY(SubdivisionsHeight);
  B.Factory([](TComponent* AOwner) -> std::unique_ptr<TObject> { return Create<TVorlaneSphere>(AOwner); });
}

VORLANE_DEFINE_FIELDS(TVorlaneSphere) {
  VORLANE_VALUE_FIELD(FSubdivisionsAxes);
  VORLANE_VALUE_FIELD(FSubdivisionsHeight);
}

void TVorlaneSphere::DoDuplicate(TComponent* ASource, TVorlaneDuplicator* ADuplicator) {
  TVorlaneMesh::DoDuplicate(ASource, ADuplicator);
  RebuildMesh(true);
}

TVorlaneSphere::TVorlaneSphere(TComponent* AOwner) : TVorlaneMesh(AOwner) {}

void TVorlaneSphere::Init() {
  TVorlaneMesh::Init();
  SetOwnedDef(std::make_unique<TMeshDef>(nullptr));
  RebuildMesh(true);
}

void TVorlaneSphere::SetSubdivisionsAxes(std::int32_t AValue) {
  if (AValue == FSubdivisionsAxes) return;
  FSubdivisionsAxes = ClampInteger(AValue, 3, 128);
  RebuildMesh(true);
}
void TVorlaneSphere::SetSubdivisionsHeight(std::int32_t AValue) {
  if (AValue == FSubdivisionsHeight) return;
  FSubdivisionsHeight = ClampInteger(AValue, 2, 128);
  RebuildMesh(true);
}

void TVorlaneSphere::RebuildMesh(bool AIsStatic) {
  BuildSphereGeometry(*MeshData(), FSubdivisionsAxes, FSubdivisionsHeight);
  SolveTangents(MeshData());
  if (AIsStatic) BakePrimitive(*this);
}

void TVorlaneSphere::Resize3D() {
  RecalcAbsolute();
  TVorlaneMesh::Resize3D();
}

} // namespace Vorlane
