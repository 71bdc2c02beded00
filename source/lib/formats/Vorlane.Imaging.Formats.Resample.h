#pragma once
// Scaling of image rectangles: nearest-neighbour sampling and a separable
// two-pass filter with one of ten kernels.

#include "Vorlane.Imaging.Types.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace Vorlane {

enum TFilterKernel : std::int32_t {
  fkBox = 0,
  fkLinear,
  fkCosine,
  fkHermite,
  fkQuadratic,
  fkGaussian,
  fkBSpline,
  fkLanczos,
  fkMitchell,
  fkCatmullRom
};

using TFilterFunction = float (*)(float AValue);

/// One tap: an absolute source column or row and its weight.
struct TPointRec {
  std::int32_t Pos = 0;
  float Weight = 0;
};
using TCluster = std::vector<TPointRec>;
using TMappingTable = std::vector<TCluster>;

[[nodiscard]] TFilterFunction FilterKernel(TFilterKernel AKernel);
[[nodiscard]] float FilterRadius(TFilterKernel AKernel);

/// Taps of the destination positions ADstLow..ADstHigh-1 over the source
/// positions ASrcLow..ASrcHigh-1; AExtent is the source image's width or height.
[[nodiscard]] TMappingTable BuildContributorTable(std::int32_t ADstLow, std::int32_t ADstHigh, std::int32_t ASrcLow,
                                                  std::int32_t ASrcHigh, std::int32_t AExtent,
                                                  TFilterFunction AFilter, float ARadius, bool AWrap);
/// Smallest and largest Pos over all taps.
[[nodiscard]] std::pair<std::int32_t, std::int32_t> FindTapRange(const TMappingTable& ATable);

/// Nearest-neighbour copy between two images of one plain format. The
/// rectangles must lie inside their images.
void StretchRectNearest(const TImageData& ASrc, std::int32_t ASrcX, std::int32_t ASrcY, std::int32_t ASrcWidth,
                        std::int32_t ASrcHeight, TImageData& ADst, std::int32_t ADstX, std::int32_t ADstY,
                        std::int32_t ADstWidth, std::int32_t ADstHeight);
/// Filtered resampling between two images of one format that is neither
/// indexed nor block-compressed; other formats raise EImagingError.
void ResampleRect(const TImageData& ASrc, std::int32_t ASrcX, std::int32_t ASrcY, std::int32_t ASrcWidth,
                  std::int32_t ASrcHeight, TImageData& ADst, std::int32_t ADstX, std::int32_t ADstY,
                  std::int32_t ADstWidth, std::int32_t ADstHeight, TFilterFunction AFilter, float ARadius, bool AWrap);
void StretchRectFiltered(const TImageData& ASrc, std::int32_t ASrcX, std::int32_t ASrcY, std::int32_t ASrcWidth,
                         std::int32_t ASrcHeight, TImageData& ADst, std::int32_t ADstX, std::int32_t ADstY,
                         std::int32_t ADstWidth, std::int32_t ADstHeight, TFilterKernel AKernel, bool AWrap);

} // namespace Vorlane
