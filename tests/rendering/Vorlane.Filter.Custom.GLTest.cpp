#include "Vorlane.Filter.Custom.h"
#include "Vorlane.GLTestSupport.h"
#include "Vorlane.Platform.Graphics.h"
#include "Vorlane.Rendering.GLTestFixture.h"

#include <gtest/gtest.h>

#include <initializer_list>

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

/// A pixel and the colour expected there.
struct TPixelCase {
  int X, Y;
  std::uint32_t Color;
};

/// Checks every listed pixel of APicture against its colour, per channel within ATolerance.
void ExpectPixels(const TBitmap& APicture, std::initializer_list<TPixelCase> ACases, int ATolerance) {
  for (const TPixelCase& C : ACases) {
    EXPECT_TRUE(SameColor(APicture.GetPixel(C.X, C.Y), C.Color, ATolerance))
        << C.X << "," << C.Y << " " << std::hex << APicture.GetPixel(C.X, C.Y);
  }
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
  ExpectPixels(*Output,
               {{0, 0, Green}, {7, 0, Green}, {1, 2, Red}, {3, 3, Red}, {4, 3, Blue}, {7, 2, Blue}}, 3);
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

std::unique_ptr<TBitmap> Filled(int W, int H, std::uint32_t AColor) {
  auto B = std::make_unique<TBitmap>(W, H);
  for (int Y = 0; Y < H; ++Y)
    for (int X = 0; X < W; ++X) B->SetPixel(X, Y, AColor);
  return B;
}

TEST_F(TFilterGLTest, PerspectivePutsTheCornersWhereTheyAreAsked) {
  // A trapezoid narrow at the top: the picture's top edge goes from (8, 0) to
  // (24, 0), its bottom edge spans the whole 32 x 16 output.
  auto Filter = Create<TVorlanePerspectiveFilter>();
  Filter->SetValue("TopLeft", TPointF{8, 0});
  Filter->SetValue("TopRight", TPointF{24, 0});
  Filter->SetValue("BottomRight", TPointF{32, 16});
  Filter->SetValue("BottomLeft", TPointF{0, 16});
  // Input: the top half green, the bottom half red on the left and blue on the right.
  TBitmap Input(32, 16);
  for (int Y = 0; Y < 16; ++Y)
    for (int X = 0; X < 32; ++X) Input.SetPixel(X, Y, Y < 8 ? Green : (X < 16 ? Red : Blue));
  auto Output = Filter->Apply(Input);
  ASSERT_EQ(Output->Width(), 32);
  ASSERT_EQ(Output->Height(), 16);
  // The top corners lie outside the trapezoid; the top row inside shows the
  // input's top; the bottom row keeps red left of the middle and blue right of it.
  ExpectPixels(*Output,
               {{1, 0, Clear}, {30, 0, Clear}, {1, 3, Clear}, {12, 1, Green}, {19, 1, Green}, {2, 15, Red},
                {13, 15, Red}, {18, 15, Blue}, {29, 15, Blue}},
               8);
}

TEST_F(TFilterGLTest, InnerGlowLightsTheInsideOfTheEdgesOnly) {
  // An opaque 24 x 24 square in the middle of a transparent 40 x 40 picture.
  auto Input = Filled(40, 40, Clear);
  for (int Y = 8; Y < 32; ++Y)
    for (int X = 8; X < 32; ++X) Input->SetPixel(X, Y, Red);
  auto Filter = Create<TVorlaneInnerGlowFilter>();
  Filter->SetValue("Color", TAlphaColor{Green});
  auto Output = Filter->Apply(*Input);
  ASSERT_EQ(Output->Width(), 40);
  // Just inside each edge the glow colour shows (premultiplied: green and alpha alike, no red).
  for (const TPoint P : {TPoint{8, 20}, TPoint{31, 20}, TPoint{20, 8}, TPoint{20, 31}}) {
    const std::uint32_t C = Output->GetPixel(P.X, P.Y);
    EXPECT_GT((C >> 24) & 0xFF, 60u) << P.X << "," << P.Y << " " << std::hex << C;
    EXPECT_NEAR(static_cast<int>((C >> 8) & 0xFF), static_cast<int>((C >> 24) & 0xFF), 3) << std::hex << C;
    EXPECT_LT((C >> 16) & 0xFF, 4u) << std::hex << C;
  }
  // Deep inside, the blurred alpha is whole: no glow; outside the shape nothing at all.
  EXPECT_TRUE(SameColor(Output->GetPixel(20, 20), Clear, 3)) << std::hex << Output->GetPixel(20, 20);
  for (const TPoint P : {TPoint{4, 20}, TPoint{35, 20}, TPoint{20, 2}, TPoint{0, 0}})
    EXPECT_TRUE(SameColor(Output->GetPixel(P.X, P.Y), Clear, 3)) << P.X << "," << P.Y;
}

TEST_F(TFilterGLTest, SwipeTurnsThePageCornerTowardsTheMouse) {
  // The bottom-right corner of a 40 x 20 page is folded over to (30, 10): the
  // fold runs along x + y = 50; beyond it the next page shows, in front of it
  // the folded flap shows the page's back, and the rest is the page itself.
  const auto Input = Filled(40, 20, Red), Target = Filled(40, 20, Blue), Back = Filled(40, 20, Green);
  auto Filter = Create<TVorlaneSwipeFilter>();
  Filter->SetValue("MousePoint", TPointF{30, 10});
  Filter->SetValue("CornerPoint", TPointF{40, 20});
  Filter->SetValue("Deep", 2.0f);
  Filter->SetValue("Target", Target.get());
  Filter->SetValue("Back", Back.get());
  auto Output = Filter->Apply(*Input);
  ASSERT_EQ(Output->Width(), 40);
  ASSERT_EQ(Output->Height(), 20);
  ExpectPixels(*Output,
               {{37, 17, Blue}, {39, 19, Blue}, {34, 17, Blue}, {31, 11, Green}, {33, 11, Green}, {31, 13, Green},
                {5, 5, Red}, {35, 5, Red}, {5, 17, Red}, {25, 18, Red}},
               8);
}

class TFilterContextGLTest : public TViewportGLTest {};

TEST_F(TFilterContextGLTest, ViewportSizesTheFilterContextLikeItsPicture) {
  FViewport->SetSize(40, 20);
  EXPECT_EQ(TFilterManager::CurrentFilterContext(), 0);
  EXPECT_EQ(TFilterManager::FilterContextSize(), (TPoint{40, 20}));
  // The program's start-up has put the framework's filters in place.
  auto Glow = TFilterManager::FilterByName("GlowFilter");
  ASSERT_NE(Glow, nullptr);
  EXPECT_EQ(Glow->ClassName(), "TVorlaneGlowFilter");
}

} // namespace
} // namespace Vorlane::Testing
