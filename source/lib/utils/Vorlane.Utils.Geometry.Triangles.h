#pragma once
// Line segments and triangles of the collision-geometry module: containment, closest
// points, ray casts, contacts and separating-axis overlap tests. Overlap tests count
// touching shapes as overlapping.

#include "Vorlane.Utils.Geometry.Boxes.h"

#include <vector>

namespace Vorlane {

struct TTriangle;

/// The projection of a shape onto an axis.
struct TInterval {
  float Min = 0;
  float Max = 0;

  static TInterval Create(int ADummy);
};

/// A segment from Start to Stop.
struct TLine {
  TPoint3D Start;
  TPoint3D Stop;

  static TLine Create(int ADummy);
  static TLine Create(const TPoint3D& A, const TPoint3D& B);
  static TLine Create(const TEdge& AEdge);

  float Length() const;
  float LengthSq() const;
  /// The unit direction towards Stop, or towards Start when AInverse.
  TPoint3D GetDirection(bool AInverse) const;
  /// The nearest point of the segment; Start for a segment of length zero.
  TPoint3D ClosestPoint(const TPoint3D& p) const;
  bool Contains(const TPoint3D& p) const;
  bool SphereLinetest(const TPoint3D& APos, float ARadius) const;
  /// The segment meets the shape: its ray (Start, unit direction) hits within its length.
  bool AABBLinetest(const TAABB& AABB) const;
  bool OBBLinetest(const TOBB& OBB) const;
  bool OBBLinetest(const TOBB& OBB, TRaycastResult* AResult) const;
  bool TriangleLinetest(const TTriangle* ATriangle) const;
};

/// Corners A, B, C. The front face is the side that normalise((B - A) x (C - A)) points
/// to; ray casts hit triangles from the front only.
struct TTriangle {
  TPoint3D A;
  TPoint3D B;
  TPoint3D C;

  static TTriangle Create(int ADummy);
  static TTriangle Create(const TPoint3D& APoint1, const TPoint3D& APoint2, const TPoint3D& APoint3);

  /// The corners as an array of three points (0 = A, 1 = B, 2 = C).
  TPoint3D& Points(int AIndex) { return this->*CPoints[AIndex]; }
  const TPoint3D& Points(int AIndex) const { return this->*CPoints[AIndex]; }
  /// The nine singles A.X, A.Y, A.Z, B.X, ... C.Z.
  float Values(int AIndex) const;

  TPoint3D Center() const;
  /// The plane Normal . p = Distance through the corners, with the unit front normal.
  TPlane ToPlane() const;
  TAABB ToAABB() const;
  /// Edge 0 (A, B), 1 (B, C), 2 (C, A), swapped when AInverse; the zero line otherwise.
  TLine GetLine(int AIndex, bool AInverse) const;
  /// p lies in the triangle; meant for points in its plane, points close to the plane
  /// above or below the triangle count as well.
  bool Contains(const TPoint3D& p) const;
  /// The weights of A, B and C for p.
  TPoint3D Barycentric(const TPoint3D& p) const;
  /// Closest point through the plane, else the nearest of the three edges.
  TPoint3D ClosestPoint(const TPoint3D& p) const;
  /// Closest point by the regions of the parametric point A + s*(B - A) + t*(C - A).
  TPoint3D ClosestPoint2(const TPoint3D& pSource) const;
  /// Rotates every corner by ARot, then moves it by APos.
  void Transform(const TPoint3D& APos, const TMat3& ARot);
  void Transform(const TMatrix3D& AMat);
  bool IntersectsWith(const TAABB& AABB) const;
  bool IntersectsWith(const TOBB& OBB) const;
  bool IntersectsWith(const TTriangle& ATriangle) const;
  /// As IntersectsWith(TTriangle) with edge axes that survive parallel edges.
  bool IntersectsWithRobust(const TTriangle& ATriangle) const;
  /// A separating axis for the edges (A, B) and (C, D), (0, 0, 0) when there is none.
  static TPoint3D SatCrossEdge(const TPoint3D& A, const TPoint3D& B, const TPoint3D& C,
                               const TPoint3D& D);
  float Raycast(const TRaycastData& ARay) const;
  bool Raycast(const TRaycastData& ARay, TRaycastResult* AResult) const;
  /// Contact points of this triangle and the box (at most 15).
  bool Raycast(const TOBB& OBB, std::vector<TRaycastResult>& AResult) const;
  /// Contact points of the other triangle's edges with this triangle (at most 3).
  bool Raycast(const TTriangle& ATriangle, std::vector<TRaycastResult>& AResult) const;

  friend constexpr bool operator==(const TTriangle&, const TTriangle&) = default;

private:
  static constexpr TPoint3D TTriangle::*CPoints[3] = {&TTriangle::A, &TTriangle::B, &TTriangle::C};
};

using PTriangle = TTriangle*;

} // namespace Vorlane
