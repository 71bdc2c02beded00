/*
 * Smooths the edges of a finished picture by drawing one screen rectangle per iteration with the
 * FXAA shaders. The material source listens for context resets and re-reads its input pass's
 * output then. The material resolves its input texture lazily and binds it with the
 * model-view-projection matrix when applied. The controller owns the source and picks each
 * iteration's input in DoBeginSetup: iteration 0 uses the remembered base texture, and later
 * iterations use a snapshot of the pass's own output.
 */
#include "Vorlane.Controller.Passes.FXAA.h"

#include "Vorlane.Context.Buffers.h"
#include "Vorlane.Context.Texturing.h"
#include "Vorlane.Context.h"
#include "Vorlane.Material.Snippets.h"
#include "Vorlane.Platform.Messaging.h"
#include "Vorlane.Renderer.h"

namespace Vorlane {

VORLANE_DEFINE_CLASS(TFXAAMaterial, "Vorlane.Controller.Passes.FXAA") {}
VORLANE_DEFINE_CLASS(TFXAAMaterialSource, "Vorlane.Controller.Passes.FXAA") {}
VORLANE_DEFINE_CLASS(TVorlaneRenderPassFXAA, "Vorlane.Controller.Passes.FXAA") {}

// ---- TFXAAMaterial --------------------------------------------------------------------------

TFXAAMaterial::TFXAAMaterial(TFXAAMaterialSource* ASource) : TVorlaneRenderPassMaterial(ASource) {}

// The names declared here, ModelViewProjMatrix and Input, are the ones DoApply fills, so both
// sides must change together.
void TFXAAMaterial::DoInitialize() {
  FVertexShader = RegisterShader(
      "FXAA.fvs", TContextShaderKind::VertexShader,
      JoinGLSLSnippets({TGLSLSnippet::Header, TGLSLSnippet::PassRectVertex}),
      {TContextShaderVariable::Create("ModelViewProjMatrix", TContextShaderVariableKind::Matrix, 0, 4)});
  FPixelShader = RegisterShader(
      "FXAA.fps", TContextShaderKind::PixelShader,
      JoinGLSLSnippets({TGLSLSnippet::Header, TGLSLSnippet::PassFXAADeclarations, TGLSLSnippet::TextureFunctions,
                        TGLSLSnippet::PassFXAAFunction, TGLSLSnippet::PassFXAAMain}),
      {TContextShaderVariable::Create("Input", TContextShaderVariableKind::Texture, 0, 0)});
}

void TFXAAMaterial::SetInputTexture(TTexture* AValue) {
  // DoChange runs even when the same texture is set again, so a repeated set still signals a
  // change.
  if (AValue != FInputTexture) FInputTexture = AValue;
  DoChange();
}

// Resolution order is the explicit input, then the input pass's output, then the context's current
// texture; whichever is found is cached in FInputTexture and returned until it is reset or its
// bitmap drops it.
TTexture* TFXAAMaterial::GetInputTexture(TContext3D* AContext) {
  if (FInputTexture != nullptr) return FInputTexture;
  if (Source() != nullptr) {
    if (TVorlaneRenderPassController* Input = Source()->InputPass()) {
      FInputTexture = Input->GetOutputTexture();
    } else if (auto* C = dynamic_cast<TVorlaneContext*>(AContext)) {
      FInputTexture = C->GetCurrentTexture();
    }
  }
  return FInputTexture;
}

// The matrix comes from the owning pass; the texture is bound only when one resolves.
void TFXAAMaterial::DoApply(TContext3D& AContext) {
  TCustomMaterial::DoApply(AContext);
  auto* C = dynamic_cast<TVorlaneContext*>(&AContext);
  if (C == nullptr) return;
  TVorlaneRenderPassController* Pass = Source() != nullptr ? Source()->OwnerPass() : nullptr;
  if (Pass != nullptr) C->SetShaderVariable("ModelViewProjMatrix", Pass->GetCurrentModelViewProjectionMatrix(), true);
  TTexture* Texture = GetInputTexture(&AContext);
  const bool Designing =
      Source() != nullptr && Source()->ComponentState().Contains(TComponentStateFlag::csDesigning);
  // Outside design time a missing input is an error; in the designer the material simply skips
  // binding it.
  if (Texture == nullptr && !Designing) throw Exception("fxaa pass - input texture empty");
  if (Texture != nullptr) C->SetShaderVariable("Input", Texture);
}

// ---- TFXAAMaterialSource ---------------------------------------------------------------------

TFXAAMaterialSource::TFXAAMaterialSource(TComponent* AOwner, TVorlaneRenderPassController* AOwnerPass)
    : TVorlaneRenderPassMaterialSource(AOwner, AOwnerPass) {
  // A context reset can recreate the input pass's textures, so the input is taken again from that
  // pass; the subscription id is kept for the destructor.
  FContextResetOvrId = TMessageManager::DefaultManager().SubscribeToMessage<TContextResetMessage>(
      [this](TObject*, const TMessageBase&) { ApplyInputPass(); });
}

TFXAAMaterialSource::~TFXAAMaterialSource() {
  // The handler captures this, so it must be removed before the source goes.
  TMessageManager::DefaultManager().Unsubscribe<TContextResetMessage>(FContextResetOvrId);
}

std::unique_ptr<TMaterial> TFXAAMaterialSource::CreateMaterial() {
  // The source is marked as having a material before the material itself is built and handed back.
  SetHasMaterial(true);
  return Create<TFXAAMaterial>(this);
}

void TFXAAMaterialSource::ApplyInputPass() {
  auto* M = dynamic_cast<TFXAAMaterial*>(Material());
  if (InputPass() != nullptr && M != nullptr) M->SetInputTexture(InputPass()->GetOutputTexture());
}

// ---- TVorlaneRenderPassFXAA ------------------------------------------------------------------

TVorlaneRenderPassFXAA::TVorlaneRenderPassFXAA(TComponent* AOwner, std::string AId)
    : TVorlaneRenderPassController(AOwner, std::move(AId)) {
  SetIterations(1);
}

TVorlaneRenderPassFXAA::~TVorlaneRenderPassFXAA() = default;

void TVorlaneRenderPassFXAA::AfterConstruction() {
  TVorlaneRenderPassController::AfterConstruction();
  SetupScreenRectPass();
  // Set again after SetupScreenRectPass so that the pass ends up with a single iteration whatever
  // that set-up left.
  SetIterations(1);
}

void TVorlaneRenderPassFXAA::CreateRenderer() {
  SetScreenRectRendererFlags();
  TVorlaneRenderPassController::CreateRenderer();
}

TVorlaneRenderPassMaterialSource* TVorlaneRenderPassFXAA::CreateMaterialSource() {
  FSource = CreateOwned<TFXAAMaterialSource>(this, this);
  return FSource;
}

TFXAAMaterial* TVorlaneRenderPassFXAA::Material() const {
  return FSource != nullptr ? dynamic_cast<TFXAAMaterial*>(FSource->Material()) : nullptr;
}

// Does nothing once the source is gone. Clearing FBaseTexture makes the next iteration 0 take this
// new input as its base instead of restoring the old one.
void TVorlaneRenderPassFXAA::SetCompositeInputTexture(TTexture* ATexture) {
  if (FSource == nullptr) return;
  FBaseTexture = nullptr;
  if (TFXAAMaterial* M = Material()) M->SetInputTexture(ATexture);
}

TTexture* TVorlaneRenderPassFXAA::GetFinalOutputTexture() const {
  // The renderer's composite texture is preferred; without a renderer this falls back to the pass
  // output.
  if (Renderer() != nullptr) return Renderer()->CompositeTextureTexture();
  return GetOutputTexture();
}

void TVorlaneRenderPassFXAA::DoBeginSetup(int ACount, TRenderPass* APass) {
  const TGuardedPtr<TVorlaneRenderPassController> Self(this);
  TVorlaneRenderPassController::DoBeginSetup(ACount, APass);
  // The pass's begin-setup handler may have freed it.
  if (Self == nullptr) return;
  TVorlaneContext* C = RendererContext();
  TFXAAMaterial* M = Material();
  if (C == nullptr || M == nullptr) return;
  BeginScreenRectSetup(C);
  // With two iterations, iteration 0 draws from the base texture, and iteration 1 draws from a
  // copy of what iteration 0 produced.
  if (ACount == 0) {
    // Restoring the base undoes the snapshot input left by the previous frame's later iterations;
    // the first time, the current input becomes the base.
    if (FBaseTexture != nullptr) M->SetInputTexture(FBaseTexture);
    else FBaseTexture = M->InputTexture();
    if (TFrameBufferObject* Buffer = Renderer()->DefaultFrameBuf()) {
      // Only the output target is drawn; it starts transparent black unless
      // the rectangle covers it whole anyway.
      Buffer->Prepare({TRenderTarget::Color_0});
      ClearBeforeRect(Buffer, TAlphaColorF{0, 0, 0, 0});
    }
  } else {
    // Later iterations smooth the previous result: a copy of it, never the
    // texture being rendered into.
    M->SetInputTexture(SnapshotTexture(GetOutputTexture()));
  }
}

void TVorlaneRenderPassFXAA::DoEndSetup(int ACount, TRenderPass* APass) {
  EndScreenRectSetup();
  TVorlaneRenderPassController::DoEndSetup(ACount, APass);
}

} // namespace Vorlane
