#pragma once
// The GL side of the context types: the error drain and the blend maps.

#include "Vorlane.Context.Types.h"

#include <cstdint>

namespace Vorlane {

/// OR of the codes of successive glGetError calls, up to the first zero or 16 reads.
std::uint32_t ReadGLErrors();
inline bool HasGLErrors() { return ReadGLErrors() != 0; }
/// GL blend factor; bfOne and any unknown ordinal give GL_ONE.
std::uint32_t BlendFactorToGL(TBlendFactor AFactor) noexcept;
/// GL blend equation; befAdd and any unknown ordinal give GL_FUNC_ADD.
std::uint32_t BlendEquationToGL(TBlendEquationFunc AFunc) noexcept;

} // namespace Vorlane
