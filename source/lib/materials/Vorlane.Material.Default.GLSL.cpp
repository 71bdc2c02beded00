#include "Vorlane.Material.Default.GLSL.h"

#include "Vorlane.Context.h"
#include "Vorlane.Platform.Materials.h"
#include "Vorlane.Platform.SysUtils.h"

#include <algorithm>
#include <cctype>

namespace Vorlane {

namespace {

// Upper-cases byte by byte. The cast to unsigned char keeps std::toupper defined for bytes above
// 127. For example, "gl_ext" becomes "GL_EXT".
std::string Upper(std::string AText) {
  std::transform(AText.begin(), AText.end(), AText.begin(),
                 [](unsigned char C) { return static_cast<char>(std::toupper(C)); });
  return AText;
}

// Splits at every single space, so repeated or trailing blanks yield empty words. Tracing "a  b":
// Start 0 gives "a"; Start 2 finds a blank at 2 and gives ""; Start 3 reaches the end and gives
// "b". Empty input yields no words.
std::vector<std::string> SplitBlanks(const std::string& AText) {
  std::vector<std::string> Result;
  std::size_t Start = 0;
  // The "<=" lets a trailing blank produce its final empty word. For "a " the words are "a" and
  // then "" at Start 2. The emptiness test keeps "" from producing one empty word.
  while (Start <= AText.size() && !AText.empty()) {
    const std::size_t End = std::min(AText.find(' ', Start), AText.size());
    Result.push_back(AText.substr(Start, End - Start));
    Start = End + 1;
  }
  return Result;
}

// Hands back the typed pointer that AddNode returns. An explicit T, as in
// AddTo<TVorlaneNodeEntity>, passes the node on as that base type.
template <class T>
T* AddTo(TVorlaneCompositeNode* AParent, std::unique_ptr<T> ANode) {
  return AParent->AddNode(std::move(ANode));
}

} // namespace

// Fills the fields in declaration order: vendor, renderer, version, then the extension string.
TVorlaneDriverInfo ContextDriverInfo() {
  return {TVorlaneContext::GetVendorName(), TVorlaneContext::GetRendererName(), TVorlaneContext::GetVersion(),
          TVorlaneContext::GetExtensionString()};
}

// Uses the context's strings when no provider is assigned. Otherwise the provider is called as an
// event, with this builder as sender and the material in Holds. The extension list is cleared
// first so that repeated calls replace the old words rather than add to them.
void TVorlaneGLSLNodeBuilder::ReadDriverInfo() {
  TVorlaneDriverInfo Info;
  if (!FProvider) Info = ContextDriverInfo();
  else FProvider.CallInto(Info, {.Event = "Provider", .Sender = this, .Holds = {Material()}});
  FVendor = Info.Vendor;
  FRenderer = Info.Renderer;
  FVersion = Info.Version;
  FExtensions.clear();
  // Drops the empty words that SplitBlanks yields for repeated or trailing blanks.
  for (auto& Word : SplitBlanks(Info.Extensions))
    if (!Word.empty()) FExtensions.push_back(std::move(Word));
}

// Each name goes through AddDefine and therefore through CheckDefineChange. Only the first
// blank-separated word of the version string is used, so "4.6 X" adds the define "4.6". Each
// extension becomes its own define.
void TVorlaneGLSLNodeBuilder::AddDefaultDefines() {
  AddDefine("MSWINDOWS");
  ReadDriverInfo();
  AddDefine(Upper(FVendor));
  AddDefine(Upper(FRenderer));
  const auto VersionWords = SplitBlanks(FVersion);
  if (!VersionWords.empty()) AddDefine(Upper(VersionWords.front()));
  for (const auto& Extension : FExtensions) AddDefine(Upper(Extension));
}

// Searches the whole globals subtree by type, with an empty id that matches any node. It returns
// the first match in child order, or null before BuildNodeTree has set FGlobals.
TVorlaneVertexShaderFuncNode* TVorlaneGLSLNodeBuilder::VertexShaderFunction() const {
  return Globals() ? Globals()->FindNode<TVorlaneVertexShaderFuncNode>("", true) : nullptr;
}

TVorlaneSurfaceShaderFuncNode* TVorlaneGLSLNodeBuilder::SurfaceShaderFunction() const {
  return Globals() ? Globals()->FindNode<TVorlaneSurfaceShaderFuncNode>("", true) : nullptr;
}

// Without "VARYING_STRUCTS", each "vars.v_" becomes "v_", so "vars.v_TexCoord0" turns into
// "v_TexCoord0". The search resumes right after each replaced prefix, so the text is scanned once.
// Both programs add "VARYING_STRUCTS" by default, so this rewrite runs only once it has been
// removed.
std::string TVorlaneGLSLNodeBuilder::ToString() const {
  std::string Text = TVorlaneNodeBuilder::ToString();
  if (Defined("VARYING_STRUCTS")) return Text;
  static const std::string From = "vars.v_";
  std::string Result;
  Result.reserve(Text.size());
  std::size_t Start = 0;
  for (std::size_t Pos = Text.find(From); Pos != std::string::npos; Pos = Text.find(From, Start)) {
    Result.append(Text, Start, Pos - Start);
    Result += "v_";
    Start = Pos + From.size();
  }
  Result.append(Text, Start, std::string::npos);
  return Result;
}

// AddDefine calls this before storing a define. RemoveDefine calls it only for a define that is
// present. A throw here therefore leaves the define set unchanged.
void TVorlaneGLSLNodeBuilder::CheckDefineChange(const std::string& AName, bool AAdding) const {
  if (AAdding && AName == "DEPRECATED")
    throw Exception("define not supported by glsl 4.30 programs: DEPRECATED");
  if (!AAdding && AName == "INOUTVARS")
    throw Exception("define required by glsl 4.30 programs: INOUTVARS");
}

// ---- Vertex program -------------------------------------------------------------------

void TVorlaneGLSLVertexShader::AddDefaultDefines() {
  TVorlaneGLSLNodeBuilder::AddDefaultDefines();
  AddDefine("VERTEXSHADER");
  AddDefine("VARYING_STRUCTS");
  // From here on "INOUTVARS" cannot be removed, because CheckDefineChange rejects its removal.
  AddDefine("INOUTVARS");
}

// The order of the AddTo calls is the order of the emitted text, because composite nodes write
// their children in sequence.
void TVorlaneGLSLVertexShader::BuildNodeTree() {
  auto* Root = SourceCode();
  AddTo(Root, std::make_unique<TVorlaneGLSLPragma>(this));
  FGlobals = AddTo(Root, std::make_unique<TVorlaneGlobalsNode>(this));
  auto* Types = FGlobals->Types();
  AddTo(Types, std::make_unique<TVorlaneGLSLLightType>(this));
  AddTo(Types, std::make_unique<TVorlaneGLSLTextureType>(this));
  AddTo(Types, std::make_unique<TVorlaneGLSLMaterialType>(this));
  AddTo(Types, std::make_unique<TVorlaneGLSLPassDataType>(this));
  auto* Locals = AddTo(Types, std::make_unique<TVorlaneGLSLVertexShaderLocalsStructNode>(this));
  AddTo<TVorlaneNodeEntity>(FGlobals->Uniforms(), std::make_unique<TVorlaneGLSLUBOShaderData>(this));
  AddTo(FGlobals->Attributes(), std::make_unique<TVorlaneGLSLAttributesNode>(this));
  AddTo(FGlobals->Varying(), std::make_unique<TVorlaneGLSLInOutNode>(this, TVorlaneGLSLInOutMode::VaryingOut));
  auto* Functions = FGlobals->Functions();
  AddTo(Functions, std::make_unique<TVorlaneGLSLTransformFuncsNode>(this));
  AddTo(Functions, std::make_unique<TVorlaneGLSLGetTextureFuncsNode>(this));
  AddTo(Functions, std::make_unique<TVorlaneVertexShaderFuncNode>(this));

  FEntryPoint = AddTo(Root, std::make_unique<TVorlaneGLSLMainNode>(this));
  // The locals node declares its variable from the locals struct added to Types above, which is
  // why the struct's pointer was kept.
  auto* LocalsNode = AddTo(FEntryPoint, std::make_unique<TVorlaneGLSLVertexShaderLocalsNode>(this));
  LocalsNode->SetStruct(Locals);
  AddTo(FEntryPoint, std::make_unique<TVorlaneGLSLMatricesOutNode>(this));
  AddTo(FEntryPoint, std::make_unique<TVorlaneGLSLGetVertexPositionNode>(this));
  AddTo(FEntryPoint, std::make_unique<TVorlaneGLSLDisplacementMappingGetNode>(this));
  AddTo(FEntryPoint, std::make_unique<TVorlaneGLSLDisplacementMappingApplyNode>(this));
  AddTo(FEntryPoint, std::make_unique<TVorlaneGLSLClippingPlaneGetNode>(this));
  AddTo(FEntryPoint, std::make_unique<TVorlaneGLSLVertexShaderOutputNode>(this));
  AddTo(FEntryPoint, std::make_unique<TVorlaneGLSLAdjustPointSizeNode>(this));
  // Installed last so that it follows every body statement. SetSurfaceShader does nothing unless
  // FEntryPoint is already assigned.
  auto Surface = std::make_unique<TVorlaneSurfaceShaderNode>(this);
  Surface->Add(std::make_unique<TVorlaneGLSLVertexShaderExec>(this));
  Surface->Add(std::make_unique<TVorlaneGLSLVertexPositionOutputNode>(this));
  SetSurfaceShader(std::move(Surface));
}

// ---- Fragment program ---------------------------------------------------------------------

void TVorlaneGLSLFragmentShader::AddDefaultDefines() {
  TVorlaneGLSLNodeBuilder::AddDefaultDefines();
  AddDefine("FRAGMENTSHADER");
  AddDefine("VARYING_STRUCTS");
  AddDefine("INOUTVARS");
  // Only the fragment program turns on "USE_EMISSIVE" by default.
  AddDefine("USE_EMISSIVE");
}

void TVorlaneGLSLFragmentShader::BuildNodeTree() {
  using VT = TVorlaneShaderNodeVariableType;
  auto* Root = SourceCode();
  AddTo(Root, std::make_unique<TVorlaneGLSLPragma>(this));
  FGlobals = AddTo(Root, std::make_unique<TVorlaneGlobalsNode>(this));

  // One fragment output: its variable name, its type, and whether it appears only when "DEFERRED"
  // is defined.
  struct TOutput {
    const char* Name;
    VT Type;
    bool Deferred;
  };
  static constexpr TOutput Outputs[] = {
      {"o_Albedo", VT::stVec4, false},     {"o_Alpha", VT::stFloat, false},   {"o_Position", VT::stVec4, false},
      {"o_Normals", VT::stVec3, false},    {"o_Emissive", VT::stVec3, false}, {"o_Components", VT::stVec4, true},
      {"o_Ambient", VT::stVec3, true},     {"o_Specular", VT::stVec3, true}};
  for (int I = 0; I < 8; ++I) {
    auto Output = std::make_unique<TVorlaneGLSLLayoutLocation>(this);
    Output->SetKind(TVorlaneGLSLLayoutKind::LayoutOutput);
    Output->SetIndex(I);
    Output->SetVariable(TVorlaneGLSLVariable::Build(this, Outputs[I].Name, Outputs[I].Type));
    // These conditions are tested when text is produced, so the three deferred outputs appear only
    // while "DEFERRED" is defined.
    Output->AddNotDefine("DEPRECATED");
    if (Outputs[I].Deferred) Output->AddDefine("DEFERRED");
    // Appended after the seven sections the globals node creates for itself, so the outputs are
    // written after those sections.
    AddTo(FGlobals, std::move(Output));
  }

  auto* Types = FGlobals->Types();
  AddTo(Types, std::make_unique<TVorlaneGLSLLightType>(this));
  AddTo(Types, std::make_unique<TVorlaneGLSLTextureType>(this));
  AddTo(Types, std::make_unique<TVorlaneGLSLMaterialType>(this));
  AddTo(Types, std::make_unique<TVorlaneGLSLPassDataType>(this));
  auto* Locals = AddTo(Types, std::make_unique<TVorlaneGLSLFragmentShaderLocalsStructNode>(this));
  AddTo<TVorlaneNodeEntity>(FGlobals->Uniforms(), std::make_unique<TVorlaneGLSLUBOShaderData>(this));
  // Reads the varyings that the vertex program declares with VaryingOut.
  AddTo(FGlobals->Varying(), std::make_unique<TVorlaneGLSLInOutNode>(this, TVorlaneGLSLInOutMode::VaryingIn));

  auto* Functions = FGlobals->Functions();
  AddTo(Functions, std::make_unique<TVorlaneGLSLPackingFuncsNode>(this));
  AddTo(Functions, std::make_unique<TVorlaneGLSLGetDirLightDirectionFuncNode>(this));
  AddTo(Functions, std::make_unique<TVorlaneGLSLGetPointLightDirectionFuncNode>(this));
  AddTo(Functions, std::make_unique<TVorlaneGLSLGetSpotLightDirectionFuncNode>(this));
  AddTo(Functions, std::make_unique<TVorlaneGLSLGetLightDirectionFuncNode>(this));
  AddTo(Functions, std::make_unique<TVorlaneGLSLGetSpotFalloffFuncNode>(this));
  AddTo(Functions, std::make_unique<TVorlaneGLSLGetLightAttenuationFuncNode>(this));
  AddTo(Functions, std::make_unique<TVorlaneGLSLGetShadingFuncsNode>(this));
  AddTo(Functions, std::make_unique<TVorlaneGLSLGetTextureFuncsNode>(this));
  AddTo(Functions, std::make_unique<TVorlaneGLSLGetTextureAtlasFuncNode>(this));
  AddTo(Functions, std::make_unique<TVorlaneGLSLBasicShadowFuncsNode>(this));
  AddTo(Functions, std::make_unique<TVorlaneGLSLBumpFuncsNode>(this));
  AddTo(Functions, std::make_unique<TVorlaneGLSLPOMFuncsNode>(this));
  AddTo(Functions, std::make_unique<TVorlaneGLSLPBRFuncsNode>(this));
  AddTo(Functions, std::make_unique<TVorlaneGLSLFogFuncNode>(this));
  // Added last among the functions so that its text follows every helper declared before it.
  AddTo(Functions, std::make_unique<TVorlaneSurfaceShaderFuncNode>(this));

  FEntryPoint = AddTo(Root, std::make_unique<TVorlaneGLSLMainNode>(this));
  AddTo(FEntryPoint, std::make_unique<TVorlaneGLSLClippingPlaneNode>(this));
  AddTo(FEntryPoint, std::make_unique<TVorlaneGLSLMatricesOutNode>(this));
  auto* LocalsNode = AddTo(FEntryPoint, std::make_unique<TVorlaneGLSLLightingLocalsNode>(this));
  LocalsNode->SetStruct(Locals);
  AddTo(FEntryPoint, std::make_unique<TVorlaneGLSLSpecularColorNode>(this));
  AddTo(FEntryPoint, std::make_unique<TVorlaneGLSLEmissiveColorNode>(this));
  AddTo(FEntryPoint, std::make_unique<TVorlaneGLSLGetTransfVertPosNode>(this));
  AddTo(FEntryPoint, std::make_unique<TVorlaneGLSLGetNormalNode>(this));
  AddTo(FEntryPoint, std::make_unique<TVorlaneGLSLGetFragViewDirNode>(this));
  AddTo(FEntryPoint, std::make_unique<TVorlaneGLSLTextureCoordsNode>(this));
  AddTo(FEntryPoint, std::make_unique<TVorlaneGLSLPOMApplyNode>(this));
  AddTo(FEntryPoint, std::make_unique<TVorlaneGLSLGetBumpNormalNode>(this));
  AddTo(FEntryPoint, std::make_unique<TVorlaneGLSLPBRPrepareNode>(this));
  // The loop header reads the uniform block added to Uniforms above. The three nodes added to it
  // emit their text once inside the loop body and run once per light.
  auto* Loop = AddTo(FEntryPoint, std::make_unique<TVorlaneGLSLLightsLoopNode>(this));
  Loop->Add(std::make_unique<TVorlaneGLSLGetLightShadingNode>(this));
  Loop->Add(std::make_unique<TVorlaneGLSLLightingSumNode>(this));
  Loop->Add(std::make_unique<TVorlaneGLSLAddShadowNode>(this));
  // Base color and alpha cutoff come before the user's surface code; merging, clipping, fog and
  // blending come after it.
  auto Surface = std::make_unique<TVorlaneSurfaceShaderNode>(this);
  Surface->Add(std::make_unique<TVorlaneGLSLGetBaseColorNode>(this));
  Surface->Add(std::make_unique<TVorlaneGLSLAlphaCutoffNode>(this));
  Surface->Add(std::make_unique<TVorlaneGLSLSpecularMapNode>(this));
  Surface->Add(std::make_unique<TVorlaneGLSLAddEnvironmentNode>(this));
  Surface->Add(std::make_unique<TVorlaneGLSLAddReflectionNode>(this));
  Surface->Add(std::make_unique<TVorlaneGLSLAddRefractionNode>(this));
  Surface->Add(std::make_unique<TVorlaneGLSLSurfaceShaderExec>(this));
  Surface->Add(std::make_unique<TVorlaneGLSLMergedColorOutputNode>(this));
  Surface->Add(std::make_unique<TVorlaneGLSLBrightnessColorNode>(this));
  Surface->Add(std::make_unique<TVorlaneGLSLFragColorOutputNode>(this));
  Surface->Add(std::make_unique<TVorlaneGLSLColorClipNode>(this));
  Surface->Add(std::make_unique<TVorlaneGLSLFogApplyNode>(this));
  Surface->Add(std::make_unique<TVorlaneGLSLWeightedBlendedOITNode>(this));
  SetSurfaceShader(std::move(Surface));
}

} // namespace Vorlane
