/*
 * Implements eight GLSL image filters and puts them in the filter manager in place of the
 * registered set. Each constructor loads its values from FilterAttr and registers a pixel shader
 * with the uniforms it takes. The two geometric filters build a matrix in unit-square coordinates
 * of the input, and FitOutput fits it to the bounding box of the transformed square, which gives
 * the output size and the stored inverse. Where overridden, PrepareShaders makes the pass's
 * program current and then sets uniforms from what ComputeOutputSize stored, so they follow the
 * last size computation. The blur and the two glows run two passes and pick the input width or
 * height by FPass.
 */
#include "Vorlane.Filter.Custom.h"

#include "Vorlane.Platform.Shaders.h"
#include "Vorlane.Platform.Vectors.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Vorlane {

VORLANE_DEFINE_CLASS(TVorlaneAffineFilter, "Vorlane.Filter.Custom") {}
VORLANE_DEFINE_CLASS(TVorlanePerspectiveFilter, "Vorlane.Filter.Custom") {}
VORLANE_DEFINE_CLASS(TVorlaneCropFilter, "Vorlane.Filter.Custom") {}
VORLANE_DEFINE_CLASS(TVorlaneGaussianBlurFilter, "Vorlane.Filter.Custom") {}
VORLANE_DEFINE_CLASS(TVorlaneGlowFilter, "Vorlane.Filter.Custom") {}
VORLANE_DEFINE_CLASS(TVorlaneInnerGlowFilter, "Vorlane.Filter.Custom") {}
VORLANE_DEFINE_CLASS(TVorlaneReflectionFilter, "Vorlane.Filter.Custom") {}
VORLANE_DEFINE_CLASS(TVorlaneSwipeFilter, "Vorlane.Filter.Custom") {}

namespace {

// ---- Matrix operations ----------------------------------------------------------------------

TAffineMatrix Mul(const TAffineMatrix& A, const TAffineMatrix& B) {
  // Rows (m11, m12, m13), (m21, m22, m23), (m31, m32, m33).
  const float a[3][3] = {{A.m11, A.m12, A.m13}, {A.m21, A.m22, A.m23}, {A.m31, A.m32, A.m33}};
  const float b[3][3] = {{B.m11, B.m12, B.m13}, {B.m21, B.m22, B.m23}, {B.m31, B.m32, B.m33}};
  float r[3][3] = {};
  // Row-vector convention: a point times Mul(A, B) goes through A first and then B. This is why
  // UpdateMatrix lists its steps in the order they apply.
  for (int I = 0; I < 3; ++I)
    for (int J = 0; J < 3; ++J)
      for (int K = 0; K < 3; ++K) r[I][J] += a[I][K] * b[K][J];
  TAffineMatrix R;
  R.m11 = r[0][0], R.m12 = r[0][1], R.m13 = r[0][2];
  R.m21 = r[1][0], R.m22 = r[1][1], R.m23 = r[1][2];
  R.m31 = r[2][0], R.m32 = r[2][1], R.m33 = r[2][2];
  return R;
}

TAffineMatrix Rotation(float ARadians) {
  TAffineMatrix R;
  // Transform gives X = x cos - y sin and Y = x sin + y cos. At 90 degrees, (1, 0) therefore goes
  // to (0, 1).
  R.m11 = std::cos(ARadians);
  R.m12 = std::sin(ARadians);
  R.m21 = -std::sin(ARadians);
  R.m22 = std::cos(ARadians);
  return R;
}

TAffineMatrix Translation(float AX, float AY) {
  TAffineMatrix R;
  R.m31 = AX;
  R.m32 = AY;
  return R;
}

TAffineMatrix Scaling(float AX, float AY) {
  TAffineMatrix R;
  R.m11 = AX;
  R.m22 = AY;
  return R;
}

TPointF Transform(TPointF P, const TAffineMatrix& M) {
  // The weight uses a constant 1 in place of m33, as the struct's comment states, so m33 does not
  // affect points mapped here.
  const float X = P.X * M.m11 + P.Y * M.m21 + M.m31;
  const float Y = P.X * M.m12 + P.Y * M.m22 + M.m32;
  const float W = P.X * M.m13 + P.Y * M.m23 + 1;
  // A weight of exactly 1 would not change the point, and a weight of 0 would divide by zero. In
  // both cases the point comes back undivided.
  if (W == 0 || W == 1) return {X, Y};
  return {X / W, Y / W};
}

TAffineMatrix Inverse(const TAffineMatrix& M) {
  // The determinant is expanded along the first row in double, so near-singular float matrices
  // lose less precision.
  const double Det = double(M.m11) * (double(M.m22) * M.m33 - double(M.m23) * M.m32) -
                     double(M.m12) * (double(M.m21) * M.m33 - double(M.m23) * M.m31) +
                     double(M.m13) * (double(M.m21) * M.m32 - double(M.m22) * M.m31);
  // A singular matrix yields a default-constructed TAffineMatrix, whose field initialisers make it
  // the identity rather than a matrix of infinities.
  if (std::fabs(Det) < 1e-40) return {};
  const double F = 1.0 / Det;
  TAffineMatrix R;
  // Each entry is a cofactor of the transposed matrix times 1/Det (the adjugate formula), so the
  // result is the inverse for all nine fields, m33 included.
  R.m11 = static_cast<float>(F * (double(M.m22) * M.m33 - double(M.m23) * M.m32));
  R.m12 = static_cast<float>(-F * (double(M.m12) * M.m33 - double(M.m13) * M.m32));
  R.m13 = static_cast<float>(F * (double(M.m12) * M.m23 - double(M.m13) * M.m22));
  R.m21 = static_cast<float>(-F * (double(M.m21) * M.m33 - double(M.m23) * M.m31));
  R.m22 = static_cast<float>(F * (double(M.m11) * M.m33 - double(M.m13) * M.m31));
  R.m23 = static_cast<float>(-F * (double(M.m11) * M.m23 - double(M.m13) * M.m21));
  R.m31 = static_cast<float>(F * (double(M.m21) * M.m32 - double(M.m22) * M.m31));
  R.m32 = static_cast<float>(-F * (double(M.m11) * M.m32 - double(M.m12) * M.m31));
  R.m33 = static_cast<float>(F * (double(M.m11) * M.m22 - double(M.m12) * M.m21));
  return R;
}

int RoundHalfEven(double AValue) { return static_cast<int>(std::nearbyint(AValue)); }

/// The output size of a transform of the unit square by AMatrix, and the
/// matrix that maps that bounding box onto the output. The bounds start from
/// the first corner, so corners far beyond +-100 still count.
void FitOutput(TAffineMatrix& AMatrix, TAffineMatrix& AInvMatrix, int& W, int& H) {
  // The four corners of the input's unit square. Their images bound the output, and for the
  // perspective filter each image is already divided by its weight.
  const TPointF Corners[] = {{1, 1}, {0, 1}, {0, 0}, {1, 0}};
  float MinX = std::numeric_limits<float>::infinity(), MinY = MinX;
  float MaxX = -MinX, MaxY = -MinX;
  for (TPointF C : Corners) {
    const TPointF P = Transform(C, AMatrix);
    MinX = std::min(MinX, P.X), MinY = std::min(MinY, P.Y);
    MaxX = std::max(MaxX, P.X), MaxY = std::max(MaxY, P.Y);
  }
  const int InW = W, InH = H;
  // The span in unit coordinates is scaled by the input size. A matrix that doubles the square
  // turns a 100-pixel width into 200, and a negative rounding result is clamped to 0.
  W = std::max(RoundHalfEven((double(MaxX) - MinX) * InW), 0);
  H = std::max(RoundHalfEven((double(MaxY) - MinY) * InH), 0);
  TAffineMatrix M;
  // M maps the bounding box back onto the unit square, so the composed matrix runs from input unit
  // coordinates to output unit coordinates. A zero size zeroes that axis instead of dividing by 0.
  M.m11 = W == 0 ? 0.0f : static_cast<float>(InW) / static_cast<float>(W);
  M.m22 = H == 0 ? 0.0f : static_cast<float>(InH) / static_cast<float>(H);
  M.m31 = -MinX * M.m11;
  M.m32 = -MinY * M.m22;
  AMatrix = Mul(AMatrix, M);
  // The inverse maps output unit coordinates back to input ones. A singular result (such as the
  // all-zero perspective matrix) becomes the identity here.
  AInvMatrix = Inverse(AMatrix);
}

TContextShader* RegisterPixelShader(const char* AName, TContextShaderVariables AVariables) {
  // The shader bytes are viewed in place from the text FilterShaderText returns, and every
  // variable is marked as a pixel-shader variable before registration with one GLSL source.
  const std::string_view Text = FilterShaderText(AName);
  const std::span<const std::uint8_t> Code(reinterpret_cast<const std::uint8_t*>(Text.data()), Text.size());
  for (auto& V : AVariables) V.ShaderKind = TContextShaderKind::PixelShader;
  return TShaderManager::RegisterShaderFromData(AName, TContextShaderKind::PixelShader, {},
                                                {TContextShaderSource::Create(TContextShaderArch::GLSL, Code, AVariables)});
}

TContextShaderVariable Texture(const char* AName, int AUnit) {
  // The unit number is given both to Create and to TextureUnit.
  TContextShaderVariable V = TContextShaderVariable::Create(AName, TContextShaderVariableKind::Texture, AUnit, 0);
  V.TextureUnit = AUnit;
  return V;
}

TContextShaderVariable Var(const char* AName, TContextShaderVariableKind AKind) {
  return TContextShaderVariable::Create(AName, AKind, 0, 1);
}

constexpr auto Float = TContextShaderVariableKind::Float;
constexpr auto Float2 = TContextShaderVariableKind::Float2;
constexpr auto Float3 = TContextShaderVariableKind::Float3;
constexpr auto Vector = TContextShaderVariableKind::Vector;

constexpr TPointF kPointMin{0, 0};
// Lower and upper bounds shared by every point value of these filters.
constexpr TPointF kPointMax{65535, 65535};

// Puts a single float in X of a vector and leaves the other three components zero.
TVector3D Scalar(float AValue) { return {AValue, 0, 0, 0}; }

} // namespace

// ---- Affine -------------------------------------------------------------------------------------

TFilterRec TVorlaneAffineFilter::FilterAttr() {
  return {"AffineTransform",
          "Applies an affine transform to an image.",
          {TFilterValueRec::Point("Center", "The center point of the rotation.", {150, 150}, kPointMin, kPointMax),
           TFilterValueRec::Float("Rotation", "Rotation angle in degrees.", 0, -180, 180),
           TFilterValueRec::Float("Scale", "Scale value as floating.", 1, 0.05f, 4)}};
}

TVorlaneAffineFilter::TVorlaneAffineFilter() {
  InitValues(FilterAttr());
  FAntiAlise = true;
  FShaders[0] = RegisterPixelShader("affine.fps", {Texture("Input", 0), Var("Matrix1", Float3), Var("Matrix2", Float3)});
}

void TVorlaneAffineFilter::UpdateMatrix(int W, int H) {
  const TPointF C = ValuesAsPoint("Center");
  // The Rotation value is in degrees, as its attribute says, and this factor turns it into the
  // radians that Rotation takes.
  const float Angle = ValuesAsFloat("Rotation") * 0.01745329238474369f;
  const float Scale = ValuesAsFloat("Scale");
  const float FW = static_cast<float>(W), FH = static_cast<float>(H);
  // The steps are: move the centre to the origin in unit coordinates, scale to pixels so the
  // rotation is not skewed by the aspect ratio, rotate, scale back, move back, then scale. Traced
  // for 90 degrees on 200x100 about (100, 50), the corners span x 0.25..0.75 and y -0.5..1.5, so
  // FitOutput gives 100x200.
  FMatrix = Mul(Mul(Mul(Mul(Mul(Translation(-C.X / FW, -C.Y / FH), Scaling(FW, FH)), Rotation(Angle)),
                        Scaling(1 / FW, 1 / FH)),
                    Translation(C.X / FW, C.Y / FH)),
                Scaling(Scale, Scale));
}

void TVorlaneAffineFilter::ComputeOutputSize(int& W, int& H) {
  // A non-positive input yields 0x0 and leaves FMatrix and FInvMatrix as the previous call set
  // them.
  if (W <= 0 || H <= 0) {
    W = H = 0;
    return;
  }
  UpdateMatrix(W, H);
  FitOutput(FMatrix, FInvMatrix, W, H);
}

void TVorlaneAffineFilter::PrepareShaders() {
  SetPassShaders();
  // The inverse's first and second columns go to the shader, so x m11 + y m21 + m31 is a dot
  // product of Matrix1 with (x, y, 1).
  SetShaderVariable("Matrix1", TVector3D{FInvMatrix.m11, FInvMatrix.m21, FInvMatrix.m31, 0});
  SetShaderVariable("Matrix2", TVector3D{FInvMatrix.m12, FInvMatrix.m22, FInvMatrix.m32, 0});
}

// ---- Perspective ----------------------------------------------------------------------------------

TFilterRec TVorlanePerspectiveFilter::FilterAttr() {
  return {"PerspectiveTransform",
          "Applies an perspective transform to an image.",
          {TFilterValueRec::Point("TopLeft", "Top left point of result transformation.", {0, 0}, kPointMin, kPointMax),
           TFilterValueRec::Point("TopRight", "Top right point of result transformation.", {300, 0}, kPointMin,
                                  kPointMax),
           TFilterValueRec::Point("BottomRight", "Bottom right point of result transformation.", {350, 300},
                                  kPointMin, kPointMax),
           TFilterValueRec::Point("BottomLeft", "Bottom left point of result transformation.", {0, 300}, kPointMin,
                                  kPointMax)}};
}

TVorlanePerspectiveFilter::TVorlanePerspectiveFilter() {
  InitValues(FilterAttr());
  FAntiAlise = true;
  FShaders[0] = RegisterPixelShader(
      "projective.fps",
      {Texture("Input", 0), Var("Matrix1", Float3), Var("Matrix2", Float3), Var("Matrix3", Float3)});
}

void TVorlanePerspectiveFilter::UpdateMatrix(int W, int H) {
  const float FW = static_cast<float>(W), FH = static_cast<float>(H);
  // Corner values are in input pixels and are divided by the input size into unit coordinates,
  // matching the unit square FitOutput transforms.
  auto Corner = [&](const char* AName) {
    const TPointF P = ValuesAsPoint(AName);
    return TPointF{P.X / FW, P.Y / FH};
  };
  const TPointF P0 = Corner("TopLeft"), P1 = Corner("TopRight"), P2 = Corner("BottomRight"), P3 = Corner("BottomLeft");
  const float Dx1 = P1.X - P2.X, Dx2 = P3.X - P2.X, Dy1 = P1.Y - P2.Y, Dy2 = P3.Y - P2.Y;
  // Sx and Sy are zero when the quadrilateral is a parallelogram. G and Hh are then 0 and the
  // matrix is affine.
  const float Sx = P0.X - P1.X + P2.X - P3.X, Sy = P0.Y - P1.Y + P2.Y - P3.Y;
  const float Det = Dx1 * Dy2 - Dx2 * Dy1;
  // Collinear edge vectors admit no solution. The all-zero matrix maps every corner to (0, 0), so
  // FitOutput returns a 0x0 output.
  if (Det == 0) {
    FMatrix = {0, 0, 0, 0, 0, 0, 0, 0, 0};
    return;
  }
  // With the defaults on 300x300, G is 0 and Hh about -0.143. The corner (1, 1) then maps to (1,
  // 0.857) with weight 0.857, which gives (1.167, 1), the normalised BottomRight.
  const float G = (Sx * Dy2 - Sy * Dx2) / Det;
  const float Hh = (Dx1 * Sy - Dy1 * Sx) / Det;
  FMatrix.m11 = P1.X - P0.X + G * P1.X;
  FMatrix.m21 = P3.X - P0.X + Hh * P3.X;
  FMatrix.m31 = P0.X;
  FMatrix.m12 = P1.Y - P0.Y + G * P1.Y;
  FMatrix.m22 = P3.Y - P0.Y + Hh * P3.Y;
  FMatrix.m32 = P0.Y;
  FMatrix.m13 = G;
  FMatrix.m23 = Hh;
  FMatrix.m33 = 1;
}

void TVorlanePerspectiveFilter::ComputeOutputSize(int& W, int& H) {
  if (W <= 0 || H <= 0) {
    W = H = 0;
    return;
  }
  UpdateMatrix(W, H);
  FitOutput(FMatrix, FInvMatrix, W, H);
}

void TVorlanePerspectiveFilter::PrepareShaders() {
  SetPassShaders();
  SetShaderVariable("Matrix1", TVector3D{FInvMatrix.m11, FInvMatrix.m21, FInvMatrix.m31, 0});
  SetShaderVariable("Matrix2", TVector3D{FInvMatrix.m12, FInvMatrix.m22, FInvMatrix.m32, 0});
  // Unlike the affine filter, the third column (the weight terms) is passed as well, so the shader
  // receives the projective part.
  SetShaderVariable("Matrix3", TVector3D{FInvMatrix.m13, FInvMatrix.m23, FInvMatrix.m33, 0});
}

// ---- Crop ---------------------------------------------------------------------------------------

TFilterRec TVorlaneCropFilter::FilterAttr() {
  return {"Crop",
          "The size and shape of the cropped image depend on the rectangle you specify.",
          {TFilterValueRec::Point("LeftTop", "Left-top corner of cropping rect", {0, 0}, kPointMin, kPointMax),
           TFilterValueRec::Point("RightBottom", "Left-top corner of cropping rect", {150, 150}, kPointMin,
                                  kPointMax)}};
}

TVorlaneCropFilter::TVorlaneCropFilter() {
  InitValues(FilterAttr());
  FShaders[0] = RegisterPixelShader("crop.fps", {Texture("Input", 0), Var("LeftTop", Float2), Var("RightBottom", Float2)});
}

void TVorlaneCropFilter::ComputeOutputSize(int& W, int& H) {
  // Only the two points decide the size, and the input W and H are overwritten. The defaults give
  // 150x150, and a width of 10.5 rounds to 10.
  const TPointF LT = ValuesAsPoint("LeftTop"), RB = ValuesAsPoint("RightBottom");
  // Corners given the wrong way round give an empty picture, not a negative size.
  W = std::max(RoundHalfEven(double(RB.X) - LT.X), 0);
  H = std::max(RoundHalfEven(double(RB.Y) - LT.Y), 0);
}

// ---- Gaussian blur -----------------------------------------------------------------------------------

TFilterRec TVorlaneGaussianBlurFilter::FilterAttr() {
  return {"GaussianBlur",
          "An effect that GaussianBlurs.",
          {TFilterValueRec::Float("BlurAmount", "The GaussianBlur factor.", 1, 0.01f, 10)}};
}

TVorlaneGaussianBlurFilter::TVorlaneGaussianBlurFilter() {
  InitValues(FilterAttr());
  FPassCount = 2;
  FShaders[0] = RegisterPixelShader("gaussianblurh.fps", {Texture("Input", 0), Var("Width", Float)});
  FShaders[1] = RegisterPixelShader("gaussianblurv.fps", {Texture("Input", 0), Var("Width", Float)});
}

void TVorlaneGaussianBlurFilter::PrepareShaders() {
  SetPassShaders();
  // Pass 0 uses the input width and pass 1 the input height. A 300-pixel width with BlurAmount 1
  // sends 300, while BlurAmount 10 sends 30.
  const float Size = static_cast<float>(FPass == 0 ? FInputWidth : FInputHeight);
  SetShaderVariable("Width", Scalar(Size / ValuesAsFloat("BlurAmount")));
}

// ---- Glow and inner glow ------------------------------------------------------------------------------

namespace {

TFilterRec GlowAttr(const char* AName) {
  return {AName,
          "An effect that add glow.",
          {TFilterValueRec::Float("BlurAmount", "The blur factor.", 0.7f, 0.01f, 10),
           TFilterValueRec::Color("Color", "The glow color.", 0xFFFFD700)}};
}

TVector3D FillColor(TAlphaColor AColor) {
  // The colour is read as alpha in the top byte, then red, green and blue, and reordered as red,
  // green, blue, alpha in 0..1. For example, 0x80FF0000 gives (1, 0, 0, about 0.502).
  return {static_cast<float>((AColor >> 16) & 0xFF) / 255, static_cast<float>((AColor >> 8) & 0xFF) / 255,
          static_cast<float>(AColor & 0xFF) / 255, static_cast<float>((AColor >> 24) & 0xFF) / 255};
}

} // namespace

TFilterRec TVorlaneGlowFilter::FilterAttr() { return GlowAttr("GlowFilter"); }

TVorlaneGlowFilter::TVorlaneGlowFilter() {
  InitValues(FilterAttr());
  FPassCount = 2;
  FShaders[0] = RegisterPixelShader("glowh.fps", {Texture("Input", 0), Var("Width", Float)});
  FShaders[1] = RegisterPixelShader("glowv.fps", {Texture("Input", 0), Var("Width", Float), Var("FillColor", Vector)});
}

void TVorlaneGlowFilter::PrepareShaders() {
  SetPassShaders();
  const float Size = static_cast<float>(FPass == 0 ? FInputWidth : FInputHeight);
  // Same as the blur but divided by a further 1.5: a 300-pixel width with the default 0.7 sends
  // about 285.7. Only the second pass takes the fill colour.
  SetShaderVariable("Width", Scalar(Size / ValuesAsFloat("BlurAmount") / 1.5f));
  if (FPass == 1) SetShaderVariable("FillColor", FillColor(ValuesAsColor("Color")));
}

TFilterRec TVorlaneInnerGlowFilter::FilterAttr() { return GlowAttr("InnerGlowFilter"); }

TVorlaneInnerGlowFilter::TVorlaneInnerGlowFilter() {
  InitValues(FilterAttr());
  FPassCount = 2;
  FShaders[0] = RegisterPixelShader("innerglowh.fps", {Texture("Input", 0), Var("Width", Float)});
  // The second pass is also registered for the Mac architecture, with the same variables.
  TContextShaderVariables Vars{Texture("Input", 0), Texture("Original", 1), Var("Width", Float),
                               Var("FillColor", Vector)};
  for (auto& V : Vars) V.ShaderKind = TContextShaderKind::PixelShader;
  // Two texts are fetched for the second pass and registered as two sources of one shader, with
  // the same variable list.
  const std::string_view Text = FilterShaderText("innerglowv.fps"), MacText = FilterShaderText("innerglowv.fps:Mac");
  const std::span<const std::uint8_t> Code(reinterpret_cast<const std::uint8_t*>(Text.data()), Text.size());
  const std::span<const std::uint8_t> MacCode(reinterpret_cast<const std::uint8_t*>(MacText.data()), MacText.size());
  FShaders[1] = TShaderManager::RegisterShaderFromData(
      "innerglowv.fps", TContextShaderKind::PixelShader, {},
      {TContextShaderSource::Create(TContextShaderArch::GLSL, Code, Vars),
       TContextShaderSource::Create(TContextShaderArch::Mac, MacCode, Vars)});
}

void TVorlaneInnerGlowFilter::PrepareShaders() {
  SetPassShaders();
  const float Size = static_cast<float>(FPass == 0 ? FInputWidth : FInputHeight);
  SetShaderVariable("Width", Scalar(Size / ValuesAsFloat("BlurAmount") / 1.5f));
  if (FPass == 1) {
    SetShaderVariable("FillColor", FillColor(ValuesAsColor("Color")));
    // On the second pass the filter's input is also bound as Original on unit 1, next to Input on
    // unit 0.
    SetShaderVariable("Original", FInput);
  }
}

// ---- Reflection --------------------------------------------------------------------------------------

TFilterRec TVorlaneReflectionFilter::FilterAttr() {
  return {"ReflectionFilter",
          "An reflection effect.",
          {TFilterValueRec::Float("Opacity", "The opacity of result image.", 1, 0, 1),
           TFilterValueRec::Float("Length", "The length of reflection.", 0.5f, 0, 1)}};
}

TVorlaneReflectionFilter::TVorlaneReflectionFilter() {
  InitValues(FilterAttr());
  FShaders[0] = RegisterPixelShader("Reflection.fps", {Texture("Input", 0), Var("Opacity", Float), Var("Length", Float)});
}

// ---- Swipe -------------------------------------------------------------------------------------------

TFilterRec TVorlaneSwipeFilter::FilterAttr() {
  return {"SwipeTransition",
          "A swipe transition effect.",
          {TFilterValueRec::Point("MousePoint", "The point of coursor", {5, 5}, kPointMin, kPointMax),
           TFilterValueRec::Point("CornerPoint", "The point of corner", {0, 0}, kPointMin, kPointMax),
           TFilterValueRec::Float("Deep", "The deep of fold", 50, 0, 100),
           TFilterValueRec::Bitmap("Target", "Target desription"),
           TFilterValueRec::Bitmap("Back", "Back page texture")}};
}

TVorlaneSwipeFilter::TVorlaneSwipeFilter() {
  InitValues(FilterAttr());
  FNeedInternalSecondTex.clear();
  FShaders[0] = RegisterPixelShader(
      "SwipeFlatTransition.fps",
      {Var("APoint", Float2), Var("A1Point", Float2), Var("BPoint", Float2), Var("CPoint", Float2),
       Var("LineAB", Float2), Var("LineAB1", Float2), Var("K", Float), Var("Len", Float), Texture("Input", 0),
       Texture("Target", 1), Texture("Back", 2)});
}

void TVorlaneSwipeFilter::ComputeOutputSize(int& W, int& H) {
  // A zero size returns at once and keeps every point from the previous call.
  if (H == 0 || W == 0) return;
  const float FW = static_cast<float>(W), FH = static_cast<float>(H);
  // The aspect ratio width over height is also set again at the end, after normalisation.
  FK = FW / FH;
  FAPoint = ValuesAsPoint("MousePoint");
  FA1Point = ValuesAsPoint("CornerPoint");
  // A mouse point lying exactly on a border is moved 0.1 pixel inside.
  if (FAPoint.X == FW) FAPoint.X = FW - 0.1f;
  else if (FAPoint.X == 0) FAPoint.X = 0.1f;
  if (FAPoint.Y == FH) FAPoint.Y = FH - 0.1f;
  else if (FAPoint.Y == 0) FAPoint.Y = 0.1f;
  // The corner snaps to the nearest corner of the picture: on 300x200, a CornerPoint of (250, 20)
  // becomes (300, 0).
  FA1Point = {FA1Point.X - FW / 2 > 0 ? FW : 0.0f, FA1Point.Y - FH / 2 > 0 ? FH : 0.0f};
  FLength = ValuesAsFloat("Deep");
  // M is the midpoint between the corner and the mouse, and the fold is the line through M at
  // right angles to the corner-to-mouse direction.
  TPointF M{(FAPoint.X + FA1Point.X) / 2, (FAPoint.Y + FA1Point.Y) / 2};
  if (M.X < 0 || M.X > FW || M.Y < 0 || M.Y > FH) {
    TPointF S{0, 0};
    // When M falls off the picture, the corner is moved a full width or height in the direction
    // from the corner towards M, giving X.
    if (FA1Point.X > M.X && M.X < 0) S.X = FW;
    else if (M.X > FA1Point.X && M.X > FW) S.X = -FW;
    if (FA1Point.Y > M.Y && M.Y < 0) S.Y = FH;
    else if (M.Y > FA1Point.Y && M.Y > FH) S.Y = -FH;
    const TPointF X{FA1Point.X + S.X, FA1Point.Y + S.Y};
    // The line through X along FA1Point -> M, and the line through M across it, meet at P.
    const TPointF D{M.X - FA1Point.X, M.Y - FA1Point.Y};
    const float DD = D.X * D.X + D.Y * D.Y;
    TPointF P = M;
    // If M equals the corner, D is zero and P stays at M instead of dividing by zero.
    if (DD > 0) {
      const float T = ((M.X - X.X) * D.X + (M.Y - X.Y) * D.Y) / DD;
      P = {X.X + T * D.X, X.Y + T * D.Y};
    }
    // The mouse point becomes X mirrored through P, X becomes the new corner, and M is recomputed
    // from that pair.
    FAPoint = {2 * P.X - X.X, 2 * P.Y - X.Y};
    FA1Point = X;
    M = {(FAPoint.X + FA1Point.X) / 2, (FAPoint.Y + FA1Point.Y) / 2};
  }
  const TPointF D{(FAPoint.X - FA1Point.X) / 2, (FAPoint.Y - FA1Point.Y) / 2};
  // A zero D.Y would give a vertical fold of infinite slope. The return leaves FAPoint and
  // FA1Point in pixels and FLength at the raw Deep value.
  if (D.Y == 0) return;
  // Slope C and intercept E describe the fold line y = C x + E through M. Its slope is
  // perpendicular to D.
  const float C = -D.X / D.Y;
  const float E = M.Y - M.X * C;
  // FBPoint is where the fold crosses the corner's vertical edge, and FCPoint where it crosses the
  // corner's horizontal edge. A horizontal fold (C of 0) never crosses that edge, so the method
  // returns first.
  FBPoint = {FA1Point.X, C * FA1Point.X + E};
  if (C == 0) return;
  FCPoint = {(FA1Point.Y - E) / C, FA1Point.Y};
  const float DLen = std::sqrt(D.X * D.X + D.Y * D.Y);
  // P2 is M moved Deep pixels along the unit vector of D, towards the mouse. DLen is non-zero
  // because D.Y is.
  const TPointF P2{M.X + FLength * D.X / DLen, M.Y + FLength * D.Y / DLen};
  // Traced on 300x200 with the mouse at (200, 100) and corner (300, 200): M is (250, 150), C is -1
  // and E is 400, so B is (300, 100) and C point (200, 200) before this scaling.
  FAPoint = {FAPoint.X / FW, FAPoint.Y / FH};
  FA1Point = {FA1Point.X / FW, FA1Point.Y / FH};
  FBPoint = {FBPoint.X / FW, FBPoint.Y / FH};
  FCPoint = {FCPoint.X / FW, FCPoint.Y / FH};
  // Since y = C x + E becomes y/FH = (C FW/FH)(x/FW) + E/FH, the line is kept in unit coordinates.
  // In the traced case LineAB is (-1.5, 2).
  FLineAB = {C * FW / FH, E / FH};
  // Same slope as the fold line, but through P2, so the two lines are Deep pixels apart along D.
  FLineAB1 = {C * FW / FH, (P2.Y - P2.X * C) / FH};
  FK = FW / FH;
  // Deep is stored as a fraction of the width, like the x coordinates.
  FLength = FLength / FW;
}

void TVorlaneSwipeFilter::PrepareShaders() {
  // The program must be current before its uniforms are set, or they would go
  // to whichever program drew last.
  SetPassShaders();
  // Each two-dimensional value goes out as a vector with zeros in Z and W.
  SetShaderVariable("APoint", TVector3D{FAPoint.X, FAPoint.Y, 0, 0});
  SetShaderVariable("A1Point", TVector3D{FA1Point.X, FA1Point.Y, 0, 0});
  SetShaderVariable("BPoint", TVector3D{FBPoint.X, FBPoint.Y, 0, 0});
  SetShaderVariable("CPoint", TVector3D{FCPoint.X, FCPoint.Y, 0, 0});
  SetShaderVariable("LineAB", TVector3D{FLineAB.X, FLineAB.Y, 0, 0});
  SetShaderVariable("LineAB1", TVector3D{FLineAB1.X, FLineAB1.Y, 0, 0});
  SetShaderVariable("K", Scalar(FK));
  SetShaderVariable("Len", Scalar(FLength));
  TFilter::PrepareShaders();
}

// ---- Registration --------------------------------------------------------------------------------------

void TFilterManagerHack::ReregisterFilters() {
  // Unregistering comes first, so these eight, in this order and these categories, are what the
  // manager holds afterwards.
  TFilterManager::UnInitialize();
  TFilterManager::RegisterFilter("Geometry", FilterClassOf<TVorlaneAffineFilter>());
  TFilterManager::RegisterFilter("Geometry", FilterClassOf<TVorlanePerspectiveFilter>());
  TFilterManager::RegisterFilter("Geometry", FilterClassOf<TVorlaneCropFilter>());
  TFilterManager::RegisterFilter("Blur", FilterClassOf<TVorlaneGaussianBlurFilter>());
  TFilterManager::RegisterFilter("Style", FilterClassOf<TVorlaneGlowFilter>());
  TFilterManager::RegisterFilter("Style", FilterClassOf<TVorlaneInnerGlowFilter>());
  TFilterManager::RegisterFilter("Style", FilterClassOf<TVorlaneReflectionFilter>());
  TFilterManager::RegisterFilter("Transition", FilterClassOf<TVorlaneSwipeFilter>());
}

void InitializeCustomFilters() { TFilterManagerHack::ReregisterFilters(); }

} // namespace Vorlane
