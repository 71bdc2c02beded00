#pragma once
// The FXAA pass: the internal post-processing pass with which a composite
// renderer smooths the edges of its finished picture, one screen rectangle per
// iteration, drawn into the pass's own renderer.

#include "Vorlane.Platform.GuardedPtr.h"
#include "Vorlane.Rendering.PassController.h"

namespace Vorlane {

class TFXAAMaterialSource;

class TFXAAMaterial : public TVorlaneRenderPassMaterial {
  VORLANE_CLASS(TFXAAMaterial, TVorlaneRenderPassMaterial)
public:
  explicit TFXAAMaterial(TFXAAMaterialSource* ASource);

  TTexture* InputTexture() const noexcept { return FInputTexture.Get(); }
  void SetInputTexture(TTexture* AValue);
  /// The input when set; otherwise the input pass's output (or the context's own texture).
  virtual TTexture* GetInputTexture(TContext3D* AContext);

protected:
  void DoInitialize() override;
  void DoApply(TContext3D& AContext) override;

private:
  // The input pass's or the renderer's texture; the renderer sets it again whenever
  // it (re)builds the pass. Its bitmap may drop it: then the input is read anew.
  TGuardedPtr<TTexture> FInputTexture;
};

class TFXAAMaterialSource : public TVorlaneRenderPassMaterialSource {
  VORLANE_CLASS(TFXAAMaterialSource, TVorlaneRenderPassMaterialSource)
public:
  TFXAAMaterialSource(TComponent* AOwner, TVorlaneRenderPassController* AOwnerPass);
  ~TFXAAMaterialSource() override;
  void ApplyInputPass() override;

protected:
  [[nodiscard]] std::unique_ptr<TMaterial> CreateMaterial() override;

private:
  int FContextResetOvrId = 0;
};

class TVorlaneRenderPassFXAA : public TVorlaneRenderPassController {
  VORLANE_CLASS(TVorlaneRenderPassFXAA, TVorlaneRenderPassController)
public:
  TVorlaneRenderPassFXAA(TComponent* AOwner, std::string AId = {});
  ~TVorlaneRenderPassFXAA() override;
  void AfterConstruction() override;

  bool IsInternalRenderPass() const override { return true; }
  /// The picture to smooth; a new one becomes the base of the next iteration 0.
  void SetCompositeInputTexture(TTexture* ATexture);
  TTexture* GetFinalOutputTexture() const;
  TFXAAMaterial* Material() const;
  void CreateRenderer() override;

protected:
  TVorlaneRenderPassMaterialSource* CreateMaterialSource() override;
  void DoBeginSetup(int ACount, TRenderPass* APass) override;
  void DoEndSetup(int ACount, TRenderPass* APass) override;

private:
  // The material's input as the pass set it up; reset with the composite input (SetCompositeInputTexture).
  TGuardedPtr<TTexture> FBaseTexture;
  // An owned member component, freed with the pass.
  // Owned as a component of this pass, which anyone may free: reads null once freed.
  TGuardedPtr<TFXAAMaterialSource> FSource;
};

} // namespace Vorlane
