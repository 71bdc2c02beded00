//@@ DirLightFunction
float GetDirLightDir(int i, vec3 p_TransVertPos, inout vec4 p_LightDir)
{
  p_LightDir = -_Lights[i]._Direction;
  return distance(_Lights[i]._Position.xyz, p_TransVertPos);
}

//@@ PointLightFunction
float GetPointLightDir(int i, vec3 p_TransVertPos, inout vec4 p_LightDir, inout vec3 p_HalfVector)
{
  vec3 l_VP = _Lights[i]._Position.xyz - p_TransVertPos;
  p_LightDir = vec4(normalize(l_VP), 0.0);
  p_HalfVector = normalize(l_VP + (-p_TransVertPos));
  return length(l_VP);
}

//@@ SpotLightFunction
float GetSpotLightDir(int i, vec3 p_TransVertPos, inout vec4 p_LightDir, inout vec3 p_HalfVector)
{
  vec3 l_VP = _Lights[i]._Position.xyz - p_TransVertPos;
  p_LightDir = -_Lights[i]._Direction;
  p_HalfVector = normalize(l_VP);
  return length(l_VP);
}

//@@ LightDirFunction
float GetLightDir(int p_Index, vec3 p_TransVertPos, out vec4 p_LightDir, out vec3 p_HalfVector)
{
  float l_Dist;
  p_LightDir = vec4(0.0);
  p_HalfVector = vec3(0.0);
  if (_Lights[p_Index]._LightType == 0) {
    l_Dist = GetDirLightDir(p_Index, p_TransVertPos, p_LightDir);
    p_HalfVector = vec3(0.0);
  } else if (_Lights[p_Index]._LightType == 1) {
    l_Dist = GetPointLightDir(p_Index, p_TransVertPos, p_LightDir, p_HalfVector);
  } else {
    l_Dist = GetSpotLightDir(p_Index, p_TransVertPos, p_LightDir, p_HalfVector);
  }
  return l_Dist;
}

//@@ SpotFalloffFunction
// p_LightDirection is the light's own direction. Its w packs the inner cone's
// cosine times 1000 in the integer part and the outer cone's cosine in the
// fraction; a w of 1 or less packs no cone and gives no falloff.
float computeSpotFalloff(vec4 p_LightDirection, vec3 p_HalfVector)
{
  if (p_LightDirection.w <= 1.0)
    return 1.0;
  vec3 L = normalize(p_HalfVector);
  vec3 l_Spot = normalize(p_LightDirection.xyz);
  float l_Current = dot(-L, l_Spot);
  float l_Inner = floor(p_LightDirection.w) * 0.001;
  float l_Outer = fract(p_LightDirection.w);
  float l_Range = l_Inner - l_Outer;
  if (abs(l_Range) < 0.00001)
    return step(l_Outer, l_Current);
  return clamp((l_Current - l_Outer) / l_Range, 0.0, 1.0);
}

//@@ AttenuationFunction
float getDistanceAttenuation(int p_Index, float p_Distance)
{
  float l_Denominator = _Lights[p_Index]._ConstantAttenuation + _Lights[p_Index]._LinearAttenuation * p_Distance + _Lights[p_Index]._QuadraticAttenuation * p_Distance * p_Distance;
  return 1.0 / max(l_Denominator, 0.00001);
}

float getAttenuation(int p_Index, float p_Distance, vec3 p_HalfVector)
{
  float l_Attenuation = getDistanceAttenuation(p_Index, p_Distance);
  if (_Lights[p_Index]._LightType == 2) {
    float l_SpotDot = dot(-p_HalfVector, normalize(_Lights[p_Index]._Direction.xyz));
    if (l_SpotDot < _Lights[p_Index]._SpotCosCutoff)
      l_Attenuation *= 0.0;
    else
      l_Attenuation *= pow(max(l_SpotDot, 0.0), _Lights[p_Index]._SpotExponent);
  }
  return l_Attenuation;
}

//@@ DiffuseFunction
float lightComputeDiffuse(vec3 p_Normal, vec3 p_LightDir)
{
  return max(0.0, dot(p_Normal, p_LightDir));
}

//@@ BlinnPhongFunction
float lightComputeSpecular(vec3 p_Normal, vec3 p_ViewDir, vec3 p_LightDir, float p_Shiny)
{
  vec3 H = normalize(p_ViewDir + p_LightDir);
  return pow(max(0.0, dot(H, p_Normal)), p_Shiny);
}

//@@ PhongFunction
float lightComputeSpecularPhong(vec3 p_Normal, vec3 p_ViewDir, vec3 p_LightDir, float p_Shiny)
{
  vec3 R = -reflect(p_LightDir, p_Normal);
  return pow(max(dot(R, p_ViewDir), 0.0), p_Shiny);
}

//@@ LightHeader
    LOCALS.LightType = _Lights[i]._LightType;
    LOCALS.LightDist = GetLightDir(i, vars.v_TransfVertPos, LOCALS.LightDir, LOCALS.LightVec);
    float l_Falloff = 1.0;
    if (LOCALS.LightType == 2)
      l_Falloff = computeSpotFalloff(_Lights[i]._Direction, LOCALS.LightVec);
    LOCALS.Attenuation = 1.0;
    if (LOCALS.LightType != 0)
      LOCALS.Attenuation = getAttenuation(i, LOCALS.LightDist, LOCALS.LightVec);
    LOCALS.SceneAttenuation += LOCALS.Attenuation;

//@@ KnownLightsHeader
    LOCALS.LightType = _Lights[i]._LightType;
    LOCALS.LightDir = vec4(0.0);
    LOCALS.LightVec = vec3(0.0);
//@@ KnownLightsDirectional
      LOCALS.LightDist = GetDirLightDir(i, vars.v_TransfVertPos, LOCALS.LightDir);
//@@ KnownLightsPoint
      LOCALS.LightDist = GetPointLightDir(i, vars.v_TransfVertPos, LOCALS.LightDir, LOCALS.LightVec);
//@@ KnownLightsSpot
      LOCALS.LightDist = GetSpotLightDir(i, vars.v_TransfVertPos, LOCALS.LightDir, LOCALS.LightVec);
//@@ KnownLightsFalloff
    float l_Falloff = 1.0;
//@@ KnownLightsSpotFalloff
    if (LOCALS.LightType == 2)
      l_Falloff = computeSpotFalloff(_Lights[i]._Direction, LOCALS.LightVec);
//@@ KnownLightsAttenuation
    LOCALS.Attenuation = 1.0;
//@@ KnownLightsNotDirectional
    if (LOCALS.LightType != 0)
//@@ KnownLightsSpotAttenuation
      LOCALS.Attenuation = getAttenuation(i, LOCALS.LightDist, LOCALS.LightVec);
//@@ KnownLightsDistanceAttenuation
      LOCALS.Attenuation = getDistanceAttenuation(i, LOCALS.LightDist);
//@@ KnownLightsSceneAttenuation
    LOCALS.SceneAttenuation += LOCALS.Attenuation;

//@@ LightPBR
    vec3 L = LOCALS.LightDir.xyz;
    vec3 H = normalize(V + L);
    l_LightIntensity += _Lights[i]._Intensity;
    float NdotL = max(dot(N, L), 0.0);
    float NdotH = max(dot(N, H), 0.0);
    float VdotH = max(dot(V, H), 0.0);
    vec3 l_Radiance = _Lights[i]._Diffuse.rgb * LOCALS.Attenuation * l_Falloff * NdotL;
    LOCALS.Diffuse += l_Radiance * BRDF_lambertian(F0, F90, l_CDiff, l_SpecularWeight, VdotH);
    LOCALS.Specular += l_Radiance * BRDF_specularGGX(F0, F90, l_AlphaRoughness, l_SpecularWeight, VdotH, NdotL, l_NdotV, NdotH);

//@@ LightDiffuse
    LOCALS.Shading.x = lightComputeDiffuse(LOCALS.Normal, LOCALS.LightDir.xyz);
    LOCALS.Shading.y = 0.0;
//@@ LightSpecularPhong
    if (_Material[0]._Shininess <= 1.0)
      LOCALS.Shading.y = 0.0;
    else
      LOCALS.Shading.y = lightComputeSpecularPhong(LOCALS.Normal, LOCALS.FragViewDir, LOCALS.LightDir.xyz, _Material[0]._Shininess);
//@@ LightSpecularBlinnPhong
    if (_Material[0]._Shininess <= 1.0)
      LOCALS.Shading.y = 0.0;
    else
      LOCALS.Shading.y = lightComputeSpecular(LOCALS.Normal, LOCALS.FragViewDir, LOCALS.LightDir.xyz, _Material[0]._Shininess);
//@@ LightScale
    LOCALS.Shading = LOCALS.Shading * vec2(LOCALS.Attenuation) * vec2(l_Falloff);
//@@ LightingSum
    LOCALS.Shading *= _ShadingIntensity;
    LOCALS.Ambient += _Lights[i]._Ambient.rgb;
    LOCALS.Diffuse += _Lights[i]._Diffuse.rgb * _Lights[i]._Intensity * LOCALS.Shading.x;
//@@ LightingSpecularSum
    LOCALS.Specular += _Lights[i]._Specular.rgb * LOCALS.Shading.y;
//@@ LightingSumEnd

//@@ SpecularColor
  LOCALS.SpecularColor = _Material[0]._Specular.rgb;
//@@ SpecularColorNone
  LOCALS.SpecularColor = vec3(0.0);
//@@ EmissiveColor
  LOCALS.Emissive = (_Material[0]._Emissive.rgb * _Material[0]._Emissive.a);
//@@ EmissiveColorNone
  LOCALS.Emissive = vec3(0.0);
//@@ TransfVertPos
  LOCALS.TransfVertPos = vars.v_TransfVertPos.xyz;
  LOCALS.FragDepth = gl_FragCoord.z;
//@@ GetNormal
  LOCALS.Normal = vars.v_TBN[2];
//@@ FragViewDir
  LOCALS.FragViewDir = normalize(_EyePos.xyz - LOCALS.TransfVertPos.xyz);
//@@ TexCoords0
  LOCALS.TexCoord0 = vars.v_TexCoord0;
  vec2 l_Tiling0 = _Material[0]._Texture[0]._Tiling;
  LOCALS.TexCoord0 = vec2(mod(LOCALS.TexCoord0.x * l_Tiling0.x, 1.0), mod(LOCALS.TexCoord0.y * l_Tiling0.y, 1.0));
//@@ BaseTextureVertexColorLit
  LOCALS.BaseColor = tex2D(_Texture0, LOCALS.TexCoord0) * vars.v_Color0;
  LOCALS.Alpha = LOCALS.BaseColor.a * vars.v_Color0.a;
//@@ BaseTexture
  LOCALS.BaseColor = tex2D(_Texture0, LOCALS.TexCoord0);
  LOCALS.Alpha = LOCALS.BaseColor.a;
//@@ BaseVertexColorLit
  LOCALS.BaseColor = vars.v_Color0;
  LOCALS.Alpha = vars.v_Color0.a;
//@@ BaseMaterialLit
  LOCALS.BaseColor = _Material[0]._Diffuse;
  LOCALS.Alpha = _Material[0]._Diffuse.a;
//@@ BaseTextureVertexColorUnlit
  LOCALS.BaseColor = tex2D(_Texture0, LOCALS.TexCoord0) * vars.v_Color0;
  LOCALS.Alpha = LOCALS.BaseColor.a;
//@@ BaseVertexColorUnlit
  LOCALS.BaseColor = vars.v_Color0;
  LOCALS.Alpha = LOCALS.BaseColor.a;
//@@ BaseMaterialUnlit
  LOCALS.BaseColor = _Material[0]._Diffuse;
  LOCALS.Alpha = LOCALS.BaseColor.a;
//@@ BaseBump
  LOCALS.BaseColor = BumpSum(_Texture0, LOCALS.TexCoord0, LOCALS.Normal);
  LOCALS.Alpha = LOCALS.BaseColor.a;
//@@ AtlasUniforms
uniform vec2 _TextureSize;
uniform vec2 _TextureOfs;

//@@ AtlasFunction
bool GetTextureAtlasColor(sampler2D p_Texture, vec2 p_TexCoord0, vec2 p_PointCoord, vec2 p_TexSize, out vec4 p_Color)
{
  p_Color = texture(p_Texture, p_TexCoord0 + p_PointCoord * p_TexSize);
  p_Color.a = clamp(log(1.0 + p_Color.a), 0.0, 1.0);
  return p_Color.a > 0.04;
}

//@@ BaseAtlasSprite
  if (!GetTextureAtlasColor(_Texture0, LOCALS.TexCoord0, gl_PointCoord, _TextureSize, LOCALS.BaseColor))
    discard;
//@@ BaseAtlas
  vec2 l_OfsTexCoord0 = LOCALS.TexCoord0 / max(_TextureSize, vec2(0.00001)) + _TextureOfs;
  if (!GetTextureAtlasColor(_Texture0, l_OfsTexCoord0, vec2(0.0, 0.0), _TextureSize, LOCALS.BaseColor))
    discard;
//@@ BaseAtlasWrite
  o_Albedo = LOCALS.BaseColor;
  LOCALS.Alpha = LOCALS.BaseColor.a;
//@@ SpecularMap
  LOCALS.SpecularColor += texture(_SpecularMapTexture, LOCALS.TexCoord0).rgb;
//@@ MergePBRSpecularMap
  LOCALS.Diffuse *= _Material[0]._Diffuse.rgb * l_AO;
  LOCALS.Specular *= l_AO;
//@@ MergePBR
  LOCALS.Diffuse *= _Material[0]._Diffuse.rgb * l_AO;
  LOCALS.Specular *= _Material[0]._Specular.rgb * l_Shininess * l_AO;
//@@ MergePBRSpecularMapDiffuseBase
  LOCALS.Diffuse *= l_AO;
  LOCALS.Specular *= l_AO;
//@@ MergePBRDiffuseBase
  LOCALS.Diffuse *= l_AO;
  LOCALS.Specular *= _Material[0]._Specular.rgb * l_Shininess * l_AO;
//@@ MergePBRFinal
  LOCALS.Ambient = LOCALS.Diffuse * (_Material[0]._Ambient.rgb * l_AO);
  l_LightIntensity = (_LightsCount > 0) ? (l_LightIntensity / float(_LightsCount)) : 1.0;
  LOCALS.Diffuse += LOCALS.Specular;
  LOCALS.Diffuse += LOCALS.Ambient * LOCALS.Shading.y;
  LOCALS.SumColor = LOCALS.Diffuse * _ShadingIntensity * LOCALS.Shading.x;
  LOCALS.SumColor = toneMap(LOCALS.SumColor, 1.0);
  LOCALS.SumColor *= l_LightIntensity;
//@@ MergeLit
  LOCALS.Specular *= LOCALS.SpecularColor;
  LOCALS.SumColor = _Material[0]._Ambient.rgb * LOCALS.Ambient + _Material[0]._Diffuse.rgb * LOCALS.Diffuse + LOCALS.Specular;
  LOCALS.SumColor *= LOCALS.BaseColor.rgb;
//@@ MergeLitDiffuseBase
  LOCALS.Specular *= LOCALS.SpecularColor;
  LOCALS.SumColor = _Material[0]._Ambient.rgb * LOCALS.Ambient + LOCALS.Diffuse + LOCALS.Specular;
  LOCALS.SumColor *= LOCALS.BaseColor.rgb;
//@@ MergeDeferredAttenuation
  LOCALS.SumColor *= clamp(LOCALS.SceneAttenuation, 0.0, 1.0);
//@@ MergeEmissive
  LOCALS.SumColor += LOCALS.Emissive;
//@@ MergeShadow
  LOCALS.ShadowSum = clamp(LOCALS.ShadowSum, 0.0, 1.0);
  LOCALS.SumColor *= LOCALS.ShadowSum;
//@@ MergeUnlit
  LOCALS.SumColor = _Material[0]._Emissive.rgb * _Material[0]._Emissive.a + _Material[0]._Ambient.rgb + _Material[0]._Diffuse.rgb + _Material[0]._Specular.rgb;
  LOCALS.SumColor *= LOCALS.BaseColor.rgb;
//@@ Brightness
  LOCALS.SumColor *= _Brightness;
