// Fuzzes the bitmap loader (PNG, JPEG, BMP, GIF, TIFF): any bytes either load into a picture whose pixel
// rows fill its buffer exactly, or are refused with EBitmapError and leave the
// bitmap as it was.

#include "Vorlane.Platform.Graphics.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize) {
  using namespace Vorlane;
  TBitmap Bitmap(2, 3);
  try {
    Bitmap.LoadFromBytes(std::span<const std::uint8_t>(AData, ASize));
  } catch (const EBitmapError&) {
    if (Bitmap.Width() != 2 || Bitmap.Height() != 3 || Bitmap.Bits().size() != 24) std::abort();
    return 0;
  }
  if (Bitmap.Width() <= 0 || Bitmap.Height() <= 0 ||
      Bitmap.Bits().size() != std::size_t(Bitmap.Width()) * Bitmap.Height() * TBitmap::BytesPerPixel)
    std::abort();
  return 0;
}
