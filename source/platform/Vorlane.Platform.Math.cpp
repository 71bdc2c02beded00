/*
 * Implements the scalar helpers and the point and rectangle geometry. Each integer conversion
 * first applies a standard rounding function, then ToInt64 checks that the result fits in int64
 * before casting, and raises with the original value in the message. SameValue and IsZero pick a
 * default tolerance when given 0. Point lengths, distances and rectangle centres are computed in
 * double and then narrowed to float.
 */
#include "Vorlane.Platform.Math.h"

#include "Vorlane.Platform.SysUtils.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace Vorlane {

namespace {

// Converting NaN or an out-of-range double to int64 is undefined; refuse it instead.
std::int64_t ToInt64(double AIntegral, double AOriginal) {
  // Written negated so that NaN, which fails every comparison, raises too; 2^63 itself is excluded
  // because the largest int64 is 2^63-1.
  if (!(AIntegral >= -0x1p63 && AIntegral < 0x1p63))
    throw EArgumentOutOfRangeException(
        fmt::format("value {} cannot be converted to a 64-bit integer", AOriginal));
  return static_cast<std::int64_t>(AIntegral);
}

} // namespace

std::int64_t Round(double AValue) {
  // nearbyint follows the current rounding mode, which is round-to-nearest-even
  // unless someone changed it; std::round would round ties away from zero.
  return ToInt64(std::nearbyint(AValue), AValue);
}

std::int64_t Trunc(double AValue) { return ToInt64(std::trunc(AValue), AValue); }
std::int64_t Floor(double AValue) { return ToInt64(std::floor(AValue), AValue); }
std::int64_t Ceil(double AValue) { return ToInt64(std::ceil(AValue), AValue); }

double Int(double AValue) { return std::trunc(AValue); }
double Frac(double AValue) { return AValue - std::trunc(AValue); }

int Sign(double AValue) { return AValue > 0 ? 1 : (AValue < 0 ? -1 : 0); }

double Log2(double AValue) { return std::log2(AValue); }

bool SameValue(float A, float B, float AEpsilon) {
  // Relative tolerance with a floor: A=1000, B=1000.05 gives max(1000*1E-4, 1E-4) = 0.1, so they
  // count as equal; near zero the floor 1E-4 applies.
  if (AEpsilon == 0)
    AEpsilon = std::max(std::min(std::fabs(A), std::fabs(B)) * CSingleResolution,
                        CSingleResolution);
  return A > B ? (A - B) <= AEpsilon : (B - A) <= AEpsilon;
}

bool SameValue(double A, double B, double AEpsilon) {
  if (AEpsilon == 0)
    AEpsilon = std::max(std::min(std::fabs(A), std::fabs(B)) * CDoubleResolution,
                        CDoubleResolution);
  return A > B ? (A - B) <= AEpsilon : (B - A) <= AEpsilon;
}

bool IsZero(float AValue, float AEpsilon) {
  if (AEpsilon == 0) AEpsilon = CSingleResolution;
  return std::fabs(AValue) <= AEpsilon;
}

float TPointF::Length() const {
  return static_cast<float>(std::hypot(static_cast<double>(X), static_cast<double>(Y)));
}

float TPointF::Distance(TPointF AOther) const {
  return static_cast<float>(std::hypot(static_cast<double>(X) - AOther.X,
                                       static_cast<double>(Y) - AOther.Y));
}

bool SameValue(TPointF A, TPointF B, float AEpsilon) {
  return SameValue(A.X, B.X, AEpsilon) && SameValue(A.Y, B.Y, AEpsilon);
}

TPointF TRectF::CenterPoint() const {
  return {static_cast<float>((static_cast<double>(Left) + Right) / 2),
          static_cast<float>((static_cast<double>(Top) + Bottom) / 2)};
}

TRectF TRectF::PlaceInto(const TRectF& ADest) const {
  double W = Width();
  double H = Height();
  const double DW = ADest.Width();
  const double DH = ADest.Height();
  if (W > DW || H > DH) {
    // Shrink by the axis that overflows most, which keeps the aspect.
    const double Ratio = std::max(DW > 0 ? W / DW : 0.0, DH > 0 ? H / DH : 0.0);
    if (Ratio > 0) {
      W /= Ratio;
      H /= Ratio;
    } else {
      W = 0;
      H = 0;
    }
    // Keeps the result within a negative dest size, which clamps to 0, and within DW or DH should
    // the division leave W or H just above them.
    W = std::min(W, std::max(DW, 0.0));
    H = std::min(H, std::max(DH, 0.0));
  }
  const double L = ADest.Left + (DW - W) / 2;
  const double T = ADest.Top + (DH - H) / 2;
  return {static_cast<float>(L), static_cast<float>(T), static_cast<float>(L + W),
          static_cast<float>(T + H)};
}

} // namespace Vorlane
