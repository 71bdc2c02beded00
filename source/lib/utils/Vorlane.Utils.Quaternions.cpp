#include "Vorlane.Utils.Quaternions.h"

#include <algorithm>
#include <cmath>

namespace Vorlane {

namespace {

// 1E-40 is a subnormal single; it must stay one (no flush to zero).
constexpr float kTraceEpsilon = 1E-40f;
constexpr float kLengthEpsilon = 1E-30f;

} // namespace

TQuaternion QuaternionFromVector3D(const TVector3D& AValue) {
  return TQuaternion{AValue.X, AValue.Y, AValue.Z, AValue.W};
}

TVector3D QuaternionToVector3D(const TQuaternion& AValue) {
  TVector3D Result{};
  Result.X = AValue.X;
  Result.Y = AValue.Y;
  Result.Z = AValue.Z;
  Result.W = AValue.W;
  return Result;
}

TQuaternion3D QuaternionToQuaternion3D(const TQuaternion& AValue) {
  TQuaternion3D Result{};
  Result.ImagPart = TPoint3D{AValue.X, AValue.Y, AValue.Z};
  Result.RealPart = AValue.W;
  return Result;
}

float QuaternionLength(const TQuaternion& Q) {
  return float(std::sqrt(double(Q.X) * Q.X + double(Q.Y) * Q.Y + double(Q.Z) * Q.Z +
                         double(Q.W) * Q.W));
}

TQuaternion QuaternionNormalize(const TQuaternion& Q) {
  const float L = QuaternionLength(Q);
  if (!(L > kLengthEpsilon))
    return QuaternionIdentity();
  // Components near the largest single give a length past it; the reciprocal
  // of that infinity would zero the quaternion, so it is taken in double.
  const double Inv = std::isinf(L) ? 1.0 / std::sqrt(double(Q.X) * Q.X + double(Q.Y) * Q.Y + double(Q.Z) * Q.Z +
                                                     double(Q.W) * Q.W)
                                   : double(float(1.0 / L));
  return TQuaternion{float(double(Q.X) * Inv), float(double(Q.Y) * Inv), float(double(Q.Z) * Inv),
                     float(double(Q.W) * Inv)};
}

TQuaternion QuaternionFromMatrix(const TMatrix3D& M) {
  TQuaternion Q;
  const float Trace = float(double(M.m11) + M.m22 + M.m33);
  if (Trace > kTraceEpsilon) {
    const float s = float(0.5 / std::sqrt(double(Trace) + 1.0));
    Q.X = float((double(M.m32) - M.m23) * s);
    Q.Y = float((double(M.m13) - M.m31) * s);
    Q.Z = float((double(M.m21) - M.m12) * s);
    Q.W = float(0.25 / s);
  } else if (M.m11 > M.m22 && M.m11 > M.m33) {
    // A matrix that is not a rotation can make the radicand negative; the square root
    // then gives NaN, which the normalisation below turns into the identity.
    const float g = float(2.0 * std::sqrt(1.0 + M.m11 - M.m22 - M.m33));
    Q.X = float(g / 4.0);
    Q.Y = float((double(M.m12) + M.m21) / g);
    Q.Z = float((double(M.m13) + M.m31) / g);
    Q.W = float((double(M.m32) - M.m23) / g);
  } else if (M.m22 > M.m33) {
    const float g = float(2.0 * std::sqrt(1.0 + M.m22 - M.m11 - M.m33));
    Q.X = float((double(M.m12) + M.m21) / g);
    Q.Y = float(g / 4.0);
    Q.Z = float((double(M.m23) + M.m32) / g);
    Q.W = float((double(M.m13) - M.m31) / g);
  } else {
    const float g = float(2.0 * std::sqrt(1.0 + M.m33 - M.m11 - M.m22));
    Q.X = float((double(M.m13) + M.m31) / g);
    Q.Y = float((double(M.m23) + M.m32) / g);
    Q.Z = float(g / 4.0);
    Q.W = float((double(M.m21) - M.m12) / g);
  }
  return QuaternionNormalize(Q);
}

TQuaternion QuaternionSlerp(float T, const TQuaternion& Q1, const TQuaternion& Q2) {
  float c = float(double(Q1.X) * Q2.X + double(Q1.Y) * Q2.Y + double(Q1.Z) * Q2.Z +
                  double(Q1.W) * Q2.W);
  double Sign = 1.0;
  if (c < 0) {
    Sign = -1.0;
    c = -c;
  }
  const float a = float(std::acos(double(std::min(c, 1.0f))));
  const float sa = float(std::sin(double(a)));
  double w1, w2;
  if (sa > 0.001f) {
    w1 = Sign * std::sin((1.0 - T) * a) / sa;
    w2 = std::sin(double(T) * a) / sa;
  } else {
    // Nearly parallel: the arc is too short to divide by its sine.
    w1 = Sign * (1.0 - T);
    w2 = T;
  }
  return TQuaternion{float(w1 * Q1.X + w2 * Q2.X), float(w1 * Q1.Y + w2 * Q2.Y),
                     float(w1 * Q1.Z + w2 * Q2.Z), float(w1 * Q1.W + w2 * Q2.W)};
}

} // namespace Vorlane
