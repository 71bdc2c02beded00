#pragma once
// TVorlaneControl: the base of every 3D object of the framework. It adds to the
// platform's 3D control a registry of named child objects (mirroring the
// definition tree a scene was loaded from), a link to that definition, a switch
// for frustum culling and unique component names. Objects never draw their
// children: the viewport draws one flat list of all objects.

#include "Vorlane.Platform.Collections.h"
#include "Vorlane.Platform.Controls3D.h"
#include "Vorlane.Utils.Duplication.h"

#include <initializer_list>
#include <string>
#include <string_view>

namespace Vorlane {

class TCustomDef;

/// Base 3D object of the framework.
class TVorlaneControl : public TControl3D, public IDuplicatable {
  VORLANE_CLASS(TVorlaneControl, TControl3D)
  VORLANE_FIELD_TABLE(TVorlaneControl)
public:
  using TControlRegistry = TOrderedDictionary<std::string, TVorlaneControl*>;

  explicit TVorlaneControl(TComponent* AOwner);
  ~TVorlaneControl() override;

  const std::string& QualifiedName() const noexcept { return FQualifiedName; }
  /// Stores the name and registers the object under it in a framework parent. A
  /// former registration of this object in that parent is dropped first, so a
  /// renamed object is never found under its old name.
  void SetQualifiedName(const std::string& AValue);
  /// The named child objects, in registration order. Not owning; an object leaves
  /// every registry it is listed in when it is destroyed.
  const TControlRegistry& Controls() const noexcept { return FControls; }
  TCustomDef* Def() const noexcept { return FDef.Get(); }
  void SetDef(TCustomDef* AValue);
  bool FrustumCullingCheck() const noexcept { return FFrustumCullingCheck; }
  virtual void SetFrustumCullingCheck(bool AValue) { FFrustumCullingCheck = AValue; }

  /// A name in use process-wide or in the owner is replaced by the class name
  /// without its leading "T", "_" and 32 lower-case hexadecimal digits (up to 11
  /// tries; after that the name stays as it was).
  void SetName(const std::string& AName) override;
  void SetParent(TFmxObject* AValue) override;

  virtual void NotifyParent(TFmxObject* AParent) {}
  /// Called on a finished copy: registers, under the same names, the copies of the
  /// objects the source's registry lists; a listed object without a copy is logged
  /// and skipped. Overrides call the base.
  void DoDuplicate(TComponent* ASource, TVorlaneDuplicator* ADuplicator) override;
  /// A deep copy of this object and everything it owns, owned by AOwner and not yet
  /// placed under a parent; material sources are not copied (copies refer to the
  /// same ones). With AAsProxy, a proxy object owned by AOwner that shows this
  /// object instead (nothing is copied).
  TComponent* Duplicate(TComponent* AOwner, bool AAsProxy);
  /// Whether this object frees its definition itself (a copy then keeps its own).
  virtual bool OwnsDef() const noexcept { return false; }
  /// Raises EAbstractError here; transforms and meshes load themselves.
  virtual void LoadFromDefinition(const TCustomDef* ADef);

  /// The first name under which AControl is registered, "" when none.
  virtual std::string GetControlName(const TVorlaneControl* AControl) const;
  /// Raises "control "%s" already exists in %s" when AName is taken.
  virtual void AddControl(const std::string& AName, TVorlaneControl* AControl);
  /// An absent name is ignored.
  virtual void RemoveControl(const std::string& AName);
  /// Removes every name that maps to AControl.
  virtual void RemoveControl(const TVorlaneControl* AControl);
  /// Moves AControl's registration (if any) to ANewOwner, which then owns and
  /// parents it.
  virtual void MoveControlTo(TVorlaneControl* AControl, TVorlaneControl* ANewOwner);
  virtual TComponent* FindControlByDeepSearch(const std::string& AName) const;
  virtual TComponent* FindControlByDefDeepSearch(const TCustomDef* ADef);
  /// Registry-name hits are added with false, mesh ReferencedName hits with true,
  /// at every depth. Raises "result list not assigned" for a null list; adding an
  /// object twice raises EListError.
  virtual void FindControlsByDeepSearch(const std::string& AName,
                                        TOrderedDictionary<TComponent*, bool>* AResult) const;
  /// +-(Width, Height, Depth)/2.
  virtual TBoundingBox GetBoundingBox();
  /// GetBoundingBox's corners through the absolute matrix.
  virtual TBoundingBox GetAbsoluteBoundingBox();

  /// Frees every owned component whose class is none of AClasses nor derives from one.
  void DestroyComponentsButIgnoreClass(std::initializer_list<const TClassInfo*> AClasses);

  /// A further name that deep searches match (meshes have one); null here.
  virtual const std::string* ReferencedNameOrNull() const noexcept { return nullptr; }

protected:
  /// Depth test on, depth writes off, both faces for a non-opaque object that
  /// writes depth; the states stay set for what follows.
  void Render() override;
  void RenderChildren() override {}
  void Resize3D() override { NotifyParent(Parent()); }
  void Notification(TComponent* AComponent, TOperation AOperation) override;

private:
  std::string FQualifiedName;
  TControlRegistry FControls;
  // Owned when OwnsDef(); else lent by a model, and read null once it goes.
  TGuardedPtr<TCustomDef> FDef;
  bool FFrustumCullingCheck = true;
};

/// Recomputes the local matrix from scale, quaternion and position (Scale x
/// Rotation x Translation, scale left out within 1e-4 of 1, translation within
/// 0.001 of 0); the rotation angles and centre are not consulted.
void RebuildLocalMatrix(TControl3D* AControl);
/// Makes AMatrix the local matrix as it is and sets the parts from it: position,
/// scale and rotation each only when asked (without rotation: the identity and
/// zero angles), all without change notifications.
void ApplyLocalMatrix(TControl3D* AControl, const TMatrix3D& AMatrix, bool ASetPosition, bool ASetScale,
                      bool ASetRotation, bool ARepaint);

/// Whether AControl puts pixels into a frame of a running program. Cameras,
/// lights and pivots (dummies) draw nothing there, except the smooth camera
/// controller while it shows its marker; while designing all of them draw
/// their outlines. Children are not considered.
bool DrawsAtRunTime(const TControl3D* AControl);

/// The hit test of the viewport's picking on one control at the context point AP:
/// its 3D children are asked first, from the last to the first (the lowest-index
/// hit wins); without a child hit, a visible control with HitTest on and a
/// context casts the context's pick ray for AP, taken into its local space, and
/// is the result when its hit is nearer than ANearest (which then becomes that
/// distance). A control that draws nothing (DrawsAtRunTime) is never the result
/// itself: what the user cannot see is not picked, though its children may be.
/// ARayPos and ARayDir receive the pick ray, AHitPoint the local hit.
TControl3D* ObjectAtPointEx(TControl3D* AControl, TPointF AP, TVector3D& ARayPos, TVector3D& ARayDir,
                            TPoint3D& AHitPoint, float& ANearest);
/// Objects never draw their children, so there is no per-object rendering list
/// to empty; kept for callers that walk the tree before a frame.
inline void ClearRenderingList(TControl3D*) noexcept {}

} // namespace Vorlane
