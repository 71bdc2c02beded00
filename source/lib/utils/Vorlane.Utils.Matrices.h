#pragma once
// TMat3: a 3x3 single-precision matrix kept as three rows, the orientation of an
// oriented box and the rotation argument of the box and triangle transforms.

#include "Vorlane.Platform.Vectors.h"

namespace Vorlane {

/// Rows ex, ey, ez; the nine singles lie in the order of the 3x3 TMatrix (m11 ... m33).
struct TMat3 {
  TPoint3D ex;
  TPoint3D ey;
  TPoint3D ez;

  /// All nine values 0; the argument is ignored.
  static TMat3 Create(int ADummy);
  static TMat3 Create(float a, float b, float c, float d, float e, float f, float g, float h,
                      float i);
  static TMat3 Create(const TPoint3D& _x, const TPoint3D& _y, const TPoint3D& _z);
  static TMat3 Create(const TMatrix& AMatrix);

  /// As the nine-value Create, on this matrix.
  void Set(float a, float b, float c, float d, float e, float f, float g, float h, float i);
  /// The rotation by AAngle radians about AAxis; the axis is used as given (not normalised).
  void Set(const TPoint3D& AAxis, float AAngle);
  void SetRows(const TPoint3D& x, const TPoint3D& y, const TPoint3D& z);

  /// Row 0, 1 or 2; any other index raises EAssertionFailed.
  TPoint3D& GetRow(int AIndex);
  const TPoint3D& GetRow(int AIndex) const;

  TPoint3D Column0() const;
  TPoint3D Column1() const;
  TPoint3D Column2() const;

  /// The inverse by cofactors; a singular matrix divides by zero (callers pass orientations).
  TMat3 Inverse() const;
  TMatrix ToMatrix() const;
  /// The 4x4 identity with its upper-left 3x3 block replaced by this matrix.
  TMatrix3D ToMatrix3D() const;
  operator TMatrix() const { return ToMatrix(); }

  friend bool operator==(const TMat3&, const TMat3&) = default;
};

/// The row vector v times the matrix, v.X*ex + v.Y*ey + v.Z*ez, on whichever side v stands.
TPoint3D operator*(const TMat3& AMatrix, const TPoint3D& v);
TPoint3D operator*(const TPoint3D& v, const TMat3& AMatrix);
/// Row k of the result is row k of ARight times ALeft.
TMat3 operator*(const TMat3& ALeft, const TMat3& ARight);
TMat3 operator*(const TMat3& AMatrix, float f);
TMat3 operator+(const TMat3& a, const TMat3& b);
TMat3 operator-(const TMat3& a, const TMat3& b);

} // namespace Vorlane
