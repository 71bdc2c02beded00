#pragma once
// The 3D control vocabulary: positions, rotations and scales kept as sub-objects that
// tell their control when they change, and TControl3D, the base of every object of a
// 3D scene: its local transform built from scale, rotation and position, its absolute
// transform through its parents, the link to the viewport that shows it, and the
// rendering contract the viewport calls for every object of its flat render list.

#include "Vorlane.Platform.Classes.h"
#include "Vorlane.Platform.Context3D.h"
#include "Vorlane.Platform.FmxObject.h"
#include "Vorlane.Platform.GuardedPtr.h"
#include "Vorlane.Platform.Vectors.h"
#include "Vorlane.Platform.Event.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace Vorlane {

/// A point in 3D (position, rotation angles, scale) reached by path as "Position.X".
/// Changing one axis raises that axis's event when it is set, else OnChange; changing
/// the whole point raises OnChange. Setting a value equal to the current one raises
/// nothing.
class TPosition3D : public TPersistent {
  VORLANE_CLASS(TPosition3D, TPersistent)
  explicit TPosition3D(const TPoint3D& ADefaultValue = {});

  float X() const noexcept { return FPoint.X; }
  float Y() const noexcept { return FPoint.Y; }
  float Z() const noexcept { return FPoint.Z; }
  void SetX(float AValue);
  void SetY(float AValue);
  void SetZ(float AValue);

  TPoint3D Point() const noexcept { return FPoint; }
  void SetPoint(const TPoint3D& AValue);
  /// The point with W = 1.
  TVector3D Vector() const noexcept { return {FPoint.X, FPoint.Y, FPoint.Z, 1}; }
  void SetVector(const TVector3D& AValue) { SetPoint({AValue.X, AValue.Y, AValue.Z}); }
  /// Changes the point without raising any event.
  void SetPointNoChange(const TPoint3D& AValue) noexcept { FPoint = AValue; }

  /// The value the position starts with.
  TPoint3D DefaultValue() const noexcept { return FDefaultValue; }
  void SetDefaultValue(const TPoint3D& AValue) noexcept { FDefaultValue = AValue; }

  /// Copies the point of another TPosition3D and raises OnChange; other sources go
  /// to TPersistent::Assign.
  void Assign(const TPersistent* ASource) override;

  TEvent<void(TObject* ASender)> OnChange;
  TEvent<void(TObject* ASender)> OnChangeX;
  TEvent<void(TObject* ASender)> OnChangeY;
  TEvent<void(TObject* ASender)> OnChangeZ;

private:
  void SetAxis(float TPoint3D::*AAxis, float AValue, const TEvent<void(TObject*)>& AAxisEvent, const char* AEventName);
  void DoChange();

  TPoint3D FDefaultValue;
  TPoint3D FPoint;
};

class TCamera;
class TControl3D;
class TLight;
class TProxyObject;

enum class TMouseButton : std::uint8_t { Left, Right, Middle };

/// What a 3D object needs of the viewport that shows it.
class IViewport3D {
public:
  virtual ~IViewport3D() = default;
  virtual TFmxObject* GetObject() = 0;
  virtual TContext3D* GetContext() = 0;
  virtual TCamera* GetCamera() = 0;
  virtual TCamera* GetCurrentCamera() = 0;
  virtual void SetCurrentCamera(TCamera* ACamera) = 0;
  virtual bool GetUsingDesignCamera() = 0;
  virtual float GetViewportScale() = 0;
  virtual int GetLightCount() = 0;
  /// Raises EArgumentOutOfRangeException for an index out of range.
  virtual TLight* GetLight(int AIndex) = 0;
  virtual void AddLight(TLight* ALight) = 0;
  virtual void RemoveLight(TLight* ALight) = 0;
  virtual void NeedRender() = 0;
};

/// Base of 3D objects. Local matrix = Scale x Rotation x Translation (row vectors),
/// with the scale left out when it is 1 within 1e-4 and the translation when it is
/// 0 within 0.001; absolute matrix = local x the parent's absolute matrix.
class TControl3D : public TFmxObject {
  VORLANE_CLASS(TControl3D, TFmxObject)
  VORLANE_FIELD_TABLE(TControl3D)
public:
  explicit TControl3D(TComponent* AOwner);
  ~TControl3D() override;

  TPosition3D* Position() const noexcept { return FPosition.get(); }
  /// Rotation angles in degrees; a change rotates incrementally about the object's
  /// own axes, X before Y before Z.
  TPosition3D* RotationAngle() const noexcept { return FRotationAngle.get(); }
  TPosition3D* Scale() const noexcept { return FScale.get(); }
  TPosition3D* RotationCenter() const noexcept { return FRotationCenter.get(); }

  float Width() const noexcept { return FWidth; }
  float Height() const noexcept { return FHeight; }
  float Depth() const noexcept { return FDepth; }
  virtual void SetWidth(float AValue);
  virtual void SetHeight(float AValue);
  virtual void SetDepth(float AValue);

  float Opacity() const noexcept { return FOpacity; }
  void SetOpacity(float AValue);
  /// Opacity times the parent's absolute opacity.
  float AbsoluteOpacity() const;
  bool Opaque() const noexcept { return FOpaque; }
  void SetOpaque(bool AValue) noexcept { FOpaque = AValue; }
  bool Visible() const noexcept { return FVisible; }
  virtual void SetVisible(bool AValue);
  bool HitTest() const noexcept { return FHitTest; }
  void SetHitTest(bool AValue) noexcept { FHitTest = AValue; }
  bool Locked() const noexcept { return FLocked; }
  void SetLocked(bool AValue) noexcept { FLocked = AValue; }
  bool TwoSide() const noexcept { return FTwoSide; }
  void SetTwoSide(bool AValue) noexcept { FTwoSide = AValue; }
  bool ZWrite() const noexcept { return FZWrite; }
  void SetZWrite(bool AValue) noexcept { FZWrite = AValue; }
  TProjection Projection() const noexcept { return FProjection; }
  void SetProjection(TProjection AValue) noexcept { FProjection = AValue; }
  bool VisibleContextMenu() const noexcept { return FVisibleContextMenu; }
  void SetVisibleContextMenu(bool AValue) noexcept { FVisibleContextMenu = AValue; }

  /// Fired after Render with the context the object drew into.
  TEvent<void(TObject* ASender, TContext3D* AContext)> OnRender;
  /// Mouse events of the object: the pointer in the viewport's logical pixels and
  /// the pick ray through it, in scene coordinates.
  TEvent<void(TObject* ASender, TMouseButton AButton, bool AShift, float AX, float AY, const TVector3D& ARayPos,
              const TVector3D& ARayDir)>
      OnMouseDown;
  TEvent<void(TObject* ASender, bool AShift, float AX, float AY, const TVector3D& ARayPos, const TVector3D& ARayDir)>
      OnMouseMove;
  TEvent<void(TObject* ASender, TMouseButton AButton, bool AShift, float AX, float AY, const TVector3D& ARayPos,
              const TVector3D& ARayDir)>
      OnMouseUp;
  /// Whether any of the mouse events is set.
  bool HandlesMouse() const noexcept { return OnMouseDown || OnMouseMove || OnMouseUp; }

  // Transform.
  const TMatrix3D& LocalMatrix() const noexcept { return FLocalMatrix; }
  /// Sets the local matrix as it is (the parts are not touched) and flags the
  /// absolute matrices for recomputation.
  void SetLocalMatrix(const TMatrix3D& AMatrix);
  const TQuaternion3D& Quaternion() const noexcept { return FQuaternion; }
  void SetQuaternion(const TQuaternion3D& AValue) noexcept { FQuaternion = AValue; }
  /// The rotation angles of the last applied rotation.
  TPoint3D SavedRotationAngle() const noexcept { return FSavedRotationAngle; }
  void SetSavedRotationAngle(TPoint3D AValue) noexcept { FSavedRotationAngle = AValue; }
  /// Rebuilds the local matrix from scale, quaternion and position, then
  /// RecalcAbsolute.
  virtual void MatrixChanged();
  /// Flags the absolute matrix of this object and of its 3D children as stale.
  void RecalcAbsolute();
  const TMatrix3D& AbsoluteMatrix() const;
  TVector3D AbsolutePosition() const;
  void SetAbsolutePosition(TVector3D AValue);
  /// Rows 3, 2 and 1 of the absolute matrix, normalised.
  TVector3D AbsoluteDirection() const;
  TVector3D AbsoluteUp() const;
  TVector3D AbsoluteLeft() const;
  TVector3D AbsoluteToLocalVector(TVector3D APoint) const;
  TVector3D AbsoluteToLocalDirection(TVector3D ADirection) const;
  /// Identity rotation, zero angles.
  void ResetRotationAngle();
  /// The local box +-(Width, Height, Depth)/2 transformed by the absolute matrix.
  TBoundingBox AbsoluteBoundingBox() const;

  // Viewport and context.
  IViewport3D* Viewport() const noexcept { return dynamic_cast<IViewport3D*>(FViewport.Get()); }
  /// Sets the viewport of this object and of its whole subtree.
  virtual void SetNewViewport(IViewport3D* AViewport);
  TContext3D* TempContext() const noexcept { return FTempContext; }
  void SetTempContext(TContext3D* AContext) { FTempContext = AContext; }
  /// The temporary context when one is set, else the viewport's.
  TContext3D* Context() const;

  // Rendering.
  /// What the viewport calls per object: the context's matrix becomes the absolute
  /// matrix, depth test on, depth writes by ZWrite, faces by TwoSide; then Render,
  /// OnRender and RenderChildren.
  void RenderInternal();
  /// Asks the viewport to render again.
  void Repaint();

  // Hit testing: a ray in local space against the local box.
  bool RayCastIntersect(const TVector3D& ARayPos, const TVector3D& ARayDir, TVector3D& AIntersection);

  void SetParent(TFmxObject* AValue) override;

protected:
  virtual void Render() {}
  virtual void RenderChildren() {}
  /// Runs after Width, Height or Depth changed.
  virtual void Resize3D() {}
  virtual bool DoRayCastIntersect(const TVector3D& ARayPos, const TVector3D& ARayDir, TVector3D& AIntersection);
  /// A parent freed first takes this object out of its viewport's scene.
  void ParentReleased(bool AParentWhole) override;

private:
  void RotationChanged();
  void PositionChanged();
  /// Clears the viewport of this object and its children without asking the viewport anything.
  void ForgetViewport() noexcept;

  std::unique_ptr<TPosition3D> FPosition;
  std::unique_ptr<TPosition3D> FRotationAngle;
  std::unique_ptr<TPosition3D> FScale;
  std::unique_ptr<TPosition3D> FRotationCenter;
  float FWidth = 1, FHeight = 1, FDepth = 1;
  float FOpacity = 1;
  bool FOpaque = false;
  bool FVisible = true;
  bool FHitTest = true;
  bool FLocked = false;
  bool FTwoSide = false;
  bool FZWrite = true;
  bool FVisibleContextMenu = true;
  TProjection FProjection = TProjection::Camera;
  TMatrix3D FLocalMatrix = TMatrix3D::Identity();
  TQuaternion3D FQuaternion = TQuaternion3D::Identity();
  TPoint3D FSavedRotationAngle;
  mutable TMatrix3D FAbsoluteMatrix = TMatrix3D::Identity();
  mutable bool FRecalcAbsolute = true;
  // Counts the local matrix's changes: a proxy that lends the object its own
  // matrix for a draw puts the object's back only when nothing else (a frame
  // handler moving the object) changed it meanwhile.
  std::uint64_t FLocalMatrixChanges = 0;
  friend class TProxyObject;
  // The viewport's object; set and cleared by the parent (SetParent, ParentReleased),
  // and null once the viewport is gone.
  TGuardedPtr<TFmxObject> FViewport;
  // A caller's context that draws this object without a viewport (the framework
  // never sets it); null once the context is gone.
  TGuardedPtr<TContext3D> FTempContext;
};

} // namespace Vorlane
