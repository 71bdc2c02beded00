#include "Vorlane.Platform.Graphics.h"
#include "Vorlane.Platform.Graphics.Decoders.h"

#include "Vorlane.Platform.Context3D.h"
#include "Vorlane.Platform.Streams.h"
#include "Vorlane.Platform.Textures.h"
#include "Vorlane.Platform.SysUtils.h"

#include <fmt/format.h>
#include <png.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace Vorlane {

VORLANE_DEFINE_CLASS(TBitmap, "Vorlane.Platform.Graphics") {}
VORLANE_DEFINE_CLASS(TTextureBitmap, "Vorlane.Platform.Graphics") {}

TTextureBitmap::~TTextureBitmap() = default;

TTexture* TTextureBitmap::Texture() {
  if (!FTexture) {
    if (const TContextClass* Class = TContextManager::DefaultContextClass()) FTexture = Class->DoBitmapToTexture(this);
  }
  return FTexture.get();
}

void TTextureBitmap::ReleaseTexture() noexcept { FTexture.reset(); }

void TTextureBitmap::SetTextureObject(std::unique_ptr<TTexture> ATexture) noexcept { FTexture = std::move(ATexture); }

void TTextureBitmap::Changed() {
  if (FTexture) FTexture->Assign(this);
  TBitmap::Changed();
}

// Refuse pictures whose pixel buffer would exceed 1 GiB: a damaged or hostile
// header must not make us allocate without bound. Divided, not multiplied, so that
// the 32-bit sides of a TIFF cannot overflow the product.
void BitmapCodecs::CheckDimensions(std::uint64_t AWidth, std::uint64_t AHeight) {
  constexpr std::uint64_t MaxPixels = (std::uint64_t(1) << 30) / TBitmap::BytesPerPixel;
  if (AWidth != 0 && AHeight > MaxPixels / AWidth)
    throw EBitmapError(fmt::format("bitmap too large: {} x {}", AWidth, AHeight));
}

namespace {

using BitmapCodecs::CheckDimensions;
using BitmapCodecs::TDecoded;

bool IsPng(std::span<const std::uint8_t> AData) {
  static constexpr std::uint8_t Signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  return AData.size() >= 8 && std::memcmp(AData.data(), Signature, 8) == 0;
}

bool IsJpeg(std::span<const std::uint8_t> AData) {
  return AData.size() >= 3 && AData[0] == 0xFF && AData[1] == 0xD8 && AData[2] == 0xFF;
}

std::uint32_t ReadBigEndian32(const std::uint8_t* AData) {
  return std::uint32_t(AData[0]) << 24 | std::uint32_t(AData[1]) << 16 | std::uint32_t(AData[2]) << 8 | AData[3];
}

// Deflate turns one byte into at most 1032 (a 258-byte match in two bits), so a
// PNG's image data cannot unpack to more than 1032 times its compressed size plus
// the stream's header. A header that claims more pixels than that is refused
// before any pixel memory is taken; a tiny file must not cost a gigabyte.
void CheckPngHoldsItsPixels(std::span<const std::uint8_t> AData) {
  constexpr std::size_t HeaderEnd = 8 + 8 + 13;
  if (AData.size() < HeaderEnd || std::memcmp(AData.data() + 12, "IHDR", 4) != 0) return; // libpng reports it
  const std::uint64_t Width = ReadBigEndian32(AData.data() + 16), Height = ReadBigEndian32(AData.data() + 20);
  const unsigned Depth = AData[24], ColorType = AData[25];
  const unsigned Channels = ColorType == 2 ? 3 : ColorType == 4 ? 2 : ColorType == 6 ? 4 : 1;
  std::uint64_t Compressed = 0;
  for (std::size_t At = 8; AData.size() - At >= 8;) {
    const std::uint64_t Length = ReadBigEndian32(AData.data() + At);
    if (std::memcmp(AData.data() + At + 4, "IDAT", 4) == 0)
      Compressed += std::min<std::uint64_t>(Length, AData.size() - At - 8);
    At += static_cast<std::size_t>(std::min<std::uint64_t>(Length + 12, AData.size() - At));
  }
  // Rows are at least Width * Depth * Channels bits each, also when interlaced.
  const std::uint64_t RawBytes = Width * Height * Depth * Channels / 8;
  if (RawBytes / 1032 > Compressed + 8)
    throw EBitmapError(
        fmt::format("cannot decode PNG image: {} bytes of image data cannot hold {} x {} pixels", Compressed, Width,
                    Height));
}

// Whether the JPEG's frame is arithmetic coded (its SOF marker is C9 to CF).
// Huffman coding spends at least one bit on every 8 x 8 block of a component,
// and a component subsampled four times in both directions has blocks of
// 32 x 32 pixels; arithmetic coding has no such floor.
bool IsArithmeticJpeg(std::span<const std::uint8_t> AData) {
  for (std::size_t At = 2; AData.size() - At >= 4;) {
    if (AData[At] != 0xFF) return false;
    const std::uint8_t Marker = AData[At + 1];
    if (Marker == 0xFF) {
      ++At;
      continue;
    }
    if (Marker >= 0xC0 && Marker <= 0xCF && Marker != 0xC4 && Marker != 0xC8 && Marker != 0xCC)
      return Marker >= 0xC9;
    At += 2 + (std::size_t(AData[At + 2]) << 8 | AData[At + 3]);
    if (At > AData.size()) return false;
  }
  return false;
}

constexpr std::uint64_t MaxHuffmanJpegPixelsPerByte = 8 * 32 * 32;

TDecoded DecodePng(std::span<const std::uint8_t> AData) {
  png_image Image;
  std::memset(&Image, 0, sizeof(Image));
  Image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&Image, AData.data(), AData.size())) {
    std::string Message = Image.message;
    png_image_free(&Image);
    throw EBitmapError("cannot decode PNG image: " + Message);
  }
  Image.format = PNG_FORMAT_BGRA;
  try {
    CheckDimensions(Image.width, Image.height);
    CheckPngHoldsItsPixels(AData);
  } catch (...) {
    png_image_free(&Image);
    throw;
  }
  TDecoded Result;
  Result.Width = static_cast<int>(Image.width);
  Result.Height = static_cast<int>(Image.height);
  Result.Bits.resize(PNG_IMAGE_SIZE(Image));
  if (!png_image_finish_read(&Image, nullptr, Result.Bits.data(), 0, nullptr)) {
    std::string Message = Image.message;
    png_image_free(&Image);
    throw EBitmapError("cannot decode PNG image: " + Message);
  }
  return Result;
}

TDecoded DecodeJpeg(std::span<const std::uint8_t> AData) {
  tjhandle Handle = tjInitDecompress();
  if (Handle == nullptr) throw EBitmapError("cannot decode JPEG image: decoder unavailable");
  struct TGuard {
    tjhandle H;
    ~TGuard() { tjDestroy(H); }
  } Guard{Handle};

  int Width = 0, Height = 0, Subsampling = 0, ColorSpace = 0;
  auto* Source = const_cast<unsigned char*>(AData.data());
  const auto Size = static_cast<unsigned long>(AData.size());
  if (tjDecompressHeader3(Handle, Source, Size, &Width, &Height, &Subsampling, &ColorSpace) != 0)
    throw EBitmapError(std::string("cannot decode JPEG image: ") + tjGetErrorStr2(Handle));
  if (Width <= 0 || Height <= 0) throw EBitmapError("cannot decode JPEG image: empty picture");
  CheckDimensions(static_cast<std::uint64_t>(Width), static_cast<std::uint64_t>(Height));
  const int Flags = TJFLAG_ACCURATEDCT | TJFLAG_STOPONWARNING;
  if (static_cast<std::uint64_t>(Width) * static_cast<std::uint64_t>(Height) >
      AData.size() * MaxHuffmanJpegPixelsPerByte) {
    if (!IsArithmeticJpeg(AData))
      throw EBitmapError(
          fmt::format("cannot decode JPEG image: {} bytes cannot hold {} x {} pixels", AData.size(), Width, Height));
    // Arithmetic coding has no such floor, so a small file may rightly hold a large
    // picture; but a damaged one must not cost the whole picture's memory before the
    // decoder meets the damage. It is decoded first at an eighth of its size (every
    // coded block is still read), and only a file that decodes gets the full buffer.
    const int ProbeWidth = (Width + 7) / 8, ProbeHeight = (Height + 7) / 8;
    std::vector<std::uint8_t> Probe(static_cast<std::size_t>(ProbeWidth) * ProbeHeight * TBitmap::BytesPerPixel);
    if (tjDecompress2(Handle, Source, Size, Probe.data(), ProbeWidth, 0, ProbeHeight, TJPF_BGRA, Flags) != 0)
      throw EBitmapError(fmt::format("cannot decode JPEG image: {} bytes do not decode to {} x {} pixels: {}",
                                     AData.size(), Width, Height, tjGetErrorStr2(Handle)));
  }

  TDecoded Result;
  Result.Width = Width;
  Result.Height = Height;
  Result.Bits.resize(static_cast<std::size_t>(Width) * Height * TBitmap::BytesPerPixel);
  // TJPF_BGRA fills the alpha byte with 255. A warning means truncated or corrupt
  // data that the decoder would paint grey: the picture is refused, not shown.
  if (tjDecompress2(Handle, Source, Size, Result.Bits.data(), Width, 0, Height, TJPF_BGRA, Flags) != 0)
    throw EBitmapError(std::string("cannot decode JPEG image: ") + tjGetErrorStr2(Handle));
  return Result;
}

} // namespace

bool BitmapCodecs::IsDecodable(std::span<const std::uint8_t> AData) {
  return IsPng(AData) || IsJpeg(AData) || IsBmp(AData) || IsGif(AData) || IsTiff(AData);
}

TBitmap::TBitmap(int AWidth, int AHeight) { SetSize(AWidth, AHeight); }

void TBitmap::SetSize(int AWidth, int AHeight) {
  if (AWidth < 0 || AHeight < 0) throw EBitmapError(fmt::format("invalid bitmap size: {} x {}", AWidth, AHeight));
  CheckDimensions(static_cast<std::uint64_t>(AWidth), static_cast<std::uint64_t>(AHeight));
  FWidth = AWidth;
  FHeight = AHeight;
  FBits.assign(static_cast<std::size_t>(AWidth) * AHeight * BytesPerPixel, 0);
  Changed();
}

std::size_t TBitmap::OffsetOf(int AX, int AY) const {
  if (AX < 0 || AY < 0 || AX >= FWidth || AY >= FHeight)
    throw EBitmapError(fmt::format("pixel ({}, {}) outside a {} x {} bitmap", AX, AY, FWidth, FHeight));
  return (static_cast<std::size_t>(AY) * FWidth + AX) * BytesPerPixel;
}

std::uint32_t TBitmap::GetPixel(int AX, int AY) const {
  const auto* P = FBits.data() + OffsetOf(AX, AY);
  return std::uint32_t(P[0]) | std::uint32_t(P[1]) << 8 | std::uint32_t(P[2]) << 16 | std::uint32_t(P[3]) << 24;
}

void TBitmap::SetPixel(int AX, int AY, std::uint32_t AColor) {
  auto* P = FBits.data() + OffsetOf(AX, AY);
  ++FPictureWrites;
  P[0] = AColor & 0xFF;
  P[1] = (AColor >> 8) & 0xFF;
  P[2] = (AColor >> 16) & 0xFF;
  P[3] = (AColor >> 24) & 0xFF;
}

void TBitmap::Changed() {
  ++FPictureWrites;
  OnChange.Call({.Event = "OnChange", .Sender = this}, this);
}

void TBitmap::Assign(const TPersistent* ASource) {
  if (ASource == this) return;
  if (ASource == nullptr) {
    FWidth = FHeight = 0;
    FBits.clear();
  } else if (const auto* Bitmap = dynamic_cast<const TBitmap*>(ASource)) {
    FWidth = Bitmap->FWidth;
    FHeight = Bitmap->FHeight;
    FBits = Bitmap->FBits;
  } else {
    TPersistent::Assign(ASource);
    return;
  }
  Changed();
}

void TBitmap::LoadFromStream(TStream& AStream) {
  const auto Remaining = AStream.Size() - AStream.Position();
  std::vector<std::uint8_t> Data(static_cast<std::size_t>(Remaining > 0 ? Remaining : 0));
  if (!Data.empty()) AStream.ReadBuffer(Data.data(), static_cast<std::int64_t>(Data.size()));
  LoadFromBytes(Data);
}

void TBitmap::LoadFromFile(const std::string& AFileName) {
  std::error_code Error;
  if (!std::filesystem::is_regular_file(AFileName, Error))
    throw EFOpenError(fmt::format("Cannot open file \"{}\". Not a regular file", AFileName));
  std::ifstream File(AFileName, std::ios::binary);
  if (!File) throw EFOpenError(fmt::format("Cannot open file \"{}\"", AFileName));
  std::vector<std::uint8_t> Data((std::istreambuf_iterator<char>(File)), std::istreambuf_iterator<char>());
  if (File.bad()) throw EReadError(fmt::format("Cannot read file \"{}\"", AFileName));
  LoadFromBytes(Data);
}

void TBitmap::LoadFromBytes(std::span<const std::uint8_t> AData) {
  TDecoded Decoded;
  if (IsPng(AData))
    Decoded = DecodePng(AData);
  else if (IsJpeg(AData))
    Decoded = DecodeJpeg(AData);
  else if (BitmapCodecs::IsBmp(AData))
    Decoded = BitmapCodecs::DecodeBmp(AData);
  else if (BitmapCodecs::IsGif(AData))
    Decoded = BitmapCodecs::DecodeGif(AData);
  else if (BitmapCodecs::IsTiff(AData))
    Decoded = BitmapCodecs::DecodeTiff(AData);
  else
    throw EBitmapError("unsupported image format");
  FWidth = Decoded.Width;
  FHeight = Decoded.Height;
  FBits = std::move(Decoded.Bits);
  Changed();
}

void TBitmap::FlipVertical() {
  const std::size_t Pitch = static_cast<std::size_t>(this->Pitch());
  for (int Y = 0; Y < FHeight / 2; ++Y)
    std::swap_ranges(FBits.begin() + static_cast<std::ptrdiff_t>(Y * Pitch),
                     FBits.begin() + static_cast<std::ptrdiff_t>((Y + 1) * Pitch),
                     FBits.begin() + static_cast<std::ptrdiff_t>((FHeight - 1 - Y) * Pitch));
  Changed();
}

void TBitmap::FlipHorizontal() {
  for (int Y = 0; Y < FHeight; ++Y)
    for (int X = 0; X < FWidth / 2; ++X) {
      const std::uint32_t Left = GetPixel(X, Y);
      SetPixel(X, Y, GetPixel(FWidth - 1 - X, Y));
      SetPixel(FWidth - 1 - X, Y, Left);
    }
  Changed();
}

} // namespace Vorlane
