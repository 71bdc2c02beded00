#include "Vorlane.Model.h"

#include "Vorlane.Animation.Keys.h"
#include "Vorlane.Animation.h"
#include "Vorlane.Armature.h"
#include "Vorlane.AssetsManager.Archive.h"
#include "Vorlane.AssetsManager.Package.h"
#include "Vorlane.AssetsManager.TextureAsset.h"
#include "Vorlane.Camera.h"
#include "Vorlane.DefTypes.Model.h"
#include "Vorlane.DefTypes.Utils.h"
#include "Vorlane.Light.h"
#include "Vorlane.Loader.h"
#include "Vorlane.Segment.h"

#include "Vorlane.Platform.ColorMaterial.h"
#include "Vorlane.Platform.Graphics.h"
#include "Vorlane.Platform.Log.h"
#include "Vorlane.Platform.Streams.h"

#include <fmt/format.h>

#include <functional>

namespace Vorlane {

VORLANE_DEFINE_CLASS(TVorlaneModel, "Vorlane.Model") {
  B.Property("PackageName", &TVorlaneModel::GetPackageName, &TVorlaneModel::SetPackageName);
  B.Property("Source", &TVorlaneModel::GetSource, &TVorlaneModel::SetSource);
  B.Factory([](TComponent* AOwner) -> std::unique_ptr<TObject> { return Create<TVorlaneModel>(AOwner); });
}

// A copy builds its scene, clips and interpolators from its definition (DoDuplicate),
// so the parts that hold them are the copy's own; the links to the assets manager
// and package, the kept n3m bytes and the texture bitmaps are set by DoDuplicate too.
VORLANE_DEFINE_FIELDS(TVorlaneModel) {
  VORLANE_VALUE_FIELD(FWireframe);
  VORLANE_UNTYPED_FIELD(FWireframeMat);
  VORLANE_CONTAINER_FIELD(FInterpolators, "TDictionary<string,TPropertyKeyAnimation>");
  VORLANE_UNTYPED_FIELD(FAnimationManager);
  VORLANE_UNTYPED_FIELD(FAssetsManager);
  VORLANE_UNTYPED_FIELD(FAssetsManagerWatched);
  VORLANE_UNTYPED_FIELD(FPackage);
  VORLANE_UNTYPED_FIELD(FPackageName);
  VORLANE_VALUE_FIELD(FSource);
  VORLANE_UNTYPED_FIELD(FBinaryData);
  VORLANE_UNTYPED_FIELD(FTextureCache);
  VORLANE_UNTYPED_FIELD(FLastError);
  VORLANE_VALUE_FIELD(FOwnsDefinition);
}

namespace {

/// Enters each component ASource owns, at every depth, in the duplicator's map with
/// its counterpart in AClone, which was built from the same definition and so owns
/// the same components in the same order. A level whose components differ is left out.
void MapRebuiltComponents(TComponent* ASource, TComponent* AClone, TVorlaneDuplicator* ADuplicator) {
  if (ASource->ComponentCount() != AClone->ComponentCount())
    return;
  for (int I = 0; I < ASource->ComponentCount(); ++I)
    if (ASource->Components(I)->ClassType() != AClone->Components(I)->ClassType())
      return;
  for (int I = 0; I < ASource->ComponentCount(); ++I) {
    if (ADuplicator->ObjectMap().ContainsKey(ASource->Components(I)))
      continue;
    ADuplicator->AddObjectMap(ASource->Components(I), AClone->Components(I));
    MapRebuiltComponents(ASource->Components(I), AClone->Components(I), ADuplicator);
  }
}

/// The copy counts of every transform a model holds (they name the objects a view
/// builds), put back as they were when it goes.
class TCopyCountsKept {
public:
  explicit TCopyCountsKept(TModelDef& AModel) {
    ForEachDefinition(AModel, [this](TCustomDef& ADef) {
      if (auto* Transform = dynamic_cast<TTransformDef*>(&ADef))
        FCounts.emplace_back(Transform, Transform->CopyCount());
      return true;
    });
  }
  ~TCopyCountsKept() {
    for (const auto& [Transform, Count] : FCounts)
      if (Transform)
        Transform->SetCopyCount(Count);
  }
  TCopyCountsKept(const TCopyCountsKept&) = delete;
  TCopyCountsKept& operator=(const TCopyCountsKept&) = delete;

private:
  std::vector<std::pair<TGuardedPtr<TTransformDef>, int>> FCounts;
};

/// Sets the definition link to null on every framework control below AParent in the
/// children tree, so nothing reaches a definition that is about to go.
void ForgetDefinitions(TFmxObject* AParent) {
  for (int I = 0; I < AParent->ChildrenCount(); ++I) {
    TFmxObject* Child = AParent->Children(I);
    if (auto* Control = dynamic_cast<TVorlaneControl*>(Child))
      Control->SetDef(nullptr);
    ForgetDefinitions(Child);
  }
}

/// The scene object of this model that was built from ADef: the model itself, or one
/// of the objects it owns (meshes, segments, cameras, lights, armatures, at any depth
/// of the component tree).
TControl3D* FindOwnObjectByDef(TVorlaneModel* AModel, const TCustomDef* ADef) {
  if (!ADef)
    return nullptr;
  if (AModel->Def() == ADef)
    return AModel;
  std::function<TControl3D*(TComponent*)> Search = [&](TComponent* AOwner) -> TControl3D* {
    for (int I = 0; I < AOwner->ComponentCount(); ++I) {
      TComponent* Component = AOwner->Components(I);
      if (auto* Control = dynamic_cast<TVorlaneControl*>(Component); Control && Control->Def() == ADef)
        return Control;
      if (auto* Camera = dynamic_cast<TVorlaneCamera*>(Component); Camera && Camera->Def() == ADef)
        return Camera;
      if (auto* Light = dynamic_cast<TVorlaneLight*>(Component); Light && Light->Def() == ADef)
        return Light;
      if (TControl3D* Found = Search(Component))
        return Found;
    }
    return nullptr;
  };
  return Search(AModel);
}

void CollectMeshes(TVorlaneMesh* AMesh, std::vector<TVorlaneCachingMesh>& AResult) {
  TGuardedPtr<TVorlaneMesh> Mesh(AMesh);
  AResult.push_back({AMesh->Def(),
                     [Mesh]() -> TVertexBuffer* { return Mesh ? &Mesh->MeshData()->VertexBuffer() : nullptr; },
                     [Mesh]() -> TIndexBuffer* { return Mesh ? &Mesh->MeshData()->IndexBuffer() : nullptr; }});
  for (TVorlaneMesh* Sub : AMesh->Meshes())
    CollectMeshes(Sub, AResult);
}

} // namespace

// ---- construction

TVorlaneModel::TVorlaneModel(TComponent* AOwner) : TVorlaneMesh(AOwner) {
  InitializeParts();
  SetHitTest(false);
}

TVorlaneModel::~TVorlaneModel() = default;

void TVorlaneModel::BeforeDestruction() {
  FBinaryData.reset();
  FTextureCache.reset();
  FreeAnimationManager();
  FreeInterpolators();
  FreeWireframeMaterial();
  if (FAssetsManager)
    FAssetsManager->RemoveFreeNotification(this);
  FAssetsManager = nullptr;
  FAssetsManagerWatched = false;
  ReleaseDefinition();
  TVorlaneMesh::BeforeDestruction();
}

void TVorlaneModel::ReleaseDefinition() {
  auto* Owned = Def();
  if (!Owned)
    return;
  SetDef(nullptr);
  auto* Model = dynamic_cast<TModelDef*>(Owned);
  if (Model)
    Model->RemoveFreeListener(this);
  ForgetDefinitions(this);
  // The objects built from the definition go before it: cameras, lights and
  // armatures keep pointers into it. Meshes leave the sub-mesh list as they go,
  // which needs them still parented.
  DestroyComponentsButIgnoreClass({TVorlaneAnimationManager::StaticClassInfo(), TVorlaneAnimation::StaticClassInfo()});
  DeleteChildren();
  // A definition held by a package or by a model asset is theirs to free.
  if (FOwnsDefinition && !FDefinitionFreeing && (!Model || (!Model->Package() && !Model->Asset())))
    delete Owned;
}

// ---- duplication

bool TVorlaneModel::OwnsDef() const noexcept {
  if (TVorlaneMesh::OwnsDef())
    return true;
  const TCustomDef* Held = Def();
  if (!Held || !FOwnsDefinition)
    return false;
  const auto* Model = dynamic_cast<const TModelDef*>(Held);
  return !Model || (!Model->Package() && !Model->Asset());
}

void TVorlaneModel::DoDuplicate(TComponent* ASource, TVorlaneDuplicator* ADuplicator) {
  auto* Source = dynamic_cast<TVorlaneModel*>(ASource);
  if (!Source) {
    TVorlaneMesh::DoDuplicate(ASource, ADuplicator);
    return;
  }
  const auto* FromWire = dynamic_cast<TColorMaterialSource*>(Source->FWireframeMat.get());
  if (auto* ToWire = dynamic_cast<TColorMaterialSource*>(FWireframeMat.get()); FromWire && ToWire)
    ToWire->SetColor(FromWire->Color());

  if (TModelDef* SourceDef = Source->ModelDef()) {
    // Two models must never free one definition: one the source frees itself is
    // copied (through the n3m bytes the copy then keeps, as after loading a file).
    if (Source->OwnsDef()) {
      StoreDefinition(*SourceDef);
      LoadFromBinaryData();
    } else {
      LoadFromDefinition(SourceDef);
    }
    MapRebuiltComponents(Source, this, ADuplicator);
    // The inherited handling registers the copies under the source's names again.
    while (!Controls().IsEmpty())
      RemoveControl(Controls().begin()->second);
  }
  TVorlaneMesh::DoDuplicate(ASource, ADuplicator);

  if (FAssetsManager != Source->FAssetsManager) {
    if (FAssetsManager)
      FAssetsManager->RemoveFreeNotification(this);
    FAssetsManager = Source->FAssetsManager;
    FAssetsManagerWatched = FAssetsManager != nullptr;
    if (FAssetsManager)
      FAssetsManager->FreeNotification(this);
  }
  FPackage = Source->GetPackage();
  FPackageName = FPackage ? FPackage->DisplayName() : std::string();
}

// ---- properties

IVorlaneAnimationManager* TVorlaneModel::AnimationManager() const { return FAnimationManager; }

TModelDef* TVorlaneModel::ModelDef() const { return dynamic_cast<TModelDef*>(Def()); }

TModelMetaDef* TVorlaneModel::MetaData() const {
  TModelDef* Model = ModelDef();
  return Model ? &Model->MetaData() : nullptr;
}

TComponent* TVorlaneModel::GetFirstArmature() const {
  for (int I = 0; I < ComponentCount(); ++I)
    if (auto* Armature = dynamic_cast<TVorlaneArmature*>(Components(I)))
      return Armature;
  return nullptr;
}

bool TVorlaneModel::ShowJoints() const {
  auto* Armature = static_cast<TVorlaneArmature*>(GetFirstArmature());
  return Armature && Armature->ShowJoints();
}

void TVorlaneModel::SetShowJoints(bool AValue) {
  for (int I = 0; I < ComponentCount(); ++I)
    if (auto* Armature = dynamic_cast<TVorlaneArmature*>(Components(I)))
      Armature->SetShowJoints(AValue);
}

TAlphaColor TVorlaneModel::JointsColor() const {
  auto* Armature = static_cast<TVorlaneArmature*>(GetFirstArmature());
  return Armature ? Armature->JointsRenderColor() : 0;
}

void TVorlaneModel::SetJointsColor(TAlphaColor AValue) {
  for (int I = 0; I < ComponentCount(); ++I)
    if (auto* Armature = dynamic_cast<TVorlaneArmature*>(Components(I)))
      Armature->SetJointsRenderColor(AValue);
}

// ---- parts

void TVorlaneModel::FreeAnimationManager() {
  if (!FAnimationManager)
    return;
  TVorlaneAnimationManager* Manager = FAnimationManager;
  FAnimationManager = nullptr;
  std::unique_ptr<TComponent> Owned = RemoveComponent(Manager);
}

void TVorlaneModel::CreateAnimationManager() {
  if (FAnimationManager) {
    FAnimationManager->Clear();
    return;
  }
  FAnimationManager = CreateOwned<TVorlaneAnimationManager>(this);
  FAnimationManager->SetSubComponent(true);
}

void TVorlaneModel::CreateInterpolators() {
  if (FInterpolators) {
    for (const auto& [Name, Interpolator] : *FInterpolators)
      Interpolator->RemoveFreeNotification(this);
    FInterpolators->Clear();
    return;
  }
  FInterpolators = std::make_unique<TInterpolators>();
}

void TVorlaneModel::CreateWireframeMaterial() {
  if (FWireframeMat)
    return;
  auto Material = Create<TColorMaterialSource>(nullptr);
  Material->SetStored(false);
  Material->SetColor(0xFFFFFF00);
  FWireframeMat = std::move(Material);
}

void TVorlaneModel::InitializeParts() {
  CreateInterpolators();
  CreateAnimationManager();
  CreateWireframeMaterial();
}

void TVorlaneModel::Clear() {
  if (FAnimationManager)
    FAnimationManager->Clear();
  if (FInterpolators)
    CreateInterpolators();
  // Sub-mesh lists and named registrations empty themselves as their objects go.
  ReleaseDefinition();
  while (!Controls().IsEmpty())
    RemoveControl(Controls().begin()->second);
  DestroyComponentsButIgnoreClass({TVorlaneAnimationManager::StaticClassInfo(), TVorlaneAnimation::StaticClassInfo()});
  DeleteChildren();
  InitializeParts();
}

void TVorlaneModel::Notification(TComponent* AComponent, TOperation AOperation) {
  TVorlaneMesh::Notification(AComponent, AOperation);
  if (AOperation != TOperation::opRemove)
    return;
  if (AComponent == FAnimationManager)
    DetachAnimationManager();
  if (FInterpolators) {
    for (auto It = FInterpolators->begin(); It != FInterpolators->end();) {
      if (It->second == AComponent) {
        const std::string Name = It->first;
        FInterpolators->Remove(Name);
        It = FInterpolators->begin();
      } else {
        ++It;
      }
    }
  }
  // The weak reference reads null as soon as the manager's end begins, before this
  // notice: a manager that was set and reads null now is the one going.
  if (FAssetsManagerWatched && !FAssetsManager && dynamic_cast<TVorlaneAssetsManager*>(AComponent)) {
    FAssetsManagerWatched = false;
    FAssetsManager = nullptr;
    FPackage = nullptr;
    FPackageName.clear();
    Clear();
    return;
  }
  if (FAssetsManager && !FPackageName.empty()) {
    TVorlaneAssetsPackage* Package = FAssetsManager->GetPackage(FPackageName);
    if (Package && Package != FPackage) {
      FPackage = nullptr;
      FPackageName.clear();
    }
  }
}

// ---- loading

void TVorlaneModel::LoadFromDefinition(const TCustomDef* ADef) {
  if (auto* Model = dynamic_cast<const TModelDef*>(ADef)) {
    LoadFromDefinition(const_cast<TModelDef*>(Model));
    return;
  }
  TVorlaneMesh::LoadFromDefinition(ADef);
}

void TVorlaneModel::LoadFromDefinition(TModelDef* ADef) {
  if (!ADef)
    return;
  // A model holds one definition: a former one and what was built from it go first
  // (the same definition is kept and built again).
  if (TCustomDef* Former = Def()) {
    if (Former == ADef)
      SetDef(nullptr);
    Clear();
  }

  SetDef(ADef);
  FBuiltWhole = false;
  // A package frees its definitions when it reloads or goes (and a borrowed one goes
  // with its owner): the model then lets go of everything built from it.
  ADef->AddFreeListener(
      this,
      [this] {
        FDefinitionFreeing = true;
        Clear();
        FDefinitionFreeing = false;
        // The package may be going too: it is looked up again by name when needed.
        FPackage = nullptr;
      },
      [this] {
        // Definitions of the tree were removed and freed: the objects built from them
        // must not reach them, so the scene is built again from what remains.
        auto* Shown = dynamic_cast<TModelDef*>(Def());
        if (!Shown)
          return;
        ForgetDefinitions(this);
        // Told from inside the removal, which has happened: a scene that cannot be
        // built again (a texture that never arrived) is reported here, not raised into
        // the remover, which would stop telling the other models. A rebuild that
        // succeeds leaves no earlier rebuild's failure behind.
        try {
          FLastError.clear();
          LoadFromDefinition(Shown);
        } catch (const std::exception& E) {
          FLastError = std::string("Failed to load model data: ") + E.what();
          Log::d("{}", FLastError);
        }
      },
      // A skin about to replace a shown one is checked with the change in place and
      // the old part still whole: a change this view could not follow is refused
      // before anything goes.
      [this](const TTransformDef&) { CheckBuildsAfresh(); });
  if (QualifiedName().empty())
    SetQualifiedName(ADef->Id());
  if (Name().empty())
    SetName(ADef->GetQualifiedComponentName());
  ADef->IncCopyCount();

  std::vector<std::pair<TControl3D*, TTransformDef*>> Placed;
  for (int I = 0; I < ADef->CameraCount(); ++I) {
    auto* Camera = CreateOwned<TVorlaneCamera>(this);
    Camera->SetStored(false);
    Camera->SetParent(this);
    Camera->LoadFromDefinition(ADef->GetCamera(I));
    Placed.emplace_back(Camera, ADef->GetCamera(I));
  }
  for (int I = 0; I < ADef->LightCount(); ++I) {
    auto* Light = CreateOwned<TVorlaneLight>(this);
    Light->SetStored(false);
    Light->SetParent(this);
    Light->LoadFromDefinition(ADef->GetLight(I));
    Placed.emplace_back(Light, ADef->GetLight(I));
  }
  try {
    TVorlaneMesh::LoadHierarchy(ADef);
    // Meshes may hang below a controller's skin (another controller may skin them, a
    // clip move them): they are shown beside the model's own.
    if (const auto* Controllers = ADef->Controllers())
      for (const auto& Ctrl : *Controllers)
        if (Ctrl->Skin())
          TVorlaneMesh::LoadHierarchy(Ctrl->Skin());
  } catch (const Exception&) {
    // The failure's own text does not say which file is missing; the last error will.
    FMissingTextures.clear();
    for (TVorlaneTextureAsset* Asset : ADef->TextureAssets())
      if (const auto Bitmap = Asset->GetBitmap(); !Bitmap || Bitmap->IsEmpty())
        FMissingTextures.push_back(Asset->OriginalFilename().empty() ? Asset->Filename() : Asset->OriginalFilename());
    throw;
  }
  if (const auto* Armatures = ADef->Armatures())
    for (const auto& ArmatureDef : *Armatures) {
      auto* Armature = CreateOwned<TVorlaneArmature>(this);
      Armature->SetStored(false);
      Armature->SetParent(this);
      Armature->LoadFromDefinition(ArmatureDef.get());
    }
  // A camera or light defined under another node of this model hangs below that
  // node's object. Only this model's own objects qualify: a like-named object
  // elsewhere in the process is never taken.
  for (auto& [Object, ObjectDef] : Placed) {
    TCustomDef* OwnerDef = ObjectDef->GetOwnerRef();
    if (!OwnerDef || OwnerDef == ADef)
      continue;
    if (TControl3D* Target = FindOwnObjectByDef(this, OwnerDef); Target && Target != Object)
      Object->SetParent(Target);
  }
  if (const auto* Animations = ADef->Animations(); Animations && FAnimationManager) {
    for (const auto& Animation : *Animations)
      AddAnimationFromDef(Animation.get());
  }
  FBuiltWhole = true;
}

void TVorlaneModel::CheckBuildsAfresh() {
  auto* Shown = dynamic_cast<TModelDef*>(Def());
  if (!Shown || !FBuiltWhole)
    return;
  // The view's own build is the check, so that it refuses exactly what a view would
  // (the kinds it places, the targets it finds, the vertices the weights name): a
  // view of its own, borrowing the definition, built and freed at once.
  const TCopyCountsKept Counts(*Shown);
  const std::unique_ptr<TVorlaneModel> Fresh = Create<TVorlaneModel>(nullptr);
  Fresh->SetOwnsDefinition(false);
  Fresh->LoadFromDefinition(Shown);
}

void TVorlaneModel::LoadFromFile(TVorlaneAssetsPackage* APackage, const std::string& AFilename,
                                 TAnimationCachingFlags ACaching) {
  TVorlaneLoader::LoadUndefinedExistingModelFromFile(this, APackage, AFilename, ACaching);
}

void TVorlaneModel::LoadFromFile(const TVorlaneLoadOptions& AOptions) {
  TVorlaneLoader::LoadUndefinedExistingModelFromFile(this, AOptions);
}

void TVorlaneModel::LoadFromStream(TVorlaneAssetsPackage* APackage, TStream* AStream, const std::string& APath,
                                   TAnimationCachingFlags ACaching) {
  TVorlaneLoader::LoadUndefinedExistingModelFromStream(this, APackage, AStream, APath, ACaching);
}

void TVorlaneModel::LoadFromStream(TStream* AStream, const TVorlaneLoadOptions& AOptions) {
  TVorlaneLoader::LoadUndefinedExistingModelFromStream(this, AStream, AOptions);
}

TVorlaneModel* TVorlaneModel::LoadNewModelFromFile(TComponent* AOwner, TVorlaneAssetsPackage* APackage,
                                                   const std::string& AFilename, TAnimationCachingFlags ACaching) {
  return TVorlaneLoader::LoadUndefinedModelFromFile(AOwner, APackage, AFilename, ACaching);
}

TVorlaneModel* TVorlaneModel::LoadNewModelFromFile(TComponent* AOwner, const TVorlaneLoadOptions& AOptions) {
  return TVorlaneLoader::LoadUndefinedModelFromFile(AOwner, AOptions);
}

TVorlaneModel* TVorlaneModel::LoadNewModelFromStream(TComponent* AOwner, TVorlaneAssetsPackage* APackage,
                                                     TStream* AStream, const std::string& APath,
                                                     TAnimationCachingFlags ACaching) {
  return TVorlaneLoader::LoadUndefinedModelFromStream(AOwner, APackage, AStream, APath, ACaching);
}

TVorlaneModel* TVorlaneModel::LoadNewModelFromStream(TComponent* AOwner, TStream* AStream,
                                                     const TVorlaneLoadOptions& AOptions) {
  return TVorlaneLoader::LoadUndefinedModelFromStream(AOwner, AStream, AOptions);
}

TVorlaneModel* TVorlaneModel::LoadNewModelFromDef(TComponent* AOwner, TModelDef* ADef,
                                                  TAnimationCachingFlags ACaching) {
  return TVorlaneLoader::LoadModelFromDef(AOwner, ADef, ACaching);
}

TVorlaneModel* TVorlaneModel::LoadNewModelFromDef(TComponent* AOwner, TModelDef* ADef,
                                                  const TVorlaneLoadOptions& AOptions) {
  return TVorlaneLoader::LoadModelFromDef(AOwner, ADef, AOptions);
}

// ---- animations

TVorlaneAnimation* TVorlaneModel::AddAnimationFromDef(TAnimationDef* ADef) {
  if (!ADef || !FAnimationManager)
    return nullptr;
  std::unique_ptr<TVorlaneAnimation> Clip = TVorlaneAnimation::CreateEx(FAnimationManager);
  Clip->SetParent(this);
  TVorlaneAnimation* Raw = Clip.get();
  if (TVorlaneAnimation* Existing = FAnimationManager->AddAnimation(ADef->Id(), Clip)) {
    // The id is taken: the clip stored under it answers, the new one goes.
    return Existing;
  }
  Raw->LoadFromAnimationDef(ADef);
  return Raw;
}

namespace {

TVorlaneAnimation* CacheAdded(TVorlaneModel* AModel, TAnimationDef* ADef, TAnimationCachingFlags ACaching) {
  if (!ADef)
    return nullptr;
  TVorlaneAnimation* Clip = AModel->AddAnimationFromDef(ADef);
  if (!ADef->IsCached() && !ACaching.IsEmpty())
    if (TModelDef* Model = AModel->ModelDef())
      Model->CacheAnimations({TValue::From<std::string>(ADef->Id())}, ACaching, AModel);
  return Clip;
}

} // namespace

TVorlaneAnimation* TVorlaneModel::AddAnimationFromFile(const std::string& AFilename, TAnimationCachingFlags ACaching) {
  TAnimationDef* AnimDef = TVorlaneLoader::LoadUndefinedAnimationDefFromFile(ModelDef(), AFilename);
  return CacheAdded(this, AnimDef, ACaching);
}

TVorlaneAnimation* TVorlaneModel::AddAnimationFromStream(TStream* AStream, const std::string& AFileName,
                                                         TAnimationCachingFlags ACaching) {
  TModelDef* Model = ModelDef();
  if (!Model)
    return nullptr;
  return CacheAdded(this, TVorlaneLoader::LoadUndefinedAnimationDefFromStream(Model, AStream, AFileName), ACaching);
}

// ---- interpolators and searches

void TVorlaneModel::AddInterpolator(const std::string& AName, TPropertyKeyAnimation* AInterpolator) {
  if (!FInterpolators)
    FInterpolators = std::make_unique<TInterpolators>();
  if (FInterpolators->ContainsKey(AName))
    throw Exception(fmt::format("interpolator {} already exists in {}", AName, QualifiedName()));
  FInterpolators->Add(AName, AInterpolator);
  if (AInterpolator)
    AInterpolator->FreeNotification(this);
}

TPropertyKeyAnimation* TVorlaneModel::FindInterpolator(const std::string& AName) const {
  TPropertyKeyAnimation* Result = nullptr;
  if (FInterpolators)
    FInterpolators->TryGetValue(AName, Result);
  return Result;
}

TPropertyKeyAnimation* TVorlaneModel::FindInterpolatorByDef(const TCustomDef* ADef) const {
  if (FInterpolators)
    for (const auto& [Name, Interpolator] : *FInterpolators)
      if (Interpolator && Interpolator->Def() == ADef)
        return Interpolator;
  return nullptr;
}

TComponent* TVorlaneModel::FindControlByDeepSearch(const std::string& AName) const {
  if (TPropertyKeyAnimation* Found = FindInterpolator(AName))
    return Found;
  return TVorlaneMesh::FindControlByDeepSearch(AName);
}

TComponent* TVorlaneModel::FindControlByDefDeepSearch(const TCustomDef* ADef) {
  if (TPropertyKeyAnimation* Found = FindInterpolatorByDef(ADef))
    return Found;
  return TVorlaneMesh::FindControlByDefDeepSearch(ADef);
}

void TVorlaneModel::FindControlsByDeepSearch(const std::string& AName,
                                             TOrderedDictionary<TComponent*, bool>* AResult) const {
  if (AName.empty())
    return;
  if (!AResult)
    throw Exception("result list not assigned");
  if (TPropertyKeyAnimation* Found = FindInterpolator(AName))
    AResult->Add(Found, false);
  TVorlaneMesh::FindControlsByDeepSearch(AName, AResult);
}

void TVorlaneModel::ResolvingSegment(const std::string& AId, TVorlaneTransform* AObj) {
  auto* Segment = dynamic_cast<TVorlaneSegment*>(FindControlByDeepSearch(AId + "_Seg"));
  if (!Segment || !AObj)
    return;
  for (int I = Segment->ComponentCount() - 1; I >= 0; --I) {
    TComponent* Component = Segment->Components(I);
    if (auto* Control = dynamic_cast<TVorlaneControl*>(Component)) {
      Segment->MoveControlTo(Control, AObj);
    } else {
      AObj->InsertComponent(Component);
      if (auto* Object = dynamic_cast<TFmxObject*>(Component))
        Object->SetParent(AObj);
    }
  }
  if (auto* Parent = dynamic_cast<TVorlaneControl*>(Segment->Parent()))
    Parent->RemoveControl(Segment);
  delete Segment;
}

void TVorlaneModel::DebugOut(bool ACompHierarchy) const {
  std::function<void(const TComponent*, const std::string&)> Components = [&](const TComponent* AComponent,
                                                                              const std::string& AIndent) {
    Log::d("{}[{}]{} ({})", AIndent, reinterpret_cast<std::uintptr_t>(AComponent), AComponent->Name(),
           AComponent->ClassName());
    for (int I = 0; I < AComponent->ComponentCount(); ++I)
      Components(AComponent->Components(I), AIndent + "    ");
  };
  std::function<void(const TFmxObject*, const std::string&)> Children = [&](const TFmxObject* AObject,
                                                                            const std::string& AIndent) {
    const auto Id = reinterpret_cast<std::uintptr_t>(AObject);
    if (const auto* Control = dynamic_cast<const TControl3D*>(AObject))
      Log::d("{}[{}]{} ({}) [{}]", AIndent, Id, AObject->Name(), AObject->ClassName(),
             Matrix3DToStr(Control->AbsoluteMatrix()));
    else
      Log::d("{}[{}]{} ({})", AIndent, Id, AObject->Name(), AObject->ClassName());
    for (int I = 0; I < AObject->ChildrenCount(); ++I)
      Children(AObject->Children(I), AIndent + "    ");
  };
  if (ACompHierarchy)
    Components(this, "");
  else
    Children(this, "");
}

// ---- caching

std::vector<TVorlaneCachingMesh> TVorlaneModel::CachingMeshes() {
  std::vector<TVorlaneCachingMesh> Result;
  CollectMeshes(this, Result);
  return Result;
}

std::vector<IVorlaneArmature*> TVorlaneModel::CachingArmatures() {
  std::vector<IVorlaneArmature*> Result;
  for (int I = 0; I < ComponentCount(); ++I)
    if (auto* Armature = dynamic_cast<TVorlaneArmature*>(Components(I)))
      Result.push_back(Armature);
  return Result;
}

// ---- registration

void RegisterModelClasses() {
  RegisterClass(TVorlaneModel::StaticClassInfo());
  // Caching plays a definition on a temporary model; the definition is the
  // caller's and outlives that model.
  SetVorlaneModelFactory([]() -> std::unique_ptr<IVorlaneModel> {
    auto Model = Create<TVorlaneModel>(nullptr);
    Model->SetOwnsDefinition(false);
    return Model;
  });
  SetAnimationDefFileLoader([](TModelDef* AModel, const std::string& APath) {
    return TVorlaneLoader::LoadUndefinedAnimationDefFromFile(AModel, APath);
  });
}

} // namespace Vorlane
