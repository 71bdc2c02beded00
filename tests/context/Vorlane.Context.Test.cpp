// The framework context's helpers that need no GL: texture indexes from names,
// the extension string's split and the debug dump of a bitmap.

#include "Vorlane.Context.Extension.h"
#include "Vorlane.Context.GLES.EGL.h"
#include "Vorlane.Context.h"
#include "Vorlane.Platform.Graphics.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace Vorlane;

TEST(ContextHelpers, TextureIndexFromName) {
  const struct {
    const char* Name;
    int Index;
  } Cases[] = {{"Texture3", 3}, {"TEXTURE12", 12}, {"texture0", 0}, {"TEXTURE", 0},
               {"normalmap", 0}, {"Texture3b", 0}, {"MyTexture3", 0}};
  for (const auto& C : Cases) EXPECT_EQ(TVorlaneContext::TextureIndexFromName(C.Name), C.Index) << C.Name;
}

TEST(ContextHelpers, ExtensionStringSplitsAtBlanksSorted) {
  TStringList List;
  SplitExtensionString("GL_B GL_A ", List);
  ASSERT_EQ(List.Count(), 2);
  EXPECT_EQ(List[0], "GL_A");
  EXPECT_EQ(List[1], "GL_B");
  TStringList Leading;
  SplitExtensionString(" GL_A", Leading);
  ASSERT_EQ(Leading.Count(), 2); // a leading blank gives an empty name first
  EXPECT_EQ(Leading[0], "");
}

// Rows of 4-byte pixels with a pitch of their own are unpacked by row length;
// everything else tightly.
TEST(ContextHelpers, PixelStoreRule) {
  const struct {
    int Width, Depth, Bytes, Pitch, Alignment, RowLength;
  } Cases[] = {{10, 0, 4, 48, 4, 12}, {10, 0, 4, 40, 1, 0}, {10, 0, 3, 48, 1, 0}, {10, 1, 4, 48, 1, 0}};
  for (const auto& C : Cases) {
    const TPixelStore Store = PixelStoreFor(C.Width, C.Depth, C.Bytes, C.Pitch);
    EXPECT_EQ(Store.Alignment, C.Alignment) << C.Bytes << " " << C.Pitch << " " << C.Depth;
    EXPECT_EQ(Store.RowLength, C.RowLength) << C.Bytes << " " << C.Pitch << " " << C.Depth;
  }
}

namespace {

std::uint32_t ReadU32(const std::vector<std::uint8_t>& ABytes, std::size_t AAt) {
  return static_cast<std::uint32_t>(ABytes.at(AAt)) | static_cast<std::uint32_t>(ABytes.at(AAt + 1)) << 8 |
         static_cast<std::uint32_t>(ABytes.at(AAt + 2)) << 16 | static_cast<std::uint32_t>(ABytes.at(AAt + 3)) << 24;
}

} // namespace

// The dump is an ordinary bitmap file: a reader that follows the file format
// finds the picture with its rows, colours and alpha.
TEST(ContextHelpers, SaveDebugBitmapWritesAFileThatReadsBack) {
  TBitmap Picture(3, 2);
  const std::uint32_t Pixels[2][3] = {{0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu},
                                      {0x80FFFFFFu, 0xFF000000u, 0x00123456u}};
  for (int Y = 0; Y < 2; ++Y) {
    for (int X = 0; X < 3; ++X) Picture.SetPixel(X, Y, Pixels[Y][X]);
  }
  const std::filesystem::path Folder =
      std::filesystem::temp_directory_path() / ("vorlane-dump-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
  std::filesystem::create_directories(Folder);
  const std::string Prefix = (Folder / "frame-").string();
  const std::string Written = TVorlaneContext::SaveDebugBitmap(&Picture, Prefix);
  ASSERT_EQ(Written.rfind(Prefix, 0), 0u);
  const std::string Name = Written.substr(Prefix.size());
  ASSERT_EQ(Name.size(), 16u) << Name; // eight characters, a dot, three characters, ".bmp"
  EXPECT_EQ(Name[8], '.');
  EXPECT_EQ(Name.substr(12), ".bmp");

  std::ifstream File(Written, std::ios::binary);
  const std::vector<std::uint8_t> Bytes{std::istreambuf_iterator<char>(File), {}};
  std::filesystem::remove_all(Folder);
  ASSERT_GE(Bytes.size(), 54u);
  EXPECT_EQ(Bytes[0], 'B');
  EXPECT_EQ(Bytes[1], 'M');
  EXPECT_EQ(ReadU32(Bytes, 2), Bytes.size());
  const std::uint32_t PixelsAt = ReadU32(Bytes, 10);
  EXPECT_EQ(ReadU32(Bytes, 18), 3u);                      // width
  const auto Height = static_cast<std::int32_t>(ReadU32(Bytes, 22));
  EXPECT_EQ(Bytes[28] | Bytes[29] << 8, 32);                // bits per pixel
  const std::uint32_t Compression = ReadU32(Bytes, 30);
  ASSERT_TRUE(Compression == 0 || Compression == 3) << Compression;
  ASSERT_EQ(std::abs(Height), 2);
  for (int Y = 0; Y < 2; ++Y) {
    const int FileRow = Height > 0 ? 1 - Y : Y; // positive heights run bottom up
    for (int X = 0; X < 3; ++X) {
      EXPECT_EQ(ReadU32(Bytes, PixelsAt + static_cast<std::size_t>(FileRow * 12 + X * 4)), Pixels[Y][X]) << X << "," << Y;
    }
  }
  EXPECT_EQ(TVorlaneContext::SaveDebugBitmap(nullptr, Prefix), "");
}
