#pragma once
// The decoders behind TBitmap::LoadFromBytes that live in their own translation
// units, and IsDecodable for callers that must choose a decoder by content. Each answers BGRA rows top-down with straight alpha,
// and raises EBitmapError before taking pixel memory that the file cannot back.

#include <cstdint>
#include <span>
#include <vector>

namespace Vorlane::BitmapCodecs {

struct TDecoded {
  int Width = 0;
  int Height = 0;
  std::vector<std::uint8_t> Bits;
};

/// Refuses pictures whose BGRA buffer would exceed 1 GiB; safe for any 64-bit sides.
void CheckDimensions(std::uint64_t AWidth, std::uint64_t AHeight);

/// Whether the bytes begin with the signature of a format TBitmap decodes (PNG,
/// JPEG, BMP, GIF, TIFF); says nothing about the rest of the file.
bool IsDecodable(std::span<const std::uint8_t> AData);

bool IsBmp(std::span<const std::uint8_t> AData);
bool IsGif(std::span<const std::uint8_t> AData);
bool IsTiff(std::span<const std::uint8_t> AData);

TDecoded DecodeBmp(std::span<const std::uint8_t> AData);
TDecoded DecodeGif(std::span<const std::uint8_t> AData);
TDecoded DecodeTiff(std::span<const std::uint8_t> AData);

} // namespace Vorlane::BitmapCodecs
