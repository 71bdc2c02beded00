#pragma once
// Light and camera definitions. Both re-read their "Owner" by id and resolve it once
// the whole model has been read, since an owner may be any definition of the model.

#include "Vorlane.DefTypes.Transform.h"

#include "Vorlane.Platform.Context3D.h"

namespace Vorlane {

enum class TCameraType : std::uint8_t { PerspectiveCamera, OrthographicCamera };

class TLightDef : public TTransformDef {
  VORLANE_CLASS
  /// Does not register with a model; see TModelDef::AddLight.
  explicit TLightDef(TCustomDef* AOwner = nullptr) : TTransformDef(AOwner) {}
  /// A light owned by the model up AOwner's chain (null when there is no model).
  static TLightDef* CreateInModel(TTransformDef* AOwner);

  TLightType LightType = TLightType::Point;
  TPoint3D Direction{0, 1, 0};
  TAlphaColorF Diffuse{1, 1, 1, 1};
  TAlphaColorF Ambient{0, 0, 0, 1};
  TAlphaColorF Specular{1, 1, 1, 1};
  float Intensity = 100;
  float ConstantAttenuation = 1;
  float LinearAttenuation = 0;
  float QuadraticAttenuation = 0;
  float ScatteringIntensity = 0.1f;
  float ScatteringExposure = 0.0034f;
  float ScatteringDecay = 1;
  float ScatteringDensity = 0.84f;
  float SpotCutOff = 180;
  float SpotExponent = 0;

  std::string GetQualifiedComponentName() const override;
  [[nodiscard]] std::unique_ptr<TJSONObject> ToJSON() const override;
  void FromJSON(TModelDef* AModel, const TJSONObject& AValue) override;
  bool LateResolveFromJSON(TModelDef* AModel, const TJSONObject& AValue) override;

protected:
  std::int64_t InstanceSize() const override { return sizeof(*this); }
};

class TCameraDef : public TTransformDef {
  VORLANE_CLASS
  explicit TCameraDef(TCustomDef* AOwner = nullptr) : TTransformDef(AOwner) {}
  static TCameraDef* CreateInModel(TTransformDef* AOwner);

  TCameraType Type = TCameraType::PerspectiveCamera;
  std::string Target;
  float FOV = 45;
  float AspectRatio = 1.777778f;
  float NearPlane = 1;
  float FarPlane = 1000;

  std::string GetQualifiedComponentName() const override;
  [[nodiscard]] std::unique_ptr<TJSONObject> ToJSON() const override;
  void FromJSON(TModelDef* AModel, const TJSONObject& AValue) override;
  bool LateResolveFromJSON(TModelDef* AModel, const TJSONObject& AValue) override;

protected:
  std::int64_t InstanceSize() const override { return sizeof(*this); }
};

} // namespace Vorlane
