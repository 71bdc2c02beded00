#pragma once
// Model loaders and their registry. A loader reads one file format into a model
// definition; the registry maps a lower-case extension (with its dot) to one loader
// instance. Loader modules register at start-up through explicit calls
// (RegisterN3MLoader()), never from static initialisers. While a format loader
// works it may record itself for its thread, so that textures decoded meanwhile
// take its size limits.

#include "Vorlane.DefTypes.LoadOptions.h"
#include "Vorlane.Platform.Classes.h"
#include "Vorlane.Platform.Math.h"
#include "Vorlane.Platform.SysUtils.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Vorlane {

class TBitmap;
class TModelDef;
class TAnimationDef;
class TStream;
class TVorlaneAssetsPackage;
class TVorlaneModelAsset;
class TVorlaneLoader;
class TVorlaneModel;
class TComponent;
class TMeshDef;
class TVertexCache;
struct TVertexData;
using TTriangleIndex = std::array<std::uint32_t, 3>;

class EVorlaneLoaderException : public Exception {
public:
  using Exception::Exception;
};

struct TVorlaneLoaderThreadInfo {
  bool Loading = false; // a loader runs a load on this thread
  TVorlaneLoadOptions Options;
};

class TVorlaneLoader : public TObject {
  VORLANE_CLASS(TVorlaneLoader, TObject)
  TVorlaneLoader() = default;

  bool LoadFromStreamAllowed() const noexcept { return FLoadFromStreamAllowed; }

  // ---- registry and per-thread state
  /// The registry; keys are stored as given, loaders are not owned.
  static std::map<std::string, TVorlaneLoader*>& GetLoaderRegistry();
  /// Adds ALoader under AExt; a taken extension raises EListError.
  static void RegisterLoader(const std::string& AExt, TVorlaneLoader* ALoader);
  static void UnregisterLoader(const std::string& AExt);
  /// The loader under the lower-cased extension, or null.
  static TVorlaneLoader* GetLoaderByExtension(std::string_view AExt);
  static void SetCurrentThreadLoader(TVorlaneLoader* ALoader, const TVorlaneLoadOptions& AOptions);
  static void UnsetCurrentThreadLoader();
  static TVorlaneLoaderThreadInfo GetCurrentLoaderThreadInfo();
  /// The model asset the options name, or the package's model asset for the file.
  static TVorlaneModelAsset* FindExistingAssetInPackage(const TVorlaneLoadOptions& AOptions);

  // ---- definitions
  /// The format reader: one stream into a new definition (or the one a package holds).
  [[nodiscard]] virtual TModelDef* LoadModelDefFromStream(TStream* AStream, const TVorlaneLoadOptions& AOptions) = 0;
  TModelDef* LoadModelDefFromStream(TStream* AStream, TVorlaneAssetsPackage* APackage, const std::string& APath);
  /// Opens the file read-only (or uses an empty stream for downloads).
  virtual TModelDef* LoadModelDefFromFile(const TVorlaneLoadOptions& AOptions);
  TModelDef* LoadModelDefFromFile(TVorlaneAssetsPackage* APackage, const std::string& AFilename);
  static TModelDef* LoadUndefinedModelDefFromFile(TVorlaneAssetsPackage* APackage, const std::string& AFilename);
  static TModelDef* LoadUndefinedModelDefFromFile(const TVorlaneLoadOptions& AOptions);
  static TModelDef* LoadUndefinedModelDefFromStream(TStream* AStream, TVorlaneAssetsPackage* APackage,
                                                    const std::string& APath, const std::string& AExt);
  static TModelDef* LoadUndefinedModelDefFromStream(TStream* AStream, const TVorlaneLoadOptions& AOptions);

  // ---- models. A new model belongs to AOwner; without an owner the caller frees it.
  // A model that fails to build is freed; the definition it was given goes with it
  // unless a package holds it.
  virtual TVorlaneModel* LoadModelFromFile(TComponent* AOwner, const TVorlaneLoadOptions& AOptions);
  TVorlaneModel* LoadModelFromFile(TComponent* AOwner, TVorlaneAssetsPackage* APackage, const std::string& AFilename,
                                   TAnimationCachingFlags ACaching);
  virtual void LoadExistingModelFromFile(TVorlaneModel* AModel, TVorlaneAssetsPackage* APackage,
                                         const std::string& AFilename, TAnimationCachingFlags ACaching);
  virtual void LoadExistingModelFromFile(TVorlaneModel* AModel, const TVorlaneLoadOptions& AOptions);
  virtual TVorlaneModel* LoadModelFromStream(TComponent* AOwner, TStream* AStream, const TVorlaneLoadOptions& AOptions);
  TVorlaneModel* LoadModelFromStream(TComponent* AOwner, TVorlaneAssetsPackage* APackage, TStream* AStream,
                                     const std::string& APath, TAnimationCachingFlags ACaching);
  virtual void LoadExistingModelFromStream(TVorlaneModel* AModel, TStream* AStream, const TVorlaneLoadOptions& AOptions);
  void LoadExistingModelFromStream(TVorlaneModel* AModel, TVorlaneAssetsPackage* APackage, TStream* AStream,
                                   const std::string& APath, TAnimationCachingFlags ACaching);

  static TVorlaneModel* LoadUndefinedModelFromFile(TComponent* AOwner, TVorlaneAssetsPackage* APackage,
                                                   const std::string& AFilename, TAnimationCachingFlags ACaching);
  static TVorlaneModel* LoadUndefinedModelFromFile(TComponent* AOwner, const TVorlaneLoadOptions& AOptions);
  static void LoadUndefinedExistingModelFromFile(TVorlaneModel* AModel, TVorlaneAssetsPackage* APackage,
                                                 const std::string& AFilename, TAnimationCachingFlags ACaching);
  static void LoadUndefinedExistingModelFromFile(TVorlaneModel* AModel, const TVorlaneLoadOptions& AOptions);
  static TVorlaneModel* LoadUndefinedModelFromStream(TComponent* AOwner, TVorlaneAssetsPackage* APackage,
                                                     TStream* AStream, const std::string& APath,
                                                     TAnimationCachingFlags ACaching);
  static TVorlaneModel* LoadUndefinedModelFromStream(TComponent* AOwner, TStream* AStream,
                                                     const TVorlaneLoadOptions& AOptions);
  static void LoadUndefinedExistingModelFromStream(TVorlaneModel* AModel, TVorlaneAssetsPackage* APackage,
                                                   TStream* AStream, const std::string& APath,
                                                   TAnimationCachingFlags ACaching);
  static void LoadUndefinedExistingModelFromStream(TVorlaneModel* AModel, TStream* AStream,
                                                   const TVorlaneLoadOptions& AOptions);

  /// A new model built from ADef (null for a null ADef); the model owns ADef unless
  /// a package holds it.
  static TVorlaneModel* LoadModelFromDef(TComponent* AOwner, TModelDef* ADef, TAnimationCachingFlags ACaching);
  static TVorlaneModel* LoadModelFromDef(TComponent* AOwner, TModelDef* ADef, const TVorlaneLoadOptions& AOptions);
  static void LoadExistingModelFromDef(TVorlaneModel* AModel, TModelDef* ADef, TAnimationCachingFlags ACaching);
  static void LoadExistingModelFromDef(TVorlaneModel* AModel, TModelDef* ADef, const TVorlaneLoadOptions& AOptions);

  // ---- vertex caches into mesh definitions
  /// ACache's vertices and triangles into ADef, then its material (nothing for null).
  static void LoadDefFromData(TMeshDef* ADef, TVertexCache* ACache);
  static void LoadDefFromData(TMeshDef* ADef, TVertexCache* ACache, const std::vector<TVertexData>& AVertices,
                              const std::vector<TTriangleIndex>& AIndices);

  // ---- animations
  virtual TAnimationDef* LoadAnimationDefFromFile(TModelDef* AModel, const std::string& AFilename);
  virtual TAnimationDef* LoadAnimationDefFromStream(TModelDef* AModel, TStream* AStream, const std::string& AFileName);
  static TAnimationDef* LoadUndefinedAnimationDefFromFile(TModelDef* AModel, const std::string& AFilename);
  static TAnimationDef* LoadUndefinedAnimationDefFromStream(TModelDef* AModel, TStream* AStream,
                                                           const std::string& AFileName);

  // ---- texture limits. A limit of 0 on an axis means no limit on that axis.
  /// Scales ABitmap down (keeping its proportions) to the first limit it exceeds,
  /// width first; true when it resized.
  static bool LimitTextureSize(TBitmap& ABitmap, const TPoint& ALimits);
  /// Writes a reduced copy of the image file to ATarget as TGA (the original stays
  /// as it is); true when the image exceeded a limit and the copy was written.
  static bool LimitTextureSize(const std::string& AFileName, const TPoint& ALimits, const std::string& ATarget);
  /// The same for every "*.jpg", "*.jpeg" and "*.png" below ADir (any case): each
  /// reduced copy lands at the same relative place below ATargetDir, its name
  /// followed by ".tga". Answers the number of copies written.
  static int LimitTextureSizes(const std::string& ADir, const TPoint& ALimits, const std::string& ATargetDir);

protected:
  /// The stream a file load reads: the file, opened read-only, or an empty stream for
  /// downloads; another open format raises "TVorlaneLoader.<AWhere> : open format
  /// not supported".
  static std::unique_ptr<TStream> OpenSource(const TVorlaneLoadOptions& AOptions, const char* AWhere);

  bool FLoadFromStreamAllowed = true;
};

} // namespace Vorlane
