/*
 * Adds the framework's shader values to the platform light. These are the ambient and specular
 * colours, intensity, attenuation, and four scattering values held in one vector.
 * AfterConstruction gives a light with no definition its own definition and then sets the
 * defaults. LoadFromDefinition points the light at a loaded definition and copies its values
 * through the clamping setters. It also derives the light's rotation from the definition's
 * direction and its position from the definition's matrix. LightDescriptionEx then merges these
 * values into the shader record.
 */
#include "Vorlane.Light.h"

#include "Vorlane.Control.h"
#include "Vorlane.DefTypes.Lights.h"
#include "Vorlane.Mesh.h"
#include "Vorlane.Utils.Math.h"

#include <cmath>

namespace Vorlane {

VORLANE_DEFINE_CLASS(TVorlaneLight, "Vorlane.Light") {
  VORLANE_PROPERTY(Ambient);
  VORLANE_PROPERTY(Specular);
  VORLANE_PROPERTY(Intensity);
  VORLANE_PROPERTY(ConstantAttenuation);
  VORLANE_PROPERTY(LinearAttenuation);
  VORLANE_PROPERTY(QuadraticAttenuation);
  VORLANE_PROPERTY(ScatteringIntensity);
  VORLANE_PROPERTY(ScatteringExposure);
  VORLANE_PROPERTY(ScatteringDecay);
  VORLANE_PROPERTY(ScatteringDensity);
  B.Factory([](TComponent* AOwner) -> std::unique_ptr<TObject> { return Create<TVorlaneLight>(AOwner); });
}

// A copy shares a loaded definition; a light's own definition stays its own.
VORLANE_DEFINE_FIELDS(TVorlaneLight) {
  // The light owns FDef only while it points at its own definition, so a definition taken from a
  // model is never freed by the light.
  F.Object("FDef", &TVorlaneLight::FDef).OwnedWhen([](const TVorlaneLight& A) { return A.FDef == A.FSelfDef.get(); });
  VORLANE_OBJECT_FIELD(FSelfDef);
  VORLANE_VALUE_FIELD(FAmbient);
  VORLANE_VALUE_FIELD(FSpecular);
  VORLANE_VALUE_FIELD(FIntensity);
  VORLANE_VALUE_FIELD(FConstantAttenuation);
  VORLANE_VALUE_FIELD(FLinearAttenuation);
  VORLANE_VALUE_FIELD(FQuadraticAttenuation);
  VORLANE_VALUE_FIELD(FScattering);
}

TMatrix3D LightRotationFromDirection(const TPoint3D& ADirection) {
  const TPoint3D Z = ADirection.Normalize();
  // If normalising leaves all three components zero, no frame can be built, so the identity is
  // returned.
  if (Z.X == 0 && Z.Y == 0 && Z.Z == 0) return TMatrix3D::Identity();
  // Any up vector not parallel to the direction gives a valid frame.
  const TPoint3D Up = std::fabs(Z.Y) > 0.999f ? TPoint3D{1, 0, 0} : TPoint3D{0, 1, 0};
  // For example, direction (0,0,5) gives Z=(0,0,1) and Up=(0,1,0). Then X=Up×Z=(1,0,0) and
  // Y=Z×X=(0,1,0), so the result is the identity.
  const TPoint3D X = Up.CrossProduct(Z).Normalize();
  const TPoint3D Y = Z.CrossProduct(X);
  // The rows are X, Y and Z with no translation, and the direction lands in row 2.
  return {X.X, X.Y, X.Z, 0, Y.X, Y.Y, Y.Z, 0, Z.X, Z.Y, Z.Z, 0, 0, 0, 0, 1};
}

TVorlaneLight::TVorlaneLight(TComponent* AOwner) : TLight(AOwner) {}

TVorlaneLight::~TVorlaneLight() = default;

void TVorlaneLight::AfterConstruction() {
  TLight::AfterConstruction();
  // A definition already in place is kept. Only a light without one gets its own.
  if (FDef == nullptr) {
    TCustomDef* OwnerDef = nullptr;
    if (auto* Mesh = dynamic_cast<TVorlaneMesh*>(Owner())) OwnerDef = Mesh->Def();
    // Created without registering in a model's light list, so loading a model
    // never adds default lights to it; the light always frees its own definition.
    FSelfDef = std::make_unique<TLightDef>(OwnerDef);
    FDef = FSelfDef.get();
  }
  // The defaults are set even when FDef was already present, and they overwrite the field
  // initialisers with the same values.
  FAmbient = {0, 0, 0, 1};
  FSpecular = {1, 1, 1, 1};
  FConstantAttenuation = 1;
  FLinearAttenuation = 0;
  FQuadraticAttenuation = 0;
  FIntensity = 1;
  FScattering = {0.1f, 0.0034f, 1.0f, 0.84f};
}

void TVorlaneLight::SetIntensity(float AValue) { FIntensity = ClampSingle(AValue, 0, 10); }

float TVorlaneLight::GetScattering(int AIndex) const {
  switch (AIndex) {
    case 0: return FScattering.X;
    case 1: return FScattering.Y;
    case 2: return FScattering.Z;
    case 3: return FScattering.W;
    default: return 0;
  }
}

void TVorlaneLight::SetScattering(int AIndex, float AValue) {
  switch (AIndex) {
    // Each component has its own range. An out-of-range value is clamped, not rejected.
    case 0: FScattering.X = ClampSingleMinMax(AValue, 0, 10); break;
    case 1: FScattering.Y = ClampSingleMinMax(AValue, 0, 1); break;
    case 2: FScattering.Z = ClampSingleMinMax(AValue, 0, 2); break;
    case 3: FScattering.W = ClampSingleMinMax(AValue, 0, 10); break;
    default: break;
  }
}

TVorlaneShaderLight TVorlaneLight::LightDescriptionEx() const {
  // The platform description supplies type, position, direction, colour and spot cone, and the
  // light's own values overwrite the remaining fields.
  TVorlaneShaderLight Result = TVorlaneShaderLight::Create(GetLightDescription());
  Result.Ambient = FAmbient;
  Result.Specular = FSpecular;
  Result.Scattering = FScattering;
  Result.ConstantAttenuation = FConstantAttenuation;
  Result.LinearAttenuation = FLinearAttenuation;
  Result.QuadraticAttenuation = FQuadraticAttenuation;
  Result.Intensity = FIntensity;
  return Result;
}

void TVorlaneLight::LoadFromDefinition(TLightDef* ADef) {
  if (ADef == nullptr) return;
  // The light now refers to ADef without owning it. FSelfDef, if any, stays alive.
  FDef = ADef;
  // A name already set on the light is kept.
  if (Name().empty()) SetName(ADef->GetQualifiedComponentName());
  SetLightType(ADef->LightType);
  SetColor(ADef->Diffuse.ToAlphaColor());
  SetAmbient(ADef->Ambient);
  SetSpecular(ADef->Specular);
  SetIntensity(ADef->Intensity);
  SetConstantAttenuation(ADef->ConstantAttenuation);
  SetLinearAttenuation(ADef->LinearAttenuation);
  SetQuadraticAttenuation(ADef->QuadraticAttenuation);
  SetScattering(0, ADef->ScatteringIntensity);
  SetScattering(1, ADef->ScatteringExposure);
  SetScattering(2, ADef->ScatteringDecay);
  SetScattering(3, ADef->ScatteringDensity);
  SetSpotCutOff(ADef->SpotCutOff);
  SetSpotExponent(ADef->SpotExponent);
  // The light shines along its local +Z axis: the definition's direction gives
  // the rotation, its matrix's translation the position.
  const TPoint3D Position = GetMatrixTranslation(ADef->Transform());
  ApplyLocalMatrix(this, LightRotationFromDirection(ADef->Direction) * TMatrix3D::CreateTranslation(Position), true,
                   false, true, true);
}

} // namespace Vorlane
