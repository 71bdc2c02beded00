#pragma once
// The inner loops of the triangle tests, shared by the triangle methods and the
// hierarchy (not part of the public surface): the front-face ray cast and the 13-axis
// triangle-box overlap test. Both give exactly the numbers of the plain formulas; they
// only avoid work that cannot change a result.

#include "Vorlane.Utils.Geometry.Internal.h"
#include "Vorlane.Utils.Geometry.Triangles.h"

#include <algorithm>
#include <cmath>

namespace Vorlane::GeometryDetail {

// ---- ray casts ---------------------------------------------------------------------

/// The part of a barycentric weight that does not depend on the point: for the edge
/// x = P1 - P0 and the edge y, V is the component of x normal to y and Den = V . x.
struct TWeightAxis {
  TPoint3D V;
  double Den = 0;

  static TWeightAxis Create(const TPoint3D& x, const TPoint3D& y) {
    TWeightAxis W;
    W.V = Sub(x, Scale(y, Dot(x, y) / Dot(y, y)));
    W.Den = Dot(W.V, x);
    return W;
  }

  /// The weight of the corner P0 for the point p.
  float Weight(const TPoint3D& P0, const TPoint3D& p) const { return RoundSingle(1.0 - Dot(V, Sub(p, P0)) / Den); }
};

inline float BarycentricWeight(const TPoint3D& x, const TPoint3D& y, const TPoint3D& P0, const TPoint3D& p) {
  return TWeightAxis::Create(x, y).Weight(P0, p);
}

inline bool InUnitRange(float w) { return w >= 0 && w <= 1; }

/// The unit front normal, normalise((B - A) x (C - A)).
inline TPoint3D FrontNormal(const TTriangle& T) { return NormalizeOf(CrossOf(Sub(T.B, T.A), Sub(T.C, T.A))); }

/// The time at which the ray meets the plane N . p = ADistance from its front side;
/// false when it runs parallel, comes from behind, or meets it before its start.
inline bool FrontPlaneTime(const TPoint3D& N, float ADistance, const TRaycastData& ARay, float& t) {
  const float nd = DotSingle(ARay.Dir, N);
  if (nd >= 0)
    return false;
  t = RoundSingle((double(ADistance) - DotSingle(ARay.Start, N)) / nd);
  return t >= 0;
}

/// A front-face hit: the ray time, the point and the unit front normal.
struct TTriangleHit {
  float T = 0;
  TPoint3D Point;
  TPoint3D Normal;
};

/// The last two barycentric weights of p (of B and of C) lie in [0, 1].
inline bool InsideBeyondA(const TTriangle& T, const TPoint3D& p) {
  return InUnitRange(BarycentricWeight(Sub(T.C, T.B), Sub(T.C, T.A), T.B, p)) &&
         InUnitRange(BarycentricWeight(Sub(T.A, T.C), Sub(T.B, T.A), T.C, p));
}

/// The ray meets the front face of T at a time t >= 0 with all three barycentric weights
/// in [0, 1]. Weights are checked one by one, so a point outside the first edge costs
/// one weight, not three.
inline bool CastTriangle(const TTriangle& T, const TRaycastData& ARay, TTriangleHit& AHit) {
  const TPoint3D N = FrontNormal(T);
  float t;
  if (!FrontPlaneTime(N, DotSingle(N, T.A), ARay, t))
    return false;
  const TPoint3D p = MulAdd(ARay.Start, ARay.Dir, t);
  if (!InUnitRange(BarycentricWeight(Sub(T.B, T.A), Sub(T.B, T.C), T.A, p)) || !InsideBeyondA(T, p))
    return false;
  AHit = TTriangleHit{t, p, N};
  return true;
}

/// What CastTriangle computes from the triangle alone, kept for many rays: the front
/// plane and the first weight, which rejects most of the triangles a ray does not hit.
struct TRayTriangle {
  TPoint3D Normal;
  float Distance = 0;
  TWeightAxis WeightA;

  static TRayTriangle Create(const TTriangle& T) {
    TRayTriangle R;
    R.Normal = FrontNormal(T);
    R.Distance = DotSingle(R.Normal, T.A);
    R.WeightA = TWeightAxis::Create(Sub(T.B, T.A), Sub(T.B, T.C));
    return R;
  }

  /// CastTriangle for the triangle T this was made from.
  bool Cast(const TTriangle& T, const TRaycastData& ARay, TTriangleHit& AHit) const {
    float t;
    if (!FrontPlaneTime(Normal, Distance, ARay, t))
      return false;
    const TPoint3D p = MulAdd(ARay.Start, ARay.Dir, t);
    if (!InUnitRange(WeightA.Weight(T.A, p)) || !InsideBeyondA(T, p))
      return false;
    AHit = TTriangleHit{t, p, Normal};
    return true;
  }
};

// ---- triangle-box overlap ----------------------------------------------------------

/// The projection of points onto an axis: the smallest and largest dot product, a NaN
/// product never replacing a bound already set.
inline TInterval ProjectPoints(const TPoint3D* APoints, int ACount, const TPoint3D& AAxis) {
  TInterval Result{DotSingle(AAxis, APoints[0]), DotSingle(AAxis, APoints[0])};
  for (int i = 1; i < ACount; ++i) {
    const float p = DotSingle(AAxis, APoints[i]);
    Result.Min = std::min(Result.Min, p);
    Result.Max = std::max(Result.Max, p);
  }
  return Result;
}

inline TInterval ProjectTriangle(const TTriangle& T, const TPoint3D& AAxis) {
  const TPoint3D P[3] = {T.A, T.B, T.C};
  return ProjectPoints(P, 3, AAxis);
}

inline bool IntervalsOverlap(const TInterval& a, const TInterval& b) { return a.Max >= b.Min && b.Max >= a.Min; }

inline bool IsFinite(const TPoint3D& p) { return std::isfinite(p.X) && std::isfinite(p.Y) && std::isfinite(p.Z); }

/// An axis-aligned box ready for projections.
///
/// With finite corners and a finite axis the smallest projection is found without
/// looking at all eight corners: every product axis_i * corner_i is exact in double,
/// and the rounded sums and the final rounding to single never decrease when one
/// product grows, so the smallest projection is the one of the corner that takes, per
/// component, the bound that makes its product smallest; the largest likewise. On
/// the unit axes that is simply the box's own bound.
struct TSatBox {
  TCornerArray Corners;
  TPoint3D Low;  // per component the smaller bound
  TPoint3D High; // per component the larger bound
  bool Finite = false;

  static TSatBox Create(const TAABB& ABox) {
    TSatBox B;
    ABox.GetCorners(B.Corners);
    B.Low = TPoint3D{std::min(ABox.Min.X, ABox.Max.X), std::min(ABox.Min.Y, ABox.Max.Y), std::min(ABox.Min.Z, ABox.Max.Z)};
    B.High = TPoint3D{std::max(ABox.Min.X, ABox.Max.X), std::max(ABox.Min.Y, ABox.Max.Y), std::max(ABox.Min.Z, ABox.Max.Z)};
    B.Finite = IsFinite(ABox.Min) && IsFinite(ABox.Max);
    return B;
  }

  TInterval Project(const TPoint3D& AAxis) const {
    if (!Finite || !IsFinite(AAxis))
      return ProjectPoints(Corners.data(), 8, AAxis);
    const TPoint3D Lo{AAxis.X < 0 ? High.X : Low.X, AAxis.Y < 0 ? High.Y : Low.Y, AAxis.Z < 0 ? High.Z : Low.Z};
    const TPoint3D Hi{AAxis.X < 0 ? Low.X : High.X, AAxis.Y < 0 ? Low.Y : High.Y, AAxis.Z < 0 ? Low.Z : High.Z};
    return TInterval{DotSingle(AAxis, Lo), DotSingle(AAxis, Hi)};
  }

  /// The projection onto unit axis i (0 = x, 1 = y, 2 = z).
  TInterval ProjectUnit(int i) const {
    if (!Finite)
      return ProjectPoints(Corners.data(), 8, kUnitAxes[i]);
    return i == 0 ? TInterval{Low.X, High.X} : i == 1 ? TInterval{Low.Y, High.Y} : TInterval{Low.Z, High.Z};
  }

  static constexpr TPoint3D kUnitAxes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
};

/// A triangle ready for many overlap tests against axis-aligned boxes: the parts of the
/// separating axes and of the triangle's projections that do not depend on the box.
/// The axes are the three box normals, the triangle normal and the nine products of a
/// box normal with an edge; a box overlaps unless one of them separates the two.
struct TSatTriangle {
  TTriangle Triangle;
  TPoint3D Edges[3];  // B - A, C - B, A - C
  TPoint3D Normal;    // Edges[0] x Edges[1]
  TInterval Along[4]; // the triangle's projections onto x, y, z and Normal

  static TSatTriangle Create(const TTriangle& T) {
    TSatTriangle S;
    S.Triangle = T;
    S.Edges[0] = Sub(T.B, T.A);
    S.Edges[1] = Sub(T.C, T.B);
    S.Edges[2] = Sub(T.A, T.C);
    S.Normal = CrossOf(S.Edges[0], S.Edges[1]);
    for (int i = 0; i < 3; ++i)
      S.Along[i] = ProjectTriangle(T, TSatBox::kUnitAxes[i]);
    S.Along[3] = ProjectTriangle(T, S.Normal);
    return S;
  }

  bool Overlaps(const TSatBox& ABox) const { return OverlapsOnBoxAxes(ABox) && OverlapsOnOtherAxes(ABox); }

  /// The three box normals alone: most boxes a triangle misses are told apart here.
  bool OverlapsOnBoxAxes(const TSatBox& ABox) const {
    return IntervalsOverlap(Along[0], ABox.ProjectUnit(0)) && IntervalsOverlap(Along[1], ABox.ProjectUnit(1)) &&
           IntervalsOverlap(Along[2], ABox.ProjectUnit(2));
  }

  /// The triangle normal and the nine edge axes. A box that gets this far is nearly
  /// always overlapped, so all ten are tested without branches that would guess wrong.
  [[gnu::noinline]] bool OverlapsOnOtherAxes(const TSatBox& ABox) const {
    const auto Overlap = [](const TInterval& a, const TInterval& b) { return (a.Max >= b.Min) & (b.Max >= a.Min); };
    bool Result = Overlap(Along[3], ABox.Project(Normal));
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        const TPoint3D Axis = CrossOf(TSatBox::kUnitAxes[i], Edges[j]);
        Result &= Overlap(ProjectTriangle(Triangle, Axis), ABox.Project(Axis));
      }
    return Result;
  }
};

} // namespace Vorlane::GeometryDetail
