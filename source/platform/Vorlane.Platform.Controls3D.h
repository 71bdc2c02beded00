#pragma once
// The 3D control vocabulary: positions, rotations and scales kept as sub-objects that
// tell their control when they change.

#include "Vorlane.Platform.Classes.h"
#include "Vorlane.Platform.Vectors.h"

#include <functional>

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

  std::function<void(TObject* ASender)> OnChange;
  std::function<void(TObject* ASender)> OnChangeX;
  std::function<void(TObject* ASender)> OnChangeY;
  std::function<void(TObject* ASender)> OnChangeZ;

private:
  void SetAxis(float TPoint3D::*AAxis, float AValue, const std::function<void(TObject*)>& AAxisEvent);
  void DoChange();

  TPoint3D FDefaultValue;
  TPoint3D FPoint;
};

} // namespace Vorlane
