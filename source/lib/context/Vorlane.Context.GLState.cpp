#include "Vorlane.Context.GLState.h"

#include "Vorlane.Context.VertexArrays.h"

#include <array>
#include <cstdint>
#include <iterator>
#include <map>
#include <vector>

namespace Vorlane {

namespace {

// The buffer targets with their own binding; a bind is looked up by slot, not in a map.
constexpr GLenum BufferTargets[] = {GL_ARRAY_BUFFER,        GL_ELEMENT_ARRAY_BUFFER,   GL_UNIFORM_BUFFER,
                                    GL_COPY_READ_BUFFER,    GL_COPY_WRITE_BUFFER,      GL_PIXEL_PACK_BUFFER,
                                    GL_PIXEL_UNPACK_BUFFER, GL_DRAW_INDIRECT_BUFFER,   GL_TEXTURE_BUFFER,
                                    GL_TRANSFORM_FEEDBACK_BUFFER};
constexpr std::size_t BufferSlotCount = std::size(BufferTargets);
constexpr std::size_t ElementSlot = 1;

std::size_t BufferSlot(GLenum ATarget) noexcept {
  switch (ATarget) {
    case GL_ARRAY_BUFFER: return 0;
    case GL_ELEMENT_ARRAY_BUFFER: return 1;
    case GL_UNIFORM_BUFFER: return 2;
    case GL_COPY_READ_BUFFER: return 3;
    case GL_COPY_WRITE_BUFFER: return 4;
    case GL_PIXEL_PACK_BUFFER: return 5;
    case GL_PIXEL_UNPACK_BUFFER: return 6;
    case GL_DRAW_INDIRECT_BUFFER: return 7;
    case GL_TEXTURE_BUFFER: return 8;
    case GL_TRANSFORM_FEEDBACK_BUFFER: return 9;
    default: return BufferSlotCount;
  }
}

constexpr std::size_t UniformSlot = 2;

struct TBufferBinding {
  bool Known = false;
  GLuint Name = 0;       // what GL has bound
  bool Released = false; // unbound for the framework, still bound in GL (uniform target only)
};

struct TShadow {
  bool ActiveUnitKnown = false;
  GLenum ActiveUnit = GL_TEXTURE0;
  std::map<std::pair<GLenum, GLenum>, GLuint> Textures; // (unit, target) -> name
  std::array<TBufferBinding, BufferSlotCount> Buffers{};
  std::map<GLenum, GLuint> OtherBuffers; // targets without a slot
  std::map<std::pair<GLenum, GLuint>, GLuint> IndexedBuffers; // (target, index) -> whole buffer bound there
  bool FramebufferKnown = false;
  GLuint Framebuffer = 0;
  bool ProgramKnown = false;
  GLuint Program = 0;         // what GL has in use
  bool ProgramReleased = false; // the framework released it; GL still has Program
  bool VertexArrayKnown = false;
  GLuint VertexArray = 0;       // what GL has bound
  bool VertexArrayReleased = false;
  std::map<GLenum, bool> Caps;
  std::uint32_t EnabledAttribs = 0; // bit per attribute index below 32, of the default vertex array
  std::vector<GLuint> TexturesToRestore; // one per live texture binding guard, innermost last
};

// Never destroyed: objects that keep GL names may end after every static of this file
// (the process-wide program list, an editor kept in a static), and each end tells the
// shadow. A shadow destroyed first would be walked and written after its end.
TShadow& S() {
  static TShadow* const Instance = new TShadow;
  return *Instance;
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
  // A vertex array object would keep the deleted buffer's storage alive and
  // draw from it when the name comes back for a new buffer.
  TVertexArrays::ForgetBuffer(AId);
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
std::uint32_t TGLQueryTraits::Generate() {
  GLuint Id = 0;
  GL::glGenQueries(1, &Id);
  return Id;
}
void TGLQueryTraits::Delete(std::uint32_t AId) noexcept { GL::glDeleteQueries(1, &AId); }

void TGLState::Flush() noexcept {
  auto& Sh = S();
  if (Sh.ProgramReleased) {
    GL::glUseProgram(0);
    Sh.Program = 0;
    Sh.ProgramReleased = false;
  }
  if (Sh.VertexArrayReleased) {
    GL::glBindVertexArray(0);
    Sh.VertexArray = 0;
    Sh.VertexArrayReleased = false;
  }
  if (auto& Uniform = Sh.Buffers[UniformSlot]; Uniform.Released) {
    GL::glBindBuffer(GL_UNIFORM_BUFFER, 0);
    Uniform = {true, 0, false};
  }
}

void TGLState::Invalidate() noexcept {
  Flush();
  S() = TShadow{};
}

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
  auto& Sh = S();
  const std::size_t Slot = BufferSlot(ATarget);
  if (Slot == ElementSlot) SyncVertexArray(); // the element binding belongs to the vertex array
  if (Slot < BufferSlotCount) {
    auto& Entry = Sh.Buffers[Slot];
    if (Slot == UniformSlot && ABuffer == 0 && Entry.Known && Entry.Name != 0) {
      // A block is bound, filled and unbound around every draw; only the indexed
      // points reach the shaders, so the generic unbind waits until it matters.
      Entry.Released = true;
      return;
    }
    Entry.Released = false;
    if (Entry.Known && Entry.Name == ABuffer) return;
    GL::glBindBuffer(ATarget, ABuffer);
    Entry = {true, ABuffer, false};
    return;
  }
  auto Found = Sh.OtherBuffers.find(ATarget);
  if (Found != Sh.OtherBuffers.end() && Found->second == ABuffer) return;
  GL::glBindBuffer(ATarget, ABuffer);
  Sh.OtherBuffers[ATarget] = ABuffer;
}

GLuint TGLState::BoundBuffer(GLenum ATarget) {
  auto& Sh = S();
  const std::size_t Slot = BufferSlot(ATarget);
  if (Slot == ElementSlot) SyncVertexArray();
  if (Slot < BufferSlotCount) {
    auto& Entry = Sh.Buffers[Slot];
    if (!Entry.Known) Entry = {true, QueryName(BindingQueryOfBuffer(ATarget)), false};
    return Entry.Released ? 0 : Entry.Name;
  }
  auto Found = Sh.OtherBuffers.find(ATarget);
  if (Found != Sh.OtherBuffers.end()) return Found->second;
  const GLuint Name = QueryName(BindingQueryOfBuffer(ATarget));
  Sh.OtherBuffers[ATarget] = Name;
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
  if (const std::size_t Slot = BufferSlot(ATarget); Slot < BufferSlotCount) Sh.Buffers[Slot] = {true, ABuffer, false};
  else Sh.OtherBuffers[ATarget] = ABuffer;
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
  Sh.ProgramReleased = false;
  if (Sh.ProgramKnown && Sh.Program == AProgram) return;
  GL::glUseProgram(AProgram);
  Sh.Program = AProgram;
  Sh.ProgramKnown = true;
}

void TGLState::ReleaseProgram() {
  auto& Sh = S();
  if (Sh.ProgramKnown && Sh.Program == 0) {
    Sh.ProgramReleased = false;
    return;
  }
  Sh.ProgramReleased = true;
}

void TGLState::SyncProgram() {
  auto& Sh = S();
  if (!Sh.ProgramReleased) return;
  GL::glUseProgram(0);
  Sh.Program = 0;
  Sh.ProgramKnown = true;
  Sh.ProgramReleased = false;
}

GLuint TGLState::CurrentProgram() {
  auto& Sh = S();
  if (Sh.ProgramReleased) return 0;
  if (!Sh.ProgramKnown) {
    Sh.Program = QueryName(GL_CURRENT_PROGRAM);
    Sh.ProgramKnown = true;
  }
  return Sh.Program;
}

namespace {
void VertexArrayChanged(TShadow& ASh, GLuint AArray) {
  ASh.VertexArray = AArray;
  ASh.VertexArrayKnown = true;
  ASh.VertexArrayReleased = false;
  ASh.Buffers[ElementSlot].Known = false; // each vertex array has its own element binding
}
} // namespace

void TGLState::BindVertexArray(GLuint AArray) {
  auto& Sh = S();
  Sh.VertexArrayReleased = false;
  if (Sh.VertexArrayKnown && Sh.VertexArray == AArray) return;
  GL::glBindVertexArray(AArray);
  VertexArrayChanged(Sh, AArray);
}

void TGLState::ReleaseVertexArray() {
  auto& Sh = S();
  if (Sh.VertexArrayKnown && Sh.VertexArray == 0) {
    Sh.VertexArrayReleased = false;
    return;
  }
  Sh.VertexArrayReleased = true;
}

void TGLState::SyncVertexArray() {
  auto& Sh = S();
  if (!Sh.VertexArrayReleased) return;
  GL::glBindVertexArray(0);
  VertexArrayChanged(Sh, 0);
}

GLuint TGLState::BoundVertexArray() {
  const auto& Sh = S();
  return Sh.VertexArrayKnown ? Sh.VertexArray : 0;
}

void TGLState::ForgetVertexArray(GLuint AArray) noexcept {
  // GL falls back to the default vertex array when the bound one is deleted.
  auto& Sh = S();
  if (Sh.VertexArrayKnown && Sh.VertexArray == AArray) {
    Sh.VertexArray = 0;
    Sh.VertexArrayReleased = false;
    Sh.Buffers[ElementSlot].Known = false;
  }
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
  BindVertexArray(0);
  const std::uint32_t Bit = 1u << AIndex;
  if (Sh.EnabledAttribs & Bit) return;
  GL::glEnableVertexAttribArray(AIndex);
  Sh.EnabledAttribs |= Bit;
}

void TGLState::DisableVertexAttribArray(GLuint AIndex) {
  BindVertexArray(0);
  GL::glDisableVertexAttribArray(AIndex);
  S().EnabledAttribs &= ~(1u << AIndex);
}

void TGLState::DisableVertexAttribArrays() {
  auto& Sh = S();
  if (Sh.EnabledAttribs == 0) return;
  BindVertexArray(0);
  for (GLuint I = 0; I < 32 && Sh.EnabledAttribs != 0; ++I) {
    if (Sh.EnabledAttribs & (1u << I)) GL::glDisableVertexAttribArray(I);
    Sh.EnabledAttribs &= ~(1u << I);
  }
}

std::size_t TGLState::KeepTextureToRestore(GLuint ATexture) {
  S().TexturesToRestore.push_back(ATexture);
  return S().TexturesToRestore.size() - 1;
}

GLuint TGLState::TakeTextureToRestore(std::size_t ASlot) noexcept {
  auto& Kept = S().TexturesToRestore;
  if (ASlot >= Kept.size()) return 0;
  const GLuint Texture = Kept[ASlot];
  Kept.resize(ASlot);
  return Texture;
}

void TGLState::ForgetTexture(GLuint ATexture) noexcept {
  for (auto& Entry : S().Textures) {
    if (Entry.second == ATexture) Entry.second = 0; // GL unbinds a deleted name
  }
  for (GLuint& Kept : S().TexturesToRestore) {
    if (Kept == ATexture) Kept = 0;
  }
}

void TGLState::ForgetBuffer(GLuint ABuffer) noexcept {
  for (auto& Entry : S().Buffers) {
    if (Entry.Known && Entry.Name == ABuffer) Entry = {true, 0, false};
  }
  for (auto& Entry : S().OtherBuffers) {
    if (Entry.second == ABuffer) Entry.second = 0;
  }
  for (auto& Entry : S().IndexedBuffers) {
    if (Entry.second == ABuffer) Entry.second = 0;
  }
}

std::size_t TGLState::ShadowEntries() noexcept {
  const auto& Sh = S();
  return Sh.Textures.size() + Sh.OtherBuffers.size() + Sh.IndexedBuffers.size() + Sh.Caps.size() +
         Sh.TexturesToRestore.size();
}

void TGLState::ForgetFramebuffer(GLuint AFramebuffer) noexcept {
  auto& Sh = S();
  if (Sh.FramebufferKnown && Sh.Framebuffer == AFramebuffer) Sh.Framebuffer = 0;
}

void TGLState::ForgetProgram(GLuint AProgram) noexcept {
  // A program stays in use after deletion until another one is used; keep the shadow honest.
  auto& Sh = S();
  if (Sh.ProgramKnown && Sh.Program == AProgram) {
    // Released but still in use in GL: let it go now, as the release asked.
    if (Sh.ProgramReleased) {
      GL::glUseProgram(0);
      Sh.Program = 0;
      Sh.ProgramReleased = false;
    } else {
      Sh.ProgramKnown = false;
    }
  }
}

} // namespace Vorlane
