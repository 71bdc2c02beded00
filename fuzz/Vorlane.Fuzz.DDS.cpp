// Fuzz target: DDS files from memory, decoded down to 32-bit pixels.

#include "Vorlane.Imaging.DDS.h"
#include "Vorlane.Imaging.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize) {
  using namespace Vorlane;
  TDDSFileFormat Format;
  TDynImageDataArray Images;
  try {
    if (Format.LoadFromMemory(AData, std::int64_t(ASize), Images))
      for (TImageData& Image : Images)
        ConvertImageData(Image, ifA8R8G8B8);
  } catch (const EImagingError&) {
  }
  return 0;
}
