#pragma once
// Helpers of the imaging tests: reference pictures from PNG fixtures, patterned
// images and byte views.

#include "Vorlane.Imaging.Formats.h"
#include "Vorlane.Imaging.h"
#include "Vorlane.TestSupport.h"

#include "Vorlane.Platform.Graphics.h"
#include "Vorlane.Platform.Streams.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace Vorlane::Testing {

inline std::vector<std::uint8_t> BytesOf(const TImageData& AImage) {
  return {AImage.Bits.get(), AImage.Bits.get() + AImage.Size};
}

inline std::string FormatsFixture(const std::string& AName) { return TestDataPath("formats/" + AName); }

/// A PNG fixture as an A8R8G8B8 image.
inline TImageData LoadPng(const std::string& AName) {
  TBitmap Bitmap;
  Bitmap.LoadFromFile(FormatsFixture(AName));
  TImageData Image;
  EXPECT_TRUE(CreateImageData(Bitmap.Width(), Bitmap.Height(), ifA8R8G8B8, Image));
  std::memcpy(Image.Bits.get(), Bitmap.Bits().data(), std::size_t(Image.Size));
  return Image;
}

inline TBytes ReadFile(const std::string& APath) {
  TMemoryStream Stream;
  Stream.LoadFromFile(APath);
  return TBytes(Stream.Memory(), Stream.Memory() + Stream.Size());
}

/// An image whose bytes count up from ASeed, with a gray palette for indexed formats.
inline TImageData PatternImage(TImageFormatId AFormat, int AWidth, int AHeight, std::uint8_t ASeed = 1) {
  TImageData Image;
  EXPECT_TRUE(CreateImageData(AWidth, AHeight, AFormat, Image));
  for (std::int64_t I = 0; I < Image.Size; ++I)
    Image.Bits[I] = std::uint8_t(ASeed + I * 7);
  if (Image.Palette)
    FillGrayPalette(Image.Palette.get(), FormatDescriptor(AFormat)->PaletteSize);
  return Image;
}

/// Expects two A8R8G8B8 images of one size to differ by at most ATolerance per
/// channel; colours of fully transparent pixels are not compared.
inline void ExpectSimilar(const TImageData& AActual, const TImageData& AExpected, int ATolerance) {
  ASSERT_EQ(AActual.Width, AExpected.Width);
  ASSERT_EQ(AActual.Height, AExpected.Height);
  ASSERT_EQ(AActual.Format, ifA8R8G8B8);
  ASSERT_EQ(AExpected.Format, ifA8R8G8B8);
  for (std::int64_t P = 0; P < std::int64_t(AActual.Width) * AActual.Height; ++P) {
    const std::uint8_t* A = AActual.Bits.get() + 4 * P;
    const std::uint8_t* E = AExpected.Bits.get() + 4 * P;
    ASSERT_NEAR(A[3], E[3], ATolerance) << "alpha of pixel " << P;
    if (E[3] == 0)
      continue;
    for (int C = 0; C < 3; ++C)
      ASSERT_NEAR(A[C], E[C], ATolerance) << "channel " << C << " of pixel " << P;
  }
}

} // namespace Vorlane::Testing
