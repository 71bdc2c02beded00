#pragma once
// The emissive blur: the internal pass with which a composite renderer blurs its
// emissive G-buffer texture (one radial, tone-mapped iteration).

#include "Vorlane.Controller.Passes.CustomBlur.h"

namespace Vorlane {

class TEmissiveBlurMaterial : public TBlurMaterial {
  VORLANE_CLASS(TEmissiveBlurMaterial, TBlurMaterial)
public:
  using TBlurMaterial::TBlurMaterial;
  /// The input as the pass setup left it.
  TTexture* GetInputTexture(TContext3D* AContext) override { return InputTexture(); }
};

class TEmissiveBlurMaterialSource : public TBlurMaterialSource {
  VORLANE_CLASS(TEmissiveBlurMaterialSource, TBlurMaterialSource)
public:
  using TBlurMaterialSource::TBlurMaterialSource;

protected:
  [[nodiscard]] std::unique_ptr<TMaterial> CreateMaterial() override;
};

class TVorlaneRenderPassEmissiveBlur : public TVorlaneRenderPassBlur {
  VORLANE_CLASS(TVorlaneRenderPassEmissiveBlur, TVorlaneRenderPassBlur)
public:
  using TVorlaneRenderPassBlur::TVorlaneRenderPassBlur;
  bool IsInternalRenderPass() const override { return true; }
  TTexture* EmissiveTexture() const;
  /// A new emissive texture becomes the base of the next first iteration.
  void SetEmissiveTexture(TTexture* AValue);

protected:
  TVorlaneRenderPassMaterialSource* CreateMaterialSource() override;
};

} // namespace Vorlane
