/*
 * Holds the GLSL texts of the screen passes, split into declarations, shared functions and main
 * bodies, and hands them out by snippet identifier through RenderPassSnippetText. The passes cover
 * rectangle and deferred-composite vertices, composite, radial blur, axis blur, Gaussian blur and
 * FXAA. A pass program is assembled by joining a declarations text, any functions text and a main
 * text in that order, since each main calls names the earlier parts declare. The texts call tex2D,
 * and the radial blur also calls toneMap, so a program built from them also needs text that
 * defines those.
 */
#include "Vorlane.Material.Snippets.Passes.h"

namespace Vorlane {

namespace {

// Each line is spelled with its own "\r\n" so the CR LF line ends survive any
// checkout or editor setting.

constexpr std::string_view kRectVertex =
    "in vec3 a_Position;\r\n"
    "in vec2 a_TexCoord0;\r\n"
    "\r\n"
    "uniform mat4 _ModelViewProjMatrix;\r\n"
    "\r\n"
    "out vec4 v_Position;\r\n"
    "out vec4 TEX0;\r\n"
    "\r\n"
    "void main()\r\n"
    "{\r\n"
    "  v_Position = vec4(a_Position, 1.0);\r\n"
    "  TEX0 = vec4(a_TexCoord0.xy, 0.0, 1.0);\r\n"
    "  gl_Position = _ModelViewProjMatrix * vec4(a_Position, 1.0);\r\n"
    "}\r\n";

// Like the rectangle vertex text but without v_Position; the composite declarations read only
// TEX0, so this pair's interfaces match.
constexpr std::string_view kDeferredCompositeVertex =
    "in vec3 a_Position;\r\n"
    "in vec2 a_TexCoord0;\r\n"
    "\r\n"
    "uniform mat4 _ModelViewProjMatrix;\r\n"
    "\r\n"
    "out vec4 TEX0;\r\n"
    "\r\n"
    "void main()\r\n"
    "{\r\n"
    "  TEX0 = vec4(a_TexCoord0.xy, 0.0, 1.0);\r\n"
    "  gl_Position = _ModelViewProjMatrix * vec4(a_Position, 1.0);\r\n"
    "}\r\n";

// Placed after the default material's struct "Light" (GLSLLightStruct).
constexpr std::string_view kDeferredCompositeDeclarations =
    "#define MAX_LIGHTS 8\r\n"
    "\r\n"
    "layout (binding=0, std140) uniform CompositeShaderData\r\n"
    "{\r\n"
    "  vec3 _VoxelCenter;\r\n"
    "  int _GlobalIllum;\r\n"
    "  vec3 _Saturation;\r\n"
    "  int _EmissiveBlur;\r\n"
    "  int _VoxelSize;\r\n"
    "  float _ShadowLimit;\r\n"
    "  float _Reflection;\r\n"
    "  int _NumberOfLights;\r\n"
    "  Light _Lights[MAX_LIGHTS];\r\n"
    "};\r\n"
    "\r\n"
    "uniform sampler2D _AlbedoTexture;\r\n"
    "uniform sampler2D _TranslucentAlbedoTexture;\r\n"
    "uniform sampler2D _AlphaTexture;\r\n"
    "uniform sampler2D _PositionTexture;\r\n"
    "uniform sampler2D _NormalsTexture;\r\n"
    "uniform sampler2D _EmissiveTexture;\r\n"
    "\r\n"
    "in vec4 TEX0;\r\n"
    "\r\n"
    "layout (location = 0) out vec4 o_FragColor;\r\n"
    "\r\n";

// A program may define COMPOSITE_TRANSLUCENT 0 when nothing translucent was
// drawn (no weight anywhere) and COMPOSITE_EMISSIVE 0 when the emissive light
// is not added: the samples those steps would take are then left out.
constexpr std::string_view kDeferredCompositeMain =
    "#ifndef COMPOSITE_TRANSLUCENT\r\n"
    "#define COMPOSITE_TRANSLUCENT 1\r\n"
    "#endif\r\n"
    "#ifndef COMPOSITE_EMISSIVE\r\n"
    "#define COMPOSITE_EMISSIVE 1\r\n"
    "#endif\r\n"
    "\r\n"
    "const vec3 c_LumaWeights = vec3(0.2125, 0.7154, 0.0721);\r\n"
    "\r\n"
    "vec3 saturateColor(vec3 p_Color, vec3 p_Weights, float p_Saturation)\r\n"
    "{\r\n"
    "  return mix(vec3(dot(p_Color, p_Weights)), p_Color, p_Saturation);\r\n"
    "}\r\n"
    "\r\n"
    "void main()\r\n"
    "{\r\n"
    "  vec2 l_UV = TEX0.xy;\r\n"
    "#if COMPOSITE_TRANSLUCENT\r\n"
    "  vec4 l_Accum = tex2D(_TranslucentAlbedoTexture, l_UV);\r\n"
    "#else\r\n"
    "  vec4 l_Accum = vec4(0.0);\r\n"
    "#endif\r\n"
    "  float l_Weight = l_Accum.a;\r\n"
    "  vec3 l_Color = tex2D(_AlbedoTexture, l_UV).rgb;\r\n"
    "  if (_Saturation.x > 0.001)\r\n"
    "    l_Color = saturateColor(l_Color, c_LumaWeights, _Saturation.x);\r\n"
    "  if (l_Weight > 0.00000001)\r\n"
    "  {\r\n"
    "    float l_Alpha = tex2D(_AlphaTexture, l_UV).r;\r\n"
    "    l_Accum.rgb = l_Accum.rgb / l_Weight;\r\n"
    "    if (_Saturation.y > 0.001)\r\n"
    "      l_Accum.rgb = saturateColor(l_Accum.rgb, c_LumaWeights, _Saturation.y);\r\n"
    "    l_Color = l_Color * (1.0 - l_Alpha) + l_Accum.rgb * l_Alpha;\r\n"
    "  }\r\n"
    "  if (_Saturation.z > 0.001)\r\n"
    "    l_Color = saturateColor(l_Color, c_LumaWeights, _Saturation.z);\r\n"
    "#if COMPOSITE_EMISSIVE\r\n"
    "  if (_EmissiveBlur > 0)\r\n"
    "    l_Color += tex2D(_EmissiveTexture, l_UV).rgb;\r\n"
    "#endif\r\n"
    "  o_FragColor = vec4(l_Color, 1.0);\r\n"
    "}\r\n";

// Inputs v_Position and TEX0 match what the rectangle vertex text writes. _Radius is the blur's
// reach in texture coordinates per axis, and _Exposure goes to toneMap.
constexpr std::string_view kRadialBlurDeclarations =
    "uniform sampler2D _Input;\r\n"
    "uniform vec2 _Radius;\r\n"
    "uniform float _Exposure;\r\n"
    "\r\n"
    "in vec4 v_Position;\r\n"
    "in vec4 TEX0;\r\n"
    "\r\n"
    "layout (location = 0) out vec4 o_FragColor;\r\n"
    "\r\n";

// Adds the centre sample to rings at 1/8, 2/8 ... 8/8 of _Radius along directions spaced 2π/32
// apart, divides the sum by the fixed constant, and tone-maps only the colour, leaving alpha as
// averaged. Example: with _Radius (0.01, 0.02), the outermost sample in direction 0 lies at l_UV +
// (0.01, 0).
constexpr std::string_view kRadialBlurMain =
    "void main()\r\n"
    "{\r\n"
    "  const float c_TwoPi = 6.28318530718;\r\n"
    "  const float c_Directions = 32.0;\r\n"
    "  const float c_Rings = 8.0;\r\n"
    "  vec2 l_UV = TEX0.xy;\r\n"
    "  vec4 l_Sum = tex2D(_Input, l_UV);\r\n"
    "  for (float d = 0.0; d < c_TwoPi; d += c_TwoPi / c_Directions)\r\n"
    "  {\r\n"
    "    for (float i = 1.0 / c_Rings; i <= 1.0; i += 1.0 / c_Rings)\r\n"
    "    {\r\n"
    "      l_Sum += tex2D(_Input, l_UV + vec2(cos(d), sin(d)) * _Radius * i);\r\n"
    "    }\r\n"
    "  }\r\n"
    "  l_Sum /= c_Rings * c_Directions - 15.0;\r\n"
    "  l_Sum.rgb = toneMap(l_Sum.rgb, _Exposure);\r\n"
    "  o_FragColor = l_Sum;\r\n"
    "}\r\n";

// Shared by the fast and the Gaussian blurs. _Width is the number of texels along the blurred
// axis, so an offset of k texels is k / _Width in texture space, e.g. 8 / 512 = 0.015625.
constexpr std::string_view kAxisBlurDeclarations =
    "uniform sampler2D _Input;\r\n"
    "uniform float _Width;\r\n"
    "\r\n"
    "in vec4 v_Position;\r\n"
    "in vec4 TEX0;\r\n"
    "\r\n"
    "layout (location = 0) out vec4 o_FragColor;\r\n"
    "\r\n";

// Nineteen taps from 8 texels left to 10 right, each weighted by its own constant and summed with
// no division afterwards. Each coordinate is clamped to 0..1, so taps past an edge read at the
// edge coordinate.
constexpr std::string_view kFastBlurHorizontalMain =
    "void main()\r\n"
    "{\r\n"
    "  vec2 l_UV = TEX0.xy;\r\n"
    "  vec4 l_Sum = vec4(0.0);\r\n"
    "  l_Sum += tex2D(_Input, clamp(l_UV + vec2(-8.0 / _Width, 0.0), 0.0, 1.0)) * 0.03887254;\r\n"
    "  l_Sum += tex2D(_Input, clamp(l_UV + vec2(-7.0 / _Width, 0.0), 0.0, 1.0)) * 0.0431734808;\r\n"
    "  l_Sum += tex2D(_Input, clamp(l_UV + vec2(-6.0 / _Width, 0.0), 0.0, 1.0)) * 0.0473619401;\r\n"
    "  l_Sum += tex2D(_Input, clamp(l_UV + vec2(-5.0 / _Width, 0.0), 0.0, 1.0)) * 0.051319249;\r\n"
    "  l_Sum += tex2D(_Input, clamp(l_UV + vec2(-4.0 / _Width, 0.0), 0.0, 1.0)) * 0.0549249202;\r\n"
    "  l_Sum += tex2D(_Input, clamp(l_UV + vec2(-3.0 / _Width, 0.0), 0.0, 1.0)) * 0.058062654;\r\n"
    "  l_Sum += tex2D(_Input, clamp(l_UV + vec2(-2.0 / _Width, 0.0), 0.0, 1.0)) * 0.0606265292;\r\n"
    "  l_Sum += tex2D(_Input, clamp(l_UV + vec2(-1.0 / _Width, 0.0), 0.0, 1.0)) * 0.0625268966;\r\n"
    "  l_Sum += tex2D(_Input, clamp(l_UV + vec2(0.0 / _Width, 0.0), 0.0, 1.0)) * 0.0636955872;\r\n"
    "  l_Sum += tex2D(_Input, clamp(l_UV + vec2(1.0 / _Width, 0.0), 0.0, 1.0)) * 0.03887254;\r\n"
    "  l_Sum += tex2D(_Input, clamp(l_UV + vec2(2.0 / _Width, 0.0), 0.0, 1.0)) * 0.0636955872;\r\n"
    "  l_Sum += tex2D(_Input, clamp(l_UV + vec2(3.0 / _Width, 0.0), 0.0, 1.0)) * 0.0625268966;\r\n"
    "  l_Sum += tex2D(_Input, clamp(l_UV + vec2(4.0 / _Width, 0.0), 0.0, 1.0)) * 0.0606265292;\r\n"
    "  l_Sum += tex2D(_Input, clamp(l_UV + vec2(5.0 / _Width, 0.0), 0.0, 1.0)) * 0.058062654;\r\n"
    "  l_Sum += tex2D(_Input, clamp(l_UV + vec2(6.0 / _Width, 0.0), 0.0, 1.0)) * 0.0549249202;\r\n"
    "  l_Sum += tex2D(_Input, clamp(l_UV + vec2(7.0 / _Width, 0.0), 0.0, 1.0)) * 0.051319249;\r\n"
    "  l_Sum += tex2D(_Input, clamp(l_UV + vec2(8.0 / _Width, 0.0), 0.0, 1.0)) * 0.0473619401;\r\n"
    "  l_Sum += tex2D(_Input, clamp(l_UV + vec2(9.0 / _Width, 0.0), 0.0, 1.0)) * 0.0431734808;\r\n"
    "  l_Sum += tex2D(_Input, clamp(l_UV + vec2(10.0 / _Width, 0.0), 0.0, 1.0)) * 0.03887254;\r\n"
    "  o_FragColor = l_Sum;\r\n"
    "}\r\n";

// Uses the same offsets and weights along y. The offsets are still divided by _Width, so for this
// pass the uniform must hold the texel count of the vertical axis.
constexpr std::string_view kFastBlurVerticalMain =
    "void main()\r\n"
    "{\r\n"
    "  vec2 l_UV = TEX0.xy;\r\n"
    "  vec4 l_Sum = vec4(0.0);\r\n"
    "  l_Sum += tex2D(_Input, clamp(l_UV + vec2(0.0, -8.0 / _Width), 0.0, 1.0)) * 0.03887254;\r\n"
    "  l_Sum += tex2D(_Input, clamp(l_UV + vec2(0.0, -7.0 / _Width), 0.0, 1.0)) * 0.0431734808;\r\n"
    "  l_Sum += tex2D(_Input, clamp(l_UV + vec2(0.0, -6.0 / _Width), 0.0, 1.0)) * 0.0473619401;\r\n"
    "  l_Sum += tex2D(_Input, clamp(l_UV + vec2(0.0, -5.0 / _Width), 0.0, 1.0)) * 0.051319249;\r\n"
    "  l_Sum += tex2D(_Input, clamp(l_UV + vec2(0.0, -4.0 / _Width), 0.0, 1.0)) * 0.0549249202;\r\n"
    "  l_Sum += tex2D(_Input, clamp(l_UV + vec2(0.0, -3.0 / _Width), 0.0, 1.0)) * 0.058062654;\r\n"
    "  l_Sum += tex2D(_Input, clamp(l_UV + vec2(0.0, -2.0 / _Width), 0.0, 1.0)) * 0.0606265292;\r\n"
    "  l_Sum += tex2D(_Input, clamp(l_UV + vec2(0.0, -1.0 / _Width), 0.0, 1.0)) * 0.0625268966;\r\n"
    "  l_Sum += tex2D(_Input, clamp(l_UV + vec2(0.0, 0.0 / _Width), 0.0, 1.0)) * 0.0636955872;\r\n"
    "  l_Sum += tex2D(_Input, clamp(l_UV + vec2(0.0, 1.0 / _Width), 0.0, 1.0)) * 0.03887254;\r\n"
    "  l_Sum += tex2D(_Input, clamp(l_UV + vec2(0.0, 2.0 / _Width), 0.0, 1.0)) * 0.0636955872;\r\n"
    "  l_Sum += tex2D(_Input, clamp(l_UV + vec2(0.0, 3.0 / _Width), 0.0, 1.0)) * 0.0625268966;\r\n"
    "  l_Sum += tex2D(_Input, clamp(l_UV + vec2(0.0, 4.0 / _Width), 0.0, 1.0)) * 0.0606265292;\r\n"
    "  l_Sum += tex2D(_Input, clamp(l_UV + vec2(0.0, 5.0 / _Width), 0.0, 1.0)) * 0.058062654;\r\n"
    "  l_Sum += tex2D(_Input, clamp(l_UV + vec2(0.0, 6.0 / _Width), 0.0, 1.0)) * 0.0549249202;\r\n"
    "  l_Sum += tex2D(_Input, clamp(l_UV + vec2(0.0, 7.0 / _Width), 0.0, 1.0)) * 0.051319249;\r\n"
    "  l_Sum += tex2D(_Input, clamp(l_UV + vec2(0.0, 8.0 / _Width), 0.0, 1.0)) * 0.0473619401;\r\n"
    "  l_Sum += tex2D(_Input, clamp(l_UV + vec2(0.0, 9.0 / _Width), 0.0, 1.0)) * 0.0431734808;\r\n"
    "  l_Sum += tex2D(_Input, clamp(l_UV + vec2(0.0, 10.0 / _Width), 0.0, 1.0)) * 0.03887254;\r\n"
    "  o_FragColor = l_Sum;\r\n"
    "}\r\n";

// With KERNEL_SIZE 35, integer division gives k from -17 to 17: 35 taps in gaussianBlur, each
// weighted gauss(k) + gauss(k + 1) with sigma 7. The sum is divided by the total weight, so the
// constant factor of gauss cancels and a flat input comes out unchanged. gaussianBlurLinear steps
// k by 2 (-17, -15 ... 17, 18 taps) and samples halfway between texels k and k + 1, where linear
// filtering returns their mix, using about half the fetches. p_Width feeds both components of the
// texel size.
constexpr std::string_view kGaussianFunctions =
    "#define PI 3.14159265\r\n"
    "#define KERNEL_SIZE 35\r\n"
    "\r\n"
    "float gauss(float p_X, float p_Sigma)\r\n"
    "{\r\n"
    "  return 1.0 / (2.0 * PI * p_Sigma * p_Sigma) * exp(-(p_X * p_X) / (2.0 * p_Sigma * p_Sigma));\r\n"
    "}\r\n"
    "\r\n"
    "float gauss2D(vec2 p_Pos, float p_Sigma)\r\n"
    "{\r\n"
    "  return 1.0 / (2.0 * PI * p_Sigma * p_Sigma) * exp(-dot(p_Pos, p_Pos) / (2.0 * p_Sigma * p_Sigma));\r\n"
    "}\r\n"
    "\r\n"
    "vec4 gaussianBlur(sampler2D p_Input, vec2 p_UV, vec2 p_Direction, float p_Width)\r\n"
    "{\r\n"
    "  const float l_Sigma = 7.0;\r\n"
    "  vec2 l_Texel = 1.0 / vec2(p_Width);\r\n"
    "  vec4 l_Sum = vec4(0.0);\r\n"
    "  float l_Weights = 0.0;\r\n"
    "  for (int k = -(KERNEL_SIZE / 2); k <= KERNEL_SIZE / 2; k++)\r\n"
    "  {\r\n"
    "    float l_W = gauss(float(k), l_Sigma) + gauss(float(k + 1), l_Sigma);\r\n"
    "    l_Sum += tex2D(p_Input, p_UV + float(k) * l_Texel * p_Direction) * l_W;\r\n"
    "    l_Weights += l_W;\r\n"
    "  }\r\n"
    "  return l_Sum / l_Weights;\r\n"
    "}\r\n"
    "\r\n"
    "vec4 gaussianBlurLinear(sampler2D p_Input, vec2 p_UV, vec2 p_Direction, float p_Width)\r\n"
    "{\r\n"
    "  const float l_Sigma = 7.0;\r\n"
    "  vec2 l_Texel = 1.0 / vec2(p_Width);\r\n"
    "  vec4 l_Sum = vec4(0.0);\r\n"
    "  float l_Weights = 0.0;\r\n"
    "  for (int k = -(KERNEL_SIZE / 2); k <= KERNEL_SIZE / 2; k += 2)\r\n"
    "  {\r\n"
    "    float l_W = gauss(float(k), l_Sigma) + gauss(float(k + 1), l_Sigma);\r\n"
    "    l_Sum += tex2D(p_Input, p_UV + (float(k) + 0.5) * l_Texel * p_Direction) * l_W;\r\n"
    "    l_Weights += l_W;\r\n"
    "  }\r\n"
    "  return l_Sum / l_Weights;\r\n"
    "}\r\n"
    "\r\n";

// Direction (1, 0) blurs along x. Run together with the vertical main on a second target, the two
// passes give the two-dimensional Gaussian blur, since the kernel separates.
constexpr std::string_view kGaussianBlurHorizontalMain =
    "void main()\r\n"
    "{\r\n"
    "  o_FragColor = gaussianBlur(_Input, TEX0.xy, vec2(1.0, 0.0), _Width);\r\n"
    "}\r\n";

constexpr std::string_view kGaussianBlurVerticalMain =
    "void main()\r\n"
    "{\r\n"
    "  o_FragColor = gaussianBlur(_Input, TEX0.xy, vec2(0.0, 1.0), _Width);\r\n"
    "}\r\n";

// Needs no size uniform, because fxaa reads the resolution from textureSize of level 0.
constexpr std::string_view kFXAADeclarations =
    "uniform sampler2D _Input;\r\n"
    "\r\n"
    "in vec4 v_Position;\r\n"
    "in vec4 TEX0;\r\n"
    "\r\n"
    "layout (location = 0) out vec4 o_FragColor;\r\n"
    "\r\n";

// Compares the luma of the four diagonal neighbours and the centre. The luma gradient gives a
// direction across the edge, scaled so its smaller component becomes just under one texel, clamped
// to 8 texels and turned into texture units. A averages two samples at -1/6 and +1/6 of that span,
// and B adds the two ends at -1/2 and +1/2. B is returned unless its luma leaves the
// neighbourhood's min..max range, in which case A is returned. Example: four equal neighbour lumas
// make the direction zero, so every sample is the centre and the pixel is returned unchanged.
constexpr std::string_view kFXAAFunction =
    "#define FXAA_REDUCE_MIN (1.0 / 128.0)\r\n"
    "#define FXAA_REDUCE_MUL (1.0 / 8.0)\r\n"
    "#define FXAA_SPAN_MAX 8.0\r\n"
    "\r\n"
    "vec4 fxaa(sampler2D p_Tex, vec2 p_UV)\r\n"
    "{\r\n"
    "  vec2 l_Resolution = vec2(textureSize(p_Tex, 0));\r\n"
    "  vec2 l_Inverse = vec2(1.0 / l_Resolution.x, 1.0 / l_Resolution.y);\r\n"
    "  const vec3 l_Luma = vec3(0.299, 0.587, 0.114);\r\n"
    "  vec3 l_NW = tex2D(p_Tex, p_UV + vec2(-1.0, -1.0) * l_Inverse).rgb;\r\n"
    "  vec3 l_NE = tex2D(p_Tex, p_UV + vec2(1.0, -1.0) * l_Inverse).rgb;\r\n"
    "  vec3 l_SW = tex2D(p_Tex, p_UV + vec2(-1.0, 1.0) * l_Inverse).rgb;\r\n"
    "  vec3 l_SE = tex2D(p_Tex, p_UV + vec2(1.0, 1.0) * l_Inverse).rgb;\r\n"
    "  vec4 l_M = tex2D(p_Tex, p_UV);\r\n"
    "  float l_LumaNW = dot(l_NW, l_Luma);\r\n"
    "  float l_LumaNE = dot(l_NE, l_Luma);\r\n"
    "  float l_LumaSW = dot(l_SW, l_Luma);\r\n"
    "  float l_LumaSE = dot(l_SE, l_Luma);\r\n"
    "  float l_LumaM = dot(l_M.rgb, l_Luma);\r\n"
    "  float l_LumaMin = min(l_LumaM, min(min(l_LumaNW, l_LumaNE), min(l_LumaSW, l_LumaSE)));\r\n"
    "  float l_LumaMax = max(l_LumaM, max(max(l_LumaNW, l_LumaNE), max(l_LumaSW, l_LumaSE)));\r\n"
    "  vec2 l_Dir;\r\n"
    "  l_Dir.x = -((l_LumaNW + l_LumaNE) - (l_LumaSW + l_LumaSE));\r\n"
    "  l_Dir.y = ((l_LumaNW + l_LumaSW) - (l_LumaNE + l_LumaSE));\r\n"
    "  float l_DirReduce = max((l_LumaNW + l_LumaNE + l_LumaSW + l_LumaSE) * (0.25 * FXAA_REDUCE_MUL), FXAA_REDUCE_MIN);\r\n"
    "  float l_RcpDirMin = 1.0 / (min(abs(l_Dir.x), abs(l_Dir.y)) + l_DirReduce);\r\n"
    "  l_Dir = clamp(l_Dir * l_RcpDirMin, vec2(-FXAA_SPAN_MAX), vec2(FXAA_SPAN_MAX)) * l_Inverse;\r\n"
    "  vec4 l_A = 0.5 * (tex2D(p_Tex, p_UV + l_Dir * (1.0 / 3.0 - 0.5)) + tex2D(p_Tex, p_UV + l_Dir * (2.0 / 3.0 - 0.5)));\r\n"
    "  vec4 l_B = l_A * 0.5 + 0.25 * (tex2D(p_Tex, p_UV + l_Dir * (0.0 / 3.0 - 0.5)) + tex2D(p_Tex, p_UV + l_Dir * (3.0 / 3.0 - 0.5)));\r\n"
    "  float l_LumaB = dot(l_B.rgb, l_Luma);\r\n"
    "  if (l_LumaB < l_LumaMin || l_LumaB > l_LumaMax)\r\n"
    "    return l_A;\r\n"
    "  return l_B;\r\n"
    "}\r\n"
    "\r\n";

constexpr std::string_view kFXAAMain =
    "void main()\r\n"
    "{\r\n"
    "  o_FragColor = fxaa(_Input, TEX0.xy);\r\n"
    "}\r\n";

} // namespace

// Views refer to static literals and stay valid for the whole run; an identifier outside this
// group gets the empty view.
std::string_view RenderPassSnippetText(TGLSLSnippet ASnippet) {
  switch (ASnippet) {
    // v_Position carries the untransformed object position, not the clip position; TEX0 pads the
    // coordinates with z 0 and w 1.
    case TGLSLSnippet::PassRectVertex: return kRectVertex;
    case TGLSLSnippet::PassDeferredCompositeVertex: return kDeferredCompositeVertex;
    // std140 offsets: _VoxelCenter 0, _GlobalIllum 12 in the vec3's fourth slot, _Saturation 16,
    // _EmissiveBlur 28, then _VoxelSize, _ShadowLimit, _Reflection and _NumberOfLights at 32 to
    // 44. _Lights therefore starts at 48, and any host copy of the block has to follow this order.
    case TGLSLSnippet::PassDeferredCompositeDeclarations: return kDeferredCompositeDeclarations;
    // Per pixel, albedo is first adjusted by _Saturation.x. Where the translucent weight is
    // positive, the accumulated colour is divided by that weight, adjusted by .y and blended in by
    // the alpha texture. Then .z adjusts the result, emissive is added when _EmissiveBlur is
    // positive, and output alpha is 1. Saturation s mixes from grey (s = 0) to the original (s =
    // 1), and values at or below 0.001 skip the step. Example: accum (0.6, 0.3, 0) with weight 2
    // gives (0.3, 0.15, 0); with alpha 0.5 over white albedo the colour is (0.65, 0.575, 0.5).
    case TGLSLSnippet::PassDeferredCompositeMain: return kDeferredCompositeMain;
    case TGLSLSnippet::PassRadialBlurDeclarations: return kRadialBlurDeclarations;
    case TGLSLSnippet::PassRadialBlurMain: return kRadialBlurMain;
    case TGLSLSnippet::PassAxisBlurDeclarations: return kAxisBlurDeclarations;
    case TGLSLSnippet::PassFastBlurHorizontalMain: return kFastBlurHorizontalMain;
    case TGLSLSnippet::PassFastBlurVerticalMain: return kFastBlurVerticalMain;
    case TGLSLSnippet::PassGaussianFunctions: return kGaussianFunctions;
    case TGLSLSnippet::PassGaussianBlurHorizontalMain: return kGaussianBlurHorizontalMain;
    case TGLSLSnippet::PassGaussianBlurVerticalMain: return kGaussianBlurVerticalMain;
    case TGLSLSnippet::PassFXAADeclarations: return kFXAADeclarations;
    case TGLSLSnippet::PassFXAAFunction: return kFXAAFunction;
    case TGLSLSnippet::PassFXAAMain: return kFXAAMain;
    default: return {};
  }
}

} // namespace Vorlane
