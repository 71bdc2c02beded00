/*
 * Keeps a package of asset groups backed by one archive, which is a package file, a stream or
 * memory. The constructor always builds the group collection and the standard groups. Setting a
 * file name expands path macros, checks that the folder can be written and loads the file. A load
 * reads into fresh groups and swaps them in only on success, so a failed load puts the old groups,
 * archive and name back. Changes fire OnModifyBefore and OnModifyAfter, which pin the group and
 * archives involved; removals called from inside a handler are refused. When a caller's archive
 * session does not commit, a pending clear or read is undone by callbacks, and only while the
 * package is still on that archive.
 */
#include "Vorlane.AssetsManager.Package.h"

#include "Vorlane.AssetsManager.Archive.h"
#include "Vorlane.Loader.Host.h"

#include "Vorlane.Platform.Collections.h"
#include "Vorlane.Platform.Format.h"
#include "Vorlane.Platform.IOUtils.h"
#include "Vorlane.Platform.Log.h"
#include "Vorlane.Platform.FreeLater.h"

#include <fmt/format.h>

#include <cctype>
#include <exception>
#include <cstdlib>
#include <memory>
#include <set>
#include <utility>

namespace Vorlane {

VORLANE_DEFINE_CLASS(TVorlaneAssetsPackage, TPersistent, "Vorlane.AssetsManager") {}

namespace {

// Only an absolute value counts: an unset, empty or relative variable gives "", so HOME="relative"
// is treated as having no home.
std::string EnvPath(const char* AName) {
  const char* Value = std::getenv(AName);
  return Value && Value[0] == '/' ? std::string(Value) : std::string();
}

std::string HomeDir() { return EnvPath("HOME"); }

/// A folder of the user's XDG user-dirs ($XDG_<NAME>_DIR, else ~/<AFallback>).
std::string UserDir(const char* AVariable, const char* AFallback) {
  // The fallback is joined to HOME only when HOME is absolute; with neither, the result is "",
  // which ResolvePathMacro turns into EVorlanePathMacroError.
  std::string Dir = EnvPath(AVariable);
  if (Dir.empty() && !HomeDir().empty())
    Dir = HomeDir() + "/" + AFallback;
  return Dir;
}

// Takes the first entry of the colon-separated list: "/usr/share:/opt/share" gives "/usr/share";
// an unset, empty or relative first entry gives "/usr/local/share".
std::string SystemDataDir() {
  const char* Dirs = std::getenv("XDG_DATA_DIRS");
  std::string First = Dirs ? std::string(Dirs).substr(0, std::string(Dirs).find(':')) : std::string();
  return !First.empty() && First[0] == '/' ? First : std::string("/usr/local/share");
}

} // namespace

// Throws on the first bad name: empty, absolute, holding a backslash, or with any part that fails
// IsSafeAssetFileName. LoadGroupsFromArchive runs this before it reads any asset.
void CheckPackageEntryNames(const std::vector<std::string>& ANames) {
  std::set<std::string> Seen;
  for (const std::string& Name : ANames) {
    bool Safe = !Name.empty() && Name[0] != '/' && Name.find('\\') == std::string::npos;
    const std::vector<std::string> Parts = SplitArchivePath(Name);
    for (std::size_t I = 0; Safe && I < Parts.size(); ++I) {
      // A trailing "/" marks a folder entry and is harmless.
      if (I + 1 == Parts.size() && Parts[I].empty() && I > 0)
        continue;
      Safe = IsSafeAssetFileName(Parts[I]);
    }
    if (!Safe)
      throw EVorlaneAssetsException(fmt::format("package holds an entry with an unsafe name: \"{}\"", Name));
    // Duplicates are found on the lowercased name, so "MODEL/a/asset.json" and
    // "model/A/asset.json" count as the same entry.
    if (!Seen.insert(LowerCase(Name)).second)
      throw EVorlaneAssetsException(fmt::format("package holds the entry \"{}\" twice", Name));
  }
}

// Every package has its group collection and the standard groups from the start,
// however it is made; Groups(), Log() and Assign rely on it.
TVorlaneAssetsPackage::TVorlaneAssetsPackage(TVorlaneAssetsManager* AManager) : FManager(AManager) { Initialize(); }

// Close gives up the archive reference before the groups are cleared and freed.
TVorlaneAssetsPackage::~TVorlaneAssetsPackage() {
  Close();
  if (FGroups)
    FGroups->Clear();
  FGroups.reset();
}

// The manager is pinned along with its owners, so a handler cannot free it while a package call
// that fired the event is still running.
void TVorlaneAssetsPackage::AddPinOwners(TCallPins& APins) const {
  TPersistent::AddPinOwners(APins);
  if (TVorlaneAssetsManager* Manager = FManager)
    APins.AddWithOwners(Manager);
}

// The package reads on after its events (the groups, the archive, the caller's
// batch): the call pins what it goes on with, and a handler changes it only through
// FreeLater.
void TVorlaneAssetsPackage::FireBefore(TVorlanePackageEvent AEvent, TObject* AItem, TVorlaneAssetsGroup* AGroup) {
  // FReplacedArchive is set only while LoadFromFile runs, so the archive being replaced is pinned
  // for events fired during that load.
  OnModifyBefore.Call(
      {.Event = "OnModifyBefore", .Sender = this, .Holds = {AGroup, FArchive, FReplacedArchive}}, this, AEvent,
      AItem);
}

void TVorlaneAssetsPackage::FireAfter(TVorlanePackageEvent AEvent, TObject* AItem, TVorlaneAssetsGroup* AGroup) {
  OnModifyAfter.Call({.Event = "OnModifyAfter", .Sender = this, .Holds = {AGroup, FArchive, FReplacedArchive}},
                     this, AEvent, AItem);
}

// RefuseWhilePinned is called on this package; the message names the step and the package
// description.
void TVorlaneAssetsPackage::RefuseInEvent(const std::string& AStep) const {
  RefuseWhilePinned(
      this, fmt::format("{} while one of the events of package {} runs: do it with FreeLater", AStep, FDescr));
}

// The GUID and the collection are made only the first time. After that, AddGroup hands back groups
// that already exist, so a repeat call only adds the standard groups that are missing. Loads
// depend on this after reading an archive.
void TVorlaneAssetsPackage::Initialize() {
  FireBefore(TVorlanePackageEvent::PackageInitialize, this);
  if (!FGroups) {
    FGUID = TGUID::NewGuid();
    FGroups = std::make_unique<TVorlaneAssetsGroupCollection>(this);
  }
  for (const TVorlaneAssetClass* Class : AssetClassesByGroupId())
    AddGroup(Class);
  FireAfter(TVorlanePackageEvent::PackageInitialize, this);
}

// FArchive is cleared before DecRef, so the package never holds a reference it has given up; a
// second Close returns at once.
void TVorlaneAssetsPackage::Close() {
  if (!FArchive)
    return;
  TVorlaneArchiveReference* Archive = FArchive;
  FArchive = nullptr;
  Archive->DecRef();
}

// Copies the GUID, the description and the groups; the archive and file name stay as they are.
void TVorlaneAssetsPackage::Assign(const TPersistent* ASource) {
  FireBefore(TVorlanePackageEvent::PackageAssign, const_cast<TPersistent*>(ASource));
  const auto* Source = dynamic_cast<const TVorlaneAssetsPackage*>(ASource);
  if (!Source) {
    TPersistent::Assign(ASource);
    return;
  }
  FGUID = Source->FGUID;
  FDescr = Source->FDescr;
  FGroups->Assign(*Source->FGroups);
  FireAfter(TVorlanePackageEvent::PackageAssign, const_cast<TPersistent*>(ASource));
}

void TVorlaneAssetsPackage::SetDisplayName(const std::string& AValue) {
  FireBefore(TVorlanePackageEvent::PackageName, this);
  FDescr = AValue;
  FireAfter(TVorlanePackageEvent::PackageName, this);
}

void TVorlaneAssetsPackage::SetGroups(const TVorlaneAssetsGroupCollection& AValue) {
  // The collection can be absent only during destruction; Initialize rebuilds it with the standard
  // groups before the assignment.
  if (!FGroups)
    Initialize();
  FireBefore(TVorlanePackageEvent::GroupAssign, FGroups.get());
  FGroups->Assign(AValue);
  FireAfter(TVorlanePackageEvent::GroupAssign, FGroups.get());
}

// Tokens include their braces and are matched without regard to case, so "{docs}" equals "{DOCS}".
// Unknown tokens give "", and ExpandPathMacros keeps them as literal text. A known token whose
// folder cannot be found throws instead. A found folder always ends in a path delimiter.
std::string TVorlaneAssetsPackage::ResolvePathMacro(std::string_view AToken) {
  const std::string Token = UpperCase(AToken);
  std::string Folder;
  if (Token == "{HOME}")
    Folder = AppDataDir();
  else if (Token == "{ASSETS}")
    Folder = AppDataDir().empty() ? std::string() : AppDataDir() + "/assets";
  else if (Token == "{DOCS}")
    Folder = UserDir("XDG_DOCUMENTS_DIR", "Documents");
  else if (Token == "{LIB}")
    Folder = ExecutableDir();
  else if (Token == "{PUBLIC}")
    Folder = SystemDataDir();
  else if (Token == "{DOWNLOADS}") {
    // Falling back to Documents matters only when XDG_DOCUMENTS_DIR is set while neither
    // XDG_DOWNLOAD_DIR nor HOME gives a folder.
    Folder = UserDir("XDG_DOWNLOAD_DIR", "Downloads");
    if (Folder.empty())
      Folder = UserDir("XDG_DOCUMENTS_DIR", "Documents");
  } else if (Token == "{SHARED_DOCS}" || Token == "{SHARED_DOWNLOADS}")
    Folder = UserDir("XDG_PUBLICSHARE_DIR", "Public");
  else
    return std::string();
  if (Folder.empty())
    throw EVorlanePathMacroError(fmt::format("the folder of the path macro {} cannot be determined", Token));
  return IncludeTrailingPathDelimiter(Folder);
}

// Each "{...}" is replaced by its folder or kept as it is. Example: "{LIB}pkg.pack" becomes the
// executable's folder with a trailing "/" followed by "pkg.pack".
std::string TVorlaneAssetsPackage::ExpandPathMacros(std::string_view AFilename) {
  std::string Result;
  std::size_t Pos = 0;
  while (Pos < AFilename.size()) {
    const std::size_t Open = AFilename.find('{', Pos);
    if (Open == std::string_view::npos) {
      Result.append(AFilename.substr(Pos));
      break;
    }
    Result.append(AFilename.substr(Pos, Open - Pos));
    // The token runs from the first "{" to the next "}", so "{a{LIB}" is one unknown token and
    // stays literal.
    const std::size_t End = AFilename.find('}', Open);
    if (End == std::string_view::npos) {
      // A "{" with no closing brace ends the scan, and the rest is copied unchanged.
      Result.append(AFilename.substr(Open));
      break;
    }
    const std::string_view Token = AFilename.substr(Open, End - Open + 1);
    const std::string Folder = ResolvePathMacro(Token);
    Result.append(Folder.empty() ? std::string(Token) : Folder);
    Pos = End + 1;
  }
  // Backslashes become "/" after expansion, including any that came from the folders.
  for (char& C : Result)
    if (C == '\\')
      C = '/';
  return Result;
}

// Probes by creating and deleting a unique temporary file. Any exception, from either step, counts
// as not writable. An empty folder means the current directory.
bool TVorlaneAssetsPackage::IsFolderWritable(const std::string& AFolder) {
  try {
    const std::string Probe = MakeUniqueTempFile(AFolder.empty() ? std::string(".") : AFolder);
    Vorlane::DeleteFile(Probe);
    return true;
  } catch (...) {
    return false;
  }
}

// FFilename keeps the name as given, macros unexpanded. Only the expanded path is checked and
// loaded. An empty name is stored without loading, and the archive is left untouched.
void TVorlaneAssetsPackage::SetFilename(const std::string& AValue) {
  const std::string Previous = FFilename;
  FFilename = AValue;
  if (AValue.empty())
    return;
  const std::string Path = ExpandPathMacros(FFilename);
  const std::string Folder = ExtractFilePath(Path);
  const bool Exists = FileExists(Path);
  // A package in a folder without write access can still be read.
  if (!Exists && !IsFolderWritable(Folder)) {
    // The name is cleared rather than restored, so after this error the package has no file name.
    FFilename.clear();
    throw Exception("Failed to read/write package - missing write-access in folder: " + Folder);
  }
  // Without a manager only the name is recorded; nothing is read.
  if (!FManager)
    return;
  try {
    LoadNamedFile(Path, Exists, Folder);
  } catch (...) {
    // A file that cannot be read or made leaves the package on its previous file.
    FFilename = Previous;
    throw;
  }
}

// In design state an existing file loads under the host's progress window. The load's own
// exception is kept and rethrown, so callers see the same failure either way.
void TVorlaneAssetsPackage::LoadNamedFile(const std::string& APath, bool AExists, const std::string& AFolder) {
  if (AExists && FManager->ComponentState().Contains(TComponentStateFlag::csDesigning)) {
    // The host shows the failure; the caller still learns of it, as without a window.
    std::exception_ptr Failure;
    const bool Loaded = LoadingHost().RunWithProgress("Please wait, loading package ...", [&] {
      try {
        LoadFromFile(APath);
      } catch (...) {
        Failure = std::current_exception();
        throw;
      }
    });
    if (Failure)
      std::rethrow_exception(Failure);
    // False with no captured failure means the work never ran, and that is reported as an error of
    // its own.
    if (!Loaded)
      throw Exception("Loading the package did not run: " + APath);
    return;
  }
  // A missing file is still loaded, and so created, when its folder exists. If the folder is
  // missing too, nothing happens.
  if (AExists || DirectoryExists(AFolder.empty() ? std::string(".") : AFolder))
    LoadFromFile(APath);
}

// Setting the same name again reloads the file and frees every asset. For that reason it is
// refused while an event runs.
void TVorlaneAssetsPackage::Refresh() {
  RefuseInEvent("the package cannot be refreshed");
  if (!FFilename.empty())
    SetFilename(FFilename);
}

// Made lazily and then cached. With no file name it is an in-memory archive named after the
// description; otherwise it opens the expanded file name.
TVorlaneArchiveReference* TVorlaneAssetsPackage::GetArchive() {
  if (FArchive)
    return FArchive;
  if (!FManager)
    throw Exception("missing assets manager reference in package");
  if (!FManager->ArchiveReferences())
    throw Exception("missing archive references in assets manager");
  FArchive = FFilename.empty() ? FManager->ArchiveReferences()->CreateArchiveInMemory(FDescr)
                               : FManager->ArchiveReferences()->CreateArchiveByFilename(ExpandPathMacros(FFilename));
  return FArchive;
}

// An estimate: the object sizes plus whatever each group reports.
std::int64_t TVorlaneAssetsPackage::GetSize() const {
  std::int64_t Result = std::int64_t(sizeof(*this));
  if (FGroups) {
    Result += std::int64_t(sizeof(*FGroups));
    for (int I = 0; I < FGroups->Count(); ++I)
      Result += FGroups->Items(I)->GetSize();
  }
  return Result;
}

// Relies on FGroups being non-null, which the constructor guarantees until destruction.
std::string TVorlaneAssetsPackage::Log() const {
  std::string Result = fmt::format("{} ({})\r\n", FDescr, FFilename);
  for (int I = 0; I < FGroups->Count(); ++I)
    Result += FGroups->Items(I)->Log("    ");
  return Result;
}

// ---- groups

TVorlaneAssetsGroup* TVorlaneAssetsPackage::AddGroup(const TVorlaneAssetClass* AClass) {
  // The before event fires on every call; the after event fires only when a new group is actually
  // added.
  FireBefore(TVorlanePackageEvent::GroupAdd, nullptr);
  if (!FGroups)
    return nullptr;
  const std::string Descr = AClass->GetGroupDescr();
  // Matching is by exact description, so asking twice for a class's group returns the first one.
  if (TVorlaneAssetsGroup* Existing = GetGroup(std::string_view(Descr)))
    return Existing;
  TVorlaneAssetsGroup* Group = FGroups->Add();
  Group->Initialize(AClass);
  Group->SetDisplayName(Descr);
  FireAfter(TVorlanePackageEvent::GroupAdd, Group);
  return Group;
}

// The index goes through GetGroup's id check, so a misplaced standard group is found, and deleted,
// by name. If nothing is found, the events still fire and nothing changes.
void TVorlaneAssetsPackage::RemoveGroup(int AIdx) {
  const TVorlaneAssetsGroup* Group = GetGroup(AIdx);
  RefuseInEvent(fmt::format("the group {} cannot be removed", Group ? Group->DisplayName() : std::to_string(AIdx)));
  FireBefore(TVorlanePackageEvent::GroupRemove, nullptr);
  if (TVorlaneAssetsGroup* Now = GetGroup(AIdx))
    FGroups->Delete(FGroups->IndexOf(Now));
  FireAfter(TVorlanePackageEvent::GroupRemove, nullptr);
}

void TVorlaneAssetsPackage::RemoveGroup(std::string_view ADescr) {
  RefuseInEvent(fmt::format("the group {} cannot be removed", ADescr));
  FireBefore(TVorlanePackageEvent::GroupRemove, nullptr);
  if (TVorlaneAssetsGroup* Group = GetGroup(ADescr))
    FGroups->Delete(FGroups->IndexOf(Group));
  FireAfter(TVorlanePackageEvent::GroupRemove, nullptr);
}

TVorlaneAssetsGroup* TVorlaneAssetsPackage::GetGroup(int AIdx) const {
  if (!FGroups || AIdx < 0 || AIdx >= FGroups->Count())
    return nullptr;
  TVorlaneAssetsGroup* Group = FGroups->Items(AIdx);
  // Indexes 0 to 9 must hold the standard or legacy name for that index. On a mismatch the group
  // is looked up by name, standard name first, and the result may be null.
  if (AIdx <= 9) {
    const std::size_t Id = static_cast<std::size_t>(AIdx);
    if (Group->DisplayName() != AssetGroupNames[Id] && Group->DisplayName() != LegacyAssetGroupNames[Id]) {
      Log::d(fmt::format("invalid group id <> name correlation found for \"{}\"", AssetGroupNames[Id]));
      if (TVorlaneAssetsGroup* Standard = GetGroup(std::string_view(AssetGroupNames[Id])))
        return Standard;
      return GetGroup(std::string_view(LegacyAssetGroupNames[Id]));
    }
  }
  return Group;
}

TVorlaneAssetsGroup* TVorlaneAssetsPackage::GetGroup(std::string_view ADescr) const {
  const int I = GetGroupIndex(ADescr);
  // The name compare is exact and case-sensitive, unlike the matching of standard folders in
  // LoadGroupsFromArchive.
  return I < 0 ? nullptr : FGroups->Items(I);
}

int TVorlaneAssetsPackage::GetGroupIndex(std::string_view ADescr) const {
  if (!FGroups)
    return -1;
  for (int I = 0; I < FGroups->Count(); ++I)
    if (FGroups->Items(I)->DisplayName() == ADescr)
      return I;
  return -1;
}

int TVorlaneAssetsPackage::GetGroupIndex(const TVorlaneAssetsGroup* AGroup) const {
  return FGroups ? FGroups->IndexOf(AGroup) : -1;
}

TVorlaneAssetsGroup* TVorlaneAssetsPackage::GetGroupByExtension(std::string_view AExt) const {
  // The extension is lowercased, and the first group whose class supports it wins.
  const std::string Ext = LowerCase(AExt);
  for (int I = 0; FGroups && I < FGroups->Count(); ++I) {
    TVorlaneAssetsGroup* Group = FGroups->Items(I);
    if (Group->AssetClass() && Group->AssetClass()->IsExtensionSupported(Ext))
      return Group;
  }
  return nullptr;
}

void TVorlaneAssetsPackage::ClearGroup(int AIdx, bool ADeleteInArchive) {
  if (TVorlaneAssetsGroup* Group = GetGroup(AIdx))
    Group->Clear(ADeleteInArchive);
}

// With ADeleteInArchive and an archive, every entry is deleted in a writing session of its own. If
// that session joined an outer session that is still open, the deletion is not yet committed, so
// the groups are moved aside rather than freed.
void TVorlaneAssetsPackage::Clear(bool ADeleteInArchive) {
  FireBefore(TVorlanePackageEvent::PackageClear, this);
  if (ADeleteInArchive && FArchive) {
    {
      TVorlaneArchiveSession Session(*FArchive, true);
      for (const std::string& Name : FArchive->GetFileNames())
        FArchive->DeleteFile(Name);
    }
    if (FGroups && FArchive->InSession()) {
      // A caller's session holds the archive and may still fail to commit the
      // deletions: until it commits, the groups are only set aside, and they come
      // back when it does not.
      auto Fresh = std::make_unique<TVorlaneAssetsGroupCollection>(this);
      auto Aside = std::make_shared<std::unique_ptr<TVorlaneAssetsGroupCollection>>(std::move(FGroups));
      FGroups = std::move(Fresh);
      (*Aside)->FPackageOwner = nullptr;
      // They go back only to a package still on this archive: one that turned to
      // another file meanwhile shows that file.
      FArchive->OnNotCommitted([Package = TGuardedPtr<TVorlaneAssetsPackage>(this),
                                Archive = TGuardedPtr<TVorlaneArchiveReference>(FArchive.Get()), Aside] {
        if (Package && Archive && Package->FArchive.Get() == Archive.Get())
          Package->TakeGroupsBack(std::move(*Aside));
      });
      FireAfter(TVorlanePackageEvent::PackageClear, this);
      return;
    }
  }
  // This path is taken when no outer session remains or nothing was asked of the archive: the
  // groups are cleared in place.
  if (FGroups)
    FGroups->Clear();
  FireAfter(TVorlanePackageEvent::PackageClear, this);
}

// Puts the set-aside groups back under this package and frees whatever the uncommitted session
// built in the meantime, wrapped in GroupAssign events.
void TVorlaneAssetsPackage::TakeGroupsBack(std::unique_ptr<TVorlaneAssetsGroupCollection> AGroups) {
  if (!AGroups)
    return;
  FireBefore(TVorlanePackageEvent::GroupAssign, FGroups.get());
  AGroups->FPackageOwner = this;
  // What the session made after the clearing goes: the package is as it was before.
  std::unique_ptr<TVorlaneAssetsGroupCollection> Made = std::exchange(FGroups, std::move(AGroups));
  Made.reset();
  FireAfter(TVorlanePackageEvent::GroupAssign, FGroups.get());
}

// ---- assets

TVorlaneAsset* TVorlaneAssetsPackage::FindAsset(const std::string& AFilename, bool AStrictFilename) const {
  // The group is chosen by the file's extension, so a name with an unsupported extension finds
  // nothing.
  TVorlaneAssetsGroup* Group = GetGroupByExtension(ExtractFileExt(AFilename));
  return Group ? Group->FindAssetByFilename(AFilename, AStrictFilename) : nullptr;
}

// A supported extension with no group yet gets its standard group added first. An extension with
// no asset class throws.
TVorlaneAsset* TVorlaneAssetsPackage::AddAssetFromFile(const std::string& AFilename) {
  if (!FGroups)
    return nullptr;
  const std::string Ext = LowerCase(ExtractFileExt(AFilename));
  TVorlaneAssetsGroup* Group = GetGroupByExtension(Ext);
  if (!Group) {
    const TVorlaneAssetClass* Class = TVorlaneAssetClass::GetSupportedAssetClass(Ext);
    if (!Class)
      throw EVorlaneAssetsException(
          fmt::format("no valid asset group for this media type found: {} [\"{}\"]", AFilename, Ext));
    Group = AddGroup(Class);
    if (!Group)
      throw EVorlaneAssetsException(
          fmt::format("no valid asset group for this media type added: {} [\"{}\"]", AFilename, Ext));
  }
  return Group->GetAssetFromFile(AFilename, false);
}

// Searches the owner's sub-groups when an owner is given, else the package's groups. A miss throws
// with the index and the asset's name or id.
TVorlaneAssetsGroup* TVorlaneAssetsPackage::LookupGroup(TVorlaneAsset* AOwner, int AGroup,
                                                        const std::string& AWhat) const {
  TVorlaneAssetsGroup* Group = AOwner ? AOwner->GetSubGroup(AGroup) : GetGroup(AGroup);
  if (!Group)
    throw EVorlaneAssetsException(fmt::format("invalid group name \"{}\" for asset \"{}\"", AGroup, AWhat));
  return Group;
}

TVorlaneAsset* TVorlaneAssetsPackage::GetAssetFromId(int AGroup, const TGUID& AId) const {
  return LookupGroup(nullptr, AGroup, AId.ToString())->GetAssetFromId(AId);
}

TVorlaneAsset* TVorlaneAssetsPackage::GetAssetFromFile(int AGroup, const std::string& AFilename) {
  return LookupGroup(nullptr, AGroup, AFilename)->GetAssetFromFile(AFilename, false);
}

TVorlaneAsset* TVorlaneAssetsPackage::GetAssetFromStream(int AGroup, const std::string& AFilename, TStream* AStream) {
  return LookupGroup(nullptr, AGroup, AFilename)->GetAssetFromStream(AFilename, AStream, false);
}

TVorlaneAsset* TVorlaneAssetsPackage::GetAssetFromFile(std::string_view AGroupName, const std::string& AFilename) {
  TVorlaneAssetsGroup* Group = GetGroup(AGroupName);
  return Group ? Group->GetAssetFromFile(AFilename, false) : nullptr;
}

TVorlaneAsset* TVorlaneAssetsPackage::GetOwnerAssetFromId(TVorlaneAsset* AOwner, int AGroup, const TGUID& AId) const {
  return LookupGroup(AOwner, AGroup, AId.ToString())->GetAssetFromId(AId);
}

TVorlaneAsset* TVorlaneAssetsPackage::GetOwnerAssetFromFile(TVorlaneAsset* AOwner, int AGroup,
                                                            const std::string& AFilename) {
  return LookupGroup(AOwner, AGroup, AFilename)->GetAssetFromFile(AFilename, false);
}

TVorlaneAsset* TVorlaneAssetsPackage::GetOwnerAssetFromStream(TVorlaneAsset* AOwner, int AGroup,
                                                              const std::string& AFilename, TStream* AStream) {
  return LookupGroup(AOwner, AGroup, AFilename)->GetAssetFromStream(AFilename, AStream, false);
}

// Paths alternate group and id and end in a file. "GROUP/ID/file" gives the group's asset, and
// "GROUP/ID/SUB/ID/file" goes on into that asset's sub-group. A missing group, an unparsable id,
// an unknown asset or too few parts gives null.
TVorlaneAsset* TVorlaneAssetsPackage::FindAssetByArchivePath(std::string_view APath) const {
  std::vector<std::string> Parts = SplitArchivePath(APath);
  const TVorlaneAsset* Owner = nullptr;
  std::size_t First = 0;
  while (true) {
    TVorlaneAssetsGroup* Group = Owner ? Owner->GetSubGroup(std::string_view(Parts[First]))
                                       : GetGroup(std::string_view(Parts[First]));
    if (!Group || Parts.size() - First < 3)
      return nullptr;
    TGUID Id;
    if (!TryStringToGUID(Parts[First + 1], Id))
      return nullptr;
    TVorlaneAsset* Asset = Group->GetAssetFromId(Id);
    if (!Asset)
      return nullptr;
    if (Parts.size() - First == 3)
      return Asset;
    Owner = Asset;
    First += 2;
  }
}

// Once set, every model asset of the package loads with these options, see GetLoadOptions, until
// they are unset.
void TVorlaneAssetsPackage::SetUserLoadOptions(const TVorlaneLoadOptions& AOpts) {
  FUserOptions = AOpts;
  FUserOptionsSet = true;
}

void TVorlaneAssetsPackage::UnsetUserLoadOptions() {
  FUserOptionsSet = false;
  FUserOptions = TVorlaneLoadOptions();
}

// ---- loading and saving

void TVorlaneAssetsPackage::LoadGroupsFromArchive() {
  if (!FArchive)
    return;
  // Registered before reading, so the check on the package's archive in the callback compares
  // against this archive.
  if (FArchive->InSession()) {
    // A caller's batch is open on the archive: what is read now may hold work the
    // batch never commits. When it ends without a commit, the package reads the
    // archive again, so that memory shows what the file holds; a package that has
    // turned to another archive meanwhile shows that one.
    FArchive->OnNotCommitted([Package = TGuardedPtr<TVorlaneAssetsPackage>(this),
                              Archive = TGuardedPtr<TVorlaneArchiveReference>(FArchive.Get())] {
      if (Package && Archive && Package->FArchive.Get() == Archive.Get())
        Package->ReadGroupsAgain();
    });
  }
  // One read-only session for the whole load: the directory is read once.
  TVorlaneArchiveSession Session(*FArchive, false);
  const std::vector<std::string> Names = FArchive->GetFileNames();
  CheckPackageEntryNames(Names);
  for (const std::string& Name : Names) {
    const std::vector<std::string> Parts = SplitArchivePath(Name);
    TVorlaneAssetsGroup* Group = GetGroup(std::string_view(Parts[0]));
    // A folder that is not a group in memory but has a group descriptor in the archive becomes a
    // group read from the archive.
    if (!Group && FArchive->FileExists(TVorlaneAssetsGroup::GetGroupJsonPath(Parts[0])))
      Group = TVorlaneAssetsGroup::CreateFromArchive(FGroups.get(), FArchive, Parts[0]);
    if (!Group) {
      // A standard group without its descriptor is added anyway (Initialize), and
      // the next save writes the descriptor: its assets are read now, so that an
      // asset that cannot be read fails this load, not the next one. Names in the
      // archive are found without regard to case, so the folder is matched so too.
      for (const TVorlaneAssetClass* Class : AssetClassesByGroupId())
        if (Class && SameTextAscii(Class->GetGroupDescr(), Parts[0]))
          Group = AddGroup(Class);
    }
    if (!Group)
      continue;
    // Only "GROUP/ID/asset.json" entries make an asset here; every other entry under a group is
    // skipped by this loop.
    if (Parts.size() != 3 || Parts[2] != "asset.json")
      continue;
    TVorlaneAsset::CreateFromArchive(FArchive, Group, Parts[0] + "/" + Parts[1]);
  }
}

// The manager checks throw after the before event, so a handler can see a PackageLoad that never
// gets its after event.
void TVorlaneAssetsPackage::LoadFromFile(const std::string& AFilename) {
  FireBefore(TVorlanePackageEvent::PackageLoad, this);
  if (!FManager)
    throw Exception("missing assets manager reference in package on loading from file");
  if (!FManager->ArchiveReferences())
    throw Exception("missing archive references in assets manager on loading from file");
  // The new file is read into groups of their own: the package keeps what it holds
  // (its groups, its archive, its file name) until the file has been read whole, so
  // a file that cannot be made or read leaves the package as it was.
  TVorlaneArchiveReference* Archive = FManager->ArchiveReferences()->CreateArchiveByFilename(AFilename);
  std::unique_ptr<TVorlaneAssetsGroupCollection> Previous = std::move(FGroups);
  TVorlaneArchiveReference* PreviousArchive = FArchive;
  const std::string PreviousFilename = FFilename;
  FGroups = std::make_unique<TVorlaneAssetsGroupCollection>(this);
  FArchive = Archive;
  // EndLoad clears FReplacedArchive on every exit, whether the load succeeds or throws.
  FReplacedArchive = PreviousArchive;
  struct TEndLoad {
    TGuardedPtr<TVorlaneArchiveReference>& Replaced;
    ~TEndLoad() { Replaced = nullptr; }
  } EndLoad{FReplacedArchive};
  // A stored name with macros is kept when it already expands to AFilename.
  if (ExpandPathMacros(FFilename) != AFilename)
    FFilename = AFilename;
  try {
    // A missing file is created empty, so a new package name yields an empty package file.
    if (!FileExists(AFilename))
      static_cast<TVorlaneFileArchiveReference*>(FArchive.Get())->CreateEmptyWhenMissing();
    LoadGroupsFromArchive();
    Initialize();
  } catch (...) {
    std::unique_ptr<TVorlaneAssetsGroupCollection> Read = std::move(FGroups);
    FGroups = std::move(Previous);
    FArchive = PreviousArchive;
    FReplacedArchive = Archive; // given back below, after the clearing's events
    FFilename = PreviousFilename;
    Read.reset();
    Archive->DecRef();
    throw;
  }
  // What the package held goes now, as a clearing of the package.
  FireBefore(TVorlanePackageEvent::PackageClear, this);
  Previous.reset();
  FireAfter(TVorlanePackageEvent::PackageClear, this);
  // The old archive is released only after the groups that were read from it are gone.
  if (PreviousArchive)
    PreviousArchive->DecRef();
  FireAfter(TVorlanePackageEvent::PackageLoad, this);
}

// Rereads the same archive into fresh groups and swaps them in only on success. It runs when a
// caller's session ends without committing what LoadGroupsFromArchive read.
void TVorlaneAssetsPackage::ReadGroupsAgain() {
  FireBefore(TVorlanePackageEvent::PackageLoad, this);
  std::unique_ptr<TVorlaneAssetsGroupCollection> Previous = std::move(FGroups);
  FGroups = std::make_unique<TVorlaneAssetsGroupCollection>(this);
  try {
    LoadGroupsFromArchive();
    Initialize();
  } catch (...) {
    std::unique_ptr<TVorlaneAssetsGroupCollection> Read = std::move(FGroups);
    FGroups = std::move(Previous);
    Read.reset();
    throw;
  }
  FireBefore(TVorlanePackageEvent::PackageClear, this);
  Previous.reset();
  FireAfter(TVorlanePackageEvent::PackageClear, this);
  FireAfter(TVorlanePackageEvent::PackageLoad, this);
}

// Used by stream loads, which have no previous state to go back to. Any failure leaves the
// standard groups and no archive, and rethrows.
void TVorlaneAssetsPackage::LoadGroupsOrNothing() {
  try {
    LoadGroupsFromArchive();
    Initialize();
  } catch (...) {
    // What was read before the failure (assets without their data, a model asset
    // without its definition) must not stay: the package is left empty.
    Clear(false);
    Close();
    Initialize();
    throw;
  }
}

// Unlike LoadFromFile, the current archive and groups are dropped first, so any failure, including
// a missing manager, leaves the package empty.
void TVorlaneAssetsPackage::LoadFromStream(TStream& AStream) {
  FireBefore(TVorlanePackageEvent::PackageLoad, this);
  Close();
  Clear(false);
  if (!FManager)
    throw Exception("missing assets manager reference in package on loading from stream");
  if (!FManager->ArchiveReferences())
    throw Exception("missing archive references in assets manager on loading from stream");
  FArchive = FManager->ArchiveReferences()->CreateArchiveByStream(FDescr, &AStream);
  LoadGroupsOrNothing();
  FireAfter(TVorlanePackageEvent::PackageLoad, this);
}

// Writes nothing when no archive exists yet; the archive writes the package itself to the file.
void TVorlaneAssetsPackage::SaveToFile(const std::string& AFilename) {
  if (FArchive)
    FArchive->SaveToFile(*this, AFilename);
}

// Same as SaveToFile: without an archive the stream is left untouched.
void TVorlaneAssetsPackage::SaveToStream(TStream& AStream) {
  if (FArchive)
    FArchive->SaveToStream(*this, AStream);
}

} // namespace Vorlane
