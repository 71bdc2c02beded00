/*
 * Blurs the emissive texture for a composite renderer. The source creates the emissive blur
 * material and the pass keeps the source in FSource, while the emissive texture is stored as that
 * material's input texture.
 */
#include "Vorlane.Controller.Passes.EmissiveBlur.h"

namespace Vorlane {

VORLANE_DEFINE_CLASS(TEmissiveBlurMaterial, "Vorlane.Controller.Passes.EmissiveBlur") {}
VORLANE_DEFINE_CLASS(TEmissiveBlurMaterialSource, "Vorlane.Controller.Passes.EmissiveBlur") {}
VORLANE_DEFINE_CLASS(TVorlaneRenderPassEmissiveBlur, "Vorlane.Controller.Passes.EmissiveBlur") {}

std::unique_ptr<TMaterial> TEmissiveBlurMaterialSource::CreateMaterial() {
  SetHasMaterial(true);
  return Create<TEmissiveBlurMaterial>(this);
}

TVorlaneRenderPassMaterialSource* TVorlaneRenderPassEmissiveBlur::CreateMaterialSource() {
  FSource = CreateOwned<TEmissiveBlurMaterialSource>(this, this);
  return FSource;
}

TTexture* TVorlaneRenderPassEmissiveBlur::EmissiveTexture() const {
  // Null when there is no material yet.
  return Material() != nullptr ? Material()->InputTexture() : nullptr;
}

void TVorlaneRenderPassEmissiveBlur::SetEmissiveTexture(TTexture* AValue) {
  // FBaseTexture is cleared even when there is no material, so the next first iteration starts
  // from the new texture.
  FBaseTexture = nullptr;
  if (Material() != nullptr) Material()->SetInputTexture(AValue);
}

} // namespace Vorlane
