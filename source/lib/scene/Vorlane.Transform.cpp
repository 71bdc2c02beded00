/*
 * Converts between the stored rotation angles and a quaternion in XYZ order, sets the local matrix
 * whole, and loads that matrix from a transform definition. Both classes are registered with a
 * factory, and the transform also publishes its Rotation, Angles and TransformMatrix properties.
 */
#include "Vorlane.Transform.h"

#include "Vorlane.DefTypes.Transform.h"
#include "Vorlane.Platform.SysUtils.h"
#include "Vorlane.Utils.Math.Euler.h"
#include "Vorlane.Utils.Math.h"

#include <fmt/format.h>

namespace Vorlane {

VORLANE_DEFINE_CLASS(TVorlaneTransform, "Vorlane.Transform") {
  VORLANE_PROPERTY(Rotation);
  VORLANE_PROPERTY(Angles);
  B.Property("TransformMatrix", &TVorlaneTransform::TransformMatrix, &TVorlaneTransform::SetLocalTransformMatrix);
  B.Factory([](TComponent* AOwner) -> std::unique_ptr<TObject> { return Create<TVorlaneTransform>(AOwner); });
}
VORLANE_DEFINE_CLASS(TVorlaneGroup, "Vorlane.Group") {
  B.Factory([](TComponent* AOwner) -> std::unique_ptr<TObject> { return Create<TVorlaneGroup>(AOwner); });
}

// Hit testing starts off; setting HitTest turns it on.
TVorlaneTransform::TVorlaneTransform(TComponent* AOwner) : TVorlaneControl(AOwner) { SetHitTest(false); }

TVector3D TVorlaneTransform::Rotation() const {
  return EulerAnglesToVector3D(RotationAngle()->Point(), TRotationOrder::roXYZ);
}

void TVorlaneTransform::SetRotation(TVector3D AValue) {
  // The angles are derived from the quaternion as given, so both describe the same rotation.
  const TPoint3D Angles = Vector3DToEulerAngles(AValue, TRotationOrder::roXYZ);
  SetQuaternion({{AValue.X, AValue.Y, AValue.Z}, AValue.W});
  // The angles are stored without change events. The local matrix is then rebuilt explicitly,
  // after the quaternion and the angles agree.
  RotationAngle()->SetPointNoChange(Angles);
  SetSavedRotationAngle(Angles);
  RebuildLocalMatrix(this);
}

TPoint3D TVorlaneTransform::Angles() const { return RotationAngle()->Point(); }

void TVorlaneTransform::SetAngles(TPoint3D AValue) { RotationAngle()->SetPoint(AValue); }

void TVorlaneTransform::SetLocalTransformMatrix(const TMatrix3D& AMatrix) {
  ApplyLocalMatrix(this, AMatrix, true, true, true, true);
}

void TVorlaneTransform::LoadFromDefinition(const TCustomDef* ADef) {
  const auto* Transform = dynamic_cast<const TTransformDef*>(ADef);
  // The type is checked before SetDef, so a wrong definition leaves Def untouched.
  if (Transform == nullptr) throw Exception("unexpected definition - no transformdef submitted");
  SetDef(const_cast<TCustomDef*>(ADef));
  SetLocalTransformMatrix(Transform->Transform());
}

void TVorlaneTransform::LoadHierarchy(const TTransformDef*) {
  // The message names the runtime class, so a subclass without its own override is reported under
  // its own name.
  throw EAbstractError(fmt::format("{}.LoadHierarchy is abstract", ClassName()));
}

} // namespace Vorlane
