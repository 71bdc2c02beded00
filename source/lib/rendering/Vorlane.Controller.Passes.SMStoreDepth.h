#pragma once
// The shadow-map pass: the custom depth pass drawn from a light into a
// 1024 x 1024 map, for the default material's "ShadowMapTexture<n>" inputs.

#include "Vorlane.Controller.Passes.CustomDepth.h"

namespace Vorlane {

class TLight;
struct TVorlaneFrustum;

/// The view of a shadow map from ALight: from the light's absolute position
/// along its direction (directional and spot lights) or towards the world
/// origin (point lights). With AFrustum, an eye outside it moves along the
/// light's ray onto the first plane that rejects it (when the ray meets it).
/// The up vector is (0, -1, 0), or (0, 0, 1) when the view runs along it.
[[nodiscard]] TMatrix3D ShadowLightViewMatrix(const TLight& ALight, const TVorlaneFrustum* AFrustum);

/// The light a shadow-map pass draws from, kept in the pass's material source.
class TShadowLightHolder {
public:
  virtual ~TShadowLightHolder() = default;
  TLight* Light() const noexcept { return FLight.Get(); }
  void SetLight(TLight* AValue);

private:
  // Weak: a caller may set the source's light directly, without the pass watching it.
  TGuardedPtr<TLight> FLight;
};

// The light-holding parts the shadow-map passes share.
/// The light held by ASource; null without a source or light.
[[nodiscard]] TLight* ShadowPassLight(TCustomDepthMaterialSource* ASource);
/// Puts AValue into ASource (nothing without one); APass is told when the light
/// goes and no longer about the light it held before.
void SetShadowPassLight(TComponent& APass, TCustomDepthMaterialSource* ASource, TLight* AValue);
/// The pass's view from ALight, within the viewport's current frustum when it has one.
[[nodiscard]] TMatrix3D ShadowPassViewMatrix(const TLight& ALight, TVorlaneViewport* AViewport);

class TSMStoreDepthMaterialSource;

class TSMStoreDepthMaterial : public TCustomDepthMaterial {
  VORLANE_CLASS(TSMStoreDepthMaterial, TCustomDepthMaterial)
public:
  using TCustomDepthMaterial::TCustomDepthMaterial;
};

class TSMStoreDepthMaterialSource : public TCustomDepthMaterialSource, public TShadowLightHolder {
  VORLANE_CLASS(TSMStoreDepthMaterialSource, TCustomDepthMaterialSource)
public:
  using TCustomDepthMaterialSource::TCustomDepthMaterialSource;

protected:
  [[nodiscard]] std::unique_ptr<TMaterial> CreateMaterial() override;
};

class TVorlaneRenderPassSMStoreDepth : public TVorlaneRenderPassCustomDepth {
  VORLANE_CLASS(TVorlaneRenderPassSMStoreDepth, TVorlaneRenderPassCustomDepth)
public:
  TVorlaneRenderPassSMStoreDepth(TComponent* AOwner, std::string AId = {});
  void AfterConstruction() override;

  /// Kept in the material source; null without one.
  TLight* Light() const;
  void SetLight(TLight* AValue);
  /// Without a light, the view of the viewport camera.
  TMatrix3D GetViewMatrix(TContext3D* AContext) override;
  using TVorlaneRenderPassCustomDepth::GetViewMatrix;
  /// A store-depth pass takes no input pass.
  void SetInputPass(TVorlaneRenderPassController*) {}

protected:
  TCustomDepthMaterialSource* NewMaterialSource() override;
  void Notification(TComponent* AComponent, TOperation AOperation) override;
};

} // namespace Vorlane
