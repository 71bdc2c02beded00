/*
 * Computes the bytes one pixel occupies in a GL pixel transfer, drains glGetError into one
 * combined code, and maps the context's blend enums to GL constants. TGLErrorScope and its
 * destructor share a file-level depth counter. The constructor raises it and the destructor lowers
 * it, so only a scope entered at depth zero drains and logs the errors left pending before it.
 */
#include "Vorlane.Context.Types.OpenGL.h"

#include "Vorlane.Context.GLFunctions.h"
#include "Vorlane.Platform.Log.h"

namespace Vorlane {

// Packed types are checked first because their size already covers the whole pixel, so the format
// is not consulted; for example, GL_RGBA with GL_UNSIGNED_SHORT_4_4_4_4 gives 2.
std::int64_t GLTransferBytesPerPixel(std::uint32_t AFormat, std::uint32_t AType) noexcept {
  switch (AType) {
    case GL_UNSIGNED_BYTE_3_3_2: case GL_UNSIGNED_BYTE_2_3_3_REV: return 1;
    case GL_UNSIGNED_SHORT_5_6_5: case GL_UNSIGNED_SHORT_5_6_5_REV: case GL_UNSIGNED_SHORT_4_4_4_4:
    case GL_UNSIGNED_SHORT_4_4_4_4_REV: case GL_UNSIGNED_SHORT_5_5_5_1: case GL_UNSIGNED_SHORT_1_5_5_5_REV: return 2;
    case GL_UNSIGNED_INT_8_8_8_8: case GL_UNSIGNED_INT_8_8_8_8_REV: case GL_UNSIGNED_INT_10_10_10_2:
    case GL_UNSIGNED_INT_2_10_10_10_REV: case GL_UNSIGNED_INT_24_8: case GL_UNSIGNED_INT_10F_11F_11F_REV:
    case GL_UNSIGNED_INT_5_9_9_9_REV: return 4;
    case GL_FLOAT_32_UNSIGNED_INT_24_8_REV: return 8;
    default: break;
  }
  // Unpacked types multiply the component count by the component size: GL_RGB with GL_FLOAT gives
  // 3 * 4 = 12, and GL_RGBA with GL_DOUBLE gives 4 * 8 = 32.
  std::int64_t Components = 4;
  switch (AFormat) {
    case GL_RED: case GL_GREEN: case GL_BLUE: case GL_ALPHA: case GL_LUMINANCE: case GL_RED_INTEGER:
    case GL_GREEN_INTEGER: case GL_BLUE_INTEGER: case GL_ALPHA_INTEGER: case GL_DEPTH_COMPONENT: case GL_STENCIL_INDEX:
      Components = 1;
      break;
    case GL_RG: case GL_RG_INTEGER: case GL_LUMINANCE_ALPHA: case GL_DEPTH_STENCIL: Components = 2; break;
    case GL_RGB: case GL_BGR: case GL_RGB_INTEGER: case GL_BGR_INTEGER: Components = 3; break;
    default: break; // four, also for a format GL refuses (it then writes nothing)
  }
  std::int64_t ComponentBytes = 8;
  switch (AType) {
    case GL_BYTE: case GL_UNSIGNED_BYTE: ComponentBytes = 1; break;
    case GL_SHORT: case GL_UNSIGNED_SHORT: case GL_HALF_FLOAT: case GL_2_BYTES: ComponentBytes = 2; break;
    case GL_3_BYTES: ComponentBytes = 3; break;
    case GL_INT: case GL_UNSIGNED_INT: case GL_FLOAT: case GL_4_BYTES: ComponentBytes = 4; break;
    default: break; // double, or a type GL refuses: the widest
  }
  return Components * ComponentBytes;
}

std::uint32_t ReadGLErrors() {
  std::uint32_t Result = 0;
  // At most 16 reads: a lost context may report its error on every read.
  for (int I = 0; I < 16; ++I) {
    const GLenum Error = GL::glGetError();
    if (Error == GL_NO_ERROR) break;
    // The codes are OR-ed, so the result only says that some error was read and which bits were
    // set, not which codes; zero means no error was pending.
    Result |= Error;
  }
  return Result;
}

namespace {
// GL work is the main thread's: one depth serves.
int GErrorScopeDepth = 0;
} // namespace

TGLErrorScope::TGLErrorScope(const char* AOperation) noexcept {
  // The depth is raised before the null check so that the destructor's unconditional decrement
  // always balances it. A null glGetError skips the drain, and so does any nested scope.
  if (GErrorScopeDepth++ > 0 || GL::glGetError == nullptr) return;
  try {
    // Reading the errors is what clears them; logging only records them, with the operation's
    // name.
    if (const std::uint32_t Stale = ReadGLErrors()) Log::d("{}: pending GL error {} dropped", AOperation, Stale);
  } catch (...) {
    // The log must not stop the operation.
  }
}

TGLErrorScope::~TGLErrorScope() { --GErrorScopeDepth; }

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
