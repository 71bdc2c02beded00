/*
 * Registers the published properties and copied fields of the framework camera and the smooth
 * camera controller, and implements both. The camera keeps a definition, its clipping planes and a
 * flag raised on every matrix change. In the controller, mouse and wheel handlers only add to
 * Impulse and ShiftImpulse. The owned timer runs DoTimer, which measures the elapsed time and
 * feeds each impulse through Step, so through DampStep between the two modify events. It moves the
 * controller first, then turns it, then moves the camera up and down and zooms. Because those
 * events call out, a guarded self pointer and FIsUpdating let a step stop halfway.
 */
#include "Vorlane.Camera.h"

#include "Vorlane.Control.h"
#include "Vorlane.DefTypes.Lights.h"
#include "Vorlane.DefTypes.Mesh.h"
#include "Vorlane.Mesh.h"
#include "Vorlane.Platform.CallOut.h"
#include "Vorlane.Platform.FreeLater.h"
#include "Vorlane.Platform.Timers.h"
#include "Vorlane.Scene.Lines.h"
#include "Vorlane.Utils.Math.h"

#include <cmath>

namespace Vorlane {

VORLANE_DEFINE_CLASS(TVorlaneCamera, "Vorlane.Camera") {
  VORLANE_PROPERTY(FOV);
  VORLANE_PROPERTY(NearPlane);
  VORLANE_PROPERTY(FarPlane);
  B.Factory([](TComponent* AOwner) -> std::unique_ptr<TObject> { return Create<TVorlaneCamera>(AOwner); });
}

// A copy shares a loaded definition; a camera's own definition stays its own.
VORLANE_DEFINE_FIELDS(TVorlaneCamera) {
  F.Object("FDef", &TVorlaneCamera::FDef).OwnedWhen([](const TVorlaneCamera& A) { return A.FDef == A.FSelfDef.get(); });
  VORLANE_OBJECT_FIELD(FSelfDef);
  VORLANE_VALUE_FIELD(FUpdateNeeded);
  VORLANE_VALUE_FIELD(FNearPlane);
  VORLANE_VALUE_FIELD(FFarPlane);
}
VORLANE_DEFINE_CLASS(TVorlaneSmoothCameraController, "Vorlane.Camera") {
  VORLANE_PROPERTY(Types);
  VORLANE_PROPERTY(ImpulseLimitRotate);
  VORLANE_PROPERTY(ImpulseLimitUpAndDown);
  VORLANE_PROPERTY(ImpulseLimitZoom);
  VORLANE_PROPERTY(IntensityRotate);
  VORLANE_PROPERTY(IntensityUpAndDown);
  VORLANE_PROPERTY(IntensityZoom);
  VORLANE_PROPERTY(DampingRotate);
  VORLANE_PROPERTY(DampingUpAndDown);
  VORLANE_PROPERTY(DampingZoom);
  VORLANE_PROPERTY(LimitRotationMin);
  VORLANE_PROPERTY(LimitRotationMax);
  VORLANE_PROPERTY(LimitUpAndDownMin);
  VORLANE_PROPERTY(LimitUpAndDownMax);
  VORLANE_PROPERTY(LimitZoomMin);
  VORLANE_PROPERTY(LimitZoomMax);
  VORLANE_FIELD_PROPERTY(ShiftImpulseLimit);
  VORLANE_FIELD_PROPERTY(ShiftDamping);
  VORLANE_FIELD_PROPERTY(ShiftIntensity);
  VORLANE_PROPERTY(Camera);
  VORLANE_PROPERTY(ShowController);
  VORLANE_PROPERTY(Interval);
  VORLANE_PROPERTY(Enabled);
  VORLANE_FIELD_PROPERTY(Impulse, TMemberVisibility::mvPublic);
  VORLANE_FIELD_PROPERTY(ShiftImpulse, TMemberVisibility::mvPublic);
  B.Factory([](TComponent* AOwner) -> std::unique_ptr<TObject> {
    return Create<TVorlaneSmoothCameraController>(AOwner);
  });
}

// ---- TVorlaneCamera ----

TVorlaneCamera::TVorlaneCamera(TComponent* AOwner) : TCamera(AOwner) {}

TVorlaneCamera::~TVorlaneCamera() = default;

void TVorlaneCamera::AfterConstruction() {
  TCamera::AfterConstruction();
  if (FDef == nullptr) {
    TCustomDef* OwnerDef = nullptr;
    if (auto* Mesh = dynamic_cast<TVorlaneMesh*>(Owner())) OwnerDef = Mesh->Def();
    FSelfDef = std::make_unique<TCameraDef>(OwnerDef);
    FDef = FSelfDef.get();
  }
  // The planes are reset here whether or not a definition was already set.
  FNearPlane = 1.0f;
  FFarPlane = 10000.0f;
}

TMatrix3D TVorlaneCamera::PerspectiveMatrix() const {
  float Aspect = 1;
  // Without a context or with zero height the aspect stays 1; a 1920 x 1080 viewport gives about
  // 1.778.
  if (TContext3D* Ctx = Context(); Ctx && Ctx->Height() > 0) Aspect = float(Ctx->Width()) / float(Ctx->Height());
  // AngleOfView is in degrees; the perspective needs radians.
  return TMatrix3D::CreatePerspectiveFovRH(static_cast<float>(DegToRad(AngleOfView())), Aspect, FNearPlane, FFarPlane);
}

void TVorlaneCamera::AssignFrom(const TCamera* ASource) {
  if (ASource == nullptr) return;
  ResetRotationAngle();
  SetAbsolutePosition(ASource->AbsolutePosition());
  RotationAngle()->SetPoint(ASource->RotationAngle()->Point());
  SetTarget(ASource->Target());
  SetAngleOfView(ASource->AngleOfView());
  // A plain TCamera source leaves the clipping planes and FUpdateNeeded as they were.
  if (const auto* Framework = dynamic_cast<const TVorlaneCamera*>(ASource)) {
    FNearPlane = Framework->FNearPlane;
    FFarPlane = Framework->FFarPlane;
    FUpdateNeeded = true;
  }
}

void TVorlaneCamera::LoadFromDefinition(TCameraDef* ADef) {
  if (ADef == nullptr) return;
  FDef = ADef;
  if (Name().empty()) SetName(ADef->GetQualifiedComponentName());
  // An empty Target gives no target, and so does a found component that is not a TControl3D,
  // through the dynamic_cast.
  SetTarget(dynamic_cast<TControl3D*>(ADef->Target.empty() ? nullptr : FindGlobalComponent(ADef->Target)));
  SetFOV(ADef->FOV);
  FNearPlane = ADef->NearPlane;
  FFarPlane = ADef->FarPlane;
  ApplyLocalMatrix(this, ADef->Transform(), true, true, true, true);
}

void TVorlaneCamera::MatrixChanged() {
  // The flag is raised before the base class handles the change.
  FUpdateNeeded = true;
  TCamera::MatrixChanged();
}

// ---- TVorlaneSmoothCameraController ----

TVorlaneSmoothCameraController::TVorlaneSmoothCameraController(TComponent* AOwner) : TDummy(AOwner) {
  // The timer is owned by the controller, but Notification may still clear FTimer, so every use
  // checks it.
  FTimer = CreateOwned<TTimer>(this);
  FTimer->SetInterval(33);
  FTimer->OnTimer = [this](TObject*) { DoTimer(); };
  // Seeds the clock, so the first step measures from construction (and is clamped to 0.1 s).
  FLastStep = TTimerService::Now();
}

TVorlaneSmoothCameraController::~TVorlaneSmoothCameraController() = default;

void TVorlaneSmoothCameraController::BeforeDestruction() {
  SetCamera(nullptr);
  if (FTimer) FTimer->SetEnabled(false);
  TDummy::BeforeDestruction();
}

void TVorlaneSmoothCameraController::SetCamera(TCamera* AValue) {
  if (FCamera == AValue) return;
  // The old camera must stop notifying this controller, or freeing it later would still reach
  // here.
  if (FCamera) FCamera->RemoveFreeNotification(this);
  FCamera = AValue;
  if (FCamera == nullptr) return;
  FCamera->FreeNotification(this);
  FCamera->SetParent(this);
  FCamera->SetTarget(this);
  // Only a camera within 1e-7 of the origin is moved, so a set position survives.
  if (Point3DIsNearlyZero(FCamera->Position()->Point(), 1e-7f)) FCamera->Position()->SetPoint({0, -10, -25});
}

int TVorlaneSmoothCameraController::Interval() const { return FTimer ? FTimer->Interval() : 0; }
void TVorlaneSmoothCameraController::SetInterval(int AValue) {
  if (FTimer) FTimer->SetInterval(AValue);
}
bool TVorlaneSmoothCameraController::Enabled() const { return FTimer && FTimer->Enabled(); }
void TVorlaneSmoothCameraController::SetEnabled(bool AValue) {
  if (FTimer == nullptr || FTimer->Enabled() == AValue) return;
  FTimer->SetEnabled(AValue);
  // Restarting the clock means the first step after a pause measures from now instead of from
  // before the pause.
  if (AValue) FLastStep = TTimerService::Now();
}

void TVorlaneSmoothCameraController::AddImpulse(TPointF AOfs) {
  Impulse.X = static_cast<float>(double(Impulse.X) + AOfs.X);
  // The vertical offset is subtracted: a drag of (3, 10) adds 3 to Impulse.X and -10 to Impulse.Y.
  Impulse.Y = static_cast<float>(double(Impulse.Y) - AOfs.Y);
}
void TVorlaneSmoothCameraController::AddXImpulse(float AAngle) { Impulse.X = static_cast<float>(double(Impulse.X) + AAngle); }
void TVorlaneSmoothCameraController::AddYImpulse(float AAngle) { Impulse.Y = static_cast<float>(double(Impulse.Y) - AAngle); }
void TVorlaneSmoothCameraController::Zoom(float AStrength) { Impulse.Z = static_cast<float>(double(Impulse.Z) + AStrength); }
void TVorlaneSmoothCameraController::Shift(TPoint3D AOfs) { ShiftImpulse = ShiftImpulse + AOfs; }

void TVorlaneSmoothCameraController::MouseDown(TCameraMouseButton, bool, float AX, float AY) {
  FMouseMove = true;
  FLastMousePos = {AX, AY};
}

// Only a drag started by MouseDown adds impulses. The last position is updated on every move, so
// each move contributes only its own delta.
void TVorlaneSmoothCameraController::MouseMove(bool ALeft, bool ARight, bool AShift, float AX, float AY) {
  if (FMouseMove) {
    const TPointF Delta{AX - FLastMousePos.X, AY - FLastMousePos.Y};
    if (ALeft)
      AddImpulse(Delta);
    else if (ARight)
      Shift(AShift ? TPoint3D{Delta.X, Delta.Y, 0} : TPoint3D{Delta.X, 0, -Delta.Y});
  }
  FLastMousePos = {AX, AY};
}

void TVorlaneSmoothCameraController::MouseUp() { FMouseMove = false; }

void TVorlaneSmoothCameraController::MouseWheel(bool AShift, int AWheelDelta) {
  // A wheel delta of 120 adds 18 to Impulse.Z, or 240 with Shift held.
  Zoom(static_cast<float>(AWheelDelta * (AShift ? 2.0 : 0.15)));
}

std::optional<float> TVorlaneSmoothCameraController::Step(TVorlaneSmoothCameraControlType AType, float& AImpulse,
                                                          float AValue, const TDampingParams& AParams) {
  // Either event's handler may clear or replace its own event: each runs from a copy.
  OnBeforeModify.Call({.Event = "OnBeforeModify", .Sender = this}, this, AType, AValue);
  // The events take the value by reference, so a before-handler's change feeds DampStep and an
  // after-handler's change is what Step returns.
  float Value = DampStep(AImpulse, AValue, AParams);
  OnAfterModify.Call({.Event = "OnAfterModify", .Sender = this}, this, AType, Value);
  return Value;
}

void TVorlaneSmoothCameraController::DoTimer() {
  // FIsUpdating stops a timer tick that arrives while a step's event handlers are still running
  // from starting a second, nested step.
  if (FCamera == nullptr || FIsUpdating) return;
  FIsUpdating = true;
  // Each step calls out, and the camera is no part of this controller that a call
  // pins: a camera that went ends the step where it stands.
  const TGuardedPtr<TVorlaneSmoothCameraController> Self(this);
  // Clears FIsUpdating on every return, but only if the controller still exists.
  struct TGuard {
    const TGuardedPtr<TVorlaneSmoothCameraController>& Self;
    ~TGuard() {
      if (TVorlaneSmoothCameraController* S = Self.Get()) S->FIsUpdating = false;
    }
  } Guard{Self};
  const auto Went = [&] { return Self == nullptr || FCamera == nullptr; };

  const double Now = TTimerService::Now();
  // A gap of 0.0333 s gives 33 ms and a step of 0.033 s; the 1e-6 keeps an exact 33 ms from
  // flooring to 32. A 2 s stall gives 0.1 s.
  const double Dt = CameraTimeStep(static_cast<std::int64_t>(std::floor((Now - FLastStep) * 1000.0 + 1e-6)));
  FLastStep = Now;
  using K = TVorlaneSmoothCameraControlType;

  float Steps[3] = {0, 0, 0};
  float* Shifts[3] = {&ShiftImpulse.X, &ShiftImpulse.Y, &ShiftImpulse.Z};
  const K ShiftKinds[3] = {K::scctShiftX, K::scctShiftY, K::scctShiftZ};
  const float ShiftGain = static_cast<float>(double(ShiftIntensity) * Dt);
  for (int I = 0; I < 3; ++I) {
    // With ShiftDamping 1.5 an axis below 1.51 is skipped, and its residue stays in ShiftImpulse
    // untouched.
    if (!FTypes.Contains(ShiftKinds[I]) || std::fabs(*Shifts[I]) < ShiftDamping + 0.01f) continue;
    // The value starts at 0 each time, so the result is this step's offset alone, clamped to
    // +-1000, not a position.
    const std::optional<float> V =
        Step(ShiftKinds[I], *Shifts[I], 0, {ShiftImpulseLimit, ShiftDamping, ShiftGain, -1000, 1000, false});
    if (!V || Went()) return;
    Steps[I] = *V;
  }
  const TVector3D Left = FCamera->AbsoluteLeft(), Dir = FCamera->AbsoluteDirection(), Up = FCamera->AbsoluteUp();
  const TPoint3D Pos = Position()->Point();
  // Shift X moves along the camera's left, Y along its up and Z along its viewing direction. The
  // controller moves, and the parented camera moves with it.
  Position()->SetPoint({static_cast<float>(Pos.X + double(Left.X) * Steps[0] + double(Dir.X) * Steps[2] + double(Up.X) * Steps[1]),
                        static_cast<float>(Pos.Y + double(Left.Y) * Steps[0] + double(Dir.Y) * Steps[2] + double(Up.Y) * Steps[1]),
                        static_cast<float>(Pos.Z + double(Left.Z) * Steps[0] + double(Dir.Z) * Steps[2] + double(Up.Z) * Steps[1])});
  if (Went()) return;

  // Rotation has a higher threshold: with Damping.X 1.5 an impulse below 3.01 is left alone. It
  // turns the controller's own Y angle, wrapped into 0..360 and then clamped to LimitX.
  if (FTypes.Contains(K::scctRotateY) && std::fabs(Impulse.X) >= 2 * Damping.X + 0.01f) {
    TPoint3D Angles = RotationAngle()->Point();
    const std::optional<float> V = Step(K::scctRotateY, Impulse.X, Angles.Y,
                                        {ImpulseLimit.X, Damping.X, static_cast<float>(double(Intensity.X) * Dt), LimitX.X, LimitX.Y, true});
    if (!V || Went()) return;
    Angles.Y = *V;
    RotationAngle()->SetPoint(Angles);
    if (Went()) return;
  }
  // Moves the camera's local Y within LimitY, -10..10 by default.
  if (FTypes.Contains(K::scctMoveY) && std::fabs(Impulse.Y) >= Damping.Y + 0.01f) {
    TPoint3D P = FCamera->Position()->Point();
    const std::optional<float> V = Step(K::scctMoveY, Impulse.Y, P.Y,
                                        {ImpulseLimit.Y, Damping.Y, static_cast<float>(double(Intensity.Y) * Dt), LimitY.X, LimitY.Y, false});
    if (!V || Went()) return;
    P.Y = *V;
    FCamera->Position()->SetPoint(P);
    if (Went()) return;
  }
  // Zoom moves the camera's local Z within LimitZ, -100..-1 by default, so a camera placed by
  // SetCamera at Z -25 starts inside it.
  if (FTypes.Contains(K::scctZoom) && std::fabs(Impulse.Z) >= Damping.Z + 0.01f) {
    TPoint3D P = FCamera->Position()->Point();
    const std::optional<float> V = Step(K::scctZoom, Impulse.Z, P.Z,
                                        {ImpulseLimit.Z, Damping.Z, static_cast<float>(double(Intensity.Z) * Dt), LimitZ.X, LimitZ.Y, false});
    if (!V || Went()) return;
    P.Z = *V;
    FCamera->Position()->SetPoint(P);
  }
}

void TVorlaneSmoothCameraController::Notification(TComponent* AComponent, TOperation AOperation) {
  TDummy::Notification(AComponent, AOperation);
  if (AOperation != TOperation::opRemove) return;
  // Clearing here makes DoTimer and SetCamera treat a freed camera as none.
  if (AComponent == FCamera) FCamera = nullptr;
  if (AComponent == FTimer) FTimer = nullptr;
}

void TVorlaneSmoothCameraController::Render() {
  // In the designer the markers are drawn even with ShowController off.
  if (!FShowController && !ComponentState().Contains(TComponentStateFlag::csDesigning)) return;
  TContext3D* Ctx = Context();
  if (Ctx == nullptr || Ctx->ContextClass() == nullptr || !Ctx->ContextClass()->Valid()) return;
  try {
    const TPoint3D Size{Width(), Height(), Depth()};
    DrawWireCube(*Ctx, {0, 0, 0}, Size / 8, 1, 0xFFFFFFFF);
    DrawWireCube(*Ctx, {0, 0, 0}, Size / 4, 1, 0xFFFF0000);
  } catch (const std::exception&) {
    // A marker that cannot be drawn must not cost the frame.
  }
}

} // namespace Vorlane
