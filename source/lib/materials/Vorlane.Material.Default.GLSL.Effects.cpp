// Surface effects and outputs of the fragment program.

#include "Vorlane.Material.Default.GLSL.Nodes.h"
#include "Vorlane.Material.Default.GLSL.Text.h"
#include "Vorlane.Material.Snippets.h"

namespace Vorlane {

using GLSLText::S;
using D = TDefaultGLSL;

std::string TVorlaneGLSLClippingPlaneNode::ToString() const {
  return (Has("FRAGMENTSHADER") && Has("CLIPPINGPLANE")) ? S(D::ClippingPlaneDiscard) : std::string();
}

std::string TVorlaneGLSLPackingFuncsNode::ToString() const {
  return (Has("LIGHTING") && Has("PACKED_NORMAL")) ? S(D::PackingFunctions) : std::string();
}

// SHADOWMAPPING wins when both shadow kinds are defined, and SHADOW with neither kind gives no
// text, so the shadow call emitted by the shadow-adding node would have no function behind it only
// if the defines disagree between the two nodes.
std::string TVorlaneGLSLBasicShadowFuncsNode::ToString() const {
  if (!Has("SHADOW")) return {};
  if (Has("SHADOWMAPPING")) return S(D::ShadowFunctionSM);
  if (Has("VARIANCESHADOWMAPPING")) return S(D::ShadowFunctionVSM);
  return {};
}

// Unlike the shadow functions, the shadow term also needs LIGHTING; the same precedence of plain
// over variance mapping keeps the call matched to the declared function.
std::string TVorlaneGLSLAddShadowNode::ToString() const {
  if (!Has("LIGHTING") || !Has("SHADOW")) return {};
  if (Has("SHADOWMAPPING")) return S(D::AddShadowSM);
  if (Has("VARIANCESHADOWMAPPING")) return S(D::AddShadowVSM);
  return {};
}

// With POM the parallax variant replaces the plain bump functions rather than adding to them.
std::string TVorlaneGLSLBumpFuncsNode::ToString() const {
  if (!Has("BUMP")) return {};
  return Has("POM") ? S(D::BumpFunctionsParallax) : S(D::BumpFunctions);
}

std::string TVorlaneGLSLGetBumpNormalNode::ToString() const {
  if (!Has("LIGHTING") || !Has("NORMALMAP") || !Has("BUMP")) return {};
  return Has("USE_TEXTURE") ? S(D::BumpNormalTexCoord) : S(D::BumpNormalVarying);
}

std::string TVorlaneGLSLPOMFuncsNode::ToString() const { return Has("POM") ? S(D::ParallaxFunction) : std::string(); }

// The setup is emitted whenever POM is on, but the coordinate shift needs USE_TEXTURE, and
// POM_DISCARD has no effect without it.
std::string TVorlaneGLSLPOMApplyNode::ToString() const {
  if (!Has("POM")) return {};
  std::string Result = S(D::ParallaxSetup);
  if (Has("USE_TEXTURE")) {
    Result += S(D::ParallaxCoord);
    if (Has("POM_DISCARD")) Result += S(D::ParallaxDiscard);
  }
  return Result;
}

// With PBR the environment term appears only in lit programs; without PBR the plain term is added
// whether or not LIGHTING is defined.
std::string TVorlaneGLSLAddEnvironmentNode::ToString() const {
  if (!Has("ENVIRONMENT")) return {};
  if (Has("PBR")) return Has("LIGHTING") ? S(D::EnvironmentPBR) : std::string();
  return S(D::EnvironmentPlain);
}

std::string TVorlaneGLSLAddReflectionNode::ToString() const {
  return Has("REFLECTION") ? S(D::AddReflection) : std::string();
}

std::string TVorlaneGLSLAddRefractionNode::ToString() const {
  return Has("REFRACTION") ? S(D::AddRefraction) : std::string();
}

// Fog defines and the function are emitted for every program, so the blend left out under FOG_OFF
// is the only fog text that depends on a define.
std::string TVorlaneGLSLFogFuncNode::ToString() const {
  return std::string(GLSLSnippet(TGLSLSnippet::FogDefines)) + std::string(GLSLSnippet(TGLSLSnippet::FogFunction));
}

std::string TVorlaneGLSLFragColorOutputNode::ToString() const { return S(D::FragColorOutput); }

std::string TVorlaneGLSLColorClipNode::ToString() const {
  return Has("USE_COLORCLIP") ? S(D::ColorClip) : std::string();
}

// A program made for draws without fog leaves the blend out: with fog off the
// factor is 1 and the blend returns the colour unchanged.
std::string TVorlaneGLSLFogApplyNode::ToString() const { return Has("FOG_OFF") ? std::string() : S(D::FogApply); }

// The translucent flag always opens and the weighted blend always closes the text; in deferred
// programs the specular and component choices go between them.
std::string TVorlaneGLSLWeightedBlendedOITNode::ToString() const {
  std::string Result = S(D::TranslucentFlag);
  if (Has("DEFERRED")) {
    Result += S(D::TranslucentDeferred);
    Result += Has("LIGHTING") ? S(D::DeferredSpecular) : S(D::DeferredNoSpecular);
    Result += (Has("USE_TEXTURE_ATLAS") && Has("USE_TEXTURE")) ? S(D::DeferredComponentsTexCoord)
                                                                : S(D::DeferredComponentsVarying);
  } else {
    Result += S(D::TranslucentForward);
  }
  return Result + S(D::WeightedBlend);
}

std::string TVorlaneGLSLAlphaCutoffNode::ToString() const {
  return Has("USE_ALPHACUTOFF") ? S(D::AlphaCutoff) : std::string();
}

} // namespace Vorlane
