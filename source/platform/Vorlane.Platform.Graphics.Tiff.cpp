// TIFF through libtiff, read from memory: the first page, in any layout libtiff's
// RGBA reader knows (strips or tiles, contiguous or planar, palette, grey, RGB,
// YCbCr, CMYK). Only the common compressions are accepted, because each has a known
// limit on how much one stored byte can unpack to; that limit lets a picture too
// large for its file be refused before its pixel memory is taken.

#include "Vorlane.Platform.Graphics.Decoders.h"

#include "Vorlane.Platform.Graphics.h"
#include "Vorlane.Platform.SysUtils.h"

#include <fmt/format.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace Vorlane::BitmapCodecs {

namespace {

struct TTiffSource {
  std::span<const std::uint8_t> Data;
  std::uint64_t Position = 0;
  std::string Error;

  static TTiffSource& Of(thandle_t AHandle) { return *static_cast<TTiffSource*>(AHandle); }

  static tmsize_t Read(thandle_t AHandle, void* ABuffer, tmsize_t ASize) {
    TTiffSource& Self = Of(AHandle);
    if (ASize <= 0 || Self.Position >= Self.Data.size()) return 0;
    const auto Count = std::min<std::uint64_t>(static_cast<std::uint64_t>(ASize), Self.Data.size() - Self.Position);
    std::memcpy(ABuffer, Self.Data.data() + Self.Position, static_cast<std::size_t>(Count));
    Self.Position += Count;
    return static_cast<tmsize_t>(Count);
  }
  static tmsize_t Write(thandle_t, void*, tmsize_t) { return 0; }
  static toff_t Seek(thandle_t AHandle, toff_t AOffset, int AWhence) {
    TTiffSource& Self = Of(AHandle);
    if (AWhence == SEEK_SET) {
      Self.Position = AOffset;
      return AOffset;
    }
    if (AWhence != SEEK_CUR && AWhence != SEEK_END) return static_cast<toff_t>(-1);
    // Relative offsets arrive as unsigned numbers; a negative one wraps.
    const std::uint64_t Base = AWhence == SEEK_CUR ? Self.Position : Self.Data.size();
    const auto Offset = static_cast<std::int64_t>(AOffset);
    if (Offset < 0 && static_cast<std::uint64_t>(-(Offset + 1)) >= Base) return static_cast<toff_t>(-1);
    Self.Position = Base + AOffset;
    return Self.Position;
  }
  static int Close(thandle_t) { return 0; }
  static toff_t Size(thandle_t AHandle) { return Of(AHandle).Data.size(); }
  // The whole file is in memory already: handed out as a read-only map, libtiff reads
  // tiles and strips straight from it (and checks every read against its size). Read
  // through Read alone, libtiff refuses uncompressed tiles of some layouts (planes
  // stored separately, as common writers lay them out) that it reads fine from a map.
  static int Map(thandle_t AHandle, void** ABase, toff_t* ASize) {
    TTiffSource& Self = Of(AHandle);
    *ABase = const_cast<std::uint8_t*>(Self.Data.data());
    *ASize = Self.Data.size();
    return 1;
  }
  static void Unmap(thandle_t, void*, toff_t) {}

  static int OnError(TIFF*, void* AUser, const char* AModule, const char* AFormat, va_list AArgs) {
    auto& Self = *static_cast<TTiffSource*>(AUser);
    if (Self.Error.empty()) {
      char Text[512];
      std::vsnprintf(Text, sizeof(Text), AFormat, AArgs);
      Self.Error = AModule ? fmt::format("{}: {}", AModule, Text) : std::string(Text);
    }
    return 1; // handled: nothing goes to stderr
  }
  static int OnWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }
};

bool IsBoundedCompression(std::uint16_t ACompression) {
  return ACompression == COMPRESSION_NONE || ACompression == COMPRESSION_PACKBITS ||
         ACompression == COMPRESSION_ADOBE_DEFLATE || ACompression == COMPRESSION_DEFLATE ||
         ACompression == COMPRESSION_LZW;
}

// How many bytes of samples AStored bytes can unpack to, at most.
std::uint64_t MaxUnpacked(std::uint16_t ACompression, std::uint64_t AStored) {
  switch (ACompression) {
  case COMPRESSION_PACKBITS: // a two-byte run stands for 128 bytes
    return AStored * 64;
  case COMPRESSION_ADOBE_DEFLATE:
  case COMPRESSION_DEFLATE: // a 258-byte match in two bits, plus the stream's header
    return (AStored + 8) * 1032;
  case COMPRESSION_LZW: { // codes of at least 9 bits, each one byte longer than the last at most
    const std::uint64_t Codes = AStored * 8 / 9, TableSize = 4096;
    if (Codes <= TableSize) return Codes * (Codes + 1) / 2;
    return TableSize * (TableSize + 1) / 2 + (Codes - TableSize) * TableSize;
  }
  default:
    return AStored;
  }
}

// Huffman-coded JPEG spends at least one bit on a block of 32 x 32 pixels (a
// component subsampled four times each way), so pixels are bounded directly.
constexpr std::uint64_t MaxJpegPixelsPerByte = 8 * 32 * 32;

} // namespace

bool IsTiff(std::span<const std::uint8_t> AData) {
  if (AData.size() < 4) return false;
  const bool Little = AData[0] == 'I' && AData[1] == 'I' && AData[3] == 0 && (AData[2] == 42 || AData[2] == 43);
  const bool Big = AData[0] == 'M' && AData[1] == 'M' && AData[2] == 0 && (AData[3] == 42 || AData[3] == 43);
  return Little || Big;
}

TDecoded DecodeTiff(std::span<const std::uint8_t> AData) {
  TTiffSource Source{AData, 0, {}};
  std::unique_ptr<TIFFOpenOptions, void (*)(TIFFOpenOptions*)> Options(TIFFOpenOptionsAlloc(), &TIFFOpenOptionsFree);
  if (!Options) throw EBitmapError("cannot decode TIFF image: out of memory");
  // libtiff's own buffers (strips, tiles, tables) stay within the bitmap's limit.
  TIFFOpenOptionsSetMaxSingleMemAlloc(Options.get(), tmsize_t(1) << 30);
  TIFFOpenOptionsSetErrorHandlerExtR(Options.get(), &TTiffSource::OnError, &Source);
  TIFFOpenOptionsSetWarningHandlerExtR(Options.get(), &TTiffSource::OnWarning, &Source);
  std::unique_ptr<TIFF, void (*)(TIFF*)> Tiff(
      TIFFClientOpenExt("memory", "r", &Source, &TTiffSource::Read, &TTiffSource::Write, &TTiffSource::Seek,
                        &TTiffSource::Close, &TTiffSource::Size, &TTiffSource::Map, &TTiffSource::Unmap,
                        Options.get()),
      &TIFFClose);
  const auto Fail = [&](const std::string& AWhy) {
    return EBitmapError("cannot decode TIFF image: " + (Source.Error.empty() ? AWhy : Source.Error));
  };
  if (!Tiff) throw Fail("not a readable TIFF file");

  std::uint32_t Width = 0, Height = 0;
  std::uint16_t Compression = COMPRESSION_NONE, BitsPerSample = 1, SamplesPerPixel = 1;
  TIFFGetField(Tiff.get(), TIFFTAG_IMAGEWIDTH, &Width);
  TIFFGetField(Tiff.get(), TIFFTAG_IMAGELENGTH, &Height);
  TIFFGetFieldDefaulted(Tiff.get(), TIFFTAG_COMPRESSION, &Compression);
  TIFFGetFieldDefaulted(Tiff.get(), TIFFTAG_BITSPERSAMPLE, &BitsPerSample);
  TIFFGetFieldDefaulted(Tiff.get(), TIFFTAG_SAMPLESPERPIXEL, &SamplesPerPixel);
  if (Width == 0 || Height == 0 || Width > 0x7FFFFFFF || Height > 0x7FFFFFFF)
    throw EBitmapError("cannot decode TIFF image: empty picture");
  CheckDimensions(Width, Height);

  const std::uint64_t Pixels = std::uint64_t(Width) * Height;
  bool Backed = false;
  if (Compression == COMPRESSION_JPEG || Compression == COMPRESSION_OJPEG) {
    Backed = Pixels <= AData.size() * MaxJpegPixelsPerByte;
  } else if (IsBoundedCompression(Compression)) {
    // Below 2^28 pixels after CheckDimensions, and below 2^16 samples of below 2^16
    // bits each: the product stays below 2^60.
    const std::uint64_t SampleBytes = (Pixels * SamplesPerPixel * BitsPerSample + 7) / 8;
    Backed = SampleBytes <= MaxUnpacked(Compression, AData.size());
  } else {
    throw EBitmapError(fmt::format("cannot decode TIFF image: compression {} is not supported", Compression));
  }
  if (!Backed)
    throw EBitmapError(
        fmt::format("cannot decode TIFF image: {} bytes cannot hold {} x {} pixels", AData.size(), Width, Height));

  char Why[1024] = {};
  if (!TIFFRGBAImageOK(Tiff.get(), Why)) throw Fail(Why);
  std::vector<std::uint32_t> Raster(static_cast<std::size_t>(Pixels));
  if (!TIFFReadRGBAImageOriented(Tiff.get(), Width, Height, Raster.data(), ORIENTATION_TOPLEFT, 1))
    throw Fail("the data ends early or is damaged");

  TDecoded Result;
  Result.Width = static_cast<int>(Width);
  Result.Height = static_cast<int>(Height);
  Result.Bits.resize(static_cast<std::size_t>(Pixels) * TBitmap::BytesPerPixel);
  std::uint8_t* To = Result.Bits.data();
  for (const std::uint32_t Pixel : Raster) {
    std::uint32_t R = TIFFGetR(Pixel), G = TIFFGetG(Pixel), B = TIFFGetB(Pixel);
    const std::uint32_t A = TIFFGetA(Pixel);
    // The RGBA reader answers premultiplied colour; the bitmap holds straight alpha.
    if (A != 0 && A != 255) {
      R = std::min<std::uint32_t>(255, (R * 255 + A / 2) / A);
      G = std::min<std::uint32_t>(255, (G * 255 + A / 2) / A);
      B = std::min<std::uint32_t>(255, (B * 255 + A / 2) / A);
    }
    To[0] = static_cast<std::uint8_t>(B);
    To[1] = static_cast<std::uint8_t>(G);
    To[2] = static_cast<std::uint8_t>(R);
    To[3] = static_cast<std::uint8_t>(A);
    To += 4;
  }
  return Result;
}

} // namespace Vorlane::BitmapCodecs
