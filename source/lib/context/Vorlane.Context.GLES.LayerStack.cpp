// The layer stack of a layered glass: the coats are stacked in a colour target
// of their own, then one program weighs the stacked colour as a single glass
// into the translucent phase's sums.

#include "Vorlane.Context.GLES.h"

#include "Vorlane.Context.GLState.h"
#include "Vorlane.Context.Types.OpenGL.h"
#include "Vorlane.Platform.ColorMaterial.h"

#include <fmt/format.h>

#include <algorithm>
#include <string>

namespace Vorlane {

struct TVorlaneContextOpenGLES::TLayerStack {
  TGLTexture Texture;
  TGLFramebuffer Target;
  GLsizei Width = 0;
  GLsizei Height = 0;
  TGLProgram Program;
  GLint MVPMatrix = -1;
  GLint EyePos = -1;
  GLint Opacity = -1;
  GLint Stack = -1;
};

void TVorlaneContextOpenGLES::TLayerStackDeleter::operator()(TLayerStack* AStack) const noexcept {
  if (AStack == nullptr) return;
  // Without the shared context its names are gone with it.
  if (!IsContextAvailable()) {
    (void)AStack->Texture.Release();
    (void)AStack->Target.Release();
    (void)AStack->Program.Release();
  }
  delete AStack;
}

namespace {

constexpr const char* CVertexShader = R"(#version 430
layout(location = 0) in vec3 a_Position;
uniform vec4 _MVPMatrix[4];
out float v_ClipZ;
void main() {
  vec4 p = vec4(a_Position, 1.0);
  gl_Position = vec4(dot(p, _MVPMatrix[0]), dot(p, _MVPMatrix[1]), dot(p, _MVPMatrix[2]), dot(p, _MVPMatrix[3]));
  v_ClipZ = gl_Position.z;
}
)";

// The stacked coats at this pixel are one glass: its colour is what they laid,
// its alpha what they laid times the object's opacity. It adds to the phase's
// targets what any glass adds (weighted premultiplied colour, coverage), with
// the weight every translucent material gives, so that it weighs against
// glasses of other materials as they weigh against each other. A pixel no coat
// reached is no part of the glass.
constexpr const char* CPixelShader = R"(#version 430
uniform sampler2D _Stack;
uniform float _Opacity;
uniform vec4 _EyePos;
in float v_ClipZ;
layout(location = 0) out vec4 o_Albedo;
layout(location = 1) out vec4 o_Alpha;
layout(location = 2) out vec4 o_Position;
layout(location = 3) out vec4 o_Normals;
layout(location = 4) out vec4 o_Emissive;
void main() {
  vec4 l_Stacked = texelFetch(_Stack, ivec2(gl_FragCoord.xy), 0);
  float l_Alpha = l_Stacked.a * _Opacity;
  if (l_Alpha < 0.003) discard;
  float l_FragVertDist = abs(v_ClipZ) / max(abs(_EyePos.z), 0.00001);
  float l_FragDist = clamp(0.03 / (1e-5 + pow(l_FragVertDist, 4.0)), 1e-2, 3e3);
  float l_Weight = max(min(1.0, max(max(l_Stacked.r, l_Stacked.g), l_Stacked.b) * l_Alpha), l_Alpha) * l_FragDist;
  o_Albedo = vec4(l_Stacked.rgb * l_Alpha, l_Alpha) * l_Weight;
  o_Alpha = vec4(l_Alpha);
  o_Position = vec4(0.0);
  o_Normals = vec4(0.0);
  o_Emissive = vec4(0.0);
}
)";

TGLShader Compile(GLenum AType, const char* AText) {
  TGLShader Shader(GL::glCreateShader(AType));
  GL::glShaderSource(Shader.Id(), 1, &AText, nullptr);
  GL::glCompileShader(Shader.Id());
  GLint Status = GL_FALSE;
  GL::glGetShaderiv(Shader.Id(), GL_COMPILE_STATUS, &Status);
  if (Status != GL_TRUE) {
    GLint Length = 0;
    GL::glGetShaderiv(Shader.Id(), GL_INFO_LOG_LENGTH, &Length);
    std::string Log(static_cast<std::size_t>(std::max(Length, 1)), '\0');
    GL::glGetShaderInfoLog(Shader.Id(), Length, nullptr, Log.data());
    throw Exception(fmt::format("failed to build the layer stack's glass: {}", Log.c_str()));
  }
  return Shader;
}

} // namespace

void TVorlaneContextOpenGLES::BeginLayerStack() {
  if (!FLayerStack) FLayerStack.reset(new TLayerStack);
  TLayerStack& S = *FLayerStack;
  // The stack is read at the window position of each fragment: it reaches as
  // far as the viewport does.
  GLint Viewport[4] = {0, 0, 0, 0};
  glGetIntegerv(GL_VIEWPORT, Viewport);
  const GLsizei Width = std::max(Viewport[0] + Viewport[2], 1);
  const GLsizei Height = std::max(Viewport[1] + Viewport[3], 1);
  if (!S.Target) S.Target = TGLFramebuffer::Generate();
  if (!S.Texture || S.Width != Width || S.Height != Height) {
    S.Width = S.Height = 0;
    TGLTexture Texture = TGLTexture::Generate();
    {
      TScopedTextureBinding Bound(GL_TEXTURE_2D, Texture.Id());
      // Eight bits a channel, as the opaque picture the coats stack on elsewhere.
      GL::glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, Width, Height);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    }
    TGLState::BindFramebuffer(S.Target.Id());
    GL::glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, Texture.Id(), 0);
    const GLenum Buffer = GL_COLOR_ATTACHMENT0;
    GL::glDrawBuffers(1, &Buffer);
    if (GL::glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
      throw Exception(fmt::format("failed to set up the layer stack ({} x {})", Width, Height));
    }
    S.Texture = std::move(Texture);
    S.Width = Width;
    S.Height = Height;
  }
  TGLState::BindFramebuffer(S.Target.Id());
  const GLfloat Empty[4] = {0, 0, 0, 0};
  GL::glClearBufferfv(GL_COLOR, 0, Empty);
}

void TVorlaneContextOpenGLES::UseLayerStackGlass() {
  TLayerStack& S = *FLayerStack;
  if (!S.Program) {
    const TGLShader Vertex = Compile(GL_VERTEX_SHADER, CVertexShader);
    const TGLShader Pixel = Compile(GL_FRAGMENT_SHADER, CPixelShader);
    TGLProgram Program = TGLProgram::Generate();
    GL::glAttachShader(Program.Id(), Vertex.Id());
    GL::glAttachShader(Program.Id(), Pixel.Id());
    GL::glLinkProgram(Program.Id());
    GLint Linked = GL_FALSE;
    GL::glGetProgramiv(Program.Id(), GL_LINK_STATUS, &Linked);
    if (Linked != GL_TRUE) throw Exception("failed to build the layer stack's glass: not linked");
    S.MVPMatrix = GL::glGetUniformLocation(Program.Id(), "_MVPMatrix");
    S.EyePos = GL::glGetUniformLocation(Program.Id(), "_EyePos");
    S.Opacity = GL::glGetUniformLocation(Program.Id(), "_Opacity");
    S.Stack = GL::glGetUniformLocation(Program.Id(), "_Stack");
    S.Program = std::move(Program);
  }
  TGLState::UseProgram(S.Program.Id());
  // The matrix as the four columns of the row-vector matrix: one dot product a
  // clip coordinate.
  const TMatrix3D T = CurrentModelViewProjectionMatrix().Transpose();
  const GLfloat Rows[16] = {T.m11, T.m12, T.m13, T.m14, T.m21, T.m22, T.m23, T.m24,
                            T.m31, T.m32, T.m33, T.m34, T.m41, T.m42, T.m43, T.m44};
  GL::glUniform4fv(S.MVPMatrix, 4, Rows);
  const TVector3D Eye = WeightedBlendEyePosition(CurrentCameraMatrix());
  GL::glUniform4f(S.EyePos, Eye.X, Eye.Y, Eye.Z, Eye.W);
  GL::glUniform1f(S.Opacity, CurrentOpacity());
  TGLState::ActiveTexture(GL_TEXTURE0);
  TGLState::BindTexture(GL_TEXTURE_2D, S.Texture.Id());
  GL::glUniform1i(S.Stack, 0);
}

} // namespace Vorlane
