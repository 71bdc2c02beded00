#pragma once
// TVorlaneSphere: the latitude-longitude sphere primitive, baked into its own
// static definition like the cube (subdivisions changed inside an update are
// built once, when it ends).

#include "Vorlane.Cube.h"
#include "Vorlane.Mesh.h"

#include <cstdint>

namespace Vorlane {

/// The sphere of radius 0.5: 3..128 columns, 2..128 rows.
class TVorlaneSphere : public TVorlaneMesh {
  VORLANE_CLASS(TVorlaneSphere, TVorlaneMesh)
  VORLANE_FIELD_TABLE(TVorlaneSphere)
public:
  explicit TVorlaneSphere(TComponent* AOwner);
  void Init() override;
  /// The copy keeps its own definition and builds its geometry with the copied subdivisions.
  void DoDuplicate(TComponent* ASource, TVorlaneDuplicator* ADuplicator) override;

  std::int32_t SubdivisionsAxes() const noexcept { return FSubdivisionsAxes; }
  std::int32_t SubdivisionsHeight() const noexcept { return FSubdivisionsHeight; }
  void SetSubdivisionsAxes(std::int32_t AValue);
  void SetSubdivisionsHeight(std::int32_t AValue);
  void RebuildMesh(bool AIsStatic);
  /// Ending the outermost update builds the subdivisions changed inside it.
  void EndUpdate() override;

protected:
  void Resize3D() override;

private:
  void ChangeSubdivisionField(std::int32_t& AField, std::int32_t AValue);

  std::int32_t FSubdivisionsAxes = 16;
  std::int32_t FSubdivisionsHeight = 12;
  TDeferredRebuild<2> FDeferred;
};

} // namespace Vorlane
