#pragma once
// The root of a model's definition tree, as far as meshes, materials, lights and
// cameras need it: the material map, light and camera lists, the texture-asset
// registry, the lookup of definitions by id and the late-resolve pass of a read.

#include "Vorlane.DefTypes.Animation.h"
#include "Vorlane.DefTypes.Armature.h"
#include "Vorlane.DefTypes.Lights.h"
#include "Vorlane.DefTypes.Materials.h"
#include "Vorlane.DefTypes.Mesh.h"
#include "Vorlane.DefTypes.Meta.h"


#include "Vorlane.Platform.Event.h"

#include <functional>
#include <memory>
#include <unordered_set>
#include <utility>
#include <vector>

namespace Vorlane {

class TVorlaneAsset;
class TVorlaneTextureAsset;
class TVorlaneAssetsPackage;
class TValue;

class TModelDef : public TMeshDef {
  VORLANE_CLASS(TModelDef, TMeshDef)
  explicit TModelDef(TMeshDef* AOwner = nullptr, TVorlaneAssetsPackage* APackage = nullptr);
  ~TModelDef() override;

  TVorlaneAssetsPackage* Package() const noexcept { return FPackage.Get(); }
  void SetPackage(TVorlaneAssetsPackage* AValue);
  TVorlaneAsset* Asset() const noexcept { return FAsset.Get(); }
  void SetAsset(TVorlaneAsset* AValue);
  const std::string& Filename() const noexcept { return FFilename; }
  void SetFilename(std::string AValue) { FFilename = std::move(AValue); }
  TModelMetaDef& MetaData() noexcept { return *FMetaData; }

  // Materials: the model owns its top-level materials; layered sub-materials with an
  // id are found here too but belong to their parent material.
  /// Takes AMaterial, which names this model from then on; an id already present
  /// raises EListError.
  TMaterialDef* AddMaterial(const std::string& AId, std::unique_ptr<TMaterialDef> AMaterial);
  /// Enters a material that belongs elsewhere (or is being read) under its id.
  void RegisterMaterial(TMaterialDef* AMaterial);
  void UnregisterMaterial(TMaterialDef* AMaterial);
  TMaterialDef* GetMaterial(std::string_view AId) const { return FindMaterialById(AId); }
  TMaterialDef* FindMaterialById(std::string_view AId) const;
  int MaterialCount() const noexcept { return static_cast<int>(FOwnedMaterials.size()); }
  /// The materials the model owns, in the order they were added (layered
  /// sub-materials are their parents').
  const std::vector<std::unique_ptr<TMaterialDef>>& OwnedMaterials() const noexcept { return FOwnedMaterials; }

  TLightDef* AddLight(std::unique_ptr<TLightDef> ALight);
  TCameraDef* AddCamera(std::unique_ptr<TCameraDef> ACamera);
  TLightDef* GetLight(int AIndex) const;
  TCameraDef* GetCamera(int AIndex) const;
  int LightCount() const noexcept { return static_cast<int>(FLights.size()); }
  int CameraCount() const noexcept { return static_cast<int>(FCameras.size()); }
  TLightDef* FindLightById(std::string_view AId) const;
  TCameraDef* FindCameraById(std::string_view AId) const;
  /// The model itself, then the transform tree, lights, cameras, animations,
  /// controllers, armatures and joints.
  virtual TCustomDef* FindDefById(std::string_view AId);

  // Armatures (older name: humanoids), skin controllers and animations; each list
  // exists from its first addition on.
  const std::vector<std::unique_ptr<TArmatureDef>>* Armatures() const noexcept {
    return FHasArmatures ? &FArmatures : nullptr;
  }
  const std::vector<std::unique_ptr<TArmatureDef>>* Humanoids() const noexcept { return Armatures(); }
  const std::vector<std::unique_ptr<TControllerDef>>* Controllers() const noexcept {
    return FHasControllers ? &FControllers : nullptr;
  }
  const std::vector<std::unique_ptr<TAnimationDef>>* Animations() const noexcept {
    return FHasAnimations ? &FAnimations : nullptr;
  }
  TAnimationDef* CurrentAnimation() const noexcept { return FCurrentAnimation; }
  void SetCurrentAnimation(TAnimationDef* AValue) noexcept { FCurrentAnimation = AValue; }
  bool IsStandalone() const noexcept { return FIsStandalone; }
  void SetIsStandalone(bool AValue) noexcept { FIsStandalone = AValue; }

  /// Takes the armature unless this very one is in the list already.
  TArmatureDef* AddArmature(std::unique_ptr<TArmatureDef> AArmature);
  TArmatureDef* AddHumanoid(std::unique_ptr<TArmatureDef> AArmature) { return AddArmature(std::move(AArmature)); }
  TArmatureDef* GetArmatureBySkeleton(const TJointDef* ASkeletonJoint) const;
  TArmatureDef* GetHumanoidBySkeleton(const TJointDef* ASkeletonJoint) const { return GetArmatureBySkeleton(ASkeletonJoint); }
  TArmatureDef* FindArmatureById(std::string_view AId) const;
  TArmatureDef* FindHumanoidById(std::string_view AId) const { return FindArmatureById(AId); }
  /// Appends and numbers the controller with its list index.
  TControllerDef* AddController(std::unique_ptr<TControllerDef> AController);
  /// Offers each listed controller to the armatures of its skin's skeletons again, so
  /// that an armature that joined the model after a controller lists it as a read of
  /// the written model does. Not while FromJSON runs: its late pass lists them.
  void OfferControllers();
  virtual TControllerDef* FindControllerById(std::string_view AName, bool AThrowException) const;
  virtual TControllerDef* FindControllerByTransform(const TTransformDef* ATransform, bool AThrowException) const;
  /// The armatures of the list in order, then any joint the model holds elsewhere
  /// (armatures in the tree, below lights, cameras or other armatures' joints).
  virtual TJointDef* FindJointById(std::string_view AName) const;
  /// A transform of the tree (FindChildById), else any transform the model holds
  /// elsewhere (below a joint, a light or a camera of its lists); ASCII
  /// case-insensitive, "#" prefix allowed. Raises "transform with id ..." on request.
  TTransformDef* FindTransformById(std::string_view AId, bool AThrowException) const;
  TAnimationDef* AddAnimation(std::unique_ptr<TAnimationDef> AAnimation);
  TAnimationDef* AddEmptyAnimation(const std::string& AId);
  virtual TAnimationDef* FindAnimationById(std::string_view AName) const;

  /// Mesh-wide operations on the direct child meshes (each treats its own sub-meshes).
  using TMeshDef::CalcFaceNormals;
  using TMeshDef::CalcSmoothNormals;
  using TMeshDef::CalcTangentBinormals;
  virtual void CalcFaceNormals(bool APropagateFaceNormalsToVertices);
  virtual void CalcSmoothNormals(TMeshDefCalculateNormalMethod AMethod, float AWeldEpsilon);
  virtual void CalcTangentBinormals();

  /// Caches the selected animations (string ids; none selects all) that were never
  /// cached, playing them on AModel (a temporary model when null), and logs how many
  /// became ready.
  void CacheAnimations(const std::vector<TValue>& ASelected, TAnimationCachingFlags AFlags, TObject* AModel);

  // Texture assets used by the model's textures. Standalone ones belong to the model.
  bool TextureAssetExists(const TVorlaneTextureAsset* AAsset) const;
  void RegisterTextureAsset(TVorlaneTextureAsset* AAsset);
  TVorlaneTextureAsset* TryGetTextureAsset(const TVorlaneTextureAsset* AAsset) const;
  /// The model keeps AAsset alive (until ClearTextureAssets or its destruction).
  TVorlaneTextureAsset* AdoptTextureAsset(std::unique_ptr<TVorlaneTextureAsset> AAsset);
  /// As AdoptTextureAsset for an asset handed over by pointer; one the model keeps
  /// already is not taken twice.
  TVorlaneTextureAsset* TakeOverTextureAsset(TVorlaneTextureAsset* AAsset);
  void ClearTextureAssets();
  /// Fills ACache with one entry per texture asset: its original file name and its
  /// decoded bitmap, shared (nothing for null).
  void RequestBitmapCache(TVorlaneBitmapCache* ACache);
  /// Makes a cached standalone texture asset of every entry of ACache, sharing the
  /// entry's bitmap, so textures read afterwards use it (nothing for null).
  void ApplyBitmapCache(TVorlaneBitmapCache* ACache);
  /// The texture assets the model uses that are still alive.
  std::vector<TVorlaneTextureAsset*> TextureAssets() const;

  /// Every definition the model holds lets go of those in ADefs (all that a part
  /// about to be freed holds): owners, segment references, armatures' controller
  /// lists, skins' joints, material references, animation stages and frames. The
  /// controllers whose target is in ADefs go too.
  void ForgetDefinitions(const TDefSet& ADefs);

  /// Whoever shows this definition (a loaded model) is called under its key: AOnFree
  /// once, before the definition is freed, so that it lets go first (a package's
  /// definition goes with its package); AOnTreeChanged after definitions of the tree
  /// were removed and freed, so that it drops what it built from them; AOnCheckPart
  /// when a part is placed where it replaces shown definitions (the part in place, the
  /// replaced ones aside), raising when it could not show the model so (the change is
  /// then refused). A key added again replaces its calls. The calls are caller code
  /// under the contract of Vorlane.Platform.CallOut.h: one may free its own holder or
  /// the holder of another listener, and hands any change of the model to FreeLater;
  /// they pin this model with its holders, the part OnCheckPart is handed and the
  /// definition that asks, and the definition whose removal OnTreeChanged tells.
  void AddFreeListener(const void* AKey, std::function<void()> AOnFree, std::function<void()> AOnTreeChanged = {},
                       std::function<void(const TTransformDef&)> AOnCheckPart = {});
  void RemoveFreeListener(const void* AKey);
  /// Tells the listeners that definitions of the tree were removed and freed. AChanged,
  /// the definition that removed them, is pinned across the calls: its caller goes on
  /// with it (RemoveMesh).
  void NotifyTreeChanged(TPinRef AChanged = nullptr);
  /// Asks the listeners whether they can show APart; one that cannot raises its error,
  /// which passes to the caller before anything changed. AAsker, the definition
  /// placing the part (SetSkin's controller), is pinned across the calls.
  void CheckShowable(const TTransformDef& APart, TCustomDef* AAsker = nullptr);

  /// Enters a definition for the late-resolve pass; only while FromJSON runs.
  void AddLateResolve(TCustomDef* ADef, const TJSONObject& AValue);
  /// While FromJSON runs: keeps ARead, which runs once every section is read and
  /// before the late pass, in the order kept, and answers true. Outside a read it
  /// answers false and the caller reads at once. For readers that look up what any
  /// section may hold (skins naming joints).
  bool DeferRead(std::function<void()> ARead);

  std::int64_t GetSize() const override;
  [[nodiscard]] std::unique_ptr<TJSONObject> ToJSON() const override;
  /// The mesh's, then the materials, lights, cameras, armatures, controllers,
  /// animations, the metadata and the current animation.
  void Walk(const TDefWalk& AWalk) override;
  using TMeshDef::FromJSON;
  /// Reads a whole model. A failure leaves what was read before it in the model; the
  /// loaders drop such a model, so no half-built tree reaches anyone.
  virtual void FromJSON(const TJSONObject& AValue);

protected:
  std::int64_t InstanceSize() const override { return sizeof(*this); }

private:
  friend class TMaterialDef;
  /// Points AMaterial at this model until either goes (the material's end removes the
  /// watch, this model's end clears the material's pointer).
  void WatchMaterial(TMaterialDef* AMaterial);
  /// FromJSON's reading, while FLateResolveList points at ALateResolve.
  void ReadSections(const TJSONObject& AValue, std::vector<std::pair<TGuardedPtr<TCustomDef>, const TJSONObject*>>& ALateResolve);

  // Not owned: the package's model asset owns this definition, but a caller may hand
  // any package or asset, which may go first.
  TGuardedPtr<TVorlaneAssetsPackage> FPackage;
  TGuardedPtr<TVorlaneAsset> FAsset;
  std::string FFilename;
  // Not owned: a material unregisters itself as it is freed; one of another model
  // registered here reads null once it goes.
  std::vector<std::pair<std::string, TGuardedPtr<TMaterialDef>>> FMaterialMap;
  std::vector<std::unique_ptr<TMaterialDef>> FOwnedMaterials;
  std::vector<std::unique_ptr<TLightDef>> FLights;
  std::vector<std::unique_ptr<TCameraDef>> FCameras;
  bool FHasLights = false;
  bool FHasCameras = false;
  // The owned ones below, or others' (a package group's): an asset freed elsewhere
  // reads null and leaves the list; cleared by ClearTextureAssets.
  std::vector<TGuardedPtr<TVorlaneTextureAsset>> FTextureAssets;
  std::vector<TOwnedTextureAsset> FOwnedTextureAssets;
  // Only while FromJSON runs: points at its local list, and is reset before it returns.
  // An entry reads null once its definition is dropped during the read (a joint whose
  // id its parent holds already goes with all it held).
  std::vector<std::pair<TGuardedPtr<TCustomDef>, const TJSONObject*>>* FLateResolveList;
  // Only while FromJSON runs, as FLateResolveList.
  std::vector<std::function<void()>>* FDeferredReads = nullptr;
  std::unique_ptr<TModelMetaDef> FMetaData;
  std::vector<std::unique_ptr<TArmatureDef>> FArmatures;
  std::vector<std::unique_ptr<TControllerDef>> FControllers;
  std::vector<std::unique_ptr<TAnimationDef>> FAnimations;
  bool FHasArmatures = false;
  bool FHasControllers = false;
  bool FHasAnimations = false;
  bool FIsStandalone = false;
  // One of FAnimations, set by the caller; the animations go only with the model.
  TGuardedPtr<TAnimationDef> FCurrentAnimation;
  struct TFreeListener {
    const void* Key; // compared only, never read through
    TEvent<void()> OnFree;
    TEvent<void()> OnTreeChanged;
    TEvent<void(const TTransformDef&)> OnCheckPart;
  };
  std::vector<TFreeListener> FFreeListeners;
  std::vector<const void*> ListenerKeys() const;
};

/// Reads a whole model from JSON text. Raises EJsonParseError for malformed text and
/// the readers' errors for a malformed model; only a completely read model is returned.
[[nodiscard]] std::unique_ptr<TModelDef> ReadModelDefFromJSON(std::string_view AText);

} // namespace Vorlane
