#pragma once
// The blur pass: a post-processing pass that draws one screen rectangle per
// iteration with a radial blur (tone mapped), a 19-tap fixed-weight blur or a
// 35-tap Gaussian blur along one axis, alternating the axes over iterations.

#include "Vorlane.Platform.GuardedPtr.h"
#include "Vorlane.Rendering.PassController.h"

#include <cstdint>

namespace Vorlane {

enum class TPassBlurType : std::uint8_t { RadialBlur, FastBlur, GaussianBlur };
enum class TPassBlurMode : std::uint8_t { Horizontal, Vertical };

class TBlurMaterialSource;

class TBlurMaterial : public TVorlaneRenderPassMaterial {
  VORLANE_CLASS(TBlurMaterial, TVorlaneRenderPassMaterial)
public:
  explicit TBlurMaterial(TBlurMaterialSource* ASource);

  TPassBlurType BlurType() const noexcept { return FBlurType; }
  virtual void SetBlurType(TPassBlurType AValue) { FBlurType = AValue; }
  TPassBlurMode BlurMode() const noexcept { return FBlurMode; }
  void SetBlurMode(TPassBlurMode AValue) noexcept { FBlurMode = AValue; }
  float BlurAmount() const noexcept { return FBlurAmount; }
  /// Clamped to [0, 15].
  virtual void SetBlurAmount(float AValue);
  TTexture* InputTexture() const noexcept { return FInputTexture; }
  void SetInputTexture(TTexture* AValue);
  /// Sets the input to AValue, the output of the source's input pass.
  void SetInputFromPass(TTexture* AValue);
  /// Forgets an input taken from an input pass that is gone or detached: its
  /// texture went with it, or is no longer what the pass is meant to blur.
  void DropPassTexture() noexcept;
  float Exposure() const noexcept { return FExposure; }
  void SetExposure(float AValue) noexcept { FExposure = AValue; }
  /// The texture blurred at draw time: the input pass's output when the source
  /// has one; otherwise what the pass setup chose; with neither, the picture the
  /// frame shows so far (the renderer current before the pass).
  virtual TTexture* GetInputTexture(TContext3D* AContext);
  /// The pixel shader the next draw uses (for the pass's iteration).
  TContextShader* CurrentPixelShader() const;

protected:
  void DoInitialize() override;
  void DoApply(TContext3D& AContext) override;

private:
  TPassBlurType FBlurType = TPassBlurType::RadialBlur;
  TPassBlurMode FBlurMode = TPassBlurMode::Horizontal;
  // The shaders here are kept by the shader registry for the process.
  TContextShader* FFastBlurH = nullptr;
  TContextShader* FFastBlurV = nullptr;
  TContextShader* FGaussBlurH = nullptr;
  TContextShader* FGaussBlurV = nullptr;
  float FBlurAmount = 3.0f;
  // With an input pass, taken again from that pass at every use; a texture given with
  // SetInputTexture is the giver's, which keeps it for the draws it asks for.
  TGuardedPtr<TTexture> FInputTexture;
  /// The last texture taken from the input pass. Compared only, never drawn from.
  TGuardedPtr<TTexture> FPassTexture;
  float FExposure = 1.0f;
};

class TBlurMaterialSource : public TVorlaneRenderPassMaterialSource {
  VORLANE_CLASS(TBlurMaterialSource, TVorlaneRenderPassMaterialSource)
public:
  TBlurMaterialSource(TComponent* AOwner, TVorlaneRenderPassController* AOwnerPass);
  ~TBlurMaterialSource() override;
  void ApplyInputPass() override;
  int Iteration() const noexcept { return FIteration; }
  void SetIteration(int AValue) noexcept { FIteration = AValue; }
  TBlurMaterial* BlurMaterial() const;

protected:
  [[nodiscard]] std::unique_ptr<TMaterial> CreateMaterial() override;

private:
  int FContextResetOvrId = 0;
  int FIteration = 0;
};

class TVorlaneRenderPassBlur : public TVorlaneRenderPassController {
  VORLANE_CLASS(TVorlaneRenderPassBlur, TVorlaneRenderPassController)
public:
  TVorlaneRenderPassBlur(TComponent* AOwner, std::string AId = {});
  ~TVorlaneRenderPassBlur() override;
  void AfterConstruction() override;

  TPassBlurType BlurType() const;
  /// RadialBlur runs one iteration, the one-axis blurs two.
  void SetBlurType(TPassBlurType AValue);
  TPassBlurMode BlurMode() const;
  void SetBlurMode(TPassBlurMode AValue);
  float BlurAmount() const;
  void SetBlurAmount(float AValue);
  float Exposure() const;
  void SetExposure(float AValue);
  bool PingPongMode() const noexcept { return FPingPongMode; }
  void SetPingPongMode(bool AValue) noexcept { FPingPongMode = AValue; }
  /// A radial blur always runs once.
  void SetIterations(int AValue) override;
  TTexture* GetFinalOutputTexture() const;
  TBlurMaterialSource* BlurSource() const noexcept { return FSource; }
  TBlurMaterial* Material() const;
  void CreateRenderer() override;

protected:
  TVorlaneRenderPassMaterialSource* CreateMaterialSource() override;
  void DoBeginSetup(int ACount, TRenderPass* APass) override;
  void DoEndSetup(int ACount, TRenderPass* APass) override;

  // The texture last given to the material (its giver's), handed back at even
  // iterations; a texture given since replaces it.
  TGuardedPtr<TTexture> FBaseTexture;
  /// The copy of the previous iteration's result last handed to the material.
  /// Compared only, never drawn from.
  TGuardedPtr<TTexture> FSnapshotInput;
  // An owned member component, freed with the pass.
  // Owned as a component of this pass, which anyone may free: reads null once freed.
  TGuardedPtr<TBlurMaterialSource> FSource;

private:
  bool FPingPongMode = true;
};

} // namespace Vorlane
