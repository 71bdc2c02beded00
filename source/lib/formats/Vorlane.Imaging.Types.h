#pragma once
// The records of the imaging layer: one decoded picture (TImageData), the colour
// records, the image format ids and the per-format descriptor.

#include "Vorlane.Platform.SysUtils.h"

#include <bitset>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace Vorlane {

/// The imaging layer's one exception class. A failure inside another operation
/// carries the inner message after "Exception Message: ".
class EImagingError : public Exception {
public:
  using Exception::Exception;
};

/// Pixel layout of an image. 0 is the empty image; 1 stands for the default
/// format (A8R8G8B8) wherever an image is created or converted.
enum TImageFormatId : std::int32_t {
  ifUnknown = 0,
  ifDefault = 1,
  ifIndex8 = 10,
  ifGray8 = 40,
  ifA8Gray8 = 41,
  ifGray16 = 42,
  ifGray32 = 43,
  ifGray64 = 44,
  ifA16Gray16 = 45,
  ifX5R1G1B1 = 80,
  ifR3G3B2 = 81,
  ifR5G6B5 = 82,
  ifA1R5G5B5 = 83,
  ifA4R4G4B4 = 84,
  ifX1R5G5B5 = 85,
  ifX4R4G4B4 = 86,
  ifR8G8B8 = 87,
  ifA8R8G8B8 = 88,
  ifX8R8G8B8 = 89,
  ifR16G16B16 = 90,
  ifA16R16G16B16 = 91,
  ifB16G16R16 = 92,
  ifA16B16G16R16 = 93,
  ifR32F = 170,
  ifA32R32G32B32F = 171,
  ifA32B32G32R32F = 172,
  ifR16F = 173,
  ifA16R16G16B16F = 174,
  ifA16B16G16R16F = 175,
  ifDXT1 = 220,
  ifDXT3 = 221,
  ifDXT5 = 222,
  ifBTC = 223,
  ifATI1N = 224,
  ifATI2N = 225,
};

/// Highest id a descriptor table entry can have.
inline constexpr std::int32_t MaxImageFormatId = 225;

/// A set of format ids 0 to 231.
using TImageFormats = std::bitset<232>;

/// B, G, R bytes in memory order.
struct TColor24Rec {
  std::uint8_t B = 0, G = 0, R = 0;
  bool operator==(const TColor24Rec&) const = default;
};

/// B, G, R, A bytes in memory order; Color() is the 32-bit ARGB value.
struct TColor32Rec {
  std::uint8_t B = 0, G = 0, R = 0, A = 0;

  static constexpr TColor32Rec FromColor(std::uint32_t AColor) {
    return {std::uint8_t(AColor), std::uint8_t(AColor >> 8), std::uint8_t(AColor >> 16),
            std::uint8_t(AColor >> 24)};
  }
  constexpr std::uint32_t Color() const {
    return std::uint32_t(B) | std::uint32_t(G) << 8 | std::uint32_t(R) << 16 | std::uint32_t(A) << 24;
  }
  bool operator==(const TColor32Rec&) const = default;
};
static_assert(sizeof(TColor32Rec) == 4);

/// Working colour of the conversions: 16-bit channels.
struct TColor64Rec {
  std::uint16_t B = 0, G = 0, R = 0, A = 0;
  bool operator==(const TColor64Rec&) const = default;
};

/// Float colour, nominally 0 to 1 and never clamped.
struct TColorFPRec {
  float B = 0, G = 0, R = 0, A = 0;
  bool operator==(const TColorFPRec&) const = default;
};

/// Bit layout of a packed format; channels sit A, R, G, B from the top down.
struct TChannelMaskInfo {
  std::uint8_t ABits = 0, RBits = 0, GBits = 0, BBits = 0;
  std::uint32_t AMask = 0, RMask = 0, GMask = 0, BMask = 0;
  std::uint8_t AShift = 0, RShift = 0, GShift = 0, BShift = 0;
  std::uint8_t AMax = 0, RMax = 0, GMax = 0, BMax = 0;
  bool operator==(const TChannelMaskInfo&) const = default;
};

struct TImageFormatDescriptor;

using TDataSizeFunc = std::int64_t (*)(TImageFormatId AFormat, std::int64_t AWidth, std::int64_t AHeight);
using TAdjustDimensionsFunc = void (*)(TImageFormatId AFormat, std::int32_t& AWidth, std::int32_t& AHeight);
using TReadPixelARGB32Func = std::uint32_t (*)(const std::uint8_t* APixel, const TImageFormatDescriptor& AInfo,
                                               const TColor32Rec* APalette);
using TReadPixelFloatFunc = TColorFPRec (*)(const std::uint8_t* APixel, const TImageFormatDescriptor& AInfo,
                                            const TColor32Rec* APalette);
using TWritePixelARGB32Func = void (*)(std::uint8_t* APixel, const TImageFormatDescriptor& AInfo,
                                       const TColor32Rec* APalette, std::uint32_t AColor);
using TWritePixelFloatFunc = void (*)(std::uint8_t* APixel, const TImageFormatDescriptor& AInfo,
                                      const TColor32Rec* APalette, const TColorFPRec& AColor);

/// Everything the layer knows about one pixel format.
struct TImageFormatDescriptor {
  TImageFormatId Id = ifUnknown;
  std::string_view Name;
  std::int32_t BytesPerPixel = 0;
  std::int32_t ChannelCount = 0;
  std::int32_t PaletteSize = 0;
  bool Gray = false;
  bool Alpha = false;
  bool FloatChannels = false;
  bool PackedChannels = false;
  bool RedBlueSwapped = false;
  TImageFormatId SwappedFormat = ifUnknown;
  bool Indexed = false;
  bool BlockCompressed = false;
  const TChannelMaskInfo* ChannelMasks = nullptr; // a static table, alive for the process
  TDataSizeFunc DataSize = nullptr;
  TAdjustDimensionsFunc AdjustDimensions = nullptr;
  TReadPixelARGB32Func ReadPixelARGB32 = nullptr;
  TReadPixelFloatFunc ReadPixelFloat = nullptr;
  TWritePixelARGB32Func WritePixelARGB32 = nullptr;
  TWritePixelFloatFunc WritePixelFloat = nullptr;
  TImageFormatId PlainFormat = ifUnknown;
};

/// One decoded picture. Rows run top to bottom, pixels left to right; block
/// formats hold their 4x4 blocks in rows of blocks. The memory blocks are shared
/// between copies of the record: a copy is an alias, and the memory goes with the
/// last record that refers to it.
struct TImageData {
  std::int32_t Width = 0;
  std::int32_t Height = 0;
  TImageFormatId Format = ifUnknown;
  std::int64_t Size = 0;
  std::shared_ptr<std::uint8_t[]> Bits;
  std::shared_ptr<TColor32Rec[]> Palette;
};

/// The images of one file.
using TDynImageDataArray = std::vector<TImageData>;

} // namespace Vorlane
