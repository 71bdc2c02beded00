/*
 * Holds the GLSL source texts of the sky material and of the helpers it shares with the other
 * programs, each as one constant string, and maps each snippet identifier to its text. A full
 * program is built by joining snippets in order, so each piece may use only what earlier pieces
 * declare: the header first, then the uniform block, the fog defines before the fog function, and
 * the noise and scattering helpers before the procedural sky that calls them. The vertex pair
 * writes the four varyings that every sky fragment snippet reads, and each fragment variant writes
 * the same five outputs.
 */
#include "Vorlane.Material.Snippets.SkyBox.h"

namespace Vorlane {

namespace {

// Each line is spelled with its own "\r\n" so the CR LF line ends survive any
// checkout or editor setting.

constexpr std::string_view kHeader =
    "#version 430\r\n"
    "\r\n"
    "\r\n";

// Thin wrappers with the older sampling names, so snippet code written with tex2D, tex2DProj,
// tex3D and texCube compiles against the texture and textureProj built-ins.
constexpr std::string_view kTextureFunctions =
    "vec4 tex2D(sampler2D p_Sampler, vec2 p_Coord)\r\n"
    "{\r\n"
    "  return texture(p_Sampler, p_Coord);\r\n"
    "}\r\n"
    "\r\n"
    "vec4 tex2DProj(sampler2D p_Sampler, vec4 p_Coord)\r\n"
    "{\r\n"
    "  return textureProj(p_Sampler, p_Coord);\r\n"
    "}\r\n"
    "\r\n"
    "vec4 tex3D(sampler3D p_Sampler, vec3 p_Coord)\r\n"
    "{\r\n"
    "  return texture(p_Sampler, p_Coord);\r\n"
    "}\r\n"
    "\r\n"
    "vec4 texCube(samplerCube p_Sampler, vec3 p_Coord)\r\n"
    "{\r\n"
    "  return texture(p_Sampler, p_Coord);\r\n"
    "}\r\n"
    "\r\n";

// Bit flags tested against _FogMode; bit 1 switches fog on and one of the other bits picks the
// curve, so mode 3 gives linear fog and mode 1 alone falls through to the squared-exponential
// curve.
constexpr std::string_view kFogDefines =
    "#define GLI_FOG_ENABLED 1\r\n"
    "#define GLI_FOG_MODE_LINEAR 2\r\n"
    "#define GLI_FOG_MODE_EXP 4\r\n"
    "#define GLI_FOG_MODE_EXP2 8\r\n"
    "\r\n";

// Returns the fraction of the surface colour that stays visible, from 1 (no fog) down to 0. It
// needs _FogMode, _FogStart, _FogEnd and _FogDensity from the uniform block. Linear example: start
// 10, end 110, distance 60 gives (110 - 60) / 100 = 0.5. The max() keeps the divisor above zero
// when start equals end.
constexpr std::string_view kFogFunction =
    "float computeFog(vec3 p_VertPos, vec3 p_EyePos)\r\n"
    "{\r\n"
    "  if ((_FogMode & GLI_FOG_ENABLED) == 0)\r\n"
    "    return 1.0;\r\n"
    "  float l_Dist = distance(p_VertPos, p_EyePos);\r\n"
    "  float l_Fog;\r\n"
    "  if ((_FogMode & GLI_FOG_MODE_LINEAR) != 0)\r\n"
    "    l_Fog = (_FogEnd - l_Dist) / max(_FogEnd - _FogStart, 0.00001);\r\n"
    "  else if ((_FogMode & GLI_FOG_MODE_EXP) != 0)\r\n"
    "    l_Fog = exp(-l_Dist * _FogDensity);\r\n"
    "  else\r\n"
    "    l_Fog = exp(-pow(l_Dist * _FogDensity, 2.0));\r\n"
    "  return clamp(l_Fog, 0.0, 1.0);\r\n"
    "}\r\n"
    "\r\n";

// The same function for a program that is only drawn with fog off: nothing is
// computed (a renderer that runs both sides of a branch would otherwise compute
// the fog for every pixel).
constexpr std::string_view kFogFunctionNone =
    "float computeFog(vec3 p_VertPos, vec3 p_EyePos)\r\n"
    "{\r\n"
    "  return 1.0;\r\n"
    "}\r\n"
    "\r\n";

// std140 block at binding 0; its members' offsets follow these rules and this order, so the buffer
// filled for it must match member for member, and any reordering or type change moves every later
// offset.
constexpr std::string_view kSkyBoxShaderDataBlock =
    "layout (binding=0, std140) uniform SkyBoxShaderData\r\n"
    "{\r\n"
    "  mat4 _ModelViewProjMatrix;\r\n"
    "  mat4 _ModelMatrix;\r\n"
    "  mat4 _ViewMatrix;\r\n"
    "  mat4 _ProjMatrix;\r\n"
    "  vec4 _TimeInfo;\r\n"
    "  vec4 _EyePos;\r\n"
    "  vec4 _Diffuse;\r\n"
    "  vec4 _Emissive;\r\n"
    "  vec4 _Resolution;\r\n"
    "  vec2 _CrescentOfs;\r\n"
    "  float _CrescentMoon;\r\n"
    "  float _MoonSurface;\r\n"
    "  float _DepolarizationFactor;\r\n"
    "  float _Luminance;\r\n"
    "  float _MieCoefficient;\r\n"
    "  float _MieDirectionalG;\r\n"
    "  float _MieV;\r\n"
    "  float _MieZenithLength;\r\n"
    "  vec4 _MieKCoefficient;\r\n"
    "  vec3 _Primaries;\r\n"
    "  float _NumMolecules;\r\n"
    "  float _Rayleigh;\r\n"
    "  float _RayleighZenithLength;\r\n"
    "  float _RefractiveIndex;\r\n"
    "  float _SunAngularDiameterDegrees;\r\n"
    "  float _SunIntensityFactor;\r\n"
    "  float _SunIntensityFalloffSteepness;\r\n"
    "  float _TonemapWeighting;\r\n"
    "  float _Turbidity;\r\n"
    "  float _Inclination;\r\n"
    "  float _Azimuth;\r\n"
    "  float _StarDensity;\r\n"
    "  float _StarProbe;\r\n"
    "  float _StarSize;\r\n"
    "  float _StarSpark;\r\n"
    "  float _StarBrightness;\r\n"
    "  vec4 _StarColor;\r\n"
    "  vec4 _CloudColor;\r\n"
    "  int _CloudIterations;\r\n"
    "  float _CloudFrequency;\r\n"
    "  float _CloudAmplitude;\r\n"
    "  int _FogMode;\r\n"
    "  float _FogDensity;\r\n"
    "  float _FogStart;\r\n"
    "  float _FogEnd;\r\n"
    "  vec4 _FogColor;\r\n"
    "};\r\n"
    "\r\n";

// Vertex inputs and outputs for a sky mesh that carries its own 2D texture coordinates.
constexpr std::string_view kSkyBoxVertexDeclarationsTexCoord =
    "in vec3 a_Position;\r\n"
    "in vec2 a_TexCoord0;\r\n"
    "in vec3 a_Normal;\r\n"
    "\r\n"
    "out vec3 v_TexCoord0;\r\n"
    "out vec4 v_Position;\r\n"
    "out vec4 v_EyeVertPos;\r\n"
    "out vec3 v_Normal;\r\n"
    "\r\n";

// Turns the 2D texture coordinate into a direction with z = 1 and normalizes the world-space
// normal; w = 0 on the normal drops the model translation.
constexpr std::string_view kSkyBoxVertexMainTexCoord =
    "void main()\r\n"
    "{\r\n"
    "  v_Position = _ModelViewProjMatrix * vec4(a_Position, 1.0);\r\n"
    "  v_EyeVertPos = _ModelMatrix * vec4(a_Position, 1.0);\r\n"
    "  v_TexCoord0 = vec3(a_TexCoord0.xy, 1.0);\r\n"
    "  v_Normal = normalize((_ModelMatrix * vec4(a_Normal, 0.0)).xyz);\r\n"
    "  gl_Position = v_Position;\r\n"
    "}\r\n";

// Vertex inputs and outputs for a sky mesh without texture coordinates; the fragment snippets read
// the same four varyings as in the other variant.
constexpr std::string_view kSkyBoxVertexDeclarations =
    "in vec3 a_Position;\r\n"
    "in vec3 a_Normal;\r\n"
    "\r\n"
    "out vec3 v_TexCoord0;\r\n"
    "out vec4 v_Position;\r\n"
    "out vec4 v_EyeVertPos;\r\n"
    "out vec3 v_Normal;\r\n"
    "\r\n";

// Uses the object-space position itself as the lookup direction, which suits a cube centred on the
// origin; unlike the other variant, this normal is not normalized.
constexpr std::string_view kSkyBoxVertexMain =
    "void main()\r\n"
    "{\r\n"
    "  v_Position = _ModelViewProjMatrix * vec4(a_Position, 1.0);\r\n"
    "  v_EyeVertPos = _ModelMatrix * vec4(a_Position, 1.0);\r\n"
    "  v_TexCoord0 = a_Position;\r\n"
    "  v_Normal = (_ModelMatrix * vec4(a_Normal, 0.0)).xyz;\r\n"
    "  gl_Position = v_Position;\r\n"
    "}\r\n";

constexpr std::string_view kSkyBoxCubeMapSampler =
    "uniform samplerCube _CubeMap;\r\n"
    "\r\n";

// Fills the five outputs of the deferred buffers. Alpha is 0, position carries world position plus
// clip-space depth in w, emissive is the sampled colour scaled by _Emissive.rgb times its strength
// in _Emissive.a, and fog blends the albedo toward _FogColor.
constexpr std::string_view kSkyBoxCubeMapFragment =
    "in vec3 v_TexCoord0;\r\n"
    "in vec4 v_Position;\r\n"
    "in vec4 v_EyeVertPos;\r\n"
    "in vec3 v_Normal;\r\n"
    "\r\n"
    "layout(location = 0) out vec4 o_Albedo;\r\n"
    "layout(location = 1) out float o_Alpha;\r\n"
    "layout(location = 2) out vec4 o_Position;\r\n"
    "layout(location = 3) out vec3 o_Normals;\r\n"
    "layout(location = 4) out vec3 o_Emissive;\r\n"
    "\r\n"
    "void main()\r\n"
    "{\r\n"
    "  vec4 l_Albedo = texCube(_CubeMap, v_TexCoord0) * _Diffuse;\r\n"
    "  o_Alpha = 0.0;\r\n"
    "  o_Position = vec4(v_EyeVertPos.xyz, v_Position.z);\r\n"
    "  o_Normals = v_Normal;\r\n"
    "  o_Emissive = l_Albedo.rgb * (_Emissive.rgb * _Emissive.a);\r\n"
    "  o_Albedo = mix(_FogColor, l_Albedo, computeFog(v_EyeVertPos.xyz, _EyePos.xyz));\r\n"
    "}\r\n";

// SB_UP points along negative y, so in the procedural sky a view or sun direction counts as above
// the horizon when its y is negative.
constexpr std::string_view kSkyBoxProceduralDeclarations =
    "#define SB_PI 3.141592653589793\r\n"
    "\r\n"
    "const vec3 SB_UP = vec3(0.0, -1.0, 0.0);\r\n"
    "const float SB_SUN_DISTANCE = 400000.0;\r\n"
    "\r\n"
    "in vec3 v_TexCoord0;\r\n"
    "in vec4 v_Position;\r\n"
    "in vec4 v_EyeVertPos;\r\n"
    "in vec3 v_Normal;\r\n"
    "\r\n"
    "layout(location = 0) out vec4 o_Albedo;\r\n"
    "layout(location = 1) out float o_Alpha;\r\n"
    "layout(location = 2) out vec4 o_Position;\r\n"
    "layout(location = 3) out vec3 o_Normals;\r\n"
    "layout(location = 4) out vec3 o_Emissive;\r\n"
    "\r\n";

// hash returns values in [-0.5, 0.5) because 0.5 is subtracted from a fract. valueNoise3D blends
// the hashes of the eight corners of the unit cell around p_Pos with the weight 3t² - 2t³, so the
// result is smooth across cell borders.
constexpr std::string_view kSkyBoxNoise =
    "float rand(vec2 p_St)\r\n"
    "{\r\n"
    "  return fract(sin(dot(p_St, vec2(12.9898, 78.233))) * 43758.5453123);\r\n"
    "}\r\n"
    "\r\n"
    "float hash(vec3 p_Pos)\r\n"
    "{\r\n"
    "  return fract(sin(p_Pos.x * 15.32758341 + p_Pos.y * 39.786792357 + p_Pos.z * 59.4583127 + 7.5312) * 43758.236237153) - 0.5;\r\n"
    "}\r\n"
    "\r\n"
    "float valueNoise3D(vec3 p_Pos)\r\n"
    "{\r\n"
    "  vec3 l_Cell = floor(p_Pos);\r\n"
    "  vec3 l_Frac = p_Pos - l_Cell;\r\n"
    "  vec3 l_W = l_Frac * l_Frac * (3.0 - 2.0 * l_Frac);\r\n"
    "  float l_X0 = mix(hash(l_Cell), hash(l_Cell + vec3(1.0, 0.0, 0.0)), l_W.x);\r\n"
    "  float l_X1 = mix(hash(l_Cell + vec3(0.0, 1.0, 0.0)), hash(l_Cell + vec3(1.0, 1.0, 0.0)), l_W.x);\r\n"
    "  float l_X2 = mix(hash(l_Cell + vec3(0.0, 0.0, 1.0)), hash(l_Cell + vec3(1.0, 0.0, 1.0)), l_W.x);\r\n"
    "  float l_X3 = mix(hash(l_Cell + vec3(0.0, 1.0, 1.0)), hash(l_Cell + vec3(1.0, 1.0, 1.0)), l_W.x);\r\n"
    "  return mix(mix(l_X0, l_X1, l_W.y), mix(l_X2, l_X3, l_W.y), l_W.z);\r\n"
    "}\r\n"
    "\r\n";

constexpr std::string_view kSkyBoxGradientNoise =
    "float fade(float p_T)\r\n"
    "{\r\n"
    "  return p_T * p_T * p_T * (p_T * (p_T * 6.0 - 15.0) + 10.0);\r\n"
    "}\r\n"
    "\r\n"
    "float grad3D(vec3 p_Corner, vec3 p_Rel)\r\n"
    "{\r\n"
    "  int l_H = int(1e4 * hash(p_Corner)) & 15;\r\n"
    "  float l_U = l_H < 8 ? p_Rel.x : p_Rel.y;\r\n"
    "  float l_V = l_H < 4 ? p_Rel.y : ((l_H == 12 || l_H == 14) ? p_Rel.x : p_Rel.z);\r\n"
    "  return ((l_H & 1) == 0 ? l_U : -l_U) + ((l_H & 2) == 0 ? l_V : -l_V);\r\n"
    "}\r\n"
    "\r\n"
    "float perlinNoise3D(vec3 p_Pos)\r\n"
    "{\r\n"
    "  vec3 l_Cell = floor(p_Pos);\r\n"
    "  vec3 l_Frac = p_Pos - l_Cell;\r\n"
    "  vec3 l_W = vec3(fade(l_Frac.x), fade(l_Frac.y), fade(l_Frac.z));\r\n"
    "  float l_N000 = grad3D(l_Cell, l_Frac);\r\n"
    "  float l_N100 = grad3D(l_Cell + vec3(1.0, 0.0, 0.0), l_Frac - vec3(1.0, 0.0, 0.0));\r\n"
    "  float l_N010 = grad3D(l_Cell + vec3(0.0, 1.0, 0.0), l_Frac - vec3(0.0, 1.0, 0.0));\r\n"
    "  float l_N110 = grad3D(l_Cell + vec3(1.0, 1.0, 0.0), l_Frac - vec3(1.0, 1.0, 0.0));\r\n"
    "  float l_N001 = grad3D(l_Cell + vec3(0.0, 0.0, 1.0), l_Frac - vec3(0.0, 0.0, 1.0));\r\n"
    "  float l_N101 = grad3D(l_Cell + vec3(1.0, 0.0, 1.0), l_Frac - vec3(1.0, 0.0, 1.0));\r\n"
    "  float l_N011 = grad3D(l_Cell + vec3(0.0, 1.0, 1.0), l_Frac - vec3(0.0, 1.0, 1.0));\r\n"
    "  float l_N111 = grad3D(l_Cell + vec3(1.0, 1.0, 1.0), l_Frac - vec3(1.0, 1.0, 1.0));\r\n"
    "  float l_X00 = mix(l_N000, l_N100, l_W.x);\r\n"
    "  float l_X10 = mix(l_N010, l_N110, l_W.x);\r\n"
    "  float l_X01 = mix(l_N001, l_N101, l_W.x);\r\n"
    "  float l_X11 = mix(l_N011, l_N111, l_W.x);\r\n"
    "  return mix(mix(l_X00, l_X10, l_W.y), mix(l_X01, l_X11, l_W.y), l_W.z);\r\n"
    "}\r\n"
    "\r\n"
    "float fbm(vec3 p_Pos, int p_Iterations)\r\n"
    "{\r\n"
    "  float l_Sum = 0.0;\r\n"
    "  float l_Freq = _CloudFrequency;\r\n"
    "  float l_Amp = _CloudAmplitude;\r\n"
    "  for (int i = 0; i < p_Iterations; i++)\r\n"
    "  {\r\n"
    "    l_Sum += perlinNoise3D(p_Pos * l_Freq) * l_Amp;\r\n"
    "    l_Amp *= 0.5;\r\n"
    "    l_Freq *= 2.0;\r\n"
    "  }\r\n"
    "  return l_Sum;\r\n"
    "}\r\n"
    "\r\n";

// totalRayleigh gets one coefficient per colour channel from the wavelengths passed in; the fourth
// power in the divisor makes shorter wavelengths scatter much more. miePhase with p_G = 0 reduces
// to 1 / (4π), the same in every direction, and larger p_G favours the forward direction.
// sunIntensity falls to 0 once the sun's angle from up exceeds π / 1.95 (about 1.611 rad), because
// the exponent turns positive and max() clamps the negative result.
constexpr std::string_view kSkyBoxScattering =
    "vec3 totalRayleigh(vec3 p_Lambda)\r\n"
    "{\r\n"
    "  float l_N2 = _RefractiveIndex * _RefractiveIndex - 1.0;\r\n"
    "  float l_P = _DepolarizationFactor;\r\n"
    "  return (8.0 * pow(SB_PI, 3.0) * l_N2 * l_N2 * (6.0 + 3.0 * l_P)) / (3.0 * _NumMolecules * pow(p_Lambda, vec3(4.0)) * (6.0 - 7.0 * l_P));\r\n"
    "}\r\n"
    "\r\n"
    "vec3 totalMie(vec3 p_Lambda, vec3 p_K, float p_T)\r\n"
    "{\r\n"
    "  float l_C = 0.2 * p_T * 1e-17;\r\n"
    "  return 0.434 * l_C * SB_PI * pow((2.0 * SB_PI) / p_Lambda, vec3(_MieV - 2.0)) * p_K;\r\n"
    "}\r\n"
    "\r\n"
    "float rayleighPhase(float p_Cos)\r\n"
    "{\r\n"
    "  return (3.0 / (16.0 * SB_PI)) * (1.0 + p_Cos * p_Cos);\r\n"
    "}\r\n"
    "\r\n"
    "float miePhase(float p_Cos, float p_G)\r\n"
    "{\r\n"
    "  float l_G2 = p_G * p_G;\r\n"
    "  return (1.0 / (4.0 * SB_PI)) * ((1.0 - l_G2) / pow(1.0 - 2.0 * p_G * p_Cos + l_G2, 1.5));\r\n"
    "}\r\n"
    "\r\n"
    "float sunIntensity(float p_ZenithCos)\r\n"
    "{\r\n"
    "  return _SunIntensityFactor * max(0.0, 1.0 - exp(-((SB_PI / 1.95 - acos(p_ZenithCos)) / _SunIntensityFalloffSteepness)));\r\n"
    "}\r\n"
    "\r\n"
    "vec3 stars(vec2 p_Uv)\r\n"
    "{\r\n"
    "  if (_StarDensity < 1.0 || _StarSize < 0.0001)\r\n"
    "    return vec3(0.0);\r\n"
    "  float l_S = _StarDensity;\r\n"
    "  float l_P = _StarProbe;\r\n"
    "  vec2 l_Frag = p_Uv * _Resolution.xy;\r\n"
    "  l_Frag += l_Frag * sin(p_Uv);\r\n"
    "  vec2 l_Cell = floor(l_Frag / l_S);\r\n"
    "  float l_V = rand(l_Cell);\r\n"
    "  float l_Brightness = 0.0;\r\n"
    "  if (l_V > l_P)\r\n"
    "  {\r\n"
    "    vec2 l_Center = l_S * l_Cell + vec2(l_S * 0.5);\r\n"
    "    float l_T = (0.9 + 0.2 * sin(8.0 + (l_V - l_P) / (1.0 - l_P) * 45.0)) * _StarSize;\r\n"
    "    float l_R = smoothstep(0.0, _StarSpark, distance(l_Frag, l_Center) / (0.5 * l_S));\r\n"
    "    l_Brightness = (1.0 - clamp(l_R, 0.0, 1.0)) * l_T / max(abs(l_Frag.y - l_Center.y), 0.0001) * l_T / max(abs(l_Frag.x - l_Center.x), 0.0001);\r\n"
    "  }\r\n"
    "  else if (rand(p_Uv / 20.0) > 0.996)\r\n"
    "  {\r\n"
    "    float l_Q = rand(p_Uv);\r\n"
    "    l_Brightness = l_Q * (0.85 * sin(5.0 * l_Q + 720.0 * l_Q) + 0.95) * _StarBrightness;\r\n"
    "  }\r\n"
    "  return l_Brightness * l_Brightness * _StarColor.rgb;\r\n"
    "}\r\n"
    "\r\n"
    "vec3 filmicCurve(vec3 p_W)\r\n"
    "{\r\n"
    "  const float A = 0.15;\r\n"
    "  const float B = 0.50;\r\n"
    "  const float C = 0.10;\r\n"
    "  const float D = 0.20;\r\n"
    "  const float E = 0.02;\r\n"
    "  const float F = 0.30;\r\n"
    "  return ((p_W * (A * p_W + C * B) + D * E) / (p_W * (A * p_W + B) + D * F)) - E / F;\r\n"
    "}\r\n"
    "\r\n";

// The sun position comes from _Inclination and _Azimuth, shifted by the eye position over the
// resolution. l_SunFade is 1 whenever the sun's y is positive (below the horizon), since the clamp
// removes the negative value. At the zenith (y = -400000) it is exp(-0.889), about 0.41. That
// lowers the Rayleigh factor by 1 - fade, scales the clouds by 1 - fade so they vanish at night,
// and sets the final gamma: 1 / 2.4 when fade is 1. Views below the horizon are clamped to it
// through l_ViewAngle, which also keeps stars out of the lower half.
constexpr std::string_view kSkyBoxProceduralSky =
    "vec3 ProceduralSky(out vec3 p_Stars)\r\n"
    "{\r\n"
    "  vec3 l_ViewDir = normalize(v_EyeVertPos.xyz - _EyePos.xyz);\r\n"
    "  float l_Theta = SB_PI * (_Inclination - _EyePos.y / _Resolution.y - 0.5);\r\n"
    "  float l_Phi = 2.0 * SB_PI * (_Azimuth - _EyePos.x / _Resolution.x - 0.5);\r\n"
    "  vec3 l_SunPos = vec3(SB_SUN_DISTANCE * cos(l_Phi), -SB_SUN_DISTANCE * sin(l_Phi) * sin(l_Theta), -SB_SUN_DISTANCE * sin(l_Phi) * cos(l_Theta));\r\n"
    "  float l_SunFade = 1.0 - clamp(1.0 - exp(l_SunPos.y / 450000.0), 0.0, 1.0);\r\n"
    "  vec3 l_BetaR = totalRayleigh(_Primaries) * (_Rayleigh - (1.0 - l_SunFade));\r\n"
    "  vec3 l_BetaM = totalMie(_Primaries, _MieKCoefficient.xyz, _Turbidity) * _MieCoefficient;\r\n"
    "  float l_ViewAngle = max(0.0, dot(SB_UP, l_ViewDir));\r\n"
    "  float l_Zenith = acos(l_ViewAngle);\r\n"
    "  float l_Denom = cos(l_Zenith) + 0.15 * pow(93.885 - ((l_Zenith * 180.0) / SB_PI), -1.253);\r\n"
    "  vec3 l_Fex = exp(-(l_BetaR * (_RayleighZenithLength / l_Denom) + l_BetaM * (_MieZenithLength / l_Denom)));\r\n"
    "  vec3 l_SunDir = normalize(l_SunPos);\r\n"
    "  float l_CosTheta = dot(l_ViewDir, l_SunDir);\r\n"
    "  vec3 l_BetaRTheta = l_BetaR * rayleighPhase(l_CosTheta * 0.5 + 0.5);\r\n"
    "  vec3 l_BetaMTheta = l_BetaM * miePhase(l_CosTheta, _MieDirectionalG);\r\n"
    "  float l_SunE = sunIntensity(dot(l_SunDir, SB_UP));\r\n"
    "  vec3 l_Q = l_SunE * ((l_BetaRTheta + l_BetaMTheta) / (l_BetaR + l_BetaM));\r\n"
    "  vec3 l_Lin = pow(l_Q * (1.0 - l_Fex), vec3(1.5));\r\n"
    "  l_Lin *= mix(vec3(1.0), pow(l_Q * l_Fex, vec3(0.5)), clamp(pow(1.0 - dot(SB_UP, l_SunDir), 5.0), 0.0, 1.0));\r\n"
    "  float l_A = cos(_SunAngularDiameterDegrees);\r\n"
    "  float l_Disk = smoothstep(l_A, l_A + 0.00002, l_CosTheta);\r\n"
    "  if (abs(_CrescentMoon) > 0.0001)\r\n"
    "  {\r\n"
    "    if (_MoonSurface > 0.0)\r\n"
    "    {\r\n"
    "      float l_S = perlinNoise3D(v_EyeVertPos.xyz);\r\n"
    "      l_Disk *= 1.0 - clamp(smoothstep(l_S, l_S + 1.0, _MoonSurface), 0.0, 1.0);\r\n"
    "    }\r\n"
    "    float l_A2 = cos(_SunAngularDiameterDegrees * 0.98);\r\n"
    "    vec3 l_Shifted = normalize(l_SunPos + vec3(40000.0 * _CrescentOfs.xy, 0.0));\r\n"
    "    float l_M = smoothstep(l_A2, l_A2 + 0.00002, dot(l_ViewDir, l_Shifted));\r\n"
    "    float l_Shadow = l_Disk * _CrescentMoon * 0.005;\r\n"
    "    if (_CrescentMoon > 0.0)\r\n"
    "      l_Disk = mix(l_Disk, 0.0, l_M) + l_Shadow;\r\n"
    "    else\r\n"
    "      l_Disk = mix(0.0, l_Disk, l_M) + l_Shadow;\r\n"
    "  }\r\n"
    "  vec3 l_L0 = 0.1 * l_Fex + l_SunE * 19000.0 * l_Fex * l_Disk;\r\n"
    "  vec3 l_Color = (l_Lin + l_L0) * 0.04 + vec3(0.0, 0.001, 0.0025) * 0.3;\r\n"
    "  p_Stars = stars(v_TexCoord0.xy) * l_ViewAngle;\r\n"
    "  l_Color += p_Stars;\r\n"
    "  if (_CloudIterations > 0 && _CloudColor.a > 0.0001)\r\n"
    "    l_Color += _CloudColor.rgb * fbm(v_EyeVertPos.xyz, _CloudIterations) * (1.0 - l_SunFade) * _CloudColor.a;\r\n"
    "  vec3 l_Curr = filmicCurve(log2(2.0 / pow(_Luminance, 4.0)) * l_Color);\r\n"
    "  vec3 l_White = filmicCurve(vec3(_TonemapWeighting));\r\n"
    "  return pow(l_Curr / l_White, vec3(1.0 / (1.2 + 1.2 * l_SunFade)));\r\n"
    "}\r\n"
    "\r\n";

// The star light that ProceduralSky reports through p_Stars also drives the emissive output, so
// only the stars, not the whole sky, show up as emissive.
constexpr std::string_view kSkyBoxProceduralMain =
    "void main()\r\n"
    "{\r\n"
    "  vec3 l_Stars;\r\n"
    "  vec4 l_Albedo = vec4(ProceduralSky(l_Stars), 1.0) * _Diffuse;\r\n"
    "  o_Alpha = 0.0;\r\n"
    "  o_Position = vec4(v_EyeVertPos.xyz, v_Position.z);\r\n"
    "  o_Normals = v_Normal;\r\n"
    "  o_Emissive = l_Stars * (_Emissive.rgb * _Emissive.a);\r\n"
    "  o_Albedo = mix(_FogColor, l_Albedo, computeFog(v_EyeVertPos.xyz, _EyePos.xyz));\r\n"
    "}\r\n";

constexpr std::string_view kSkyBoxBlankDeclarations =
    "in vec3 v_TexCoord0;\r\n"
    "in vec4 v_Position;\r\n"
    "in vec4 v_EyeVertPos;\r\n"
    "in vec3 v_Normal;\r\n"
    "\r\n"
    "layout(location = 0) out vec4 o_Albedo;\r\n"
    "layout(location = 1) out float o_Alpha;\r\n"
    "layout(location = 2) out vec4 o_Position;\r\n"
    "layout(location = 3) out vec3 o_Normals;\r\n"
    "layout(location = 4) out vec3 o_Emissive;\r\n"
    "\r\n";

// Needs no sampler or noise helpers: the albedo is the plain _Diffuse colour, fogged like the
// other variants, and emissive is zero.
constexpr std::string_view kSkyBoxBlankMain =
    "void main()\r\n"
    "{\r\n"
    "  o_Alpha = 0.0;\r\n"
    "  o_Position = vec4(v_EyeVertPos.xyz, v_Position.z);\r\n"
    "  o_Normals = v_Normal;\r\n"
    "  o_Emissive = vec3(0.0);\r\n"
    "  o_Albedo = mix(_FogColor, _Diffuse, computeFog(v_EyeVertPos.xyz, _EyePos.xyz));\r\n"
    "}\r\n";

} // namespace

// Returns an empty view for every identifier outside this group. GLSLSnippet reads that empty
// result as the signal to ask the next group, so none of these texts may ever be empty.
std::string_view SkyBoxSnippetText(TGLSLSnippet ASnippet) {
  switch (ASnippet) {
    case TGLSLSnippet::Header: return kHeader;
    case TGLSLSnippet::TextureFunctions: return kTextureFunctions;
    case TGLSLSnippet::FogDefines: return kFogDefines;
    case TGLSLSnippet::FogFunction: return kFogFunction;
    case TGLSLSnippet::FogFunctionNone: return kFogFunctionNone;
    case TGLSLSnippet::SkyBoxShaderDataBlock: return kSkyBoxShaderDataBlock;
    case TGLSLSnippet::SkyBoxVertexDeclarationsTexCoord: return kSkyBoxVertexDeclarationsTexCoord;
    case TGLSLSnippet::SkyBoxVertexMainTexCoord: return kSkyBoxVertexMainTexCoord;
    case TGLSLSnippet::SkyBoxVertexDeclarations: return kSkyBoxVertexDeclarations;
    case TGLSLSnippet::SkyBoxVertexMain: return kSkyBoxVertexMain;
    case TGLSLSnippet::SkyBoxCubeMapSampler: return kSkyBoxCubeMapSampler;
    case TGLSLSnippet::SkyBoxCubeMapFragment: return kSkyBoxCubeMapFragment;
    case TGLSLSnippet::SkyBoxProceduralDeclarations: return kSkyBoxProceduralDeclarations;
    case TGLSLSnippet::SkyBoxNoise: return kSkyBoxNoise;
    case TGLSLSnippet::SkyBoxGradientNoise: return kSkyBoxGradientNoise;
    case TGLSLSnippet::SkyBoxScattering: return kSkyBoxScattering;
    case TGLSLSnippet::SkyBoxProceduralSky: return kSkyBoxProceduralSky;
    case TGLSLSnippet::SkyBoxProceduralMain: return kSkyBoxProceduralMain;
    case TGLSLSnippet::SkyBoxBlankDeclarations: return kSkyBoxBlankDeclarations;
    case TGLSLSnippet::SkyBoxBlankMain: return kSkyBoxBlankMain;
    default: return {};
  }
}

} // namespace Vorlane
