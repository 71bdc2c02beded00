/*
 * Creates, checks, copies, converts, flips, resizes and re-channels TImageData records, copies and
 * stretches rectangles between them, and searches, fills and re-channels palettes. Most public
 * routines first test the record with IsImageDataValid and return false when it fails. They then
 * do their work inside a try block, whose handler passes a context message to RaiseImagingError,
 * so the caller gets one EImagingError carrying both messages. Block-compressed images are decoded
 * to the default format, edited as pixels and encoded back into their old format. Copies of a
 * TImageData share the same pixel memory, so the conversions build a new record and move it into
 * the caller's image only at the end, while work done in place is seen by every copy.
 */
#include "Vorlane.Imaging.h"

#include "Vorlane.Imaging.Formats.Blocks.h"
#include "Vorlane.Imaging.Formats.Resample.h"
#include "Vorlane.Imaging.Formats.h"
#include "Vorlane.Imaging.Utility.h"

#include "Vorlane.Platform.Format.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <unordered_map>
#include <vector>

namespace Vorlane {

namespace {

// Prints the address as 16 upper-case hex digits, zero-padded, for the error and info messages.
std::string PointerText(const void* APointer) { return fmt::format("{:016X}", reinterpret_cast<std::uintptr_t>(APointer)); }

// Turns a missing descriptor into an EImagingError, so callers can use a reference instead of
// testing for null.
const TImageFormatDescriptor& InfoOf(std::int32_t AFormat) {
  const TImageFormatDescriptor* Info = FormatDescriptor(AFormat);
  CheckImaging(Info != nullptr, "Unknown image format");
  return *Info;
}

// The size check runs before the try block, so an oversized request keeps its own message. Without
// AClear the bytes come from a plain new[] and are left uninitialised; make_shared fills them with
// zeros. Only bad_alloc is turned into an EImagingError.
std::shared_ptr<std::uint8_t[]> AllocateBits(std::int64_t ASize, bool AClear = true) {
  CheckImaging(ASize >= 0 && ASize <= MaxImageDataSize, "Image data too large");
  try {
    if (!AClear)
      return std::shared_ptr<std::uint8_t[]>(new std::uint8_t[std::size_t(ASize)]);
    return std::make_shared<std::uint8_t[]>(std::size_t(ASize));
  } catch (const std::bad_alloc&) {
    throw EImagingError("Out of memory for image data");
  }
}

// Entries come zero-filled; a format without a palette gets a null pointer.
std::shared_ptr<TColor32Rec[]> AllocatePalette(std::int32_t AEntries) {
  return AEntries > 0 ? std::make_shared<TColor32Rec[]>(std::size_t(AEntries)) : nullptr;
}

// The whole destination image as the clip rectangle: Right and Bottom lie just outside it.
TImagingRect ClipOf(const TImageData& AImage) { return {0, 0, AImage.Width, AImage.Height}; }

} // namespace

// ---- Errors ------------------------------------------------------------------------

void RaiseImagingError(const std::string& AMessage) {
  // Meant to be called from inside a catch handler. current_exception then yields the exception
  // being handled, and rethrowing it is the only way to reach its what() text. A non-standard
  // exception adds nothing to the message, and outside a handler the message is used as it is. The
  // function throws in every case, so the handlers that call it need no return after it.
  std::string Message = AMessage;
  if (std::exception_ptr Current = std::current_exception()) {
    try {
      std::rethrow_exception(Current);
    } catch (const std::exception& Inner) {
      Message += " Exception Message: ";
      Message += Inner.what();
    } catch (...) {
    }
  }
  throw EImagingError(Message);
}

void CheckImaging(bool ACondition, const char* AMessage) {
  if (!ACondition)
    throw EImagingError(AMessage);
}

std::string FormatIdToName(std::int32_t AFormat) {
  const TImageFormatDescriptor* Info = FormatDescriptor(AFormat);
  return Info ? std::string(Info->Name) : std::string("Unknown and unsupported format");
}

// For an unknown id, AInfo is reset to an empty descriptor with Id ifUnknown rather than left
// holding old data.
bool GetImageFormatDescriptor(std::int32_t AFormat, TImageFormatDescriptor& AInfo) {
  const TImageFormatDescriptor* Info = FormatDescriptor(AFormat);
  AInfo = Info ? *Info : TImageFormatDescriptor{};
  return Info != nullptr;
}

std::string DescribeImageData(const TImageData& AImage) {
  // A record that fails validation is described only by its address, so no format name or pointer
  // is read from it.
  if (!IsImageDataValid(AImage))
    return fmt::format("Access violation encountered when getting info on image at address {}.",
                       PointerText(&AImage));
  // Sizes up to 8192 bytes are given in bytes; larger ones are divided by 1024. For example,
  // 262144 bytes is shown as "256 KiB".
  const bool Small = AImage.Size <= 8192;
  const std::string SizeText = FormatNumber(Small ? double(AImage.Size) : double(AImage.Size) / 1024.0, 0);
  return fmt::format("Image @{} info: Width = {}px, Height = {}px, Format = {}, Size = {} {}, Bits @{}, Palette @{}.",
                     PointerText(&AImage), AImage.Width, AImage.Height, FormatIdToName(AImage.Format), SizeText,
                     Small ? "B" : "KiB", PointerText(AImage.Bits.get()), PointerText(AImage.Palette.get()));
}

// ---- Image data ----------------------------------------------------------------------

void ClearImageData(TImageData& AImage) { AImage = TImageData{}; }

namespace {

// The caller's image is emptied before anything is allocated, so after a failure it stays empty
// rather than keeping its old picture. Any exception, including a failed argument check, comes
// back wrapped with the requested parameters.
bool NewImageData(std::int32_t AWidth, std::int32_t AHeight, std::int32_t AFormat, TImageData& AImage, bool AClear) {
  try {
    CheckImaging(AWidth >= 1 && AHeight >= 1, "Image sides must be at least 1");
    CheckImaging(IsKnownFormat(AFormat), "Unknown image format");
    FreeImageData(AImage);
    const TImageFormatDescriptor& Info = InfoOf(AFormat);
    TImageData Image;
    Image.Width = AWidth;
    Image.Height = AHeight;
    // The id is taken from the descriptor rather than from AFormat, so the resolved format id is
    // what gets stored.
    Image.Format = Info.Id;
    // May enlarge the sides the format requires, so Width and Height can differ from the requested
    // values, and Size is computed from the adjusted ones.
    Info.AdjustDimensions(Image.Format, Image.Width, Image.Height);
    Image.Size = Info.DataSize(Image.Format, Image.Width, Image.Height);
    // A zero data size returns false with AImage already cleared.
    if (Image.Size == 0)
      return false;
    Image.Bits = AllocateBits(Image.Size, AClear);
    Image.Palette = AllocatePalette(Info.PaletteSize);
    AImage = std::move(Image);
    return IsImageDataValid(AImage);
  } catch (...) {
    RaiseImagingError(fmt::format("Error while creating image data with params: Width={} Height={} Format={}.", AWidth,
                                  AHeight, FormatIdToName(AFormat)));
  }
}

} // namespace

bool CreateImageData(std::int32_t AWidth, std::int32_t AHeight, std::int32_t AFormat, TImageData& AImage) {
  return NewImageData(AWidth, AHeight, AFormat, AImage, true);
}

// Leaves the pixel bytes uninitialised, so the caller must write every byte. The palette is still
// zero-filled.
bool CreateImageDataForOverwrite(std::int32_t AWidth, std::int32_t AHeight, std::int32_t AFormat,
                                 TImageData& AImage) {
  return NewImageData(AWidth, AHeight, AFormat, AImage, false);
}

// A record is valid only when its format has a descriptor with a size function, both sides are at
// least 1, the bits exist, a palette exists where the format needs one, and Size equals the
// computed size. Changing Width without also changing Size therefore makes the record invalid.
bool IsImageDataValid(const TImageData& AImage) {
  const TImageFormatDescriptor* Info = FormatDescriptor(AImage.Format);
  if (!Info || !Info->DataSize || AImage.Width < 1 || AImage.Height < 1 || !AImage.Bits)
    return false;
  if (Info->PaletteSize > 0 && !AImage.Palette)
    return false;
  return Info->DataSize(AImage.Format, AImage.Width, AImage.Height) == AImage.Size;
}

// Drops only this record's references; the memory lives on while another copy still refers to it.
bool FreeImageData(TImageData& AImage) {
  ClearImageData(AImage);
  return true;
}

void FreeImageArray(TDynImageDataArray& AImages) { AImages.clear(); }

// An empty array counts as invalid.
bool IsImageArrayValid(const TDynImageDataArray& AImages) {
  if (AImages.empty())
    return false;
  for (const TImageData& Image : AImages)
    if (!IsImageDataValid(Image))
      return false;
  return true;
}

// Unlike a plain copy of the record, this duplicates the bits and the palette, so the clone can be
// changed without affecting the source. An invalid source returns false and leaves AClone
// untouched.
bool CloneImageData(const TImageData& AImage, TImageData& AClone) {
  if (!IsImageDataValid(AImage))
    return false;
  const TImageFormatDescriptor& Info = InfoOf(AImage.Format);
  TImageData Clone;
  Clone.Width = AImage.Width;
  Clone.Height = AImage.Height;
  Clone.Format = AImage.Format;
  Clone.Size = AImage.Size;
  Clone.Bits = AllocateBits(AImage.Size);
  std::memcpy(Clone.Bits.get(), AImage.Bits.get(), std::size_t(AImage.Size));
  if (Info.PaletteSize > 0) {
    Clone.Palette = AllocatePalette(Info.PaletteSize);
    std::copy_n(AImage.Palette.get(), Info.PaletteSize, Clone.Palette.get());
  }
  AClone = std::move(Clone);
  return true;
}

bool ConvertImageData(TImageData& AImage, std::int32_t ADestFormat) {
  try {
    CheckImaging(IsKnownFormat(ADestFormat), "Unknown image format");
    if (!IsImageDataValid(AImage))
      return false;
    const TImageFormatDescriptor& Src = InfoOf(AImage.Format);
    const TImageFormatDescriptor& Dst = InfoOf(ADestFormat);
    // Compares descriptor addresses, so two ids that resolve to one descriptor count as the same
    // format, and nothing is done.
    if (&Src == &Dst)
      return true;
    // Formats that are each other's red/blue-swapped twin are converted in place by swapping
    // channel 2 (red) with channel 0 (blue). The format id is set even when the swap returns
    // false.
    if (Dst.Id == Src.SwappedFormat && Src.Id == Dst.SwappedFormat) {
      const bool Result = SwapImageChannels(AImage, 2, 0);
      AImage.Format = Dst.Id;
      return Result;
    }
    if (Src.BlockCompressed || Dst.BlockCompressed) {
      ConvertCompressedImage(AImage, Src, Dst);
      return true;
    }
    // Result starts as an alias of AImage and then gets fresh bits and a fresh palette. The old
    // pixels stay readable through AImage until the final move.
    const std::int64_t Count = std::int64_t(AImage.Width) * AImage.Height;
    TImageData Result = AImage;
    Result.Format = Dst.Id;
    Result.Size = Count * Dst.BytesPerPixel;
    Result.Bits = AllocateBits(Result.Size);
    Result.Palette = AllocatePalette(Dst.PaletteSize);
    ConvertPixels(Count, AImage.Bits.get(), Result.Bits.get(), Src, Dst, AImage.Palette.get(), Result.Palette.get(),
                  std::uint8_t(GetImageOption(ImagingColorReductionMask)));
    AImage = std::move(Result);
    return true;
  } catch (...) {
    RaiseImagingError(fmt::format("Error while converting image to format \"{}\". {}", FormatIdToName(ADestFormat),
                                  DescribeImageData(AImage)));
  }
}

// Rows of 4x4 blocks cannot be exchanged as pixel rows, so block formats are decoded first. The
// row length is taken after that conversion. Rows are swapped in pairs around the middle: with
// Height 5, rows 0 and 4 change places, then rows 1 and 3, and row 2 stays where it is. The flip
// happens in place, so every copy of the record sees it.
bool FlipImageData(TImageData& AImage) {
  if (!IsImageDataValid(AImage))
    return false;
  try {
    const TImageFormatId Old = AImage.Format;
    const bool Block = InfoOf(Old).BlockCompressed;
    if (Block)
      ConvertImageData(AImage, ifDefault);
    const std::size_t Row = std::size_t(AImage.Width) * std::size_t(InfoOf(AImage.Format).BytesPerPixel);
    std::vector<std::uint8_t> Temp(Row);
    std::uint8_t* Bits = AImage.Bits.get();
    for (std::int32_t I = 0; I < AImage.Height / 2; ++I) {
      std::uint8_t* A = Bits + std::size_t(I) * Row;
      std::uint8_t* B = Bits + std::size_t(AImage.Height - 1 - I) * Row;
      std::memcpy(Temp.data(), A, Row);
      std::memcpy(A, B, Row);
      std::memcpy(B, Temp.data(), Row);
    }
    if (Block)
      ConvertImageData(AImage, Old);
    return true;
  } catch (...) {
    RaiseImagingError(fmt::format("Error while flipping image. {}", DescribeImageData(AImage)));
  }
}

// Same sides return false and leave the image unchanged. The new image keeps the old format, and
// the old pixels are stretched into it with AFilter.
bool ResizeImageData(TImageData& AImage, std::int32_t ANewWidth, std::int32_t ANewHeight, std::int32_t AFilter) {
  try {
    CheckImaging(ANewWidth >= 1 && ANewHeight >= 1, "Image sides must be at least 1");
    if (!IsImageDataValid(AImage) || (AImage.Width == ANewWidth && AImage.Height == ANewHeight))
      return false;
    TImageData Result;
    CreateImageData(ANewWidth, ANewHeight, AImage.Format, Result);
    // The palette moves over before the pixels do: with the old palette in place
    // the indices are copied as they are, where an empty one would map every
    // colour to its first entry.
    if (AImage.Palette)
      Result.Palette = AImage.Palette;
    // Since Result now shares the old palette pointer and has the same format, SourceInFormat
    // hands back AImage itself and no conversion happens.
    StretchImageRect(AImage, 0, 0, AImage.Width, AImage.Height, Result, 0, 0, Result.Width, Result.Height, AFilter);
    AImage = std::move(Result);
    return true;
  } catch (...) {
    RaiseImagingError(fmt::format("Error while resizing image.  {}", DescribeImageData(AImage)));
  }
}

bool SwapImageChannels(TImageData& AImage, std::int32_t ASrcChannel, std::int32_t ADstChannel) {
  try {
    CheckImaging(ASrcChannel >= 0 && ASrcChannel <= 3 && ADstChannel >= 0 && ADstChannel <= 3,
                 "Channel index outside 0..3");
    if (!IsImageDataValid(AImage) || ASrcChannel == ADstChannel)
      return false;
    // Channel indices are 0 blue, 1 green, 2 red and 3 alpha, as the pointer arrays below lay them
    // out.
    const TImageFormatDescriptor& Info = InfoOf(AImage.Format);
    // A channel the pixels do not hold cannot take part: a gray pixel has only
    // its gray value and alpha, a one-channel float only red, and a format
    // without alpha has no place for it (an R8G8B8 pixel has no fourth byte).
    const bool WithAlpha = ASrcChannel == 3 || ADstChannel == 3;
    bool Possible = true;
    if (Info.Gray)
      Possible = Info.Alpha && WithAlpha;
    else if (Info.FloatChannels && Info.ChannelCount == 1)
      Possible = false;
    else if (!Info.Indexed && !Info.BlockCompressed && WithAlpha)
      Possible = Info.Alpha;
    // This throw is caught by the function's own handler and rewrapped, so the caller gets both
    // messages.
    if (!Possible)
      throw EImagingError(fmt::format("Channels {} and {} cannot be swapped in format {}", ASrcChannel, ADstChannel,
                                      Info.Name));
    const std::int64_t Count = std::int64_t(AImage.Width) * AImage.Height;
    std::uint8_t* Bits = AImage.Bits.get();
    const std::int64_t Bpp = Info.BytesPerPixel;
    // In R8G8B8 and A8R8G8B8 the bytes are stored B, G, R (then A), so the channel index is also
    // the byte offset.
    if (Info.Id == ifR8G8B8 || (Info.Id == ifA8R8G8B8 && ASrcChannel != 3 && ADstChannel != 3)) {
      for (std::int64_t I = 0; I < Count; ++I)
        std::swap(Bits[I * Bpp + ASrcChannel], Bits[I * Bpp + ADstChannel]);
    } else if (Info.Indexed) {
      // An indexed image changes only its palette; the indices stay as they are.
      SwapPaletteChannels(AImage.Palette.get(), Info.PaletteSize, ASrcChannel, ADstChannel);
    } else if (Info.BlockCompressed) {
      const TImageFormatId Old = AImage.Format;
      ConvertImageData(AImage, ifDefault);
      SwapImageChannels(AImage, ASrcChannel, ADstChannel);
      ConvertImageData(AImage, Old);
    } else if (Info.FloatChannels) {
      for (std::int64_t I = 0; I < Count; ++I) {
        TColorFPRec C = ReadFloatPixel(Bits + I * Bpp, Info);
        float* Channels[4] = {&C.B, &C.G, &C.R, &C.A};
        std::swap(*Channels[ASrcChannel], *Channels[ADstChannel]);
        WriteFloatPixel(Bits + I * Bpp, Info, C);
      }
    } else if (Info.Gray && Info.Alpha && (ASrcChannel == 3 || ADstChannel == 3)) {
      for (std::int64_t I = 0; I < Count; ++I) {
        const TGrayPixel G = ReadGrayPixel(Bits + I * Bpp, Info);
        // Going by the shifts, gray travels in the top 16 bits of a 64-bit value and alpha as a
        // 16-bit value. Each is therefore shifted into the other's position, and any colour
        // channel paired with 3 counts as gray.
        WriteGrayPixel(Bits + I * Bpp, Info, std::uint64_t(G.Alpha) << 48, std::uint16_t(G.Gray >> 48));
      }
    } else {
      for (std::int64_t I = 0; I < Count; ++I) {
        TColor64Rec C = ReadChannelPixel(Bits + I * Bpp, Info);
        std::uint16_t* Channels[4] = {&C.B, &C.G, &C.R, &C.A};
        std::swap(*Channels[ASrcChannel], *Channels[ADstChannel]);
        WriteChannelPixel(Bits + I * Bpp, Info, C);
      }
    }
    return true;
  } catch (...) {
    RaiseImagingError(fmt::format("Error while swapping channels of image. {}", DescribeImageData(AImage)));
  }
}

namespace {

/// The source in the destination's format: the image itself or a converted clone.
/// For an indexed destination the clone's indices point into the destination's
/// own palette (the nearest entry of each colour): indices built for a palette
/// of their own would show other colours once copied. That holds for an indexed
/// source too, unless both palettes are the same.
TImageData SourceInFormat(const TImageData& ASrc, const TImageData& ADst) {
  const TImageFormatDescriptor& Target = InfoOf(ADst.Format);
  // Both images are valid and share an indexed format, so each palette holds PaletteSize entries
  // to compare. For other formats the test is not evaluated.
  if (ASrc.Format == ADst.Format &&
      (!Target.Indexed || ASrc.Palette == ADst.Palette ||
       std::equal(ASrc.Palette.get(), ASrc.Palette.get() + Target.PaletteSize, ADst.Palette.get())))
    return ASrc;
  TImageData Clone;
  if (!Target.Indexed) {
    CloneImageData(ASrc, Clone);
    ConvertImageData(Clone, ADst.Format);
    return Clone;
  }
  TImageData Plain;
  // Works on a clone, so the caller's source is never decoded or changed.
  CloneImageData(ASrc, Plain);
  if (InfoOf(Plain.Format).BlockCompressed)
    ConvertImageData(Plain, ifDefault);
  const TImageFormatDescriptor& Source = InfoOf(Plain.Format);
  CreateImageData(Plain.Width, Plain.Height, ADst.Format, Clone);
  std::copy_n(ADst.Palette.get(), Target.PaletteSize, Clone.Palette.get());
  const std::int64_t Count = std::int64_t(Plain.Width) * Plain.Height;
  // Caches the result for each distinct ARGB value, so the palette is searched once per colour
  // rather than once per pixel.
  std::unordered_map<std::uint32_t, std::uint32_t> Nearest;
  for (std::int64_t I = 0; I < Count; ++I) {
    const std::uint32_t Color =
        Source.ReadPixelARGB32(Plain.Bits.get() + I * Source.BytesPerPixel, Source, Plain.Palette.get());
    auto [It, Added] = Nearest.try_emplace(Color, 0u);
    if (Added)
      It->second = std::uint32_t(std::max(FindNearestPaletteColor(ADst.Palette.get(), Target.PaletteSize, Color), 0));
    WriteIndexPixel(Clone.Bits.get() + I * Target.BytesPerPixel, Target, It->second);
  }
  return Clone;
}

} // namespace

bool CopyImageRect(const TImageData& ASrc, std::int32_t ASrcX, std::int32_t ASrcY, std::int32_t AWidth,
                   std::int32_t AHeight, TImageData& ADst, std::int32_t ADstX, std::int32_t ADstY) {
  if (!IsImageDataValid(ASrc) || !IsImageDataValid(ADst))
    return false;
  try {
    // Example: a 4x4 copy from (8, 0) of a 10x10 source to (0, 0) of a 10x10 destination is cut to
    // width 2, because the source ends at x = 10.
    ClipCopyRect(ASrcX, ASrcY, AWidth, AHeight, ADstX, ADstY, ASrc.Width, ASrc.Height, ClipOf(ADst));
    if (AWidth < 1 || AHeight < 1)
      return false;
    const TImageFormatId OldFormat = ADst.Format;
    const bool Block = InfoOf(OldFormat).BlockCompressed;
    if (Block)
      ConvertImageData(ADst, ifDefault);
    // May return ASrc itself, so the source and destination bits can be the same memory.
    const TImageData Src = SourceInFormat(ASrc, ADst);
    const std::int64_t Bpp = InfoOf(ADst.Format).BytesPerPixel;
    // Within one image the rectangles may overlap: each row is moved, and the
    // rows are taken in the order that reads every source row before it is
    // overwritten.
    const bool Upwards = Src.Bits == ADst.Bits && ADstY > ASrcY;
    for (std::int32_t I = 0; I < AHeight; ++I) {
      const std::int32_t K = Upwards ? AHeight - 1 - I : I;
      std::memmove(ADst.Bits.get() + ((std::int64_t(ADstY) + K) * ADst.Width + ADstX) * Bpp,
                   Src.Bits.get() + ((std::int64_t(ASrcY) + K) * Src.Width + ASrcX) * Bpp, std::size_t(AWidth * Bpp));
    }
    if (Block)
      ConvertImageData(ADst, OldFormat);
    return true;
  } catch (...) {
    RaiseImagingError(fmt::format("Error while copying rect from image {} to image {}.", DescribeImageData(ASrc),
                                  DescribeImageData(ADst)));
  }
}

bool StretchImageRect(const TImageData& ASrc, std::int32_t ASrcX, std::int32_t ASrcY, std::int32_t ASrcWidth,
                      std::int32_t ASrcHeight, TImageData& ADst, std::int32_t ADstX, std::int32_t ADstY,
                      std::int32_t ADstWidth, std::int32_t ADstHeight, std::int32_t AFilter) {
  if (!IsImageDataValid(ASrc) || !IsImageDataValid(ADst))
    return false;
  try {
    // The lengths are checked before clipping because ClipStretchAxis leaves non-positive lengths
    // untouched.
    if (ASrcWidth < 1 || ASrcHeight < 1 || ADstWidth < 1 || ADstHeight < 1)
      return false;
    ClipStretchRect(ASrcX, ASrcY, ASrcWidth, ASrcHeight, ADstX, ADstY, ADstWidth, ADstHeight, ASrc.Width, ASrc.Height,
                    ClipOf(ADst));
    // When clipping leaves no scaling, the stretch becomes a plain copy, which handles overlap and
    // uses no filter.
    if (ASrcWidth == ADstWidth && ASrcHeight == ADstHeight)
      return CopyImageRect(ASrc, ASrcX, ASrcY, ASrcWidth, ASrcHeight, ADst, ADstX, ADstY);
    if (ASrcWidth < 1 || ASrcHeight < 1 || ADstWidth < 1 || ADstHeight < 1)
      return false;
    const TImageFormatId OldFormat = ADst.Format;
    const bool Block = InfoOf(OldFormat).BlockCompressed;
    if (Block)
      ConvertImageData(ADst, ifDefault);
    const TImageData Src = SourceInFormat(ASrc, ADst);
    // Filtering would blend palette indices into unrelated entries, so indexed targets always use
    // nearest-neighbour sampling.
    std::int32_t Filter = InfoOf(ADst.Format).Indexed ? 0 : AFilter;
    switch (Filter) {
    case 0:
      StretchRectNearest(Src, ASrcX, ASrcY, ASrcWidth, ASrcHeight, ADst, ADstX, ADstY, ADstWidth, ADstHeight);
      break;
    case 1:
      StretchRectFiltered(Src, ASrcX, ASrcY, ASrcWidth, ASrcHeight, ADst, ADstX, ADstY, ADstWidth, ADstHeight,
                          fkLinear, false);
      break;
    case 2:
      StretchRectFiltered(Src, ASrcX, ASrcY, ASrcWidth, ASrcHeight, ADst, ADstX, ADstY, ADstWidth, ADstHeight,
                          fkCatmullRom, false);
      break;
    // Any other filter value leaves the destination pixels as they were.
    default:
      break;
    }
    if (Block)
      ConvertImageData(ADst, OldFormat);
    return true;
  } catch (...) {
    RaiseImagingError(fmt::format("Error while stretching rect from image {} to image {}.", DescribeImageData(ASrc),
                                  DescribeImageData(ADst)));
  }
}

// ---- Palettes ----------------------------------------------------------------------

std::int32_t FindNearestPaletteColor(const TColor32Rec* APalette, std::int32_t ACount, std::uint32_t AColor) {
  try {
    CheckImaging(APalette != nullptr, "Palette not assigned");
    // An exact match wins at once and returns its first index.
    const TColor32Rec C = TColor32Rec::FromColor(AColor);
    for (std::int32_t I = 0; I < ACount; ++I)
      if (APalette[I] == C)
        return I;
    // Every distance is at most 1020, so starting above it always finds an entry.
    std::int32_t Best = 1021, Result = -1;
    // Uses the sum of the absolute channel differences, skipping an entry as soon as its partial
    // sum reaches the best so far. Ties keep the earlier entry. Example: for the colour (R, G, B,
    // A) = (200, 200, 200, 255), the entries (0, 0, 0, 255) and (255, 255, 255, 255) score 600 and
    // 165, so the result is 1. An empty palette gives -1.
    for (std::int32_t I = 0; I < ACount; ++I) {
      const TColor32Rec& E = APalette[I];
      std::int32_t D = std::abs(int(E.R) - int(C.R));
      if (D >= Best)
        continue;
      D += std::abs(int(E.G) - int(C.G));
      if (D >= Best)
        continue;
      D += std::abs(int(E.B) - int(C.B));
      if (D >= Best)
        continue;
      D += std::abs(int(E.A) - int(C.A));
      if (D < Best) {
        Best = D;
        Result = I;
      }
    }
    return Result;
  } catch (...) {
    RaiseImagingError(fmt::format("Error while finding color in palette @{} with {} entries.", PointerText(APalette),
                                  ACount));
  }
}

void FillGrayPalette(TColor32Rec* APalette, std::int32_t ACount) {
  try {
    CheckImaging(APalette != nullptr, "Palette not assigned");
    for (std::int32_t I = 0; I < ACount; ++I)
      APalette[I] = {std::uint8_t(I), std::uint8_t(I), std::uint8_t(I), 255};
  } catch (...) {
    RaiseImagingError(fmt::format("Error while filling grayscale palette @{} with {} entries.", PointerText(APalette),
                                  ACount));
  }
}

void SwapPaletteChannels(TColor32Rec* APalette, std::int32_t ACount, std::int32_t ASrcChannel,
                         std::int32_t ADstChannel) {
  try {
    CheckImaging(APalette != nullptr, "Palette not assigned");
    CheckImaging(ASrcChannel >= 0 && ASrcChannel <= 3 && ADstChannel >= 0 && ADstChannel <= 3,
                 "Channel index outside 0..3");
    // Channel indices 0 to 3 select B, G, R and A, as in SwapImageChannels.
    for (std::int32_t I = 0; I < ACount; ++I) {
      std::uint8_t* Channels[4] = {&APalette[I].B, &APalette[I].G, &APalette[I].R, &APalette[I].A};
      std::swap(*Channels[ASrcChannel], *Channels[ADstChannel]);
    }
  } catch (...) {
    RaiseImagingError(fmt::format("Error while swapping channels of palette @{} with {} entries.",
                                  PointerText(APalette), ACount));
  }
}

} // namespace Vorlane
