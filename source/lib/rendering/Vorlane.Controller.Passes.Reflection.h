#pragma once
// The reflection pass: renders the scene as seen in a plane mirror, from a
// camera of its own placed at the mirror image of the viewed camera, with a
// clip plane at the mirror. The default material samples it as
// "ReflectionTexture" through the pass's texture matrix.

#include "Vorlane.Platform.GuardedPtr.h"
#include "Vorlane.Rendering.PassController.h"

#include <memory>

namespace Vorlane {

class TCamera;
class TControl3D;
class TPosition3D;
class TVorlaneCamera;

/// The result of mirroring a camera at a plane.
struct TMirrorView {
  bool Valid = false;
  TPoint3D Eye;           ///< The mirrored camera position.
  TPoint3D Focus;         ///< Where the camera's ray meets the mirror (or the mirror point).
  float AngleOfView = 0;  ///< Degrees: the mirror's extent seen from the camera.
  TMatrix3D View;         ///< Look-at from Eye to Focus.
};

/// Mirrors a camera at ACamera looking along ADirection at the plane through
/// AMirror with normal ANormal. Not valid when the camera looks away from the
/// mirror's front (or along it). The look-at uses up (0, 1, 0), or (0, 0, 1)
/// when the view runs along it.
[[nodiscard]] TMirrorView ComputeMirrorView(TPoint3D ACamera, TPoint3D ADirection, TPoint3D AMirror,
                                            TPoint3D ANormal, float AMirrorSize);

class TVorlaneRenderPassReflection : public TVorlaneRenderPassController {
  VORLANE_CLASS(TVorlaneRenderPassReflection, TVorlaneRenderPassController)
public:
  TVorlaneRenderPassReflection(TComponent* AOwner, std::string AId = {});
  ~TVorlaneRenderPassReflection() override;
  void AfterConstruction() override;
  void BeforeDestruction() override;

  /// The camera being mirrored; the viewport's current camera when null at set-up.
  TCamera* Camera() const noexcept { return FOrigCamera; }
  void SetCamera(TCamera* AValue);
  /// An object whose position becomes the mirror position at every set-up.
  TControl3D* Target() const noexcept { return FTarget; }
  void SetTarget(TControl3D* AValue);
  TPosition3D* MirrorPosition() const noexcept { return FMirrorPosition.get(); }
  void SetMirrorPosition(TPoint3D AValue);
  TPosition3D* MirrorNormal() const noexcept { return FMirrorNormal.get(); }
  /// Stored normalised; a zero vector stays as it is.
  void SetMirrorNormal(TPoint3D AValue);
  float MirrorSize() const noexcept { return FMirrorSize; }
  void SetMirrorSize(float AValue) noexcept { FMirrorSize = AValue; }
  float AngleOfView() const noexcept { return FAngleOfView; }
  TVorlaneCamera* PassCamera() const noexcept { return FPassCamera.get(); }
  TComponent* PassCameraComponent() const noexcept override;

  TMatrix3D GetViewMatrix(TContext3D* AContext) override;
  TMatrix3D GetProjectionMatrix(TContext3D* AContext) override;
  using TVorlaneRenderPassController::GetProjectionMatrix;
  using TVorlaneRenderPassController::GetViewMatrix;
  /// View := the mirrored view; texture matrix := view x projection.
  virtual void SetupMatrices(TContext3D* AContext);

protected:
  void Notification(TComponent* AComponent, TOperation AOperation) override;
  void DoBeginSetup(int ACount, TRenderPass* APass) override;
  void DoEndSetup(int ACount, TRenderPass* APass) override;

private:
  std::unique_ptr<TVorlaneCamera> FPassCamera;
  // Weak: anyone may free the camera.
  TGuardedPtr<TCamera> FOrigCamera;
  // Weak: anyone may free the target.
  TGuardedPtr<TControl3D> FTarget;
  float FAngleOfView = 45;
  std::unique_ptr<TPosition3D> FMirrorPosition;
  std::unique_ptr<TPosition3D> FMirrorNormal;
  float FMirrorSize = 10;
  TMatrix3D FMirrorProjection = TMatrix3D::Identity();
  bool FHasMirrorProjection = false;
};

} // namespace Vorlane
