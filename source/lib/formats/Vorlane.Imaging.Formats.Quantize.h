#pragma once
// Median-cut reduction of a colour image to a palette of at most 4096 colours.

#include "Vorlane.Imaging.Types.h"

#include <cstdint>

namespace Vorlane {

/// Steps of QuantizeMedianCut; the row converters pass all four.
enum TQuantizeAction : std::uint32_t {
  qaClearTable = 1,
  qaCountColors = 2,
  qaBuildPalette = 4,
  qaMapPixels = 8,
  qaAll = 15
};

/// Builds a palette of AColorCount entries (limited to 2..4096) for the ACount
/// source pixels and writes each pixel's palette index into ATarget. AMask is
/// and-ed into every channel before colours are counted. The actions may be
/// spread over calls: the colour table and the boxes stay from one call to the
/// next (per thread, so calls on several threads do not meet), and a palette can
/// be built from the colours of several calls and then used to map each image.
/// Indexed and block sources raise EImagingError.
void QuantizeMedianCut(std::int64_t ACount, const std::uint8_t* ASource, std::uint8_t* ATarget,
                       const TImageFormatDescriptor& ASourceInfo, const TImageFormatDescriptor& ATargetInfo,
                       std::int32_t AColorCount, std::uint8_t AMask, TColor32Rec* APalette,
                       std::uint32_t AActions = qaAll);

} // namespace Vorlane
