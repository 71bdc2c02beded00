#pragma once
// Truevision TGA files: colour-mapped, true-colour and gray images, plain or
// run-length encoded.

#include "Vorlane.Imaging.FileFormat.h"

#include <cstdint>

namespace Vorlane {

/// Reads and writes TGA files, one image per file. UseRLE makes the writer
/// store run-length packets; it is also reachable as imaging option 13 while
/// this object is the newest of its class.
class TTargaFileFormat : public TImageFileFormat {
public:
  TTargaFileFormat();
  ~TTargaFileFormat() override;

  bool TestFormat(const TImageIO& AIO) override;

  bool UseRLE() const { return FUseRLE != 0; }
  void SetUseRLE(bool AValue) { FUseRLE = AValue ? 1 : 0; }

protected:
  bool LoadImages(const TImageIO& AIO, TDynImageDataArray& AImages, bool AOnlyFirstLevel) override;
  bool SaveImages(const TImageIO& AIO, const TDynImageDataArray& AImages, std::int32_t AIndex) override;
  void ConvertToSupportedFormat(TImageData& AImage, const TImageFormatDescriptor& AInfo) override;

private:
  std::int32_t FUseRLE = 0;
};

} // namespace Vorlane
