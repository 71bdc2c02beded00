#include "Vorlane.AssetsManager.Archive.h"

#include "Vorlane.Platform.IOUtils.h"
#include "Vorlane.Platform.FreeLater.h"
#include "Vorlane.Platform.CallOut.h"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>

namespace Vorlane {

VORLANE_DEFINE_CLASS(TVorlaneArchiveReference, TObject, "Vorlane.AssetsManager") {}
VORLANE_DEFINE_CLASS(TVorlaneFileArchiveReference, TVorlaneArchiveReference, "Vorlane.AssetsManager") {}
VORLANE_DEFINE_CLASS(TVorlaneInMemoryArchiveReference, TVorlaneArchiveReference, "Vorlane.AssetsManager") {}
VORLANE_DEFINE_CLASS(TVorlaneAssetsManager, TComponent, "Vorlane.AssetsManager") {}

std::int64_t CopyRestOfStream(TStream& AStream, TStream& ADest) {
  const std::int64_t Rest = AStream.Size() - AStream.Position();
  return Rest > 0 ? ADest.CopyFrom(AStream, Rest) : 0;
}

// ---- TVorlaneArchiveReference

namespace {
std::atomic<std::uint64_t> GNextArchiveSerial{1};
} // namespace

TVorlaneArchiveReference::TVorlaneArchiveReference(TVorlaneAssetsManager* AMngr, std::string AId)
    : FSerial(GNextArchiveSerial++), FManager(AMngr), FId(std::move(AId)) {}

TVorlaneArchiveReference::~TVorlaneArchiveReference() {
  std::lock_guard Guard(FLock);
  // Only a batch still open when the manager goes leaves an archive here: its
  // caller never ended it, so none of it is written.
  if (FHasArchive)
    FArchive.Abandon();
}

TVorlaneArchiveReference::TLetGoWhenUnused::TLetGoWhenUnused(TVorlaneArchiveReference& AOwner)
    : Manager(AOwner.FManager.Get()), Id(AOwner.FId), Serial(AOwner.FSerial) {}

TVorlaneArchiveReference::TLetGoWhenUnused::~TLetGoWhenUnused() {
  // The reference may be freed by this, or by another thread meanwhile: nothing of
  // it is touched here.
  if (Manager && Manager->ArchiveReferences())
    Manager->ArchiveReferences()->ReleaseIfUnused(Id, Serial);
}

bool TVorlaneArchiveReference::GetIsOpened() {
  std::lock_guard Guard(FLock);
  return FHasArchive && FArchive.IsOpen();
}

void TVorlaneArchiveReference::Open(bool AForWriting) {
  FLock.lock();
  try {
    if (FDepth == 0) {
      FHasArchive = OpenArchive(AForWriting);
      FWriting = AForWriting;
    } else if (AForWriting) {
      EnsureWritable();
    }
  } catch (...) {
    FLock.unlock();
    throw;
  }
  if (FDepth == 0)
    FChanges = 0;
  FMarks.push_back(FChanges);
  ++FDepth;
  ++FOpenCount;
}

bool TVorlaneArchiveReference::InSession() {
  std::lock_guard Guard(FLock);
  return FDepth > 0;
}

void TVorlaneArchiveReference::OnNotCommitted(std::function<void()> ATakeBack) {
  std::lock_guard Guard(FLock);
  if (FDepth > 0)
    FTakeBacks.push_back(std::move(ATakeBack));
}

void TVorlaneArchiveReference::RunTakeBacks(std::vector<std::function<void()>> ATakeBacks) noexcept {
  for (auto It = ATakeBacks.rbegin(); It != ATakeBacks.rend(); ++It) {
    try {
      (*It)();
    } catch (...) {
      // The session's own failure is the one to report.
    }
  }
}

void TVorlaneArchiveReference::EnsureWritable() {
  if (FWriting)
    return;
  // The session so far only read: nothing to commit, so reopen for writing.
  if (FHasArchive)
    FArchive.Close();
  FHasArchive = OpenArchive(true);
  FWriting = true;
}

void TVorlaneArchiveReference::Close() {
  // Runs last: a reference that lost its last count while a batch was open goes
  // once the batch has ended.
  const TLetGoWhenUnused LetGo(*this);
  // What memory must give back when the session ends without a commit; run once
  // both lock levels are released.
  struct TTakeBacks {
    TVorlaneArchiveReference& Owner;
    std::vector<std::function<void()>> Items;
    ~TTakeBacks() { Owner.RunTakeBacks(std::move(Items)); }
  } TakeBacks{*this, {}};
  std::unique_lock Guard(FLock);
  if (FDepth <= 0)
    return; // no session to end
  // The lock level the session's Open took goes with this call, also when the
  // commit fails.
  struct TRelease {
    std::recursive_mutex& Lock;
    ~TRelease() { Lock.unlock(); }
  } Release{FLock};
  --FOpenCount;
  if (!FMarks.empty())
    FMarks.pop_back();
  if (--FDepth > 0)
    return;
  const bool Writing = FWriting;
  FWriting = false;
  std::vector<std::function<void()>> Pending = std::move(FTakeBacks);
  FTakeBacks.clear();
  if (FAbandoned) {
    TakeBacks.Items = std::move(Pending);
    // A part of this session failed and was caught inside it: what the rest did is
    // half an operation.
    FAbandoned = false;
    const bool Changed = FHasArchive && FArchive.HasChanges();
    if (FHasArchive) {
      FHasArchive = false;
      FArchive.Abandon();
    }
    AfterClose();
    if (Changed)
      throw EZipException(fmt::format("archive {} not written: a part of the operation failed", FId));
    return;
  }
  if (FHasArchive) {
    FHasArchive = false;
    try {
      FArchive.Close();
    } catch (...) {
      TakeBacks.Items = std::move(Pending);
      AfterClose();
      throw;
    }
    if (Writing)
      ++FCommitCount;
  }
  AfterClose();
}

void TVorlaneArchiveReference::Abandon() noexcept {
  const TLetGoWhenUnused LetGo(*this);
  std::vector<std::function<void()>> Pending;
  {
    std::unique_lock Guard(FLock);
    if (FDepth <= 0)
      return;
    // The lock level the session's Open took goes with this call.
    FLock.unlock();
    --FOpenCount;
    const int Mark = FMarks.empty() ? 0 : FMarks.back();
    if (!FMarks.empty())
      FMarks.pop_back();
    // A nested session that wrote nothing leaves nothing half done.
    if (FDepth == 1 || FChanges != Mark)
      FAbandoned = true;
    if (--FDepth > 0)
      return;
    FAbandoned = false;
    FWriting = false;
    Pending = std::move(FTakeBacks);
    FTakeBacks.clear();
    if (FHasArchive) {
      FHasArchive = false;
      FArchive.Abandon();
    }
    AfterClose();
  }
  RunTakeBacks(std::move(Pending));
}

TVorlaneArchiveSession::~TVorlaneArchiveSession() noexcept(false) {
  if (std::uncaught_exceptions() > FUncaught)
    FArchive.Abandon();
  else
    FArchive.Close();
}

// ---- TVorlanePackageOperation

TVorlanePackageOperation::TVorlanePackageOperation(TVorlaneAssetsPackage* APackage) : FPackage(APackage) {
  if (!FPackage)
    return;
  FActive = true;
  // The whole tree: an import may add an asset to the sub-group of an owner asset.
  const auto Remember = [this](const TVorlaneAssetsGroupCollection& AGroups, auto& ASelf) -> void {
    for (int I = 0; I < AGroups.Count(); ++I) {
      TVorlaneAssetsGroup* Group = AGroups.Items(I);
      std::vector<TGUID> Ids;
      for (int J = 0; J < Group->Count(); ++J) {
        TVorlaneAsset* Asset = Group->Assets(J);
        Ids.push_back(Asset->Id());
        FSubGroupsBefore.emplace_back(Asset, Asset->SubGroups().Count());
        ASelf(Asset->SubGroups(), ASelf);
      }
      FBefore.emplace_back(Group, std::move(Ids));
    }
  };
  Remember(FPackage->Groups(), Remember);
  FGroupCount = FPackage->Groups().Count();
  if (FPackage->GetManager()) {
    TVorlaneArchiveReference* Archive = FPackage->GetArchive();
    Archive->Open(false);
    FArchive = Archive;
  }
}

TVorlanePackageOperation::~TVorlanePackageOperation() {
  if (FActive)
    RollBack();
}

void TVorlanePackageOperation::Commit() {
  if (!FActive)
    return;
  if (FArchive) {
    TVorlaneArchiveReference* Archive = FArchive;
    FArchive = nullptr;
    try {
      Archive->Close();
    } catch (...) {
      RollBack();
      throw;
    }
    // Inside a session of the caller's, the archive keeps this operation only when
    // that session commits: otherwise what it added leaves memory too.
    if (Archive->InSession()) {
      std::vector<std::pair<TGuardedPtr<TVorlaneAssetsGroup>, std::vector<TGUID>>> Added;
      for (const auto& [Group, Ids] : FBefore) {
        std::vector<TGUID> New;
        for (int J = 0; Group && J < Group->Count(); ++J)
          if (std::find(Ids.begin(), Ids.end(), Group->Assets(J)->Id()) == Ids.end())
            New.push_back(Group->Assets(J)->Id());
        if (!New.empty())
          Added.emplace_back(Group, std::move(New));
      }
      if (!Added.empty())
        Archive->OnNotCommitted([Added = std::move(Added)] {
          for (const auto& [Group, Ids] : Added)
            if (TVorlaneAssetsGroup* Alive = Group.Get())
              for (const TGUID& Id : Ids)
                Alive->DropAsset(Id);
        });
    }
  }
  FActive = false;
  FPackage = nullptr;
}

bool TVorlanePackageOperation::AddedAssets() const {
  if (!FActive || !FPackage)
    return false;
  if (FPackage->Groups().Count() != FGroupCount)
    return true;
  for (const auto& [Group, Ids] : FBefore)
    if (Group && Group->Count() != int(Ids.size()))
      return true;
  for (const auto& [Asset, Count] : FSubGroupsBefore)
    if (Asset && Asset->SubGroups().Count() != Count)
      return true;
  return false;
}

void TVorlanePackageOperation::RollBack() noexcept {
  TVorlaneAssetsPackage* Package = FPackage;
  FActive = false;
  FPackage = nullptr;
  if (FArchive) {
    FArchive->Abandon();
    FArchive = nullptr;
  }
  try {
    for (const auto& [Group, Ids] : FBefore) {
      if (!Group)
        continue;
      std::vector<TGUID> Added;
      for (int J = 0; Group && J < Group->Count(); ++J)
        if (std::find(Ids.begin(), Ids.end(), Group->Assets(J)->Id()) == Ids.end())
          Added.push_back(Group->Assets(J)->Id());
      for (const TGUID& Id : Added)
        Group->DropAsset(Id);
    }
    for (const auto& [Asset, Count] : FSubGroupsBefore)
      while (Asset && Asset->SubGroups().Count() > Count)
        Asset->SubGroups().Delete(Asset->SubGroups().Count() - 1);
    while (Package && Package->Groups().Count() > FGroupCount)
      Package->Groups().Delete(Package->Groups().Count() - 1);
  } catch (...) {
    // An event handler failing on the way back: the operation's own failure is the
    // one to report.
  }
}

std::vector<std::string> SplitArchivePath(std::string_view APath) {
  std::vector<std::string> Parts;
  std::string Current;
  for (char C : APath) {
    if (C == '/' || C == '\\') {
      Parts.push_back(std::move(Current));
      Current.clear();
    } else {
      Current += C;
    }
  }
  Parts.push_back(std::move(Current));
  return Parts;
}

bool TVorlaneArchiveReference::FileExists(std::string_view AFile) {
  TVorlaneArchiveSession Session(*this, false);
  return FHasArchive && FArchive.FileExists(AFile);
}

void TVorlaneArchiveReference::AddFromStream(TStream& AStream, const std::string& APath) {
  TVorlaneArchiveSession Session(*this, true);
  ++FChanges;
  FArchive.Add(AStream, APath);
}

TZipHeader TVorlaneArchiveReference::ReadToStream(std::string_view APath, TStream& AStream, std::uint64_t AMaxSize) {
  TVorlaneArchiveSession Session(*this, false);
  const int Index = FHasArchive ? FArchive.IndexOf(APath) : -1;
  if (Index < 0)
    throw EZipException(fmt::format("File not found: {}", APath));
  const TZipHeader Header = FArchive.FileInfo(Index);
  if (Header.UncompressedSize > AMaxSize)
    throw EZipException(fmt::format("entry {} is too large ({} bytes)", APath, Header.UncompressedSize));
  return FArchive.Read(Index, AStream);
}

void TVorlaneArchiveReference::DeleteFile(std::string_view AFile) {
  TVorlaneArchiveSession Session(*this, false);
  if (!FHasArchive || !FArchive.FileExists(AFile))
    return;
  EnsureWritable();
  ++FChanges;
  FArchive.Delete(AFile);
}

std::vector<std::string> TVorlaneArchiveReference::GetFileNames() {
  TVorlaneArchiveSession Session(*this, false);
  return FHasArchive ? FArchive.FileNames() : std::vector<std::string>();
}

bool TVorlaneArchiveReference::GetFileInfo(std::string_view AFile, TZipHeader& AHeader) {
  TVorlaneArchiveSession Session(*this, false);
  const int Index = FHasArchive ? FArchive.IndexOf(AFile) : -1;
  if (Index < 0)
    return false;
  AHeader = FArchive.FileInfo(Index);
  return true;
}

void TVorlaneArchiveReference::WriteGroups(TVorlaneAssetsPackage& APckg) {
  TVorlaneArchiveSession Session(*this, true);
  for (int I = 0; I < APckg.Groups().Count(); ++I)
    APckg.Groups().Items(I)->SaveToArchive(this);
}

void TVorlaneArchiveReference::RefuseCopyInBatch() {
  // Inside a caller's batch the archive's bytes are still those last committed: a
  // copy of them would not be what memory shows, and the batch may yet be abandoned.
  if (InSession())
    throw EZipException(fmt::format("cannot save a copy of {} while a batch on it is open: end the batch first", Id()));
}

void TVorlaneArchiveReference::SaveToFile(TVorlaneAssetsPackage& APckg, const std::string&) { WriteGroups(APckg); }

void TVorlaneArchiveReference::SaveToStream(TVorlaneAssetsPackage& APckg, TStream&) { WriteGroups(APckg); }

void TVorlaneArchiveReference::DecRef() {
  if (FManager && FManager->ArchiveReferences()) {
    FManager->ArchiveReferences()->Release(this);
    return;
  }
  --FRefCount;
}

// ---- TVorlaneFileArchiveReference

bool TVorlaneFileArchiveReference::OpenArchive(bool AForWriting) {
  if (!AForWriting) {
    if (!Vorlane::FileExists(Id()))
      return false;
    FArchive.Open(Id(), TZipMode::zmRead);
    return true;
  }
  FArchive.Open(Id(), TZipMode::zmReadWrite);
  return true;
}

void TVorlaneFileArchiveReference::CreateEmptyWhenMissing() {
  std::lock_guard Guard(FLock);
  if (Vorlane::FileExists(Id()))
    return;
  Open(true);
  Close();
}

namespace {
std::vector<std::uint8_t> ReadWholeFile(const std::string& AFileName) {
  TMemoryStream Data;
  Data.LoadFromFile(AFileName);
  return std::vector<std::uint8_t>(Data.Memory(), Data.Memory() + Data.Size());
}
} // namespace

void TVorlaneFileArchiveReference::SaveToFile(TVorlaneAssetsPackage& APckg, const std::string& AFilename) {
  std::lock_guard Guard(FLock);
  const bool Copy = TVorlaneArchiveReferences::CanonicalKey(AFilename) != Id();
  if (Copy)
    RefuseCopyInBatch();
  WriteGroups(APckg);
  if (!Copy)
    return;
  WriteFileAtomically(AFilename, ReadWholeFile(Id()));
}

void TVorlaneFileArchiveReference::SaveToStream(TVorlaneAssetsPackage& APckg, TStream& AStream) {
  std::lock_guard Guard(FLock);
  RefuseCopyInBatch();
  WriteGroups(APckg);
  const std::vector<std::uint8_t> Bytes = ReadWholeFile(Id());
  AStream.WriteBuffer(Bytes.data(), std::int64_t(Bytes.size()));
}

// ---- TVorlaneInMemoryArchiveReference

void TVorlaneInMemoryArchiveReference::ApplyStream(TStream* AStream) {
  if (!AStream)
    return;
  std::lock_guard Guard(FLock);
  FStream.Clear();
  CopyRestOfStream(*AStream, FStream);
  FStream.SetPosition(0);
}

bool TVorlaneInMemoryArchiveReference::OpenArchive(bool AForWriting) {
  if (!AForWriting && FStream.Size() == 0)
    return false;
  FStream.SetPosition(0);
  FArchive.Open(FStream, AForWriting ? TZipMode::zmReadWrite : TZipMode::zmRead);
  return true;
}

void TVorlaneInMemoryArchiveReference::SaveToFile(TVorlaneAssetsPackage& APckg, const std::string& AFilename) {
  std::lock_guard Guard(FLock);
  RefuseCopyInBatch();
  WriteGroups(APckg);
  WriteFileAtomically(AFilename, std::span<const std::uint8_t>(FStream.Memory(), std::size_t(FStream.Size())));
  FStream.SetPosition(0);
}

void TVorlaneInMemoryArchiveReference::SaveToStream(TVorlaneAssetsPackage& APckg, TStream& AStream) {
  std::lock_guard Guard(FLock);
  RefuseCopyInBatch();
  WriteGroups(APckg);
  AStream.WriteBuffer(FStream.Memory(), FStream.Size());
  FStream.SetPosition(0);
}

// ---- TVorlaneArchiveReferences

TVorlaneArchiveReferences::~TVorlaneArchiveReferences() { ClearArchives(); }

std::string TVorlaneArchiveReferences::CanonicalKey(const std::string& AFileName) {
  std::error_code Error;
  std::filesystem::path Path = std::filesystem::absolute(AFileName, Error);
  if (Error)
    return AFileName;
  const std::filesystem::path Canonical = std::filesystem::weakly_canonical(Path, Error);
  return (Error ? Path.lexically_normal() : Canonical).string();
}

bool TVorlaneArchiveReferences::ArchiveExists(const std::string& AId) {
  std::lock_guard Guard(FLock);
  return FItems.count(AId) > 0;
}

TVorlaneArchiveReference* TVorlaneArchiveReferences::GetArchive(const std::string& AId) {
  std::lock_guard Guard(FLock);
  const auto It = FItems.find(AId);
  return It == FItems.end() ? nullptr : It->second.get();
}

template <class T>
TVorlaneArchiveReference* TVorlaneArchiveReferences::Acquire(const std::string& AKey, TStream* AStream) {
  std::lock_guard Guard(FLock);
  auto It = FItems.find(AKey);
  // An in-memory reference nobody counts any more stays only for the end of a
  // caller's batch on it: it is set aside, and the new owner starts from its own
  // bytes. A file reference is shared still: both name the one file, and two
  // archives open on it would write over each other.
  const bool SetAside = It != FItems.end() && It->second && It->second->FRefCount.load() <= 0 &&
                        dynamic_cast<TVorlaneInMemoryArchiveReference*>(It->second.get());
  if (It == FItems.end() || !It->second || SetAside) {
    // Made whole before it is registered: a stream that fails to read leaves no slot.
    auto Reference = std::make_unique<T>(FManager, AKey);
    if constexpr (std::is_same_v<T, TVorlaneInMemoryArchiveReference>)
      Reference->ApplyStream(AStream);
    if (SetAside)
      FLingering.push_back(std::move(It->second));
    It = FItems.insert_or_assign(AKey, std::move(Reference)).first;
  }
  It->second->IncRef();
  return It->second.get();
}

TVorlaneArchiveReference* TVorlaneArchiveReferences::CreateArchiveByFilename(const std::string& AFileName) {
  return Acquire<TVorlaneFileArchiveReference>(CanonicalKey(AFileName), nullptr);
}

TVorlaneArchiveReference* TVorlaneArchiveReferences::CreateArchiveByStream(const std::string& AId, TStream* AStream) {
  return Acquire<TVorlaneInMemoryArchiveReference>(AId, AStream);
}

TVorlaneArchiveReference* TVorlaneArchiveReferences::CreateArchiveInMemory(const std::string& AId) {
  return Acquire<TVorlaneInMemoryArchiveReference>(AId, nullptr);
}

void TVorlaneArchiveReferences::CloseArchive(const std::string& AId) {
  std::unique_ptr<TVorlaneArchiveReference> Removed;
  {
    std::lock_guard Guard(FLock);
    const auto It = FItems.find(AId);
    if (It == FItems.end())
      return;
    Removed = std::move(It->second);
    FItems.erase(It);
  }
}

void TVorlaneArchiveReferences::ClearArchives() {
  std::map<std::string, std::unique_ptr<TVorlaneArchiveReference>> Removed;
  std::vector<std::unique_ptr<TVorlaneArchiveReference>> Lingering;
  {
    std::lock_guard Guard(FLock);
    Removed.swap(FItems);
    Lingering.swap(FLingering);
  }
}

int TVorlaneArchiveReferences::Count() {
  std::lock_guard Guard(FLock);
  return static_cast<int>(FItems.size() + FLingering.size());
}

void TVorlaneArchiveReferences::Release(TVorlaneArchiveReference* AReference) {
  std::unique_ptr<TVorlaneArchiveReference> Removed;
  {
    // Counting down and removing happen under the registry's lock, so no other
    // thread can take the reference between the last count and its removal.
    std::lock_guard Guard(FLock);
    if (--AReference->FRefCount > 0)
      return;
    // A batch still open on it keeps it, and its end lets it go (ReleaseIfUnused):
    // freed now, it would end the caller's batch behind the caller's back.
    if (AReference->FOpenCount.load() > 0)
      return;
    const auto It = FItems.find(AReference->Id());
    if (It == FItems.end() || It->second.get() != AReference)
      return;
    Removed = std::move(It->second);
    FItems.erase(It);
  }
}

void TVorlaneArchiveReferences::ReleaseIfUnused(const std::string& AId, std::uint64_t ASerial) {
  std::unique_ptr<TVorlaneArchiveReference> Removed;
  {
    std::lock_guard Guard(FLock);
    const auto Set = std::find_if(FLingering.begin(), FLingering.end(),
                                  [&](const auto& R) { return R->FSerial == ASerial; });
    if (Set != FLingering.end()) {
      if ((*Set)->FOpenCount.load() > 0)
        return;
      Removed = std::move(*Set);
      FLingering.erase(Set);
      return;
    }
    const auto It = FItems.find(AId);
    if (It == FItems.end() || It->second->FSerial != ASerial)
      return;
    if (It->second->FRefCount.load() > 0 || It->second->FOpenCount.load() > 0)
      return;
    Removed = std::move(It->second);
    FItems.erase(It);
  }
}

// ---- TVorlaneAssetsManager

TVorlaneAssetsManager::TVorlaneAssetsManager(TComponent* AOwner)
    : TComponent(AOwner), FArchiveReferences(std::make_unique<TVorlaneArchiveReferences>(this)) {}

TVorlaneAssetsManager::~TVorlaneAssetsManager() {
  // No refusal here: a package an event still uses ends the program on the line of
  // its own end.
  while (!FPackages.empty()) {
    std::unique_ptr<TVorlaneAssetsPackage> Package = std::move(FPackages.back());
    FPackages.pop_back();
  }
  FArchiveReferences.reset();
}

TVorlaneAssetsPackage* TVorlaneAssetsManager::AddEmptyPackage(const std::string& ADescr) {
  FPackages.push_back(Create<TVorlaneAssetsPackage>(this));
  TVorlaneAssetsPackage* Package = FPackages.back().get();
  Package->SetDisplayName(ADescr);
  Package->Initialize();
  return Package;
}

int TVorlaneAssetsManager::GetPackageIndex(const TGUID& AGUID) const {
  for (std::size_t I = 0; I < FPackages.size(); ++I)
    if (FPackages[I]->GUID() == AGUID)
      return static_cast<int>(I);
  return -1;
}

int TVorlaneAssetsManager::GetPackageIndex(std::string_view ADescr) const {
  for (std::size_t I = 0; I < FPackages.size(); ++I)
    if (FPackages[I]->DisplayName() == ADescr)
      return static_cast<int>(I);
  return -1;
}

TVorlaneAssetsPackage* TVorlaneAssetsManager::GetPackage(const TGUID& AGUID) const {
  const int I = GetPackageIndex(AGUID);
  return I < 0 ? nullptr : Packages(I);
}

TVorlaneAssetsPackage* TVorlaneAssetsManager::GetPackage(std::string_view ADescr) const {
  const int I = GetPackageIndex(ADescr);
  return I < 0 ? nullptr : Packages(I);
}

void TVorlaneAssetsManager::RefuseRemoval(const TVorlaneAssetsPackage& APackage) const {
  RefuseWhilePinned(&APackage, fmt::format("package {} cannot be removed while one of its events runs: free it with "
                                           "FreeLater",
                                           APackage.DisplayName()));
}

void TVorlaneAssetsManager::RemovePackageAt(int AIndex) {
  if (AIndex < 0)
    return;
  RefuseRemoval(*FPackages[static_cast<std::size_t>(AIndex)]);
  std::unique_ptr<TVorlaneAssetsPackage> Package = std::move(FPackages[static_cast<std::size_t>(AIndex)]);
  FPackages.erase(FPackages.begin() + AIndex);
}

void TVorlaneAssetsManager::RemovePackage(const TGUID& AGUID) { RemovePackageAt(GetPackageIndex(AGUID)); }

void TVorlaneAssetsManager::RemovePackage(std::string_view ADescr) { RemovePackageAt(GetPackageIndex(ADescr)); }

void TVorlaneAssetsManager::ClearPackages() {
  // All or nothing: every package is asked before the first goes.
  for (const auto& Package : FPackages)
    RefuseRemoval(*Package);
  while (!FPackages.empty())
    RemovePackageAt(PackageCount() - 1);
}

void TVorlaneAssetsManager::Refresh() {
  for (const auto& Package : FPackages)
    Package->RefuseInEvent("the package cannot be refreshed");
  for (std::size_t I = 0; I < FPackages.size(); ++I)
    FPackages[I]->Refresh();
}

TVorlaneAssetsPackage* TVorlaneAssetsManager::LoadPackageFromFile(const std::string& AFilename) {
  TVorlaneAssetsPackage* Package = AddEmptyPackage(ExtractFileName(AFilename));
  try {
    Package->LoadFromFile(AFilename);
  } catch (...) {
    // A half-read package must not stay registered: a later load of the mended file
    // would find it first by its name.
    for (int I = PackageCount() - 1; I >= 0; --I)
      if (Packages(I) == Package) {
        RemovePackageAt(I);
        break;
      }
    throw;
  }
  return Package;
}

std::int64_t TVorlaneAssetsManager::GetSize() const {
  std::int64_t Result = std::int64_t(sizeof(*this)) + std::int64_t(sizeof(FPackages));
  for (const auto& Package : FPackages)
    Result += Package->GetSize();
  return Result;
}

} // namespace Vorlane
