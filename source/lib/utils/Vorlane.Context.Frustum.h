#pragma once
// The view frustum of a camera: eight corner points and six inward-facing planes,
// built from a field of view or parsed back from a perspective projection matrix.
// It answers culling tests for points, boxes, spheres and cubes and can write its
// outline as a line list. A plain value: copies are independent.

#include "Vorlane.Platform.MeshData.h"
#include "Vorlane.Platform.Vectors.h"

#include <array>
#include <memory>

namespace Vorlane {

/// Corners: 0 far top left, 1 far top right, 2 far bottom left, 3 far bottom right,
/// 4-7 the same on the near rectangle (left is -FRight, top is +FUp).
using TFrustumCorners = std::array<TPoint3D, 8>;
/// Planes (a, b, c, d) with unit normal (a, b, c): 0 top, 1 bottom, 2 left,
/// 3 right, 4 near, 5 far. A point P is inside when a*P.x + b*P.y + c*P.z + d > 0.
using TVorlaneFrustumType = std::array<TVector3D, 6>;

struct TVorlaneFrustum {
  float FFOV = 0;   ///< full vertical field of view, in degrees
  float FRatio = 0; ///< width / height
  float FNearD = 0;
  float FFarD = 0;
  TPoint3D FPos{};
  TPoint3D FDir{};
  TPoint3D FUp{};
  TPoint3D FRight{};
  float FNearH = 0;
  float FNearW = 0;
  float FFarH = 0;
  float FFarW = 0;
  TFrustumCorners FCorners{};
  TVorlaneFrustumType FPlanes{};

  /// Axes from the view matrix (DecomposeViewMatrix), position from ACamPos.
  [[nodiscard]] static TVorlaneFrustum Create(const TMatrix3D& AProjMatrix, const TMatrix3D& AViewMatrix,
                                              const TPoint3D& ACamPos);
  [[nodiscard]] static TVorlaneFrustum Create(float AFOV, float AAspectRatio, float ANearDist, float AFarDist,
                                              const TPoint3D& ACameraPos, const TPoint3D& ACameraDir,
                                              const TPoint3D& AUp, const TPoint3D& ARight);
  [[nodiscard]] static TVorlaneFrustum Create(const TMatrix3D& AProjMatrix, const TPoint3D& ACameraPos,
                                              const TPoint3D& ACameraDir, const TPoint3D& AUp,
                                              const TPoint3D& ARight);

  /// Fills the whole record. With ARight = ACameraDir x AUp every plane faces inwards.
  void Calculate(float AFOV, float AAspectRatio, float ANearDist, float AFarDist, const TPoint3D& ACameraPos,
                 const TPoint3D& ACameraDir, const TPoint3D& AUp, const TPoint3D& ARight);
  /// Position and axes from DecomposeViewMatrix(AViewMatrix).
  void Calculate(const TMatrix3D& AProjMatrix, const TMatrix3D& AViewMatrix);
  /// Field of view, aspect ratio and clip distances read from an OpenGL-style
  /// perspective matrix (row-major, translation row last).
  void Calculate(const TMatrix3D& AProjMatrix, const TPoint3D& ACameraPos, const TPoint3D& ACameraDir,
                 const TPoint3D& AUp, const TPoint3D& ARight);

  /// Divides plane ASide of AFrustum by the length of its normal; a zero normal
  /// leaves the plane unchanged. EArgumentOutOfRangeException for ASide outside 0..5.
  static void NormalizePlane(TVorlaneFrustumType& AFrustum, int ASide);
  void Normalize(int ASide);

  [[nodiscard]] bool IsPointInFrustum(const TPoint3D& APoint) const;
  /// On false, APlane is the first plane that rejects the point; on true, all zero.
  [[nodiscard]] bool IsPointInFrustum(const TPoint3D& APoint, TVector3D& APlane) const;
  /// True as soon as a plane is straddled; false when all corners lie outside one plane.
  [[nodiscard]] bool IsAABBInFrustum(const TBoundingBox& ABox) const;
  /// False when the centre lies at a signed distance <= -ARadius from some plane.
  [[nodiscard]] bool IsSphereInFrustum(const TPoint3D& ACenter, float ARadius) const;
  /// ASize is half the edge length. False when no corner is inside some plane.
  [[nodiscard]] bool IsCubeInFrustum(const TPoint3D& ACenter, float ASize) const;

  /// Component-wise minimum and maximum of the corners.
  [[nodiscard]] TBoundingBox ToBoundingBox() const;
  /// Writes the outline as 8 positions and 48 16-bit indices (a line list).
  /// Creates a missing buffer; a given buffer with fewer than 8 vertices or 48
  /// indices raises EArgumentOutOfRangeException before anything is written.
  void ToGeometry(std::unique_ptr<TVertexBuffer>& AVertexBuffer, std::unique_ptr<TIndexBuffer>& AIndexBuffer) const;
};

} // namespace Vorlane
