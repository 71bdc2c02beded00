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
  /// The whole path of the model file the asset was read from; empty when it came
  /// from a stream or a package written before assets kept it. Stored in the
  /// descriptor as "Source".
  const std::string& Source() const noexcept { return FSource; }
  void SetSource(const std::string& AValue) { FSource = AValue; }

  /// The model asset of AModels for the model file APath: with a folder in the path,
  /// the one read from that very file (or, failing that, one of that name whose
  /// source is not known); a bare name finds the asset of that name. AStrict compares
  /// names exactly, else by their name parts.
  static TVorlaneModelAsset* FindForSource(const TVorlaneAssetsGroup& AModels, const std::string& APath,
                                           bool AStrict);
  /// FindForSource; an asset of unknown source that it finds for a path with a folder
  /// belongs to that path from now on (recorded in memory and, when the package can
  /// be written, in its archive at once), so that a file of the same name in another
  /// folder gets an asset of its own.
  static TVorlaneModelAsset* ClaimForSource(const TVorlaneAssetsGroup& AModels, const std::string& APath,
                                            bool AStrict);
  /// A name for a new asset of AModels read from APath: its name part, made unique in
  /// the group (without regard to ASCII case) by a number before the extension.
  static std::string UniqueName(const TVorlaneAssetsGroup& AModels, const std::string& APath);

  void ImportFromStream(const std::string& AFilename, TStream* AStream, TAssetImportFlags AFlags) override;
  void SaveToArchive(TVorlaneArchiveReference* AArchive, const std::string& AGroupPath) override;
  void LoadFromArchive(TVorlaneArchiveReference* AArchive, const std::string& AAssetPath) override;
  std::int64_t GetSize() const override;
  std::unique_ptr<TJSONObject> ToJSON() const override;
  void FromJSON(const TJSONObject& AValue) override;

private:
  std::unique_ptr<TModelDef> FModel;
  std::string FSource;
};

/// Takes an asset that a failed read or import created out of its group, with all
/// that reached the package's archive under its folder: the package stays as it was.
void DiscardCreatedAsset(TVorlaneAsset& AAsset);

} // namespace Vorlane
