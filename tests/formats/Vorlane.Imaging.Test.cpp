/*
 * Tests the imaging core through its free functions: creation, validity checks, cloning,
 * conversion, flipping, resizing, channel swaps, rectangle copies and stretches, palette lookup
 * and the option registry. Each test builds images with CreateImageData, fills Bits (and Palette
 * for indexed formats) by hand, calls one operation and compares raw bytes through BytesOf.
 * Failures are checked either through a false return or through an EImagingError whose message
 * text is matched piece by piece. The option test changes shared registry and stack state, so it
 * pops every level it pushed and unregisters its option before ending.
 */
#include "Vorlane.Imaging.h"

#include "Vorlane.Imaging.Formats.h"
#include "Vorlane.TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

namespace Vorlane {
namespace {

using Testing::ExpectThrowsWithMessage;

// Copies exactly Size bytes from Bits into a vector, so whole images compare with one EXPECT_EQ
// and a mismatch prints every byte.
std::vector<std::uint8_t> BytesOf(const TImageData& AImage) {
  return {AImage.Bits.get(), AImage.Bits.get() + AImage.Size};
}

// ifDefault resolves to A8R8G8B8 here, so 10 x 10 pixels at 4 bytes each give the expected 400
// bytes.
TEST(ImageData, CreateMakesZeroFilledImages) {
  TImageData Image;
  ASSERT_TRUE(CreateImageData(10, 10, ifDefault, Image));
  EXPECT_EQ(Image.Format, ifA8R8G8B8);
  EXPECT_EQ(Image.Size, 400);
  EXPECT_EQ(BytesOf(Image), std::vector<std::uint8_t>(400, 0));
  EXPECT_EQ(Image.Palette, nullptr);

  // DXT1 rounds each side up to a multiple of 4: 5 becomes 8, and 8 x 8 pixels in 32 bytes is half
  // a byte per pixel.
  ASSERT_TRUE(CreateImageData(5, 5, ifDXT1, Image));
  EXPECT_EQ(Image.Width, 8);
  EXPECT_EQ(Image.Height, 8);
  EXPECT_EQ(Image.Size, 32);

  // Indexed formats get a palette on creation, and the fresh image passes the validity check.
  ASSERT_TRUE(CreateImageData(2, 2, ifIndex8, Image));
  EXPECT_NE(Image.Palette, nullptr);
  EXPECT_TRUE(IsImageDataValid(Image));
}

TEST(ImageData, CreateRefusesBadArguments) {
  TImageData Image;
  // The thrown message embeds the arguments and the format name ahead of the inner message.
  ExpectThrowsWithMessage<EImagingError>(
      [&] { CreateImageData(0, 10, ifA8R8G8B8, Image); },
      "Error while creating image data with params: Width=0 Height=10 Format=A8R8G8B8. Exception Message: Image sides "
      "must be at least 1");
  // Format id 2 is not a known format, so the name in the message falls back to "Unknown and
  // unsupported format".
  ExpectThrowsWithMessage<EImagingError>(
      [&] { CreateImageData(4, 4, 2, Image); },
      "Error while creating image data with params: Width=4 Height=4 Format=Unknown and unsupported format. Exception "
      "Message: Unknown image format");
  // 32767 x 32767 x 4 bytes lies beyond what an image may hold.
  EXPECT_THROW(CreateImageData(32767, 32767, ifA8R8G8B8, Image), EImagingError);
  // The largest sides: their byte count does not even fit into 64 bits.
  constexpr std::int32_t Max = std::numeric_limits<std::int32_t>::max();
  // Three formats with different bytes per pixel, one of them a block format, must all refuse
  // these sides.
  for (TImageFormatId Format : {ifA32B32G32R32F, ifA8R8G8B8, ifDXT5})
    EXPECT_THROW(CreateImageData(Max, Max, Format, Image), EImagingError);
}

TEST(ImageData, ValidityFollowsSizeAndFormat) {
  TImageData Image;
  EXPECT_FALSE(IsImageDataValid(Image));
  ASSERT_TRUE(CreateImageData(3, 3, ifR8G8B8, Image));
  TImageData Broken = Image;
  // 3 x 3 R8G8B8 needs 27 bytes, so a stored Size of 26 no longer matches.
  Broken.Size = 26;
  EXPECT_FALSE(IsImageDataValid(Broken));
  Broken = Image;
  // A8R8G8B8 would need 36 bytes for the same sides, so a changed Format with the old Size is
  // invalid too.
  Broken.Format = ifA8R8G8B8;
  EXPECT_FALSE(IsImageDataValid(Broken));
  // An empty array is invalid, and one invalid member makes the whole array invalid.
  EXPECT_FALSE(IsImageArrayValid({}));
  EXPECT_FALSE(IsImageArrayValid({Image, Broken}));
  EXPECT_TRUE(IsImageArrayValid({Image, Image}));
}

TEST(ImageData, CloneCopiesPixelsAndPalette) {
  TImageData Image;
  ASSERT_TRUE(CreateImageData(2, 1, ifIndex8, Image));
  Image.Bits[1] = 7;
  Image.Palette[7] = {1, 2, 3, 4};
  TImageData Clone;
  ASSERT_TRUE(CloneImageData(Image, Clone));
  // The clone gets its own pixel buffer rather than sharing the source's.
  EXPECT_NE(Clone.Bits, Image.Bits);
  EXPECT_EQ(BytesOf(Clone), BytesOf(Image));
  EXPECT_EQ(Clone.Palette[7], (TColor32Rec{1, 2, 3, 4}));
  TImageData Untouched = Clone;
  // Cloning an empty image fails and leaves the target's Bits pointer as it was.
  EXPECT_FALSE(CloneImageData(TImageData{}, Untouched));
  EXPECT_EQ(Untouched.Bits, Clone.Bits);
}

TEST(ImageOperations, ConvertToOwnFormatKeepsMemory) {
  TImageData Image;
  ASSERT_TRUE(CreateImageData(2, 2, ifA8R8G8B8, Image));
  const auto* Bits = Image.Bits.get();
  // Converting to the format the image already has keeps the same buffer instead of reallocating.
  EXPECT_TRUE(ConvertImageData(Image, ifDefault));
  EXPECT_EQ(Image.Bits.get(), Bits);
  TImageData Empty;
  // An empty image makes conversion return false rather than throw.
  EXPECT_FALSE(ConvertImageData(Empty, ifGray8));
}

TEST(ImageOperations, ConvertFailureNamesTargetAndImage) {
  TImageData Image;
  ASSERT_TRUE(CreateImageData(2, 2, ifA8R8G8B8, Image));
  // Format id 3 is unknown; the message must start with the target name, then carry the image
  // description and the inner message.
  try {
    ConvertImageData(Image, 3);
    FAIL() << "no exception";
  } catch (const EImagingError& E) {
    const std::string Text = E.what();
    // rfind with position 0 only matches at the very start, so this is a prefix check.
    EXPECT_EQ(Text.rfind("Error while converting image to format \"Unknown and unsupported format\". Image @", 0), 0u)
        << Text;
    EXPECT_NE(Text.find("info: Width = 2px, Height = 2px, Format = A8R8G8B8, Size = 16 B, Bits @"), std::string::npos)
        << Text;
    EXPECT_NE(Text.find("Exception Message: Unknown image format"), std::string::npos) << Text;
  }
}

TEST(ImageOperations, FlipReversesRows) {
  TImageData Image;
  ASSERT_TRUE(CreateImageData(1, 3, ifGray8, Image));
  // A 1 x 3 gray image has one byte per row, so a vertical flip reverses the bytes.
  Image.Bits[0] = 1, Image.Bits[1] = 2, Image.Bits[2] = 3;
  ASSERT_TRUE(FlipImageData(Image));
  EXPECT_EQ(BytesOf(Image), (std::vector<std::uint8_t>{3, 2, 1}));

  // Block images flip through their plain format.
  TImageData Block;
  ASSERT_TRUE(CreateImageData(4, 8, ifGray8, Block));
  // The first 16 bytes are the top four rows of the 4 x 8 image, i.e. its upper 4 x 4 block; after
  // the flip that content must appear at the bottom, so byte 0 (top-left) reads 0 and byte 31
  // (bottom-right) reads 200.
  std::memset(Block.Bits.get(), 200, 16);
  ASSERT_TRUE(ConvertImageData(Block, ifATI1N));
  ASSERT_TRUE(FlipImageData(Block));
  ASSERT_TRUE(ConvertImageData(Block, ifGray8));
  EXPECT_EQ(Block.Bits[0], 0);
  EXPECT_EQ(Block.Bits[31], 200);
}

TEST(ImageOperations, ResizeReplacesImageOnlyWhenSizeChanges) {
  TImageData Image;
  ASSERT_TRUE(CreateImageData(4, 4, ifIndex8, Image));
  Image.Palette[3] = {9, 9, 9, 9};
  const auto* Bits = Image.Bits.get();
  // Asking for the current size returns false and keeps the buffer untouched.
  EXPECT_FALSE(ResizeImageData(Image, 4, 4, 1));
  EXPECT_EQ(Image.Bits.get(), Bits);
  // Changing the sides replaces the pixels but carries the palette entries over.
  ASSERT_TRUE(ResizeImageData(Image, 2, 8, 1)); // indexed: nearest neighbour
  EXPECT_EQ(Image.Width, 2);
  EXPECT_EQ(Image.Height, 8);
  EXPECT_EQ(Image.Palette[3], (TColor32Rec{9, 9, 9, 9}));
}

TEST(ImageOperations, ResizingAnIndexedImageKeepsItsColours) {
  // Four palette entries of distinct colours in a 2 x 2 picture; index 0 is black.
  TImageData Image;
  ASSERT_TRUE(CreateImageData(2, 2, ifIndex8, Image));
  for (std::uint8_t I = 0; I < 4; ++I) {
    Image.Palette[I] = {std::uint8_t(40 * I), std::uint8_t(50 * I), std::uint8_t(60 * I), 255};
    Image.Bits[I] = std::uint8_t(3 - I);
  }
  const TColor32Rec* const Palette = Image.Palette.get();
  // Filter 2 is requested, yet indices are duplicated rather than mixed, and the palette buffer
  // itself is kept.
  ASSERT_TRUE(ResizeImageData(Image, 4, 4, 2)); // any filter: indices are copied, not blended
  ASSERT_EQ(Image.Format, ifIndex8);
  EXPECT_EQ(Image.Palette.get(), Palette);
  // Nearest neighbour doubles every pixel.
  EXPECT_EQ(BytesOf(Image), (std::vector<std::uint8_t>{3, 3, 2, 2, 3, 3, 2, 2, 1, 1, 0, 0, 1, 1, 0, 0}));
  // Shrinking to 1 x 2 picks the first pixel of each row, 3 and 1; entry 3 still holds 120, 150,
  // 180.
  ASSERT_TRUE(ResizeImageData(Image, 1, 2, 0));
  EXPECT_EQ(BytesOf(Image), (std::vector<std::uint8_t>{3, 1}));
  EXPECT_EQ(Image.Palette[3], (TColor32Rec{120, 150, 180, 255}));
}

TEST(ImageOperations, SwapChannels) {
  TImageData Rgb;
  ASSERT_TRUE(CreateImageData(1, 1, ifR8G8B8, Rgb));
  Rgb.Bits[0] = 1, Rgb.Bits[1] = 2, Rgb.Bits[2] = 3;
  // Swapping channels 2 and 0 of a three-byte pixel reverses its bytes.
  ASSERT_TRUE(SwapImageChannels(Rgb, 2, 0));
  EXPECT_EQ(BytesOf(Rgb), (std::vector<std::uint8_t>{3, 2, 1}));
  // Swapping a channel with itself is refused with false rather than an exception.
  EXPECT_FALSE(SwapImageChannels(Rgb, 1, 1));

  TImageData Indexed;
  ASSERT_TRUE(CreateImageData(1, 1, ifIndex8, Indexed));
  Indexed.Bits[0] = 5;
  Indexed.Palette[0] = {1, 2, 3, 4};
  // For indexed images the swap acts on palette entries, leaving indices alone: {1, 2, 3, 4} with
  // channels 0 and 3 exchanged becomes {4, 2, 3, 1}.
  ASSERT_TRUE(SwapImageChannels(Indexed, 0, 3));
  EXPECT_EQ(Indexed.Bits[0], 5);
  EXPECT_EQ(Indexed.Palette[0], (TColor32Rec{4, 2, 3, 1}));

  TImageData GrayAlpha;
  ASSERT_TRUE(CreateImageData(1, 1, ifA8Gray8, GrayAlpha));
  GrayAlpha.Bits[0] = 10, GrayAlpha.Bits[1] = 200;
  // The test expects channel 1 to address the gray byte here, so swapping it with alpha exchanges
  // the two bytes.
  ASSERT_TRUE(SwapImageChannels(GrayAlpha, 3, 1));
  EXPECT_EQ(BytesOf(GrayAlpha), (std::vector<std::uint8_t>{200, 10}));

  // Channel 4 is beyond the four channels, so the call throws.
  EXPECT_THROW(SwapImageChannels(Rgb, 4, 0), EImagingError);
}

TEST(ImageOperations, SwapChannelsTheFormatCannotHoldIsRefused) {
  struct TCase {
    TImageFormatId Format;
    std::int32_t Src, Dst;
    bool Possible;
  };
  // Possible says whether the format holds both channels; refused swaps must throw a message
  // naming both channels and the format, and leave every byte unchanged.
  const TCase Cases[] = {
      {ifGray8, 2, 0, false},         {ifGray8, 3, 0, false},          {ifGray16, 1, 3, false},
      {ifGray32, 0, 1, false},        {ifA8Gray8, 2, 0, false},        {ifA8Gray8, 0, 3, true},
      {ifA16Gray16, 3, 2, true},      {ifR8G8B8, 3, 0, false},         {ifX8R8G8B8, 2, 3, false},
      {ifR5G6B5, 0, 3, false},        {ifR5G6B5, 0, 2, true},          {ifA4R4G4B4, 3, 1, true},
      {ifIndex8, 1, 3, true},         {ifR32F, 2, 0, false},           {ifR16F, 0, 1, false},
      {ifA32B32G32R32F, 3, 0, true},  {ifA16R16G16B16F, 2, 0, true},   {ifDXT5, 2, 0, true},
      {ifDXT1, 3, 1, true},
  };
  for (const TCase& C : Cases) {
    const std::string Name(FormatDescriptor(C.Format)->Name);
    SCOPED_TRACE(Name + " " + std::to_string(C.Src) + "<->" + std::to_string(C.Dst));
    TImageData Image;
    ASSERT_TRUE(CreateImageData(4, 4, C.Format, Image));
    // A counting pattern makes any moved or rewritten byte show up in the final comparison.
    for (std::int64_t I = 0; I < Image.Size; ++I)
      Image.Bits[I] = std::uint8_t(I * 5 + 1);
    const std::vector<std::uint8_t> Before = BytesOf(Image);
    if (C.Possible) {
      EXPECT_TRUE(SwapImageChannels(Image, C.Src, C.Dst));
      continue;
    }
    try {
      SwapImageChannels(Image, C.Src, C.Dst);
      // ADD_FAILURE, unlike FAIL, lets the loop go on to the byte check for this case.
      ADD_FAILURE() << "the swap was made";
    } catch (const EImagingError& E) {
      const std::string Text = E.what();
      EXPECT_EQ(Text.rfind("Error while swapping channels of image. Image @", 0), 0u) << Text;
      EXPECT_NE(Text.find("Exception Message: Channels " + std::to_string(C.Src) + " and " + std::to_string(C.Dst) +
                          " cannot be swapped in format " + Name),
                std::string::npos)
          << Text;
    }
    EXPECT_EQ(BytesOf(Image), Before);
  }
}

TEST(ImageOperations, CopyRectClipsAndConverts) {
  TImageData Src, Dst;
  ASSERT_TRUE(CreateImageData(3, 3, ifGray8, Src));
  for (int I = 0; I < 9; ++I)
    Src.Bits[I] = std::uint8_t(I + 1);
  ASSERT_TRUE(CreateImageData(3, 3, ifA8R8G8B8, Dst));
  // Source starts left of the image: the copy moves right by the same amount.
  ASSERT_TRUE(CopyImageRect(Src, -1, 0, 3, 1, Dst, 0, 0));
  const std::uint32_t* P = reinterpret_cast<const std::uint32_t*>(Dst.Bits.get());
  EXPECT_EQ(P[0], 0u);
  EXPECT_EQ(P[1], 0xFF010101u);
  EXPECT_EQ(P[2], 0xFF020202u);
  // A source rectangle entirely outside the 3 x 3 image copies nothing and returns false.
  EXPECT_FALSE(CopyImageRect(Src, 5, 5, 2, 2, Dst, 0, 0));
}

TEST(ImageOperations, CopiesIntoAnIndexedImageUseItsPalette) {
  TImageData Gray;
  ASSERT_TRUE(CreateImageData(3, 1, ifGray8, Gray));
  Gray.Bits[0] = 10, Gray.Bits[1] = 200, Gray.Bits[2] = 10;
  TImageData Argb;
  ASSERT_TRUE(CreateImageData(1, 1, ifA8R8G8B8, Argb));
  const std::uint32_t Color = 0xFF4D4D4Fu; // nearest gray entry: 77
  std::memcpy(Argb.Bits.get(), &Color, 4);

  TImageData Indexed;
  ASSERT_TRUE(CreateImageData(4, 2, ifIndex8, Indexed));
  FillGrayPalette(Indexed.Palette.get(), 256);
  // On a gray ramp palette, value v maps to entry v, so gray bytes become equal indices.
  ASSERT_TRUE(CopyImageRect(Gray, 0, 0, 3, 1, Indexed, 0, 0));
  ASSERT_TRUE(CopyImageRect(Argb, 0, 0, 1, 1, Indexed, 3, 0));
  // Stretching takes the same way (an indexed target always samples the nearest pixel).
  ASSERT_TRUE(StretchImageRect(Gray, 0, 0, 2, 1, Indexed, 0, 1, 4, 1, 1));
  EXPECT_EQ(BytesOf(Indexed), (std::vector<std::uint8_t>{10, 200, 10, 77, 10, 10, 200, 200}));
  EXPECT_EQ(Indexed.Palette[200], (TColor32Rec{200, 200, 200, 255}));
}

TEST(ImageOperations, IndexedCopiesBetweenTwoPalettesKeepTheColours) {
  // The source has black at 200; the target a gray ramp, where 200 is light gray.
  TImageData Src;
  ASSERT_TRUE(CreateImageData(2, 1, ifIndex8, Src));
  FillGrayPalette(Src.Palette.get(), 256);
  Src.Palette[200] = TColor32Rec{0, 0, 0, 255};
  Src.Palette[7] = TColor32Rec{100, 100, 100, 255};
  Src.Bits[0] = 200, Src.Bits[1] = 7;
  // Source index 200 is black and index 7 is gray 100; through the target's gray ramp they must
  // become indices 0 and 100, by copy and by stretch alike.
  for (const bool Stretch : {false, true}) {
    SCOPED_TRACE(Stretch ? "stretch" : "copy");
    TImageData Dst;
    ASSERT_TRUE(CreateImageData(4, 1, ifIndex8, Dst));
    FillGrayPalette(Dst.Palette.get(), 256);
    ASSERT_TRUE(Stretch ? StretchImageRect(Src, 0, 0, 2, 1, Dst, 0, 0, 4, 1, 1) : CopyImageRect(Src, 0, 0, 2, 1, Dst, 0, 0));
    const std::vector<std::uint8_t> Expected =
        Stretch ? std::vector<std::uint8_t>{0, 0, 100, 100} : std::vector<std::uint8_t>{0, 100, 0, 0};
    EXPECT_EQ(BytesOf(Dst), Expected);
  }
  // With equal palettes the indices are taken as they are.
  TImageData Same;
  ASSERT_TRUE(CloneImageData(Src, Same));
  std::memset(Same.Bits.get(), 0, 2);
  // Identical palettes take the indices raw, so 200 stays 200 even though it is black in this
  // palette.
  ASSERT_TRUE(CopyImageRect(Src, 0, 0, 2, 1, Same, 0, 0));
  EXPECT_EQ(BytesOf(Same), BytesOf(Src));
}

TEST(ImageOperations, CopyRectWithinOneImageMovesTheRows) {
  // Overlapping source and destination in every direction, rows and columns.
  const std::pair<int, int> Shifts[] = {{1, 1}, {-1, -1}, {2, 0}, {0, -2}, {-1, 1}};
  for (const auto& [DX, DY] : Shifts) {
    SCOPED_TRACE(std::to_string(DX) + "," + std::to_string(DY));
    TImageData Image;
    ASSERT_TRUE(CreateImageData(8, 8, ifR8G8B8, Image));
    for (std::int64_t I = 0; I < Image.Size; ++I)
      Image.Bits[I] = std::uint8_t(I);
    const std::vector<std::uint8_t> Before = BytesOf(Image);
    // Source and target overlap, so the expected image is built from the untouched Before buffer:
    // the copy must act as if the whole source were read before writing.
    ASSERT_TRUE(CopyImageRect(Image, 2, 2, 3, 3, Image, 2 + DX, 2 + DY));
    std::vector<std::uint8_t> Expected = Before;
    for (int Y = 0; Y < 3; ++Y)
      std::memcpy(&Expected[std::size_t(((2 + DY + Y) * 8 + 2 + DX) * 3)], &Before[std::size_t(((2 + Y) * 8 + 2) * 3)], 9);
    EXPECT_EQ(BytesOf(Image), Expected);
  }
}

TEST(ImageOperations, StretchRectSamples) {
  TImageData Src, Dst;
  ASSERT_TRUE(CreateImageData(2, 1, ifGray8, Src));
  Src.Bits[0] = 0, Src.Bits[1] = 200;
  ASSERT_TRUE(CreateImageData(4, 1, ifGray8, Dst));
  // Filter 0 takes the nearest pixel, doubling each of the two source pixels.
  ASSERT_TRUE(StretchImageRect(Src, 0, 0, 2, 1, Dst, 0, 0, 4, 1, 0));
  EXPECT_EQ(BytesOf(Dst), (std::vector<std::uint8_t>{0, 0, 200, 200}));
  // Filter 1 blends linearly, so the four targets fall at quarter steps between 0 and 200.
  ASSERT_TRUE(StretchImageRect(Src, 0, 0, 2, 1, Dst, 0, 0, 4, 1, 1));
  EXPECT_EQ(BytesOf(Dst), (std::vector<std::uint8_t>{0, 50, 150, 200}));
  // Filter 2, the cubic kernel, makes the edge steeper than the linear one
  // (and overshoots beside it).
  ASSERT_TRUE(StretchImageRect(Src, 0, 0, 2, 1, Dst, 0, 0, 4, 1, 2));
  EXPECT_EQ(Dst.Bits[0], 0);
  EXPECT_LT(Dst.Bits[1], 50);
  EXPECT_GT(Dst.Bits[2], 150);
  EXPECT_GT(Dst.Bits[3], 200);
  // An unknown filter draws nothing, and the call still succeeds.
  std::memset(Dst.Bits.get(), 9, 4);
  // The unknown filter 7 leaves the preset bytes of 9 in place while still returning true.
  EXPECT_TRUE(StretchImageRect(Src, 0, 0, 2, 1, Dst, 0, 0, 4, 1, 7));
  EXPECT_EQ(BytesOf(Dst), (std::vector<std::uint8_t>{9, 9, 9, 9}));
}

TEST(ImageOperations, RectanglesAtTheLimitsOfIntClip) {
  constexpr std::int32_t Max = std::numeric_limits<std::int32_t>::max();
  constexpr std::int32_t Min = std::numeric_limits<std::int32_t>::min();
  struct TCase {
    const char* Name;
    std::int32_t SrcX, SrcY, SrcW, SrcH, DstX, DstY, DstW, DstH; // DstW < 0: a plain copy
    bool Result;
  };
  const TCase Cases[] = {
      {"CopyHugeSize", 0, 0, Max, Max, 0, 0, -1, -1, true},
      {"CopyHugeSizeFromInside", 1, 2, Max, Max, 0, 0, -1, -1, true},
      {"CopyHugeSizeToInside", 0, 0, Max, Max, 2, 1, -1, -1, true},
      {"CopyFarLeft", Min, Min, Max, Max, 0, 0, -1, -1, false},
      {"CopyFarRight", Max, Max, Max, Max, 0, 0, -1, -1, false},
      {"CopyToFarLeft", 0, 0, Max, Max, Min, Min, -1, -1, false},
      {"CopyToFarRight", 0, 0, Max, Max, Max, Max, -1, -1, false},
      {"StretchHugeSource", 0, 0, Max, Max, 0, 0, 3, 3, false},
      {"StretchHugeTarget", 0, 0, 3, 3, 0, 0, Max, Max, false},
      {"StretchBothHuge", 0, 0, Max, Max, 0, 0, Max, Max, true},
      {"StretchFromFarLeft", Min, Min, Max, Max, 0, 0, Max, Max, false},
      {"StretchToFarLeft", 0, 0, Max, Max, Min, Min, Max, Max, false},
      {"StretchToFarRight", 0, 0, Max, Max, Max, Max, Max, Max, false},
      {"StretchFarRight", Max, Max, Max, Max, 0, 0, 2, 2, false},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TImageData Src, Dst;
    ASSERT_TRUE(CreateImageData(3, 3, ifGray8, Src));
    for (int I = 0; I < 9; ++I)
      Src.Bits[I] = std::uint8_t(I + 1);
    ASSERT_TRUE(CreateImageData(3, 3, ifGray8, Dst));
    // A negative DstW in the table selects a plain copy; otherwise a stretch with filter 0 runs.
    const bool Result = C.DstW < 0 ? CopyImageRect(Src, C.SrcX, C.SrcY, C.SrcW, C.SrcH, Dst, C.DstX, C.DstY)
                                   : StretchImageRect(Src, C.SrcX, C.SrcY, C.SrcW, C.SrcH, Dst, C.DstX, C.DstY,
                                                      C.DstW, C.DstH, 0);
    EXPECT_EQ(Result, C.Result);
    if (!C.Result) {
      // Every refused case must leave the zero-filled target untouched.
      EXPECT_EQ(BytesOf(Dst), std::vector<std::uint8_t>(9, 0));
      continue;
    }
    // What was copied is the part of the source that fits from the start points.
    const int SX = std::max(C.SrcX, 0), SY = std::max(C.SrcY, 0), DX = std::max(C.DstX, 0), DY = std::max(C.DstY, 0);
    for (int Y = 0; Y < 3; ++Y)
      for (int X = 0; X < 3; ++X) {
        const int FromX = X - DX + SX, FromY = Y - DY + SY;
        // A target pixel is written only at or after the clamped start point and only where its
        // source pixel lies inside the 3 x 3 image.
        const bool Inside = X >= DX && Y >= DY && FromX < 3 && FromY < 3;
        EXPECT_EQ(Dst.Bits[Y * 3 + X], Inside ? Src.Bits[FromY * 3 + FromX] : 0) << X << "," << Y;
      }
  }
}

TEST(ImageOperations, DescriptionsGiveLargeSizesInKiB) {
  struct TCase {
    std::int32_t Width, Height;
    const char* Size;
  };
  // 32 x 64 x 4 = 8,192 bytes stays in bytes; 3001 x 4 = 12,004 bytes shows as 12 KiB; 1024 x 1024
  // x 4 = 4,194,304 bytes is 4,096 KiB.
  const TCase Cases[] = {{32, 64, "Size = 8,192 B,"}, {3001, 1, "Size = 12 KiB,"}, {1024, 1024, "Size = 4,096 KiB,"}};
  for (const TCase& C : Cases) {
    TImageData Image;
    ASSERT_TRUE(CreateImageData(C.Width, C.Height, ifA8R8G8B8, Image));
    const std::string Text = DescribeImageData(Image);
    EXPECT_NE(Text.find(C.Size), std::string::npos) << Text;
  }
}

TEST(Palettes, NearestColor) {
  TColor32Rec Palette[4] = {{0, 0, 0, 255}, {10, 10, 10, 255}, {10, 10, 10, 255}, {255, 255, 255, 255}};
  // Entries 1 and 2 are equal matches, and the lower index must win.
  EXPECT_EQ(FindNearestPaletteColor(Palette, 4, TColor32Rec{10, 10, 10, 255}.Color()), 1);
  EXPECT_EQ(FindNearestPaletteColor(Palette, 4, TColor32Rec{200, 200, 200, 255}.Color()), 3);
  // A zero-length palette yields -1 instead of an index.
  EXPECT_EQ(FindNearestPaletteColor(Palette, 0, 0), -1);
  // The farthest possible colour still finds an entry.
  TColor32Rec White[1] = {{255, 255, 255, 255}};
  EXPECT_EQ(FindNearestPaletteColor(White, 1, 0), 0);
  // A null palette throws even with a positive count.
  EXPECT_THROW((void)FindNearestPaletteColor(nullptr, 4, 0), EImagingError);
}

TEST(ImagingOptions, RegistryAndStack) {
  // ImagingColorReductionMask defaults to 255 and ImagingMipMapFilter to 1.
  EXPECT_EQ(GetImageOption(ImagingColorReductionMask), 255);
  EXPECT_EQ(GetImageOption(ImagingMipMapFilter), 1);
  EXPECT_EQ(GetImageOption(9999), InvalidOption);
  std::int32_t Variable = 42;
  ASSERT_TRUE(RegisterImageOption(9999, &Variable));
  EXPECT_GE(ImageOptionTableLength(), 10255);
  EXPECT_EQ(GetImageOption(9999), 42);
  // A negative id cannot be registered.
  EXPECT_FALSE(RegisterImageOption(-1, &Variable));

  TOptionStack& Stack = ImageOptionStack();
  // Push saves the registered values; Pop must restore both the user variable, 7 back to 42, and
  // the built-in option, 0xF0 back to 255.
  ASSERT_TRUE(Stack.Push());
  Variable = 7;
  ASSERT_TRUE(SetImageOption(ImagingColorReductionMask, 0xF0));
  ASSERT_TRUE(Stack.Pop());
  EXPECT_EQ(Variable, 42);
  EXPECT_EQ(GetImageOption(ImagingColorReductionMask), 255);
  // Popping an empty stack returns false.
  EXPECT_FALSE(Stack.Pop());
  int Pushed = 0;
  // The stack accepts exactly 8 levels before Push starts failing.
  while (Stack.Push())
    ++Pushed;
  EXPECT_EQ(Pushed, 8);
  // Draining the stack and unregistering the option keeps this shared state from leaking into
  // other tests.
  while (Stack.Pop()) {
  }
  UnregisterImageOption(9999, &Variable);
  EXPECT_EQ(GetImageOption(9999), InvalidOption);
}

} // namespace
} // namespace Vorlane
