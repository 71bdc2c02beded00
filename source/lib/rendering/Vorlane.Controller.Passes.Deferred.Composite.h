#pragma once
// The deferred composite pass: the internal pass with which a composite renderer
// turns its G-buffer into the picture. One screen rectangle drawn into the
// renderer's composite texture merges the opaque colour with the weighted
// translucent colour, applies the optional saturation steps and adds the
// (blurred) emissive light.

#include "Vorlane.Platform.GuardedPtr.h"
#include "Vorlane.Context.Types.h"
#include "Vorlane.Rendering.PassController.h"

#include <array>
#include <cstdint>

namespace Vorlane {

class TDeferredCompositeMaterialSource;
class TShaderProgram;

/// The std140 block "CompositeShaderData" (1200 bytes).
struct TCompositeShaderData {
  TPoint3D VoxelCenter{0, 0, 0};
  std::int32_t GlobalIllum = 0;
  TPoint3D Saturation{0, 0, 0};
  std::int32_t EmissiveBlur = 0;
  std::int32_t VoxelSize = 0;
  float ShadowLimit = 0.1f;
  float Reflection = 1.0f;
  std::int32_t NumberOfLights = 0;
  std::array<TVorlaneShaderLight, 8> Lights{};
};
static_assert(sizeof(TCompositeShaderData) == 1200);

class TDeferredCompositeMaterial : public TVorlaneRenderPassMaterial {
  VORLANE_CLASS(TDeferredCompositeMaterial, TVorlaneRenderPassMaterial)
public:
  explicit TDeferredCompositeMaterial(TDeferredCompositeMaterialSource* ASource);

  TTexture* AlbedoTexture() const noexcept { return FTextures[0]; }
  TTexture* TranslucentAlbedoTexture() const noexcept { return FTextures[1]; }
  TTexture* AlphaTexture() const noexcept { return FTextures[2]; }
  TTexture* PositionTexture() const noexcept { return FTextures[3]; }
  TTexture* NormalsTexture() const noexcept { return FTextures[4]; }
  TTexture* EmissiveTexture() const noexcept { return FTextures[5]; }
  void SetAlbedoTexture(TTexture* AValue) { SetTexture(0, AValue); }
  void SetTranslucentAlbedoTexture(TTexture* AValue) { SetTexture(1, AValue); }
  void SetAlphaTexture(TTexture* AValue) { SetTexture(2, AValue); }
  void SetPositionTexture(TTexture* AValue) { SetTexture(3, AValue); }
  void SetNormalsTexture(TTexture* AValue) { SetTexture(4, AValue); }
  void SetEmissiveTexture(TTexture* AValue) { SetTexture(5, AValue); }
  TPoint3D Saturation() const noexcept { return FShaderData.Saturation; }
  void SetSaturation(TPoint3D AValue) noexcept { FShaderData.Saturation = AValue; }
  int EmissiveBlur() const noexcept { return FShaderData.EmissiveBlur; }
  void SetEmissiveBlur(int AValue) noexcept { FShaderData.EmissiveBlur = AValue; }
  const TCompositeShaderData& ShaderData() const noexcept { return FShaderData; }
  /// The translucent targets are known to hold nothing (cleared, nothing drawn
  /// since): the program that draws leaves their samples out. False by default.
  bool TranslucentEmpty() const noexcept { return FTranslucentEmpty; }
  void SetTranslucentEmpty(bool AValue) noexcept { FTranslucentEmpty = AValue; }

protected:
  void DoInitialize() override;
  void DoApply(TContext3D& AContext) override;

private:
  void SetTexture(int AIndex, TTexture* AValue);

  // The G-buffer textures of the renderer that owns this pass; it sets them before every composite and frees the
  // pass with itself.
  std::array<TGuardedPtr<TTexture>, 6> FTextures{};
  TCompositeShaderData FShaderData;
  bool FTranslucentEmpty = false;
  // One pixel shader per combination of the steps that may be left out: bit 0
  // the translucent merge, bit 1 the emissive light; index 0 leaves nothing out.
  // Kept by the shader registry for the process.
  std::array<TContextShader*, 4> FPixelShaders{};
};

class TDeferredCompositeMaterialSource : public TVorlaneRenderPassMaterialSource {
  VORLANE_CLASS(TDeferredCompositeMaterialSource, TVorlaneRenderPassMaterialSource)
public:
  using TVorlaneRenderPassMaterialSource::TVorlaneRenderPassMaterialSource;

protected:
  [[nodiscard]] std::unique_ptr<TMaterial> CreateMaterial() override;
};

class TVorlaneRenderPassDeferredComposite : public TVorlaneRenderPassController {
  VORLANE_CLASS(TVorlaneRenderPassDeferredComposite, TVorlaneRenderPassController)
public:
  TVorlaneRenderPassDeferredComposite(TComponent* AOwner, std::string AId = {});
  ~TVorlaneRenderPassDeferredComposite() override;
  void AfterConstruction() override;

  bool IsInternalRenderPass() const override { return true; }
  /// It never owns a renderer: the composite renderer assigns itself.
  void CreateRenderer() override {}
  TDeferredCompositeMaterial* Material() const;

  void SetAlbedo(TTexture* AValue);
  void SetTranslucentAlbedo(TTexture* AValue);
  void SetAlpha(TTexture* AValue);
  void SetPosition(TTexture* AValue);
  void SetNormals(TTexture* AValue);
  void SetEmissive(TTexture* AValue);
  TPoint3D Saturation() const;
  void SetSaturation(TPoint3D AValue);
  int EmissiveBlur() const;
  /// Clamped to [0, 15].
  void SetEmissiveBlur(int AValue);
  /// See TDeferredCompositeMaterial::TranslucentEmpty.
  void SetTranslucentEmpty(bool AValue);
  TVorlaneRenderPassController* GlobalIllumPass() const noexcept { return FGlobalIllumPass; }
  void SetGlobalIllumPass(TVorlaneRenderPassController* AValue) { FGlobalIllumPass = AValue; }

protected:
  TVorlaneRenderPassMaterialSource* CreateMaterialSource() override;
  void DoBeginSetup(int ACount, TRenderPass* APass) override;
  void Notification(TComponent* AComponent, TOperation AOperation) override;

private:
  // Weak: anyone may free the pass.
  TGuardedPtr<TVorlaneRenderPassController> FGlobalIllumPass;
  // An owned member component, freed with the pass.
  // Owned as a component of this pass, which anyone may free: reads null once freed.
  TGuardedPtr<TDeferredCompositeMaterialSource> FSource;
};

} // namespace Vorlane
