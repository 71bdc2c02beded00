#include "Vorlane.Platform.Graphics.h"

#include "Vorlane.Platform.Streams.h"
#include "Vorlane.Platform.SysUtils.h"
#include "Vorlane.TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <utility>

using namespace Vorlane;
using Vorlane::Testing::TestDataPath;

TEST(TBitmap, DecodesPngWithAlphaAsBgra) {
  TBitmap Bitmap;
  Bitmap.LoadFromFile(TestDataPath("platform/rgba2x2.png"));
  ASSERT_EQ(Bitmap.Width(), 2);
  ASSERT_EQ(Bitmap.Height(), 2);
  EXPECT_EQ(Bitmap.GetPixel(0, 0), 0xFFFF0000u);
  EXPECT_EQ(Bitmap.GetPixel(1, 0), 0xFF00FF00u);
  EXPECT_EQ(Bitmap.GetPixel(0, 1), 0xFF0000FFu);
  EXPECT_EQ(Bitmap.GetPixel(1, 1), 0x80FFFFFFu);
  EXPECT_EQ(Bitmap.Bits()[0], 0x00); // B first
  EXPECT_EQ(Bitmap.Bits()[2], 0xFF); // then G, R
}

TEST(TBitmap, DecodesJpegOpaque) {
  TTextureBitmap Bitmap;
  Bitmap.LoadFromFile(TestDataPath("platform/blue8x8.jpg"));
  ASSERT_EQ(Bitmap.Width(), 8);
  ASSERT_EQ(Bitmap.Height(), 8);
  const auto Pixel = Bitmap.GetPixel(3, 4);
  EXPECT_EQ(Pixel >> 24, 0xFFu);
  EXPECT_NEAR(int((Pixel >> 16) & 0xFF), 32, 2);
  EXPECT_NEAR(int((Pixel >> 8) & 0xFF), 96, 2);
  EXPECT_NEAR(int(Pixel & 0xFF), 160, 2);
}

// BMP, GIF and TIFF fixtures of one 3 x 2 picture (made with ImageMagick; the tiled
// TIFF with libtiff's tiffcp), read by
// content: rows top-down, BGRA, straight alpha. GIF has only on/off transparency,
// and the JPEG-compressed TIFF is lossy.
TEST(TBitmap, DecodesBmpGifAndTiffPixelByPixel) {
  constexpr std::uint32_t Opaque[2][3] = {{0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu},
                                          {0xFFFFFFFFu, 0xFF000000u, 0xFF0A141Eu}};
  constexpr std::uint32_t Translucent[2][3] = {{0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu},
                                               {0x80FFFFFFu, 0xFF000000u, 0xFF0A141Eu}};
  constexpr std::uint32_t Transparent[2][3] = {{0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu},
                                               {0x00000000u, 0xFF000000u, 0xFF0A141Eu}};
  struct TCase {
    const char* File;
    const std::uint32_t (*Expected)[3];
    int Tolerance;
  };
  const TCase Cases[] = {
      {"platform/rgb3x2.bmp", Opaque, 0},          // 24 bits, rows padded and bottom-up
      {"platform/palette3x2.bmp", Opaque, 0},      // 4-bit palette
      {"platform/rgba3x2.bmp", Translucent, 0},    // 32 bits with an alpha mask
      {"platform/rgba3x2.gif", Transparent, 0},    // palette with a transparent index
      {"platform/rgba3x2.tif", Translucent, 0},    // uncompressed, unassociated alpha
      {"platform/rgba3x2-lzw.tif", Translucent, 0},
      {"platform/rgba3x2-tiled.tif", Translucent, 0}, // uncompressed 16 x 16 tiles (tiffcp -t)
      {"platform/rgba3x2-zip.tif", Translucent, 0},
      {"platform/rgb3x2-jpeg.tif", Opaque, 8},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.File);
    TBitmap Bitmap;
    Bitmap.LoadFromFile(TestDataPath(Case.File));
    ASSERT_EQ(Bitmap.Width(), 3);
    ASSERT_EQ(Bitmap.Height(), 2);
    for (int Y = 0; Y < 2; ++Y)
      for (int X = 0; X < 3; ++X) {
        const std::uint32_t Got = Bitmap.GetPixel(X, Y), Want = Case.Expected[Y][X];
        if (Want >> 24 == 0) { // a transparent pixel's colour means nothing
          EXPECT_EQ(Got >> 24, 0u) << X << "," << Y;
          continue;
        }
        for (int Shift = 0; Shift < 32; Shift += 8)
          EXPECT_NEAR(int((Got >> Shift) & 0xFF), int((Want >> Shift) & 0xFF), Case.Tolerance)
              << X << "," << Y << std::hex << " got " << Got << " want " << Want;
      }
  }
}

TEST(TBitmap, RefusesWhatItCannotDecodeAndKeepsItsPicture) {
  TBitmap Bitmap(3, 1);
  EXPECT_THROW(Bitmap.LoadFromFile(TestDataPath("platform/not-an-image.png")), EBitmapError);
  const std::uint8_t TruncatedPng[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0};
  EXPECT_THROW(Bitmap.LoadFromBytes(TruncatedPng), EBitmapError);
  const std::uint8_t TruncatedJpeg[] = {0xFF, 0xD8, 0xFF, 0xE0, 0};
  EXPECT_THROW(Bitmap.LoadFromBytes(TruncatedJpeg), EBitmapError);
  EXPECT_EQ(Bitmap.Width(), 3);
  EXPECT_THROW(Bitmap.LoadFromFile(TestDataPath("platform/no-such-file.png")), EFOpenError);
  EXPECT_THROW(Bitmap.LoadFromFile(TestDataPath("platform")), EFOpenError);
}

// A tiny file that claims a huge picture is refused before pixel memory is taken,
// and an image whose data ends early is refused rather than painted grey.
TEST(TBitmap, RefusesFilesTooSmallForTheirSizeAndShortData) {
  struct TCase {
    const char* File;
    const char* Message;
  };
  const TCase Cases[] = {
      {"platform/huge-claim.png", "cannot hold 16000 x 16000 pixels"},
      {"platform/huge-claim.jpg", "632 bytes cannot hold 65499 x 4056 pixels"},
      // Arithmetic coded: decoded small first, so the damage is met before the full buffer is taken.
      {"platform/huge-claim-arithmetic.jpg", "643 bytes do not decode to 65499 x 4056 pixels"},
      {"platform/short-data.png", "cannot decode PNG image: "},
      {"platform/short-data.jpg", "cannot decode JPEG image: "},
      {"platform/huge-claim.bmp", "78 bytes cannot hold 10000 x 10000 pixels"},
      {"platform/huge-claim.gif", "92 bytes cannot hold 10000 x 10000 pixels"},
      {"platform/huge-claim.tif", "302 bytes cannot hold 10000 x 10000 pixels"},
      {"platform/short-data.bmp", "70 bytes cannot hold 3 x 2 pixels"},
      {"platform/short-data.gif", "cannot decode GIF image: "},
      {"platform/short-data.tif", "cannot decode TIFF image: "},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.File);
    TBitmap Bitmap(3, 1);
    try {
      Bitmap.LoadFromFile(TestDataPath(Case.File));
      ADD_FAILURE() << "loaded as " << Bitmap.Width() << " x " << Bitmap.Height();
    } catch (const EBitmapError& E) {
      EXPECT_NE(std::string(E.what()).find(Case.Message), std::string::npos) << E.what();
    }
    EXPECT_EQ(Bitmap.Width(), 3);
  }
}

// Arithmetic coding may rightly hold a large flat picture in a few bytes (here
// 4096 x 4096 grey in 127 bytes): such a file still loads.
TEST(TBitmap, LoadsSmallArithmeticCodedJpegOfALargePicture) {
  TBitmap Bitmap;
  Bitmap.LoadFromFile(TestDataPath("platform/flat-arithmetic.jpg"));
  ASSERT_EQ(Bitmap.Width(), 4096);
  ASSERT_EQ(Bitmap.Height(), 4096);
  for (const auto& [X, Y] : {std::pair{0, 0}, std::pair{4095, 4095}, std::pair{2048, 1000}}) {
    const std::uint32_t Pixel = Bitmap.GetPixel(X, Y);
    EXPECT_EQ(Pixel >> 24, 255u);
    EXPECT_NEAR(double(Pixel & 0xFF), 200.0, 1.0) << X << "," << Y;
  }
}

TEST(TBitmap, SetSizeClearsAndAssignCopiesDeeply) {
  TBitmap Source(2, 1);
  Source.SetPixel(1, 0, 0x11223344u);
  TBitmap Copy;
  int Changes = 0;
  Copy.OnChange = [&](TBitmap*) { ++Changes; };
  Copy.Assign(&Source);
  Source.SetPixel(1, 0, 0);
  EXPECT_EQ(Copy.GetPixel(1, 0), 0x11223344u);
  Copy.SetSize(2, 1);
  EXPECT_EQ(Copy.GetPixel(1, 0), 0u);
  Copy.Assign(nullptr);
  EXPECT_TRUE(Copy.IsEmpty());
  EXPECT_THROW(Copy.GetPixel(0, 0), EBitmapError);
  EXPECT_EQ(Changes, 3);
  TPersistent Other;
  EXPECT_THROW(Copy.Assign(&Other), EConvertError);
}

TEST(TBitmap, LoadsFromTheStreamPosition) {
  TFileStream File(TestDataPath("platform/rgba2x2.png"), fmOpenRead);
  TMemoryStream Stream;
  Stream.WriteBuffer("skip", 4);
  Stream.CopyFrom(File, 0);
  Stream.SetPosition(4);
  TBitmap Bitmap;
  Bitmap.LoadFromStream(Stream);
  EXPECT_EQ(Bitmap.GetPixel(1, 0), 0xFF00FF00u);
}
