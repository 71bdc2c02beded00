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
