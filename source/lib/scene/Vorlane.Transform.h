#pragma once
// TVorlaneTransform: a framework object whose rotation can be read and written as
// a quaternion, whose local matrix can be set whole, and which loads its transform
// from a transform definition. Base of meshes and of the plain group and segment
// nodes.

#include "Vorlane.Control.h"

namespace Vorlane {

class TTransformDef;

/// A transformable node; it takes no part in hit testing until HitTest is set.
class TVorlaneTransform : public TVorlaneControl {
  VORLANE_CLASS(TVorlaneTransform, TVorlaneControl)
public:
  explicit TVorlaneTransform(TComponent* AOwner);

  /// The rotation angles as a quaternion (X, Y, Z, W with W the real part).
  TVector3D Rotation() const;
  /// Sets the quaternion as given (not normalised) and the angles from it, then
  /// rebuilds the local matrix.
  void SetRotation(TVector3D AValue);
  /// The rotation angles in degrees.
  TPoint3D Angles() const;
  /// Sets the rotation angles with their change events (an incremental rotation).
  void SetAngles(TPoint3D AValue);
  const TMatrix3D& TransformMatrix() const noexcept { return LocalMatrix(); }
  /// The local matrix becomes AMatrix exactly; position, scale and rotation are
  /// taken from it without change events.
  virtual void SetLocalTransformMatrix(const TMatrix3D& AMatrix);

  /// Raises "unexpected definition - no transformdef submitted" unless ADef is a
  /// transform definition; then takes it as Def and its matrix as the local matrix.
  void LoadFromDefinition(const TCustomDef* ADef) override;

  /// Creates the children of ADef; raises EAbstractError here.
  virtual void LoadHierarchy(const TTransformDef* ADef);
};

/// A plain group node: loads its transform, creates no children.
class TVorlaneGroup : public TVorlaneTransform {
  VORLANE_CLASS(TVorlaneGroup, TVorlaneTransform)
public:
  using TVorlaneTransform::TVorlaneTransform;
  void LoadHierarchy(const TTransformDef* ADef) override {}
};

} // namespace Vorlane
