/*
 * Covers the resampling module: kernel values and their support radii, contributor tables that map
 * destination positions to weighted source taps, nearest-neighbour stretching, and filtered
 * stretching across several pixel formats. The filtered cases check that a flat colour stays flat,
 * that ringing at a hard step is clamped into 0..255, and that indexed and block-compressed images
 * are rejected with EImagingError.
 */
#include "Vorlane.Imaging.Formats.Resample.h"

#include "Vorlane.Imaging.Formats.h"
#include "Vorlane.Imaging.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Vorlane {
namespace {

// Flattens a table whose clusters must each hold exactly one tap into the list of those taps'
// source positions; any cluster of another size fails the test.
std::vector<std::int32_t> Positions(const TMappingTable& ATable) {
  std::vector<std::int32_t> Result;
  for (const TCluster& C : ATable) {
    EXPECT_EQ(C.size(), 1u);
    Result.push_back(C.front().Pos);
  }
  return Result;
}

// Each case gives a kernel, a point to evaluate it at, the expected value there, and the radius
// FilterRadius must report for that kernel.
TEST(Resampling, KernelValues) {
  struct TCase {
    TFilterKernel Kernel;
    float X, Value, Radius;
  };
  const TCase Cases[] = {
      {fkBox, 0.5f, 1.0f, 1.0f},          {fkBox, -0.5f, 0.0f, 1.0f},          {fkLinear, 0.25f, 0.75f, 1.0f},
      {fkCosine, 0.5f, 0.5f, 1.0f},       {fkHermite, 0.5f, 0.5f, 1.0f},       {fkQuadratic, 1.0f, 0.125f, 1.5f},
      {fkGaussian, 0.0f, 0.7978846f, 1.25f}, {fkBSpline, 0.0f, 2.0f / 3.0f, 2.0f}, {fkLanczos, 1.0f, 0.0f, 3.0f},
      {fkMitchell, 0.0f, 16.0f / 18.0f, 2.0f}, {fkCatmullRom, 1.0f, 0.0f, 2.0f},  {fkCatmullRom, 0.0f, 1.0f, 2.0f},
  };
  for (const TCase& C : Cases) {
    EXPECT_NEAR(FilterKernel(C.Kernel)(C.X), C.Value, 1e-6) << int(C.Kernel) << " at " << C.X;
    EXPECT_EQ(FilterRadius(C.Kernel), C.Radius);
  }
}

// A same-size mapping with the triangle kernel must give one full-weight tap per position, so
// Positions can flatten it.
TEST(Resampling, ContributorTables) {
  // Same size with the triangle: one tap per position, its own source.
  const TMappingTable Same = BuildContributorTable(0, 5, 0, 5, 5, FilterKernel(fkLinear), 1.0f, false);
  EXPECT_EQ(Positions(Same), (std::vector<std::int32_t>{0, 1, 2, 3, 4}));
  EXPECT_EQ(Same[2][0].Weight, 1.0f);
  // Box enlargement of 2 to 4 columns.
  EXPECT_EQ(Positions(BuildContributorTable(0, 4, 0, 2, 2, FilterKernel(fkBox), 1.0f, false)),
            (std::vector<std::int32_t>{0, 0, 1, 1}));
  // A one-pixel source span maps everything to it.
  EXPECT_EQ(Positions(BuildContributorTable(0, 3, 7, 8, 10, FilterKernel(fkLanczos), 3.0f, false)),
            (std::vector<std::int32_t>{7, 7, 7}));
  // Reductions keep taps inside the source span and weights summing to 1.
  const TMappingTable Half = BuildContributorTable(0, 4, 2, 10, 12, FilterKernel(fkCatmullRom), 2.0f, false);
  for (const TCluster& C : Half) {
    float Sum = 0;
    for (const TPointRec& P : C) {
      EXPECT_GE(P.Pos, 2);
      EXPECT_LE(P.Pos, 9);
      Sum += P.Weight;
    }
    EXPECT_NEAR(Sum, 1.0f, 1e-6f);
  }
}

TEST(Resampling, NearestColumns) {
  TImageData Src, Dst;
  ASSERT_TRUE(CreateImageData(8, 1, ifGray8, Src));
  for (int I = 0; I < 8; ++I)
    Src.Bits[I] = std::uint8_t(I);
  ASSERT_TRUE(CreateImageData(3, 1, ifGray8, Dst));
  // Eight columns onto three give {0, 2, 5}, which matches floor(i × 8 / 3) for i = 0, 1, 2; four
  // onto eight repeats each source column twice.
  StretchRectNearest(Src, 0, 0, 8, 1, Dst, 0, 0, 3, 1);
  EXPECT_EQ(std::vector<int>(Dst.Bits.get(), Dst.Bits.get() + 3), (std::vector<int>{0, 2, 5}));
  TImageData Wide;
  ASSERT_TRUE(CreateImageData(8, 1, ifGray8, Wide));
  StretchRectNearest(Src, 0, 0, 4, 1, Wide, 0, 0, 8, 1);
  EXPECT_EQ(std::vector<int>(Wide.Bits.get(), Wide.Bits.get() + 8), (std::vector<int>{0, 0, 1, 1, 2, 2, 3, 3}));
}

// Every kernel from fkBox through fkCatmullRom, on three formats, enlarges 7 to 13 wide and
// reduces 5 to 3 high. A flat colour must come out within 1 of the input in red and blue.
TEST(Resampling, ConstantImagesStayConstant) {
  for (TImageFormatId Format : {ifA8R8G8B8, ifA16B16G16R16F, ifR5G6B5}) {
    for (int K = fkBox; K <= fkCatmullRom; ++K) {
      TImageData Src, Dst;
      ASSERT_TRUE(CreateImageData(7, 5, Format, Src));
      const TImageFormatDescriptor* D = FormatDescriptor(Format);
      for (int I = 0; I < 35; ++I)
        D->WritePixelARGB32(Src.Bits.get() + I * D->BytesPerPixel, *D, nullptr, 0xFF8040C0u);
      ASSERT_TRUE(CreateImageData(13, 3, Format, Dst));
      StretchRectFiltered(Src, 0, 0, 7, 5, Dst, 0, 0, 13, 3, TFilterKernel(K), false);
      for (int I = 0; I < 39; ++I) {
        const TColor32Rec C = TColor32Rec::FromColor(D->ReadPixelARGB32(Dst.Bits.get() + I * D->BytesPerPixel, *D, nullptr));
        // The expected value is read back from the source, not taken from the written constant,
        // because R5G6B5 cannot hold 0xFF8040C0 exactly.
        const TColor32Rec Want =
            TColor32Rec::FromColor(D->ReadPixelARGB32(Src.Bits.get(), *D, nullptr));
        ASSERT_NEAR(C.R, Want.R, 1) << D->Name << " kernel " << K;
        ASSERT_NEAR(C.B, Want.B, 1) << D->Name << " kernel " << K;
      }
    }
  }
}

TEST(Resampling, NegativeLobesClampAtHardEdges) {
  TImageData Src, Dst;
  ASSERT_TRUE(CreateImageData(4, 1, ifGray8, Src));
  Src.Bits[0] = Src.Bits[1] = 0;
  Src.Bits[2] = Src.Bits[3] = 255;
  ASSERT_TRUE(CreateImageData(16, 1, ifGray8, Dst));
  StretchRectFiltered(Src, 0, 0, 4, 1, Dst, 0, 0, 16, 1, fkLanczos, false);
  // The ringing on both sides of the step goes below 0 and above 255.
  const std::vector<int> Row(Dst.Bits.get(), Dst.Bits.get() + 16);
  // The runs of 0 and 255 beside the step are where the ringing was clamped instead of wrapping
  // around in the 8-bit channel.
  EXPECT_EQ(Row, (std::vector<int>{7, 4, 0, 0, 0, 0, 22, 88, 165, 231, 255, 255, 255, 255, 249, 247}));
}

// Both an indexed format and a block-compressed format must make StretchRectFiltered throw, even
// though creating the images succeeds.
TEST(Resampling, RefusesIndexedAndBlockImages) {
  for (TImageFormatId Format : {ifIndex8, ifDXT1}) {
    TImageData Src, Dst;
    ASSERT_TRUE(CreateImageData(4, 4, Format, Src));
    ASSERT_TRUE(CreateImageData(8, 8, Format, Dst));
    EXPECT_THROW(StretchRectFiltered(Src, 0, 0, 4, 4, Dst, 0, 0, 8, 8, fkLinear, false), EImagingError);
  }
}

} // namespace
} // namespace Vorlane
