/*
 * Reads and writes DirectDraw Surface files as lists of images. DetectFormat maps the header's
 * pixel description to an internal format and tells whether red and blue are swapped;
 * ComputeSubImageSize gives each image's size from its place in a mip chain, a cube map or a
 * volume. LoadImages validates the header, works out every image's byte count and checks the total
 * against the bytes that follow before allocating, then reads each image straight or row by row.
 * SaveImages writes a header describing the first image, then that image and the rest, converted
 * and resized where they do not already match. The options registered in the constructor report
 * what was loaded and steer what is saved.
 */
#include "Vorlane.Imaging.DDS.h"

#include "Vorlane.Imaging.Formats.h"
#include "Vorlane.Imaging.Utility.h"
#include "Vorlane.Imaging.h"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

namespace Vorlane {

namespace {

constexpr std::uint32_t DDSMagic = 0x20534444; // "DDS "
constexpr std::uint32_t FlagPitch = 0x8, FlagMipMaps = 0x20000, FlagLinearSize = 0x80000, FlagDepth = 0x800000;
constexpr std::uint32_t PixelAlpha = 0x1, PixelFourCC = 0x4, PixelRGB = 0x40, PixelLuminance = 0x20000,
                        PixelBumpLuminance = 0x40000, PixelBumpDuDv = 0x80000;
constexpr std::uint32_t CapsTexture = 0x1000, CapsComplex = 0x8, CapsMipMap = 0x400000;
constexpr std::uint32_t Caps2CubeMap = 0x200, Caps2Faces = 0xFC00, Caps2Volume = 0x200000;

// Largest side or depth a file may declare: what an image can hold. Sizes past
// the data that follows the header are refused before they are multiplied out.
constexpr std::uint32_t MaxSide = 0x7FFFFFFF;

// Packs four characters into a little-endian word with the first character in the lowest byte, the
// same packing as DDSMagic.
constexpr std::uint32_t FourCC(const char (&AText)[5]) {
  return std::uint32_t(std::uint8_t(AText[0])) | std::uint32_t(std::uint8_t(AText[1])) << 8 |
         std::uint32_t(std::uint8_t(AText[2])) << 16 | std::uint32_t(std::uint8_t(AText[3])) << 24;
}

/// The 128 bytes at the start of a file, magic included.
struct TDDSHeader {
  // Fields follow the file's order with no padding; the assertion below holds the layout at
  // exactly 128 bytes, so the whole header reads and writes in one block.
  std::uint32_t Magic, Size, Flags, Height, Width, PitchOrLinearSize, Depth, MipMapCount;
  std::uint32_t Reserved[11];
  std::uint32_t PixelSize, PixelFlags, FourCC, BitCount, RedMask, GreenMask, BlueMask, AlphaMask;
  std::uint32_t Caps, Caps2, Caps3, Caps4, Reserved2;
};
static_assert(sizeof(TDDSHeader) == 128);

struct TFileFormat {
  TImageFormatId Format = ifUnknown;
  // Set when a 32-bit layout keeps its channels in the opposite order to the internal format; the
  // loader then swaps channels 2 and 0 of each image.
  bool SwapRedBlue = false;
};

bool MasksOf(const TDDSHeader& H, TImageFormatId AFormat) {
  // A layout matches only when all four masks, alpha included, equal the descriptor's.
  const TChannelMaskInfo& M = *FormatDescriptor(AFormat)->ChannelMasks;
  return H.AlphaMask == M.AMask && H.RedMask == M.RMask && H.GreenMask == M.GMask && H.BlueMask == M.BMask;
}

TFileFormat DetectFormat(const TDDSHeader& H) {
  const std::uint32_t F = H.PixelFlags;
  // A four-character code takes precedence over every other flag; each numeric or character code
  // listed maps to one format, and any other code is unknown.
  if (F & PixelFourCC) {
    switch (H.FourCC) {
    case 36:
      return {ifA16B16G16R16};
    case 111:
      return {ifR16F};
    case 113:
      return {ifA16B16G16R16F};
    case 114:
      return {ifR32F};
    case 116:
      return {ifA32B32G32R32F};
    case FourCC("DXT1"):
      return {ifDXT1};
    case FourCC("DXT3"):
      return {ifDXT3};
    case FourCC("DXT5"):
      return {ifDXT5};
    case FourCC("ATI1"):
      return {ifATI1N};
    case FourCC("ATI2"):
      return {ifATI2N};
    default:
      return {};
    }
  }
  if (F & PixelRGB) {
    if (F & PixelAlpha) {
      if (H.BitCount == 16)
        return MasksOf(H, ifA4R4G4B4) ? TFileFormat{ifA4R4G4B4} : MasksOf(H, ifA1R5G5B5) ? TFileFormat{ifA1R5G5B5} : TFileFormat{};
      if (H.BitCount == 32)
        return {ifA8R8G8B8, H.BlueMask == 0x00FF0000};
      return {};
    }
    if (H.BitCount == 8)
      return MasksOf(H, ifR3G3B2) ? TFileFormat{ifR3G3B2} : TFileFormat{};
    if (H.BitCount == 16) {
      // Without alpha the 16-bit layouts are told apart by their masks, and the first match wins.
      for (TImageFormatId Id : {ifX4R4G4B4, ifX1R5G5B5, ifR5G6B5})
        if (MasksOf(H, Id))
          return {Id};
      return {};
    }
    if (H.BitCount == 24)
      return {ifR8G8B8};
    if (H.BitCount == 32)
      return {ifX8R8G8B8, H.BlueMask == 0x00FF0000};
    return {};
  }
  if (F & PixelLuminance) {
    if (F & PixelAlpha)
      return H.BitCount == 16 ? TFileFormat{ifA8Gray8} : TFileFormat{};
    return H.BitCount == 8 ? TFileFormat{ifGray8} : H.BitCount == 16 ? TFileFormat{ifGray16} : TFileFormat{};
  }
  if (F & PixelBumpLuminance)
    return H.BitCount == 32 && H.BlueMask == 0x00FF0000 ? TFileFormat{ifX8R8G8B8, true} : TFileFormat{};
  // Bump formats are read into ordinary formats; bit counts other than those tested fall through
  // to unknown.
  if (F & PixelBumpDuDv) {
    if (H.BitCount == 16)
      return {ifA8Gray8};
    if (H.BitCount == 32)
      return H.AlphaMask == 0xFF000000 ? TFileFormat{ifA8R8G8B8, true} : TFileFormat{};
    if (H.BitCount == 64)
      return {ifA16B16G16R16};
  }
  return {};
}

/// Bytes of one image in the file and how to read them.
struct TSubImage {
  std::int32_t Width = 0, Height = 0;
  std::int64_t FileBytes = 0; // bytes the image occupies in the file
  std::int64_t Pitch = 0;     // row distance in the file; 0 reads straight
};

} // namespace

// Each supported format sets its bit, and each option is bound to a member that the loader or
// saver reads or writes.
TDDSFileFormat::TDDSFileFormat() {
  FName = "DirectDraw Surface";
  FCanLoad = FCanSave = FIsMultiImageFormat = true;
  SetMasks("*.dds");
  for (TImageFormatId Id : {ifGray8, ifA8Gray8, ifGray16, ifR3G3B2, ifR5G6B5, ifA1R5G5B5, ifA4R4G4B4, ifX1R5G5B5,
                            ifX4R4G4B4, ifR8G8B8, ifA8R8G8B8, ifX8R8G8B8, ifA16B16G16R16, ifR32F, ifA32B32G32R32F,
                            ifR16F, ifA16B16G16R16F, ifDXT1, ifDXT3, ifDXT5, ifATI1N, ifATI2N})
    FSupportedFormats.set(std::size_t(Id));
  RegisterImageOption(ImagingDDSLoadedCubeMap, &FLoadedCubeMap);
  RegisterImageOption(ImagingDDSLoadedVolume, &FLoadedVolume);
  RegisterImageOption(ImagingDDSLoadedMipMapCount, &FLoadedMipMapCount);
  RegisterImageOption(ImagingDDSLoadedDepth, &FLoadedDepth);
  RegisterImageOption(ImagingDDSSaveCubeMap, &FSaveCubeMap);
  RegisterImageOption(ImagingDDSSaveVolume, &FSaveVolume);
  RegisterImageOption(ImagingDDSSaveMipMapCount, &FSaveMipMapCount);
  RegisterImageOption(ImagingDDSSaveDepth, &FSaveDepth);
}

// Unregisters exactly the pairs the constructor registered, so no option keeps pointing at a
// destroyed member.
TDDSFileFormat::~TDDSFileFormat() {
  UnregisterImageOption(ImagingDDSLoadedCubeMap, &FLoadedCubeMap);
  UnregisterImageOption(ImagingDDSLoadedVolume, &FLoadedVolume);
  UnregisterImageOption(ImagingDDSLoadedMipMapCount, &FLoadedMipMapCount);
  UnregisterImageOption(ImagingDDSLoadedDepth, &FLoadedDepth);
  UnregisterImageOption(ImagingDDSSaveCubeMap, &FSaveCubeMap);
  UnregisterImageOption(ImagingDDSSaveVolume, &FSaveVolume);
  UnregisterImageOption(ImagingDDSSaveMipMapCount, &FSaveMipMapCount);
  UnregisterImageOption(ImagingDDSSaveDepth, &FSaveDepth);
}

bool TDDSFileFormat::TestFormat(const TImageIO& AIO) {
  if (!AIO.Handle)
    return false;
  TDDSHeader H{};
  // The stream moves back by the bytes actually read, so a short read also leaves the position
  // unchanged for the next reader.
  const std::int64_t Got = AIO.Read(&H, sizeof(H));
  AIO.Seek(-Got, IO_SEEK_CUR);
  return Got == std::int64_t(sizeof(H)) && H.Magic == DDSMagic && (H.Caps & CapsTexture);
}

void TDDSFileFormat::CheckOptionsValidity() {
  // With both set, the cube map wins: the first test clears the volume flag, so the second finds
  // it zero.
  if (FSaveCubeMap)
    FSaveVolume = 0;
  if (FSaveVolume)
    FSaveCubeMap = 0;
  // Depth and mip count are kept at 1 or more, since the saver multiplies by them.
  FSaveDepth = std::max(FSaveDepth, 1);
  FSaveMipMapCount = std::max(FSaveMipMapCount, 1);
  // caps2 has six face bits; a seventh would land on the volume flag.
  if (FSaveCubeMap)
    FSaveDepth = std::min(FSaveDepth, 6);
}

void TDDSFileFormat::ComputeSubImageSize(std::int32_t AIndex, std::int32_t AWidth, std::int32_t AHeight,
                                         std::int32_t AMipCount, std::int32_t ADepth, bool ACubeMap, bool AVolume,
                                         std::int32_t& AOutWidth, std::int32_t& AOutHeight) {
  AOutWidth = AWidth;
  AOutHeight = AHeight;
  // One level or none means every image, volume slices included, has the full size.
  if (AMipCount <= 1)
    return;
  if (!AVolume) {
    // Cube faces lie one after the other, each with its own chain, so index 4 with 3 levels is
    // level 1 of the second face; a 256 x 64 image at level 3 becomes 32 x 8.
    std::int32_t Level = ACubeMap ? AIndex % AMipCount : AIndex;
    for (; Level > 0 && (AOutWidth > 1 || AOutHeight > 1); --Level) {
      AOutWidth = std::max(1, AOutWidth / 2);
      AOutHeight = std::max(1, AOutHeight / 2);
    }
    return;
  }
  // Volume images lie level by level, level k holding max(1, depth >> k) slices: depth 4 with 3
  // levels puts indices 0-3 at level 0, 4-5 at level 1 and 6 at level 2, so index 5 stops after
  // one halving.
  std::int64_t LevelEnd = ADepth;
  std::int32_t K = 0;
  while (AIndex >= LevelEnd) {
    AOutWidth = std::max(1, AOutWidth / 2);
    AOutHeight = std::max(1, AOutHeight / 2);
    // Once 1 x 1 is reached no later level can be smaller, so the search ends there.
    if (AOutWidth == 1 && AOutHeight == 1)
      break;
    ++K;
    // K stays below 31 so the shift stays within the 32-bit type; deeper levels count one slice
    // each.
    LevelEnd += K < 31 ? std::max(1, ADepth >> K) : 1;
  }
}

bool TDDSFileFormat::LoadImages(const TImageIO& AIO, TDynImageDataArray& AImages, bool) {
  // The loaded options are reset first, so a file that fails, or has no mips, cube or volume, does
  // not report a previous file's values.
  FLoadedMipMapCount = 1;
  FLoadedDepth = 1;
  FLoadedVolume = 0;
  FLoadedCubeMap = 0;

  TDDSHeader H{};
  AIO.ReadExactly(&H, sizeof(H), "DDS header");
  const TFileFormat File = DetectFormat(H);
  // An unrecognised pixel description returns false instead of raising.
  if (File.Format == ifUnknown)
    return false;
  const TImageFormatDescriptor& Info = *FormatDescriptor(File.Format);
  // Zero sides and sides beyond MaxSide are refused before any size is computed from them.
  if (H.Width == 0 || H.Height == 0 || H.Width > MaxSide || H.Height > MaxSide)
    throw EImagingError(fmt::format("Invalid DDS image size {} x {}", H.Width, H.Height));
  const std::int32_t Width = std::int32_t(H.Width), Height = std::int32_t(H.Height);
  const std::int64_t Remaining = AIO.Remaining();
  {
    // The first image has the full size and needs at least its pixels' bytes.
    std::int32_t W = Width, HH = Height;
    Info.AdjustDimensions(Info.Id, W, HH);
    const std::int64_t Size = Info.DataSize(Info.Id, W, HH);
    if (Size > Remaining)
      throw EImagingError(fmt::format("Truncated DDS file: an image of {} x {} needs {} bytes, {} follow the header",
                                      Width, Height, Size, Remaining));
  }

  // Every level the file declares is read, also past 1 x 1 (those levels stay
  // 1 x 1): the levels of a cube map lie face by face, so a level skipped would
  // shift every face after it. Each level needs at least one byte; more is a
  // truncated or forged file, refused before the count is used.
  std::int32_t Mips = 1;
  if (H.MipMapCount > 1) {
    // The comparison is made in 64 bits, where both the declared count and the byte count fit.
    if (std::int64_t(H.MipMapCount) > std::min<std::int64_t>(Remaining, INT32_MAX))
      throw EImagingError(
          fmt::format("Truncated DDS file: {} levels declared, {} bytes of data", H.MipMapCount, Remaining));
    Mips = std::int32_t(H.MipMapCount);
  }
  FLoadedMipMapCount = Mips;
  std::int64_t Count = Mips;
  // A volume needs both the caps2 volume bit and the depth flag; either one alone leaves a plain
  // mip chain.
  if ((H.Caps2 & Caps2Volume) && (H.Flags & FlagDepth)) {
    if (H.Depth == 0 || H.Depth > MaxSide)
      throw EImagingError(fmt::format("Invalid DDS volume depth {}", H.Depth));
    FLoadedVolume = 1;
    FLoadedDepth = std::int32_t(H.Depth);
    Count = CountVolumeSlices(FLoadedDepth, Mips);
  }
  if (H.Caps2 & Caps2CubeMap) {
    FLoadedCubeMap = 1;
    // A cube map's depth is its number of face bits, so a file with three faces yields three
    // chains of Mips images.
    FLoadedDepth = std::popcount(H.Caps2 & Caps2Faces);
    Count *= FLoadedDepth;
  }

  // Every image needs at least one byte: more images than bytes left is a
  // truncated or forged file, refused before anything is allocated.
  if (Count > Remaining)
    throw EImagingError(fmt::format("Truncated DDS file: {} images declared, {} bytes of data", Count, Remaining));

  // A linear size is assumed when the linear flag is set or when neither size flag is.
  const bool Linear = (H.Flags & FlagLinearSize) || !(H.Flags & (FlagPitch | FlagLinearSize));
  const std::int64_t Bpp = Info.BytesPerPixel;
  std::vector<TSubImage> Subs(static_cast<std::size_t>(Count));
  std::int64_t Total = 0;
  for (std::int64_t I = 0; I < Count; ++I) {
    TSubImage& S = Subs[std::size_t(I)];
    ComputeSubImageSize(std::int32_t(I), Width, Height, Mips, FLoadedDepth, FLoadedCubeMap != 0, FLoadedVolume != 0,
                        S.Width, S.Height);
    std::int32_t W = S.Width, HH = S.Height;
    Info.AdjustDimensions(Info.Id, W, HH);
    const std::int64_t Size = Info.DataSize(Info.Id, W, HH);
    // Row is the unpadded byte count of one row, the least a pitch may be.
    const std::int64_t Row = std::int64_t(S.Width) * Bpp;
    if (Info.BlockCompressed) {
      S.FileBytes = Size; // block data has no pitch of its own
    } else if (I == 0 && H.PitchOrLinearSize != 0) {
      if (Linear) {
        // A larger linear size is skipped after the pixels; a smaller one is not trusted.
        S.FileBytes = std::max<std::int64_t>(H.PitchOrLinearSize, Size);
      } else {
        S.Pitch = H.PitchOrLinearSize;
        if (S.Pitch < Row)
          throw EImagingError(fmt::format("Invalid DDS pitch {} for rows of {} bytes", S.Pitch, Row));
        S.FileBytes = S.Pitch * S.Height;
      }
    } else if (Linear) {
      S.FileBytes = Size;
    } else {
      // Without a header pitch, rows are padded to 4 bytes: 3 pixels of 3 bytes give rows of 9 and
      // a pitch of 12.
      S.Pitch = (Row + 3) / 4 * 4;
      S.FileBytes = S.Pitch * S.Height;
    }
    // A pitch equal to the row needs no row copy, so 0 selects the straight read below.
    if (S.Pitch == Row)
      S.Pitch = 0;
    Total += S.FileBytes;
    // The running total is checked after each image, so an oversized declaration fails before any
    // pixel memory is allocated.
    if (Total > Remaining)
      throw EImagingError(
          fmt::format("Truncated DDS file: the images need {} bytes or more, {} follow the header", Total, Remaining));
  }

  AImages.resize(std::size_t(Count));
  std::vector<std::uint8_t> Temp;
  for (std::int64_t I = 0; I < Count; ++I) {
    const TSubImage& S = Subs[std::size_t(I)];
    TImageData& Image = AImages[std::size_t(I)];
    if (S.Pitch == 0) {
      // Read straight into the pixels: only what the file does not cover is cleared.
      CreateImageDataForOverwrite(S.Width, S.Height, Info.Id, Image);
      const std::int64_t Direct = std::min(S.FileBytes, Image.Size);
      std::memset(Image.Bits.get() + Direct, 0, std::size_t(Image.Size - Direct));
      AIO.ReadExactly(Image.Bits.get(), Direct, "DDS image data");
      // When the file holds more than the image, as with a larger linear size, the surplus is
      // skipped so the next image starts at its own offset.
      if (S.FileBytes > Direct)
        AIO.Seek(S.FileBytes - Direct, IO_SEEK_CUR);
    } else {
      CreateImageData(S.Width, S.Height, Info.Id, Image);
      // Temp is reused for every pitched image and holds the whole padded image before the rows
      // are copied without their padding.
      Temp.resize(std::size_t(S.FileBytes));
      AIO.ReadExactly(Temp.data(), S.FileBytes, "DDS image data");
      CopyPitchedRows(Temp.data(), Image.Bits.get(), S.Width, S.Height, Bpp, S.Pitch);
    }
    // The swap follows either read path, so every image ends in the internal channel order.
    if (File.SwapRedBlue)
      SwapImageChannels(Image, 2, 0);
  }
  return true;
}

void TDDSFileFormat::ConvertToSupportedFormat(TImageData& AImage, const TImageFormatDescriptor& AInfo) {
  TImageFormatId Target;
  // Indexed and block-compressed images become 8-bit ARGB and float images one of two four-channel
  // float formats; grey stays grey with its alpha or depth kept; other images wider than 4 bytes
  // per pixel become 16-bit four-channel, and the rest 8-bit with or without alpha.
  if (AInfo.Indexed || AInfo.BlockCompressed)
    Target = ifA8R8G8B8;
  else if (AInfo.FloatChannels)
    Target = AInfo.Id == ifA16R16G16B16F ? ifA16B16G16R16F : ifA32B32G32R32F;
  else if (AInfo.Gray)
    Target = AInfo.Alpha ? ifA8Gray8 : AInfo.BytesPerPixel == 1 ? ifGray8 : ifGray16;
  else if (AInfo.BytesPerPixel >= 5)
    Target = ifA16B16G16R16;
  else
    Target = AInfo.Alpha ? ifA8R8G8B8 : ifX8R8G8B8;
  ConvertImageData(AImage, Target);
}

bool TDDSFileFormat::SaveImages(const TImageIO& AIO, const TDynImageDataArray& AImages, std::int32_t) {
  // Range is the number of images selected for saving; a cube needs levels times faces images and
  // a volume its slice count, or the file falls back to a plain chain.
  const std::int32_t Range = FLastIdx - FFirstIdx + 1;
  bool Cube = FSaveCubeMap != 0, Volume = FSaveVolume != 0;
  if (Cube && Range < FSaveMipMapCount * FSaveDepth)
    Cube = false;
  if (Volume && Range < CountVolumeSlices(FSaveDepth, FSaveMipMapCount))
    Volume = false;
  const TImageData& First = AImages[std::size_t(FFirstIdx)];
  std::int32_t Levels = FSaveMipMapCount;
  if (!Cube && !Volume)
    Levels = std::min(Range, CountMipLevels(First.Width, First.Height));

  TImageData Compatible;
  bool MustBeFreed = false;
  // The file is written only when MakeCompatible accepts the first image; otherwise nothing is
  // output and false is returned.
  if (!MakeCompatible(First, Compatible, MustBeFreed))
    return false;
  const TImageFormatDescriptor& Info = *FormatDescriptor(Compatible.Format);

  TDDSHeader H{};
  H.Magic = DDSMagic;
  // The size counts the header without its 4-byte magic: 128 - 4.
  H.Size = 124;
  H.Width = std::uint32_t(Compatible.Width);
  H.Height = std::uint32_t(Compatible.Height);
  H.Flags = 0x81007;
  H.Caps = CapsTexture;
  H.PixelSize = 32;
  // The pitch-or-size field carries the first image's total bytes.
  H.PitchOrLinearSize = std::uint32_t(Compatible.Size);
  // Written is the number of images the file will hold: one per level, faces times levels for a
  // cube, the slice count for a volume.
  std::int64_t Written = Levels;
  if (Levels > 1) {
    H.Flags |= FlagMipMaps;
    H.Caps |= CapsMipMap | CapsComplex;
    H.MipMapCount = std::uint32_t(Levels);
  }
  if (Cube) {
    H.Caps |= CapsComplex;
    H.Caps2 |= Caps2CubeMap;
    for (std::int32_t Face = 0; Face < FSaveDepth; ++Face)
      H.Caps2 |= 0x400u << Face;
    Written = std::int64_t(FSaveDepth) * FSaveMipMapCount;
  } else if (Volume) {
    H.Flags |= FlagDepth;
    H.Caps |= CapsComplex;
    H.Caps2 |= Caps2Volume;
    H.Depth = std::uint32_t(FSaveDepth);
    Written = CountVolumeSlices(FSaveDepth, FSaveMipMapCount);
  }

  // Compressed, float and wider-than-4-byte formats are described by a code; the switch writes the
  // same codes the loader maps back.
  if (Info.BlockCompressed || Info.FloatChannels || Info.BytesPerPixel > 4) {
    H.PixelFlags = PixelFourCC;
    switch (Info.Id) {
    case ifA16B16G16R16:
      H.FourCC = 36;
      break;
    case ifR32F:
      H.FourCC = 114;
      break;
    case ifA32B32G32R32F:
      H.FourCC = 116;
      break;
    case ifR16F:
      H.FourCC = 111;
      break;
    case ifA16B16G16R16F:
      H.FourCC = 113;
      break;
    case ifDXT1:
      H.FourCC = FourCC("DXT1");
      break;
    case ifDXT3:
      H.FourCC = FourCC("DXT3");
      break;
    case ifDXT5:
      H.FourCC = FourCC("DXT5");
      break;
    case ifATI1N:
      H.FourCC = FourCC("ATI1");
      break;
    case ifATI2N:
      H.FourCC = FourCC("ATI2");
      break;
    default:
      break;
    }
  } else if (Info.Gray) {
    H.PixelFlags = PixelLuminance;
    H.BitCount = std::uint32_t(Info.BytesPerPixel * 8);
    // The grey value's mask is written as the red mask, and 16-bit grey takes all 16 bits.
    H.RedMask = Info.Id == ifGray16 ? 0xFFFF : 0xFF;
    if (Info.Id == ifA8Gray8) {
      H.PixelFlags |= PixelAlpha;
      H.AlphaMask = 0xFF00;
    }
  } else {
    H.PixelFlags = PixelRGB;
    H.BitCount = std::uint32_t(Info.BytesPerPixel * 8);
    if (Info.Alpha) {
      H.PixelFlags |= PixelAlpha;
      H.AlphaMask = 0xFF000000;
    }
    // Formats of up to 2 bytes take all masks from their descriptor, replacing the alpha mask set
    // above.
    if (Info.BytesPerPixel <= 2) {
      const TChannelMaskInfo& M = *Info.ChannelMasks;
      H.AlphaMask = M.AMask;
      H.RedMask = M.RMask;
      H.GreenMask = M.GMask;
      H.BlueMask = M.BMask;
    } else {
      H.RedMask = 0x00FF0000;
      H.GreenMask = 0x0000FF00;
      H.BlueMask = 0x000000FF;
    }
  }

  AIO.WriteExactly(&H, sizeof(H));
  AIO.WriteExactly(Compatible.Bits.get(), Compatible.Size);
  // Image 0 was written from the compatible copy above; the rest follow in file order.
  for (std::int64_t J = 1; J < Written; ++J) {
    std::int32_t W, HH;
    // With fewer than 2 levels MipMapCount stays 0, and ComputeSubImageSize then gives the full
    // size for every image.
    ComputeSubImageSize(std::int32_t(J), Compatible.Width, Compatible.Height, std::int32_t(H.MipMapCount),
                        std::int32_t(H.Depth), Cube, Volume, W, HH);
    Info.AdjustDimensions(Info.Id, W, HH);
    const TImageData& Source = AImages[std::size_t(FFirstIdx + J)];
    // An image already at the expected size and format is written as it is.
    if (Source.Width == W && Source.Height == HH && Source.Format == Info.Id) {
      AIO.WriteExactly(Source.Bits.get(), Source.Size);
      continue;
    }
    // Any other image is written from a converted, resized clone, leaving the caller's image
    // untouched.
    TImageData Clone;
    CloneImageData(Source, Clone);
    ConvertImageData(Clone, Info.Id);
    ResizeImageData(Clone, W, HH, 1);
    AIO.WriteExactly(Clone.Bits.get(), Clone.Size);
  }
  return true;
}

} // namespace Vorlane
