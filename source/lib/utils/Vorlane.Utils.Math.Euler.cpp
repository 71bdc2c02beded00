#include "Vorlane.Utils.Math.Euler.h"

#include "Vorlane.Platform.SysUtils.h"
#include "Vorlane.Utils.Math.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace Vorlane {

namespace {

constexpr float kGimbalEpsilon = 1E-40f;
constexpr float kRightAngle = 1.5707964f;
constexpr double kRadToDeg = 57.29577951308232;
constexpr double kDegToRad = 0.017453292519943295;
constexpr const char* kUnknownOrder = "unknown or spheric rotation is not supported";

// Per order: which input angle (0 = X, 1 = Y, 2 = Z) fills the first, second and third
// slot of the matrix builder. Reading a matrix uses the same table the other way round:
// entry k names the found angle that becomes X, Y or Z. For ZXY and YZX that is not the
// inverse permutation of building; stored angles rely on the reading as it is.
constexpr std::array<std::array<int, 3>, 6> kSlots = {{
    {0, 1, 2}, {1, 0, 2}, {2, 0, 1}, {2, 1, 0}, {1, 2, 0}, {0, 2, 1}}};

void CheckOrder(TRotationOrder AOrder) {
  if (static_cast<unsigned>(AOrder) > static_cast<unsigned>(TRotationOrder::roXZY))
    throw Exception(kUnknownOrder);
}

TMatrix UpperLeft(const TMatrix3D& M) {
  TMatrix Result{};
  Result.m11 = M.m11; Result.m12 = M.m12; Result.m13 = M.m13;
  Result.m21 = M.m21; Result.m22 = M.m22; Result.m23 = M.m23;
  Result.m31 = M.m31; Result.m32 = M.m32; Result.m33 = M.m33;
  return Result;
}

double SumSq(const std::array<float, 3>& V) {
  return double(V[0]) * V[0] + double(V[1]) * V[1] + double(V[2]) * V[2];
}

} // namespace

TPoint3D MatrixToEulerAngles(const TMatrix& M, TRotationOrder AOrder) {
  CheckOrder(AOrder);
  std::array<float, 3> Found;
  // The matrix of a unit quaternion can round m13 just past +-1, where the arcsine
  // has no value: such a matrix is the gimbal case it stands for.
  const double m13 = std::clamp(double(M.m13), -1.0, 1.0);
  if (std::fabs(-1.0 - m13) < kGimbalEpsilon) {
    Found = {0, kRightAngle, float(std::atan2(double(M.m21), double(M.m31)))};
  } else if (std::fabs(1.0 - m13) < kGimbalEpsilon) {
    Found = {0, -kRightAngle, float(std::atan2(-double(M.m21), -double(M.m31)))};
  } else {
    std::array<std::array<float, 3>, 2> Candidates;
    const float t1 = float(-std::asin(m13));
    const float t2 = float(std::numbers::pi - t1);
    for (int i = 0; i < 2; ++i) {
      const float t = i == 0 ? t1 : t2;
      const double c = std::cos(double(t));
      Candidates[i] = {t, float(std::atan2(M.m23 / c, M.m33 / c)),
                       float(std::atan2(M.m12 / c, M.m11 / c))};
    }
    Found = SumSq(Candidates[1]) > SumSq(Candidates[0]) ? Candidates[0] : Candidates[1];
  }
  const auto& Pick = kSlots[static_cast<unsigned>(AOrder)];
  const auto Angle = [&](int AAxis) { return WrapAngle(float(Found[Pick[AAxis]] * kRadToDeg)); };
  return TPoint3D{Angle(0), Angle(1), Angle(2)};
}

TMatrix EulerAnglesToMatrix(const TPoint3D& AAngles, TRotationOrder AOrder) {
  CheckOrder(AOrder);
  const std::array<float, 3> Radians = {float(WrapValue(AAngles.X, 0, 360) * kDegToRad),
                                        float(WrapValue(AAngles.Y, 0, 360) * kDegToRad),
                                        float(WrapValue(AAngles.Z, 0, 360) * kDegToRad)};
  const auto& Slots = kSlots[static_cast<unsigned>(AOrder)];
  const double a = Radians[Slots[0]], b = Radians[Slots[1]], c = Radians[Slots[2]];
  const double sa = float(std::sin(a)), ca = float(std::cos(a));
  const double sb = float(std::sin(b)), cb = float(std::cos(b));
  const double sc = float(std::sin(c)), cc = float(std::cos(c));
  TMatrix M{};
  M.m11 = float(cc * ca + sb * sc * sa);
  M.m12 = float(ca * sb * sc - cc * sa);
  M.m13 = float(-cb * sc);
  M.m21 = float(cb * sa);
  M.m22 = float(cb * ca);
  M.m23 = float(sb);
  M.m31 = float(ca * sc - cc * sb * sa);
  M.m32 = float(-cc * ca * sb - sc * sa);
  M.m33 = float(cb * cc);
  return M;
}

TQuaternion3D MatrixToQuaternion3D(const TMatrix& AMatrix) {
  return TQuaternion3D::Create(MatrixToMatrix3D(AMatrix));
}

TQuaternion3D EulerAnglesToQuaternion3D(const TPoint3D& AAngles, TRotationOrder AOrder) {
  return MatrixToQuaternion3D(EulerAnglesToMatrix(AAngles, AOrder));
}

TVector3D EulerAnglesToVector3D(const TPoint3D& AAngles, TRotationOrder AOrder) {
  const TQuaternion3D Q = EulerAnglesToQuaternion3D(AAngles, AOrder);
  TVector3D Result{};
  Result.X = Q.ImagPart.X;
  Result.Y = Q.ImagPart.Y;
  Result.Z = Q.ImagPart.Z;
  Result.W = Q.RealPart;
  return Result;
}

TPoint3D QuaternionToEulerAngles(const TQuaternion3D& AQuaternion, TRotationOrder AOrder) {
  return MatrixToEulerAngles(UpperLeft(TMatrix3D::Create(AQuaternion)), AOrder);
}

TPoint3D QuaternionToEulerAngles(const TQuaternion& AQuaternion, TRotationOrder AOrder) {
  return QuaternionToEulerAngles(QuaternionToQuaternion3D(AQuaternion), AOrder);
}

TPoint3D Vector3DToEulerAngles(const TVector3D& AVector, TRotationOrder AOrder) {
  return QuaternionToEulerAngles(
      QuaternionToQuaternion3D(TQuaternion{AVector.X, AVector.Y, AVector.Z, AVector.W}), AOrder);
}

} // namespace Vorlane
