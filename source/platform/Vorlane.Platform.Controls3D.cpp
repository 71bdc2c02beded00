#include "Vorlane.Platform.Controls3D.h"

namespace Vorlane {

VORLANE_DEFINE_CLASS(TPosition3D, "Vorlane.Platform.Controls3D") {
  VORLANE_PROPERTY(X);
  VORLANE_PROPERTY(Y);
  VORLANE_PROPERTY(Z);
  VORLANE_PROPERTY(Point, TMemberVisibility::mvPublic);
  VORLANE_PROPERTY(Vector, TMemberVisibility::mvPublic);
}

TPosition3D::TPosition3D(const TPoint3D& ADefaultValue) : FDefaultValue(ADefaultValue), FPoint(ADefaultValue) {}

void TPosition3D::SetX(float AValue) { SetAxis(&TPoint3D::X, AValue, OnChangeX); }
void TPosition3D::SetY(float AValue) { SetAxis(&TPoint3D::Y, AValue, OnChangeY); }
void TPosition3D::SetZ(float AValue) { SetAxis(&TPoint3D::Z, AValue, OnChangeZ); }

void TPosition3D::SetAxis(float TPoint3D::*AAxis, float AValue, const std::function<void(TObject*)>& AAxisEvent) {
  if (FPoint.*AAxis == AValue) return;
  FPoint.*AAxis = AValue;
  if (AAxisEvent) AAxisEvent(this);
  else DoChange();
}

void TPosition3D::SetPoint(const TPoint3D& AValue) {
  if (FPoint.X == AValue.X && FPoint.Y == AValue.Y && FPoint.Z == AValue.Z) return;
  FPoint = AValue;
  DoChange();
}

void TPosition3D::Assign(const TPersistent* ASource) {
  if (const auto* Source = dynamic_cast<const TPosition3D*>(ASource)) {
    FPoint = Source->FPoint;
    DoChange();
    return;
  }
  TPersistent::Assign(ASource);
}

void TPosition3D::DoChange() {
  if (OnChange) OnChange(this);
}

} // namespace Vorlane
