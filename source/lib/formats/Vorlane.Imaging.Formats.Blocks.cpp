/*
 * Converts whole images between the 4x4 block-compressed formats DXT1, DXT3, DXT5, BTC, ATI1N and
 * ATI2N and their plain formats, A8R8G8B8 or Gray8. Decoding walks the blocks in row order. For
 * each block it builds a small colour or value table from the block's endpoints and picks one
 * entry per pixel by its packed index bits. Encoding gathers each 4x4 tile, chooses endpoints and
 * stores the index of the nearest table entry for each pixel. ConvertCompressedImage joins the
 * two: a block source is decoded into a temporary plain image, and a block target is reached by
 * converting to its plain format, adjusting the size and encoding.
 */
#include "Vorlane.Imaging.Formats.Blocks.h"

#include "Vorlane.Imaging.Formats.h"
#include "Vorlane.Imaging.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include <endian.h>

namespace Vorlane {

namespace {

// Reads a little-endian 16-bit value; block fields store the low byte first.
std::uint16_t Load16(const std::uint8_t* P) { return std::uint16_t(P[0] | P[1] << 8); }
// Reads a little-endian 32-bit value; the top byte is widened before its shift so bit 31 is not
// set through a signed int.
std::uint32_t Load32(const std::uint8_t* P) { return std::uint32_t(P[0] | P[1] << 8 | P[2] << 16) | std::uint32_t(P[3]) << 24; }
// Writes the low byte first, the order Load16 reads.
void Store16(std::uint8_t* P, std::uint16_t V) {
  P[0] = std::uint8_t(V);
  P[1] = std::uint8_t(V >> 8);
}
void Store32(std::uint8_t* P, std::uint32_t V) {
  for (int I = 0; I < 4; ++I)
    P[I] = std::uint8_t(V >> (8 * I));
}

// One colour widened to 8-bit channels, held as 32-bit so the weighted sums in the blends cannot
// overflow.
struct TRGB {
  std::uint32_t R, G, B;
};

/// The 5- and 6-bit channel values widened to 8 bits (v x 255 / max, truncated).
struct TExpandTables {
  std::uint8_t Five[32];
  std::uint8_t Six[64];
};

// Built at compile time; for example five-bit 16 gives 4080/31 = 131 and six-bit 32 gives 8160/63
// = 129.
constexpr TExpandTables Expand = [] {
  TExpandTables T{};
  for (std::uint32_t V = 0; V < 32; ++V)
    T.Five[V] = std::uint8_t(V * 255u / 31u);
  for (std::uint32_t V = 0; V < 64; ++V)
    T.Six[V] = std::uint8_t(V * 255u / 63u);
  return T;
}();

// Splits a 5:6:5 value, red in the top five bits and blue in the low five, and widens each part
// through the tables; 0xFFFF gives 255, 255, 255.
TRGB Expand565(std::uint16_t C) { return {Expand.Five[C >> 11], Expand.Six[(C >> 5) & 63u], Expand.Five[C & 31u]}; }

// Packs 8-bit channels as ARGB with alpha in the top byte; callers keep each channel below 256.
std::uint32_t Pack(std::uint32_t R, std::uint32_t G, std::uint32_t B, std::uint32_t A) {
  return A << 24 | R << 16 | G << 8 | B;
}

/// The four ARGB entries of a colour block.
void ColorTable(std::uint16_t AColor0, std::uint16_t AColor1, bool AFourColor, std::uint32_t ATable[4]) {
  const TRGB C0 = Expand565(AColor0), C1 = Expand565(AColor1);
  ATable[0] = Pack(C0.R, C0.G, C0.B, 255);
  ATable[1] = Pack(C1.R, C1.G, C1.B, 255);
  // Four-colour mode blends at one and two thirds with rounding: red 255 and 0 give 170 in entry 2
  // and 85 in entry 3.
  if (AFourColor) {
    ATable[2] = Pack((2 * C0.R + C1.R + 1) / 3, (2 * C0.G + C1.G + 1) / 3, (2 * C0.B + C1.B + 1) / 3, 255);
    ATable[3] = Pack((C0.R + 2 * C1.R + 1) / 3, (C0.G + 2 * C1.G + 1) / 3, (C0.B + 2 * C1.B + 1) / 3, 255);
  } else {
    // Three-colour mode puts the truncated midpoint in entry 2 and gives entry 3 alpha 0, the
    // entry used for transparent pixels.
    ATable[2] = Pack((C0.R + C1.R) >> 1, (C0.G + C1.G) >> 1, (C0.B + C1.B) >> 1, 255);
    ATable[3] = Pack((C0.R + 2 * C1.R + 1) / 3, (C0.G + 2 * C1.G + 1) / 3, (C0.B + 2 * C1.B + 1) / 3, 0);
  }
}

// Fills the eight values picked by 3-bit indices. With A0 above A1 the six inner entries step in
// sevenths, so 255 and 0 give 219 in entry 2; otherwise four entries step in fifths and the last
// two are the fixed values 0 and 255.
void BuildAlphaPalette(std::uint32_t A0, std::uint32_t A1, std::uint8_t ATable[8]) {
  ATable[0] = std::uint8_t(A0);
  ATable[1] = std::uint8_t(A1);
  if (A0 > A1) {
    for (std::uint32_t I = 1; I <= 6; ++I)
      ATable[I + 1] = std::uint8_t(((7 - I) * A0 + I * A1 + 3) / 7);
  } else {
    for (std::uint32_t I = 1; I <= 4; ++I)
      ATable[I + 1] = std::uint8_t(((5 - I) * A0 + I * A1 + 2) / 5);
    ATable[6] = 0;
    ATable[7] = 255;
  }
}

// Reads six bytes little-endian into the low 48 bits, room for sixteen 3-bit indices.
std::uint64_t Load48(const std::uint8_t* P) {
  std::uint64_t V = 0;
  for (int I = 5; I >= 0; --I)
    V = V << 8 | P[I];
  return V;
}

/// Writes the colour entries of one block into four ARGB rows.
void DecodeColorBlock(const std::uint8_t* ABlock, bool AAllowThreeColor, std::uint32_t* ARow, std::int64_t AStride) {
  // When three-colour blocks are allowed, the order of the two endpoint values chooses the mode:
  // four colours only when C0 is greater than C1.
  const std::uint16_t C0 = Load16(ABlock), C1 = Load16(ABlock + 2);
  std::uint32_t Table[4];
  ColorTable(C0, C1, !AAllowThreeColor || C0 > C1, Table);
  // Sixteen 2-bit indices, lowest bits first, in row order from the top-left pixel.
  std::uint32_t Indices = Load32(ABlock + 4);
  // ARow advances by AStride pixels, so the four rows land in consecutive rows of the full image.
  for (int Y = 0; Y < 4; ++Y, ARow += AStride)
    for (int X = 0; X < 4; ++X, Indices >>= 2)
      ARow[X] = Table[Indices & 3];
}

// Decodes an 8-byte block of two endpoints and sixteen 3-bit indices into sixteen values in row
// order.
void DecodeValueBlock(const std::uint8_t* ABlock, std::uint8_t AValues[16]) {
  std::uint8_t Table[8];
  BuildAlphaPalette(ABlock[0], ABlock[1], Table);
  std::uint64_t Indices = Load48(ABlock + 2);
  for (int N = 0; N < 16; ++N, Indices >>= 3)
    AValues[N] = Table[Indices & 7];
}

// ---- Encoding ----------------------------------------------------------------

struct TBlockPixels {
  // The tile in row order in three forms: the truncated 5:6:5 values used as endpoints, the alpha
  // bytes, and the full ARGB values used for distances.
  std::uint16_t Color565[16];
  std::uint8_t Alpha[16];
  std::uint32_t Color[16];
};

// Copies the 4x4 tile whose top-left pixel is ASource and whose rows are AStride pixels apart.
// Each channel keeps its top bits, so 0xFF804020 gives red 16, green 16 and blue 4, packed as
// 16<<11 | 16<<5 | 4 = 33284.
TBlockPixels GatherBlock(const std::uint32_t* ASource, std::int64_t AStride) {
  TBlockPixels B;
  for (int N = 0; N < 16; ++N) {
    const std::uint32_t C = ASource[(N / 4) * AStride + N % 4];
    B.Color[N] = C;
    B.Alpha[N] = std::uint8_t(C >> 24);
    B.Color565[N] = std::uint16_t(((C >> 19) & 31) << 11 | ((C >> 10) & 63) << 5 | ((C >> 3) & 31));
  }
  return B;
}

// Squared RGB distance with alpha ignored; the largest value, 3*255*255 = 195075, fits an int32.
std::int32_t ColorDistance(std::uint32_t A, std::uint32_t B) {
  const std::int32_t R = std::int32_t((A >> 16) & 255) - std::int32_t((B >> 16) & 255);
  const std::int32_t G = std::int32_t((A >> 8) & 255) - std::int32_t((B >> 8) & 255);
  const std::int32_t Bl = std::int32_t(A & 255) - std::int32_t(B & 255);
  return R * R + G * G + Bl * Bl;
}

// Tries all 120 pixel pairs and keeps the pair farthest apart, with the first pair found winning
// ties. Best starts at -1, so a flat tile still takes pixels 0 and 1.
void FindColorEndpoints(const TBlockPixels& B, std::uint16_t& AColor0, std::uint16_t& AColor1) {
  std::int32_t Best = -1;
  int BestI = 0, BestJ = 1;
  for (int I = 0; I < 16; ++I)
    for (int J = I + 1; J < 16; ++J) {
      const std::int32_t D = ColorDistance(B.Color[I], B.Color[J]);
      if (D > Best) {
        Best = D;
        BestI = I;
        BestJ = J;
      }
    }
  // The endpoints are the 5:6:5 forms of those two pixels themselves.
  AColor0 = B.Color565[BestI];
  AColor1 = B.Color565[BestJ];
}

// Packs, for each pixel, the index of the nearest table entry, two bits per pixel in row order;
// ties keep the lower index.
std::uint32_t ComputeColorIndices(std::uint16_t AColor0, std::uint16_t AColor1, bool AFourColor, const TBlockPixels& B) {
  std::uint32_t Table[4];
  ColorTable(AColor0, AColor1, AFourColor, Table);
  const int Entries = AFourColor ? 4 : 3;
  std::uint32_t Indices = 0;
  for (int N = 0; N < 16; ++N) {
    std::uint32_t Index = 0;
    // In three-colour mode a pixel with alpha below 128 takes entry 3, whose alpha is 0; the other
    // pixels search only entries 0 to 2.
    if (!AFourColor && B.Alpha[N] < 128) {
      Index = 3;
    } else {
      std::int32_t Best = ColorDistance(B.Color[N], Table[0]);
      for (int E = 1; E < Entries; ++E) {
        const std::int32_t D = ColorDistance(B.Color[N], Table[E]);
        if (D < Best) {
          Best = D;
          Index = std::uint32_t(E);
        }
      }
    }
    Indices |= Index << (2 * N);
  }
  return Indices;
}

// Writes an 8-byte colour block: two endpoints, then 32 index bits. Transparency is used only when
// it is allowed and at least one alpha is below 128.
void EncodeColorBlock(const TBlockPixels& B, bool AAllowTransparent, std::uint8_t* AOut) {
  bool Transparent = false;
  if (AAllowTransparent)
    for (int N = 0; N < 16; ++N)
      Transparent |= B.Alpha[N] < 128;
  std::uint16_t C0, C1;
  FindColorEndpoints(B, C0, C1);
  // The decoder reads three-colour mode from C0 <= C1, so transparent blocks need C0 not above C1
  // and opaque ones need C0 not below it. With equal endpoints every table entry has the same
  // colour and each opaque pixel gets index 0, so reading the block in three-colour mode still
  // gives the same colours.
  if (Transparent ? C0 > C1 : C0 < C1)
    std::swap(C0, C1);
  Store16(AOut, C0);
  Store16(AOut + 2, C1);
  Store32(AOut + 4, ComputeColorIndices(C0, C1, !Transparent, B));
}

// Always builds the eight-step palette, so callers pass A0 >= A1. Indices take three bits per
// pixel, and the 48 bits are written as six bytes, low byte first.
void EncodeAlphaIndices(std::uint8_t A0, std::uint8_t A1, const std::uint8_t AValues[16], std::uint8_t* AOut) {
  std::uint8_t Table[8];
  Table[0] = A0;
  Table[1] = A1;
  for (std::uint32_t I = 1; I <= 6; ++I)
    Table[I + 1] = std::uint8_t(((7 - I) * A0 + I * A1 + 3) / 7);
  std::uint64_t Indices = 0;
  for (int N = 0; N < 16; ++N) {
    std::uint64_t Index = 0;
    int Best = std::abs(int(AValues[N]) - int(Table[0]));
    for (int E = 1; E < 8; ++E) {
      const int D = std::abs(int(AValues[N]) - int(Table[E]));
      if (D < Best) {
        Best = D;
        Index = std::uint64_t(E);
      }
    }
    Indices |= Index << (3 * N);
  }
  for (int I = 0; I < 6; ++I)
    AOut[I] = std::uint8_t(Indices >> (8 * I));
}

// Writes an 8-byte value block: maximum, minimum, then indices. When Max equals Min the decoder
// takes the five-step palette, but every encoded index is then 0, which decodes to A0, the shared
// value.
void EncodeValueBlock(const std::uint8_t AValues[16], std::uint8_t* AOut) {
  std::uint8_t Max = AValues[0], Min = AValues[0];
  for (int N = 1; N < 16; ++N) {
    Max = std::max(Max, AValues[N]);
    Min = std::min(Min, AValues[N]);
  }
  AOut[0] = Max;
  AOut[1] = Min;
  EncodeAlphaIndices(Max, Min, AValues, AOut + 2);
}

} // namespace

/// One DXT3 or DXT5 block into four rows of ARGB pixels: the colour table
/// without alpha and the alpha values already in the top byte, so that each
/// pixel is one or-ed pair of table entries.
template <bool AExplicitAlpha>
void DecodeColorAlphaBlock(const std::uint8_t* ABlock, std::uint32_t* ARow, std::int64_t AStride) {
  // The colour endpoints sit at bytes 8 and 10, after the 8 alpha bytes, and the colour part is
  // always read with four colours.
  std::uint32_t Colors[4];
  ColorTable(Load16(ABlock + 8), Load16(ABlock + 10), true, Colors);
  for (std::uint32_t& C : Colors)
    C &= 0x00FFFFFFu;
  // The 8 alpha bytes read as one little-endian value: DXT3 keeps sixteen 4-bit alphas here, while
  // DXT5 keeps its two endpoints in the low 16 bits.
  std::uint64_t Alpha;
  std::memcpy(&Alpha, ABlock, 8);
  Alpha = le64toh(Alpha);
  std::uint32_t AlphaTable[8];
  // DXT5 alphas are shifted into the top byte once, so the pixel loop only ors them in.
  if constexpr (!AExplicitAlpha) {
    std::uint8_t Values[8];
    BuildAlphaPalette(ABlock[0], ABlock[1], Values);
    for (int I = 0; I < 8; ++I)
      AlphaTable[I] = std::uint32_t(Values[I]) << 24;
    Alpha >>= 16; // 16 indices of 3 bits
  }
  std::uint32_t Indices = Load32(ABlock + 12);
  for (int Y = 0; Y < 4; ++Y, ARow += AStride) {
    for (int X = 0; X < 4; ++X, Indices >>= 2) {
      std::uint32_t A;
      if constexpr (AExplicitAlpha) {
        // A 4-bit alpha times 17: 15 gives 255 and 8 gives 136.
        A = std::uint32_t(Alpha & 15u) * 17u << 24;
        Alpha >>= 4;
      } else {
        A = AlphaTable[Alpha & 7u];
        Alpha >>= 3;
      }
      ARow[X] = Colors[Indices & 3u] | A;
    }
  }
}

// Decodes only whole blocks, W/4 by H/4 of them, so for sizes not divisible by 4 the edge pixels
// keep whatever the target held. BTC and ATI1N write one byte per pixel; the other formats write
// four.
void DecodeBlockImage(const TImageData& AImage, std::uint8_t* ATarget, TImageFormatId AFormat) {
  const std::int64_t W = AImage.Width, H = AImage.Height;
  const std::int64_t BlocksX = W / 4, BlocksY = H / 4;
  const std::uint8_t* Block = AImage.Bits.get();
  // The two most common formats run a loop of their own, without the choice per block.
  if (AFormat == ifDXT5 || AFormat == ifDXT3) {
    // Both instances have one signature, so the function is chosen once, outside the loops.
    const auto Decode = AFormat == ifDXT5 ? DecodeColorAlphaBlock<false> : DecodeColorAlphaBlock<true>;
    for (std::int64_t BY = 0; BY < BlocksY; ++BY) {
      // Each block row covers four pixel rows, so it starts at pixel BY*4*W.
      std::uint32_t* Row = reinterpret_cast<std::uint32_t*>(ATarget) + BY * 4 * W;
      for (std::int64_t BX = 0; BX < BlocksX; ++BX, Block += 16)
        Decode(Block, Row + BX * 4, W);
    }
    return;
  }
  for (std::int64_t BY = 0; BY < BlocksY; ++BY)
    for (std::int64_t BX = 0; BX < BlocksX; ++BX) {
      // Offset of the block's top-left pixel, in pixels; BTC and ATI1N use it as a byte offset
      // because their target has one byte per pixel.
      const std::int64_t Origin = BY * 4 * W + BX * 4;
      switch (AFormat) {
      case ifDXT1:
        DecodeColorBlock(Block, true, reinterpret_cast<std::uint32_t*>(ATarget) + Origin, W);
        Block += 8;
        break;
      // BTC holds two grey levels and a 16-bit mask; a set bit selects Block[1] for that pixel.
      case ifBTC: {
        const std::uint16_t Mask = Load16(Block + 2);
        for (int N = 0; N < 16; ++N)
          ATarget[Origin + (N / 4) * W + N % 4] = (Mask >> N) & 1 ? Block[1] : Block[0];
        Block += 4;
        break;
      }
      case ifATI1N: {
        std::uint8_t Values[16];
        DecodeValueBlock(Block, Values);
        for (int N = 0; N < 16; ++N)
          ATarget[Origin + (N / 4) * W + N % 4] = Values[N];
        Block += 8;
        break;
      }
      // ATI2N holds two value blocks, red then green; blue is set to 0 and alpha to 255.
      case ifATI2N: {
        std::uint8_t Red[16], Green[16];
        DecodeValueBlock(Block, Red);
        DecodeValueBlock(Block + 8, Green);
        std::uint32_t* Row = reinterpret_cast<std::uint32_t*>(ATarget) + Origin;
        for (int N = 0; N < 16; ++N)
          Row[(N / 4) * W + N % 4] = Pack(Red[N], Green[N], 0, 255);
        Block += 16;
        break;
      }
      // Any other format stops here and nothing further is written.
      default:
        return;
      }
    }
}

// Walks the blocks in the same order as DecodeBlockImage, advancing Out by each block's size.
// ASource has one byte per pixel for BTC and ATI1N and four bytes for the other formats.
void EncodeBlockImage(const std::uint8_t* ASource, TImageData& AImage, TImageFormatId AFormat) {
  const std::int64_t W = AImage.Width, H = AImage.Height;
  std::uint8_t* Out = AImage.Bits.get();
  for (std::int64_t BY = 0; BY < H / 4; ++BY)
    for (std::int64_t BX = 0; BX < W / 4; ++BX) {
      const std::int64_t Origin = BY * 4 * W + BX * 4;
      if (AFormat == ifBTC || AFormat == ifATI1N) {
        std::uint8_t V[16];
        for (int N = 0; N < 16; ++N)
          V[N] = ASource[Origin + (N / 4) * W + N % 4];
        if (AFormat == ifATI1N) {
          EncodeValueBlock(V, Out);
          Out += 8;
          continue;
        }
        // BTC splits on the truncated mean, and pixels above it set their mask bit. For eight
        // pixels of 10 and eight of 30 the mean is 20, so the block stores 10 and 30.
        std::uint32_t Sum = 0;
        for (int N = 0; N < 16; ++N)
          Sum += V[N];
        const std::uint32_t Mean = Sum / 16;
        std::uint32_t HighSum = 0, HighCount = 0, LowSum = 0, LowCount = 0;
        std::uint16_t Mask = 0;
        for (int N = 0; N < 16; ++N)
          if (V[N] > Mean) {
            Mask = std::uint16_t(Mask | 1u << N);
            HighSum += V[N];
            ++HighCount;
          } else {
            LowSum += V[N];
            ++LowCount;
          }
        // A side with no pixels stores 0. A flat tile sets no mask bit, so its stored high level
        // of 0 is never selected.
        Out[0] = std::uint8_t(std::min(255u, LowCount ? LowSum / LowCount : 0u));
        Out[1] = std::uint8_t(std::min(255u, HighCount ? HighSum / HighCount : 0u));
        Store16(Out + 2, Mask);
        Out += 4;
        continue;
      }
      const TBlockPixels B = GatherBlock(reinterpret_cast<const std::uint32_t*>(ASource) + Origin, W);
      switch (AFormat) {
      case ifDXT1:
        EncodeColorBlock(B, true, Out);
        Out += 8;
        break;
      // DXT3 keeps the top four bits of each alpha, four to a 16-bit row with the first pixel in
      // the lowest nibble; the decoder's factor of 17 turns 0xF0 back into 255.
      case ifDXT3:
        for (int Y = 0; Y < 4; ++Y) {
          std::uint16_t Row = 0;
          for (int X = 0; X < 4; ++X)
            Row = std::uint16_t(Row | (B.Alpha[Y * 4 + X] >> 4) << (4 * X));
          Store16(Out + 2 * Y, Row);
        }
        // The colour part is encoded without transparency because alpha is stored separately.
        EncodeColorBlock(B, false, Out + 8);
        Out += 16;
        break;
      case ifDXT5:
        // DXT5 alpha is a value block on the alpha bytes, placed in front of the colour block.
        EncodeValueBlock(B.Alpha, Out);
        EncodeColorBlock(B, false, Out + 8);
        Out += 16;
        break;
      // The red and green bytes of the ARGB values are encoded as two value blocks.
      case ifATI2N: {
        std::uint8_t Red[16], Green[16];
        for (int N = 0; N < 16; ++N) {
          Red[N] = std::uint8_t(B.Color[N] >> 16);
          Green[N] = std::uint8_t(B.Color[N] >> 8);
        }
        EncodeValueBlock(Red, Out);
        EncodeValueBlock(Green, Out + 8);
        Out += 16;
        break;
      }
      default:
        return;
      }
    }
}

// Handles conversions where either side is block-compressed by going through a plain image. A
// block source is decoded; a block target is reached by converting, adjusting the size and
// encoding. Each branch assigns AImage only at its end.
void ConvertCompressedImage(TImageData& AImage, const TImageFormatDescriptor& ASource,
                            const TImageFormatDescriptor& ATarget) {
  TImageData Temp;
  if (ASource.BlockCompressed) {
    const TImageFormatDescriptor& Plain = *FormatDescriptor(ASource.PlainFormat);
    const std::int64_t PlainSize = Plain.DataSize(Plain.Id, AImage.Width, AImage.Height);
    // The cleared allocation is used when the blocks would not cover every pixel, when the plain
    // format has a palette, or when the data size is too large.
    if (PlainSize > MaxImageDataSize || Plain.PaletteSize > 0 || AImage.Width % 4 != 0 || AImage.Height % 4 != 0) {
      CreateImageData(AImage.Width, AImage.Height, ASource.PlainFormat, Temp); // raises for the oversized
    } else {
      // The blocks cover the whole image, so the decoder writes every byte and
      // the memory need not be cleared first.
      CreateImageDataForOverwrite(AImage.Width, AImage.Height, Plain.Id, Temp);
    }
    // Decoding uses AImage's dimensions, which are also Temp's.
    DecodeBlockImage(AImage, Temp.Bits.get(), ASource.Id);
    // A plain target needs only one ConvertImageData call on the decoded image.
    if (!ATarget.BlockCompressed) {
      ConvertImageData(Temp, ATarget.Id);
      AImage = Temp;
      return;
    }
  } else if (ATarget.BlockCompressed) {
    Temp = AImage; // shares the pixels; the image is replaced only at the end
  } else {
    return;
  }
  // The encoders read only the target's plain format, so any other plain input is converted first.
  if (Temp.Format != ATarget.PlainFormat)
    ConvertImageData(Temp, ATarget.PlainFormat);
  std::int32_t W = Temp.Width, H = Temp.Height;
  // The target format may require other dimensions; in that case a resized image is encoded
  // instead.
  ATarget.AdjustDimensions(ATarget.Id, W, H);
  if (W != Temp.Width || H != Temp.Height)
    ResizeImageData(Temp, W, H, 0);
  TImageData Result;
  // Result is allocated in the block format so that EncodeBlockImage can fill its bits.
  CreateImageData(Temp.Width, Temp.Height, ATarget.Id, Result);
  EncodeBlockImage(Temp.Bits.get(), Result, ATarget.Id);
  AImage = Result;
}

} // namespace Vorlane
