#include "Vorlane.Imaging.Targa.h"

#include "Vorlane.ImagingTestHelpers.h"

#include <gtest/gtest.h>

#include <cstring>

namespace Vorlane {
namespace {

using namespace Testing;

/// An 18-byte TGA header followed by ABody.
TBytes TgaFile(std::uint8_t AType, std::uint16_t AWidth, std::uint16_t AHeight, std::uint8_t APixelBits,
               std::uint8_t ADescriptor, const TBytes& ABody, std::uint8_t AMapType = 0, std::uint16_t AMapFirst = 0,
               std::uint16_t AMapLength = 0, std::uint8_t AMapBits = 0) {
  TBytes Bytes = {0,
                  AMapType,
                  AType,
                  std::uint8_t(AMapFirst),
                  std::uint8_t(AMapFirst >> 8),
                  std::uint8_t(AMapLength),
                  std::uint8_t(AMapLength >> 8),
                  AMapBits,
                  0,
                  0,
                  0,
                  0,
                  std::uint8_t(AWidth),
                  std::uint8_t(AWidth >> 8),
                  std::uint8_t(AHeight),
                  std::uint8_t(AHeight >> 8),
                  APixelBits,
                  ADescriptor};
  Bytes.insert(Bytes.end(), ABody.begin(), ABody.end());
  return Bytes;
}

TImageData LoadTga(const TBytes& ABytes) {
  TTargaFileFormat Format;
  TDynImageDataArray Images;
  EXPECT_TRUE(Format.LoadFromMemory(ABytes.data(), std::int64_t(ABytes.size()), Images));
  return Images.empty() ? TImageData{} : Images[0];
}

TBytes SaveTga(const TImageData& AImage, bool ARLE) {
  TTargaFileFormat Format;
  Format.SetUseRLE(ARLE);
  TBytesStream Stream;
  EXPECT_TRUE(Format.SaveToStream(Stream, {AImage}));
  return Stream.Bytes();
}

TEST(TargaFormat, ReadsFilesOfAnotherTool) {
  const TImageData Source = LoadPng("source16x8.png");
  for (const char* File : {"plain-topleft.tga", "rle-topleft.tga", "plain-bottomleft.tga"}) {
    SCOPED_TRACE(File);
    TTargaFileFormat Format;
    TDynImageDataArray Images;
    ASSERT_TRUE(Format.LoadFromFile(FormatsFixture(File), Images));
    ASSERT_EQ(Images.size(), 1u);
    EXPECT_EQ(Images[0].Format, ifR8G8B8);
    TImageData Image = Images[0];
    ASSERT_TRUE(ConvertImageData(Image, ifA8R8G8B8));
    ExpectSimilar(Image, Source, 0);
  }
}

TEST(TargaFormat, RowOrderAndDirectionBits) {
  const TBytes Body = {1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4};
  EXPECT_EQ(BytesOf(LoadTga(TgaFile(2, 2, 2, 24, 0x00, Body))), TBytes({3, 3, 3, 4, 4, 4, 1, 1, 1, 2, 2, 2}));
  EXPECT_EQ(BytesOf(LoadTga(TgaFile(2, 2, 2, 24, 0x20, Body))), Body);
  // Bottom-left origin with alpha bits in the low nibble is still bottom-up.
  EXPECT_EQ(BytesOf(LoadTga(TgaFile(2, 2, 2, 24, 0x1F & ~0x10, Body)))[0], 3);
  // Right to left: every row is mirrored.
  EXPECT_EQ(BytesOf(LoadTga(TgaFile(2, 2, 2, 24, 0x30, Body))), TBytes({2, 2, 2, 1, 1, 1, 4, 4, 4, 3, 3, 3}));
}

TEST(TargaFormat, SixteenBitAlphaAndColourMaps) {
  EXPECT_EQ(LoadTga(TgaFile(2, 2, 1, 16, 0x20, {0xFF, 0x7F, 0x00, 0x00})).Format, ifX1R5G5B5);
  EXPECT_EQ(LoadTga(TgaFile(2, 2, 1, 16, 0x20, {0xFF, 0x7F, 0x00, 0x80})).Format, ifA1R5G5B5);

  // A true-colour file with a 16-entry, 24-bit colour map: pixels follow the map.
  TBytes Body(48 + 3, 0xEE);
  Body[48] = 9;
  Body[49] = 8;
  Body[50] = 7;
  EXPECT_EQ(BytesOf(LoadTga(TgaFile(2, 1, 1, 24, 0x20, Body, 1, 0, 16, 24))), TBytes({9, 8, 7}));

}

TEST(TargaFormat, ColourMapsOfEveryEntrySizeAndOrigin) {
  // The map's first entry index says which index the map's first colour has: a
  // file whose map starts at 5 holds colours 5 and 6, and its pixels 5 and 6
  // must show them (taking the map from slot 0 would show other colours).
  // 15-bit entries are valid in TGA files and read like 16-bit ones, with no
  // attribute bit: the top bit set in the second entry does not make it clear.
  const TBytes Map15 = {0x1F, 0x00, 0x00, 0xFC};
  for (std::uint8_t Bits : {15, 16}) {
    SCOPED_TRACE(int(Bits));
    const TBytes File = TgaFile(1, 2, 1, 8, 0x20, {Map15[0], Map15[1], Map15[2], Map15[3], 5, 6}, 1, 5, 2, Bits);
    TMemoryIOHandle Memory;
    InitMemoryIOHandle(Memory, const_cast<std::uint8_t*>(File.data()), std::int64_t(File.size()));
    TTargaFileFormat Format;
    EXPECT_TRUE(Format.TestFormat({&MemoryIO(), &Memory}));
    const TImageData Mapped = LoadTga(File);
    ASSERT_EQ(Mapped.Format, ifIndex8);
    EXPECT_EQ(BytesOf(Mapped), TBytes({5, 6}));
    // In a 16-bit map that uses the attribute bit, an entry without it is clear.
    EXPECT_EQ(Mapped.Palette[5], (TColor32Rec{248, 0, 0, std::uint8_t(Bits == 15 ? 255 : 0)}));
    EXPECT_EQ(Mapped.Palette[6], (TColor32Rec{0, 0, 248, 255}));
  }
}

TEST(TargaFormat, ImageTypeZeroHoldsNoPicture) {
  // Type 0 declares that no image data follows: whatever bytes come next are not
  // pixels, so the file passes the content test but does not load as a picture.
  const TBytes File = TgaFile(0, 2, 2, 24, 0x20, TBytes(12, 1));
  TTargaFileFormat Format;
  TDynImageDataArray Images;
  try {
    Format.LoadFromMemory(File.data(), std::int64_t(File.size()), Images);
    ADD_FAILURE() << "type 0 loaded";
  } catch (const EImagingError& E) {
    EXPECT_NE(std::string(E.what()).find("Exception Message: TGA file holds no image data (image type 0)"),
              std::string::npos)
        << E.what();
  }
  EXPECT_TRUE(Images.empty());
}

TEST(TargaFormat, RunLengthPackets) {
  struct TCase {
    const char* Name;
    TBytes Row;
    TBytes Packets;
  };
  TBytes Long(130, 0x55);
  const TCase Cases[] = {{"RunThenRaw", {7, 7, 7, 9}, {0x82, 7, 0x00, 9}},
                         {"AllDifferent", {1, 2, 3}, {0x01, 1, 2, 0x00, 3}},
                         {"LongRun", Long, {0xFF, 0x55, 0x81, 0x55}}};
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TImageData Gray;
    ASSERT_TRUE(CreateImageData(std::int32_t(C.Row.size()), 1, ifGray8, Gray));
    std::memcpy(Gray.Bits.get(), C.Row.data(), C.Row.size());
    const TBytes File = SaveTga(Gray, true);
    EXPECT_EQ(File[2], 11);
    EXPECT_EQ(TBytes(File.begin() + 18, File.end()), C.Packets);
    EXPECT_EQ(BytesOf(LoadTga(File)), C.Row);
  }
}

TEST(TargaFormat, WritesPalettes) {
  const TBytes Opaque = SaveTga(PatternImage(ifIndex8, 4, 4), false);
  EXPECT_EQ(Opaque[1], 1);
  EXPECT_EQ(Opaque[5] | Opaque[6] << 8, 256);
  EXPECT_EQ(Opaque[7], 24);
  EXPECT_EQ(Opaque.size(), 18u + 768 + 16);
  // A palette with alpha keeps it in 32-bit entries, so it reads back whole:
  // 24-bit entries would turn every transparent colour opaque.
  TImageData Alpha = PatternImage(ifIndex8, 4, 4);
  Alpha.Palette[3].A = 10;
  const TBytes File = SaveTga(Alpha, false);
  EXPECT_EQ(File[7], 32);
  EXPECT_EQ(LoadTga(File).Palette[3], Alpha.Palette[3]);
}

TEST(TargaFormat, TrailingAreas) {
  const TBytes Pixels = {1, 2, 3};
  TBytes Extension(495, 0);
  Extension[0] = 0xEF, Extension[1] = 0x01;
  TBytes Footer(26, 0);
  std::memcpy(Footer.data() + 8, "TRUEVISION-XFILE", 16);
  TBytes WithAreas = Pixels;
  WithAreas.insert(WithAreas.end(), Extension.begin(), Extension.end());
  WithAreas.insert(WithAreas.end(), Footer.begin(), Footer.end());
  const TBytes Unrelated(40, 0x11);
  TBytes WithOther = Pixels;
  WithOther.insert(WithOther.end(), Unrelated.begin(), Unrelated.end());
  for (const auto& [Body, Rest] : {std::pair{WithAreas, 0}, std::pair{WithOther, 40}}) {
    TBytesStream Stream(TgaFile(2, 1, 1, 24, 0x20, Body));
    TTargaFileFormat Format;
    TDynImageDataArray Images;
    ASSERT_TRUE(Format.LoadFromStream(Stream, Images));
    EXPECT_EQ(Stream.Size() - Stream.Position(), Rest);
  }
}

TEST(TargaFormat, ContentTest) {
  struct TCase {
    std::uint8_t Type, PixelBits, MapBits;
    bool Accepted;
  };
  constexpr TCase Cases[] = {{2, 24, 0, true}, {2, 4, 0, false},   {1, 8, 15, true},
                             {3, 1, 0, true},  {4, 24, 0, false},  {9, 8, 12, false}};
  for (const TCase& C : Cases) {
    const TBytes File = TgaFile(C.Type, 1, 1, C.PixelBits, 0, {}, 0, 0, 0, C.MapBits);
    TMemoryIOHandle Memory;
    InitMemoryIOHandle(Memory, const_cast<std::uint8_t*>(File.data()), std::int64_t(File.size()));
    TTargaFileFormat Format;
    EXPECT_EQ(Format.TestFormat({&MemoryIO(), &Memory}), C.Accepted) << int(C.Type) << "/" << int(C.PixelBits);
    EXPECT_EQ(Memory.Position, 0);
  }
}

class TargaRoundTrip : public ::testing::TestWithParam<std::tuple<TImageFormatId, bool>> {};

TEST_P(TargaRoundTrip, SavesAndLoadsWritableFormats) {
  const auto [Id, RLE] = GetParam();
  // Three distinct pixels per row are the worst case of the encoder.
  for (auto [W, H] : {std::pair{3, 5}, std::pair{17, 3}}) {
    TImageData Image = PatternImage(Id, W, H);
    if (Id == ifA1R5G5B5)
      Image.Bits[1] |= 0x80;
    const TImageData Back = LoadTga(SaveTga(Image, RLE));
    EXPECT_EQ(Back.Format, Id);
    EXPECT_EQ(BytesOf(Back), BytesOf(Image));
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, TargaRoundTrip,
                         ::testing::Combine(::testing::Values(ifIndex8, ifGray8, ifA1R5G5B5, ifR8G8B8, ifA8R8G8B8),
                                            ::testing::Bool()),
                         [](const auto& AInfo) {
                           return std::string(FormatDescriptor(std::get<0>(AInfo.param))->Name) +
                                  (std::get<1>(AInfo.param) ? "RLE" : "Plain");
                         });

TEST(TargaFormat, MalformedFilesFailCleanly) {
  struct TCase {
    const char* Name;
    TBytes File;
  };
  const TCase Cases[] = {
      {"TruncatedPixels", TgaFile(2, 4, 4, 24, 0x20, TBytes(20, 1))},
      {"TruncatedRunLength", TgaFile(10, 4, 4, 24, 0x20, {0x83, 1, 2, 3, 0x05, 1, 2})},
      {"RunLengthNeverEnds", TgaFile(10, 200, 200, 24, 0x20, {0xFF, 1, 2, 3})},
      {"ZeroWidth", TgaFile(2, 0, 4, 24, 0x20, TBytes(48, 1))},
      {"SixteenBitIndices", TgaFile(1, 2, 1, 16, 0x20, TBytes(4, 0), 1, 0, 2, 24)},
      {"TruncatedColourMap", TgaFile(1, 2, 1, 8, 0x20, TBytes(3, 0), 1, 0, 256, 24)},
      {"HugeImage", TgaFile(2, 65535, 65535, 32, 0x20, TBytes(64, 1))},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TTargaFileFormat Format;
    TDynImageDataArray Images;
    EXPECT_THROW(Format.LoadFromMemory(C.File.data(), std::int64_t(C.File.size()), Images), EImagingError);
  }
  // A last packet that runs past the image is cut at the last pixel.
  const TImageData Clamped = LoadTga(TgaFile(10, 2, 1, 8, 0x20, {0x00, 4, 0x85, 9}));
  EXPECT_EQ(BytesOf(Clamped), TBytes({4, 9}));
  const TImageData RawClamped = LoadTga(TgaFile(11, 2, 1, 8, 0x20, {0x04, 1, 2, 3, 4, 5}));
  EXPECT_EQ(BytesOf(RawClamped), TBytes({1, 2}));
}

} // namespace
} // namespace Vorlane
