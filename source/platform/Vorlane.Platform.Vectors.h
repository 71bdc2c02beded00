#pragma once
// 3D value types: points, homogeneous vectors, quaternions, 3x3 and 4x4 matrices,
// axis-aligned boxes.
//
// Conventions:
// - Components are single precision. Sums and products are formed in double and
//   rounded to single once, when the result is stored.
// - Vectors are rows: a point transforms as p * M, and A * B applies A first.
//   Translation sits in m41..m43. Matrices reach GLSL untransposed.
// - Thresholds: CEpsilon (1E-40, a subnormal single) and CEpsilon2 (1E-30).

#include "Vorlane.Platform.Math.h"

#include <span>

namespace Vorlane {

inline constexpr float CEpsilon = 1E-40f;
inline constexpr float CEpsilon2 = 1E-30f;

struct TMatrix3D;

/// Point or direction in 3D.
struct TPoint3D {
  float X = 0;
  float Y = 0;
  float Z = 0;

  float DotProduct(TPoint3D AOther) const;
  TPoint3D CrossProduct(TPoint3D AOther) const;
  float Length() const;
  float Distance(TPoint3D AOther) const;
  /// Unit vector; unchanged when the length is at most 1E-30.
  TPoint3D Normalize() const;
  /// (x, y, z, 0) * M: rotates and scales, ignores the translation.
  TPoint3D TransformDirection(const TMatrix3D& AMatrix) const;

  // A sum or product of two singles is exact in double, so rounding it once to single
  // gives the correctly rounded result; these stay inline for the hot geometry loops.
  friend constexpr TPoint3D operator+(TPoint3D A, TPoint3D B) {
    return {float(double(A.X) + B.X), float(double(A.Y) + B.Y), float(double(A.Z) + B.Z)};
  }
  friend constexpr TPoint3D operator-(TPoint3D A, TPoint3D B) {
    return {float(double(A.X) - B.X), float(double(A.Y) - B.Y), float(double(A.Z) - B.Z)};
  }
  friend constexpr TPoint3D operator-(TPoint3D A) { return {-A.X, -A.Y, -A.Z}; }
  friend constexpr TPoint3D operator*(TPoint3D A, float S) {
    return {float(double(A.X) * S), float(double(A.Y) * S), float(double(A.Z) * S)};
  }
  friend constexpr TPoint3D operator*(float S, TPoint3D A) { return A * S; }
  friend constexpr TPoint3D operator/(TPoint3D A, float S) {
    return {float(double(A.X) / S), float(double(A.Y) / S), float(double(A.Z) / S)};
  }
  /// (x, y, z, 1) * M, keeping x, y, z: no division by w.
  friend TPoint3D operator*(TPoint3D A, const TMatrix3D& M);
  friend constexpr bool operator==(const TPoint3D&, const TPoint3D&) = default;
};

bool SameValue(TPoint3D A, TPoint3D B, float AEpsilon = 0);

/// Homogeneous 3D vector.
struct TVector3D {
  float X = 0;
  float Y = 0;
  float Z = 0;
  float W = 0;

  static constexpr TVector3D Create(TPoint3D APoint, float AW = 1) {
    return {APoint.X, APoint.Y, APoint.Z, AW};
  }
  /// Length over all four components.
  float Length() const;
  /// x, y, z divided by W; returned unchanged when |W| <= 1E-4.
  TPoint3D ToPoint3D() const;

  friend TVector3D operator+(TVector3D A, TVector3D B);
  friend TVector3D operator-(TVector3D A, TVector3D B);
  friend TVector3D operator*(TVector3D A, float S);
  /// Full four-component product v * M.
  friend TVector3D operator*(TVector3D A, const TMatrix3D& M);
  friend constexpr bool operator==(const TVector3D&, const TVector3D&) = default;
};

/// Rotation quaternion: ImagPart (x, y, z) and RealPart (w).
struct TQuaternion3D {
  TPoint3D ImagPart;
  float RealPart = 0;

  static constexpr TQuaternion3D Identity() { return {{0, 0, 0}, 1}; }
  /// Rotation by ARadians about AAxis: (unit axis * sin(a/2), cos(a/2)).
  static TQuaternion3D Create(TPoint3D AAxis, float ARadians);
  /// From the upper-left 3x3 block of AMatrix, read column-wise: for the matrix that
  /// TMatrix3D::Create(q) builds this yields q's conjugate (up to sign). Callers
  /// depend on that convention; it is not an inverse of TMatrix3D::Create.
  static TQuaternion3D Create(const TMatrix3D& AMatrix);

  float Length() const;
  /// Unit quaternion; the identity when the length is at most 1E-30.
  TQuaternion3D Normalize() const;

  /// Hamilton product. As rotation matrices, Create(A * B) = Create(B) * Create(A).
  friend TQuaternion3D operator*(const TQuaternion3D& A, const TQuaternion3D& B);
  friend constexpr bool operator==(const TQuaternion3D&, const TQuaternion3D&) = default;
};

/// 3x3 matrix, row by row.
struct TMatrix {
  float m11 = 0, m12 = 0, m13 = 0;
  float m21 = 0, m22 = 0, m23 = 0;
  float m31 = 0, m32 = 0, m33 = 0;

  static constexpr TMatrix Identity() { return {1, 0, 0, 0, 1, 0, 0, 0, 1}; }
  friend TMatrix operator*(const TMatrix& A, const TMatrix& B);
  friend constexpr bool operator==(const TMatrix&, const TMatrix&) = default;
};

/// 4x4 matrix, row-major, row vectors, translation in m41..m43.
struct TMatrix3D {
  float m11 = 0, m12 = 0, m13 = 0, m14 = 0;
  float m21 = 0, m22 = 0, m23 = 0, m24 = 0;
  float m31 = 0, m32 = 0, m33 = 0, m34 = 0;
  float m41 = 0, m42 = 0, m43 = 0, m44 = 0;

  static constexpr TMatrix3D Identity() {
    return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  }
  static TMatrix3D CreateTranslation(TPoint3D ATranslation);
  static TMatrix3D CreateScaling(TPoint3D AScale);
  /// Rotation by ARadians about AAxis (normalised first); equals Create(the quaternion).
  static TMatrix3D CreateRotation(TPoint3D AAxis, float ARadians);
  static TMatrix3D CreateRotationX(float ARadians);
  static TMatrix3D CreateRotationY(float ARadians);
  static TMatrix3D CreateRotationZ(float ARadians);
  /// With a = yaw, b = pitch, c = roll: m11 = cc*ca + sb*sc*sa, m12 = ca*sb*sc - cc*sa,
  /// m13 = -cb*sc, m21 = cb*sa, m22 = cb*ca, m23 = sb, m31 = ca*sc - cc*sb*sa,
  /// m32 = -cc*ca*sb - sc*sa, m33 = cb*cc; the rest is the identity.
  static TMatrix3D CreateRotationYawPitchRoll(float AYaw, float APitch, float ARoll);
  /// Rotation matrix of AQuaternion after normalising it (identity for a null one).
  static TMatrix3D Create(const TQuaternion3D& AQuaternion);
  /// Right-handed view matrix: the camera at ASource looks at ATarget; ACeiling is up.
  static TMatrix3D CreateLookAtRH(TPoint3D ASource, TPoint3D ATarget, TPoint3D ACeiling);
  /// As CreateLookAtRH, looking along ADirection.
  static TMatrix3D CreateLookAtDirRH(TPoint3D ASource, TPoint3D ADirection, TPoint3D ACeiling);
  /// Right-handed perspective with vertical field of view AFov (radians):
  /// c = 1/tan(fov/2); m11 = c/aspect, m22 = c, m33 = -(f+n)/(f-n), m34 = -1,
  /// m43 = -2fn/(f-n), every other entry 0.
  static TMatrix3D CreatePerspectiveFovRH(float AFov, float AAspect, float ANear, float AFar);

  TMatrix3D Transpose() const;
  float Determinant() const;
  /// The inverse; the identity when |Determinant()| < 1E-40.
  TMatrix3D Inverse() const;
  /// Translation row of the inverse: where a view matrix's eye is.
  TPoint3D EyePosition() const;

  /// Entry by zero-based row and column.
  float Get(int ARow, int ACol) const { return this->*CEntries[ARow][ACol]; }
  void Set(int ARow, int ACol, float AValue) { this->*CEntries[ARow][ACol] = AValue; }

  friend TMatrix3D operator*(const TMatrix3D& A, const TMatrix3D& B);
  friend constexpr bool operator==(const TMatrix3D&, const TMatrix3D&) = default;

  static constexpr float TMatrix3D::*CEntries[4][4] = {
      {&TMatrix3D::m11, &TMatrix3D::m12, &TMatrix3D::m13, &TMatrix3D::m14},
      {&TMatrix3D::m21, &TMatrix3D::m22, &TMatrix3D::m23, &TMatrix3D::m24},
      {&TMatrix3D::m31, &TMatrix3D::m32, &TMatrix3D::m33, &TMatrix3D::m34},
      {&TMatrix3D::m41, &TMatrix3D::m42, &TMatrix3D::m43, &TMatrix3D::m44}};
};

bool SameValue(const TMatrix3D& A, const TMatrix3D& B, float AEpsilon = 0);

/// Axis-aligned box: (Left, Top, Near) is the minimum corner, (Right, Bottom, Far)
/// the maximum corner.
struct TBoundingBox {
  float Left = 0;
  float Top = 0;
  float Near = 0;
  float Right = 0;
  float Bottom = 0;
  float Far = 0;

  /// The smallest box holding every point; the zero box when there is none.
  static TBoundingBox Create(std::span<const TPoint3D> APoints);
  static constexpr TBoundingBox Create(TPoint3D AMin, TPoint3D AMax) {
    return {AMin.X, AMin.Y, AMin.Z, AMax.X, AMax.Y, AMax.Z};
  }

  constexpr float Width() const { return Right - Left; }
  constexpr float Height() const { return Bottom - Top; }
  constexpr float Depth() const { return Far - Near; }
  constexpr TPoint3D TopLeftNear() const { return {Left, Top, Near}; }
  constexpr TPoint3D BottomRightFar() const { return {Right, Bottom, Far}; }
  TPoint3D CenterPoint() const;
  /// True when any extent is zero or negative.
  constexpr bool IsEmpty() const { return Width() <= 0 || Height() <= 0 || Depth() <= 0; }
  /// The box holding both; a union with an empty box gives the other box.
  TBoundingBox Union(const TBoundingBox& AOther) const;
  /// This box scaled by 1/r and centred in ATarget, where r is the largest ratio of
  /// this box's extent to ATarget's over the three axes. When ATarget has an extent
  /// of zero or less, r is 1 and the box is returned unchanged.
  TBoundingBox FitInto(const TBoundingBox& ATarget, float& ARatio) const;
  TBoundingBox FitInto(const TBoundingBox& ATarget) const;

  friend constexpr bool operator==(const TBoundingBox&, const TBoundingBox&) = default;
};

/// Where the ray from ARayPos along ARayDir meets the plane through APlanePoint with
/// normal APlaneNormal. False, leaving AIntersection alone, when the ray runs parallel
/// to the plane or the plane lies behind the ray's start.
bool RayCastPlaneIntersect(TPoint3D ARayPos, TPoint3D ARayDir, TPoint3D APlanePoint,
                           TPoint3D APlaneNormal, TPoint3D& AIntersection);

} // namespace Vorlane
