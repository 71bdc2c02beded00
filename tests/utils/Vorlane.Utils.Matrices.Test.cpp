/*
 * Checks TMat3 rotations, inverses, products, conversions and row access against hand-worked
 * matrices. The two helpers compare matrices row by row, with one shared tolerance for all nine
 * entries.
 */
#include "Vorlane.Utils.Matrices.h"

#include "Vorlane.GeometryTestHelpers.h"
#include "Vorlane.Platform.SysUtils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace Vorlane {
namespace {

using Testing::ExpectNear;

// Compares the rows ex, ey and ez in turn, so a failure names the row that differs.
void ExpectMat3Near(const TMat3& A, const TMat3& B, float ATolerance = 1e-6f) {
  ExpectNear(A.ex, B.ex, ATolerance);
  ExpectNear(A.ey, B.ey, ATolerance);
  ExpectNear(A.ez, B.ez, ATolerance);
}

// Builds a matrix from M's three columns; the Inverse test uses it as the transpose.
TMat3 Transposed(const TMat3& M) { return TMat3::Create(M.Column0(), M.Column1(), M.Column2()); }

TEST(TMat3, AxisAngleRotation) {
  TMat3 M;
  M.Set(TPoint3D{0, 0, 1}, float(M_PI / 2));
  // Both operand orders are expected to give the row-vector product: (1,0,0) picks out the first
  // row, (0,1,0).
  ExpectMat3Near(M, TMat3::Create(0, 1, 0, -1, 0, 0, 0, 0, 1));
  ExpectNear(TPoint3D{1, 0, 0} * M, {0, 1, 0});
  ExpectNear(M * TPoint3D{1, 0, 0}, {0, 1, 0});
  // About X by 90 degrees: Y goes to Z.
  M.Set(TPoint3D{1, 0, 0}, float(M_PI / 2));
  ExpectNear(TPoint3D{0, 1, 0} * M, {0, 0, 1});
}

TEST(TMat3, Inverse) {
  TMat3 R;
  // 0.48² + 0.6² + 0.64² = 0.2304 + 0.36 + 0.4096 = 1, so R is a pure rotation and its inverse
  // must equal its transpose.
  R.Set(TPoint3D{0.48f, 0.6f, 0.64f}, 0.7f); // a unit axis
  ExpectMat3Near(R.Inverse(), Transposed(R));
  // A diagonal matrix inverts to the reciprocals of its diagonal.
  ExpectMat3Near(TMat3::Create(2, 0, 0, 0, 4, 0, 0, 0, 8).Inverse(), TMat3::Create(0.5f, 0, 0, 0, 0.25f, 0, 0, 0, 0.125f));
  const TMat3 A = TMat3::Create(1, 2, 0, 0, 1, 3, 4, 0, 1);
  // A's determinant is 1·1 − 2·(0 − 12) = 25, so it is invertible and the product must come back
  // as the identity.
  ExpectMat3Near(A * A.Inverse(), TMat3::Create(1, 0, 0, 0, 1, 0, 0, 0, 1), 1e-6f);
}

TEST(TMat3, ProductAppliesTheRightOperandFirst) {
  TMat3 Rot;
  Rot.Set(TPoint3D{0, 0, 1}, float(M_PI / 2));
  const TMat3 Scale = TMat3::Create(2, 0, 0, 0, 3, 0, 0, 0, 4);
  const TMat3 P = Rot * Scale;
  // Rot * Scale is Scale applied first, then Rot: row 0 is Scale's row (2,0,0) times Rot, giving
  // (0,2,0).
  ExpectMat3Near(P, TMat3::Create(0, 2, 0, -3, 0, 0, 0, 0, 4));
  const TPoint3D v{1, 2, 3};
  ExpectNear(v * P, (v * Scale) * Rot);
  // Scale·0.5 + Scale − Scale leaves half of Scale: the diagonal 1, 1.5, 2.
  ExpectMat3Near(Scale * 0.5f + Scale - Scale, TMat3::Create(1, 0, 0, 0, 1.5f, 0, 0, 0, 2));
}

TEST(TMat3, ConversionsKeepRowOrder) {
  const TMat3 M = TMat3::Create(1, 2, 3, 4, 5, 6, 7, 8, 9);
  const TMatrix T = M.ToMatrix();
  EXPECT_EQ(T, (TMatrix{1, 2, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_EQ(TMat3::Create(T), M);
  const TMatrix Implicit = M;
  EXPECT_EQ(Implicit, T);
  // Each row gains a trailing 0, and a fourth row (0,0,0,1) is appended.
  EXPECT_EQ(M.ToMatrix3D(), (TMatrix3D{1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 0, 0, 0, 1}));
  EXPECT_EQ(M.Column1(), (TPoint3D{2, 5, 8}));
  EXPECT_EQ(TMat3::Create(0), TMat3::Create(0, 0, 0, 0, 0, 0, 0, 0, 0));
}

TEST(TMat3, GetRowOutsideTheMatrixFailsAnAssertion) {
  TMat3 M = TMat3::Create(1, 2, 3, 4, 5, 6, 7, 8, 9);
  EXPECT_EQ(M.GetRow(2), (TPoint3D{7, 8, 9}));
  // GetRow returns a reference, so assigning through it replaces ey in place.
  M.GetRow(1) = TPoint3D{0, 0, 0};
  EXPECT_EQ(M.ey, (TPoint3D{0, 0, 0}));
  // −1 and 3 lie just outside the rows 0 to 2, and each must raise EAssertionFailed naming the
  // matrices source.
  for (int Index : {-1, 3}) {
    try {
      (void)M.GetRow(Index);
      ADD_FAILURE() << "no assertion for index " << Index;
    } catch (const EAssertionFailed& E) {
      EXPECT_NE(E.FileName().find("Vorlane.Utils.Matrices"), std::string::npos);
    }
  }
}

} // namespace
} // namespace Vorlane
