/*
 * Imports texture assets, loads their bitmaps on demand and saves them to JSON and back. An import
 * records the original path and its bare file name. If the asset's group has a package, the import
 * also stores the stream's bytes in that package's archive under the bare name, and it can decode
 * the bitmap at once. GetBitmap returns that cached bitmap, or else loads from the archive first
 * and the original path second. ToJSON and FromJSON carry the id, names and extension, with both
 * file names URL-encoded.
 */
#include "Vorlane.Assets.h"

#include "Vorlane.DefTypes.Base.h"

#include "Vorlane.Platform.Graphics.h"
#include "Vorlane.Platform.IOUtils.h"
#include "Vorlane.Platform.Json.h"
#include "Vorlane.Platform.Log.h"
#include "Vorlane.Platform.NetEncoding.h"
#include "Vorlane.Platform.Streams.h"

#include <fmt/format.h>

namespace Vorlane {

VORLANE_DEFINE_CLASS(TVorlaneAsset, TObject, "Vorlane.AssetsManager") {}
VORLANE_DEFINE_CLASS(TVorlaneTextureAsset, TVorlaneAsset, "Vorlane.AssetsManager") {}

TVorlaneAsset::TVorlaneAsset(TVorlaneAssetsGroup* AGroup) : FId(TGUID::NewGuid()), FGroup(AGroup) {}

void TVorlaneAsset::ImportFromFile(const std::string& AFilename, TVorlaneAssetImportFlags AFlags) {
  // The file stream lives only for this call, so ImportFromStream must take what it needs from it
  // before returning.
  TFileStream Stream(AFilename, fmOpenRead);
  ImportFromStream(AFilename, &Stream, AFlags);
}

TVorlaneTextureAsset::TVorlaneTextureAsset(TVorlaneAssetsGroup* AGroup) : TVorlaneAsset(AGroup) {}

TVorlaneTextureAsset::~TVorlaneTextureAsset() = default;

// The bitmap is cached only after a successful load, so a failed lookup returns nullptr and is
// tried again on the next call.
std::shared_ptr<TBitmap> TVorlaneTextureAsset::GetBitmap() {
  if (FCached && FBitmap && !FBitmap->IsEmpty())
    return FBitmap;
  auto Bitmap = std::make_shared<TBitmap>();
  std::vector<std::uint8_t> Data;
  // An asset with no group, or a group with no package, skips the archive and goes straight to the
  // original file.
  TVorlaneAssetsPackage* Package = Group() ? Group()->Package() : nullptr;
  if (Package && Package->ReadArchiveFile(Filename(), Data)) {
    Bitmap->LoadFromBytes(Data);
  } else if (FileExists(FOriginalFilename)) {
    Bitmap->LoadFromFile(FOriginalFilename);
  } else {
    // No search of the working folder: a model's textures come from its own folder
    // or its package, never from wherever the program happens to run.
    Log::d(fmt::format("failed to load texture {} (\"{}\") [{}]", FOriginalFilename, Filename(), Id().ToString()));
    return nullptr;
  }
  FBitmap = std::move(Bitmap);
  FCached = true;
  return FBitmap;
}

void TVorlaneTextureAsset::ImportFromCachedBitmap(const std::string& AFilename, std::shared_ptr<TBitmap> ABitmap) {
  if (AFilename.empty())
    throw EVorlaneAssetsException("AssetsManager.TextureAsset - filename empty");
  // Unlike ImportFromStream, this always overwrites the extension and never stores bytes in a
  // package.
  FOriginalFilename = AFilename;
  SetFilename(ExtractFileName(AFilename));
  SetExtension(ExtractFileExt(AFilename));
  FCached = true;
  SetIsStandalone(true);
  FBitmap = std::move(ABitmap);
}

void TVorlaneTextureAsset::ImportFromStream(const std::string& AFilename, TStream* AStream,
                                            TVorlaneAssetImportFlags AFlags) {
  if (AFilename.empty())
    throw EVorlaneAssetsException("AssetsManager.TextureAsset - filename empty");
  FOriginalFilename = AFilename;
  SetFilename(ExtractFileName(AFilename));
  TVorlaneAssetsPackage* Package = Group() ? Group()->Package() : nullptr;
  // Storing may move the stream's position, which is why the caching step below rewinds to 0
  // before decoding.
  if (Package && AStream)
    Package->StoreArchiveFile(Filename(), *AStream);
  // The extension is filled from the path only for an asset outside any group that has none yet.
  if (!Group() && Extension().empty())
    SetExtension(ExtractFileExt(AFilename));
  if (AFlags.Contains(TVorlaneAssetImportFlag::Caching) && AStream) {
    auto Bitmap = std::make_shared<TBitmap>();
    AStream->SetPosition(0);
    Bitmap->LoadFromStream(*AStream);
    FBitmap = std::move(Bitmap);
    FCached = true;
  }
}

std::unique_ptr<TJSONObject> TVorlaneTextureAsset::ToJSON() const {
  auto Result = std::make_unique<TJSONObject>();
  Result->AddPair("Type", QualifiedClassName());
  Result->AddPair("Id", Id().ToString());
  Result->AddPair("Version", "1.3");
  Result->AddPair("Filename", TNetEncoding::URL.Encode(Filename()));
  Result->AddPair("Extension", Extension());
  Result->AddPair("OriginalFilename", TNetEncoding::URL.Encode(FOriginalFilename));
  return Result;
}

void TVorlaneTextureAsset::FromJSON(const TJSONObject& AValue) {
  // Only Id is required; each other key that is absent keeps the asset's current value.
  if (!AValue.GetValue("Id"))
    throw EVorlaneAssetsException("failed to load asset - id not set");
  SetId(TCustomDef::ReadJSONGUID(AValue, "Id", Id()));
  if (AValue.GetValue("Filename"))
    SetFilename(TNetEncoding::URL.Decode(TCustomDef::ReadJSONString(AValue, "Filename", {})));
  if (AValue.GetValue("Extension"))
    SetExtension(TCustomDef::ReadJSONString(AValue, "Extension", {}));
  if (AValue.GetValue("OriginalFilename"))
    FOriginalFilename = TNetEncoding::URL.Decode(TCustomDef::ReadJSONString(AValue, "OriginalFilename", {}));
}

} // namespace Vorlane
