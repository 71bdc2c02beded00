/*
 * Merges the renderer's G-buffer into the picture by drawing one rectangle. The pass forwards each
 * setter to its material through Material(), which is null once the source is freed or before a
 * material exists, and the setters then do nothing. The material registers one vertex shader and
 * four pixel variants. In DoApply it picks a variant from the translucent-empty flag and the
 * emissive blur, fills the CompositeShaderData block with up to eight enabled lights, binds the
 * six textures and pushes the block. At setup the pass clears depth, prepares Color_0, fills with
 * black and resets the camera.
 */
#include "Vorlane.Controller.Passes.Deferred.Composite.h"

#include "Vorlane.Context.Buffers.h"
#include "Vorlane.Context.Shader.h"
#include "Vorlane.Context.h"
#include "Vorlane.Material.Default.GLSL.Declarations.h"
#include "Vorlane.Material.Snippets.h"
#include "Vorlane.Renderer.h"
#include "Vorlane.Viewport.h"

#include <algorithm>

namespace Vorlane {

VORLANE_DEFINE_CLASS(TDeferredCompositeMaterial, "Vorlane.Controller.Passes.Deferred.Composite") {}
VORLANE_DEFINE_CLASS(TDeferredCompositeMaterialSource, "Vorlane.Controller.Passes.Deferred.Composite") {}
VORLANE_DEFINE_CLASS(TVorlaneRenderPassDeferredComposite, "Vorlane.Controller.Passes.Deferred.Composite") {}

namespace {

constexpr const char* TextureNames[6] = {"AlbedoTexture",   "TranslucentAlbedoTexture", "AlphaTexture",
                                         "PositionTexture", "NormalsTexture",           "EmissiveTexture"};

} // namespace

// ---- TDeferredCompositeMaterial ---------------------------------------------------------------

TDeferredCompositeMaterial::TDeferredCompositeMaterial(TDeferredCompositeMaterialSource* ASource)
    : TVorlaneRenderPassMaterial(ASource) {}

void TDeferredCompositeMaterial::DoInitialize() {
  std::string Vertex{GLSLSnippet(TGLSLSnippet::Header)};
  Vertex += GLSLSnippet(TGLSLSnippet::PassDeferredCompositeVertex);
  FVertexShader =
      RegisterShader("deferred.composite.fvs", TContextShaderKind::VertexShader, Vertex,
                     {TContextShaderVariable::Create("ModelViewProjMatrix", TContextShaderVariableKind::Matrix, 0, 4)});
  // One variable list serves every pixel variant: the texture called TextureNames[I] is bound at
  // unit I.
  TContextShaderVariables Variables;
  for (int I = 0; I < 6; ++I) {
    Variables.push_back(TContextShaderVariable::Create(TextureNames[I], TContextShaderVariableKind::Texture, I, 0));
  }
  // The full program, and the ones that leave out the steps a frame does not
  // need (compiled when first drawn).
  for (std::size_t Variant = 0; Variant < FPixelShaders.size(); ++Variant) {
    // Bit 0 drops the translucent merge and bit 1 drops the emissive light. For example, Variant 3
    // adds both defines and is registered as "deferred.composite.no-translucent.no-emissive.fps".
    // The defines come right after the header, so they precede the snippet code. The distinct
    // names keep the four entries apart in the registry.
    const bool NoTranslucent = (Variant & 1) != 0, NoEmissive = (Variant & 2) != 0;
    std::string Pixel{GLSLSnippet(TGLSLSnippet::Header)};
    if (NoTranslucent) Pixel += "#define COMPOSITE_TRANSLUCENT 0\r\n";
    if (NoEmissive) Pixel += "#define COMPOSITE_EMISSIVE 0\r\n";
    Pixel += GLSLLightStruct();
    Pixel += GLSLSnippet(TGLSLSnippet::PassDeferredCompositeDeclarations);
    Pixel += GLSLSnippet(TGLSLSnippet::TextureFunctions);
    Pixel += GLSLSnippet(TGLSLSnippet::PassDeferredCompositeMain);
    std::string Name = "deferred.composite";
    if (NoTranslucent) Name += ".no-translucent";
    if (NoEmissive) Name += ".no-emissive";
    FPixelShaders[Variant] = RegisterShader(Name + ".fps", TContextShaderKind::PixelShader, Pixel, Variables);
  }
  // FPixelShader holds the full program, which DoApply falls back to when a variant is missing.
  FPixelShader = FPixelShaders[0];
}

// Only the named setters call this, with indices 0 to 5. DoChange runs on every call.
void TDeferredCompositeMaterial::SetTexture(int AIndex, TTexture* AValue) {
  auto& Slot = FTextures[static_cast<std::size_t>(AIndex)];
  if (Slot != AValue) Slot = AValue;
  DoChange();
}

void TDeferredCompositeMaterial::DoApply(TContext3D& AContext) {
  auto* C = dynamic_cast<TVorlaneContext*>(&AContext);
  if (C == nullptr) return;
  // Nothing to merge from empty translucent targets, no emissive light without
  // its blur: the program without those samples draws the same picture.
  const std::size_t Variant = (FTranslucentEmpty ? 1u : 0u) | (FShaderData.EmissiveBlur > 0 ? 0u : 2u);
  TContextShader* Pixel = FPixelShaders[Variant] != nullptr ? FPixelShaders[Variant] : FPixelShader;
  C->SetShaders(FVertexShader, Pixel);
  TShaderProgram* Program = TVorlaneContext::GetCurrentProgram();
  // Every composite material (one per renderer) draws with the same programs:
  // the block the program pushes is this material's from here on.
  if (Program != nullptr) Program->RegisterUniformBuffer("CompositeShaderData", &FShaderData, sizeof(FShaderData));
  TVorlaneRenderPassController* Pass = Source() != nullptr ? Source()->OwnerPass() : nullptr;
  // Without an owner pass the program stays bound, but the lights, matrix and textures are left
  // unset.
  if (Pass == nullptr) return;
  int Count = 0;
  // Packs at most eight enabled lights from slot 0 onward. Disabled lights are skipped without
  // using a slot, and enabled lights past the eighth are dropped. The shader reads only
  // NumberOfLights entries.
  for (const TVorlaneShaderLight& Light : C->ShaderLights()) {
    if (Count >= 8) break;
    if (Light.IsEnabled()) FShaderData.Lights[static_cast<std::size_t>(Count++)] = Light;
  }
  FShaderData.NumberOfLights = Count;
  C->SetShaderVariable("ModelViewProjMatrix", Pass->GetCurrentModelViewProjectionMatrix(), true);
  for (int I = 0; I < 6; ++I) C->SetShaderVariable(TextureNames[I], FTextures[static_cast<std::size_t>(I)]);
  // The block is pushed last, after the lights have been filled in, so the program receives this
  // frame's data.
  if (Program != nullptr) Program->PushUniformBuffers();
}

// Marks the source as having a material before returning the new composite material, which is
// bound to this source.
std::unique_ptr<TMaterial> TDeferredCompositeMaterialSource::CreateMaterial() {
  SetHasMaterial(true);
  return Create<TDeferredCompositeMaterial>(this);
}

// ---- TVorlaneRenderPassDeferredComposite -------------------------------------------------------

TVorlaneRenderPassDeferredComposite::TVorlaneRenderPassDeferredComposite(TComponent* AOwner, std::string AId)
    : TVorlaneRenderPassController(AOwner, std::move(AId)) {}

TVorlaneRenderPassDeferredComposite::~TVorlaneRenderPassDeferredComposite() = default;

// A post pass that draws a rectangle into the frame buffer. All 32 blend slots are reset to their
// defaults, then slot 0 is set to add with a factor of one for every source and destination term.
void TVorlaneRenderPassDeferredComposite::AfterConstruction() {
  TVorlaneRenderPassController::AfterConstruction();
  SetType(TRenderPassType::Post);
  SetMethod(TRenderPassMethod::RectToFBO);
  for (int I = 0; I < 32; ++I) SetBlending(I, TBlendSetting{});
  SetBlending(0, TBlendSetting::Create(false, TBlendEquationFunc::befAdd, TBlendFactor::bfOne, TBlendFactor::bfOne,
                                       TBlendFactor::bfOne, TBlendFactor::bfOne));
}

TVorlaneRenderPassMaterialSource* TVorlaneRenderPassDeferredComposite::CreateMaterialSource() {
  // FSource is guarded, so Material() reads null once the source is freed.
  FSource = CreateOwned<TDeferredCompositeMaterialSource>(this, this);
  return FSource;
}

// Null when the source is gone, has no material yet, or holds a material of another class.
TDeferredCompositeMaterial* TVorlaneRenderPassDeferredComposite::Material() const {
  return FSource != nullptr ? dynamic_cast<TDeferredCompositeMaterial*>(FSource->Material()) : nullptr;
}

void TVorlaneRenderPassDeferredComposite::SetAlbedo(TTexture* AValue) {
  if (auto* M = Material()) M->SetAlbedoTexture(AValue);
}
void TVorlaneRenderPassDeferredComposite::SetTranslucentAlbedo(TTexture* AValue) {
  if (auto* M = Material()) M->SetTranslucentAlbedoTexture(AValue);
}
void TVorlaneRenderPassDeferredComposite::SetAlpha(TTexture* AValue) {
  if (auto* M = Material()) M->SetAlphaTexture(AValue);
}
void TVorlaneRenderPassDeferredComposite::SetPosition(TTexture* AValue) {
  if (auto* M = Material()) M->SetPositionTexture(AValue);
}
void TVorlaneRenderPassDeferredComposite::SetNormals(TTexture* AValue) {
  if (auto* M = Material()) M->SetNormalsTexture(AValue);
}
void TVorlaneRenderPassDeferredComposite::SetEmissive(TTexture* AValue) {
  if (auto* M = Material()) M->SetEmissiveTexture(AValue);
}
void TVorlaneRenderPassDeferredComposite::SetTranslucentEmpty(bool AValue) {
  if (auto* M = Material()) M->SetTranslucentEmpty(AValue);
}
TPoint3D TVorlaneRenderPassDeferredComposite::Saturation() const {
  return Material() != nullptr ? Material()->Saturation() : TPoint3D{0, 0, 0};
}
void TVorlaneRenderPassDeferredComposite::SetSaturation(TPoint3D AValue) {
  if (auto* M = Material()) M->SetSaturation(AValue);
}
int TVorlaneRenderPassDeferredComposite::EmissiveBlur() const {
  return Material() != nullptr ? Material()->EmissiveBlur() : 0;
}
void TVorlaneRenderPassDeferredComposite::SetEmissiveBlur(int AValue) {
  // For example, 20 is stored as 15 and -3 as 0.
  if (auto* M = Material()) M->SetEmissiveBlur(std::clamp(AValue, 0, 15));
}

// Holds a guarded pointer to itself across the inherited step, which may free the pass. The frame
// buffer's depth is cleared to 1 with stencil 0 and Color_0 is prepared before the rectangle is
// drawn.
void TVorlaneRenderPassDeferredComposite::DoBeginSetup(int ACount, TRenderPass* APass) {
  const TGuardedPtr<TVorlaneRenderPassController> Self(this);
  TVorlaneRenderPassController::DoBeginSetup(ACount, APass);
  // The pass's begin-setup handler may have freed it.
  if (Self == nullptr) return;
  TVorlaneContext* C = RendererContext();
  if (C == nullptr) return;
  if (TFrameBufferObject* Buffer = Renderer()->DefaultFrameBuf()) {
    Buffer->Clear(TRenderTarget::Depth, TAlphaColorF{0, 0, 0, 1}, 1.0f, 0, false);
    Buffer->Prepare({TRenderTarget::Color_0});
    // Opaque black, unless the rectangle covers the whole picture anyway.
    ClearBeforeRect(Buffer, TAlphaColorF{0, 0, 0, 1});
  }
  // With an identity camera matrix the screen rectangle is drawn without a view transform.
  C->SetCameraMatrix(TMatrix3D::Identity());
  if (Viewport() != nullptr) C->SetCameraAngleOfView(Viewport()->CurrentCameraAngleOfView());
}

// Drops the global-illumination link when that component is removed.
void TVorlaneRenderPassDeferredComposite::Notification(TComponent* AComponent, TOperation AOperation) {
  TVorlaneRenderPassController::Notification(AComponent, AOperation);
  if (AOperation == TOperation::opRemove && AComponent == FGlobalIllumPass) FGlobalIllumPass = nullptr;
}

} // namespace Vorlane
