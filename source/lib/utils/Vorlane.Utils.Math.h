#pragma once
// Small numeric helpers shared by the whole framework: near-zero tests, clamps,
// wrapping of values and angles, rounding up to a power, an integer size record,
// an orthonormal basis from a direction, and taking a transform matrix apart.
// Single-precision values are combined in double precision and rounded to single
// when a result is stored. No function checks its arguments or raises.

#include "Vorlane.Platform.Vectors.h"

#include <array>
#include <cstdint>

namespace Vorlane {

/// Three signed integers, addressable as Width/Height/Depth, X/Y/Z or Data[0..2].
struct TSize3D {
  std::array<std::int32_t, 3> Data{};

  [[nodiscard]] static constexpr TSize3D Create(std::int32_t AX, std::int32_t AY, std::int32_t AZ) {
    return TSize3D{{AX, AY, AZ}};
  }
  [[nodiscard]] static constexpr TSize3D Create(std::int32_t AVal) { return TSize3D{{AVal, AVal, AVal}}; }

  constexpr std::int32_t& Width() { return Data[0]; }
  constexpr std::int32_t& Height() { return Data[1]; }
  constexpr std::int32_t& Depth() { return Data[2]; }
  constexpr std::int32_t Width() const { return Data[0]; }
  constexpr std::int32_t Height() const { return Data[1]; }
  constexpr std::int32_t Depth() const { return Data[2]; }
  constexpr std::int32_t& X() { return Data[0]; }
  constexpr std::int32_t& Y() { return Data[1]; }
  constexpr std::int32_t& Z() { return Data[2]; }
  constexpr std::int32_t X() const { return Data[0]; }
  constexpr std::int32_t Y() const { return Data[1]; }
  constexpr std::int32_t Z() const { return Data[2]; }

  /// (Width, Height, Depth) as floats.
  [[nodiscard]] TPoint3D ToPoint3D() const;
  /// (Width, Height, Depth, 0).
  [[nodiscard]] TVector3D ToVector3D() const;

  friend constexpr bool operator==(const TSize3D&, const TSize3D&) = default;
};

/// With AEpsilon exactly 0: AValue == 0; otherwise |AValue| < AEpsilon (strict).
[[nodiscard]] bool IsNearlyZero(float AValue, float AEpsilon);
/// IsNearlyZero for X, Y and Z.
[[nodiscard]] bool Point3DIsNearlyZero(const TPoint3D& APoint, float AEpsilon);

/// Below AMin gives AMin, else above AMax gives AMax, else AValue. With
/// AMin > AMax a value below AMin gives AMin; a NaN passes unchanged.
[[nodiscard]] std::int32_t ClampInteger(std::int32_t AValue, std::int32_t AMin, std::int32_t AMax);
[[nodiscard]] float ClampSingle(float AValue, float AMin, float AMax);
/// min(max(AValue, AMin), AMax) in that order: with AMin > AMax the result is
/// AMax; a NaN gives AMin (AMax when AMin is not below AMax).
[[nodiscard]] std::int32_t ClampIntegerMinMax(std::int32_t AValue, std::int32_t AMin, std::int32_t AMax);
[[nodiscard]] float ClampSingleMinMax(float AValue, float AMin, float AMax);

/// X*X + Y*Y + Z*Z.
[[nodiscard]] float Point3DLengthSquared(const TPoint3D& APoint);
/// Every entry is within the platform's default tolerance of 0.
[[nodiscard]] bool IsZeroMatrix3D(const TMatrix3D& AMatrix);

/// An orthonormal pair (ARight, ANewUp) for the direction ANormal and the hint AUp;
/// falls back to the X axis, then to -Z, when the hint is parallel.
void BuildBasis(const TPoint3D& ANormal, const TPoint3D& AUp, TPoint3D& ARight, TPoint3D& ANewUp);
/// The eye position, viewing direction (the camera looks down its local -Z) and
/// the camera's up and right axes, with (0, -1, 0) as the world's up.
void DecomposeViewMatrix(const TMatrix3D& AMatrix, TPoint3D& APosition, TPoint3D& ADirection, TPoint3D& AUp,
                         TPoint3D& ARight);
/// (-m13, -m23, -m33), not normalised.
[[nodiscard]] TPoint3D GetViewDirection(const TMatrix3D& AMatrix);

/// AValue wrapped into [AMin, AMax); requires AMin < AMax.
[[nodiscard]] float WrapValue(float AValue, float AMin, float AMax);
/// Degrees wrapped into [-180, 180]; both bounds are kept as they are.
[[nodiscard]] float WrapAngle(float AAngle);
/// The smallest power of ABase that is not below AValue (1 for AValue <= 1).
[[nodiscard]] std::int32_t NextPowerOf(std::int32_t AValue, std::int32_t ABase);

/// The 4x4 identity with its upper 3x3 block taken from AMatrix.
[[nodiscard]] TMatrix3D MatrixToMatrix3D(const TMatrix& AMatrix);
/// (m41, m42, m43).
[[nodiscard]] TPoint3D GetMatrixTranslation(const TMatrix3D& AMatrix);
/// The lengths of rows 1 to 3, each taken over all four entries.
[[nodiscard]] TPoint3D GetMatrixScale(const TMatrix3D& AMatrix);
/// The rotation left when the scale of GetMatrixScale is divided out.
[[nodiscard]] TQuaternion3D GetMatrixRotation(const TMatrix3D& AMatrix);

} // namespace Vorlane
