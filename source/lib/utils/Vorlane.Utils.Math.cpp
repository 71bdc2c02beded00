#include "Vorlane.Utils.Math.h"

#include "Vorlane.Platform.Math.h"

#include <cmath>
#include <limits>

namespace Vorlane {

namespace {

struct TDouble3 {
  double X, Y, Z;
};

TDouble3 ToDouble(const TPoint3D& P) { return {P.X, P.Y, P.Z}; }

TPoint3D ToPoint(const TDouble3& V) {
  return TPoint3D{static_cast<float>(V.X), static_cast<float>(V.Y), static_cast<float>(V.Z)};
}

TDouble3 Cross(const TDouble3& A, const TDouble3& B) {
  return {A.Y * B.Z - A.Z * B.Y, A.Z * B.X - A.X * B.Z, A.X * B.Y - A.Y * B.X};
}

// Divides by the length when it is above 0, so a zero vector stays zero.
TPoint3D Normalized(const TDouble3& V) {
  const double Len = std::sqrt(V.X * V.X + V.Y * V.Y + V.Z * V.Z);
  if (!(Len > 0.0))
    return ToPoint(V);
  return ToPoint({V.X / Len, V.Y / Len, V.Z / Len});
}

// Right = normalise(n x Up), and the fall-backs when n is parallel to the hint.
constexpr float BasisEpsilon = 1E-7f;

} // namespace

TPoint3D TSize3D::ToPoint3D() const {
  return TPoint3D{static_cast<float>(Data[0]), static_cast<float>(Data[1]), static_cast<float>(Data[2])};
}

TVector3D TSize3D::ToVector3D() const {
  return TVector3D{static_cast<float>(Data[0]), static_cast<float>(Data[1]), static_cast<float>(Data[2]), 0.0f};
}

bool IsNearlyZero(float AValue, float AEpsilon) {
  if (AEpsilon == 0.0f)
    return AValue == 0.0f;
  return std::fabs(static_cast<double>(AValue)) < static_cast<double>(AEpsilon);
}

bool Point3DIsNearlyZero(const TPoint3D& APoint, float AEpsilon) {
  return IsNearlyZero(APoint.X, AEpsilon) && IsNearlyZero(APoint.Y, AEpsilon) && IsNearlyZero(APoint.Z, AEpsilon);
}

std::int32_t ClampInteger(std::int32_t AValue, std::int32_t AMin, std::int32_t AMax) {
  if (AValue < AMin)
    return AMin;
  if (AValue > AMax)
    return AMax;
  return AValue;
}

float ClampSingle(float AValue, float AMin, float AMax) {
  if (AValue < AMin)
    return AMin;
  if (AValue > AMax)
    return AMax;
  return AValue;
}

std::int32_t ClampIntegerMinMax(std::int32_t AValue, std::int32_t AMin, std::int32_t AMax) {
  const std::int32_t R = AValue > AMin ? AValue : AMin;
  return R < AMax ? R : AMax;
}

float ClampSingleMinMax(float AValue, float AMin, float AMax) {
  const float R = AValue > AMin ? AValue : AMin;
  return R < AMax ? R : AMax;
}

float Point3DLengthSquared(const TPoint3D& APoint) {
  const TDouble3 P = ToDouble(APoint);
  return static_cast<float>(P.X * P.X + P.Y * P.Y + P.Z * P.Z);
}

bool IsZeroMatrix3D(const TMatrix3D& AMatrix) {
  for (int Row = 0; Row < 4; ++Row)
    for (int Col = 0; Col < 4; ++Col)
      if (!SameValue(AMatrix.Get(Row, Col), 0.0f))
        return false;
  return true;
}

void BuildBasis(const TPoint3D& ANormal, const TPoint3D& AUp, TPoint3D& ARight, TPoint3D& ANewUp) {
  const TDouble3 N = ToDouble(Normalized(ToDouble(ANormal)));
  TPoint3D Right = Normalized(Cross(N, ToDouble(AUp)));
  if (Point3DIsNearlyZero(Right, BasisEpsilon))
    Right = Normalized(Cross(N, {1.0, 0.0, 0.0}));
  TPoint3D NewUp = Normalized(Cross(ToDouble(Right), N));
  if (Point3DIsNearlyZero(NewUp, BasisEpsilon))
    NewUp = Normalized(Cross(ToDouble(Right), {0.0, 0.0, -1.0}));
  ARight = Right;
  ANewUp = NewUp;
}

void DecomposeViewMatrix(const TMatrix3D& AMatrix, TPoint3D& APosition, TPoint3D& ADirection, TPoint3D& AUp,
                         TPoint3D& ARight) {
  const TMatrix3D& M = AMatrix;
  double Pos[3];
  for (int I = 0; I < 3; ++I)
    Pos[I] = -(double(M.Get(I, 0)) * M.m41 + double(M.Get(I, 1)) * M.m42 + double(M.Get(I, 2)) * M.m43);
  APosition = ToPoint({Pos[0], Pos[1], Pos[2]});
  const TPoint3D Forward = Normalized({M.m13, M.m23, M.m33});
  ADirection = TPoint3D{-Forward.X, -Forward.Y, -Forward.Z};
  BuildBasis(ADirection, TPoint3D{0.0f, -1.0f, 0.0f}, ARight, AUp);
}

TPoint3D GetViewDirection(const TMatrix3D& AMatrix) {
  return TPoint3D{-AMatrix.m13, -AMatrix.m23, -AMatrix.m33};
}

float WrapValue(float AValue, float AMin, float AMax) {
  const double D = static_cast<float>(double(AValue) - AMin);
  const double R = static_cast<float>(double(AMax) - AMin);
  // The remainder is exact (D - Floor(D / R) * R loses every digit once D / R
  // passes 2^53 and lands far outside the range).
  double Rest = std::fmod(D, R);
  if (Rest < 0)
    Rest += R;
  const float Result = static_cast<float>(Rest + AMin);
  // A value a hair below Min lands a hair below Max, which rounds onto Max itself;
  // Max is the same place as Min and lies outside the range.
  return Result >= AMax ? AMin : Result;
}

float WrapAngle(float AAngle) {
  // The reciprocal is the single-precision 1/360, so 360 * k lies just above 1
  // and whole turns truncate to the exact count.
  constexpr double K = static_cast<float>(1.0 / 360.0);
  double R = AAngle - std::trunc(AAngle * K) * 360.0;
  // Past about 1E12 the count of turns no longer fits the double's digits; the
  // exact remainder keeps such angles within the half turns.
  if (std::fabs(R) > 360.0)
    R = std::fmod(double(AAngle), 360.0);
  if (R > 180.0)
    return static_cast<float>(R - 360.0);
  if (R < -180.0)
    return static_cast<float>(R + 360.0);
  return static_cast<float>(R);
}

std::int32_t NextPowerOf(std::int32_t AValue, std::int32_t ABase) {
  // Outside the defined range (sizes of at least 1, bases of at least 2) the
  // logarithms give no usable exponent; answer without undefined conversions.
  if (AValue <= 1)
    return 1;
  if (ABase < 2)
    return AValue;
  // The quotient of logarithms is rounded to single before Ceil: in double,
  // ln(2^29)/ln(2) is 29.000000000000004 and would give the next power up.
  const float Exponent = static_cast<float>(std::log(double(AValue)) / std::log(double(ABase)));
  const float Power = static_cast<float>(std::pow(double(ABase), double(std::ceil(Exponent))));
  double Result = std::ceil(Power);
  // The same rounding can also land on an exact integer just above a power for
  // large values (2^21 + 1 gives 21); step up once so the result never falls short.
  if (Result < AValue)
    Result *= ABase;
  constexpr double Max = std::numeric_limits<std::int32_t>::max();
  return Result >= Max ? std::numeric_limits<std::int32_t>::max() : static_cast<std::int32_t>(Result);
}

TMatrix3D MatrixToMatrix3D(const TMatrix& AMatrix) {
  TMatrix3D Result = TMatrix3D::Identity();
  Result.m11 = AMatrix.m11;
  Result.m12 = AMatrix.m12;
  Result.m13 = AMatrix.m13;
  Result.m21 = AMatrix.m21;
  Result.m22 = AMatrix.m22;
  Result.m23 = AMatrix.m23;
  Result.m31 = AMatrix.m31;
  Result.m32 = AMatrix.m32;
  Result.m33 = AMatrix.m33;
  return Result;
}

TPoint3D GetMatrixTranslation(const TMatrix3D& AMatrix) {
  return TPoint3D{AMatrix.m41, AMatrix.m42, AMatrix.m43};
}

TPoint3D GetMatrixScale(const TMatrix3D& AMatrix) {
  double Scale[3];
  for (int Row = 0; Row < 3; ++Row) {
    double Sum = 0.0;
    for (int Col = 0; Col < 4; ++Col)
      Sum += double(AMatrix.Get(Row, Col)) * AMatrix.Get(Row, Col);
    Scale[Row] = std::sqrt(Sum);
  }
  return ToPoint({Scale[0], Scale[1], Scale[2]});
}

TQuaternion3D GetMatrixRotation(const TMatrix3D& AMatrix) {
  // The platform inverse gives the identity for a singular scaling, so a matrix
  // with a zero scale axis yields the rotation of the unscaled matrix.
  const TMatrix3D Unscale = TMatrix3D::CreateScaling(GetMatrixScale(AMatrix)).Inverse();
  return TQuaternion3D::Create(Unscale * AMatrix);
}

} // namespace Vorlane
