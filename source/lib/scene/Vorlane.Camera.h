#pragma once
// The framework's camera and the smooth camera controller: a pivot that a camera
// is parented to and aimed at, which turns mouse gestures into impulses that decay
// on a 33 ms timer, so that the camera keeps gliding after the mouse is released.

#include "Vorlane.Camera.Damping.h"
#include "Vorlane.Platform.Event.h"
#include "Vorlane.Platform.EnumSet.h"
#include "Vorlane.Platform.GuardedPtr.h"
#include "Vorlane.Platform.Objects3D.h"

#include <functional>
#include <memory>
#include <optional>

namespace Vorlane {

class TCameraDef;
class TTimer;

/// A camera that carries a camera definition and near and far clipping planes.
class TVorlaneCamera : public TCamera {
  VORLANE_CLASS(TVorlaneCamera, TCamera)
  VORLANE_FIELD_TABLE(TVorlaneCamera)
public:
  explicit TVorlaneCamera(TComponent* AOwner);
  ~TVorlaneCamera() override;
  /// Creates the camera's own definition when none is set: under the definition
  /// of an owning mesh, else standalone; either way the camera frees it.
  void AfterConstruction() override;

  /// The definition in use: the own one, or the one last loaded.
  TCameraDef* Def() const noexcept { return FDef.Get(); }
  /// Takes the definition's name (when the camera has none), target, angle of
  /// view, clipping planes and matrix.
  virtual void LoadFromDefinition(TCameraDef* ADef);

  float FOV() const noexcept { return AngleOfView(); }
  void SetFOV(float AValue) { SetAngleOfView(AValue); }
  float NearPlane() const noexcept { return FNearPlane; }
  void SetNearPlane(float AValue) noexcept { FNearPlane = AValue; }
  float FarPlane() const noexcept { return FFarPlane; }
  void SetFarPlane(float AValue) noexcept { FFarPlane = AValue; }
  /// Set by every matrix change and by AssignFrom; never cleared by the class.
  bool UpdateNeeded() const noexcept { return FUpdateNeeded; }
  /// The right-handed perspective of FOV, the viewport's aspect (1 without one),
  /// NearPlane and FarPlane.
  TMatrix3D PerspectiveMatrix() const;

  /// Takes absolute position, rotation, target and angle of view of ASource, and
  /// the clipping planes of a framework camera.
  void AssignFrom(const TCamera* ASource);
  virtual void Update() {}
  void MatrixChanged() override;

private:
  // The own definition (FSelfDef) or one a model lent; reads null once that goes.
  TGuardedPtr<TCameraDef> FDef;
  std::unique_ptr<TCameraDef> FSelfDef;
  bool FUpdateNeeded = false;
  float FNearPlane = 1.0f;
  float FFarPlane = 10000.0f;
};

enum class TVorlaneSmoothCameraControlType : std::uint8_t {
  scctRotateY,
  scctMoveY,
  scctZoom,
  scctShiftX,
  scctShiftY,
  scctShiftZ
};
VORLANE_ENUM_TYPEINFO(TVorlaneSmoothCameraControlType, "scctRotateY", "scctMoveY", "scctZoom", "scctShiftX",
                      "scctShiftY", "scctShiftZ")
using TVorlaneSmoothCameraControlTypes = TEnumSet<TVorlaneSmoothCameraControlType>;
using TOnCameraControllerEvent =
    TEvent<void(TObject* ASender, TVorlaneSmoothCameraControlType AType, float& AValue)>;

/// Mouse buttons and modifier keys, as the controller reads them.
enum class TCameraMouseButton : std::uint8_t { Left, Right, Middle };

/// The orbit rig: rotates about its vertical axis, moves and zooms its camera,
/// and shifts itself along the camera's axes, from decaying impulses.
class TVorlaneSmoothCameraController : public TDummy {
  VORLANE_CLASS(TVorlaneSmoothCameraController, TDummy)
public:
  explicit TVorlaneSmoothCameraController(TComponent* AOwner);
  ~TVorlaneSmoothCameraController() override;
  void BeforeDestruction() override;

  TCamera* Camera() const noexcept { return FCamera; }
  /// Parents the camera to the controller and aims it at it; a camera at the
  /// origin moves to (0, -10, -25).
  virtual void SetCamera(TCamera* AValue);
  TVorlaneSmoothCameraControlTypes Types() const noexcept { return FTypes; }
  void SetTypes(TVorlaneSmoothCameraControlTypes AValue) noexcept { FTypes = AValue; }
  int Interval() const;
  void SetInterval(int AValue);
  bool Enabled() const;
  void SetEnabled(bool AValue);
  bool ShowController() const noexcept { return FShowController; }
  void SetShowController(bool AValue) noexcept { FShowController = AValue; }

  TPoint3D Impulse;       ///< X rotation, Y up and down, Z zoom
  TPoint3D ShiftImpulse;  ///< along the camera's left, up and viewing direction
  TPoint3D ImpulseLimit{75, 50, 50};
  TPoint3D Intensity{15, 1, 1};
  TPoint3D Damping{1.5f, 1.5f, 1};
  TPointF LimitX{0, 360};
  TPointF LimitY{-10, 10};
  TPointF LimitZ{-100, -1};
  float ShiftImpulseLimit = 65;
  float ShiftDamping = 1.5f;
  float ShiftIntensity = 0.5f;
  TOnCameraControllerEvent OnBeforeModify;

  // The tunables by name, as the property tables publish them: one component each
  // of the limits, gains and dampings above.
  float ImpulseLimitRotate() const noexcept { return ImpulseLimit.X; }
  void SetImpulseLimitRotate(float AValue) noexcept { ImpulseLimit.X = AValue; }
  float ImpulseLimitUpAndDown() const noexcept { return ImpulseLimit.Y; }
  void SetImpulseLimitUpAndDown(float AValue) noexcept { ImpulseLimit.Y = AValue; }
  float ImpulseLimitZoom() const noexcept { return ImpulseLimit.Z; }
  void SetImpulseLimitZoom(float AValue) noexcept { ImpulseLimit.Z = AValue; }
  float IntensityRotate() const noexcept { return Intensity.X; }
  void SetIntensityRotate(float AValue) noexcept { Intensity.X = AValue; }
  float IntensityUpAndDown() const noexcept { return Intensity.Y; }
  void SetIntensityUpAndDown(float AValue) noexcept { Intensity.Y = AValue; }
  float IntensityZoom() const noexcept { return Intensity.Z; }
  void SetIntensityZoom(float AValue) noexcept { Intensity.Z = AValue; }
  float DampingRotate() const noexcept { return Damping.X; }
  void SetDampingRotate(float AValue) noexcept { Damping.X = AValue; }
  float DampingUpAndDown() const noexcept { return Damping.Y; }
  void SetDampingUpAndDown(float AValue) noexcept { Damping.Y = AValue; }
  float DampingZoom() const noexcept { return Damping.Z; }
  void SetDampingZoom(float AValue) noexcept { Damping.Z = AValue; }
  float LimitRotationMin() const noexcept { return LimitX.X; }
  void SetLimitRotationMin(float AValue) noexcept { LimitX.X = AValue; }
  float LimitRotationMax() const noexcept { return LimitX.Y; }
  void SetLimitRotationMax(float AValue) noexcept { LimitX.Y = AValue; }
  float LimitUpAndDownMin() const noexcept { return LimitY.X; }
  void SetLimitUpAndDownMin(float AValue) noexcept { LimitY.X = AValue; }
  float LimitUpAndDownMax() const noexcept { return LimitY.Y; }
  void SetLimitUpAndDownMax(float AValue) noexcept { LimitY.Y = AValue; }
  float LimitZoomMin() const noexcept { return LimitZ.X; }
  void SetLimitZoomMin(float AValue) noexcept { LimitZ.X = AValue; }
  float LimitZoomMax() const noexcept { return LimitZ.Y; }
  void SetLimitZoomMax(float AValue) noexcept { LimitZ.Y = AValue; }
  TOnCameraControllerEvent OnAfterModify;

  virtual void AddImpulse(TPointF AOfs);
  virtual void AddXImpulse(float AAngle);
  virtual void AddYImpulse(float AAngle);
  virtual void Zoom(float AStrength);
  virtual void Shift(TPoint3D AOfs);

  // The gestures of the viewport the rig is hooked to.
  void MouseDown(TCameraMouseButton AButton, bool AShift, float AX, float AY);
  void MouseMove(bool ALeft, bool ARight, bool AShift, float AX, float AY);
  void MouseUp();
  /// Zooms by the wheel delta times 0.15, or times 2 with Shift held.
  void MouseWheel(bool AShift, int AWheelDelta);

  /// One damping step; the timer runs it every Interval milliseconds.
  virtual void DoTimer();

protected:
  void Notification(TComponent* AComponent, TOperation AOperation) override;
  /// With ShowController on (or while designing): a white cube of an eighth and a
  /// red cube of a quarter of the controller's size, as wire frames.
  void Render() override;

private:
  /// One damped step between the two modify events.
  [[nodiscard]] std::optional<float> Step(TVorlaneSmoothCameraControlType AType, float& AImpulse, float AValue,
                                          const TDampingParams& AParams);

  // Anyone may free the camera, or the timer the controller makes for itself.
  TGuardedPtr<TCamera> FCamera;
  TGuardedPtr<TTimer> FTimer;
  double FLastStep = 0;
  bool FShowController = false;
  TVorlaneSmoothCameraControlTypes FTypes{
      TVorlaneSmoothCameraControlType::scctRotateY, TVorlaneSmoothCameraControlType::scctMoveY,
      TVorlaneSmoothCameraControlType::scctZoom,    TVorlaneSmoothCameraControlType::scctShiftX,
      TVorlaneSmoothCameraControlType::scctShiftY,  TVorlaneSmoothCameraControlType::scctShiftZ};
  bool FIsUpdating = false;
  bool FMouseMove = false;
  TPointF FLastMousePos;
};

} // namespace Vorlane
