/*
 * Tests the 3D math value types: point and vector operations, row-vector transforms, product
 * order, inversion with its near-singular fallback, axis and yaw-pitch-roll rotations, quaternion
 * conversions, look-at and perspective matrices, bounding boxes and ray-plane intersection. The
 * PrintTo overloads let gtest show points and matrices in failure messages. ExpectNear compares
 * within a tolerance, and ExpectSameRotation treats a quaternion and its negation as equal.
 */
#include "Vorlane.Platform.Vectors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace Vorlane {

// Readable failures for the value types (internal linkage: other test files may print them too).
static void PrintTo(const TPoint3D& P, std::ostream* Os) { *Os << "(" << P.X << ", " << P.Y << ", " << P.Z << ")"; }
static void PrintTo(const TMatrix3D& M, std::ostream* Os) {
  for (int I = 0; I < 4; ++I) {
    *Os << "[";
    for (int J = 0; J < 4; ++J) *Os << (J ? " " : "") << M.Get(I, J);
    *Os << "]";
  }
}

namespace {

constexpr float HalfPi = static_cast<float>(CPi / 2);

// Failures name the element in the fields' 1-based form: row 0, column 2 is reported as m13.
void ExpectNear(const TMatrix3D& Actual, const TMatrix3D& Expected, float Tol = 1e-6f) {
  for (int I = 0; I < 4; ++I)
    for (int J = 0; J < 4; ++J)
      EXPECT_NEAR(Actual.Get(I, J), Expected.Get(I, J), Tol)
          << "m" << I + 1 << J + 1 << " of " << testing::PrintToString(Actual);
}

void ExpectNear(TPoint3D Actual, TPoint3D Expected, float Tol = 1e-6f) {
  EXPECT_NEAR(Actual.X, Expected.X, Tol) << testing::PrintToString(Actual);
  EXPECT_NEAR(Actual.Y, Expected.Y, Tol) << testing::PrintToString(Actual);
  EXPECT_NEAR(Actual.Z, Expected.Z, Tol) << testing::PrintToString(Actual);
}

void ExpectSameRotation(const TQuaternion3D& A, const TQuaternion3D& B) {
  // q and -q are the same rotation.
  const float S = (A.RealPart * B.RealPart + A.ImagPart.DotProduct(B.ImagPart)) < 0 ? -1.f : 1.f;
  EXPECT_NEAR(A.ImagPart.X, S * B.ImagPart.X, 1e-6f);
  EXPECT_NEAR(A.ImagPart.Y, S * B.ImagPart.Y, 1e-6f);
  EXPECT_NEAR(A.ImagPart.Z, S * B.ImagPart.Z, 1e-6f);
  EXPECT_NEAR(A.RealPart, S * B.RealPart, 1e-6f);
}

TEST(TPoint3D, VectorOperations) {
  const TPoint3D A{1, 2, 3}, B{4, 5, 6};
  // 1*4 + 2*5 + 3*6 = 32, the cross product is (2*6 - 3*5, 3*4 - 1*6, 1*5 - 2*4) = (-3, 6, -3),
  // and sqrt(4 + 9 + 36) = 7.
  EXPECT_EQ(A.DotProduct(B), 32);
  EXPECT_EQ(A.CrossProduct(B), (TPoint3D{-3, 6, -3}));
  EXPECT_EQ((TPoint3D{2, 3, 6}).Length(), 7);
  EXPECT_EQ(A.Distance(A + TPoint3D{2, 3, 6}), 7);
  EXPECT_EQ((TPoint3D{0, 3, 4}).Normalize(), (TPoint3D{0, 0.6f, 0.8f}));
  // At or below 1E-30 the vector is left alone rather than blown up.
  EXPECT_EQ((TPoint3D{1e-31f, 0, 0}).Normalize(), (TPoint3D{1e-31f, 0, 0}));
}

// The point is a row vector, so the translation row adds (10, 20, 30). m14 and m44 only feed w,
// which the point product drops. TransformDirection ignores the translation.
TEST(TPoint3D, TransformsAsRowVectorWithoutDividingByW) {
  TMatrix3D M = TMatrix3D::CreateTranslation({10, 20, 30});
  M.m14 = 0.5f;
  M.m44 = 2;
  EXPECT_EQ((TPoint3D{1, 2, 3}) * M, (TPoint3D{11, 22, 33}));
  EXPECT_EQ((TPoint3D{1, 2, 3}).TransformDirection(M), (TPoint3D{1, 2, 3}));
  const TVector3D V = TVector3D::Create({1, 2, 3}) * M;
  // With w = 1, the result's w is 1*m14 + 1*m44 = 0.5 + 2 = 2.5.
  EXPECT_EQ(V, (TVector3D{11, 22, 33, 2.5f}));
}

TEST(TVector3D, LengthOverFourComponentsAndToPoint3D) {
  // sqrt(1 + 4 + 4 + 16) = 5. ToPoint3D divides by w, so (2, 4, 6) over 2 gives (1, 2, 3).
  EXPECT_EQ((TVector3D{1, 2, 2, 4}).Length(), 5);
  EXPECT_EQ((TVector3D{2, 4, 6, 2}).ToPoint3D(), (TPoint3D{1, 2, 3}));
  // A w near zero would throw the point to infinity; it is returned as is.
  EXPECT_EQ((TVector3D{2, 4, 6, 1e-5f}).ToPoint3D(), (TPoint3D{2, 4, 6}));
}

// Scaling then translating has determinant 2*4*8 = 64. The inverse translation row is -(1, 2, 3)
// divided by (2, 4, 8), which is (-0.5, -0.5, -0.375), and EyePosition here equals that row.
TEST(TMatrix3D, InverseOfKnownMatrix) {
  const TMatrix3D M = TMatrix3D::CreateScaling({2, 4, 8}) * TMatrix3D::CreateTranslation({1, 2, 3});
  EXPECT_EQ(M.Determinant(), 64);
  const TMatrix3D Expected{0.5f, 0, 0, 0, 0, 0.25f, 0, 0, 0, 0, 0.125f, 0, -0.5f, -0.5f, -0.375f, 1};
  EXPECT_EQ(M.Inverse(), Expected);
  EXPECT_EQ(M.EyePosition(), (TPoint3D{-0.5f, -0.5f, -0.375f}));

  const TMatrix3D General{2, -1, 0, 1, 1, 3, -2, 0, 0, 1, 4, -1, 5, 0, 1, 2};
  // Both product orders must give the identity for a general matrix with no zero pattern.
  ExpectNear(General * General.Inverse(), TMatrix3D::Identity(), 1e-6f);
  ExpectNear(General.Inverse() * General, TMatrix3D::Identity(), 1e-6f);
}

TEST(TMatrix3D, InverseOfNearSingularIsIdentity) {
  // The zero matrix has no inverse and yields the identity instead.
  EXPECT_EQ(TMatrix3D{}.Inverse(), TMatrix3D::Identity());
  // det = 1E-42, below the single 1E-40.
  EXPECT_EQ(TMatrix3D::CreateScaling({1e-14f, 1e-14f, 1e-14f}).Inverse(), TMatrix3D::Identity());
  // det = 1E-40 itself is not below the threshold: a real inverse.
  const TMatrix3D AtThreshold = TMatrix3D::CreateScaling({1e-20f, 1e-20f, 1});
  // 1e-20 * 1e-20 * 1 = 1e-40, so m11 inverts to 1e20.
  EXPECT_NEAR(AtThreshold.Inverse().m11, 1e20f, 1e14f);
}

TEST(TMatrix3D, ProductAppliesLeftFactorFirst) {
  const TMatrix3D T = TMatrix3D::CreateTranslation({1, 0, 0});
  const TMatrix3D R = TMatrix3D::CreateRotationZ(HalfPi);
  // T * R moves the origin to (1, 0, 0) and then turns it a quarter turn about Z to (0, 1, 0). R *
  // T leaves the origin fixed, then moves it to (1, 0, 0).
  ExpectNear(TPoint3D{0, 0, 0} * (T * R), {0, 1, 0});
  ExpectNear(TPoint3D{0, 0, 0} * (R * T), {1, 0, 0});
  // Transposing moves the translation from m41 to m14.
  EXPECT_EQ(T.Transpose().m14, 1);
}

TEST(TMatrix3D, AxisRotationsTurnCounterClockwise) {
  struct TCase { const char* Name; TMatrix3D M; TPoint3D From, To; };
  // A quarter turn about X takes +Y to +Z, about Y takes +Z to +X, and about Z takes +X to +Y. The
  // axis need not be unit length, and a third of a turn about (1, 1, 1) cycles X to Y.
  const TCase Cases[] = {
      {"X", TMatrix3D::CreateRotationX(HalfPi), {0, 1, 0}, {0, 0, 1}},
      {"Y", TMatrix3D::CreateRotationY(HalfPi), {0, 0, 1}, {1, 0, 0}},
      {"Z", TMatrix3D::CreateRotationZ(HalfPi), {1, 0, 0}, {0, 1, 0}},
      {"AxisX", TMatrix3D::CreateRotation({2, 0, 0}, HalfPi), {0, 1, 0}, {0, 0, 1}},
      {"AxisDiagonal", TMatrix3D::CreateRotation({1, 1, 1}, 2 * static_cast<float>(CPi) / 3),
       {1, 0, 0}, {0, 1, 0}},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    ExpectNear(C.From * C.M, C.To);
  }
}

TEST(TMatrix3D, YawPitchRollFormula) {
  struct TCase { float Yaw, Pitch, Roll; TMatrix3D Expected; };
  // Initialisers list m11, m12, and so on row by row, as in the translation row of the inverse
  // test.
  const TCase Cases[] = {
      {HalfPi, 0, HalfPi, {0, 0, -1, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 0, 1}},
      {0, HalfPi, HalfPi, {0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 1}},
      {HalfPi, HalfPi, 0, {0, -1, 0, 0, 0, 0, 1, 0, -1, 0, 0, 0, 0, 0, 0, 1}},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(testing::Message() << C.Yaw << " " << C.Pitch << " " << C.Roll);
    ExpectNear(TMatrix3D::CreateRotationYawPitchRoll(C.Yaw, C.Pitch, C.Roll), C.Expected);
  }
  // Alone, pitch turns about X and roll about Y; yaw turns about Z the other way.
  ExpectNear(TMatrix3D::CreateRotationYawPitchRoll(0, 0.3f, 0), TMatrix3D::CreateRotationX(0.3f));
  ExpectNear(TMatrix3D::CreateRotationYawPitchRoll(0, 0, 0.3f), TMatrix3D::CreateRotationY(0.3f));
  ExpectNear(TMatrix3D::CreateRotationYawPitchRoll(0.3f, 0, 0), TMatrix3D::CreateRotationZ(-0.3f));
}

// The quaternion path must match the direct axis-angle matrix for unit and non-unit axes and for
// negative angles.
TEST(TQuaternion3D, ToMatrixMatchesAxisRotation) {
  const TPoint3D Axes[] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, -2, 3}};
  for (const TPoint3D& Axis : Axes)
    for (float Angle : {0.4f, 2.0f, -1.1f}) {
      SCOPED_TRACE(testing::Message() << testing::PrintToString(Axis) << " " << Angle);
      ExpectNear(TMatrix3D::Create(TQuaternion3D::Create(Axis, Angle)),
                 TMatrix3D::CreateRotation(Axis, Angle));
    }
  // The quaternion is normalised first; a null one is the identity.
  const TQuaternion3D Q = TQuaternion3D::Create({0, 0, 1}, HalfPi);
  const TQuaternion3D Scaled{Q.ImagPart * 3, Q.RealPart * 3};
  // Tripling every component changes the length but not the rotation, because the quaternion is
  // normalised first.
  ExpectNear(TMatrix3D::Create(Scaled), TMatrix3D::CreateRotationZ(HalfPi));
  EXPECT_EQ(TMatrix3D::Create(TQuaternion3D{}), TMatrix3D::Identity());
  // Components near the largest single: the length overflows a single but the
  // rotation is still a quarter turn.
  const TQuaternion3D Huge{{3E38f, 0, 0}, 3E38f};
  // Equal X and real parts mean a half-angle of 45 degrees, which is a quarter turn about X.
  ExpectNear(TMatrix3D::Create(Huge), TMatrix3D::CreateRotation({1, 0, 0}, HalfPi));
}

// A matrix converted back gives the conjugate of the original quaternion, because the matrix is
// read column-wise.
TEST(TQuaternion3D, FromMatrixReadsColumnWise) {
  EXPECT_EQ(TQuaternion3D::Create(TMatrix3D::Identity()), TQuaternion3D::Identity());
  // 180 degrees about X: trace -1, first diagonal branch.
  EXPECT_EQ(TQuaternion3D::Create(TMatrix3D::CreateScaling({1, -1, -1})),
            (TQuaternion3D{{1, 0, 0}, 0}));
  // Round trip through the matrix yields the conjugate, in every branch.
  struct TCase { const char* Name; TPoint3D Axis; float Angle; };
  // The trace of a rotation is 1 + 2 cos(angle). At 0.7 it is about 2.53, which takes the trace
  // branch. At 3.1 it is close to -1, so the largest diagonal element, set by the dominant axis,
  // picks the branch.
  const TCase Cases[] = {{"Trace", {1, 2, 3}, 0.7f},
                         {"BranchX", {1, 0.1f, 0}, 3.1f},
                         {"BranchY", {0.1f, 1, 0}, 3.1f},
                         {"BranchZ", {0, 0.1f, 1}, 3.1f}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    const TQuaternion3D Q = TQuaternion3D::Create(C.Axis, C.Angle);
    const TQuaternion3D Conjugate{-Q.ImagPart, Q.RealPart};
    ExpectSameRotation(TQuaternion3D::Create(TMatrix3D::Create(Q)), Conjugate);
  }
}

TEST(TQuaternion3D, HamiltonProductComposesMatrices) {
  const TQuaternion3D A = TQuaternion3D::Create({1, 0, 0}, 0.5f);
  const TQuaternion3D B = TQuaternion3D::Create({0, 1, 1}, 1.2f);
  // The matrix of A * B equals the matrix of B times the matrix of A, so the product applies B
  // first and then A.
  ExpectNear(TMatrix3D::Create(A * B), TMatrix3D::Create(B) * TMatrix3D::Create(A));
  EXPECT_EQ(A * TQuaternion3D::Identity(), A);
  EXPECT_EQ(TQuaternion3D{}.Normalize(), TQuaternion3D::Identity());
  // An axis of length 5 still gives a unit quaternion.
  EXPECT_NEAR(TQuaternion3D::Create({0, 0, 5}, 1).Length(), 1, 1e-7f);
}

TEST(TMatrix3D, LookAtWithYDownCeiling) {
  // A light at (0, 0, -10) looking along +Z sees x = (1, 0, 0) and y = (0, -1, 0).
  const TMatrix3D Expected{1, 0, 0, 0, 0, -1, 0, 0, 0, 0, -1, 0, 0, 0, -10, 1};
  EXPECT_EQ(TMatrix3D::CreateLookAtRH({0, 0, -10}, {0, 0, 0}, {0, -1, 0}), Expected);
  // The direction form gives the same view, and its direction (0, 0, 3) need not be unit length.
  EXPECT_EQ(TMatrix3D::CreateLookAtDirRH({0, 0, -10}, {0, 0, 3}, {0, -1, 0}), Expected);
  EXPECT_EQ(Expected.EyePosition(), (TPoint3D{0, 0, -10}));
  // The target ends up straight ahead, down the view's -Z.
  const TMatrix3D View = TMatrix3D::CreateLookAtRH({3, 4, 5}, {1, 1, 1}, {0, -1, 0});
  // The target lies sqrt(4 + 9 + 16) = sqrt(29) from the eye.
  ExpectNear(TPoint3D{1, 1, 1} * View, {0, 0, -std::sqrt(29.f)}, 1e-5f);
  ExpectNear(View.EyePosition(), {3, 4, 5}, 1e-5f);
}

TEST(TMatrix3D, PerspectiveFovRH) {
  // With fov pi/2, aspect 2, near 1 and far 3: m22 = cot(pi/4) = 1, m11 = 1/2, m33 = (3 + 1)/(1 -
  // 3) = -2, m43 = 2*3*1/(1 - 3) = -3, and m34 = -1 makes w = -z.
  const TMatrix3D P = TMatrix3D::CreatePerspectiveFovRH(HalfPi, 2, 1, 3);
  TMatrix3D Expected{};
  Expected.m11 = 0.5f;
  Expected.m22 = 1;
  Expected.m33 = -2;
  Expected.m34 = -1;
  Expected.m43 = -3;
  ExpectNear(P, Expected);
  // The near plane maps to depth -1, the far plane to +1.
  const TVector3D Near = TVector3D::Create({0, 0, -1}) * P;
  const TVector3D Far = TVector3D::Create({0, 0, -3}) * P;
  // At z = -1, Z = (-1)(-2) - 3 = -1 and W = 1. At z = -3, Z = 6 - 3 = 3 and W = 3.
  EXPECT_NEAR(Near.Z / Near.W, -1, 1e-6f);
  EXPECT_NEAR(Far.Z / Far.W, 1, 1e-6f);
}

TEST(TBoundingBox, CreateUnionAndEmpty) {
  const std::vector<TPoint3D> Points{{1, -2, 3}, {-1, 5, 0}, {0, 0, 7}};
  // The box is the per-axis minimum and maximum of the points, and its centre is their midpoint.
  const TBoundingBox B = TBoundingBox::Create(Points);
  EXPECT_EQ(B, (TBoundingBox{-1, -2, 0, 1, 5, 7}));
  EXPECT_EQ(B.CenterPoint(), (TPoint3D{0, 1.5f, 3.5f}));
  EXPECT_EQ(TBoundingBox::Create(std::span<const TPoint3D>{}), TBoundingBox{});
  EXPECT_FALSE(B.IsEmpty());
  // A box with zero extent in Z counts as empty.
  EXPECT_TRUE((TBoundingBox{0, 0, 0, 1, 1, 0}).IsEmpty());

  const TBoundingBox Other{2, 2, 2, 3, 3, 3};
  EXPECT_EQ(B.Union(Other), (TBoundingBox{-1, -2, 0, 3, 5, 7}));
  // Union with a default box returns B unchanged, in either order.
  EXPECT_EQ(B.Union(TBoundingBox{}), B);
  EXPECT_EQ(TBoundingBox{}.Union(B), B);
}

TEST(TBoundingBox, FitIntoKeepsProportionsAndCentres) {
  const TBoundingBox Target{-1, -1, -1, 1, 1, 1};
  float Ratio = 0;
  // The 2 x 4 x 1 box is limited by Y (4 into 2), so Ratio = 2. Halving gives half-sizes 0.5, 1
  // and 0.25, centred on the target.
  EXPECT_EQ((TBoundingBox{5, 5, 5, 7, 9, 6}).FitInto(Target, Ratio),
            (TBoundingBox{-0.5f, -1, -0.25f, 0.5f, 1, 0.25f}));
  EXPECT_EQ(Ratio, 2);
  // A smaller box grows until it touches the target.
  EXPECT_EQ((TBoundingBox{0, 0, 0, 1, 0.5f, 0.5f}).FitInto(Target, Ratio),
            (TBoundingBox{-1, -0.5f, -0.5f, 1, 0.5f, 0.5f}));
  EXPECT_EQ(Ratio, 0.5f);
  // A flat target gives r = 1 and the box unchanged.
  const TBoundingBox B{5, 5, 5, 7, 9, 6};
  EXPECT_EQ(B.FitInto(TBoundingBox{0, 0, 0, 1, 1, 0}, Ratio), B);
  EXPECT_EQ(Ratio, 1);
}

// The arguments are ray origin, ray direction, a point on the plane and the plane normal. Hit is
// written only when the function returns true.
TEST(RayCastPlaneIntersect, HitsInFrontOnly) {
  TPoint3D Hit{7, 7, 7};
  // The normal may face either way.
  ASSERT_TRUE(RayCastPlaneIntersect({1, 2, 0}, {0, 0, 2}, {0, 0, 5}, {0, 0, -1}, Hit));
  EXPECT_EQ(Hit, (TPoint3D{1, 2, 5}));
  ASSERT_TRUE(RayCastPlaneIntersect({0, 0, 0}, {1, 1, 0}, {2, 0, 0}, {1, 0, 0}, Hit));
  EXPECT_EQ(Hit, (TPoint3D{2, 2, 0}));

  Hit = {7, 7, 7};
  // A ray parallel to the plane misses, and so does a ray pointing away from it. Both leave Hit
  // unchanged.
  EXPECT_FALSE(RayCastPlaneIntersect({0, 0, 0}, {1, 0, 0}, {0, 0, 5}, {0, 0, 1}, Hit));
  EXPECT_FALSE(RayCastPlaneIntersect({0, 0, 0}, {0, 0, -1}, {0, 0, 5}, {0, 0, 1}, Hit));
  EXPECT_EQ(Hit, (TPoint3D{7, 7, 7}));
}

} // namespace
} // namespace Vorlane
