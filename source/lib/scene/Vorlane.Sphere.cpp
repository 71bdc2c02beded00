/*
 * Registers the sphere with its two subdivision properties and a factory, and lists both
 * subdivisions as value fields so that a copy takes them over. Each subdivision setter clamps its
 * value and rebuilds the geometry at once. Inside an update, the setter instead records the change
 * in FDeferred, and EndUpdate builds the mesh once when the outermost update ends. Every rebuild
 * bakes into the sphere's own definition, which Init creates before the first build.
 */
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
  // The copied fields bring the subdivisions but no geometry, so the copy builds its own mesh from
  // them.
  RebuildMesh(true);
}

TVorlaneSphere::TVorlaneSphere(TComponent* AOwner) : TVorlaneMesh(AOwner) {}

void TVorlaneSphere::Init() {
  TVorlaneMesh::Init();
  SetOwnedDef(std::make_unique<TMeshDef>(nullptr));
  RebuildMesh(true);
}

void TVorlaneSphere::ChangeSubdivisionField(std::int32_t& AField, std::int32_t AValue) {
  // FDeferred receives both current subdivision values before AField changes.
  if (IsUpdating()) FDeferred.Defer({FSubdivisionsAxes, FSubdivisionsHeight});
  AField = AValue;
  if (!IsUpdating()) RebuildMesh(true);
}

void TVorlaneSphere::SetSubdivisionsAxes(std::int32_t AValue) {
  if (AValue == FSubdivisionsAxes) return;
  // Values outside the range are clamped: 2 becomes 3 columns and 500 becomes 128.
  ChangeSubdivisionField(FSubdivisionsAxes, ClampInteger(AValue, 3, 128));
}
void TVorlaneSphere::SetSubdivisionsHeight(std::int32_t AValue) {
  if (AValue == FSubdivisionsHeight) return;
  ChangeSubdivisionField(FSubdivisionsHeight, ClampInteger(AValue, 2, 128));
}

void TVorlaneSphere::EndUpdate() {
  TVorlaneMesh::EndUpdate();
  if (IsUpdating()) return;
  // The first callback builds the mesh. The second writes the built values back into both fields.
  FDeferred.Run([this] { RebuildMesh(true); },
                [this](const TDeferredRebuild<2>::TValues& ABuilt) {
                  FSubdivisionsAxes = ABuilt[0];
                  FSubdivisionsHeight = ABuilt[1];
                });
}

void TVorlaneSphere::RebuildMesh(bool AIsStatic) {
  // Tangents are solved only after the geometry is built, since they are derived from it.
  BuildSphereGeometry(*MeshData(), FSubdivisionsAxes, FSubdivisionsHeight);
  SolveTangents(MeshData());
  if (AIsStatic) BakePrimitive(*this);
}

void TVorlaneSphere::Resize3D() {
  RecalcAbsolute();
  TVorlaneMesh::Resize3D();
}

} // namespace Vorlane
