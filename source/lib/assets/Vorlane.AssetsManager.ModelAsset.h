#pragma once
// Model assets: one model definition, stored in the package archive as an n3m file
// with a JSON body, with ten sub-groups for the files the model brought along.

#include "Vorlane.AssetsManager.Asset.h"
#include "Vorlane.DefTypes.LoadOptions.h"

#include <memory>

namespace Vorlane {

class TModelDef;

class TVorlaneModelAsset : public TVorlaneAsset {
  VORLANE_CLASS(TVorlaneModelAsset, TVorlaneAsset)
  VORLANE_ASSET_CLASS(TVorlaneModelAsset)
  /// Creates the ten sub-groups "MODEL" to "SKILLS".
  explicit TVorlaneModelAsset(TVorlaneAssetsGroup* AGroup = nullptr);
  ~TVorlaneModelAsset() override;

  static int ClassGroupId() { return 0; }
  static std::string ClassGroupDescr() { return "MODEL"; }
  static const std::vector<std::string>& ClassSupportedExtensions();
  /// Loads the definition through the loader the extension selects; the loader
  /// creates (or finds) the model asset in the package, which is answered.
  static TVorlaneAsset* ClassImportFromStream(const TVorlaneAssetClass* AClass, TVorlaneAssetsGroup* AGroup,
                                              const std::string& AFilename, TStream* AStream,
                                              TAssetImportFlags AFlags);

  TModelDef* Model() const noexcept { return FModel.get(); }
  /// Takes AValue (a previous, different definition is freed) and, unless the asset
  /// is being read from an archive, rewrites the asset in its package's archive.
  void SetModel(TModelDef* AValue);
  /// The options this asset loads with: the package's user options when they are
  /// set (with this asset and its package as the asset and package), else its own.
  TVorlaneLoadOptions GetLoadOptions() const;

  void ImportFromStream(const std::string& AFilename, TStream* AStream, TAssetImportFlags AFlags) override;
  void SaveToArchive(TVorlaneArchiveReference* AArchive, const std::string& AGroupPath) override;
  void LoadFromArchive(TVorlaneArchiveReference* AArchive, const std::string& AAssetPath) override;
  std::int64_t GetSize() const override;

private:
  std::unique_ptr<TModelDef> FModel;
};

/// Takes an asset that a failed read or import created out of its group, with all
/// that reached the package's archive under its folder: the package stays as it was.
void DiscardCreatedAsset(TVorlaneAsset& AAsset);

} // namespace Vorlane
