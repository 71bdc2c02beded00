/*
 * Implements the render-state side of the OpenGL ES context class: clearing, depth, stencil,
 * culling, blending, polygon offset, smoothing, point sprites, memory barriers, viewport and
 * simple GL queries. Small switch helpers translate the public stencil enums to GL values, and
 * many switches go through TGLState while the rest call GL directly. Most methods return early
 * when no context is available, and many read GL errors afterwards and raise a context exception.
 * FBlendingBuffers holds the per-draw-buffer blend settings, which SetGlobalBlending,
 * SetBlendingByIndex and the enable/disable pair rewrite.
 */
#include "Vorlane.Context.GLES.h"

#include "Vorlane.Context.Buffers.h"
#include "Vorlane.Context.GLState.h"
#include "Vorlane.Context.Types.OpenGL.h"
#include "Vorlane.Platform.Log.h"

#include <fmt/format.h>

namespace Vorlane {

VORLANE_DEFINE_CLASS(TVorlaneContextOpenGLES, TVorlaneContext, "Vorlane.Context.GLES") {}

namespace {


// Any value not listed maps to GL_KEEP.
GLenum StencilOpToGL(TStencilOp AOp) {
  switch (AOp) {
    case TStencilOp::Zero: return GL_ZERO;
    case TStencilOp::Replace: return GL_REPLACE;
    case TStencilOp::Increase: return GL_INCR;
    case TStencilOp::Decrease: return GL_DECR;
    case TStencilOp::Invert: return GL_INVERT;
    default: return GL_KEEP;
  }
}

// The same mapping as StencilOpToGL, plus the wrapping increment and decrement.
GLenum StencilOpExToGL(TStencilOpEx AOp) {
  switch (AOp) {
    case TStencilOpEx::Zero: return GL_ZERO;
    case TStencilOpEx::Replace: return GL_REPLACE;
    case TStencilOpEx::Increase: return GL_INCR;
    case TStencilOpEx::Decrease: return GL_DECR;
    case TStencilOpEx::Invert: return GL_INVERT;
    case TStencilOpEx::IncreaseWrap: return GL_INCR_WRAP;
    case TStencilOpEx::DecreaseWrap: return GL_DECR_WRAP;
    default: return GL_KEEP;
  }
}

// Any function not listed falls back to GL_ALWAYS, so the stencil test passes.
GLenum StencilFuncToGL(TStencilFunc AFunc) {
  switch (AFunc) {
    case TStencilFunc::Never: return GL_NEVER;
    case TStencilFunc::Less: return GL_LESS;
    case TStencilFunc::Lequal: return GL_LEQUAL;
    case TStencilFunc::Greater: return GL_GREATER;
    case TStencilFunc::Gequal: return GL_GEQUAL;
    case TStencilFunc::Equal: return GL_EQUAL;
    case TStencilFunc::NotEqual: return GL_NOTEQUAL;
    default: return GL_ALWAYS;
  }
}

// Holds the same message format as the textures file; each copy lives in its own unnamed
// namespace, so both can exist.
constexpr const char* ContextMethodRes = "Fehler im Kontext: Methode='%s'.";

// Switching the test on also sets the comparison to less-or-equal; switching it off leaves the
// comparison as it was.
void ApplyDepthTest(bool AOn) {
  TGLState::SetEnabled(GL_DEPTH_TEST, AOn);
  if (AOn) glDepthFunc(GL_LEQUAL);
}

// Clockwise winding is made the front face for every culling state, so csFrontFace culls back
// faces and csBackFace culls front faces.
void ApplyCulling(GLenum AFace) {
  glFrontFace(GL_CW);
  glCullFace(AFace);
  TGLState::SetEnabled(GL_CULL_FACE, true);
}

} // namespace

// ---- Construction -------------------------------------------------------------------

void TVorlaneContextOpenGLES::CreateFromWindow(TWindowHandle AParent, int AWidth, int AHeight,
                                               TMultisample AMultisample, bool ADepthStencil) {
  // FPointOrigin is set before the base class creates the context; DoSetPointSprites later passes
  // it to GL.
  FPointOrigin = GL_UPPER_LEFT;
  TVorlaneContext::CreateFromWindow(AParent, AWidth, AHeight, AMultisample, ADepthStencil);
}

void TVorlaneContextOpenGLES::CreateFromTexture(TTexture* ATexture, TMultisample AMultisample, bool ADepthStencil) {
  TGLErrorScope OwnErrors("CreateFromTexture");
  if (IsContextAvailable()) {
    // With a context, the 3D and cube-map switches are turned on, and any error they cause is read
    // and dropped before the base creation runs.
    TGLState::SetEnabled(GL_TEXTURE_3D, true);
    TGLState::SetEnabled(GL_TEXTURE_CUBE_MAP, true);
    // The switches are fixed-function state only; a core profile would refuse them.
    ReadGLErrors();
  }
  FPointOrigin = GL_UPPER_LEFT;
  TVorlaneContext::CreateFromTexture(ATexture, AMultisample, ADepthStencil);
}

// ---- Clearing -------------------------------------------------------------------------

void TVorlaneContextOpenGLES::RebindFrameBufferName(std::uint32_t AName) {
  // A name deleted meanwhile is not made again by binding it.
  if (!IsContextAvailable() || (AName != 0 && !GL::glIsFramebuffer(AName))) return;
  // Name 0 always binds the default framebuffer.
  TGLState::BindFramebuffer(AName);
}

void TVorlaneContextOpenGLES::DoClear(TClearTargets ATarget, TAlphaColor AColor, float ADepth, std::uint32_t AStencil) {
  // Builds one glClear mask from the requested targets; depth and stencil are cleared only when
  // the context has a depth-stencil buffer. Example: Depth and Color on a context without one
  // clears colour only.
  TGLErrorScope OwnErrors("DoClear");
  if (!IsContextAvailable()) return;
  GLbitfield Bits = 0;
  GLboolean OldMask = GL_TRUE;
  const bool Depth = DepthStencil() && ATarget.Contains(TClearTarget::Depth);
  if (Depth) {
    // glClear touches depth only while depth writes are on, so the current mask is saved, writes
    // are switched on, and the mask is restored afterwards.
    glGetBooleanv(GL_DEPTH_WRITEMASK, &OldMask);
    glDepthMask(GL_TRUE);
    GL::glClearDepthf(ADepth);
    Bits |= GL_DEPTH_BUFFER_BIT;
  }
  if (DepthStencil() && ATarget.Contains(TClearTarget::Stencil)) {
    glClearStencil(static_cast<GLint>(AStencil));
    Bits |= GL_STENCIL_BUFFER_BIT;
  }
  if (ATarget.Contains(TClearTarget::Color)) {
    const TAlphaColorF C = TAlphaColorF::Create(AColor);
    glClearColor(C.R, C.G, C.B, C.A);
    Bits |= GL_COLOR_BUFFER_BIT;
  }
  // An empty target set gives mask 0, and nothing is cleared.
  glClear(Bits);
  if (const auto Error = ReadGLErrors()) {
    // The mask is restored before raising, so a failed clear leaves depth writing as it was.
    if (Depth) glDepthMask(OldMask);
    RaiseContextException(nullptr, ContextMethodRes, {FormatResString("DoClear (Error = %d)", {Error})});
  }
  if (Depth) glDepthMask(OldMask);
  // A second check covers the restore of the mask itself.
  if (const auto Error = ReadGLErrors()) {
    RaiseContextException(nullptr, ContextMethodRes, {FormatResString("DoClear (Error = %d)", {Error})});
  }
}

void TVorlaneContextOpenGLES::DoClearEx(TEnumSet<TRenderTarget> ATarget, TAlphaColor AColor, float ADepth,
                                        std::uint32_t AStencil) {
  // Works like DoClear, but colour is cleared only for Color_0, and errors are read once, after
  // the depth mask is restored.
  TGLErrorScope OwnErrors("DoClearEx");
  if (!IsContextAvailable()) return;
  GLbitfield Bits = 0;
  GLboolean OldMask = GL_TRUE;
  const bool Depth = DepthStencil() && ATarget.Contains(TRenderTarget::Depth);
  if (Depth) {
    glGetBooleanv(GL_DEPTH_WRITEMASK, &OldMask);
    glDepthMask(GL_TRUE);
    GL::glClearDepthf(ADepth);
    Bits |= GL_DEPTH_BUFFER_BIT;
  }
  if (DepthStencil() && ATarget.Contains(TRenderTarget::Stencil)) {
    glClearStencil(static_cast<GLint>(AStencil));
    Bits |= GL_STENCIL_BUFFER_BIT;
  }
  if (ATarget.Contains(TRenderTarget::Color_0)) {
    const TAlphaColorF C = TAlphaColorF::Create(AColor);
    glClearColor(C.R, C.G, C.B, C.A);
    Bits |= GL_COLOR_BUFFER_BIT;
  }
  glClear(Bits);
  if (Depth) glDepthMask(OldMask);
  if (const auto Error = ReadGLErrors()) {
    RaiseContextException(nullptr, "error in context method \"%s\" (error = %d)", {"DoClearEx", Error});
  }
}

void TVorlaneContextOpenGLES::DoClearBufferFloat(int ABuf, const float* APtr) {
  // Clears one colour draw buffer with the values at APtr, which must hold four floats; there is
  // no context check and no error read.
  GL::glClearBufferfv(GL_COLOR, ABuf, APtr);
}

// ---- States ---------------------------------------------------------------------------

void TVorlaneContextOpenGLES::DoSetContextState(TContextState AState) {
  // While FMultipleSetContextState is above zero, single state changes are ignored.
  if (FMultipleSetContextState.load() > 0 || !IsContextAvailable()) return;
  switch (AState) {
    case TContextState::cs2DScene:
    // The scene states change no GL state here.
    case TContextState::cs3DScene: break;
    case TContextState::csZTestOn: ApplyDepthTest(true); break;
    case TContextState::csZTestOff: ApplyDepthTest(false); break;
    case TContextState::csZWriteOn: glDepthMask(GL_TRUE); break;
    case TContextState::csZWriteOff: glDepthMask(GL_FALSE); break;
    case TContextState::csAlphaBlendOn: TGLState::SetEnabled(GL_BLEND, true); break;
    case TContextState::csAlphaBlendOff: TGLState::SetEnabled(GL_BLEND, false); break;
    case TContextState::csStencilOn: TGLState::SetEnabled(GL_STENCIL_TEST, true); break;
    case TContextState::csStencilOff: TGLState::SetEnabled(GL_STENCIL_TEST, false); break;
    case TContextState::csColorWriteOn: glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE); break;
    case TContextState::csColorWriteOff: glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE); break;
    case TContextState::csScissorOn: TGLState::SetEnabled(GL_SCISSOR_TEST, true); break;
    case TContextState::csScissorOff: TGLState::SetEnabled(GL_SCISSOR_TEST, false); break;
    case TContextState::csFrontFace: ApplyCulling(GL_BACK); break;
    case TContextState::csBackFace: ApplyCulling(GL_FRONT); break;
    case TContextState::csAllFace: TGLState::SetEnabled(GL_CULL_FACE, false); break;
  }
}

void TVorlaneContextOpenGLES::ApplyContextStates(TContextStates AStates) {
  // Applies a whole set at once; a pair with neither member in the set is left untouched.
  if (!IsContextAvailable()) return;
  using S = TContextState;
  // Within a pair the "off" member wins.
  if (AStates.Contains(S::csZWriteOff)) glDepthMask(GL_FALSE);
  else if (AStates.Contains(S::csZWriteOn)) glDepthMask(GL_TRUE);
  if (AStates.Contains(S::csZTestOff)) ApplyDepthTest(false);
  else if (AStates.Contains(S::csZTestOn)) ApplyDepthTest(true);
  if (AStates.Contains(S::csAlphaBlendOff)) TGLState::SetEnabled(GL_BLEND, false);
  else if (AStates.Contains(S::csAlphaBlendOn)) TGLState::SetEnabled(GL_BLEND, true);
  if (AStates.Contains(S::csStencilOff)) TGLState::SetEnabled(GL_STENCIL_TEST, false);
  else if (AStates.Contains(S::csStencilOn)) TGLState::SetEnabled(GL_STENCIL_TEST, true);
  if (AStates.Contains(S::csColorWriteOff)) glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
  else if (AStates.Contains(S::csColorWriteOn)) glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  if (AStates.Contains(S::csScissorOff)) TGLState::SetEnabled(GL_SCISSOR_TEST, false);
  else if (AStates.Contains(S::csScissorOn)) TGLState::SetEnabled(GL_SCISSOR_TEST, true);
  // Culling follows the first of front, back or all that is present. Example: csBackFace together
  // with csAllFace culls front faces and keeps culling on.
  if (AStates.Contains(S::csFrontFace)) ApplyCulling(GL_BACK);
  else if (AStates.Contains(S::csBackFace)) ApplyCulling(GL_FRONT);
  else if (AStates.Contains(S::csAllFace)) TGLState::SetEnabled(GL_CULL_FACE, false);
}

void TVorlaneContextOpenGLES::DoSetStencilOp(TStencilOp AFail, TStencilOp AZFail, TStencilOp AZPass) {
  TGLErrorScope OwnErrors("DoSetStencilOp");
  if (!IsContextAvailable()) return;
  glStencilOp(StencilOpToGL(AFail), StencilOpToGL(AZFail), StencilOpToGL(AZPass));
  if (ReadGLErrors() != 0) RaiseContextException(nullptr, ContextMethodRes, {"DoSetStencilOp"});
}

void TVorlaneContextOpenGLES::DoSetStencilFunc(TStencilFunc AFunc, std::uint32_t ARef, std::uint32_t AMask) {
  TGLErrorScope OwnErrors("DoSetStencilFunc");
  if (!IsContextAvailable()) return;
  // ARef is converted to GLint; AMask is passed on unchanged.
  glStencilFunc(StencilFuncToGL(AFunc), static_cast<GLint>(ARef), AMask);
  if (ReadGLErrors() != 0) RaiseContextException(nullptr, ContextMethodRes, {"DoSetStencilFunc"});
}

void TVorlaneContextOpenGLES::DoSetTwoSidedRendering(TStencilOpEx AFrontFaceFail, TStencilOpEx AFrontFaceZFail,
                                                     TStencilOpEx AFrontFaceZPass, TStencilOpEx ABackFaceFail,
                                                     TStencilOpEx ABackFaceZFail, TStencilOpEx ABackFaceZPass,
                                                     std::uint32_t AFrontStencilMask, std::uint32_t ABackStencilMask) {
  if (!IsContextAvailable()) return;
  // With the extension loaded, the active stencil face is switched to set the back operations and
  // mask first, then the front ones, leaving the front face active.
  if (GL::glActiveStencilFaceEXT != nullptr) {
    TGLState::SetEnabled(GL_STENCIL_TEST_TWO_SIDE_EXT, true);
    GL::glActiveStencilFaceEXT(GL_BACK);
    glStencilOp(StencilOpExToGL(ABackFaceFail), StencilOpExToGL(ABackFaceZFail), StencilOpExToGL(ABackFaceZPass));
    glStencilMask(ABackStencilMask);
    GL::glActiveStencilFaceEXT(GL_FRONT);
    glStencilOp(StencilOpExToGL(AFrontFaceFail), StencilOpExToGL(AFrontFaceZFail), StencilOpExToGL(AFrontFaceZPass));
    glStencilMask(AFrontStencilMask);
    return;
  }
  // Without the two-sided stencil extension the separate operations of GL 2.0 do the same.
  GL::glStencilOpSeparate(GL_BACK, StencilOpExToGL(ABackFaceFail), StencilOpExToGL(ABackFaceZFail),
                          StencilOpExToGL(ABackFaceZPass));
  GL::glStencilOpSeparate(GL_FRONT, StencilOpExToGL(AFrontFaceFail), StencilOpExToGL(AFrontFaceZFail),
                          StencilOpExToGL(AFrontFaceZPass));
  GL::glStencilMaskSeparate(GL_BACK, ABackStencilMask);
  GL::glStencilMaskSeparate(GL_FRONT, AFrontStencilMask);
}

// ---- Blending -------------------------------------------------------------------------

TBlendSetting TVorlaneContextOpenGLES::ClassGetDefaultBlending() { return TBlendSetting::CreateForFMX(); }

void TVorlaneContextOpenGLES::SetGlobalBlending(const TBlendSetting& AValue) {
  TGLErrorScope OwnErrors("SetGlobalBlending");
  // Every per-buffer setting is reset first, and entry 0 then holds the global setting. The enable
  // switch and the table change even without a context; only the equation and the factors need
  // one.
  DisableBlendingBuffers();
  TGLState::SetEnabled(GL_BLEND, AValue.Enabled);
  FBlendingBuffers[0] = AValue;
  if (!IsContextAvailable()) return;
  const GLenum Func = BlendEquationToGL(AValue.Func);
  const GLenum AlphaFunc = BlendEquationToGL(AValue.AlphaFunc);
  const GLenum CS = BlendFactorToGL(AValue.ColorSource);
  const GLenum CD = BlendFactorToGL(AValue.ColorDest);
  const GLenum AS = BlendFactorToGL(AValue.AlphaSource);
  const GLenum AD = BlendFactorToGL(AValue.AlphaDest);
  GL::glBlendEquationSeparate(Func, AlphaFunc);
  GL::glBlendFuncSeparate(CS, CD, AS, AD);
  // A GL error is only logged with the translated values; unlike most states here, it does not
  // raise.
  if (const auto Error = ReadGLErrors()) {
    Log::d(FormatResString("(TVorlaneContextOpenGLES.SetGlobalBlending failed: %d, %d: %d > %d, %d > %d (Error = %d)",
                           {Func, AlphaFunc, CS, CD, AS, AD, Error}));
  }
}

void TVorlaneContextOpenGLES::SetBlendingByIndex(std::uint32_t AIndex, const TBlendSetting& AValue) {
  // The table holds 32 entries; an index beyond it has nowhere to be stored.
  if (AIndex >= FBlendingBuffers.size()) return;
  // An index at or past the draw-buffer count stores a disabled setting and changes no GL state.
  if (DrawBufferCount <= 0 || AIndex >= static_cast<std::uint32_t>(DrawBufferCount)) {
    FBlendingBuffers[AIndex] = TBlendSetting::Create(false);
    return;
  }
  FBlendingBuffers[AIndex] = AValue;
  // The per-buffer enable is set even without a context; the equation and factors are sent only
  // for an enabled setting while a context exists.
  TGLState::SetEnabledi(GL_BLEND, AIndex, AValue.Enabled);
  if (AValue.Enabled && IsContextAvailable()) {
    GL::glBlendEquationSeparatei(AIndex, BlendEquationToGL(AValue.Func), BlendEquationToGL(AValue.AlphaFunc));
    GL::glBlendFuncSeparatei(AIndex, BlendFactorToGL(AValue.ColorSource), BlendFactorToGL(AValue.ColorDest),
                             BlendFactorToGL(AValue.AlphaSource), BlendFactorToGL(AValue.AlphaDest));
  }
}

void TVorlaneContextOpenGLES::EnableBlendingBuffers() {
  // Clears the table and gives an enabled default to the first DrawBufferCount entries, capped at
  // the table size; that default also becomes the global equation and factors. No context check is
  // made.
  FBlendingBuffers = {};
  const TBlendSetting Setting = TBlendSetting::Create(true);
  const int Count = std::min(DrawBufferCount, static_cast<int>(FBlendingBuffers.size()));
  for (int I = 0; I < Count; ++I) FBlendingBuffers[static_cast<std::size_t>(I)] = Setting;
  TGLState::SetEnabled(GL_BLEND, true);
  GL::glBlendEquationSeparate(BlendEquationToGL(Setting.Func), BlendEquationToGL(Setting.AlphaFunc));
  GL::glBlendFuncSeparate(BlendFactorToGL(Setting.ColorSource), BlendFactorToGL(Setting.ColorDest),
                          BlendFactorToGL(Setting.AlphaSource), BlendFactorToGL(Setting.AlphaDest));
}

void TVorlaneContextOpenGLES::DisableBlendingBuffers() {
  FBlendingBuffers = {};
  const int Count = std::min(DrawBufferCount, static_cast<int>(FBlendingBuffers.size()));
  // Each draw buffer gets a disabled setting through SetBlendingByIndex before global blending is
  // switched off.
  for (int I = 0; I < Count; ++I) SetBlendingByIndex(static_cast<std::uint32_t>(I), TBlendSetting::Create(false));
  TGLState::SetEnabled(GL_BLEND, false);
}

void TVorlaneContextOpenGLES::SetColorTargetAlphaWrite(std::uint32_t AIndex, bool AEnabled) {
  if (!IsContextAvailable()) return;
  // The colour channels stay writable; only alpha writing for draw buffer AIndex follows AEnabled.
  GL::glColorMaski(AIndex, GL_TRUE, GL_TRUE, GL_TRUE, AEnabled ? GL_TRUE : GL_FALSE);
}

// ---- Other states ---------------------------------------------------------------------

void TVorlaneContextOpenGLES::DoSetPolygonOffsetFill(TPolygonOffsetFill AMode, float AFactor, float AUnits) {
  // The factor and units are sent only when switching on; switching off leaves the earlier values
  // in GL.
  if (AMode == TPolygonOffsetFill::pofOffsetFillOn) {
    TGLState::SetEnabled(GL_POLYGON_OFFSET_FILL, true);
    glPolygonOffset(AFactor, AUnits);
  } else {
    TGLState::SetEnabled(GL_POLYGON_OFFSET_FILL, false);
  }
}

void TVorlaneContextOpenGLES::DoSetSmoothMode(TSmoothTargets ATargets) {
  // The chosen targets are stored, and each smoothing switch follows its own flag.
  FSmoothTargets = ATargets;
  TGLState::SetEnabled(GL_POINT_SMOOTH, ATargets.Contains(TSmoothTarget::stPoints));
  TGLState::SetEnabled(GL_LINE_SMOOTH, ATargets.Contains(TSmoothTarget::stLines));
  TGLState::SetEnabled(GL_POLYGON_SMOOTH, ATargets.Contains(TSmoothTarget::stPolygons));
}

void TVorlaneContextOpenGLES::DoSetPointSprites(bool AEnabled) {
  // Disabling switches off only the sprite; program point size and the point parameters set
  // earlier stay as they are.
  if (!AEnabled) {
    TGLState::SetEnabled(GL_POINT_SPRITE, false);
    return;
  }
  // The size limits, fade threshold and origin come from fields; both create methods set
  // FPointOrigin.
  TGLState::SetEnabled(GL_VERTEX_PROGRAM_POINT_SIZE, true);
  glTexEnvi(GL_POINT_SPRITE, GL_COORD_REPLACE, GL_TRUE);
  GL::glPointParameterf(GL_POINT_SIZE_MIN, FPointSizeMin);
  GL::glPointParameterf(GL_POINT_SIZE_MAX, FPointSizeMax);
  GL::glPointParameterf(GL_POINT_FADE_THRESHOLD_SIZE, FPointThreshold);
  GL::glPointParameteri(GL_POINT_SPRITE_COORD_ORIGIN, FPointOrigin);
  TGLState::SetEnabled(GL_POINT_SPRITE, true);
}

void TVorlaneContextOpenGLES::DoSetPointSpriteTextureMode() {
  // Sets nearest filtering and edge clamping on the 2D texture bound on the active unit.
  glTexEnvi(GL_POINT_SPRITE, GL_COORD_REPLACE, GL_TRUE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

void TVorlaneContextOpenGLES::SetFlatShading() { glShadeModel(GL_FLAT); }
void TVorlaneContextOpenGLES::SetSmoothShading() { glShadeModel(GL_SMOOTH); }

// Looks the flag up by its ordinal in Bits; an ordinal past the end of the table yields 0.
std::uint32_t TVorlaneContextOpenGLES::MemoryBarrierFlagToValue(TMemoryBarrierFlag AFlag) const {
  static constexpr std::uint32_t Bits[] = {0x1,   0x2,   0x4,   0x8,   0x20,   0x40,  0x80,
                                           0x100, 0x200, 0x400, 0x800, 0x1000, 0x2000};
  const auto I = static_cast<std::size_t>(AFlag);
  return I < std::size(Bits) ? Bits[I] : 0;
}

void TVorlaneContextOpenGLES::SetMemoryBarrierBits(TMemoryBarrierFlags ABits) {
  GL::glMemoryBarrier(MemoryBarrierFlagsToValue(ABits));
}
void TVorlaneContextOpenGLES::SetMemoryBarrierBit(TMemoryBarrierFlag ABit) {
  GL::glMemoryBarrier(MemoryBarrierFlagToValue(ABit));
}
void TVorlaneContextOpenGLES::FetchMemoryBarrierBit() { GL::glMemoryBarrier(GL_TEXTURE_FETCH_BARRIER_BIT); }

// ---- Viewport, ortho and the screen rectangle -------------------------------------------

void TVorlaneContextOpenGLES::StorePreviousContextSize() { glGetIntegerv(GL_VIEWPORT, FOldViewport.data()); }

void TVorlaneContextOpenGLES::SetContextSize(int AXOfs, int AYOfs, int AWidth, int AHeight) {
  glViewport(AXOfs, AYOfs, AWidth, AHeight);
}

void TVorlaneContextOpenGLES::GetContextSize(TVorlaneContextSize& ASize) { glGetIntegerv(GL_VIEWPORT, ASize.data()); }

void TVorlaneContextOpenGLES::BeginOrtho(float ALeft, float ATop, float ARight, float ABottom, float ANear,
                                         float AFar) {
  // glOrtho takes bottom before top, so ATop and ABottom are reordered here.
  glOrtho(ALeft, ARight, ABottom, ATop, ANear, AFar);
}

// Fills the viewport with one colour using fixed-function calls. The projection maps 0..1 onto the
// viewport with y running down, and the matrices and the program are restored afterwards.
void TVorlaneContextOpenGLES::DrawScreenRectangle(const TAlphaColorF& AColor) {
  // Fixed-function drawing: no program may be in use.
  const GLuint Program = TGLState::CurrentProgram();
  TGLState::UseProgram(0);
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glLoadIdentity();
  glOrtho(0, 1, 1, 0, 0, 1);
  glColor4f(AColor.R, AColor.G, AColor.B, AColor.A);
  glBegin(GL_QUADS);
  glVertex2f(0, 0);
  glVertex2f(0, 1);
  glVertex2f(1, 1);
  glVertex2f(1, 0);
  glEnd();
  glPopMatrix();
  // Popping the projection first and then the modelview undoes the pushes in reverse order.
  glMatrixMode(GL_MODELVIEW);
  glPopMatrix();
  TGLState::UseProgram(Program);
}

// ---- Queries ----------------------------------------------------------------------------

std::string TVorlaneContextOpenGLES::ClassGetString(std::uint32_t AName) {
  // glGetString returns null on error; that gives an empty result and clears the pending error.
  const auto* Text = reinterpret_cast<const char*>(glGetString(AName));
  if (Text == nullptr) {
    ReadGLErrors();
    return {};
  }
  return Text;
}

int TVorlaneContextOpenGLES::ClassGetInteger(std::uint32_t AName) {
  GLint Value = 0;
  // Value stays 0 when GL writes nothing, as with a name it does not accept.
  glGetIntegerv(AName, &Value);
  return Value;
}

bool TVorlaneContextOpenGLES::ClassHasAnyErrors(std::int64_t& AError) {
  // Reads and clears the pending errors; the result is true when any was found.
  AError = ReadGLErrors();
  return AError != 0;
}

int TVorlaneContextOpenGLES::ClassGetTextureByTextureIndex(int ATextureIndex) {
  // Indices 1 to 31 map to their own unit, and 0, negatives and anything above 31 fall back to
  // unit 0. Example: 3 gives GL_TEXTURE0 + 3, and 40 gives GL_TEXTURE0.
  return ATextureIndex >= 1 && ATextureIndex <= 31 ? GL_TEXTURE0 + ATextureIndex : GL_TEXTURE0;
}

} // namespace Vorlane
