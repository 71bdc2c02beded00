#pragma once
// Text form of vector-like fields, "(a,b,c)": the components separated by ","
// without blanks; floats in the general 15-digit form with a decimal point,
// integers as plain decimal numbers. The render passes store their mirror and
// surface points this way.
//
// The readers split the text at ",", "(" and ")", skip what stands before the
// first "(", and store the following tokens into the components in order. The
// first token that does not convert ends the reading without an error: the
// components read so far keep their new values, the rest keep their old ones.

#include "Vorlane.Context.Types.h"
#include "Vorlane.Platform.Colors.h"
#include "Vorlane.Platform.Math.h"
#include "Vorlane.Platform.Vectors.h"
#include "Vorlane.Utils.Math.h"

#include <string>
#include <string_view>

namespace Vorlane {

void ReadPointField(TPoint& AField, std::string_view AText);
[[nodiscard]] std::string WritePointField(const TPoint& AField);
void ReadPointFField(TPointF& AField, std::string_view AText);
[[nodiscard]] std::string WritePointFField(const TPointF& AField);
void ReadPoint3DField(TPoint3D& AField, std::string_view AText);
[[nodiscard]] std::string WritePoint3DField(const TPoint3D& AField);
/// Components are read as floats and rounded to the nearest integer, ties to even.
void ReadSize3DField(TSize3D& AField, std::string_view AText);
[[nodiscard]] std::string WriteSize3DField(const TSize3D& AField);
void ReadVector3DField(TVector3D& AField, std::string_view AText);
[[nodiscard]] std::string WriteVector3DField(const TVector3D& AField);
/// Imaginary X, Y, Z, then the real part.
void ReadQuaternionField(TQuaternion3D& AField, std::string_view AText);
[[nodiscard]] std::string WriteQuaternionField(const TQuaternion3D& AField);
void ReadAlphaColorFField(TAlphaColorF& AField, std::string_view AText);
[[nodiscard]] std::string WriteAlphaColorFField(const TAlphaColorF& AField);
/// NX, NY, NZ, then D.
void ReadPlaneFField(TPlaneF& AField, std::string_view AText);
[[nodiscard]] std::string WritePlaneFField(const TPlaneF& AField);

} // namespace Vorlane
