#pragma once
// TVorlaneModel: the scene object of one loaded model. It draws nothing itself;
// loading a model definition creates its children (meshes, segments, armatures,
// lights, cameras) and its animation clips. The model keeps the definition (unless a
// package's model asset owns it), an animation manager, named keyed animations, a
// wireframe material and its link to an assets manager and package.
//
// A model keeps its own n3m bytes (BSON, zipped) and the bitmaps of its textures, so
// it can be rebuilt without its source file: UpdateBinaryData, SetBinaryData,
// LoadFromBinaryData, and SaveState/LoadState for a scene file.

#include "Vorlane.Animation.Interfaces.h"
#include "Vorlane.DefTypes.BitmapCache.h"
#include "Vorlane.DefTypes.LoadOptions.h"
#include "Vorlane.Mesh.h"

#include "Vorlane.Platform.Materials.h"

#include "Vorlane.Platform.Collections.h"
#include "Vorlane.Platform.GuardedPtr.h"

#include <memory>
#include <string>
#include <vector>

namespace Vorlane {

class TAnimationDef;
class TBytesStream;
class TModelDef;
class TModelMetaDef;
class TPropertyKeyAnimation;
class TStream;
class TVorlaneAnimation;
class TVorlaneAnimationManager;
class TVorlaneAssetsManager;
class TVorlaneAssetsPackage;

class TVorlaneModel : public TVorlaneMesh, public IVorlaneModel {
  VORLANE_CLASS(TVorlaneModel, TVorlaneMesh)
  VORLANE_FIELD_TABLE(TVorlaneModel)
public:
  using TInterpolators = TOrderedDictionary<std::string, TPropertyKeyAnimation*>;

  /// An empty model: animation manager, no interpolators, the yellow wireframe
  /// material, hit testing off. AOwner may be null (a temporary model).
  explicit TVorlaneModel(TComponent* AOwner);
  ~TVorlaneModel() override;
  void BeforeDestruction() override;

  // ---- properties
  bool Wireframe() const noexcept override { return FWireframe; }
  void SetWireframe(bool AValue) noexcept { FWireframe = AValue; }
  TMaterialSource* WireframeMaterial() const noexcept override { return FWireframeMat.get(); }
  const TInterpolators* Interpolators() const noexcept { return FInterpolators.get(); }
  IVorlaneAnimationManager* AnimationManager() const override;
  TVorlaneAnimationManager* Animations() const noexcept { return FAnimationManager; }
  /// The definition's metadata when the definition is a model definition, else null.
  TModelMetaDef* MetaData() const;
  TModelDef* ModelDef() const;
  /// Whether the model frees its definition with itself (unless a package holds
  /// it). A temporary model that caching builds on a definition someone else owns
  /// only borrows it.
  bool OwnsDefinition() const noexcept { return FOwnsDefinition; }
  void SetOwnsDefinition(bool AValue) noexcept { FOwnsDefinition = AValue; }
  bool ShowJoints() const;
  void SetShowJoints(bool AValue);
  TAlphaColor JointsColor() const;
  void SetJointsColor(TAlphaColor AValue);

  virtual TVorlaneAssetsManager* GetAssetsManager() const { return FAssetsManager; }
  virtual void SetAssetsManager(TVorlaneAssetsManager* AValue);
  virtual TVorlaneAssetsPackage* GetPackage();
  virtual std::string GetPackageName() const { return FPackageName; }
  virtual void SetPackageName(const std::string& AValue);
  virtual std::string GetSource() const { return FSource; }
  /// Clears the model and loads AValue: from the package when PackageName is set,
  /// else from the kept n3m bytes when there are any, else from the file, through
  /// the loading host's progress window ("Loading model ..."). At design time the
  /// host first lets the user edit the load options (for a package, only when it
  /// holds no such asset yet). A failed file load is reported by the host and leaves
  /// the model empty (LastError); a package load's failure passes to the caller.
  virtual void SetSource(const std::string& AValue);
  /// The message of the last load or store failure SetSource caught, "" when none.
  const std::string& LastError() const noexcept { return FLastError; }

  // ---- kept n3m bytes and texture bitmaps
  virtual TBytesStream* GetBinaryData() const { return FBinaryData.get(); }
  /// Copies AStream whole (its position restored) and, with a Source, rebuilds from it.
  virtual void SetBinaryData(TStream* AStream);
  virtual void LoadFromBinaryData();
  /// Writes the model definition as n3m (BSON, zipped) into the binary data and
  /// fills the texture cache; nothing without a model definition.
  void UpdateBinaryData();
  TVorlaneBitmapCache* TextureCache() const noexcept { return FTextureCache.get(); }

  // ---- saved state (what a scene file keeps of the model)
  /// Writes Source, PackageName, the texture bitmaps and the n3m bytes at AStream's
  /// position. Children built from the definition are not saved: they are rebuilt.
  void SaveState(TStream& AStream) const;
  /// Reads a state SaveState wrote, from AStream's position, and rebuilds the model
  /// from its n3m bytes (the source file is not needed), or, without bytes, from its
  /// package once the assets manager is there. A damaged state raises EReadError
  /// ("model state: ...") and leaves the model as it was; a failure of the n3m
  /// bytes themselves passes to the caller with the model empty.
  void LoadState(TStream& AStream);

  // ---- parts
  virtual void DetachWireframeMaterial() { (void)FWireframeMat.release(); }
  virtual void DetachInterpolators() { (void)FInterpolators.release(); }
  virtual void DetachAnimationManager() { FAnimationManager = nullptr; }
  virtual void FreeAnimationManager();
  virtual void FreeInterpolators() { FInterpolators.reset(); }
  virtual void FreeWireframeMaterial() { FWireframeMat.reset(); }
  virtual void CreateAnimationManager();
  virtual void CreateInterpolators();
  virtual void CreateWireframeMaterial();
  virtual void InitializeParts();
  /// Back to the empty state; Source, PackageName, the assets manager, the binary
  /// data and the texture cache stay.
  virtual void Clear();

  // ---- loading (through the loaders, picked by extension)
  virtual void LoadFromFile(TVorlaneAssetsPackage* APackage, const std::string& AFilename,
                            TAnimationCachingFlags ACaching);
  virtual void LoadFromFile(const TVorlaneLoadOptions& AOptions);
  virtual void LoadFromStream(TVorlaneAssetsPackage* APackage, TStream* AStream, const std::string& APath,
                              TAnimationCachingFlags ACaching);
  virtual void LoadFromStream(TStream* AStream, const TVorlaneLoadOptions& AOptions);
  static TVorlaneModel* LoadNewModelFromFile(TComponent* AOwner, TVorlaneAssetsPackage* APackage,
                                             const std::string& AFilename, TAnimationCachingFlags ACaching);
  static TVorlaneModel* LoadNewModelFromFile(TComponent* AOwner, const TVorlaneLoadOptions& AOptions);
  static TVorlaneModel* LoadNewModelFromStream(TComponent* AOwner, TVorlaneAssetsPackage* APackage, TStream* AStream,
                                               const std::string& APath, TAnimationCachingFlags ACaching);
  static TVorlaneModel* LoadNewModelFromStream(TComponent* AOwner, TStream* AStream,
                                               const TVorlaneLoadOptions& AOptions);
  static TVorlaneModel* LoadNewModelFromDef(TComponent* AOwner, TModelDef* ADef, TAnimationCachingFlags ACaching);
  static TVorlaneModel* LoadNewModelFromDef(TComponent* AOwner, TModelDef* ADef, const TVorlaneLoadOptions& AOptions);

  /// Builds the scene objects from ADef (nothing for null); the model then owns
  /// ADef unless a package holds it.
  void LoadFromDefinition(TModelDef* ADef) override;
  /// A model definition loads as above; any other definition as a plain mesh.
  void LoadFromDefinition(const TCustomDef* ADef) override;

  // ---- animations
  TVorlaneAnimation* AddAnimationFromDef(TAnimationDef* ADef);
  virtual TVorlaneAnimation* AddAnimationFromFile(const std::string& AFilename, TAnimationCachingFlags ACaching);
  virtual TVorlaneAnimation* AddAnimationFromStream(TStream* AStream, const std::string& AFileName,
                                                    TAnimationCachingFlags ACaching);

  // ---- interpolators and searches
  /// Raises "interpolator %s already exists in %s" for a taken name.
  void AddInterpolator(const std::string& AName, TPropertyKeyAnimation* AInterpolator);
  TPropertyKeyAnimation* FindInterpolator(const std::string& AName) const;
  TPropertyKeyAnimation* FindInterpolatorByDef(const TCustomDef* ADef) const;
  TComponent* FindControlByDeepSearch(const std::string& AName) const override;
  TComponent* FindControlByDefDeepSearch(const TCustomDef* ADef) override;
  void FindControlsByDeepSearch(const std::string& AName, TOrderedDictionary<TComponent*, bool>* AResult) const override;

  /// Merges the placeholder segment "<AId>_Seg" into AObj and frees it.
  void ResolvingSegment(const std::string& AId, TVorlaneTransform* AObj) override;
  /// The first owned armature in component order, or null.
  TComponent* GetFirstArmature() const;
  /// Writes the hierarchy to the log, one line per object.
  void DebugOut(bool ACompHierarchy) const override;

  // ---- duplication
  /// True while the model frees its definition itself: a copy never shares it.
  bool OwnsDef() const noexcept override;
  /// Everything a model owns is built from its definition; a copy builds its own.
  bool RebuildsOwnedComponents() const noexcept override { return true; }
  /// Called on a finished copy. The copy builds its scene, clips and interpolators
  /// from a definition of its own: a definition the source owns is copied through
  /// the n3m bytes (which the copy keeps, with the texture bitmaps); a package's
  /// definition, or one the source only borrows, is shared. Then the inherited
  /// handling, and the copy takes the source's assets manager and package, with the
  /// package's display name as PackageName.
  void DoDuplicate(TComponent* ASource, TVorlaneDuplicator* ADuplicator) override;

  // ---- what animation caching needs
  std::vector<TVorlaneCachingMesh> CachingMeshes() override;
  std::vector<IVorlaneArmature*> CachingArmatures() override;

protected:
  void Notification(TComponent* AComponent, TOperation AOperation) override;

private:
  void ReleaseDefinition();
  /// Raises what a view built afresh from the definition, as it now stands, would
  /// raise: the definitions' check of a change this view must follow. A view whose
  /// own last build failed does not judge. Leaves no trace on the definitions.
  void CheckBuildsAfresh();
  /// Writes ADef as n3m (BSON, zipped) into the binary data and fills the texture cache.
  void StoreDefinition(TModelDef& ADef);

  bool FWireframe = false;
  std::unique_ptr<TMaterialSource> FWireframeMat;
  std::unique_ptr<TInterpolators> FInterpolators;
  // Owned as a component of this model, which a caller can free through the
  // component list: a weak reference.
  TGuardedPtr<TVorlaneAnimationManager> FAnimationManager;
  // Not owned; watched too (FreeNotification clears the model with it).
  TGuardedPtr<TVorlaneAssetsManager> FAssetsManager;
  bool FAssetsManagerWatched = false; // FAssetsManager was set and is watched
  // Not owned; looked up again by name when needed.
  TGuardedPtr<TVorlaneAssetsPackage> FPackage;
  std::string FPackageName;
  std::string FSource;
  std::unique_ptr<TBytesStream> FBinaryData;
  std::unique_ptr<TVorlaneBitmapCache> FTextureCache;
  std::string FLastError;
  bool FOwnsDefinition = true;
  // The texture files a failed build found missing, for the last error.
  std::vector<std::string> FMissingTextures;
  // While the definition tells the model it is being freed by someone else.
  bool FDefinitionFreeing = false;
  // The last build from a model definition ran to its end.
  bool FBuiltWhole = false;
};

/// Registers the loaded model for streaming, installs it as the factory of
/// temporary models (animation caching) and the loaders' animation file reader.
/// Call once at start-up.
void RegisterModelClasses();

} // namespace Vorlane
