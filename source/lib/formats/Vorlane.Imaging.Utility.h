#pragma once
// Small routines of the imaging layer: rectangle clipping for copies and
// stretches, mip-level and volume-slice counts, file masks, extensions, pitched
// row copies and the 16-bit alpha-bit test.

#include <cstdint>
#include <string>
#include <string_view>

namespace Vorlane {

/// A clip rectangle: Left and Top inside, Right and Bottom outside.
struct TImagingRect {
  std::int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
};

/// Clips a copy of AWidth x AHeight pixels from (ASrcX, ASrcY) of an image of
/// ASrcImageWidth x ASrcImageHeight to (ADstX, ADstY) against ADstClip. A
/// non-positive width or height afterwards means nothing to copy.
void ClipCopyRect(std::int32_t& ASrcX, std::int32_t& ASrcY, std::int32_t& AWidth, std::int32_t& AHeight,
                  std::int32_t& ADstX, std::int32_t& ADstY, std::int32_t ASrcImageWidth, std::int32_t ASrcImageHeight,
                  const TImagingRect& ADstClip);
/// As ClipCopyRect for a stretch, scaling the other side by the ratio of the
/// two lengths. Both lengths must be above 0.
void ClipStretchRect(std::int32_t& ASrcX, std::int32_t& ASrcY, std::int32_t& ASrcWidth, std::int32_t& ASrcHeight,
                     std::int32_t& ADstX, std::int32_t& ADstY, std::int32_t& ADstWidth, std::int32_t& ADstHeight,
                     std::int32_t ASrcImageWidth, std::int32_t ASrcImageHeight, const TImagingRect& ADstClip);

/// Levels from AWidth x AHeight down to 1 x 1, the first included; 0 for empty sizes.
[[nodiscard]] std::int32_t CountMipLevels(std::int32_t AWidth, std::int32_t AHeight);
/// Slices of a volume of ADepth over AMipLevels levels (each level at least one).
[[nodiscard]] std::int64_t CountVolumeSlices(std::int32_t ADepth, std::int32_t AMipLevels);

/// '?' matches one character, '*' any run; an empty mask matches everything.
[[nodiscard]] bool MatchFileMask(std::string_view ASubject, std::string_view AMask, bool ACaseSensitive);
/// The name's extension without its dot ("a.tga" gives "tga"); a lone dot stays.
[[nodiscard]] std::string ExtensionWithoutDot(std::string_view AFileName);

/// Copies ARows rows of AWidth x ABytesPerPixel bytes, which start APitch bytes
/// apart in ASource, into the packed ATarget.
void CopyPitchedRows(const std::uint8_t* ASource, std::uint8_t* ATarget, std::int64_t AWidth, std::int64_t ARows,
                     std::int64_t ABytesPerPixel, std::int64_t APitch);
/// True when any of the ACount 16-bit values has its top bit set.
[[nodiscard]] bool HasAlphaBit16(std::int64_t ACount, const std::uint8_t* APixels);

} // namespace Vorlane
