#pragma once
// DirectDraw Surface files: mip levels, cube maps and volume textures of plain,
// float and block-compressed images.

#include "Vorlane.Imaging.FileFormat.h"

#include <cstdint>

namespace Vorlane {

/// Reads and writes DDS files. The Loaded* fields describe the last file read;
/// the Save* fields shape the next save. The fields are also reachable as the
/// imaging options 14 to 21 while this object is the newest of its class.
class TDDSFileFormat : public TImageFileFormat {
public:
  TDDSFileFormat();
  ~TDDSFileFormat() override;

  bool TestFormat(const TImageIO& AIO) override;
  /// A cube map wins over a volume; counts below 1 become 1; a cube map has at
  /// most six faces.
  void CheckOptionsValidity() override;

  bool LoadedCubeMap() const { return FLoadedCubeMap != 0; }
  bool LoadedVolume() const { return FLoadedVolume != 0; }
  std::int32_t LoadedMipMapCount() const { return FLoadedMipMapCount; }
  std::int32_t LoadedDepth() const { return FLoadedDepth; }
  bool SaveCubeMap() const { return FSaveCubeMap != 0; }
  bool SaveVolume() const { return FSaveVolume != 0; }
  std::int32_t SaveMipMapCount() const { return FSaveMipMapCount; }
  std::int32_t SaveDepth() const { return FSaveDepth; }
  void SetSaveCubeMap(bool AValue) { FSaveCubeMap = AValue ? 1 : 0; }
  void SetSaveVolume(bool AValue) { FSaveVolume = AValue ? 1 : 0; }
  void SetSaveMipMapCount(std::int32_t AValue) { FSaveMipMapCount = AValue; }
  void SetSaveDepth(std::int32_t AValue) { FSaveDepth = AValue; }

  /// Size of the n-th image of a file with the given header values.
  static void ComputeSubImageSize(std::int32_t AIndex, std::int32_t AWidth, std::int32_t AHeight,
                                  std::int32_t AMipCount, std::int32_t ADepth, bool ACubeMap, bool AVolume,
                                  std::int32_t& AOutWidth, std::int32_t& AOutHeight);

protected:
  bool LoadImages(const TImageIO& AIO, TDynImageDataArray& AImages, bool AOnlyFirstLevel) override;
  bool SaveImages(const TImageIO& AIO, const TDynImageDataArray& AImages, std::int32_t AIndex) override;
  void ConvertToSupportedFormat(TImageData& AImage, const TImageFormatDescriptor& AInfo) override;

private:
  std::int32_t FLoadedCubeMap = 0;
  std::int32_t FLoadedVolume = 0;
  std::int32_t FLoadedMipMapCount = 1;
  std::int32_t FLoadedDepth = 1;
  std::int32_t FSaveCubeMap = 0;
  std::int32_t FSaveVolume = 0;
  std::int32_t FSaveMipMapCount = 1;
  std::int32_t FSaveDepth = 1;
};

} // namespace Vorlane
