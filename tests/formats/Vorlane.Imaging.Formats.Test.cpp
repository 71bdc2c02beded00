/*
 * Tests the pixel-format layer: the descriptor table and which ids count as known, byte sizes and
 * block-grid rounding, and channel-mask layouts. It also checks the per-format ARGB32 and float
 * read/write handlers, half-float conversion in both directions, and whole-image conversion
 * through ConvertImageData. Descriptors come from FormatDescriptor and are used by calling their
 * handler pointers with the descriptor itself and an optional palette.
 */
#include "Vorlane.Imaging.Formats.h"

#include "Vorlane.Imaging.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace Vorlane {
namespace {

// Block formats list 0 bytes per pixel and name in PlainFormat the format they decode to;
// non-block formats use ifUnknown there.
TEST(ImageFormatDescriptors, TableMatchesFormatList) {
  struct TRow {
    TImageFormatId Id;
    const char* Name;
    int Bpp, Channels;
    bool Alpha, Block;
    TImageFormatId Plain;
  };
  constexpr TRow Rows[] = {
      {ifIndex8, "Index8", 1, 1, true, false, ifUnknown},   {ifGray8, "Gray8", 1, 1, false, false, ifUnknown},
      {ifA16Gray16, "A16Gray16", 4, 2, true, false, ifUnknown}, {ifR5G6B5, "R5G6B5", 2, 3, false, false, ifUnknown},
      {ifA8R8G8B8, "A8R8G8B8", 4, 4, true, false, ifUnknown}, {ifA16B16G16R16, "A16B16G16R16", 8, 4, true, false, ifUnknown},
      {ifA32B32G32R32F, "A32B32G32R32F", 16, 4, true, false, ifUnknown}, {ifR16F, "R16F", 2, 1, false, false, ifUnknown},
      {ifDXT1, "DXT1", 0, 4, true, true, ifA8R8G8B8},       {ifBTC, "BTC", 0, 1, false, true, ifGray8},
      {ifATI1N, "ATI1N", 0, 1, false, true, ifGray8},       {ifATI2N, "ATI2N", 0, 2, false, true, ifA8R8G8B8},
  };
  for (const TRow& R : Rows) {
    SCOPED_TRACE(R.Name);
    const TImageFormatDescriptor* D = FormatDescriptor(R.Id);
    ASSERT_NE(D, nullptr);
    EXPECT_EQ(D->Name, R.Name);
    EXPECT_EQ(D->BytesPerPixel, R.Bpp);
    EXPECT_EQ(D->ChannelCount, R.Channels);
    EXPECT_EQ(D->Alpha, R.Alpha);
    EXPECT_EQ(D->BlockCompressed, R.Block);
    EXPECT_EQ(D->PlainFormat, R.Plain);
    // The ARGB32 reader is expected to be null exactly when the format is block compressed.
    EXPECT_EQ(D->ReadPixelARGB32 == nullptr, R.Block);
  }
  // ifDefault must resolve to the very same descriptor object as A8R8G8B8, not merely an equal
  // one.
  EXPECT_EQ(FormatDescriptor(ifDefault), FormatDescriptor(ifA8R8G8B8));
  EXPECT_EQ(FormatDescriptor(ifA16R16G16B16F)->SwappedFormat, ifA16B16G16R16F);
  EXPECT_EQ(FormatDescriptor(ifIndex8)->PaletteSize, 256);
}

TEST(ImageFormatDescriptors, KnownFormats) {
  int Count = 0;
  // The scan covers negative ids and ids beyond the table, so only real entries are counted.
  for (int Id = -5; Id < 300; ++Id)
    Count += IsKnownFormat(Id) ? 1 : 0;
  EXPECT_EQ(Count, 34); // 33 formats and the default id
  for (int Id : {0, 2, 11, 176, 226, -1})
    EXPECT_FALSE(IsKnownFormat(Id)) << Id;
  EXPECT_TRUE(IsKnownFormat(1));
}

// Block formats round up to whole 4×4 blocks. DXT1 5×3 becomes 2×1 blocks at 8 bytes each, giving
// 16. DXT5 16×8 is 4×2 blocks at 16 bytes, giving 128. ATI1N 1×1 still needs one 8-byte block.
TEST(ImageFormatDescriptors, DataSizeAndBlockGrid) {
  struct TCase {
    TImageFormatId Id;
    int W, H;
    std::int64_t Size;
  };
  constexpr TCase Cases[] = {{ifDXT1, 5, 3, 16}, {ifBTC, 4, 4, 4},     {ifR8G8B8, 5, 3, 45},
                             {ifDXT5, 16, 8, 128}, {ifATI1N, 1, 1, 8}, {ifA32R32G32B32F, 2, 2, 64}};
  for (const TCase& C : Cases) {
    const TImageFormatDescriptor* D = FormatDescriptor(C.Id);
    EXPECT_EQ(D->DataSize(C.Id, C.W, C.H), C.Size) << D->Name;
  }
  // Sizes are computed in 64 bits.
  EXPECT_EQ(FormatDescriptor(ifA8R8G8B8)->DataSize(ifA8R8G8B8, 65536, 65536), std::int64_t(1) << 34);

  std::int32_t W = 1, H = 1;
  // Block formats grow 1×1 up to one 4×4 block and leave multiples of 4 unchanged; plain formats
  // keep odd sizes.
  FormatDescriptor(ifATI2N)->AdjustDimensions(ifATI2N, W, H);
  EXPECT_EQ(W, 4);
  EXPECT_EQ(H, 4);
  W = 8, H = 12;
  FormatDescriptor(ifATI2N)->AdjustDimensions(ifATI2N, W, H);
  EXPECT_EQ(W, 8);
  EXPECT_EQ(H, 12);
  W = 5, H = 7;
  FormatDescriptor(ifR8G8B8)->AdjustDimensions(ifR8G8B8, W, H);
  EXPECT_EQ(W, 5);
}

TEST(ImageFormatDescriptors, ChannelMasks) {
  // Channels are packed from the top as A, R, G, B. For 0-5-6-5, blue takes bits 0..4, green 5..10
  // and red 11..15, and the empty alpha gets shift 16 and maximum 1.
  const TChannelMaskInfo M = BuildChannelMaskInfo(0, 5, 6, 5);
  EXPECT_EQ(M.RMask, 0xF800u);
  EXPECT_EQ(M.GMask, 0x07E0u);
  EXPECT_EQ(M.BMask, 0x001Fu);
  EXPECT_EQ(M.AMask, 0u);
  EXPECT_EQ(M.AShift, 16);
  EXPECT_EQ(M.RShift, 11);
  EXPECT_EQ(M.GShift, 5);
  EXPECT_EQ(M.BShift, 0);
  EXPECT_EQ(M.AMax, 1);
  EXPECT_EQ(M.RMax, 31);
  EXPECT_EQ(M.GMax, 63);
  EXPECT_EQ(M.BMax, 31);
  const TChannelMaskInfo A = BuildChannelMaskInfo(1, 5, 5, 5);
  EXPECT_EQ(A.AMask, 0x8000u);
  EXPECT_EQ(A.AMax, 1);
  EXPECT_EQ(*FormatDescriptor(ifR3G3B2)->ChannelMasks, BuildChannelMaskInfo(0, 3, 3, 2));
}

// Reads one pixel as ARGB32 with no palette, so it is only meant for non-indexed formats.
std::uint32_t ReadARGB(TImageFormatId AId, const std::uint8_t* APixel) {
  const TImageFormatDescriptor& D = *FormatDescriptor(AId);
  return D.ReadPixelARGB32(APixel, D, nullptr);
}

// A full 5- or 6-bit channel reads back as 0xFE rather than 0xFF. Writing grey 0x80 to R5G6B5
// stores 0x80 >> 3 = 16 in red and blue and 0x80 >> 2 = 32 in green, giving 0x8410.
TEST(PixelAccess, PackedChannelsScaleThroughEightBits) {
  const std::uint8_t White565[] = {0xFF, 0xFF}, White555[] = {0xFF, 0x7F}, Alpha1[] = {0x00, 0x80};
  EXPECT_EQ(ReadARGB(ifR5G6B5, White565), 0xFFFEFEFEu);
  EXPECT_EQ(ReadARGB(ifX1R5G5B5, White555), 0xFFFEFEFEu);
  EXPECT_EQ(ReadARGB(ifA1R5G5B5, Alpha1), 0xFE000000u);

  const TImageFormatDescriptor& D = *FormatDescriptor(ifR5G6B5);
  std::uint8_t P[2] = {};
  D.WritePixelARGB32(P, D, nullptr, 0xFFFFFFFFu);
  EXPECT_EQ(P[0] | P[1] << 8, 0xFFFF);
  D.WritePixelARGB32(P, D, nullptr, 0xFF808080u);
  EXPECT_EQ(P[0] | P[1] << 8, 0x8410);
}

TEST(PixelAccess, HandlerSetsAgreeOnEightBitFormats) {
  // Every plain format's ARGB32 writer followed by its reader keeps an opaque
  // 8-bit colour within the precision of the format.
  const std::uint32_t Color = 0xFF336699u;
  for (int Id = 0; Id <= MaxImageFormatId; ++Id) {
    const TImageFormatDescriptor* D = FormatDescriptor(Id);
    if (!D || D->BlockCompressed || D->Indexed || Id == ifDefault)
      continue;
    SCOPED_TRACE(std::string(D->Name));
    std::uint8_t P[16] = {};
    D->WritePixelARGB32(P, *D, nullptr, Color);
    const TColor32Rec Back = TColor32Rec::FromColor(D->ReadPixelARGB32(P, *D, nullptr));
    const TColor32Rec Want = TColor32Rec::FromColor(Color);
    // Packed formats lose low bits, so the tolerance follows the narrowest colour channel: five
    // bits give 256 >> 5 = 8.
    int Tolerance = 1;
    if (D->PackedChannels) {
      const TChannelMaskInfo& M = *D->ChannelMasks;
      Tolerance = 256 >> std::min({M.RBits, M.GBits, M.BBits});
    }
    if (D->Gray) {
      // Grey formats store luminance, so the grey value is compared with the weighted sum of the
      // input's red, green and blue.
      EXPECT_NEAR(Back.G, 0.299 * Want.R + 0.587 * Want.G + 0.114 * Want.B, Tolerance);
    } else if (D->ChannelCount >= 3) {
      EXPECT_NEAR(Back.R, Want.R, Tolerance);
      EXPECT_NEAR(Back.G, Want.G, Tolerance);
      EXPECT_NEAR(Back.B, Want.B, Tolerance);
    } else {
      EXPECT_NEAR(Back.R, Want.R, Tolerance); // one float channel holds red
    }
    EXPECT_NEAR(Back.A, 255, 1); // full packed alpha reads as 254
  }
}

// Reading an index looks up the palette entry. Writing picks the palette entry nearest the colour:
// 0xFF10F010 is closest to the green in entry 1.
TEST(PixelAccess, IndexedPixelsUseThePalette) {
  const TImageFormatDescriptor& D = *FormatDescriptor(ifIndex8);
  TColor32Rec Palette[256] = {};
  Palette[1] = TColor32Rec::FromColor(0xFF00FF00u);
  Palette[2] = TColor32Rec::FromColor(0x80FF0000u);
  std::uint8_t P = 2;
  EXPECT_EQ(D.ReadPixelARGB32(&P, D, Palette), 0x80FF0000u);
  D.WritePixelARGB32(&P, D, Palette, 0xFF10F010u); // nearest is entry 1
  EXPECT_EQ(P, 1);
}

TEST(HalfFloats, SingleToHalfVectors) {
  struct TCase {
    float Value;
    std::uint16_t Bits;
  };
  // 65504 is the largest finite half, and 65520 rounds up to infinity. 2^-25 becomes the smallest
  // subnormal, while 2^-26 underflows to zero.
  const TCase Cases[] = {{1.0f, 0x3C00},          {65504.0f, 0x7BFF},       {65520.0f, 0x7C00},
                         {std::ldexp(1.0f, -25), 0x0001}, {std::ldexp(1.0f, -26), 0x0000}, {-0.0f, 0x0000},
                         {2047.75f, 0x6800},      {-2.0f, 0xC000},          {std::numeric_limits<float>::infinity(), 0x7C00},
                         {1e10f, 0x7C00},         {std::ldexp(1.0f, -14), 0x0400}};
  for (const TCase& C : Cases)
    EXPECT_EQ(SingleToHalfBits(C.Value), C.Bits) << C.Value;
}

TEST(HalfFloats, HalfToSingleVectors) {
  EXPECT_EQ(HalfBitsToSingle(0x0001), std::ldexp(1.0f, -24));
  EXPECT_EQ(std::bit_cast<std::uint32_t>(HalfBitsToSingle(0x8000)), 0x80000000u);
  EXPECT_EQ(HalfBitsToSingle(0x7C00), std::numeric_limits<float>::infinity());
  EXPECT_TRUE(std::isnan(HalfBitsToSingle(0x7E00)));
  EXPECT_EQ(HalfBitsToSingle(0x3C00), 1.0f);
  EXPECT_EQ(HalfBitsToSingle(0x03FF), std::ldexp(1023.0f, -24));
  // Every finite half survives the way back.
  for (std::uint32_t H = 0; H < 0x7C00; ++H)
    ASSERT_EQ(SingleToHalfBits(HalfBitsToSingle(std::uint16_t(H))), H) << H;
}

TEST(PixelAccess, FloatPixels) {
  const TImageFormatDescriptor& R16 = *FormatDescriptor(ifR16F);
  const std::uint8_t Half[] = {0x00, 0x3C};
  // The record's fields run B, G, R, A, as the stored layout below shows. The single half channel
  // therefore lands in red, and alpha defaults to 1.
  EXPECT_EQ(ReadFloatPixel(Half, R16), (TColorFPRec{0.0f, 0.0f, 1.0f, 1.0f}));

  const TImageFormatDescriptor& Swapped = *FormatDescriptor(ifA32B32G32R32F);
  std::uint8_t P[16];
  Swapped.WritePixelFloat(P, Swapped, nullptr, {0.25f, 0.5f, 0.75f, 1.0f});
  float Stored[4];
  std::memcpy(Stored, P, 16);
  EXPECT_EQ(Stored[0], 0.75f); // red first in memory
  EXPECT_EQ(Swapped.ReadPixelFloat(P, Swapped, nullptr), (TColorFPRec{0.25f, 0.5f, 0.75f, 1.0f}));
}

// ---- Conversions of whole images ------------------------------------------------

TImageData MakeImage(TImageFormatId AFormat, std::initializer_list<std::uint8_t> ABytes, int AWidth = 1, int AHeight = 1) {
  // Fails the test if the byte list does not fill the created image exactly.
  TImageData Image;
  EXPECT_TRUE(CreateImageData(AWidth, AHeight, AFormat, Image));
  EXPECT_EQ(std::size_t(Image.Size), ABytes.size());
  std::copy(ABytes.begin(), ABytes.end(), Image.Bits.get());
  return Image;
}

std::vector<std::uint8_t> BytesOf(const TImageData& AImage) {
  return {AImage.Bits.get(), AImage.Bits.get() + AImage.Size};
}

// Each case converts one pixel and compares the raw bytes. Byte order is B, G, R: in {0, 0, 255}
// only red is set, and 0.299 × 255 rounds to 76 grey.
TEST(FormatConversion, FamilyVectors) {
  struct TCase {
    const char* Name;
    TImageFormatId From;
    std::vector<std::uint8_t> Source;
    TImageFormatId To;
    std::vector<std::uint8_t> Target;
  };
  const TCase Cases[] = {
      {"Gray8ToGray16MultipliesBy256", ifGray8, {255}, ifGray16, {0x00, 0xFF}},
      {"Gray8ToA16Gray16GeneralPath", ifGray8, {255}, ifA16Gray16, {0xFF, 0xFF, 0xFF, 0xFF}},
      {"Gray16ToGray8TakesHighByte", ifGray16, {0xFF, 0x80}, ifGray8, {0x80}},
      {"RGBToARGBSetsAlpha", ifR8G8B8, {1, 2, 3}, ifA8R8G8B8, {1, 2, 3, 255}},
      {"RGBToXRGBLeavesFourthByte", ifR8G8B8, {1, 2, 3}, ifX8R8G8B8, {1, 2, 3, 0}},
      {"ARGBToRGB", ifA8R8G8B8, {1, 2, 3, 4}, ifR8G8B8, {1, 2, 3}},
      {"RGBToGray8Luminance", ifR8G8B8, {0, 0, 255}, ifGray8, {76}},
      {"Gray8ToARGB", ifGray8, {77}, ifA8R8G8B8, {77, 77, 77, 255}},
      {"ARGBToR5G6B5", ifA8R8G8B8, {0x80, 0x80, 0x80, 0xFF}, ifR5G6B5, {0x10, 0x84}},
      {"ARGBToGray16", ifA8R8G8B8, {255, 255, 255, 255}, ifGray16, {0xFF, 0xFF}},
      {"ARGBToHalf", ifA8R8G8B8, {0, 0, 255, 255}, ifA16R16G16B16F, {0, 0, 0, 0, 0x00, 0x3C, 0x00, 0x3C}},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TImageData Image;
    ASSERT_TRUE(CreateImageData(1, 1, C.From, Image));
    std::copy(C.Source.begin(), C.Source.end(), Image.Bits.get());
    ASSERT_TRUE(ConvertImageData(Image, C.To));
    EXPECT_EQ(Image.Format, C.To);
    EXPECT_EQ(BytesOf(Image), C.Target);
  }
}

TEST(FormatConversion, FloatToChannelClampsBeforeScaling) {
  TImageData Image;
  ASSERT_TRUE(CreateImageData(1, 1, ifA32R32G32B32F, Image));
  const float Pixel[4] = {0.5f, -0.2f, 1.5f, 1.0f}; // B, G, R, A
  std::memcpy(Image.Bits.get(), Pixel, 16);
  ASSERT_TRUE(ConvertImageData(Image, ifA16R16G16B16));
  std::uint16_t Words[4];
  std::memcpy(Words, Image.Bits.get(), 8);
  EXPECT_EQ(Words[0], 32768); // 0.5 x 65535 = 32767.5, ties to even
  // Values are clamped into 0..1 before being scaled by 65535: -0.2 becomes 0 and 1.5 becomes
  // 65535.
  EXPECT_EQ(Words[1], 0);
  EXPECT_EQ(Words[2], 65535);
  EXPECT_EQ(Words[3], 65535);
}

TEST(FormatConversion, IndexedTargetsAndSources) {
  // Index8 to X8R8G8B8 takes the general path (254), to A8R8G8B8 the direct one.
  TImageData Indexed;
  ASSERT_TRUE(CreateImageData(1, 1, ifIndex8, Indexed));
  Indexed.Palette[0] = TColor32Rec::FromColor(0xFFFFFFFFu);
  TImageData A = Indexed, X;
  ASSERT_TRUE(CloneImageData(Indexed, X));
  ASSERT_TRUE(ConvertImageData(A, ifA8R8G8B8));
  EXPECT_EQ(BytesOf(A), (std::vector<std::uint8_t>{255, 255, 255, 255}));
  ASSERT_TRUE(ConvertImageData(X, ifX8R8G8B8));
  EXPECT_EQ(BytesOf(X), (std::vector<std::uint8_t>{254, 254, 254, 254}));

  // Gray to Index8 builds the gray palette and copies the bytes.
  TImageData Gray = MakeImage(ifGray8, {0, 7, 200, 255}, 2, 2);
  ASSERT_TRUE(ConvertImageData(Gray, ifIndex8));
  EXPECT_EQ(BytesOf(Gray), (std::vector<std::uint8_t>{0, 7, 200, 255}));
  EXPECT_EQ(Gray.Palette[200], (TColor32Rec{200, 200, 200, 255}));
}

// Only the first and third 16-bit words (red and blue) trade places; green and alpha stay where
// they were.
TEST(FormatConversion, SwappedTwinsExchangeRedAndBlue) {
  TImageData Image = MakeImage(ifA16R16G16B16, {1, 0, 2, 0, 3, 0, 4, 0});
  ASSERT_TRUE(ConvertImageData(Image, ifA16B16G16R16));
  EXPECT_EQ(BytesOf(Image), (std::vector<std::uint8_t>{3, 0, 2, 0, 1, 0, 4, 0}));
}

} // namespace
} // namespace Vorlane
