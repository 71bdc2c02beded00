#include "Vorlane.Filter.Custom.h"
#include "Vorlane.GLTestSupport.h"
#include "Vorlane.Platform.Graphics.h"
#include "Vorlane.Rendering.GLTestFixture.h"

#include <gtest/gtest.h>

namespace Vorlane::Testing {
namespace {

constexpr std::uint32_t Red = 0xFFFF0000, Green = 0xFF00FF00, Blue = 0xFF0000FF, Clear = 0x00000000;

/// 16 x 8: the top row green, below it red on the left half and blue on the right.
std::unique_ptr<TBitmap> Pattern() {
  auto B = std::make_unique<TBitmap>(16, 8);
  for (int Y = 0; Y < 8; ++Y)
    for (int X = 0; X < 16; ++X) B->SetPixel(X, Y, Y == 0 ? Green : (X < 8 ? Red : Blue));
  return B;
}

class TFilterGLTest : public TGLTest {};

TEST_F(TFilterGLTest, AffineIdentityGivesTheInputBack) {
  auto Filter = Create<TVorlaneAffineFilter>();
  Filter->SetValue("Center", TPointF{8, 4});
  const auto Input = Pattern();
  auto Output = Filter->Apply(*Input);
  ASSERT_EQ(Output->Width(), 16);
  ASSERT_EQ(Output->Height(), 8);
  for (int Y = 0; Y < 8; ++Y)
    for (int X = 0; X < 16; ++X)
      ASSERT_TRUE(SameColor(Output->GetPixel(X, Y), Input->GetPixel(X, Y), 3)) << X << "," << Y;
}

TEST_F(TFilterGLTest, CropCutsTheRectangleOut) {
  auto Filter = Create<TVorlaneCropFilter>();
  Filter->SetValue("LeftTop", TPointF{4, 0});
  Filter->SetValue("RightBottom", TPointF{12, 4});
  auto Output = Filter->Apply(*Pattern());
  ASSERT_EQ(Output->Width(), 8);
  ASSERT_EQ(Output->Height(), 4);
  struct TCase {
    int X, Y;
    std::uint32_t Color;
  };
  for (const TCase& C : {TCase{0, 0, Green}, TCase{7, 0, Green}, TCase{1, 2, Red}, TCase{3, 3, Red}, TCase{4, 3, Blue},
                         TCase{7, 2, Blue}}) {
    EXPECT_TRUE(SameColor(Output->GetPixel(C.X, C.Y), C.Color, 3)) << C.X << "," << C.Y << " "
                                                                   << std::hex << Output->GetPixel(C.X, C.Y);
  }
}

TEST_F(TFilterGLTest, ReflectionMirrorsAndFadesOut) {
  auto Filter = Create<TVorlaneReflectionFilter>();
  Filter->SetValue("Length", 0.5f);
  auto Output = Filter->Apply(*Pattern());
  ASSERT_EQ(Output->Height(), 8);
  // The top row shows the input's bottom row almost unfaded; from the middle down nothing.
  const std::uint32_t Top = Output->GetPixel(2, 0);
  EXPECT_GT((Top >> 16) & 0xFF, 180u) << std::hex << Top;
  EXPECT_LT(Top & 0xFF, 20u) << std::hex << Top;
  EXPECT_GT((Output->GetPixel(12, 0) & 0xFF), 180u);
  for (int Y = 4; Y < 8; ++Y) EXPECT_TRUE(SameColor(Output->GetPixel(2, Y), Clear, 3)) << Y;
}

TEST_F(TFilterGLTest, BlursKeepAFlatPictureFlat) {
  TBitmap Flat(8, 8);
  for (int Y = 0; Y < 8; ++Y)
    for (int X = 0; X < 8; ++X) Flat.SetPixel(X, Y, 0xFF4080C0);
  auto Blur = Create<TVorlaneGaussianBlurFilter>();
  Blur->SetValue("BlurAmount", 3.0f);
  auto Output = Blur->Apply(Flat);
  for (int Y = 0; Y < 8; Y += 3)
    for (int X = 0; X < 8; X += 3) EXPECT_TRUE(SameColor(Output->GetPixel(X, Y), 0xFF4080C0, 3)) << X << "," << Y;
  // An opaque picture glows in the glow colour wherever its blurred alpha is 1.
  auto Glow = Create<TVorlaneGlowFilter>();
  Glow->SetValue("Color", TAlphaColor{0xFF00FF00});
  auto Glowing = Glow->Apply(Flat);
  EXPECT_TRUE(SameColor(Glowing->GetPixel(4, 4), 0xFF00FF00, 4)) << std::hex << Glowing->GetPixel(4, 4);
}

class TFilterContextGLTest : public TViewportGLTest {};

TEST_F(TFilterContextGLTest, ViewportSizesTheFilterContextLikeItsPicture) {
  FViewport->SetSize(40, 20);
  EXPECT_EQ(TFilterManager::CurrentFilterContext(), 0);
  EXPECT_EQ(TFilterManager::FilterContextSize(), (TPoint{40, 20}));
  // The viewport has put the framework's filters in place.
  auto Glow = TFilterManager::FilterByName("GlowFilter");
  ASSERT_NE(Glow, nullptr);
  EXPECT_EQ(Glow->ClassName(), "TVorlaneGlowFilter");
}

} // namespace
} // namespace Vorlane::Testing
