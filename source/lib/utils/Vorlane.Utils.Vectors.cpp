/*
 * Implements the TPoint3D helpers. Every sum of products goes through double, and a component is
 * rounded to single only when it is stored. Normalisation and direction share the SumSq helper for
 * the squared length.
 */
#include "Vorlane.Utils.Vectors.h"

#include <cmath>

namespace Vorlane {

namespace {

double SumSq(const TPoint3D& a) {
  return double(a.X) * a.X + double(a.Y) * a.Y + double(a.Z) * a.Z;
}

// Any comparison with NaN is false, so both helpers return b when either argument is NaN. Equal
// values also return b; for example, MinSingle(0, -0) gives -0.
float MinSingle(float a, float b) { return b > a ? a : b; }
float MaxSingle(float a, float b) { return a > b ? a : b; }

} // namespace

TPoint3D CopyPoint3D(const float* AValues) { return TPoint3D{AValues[0], AValues[1], AValues[2]}; }

float DotPoint3D(const TPoint3D& a, const TPoint3D& b) {
  return float(double(a.X) * b.X + double(a.Y) * b.Y + double(a.Z) * b.Z);
}

TPoint3D CrossPoint3D(const TPoint3D& a, const TPoint3D& b) {
  return TPoint3D{float(double(a.Y) * b.Z - double(a.Z) * b.Y),
                  float(double(a.Z) * b.X - double(a.X) * b.Z),
                  float(double(a.X) * b.Y - double(a.Y) * b.X)};
}

float LengthPoint3D(const TPoint3D& a) { return float(std::sqrt(SumSq(a))); }

float LengthSqPoint3D(const TPoint3D& a) { return float(SumSq(a)); }

TPoint3D NormalizePoint3D(const TPoint3D& a) {
  const double Len = std::sqrt(SumSq(a));
  // The negated test also catches a NaN length, so a vector with a NaN component comes back as it
  // was.
  if (!(Len > 0))
    return a;
  // Divides by the unrounded double length, so each component is rounded only once.
  return TPoint3D{float(a.X / Len), float(a.Y / Len), float(a.Z / Len)};
}

TPoint3D DirectionPoint3D(const TPoint3D& a, const TPoint3D& b) {
  // The difference is rounded to single before normalising; equal points give a zero vector, which
  // NormalizePoint3D returns as is.
  return NormalizePoint3D(TPoint3D{float(double(b.X) - a.X), float(double(b.Y) - a.Y),
                                   float(double(b.Z) - a.Z)});
}

TPoint3D AbsPoint3D(const TPoint3D& a) { return TPoint3D{std::fabs(a.X), std::fabs(a.Y), std::fabs(a.Z)}; }

TPoint3D MinPoint3D(const TPoint3D& a, const TPoint3D& b) {
  return TPoint3D{MinSingle(a.X, b.X), MinSingle(a.Y, b.Y), MinSingle(a.Z, b.Z)};
}

TPoint3D MaxPoint3D(const TPoint3D& a, const TPoint3D& b) {
  return TPoint3D{MaxSingle(a.X, b.X), MaxSingle(a.Y, b.Y), MaxSingle(a.Z, b.Z)};
}

} // namespace Vorlane
