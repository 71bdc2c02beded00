/*
 * Checks the byte layout of packed 32-bit alpha colours and the red-blue swap. It also covers the
 * float colour conversion: division by 255 on the way in; rounding, clamping and NaN handling on
 * the way out; and a comparison that tolerates tiny differences.
 */
#include "Vorlane.Platform.Colors.h"

#include <gtest/gtest.h>

#include <limits>

namespace Vorlane {
namespace {

TEST(TAlphaColor, BytesAndChannelSwap) {
  const TAlphaColorRec Rec = TAlphaColorRec::Create(0x80FF4020);
  // The low byte of 0x80FF4020 comes first in the record, and the alpha byte 0x80 comes last.
  EXPECT_EQ(Rec, (TAlphaColorRec{0x20, 0x40, 0xFF, 0x80}));
  EXPECT_EQ(Rec.Color(), 0x80FF4020u);
  EXPECT_EQ(SwapRedBlue(0x80FF4020), 0x802040FFu);
  EXPECT_EQ(SwapRedBlue(SwapRedBlue(TAlphaColors::Gold)), TAlphaColors::Gold);
}

TEST(TAlphaColorF, FromAlphaColorDividesBy255) {
  const TAlphaColorF C = TAlphaColorF::Create(TAlphaColor{0xFF804020});
  EXPECT_FLOAT_EQ(C.R, 128 / 255.f);
  EXPECT_FLOAT_EQ(C.G, 64 / 255.f);
  EXPECT_FLOAT_EQ(C.B, 32 / 255.f);
  EXPECT_EQ(C.A, 1);
}

TEST(TAlphaColorF, EveryByteSurvivesTheRoundTrip) {
  for (TAlphaColor Byte = 0; Byte < 256; ++Byte) {
    // Alpha and green take Byte, red takes 255 - Byte and blue takes Byte ^ 0x5A, so every channel
    // runs through all 256 values.
    const TAlphaColor Color = (Byte << 24) | ((255 - Byte) << 16) | (Byte << 8) | (Byte ^ 0x5A);
    ASSERT_EQ(TAlphaColorF::Create(Color).ToAlphaColor(), Color) << std::hex << Color;
  }
}

TEST(TAlphaColorF, ToAlphaColorRoundsAndSaturates) {
  struct TCase { const char* Name; TAlphaColorF Color; TAlphaColor Expected; };
  const float NaN = std::numeric_limits<float>::quiet_NaN();
  // In RoundsToNearest, 0.502 × 255 = 128.01 gives 0x80, 0.498 × 255 = 126.99 gives 0x7F, and 0.49
  // of a step gives 0.
  const TCase Cases[] = {
      {"AboveOne", {1.5f, 0, 0, 2}, 0xFFFF0000},
      {"Negative", {-0.2f, 1, -100, 1}, 0xFF00FF00},
      {"NaNIsZero", {NaN, NaN, 1, 1}, 0xFF0000FF},
      {"RoundsToNearest", {0.502f, 0.498f, 1 / 255.f * 0.49f, 0}, 0x00807F00},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    EXPECT_EQ(C.Color.ToAlphaColor(), C.Expected);
  }
}

TEST(TAlphaColorF, SameValueWithinOneSixteenBitStep) {
  const TAlphaColorF A{0.25f, 0.5f, 0.75f, 1};
  // One 16-bit step is 1/65535, about 1.53e-5, so 1.5e-5 is within it and 3e-5 is not.
  EXPECT_TRUE(SameValue(A, TAlphaColorF{0.25f, 0.5f + 1.5e-5f, 0.75f, 1}));
  EXPECT_FALSE(SameValue(A, TAlphaColorF{0.25f, 0.5f, 0.75f + 3e-5f, 1}));
  EXPECT_FALSE(A == (TAlphaColorF{0.25f, 0.5f + 1.5e-5f, 0.75f, 1}));
}

} // namespace
} // namespace Vorlane
