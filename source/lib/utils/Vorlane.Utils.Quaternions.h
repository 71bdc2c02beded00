#pragma once
// The framework's own quaternion value and the rotation arithmetic that key-frame
// animations and interpolators share: from a matrix, normalisation and slerp.

#include "Vorlane.Platform.Vectors.h"

#include <cstdint>

namespace Vorlane {

/// X, Y, Z (vector part) and W (scalar part); the layout of TVector3D and TQuaternion3D.
struct TQuaternion {
  float X = 0;
  float Y = 0;
  float Z = 0;
  float W = 0;

  friend constexpr bool operator==(const TQuaternion&, const TQuaternion&) = default;
};

/// The Euler rotation orders; a value above roXZY makes the Euler conversions raise.
enum class TRotationOrder : std::uint8_t { roXYZ, roYXZ, roZXY, roZYX, roYZX, roXZY };

TQuaternion QuaternionFromVector3D(const TVector3D& AValue);
TVector3D QuaternionToVector3D(const TQuaternion& AValue);
TQuaternion3D QuaternionToQuaternion3D(const TQuaternion& AValue);
constexpr TQuaternion QuaternionIdentity() { return TQuaternion{0, 0, 0, 1}; }
float QuaternionLength(const TQuaternion& Q);
/// The unit quaternion, or the identity when the length is at most 1E-30.
TQuaternion QuaternionNormalize(const TQuaternion& Q);
/// The unit quaternion of the upper-left 3x3 block. Of the matrix the platform builds from
/// a unit quaternion this gives the conjugate (possibly with all signs flipped).
TQuaternion QuaternionFromMatrix(const TMatrix3D& M);
/// Spherical interpolation along the shorter arc; T is not clamped, the result not normalised.
TQuaternion QuaternionSlerp(float T, const TQuaternion& Q1, const TQuaternion& Q2);

} // namespace Vorlane
