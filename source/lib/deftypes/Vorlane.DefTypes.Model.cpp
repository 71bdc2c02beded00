#include "Vorlane.DefTypes.Model.h"

#include "Vorlane.DefTypes.Skin.h"
#include "Vorlane.DefTypes.Utils.h"

#include "Vorlane.Platform.CallOut.h"
#include "Vorlane.Platform.FreeLater.h"
#include "Vorlane.Platform.NetEncoding.h"
#include "Vorlane.Platform.SysUtils.h"

#include <fmt/format.h>

#include <algorithm>

namespace Vorlane {

VORLANE_DEFINE_CLASS(TModelDef, TMeshDef, "Vorlane.DefTypes") {}

TModelDef::TModelDef(TMeshDef* AOwner, TVorlaneAssetsPackage* APackage)
    : TMeshDef(AOwner), FLateResolveList(nullptr), FMetaData(std::make_unique<TModelMetaDef>()) {
  SetPackage(APackage);
}

TModelDef::~TModelDef() {
  // Those who show this definition let go while it is still whole. A listener may free
  // the holder of another, which takes its listener out as it goes: each is taken out
  // of the list as its turn comes, so that one taken out before is never called.
  for (const void* Key : ListenerKeys()) {
    const auto Found = std::find_if(FFreeListeners.begin(), FFreeListeners.end(),
                                    [Key](const TFreeListener& AEntry) { return AEntry.Key == Key; });
    if (Found == FFreeListeners.end())
      continue;
    const TFreeListener Listener = std::move(*Found);
    FFreeListeners.erase(Found);
    // The model's end has begun: its pins are its holders (an outer model), and the
    // next listener is looked up by its key again.
    Listener.OnFree.Call({.Event = "OnFree", .Sender = this});
  }
  FFreeListeners.clear();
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
                                std::function<void()> AOnTreeChanged,
                                std::function<void(const TTransformDef&)> AOnCheckPart) {
  RemoveFreeListener(AKey);
  FFreeListeners.push_back({AKey, std::move(AOnFree), std::move(AOnTreeChanged), std::move(AOnCheckPart)});
}

void TModelDef::CheckShowable(const TTransformDef& APart, TCustomDef* AAsker) {
  // Those registered now are asked, each while it is still registered: a check may
  // replace or remove its own listener, or register again.
  for (const void* Key : ListenerKeys()) {
    const auto Found = std::find_if(FFreeListeners.begin(), FFreeListeners.end(),
                                    [Key](const TFreeListener& AEntry) { return AEntry.Key == Key; });
    if (Found == FFreeListeners.end() || !Found->OnCheckPart)
      continue;
    // A copy: the listener may replace or remove itself while it runs.
    const TEvent<void(const TTransformDef&)> Check = Found->OnCheckPart;
    Check.Call({.Event = "OnCheckPart", .Sender = this, .Holds = {AAsker, &APart}}, APart);
  }
}

void TModelDef::RemoveFreeListener(const void* AKey) {
  std::erase_if(FFreeListeners, [&](const TFreeListener& AEntry) { return AEntry.Key == AKey; });
}

std::vector<const void*> TModelDef::ListenerKeys() const {
  std::vector<const void*> Keys;
  Keys.reserve(FFreeListeners.size());
  for (const TFreeListener& Listener : FFreeListeners)
    Keys.push_back(Listener.Key);
  return Keys;
}

void TModelDef::NotifyTreeChanged(TPinRef AChanged) {
  // Those registered now are told, each while it is still registered: a listener may
  // replace or remove its own listener, or register again.
  for (const void* Key : ListenerKeys()) {
    const auto Found = std::find_if(FFreeListeners.begin(), FFreeListeners.end(),
                                    [Key](const TFreeListener& AEntry) { return AEntry.Key == Key; });
    if (Found == FFreeListeners.end() || !Found->OnTreeChanged)
      continue;
    // A copy: the listener may replace or remove itself while it runs.
    const TEvent<void()> Told = Found->OnTreeChanged;
    Told.Call({.Event = "OnTreeChanged", .Sender = this, .Holds = {AChanged}});
  }
}

void TModelDef::Walk(const TDefWalk& AWalk) {
  TMeshDef::Walk(AWalk);
  if (AWalk.OnPart) {
    for (const auto& Material : FOwnedMaterials)
      AWalk.OnPart(*Material);
    for (const auto& Light : FLights)
      AWalk.OnPart(*Light);
    for (const auto& Camera : FCameras)
      AWalk.OnPart(*Camera);
    for (const auto& Armature : FArmatures)
      AWalk.OnPart(*Armature);
    for (const auto& Controller : FControllers)
      AWalk.OnPart(*Controller);
    for (const auto& Animation : FAnimations)
      AWalk.OnPart(*Animation);
    if (FMetaData)
      AWalk.OnPart(*FMetaData);
  }
  if (AWalk.OnReference)
    AWalk.OnReference(FCurrentAnimation.Get());
}

void TModelDef::ForgetDefinitions(const TDefSet& ADefs) {
  if (ADefs.empty())
    return;
  // A skin controller deforms its target only: with the target it goes too, with all
  // it holds, as a controller without target makes the written model unloadable. What
  // its skin holds may be another controller's target, which goes then as well.
  TDefSet Gone = ADefs;
  const auto Doomed = [&](const std::unique_ptr<TControllerDef>& AController) {
    return AController->Target() && Gone.contains(AController->Target());
  };
  bool ControllersGo = false;
  for (bool More = true; More;) {
    More = false;
    for (const auto& Controller : FControllers)
      if (!Gone.contains(Controller.get()) && Doomed(Controller)) {
        AddDefinitionsTo(*Controller, Gone);
        ControllersGo = More = true;
      }
  }
  // Everything else the model holds, however deep and in whatever list, lets go.
  ForEachDefinition(*this, [&](TCustomDef& ADef) {
    if (!Gone.contains(&ADef))
      ADef.ForgetReferences(Gone, this);
    return true;
  });
  // The controllers left are numbered again by their place, as a read numbers them.
  if (ControllersGo) {
    std::erase_if(FControllers, Doomed);
    for (std::size_t I = 0; I < FControllers.size(); ++I)
      FControllers[I]->SetIndex(static_cast<int>(I));
  }
}

TMaterialDef* TModelDef::AddMaterial(const std::string& AId, std::unique_ptr<TMaterialDef> AMaterial) {
  TMaterialDef* Raw = AMaterial.get();
  // A material that entered itself under this id while it was read is only taken over.
  if (TMaterialDef* Found = FindMaterialById(AId); Found != Raw) {
    if (Found)
      throw EListError(fmt::format("Duplicates not allowed: material \"{}\"", AId));
    FMaterialMap.emplace_back(AId, Raw);
  }
  // Made for another model or none, it belongs to this one now, and so do its layers
  // at every depth: they name this model, and leave this model's map when they go.
  const auto Adopt = [this](const auto& ASelf, TMaterialDef* AMaterial) -> void {
    if (AMaterial->FModel != this) {
      if (TModelDef* Former = AMaterial->FModel) {
        Former->RemoveFreeListener(AMaterial);
        Former->UnregisterMaterial(AMaterial);
      }
      WatchMaterial(AMaterial);
    }
    if (const auto* Layers = AMaterial->Materials())
      for (const auto& Layer : *Layers)
        ASelf(ASelf, Layer.get());
  };
  if (Raw)
    Adopt(Adopt, Raw);
  FOwnedMaterials.push_back(std::move(AMaterial));
  return Raw;
}

void TModelDef::WatchMaterial(TMaterialDef* AMaterial) {
  AMaterial->FModel = this;
  // A material kept by someone else may outlive this model: it lets go of it then.
  AddFreeListener(AMaterial, [AMaterial] { AMaterial->FModel = nullptr; });
}

void TModelDef::RegisterMaterial(TMaterialDef* AMaterial) {
  if (FindMaterialById(AMaterial->Id()))
    throw EListError(fmt::format("Duplicates not allowed: material \"{}\"", AMaterial->Id()));
  FMaterialMap.emplace_back(AMaterial->Id(), AMaterial);
}

void TModelDef::UnregisterMaterial(TMaterialDef* AMaterial) {
  std::erase_if(FMaterialMap, [&](const auto& AEntry) { return !AEntry.second || AEntry.second.Get() == AMaterial; });
  // A material is unregistered as it is freed: meshes that show it keep its id only,
  // wherever they stand (below a joint or a light as well as in the tree).
  const TDefSet Gone{AMaterial};
  ForEachDefinition(*this, [&](TCustomDef& ADef) {
    if (auto* Ref = dynamic_cast<TMaterialRefDef*>(&ADef))
      Ref->ForgetReferences(Gone, this);
    return true;
  });
}

TMaterialDef* TModelDef::FindMaterialById(std::string_view AId) const {
  for (const auto& [Id, Material] : FMaterialMap)
    if (Material && Id == AId)
      return Material.Get();
  return nullptr;
}

TLightDef* TModelDef::AddLight(std::unique_ptr<TLightDef> ALight) {
  if (ALight)
    RefuseLoop(*ALight, *this);
  FHasLights = true;
  if (ALight)
    ALight->SetListModel(this);
  FLights.push_back(std::move(ALight));
  return FLights.back().get();
}

TCameraDef* TModelDef::AddCamera(std::unique_ptr<TCameraDef> ACamera) {
  if (ACamera)
    RefuseLoop(*ACamera, *this);
  FHasCameras = true;
  if (ACamera)
    ACamera->SetListModel(this);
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

TTransformDef* TModelDef::FindTransformById(std::string_view AId, bool AThrowException) const {
  if (TTransformDef* Child = FindChildById(AId, false))
    return Child;
  // Whatever the model writes it must find again on reading: a transform hung from a
  // joint, or held by a light or camera of its lists, is named by id as well.
  TTransformDef* Found = nullptr;
  ForEachDefinition(const_cast<TModelDef&>(*this), [&](TCustomDef& ADef) {
    if (auto* Transform = dynamic_cast<TTransformDef*>(&ADef); Transform && Transform != this &&
                                                              MatchesDefId(AId, Transform->Id()))
      Found = Transform;
    return !Found;
  });
  if (!Found && AThrowException)
    throw Exception(fmt::format("transform with id \"{}\" not found", AId));
  return Found;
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
  if (TJointDef* Joint = FindJointById(AId))
    return Joint;
  return FindTransformById(AId, false);
}

TArmatureDef* TModelDef::AddArmature(std::unique_ptr<TArmatureDef> AArmature) {
  for (const auto& Armature : FArmatures)
    if (Armature == AArmature) {
      AArmature.release(); // already owned by this list
      return Armature.get();
    }
  if (AArmature)
    RefuseLoop(*AArmature, *this);
  FHasArmatures = true;
  if (!AArmature)
    return nullptr;
  // An armature of the model has the model as its owner, as a read gives it; and
  // it finds the model through the list even when it has another owner.
  AArmature->SetListModel(this);
  if (!AArmature->GetOwnerRef())
    AArmature->SetModel(this);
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
  if (AController)
    RefuseLoop(*AController, *this);
  FHasControllers = true;
  if (!AController)
    return nullptr;
  AController->SetIndex(static_cast<int>(FControllers.size()));
  AController->FListModel = this;
  FControllers.push_back(std::move(AController));
  TControllerDef* Raw = FControllers.back().get();
  // A controller built whole before it was listed (skin, skeletons, links) is listed
  // by the armatures of its skeletons now, as a read of the written model lists it.
  if (const TSkinDef* Skin = Raw->Skin())
    Skin->ListController();
  return Raw;
}

void TModelDef::OfferControllers() {
  if (FDeferredReads)
    return;
  for (const auto& Controller : FControllers)
    if (const TSkinDef* Skin = Controller->Skin())
      Skin->ListController();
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
  // Then every other joint the model holds: skins and stages may name joints of an
  // armature placed in the tree, below a light or camera, or on another armature's
  // joint, and a model that writes such a name must find it again when read.
  TJointDef* Found = nullptr;
  ForEachDefinition(const_cast<TModelDef&>(*this), [&](TCustomDef& ADef) {
    if (auto* Joint = dynamic_cast<TJointDef*>(&ADef); Joint && Joint->Id() == AName)
      Found = Joint;
    return !Found;
  });
  return Found;
}

TAnimationDef* TModelDef::AddAnimation(std::unique_ptr<TAnimationDef> AAnimation) {
  FHasAnimations = true;
  if (!AAnimation)
    return nullptr;
  AAnimation->FModel = this;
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

bool TModelDef::DeferRead(std::function<void()> ARead) {
  if (!FDeferredReads)
    return false;
  FDeferredReads->push_back(std::move(ARead));
  return true;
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
    if (Material)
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
  std::vector<std::pair<TGuardedPtr<TCustomDef>, const TJSONObject*>> LateResolve;
  std::vector<std::function<void()>> DeferredReads;
  FLateResolveList = &LateResolve;
  FDeferredReads = &DeferredReads;
  try {
    ReadSections(AValue, LateResolve);
  } catch (...) {
    FLateResolveList = nullptr;
    FDeferredReads = nullptr;
    throw;
  }
  FLateResolveList = nullptr;
  FDeferredReads = nullptr;
}

void TModelDef::ReadSections(const TJSONObject& AValue,
                             std::vector<std::pair<TGuardedPtr<TCustomDef>, const TJSONObject*>>& ALateResolve) {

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
  // A section that is present makes its list exist, also when it is empty, so that
  // a model whose list was emptied writes the same text again after a read.
  const auto Section = [&](std::string_view AKey, bool& AHasList) {
    const TJSONArray* Array = RequireJSONArray(AValue, AKey);
    if (Array)
      AHasList = true;
    return Array;
  };
  if (const TJSONArray* Array = Section("Lights", FHasLights))
    for (const auto& Element : *Array) {
      const TJSONObject& Object = RequireJSONObject(*Element);
      TLightDef* Light = AddLight(std::make_unique<TLightDef>(nullptr));
      Light->FromJSON(this, Object);
      AddLateResolve(Light, Object);
    }
  if (const TJSONArray* Array = Section("Cameras", FHasCameras))
    for (const auto& Element : *Array) {
      const TJSONObject& Object = RequireJSONObject(*Element);
      TCameraDef* Camera = AddCamera(std::make_unique<TCameraDef>(nullptr));
      Camera->FromJSON(this, Object);
      AddLateResolve(Camera, Object);
    }
  const TJSONValue* ArmatureList = AValue.GetValue("Armatures");
  if (!ArmatureList || !ArmatureList->IsArray())
    ArmatureList = AValue.GetValue("Humanoids");
  if (ArmatureList && ArmatureList->IsArray()) {
    FHasArmatures = true;
    for (const auto& Element : ArmatureList->AsArray()) {
      const TJSONObject& Object = RequireJSONObject(*Element);
      TArmatureDef* Armature = AddArmature(std::make_unique<TArmatureDef>(this));
      Armature->FromJSON(this, Object);
      AddLateResolve(Armature, Object);
    }
  }
  if (const TJSONArray* Array = Section("Controllers", FHasControllers)) {
    // A target may hang below the skin of a controller listed later: the targets are
    // found once every controller (and so every skin's children) is read.
    std::vector<std::pair<TControllerDef*, std::string>> Targets;
    for (const auto& Element : *Array) {
      const TJSONObject& Object = RequireJSONObject(*Element);
      std::string TargetId = ReadJSONText(Object, "Target", {});
      if (TargetId.empty())
        TargetId = ReadJSONText(Object, "Mesh", {});
      if (TargetId.empty())
        throw Exception(fmt::format("failed to load controller {} - mesh id not set", ReadJSONText(Object, "Id", {})));
      auto Controller = std::make_unique<TControllerDef>(nullptr);
      TControllerDef* Raw = Controller.get();
      // The controller is numbered before its skin registers it with the armatures.
      Controller->SetIndex(static_cast<int>(FControllers.size()));
      AddController(std::move(Controller));
      Raw->FromJSON(this, Object);
      AddLateResolve(Raw, Object);
      Targets.emplace_back(Raw, std::move(TargetId));
    }
    for (const auto& [Controller, TargetId] : Targets)
      Controller->SetTarget(FindTransformById(TargetId, true));
  }
  if (const TJSONArray* Array = Section("Animations", FHasAnimations))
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
  // The readers that look up what any section may hold (a skin in the tree links
  // joints of armatures read after it), in the order they were kept.
  for (std::size_t I = 0; I < FDeferredReads->size(); ++I) {
    const std::function<void()> Read = std::move((*FDeferredReads)[I]);
    Read();
  }
  for (const auto& [Def, Object] : ALateResolve)
    if (Def)
      Def->LateResolveFromJSON(this, *Object);
}

std::unique_ptr<TModelDef> ReadModelDefFromJSON(std::string_view AText) {
  const std::unique_ptr<TJSONValue> Root = ParseJSON(AText);
  auto Model = std::make_unique<TModelDef>();
  Model->FromJSON(Root->AsObject());
  return Model;
}

} // namespace Vorlane
