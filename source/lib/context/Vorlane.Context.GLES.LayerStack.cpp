// The layer stack of a layered glass: the coats are stacked in a colour target
// of their own, each fragment tested against a copy of the scene's depth (an
// opaque object nearer than a coat hides it, as it hides any glass), then one
// program weighs the stacked colour as a single glass into the translucent
// phase's sums; and the program that lays the base of an opaque layered mesh at
// each of its instances.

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
  TGLTexture Depth; // the nearest coat's window depth, per pixel
  TGLTexture SceneDepth; // the phase target's depth, copied as the stack begins
  GLenum SceneDepthFormat = 0;
  TGLFramebuffer Target; // the stack and the coats' nearest depth
  TGLFramebuffer SceneTarget; // the stack and the scene's depth
  // Whether the coats' colour is tested against the scene's depth: the phase
  // tests its glasses and has a depth to test against.
  bool SceneTest = false;
  GLsizei Width = 0;
  GLsizei Height = 0;
  TGLProgram Program;
  TGLProgram Base;
  GLint BaseMatrix = -1;
  GLint BaseInstanced = -1;
  GLint EyePos = -1;
  GLint Projection = -1;
  GLint Opacity = -1;
  GLint Plain = -1;
  GLint Stack = -1;
  GLint StackDepth = -1;
  // What the stacking changed of the depth and colour-write state, given back at its end.
  bool Changed = false;
  bool DepthWasOn = false;
  GLint DepthFunc = GL_LESS;
  GLboolean DepthMask = GL_TRUE;
  GLboolean ColourMask[4] = {GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE};
};

void TVorlaneContextOpenGLES::TLayerStackDeleter::operator()(TLayerStack* AStack) const noexcept {
  if (AStack == nullptr) return;
  // Without the shared context its names are gone with it.
  if (!IsContextAvailable()) {
    (void)AStack->Texture.Release();
    (void)AStack->Depth.Release();
    (void)AStack->SceneDepth.Release();
    (void)AStack->Target.Release();
    (void)AStack->SceneTarget.Release();
    (void)AStack->Program.Release();
    (void)AStack->Base.Release();
  }
  delete AStack;
}

namespace {

// The base of an opaque layered mesh drawn in instances, and the depth it
// leaves: the mesh placed by one matrix, or each instance by its own.
constexpr const char* CVertexShader = R"(#version 430
layout(location = 0) in vec3 a_Position;
layout(location = 12) in mat4 a_ModelMatrix;
uniform vec4 _Matrix[4];
uniform int _Instanced;
out vec4 v_WorldProjViewVertPos;
void main() {
  vec4 p = vec4(a_Position, 1.0);
  if (_Instanced != 0) p = a_ModelMatrix * p;
  gl_Position = vec4(dot(p, _Matrix[0]), dot(p, _Matrix[1]), dot(p, _Matrix[2]), dot(p, _Matrix[3]));
  v_WorldProjViewVertPos = gl_Position;
}
)";

// What the layered material's own base writes (transparent black, the
// position and depth).
constexpr const char* CBaseShader = R"(#version 430
in vec4 v_WorldProjViewVertPos;
layout(location = 0) out vec4 o_Albedo;
layout(location = 1) out float o_Alpha;
layout(location = 2) out vec4 o_Position;
layout(location = 3) out vec3 o_Normals;
layout(location = 4) out vec3 o_Emissive;
void main() {
  o_Albedo = vec4(0.0);
  o_Alpha = 0.0;
  o_Position = vec4(v_WorldProjViewVertPos.xyz, gl_FragCoord.z);
  o_Normals = vec3(0.0);
  o_Emissive = vec3(0.0);
}
)";

// The glass covers the target; each pixel is what the stack holds there.
constexpr const char* CGlassVertexShader = R"(#version 430
void main() {
  vec2 p = vec2(float((gl_VertexID & 1) << 2) - 1.0, float((gl_VertexID & 2) << 1) - 1.0);
  gl_Position = vec4(p, 0.0, 1.0);
}
)";

// The stacked coats at this pixel are one glass, at the depth of the nearest
// coat fragment there: its colour is what they laid, its alpha what they laid
// times the object's opacity. It adds to the phase's targets what any glass
// adds (weighted premultiplied colour, coverage), with the weight every
// translucent material gives (from the fragment's clip-space depth, which the
// projection gives back from its window depth), so that it weighs against
// glasses of other materials as they weigh against each other. A pixel no coat
// reached is no part of the glass; one behind the opaque picture is hidden by
// the phase's depth test as any glass.
constexpr const char* CPixelShader = R"(#version 430
uniform sampler2D _Stack;
uniform sampler2D _StackDepth;
uniform float _Opacity;
uniform float _Plain;
uniform vec4 _EyePos;
uniform vec4 _Projection;
layout(location = 0) out vec4 o_Albedo;
layout(location = 1) out vec4 o_Alpha;
layout(location = 2) out vec4 o_Position;
layout(location = 3) out vec4 o_Normals;
layout(location = 4) out vec4 o_Emissive;
void main() {
  ivec2 l_At = ivec2(gl_FragCoord.xy);
  float l_Depth = texelFetch(_StackDepth, l_At, 0).r;
  if (l_Depth >= 1.0) discard;
  vec4 l_Stacked = texelFetch(_Stack, l_At, 0);
  float l_Alpha = l_Stacked.a * _Opacity;
  if (l_Alpha < 0.003) discard;
  gl_FragDepth = l_Depth;
  float l_Ndc = 2.0 * l_Depth - 1.0;
  float l_EyeZ = (_Projection.y - l_Ndc * _Projection.w) / (l_Ndc * _Projection.z - _Projection.x);
  float l_ClipZ = l_EyeZ * _Projection.x + _Projection.y;
  float l_FragVertDist = abs(l_ClipZ) / max(abs(_EyePos.z), 0.00001);
  float l_FragDist = clamp(0.03 / (1e-5 + pow(l_FragVertDist, 4.0)), 1e-2, 3e3);
  float l_Weight = max(min(1.0, max(max(l_Stacked.r, l_Stacked.g), l_Stacked.b) * l_Alpha), l_Alpha) * l_FragDist;
  // Where no weighted-blend resolve follows (the legacy renderer), a plain glass.
  o_Albedo = vec4(l_Stacked.rgb * l_Alpha, l_Alpha) * (_Plain > 0.5 ? 1.0 : l_Weight);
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

TGLProgram Link(const char* APixelText, const char* AVertexText) {
  const TGLShader Vertex = Compile(GL_VERTEX_SHADER, AVertexText);
  const TGLShader Pixel = Compile(GL_FRAGMENT_SHADER, APixelText);
  TGLProgram Program = TGLProgram::Generate();
  GL::glAttachShader(Program.Id(), Vertex.Id());
  GL::glAttachShader(Program.Id(), Pixel.Id());
  GL::glLinkProgram(Program.Id());
  GLint Linked = GL_FALSE;
  GL::glGetProgramiv(Program.Id(), GL_LINK_STATUS, &Linked);
  if (Linked != GL_TRUE) throw Exception("failed to build the layer stack's glass: not linked");
  // The shaders go with the program: nothing else links them.
  GL::glDetachShader(Program.Id(), Vertex.Id());
  GL::glDetachShader(Program.Id(), Pixel.Id());
  return Program;
}

// The matrix the base's vertex text multiplies by, as the four columns of the
// row-vector matrix: one dot product a clip coordinate. Instances carry their
// model matrix themselves.
void SetStackMatrix(GLint ALocation, const TMatrix3D& AMatrix) {
  const TMatrix3D T = AMatrix.Transpose();
  const GLfloat Rows[16] = {T.m11, T.m12, T.m13, T.m14, T.m21, T.m22, T.m23, T.m24,
                            T.m31, T.m32, T.m33, T.m34, T.m41, T.m42, T.m43, T.m44};
  GL::glUniform4fv(ALocation, 4, Rows);
}

// The format of the depth that the bound read target holds (0 when it has
// none): a copy of it must have the same, depth bits, number type and stencil.
GLenum ReadDepthFormat(GLuint ATarget) {
  const GLenum Depth = ATarget == 0 ? GL_DEPTH : GL_DEPTH_ATTACHMENT;
  const GLenum Stencil = ATarget == 0 ? GL_STENCIL : GL_STENCIL_ATTACHMENT;
  GLint Type = GL_NONE;
  GL::glGetFramebufferAttachmentParameteriv(GL_READ_FRAMEBUFFER, Depth, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, &Type);
  if (Type == GL_NONE) return 0;
  GLint Bits = 0, Kind = GL_NONE, StencilType = GL_NONE, StencilBits = 0;
  GL::glGetFramebufferAttachmentParameteriv(GL_READ_FRAMEBUFFER, Depth, GL_FRAMEBUFFER_ATTACHMENT_DEPTH_SIZE, &Bits);
  GL::glGetFramebufferAttachmentParameteriv(GL_READ_FRAMEBUFFER, Depth, GL_FRAMEBUFFER_ATTACHMENT_COMPONENT_TYPE, &Kind);
  GL::glGetFramebufferAttachmentParameteriv(GL_READ_FRAMEBUFFER, Stencil, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE,
                                            &StencilType);
  if (StencilType != GL_NONE)
    GL::glGetFramebufferAttachmentParameteriv(GL_READ_FRAMEBUFFER, Stencil, GL_FRAMEBUFFER_ATTACHMENT_STENCIL_SIZE,
                                              &StencilBits);
  const bool WithStencil = StencilBits > 0;
  if (Kind == GL_FLOAT) return WithStencil ? GL_DEPTH32F_STENCIL8 : GL_DEPTH_COMPONENT32F;
  if (Bits <= 16 && !WithStencil) return GL_DEPTH_COMPONENT16;
  if (Bits <= 24) return WithStencil ? GL_DEPTH24_STENCIL8 : GL_DEPTH_COMPONENT24;
  return GL_DEPTH_COMPONENT32;
}

} // namespace

TMatrix3D TVorlaneContextOpenGLES::LayerStackMatrix(bool AInstanced) const {
  return AInstanced ? CurrentCameraMatrix() * CurrentProjectionMatrix() : CurrentModelViewProjectionMatrix();
}

void TVorlaneContextOpenGLES::UseLayeredBase(bool AInstanced) {
  if (!FLayerStack) FLayerStack.reset(new TLayerStack);
  TLayerStack& S = *FLayerStack;
  if (!S.Base) {
    TGLProgram Base = Link(CBaseShader, CVertexShader);
    S.BaseMatrix = GL::glGetUniformLocation(Base.Id(), "_Matrix");
    S.BaseInstanced = GL::glGetUniformLocation(Base.Id(), "_Instanced");
    S.Base = std::move(Base);
  }
  TGLState::UseProgram(S.Base.Id());
  SetStackMatrix(S.BaseMatrix, LayerStackMatrix(AInstanced));
  GL::glUniform1i(S.BaseInstanced, AInstanced ? 1 : 0);
}

void TVorlaneContextOpenGLES::BeginLayerStack() {
  if (!FLayerStack) FLayerStack.reset(new TLayerStack);
  TLayerStack& S = *FLayerStack;
  const GLuint Phase = TGLState::BoundFramebuffer();
  // The stack is read at the window position of each fragment: it reaches as
  // far as the viewport does.
  GLint Viewport[4] = {0, 0, 0, 0};
  glGetIntegerv(GL_VIEWPORT, Viewport);
  const GLsizei Width = std::max(Viewport[0] + Viewport[2], 1);
  const GLsizei Height = std::max(Viewport[1] + Viewport[3], 1);
  if (!S.Target) S.Target = TGLFramebuffer::Generate();
  if (!S.SceneTarget) S.SceneTarget = TGLFramebuffer::Generate();
  const auto Make = [&](GLenum AFormat) {
    TGLTexture Texture = TGLTexture::Generate();
    TScopedTextureBinding Bound(GL_TEXTURE_2D, Texture.Id());
    GL::glTexStorage2D(GL_TEXTURE_2D, 1, AFormat, Width, Height);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    return Texture;
  };
  if (!S.Texture || S.Width != Width || S.Height != Height) {
    S.Width = S.Height = 0;
    S.SceneDepthFormat = 0;
    // Half floats: a coat brighter than white (an unlit material sums its
    // colours) stays so, as it does in the coat's own glass; the coats' depth
    // exactly as their fragments had it.
    TGLTexture Texture = Make(GL_RGBA16F);
    TGLTexture Depth = Make(GL_DEPTH_COMPONENT32F);
    TGLState::BindFramebuffer(S.Target.Id());
    GL::glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, Texture.Id(), 0);
    GL::glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, Depth.Id(), 0);
    const GLenum Colour = GL_COLOR_ATTACHMENT0;
    GL::glDrawBuffers(1, &Colour);
    if (GL::glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
      throw Exception(fmt::format("failed to set up the layer stack ({} x {})", Width, Height));
    }
    TGLState::BindFramebuffer(S.SceneTarget.Id());
    GL::glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, Texture.Id(), 0);
    S.Texture = std::move(Texture);
    S.Depth = std::move(Depth);
    S.Width = Width;
    S.Height = Height;
  }
  if (!S.Program) {
    TGLProgram Glass = Link(CPixelShader, CGlassVertexShader);
    S.EyePos = GL::glGetUniformLocation(Glass.Id(), "_EyePos");
    S.Projection = GL::glGetUniformLocation(Glass.Id(), "_Projection");
    S.Opacity = GL::glGetUniformLocation(Glass.Id(), "_Opacity");
    S.Plain = GL::glGetUniformLocation(Glass.Id(), "_Plain");
    S.Stack = GL::glGetUniformLocation(Glass.Id(), "_Stack");
    S.StackDepth = GL::glGetUniformLocation(Glass.Id(), "_StackDepth");
    S.Program = std::move(Glass);
  }
  if (!S.Changed) {
    S.DepthWasOn = TGLState::IsEnabled(GL_DEPTH_TEST);
    glGetIntegerv(GL_DEPTH_FUNC, &S.DepthFunc);
    glGetBooleanv(GL_DEPTH_WRITEMASK, &S.DepthMask);
    glGetBooleanv(GL_COLOR_WRITEMASK, S.ColourMask);
    S.Changed = true;
  }
  glDepthMask(GL_TRUE);
  // The scene's depth as the phase has it now, where the phase tests its
  // glasses: a copy of the same format (a multisampled one resolved).
  S.SceneTest = false;
  if (S.DepthWasOn) {
    TGLState::BindFramebuffer(S.SceneTarget.Id());
    GL::glBindFramebuffer(GL_READ_FRAMEBUFFER, Phase);
    const GLenum Format = ReadDepthFormat(Phase);
    if (Format != 0 && Format != S.SceneDepthFormat) {
      S.SceneDepthFormat = 0;
      TGLTexture SceneDepth = Make(Format);
      const bool Stencil = Format == GL_DEPTH24_STENCIL8 || Format == GL_DEPTH32F_STENCIL8;
      GL::glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, Stencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT,
                                 GL_TEXTURE_2D, SceneDepth.Id(), 0);
      if (!Stencil) GL::glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_TEXTURE_2D, 0, 0);
      const GLenum Colour = GL_COLOR_ATTACHMENT0;
      GL::glDrawBuffers(1, &Colour);
      if (GL::glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        GL::glBindFramebuffer(GL_READ_FRAMEBUFFER, S.SceneTarget.Id());
        throw Exception(fmt::format("failed to set up the layer stack's scene depth ({} x {})", Width, Height));
      }
      S.SceneDepth = std::move(SceneDepth);
      S.SceneDepthFormat = Format;
    }
    if (Format != 0) {
      GL::glBlitFramebuffer(0, 0, Width, Height, 0, 0, Width, Height, GL_DEPTH_BUFFER_BIT, GL_NEAREST);
      S.SceneTest = true;
    }
    // Read and draw bindings as the state cache knows them.
    GL::glBindFramebuffer(GL_READ_FRAMEBUFFER, S.SceneTarget.Id());
  }
  TGLState::BindFramebuffer(S.Target.Id());
  const GLfloat Empty[4] = {0, 0, 0, 0};
  GL::glClearBufferfv(GL_COLOR, 0, Empty);
  const GLfloat Farthest = 1;
  GL::glClearBufferfv(GL_DEPTH, 0, &Farthest);
}

void TVorlaneContextOpenGLES::EndLayerStack() noexcept {
  if (!FLayerStack || !FLayerStack->Changed) return;
  TLayerStack& S = *FLayerStack;
  S.Changed = false;
  try {
    glDepthFunc(static_cast<GLenum>(S.DepthFunc));
    glDepthMask(S.DepthMask);
    TGLState::SetEnabled(GL_DEPTH_TEST, S.DepthWasOn);
    glColorMask(S.ColourMask[0], S.ColourMask[1], S.ColourMask[2], S.ColourMask[3]);
  } catch (...) {
  }
}

void TVorlaneContextOpenGLES::BeginLayerStackCoatDepth() {
  // The coat's own fragments, nearest first, with no colour.
  TGLState::BindFramebuffer(FLayerStack->Target.Id());
  glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
  TGLState::SetEnabled(GL_DEPTH_TEST, true);
  glDepthFunc(GL_LESS);
  glDepthMask(GL_TRUE);
}

void TVorlaneContextOpenGLES::BeginLayerStackCoatColour() {
  // Every fragment of the coat is laid on the stack, as on an opaque object,
  // unless the scene hides it: the coats do not hide each other.
  TLayerStack& S = *FLayerStack;
  glColorMask(S.ColourMask[0], S.ColourMask[1], S.ColourMask[2], S.ColourMask[3]);
  TGLState::BindFramebuffer(S.SceneTest ? S.SceneTarget.Id() : S.Target.Id());
  TGLState::SetEnabled(GL_DEPTH_TEST, S.SceneTest);
  glDepthFunc(static_cast<GLenum>(S.DepthFunc));
  glDepthMask(GL_FALSE);
}

void TVorlaneContextOpenGLES::DrawLayerStackGlass() {
  TLayerStack& S = *FLayerStack;
  const GLuint Previous = TGLState::CurrentProgram();
  TGLState::UseProgram(S.Program.Id());
  const TVector3D Eye = WeightedBlendEyePosition(CurrentCameraMatrix());
  GL::glUniform4f(S.EyePos, Eye.X, Eye.Y, Eye.Z, Eye.W);
  const TMatrix3D P = CurrentProjectionMatrix();
  GL::glUniform4f(S.Projection, P.m33, P.m43, P.m34, P.m44);
  GL::glUniform1f(S.Opacity, CurrentOpacity());
  GL::glUniform1f(S.Plain, IsTranslucencyComposed() ? 0.0f : 1.0f);
  const GLenum Unit = TGLState::ActiveTextureUnit();
  TGLState::ActiveTexture(GL_TEXTURE1);
  TGLState::BindTexture(GL_TEXTURE_2D, S.Depth.Id());
  GL::glUniform1i(S.StackDepth, 1);
  TGLState::ActiveTexture(GL_TEXTURE0);
  TGLState::BindTexture(GL_TEXTURE_2D, S.Texture.Id());
  GL::glUniform1i(S.Stack, 0);
  // The triangle faces whichever way the mesh's culling keeps.
  const bool Culling = TGLState::IsEnabled(GL_CULL_FACE);
  TGLState::SetEnabled(GL_CULL_FACE, false);
  // No attribute is read: none is left enabled to be read past its end.
  TGLState::BindVertexArray(0);
  TGLState::DisableVertexAttribArrays();
  glDrawArrays(GL_TRIANGLES, 0, 3);
  TGLState::SetEnabled(GL_CULL_FACE, Culling);
  TGLState::ActiveTexture(Unit);
  TGLState::UseProgram(Previous);
}

} // namespace Vorlane
