/*
 * Tests the standalone imaging helpers: mip-level and volume-slice counts, file-mask matching and
 * extension parsing, rectangle clipping for copies and stretches, pitched row copies and the
 * alpha-bit test for 16-bit pixels. Each case compares a return value or the in-out parameters
 * against numbers worked out by hand.
 */
#include "Vorlane.Imaging.Utility.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace Vorlane {
namespace {

TEST(ImagingUtility, MipLevelsAndVolumeSlices) {
  // 256 x 64 halves its larger side down to 1 in 8 steps, giving 9 levels; 5 x 3 goes 5, 2, 1 for
  // 3 levels; a zero side gives 0.
  EXPECT_EQ(CountMipLevels(256, 64), 9);
  EXPECT_EQ(CountMipLevels(1, 1), 1);
  EXPECT_EQ(CountMipLevels(0, 5), 0);
  EXPECT_EQ(CountMipLevels(5, 3), 3);
  // Depth 8 over 4 levels sums 8 + 4 + 2 + 1 = 15; depth 4 over 3 levels gives 7; depth 1 stays 1
  // on each of 40 levels.
  EXPECT_EQ(CountVolumeSlices(8, 4), 15);
  EXPECT_EQ(CountVolumeSlices(4, 3), 7);
  EXPECT_EQ(CountVolumeSlices(1, 40), 40);
}

TEST(ImagingUtility, FileMasks) {
  struct TCase {
    const char* Subject;
    const char* Mask;
    bool CaseSensitive;
    bool Match;
  };
  // The cases expect '?' to match one character or none at all ("abc" against "abc?", "" against
  // "?") and '*' any run.
  constexpr TCase Cases[] = {
      {"image.DDS", "*.dds", false, true}, {"image.DDS", "*.dds", true, false}, {"anything", "", true, true},
      {"ab", "a", false, false},           {"abc", "abc?", false, true},        {"a.b.tga", "*.tga", false, true},
      {"tex001.tga", "tex???.tga", true, true}, {"x.tgax", "*.tga", false, false}, {"abc", "a**c", false, true},
      {"", "*", true, true},                {"", "?", true, true},               {"a", "a*?", true, true},
      {"xa", "*a?b", true, false},          {"abcab", "*ab?", true, true},       {"abcabd", "*ab?", true, true},
      {"aXbYc", "a*b*c", true, true},        {"aXbYd", "a*b*c", true, false},     {"abc", "*?*?*?*?", true, true},
      {"mississippi", "*sip*", true, true}, {"mississippi", "m*iss*ppi", true, true}, {"ab", "*a", true, false},
  };
  for (const TCase& C : Cases)
    EXPECT_EQ(MatchFileMask(C.Subject, C.Mask, C.CaseSensitive), C.Match) << C.Subject << " ~ " << C.Mask;
  // Many stars against a long name that almost matches: every split of every
  // star would be tried again and again.
  const std::string Long(60, 'a');
  EXPECT_FALSE(MatchFileMask(Long, "*a*a*a*a*a*a*a*a*a*a*a*a*b", true));
  EXPECT_TRUE(MatchFileMask(Long + "b", "*a*a*a*a*a*a*a*a*a*a*a*a*b", true));
  EXPECT_EQ(ExtensionWithoutDot("a.tga"), "tga");
  EXPECT_EQ(ExtensionWithoutDot("dir/name."), ".");
  EXPECT_EQ(ExtensionWithoutDot("noext"), "");
}

TEST(ImagingUtility, ClipCopyRect) {
  std::int32_t SX = -10, SY = 0, W = 100, H = 100, DX = 0, DY = 0;
  // Source x of -10 is clipped to 0, the target moves right by the same 10, and the width shrinks
  // from 100 to 90.
  ClipCopyRect(SX, SY, W, H, DX, DY, 100, 100, {0, 0, 200, 200});
  EXPECT_EQ(SX, 0);
  EXPECT_EQ(DX, 10);
  EXPECT_EQ(W, 90);
  EXPECT_EQ(H, 100);

  SX = 0, SY = 0, W = 50, H = 50, DX = -20, DY = 180;
  // A target x of -20 moves the source start to 20 and cuts the width to 30; a target y of 180 in
  // a clip of height 200 leaves 20 rows.
  ClipCopyRect(SX, SY, W, H, DX, DY, 100, 100, {0, 0, 200, 200});
  EXPECT_EQ(SX, 20);
  EXPECT_EQ(DX, 0);
  EXPECT_EQ(W, 30);
  EXPECT_EQ(H, 20);
}

TEST(ImagingUtility, ClipStretchRectScalesTheOtherSide) {
  // A 2x enlargement whose destination starts 10 pixels left of the clip.
  std::int32_t SX = 0, SY = 0, SW = 50, SH = 50, DX = -10, DY = 0, DW = 100, DH = 100;
  // At 2x scale the 10 clipped target pixels cost 5 source pixels, so SX becomes 5.
  ClipStretchRect(SX, SY, SW, SH, DX, DY, DW, DH, 50, 50, {0, 0, 60, 200});
  EXPECT_EQ(DX, 0);
  EXPECT_EQ(SX, 5);
  EXPECT_EQ(DW, 60);
  EXPECT_EQ(SW, 30); // 45 source pixels scaled by 60/90
  EXPECT_EQ(DH, 100);
}

TEST(ImagingUtility, PitchedRowsAndAlphaBits) {
  const std::uint8_t Source[] = {1, 2, 9, 9, 3, 4, 9, 9};
  std::uint8_t Target[4] = {};
  // The source row stride is 4 bytes, of which only 2 are copied; the second row, 3 and 4, must
  // land at Target[2] and Target[3].
  CopyPitchedRows(Source, Target, 2, 2, 1, 4);
  EXPECT_EQ(Target[2], 3);
  EXPECT_EQ(Target[3], 4);
  const std::uint8_t Clear[] = {0xFF, 0x7F, 0xFF, 0x7F}, Set[] = {0xFF, 0x7F, 0x00, 0x80};
  // Read as little-endian 16-bit pixels, 0x7FFF has its top bit clear in both, while the second
  // pixel of Set is 0x8000.
  EXPECT_FALSE(HasAlphaBit16(2, Clear));
  EXPECT_TRUE(HasAlphaBit16(2, Set));
}

} // namespace
} // namespace Vorlane
