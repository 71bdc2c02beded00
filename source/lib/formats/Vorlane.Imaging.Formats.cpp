/*
 * Describes each supported pixel format in a fixed table and converts single pixels between a
 * format's bytes and either 32-bit ARGB or four-float colours. A function-local static store
 * builds the descriptors once on first use. FormatDescriptor looks them up by id and returns null
 * for ids with no entry. Each descriptor carries a handler set: fast handlers for 8-bit layouts,
 * A8R8G8B8 and 32-bit floats, or general handlers that dispatch by flags to family readers and
 * writers. The families share common intermediates: 16 bits per channel, gray left-aligned in 64
 * bits, floats, or a palette index. Half floats are converted by bit manipulation.
 */
#include "Vorlane.Imaging.Formats.h"

#include "Vorlane.Imaging.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace Vorlane {

namespace {

constexpr float kOneOver255 = 1.0f / 255.0f;
constexpr float kOneOver65535 = 1.0f / 65535.0f;
// Luminance weights, summing to 1, shared by every gray conversion here.
constexpr float kRedWeight = 0.299f;
constexpr float kGreenWeight = 0.587f;
constexpr float kBlueWeight = 0.114f;

// memcpy-based loads and stores avoid alignment and aliasing limits on raw pixel bytes; values are
// in host byte order.
template <class T>
T Load(const std::uint8_t* P) {
  T V;
  std::memcpy(&V, P, sizeof(T));
  return V;
}
template <class T>
void Store(std::uint8_t* P, T V) {
  std::memcpy(P, &V, sizeof(T));
}

// Scale between 8-bit and 16-bit channel ranges with truncating integer division. Example:
// To16(128) = 128 * 65535 / 255 = 32896, To8(32896) gives 128 back, and 255 maps to 65535.
constexpr std::uint16_t To16(std::uint32_t V8) { return std::uint16_t(V8 * 65535u / 255u); }
constexpr std::uint8_t To8(std::uint32_t V16) { return std::uint8_t(V16 * 255u / 65535u); }

// ---- Data sizes --------------------------------------------------------------

std::int64_t PlainDataSize(TImageFormatId AFormat, std::int64_t AWidth, std::int64_t AHeight) {
  const TImageFormatDescriptor* Info = FormatDescriptor(AFormat);
  if (!Info)
    return 0;
  // Sides near the top of the 32-bit range give more bytes than 64 bits hold: the
  // largest count stands for them, which no allocation accepts.
  std::int64_t Size = 0;
  // __builtin_mul_overflow returns true when the product does not fit, checked first for width
  // times height and then for bytes per pixel.
  if (__builtin_mul_overflow(AWidth, AHeight, &Size) || __builtin_mul_overflow(Size, std::int64_t(Info->BytesPerPixel), &Size))
    return std::numeric_limits<std::int64_t>::max();
  return Size;
}

std::int64_t BlockDataSize(TImageFormatId AFormat, std::int64_t AWidth, std::int64_t AHeight) {
  // Sides round up to whole 4x4 blocks. Example: 5x5 becomes 8x8, which is four blocks; DXT1 then
  // needs 32 bytes, BTC 16, and the other block formats 64.
  const std::int64_t W = (AWidth + 3) & ~std::int64_t(3);
  const std::int64_t H = (AHeight + 3) & ~std::int64_t(3);
  switch (AFormat) {
  case ifDXT1:
  case ifATI1N:
    // Half a byte per pixel, that is 8 bytes per 4x4 block.
    return W * H / 2;
  case ifBTC:
    return W * H / 4;
  default:
    return W * H;
  }
}

// Plain formats accept any dimensions unchanged.
void PlainAdjust(TImageFormatId, std::int32_t&, std::int32_t&) {}

void BlockAdjust(TImageFormatId, std::int32_t& AWidth, std::int32_t& AHeight) {
  // Computed in 64 bits: a width near the top of the range must not wrap.
  AWidth = std::int32_t(std::min<std::int64_t>((std::int64_t(AWidth) + 3) & ~std::int64_t(3), 0x7FFFFFFC));
  AHeight = std::int32_t(std::min<std::int64_t>((std::int64_t(AHeight) + 3) & ~std::int64_t(3), 0x7FFFFFFC));
}

// ---- General handler set -----------------------------------------------------

std::uint32_t GeneralReadARGB32(const std::uint8_t* P, const TImageFormatDescriptor& I, const TColor32Rec* Pal) {
  // A8R8G8B8 and R8G8B8 are read directly; the rest are chosen by flag: float first, then gray,
  // then indexed, and the channel family last.
  if (I.Id == ifA8R8G8B8)
    return Load<std::uint32_t>(P);
  if (I.Id == ifR8G8B8)
    return 0xFF000000u | P[0] | std::uint32_t(P[1]) << 8 | std::uint32_t(P[2]) << 16;
  if (I.FloatChannels) {
    const TColorFPRec F = ReadFloatPixel(P, I);
    // Float channels are scaled to 0..255 with rounding and clamping, so out-of-range values
    // saturate.
    return TColor32Rec{std::uint8_t(RoundClamped(F.B * 255.0f, 255)), std::uint8_t(RoundClamped(F.G * 255.0f, 255)),
                       std::uint8_t(RoundClamped(F.R * 255.0f, 255)), std::uint8_t(RoundClamped(F.A * 255.0f, 255))}
        .Color();
  }
  if (I.Gray) {
    const TGrayPixel G = ReadGrayPixel(P, I);
    // Gray is held left-aligned in 64 bits, so its top 16 bits give the 16-bit level.
    const std::uint8_t V = To8(std::uint32_t(G.Gray >> 48));
    return TColor32Rec{V, V, V, To8(G.Alpha)}.Color();
  }
  // Without a palette, an indexed pixel reads as 0, which is fully transparent black.
  if (I.Indexed)
    return Pal ? Pal[ReadIndexPixel(P, I)].Color() : 0;
  const TColor64Rec C = ReadChannelPixel(P, I);
  return TColor32Rec{To8(C.B), To8(C.G), To8(C.R), To8(C.A)}.Color();
}

void GeneralWriteARGB32(std::uint8_t* P, const TImageFormatDescriptor& I, const TColor32Rec* Pal,
                        std::uint32_t AColor) {
  const TColor32Rec C = TColor32Rec::FromColor(AColor);
  if (I.Id == ifA8R8G8B8) {
    Store(P, AColor);
  } else if (I.Id == ifR8G8B8) {
    P[0] = C.B;
    P[1] = C.G;
    P[2] = C.R;
  } else if (I.FloatChannels) {
    WriteFloatPixel(P, I, {C.B * kOneOver255, C.G * kOneOver255, C.R * kOneOver255, C.A * kOneOver255});
  } else if (I.Gray) {
    // Luminance of the 8-bit channels gives 0..255, which is rescaled to 16 bits and left-aligned
    // as ReadGrayPixel expects.
    const std::uint64_t Gray8 = Luminance(C.R, C.G, C.B, 255);
    WriteGrayPixel(P, I, (Gray8 * 65535 / 255) << 48, To16(C.A));
  } else if (I.Indexed) {
    // Index 0 is written when there is no palette, and a negative search result is also raised to
    // 0.
    const std::int32_t Index = Pal ? FindNearestPaletteColor(Pal, I.PaletteSize, AColor) : 0;
    WriteIndexPixel(P, I, std::uint32_t(std::max(Index, 0)));
  } else {
    WriteChannelPixel(P, I, {To16(C.B), To16(C.G), To16(C.R), To16(C.A)});
  }
}

// Every family is normalized to 0..1: gray and channel values are divided by 65535, and palette
// entries by 255.
TColorFPRec GeneralReadFloat(const std::uint8_t* P, const TImageFormatDescriptor& I, const TColor32Rec* Pal) {
  if (I.FloatChannels)
    return ReadFloatPixel(P, I);
  if (I.Gray) {
    const TGrayPixel G = ReadGrayPixel(P, I);
    const float V = float(G.Gray >> 48) * kOneOver65535;
    return {V, V, V, G.Alpha * kOneOver65535};
  }
  if (I.Indexed) {
    const TColor32Rec E = Pal ? Pal[ReadIndexPixel(P, I)] : TColor32Rec{};
    return {E.B * kOneOver255, E.G * kOneOver255, E.R * kOneOver255, E.A * kOneOver255};
  }
  const TColor64Rec C = ReadChannelPixel(P, I);
  return {C.B * kOneOver65535, C.G * kOneOver65535, C.R * kOneOver65535, C.A * kOneOver65535};
}

void GeneralWriteFloat(std::uint8_t* P, const TImageFormatDescriptor& I, const TColor32Rec* Pal,
                       const TColorFPRec& C) {
  if (I.FloatChannels) {
    WriteFloatPixel(P, I, C);
  } else if (I.Gray) {
    // Gray targets receive the luminance of the float colour, rounded to 16 bits and left-aligned
    // in 64.
    const std::uint16_t Alpha = std::uint16_t(RoundClamped(C.A * 65535.0f, 65535));
    const float Lum = kRedWeight * C.R + kGreenWeight * C.G + kBlueWeight * C.B;
    const std::uint64_t Gray = RoundClamped(Lum * 65535.0f, 65535);
    WriteGrayPixel(P, I, Gray << 48, Alpha);
  } else if (I.Indexed) {
    // The colour is rounded to 8 bits per channel so it can be matched against the 32-bit palette
    // entries.
    const TColor32Rec E{std::uint8_t(RoundClamped(C.B * 255.0f, 255)), std::uint8_t(RoundClamped(C.G * 255.0f, 255)),
                        std::uint8_t(RoundClamped(C.R * 255.0f, 255)), std::uint8_t(RoundClamped(C.A * 255.0f, 255))};
    const std::int32_t Index = Pal ? FindNearestPaletteColor(Pal, I.PaletteSize, E.Color()) : 0;
    WriteIndexPixel(P, I, std::uint32_t(std::max(Index, 0)));
  } else {
    WriteChannelPixel(P, I,
                      {std::uint16_t(RoundClamped(C.B * 65535.0f, 65535)), std::uint16_t(RoundClamped(C.G * 65535.0f, 65535)),
                       std::uint16_t(RoundClamped(C.R * 65535.0f, 65535)), std::uint16_t(RoundClamped(C.A * 65535.0f, 65535))});
  }
}

// ---- 8-bit set (Gray8, A8Gray8, R8G8B8, X8R8G8B8) ----------------------------

std::uint32_t Bit8ReadARGB32(const std::uint8_t* P, const TImageFormatDescriptor& I, const TColor32Rec*) {
  // Gray formats copy the byte into blue, green and red, and A8Gray8 takes alpha from its second
  // byte. Example: 0x40 gives 0x404040 in the low 24 bits.
  if (I.Gray) {
    const std::uint32_t A = I.Alpha ? P[1] : 255u;
    return A << 24 | P[0] * 0x010101u;
  }
  // R8G8B8 and X8R8G8B8 share this path: bytes 0..2 are blue, green and red, and alpha is always
  // opaque; X8R8G8B8's fourth byte is not read.
  return 0xFF000000u | P[0] | std::uint32_t(P[1]) << 8 | std::uint32_t(P[2]) << 16;
}

void Bit8WriteARGB32(std::uint8_t* P, const TImageFormatDescriptor& I, const TColor32Rec*, std::uint32_t AColor) {
  const TColor32Rec C = TColor32Rec::FromColor(AColor);
  if (I.Gray) {
    P[0] = std::uint8_t(Luminance(C.R, C.G, C.B, 255));
    if (I.Alpha)
      P[1] = C.A;
    return;
  }
  // Only three bytes are written, so X8R8G8B8's fourth byte keeps whatever it held.
  P[0] = C.B;
  P[1] = C.G;
  P[2] = C.R;
}

TColorFPRec Bit8ReadFloat(const std::uint8_t* P, const TImageFormatDescriptor& I, const TColor32Rec*) {
  if (I.Gray) {
    const float V = P[0] * kOneOver255;
    return {V, V, V, I.Alpha ? P[1] * kOneOver255 : 1.0f};
  }
  return {P[0] * kOneOver255, P[1] * kOneOver255, P[2] * kOneOver255, 1.0f};
}

void Bit8WriteFloat(std::uint8_t* P, const TImageFormatDescriptor& I, const TColor32Rec*, const TColorFPRec& C) {
  if (I.Gray) {
    if (I.Alpha)
      P[1] = std::uint8_t(RoundClamped(C.A * 255.0f, 255));
    // Gray is the luminance of the float colour, scaled to 0..255.
    P[0] = std::uint8_t(RoundClamped((kRedWeight * C.R + kGreenWeight * C.G + kBlueWeight * C.B) * 255.0f, 255));
    return;
  }
  P[0] = std::uint8_t(RoundClamped(C.B * 255.0f, 255));
  P[1] = std::uint8_t(RoundClamped(C.G * 255.0f, 255));
  P[2] = std::uint8_t(RoundClamped(C.R * 255.0f, 255));
}

// ---- A8R8G8B8 set ------------------------------------------------------------

std::uint32_t ARGBReadARGB32(const std::uint8_t* P, const TImageFormatDescriptor&, const TColor32Rec*) {
  return Load<std::uint32_t>(P);
}
void ARGBWriteARGB32(std::uint8_t* P, const TImageFormatDescriptor&, const TColor32Rec*, std::uint32_t AColor) {
  Store(P, AColor);
}
TColorFPRec ARGBReadFloat(const std::uint8_t* P, const TImageFormatDescriptor&, const TColor32Rec*) {
  return {P[0] * kOneOver255, P[1] * kOneOver255, P[2] * kOneOver255, P[3] * kOneOver255};
}
void ARGBWriteFloat(std::uint8_t* P, const TImageFormatDescriptor&, const TColor32Rec*, const TColorFPRec& C) {
  P[0] = std::uint8_t(RoundClamped(C.B * 255.0f, 255));
  P[1] = std::uint8_t(RoundClamped(C.G * 255.0f, 255));
  P[2] = std::uint8_t(RoundClamped(C.R * 255.0f, 255));
  P[3] = std::uint8_t(RoundClamped(C.A * 255.0f, 255));
}

// ---- Float32 set (float handlers only) -----------------------------------------

TColorFPRec Float32ReadFloat(const std::uint8_t* P, const TImageFormatDescriptor& I, const TColor32Rec*) {
  // R32F holds one float, returned as red with alpha 1. The four-float layout is B, G, R, A, with
  // red and blue exchanged for A32B32G32R32F.
  if (I.Id == ifR32F)
    return {0.0f, 0.0f, Load<float>(P), 1.0f};
  TColorFPRec C{Load<float>(P), Load<float>(P + 4), Load<float>(P + 8), Load<float>(P + 12)};
  if (I.Id == ifA32B32G32R32F)
    std::swap(C.R, C.B);
  return C;
}

void Float32WriteFloat(std::uint8_t* P, const TImageFormatDescriptor& I, const TColor32Rec*, const TColorFPRec& AColor) {
  if (I.Id == ifR32F) {
    Store(P, AColor.R);
    return;
  }
  TColorFPRec C = AColor;
  // The swap undoes the exchange made on reading, so the stored layout matches the format.
  if (I.Id == ifA32B32G32R32F)
    std::swap(C.R, C.B);
  Store(P, C.B);
  Store(P + 4, C.G);
  Store(P + 8, C.R);
  Store(P + 12, C.A);
}

// ---- The table ---------------------------------------------------------------

struct TMaskTable {
  // Arguments are alpha, red, green and blue bit counts. Descriptors point into these members,
  // which live as long as the static store.
  TChannelMaskInfo R3G3B2 = BuildChannelMaskInfo(0, 3, 3, 2);
  TChannelMaskInfo X5R1G1B1 = BuildChannelMaskInfo(0, 1, 1, 1);
  TChannelMaskInfo R5G6B5 = BuildChannelMaskInfo(0, 5, 6, 5);
  TChannelMaskInfo A1R5G5B5 = BuildChannelMaskInfo(1, 5, 5, 5);
  TChannelMaskInfo A4R4G4B4 = BuildChannelMaskInfo(4, 4, 4, 4);
  TChannelMaskInfo X1R5G5B5 = BuildChannelMaskInfo(0, 5, 5, 5);
  TChannelMaskInfo X4R4G4B4 = BuildChannelMaskInfo(0, 4, 4, 4);
};

// Flags packed into one argument of Add and unpacked into the descriptor's booleans.
enum TFlag : unsigned { fGray = 1, fAlpha = 2, fFloat = 4, fPacked = 8, fSwapped = 16, fIndexed = 32, fBlock = 64 };
// Selects the read and write handlers Add installs; hNone installs none, as for the
// block-compressed formats.
enum THandlers { hGeneral, hBit8, hARGB, hFloat32, hNone };

using TTable = std::array<const TImageFormatDescriptor*, MaxImageFormatId + 1>;

struct TDescriptorStore {
  TMaskTable Masks;
  // One slot per Add call below, so this count must match the number of calls.
  std::array<TImageFormatDescriptor, 33> Items{};
  // Indexed by format id; ids never passed to Add stay null.
  TTable Table{};

  TDescriptorStore() {
    std::size_t N = 0;
    auto Add = [&](TImageFormatId AId, std::string_view AName, int ABpp, int AChannels, int APalette, unsigned AFlags,
                   TImageFormatId ASwapped, const TChannelMaskInfo* AMasks, THandlers AHandlers,
                   TImageFormatId APlain = ifUnknown) {
      TImageFormatDescriptor& D = Items[N++];
      D.Id = AId;
      D.Name = AName;
      D.BytesPerPixel = ABpp;
      D.ChannelCount = AChannels;
      D.PaletteSize = APalette;
      D.Gray = AFlags & fGray;
      D.Alpha = AFlags & fAlpha;
      D.FloatChannels = AFlags & fFloat;
      D.PackedChannels = AFlags & fPacked;
      D.RedBlueSwapped = AFlags & fSwapped;
      D.SwappedFormat = ASwapped;
      D.Indexed = AFlags & fIndexed;
      D.BlockCompressed = AFlags & fBlock;
      D.ChannelMasks = AMasks;
      // Block formats are sized and aligned by 4x4 blocks, all others by plain bytes per pixel.
      D.DataSize = D.BlockCompressed ? BlockDataSize : PlainDataSize;
      D.AdjustDimensions = D.BlockCompressed ? BlockAdjust : PlainAdjust;
      D.PlainFormat = APlain;
      // hFloat32 keeps the general ARGB32 handlers but replaces the float ones with direct 32-bit
      // float handlers.
      switch (AHandlers) {
      case hGeneral:
      case hFloat32:
        D.ReadPixelARGB32 = GeneralReadARGB32;
        D.WritePixelARGB32 = GeneralWriteARGB32;
        D.ReadPixelFloat = AHandlers == hFloat32 ? Float32ReadFloat : GeneralReadFloat;
        D.WritePixelFloat = AHandlers == hFloat32 ? Float32WriteFloat : GeneralWriteFloat;
        break;
      case hBit8:
        D.ReadPixelARGB32 = Bit8ReadARGB32;
        D.WritePixelARGB32 = Bit8WriteARGB32;
        D.ReadPixelFloat = Bit8ReadFloat;
        D.WritePixelFloat = Bit8WriteFloat;
        break;
      case hARGB:
        D.ReadPixelARGB32 = ARGBReadARGB32;
        D.WritePixelARGB32 = ARGBWriteARGB32;
        D.ReadPixelFloat = ARGBReadFloat;
        D.WritePixelFloat = ARGBWriteFloat;
        break;
      case hNone:
        break;
      }
      // The table points into Items, which lives as long as the static store.
      Table[std::size_t(AId)] = &D;
    };
    const TImageFormatId X = ifUnknown;
    Add(ifIndex8, "Index8", 1, 1, 256, fAlpha | fIndexed, X, nullptr, hGeneral);
    Add(ifGray8, "Gray8", 1, 1, 0, fGray, X, nullptr, hBit8);
    Add(ifA8Gray8, "A8Gray8", 2, 2, 0, fGray | fAlpha, X, nullptr, hBit8);
    Add(ifGray16, "Gray16", 2, 1, 0, fGray, X, nullptr, hGeneral);
    Add(ifGray32, "Gray32", 4, 1, 0, fGray, X, nullptr, hGeneral);
    Add(ifGray64, "Gray64", 8, 1, 0, fGray, X, nullptr, hGeneral);
    Add(ifA16Gray16, "A16Gray16", 4, 2, 0, fGray | fAlpha, X, nullptr, hGeneral);
    Add(ifX5R1G1B1, "X5R1G1B1", 1, 3, 0, fPacked, X, &Masks.X5R1G1B1, hGeneral);
    Add(ifR3G3B2, "R3G3B2", 1, 3, 0, fPacked, X, &Masks.R3G3B2, hGeneral);
    Add(ifR5G6B5, "R5G6B5", 2, 3, 0, fPacked, X, &Masks.R5G6B5, hGeneral);
    Add(ifA1R5G5B5, "A1R5G5B5", 2, 4, 0, fAlpha | fPacked, X, &Masks.A1R5G5B5, hGeneral);
    Add(ifA4R4G4B4, "A4R4G4B4", 2, 4, 0, fAlpha | fPacked, X, &Masks.A4R4G4B4, hGeneral);
    Add(ifX1R5G5B5, "X1R5G5B5", 2, 3, 0, fPacked, X, &Masks.X1R5G5B5, hGeneral);
    Add(ifX4R4G4B4, "X4R4G4B4", 2, 3, 0, fPacked, X, &Masks.X4R4G4B4, hGeneral);
    Add(ifR8G8B8, "R8G8B8", 3, 3, 0, 0, X, nullptr, hBit8);
    Add(ifA8R8G8B8, "A8R8G8B8", 4, 4, 0, fAlpha, X, nullptr, hARGB);
    Add(ifX8R8G8B8, "X8R8G8B8", 4, 3, 0, 0, X, nullptr, hBit8);
    Add(ifR16G16B16, "R16G16B16", 6, 3, 0, 0, ifB16G16R16, nullptr, hGeneral);
    Add(ifA16R16G16B16, "A16R16G16B16", 8, 4, 0, fAlpha, ifA16B16G16R16, nullptr, hGeneral);
    Add(ifB16G16R16, "B16G16R16", 6, 3, 0, fSwapped, ifR16G16B16, nullptr, hGeneral);
    Add(ifA16B16G16R16, "A16B16G16R16", 8, 4, 0, fAlpha | fSwapped, ifA16R16G16B16, nullptr, hGeneral);
    Add(ifR32F, "R32F", 4, 1, 0, fFloat, X, nullptr, hFloat32);
    Add(ifA32R32G32B32F, "A32R32G32B32F", 16, 4, 0, fAlpha | fFloat, ifA32B32G32R32F, nullptr, hFloat32);
    Add(ifA32B32G32R32F, "A32B32G32R32F", 16, 4, 0, fAlpha | fFloat | fSwapped, ifA32R32G32B32F, nullptr, hFloat32);
    Add(ifR16F, "R16F", 2, 1, 0, fFloat, X, nullptr, hGeneral);
    Add(ifA16R16G16B16F, "A16R16G16B16F", 8, 4, 0, fAlpha | fFloat, ifA16B16G16R16F, nullptr, hGeneral);
    Add(ifA16B16G16R16F, "A16B16G16R16F", 8, 4, 0, fAlpha | fFloat | fSwapped, ifA16R16G16B16F, nullptr, hGeneral);
    // Block formats have zero bytes per pixel and no handlers; the last argument records a plain
    // format for each.
    Add(ifDXT1, "DXT1", 0, 4, 0, fAlpha | fBlock, X, nullptr, hNone, ifA8R8G8B8);
    Add(ifDXT3, "DXT3", 0, 4, 0, fAlpha | fBlock, X, nullptr, hNone, ifA8R8G8B8);
    Add(ifDXT5, "DXT5", 0, 4, 0, fAlpha | fBlock, X, nullptr, hNone, ifA8R8G8B8);
    Add(ifBTC, "BTC", 0, 1, 0, fBlock, X, nullptr, hNone, ifGray8);
    Add(ifATI1N, "ATI1N", 0, 1, 0, fBlock, X, nullptr, hNone, ifGray8);
    Add(ifATI2N, "ATI2N", 0, 2, 0, fBlock, X, nullptr, hNone, ifA8R8G8B8);
    // ifDefault shares the A8R8G8B8 descriptor rather than having its own.
    Table[ifDefault] = Table[ifA8R8G8B8];
  }
};

// Function-local static: built on the first call, with initialization that C++ makes thread-safe,
// and kept for the program's life.
const TDescriptorStore& Store() {
  static const TDescriptorStore Instance;
  return Instance;
}

} // namespace

const TImageFormatDescriptor* FormatDescriptor(std::int32_t AFormat) noexcept {
  // A negative id or one above MaxImageFormatId returns null before the table is touched.
  if (AFormat < 0 || AFormat > MaxImageFormatId)
    return nullptr;
  return Store().Table[std::size_t(AFormat)];
}

// Forces the store to be built now instead of on the first lookup.
void InitFormatDescriptors() { (void)Store(); }

bool IsKnownFormat(std::int32_t AFormat) noexcept { return FormatDescriptor(AFormat) != nullptr; }

// Packs channels upward from bit 0 in the order blue, green, red, alpha. Example for R5G6B5 (0, 5,
// 6, 5): blue has shift 0 and mask 0x1F, green shift 5 and mask 0x7E0, red shift 11 and mask
// 0xF800, and alpha shift 16 and mask 0.
TChannelMaskInfo BuildChannelMaskInfo(int AABits, int ARBits, int AGBits, int ABBits) {
  TChannelMaskInfo M;
  M.ABits = std::uint8_t(AABits);
  M.RBits = std::uint8_t(ARBits);
  M.GBits = std::uint8_t(AGBits);
  M.BBits = std::uint8_t(ABBits);
  M.BShift = 0;
  M.GShift = std::uint8_t(ABBits);
  M.RShift = std::uint8_t(AGBits + ABBits);
  M.AShift = std::uint8_t(ARBits + AGBits + ABBits);
  // A channel with zero bits gets a maximum of 1 instead of 0, so ReadChannelPixel's division by
  // it stays defined; its mask is 0, so it reads as 0.
  auto Max = [](int Bits) { return std::uint8_t(Bits ? (1u << Bits) - 1 : 1); };
  auto Mask = [](int Bits, int Shift) { return ((1u << Bits) - 1) << Shift; };
  M.AMax = Max(AABits);
  M.RMax = Max(ARBits);
  M.GMax = Max(AGBits);
  M.BMax = Max(ABBits);
  M.AMask = Mask(AABits, M.AShift);
  M.RMask = Mask(ARBits, M.RShift);
  M.GMask = Mask(AGBits, M.GShift);
  M.BMask = Mask(ABBits, M.BShift);
  return M;
}

// ---- Rounding ------------------------------------------------------------------

std::uint32_t RoundClamped(float AValue, std::uint32_t AMax) noexcept {
  // Rounds with the current rounding mode and clamps to 0..AMax; the negated comparison also maps
  // NaN to 0. Example: 254.6 with AMax 255 gives 255, and -3 gives 0.
  const float R = std::nearbyint(AValue);
  if (!(R > 0.0f))
    return 0;
  if (R >= float(AMax))
    return AMax;
  return std::uint32_t(R);
}

// The inputs must share one scale; because the weights sum to 1, the result stays on that scale
// before clamping.
std::uint32_t Luminance(float AR, float AG, float AB, std::uint32_t AMax) noexcept {
  return RoundClamped(kRedWeight * AR + kGreenWeight * AG + kBlueWeight * AB, AMax);
}

// ---- Family readers and writers ------------------------------------------------

TColor64Rec ReadChannelPixel(const std::uint8_t* P, const TImageFormatDescriptor& I) {
  TColor64Rec C;
  switch (I.BytesPerPixel) {
  case 1:
  case 2: {
    // One- and two-byte formats are packed: each field is masked, shifted down and scaled to
    // 0..255 by its maximum, then placed in the high byte of the 16-bit channel. Example: an
    // R5G6B5 red of 31 gives 255, stored as 0xFF00.
    const std::uint32_t V = I.BytesPerPixel == 1 ? P[0] : Load<std::uint16_t>(P);
    const TChannelMaskInfo& M = *I.ChannelMasks;
    auto Channel = [V](std::uint32_t Mask, int Shift, int Max) {
      return std::uint16_t((((V & Mask) >> Shift) * 255u / std::uint32_t(Max)) & 0xFF) << 8;
    };
    C.A = std::uint16_t(Channel(M.AMask, M.AShift, M.AMax));
    C.R = std::uint16_t(Channel(M.RMask, M.RShift, M.RMax));
    C.G = std::uint16_t(Channel(M.GMask, M.GShift, M.GMax));
    C.B = std::uint16_t(Channel(M.BMask, M.BShift, M.BMax));
    break;
  }
  case 3:
  case 4:
    // Three- and four-byte formats hold 8 bits per channel in B, G, R(, A) order, widened by To16.
    C.B = To16(P[0]);
    C.G = To16(P[1]);
    C.R = To16(P[2]);
    if (I.BytesPerPixel == 4)
      C.A = To16(P[3]);
    break;
  case 6:
    // Six- and eight-byte formats hold native 16-bit channels in B, G, R(, A) order.
    C.B = Load<std::uint16_t>(P);
    C.G = Load<std::uint16_t>(P + 2);
    C.R = Load<std::uint16_t>(P + 4);
    break;
  case 8:
    C.B = Load<std::uint16_t>(P);
    C.G = Load<std::uint16_t>(P + 2);
    C.R = Load<std::uint16_t>(P + 4);
    C.A = Load<std::uint16_t>(P + 6);
    break;
  default:
    break;
  }
  // Formats without alpha read as opaque whatever their bytes hold, and swapped formats exchange
  // red and blue last, so callers always find R and B in their named fields.
  if (!I.Alpha)
    C.A = 65535;
  if (I.RedBlueSwapped)
    std::swap(C.R, C.B);
  return C;
}

void WriteChannelPixel(std::uint8_t* P, const TImageFormatDescriptor& I, TColor64Rec C) {
  // The swap comes first so the bytes below are laid out in the format's own order; C is a
  // by-value copy, so the caller's colour is unchanged.
  if (I.RedBlueSwapped)
    std::swap(C.R, C.B);
  switch (I.BytesPerPixel) {
  case 1:
  case 2: {
    const TChannelMaskInfo& M = *I.ChannelMasks;
    auto Channel = [](std::uint16_t V, int Bits, int Shift) {
      // Keeps the top Bits bits of the 16-bit value: take its high byte, shift it left by Bits,
      // then drop 8 bits. Example: 0xFF00 into a 5-bit field gives 0x1F.
      return (((std::uint32_t(V) >> 8) << Bits) >> 8) << Shift;
    };
    const std::uint32_t V = Channel(C.A, M.ABits, M.AShift) | Channel(C.R, M.RBits, M.RShift) |
                            Channel(C.G, M.GBits, M.GShift) | Channel(C.B, M.BBits, M.BShift);
    if (I.BytesPerPixel == 1)
      P[0] = std::uint8_t(V);
    else
      Store(P, std::uint16_t(V));
    break;
  }
  case 3:
  case 4:
    P[0] = To8(C.B);
    P[1] = To8(C.G);
    P[2] = To8(C.R);
    if (I.BytesPerPixel == 4)
      P[3] = To8(C.A);
    break;
  case 6:
    Store(P, C.B);
    Store(P + 2, C.G);
    Store(P + 4, C.R);
    break;
  case 8:
    Store(P, C.B);
    Store(P + 2, C.G);
    Store(P + 4, C.R);
    Store(P + 6, C.A);
    break;
  default:
    break;
  }
}

TGrayPixel ReadGrayPixel(const std::uint8_t* P, const TImageFormatDescriptor& I) {
  TGrayPixel G;
  G.Alpha = 65535;
  switch (I.Id) {
  case ifGray8:
    G.Gray = std::uint64_t(To16(P[0])) << 48;
    break;
  case ifA8Gray8:
    G.Gray = std::uint64_t(To16(P[0])) << 48;
    G.Alpha = To16(P[1]);
    break;
  case ifGray16:
    G.Gray = std::uint64_t(Load<std::uint16_t>(P)) << 48;
    break;
  case ifA16Gray16:
    G.Gray = std::uint64_t(Load<std::uint16_t>(P)) << 48;
    G.Alpha = Load<std::uint16_t>(P + 2);
    break;
  case ifGray32:
    // Gray32 fills the top 32 bits and Gray64 all 64, while narrower formats fill the top 16, so
    // every width reads on one left-aligned scale.
    G.Gray = std::uint64_t(Load<std::uint32_t>(P)) << 32;
    break;
  case ifGray64:
    G.Gray = Load<std::uint64_t>(P);
    break;
  default:
    break;
  }
  if (!I.Alpha)
    G.Alpha = 65535;
  return G;
}

void WriteGrayPixel(std::uint8_t* P, const TImageFormatDescriptor& I, std::uint64_t AGray, std::uint16_t AAlpha) {
  // Only the top 16 bits feed the 8- and 16-bit formats; the wider formats keep more of AGray.
  const std::uint16_t Top = std::uint16_t(AGray >> 48);
  switch (I.Id) {
  case ifGray8:
    P[0] = To8(Top);
    break;
  case ifA8Gray8:
    P[0] = To8(Top);
    P[1] = To8(AAlpha);
    break;
  case ifGray16:
    Store(P, Top);
    break;
  case ifA16Gray16:
    Store(P, Top);
    Store(P + 2, AAlpha);
    break;
  case ifGray32:
    Store(P, std::uint32_t(AGray >> 32));
    break;
  case ifGray64:
    Store(P, AGray);
    break;
  default:
    break;
  }
}

TColorFPRec ReadFloatPixel(const std::uint8_t* P, const TImageFormatDescriptor& I) {
  TColorFPRec C;
  // The layout is chosen by size: 4 bytes is one single and 2 bytes one half, both placed in R; 16
  // and 8 bytes hold B, G, R, A as singles or as halves.
  switch (I.BytesPerPixel) {
  case 4:
    C.R = Load<float>(P);
    break;
  case 16:
    C = {Load<float>(P), Load<float>(P + 4), Load<float>(P + 8), Load<float>(P + 12)};
    break;
  case 2:
    C.R = HalfBitsToSingle(Load<std::uint16_t>(P));
    break;
  case 8:
    C = {HalfBitsToSingle(Load<std::uint16_t>(P)), HalfBitsToSingle(Load<std::uint16_t>(P + 2)),
         HalfBitsToSingle(Load<std::uint16_t>(P + 4)), HalfBitsToSingle(Load<std::uint16_t>(P + 6))};
    break;
  default:
    break;
  }
  if (!I.Alpha)
    C.A = 1.0f;
  if (I.RedBlueSwapped)
    std::swap(C.R, C.B);
  return C;
}

void WriteFloatPixel(std::uint8_t* P, const TImageFormatDescriptor& I, TColorFPRec C) {
  if (I.RedBlueSwapped)
    std::swap(C.R, C.B);
  switch (I.BytesPerPixel) {
  case 4:
    Store(P, C.R);
    break;
  case 16:
    Store(P, C.B);
    Store(P + 4, C.G);
    Store(P + 8, C.R);
    Store(P + 12, C.A);
    break;
  case 2:
    Store(P, SingleToHalfBits(C.R));
    break;
  case 8:
    Store(P, SingleToHalfBits(C.B));
    Store(P + 2, SingleToHalfBits(C.G));
    Store(P + 4, SingleToHalfBits(C.R));
    Store(P + 6, SingleToHalfBits(C.A));
    break;
  default:
    break;
  }
}

// Indexed pixels are read from their first byte only.
std::uint32_t ReadIndexPixel(const std::uint8_t* P, const TImageFormatDescriptor&) { return P[0]; }

void WriteIndexPixel(std::uint8_t* P, const TImageFormatDescriptor& I, std::uint32_t AIndex) {
  switch (I.BytesPerPixel) {
  case 1:
    P[0] = std::uint8_t(AIndex);
    break;
  case 2:
    Store(P, std::uint16_t(AIndex));
    break;
  case 4:
    Store(P, AIndex);
    break;
  default:
    break;
  }
}

// ---- Half floats ---------------------------------------------------------------

float HalfBitsToSingle(std::uint16_t ABits) noexcept {
  // Rebiases the exponent from 15 to 127 by adding 112, and widens the mantissa from 10 to 23
  // bits.
  const std::uint32_t Sign = std::uint32_t(ABits & 0x8000) << 16;
  std::int32_t Exp = (ABits >> 10) & 0x1F;
  std::uint32_t Mant = ABits & 0x3FF;
  std::uint32_t Bits;
  if (Exp == 0) {
    if (Mant == 0) {
      Bits = Sign;
    } else {
      // Subnormal halves shift until the implicit bit 0x400 appears, counting the exponent down,
      // then add 1 because subnormals share exponent 1. Example: 0x0001 shifts ten times, Exp ends
      // at -9, and the stored exponent 103 gives 2^-24.
      while (!(Mant & 0x400)) {
        Mant <<= 1;
        --Exp;
      }
      ++Exp;
      Mant &= 0x3FF;
      Bits = Sign | std::uint32_t(Exp + 112) << 23 | Mant << 13;
    }
  } else if (Exp == 31) {
    // Infinity and NaN keep their mantissa bits under an all-ones single exponent.
    Bits = Sign | 0x7F800000u | Mant << 13;
  } else {
    Bits = Sign | std::uint32_t(Exp + 112) << 23 | Mant << 13;
  }
  return std::bit_cast<float>(Bits);
}

std::uint16_t SingleToHalfBits(float AValue) noexcept {
  const std::uint32_t Bits = std::bit_cast<std::uint32_t>(AValue);
  const std::uint32_t Sign = (Bits >> 16) & 0x8000;
  const std::int32_t SingleExp = std::int32_t((Bits >> 23) & 0xFF);
  std::int32_t E = SingleExp - 112;
  std::uint32_t M = Bits & 0x7FFFFF;
  // Normal range: adding 0x1000, half of the lowest kept bit 0x2000, rounds half up, and a carry
  // out of the mantissa raises the exponent. Example: 1.0f has exponent 127, so E is 15 and the
  // result is 0x3C00.
  if (E > 0 && E < 30) {
    M += 0x1000;
    if (M & 0x800000) {
      M &= 0x7FFFFF;
      ++E;
    }
    return std::uint16_t(Sign | std::uint32_t(E) << 10 | M >> 13);
  }
  if (Bits == 0)
    return 0;
  // Too small for a normal half: below E = -10 the value flushes to zero; otherwise the implicit
  // bit is restored and the mantissa is shifted right by 1 - E into the subnormal range, rounding
  // on bit 0x1000.
  if (E <= 0) {
    if (E < -10)
      return 0;
    M = (M | 0x800000) >> (1 - E);
    if (M & 0x1000)
      M += 0x2000;
    return std::uint16_t(Sign | M >> 13);
  }
  // A single exponent of 255 gives half infinity or NaN with the top mantissa bits kept.
  if (SingleExp == 255)
    return std::uint16_t(Sign | 0x7C00 | M >> 13);
  if (M & 0x1000) {
    M += 0x2000;
    if (M & 0x800000) {
      M = 0;
      ++E;
    }
  }
  // Exponents beyond 30 after rounding become infinity, with the sign kept.
  if (E > 30)
    return std::uint16_t(Sign | 0x7C00);
  return std::uint16_t(Sign | std::uint32_t(E) << 10 | M >> 13);
}

} // namespace Vorlane
