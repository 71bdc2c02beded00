/*
 * Declares the node classes that the two GLSL builders put into their trees. Each class only
 * overrides ToString and inherits its base constructors, so it is created from a builder pointer
 * and reads that builder's defines when text is produced. The base class decides what a node also
 * carries: TVorlaneNodeEntity for plain text nodes, TVorlaneDeclarationNode where the node also
 * has a declaration list. The two loop classes at the end produce for-loop text around their
 * children, and the lights loop supplies its own header.
 */
#pragma once
// The statement and function nodes of the generated programs: the vertex body,
// lighting and shading, surface effects and outputs. Each node decides from the
// builder's defines what it emits; the texts come from the snippet library.

#include "Vorlane.Material.Default.GLSL.Declarations.h"

namespace Vorlane {

// Expands to a class that inherits Base's constructors and declares only the ToString override, so
// every name listed with this macro needs a ToString definition in a node source file.
#define VORLANE_GLSL_NODE(Name, Base)       \
  class Name : public Base {                \
  public:                                   \
    using Base::Base;                       \
    std::string ToString() const override; \
  };

// Vertex stage.
VORLANE_GLSL_NODE(TVorlaneGLSLMatricesOutNode, TVorlaneNodeEntity)
VORLANE_GLSL_NODE(TVorlaneGLSLGetVertexPositionNode, TVorlaneNodeEntity)
VORLANE_GLSL_NODE(TVorlaneGLSLDisplacementMappingGetNode, TVorlaneNodeEntity)
VORLANE_GLSL_NODE(TVorlaneGLSLDisplacementMappingApplyNode, TVorlaneNodeEntity)
VORLANE_GLSL_NODE(TVorlaneGLSLClippingPlaneGetNode, TVorlaneNodeEntity)
VORLANE_GLSL_NODE(TVorlaneGLSLVertexShaderOutputNode, TVorlaneNodeEntity)
VORLANE_GLSL_NODE(TVorlaneGLSLAdjustPointSizeNode, TVorlaneDeclarationNode)
VORLANE_GLSL_NODE(TVorlaneGLSLVertexPositionOutputNode, TVorlaneNodeEntity)
VORLANE_GLSL_NODE(TVorlaneGLSLTransformFuncsNode, TVorlaneDeclarationNode)
VORLANE_GLSL_NODE(TVorlaneGLSLGetTextureFuncsNode, TVorlaneDeclarationNode)

// Lighting and shading.
VORLANE_GLSL_NODE(TVorlaneGLSLSpecularColorNode, TVorlaneNodeEntity)
VORLANE_GLSL_NODE(TVorlaneGLSLEmissiveColorNode, TVorlaneNodeEntity)
VORLANE_GLSL_NODE(TVorlaneGLSLGetTransfVertPosNode, TVorlaneNodeEntity)
VORLANE_GLSL_NODE(TVorlaneGLSLGetNormalNode, TVorlaneNodeEntity)
VORLANE_GLSL_NODE(TVorlaneGLSLGetFragViewDirNode, TVorlaneNodeEntity)
VORLANE_GLSL_NODE(TVorlaneGLSLTextureCoordsNode, TVorlaneNodeEntity)
VORLANE_GLSL_NODE(TVorlaneGLSLPBRPrepareNode, TVorlaneNodeEntity)
VORLANE_GLSL_NODE(TVorlaneGLSLGetLightShadingNode, TVorlaneNodeEntity)
VORLANE_GLSL_NODE(TVorlaneGLSLLightingSumNode, TVorlaneNodeEntity)
VORLANE_GLSL_NODE(TVorlaneGLSLGetBaseColorNode, TVorlaneNodeEntity)
VORLANE_GLSL_NODE(TVorlaneGLSLSpecularMapNode, TVorlaneNodeEntity)
VORLANE_GLSL_NODE(TVorlaneGLSLMergedColorOutputNode, TVorlaneNodeEntity)
VORLANE_GLSL_NODE(TVorlaneGLSLBrightnessColorNode, TVorlaneNodeEntity)
VORLANE_GLSL_NODE(TVorlaneGLSLGetDirLightDirectionFuncNode, TVorlaneDeclarationNode)
VORLANE_GLSL_NODE(TVorlaneGLSLGetPointLightDirectionFuncNode, TVorlaneDeclarationNode)
VORLANE_GLSL_NODE(TVorlaneGLSLGetSpotLightDirectionFuncNode, TVorlaneDeclarationNode)
VORLANE_GLSL_NODE(TVorlaneGLSLGetLightDirectionFuncNode, TVorlaneDeclarationNode)
VORLANE_GLSL_NODE(TVorlaneGLSLGetSpotFalloffFuncNode, TVorlaneDeclarationNode)
VORLANE_GLSL_NODE(TVorlaneGLSLGetLightAttenuationFuncNode, TVorlaneDeclarationNode)
VORLANE_GLSL_NODE(TVorlaneGLSLGetShadingFuncsNode, TVorlaneDeclarationNode)
VORLANE_GLSL_NODE(TVorlaneGLSLGetTextureAtlasFuncNode, TVorlaneDeclarationNode)
VORLANE_GLSL_NODE(TVorlaneGLSLPBRFuncsNode, TVorlaneDeclarationNode)

// Effects and outputs.
VORLANE_GLSL_NODE(TVorlaneGLSLClippingPlaneNode, TVorlaneNodeEntity)
VORLANE_GLSL_NODE(TVorlaneGLSLPackingFuncsNode, TVorlaneDeclarationNode)
VORLANE_GLSL_NODE(TVorlaneGLSLBasicShadowFuncsNode, TVorlaneDeclarationNode)
VORLANE_GLSL_NODE(TVorlaneGLSLAddShadowNode, TVorlaneNodeEntity)
VORLANE_GLSL_NODE(TVorlaneGLSLBumpFuncsNode, TVorlaneDeclarationNode)
VORLANE_GLSL_NODE(TVorlaneGLSLGetBumpNormalNode, TVorlaneNodeEntity)
VORLANE_GLSL_NODE(TVorlaneGLSLPOMFuncsNode, TVorlaneDeclarationNode)
VORLANE_GLSL_NODE(TVorlaneGLSLPOMApplyNode, TVorlaneNodeEntity)
VORLANE_GLSL_NODE(TVorlaneGLSLAddEnvironmentNode, TVorlaneNodeEntity)
VORLANE_GLSL_NODE(TVorlaneGLSLAddReflectionNode, TVorlaneNodeEntity)
VORLANE_GLSL_NODE(TVorlaneGLSLAddRefractionNode, TVorlaneNodeEntity)
VORLANE_GLSL_NODE(TVorlaneGLSLFogFuncNode, TVorlaneDeclarationNode)
VORLANE_GLSL_NODE(TVorlaneGLSLFragColorOutputNode, TVorlaneNodeEntity)
VORLANE_GLSL_NODE(TVorlaneGLSLColorClipNode, TVorlaneNodeEntity)
VORLANE_GLSL_NODE(TVorlaneGLSLFogApplyNode, TVorlaneNodeEntity)
VORLANE_GLSL_NODE(TVorlaneGLSLWeightedBlendedOITNode, TVorlaneNodeEntity)
VORLANE_GLSL_NODE(TVorlaneGLSLAlphaCutoffNode, TVorlaneNodeEntity)

#undef VORLANE_GLSL_NODE

/// A counted loop "for(<variable>; <condition>; <step>){ ... }" over its children.
class TVorlaneGLSLForLoopNode : public TVorlaneForLoopNode {
public:
  using TVorlaneForLoopNode::TVorlaneForLoopNode;
  // Writes the loop header from the loop node's parts and then the text of its children as the
  // loop body.
  std::string ToString() const override;
};

/// The loop over the first _LightsCount lights; its header refers to the block
/// member "_LightsCount", so the globals must hold the block already.
class TVorlaneGLSLLightsLoopNode : public TVorlaneGLSLForLoopNode {
public:
  // The base constructors are not inherited here, so this builder-only constructor is the one way
  // to create the lights loop, and its header parts do not come from the caller.
  explicit TVorlaneGLSLLightsLoopNode(TVorlaneNodeBuilder* ABuilder);
  // Writes the fixed lights header, whose bound is read from the uniform block at run time, so the
  // same program text serves any light count.
  std::string ToString() const override;
};

} // namespace Vorlane
