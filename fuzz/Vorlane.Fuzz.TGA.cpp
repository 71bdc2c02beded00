// Fuzz target: TGA files from memory, decoded and written back.

#include "Vorlane.Imaging.Targa.h"
#include "Vorlane.Imaging.h"

#include "Vorlane.Platform.Streams.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize) {
  using namespace Vorlane;
  TTargaFileFormat Format;
  TDynImageDataArray Images;
  try {
    if (Format.LoadFromMemory(AData, std::int64_t(ASize), Images)) {
      // Whatever the reader accepts, the writer must be able to store.
      Format.SetUseRLE(true);
      TMemoryStream Stream;
      Format.SaveToStream(Stream, Images);
    }
  } catch (const EImagingError&) {
  }
  return 0;
}
