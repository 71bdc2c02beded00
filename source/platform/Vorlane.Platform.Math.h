#pragma once
// Scalar helpers and the 2D value types (points, rectangles) of the platform layer.
// Rounding is half to even throughout; tolerant comparisons follow one rule (SameValue).

#include <cstdint>
#include <type_traits>

namespace Vorlane {

inline constexpr double CPi = 3.141592653589793;
/// Factor from degrees to radians, and back.
inline constexpr double CDegToRad = 0.017453292519943295;
inline constexpr double CRadToDeg = 57.29577951308232;

/// Resolutions of the tolerant comparisons when no tolerance is given.
inline constexpr float CSingleResolution = 1E-4f;
inline constexpr double CDoubleResolution = 1E-12;

constexpr double DegToRad(double ADegrees) { return ADegrees * CDegToRad; }
constexpr double RadToDeg(double ARadians) { return ARadians * CRadToDeg; }

/// Rounds half to even ("banker's rounding"): 0.5 -> 0, 1.5 -> 2, 2.5 -> 2, -0.5 -> 0.
/// Raises EArgumentOutOfRangeException for NaN and values outside the int64 range.
std::int64_t Round(double AValue);
/// Drops the fraction (towards zero). Same range check as Round.
std::int64_t Trunc(double AValue);
/// The largest integer not above / the smallest not below AValue. Same range check.
std::int64_t Floor(double AValue);
std::int64_t Ceil(double AValue);
/// Integer part and fractional part as floating values: Int(-2.5) = -2, Frac(-2.5) = -0.5.
double Int(double AValue);
double Frac(double AValue);
/// -1, 0 or 1.
int Sign(double AValue);
double Log2(double AValue);

/// AValue clamped into [AMin, AMax]; AMin wins when the range is inverted. The bounds
/// take the type of the value, so EnsureRange(AFloat, 0, 1) stays a float.
template <class T>
constexpr T EnsureRange(T AValue, std::type_identity_t<T> AMin, std::type_identity_t<T> AMax) {
  if (AValue > AMax) AValue = AMax;
  if (AValue < AMin) AValue = AMin;
  return AValue;
}

/// Tolerant equality. With AEpsilon 0 the tolerance is
/// max(min(|A|, |B|) * resolution, resolution): 1E-4 for single, 1E-12 for double.
bool SameValue(float A, float B, float AEpsilon = 0);
bool SameValue(double A, double B, double AEpsilon = 0);
/// |AValue| <= AEpsilon, 1E-4 when AEpsilon is 0.
bool IsZero(float AValue, float AEpsilon = 0);

/// Integer point.
struct TPoint {
  std::int32_t X = 0;
  std::int32_t Y = 0;
  friend constexpr bool operator==(const TPoint&, const TPoint&) = default;
};

/// Integer rectangle; Right and Bottom lie outside it.
struct TRect {
  std::int32_t Left = 0;
  std::int32_t Top = 0;
  std::int32_t Right = 0;
  std::int32_t Bottom = 0;
  constexpr std::int32_t Width() const { return Right - Left; }
  constexpr std::int32_t Height() const { return Bottom - Top; }
  friend constexpr bool operator==(const TRect&, const TRect&) = default;
};

/// Single-precision 2D point. == compares exactly; SameValue compares with tolerance.
struct TPointF {
  float X = 0;
  float Y = 0;
  float Length() const;
  float Distance(TPointF AOther) const;
  friend constexpr TPointF operator+(TPointF A, TPointF B) { return {A.X + B.X, A.Y + B.Y}; }
  friend constexpr TPointF operator-(TPointF A, TPointF B) { return {A.X - B.X, A.Y - B.Y}; }
  friend constexpr TPointF operator-(TPointF A) { return {-A.X, -A.Y}; }
  friend constexpr TPointF operator*(TPointF A, float S) { return {A.X * S, A.Y * S}; }
  friend constexpr TPointF operator*(float S, TPointF A) { return {A.X * S, A.Y * S}; }
  friend constexpr bool operator==(const TPointF&, const TPointF&) = default;
};

bool SameValue(TPointF A, TPointF B, float AEpsilon = 0);

/// Single-precision size.
struct TSizeF {
  float Width = 0;
  float Height = 0;
  friend constexpr bool operator==(const TSizeF&, const TSizeF&) = default;
};

/// Single-precision rectangle.
struct TRectF {
  float Left = 0;
  float Top = 0;
  float Right = 0;
  float Bottom = 0;
  constexpr float Width() const { return Right - Left; }
  constexpr float Height() const { return Bottom - Top; }
  constexpr TSizeF Size() const { return {Width(), Height()}; }
  constexpr TPointF TopLeft() const { return {Left, Top}; }
  TPointF CenterPoint() const;
  /// The largest rectangle of this one's aspect that fits into ADest, centred in it.
  /// A rectangle that already fits keeps its size (it is only moved): never enlarges.
  TRectF PlaceInto(const TRectF& ADest) const;
  friend constexpr bool operator==(const TRectF&, const TRectF&) = default;
};

} // namespace Vorlane
