// The GLSL texts of the image filters. The filter vertex shader hands each
// pixel shader its texture coordinate as v_TexCoord0, (0, 0) at the bottom left.
// The filters' matrices and points are in picture coordinates, y running down,
// so the transform, crop, perspective and swipe shaders turn the coordinate
// into that frame first and back again to sample; otherwise the effect would
// come out mirrored top to bottom (a trapezoid narrow at the top would be
// narrow at the bottom, a page corner would turn at the other edge).
// Every sample goes through Texel, which keeps it within the outer texel
// centres: the textures repeat, and a sample on an edge would otherwise pick up
// the opposite edge of the picture.

#include "Vorlane.Filter.Custom.h"

#include <array>
#include <utility>

namespace Vorlane {

namespace {

// Every filter shader starts with this head: GLSL 4.30, the interpolated coordinate, one colour
// output, the _Input sampler and Texel. Texel's margin h is half a texel. For a texture 256 texels
// wide, h.x = 0.5 / 256, about 0.00195, so x is clamped to [0.00195, 0.99805].
#define VORLANE_FILTER_HEAD                                                                                   \
  "#version 430\r\n"                                                                                          \
  "in vec2 v_TexCoord0;\r\n"                                                                                  \
  "layout (location = 0) out vec4 o_FragColor;\r\n"                                                           \
  "uniform sampler2D _Input;\r\n"                                                                            \
  "vec4 Texel(sampler2D s, vec2 p)\r\n"                                                                       \
  "{\r\n"                                                                                                     \
  "  vec2 h = 0.5 / vec2(textureSize(s, 0));\r\n"                                                             \
  "  return texture(s, clamp(p, h, 1.0 - h));\r\n"                                                            \
  "}\r\n"

// Applies the 2 x 3 matrix in rows _Matrix1 and _Matrix2 to (x, y, 1) in picture coordinates;
// results outside the unit square become transparent black. With _Matrix1 = (1, 0, 0.25) and
// _Matrix2 = (0, 1, 0), output x 0.5 samples x 0.75, and any output x above 0.75 is transparent.
constexpr std::string_view kAffine = VORLANE_FILTER_HEAD
    "uniform vec3 _Matrix1;\r\n"
    "uniform vec3 _Matrix2;\r\n"
    "void main()\r\n"
    "{\r\n"
    "  vec2 l_Tex = vec2(v_TexCoord0.x, 1.0 - v_TexCoord0.y);\r\n"
    "  float l_X = l_Tex.x * _Matrix1.x + l_Tex.y * _Matrix1.y + _Matrix1.z;\r\n"
    "  float l_Y = l_Tex.x * _Matrix2.x + l_Tex.y * _Matrix2.y + _Matrix2.z;\r\n"
    "  if (l_X >= 0.0 && l_X <= 1.0 && l_Y >= 0.0 && l_Y <= 1.0)\r\n"
    "    o_FragColor = Texel(_Input, vec2(l_X, 1.0 - l_Y));\r\n"
    "  else\r\n"
    "    o_FragColor = vec4(0.0, 0.0, 0.0, 0.0);\r\n"
    "}\r\n";

// Adds a third row that yields l_Z and divides x and y by it. A _Matrix3 of (0, 0, 1) gives l_Z =
// 1, skips the division and behaves like the affine shader.
constexpr std::string_view kProjective = VORLANE_FILTER_HEAD
    "uniform vec3 _Matrix1;\r\n"
    "uniform vec3 _Matrix2;\r\n"
    "uniform vec3 _Matrix3;\r\n"
    "void main()\r\n"
    "{\r\n"
    "  vec2 l_Tex = vec2(v_TexCoord0.x, 1.0 - v_TexCoord0.y);\r\n"
    "  float l_Z = _Matrix3.x * l_Tex.x + _Matrix3.y * l_Tex.y + _Matrix3.z;\r\n"
    "  float l_X = l_Tex.x * _Matrix1.x + l_Tex.y * _Matrix1.y + _Matrix1.z;\r\n"
    "  float l_Y = l_Tex.x * _Matrix2.x + l_Tex.y * _Matrix2.y + _Matrix2.z;\r\n"
    "  if (l_Z != 1.0)\r\n"
    "  {\r\n"
    "    l_X = l_X / l_Z;\r\n"
    "    l_Y = l_Y / l_Z;\r\n"
    "  }\r\n"
    "  if (l_X >= 0.0 && l_X <= 1.0 && l_Y >= 0.0 && l_Y <= 1.0)\r\n"
    "    o_FragColor = Texel(_Input, vec2(l_X, 1.0 - l_Y));\r\n"
    "  else\r\n"
    "    o_FragColor = vec4(0.0, 0.0, 0.0, 0.0);\r\n"
    "}\r\n";

// Maps the whole output onto the rectangle from _LeftTop to _RightBottom. With (0.25, 0.25) and
// (0.75, 0.75), output (0, 0) samples (0.25, 0.25) and output (1, 1) samples (0.75, 0.75). The y
// value is flipped back before the bounds test and the sample.
constexpr std::string_view kCrop = VORLANE_FILTER_HEAD
    "uniform vec2 _LeftTop;\r\n"
    "uniform vec2 _RightBottom;\r\n"
    "void main()\r\n"
    "{\r\n"
    "  vec2 l_Tex = vec2(v_TexCoord0.x, 1.0 - v_TexCoord0.y);\r\n"
    "  l_Tex = l_Tex * (_RightBottom - _LeftTop) + _LeftTop;\r\n"
    "  l_Tex.y = 1.0 - l_Tex.y;\r\n"
    "  if (l_Tex.x >= 0.0 && l_Tex.x <= 1.0 && l_Tex.y >= 0.0 && l_Tex.y <= 1.0)\r\n"
    "    o_FragColor = Texel(_Input, l_Tex);\r\n"
    "  else\r\n"
    "    o_FragColor = vec4(0.0, 0.0, 0.0, 0.0);\r\n"
    "}\r\n";

// One table of 19 weights, pasted into both Gaussian passes, so the horizontal and vertical passes
// apply the same kernel.
#define VORLANE_GAUSS_WEIGHTS                                                                                 \
  "const float c_Weights[19] = float[19](0.03887254, 0.04317348, 0.04736194, 0.05131925, 0.05492492,\r\n"     \
  "  0.05806265, 0.06062653, 0.06252690, 0.06369559, 0.03887254, 0.06369559, 0.06252690, 0.06062653,\r\n"     \
  "  0.05806265, 0.05492492, 0.05131925, 0.04736194, 0.04317348, 0.03887254);\r\n"

// Sums 19 weighted samples along x, one 1/_Width step apart; the vertical pass below does the same
// along y.
constexpr std::string_view kGaussianBlurH = VORLANE_FILTER_HEAD
    "uniform float _Width;\r\n" VORLANE_GAUSS_WEIGHTS
    "void main()\r\n"
    "{\r\n"
    "  vec4 l_Sum = vec4(0.0);\r\n"
    "  for (int i = 0; i < 19; i++)\r\n"
    "    l_Sum += Texel(_Input, clamp(v_TexCoord0 + vec2(float(i - 8) / _Width, 0.0), 0.0, 1.0)) * c_Weights[i];\r\n"
    "  o_FragColor = l_Sum;\r\n"
    "}\r\n";

constexpr std::string_view kGaussianBlurV = VORLANE_FILTER_HEAD
    "uniform float _Width;\r\n" VORLANE_GAUSS_WEIGHTS
    "void main()\r\n"
    "{\r\n"
    "  vec4 l_Sum = vec4(0.0);\r\n"
    "  for (int i = 0; i < 19; i++)\r\n"
    "    l_Sum += Texel(_Input, clamp(v_TexCoord0 + vec2(0.0, float(i - 8) / _Width), 0.0, 1.0)) * c_Weights[i];\r\n"
    "  o_FragColor = l_Sum;\r\n"
    "}\r\n";

// Axis is a GLSL expression pasted into the loop as the sample offset. Only alpha is blurred, with
// 15 symmetric weights at offsets from -7 to +7 steps of 1/_Width.
#define VORLANE_GLOW_BLUR(Axis)                                                                               \
  "uniform float _Width;\r\n"                                                                                 \
  "const float c_Weights[15] = float[15](0.0345378630, 0.0481169038, 0.0599573553, 0.0717819855,\r\n"        \
  "  0.0825689360, 0.0912527889, 0.0968955457, 0.0988529697, 0.0968955457, 0.0912527889, 0.0825689360,\r\n"  \
  "  0.0717819855, 0.0599573553, 0.0481169038, 0.0345378630);\r\n"                                           \
  "float BlurredAlpha()\r\n"                                                                                  \
  "{\r\n"                                                                                                     \
  "  float l_A = 0.0;\r\n"                                                                                    \
  "  for (int i = 0; i < 15; i++)\r\n"                                                                        \
  "    l_A += Texel(_Input, clamp(v_TexCoord0 + " Axis ", 0.0, 1.0)).a * c_Weights[i];\r\n"                 \
  "  return l_A;\r\n"                                                                                         \
  "}\r\n"

#define VORLANE_GLOW_H VORLANE_GLOW_BLUR("vec2(float(i - 7) / _Width, 0.0)")
#define VORLANE_GLOW_V VORLANE_GLOW_BLUR("vec2(0.0, float(i - 7) / _Width)")

// Writes the horizontally blurred alpha with black colour. The glowv pass blurs only the alpha of
// its input along y and multiplies _FillColor by it, so when fed this output the two give a
// two-axis alpha blur tinted with the fill.
constexpr std::string_view kGlowH = VORLANE_FILTER_HEAD VORLANE_GLOW_H
    "void main()\r\n"
    "{\r\n"
    "  o_FragColor = vec4(0.0, 0.0, 0.0, BlurredAlpha());\r\n"
    "}\r\n";

constexpr std::string_view kGlowV = VORLANE_FILTER_HEAD "uniform vec4 _FillColor;\r\n" VORLANE_GLOW_V
    "void main()\r\n"
    "{\r\n"
    "  o_FragColor = _FillColor * BlurredAlpha();\r\n"
    "}\r\n";

// Stores the inverse of the blurred alpha, which is 0 deep inside an opaque shape and grows
// towards and beyond its edges.
constexpr std::string_view kInnerGlowH = VORLANE_FILTER_HEAD VORLANE_GLOW_H
    "void main()\r\n"
    "{\r\n"
    "  o_FragColor = vec4(0.0, 0.0, 0.0, 1.0 - BlurredAlpha());\r\n"
    "}\r\n";

// Multiplying by the original alpha keeps the glow inside the shape: wherever the original is
// transparent, the result is zero.
constexpr std::string_view kInnerGlowV = VORLANE_FILTER_HEAD "uniform sampler2D _Original;\r\n"
    "uniform vec4 _FillColor;\r\n" VORLANE_GLOW_V
    "void main()\r\n"
    "{\r\n"
    "  o_FragColor = _FillColor * BlurredAlpha() * Texel(_Original, v_TexCoord0).a;\r\n"
    "}\r\n";

// The same pass for the Mac architecture, whose original picture lies the other way up.
constexpr std::string_view kInnerGlowVMac = VORLANE_FILTER_HEAD "uniform sampler2D _Original;\r\n"
    "uniform vec4 _FillColor;\r\n" VORLANE_GLOW_V
    "void main()\r\n"
    "{\r\n"
    "  o_FragColor = _FillColor * BlurredAlpha() * Texel(_Original, vec2(v_TexCoord0.x, 1.0 - v_TexCoord0.y)).a;\r\n"
    "}\r\n";

// Draws the input upside down and fades it with l_F = (1 - y) / _Length. With _Length 0.5 and
// _Opacity 0.8, y = 1 keeps 0.8 of the colour, y = 0.75 keeps 0.4, and y at or below 0.5 is
// transparent. Alpha is scaled together with the colour.
constexpr std::string_view kReflection = VORLANE_FILTER_HEAD
    "uniform float _Opacity;\r\n"
    "uniform float _Length;\r\n"
    "void main()\r\n"
    "{\r\n"
    "  vec4 l_Color = Texel(_Input, vec2(v_TexCoord0.x, 1.0 - v_TexCoord0.y));\r\n"
    "  float l_F = clamp((1.0 - v_TexCoord0.y) / _Length, 0.0, 1.0);\r\n"
    "  o_FragColor = l_Color * ((1.0 - l_F) * _Opacity);\r\n"
    "}\r\n";

// The swipe transition. Lines AB and AB1 are given as (slope, intercept), so y = x * slope +
// intercept in picture coordinates. Pixels between the two lines are displaced along A to A1 by
// pow(l_L / _Len, 4) * _Len * 0.1, and fall back to _Target when that leaves the unit square.
// ThreeWay then shows the back page inside triangle A, B, C, _Target inside triangle A1, B, C, and
// _Input elsewhere. BackPage scales x by _K before reflecting and divides it out afterwards.
// Pixels within 0.001 of line AB1 are taken undisplaced.
constexpr std::string_view kSwipe = VORLANE_FILTER_HEAD
    "uniform sampler2D _Target;\r\n"
    "uniform sampler2D _Back;\r\n"
    "uniform vec2 _APoint;\r\n"
    "uniform vec2 _A1Point;\r\n"
    "uniform vec2 _BPoint;\r\n"
    "uniform vec2 _CPoint;\r\n"
    "uniform vec2 _LineAB;\r\n"
    "uniform vec2 _LineAB1;\r\n"
    "uniform float _K;\r\n"
    "uniform float _Len;\r\n"
    "vec4 Sample(sampler2D s, vec2 p) { return Texel(s, vec2(p.x, 1.0 - p.y)); }\r\n"
    "float Cross2(vec2 a, vec2 b) { return a.x * b.y - a.y * b.x; }\r\n"
    "bool InTriangle(vec2 t, vec2 p, vec2 q, vec2 r)\r\n"
    "{\r\n"
    "  float c1 = Cross2(p - t, q - t);\r\n"
    "  float c2 = Cross2(q - t, r - t);\r\n"
    "  float c3 = Cross2(r - t, p - t);\r\n"
    "  return c1 * c2 > 0.0 && c2 * c3 > 0.0;\r\n"
    "}\r\n"
    "vec4 BackPage(vec2 t)\r\n"
    "{\r\n"
    "  vec2 l_T = vec2(t.x * _K, t.y);\r\n"
    "  vec2 l_A = vec2(_APoint.x * _K, _APoint.y);\r\n"
    "  vec2 l_A1 = vec2(_A1Point.x * _K, _A1Point.y);\r\n"
    "  vec2 n = normalize(l_A - l_A1);\r\n"
    "  vec2 l_R = reflect(l_T, n) - (reflect(l_A1, n) - l_A);\r\n"
    "  l_R.y = 1.0 - l_R.y;\r\n"
    "  l_R.x = l_R.x / _K;\r\n"
    "  return Sample(_Back, l_R);\r\n"
    "}\r\n"
    "vec4 ThreeWay(vec2 t, vec2 p)\r\n"
    "{\r\n"
    "  if (InTriangle(p, _APoint, _BPoint, _CPoint)) return BackPage(p);\r\n"
    "  if (InTriangle(p, _A1Point, _BPoint, _CPoint)) return Sample(_Target, t);\r\n"
    "  return Sample(_Input, p);\r\n"
    "}\r\n"
    "void main()\r\n"
    "{\r\n"
    "  vec2 t = vec2(v_TexCoord0.x, 1.0 - v_TexCoord0.y);\r\n"
    "  vec4 l_Color;\r\n"
    "  float l_Y1 = t.x * _LineAB.x + _LineAB.y;\r\n"
    "  float l_Y2 = t.x * _LineAB1.x + _LineAB1.y;\r\n"
    "  if ((t.y - l_Y1) * (t.y - l_Y2) < 0.0)\r\n"
    "  {\r\n"
    "    vec2 l_Cc = vec2((t.y - _LineAB1.y) / _LineAB1.x, t.y);\r\n"
    "    float l_L = (length(_APoint - _A1Point) / (_CPoint - _A1Point).x) * (l_Cc - t).x;\r\n"
    "    float l_K = pow(l_L / _Len, 4.0) * _Len * 0.1;\r\n"
    "    vec2 l_Tp = t + l_K * normalize(_A1Point - _APoint);\r\n"
    "    if (l_Tp.x < 0.0 || l_Tp.x > 1.0 || l_Tp.y < 0.0 || l_Tp.y > 1.0)\r\n"
    "      l_Color = Sample(_Target, t);\r\n"
    "    else\r\n"
    "      l_Color = ThreeWay(t, l_Tp);\r\n"
    "  }\r\n"
    "  else\r\n"
    "    l_Color = ThreeWay(t, t);\r\n"
    "  if (abs(t.x * _LineAB1.x + _LineAB1.y - t.y) < 0.001)\r\n"
    "    l_Color = ThreeWay(t, t);\r\n"
    "  o_FragColor = l_Color;\r\n"
    "}\r\n";

#undef VORLANE_FILTER_HEAD
#undef VORLANE_GAUSS_WEIGHTS
#undef VORLANE_GLOW_BLUR
#undef VORLANE_GLOW_H
#undef VORLANE_GLOW_V

// The keys are the names FilterShaderText matches. The Mac inner-glow text has its own key with
// the ":Mac" suffix, so both variants sit in one table.
constexpr std::array<std::pair<std::string_view, std::string_view>, 12> kShaders{{
    {"affine.fps", kAffine},
    {"projective.fps", kProjective},
    {"crop.fps", kCrop},
    {"gaussianblurh.fps", kGaussianBlurH},
    {"gaussianblurv.fps", kGaussianBlurV},
    {"glowh.fps", kGlowH},
    {"glowv.fps", kGlowV},
    {"innerglowh.fps", kInnerGlowH},
    {"innerglowv.fps", kInnerGlowV},
    {"innerglowv.fps:Mac", kInnerGlowVMac},
    {"Reflection.fps", kReflection},
    {"SwipeFlatTransition.fps", kSwipe},
}};

} // namespace

// Searches the table linearly with an exact, case-sensitive comparison, and the first match wins.
// An unknown name gives an empty view, which a caller can test with empty().
std::string_view FilterShaderText(std::string_view AName) {
  for (const auto& [Name, Text] : kShaders) {
    if (Name == AName) return Text;
  }
  return {};
}

} // namespace Vorlane
