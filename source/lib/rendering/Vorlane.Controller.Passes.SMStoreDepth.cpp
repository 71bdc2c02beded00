/*
 * Computes shadow-map views from a light and ties a depth pass to that light.
 * ShadowLightViewMatrix builds a look-at from the light's description; when a frustum rejects the
 * light's position, it moves the eye along a ray onto the rejecting plane. The light lives in the
 * material source, which must also be a TShadowLightHolder. The free helpers read, set and use it,
 * so the VSM pass shares them. Setting a light registers a free notification, and Notification
 * clears the light on removal, which returns GetViewMatrix to the inherited camera view.
 */
#include "Vorlane.Controller.Passes.SMStoreDepth.h"

#include "Vorlane.Context.Frustum.h"
#include "Vorlane.Platform.Objects3D.h"
#include "Vorlane.Viewport.h"

#include <cmath>

namespace Vorlane {

VORLANE_DEFINE_CLASS(TSMStoreDepthMaterial, "Vorlane.Controller.Passes.SMStoreDepth") {}
VORLANE_DEFINE_CLASS(TSMStoreDepthMaterialSource, "Vorlane.Controller.Passes.SMStoreDepth") {}
VORLANE_DEFINE_CLASS(TVorlaneRenderPassSMStoreDepth, "Vorlane.Controller.Passes.SMStoreDepth") {
  VORLANE_PROPERTY(Light);
}

namespace {

// (0, -1, 0) serves every light except one that looks straight up or down,
// where it would leave the view without a side axis.
TPoint3D UpFor(TPoint3D ALookDirection) {
  const TPoint3D D = ALookDirection.Normalize();
  // For example, a direction of (0, -1, 0) gives |Y| = 1 and the up vector (0, 0, 1). A direction
  // of (1, -1, 0) normalises to a Y of about -0.707 and keeps (0, -1, 0).
  return std::fabs(D.Y) > 0.999f ? TPoint3D{0, 0, 1} : TPoint3D{0, -1, 0};
}

} // namespace

TMatrix3D ShadowLightViewMatrix(const TLight& ALight, const TVorlaneFrustum* AFrustum) {
  const TLightDescription Desc = ALight.GetLightDescription();
  const TPoint3D Eye = Desc.Position;
  const bool IsPoint = Desc.LightType == TLightType::Point;
  const TPoint3D Ray = IsPoint ? -Eye.Normalize() : -Desc.Direction;
  // The view looks along the light's direction, or at the origin for a point light.
  const TPoint3D Look = IsPoint ? -Eye : Desc.Direction;
  const TPoint3D Up = UpFor(Look);
  // CreateLookAtDirRH looks along the direction it is given.
  auto ViewFrom = [&](TPoint3D AEye) {
    return IsPoint ? TMatrix3D::CreateLookAtRH(AEye, {0, 0, 0}, Up) : TMatrix3D::CreateLookAtDirRH(AEye, Look, Up);
  };
  TMatrix3D View = ViewFrom(Eye);
  if (AFrustum == nullptr) return View;
  TVector3D Plane;
  // An eye inside the frustum keeps the unmoved view; otherwise Plane holds the plane that
  // rejected it.
  if (AFrustum->IsPointInFrustum(Eye, Plane)) return View;
  const TPoint3D Normal{Plane.X, Plane.Y, Plane.Z};
  TPoint3D Hit;
  // Normal * -W lies on the plane N·p + W = 0 for a unit normal: N = (0, 0, 1) and W = -5 give (0,
  // 0, 5). When the ray misses the plane, the view from the original eye is kept.
  if (RayCastPlaneIntersect(Eye, Ray, Normal * -Plane.W, Normal, Hit)) View = ViewFrom(Hit);
  return View;
}

std::unique_ptr<TMaterial> TSMStoreDepthMaterialSource::CreateMaterial() {
  SetHasMaterial(true);
  return Create<TSMStoreDepthMaterial>(this);
}

TVorlaneRenderPassSMStoreDepth::TVorlaneRenderPassSMStoreDepth(TComponent* AOwner, std::string AId)
    : TVorlaneRenderPassCustomDepth(AOwner, std::move(AId)) {}

void TVorlaneRenderPassSMStoreDepth::AfterConstruction() {
  TVorlaneRenderPassCustomDepth::AfterConstruction();
  SetOverwriteViewportSize(true);
  SetViewportSize({1024, 1024});
}

TCustomDepthMaterialSource* TVorlaneRenderPassSMStoreDepth::NewMaterialSource() {
  // The source is owned by the pass, and being a TShadowLightHolder is what lets Light and
  // SetLight keep anything in it.
  return CreateOwned<TSMStoreDepthMaterialSource>(this, this);
}

void TShadowLightHolder::SetLight(TLight* AValue) { FLight = AValue; }

TLight* ShadowPassLight(TCustomDepthMaterialSource* ASource) {
  auto* Holder = dynamic_cast<TShadowLightHolder*>(ASource);
  return Holder != nullptr ? Holder->Light() : nullptr;
}

void SetShadowPassLight(TComponent& APass, TCustomDepthMaterialSource* ASource, TLight* AValue) {
  auto* Holder = dynamic_cast<TShadowLightHolder*>(ASource);
  if (Holder == nullptr) return;
  // The old light stops notifying the pass only when a different light replaces it, so setting the
  // same light again keeps its registration.
  if (Holder->Light() != nullptr && Holder->Light() != AValue) APass.RemoveFreeNotification(Holder->Light());
  Holder->SetLight(AValue);
  if (AValue != nullptr) APass.FreeNotification(AValue);
}

TMatrix3D ShadowPassViewMatrix(const TLight& ALight, TVorlaneViewport* AViewport) {
  if (AViewport == nullptr) return ShadowLightViewMatrix(ALight, nullptr);
  const TVorlaneFrustum Frustum = AViewport->CurrentFrustum();
  return ShadowLightViewMatrix(ALight, &Frustum);
}

TLight* TVorlaneRenderPassSMStoreDepth::Light() const { return ShadowPassLight(FSource); }

void TVorlaneRenderPassSMStoreDepth::SetLight(TLight* AValue) { SetShadowPassLight(*this, FSource, AValue); }

TMatrix3D TVorlaneRenderPassSMStoreDepth::GetViewMatrix(TContext3D* AContext) {
  TLight* L = Light();
  return L != nullptr ? ShadowPassViewMatrix(*L, Viewport()) : TVorlaneRenderPassCustomDepth::GetViewMatrix(AContext);
}

void TVorlaneRenderPassSMStoreDepth::Notification(TComponent* AComponent, TOperation AOperation) {
  TVorlaneRenderPassCustomDepth::Notification(AComponent, AOperation);
  // Clearing the light on removal sends GetViewMatrix back to the inherited camera view instead of
  // a freed light.
  if (AOperation == TOperation::opRemove && AComponent != nullptr && AComponent == Light()) SetLight(nullptr);
}

} // namespace Vorlane
