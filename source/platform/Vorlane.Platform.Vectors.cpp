/*
 * Implements the out-of-line operations of the 3D value types: products, lengths and normalising
 * of points, homogeneous vectors and quaternions, the 3x3 product, box construction, union and
 * fitting, and a ray-plane test. Each routine widens its single operands to double through D,
 * computes in double and narrows each stored result once through S. The normalising routines
 * return a fallback value instead of dividing when the length is at most CEpsilon2. The box
 * routines take Left, Top and Near as the minimum corner throughout.
 */
#include "Vorlane.Platform.Vectors.h"

#include <algorithm>
#include <cmath>

namespace Vorlane {

namespace {

constexpr float S(double AValue) { return static_cast<float>(AValue); }
constexpr double D(float AValue) { return static_cast<double>(AValue); }

} // namespace

// ---- TPoint3D ----

float TPoint3D::DotProduct(TPoint3D B) const {
  // Each product of two singles is exact in double, so only the two additions and the final
  // narrowing round.
  return S(D(X) * B.X + D(Y) * B.Y + D(Z) * B.Z);
}

TPoint3D TPoint3D::CrossProduct(TPoint3D B) const {
  // Right-handed order: (1, 0, 0) x (0, 1, 0) gives (0, 0, 1).
  return {S(D(Y) * B.Z - D(Z) * B.Y), S(D(Z) * B.X - D(X) * B.Z), S(D(X) * B.Y - D(Y) * B.X)};
}

float TPoint3D::Length() const { return S(std::sqrt(D(X) * X + D(Y) * Y + D(Z) * Z)); }

float TPoint3D::Distance(TPoint3D B) const { return (*this - B).Length(); }

TPoint3D TPoint3D::Normalize() const {
  const double L = std::sqrt(D(X) * X + D(Y) * Y + D(Z) * Z);
  // A length at or below 1E-30 returns the vector as it is, so a zero vector stays zero rather
  // than being divided by zero; (3, 4, 0) has length 5 and becomes (0.6, 0.8, 0).
  if (L <= CEpsilon2) return *this;
  return {S(X / L), S(Y / L), S(Z / L)};
}

TPoint3D TPoint3D::TransformDirection(const TMatrix3D& M) const {
  // Only the upper 3x3 block is read, so m41..m43 never enter.
  return {S(D(X) * M.m11 + D(Y) * M.m21 + D(Z) * M.m31),
          S(D(X) * M.m12 + D(Y) * M.m22 + D(Z) * M.m32),
          S(D(X) * M.m13 + D(Y) * M.m23 + D(Z) * M.m33)};
}

TPoint3D operator*(TPoint3D A, const TMatrix3D& M) {
  // The implicit w of 1 adds the translation row, and the fourth column is not read, so no
  // projection applies: with translation (1, 2, 3) the origin maps to (1, 2, 3).
  return {S(D(A.X) * M.m11 + D(A.Y) * M.m21 + D(A.Z) * M.m31 + M.m41),
          S(D(A.X) * M.m12 + D(A.Y) * M.m22 + D(A.Z) * M.m32 + M.m42),
          S(D(A.X) * M.m13 + D(A.Y) * M.m23 + D(A.Z) * M.m33 + M.m43)};
}

bool SameValue(TPoint3D A, TPoint3D B, float AEpsilon) {
  return SameValue(A.X, B.X, AEpsilon) && SameValue(A.Y, B.Y, AEpsilon) &&
         SameValue(A.Z, B.Z, AEpsilon);
}

// ---- TVector3D ----

float TVector3D::Length() const {
  return S(std::sqrt(D(X) * X + D(Y) * Y + D(Z) * Z + D(W) * W));
}

TPoint3D TVector3D::ToPoint3D() const {
  // With W near zero the value stands for a direction and x, y, z pass through; otherwise (2, 4,
  // 6, 2) becomes (1, 2, 3).
  if (std::fabs(W) <= CSingleResolution) return {X, Y, Z};
  return {S(D(X) / W), S(D(Y) / W), S(D(Z) / W)};
}

TVector3D operator+(TVector3D A, TVector3D B) {
  return {S(D(A.X) + B.X), S(D(A.Y) + B.Y), S(D(A.Z) + B.Z), S(D(A.W) + B.W)};
}

TVector3D operator-(TVector3D A, TVector3D B) {
  return {S(D(A.X) - B.X), S(D(A.Y) - B.Y), S(D(A.Z) - B.Z), S(D(A.W) - B.W)};
}

TVector3D operator*(TVector3D A, float F) {
  return {S(D(A.X) * F), S(D(A.Y) * F), S(D(A.Z) * F), S(D(A.W) * F)};
}

TVector3D operator*(TVector3D A, const TMatrix3D& M) {
  // All four columns are used, so a projection's m34 fills W, which ToPoint3D then divides out.
  return {S(D(A.X) * M.m11 + D(A.Y) * M.m21 + D(A.Z) * M.m31 + D(A.W) * M.m41),
          S(D(A.X) * M.m12 + D(A.Y) * M.m22 + D(A.Z) * M.m32 + D(A.W) * M.m42),
          S(D(A.X) * M.m13 + D(A.Y) * M.m23 + D(A.Z) * M.m33 + D(A.W) * M.m43),
          S(D(A.X) * M.m14 + D(A.Y) * M.m24 + D(A.Z) * M.m34 + D(A.W) * M.m44)};
}

// ---- TQuaternion3D ----

TQuaternion3D TQuaternion3D::Create(TPoint3D AAxis, float ARadians) {
  const TPoint3D Axis = AAxis.Normalize();
  // Axis (0, 0, 2) and a half turn normalise to (0, 0, 1) with Half = pi/2, giving imaginary part
  // (0, 0, 1) and a real part of about 0.
  const double Half = D(ARadians) / 2;
  const double Sine = std::sin(Half);
  return {{S(Axis.X * Sine), S(Axis.Y * Sine), S(Axis.Z * Sine)}, S(std::cos(Half))};
}

TQuaternion3D TQuaternion3D::Create(const TMatrix3D& M) {
  const double Trace = D(M.m11) + M.m22 + M.m33;
  double X, Y, Z, W;
  // In this branch w = sqrt(trace + 1) / 2 and F = 0.5 / Root = 1 / (4w); the identity has trace
  // 3, so Root is 2, w is 1 and x, y, z are 0.
  if (Trace > CEpsilon) {
    const double Root = std::sqrt(Trace + 1);
    const double F = 0.5 / Root;
    // The differences are taken column-wise: for the matrix TMatrix3D::Create builds from (x, 0,
    // 0, w), m32 - m23 = -4xw, which yields -x here.
    X = (D(M.m32) - M.m23) * F;
    Y = (D(M.m13) - M.m31) * F;
    Z = (D(M.m21) - M.m12) * F;
    W = 0.5 * Root;
  } else if (M.m11 > M.m22 && M.m11 > M.m33) {
    const double G = 2 * std::sqrt(std::max(1 + D(M.m11) - M.m22 - M.m33, D(CEpsilon)));
    X = G / 4;
    Y = (D(M.m12) + M.m21) / G;
    Z = (D(M.m13) + M.m31) / G;
    W = (D(M.m32) - M.m23) / G;
  } else if (M.m22 > M.m33) {
    const double G = 2 * std::sqrt(std::max(1 + D(M.m22) - M.m11 - M.m33, D(CEpsilon)));
    X = (D(M.m12) + M.m21) / G;
    Y = G / 4;
    Z = (D(M.m23) + M.m32) / G;
    W = (D(M.m13) - M.m31) / G;
  } else {
    const double G = 2 * std::sqrt(std::max(1 + D(M.m33) - M.m11 - M.m22, D(CEpsilon)));
    X = (D(M.m13) + M.m31) / G;
    Y = (D(M.m23) + M.m32) / G;
    Z = G / 4;
    W = (D(M.m21) - M.m12) / G;
  }
  // The final Normalize takes out the rounding left by whichever branch ran.
  return TQuaternion3D{{S(X), S(Y), S(Z)}, S(W)}.Normalize();
}

float TQuaternion3D::Length() const {
  return S(std::sqrt(D(ImagPart.X) * ImagPart.X + D(ImagPart.Y) * ImagPart.Y +
                     D(ImagPart.Z) * ImagPart.Z + D(RealPart) * RealPart));
}

TQuaternion3D TQuaternion3D::Normalize() const {
  // The length is kept in double: for components near the largest single it does
  // not fit a single, and its reciprocal would turn the quaternion into zeros.
  const double L = std::sqrt(D(ImagPart.X) * ImagPart.X + D(ImagPart.Y) * ImagPart.Y +
                             D(ImagPart.Z) * ImagPart.Z + D(RealPart) * RealPart);
  // A null quaternion becomes the identity rotation, whereas TPoint3D::Normalize returns a short
  // vector unchanged.
  if (L <= CEpsilon2) return Identity();
  const double F = 1.0 / L;
  return {{S(ImagPart.X * F), S(ImagPart.Y * F), S(ImagPart.Z * F)}, S(RealPart * F)};
}

TQuaternion3D operator*(const TQuaternion3D& A, const TQuaternion3D& B) {
  const double AX = A.ImagPart.X, AY = A.ImagPart.Y, AZ = A.ImagPart.Z, AW = A.RealPart;
  const double BX = B.ImagPart.X, BY = B.ImagPart.Y, BZ = B.ImagPart.Z, BW = B.RealPart;
  // With A = i (1, 0, 0, 0) and B = j (0, 1, 0, 0) only AX*BY survives, in the z component, giving
  // k (0, 0, 1, 0).
  return {{S(AW * BX + AX * BW + AY * BZ - AZ * BY), S(AW * BY - AX * BZ + AY * BW + AZ * BX),
           S(AW * BZ + AX * BY - AY * BX + AZ * BW)},
          S(AW * BW - AX * BX - AY * BY - AZ * BZ)};
}

// ---- TMatrix ----

TMatrix operator*(const TMatrix& A, const TMatrix& B) {
  // Entry (i, j) is row i of A against column j of B, as in the 4x4 product.
  return {S(D(A.m11) * B.m11 + D(A.m12) * B.m21 + D(A.m13) * B.m31),
          S(D(A.m11) * B.m12 + D(A.m12) * B.m22 + D(A.m13) * B.m32),
          S(D(A.m11) * B.m13 + D(A.m12) * B.m23 + D(A.m13) * B.m33),
          S(D(A.m21) * B.m11 + D(A.m22) * B.m21 + D(A.m23) * B.m31),
          S(D(A.m21) * B.m12 + D(A.m22) * B.m22 + D(A.m23) * B.m32),
          S(D(A.m21) * B.m13 + D(A.m22) * B.m23 + D(A.m23) * B.m33),
          S(D(A.m31) * B.m11 + D(A.m32) * B.m21 + D(A.m33) * B.m31),
          S(D(A.m31) * B.m12 + D(A.m32) * B.m22 + D(A.m33) * B.m32),
          S(D(A.m31) * B.m13 + D(A.m32) * B.m23 + D(A.m33) * B.m33)};
}

// ---- TBoundingBox ----

TBoundingBox TBoundingBox::Create(std::span<const TPoint3D> APoints) {
  if (APoints.empty()) return {};
  // Seeding with the first point needs no sentinel values: points (1, 5, 0) and (3, 2, 4) give
  // Left 1, Top 2, Near 0, Right 3, Bottom 5, Far 4.
  TBoundingBox R{APoints[0].X, APoints[0].Y, APoints[0].Z,
                 APoints[0].X, APoints[0].Y, APoints[0].Z};
  for (const TPoint3D& P : APoints.subspan(1)) {
    R.Left = std::min(R.Left, P.X);
    R.Top = std::min(R.Top, P.Y);
    R.Near = std::min(R.Near, P.Z);
    R.Right = std::max(R.Right, P.X);
    R.Bottom = std::max(R.Bottom, P.Y);
    R.Far = std::max(R.Far, P.Z);
  }
  return R;
}

TPoint3D TBoundingBox::CenterPoint() const {
  // Adding in double before halving keeps the sum of two large singles from overflowing.
  return {S((D(Left) + Right) / 2), S((D(Top) + Bottom) / 2), S((D(Near) + Far) / 2)};
}

TBoundingBox TBoundingBox::Union(const TBoundingBox& B) const {
  // Empty means any extent is zero or less, so a flat box, such as one of zero depth, is dropped
  // from the union; when both are empty B is returned.
  if (IsEmpty()) return B;
  if (B.IsEmpty()) return *this;
  return {std::min(Left, B.Left),   std::min(Top, B.Top),       std::min(Near, B.Near),
          std::max(Right, B.Right), std::max(Bottom, B.Bottom), std::max(Far, B.Far)};
}

TBoundingBox TBoundingBox::FitInto(const TBoundingBox& T, float& ARatio) const {
  ARatio = 1;
  if (T.Width() <= 0 || T.Height() <= 0 || T.Depth() <= 0) return *this;
  // The largest ratio makes the box fit on every axis: a 4 x 2 x 2 box in a 2 x 2 x 2 target has
  // ratios 2, 1, 1, so r is 2 and the result is 2 x 1 x 1; a 1 x 1 x 1 box gets r = 0.5 and grows
  // to 2 x 2 x 2.
  const double Ratio = std::max({D(Width()) / T.Width(), D(Height()) / T.Height(),
                                 D(Depth()) / T.Depth()});
  // A box without extent cannot be scaled up to fill the target; it is only centred.
  const double R = Ratio > 0 ? Ratio : 1.0;
  ARatio = S(R);
  // The scaled extents are laid out symmetrically about the target's centre.
  const double W = Width() / R, H = Height() / R, Dp = Depth() / R;
  const TPoint3D C = T.CenterPoint();
  return {S(C.X - W / 2), S(C.Y - H / 2), S(C.Z - Dp / 2),
          S(C.X + W / 2), S(C.Y + H / 2), S(C.Z + Dp / 2)};
}

TBoundingBox TBoundingBox::FitInto(const TBoundingBox& ATarget) const {
  float Ratio;
  return FitInto(ATarget, Ratio);
}

// ---- Ray casts ----

bool RayCastPlaneIntersect(TPoint3D ARayPos, TPoint3D ARayDir, TPoint3D APlanePoint,
                           TPoint3D APlaneNormal, TPoint3D& AIntersection) {
  // The denominator is the normal's dot product with the direction; at or below 1E-30 the ray
  // counts as parallel.
  const double Denominator =
      D(APlaneNormal.X) * ARayDir.X + D(APlaneNormal.Y) * ARayDir.Y + D(APlaneNormal.Z) * ARayDir.Z;
  if (std::fabs(Denominator) <= CEpsilon2) return false;
  // T is measured in lengths of ARayDir, which need not be unit: from (0, 0, 5) along (0, 0, -1)
  // to the plane z = 0 with normal (0, 0, 1), T = -5 / -1 = 5 and the hit is the origin.
  const double T = (D(APlaneNormal.X) * (D(APlanePoint.X) - ARayPos.X) +
                    D(APlaneNormal.Y) * (D(APlanePoint.Y) - ARayPos.Y) +
                    D(APlaneNormal.Z) * (D(APlanePoint.Z) - ARayPos.Z)) /
                   Denominator;
  // A T of exactly 0, a start on the plane, still counts as a hit.
  if (T < 0) return false;
  AIntersection = {S(ARayPos.X + T * ARayDir.X), S(ARayPos.Y + T * ARayDir.Y),
                   S(ARayPos.Z + T * ARayDir.Z)};
  return true;
}

} // namespace Vorlane
