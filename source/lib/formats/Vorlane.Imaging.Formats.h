#pragma once
// Pixel format descriptors, single-pixel access in every plain format, half
// floats and the row converters between format families.

#include "Vorlane.Imaging.Types.h"

#include <cstdint>

namespace Vorlane {

// ---- Descriptors -----------------------------------------------------------

/// The descriptor of a format id, or nullptr when the id has none (0, ids
/// outside 0..225 and the gaps between the families). Id 1 gives A8R8G8B8's.
[[nodiscard]] const TImageFormatDescriptor* FormatDescriptor(std::int32_t AFormat) noexcept;

/// Kept for callers that initialise explicitly; the table is built on first use.
void InitFormatDescriptors();

[[nodiscard]] TChannelMaskInfo BuildChannelMaskInfo(int AABits, int ARBits, int AGBits, int ABBits);
[[nodiscard]] bool IsKnownFormat(std::int32_t AFormat) noexcept;

// ---- Family readers and writers --------------------------------------------

/// Gray pixels travel as a 64-bit left-aligned value: the top 16 bits are the
/// 16-bit gray, the rest carry the precision of 32- and 64-bit grays.
struct TGrayPixel {
  std::uint64_t Gray = 0;
  std::uint16_t Alpha = 0;
};

[[nodiscard]] TColor64Rec ReadChannelPixel(const std::uint8_t* APixel, const TImageFormatDescriptor& AInfo);
void WriteChannelPixel(std::uint8_t* APixel, const TImageFormatDescriptor& AInfo, TColor64Rec AColor);
[[nodiscard]] TGrayPixel ReadGrayPixel(const std::uint8_t* APixel, const TImageFormatDescriptor& AInfo);
void WriteGrayPixel(std::uint8_t* APixel, const TImageFormatDescriptor& AInfo, std::uint64_t AGray,
                    std::uint16_t AAlpha);
[[nodiscard]] TColorFPRec ReadFloatPixel(const std::uint8_t* APixel, const TImageFormatDescriptor& AInfo);
void WriteFloatPixel(std::uint8_t* APixel, const TImageFormatDescriptor& AInfo, TColorFPRec AColor);
[[nodiscard]] std::uint32_t ReadIndexPixel(const std::uint8_t* APixel, const TImageFormatDescriptor& AInfo);
void WriteIndexPixel(std::uint8_t* APixel, const TImageFormatDescriptor& AInfo, std::uint32_t AIndex);

// ---- Half floats ------------------------------------------------------------

[[nodiscard]] float HalfBitsToSingle(std::uint16_t ABits) noexcept;
/// Rounds to the nearest half by the mantissa's bit 12 (not ties to even);
/// magnitudes below 2^-25 and negative zero give positive zero.
[[nodiscard]] std::uint16_t SingleToHalfBits(float AValue) noexcept;

// ---- Rounding helpers shared by the layer -----------------------------------

/// Round to nearest, ties to even, limited to 0..AMax; NaN gives 0.
[[nodiscard]] std::uint32_t RoundClamped(float AValue, std::uint32_t AMax) noexcept;
/// Round(0.299 R + 0.587 G + 0.114 B) computed in singles, limited to 0..AMax.
[[nodiscard]] std::uint32_t Luminance(float AR, float AG, float AB, std::uint32_t AMax) noexcept;

// ---- Row converters -----------------------------------------------------------

/// Converts ACount pixels between two plain formats of any families. ATarget
/// and ATargetPalette are zero-filled by the caller; ASourcePalette is read for
/// indexed sources. AReductionMask is the colour mask of the median cut used
/// for indexed targets.
void ConvertPixels(std::int64_t ACount, const std::uint8_t* ASource, std::uint8_t* ATarget,
                   const TImageFormatDescriptor& ASourceInfo, const TImageFormatDescriptor& ATargetInfo,
                   const TColor32Rec* ASourcePalette, TColor32Rec* ATargetPalette,
                   std::uint8_t AReductionMask);

} // namespace Vorlane
