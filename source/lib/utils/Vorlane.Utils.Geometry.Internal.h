#pragma once
// Point arithmetic shared by the geometry sources (not part of the public surface).
// Every sum and product is formed in double and rounded to single once when stored.

#include "Vorlane.Platform.Vectors.h"

#include <cmath>

namespace Vorlane::GeometryDetail {

inline TPoint3D Add(const TPoint3D& a, const TPoint3D& b) {
  return TPoint3D{float(double(a.X) + b.X), float(double(a.Y) + b.Y), float(double(a.Z) + b.Z)};
}

inline TPoint3D Sub(const TPoint3D& a, const TPoint3D& b) {
  return TPoint3D{float(double(a.X) - b.X), float(double(a.Y) - b.Y), float(double(a.Z) - b.Z)};
}

inline TPoint3D Scale(const TPoint3D& a, double f) {
  return TPoint3D{float(a.X * f), float(a.Y * f), float(a.Z * f)};
}

inline TPoint3D Negate(const TPoint3D& a) { return TPoint3D{-a.X, -a.Y, -a.Z}; }

/// a + d * t, the point at time t on the ray (a, d).
inline TPoint3D MulAdd(const TPoint3D& a, const TPoint3D& d, double t) {
  return TPoint3D{float(a.X + d.X * t), float(a.Y + d.Y * t), float(a.Z + d.Z * t)};
}

inline double Dot(const TPoint3D& a, const TPoint3D& b) {
  return double(a.X) * b.X + double(a.Y) * b.Y + double(a.Z) * b.Z;
}

/// Dot rounded to single: the same number as DotPoint3D, inline for the hot loops.
inline float DotSingle(const TPoint3D& a, const TPoint3D& b) { return float(Dot(a, b)); }

/// The same numbers as CrossPoint3D, inline for the hot loops.
inline TPoint3D CrossOf(const TPoint3D& a, const TPoint3D& b) {
  return TPoint3D{float(double(a.Y) * b.Z - double(a.Z) * b.Y), float(double(a.Z) * b.X - double(a.X) * b.Z),
                  float(double(a.X) * b.Y - double(a.Y) * b.X)};
}

/// The same numbers as NormalizePoint3D: a zero (or NaN) length leaves a unchanged.
inline TPoint3D NormalizeOf(const TPoint3D& a) {
  const double Len = std::sqrt(Dot(a, a));
  if (!(Len > 0))
    return a;
  return TPoint3D{float(a.X / Len), float(a.Y / Len), float(a.Z / Len)};
}

inline float Distance(const TPoint3D& a, const TPoint3D& b) {
  const double dx = double(a.X) - b.X, dy = double(a.Y) - b.Y, dz = double(a.Z) - b.Z;
  return float(std::sqrt(dx * dx + dy * dy + dz * dz));
}

/// The minimum and maximum as the slab tests need them: a NaN operand never wins a
/// comparison, so the other operand is taken.
inline float SlabMin(float a, float b) { return a < b ? a : b; }
inline float SlabMax(float a, float b) { return a > b ? a : b; }

} // namespace Vorlane::GeometryDetail
