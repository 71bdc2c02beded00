/*
 * Implements ray casts, containment, corner and plane generation, and overlap tests for rays,
 * axis-aligned boxes, oriented boxes and planes, using the GeometryDetail helpers that compute in
 * double and round to single once. TAABB::Raycast and the two-argument TOBB::Raycast each fill
 * per-axis entry and exit times into Low and High arrays and pass them to SlabResult, which picks
 * the hit time or -1; the other ray casts wrap these or use the plane formula. TAABB corners
 * follow one bit layout that GetPlanes and TransformAABBToBoundingBox build on. TOBB corners come
 * from its orientation rows and half sizes, and GetEdges and GetAABB reuse that corner order.
 */
#include "Vorlane.Utils.Geometry.Boxes.h"

#include "Vorlane.Utils.Geometry.Internal.h"
#include "Vorlane.Utils.Vectors.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Vorlane {

using namespace GeometryDetail;

namespace {

// Seed for TOBB::GetAABB, so the first corner replaces both inverted bounds.
constexpr float kLargest = std::numeric_limits<float>::max();
// Tolerance for TPlane::Contains and for the squared cross length that tells parallel planes
// apart.
constexpr double kPlaneEpsilon = 1E-8;

// The slab method shared by the box ray casts: tmin is the largest entry time, tmax the
// smallest exit time. A zero direction gives infinities, a start on a slab plane with a
// zero direction gives NaN, which loses every comparison.
float SlabResult(const float (&ALow)[3], const float (&AHigh)[3]) {
  // Worked example: Low {1, 2, -3} and High {4, 5, 6} give per-axis entries 1, 2, -3, so tmin = 2;
  // exits 4, 5, 6 give tmax = 4; the result is 2.
  const float tmin =
      SlabMax(SlabMax(SlabMin(ALow[0], AHigh[0]), SlabMin(ALow[1], AHigh[1])), SlabMin(ALow[2], AHigh[2]));
  const float tmax =
      SlabMin(SlabMin(SlabMax(ALow[0], AHigh[0]), SlabMax(ALow[1], AHigh[1])), SlabMax(ALow[2], AHigh[2]));
  // The whole box lies behind the ray start.
  if (tmax < 0)
    return -1;
  // The per-axis intervals do not share a time; tmax equal to tmin still counts as a grazing hit.
  if (tmax < tmin)
    return -1;
  // A negative entry time means the start is inside, so the exit time is returned.
  return tmin < 0 ? tmax : tmin;
}

// Any index other than 0 or 1 yields Z.
float Component(const TPoint3D& P, int i) { return i == 0 ? P.X : (i == 1 ? P.Y : P.Z); }

} // namespace

// ---- TRaycastData ------------------------------------------------------------------

void TRaycastData::Set(const TPoint3D& AStartPoint, const TPoint3D& ADirection, float AEndPointTime) {
  Start = AStartPoint;
  Dir = ADirection;
  T = AEndPointTime;
}

// Reads Toi, not T, so the point is only meaningful once the caller has set Toi.
TPoint3D TRaycastData::GetImpactPoint() const { return MulAdd(Start, Dir, Toi); }

// ---- helpers -----------------------------------------------------------------------

bool RelativeEqual(float a, float b) {
  // The floor of 1 makes this an absolute tolerance near zero: compared with 0, as TOBB::Raycast
  // does, a counts as equal only when |a| <= 1E-8.
  const double Scale = std::max({1.0, std::fabs(double(a)), std::fabs(double(b))});
  return std::fabs(double(a) - b) <= 1E-8 * Scale;
}

// Per-axis interval test; equal bounds pass on every axis.
bool AABBOverlap(const TAABB& ABox, const TAABB& AOther) {
  if (AOther.Min.X > ABox.Max.X || ABox.Min.X > AOther.Max.X)
    return false;
  if (AOther.Min.Y > ABox.Max.Y || ABox.Min.Y > AOther.Max.Y)
    return false;
  if (AOther.Min.Z > ABox.Max.Z || ABox.Min.Z > AOther.Max.Z)
    return false;
  return true;
}

// All eight corners are transformed as row vectors (C * AMatrix), so the resulting box covers the
// rotated box.
TBoundingBox TransformAABBToBoundingBox(const TAABB& ABox, const TMatrix3D& AMatrix) {
  TCornerArray Corners;
  ABox.GetCorners(Corners);
  for (TPoint3D& C : Corners)
    C = C * AMatrix;
  return TBoundingBox::Create(std::span<const TPoint3D>(Corners));
}

// ---- TAABB -------------------------------------------------------------------------

TAABB TAABB::Create(float X, float Y, float Z) {
  // Example: Create(2, 4, 6) gives Min (-1, -2, -3) and Max (1, 2, 3).
  const TPoint3D Half{float(X / 2.0), float(Y / 2.0), float(Z / 2.0)};
  return TAABB{Negate(Half), Half};
}

TAABB TAABB::CreateFromOrigin(const TPoint3D& AOrigin, const TPoint3D& ASize, const TPoint3D& AOffset) {
  // AOffset shifts both corners, so it moves the box without changing its size.
  return TAABB{Add(AOrigin, AOffset), Add(Add(AOrigin, ASize), AOffset)};
}

TAABB TAABB::FromMinMax(const TPoint3D& AMin, const TPoint3D& AMax) { return TAABB{AMin, AMax}; }

TAABB TAABB::FromBoundingBox(const TBoundingBox& ABox) {
  return TAABB{ABox.TopLeftNear(), ABox.BottomRightFar()};
}

bool TAABB::Contains(const TPoint3D& P) const {
  return P.X >= Min.X && P.Y >= Min.Y && P.Z >= Min.Z && P.X <= Max.X && P.Y <= Max.Y &&
         P.Z <= Max.Z;
}

bool TAABB::Contains(const TAABB& AOther) const {
  return AOther.Min.X >= Min.X && AOther.Min.Y >= Min.Y && AOther.Min.Z >= Min.Z &&
         AOther.Max.X <= Max.X && AOther.Max.Y <= Max.Y && AOther.Max.Z <= Max.Z;
}

// Example: a 1 x 2 x 3 box gives 2 * (2 + 3 + 6) = 22.
float TAABB::SurfaceArea() const {
  const double dx = double(Max.X) - Min.X, dy = double(Max.Y) - Min.Y, dz = double(Max.Z) - Min.Z;
  return float(2.0 * (dx * dy + dx * dz + dy * dz));
}

float TAABB::Raycast(const TRaycastData& ARay) const {
  float Low[3], High[3];
  for (int i = 0; i < 3; ++i) {
    const float s = Component(ARay.Start, i), d = Component(ARay.Dir, i);
    // Difference and quotient in double, rounded once; a zero d still gives the
    // infinities (or NaN) the slab comparisons rely on.
    Low[i] = RoundSingle((double(Component(Min, i)) - s) / d);
    High[i] = RoundSingle((double(Component(Max, i)) - s) / d);
  }
  return SlabResult(Low, High);
}

bool TAABB::Raycast(const TRaycastData& ARay, TRaycastResult& ARes) const {
  // ARes.T receives -1 on a miss as well.
  const float t = Raycast(ARay);
  ARes.T = t;
  if (t < 0) {
    ARes.Normal = TPoint3D{};
    ARes.Hit = false;
    ARes.Point = TPoint3D{};
    return false;
  }
  // The normal is copied from the ray, not derived from the face that was hit.
  ARes.Normal = ARay.Normal;
  ARes.Hit = true;
  ARes.Point = MulAdd(ARay.Start, ARay.Dir, t);
  return true;
}

TAABB TAABB::Combine(const TAABB& B) const {
  return TAABB{MinPoint3D(Min, B.Min), MaxPoint3D(Max, B.Max)};
}

TPoint3D TAABB::GetSize() const { return AbsPoint3D(Sub(Max, Min)); }

TPoint3D TAABB::GetExtent() const { return Scale(GetSize(), 0.5); }

TPoint3D TAABB::GetPosition() const { return Add(Min, GetExtent()); }

// Example: k = 5 sets bits 0 and 2, giving (Max.X, Min.Y, Max.Z).
void TAABB::GetCorners(TCornerArray& APoints) const {
  for (int k = 0; k < 8; ++k)
    APoints[k] = TPoint3D{(k & 1) ? Max.X : Min.X, (k & 2) ? Max.Y : Min.Y, (k & 4) ? Max.Z : Min.Z};
}

void TAABB::GetPlanes(std::vector<TVector3D>& APlanes) const {
  TCornerArray c;
  GetCorners(c);
  // By the corner bit layout, the triples lie on the faces z = Min.Z, z = Max.Z, y = Min.Y, y =
  // Max.Y, x = Max.X and x = Min.X, in that order; each normal's direction follows the order of
  // its three corners.
  static constexpr int kFaces[6][3] = {{3, 1, 0}, {7, 5, 4}, {1, 0, 4}, {3, 2, 6}, {3, 1, 5}, {2, 0, 4}};
  // assign resizes to six and clears any earlier contents.
  APlanes.assign(6, TVector3D{});
  for (int k = 0; k < 6; ++k)
    APlanes[k] = TPlane::Create(c[kFaces[k][0]], c[kFaces[k][1]], c[kFaces[k][2]]).ToVector3D();
}

void TAABB::Transform(const TPoint3D& APos, const TMat3&) {
  // Min and Max move by the same amount, so the size is kept.
  Min = Add(Min, APos);
  Max = Add(Max, APos);
}

// AFactor is applied on both sides, so each size component grows by 2 * AFactor; a negative factor
// shrinks the box.
TAABB TAABB::Inflate(float AFactor) const {
  const TPoint3D F{AFactor, AFactor, AFactor};
  return TAABB{Sub(Min, F), Add(Max, F)};
}

namespace {

// Starts at the centre and moves to the first corner that ABetter prefers over the
// best so far; the centre wins ties, and so does the earlier corner.
template <class F>
void PickCorner(const TAABB& ABox, const TPoint3D& APos, TPoint3D& APt, float& ADistance, F ABetter) {
  APt = ABox.GetPosition();
  ADistance = Distance(APos, APt);
  TCornerArray Corners;
  ABox.GetCorners(Corners);
  for (const TPoint3D& C : Corners) {
    const float d = Distance(APos, C);
    // The strict comparison keeps the earlier candidate on ties.
    if (ABetter(d, ADistance)) {
      APt = C;
      ADistance = d;
    }
  }
}

} // namespace

void TAABB::GetClosestPointAndDistance(const TPoint3D& APos, TPoint3D& APt, float& ADistance) const {
  // Only the nine candidates are compared, so a point inside the box gets a nonzero distance
  // unless it coincides with one of them.
  PickCorner(*this, APos, APt, ADistance, [](float d, float best) { return d < best; });
}

void TAABB::GetFarestPointAndDistance(const TPoint3D& APos, TPoint3D& APt, float& ADistance) const {
  PickCorner(*this, APos, APt, ADistance, [](float d, float best) { return d > best; });
}

TPoint3D TAABB::GetVertexP(const TPoint3D& N) const {
  // The corner farthest along N; a zero component picks Max. Example: N = (1, -1, 0) gives (Max.X,
  // Min.Y, Max.Z).
  return TPoint3D{N.X >= 0 ? Max.X : Min.X, N.Y >= 0 ? Max.Y : Min.Y, N.Z >= 0 ? Max.Z : Min.Z};
}

TPoint3D TAABB::GetVertexN(const TPoint3D& N) const {
  // The corner opposite GetVertexP; a zero component picks Min.
  return TPoint3D{N.X >= 0 ? Min.X : Max.X, N.Y >= 0 ? Min.Y : Max.Y, N.Z >= 0 ? Min.Z : Max.Z};
}

// ---- TOBB --------------------------------------------------------------------------

TOBB TOBB::Create(const TPoint3D& ASize, const TPoint3D& APosition, const TMat3& AOrientation) {
  return TOBB{APosition, ASize, AOrientation};
}

TPoint3D& TOBB::GetAxis(int AIndex) { return Orientation.GetRow(AIndex); }

const TPoint3D& TOBB::GetAxis(int AIndex) const { return Orientation.GetRow(AIndex); }

bool TOBB::Contains(const TPoint3D& APoint) const {
  const TPoint3D d = Sub(APoint, Position);
  for (int i = 0; i < 3; ++i) {
    // The projection equals a distance along the axis only when the orientation rows have unit
    // length; faces count as inside.
    const float Proj = DotPoint3D(d, GetAxis(i));
    const float s = Component(Size, i);
    if (Proj > s || Proj < -s)
      return false;
  }
  return true;
}

void TOBB::GetCorners(std::vector<TPoint3D>& AVertices) const {
  // Corner 0 is (+, +, +) and corner 4 is (-, -, -); the index pairs in GetEdges depend on this
  // order.
  static constexpr int kSigns[8][3] = {{+1, +1, +1}, {-1, +1, +1}, {+1, -1, +1}, {+1, +1, -1},
                                       {-1, -1, -1}, {+1, -1, -1}, {-1, +1, -1}, {-1, -1, +1}};
  const TPoint3D U0 = Scale(GetAxis(0), Size.X), U1 = Scale(GetAxis(1), Size.Y),
                 U2 = Scale(GetAxis(2), Size.Z);
  AVertices.resize(8);
  for (int k = 0; k < 8; ++k) {
    const auto& S = kSigns[k];
    AVertices[k] = TPoint3D{float(double(Position.X) + S[0] * U0.X + S[1] * U1.X + S[2] * U2.X),
                            float(double(Position.Y) + S[0] * U0.Y + S[1] * U1.Y + S[2] * U2.Y),
                            float(double(Position.Z) + S[0] * U0.Z + S[1] * U1.Z + S[2] * U2.Z)};
  }
}

std::vector<TEdge> TOBB::GetEdges() const {
  // Each pair differs in exactly one sign of kSigns, four pairs per axis, e.g. {4, 5} differ only
  // in X.
  static constexpr int kEdges[12][2] = {{4, 5}, {5, 3}, {3, 6}, {6, 4}, {7, 2}, {2, 0},
                                        {0, 1}, {1, 7}, {2, 5}, {7, 4}, {0, 3}, {1, 6}};
  std::vector<TPoint3D> c;
  GetCorners(c);
  std::vector<TEdge> Result(12);
  for (int k = 0; k < 12; ++k)
    Result[k] = TEdge{c[kEdges[k][0]], c[kEdges[k][1]]};
  return Result;
}

TAABB TOBB::GetAABB() const {
  std::vector<TPoint3D> c;
  GetCorners(c);
  TAABB Result{TPoint3D{kLargest, kLargest, kLargest}, TPoint3D{-kLargest, -kLargest, -kLargest}};
  for (const TPoint3D& P : c) {
    Result.Min = TPoint3D{std::min(Result.Min.X, P.X), std::min(Result.Min.Y, P.Y), std::min(Result.Min.Z, P.Z)};
    Result.Max = TPoint3D{std::max(Result.Max.X, P.X), std::max(Result.Max.Y, P.Y), std::max(Result.Max.Z, P.Z)};
  }
  return Result;
}

// Example: with identity axes, Size (1, 1, 1) and a point at offset (3, 0.5, 0) from the centre,
// the clamps give (1, 0.5, 0) added to Position.
TPoint3D TOBB::ClosestPoint(const TPoint3D& APoint) const {
  const TPoint3D d = Sub(APoint, Position);
  TPoint3D Result = Position;
  for (int i = 0; i < 3; ++i) {
    const float s = Component(Size, i);
    // std::clamp requires -s <= s, so Size components must not be negative.
    const float Dist = std::clamp(DotPoint3D(d, GetAxis(i)), -s, s);
    Result = MulAdd(Result, GetAxis(i), Dist);
  }
  return Result;
}

float TOBB::Raycast(const TRaycastData& ARay) const { return Raycast(ARay, nullptr); }

float TOBB::Raycast(const TRaycastData& ARay, TRaycastResult* AResult) const {
  // Reset first, so every miss leaves a default result.
  if (AResult)
    *AResult = TRaycastResult{};
  // Vector from the ray start to the box centre.
  const TPoint3D p = Sub(Position, ARay.Start);
  float Low[3], High[3];
  for (int i = 0; i < 3; ++i) {
    float f = DotPoint3D(GetAxis(i), ARay.Dir);
    const float e = DotPoint3D(GetAxis(i), p);
    const float s = Component(Size, i);
    if (RelativeEqual(f, 0)) {
      // Parallel to this slab: a start outside it can never enter the box.
      if (-e - s > 0 || -e + s < 0)
        return -1;
      // A start inside the slab keeps the division finite; the tiny divisor gives large times of
      // opposite sign that leave this axis without effect.
      f = 1E-5f;
    }
    // With f < 0 Low is the earlier time, with f > 0 the later one; SlabResult takes per-axis
    // minimum and maximum, so either order works.
    Low[i] = float((double(e) + s) / f);
    High[i] = float((double(e) - s) / f);
  }
  const float t = SlabResult(Low, High);
  if (t < 0)
    return -1;
  if (AResult) {
    AResult->T = t;
    AResult->Hit = true;
    AResult->Point = MulAdd(ARay.Start, ARay.Dir, t);
    // Unit vector from the hit point to the centre, not a face normal.
    AResult->Normal = NormalizePoint3D(Sub(Position, AResult->Point));
  }
  return t;
}

// ---- TPlane ------------------------------------------------------------------------

TPlane TPlane::CreateEmpty(int) { return TPlane{}; }

TPlane TPlane::Create(const TPoint3D& ANormal, float ADistance) { return TPlane{ANormal, ADistance}; }

TPlane TPlane::Create(const TPoint3D& ANormal, const TPoint3D& APoint) {
  return TPlane{NormalizePoint3D(ANormal), -DotPoint3D(APoint, ANormal)};
}

TPlane TPlane::Create(const TPoint3D& P1, const TPoint3D& P2, const TPoint3D& P3) {
  // The normal direction follows (P2 - P1) x (P3 - P1); collinear points give a zero cross
  // product, which normalisation leaves as a zero normal.
  const TPoint3D N = NormalizePoint3D(CrossPoint3D(Sub(P2, P1), Sub(P3, P1)));
  return TPlane{N, -DotPoint3D(P1, N)};
}

TPlane TPlane::Create(const TVector3D& AVector) {
  // W becomes Distance, the inverse of ToVector3D.
  return TPlane{TPoint3D{AVector.X, AVector.Y, AVector.Z}, AVector.W};
}

TVector3D TPlane::ToVector3D() const { return TVector3D{Normal.X, Normal.Y, Normal.Z, Distance}; }

bool TPlane::Contains(const TPoint3D& p) const { return Dot(Normal, p) - Distance < kPlaneEpsilon; }

TPoint3D TPlane::ClosestPoint(const TPoint3D& p) const {
  // Moves p along Normal by its offset from the plane; the result lies on the plane only for a
  // unit normal.
  return MulAdd(p, Normal, -(Dot(Normal, p) - Distance));
}

float TPlane::SignedDistance(const TPoint3D& APoint) const { return float(Dot(Normal, APoint) + Distance); }

bool TPlane::IntersectsWith(const TOBB& AOBB) const {
  const TMat3& R = AOBB.Orientation;
  // The box's projection radius on the normal: each half size times the absolute cosine of its
  // axis with the normal.
  const double Reach = AOBB.Size.X * std::fabs(Dot(Normal, R.ex)) +
                       AOBB.Size.Y * std::fabs(Dot(Normal, R.ey)) +
                       AOBB.Size.Z * std::fabs(Dot(Normal, R.ez));
  return std::fabs(Dot(Normal, AOBB.Position) - Distance) <= Reach;
}

bool TPlane::IntersectsWith(const TAABB& AAABB) const {
  const TPoint3D c = AAABB.GetPosition();
  const TPoint3D s = AAABB.GetSize();
  const double Reach = s.X * std::fabs(double(Normal.X)) + s.Y * std::fabs(double(Normal.Y)) +
                       s.Z * std::fabs(double(Normal.Z));
  return std::fabs(Dot(Normal, c) - Distance) <= Reach;
}

bool TPlane::IntersectsWith(const TPlane& APlane) const {
  const TPoint3D Cross = CrossPoint3D(Normal, APlane.Normal);
  // Compares the squared length of the cross product with kPlaneEpsilon.
  if (std::fabs(Dot(Cross, Cross)) >= kPlaneEpsilon)
    return true; // planes that are not parallel always meet
  // Parallel planes meet only when they are one plane: compare their distances from the
  // origin along the first normal.
  const double L1 = std::sqrt(Dot(Normal, Normal)), L2 = std::sqrt(Dot(APlane.Normal, APlane.Normal));
  // A zero or NaN normal length counts as no intersection.
  if (!(L1 > 0) || !(L2 > 0))
    return false;
  // Opposite normals flip the second distance. Example: (0, 0, 1) with Distance 2 and (0, 0, -1)
  // with Distance -2 both give 2, one plane.
  const double Sign = Dot(Normal, APlane.Normal) < 0 ? -1.0 : 1.0;
  const double d1 = Distance / L1, d2 = Sign * APlane.Distance / L2;
  // Relative tolerance 1E-6, absolute below magnitude 1.
  return std::fabs(d1 - d2) <= 1E-6 * std::max({1.0, std::fabs(d1), std::fabs(d2)});
}

float TPlane::Raycast(const TRaycastData& ARay) const {
  const float nd = DotPoint3D(ARay.Dir, Normal);
  // Rejects rays parallel to the plane and rays on its normal's side moving away from it.
  if (nd >= 0)
    return -1;
  // Example: Normal (0, 0, 1), Distance 2, Start (0, 0, 5), Dir (0, 0, -1) give t = (2 - 5) / -1 =
  // 3, meeting z = 2.
  const float t = float((double(Distance) - DotPoint3D(ARay.Start, Normal)) / nd);
  return t >= 0 ? t : -1;
}

bool TPlane::Raycast(const TRaycastData& ARay, TRaycastResult* AResult) const {
  if (AResult)
    *AResult = TRaycastResult{};
  const float t = Raycast(ARay);
  if (t < 0)
    return false;
  if (AResult) {
    AResult->T = t;
    AResult->Hit = true;
    AResult->Point = MulAdd(ARay.Start, ARay.Dir, t);
    // Normalised copy; the plane's own Normal may not be unit length.
    AResult->Normal = NormalizePoint3D(Normal);
  }
  return true;
}

} // namespace Vorlane
