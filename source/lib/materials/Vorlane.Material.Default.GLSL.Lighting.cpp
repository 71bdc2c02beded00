// Per-fragment preparation, the light functions and loop, the physically based
// path, the base colour, the colour merge and the brightness.

#include "Vorlane.Material.Default.GLSL.Nodes.h"
#include "Vorlane.Material.Default.GLSL.Text.h"

#include <fmt/format.h>

#include <vector>

namespace Vorlane {

using GLSLText::Coord;
using GLSLText::S;
using D = TDefaultGLSL;

// ---- Preparation -----------------------------------------------------------------------

std::string TVorlaneGLSLSpecularColorNode::ToString() const {
  if (!Has("LIGHTING")) return {};
  return Has("USE_SPECULAR") ? S(D::SpecularColor) : S(D::SpecularColorNone);
}

std::string TVorlaneGLSLEmissiveColorNode::ToString() const {
  return Has("USE_EMISSIVE") ? S(D::EmissiveColor) : S(D::EmissiveColorNone);
}

std::string TVorlaneGLSLGetTransfVertPosNode::ToString() const { return S(D::TransfVertPos); }

std::string TVorlaneGLSLGetNormalNode::ToString() const { return Has("BUMP") ? std::string() : S(D::GetNormal); }

std::string TVorlaneGLSLGetFragViewDirNode::ToString() const { return S(D::FragViewDir); }

std::string TVorlaneGLSLTextureCoordsNode::ToString() const {
  if (!Has("USE_TEXTURE")) return {};
  // Every set repeats by the tiling of Texture0's entry in the block: the first
  // entry unless the material says where Texture0 sits.
  int Slot = 0;
  if (const TValue* Value = Builder()->Defines().Find("TEXTURE0_SLOT")) Slot = Value->AsInteger();
  std::string Result = S(D::TexCoords0);
  if (Slot != 0) {
    static const std::string First = "_Texture[0]._Tiling";
    const std::size_t At = Result.find(First);
    if (At != std::string::npos) Result.replace(At, First.size(), fmt::format("_Texture[{}]._Tiling", Slot));
  }
  for (int N = 1; N <= 3; ++N)
    if (Has(fmt::format("USE_TEXCOORD{}", N)))
      Result += fmt::format(
          "  LOCALS.TexCoord{0} = vars.v_TexCoord{0};\r\n"
          "  vec2 l_Tiling{0} = _Material[0]._Texture[{1}]._Tiling;\r\n"
          "  LOCALS.TexCoord{0} = vec2(mod(LOCALS.TexCoord{0}.x * l_Tiling{0}.x, 1.0), mod(LOCALS.TexCoord{0}.y * "
          "l_Tiling{0}.y, 1.0));\r\n",
          N, Slot);
  return Result;
}

std::string TVorlaneGLSLPBRPrepareNode::ToString() const {
  if (!Has("LIGHTING") || !Has("PBR")) return {};
  const bool T = Has("PBR_TEX");
  const bool A = Has("PBR_TEX_ALBEDO") && Has("USE_TEXTURE0");
  const bool M = T && Has("PBR_TEX_METALLIC");
  const bool R = T && Has("PBR_TEX_ROUGHNESS");
  const bool O = T && Has("PBR_TEX_AO");
  const bool E = T && Has("PBR_TEX_EMISSIVE");
  const bool Spec = Has("SpecularMapTexture");
  std::string Result;
  if (T) Result += A ? S(D::PBRAlbedoTexture) : S(D::PBRAlbedoMaterial);
  Result += S(D::PBRAlbedoLocal);
  if (!(M && R && O)) Result += S(D::PBRGrayScale);
  Result += (M ? S(D::PBRMetallicTexture) : S(D::PBRMetallicGray)) + S(D::PBRMetallicBound);
  Result += (R ? S(D::PBRRoughnessTexture) : S(D::PBRRoughnessGray)) + S(D::PBRRoughnessBound);
  Result += (O ? S(D::PBRAOTexture) : S(D::PBRAOBias)) + S(D::PBRAOBound);
  Result += E ? S(D::PBREmissiveTexture) : S(D::PBREmissiveFactor);
  Result += S(D::PBRViewTerms) + S(D::PBRShininess) + S(D::PBRWeights);
  Result += Spec ? S(D::PBRSpecularGloss) : S(D::PBRMetallicRoughness);
  Result += S(D::PBRAlphaRoughness);
  return Coord(*Builder(), Result);
}

// ---- Light functions ----------------------------------------------------------------------

std::string TVorlaneGLSLGetDirLightDirectionFuncNode::ToString() const {
  return Has("LIGHTING") ? S(D::DirLightFunction) : std::string();
}
std::string TVorlaneGLSLGetPointLightDirectionFuncNode::ToString() const {
  return Has("LIGHTING") ? S(D::PointLightFunction) : std::string();
}
std::string TVorlaneGLSLGetSpotLightDirectionFuncNode::ToString() const {
  return Has("LIGHTING") ? S(D::SpotLightFunction) : std::string();
}
std::string TVorlaneGLSLGetLightDirectionFuncNode::ToString() const {
  return Has("LIGHTING") ? S(D::LightDirFunction) : std::string();
}
std::string TVorlaneGLSLGetSpotFalloffFuncNode::ToString() const {
  return Has("LIGHTING") ? S(D::SpotFalloffFunction) : std::string();
}
std::string TVorlaneGLSLGetLightAttenuationFuncNode::ToString() const {
  return Has("LIGHTING") ? S(D::AttenuationFunction) : std::string();
}

std::string TVorlaneGLSLGetShadingFuncsNode::ToString() const {
  if (!Has("LIGHTING")) return {};
  std::string Result = S(D::DiffuseFunction);
  if (Has("PHONG"))
    Result += S(D::PhongFunction);
  else if (Has("BLINNPHONG"))
    Result += S(D::BlinnPhongFunction);
  return Result;
}

std::string TVorlaneGLSLGetTextureAtlasFuncNode::ToString() const {
  // The atlas size and offset are declared here, so that a program with the
  // atlas on is complete.
  return Has("USE_TEXTURE_ATLAS") ? S(D::AtlasUniforms) + S(D::AtlasFunction) : std::string();
}

std::string TVorlaneGLSLPBRFuncsNode::ToString() const {
  if (!Has("PBR")) return {};
  std::string Result;
  for (D Snippet : {D::PBRConstants, D::PBRImageBasedHelpers, D::PBRImageBasedRadianceGGX, D::PBRIorRoughness,
                    D::PBRFresnel, D::PBRVisibilityDistribution, D::PBRSheen, D::PBRLambertian, D::PBRSpecular,
                    D::ToneMapping})
    Result += S(Snippet);
  return Result;
}

// ---- Lights loop --------------------------------------------------------------------------

std::string TVorlaneGLSLForLoopNode::ToString() const {
  std::string Result = "  for(";
  Result += FLoopVariable ? FLoopVariable->ToString() : std::string();
  Result += "; ";
  Result += FCondition ? FCondition->ToString() : std::string();
  Result += "; ";
  Result += FLoopOp ? FLoopOp->ToString() : std::string();
  Result += "){\r\n";
  Result += TVorlaneCompositeNode::ToString();
  return Result + "  }\r\n";
}

TVorlaneGLSLLightsLoopNode::TVorlaneGLSLLightsLoopNode(TVorlaneNodeBuilder* ABuilder)
    : TVorlaneGLSLForLoopNode(ABuilder) {
  using Op = TVorlaneShaderNodeOperator;
  auto Variable = TVorlaneGLSLVariable::Build(ABuilder, "i", TVorlaneShaderNodeVariableType::stInt);
  TVorlaneNodeEntity* LoopVar = Variable.get();
  FLoopVariable = TVorlaneOperationNode::Build(ABuilder, Op::snopAssign, std::move(Variable),
                                               TVorlaneGLSLConstantValue::Build(ABuilder, "", TValue::From(0)));
  TVorlaneNodeEntity* Count =
      ABuilder->Globals() ? ABuilder->Globals()->FindNode<TVorlaneVariableNode>("_LightsCount", true) : nullptr;
  FCondition = TVorlaneOperationNode::Build(ABuilder, Op::snopLT, TVorlaneReferenceNode::Build(ABuilder, LoopVar),
                                            TVorlaneReferenceNode::Build(ABuilder, Count));
  FLoopOp = TVorlaneOperationNode::Build(ABuilder, Op::snopPostInc, TVorlaneReferenceNode::Build(ABuilder, LoopVar),
                                         nullptr);
}

std::string TVorlaneGLSLLightsLoopNode::ToString() const {
  if (!Has("LIGHTING") || Has("DEFERRED")) return {};
  return TVorlaneGLSLForLoopNode::ToString();
}

namespace {

// A snippet written for the branch of a test, one level less indented.
std::string Outdented(std::string ALine) { return ALine.rfind("  ", 0) == 0 ? ALine.substr(2) : ALine; }

// The light's direction, distance, cone and attenuation for a program that knows
// which kinds of light the block holds ("KNOWN_LIGHT_TYPES" with one define per
// kind present). It computes what the general header computes for those kinds, but
// leaves out the branches of absent kinds: a software rasteriser runs every branch
// of a fragment program for every fragment, taken or not.
std::string KnownLightsHeader(const TVorlaneNodeEntity& ANode) {
  struct TKind {
    int Type;
    const char* Define;
    D Call;
  };
  static constexpr TKind Kinds[] = {{0, "DIRECTIONAL_LIGHTS", D::KnownLightsDirectional},
                                    {1, "POINT_LIGHTS", D::KnownLightsPoint},
                                    {2, "SPOT_LIGHTS", D::KnownLightsSpot}};
  std::vector<const TKind*> Present;
  for (const TKind& Kind : Kinds)
    if (ANode.Builder()->Defined(Kind.Define)) Present.push_back(&Kind);
  if (Present.empty()) return S(D::LightHeader);
  const bool Directional = Present.front()->Type == 0;
  const bool Spot = Present.back()->Type == 2;
  std::string Result = S(D::KnownLightsHeader);
  // Each light is of a kind present, so the last kind needs no test.
  for (std::size_t I = 0; I < Present.size(); ++I) {
    if (Present.size() > 1) {
      if (I + 1 == Present.size())
        Result += "    else\r\n";
      else
        Result += fmt::format("    {}if (LOCALS.LightType == {})\r\n", I == 0 ? "" : "else ", Present[I]->Type);
    }
    Result += Present.size() > 1 ? S(Present[I]->Call) : Outdented(S(Present[I]->Call));
  }
  Result += S(D::KnownLightsFalloff);
  if (Spot) Result += S(D::KnownLightsSpotFalloff);
  Result += S(D::KnownLightsAttenuation);
  if (Present.size() > 1 || !Directional) {
    const std::string Attenuation = Spot ? S(D::KnownLightsSpotAttenuation) : S(D::KnownLightsDistanceAttenuation);
    Result += Directional ? S(D::KnownLightsNotDirectional) + Attenuation : Outdented(Attenuation);
  }
  return Result + S(D::KnownLightsSceneAttenuation);
}

} // namespace

std::string TVorlaneGLSLGetLightShadingNode::ToString() const {
  if (!Has("LIGHTING")) return {};
  std::string Result = Has("KNOWN_LIGHT_TYPES") ? KnownLightsHeader(*this) : S(D::LightHeader);
  if (Has("PBR")) return Result + S(D::LightPBR);
  Result += S(D::LightDiffuse);
  if (Has("PHONG"))
    Result += S(D::LightSpecularPhong);
  else if (Has("BLINNPHONG"))
    Result += S(D::LightSpecularBlinnPhong);
  return Result + S(D::LightScale);
}

std::string TVorlaneGLSLLightingSumNode::ToString() const {
  if (!Has("LIGHTING") || Has("PBR")) return {};
  std::string Result = S(D::LightingSum);
  if (Has("USE_SPECULAR")) Result += S(D::LightingSpecularSum);
  return Result + S(D::LightingSumEnd);
}

// ---- Base colour, specular map, merge ----------------------------------------------------------

namespace {

std::string Selection(const TVorlaneNodeEntity& ANode, bool ALit, bool AHasTexture, bool AHasVertexColor) {
  if (AHasTexture) {
    if (AHasVertexColor) return S(ALit ? D::BaseTextureVertexColorLit : D::BaseTextureVertexColorUnlit);
    return S(D::BaseTexture);
  }
  if (AHasVertexColor) return S(ALit ? D::BaseVertexColorLit : D::BaseVertexColorUnlit);
  return S(ALit ? D::BaseMaterialLit : D::BaseMaterialUnlit);
}

} // namespace

namespace {

// True when the base colour node takes the material's diffuse colour itself,
// so the merge must not multiply by it a second time.
bool BaseColorIsMaterialDiffuse(const TVorlaneNodeEntity& ANode) {
  const TVorlaneNodeBuilder* B = ANode.Builder();
  const auto Has = [B](const char* AName) { return B != nullptr && B->Defined(AName); };
  const bool Texture = Has("USE_TEXTURE") && Has("USE_TEXTURE0");
  // The physically based albedo is the diffuse colour when it has no picture to
  // come from (without its own textures it stays white).
  if (Has("PBR") && Has("LIGHTING")) return Has("PBR_TEX") && !(Has("PBR_TEX_ALBEDO") && Has("USE_TEXTURE0"));
  if (Has("BUMP")) return !Has("PBR") && !Texture;
  if (Has("USE_TEXTURE_ATLAS")) return false;
  return !Texture && !Has("USE_VERTEXCOLOR");
}

} // namespace

std::string TVorlaneGLSLGetBaseColorNode::ToString() const {
  const bool Texture = Has("USE_TEXTURE") && Has("USE_TEXTURE0");
  const bool VertexColor = Has("USE_VERTEXCOLOR");
  if (Has("BUMP")) {
    if (Has("PBR")) return Has("LIGHTING") ? std::string() : Selection(*this, false, Texture, VertexColor);
    return Texture ? S(D::BaseBump) : S(D::BaseMaterialUnlit);
  }
  if (Has("USE_TEXTURE_ATLAS")) {
    std::string Result = Has("USE_POINTSPRITE") ? S(D::BaseAtlasSprite) : S(D::BaseAtlas);
    return GLSLText::Coord(*Builder(), Result + S(D::BaseAtlasWrite));
  }
  return Selection(*this, Has("LIGHTING"), Texture, VertexColor);
}

std::string TVorlaneGLSLSpecularMapNode::ToString() const {
  // The specular colour exists only in lit programs.
  if (!Has("SPECULARMAP") || !Has("LIGHTING")) return {};
  return Coord(*Builder(), S(D::SpecularMap));
}

std::string TVorlaneGLSLMergedColorOutputNode::ToString() const {
  if (!Has("LIGHTING")) return S(D::MergeUnlit);
  std::string Result;
  if (Has("PBR")) {
    const bool DiffuseBase = BaseColorIsMaterialDiffuse(*this);
    if (Has("SpecularMapTexture"))
      Result = S(DiffuseBase ? D::MergePBRSpecularMapDiffuseBase : D::MergePBRSpecularMap);
    else
      Result = S(DiffuseBase ? D::MergePBRDiffuseBase : D::MergePBR);
    Result += S(D::MergePBRFinal);
  } else {
    Result = S(BaseColorIsMaterialDiffuse(*this) ? D::MergeLitDiffuseBase : D::MergeLit);
  }
  // Each light's attenuation is already in its own share of the colour; scaling the
  // sum by the lights' attenuation again would square it. Only the deferred
  // programs, which run no lights loop, keep the scale: there it leaves the
  // emissive colour alone.
  if (Has("DEFERRED")) Result += S(D::MergeDeferredAttenuation);
  Result += S(D::MergeEmissive);
  if (Has("SHADOW")) Result += S(D::MergeShadow);
  return Result;
}

std::string TVorlaneGLSLBrightnessColorNode::ToString() const { return S(D::Brightness); }

} // namespace Vorlane
