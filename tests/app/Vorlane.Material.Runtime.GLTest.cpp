// The run-time material drawing on the framework context: the user's GLSL is
// compiled and linked at the first draw, inputs reach their uniforms, textures are
// bound by name, and a broken shader is reported once per compile.

#include "Vorlane.Material.Runtime.h"

#include "Vorlane.Context.GLFunctions.h"
#include "Vorlane.Context.Texturing.h"
#include "Vorlane.GLTestSupport.h"
#include "Vorlane.Platform.Context3D.h"
#include "Vorlane.Platform.FmxObject.h"
#include "Vorlane.Platform.Graphics.h"
#include "Vorlane.Platform.MeshData.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Vorlane {

/// A scene object whose colour a Reference input reads.
class TGLBindingLight : public TFmxObject {
  VORLANE_CLASS(TGLBindingLight, TFmxObject)
public:
  using TFmxObject::TFmxObject;
  TAlphaColor Color() const { return 0xFF0000FFu; }
  TMatrix3D LocalMatrix() const { return TMatrix3D::CreateTranslation({0.5f, 0.25f, 0}); }
};
VORLANE_DEFINE_CLASS(TGLBindingLight, TFmxObject, "Vorlane.Tests") {
  B.ReadOnly("Color", &TGLBindingLight::Color, TMemberVisibility::mvPublished, AlphaColorTypeInfo());
  B.ReadOnly("LocalMatrix", &TGLBindingLight::LocalMatrix);
}

namespace {

constexpr int Size = 16;

/// The default vertex shader's inputs with a fragment shader of the test's own.
const char* const FlatVertexShader = "uniform mat4 _ModelViewProjMatrix;\n"
                                     "attribute vec3 a_Position;\n"
                                     "void main(){ gl_Position = _ModelViewProjMatrix * vec4(a_Position, 1.0); }\n";

class TRuntimeMaterialGLTest : public Testing::TGLTest {
protected:
  void SetUp() override {
    TGLTest::SetUp();
    Target = TVorlaneTexture::Create();
    Target->SetSize(Size, Size);
    Target->SetPixelFormat(TPixelFormat::BGRA);
    Target->SetStyle({TTextureStyle::RenderTarget});
    Context = TContextManager::CreateFromTexture(Target.get(), TMultisample::None, true);
    Context->SetProjectionMatrix(TMatrix3D::Identity());
    Owner = Create<TComponent>(nullptr);
    CreateOwned<TGLBindingLight>(Owner.get())->SetName("Light1");
    Source = CreateOwned<TVorlaneRuntimeMaterialSource>(Owner.get());
    Source->SetShaderName("GLTest" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    Source->SetOnCompileError([this](TObject*, const std::string& AMessage) { Reports.push_back(AMessage); });
    // The engine's matrix, as a new project has it: the vertex shader reads it.
    Source->AddInputVariable("ModelViewProjMatrix", TContextShaderVariableKind::Matrix, 0, 4,
                             TContextShaderKind::VertexShader, 0, TInputVariableType::ivtInternal, TValue());
  }
  void TearDown() override {
    Owner.reset();
    Context.reset();
    Target.reset();
    TGLTest::TearDown();
  }
  void Compile(const std::string& APixelShader, const char* AVertexShader = FlatVertexShader) {
    TStringList Lines;
    Lines.SetText(AVertexShader);
    Source->SetVertexShaderCode(Lines);
    Lines.SetText(APixelShader);
    Source->SetPixelShaderCode(Lines);
    Source->Compile();
  }
  void AddInput(const std::string& AName, TInputVariableType AType, TContextShaderVariableKind AKind, TValue AValue) {
    Source->AddInputVariable(AName, AKind, 0, 1, TContextShaderKind::PixelShader, 0, AType, AValue);
  }
  /// Clears to black, draws a triangle over the whole target with the material
  /// and reads the centre pixel as 0xAARRGGBB.
  std::uint32_t Draw() {
    static const float Vertices[] = {-1, -1, 0, 3, -1, 0, -1, 3, 0};
    static const std::uint16_t Indices[] = {0, 1, 2};
    const TVertexDeclaration Declaration{{TVertexFormat::Vertex, 0}};
    EXPECT_TRUE(Context->BeginScene());
    Context->Clear({TClearTarget::Color, TClearTarget::Depth}, 0xFF000000u, 1, 0);
    Context->DrawPrimitives(TPrimitivesKind::Triangles, Vertices, Indices, Declaration, 12, 3, 2, 3,
                            Source->Material(), 1);
    Context->EndScene();
    std::vector<std::uint32_t> Pixels(Size * Size);
    Context->CopyToBits(Pixels.data(), Size * 4, TRect{0, 0, Size, Size});
    return Pixels[(Size / 2) * Size + Size / 2];
  }

  std::unique_ptr<TVorlaneTexture> Target;
  std::unique_ptr<TContext3D> Context;
  std::unique_ptr<TComponent> Owner;
  TVorlaneRuntimeMaterialSource* Source = nullptr;
  std::vector<std::string> Reports;
};

TEST_F(TRuntimeMaterialGLTest, DrawsWithTheUsersShadersAndInputs) {
  struct TCase {
    const char* Name;
    const char* Input;
    TInputVariableType Type;
    TContextShaderVariableKind Kind;
    TValue Value;
    const char* Shader;
    std::uint32_t Expected;
  };
  const TCase Cases[] = {
      {"Default vector", "Tint", TInputVariableType::ivtDefault, TContextShaderVariableKind::Vector,
       TValue::From(TVector3D{0, 1, 0, 1}), "uniform vec4 _Tint;\nvoid main(){ gl_FragColor = _Tint; }", 0xFF00FF00u},
      {"Default float", "Tint", TInputVariableType::ivtDefault, TContextShaderVariableKind::Float, TValue::From(1.0f),
       "uniform float _Tint;\nvoid main(){ gl_FragColor = vec4(_Tint, 0.0, 0.0, 1.0); }", 0xFFFF0000u},
      {"Reference colour", "Tint", TInputVariableType::ivtReference, TContextShaderVariableKind::Vector,
       TValue::From(std::string("Light1.Color")), "uniform vec4 _Tint;\nvoid main(){ gl_FragColor = _Tint; }",
       0xFF0000FFu},
      // An input named as an array element feeds that element alone; the others read zero.
      {"Array element", "Tint[1]", TInputVariableType::ivtDefault, TContextShaderVariableKind::Vector,
       TValue::From(TVector3D{0, 1, 0, 1}),
       "uniform vec4 _Tint[2];\nvoid main(){ gl_FragColor = _Tint[1] + vec4(_Tint[0].rgb, 0.0); }", 0xFF00FF00u},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    Source->GetInputs().Remove("Tint");
    Source->GetInputs().Remove("Tint[1]");
    AddInput(C.Input, C.Type, C.Kind, C.Value);
    Compile(C.Shader);
    EXPECT_EQ(Draw(), C.Expected);
  }
  EXPECT_TRUE(Reports.empty()) << Reports.front();
}

TEST_F(TRuntimeMaterialGLTest, TheEnginesMatrixMovesTheGeometry) {
  Compile("void main(){ gl_FragColor = vec4(1.0); }");
  EXPECT_EQ(Draw(), 0xFFFFFFFFu);
  // Moved right by two clip-space units, the triangle no longer covers the centre.
  Context->SetMatrix(TMatrix3D::CreateTranslation({2, 0, 0}));
  EXPECT_EQ(Draw(), 0xFF000000u);
}

TEST_F(TRuntimeMaterialGLTest, InternalMatricesReachTheShaderAsMat4) {
  Source->AddInputVariable("ModelMatrix", TContextShaderVariableKind::Matrix, 0, 4, TContextShaderKind::PixelShader, 0,
                           TInputVariableType::ivtInternal, TValue());
  Compile("uniform mat4 _ModelMatrix;\nvoid main(){ gl_FragColor = vec4(_ModelMatrix[3].x * 2.0, 0.0, 0.0, 1.0); }");
  EXPECT_EQ(Draw(), 0xFF000000u);
  // The translation row of the model matrix, as stored, is the shader's fourth column.
  Context->SetMatrix(TMatrix3D::CreateTranslation({0.5f, 0, 0}));
  EXPECT_EQ(Draw(), 0xFFFF0000u);
}

TEST_F(TRuntimeMaterialGLTest, AReferencedMatrixReachesTheShaderAsMat4) {
  Source->AddInputVariable("LightMatrix", TContextShaderVariableKind::Matrix, 0, 4, TContextShaderKind::PixelShader, 0,
                           TInputVariableType::ivtReference, TValue::From(std::string("Light1.LocalMatrix")));
  // The translation row, as stored, is the fourth column of the mat4.
  Compile("uniform mat4 _LightMatrix;\n"
          "void main(){ gl_FragColor = vec4(_LightMatrix[3].x * 2.0, _LightMatrix[3].y * 4.0, 0.0, 1.0); }");
  EXPECT_EQ(Draw(), 0xFFFFFF00u);
  EXPECT_TRUE(Reports.empty()) << Reports.front();
}

TEST_F(TRuntimeMaterialGLTest, TexturesAreBoundByName) {
  AddInput("Albedo", TInputVariableType::ivtDefault, TContextShaderVariableKind::Texture, TValue());
  TTextureListEntry Entry;
  TTextureListEntry::Create(Entry, "Albedo");
  Entry.Image = std::make_unique<TTextureBitmap>(2, 2);
  for (int Y = 0; Y < 2; ++Y)
    for (int X = 0; X < 2; ++X) Entry.Image->SetPixel(X, Y, 0xFFFFFF00u);
  Source->AddTexture(std::move(Entry));
  Compile("uniform sampler2D _Albedo;\nvoid main(){ gl_FragColor = texture2D(_Albedo, vec2(0.5)); }");
  EXPECT_EQ(Draw(), 0xFFFFFF00u);
  // A disabled texture is not bound.
  Source->Textures().Find("Albedo")->Enabled = false;
  EXPECT_NE(Draw(), 0xFFFFFF00u);
}

TEST_F(TRuntimeMaterialGLTest, AStructMemberInputFeedsThatMember) {
  AddInput("Light[1].Ambient", TInputVariableType::ivtDefault, TContextShaderVariableKind::Vector,
           TValue::From(TVector3D{0, 1, 0, 1}));
  Compile("struct LightT { vec4 Ambient; vec4 Diffuse; };\n"
          "uniform LightT _Light[2];\n"
          "void main(){ gl_FragColor = _Light[1].Ambient + vec4(_Light[0].Ambient.rgb + _Light[1].Diffuse.rgb, 0.0); }");
  EXPECT_EQ(Draw(), 0xFF00FF00u);
  EXPECT_TRUE(Reports.empty()) << Reports.front();
}

// A shader that places its vertex inputs with layout qualifiers gets the mesh's data
// at those places; what the mesh holds for a place the shader gave to another input
// is not fed there.
TEST_F(TRuntimeMaterialGLTest, VertexInputsAtTheShadersOwnLocationsTakeTheMeshData) {
  struct TVertex {
    float Position[3];
    float Normal[3];
    float Colour[4];
  };
  static const TVertex Vertices[] = {{{-1, -1, 0}, {1, 0, 0}, {0, 1, 0, 1}},
                                     {{3, -1, 0}, {1, 0, 0}, {0, 1, 0, 1}},
                                     {{-1, 3, 0}, {1, 0, 0}, {0, 1, 0, 1}}};
  static const std::uint16_t Indices[] = {0, 1, 2};
  const TVertexDeclaration Declaration{
      {TVertexFormat::Vertex, 0}, {TVertexFormat::Normal, 12}, {TVertexFormat::ColorF0, 24}};
  Compile("#version 330 compatibility\nin vec4 v_Colour;\nvoid main(){ gl_FragColor = v_Colour; }",
          "#version 330 compatibility\nuniform mat4 _ModelViewProjMatrix;\n"
          "layout(location = 3) in vec3 a_Position;\nlayout(location = 1) in vec4 a_Color;\nout vec4 v_Colour;\n"
          "void main(){ v_Colour = a_Color; gl_Position = _ModelViewProjMatrix * vec4(a_Position, 1.0); }");
  ASSERT_TRUE(Context->BeginScene());
  Context->Clear({TClearTarget::Color, TClearTarget::Depth}, 0xFF000000u, 1, 0);
  Context->DrawPrimitives(TPrimitivesKind::Triangles, Vertices, Indices, Declaration, sizeof(TVertex), 3, 2, 3,
                          Source->Material(), 1);
  Context->EndScene();
  std::vector<std::uint32_t> Pixels(Size * Size);
  Context->CopyToBits(Pixels.data(), Size * 4, TRect{0, 0, Size, Size});
  EXPECT_EQ(Pixels[(Size / 2) * Size + Size / 2], 0xFF00FF00u);
  EXPECT_TRUE(Reports.empty()) << Reports.front();
}

// An input that reaches no uniform, and a vertex input the mesh does not fill, read
// zero or a constant: the first draw after the compile says which and why.
TEST_F(TRuntimeMaterialGLTest, WhatFeedsNothingIsNamedWithItsReason) {
  struct TCase {
    const char* Name;
    const char* Input; // a Vector input of the pixel stage, or none
    const char* Vertex;
    const char* Pixel;
    const char* Expected;
  };
  const char* const Plain = "void main(){ gl_FragColor = vec4(1.0); }";
  const TCase Cases[] = {
      {"uniform block", "Tint", FlatVertexShader,
       "#version 330 compatibility\nlayout(std140) uniform Params { vec4 _Tint; };\n"
       "void main(){ gl_FragColor = _Tint; }",
       "input \"Tint\" feeds nothing: _Tint sits inside the uniform block Params, and an input feeds only a uniform "
       "outside a block"},
      {"struct member", "Light[0].Specular", FlatVertexShader,
       "struct LightT { vec4 Ambient; };\nuniform LightT _Light[2];\n"
       "void main(){ gl_FragColor = _Light[0].Ambient; }",
       "input \"Light[0].Specular\" feeds nothing: the shader uses no struct member _Light[0].Specular (an input "
       "named S.M feeds the member M of the struct uniform _S)"},
      {"no uniform", "Tnit", FlatVertexShader, "uniform vec4 _Tint;\nvoid main(){ gl_FragColor = _Tint; }",
       "input \"Tnit\" feeds nothing: the shader uses no uniform _Tnit"},
      // The engine's matrix goes unused too; gl_Vertex is fed as a_Position is.
      {"ftransform", nullptr, "void main(){ gl_Position = ftransform(); }", Plain,
       "input \"ModelViewProjMatrix\" feeds nothing: the shader uses no uniform _ModelViewProjMatrix\n"
       "the shader reads gl_ModelViewProjectionMatrix (also through ftransform()), which nothing sets here: it reads "
       "as the identity; use the Internal input ModelViewProjMatrix (uniform mat4 _ModelViewProjMatrix) and "
       "_ModelViewProjMatrix * vec4(a_Position, 1.0)"},
      {"legacy matrix", nullptr,
       "uniform mat4 _ModelViewProjMatrix;\nattribute vec3 a_Position;\n"
       "void main(){ gl_Position = gl_ModelViewMatrix * _ModelViewProjMatrix * vec4(a_Position, 1.0); }",
       Plain,
       "the shader reads gl_ModelViewMatrix, a built-in of the old fixed pipeline that nothing sets here: it reads as "
       "the identity or a default; use an input (the Internal inputs carry the engine's matrices)"},
      {"legacy attribute", nullptr,
       "uniform mat4 _ModelViewProjMatrix;\nattribute vec3 a_Position;\nvarying vec2 v_UV;\n"
       "void main(){ v_UV = gl_MultiTexCoord0.xy; gl_Position = _ModelViewProjMatrix * vec4(a_Position, 1.0); }",
       "varying vec2 v_UV;\nvoid main(){ gl_FragColor = vec4(v_UV, 0.0, 1.0); }",
       "vertex input gl_MultiTexCoord0 is a built-in of the old fixed pipeline that the mesh does not fill: it reads "
       "as a constant; declare in vec2 a_TexCoord0 in its place"},
      {"another name", nullptr,
       "#version 330 compatibility\nuniform mat4 _ModelViewProjMatrix;\nin vec3 a_Position;\n"
       "layout(location = 13) in vec2 inUV;\nout vec2 v_UV;\n"
       "void main(){ v_UV = inUV; gl_Position = _ModelViewProjMatrix * vec4(a_Position, 1.0); }",
       "#version 330 compatibility\nin vec2 v_UV;\nvoid main(){ gl_FragColor = vec4(v_UV, 0.0, 1.0); }",
       "vertex input inUV is no name the mesh fills: it sits at location 13, which the mesh does not fill: it reads "
       "as a constant; the mesh fills a_Position, a_Normal, a_Color, a_TexCoord0 to a_TexCoord3, a_Binormal and "
       "a_Tangent by name"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    for (const char* Old : {"Tint", "Tnit", "Light[0].Specular"}) Source->GetInputs().Remove(Old);
    if (C.Input)
      AddInput(C.Input, TInputVariableType::ivtDefault, TContextShaderVariableKind::Vector,
               TValue::From(TVector3D{0, 1, 0, 1}));
    Reports.clear();
    Compile(C.Pixel, C.Vertex);
    Draw();
    Draw();
    Testing::TakeGLDebugErrors();
    std::string Said;
    for (const std::string& Line : Reports) Said += (Said.empty() ? "" : "\n") + Line;
    EXPECT_EQ(Said, C.Expected);
  }
}

// A picture wider than the GPU takes is left out with a line that names its size
// and the limit; the unit it would take shows no other texture.
TEST_F(TRuntimeMaterialGLTest, ATextureLargerThanTheGPUTakesIsNamedAndShowsNothing) {
  AddInput("mainmap", TInputVariableType::ivtDefault, TContextShaderVariableKind::Texture, TValue());
  const auto Picture = [](int AWidth, int AHeight, TAlphaColor AColour) {
    TTextureListEntry Entry;
    TTextureListEntry::Create(Entry, "mainmap");
    Entry.Image = std::make_unique<TTextureBitmap>(AWidth, AHeight);
    for (int Y = 0; Y < AHeight; ++Y)
      for (int X = 0; X < AWidth; ++X) Entry.Image->SetPixel(X, Y, AColour);
    return Entry;
  };
  Source->AddTexture(Picture(2, 2, 0xFFFFFF00u));
  Compile("uniform sampler2D _mainmap;\nvoid main(){ gl_FragColor = texture2D(_mainmap, vec2(0.5)); }");
  ASSERT_EQ(Draw(), 0xFFFFFF00u);
  GLint Largest = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &Largest);
  ASSERT_GT(Largest, 0);
  Source->AddTexture(Picture(Largest + 1, 64, 0xFFFF0000u));
  Source->Compile();
  EXPECT_EQ(Draw(), 0xFF000000u);
  Testing::TakeGLDebugErrors();
  EXPECT_EQ(Reports, std::vector<std::string>{"texture \"mainmap\" is " + std::to_string(Largest + 1) +
                                              " \u00d7 64 pixels, larger than this GPU takes (" +
                                              std::to_string(Largest) + " on a side at most): it is left out"});
}

TEST_F(TRuntimeMaterialGLTest, ABrokenShaderIsReportedOncePerCompile) {
  Compile("void main(){ gl_FragColor = vec4(0.0, 0.0, 1.0, 1.0); }");
  EXPECT_EQ(Draw(), 0xFF0000FFu);
  Compile("void main(){ gl_FragColor = undeclared; }");
  for (int Frame = 0; Frame < 3; ++Frame) Draw();
  Testing::TakeGLDebugErrors(); // the driver reports the broken stage as well
  ASSERT_EQ(Reports.size(), 1u);
  EXPECT_EQ(Reports[0].rfind("The fragment shader does not compile:\n0:1(", 0), 0u) << Reports[0];
  Source->Compile();
  Draw();
  Testing::TakeGLDebugErrors();
  EXPECT_EQ(Reports.size(), 2u);
}

// GL hands a freed shader name to the next shader it makes: a complaint about code
// that has since been mended never comes back with a later failure.
TEST_F(TRuntimeMaterialGLTest, AMendedShaderIsNotBlamedForALaterFailure) {
  Compile("void main(){ gl_FragColor = undeclared; }");
  Draw();
  Testing::TakeGLDebugErrors();
  ASSERT_EQ(Reports.size(), 1u);
  // Both stages now compile, but they disagree on a uniform's type: the link fails.
  Compile("uniform vec4 _ModelViewProjMatrix;\nvoid main(){ gl_FragColor = _ModelViewProjMatrix; }");
  Draw();
  Testing::TakeGLDebugErrors();
  ASSERT_EQ(Reports.size(), 2u);
  EXPECT_EQ(Reports[1].find("does not compile"), std::string::npos) << Reports[1];
  EXPECT_NE(Reports[1].find("_ModelViewProjMatrix"), std::string::npos) << Reports[1];
}

} // namespace
} // namespace Vorlane
