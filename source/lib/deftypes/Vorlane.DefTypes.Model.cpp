#include "Vorlane.DefTypes.Model.h"


#include "Vorlane.DefTypes.Skin.h"
#include "Vorlane.DefTypes.Utils.h"

#include "Vorlane.Platform.NetEncoding.h"
#include "Vorlane.Platform.SysUtils.h"

#include <fmt/format.h>

#include <algorithm>

namespace Vorlane {

VORLANE_DEFINE_CLASS(TModelDef, TMeshDef, "Vorlane.DefTypes") {}

TModelDef::TModelDef(TMeshDef* AOwner, TVorlaneAssetsPackage* APackage)
    : TMeshDef(AOwner), FPackage(APackage), FMetaData(std::make_unique<TModelMetaDef>()) {}

TModelDef::~TModelDef() {
  // Those who show this definition let go while it is still whole.
  const auto Listeners = std::move(FFreeListeners);
  FFreeListeners.clear();
  for (const TFreeListener& Listener : Listeners)
    if (Listener.OnFree)
      Listener.OnFree();
  // Animations, controllers and armatures point at the tree; children's material
  // references and textures point into the model: all these go first.
  FCurrentAnimation = nullptr;
  FAnimations.clear();
  FControllers.clear();
  FArmatures.clear();
  ClearChildren();
  FMetaData.reset();
  FMaterialMap.clear();
  FOwnedMaterials.clear();
  ClearTextureAssets();
  FLights.clear();
  FCameras.clear();
}

void TModelDef::AddFreeListener(const void* AKey, std::function<void()> AOnFree,
                                std::function<void()> AOnTreeChanged) {
  RemoveFreeListener(AKey);
  FFreeListeners.push_back({AKey, std::move(AOnFree), std::move(AOnTreeChanged)});
}

void TModelDef::RemoveFreeListener(const void* AKey) {
  std::erase_if(FFreeListeners, [&](const TFreeListener& AEntry) { return AEntry.Key == AKey; });
}

void TModelDef::NotifyTreeChanged() {
  // A copy: a listener may register again while it is told.
  const auto Listeners = FFreeListeners;
  for (const TFreeListener& Listener : Listeners)
    if (Listener.OnTreeChanged)
      Listener.OnTreeChanged();
}

void TModelDef::ForgetDefinitions(const std::unordered_set<const TCustomDef*>& ADefs) {
  if (ADefs.empty())
    return;
  const auto Forget = [&](TTransformDef* ADef) {
    if (ADefs.contains(ADef))
      return;
    if (ADefs.contains(ADef->GetOwnerRef()))
      ADef->SetOwnerRef(nullptr);
    if (auto* Segment = dynamic_cast<TSegmentDef*>(ADef); Segment && ADefs.contains(Segment->Reference()))
      Segment->SetReference(nullptr);
  };
  for (const auto& Light : FLights)
    Forget(Light.get());
  for (const auto& Camera : FCameras)
    Forget(Camera.get());
  Traverse(true, [&](TTransformDef*, int, TTransformDef* AChild) {
    Forget(AChild);
    return true;
  });
  // A skin controller deforms its target only: with the target it goes too, as a
  // controller without target makes the written model unloadable. The armatures let
  // go of it first; the others are numbered again by their place, as a read numbers them.
  const auto Doomed = [&](const std::unique_ptr<TControllerDef>& AController) {
    return ADefs.contains(AController->Target());
  };
  std::unordered_set<const TCustomDef*> Gone = ADefs;
  if (std::ranges::any_of(FControllers, Doomed)) {
    for (const auto& Controller : FControllers)
      if (Doomed(Controller)) {
        Gone.insert(Controller.get());
        for (const auto& Armature : FArmatures)
          Armature->RemoveController(Controller.get());
      }
    std::erase_if(FControllers, Doomed);
    for (std::size_t I = 0; I < FControllers.size(); ++I)
      FControllers[I]->SetIndex(static_cast<int>(I));
  }
  for (const auto& Animation : FAnimations) {
    // A stage animates its node only: with the node it has nothing left to play (a
    // stage without its node would make the animation unloadable).
    Animation->RemoveStagesOf(Gone);
    for (const TCustomDef* Def : ADefs)
      if (const auto* Mesh = dynamic_cast<const TMeshDef*>(Def))
        Animation->RemoveBuffer(Mesh);
  }
  // Skins name joints, which go with an armature's old root or an armature's branch.
  for (const auto& Controller : FControllers)
    if (TSkinDef* Skin = Controller->Skin())
      Skin->ForgetJoints(ADefs, this);
}

TMaterialDef* TModelDef::AddMaterial(const std::string& AId, std::unique_ptr<TMaterialDef> AMaterial) {
  TMaterialDef* Raw = AMaterial.get();
  // A material that entered itself under this id while it was read is only taken over.
  if (TMaterialDef* Found = FindMaterialById(AId); Found != Raw) {
    if (Found)
      throw EListError(fmt::format("Duplicates not allowed: material \"{}\"", AId));
    FMaterialMap.emplace_back(AId, Raw);
  }
  FOwnedMaterials.push_back(std::move(AMaterial));
  return Raw;
}

void TModelDef::RegisterMaterial(TMaterialDef* AMaterial) {
  if (FindMaterialById(AMaterial->Id()))
    throw EListError(fmt::format("Duplicates not allowed: material \"{}\"", AMaterial->Id()));
  FMaterialMap.emplace_back(AMaterial->Id(), AMaterial);
}

void TModelDef::UnregisterMaterial(TMaterialDef* AMaterial) {
  std::erase_if(FMaterialMap, [&](const auto& AEntry) { return AEntry.second == AMaterial; });
  // A material is unregistered as it is freed: meshes that show it keep its id only.
  const auto Forget = [&](TTransformDef* ADef) {
    if (auto* Mesh = dynamic_cast<TMeshDef*>(ADef); Mesh && Mesh->Material() && Mesh->Material()->Reference() == AMaterial)
      Mesh->Material()->SetReference(nullptr);
  };
  Forget(this);
  Traverse(true, [&](TTransformDef*, int, TTransformDef* AChild) {
    Forget(AChild);
    return true;
  });
}

TMaterialDef* TModelDef::FindMaterialById(std::string_view AId) const {
  for (const auto& [Id, Material] : FMaterialMap)
    if (Id == AId)
      return Material;
  return nullptr;
}

TLightDef* TModelDef::AddLight(std::unique_ptr<TLightDef> ALight) {
  FHasLights = true;
  FLights.push_back(std::move(ALight));
  return FLights.back().get();
}

TCameraDef* TModelDef::AddCamera(std::unique_ptr<TCameraDef> ACamera) {
  FHasCameras = true;
  FCameras.push_back(std::move(ACamera));
  return FCameras.back().get();
}

TLightDef* TModelDef::GetLight(int AIndex) const {
  return AIndex >= 0 && AIndex < LightCount() ? FLights[static_cast<std::size_t>(AIndex)].get() : nullptr;
}

TCameraDef* TModelDef::GetCamera(int AIndex) const {
  return AIndex >= 0 && AIndex < CameraCount() ? FCameras[static_cast<std::size_t>(AIndex)].get() : nullptr;
}

TLightDef* TModelDef::FindLightById(std::string_view AId) const {
  for (const auto& Light : FLights)
    if (Light->Id() == AId)
      return Light.get();
  return nullptr;
}

TCameraDef* TModelDef::FindCameraById(std::string_view AId) const {
  for (const auto& Camera : FCameras)
    if (Camera->Id() == AId)
      return Camera.get();
  return nullptr;
}

TCustomDef* TModelDef::FindDefById(std::string_view AId) {
  if (Id() == AId)
    return this;
  if (TTransformDef* Child = FindChildById(AId, false))
    return Child;
  if (TLightDef* Light = FindLightById(AId))
    return Light;
  if (TCameraDef* Camera = FindCameraById(AId))
    return Camera;
  if (TAnimationDef* Animation = FindAnimationById(AId))
    return Animation;
  if (TControllerDef* Controller = FindControllerById(AId, false))
    return Controller;
  if (TArmatureDef* Armature = FindArmatureById(AId))
    return Armature;
  return FindJointById(AId);
}

TArmatureDef* TModelDef::AddArmature(std::unique_ptr<TArmatureDef> AArmature) {
  FHasArmatures = true;
  if (!AArmature)
    return nullptr;
  for (const auto& Armature : FArmatures)
    if (Armature == AArmature) {
      AArmature.release(); // already owned by this list
      return Armature.get();
    }
  FArmatures.push_back(std::move(AArmature));
  return FArmatures.back().get();
}

TArmatureDef* TModelDef::GetArmatureBySkeleton(const TJointDef* ASkeletonJoint) const {
  if (!ASkeletonJoint)
    return nullptr;
  if (auto* Own = dynamic_cast<TArmatureDef*>(ASkeletonJoint->GetOwnerRef()))
    return Own;
  for (const auto& Armature : FArmatures)
    if (Armature->Root() == ASkeletonJoint)
      return Armature.get();
  return nullptr;
}

TArmatureDef* TModelDef::FindArmatureById(std::string_view AId) const {
  if (AId.empty())
    return nullptr;
  for (const auto& Armature : FArmatures)
    if (Armature->Id() == AId)
      return Armature.get();
  return nullptr;
}

TControllerDef* TModelDef::AddController(std::unique_ptr<TControllerDef> AController) {
  FHasControllers = true;
  if (!AController)
    return nullptr;
  AController->SetIndex(static_cast<int>(FControllers.size()));
  FControllers.push_back(std::move(AController));
  return FControllers.back().get();
}

TControllerDef* TModelDef::FindControllerById(std::string_view AName, bool AThrowException) const {
  for (const auto& Controller : FControllers)
    if (MatchesDefId(AName, Controller->Id()))
      return Controller.get();
  if (AThrowException)
    throw Exception(fmt::format("controller with id \"{}\" not found", AName));
  return nullptr;
}

TControllerDef* TModelDef::FindControllerByTransform(const TTransformDef* ATransform, bool AThrowException) const {
  for (const auto& Controller : FControllers)
    if (Controller->Target() == ATransform)
      return Controller.get();
  if (AThrowException)
    throw Exception(fmt::format(fmt::runtime(FHasControllers ? "controller for mesh \"{}\" not found"
                                                : "controller for transform \"{}\" not found"),
                                ATransform ? ATransform->Id() : std::string()));
  return nullptr;
}

TJointDef* TModelDef::FindJointById(std::string_view AName) const {
  for (const auto& Armature : FArmatures)
    if (TJointDef* Joint = Armature->FindJointById(AName))
      return Joint;
  return nullptr;
}

TAnimationDef* TModelDef::AddAnimation(std::unique_ptr<TAnimationDef> AAnimation) {
  FHasAnimations = true;
  if (!AAnimation)
    return nullptr;
  FAnimations.push_back(std::move(AAnimation));
  return FAnimations.back().get();
}

TAnimationDef* TModelDef::AddEmptyAnimation(const std::string& AId) {
  auto Animation = std::make_unique<TAnimationDef>(this);
  Animation->SetId(AId);
  return AddAnimation(std::move(Animation));
}

TAnimationDef* TModelDef::FindAnimationById(std::string_view AName) const {
  for (const auto& Animation : FAnimations)
    if (Animation->Id() == AName)
      return Animation.get();
  return nullptr;
}

void TModelDef::CalcFaceNormals(bool APropagateFaceNormalsToVertices) {
  Traverse(false, [&](TTransformDef*, int, TTransformDef* AChild) {
    if (auto* Mesh = dynamic_cast<TMeshDef*>(AChild))
      Mesh->CalcFaceNormals(APropagateFaceNormalsToVertices, true);
    return true;
  });
}

void TModelDef::CalcSmoothNormals(TMeshDefCalculateNormalMethod AMethod, float AWeldEpsilon) {
  Traverse(false, [&](TTransformDef*, int, TTransformDef* AChild) {
    if (auto* Mesh = dynamic_cast<TMeshDef*>(AChild))
      Mesh->CalcSmoothNormals(AMethod, AWeldEpsilon, true);
    return true;
  });
}

void TModelDef::CalcTangentBinormals() {
  Traverse(false, [&](TTransformDef*, int, TTransformDef* AChild) {
    if (auto* Mesh = dynamic_cast<TMeshDef*>(AChild))
      Mesh->CalcTangentBinormals(true);
    return true;
  });
}

// RegisterTextureAsset and ClearTextureAssets watch the assets and are defined with
// the asset classes.

void TModelDef::AddLateResolve(TCustomDef* ADef, const TJSONObject& AValue) {
  if (FLateResolveList)
    FLateResolveList->emplace_back(ADef, &AValue);
}

std::unique_ptr<TJSONObject> TModelDef::ToJSON() const {
  auto R = TMeshDef::ToJSON();
  R->AddPair("Filename", TNetEncoding::URL.Encode(FFilename));
  auto& Materials = R->AddPair("Materials", std::make_unique<TJSONArray>());
  for (const auto& Material : FOwnedMaterials)
    Materials.Add(Material->ToJSON());
  if (FHasLights) {
    auto& Array = R->AddPair("Lights", std::make_unique<TJSONArray>());
    for (const auto& Light : FLights)
      Array.Add(Light->ToJSON());
  }
  if (FHasCameras) {
    auto& Array = R->AddPair("Cameras", std::make_unique<TJSONArray>());
    for (const auto& Camera : FCameras)
      Array.Add(Camera->ToJSON());
  }
  if (FHasArmatures) {
    auto& Array = R->AddPair("Armatures", std::make_unique<TJSONArray>());
    for (const auto& Armature : FArmatures)
      Array.Add(Armature->ToJSON());
  }
  if (FHasControllers) {
    auto& Array = R->AddPair("Controllers", std::make_unique<TJSONArray>());
    for (const auto& Controller : FControllers)
      Array.Add(Controller->ToJSON());
  }
  if (FHasAnimations) {
    auto& Array = R->AddPair("Animations", std::make_unique<TJSONArray>());
    for (const auto& Animation : FAnimations)
      Array.Add(Animation->ToJSON());
  }
  R->AddPair("MetaData", FMetaData->ToJSON());
  return R;
}

std::int64_t TModelDef::GetSize() const {
  std::int64_t Size = TMeshDef::GetSize() + StringByteLength(FFilename);
  Size += static_cast<std::int64_t>(sizeof(FMaterialMap));
  for (const auto& [Id, Material] : FMaterialMap)
    Size += StringByteLength(Id) + Material->GetSize();
  if (FHasArmatures) {
    Size += static_cast<std::int64_t>(sizeof(FArmatures));
    for (const auto& Armature : FArmatures)
      Size += Armature->GetSize();
  }
  if (FHasControllers) {
    Size += static_cast<std::int64_t>(sizeof(FControllers));
    for (const auto& Controller : FControllers)
      Size += Controller->GetSize();
  }
  if (FHasAnimations) {
    Size += static_cast<std::int64_t>(sizeof(FAnimations));
    for (const auto& Animation : FAnimations)
      Size += Animation->GetSize();
  }
  return Size;
}

void TModelDef::FromJSON(const TJSONObject& AValue) {
  std::vector<std::pair<TCustomDef*, const TJSONObject*>> LateResolve;
  FLateResolveList = &LateResolve;
  struct TReset {
    TModelDef* Model;
    ~TReset() { Model->FLateResolveList = nullptr; }
  } Reset{this};

  // A file names the path it was saved under; the loader's real path wins, so that
  // relative textures resolve against the folder the model is actually in.
  if (FFilename.empty())
    FFilename = TNetEncoding::URL.Decode(ReadJSONText(AValue, "Filename", {}));
  if (const TJSONArray* Array = RequireJSONArray(AValue, "Materials"))
    for (const auto& Element : *Array) {
      const TJSONObject& Object = RequireJSONObject(*Element);
      auto Material = std::make_unique<TMaterialDef>(this);
      TMaterialDef* Raw = Material.get();
      Material->FromJSON(this, Object); // registers itself under its id
      FOwnedMaterials.push_back(std::move(Material));
      AddLateResolve(Raw, Object);
    }
  TMeshDef::FromJSON(this, AValue);
  if (const TJSONArray* Array = RequireJSONArray(AValue, "Lights"))
    for (const auto& Element : *Array) {
      const TJSONObject& Object = RequireJSONObject(*Element);
      TLightDef* Light = AddLight(std::make_unique<TLightDef>(nullptr));
      Light->FromJSON(this, Object);
      AddLateResolve(Light, Object);
    }
  if (const TJSONArray* Array = RequireJSONArray(AValue, "Cameras"))
    for (const auto& Element : *Array) {
      const TJSONObject& Object = RequireJSONObject(*Element);
      TCameraDef* Camera = AddCamera(std::make_unique<TCameraDef>(nullptr));
      Camera->FromJSON(this, Object);
      AddLateResolve(Camera, Object);
    }
  const TJSONValue* ArmatureList = AValue.GetValue("Armatures");
  if (!ArmatureList || !ArmatureList->IsArray())
    ArmatureList = AValue.GetValue("Humanoids");
  if (ArmatureList && ArmatureList->IsArray())
    for (const auto& Element : ArmatureList->AsArray()) {
      const TJSONObject& Object = RequireJSONObject(*Element);
      TArmatureDef* Armature = AddArmature(std::make_unique<TArmatureDef>(this));
      Armature->FromJSON(this, Object);
      AddLateResolve(Armature, Object);
    }
  if (const TJSONArray* Array = RequireJSONArray(AValue, "Controllers"))
    for (const auto& Element : *Array) {
      const TJSONObject& Object = RequireJSONObject(*Element);
      std::string TargetId = ReadJSONText(Object, "Target", {});
      if (TargetId.empty())
        TargetId = ReadJSONText(Object, "Mesh", {});
      if (TargetId.empty())
        throw Exception(fmt::format("failed to load controller {} - mesh id not set", ReadJSONText(Object, "Id", {})));
      TTransformDef* Target = FindChildById(TargetId, true);
      auto Controller = std::make_unique<TControllerDef>(Target);
      TControllerDef* Raw = Controller.get();
      // The controller is numbered before its skin registers it with the armatures.
      Controller->SetIndex(static_cast<int>(FControllers.size()));
      AddController(std::move(Controller));
      Raw->FromJSON(this, Object);
      AddLateResolve(Raw, Object);
    }
  if (const TJSONArray* Array = RequireJSONArray(AValue, "Animations"))
    for (const auto& Element : *Array) {
      const TJSONObject& Object = RequireJSONObject(*Element);
      auto Animation = std::make_unique<TAnimationDef>(this);
      Animation->FromJSON(this, Object);
      AddLateResolve(AddAnimation(std::move(Animation)), Object);
    }
  if (!FMetaData)
    FMetaData = std::make_unique<TModelMetaDef>();
  if (const TJSONValue* Meta = AValue.GetValue("MetaData"))
    FMetaData->FromJSON(this, Meta->AsObject());
  for (const auto& [Def, Object] : LateResolve)
    Def->LateResolveFromJSON(this, *Object);
}

std::unique_ptr<TModelDef> ReadModelDefFromJSON(std::string_view AText) {
  const std::unique_ptr<TJSONValue> Root = ParseJSON(AText);
  auto Model = std::make_unique<TModelDef>();
  Model->FromJSON(Root->AsObject());
  return Model;
}

} // namespace Vorlane
