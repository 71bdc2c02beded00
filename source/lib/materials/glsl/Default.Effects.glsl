//@@ ClippingPlaneDiscard
  const int c_ClipPlaneFlag = 0x01;
  if(((_Options & c_ClipPlaneFlag) == c_ClipPlaneFlag) && (vars.v_ClipDistance < 0.0)){ discard; }
//@@ PackingFunctions
vec3 Common_UnpackNormal(vec3 p_Normal)
{
  return p_Normal * 2.0 - 1.0;
}

vec3 Common_UnpackNormalLA(vec4 p_Normal)
{
  vec3 l_Normal = p_Normal.agb * 2.0 - 1.0;
  l_Normal.z = sqrt(max(1.0 - l_Normal.x * l_Normal.x - l_Normal.y * l_Normal.y, 0.0));
  return l_Normal;
}

vec3 Common_PackNormal(vec3 p_Normal)
{
  return p_Normal * 0.5 + 0.5;
}

//@@ ShadowFunctionSM
float ShadowCalculation(sampler2D p_ShadowMapTexture, mat4 p_ShadowMapMatrix, vec4 p_LightDir)
{
  const float c_MinVal = 0.5;
  vec4 l_Pos = p_ShadowMapMatrix * vec4(vars.v_TransfVertPos, 1.0);
  vec3 l_ProjCoords = l_Pos.xyz / ((abs(l_Pos.w) < 0.00001) ? 0.00001 : l_Pos.w);
  if (l_ProjCoords.z > 1.0)
    return c_MinVal;
  float l_ClosestDepth = texture(p_ShadowMapTexture, l_ProjCoords.xy).r;
  float l_Bias = max(0.05 * (1.0 - dot(vars.v_TBN[2], p_LightDir.xyz)), 0.005);
  float l_Shadow = (l_ProjCoords.z - l_Bias > l_ClosestDepth) ? 0.0 : 1.0;
  return max(l_Shadow, c_MinVal);
}

//@@ ShadowFunctionVSM
float ShadowCalculation(sampler2D p_ShadowMapTexture, mat4 p_ShadowMapMatrix)
{
  vec4 l_Pos = p_ShadowMapMatrix * vec4(vars.v_TransfVertPos, 1.0);
  vec3 l_ProjCoords = l_Pos.xyz / ((abs(l_Pos.w) < 0.00001) ? 0.00001 : l_Pos.w);
  vec2 l_Moments = texture(p_ShadowMapTexture, l_ProjCoords.xy).rg;
  if (l_ProjCoords.z <= l_Moments.x)
    return 1.0;
  float l_Variance = max(l_Moments.y - l_Moments.x * l_Moments.x, 0.00002);
  float l_D = l_ProjCoords.z - l_Moments.x;
  return l_Variance / (l_Variance + l_D * l_D);
}

//@@ AddShadowSM
    LOCALS.ShadowSum = min(LOCALS.ShadowSum, ShadowCalculation(_ShadowMapTexture0, _PassData[0]._ShadowMapMatrix[0], LOCALS.LightDir));
//@@ AddShadowVSM
    LOCALS.ShadowSum = min(LOCALS.ShadowSum, ShadowCalculation(_ShadowMapTexture0, _PassData[0]._ShadowMapMatrix[0]));
//@@ BumpFunctions
vec3 CalcBumpedNormal(sampler2D p_NormalMap, vec2 p_TexCoord)
{
  vec3 l_Sample = texture(p_NormalMap, p_TexCoord).rgb;
  if (length(l_Sample) < 0.0001)
    return normalize(vars.v_TBN[2]);
  l_Sample = normalize(l_Sample * 2.0 - 1.0);
  l_Sample.xy *= _PassData[0]._NormalIntensity;
  return normalize(vars.v_TBN * normalize(l_Sample));
}

vec4 BumpSum(sampler2D p_BaseTex, vec2 p_TexCoord, vec3 p_Normal)
{
  return texture(p_BaseTex, p_TexCoord.xy);
}

//@@ BumpFunctionsParallax
vec3 CalcBumpedNormal(sampler2D p_NormalMap, vec2 p_TexCoord)
{
  vec3 l_Sample = texture(p_NormalMap, p_TexCoord).rgb;
  if (length(l_Sample) < 0.0001)
    return normalize(vars.v_TBN[2]);
  l_Sample = normalize(l_Sample * 2.0 - 1.0);
  return normalize(vars.v_TBN * l_Sample);
}

vec4 BumpSum(sampler2D p_BaseTex, vec2 p_TexCoord, vec3 p_Normal)
{
  return texture(p_BaseTex, p_TexCoord.xy);
}

//@@ BumpNormalTexCoord
  LOCALS.Normal = CalcBumpedNormal(_NormalMapTexture, LOCALS.TexCoord0);
//@@ BumpNormalVarying
  LOCALS.Normal = CalcBumpedNormal(_NormalMapTexture, vars.v_TexCoord0);
//@@ ParallaxFunction
vec2 ParallaxOcclusionMapping(sampler2D p_DepthMap, vec2 p_Uv, vec3 p_FragViewDir, float p_Pivot)
{
  float l_Strength = _PassData[0]._NormalIntensity;
  vec3 l_View = p_FragViewDir;
  float l_Layers = mix(float(_PassData[0]._ParallaxLevels), 4.0, max(dot(vec3(0.0, 0.0, 1.0), l_View), 0.0));
  float l_LayerDepth = 1.0 / max(l_Layers, 1.0);
  float l_ViewZ = (l_View.z >= 0.0) ? max(l_View.z, 0.0001) : min(l_View.z, -0.0001);
  vec2 l_Step = l_View.xy / l_ViewZ / max(l_Layers, 1.0) * l_Strength;
  vec2 l_Coord = p_Uv + p_Pivot * l_Step;
  float l_Sample = texture(p_DepthMap, l_Coord).r;
  float l_CurrentDepth = 0.0;
  for (int i = 0; i < int(l_Layers); i++) {
    if (l_CurrentDepth > l_Sample)
      break;
    l_Coord -= l_Step;
    l_Sample = texture(p_DepthMap, l_Coord).r;
    l_CurrentDepth += l_LayerDepth;
  }
  vec2 l_PrevCoord = l_Coord + l_Step;
  float l_End = l_Sample - l_CurrentDepth;
  float l_Start = texture(p_DepthMap, l_PrevCoord).r - l_CurrentDepth + l_LayerDepth;
  float l_Denominator = l_End - l_Start;
  float l_Weight = (abs(l_Denominator) < 0.00001) ? 0.0 : l_End / l_Denominator;
  return mix(l_Coord, l_PrevCoord, l_Weight);
}

//@@ ParallaxSetup
  LOCALS.Normal = vars.v_TBN[2];
  mat3 l_TBN2 = vars.v_TBN;
  vec3 l_TangentEyePos = _EyePos.xyz * l_TBN2;
  vec3 l_TangentFragPos = LOCALS.TransfVertPos.xyz * l_TBN2;
  vec3 l_POMViewDir = normalize(l_TangentEyePos - l_TangentFragPos);
//@@ ParallaxCoord
  LOCALS.TexCoord0 = ParallaxOcclusionMapping(_POMTexture, LOCALS.TexCoord0, l_POMViewDir.xyz, 0.0);
//@@ ParallaxDiscard
  if (LOCALS.TexCoord0.x > 1.0 || LOCALS.TexCoord0.y > 1.0 || LOCALS.TexCoord0.x < 0.0 || LOCALS.TexCoord0.y < 0.0)
    discard;
//@@ EnvironmentPBR
  vec3 l_InvFragViewDir = normalize(LOCALS.FragViewDir.xyz);
  vec3 l_EnvNormal = normalize(vars.v_TBN[2]);
  float l_MipMapLevel = l_Roughness * 8.0;
  if (_PassData[0]._RefractionPower > 0.0) {
    vec3 l_RefrDir = refract(-l_InvFragViewDir, l_EnvNormal, 1.0 / 1.52);
    vec4 l_RefrColor = textureLod(_EnvironmentTexture, l_RefrDir, l_MipMapLevel);
    LOCALS.Diffuse += l_RefrColor.rgb * _PassData[0]._RefractionPower * l_AO;
  }

  if (_PassData[0]._ReflectionPower > 0.0) {
    vec3 l_ReflDir = reflect(-l_InvFragViewDir, l_EnvNormal);
    vec3 l_ReflColor = textureLod(_EnvironmentTexture, l_ReflDir, l_MipMapLevel).rgb * _PassData[0]._ReflectionPower;
    LOCALS.Specular += getIBLRadianceGGX(l_ReflColor, l_NdotV, l_Roughness, F0, l_SpecularWeight);
  }
//@@ EnvironmentPlain
  vec3 l_InvFragViewDir = normalize(LOCALS.FragViewDir.xyz);
  vec3 l_EnvNormal = normalize(vars.v_TBN[2]);
  if (_PassData[0]._RefractionPower > 0.0) {
    vec3 l_RefrDir = refract(-l_InvFragViewDir, l_EnvNormal, 1.0 / 1.52);
    LOCALS.BaseColor = mix(LOCALS.BaseColor, texture(_EnvironmentTexture, l_RefrDir), _PassData[0]._RefractionPower);
  }
  if (_PassData[0]._ReflectionPower > 0.0) {
    vec3 l_ReflDir = reflect(-l_InvFragViewDir, l_EnvNormal);
    LOCALS.BaseColor = mix(LOCALS.BaseColor, texture(_EnvironmentTexture, l_ReflDir), _PassData[0]._ReflectionPower);
  }
//@@ AddReflection
  if (_PassData[0]._ReflectionPower > 0.0) {
    vec4 l_ReflTex = textureProj(_ReflectionTexture, vars.v_ReflProjTextureCoords);
    LOCALS.BaseColor = mix(LOCALS.BaseColor, l_ReflTex, _PassData[0]._ReflectionPower);
  }
//@@ AddRefraction
  if (_PassData[0]._RefractionPower > 0.0) {
    vec4 l_RefrTex = textureProj(_RefractionTexture, vars.v_RefrProjTextureCoords);
    LOCALS.BaseColor = mix(LOCALS.BaseColor, l_RefrTex, _PassData[0]._RefractionPower);
  }
//@@ FragColorOutput
  LOCALS.Alpha *= _Material[0]._Features.x;
  o_Albedo = vec4(LOCALS.SumColor, LOCALS.Alpha);
//@@ ColorClip
  if ((abs(o_Albedo.r - _Material[0]._Clipping.r) < _Material[0]._Clipping.a) && (abs(o_Albedo.g - _Material[0]._Clipping.g) < _Material[0]._Clipping.a) && (abs(o_Albedo.b - _Material[0]._Clipping.b) < _Material[0]._Clipping.a)){ discard; }
//@@ FogApply
  o_Albedo = mix(o_Albedo, _FogColor, 1.0 - computeFog(LOCALS.TransfVertPos.xyz, _EyePos.xyz));
//@@ TranslucentFlag
  const int c_IsTranslucent = 0x02;
  const int c_PlainGlass = 0x04;
//@@ TranslucentForward
  if ((_Options & c_IsTranslucent) == c_IsTranslucent) {
    if (LOCALS.Alpha >= 0.003) {
      o_Position = vec4(LOCALS.TransfVertPos.xyz, LOCALS.FragDepth);
      o_Normals = LOCALS.Normal.xyz;
      o_Emissive = LOCALS.Emissive;
    } else {
      discard;
    }
  }
//@@ TranslucentDeferred
  if ((_Options & c_IsTranslucent) == c_IsTranslucent) {
    if (LOCALS.Alpha >= 0.003) {
      o_Position = vec4(LOCALS.TransfVertPos.xyz, vars.v_WorldViewProjVertPos.z);
      o_Normals = LOCALS.Normal.xyz;
    } else {
      discard;
    }
  }
  o_Ambient = _Material[0]._Ambient.rgb;
  o_Emissive = LOCALS.Emissive;
//@@ DeferredSpecular
  o_Specular = LOCALS.Specular.rgb;

//@@ DeferredNoSpecular
  o_Specular = vec3(0.0);

//@@ DeferredComponentsTexCoord
  o_Components = vec4(LOCALS.TexCoord0.x, LOCALS.TexCoord0.y, 1.0, 1.0);
//@@ DeferredComponentsVarying
  o_Components = vec4(vars.v_TexCoord0.x, vars.v_TexCoord0.y, 1.0, 1.0);
//@@ WeightedBlend
  if ((_Options & c_IsTranslucent) == c_IsTranslucent) {
    vec4 l_WBOITColor = o_Albedo;
    float l_FragVertDist = abs(vars.v_WorldViewProjVertPos.z) / max(abs(_EyePos.z), 0.00001);
    float l_FragDist = clamp(0.03 / (1e-5 + pow(l_FragVertDist, 4.0)), 1e-2, 3e3);
    float l_Weight = max(min(1.0, max(max(l_WBOITColor.r, l_WBOITColor.g), l_WBOITColor.b) * LOCALS.Alpha), LOCALS.Alpha) * l_FragDist;
    // No resolve divides the sums afterwards: the glass is laid straight over the picture.
    if ((_Options & c_PlainGlass) == c_PlainGlass) l_Weight = 1.0;
    o_Albedo = vec4(l_WBOITColor.rgb * LOCALS.Alpha, LOCALS.Alpha) * l_Weight;
    o_Alpha = LOCALS.Alpha;
    o_Emissive = LOCALS.Emissive;
  } else {
    o_Position = vec4(LOCALS.TransfVertPos.xyz, vars.v_WorldViewProjVertPos.z);
    o_Normals = LOCALS.Normal.xyz;
    o_Emissive = LOCALS.Emissive;
    o_Alpha = 1.0;
  }

//@@ AlphaCutoff
  if ((_Material[0]._AlphaCutoff.x > 0.01) && (LOCALS.BaseColor.a < _Material[0]._AlphaCutoff.y)){ discard; }
