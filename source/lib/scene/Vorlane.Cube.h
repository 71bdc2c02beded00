#pragma once
// TVorlaneCube: the subdivided unit box, base of the sky box. Like every
// primitive it builds its exact geometry into the mesh data and bakes it into its
// own static mesh definition; Width, Height and Depth scale it through the mesh
// matrix. Every effective change of a subdivision rebuilds and bakes the whole
// geometry; inside BeginUpdate/EndUpdate the changes are built once, at the end.

#include "Vorlane.Mesh.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace Vorlane {

/// The rebuild that a primitive's subdivision setters leave for the end of an
/// update (BeginUpdate/EndUpdate): a caller that sets several subdivisions in a row
/// pays one build of the geometry instead of one per setter. Until the update ends
/// the mesh keeps the geometry that was built last.
template <std::size_t N>
class TDeferredRebuild {
public:
  using TValues = std::array<std::int32_t, N>;
  bool Pending() const noexcept { return FPending; }
  /// Notes ABuilt, the subdivisions of the geometry that stands, at the first change.
  void Defer(const TValues& ABuilt) noexcept {
    if (FPending) return;
    FBuilt = ABuilt;
    FPending = true;
  }
  /// Runs the pending rebuild once. When it fails (a geometry too large for its
  /// buffers), ARestore gets the subdivisions of the geometry that still stands, so
  /// that the properties keep describing it, and the failure propagates.
  template <class TRebuild, class TRestore>
  void Run(TRebuild&& ARebuild, TRestore&& ARestore) {
    if (!FPending) return;
    FPending = false;
    try {
      ARebuild();
    } catch (...) {
      ARestore(FBuilt);
      throw;
    }
  }

private:
  TValues FBuilt{};
  bool FPending = false;
};

/// The unit box, each face a grid of quads.
class TVorlaneCube : public TVorlaneMesh {
  VORLANE_CLASS(TVorlaneCube, TVorlaneMesh)
  VORLANE_FIELD_TABLE(TVorlaneCube)
public:
  explicit TVorlaneCube(TComponent* AOwner);
  void Init() override;
  /// The copy keeps its own definition and builds its geometry with the copied subdivisions.
  void DoDuplicate(TComponent* ASource, TVorlaneDuplicator* ADuplicator) override;

  std::int32_t SubdivisionsWidth() const noexcept { return FSubdivisionsWidth; }
  std::int32_t SubdivisionsHeight() const noexcept { return FSubdivisionsHeight; }
  std::int32_t SubdivisionsDepth() const noexcept { return FSubdivisionsDepth; }
  /// A value below 1 is stored as 1; the stored value does nothing. Inside an
  /// update the geometry is built when the update ends.
  void SetSubdivisionsWidth(std::int32_t AValue);
  void SetSubdivisionsHeight(std::int32_t AValue);
  void SetSubdivisionsDepth(std::int32_t AValue);

  /// Builds the geometry anew; with AIsStatic it then moves into the definition.
  virtual void RebuildMesh(bool AIsStatic);
  /// Ending the outermost update builds the subdivisions changed inside it; when
  /// that fails the subdivisions of the standing geometry come back and it raises.
  void EndUpdate() override;

protected:
  void Render() override;
  void Resize3D() override;
  /// Moves the mesh data into the own definition and empties the data; the data
  /// keeps the new geometry's bounding box, and the definition is static again
  /// afterwards, also when a step failed.
  void BakeMesh();

private:
  void ChangeSubdivisionField(std::int32_t& AField, std::int32_t AValue);

  std::int32_t FSubdivisionsWidth = 1;
  std::int32_t FSubdivisionsHeight = 1;
  std::int32_t FSubdivisionsDepth = 1;
  TDeferredRebuild<3> FDeferred;
};

/// Stores AValue in AField and rebuilds; when the rebuild fails (a geometry too
/// large for its buffers) the field gets its former value back, so the property
/// keeps describing the geometry that is there.
template <class F>
void ChangeSubdivision(std::int32_t& AField, std::int32_t AValue, F ARebuild) {
  const std::int32_t Former = AField;
  AField = AValue;
  try {
    ARebuild();
  } catch (...) {
    AField = Former;
    throw;
  }
}

/// Bakes the mesh data of APrimitive into its own definition (shared by the
/// primitives and the sky box): the definition takes the buffers over, the mesh
/// data is left empty with the new geometry's bounding box.
void BakePrimitive(TVorlaneMesh& APrimitive);

} // namespace Vorlane
