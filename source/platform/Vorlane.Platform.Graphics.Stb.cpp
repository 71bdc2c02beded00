// BMP and GIF through stb_image. stb_image reads a zero for every byte past the end
// of its input, so on its own it would paint a damaged file black instead of
// refusing it; the checks here stop that: a BMP must hold every pixel row it
// declares, and a GIF decode that asks for bytes beyond the file is refused.

#include "Vorlane.Platform.Graphics.Decoders.h"

#include "Vorlane.Platform.Graphics.h"
#include "Vorlane.Platform.SysUtils.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

// Only the two formats, static, and without file or float support: the PNG and
// JPEG paths keep their own hardened decoders.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_BMP
#define STBI_ONLY_GIF
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_FAILURE_USERMSG
#include <stb/stb_image.h>

namespace Vorlane::BitmapCodecs {

namespace {

std::uint32_t ReadLittle16(const std::uint8_t* AData) { return std::uint32_t(AData[0]) | std::uint32_t(AData[1]) << 8; }

std::uint32_t ReadLittle32(const std::uint8_t* AData) {
  return ReadLittle16(AData) | ReadLittle16(AData + 2) << 16;
}

// Feeds stb_image from memory and notes when it wants more than the file holds.
struct TStbSource {
  std::span<const std::uint8_t> Data;
  std::size_t Position = 0;
  bool Overrun = false;

  static int Read(void* AUser, char* ABuffer, int ASize) {
    auto& Self = *static_cast<TStbSource*>(AUser);
    const std::size_t Left = Self.Data.size() - Self.Position;
    if (Left == 0) {
      Self.Overrun = true;
      return 0;
    }
    const std::size_t Count = std::min(Left, static_cast<std::size_t>(std::max(ASize, 0)));
    std::memcpy(ABuffer, Self.Data.data() + Self.Position, Count);
    Self.Position += Count;
    return static_cast<int>(Count);
  }
  static void Skip(void* AUser, int ACount) {
    auto& Self = *static_cast<TStbSource*>(AUser);
    if (ACount < 0) {
      Self.Position -= std::min(Self.Position, static_cast<std::size_t>(-static_cast<std::int64_t>(ACount)));
      return;
    }
    const std::size_t Left = Self.Data.size() - Self.Position;
    if (static_cast<std::size_t>(ACount) > Left) Self.Overrun = true;
    Self.Position += std::min(Left, static_cast<std::size_t>(ACount));
  }
  static int Eof(void* AUser) {
    const auto& Self = *static_cast<TStbSource*>(AUser);
    return Self.Position >= Self.Data.size() ? 1 : 0;
  }
};

TDecoded DecodeWithStb(std::span<const std::uint8_t> AData, const char* AFormat) {
  TStbSource Source{AData, 0, false};
  const stbi_io_callbacks Callbacks{&TStbSource::Read, &TStbSource::Skip, &TStbSource::Eof};
  int Width = 0, Height = 0, Channels = 0;
  std::unique_ptr<stbi_uc, void (*)(void*)> Pixels(
      stbi_load_from_callbacks(&Callbacks, &Source, &Width, &Height, &Channels, 4), &stbi_image_free);
  if (!Pixels) throw EBitmapError(fmt::format("cannot decode {} image: {}", AFormat, stbi_failure_reason()));
  if (Source.Overrun) throw EBitmapError(fmt::format("cannot decode {} image: the data ends early", AFormat));
  TDecoded Result;
  Result.Width = Width;
  Result.Height = Height;
  const std::size_t Count = static_cast<std::size_t>(Width) * static_cast<std::size_t>(Height);
  Result.Bits.resize(Count * TBitmap::BytesPerPixel);
  const stbi_uc* From = Pixels.get();
  std::uint8_t* To = Result.Bits.data();
  for (std::size_t I = 0; I < Count; ++I, From += 4, To += 4) { // RGBA to BGRA
    To[0] = From[2];
    To[1] = From[1];
    To[2] = From[0];
    To[3] = From[3];
  }
  return Result;
}

// The most pixels that K LZW codes can produce: every code yields at most one
// pixel more than the code before it, and no string is longer than the 4096
// entries of the code table.
std::uint64_t MaxLzwPixels(std::uint64_t ACodes) {
  constexpr std::uint64_t TableSize = 4096;
  if (ACodes <= TableSize) return ACodes * (ACodes + 1) / 2;
  return TableSize * (TableSize + 1) / 2 + (ACodes - TableSize) * TableSize;
}

} // namespace

bool IsBmp(std::span<const std::uint8_t> AData) { return AData.size() >= 2 && AData[0] == 'B' && AData[1] == 'M'; }

bool IsGif(std::span<const std::uint8_t> AData) {
  return AData.size() >= 6 && (std::memcmp(AData.data(), "GIF87a", 6) == 0 || std::memcmp(AData.data(), "GIF89a", 6) == 0);
}

TDecoded DecodeBmp(std::span<const std::uint8_t> AData) {
  // File header (14 bytes), then the info header, whose first field is its size.
  if (AData.size() < 14 + 16) throw EBitmapError("cannot decode BMP image: the header ends early");
  const std::uint32_t PixelOffset = ReadLittle32(AData.data() + 10);
  const std::uint32_t HeaderSize = ReadLittle32(AData.data() + 14);
  std::uint64_t Width = 0, Height = 0, BitsPerPixel = 0, Compression = 0;
  if (HeaderSize == 12) { // the old core header: 16-bit sides
    Width = ReadLittle16(AData.data() + 18);
    Height = ReadLittle16(AData.data() + 20);
    BitsPerPixel = ReadLittle16(AData.data() + 24);
  } else if (HeaderSize >= 40 && AData.size() >= 14 + 40) {
    Width = ReadLittle32(AData.data() + 18);
    const auto SignedHeight = static_cast<std::int32_t>(ReadLittle32(AData.data() + 22));
    // Top-down rows are given as a negative height.
    Height = SignedHeight < 0 ? std::uint64_t(-std::int64_t(SignedHeight)) : std::uint64_t(SignedHeight);
    BitsPerPixel = ReadLittle16(AData.data() + 28);
    Compression = ReadLittle32(AData.data() + 30);
  } else {
    throw EBitmapError(fmt::format("cannot decode BMP image: unknown header of {} bytes", HeaderSize));
  }
  if (Width == 0 || Height == 0 || Width > 0x7FFFFFFF) throw EBitmapError("cannot decode BMP image: empty picture");
  CheckDimensions(Width, Height);
  // Only uncompressed rows (with or without channel masks) are read; they are
  // stored to whole 32-bit words, the last row possibly without its padding.
  if (Compression != 0 && Compression != 3)
    throw EBitmapError(fmt::format("cannot decode BMP image: compression {} is not supported", Compression));
  if (BitsPerPixel == 0 || BitsPerPixel > 32)
    throw EBitmapError(fmt::format("cannot decode BMP image: {} bits per pixel", BitsPerPixel));
  const std::uint64_t RowBytes = (Width * BitsPerPixel + 7) / 8;
  const std::uint64_t Stride = (Width * BitsPerPixel + 31) / 32 * 4;
  const std::uint64_t Needed = std::uint64_t(PixelOffset) + (Height - 1) * Stride + RowBytes;
  if (Needed > AData.size())
    throw EBitmapError(
        fmt::format("cannot decode BMP image: {} bytes cannot hold {} x {} pixels", AData.size(), Width, Height));
  return DecodeWithStb(AData, "BMP");
}

TDecoded DecodeGif(std::span<const std::uint8_t> AData) {
  if (AData.size() < 13) throw EBitmapError("cannot decode GIF image: the header ends early");
  const std::uint64_t Width = ReadLittle16(AData.data() + 6), Height = ReadLittle16(AData.data() + 8);
  if (Width == 0 || Height == 0) throw EBitmapError("cannot decode GIF image: empty picture");
  CheckDimensions(Width, Height);
  // The first frame is painted on a canvas of the screen's size. No code is
  // shorter than one bit, so the file's bytes bound the pixels it can fill.
  if (Width * Height > MaxLzwPixels(AData.size() * 8))
    throw EBitmapError(
        fmt::format("cannot decode GIF image: {} bytes cannot hold {} x {} pixels", AData.size(), Width, Height));
  return DecodeWithStb(AData, "GIF");
}

} // namespace Vorlane::BitmapCodecs
