/*
 * Keeps two GLSL node builders, one for the vertex stage and one for the fragment stage, whose
 * defines are switched by the property setters. Most setters end in DoChange, which regenerates
 * both stage texts through BuildStage. BuildStage declares the samplers from the texture pool and
 * trims the defines with GenerationDefines before it generates the text. RegisterShaders then
 * registers the pair under names taken from this material's instance number. FragmentShaderFor
 * adds fragment variants on demand, keyed by the light and fog bits of FragmentVariant. Init must
 * follow construction, because it runs DoInitialize, which creates the pool and both builders.
 */
#include "Vorlane.Material.Default.h"

#include "Vorlane.Context.Shader.h"
#include "Vorlane.Context.h"
#include "Vorlane.Material.Default.Source.h"
#include "Vorlane.Platform.GuardedPtr.h"
#include "Vorlane.Utils.Math.h"

#include <algorithm>
#include <atomic>
#include <iterator>
#include <fmt/format.h>

namespace Vorlane {

VORLANE_DEFINE_CLASS(TVorlaneDefaultMaterialRef, TPersistent, "Vorlane.Material.Default") {}
VORLANE_DEFINE_CLASS(TVorlaneDefaultMaterial, TCustomMaterial, "Vorlane.Material.Default") {}

namespace {

// Shaders are named after a number that no other material of the process gets,
// so a new material can never be handed the shaders of one that went before.
std::atomic<std::uint64_t> GNextInstance{1};

struct TRequiredSampler {
  const char* Name;
  TVorlaneTextureKind Kind;
};

} // namespace

// The start point is a function-local static, so it is fixed by the first call in the process;
// that call returns about 0, and every material measures from the same origin.
double TVorlaneDefaultMaterial::Now() {
  static const auto Start = std::chrono::steady_clock::now();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
}

// Post-increment on the atomic is a fetch-and-add, so each material gets a distinct number even
// across threads: the first gets 1, the next 2.
TVorlaneDefaultMaterial::TVorlaneDefaultMaterial(TVorlaneDefaultMaterialSource* ASource)
    : FShaderData(TVorlaneShaderData::Create()), FSource(ASource), FInstanceNumber(GNextInstance++) {}

TVorlaneDefaultMaterial::~TVorlaneDefaultMaterial() {
  // The programs linked from this material's shaders hold the block's address,
  // and its shaders, named for it alone, would never be used again: both go.
  try {
    ReleaseOwnShaders(true);
  } catch (...) {
    // A GL error while freeing must not escape a destructor; the names are gone.
  }
  // The explicit resets fix the order. The pool goes first, then the builders, and the reference
  // through which the pool refers to this material goes last.
  FTextures.reset();
  FVSNode.reset();
  FFSNode.reset();
  FRef.reset();
}

// The defaults below are written after the sources were built. They live in fields and in the
// block, not in defines, so they need no rebuild.
void TVorlaneDefaultMaterial::Init() {
  TCustomMaterial::Init(); // runs DoInitialize: both sources exist from here on
  FRef = Create<TVorlaneDefaultMaterialRef>(this);
  RestartClock();
  FNormalIntensity = 1;
  FInverseNormalMapping = false;
  FShaderData.PassData.NormalIntensity = 1;
  FShaderData.PassData.ParallaxLevels = 16;
  FShaderData.PassData.PBRMetallic = 0.25f;
  FShaderData.PassData.PBRRoughness = 0.75f;
  FShaderData.PassData.PBRAO = 1;
}

void TVorlaneDefaultMaterial::RestartClock() {
  // Example: called 2.5 s after the first Now, TimeInfo becomes {2.5, 2.5, 2.5, 0}, with a delta
  // of zero.
  FStopWatchStart = Now();
  const float Seconds = static_cast<float>(FStopWatchStart);
  FShaderData.TimeInfo = {Seconds, Seconds, Seconds, 0};
}

// The pool is made first because DoGetTextureShaderVariables reads FTextures; it is empty at this
// point. The vertex builder is created and built before the fragment builder exists.
void TVorlaneDefaultMaterial::DoInitialize() {
  CreateTexturePool();
  CreateVertexShaderNode();
  RebuildVertexShader();
  CreateFragmentShaderNode();
  RebuildFragmentShader();
}

// Only the source texts change here. The shaders in use stay until RegisterShaders is called, and
// FUpdateShaderProgram stays set until then. The base DoChange runs last, so listeners already see
// the new sources.
void TVorlaneDefaultMaterial::DoChange() {
  RebuildVertexShader();
  RebuildFragmentShader();
  TCustomMaterial::DoChange();
}

TVorlaneTexturePoolEntry* TVorlaneDefaultMaterial::FindTexturePoolEntryByName(const std::string& AName) const {
  // Without a pool this is null rather than an error.
  return FTextures ? FTextures->Find(AName) : nullptr;
}

// ---- Defines ------------------------------------------------------------------------------

bool TVorlaneDefaultMaterial::InBoth(const std::string& AName) const {
  // Before DoInitialize there are no builders, so every define reads as off.
  return FVSNode && FFSNode && FVSNode->Defined(AName) && FFSNode->Defined(AName);
}

bool TVorlaneDefaultMaterial::InFragment(const std::string& AName) const { return FFSNode && FFSNode->Defined(AName); }

// Changes the defines only. A missing builder is skipped, and the caller must rebuild, usually
// through DoChange.
void TVorlaneDefaultMaterial::SetBothDefine(const std::string& AName, bool AValue) {
  for (TVorlaneNodeBuilder* Builder : {static_cast<TVorlaneNodeBuilder*>(FVSNode.get()),
                                       static_cast<TVorlaneNodeBuilder*>(FFSNode.get())}) {
    if (!Builder) continue;
    if (AValue)
      Builder->AddDefine(AName);
    else
      Builder->RemoveDefine(AName);
  }
}

// With AChange false, the caller can batch several define edits before a single rebuild.
void TVorlaneDefaultMaterial::SetFragmentDefine(const std::string& AName, bool AValue, bool AChange) {
  if (FFSNode) {
    if (AValue)
      FFSNode->AddDefine(AName);
    else
      FFSNode->RemoveDefine(AName);
  }
  if (AChange) DoChange();
}

void TVorlaneDefaultMaterial::SetShadingModel(TVorlaneShadingModel AValue) {
  // Stored as an int in the block. ShadingModelDefines reads it at build time, which is why a
  // rebuild is needed.
  FShaderData.ShadingModel = static_cast<std::int32_t>(AValue);
  DoChange();
}

void TVorlaneDefaultMaterial::SetShadingIntensity(float AValue) {
  // Written to the block only, with no rebuild. Example: 12 is stored as 10 and -1 as 0.
  FShaderData.ShadingIntensity = ClampSingle(AValue, 0, 10);
}

void TVorlaneDefaultMaterial::SetBrightness(float AValue) { FShaderData.Brightness = ClampSingle(AValue, 0, 10); }

void TVorlaneDefaultMaterial::SetMeasureTime(bool AValue) {
  // Turning the clock on restarts it; turning it off leaves TimeInfo as it was.
  FMeasureTime = AValue;
  if (AValue) RestartClock();
}

TAlphaColorF TVorlaneDefaultMaterial::ClippingColor() const noexcept {
  const auto& C = FShaderData.Material.Clipping;
  // The block keeps the colour as a vector, in which X..W hold R..A.
  return {C.X, C.Y, C.Z, C.W};
}

void TVorlaneDefaultMaterial::SetClippingColor(const TAlphaColorF& AValue) noexcept {
  FShaderData.Material.Clipping = {AValue.R, AValue.G, AValue.B, AValue.A};
}

void TVorlaneDefaultMaterial::SetUseLighting(bool AValue) {
  SetBothDefine("LIGHTING", AValue);
  // The flag is also set by the rebuilds in DoChange.
  FUpdateShaderProgram = true;
  DoChange();
}

void TVorlaneDefaultMaterial::SetUseSpecular(bool AValue) {
  SetBothDefine("USE_SPECULAR", AValue);
  FUpdateShaderProgram = true;
  DoChange();
}

void TVorlaneDefaultMaterial::SetUseTexturing(bool AValue) {
  SetBothDefine("USE_TEXTURE", AValue);
  // Switching texturing off also drops USE_TEXTURE0, since UseTexture0 needs both. Switching it
  // back on does not restore USE_TEXTURE0.
  if (!AValue && FFSNode) FFSNode->RemoveDefine("USE_TEXTURE0");
  DoChange();
}

void TVorlaneDefaultMaterial::SetUseTexture0(bool AValue) {
  if (AValue) {
    // Texture0 pulls texturing on in both stages. Turning Texture0 off leaves USE_TEXTURE set.
    if (!InBoth("USE_TEXTURE")) SetBothDefine("USE_TEXTURE", true);
    if (FFSNode) FFSNode->AddDefine("USE_TEXTURE0");
  } else if (FFSNode) {
    FFSNode->RemoveDefine("USE_TEXTURE0");
  }
  DoChange();
}

void TVorlaneDefaultMaterial::SetUseVertexColor(bool AValue) {
  SetBothDefine("USE_VERTEXCOLOR", AValue);
  DoChange();
}

void TVorlaneDefaultMaterial::SetNormalIntensity(float AValue) { FNormalIntensity = ClampSingle(AValue, 0, 10); }

void TVorlaneDefaultMaterial::SetParallaxLevels(int AValue) {
  // Example: 1 is stored as 4 and 1000 as 256.
  FShaderData.PassData.ParallaxLevels = ClampInteger(AValue, 4, 256);
}

void TVorlaneDefaultMaterial::SetUseAlphaCutoff(bool AValue) {
  // Element 0 mirrors the define as 1 or 0; element 1 holds the cutoff value itself.
  // SetFragmentDefine rebuilds here.
  FShaderData.Material.AlphaCutoff[0] = AValue ? 1.0f : 0.0f;
  SetFragmentDefine("USE_ALPHACUTOFF", AValue);
}

void TVorlaneDefaultMaterial::SetMetallicBias(float AValue) {
  FShaderData.PassData.PBRMetallic = ClampSingle(AValue, 0, 1);
}
void TVorlaneDefaultMaterial::SetRoughnessBias(float AValue) {
  FShaderData.PassData.PBRRoughness = ClampSingle(AValue, 0, 1);
}
void TVorlaneDefaultMaterial::SetAOBias(float AValue) { FShaderData.PassData.PBRAO = ClampSingle(AValue, 0, 1); }

void TVorlaneDefaultMaterial::SetShadows(bool AValue) {
  FShadows = AValue;
  if (AValue) {
    SetBothDefine("SHADOW", true);
    // SetUseTexturing runs its own DoChange, so enabling shadows rebuilds twice.
    SetUseTexturing(true);
    const bool Variance = FShadowMethod == TVorlaneShadowMethod::VarianceShadowMapping;
    // Exactly one mapping define is left on. With the variance method, SHADOWMAPPING is removed
    // and VARIANCESHADOWMAPPING is added; otherwise it is the reverse.
    SetBothDefine(Variance ? "SHADOWMAPPING" : "VARIANCESHADOWMAPPING", false);
    SetBothDefine(Variance ? "VARIANCESHADOWMAPPING" : "SHADOWMAPPING", true);
  } else {
    // Turning shadows off removes all three defines but leaves texturing on.
    SetBothDefine("SHADOW", false);
    SetBothDefine("SHADOWMAPPING", false);
    SetBothDefine("VARIANCESHADOWMAPPING", false);
  }
  DoChange();
}

void TVorlaneDefaultMaterial::SetShadowMethod(TVorlaneShadowMethod AValue) {
  FShadowMethod = AValue;
  // Re-applies the current shadow state. While shadows are off, this only stores the method and
  // removes the mapping defines.
  SetShadows(FShadows);
}

void TVorlaneDefaultMaterial::SetDepthMapping(bool AValue) {
  FDepthMapping = AValue;
  if (AValue) {
    // Depth mapping needs texturing, so it turns texturing on; turning depth mapping off leaves
    // texturing on.
    if (!UseTexturing()) SetUseTexturing(true);
    SetBothDefine("DEPTH", true);
  } else {
    SetBothDefine("DEPTH", false);
  }
  DoChange();
}

void TVorlaneDefaultMaterial::SetReflections(bool AValue) {
  if (AValue) {
    // Reflections and refractions exclude the environment map, but the two of them may be on
    // together.
    if (FEnvironment) {
      FEnvironment = false;
      SetBothDefine("ENVIRONMENT", false);
    }
    if (!UseTexturing()) SetUseTexturing(true);
  }
  FReflections = AValue;
  SetBothDefine("REFLECTION", AValue);
  // The source updates its default bitmaps before DoChange regenerates the texts.
  RefreshSourceBitmaps();
  DoChange();
}

void TVorlaneDefaultMaterial::SetRefractions(bool AValue) {
  if (AValue) {
    if (FEnvironment) {
      FEnvironment = false;
      SetBothDefine("ENVIRONMENT", false);
    }
    if (!UseTexturing()) SetUseTexturing(true);
  }
  FRefractions = AValue;
  SetBothDefine("REFRACTION", AValue);
  RefreshSourceBitmaps();
  DoChange();
}

// The environment map excludes both reflections and refractions, so both are switched off first.
void TVorlaneDefaultMaterial::SetEnvironment(bool AValue) {
  if (AValue) {
    if (FReflections) {
      FReflections = false;
      SetBothDefine("REFLECTION", false);
    }
    if (FRefractions) {
      FRefractions = false;
      SetBothDefine("REFRACTION", false);
    }
    if (!UseTexturing()) SetUseTexturing(true);
  }
  FEnvironment = AValue;
  SetBothDefine("ENVIRONMENT", AValue);
  RefreshSourceBitmaps();
  DoChange();
}

// ---- Building the stages ---------------------------------------------------------------------

void TVorlaneDefaultMaterial::ShadingModelDefines(TVorlaneNodeBuilder& ABuilder) const {
  static const char* const Models[] = {"PHONG", "BLINNPHONG", "PBR"};
  const int Model = FShaderData.ShadingModel; // 0 Lambert sets none
  // Example: model 3 adds PBR and removes PHONG and BLINNPHONG. Any value outside 1..3 removes all
  // three.
  for (int I = 0; I < 3; ++I) {
    if (Model == I + 1)
      ABuilder.AddDefine(Models[I]);
    else
      ABuilder.RemoveDefine(Models[I]);
  }
}

TVorlaneDefines TVorlaneDefaultMaterial::GenerationDefines(const TVorlaneNodeBuilder& ABuilder,
                                                           TContextShaderKind AKind) const {
  // This is a copy: the builder keeps its own defines, so getters such as UseTexture0 still report
  // a trimmed map as on. Vertex text uses the builder's defines unchanged.
  TVorlaneDefines Result = ABuilder.Defines();
  if (AKind != TContextShaderKind::PixelShader) return Result;
  const auto Slot = [this](const char* AName) -> const TVorlaneTexturePoolEntry* {
    return FTextures ? FindTexturePoolEntryByName(AName) : nullptr;
  };
  // A map switched on before it has a picture would sample an empty texture,
  // which reads black and darkens the surface; it stays off until it has one,
  // and the surface draws as with the map switched off.
  struct TMap {
    const char* Define;
    const char* Slot;
  };
  static constexpr TMap Maps[] = {{"USE_TEXTURE0", "Texture0"},
                                  {"SPECULARMAP", "SpecularMapTexture"},
                                  {"SpecularMapTexture", "SpecularMapTexture"},
                                  {"POM", "POMTexture"},
                                  {"PBR_TEX_METALLIC", "MetalnessTexture"},
                                  {"PBR_TEX_ROUGHNESS", "RoughnessTexture"},
                                  {"PBR_TEX_AO", "AmbientOcclusionTexture"},
                                  {"PBR_TEX_EMISSIVE", "EmissiveTexture"}};
  for (const TMap& Map : Maps) {
    if (!Result.ContainsKey(Map.Define)) continue;
    const TVorlaneTexturePoolEntry* Entry = Slot(Map.Slot);
    // Example: POM is defined but the POMTexture entry holds an empty texture, so POM is removed
    // from this copy. The sampler is still declared, because DoGetTextureShaderVariables reads the
    // builder itself.
    if (!Entry || !Entry->Texture() || Entry->Texture()->IsEmpty()) Result.Remove(Map.Define);
  }
  // The block holds one tiling per pool entry, in pool order; the picture's
  // coordinates repeat by the tiling of Texture0's own entry, wherever the
  // variant put it.
  if (const TVorlaneTexturePoolEntry* Texture0 = Slot("Texture0")) {
    const int Index = FTextures->IndexOf(Texture0);
    // Example: Texture0 at pool position 2 gives TEXTURE0_SLOT = 2. Position 0, a missing entry
    // (-1), or a position beyond the block's tiling array adds no define.
    if (Index > 0 && Index < static_cast<int>(std::size(FShaderData.Material.Texture)))
      Result.AddOrSetValue("TEXTURE0_SLOT", TValue::From(Index));
  }
  return Result;
}

void TVorlaneDefaultMaterial::BuildStage(TVorlaneGLSLNodeBuilder& ABuilder, TContextShaderKind AKind, int& AIndex,
                                         TContextShaderSource& ASource) {
  // Clipping-plane code is always on, and the shading model defines are refreshed from the block
  // before each build.
  ABuilder.AddDefine("CLIPPINGPLANE");
  ShadingModelDefines(ABuilder);
  AIndex = 0;
  // Sampler variables are numbered from 0 for each stage. They are gathered before the text is
  // generated because this call rewrites the builder's texture uniform list, which the text then
  // declares.
  const TContextShaderVariables Variables = DoGetTextureShaderVariables(AKind, AIndex);
  const std::string Text = ABuilder.ToStringWith(GenerationDefines(ABuilder, AKind));
  const auto* Bytes = reinterpret_cast<const std::uint8_t*>(Text.data());
  ASource = TContextShaderSource::Create(TContextShaderArch::GLSL, std::span<const std::uint8_t>(Bytes, Text.size()),
                                         {});
  Vorlane::AddVariables(ASource, Variables);
}

void TVorlaneDefaultMaterial::CreateVertexShaderNode() {
  FUpdateShaderProgram = true;
  // A new builder replaces the old one and any defines set on it.
  FVSNode = TVorlaneNodeBuilder::Create<TVorlaneGLSLVertexShader>(this);
}

void TVorlaneDefaultMaterial::CreateFragmentShaderNode() {
  FUpdateShaderProgram = true;
  FFSNode = TVorlaneNodeBuilder::Create<TVorlaneGLSLFragmentShader>(this);
}

void TVorlaneDefaultMaterial::BuildVertexShader() {
  // Without a builder, the previous source stays as it was.
  if (FVSNode) BuildStage(*FVSNode, TContextShaderKind::VertexShader, FVSVarIndex, FVSShaderSource);
}

void TVorlaneDefaultMaterial::BuildFragmentShader() {
  if (FFSNode) BuildStage(*FFSNode, TContextShaderKind::PixelShader, FFSVarIndex, FFSShaderSource);
}

void TVorlaneDefaultMaterial::RebuildVertexShader() {
  BuildVertexShader();
  FUpdateShaderProgram = true;
}

void TVorlaneDefaultMaterial::RebuildFragmentShader() {
  BuildFragmentShader();
  FUpdateShaderProgram = true;
}

std::unique_ptr<TVorlaneGLSLTextureUniformNode> TVorlaneDefaultMaterial::CreateTextureUniformNode(
    TVorlaneNodeBuilder* ABuilder, const TVorlaneTexturePoolEntry* AEntry, const std::string& AName) {
  auto Node = std::make_unique<TVorlaneGLSLTextureUniformNode>(ABuilder);
  if (AEntry) Node->SetTextureKind(AEntry->TextureKind());
  // The node's id is AName unless AName is empty and an entry is given; then the entry's name is
  // used. Example: ("", entry "Texture0") gives "Texture0". The kind comes only from the entry.
  Node->SetId((!AName.empty() || !AEntry) ? AName : AEntry->Name());
  return Node;
}

TContextShaderVariables TVorlaneDefaultMaterial::DoGetTextureShaderVariables(TContextShaderKind AShaderKind,
                                                                              int& AIndex) {
  // Any kind other than the vertex kind uses the fragment builder.
  TVorlaneGLSLNodeBuilder* Builder = AShaderKind == TContextShaderKind::VertexShader
                                         ? static_cast<TVorlaneGLSLNodeBuilder*>(FVSNode.get())
                                         : static_cast<TVorlaneGLSLNodeBuilder*>(FFSNode.get());
  TVorlaneCompositeNode* List =
      (Builder && Builder->Globals() && Builder->Globals()->Uniforms()) ? Builder->Globals()->Uniforms()->Textures()
                                                                        : nullptr;
  // A missing builder or a builder without a texture uniform list makes the whole stage build
  // throw.
  if (!List) throw Exception("texture node not found in uniform globals");
  // Each build starts from an empty declaration list. Declared records the names so that no
  // sampler is declared twice.
  List->Clear();
  TContextShaderVariables Result;
  std::vector<std::string> Declared;
  auto Declare = [&](const TVorlaneTexturePoolEntry* AEntry, const std::string& AName) {
    List->Add(CreateTextureUniformNode(Builder, AEntry, AName));
    Declared.push_back(AName);
  };
  auto Variable = [&](const std::string& AName) {
    // Each variable takes the next binding index, and AIndex advances past it.
    Result.push_back(TContextShaderVariable::Create(AName, TContextShaderVariableKind::Texture, AIndex, 0));
    ++AIndex;
  };
  if (FTextures) {
    const bool AsArray = FTextures->DeclareAsArray();
    // The array is one uniform of the program, shared by both stages and bound
    // member by member in pool order: a member's element counts every member
    // before it, of either stage, and each stage that declares the array
    // declares all of it (two sizes would not link).
    int J = 0;
    bool OwnMembers = false;
    const auto IsMember = [&](const TVorlaneTexturePoolEntry& AEntry) {
      return AsArray && !AEntry.IsDynamic() && !AEntry.IgnoreInArray();
    };
    // A GLSL array holds samplers of one type: the array is declared of its
    // first member's kind (a pool that mixes kinds is refused at the draw).
    const TVorlaneTexturePoolEntry* First = nullptr;
    for (const auto& Entry : *FTextures) {
      if (IsMember(*Entry)) {
        First = Entry.get();
        break;
      }
    }
    for (const auto& Entry : *FTextures) {
      const bool Member = IsMember(*Entry);
      // Entries of the other stage declare nothing here, but array members among them still
      // advance J.
      if (Entry->ShaderKind() != AShaderKind) {
        if (Member) ++J;
        continue;
      }
      if (!Member) {
        // Only identifiers reach the GLSL text.
        if (Entry->Name().empty() || !IsGLSLIdentifier(Entry->Name())) continue;
        // On a name clash, the first entry in pool order wins.
        if (std::find(Declared.begin(), Declared.end(), Entry->Name()) != Declared.end()) continue;
        Declare(Entry.get(), Entry->Name());
        Variable(Entry->Name());
      } else {
        // A member is bound by its element, so it counts with a name or without one.
        Variable(fmt::format("PoolTexture[{}]", J));
        ++J;
        OwnMembers = true;
      }
    }
    // The fragment stage declares the array even with no members of its own, at size at least 1: J
    // = 0 gives PoolTexture[1]. The vertex stage declares it only when it owns members.
    if (AsArray && (OwnMembers || AShaderKind == TContextShaderKind::PixelShader))
      Declare(First, fmt::format("PoolTexture[{}]", std::max(J, 1)));
    // Both stages count the same J, so whichever builds last writes the same member count.
    FShaderData.Material.PoolTextures = AsArray ? J : 0;
  }
  // Every sampler that the generated text reads is declared, also when the pool
  // holds no entry for it (a material used without its source, or a slot the
  // source has not added yet); an unbound sampler reads black.
  auto Need = [&](bool ACondition, const char* AName, TVorlaneTextureKind AKind) {
    // These fallback samplers get a declaration but no shader variable. A pool entry already
    // declared under the same name takes precedence.
    if (!ACondition || std::find(Declared.begin(), Declared.end(), AName) != Declared.end()) return;
    auto Node = CreateTextureUniformNode(Builder, nullptr, AName);
    Node->SetTextureKind(AKind);
    List->Add(std::move(Node));
    Declared.emplace_back(AName);
  };
  // This reads the builder's own defines, not the trimmed set from GenerationDefines.
  const auto D = [&](const char* AName) { return Builder->Defined(AName); };
  const auto T2D = TVorlaneTextureKind::Texture2D;
  if (AShaderKind == TContextShaderKind::VertexShader) {
    Need(D("DISPLACEMENT"), "DisplacementMapTexture", T2D);
  } else {
    const bool Lit = D("LIGHTING");
    const bool Texture0 = D("USE_TEXTURE") && D("USE_TEXTURE0");
    const bool PBRTex = Lit && D("PBR") && D("PBR_TEX");
    Need(Texture0 || D("USE_TEXTURE_ATLAS") || (PBRTex && D("PBR_TEX_ALBEDO") && D("USE_TEXTURE0")), "Texture0", T2D);
    Need(Lit && D("NORMALMAP") && D("BUMP"), "NormalMapTexture", T2D);
    Need(D("POM"), "POMTexture", T2D);
    Need(D("SHADOW") && (D("SHADOWMAPPING") || D("VARIANCESHADOWMAPPING")), "ShadowMapTexture0", T2D);
    Need(D("REFLECTION"), "ReflectionTexture", T2D);
    Need(D("REFRACTION"), "RefractionTexture", T2D);
    // The environment map is the only cube-map sampler; all the others are 2D.
    Need(D("ENVIRONMENT") && (!D("PBR") || Lit), "EnvironmentTexture", TVorlaneTextureKind::CubeMap);
    Need((Lit && D("SPECULARMAP")) || (Lit && D("PBR") && D("SpecularMapTexture")), "SpecularMapTexture", T2D);
    Need(PBRTex && D("PBR_TEX_METALLIC"), "MetalnessTexture", T2D);
    Need(PBRTex && D("PBR_TEX_ROUGHNESS"), "RoughnessTexture", T2D);
    Need(PBRTex && D("PBR_TEX_AO"), "AmbientOcclusionTexture", T2D);
    Need(PBRTex && D("PBR_TEX_EMISSIVE"), "EmissiveTexture", T2D);
  }
  return Result;
}

// The flags are read from the builders' defines. A missing builder leaves its flags unchanged, and
// the flags only change when this is called.
void TVorlaneDefaultMaterial::UpdateAllowFlags() {
  if (FVSNode) FAllowDisplacementMapTexture = FVSNode->Defined("DISPLACEMENT");
  if (FFSNode) {
    FAllowTexture0 = FFSNode->Defined("USE_TEXTURE0");
    FAllowNormalMapTexture = FFSNode->Defined("NORMALMAP");
    FAllowDepthTexture = FFSNode->Defined("DEPTH");
    FAllowReflectionTexture = FFSNode->Defined("REFLECTION");
    FAllowRefractionTexture = FFSNode->Defined("REFRACTION");
    FAllowEnvironmentTexture = FFSNode->Defined("ENVIRONMENT");
    FAllowShadowMapTexture = FFSNode->Defined("SHADOW") &&
                             (FFSNode->Defined("SHADOWMAPPING") || FFSNode->Defined("VARIANCESHADOWMAPPING"));
  }
}

void TVorlaneDefaultMaterial::CreateTexturePool() {
  // An existing pool object is kept and only emptied, so pointers to the pool stay valid while
  // pointers to its entries do not.
  if (!FTextures) FTextures = std::make_unique<TVorlaneTexturePool>();
  FTextures->Clear();
}

void TVorlaneDefaultMaterial::AssignBitmapPool(const TVorlaneBitmapPool* ACollection) {
  // A null collection leaves the pool untouched. Otherwise the pool gets one entry per item, in
  // order, and nothing is rebuilt.
  if (!ACollection || !FTextures) return;
  FTextures->Clear();
  for (const auto& Entry : *ACollection) FTextures->Add()->Assign(Entry.get());
}

void TVorlaneDefaultMaterial::RefreshSourceBitmaps() {
  // Without a source, there are no default bitmaps to refresh.
  if (FSource) FSource->UpdateDefaultBitmaps();
}

// ---- Registration ----------------------------------------------------------------------------

void TVorlaneDefaultMaterial::RemoveOwnPrograms() {
  // Only this material's own shaders: another material's program keeps its block.
  for (TContextShader* Shader : {FVertexShader, FPixelShader})
    if (Shader && Shader->Handle() != 0) TVorlaneContext::RemoveProgramsOfShader(Shader->Handle());
  // Handle 0 is skipped; it marks a shader that holds no GL object.
  for (const auto& [Variant, Shader] : FFragmentVariants)
    if (Shader && Shader->Handle() != 0) TVorlaneContext::RemoveProgramsOfShader(Shader->Handle());
}

void TVorlaneDefaultMaterial::ReleaseOwnShaders(bool AWithPair) {
  // The pair is registered again under the same names, and keeps its compiled
  // code when that did not change; the variants are made again on demand, so a
  // variant no draw asks for again must not keep its GL shader until the end.
  if (AWithPair) {
    // Only the destructor passes true; ReleaseShaders keeps the pair for re-registration.
    TShaderManager::ReleaseShader(FVertexShader);
    TShaderManager::ReleaseShader(FPixelShader);
  }
  for (const auto& [Variant, Shader] : FFragmentVariants) TShaderManager::ReleaseShader(Shader);
}

void TVorlaneDefaultMaterial::ReleaseShaders() {
  // Programs are dropped first, while the shader handles are still valid. The pair pointers are
  // only cleared here, not released.
  RemoveOwnPrograms();
  ReleaseOwnShaders(false);
  FFragmentVariants.clear();
  FVertexShader = nullptr;
  FPixelShader = nullptr;
}

void TVorlaneDefaultMaterial::RegisterShaders() {
  FErrorOnBuildingShader = false;
  ReleaseShaders();
  // Example: instance 26 gives "default-000000000000001A.fvs" and "default-000000000000001A.fps".
  const std::string Id = fmt::format("{:016X}", FInstanceNumber);
  FVertexShader = TShaderManager::RegisterShaderFromData("default-" + Id + ".fvs", TContextShaderKind::VertexShader,
                                                         {}, {FVSShaderSource});
  FPixelShader = TShaderManager::RegisterShaderFromData("default-" + Id + ".fps", TContextShaderKind::PixelShader, {},
                                                        {FFSShaderSource});
  // Registration uses the sources as they stand, so it belongs after DoChange or Init.
  FUpdateShaderProgram = false;
}

// ---- Fragment programs for the draw's lights and fog -------------------------------------------

std::uint32_t TVorlaneDefaultMaterial::FragmentVariant(const TVorlaneContext& AContext) const {
  // Without a fragment builder, only the general program is used.
  if (!FFSNode) return 0;
  std::uint32_t Result = 0;
  // The kinds among the lights the block will hold (as ApplyLights fills it);
  // a kind outside the three, or all three, keep the general light code.
  if (FFSNode->Defined("LIGHTING") && !FFSNode->Defined("DEFERRED")) {
    std::uint32_t Kinds = 0;
    bool Other = false;
    int Count = 0;
    for (const TVorlaneShaderLight& Light : AContext.ShaderLights()) {
      // At most the first 32 enabled lights are counted.
      if (Count >= 32) break;
      if (!Light.IsEnabled()) continue;
      ++Count;
      if (Light.LightType >= 0 && Light.LightType <= 2)
        Kinds |= 1u << Light.LightType;
      else
        Other = true;
    }
    if (!Other && Kinds != 7) Result = Kinds;
  }
  // The fog factor is 1 unless bit 0 of the block's fog mode (as ApplyFog fills it) is set.
  const TVorlaneFogSettings& Fog = AContext.Fog();
  // Example: Enabled false with Mode 2 gives (0|2)&1 = 0, so bit 3 is set. Enabled true, or Mode
  // 1, leaves fog on.
  if ((((Fog.Enabled ? 1 : 0) | Fog.Mode) & 1) == 0) Result |= 8;
  return Result;
}

TContextShader* TVorlaneDefaultMaterial::FragmentShaderFor(std::uint32_t AVariant) {
  // A plain linear search over the cache; the fragment builder must exist past this point.
  for (const auto& [Variant, Shader] : FFragmentVariants)
    if (Variant == AVariant) return Shader;
  static const char* const Kinds[] = {"DIRECTIONAL_LIGHTS", "POINT_LIGHTS", "SPOT_LIGHTS"};
  TVorlaneDefines Defines = GenerationDefines(*FFSNode, TContextShaderKind::PixelShader);
  const auto Add = [&](const char* AName) {
    // A define the builder already has keeps its own value.
    if (!Defines.ContainsKey(AName)) Defines.Add(AName, TValue::From(true));
  };
  if ((AVariant & 7) != 0) {
    Add("KNOWN_LIGHT_TYPES");
    for (std::uint32_t I = 0; I < 3; ++I)
      if ((AVariant & (1u << I)) != 0) Add(Kinds[I]);
  }
  // Example: no fog with point and directional lights is variant 11, which adds KNOWN_LIGHT_TYPES,
  // DIRECTIONAL_LIGHTS, POINT_LIGHTS and FOG_OFF.
  if ((AVariant & 8) != 0) Add("FOG_OFF");
  const std::string Text = FFSNode->ToStringWith(std::move(Defines));
  // The same texture variables as the general program: the variant defines
  // change no sampler.
  TContextShaderSource Source = FFSShaderSource;
  // Only the code is replaced; the copied source keeps the general program's variables.
  Source.Code.assign(Text.begin(), Text.end());
  TContextShader* Shader = TShaderManager::RegisterShaderFromData(
      fmt::format("default-{:016X}-{:X}.fps", FInstanceNumber, AVariant), TContextShaderKind::PixelShader, {},
      {std::move(Source)});
  // Example: instance 26 with variant 11 registers "default-000000000000001A-B.fps". It stays
  // cached until ReleaseShaders clears the list.
  FFragmentVariants.emplace_back(AVariant, Shader);
  return Shader;
}

} // namespace Vorlane
