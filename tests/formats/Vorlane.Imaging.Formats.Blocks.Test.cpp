/*
 * Tests the block-compressed formats (DXT1, DXT3, DXT5, ATI1N, ATI2N and BTC) through
 * CreateImageData and ConvertImageData. Hand-made single blocks are decoded to their plain format
 * and checked pixel by pixel. Other tests check the encoders' choice of mode, the enlargement of
 * sizes that are not multiples of 4, and agreement with libsquish in both directions. DecodeOne
 * builds and converts a single block, and Pixel reads 4-byte pixels, so it is used only after
 * conversion to a 32-bit format.
 */
#include "Vorlane.Imaging.Formats.Blocks.h"

#include "Vorlane.Imaging.Formats.h"
#include "Vorlane.Imaging.h"

#include <gtest/gtest.h>
#include <squish.h>

#include <cstdlib>
#include <cstring>
#include <random>

namespace Vorlane {
namespace {

/// A 4x4 block image holding ABlock, decoded to its plain format.
TImageData DecodeOne(TImageFormatId AFormat, std::initializer_list<std::uint8_t> ABlock) {
  TImageData Image;
  EXPECT_TRUE(CreateImageData(4, 4, AFormat, Image));
  // The block must fill the whole 4x4 image exactly.
  EXPECT_EQ(std::size_t(Image.Size), ABlock.size());
  std::copy(ABlock.begin(), ABlock.end(), Image.Bits.get());
  EXPECT_TRUE(ConvertImageData(Image, FormatDescriptor(AFormat)->PlainFormat));
  return Image;
}

std::uint32_t Pixel(const TImageData& AImage, int AX, int AY) {
  std::uint32_t V;
  // Assumes 4 bytes per pixel. The copied value has alpha in its top byte and blue in its lowest.
  std::memcpy(&V, AImage.Bits.get() + (AY * AImage.Width + AX) * 4, 4);
  return V;
}

TEST(BlockFormats, DXT1ColourTables) {
  // Indices 0, 1, 2, 3 from left to right in every row.
  const TImageData Four = DecodeOne(ifDXT1, {0x00, 0xF8, 0x1F, 0x00, 0xE4, 0xE4, 0xE4, 0xE4});
  for (int Y = 0; Y < 4; ++Y) {
    EXPECT_EQ(Pixel(Four, 0, Y), 0xFFFF0000u);
    EXPECT_EQ(Pixel(Four, 1, Y), 0xFF0000FFu);
    // Index 2 takes two thirds of pixel 0's colour and one third of pixel 1's: 255 x 2/3 = 170
    // (0xAA) and 255/3 = 85 (0x55).
    EXPECT_EQ(Pixel(Four, 2, Y), 0xFFAA0055u);
    EXPECT_EQ(Pixel(Four, 3, Y), 0xFF5500AAu);
  }
  const TImageData Three = DecodeOne(ifDXT1, {0x1F, 0x00, 0x00, 0xF8, 0xE4, 0xE4, 0xE4, 0xE4});
  // With the endpoints swapped, index 2 is their midpoint: 255/2 rounds down to 0x7F.
  EXPECT_EQ(Pixel(Three, 2, 0), 0xFF7F007Fu);
  EXPECT_EQ(Pixel(Three, 3, 0), 0x00AA0055u); // transparent, colour kept
}

TEST(BlockFormats, ValueTables) {
  // DXT5 alpha with indices 0..7 in the first eight pixels (3 bits each).
  auto AlphaRow = [](std::uint8_t A0, std::uint8_t A1) {
    const TImageData Image = DecodeOne(ifDXT5, {A0, A1, 0x88, 0xC6, 0xFA, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    std::vector<int> Alphas;
    // Starts at 2, because indices 0 and 1 just return the endpoints.
    for (int N = 2; N < 8; ++N)
      Alphas.push_back(int(Pixel(Image, N % 4, N / 4) >> 24));
    return Alphas;
  };
  // A0 > A1 selects eight values, rounded to nearest: 255 x 6/7 = 218.6 gives 219, and 255 x 5/7 =
  // 182.1 gives 182.
  EXPECT_EQ(AlphaRow(255, 0), (std::vector<int>{219, 182, 146, 109, 73, 36}));
  // A0 <= A1 selects six values in fifths (51, 102, 153, 204), and indices 6 and 7 are fixed at 0
  // and 255.
  EXPECT_EQ(AlphaRow(0, 255), (std::vector<int>{51, 102, 153, 204, 0, 255}));

  // ATI1N uses the same alpha table but decodes to Gray8, so Bits[2] is index 2, or 219.
  const TImageData Ati = DecodeOne(ifATI1N, {255, 0, 0x88, 0xC6, 0xFA, 0, 0, 0});
  EXPECT_EQ(Ati.Format, ifGray8);
  EXPECT_EQ(Ati.Bits[2], 219);
  EXPECT_EQ(Ati.Bits[8], 255); // index 0 again
  // Both channel blocks have equal endpoints, so they are constant. The first channel (10) lands
  // in red and the second (20) in green, with blue 0 and alpha 0xFF.
  const TImageData Ati2 = DecodeOne(ifATI2N, {10, 10, 0, 0, 0, 0, 0, 0, 20, 20, 0, 0, 0, 0, 0, 0});
  EXPECT_EQ(Pixel(Ati2, 3, 3), 0xFF0A1400u);
}

TEST(BlockFormats, DXT3ExplicitAlpha) {
  // Each 4-bit alpha, low nibble first, is scaled by 17: nibbles 1 and 3 give 0x11 and 0x33, and a
  // nibble of 15 gives 0xFF.
  const TImageData Image = DecodeOne(ifDXT3, {0x10, 0x32, 0xFF, 0xFF, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0});
  EXPECT_EQ(Pixel(Image, 0, 0), 0x00FFFFFFu);
  EXPECT_EQ(Pixel(Image, 1, 0), 0x11FFFFFFu);
  EXPECT_EQ(Pixel(Image, 3, 0), 0x33FFFFFFu);
  EXPECT_EQ(Pixel(Image, 0, 1), 0xFFFFFFFFu);
}

TEST(BlockFormats, BTCEncoding) {
  TImageData Gray;
  ASSERT_TRUE(CreateImageData(4, 4, ifGray8, Gray));
  for (int N = 0; N < 16; ++N)
    Gray.Bits[N] = N % 2 ? 200 : 10;
  TImageData Block = Gray;
  ASSERT_TRUE(ConvertImageData(Block, ifBTC));
  // The encoder stores the low value, then the high value, then a 16-bit mask with a bit set for
  // each high pixel: odd pixels give 0xAAAA.
  EXPECT_EQ(Block.Bits[0], 10);
  EXPECT_EQ(Block.Bits[1], 200);
  EXPECT_EQ(Block.Bits[2] | Block.Bits[3] << 8, 0xAAAA);
  // With only two values in the block, decoding restores it exactly.
  ASSERT_TRUE(ConvertImageData(Block, ifGray8));
  EXPECT_EQ(std::memcmp(Block.Bits.get(), Gray.Bits.get(), 16), 0);

  std::memset(Gray.Bits.get(), 77, 16);
  ASSERT_TRUE(ConvertImageData(Gray, ifBTC));
  // A uniform block keeps its value as the low value, with the high value and the mask both 0.
  EXPECT_EQ(Gray.Bits[0], 77);
  EXPECT_EQ(Gray.Bits[1], 0);
  EXPECT_EQ(Gray.Bits[2] | Gray.Bits[3] << 8, 0);
}

TEST(BlockFormats, DXT1EncoderChoosesModeByAlpha) {
  TImageData Image;
  ASSERT_TRUE(CreateImageData(4, 4, ifA8R8G8B8, Image));
  for (int N = 0; N < 16; ++N) {
    // Every pixel has alpha 0x80, with red rising and blue falling across the block.
    const std::uint32_t C = 0x80000000u | std::uint32_t(N * 16) << 16 | std::uint32_t(255 - N * 16);
    std::memcpy(Image.Bits.get() + 4 * N, &C, 4);
  }
  TImageData Opaque = Image;
  ASSERT_TRUE(ConvertImageData(Opaque, ifDXT1));
  // Opaque input selects four-colour mode, where the first endpoint is not below the second.
  EXPECT_GE(Opaque.Bits[0] | Opaque.Bits[1] << 8, Opaque.Bits[2] | Opaque.Bits[3] << 8);

  // Alpha 127 on pixel 5 forces three-colour mode, where the first endpoint is not above the
  // second and index 3 is transparent.
  Image.Bits[4 * 5 + 3] = 127;
  ASSERT_TRUE(ConvertImageData(Image, ifDXT1));
  EXPECT_LE(Image.Bits[0] | Image.Bits[1] << 8, Image.Bits[2] | Image.Bits[3] << 8);
  std::uint32_t Indices;
  // The index word follows the two 16-bit endpoints. Only pixel 5, at bits 10 to 11, uses index 3.
  std::memcpy(&Indices, Image.Bits.get() + 4, 4);
  EXPECT_EQ((Indices >> 10) & 3, 3u);
  for (int N = 0; N < 16; ++N) {
    if (N != 5) {
      EXPECT_NE((Indices >> (2 * N)) & 3, 3u) << N;
    }
  }
}

TEST(BlockFormats, EncodingOddSizesGoesThroughNearestEnlargement) {
  TImageData Image;
  ASSERT_TRUE(CreateImageData(5, 5, ifA8R8G8B8, Image));
  for (int Y = 0; Y < 5; ++Y)
    for (int X = 0; X < 5; ++X) {
      const std::uint32_t C = X == 4 ? 0xFF0000FFu : 0xFFFF0000u;
      std::memcpy(Image.Bits.get() + (Y * 5 + X) * 4, &C, 4);
    }
  ASSERT_TRUE(ConvertImageData(Image, ifDXT1));
  // 5x5 is enlarged to the next multiple of 4, giving 8x8 and four blocks of 8 bytes, or 32 bytes.
  EXPECT_EQ(Image.Width, 8);
  EXPECT_EQ(Image.Height, 8);
  EXPECT_EQ(Image.Size, 32);
  ASSERT_TRUE(ConvertImageData(Image, ifA8R8G8B8));
  // 5 columns stretched to 8: destination columns 7 and up sample source column 4.
  EXPECT_EQ(Pixel(Image, 6, 0), 0xFFFF0000u);
  EXPECT_EQ(Pixel(Image, 7, 0), 0xFF0000FFu);
}

// libsquish expands 565 endpoints by bit replication and interpolates without
// our rounding, so its pixels may differ from ours by a few steps.
class BlockOracle : public ::testing::TestWithParam<std::pair<TImageFormatId, int>> {};

TEST_P(BlockOracle, DecodesLikeLibsquish) {
  // Random bytes serve as block data and are decoded by libsquish and by the converter. libsquish
  // writes RGBA while ours is BGRA, hence the crossed channel indices.
  const auto [Format, Flags] = GetParam();
  constexpr int Side = 32;
  // A fixed seed makes any failing pixel reproducible.
  std::mt19937 Random(1234);
  TImageData Image;
  ASSERT_TRUE(CreateImageData(Side, Side, Format, Image));
  for (std::int64_t I = 0; I < Image.Size; ++I)
    Image.Bits[I] = std::uint8_t(Random());
  std::vector<std::uint8_t> Rgba(Side * Side * 4);
  squish::DecompressImage(Rgba.data(), Side, Side, Image.Bits.get(), Flags);
  TImageData Decoded = Image;
  ASSERT_TRUE(ConvertImageData(Decoded, ifA8R8G8B8));
  for (int I = 0; I < Side * Side; ++I) {
    const std::uint8_t* Ours = Decoded.Bits.get() + 4 * I;
    const std::uint8_t* Theirs = Rgba.data() + 4 * I;
    ASSERT_NEAR(Ours[3], Theirs[3], 1) << "pixel " << I;
    if (Theirs[3] == 0 && Format == ifDXT1)
      continue; // their transparent texel is black, ours keeps the colour
    ASSERT_NEAR(Ours[2], Theirs[0], 2) << "pixel " << I;
    ASSERT_NEAR(Ours[1], Theirs[1], 2) << "pixel " << I;
    ASSERT_NEAR(Ours[0], Theirs[2], 2) << "pixel " << I;
  }
}

TEST_P(BlockOracle, EncodesBlocksLibsquishReadsBack) {
  const auto [Format, Flags] = GetParam();
  constexpr int Side = 16;
  std::mt19937 Random(99);
  TImageData Image;
  ASSERT_TRUE(CreateImageData(Side, Side, ifA8R8G8B8, Image));
  for (std::int64_t I = 0; I < Image.Size; ++I)
    Image.Bits[I] = std::uint8_t(Random() | (I % 4 == 3 && Format != ifDXT1 ? 0 : 0x80));
  TImageData Block = Image;
  ASSERT_TRUE(ConvertImageData(Block, Format));
  std::vector<std::uint8_t> Rgba(Side * Side * 4);
  squish::DecompressImage(Rgba.data(), Side, Side, Block.Bits.get(), Flags);
  ASSERT_TRUE(ConvertImageData(Block, ifA8R8G8B8));
  for (int I = 0; I < Side * Side; ++I) {
    // Only red and alpha are compared against libsquish's output.
    ASSERT_NEAR(Block.Bits[4 * I + 2], Rgba[4 * I], 2) << I;
    ASSERT_NEAR(Block.Bits[4 * I + 3], Rgba[4 * I + 3], 1) << I;
  }
}

// Each instance is named after its format descriptor's Name.
INSTANTIATE_TEST_SUITE_P(Dxt, BlockOracle,
                         ::testing::Values(std::pair{ifDXT1, int(squish::kDxt1)}, std::pair{ifDXT3, int(squish::kDxt3)},
                                           std::pair{ifDXT5, int(squish::kDxt5)}),
                         [](const auto& AInfo) { return std::string(FormatDescriptor(AInfo.param.first)->Name); });

} // namespace
} // namespace Vorlane
