//@@ PBRConstants
const float PBR_PI = 3.141592653589793;
const float PBR_Epsilon = 0.002;
const float PBR_EmissiveFac = 0.3;
const vec3 Fdielectric = vec3(0.04);

//@@ PBRImageBasedHelpers
vec2 getIBLSamplePointGGXLUT(float p_NdotV, float p_Roughness)
{
  return clamp(vec2(p_NdotV, p_Roughness), vec2(0.0, 0.0), vec2(1.0, 1.0));
}

vec3 getIBLRadianceLambertian(vec3 p_Irradiance, float p_NdotV, float p_Roughness, vec3 p_DiffuseColor, vec3 p_F0, float p_SpecularWeight)
{
  vec3 Fr = max(vec3(1.0 - p_Roughness), p_F0) - p_F0;
  vec3 k_S = p_F0 + Fr * pow(clamp(1.0 - p_NdotV, 0.0, 1.0), 5.0);
  vec3 FssEss = p_SpecularWeight * k_S;
  float Ems = 1.0;
  vec3 F_avg = p_SpecularWeight * (p_F0 + (1.0 - p_F0) / 21.0);
  vec3 FmsEms = Ems * FssEss * F_avg / (1.0 - F_avg * Ems);
  vec3 k_D = p_DiffuseColor * (1.0 - FssEss + FmsEms);
  return (FmsEms + k_D) * p_Irradiance;
}

//@@ PBRImageBasedRadianceGGX
vec3 getIBLRadianceGGX(vec3 p_SpecularLight, float p_NdotV, float p_Roughness, vec3 p_F0, float p_SpecularWeight)
{
  vec3 Fr = max(vec3(1.0 - p_Roughness), p_F0) - p_F0;
  vec3 k_S = p_F0 + Fr * pow(clamp(1.0 - p_NdotV, 0.0, 1.0), 5.0);
  return p_SpecularWeight * p_SpecularLight * k_S;
}

//@@ PBRIorRoughness
float applyIorToRoughness(float p_Roughness, float p_Ior)
{
  return p_Roughness * clamp(p_Ior * 2.0 - 2.0, 0.0, 1.0);
}

//@@ PBRFresnel
vec3 F_Schlick(vec3 f0, vec3 f90, float VdotH)
{
  return f0 + (f90 - f0) * pow(clamp(1.0 - VdotH, 0.0, 1.0), 5.0);
}

float F_Schlick(float f0, float f90, float VdotH)
{
  float x = clamp(1.0 - VdotH, 0.0, 1.0);
  float x2 = x * x;
  float x5 = x * x2 * x2;
  return f0 + (f90 - f0) * x5;
}

float F_Schlick(float f0, float VdotH)
{
  return F_Schlick(f0, 1.0, VdotH);
}

vec3 F_Schlick(vec3 f0, float f90, float VdotH)
{
  float x = clamp(1.0 - VdotH, 0.0, 1.0);
  float x2 = x * x;
  float x5 = x * x2 * x2;
  return f0 + (f90 - f0) * x5;
}

vec3 F_Schlick(vec3 f0, float VdotH)
{
  return F_Schlick(f0, 1.0, VdotH);
}

vec3 Schlick_to_F0(vec3 f, vec3 f90, float VdotH)
{
  float x = clamp(1.0 - VdotH, 0.0, 1.0);
  float x2 = x * x;
  float x5 = clamp(x * x2 * x2, 0.0, 0.9999);
  return (f - f90 * x5) / (1.0 - x5);
}

float Schlick_to_F0(float f, float f90, float VdotH)
{
  float x = clamp(1.0 - VdotH, 0.0, 1.0);
  float x2 = x * x;
  float x5 = clamp(x * x2 * x2, 0.0, 0.9999);
  return (f - f90 * x5) / (1.0 - x5);
}

vec3 Schlick_to_F0(vec3 f, float VdotH)
{
  return Schlick_to_F0(f, vec3(1.0), VdotH);
}

float Schlick_to_F0(float f, float VdotH)
{
  return Schlick_to_F0(f, 1.0, VdotH);
}

//@@ PBRVisibilityDistribution
float V_GGX(float NdotL, float NdotV, float alphaRoughness)
{
  float alphaRoughnessSq = alphaRoughness * alphaRoughness;
  float GGXV = NdotL * sqrt(NdotV * NdotV * (1.0 - alphaRoughnessSq) + alphaRoughnessSq);
  float GGXL = NdotV * sqrt(NdotL * NdotL * (1.0 - alphaRoughnessSq) + alphaRoughnessSq);
  float GGX = GGXV + GGXL;
  if (GGX > 0.0)
    return 0.5 / GGX;
  return 0.0;
}

float D_GGX(float NdotH, float alphaRoughness)
{
  float alphaRoughnessSq = alphaRoughness * alphaRoughness;
  float f = (NdotH * NdotH) * (alphaRoughnessSq - 1.0) + 1.0;
  return alphaRoughnessSq / max(PBR_PI * f * f, 0.0000001);
}

//@@ PBRSheen
float lambdaSheenNumericHelper(float x, float alphaG)
{
  float oneMinusAlphaSq = (1.0 - alphaG) * (1.0 - alphaG);
  float a = mix(21.5473, 25.3245, oneMinusAlphaSq);
  float b = mix(3.82987, 3.32435, oneMinusAlphaSq);
  float c = mix(0.19823, 0.16801, oneMinusAlphaSq);
  float d = mix(-1.97760, -1.27393, oneMinusAlphaSq);
  float e = mix(-4.32054, -4.85967, oneMinusAlphaSq);
  return a / (1.0 + b * pow(abs(x), c)) + d * x + e;
}

float lambdaSheen(float cosTheta, float alphaG)
{
  if (abs(cosTheta) < 0.5)
    return exp(lambdaSheenNumericHelper(cosTheta, alphaG));
  return exp(2.0 * lambdaSheenNumericHelper(0.5, alphaG) - lambdaSheenNumericHelper(1.0 - cosTheta, alphaG));
}

float V_Sheen(float NdotL, float NdotV, float sheenRoughness)
{
  sheenRoughness = max(sheenRoughness, 0.000001);
  float alphaG = sheenRoughness * sheenRoughness;
  return clamp(1.0 / ((1.0 + lambdaSheen(NdotV, alphaG) + lambdaSheen(NdotL, alphaG)) * (4.0 * NdotV * NdotL)), 0.0, 1.0);
}

float D_Charlie(float sheenRoughness, float NdotH)
{
  sheenRoughness = max(sheenRoughness, 0.000001);
  float alphaG = sheenRoughness * sheenRoughness;
  float invR = 1.0 / alphaG;
  float cos2h = NdotH * NdotH;
  float sin2h = 1.0 - cos2h;
  return (2.0 + invR) * pow(max(sin2h, 0.0), invR * 0.5) / (2.0 * PBR_PI);
}

//@@ PBRLambertian
vec3 BRDF_lambertian(vec3 f0, vec3 f90, vec3 diffuseColor, float specularWeight, float VdotH)
{
  return (1.0 - specularWeight * F_Schlick(f0, f90, VdotH)) * (diffuseColor / PBR_PI);
}

//@@ PBRSpecular
vec3 BRDF_specularGGX(vec3 f0, vec3 f90, float alphaRoughness, float specularWeight, float VdotH, float NdotL, float NdotV, float NdotH)
{
  vec3 F = F_Schlick(f0, f90, VdotH);
  float Vis = V_GGX(NdotL, NdotV, alphaRoughness);
  float D = D_GGX(NdotH, alphaRoughness);
  return specularWeight * F * Vis * D;
}

vec3 BRDF_specularSheen(vec3 sheenColor, float sheenRoughness, float NdotL, float NdotV, float NdotH)
{
  float sheenDistribution = D_Charlie(sheenRoughness, NdotH);
  float sheenVisibility = V_Sheen(NdotL, NdotV, sheenRoughness);
  return sheenColor * sheenDistribution * sheenVisibility;
}

//@@ ToneMapping
const float GAMMA = 2.2;
const float INV_GAMMA = 1.0 / GAMMA;

const mat3 ACESInputMat = mat3(
  0.59719, 0.07600, 0.02840,
  0.35458, 0.90834, 0.13383,
  0.04823, 0.01566, 0.83777
);

const mat3 ACESOutputMat = mat3(
  1.60475, -0.10208, -0.00327,
  -0.53108, 1.10813, -0.07276,
  -0.07367, -0.00605, 1.07602
);

vec3 linearTosRGB(vec3 color)
{
  return pow(max(color, vec3(0.0)), vec3(INV_GAMMA));
}

vec3 sRGBToLinear(vec3 srgbIn)
{
  return vec3(pow(max(srgbIn.xyz, vec3(0.0)), vec3(GAMMA)));
}

vec4 sRGBToLinear(vec4 srgbIn)
{
  return vec4(sRGBToLinear(srgbIn.xyz), srgbIn.w);
}

float sFloatToLinear(float p_Value)
{
  return pow(max(p_Value, 0.0), GAMMA);
}

vec3 toneMapACES_Narkowicz(vec3 color)
{
  const float A = 2.51;
  const float B = 0.03;
  const float C = 2.43;
  const float D = 0.59;
  const float E = 0.14;
  return clamp((color * (A * color + B)) / (color * (C * color + D) + E), 0.0, 1.0);
}

vec3 RRTAndODTFit(vec3 color)
{
  vec3 a = color * (color + 0.0245786) - 0.000090537;
  vec3 b = color * (0.983729 * color + 0.4329510) + 0.238081;
  return a / b;
}

vec3 toneMapACES_Hill(vec3 color)
{
  color = ACESInputMat * color;
  color = RRTAndODTFit(color);
  color = ACESOutputMat * color;
  return clamp(color, 0.0, 1.0);
}

vec3 toneMap(vec3 color, float exposure)
{
  color *= exposure;
  color = toneMapACES_Narkowicz(color);
  return linearTosRGB(color);
}

//@@ PBRAlbedoTexture
  vec4 l_AlbedoTexColor = texture(_Texture0, LOCALS.TexCoord0).rgba;
  LOCALS.BaseColor = sRGBToLinear(l_AlbedoTexColor);
  LOCALS.Alpha = l_AlbedoTexColor.a;
//@@ PBRAlbedoMaterial
  LOCALS.BaseColor = _Material[0]._Diffuse.rgba;
  LOCALS.Alpha = _Material[0]._Diffuse.a;
//@@ PBRAlbedoLocal
  vec3 l_Albedo = LOCALS.BaseColor.rgb;
//@@ PBRGrayScale
  float l_GrayScaleFlt = (0.299 * l_Albedo.r + 0.587 * l_Albedo.g + 0.114 * l_Albedo.b) * 2.25;
//@@ PBRMetallicTexture
  float l_Metallic = texture(_MetalnessTexture, LOCALS.TexCoord0).b;
  if (_PassData[0]._PBRMetallic > PBR_Epsilon)
    l_Metallic *= _PassData[0]._PBRMetallic;
//@@ PBRMetallicGray
  float l_Metallic = l_GrayScaleFlt * _PassData[0]._PBRMetallic;
//@@ PBRMetallicBound
  l_Metallic = max(l_Metallic, PBR_Epsilon);
//@@ PBRRoughnessTexture
  float l_Roughness = texture(_RoughnessTexture, LOCALS.TexCoord0).g;
  if (_PassData[0]._PBRRoughness > PBR_Epsilon)
    l_Roughness *= _PassData[0]._PBRRoughness;
//@@ PBRRoughnessGray
  float l_Roughness = l_GrayScaleFlt * _PassData[0]._PBRRoughness;
//@@ PBRRoughnessBound
  l_Roughness = max(l_Roughness, PBR_Epsilon);
//@@ PBRAOTexture
  float l_AO = texture(_AmbientOcclusionTexture, LOCALS.TexCoord0).r;
  if (_PassData[0]._PBRAO > PBR_Epsilon)
    l_AO *= _PassData[0]._PBRAO;
//@@ PBRAOBias
  float l_AO = _PassData[0]._PBRAO;
//@@ PBRAOBound
  l_AO = max(l_AO, PBR_Epsilon);
//@@ PBREmissiveTexture
  LOCALS.Emissive = LOCALS.Emissive * texture(_EmissiveTexture, LOCALS.TexCoord0).rgb * PBR_EmissiveFac;
//@@ PBREmissiveFactor
  LOCALS.Emissive *= PBR_EmissiveFac;
//@@ PBRViewTerms
  vec3 N = LOCALS.Normal.xyz;
  vec3 V = LOCALS.FragViewDir.xyz;
  float l_NdotV = max(0.0, dot(N, V));
//@@ PBRShininess
  float l_Shininess = _Material[0]._Shininess;
  if (l_Shininess > 1.0)
    l_Shininess = l_Shininess / 100.0;
//@@ PBRWeights
  float l_SpecularWeight = 1.0;
  vec3 F90 = vec3(1.0);
  float ior = 1.5;
  LOCALS.Shading = vec2(1.0, 1.0);
  float l_LightIntensity = 0.0;
//@@ PBRSpecularGloss
  vec3 F0 = _Material[0]._Specular.rgb;
  l_Roughness = l_Shininess;
  vec4 l_SGSample = sRGBToLinear(texture(_SpecularMapTexture, LOCALS.TexCoord0));
  l_Roughness *= l_SGSample.a;
  F0 *= l_SGSample.rgb;
  float l_F0Max = max(max(F0.r, F0.g), F0.b);
  l_Roughness = 1.0 - l_Roughness;
  vec3 l_CDiff = l_Albedo.rgb * (1.0 - l_F0Max);
//@@ PBRMetallicRoughness
  vec3 l_CDiff = mix(l_Albedo, vec3(0.0), l_Metallic);
  l_Roughness = applyIorToRoughness(l_Roughness, ior);
  vec3 F0 = mix(Fdielectric, l_Albedo, l_Metallic);
//@@ PBRAlphaRoughness
  float l_AlphaRoughness = l_Roughness * l_Roughness;
  LOCALS.Diffuse = vec3(0.0);
  LOCALS.Specular = vec3(0.0);
  LOCALS.Ambient = vec3(0.0);
