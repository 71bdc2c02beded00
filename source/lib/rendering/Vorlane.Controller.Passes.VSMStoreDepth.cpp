/*
 * Implements the variance shadow-map pass, a custom-depth pass whose material draws through its
 * own vertex and pixel shaders. The light is kept in the material source through the helpers
 * shared with the shadow-map pass. Each set-up turns on depth test, depth write and colour write
 * and then calls SetupMatrices. The end of set-up turns depth test and write off before the
 * inherited end. The map size is fixed at 1024 x 1024 rather than following the viewport.
 */
#include "Vorlane.Controller.Passes.VSMStoreDepth.h"

#include "Vorlane.Context.Frustum.h"
#include "Vorlane.Context.h"
#include "Vorlane.Controller.Passes.SMStoreDepth.h"
#include "Vorlane.Material.Snippets.h"
#include "Vorlane.Platform.Objects3D.h"
#include "Vorlane.Renderer.h"
#include "Vorlane.Viewport.h"

namespace Vorlane {

VORLANE_DEFINE_CLASS(TVSMStoreDepthMaterial, "Vorlane.Controller.Passes.VSMStoreDepth") {}
VORLANE_DEFINE_CLASS(TVSMStoreDepthMaterialSource, "Vorlane.Controller.Passes.VSMStoreDepth") {}
VORLANE_DEFINE_CLASS(TVorlaneRenderPassVSMStoreDepth, "Vorlane.Controller.Passes.VSMStoreDepth") {
  VORLANE_PROPERTY(Light);
}

void TVSMStoreDepthMaterial::DoInitialize() {
  // Both shaders start with the shared header snippet; only the vertex shader declares a variable,
  // the model-view-projection matrix.
  const std::string Header(GLSLSnippet(TGLSLSnippet::Header));
  FVertexShader = RegisterShader(
      "VSMStoreDepth.fvs", TContextShaderKind::VertexShader,
      Header + std::string(GLSLSnippet(TGLSLSnippet::PassCustomDepthMVPZVertex)),
      {TContextShaderVariable::Create("ModelViewProjMatrix", TContextShaderVariableKind::Matrix, 0, 4)});
  FPixelShader = RegisterShader("VSMStoreDepth.fps", TContextShaderKind::PixelShader,
                                Header + std::string(GLSLSnippet(TGLSLSnippet::PassVSMStoreDepthFragment)), {});
}

void TVSMStoreDepthMaterial::DoApply(TContext3D& AContext) {
  // The shaders are bound before the context check, so a context that is not the framework's
  // throws after binding them.
  AContext.SetShaders(FVertexShader, FPixelShader);
  auto* C = dynamic_cast<TVorlaneContext*>(&AContext);
  if (C == nullptr) throw EInvalidCast("Invalid class typecast");
  C->SetContextStates({TContextState::csZTestOn, TContextState::csZWriteOn, TContextState::csFrontFace});
  // The owner pass's current model-view-projection is preferred. Without a source or an owner
  // pass, the context's own current matrix is used.
  const TMatrix3D MVP = Source() != nullptr && Source()->OwnerPass() != nullptr
                            ? Source()->OwnerPass()->GetCurrentModelViewProjectionMatrix()
                            : C->CurrentModelViewProjectionMatrix();
  C->SetShaderVariable("ModelViewProjMatrix", MVP, true);
}

std::unique_ptr<TMaterial> TVSMStoreDepthMaterialSource::CreateMaterial() {
  SetHasMaterial(true);
  return Create<TVSMStoreDepthMaterial>(this);
}

TVorlaneRenderPassVSMStoreDepth::TVorlaneRenderPassVSMStoreDepth(TComponent* AOwner, std::string AId)
    : TVorlaneRenderPassCustomDepth(AOwner, std::move(AId)) {}

void TVorlaneRenderPassVSMStoreDepth::AfterConstruction() {
  TVorlaneRenderPassCustomDepth::AfterConstruction();
  SetOverwriteViewportSize(true);
  SetViewportSize({1024, 1024});
}

TCustomDepthMaterialSource* TVorlaneRenderPassVSMStoreDepth::NewMaterialSource() {
  // The source is owned by the pass and is a TShadowLightHolder, so Light and SetLight can keep
  // the light in it.
  return CreateOwned<TVSMStoreDepthMaterialSource>(this, this);
}

TLight* TVorlaneRenderPassVSMStoreDepth::Light() const { return ShadowPassLight(FSource); }

void TVorlaneRenderPassVSMStoreDepth::SetLight(TLight* AValue) { SetShadowPassLight(*this, FSource, AValue); }

TMatrix3D TVorlaneRenderPassVSMStoreDepth::GetViewMatrix(TContext3D* AContext) {
  TLight* L = Light();
  return L != nullptr ? ShadowPassViewMatrix(*L, Viewport()) : TVorlaneRenderPassCustomDepth::GetViewMatrix(AContext);
}

void TVorlaneRenderPassVSMStoreDepth::DoBeginSetup(int ACount, TRenderPass* APass) {
  // Self reads null once the inherited call has freed the pass, which is what the check below
  // relies on.
  const TGuardedPtr<TVorlaneRenderPassController> Self(this);
  TVorlaneRenderPassCustomDepth::DoBeginSetup(ACount, APass);
  // The pass's begin-setup handler may have freed it.
  if (Self == nullptr) return;
  TVorlaneContext* C = RendererContext();
  if (C == nullptr) return;
  C->SetContextStates({TContextState::csZTestOn, TContextState::csZWriteOn, TContextState::csColorWriteOn,
                       TContextState::csFrontFace});
  // Called after the states are set and, unlike the refraction pass, outside any try, so an
  // exception from it reaches the caller.
  SetupMatrices(C);
}

void TVorlaneRenderPassVSMStoreDepth::DoEndSetup(int ACount, TRenderPass* APass) {
  if (TVorlaneContext* C = RendererContext()) {
    // Depth test and write are left off after the map is drawn, the reverse of the states set at
    // the start of set-up.
    C->SetContextStates({TContextState::csZTestOff, TContextState::csZWriteOff, TContextState::csFrontFace});
  }
  TVorlaneRenderPassCustomDepth::DoEndSetup(ACount, APass);
}

void TVorlaneRenderPassVSMStoreDepth::Notification(TComponent* AComponent, TOperation AOperation) {
  TVorlaneRenderPassCustomDepth::Notification(AComponent, AOperation);
  // Clearing the light on removal makes GetViewMatrix fall back to the inherited camera view.
  if (AOperation == TOperation::opRemove && AComponent != nullptr && AComponent == Light()) SetLight(nullptr);
}

} // namespace Vorlane
