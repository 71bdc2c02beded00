/*
 * Keeps a texture's encoded bytes as they were imported and decodes them into a shared bitmap on
 * demand, caching the result. An import records the names and the bytes. Under the Cached flag it
 * decodes them early, so that bytes which are no picture throw before the archive is touched, and
 * then it writes descriptor and payload into the package archive when that archive lacks the
 * descriptor. GetBitmap tries the cache, then the package archive, then the payload, then the
 * imported file. Each result passes through Finish, which applies the loader's size limits and
 * wraps the bitmap as a framework texture bitmap. Only ImportFromStream sets FFileAllowed; the
 * other imports and FromJSON clear it, so paths read from a package are never opened.
 */
#include "Vorlane.AssetsManager.TextureAsset.h"

#include "Vorlane.AssetsManager.Archive.h"
#include "Vorlane.Context.Texturing.h"
#include "Vorlane.Imaging.DDS.h"
#include "Vorlane.Imaging.Import.h"
#include "Vorlane.Imaging.Targa.h"
#include "Vorlane.Imaging.h"
#include "Vorlane.Loader.h"

#include "Vorlane.Platform.Graphics.Decoders.h"
#include "Vorlane.Platform.Graphics.h"
#include "Vorlane.Platform.IOUtils.h"
#include "Vorlane.Platform.Json.h"
#include "Vorlane.Platform.Log.h"
#include "Vorlane.Platform.NetEncoding.h"
#include "Vorlane.Platform.Streams.h"

#include <fmt/format.h>

#include <cctype>
#include <cstring>

namespace Vorlane {

VORLANE_DEFINE_CLASS(TVorlaneTextureAsset, TVorlaneAsset, "Vorlane.AssetsManager") {}
VORLANE_DEFINE_ASSET_CLASS(TVorlaneTextureAsset)

namespace {

// Each byte goes through unsigned char before tolower, because a negative char value would be out
// of range for tolower.
std::string Lower(std::string AText) {
  for (char& C : AText)
    C = static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
  return AText;
}

// Copies from the stream's current position to its end, so bytes already read by the caller are
// not included.
std::vector<std::uint8_t> ReadRest(TStream& AStream) {
  TMemoryStream Data;
  CopyRestOfStream(AStream, Data);
  return std::vector<std::uint8_t>(Data.Memory(), Data.Memory() + Data.Size());
}

// Loads every image in the data but turns only Images[0] into the bitmap; the image array is freed
// on each way out, including exceptions from the format or from the conversion.
std::shared_ptr<TBitmap> DecodeWith(TImageFileFormat& AFormat, std::span<const std::uint8_t> AData) {
  TDynImageDataArray Images;
  try {
    // An empty image list counts as failure just like a false result, so a format that reads
    // nothing still throws.
    if (!AFormat.LoadFromMemory(AData.data(), std::int64_t(AData.size()), Images, true) || Images.empty()) {
      FreeImageArray(Images);
      throw EVorlaneAssetsException("AssetsManager.TextureAsset - image holds no picture");
    }
    auto Bitmap = std::make_shared<TBitmap>();
    ImageDataToBitmap(Images[0], *Bitmap);
    FreeImageArray(Images);
    return Bitmap;
  } catch (...) {
    FreeImageArray(Images);
    throw;
  }
}

} // namespace

TVorlaneTextureAsset::TVorlaneTextureAsset(TVorlaneAssetsGroup* AGroup) : TVorlaneAsset(AGroup) {}

TVorlaneTextureAsset::~TVorlaneTextureAsset() = default;

// ".tga" is listed even though TGA has no signature; DecodeBitmap reaches it only through the
// extension.
const std::vector<std::string>& TVorlaneTextureAsset::ClassSupportedExtensions() {
  static const std::vector<std::string> Extensions = {".bmp", ".jpg",  ".jpeg", ".dds", ".gif",
                                                      ".png", ".tif", ".tiff", ".tga"};
  return Extensions;
}

// Unlike the stream assets, a null stream is accepted here: the import then records the names
// only, and the file is read later.
TVorlaneAsset* TVorlaneTextureAsset::ClassImportFromStream(const TVorlaneAssetClass* AClass,
                                                           TVorlaneAssetsGroup* AGroup, const std::string& AFilename,
                                                           TStream* AStream, TAssetImportFlags AFlags) {
  if (!AGroup)
    return nullptr;
  std::unique_ptr<TVorlaneAsset> Asset = AClass->CreateAsset(AGroup);
  Asset->ImportFromStream(AFilename, AStream, AFlags);
  return AGroup->InsertAsset(std::move(Asset));
}

std::shared_ptr<TBitmap> TVorlaneTextureAsset::DecodeBitmap(std::span<const std::uint8_t> AData,
                                                            const std::string& AExtension) {
  // The content decides first: packages of other writers hold re-encoded pictures
  // under the imported name (PNG bytes in "wood.tga"). TGA has no signature, so the
  // name decides only for content that has none.
  if (AData.size() >= 4 && std::memcmp(AData.data(), "DDS ", 4) == 0) {
    TDDSFileFormat Format;
    return DecodeWith(Format, AData);
  }
  // This check looks at the bytes, not the name, so "wood.tga" holding PNG bytes is decoded here
  // as PNG.
  if (BitmapCodecs::IsDecodable(AData)) {
    auto Bitmap = std::make_shared<TBitmap>();
    Bitmap->LoadFromBytes(AData);
    return Bitmap;
  }
  // Reached only for bytes with no recognised signature; lowering lets ".TGA" match.
  const std::string Ext = Lower(AExtension);
  if (Ext == ".dds") {
    TDDSFileFormat Format;
    return DecodeWith(Format, AData);
  }
  if (Ext == ".tga") {
    TTargaFileFormat Format;
    return DecodeWith(Format, AData);
  }
  // The bytes failed the signature check but are still handed to the bitmap codecs under these
  // names, so LoadFromBytes decides whether they load.
  if (Ext == ".bmp" || Ext == ".gif" || Ext == ".jpg" || Ext == ".jpeg" || Ext == ".png" || Ext == ".tif" ||
      Ext == ".tiff") {
    auto Bitmap = std::make_shared<TBitmap>();
    Bitmap->LoadFromBytes(AData);
    return Bitmap;
  }
  // Any other extension, including an empty one, throws here.
  throw EVorlaneAssetsException(fmt::format("AssetsManager.TextureAsset - unsupported file format \"{}\"", Ext));
}

// The state belongs to a single bitmap pointer: asking about a different bitmap resets it to
// default flips, so flips done on an old bitmap never carry over.
TTextureFlippings& TVorlaneTextureAsset::FlipStateOf(const TBitmap* ABitmap) {
  if (ABitmap != FFlipStateBitmap) {
    FFlipStateBitmap = ABitmap;
    FFlipState = {};
  }
  return FFlipState;
}

// Size limits apply only while a loader thread is loading, and limits of (0, 0) mean no limit.
std::shared_ptr<TBitmap> TVorlaneTextureAsset::Finish(std::shared_ptr<TBitmap> ABitmap) {
  const TVorlaneLoaderThreadInfo Info = TVorlaneLoader::GetCurrentLoaderThreadInfo();
  if (Info.Loading && (Info.Options.TextureLimits.X != 0 || Info.Options.TextureLimits.Y != 0))
    TVorlaneLoader::LimitTextureSize(*ABitmap, Info.Options.TextureLimits);
  // Held as a framework texture bitmap, which carries wrap modes: a definition that
  // draws this very bitmap (a package's texture, not cloned) sets its wraps on it.
  if (ABitmap && !dynamic_cast<TVorlaneTextureBitmap*>(ABitmap.get())) {
    // The bitmap is copied into a new framework bitmap through Assign, and the asset keeps the
    // copy.
    std::shared_ptr<TVorlaneTextureBitmap> Framework = TVorlaneTextureBitmap::Create();
    Framework->Assign(ABitmap.get());
    ABitmap = std::move(Framework);
  }
  FBitmap = std::move(ABitmap);
  // Marks the bitmap as cached so GetBitmap returns it without decoding again.
  FCached = true;
  return FBitmap;
}

// Derives the extension from the filename when none is set, checks it and stores it lowercased, so
// a name ending in "Wood.PNG" yields ".png".
std::string TVorlaneTextureAsset::CheckedExtension() {
  if (Extension().empty())
    SetExtension(ExtractFileExt(AssetNamePart(Filename())));
  if (Extension().empty())
    throw EVorlaneAssetsException(
        fmt::format("AssetsManager.TextureAsset exception - missing file extension `{}`", Extension()));
  // "." alone fails here because it is shorter than two characters.
  if (Extension().size() < 2 || Extension()[0] != '.')
    throw EVorlaneAssetsException(
        fmt::format("AssetsManager.TextureAsset exception - invalid file extension `{}`", Extension()));
  SetExtension(Lower(Extension()));
  return Extension();
}

std::shared_ptr<TBitmap> TVorlaneTextureAsset::GetBitmap() {
  // The extension is checked before the cache test, so a bad extension throws even when a bitmap
  // is already cached.
  const std::string Ext = CheckedExtension();
  // A cached but empty bitmap does not count: the sources below are tried again.
  if (FCached && FBitmap && !FBitmap->IsEmpty())
    return FBitmap;
  TVorlaneAssetsPackage* Package = Group() ? Group()->FindPackage() : nullptr;
  // The archive is consulted only when the package has a manager; a null result from it falls
  // through to the payload.
  if (Package && Package->GetManager()) {
    if (auto Bitmap = LoadBitmapFromArchive(Package->GetArchive()))
      return Finish(std::move(Bitmap));
  }
  if (!FPayload.empty())
    return Finish(DecodeBitmap(FPayload, Ext));
  // Only the file of an explicit import is read; a path that came with a package
  // descriptor names nothing on this machine.
  if (!FFileAllowed || !FileExists(FOriginalFilename)) {
    // Every source has failed: the failure is logged and null returned, not thrown.
    Log::d(fmt::format("failed to load texture {} (\"{}\") [{}]", FOriginalFilename, Filename(), Id().ToString()));
    return nullptr;
  }
  TMemoryStream Data;
  Data.LoadFromFile(FOriginalFilename);
  return Finish(DecodeBitmap(std::span<const std::uint8_t>(Data.Memory(), std::size_t(Data.Size())), Ext));
}

std::shared_ptr<TBitmap> TVorlaneTextureAsset::LoadBitmapFromArchive(TVorlaneArchiveReference* AArchive) {
  if (!AArchive)
    return nullptr;
  // The payload entry sits under the asset's archive path, joined by "/" with the name part;
  // SaveToArchive builds the same path.
  const std::string Path = GetArchivePath() + "/" + AssetNamePart(Filename());
  TVorlaneArchiveSession Session(*AArchive, false);
  // A missing entry gives null, which lets GetBitmap go on to the next source.
  if (!AArchive->FileExists(Path))
    return nullptr;
  TMemoryStream Data;
  AArchive->ReadToStream(Path, Data);
  return DecodeBitmap(std::span<const std::uint8_t>(Data.Memory(), std::size_t(Data.Size())), CheckedExtension());
}

// FFileAllowed is cleared, so neither GetBitmap nor SaveToArchive ever opens AFilename; the bitmap
// given here becomes the cached result.
void TVorlaneTextureAsset::ImportFromCachedBitmap(const std::string& AFilename, std::shared_ptr<TBitmap> ABitmap) {
  if (AFilename.empty())
    throw EVorlaneAssetsException("AssetsManager.TextureAsset - filename empty");
  FOriginalFilename = AFilename;
  FFileAllowed = false;
  SetFilename(AssetNamePart(AFilename));
  // The extension is taken as written; CheckedExtension lowercases it on first use.
  SetExtension(ExtractFileExt(AFilename));
  FCached = true;
  SetIsStandalone(true);
  FBitmap = std::move(ABitmap);
}

void TVorlaneTextureAsset::ImportFromStream(const std::string& AFilename, TStream* AStream, TAssetImportFlags AFlags) {
  // Reading from AFilename stays allowed, so a null stream defers the bytes to the file on first
  // use.
  Import(AFilename, AStream, AFlags, true);
}

// No stream, no flags and no file access: the texture can load only from an archive or a later
// payload.
void TVorlaneTextureAsset::ImportNameOnly(const std::string& AFilename) { Import(AFilename, nullptr, {}, false); }

void TVorlaneTextureAsset::Import(const std::string& AFilename, TStream* AStream, TAssetImportFlags AFlags,
                                  bool AFileAllowed) {
  if (AFilename.empty())
    throw EVorlaneAssetsException("AssetsManager.TextureAsset - filename empty");
  FOriginalFilename = AFilename;
  FFileAllowed = AFileAllowed;
  SetFilename(AssetNamePart(AFilename));
  // The bytes are taken first, so that the archive receives them with the descriptor.
  if (AStream)
    FPayload = ReadRest(*AStream);
  // Decoded before anything is written: bytes that are no picture never reach the
  // package's archive.
  if (Group())
    CheckSafeAssetFileName(Filename());
  // Kept local until after the archive write and handed to Finish only at the end.
  std::shared_ptr<TBitmap> Decoded;
  // Without the Cached flag, or without bytes, nothing is decoded now and the bytes reach the
  // archive undecoded.
  if (AFlags.Contains(TAssetImportFlag::Cached) && !FPayload.empty())
    Decoded = DecodeBitmap(FPayload, CheckedExtension());
  if (Group()) {
    TVorlaneAssetsPackage* Package = Group()->FindPackage();
    if (Package && Package->GetManager()) {
      TVorlaneArchiveReference* Archive = Package->GetArchive();
      // Skipped when the descriptor already exists, so importing an asset the archive holds
      // already leaves the archive unchanged.
      if (!Archive->FileExists(GetAssetJsonPath(GetArchivePath())))
        SaveToArchive(Archive, Group()->GetArchivePath());
    }
  } else if (Extension().empty()) {
    // Outside a group the extension comes from the imported path when none is set.
    SetExtension(ExtractFileExt(AFilename));
  }
  if (AFlags.Contains(TAssetImportFlag::Cached)) {
    // The old bitmap is dropped first, so nothing from a previous import survives; with no decoded
    // bitmap, FBitmap stays null and GetBitmap loads again despite FCached.
    FBitmap.reset();
    if (Decoded)
      Finish(std::move(Decoded));
    FCached = true;
  }
}

void TVorlaneTextureAsset::SaveToArchive(TVorlaneArchiveReference* AArchive, const std::string& AGroupPath) {
  if (!AArchive)
    return;
  const std::string Path = GetArchivePath() + "/" + AssetNamePart(Filename());
  TVorlaneArchiveSession Session(*AArchive, true);
  // An existing payload entry skips both the descriptor and the payload.
  if (AArchive->FileExists(Path))
    return;
  TVorlaneAsset::SaveToArchive(AArchive, AGroupPath);
  TMemoryStream Data;
  // The bytes come from the payload first, then from the imported file when reading it is allowed;
  // otherwise the lack is only logged.
  if (!FPayload.empty())
    Data.WriteBuffer(FPayload.data(), std::int64_t(FPayload.size()));
  else if (FFileAllowed && FileExists(FOriginalFilename))
    Data.LoadFromFile(FOriginalFilename);
  else
    Log::d(fmt::format("texture {} [{}] has no image bytes to store", Filename(), Id().ToString()));
  // No payload entry is written without bytes, although the base descriptor was already written
  // above.
  if (Data.Size() > 0)
    WritePayload(*AArchive, Path, Data);
}

std::unique_ptr<TJSONObject> TVorlaneTextureAsset::ToJSON() const {
  auto Result = TVorlaneAsset::ToJSON();
  // Only the URL-encoded name part is stored, so no local folder path enters the descriptor.
  Result->AddPair("OriginalFilename", TNetEncoding::URL.Encode(AssetNamePart(Filename())));
  return Result;
}

void TVorlaneTextureAsset::FromJSON(const TJSONObject& AValue) {
  TVorlaneAsset::FromJSON(AValue);
  if (const TJSONValue* Original = AValue.GetValue("OriginalFilename"))
    FOriginalFilename = AssetNamePart(TNetEncoding::URL.Decode(Original->Value()));
  // Cleared even when the key is missing, so a texture read from a descriptor never opens a local
  // file.
  FFileAllowed = false;
}

} // namespace Vorlane
