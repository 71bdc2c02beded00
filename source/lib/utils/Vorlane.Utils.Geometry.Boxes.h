#pragma once
// Rays, ray hits, axis-aligned and oriented boxes and planes of the collision-geometry
// module. A ray time t means the point Start + Dir * t; ray casts answer -1 for a miss.
// Components are singles; products and sums are formed in double and rounded once.

#include "Vorlane.Platform.Vectors.h"
#include "Vorlane.Utils.Matrices.h"

#include <array>
#include <memory>
#include <vector>

namespace Vorlane {

class TMeshData;

/// A ray with the end-point time, time of impact and normal its caller attaches to it.
struct TRaycastData {
  TPoint3D Start;
  TPoint3D Dir;
  float T = 0;
  float Toi = 0;
  TPoint3D Normal;

  /// Sets Start, Dir and T; Toi and Normal stay as they were.
  void Set(const TPoint3D& AStartPoint, const TPoint3D& ADirection, float AEndPointTime);
  /// Start + Dir * Toi.
  TPoint3D GetImpactPoint() const;
};

/// A ray hit: the ray time, a normal, whether anything was hit, and the hit point.
struct TRaycastResult {
  float T = 0;
  TPoint3D Normal;
  bool Hit = false;
  TPoint3D Point;
};
using PRaycastResult = TRaycastResult*;

struct TEdge {
  TPoint3D Start;
  TPoint3D Stop;
};

using TCornerArray = std::array<TPoint3D, 8>;

struct TPlane;

/// Axis-aligned box; nothing enforces Min <= Max.
struct TAABB {
  TPoint3D Min;
  TPoint3D Max;

  /// The box of size (X, Y, Z) centred on the origin.
  static TAABB Create(float X, float Y, float Z);
  static TAABB CreateFromOrigin(const TPoint3D& AOrigin, const TPoint3D& ASize,
                                const TPoint3D& AOffset);
  static TAABB FromMinMax(const TPoint3D& AMin, const TPoint3D& AMax);
  static TAABB FromBoundingBox(const TBoundingBox& ABox);

  /// Faces count as inside.
  bool Contains(const TPoint3D& APoint) const;
  bool Contains(const TAABB& AOther) const;
  float SurfaceArea() const;
  /// Slab test: the entry time, the exit time when the ray starts inside, or -1.
  float Raycast(const TRaycastData& ARay) const;
  /// As Raycast; a hit carries the ray's own Normal, a miss clears ARes.
  bool Raycast(const TRaycastData& ARay, TRaycastResult& ARes) const;
  TAABB Combine(const TAABB& B) const;
  TPoint3D GetSize() const;
  TPoint3D GetExtent() const;
  TPoint3D GetPosition() const;
  /// Corner k takes Max for X when bit 0 is set, for Y with bit 1, for Z with bit 2.
  void GetCorners(TCornerArray& APoints) const;
  /// Six face planes (Normal, Distance) in the form Normal . p + Distance = 0.
  void GetPlanes(std::vector<TVector3D>& APlanes) const;
  /// Moves the box by APos; ARot is not used.
  void Transform(const TPoint3D& APos, const TMat3& ARot);
  TAABB Inflate(float AFactor) const;
  /// The nearest of the centre and the eight corners to APos.
  void GetClosestPointAndDistance(const TPoint3D& APos, TPoint3D& APt, float& ADistance) const;
  /// The farthest of the centre and the eight corners from APos.
  void GetFarestPointAndDistance(const TPoint3D& APos, TPoint3D& APt, float& ADistance) const;
  TPoint3D GetVertexP(const TPoint3D& ANormal) const;
  TPoint3D GetVertexN(const TPoint3D& ANormal) const;
};

/// Oriented box: centre, half extents along its axes, and the axes as rows ex, ey, ez.
struct TOBB {
  TPoint3D Position;
  TPoint3D Size;
  TMat3 Orientation;

  static TOBB Create(const TPoint3D& ASize, const TPoint3D& APosition, const TMat3& AOrientation);

  /// Row AIndex of Orientation; an index other than 0, 1, 2 raises EAssertionFailed.
  TPoint3D& GetAxis(int AIndex);
  const TPoint3D& GetAxis(int AIndex) const;
  bool Contains(const TPoint3D& APoint) const;
  void GetCorners(std::vector<TPoint3D>& AVertices) const;
  std::vector<TEdge> GetEdges() const;
  TAABB GetAABB() const;
  /// Eight vertices at the corners (positions only) and the indices 0 ... 7.
  std::unique_ptr<TMeshData> ToMeshData() const;
  TPoint3D ClosestPoint(const TPoint3D& APoint) const;
  float Raycast(const TRaycastData& ARay) const;
  /// As Raycast; fills AResult (when not null) with the hit, its point and the unit
  /// vector from the hit point towards the centre.
  float Raycast(const TRaycastData& ARay, TRaycastResult* AResult) const;
};

/// A plane (Normal, Distance). Most tests and every ray cast read it as
/// Normal . p = Distance; the point and three-point constructors and SignedDistance use
/// Normal . p + Distance = 0. Stored planes rely on both forms.
struct TPlane {
  TPoint3D Normal;
  float Distance = 0;

  static TPlane CreateEmpty(int ADummy);
  /// ANormal is kept as passed (not normalised).
  static TPlane Create(const TPoint3D& ANormal, float ADistance);
  static TPlane Create(const TPoint3D& ANormal, const TPoint3D& APoint);
  static TPlane Create(const TPoint3D& P1, const TPoint3D& P2, const TPoint3D& P3);
  static TPlane Create(const TVector3D& AVector);

  TVector3D ToVector3D() const;
  /// One-sided: every point on the negative side counts.
  bool Contains(const TPoint3D& p) const;
  TPoint3D ClosestPoint(const TPoint3D& p) const;
  float SignedDistance(const TPoint3D& APoint) const;
  bool IntersectsWith(const TOBB& AOBB) const;
  /// Compares with the box's full size, not its half size.
  bool IntersectsWith(const TAABB& AAABB) const;
  /// True unless the planes are parallel and apart.
  bool IntersectsWith(const TPlane& APlane) const;
  /// Hits only rays that approach against the normal (Dir . Normal < 0).
  float Raycast(const TRaycastData& ARay) const;
  bool Raycast(const TRaycastData& ARay, TRaycastResult* AResult) const;
};

/// |a - b| <= 1E-8 * max(1, |a|, |b|).
bool RelativeEqual(float a, float b);
/// Touching faces overlap.
bool AABBOverlap(const TAABB& ABox, const TAABB& AOther);
/// The platform bounding box of the eight corners of ABox transformed by AMatrix.
TBoundingBox TransformAABBToBoundingBox(const TAABB& ABox, const TMatrix3D& AMatrix);

} // namespace Vorlane
