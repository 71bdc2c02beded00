#pragma once
// Free functions on TPoint3D for the geometry module. Components are combined in
// double precision and every stored component is rounded to single once.

#include "Vorlane.Platform.Vectors.h"

namespace Vorlane {

/// The point made of three consecutive singles starting at AValues.
TPoint3D CopyPoint3D(const float* AValues);
float DotPoint3D(const TPoint3D& a, const TPoint3D& b);
TPoint3D CrossPoint3D(const TPoint3D& a, const TPoint3D& b);
float LengthPoint3D(const TPoint3D& a);
float LengthSqPoint3D(const TPoint3D& a);
/// a divided by its length; a zero vector comes back unchanged.
TPoint3D NormalizePoint3D(const TPoint3D& a);
/// The unit direction from a to b, (0, 0, 0) when the points are equal.
TPoint3D DirectionPoint3D(const TPoint3D& a, const TPoint3D& b);
TPoint3D AbsPoint3D(const TPoint3D& a);
/// Per component: a's value when b's is strictly greater, otherwise b's.
TPoint3D MinPoint3D(const TPoint3D& a, const TPoint3D& b);
/// Per component: a's value when it is strictly greater than b's, otherwise b's.
TPoint3D MaxPoint3D(const TPoint3D& a, const TPoint3D& b);

} // namespace Vorlane
