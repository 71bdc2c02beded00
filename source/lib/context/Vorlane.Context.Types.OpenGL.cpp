#include "Vorlane.Context.Types.OpenGL.h"

#include "Vorlane.Context.GLFunctions.h"

namespace Vorlane {

std::uint32_t ReadGLErrors() {
  std::uint32_t Result = 0;
  // At most 16 reads: a lost context may report its error on every read.
  for (int I = 0; I < 16; ++I) {
    const GLenum Error = GL::glGetError();
    if (Error == GL_NO_ERROR) break;
    Result |= Error;
  }
  return Result;
}

std::uint32_t BlendFactorToGL(TBlendFactor AFactor) noexcept {
  switch (AFactor) {
    case TBlendFactor::bfZero: return GL_ZERO;
    case TBlendFactor::bfSrcColor: return GL_SRC_COLOR;
    case TBlendFactor::bfOneMinusSrcColor: return GL_ONE_MINUS_SRC_COLOR;
    case TBlendFactor::bfSrcAlpha: return GL_SRC_ALPHA;
    case TBlendFactor::bfOneMinusSrcAlpha: return GL_ONE_MINUS_SRC_ALPHA;
    case TBlendFactor::bfDstAlpha: return GL_DST_ALPHA;
    case TBlendFactor::bfOneMinusDstAlpha: return GL_ONE_MINUS_DST_ALPHA;
    case TBlendFactor::bfDstColor: return GL_DST_COLOR;
    case TBlendFactor::bfOneMinusDstColor: return GL_ONE_MINUS_DST_COLOR;
    case TBlendFactor::bfSrcAlphaSaturate: return GL_SRC_ALPHA_SATURATE;
    default: return GL_ONE;
  }
}

std::uint32_t BlendEquationToGL(TBlendEquationFunc AFunc) noexcept {
  switch (AFunc) {
    case TBlendEquationFunc::befSubtract: return GL_FUNC_SUBTRACT;
    case TBlendEquationFunc::befReverseSubtract: return GL_FUNC_REVERSE_SUBTRACT;
    case TBlendEquationFunc::befMin: return GL_MIN;
    case TBlendEquationFunc::befMax: return GL_MAX;
    default: return GL_FUNC_ADD;
  }
}

} // namespace Vorlane
