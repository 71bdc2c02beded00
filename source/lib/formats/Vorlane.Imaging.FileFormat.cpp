/*
 * Base implementation of image file formats: each load and save entry point opens a handle through
 * the file, stream or memory I/O table, keeps it in a THandleCloser, and hands it to LoadThrough
 * or SaveThrough, which call the virtual LoadImages or SaveImages. Any exception inside an entry
 * point is rewrapped by RaiseImagingError with that entry point's message, and the stream entry
 * points first seek back to where they started. Before every SaveImages call, PrepareSave sets
 * FFirstIdx and FLastIdx. The registered formats live in one mutex-guarded static list that puts
 * the DDS and Targa formats at its front on first access.
 */
#include "Vorlane.Imaging.FileFormat.h"

#include "Vorlane.Imaging.DDS.h"
#include "Vorlane.Imaging.Formats.h"
#include "Vorlane.Imaging.Targa.h"
#include "Vorlane.Imaging.Utility.h"
#include "Vorlane.Imaging.h"

#include "Vorlane.Platform.Format.h"
#include "Vorlane.Platform.IOUtils.h"
#include "Vorlane.Platform.Streams.h"

#include <fmt/format.h>

#include <mutex>
#include <sstream>
#include <utility>

namespace Vorlane {

namespace {

// Prints the address as 16 uppercase hex digits, zero-padded, for error messages.
std::string PointerText(const void* APointer) { return fmt::format("{:016X}", reinterpret_cast<std::uintptr_t>(APointer)); }

/// Releases a handle on every way out. Only Close finishes it: a save that
/// raised or declined is abandoned, so a file being replaced keeps its old bytes.
struct THandleCloser {
  const TImageIOFunctions& Functions;
  TImagingHandle Handle;

  /// Finishes the handle; a failure to write back (a full disk) reaches the caller.
  void Close() {
    // std::exchange clears Handle before Close runs, so if Close throws the destructor does not
    // close the handle a second time.
    if (TImagingHandle H = std::exchange(Handle, nullptr))
      Functions.Close(H);
  }
  // A handle still set here means Close was never reached; the table's Abandon is preferred, and
  // only without one is the handle closed, with any error swallowed.
  ~THandleCloser() {
    if (!Handle)
      return;
    if (Functions.Abandon) {
      Functions.Abandon(Handle);
      return;
    }
    try {
      Functions.Close(Handle);
    } catch (...) {
      // Already on the way out with a failure or a false result.
    }
  }
};

} // namespace

// This name appears in the load and save error messages of any format that does not set its own.
TImageFileFormat::TImageFileFormat() : FName("Unknown and unsupported format") {}

TImageFileFormat::~TImageFileFormat() = default;

// Empty when no masks have been set; used only in error messages.
std::string TImageFileFormat::FirstExtension() const { return FExtensions.empty() ? std::string() : FExtensions.front(); }

// Formats that load override this; the throw travels through LoadThrough and is rewrapped by the
// calling entry point.
bool TImageFileFormat::LoadImages(const TImageIO&, TDynImageDataArray&, bool) {
  throw EImagingError(fmt::format("Image Format \"{}\" does not support loading images.", FName));
}

bool TImageFileFormat::SaveImages(const TImageIO&, const TDynImageDataArray&, std::int32_t) {
  throw EImagingError(fmt::format("Image Format \"{}\" does not support saving images.", FName));
}

// The range check keeps negative or too-large format values from reaching test.
bool TImageFileFormat::IsFormatSupported(const TImageData& AImage) const {
  return AImage.Format >= 0 && AImage.Format < 232 && GetSupportedFormats().test(std::size_t(AImage.Format));
}

// With this default, a format that does not override it fails the content test for every file,
// stream and memory block.
bool TImageFileFormat::TestFormat(const TImageIO&) { return false; }

// Only the name part is matched, so directory names cannot satisfy a mask.
bool TImageFileFormat::TestFileName(const std::string& AFileName) const {
  const std::string Name = ExtractFileName(AFileName);
  for (const std::string& Mask : FMasks)
    if (MatchFileMask(Name, Mask, false))
      return true;
  return false;
}

// Both lists are cleared first, so a second call replaces the masks rather than adding to them; a
// mask whose extension is empty or "*" adds a mask but no extension.
void TImageFileFormat::SetMasks(const std::string& AMasks) {
  FExtensions.clear();
  FMasks.clear();
  std::stringstream Text(AMasks);
  std::string Mask;
  while (std::getline(Text, Mask, ',')) {
    Mask = Trim(Mask);
    FMasks.push_back(Mask);
    const std::string Ext = ExtensionWithoutDot(Mask);
    if (!Ext.empty() && Ext != "*")
      FExtensions.push_back(Ext);
  }
}

// Earlier contents of AImages are freed first, so results never mix with them; a null handle (an
// open that failed without throwing) yields false.
bool TImageFileFormat::LoadThrough(const TImageIO& AIO, TDynImageDataArray& AImages, bool AOnlyFirstLevel) {
  FreeImageArray(AImages);
  if (!AIO.Handle)
    return false;
  bool Result = false;
  try {
    Result = LoadImages(AIO, AImages, AOnlyFirstLevel);
  } catch (...) {
    // A load that fails part-way hands back no half-read images.
    FreeImageArray(AImages);
    throw;
  }
  // The override is applied only after the whole array passes validation; the values 0 and
  // InvalidOption mean no override.
  if (Result) {
    Result = IsImageArrayValid(AImages);
    const std::int32_t Override = GetImageOption(ImagingLoadOverrideFormat);
    if (Result && Override != 0 && Override != InvalidOption)
      for (TImageData& Image : AImages)
        ConvertImageData(Image, Override);
  }
  return Result;
}

bool TImageFileFormat::LoadFromFile(const std::string& AFileName, TDynImageDataArray& AImages, bool AOnlyFirstLevel) {
  if (!FCanLoad)
    return false;
  try {
    const TImageIOFunctions& IO = FileIO();
    // The closer is built before the handle is used, so the file is released on every way out,
    // including a failed content test.
    THandleCloser Closer{IO, IO.OpenRead(const_cast<char*>(AFileName.c_str()))};
    const TImageIO Handle{&IO, Closer.Handle};
    if (!TestFormat(Handle))
      throw EImagingError(fmt::format("File \"{}\" is not valid image in \"{}\" format.", AFileName, FName));
    return LoadThrough(Handle, AImages, AOnlyFirstLevel);
  } catch (...) {
    RaiseImagingError(
        fmt::format("Error while loading images from file \"{}\" (file format: {}).", AFileName, FirstExtension()));
  }
}

bool TImageFileFormat::LoadFromStream(TStream& AStream, TDynImageDataArray& AImages, bool AOnlyFirstLevel) {
  // The position is taken before anything reads, so a failed load can rewind the stream to where
  // the caller left it.
  const std::int64_t Start = AStream.Position();
  if (!FCanLoad)
    return false;
  try {
    const TImageIOFunctions& IO = StreamIO();
    THandleCloser Closer{IO, IO.OpenRead(&AStream)};
    const TImageIO Handle{&IO, Closer.Handle};
    if (!TestFormat(Handle))
      throw EImagingError(fmt::format("Stream {} does not contain valid image in \"{}\" format.",
                                      PointerText(&AStream), FName));
    return LoadThrough(Handle, AImages, AOnlyFirstLevel);
  } catch (...) {
    try {
      // A failing seek is swallowed so the imaging error is what leaves this function.
      AStream.Seek(Start, soBeginning);
    } catch (...) {
    }
    RaiseImagingError(fmt::format("Error while loading images from stream {} (file format: {}).",
                                  PointerText(&AStream), FirstExtension()));
  }
}

bool TImageFileFormat::LoadFromMemory(const void* AData, std::int64_t ASize, TDynImageDataArray& AImages,
                                      bool AOnlyFirstLevel) {
  if (!FCanLoad)
    return false;
  try {
    // A null block is accepted only with size 0; a negative size is clamped to 0.
    CheckImaging(AData != nullptr || ASize == 0, "Memory block not assigned");
    TMemoryIOHandle Memory;
    InitMemoryIOHandle(Memory, const_cast<void*>(AData), std::max<std::int64_t>(ASize, 0));
    const TImageIOFunctions& IO = MemoryIO();
    THandleCloser Closer{IO, IO.OpenRead(&Memory)};
    const TImageIO Handle{&IO, Closer.Handle};
    if (!TestFormat(Handle))
      throw EImagingError(fmt::format("Memory {} ({} Bytes) does not contain valid image in \"{}\" format.",
                                      PointerText(AData), ASize, FName));
    return LoadThrough(Handle, AImages, AOnlyFirstLevel);
  } catch (...) {
    RaiseImagingError(fmt::format("Error while loading images from memory {} ({} Bytes) (file format: {}).",
                                  PointerText(AData), ASize, FirstExtension()));
  }
}

// Options are corrected first so the writer sees valid values. Example: for a single-image format,
// AIndex 5 with 3 images becomes 0. For a multi-image format, AIndex -1 becomes 0 with the range
// 0..2, while any other in-range index saves just that image.
bool TImageFileFormat::PrepareSave(const TDynImageDataArray& AImages, std::int32_t& AIndex) {
  CheckOptionsValidity();
  if (!FCanSave || AImages.empty())
    return false;
  const std::int32_t Count = std::int32_t(AImages.size());
  if (!FIsMultiImageFormat) {
    if (AIndex < 0 || AIndex >= Count)
      AIndex = 0;
    FFirstIdx = FLastIdx = AIndex;
    return IsImageDataValid(AImages[std::size_t(AIndex)]);
  }
  if (AIndex >= Count)
    AIndex = 0;
  if (AIndex < 0) {
    AIndex = 0;
    FFirstIdx = 0;
    FLastIdx = Count - 1;
  } else {
    FFirstIdx = FLastIdx = AIndex;
  }
  for (std::int32_t I = FFirstIdx; I <= FLastIdx; ++I)
    if (!IsImageDataValid(AImages[std::size_t(I)]))
      return false;
  return true;
}

// In one-call mode, index -1 asks for every image (a single-image format gets only image 0 via
// PrepareSave); otherwise the images are written one by one into the same handle. The handle is
// closed only after every call succeeds, so a false result leaves it to the closer.
bool TImageFileFormat::SaveThrough(const TImageIOFunctions& AFunctions, void* ASource,
                                   const TDynImageDataArray& AImages, bool AOnlyFirstLevel, bool AOneCall) {
  THandleCloser Closer{AFunctions, AFunctions.OpenWrite(ASource)};
  const TImageIO Handle{&AFunctions, Closer.Handle};
  if (AOneCall) {
    std::int32_t Index = AOnlyFirstLevel ? 0 : -1;
    if (!PrepareSave(AImages, Index) || !SaveImages(Handle, AImages, Index))
      return false;
  } else {
    for (std::int32_t I = 0; I < std::int32_t(AImages.size()); ++I) {
      std::int32_t Index = I;
      if (!PrepareSave(AImages, Index) || !SaveImages(Handle, AImages, Index))
        return false;
    }
  }
  Closer.Close();
  return true;
}

bool TImageFileFormat::SaveToFile(const std::string& AFileName, const TDynImageDataArray& AImages,
                                  bool AOnlyFirstLevel) {
  if (!FCanSave || !IsImageArrayValid(AImages))
    return false;
  try {
    const TImageIOFunctions& IO = FileIO();
    // Here a single-image format with several images writes each image to its own file: a
    // three-digit, zero-padded index goes between the base name and the extension. If the
    // extension is ".tga", image 2 of "a.tga" becomes "a002.tga".
    if (FIsMultiImageFormat || AOnlyFirstLevel || AImages.size() == 1)
      return SaveThrough(IO, const_cast<char*>(AFileName.c_str()), AImages, AOnlyFirstLevel, true);
    const std::string Ext = ExtractFileExt(AFileName);
    const std::string Base = AFileName.substr(0, AFileName.size() - Ext.size());
    for (std::size_t I = 0; I < AImages.size(); ++I) {
      const std::string Name = fmt::format("{}{:03}{}", Base, I, Ext);
      THandleCloser Closer{IO, IO.OpenWrite(const_cast<char*>(Name.c_str()))};
      const TImageIO Handle{&IO, Closer.Handle};
      std::int32_t Index = std::int32_t(I);
      if (!PrepareSave(AImages, Index) || !SaveImages(Handle, AImages, Index))
        return false;
      // Each file is finished before the next one opens, so files already written stay on disk if
      // a later image fails.
      Closer.Close();
    }
    return true;
  } catch (...) {
    RaiseImagingError(
        fmt::format("Error while saving images to file \"{}\" (file format: {}).", AFileName, FirstExtension()));
  }
}

bool TImageFileFormat::SaveToStream(TStream& AStream, const TDynImageDataArray& AImages, bool AOnlyFirstLevel) {
  if (!FCanSave || !IsImageArrayValid(AImages))
    return false;
  const std::int64_t Start = AStream.Position();
  try {
    // A single-image format not limited to the first level writes the images one after another
    // into the stream.
    return SaveThrough(StreamIO(), &AStream, AImages, AOnlyFirstLevel, FIsMultiImageFormat || AOnlyFirstLevel);
  } catch (...) {
    try {
      AStream.Seek(Start, soBeginning);
    } catch (...) {
    }
    RaiseImagingError(fmt::format("Error while saving images to stream {} (file format: {}).", PointerText(&AStream),
                                  FirstExtension()));
  }
}

bool TImageFileFormat::SaveToMemory(void* AData, std::int64_t& ASize, const TDynImageDataArray& AImages,
                                    bool AOnlyFirstLevel) {
  if (!FCanSave || !IsImageArrayValid(AImages))
    return false;
  // Declared outside the try so the catch can still read Overflow and Position.
  TMemoryIOHandle Memory;
  try {
    CheckImaging(AData != nullptr || ASize == 0, "Memory block not assigned");
    InitMemoryIOHandle(Memory, AData, std::max<std::int64_t>(ASize, 0));
    const bool Result =
        SaveThrough(MemoryIO(), &Memory, AImages, AOnlyFirstLevel, FIsMultiImageFormat || AOnlyFirstLevel);
    ASize = Memory.Position;
    // A save cut short at the block's end is not a file anyone can read back.
    return Result && !Memory.Overflow;
  } catch (...) {
    // Running out of room is reported as false with the bytes written, not raised.
    if (Memory.Overflow) {
      ASize = Memory.Position;
      return false;
    }
    RaiseImagingError(fmt::format("Error while saving images to memory {} ({} Bytes) (file format: {}).",
                                  PointerText(AData), ASize, FirstExtension()));
  }
}

// The override format takes precedence over the image's own format; ConvertToSupportedFormat is
// tried only if the override result is still not accepted.
bool TImageFileFormat::MakeCompatible(const TImageData& AImage, TImageData& ACompatible, bool& AMustBeFreed) {
  ClearImageData(ACompatible);
  bool Result;
  const std::int32_t Override = GetImageOption(ImagingSaveOverrideFormat);
  if (Override != 0 && Override != InvalidOption) {
    CloneImageData(AImage, ACompatible);
    ConvertImageData(ACompatible, Override);
    if (!IsFormatSupported(ACompatible))
      ConvertToSupportedFormat(ACompatible, *FormatDescriptor(ACompatible.Format));
    Result = IsFormatSupported(ACompatible);
  } else if (IsFormatSupported(AImage)) {
    // This shares AImage's pixel bits, so the comparison below reports that nothing needs freeing.
    ACompatible = AImage;
    Result = true;
  } else {
    CloneImageData(AImage, ACompatible);
    if (const TImageFormatDescriptor* Info = FormatDescriptor(ACompatible.Format))
      ConvertToSupportedFormat(ACompatible, *Info);
    Result = IsFormatSupported(ACompatible);
  }
  AMustBeFreed = ACompatible.Bits != AImage.Bits;
  return Result;
}

// ---- The format list ------------------------------------------------------------------

namespace {

// Owns every registered format for the process lifetime; Standard records that the DDS and Targa
// formats have already been inserted.
struct TFormatList {
  std::mutex Lock;
  std::vector<std::unique_ptr<TImageFileFormat>> Items;
  bool Standard = false;
};

TFormatList& FormatList() {
  static TFormatList Instance;
  return Instance;
}

// Each insertion goes to the front, so the order becomes DDS, Targa, then formats in their
// registration order. Both public functions call this under the lock before touching Items.
void RegisterStandard(TFormatList& AList) {
  if (AList.Standard)
    return;
  AList.Standard = true;
  AList.Items.insert(AList.Items.begin(), std::make_unique<TTargaFileFormat>());
  AList.Items.insert(AList.Items.begin(), std::make_unique<TDDSFileFormat>());
}

} // namespace

void RegisterImageFileFormat(std::unique_ptr<TImageFileFormat> AFormat) {
  CheckImaging(AFormat != nullptr, "Image file format not assigned");
  TFormatList& List = FormatList();
  std::lock_guard Guard(List.Lock);
  RegisterStandard(List);
  List.Items.push_back(std::move(AFormat));
}

// The pointers stay owned by the list; the lock covers only the copy, not the caller's later use.
std::vector<TImageFileFormat*> ImageFileFormats() {
  TFormatList& List = FormatList();
  std::lock_guard Guard(List.Lock);
  RegisterStandard(List);
  std::vector<TImageFileFormat*> Result;
  for (const auto& F : List.Items)
    Result.push_back(F.get());
  return Result;
}

} // namespace Vorlane
