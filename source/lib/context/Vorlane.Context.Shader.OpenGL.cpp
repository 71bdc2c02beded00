#include "Vorlane.Context.Shader.OpenGL.h"

#include "Vorlane.Context.Buffers.h"
#include "Vorlane.Context.GLState.h"
#include "Vorlane.Context.Types.OpenGL.h"
#include "Vorlane.Context.h"
#include "Vorlane.Platform.Format.h"
#include "Vorlane.Platform.Log.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace Vorlane {

namespace {
constexpr const char* ProgramClassName = "TOpenGLShaderProgram";

// Shader code may carry a terminating zero byte; GL gets the text up to it.
std::string_view CodeText(std::span<const std::uint8_t> ACode) {
  const auto* Begin = reinterpret_cast<const char*>(ACode.data());
  const auto End = std::find(ACode.begin(), ACode.end(), std::uint8_t{0});
  return {Begin, static_cast<std::size_t>(End - ACode.begin())};
}
} // namespace

std::string MakeUniformName(std::string_view AName) {
  std::string Result = "_";
  for (char C : AName) {
    Result += C;
    if (C == '.') Result += '_';
  }
  return Result;
}

TOpenGLShaderProgram::~TOpenGLShaderProgram() {
  const GLuint Prog = FProg;
  FProg = 0;
  ReleaseAllUniformBuffers();
  if (Prog != 0) TGLProgramTraits::Delete(Prog);
}

bool TOpenGLShaderProgram::Available() const {
  return FProg != 0 && FVS != 0 && FPS != 0 && GL::glIsProgram(FProg) == GL_TRUE;
}

void TOpenGLShaderProgram::Use() {
  TGLErrorScope OwnErrors("Use");
  if (!Available()) return;
  TGLState::UseProgram(FProg);
  if (ReadGLErrors() != 0) {
    RaiseContextException(nullptr, "cannot use shader program", {ProgramClassName});
  }
}

int TOpenGLShaderProgram::FindActiveUniformSize(const std::string& AName) const {
  GLint Count = 0;
  GL::glGetProgramiv(FProg, GL_ACTIVE_UNIFORMS, &Count);
  char Name[100];
  for (GLint I = 0; I < Count; ++I) {
    GLsizei Length = 0;
    GLint Size = 0;
    GLenum Type = 0;
    GL::glGetActiveUniform(FProg, static_cast<GLuint>(I), sizeof(Name), &Length, &Size, &Type, Name);
    if (SameText(std::string_view(Name, static_cast<std::size_t>(Length)), AName)) return Size;
  }
  return 0;
}

void TOpenGLShaderProgram::Link(TContextShader* VS, TContextShader* GS, TContextShader* PS) {
  TGLErrorScope OwnErrors("Link");
  TGLProgram Program(GL::glCreateProgram());
  FProg = Program.Id();
  // Until the link has gone through, the holder owns the program: a failure on
  // the way deletes it there, once, and leaves this object nothing to delete
  // (a second delete would leave GL_INVALID_VALUE for the next frame).
  struct TForgetOnFailure {
    std::uint32_t& Prog;
    bool Linked = false;
    ~TForgetOnFailure() {
      if (!Linked) Prog = 0;
    }
  } Forget{FProg};
  GL::glAttachShader(FProg, VS->Handle());
  GL::glAttachShader(FProg, PS->Handle());
  if (GS != nullptr) GL::glAttachShader(FProg, GS->Handle());
  for (std::size_t I = 0; I < ShaderAttributeNames.size(); ++I) {
    const std::string Name(ShaderAttributeNames[I]);
    GL::glBindAttribLocation(FProg, static_cast<GLuint>(I), Name.c_str());
  }
  GL::glLinkProgram(FProg);
  GLint Status = GL_FALSE;
  GL::glGetProgramiv(FProg, GL_LINK_STATUS, &Status);
  if (Status != GL_TRUE) {
    std::string LinkLog;
    GLint Length = 0;
    GL::glGetProgramiv(FProg, GL_INFO_LOG_LENGTH, &Length);
    if (Length > 0) {
      std::vector<char> Buffer(static_cast<std::size_t>(Length));
      GLsizei Written = 0;
      GL::glGetProgramInfoLog(FProg, Length, &Written, Buffer.data());
      LinkLog.assign(Buffer.data(), static_cast<std::size_t>(Written));
    }
    Log::d(LinkLog);
    RaiseContextException(nullptr, "cannot create shader program: %s - %s", {ProgramClassName, LinkLog});
  }
  // The fixed locations are bound before the link, but a layout qualifier in the
  // shader overrides them: the mesh then feeds the attribute where the shader reads
  // it, and nothing where it would land on another input of the shader.
  FAttributeLocations = FixedAttributeLocations;
  bool Moved = false;
  for (std::size_t I = 0; I < FAttributeLocations.size(); ++I) {
    const GLint Location = GL::glGetAttribLocation(FProg, std::string(ShaderAttributeNames[I]).c_str());
    if (Location >= 0 && Location != static_cast<GLint>(I) && Location <= INT8_MAX) {
      FAttributeLocations[I] = static_cast<std::int8_t>(Location);
      Moved = true;
    }
  }
  if (Moved) {
    for (std::size_t I = 0; I < FAttributeLocations.size(); ++I) {
      if (FAttributeLocations[I] != static_cast<std::int8_t>(I)) continue;
      for (std::size_t J = 0; J < FAttributeLocations.size(); ++J)
        if (J != I && FAttributeLocations[J] == static_cast<std::int8_t>(I)) FAttributeLocations[I] = -1;
    }
  }
  struct TStage {
    TContextShader* Shader;
    TContextShaderKind Kind;
  };
  const TStage Stages[] = {{VS, TContextShaderKind::VertexShader},
                           {GS, static_cast<TContextShaderKind>(2)},
                           {PS, TContextShaderKind::PixelShader}};
  int TextureUnit = 1;
  for (const auto& Stage : Stages) {
    if (Stage.Shader == nullptr) continue;
    // The unit counter restarts for the vertex and the geometry stage and runs
    // on through the fragment stage.
    if (Stage.Kind != TContextShaderKind::PixelShader) TextureUnit = 1;
    const TContextShaderSource* Source = Stage.Shader->GetSourceByArch(TVorlaneContext::GetShaderArch());
    if (Source == nullptr || !Source->IsDefined()) continue;
    for (const auto& Variable : Source->Variables) {
      std::string GLName = MakeUniformName(Variable.Name);
      TContextShaderVariable Copy = Variable;
      Copy.ShaderKind = Stage.Kind;
      Copy.Index = GL::glGetUniformLocation(FProg, GLName.c_str());
      // A member of a struct uniform keeps its own name in GLSL: "Light[0].Ambient"
      // is the member Ambient of the uniform _Light.
      if (Copy.Index < 0 && Variable.Name.find('.') != std::string::npos) {
        GLName = "_" + Variable.Name;
        Copy.Index = GL::glGetUniformLocation(FProg, GLName.c_str());
      }
      if (Copy.Index >= 0 && Copy.Kind == TContextShaderVariableKind::Texture) Copy.TextureUnit = TextureUnit++;
      if (Copy.Kind == TContextShaderVariableKind::Matrix) {
        int Size = FindActiveUniformSize(GLName);
        if (Size == 0) Size = FindActiveUniformSize(GLName + "[0]");
        if (Size > 0 && Size != Copy.Size) Copy.Size = Size;
      }
      if (!FVariables.emplace(Variable.Name, std::move(Copy)).second) {
        throw EListError("Duplicates not allowed");
      }
    }
  }
  FVS = VS->Handle();
  FGS = GS != nullptr ? GS->Handle() : 0;
  FPS = PS->Handle();
  if (ReadGLErrors() != 0) RaiseContextException(nullptr, "cannot activated created shader program", {ProgramClassName});
  Forget.Linked = true;
  (void)Program.Release();
}

void TOpenGLShaderProgram::ReleaseUniformBuffer(TUniformBufferStruct& AEntry) {
  // Unbind the point the buffer actually holds: the entry's Binding goes stale
  // when earlier entries are removed.
  if (AEntry.Buffer) {
    const GLuint Point = AEntry.Buffer->BindingPoint();
    GLint Held = 0;
    GL::glGetIntegeri_v(GL_UNIFORM_BUFFER_BINDING, Point, &Held);
    if (Held != 0 && static_cast<GLuint>(Held) == AEntry.Buffer->Handle()) {
      TGLState::BindBufferBase(GL_UNIFORM_BUFFER, Point, 0);
    }
  }
  AEntry.Buffer.reset();
  AEntry.Name.clear();
  AEntry.Binding = -1;
  AEntry.Data = nullptr;
  AEntry.Size = 0;
}

std::unique_ptr<TShaderProgram> TOpenGLShaderProgramClass::Create(const TContextClass* AContextClass,
                                                                  TContextShader* VS, TContextShader* GS,
                                                                  TContextShader* PS) const {
  std::unique_ptr<TOpenGLShaderProgram> Result(new TOpenGLShaderProgram(AContextClass));
  Result->Link(VS, GS, PS);
  return Result;
}

std::uint32_t TOpenGLShaderProgramClass::BuildShader(std::uint32_t AType, std::span<const std::uint8_t> ACode,
                                                     bool AIsInDesignTime) const {
  const std::string_view Text = CodeText(ACode);
  const GLuint Shader = GL::glCreateShader(AType);
  const GLchar* Source = Text.data();
  const GLint Length = static_cast<GLint>(Text.size());
  GL::glShaderSource(Shader, 1, &Source, &Length);
  GL::glCompileShader(Shader);
  GLint Status = GL_FALSE;
  GL::glGetShaderiv(Shader, GL_COMPILE_STATUS, &Status);
  GLint LogLength = 0;
  GL::glGetShaderiv(Shader, GL_INFO_LOG_LENGTH, &LogLength);
  if (Status != GL_TRUE && LogLength > 0) {
    std::vector<char> Buffer(static_cast<std::size_t>(LogLength));
    GLsizei Written = 0;
    GL::glGetShaderInfoLog(Shader, LogLength, &Written, Buffer.data());
    const std::string CompileLog(Buffer.data(), static_cast<std::size_t>(Written));
    Log::d(CompileLog);
    const char* Res = AType == GL_VERTEX_SHADER     ? "Cannot create Vertex-Shader for '%s':\r\n%s"
                      : AType == GL_GEOMETRY_SHADER ? "Cannot create Geometry-Shader for '%s':\r\n%s"
                                                    : "Cannot create Fragment-Shader for '%s':\r\n%s";
    RaiseShaderCompileException(nullptr, AIsInDesignTime, Res, ProgramClassName, CompileLog, std::string(Text));
  }
  return Shader;
}

void TOpenGLShaderProgramClass::ActivateDefault() const {
  // Runs after every draw. Sent to GL only when something depends on it: the
  // next draw mostly makes the same program current again.
  TGLState::ReleaseProgram();
  if (const std::uint32_t Error = ReadGLErrors(); Error != 0) {
    throw Exception(FormatResString("failed to switch to default shader program (%s) - not activated (error #%d)",
                                    {ProgramClassName, Error}));
  }
}

const TShaderProgramClass& OpenGLShaderProgramClass() {
  static const TOpenGLShaderProgramClass Instance;
  return Instance;
}

} // namespace Vorlane
