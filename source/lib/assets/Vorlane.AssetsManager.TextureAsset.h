#pragma once
// Texture assets. A texture keeps the bytes it was imported from and stores them
// unchanged in the package archive (a DDS keeps its mip levels, a TGA its pixels);
// the bitmap is decoded on demand, by the bytes' signature or else by the file's
// extension, and then cached. The
// decoded bitmap is shared: bitmap caches, other models and texture definitions may
// hold it as well.

#include "Vorlane.AssetsManager.Asset.h"
#include "Vorlane.DefTypes.Utils.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace Vorlane {

class TBitmap;

class TVorlaneTextureAsset : public TVorlaneAsset {
  VORLANE_CLASS(TVorlaneTextureAsset, TVorlaneAsset)
  VORLANE_ASSET_CLASS(TVorlaneTextureAsset)
  explicit TVorlaneTextureAsset(TVorlaneAssetsGroup* AGroup = nullptr);
  ~TVorlaneTextureAsset() override;

  static int ClassGroupId() { return 1; }
  static std::string ClassGroupDescr() { return "TEXTURE"; }
  static const std::vector<std::string>& ClassSupportedExtensions();
  static TVorlaneAsset* ClassImportFromStream(const TVorlaneAssetClass* AClass, TVorlaneAssetsGroup* AGroup,
                                              const std::string& AFilename, TStream* AStream,
                                              TAssetImportFlags AFlags);

  /// The path of the explicit import; after reading a descriptor only its name part.
  const std::string& OriginalFilename() const noexcept { return FOriginalFilename; }
  /// Names the texture only: a file is read from an explicit import alone.
  void SetOriginalFilename(std::string AValue) { FOriginalFilename = std::move(AValue); }
  /// The encoded image as imported (empty when the texture came as a bitmap or
  /// names a file not read yet).
  const std::vector<std::uint8_t>& Payload() const noexcept { return FPayload; }

  /// The decoded bitmap: cached; else from the package archive; else from the
  /// imported bytes; else from the file of an explicit import. Null (with a log
  /// line) when there is none. Paths read from a package are never opened.
  std::shared_ptr<TBitmap> GetBitmap();
  std::shared_ptr<TBitmap> Bitmap() { return GetBitmap(); }
  /// Decodes the payload entry of the archive; null when the archive has none.
  std::shared_ptr<TBitmap> LoadBitmapFromArchive(TVorlaneArchiveReference* AArchive);
  /// Makes this a cached standalone asset that holds ABitmap.
  void ImportFromCachedBitmap(const std::string& AFilename, std::shared_ptr<TBitmap> ABitmap);

  /// AStream may be null: the names are set and the file is read on first use.
  void ImportFromStream(const std::string& AFilename, TStream* AStream, TAssetImportFlags AFlags) override;
  /// Names the texture as ImportFromStream without a stream does, but its file is
  /// never read: a path a model names outside its own folder.
  void ImportNameOnly(const std::string& AFilename);
  /// Writes descriptor and payload unless the archive holds the payload already.
  void SaveToArchive(TVorlaneArchiveReference* AArchive, const std::string& AGroupPath) override;
  [[nodiscard]] std::unique_ptr<TJSONObject> ToJSON() const override;
  void FromJSON(const TJSONObject& AValue) override;

  /// Decodes an encoded image by its signature (DDS through the imaging format;
  /// PNG, JPEG, BMP, GIF and TIFF through the bitmap's codecs), and without one by
  /// its extension (TGA through the imaging format).
  static std::shared_ptr<TBitmap> DecodeBitmap(std::span<const std::uint8_t> AData, const std::string& AExtension);

  /// The flips applied so far to ABitmap, the asset's shared bitmap: every definition
  /// that draws it brings it in line with its own flips from there (empty again for a
  /// bitmap other than the one last asked about).
  TTextureFlippings& FlipStateOf(const TBitmap* ABitmap);

private:
  void Import(const std::string& AFilename, TStream* AStream, TAssetImportFlags AFlags, bool AFileAllowed);
  std::string CheckedExtension();
  std::shared_ptr<TBitmap> Finish(std::shared_ptr<TBitmap> ABitmap);
  TTextureFlippings FFlipState;
  TGuardedPtr<const TBitmap> FFlipStateBitmap; // compared only; a freed one never matches a new one
  std::string FOriginalFilename;
  bool FFileAllowed = false;
  std::vector<std::uint8_t> FPayload;
  std::shared_ptr<TBitmap> FBitmap;
};

} // namespace Vorlane
