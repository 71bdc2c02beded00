/*
 * Tests for the process-wide filter registry and for each framework filter's value table and
 * geometry. The registry part covers lookup by name, the category order that re-registration
 * leaves, and every value being given back after each test. The value part covers defaults, type
 * checks and how written values are clamped. The geometry part checks, without a GL context, the
 * output sizes, matrices and normalised points that affine, crop, perspective and swipe filters
 * derive from their values.
 */
#include "Vorlane.Filter.Custom.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace Vorlane {
namespace {

class TCustomFilters : public ::testing::Test {
protected:
  void SetUp() override {
    // The snapshot is taken before re-registering, so that TearDown restores what the process had,
    // not the framework set.
    FBefore = TFilterManager::Categories();
    TFilterManagerHack::ReregisterFilters();
  }
  // The filter registry is the process's: what the test found there comes back.
  void TearDown() override {
    // The registry is emptied first, then each saved class goes back under its saved category in
    // its saved order.
    TFilterManager::UnInitialize();
    for (const auto& [Category, Classes] : FBefore)
      for (const TFilterClass* Class : Classes) TFilterManager::RegisterFilter(Category, Class);
  }

private:
  // Each saved category name paired with its classes, in the order Categories() listed them.
  std::vector<std::pair<std::string, std::vector<const TFilterClass*>>> FBefore;
};

TEST_F(TCustomFilters, LookupByNameIgnoresCaseAndYieldsTheFrameworkFilters) {
  struct TCase {
    const char* Name;
    const char* ClassName;
  };
  // Mixed and upper case names show that lookup ignores case; the names looked up differ from the
  // class names they yield.
  constexpr TCase Cases[] = {{"GlowFilter", "TVorlaneGlowFilter"},
                             {"glowfilter", "TVorlaneGlowFilter"},
                             {"GaussianBlur", "TVorlaneGaussianBlurFilter"},
                             {"InnerGlowFilter", "TVorlaneInnerGlowFilter"},
                             {"REFLECTIONFILTER", "TVorlaneReflectionFilter"},
                             {"AffineTransform", "TVorlaneAffineFilter"},
                             {"PerspectiveTransform", "TVorlanePerspectiveFilter"},
                             {"Crop", "TVorlaneCropFilter"},
                             {"SwipeTransition", "TVorlaneSwipeFilter"}};
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    auto Filter = TFilterManager::FilterByName(C.Name);
    ASSERT_NE(Filter, nullptr);
    EXPECT_EQ(Filter->ClassName(), C.ClassName);
  }
  // An unknown name yields nullptr instead of throwing.
  EXPECT_EQ(TFilterManager::FilterByName("NoSuchFilter"), nullptr);
}

TEST_F(TCustomFilters, ReregistrationReplacesEveryEarlierFilter) {
  // An extra Reflection entry under Style, added before re-registering, must not survive: Expected
  // lists it once, at its framework place.
  TFilterManager::RegisterFilter("Style", FilterClassOf<TVorlaneReflectionFilter>());
  TFilterManagerHack::ReregisterFilters();
  std::vector<std::string> Seen;
  for (const auto& [Category, Classes] : TFilterManager::Categories()) {
    for (const TFilterClass* Class : Classes) Seen.push_back(Category + "/" + Class->ClassName);
  }
  // Categories come in framework order, and the classes within each in their registration order.
  const std::vector<std::string> Expected{
      "Geometry/TVorlaneAffineFilter",      "Geometry/TVorlanePerspectiveFilter", "Geometry/TVorlaneCropFilter",
      "Blur/TVorlaneGaussianBlurFilter",    "Style/TVorlaneGlowFilter",           "Style/TVorlaneInnerGlowFilter",
      "Style/TVorlaneReflectionFilter",     "Transition/TVorlaneSwipeFilter"};
  EXPECT_EQ(Seen, Expected);
}

TEST_F(TCustomFilters, ValueTablesCarryTheirDefaults) {
  auto Glow = Create<TVorlaneGlowFilter>();
  EXPECT_FLOAT_EQ(Glow->ValuesAsFloat("BlurAmount"), 0.7f);
  EXPECT_EQ(Glow->ValuesAsColor("Color"), 0xFFFFD700u);
  EXPECT_EQ(Glow->PassCount(), 2);
  auto Swipe = Create<TVorlaneSwipeFilter>();
  EXPECT_FLOAT_EQ(Swipe->ValuesAsFloat("Deep"), 50);
  EXPECT_EQ(Swipe->ValuesAsBitmap("Target"), nullptr);
  // Writing a name the filter's table lacks throws, as does reading a float value as a point on
  // the next line.
  EXPECT_THROW(Glow->SetValue("Deep", 1.0f), EArgumentException);
  EXPECT_THROW((void)Glow->ValuesAsPoint("BlurAmount"), EArgumentException);
}

TEST_F(TCustomFilters, WrittenValuesAreClampedToTheirRange) {
  struct TFloatCase {
    const char* Filter;
    const char* Value;
    float Written, Read;
  };
  const float NaN = std::nanf("");
  // -1 is no case's Read value, so it can mark the cases whose write must leave the value
  // unchanged.
  constexpr float Default = -1; // stands for "the value's default"
  // The ranges shown: Rotation -180..180, Scale 0.05..4, BlurAmount 0.01..10, Opacity up to 1,
  // Length from 0, Deep 0..100; a NaN write is ignored.
  const TFloatCase FloatCases[] = {
      {"AffineTransform", "Rotation", 270, 180},    {"AffineTransform", "Rotation", -181, -180},
      {"AffineTransform", "Rotation", 45, 45},      {"AffineTransform", "Scale", 0, 0.05f},
      {"AffineTransform", "Scale", 10, 4},          {"GaussianBlur", "BlurAmount", -3, 0.01f},
      {"GaussianBlur", "BlurAmount", 11, 10},       {"GaussianBlur", "BlurAmount", 10, 10},
      {"GlowFilter", "BlurAmount", 0.001f, 0.01f},  {"InnerGlowFilter", "BlurAmount", 1e9f, 10},
      {"ReflectionFilter", "Opacity", 1.5f, 1},     {"ReflectionFilter", "Length", -0.2f, 0},
      {"ReflectionFilter", "Length", NaN, Default}, {"SwipeTransition", "Deep", 150, 100},
      {"SwipeTransition", "Deep", -1, 0},
  };
  for (const TFloatCase& C : FloatCases) {
    SCOPED_TRACE(std::string(C.Filter) + "." + C.Value + " := " + std::to_string(C.Written));
    auto Filter = TFilterManager::FilterByName(C.Filter);
    ASSERT_NE(Filter, nullptr);
    // Read before the write, so the NaN case can expect the earlier value back.
    const float Before = Filter->ValuesAsFloat(C.Value);
    Filter->SetValue(C.Value, C.Written);
    EXPECT_FLOAT_EQ(Filter->ValuesAsFloat(C.Value), C.Read == Default ? Before : C.Read);
  }
  struct TPointCase {
    const char* Filter;
    const char* Value;
    TPointF Written, Read;
  };
  // Each coordinate is clamped to 0..65535 on its own, so (-5, 70000) becomes (0, 65535); a NaN x
  // becomes 5 while y keeps the written 3.
  const TPointCase PointCases[] = {
      {"AffineTransform", "Center", {-5, 70000}, {0, 65535}},
      {"PerspectiveTransform", "BottomRight", {1e6f, -1e6f}, {65535, 0}},
      {"Crop", "LeftTop", {-10, 20}, {0, 20}},
      {"Crop", "RightBottom", {110, 70}, {110, 70}},
      {"SwipeTransition", "MousePoint", {NaN, 3}, {5, 3}},
  };
  for (const TPointCase& C : PointCases) {
    SCOPED_TRACE(std::string(C.Filter) + "." + C.Value);
    auto Filter = TFilterManager::FilterByName(C.Filter);
    ASSERT_NE(Filter, nullptr);
    Filter->SetValue(C.Value, C.Written);
    EXPECT_FLOAT_EQ(Filter->ValuesAsPoint(C.Value).X, C.Read.X);
    EXPECT_FLOAT_EQ(Filter->ValuesAsPoint(C.Value).Y, C.Read.Y);
  }
  // A colour has no range: every colour is kept as written.
  auto Glow = Create<TVorlaneGlowFilter>();
  Glow->SetValue("Color", TAlphaColor{0x00123456});
  EXPECT_EQ(Glow->ValuesAsColor("Color"), 0x00123456u);
}

// Compares all nine entries with a default-constructed matrix; both arrays use the same entry
// order, so that order does not matter.
bool IsIdentity(const TAffineMatrix& M, float AEps = 1e-5f) {
  const TAffineMatrix I;
  const float A[] = {M.m11, M.m12, M.m31, M.m21, M.m22, M.m32, M.m13, M.m23, M.m33};
  const float B[] = {I.m11, I.m12, I.m31, I.m21, I.m22, I.m32, I.m13, I.m23, I.m33};
  for (int K = 0; K < 9; ++K)
    if (std::fabs(A[K] - B[K]) > AEps) return false;
  return true;
}

TEST_F(TCustomFilters, AffineDefaultsKeepSizeAndMapping) {
  auto Affine = Create<TVorlaneAffineFilter>();
  int W = 300, H = 300;
  // W and H go in as the input size and come back as the output size.
  Affine->ComputeOutputSize(W, H);
  EXPECT_EQ(W, 300);
  EXPECT_EQ(H, 300);
  EXPECT_TRUE(IsIdentity(Affine->Matrix()));
  EXPECT_TRUE(IsIdentity(Affine->InvMatrix()));
}

TEST_F(TCustomFilters, AffineRotationAndScaleGrowTheBoundingSize) {
  auto Affine = Create<TVorlaneAffineFilter>();
  Affine->SetValue("Center", TPointF{50, 50});
  Affine->SetValue("Rotation", 90.0f);
  Affine->SetValue("Scale", 2.0f);
  int W = 100, H = 100;
  Affine->ComputeOutputSize(W, H);
  // A 100 x 100 square turned by 90 degrees keeps its bounding size, and scale 2 doubles it to 200
  // x 200.
  EXPECT_EQ(W, 200);
  EXPECT_EQ(H, 200);
  // A centre far outside a small image still gives the transformed square's size.
  Affine->SetValue("Center", TPointF{60000, 60000});
  Affine->SetValue("Rotation", 45.0f);
  Affine->SetValue("Scale", 1.0f);
  W = H = 10;
  Affine->ComputeOutputSize(W, H);
  // A 10 x 10 square turned by 45 degrees spans 10 * sqrt(2), about 14.14, which gives 14; the
  // far-off centre moves the square but does not change this size.
  EXPECT_EQ(W, 14);
  EXPECT_EQ(H, 14);
}

TEST_F(TCustomFilters, CropSizeIsTheRectangleAndNeverNegative) {
  auto Crop = Create<TVorlaneCropFilter>();
  Crop->SetValue("LeftTop", TPointF{10, 20});
  Crop->SetValue("RightBottom", TPointF{110, 70});
  // The output is the rectangle's size whatever the input: 110 - 10 = 100 wide, 70 - 20 = 50 high.
  for (int Input : {10, 300, 4000}) {
    int W = Input, H = Input;
    Crop->ComputeOutputSize(W, H);
    EXPECT_EQ(W, 100);
    EXPECT_EQ(H, 50);
  }
  Crop->SetValue("LeftTop", TPointF{110, 70});
  Crop->SetValue("RightBottom", TPointF{10, 20});
  int W = 300, H = 300;
  Crop->ComputeOutputSize(W, H);
  // Swapped corners give negative extents, which come back as 0.
  EXPECT_EQ(W, 0);
  EXPECT_EQ(H, 0);
}

TEST_F(TCustomFilters, PerspectiveOfCollinearCornersIsDegenerate) {
  auto Perspective = Create<TVorlanePerspectiveFilter>();
  const TPointF Line[] = {{0, 0}, {100, 100}, {200, 200}, {300, 300}};
  const char* Names[] = {"TopLeft", "TopRight", "BottomRight", "BottomLeft"};
  for (int I = 0; I < 4; ++I) Perspective->SetValue(Names[I], Line[I]);
  Perspective->UpdateMatrix(300, 300);
  // Four corners on one line leave UpdateMatrix with the all-zero matrix; the size then comes out
  // 0 x 0 and the inverse stays the identity.
  EXPECT_EQ(Perspective->Matrix(), (TAffineMatrix{0, 0, 0, 0, 0, 0, 0, 0, 0}));
  int W = 300, H = 300;
  Perspective->ComputeOutputSize(W, H);
  EXPECT_EQ(W, 0);
  EXPECT_EQ(H, 0);
  EXPECT_TRUE(IsIdentity(Perspective->InvMatrix()));
}

TEST_F(TCustomFilters, PerspectiveOfTheInputRectangleIsTheIdentity) {
  auto Perspective = Create<TVorlanePerspectiveFilter>();
  // With BottomRight at (300, 300) and the other corners at their defaults, the corners are
  // expected to match the 300 x 300 input, so the mapping is the identity.
  Perspective->SetValue("BottomRight", TPointF{300, 300});
  int W = 300, H = 300;
  Perspective->ComputeOutputSize(W, H);
  EXPECT_EQ(W, 300);
  EXPECT_EQ(H, 300);
  EXPECT_TRUE(IsIdentity(Perspective->Matrix()));
}

TEST_F(TCustomFilters, SwipeKeepsTheMousePointOffTheEdges) {
  auto Swipe = Create<TVorlaneSwipeFilter>();
  Swipe->SetValue("MousePoint", TPointF{200, 50});
  Swipe->SetValue("CornerPoint", TPointF{190, 90});
  int W = 200, H = 100;
  Swipe->ComputeOutputSize(W, H);
  EXPECT_EQ(W, 200);
  EXPECT_EQ(H, 100);
  // The corner snaps to (W, H); the mouse point moves to W - 0.1; both are then normalised.
  EXPECT_FLOAT_EQ(Swipe->APoint().X, 199.9f / 200);
  // The corner (190, 90) snaps to (200, 100), which normalises to (1, 1).
  EXPECT_FLOAT_EQ(Swipe->A1Point().X, 1);
  EXPECT_FLOAT_EQ(Swipe->A1Point().Y, 1);
  EXPECT_FLOAT_EQ(Swipe->K(), 2);
  // The length here comes out as 50 / 200 = 0.25.
  EXPECT_FLOAT_EQ(Swipe->Length(), 50.0f / 200);
}

} // namespace
} // namespace Vorlane
