#pragma once
// The blur of a variance shadow map: two ping-pong iterations of the blur pass
// over the 1024 x 1024 moment map of its input pass, before the main pass.

#include "Vorlane.Controller.Passes.CustomBlur.h"

namespace Vorlane {

class TVSMBlurMaterialSource;

class TVSMBlurMaterial : public TBlurMaterial {
  VORLANE_CLASS(TVSMBlurMaterial, TBlurMaterial)
public:
  /// Blur amount 5.
  explicit TVSMBlurMaterial(TBlurMaterialSource* ASource);
};

class TVSMBlurMaterialSource : public TBlurMaterialSource {
  VORLANE_CLASS(TVSMBlurMaterialSource, TBlurMaterialSource)
public:
  using TBlurMaterialSource::TBlurMaterialSource;

protected:
  [[nodiscard]] std::unique_ptr<TMaterial> CreateMaterial() override;
};

class TVorlaneRenderPassVSMBlur : public TVorlaneRenderPassBlur {
  VORLANE_CLASS(TVorlaneRenderPassVSMBlur, TVorlaneRenderPassBlur)
public:
  TVorlaneRenderPassVSMBlur(TComponent* AOwner, std::string AId = {});
  void AfterConstruction() override;

  /// The store-depth pass whose map is blurred (the input pass).
  TVorlaneRenderPassController* VSMStoreDepth() const { return GetInputPass(); }
  void SetVSMStoreDepth(TVorlaneRenderPassController* AValue) { SetInputPass(AValue); }
  /// A two-channel half-float map like the one it blurs: eight bits per moment
  /// would put every receiver in shadow.
  void DoCreateCompositeTexture(TObject* ASender, TPoint ASize, float AScale,
                                std::unique_ptr<TVorlaneTextureBitmap>& ATexture) override;

protected:
  TVorlaneRenderPassMaterialSource* CreateMaterialSource() override;
};

} // namespace Vorlane
