#pragma once
// The variance shadow-map pass: the first two depth moments seen from a light,
// in a 1024 x 1024 two-channel half-float map.

#include "Vorlane.Controller.Passes.SMStoreDepth.h"

namespace Vorlane {

/// Writes (depth, depth^2 + derivative term). Needs the framework context.
class TVSMStoreDepthMaterial : public TCustomDepthMaterial {
  VORLANE_CLASS(TVSMStoreDepthMaterial, TCustomDepthMaterial)
public:
  using TCustomDepthMaterial::TCustomDepthMaterial;

protected:
  void DoInitialize() override;
  /// Throws EInvalidCast on a context that is not the framework's.
  void DoApply(TContext3D& AContext) override;
};

class TVSMStoreDepthMaterialSource : public TCustomDepthMaterialSource, public TShadowLightHolder {
  VORLANE_CLASS(TVSMStoreDepthMaterialSource, TCustomDepthMaterialSource)
public:
  using TCustomDepthMaterialSource::TCustomDepthMaterialSource;

protected:
  [[nodiscard]] std::unique_ptr<TMaterial> CreateMaterial() override;
};

class TVorlaneRenderPassVSMStoreDepth : public TVorlaneRenderPassCustomDepth {
  VORLANE_CLASS(TVorlaneRenderPassVSMStoreDepth, TVorlaneRenderPassCustomDepth)
public:
  TVorlaneRenderPassVSMStoreDepth(TComponent* AOwner, std::string AId = {});
  void AfterConstruction() override;

  TLight* Light() const;
  void SetLight(TLight* AValue);
  TMatrix3D GetViewMatrix(TContext3D* AContext) override;
  using TVorlaneRenderPassCustomDepth::GetViewMatrix;
  /// A store-depth pass takes no input pass.
  void SetInputPass(TVorlaneRenderPassController*) {}

protected:
  TCustomDepthMaterialSource* NewMaterialSource() override;
  bool StoresMoments() const override { return true; }
  void DoBeginSetup(int ACount, TRenderPass* APass) override;
  void DoEndSetup(int ACount, TRenderPass* APass) override;
  void Notification(TComponent* AComponent, TOperation AOperation) override;
};

} // namespace Vorlane
