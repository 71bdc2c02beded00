#pragma once
// Point arithmetic shared by the geometry sources (not part of the public surface).
// Every sum and product is formed in double and rounded to single once when stored.

#include "Vorlane.Platform.Vectors.h"

#include <cmath>

namespace Vorlane::GeometryDetail {

/// Rounds to single. The empty asm makes the rounded value the one that is used: GCC 12
/// drops a rounding to single that goes straight back into double arithmetic once it
/// packs the operations into vector instructions, which changes results in optimised
/// builds. Every single these helpers return is rounded through here.
inline float RoundSingle(double x) {
  float f = float(x);
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
  asm("" : "+x"(f));
#endif
  return f;
}

inline TPoint3D Add(const TPoint3D& a, const TPoint3D& b) {
  return TPoint3D{RoundSingle(double(a.X) + b.X), RoundSingle(double(a.Y) + b.Y), RoundSingle(double(a.Z) + b.Z)};
}

inline TPoint3D Sub(const TPoint3D& a, const TPoint3D& b) {
  return TPoint3D{RoundSingle(double(a.X) - b.X), RoundSingle(double(a.Y) - b.Y), RoundSingle(double(a.Z) - b.Z)};
}

inline TPoint3D Scale(const TPoint3D& a, double f) {
  return TPoint3D{RoundSingle(a.X * f), RoundSingle(a.Y * f), RoundSingle(a.Z * f)};
}

inline TPoint3D Negate(const TPoint3D& a) { return TPoint3D{-a.X, -a.Y, -a.Z}; }

/// a + d * t, the point at time t on the ray (a, d).
inline TPoint3D MulAdd(const TPoint3D& a, const TPoint3D& d, double t) {
  return TPoint3D{RoundSingle(a.X + d.X * t), RoundSingle(a.Y + d.Y * t), RoundSingle(a.Z + d.Z * t)};
}

inline double Dot(const TPoint3D& a, const TPoint3D& b) {
  return double(a.X) * b.X + double(a.Y) * b.Y + double(a.Z) * b.Z;
}

/// Dot rounded to single: the same number as DotPoint3D, inline for the hot loops.
inline float DotSingle(const TPoint3D& a, const TPoint3D& b) { return RoundSingle(Dot(a, b)); }

/// The same numbers as CrossPoint3D, inline for the hot loops.
inline TPoint3D CrossOf(const TPoint3D& a, const TPoint3D& b) {
  return TPoint3D{RoundSingle(double(a.Y) * b.Z - double(a.Z) * b.Y), RoundSingle(double(a.Z) * b.X - double(a.X) * b.Z),
                  RoundSingle(double(a.X) * b.Y - double(a.Y) * b.X)};
}

/// The same numbers as NormalizePoint3D: a zero (or NaN) length leaves a unchanged.
inline TPoint3D NormalizeOf(const TPoint3D& a) {
  const double Len = std::sqrt(Dot(a, a));
  if (!(Len > 0))
    return a;
  return TPoint3D{RoundSingle(a.X / Len), RoundSingle(a.Y / Len), RoundSingle(a.Z / Len)};
}

inline float Distance(const TPoint3D& a, const TPoint3D& b) {
  const double dx = double(a.X) - b.X, dy = double(a.Y) - b.Y, dz = double(a.Z) - b.Z;
  return RoundSingle(std::sqrt(dx * dx + dy * dy + dz * dz));
}

/// The minimum and maximum as the slab tests need them: a NaN operand never wins a
/// comparison, so the other operand is taken.
inline float SlabMin(float a, float b) { return a < b ? a : b; }
inline float SlabMax(float a, float b) { return a > b ? a : b; }

} // namespace Vorlane::GeometryDetail
