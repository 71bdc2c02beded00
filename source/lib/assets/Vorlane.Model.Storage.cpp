// Where a loaded model's definition comes from: its source file, a package of an
// assets manager, or the n3m bytes and texture bitmaps the model keeps so that it
// can be rebuilt without its source file.

#include "Vorlane.Model.h"

#include "Vorlane.AssetsManager.Archive.h"
#include "Vorlane.AssetsManager.ModelAsset.h"
#include "Vorlane.AssetsManager.Package.h"
#include "Vorlane.DefTypes.Model.h"
#include "Vorlane.Loader.h"
#include "Vorlane.Loader.Host.h"
#include "Vorlane.N3M.h"

#include "Vorlane.Platform.Log.h"
#include "Vorlane.Platform.Streams.h"
#include "Vorlane.Platform.SysUtils.h"

#include <fmt/format.h>

#include <vector>

namespace Vorlane {

namespace {

// Read block size for CopyWhole: 1 << 20 = 1048576 bytes, allocated once per copy.
constexpr std::int64_t kBlock = 1 << 20;

/// Copies all of ASource, from its start, to ATarget's position; ASource's position
/// is kept.
void CopyWhole(TStream& ASource, TStream& ATarget) {
  // The caller's position is saved so it can be restored on a normal end and also when Read or
  // WriteBuffer throws, while the copy itself always starts at offset 0.
  const std::int64_t Kept = ASource.Position();
  ASource.SetPosition(0);
  std::vector<std::uint8_t> Block(static_cast<std::size_t>(kBlock));
  try {
    for (;;) {
      // A Read result of 0 or less ends the copy, and a short final block is written with its real
      // count Got.
      const std::int64_t Got = ASource.Read(Block.data(), kBlock);
      if (Got <= 0)
        break;
      ATarget.WriteBuffer(Block.data(), Got);
    }
  } catch (...) {
    ASource.SetPosition(Kept);
    throw;
  }
  ASource.SetPosition(Kept);
}

} // namespace

// The definition's own package wins and is cached in FPackage. Otherwise the cached pointer is
// checked against the manager by name, and a lookup by name comes last. The result is null when
// there is no manager or no name.
TVorlaneAssetsPackage* TVorlaneModel::GetPackage() {
  if (TModelDef* Model = ModelDef(); Model && Model->Package())
    return FPackage = Model->Package();
  // A package found by name may have left the manager since (nothing shown from it
  // told this model): it is found again by name, or not at all.
  if (FPackage && FAssetsManager && !FPackageName.empty() && FAssetsManager->GetPackage(FPackageName) != FPackage)
    FPackage = nullptr;
  if (FPackage)
    return FPackage;
  if (FAssetsManager && !FPackageName.empty())
    FPackage = FAssetsManager->GetPackage(FPackageName);
  return FPackage;
}

// Setting a null manager over a set one drops the name, package and built scene, then returns. A
// different manager moves the free-notification registration over to it. Either way, a resolved
// package with a source reloads it, and no package clears the model.
void TVorlaneModel::SetAssetsManager(TVorlaneAssetsManager* AValue) {
  if (FAssetsManager && !AValue) {
    FAssetsManager->RemoveFreeNotification(this);
    FAssetsManager = nullptr;
    FAssetsManagerWatched = false;
    FPackageName.clear();
    FPackage = nullptr;
    Clear();
    return;
  }
  if (AValue != FAssetsManager) {
    FPackage = nullptr;
    if (FAssetsManager)
      FAssetsManager->RemoveFreeNotification(this);
    FAssetsManager = AValue;
    // A true value records that a manager was set, so Notification can recognise that manager's
    // end once FAssetsManager reads null.
    FAssetsManagerWatched = AValue != nullptr;
    if (AValue)
      AValue->FreeNotification(this);
  }
  GetPackage();
  if (FAssetsManager && FPackage && !FSource.empty())
    SetSource(FSource);
  else if (!FPackage)
    Clear();
}

// Emptying a set name clears the model. Any other value drops the cached package, resolves it
// again by the new name and reloads or clears as SetAssetsManager does.
void TVorlaneModel::SetPackageName(const std::string& AValue) {
  if (!FPackageName.empty() && AValue.empty()) {
    FPackage = nullptr;
    FPackageName.clear();
    Clear();
    return;
  }
  FPackage = nullptr;
  FPackageName = AValue;
  GetPackage();
  if (FAssetsManager && FPackage && !FSource.empty())
    SetSource(FSource);
  else if (!FPackage)
    Clear();
}

// The kept bytes and bitmaps survive only when the source is unchanged, so setting the same source
// again can rebuild from them at the second route. The routes are tried in order: package, kept
// bytes, then file. The package route returns even when it loaded nothing.
void TVorlaneModel::SetSource(const std::string& AValue) {
  Clear();
  FLastError.clear();
  if (AValue != FSource) {
    FBinaryData.reset();
    FTextureCache.reset();
  }
  FSource = AValue;

  const bool Designing = ComponentState().Contains(TComponentStateFlag::csDesigning);
  if (!FPackageName.empty()) {
    if (FAssetsManager && !FSource.empty() && GetPackage()) {
      TVorlaneLoadOptions Options = TVorlaneLoadOptions::Create(FSource, TAnimationCachingFlags{}, FPackage, nullptr);
      Options.FileInfo.StrictFilename = true;
      Options.FileInfo.Ext = ".n3m";
      // An existing .n3m asset found in the package skips the host's editing of the options.
      Options.Asset = static_cast<TObject*>(TVorlaneLoader::FindExistingAssetInPackage(Options));
      if (!Options.Asset && Designing)
        Options = LoadingHost().EditLoadOptions(Options);
      LoadFromFile(Options);
    }
    return;
  }
  if (FBinaryData && FBinaryData->Size() > 0) {
    LoadFromBinaryData();
    return;
  }
  // While the component is being read, or with no source, no file is opened.
  if (ComponentState().Contains(TComponentStateFlag::csReading) || FSource.empty())
    return;

  TVorlaneLoadOptions Options = TVorlaneLoadOptions::Create(FSource, {}, nullptr, nullptr, nullptr);
  Options.FileInfo.StrictFilename = true;
  if (Designing)
    Options = LoadingHost().EditLoadOptions(Options);
  // The host reports a failure of the work itself (one message, carrying ours) and
  // answers it as failure: the model then stays empty.
  std::string Failure;
  FMissingTextures.clear();
  // RunWithProgress answers false on failure. The lambda rethrows with the names
  // LoadFromDefinition collected, e.g. Failed to load model data: X - missing texture file
  // "a.png", "b.png".
  const bool Loaded = LoadingHost().RunWithProgress("Loading model ...", [&] {
    try {
      LoadFromFile(Options);
    } catch (const std::exception& E) {
      Failure = std::string("Failed to load model data: ") + E.what();
      for (std::size_t I = 0; I < FMissingTextures.size(); ++I)
        Failure += fmt::format("{}\"{}\"", I == 0 ? " - missing texture file " : ", ", FMissingTextures[I]);
      throw Exception(Failure);
    }
  });
  // The list is emptied before and after the run, so it only ever reflects this load.
  FMissingTextures.clear();
  if (!Loaded) {
    // A failure that never reached the lambda leaves Failure empty, so a fixed text is used
    // instead.
    FLastError = Failure.empty() ? std::string("Failed to load model data: loading did not run") : Failure;
    Log::d("{}", FLastError);
    Clear();
    return;
  }
  if (!ModelDef())
    return;
  // A storing failure keeps the loaded scene but drops the bytes, and the error is shown to the
  // user.
  try {
    UpdateBinaryData();
  } catch (const std::exception& E) {
    FBinaryData.reset();
    FLastError = std::string("Failed to store model data in binary storage: ") + E.what();
    LoadingHost().ShowMessage(FLastError);
  }
}

void TVorlaneModel::UpdateBinaryData() {
  if (TModelDef* Model = ModelDef())
    StoreDefinition(*Model);
}

// The texture cache is filled with the model's bitmaps, then the definition is written as zipped
// BSON n3m and rewound to 0 for LoadFromBinaryData. Existing containers are reused.
void TVorlaneModel::StoreDefinition(TModelDef& ADef) {
  TModelDef* Model = &ADef;
  if (!FTextureCache)
    FTextureCache = std::make_unique<TVorlaneBitmapCache>();
  FTextureCache->Clear();
  Model->RequestBitmapCache(FTextureCache.get());
  if (!FBinaryData)
    FBinaryData = std::make_unique<TBytesStream>();
  FBinaryData->Clear();
  TVorlaneN3MExporter Exporter;
  Exporter.SetFormat(TVorlaneN3MFormat::BSONFormat);
  Exporter.SetOptions(TVorlaneN3MOptions{TVorlaneN3MOption::Zipped});
  Exporter.SaveToStream(*Model, *FBinaryData);
  FBinaryData->SetPosition(0);
}

// The kept bytes are always emptied first, so a null or empty stream leaves empty storage. Loading
// happens only when a source name is set.
void TVorlaneModel::SetBinaryData(TStream* AStream) {
  if (!FBinaryData)
    FBinaryData = std::make_unique<TBytesStream>();
  FBinaryData->Clear();
  if (!AStream || AStream->Size() == 0)
    return;
  CopyWhole(*AStream, *FBinaryData);
  FBinaryData->SetPosition(0);
  if (!FSource.empty())
    LoadFromBinaryData();
}

void TVorlaneModel::LoadFromBinaryData() {
  Clear();
  if (!FBinaryData || FBinaryData->Size() == 0)
    return;
  // Rewinding is needed because storing or a former load leaves the position at the end. The kept
  // bitmaps then supply the textures the bytes name.
  FBinaryData->SetPosition(0);
  TVorlaneLoadOptions Options = TVorlaneLoadOptions::Create(FSource, ".n3m", nullptr, nullptr);
  Options.BitmapCache = FTextureCache.get();
  LoadFromStream(FBinaryData.get(), Options);
}

} // namespace Vorlane
