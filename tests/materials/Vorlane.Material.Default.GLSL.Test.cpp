// The GLSL text of the generated programs without a GPU: the formatters, the
// driver defines and the shape of the programs for representative define sets.

#include "Vorlane.Material.Default.GLSL.h"
#include "Vorlane.Material.Default.Source.h"
#include "Vorlane.Platform.FreeLater.h"

#include <gtest/gtest.h>

using namespace Vorlane;
using VT = TVorlaneShaderNodeVariableType;

namespace {

TVorlaneDriverInfoProvider NoDriver() {
  return [] { return TVorlaneDriverInfo{}; };
}

bool Contains(const std::string& AText, const std::string& APart) { return AText.find(APart) != std::string::npos; }

} // namespace

TEST(GLSLFormatTest, ConstantsReadBackAndStayValidGLSL) {
  EXPECT_EQ(FormatGLSLValue(TValue::From(3)), "3");
  EXPECT_EQ(FormatGLSLValue(TValue::From(std::int64_t{-7})), "-7");
  EXPECT_EQ(FormatGLSLValue(TValue::From(2.0f)), "2.0");
  EXPECT_EQ(FormatGLSLValue(TValue::From(1.5f)), "1.5");
  EXPECT_EQ(FormatGLSLValue(TValue::From(0.1f)), "0.1");
  EXPECT_EQ(FormatGLSLValue(TValue::From(1e-5f)), "1.0e-05");
  EXPECT_EQ(FormatGLSLValue(TValue::From(true)), "true");
  EXPECT_EQ(FormatGLSLValue(TValue::From(TPoint{1, -2})), "ivec2(1, -2)");
  EXPECT_EQ(FormatGLSLValue(TValue::From(TPointF{1, 0.5f})), "vec2(1.00, 0.50)");
  // No digit grouping, and as many decimals as the value needs.
  EXPECT_EQ(FormatGLSLValue(TValue::From(TPoint3D{0.3333f, 0, 1000})), "vec3(0.3333, 0.00, 1000.00)");
  EXPECT_EQ(FormatGLSLValue(TValue::From(TAlphaColorF{1, 1, 1, 1})), "vec4(1.00, 1.00, 1.00, 1.00)");
  try {
    (void)FormatGLSLValue(TValue::From(std::string("x")));
    FAIL();
  } catch (const Exception& E) {
    EXPECT_EQ(E.Message().rfind("failed to serialize constant value: invalid constant value type \"", 0), 0u);
  }
}

TEST(GLSLFormatTest, VariablesAndIdentifiers) {
  TVorlaneShaderNodeVariable Int{"i", VT::stInt, {}, {}, false, 0};
  EXPECT_EQ(FormatGLSLVariable(Int, TValue::From(0), true, true), "int i = 0");
  TVorlaneShaderNodeVariable Array{"_Lights", VT::stCustom, "Light", {}, true, 32};
  EXPECT_EQ(FormatGLSLVariable(Array, {}, true, false), "Light _Lights[32]");
  TVorlaneShaderNodeVariable Struct{"s", VT::stStruct, {}, {}, false, 0};
  EXPECT_EQ(FormatGLSLVariable(Struct, {}, true, false), "struct s{}");
  TVorlaneShaderNodeVariable Bad{"b", static_cast<VT>(40), {}, {}, false, 0};
  EXPECT_THROW((void)FormatGLSLVariable(Bad, {}, true, false), Exception);
  for (const char* Good : {"Texture0", "_x", "PoolTexture[3]"}) EXPECT_TRUE(IsGLSLIdentifier(Good)) << Good;
  for (const char* Wrong : {"", "0a", "a b", "a;}", "x[", "x[]", "x[1]y", "Tex\n"}) EXPECT_FALSE(IsGLSLIdentifier(Wrong)) << Wrong;
}

TEST(GLSLFormatTest, TextureUniformsByKind) {
  TVorlaneGLSLTextureUniformNode Node(nullptr);
  EXPECT_EQ(Node.ToString(), "uniform sampler2D _Texture0;\r\n");
  Node.SetTextureKind(TVorlaneTextureKind::CubeMap);
  EXPECT_EQ(Node.ToString(), "uniform samplerCube _Texture0;\r\n");
  Node.SetTextureKind(TVorlaneTextureKind::ImageTexture3D);
  Node.SetIsUnsigned(true);
  EXPECT_EQ(Node.ToString(), "layout(rgba8ui) uniform uimage3D _Texture0;\r\n");
  Node.SetIsUnsigned(false);
  EXPECT_EQ(Node.ToString(), "layout(rgba8) uniform image3D _Texture0;\r\n");
}

TEST(GLSLBuilderTest, DriverStringsBecomeUpperCaseDefines) {
  auto Builder = TVorlaneNodeBuilder::Create<TVorlaneGLSLVertexShader>(nullptr, [] {
    return TVorlaneDriverInfo{"Mesa", "llvmpipe (LLVM 15)", "4.5 (Core Profile) Mesa", "gl_ext_a GL_ext_b"};
  });
  for (const char* Name : {"MSWINDOWS", "MESA", "LLVMPIPE (LLVM 15)", "4.5", "GL_EXT_A", "GL_EXT_B", "VERTEXSHADER",
                           "VARYING_STRUCTS", "INOUTVARS"})
    EXPECT_TRUE(Builder->Defined(Name)) << Name;
  EXPECT_EQ(Builder->Extensions().size(), 2u);
  auto Empty = TVorlaneNodeBuilder::Create<TVorlaneGLSLVertexShader>(nullptr, NoDriver());
  EXPECT_TRUE(Empty->Extensions().empty());
}

// The driver-info provider is caller code called while a builder is made for a
// material: the call pins the builder and its material, so a provider that frees the
// material's source directly ends the program on one line.
TEST(GLSLBuilderDeathTest, AProviderThatFreesTheMaterialEndsTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        auto* Source = Create<TVorlaneDefaultMaterialSource>(nullptr).release();
        auto Builder = TVorlaneNodeBuilder::Create<TVorlaneGLSLFragmentShader>(Source->DefaultMaterial(), [Source] {
          delete Source;
          return TVorlaneDriverInfo{};
        });
      },
      "TVorlaneDefaultMaterial was freed during Provider while that call still uses it: free it with FreeLater");
}

// Given to FreeLater instead, the source goes at the drain, after the builder was made
// whole: its program is the one a builder makes for a material that stays.
TEST(GLSLBuilderTest, AProviderGivesTheMaterialsSourceToFreeLater) {
  auto Kept = Create<TVorlaneDefaultMaterialSource>(nullptr);
  auto Plain = TVorlaneNodeBuilder::Create<TVorlaneGLSLFragmentShader>(Kept->DefaultMaterial(), NoDriver());
  auto* Source = Create<TVorlaneDefaultMaterialSource>(nullptr).release();
  const TGuardedPtr<TVorlaneDefaultMaterialSource> Watched(Source);
  auto Builder = TVorlaneNodeBuilder::Create<TVorlaneGLSLFragmentShader>(Source->DefaultMaterial(), [Source] {
    FreeLater(Source);
    return TVorlaneDriverInfo{};
  });
  EXPECT_EQ(Builder->Material(), Source->DefaultMaterial());
  EXPECT_TRUE(DrainFreeLater());
  EXPECT_EQ(Watched.Get(), nullptr);
  EXPECT_EQ(Builder->Material(), nullptr);
  EXPECT_EQ(Builder->ToString(), Plain->ToString());
}

TEST(GLSLBuilderTest, FreshFragmentProgram) {
  auto Builder = TVorlaneNodeBuilder::Create<TVorlaneGLSLFragmentShader>(nullptr, NoDriver());
  const std::string Text = Builder->ToString();
  EXPECT_EQ(Text.rfind("#version 430\r\n\r\n\r\n", 0), 0u);
  for (const char* Part : {"struct Light{", "struct Texture{", "struct Material{", "struct PassData{",
                           "struct TLocals{", "layout (binding=0, std140) uniform ShaderData{", "in TVaryingStruct vars;",
                           "float computeFog(", "void SurfaceShader(inout TLocals DATA){",
                           "layout (location = 4) out vec3 o_Emissive;", "  LOCALS.BaseColor = _Material[0]._Diffuse;",
                           "  const int c_IsTranslucent = 0x02;", "  LOCALS.SumColor = vec3(1.00, 1.00, 1.00);"})
    EXPECT_TRUE(Contains(Text, Part)) << Part;
  for (const char* Part : {"o_Components", "GetLightDir", "tex2D(", "for(", "LightDir"})
    EXPECT_FALSE(Contains(Text, Part)) << Part;

  Builder->AddDefine("DEFERRED");
  Builder->AddDefine("LIGHTING");
  const std::string Deferred = Builder->ToString();
  EXPECT_TRUE(Contains(Deferred, "layout (location = 7) out vec3 o_Specular;"));
  EXPECT_TRUE(Contains(Deferred, "  LOCALS.Ambient = vec3(1.00, 1.00, 1.00);"));
  EXPECT_FALSE(Contains(Deferred, "for("));
  Builder->RemoveDefine("DEFERRED");
  EXPECT_TRUE(Contains(Builder->ToString(), "  for(int i = 0; i < _LightsCount; i++){\r\n"));
  EXPECT_TRUE(Contains(Builder->ToString(), "  LOCALS.Ambient = vec3(0.00, 0.00, 0.00);"));
}

TEST(GLSLBuilderTest, VertexProgramQualifiersAndOptionalSets) {
  auto Builder = TVorlaneNodeBuilder::Create<TVorlaneGLSLVertexShader>(nullptr, NoDriver());
  std::string Text = Builder->ToString();
  EXPECT_TRUE(Contains(Text, "in mat4 a_ModelMatrix;\r\n\r\n"));
  EXPECT_TRUE(Contains(Text, "out TVaryingStruct vars;"));
  EXPECT_TRUE(Contains(Text, "  LOCALS.TexCoord0 = a_TexCoord0;"));
  EXPECT_FALSE(Contains(Text, "tex2D")) << Text;
  EXPECT_FALSE(Contains(Text, "LOCALS.TexCoord2"));
  Builder->AddDefine("USE_TEXCOORD2");
  Text = Builder->ToString();
  EXPECT_TRUE(Contains(Text, "  vec2 v_TexCoord2;"));
  EXPECT_TRUE(Contains(Text, "  vars.v_TexCoord2 = LOCALS.TexCoord2;"));
  EXPECT_FALSE(Contains(Text, "LOCALS.TexCoord1"));
}

// The programs are GLSL 4.30: the modes that need the 1.x qualifiers or outputs
// are refused with a message and leave the builder as it was; without structured
// varyings every varying is declared and used by its own name.
TEST(GLSLBuilderTest, VaryingModesAndRefusedDefines) {
  auto Vertex = TVorlaneNodeBuilder::Create<TVorlaneGLSLVertexShader>(nullptr, NoDriver());
  auto Fragment = TVorlaneNodeBuilder::Create<TVorlaneGLSLFragmentShader>(nullptr, NoDriver());
  for (TVorlaneNodeBuilder* Builder : {static_cast<TVorlaneNodeBuilder*>(Vertex.get()), static_cast<TVorlaneNodeBuilder*>(Fragment.get())}) {
    const std::string Before = Builder->ToString();
    EXPECT_THROW(
        try { Builder->RemoveDefine("INOUTVARS"); } catch (const Exception& E) {
          EXPECT_EQ(E.Message(), "define required by glsl 4.30 programs: INOUTVARS");
          throw;
        },
        Exception);
    EXPECT_THROW(
        try { Builder->AddDefine("DEPRECATED"); } catch (const Exception& E) {
          EXPECT_EQ(E.Message(), "define not supported by glsl 4.30 programs: DEPRECATED");
          throw;
        },
        Exception);
    EXPECT_TRUE(Builder->Defined("INOUTVARS"));
    EXPECT_FALSE(Builder->Defined("DEPRECATED"));
    EXPECT_EQ(Builder->ToString(), Before);
  }

  Vertex->RemoveDefine("VARYING_STRUCTS");
  Fragment->RemoveDefine("VARYING_STRUCTS");
  const std::string VertexText = Vertex->ToString();
  const std::string FragmentText = Fragment->ToString();
  for (const char* Part : {"out vec4 v_VertPos;\r\n", "out vec3 v_ViewDir;\r\n", "  v_ViewDir = _ViewDir;\r\n",
                           "  v_TexCoord0 = LOCALS.TexCoord0;\r\n"})
    EXPECT_TRUE(Contains(VertexText, Part)) << Part;
  EXPECT_TRUE(Contains(FragmentText, "in mat3 v_TBN;\r\n"));
  EXPECT_TRUE(Contains(FragmentText, "  LOCALS.TransfVertPos = v_TransfVertPos.xyz;"));
  for (const std::string* Text : {&VertexText, &FragmentText}) {
    EXPECT_FALSE(Contains(*Text, "vars")) << *Text;
    EXPECT_FALSE(Contains(*Text, "TVaryingStruct"));
  }
}

// A program made for the kinds of light present leaves out the others' branches
// and calls; one made for draws without fog leaves out the blend. The functions
// stay declared: a user's surface function may call them.
TEST(GLSLBuilderTest, KnownLightKindsAndNoFogLeaveTheirBranchesOut) {
  auto Builder = TVorlaneNodeBuilder::Create<TVorlaneGLSLFragmentShader>(nullptr, NoDriver());
  Builder->AddDefine("LIGHTING");
  const std::string General = Builder->ToString();
  for (const char* Part : {"GetLightDir(i, ", "computeSpotFalloff(_Lights[i]", "getAttenuation(i, ",
                           "1.0 - computeFog(LOCALS."})
    EXPECT_TRUE(Contains(General, Part)) << Part;

  Builder->AddDefine("KNOWN_LIGHT_TYPES");
  Builder->AddDefine("POINT_LIGHTS");
  Builder->AddDefine("FOG_OFF");
  const std::string Point = Builder->ToString();
  EXPECT_TRUE(Contains(Point, "    LOCALS.LightDist = GetPointLightDir(i, vars.v_TransfVertPos, LOCALS.LightDir, "
                              "LOCALS.LightVec);\r\n    float l_Falloff = 1.0;\r\n"));
  EXPECT_TRUE(Contains(Point, "    LOCALS.Attenuation = getDistanceAttenuation(i, LOCALS.LightDist);\r\n"));
  for (const char* Part : {"GetLightDir(i, ", "computeSpotFalloff(_Lights[i]", "getAttenuation(i, ",
                           "LOCALS.LightType == ", "computeFog(LOCALS."})
    EXPECT_FALSE(Contains(Point, Part)) << Part;
  for (const char* Part : {"float computeFog(", "float GetLightDir(", "float computeSpotFalloff(", "float getAttenuation("})
    EXPECT_TRUE(Contains(Point, Part)) << Part;

  Builder->RemoveDefine("POINT_LIGHTS");
  Builder->RemoveDefine("FOG_OFF");
  Builder->AddDefine("DIRECTIONAL_LIGHTS");
  Builder->AddDefine("SPOT_LIGHTS");
  const std::string DirectionalAndSpot = Builder->ToString();
  EXPECT_TRUE(Contains(DirectionalAndSpot,
                       "    if (LOCALS.LightType == 0)\r\n      LOCALS.LightDist = GetDirLightDir(i, vars.v_TransfVertPos, "
                       "LOCALS.LightDir);\r\n    else\r\n      LOCALS.LightDist = GetSpotLightDir(i, "));
  EXPECT_TRUE(Contains(DirectionalAndSpot, "      l_Falloff = computeSpotFalloff(_Lights[i]._Direction, LOCALS.LightVec);"));
  EXPECT_TRUE(Contains(DirectionalAndSpot, "    if (LOCALS.LightType != 0)\r\n      LOCALS.Attenuation = getAttenuation(i, "));
  EXPECT_TRUE(Contains(DirectionalAndSpot, "1.0 - computeFog(LOCALS."));
  EXPECT_FALSE(Contains(DirectionalAndSpot, "GetPointLightDir(i, "));

  // Without a kind named the general header stays.
  Builder->RemoveDefine("DIRECTIONAL_LIGHTS");
  Builder->RemoveDefine("SPOT_LIGHTS");
  EXPECT_EQ(Builder->ToString(), General);
}

// The tree's public calls free nodes that other nodes and the builder name: a
// section emptied or removed, the whole tree cleared, the builder freed while a
// node built for it is kept. Whatever named them reads null and the text is
// generated from what is left.
TEST(GLSLBuilderTest, NodesFreedThroughTheTreeOrWithTheBuilderAreNotReadAgain) {
  auto Builder = TVorlaneNodeBuilder::Create<TVorlaneGLSLFragmentShader>(nullptr, NoDriver());
  // The locals struct lives in the types section; the locals node in main names it.
  Builder->Globals()->ClearTypes();
  const std::string Text = Builder->ToString();
  EXPECT_FALSE(Contains(Text, "struct TLocals")) << Text;
  EXPECT_FALSE(Contains(Text, "LOCALS.Ambient")) << Text;

  auto* Globals = Builder->Globals();
  Globals->Remove(Globals->Uniforms());
  EXPECT_EQ(Globals->Uniforms(), nullptr);
  Globals->ClearUniforms();

  Builder->SourceCode()->Clear();
  EXPECT_EQ(Builder->Globals(), nullptr);
  EXPECT_EQ(Builder->EntryPoint(), nullptr);
  EXPECT_EQ(Builder->SurfaceShader(), nullptr);
  EXPECT_EQ(Builder->SurfaceShaderFunction(), nullptr);
  Builder->SetSurfaceShader(std::make_unique<TVorlaneSurfaceShaderNode>(Builder.get()));
  EXPECT_EQ(Builder->SurfaceShader(), nullptr);

  auto Kept = TVorlaneGLSLVariable::Build(Builder.get(), "x", VT::stFloat);
  Kept->AddNotDefine("FRAGMENTSHADER");
  EXPECT_FALSE(Kept->NotDefined());
  Builder.reset();
  EXPECT_EQ(Kept->Builder(), nullptr);
  EXPECT_TRUE(Kept->NotDefined());
  EXPECT_EQ(Kept->ToString(), "float x");
}
