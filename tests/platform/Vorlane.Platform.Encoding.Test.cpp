/*
 * Checks the TEncoding singletons with one string of one-, two-, three- and four-byte UTF-8
 * characters: each encoding writes it and reads it back, bad input becomes U+FFFD, and
 * GetBufferEncoding picks an encoding from a leading byte order mark.
 */
#include "Vorlane.Platform.Encoding.h"

#include "Vorlane.TestSupport.h"

#include <string>
#include <vector>

using namespace Vorlane;

namespace {

using TBytes = TEncoding::TBytes;

// "A", "é", "€", U+1F600
const std::string kMixed = "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";

} // namespace

TEST(TEncoding, EncodesEachFormAndDecodesItBack) {
  struct TCase {
    const char* Name;
    const TEncoding& Encoding;
    TBytes Bytes;
  };
  // Unicode lists each UTF-16 unit low byte first and BigEndianUnicode high byte first, so the two
  // tables hold the same pairs swapped; the last four bytes of each are the surrogate pair for
  // U+1F600.
  const TCase kCases[] = {
      {"UTF8", TEncoding::UTF8(), TBytes(kMixed.begin(), kMixed.end())},
      {"Unicode", TEncoding::Unicode(), {0x41, 0, 0xE9, 0, 0xAC, 0x20, 0x3D, 0xD8, 0x00, 0xDE}},
      {"BigEndianUnicode", TEncoding::BigEndianUnicode(), {0, 0x41, 0, 0xE9, 0x20, 0xAC, 0xD8, 0x3D, 0xDE, 0x00}},
  };
  for (const auto& C : kCases) {
    SCOPED_TRACE(C.Name);
    EXPECT_EQ(C.Encoding.GetBytes(kMixed), C.Bytes);
    EXPECT_EQ(C.Encoding.GetString(C.Bytes), kMixed);
  }
}

TEST(TEncoding, AsciiReplacesEveryUtf16UnitAbove127) {
  // Five bytes from four characters: A stays, é and € give one '?' each, and U+1F600 gives two
  // because it is two UTF-16 units.
  EXPECT_EQ(TEncoding::ASCII().GetBytes(kMixed), (TBytes{'A', '?', '?', '?', '?'}));
  // Decoding goes byte by byte, so the two bytes of é each become '?'.
  EXPECT_EQ(TEncoding::ASCII().GetString(TBytes{'o', 'k', 0xC3, 0xA9}), "ok??");
  EXPECT_TRUE(TEncoding::ASCII().GetPreamble().empty());
}

TEST(TEncoding, MalformedInputDecodesToReplacementCharacters) {
  const std::string Fffd = "\xEF\xBF\xBD";
  EXPECT_EQ(TEncoding::UTF8().GetString(TBytes{'a', 0xFF, 'b'}), "a" + Fffd + "b");
  EXPECT_EQ(TEncoding::UTF8().GetString(TBytes{0xE2, 0x82}), Fffd);
  EXPECT_EQ(TEncoding::Unicode().GetString(TBytes{0x00, 0xD8, 'x', 0}), Fffd + "x"); // lone high surrogate
  EXPECT_EQ(TEncoding::Unicode().GetString(TBytes{'x', 0, 'y'}), "x" + Fffd);         // odd byte count
  EXPECT_EQ(TEncoding::UTF8().GetBytes("a\xFF"), (TBytes{'a', 0xEF, 0xBF, 0xBD}));
}

TEST(TEncoding, DetectsByteOrderMarks) {
  struct TCase {
    const char* Name;
    TBytes Buffer;
    const TEncoding* Expected;
    std::size_t Length;
  };
  const TCase kCases[] = {
      {"UTF8", {0xEF, 0xBB, 0xBF, 'a'}, &TEncoding::UTF8(), 3},
      {"Unicode", {0xFF, 0xFE, 'a', 0}, &TEncoding::Unicode(), 2},
      {"BigEndian", {0xFE, 0xFF, 0, 'a'}, &TEncoding::BigEndianUnicode(), 2},
      {"NoMark", {'a', 'b'}, &TEncoding::ASCII(), 0},
      {"Short", {0xEF, 0xBB}, &TEncoding::ASCII(), 0},
      {"Empty", {}, &TEncoding::ASCII(), 0},
  };
  for (const auto& C : kCases) {
    SCOPED_TRACE(C.Name);
    const TEncoding* Found = nullptr;
    // Found starts null, so with no full mark the default passed in is stored and 0 is returned;
    // the Short case shows that a partial mark counts as none.
    EXPECT_EQ(TEncoding::GetBufferEncoding(C.Buffer, Found, TEncoding::ASCII()), C.Length);
    EXPECT_EQ(Found, C.Expected);
  }
  const TEncoding* Given = &TEncoding::Unicode();
  // An encoding already given is kept: a UTF-8 mark neither replaces Unicode nor counts, while a
  // buffer that starts with the given encoding's own preamble returns that preamble's length.
  EXPECT_EQ(TEncoding::GetBufferEncoding(TBytes{0xEF, 0xBB, 0xBF}, Given), 0u);
  EXPECT_EQ(Given, &TEncoding::Unicode());
  const TBytes Preamble = TEncoding::UTF8().GetPreamble();
  EXPECT_EQ(TEncoding::GetBufferEncoding(Preamble, Given = &TEncoding::UTF8()), 3u);
}
