// The framework context's helpers that need no GL: texture indexes from names,
// the extension string's split, the debug dump of a bitmap and the error drain.

#include "Vorlane.Context.Extension.h"
#include "Vorlane.Context.GLES.EGL.h"
#include "Vorlane.Context.GLFunctions.h"
#include "Vorlane.Context.Types.OpenGL.h"
#include "Vorlane.Context.h"
#include "Vorlane.Platform.Graphics.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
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

namespace {

// Stands in for the GL error queue while it lives: glGetError hands out the planted
// codes in order, then GL_NO_ERROR, or one code for ever (as after a lost context).
class TPlantedGLErrors {
public:
  explicit TPlantedGLErrors(std::deque<GLenum> ACodes, GLenum AForEver = GL_NO_ERROR)
      : FSaved(GL::glGetError) {
    Queue() = std::move(ACodes);
    ForEver() = AForEver;
    Reads() = 0;
    GL::glGetError = &Next;
  }
  ~TPlantedGLErrors() { GL::glGetError = FSaved; }
  TPlantedGLErrors(const TPlantedGLErrors&) = delete;
  TPlantedGLErrors& operator=(const TPlantedGLErrors&) = delete;

  static std::deque<GLenum>& Queue() {
    static std::deque<GLenum> Codes;
    return Codes;
  }
  static int& Reads() {
    static int Count = 0;
    return Count;
  }

private:
  static GLenum& ForEver() {
    static GLenum Code = GL_NO_ERROR;
    return Code;
  }
  static GLenum APIENTRY Next() {
    ++Reads();
    if (Queue().empty()) return ForEver();
    const GLenum Code = Queue().front();
    Queue().pop_front();
    return Code;
  }
  GL::PFNVORLANEGETERRORPROC FSaved;
};

} // namespace

TEST(ContextHelpers, ReadGLErrorsOrsTheCodesUpToTheFirstZeroOrSixteenReads) {
  // Twenty pending: the sixteenth, the only GL_INVALID_VALUE, is read; the four after it stay.
  std::deque<GLenum> Twenty(15, GL_INVALID_ENUM);
  Twenty.push_back(GL_INVALID_VALUE);
  Twenty.insert(Twenty.end(), 4, GL_OUT_OF_MEMORY);
  const struct {
    const char* Case;
    std::deque<GLenum> Codes;
    GLenum ForEver;
    std::uint32_t Result;
    int Reads;
    std::size_t Left;
  } Cases[] = {
      {"none pending", {}, GL_NO_ERROR, 0, 1, 0},
      {"two, then clear", {GL_INVALID_ENUM, GL_INVALID_OPERATION}, GL_NO_ERROR,
       GL_INVALID_ENUM | GL_INVALID_OPERATION, 3, 0},
      {"a zero ends the drain", {GL_INVALID_VALUE, GL_NO_ERROR, GL_OUT_OF_MEMORY}, GL_NO_ERROR, GL_INVALID_VALUE, 2, 1},
      {"twenty pending", Twenty, GL_NO_ERROR, GL_INVALID_ENUM | GL_INVALID_VALUE, 16, 4},
      {"never clears", {}, GL_CONTEXT_LOST, GL_CONTEXT_LOST, 16, 0},
  };
  for (const auto& C : Cases) {
    TPlantedGLErrors Planted(C.Codes, C.ForEver);
    EXPECT_EQ(ReadGLErrors(), C.Result) << C.Case;
    EXPECT_EQ(TPlantedGLErrors::Reads(), C.Reads) << C.Case;
    EXPECT_EQ(TPlantedGLErrors::Queue().size(), C.Left) << C.Case;
  }
  const GL::PFNVORLANEGETERRORPROC Library = GL::glGetError;
  {
    TPlantedGLErrors Planted({}, GL_CONTEXT_LOST);
    EXPECT_TRUE(HasGLErrors()); // returns, although the queue never empties
  }
  EXPECT_EQ(GL::glGetError, Library);
}
