// What the model definitions do with texture assets: read a texture's asset from a
// model file (from a package or from the files beside the model), write it back, hand
// out its bitmap, find and own the model's assets, and trade decoded bitmaps with a
// bitmap cache. The definitions are declared below the asset classes and only name
// them; these members need the asset classes whole, so they are defined up here.

#include "Vorlane.DefTypes.BitmapCache.h"
#include "Vorlane.DefTypes.Materials.h"
#include "Vorlane.DefTypes.Model.h"
#include "Vorlane.DefTypes.Utils.h"

#include "Vorlane.Assets.h"
#include "Vorlane.AssetsManager.Archive.h"

#include "Vorlane.Platform.Format.h"
#include "Vorlane.Platform.Graphics.h"
#include "Vorlane.Platform.IOUtils.h"
#include "Vorlane.Platform.Log.h"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>

namespace Vorlane {

void TTextureAssetDeleter::operator()(TVorlaneTextureAsset* AAsset) const noexcept { delete AAsset; }

// ---- TTextureDef

TTextureDef::~TTextureDef() { Refer(nullptr); }

// Whoever frees the asset (its group, the model that adopted it, another material), this
// definition reads null and goes on without a texture image.
void TTextureDef::Refer(TVorlaneTextureAsset* AValue) { FAssetRef = AValue; }

void TTextureDef::SetAssetRef(TVorlaneTextureAsset* AValue) {
  Refer(AValue);
  if (!AValue)
    return;
  // A package's asset belongs to its group, whoever hands it over: taken over as well,
  // it would be freed twice.
  if (AValue->Group())
    FIsAssetOwner = false;
  TModelDef* Model = FMaterial ? FMaterial->GetModel() : nullptr;
  if (FIsAssetOwner) {
    // An asset this definition owns must have exactly one owner that frees it.
    if (Model)
      Model->TakeOverTextureAsset(AValue);
    else if (FMaterial)
      FMaterial->TakeOverTextureAsset(AValue);
    else if (FOwnedAsset.get() != AValue)
      FOwnedAsset.reset(AValue);
  }
  if (Model)
    Model->RegisterTextureAsset(AValue);
}

std::shared_ptr<TBitmap> TTextureDef::GetAssetBitmapInstance(bool ADoClone) {
  if (!FAssetRef)
    return nullptr;
  std::shared_ptr<TBitmap> Bitmap = FAssetRef->GetBitmap();
  if (!Bitmap || Bitmap->IsEmpty())
    throw Exception("failed to request bitmap instance of texture asset - texture was not loaded physically yet");
  if (FAssetRef->Cached() && FAssetRef->IsStandalone())
    ADoClone = true;
  if (ADoClone) {
    std::shared_ptr<TVorlaneTextureBitmap> Clone = TVorlaneTextureBitmap::Create();
    Clone->Assign(Bitmap.get());
    // A model's own images always come as clones: without the wraps here a clamped
    // texture would be drawn repeated.
    Clone->SetWrapS(FWrapS);
    Clone->SetWrapT(FWrapT);
    return Clone;
  }
  if (auto* Framework = dynamic_cast<TVorlaneTextureBitmap*>(Bitmap.get())) {
    Framework->SetWrapS(FWrapS);
    Framework->SetWrapT(FWrapT);
  }
  // The flips done so far belong to the shared bitmap, not to this definition: a
  // second definition on the same asset must not flip it back.
  TTextureFlippings& FlipState = FAssetRef->FlipStateOf(Bitmap.get());
  for (const TTextureFlipping Flip : {TTextureFlipping::Vertical, TTextureFlipping::Horizontal}) {
    const bool Wanted = FFlipping.Contains(Flip);
    if (Wanted == FlipState.Contains(Flip))
      continue;
    if (Flip == TTextureFlipping::Vertical)
      Bitmap->FlipVertical();
    else
      Bitmap->FlipHorizontal();
    if (Wanted)
      FlipState.Include(Flip);
    else
      FlipState.Exclude(Flip);
  }
  return Bitmap;
}

std::unique_ptr<TJSONObject> TTextureDef::ToJSON() const {
  auto Result = TCustomDef::ToJSON();
  Result->AddPair("Channel", static_cast<int>(FChannel));
  Result->AddPair("Flipping", TextureFlippingToStr(FFlipping));
  Result->AddPair("WrapS", TextureWrapToString(FWrapS));
  Result->AddPair("WrapT", TextureWrapToString(FWrapT));
  if (FAssetRef)
    Result->AddPair("Asset", FAssetRef->ToJSON());
  else
    Result->AddPair("Asset", std::make_unique<TJSONNull>());
  return Result;
}

namespace {

// A path that a model file names and that may be copied into a package: it must stay
// inside the model's folder, so neither rooted nor climbing out with "..".
bool IsContainedRelativePath(std::string_view APath) {
  if (APath.empty() || TPath::IsPathRooted(APath))
    return false;
  std::size_t Start = 0;
  while (Start <= APath.size()) {
    std::size_t End = Start;
    while (End < APath.size() && !IsPathDelimiter(APath[End]))
      ++End;
    if (APath.substr(Start, End - Start) == "..")
      return false;
    Start = End + 1;
  }
  return true;
}

// Whether APath (relative to AFolder unless absolute) names a file inside AFolder once
// "." and ".." and every link on the way are resolved. A model or package from
// elsewhere may name any path; only its own folder is ever read. A model without a
// folder (read from a package or a stream) reads no file at all: the working folder
// is not its own.
bool LiesInsideFolder(const std::string& AFolder, const std::string& APath) {
  namespace fs = std::filesystem;
  if (AFolder.empty())
    return false;
  std::error_code Error;
  const fs::path Folder = fs::absolute(fs::path(AFolder), Error);
  if (Error)
    return false;
  const fs::path Base = fs::weakly_canonical(Folder, Error);
  if (Error)
    return false;
  fs::path Target(APath);
  if (Target.is_relative())
    Target = Folder / Target;
  Target = fs::weakly_canonical(Target, Error);
  if (Error)
    return false;
  auto BaseEnd = Base.end();
  if (!Base.empty() && Base.filename().empty())
    --BaseEnd; // a trailing separator
  const auto [Mismatch, Rest] = std::mismatch(Base.begin(), BaseEnd, Target.begin(), Target.end());
  return Mismatch == BaseEnd && Rest != Target.end();
}

// The path a texture name of a model stands for: a relative name is taken from the
// model's folder (a model without folder keeps the name, which no check lets through).
std::string TexturePathInModelFolder(const std::string& AModelDir, const std::string& AName) {
  if (AName.empty() || AModelDir.empty() || TPath::IsPathRooted(ExtractFilePath(AName)))
    return AName;
  return TPath::Combine(AModelDir, AName);
}

void LogRefusedTexture(const std::string& APath) {
  Log::d("texture file \"{}\" lies outside the model's folder and is not read", APath);
}

// The text after the last path delimiter of either kind: paths in model files may come
// from any system.
std::string FileNamePart(std::string_view APath) {
  const std::size_t Last = APath.find_last_of("/\\");
  return std::string(Last == std::string_view::npos ? APath : APath.substr(Last + 1));
}

} // namespace

void TTextureDef::ReadAsset(TModelDef* AModel, const TJSONObject& AAsset) {
  const TJSONValue* TypeValue = AAsset.GetValue("Type");
  if (!TypeValue)
    throw Exception("failed to load asset - type not set");
  const std::string Type = TypeValue->Value();
  if (Type != "Vorlane.AssetsManager.TVorlaneTextureAsset" && Type != "TVorlaneTextureAsset")
    throw Exception(fmt::format("TextureDef contains a not compatible asset: {}", Type));
  const TGUID AssetId = ReadJSONGUID(AAsset, "Id", TGUID::Empty());
  TVorlaneAssetsPackage* Package = GetAssetsPackage();
  TModelDef* Model = FMaterial->GetModel();
  const std::string ModelDir = Model ? ExtractFilePath(Model->Filename()) : std::string();

  if (Package) {
    TVorlaneAsset* OwnerAsset = Model ? Model->Asset() : nullptr;
    FIsAssetOwner = false; // a package's assets belong to their group
    if (auto* Found = dynamic_cast<TVorlaneTextureAsset*>(Package->GetOwnerAssetFromId(OwnerAsset, 1, AssetId))) {
      SetAssetRef(Found);
      return;
    }
    TVorlaneAssetsGroup* Group = OwnerAsset ? OwnerAsset->GetSubGroup(1) : Package->GetGroup(1);
    // A model read from its package names pictures the package holds, whose own
    // descriptors are read after the model. A picture without a descriptor there
    // was taken out of the package (its group cleared with its entries): opening
    // neither brings it back nor writes it, as memory held no picture either.
    if (Group && OwnerAsset && OwnerAsset->ReadingFromArchive() && Package->GetManager()) {
      const std::string Descriptor =
          TVorlaneAsset::GetAssetJsonPath(Group->GetArchivePath() + "/" + AssetId.ToString());
      if (!Package->GetArchive()->FileExists(Descriptor))
        return;
    }
    auto* Created = Group ? dynamic_cast<TVorlaneTextureAsset*>(Group->AddEmptyAsset(AssetId)) : nullptr;
    if (!Created)
      return;
    SetAssetRef(Created);
    Created->FromJSON(AAsset);
    const std::string Stored = Created->Filename();
    // Only files inside the model's folder are imported into the package; a file name
    // from the model that points elsewhere is kept as a name only. The path checked is
    // the path opened: a relative name ("sub/../x" as well) is taken from the model's
    // folder, never from the working folder.
    std::string Path = TexturePathInModelFolder(ModelDir, Stored);
    std::string Import;
    if (IsContainedRelativePath(Stored) && FileExists(Path) && LiesInsideFolder(ModelDir, Path))
      Import = Path;
    if (Import.empty() && !ModelDir.empty()) {
      // A path written on another machine: the image is looked for beside the model.
      const std::string Name = FileNamePart(Stored);
      if (!Name.empty() && Name != "." && Name != "..")
        if (const std::string Beside = TPath::Combine(ModelDir, Name);
            FileExists(Beside) && LiesInsideFolder(ModelDir, Beside))
          Import = Path = Beside;
    }
    if (!Import.empty())
      Created->ImportFromFile(Import, {});
    else if (!Path.empty() && LiesInsideFolder(ModelDir, Path))
      Created->ImportFromStream(Path, nullptr, {});
    else if (!Path.empty()) {
      // Named only: the texture stays missing.
      LogRefusedTexture(Path);
      Created->ImportNameOnly(Path);
    }
    return;
  }

  auto Asset = std::make_unique<TVorlaneTextureAsset>(nullptr);
  Asset->FromJSON(AAsset);
  if (Model) {
    if (TVorlaneTextureAsset* Existing = Model->TryGetTextureAsset(Asset.get())) {
      FIsAssetOwner = false;
      Refer(Existing);
      return;
    }
  }
  std::string Path = Asset->Filename();
  if (!TPath::IsPathRooted(ExtractFilePath(Path)) && !ModelDir.empty())
    Path = TPath::Combine(ModelDir, Path);
  FIsAssetOwner = true;
  TVorlaneTextureAsset* Raw = Model ? Model->AdoptTextureAsset(std::move(Asset)) : Asset.release();
  SetAssetRef(Raw);
  if (Path.empty())
    return;
  if (LiesInsideFolder(ModelDir, Path)) {
    Raw->ImportFromStream(Path, nullptr, {});
  } else {
    // Named only: the texture stays missing.
    LogRefusedTexture(Path);
    Raw->ImportNameOnly(Path);
  }
}

// ---- TModelDef

namespace {

std::string NormalisedPath(std::string_view APath) {
  std::string Text(APath);
  std::replace(Text.begin(), Text.end(), '/', '\\');
  std::string Result;
  for (std::size_t I = 0; I < Text.size(); ++I) {
    if (Text[I] == '\\' && I + 1 < Text.size() && Text[I + 1] == '\\') {
      Result += '\\';
      ++I;
      continue;
    }
    Result += Text[I];
  }
  return Result;
}

std::string NameAfterLastDelimiter(const std::string& APath) {
  const std::size_t Pos = APath.rfind('\\');
  return Pos == std::string::npos ? APath : APath.substr(Pos + 1);
}

} // namespace

void TModelDef::SetPackage(TVorlaneAssetsPackage* AValue) { FPackage = AValue; }

void TModelDef::SetAsset(TVorlaneAsset* AValue) { FAsset = AValue; }

bool TModelDef::TextureAssetExists(const TVorlaneTextureAsset* AAsset) const {
  if (!AAsset)
    return false;
  const std::vector<TVorlaneTextureAsset*> Assets = TextureAssets();
  for (const TVorlaneTextureAsset* Entry : Assets)
    if (Entry == AAsset)
      return true;
  for (const TVorlaneTextureAsset* Entry : Assets)
    if (Entry->OriginalFilename() == AAsset->OriginalFilename())
      return true;
  for (const TVorlaneTextureAsset* Entry : Assets)
    if (Entry->Filename() == AAsset->Filename())
      return true;
  return false;
}

void TModelDef::RegisterTextureAsset(TVorlaneTextureAsset* AAsset) {
  if (!AAsset || TextureAssetExists(AAsset))
    return;
  FTextureAssets.push_back(AAsset);
  // A package's asset may leave its group while this model is still read or shown:
  // the entry reads null then, and the model drops it as it hears of the end.
  AAsset->AddFreeListener(this, [this] { std::erase_if(FTextureAssets, [](const auto& AEntry) { return !AEntry; }); });
}

std::vector<TVorlaneTextureAsset*> TModelDef::TextureAssets() const { return LiveEntries(FTextureAssets); }

void TModelDef::ClearTextureAssets() {
  for (TVorlaneTextureAsset* Asset : TextureAssets())
    Asset->RemoveFreeListener(this);
  FTextureAssets.clear();
  FOwnedTextureAssets.clear();
}

TVorlaneTextureAsset* TModelDef::TryGetTextureAsset(const TVorlaneTextureAsset* AAsset) const {
  if (!AAsset)
    return nullptr;
  const std::vector<TVorlaneTextureAsset*> Assets = TextureAssets();
  for (TVorlaneTextureAsset* Entry : Assets)
    if (Entry == AAsset)
      return Entry;
  const std::string Original = NormalisedPath(AAsset->OriginalFilename());
  for (TVorlaneTextureAsset* Entry : Assets)
    if (NormalisedPath(Entry->OriginalFilename()) == Original)
      return Entry;
  const std::string Name = NameAfterLastDelimiter(NormalisedPath(AAsset->Filename()));
  for (TVorlaneTextureAsset* Entry : Assets)
    if (NameAfterLastDelimiter(NormalisedPath(Entry->Filename())) == Name)
      return Entry;
  return nullptr;
}

TVorlaneTextureAsset* TModelDef::AdoptTextureAsset(std::unique_ptr<TVorlaneTextureAsset> AAsset) {
  AAsset->SetIsStandalone(true);
  FOwnedTextureAssets.emplace_back(AAsset.release());
  return FOwnedTextureAssets.back().get();
}

TVorlaneTextureAsset* TModelDef::TakeOverTextureAsset(TVorlaneTextureAsset* AAsset) {
  if (!AAsset)
    return nullptr;
  for (const auto& Owned : FOwnedTextureAssets)
    if (Owned.get() == AAsset)
      return AAsset;
  return AdoptTextureAsset(std::unique_ptr<TVorlaneTextureAsset>(AAsset));
}

void TModelDef::RequestBitmapCache(TVorlaneBitmapCache* ACache) {
  if (!ACache)
    return;
  ACache->Clear();
  for (TVorlaneTextureAsset* Asset : TextureAssets())
    ACache->Add()->SetBitmapReference(Asset->OriginalFilename(), Asset->GetBitmap());
}

void TModelDef::ApplyBitmapCache(TVorlaneBitmapCache* ACache) {
  if (!ACache)
    return;
  for (int I = 0; I < ACache->Count(); ++I) {
    TVorlaneBitmapCacheEntry* Entry = ACache->Items(I);
    auto Asset = std::make_unique<TVorlaneTextureAsset>(nullptr);
    // The bitmap is shared: the entry, this model's asset and any other holder keep it
    // alive until the last of them goes.
    Asset->ImportFromCachedBitmap(Entry->Filename(), Entry->Bitmap());
    Entry->SetIsOnlyRef(true);
    FTextureAssets.push_back(AdoptTextureAsset(std::move(Asset)));
  }
}

} // namespace Vorlane
