// The loaders' model-level operations: loading files and streams into new or
// existing loaded models, building models from ready definitions, and turning a
// vertex cache into mesh definitions.

#include "Vorlane.Loader.h"

#include "Vorlane.AssetsManager.Archive.h"
#include "Vorlane.AssetsManager.Asset.h"
#include "Vorlane.AssetsManager.ModelAsset.h"
#include "Vorlane.AssetsManager.Package.h"
#include "Vorlane.DefTypes.Model.h"
#include "Vorlane.DefTypes.VertexCache.h"
#include "Vorlane.Model.h"

#include "Vorlane.Platform.Streams.h"

#include <fmt/format.h>

namespace Vorlane {

namespace {

/// The loader for AOptions' extension; "model format not supported: %s" without one.
TVorlaneLoader* RequireLoader(const TVorlaneLoadOptions& AOptions, std::string& AExt) {
  // The loader is chosen by the extension from the options, but the error names the path or UID
  // instead.
  AExt = AOptions.GetExtension();
  TVorlaneLoader* Loader = TVorlaneLoader::GetLoaderByExtension(AExt);
  if (!Loader)
    throw EVorlaneLoaderException(fmt::format("model format not supported: {}", AOptions.FileInfo.PathOrUID));
  return Loader;
}

/// Hands a model definition read for a package asset that had none to that asset,
/// unless the format loader did so already.
void HandToAsset(TVorlaneModelAsset* AExisting, TCustomDef* ADef) {
  auto* Model = dynamic_cast<TModelDef*>(ADef);
  // Nothing happens without an existing asset, when that asset already has a model, or when the
  // definition is not a model definition.
  if (!AExisting || AExisting->Model() || !Model)
    return;
  // The package owns it from now on; the loaded model must not free it as well.
  if (!Model->Package())
    Model->SetPackage(AExisting->Group() ? AExisting->Group()->FindPackage() : nullptr);
  // Handed over only when a package was found; otherwise the definition stays with the loaded
  // model.
  if (Model->Package())
    AExisting->SetModel(Model);
}

void RequireModel(const TVorlaneModel* AModel) {
  if (!AModel)
    throw EArgumentException("model not assigned");
}

TVorlaneAssetsPackage* PackageOf(const TVorlaneLoadOptions& AOptions) {
  return dynamic_cast<TVorlaneAssetsPackage*>(AOptions.Package.Get());
}

/// Commits AOperation for a new model; when that fails, the model goes too (it shows
/// a definition of an asset the rollback took out).
void CommitForNewModel(TVorlanePackageOperation& AOperation, TComponent* AOwner, TVorlaneModel* AModel) {
  try {
    AOperation.Commit();
  } catch (...) {
    // When Commit throws, the model is detached from its owner (or taken over directly) into a
    // unique_ptr, which frees it before the exception goes on.
    if (AModel) {
      std::unique_ptr<TComponent> Owned =
          AOwner ? AOwner->RemoveComponent(AModel) : std::unique_ptr<TComponent>(AModel);
    }
    throw;
  }
}

/// Runs AShow, which reads a model into AModel through a package, as one package
/// operation: when anything fails, AModel shows nothing and the package is as before.
template <class TShow>
void ShowThroughPackage(TVorlaneModel* AModel, const TVorlaneLoadOptions& AOptions, TShow&& AShow) {
  TVorlanePackageOperation Operation(PackageOf(AOptions));
  // Commit runs only after AShow returns; if either throws, the model is cleared before the
  // exception goes on.
  try {
    AShow();
    Operation.Commit();
  } catch (...) {
    // The definition shown may belong to an asset the rollback takes out.
    AModel->Clear();
    throw;
  }
}

} // namespace

// ---- from definitions

TVorlaneModel* TVorlaneLoader::LoadModelFromDef(TComponent* AOwner, TModelDef* ADef, TAnimationCachingFlags ACaching) {
  // Options with an empty path, the caching flags and no package.
  return LoadModelFromDef(AOwner, ADef, TVorlaneLoadOptions::Create("", ACaching, nullptr, nullptr, nullptr));
}

TVorlaneModel* TVorlaneLoader::LoadModelFromDef(TComponent* AOwner, TModelDef* ADef, const TVorlaneLoadOptions&) {
  if (!ADef)
    return nullptr;
  // Until the model holds it, a definition no package keeps is freed on failure.
  std::unique_ptr<TModelDef> Guard(ADef->Package() ? nullptr : ADef);
  // If creating the model throws, Guard frees a definition that no package keeps.
  std::unique_ptr<TVorlaneModel> Model = Create<TVorlaneModel>(AOwner);
  (void)Guard.release();
  Model->LoadFromDefinition(ADef);
  // With an owner, the owner adopts the model; without one, the caller owns the raw pointer.
  return AOwner ? AOwner->Adopt(std::move(Model)) : Model.release();
}

void TVorlaneLoader::LoadExistingModelFromDef(TVorlaneModel* AModel, TModelDef* ADef, TAnimationCachingFlags ACaching) {
  LoadExistingModelFromDef(AModel, ADef, TVorlaneLoadOptions::Create("", ACaching, nullptr, nullptr, nullptr));
}

void TVorlaneLoader::LoadExistingModelFromDef(TVorlaneModel* AModel, TModelDef* ADef, const TVorlaneLoadOptions&) {
  // A null definition is a no-op, checked before the model, so a null model with a null definition
  // does not throw.
  if (!ADef)
    return;
  RequireModel(AModel);
  AModel->LoadFromDefinition(ADef);
}

// ---- base behaviour of a format loader

TVorlaneModel* TVorlaneLoader::LoadModelFromStream(TComponent* AOwner, TStream* AStream,
                                                   const TVorlaneLoadOptions& AOptions) {
  // The format loader reads the definition from the stream, and LoadModelFromDef then builds the
  // model from it.
  return LoadModelFromDef(AOwner, LoadModelDefFromStream(AStream, AOptions), AOptions);
}

void TVorlaneLoader::LoadExistingModelFromStream(TVorlaneModel* AModel, TStream* AStream,
                                                 const TVorlaneLoadOptions& AOptions) {
  RequireModel(AModel);
  TModelDef* Def = LoadModelDefFromStream(AStream, AOptions);
  AModel->LoadFromDefinition(Def);
}

TVorlaneModel* TVorlaneLoader::LoadModelFromFile(TComponent* AOwner, const TVorlaneLoadOptions& AOptions) {
  // A loader that does not read streams gets a null stream and has to reach its source another
  // way.
  if (!FLoadFromStreamAllowed)
    return LoadModelFromStream(AOwner, nullptr, AOptions);
  // The opened source lives until the load returns and is freed with it.
  const auto Stream = OpenSource(AOptions, "LoadModelFromFile");
  return LoadModelFromStream(AOwner, Stream.get(), AOptions);
}

void TVorlaneLoader::LoadExistingModelFromFile(TVorlaneModel* AModel, const TVorlaneLoadOptions& AOptions) {
  // Unlike LoadModelFromFile, this always opens the source, whatever FLoadFromStreamAllowed says.
  const auto Stream = OpenSource(AOptions, "LoadExistingModelFromFile");
  LoadExistingModelFromStream(AModel, Stream.get(), AOptions);
}

// ---- overloads that build their options

TVorlaneModel* TVorlaneLoader::LoadModelFromFile(TComponent* AOwner, TVorlaneAssetsPackage* APackage,
                                                 const std::string& AFilename, TAnimationCachingFlags ACaching) {
  // The options carry the file name, the caching flags and the package; the last argument is null.
  return LoadModelFromFile(AOwner, TVorlaneLoadOptions::Create(AFilename, ACaching, APackage, nullptr));
}

void TVorlaneLoader::LoadExistingModelFromFile(TVorlaneModel* AModel, TVorlaneAssetsPackage* APackage,
                                               const std::string& AFilename, TAnimationCachingFlags ACaching) {
  LoadExistingModelFromFile(AModel, TVorlaneLoadOptions::Create(AFilename, ACaching, APackage, nullptr));
}

TVorlaneModel* TVorlaneLoader::LoadModelFromStream(TComponent* AOwner, TVorlaneAssetsPackage* APackage,
                                                   TStream* AStream, const std::string& APath,
                                                   TAnimationCachingFlags ACaching) {
  return LoadModelFromStream(AOwner, AStream, TVorlaneLoadOptions::Create(APath, ACaching, APackage, nullptr));
}

void TVorlaneLoader::LoadExistingModelFromStream(TVorlaneModel* AModel, TVorlaneAssetsPackage* APackage,
                                                 TStream* AStream, const std::string& APath,
                                                 TAnimationCachingFlags ACaching) {
  LoadExistingModelFromStream(AModel, AStream, TVorlaneLoadOptions::Create(APath, ACaching, APackage, nullptr));
}

TVorlaneModel* TVorlaneLoader::LoadUndefinedModelFromFile(TComponent* AOwner, TVorlaneAssetsPackage* APackage,
                                                          const std::string& AFilename,
                                                          TAnimationCachingFlags ACaching) {
  return LoadUndefinedModelFromFile(AOwner, TVorlaneLoadOptions::Create(AFilename, ACaching, APackage, nullptr));
}

void TVorlaneLoader::LoadUndefinedExistingModelFromFile(TVorlaneModel* AModel, TVorlaneAssetsPackage* APackage,
                                                        const std::string& AFilename,
                                                        TAnimationCachingFlags ACaching) {
  LoadUndefinedExistingModelFromFile(AModel, TVorlaneLoadOptions::Create(AFilename, ACaching, APackage, nullptr));
}

TVorlaneModel* TVorlaneLoader::LoadUndefinedModelFromStream(TComponent* AOwner, TVorlaneAssetsPackage* APackage,
                                                            TStream* AStream, const std::string& APath,
                                                            TAnimationCachingFlags ACaching) {
  return LoadUndefinedModelFromStream(AOwner, AStream, TVorlaneLoadOptions::Create(APath, ACaching, APackage, nullptr));
}

void TVorlaneLoader::LoadUndefinedExistingModelFromStream(TVorlaneModel* AModel, TVorlaneAssetsPackage* APackage,
                                                          TStream* AStream, const std::string& APath,
                                                          TAnimationCachingFlags ACaching) {
  LoadUndefinedExistingModelFromStream(AModel, AStream,
                                       TVorlaneLoadOptions::Create(APath, ACaching, APackage, nullptr));
}

// ---- loads that pick the loader by extension

TVorlaneModel* TVorlaneLoader::LoadUndefinedModelFromFile(TComponent* AOwner, const TVorlaneLoadOptions& AOptions) {
  // A package asset that already holds a model is reused: no loader runs and nothing is read.
  TVorlaneModelAsset* Existing = FindExistingAssetInPackage(AOptions);
  if (Existing && Existing->Model())
    return LoadModelFromDef(AOwner, Existing->Model(), AOptions);
  std::string Ext;
  TVorlaneLoader* Loader = RequireLoader(AOptions, Ext);
  // A copy carries the resolved extension, so the format loader sees the same extension the loader
  // was chosen by.
  TVorlaneLoadOptions Options = AOptions;
  Options.FileInfo.Ext = Ext;
  // The operation spans the format load and the handover; CommitForNewModel commits it.
  TVorlanePackageOperation Operation(PackageOf(AOptions));
  TVorlaneModel* Model = Loader->LoadModelFromFile(AOwner, Options);
  // A null model skips the handover, but the operation is still committed.
  if (Model)
    HandToAsset(Existing, Model->Def());
  CommitForNewModel(Operation, AOwner, Model);
  return Model;
}

TVorlaneModel* TVorlaneLoader::LoadUndefinedModelFromStream(TComponent* AOwner, TStream* AStream,
                                                            const TVorlaneLoadOptions& AOptions) {
  // Same reuse as the file variant: an existing asset model skips the loader.
  TVorlaneModelAsset* Existing = FindExistingAssetInPackage(AOptions);
  if (Existing && Existing->Model())
    return LoadModelFromDef(AOwner, Existing->Model(), AOptions);
  std::string Ext;
  TVorlaneLoader* Loader = RequireLoader(AOptions, Ext);
  TVorlaneLoadOptions Options = AOptions;
  Options.FileInfo.Ext = Ext;
  TVorlanePackageOperation Operation(PackageOf(AOptions));
  TVorlaneModel* Model = Loader->LoadModelFromStream(AOwner, AStream, Options);
  if (Model)
    HandToAsset(Existing, Model->Def());
  CommitForNewModel(Operation, AOwner, Model);
  return Model;
}

void TVorlaneLoader::LoadUndefinedExistingModelFromFile(TVorlaneModel* AModel, const TVorlaneLoadOptions& AOptions) {
  // The model is checked before the package lookup, so a null model throws even when an asset
  // exists.
  RequireModel(AModel);
  TVorlaneModelAsset* Existing = FindExistingAssetInPackage(AOptions);
  if (Existing && Existing->Model()) {
    LoadExistingModelFromDef(AModel, Existing->Model(), AOptions);
    return;
  }
  // An explicit ".n3m" yields to the file name's own extension.
  TVorlaneLoadOptions Options = AOptions;
  // Only this file variant drops ".n3m"; the stream variant below keeps an explicit ".n3m".
  if (Options.FileInfo.Ext == ".n3m")
    Options.FileInfo.Ext.clear();
  std::string Ext;
  TVorlaneLoader* Loader = RequireLoader(Options, Ext);
  Options.FileInfo.Ext = Ext;
  // The lambda captures by reference, so it uses the chosen Loader and the adjusted Options.
  ShowThroughPackage(AModel, AOptions, [&] {
    Loader->LoadExistingModelFromFile(AModel, Options);
    HandToAsset(Existing, AModel->Def());
  });
}

void TVorlaneLoader::LoadUndefinedExistingModelFromStream(TVorlaneModel* AModel, TStream* AStream,
                                                          const TVorlaneLoadOptions& AOptions) {
  RequireModel(AModel);
  // An existing asset model is shown through LoadExistingModelFromDef without opening any package
  // operation.
  TVorlaneModelAsset* Existing = FindExistingAssetInPackage(AOptions);
  if (Existing && Existing->Model()) {
    LoadExistingModelFromDef(AModel, Existing->Model(), AOptions);
    return;
  }
  std::string Ext;
  TVorlaneLoader* Loader = RequireLoader(AOptions, Ext);
  TVorlaneLoadOptions Options = AOptions;
  Options.FileInfo.Ext = Ext;
  // Load and handover run as one package operation, so a failed handover also clears the model.
  ShowThroughPackage(AModel, AOptions, [&] {
    Loader->LoadExistingModelFromStream(AModel, AStream, Options);
    HandToAsset(Existing, AModel->Def());
  });
}

// ---- vertex caches

void TVorlaneLoader::LoadDefFromData(TMeshDef* ADef, TVertexCache* ACache) {
  // Uses the cache's own vertex and index lists.
  if (ADef && ACache)
    LoadDefFromData(ADef, ACache, ACache->Vertices(), ACache->Indices());
}

void TVorlaneLoader::LoadDefFromData(TMeshDef* ADef, TVertexCache* ACache, const std::vector<TVertexData>& AVertices,
                                     const std::vector<TTriangleIndex>& AIndices) {
  // An empty vertex list leaves the definition untouched and creates no material; indices may be
  // empty.
  if (!ADef || !ACache || AVertices.empty())
    return;
  // The lists are read in place: the definition copies what it takes.
  ADef->AddVertices(std::span<const TVertexData>(AVertices), 0, static_cast<int>(AVertices.size()));
  ADef->AddIndices(std::span<const TTriangleIndex>(AIndices), 0, static_cast<int>(AIndices.size()), 0);
  // The default material is created first, because the material-reference hook is passed the
  // material it returns.
  TMaterialDef* Material = ACache->DoOnCreateDefaultMaterial(ADef);
  ACache->DoOnCreateMaterialRef(ADef, Material);
}

} // namespace Vorlane
