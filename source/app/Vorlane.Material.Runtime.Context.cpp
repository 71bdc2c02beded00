// The run-time material on the framework context: the per-draw hook hands the
// context to the binding through the seam the binding is written against.

#include "Vorlane.Material.Runtime.Binding.h"
#include "Vorlane.Material.Runtime.h"

#include "Vorlane.Context.Texturing.h"
#include "Vorlane.Context.GLFunctions.h"
#include "Vorlane.Context.Shader.OpenGL.h"
#include "Vorlane.Context.Shader.h"
#include "Vorlane.Context.Types.h"
#include "Vorlane.Context.h"
#include "Vorlane.Platform.Context3D.h"
#include "Vorlane.Platform.Graphics.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string_view>
#include <vector>
#include <span>

namespace Vorlane {

namespace {

/// The compiler's complaint about one shader: its stage and its lines. A shader
/// keeps its GL object after a failed compile, so a later link of the same code
/// finds the complaint here instead of compiling again. The complaint belongs to
/// the code of one revision: GL hands freed shader names out again, so the name
/// cannot tell mended code from the code that failed.
struct TCompileFailure {
  std::uint32_t Revision = 0;
  std::string Message;
};
std::map<const TContextShader*, TCompileFailure> GCompileFailures;

/// The context reports each failed compile ("Cannot create Fragment-Shader for
/// '...':" and the compiler's log) before the link fails; these are collected
/// while a pair is made current.
std::vector<std::string>* GCompileReports = nullptr;
TContextErrorCallback GOuterCallback = nullptr;

void CollectCompileReport(TObject* ASender, int AKind, const std::string& AMessage) {
  if (GCompileReports && AKind == ContextErrorKindShaderCompile) GCompileReports->push_back(AMessage);
  if (GOuterCallback) GOuterCallback(ASender, AKind, AMessage);
}

/// "The fragment shader does not compile:" and the compiler's own lines (with
/// their line numbers), without the source lines the context adds for some drivers.
std::string CompileFailureText(const std::string& AReport, bool& AVertex) {
  AVertex = AReport.find("Vertex-Shader") != std::string::npos;
  std::string Text = AVertex ? "The vertex shader does not compile:" : "The fragment shader does not compile:";
  std::size_t Start = AReport.find('\n');
  while (Start != std::string::npos && Start < AReport.size()) {
    const std::size_t End = AReport.find('\n', Start + 1);
    std::string Line = AReport.substr(Start + 1, End == std::string::npos ? std::string::npos : End - Start - 1);
    while (!Line.empty() && (Line.back() == '\r' || Line.back() == ' ')) Line.pop_back();
    if (!Line.empty() && Line.front() != '\t') Text += "\n" + Line;
    Start = End;
  }
  return Text;
}

const char* GLSLTypeName(GLenum AType) {
  switch (AType) {
  case GL_FLOAT: return "float";
  case GL_FLOAT_VEC2: return "vec2";
  case GL_FLOAT_VEC3: return "vec3";
  case GL_FLOAT_VEC4: return "vec4";
  case GL_INT: return "int";
  case GL_INT_VEC2: return "ivec2";
  case GL_INT_VEC3: return "ivec3";
  case GL_INT_VEC4: return "ivec4";
  case GL_BOOL: return "bool";
  case GL_FLOAT_MAT2: return "mat2";
  case GL_FLOAT_MAT3: return "mat3";
  case GL_FLOAT_MAT4: return "mat4";
  case GL_SAMPLER_2D: return "sampler2D";
  case GL_SAMPLER_3D: return "sampler3D";
  case GL_SAMPLER_CUBE: return "samplerCube";
  default: return "another type";
  }
}

/// The old fixed pipeline's vertex inputs and what the mesh fills in their place
/// (gl_Vertex shares its location with a_Position and is filled).
const std::map<std::string, std::string, std::less<>> LegacyAttributes = {
    {"gl_Normal", "in vec3 a_Normal"},             {"gl_Color", "in vec4 a_Color"},
    {"gl_SecondaryColor", "in vec4 a_Color1"},
    {"gl_MultiTexCoord0", "in vec2 a_TexCoord0"}, {"gl_MultiTexCoord1", "in vec2 a_TexCoord1"},
    {"gl_MultiTexCoord2", "in vec2 a_TexCoord2"}, {"gl_MultiTexCoord3", "in vec2 a_TexCoord3"},
};

class TContextInputTarget final : public IShaderInputTarget {
public:
  explicit TContextInputTarget(TContext3D& AContext)
      : FContext(AContext) {}

  bool AcceptsInputs() const override { return Framework() != nullptr; }
  void SetShaders(TContextShader* AVertex, TContextShader* APixel) override {
    const bool VertexNew = AVertex && AVertex->Handle() == 0;
    const bool PixelNew = APixel && APixel->Handle() == 0;
    std::vector<std::string> Reports;
    GOuterCallback = ContextErrorCallback != CollectCompileReport ? ContextErrorCallback : GOuterCallback;
    GCompileReports = &Reports;
    ContextErrorCallback = CollectCompileReport;
    struct TRestore {
      ~TRestore() {
        ContextErrorCallback = GOuterCallback;
        GCompileReports = nullptr;
      }
    } Restore;
    try {
      FContext.SetShaders(AVertex, APixel);
    } catch (const std::exception& E) {
      for (const std::string& Report : Reports) {
        bool Vertex = false;
        std::string Text = CompileFailureText(Report, Vertex);
        TContextShader* Shader = Vertex ? AVertex : APixel;
        if (Shader && (Vertex ? VertexNew : PixelNew)) GCompileFailures[Shader] = {Shader->Revision(), std::move(Text)};
      }
      // The compiler's complaint says what is wrong; the link's "uncompiled
      // shader" that follows from it says nothing more.
      std::string Message;
      for (TContextShader* Shader : {AVertex, APixel}) {
        const auto Found = Shader ? GCompileFailures.find(Shader) : GCompileFailures.end();
        if (Found == GCompileFailures.end() || Found->second.Revision != Shader->Revision()) continue;
        if (!Message.empty()) Message += '\n';
        Message += Found->second.Message;
      }
      if (Message.empty()) throw;
      throw EContext3DException(Message);
    }
  }
  std::string DeclaredType(const std::string& AName) const override {
    TShaderProgram* Program = Framework() ? TVorlaneContext::GetCurrentProgram() : nullptr;
    if (!Program || Program->Prog() == 0) return {};
    const std::string Uniform = MakeUniformName(AName);
    GLint Count = 0;
    GL::glGetProgramiv(Program->Prog(), GL_ACTIVE_UNIFORMS, &Count);
    for (GLint I = 0; I < Count; ++I) {
      char Name[256];
      GLsizei Length = 0;
      GLint Size = 0;
      GLenum Type = 0;
      GL::glGetActiveUniform(Program->Prog(), static_cast<GLuint>(I), sizeof Name, &Length, &Size, &Type, Name);
      const std::string_view Found(Name, static_cast<std::size_t>(Length));
      if (Found == Uniform || Found == Uniform + "[0]") return GLSLTypeName(Type);
    }
    return {};
  }
  int MaxTextureSize() const override {
    if (!Framework() || !TVorlaneContext::IsContextAvailable()) return 0;
    GLint Largest = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &Largest);
    return Largest;
  }
  std::vector<std::string> UnfedReport() const override {
    std::vector<std::string> Lines;
    TShaderProgram* Program = Framework() ? TVorlaneContext::GetCurrentProgram() : nullptr;
    if (!Program || Program->Prog() == 0) return Lines;
    const GLuint Prog = Program->Prog();
    char Text[256];
    GLsizei Length = 0;
    GLint Size = 0;
    GLenum Type = 0;

    struct TUniform {
      std::string Name;
      GLint Block = -1;
    };
    std::vector<TUniform> Uniforms;
    GLint Count = 0;
    GL::glGetProgramiv(Prog, GL_ACTIVE_UNIFORMS, &Count);
    for (GLint I = 0; I < Count; ++I) {
      GL::glGetActiveUniform(Prog, static_cast<GLuint>(I), sizeof Text, &Length, &Size, &Type, Text);
      TUniform Uniform{std::string(Text, static_cast<std::size_t>(Length))};
      const auto Index = static_cast<GLuint>(I);
      GL::glGetActiveUniformsiv(Prog, 1, &Index, GL_UNIFORM_BLOCK_INDEX, &Uniform.Block);
      Uniforms.push_back(std::move(Uniform));
    }
    const auto BlockName = [&](GLint ABlock) {
      GL::glGetActiveUniformBlockName(Prog, static_cast<GLuint>(ABlock), sizeof Text, &Length, Text);
      return std::string(Text, static_cast<std::size_t>(Length));
    };

    // The inputs the program has no uniform for.
    for (const auto& [Name, Variable] : Program->Variables()) {
      if (Variable.Index >= 0) continue;
      const std::string Uniform = MakeUniformName(Name);
      const std::string Member = "_" + Name;
      const auto InBlock = std::find_if(Uniforms.begin(), Uniforms.end(), [&](const TUniform& AFound) {
        if (AFound.Block < 0) return false;
        for (const std::string& Wanted : {Uniform, Member}) {
          if (AFound.Name == Wanted || AFound.Name == Wanted + "[0]" || AFound.Name.ends_with("." + Wanted) ||
              AFound.Name.ends_with("." + Wanted + "[0]"))
            return true;
        }
        return false;
      });
      if (InBlock != Uniforms.end())
        Lines.push_back(fmt::format("input \"{}\" feeds nothing: {} sits inside the uniform block {}, and an input "
                                    "feeds only a uniform outside a block",
                                    Name, InBlock->Name, BlockName(InBlock->Block)));
      else if (Name.find('.') != std::string::npos)
        Lines.push_back(fmt::format("input \"{}\" feeds nothing: the shader uses no struct member {} (an input "
                                    "named S.M feeds the member M of the struct uniform _S)",
                                    Name, Member));
      else
        Lines.push_back(fmt::format("input \"{}\" feeds nothing: the shader uses no uniform {}", Name, Uniform));
    }

    // The old fixed pipeline's state: nothing in this editor sets it.
    for (const TUniform& Uniform : Uniforms) {
      if (!Uniform.Name.starts_with("gl_") || Uniform.Name.starts_with("gl_DepthRange")) continue;
      Lines.push_back(
          Uniform.Name == "gl_ModelViewProjectionMatrix"
              ? fmt::format("the shader reads {} (also through ftransform()), which nothing sets here: it reads as "
                            "the identity; use the Internal input ModelViewProjMatrix (uniform mat4 "
                            "_ModelViewProjMatrix) and _ModelViewProjMatrix * vec4(a_Position, 1.0)",
                            Uniform.Name)
              : fmt::format("the shader reads {}, a built-in of the old fixed pipeline that nothing sets here: it "
                            "reads as the identity or a default; use an input (the Internal inputs carry the "
                            "engine's matrices)",
                            Uniform.Name));
    }

    // Vertex inputs: the mesh fills its attributes by name, each at the location
    // the program reads that name from; an input of another name takes whatever
    // the mesh puts at its location.
    const auto* Linked = dynamic_cast<const TOpenGLShaderProgram*>(Program);
    const TAttributeLocations& Locations = Linked ? Linked->AttributeLocations() : FixedAttributeLocations;
    GL::glGetProgramiv(Prog, GL_ACTIVE_ATTRIBUTES, &Count);
    for (GLint I = 0; I < Count; ++I) {
      GL::glGetActiveAttrib(Prog, static_cast<GLuint>(I), sizeof Text, &Length, &Size, &Type, Text);
      const std::string Name(Text, static_cast<std::size_t>(Length));
      if (Name.starts_with("gl_")) {
        if (const auto Legacy = LegacyAttributes.find(Name); Legacy != LegacyAttributes.end())
          Lines.push_back(fmt::format("vertex input {} is a built-in of the old fixed pipeline that the mesh does not "
                                      "fill: it reads as a constant; declare {} in its place",
                                      Name, Legacy->second));
        continue;
      }
      if (std::find(ShaderAttributeNames.begin(), ShaderAttributeNames.end(), Name) != ShaderAttributeNames.end())
        continue;
      const GLint Location = GL::glGetAttribLocation(Prog, Name.c_str());
      const auto Filler = std::find(Locations.begin(), Locations.end(), static_cast<std::int8_t>(Location));
      const std::string Filled =
          Location >= 0 && Filler != Locations.end()
              ? fmt::format("where the mesh puts {}", ShaderAttributeNames[static_cast<std::size_t>(Filler - Locations.begin())])
              : std::string("which the mesh does not fill: it reads as a constant");
      Lines.push_back(fmt::format("vertex input {} is no name the mesh fills: it sits at location {}, {}; the mesh "
                                  "fills a_Position, a_Normal, a_Color, a_TexCoord0 to a_TexCoord3, a_Binormal and "
                                  "a_Tangent by name",
                                  Name, Location, Filled));
    }
    return Lines;
  }
  void SetShaderVariable(const std::string& AName, const TVector3D& AValue) override {
    FContext.SetShaderVariable(AName, std::span<const TVector3D>(&AValue, 1));
  }
  void SetShaderMatrix(const std::string& AName, const TMatrix3D& AMatrix) override {
    Framework()->SetShaderVariable(AName, AMatrix, true);
  }
  void SetShaderTexture(const std::string& AName, TTextureBitmap& AImage) override {
    FContext.SetShaderVariable(AName, AImage.Texture());
  }
  void ClearShaderTexture(const std::string& AName) override {
    // A texture without pixels has no GL name: binding it leaves the unit empty.
    if (!FNoTexture) FNoTexture = TVorlaneTexture::Create();
    FContext.SetShaderVariable(AName, FNoTexture.get());
  }
  TMatrix3D CurrentModelViewProjectionMatrix() const override { return FContext.CurrentModelViewProjectionMatrix(); }
  TMatrix3D CurrentMatrix() const override { return FContext.CurrentMatrix(); }
  TMatrix3D CurrentCameraMatrix() const override { return FContext.CurrentCameraMatrix(); }
  TMatrix3D CurrentCameraInvMatrix() const override { return FContext.CurrentCameraInvMatrix(); }
  TMatrix3D CurrentProjectionMatrix() const override { return FContext.CurrentProjectionMatrix(); }
  TMatrix3D CurrentScreenMatrix() const override { return FContext.CurrentScreenMatrix(); }

private:
  // Lent for one draw: the target lives on the stack of DoApply.
  TContext3D& FContext;
  // The framework's side of FContext, read from it at use.
  TVorlaneContext* Framework() const { return dynamic_cast<TVorlaneContext*>(&FContext); }
  std::unique_ptr<TVorlaneTexture> FNoTexture;
};

} // namespace

void TVorlaneRuntimeMaterial::DoApply(TContext3D& AContext) {
  TContextInputTarget Target(AContext);
  BindShaderInputs(Target);
}

} // namespace Vorlane
