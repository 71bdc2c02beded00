#pragma once
// Hands a decoded image to a platform bitmap.

#include "Vorlane.Imaging.Types.h"

namespace Vorlane {

class TBitmap;

/// The pixel layout a bitmap would take for the format: Index8 BGR4, R5G6B5
/// BGR5, R8G8B8 RGB, everything else RGBA.
enum class TBitmapPixelFormat { RGBA, BGR4, BGR5, RGB };
[[nodiscard]] TBitmapPixelFormat ImageFormatToPixelFormat(std::int32_t AFormat);

/// Copies AImage into ABitmap as 32-bit B, G, R, A pixels, converting every
/// format first; the bitmap takes the image's size. A cleared image empties the
/// bitmap. Conversion failures raise EImagingError.
void ImageDataToBitmap(const TImageData& AImage, TBitmap& ABitmap);

} // namespace Vorlane
