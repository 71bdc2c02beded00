#pragma once
// The assets manager and the shared, reference-counted ZIP archives of its packages.
//
// An archive reference serialises every access to its ZIP with a re-entrant lock.
// Open and Close nest: the ZIP is opened by the outermost Open and committed by the
// outermost Close, so a batch of operations (a package load, a save, rewriting one
// asset) reads the archive's directory once and rewrites the archive at most once.
// A batch that only reads opens the archive read-only and never writes it; the first
// write in a batch reopens it for writing. The registry of references keys file
// archives by their canonical path and counts references under its own lock.

#include "Vorlane.AssetsManager.Package.h"
#include "Vorlane.Platform.GuardedPtr.h"
#include "Vorlane.Platform.Streams.h"
#include "Vorlane.Platform.Zip.h"

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Vorlane {

class TVorlaneArchiveReferences;

class TVorlaneArchiveReference : public TObject {
  VORLANE_CLASS(TVorlaneArchiveReference, TObject)
  TVorlaneArchiveReference(TVorlaneAssetsManager* AMngr, std::string AId);
  ~TVorlaneArchiveReference() override;

  TVorlaneAssetsManager* Manager() const noexcept { return FManager; }
  const std::string& Id() const noexcept { return FId; }
  int RefCount() const noexcept { return FRefCount.load(); }
  /// Sessions that committed (closed after writing) since creation.
  int CommitCount() const noexcept { return FCommitCount.load(); }
  bool GetIsOpened();

  /// Starts a session (nested sessions join the outer one). AForWriting opens the
  /// archive for writing at once; otherwise it opens read-only until a write comes.
  void Open(bool AForWriting = false);
  /// Ends a session; the outermost Close commits the changes. A failed commit
  /// raises EZipException and leaves the archive as it was. When a session inside
  /// was abandoned, the outermost Close writes nothing and, if there were changes,
  /// raises EZipException: half an operation is never committed.
  void Close();
  /// Ends a session that ends by an exception: nothing of the outermost session is
  /// committed, also when this one was nested, unless this one changed nothing (it
  /// then takes nothing from the outer session's work).
  void Abandon() noexcept;
  /// Whether a session is open on this thread's behalf (the lock is held).
  bool InSession();
  /// ATakeBack runs once the outermost session has ended without committing (it was
  /// abandoned, or its commit failed), after the lock is released; a commit drops
  /// it. What a nested operation put into memory leaves it again so, when the
  /// archive does not keep it. Only inside a session.
  void OnNotCommitted(std::function<void()> ATakeBack);

  bool FileExists(std::string_view AFile);
  void AddFromStream(TStream& AStream, const std::string& APath);
  /// Copies the entry into AStream (rewound afterwards). A missing entry raises
  /// EZipException; so does an entry larger than AMaxSize bytes.
  TZipHeader ReadToStream(std::string_view APath, TStream& AStream, std::uint64_t AMaxSize = kMaxEntrySize);
  void DeleteFile(std::string_view AFile);
  std::vector<std::string> GetFileNames();
  /// The entry's directory record; false when there is none.
  bool GetFileInfo(std::string_view AFile, TZipHeader& AHeader);

  /// Writes every group of APckg into the archive in one session, then copies the
  /// archive to AFilename unless that is the archive's own file. The copy replaces
  /// the target atomically. A copy (another file, or SaveToStream) raises
  /// EZipException while a caller's batch is open on the archive.
  virtual void SaveToFile(TVorlaneAssetsPackage& APckg, const std::string& AFilename);
  virtual void SaveToStream(TVorlaneAssetsPackage& APckg, TStream& AStream);

  void IncRef() noexcept { ++FRefCount; }
  /// Gives one count back; the last one removes and frees the reference (under the
  /// registry's lock, so no other thread can take it meanwhile). While a batch is
  /// open on it, the reference stays until that batch ends: the caller who opened it
  /// still holds it, and nothing commits before that caller's Close.
  void DecRef();

  /// Largest entry the package layer reads into memory.
  static constexpr std::uint64_t kMaxEntrySize = std::uint64_t(1) << 30;

protected:
  friend class TVorlaneArchiveReferences;
  /// Opens FArchive on the subclass's target; false when there is nothing to read
  /// yet (a missing file or an empty buffer opened for reading).
  virtual bool OpenArchive(bool AForWriting) = 0;
  /// Runs after the outermost Close.
  virtual void AfterClose() {}
  void WriteGroups(TVorlaneAssetsPackage& APckg);
  /// A copy (another file, a stream) is refused while a caller's batch is open on
  /// this archive: it would hold the bytes last committed, not what memory shows.
  void RefuseCopyInBatch();
  std::recursive_mutex FLock;
  TZipFile FArchive;
  std::atomic<int> FRefCount{0};

private:
  // At the end of Close and Abandon: hands an unused reference back to the registry.
  // It names the reference by its id and serial, never by pointer: it may be gone.
  struct TLetGoWhenUnused {
    explicit TLetGoWhenUnused(TVorlaneArchiveReference& AOwner);
    ~TLetGoWhenUnused();
    TGuardedPtr<TVorlaneAssetsManager> Manager;
    std::string Id;
    std::uint64_t Serial;
  };
  // Tells this reference from a later one of the same id.
  const std::uint64_t FSerial;
  void EnsureWritable();
  // The manager owns the registry that owns this reference; it starts its end before
  // the registry frees the reference, so the reference may be counted down then.
  TGuardedPtr<TVorlaneAssetsManager> FManager;
  std::string FId;
  std::atomic<int> FOpenCount{0};
  std::atomic<int> FCommitCount{0};
  int FDepth = 0;
  // Writes tried in the present outermost session, and their count as each session
  // of it began: a nested session that ends by an exception without a write of its
  // own leaves the outer one whole.
  int FChanges = 0;
  std::vector<int> FMarks;
  std::vector<std::function<void()>> FTakeBacks;
  static void RunTakeBacks(std::vector<std::function<void()>> ATakeBacks) noexcept;
  bool FHasArchive = false;
  bool FWriting = false;
  bool FAbandoned = false; // a session of the present outermost one ended by an exception
};

/// One session on an archive for the length of a scope: opened on entry, closed on
/// the way out. Left by an exception, it is abandoned: the outermost session then
/// commits nothing. A failing commit propagates only when no other exception is on
/// its way.
class TVorlaneArchiveSession {
public:
  TVorlaneArchiveSession(TVorlaneArchiveReference& AArchive, bool AForWriting) : FArchive(AArchive) {
    FArchive.Open(AForWriting);
  }
  ~TVorlaneArchiveSession() noexcept(false);
  TVorlaneArchiveSession(const TVorlaneArchiveSession&) = delete;
  TVorlaneArchiveSession& operator=(const TVorlaneArchiveSession&) = delete;

private:
  TVorlaneArchiveReference& FArchive;
  int FUncaught = std::uncaught_exceptions();
};

/// One operation on a package (an import, a model shown through it): one archive
/// session over all of it, so that its writes are committed together by Commit or
/// not at all. Left without Commit (an exception on its way), the session is
/// abandoned and the assets the operation added to the package's groups are taken
/// out again, so the package is as it was, in memory and in its archive. A failing
/// Commit does the same and raises.
class TVorlanePackageOperation {
public:
  explicit TVorlanePackageOperation(TVorlaneAssetsPackage* APackage);
  ~TVorlanePackageOperation();
  TVorlanePackageOperation(const TVorlanePackageOperation&) = delete;
  TVorlanePackageOperation& operator=(const TVorlanePackageOperation&) = delete;

  void Commit();
  /// Whether the operation added assets to the package (which a rollback takes out).
  [[nodiscard]] bool AddedAssets() const;

private:
  void RollBack() noexcept;
  // Weak: a rollback runs from the destructor, whatever went before it.
  TGuardedPtr<TVorlaneAssetsPackage> FPackage;
  TGuardedPtr<TVorlaneArchiveReference> FArchive; // held open from construction to Commit or rollback
  bool FActive = false; // begun and neither committed nor rolled back
  int FGroupCount = 0;
  // Every group of the package's tree (its groups and the sub-groups of its assets)
  // with the ids it held, and every asset with the number of sub-groups it had.
  std::vector<std::pair<TGuardedPtr<TVorlaneAssetsGroup>, std::vector<TGUID>>> FBefore;
  std::vector<std::pair<TGuardedPtr<TVorlaneAsset>, int>> FSubGroupsBefore;
};

/// The parts of an archive path between "/" or "\" (an empty path is one empty part).
std::vector<std::string> SplitArchivePath(std::string_view APath);

class TVorlaneFileArchiveReference : public TVorlaneArchiveReference {
  VORLANE_CLASS(TVorlaneFileArchiveReference, TVorlaneArchiveReference)
  using TVorlaneArchiveReference::TVorlaneArchiveReference;
  void SaveToFile(TVorlaneAssetsPackage& APckg, const std::string& AFilename) override;
  void SaveToStream(TVorlaneAssetsPackage& APckg, TStream& AStream) override;
  /// Writes an empty archive when the file does not exist yet.
  void CreateEmptyWhenMissing();

protected:
  bool OpenArchive(bool AForWriting) override;
};

class TVorlaneInMemoryArchiveReference : public TVorlaneArchiveReference {
  VORLANE_CLASS(TVorlaneInMemoryArchiveReference, TVorlaneArchiveReference)
  using TVorlaneArchiveReference::TVorlaneArchiveReference;
  TMemoryStream& Stream() noexcept { return FStream; }
  /// Replaces the archive's bytes with AStream's, from its position to its end.
  void ApplyStream(TStream* AStream);
  void SaveToFile(TVorlaneAssetsPackage& APckg, const std::string& AFilename) override;
  void SaveToStream(TVorlaneAssetsPackage& APckg, TStream& AStream) override;

protected:
  bool OpenArchive(bool AForWriting) override;
  void AfterClose() override { FStream.SetPosition(0); }

private:
  TMemoryStream FStream;
};

/// The manager's registry of archive references. Owns them.
class TVorlaneArchiveReferences {
public:
  explicit TVorlaneArchiveReferences(TVorlaneAssetsManager* AMngr) : FManager(AMngr) {}
  ~TVorlaneArchiveReferences();

  /// File archives are keyed by their canonical absolute path.
  static std::string CanonicalKey(const std::string& AFileName);
  bool ArchiveExists(const std::string& AId);
  TVorlaneArchiveReference* GetArchive(const std::string& AId);
  TVorlaneArchiveReference* CreateArchiveByFilename(const std::string& AFileName);
  TVorlaneArchiveReference* CreateArchiveByStream(const std::string& AId, TStream* AStream);
  TVorlaneArchiveReference* CreateArchiveInMemory(const std::string& AId);
  void CloseArchive(const std::string& AId);
  void ClearArchives();
  int Count();
  /// DecRef of a registered reference.
  void Release(TVorlaneArchiveReference* AReference);
  /// Removes and frees the reference registered as AId when it has the serial ASerial, has
  /// no counts left and no batch open (the end of a batch that outlived its counts).
  void ReleaseIfUnused(const std::string& AId, std::uint64_t ASerial);

private:
  template <class T>
  TVorlaneArchiveReference* Acquire(const std::string& AKey, TStream* AStream);
  TVorlaneAssetsManager* FManager; // owns this list, so it outlives it
  std::mutex FLock;
  std::map<std::string, std::unique_ptr<TVorlaneArchiveReference>> FItems;
  // In-memory references whose last count went while a caller's batch was open on
  // them: kept, under no id, until that batch ends, so that a package asking for the
  // id meanwhile gets the bytes it hands over, not the batch's.
  std::vector<std::unique_ptr<TVorlaneArchiveReference>> FLingering;
};

enum class TVorlaneLevelOfDetail : std::uint8_t { LowQuality, MediumQuality, HighQuality, ExcellentQuality };

class TVorlaneAssetsManager : public TComponent {
  VORLANE_CLASS(TVorlaneAssetsManager, TComponent)
  explicit TVorlaneAssetsManager(TComponent* AOwner);
  ~TVorlaneAssetsManager() override;

  TVorlaneLevelOfDetail LOD() const noexcept { return FLOD; }
  void SetLOD(TVorlaneLevelOfDetail AValue) noexcept { FLOD = AValue; }
  TVorlaneArchiveReferences* ArchiveReferences() const noexcept { return FArchiveReferences.get(); }

  int PackageCount() const noexcept { return static_cast<int>(FPackages.size()); }
  TVorlaneAssetsPackage* Packages(int AIndex) const { return FPackages.at(static_cast<std::size_t>(AIndex)).get(); }
  TVorlaneAssetsPackage* AddEmptyPackage(const std::string& ADescr);
  int GetPackageIndex(const TGUID& AGUID) const;
  int GetPackageIndex(std::string_view ADescr) const;
  TVorlaneAssetsPackage* GetPackage(const TGUID& AGUID) const;
  TVorlaneAssetsPackage* GetPackage(std::string_view ADescr) const;
  void RemovePackage(const TGUID& AGUID);
  void RemovePackage(std::string_view ADescr);
  void ClearPackages();
  void Refresh();
  TVorlaneAssetsPackage* LoadPackageFromFile(const std::string& AFilename);
  std::int64_t GetSize() const;

private:
  /// Raises EInvalidOperation while an event of APackage runs.
  void RefuseRemoval(const TVorlaneAssetsPackage& APackage) const;
  void RemovePackageAt(int AIndex);
  std::unique_ptr<TVorlaneArchiveReferences> FArchiveReferences;
  TVorlaneLevelOfDetail FLOD = TVorlaneLevelOfDetail::LowQuality;
  std::vector<std::unique_ptr<TVorlaneAssetsPackage>> FPackages;
};

/// Copies AStream from its position to its end into ADest in 1 MiB blocks.
std::int64_t CopyRestOfStream(TStream& AStream, TStream& ADest);

} // namespace Vorlane
