#pragma once
// The custom depth pass: a pre-processing pass that draws the render list into
// a half-float depth map seen from the viewport camera, in one of three depth
// measures, for the default material to sample as "DepthTexture". It is also
// the base of the shadow-map passes, which draw from a light.

#include "Vorlane.Platform.GuardedPtr.h"
#include "Vorlane.Platform.Rtti.h"
#include "Vorlane.Rendering.PassController.h"

#include <cstdint>

namespace Vorlane {

/// The depth written per pixel: the window depth, the clip-space z or the eye-space z.
enum class TDepthMethod : std::uint8_t { dmDefault, dmMVPPosZ, dmModelViewPosZ };
VORLANE_ENUM_TYPEINFO(TDepthMethod, "dmDefault", "dmMVPPosZ", "dmModelViewPosZ")

/// A half-float render target for a depth map: one channel, or two for the
/// depth moments; linear filtering, clamped to a white border (lit beyond the map).
void CreateDepthMapTexture(TPoint ASize, float AScale, bool AMoments,
                           std::unique_ptr<TVorlaneTextureBitmap>& ATexture);

class TCustomDepthMaterialSource;

/// Draws every object with one of the depth programs.
class TCustomDepthMaterial : public TVorlaneRenderPassMaterial {
  VORLANE_CLASS(TCustomDepthMaterial, TVorlaneRenderPassMaterial)
public:
  explicit TCustomDepthMaterial(TCustomDepthMaterialSource* ASource);

  TDepthMethod DepthMethod() const noexcept { return FDepthMethod; }
  void SetDepthMethod(TDepthMethod AValue) noexcept { FDepthMethod = AValue; }

protected:
  void DoInitialize() override;
  /// Sets the program of the depth method; on a framework context also the
  /// depth states and the matrices.
  void DoApply(TContext3D& AContext) override;

  TDepthMethod FDepthMethod = TDepthMethod::dmDefault;
  // The shaders here are kept by the shader registry for the process.
  TContextShader* FVertexShaderMVZ = nullptr;
  TContextShader* FVertexShaderMVPZ = nullptr;
  TContextShader* FPixelShaderZ = nullptr;
};

class TCustomDepthMaterialSource : public TVorlaneRenderPassMaterialSource {
  VORLANE_CLASS(TCustomDepthMaterialSource, TVorlaneRenderPassMaterialSource)
public:
  TCustomDepthMaterialSource(TComponent* AOwner, TVorlaneRenderPassController* AOwnerPass);

  TDepthMethod DepthMethod() const;
  void SetDepthMethod(TDepthMethod AValue);
  TCustomDepthMaterial* DepthMaterial() const;
  /// Depth materials read no input texture.
  void ApplyInputPass() override {}

protected:
  [[nodiscard]] std::unique_ptr<TMaterial> CreateMaterial() override;
};

class TVorlaneRenderPassCustomDepth : public TVorlaneRenderPassController {
  VORLANE_CLASS(TVorlaneRenderPassCustomDepth, TVorlaneRenderPassController)
public:
  TVorlaneRenderPassCustomDepth(TComponent* AOwner, std::string AId = {});
  ~TVorlaneRenderPassCustomDepth() override;
  void AfterConstruction() override;

  /// dmDefault without a material source; writes are then ignored.
  TDepthMethod DepthMethod() const;
  void SetDepthMethod(TDepthMethod AValue);
  /// The size of the depth map: a plain read of the viewport size.
  TPoint MapSize() const noexcept { return ViewportSize(); }
  /// Resizes the map and asks for a new projection.
  void SetMapSize(TPoint AValue) { SetViewportSize(AValue); }
  float DefaultDepth() const noexcept { return FDefaultDepth; }
  void SetDefaultDepth(float AValue) noexcept { FDefaultDepth = AValue; }
  TAlphaColor DefaultColor() const noexcept { return FDefaultColor; }

  void CreateRenderer() override;
  /// A single-channel half-float map (two channels for the variance map),
  /// linear, clamped to a white border.
  void DoCreateCompositeTexture(TObject* ASender, TPoint ASize, float AScale,
                                std::unique_ptr<TVorlaneTextureBitmap>& ATexture) override;
  /// Texture matrix := view x projection; the context's camera := the view.
  virtual void SetupMatrices(TContext3D* AContext);

protected:
  TVorlaneRenderPassMaterialSource* CreateMaterialSource() override;
  void DoBeginSetup(int ACount, TRenderPass* APass) override;
  /// The material source this pass creates; the base makes the custom depth one.
  virtual TCustomDepthMaterialSource* NewMaterialSource();
  /// Two moments (RG) instead of one depth (R).
  virtual bool StoresMoments() const { return false; }

  // An owned member component, freed with the pass.
  // Owned as a component of this pass, which anyone may free: reads null once freed.
  TGuardedPtr<TCustomDepthMaterialSource> FSource;
  TAlphaColor FDefaultColor = 0xFF000000;
  float FDefaultDepth = 1.0f;
};

} // namespace Vorlane
