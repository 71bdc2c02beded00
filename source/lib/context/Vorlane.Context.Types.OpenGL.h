#pragma once
// The GL side of the context types: the error drain and the scope of an
// operation's own errors, pixel-transfer sizes and the blend maps.

#include "Vorlane.Context.Types.h"

#include <cstdint>

namespace Vorlane {

/// OR of the codes of successive glGetError calls, up to the first zero or 16 reads.
std::uint32_t ReadGLErrors();
inline bool HasGLErrors() { return ReadGLErrors() != 0; }

/// Marks, for its lifetime, an operation of the framework that checks GL
/// errors. The outermost one drains on entry what earlier GL work left pending
/// and nobody checked (code outside the framework, a step that checks nothing)
/// and logs it: the operation's own checks then see only its own errors, and an
/// error of another's neither fails it nor is blamed on it. Operations nested
/// in it drain nothing, or they would swallow the errors of the one around them.
class TGLErrorScope {
public:
  explicit TGLErrorScope(const char* AOperation) noexcept;
  ~TGLErrorScope();
  TGLErrorScope(const TGLErrorScope&) = delete;
  TGLErrorScope& operator=(const TGLErrorScope&) = delete;
};
/// Bytes of one pixel that GL reads or writes in a pixel transfer of AFormat
/// and AType (components times component size, or the packed type's size); a
/// format or type GL does not know counts as the widest.
std::int64_t GLTransferBytesPerPixel(std::uint32_t AFormat, std::uint32_t AType) noexcept;
/// GL blend factor; bfOne and any unknown ordinal give GL_ONE.
std::uint32_t BlendFactorToGL(TBlendFactor AFactor) noexcept;
/// GL blend equation; befAdd and any unknown ordinal give GL_FUNC_ADD.
std::uint32_t BlendEquationToGL(TBlendEquationFunc AFunc) noexcept;

} // namespace Vorlane
