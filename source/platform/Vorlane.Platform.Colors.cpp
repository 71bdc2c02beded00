#include "Vorlane.Platform.Colors.h"

#include <cmath>

namespace Vorlane {

namespace {

std::uint8_t ToByte(float AChannel) {
  const double V = std::nearbyint(static_cast<double>(AChannel) * 255);
  // Saturate instead of wrapping: out-of-range colours (HDR values, negative
  // results of arithmetic) must not turn into a different colour.
  if (!(V > 0)) return 0;
  if (V > 255) return 255;
  return static_cast<std::uint8_t>(V);
}

} // namespace

TAlphaColorF TAlphaColorF::Create(TAlphaColor AColor) {
  const TAlphaColorRec Rec = TAlphaColorRec::Create(AColor);
  return {static_cast<float>(Rec.R / 255.0), static_cast<float>(Rec.G / 255.0),
          static_cast<float>(Rec.B / 255.0), static_cast<float>(Rec.A / 255.0)};
}

TAlphaColor TAlphaColorF::ToAlphaColor() const {
  return TAlphaColorRec{ToByte(B), ToByte(G), ToByte(R), ToByte(A)}.Color();
}

bool SameValue(const TAlphaColorF& A, const TAlphaColorF& B, float AEpsilon) {
  return std::fabs(A.R - B.R) <= AEpsilon && std::fabs(A.G - B.G) <= AEpsilon &&
         std::fabs(A.B - B.B) <= AEpsilon && std::fabs(A.A - B.A) <= AEpsilon;
}

} // namespace Vorlane
