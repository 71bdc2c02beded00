#pragma once
// The environment pass: renders the scene around a point into the six faces of
// a cube map, one face per iteration, from a camera of its own with an
// optional point light at the camera. Static by default: it renders once and
// disables itself until InvalidateEnvironment.

#include "Vorlane.Platform.GuardedPtr.h"
#include "Vorlane.Rendering.PassController.h"

#include <array>

namespace Vorlane {

class TControl3D;
class TVorlaneCamera;
class TVorlaneLight;

/// Whether AValue is a power of two (integers only).
[[nodiscard]] constexpr bool IsPowerOfTwo(int AValue) noexcept { return AValue > 0 && (AValue & (AValue - 1)) == 0; }
/// AValue itself when it is a power of two, else the next one up (1 for values below 1).
[[nodiscard]] int NextPowerOfTwo(int AValue) noexcept;

class TVorlaneRenderPassEnvironment : public TVorlaneRenderPassController {
  VORLANE_CLASS(TVorlaneRenderPassEnvironment, TVorlaneRenderPassController)
public:
  TVorlaneRenderPassEnvironment(TComponent* AOwner, std::string AId = {});
  ~TVorlaneRenderPassEnvironment() override;
  void AfterConstruction() override;

  TVorlaneCamera* Camera() const noexcept { return FCamera; }
  TVorlaneLight* EmbeddedLight() const noexcept { return FLight; }
  bool UseEmbeddedLight() const noexcept { return FUseEmbeddedLight; }
  void SetUseEmbeddedLight(bool AValue) noexcept { FUseEmbeddedLight = AValue; }
  /// The edge of each face: a plain read of the viewport width.
  int MapSize() const noexcept { return ViewportWidth(); }
  /// Raised to the next power of two.
  void SetMapSize(int AValue);
  bool IsDynamic() const noexcept { return FIsDynamic; }
  void SetIsDynamic(bool AValue) noexcept { FIsDynamic = AValue; }
  TVorlaneTextureBitmap* CubeMap() const noexcept { return FCubeMap; }
  TControl3D* Target() const noexcept { return FTarget; }
  /// The target is also ignored by the pass, so that it does not hide the view.
  void SetTarget(TControl3D* AValue);
  /// The camera's absolute position; (0, 0, 0) without camera.
  TPoint3D Position() const;
  void SetPosition(TPoint3D AValue);
  float CenterOffset(int AFace) const { return FCenterOffset.at(static_cast<std::size_t>(AFace)); }
  void SetCenterOffset(int AFace, float AValue) { FCenterOffset.at(static_cast<std::size_t>(AFace)) = AValue; }
  // The six offsets by face, as published.
  float CenterOffsetFront() const { return CenterOffset(0); }
  void SetCenterOffsetFront(float AValue) { SetCenterOffset(0, AValue); }
  float CenterOffsetBack() const { return CenterOffset(1); }
  void SetCenterOffsetBack(float AValue) { SetCenterOffset(1, AValue); }
  float CenterOffsetLeft() const { return CenterOffset(2); }
  void SetCenterOffsetLeft(float AValue) { SetCenterOffset(2, AValue); }
  float CenterOffsetRight() const { return CenterOffset(3); }
  void SetCenterOffsetRight(float AValue) { SetCenterOffset(3, AValue); }
  float CenterOffsetTop() const { return CenterOffset(4); }
  void SetCenterOffsetTop(float AValue) { SetCenterOffset(4, AValue); }
  float CenterOffsetBottom() const { return CenterOffset(5); }
  void SetCenterOffsetBottom(float AValue) { SetCenterOffset(5, AValue); }
  void SetCenterOffsets(float AFront, float ABack, float ALeft, float ARight, float ATop, float ABottom);
  void SetCenterOffsets(float AOffset);
  int LightIndex() const noexcept { return FLightIndex; }
  /// Enables the pass for one more execution.
  void InvalidateEnvironment() { SetEnabled(true); }

  /// The larger side, raised to a power of two, becomes both sides.
  void SetViewportSize(TPoint AValue) override;
  void SetViewportWidth(int AValue) override;
  void SetViewportHeight(int AValue) override;

  void CreateRenderer() override;
  void ResizeRenderer(TPoint ASize, float AScale) override;
  void DoCreateCompositeTexture(TObject* ASender, TPoint ASize, float AScale,
                                std::unique_ptr<TVorlaneTextureBitmap>& ATexture) override;
  TTexture* GetOutputTexture() const override;
  TMatrix3D GetViewMatrix(TContext3D* AContext) override;
  TMatrix3D GetProjectionMatrix(TContext3D* AContext) override;
  using TVorlaneRenderPassController::GetProjectionMatrix;
  using TVorlaneRenderPassController::GetViewMatrix;
  virtual void SetupMatrices(TContext3D* AContext);
  void BeginRenderPassRendering(TContext3D* AContext, TAlphaColor AFill, float ADepth, std::uint32_t AStencil) override;
  void EndRenderPassRendering(TContext3D* AContext) override;

protected:
  void Notification(TComponent* AComponent, TOperation AOperation) override;
  void DoBeginSetup(int ACount, TRenderPass* APass) override;
  void DoEndSetup(int ACount, TRenderPass* APass) override;

private:
  // An owned member component; weak, as anyone may free it first.
  TGuardedPtr<TVorlaneCamera> FCamera;
  // Owned by FCamera; weak, as anyone may free it first.
  TGuardedPtr<TVorlaneLight> FLight;
  int FLightIndex = -1;
  bool FUseEmbeddedLight = true;
  int FMapSize = 128;
  // The composite texture of this pass's own renderer, set whenever it makes one; weak, as its bitmap may go.
  TGuardedPtr<TVorlaneTextureBitmap> FCubeMap;
  bool FIsDynamic = false;
  TPoint3D FStoredCameraPos;
  TPoint3D FStoredTargetPos;
  std::array<float, 6> FCenterOffset{};
  // Weak: anyone may free the target.
  TGuardedPtr<TControl3D> FTarget;
  TMatrix3D FProjection = TMatrix3D::Identity();
  bool FRecalcProjection = true;
};

} // namespace Vorlane
