// The viewport's scene: camera choice, lights, render list, culling and picking.

#include "Vorlane.Viewport.h"

#include "Vorlane.Context.h"
#include "Vorlane.Platform.SysUtils.h"

#include <algorithm>

namespace Vorlane {

TVorlaneViewport* TVorlaneViewport::ViewportOf(TComponent*) { return nullptr; }

void TVorlaneViewport::ForEachOwned3D(TComponent*, const std::function<void(TComponent*)>&) {}

void TVorlaneViewport::CreateDesignRig() {}

void TVorlaneViewport::SetCamera(TCamera* AValue) { FCamera = AValue; }

void TVorlaneViewport::SetUsingDesignCamera(bool AValue) { FUsingDesignCamera = AValue; }

TCamera* TVorlaneViewport::CurrentCamera() const { return nullptr; }

TMatrix3D TVorlaneViewport::CurrentCameraMatrix() const { return TMatrix3D::Identity(); }

float TVorlaneViewport::CurrentCameraAngleOfView() const { return 45.0f; }

void TVorlaneViewport::ResetDesignCamera() {}

TLight* TVorlaneViewport::Light(int AIndex) const {
  if (AIndex < 0 || AIndex >= LightCount()) throw EArgumentOutOfRangeException("Argument out of range");
  return FLights[static_cast<std::size_t>(AIndex)];
}

void TVorlaneViewport::AddLight(TLight* ALight) { FLights.push_back(ALight); }

void TVorlaneViewport::RemoveLight(TLight* ALight) {
  std::lock_guard Guard(FLock);
  FLights.erase(std::remove(FLights.begin(), FLights.end(), ALight), FLights.end());
}

void TVorlaneViewport::ApplyLightSettings(TContext3D* AContext) {
  auto* C = dynamic_cast<TVorlaneContext*>(AContext);
  if (C == nullptr) return;
  C->ClearLights();
}

void TVorlaneViewport::RebuildRenderingList() {}

void TVorlaneViewport::UpdateRenderingList() {
  std::lock_guard Guard(FLock);
  FRenderingList.clear();
}

void TVorlaneViewport::RenderRenderList(PRenderContext ARenderContext) { WalkList(ARenderContext, -1); }

void TVorlaneViewport::RenderRenderListByMode(bool AOpaque) { WalkList(nullptr, AOpaque ? 1 : 0); }

void TVorlaneViewport::WalkList(PRenderContext, int) {}

void TVorlaneViewport::WalkChildren(TFmxObject*) {}

void TVorlaneViewport::AttachScene(TFmxObject*, bool) {}

TControl3D* TVorlaneViewport::RayCastIntersect(TPointF) { return nullptr; }

TPoint3D TVorlaneViewport::ScreenToWorld(TPointF) const { return {0, 0, 0}; }

TPointF TVorlaneViewport::WorldToScreen(TPoint3D) const { return {0, 0}; }

void TVorlaneViewport::MouseDown(TMouseButton AButton, bool AShift, float AX, float AY) {
  if (OnMouseDown) OnMouseDown(this, AButton, AShift, AX, AY);
}

void TVorlaneViewport::MouseMove(bool, bool, bool AShift, float AX, float AY) {
  if (OnMouseMove) OnMouseMove(this, AShift, AX, AY);
}

void TVorlaneViewport::MouseUp(TMouseButton AButton, bool AShift, float AX, float AY) {
  if (OnMouseUp) OnMouseUp(this, AButton, AShift, AX, AY);
}

void TVorlaneViewport::MouseWheel(bool AShift, int AWheelDelta) {
  if (OnMouseWheel) OnMouseWheel(this, AShift, AWheelDelta);
}

void TVorlaneViewport::DoAddObject(TFmxObject* AObject) { TFmxObject::DoAddObject(AObject); }

void TVorlaneViewport::DoRemoveObject(TFmxObject* AObject) { TFmxObject::DoRemoveObject(AObject); }

void TVorlaneViewport::Notification(TComponent* AComponent, TOperation AOperation) {
  TFmxObject::Notification(AComponent, AOperation);
  if (AOperation != TOperation::opRemove) return;
  if (std::find(FRenderPasses.begin(), FRenderPasses.end(), AComponent) != FRenderPasses.end()) {
    CleanupRenderPasses(AComponent);
  }
}

} // namespace Vorlane
