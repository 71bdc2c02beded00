/*
 * Turns shader-node declarations into GLSL source text: variables, constants, layout-located ins
 * and outs, structs, the std140 "ShaderData" uniform block, vertex attributes, stage in/out
 * variables, per-stage locals, texture uniforms and the main function. Each struct-like node
 * declares its members once in its constructor through Member, tagging them with defines.
 * ActiveMembers then keeps, in declaration order, those whose Defined and NotDefined checks both
 * pass, and each ToString prints them. Values reach the text through FormatGLSLValue, which writes
 * integers, booleans, floats, vectors, colours and matrices as GLSL literals or constructors.
 */
#include "Vorlane.Material.Default.GLSL.Declarations.h"

#include "Vorlane.Material.Snippets.h"
#include "Vorlane.Platform.Colors.h"
#include "Vorlane.Platform.Math.h"
#include "Vorlane.Platform.Vectors.h"

#include <charconv>
#include <fmt/format.h>

namespace Vorlane {

using VT = TVorlaneShaderNodeVariableType;

namespace {

// Indexed by the numeric value of TVorlaneShaderNodeVariableType, so the order of words follows
// the order of that enumeration; index 0 has no word.
constexpr const char* kTypeWords[] = {
    nullptr, "int", "float", "bool", "bvec2", "bvec3", "bvec4", "ivec2", "ivec3", "ivec4", "uvec2",
    "uvec3", "uvec4", "vec2", "vec3", "vec4", "mat3", "mat4", "sampler2D", "samplerCube", "sampler3D", "struct"};

// Shortest text that reads back as the same single-precision value. Grouping is
// never used: a "," would change the argument count of a GLSL constructor.
std::string ShortestFloat(float AValue) {
  char Buffer[64];
  // With no format argument, to_chars writes the shortest text that reads back to the same value,
  // switching to exponent form when that is shorter; 64 characters hold any float or double.
  const auto Result = std::to_chars(Buffer, Buffer + sizeof(Buffer), AValue);
  return std::string(Buffer, Result.ptr);
}

// The double counterpart of ShortestFloat, used for values whose type is not single precision.
std::string ShortestDouble(double AValue) {
  char Buffer[64];
  const auto Result = std::to_chars(Buffer, Buffer + sizeof(Buffer), AValue);
  return std::string(Buffer, Result.ptr);
}

// A GLSL float literal: a decimal point is added before any exponent.
std::string FloatLiteral(std::string AText) {
  // Text that already has a point, an exponent or an "n" (to_chars writes "inf" and "nan") is
  // kept. Only an exponent without a point gets ".0" before the "e": "1e+20" becomes "1.0e+20",
  // while "1.5e-07" stays.
  if (AText.find_first_of(".eEn") != std::string::npos) {
    const auto E = AText.find_first_of("eE");
    if (E != std::string::npos && AText.find('.') == std::string::npos) AText.insert(E, ".0");
    return AText;
  }
  // Plain integer text gets a fraction so GLSL reads it as float: "1" becomes "1.0".
  return AText + ".0";
}

// A component of a vector constructor: at least two decimals, more when the
// value needs them to read back exactly (1 gives 1.00, 0.3333 stays 0.3333).
std::string Component(float AValue) {
  std::string Text = ShortestFloat(AValue);
  // Exponent and non-finite texts skip the padding below and only gain a point where needed:
  // 1E-10f gives "1e-10", then "1.0e-10".
  if (Text.find_first_of("eEn") != std::string::npos) return FloatLiteral(Text);
  const auto Dot = Text.find('.');
  if (Dot == std::string::npos) return Text + ".00";
  // Pads to two decimals: "0.5" gives "0.50", "-1" (no point, handled above) gives "-1.00", and
  // "0.3333" already has four and stays.
  if (Text.size() - Dot - 1 < 2) Text.append(2 - (Text.size() - Dot - 1), '0');
  return Text;
}

// Joins the components with ", " for a vector or matrix constructor.
std::string Components(std::initializer_list<float> AValues) {
  std::string Result;
  for (float V : AValues) {
    if (!Result.empty()) Result += ", ";
    Result += Component(V);
  }
  return Result;
}

std::string FormatValue(const TValue& AValue) {
  switch (AValue.Kind()) {
  case TTypeKind::tkInteger:
  // Both integer kinds are printed through the 64-bit value, with no suffix.
  case TTypeKind::tkInt64: return std::to_string(AValue.AsInt64());
  case TTypeKind::tkEnumeration:
    // Of the enumerations, only booleans have a GLSL literal; any other enumeration goes to Abort.
    if (AValue.TypeInfo()->IsBoolean()) return AValue.AsOrdinal() != 0 ? "true" : "false";
    Abort("invalid constant value type");
  case TTypeKind::tkFloat:
    // The value's declared float type picks the text: a single 0.1 prints "0.1" rather than the
    // longer text of the same number widened to double.
    return FloatLiteral(AValue.TypeInfo()->FloatType() == TFloatType::ftSingle
                            ? ShortestFloat(static_cast<float>(AValue.AsExtended()))
                            : ShortestDouble(AValue.AsExtended()));
  case TTypeKind::tkRecord:
    if (AValue.IsType<TPoint>()) {
      const auto P = AValue.AsType<TPoint>();
      // TPoint holds integers, so it becomes ivec2 with plain integer components.
      return fmt::format("ivec2({}, {})", P.X, P.Y);
    }
    if (AValue.IsType<TPointF>()) {
      const auto P = AValue.AsType<TPointF>();
      return "vec2(" + Components({P.X, P.Y}) + ")";
    }
    if (AValue.IsType<TPoint3D>()) {
      const auto P = AValue.AsType<TPoint3D>();
      return "vec3(" + Components({P.X, P.Y, P.Z}) + ")";
    }
    if (AValue.IsType<TVector3D>()) {
      const auto V = AValue.AsType<TVector3D>();
      return "vec4(" + Components({V.X, V.Y, V.Z, V.W}) + ")";
    }
    if (AValue.IsType<TAlphaColorF>()) {
      const auto C = AValue.AsType<TAlphaColorF>();
      return "vec4(" + Components({C.R, C.G, C.B, C.A}) + ")";
    }
    if (AValue.IsType<TMatrix>()) {
      // The fields go in the order m11, m12, m13, m21 and so on. A GLSL matrix constructor fills
      // column by column, so m11..m13 become the first column.
      const auto M = AValue.AsType<TMatrix>();
      return "mat3(" + Components({M.m11, M.m12, M.m13, M.m21, M.m22, M.m23, M.m31, M.m32, M.m33}) + ")";
    }
    if (AValue.IsType<TMatrix3D>()) {
      const auto M = AValue.AsType<TMatrix3D>();
      return "mat4(" +
             Components({M.m11, M.m12, M.m13, M.m14, M.m21, M.m22, M.m23, M.m24, M.m31, M.m32, M.m33, M.m34, M.m41,
                         M.m42, M.m43, M.m44}) +
             ")";
    }
    Abort("invalid constant value type");
  default: break;
  }
  // Reached for kinds the switch does not handle; an empty value is named "<empty>" in the
  // message.
  const std::string TypeName = AValue.IsEmpty() ? std::string("<empty>") : AValue.TypeInfo()->Name();
  Abort(fmt::format("invalid constant value type \"{}\" [{}]", TypeName, static_cast<int>(AValue.Kind())));
}

} // namespace

std::string GLSLTypeName(const TVorlaneShaderNodeVariable& ADefinition) {
  // stCustom is checked before the range test, so its number never indexes kTypeWords; its text is
  // the definition's own TypeName, such as "Light".
  const auto Index = static_cast<std::size_t>(ADefinition._Type);
  if (ADefinition._Type == VT::stCustom) return ADefinition.TypeName;
  if (Index >= std::size(kTypeWords)) throw Exception("failed to serialize variable type - invalid variable type");
  return kTypeWords[Index];
}

// Builds "[type ]name[subscript][ = value]". For a float definition named Attenuation with default
// 1.0f and both flags set, the result is "float Attenuation = 1.0".
std::string FormatGLSLVariable(const TVorlaneShaderNodeVariable& ADefinition, const TValue& AValue, bool AWithType,
                               bool AWithValue) {
  std::string Result;
  if (AWithType) Result += GLSLTypeName(ADefinition) + " ";
  Result += ADefinition.Name;
  // An array gets its count as subscript ("_Lights[32]"); a struct-typed non-array gets "{}" after
  // its name instead.
  if (ADefinition.IsArray)
    Result += "[" + std::to_string(ADefinition.ArrayCount) + "]";
  else if (ADefinition._Type == VT::stStruct)
    Result += "{}";
  if (AWithValue) {
    // The value passed in wins over the definition's default; with both empty there is no
    // initializer.
    if (!AValue.IsEmpty())
      Result += " = " + FormatGLSLValue(AValue);
    else if (!ADefinition.Value.IsEmpty())
      Result += " = " + FormatGLSLValue(ADefinition.Value);
  }
  return Result;
}

std::string FormatGLSLValue(const TValue& AValue) {
  // Any error raised while formatting is rethrown with the "failed to serialize constant value:"
  // prefix.
  try {
    return FormatValue(AValue);
  } catch (const std::exception& E) {
    throw Exception(fmt::format("failed to serialize constant value: {}", E.what()));
  }
}

// Accepts a letter or "_" followed by letters, digits and "_", optionally closed by one subscript
// of digits. "PoolTexture[3]" passes; "a[]" (nothing between the brackets), "a[1][2]" (the "][" is
// not a digit) and "1a" fail.
bool IsGLSLIdentifier(const std::string& AName) {
  auto IsStart = [](char C) { return (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z') || C == '_'; };
  auto IsDigit = [](char C) { return C >= '0' && C <= '9'; };
  std::size_t I = 0;
  if (AName.empty() || !IsStart(AName[0])) return false;
  while (I < AName.size() && (IsStart(AName[I]) || IsDigit(AName[I]))) ++I;
  if (I == AName.size()) return true;
  // One subscript "[n]" may close the name (sampler arrays).
  if (AName[I] != '[' || AName.back() != ']' || I + 2 >= AName.size()) return false;
  for (std::size_t J = I + 1; J + 1 < AName.size(); ++J)
    if (!IsDigit(AName[J])) return false;
  return true;
}

// ---- Simple nodes ---------------------------------------------------------------------

std::string TVorlaneGLSLPragma::ToString() const { return std::string(GLSLSnippet(TGLSLSnippet::Header)); }

std::unique_ptr<TVorlaneGLSLVariable> TVorlaneGLSLVariable::Build(TVorlaneNodeBuilder* ABuilder,
                                                                  const std::string& AName,
                                                                  TVorlaneShaderNodeVariableType AType) {
  // The definition names the variable, is not an array (count 0) and leaves its other fields
  // empty.
  auto Result = std::make_unique<TVorlaneGLSLVariable>(ABuilder);
  Result->SetId(AName);
  Result->Definition() = {AName, AType, {}, {}, false, 0};
  return Result;
}

std::string TVorlaneGLSLVariable::ToString() const {
  // Prints type, name and the conditional value, or the definition's default when that is empty.
  return FormatGLSLVariable(Definition(), GetConditionalValue(), true, true);
}

std::unique_ptr<TVorlaneGLSLConstantValue> TVorlaneGLSLConstantValue::Build(TVorlaneNodeBuilder* ABuilder,
                                                                            const std::string& AName,
                                                                            const TValue& AValue) {
  // A constant keeps its value on the node; the id is the name it is referred to by.
  auto Result = std::make_unique<TVorlaneGLSLConstantValue>(ABuilder);
  Result->SetId(AName);
  Result->SetValue(AValue);
  return Result;
}

std::string TVorlaneGLSLLayoutLocation::ToString() const {
  // A layout node cannot print without the variable it places.
  if (!FVariable) throw Exception("layout location, missing variable declaration");
  const std::string Variable = FVariable->ToString();
  switch (FKind) {
  // An output with a location is followed by a blank line, an input by a single line end, for
  // example "layout (location = 0) out vec4 FragColor;".
  case TVorlaneGLSLLayoutKind::LayoutOutput:
    return FIsLayout ? fmt::format("layout (location = {}) out {};\r\n\r\n", FIndex, Variable)
                     : fmt::format("out {};\r\n", Variable);
  case TVorlaneGLSLLayoutKind::LayoutInput:
    return FIsLayout ? fmt::format("layout (location = {}) in {};\r\n", FIndex, Variable)
                     : fmt::format("in {};\r\n", Variable);
  }
  // Reached only for an FKind outside the two cases above.
  throw Exception("invalid kind of layout location");
}

// ---- Structs ---------------------------------------------------------------------------

std::unique_ptr<TVorlaneVariableNode> TVorlaneGLSLStructType::NewVariable() {
  // Struct members are plain GLSL variables built on the struct's own builder.
  return std::make_unique<TVorlaneGLSLVariable>(Builder());
}

// Adds one declaration and tags it. A define written with a leading "!" is stored as a not-define,
// so "!VARYING_STRUCTS" keeps the member only while VARYING_STRUCTS is not defined. A positive
// AArrayCount makes the member an array of that size.
TVorlaneVariableNode* TVorlaneGLSLStructType::Member(const std::string& AName, TVorlaneShaderNodeVariableType AType,
                                                     std::initializer_list<const char*> ADefines,
                                                     const TValue& AValue, const std::string& ATypeName,
                                                     int AArrayCount) {
  auto* Node = AddDeclaration(AName, AType, ATypeName, AArrayCount > 0, AArrayCount, AValue);
  for (const char* Define : ADefines) {
    if (Define[0] == '!')
      Node->AddNotDefine(Define + 1);
    else
      Node->AddDefine(Define);
  }
  return Node;
}

// Keeps children that pass both define checks and are variable nodes, in declaration order; the
// ToString methods print exactly this list.
std::vector<const TVorlaneVariableNode*> TVorlaneGLSLStructType::ActiveMembers() const {
  std::vector<const TVorlaneVariableNode*> Result;
  for (const auto& Child : Nodes())
    if (Child && Child->Defined() && Child->NotDefined())
      if (const auto* Variable = dynamic_cast<const TVorlaneVariableNode*>(Child.get())) Result.push_back(Variable);
  return Result;
}

std::string TVorlaneGLSLStructType::ToString() const {
  // Struct members are printed without values, since a GLSL struct declaration cannot give its
  // members initializers.
  std::string Result = "struct " + Id() + "{\r\n";
  for (const auto* Member : ActiveMembers())
    Result += "  " + FormatGLSLVariable(Member->Definition(), {}, true, false) + ";\r\n";
  return Result + "};\r\n\r\n";
}

// Fifteen members: the type, six vec4 terms, seven float terms and the enabled flag. The block
// declares 32 of these, the same limit FillShaderDataLights packs the enabled lights to.
TVorlaneGLSLLightType::TVorlaneGLSLLightType(TVorlaneNodeBuilder* ABuilder) : TVorlaneGLSLStructType(ABuilder) {
  SetId("Light");
  Member("_LightType", VT::stInt);
  for (const char* Name : {"_Position", "_Direction", "_Ambient", "_Diffuse", "_Specular", "_Scattering"})
    Member(Name, VT::stVec4);
  for (const char* Name : {"_SpotCutOff", "_SpotCosCutoff", "_SpotExponent", "_ConstantAttenuation",
                           "_LinearAttenuation", "_QuadraticAttenuation", "_Intensity"})
    Member(Name, VT::stFloat);
  Member("_Enabled", VT::stInt);
}

// Text of the Light struct from a temporary node that has no builder.
std::string GLSLLightStruct() { return TVorlaneGLSLLightType(nullptr).ToString(); }

TVorlaneGLSLTextureType::TVorlaneGLSLTextureType(TVorlaneNodeBuilder* ABuilder) : TVorlaneGLSLStructType(ABuilder) {
  SetId("Texture");
  Member("_Feature", VT::stVec4);
  Member("_Tiling", VT::stVec2);
}

// The 16-element _Texture array matches the 16 tilings ApplyPoolTextures and FillShaderDataPool
// write at most.
TVorlaneGLSLMaterialType::TVorlaneGLSLMaterialType(TVorlaneNodeBuilder* ABuilder) : TVorlaneGLSLStructType(ABuilder) {
  SetId("Material");
  for (const char* Name : {"_Emissive", "_Ambient", "_Diffuse", "_Specular", "_Clipping"}) Member(Name, VT::stVec4);
  Member("_AlphaCutoff", VT::stVec2);
  Member("_Displacement", VT::stVec4);
  Member("_Features", VT::stVec4);
  Member("_Shininess", VT::stFloat);
  Member("_Textures", VT::stInt);
  Member("_PoolTexturesOffset", VT::stInt);
  Member("_PoolTextures", VT::stInt);
  Member("_Texture", VT::stCustom, {}, {}, "Texture", 16);
}

TVorlaneGLSLPassDataType::TVorlaneGLSLPassDataType(TVorlaneNodeBuilder* ABuilder) : TVorlaneGLSLStructType(ABuilder) {
  SetId("PassData");
  // Eight shadow matrices, one for each slot ShadowMapTexture0 to ShadowMapTexture7 that
  // ApplyShadowMaps parses.
  Member("_ShadowMapMatrix", VT::stMat44, {}, {}, {}, 8);
  Member("_ReflectTextureMatrix", VT::stMat44);
  Member("_RefractTextureMatrix", VT::stMat44);
  for (const char* Name : {"_ReflectionPower", "_RefractionPower", "_TranslucentDistance", "_NormalIntensity"})
    Member(Name, VT::stFloat);
  Member("_ParallaxLevels", VT::stInt);
  for (const char* Name : {"_PBRMetallic", "_PBRRoughness", "_PBRAO"}) Member(Name, VT::stFloat);
}

std::string TVorlaneGLSLUBO::ToString() const {
  // "{{" is fmt's escape for a literal brace. Under std140, members are laid out in declaration
  // order, so the order of Member calls in a block's constructor fixes the offsets the
  // "ShaderData" buffer is read at.
  std::string Result = fmt::format("layout (binding={}, std140) uniform {}{{\r\n", FBinding, Id());
  for (const auto* Member : ActiveMembers()) {
    const auto* Declaration = static_cast<const TVorlaneDeclarationNode*>(Member);
    Result += "  " + FormatGLSLVariable(Member->Definition(), Declaration->GetConditionalValue(), true, true) + ";\r\n";
  }
  return Result + "};\r\n\r\n";
}

// _Material and _PassData are declared as one-element arrays of their struct types, so they print
// as "_Material[1]" and "_PassData[1]".
TVorlaneGLSLUBOShaderData::TVorlaneGLSLUBOShaderData(TVorlaneNodeBuilder* ABuilder) : TVorlaneGLSLUBO(ABuilder) {
  SetId("ShaderData");
  for (const char* Name :
       {"_ModelMatrix", "_ModelViewProjectionMatrix", "_ModelNormalMatrix", "_ViewMatrix", "_ProjectionMatrix"})
    Member(Name, VT::stMat44);
  Member("_TimeInfo", VT::stVec4);
  Member("_EyePos", VT::stVec4);
  Member("_ViewDir", VT::stVec3);
  Member("_ShadingModel", VT::stInt);
  Member("_Material", VT::stCustom, {}, {}, "Material", 1);
  Member("_Lights", VT::stCustom, {}, {}, "Light", 32);
  Member("_LightsCount", VT::stInt);
  Member("_Options", VT::stInt);
  Member("_ShadingIntensity", VT::stFloat);
  Member("_Brightness", VT::stFloat);
  Member("_FogMode", VT::stInt);
  for (const char* Name : {"_FogDensity", "_FogStart", "_FogEnd"}) Member(Name, VT::stFloat);
  for (const char* Name : {"_FogColor", "_FrustumMin", "_FrustumMax", "_SceneMin", "_SceneMax", "_BoundaryMin",
                           "_BoundaryMax", "_ViewSize", "_ClippingPlane"})
    Member(Name, VT::stVec4);
  Member("_PassData", VT::stCustom, {}, {}, "PassData", 1);
}

// Vertex inputs, each with an "a_" name. The node gets no id of its own, because ToString prints
// bare declarations rather than a struct.
TVorlaneGLSLAttributesNode::TVorlaneGLSLAttributesNode(TVorlaneNodeBuilder* ABuilder)
    : TVorlaneGLSLStructType(ABuilder) {
  Member("a_Position", VT::stVec3);
  Member("a_Normal", VT::stVec3);
  for (const char* Name : {"a_Color", "a_Color1", "a_Color2", "a_Color3"}) Member(Name, VT::stVec4);
  for (const char* Name : {"a_TexCoord0", "a_TexCoord1", "a_TexCoord2", "a_TexCoord3"}) Member(Name, VT::stVec2);
  Member("a_Binormal", VT::stVec3);
  Member("a_Tangent", VT::stVec3);
  Member("a_ModelMatrix", VT::stMat44);
}

std::string TVorlaneGLSLAttributesNode::ToString() const {
  // GLSL 4.30 has no "attribute" qualifier; the builders keep INOUTVARS.
  const std::string Qualifier = "in ";
  std::string Result;
  for (const auto* Member : ActiveMembers()) {
    const auto* Declaration = static_cast<const TVorlaneDeclarationNode*>(Member);
    Result += Qualifier + FormatGLSLVariable(Member->Definition(), Declaration->GetConditionalValue(), true, true) +
              ";\r\n";
  }
  return Result + "\r\n";
}

// Values passed between stages, named "v_". Texture coordinates 1 to 3, the projective reflection
// and refraction coordinates and the clip distance exist only under their defines.
TVorlaneGLSLInOutNode::TVorlaneGLSLInOutNode(TVorlaneNodeBuilder* ABuilder, TVorlaneGLSLInOutMode AMode)
    : TVorlaneGLSLStructType(ABuilder), FMode(AMode) {
  Member("v_VertPos", VT::stVec4);
  Member("v_TransfVertPos", VT::stVec3);
  Member("v_WorldViewProjVertPos", VT::stVec4);
  Member("v_TexCoord0", VT::stVec2);
  Member("v_TexCoord1", VT::stVec2, {"USE_TEXCOORD1"});
  Member("v_TexCoord2", VT::stVec2, {"USE_TEXCOORD2"});
  Member("v_TexCoord3", VT::stVec2, {"USE_TEXCOORD3"});
  Member("v_Color0", VT::stVec4);
  Member("v_TBN", VT::stMat33);
  Member("v_TBN_UT", VT::stMat33);
  Member("v_ReflProjTextureCoords", VT::stVec4, {"REFLECTION"});
  // Refraction samples its pass projectively, like reflection.
  Member("v_RefrProjTextureCoords", VT::stVec4, {"REFRACTION"});
  Member("v_ClipDistance", VT::stFloat, {"CLIPPINGPLANE"});
  Member("v_ViewDir", VT::stVec3, {"!VARYING_STRUCTS"});
}

std::string TVorlaneGLSLInOutNode::ToString() const {
  // GLSL 4.30 has no "varying" qualifier; the builders keep INOUTVARS.
  std::string Qualifier;
  // The same member list is printed as "out" for one stage and "in" for the next; any other mode
  // is refused.
  switch (FMode) {
  case TVorlaneGLSLInOutMode::VaryingIn: Qualifier = "in "; break;
  case TVorlaneGLSLInOutMode::VaryingOut: Qualifier = "out "; break;
  default: throw Exception("invalid output/input indicator");
  }
  std::string Result;
  const auto Members = ActiveMembers();
  auto Line = [](const TVorlaneVariableNode* AMember) {
    const auto* Declaration = static_cast<const TVorlaneDeclarationNode*>(AMember);
    return FormatGLSLVariable(AMember->Definition(), Declaration->GetConditionalValue(), true, true) + ";\r\n";
  };
  // With VARYING_STRUCTS defined, all members are wrapped in struct TVaryingStruct and declared
  // once as "vars". Otherwise each member gets its own qualified line, which is also the only case
  // in which v_ViewDir is active.
  if (Builder()->Defined("VARYING_STRUCTS")) {
    Result += "struct TVaryingStruct{\r\n";
    for (const auto* Member : Members) Result += "  " + Line(Member);
    Result += "};\r\n" + Qualifier + "TVaryingStruct vars;\r\n";
  } else {
    for (const auto* Member : Members) Result += Qualifier + Line(Member);
  }
  return Result;
}

// Every member requires VERTEXSHADER, so none of them is active while building a fragment shader.
TVorlaneGLSLVertexShaderLocalsStructNode::TVorlaneGLSLVertexShaderLocalsStructNode(TVorlaneNodeBuilder* ABuilder)
    : TVorlaneGLSLLocalsStructNode(ABuilder) {
  Member("Position", VT::stVec4, {"VERTEXSHADER"});
  Member("TransfVertexPos", VT::stVec4, {"VERTEXSHADER"});
  Member("WorldViewProjVertPos", VT::stVec4, {"VERTEXSHADER"});
  Member("TexCoord0", VT::stVec2, {"VERTEXSHADER"});
  Member("TexCoord1", VT::stVec2, {"VERTEXSHADER", "USE_TEXCOORD1"});
  Member("TexCoord2", VT::stVec2, {"VERTEXSHADER", "USE_TEXCOORD2"});
  Member("TexCoord3", VT::stVec2, {"VERTEXSHADER", "USE_TEXCOORD3"});
  Member("Color0", VT::stVec4, {"VERTEXSHADER"});
  Member("Normal", VT::stVec3, {"VERTEXSHADER"});
  Member("Tangent", VT::stVec3, {"VERTEXSHADER"});
  Member("Binormal", VT::stVec3, {"VERTEXSHADER"});
  Member("Displace", VT::stVec4, {"VERTEXSHADER", "DISPLACEMENT"});
  Member("ClippingPlane", VT::stVec4, {"VERTEXSHADER", "CLIPPINGPLANE"});
}

TVorlaneGLSLFragmentShaderLocalsStructNode::TVorlaneGLSLFragmentShaderLocalsStructNode(
    TVorlaneNodeBuilder* ABuilder)
    : TVorlaneGLSLLocalsStructNode(ABuilder) {
  // These defaults become the starting values that TVorlaneGLSLLocalsNode writes into LOCALS.
  const TValue Zero3 = TValue::From(TPoint3D{0, 0, 0});
  const TValue One3 = TValue::From(TPoint3D{1, 1, 1});
  Member("LightDir", VT::stVec4, {"LIGHTING"});
  Member("LightVec", VT::stVec3, {"LIGHTING"});
  Member("LightType", VT::stInt, {"LIGHTING"});
  Member("LightDist", VT::stFloat, {"LIGHTING"});
  Member("Attenuation", VT::stFloat, {"LIGHTING"}, TValue::From(1.0f));
  Member("SceneAttenuation", VT::stFloat, {"LIGHTING"}, TValue::From(0.0f));
  // Light sums start at zero. Under DEFERRED they start at one, so a surface lit by nothing keeps
  // its base colour.
  for (const char* Name : {"Ambient", "Diffuse", "Specular"}) {
    auto* Node = Member(Name, VT::stVec3, {"LIGHTING"}, Zero3);
    Node->SetConditionalValue("DEFERRED", One3);
  }
  // Emissive starts at zero with or without DEFERRED.
  Member("Emissive", VT::stVec3, {}, Zero3)->SetConditionalValue("DEFERRED", Zero3);
  Member("TexCoord0", VT::stVec2, {"USE_TEXTURE"});
  Member("TexCoord1", VT::stVec2, {"USE_TEXCOORD1", "USE_TEXTURE"});
  Member("TexCoord2", VT::stVec2, {"USE_TEXCOORD2", "USE_TEXTURE"});
  Member("TexCoord3", VT::stVec2, {"USE_TEXCOORD3", "USE_TEXTURE"});
  Member("TransfVertPos", VT::stVec3);
  Member("FragDepth", VT::stFloat);
  Member("Normal", VT::stVec3);
  Member("FragViewDir", VT::stVec3);
  Member("SpecularColor", VT::stVec3, {"LIGHTING"}, Zero3);
  Member("BaseColor", VT::stVec4, {}, TValue::From(TAlphaColorF{1, 1, 1, 1}));
  Member("SumColor", VT::stVec3, {}, One3);
  Member("Alpha", VT::stFloat, {}, TValue::From(1.0f));
  Member("Shading", VT::stVec2, {"LIGHTING"});
  // The shadow factor starts lit: without lights, or before the first one, nothing is in shadow.
  Member("ShadowSum", VT::stFloat, {"LIGHTING", "SHADOW"}, TValue::From(1.0f));
  // The bump factors start at (1, 1), which prints as "vec2(1.00, 1.00)".
  Member("BumpSum", VT::stVec2, {}, TValue::From(TPointF{1, 1}));
}

std::unique_ptr<TVorlaneVariableNode> TVorlaneGLSLLocalsNode::NewVariable() {
  return std::make_unique<TVorlaneGLSLVariable>(Builder());
}

// With a struct attached, the output is one assignment per active member that has a value, without
// its type: "  LOCALS.Attenuation = 1.0;". Members without any value are left to the shader code.
std::string TVorlaneGLSLLocalsNode::ToString() const {
  std::string Result;
  if (FStruct) {
    for (const auto& Child : FStruct->Nodes()) {
      if (!Child || !Child->Defined() || !Child->NotDefined()) continue;
      const auto* Member = dynamic_cast<const TVorlaneVariableNode*>(Child.get());
      if (!Member) continue;
      const TValue Conditional = Member->GetConditionalValue();
      // A conditional value wins over the default; when both are empty, no line is written.
      if (Conditional.IsEmpty() && Member->Definition().Value.IsEmpty()) continue;
      Result += "  LOCALS." + FormatGLSLVariable(Member->Definition(), Conditional, false, true) + ";\r\n";
    }
    return Result;
  }
  // Without a struct, each active child's own text becomes one statement.
  for (const auto& Child : Nodes())
    if (Child && Child->Defined() && Child->NotDefined()) Result += "  " + Child->ToString() + ";\r\n";
  return Result;
}

std::string TVorlaneGLSLTextureUniformNode::ToString() const {
  const std::string& Name = Id();
  switch (FTextureKind) {
  // Each sampler's uniform name is the node id with a leading "_".
  case TVorlaneTextureKind::Texture2D: return fmt::format("uniform sampler2D _{};\r\n", Name);
  case TVorlaneTextureKind::Texture3D:
    // An unsigned 3D texture is read through usampler3D, whose lookups return unsigned integers.
    return fmt::format(fmt::runtime(FIsUnsigned ? "uniform usampler3D _{};\r\n" : "uniform sampler3D _{};\r\n"), Name);
  case TVorlaneTextureKind::CubeMap: return fmt::format("uniform samplerCube _{};\r\n", Name);
  case TVorlaneTextureKind::ImageTexture3D:
    // An unsigned image needs an integer format; both forms end their line.
    return fmt::format(fmt::runtime(FIsUnsigned ? "layout(rgba8ui) uniform uimage3D _{};\r\n"
                                   : "layout(rgba8) uniform image3D _{};\r\n"),
                       Name);
  // A pool declared as a sampler array is read through sampler2DArray, one layer for each element.
  case TVorlaneTextureKind::Array2D: return fmt::format("uniform sampler2DArray _{};\r\n", Name);
  }
  // A kind outside the switch declares nothing.
  return {};
}

std::string TVorlaneGLSLMainNode::ToString() const {
  // LOCALS is declared first, so the assignments and code of the children that follow can use it.
  return "void main(){\r\n  TLocals LOCALS;\r\n" + TVorlaneCompositeNode::ToString() + "}\r\n";
}

} // namespace Vorlane
