#pragma once
// The options that travel with every model load.

#include "Vorlane.DefTypes.BitmapCache.h"

#include "Vorlane.Platform.EnumSet.h"
#include "Vorlane.Platform.GuardedPtr.h"
#include "Vorlane.Platform.Math.h"
#include "Vorlane.Platform.Streams.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Vorlane {

/// How animation frames are cached.
enum class TAnimationCachingFlag : std::uint8_t { AllAttributes, Compressed, VertexPosition };
using TAnimationCachingFlags = TEnumSet<TAnimationCachingFlag>;

enum class TVorlaneFileOpenFormat : std::uint8_t { fofLocal, fofDownload };

struct TVorlaneFileInfo {
  std::string PathOrUID;
  bool StrictFilename = false;
  std::string Ext;
  TVorlaneFileOpenFormat OpenFormat = TVorlaneFileOpenFormat::fofLocal;
  std::string URL;
  std::string Username;
  std::string Password;
  std::string ClientId;
  std::string ClientSecret;
};

struct TVorlaneLoadStorage {
  std::string Name;
  // Not owned: the caller's, which may free it while options that name it are kept.
  TGuardedPtr<TStream> Stream;
};

using TVorlaneLoadingStatus = std::function<void(TObject* ALoader)>;

/// The objects named are the caller's; options are kept (a package's user options,
/// a loader's), so each reads null once its object is gone.
struct TVorlaneLoadOptions {
  TVorlaneFileInfo FileInfo;
  TGuardedPtr<TObject> Package;
  TGuardedPtr<TObject> Asset;
  bool ImportLights = true;
  bool ImportCameras = true;
  bool ImportAnimations = true;
  std::vector<std::string> AdditionalAnimations;
  TAnimationCachingFlags Caching;
  TVorlaneLoadingStatus OnStatus;
  std::string ExtractDirectory;
  TGuardedPtr<TVorlaneBitmapCache> BitmapCache;
  TPoint TextureLimits{0, 0};
  std::vector<TVorlaneLoadStorage> Storage;

  static TVorlaneLoadOptions Create(std::string APathOrUID, TObject* APackage, TObject* AAsset);
  static TVorlaneLoadOptions Create(std::string APathOrUID, std::string AExt, TObject* APackage, TObject* AAsset);
  static TVorlaneLoadOptions Create(std::string APathOrUID, TAnimationCachingFlags ACaching, TObject* APackage,
                                    TObject* AAsset);
  static TVorlaneLoadOptions Create(std::string APathOrUID, TAnimationCachingFlags ACaching,
                                    TVorlaneLoadingStatus AOnStatus, TObject* APackage, TObject* AAsset);

  /// FileInfo.Ext, else the extension of FileInfo.PathOrUID (with its dot).
  std::string GetExtension() const;
  /// -1 when the file does not exist; otherwise turns animation import on and appends.
  int AddAnimation(const std::string& AFilename);
  /// -1 for a null stream; otherwise appends (a repeated name is stored again).
  int AddStorage(const std::string& AName, TStream* AStream);
  /// The first stream stored under exactly this name that still lives, or null.
  TStream* GetStorage(const std::string& AName) const;
};

} // namespace Vorlane
