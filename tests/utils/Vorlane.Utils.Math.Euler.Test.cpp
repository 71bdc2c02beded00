/*
 * Checks conversions between Euler angles in degrees, 3×3 matrices and quaternions for the six
 * rotation orders in kOrders. The tests fix how the matrix builder places each angle into yaw,
 * pitch and roll, and show that the reader does not invert the builder. They also cover input
 * wrapping, the two gimbal cases, results staying within ±180, and matching the platform's
 * quaternion up to sign. An order outside kOrders must throw with kBadOrderMessage from each entry
 * point.
 */
#include "Vorlane.Utils.Math.Euler.h"

#include "Vorlane.GeometryTestHelpers.h"
#include "Vorlane.Platform.SysUtils.h"
#include "Vorlane.TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace Vorlane {
namespace {

using Testing::ExpectNear;

constexpr TRotationOrder kOrders[] = {TRotationOrder::roXYZ, TRotationOrder::roYXZ, TRotationOrder::roZXY,
                                      TRotationOrder::roZYX, TRotationOrder::roYZX, TRotationOrder::roXZY};
// kBadOrder is used only to reach the error path, and kBadOrderMessage is the exact text the tests
// expect.
const TRotationOrder kBadOrder = static_cast<TRotationOrder>(6);
constexpr const char* kBadOrderMessage = "unknown or spheric rotation is not supported";

// Upper keeps the 3×3 rotation part of a 4×4 platform matrix so it can be compared with the
// builder's TMatrix.
TMatrix Upper(const TMatrix3D& M) { return {M.m11, M.m12, M.m13, M.m21, M.m22, M.m23, M.m31, M.m32, M.m33}; }

void ExpectMatrixNear(const TMatrix& A, const TMatrix& B, float ATolerance = 1e-6f) {
  // The nine entries are read as consecutive floats starting at m11, and a failure names the entry
  // index.
  const float* a = &A.m11;
  const float* b = &B.m11;
  for (int i = 0; i < 9; ++i)
    EXPECT_NEAR(a[i], b[i], ATolerance) << "entry " << i;
}

TEST(EulerAngles, IdentityReadsAsZeroForEveryOrder) {
  for (TRotationOrder Order : kOrders)
    ExpectNear(MatrixToEulerAngles(TMatrix::Identity(), Order), {0, 0, 0});
}

TEST(EulerAngles, BuilderPlacesAnglesIntoYawPitchRollSlots) {
  // Slots (yaw, pitch, roll) per order, from the angles X = 10, Y = 20, Z = 30 degrees.
  const TPoint3D Angles{10, 20, 30};
  // Each row gives the input angles that go into the yaw, pitch and roll slots for kOrders[k]. For
  // example, roYXZ puts Y = 20 into yaw, X = 10 into pitch and Z = 30 into roll.
  const float Slots[6][3] = {{10, 20, 30}, {20, 10, 30}, {30, 10, 20}, {30, 20, 10}, {20, 30, 10}, {10, 30, 20}};
  for (int k = 0; k < 6; ++k) {
    SCOPED_TRACE(k);
    const float r = float(M_PI / 180);
    ExpectMatrixNear(EulerAnglesToMatrix(Angles, kOrders[k]),
                     Upper(TMatrix3D::CreateRotationYawPitchRoll(Slots[k][0] * r, Slots[k][1] * r, Slots[k][2] * r)));
  }
}

TEST(EulerAngles, BuilderWrapsInputAngles) {
  // -90 and 270 are one whole turn apart. 725 is two turns plus 5, and that larger reduction gets
  // the looser 1e-5 tolerance.
  ExpectMatrixNear(EulerAnglesToMatrix({-90, 0, 0}, TRotationOrder::roXYZ),
                   EulerAnglesToMatrix({270, 0, 0}, TRotationOrder::roXYZ));
  ExpectMatrixNear(EulerAnglesToMatrix({0, 725, 0}, TRotationOrder::roXYZ),
                   EulerAnglesToMatrix({0, 5, 0}, TRotationOrder::roXYZ), 1e-5f);
}

TEST(EulerAngles, BuilderAndReaderAreTwoConventions) {
  // The builder's Z of 30 comes back from the reader in X, and an X of 30 comes back in Z with its
  // sign flipped. A round trip with the same order therefore does not return its input.
  ExpectNear(MatrixToEulerAngles(EulerAnglesToMatrix({0, 0, 30}, TRotationOrder::roXYZ), TRotationOrder::roXYZ),
             {30, 0, 0}, 1e-4f);
  ExpectNear(MatrixToEulerAngles(EulerAnglesToMatrix({30, 0, 0}, TRotationOrder::roXYZ), TRotationOrder::roXYZ),
             {0, 0, -30}, 1e-4f);
}

TEST(EulerAngles, ReaderArrangesFoundAnglesByOrder) {
  // (0, 0, 30) builds a matrix whose found angles are (30, 0, 0) ...
  const TMatrix M = EulerAnglesToMatrix({0, 0, 30}, TRotationOrder::roXYZ);
  const TPoint3D Expected[6] = {{30, 0, 0}, {0, 30, 0}, {0, 30, 0}, {0, 0, 30}, {0, 0, 30}, {30, 0, 0}};
  for (int k = 0; k < 6; ++k) {
    SCOPED_TRACE(k);
    ExpectNear(MatrixToEulerAngles(M, kOrders[k]), Expected[k], 1e-4f);
  }
}

TEST(EulerAngles, GimbalCasesPutTheRightAngleSecond) {
  // Roll 90 with m13 = -1 (the first gimbal case), and its mirror with m13 = +1.
  const TMatrix Down = EulerAnglesToMatrix({0, 0, 90}, TRotationOrder::roXYZ);
  // Exact equality with -1 makes sure this matrix really hits the gimbal branch rather than
  // landing near it.
  ASSERT_EQ(Down.m13, -1);
  ExpectNear(MatrixToEulerAngles(Down, TRotationOrder::roXYZ), {0, 90, 0}, 1e-4f);
  ExpectNear(MatrixToEulerAngles(Down, TRotationOrder::roZXY), {0, 0, 90}, 1e-4f);
  const TMatrix Up = EulerAnglesToMatrix({0, 0, -90}, TRotationOrder::roXYZ);
  ASSERT_EQ(Up.m13, 1);
  ExpectNear(MatrixToEulerAngles(Up, TRotationOrder::roXYZ), {0, -90, 0}, 1e-4f);
  ExpectNear(MatrixToEulerAngles(Up, TRotationOrder::roYZX), {-90, 0, 0}, 1e-4f);
}

TEST(EulerAngles, ResultsStayWithinHalfTurns) {
  // Inputs run from -400 to 400 in steps of 37, so many of them lie outside one turn before
  // wrapping.
  for (float a = -400; a <= 400; a += 37)
    for (TRotationOrder Order : kOrders) {
      const TPoint3D R = MatrixToEulerAngles(EulerAnglesToMatrix({a, a * 0.5f, -a}, Order), Order);
      for (float v : {R.X, R.Y, R.Z}) {
        EXPECT_GE(v, -180);
        EXPECT_LE(v, 180);
      }
    }
}

TEST(EulerAngles, AnglesOfAQuaternionAtTheGimbalAreNumbers) {
  // The transform node stores the angles it reads from a quaternion. At a pitch of
  // 90 degrees the quaternion's matrix can round m13 just past -1.
  const TPoint3D Cases[] = {{-170, 90, -80}, {-150, 90, -60}, {-177, 90, -87}, {10, 90, 20}, {30, -90, 40}};
  for (const TPoint3D& A : Cases) {
    SCOPED_TRACE(testing::Message() << A.X << ", " << A.Y << ", " << A.Z);
    const TVector3D Q = EulerAnglesToVector3D(A, TRotationOrder::roXYZ);
    const TPoint3D Angles = Vector3DToEulerAngles(Q, TRotationOrder::roXYZ);
    for (float V : {Angles.X, Angles.Y, Angles.Z}) {
      // ASSERT stops this case at the first non-finite angle, so the range checks never run on
      // NaN.
      ASSERT_TRUE(std::isfinite(V));
      EXPECT_GE(V, -180);
      EXPECT_LE(V, 180);
    }
  }
}

TEST(EulerAngles, QuaternionForms) {
  // s = √0.5 is both the sine and the cosine of 45 degrees, so a Z component of s with a real part
  // of s is a half-angle of 45 degrees, which is a rotation of 90 degrees about Z.
  const float s = float(std::sqrt(0.5));
  // 90 degrees about Z: the platform matrix has m12 = 1, m21 = -1.
  ExpectNear(QuaternionToEulerAngles(TQuaternion3D{{0, 0, s}, s}, TRotationOrder::roXYZ), {0, 0, 90}, 1e-4f);
  ExpectNear(QuaternionToEulerAngles(TQuaternion{0, 0, s, s}, TRotationOrder::roZXY), {90, 0, 0}, 1e-4f);
  ExpectNear(Vector3DToEulerAngles(TVector3D{0, 0, s, s}, TRotationOrder::roXYZ), {0, 0, 90}, 1e-4f);
  // A null quaternion normalises to the identity.
  ExpectNear(QuaternionToEulerAngles(TQuaternion{0, 0, 0, 0}, TRotationOrder::roXYZ), {0, 0, 0});

  const TQuaternion3D Q = EulerAnglesToQuaternion3D({0, 0, 0}, TRotationOrder::roXYZ);
  EXPECT_NEAR(Q.RealPart, 1, 1e-6);
  const TVector3D V = EulerAnglesToVector3D({10, 20, 30}, TRotationOrder::roYXZ);
  const TQuaternion3D Q2 = EulerAnglesToQuaternion3D({10, 20, 30}, TRotationOrder::roYXZ);
  // The vector form stores the imaginary part in X, Y and Z and the real part in W, with the same
  // values as the quaternion form.
  EXPECT_EQ(V, (TVector3D{Q2.ImagPart.X, Q2.ImagPart.Y, Q2.ImagPart.Z, Q2.RealPart}));
  EXPECT_NEAR(V.Length(), 1, 1e-6);
}

TEST(EulerAngles, PlatformConversionAgreesWithTheOwnQuaternionFromMatrix) {
  for (TRotationOrder Order : kOrders) {
    const TMatrix M = EulerAnglesToMatrix({25, -70, 140}, Order);
    const TQuaternion3D Platform = MatrixToQuaternion3D(M);
    const TQuaternion Own = QuaternionFromMatrix(TMatrix3D{M.m11, M.m12, M.m13, 0, M.m21, M.m22, M.m23, 0,
                                                           M.m31, M.m32, M.m33, 0, 0, 0, 0, 1});
    // A quaternion and its negation give the same rotation, so the own result is flipped to match
    // the platform's sign before the parts are compared.
    const float Sign = Platform.RealPart * Own.W < 0 ? -1.f : 1.f;
    ExpectNear(Platform.ImagPart, TPoint3D{Sign * Own.X, Sign * Own.Y, Sign * Own.Z}, 1e-5f);
    EXPECT_NEAR(Platform.RealPart, Sign * Own.W, 1e-5f);
  }
}

TEST(EulerAngles, UnknownOrderRaises) {
  using Testing::ExpectThrowsWithMessage;
  // Each converter must raise with the same message for an unknown order.
  ExpectThrowsWithMessage<Exception>([] { (void)MatrixToEulerAngles(TMatrix::Identity(), kBadOrder); },
                                     kBadOrderMessage);
  ExpectThrowsWithMessage<Exception>([] { (void)EulerAnglesToMatrix({1, 2, 3}, kBadOrder); }, kBadOrderMessage);
  ExpectThrowsWithMessage<Exception>([] { (void)EulerAnglesToQuaternion3D({1, 2, 3}, kBadOrder); },
                                     kBadOrderMessage);
  ExpectThrowsWithMessage<Exception>(
      [] { (void)QuaternionToEulerAngles(TQuaternion3D::Identity(), kBadOrder); }, kBadOrderMessage);
}

} // namespace
} // namespace Vorlane
