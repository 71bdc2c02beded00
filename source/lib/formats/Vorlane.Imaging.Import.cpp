#include "Vorlane.Imaging.Import.h"

#include "Vorlane.Imaging.h"

#include "Vorlane.Platform.CallOut.h"
#include "Vorlane.Platform.Graphics.h"

#include <cstring>

namespace Vorlane {

TBitmapPixelFormat ImageFormatToPixelFormat(std::int32_t AFormat) {
  switch (AFormat) {
  case ifIndex8:
    return TBitmapPixelFormat::BGR4;
  case ifR5G6B5:
    return TBitmapPixelFormat::BGR5;
  case ifR8G8B8:
    return TBitmapPixelFormat::RGB;
  default:
    return TBitmapPixelFormat::RGBA;
  }
}

void ImageDataToBitmap(const TImageData& AImage, TBitmap& ABitmap) {
  // The bitmap's change handlers run inside (SetSize), and every row is written after
  // them: the bitmap stays pinned until the last one is in.
  const TRunningCall Importing({.Event = "ImageDataToBitmap", .Sender = &ABitmap});
  if (AImage.Format == ifUnknown && !AImage.Bits) {
    ABitmap.SetSize(0, 0);
    return;
  }
  // The bitmap's pixels are always 4 bytes, so every format (the 1-, 2- and
  // 3-byte ones too) arrives as A8R8G8B8.
  TImageData Source = AImage;
  if (Source.Format != ifA8R8G8B8) {
    if (!CloneImageData(AImage, Source))
      throw EImagingError(DescribeImageData(AImage));
    ConvertImageData(Source, ifA8R8G8B8);
  }
  ABitmap.SetSize(Source.Width, Source.Height);
  std::uint8_t* Bits = ABitmap.Bits().data();
  if (!Bits && Source.Size > 0)
    throw EImagingError("Bitmap pixels could not be mapped");
  const std::size_t Row = std::size_t(Source.Width) * 4;
  for (std::int32_t Y = 0; Y < Source.Height; ++Y)
    std::memcpy(Bits + std::size_t(ABitmap.Pitch()) * std::size_t(Y), Source.Bits.get() + Row * std::size_t(Y), Row);
}

} // namespace Vorlane
