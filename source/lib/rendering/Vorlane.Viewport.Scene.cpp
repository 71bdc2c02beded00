// The viewport's scene: camera choice and design rig, lights, the flat render
// list with its visibility and frustum test, picking and the screen conversions.

#include "Vorlane.Viewport.h"

#include "Vorlane.Camera.h"
#include "Vorlane.Context.h"
#include "Vorlane.Control.h"
#include "Vorlane.Light.h"
#include "Vorlane.Platform.CallOut.h"
#include "Vorlane.Platform.Objects3D.h"
#include "Vorlane.Platform.SysUtils.h"
#include "Vorlane.Renderer.h"
#include "Vorlane.SkyBox.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Vorlane {

namespace {

constexpr std::intptr_t DesignTag = 0xFFFE;

bool Designing(const TComponent* AComponent) {
  return AComponent->ComponentState().Contains(TComponentStateFlag::csDesigning);
}

/// Sky boxes stand at the front of the render list. Known by type, not by a
/// registered class name: an application need not register the class for
/// streaming to have its sky drawn first.
bool IsSkyBox(const TControl3D* ACtrl) { return dynamic_cast<const TVorlaneSkyBox*>(ACtrl) != nullptr; }

bool TreeDrawsInPhase(const TControl3D* ARoot, bool AOpaque, int ADepth);

/// Whether ACtrl draws in the opaque (AOpaque) or in the translucent phase. A
/// proxy is a second view of its source: it draws each object of its source
/// (the source and its visible descendants) in that object's own phase, by the
/// object's Opaque as it is now, so it draws in every phase one of them draws
/// in. A proxy of a proxy follows the chain; proxies that loop stop after a
/// few steps.
bool DrawsInPhase(const TControl3D* ACtrl, bool AOpaque, int ADepth = 0) {
  const auto* Proxy = dynamic_cast<const TProxyObject*>(ACtrl);
  if (Proxy == nullptr) return ACtrl->Opaque() == AOpaque;
  const TControl3D* Source = Proxy->SourceObject();
  return Source != nullptr && ADepth < 16 && TreeDrawsInPhase(Source, AOpaque, ADepth + 1);
}

bool TreeDrawsInPhase(const TControl3D* ARoot, bool AOpaque, int ADepth) {
  const bool IsProxy = dynamic_cast<const TProxyObject*>(ARoot) != nullptr;
  // A pivot draws nothing in either phase.
  if ((IsProxy || DrawsAtRunTime(ARoot)) && DrawsInPhase(ARoot, AOpaque, ADepth)) return true;
  for (int I = 0; I < ARoot->ChildrenCount(); ++I) {
    const auto* Child = dynamic_cast<const TControl3D*>(ARoot->Children(I));
    if (Child != nullptr && Child->Visible() && ADepth < 16 && TreeDrawsInPhase(Child, AOpaque, ADepth + 1)) {
      return true;
    }
  }
  return false;
}

/// Lights, pivots, cameras and sky boxes are always drawn and never bound the scene.
bool IsHelperObject(const TControl3D* ACtrl) {
  return dynamic_cast<const TLight*>(ACtrl) != nullptr || dynamic_cast<const TDummy*>(ACtrl) != nullptr ||
         dynamic_cast<const TCamera*>(ACtrl) != nullptr || IsSkyBox(ACtrl);
}

bool PassesVisibility(const TControl3D* ACtrl, const TComponentState& AState) {
  if (ACtrl->Visible()) return true;
  return AState.Contains(TComponentStateFlag::csDesigning) && !ACtrl->Locked();
}

TBoundingBox BoxOf(TControl3D* ACtrl) {
  if (auto* Framework = dynamic_cast<TVorlaneControl*>(ACtrl)) return Framework->GetAbsoluteBoundingBox();
  return ACtrl->AbsoluteBoundingBox();
}

} // namespace

// ---- TVorlaneRenderingHelper ------------------------------------------------------------------

bool TVorlaneRenderingHelper::Renderable(TControl3D* ACtrl, const TVorlaneFrustum& AFrustum,
                                         const TComponentState& AComponentState, TBoundingBox& ASceneBounds,
                                         bool AFrustumCulling, bool ACheckVisibility) {
  if (ACtrl == nullptr) return false;
  if (ACheckVisibility && !PassesVisibility(ACtrl, AComponentState)) return false;
  if (IsHelperObject(ACtrl)) return true;
  const TBoundingBox Box = BoxOf(ACtrl);
  if (auto* Framework = dynamic_cast<TVorlaneControl*>(ACtrl)) {
    const bool Test = !AComponentState.Contains(TComponentStateFlag::csDesigning) && AFrustumCulling &&
                      Framework->FrustumCullingCheck();
    if (Test && !AFrustum.IsAABBInFrustum(Box)) return false;
  } else if (!AFrustum.IsAABBInFrustum(Box)) {
    return false;
  }
  ASceneBounds = ASceneBounds.Union(Box);
  return true;
}

void TVorlaneRenderingHelper::UpdateSceneBounds(TControl3D* ACtrl, const TComponentState& AComponentState,
                                                TBoundingBox& ASceneBounds) {
  if (ACtrl == nullptr || !PassesVisibility(ACtrl, AComponentState) || IsHelperObject(ACtrl)) return;
  ASceneBounds = ASceneBounds.Union(BoxOf(ACtrl));
}

// ---- Helpers for passes ----------------------------------------------------------------------

TVorlaneViewport* TVorlaneViewport::ViewportOf(TComponent* AComponent) {
  auto* Ctrl = dynamic_cast<TControl3D*>(AComponent);
  if (Ctrl == nullptr || Ctrl->Viewport() == nullptr) return nullptr;
  return dynamic_cast<TVorlaneViewport*>(Ctrl->Viewport()->GetObject());
}

void TVorlaneViewport::ForEachOwned3D(TComponent* AControl, const std::function<void(TComponent*)>& AProc) {
  if (AControl == nullptr) return;
  for (int I = 0; I < AControl->ComponentCount(); ++I) {
    TComponent* Owned = AControl->Components(I);
    if (dynamic_cast<TControl3D*>(Owned) != nullptr) AProc(Owned);
  }
}

// ---- IViewport3D ------------------------------------------------------------------------------

TFmxObject* TVorlaneViewport::GetObject() { return this; }
TContext3D* TVorlaneViewport::GetContext() { return Context(); }
TCamera* TVorlaneViewport::GetCamera() { return FCamera; }
TCamera* TVorlaneViewport::GetCurrentCamera() { return CurrentCamera(); }
void TVorlaneViewport::SetCurrentCamera(TCamera* ACamera) { SetCamera(ACamera); }
bool TVorlaneViewport::GetUsingDesignCamera() { return FUsingDesignCamera; }
float TVorlaneViewport::GetViewportScale() { return ViewportScale(); }
int TVorlaneViewport::GetLightCount() { return LightCount(); }
TLight* TVorlaneViewport::GetLight(int AIndex) { return Light(AIndex); }
void TVorlaneViewport::NeedRender() { Invalidate(); }

// ---- Camera -----------------------------------------------------------------------------------

void TVorlaneViewport::CreateDesignRig() {
  auto* Controller = CreateOwned<TVorlaneSmoothCameraController>(this);
  Controller->SetName("DesignCameraTarget");
  Controller->SetTag(DesignTag);
  Controller->SetStored(false);
  Controller->SetEnabled(false);
  Controller->SetParent(this);
  auto* Camera = CreateOwned<TCamera>(Controller);
  Camera->SetName("DesignCamera");
  Camera->SetTag(DesignTag);
  Camera->SetStored(false);
  Controller->SetCamera(Camera);
  Controller->SetLocked(true);
  Camera->SetLocked(true);
  FDesignCameraX = Controller;
  FDesignCamera = Camera;
  // The two design properties steer the rig, reached weakly: anyone may free
  // it, and a value written after it went stays in the property alone.
  FDesignPosition = std::make_unique<TPosition3D>();
  FDesignRotationAngle = std::make_unique<TPosition3D>();
  const auto Rig = [this] { return dynamic_cast<TControl3D*>(FDesignCameraX.Get()); };
  FDesignPosition->OnChange = [this, Rig](TObject*) {
    if (TControl3D* R = Rig()) R->Position()->SetPoint(FDesignPosition->Point());
  };
  FDesignRotationAngle->OnChange = [this, Rig](TObject*) {
    TControl3D* R = Rig();
    if (R == nullptr) return;
    R->ResetRotationAngle();
    R->RotationAngle()->SetPoint(FDesignRotationAngle->Point());
  };
  FDesignRotationAngle->OnChangeX = [this, Rig](TObject*) {
    if (TControl3D* R = Rig()) R->RotationAngle()->SetX(FDesignRotationAngle->X());
  };
  FDesignRotationAngle->OnChangeY = [this, Rig](TObject*) {
    if (TControl3D* R = Rig()) R->RotationAngle()->SetY(FDesignRotationAngle->Y());
  };
  FDesignRotationAngle->OnChangeZ = [this, Rig](TObject*) {
    if (TControl3D* R = Rig()) R->RotationAngle()->SetZ(FDesignRotationAngle->Z());
  };
  // The rig takes the mouse while the design camera is in use.
  Controller->SetEnabled(true);
}

void TVorlaneViewport::SetCamera(TCamera* AValue) {
  if (AValue == FCamera) return;
  if (FCamera != nullptr) RemoveFreeNotification(FCamera);
  FCamera = AValue == FDesignCamera ? nullptr : AValue;
  if (FCamera != nullptr) FreeNotification(FCamera);
  if (Context() != nullptr && !FUsingDesignCamera && !Designing(this)) Invalidate();
}

void TVorlaneViewport::LendCamera(TComponent* APass, TCamera* ACamera) {
  ReturnCamera(APass);
  FCameraLoans.push_back({APass, ACamera, FCamera});
  SetCamera(ACamera);
}

void TVorlaneViewport::ReturnCamera(const TComponent* APass) {
  // A pass whose end has begun reads null: its loan ends with any other pass's.
  for (std::size_t I = FCameraLoans.size(); I-- > 0;) {
    const TCameraLoan Loan = FCameraLoans[I];
    if (Loan.Pass != nullptr && Loan.Pass.Get() != APass) continue;
    FCameraLoans.erase(FCameraLoans.begin() + static_cast<std::ptrdiff_t>(I));
    // A camera set by someone else during the pass stays.
    if (FCamera == Loan.Lent) SetCamera(Loan.Before);
  }
}

void TVorlaneViewport::SetUsingDesignCamera(bool AValue) {
  if (AValue == FUsingDesignCamera) return;
  FUsingDesignCamera = AValue;
  if (auto* Controller = dynamic_cast<TVorlaneSmoothCameraController*>(FDesignCameraX.Get())) Controller->SetEnabled(AValue);
  if (Context() != nullptr) Invalidate();
}

TCamera* TVorlaneViewport::CurrentCamera() const {
  if (FCamera != nullptr && !FUsingDesignCamera && !Designing(this)) return FCamera;
  return FDesignCamera;
}

TMatrix3D TVorlaneViewport::CurrentCameraMatrix() const {
  TCamera* Camera = CurrentCamera();
  return Camera != nullptr ? Camera->CameraMatrix() : TMatrix3D::Identity();
}

float TVorlaneViewport::CurrentCameraAngleOfView() const {
  TCamera* Camera = CurrentCamera();
  return Camera != nullptr ? Camera->AngleOfView() : 45.0f;
}

void TVorlaneViewport::ResetDesignCamera() {
  auto* Controller = dynamic_cast<TControl3D*>(FDesignCameraX.Get());
  if (!FEditMode || FDesignCamera == nullptr || Controller == nullptr) return;
  BeginUpdate();
  Controller->SetAbsolutePosition({0, 0, 0, 1});
  Controller->ResetRotationAngle();
  FDesignCamera->ResetRotationAngle();
  FDesignCamera->Position()->SetPoint({0, -5, -20});
  EndUpdate();
  Invalidate();
}

// ---- Lights -----------------------------------------------------------------------------------

TLight* TVorlaneViewport::Light(int AIndex) const {
  if (AIndex < 0 || AIndex >= LightCount()) throw EArgumentOutOfRangeException("Argument out of range");
  return FLights[static_cast<std::size_t>(AIndex)];
}

void TVorlaneViewport::AddLight(TLight* ALight) {
  if (std::find(FLights.begin(), FLights.end(), ALight) == FLights.end()) FLights.push_back(ALight);
}

void TVorlaneViewport::RemoveLight(TLight* ALight) {
  std::lock_guard Guard(FLock);
  FLights.erase(std::remove(FLights.begin(), FLights.end(), ALight), FLights.end());
}

void TVorlaneViewport::ApplyLightSettings(TContext3D* AContext) {
  auto* C = dynamic_cast<TVorlaneContext*>(AContext);
  if (C == nullptr) return;
  C->ClearLights();
  // A framework light carries more than the platform's description (intensity,
  // ambient, specular, attenuation, scattering): it goes in through its own record.
  for (TLight* L : FLights) {
    if (const auto* Framework = dynamic_cast<const TVorlaneLight*>(L))
      C->AddLight(Framework->LightDescriptionEx());
    else
      C->AddLight(L->GetLightDescription());
  }
}

// ---- Render list ------------------------------------------------------------------------------

void TVorlaneViewport::RebuildRenderingList() {
  std::lock_guard Guard(FLock);
  if (ChildrenCount() == 0 || IsUpdating()) return;
  FRenderingList.clear();
  for (int I = 0; I < ChildrenCount(); ++I) {
    auto* Ctrl = dynamic_cast<TControl3D*>(Children(I));
    if (Ctrl == nullptr) continue;
    if (IsSkyBox(Ctrl)) FRenderingList.insert(FRenderingList.begin(), Ctrl);
    else FRenderingList.push_back(Ctrl);
  }
}

void TVorlaneViewport::WalkChildren(TFmxObject* AParent) {
  for (int I = 0; I < AParent->ChildrenCount(); ++I) {
    auto* Ctrl = dynamic_cast<TControl3D*>(AParent->Children(I));
    if (Ctrl == nullptr) continue;
    if (IsSkyBox(Ctrl)) FRenderingList.insert(FRenderingList.begin(), Ctrl);
    else FRenderingList.push_back(Ctrl);
    if (Ctrl->Visible()) WalkChildren(Ctrl);
  }
}

void TVorlaneViewport::UpdateRenderingList() {
  std::lock_guard Guard(FLock);
  FRenderingList.clear();
  if (ChildrenCount() == 0 || IsUpdating()) return;
  WalkChildren(this);
}

void TVorlaneViewport::RenderRenderList(PRenderContext ARenderContext) { WalkList(ARenderContext, -1); }

void TVorlaneViewport::RenderRenderListByMode(bool AOpaque) { WalkList(nullptr, AOpaque ? 1 : 0); }

bool TVorlaneViewport::HasTranslucentObjects() {
  // At design time cameras, lights and dummies draw their outlines.
  if (Designing(this)) return true;
  std::lock_guard Guard(FLock);
  // A pivot that draws (the camera controller's marker) is translucent like any other object.
  return std::any_of(FRenderingList.begin(), FRenderingList.end(), [](TControl3D* C) {
    return C != nullptr && C->Visible() && DrawsAtRunTime(C) && DrawsInPhase(C, false);
  });
}

void TVorlaneViewport::WalkList(PRenderContext, int AMode) {
  std::lock_guard Guard(FLock);
  if (FRenderingList.empty()) return;
  // Weak: an object's handler, drawn below, may free the pass this walk draws for.
  TGuardedPtr<TVorlaneRenderPassController> Controller;
  TContext3D* Ctx = Context();
  if (Ctx != nullptr) {
    const TMatrix3D View = Ctx->CurrentCameraMatrix();
    FFrustum = TVorlaneFrustum::Create(Ctx->CurrentProjectionMatrix(), View, View.EyePosition());
    if (auto* C = dynamic_cast<TVorlaneContext*>(Ctx)) {
      C->SetFrustum(FFrustum);
      if (TRenderPass* Pass = C->CurrentPass()) Controller = dynamic_cast<TVorlaneRenderPassController*>(Pass->Controller());
      C->SetSceneBoundary(FSceneBounds);
    }
  }
  const bool ForPass = Controller != nullptr;
  TBoundingBox Running{};
  // The walk goes over the list as the frame found it: a handler drawn below may
  // free objects (the list loses them and is rebuilt), and each of those reads
  // null here, while every object that still lives keeps its turn.
  const std::vector<TGuardedPtr<TControl3D>> List = FRenderingList;
  for (const TGuardedPtr<TControl3D>& Entry : List) {
    // The pass went while an object drew into it: it draws no more.
    if (ForPass && Controller == nullptr) return;
    TControl3D* Ctrl = Entry.Get();
    if (Ctrl == nullptr) continue;
    if (AMode >= 0 && !DrawsInPhase(Ctrl, AMode == 1)) continue;
    if (Controller != nullptr && Controller->IsControlIgnored(Ctrl)) continue;
    if (TVorlaneRenderingHelper::Renderable(Ctrl, FFrustum, ComponentState(), Running, FFrustumCulling, true)) {
      // In a phase of the main pass a proxy draws only its source's objects of that phase.
      auto* Proxy = dynamic_cast<TProxyObject*>(Ctrl);
      if (Proxy != nullptr && AMode >= 0) Proxy->RenderPhase(AMode == 1);
      else Ctrl->RenderInternal();
    }
  }
}

void TVorlaneViewport::AttachScene(TFmxObject* AObject, bool AAttach) {
  if (auto* Ctrl = dynamic_cast<TControl3D*>(AObject)) Ctrl->SetNewViewport(AAttach ? this : nullptr);
}

void TVorlaneViewport::DoAddObject(TFmxObject* AObject) {
  TFmxObject::DoAddObject(AObject);
  AttachScene(AObject, true);
  RebuildRenderingList();
  auto* Camera = dynamic_cast<TCamera*>(AObject);
  if (Designing(this) && Camera != nullptr && Camera->Tag() != DesignTag) SetCamera(Camera);
}

void TVorlaneViewport::DoRemoveObject(TFmxObject* AObject) {
  TFmxObject::DoRemoveObject(AObject);
  AttachScene(AObject, false);
  RebuildRenderingList();
  Invalidate();
}

void TVorlaneViewport::Notification(TComponent* AComponent, TOperation AOperation) {
  TFmxObject::Notification(AComponent, AOperation);
  if (AOperation != TOperation::opRemove) return;
  if (FCamera != nullptr && AComponent == static_cast<TComponent*>(FCamera.Get())) FCamera = nullptr;
  if (AComponent == static_cast<TComponent*>(FDesignCamera.Get())) FDesignCamera = nullptr;
  if (AComponent == FDesignCameraX) FDesignCameraX = nullptr;
  if (FRenderer) FRenderer->ForgetSubPass(AComponent);
  ReturnCamera(AComponent);
  FRenderingList.erase(std::remove_if(FRenderingList.begin(), FRenderingList.end(),
                                      [&](TControl3D* C) { return C == nullptr || static_cast<TComponent*>(C) == AComponent; }),
                       FRenderingList.end());
  // A pass that went reads null in the list from the start of its end.
  std::erase_if(FRenderPasses, [](const TGuardedPtr<TComponent>& P) { return P == nullptr; });
  if (std::find(FRenderPasses.begin(), FRenderPasses.end(), AComponent) != FRenderPasses.end()) {
    CleanupRenderPasses(AComponent);
  }
}

// ---- Picking ----------------------------------------------------------------------------------

TControl3D* TVorlaneViewport::RayCastIntersect(TPointF AP) { return PickWalk(AP); }

TControl3D* TVorlaneViewport::PickWalk(TPointF AP) {
  TContext3D* Ctx = MainContext();
  if (Ctx == nullptr) return nullptr;
  // The last frame's list may name an object freed since (one owned elsewhere, of
  // which this viewport hears nothing): the pick walks the scene as it is now.
  UpdateRenderingList();
  const TBoundingBox FrustumBox = FFrustum.ToBoundingBox();
  const float Scale = ViewportScale();
  TVector3D RayPos, RayDir;
  Ctx->Pick(AP.X * Scale, AP.Y * Scale, TProjection::Camera, RayPos, RayDir);
  // Weak: the nearest object found so far is pinned by no later ray test.
  TGuardedPtr<TControl3D> Best;
  double BestDistance = std::numeric_limits<double>::infinity();
  // A copy: the list is rebuilt when the scene changes.
  const std::vector<TGuardedPtr<TControl3D>> List = FRenderingList;
  for (const TGuardedPtr<TControl3D>& Entry : List) {
    TControl3D* Ctrl = Entry.Get();
    if (Ctrl == nullptr) continue;
    const bool Visible = Ctrl->Visible() || (Designing(Ctrl) && !Ctrl->Locked());
    if (!Visible || !Ctrl->HitTest() || !Ctrl->HandlesMouse()) continue;
    if (!IsHelperObject(Ctrl)) {
      const TBoundingBox Box = BoxOf(Ctrl);
      const bool Overlaps = Box.Left <= FrustumBox.Right && Box.Right >= FrustumBox.Left &&
                            Box.Top <= FrustumBox.Bottom && Box.Bottom >= FrustumBox.Top &&
                            Box.Near <= FrustumBox.Far && Box.Far >= FrustumBox.Near;
      if (!FrustumBox.IsEmpty() && !Overlaps) continue;
    } else {
      continue; // helpers are never picked
    }
    const TVector3D LocalPos = Ctrl->AbsoluteToLocalVector({RayPos.X, RayPos.Y, RayPos.Z, 1});
    const TVector3D LocalDir = Ctrl->AbsoluteToLocalDirection({RayDir.X, RayDir.Y, RayDir.Z, 0});
    TVector3D Hit;
    bool Hits = false;
    CallOut({.Event = "RayCastIntersect", .Sender = Ctrl},
            [&] { Hits = Ctrl->RayCastIntersect(LocalPos, LocalDir, Hit); });
    if (!Hits) continue;
    const TMatrix3D& M = Ctrl->AbsoluteMatrix();
    const TPoint3D World{Hit.X * M.m11 + Hit.Y * M.m21 + Hit.Z * M.m31 + M.m41,
                         Hit.X * M.m12 + Hit.Y * M.m22 + Hit.Z * M.m32 + M.m42,
                         Hit.X * M.m13 + Hit.Y * M.m23 + Hit.Z * M.m33 + M.m43};
    const double DX = World.X - RayPos.X, DY = World.Y - RayPos.Y, DZ = World.Z - RayPos.Z;
    const double Distance = std::sqrt(DX * DX + DY * DY + DZ * DZ);
    if (Distance < BestDistance) {
      BestDistance = Distance;
      Best = Ctrl;
    }
  }
  TControl3D* Hit = Best.Get();
  if (Hit == nullptr) return nullptr;
  Hit->OnMouseMove.Call({.Event = "OnMouseMove", .Sender = Hit}, Hit, false, AP.X, AP.Y,
                             RayPos, RayDir);
  return Hit;
}

TControl3D* TVorlaneViewport::ObjectAtPoint(TPointF AP) {
  if (MainContext() == nullptr) return nullptr;
  const float Scale = ViewportScale();
  const TPointF P{AP.X * Scale, AP.Y * Scale};
  const bool Designing = ComponentState().Contains(TComponentStateFlag::csDesigning);
  for (const TProjection Projection : {TProjection::Screen, TProjection::Camera}) {
    // One nearest distance for the pass: a child accepts only hits nearer than
    // every hit found before it, so the last answer is the nearest one.
    float Nearest = 65535;
    TControl3D* Result = nullptr;
    for (int I = ChildrenCount() - 1; I >= 0; --I) {
      auto* Child = dynamic_cast<TControl3D*>(Children(I));
      if (Child == nullptr || Child->Projection() != Projection) continue;
      if (!Child->Visible() && !Designing) continue;
      TVector3D RayPos, RayDir;
      TPoint3D Hit;
      if (TControl3D* Found = ObjectAtPointEx(Child, P, RayPos, RayDir, Hit, Nearest)) Result = Found;
    }
    if (Result != nullptr) return Result;
  }
  return nullptr;
}

TControl3D* TVorlaneViewport::FindTarget(TPointF AP) { return ObjectAtPoint(AP); }

TPoint3D TVorlaneViewport::ScreenToWorld(TPointF APoint2D) const {
  auto* C = dynamic_cast<TVorlaneContext*>(MainContext());
  if (C == nullptr) return {0, 0, 0};
  TCamera* Camera = CurrentCamera();
  // Screen points are the control's logical points, as picking takes them; the
  // context works in the picture's pixels.
  const float Scale = ViewportScale();
  return C->ScreenToWorld({APoint2D.X * Scale, APoint2D.Y * Scale},
                          Camera != nullptr ? Camera->Projection() : TProjection::Camera);
}

TPointF TVorlaneViewport::WorldToScreen(TPoint3D APoint3D) const {
  TContext3D* C = MainContext();
  if (C == nullptr) return {0, 0};
  TCamera* Camera = CurrentCamera();
  const TPoint3D P = C->WorldToScreen(Camera != nullptr ? Camera->Projection() : TProjection::Camera, APoint3D);
  const float Scale = ViewportScale();
  return {P.X / Scale, P.Y / Scale};
}

// ---- Mouse ------------------------------------------------------------------------------------

void TVorlaneViewport::MouseDown(TMouseButton AButton, bool AShift, float AX, float AY) {
  auto* Rig = dynamic_cast<TVorlaneSmoothCameraController*>(FDesignCameraX.Get());
  if (FUsingDesignCamera && Rig != nullptr) {
    Rig->MouseDown(static_cast<TCameraMouseButton>(AButton), AShift, AX, AY);
  }
  OnMouseDown.Call({.Event = "OnMouseDown", .Sender = this}, this, AButton, AShift, AX, AY);
}

void TVorlaneViewport::MouseMove(bool ALeft, bool ARight, bool AShift, float AX, float AY) {
  auto* Rig = dynamic_cast<TVorlaneSmoothCameraController*>(FDesignCameraX.Get());
  if (FUsingDesignCamera && Rig != nullptr) Rig->MouseMove(ALeft, ARight, AShift, AX, AY);
  OnMouseMove.Call({.Event = "OnMouseMove", .Sender = this}, this, AShift, AX, AY);
}

void TVorlaneViewport::MouseUp(TMouseButton AButton, bool AShift, float AX, float AY) {
  auto* Rig = dynamic_cast<TVorlaneSmoothCameraController*>(FDesignCameraX.Get());
  if (FUsingDesignCamera && Rig != nullptr) Rig->MouseUp();
  OnMouseUp.Call({.Event = "OnMouseUp", .Sender = this}, this, AButton, AShift, AX, AY);
}

void TVorlaneViewport::MouseWheel(bool AShift, int AWheelDelta) {
  auto* Rig = dynamic_cast<TVorlaneSmoothCameraController*>(FDesignCameraX.Get());
  if (FUsingDesignCamera && Rig != nullptr) Rig->MouseWheel(AShift, AWheelDelta);
  OnMouseWheel.Call({.Event = "OnMouseWheel", .Sender = this}, this, AShift, AWheelDelta);
}

} // namespace Vorlane
