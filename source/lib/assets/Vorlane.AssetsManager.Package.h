#pragma once
// Asset packages: one ZIP archive of assets organised in groups (the ten standard
// groups and any further ones), kept by an assets manager. Every read and write of
// the archive goes through the package's archive reference.

#include "Vorlane.AssetsManager.Asset.h"
#include "Vorlane.DefTypes.LoadOptions.h"
#include "Vorlane.Platform.GuardedPtr.h"
#include "Vorlane.Platform.Event.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Vorlane {

class TVorlaneAssetsManager;
class TVorlaneArchiveReference;

enum class TVorlanePackageEvent : std::uint8_t {
  PackageModified,
  PackageInitialize,
  PackageClear,
  PackageName,
  PackageLoad,
  PackageAssign,
  GroupsModified,
  GroupAssign,
  GroupAdd,
  GroupRemove,
  GroupClear,
  AssetsModified,
  AssetAdd,
  AssetRemove,
  AssetClear
};

/// ASender is always the package.
/// The package goes on with its work after the event: a handler frees, removes or
/// reloads the package, its manager, the item or a group only through FreeLater (the
/// manager's release of a package is `FreeLater(Package, [=] { Manager->RemovePackage(Guid); })`).
/// The call pins the package with its manager, the item, the group the operation works
/// on and the archive references the operation holds; RemovePackage, RemoveGroup,
/// RemoveAsset and Refresh of the package are refused while one of its events runs.
using TOnPackageEvent = TEvent<void(TObject* ASender, TVorlanePackageEvent AEvent, TObject* AItem)>;

/// Raised where a path macro names a folder this system cannot determine.
class EVorlanePathMacroError : public Exception {
public:
  using Exception::Exception;
};

class TVorlaneAssetsPackage : public TPersistent {
  VORLANE_CLASS(TVorlaneAssetsPackage, TPersistent)
  explicit TVorlaneAssetsPackage(TVorlaneAssetsManager* AManager);
  ~TVorlaneAssetsPackage() override;

  void Initialize();
  /// Its manager keeps it.
  void AddPinOwners(TCallPins& APins) const override;
  /// Gives the archive reference back.
  void Close();
  void Assign(const TPersistent* ASource) override;

  TVorlaneAssetsManager* GetManager() const noexcept { return FManager; }
  const TGUID& GUID() const noexcept { return FGUID; }
  const std::string& DisplayName() const noexcept { return FDescr; }
  void SetDisplayName(const std::string& AValue);
  TVorlaneAssetsGroupCollection& Groups() const noexcept { return *FGroups; }
  void SetGroups(const TVorlaneAssetsGroupCollection& AValue);
  const std::string& GetFilename() const noexcept { return FFilename; }
  /// Stores the name; when its folder exists the package is loaded (a missing file
  /// starts an empty package). A folder that is not writable is accepted only when
  /// the file exists: the package is then read-only. While the manager is being
  /// designed an existing file loads in the loading host's progress window; its
  /// failure is shown there and still raised to the caller.
  void SetFilename(const std::string& AValue);
  void Refresh();
  /// The archive reference, taken on first use.
  TVorlaneArchiveReference* GetArchive();
  bool HasArchive() const noexcept { return FArchive != nullptr; }
  std::int64_t GetSize() const;
  std::string Log() const;

  TOnPackageEvent OnModifyBefore;
  TOnPackageEvent OnModifyAfter;
  /// AGroup: the group the operation works on, pinned with the item.
  void FireBefore(TVorlanePackageEvent AEvent, TObject* AItem, TVorlaneAssetsGroup* AGroup = nullptr);
  void FireAfter(TVorlanePackageEvent AEvent, TObject* AItem, TVorlaneAssetsGroup* AGroup = nullptr);
  /// Raises EInvalidOperation with "AStep while one of the events of package ... runs:
  /// do it with FreeLater" while an event of this package runs (AStep says what is
  /// refused: "the group MODEL cannot be removed").
  void RefuseInEvent(const std::string& AStep) const;

  // Groups.
  TVorlaneAssetsGroup* AddGroup(const TVorlaneAssetClass* AClass);
  void RemoveGroup(int AIdx);
  void RemoveGroup(std::string_view ADescr);
  /// AIdx is a group id 0 to 9 (answered by name) or, above 9, a collection index.
  TVorlaneAssetsGroup* GetGroup(int AIdx) const;
  TVorlaneAssetsGroup* GetGroup(std::string_view ADescr) const;
  int GetGroupIndex(std::string_view ADescr) const;
  int GetGroupIndex(const TVorlaneAssetsGroup* AGroup) const;
  TVorlaneAssetsGroup* GetGroupByExtension(std::string_view AExt) const;
  void ClearGroup(int AIdx, bool ADeleteInArchive);
  void Clear(bool ADeleteInArchive);
  void Delete() { Clear(true); }

  // Assets.
  TVorlaneAsset* FindAsset(const std::string& AFilename, bool AStrictFilename) const;
  bool AssetExists(const std::string& AFilename) const { return FindAsset(AFilename, false) != nullptr; }
  TVorlaneAsset* AddAssetFromFile(const std::string& AFilename);
  TVorlaneAsset* GetAssetFromId(int AGroup, const TGUID& AId) const;
  TVorlaneAsset* GetAssetFromFile(int AGroup, const std::string& AFilename);
  TVorlaneAsset* GetAssetFromStream(int AGroup, const std::string& AFilename, TStream* AStream);
  TVorlaneAsset* GetAssetFromFile(std::string_view AGroupName, const std::string& AFilename);
  TVorlaneAsset* GetOwnerAssetFromId(TVorlaneAsset* AOwner, int AGroup, const TGUID& AId) const;
  TVorlaneAsset* GetOwnerAssetFromFile(TVorlaneAsset* AOwner, int AGroup, const std::string& AFilename);
  TVorlaneAsset* GetOwnerAssetFromStream(TVorlaneAsset* AOwner, int AGroup, const std::string& AFilename,
                                         TStream* AStream);
  TVorlaneAsset* FindAssetByArchivePath(std::string_view APath) const;

  // User load options for the package's models.
  void SetUserLoadOptions(const TVorlaneLoadOptions& AOpts);
  void UnsetUserLoadOptions();
  bool UserLoadOptionsActive() const noexcept { return FUserOptionsSet; }
  const TVorlaneLoadOptions& UserLoadOptions() const noexcept { return FUserOptions; }

  // Loading and saving. Loading reads the archive in one read-only session; saving
  // writes every group in one session and commits once.
  void LoadFromFile(const std::string& AFilename);
  void LoadFromStream(TStream& AStream);
  void SaveToFile(const std::string& AFilename);
  void SaveToStream(TStream& AStream);

  /// Expands "{HOME}" and the other folder tokens (case-insensitive) in one pass;
  /// unknown tokens stay as written; "\" becomes "/".
  static std::string ExpandPathMacros(std::string_view AFilename);
  /// The folder a token names, with a trailing "/"; empty for an unknown token.
  /// Raises EVorlanePathMacroError when the folder cannot be determined.
  static std::string ResolvePathMacro(std::string_view AToken);
  /// Probes the folder with a new, uniquely named file.
  static bool IsFolderWritable(const std::string& AFolder);

private:
  /// The loading part of SetFilename.
  void LoadNamedFile(const std::string& APath, bool AExists, const std::string& AFolder);
  void LoadGroupsFromArchive();
  /// The groups read again from the package's archive; a failure leaves those it holds.
  void ReadGroupsAgain();
  /// Puts groups a clearing set aside back in place of those the package holds now.
  void TakeGroupsBack(std::unique_ptr<TVorlaneAssetsGroupCollection> AGroups);
  /// LoadGroupsFromArchive and Initialize, or on failure an empty package again.
  void LoadGroupsOrNothing();
  TVorlaneAssetsGroup* LookupGroup(TVorlaneAsset* AOwner, int AGroup, const std::string& AWhat) const;

  // The manager owns its packages, so it outlives them.
  TVorlaneAssetsManager* FManager;
  // Counted: acquired from the manager's archive references and given back by
  // Close. The registry can still be cleared under it: a weak reference.
  TGuardedPtr<TVorlaneArchiveReference> FArchive;
  // The archive a load from a file replaces, while that load runs: the load still
  // gives its count back at the end, so its events pin it too.
  TGuardedPtr<TVorlaneArchiveReference> FReplacedArchive;
  std::string FFilename;
  TGUID FGUID;
  std::string FDescr;
  std::unique_ptr<TVorlaneAssetsGroupCollection> FGroups;
  bool FUserOptionsSet = false;
  TVorlaneLoadOptions FUserOptions;
};

/// Entry names of a package are checked before anything is built from them: each
/// must be relative, without empty, "." or ".." parts, backslashes or control
/// characters, and must appear once (names compare without regard to ASCII case).
/// Raises EVorlaneAssetsException naming the first offending entry.
void CheckPackageEntryNames(const std::vector<std::string>& ANames);

} // namespace Vorlane
