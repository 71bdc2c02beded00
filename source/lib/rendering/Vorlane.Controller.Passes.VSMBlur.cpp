#include "Vorlane.Controller.Passes.VSMBlur.h"

#include "Vorlane.Context.Texturing.h"
#include "Vorlane.Controller.Passes.CustomDepth.h"

namespace Vorlane {

VORLANE_DEFINE_CLASS(TVSMBlurMaterial, "Vorlane.Controller.Passes.VSMBlur") {}
VORLANE_DEFINE_CLASS(TVSMBlurMaterialSource, "Vorlane.Controller.Passes.VSMBlur") {}
VORLANE_DEFINE_CLASS(TVorlaneRenderPassVSMBlur, "Vorlane.Controller.Passes.VSMBlur") {
  VORLANE_PROPERTY(VSMStoreDepth);
}

TVSMBlurMaterial::TVSMBlurMaterial(TBlurMaterialSource* ASource) : TBlurMaterial(ASource) { SetBlurAmount(5.0f); }

std::unique_ptr<TMaterial> TVSMBlurMaterialSource::CreateMaterial() {
  SetHasMaterial(true);
  return Create<TVSMBlurMaterial>(this);
}

TVorlaneRenderPassVSMBlur::TVorlaneRenderPassVSMBlur(TComponent* AOwner, std::string AId)
    : TVorlaneRenderPassBlur(AOwner, std::move(AId)) {}

void TVorlaneRenderPassVSMBlur::AfterConstruction() {
  TVorlaneRenderPassBlur::AfterConstruction();
  // Before the main pass, so that the material samples this frame's blurred map.
  SetType(TRenderPassType::Pre);
  SetOverwriteViewportSize(true);
  SetViewportSize({1024, 1024});
  SetPingPongMode(true);
  // A one-axis blur: the radial blur runs only once and tone-maps its result,
  // which would change the stored moments.
  SetBlurType(TPassBlurType::FastBlur);
  SetIterations(2);
}

void TVorlaneRenderPassVSMBlur::DoCreateCompositeTexture(TObject*, TPoint ASize, float AScale,
                                                         std::unique_ptr<TVorlaneTextureBitmap>& ATexture) {
  // The blurred moments keep the stored map's format.
  CreateDepthMapTexture(ASize, AScale, true, ATexture);
}

TVorlaneRenderPassMaterialSource* TVorlaneRenderPassVSMBlur::CreateMaterialSource() {
  FSource = CreateOwned<TVSMBlurMaterialSource>(this, this);
  return FSource;
}

} // namespace Vorlane
