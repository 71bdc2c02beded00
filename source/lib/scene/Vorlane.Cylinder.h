#pragma once
// TVorlaneCylinder: the closed cylinder primitive with flat caps, baked into its
// own static definition like the cube (subdivisions changed inside an update
// are built once, when it ends).

#include "Vorlane.Cube.h"
#include "Vorlane.Mesh.h"

#include <cstdint>

namespace Vorlane {

/// The closed cylinder of radius 0.5 from y = -0.5 to 0.5: at least 3 columns,
/// 1 ring per cap and 1 side row.
class TVorlaneCylinder : public TVorlaneMesh {
  VORLANE_CLASS(TVorlaneCylinder, TVorlaneMesh)
  VORLANE_FIELD_TABLE(TVorlaneCylinder)
public:
  explicit TVorlaneCylinder(TComponent* AOwner);
  void Init() override;
  /// The copy keeps its own definition and builds its geometry with the copied subdivisions.
  void DoDuplicate(TComponent* ASource, TVorlaneDuplicator* ADuplicator) override;

  std::int32_t SubdivisionsAxes() const noexcept { return FSubdivisionsAxes; }
  std::int32_t SubdivisionsCap() const noexcept { return FSubdivisionsCap; }
  std::int32_t SubdivisionsHeight() const noexcept { return FSubdivisionsHeight; }
  void SetSubdivisionsAxes(std::int32_t AValue);
  void SetSubdivisionsCap(std::int32_t AValue);
  void SetSubdivisionsHeight(std::int32_t AValue);
  void RebuildMesh(bool AIsStatic);
  /// Ending the outermost update builds the subdivisions changed inside it; when
  /// that fails the subdivisions of the standing geometry come back and it raises.
  void EndUpdate() override;

protected:
  void Resize3D() override;

private:
  void ChangeSubdivisionField(std::int32_t& AField, std::int32_t AValue);

  std::int32_t FSubdivisionsAxes = 12;
  std::int32_t FSubdivisionsCap = 1;
  std::int32_t FSubdivisionsHeight = 1;
  TDeferredRebuild<3> FDeferred;
};

} // namespace Vorlane
