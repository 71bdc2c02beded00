#pragma once
// Private to the context layer (include only from .cpp files that issue GL calls).
// TGLName<Traits>: the one move-only owner of a GL object name. TGLState: the one
// shadow of the GL bindings and switches the context changes; every bind, enable
// and program switch of the framework goes through it, so a repeated bind costs
// nothing and "remember the binding, restore it" needs no round trip to the driver.

#include "Vorlane.Context.GLFunctions.h"

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <utility>

namespace Vorlane {

/// Owns one GL name of the kind Traits describes. An empty holder needs no context.
template <class Traits>
class TGLName {
public:
  TGLName() noexcept = default;
  /// Takes ownership of an existing name.
  explicit TGLName(std::uint32_t AId) noexcept : FId(AId) {}
  ~TGLName() { Reset(); }
  TGLName(const TGLName&) = delete;
  TGLName& operator=(const TGLName&) = delete;
  TGLName(TGLName&& AOther) noexcept : FId(std::exchange(AOther.FId, 0)) {}
  TGLName& operator=(TGLName&& AOther) noexcept {
    if (this != &AOther) {
      Reset();
      FId = std::exchange(AOther.FId, 0);
    }
    return *this;
  }

  /// A new name from the driver.
  [[nodiscard]] static TGLName Generate() { return TGLName(Traits::Generate()); }

  std::uint32_t Id() const noexcept { return FId; }
  explicit operator bool() const noexcept { return FId != 0; }
  /// Gives the name up without deleting it.
  [[nodiscard]] std::uint32_t Release() noexcept { return std::exchange(FId, 0); }
  /// Deletes the name (if any).
  void Reset(std::uint32_t AId = 0) noexcept {
    if (FId != 0) Traits::Delete(FId);
    FId = AId;
  }

private:
  std::uint32_t FId = 0;
};

struct TGLTextureTraits {
  static std::uint32_t Generate();
  static void Delete(std::uint32_t AId) noexcept;
};
struct TGLBufferTraits {
  static std::uint32_t Generate();
  static void Delete(std::uint32_t AId) noexcept;
};
struct TGLFramebufferTraits {
  static std::uint32_t Generate();
  static void Delete(std::uint32_t AId) noexcept;
};
struct TGLRenderbufferTraits {
  static std::uint32_t Generate();
  static void Delete(std::uint32_t AId) noexcept;
};
struct TGLProgramTraits {
  static std::uint32_t Generate();
  static void Delete(std::uint32_t AId) noexcept;
};
struct TGLQueryTraits {
  static std::uint32_t Generate();
  static void Delete(std::uint32_t AId) noexcept;
};
struct TGLShaderTraits {
  static std::uint32_t Generate() = delete; // shaders are created with their type
  static void Delete(std::uint32_t AId) noexcept;
};

using TGLTexture = TGLName<TGLTextureTraits>;
using TGLBuffer = TGLName<TGLBufferTraits>;
using TGLFramebuffer = TGLName<TGLFramebufferTraits>;
using TGLRenderbuffer = TGLName<TGLRenderbufferTraits>;
using TGLProgram = TGLName<TGLProgramTraits>;
using TGLShader = TGLName<TGLShaderTraits>;
using TGLQuery = TGLName<TGLQueryTraits>;

/// The shadow of the GL state the framework switches. Unknown entries are read
/// from GL once. Main thread only, on the one shared context.
///
/// Two switches back to "nothing" are deferred: the program released after a
/// draw and the vertex array object of a cached mesh. Between two draws of the
/// same program and mesh they would otherwise be undone and redone each time,
/// and the driver revalidates its whole shader and vertex-fetch state for every
/// such change. The shadow answers with the released state at once; GL gets it
/// before anything that depends on it (a draw, a uniform, an attribute array),
/// or at Flush and Invalidate.
class TGLState {
public:
  /// Sends the deferred releases, then forgets everything; call after code
  /// outside the framework touched GL, and before it does.
  static void Invalidate() noexcept;
  /// Sends the deferred releases to GL.
  static void Flush() noexcept;

  static void ActiveTexture(GLenum AUnit);
  static GLenum ActiveTextureUnit();
  /// Binds on the active unit.
  static void BindTexture(GLenum ATarget, GLuint ATexture);
  /// The texture bound to ATarget on the active unit.
  static GLuint BoundTexture(GLenum ATarget);

  static void BindBuffer(GLenum ATarget, GLuint ABuffer);
  static GLuint BoundBuffer(GLenum ATarget);
  static void BindBufferBase(GLenum ATarget, GLuint AIndex, GLuint ABuffer);

  static void BindFramebuffer(GLuint AFramebuffer);
  static GLuint BoundFramebuffer();
  static void BindRenderbuffer(GLuint ARenderbuffer);

  /// Makes AProgram current at once (0 too).
  static void UseProgram(GLuint AProgram);
  /// No program in use from now on; GL learns it when it matters (SyncProgram).
  static void ReleaseProgram();
  /// Sends a deferred release; call before GL work that reads the current program.
  static void SyncProgram();
  /// The program in use, as the framework sees it (0 after ReleaseProgram).
  static GLuint CurrentProgram();

  /// Binds a vertex array object at once (0: the default one).
  static void BindVertexArray(GLuint AArray);
  /// The default vertex array from now on, sent when attribute or element state is touched.
  static void ReleaseVertexArray();
  /// Sends a deferred vertex-array release.
  static void SyncVertexArray();
  /// The vertex array object GL has bound (not the deferred state); 0 when unknown.
  static GLuint BoundVertexArray();
  static void ForgetVertexArray(GLuint AArray) noexcept;

  static void SetEnabled(GLenum ACap, bool AEnabled);
  static bool IsEnabled(GLenum ACap);
  static void SetEnabledi(GLenum ACap, GLuint AIndex, bool AEnabled);

  // The attribute switches work on the default vertex array; they bind it first.
  static void EnableVertexAttribArray(GLuint AIndex);
  static void DisableVertexAttribArray(GLuint AIndex);
  /// Disables every attribute array of the default vertex array this shadow enabled.
  static void DisableVertexAttribArrays();

  /// The texture binding a guard puts back when it ends, kept here so that a delete
  /// reaches it; guards end in the reverse order of their making.
  static std::size_t KeepTextureToRestore(GLuint ATexture);
  static GLuint TakeTextureToRestore(std::size_t ASlot) noexcept;

  /// Keep the shadow in step when names are deleted.
  static void ForgetTexture(GLuint ATexture) noexcept;
  static void ForgetBuffer(GLuint ABuffer) noexcept;
  static void ForgetFramebuffer(GLuint AFramebuffer) noexcept;
  static void ForgetProgram(GLuint AProgram) noexcept;

  /// How many bindings, switches and kept textures the shadow holds: bounded by what
  /// GL itself has (units, targets, binding points, switches), however many frames,
  /// programs, buffers and textures the process makes.
  static std::size_t ShadowEntries() noexcept;
};

/// Binds a texture for the lifetime of the object and restores the previous one. The
/// state shadow keeps the name to put back, so a texture deleted meanwhile leaves
/// nothing bound instead of being bound again (GL would make a new texture of it).
class TScopedTextureBinding {
public:
  TScopedTextureBinding(GLenum ATarget, GLuint ATexture)
      : FTarget(ATarget), FSlot(TGLState::KeepTextureToRestore(TGLState::BoundTexture(ATarget))) {
    TGLState::BindTexture(ATarget, ATexture);
  }
  ~TScopedTextureBinding() { TGLState::BindTexture(FTarget, TGLState::TakeTextureToRestore(FSlot)); }
  TScopedTextureBinding(const TScopedTextureBinding&) = delete;
  TScopedTextureBinding& operator=(const TScopedTextureBinding&) = delete;

private:
  GLenum FTarget;
  std::size_t FSlot;
};

} // namespace Vorlane
