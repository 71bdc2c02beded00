#include "Vorlane.Imaging.Formats.Quantize.h"

#include "Vorlane.Imaging.Formats.h"
#include "Vorlane.Imaging.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>

namespace Vorlane {
namespace {

TImageData ArgbImage(const std::vector<std::uint32_t>& APixels) {
  TImageData Image;
  EXPECT_TRUE(CreateImageData(std::int32_t(APixels.size()), 1, ifA8R8G8B8, Image));
  std::memcpy(Image.Bits.get(), APixels.data(), APixels.size() * 4);
  return Image;
}

TEST(MedianCut, FewColoursConvertWithoutLoss) {
  std::vector<std::uint32_t> Pixels;
  for (std::uint32_t C = 0; C < 200; ++C)
    for (std::uint32_t K = 0; K <= C % 3; ++K)
      Pixels.push_back(0xFF000000u | C << 16 | (C * 7 % 256) << 8 | (255 - C));
  TImageData Image = ArgbImage(Pixels);
  ASSERT_TRUE(ConvertImageData(Image, ifIndex8));
  for (std::size_t I = 0; I < Pixels.size(); ++I)
    ASSERT_EQ(Image.Palette[Image.Bits[I]].Color(), Pixels[I]) << I;
  // Ordered by frequency: colours seen three times come first.
  std::map<std::uint32_t, int> Counts;
  for (std::uint32_t P : Pixels)
    ++Counts[P];
  EXPECT_EQ(Counts[Image.Palette[0].Color()], 3);
  EXPECT_EQ(Counts[Image.Palette[199].Color()], 1);
  EXPECT_EQ(Image.Palette[200].Color(), 0xFF000000u);
  EXPECT_EQ(Image.Palette[255].Color(), 0xFF000000u);
}

TEST(MedianCut, OneColour) {
  TImageData Image = ArgbImage(std::vector<std::uint32_t>(10, 0x80102030u));
  ASSERT_TRUE(ConvertImageData(Image, ifIndex8));
  EXPECT_EQ(Image.Palette[0].Color(), 0x80102030u);
  for (int I = 0; I < 10; ++I)
    EXPECT_EQ(Image.Bits[I], 0);
  EXPECT_EQ(Image.Palette[1].Color(), 0xFF000000u);
}

TEST(MedianCut, FirstSplitAndMask) {
  const TImageData Image = ArgbImage({0xFF000000u, 0xFF00FF00u});
  const TImageFormatDescriptor& Src = *FormatDescriptor(ifA8R8G8B8);
  const TImageFormatDescriptor& Dst = *FormatDescriptor(ifIndex8);
  TColor32Rec Palette[2];
  std::uint8_t Indices[2];
  QuantizeMedianCut(2, Image.Bits.get(), Indices, Src, Dst, 2, 255, Palette);
  EXPECT_NE(Indices[0], Indices[1]);

  // With mask 0xF0, red 17 and red 30 fall into one colour.
  const TImageData Close = ArgbImage({0xFF110000u, 0xFF1E0000u, 0xFFFFFFFFu});
  TColor32Rec Palette3[2];
  std::uint8_t Three[3];
  QuantizeMedianCut(3, Close.Bits.get(), Three, Src, Dst, 1, 0xF0, Palette3); // count raised to 2
  EXPECT_EQ(Three[0], Three[1]);
  EXPECT_NE(Three[0], Three[2]);
}

/// Indices of AImage after one median cut to AColors entries; APalette receives the palette.
std::vector<std::uint8_t> Quantize(const TImageData& AImage, std::int32_t AColors, std::vector<TColor32Rec>& APalette,
                                   std::uint32_t AActions = qaAll) {
  std::vector<std::uint8_t> Indices(std::size_t(AImage.Width), 0xEE);
  APalette.assign(std::size_t(AColors), TColor32Rec{1, 1, 1, 1});
  QuantizeMedianCut(AImage.Width, AImage.Bits.get(), Indices.data(), *FormatDescriptor(ifA8R8G8B8),
                    *FormatDescriptor(ifIndex8), AColors, 255, APalette.data(), AActions);
  return Indices;
}

TEST(MedianCut, SplitChannelAndValue) {
  std::vector<TColor32Rec> Palette;
  // Green spans 0..255: the box is cut at 127, and 127 stays in the first box.
  const TImageData Greens = ArgbImage({0xFF000000u, 0xFF007F00u, 0xFF008000u, 0xFF00FF00u});
  EXPECT_EQ(Quantize(Greens, 2, Palette), (std::vector<std::uint8_t>{0, 0, 1, 1}));
  EXPECT_EQ(Palette[0].Color(), 0xFF003F00u); // (0 + 127) / 2
  EXPECT_EQ(Palette[1].Color(), 0xFF00BF00u); // (128 + 255) / 2

  // Red over 39 and blue over 102 weigh the same (39 x 612 = 102 x 234): red,
  // earlier in the order A, R, G, B, is cut, at (0 + 39) >> 1 = 19.
  const TImageData Tie = ArgbImage({0xFF000000u, 0xFF270000u, 0xFF000066u, 0xFF130000u});
  EXPECT_EQ(Quantize(Tie, 2, Palette), (std::vector<std::uint8_t>{0, 1, 0, 0}));
}

TEST(MedianCut, ActionsSpreadOverCalls) {
  // Count the colours of two images, build one palette, then map each image.
  const TImageData Reds = ArgbImage({0xFFFF0000u, 0xFFFF0000u, 0xFF00FF00u});
  const TImageData Blues = ArgbImage({0xFF0000FFu, 0xFFFF0000u});
  std::vector<TColor32Rec> Palette;
  Quantize(Reds, 4, Palette, qaClearTable | qaCountColors);
  Quantize(Blues, 4, Palette, qaCountColors);
  Quantize(Blues, 4, Palette, qaBuildPalette);
  ASSERT_EQ(Palette[0].Color(), 0xFFFF0000u); // three times
  EXPECT_EQ(Palette[3].Color(), 0xFF000000u);
  const std::set<std::uint32_t> Others = {Palette[1].Color(), Palette[2].Color()};
  EXPECT_EQ(Others, (std::set<std::uint32_t>{0xFF00FF00u, 0xFF0000FFu}));
  std::vector<TColor32Rec> Untouched;
  const std::vector<std::uint8_t> Mapped = Quantize(Blues, 4, Untouched, qaMapPixels);
  EXPECT_EQ(Palette[Mapped[0]].Color(), 0xFF0000FFu);
  EXPECT_EQ(Mapped[1], 0);
  EXPECT_EQ(Untouched[0], (TColor32Rec{1, 1, 1, 1})); // mapping writes no palette
  EXPECT_EQ(Palette[Quantize(Reds, 4, Untouched, qaMapPixels)[2]].Color(), 0xFF00FF00u);

  // Clearing forgets what was counted: a palette built afterwards holds only new colours.
  Quantize(Reds, 4, Palette, qaCountColors);
  Quantize(Blues, 4, Palette, qaClearTable | qaCountColors | qaBuildPalette);
  EXPECT_EQ(Palette[2].Color(), 0xFF000000u);
}

TEST(MedianCut, ManyColoursStayClose) {
  std::vector<std::uint32_t> Pixels;
  for (std::uint32_t I = 0; I < 4096; ++I)
    Pixels.push_back(0xFF000000u | (I * 37 % 256) << 16 | (I * 101 % 256) << 8 | (I * 13 % 256));
  TImageData Image = ArgbImage(Pixels);
  ASSERT_TRUE(ConvertImageData(Image, ifIndex8));
  double Error = 0;
  for (std::size_t I = 0; I < Pixels.size(); ++I) {
    const TColor32Rec A = TColor32Rec::FromColor(Pixels[I]), B = Image.Palette[Image.Bits[I]];
    Error += std::abs(A.R - B.R) + std::abs(A.G - B.G) + std::abs(A.B - B.B);
  }
  EXPECT_LT(Error / double(Pixels.size()), 60.0);
}

} // namespace
} // namespace Vorlane
