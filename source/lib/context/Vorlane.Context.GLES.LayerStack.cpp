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
  TGLTexture Depth; // the window depth of the surface being stacked, per pixel
  TGLRenderbuffer Stencil; // with the surface's depth, which the coats test against
  TGLFramebuffer Target;
  TGLTexture Coat; // one coat's fragments on the surface, before they are stacked
  TGLFramebuffer CoatTarget;
  TGLProgram Composite;
  GLint CompositeCoat = -1;
  GLsizei Width = 0;
  GLsizei Height = 0;
  TGLQuery Query;
  TGLProgram Program;
  TGLProgram Capture;
  TGLProgram Base;
  GLint BaseMatrix = -1;
  GLint BaseInstanced = -1;
  GLint Matrix = -1;
  GLint Instanced = -1;
  GLint EyePos = -1;
  GLint Opacity = -1;
  GLint Plain = -1;
  GLint Stack = -1;
  GLint Surface = -1;
  GLint CaptureMatrix = -1;
  GLint CaptureInstanced = -1;
  // What the stacking changed of the stencil state, given back at its end.
  bool StencilWasOn = false;
  GLint StencilFunc = GL_ALWAYS;
  GLint StencilRef = 0;
  GLint StencilValueMask = -1;
  GLint StencilWriteMask = -1;
  GLint StencilOps[3] = {GL_KEEP, GL_KEEP, GL_KEEP};
  bool DepthWasOn = false;
  GLint DepthFunc = GL_LESS;
  GLboolean DepthMask = GL_TRUE;
  bool OffsetWasOn[3] = {false, false, false};
  GLfloat OffsetFactor = 0;
  GLfloat OffsetUnits = 0;
  bool StencilChanged = false;
};

void TVorlaneContextOpenGLES::TLayerStackDeleter::operator()(TLayerStack* AStack) const noexcept {
  if (AStack == nullptr) return;
  // Without the shared context its names are gone with it.
  if (!IsContextAvailable()) {
    (void)AStack->Texture.Release();
    (void)AStack->Depth.Release();
    (void)AStack->Stencil.Release();
    (void)AStack->Target.Release();
    (void)AStack->Coat.Release();
    (void)AStack->CoatTarget.Release();
    (void)AStack->Composite.Release();
    (void)AStack->Program.Release();
    (void)AStack->Capture.Release();
    (void)AStack->Base.Release();
    (void)AStack->Query.Release();
  }
  delete AStack;
}

namespace {

// The glass and the surface capture share this text, so that both lay every
// fragment at the same depth, bit for bit. A mesh drawn in instances places
// each instance by its own matrix, as the coats do.
constexpr const char* CVertexShader = R"(#version 430
layout(location = 0) in vec3 a_Position;
layout(location = 12) in mat4 a_ModelMatrix;
uniform vec4 _Matrix[4];
uniform int _Instanced;
invariant gl_Position;
out float v_ClipZ;
out vec4 v_WorldProjViewVertPos;
void main() {
  vec4 p = vec4(a_Position, 1.0);
  if (_Instanced != 0) p = a_ModelMatrix * p;
  gl_Position = vec4(dot(p, _Matrix[0]), dot(p, _Matrix[1]), dot(p, _Matrix[2]), dot(p, _Matrix[3]));
  v_ClipZ = gl_Position.z;
  v_WorldProjViewVertPos = gl_Position;
}
)";

// The base of an opaque layered mesh drawn in instances: what the layered
// material's own base writes (transparent black, the position and depth), at
// every instance. The material's base places the mesh by its one matrix.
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

// The depth of the surface whose coats are being stacked.
constexpr const char* CCaptureShader = R"(#version 430
layout(location = 1) out float o_Surface;
void main() {
  o_Surface = gl_FragCoord.z;
}
)";

// The stacked coats at this pixel are one glass: its colour is what they laid,
// its alpha what they laid times the object's opacity. It adds to the phase's
// targets what any glass adds (weighted premultiplied colour, coverage), with
// the weight every translucent material gives, so that it weighs against
// glasses of other materials as they weigh against each other. A pixel no coat
// reached is no part of the glass, and so is every fragment of another surface
// of the mesh at this pixel: that one carries its own coats.
constexpr const char* CPixelShader = R"(#version 430
uniform sampler2D _Stack;
uniform sampler2D _Surface;
uniform float _Opacity;
uniform float _Plain;
uniform vec4 _EyePos;
in float v_ClipZ;
layout(location = 0) out vec4 o_Albedo;
layout(location = 1) out vec4 o_Alpha;
layout(location = 2) out vec4 o_Position;
layout(location = 3) out vec4 o_Normals;
layout(location = 4) out vec4 o_Emissive;
void main() {
  if (texelFetch(_Surface, ivec2(gl_FragCoord.xy), 0).r != gl_FragCoord.z) discard;
  vec4 l_Stacked = texelFetch(_Stack, ivec2(gl_FragCoord.xy), 0);
  float l_Alpha = l_Stacked.a * _Opacity;
  if (l_Alpha < 0.003) discard;
  float l_FragVertDist = abs(v_ClipZ) / max(abs(_EyePos.z), 0.00001);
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

// One coat on one surface, laid on the stack: a triangle over the whole
// target, each pixel what the coat left there (nothing where it left nothing:
// the stacking blend keeps what lies under a zero).
constexpr const char* CCompositeVertexShader = R"(#version 430
void main() {
  vec2 p = vec2(float((gl_VertexID & 1) << 2) - 1.0, float((gl_VertexID & 2) << 1) - 1.0);
  gl_Position = vec4(p, 0.0, 1.0);
}
)";

constexpr const char* CCompositeShader = R"(#version 430
uniform sampler2D _Coat;
layout(location = 0) out vec4 o_Albedo;
void main() {
  o_Albedo = texelFetch(_Coat, ivec2(gl_FragCoord.xy), 0);
}
)";

// The tolerance a coat's depth has against the captured one, in the units
// polygon offsets count in: another program need not give bit for bit the
// same depth (a few units apart, not more). It does not grow with the
// polygon's slope: at the outline of a closed mesh, and where two of its faces
// meet, the other surface's fragment at a pixel lies only a fraction of the
// slope away and must stay out of the window.
constexpr GLfloat CCoatDepthFactor = 0;
constexpr GLfloat CCoatDepthUnits = 4;
constexpr GLenum COffsetModes[3] = {GL_POLYGON_OFFSET_FILL, GL_POLYGON_OFFSET_LINE, GL_POLYGON_OFFSET_POINT};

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

TGLProgram Link(const char* APixelText, const char* AVertexText = CVertexShader) {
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

// The matrix the shared vertex text multiplies by, as the four columns of the
// row-vector matrix: one dot product a clip coordinate. Instances carry their
// model matrix themselves.
void SetStackMatrix(GLint ALocation, const TMatrix3D& AMatrix) {
  const TMatrix3D T = AMatrix.Transpose();
  const GLfloat Rows[16] = {T.m11, T.m12, T.m13, T.m14, T.m21, T.m22, T.m23, T.m24,
                            T.m31, T.m32, T.m33, T.m34, T.m41, T.m42, T.m43, T.m44};
  GL::glUniform4fv(ALocation, 4, Rows);
}

} // namespace

TMatrix3D TVorlaneContextOpenGLES::LayerStackMatrix(bool AInstanced) const {
  return AInstanced ? CurrentCameraMatrix() * CurrentProjectionMatrix() : CurrentModelViewProjectionMatrix();
}

void TVorlaneContextOpenGLES::UseLayeredBase() {
  if (!FLayerStack) FLayerStack.reset(new TLayerStack);
  TLayerStack& S = *FLayerStack;
  if (!S.Base) {
    TGLProgram Base = Link(CBaseShader);
    S.BaseMatrix = GL::glGetUniformLocation(Base.Id(), "_Matrix");
    S.BaseInstanced = GL::glGetUniformLocation(Base.Id(), "_Instanced");
    S.Base = std::move(Base);
  }
  TGLState::UseProgram(S.Base.Id());
  SetStackMatrix(S.BaseMatrix, LayerStackMatrix(true));
  GL::glUniform1i(S.BaseInstanced, 1);
}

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
  if (!S.CoatTarget) S.CoatTarget = TGLFramebuffer::Generate();
  if (!S.Query) S.Query = TGLQuery::Generate();
  if (!S.Texture || S.Width != Width || S.Height != Height) {
    S.Width = S.Height = 0;
    const auto Make = [&](GLenum AFormat) {
      TGLTexture Texture = TGLTexture::Generate();
      TScopedTextureBinding Bound(GL_TEXTURE_2D, Texture.Id());
      GL::glTexStorage2D(GL_TEXTURE_2D, 1, AFormat, Width, Height);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
      return Texture;
    };
    // Half floats: a coat brighter than white (an unlit material sums its
    // colours) stays so, as it does in the coat's own glass; the surface's depth
    // exactly as the fragment had it.
    TGLTexture Texture = Make(GL_RGBA16F);
    TGLTexture Depth = Make(GL_R32F);
    // A coat's fragments are summed and taken away again: full floats, so
    // that what is left is the coat's own colour.
    TGLTexture Coat = Make(GL_RGBA32F);
    TGLRenderbuffer Stencil = TGLRenderbuffer::Generate();
    TGLState::BindRenderbuffer(Stencil.Id());
    GL::glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH32F_STENCIL8, Width, Height);
    TGLState::BindRenderbuffer(0);
    TGLState::BindFramebuffer(S.Target.Id());
    GL::glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, Texture.Id(), 0);
    GL::glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT1, GL_TEXTURE_2D, Depth.Id(), 0);
    GL::glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, Stencil.Id());
    const GLenum Buffers[2] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1};
    GL::glDrawBuffers(2, Buffers);
    if (GL::glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
      throw Exception(fmt::format("failed to set up the layer stack ({} x {})", Width, Height));
    }
    TGLState::BindFramebuffer(S.CoatTarget.Id());
    GL::glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, Coat.Id(), 0);
    GL::glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, Stencil.Id());
    const GLenum CoatBuffer = GL_COLOR_ATTACHMENT0;
    GL::glDrawBuffers(1, &CoatBuffer);
    if (GL::glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
      throw Exception(fmt::format("failed to set up the layer stack ({} x {})", Width, Height));
    }
    S.Texture = std::move(Texture);
    S.Depth = std::move(Depth);
    S.Coat = std::move(Coat);
    S.Stencil = std::move(Stencil);
    S.Width = Width;
    S.Height = Height;
  }
  if (!S.Program) {
    TGLProgram Glass = Link(CPixelShader);
    TGLProgram Capture = Link(CCaptureShader);
    S.Matrix = GL::glGetUniformLocation(Glass.Id(), "_Matrix");
    S.Instanced = GL::glGetUniformLocation(Glass.Id(), "_Instanced");
    S.EyePos = GL::glGetUniformLocation(Glass.Id(), "_EyePos");
    S.Opacity = GL::glGetUniformLocation(Glass.Id(), "_Opacity");
    S.Plain = GL::glGetUniformLocation(Glass.Id(), "_Plain");
    S.Stack = GL::glGetUniformLocation(Glass.Id(), "_Stack");
    S.Surface = GL::glGetUniformLocation(Glass.Id(), "_Surface");
    S.CaptureMatrix = GL::glGetUniformLocation(Capture.Id(), "_Matrix");
    S.CaptureInstanced = GL::glGetUniformLocation(Capture.Id(), "_Instanced");
    S.Capture = std::move(Capture);
    S.Program = std::move(Glass);
  }
  if (!S.Composite) {
    TGLProgram Composite = Link(CCompositeShader, CCompositeVertexShader);
    S.CompositeCoat = GL::glGetUniformLocation(Composite.Id(), "_Coat");
    S.Composite = std::move(Composite);
  }
  TGLState::BindFramebuffer(S.Target.Id());
  if (!S.StencilChanged) {
    S.StencilWasOn = TGLState::IsEnabled(GL_STENCIL_TEST);
    glGetIntegerv(GL_STENCIL_FUNC, &S.StencilFunc);
    glGetIntegerv(GL_STENCIL_REF, &S.StencilRef);
    glGetIntegerv(GL_STENCIL_VALUE_MASK, &S.StencilValueMask);
    glGetIntegerv(GL_STENCIL_WRITEMASK, &S.StencilWriteMask);
    glGetIntegerv(GL_STENCIL_FAIL, &S.StencilOps[0]);
    glGetIntegerv(GL_STENCIL_PASS_DEPTH_FAIL, &S.StencilOps[1]);
    glGetIntegerv(GL_STENCIL_PASS_DEPTH_PASS, &S.StencilOps[2]);
    S.DepthWasOn = TGLState::IsEnabled(GL_DEPTH_TEST);
    glGetIntegerv(GL_DEPTH_FUNC, &S.DepthFunc);
    glGetBooleanv(GL_DEPTH_WRITEMASK, &S.DepthMask);
    for (int I = 0; I < 3; ++I) S.OffsetWasOn[I] = TGLState::IsEnabled(COffsetModes[I]);
    glGetFloatv(GL_POLYGON_OFFSET_FACTOR, &S.OffsetFactor);
    glGetFloatv(GL_POLYGON_OFFSET_UNITS, &S.OffsetUnits);
    S.StencilChanged = true;
  }
  // Every fragment at a pixel counts one up, drawn or not, in the order GL
  // keeps for them (instances, then primitives); only the one whose count
  // reaches zero passes.
  TGLState::SetEnabled(GL_STENCIL_TEST, true);
  glStencilMask(0xFF);
  glStencilFunc(GL_EQUAL, 0, 0xFF);
  glStencilOp(GL_INCR_WRAP, GL_INCR_WRAP, GL_INCR_WRAP);
}

void TVorlaneContextOpenGLES::EndLayerStack() noexcept {
  if (!FLayerStack || !FLayerStack->StencilChanged) return;
  TLayerStack& S = *FLayerStack;
  S.StencilChanged = false;
  try {
    glStencilMask(static_cast<GLuint>(S.StencilWriteMask));
    glStencilFunc(static_cast<GLenum>(S.StencilFunc), S.StencilRef, static_cast<GLuint>(S.StencilValueMask));
    glStencilOp(static_cast<GLenum>(S.StencilOps[0]), static_cast<GLenum>(S.StencilOps[1]),
                static_cast<GLenum>(S.StencilOps[2]));
    TGLState::SetEnabled(GL_STENCIL_TEST, S.StencilWasOn);
    glDepthFunc(static_cast<GLenum>(S.DepthFunc));
    glDepthMask(S.DepthMask);
    TGLState::SetEnabled(GL_DEPTH_TEST, S.DepthWasOn);
    for (int I = 0; I < 3; ++I) TGLState::SetEnabled(COffsetModes[I], S.OffsetWasOn[I]);
    glPolygonOffset(S.OffsetFactor, S.OffsetUnits);
  } catch (...) {
  }
}

void TVorlaneContextOpenGLES::StartLayerStackCount(int ASurface) {
  // Counting from minus the surface's number lets the surface's own fragment,
  // and no other, reach zero.
  const GLint Start = (256 - (ASurface & 0xFF)) & 0xFF;
  GL::glClearBufferiv(GL_STENCIL, 0, &Start);
}

void TVorlaneContextOpenGLES::BeginLayerStackSurface(int ASurface, bool AInstanced) {
  TLayerStack& S = *FLayerStack;
  const GLenum Both[2] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1};
  GL::glDrawBuffers(2, Both);
  const GLfloat Empty[4] = {0, 0, 0, 0};
  const GLfloat Nowhere[4] = {-1, 0, 0, 0};
  GL::glClearBufferfv(GL_COLOR, 0, Empty);
  GL::glClearBufferfv(GL_COLOR, 1, Nowhere);
  const GLenum DepthOnly[2] = {GL_NONE, GL_COLOR_ATTACHMENT1};
  GL::glDrawBuffers(2, DepthOnly);
  StartLayerStackCount(ASurface);
  // The surface's depth for the coats' test as well: a pixel without this
  // surface lies nearer than any fragment, so no coat reaches it.
  glDepthMask(GL_TRUE);
  const GLfloat Nearest = 0;
  GL::glClearBufferfv(GL_DEPTH, 0, &Nearest);
  TGLState::SetEnabled(GL_DEPTH_TEST, true);
  glDepthFunc(GL_ALWAYS);
  for (const GLenum Mode : COffsetModes) TGLState::SetEnabled(Mode, false);
  TGLState::UseProgram(S.Capture.Id());
  SetStackMatrix(S.CaptureMatrix, LayerStackMatrix(AInstanced));
  GL::glUniform1i(S.CaptureInstanced, AInstanced ? 1 : 0);
  GL::glBeginQuery(GL_ANY_SAMPLES_PASSED, S.Query.Id());
}

bool TVorlaneContextOpenGLES::EndLayerStackSurface() {
  TLayerStack& S = *FLayerStack;
  GL::glEndQuery(GL_ANY_SAMPLES_PASSED);
  GLuint64 Any = 0;
  GL::glGetQueryObjectui64v(S.Query.Id(), GL_QUERY_RESULT, &Any);
  const GLenum Colour = GL_COLOR_ATTACHMENT0;
  GL::glDrawBuffers(1, &Colour);
  return Any != 0;
}

void TVorlaneContextOpenGLES::BeginLayerStackCoat() {
  TLayerStack& S = *FLayerStack;
  TGLState::BindFramebuffer(S.CoatTarget.Id());
  const GLfloat Empty[4] = {0, 0, 0, 0};
  GL::glClearBufferfv(GL_COLOR, 0, Empty);
  TGLState::SetEnabled(GL_STENCIL_TEST, false);
  TGLState::SetEnabled(GL_DEPTH_TEST, true);
  glDepthMask(GL_FALSE);
  // At or before the surface, a little nearer than it.
  glDepthFunc(GL_LEQUAL);
  for (const GLenum Mode : COffsetModes) TGLState::SetEnabled(Mode, true);
  glPolygonOffset(-CCoatDepthFactor, -CCoatDepthUnits);
}

void TVorlaneContextOpenGLES::NarrowLayerStackCoat() {
  // Before the surface, even pushed a little further back.
  glDepthFunc(GL_LESS);
  glPolygonOffset(CCoatDepthFactor, CCoatDepthUnits);
}

void TVorlaneContextOpenGLES::EndLayerStackCoat() {
  TLayerStack& S = *FLayerStack;
  TGLState::BindFramebuffer(S.Target.Id());
  const GLenum Colour = GL_COLOR_ATTACHMENT0;
  GL::glDrawBuffers(1, &Colour);
  TGLState::SetEnabled(GL_DEPTH_TEST, false);
  for (const GLenum Mode : COffsetModes) TGLState::SetEnabled(Mode, false);
  // The next coat finds the program and texture the last one left, as it
  // would without the stacking.
  const GLuint Previous = TGLState::CurrentProgram();
  const GLenum Unit = TGLState::ActiveTextureUnit();
  TGLState::UseProgram(S.Composite.Id());
  TGLState::ActiveTexture(GL_TEXTURE0);
  {
    TScopedTextureBinding Bound(GL_TEXTURE_2D, S.Coat.Id());
    GL::glUniform1i(S.CompositeCoat, 0);
    // The triangle faces whichever way the mesh's culling keeps.
    const bool Culling = TGLState::IsEnabled(GL_CULL_FACE);
    TGLState::SetEnabled(GL_CULL_FACE, false);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    TGLState::SetEnabled(GL_CULL_FACE, Culling);
  }
  TGLState::ActiveTexture(Unit);
  TGLState::UseProgram(Previous);
}

void TVorlaneContextOpenGLES::UseLayerStackGlass(bool AInstanced) {
  TLayerStack& S = *FLayerStack;
  TGLState::UseProgram(S.Program.Id());
  SetStackMatrix(S.Matrix, LayerStackMatrix(AInstanced));
  GL::glUniform1i(S.Instanced, AInstanced ? 1 : 0);
  const TVector3D Eye = WeightedBlendEyePosition(CurrentCameraMatrix());
  GL::glUniform4f(S.EyePos, Eye.X, Eye.Y, Eye.Z, Eye.W);
  GL::glUniform1f(S.Opacity, CurrentOpacity());
  GL::glUniform1f(S.Plain, IsTranslucencyComposed() ? 0.0f : 1.0f);
  TGLState::ActiveTexture(GL_TEXTURE1);
  TGLState::BindTexture(GL_TEXTURE_2D, S.Depth.Id());
  GL::glUniform1i(S.Surface, 1);
  TGLState::ActiveTexture(GL_TEXTURE0);
  TGLState::BindTexture(GL_TEXTURE_2D, S.Texture.Id());
  GL::glUniform1i(S.Stack, 0);
}

} // namespace Vorlane
