#include "Vorlane.Context.GLState.h"

#include <cstdint>
#include <map>
#include <vector>

namespace Vorlane {

namespace {

struct TShadow {
  bool ActiveUnitKnown = false;
  GLenum ActiveUnit = GL_TEXTURE0;
  std::map<std::pair<GLenum, GLenum>, GLuint> Textures; // (unit, target) -> name
  std::map<GLenum, GLuint> Buffers;
  std::map<std::pair<GLenum, GLuint>, GLuint> IndexedBuffers; // (target, index) -> whole buffer bound there
  bool FramebufferKnown = false;
  GLuint Framebuffer = 0;
  bool ProgramKnown = false;
  GLuint Program = 0;
  std::map<GLenum, bool> Caps;
  std::uint32_t EnabledAttribs = 0; // bit per attribute index below 32
};

TShadow& S() {
  static TShadow Instance;
  return Instance;
}

GLenum BindingQueryOfTexture(GLenum ATarget) {
  switch (ATarget) {
    case GL_TEXTURE_2D: return GL_TEXTURE_BINDING_2D;
    case GL_TEXTURE_3D: return GL_TEXTURE_BINDING_3D;
    case GL_TEXTURE_CUBE_MAP: return GL_TEXTURE_BINDING_CUBE_MAP;
    case GL_TEXTURE_2D_ARRAY: return GL_TEXTURE_BINDING_2D_ARRAY;
    case GL_TEXTURE_1D: return GL_TEXTURE_BINDING_1D;
    default: return 0;
  }
}

GLenum BindingQueryOfBuffer(GLenum ATarget) {
  switch (ATarget) {
    case GL_ARRAY_BUFFER: return GL_ARRAY_BUFFER_BINDING;
    case GL_ELEMENT_ARRAY_BUFFER: return GL_ELEMENT_ARRAY_BUFFER_BINDING;
    case GL_UNIFORM_BUFFER: return GL_UNIFORM_BUFFER_BINDING;
    case GL_COPY_READ_BUFFER: return GL_COPY_READ_BUFFER_BINDING;
    case GL_COPY_WRITE_BUFFER: return GL_COPY_WRITE_BUFFER_BINDING;
    case GL_PIXEL_PACK_BUFFER: return GL_PIXEL_PACK_BUFFER_BINDING;
    case GL_PIXEL_UNPACK_BUFFER: return GL_PIXEL_UNPACK_BUFFER_BINDING;
    case GL_DRAW_INDIRECT_BUFFER: return GL_DRAW_INDIRECT_BUFFER_BINDING;
    case GL_TEXTURE_BUFFER: return GL_TEXTURE_BUFFER_BINDING;
    case GL_TRANSFORM_FEEDBACK_BUFFER: return GL_TRANSFORM_FEEDBACK_BUFFER_BINDING;
    default: return 0;
  }
}

GLuint QueryName(GLenum AQuery) {
  if (AQuery == 0) return 0;
  GLint Value = 0;
  glGetIntegerv(AQuery, &Value);
  return static_cast<GLuint>(Value);
}

} // namespace

std::uint32_t TGLTextureTraits::Generate() {
  GLuint Id = 0;
  glGenTextures(1, &Id);
  return Id;
}
void TGLTextureTraits::Delete(std::uint32_t AId) noexcept {
  TGLState::ForgetTexture(AId);
  glDeleteTextures(1, &AId);
}
std::uint32_t TGLBufferTraits::Generate() {
  GLuint Id = 0;
  GL::glGenBuffers(1, &Id);
  return Id;
}
void TGLBufferTraits::Delete(std::uint32_t AId) noexcept {
  TGLState::ForgetBuffer(AId);
  GL::glDeleteBuffers(1, &AId);
}
std::uint32_t TGLFramebufferTraits::Generate() {
  GLuint Id = 0;
  GL::glGenFramebuffers(1, &Id);
  return Id;
}
void TGLFramebufferTraits::Delete(std::uint32_t AId) noexcept {
  TGLState::ForgetFramebuffer(AId);
  GL::glDeleteFramebuffers(1, &AId);
}
std::uint32_t TGLRenderbufferTraits::Generate() {
  GLuint Id = 0;
  GL::glGenRenderbuffers(1, &Id);
  return Id;
}
void TGLRenderbufferTraits::Delete(std::uint32_t AId) noexcept { GL::glDeleteRenderbuffers(1, &AId); }
std::uint32_t TGLProgramTraits::Generate() { return GL::glCreateProgram(); }
void TGLProgramTraits::Delete(std::uint32_t AId) noexcept {
  TGLState::ForgetProgram(AId);
  GL::glDeleteProgram(AId);
}
void TGLShaderTraits::Delete(std::uint32_t AId) noexcept { GL::glDeleteShader(AId); }

void TGLState::Invalidate() noexcept { S() = TShadow{}; }

void TGLState::ActiveTexture(GLenum AUnit) {
  auto& Sh = S();
  if (Sh.ActiveUnitKnown && Sh.ActiveUnit == AUnit) return;
  GL::glActiveTexture(AUnit);
  Sh.ActiveUnit = AUnit;
  Sh.ActiveUnitKnown = true;
}

GLenum TGLState::ActiveTextureUnit() {
  auto& Sh = S();
  if (!Sh.ActiveUnitKnown) {
    Sh.ActiveUnit = QueryName(GL_ACTIVE_TEXTURE);
    Sh.ActiveUnitKnown = true;
  }
  return Sh.ActiveUnit;
}

void TGLState::BindTexture(GLenum ATarget, GLuint ATexture) {
  const GLenum Unit = ActiveTextureUnit();
  auto& Entry = S().Textures;
  auto Found = Entry.find({Unit, ATarget});
  if (Found != Entry.end() && Found->second == ATexture) return;
  glBindTexture(ATarget, ATexture);
  Entry[{Unit, ATarget}] = ATexture;
}

GLuint TGLState::BoundTexture(GLenum ATarget) {
  const GLenum Unit = ActiveTextureUnit();
  auto& Entry = S().Textures;
  auto Found = Entry.find({Unit, ATarget});
  if (Found != Entry.end()) return Found->second;
  const GLuint Name = QueryName(BindingQueryOfTexture(ATarget));
  Entry[{Unit, ATarget}] = Name;
  return Name;
}

void TGLState::BindBuffer(GLenum ATarget, GLuint ABuffer) {
  auto& Buffers = S().Buffers;
  auto Found = Buffers.find(ATarget);
  if (Found != Buffers.end() && Found->second == ABuffer) return;
  GL::glBindBuffer(ATarget, ABuffer);
  Buffers[ATarget] = ABuffer;
}

GLuint TGLState::BoundBuffer(GLenum ATarget) {
  auto& Buffers = S().Buffers;
  auto Found = Buffers.find(ATarget);
  if (Found != Buffers.end()) return Found->second;
  const GLuint Name = QueryName(BindingQueryOfBuffer(ATarget));
  Buffers[ATarget] = Name;
  return Name;
}

void TGLState::BindBufferBase(GLenum ATarget, GLuint AIndex, GLuint ABuffer) {
  auto& Sh = S();
  // Rebinding the same block each draw is not free for every driver: it can
  // mark the whole uniform state changed. The generic point must still follow.
  const auto Key = std::make_pair(ATarget, AIndex);
  if (auto Found = Sh.IndexedBuffers.find(Key); Found != Sh.IndexedBuffers.end() && Found->second == ABuffer) {
    BindBuffer(ATarget, ABuffer);
    return;
  }
  // Binding an indexed point also binds the generic point.
  GL::glBindBufferBase(ATarget, AIndex, ABuffer);
  Sh.Buffers[ATarget] = ABuffer;
  Sh.IndexedBuffers[Key] = ABuffer;
}

void TGLState::BindFramebuffer(GLuint AFramebuffer) {
  auto& Sh = S();
  if (Sh.FramebufferKnown && Sh.Framebuffer == AFramebuffer) return;
  GL::glBindFramebuffer(GL_FRAMEBUFFER, AFramebuffer);
  Sh.Framebuffer = AFramebuffer;
  Sh.FramebufferKnown = true;
}

GLuint TGLState::BoundFramebuffer() {
  auto& Sh = S();
  if (!Sh.FramebufferKnown) {
    Sh.Framebuffer = QueryName(GL_DRAW_FRAMEBUFFER_BINDING);
    Sh.FramebufferKnown = true;
  }
  return Sh.Framebuffer;
}

void TGLState::BindRenderbuffer(GLuint ARenderbuffer) { GL::glBindRenderbuffer(GL_RENDERBUFFER, ARenderbuffer); }

void TGLState::UseProgram(GLuint AProgram) {
  auto& Sh = S();
  if (Sh.ProgramKnown && Sh.Program == AProgram) return;
  GL::glUseProgram(AProgram);
  Sh.Program = AProgram;
  Sh.ProgramKnown = true;
}

GLuint TGLState::CurrentProgram() {
  auto& Sh = S();
  if (!Sh.ProgramKnown) {
    Sh.Program = QueryName(GL_CURRENT_PROGRAM);
    Sh.ProgramKnown = true;
  }
  return Sh.Program;
}

void TGLState::SetEnabled(GLenum ACap, bool AEnabled) {
  auto& Caps = S().Caps;
  auto Found = Caps.find(ACap);
  if (Found != Caps.end() && Found->second == AEnabled) return;
  if (AEnabled) {
    glEnable(ACap);
  } else {
    glDisable(ACap);
  }
  Caps[ACap] = AEnabled;
}

bool TGLState::IsEnabled(GLenum ACap) {
  auto& Caps = S().Caps;
  auto Found = Caps.find(ACap);
  if (Found != Caps.end()) return Found->second;
  const bool Enabled = glIsEnabled(ACap) == GL_TRUE;
  Caps[ACap] = Enabled;
  return Enabled;
}

void TGLState::SetEnabledi(GLenum ACap, GLuint AIndex, bool AEnabled) {
  if (AEnabled) {
    GL::glEnablei(ACap, AIndex);
  } else {
    GL::glDisablei(ACap, AIndex);
  }
  // The indexed switch of buffer 0 is the plain switch as well.
  if (AIndex == 0) S().Caps[ACap] = AEnabled;
  else S().Caps.erase(ACap);
}

void TGLState::EnableVertexAttribArray(GLuint AIndex) {
  auto& Sh = S();
  const std::uint32_t Bit = 1u << AIndex;
  if (Sh.EnabledAttribs & Bit) return;
  GL::glEnableVertexAttribArray(AIndex);
  Sh.EnabledAttribs |= Bit;
}

void TGLState::DisableVertexAttribArray(GLuint AIndex) {
  GL::glDisableVertexAttribArray(AIndex);
  S().EnabledAttribs &= ~(1u << AIndex);
}

void TGLState::DisableVertexAttribArrays() {
  auto& Sh = S();
  for (GLuint I = 0; I < 32 && Sh.EnabledAttribs != 0; ++I) {
    if (Sh.EnabledAttribs & (1u << I)) GL::glDisableVertexAttribArray(I);
    Sh.EnabledAttribs &= ~(1u << I);
  }
}

void TGLState::ForgetTexture(GLuint ATexture) noexcept {
  for (auto& Entry : S().Textures) {
    if (Entry.second == ATexture) Entry.second = 0; // GL unbinds a deleted name
  }
}

void TGLState::ForgetBuffer(GLuint ABuffer) noexcept {
  for (auto& Entry : S().Buffers) {
    if (Entry.second == ABuffer) Entry.second = 0;
  }
  for (auto& Entry : S().IndexedBuffers) {
    if (Entry.second == ABuffer) Entry.second = 0;
  }
}

void TGLState::ForgetFramebuffer(GLuint AFramebuffer) noexcept {
  auto& Sh = S();
  if (Sh.FramebufferKnown && Sh.Framebuffer == AFramebuffer) Sh.Framebuffer = 0;
}

void TGLState::ForgetProgram(GLuint AProgram) noexcept {
  // A program stays in use after deletion until another one is used; keep the shadow honest.
  auto& Sh = S();
  if (Sh.ProgramKnown && Sh.Program == AProgram) Sh.ProgramKnown = false;
}

} // namespace Vorlane
