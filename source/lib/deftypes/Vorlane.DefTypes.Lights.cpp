#include "Vorlane.DefTypes.Lights.h"

#include "Vorlane.DefTypes.Model.h"
#include "Vorlane.DefTypes.Utils.h"

#include <fmt/format.h>

namespace Vorlane {

VORLANE_DEFINE_CLASS(TLightDef, TTransformDef, "Vorlane.DefTypes") {}
VORLANE_DEFINE_CLASS(TCameraDef, TTransformDef, "Vorlane.DefTypes") {}

namespace {

float ReadSingle(const TJSONObject& AValue, std::string_view AKey, float ADefault) {
  return TCustomDef::ReadJSONSingle(AValue, AKey, ADefault);
}

std::string ComponentName(const TCustomDef& ADef, const char* APrefix) {
  std::string Name = SanitizeIdentifier(ADef.Id());
  if (Name.empty())
    Name = fmt::format("{}_{}", APrefix, static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(&ADef)));
  return Name;
}

} // namespace

TLightDef* TLightDef::CreateInModel(TTransformDef* AOwner) {
  TModelDef* Model = AOwner ? AOwner->GetModel() : nullptr;
  if (!Model)
    Model = dynamic_cast<TModelDef*>(AOwner);
  if (!Model)
    return nullptr;
  return Model->AddLight(std::make_unique<TLightDef>(AOwner));
}

std::string TLightDef::GetQualifiedComponentName() const { return ComponentName(*this, "Light"); }

std::unique_ptr<TJSONObject> TLightDef::ToJSON() const {
  auto R = TTransformDef::ToJSON();
  static constexpr const char* kTypes[] = {"Directional", "Point", "Spot"};
  R->AddPair("LightType", kTypes[static_cast<int>(LightType)]);
  R->AddPair("Direction", Point3DToStr(Direction));
  R->AddPair("Diffuse", AlphaColorFToStr(Diffuse));
  R->AddPair("Ambient", AlphaColorFToStr(Ambient));
  R->AddPair("Specular", AlphaColorFToStr(Specular));
  R->AddPair("Intensity", SingleToJSON(Intensity));
  R->AddPair("ConstantAttenuation", SingleToJSON(ConstantAttenuation));
  R->AddPair("LinearAttenuation", SingleToJSON(LinearAttenuation));
  R->AddPair("QuadraticAttenuation", SingleToJSON(QuadraticAttenuation));
  R->AddPair("ScatteringIntensity", SingleToJSON(ScatteringIntensity));
  R->AddPair("ScatteringExposure", SingleToJSON(ScatteringExposure));
  R->AddPair("ScatteringDecay", SingleToJSON(ScatteringDecay));
  R->AddPair("ScatteringDensity", SingleToJSON(ScatteringDensity));
  R->AddPair("SpotCutOff", SingleToJSON(SpotCutOff));
  R->AddPair("SpotExponent", SingleToJSON(SpotExponent));
  return R;
}

namespace {

// Whether a light or camera about to read AValue takes its owner from "Owner" in the
// late pass: always without an owner object, and, read as a child, unless "Owner"
// names the parent it was created under. A light may be owned by a transform other
// than the one whose list holds it, and "Owner" may name one read later.
bool OwnerIsFoundLateFor(const TCustomDef* AOwner, const TJSONObject& AValue) {
  if (!AOwner)
    return true;
  return TCustomDef::ReadJSONText(AValue, "Owner", {}) != AOwner->Id();
}

// The model enters the lights and cameras of its lists for the late pass; one read as
// a child enters itself.
void FindOwnerLate(TTransformDef& ADef, TModelDef* AModel, const TJSONObject& AValue) {
  if (AModel && !ADef.ListModel())
    AModel->AddLateResolve(&ADef, AValue);
}

} // namespace

void TLightDef::FromJSON(TModelDef* AModel, const TJSONObject& AValue) {
  // A light read as a child keeps the parent it was created under when "Owner" names
  // it; otherwise, as for the model's own lights, the owner is found again by id in
  // the late pass.
  const bool ResolveOwnerLate = OwnerIsFoundLateFor(GetOwnerRef(), AValue);
  TTransformDef::FromJSON(AModel, AValue);
  if (ResolveOwnerLate) {
    SetOwnerId(ReadJSONText(AValue, "Owner", {}));
    ClearOwnerObject();
    FindOwnerLate(*this, AModel, AValue);
  }
  const std::string Type = ReadJSONText(AValue, "LightType", {});
  LightType = Type == "Directional" ? TLightType::Directional : Type == "Spot" ? TLightType::Spot : TLightType::Point;
  Direction = ReadJSONPoint3D(AValue, "Direction", Direction);
  Diffuse = ReadJSONColor(AValue, "Diffuse", Diffuse);
  Ambient = ReadJSONColor(AValue, "Ambient", Ambient);
  Specular = ReadJSONColor(AValue, "Specular", Specular);
  Intensity = ReadSingle(AValue, "Intensity", Intensity);
  ConstantAttenuation = ReadSingle(AValue, "ConstantAttenuation", ConstantAttenuation);
  LinearAttenuation = ReadSingle(AValue, "LinearAttenuation", LinearAttenuation);
  QuadraticAttenuation = ReadSingle(AValue, "QuadraticAttenuation", QuadraticAttenuation);
  SpotCutOff = ReadSingle(AValue, "SpotCutOff", SpotCutOff);
  SpotExponent = ReadSingle(AValue, "SpotExponent", SpotExponent);
  ScatteringIntensity = ReadSingle(AValue, "ScatteringIntensity", ScatteringIntensity);
  ScatteringExposure = ReadSingle(AValue, "ScatteringExposure", ScatteringExposure);
  ScatteringDecay = ReadSingle(AValue, "ScatteringDecay", ScatteringDecay);
  ScatteringDensity = ReadSingle(AValue, "ScatteringDensity", ScatteringDensity);
}

bool TLightDef::LateResolveFromJSON(TModelDef* AModel, const TJSONObject& AValue) {
  ResolveOwnerById(AModel);
  return true;
}

TCameraDef* TCameraDef::CreateInModel(TTransformDef* AOwner) {
  TModelDef* Model = AOwner ? AOwner->GetModel() : nullptr;
  if (!Model)
    Model = dynamic_cast<TModelDef*>(AOwner);
  if (!Model)
    return nullptr;
  return Model->AddCamera(std::make_unique<TCameraDef>(AOwner));
}

std::string TCameraDef::GetQualifiedComponentName() const { return ComponentName(*this, "Camera"); }

std::unique_ptr<TJSONObject> TCameraDef::ToJSON() const {
  auto R = TTransformDef::ToJSON();
  // The projection is a second "Type" pair after the class name, which stays first.
  R->AddPair("Type", Type == TCameraType::OrthographicCamera ? "Orthographic" : "Perspective");
  R->AddPair("Target", Target);
  R->AddPair("FOV", SingleToJSON(FOV));
  R->AddPair("AspectRatio", SingleToJSON(AspectRatio));
  R->AddPair("NearPlane", SingleToJSON(NearPlane));
  R->AddPair("FarPlane", SingleToJSON(FarPlane));
  return R;
}

void TCameraDef::FromJSON(TModelDef* AModel, const TJSONObject& AValue) {
  // As for lights: a child camera keeps the parent "Owner" names; any other owner, and
  // every owner of the model's cameras, is found by id in the late pass.
  const bool ResolveOwnerLate = OwnerIsFoundLateFor(GetOwnerRef(), AValue);
  TTransformDef::FromJSON(AModel, AValue);
  if (ResolveOwnerLate) {
    SetOwnerId(ReadJSONText(AValue, "Owner", {}));
    ClearOwnerObject();
    FindOwnerLate(*this, AModel, AValue);
  }
  // Every "Type" pair is looked at: the first names the class, a later one the projection.
  Type = TCameraType::PerspectiveCamera;
  for (const TJSONPair* Pair : AValue.FindAll("Type"))
    if (Pair->JsonValue()->IsString() && Pair->JsonValue()->Value() == "Orthographic")
      Type = TCameraType::OrthographicCamera;
  Target = ReadJSONText(AValue, "Target", Target);
  FOV = ReadSingle(AValue, "FOV", FOV);
  AspectRatio = ReadSingle(AValue, "AspectRatio", AspectRatio);
  NearPlane = ReadSingle(AValue, "NearPlane", NearPlane);
  FarPlane = ReadSingle(AValue, "FarPlane", FarPlane);
}

bool TCameraDef::LateResolveFromJSON(TModelDef* AModel, const TJSONObject& AValue) {
  ResolveOwnerById(AModel);
  return true;
}

} // namespace Vorlane
