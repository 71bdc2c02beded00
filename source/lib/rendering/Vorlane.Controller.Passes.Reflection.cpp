/*
 * Renders the scene as seen in a plane mirror into a frame buffer before the main pass.
 * ComputeMirrorView reflects the camera's view about the mirror plane and derives an eye, a
 * look-at matrix and an angle of view that frames the mirror. During set-up the pass copies the
 * original camera into a private pass camera and lends that camera to the viewport. It then sets a
 * clip plane through the mirror and builds the view, projection and texture matrices. DoEndSetup,
 * or BeforeDestruction, gives the viewport its camera back. The camera and target are weak
 * references that are cleared through free notification.
 */
#include "Vorlane.Controller.Passes.Reflection.h"

#include "Vorlane.Camera.h"
#include "Vorlane.Context.h"
#include "Vorlane.Platform.Controls3D.h"
#include "Vorlane.Platform.Objects3D.h"
#include "Vorlane.Renderer.h"
#include "Vorlane.Viewport.h"

#include <cmath>
#include <numbers>

namespace Vorlane {

VORLANE_DEFINE_CLASS(TVorlaneRenderPassReflection, "Vorlane.Controller.Passes.Reflection") {
  VORLANE_PROPERTY(Camera);
  VORLANE_PROPERTY(Target);
  VORLANE_READONLY_PROPERTY(MirrorPosition);
  VORLANE_READONLY_PROPERTY(MirrorNormal);
  VORLANE_PROPERTY(MirrorSize);
}

namespace {

TPoint3D ToPoint(TVector3D V) { return {V.X, V.Y, V.Z}; }

// The vertical flip that mirrors a view at the horizontal plane, applied in
// world space (before the view) wherever a fallback needs it.
TMatrix3D FlipY() { return TMatrix3D::CreateScaling({1, -1, 1}); }

} // namespace

// Example: a camera at (0,5,-10) looks along (0,-5,10) at a mirror at the origin with normal
// (0,1,0). The ray hits P=(0,0,0), so Dist≈11.18, V≈(0,-0.447,0.894) and N=(0,-1,0). N·V≈0.447>0,
// so the view is valid. Reflected≈(0,0.447,0.894) gives Eye=(0,-5,-10), and with a size of 10 the
// angle is 2·atan(5/11.18)≈48.2°.
TMirrorView ComputeMirrorView(TPoint3D ACamera, TPoint3D ADirection, TPoint3D AMirror, TPoint3D ANormal,
                              float AMirrorSize) {
  TMirrorView R;
  TPoint3D P = AMirror;
  // When the ray misses the plane, the mirror's own position stands in as the focus point.
  if (!RayCastPlaneIntersect(ACamera, ADirection.Normalize(), AMirror, ANormal, P)) P = AMirror;
  const float Dist = (P - ACamera).Length();
  const TPoint3D V = (P - ACamera).Normalize();
  const TPoint3D N = -ANormal.Normalize();
  // Viewing along the normal instead of against it leaves the result invalid, with Valid still
  // false.
  if (N.DotProduct(V) <= 0) return R;
  const TPoint3D Reflected = V - N * (2 * V.DotProduct(N));
  R.Eye = P - Reflected * Dist;
  R.Focus = P;
  R.AngleOfView = static_cast<float>(2 * std::atan((AMirrorSize / 2) / Dist) * 180 / std::numbers::pi);
  const TPoint3D Look = (P - R.Eye).Normalize();
  // Looking almost straight along Y would make a Y-up look-at degenerate, so Z is used as up
  // there.
  const TPoint3D Up = std::fabs(Look.Y) > 0.999f ? TPoint3D{0, 0, 1} : TPoint3D{0, 1, 0};
  R.View = TMatrix3D::CreateLookAtRH(R.Eye, P, Up);
  R.Valid = true;
  return R;
}

TVorlaneRenderPassReflection::TVorlaneRenderPassReflection(TComponent* AOwner, std::string AId)
    : TVorlaneRenderPassController(AOwner, std::move(AId)) {}

TVorlaneRenderPassReflection::~TVorlaneRenderPassReflection() = default;

void TVorlaneRenderPassReflection::BeforeDestruction() {
  // Freed between its set-up and its end (by an object it draws): the viewport
  // gets back the camera it had before the pass, as the end would have given it.
  if (Viewport() != nullptr) Viewport()->ReturnCamera(this);
  TVorlaneRenderPassController::BeforeDestruction();
}

void TVorlaneRenderPassReflection::AfterConstruction() {
  TVorlaneRenderPassController::AfterConstruction();
  SetType(TRenderPassType::Pre);
  SetMethod(TRenderPassMethod::RenderListToFBO);
  // The pass camera has no owner and is not stored; FPassCamera alone holds it.
  FPassCamera = Create<TVorlaneCamera>(nullptr);
  FPassCamera->SetStored(false);
  FMirrorPosition = std::make_unique<TPosition3D>(TPoint3D{0, 0, 0});
  FMirrorNormal = std::make_unique<TPosition3D>(TPoint3D{0, -1, 0});
  FMirrorNormal->SetPoint({0, -1, 0});
  FMirrorSize = 10.0f;
  FAngleOfView = 45;
}

TComponent* TVorlaneRenderPassReflection::PassCameraComponent() const noexcept { return FPassCamera.get(); }

void TVorlaneRenderPassReflection::SetCamera(TCamera* AValue) {
  // Free notification lets Notification clear the pointer when the camera is freed; only a
  // replaced camera is unsubscribed.
  if (FOrigCamera != nullptr && FOrigCamera != AValue) RemoveFreeNotification(FOrigCamera);
  FOrigCamera = AValue;
  if (AValue != nullptr) FreeNotification(AValue);
}

void TVorlaneRenderPassReflection::SetTarget(TControl3D* AValue) {
  if (FTarget != nullptr && FTarget != AValue) RemoveFreeNotification(FTarget);
  FTarget = AValue;
  if (AValue != nullptr) FreeNotification(AValue);
}

void TVorlaneRenderPassReflection::SetMirrorPosition(TPoint3D AValue) { FMirrorPosition->SetPoint(AValue); }

// The normal is kept at unit length so that the clip-plane distance in DoBeginSetup comes out in
// world units.
void TVorlaneRenderPassReflection::SetMirrorNormal(TPoint3D AValue) { FMirrorNormal->SetPoint(AValue.Normalize()); }

void TVorlaneRenderPassReflection::Notification(TComponent* AComponent, TOperation AOperation) {
  TVorlaneRenderPassController::Notification(AComponent, AOperation);
  if (AOperation != TOperation::opRemove) return;
  if (AComponent == FOrigCamera) FOrigCamera = nullptr;
  if (AComponent == FTarget) FTarget = nullptr;
}

// Besides returning the view, this sets FAngleOfView and may move the pass camera; SetupMatrices
// depends on calling it before it reads the angle.
TMatrix3D TVorlaneRenderPassReflection::GetViewMatrix(TContext3D* AContext) {
  auto* C = dynamic_cast<TVorlaneContext*>(AContext);
  const TMatrix3D Original = C != nullptr ? C->OriginalCameraMatrix() : TMatrix3D::Identity();
  const float CurrentAngle = Viewport() != nullptr ? Viewport()->CurrentCameraAngleOfView() : 45.0f;
  if (!FPassCamera) {
    FAngleOfView = CurrentAngle;
    return FlipY() * Original;
  }
  const TPoint3D Eye = ToPoint(FPassCamera->AbsolutePosition());
  const TPoint3D Direction = FPassCamera->Target() != nullptr
                                 ? ToPoint(FPassCamera->Target()->AbsolutePosition()) - Eye
                                 : ToPoint(FPassCamera->AbsoluteDirection());
  const TMirrorView Mirror =
      ComputeMirrorView(Eye, Direction, FMirrorPosition->Point(), FMirrorNormal->Point(), FMirrorSize);
  if (!Mirror.Valid) {
    // Looking away from the mirror: the flipped original view; the pass camera stays where it was.
    FAngleOfView = CurrentAngle;
    return FlipY() * Original;
  }
  FAngleOfView = Mirror.AngleOfView;
  FPassCamera->SetAbsolutePosition(TVector3D::Create(Mirror.Eye));
  return Mirror.View;
}

TMatrix3D TVorlaneRenderPassReflection::GetProjectionMatrix(TContext3D* AContext) {
  // Before SetupMatrices has run, the base projection is used; afterwards, the last mirror
  // projection.
  if (FHasMirrorProjection) return FMirrorProjection;
  return TVorlaneRenderPassController::GetProjectionMatrix(AContext);
}

void TVorlaneRenderPassReflection::SetupMatrices(TContext3D* AContext) {
  if (AContext == nullptr) return;
  const TMatrix3D View = GetViewMatrix(AContext);
  AContext->SetCameraMatrix(View);
  AContext->SetCameraAngleOfView(FAngleOfView);
  // The projection is taken once the mirror's angle of view is in place, so
  // that the texture matrix matches what is drawn.
  FMirrorProjection = AContext->CurrentProjectionMatrix();
  FHasMirrorProjection = true;
  SetTextureMatrix(View * FMirrorProjection);
}

// Order matters: the mirror follows the target, then the camera is copied and lent, then the
// context states and clip plane are set, and last the matrices.
void TVorlaneRenderPassReflection::DoBeginSetup(int ACount, TRenderPass* APass) {
  const TGuardedPtr<TVorlaneRenderPassController> Self(this);
  TVorlaneRenderPassController::DoBeginSetup(ACount, APass);
  // The pass's begin-setup handler may have freed it.
  if (Self == nullptr) return;
  TVorlaneContext* C = RendererContext();
  if (C == nullptr) return;
  if (FTarget != nullptr) FMirrorPosition->SetPoint(FTarget->Position()->Point());
  if (Viewport() != nullptr) {
    // With no camera assigned, the viewport's current one is adopted and kept for later set-ups.
    if (FOrigCamera == nullptr) SetCamera(Viewport()->CurrentCamera());
    if (FOrigCamera != nullptr && FPassCamera) {
      FPassCamera->AssignFrom(FOrigCamera);
      // Given back at the end, or when the pass leaves the viewport or goes first.
      Viewport()->LendCamera(this, FPassCamera.get());
    }
  }
  if (FPassCamera) {
    C->SetCameraMatrix(FPassCamera->CameraMatrix());
    C->SetCameraAngleOfView(FPassCamera->AngleOfView());
  }
  C->SetContextStates({TContextState::csZTestOff, TContextState::csZWriteOff, TContextState::csBackFace});
  const TPoint3D M = FMirrorPosition->Point(), N = FMirrorNormal->Point();
  // The plane N·X − M·N = 0 passes through the mirror position M along the unit normal.
  C->ActivateClipPlane(0, TPlaneF::Create(N, -M.DotProduct(N)));
  SetupMatrices(C);
}

void TVorlaneRenderPassReflection::DoEndSetup(int ACount, TRenderPass* APass) {
  if (TVorlaneContext* C = RendererContext()) {
    // This undoes the clip plane and face state that DoBeginSetup set, before the base end-setup
    // runs.
    C->DeactivateClipPlane(0);
    C->SetContextState(TContextState::csFrontFace);
    // The viewport keeps the camera it had before the pass.
    if (Viewport() != nullptr) Viewport()->ReturnCamera(this);
  }
  TVorlaneRenderPassController::DoEndSetup(ACount, APass);
}

} // namespace Vorlane
