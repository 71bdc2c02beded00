#pragma once
// Texture assets and the asset-package seam that model definitions use. A texture
// asset names an image (its file, extension, the path it was imported from) and holds
// the decoded bitmap once it is needed. Packages and groups are abstract here: the
// asset packages of the model-file layer implement them.

#include "Vorlane.Platform.Classes.h"
#include "Vorlane.Platform.EnumSet.h"
#include "Vorlane.Platform.Guid.h"
#include "Vorlane.Platform.SysUtils.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Vorlane {

class TBitmap;
class TStream;
class TJSONObject;
class TVorlaneAssetsGroup;
class TVorlaneAssetsPackage;

class EVorlaneAssetsException : public Exception {
public:
  using Exception::Exception;
};

enum class TVorlaneAssetImportFlag : std::uint8_t { Caching };
using TVorlaneAssetImportFlags = TEnumSet<TVorlaneAssetImportFlag>;

/// One asset of a package group (or a standalone one).
class TVorlaneAsset : public TObject {
  VORLANE_CLASS
  explicit TVorlaneAsset(TVorlaneAssetsGroup* AGroup = nullptr);

  const TGUID& Id() const noexcept { return FId; }
  void SetId(const TGUID& AValue) noexcept { FId = AValue; }
  TVorlaneAssetsGroup* Group() const noexcept { return FGroup; }
  const std::string& Filename() const noexcept { return FFilename; }
  void SetFilename(std::string AValue) { FFilename = std::move(AValue); }
  const std::string& Extension() const noexcept { return FExtension; }
  void SetExtension(std::string AValue) { FExtension = std::move(AValue); }
  bool Cached() const noexcept { return FCached; }
  bool IsStandalone() const noexcept { return FIsStandalone; }
  void SetIsStandalone(bool AValue) noexcept { FIsStandalone = AValue; }

  /// The sub-group with this index, or null.
  virtual TVorlaneAssetsGroup* GetSubGroup(int AIndex) const { return nullptr; }
  /// Opens the file (EFOpenError when it cannot) and imports it.
  void ImportFromFile(const std::string& AFilename, TVorlaneAssetImportFlags AFlags);
  /// AStream may be null: the names are set and the content is read on first use.
  virtual void ImportFromStream(const std::string& AFilename, TStream* AStream,
                                TVorlaneAssetImportFlags AFlags) = 0;
  [[nodiscard]] virtual std::unique_ptr<TJSONObject> ToJSON() const = 0;
  virtual void FromJSON(const TJSONObject& AValue) = 0;

protected:
  bool FCached = false;

private:
  TGUID FId;
  TVorlaneAssetsGroup* FGroup = nullptr;
  std::string FFilename;
  std::string FExtension;
  bool FIsStandalone = false;
};

/// An image asset. The decoded bitmap is shared: a bitmap cache, other models and
/// texture definitions may hold it as well, and it goes with its last holder.
class TVorlaneTextureAsset : public TVorlaneAsset {
  VORLANE_CLASS
  explicit TVorlaneTextureAsset(TVorlaneAssetsGroup* AGroup = nullptr);
  ~TVorlaneTextureAsset() override;

  const std::string& OriginalFilename() const noexcept { return FOriginalFilename; }
  void SetOriginalFilename(std::string AValue) { FOriginalFilename = std::move(AValue); }

  /// The decoded bitmap: decoded once, from the package archive when the asset's package
  /// holds its file, else from OriginalFilename. Null (with a log line) when there is no
  /// such file.
  std::shared_ptr<TBitmap> GetBitmap();
  /// Makes this a cached standalone asset that holds ABitmap.
  void ImportFromCachedBitmap(const std::string& AFilename, std::shared_ptr<TBitmap> ABitmap);

  void ImportFromStream(const std::string& AFilename, TStream* AStream,
                        TVorlaneAssetImportFlags AFlags) override;
  [[nodiscard]] std::unique_ptr<TJSONObject> ToJSON() const override;
  void FromJSON(const TJSONObject& AValue) override;

private:
  std::string FOriginalFilename;
  std::shared_ptr<TBitmap> FBitmap;
};

/// A group of assets inside a package (index 1 of a package holds textures).
class TVorlaneAssetsGroup {
public:
  virtual ~TVorlaneAssetsGroup() = default;
  virtual TVorlaneAssetsPackage* Package() const = 0;
  /// Creates an asset of the group's class with this id (null without an asset class).
  virtual TVorlaneAsset* AddEmptyAsset(const TGUID& AId) = 0;
};

/// The asset package a model was loaded from.
class TVorlaneAssetsPackage {
public:
  virtual ~TVorlaneAssetsPackage() = default;
  /// The package group with this index, or null.
  virtual TVorlaneAssetsGroup* GetGroup(int AIndex) const = 0;
  /// With an owner: the asset with this id in the owner's sub-group AGroup (a missing
  /// sub-group raises EVorlaneAssetsException); without: in the package's group AGroup.
  virtual TVorlaneAsset* GetOwnerAssetFromId(TVorlaneAsset* AOwner, int AGroup, const TGUID& AId) const = 0;
  /// The bytes of a file of the package's open archive; false when it holds none.
  virtual bool ReadArchiveFile(const std::string& AFilename, std::vector<std::uint8_t>& AData) const = 0;
  /// Stores a stream into the open archive unless it holds the name already.
  virtual void StoreArchiveFile(const std::string& AFilename, TStream& AStream) = 0;
};

} // namespace Vorlane
