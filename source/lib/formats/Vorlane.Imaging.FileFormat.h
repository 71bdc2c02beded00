#pragma once
// The base of every image file format: load and save entry points for files,
// streams and memory blocks, content and file-name tests, conversion after
// loading and before saving, and the process-wide list of registered formats.

#include "Vorlane.Imaging.IO.h"
#include "Vorlane.Imaging.Types.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Vorlane {

class TStream;

/// One image file format. Load and save failures raise EImagingError with the
/// entry point's message and the inner failure after "Exception Message: ";
/// false results mean a disabled direction, an invalid image array or a reader
/// or writer that declined.
class TImageFileFormat {
public:
  TImageFileFormat();
  virtual ~TImageFileFormat();
  TImageFileFormat(const TImageFileFormat&) = delete;
  TImageFileFormat& operator=(const TImageFileFormat&) = delete;

  bool LoadFromFile(const std::string& AFileName, TDynImageDataArray& AImages, bool AOnlyFirstLevel = false);
  bool LoadFromStream(TStream& AStream, TDynImageDataArray& AImages, bool AOnlyFirstLevel = false);
  bool LoadFromMemory(const void* AData, std::int64_t ASize, TDynImageDataArray& AImages, bool AOnlyFirstLevel = false);
  bool SaveToFile(const std::string& AFileName, const TDynImageDataArray& AImages, bool AOnlyFirstLevel = false);
  bool SaveToStream(TStream& AStream, const TDynImageDataArray& AImages, bool AOnlyFirstLevel = false);
  /// ASize is the capacity on entry and the bytes written on return. A save that
  /// does not fit returns false.
  bool SaveToMemory(void* AData, std::int64_t& ASize, const TDynImageDataArray& AImages, bool AOnlyFirstLevel = false);

  /// AImage itself when the writer accepts its format (AMustBeFreed false), else
  /// a converted copy; false when no accepted format could be reached.
  bool MakeCompatible(const TImageData& AImage, TImageData& ACompatible, bool& AMustBeFreed);
  /// Tests the content at the handle's position and leaves the position as it was.
  virtual bool TestFormat(const TImageIO& AIO);
  /// Matches the name part of AFileName against the masks, ignoring case.
  [[nodiscard]] bool TestFileName(const std::string& AFileName) const;
  virtual void CheckOptionsValidity() {}

  [[nodiscard]] const std::string& Name() const { return FName; }
  [[nodiscard]] bool CanLoad() const { return FCanLoad; }
  [[nodiscard]] bool CanSave() const { return FCanSave; }
  [[nodiscard]] bool IsMultiImageFormat() const { return FIsMultiImageFormat; }
  [[nodiscard]] const std::vector<std::string>& Extensions() const { return FExtensions; }
  [[nodiscard]] const std::vector<std::string>& Masks() const { return FMasks; }
  [[nodiscard]] virtual TImageFormats GetSupportedFormats() const { return FSupportedFormats; }

protected:
  virtual bool LoadImages(const TImageIO& AIO, TDynImageDataArray& AImages, bool AOnlyFirstLevel);
  virtual bool SaveImages(const TImageIO& AIO, const TDynImageDataArray& AImages, std::int32_t AIndex);
  virtual void ConvertToSupportedFormat(TImageData& AImage, const TImageFormatDescriptor& AInfo) {}
  [[nodiscard]] virtual bool IsFormatSupported(const TImageData& AImage) const;

  /// Comma-separated masks such as "*.dds"; fills the extension list.
  void SetMasks(const std::string& AMasks);
  bool PrepareSave(const TDynImageDataArray& AImages, std::int32_t& AIndex);

  std::vector<std::string> FExtensions;
  std::vector<std::string> FMasks;
  std::string FName;
  bool FCanLoad = false;
  bool FCanSave = false;
  bool FIsMultiImageFormat = false;
  TImageFormats FSupportedFormats;
  std::int32_t FFirstIdx = 0;
  std::int32_t FLastIdx = 0;

private:
  bool LoadThrough(const TImageIO& AIO, TDynImageDataArray& AImages, bool AOnlyFirstLevel);
  bool SaveThrough(const TImageIOFunctions& AFunctions, void* ASource, const TDynImageDataArray& AImages,
                   bool AOnlyFirstLevel, bool AOneCall);
  [[nodiscard]] std::string FirstExtension() const;
};

/// Appends a format object to the process-wide list.
void RegisterImageFileFormat(std::unique_ptr<TImageFileFormat> AFormat);
/// The registered formats in registration order; the DDS and TGA formats are
/// registered on first use.
[[nodiscard]] std::vector<TImageFileFormat*> ImageFileFormats();

} // namespace Vorlane
