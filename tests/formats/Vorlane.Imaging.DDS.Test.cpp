/*
 * Tests for TDDSFileFormat. They load fixture files from another tool and hand-built headers, and
 * they save images and load them back for every writable pixel format, for cube maps, volumes and
 * mip chains. They also check that malformed headers throw EImagingError, that unmapped pixel
 * formats return false, and that the image list stays empty on both failure paths. TDDSFile builds
 * headers word by word, and Load wraps LoadFromMemory for files expected to succeed.
 */
#include "Vorlane.Imaging.DDS.h"

#include "Vorlane.Imaging.Utility.h"
#include "Vorlane.ImagingTestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

namespace Vorlane {
namespace {

using namespace Testing;

/// A DDS header (magic included) as 32 words; fields by their word index.
struct TDDSFile {
  // Word 0 holds the magic value, so header field N sits at word N, and the 128-byte header is
  // exactly these 32 words.
  std::uint32_t Words[32] = {};
  TBytes Data;

  // The defaults give a header with no pixel format and no payload. Each test fills in the rest
  // through the chained setters.
  TDDSFile() {
    Words[0] = 0x20534444;
    Words[1] = 124;
    Words[2] = 0x1007;
    Words[19] = 32;
    Words[27] = 0x1000;
  }
  // The height is stored before the width, in word 3, and the width in word 4.
  TDDSFile& Size(std::uint32_t AWidth, std::uint32_t AHeight) {
    Words[4] = AWidth;
    Words[3] = AHeight;
    return *this;
  }
  // Copies exactly four characters into word 21 and marks the pixel format as a four-character
  // code.
  TDDSFile& FourCC(const char* AText) {
    Words[20] = 0x4;
    std::memcpy(&Words[21], AText, 4);
    return *this;
  }
  TDDSFile& RGB(std::uint32_t AFlags, std::uint32_t ABits, std::uint32_t AR, std::uint32_t AG, std::uint32_t AB,
                std::uint32_t AA) {
    Words[20] = AFlags;
    Words[22] = ABits;
    Words[23] = AR, Words[24] = AG, Words[25] = AB, Words[26] = AA;
    return *this;
  }
  // The payload bytes follow a simple pattern, so a test can check which source offset a decoded
  // pixel came from.
  TDDSFile& Payload(std::size_t ACount) {
    Data.resize(ACount);
    for (std::size_t I = 0; I < ACount; ++I)
      Data[I] = std::uint8_t(I * 13 + 1);
    return *this;
  }
  TBytes Bytes() const {
    TBytes Result(128);
    std::memcpy(Result.data(), Words, 128);
    Result.insert(Result.end(), Data.begin(), Data.end());
    return Result;
  }
};

// Adds a non-fatal failure when loading does not succeed and still returns whatever images were
// produced.
TDynImageDataArray Load(TDDSFileFormat& AFormat, const TBytes& ABytes) {
  TDynImageDataArray Images;
  EXPECT_TRUE(AFormat.LoadFromMemory(ABytes.data(), std::int64_t(ABytes.size()), Images));
  return Images;
}

TEST(DDSFormat, ReadsFilesOfAnotherTool) {
  struct TCase {
    const char* File;
    const char* Reference;
    TImageFormatId Format;
    int Images;
    int Tolerance;
  };
  const TCase Cases[] = {{"dxt1-mips.dds", "dxt1-mips-decoded.png", ifDXT1, 3, 2},
                         {"dxt3.dds", "dxt3-decoded.png", ifDXT3, 1, 2},
                         {"dxt5.dds", "dxt5-decoded.png", ifDXT5, 1, 2},
                         {"argb-none.dds", "source16x16-alpha.png", ifA8R8G8B8, 1, 0}};
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.File);
    TDDSFileFormat Format;
    TDynImageDataArray Images;
    // Images counts mip levels here, so the loader's mip count must equal the number of images
    // returned.
    ASSERT_TRUE(Format.LoadFromFile(FormatsFixture(C.File), Images));
    ASSERT_EQ(int(Images.size()), C.Images);
    EXPECT_EQ(Images[0].Format, C.Format);
    EXPECT_EQ(Format.LoadedMipMapCount(), C.Images);
    TImageData Decoded = Images[0];
    ASSERT_TRUE(ConvertImageData(Decoded, ifA8R8G8B8));
    // Block formats are compared after conversion to A8R8G8B8 with a small tolerance. The
    // uncompressed file must match the reference exactly.
    ExpectSimilar(Decoded, LoadPng(C.Reference), C.Tolerance);
  }
}

TEST(DDSFormat, LayoutsOfImages) {
  {
    // DXT5 16 x 8 with three levels: 128, 32 and 16 bytes; the last created on the block grid.
    TDDSFile F;
    F.Size(16, 8).FourCC("DXT5").Payload(128 + 32 + 16);
    F.Words[2] |= 0x80000 | 0x20000;
    F.Words[5] = 128;
    F.Words[7] = 3;
    TDDSFileFormat Format;
    const TDynImageDataArray Images = Load(Format, F.Bytes());
    ASSERT_EQ(Images.size(), 3u);
    EXPECT_EQ(Images[1].Width, 8);
    EXPECT_EQ(Images[1].Height, 4);
    EXPECT_EQ(Images[2].Width, 4);
    EXPECT_EQ(Images[2].Height, 4);
    // Levels are stored back to back, so the third level starts at byte 128 + 32 = 160.
    EXPECT_EQ(Images[2].Bits[0], F.Data[160]);
    EXPECT_EQ(Format.LoadedMipMapCount(), 3);
    EXPECT_EQ(GetImageOption(ImagingDDSLoadedMipMapCount), 3);
  }
  {
    TDDSFile F;
    // Six faces of 4 x 4 pixels at 4 bytes per pixel need 64 bytes each.
    F.Size(4, 4).RGB(0x41, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000).Payload(6 * 64);
    F.Words[28] = 0x200 | 0xFC00;
    TDDSFileFormat Format;
    const TDynImageDataArray Images = Load(Format, F.Bytes());
    EXPECT_EQ(Images.size(), 6u);
    EXPECT_TRUE(Format.LoadedCubeMap());
    EXPECT_EQ(Format.LoadedDepth(), 6);
  }
  {
    TDDSFile F;
    // A volume of 4 x 4 x 4 at one byte per pixel with three levels: 4 slices of 16 bytes, then 2
    // slices of 2 x 2 (4 bytes each), then 1 slice of 1 x 1. That is 64 + 8 + 1 = 73 bytes and 7
    // images.
    F.Size(4, 4).RGB(0x40, 8, 0xE0, 0x1C, 0x03, 0).Payload(4 * 16 + 2 * 4 + 1);
    F.Words[2] |= 0x800000 | 0x20000;
    F.Words[6] = 4;
    F.Words[7] = 3;
    F.Words[28] = 0x200000;
    TDDSFileFormat Format;
    const TDynImageDataArray Images = Load(Format, F.Bytes());
    ASSERT_EQ(Images.size(), 7u);
    EXPECT_EQ(Images[0].Format, ifR3G3B2);
    // Images 0 to 3 are the slices of the first level, so image 4 is the first slice of the 2 x 2
    // level and image 6 is the single 1 x 1 slice.
    EXPECT_EQ(Images[4].Width, 2);
    EXPECT_EQ(Images[6].Width, 1);
    EXPECT_TRUE(Format.LoadedVolume());
  }
}

TEST(DDSFormat, RedAndBlueByMask) {
  // When the blue mask is the low byte, the bytes already match A8R8G8B8 and load unchanged. When
  // blue sits in the third byte, red and blue swap, so 1, 2, 3, 4 becomes 3, 2, 1, 4.
  for (std::uint32_t BlueMask : {0x00FF0000u, 0x000000FFu}) {
    TDDSFile F;
    F.Size(1, 1).RGB(0x41, 32, BlueMask == 0xFF ? 0xFF0000 : 0xFF, 0xFF00, BlueMask, 0xFF000000);
    F.Data = {1, 2, 3, 4};
    TDDSFileFormat Format;
    const TDynImageDataArray Images = Load(Format, F.Bytes());
    ASSERT_EQ(Images.size(), 1u);
    EXPECT_EQ(Images[0].Format, ifA8R8G8B8);
    EXPECT_EQ(BytesOf(Images[0]),
              BlueMask == 0xFF ? TBytes({1, 2, 3, 4}) : TBytes({3, 2, 1, 4}));
  }
}

TEST(DDSFormat, PitchedRows) {
  // A row of two 24-bit pixels is 6 bytes. With a pitch of 8, the loader must skip two padding
  // bytes per row.
  for (std::uint32_t Pitch : {6u, 8u}) {
    TDDSFile F;
    F.Size(2, 2).RGB(0x40, 24, 0xFF0000, 0xFF00, 0xFF, 0).Payload(2 * Pitch);
    F.Words[2] |= 0x8;
    F.Words[5] = Pitch;
    TDDSFileFormat Format;
    const TDynImageDataArray Images = Load(Format, F.Bytes());
    ASSERT_EQ(Images.size(), 1u);
    // Pixel byte 6 is the first byte of row 1, and byte 11 is its last, so they must come from
    // source offsets Pitch and Pitch + 5.
    EXPECT_EQ(Images[0].Bits[6], F.Data[Pitch]) << Pitch;
    EXPECT_EQ(Images[0].Bits[11], F.Data[Pitch + 5]) << Pitch;
  }
}

TEST(DDSFormat, WritesMipLevels) {
  TDynImageDataArray Images = {PatternImage(ifA8R8G8B8, 64, 64), PatternImage(ifA8R8G8B8, 32, 32),
                               PatternImage(ifA8R8G8B8, 16, 16)};
  TDDSFileFormat Format;
  TBytesStream Stream;
  ASSERT_TRUE(Format.SaveToStream(Stream, Images));
  const TBytes& Bytes = Stream.Bytes();
  // 64 x 64, 32 x 32 and 16 x 16 at 4 bytes per pixel give 16384, 4096 and 1024 bytes after the
  // 128-byte header.
  ASSERT_EQ(Bytes.size(), 128u + 16384 + 4096 + 1024);
  std::uint32_t W[32];
  std::memcpy(W, Bytes.data(), 128);
  EXPECT_EQ(W[2], 0xA1007u);
  EXPECT_EQ(W[27], 0x401008u);
  EXPECT_EQ(W[7], 3u);
  // The size word holds the byte count of the first level only.
  EXPECT_EQ(W[5], 16384u);
  EXPECT_EQ(std::memcmp(Bytes.data() + 128 + 16384 + 4096, Images[2].Bits.get(), 1024), 0);

  // A second level of the wrong size is resized with the linear filter.
  TDynImageDataArray Two = {PatternImage(ifA8R8G8B8, 64, 64), PatternImage(ifA8R8G8B8, 64, 64)};
  TBytesStream Second;
  ASSERT_TRUE(Format.SaveToStream(Second, Two));
  // The second image was 64 x 64 but is stored at the 32 x 32 size of level 2.
  EXPECT_EQ(Second.Size(), 128 + 16384 + 4096);
  TImageData Expected = Two[1];
  // Resizing with filter 1 must give exactly the bytes the saver wrote.
  ASSERT_TRUE(ResizeImageData(Expected, 32, 32, 1));
  EXPECT_EQ(std::memcmp(Second.Bytes().data() + 128 + 16384, Expected.Bits.get(), 4096), 0);
}

TEST(DDSFormat, WritesCubeMapsAndConvertsToWritableFormats) {
  TDDSFileFormat Format;
  Format.SetSaveCubeMap(true);
  // The depth is 9 but only six faces are passed and six are written.
  Format.SetSaveDepth(9); // at most six faces fit into the header
  TDynImageDataArray Faces(6, PatternImage(ifA16R16G16B16F, 4, 4));
  TBytesStream Stream;
  ASSERT_TRUE(Format.SaveToStream(Stream, Faces));
  std::uint32_t W[32];
  std::memcpy(W, Stream.Bytes().data(), 128);
  EXPECT_EQ(W[21], 113u);
  EXPECT_EQ(W[28], 0x200u | 0xFC00u);
  // Each 4 x 4 face at 8 bytes per pixel takes 128 bytes.
  EXPECT_EQ(Stream.Size(), 128 + 6 * 128);

  TDynImageDataArray Back;
  Stream.SetPosition(0);
  ASSERT_TRUE(Format.LoadFromStream(Stream, Back));
  ASSERT_EQ(Back.size(), 6u);
  // The half-float data is loaded back under the A16B16G16R16F identifier rather than the one it
  // was saved with.
  EXPECT_EQ(Back[5].Format, ifA16B16G16R16F);
}

struct TKindCase {
  const char* Name;
  bool Cube, Volume;
  int Depth, Levels, Width, Height;
};

/// The images a caller passes for a kind: faces one after another with their
/// levels, or volume levels one after another with their slices.
TDynImageDataArray KindImages(const TKindCase& C, TImageFormatId AFormat) {
  TDynImageDataArray Images;
  // Each level halves the sides, down to 1. The seed grows with the image's position, so no two
  // images share the same bytes.
  auto Add = [&](int ALevel) {
    Images.push_back(PatternImage(AFormat, std::max(1, C.Width >> ALevel), std::max(1, C.Height >> ALevel),
                                  std::uint8_t(Images.size() * 29 + 3)));
  };
  // A volume's slice count halves per level, down to 1. For example, depth 4 with 4 levels gives 4
  // + 2 + 1 + 1 slices.
  if (C.Volume) {
    for (int L = 0; L < C.Levels; ++L)
      for (int S = 0; S < std::max(1, C.Depth >> L); ++S)
        Add(L);
  } else {
    for (int F = 0; F < (C.Cube ? C.Depth : 1); ++F)
      for (int L = 0; L < C.Levels; ++L)
        Add(L);
  }
  return Images;
}

TEST(DDSFormat, EveryKindAndLevelCountReadsBackWhole) {
  const TKindCase Cases[] = {
      {"Plain", false, false, 1, 1, 5, 3},       {"Chain", false, false, 1, 3, 8, 8},
      {"ChainOdd", false, false, 1, 3, 7, 5},     {"FullChain", false, false, 1, 4, 8, 8},
      {"Cube", true, false, 6, 1, 8, 8},          {"CubeChain", true, false, 6, 4, 8, 8},
      {"CubeExtraLevel", true, false, 6, 5, 8, 8}, {"CubeTwoFaces", true, false, 2, 3, 4, 2},
      {"Volume", false, true, 4, 1, 8, 8},        {"VolumeChain", false, true, 4, 4, 8, 8},
      {"VolumeExtraLevel", false, true, 4, 5, 8, 8}, {"VolumeOdd", false, true, 3, 3, 5, 3},
  };
  // Every kind is tried with 32-bit, 24-bit, block-compressed and 16-bit float pixels.
  for (TImageFormatId Pixel : {ifA8R8G8B8, ifR8G8B8, ifDXT1, ifR16F}) {
    for (const TKindCase& C : Cases) {
      SCOPED_TRACE(std::string(C.Name) + " " + std::string(FormatDescriptor(Pixel)->Name));
      const TDynImageDataArray Images = KindImages(C, Pixel);
      TDDSFileFormat Format;
      Format.SetSaveCubeMap(C.Cube);
      Format.SetSaveVolume(C.Volume);
      Format.SetSaveDepth(C.Depth);
      Format.SetSaveMipMapCount(C.Levels);
      TBytesStream Stream;
      ASSERT_TRUE(Format.SaveToStream(Stream, Images));
      Stream.SetPosition(0);
      TDynImageDataArray Back;
      ASSERT_TRUE(Format.LoadFromStream(Stream, Back));
      // The loader must consume exactly the bytes the saver wrote, including any extra levels.
      EXPECT_EQ(Stream.Position(), Stream.Size()) << "bytes left unread";
      // A plain chain stops at 1 x 1; every other image written comes back.
      const std::size_t Expected =
          C.Cube || C.Volume ? Images.size() : std::size_t(std::min<int>(C.Levels, CountMipLevels(C.Width, C.Height)));
      ASSERT_EQ(Back.size(), Expected);
      EXPECT_EQ(Format.LoadedCubeMap(), C.Cube);
      EXPECT_EQ(Format.LoadedVolume(), C.Volume);
      for (std::size_t I = 0; I < Back.size(); ++I) {
        SCOPED_TRACE(I);
        EXPECT_EQ(Back[I].Width, Images[I].Width);
        EXPECT_EQ(Back[I].Height, Images[I].Height);
        EXPECT_EQ(BytesOf(Back[I]), BytesOf(Images[I]));
      }
    }
  }
}

TEST(DDSFormat, ImagesWiderThanAnyTextureReadBack) {
  // Sides are limited by what an image can hold, not by what a GPU takes.
  for (const auto& [Width, Height] : {std::pair{(1 << 24) + 1, 1}, std::pair{1, (1 << 24) + 3}}) {
    SCOPED_TRACE(Width);
    const TImageData Image = PatternImage(ifGray8, Width, Height);
    TDDSFileFormat Format;
    TBytesStream Stream;
    ASSERT_TRUE(Format.SaveToStream(Stream, {Image}));
    Stream.SetPosition(0);
    TDynImageDataArray Back;
    ASSERT_TRUE(Format.LoadFromStream(Stream, Back));
    ASSERT_EQ(Back.size(), 1u);
    EXPECT_EQ(Back[0].Width, Width);
    EXPECT_TRUE(BytesOf(Back[0]) == BytesOf(Image));
  }
}

class DDSRoundTrip : public ::testing::TestWithParam<TImageFormatId> {};

TEST_P(DDSRoundTrip, SavesAndLoadsEveryWritableFormat) {
  const TImageData Image = PatternImage(GetParam(), 8, 4);
  TDDSFileFormat Format;
  TBytesStream Stream;
  ASSERT_TRUE(Format.SaveToStream(Stream, {Image}));
  Stream.SetPosition(0);
  TDynImageDataArray Back;
  ASSERT_TRUE(Format.LoadFromStream(Stream, Back));
  ASSERT_EQ(Back.size(), 1u);
  EXPECT_EQ(Back[0].Format, GetParam());
  EXPECT_EQ(BytesOf(Back[0]), BytesOf(Image));
}

// Each writable pixel format is named after its descriptor, so a failure shows which format broke.
INSTANTIATE_TEST_SUITE_P(Formats, DDSRoundTrip,
                         ::testing::Values(ifGray8, ifA8Gray8, ifGray16, ifR3G3B2, ifR5G6B5, ifA1R5G5B5, ifA4R4G4B4,
                                           ifX1R5G5B5, ifX4R4G4B4, ifR8G8B8, ifA8R8G8B8, ifX8R8G8B8, ifA16B16G16R16,
                                           ifR32F, ifA32B32G32R32F, ifR16F, ifA16B16G16R16F, ifDXT1, ifDXT3, ifDXT5,
                                           ifATI1N, ifATI2N),
                         [](const auto& AInfo) { return std::string(FormatDescriptor(AInfo.param)->Name); });

struct TMalformed {
  const char* Name;
  void (*Change)(TDDSFile&);
};

// Each case damages a valid 4 x 4, 32-bit file with a 64-byte payload. Loading must then throw and
// leave the image list empty.
TEST(DDSFormat, MalformedHeadersFailCleanly) {
  const TMalformed Cases[] = {
      {"TruncatedPixels", [](TDDSFile& F) { F.Data.resize(20); }},
      {"LinearSizeBeyondImageAndFile", [](TDDSFile& F) { F.Words[5] = 0x7FFFFFFF; }},
      {"PitchSmallerThanARow", [](TDDSFile& F) { F.Words[2] = 0x1007 | 0x8, F.Words[5] = 3; }},
      {"HugeMipCount", [](TDDSFile& F) { F.Words[7] = 0xFFFFFFFF, F.Words[2] |= 0x20000; }},
      {"HugeVolume", [](TDDSFile& F) { F.Words[2] |= 0x800000, F.Words[6] = 0xFFFFFF, F.Words[28] = 0x200000; }},
      {"HugeSides", [](TDDSFile& F) { F.Size(0x7FFFFFFF, 0x7FFFFFFF); }},
      {"ZeroWidth", [](TDDSFile& F) { F.Size(0, 4); }},
      {"CubeWithoutFaceData", [](TDDSFile& F) { F.Words[28] = 0x200 | 0xFC00; }},
      {"BlockFormatInPitchMode",
       [](TDDSFile& F) { F.FourCC("DXT1"), F.Words[2] = 0x1007 | 0x8, F.Words[5] = 1, F.Data.resize(4); }},
  };
  for (const TMalformed& C : Cases) {
    SCOPED_TRACE(C.Name);
    TDDSFile F;
    F.Size(4, 4).RGB(0x41, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000).Payload(64);
    C.Change(F);
    const TBytes Bytes = F.Bytes();
    TDDSFileFormat Format;
    TDynImageDataArray Images;
    EXPECT_THROW(Format.LoadFromMemory(Bytes.data(), std::int64_t(Bytes.size()), Images), EImagingError);
    EXPECT_TRUE(Images.empty());
  }
  // A larger linear size than the image is skipped; block data ignores a bogus pitch.
  TDDSFile Long;
  Long.Size(2, 2).RGB(0x41, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000).Payload(32);
  Long.Words[2] |= 0x80000;
  Long.Words[5] = 32;
  TDDSFileFormat Format;
  EXPECT_EQ(Load(Format, Long.Bytes()).size(), 1u);
  TDDSFile Block;
  // One 4 x 4 block of DXT1 is 8 bytes. The pitch of 1 is ignored, and the payload is returned
  // unchanged.
  Block.Size(4, 4).FourCC("DXT1").Payload(8);
  Block.Words[2] |= 0x8;
  Block.Words[5] = 1;
  EXPECT_EQ(BytesOf(Load(Format, Block.Bytes())[0]), Block.Data);
}

TEST(DDSFormat, BumpPixelFormatRows) {
  struct TCase {
    const char* Name;
    std::uint32_t Flags, Bits, BlueMask, AlphaMask;
    TImageFormatId Format;
    TBytes Pixel, Loaded;
  };
  // Luminance and bump formats map onto existing formats. Only the 32-bit cases swap the first and
  // third bytes, while 16-bit and 64-bit pixels load as they are.
  const TCase Cases[] = {
      {"Luminance32", 0x40000, 32, 0x00FF0000, 0, ifX8R8G8B8, {1, 2, 3, 255}, {3, 2, 1, 255}},
      {"DuDv16", 0x80000, 16, 0, 0, ifA8Gray8, {1, 2}, {1, 2}},
      {"DuDv32", 0x80000, 32, 0, 0xFF000000, ifA8R8G8B8, {1, 2, 3, 4}, {3, 2, 1, 4}},
      {"DuDv64", 0x80000, 64, 0, 0, ifA16B16G16R16, {1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 4, 5, 6, 7, 8}},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TDDSFile F;
    F.Size(1, 1).RGB(C.Flags, C.Bits, 0, 0, C.BlueMask, C.AlphaMask);
    F.Data = C.Pixel;
    TDDSFileFormat Format;
    const TDynImageDataArray Images = Load(Format, F.Bytes());
    ASSERT_EQ(Images.size(), 1u);
    EXPECT_EQ(Images[0].Format, C.Format);
    EXPECT_EQ(BytesOf(Images[0]), C.Loaded);
  }
}

TEST(DDSFormat, UnknownPixelFormatsLoadAsFalse) {
  // Each change gives a header whose pixel format the loader does not map, so LoadFromMemory
  // returns false instead of throwing.
  for (auto Change : {+[](TDDSFile& F) { F.FourCC("DX10"); }, +[](TDDSFile& F) { F.RGB(0x80000, 32, 0, 0, 0, 0); },
                      +[](TDDSFile& F) { F.RGB(0x40000, 32, 0, 0, 0xFF, 0); },
                      +[](TDDSFile& F) { F.RGB(0x80000, 24, 0, 0, 0, 0); },
                      +[](TDDSFile& F) { F.RGB(0x40, 16, 1, 2, 3, 0); }}) {
    TDDSFile F;
    F.Size(4, 4).Payload(64);
    Change(F);
    const TBytes Bytes = F.Bytes();
    TDDSFileFormat Format;
    TDynImageDataArray Images;
    EXPECT_FALSE(Format.LoadFromMemory(Bytes.data(), std::int64_t(Bytes.size()), Images));
    EXPECT_TRUE(Images.empty());
  }
}

} // namespace
} // namespace Vorlane
