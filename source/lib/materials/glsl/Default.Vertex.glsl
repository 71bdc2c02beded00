//@@ EmptyLine

//@@ VertexPosition
  LOCALS.Position = vec4(a_Position, 1.0);
//@@ DisplacementGet
  LOCALS.Displace = vec4(texture(_DisplacementMapTexture, a_TexCoord0).rgb, 0.0);
  LOCALS.Displace = _Material[0]._Displacement.w * (vec4(a_Normal, 0.0) * LOCALS.Displace * vec4(_Material[0]._Displacement.xyz, 0.0));
//@@ DisplacementApply
  LOCALS.Position += LOCALS.Displace;

//@@ ClippingPlaneGet
  LOCALS.ClippingPlane = _ClippingPlane;
//@@ VertexOutput
  LOCALS.TransfVertexPos = TransformModel(LOCALS.Position);
  LOCALS.TransfVertexPos.xyz = LOCALS.TransfVertexPos.xyz / LOCALS.TransfVertexPos.w;
  LOCALS.WorldViewProjVertPos = TransformModelViewProjection(LOCALS.Position);
  LOCALS.TexCoord0 = a_TexCoord0;
  LOCALS.Color0 = a_Color;
//@@ TangentFrameModelMatrix
  LOCALS.Normal = normalize(a_ModelMatrix * vec4(a_Normal, 0.0)).xyz;
  LOCALS.Tangent = normalize(a_ModelMatrix * vec4(a_Tangent, 0.0)).xyz;
  LOCALS.Binormal = cross(a_Normal, a_Tangent);
  LOCALS.Binormal = normalize(a_ModelMatrix * vec4(LOCALS.Binormal, 0.0)).xyz;

//@@ TangentFrameNormalMatrix
  LOCALS.Normal = TransformModelNormal(a_Normal);
  LOCALS.Tangent = TransformModelNormal(a_Tangent);
  LOCALS.Binormal = TransformModelNormal(cross(a_Normal, a_Tangent));

//@@ ReflectionCoords
  vars.v_ReflProjTextureCoords = (_PassData[0]._ReflectTextureMatrix * a_ModelMatrix) * LOCALS.Position;
//@@ RefractionCoords
  vars.v_RefrProjTextureCoords = (_PassData[0]._RefractTextureMatrix * a_ModelMatrix) * LOCALS.Position;
//@@ ClipDistanceOutput
  vars.v_ClipDistance = dot(vec4(LOCALS.TransfVertexPos.xyz, 1.0), LOCALS.ClippingPlane);
//@@ TangentFrameOutput
  vars.v_TBN = mat3(LOCALS.Tangent, LOCALS.Binormal, LOCALS.Normal);
  vars.v_TBN_UT = mat3(a_Tangent, cross(a_Normal, a_Tangent), a_Normal);

//@@ TexCoordOutput
  vars.v_TexCoord0 = LOCALS.TexCoord0;
//@@ ColorOutput
  vars.v_Color0 = LOCALS.Color0;
//@@ PositionOutput
  vars.v_VertPos = LOCALS.Position;
  vars.v_TransfVertPos = LOCALS.TransfVertexPos.xyz;
  vars.v_WorldViewProjVertPos = LOCALS.WorldViewProjVertPos;
  gl_Position = LOCALS.WorldViewProjVertPos;
//@@ PointSize
  const float SIZE_MULTIPLIER = 2.0;
  float l_Aspect = _ViewSize.x / max(_ViewSize.y, 1.0);
  float l_SpriteDist = (LOCALS.WorldViewProjVertPos.w == 0.0) ? 0.00001 : LOCALS.WorldViewProjVertPos.w;
  gl_PointSize = ((a_Binormal.x * SIZE_MULTIPLIER * l_Aspect) / l_SpriteDist) * l_Aspect;
//@@ TransformFunctions
vec4 TransformModel(vec4 p_Position)
{
  return a_ModelMatrix * p_Position;
}

vec4 TransformModelViewProjection(vec4 p_Position)
{
  return _ProjectionMatrix * _ViewMatrix * a_ModelMatrix * p_Position;
}

vec3 TransformModelNormal(vec3 p_Normal)
{
  return normalize(transpose(inverse(mat3(a_ModelMatrix))) * p_Normal);
}

//@@ TexturePackedNormalFunctions
vec3 Texture_GetNormal(sampler2D p_NormalMap, vec2 p_TexCoord)
{
  return Common_UnpackNormal(tex2D(p_NormalMap, p_TexCoord).rgb);
}

vec4 Texture_GetColor(sampler2D p_ColorMap, vec2 p_TexCoord)
{
  return tex2D(p_ColorMap, p_TexCoord);
}

