/*
 * Builds a camera frustum as eight corner points and six planes, either from field of view, aspect
 * ratio and clip distances, or from a perspective matrix whose parameters are read back and passed
 * to the same Calculate. Calculate stores its inputs, sizes the near and far rectangles, places
 * the corners around the two rectangle centres along the camera axes, and then derives each plane
 * from three corners. The culling tests read only FPlanes, while ToGeometry and ToBoundingBox read
 * only FCorners. Sums run in double and are rounded to float once per stored value.
 */
#include "Vorlane.Context.Frustum.h"

#include "Vorlane.Platform.SysUtils.h"
#include "Vorlane.Utils.Math.h"

#include <fmt/format.h>

#include <cmath>
#include <numbers>

namespace Vorlane {

namespace {

struct TDouble3 {
  double X, Y, Z;
};

TDouble3 ToDouble(const TPoint3D& P) { return {P.X, P.Y, P.Z}; }

TDouble3 operator-(const TDouble3& A, const TDouble3& B) { return {A.X - B.X, A.Y - B.Y, A.Z - B.Z}; }

// A + B * S + C * T, rounded once to single.
TPoint3D Combine(const TDouble3& A, const TPoint3D& B, double S, const TPoint3D& C, double T) {
  return TPoint3D{static_cast<float>(A.X + B.X * S + C.X * T), static_cast<float>(A.Y + B.Y * S + C.Y * T),
                  static_cast<float>(A.Z + B.Z * S + C.Z * T)};
}

// Evaluates the plane equation a*x + b*y + c*z + d in double precision. A positive result means
// inside, following the header's convention.
double SignedDistance(const TVector3D& APlane, double AX, double AY, double AZ) {
  return double(APlane.X) * AX + double(APlane.Y) * AY + double(APlane.Z) * AZ + double(APlane.W);
}

double SignedDistance(const TVector3D& APlane, const TPoint3D& APoint) {
  return SignedDistance(APlane, APoint.X, APoint.Y, APoint.Z);
}

// The plane through three corners, its normal (p2 - p1) x (p3 - p1) normalised
// (a zero normal stays zero).
TVector3D PlaneFrom(const TPoint3D& AP1, const TPoint3D& AP2, const TPoint3D& AP3) {
  // The order of the three corners decides the sign of the normal, so the triples in PlaneCorners
  // fix which side of each plane faces inwards.
  const TDouble3 P1 = ToDouble(AP1);
  const TDouble3 U = ToDouble(AP2) - P1;
  const TDouble3 V = ToDouble(AP3) - P1;
  TDouble3 N{U.Y * V.Z - U.Z * V.Y, U.Z * V.X - U.X * V.Z, U.X * V.Y - U.Y * V.X};
  const double Len = std::sqrt(N.X * N.X + N.Y * N.Y + N.Z * N.Z);
  if (Len > 0.0)
    N = {N.X / Len, N.Y / Len, N.Z / Len};
  // The normal is rounded to float before D is computed, so D matches the normal as it is stored
  // rather than the unrounded one.
  const TPoint3D Normal{static_cast<float>(N.X), static_cast<float>(N.Y), static_cast<float>(N.Z)};
  const double D = -(double(Normal.X) * P1.X + double(Normal.Y) * P1.Y + double(Normal.Z) * P1.Z);
  return TVector3D{Normal.X, Normal.Y, Normal.Z, static_cast<float>(D)};
}

// Corner triples of the planes, in plane order: top, bottom, left, right, near, far.
constexpr int PlaneCorners[6][3] = {{5, 4, 0}, {6, 7, 3}, {4, 6, 2}, {7, 5, 3}, {4, 5, 7}, {1, 0, 2}};

// Outline vertices: the near rectangle (top left, top right, bottom right,
// bottom left), then the far one, as corner numbers.
constexpr int OutlineCorners[8] = {4, 5, 7, 6, 0, 1, 3, 2};

// The four edges of each face in turn (near, far, right, left, top, bottom), so
// every edge of the frustum appears twice.
constexpr std::uint16_t OutlineIndices[48] = {
    0, 1, 1, 2, 2, 3, 3, 0, //
    4, 5, 5, 6, 6, 7, 7, 4, //
    1, 2, 2, 6, 6, 5, 5, 1, //
    0, 3, 3, 7, 7, 4, 4, 0, //
    0, 1, 1, 5, 5, 4, 4, 0, //
    2, 3, 3, 7, 7, 6, 6, 2};

} // namespace

// The position decomposed from the view matrix is discarded; only the direction, up and right axes
// are kept, with ACamPos as the origin.
TVorlaneFrustum TVorlaneFrustum::Create(const TMatrix3D& AProjMatrix, const TMatrix3D& AViewMatrix,
                                        const TPoint3D& ACamPos) {
  TPoint3D Position, Direction, Up, Right;
  DecomposeViewMatrix(AViewMatrix, Position, Direction, Up, Right);
  TVorlaneFrustum Result;
  Result.Calculate(AProjMatrix, ACamPos, Direction, Up, Right);
  return Result;
}

TVorlaneFrustum TVorlaneFrustum::Create(float AFOV, float AAspectRatio, float ANearDist, float AFarDist,
                                        const TPoint3D& ACameraPos, const TPoint3D& ACameraDir, const TPoint3D& AUp,
                                        const TPoint3D& ARight) {
  TVorlaneFrustum Result;
  Result.Calculate(AFOV, AAspectRatio, ANearDist, AFarDist, ACameraPos, ACameraDir, AUp, ARight);
  return Result;
}

TVorlaneFrustum TVorlaneFrustum::Create(const TMatrix3D& AProjMatrix, const TPoint3D& ACameraPos,
                                        const TPoint3D& ACameraDir, const TPoint3D& AUp, const TPoint3D& ARight) {
  TVorlaneFrustum Result;
  Result.Calculate(AProjMatrix, ACameraPos, ACameraDir, AUp, ARight);
  return Result;
}

void TVorlaneFrustum::Calculate(float AFOV, float AAspectRatio, float ANearDist, float AFarDist,
                                const TPoint3D& ACameraPos, const TPoint3D& ACameraDir, const TPoint3D& AUp,
                                const TPoint3D& ARight) {
  FFOV = AFOV;
  FRatio = AAspectRatio;
  FNearD = ANearDist;
  FFarD = AFarDist;
  FPos = ACameraPos;
  FDir = ACameraDir;
  FUp = AUp;
  FRight = ARight;

  // T is the tangent of half the field of view. For example, AFOV 90 gives T 1, so a near distance
  // of 1 yields FNearH 2 and, with ratio 1.5, FNearW 3.
  const double T = std::tan(double(AFOV) * std::numbers::pi / 360.0);
  FNearH = static_cast<float>(double(FNearD) * 2.0 * T);
  FNearW = static_cast<float>(double(FNearH) * FRatio);
  FFarH = static_cast<float>(double(FFarD) * 2.0 * T);
  FFarW = static_cast<float>(double(FFarH) * FRatio);

  const TDouble3 Pos = ToDouble(FPos);
  // Centres of the near and far rectangles. FDir is used as given, so its length scales both clip
  // distances.
  const TDouble3 NC{Pos.X + double(FDir.X) * FNearD, Pos.Y + double(FDir.Y) * FNearD, Pos.Z + double(FDir.Z) * FNearD};
  const TDouble3 FC{Pos.X + double(FDir.X) * FFarD, Pos.Y + double(FDir.Y) * FFarD, Pos.Z + double(FDir.Z) * FFarD};
  const double NH = FNearH / 2.0, NW = FNearW / 2.0, FH = FFarH / 2.0, FW = FFarW / 2.0;

  // Far corners 0-3 come first, then near corners 4-7. Each corner is its rectangle's centre plus
  // or minus half the height along FUp and half the width along FRight.
  FCorners[0] = Combine(FC, FUp, FH, FRight, -FW);
  FCorners[1] = Combine(FC, FUp, FH, FRight, FW);
  FCorners[2] = Combine(FC, FUp, -FH, FRight, -FW);
  FCorners[3] = Combine(FC, FUp, -FH, FRight, FW);
  FCorners[4] = Combine(NC, FUp, NH, FRight, -NW);
  FCorners[5] = Combine(NC, FUp, NH, FRight, NW);
  FCorners[6] = Combine(NC, FUp, -NH, FRight, -NW);
  FCorners[7] = Combine(NC, FUp, -NH, FRight, NW);

  // If a triple of corners collapses, for instance when the near distance is 0 and all near
  // corners sit at FPos, PlaneFrom leaves that plane's normal at zero.
  for (int I = 0; I < 6; ++I)
    FPlanes[I] = PlaneFrom(FCorners[PlaneCorners[I][0]], FCorners[PlaneCorners[I][1]], FCorners[PlaneCorners[I][2]]);
}

// Unlike the matching Create overload, this one takes the camera position from the view matrix
// itself.
void TVorlaneFrustum::Calculate(const TMatrix3D& AProjMatrix, const TMatrix3D& AViewMatrix) {
  TPoint3D Position, Direction, Up, Right;
  DecomposeViewMatrix(AViewMatrix, Position, Direction, Up, Right);
  Calculate(AProjMatrix, Position, Direction, Up, Right);
}

void TVorlaneFrustum::Calculate(const TMatrix3D& AProjMatrix, const TPoint3D& ACameraPos, const TPoint3D& ACameraDir,
                                const TPoint3D& AUp, const TPoint3D& ARight) {
  // m22 = 1/tan(fov/2), m11 = m22/aspect, m33 = -(f+n)/(f-n), m43 = -2fn/(f-n).
  const TMatrix3D& M = AProjMatrix;
  // Worked example using the relations above: n 1 and f 3 give m33 -2 and m43 -3, so Near is -6/-6
  // = 1 and Far is (-3)(1)/(-1) = 3. Separately, m22 1 gives a FOV of 90.
  const double FOV = std::atan(1.0 / M.m22) * 360.0 / std::numbers::pi;
  const double Ratio = double(M.m22) / M.m11;
  const double Near = 2.0 * M.m43 / (2.0 * M.m33 - 2.0);
  const double Far = (M.m33 - 1.0) * Near / (M.m33 + 1.0);
  Calculate(static_cast<float>(FOV), static_cast<float>(Ratio), static_cast<float>(Near), static_cast<float>(Far),
            ACameraPos, ACameraDir, AUp, ARight);
}

// The index is checked before any plane is touched, so a bad index raises with the array
// unchanged.
void TVorlaneFrustum::NormalizePlane(TVorlaneFrustumType& AFrustum, int ASide) {
  if (ASide < 0 || ASide >= static_cast<int>(AFrustum.size()))
    throw EArgumentOutOfRangeException(fmt::format("frustum plane index {} out of range", ASide));
  TVector3D& P = AFrustum[static_cast<std::size_t>(ASide)];
  const double Len = std::sqrt(double(P.X) * P.X + double(P.Y) * P.Y + double(P.Z) * P.Z);
  // A degenerate plane (zero normal) stays as it is instead of turning into NaNs
  // that would make every test fail silently.
  if (!(Len > 0.0))
    return;
  P = TVector3D{static_cast<float>(P.X / Len), static_cast<float>(P.Y / Len), static_cast<float>(P.Z / Len),
                static_cast<float>(P.W / Len)};
}

void TVorlaneFrustum::Normalize(int ASide) { NormalizePlane(FPlanes, ASide); }

bool TVorlaneFrustum::IsPointInFrustum(const TPoint3D& APoint) const {
  TVector3D Plane;
  return IsPointInFrustum(APoint, Plane);
}

bool TVorlaneFrustum::IsPointInFrustum(const TPoint3D& APoint, TVector3D& APlane) const {
  // Planes are tested in the order top, bottom, left, right, near, far. A point lying exactly on a
  // plane, or giving a NaN distance, counts as outside.
  for (const TVector3D& Plane : FPlanes)
    if (!(SignedDistance(Plane, APoint) > 0.0)) {
      APlane = Plane;
      return false;
    }
  APlane = TVector3D{0.0f, 0.0f, 0.0f, 0.0f};
  return true;
}

bool TVorlaneFrustum::IsAABBInFrustum(const TBoundingBox& ABox) const {
  // Corner index bits choose the coordinates: bit 0 picks Left or Right, bit 1 Top or Bottom, bit
  // 2 Near or Far, covering all eight combinations.
  const double Xs[2] = {ABox.Left, ABox.Right};
  const double Ys[2] = {ABox.Top, ABox.Bottom};
  const double Zs[2] = {ABox.Near, ABox.Far};
  for (const TVector3D& Plane : FPlanes) {
    int Inside = 0, Outside = 0;
    for (int Corner = 0; Corner < 8; ++Corner) {
      if (SignedDistance(Plane, Xs[Corner & 1], Ys[(Corner >> 1) & 1], Zs[Corner >> 2]) > 0.0)
        ++Inside;
      else
        ++Outside;
      // A box that straddles a plane counts as visible at once.
      if (Inside > 0 && Outside > 0)
        return true;
    }
    // All eight corners lie outside this plane. A box with every corner inside moves on to the
    // next plane.
    if (Inside == 0)
      return false;
  }
  return true;
}

bool TVorlaneFrustum::IsSphereInFrustum(const TPoint3D& ACenter, float ARadius) const {
  // A sphere only touching a plane from outside is rejected. With radius 2, a centre distance of
  // exactly -2 returns false, while -1.9 keeps the sphere.
  for (const TVector3D& Plane : FPlanes)
    if (SignedDistance(Plane, ACenter) <= -double(ARadius))
      return false;
  return true;
}

bool TVorlaneFrustum::IsCubeInFrustum(const TPoint3D& ACenter, float ASize) const {
  for (const TVector3D& Plane : FPlanes) {
    bool AnyInside = false;
    // Uses the same bit scheme, offsetting each axis by plus or minus ASize. The search stops at
    // the first corner with a positive distance; a plane with no such corner rejects the cube.
    for (int Corner = 0; Corner < 8 && !AnyInside; ++Corner) {
      const double X = double(ACenter.X) + ((Corner & 1) ? ASize : -ASize);
      const double Y = double(ACenter.Y) + ((Corner & 2) ? ASize : -ASize);
      const double Z = double(ACenter.Z) + ((Corner & 4) ? ASize : -ASize);
      AnyInside = SignedDistance(Plane, X, Y, Z) > 0.0;
    }
    if (!AnyInside)
      return false;
  }
  return true;
}

TBoundingBox TVorlaneFrustum::ToBoundingBox() const { return TBoundingBox::Create(FCorners); }

void TVorlaneFrustum::ToGeometry(std::unique_ptr<TVertexBuffer>& AVertexBuffer,
                                 std::unique_ptr<TIndexBuffer>& AIndexBuffer) const {
  // Both sizes are checked before either buffer is created or written, so a short index buffer
  // leaves a given vertex buffer untouched.
  if (AVertexBuffer && AVertexBuffer->Length() < 8)
    throw EArgumentOutOfRangeException("frustum outline needs 8 vertices");
  if (AIndexBuffer && AIndexBuffer->Length() < 48)
    throw EArgumentOutOfRangeException("frustum outline needs 48 indices");
  if (!AVertexBuffer)
    AVertexBuffer = std::make_unique<TVertexBuffer>(TVertexFormats{TVertexFormat::Vertex}, 8);
  if (!AIndexBuffer)
    AIndexBuffer = std::make_unique<TIndexBuffer>(48, TIndexFormat::UInt16);
  for (int I = 0; I < 8; ++I)
    AVertexBuffer->SetVertices(I, FCorners[OutlineCorners[I]]);
  for (int I = 0; I < 48; ++I)
    AIndexBuffer->SetIndices(I, OutlineIndices[I]);
}

} // namespace Vorlane
