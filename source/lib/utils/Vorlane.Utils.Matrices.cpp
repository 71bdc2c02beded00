/*
 * Implements TMat3, a 3x3 matrix stored as three rows. It can be built from nine values, from
 * three rows, from the upper block of a 4x4 TMatrix or from an axis and an angle, and it offers
 * row and column access, a cofactor inverse, conversions back to 4x4 forms, and product and sum
 * operators. A vector is always treated as a row multiplied by the matrix, so v*M and M*v give the
 * same result, and the matrix product is built row by row from that vector product. Each sum of
 * products is formed in double and rounded to single once per stored component.
 */
#include "Vorlane.Utils.Matrices.h"

#include "Vorlane.Platform.SysUtils.h"
#include "Vorlane.Utils.Geometry.Internal.h"
#include "Vorlane.Utils.Vectors.h"

#include <cmath>

namespace Vorlane {

using namespace GeometryDetail;

TMat3 TMat3::Create(int) { return TMat3{}; }

TMat3 TMat3::Create(float a, float b, float c, float d, float e, float f, float g, float h,
                    float i) {
  TMat3 Result;
  Result.Set(a, b, c, d, e, f, g, h, i);
  return Result;
}

TMat3 TMat3::Create(const TPoint3D& _x, const TPoint3D& _y, const TPoint3D& _z) {
  return TMat3{_x, _y, _z};
}

TMat3 TMat3::Create(const TMatrix& M) {
  return Create(M.m11, M.m12, M.m13, M.m21, M.m22, M.m23, M.m31, M.m32, M.m33);
}

void TMat3::Set(float a, float b, float c, float d, float e, float f, float g, float h, float i) {
  ex = TPoint3D{a, b, c};
  ey = TPoint3D{d, e, f};
  ez = TPoint3D{g, h, i};
}

// With a unit axis this is the axis-angle rotation in row form. For example, axis (0,0,1) and
// angle pi/2 give s=1 and c≈0, so ex ≈ (0,1,0) and ey ≈ (-1,0,0); under the row-vector product, X
// then maps to Y.
void TMat3::Set(const TPoint3D& AAxis, float AAngle) {
  const float s = float(std::sin(double(AAngle)));
  const float c = float(std::cos(double(AAngle)));
  const float t = float(1.0 - c);
  const double x = AAxis.X, y = AAxis.Y, z = AAxis.Z;
  // The three mixed products are rounded once and shared by both triangles.
  const float xyt = float(x * y * t);
  const float zxt = float(z * x * t);
  const float yzt = float(y * z * t);
  ex = TPoint3D{float(x * x * t + c), float(xyt + z * s), float(zxt - y * s)};
  ey = TPoint3D{float(xyt - z * s), float(y * y * t + c), float(yzt + x * s)};
  ez = TPoint3D{float(zxt + y * s), float(yzt - x * s), float(z * z * t + c)};
}

void TMat3::SetRows(const TPoint3D& x, const TPoint3D& y, const TPoint3D& z) {
  ex = x;
  ey = y;
  ez = z;
}

TPoint3D& TMat3::GetRow(int AIndex) {
  // Reuses the const overload and its index check; the returned row belongs to this non-const
  // object, so writing through it is allowed.
  return const_cast<TPoint3D&>(static_cast<const TMat3&>(*this).GetRow(AIndex));
}

const TPoint3D& TMat3::GetRow(int AIndex) const {
  switch (AIndex) {
  case 0: return ex;
  case 1: return ey;
  case 2: return ez;
  default: break;
  }
  // Any index outside 0..2, such as -1 or 3, ends up here.
  Assert(false, "", "source/lib/utils/Vorlane.Utils.Matrices.cpp", __LINE__);
  return ez; // not reached: Assert raised
}

TPoint3D TMat3::Column0() const { return TPoint3D{ex.X, ey.X, ez.X}; }
TPoint3D TMat3::Column1() const { return TPoint3D{ex.Y, ey.Y, ez.Y}; }
TPoint3D TMat3::Column2() const { return TPoint3D{ex.Z, ey.Z, ez.Z}; }

// The columns of the inverse are the row cross products A, B and C, so each result row gathers one
// component from all three, scaled by 1/Det, where Det = ez·(ex×ey). For the identity, A, B and C
// are the unit axes and Det is 1, so the identity comes back.
TMat3 TMat3::Inverse() const {
  const TPoint3D A = CrossPoint3D(ey, ez);
  const TPoint3D B = CrossPoint3D(ez, ex);
  const TPoint3D C = CrossPoint3D(ex, ey);
  const float Det = DotPoint3D(ez, C);
  // The reciprocal is rounded to single before scaling, so the nine products share one rounded
  // factor.
  const float k = float(1.0 / Det);
  return TMat3{Scale(TPoint3D{A.X, B.X, C.X}, k), Scale(TPoint3D{A.Y, B.Y, C.Y}, k),
               Scale(TPoint3D{A.Z, B.Z, C.Z}, k)};
}

TMatrix TMat3::ToMatrix() const {
  // Starts from TMatrix{} rather than from an identity, unlike ToMatrix3D below.
  TMatrix M{};
  M.m11 = ex.X; M.m12 = ex.Y; M.m13 = ex.Z;
  M.m21 = ey.X; M.m22 = ey.Y; M.m23 = ey.Z;
  M.m31 = ez.X; M.m32 = ez.Y; M.m33 = ez.Z;
  return M;
}

TMatrix3D TMat3::ToMatrix3D() const {
  TMatrix3D M = TMatrix3D::Identity();
  M.m11 = ex.X; M.m12 = ex.Y; M.m13 = ex.Z;
  M.m21 = ey.X; M.m22 = ey.Y; M.m23 = ey.Z;
  M.m31 = ez.X; M.m32 = ez.Y; M.m33 = ez.Z;
  return M;
}

// Computes v.X*ex + v.Y*ey + v.Z*ez, with each output component summed in double and rounded once.
TPoint3D operator*(const TMat3& M, const TPoint3D& v) {
  return TPoint3D{float(double(v.X) * M.ex.X + double(v.Y) * M.ey.X + double(v.Z) * M.ez.X),
                  float(double(v.X) * M.ex.Y + double(v.Y) * M.ey.Y + double(v.Z) * M.ez.Y),
                  float(double(v.X) * M.ex.Z + double(v.Y) * M.ey.Z + double(v.Z) * M.ez.Z)};
}

TPoint3D operator*(const TPoint3D& v, const TMat3& M) { return M * v; }

// Each row of ARight is multiplied as a row vector by ALeft, so v*(ALeft*ARight) equals
// (v*ARight)*ALeft: ARight applies first, then ALeft.
TMat3 operator*(const TMat3& ALeft, const TMat3& ARight) {
  return TMat3{ARight.ex * ALeft, ARight.ey * ALeft, ARight.ez * ALeft};
}

TMat3 operator*(const TMat3& M, float f) {
  return TMat3{Scale(M.ex, f), Scale(M.ey, f), Scale(M.ez, f)};
}

TMat3 operator+(const TMat3& a, const TMat3& b) {
  return TMat3{Add(a.ex, b.ex), Add(a.ey, b.ey), Add(a.ez, b.ez)};
}

TMat3 operator-(const TMat3& a, const TMat3& b) {
  return TMat3{Sub(a.ex, b.ex), Sub(a.ey, b.ey), Sub(a.ez, b.ez)};
}

} // namespace Vorlane
