#pragma once
// Euler angles in degrees to and from rotation matrices and quaternions, for the six
// rotation orders. The matrix builder and the matrix reader follow two different
// conventions and are not inverse to each other; callers rely on both as they are.

#include "Vorlane.Platform.Vectors.h"
#include "Vorlane.Utils.Quaternions.h"

namespace Vorlane {

/// The angles (degrees, each in -180 ... 180) found in a rotation matrix, arranged by
/// AOrder. Raises Exception "unknown or spheric rotation is not supported" for an order
/// above roXZY.
TPoint3D MatrixToEulerAngles(const TMatrix& AMatrix, TRotationOrder AOrder);
/// The yaw-pitch-roll matrix of the angles (degrees, any value) placed by AOrder. Raises
/// like MatrixToEulerAngles.
TMatrix EulerAnglesToMatrix(const TPoint3D& AAngles, TRotationOrder AOrder);
/// The platform's matrix-to-quaternion conversion of the 3x3 matrix.
TQuaternion3D MatrixToQuaternion3D(const TMatrix& AMatrix);
TQuaternion3D EulerAnglesToQuaternion3D(const TPoint3D& AAngles, TRotationOrder AOrder);
TVector3D EulerAnglesToVector3D(const TPoint3D& AAngles, TRotationOrder AOrder);
TPoint3D QuaternionToEulerAngles(const TQuaternion3D& AQuaternion, TRotationOrder AOrder);
TPoint3D QuaternionToEulerAngles(const TQuaternion& AQuaternion, TRotationOrder AOrder);
/// The rotation quaternion held in AVector (X, Y, Z, W) as Euler angles.
TPoint3D Vector3DToEulerAngles(const TVector3D& AVector, TRotationOrder AOrder);

} // namespace Vorlane
