// TMatrix3D: products, inverse and the standard transforms.
#include "Vorlane.Platform.Vectors.h"

#include <cmath>

namespace Vorlane {

namespace {

// S narrows a double result to single and D widens a single operand to double; the entries below
// are computed in double through D and stored once through S.
constexpr float S(double AValue) { return static_cast<float>(AValue); }
constexpr double D(float AValue) { return static_cast<double>(AValue); }

// The 3x3 block of a rotation, embedded in the identity.
TMatrix3D Rotation3x3(double A11, double A12, double A13, double A21, double A22, double A23,
                      double A31, double A32, double A33) {
  // Starting from the identity leaves m14, m24, m34 and the fourth row at 0 0 0 1, so the result
  // carries no translation or projection.
  TMatrix3D R = TMatrix3D::Identity();
  R.m11 = S(A11); R.m12 = S(A12); R.m13 = S(A13);
  R.m21 = S(A21); R.m22 = S(A22); R.m23 = S(A23);
  R.m31 = S(A31); R.m32 = S(A32); R.m33 = S(A33);
  return R;
}

// View matrix from an orthonormal basis and the eye position.
TMatrix3D ViewFromAxes(TPoint3D AX, TPoint3D AY, TPoint3D AZ, TPoint3D AEye) {
  TMatrix3D R = TMatrix3D::Identity();
  // The basis vectors go in as columns, so a row vector times this block yields its dot products
  // with AX, AY and AZ.
  R.m11 = AX.X; R.m12 = AY.X; R.m13 = AZ.X;
  R.m21 = AX.Y; R.m22 = AY.Y; R.m23 = AZ.Y;
  R.m31 = AX.Z; R.m32 = AY.Z; R.m33 = AZ.Z;
  // The negated dot products move the eye to the origin: the first component of AEye times R is
  // AX·AEye + m41 = 0, and likewise for the other two.
  R.m41 = -AX.DotProduct(AEye);
  R.m42 = -AY.DotProduct(AEye);
  R.m43 = -AZ.DotProduct(AEye);
  return R;
}

double Det3(double A, double B, double C, double D_, double E, double F, double G, double H,
            double I) {
  return A * (E * I - F * H) - B * (D_ * I - F * G) + C * (D_ * H - E * G);
}

} // namespace

TMatrix3D operator*(const TMatrix3D& A, const TMatrix3D& B) {
  TMatrix3D R;
  for (int I = 0; I < 4; ++I)
    for (int J = 0; J < 4; ++J) {
      double Sum = 0;
      for (int K = 0; K < 4; ++K) Sum += D(A.Get(I, K)) * B.Get(K, J);
      R.Set(I, J, S(Sum));
    }
  return R;
}

TMatrix3D TMatrix3D::CreateTranslation(TPoint3D T) {
  TMatrix3D R = Identity();
  R.m41 = T.X;
  R.m42 = T.Y;
  R.m43 = T.Z;
  return R;
}

TMatrix3D TMatrix3D::CreateScaling(TPoint3D AScale) {
  TMatrix3D R = Identity();
  R.m11 = AScale.X;
  R.m22 = AScale.Y;
  R.m33 = AScale.Z;
  return R;
}

TMatrix3D TMatrix3D::CreateRotation(TPoint3D AAxis, float ARadians) {
  const TPoint3D N = AAxis.Normalize();
  const double X = N.X, Y = N.Y, Z = N.Z;
  const double Sin = std::sin(D(ARadians)), Cos = std::cos(D(ARadians)), C1 = 1 - Cos;
  // With axis (0, 0, 1) and a quarter turn, Sin is 1, Cos is 0 and C1 is 1, which leaves m12 = 1,
  // m21 = -1 and m33 = 1, the block CreateRotationZ builds for the same angle.
  return Rotation3x3(C1 * X * X + Cos, C1 * X * Y + Z * Sin, C1 * X * Z - Y * Sin,
                     C1 * X * Y - Z * Sin, C1 * Y * Y + Cos, C1 * Y * Z + X * Sin,
                     C1 * X * Z + Y * Sin, C1 * Y * Z - X * Sin, C1 * Z * Z + Cos);
}

TMatrix3D TMatrix3D::CreateRotationX(float ARadians) {
  const double Sin = std::sin(D(ARadians)), Cos = std::cos(D(ARadians));
  // The row vector (0, 1, 0) maps to (0, cos, sin), so a quarter turn carries +Y onto +Z.
  return Rotation3x3(1, 0, 0, 0, Cos, Sin, 0, -Sin, Cos);
}

TMatrix3D TMatrix3D::CreateRotationY(float ARadians) {
  const double Sin = std::sin(D(ARadians)), Cos = std::cos(D(ARadians));
  // The row vector (1, 0, 0) maps to (cos, 0, -sin), so a quarter turn carries +X onto -Z.
  return Rotation3x3(Cos, 0, -Sin, 0, 1, 0, Sin, 0, Cos);
}

TMatrix3D TMatrix3D::CreateRotationZ(float ARadians) {
  const double Sin = std::sin(D(ARadians)), Cos = std::cos(D(ARadians));
  // The row vector (1, 0, 0) maps to (cos, sin, 0), so a quarter turn carries +X onto +Y.
  return Rotation3x3(Cos, Sin, 0, -Sin, Cos, 0, 0, 0, 1);
}

TMatrix3D TMatrix3D::CreateRotationYawPitchRoll(float AYaw, float APitch, float ARoll) {
  const double SA = std::sin(D(AYaw)), CA = std::cos(D(AYaw));
  const double SB = std::sin(D(APitch)), CB = std::cos(D(APitch));
  const double SC = std::sin(D(ARoll)), CC = std::cos(D(ARoll));
  return Rotation3x3(CC * CA + SB * SC * SA, CA * SB * SC - CC * SA, -CB * SC,  //
                     CB * SA, CB * CA, SB,                                      //
                     CA * SC - CC * SB * SA, -CC * CA * SB - SC * SA, CB * CC);
}

TMatrix3D TMatrix3D::Create(const TQuaternion3D& AQuaternion) {
  const TQuaternion3D Q = AQuaternion.Normalize();
  const double X = Q.ImagPart.X, Y = Q.ImagPart.Y, Z = Q.ImagPart.Z, W = Q.RealPart;
  // For a quarter turn about Z, (0, 0, 0.7071, 0.7071), m12 = 2*Z*W = 1, m21 = -1 and m11 = 0,
  // matching CreateRotationZ.
  return Rotation3x3(1 - 2 * (Y * Y + Z * Z), 2 * (X * Y + Z * W), 2 * (X * Z - Y * W),
                     2 * (X * Y - Z * W), 1 - 2 * (X * X + Z * Z), 2 * (Y * Z + X * W),
                     2 * (X * Z + Y * W), 2 * (Y * Z - X * W), 1 - 2 * (X * X + Y * Y));
}

TMatrix3D TMatrix3D::CreateLookAtRH(TPoint3D ASource, TPoint3D ATarget, TPoint3D ACeiling) {
  // ZAxis points from the target back to the source, so the camera looks along its own -Z; a
  // ACeiling parallel to that line gives a zero cross product, which Normalize returns unchanged.
  const TPoint3D ZAxis = (ASource - ATarget).Normalize();
  const TPoint3D XAxis = ACeiling.CrossProduct(ZAxis).Normalize();
  const TPoint3D YAxis = ZAxis.CrossProduct(XAxis);
  return ViewFromAxes(XAxis, YAxis, ZAxis, ASource);
}

TMatrix3D TMatrix3D::CreateLookAtDirRH(TPoint3D ASource, TPoint3D ADirection,
                                       TPoint3D ACeiling) {
  // The same basis as CreateLookAtRH, with ADirection in the place of ATarget - ASource; its
  // length does not matter.
  const TPoint3D ZAxis = (-ADirection).Normalize();
  const TPoint3D XAxis = ACeiling.CrossProduct(ZAxis).Normalize();
  const TPoint3D YAxis = ZAxis.CrossProduct(XAxis);
  return ViewFromAxes(XAxis, YAxis, ZAxis, ASource);
}

TMatrix3D TMatrix3D::CreatePerspectiveFovRH(float AFov, float AAspect, float ANear,
                                            float AFar) {
  const double C = 1 / std::tan(D(AFov) / 2);
  const double N = ANear, F = AFar;
  TMatrix3D R;
  R.m11 = S(C / AAspect);
  R.m22 = S(C);
  // With ANear 1 and AFar 3, m33 = -2 and m43 = -3; since m34 makes w = -z, a point at z = -1
  // gives clip z -1 over w 1 and one at z = -3 gives 3 over w 3, so depth runs from -1 at the near
  // plane to 1 at the far plane.
  R.m33 = S(-(F + N) / (F - N));
  R.m34 = -1;
  R.m43 = S(-2 * F * N / (F - N));
  return R;
}

TMatrix3D TMatrix3D::Transpose() const {
  TMatrix3D R;
  for (int I = 0; I < 4; ++I)
    for (int J = 0; J < 4; ++J) R.Set(I, J, Get(J, I));
  return R;
}

namespace {

// Cofactor of entry (ARow, ACol), formed in double.
double Cofactor(const TMatrix3D& M, int ARow, int ACol) {
  // The nine entries outside row ARow and column ACol, read row by row, form the 3x3 minor.
  double E[9];
  int K = 0;
  for (int I = 0; I < 4; ++I)
    for (int J = 0; J < 4; ++J)
      if (I != ARow && J != ACol) E[K++] = M.Get(I, J);
  const double Minor = Det3(E[0], E[1], E[2], E[3], E[4], E[5], E[6], E[7], E[8]);
  // The sign alternates like a chessboard, so entry (0, 1) takes the negated minor.
  return ((ARow + ACol) % 2 == 0) ? Minor : -Minor;
}

double DeterminantD(const TMatrix3D& M) {
  double Sum = 0;
  for (int J = 0; J < 4; ++J) Sum += D(M.Get(0, J)) * Cofactor(M, 0, J);
  return Sum;
}

} // namespace

float TMatrix3D::Determinant() const { return S(DeterminantD(*this)); }

TMatrix3D TMatrix3D::Inverse() const {
  // The threshold is compared in single precision, where 1E-40 is a subnormal.
  const float Det = Determinant();
  if (std::fabs(Det) < CEpsilon) return Identity();
  // The reciprocal uses the double determinant, so the rounded single value only decides whether
  // the matrix counts as singular.
  const double InvDet = 1.0 / DeterminantD(*this);
  TMatrix3D R;
  for (int I = 0; I < 4; ++I)
    for (int J = 0; J < 4; ++J) R.Set(J, I, S(Cofactor(*this, I, J) * InvDet));
  return R;
}

TPoint3D TMatrix3D::EyePosition() const {
  const TMatrix3D Inv = Inverse();
  // A view matrix maps the eye to the origin, so the fourth row of its inverse is the eye; a
  // matrix Inverse treats as singular yields the identity and hence (0, 0, 0).
  return {Inv.m41, Inv.m42, Inv.m43};
}

bool SameValue(const TMatrix3D& A, const TMatrix3D& B, float AEpsilon) {
  for (int I = 0; I < 4; ++I)
    for (int J = 0; J < 4; ++J)
      if (!SameValue(A.Get(I, J), B.Get(I, J), AEpsilon)) return false;
  return true;
}

} // namespace Vorlane
