#pragma once
// The refraction pass: renders the scene from the viewport camera with a clip
// plane at a surface, so that its texture holds what lies on one side of it
// (under the water). The default material samples it as "RefractionTexture".

#include "Vorlane.Rendering.PassController.h"

#include <memory>

namespace Vorlane {

class TPosition3D;

class TVorlaneRenderPassRefraction : public TVorlaneRenderPassController {
  VORLANE_CLASS(TVorlaneRenderPassRefraction, TVorlaneRenderPassController)
public:
  TVorlaneRenderPassRefraction(TComponent* AOwner, std::string AId = {});
  ~TVorlaneRenderPassRefraction() override;
  void AfterConstruction() override;

  bool ClippingEnabled() const noexcept { return FClippingEnabled; }
  void SetClippingEnabled(bool AValue) noexcept { FClippingEnabled = AValue; }
  TPosition3D* SurfacePosition() const noexcept { return FSurfacePosition.get(); }
  void SetSurfacePosition(TPoint3D AValue);
  TPosition3D* SurfaceNormal() const noexcept { return FSurfaceNormal.get(); }
  /// Stored normalised; a zero vector stays as it is.
  void SetSurfaceNormal(TPoint3D AValue);
  float SurfaceCutOff() const noexcept { return FSurfaceCutOff; }
  void SetSurfaceCutOff(float AValue) noexcept { FSurfaceCutOff = AValue; }

  /// The renderer's position texture; null without renderer. EInvalidCast
  /// when the renderer is not a composite renderer.
  virtual TTexture* GetOutputDepthTexture() const;
  TTexture* OutputDepthTexture() const { return GetOutputDepthTexture(); }
  /// Always the bias matrix.
  TMatrix3D GetTextureMatrix(TContext3D* AContext, bool AUseBias) const override;
  /// View and projection of the viewport camera into the context and the texture matrix.
  virtual void UpdateMatrices();
  /// True once a set-up failed: the pass logged it and disabled itself.
  bool SetupFailed() const noexcept { return FSetupFailed; }

protected:
  void DoBeginSetup(int ACount, TRenderPass* APass) override;
  void DoEndSetup(int ACount, TRenderPass* APass) override;

private:
  bool FClippingEnabled = true;
  std::unique_ptr<TPosition3D> FSurfacePosition;
  std::unique_ptr<TPosition3D> FSurfaceNormal;
  float FSurfaceCutOff = 0;
  bool FSetupFailed = false;
};

} // namespace Vorlane
