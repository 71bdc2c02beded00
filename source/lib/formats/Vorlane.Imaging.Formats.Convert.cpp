/*
 * Converts a run of pixels between two plain formats according to the families of source and
 * target: indexed, gray, float or per-channel integer. ConvertPixels wraps the pointers, count and
 * byte strides in a TRun and calls one function for the pair. Most pair functions take direct byte
 * paths for common 8-bit layouts. Otherwise they read and write through 16-bit channels, 64-bit
 * gray values with the level in the top 16 bits, or floats. An indexed target gets a grey ramp
 * from gray input, a copied palette from indexed input and a median-cut palette from colour or
 * float input.
 */
#include "Vorlane.Imaging.Formats.h"

#include "Vorlane.Imaging.Formats.Quantize.h"
#include "Vorlane.Imaging.h"

#include <algorithm>
#include <cstring>

namespace Vorlane {

namespace {

// Scale 8-bit and 16-bit channels to 0..1, so 255 and 65535 both map to 1.0.
constexpr float kOneOver255 = 1.0f / 255.0f;
constexpr float kOneOver65535 = 1.0f / 65535.0f;

enum TFamily { famIndexed, famGray, famFloat, famChannel };

// The flags are tested in this order: a format marked indexed counts as indexed whatever else it
// sets, and gray takes precedence over float.
TFamily FamilyOf(const TImageFormatDescriptor& AInfo) {
  if (AInfo.Indexed)
    return famIndexed;
  if (AInfo.Gray)
    return famGray;
  if (AInfo.FloatChannels)
    return famFloat;
  return famChannel;
}

// Rounds a 0..1 float to 16 bits; callers clamp first, so 1.0 gives 65535.
std::uint16_t RoundTo16(float AValue) { return std::uint16_t(RoundClamped(AValue * 65535.0f, 65535)); }
float Clamp01(float AValue) { return std::clamp(AValue, 0.0f, 1.0f); }

// One conversion job: Count pixels, with SB and DB bytes per pixel; S and D give the address of
// pixel I.
struct TRun {
  std::int64_t Count;
  const std::uint8_t* Src;
  std::uint8_t* Dst;
  const TImageFormatDescriptor& SI;
  const TImageFormatDescriptor& DI;
  std::int64_t SB, DB;

  const std::uint8_t* S(std::int64_t I) const { return Src + I * SB; }
  std::uint8_t* D(std::int64_t I) const { return Dst + I * DB; }
};

void ChannelToChannel(const TRun& R) {
  // The 3-to-4 and 4-to-3 byte paths copy the first three bytes unchanged; in the 3-to-4 path a
  // target with alpha gets 255.
  if (R.SB == 3 && R.DB == 4) {
    for (std::int64_t I = 0; I < R.Count; ++I) {
      std::memcpy(R.D(I), R.S(I), 3);
      if (R.DI.Alpha)
        R.D(I)[3] = 255;
    }
  } else if (R.SB == 4 && R.DB == 3) {
    for (std::int64_t I = 0; I < R.Count; ++I)
      std::memcpy(R.D(I), R.S(I), 3);
  } else {
    for (std::int64_t I = 0; I < R.Count; ++I)
      WriteChannelPixel(R.D(I), R.DI, ReadChannelPixel(R.S(I), R.SI));
  }
}

void ChannelToGray(const TRun& R) {
  // Byte sources are read as blue, green, red from offset 0, and the 8-bit luminance is stored
  // directly into Gray8.
  if ((R.SB == 3 || R.SB == 4) && R.DI.Id == ifGray8) {
    for (std::int64_t I = 0; I < R.Count; ++I) {
      const std::uint8_t* P = R.S(I);
      R.D(I)[0] = std::uint8_t(Luminance(P[2], P[1], P[0], 255));
    }
    return;
  }
  for (std::int64_t I = 0; I < R.Count; ++I) {
    const TColor64Rec C = ReadChannelPixel(R.S(I), R.SI);
    // The 16-bit luminance goes into the top 16 bits of the gray value, the form WriteGrayPixel
    // takes.
    const std::uint64_t Gray = Luminance(C.R, C.G, C.B, 65535);
    WriteGrayPixel(R.D(I), R.DI, Gray << 48, C.A);
  }
}

void ChannelToFloat(const TRun& R) {
  for (std::int64_t I = 0; I < R.Count; ++I) {
    const TColor64Rec C = ReadChannelPixel(R.S(I), R.SI);
    WriteFloatPixel(R.D(I), R.DI, {C.B * kOneOver65535, C.G * kOneOver65535, C.R * kOneOver65535, C.A * kOneOver65535});
  }
}

void GrayToGray(const TRun& R) {
  // Gray8 to Gray16 multiplies by 256, so 255 becomes 65280; the value is copied in native byte
  // order.
  if (R.SI.Id == ifGray8 && R.DI.Id == ifGray16) {
    for (std::int64_t I = 0; I < R.Count; ++I) {
      const std::uint16_t V = std::uint16_t(R.S(I)[0] * 256);
      std::memcpy(R.D(I), &V, 2);
    }
  } else if (R.SI.Id == ifGray16 && R.DI.Id == ifGray8) {
    // Gray16 to Gray8 keeps the byte at offset 1, which is the high byte of a little-endian
    // sample.
    for (std::int64_t I = 0; I < R.Count; ++I)
      R.D(I)[0] = R.S(I)[1];
  } else {
    for (std::int64_t I = 0; I < R.Count; ++I) {
      const TGrayPixel G = ReadGrayPixel(R.S(I), R.SI);
      WriteGrayPixel(R.D(I), R.DI, G.Gray, G.Alpha);
    }
  }
}

void GrayToChannel(const TRun& R) {
  // Gray8 into a 3- or 4-byte target copies the level into the first three bytes; alpha is set to
  // 255 only when the target has an alpha channel.
  if (R.SI.Id == ifGray8 && (R.DB == 3 || R.DB == 4)) {
    for (std::int64_t I = 0; I < R.Count; ++I) {
      std::uint8_t* P = R.D(I);
      P[0] = P[1] = P[2] = R.S(I)[0];
      if (R.DB == 4 && R.DI.Alpha)
        P[3] = 255;
    }
    return;
  }
  for (std::int64_t I = 0; I < R.Count; ++I) {
    const TGrayPixel G = ReadGrayPixel(R.S(I), R.SI);
    // The 16-bit level from the top of the gray value fills all three channels.
    const std::uint16_t V = std::uint16_t(G.Gray >> 48);
    WriteChannelPixel(R.D(I), R.DI, {V, V, V, G.Alpha});
  }
}

void GrayToFloat(const TRun& R) {
  for (std::int64_t I = 0; I < R.Count; ++I) {
    const TGrayPixel G = ReadGrayPixel(R.S(I), R.SI);
    const float V = float(G.Gray >> 48) * kOneOver65535;
    WriteFloatPixel(R.D(I), R.DI, {V, V, V, G.Alpha * kOneOver65535});
  }
}

// The target palette is always filled with a grey ramp first; Gray8 into Index8 then uses the
// level itself as the index.
void GrayToIndexed(const TRun& R, TColor32Rec* ATargetPalette) {
  FillGrayPalette(ATargetPalette, R.DI.PaletteSize);
  if (R.SI.Id == ifGray8 && R.DI.Id == ifIndex8) {
    for (std::int64_t I = 0; I < R.Count; ++I)
      R.D(I)[0] = R.S(I)[0];
    return;
  }
  // Bits is the smallest count with 2^Bits at least the palette size, capped at 16. A 16-entry
  // palette gives 4, so a 16-bit level is shifted right by 12 to 0..15.
  int Bits = 0;
  while ((1 << Bits) < R.DI.PaletteSize && Bits < 16)
    ++Bits;
  for (std::int64_t I = 0; I < R.Count; ++I) {
    const TGrayPixel G = ReadGrayPixel(R.S(I), R.SI);
    WriteIndexPixel(R.D(I), R.DI, std::uint32_t(G.Gray >> 48) >> (16 - Bits));
  }
}

void FloatToFloat(const TRun& R) {
  for (std::int64_t I = 0; I < R.Count; ++I)
    WriteFloatPixel(R.D(I), R.DI, ReadFloatPixel(R.S(I), R.SI));
}

void FloatToChannel(const TRun& R) {
  for (std::int64_t I = 0; I < R.Count; ++I) {
    // Floats are clamped to 0..1 before rounding, so out-of-range values saturate.
    const TColorFPRec F = ReadFloatPixel(R.S(I), R.SI);
    WriteChannelPixel(R.D(I), R.DI,
                      {RoundTo16(Clamp01(F.B)), RoundTo16(Clamp01(F.G)), RoundTo16(Clamp01(F.R)), RoundTo16(Clamp01(F.A))});
  }
}

void FloatToGray(const TRun& R) {
  for (std::int64_t I = 0; I < R.Count; ++I) {
    const TColorFPRec F = ReadFloatPixel(R.S(I), R.SI);
    // The weighted level goes into the top 16 bits of the gray value, and alpha is rounded
    // separately.
    const float Lum = 0.299f * Clamp01(F.R) + 0.587f * Clamp01(F.G) + 0.114f * Clamp01(F.B);
    WriteGrayPixel(R.D(I), R.DI, std::uint64_t(RoundTo16(Lum)) << 48, RoundTo16(Clamp01(F.A)));
  }
}

// Copies the indices pixel by pixel, then, if both palettes are given, as many entries as the
// smaller palette holds.
void IndexedToIndexed(const TRun& R, const TColor32Rec* ASourcePalette, TColor32Rec* ATargetPalette) {
  for (std::int64_t I = 0; I < R.Count; ++I)
    WriteIndexPixel(R.D(I), R.DI, ReadIndexPixel(R.S(I), R.SI));
  if (ASourcePalette && ATargetPalette)
    std::copy_n(ASourcePalette, std::min(R.SI.PaletteSize, R.DI.PaletteSize), ATargetPalette);
}

void IndexedToChannel(const TRun& R, const TColor32Rec* APalette) {
  // Index8 into R8G8B8 or A8R8G8B8 writes the bytes blue, green, red and, for A8R8G8B8, alpha
  // directly.
  const bool Fast = R.SI.Id == ifIndex8 && (R.DI.Id == ifR8G8B8 || R.DI.Id == ifA8R8G8B8);
  for (std::int64_t I = 0; I < R.Count; ++I) {
    const TColor32Rec E = APalette[ReadIndexPixel(R.S(I), R.SI)];
    if (Fast) {
      std::uint8_t* P = R.D(I);
      P[0] = E.B;
      P[1] = E.G;
      P[2] = E.R;
      if (R.DI.Id == ifA8R8G8B8)
        P[3] = E.A;
    } else {
      // Other targets get the 8-bit palette values times 256, so 255 becomes 65280.
      WriteChannelPixel(R.D(I), R.DI,
                        {std::uint16_t(E.B * 256), std::uint16_t(E.G * 256), std::uint16_t(E.R * 256),
                         std::uint16_t(E.A * 256)});
    }
  }
}

void IndexedToGray(const TRun& R, const TColor32Rec* APalette) {
  for (std::int64_t I = 0; I < R.Count; ++I) {
    const TColor32Rec E = APalette[ReadIndexPixel(R.S(I), R.SI)];
    const std::uint32_t Lum = Luminance(E.R, E.G, E.B, 255);
    // Index8 to Gray8 stores the 8-bit luminance directly; other pairs widen it by 65535/255, so
    // 255 becomes 65535.
    if (R.SI.Id == ifIndex8 && R.DI.Id == ifGray8)
      R.D(I)[0] = std::uint8_t(Lum);
    else
      WriteGrayPixel(R.D(I), R.DI, std::uint64_t(Lum * 65535 / 255) << 48, std::uint16_t(E.A * 256));
  }
}

void IndexedToFloat(const TRun& R, const TColor32Rec* APalette) {
  for (std::int64_t I = 0; I < R.Count; ++I) {
    const TColor32Rec E = APalette[ReadIndexPixel(R.S(I), R.SI)];
    WriteFloatPixel(R.D(I), R.DI, {E.B * kOneOver255, E.G * kOneOver255, E.R * kOneOver255, E.A * kOneOver255});
  }
}

} // namespace

// Rejects block formats and requires a palette for each indexed side before dispatching.
void ConvertPixels(std::int64_t ACount, const std::uint8_t* ASource, std::uint8_t* ATarget,
                   const TImageFormatDescriptor& ASourceInfo, const TImageFormatDescriptor& ATargetInfo,
                   const TColor32Rec* ASourcePalette, TColor32Rec* ATargetPalette, std::uint8_t AReductionMask) {
  CheckImaging(!ASourceInfo.BlockCompressed && !ATargetInfo.BlockCompressed,
               "Row conversion needs two plain formats");
  const TRun R{ACount, ASource, ATarget, ASourceInfo, ATargetInfo, ASourceInfo.BytesPerPixel, ATargetInfo.BytesPerPixel};
  const TFamily From = FamilyOf(ASourceInfo), To = FamilyOf(ATargetInfo);
  if (From == famIndexed)
    CheckImaging(ASourcePalette != nullptr, "Indexed image without a palette");
  if (To == famIndexed)
    CheckImaging(ATargetPalette != nullptr, "Indexed target without a palette");
  switch (From) {
  case famChannel:
  case famFloat:
    if (To == famIndexed) {
      // Colour and float sources reach an indexed target through median cut with every action, so
      // each call counts and maps only its own pixels.
      QuantizeMedianCut(ACount, ASource, ATarget, ASourceInfo, ATargetInfo, ATargetInfo.PaletteSize, AReductionMask,
                        ATargetPalette, qaAll);
    } else if (From == famChannel) {
      if (To == famChannel)
        ChannelToChannel(R);
      else if (To == famGray)
        ChannelToGray(R);
      else
        ChannelToFloat(R);
    } else {
      if (To == famChannel)
        FloatToChannel(R);
      else if (To == famGray)
        FloatToGray(R);
      else
        FloatToFloat(R);
    }
    break;
  case famGray:
    if (To == famIndexed)
      GrayToIndexed(R, ATargetPalette);
    else if (To == famGray)
      GrayToGray(R);
    else if (To == famFloat)
      GrayToFloat(R);
    else
      GrayToChannel(R);
    break;
  case famIndexed:
    if (To == famIndexed)
      IndexedToIndexed(R, ASourcePalette, ATargetPalette);
    else if (To == famGray)
      IndexedToGray(R, ASourcePalette);
    else if (To == famFloat)
      IndexedToFloat(R, ASourcePalette);
    else
      IndexedToChannel(R, ASourcePalette);
    break;
  }
}

} // namespace Vorlane
