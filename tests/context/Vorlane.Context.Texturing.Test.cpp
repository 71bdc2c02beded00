// Pixel formats, wraps, data types and the texture bitmap's settings without a
// GL context (the helpers' GL values come from the OpenGL helper classes).

#include "Vorlane.Context.OpenGLClasses.h"
#include "Vorlane.Context.Texturing.h"
#include "Vorlane.Platform.Log.h"
#include "Vorlane.TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Vorlane;
using enum TPixelFormatEx;

namespace {
// Registers the OpenGL helper classes before each test and unregisters them afterwards, so the
// format helpers below have their GL values.
struct TOpenGLClasses : ::testing::Test {
  void SetUp() override { RegisterOpenGLClasses(); }
  void TearDown() override { UnregisterOpenGLClasses(); }
};
} // namespace

TEST_F(TOpenGLClasses, CompatibleFormatHandsDataOverInTheBaseFormat) {
  std::vector<std::string> Logged;
  const int Sink = Log::AddSink([&](std::string_view L) { Logged.emplace_back(L); });
  // Float components with BGRA hand data over as RGBA. RGBA8 and RGB8 keep the given BGRA or BGR.
  // R16F accepts Alpha silently, but BGRA differs from its base format R, so it is returned as
  // given with one logged warning.
  const struct {
    TPixelFormatEx Comp, Format, Expected;
    bool Logs;
  } Cases[] = {{RGBA16F, BGRA, RGBA, false}, {RGBA8, BGRA, BGRA, false}, {RGB8, BGR, BGR, false},
               {R16F, Alpha, Alpha, false},  {R16F, BGRA, BGRA, true}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(TPixelFormatExHelper::ToString(C.Comp));
    // Cleared for each case so the check after the call sees only that call's log lines.
    Logged.clear();
    EXPECT_EQ(TPixelFormatExHelper::CompatibleFormat(C.Comp, C.Format), C.Expected);
    EXPECT_EQ(!Logged.empty(), C.Logs);
  }
  // The last case is the one that logs, so after the sink is removed the list ends with its
  // warning.
  Log::RemoveSink(Sink);
  EXPECT_EQ(Logged.back(), "TPixelFormatExHelper.CompatibleFormat failed, but ignored:\r\nBGRA (given) <> R "
                           "(expected) (expected basis formats is different)");
}

TEST_F(TOpenGLClasses, FormatTablesAndConversions) {
  EXPECT_EQ(TPixelFormatExHelper::ToValue(TPixelFormat::A), 0x1906);
  EXPECT_EQ(TPixelFormatExHelper::ToValue(RGBA16), 0x881A);
  // An ordinal past the enumeration still maps to a value instead of failing.
  EXPECT_EQ(TPixelFormatExHelper::ToValue(static_cast<TPixelFormatEx>(200)), 0x80E1);
  EXPECT_EQ(TPixelFormatExHelper::ToPixelFormat(RGBA32F), TPixelFormat::RGBA32F);
  // R exists only in the extended enumeration, so converting it to the platform format raises.
  Testing::ExpectThrowsWithMessage<Exception>([] { (void)TPixelFormatExHelper::ToPixelFormat(R); },
                                              "failed to convert to TPixelFormat: R is only valid in TPixelFormatEx");
  EXPECT_TRUE(TPixelFormatExHelper::IsIntegerTexture(TPixelFormatExHelper::ToValue(RGB10_A2UI)));
  EXPECT_FALSE(TPixelFormatExHelper::IsIntegerTexture(TPixelFormatExHelper::ToValue(RGB10_A2)));
  EXPECT_EQ(PixelFormatExBytes[static_cast<int>(Depth32Stencil8)], 5);
  EXPECT_EQ(PixelFormatExBytes[static_cast<int>(StencilIndex)], 4);
  EXPECT_EQ(TPixelFormatExHelper::GetCorrespondingFormat(RGBA8), BGRA);
  EXPECT_EQ(TVorlaneTextureDataTypeHelper::ToString(TVorlaneTextureDataType::dt2Bytes), "2Bytes");
  // An unknown data type ordinal falls back to a fixed value.
  EXPECT_EQ(TVorlaneTextureDataTypeHelper::ToValue(static_cast<TVorlaneTextureDataType>(50)), 0x1401);
  EXPECT_EQ(TVorlaneTextureWrapHelper::ToValue(TVorlaneTextureWrap::Clamp), 0x2900);
}

TEST(TextureWrapText, ReadsTrimmedAnyCaseAndFallsBackToClampToEdge) {
  // Blanks and tabs around the text are trimmed and case is ignored. Unrecognised text gives
  // ClampToEdge.
  EXPECT_EQ(StringToTextureWrap("  Mirrored_repeat \t"), TVorlaneTextureWrap::MirroredRepeat);
  EXPECT_EQ(StringToTextureWrap("wrap"), TVorlaneTextureWrap::ClampToEdge);
  EXPECT_EQ(TextureWrapToString(TVorlaneTextureWrap::Repeated), "repeat");
  // An ordinal outside the enumeration is written as "clamp".
  EXPECT_EQ(TextureWrapToString(static_cast<TVorlaneTextureWrap>(9)), "clamp");
}

TEST(TVorlaneTextureBitmap, SetupSizesTheBufferOnceAndNeverKeepsAStaleOne) {
  TVorlaneTextureBitmap Bitmap;
  EXPECT_EQ(Bitmap.WrapS(), TVorlaneTextureWrap::ClampToEdge);
  // Setup calls nest: the first EndSetup only closes the inner level, so the buffer stays empty
  // until the second one. That one sizes it as 256 × 256 pixels × 4 channels × 4 float bytes =
  // 1048576.
  Bitmap.BeginSetup();
  Bitmap.BeginSetup();
  Bitmap.SetSize(256, 256);
  Bitmap.SetFormat(RGBA);
  Bitmap.SetDataType(TVorlaneTextureDataType::dtFloat);
  Bitmap.EndSetup();
  EXPECT_EQ(Bitmap.BufferSize(), 0);
  Bitmap.EndSetup();
  EXPECT_EQ(Bitmap.BufferSize(), 1048576);
  Bitmap.EndSetup(); // unbalanced: nothing
  // Back to the bitmap's own 32-bit layout: the float block goes.
  Bitmap.BeginSetup();
  // BGRA with unsigned bytes is the bitmap's own 32-bit layout, so no separate block is kept.
  Bitmap.SetFormat(BGRA);
  Bitmap.SetDataType(TVorlaneTextureDataType::dtUnsignedByte);
  Bitmap.EndSetup();
  EXPECT_EQ(Bitmap.Buffer(), nullptr);
  // An R8 bitmap gets its own block; switching to BGRA drops it rather than
  // keeping a block a quarter of the size the upload would read.
  Bitmap.BeginSetup();
  // With the unsigned byte type set just before, R takes one byte per pixel: 256 × 256 = 65536.
  Bitmap.SetFormat(R);
  Bitmap.EndSetup();
  EXPECT_EQ(Bitmap.BufferSize(), 65536);
  Bitmap.BeginSetup();
  Bitmap.SetFormat(BGRA);
  Bitmap.EndSetup();
  EXPECT_EQ(Bitmap.BufferSize(), 0);
  // RGBA8 is refused as a transfer format, and the failed call leaves BGRA in place.
  Testing::ExpectThrowsWithMessage<Exception>([&] { Bitmap.SetFormat(RGBA8); }, "invalid texture format");
  EXPECT_EQ(Bitmap.Format(), BGRA);
}

TEST(TVorlaneTextureBitmap, AssignKeepsProtectedFormatSettings) {
  TVorlaneTextureBitmap Source;
  Source.SetComponents(R32F);
  Source.SetFormat(R);
  Source.SetWrapS(TVorlaneTextureWrap::Repeated);
  TVorlaneTextureBitmap Dest;
  // With protection on, Assign keeps Dest's own RGBA8 and BGRA instead of Source's R32F and R, but
  // it still copies the wrap.
  Dest.SetProtectFormatSettings(true);
  Dest.Assign(&Source);
  EXPECT_EQ(Dest.Components(), RGBA8);
  EXPECT_EQ(Dest.Format(), BGRA);
  EXPECT_EQ(Dest.WrapS(), TVorlaneTextureWrap::Repeated);
}

TEST(TVorlaneTexture, SharesTheBitmapsBlockSoItNeverDangles) {
  auto Bitmap = std::make_unique<TVorlaneTextureBitmap>();
  // A 4 × 4 R bitmap gets a block of 16 bytes, one per pixel.
  Bitmap->SetSize(4, 4);
  Bitmap->BeginSetup();
  Bitmap->SetFormat(R);
  Bitmap->EndSetup();
  TVorlaneTexture Texture;
  // A fresh texture reports unit -1.
  EXPECT_EQ(Texture.TextureUnit(), -1);
  Texture.Assign(Bitmap.get());
  EXPECT_EQ(Texture.Kind(), TVorlaneTextureKind::Texture2D);
  EXPECT_EQ(Texture.StyleEx(), TTextureStyles{});
  ASSERT_EQ(Texture.BufferSize(), 16);
  Bitmap.reset();
  EXPECT_EQ(Texture.BufferSize(), 16); // still alive: shared, not borrowed
}

// Writing the transfer format records the bitmap's pixel format and keeps the
// picture; setting the pixel format itself starts a fresh picture.
TEST(TVorlaneTextureBitmap, FormatRecordsThePixelFormatAndSetPixelFormatStartsAFreshPicture) {
  TVorlaneTextureBitmap Bitmap;
  Bitmap.SetSize(2, 2);
  Bitmap.SetPixel(1, 1, 0xFF112233u);
  EXPECT_EQ(Bitmap.PixelFormat(), TPixelFormat::BGRA);
  // Setting RGBA changes the recorded pixel format but leaves the pixel written before unchanged.
  Bitmap.SetFormat(RGBA);
  EXPECT_EQ(Bitmap.PixelFormat(), TPixelFormat::RGBA);
  EXPECT_EQ(Bitmap.GetPixel(1, 1), 0xFF112233u);
  Bitmap.SetFormat(R); // beyond the platform's formats: the ordinal is kept
  EXPECT_EQ(static_cast<int>(Bitmap.PixelFormat()), static_cast<int>(R));
  // Unlike SetFormat, this clears the pixels to 0, while the 2 × 2 size stays.
  Bitmap.SetPixelFormat(TPixelFormat::BGRA);
  EXPECT_EQ(Bitmap.PixelFormat(), TPixelFormat::BGRA);
  EXPECT_EQ(Bitmap.Width(), 2);
  EXPECT_EQ(Bitmap.GetPixel(1, 1), 0u);
  EXPECT_EQ(Bitmap.CompressedData(), nullptr);
}
