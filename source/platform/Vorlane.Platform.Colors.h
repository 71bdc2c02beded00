#pragma once
// Colours: the packed 32-bit ARGB word and the four-float form.

#include <cstdint>

namespace Vorlane {

/// 0xAARRGGBB; in memory (little endian) the bytes are B, G, R, A.
using TAlphaColor = std::uint32_t;

/// The four channels of a TAlphaColor as bytes.
struct TAlphaColorRec {
  std::uint8_t B = 0;
  std::uint8_t G = 0;
  std::uint8_t R = 0;
  std::uint8_t A = 0;

  static constexpr TAlphaColorRec Create(TAlphaColor AColor) {
    return {static_cast<std::uint8_t>(AColor), static_cast<std::uint8_t>(AColor >> 8),
            static_cast<std::uint8_t>(AColor >> 16), static_cast<std::uint8_t>(AColor >> 24)};
  }
  constexpr TAlphaColor Color() const {
    return (TAlphaColor(A) << 24) | (TAlphaColor(R) << 16) | (TAlphaColor(G) << 8) | B;
  }
  friend constexpr bool operator==(const TAlphaColorRec&, const TAlphaColorRec&) = default;
};

/// Named colours.
namespace TAlphaColors {
inline constexpr TAlphaColor Null = 0x00000000;
inline constexpr TAlphaColor Black = 0xFF000000;
inline constexpr TAlphaColor White = 0xFFFFFFFF;
inline constexpr TAlphaColor Red = 0xFFFF0000;
inline constexpr TAlphaColor Green = 0xFF008000;
inline constexpr TAlphaColor Lime = 0xFF00FF00;
inline constexpr TAlphaColor Blue = 0xFF0000FF;
inline constexpr TAlphaColor Cyan = 0xFF00FFFF;
inline constexpr TAlphaColor Magenta = 0xFFFF00FF;
inline constexpr TAlphaColor Yellow = 0xFFFFFF00;
inline constexpr TAlphaColor Gold = 0xFFFFD700;
inline constexpr TAlphaColor Gray = 0xFF808080;
} // namespace TAlphaColors

/// Swaps the red and blue channels (ARGB <-> ABGR).
constexpr TAlphaColor SwapRedBlue(TAlphaColor AColor) {
  return (AColor & 0xFF00FF00u) | ((AColor >> 16) & 0xFFu) | ((AColor & 0xFFu) << 16);
}

/// Colour as four floats, nominally 0..1 each.
struct TAlphaColorF {
  float R = 0;
  float G = 0;
  float B = 0;
  float A = 0;

  static constexpr TAlphaColorF Create(float AR, float AG, float AB, float AA = 1) {
    return {AR, AG, AB, AA};
  }
  /// Each byte divided by 255.
  static TAlphaColorF Create(TAlphaColor AColor);
  /// Each channel times 255, rounded half to even and clamped to 0..255 (NaN gives 0).
  TAlphaColor ToAlphaColor() const;

  friend constexpr bool operator==(const TAlphaColorF&, const TAlphaColorF&) = default;
};

/// Per-channel tolerant comparison; the default tolerance is 1.5259e-5 (about 1/65535).
bool SameValue(const TAlphaColorF& A, const TAlphaColorF& B, float AEpsilon = 1.5259e-5f);

} // namespace Vorlane
