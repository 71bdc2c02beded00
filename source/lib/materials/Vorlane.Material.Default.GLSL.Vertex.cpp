// The vertex body and the helper functions shared by both programs.

#include "Vorlane.Material.Default.GLSL.Nodes.h"
#include "Vorlane.Material.Default.GLSL.Text.h"
#include "Vorlane.Material.Snippets.h"

#include <fmt/format.h>

namespace Vorlane {

using GLSLText::S;
using D = TDefaultGLSL;

std::string TVorlaneGLSLMatricesOutNode::ToString() const {
  if (!Has("VERTEXSHADER")) return {};
  return Has("SHADOW") ? S(D::EmptyLine) + S(D::EmptyLine) : S(D::EmptyLine);
}

std::string TVorlaneGLSLGetVertexPositionNode::ToString() const { return S(D::VertexPosition); }

std::string TVorlaneGLSLDisplacementMappingGetNode::ToString() const {
  return Has("DISPLACEMENT") ? S(D::DisplacementGet) : std::string();
}

std::string TVorlaneGLSLDisplacementMappingApplyNode::ToString() const {
  return Has("DISPLACEMENT") ? S(D::DisplacementApply) : std::string();
}

std::string TVorlaneGLSLClippingPlaneGetNode::ToString() const {
  return Has("CLIPPINGPLANE") ? S(D::ClippingPlaneGet) : std::string();
}

std::string TVorlaneGLSLVertexShaderOutputNode::ToString() const {
  std::string Result = S(D::VertexOutput);
  // Only the plain varyings carry the view direction of the block.
  if (!Has("VARYING_STRUCTS")) Result += "  v_ViewDir = _ViewDir;\r\n";
  for (int N = 1; N <= 3; ++N)
    if (Has(fmt::format("USE_TEXCOORD{}", N))) Result += fmt::format("  LOCALS.TexCoord{0} = a_TexCoord{0};\r\n", N);
  // Normal and parallax maps need the frame of the per-instance model matrix;
  // the others use the normal matrix of that same matrix.
  Result += (Has("POM") || Has("NORMALMAP")) ? S(D::TangentFrameModelMatrix) : S(D::TangentFrameNormalMatrix);
  if (Has("REFLECTION")) Result += S(D::ReflectionCoords);
  if (Has("REFRACTION")) Result += S(D::RefractionCoords);
  return Result;
}

std::string TVorlaneGLSLAdjustPointSizeNode::ToString() const {
  return Has("USE_POINTSPRITE") ? S(D::PointSize) : std::string();
}

std::string TVorlaneGLSLVertexPositionOutputNode::ToString() const {
  std::string Result;
  if (Has("CLIPPINGPLANE")) Result += S(D::ClipDistanceOutput);
  Result += S(D::TangentFrameOutput);
  Result += S(D::TexCoordOutput);
  for (int N = 1; N <= 3; ++N)
    if (Has(fmt::format("USE_TEXCOORD{}", N)))
      Result += fmt::format("  vars.v_TexCoord{0} = LOCALS.TexCoord{0};\r\n", N);
  Result += S(D::ColorOutput);
  Result += S(D::PositionOutput);
  return Result;
}

std::string TVorlaneGLSLTransformFuncsNode::ToString() const { return S(D::TransformFunctions); }

std::string TVorlaneGLSLGetTextureFuncsNode::ToString() const {
  if (!Has("USE_TEXTURE") && !Has("ENVIRONMENT") && !Has("DISPLACEMENT")) return {};
  std::string Result(GLSLSnippet(TGLSLSnippet::TextureFunctions));
  // The packed-normal helpers call the unpacking function, which only the
  // lit fragment program declares.
  if (Has("PACKED_NORMAL") && Has("FRAGMENTSHADER") && Has("LIGHTING")) Result += S(D::TexturePackedNormalFunctions);
  return Result;
}

} // namespace Vorlane
