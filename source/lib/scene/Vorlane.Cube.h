#pragma once
// TVorlaneCube: the subdivided unit box, base of the sky box. Like every
// primitive it builds its exact geometry into the mesh data and bakes it into its
// own static mesh definition; Width, Height and Depth scale it through the mesh
// matrix. Every effective change of a subdivision rebuilds and bakes the whole
// geometry.

#include "Vorlane.Mesh.h"

#include <cstdint>

namespace Vorlane {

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
  /// A value below 1 is stored as 1; the stored value does nothing.
  void SetSubdivisionsWidth(std::int32_t AValue);
  void SetSubdivisionsHeight(std::int32_t AValue);
  void SetSubdivisionsDepth(std::int32_t AValue);

  /// Builds the geometry anew; with AIsStatic it then moves into the definition.
  virtual void RebuildMesh(bool AIsStatic);

protected:
  void Render() override;
  void Resize3D() override;
  /// Moves the mesh data into the own definition and empties the data; the data
  /// keeps the new geometry's bounding box, and the definition is static again
  /// afterwards, also when a step failed.
  void BakeMesh();

private:
  std::int32_t FSubdivisionsWidth = 1;
  std::int32_t FSubdivisionsHeight = 1;
  std::int32_t FSubdivisionsDepth = 1;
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
/// primitives and the sky box).
void BakePrimitive(TVorlaneMesh& APrimitive);

} // namespace Vorlane
