/*
 * Implements segment and triangle queries by combining the shared projection, interval and
 * triangle ray-cast kernels. Segment tests against shapes cast a ray from Start along the
 * segment's unit direction and accept a hit only when its distance is within the segment length.
 * Overlap tests project both shapes onto candidate separating axes and report overlap unless some
 * axis separates them. The contact queries cast shape edges as rays in both directions and collect
 * the hits in a vector of 15 preset slots, which is then trimmed to the number found.
 */
#include "Vorlane.Utils.Geometry.Triangles.h"

#include "Vorlane.Utils.Geometry.Kernels.h"
#include "Vorlane.Utils.Math.h"
#include "Vorlane.Utils.Vectors.h"

#include <algorithm>
#include <cmath>

namespace Vorlane {

using namespace GeometryDetail;

namespace {

// Squared-distance tolerance for TLine::Contains, so points within 1E-4 of the segment count as on
// it.
constexpr double kLineEpsilon = 1E-8;

// Narrows to single first, then clamps to [0, 1]; a NaN passes ClampSingle unchanged because both
// of its comparisons are false.
float Clamp01(double AValue) { return ClampSingle(float(AValue), 0, 1); }

TInterval Project(const TTriangle& ATriangle, const TPoint3D& AAxis) { return ProjectTriangle(ATriangle, AAxis); }

bool Overlaps(const TInterval& a, const TInterval& b) { return IntervalsOverlap(a, b); }

// The 13-axis test of a triangle against a box given by its axes and corners.
bool TriangleBoxOverlap(const TTriangle& T, const TPoint3D (&U)[3], const std::vector<TPoint3D>& ACorners) {
  // The triangle's edges are taken in the order A to B, B to C, C to A.
  const TPoint3D f[3] = {Sub(T.B, T.A), Sub(T.C, T.B), Sub(T.A, T.C)};
  // Slots 0 to 3 hold the three box axes and the triangle normal; the loop fills slots 4 to 12
  // with the cross product of each box axis with each triangle edge, 13 axes in all.
  TPoint3D Axes[13] = {U[0], U[1], U[2], CrossOf(f[0], f[1])};
  int n = 4;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      Axes[n++] = CrossOf(U[i], f[j]);
  // Returns at the first axis whose intervals do not meet; the shapes overlap only when all 13
  // intervals meet.
  for (const TPoint3D& Axis : Axes)
    if (!Overlaps(Project(T, Axis), ProjectPoints(ACorners.data(), int(ACorners.size()), Axis)))
      return false;
  return true;
}

TRaycastData MakeRay(const TPoint3D& AStart, const TPoint3D& ADir) {
  TRaycastData Ray;
  Ray.Set(AStart, ADir, 0);
  return Ray;
}

} // namespace

// ---- TInterval ---------------------------------------------------------------------

TInterval TInterval::Create(int) { return TInterval{}; }

// ---- TLine -------------------------------------------------------------------------

TLine TLine::Create(int) { return TLine{}; }

TLine TLine::Create(const TPoint3D& A, const TPoint3D& B) { return TLine{A, B}; }

TLine TLine::Create(const TEdge& AEdge) { return TLine{AEdge.Start, AEdge.Stop}; }

float TLine::Length() const { return Distance(Start, Stop); }

float TLine::LengthSq() const {
  const TPoint3D d = Sub(Start, Stop);
  return float(Dot(d, d));
}

TPoint3D TLine::GetDirection(bool AInverse) const {
  return AInverse ? NormalizePoint3D(Sub(Start, Stop)) : NormalizePoint3D(Sub(Stop, Start));
}

TPoint3D TLine::ClosestPoint(const TPoint3D& p) const {
  const TPoint3D d = Sub(Stop, Start);
  // Projects p onto the segment as a fraction t of its length. For Start (0,0,0), Stop (2,0,0) and
  // p (3,1,0), t = 6 / 4 = 1.5, which clamps to 1 and gives Stop. A zero-length segment gives 0 /
  // 0.
  float t = float(Dot(Sub(p, Start), d) / Dot(d, d));
  if (std::isnan(t))
    t = 0; // a segment of length zero
  return MulAdd(Start, d, ClampSingle(t, 0, 1));
}

bool TLine::Contains(const TPoint3D& p) const {
  const TPoint3D d = Sub(ClosestPoint(p), p);
  // Compares the squared distance to the nearest segment point, which avoids a square root.
  return Dot(d, d) < kLineEpsilon;
}

bool TLine::SphereLinetest(const TPoint3D& APos, float ARadius) const {
  const TPoint3D d = Sub(ClosestPoint(APos), APos);
  // Also compares squared distances; the radius is squared in double, then narrowed.
  return float(Dot(d, d)) <= float(double(ARadius) * ARadius);
}

namespace {

// t is a hit distance along a unit ray. A negative t, such as the -1 a triangle miss returns,
// fails; otherwise t passes when t squared is at most LengthSq, that is when t is at most Length.
// For a length of 5, t = 4 passes and t = 6 fails.
bool OnSegment(const TLine& ALine, float t) {
  return t >= 0 && ALine.LengthSq() >= float(double(t) * t);
}

} // namespace

bool TLine::AABBLinetest(const TAABB& AABB) const {
  // The ray direction is unit length, so the hit distance is in the same units as the segment
  // length that OnSegment compares it with.
  return OnSegment(*this, AABB.Raycast(MakeRay(Start, GetDirection(false))));
}

bool TLine::OBBLinetest(const TOBB& OBB) const { return OBBLinetest(OBB, nullptr); }

bool TLine::OBBLinetest(const TOBB& OBB, TRaycastResult* AResult) const {
  return OnSegment(*this, OBB.Raycast(MakeRay(Start, GetDirection(false)), AResult));
}

// ATriangle is dereferenced and must not be null.
bool TLine::TriangleLinetest(const TTriangle* ATriangle) const {
  return OnSegment(*this, ATriangle->Raycast(MakeRay(Start, GetDirection(false))));
}

// ---- TTriangle ---------------------------------------------------------------------

TTriangle TTriangle::Create(int) { return TTriangle{}; }

TTriangle TTriangle::Create(const TPoint3D& APoint1, const TPoint3D& APoint2, const TPoint3D& APoint3) {
  return TTriangle{APoint1, APoint2, APoint3};
}

// AIndex / 3 picks the corner and AIndex % 3 picks the coordinate, so 5 gives B.Z; meaningful for
// 0 to 8.
float TTriangle::Values(int AIndex) const {
  const TPoint3D& P = Points(AIndex / 3);
  switch (AIndex % 3) {
  case 0: return P.X;
  case 1: return P.Y;
  default: return P.Z;
  }
}

// Each sum is taken in double before the division.
TPoint3D TTriangle::Center() const {
  return TPoint3D{float((double(A.X) + B.X + C.X) / 3), float((double(A.Y) + B.Y + C.Y) / 3),
                  float((double(A.Z) + B.Z + C.Z) / 3)};
}

TPlane TTriangle::ToPlane() const {
  // The normal follows the corner order, and the plane distance is the normal's dot product with
  // A.
  const TPoint3D N = NormalizePoint3D(CrossPoint3D(Sub(B, A), Sub(C, A)));
  return TPlane{N, DotPoint3D(N, A)};
}

TAABB TTriangle::ToAABB() const {
  return TAABB{MinPoint3D(MinPoint3D(A, B), C), MaxPoint3D(MaxPoint3D(A, B), C)};
}

TLine TTriangle::GetLine(int AIndex, bool AInverse) const {
  TLine L;
  switch (AIndex) {
  case 0: L = TLine{A, B}; break;
  case 1: L = TLine{B, C}; break;
  case 2: L = TLine{C, A}; break;
  // An index outside 0 to 2 returns a default-constructed line.
  default: return TLine{};
  }
  if (AInverse)
    std::swap(L.Start, L.Stop);
  return L;
}

bool TTriangle::Contains(const TPoint3D& p) const {
  // For p inside, the three cross products of the corner vectors point the same way, so every
  // pairwise dot product is non-negative.
  const TPoint3D a = Sub(A, p), b = Sub(B, p), c = Sub(C, p);
  const TPoint3D u = CrossPoint3D(b, c), v = CrossPoint3D(c, a), w = CrossPoint3D(a, b);
  // On the line through B and C u vanishes and says nothing; v and w then tell whether
  // p lies between B and C or beyond them.
  return !(DotPoint3D(u, v) < 0 || DotPoint3D(u, w) < 0 || DotPoint3D(v, w) < 0);
}

TPoint3D TTriangle::Barycentric(const TPoint3D& p) const {
  const TPoint3D ab = Sub(B, A), ac = Sub(C, A), bc = Sub(C, B), cb = Sub(B, C), ca = Sub(A, C);
  return TPoint3D{BarycentricWeight(ab, cb, A, p), BarycentricWeight(bc, ac, B, p), BarycentricWeight(ca, ab, C, p)};
}

TPoint3D TTriangle::ClosestPoint(const TPoint3D& p) const {
  // The projection of p onto the plane is the answer when it lies inside; otherwise the nearest
  // point on one of the three edges is.
  const TPoint3D q = ToPlane().ClosestPoint(p);
  if (Contains(q))
    return q;
  const TPoint3D c1 = TLine{A, B}.ClosestPoint(p);
  const TPoint3D c2 = TLine{B, C}.ClosestPoint(p);
  const TPoint3D c3 = TLine{C, A}.ClosestPoint(p);
  const float d1 = LengthSqPoint3D(Sub(p, c1)), d2 = LengthSqPoint3D(Sub(p, c2)),
              d3 = LengthSqPoint3D(Sub(p, c3));
  // The nearest edge point wins. A corner shared by two edges ties them; strict
  // comparisons would then fall through to the third edge's farther point.
  if (d1 <= d2 && d1 <= d3)
    return c1;
  if (d2 <= d3)
    return c2;
  return c3;
}

TPoint3D TTriangle::ClosestPoint2(const TPoint3D& pSource) const {
  // s and t are the parameters of the unconstrained minimum, scaled by det = |e0|^2 |e1|^2 - (e0 .
  // e1)^2; det is zero for a degenerate triangle. The signs of s and t, and whether s + t reaches
  // det, choose the region.
  const TPoint3D e0 = Sub(B, A), e1 = Sub(C, A), v = Sub(A, pSource);
  const float a = DotPoint3D(e0, e0), b = DotPoint3D(e0, e1), c = DotPoint3D(e1, e1);
  const float d = DotPoint3D(e0, v), e = DotPoint3D(e1, v);
  const float det = float(double(a) * c - double(b) * b);
  float s = float(double(b) * e - double(c) * d);
  float t = float(double(b) * d - double(a) * e);
  // The sum in double: rounded to single it can reach det for a point just inside the
  // long edge, which would then be moved onto that edge.
  if (double(s) + t < det) {
    // Below the long edge with s < 0. When t < 0 and d < 0 as well, p is nearest the corner region
    // of A toward B and is clamped onto A-B; otherwise it is clamped onto A-C with s = 0.
    if (s < 0) {
      if (t < 0 && d < 0) {
        s = Clamp01(-d / double(a));
        t = 0;
      } else {
        s = 0;
        t = Clamp01(-e / double(c));
      }
    } else if (t < 0) {
      s = Clamp01(-d / double(a));
      t = 0;
    } else {
      // Interior region. For A (0,0,0), B (1,0,0), C (0,1,0) and p (0.25,0.25,1): a = c = det = 1,
      // b = 0, d = e = -0.25, so s = t = 0.25 and the result is (0.25,0.25,0).
      const float InvDet = float(1.0 / det);
      s = float(double(s) * InvDet);
      t = float(double(t) * InvDet);
    }
  } else {
    // Denom is |C - B|^2. On edge B-C the point is A + s e0 + (1 - s) e1, so s = 1 gives B.
    const float Denom = float(double(a) - 2.0 * b + c);
    if (s < 0) {
      // Beyond the long edge with s < 0: when c + e exceeds b + d the minimum lies on B-C;
      // otherwise it lies on A-C.
      if (double(c) + e > double(b) + d) {
        s = Clamp01((double(c) + e - b - d) / Denom);
        t = float(1.0 - s);
      } else {
        s = 0;
        t = Clamp01(-e / double(c));
      }
    } else if (t >= 0 || double(a) + d > double(b) + e) {
      s = Clamp01((double(c) + e - b - d) / Denom);
      t = float(1.0 - s);
    } else {
      // On the edge A-B (t = 0) the nearest parameter is -d / a.
      s = Clamp01(-d / double(a));
      t = 0;
    }
  }
  // Each component is built in double, then narrowed.
  return TPoint3D{float(A.X + double(e0.X) * s + double(e1.X) * t),
                  float(A.Y + double(e0.Y) * s + double(e1.Y) * t),
                  float(A.Z + double(e0.Z) * s + double(e1.Z) * t)};
}

void TTriangle::Transform(const TPoint3D& APos, const TMat3& ARot) {
  // Points are multiplied on the left (p * M, as in the other overload), so the rotation in the
  // left factor acts before the translation.
  Transform(ARot.ToMatrix3D() * TMatrix3D::CreateTranslation(APos));
}

void TTriangle::Transform(const TMatrix3D& AMat) {
  A = A * AMat;
  B = B * AMat;
  C = C * AMat;
}

bool TTriangle::IntersectsWith(const TAABB& AABB) const {
  return TSatTriangle::Create(*this).Overlaps(TSatBox::Create(AABB));
}

bool TTriangle::IntersectsWith(const TOBB& OBB) const {
  std::vector<TPoint3D> Corners;
  OBB.GetCorners(Corners);
  // The box's three orientation axes and its corners feed the 13-axis test.
  const TPoint3D U[3] = {OBB.Orientation.ex, OBB.Orientation.ey, OBB.Orientation.ez};
  return TriangleBoxOverlap(*this, U, Corners);
}

bool TTriangle::IntersectsWith(const TTriangle& ATriangle) const {
  const TPoint3D f[3] = {Sub(B, A), Sub(C, B), Sub(A, C)};
  const TPoint3D g[3] = {Sub(ATriangle.B, ATriangle.A), Sub(ATriangle.C, ATriangle.B),
                         Sub(ATriangle.A, ATriangle.C)};
  // Two triangle normals and the nine edge-by-edge cross products make 11 axes. Parallel edges
  // give a zero axis, which projects both triangles onto one point and cannot separate them.
  TPoint3D Axes[11] = {CrossPoint3D(f[0], f[1]), CrossPoint3D(g[0], g[1])};
  int n = 2;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      Axes[n++] = CrossPoint3D(g[i], f[j]);
  for (const TPoint3D& Axis : Axes)
    if (!Overlaps(Project(*this, Axis), Project(ATriangle, Axis)))
      return false;
  return true;
}

TPoint3D TTriangle::SatCrossEdge(const TPoint3D& A, const TPoint3D& B, const TPoint3D& C,
                                 const TPoint3D& D) {
  // Edges that compare parallel under RelativeEqual fall back to ab x (ab x (C - A)). Collinear
  // edges leave that zero as well, and the zero vector is returned.
  const TPoint3D ab = Sub(A, B), cd = Sub(C, D);
  TPoint3D n = CrossPoint3D(ab, cd);
  if (RelativeEqual(DotPoint3D(n, n), 0)) {
    // Parallel edges: try the axis in the plane of both edges, normal to the first.
    const TPoint3D Axis = CrossPoint3D(ab, Sub(C, A));
    n = CrossPoint3D(ab, Axis);
    if (RelativeEqual(DotPoint3D(n, n), 0))
      return TPoint3D{};
  }
  return n;
}

bool TTriangle::IntersectsWithRobust(const TTriangle& T) const {
  TPoint3D Axes[11] = {SatCrossEdge(A, B, B, C), SatCrossEdge(T.A, T.B, T.B, T.C)};
  const TPoint3D Other[3][2] = {{T.A, T.B}, {T.B, T.C}, {T.C, T.A}};
  const TPoint3D Own[3][2] = {{A, B}, {B, C}, {C, A}};
  int n = 2;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      Axes[n++] = SatCrossEdge(Other[i][0], Other[i][1], Own[j][0], Own[j][1]);
  for (const TPoint3D& Axis : Axes)
    if (!Overlaps(Project(*this, Axis), Project(T, Axis)) && !RelativeEqual(DotPoint3D(Axis, Axis), 0))
      return false;
  return true;
}

float TTriangle::Raycast(const TRaycastData& ARay) const {
  TTriangleHit Hit;
  // Answers the hit distance, or -1 on a miss; OnSegment rejects the -1.
  return CastTriangle(*this, ARay, Hit) ? Hit.T : -1;
}

bool TTriangle::Raycast(const TRaycastData& ARay, TRaycastResult* AResult) const {
  // The result is reset first, so a miss leaves no data from an earlier call.
  if (AResult)
    *AResult = TRaycastResult{};
  TTriangleHit Hit;
  if (!CastTriangle(*this, ARay, Hit))
    return false;
  if (AResult) {
    AResult->T = Hit.T;
    AResult->Hit = true;
    AResult->Point = Hit.Point;
    AResult->Normal = Hit.Normal;
  }
  return true;
}

bool TTriangle::Raycast(const TOBB& OBB, std::vector<TRaycastResult>& AResult) const {
  // Count rises at most once per edge, whether that edge is a triangle edge or a box edge.
  AResult.assign(15, TRaycastResult{});
  size_t Count = 0;
  for (int j = 0; j < 3; ++j) {
    const TLine Edge = GetLine(j, false);
    TRaycastResult Res;
    const auto Counts = [&](const TPoint3D& AStart, bool AInverse) {
      const float t = OBB.Raycast(MakeRay(AStart, Edge.GetDirection(AInverse)), &Res);
      // Each edge is cast from Start forward and, if that misses, from Stop backward; a hit counts
      // only within the edge length.
      return t > 0 && Res.Hit && Edge.Length() >= Res.T;
    };
    if (Counts(Edge.Start, false) || Counts(Edge.Stop, true))
      AResult[Count++] = Res;
  }
  const TPlane Plane = ToPlane();
  for (const TEdge& BoxEdge : OBB.GetEdges()) {
    const TLine Edge = TLine::Create(BoxEdge);
    TRaycastResult Res;
    const auto Counts = [&](const TPoint3D& AStart, bool AInverse) {
      // Box edges are cast against this triangle's plane; the hit must lie strictly within the
      // edge length, unlike the triangle-edge test above.
      return Plane.Raycast(MakeRay(AStart, Edge.GetDirection(AInverse)), &Res) && Res.Hit &&
             Edge.Length() > Res.T;
    };
    if (Counts(Edge.Start, false) || Counts(Edge.Stop, true))
      AResult[Count++] = Res;
  }
  // Trims the unused preset slots.
  AResult.resize(Count);
  return Count > 0;
}

bool TTriangle::Raycast(const TTriangle& ATriangle, std::vector<TRaycastResult>& AResult) const {
  AResult.assign(15, TRaycastResult{});
  size_t Count = 0;
  for (int j = 0; j < 3; ++j) {
    const TLine Edge = ATriangle.GetLine(j, false);
    TRaycastResult Res;
    const auto Counts = [&](const TPoint3D& AStart, bool AInverse) {
      // The other triangle's edges are cast at this triangle, so at most three results are kept.
      return Raycast(MakeRay(AStart, Edge.GetDirection(AInverse)), &Res) && Res.Hit &&
             Edge.Length() >= Res.T;
    };
    if (Counts(Edge.Start, false) || Counts(Edge.Stop, true))
      AResult[Count++] = Res;
  }
  AResult.resize(Count);
  return Count > 0;
}

} // namespace Vorlane
