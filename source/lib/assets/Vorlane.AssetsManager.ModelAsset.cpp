#include "Vorlane.AssetsManager.ModelAsset.h"

#include "Vorlane.AssetsManager.Archive.h"
#include "Vorlane.DefTypes.Model.h"
#include "Vorlane.Loader.h"
#include "Vorlane.N3M.h"

#include "Vorlane.Platform.IOUtils.h"
#include "Vorlane.Platform.Json.h"
#include "Vorlane.Platform.Log.h"
#include "Vorlane.Platform.NetEncoding.h"
#include "Vorlane.Platform.Streams.h"
#include "Vorlane.Platform.Collections.h"

#include <fmt/format.h>

#include <cctype>
#include <set>
#include <vector>

namespace Vorlane {

VORLANE_DEFINE_CLASS(TVorlaneModelAsset, TVorlaneAsset, "Vorlane.AssetsManager") {}
VORLANE_DEFINE_ASSET_CLASS(TVorlaneModelAsset)

TVorlaneModelAsset::TVorlaneModelAsset(TVorlaneAssetsGroup* AGroup) : TVorlaneAsset(AGroup) {
  for (const TVorlaneAssetClass* Class : AssetClassesByGroupId())
    AddSubGroup(Class);
}

TVorlaneModelAsset::~TVorlaneModelAsset() {
  FModel.reset();
  FSubGroups.reset();
}

const std::vector<std::string>& TVorlaneModelAsset::ClassSupportedExtensions() {
#ifdef VORLANE_X86_VARIANT
  static const std::vector<std::string> Extensions = {".obj", ".n3m",   ".dae", ".stl",  ".x3d",     ".x3dvz",
                                                      ".x3dz", ".fbx", ".gltf", ".glb", ".babylon", ".ply"};
#else
  static const std::vector<std::string> Extensions = {".obj", ".n3m", ".dae",  ".stl", ".x3d",     ".x3dvz", ".x3dz",
                                                      ".fbx", ".gltf", ".glb", ".babylon", ".ply", ".skp"};
#endif
  return Extensions;
}

namespace {

// Takes out of AGroup every asset that is not in ABefore, with its archive entries:
// what a failed import created must not stay behind as an empty asset.
void DiscardNewAssets(TVorlaneAssetsGroup& AGroup, const std::set<const TVorlaneAsset*>& ABefore) {
  std::vector<TVorlaneAsset*> Added;
  for (int I = 0; I < AGroup.Count(); ++I)
    if (!ABefore.count(AGroup.Assets(I)))
      Added.push_back(AGroup.Assets(I));
  for (TVorlaneAsset* Asset : Added)
    DiscardCreatedAsset(*Asset);
}

} // namespace

void DiscardCreatedAsset(TVorlaneAsset& AAsset) {
  TVorlaneAssetsGroup* Group = AAsset.Group();
  TVorlaneAssetsPackage* Package = Group ? Group->FindPackage() : nullptr;
  // Refused before its entries go, as RemoveAsset refuses.
  if (Package)
    Package->RefuseInEvent(fmt::format("the asset \"{}\" cannot be removed", AAsset.Filename()));
  if (Package && Package->HasArchive()) {
    TVorlaneArchiveReference* Archive = Package->GetArchive();
    TVorlaneArchiveSession Session(*Archive, true);
    const std::string Folder = AAsset.GetArchivePath() + "/";
    for (const std::string& Name : Archive->GetFileNames())
      if (Name.starts_with(Folder))
        Archive->DeleteFile(Name);
  }
  if (Group)
    Group->RemoveAsset(AAsset.Id());
}

TVorlaneAsset* TVorlaneModelAsset::ClassImportFromStream(const TVorlaneAssetClass*, TVorlaneAssetsGroup* AGroup,
                                                         const std::string& AFilename, TStream* AStream,
                                                         TAssetImportFlags AFlags) {
  if (!AGroup)
    return nullptr;
  TVorlaneAssetsPackage* Package = AGroup->GetPackage();
  std::set<const TVorlaneAsset*> Before;
  for (int I = 0; I < AGroup->Count(); ++I)
    Before.insert(AGroup->Assets(I));
  try {
    TModelDef* Def = TVorlaneLoader::LoadUndefinedModelDefFromStream(AStream, Package, AFilename, std::string());
    // The loader hands the definition to the asset it made or found for the file.
    TVorlaneAsset* Asset = Def ? Def->Asset() : nullptr;
    if (!Asset || Asset->Group() != AGroup) {
      const bool Strict = AFlags.Contains(TAssetImportFlag::StrictFileName);
      Asset = TVorlaneModelAsset::FindForSource(*AGroup, AFilename, Strict);
    }
    if (!Asset)
      throw Exception(fmt::format("autocreated asset not found for {}", AFilename));
    if (Package && Package->GetManager())
      Asset->SaveToArchive(Package->GetArchive(), AGroup->GetArchivePath());
    return Asset;
  } catch (...) {
    try {
      DiscardNewAssets(*AGroup, Before);
    } catch (...) {
      // The import's own failure is the one to report.
    }
    throw;
  }
}

void TVorlaneModelAsset::SetModel(TModelDef* AValue) {
  if (FModel.get() != AValue) {
    FModel.reset(AValue);
  }
  if (FModel) {
    FModel->SetAsset(this);
    // Those who show the definition see by its package that they do not own it, as
    // for a definition read from the archive.
    if (Group())
      FModel->SetPackage(Group()->FindPackage());
    if (!ReadingFromArchive())
      UpdateInArchive();
  }
}

TVorlaneLoadOptions TVorlaneModelAsset::GetLoadOptions() const {
  TVorlaneAssetsPackage* Package = Group() ? Group()->FindPackage() : nullptr;
  if (Package && Package->UserLoadOptionsActive()) {
    TVorlaneLoadOptions Result = Package->UserLoadOptions();
    if (Result.FileInfo.PathOrUID.empty())
      Result.FileInfo.PathOrUID = Filename();
    if (Result.FileInfo.Ext.empty())
      Result.FileInfo.Ext = Extension();
    // The user's options bring their settings, never another identity: the asset they
    // may name can be gone by now (a refresh frees every asset), and a definition
    // loaded for this asset into another would be freed by both.
    Result.Package = Package;
    Result.Asset = const_cast<TVorlaneModelAsset*>(this);
    return Result;
  }
  return TVorlaneLoadOptions::Create(Filename(), Extension(), Package, const_cast<TVorlaneModelAsset*>(this));
}

void TVorlaneModelAsset::ImportFromStream(const std::string& AFilename, TStream* AStream, TAssetImportFlags) {
  if (AFilename.empty())
    throw EVorlaneAssetsException("AssetsManager.ModelAsset - filename empty");
  std::string Ext = ExtractFileExt(AssetNamePart(AFilename));
  for (char& C : Ext)
    C = static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
  if (Ext.size() < 2 || Ext[0] != '.')
    throw EVorlaneAssetsException("AssetsManager.ModelAsset exception - invalid file extension");
  SetFilename(AssetNamePart(AFilename));
  SetExtension(Ext);
  TVorlaneAssetsPackage* Package = Group() ? Group()->FindPackage() : nullptr;
  TVorlaneLoadOptions Options = TVorlaneLoadOptions::Create(AFilename, std::string(), Package, Package ? this : nullptr);
  TModelDef* Def = nullptr;
  try {
    Def = TVorlaneLoader::LoadUndefinedModelDefFromStream(AStream, Options);
  } catch (...) {
    // The reading may have brought textures into the archive under this asset's
    // folder before it failed: they go, and the package stays as it was.
    if (Package && !FModel && !Group()->GetAssetFromId(Id())) {
      try {
        DiscardCreatedAsset(*this);
      } catch (...) {
        // The read's own failure is the one to report.
      }
    }
    throw;
  }
  if (Def != FModel.get())
    SetModel(Def);
  if (Package && Package->GetManager())
    SaveToArchive(Package->GetArchive(), Group()->GetArchivePath());
}

void TVorlaneModelAsset::SaveToArchive(TVorlaneArchiveReference* AArchive, const std::string& AGroupPath) {
  SetExtension(".n3m");
  if (!AArchive)
    return;
  TVorlaneArchiveSession Session(*AArchive, true);
  TVorlaneAsset::SaveToArchive(AArchive, AGroupPath);
  if (FModel && !Filename().empty()) {
    TMemoryStream Data;
    TVorlaneN3MExporter Exporter;
    Exporter.SetFormat(TVorlaneN3MFormat::JSONFormat);
    Exporter.SetOptions({});
    Exporter.SaveToStream(*FModel, Data);
    WritePayload(*AArchive, PayloadPath(AGroupPath), Data);
  }
}

void TVorlaneModelAsset::LoadFromArchive(TVorlaneArchiveReference* AArchive, const std::string& AAssetPath) {
  if (!AArchive)
    return;
  TMemoryStream Data;
  ReadPayload(*AArchive, AAssetPath, Data);
  FModel.reset();
  TModelDef* Def = TVorlaneLoader::LoadUndefinedModelDefFromStream(&Data, GetLoadOptions());
  if (Def != FModel.get())
    SetModel(Def);
  if (FModel && Group())
    FModel->SetPackage(Group()->FindPackage());
}

TVorlaneModelAsset* TVorlaneModelAsset::FindForSource(const TVorlaneAssetsGroup& AModels, const std::string& APath,
                                                      bool AStrict) {
  const std::string Name = AssetNamePart(APath);
  if (Name == APath)
    return dynamic_cast<TVorlaneModelAsset*>(AModels.FindAssetByFilename(APath, AStrict));
  // Files of one name in two folders are two models: the whole path tells them apart.
  TVorlaneModelAsset* Unknown = nullptr;
  for (int I = 0; I < AModels.Count(); ++I) {
    auto* Asset = dynamic_cast<TVorlaneModelAsset*>(AModels.Assets(I));
    if (!Asset)
      continue;
    if (Asset->FSource == APath)
      return Asset;
    if (!Unknown && Asset->FSource.empty() && Asset->Filename() == Name)
      Unknown = Asset;
  }
  return Unknown;
}

TVorlaneModelAsset* TVorlaneModelAsset::ClaimForSource(const TVorlaneAssetsGroup& AModels, const std::string& APath,
                                                       bool AStrict) {
  TVorlaneModelAsset* Asset = FindForSource(AModels, APath, AStrict);
  if (!Asset || !Asset->FSource.empty() || AssetNamePart(APath) == APath)
    return Asset;
  Asset->FSource = APath;
  try {
    Asset->UpdateDescriptorInArchive();
  } catch (const std::exception& E) {
    // The package cannot take the claim (read-only, a full disk): memory stays as
    // the file is, and the model is still shown.
    Asset->FSource.clear();
    Log::d(fmt::format("model asset {} keeps its unknown source: {}", Asset->Filename(), E.what()));
  }
  return Asset;
}

std::string TVorlaneModelAsset::UniqueName(const TVorlaneAssetsGroup& AModels, const std::string& APath) {
  const std::string Name = AssetNamePart(APath);
  const auto Taken = [&](const std::string& ACandidate) {
    for (int I = 0; I < AModels.Count(); ++I)
      if (SameTextAscii(AModels.Assets(I)->Filename(), ACandidate))
        return true;
    return false;
  };
  if (!Taken(Name))
    return Name;
  const std::string Ext = ExtractFileExt(Name);
  const std::string Stem = Name.substr(0, Name.size() - Ext.size());
  for (int N = 2;; ++N) {
    std::string Candidate = fmt::format("{}_{}{}", Stem, N, Ext);
    if (!Taken(Candidate))
      return Candidate;
  }
}

std::unique_ptr<TJSONObject> TVorlaneModelAsset::ToJSON() const {
  auto Result = TVorlaneAsset::ToJSON();
  if (!FSource.empty())
    Result->AddPair("Source", TNetEncoding::URL.Encode(FSource));
  return Result;
}

void TVorlaneModelAsset::FromJSON(const TJSONObject& AValue) {
  TVorlaneAsset::FromJSON(AValue);
  if (const TJSONValue* Source = AValue.GetValue("Source"))
    // A path is bytes, and must come back as the same bytes, UTF-8 or not.
    FSource = TNetEncoding::URL.DecodeBytes(Source->Value());
}

std::int64_t TVorlaneModelAsset::GetSize() const {
  return TVorlaneAsset::GetSize() + (FModel ? FModel->GetSize() : 0);
}

} // namespace Vorlane
