#pragma once
// TVorlaneLight: the framework's light. The platform light gives colour, type,
// spot cone, position and direction; this adds the ambient and specular colours,
// intensity, attenuation and light-scattering values the framework's shaders use,
// and produces the shader record of the light.

#include "Vorlane.Context.Types.h"
#include "Vorlane.Platform.GuardedPtr.h"
#include "Vorlane.Platform.Objects3D.h"

#include <memory>

namespace Vorlane {

class TLightDef;

class TVorlaneLight : public TLight {
  VORLANE_CLASS(TVorlaneLight, TLight)
  VORLANE_FIELD_TABLE(TVorlaneLight)
public:
  explicit TVorlaneLight(TComponent* AOwner);
  ~TVorlaneLight() override;
  /// Creates the light's own definition (under the definition of an owning mesh,
  /// else standalone; the light frees it either way) and sets the defaults.
  void AfterConstruction() override;

  /// The definition in use: the own one, or the one last loaded.
  TLightDef* Def() const noexcept { return FDef.Get(); }

  virtual TAlphaColorF Ambient() const { return FAmbient; }
  virtual void SetAmbient(TAlphaColorF AValue) { FAmbient = AValue; }
  virtual TAlphaColorF Specular() const { return FSpecular; }
  virtual void SetSpecular(TAlphaColorF AValue) { FSpecular = AValue; }
  float Intensity() const noexcept { return FIntensity; }
  /// Kept within 0..10.
  void SetIntensity(float AValue);
  float ConstantAttenuation() const noexcept { return FConstantAttenuation; }
  virtual void SetConstantAttenuation(float AValue) { FConstantAttenuation = AValue; }
  float LinearAttenuation() const noexcept { return FLinearAttenuation; }
  virtual void SetLinearAttenuation(float AValue) { FLinearAttenuation = AValue; }
  float QuadraticAttenuation() const noexcept { return FQuadraticAttenuation; }
  virtual void SetQuadraticAttenuation(float AValue) { FQuadraticAttenuation = AValue; }

  /// Scattering intensity (0), exposure (1), decay (2) and density (3); 0 for any
  /// other index.
  virtual float GetScattering(int AIndex) const;
  /// Keeps intensity and density within 0..10, exposure within 0..1 and decay
  /// within 0..2; any other index changes nothing.
  virtual void SetScattering(int AIndex, float AValue);
  float ScatteringIntensity() const { return GetScattering(0); }
  void SetScatteringIntensity(float AValue) { SetScattering(0, AValue); }
  float ScatteringExposure() const { return GetScattering(1); }
  void SetScatteringExposure(float AValue) { SetScattering(1, AValue); }
  float ScatteringDecay() const { return GetScattering(2); }
  void SetScatteringDecay(float AValue) { SetScattering(2, AValue); }
  float ScatteringDensity() const { return GetScattering(3); }
  void SetScatteringDensity(float AValue) { SetScattering(3, AValue); }

  /// The light as the shaders see it: the platform description's type, position,
  /// direction, colour and spot cone, with this light's own values.
  virtual TVorlaneShaderLight LightDescriptionEx() const;

  /// Takes name (when none is set), type, colours, intensity, attenuation,
  /// scattering, spot cone, position and the rotation that points the light along
  /// the definition's direction.
  virtual void LoadFromDefinition(TLightDef* ADef);

private:
  // The own definition (FSelfDef) or one a model lent; reads null once that goes.
  TGuardedPtr<TLightDef> FDef;
  std::unique_ptr<TLightDef> FSelfDef;
  TAlphaColorF FAmbient{0, 0, 0, 1};
  TAlphaColorF FSpecular{1, 1, 1, 1};
  float FIntensity = 1;
  float FConstantAttenuation = 1;
  float FLinearAttenuation = 0;
  float FQuadraticAttenuation = 0;
  TVector3D FScattering{0.1f, 0.0034f, 1.0f, 0.84f};
};

/// The rotation whose local +Z axis points along ADirection (row-vector
/// convention: row 2 of the result is the normalised direction); the identity for
/// a zero direction.
TMatrix3D LightRotationFromDirection(const TPoint3D& ADirection);

} // namespace Vorlane
