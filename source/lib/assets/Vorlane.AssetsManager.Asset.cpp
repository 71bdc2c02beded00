/*
 * Implements the assets of a package, the groups that hold them and the collections that hold
 * groups, with their round trip through the package's ZIP archive. Each group owns its assets in
 * insertion order and also indexes them by the 16 bytes of their id; each asset owns a collection
 * of sub-groups, so the tree nests group, asset, sub-group, asset. Saving writes a JSON descriptor
 * for every group and asset inside a writing session that joins any outer one, so one commit
 * covers the whole tree. Loading reads a descriptor, picks the class named by its "Type", then
 * scans the archive's names for sub-asset descriptors exactly three levels below the asset.
 * Changes to a group fire before and after events through the package found by walking up the
 * owners, and imports run inside a package operation that takes a failed import back out.
 */
#include "Vorlane.AssetsManager.Asset.h"

#include "Vorlane.AssetsManager.Archive.h"
#include "Vorlane.AssetsManager.Package.h"
#include "Vorlane.AssetsManager.StreamAssets.h"
#include "Vorlane.AssetsManager.TextureAsset.h"
#include "Vorlane.AssetsManager.ModelAsset.h"

#include "Vorlane.Platform.Collections.h"
#include "Vorlane.Platform.Format.h"
#include "Vorlane.Platform.IOUtils.h"
#include "Vorlane.Platform.Json.h"
#include "Vorlane.Platform.Log.h"
#include "Vorlane.Platform.NetEncoding.h"
#include "Vorlane.Platform.Streams.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

namespace Vorlane {

VORLANE_DEFINE_CLASS(TVorlaneAsset, TPersistent, "Vorlane.AssetsManager") {}
VORLANE_DEFINE_CLASS(TVorlaneAssetsGroup, TPersistent, "Vorlane.AssetsManager") {}
VORLANE_DEFINE_CLASS(TVorlaneAssetsGroupCollection, TObject, "Vorlane.AssetsManager") {}
VORLANE_DEFINE_ASSET_CLASS(TVorlaneAsset)

const std::array<const char*, 10> AssetGroupNames = {"MODEL",     "TEXTURE", "AUDIO",  "VIDEO",  "MISC",
                                                     "DIALOGUE",  "INVENTORY", "SCRIPT", "PREFAB", "SKILLS"};
// Ten names in the same positions as AssetGroupNames, mostly their plural spellings.
const std::array<const char*, 10> LegacyAssetGroupNames = {"MODELS",    "TEXTURES",  "AUDIO",   "VIDEO",   "MISC",
                                                           "DIALOGUES", "INVENTORY", "SCRIPTS", "PREFABS", "SKILLS"};

namespace {

// Key of FById: the id's 16 bytes, so lookups compare ids byte for byte.
std::array<std::uint8_t, 16> Key(const TGUID& AId) { return AId.ToBytes(); }

// Cap for descriptor reads: 1 << 20 = 1,048,576 bytes, far below kMaxEntrySize, so an oversized
// descriptor makes ReadToStream raise EZipException instead of being parsed.
constexpr std::uint64_t kMaxDescriptorSize = 1 << 20;

// Reads the whole entry into memory and parses it; a missing entry raises from ReadToStream, and
// callers check the result for null before asking for an object.
std::unique_ptr<TJSONValue> ReadDescriptor(TVorlaneArchiveReference& AArchive, const std::string& APath) {
  TMemoryStream Stream;
  AArchive.ReadToStream(APath, Stream, kMaxDescriptorSize);
  return TJSONObject::ParseJSONValue(std::span<const std::uint8_t>(Stream.Memory(), std::size_t(Stream.Size())));
}

// Opens no session of its own: callers hold one. It also adds "path" to the caller's JSON object,
// so that object is changed.
void WriteDescriptor(TVorlaneArchiveReference& AArchive, const std::string& APath, TJSONObject& AJson) {
  AJson.AddPair("path", APath);
  const std::string Text = AsciiJsonText(AJson);
  TMemoryStream Stream;
  Stream.WriteBuffer(Text.data(), std::int64_t(Text.size()));
  // Rewinds so that AddFromStream stores the text from its first byte.
  Stream.SetPosition(0);
  // Deleting first replaces the entry instead of adding a second one under the same name.
  AArchive.DeleteFile(APath);
  AArchive.AddFromStream(Stream, APath);
}

} // namespace

// ---- helpers

bool TVorlaneAssetClass::IsExtensionSupported(std::string_view AExt) const {
  // Exact, case-sensitive comparison; GetSubGroupByExtension lowercases the extension before
  // asking.
  for (const std::string& Ext : GetSupportedExtensions())
    if (Ext == AExt)
      return true;
  return false;
}

TVorlaneAsset* TVorlaneAssetClass::ImportFromFile(TVorlaneAssetsGroup* AGroup, const std::string& AFilename,
                                                  TAssetImportFlags AFlags) const {
  // Importing only reads the file.
  TFileStream Stream(AFilename, fmOpenRead | fmShareDenyNone);
  // The stream lives only for this call, so ImportFromStream must have read everything it needs
  // before returning.
  return ImportFromStream(AGroup, AFilename, &Stream, AFlags);
}

// Classes are tried in group id order, so when two classes claim an extension, the one with the
// lower group id wins.
const TVorlaneAssetClass* TVorlaneAssetClass::GetSupportedAssetClass(std::string_view AExt) {
  for (const TVorlaneAssetClass* Class : AssetClassesByGroupId())
    if (Class->IsExtensionSupported(AExt))
      return Class;
  return nullptr;
}

const std::array<const TVorlaneAssetClass*, 10>& AssetClassesByGroupId() {
  // Index is the group id, in the same order as AssetGroupNames (MODEL at 0 through SKILLS at 9);
  // built once, on the first call.
  static const std::array<const TVorlaneAssetClass*, 10> Classes = {
      TVorlaneModelAsset::Class_(),    TVorlaneTextureAsset::Class_(),  TVorlaneAudioAsset::Class_(),
      TVorlaneVideoAsset::Class_(),    TVorlaneMiscAsset::Class_(),     TVorlaneDialogueAsset::Class_(),
      TVorlaneInventoryAsset::Class_(), TVorlaneScriptAsset::Class_(),  TVorlanePrefabAsset::Class_(),
      TVorlaneSkillsAsset::Class_()};
  return Classes;
}

namespace {
std::array<const TVorlaneAssetClass*, 12> AllAssetClasses() {
  const auto& ByGroup = AssetClassesByGroupId();
  // The two base classes come first, then the ten group classes, making the twelve classes that
  // descriptor names are resolved against.
  return {TVorlaneAsset::Class_(), TVorlaneStreamAsset::Class_(), ByGroup[0], ByGroup[1], ByGroup[2], ByGroup[3],
          ByGroup[4],              ByGroup[5],                    ByGroup[6], ByGroup[7], ByGroup[8], ByGroup[9]};
}
} // namespace

// Turns the class names stored in descriptors ("Type", "AssetClass") back into classes; an unknown
// name yields nullptr, which the loaders treat as nothing to load.
const TVorlaneAssetClass* FindAssetClass(std::string_view AName) {
  for (const TVorlaneAssetClass* Class : AllAssetClasses())
    if (Class->QualifiedClassName() == AName)
      return Class;
  return nullptr;
}

// Registers the same twelve classes that UnregisterAssetClasses removes.
void RegisterAssetClasses() {
  for (const TVorlaneAssetClass* Class : AllAssetClasses())
    RegisterClass(Class->ClassInfo());
}

void UnregisterAssetClasses() {
  for (const TVorlaneAssetClass* Class : AllAssetClasses())
    UnRegisterClass(Class->ClassInfo());
}

std::string AssetNamePart(std::string_view APath) {
  // Everything after the last '/', '\\' or ':'; for example "C:\\tex\\wood.png" gives "wood.png",
  // "a/b/" gives "", and a name without separators is returned whole.
  const std::size_t Pos = APath.find_last_of("/\\:");
  return std::string(Pos == std::string_view::npos ? APath : APath.substr(Pos + 1));
}

namespace {

// Whether AText is well-formed UTF-8 (no overlong forms, surrogates or code points
// past U+10FFFF). The archive stores entry names as UTF-8 and refuses others.
bool IsWellFormedUtf8(std::string_view AText) {
  std::size_t I = 0;
  while (I < AText.size()) {
    const auto Lead = static_cast<unsigned char>(AText[I]);
    if (Lead < 0x80) {
      ++I;
      continue;
    }
    std::size_t Length = 0;
    std::uint32_t Code = 0;
    // 0xC0 and 0xC1 are left out because they could only start an overlong two-byte form; leads
    // from 0xF5 up would pass U+10FFFF.
    if (Lead >= 0xC2 && Lead <= 0xDF) {
      Length = 2;
      Code = Lead & 0x1F;
    } else if (Lead >= 0xE0 && Lead <= 0xEF) {
      Length = 3;
      Code = Lead & 0x0F;
    } else if (Lead >= 0xF0 && Lead <= 0xF4) {
      Length = 4;
      Code = Lead & 0x07;
    } else {
      return false;
    }
    // A sequence cut off by the end of the text is refused.
    if (I + Length > AText.size())
      return false;
    for (std::size_t J = 1; J < Length; ++J) {
      const auto Next = static_cast<unsigned char>(AText[I + J]);
      // Every continuation byte must have the form 10xxxxxx.
      if ((Next & 0xC0) != 0x80)
        return false;
      Code = (Code << 6) | (Next & 0x3F);
    }
    // Overlong and surrogate forms are refused; for example E0 80 80 decodes to 0 (below 0x800)
    // and ED A0 80 decodes to 0xD800, so both fail.
    if ((Length == 3 && (Code < 0x800 || (Code >= 0xD800 && Code <= 0xDFFF))) ||
        (Length == 4 && (Code < 0x10000 || Code > 0x10FFFF)))
      return false;
    I += Length;
  }
  return true;
}

} // namespace

// A safe name is one path component: not empty, not "." or "..", and without separators, control
// characters or malformed UTF-8.
bool IsSafeAssetFileName(std::string_view AName) {
  if (AName.empty() || AName == "." || AName == "..")
    return false;
  // Bytes from 0x80 up pass this loop and are judged by the UTF-8 check that follows.
  for (char C : AName)
    if (C == '/' || C == '\\' || C == ':' || static_cast<unsigned char>(C) < 0x20 || C == 0x7F)
      return false;
  return IsWellFormedUtf8(AName);
}

void CheckSafeAssetFileName(std::string_view AName) {
  if (!IsSafeAssetFileName(AName))
    throw EVorlaneAssetsException(fmt::format("invalid asset file name \"{}\"", AName));
}

// The whole name may be a path, but its last part must be safe: "models/tree.obj" passes, while
// "models/" (empty last part) and "models/.." fail.
bool IsStorableAssetFileName(std::string_view AFilename) {
  if (!IsSafeAssetFileName(AssetNamePart(AFilename)) || !IsWellFormedUtf8(AFilename))
    return false;
  for (char C : AFilename)
    if (static_cast<unsigned char>(C) < 0x20 || C == 0x7F)
      return false;
  return true;
}

void CheckStorableAssetFileName(std::string_view AFilename) {
  if (!IsStorableAssetFileName(AFilename))
    throw EVorlaneAssetsException(fmt::format("invalid asset file name \"{}\"", AFilename));
}

std::string AsciiJsonText(const TJSONObject& AObject) {
  const std::string Text = AObject.ToString();
  std::string Result;
  // Only a lower bound, since every escape grows one unit to six characters.
  Result.reserve(Text.size());
  const std::u16string Wide = Utf8ToUtf16(Text);
  for (char16_t C : Wide) {
    if (C >= 0x20 && C < 0x80)
      Result += static_cast<char>(C);
    else
      Result += fmt::format("\\u{:04x}", static_cast<unsigned>(C));
  }
  return Result;
}

// ---- TVorlaneAsset

TVorlaneAsset::TVorlaneAsset(TVorlaneAssetsGroup* AGroup)
    : FSubGroups(std::make_unique<TVorlaneAssetsGroupCollection>(this)), FGroup(AGroup), FId(TGUID::NewGuid()) {}

// Listeners run before the sub-groups are freed, so no listener finds a sub-asset that is already
// gone.
TVorlaneAsset::~TVorlaneAsset() {
  // Those who refer to this asset forget it before its sub-assets go, so that none of
  // them is left pointing at a freed asset whichever goes first.
  // A listener may free the holder of another, which takes its listener out as it
  // goes: each is taken out of the list as its turn comes, so that one taken out
  // before is never called.
  std::vector<const void*> Keys;
  // Keys are copied first because a listener may remove other listeners, which would spoil an
  // iteration over the live list.
  for (const TFreeListener& Listener : FFreeListeners) Keys.push_back(Listener.Key);
  for (const void* Key : Keys) {
    const auto Found = std::find_if(FFreeListeners.begin(), FFreeListeners.end(),
                                    [Key](const TFreeListener& AEntry) { return AEntry.Key == Key; });
    // A key removed by an earlier listener is skipped, so a listener taken out before its turn is
    // never called.
    if (Found == FFreeListeners.end()) continue;
    // Moved out and erased before the call, so a listener that removes itself or adds others
    // cannot touch the entry being run.
    const TFreeListener Listener = std::move(*Found);
    FFreeListeners.erase(Found);
    // The asset's end has begun: nothing of it is pinned; the group it goes from reads
    // on after it (its removal's events, the next asset of a clearing). The listener
    // may free its own holder or that of another listener.
    Listener.OnFree.Call({.Event = "OnFree", .Holds = {FGroup}});
  }
  // Listeners added while the others ran are dropped here without being called.
  FFreeListeners.clear();
  FSubGroups.reset();
}

// One listener per key: adding under a key that is already present replaces the old listener.
void TVorlaneAsset::AddFreeListener(const void* AKey, std::function<void()> AOnFree) {
  RemoveFreeListener(AKey);
  FFreeListeners.push_back({AKey, std::move(AOnFree)});
}

void TVorlaneAsset::RemoveFreeListener(const void* AKey) noexcept {
  std::erase_if(FFreeListeners, [&](const TFreeListener& AEntry) { return AEntry.Key == AKey; });
}

// Called on the base class, these four raise EAbstractError, since the base asset belongs to no
// group and imports nothing.
int TVorlaneAsset::ClassGroupId() { throw EAbstractError("Abstract Error"); }
std::string TVorlaneAsset::ClassGroupDescr() { throw EAbstractError("Abstract Error"); }
const std::vector<std::string>& TVorlaneAsset::ClassSupportedExtensions() { throw EAbstractError("Abstract Error"); }
TVorlaneAsset* TVorlaneAsset::ClassImportFromStream(const TVorlaneAssetClass*, TVorlaneAssetsGroup*,
                                                    const std::string&, TStream*, TAssetImportFlags) {
  throw EAbstractError("Abstract Error");
}

std::string TVorlaneAsset::GetArchivePath() const {
  const std::string Id = FId.ToString();
  // For example, a group path "TEXTURE" gives "TEXTURE/" followed by the id's string; an asset
  // without a group gives the id string alone.
  return FGroup ? FGroup->GetArchivePath() + "/" + Id : Id;
}

// Writes descriptors only, never the payload; WritePayload stores the payload. A null archive is a
// no-op.
void TVorlaneAsset::SaveToArchive(TVorlaneArchiveReference* AArchive, const std::string& AGroupPath) {
  if (!AArchive)
    return;
  // Nothing is written that the package would refuse to read.
  if (!FFilename.empty())
    CheckStorableAssetFileName(FFilename);
  // Joins any outer session: the whole recursive save commits once, at the outermost Close.
  TVorlaneArchiveSession Session(*AArchive, true);
  // The group's own save writes its descriptor before saving its assets, so those saves, this
  // asset's included, find it and do not come back here.
  if (FGroup && !AArchive->FileExists(TVorlaneAssetsGroup::GetGroupJsonPath(AGroupPath)))
    FGroup->SaveToArchive(AArchive);
  auto Json = ToJSON();
  WriteDescriptor(*AArchive, GetAssetJsonPath(GetArchivePath()), *Json);
  // Each sub-group writes its descriptor and then its assets, one level further down.
  for (int I = 0; I < FSubGroups->Count(); ++I)
    FSubGroups->Items(I)->SaveToArchive(AArchive);
}

// The base asset has nothing beyond its descriptor to read.
void TVorlaneAsset::LoadFromArchive(TVorlaneArchiveReference*, const std::string&) {}

std::string TVorlaneAsset::PayloadPath(const std::string& AGroupPath) const {
  // For example, a group path "TEXTURE" and the filename "C:\\tex\\wood.png" give
  // TEXTURE/<id>/wood.png, the same entry ReadPayload reads under the folder TEXTURE/<id>.
  return fmt::format("{}/{}/{}", AGroupPath, FId.ToString(), AssetNamePart(FFilename));
}

void TVorlaneAsset::WritePayload(TVorlaneArchiveReference& AArchive, const std::string& APath, TStream& AData) {
  // Rewinding stores the whole stream, whatever position the caller left it at.
  AData.SetPosition(0);
  AArchive.DeleteFile(APath);
  AArchive.AddFromStream(AData, APath);
}

void TVorlaneAsset::ReadPayload(TVorlaneArchiveReference& AArchive, const std::string& AAssetPath,
                                TStream& AData) const {
  // AAssetPath is the asset's folder; a missing entry, or one over kMaxEntrySize, raises
  // EZipException.
  AArchive.ReadToStream(AAssetPath + "/" + AssetNamePart(FFilename), AData);
}

// Returns nullptr, changing nothing, when the descriptor is missing, is not an object, has no
// string "Type", or names a class outside the twelve.
TVorlaneAsset* TVorlaneAsset::CreateFromArchive(TVorlaneArchiveReference* AArchive, TVorlaneAssetsGroup* AGroup,
                                                const std::string& AAssetPath) {
  if (!AArchive || !AGroup)
    return nullptr;
  // Read-only: loading alone never rewrites the archive.
  TVorlaneArchiveSession Session(*AArchive, false);
  TVorlaneAsset* Result = nullptr;
  const std::string JsonPath = GetAssetJsonPath(AAssetPath);
  if (AArchive->FileExists(JsonPath)) {
    const auto Value = ReadDescriptor(*AArchive, JsonPath);
    const TJSONObject* Json = Value ? Value->AsObjectOrNull() : nullptr;
    const TJSONValue* Type = Json ? Json->GetValue("Type") : nullptr;
    const TVorlaneAssetClass* Class = Type && Type->IsString() ? FindAssetClass(Type->Value()) : nullptr;
    if (Class) {
      std::unique_ptr<TVorlaneAsset> Asset = Class->CreateAsset(AGroup);
      // A descriptor without "Id" raises here; the asset is still owned by the unique_ptr and is
      // freed as the exception leaves.
      Asset->FromJSON(*Json);
      // The folder the asset lies in holds its payload and sub-assets, and a save
      // writes the asset under its id: a descriptor naming another id would move
      // the asset on saving, into whatever that other folder already holds. The
      // folder's id is the one that keeps the package as it was read.
      TGUID FolderId;
      const std::vector<std::string> Folders = SplitArchivePath(AAssetPath);
      // For example, a folder named after id X holding a descriptor that says Y loads as X. A
      // folder name that is not a GUID keeps the descriptor's id.
      if (!Folders.empty() && TryStringToGUID(Folders.back(), FolderId) && FolderId != Asset->FId) {
        Log::d(fmt::format("asset descriptor \"{}\" names the id {}; the asset takes its folder's id {}", JsonPath,
                           Asset->FId.ToString(), FolderId.ToString()));
        Asset->FId = FolderId;
      }
      // The payload lies under the name part, inside the asset's folder; the whole
      // name may be a path (a strict lookup compares it).
      if (!Asset->Filename().empty())
        CheckStorableAssetFileName(Asset->Filename());
      TVorlaneAsset* Raw = Asset.get();
      const TGUID Id = Raw->Id();
      // AddAsset also raises when the class from "Type" is not exactly the group's class. It
      // returns false for an id the group already holds; that asset is returned instead, its
      // LoadFromArchive is not run again, and the new one is freed at the end of this scope.
      if (AGroup->AddAsset(Asset)) {
        // The counter stays raised for exactly as long as LoadFromArchive runs and is lowered on
        // every exit, exceptions included, so nested loads keep it balanced.
        ++Raw->FReadingFromArchive;
        try {
          Raw->LoadFromArchive(AArchive, AAssetPath);
        } catch (...) {
          --Raw->FReadingFromArchive;
          throw;
        }
        --Raw->FReadingFromArchive;
        Result = Raw;
      } else {
        Result = AGroup->GetAssetFromId(Id);
      }
    }
  }
  // The sub-asset scan also runs for an asset that was already in the group.
  if (!Result)
    return nullptr;

  // Sub-assets: exactly <asset folder>/<sub-group>/<GUID>/asset.json; deeper ones
  // belong to the sub-assets and are rebuilt by them.
  const std::size_t Depth = SplitArchivePath(AAssetPath).size();
  const std::string Prefix = AAssetPath + "/";
  // The names are read once, up front; each recursive call below runs a scan of its own at its own
  // depth.
  for (const std::string& Name : AArchive->GetFileNames()) {
    // The archive finds names without regard to case; so does this scan, or a
    // sub-asset read after a save (under the asset's own spelling) would be missed now.
    if (Name.size() < Prefix.size() || !SameTextAscii(std::string_view(Name).substr(0, Prefix.size()), Prefix))
      continue;
    std::vector<std::string> Parts = SplitArchivePath(Name);
    if (Parts.size() != Depth + 3 || Parts.back() != "asset.json")
      continue;
    const std::string& SubName = Parts[Depth];
    // The folder is matched without regard to case, as the archive finds it: a saved
    // package writes the standard sub-groups' descriptors, and the same folder must
    // be read alike before and after.
    TVorlaneAssetsGroup* SubGroup = nullptr;
    // An existing sub-group is preferred; the name is compared without regard to case, unlike
    // GetSubGroupIndex.
    for (int I = 0; I < Result->FSubGroups->Count() && !SubGroup; ++I)
      if (SameTextAscii(Result->FSubGroups->Items(I)->DisplayName(), SubName))
        SubGroup = Result->FSubGroups->Items(I);
    // A sub-group's descriptor lies in its folder below the asset, not at the top.
    const std::string SubPath = AAssetPath + "/" + SubName;
    // With no matching sub-group and no group descriptor in the folder, this entry is skipped.
    if (!SubGroup && AArchive->FileExists(TVorlaneAssetsGroup::GetGroupJsonPath(SubPath))) {
      SubGroup = TVorlaneAssetsGroup::CreateFromArchive(Result->FSubGroups.get(), AArchive, SubPath);
      if (SubGroup)
        SubGroup->SetOwnerAsset(Result);
    }
    if (!SubGroup)
      continue;
    // The folder is rebuilt from its parts joined by "/", so a name stored with "\\" is read back
    // under forward slashes.
    Parts.pop_back();
    std::string Folder;
    for (std::size_t I = 0; I < Parts.size(); ++I)
      Folder += (I ? "/" : "") + Parts[I];
    // The result is not used: a sub-asset that loads to nothing is skipped, while one that raises
    // ends the whole load.
    CreateFromArchive(AArchive, SubGroup, Folder);
  }
  return Result;
}

void TVorlaneAsset::ImportFromFile(const std::string& AFilename, TAssetImportFlags AFlags) {
  // Opened read-only with sharing, so the import never writes to the source file.
  TFileStream Stream(AFilename, fmOpenRead | fmShareDenyNone);
  ImportFromStream(AFilename, &Stream, AFlags);
}

void TVorlaneAsset::ImportFromStream(const std::string&, TStream*, TAssetImportFlags) {
  throw EAbstractError("Abstract Error");
}

// Without a package or an archive, nothing is written. Inside a caller's session the save joins it
// and commits only at that caller's Close.
void TVorlaneAsset::UpdateInArchive() {
  TVorlaneAssetsPackage* Package = FGroup ? FGroup->FindPackage() : nullptr;
  TVorlaneArchiveReference* Archive = Package ? Package->GetArchive() : nullptr;
  if (!Archive)
    return;
  TVorlaneArchiveSession Session(*Archive, true);
  SaveToArchive(Archive, FGroup->GetArchivePath());
}

void TVorlaneAsset::UpdateDescriptorInArchive() {
  TVorlaneAssetsPackage* Package = FGroup ? FGroup->FindPackage() : nullptr;
  // Asks for a manager as well, unlike UpdateInArchive.
  TVorlaneArchiveReference* Archive = Package && Package->GetManager() ? Package->GetArchive() : nullptr;
  if (!Archive)
    return;
  // Read-only at first: WriteDescriptor's delete is the first write, and that reopens the archive
  // for writing.
  TVorlaneArchiveSession Session(*Archive, false);
  const std::string Path = GetAssetJsonPath(GetArchivePath());
  // Only an existing descriptor is rewritten, so an asset that was never saved is not added here.
  if (!Archive->FileExists(Path))
    return;
  auto Json = ToJSON();
  WriteDescriptor(*Archive, Path, *Json);
}

std::int64_t TVorlaneAsset::GetSize() const {
  // Two bytes per UTF-16 unit of the name: "wood.png" has 8 units and adds 16.
  return InstanceSize() + 2 * Utf16Length(FFilename);
}

std::unique_ptr<TJSONObject> TVorlaneAsset::ToJSON() const {
  auto Result = std::make_unique<TJSONObject>();
  Result->AddPair("Type", QualifiedClassName());
  Result->AddPair("Id", FId.ToString());
  Result->AddPair("Version", "1.3");
  // URL-encoded here and decoded by FromJSON, so the round trip returns the same name.
  Result->AddPair("Filename", TNetEncoding::URL.Encode(FFilename));
  Result->AddPair("Extension", FExtension);
  return Result;
}

// "Type" is not read here: CreateFromArchive has already chosen the class by it. A missing
// Filename or Extension keeps the current value.
void TVorlaneAsset::FromJSON(const TJSONObject& AValue) {
  const TJSONValue* Id = AValue.GetValue("Id");
  if (!Id)
    throw EVorlaneAssetsException("failed to load asset - id not set");
  FId = StringToGUID(Id->Value());
  if (const TJSONValue* Name = AValue.GetValue("Filename"))
    FFilename = TNetEncoding::URL.Decode(Name->Value());
  if (const TJSONValue* Ext = AValue.GetValue("Extension"))
    FExtension = Ext->Value();
}

// One sub-group per group description: asking again returns the one already there. The owner is
// set before Initialize and the name.
TVorlaneAssetsGroup* TVorlaneAsset::AddSubGroup(const TVorlaneAssetClass* AClass) {
  const std::string Descr = AClass->GetGroupDescr();
  if (TVorlaneAssetsGroup* Existing = GetSubGroup(Descr))
    return Existing;
  TVorlaneAssetsGroup* Group = FSubGroups->Add();
  Group->SetOwnerAsset(this);
  Group->Initialize(AClass);
  Group->SetDisplayName(Descr);
  return Group;
}

// An index out of range, such as -1 from a failed name lookup, is ignored.
void TVorlaneAsset::RemoveSubGroup(int AIdx) {
  if (AIdx >= 0 && AIdx < FSubGroups->Count())
    FSubGroups->Delete(AIdx);
}

void TVorlaneAsset::RemoveSubGroup(std::string_view ADescr) { RemoveSubGroup(GetSubGroupIndex(ADescr)); }

TVorlaneAssetsGroup* TVorlaneAsset::GetSubGroup(int AIdx) const {
  return AIdx >= 0 && AIdx < FSubGroups->Count() ? FSubGroups->Items(AIdx) : nullptr;
}

TVorlaneAssetsGroup* TVorlaneAsset::GetSubGroup(std::string_view ADescr) const {
  return GetSubGroup(GetSubGroupIndex(ADescr));
}

// Exact and case-sensitive, unlike the case-blind folder match used while loading.
int TVorlaneAsset::GetSubGroupIndex(std::string_view ADescr) const {
  for (int I = 0; I < FSubGroups->Count(); ++I)
    if (FSubGroups->Items(I)->DisplayName() == ADescr)
      return I;
  return -1;
}

int TVorlaneAsset::GetSubGroupIndex(const TVorlaneAssetsGroup* ASubGroup) const { return FSubGroups->IndexOf(ASubGroup); }

TVorlaneAssetsGroup* TVorlaneAsset::GetSubGroupByExtension(std::string_view AExt) const {
  // Lowercased, because IsExtensionSupported compares exactly.
  const std::string Ext = LowerCase(AExt);
  for (int I = 0; I < FSubGroups->Count(); ++I) {
    TVorlaneAssetsGroup* Group = FSubGroups->Items(I);
    // Sub-groups without a class are skipped; the first one whose class supports the extension
    // wins.
    if (Group->AssetClass() && Group->AssetClass()->IsExtensionSupported(Ext))
      return Group;
  }
  return nullptr;
}

void TVorlaneAsset::ClearSubGroup(int AIdx) {
  // Clears memory only: the archive's entries are left as they are.
  if (TVorlaneAssetsGroup* Group = GetSubGroup(AIdx))
    Group->Clear(false);
}

TVorlaneAsset* TVorlaneAsset::FindSubAsset(const std::string& AFilename, bool AStrictFilename) const {
  // The sub-group is chosen by extension; a strict lookup then compares the whole name, otherwise
  // only its last part.
  TVorlaneAssetsGroup* Group = GetSubGroupByExtension(ExtractFileExt(AFilename));
  return Group ? Group->FindAssetByFilename(AFilename, AStrictFilename) : nullptr;
}

TVorlaneAsset* TVorlaneAsset::AddSubAssetFromFile(const std::string& AFilename) {
  const std::string Ext = LowerCase(ExtractFileExt(AFilename));
  TVorlaneAssetsGroup* Group = GetSubGroupByExtension(Ext);
  if (!Group) {
    // Without a sub-group for the extension, one is made for the first class that supports it.
    const TVorlaneAssetClass* Class = TVorlaneAssetClass::GetSupportedAssetClass(Ext);
    if (!Class)
      throw EVorlaneAssetsException(
          fmt::format("no valid asset subgroup for this media type found: {} [\"{}\"]", AFilename, Ext));
    Group = AddSubGroup(Class);
    if (!Group)
      throw EVorlaneAssetsException(
          fmt::format("no valid asset subgroup for this media type added: {} [\"{}\"]", AFilename, Ext));
  }
  // Non-strict: an asset with the same name part is returned instead of being imported again.
  return Group->GetAssetFromFile(AFilename, false);
}

namespace {
[[noreturn]] void RaiseInvalidGroup(int AGroup, const std::string& AWhat) {
  // The message carries the sub-group index where a name would stand.
  throw EVorlaneAssetsException(fmt::format("invalid group name \"{}\" for asset \"{}\"", AGroup, AWhat));
}
} // namespace

TVorlaneAsset* TVorlaneAsset::GetSubAssetFromId(int ASubGroup, const TGUID& AId) {
  TVorlaneAssetsGroup* Group = GetSubGroup(ASubGroup);
  if (!Group)
    RaiseInvalidGroup(ASubGroup, AId.ToString());
  return Group->GetAssetFromId(AId);
}

TVorlaneAsset* TVorlaneAsset::GetSubAssetFromFile(int ASubGroup, const std::string& AFilename) {
  TVorlaneAssetsGroup* Group = GetSubGroup(ASubGroup);
  if (!Group)
    RaiseInvalidGroup(ASubGroup, AFilename);
  return Group->GetAssetFromFile(AFilename, false);
}

TVorlaneAsset* TVorlaneAsset::GetSubAssetFromStream(int ASubGroup, const std::string& AFilename, TStream* AStream) {
  TVorlaneAssetsGroup* Group = GetSubGroup(ASubGroup);
  if (!Group)
    RaiseInvalidGroup(ASubGroup, AFilename);
  return Group->GetAssetFromStream(AFilename, AStream, false);
}

std::string TVorlaneAsset::Log(const std::string& AIndent) const {
  // The indent doubles at each level: "  " becomes "    " and then 8 spaces; an empty indent stays
  // empty at every depth.
  std::string Result = fmt::format("{}{} ({})\r\n", AIndent, FFilename, FExtension);
  for (int I = 0; I < FSubGroups->Count(); ++I)
    Result += FSubGroups->Items(I)->Log(AIndent + AIndent);
  return Result;
}

// ---- TVorlaneAssetsGroup

TVorlaneAssetsGroup::TVorlaneAssetsGroup(TVorlaneAssetsGroupCollection* ACollection, int AItemId)
    : FCollection(ACollection), FItemId(AItemId) {}

TVorlaneAssetsGroup::~TVorlaneAssetsGroup() {
  // Clear(false) fires events and touches no archive.
  try {
    Clear(false);
  } catch (...) {
    // An event handler failing while the group goes must not stop the teardown.
    FById.clear();
    FOrder.clear();
  }
}

TVorlaneAssetsPackage* TVorlaneAssetsGroup::GetPackage() const { return FCollection->GetPackage(); }

// An owner set explicitly comes first, then the asset whose sub-groups hold this group; a
// package's group without one gives null.
TVorlaneAsset* TVorlaneAssetsGroup::OwnerAsset() const noexcept {
  if (TVorlaneAsset* Owner = FOwnerAsset.Get())
    return Owner;
  return FCollection->AssetOwner();
}

void TVorlaneAssetsGroup::SetOwnerAsset(TVorlaneAsset* AValue) {
  // Walk up from the new owner through the groups that hold it and their owners.
  int Depth = 0;
  // Walks up from the new owner: if an asset on the chain lies in this group, the group would
  // become its own ancestor. For example, group G holding asset A cannot take A as its owner. The
  // 1000-level cap also ends a loop further up the chain. A null value skips the walk.
  for (TVorlaneAsset* Asset = AValue; Asset && Asset->Group(); Asset = Asset->Group()->OwnerAsset()) {
    if (Asset->Group() == this || ++Depth > 1000)
      throw EVorlaneAssetsException(
          fmt::format("group \"{}\" cannot be stored below its own asset \"{}\"", FDescr, AValue->Filename()));
  }
  FOwnerAsset = AValue;
}

// The non-raising counterpart of GetPackage: null when no package is reachable.
TVorlaneAssetsPackage* TVorlaneAssetsGroup::FindPackage() const noexcept { return FCollection->FindPackage(); }

void TVorlaneAssetsGroup::Fire(bool AAfter, int AEvent, TObject* AItem) {
  TVorlaneAssetsPackage* Package = FindPackage();
  // Without a package, as for a group under a detached asset, events are silently skipped.
  if (!Package)
    return;
  // The group goes on with its work after the event: the call pins it.
  if (AAfter)
    Package->FireAfter(static_cast<TVorlanePackageEvent>(AEvent), AItem, this);
  else
    Package->FireBefore(static_cast<TVorlanePackageEvent>(AEvent), AItem, this);
}

int TVorlaneAssetsGroup::GetGroupIndex() const {
  TVorlaneAssetsPackage* Package = FindPackage();
  // The group's index among the package's groups, found by description; -1 without a package.
  return Package ? Package->GetGroupIndex(FDescr) : -1;
}

std::string TVorlaneAssetsGroup::GetAssetClassName() {
  // With no class set, the class is derived from the group's index 0..9 and kept; outside that
  // range the base name is returned and nothing is kept.
  if (!FAssetClass) {
    const int Index = GetGroupIndex();
    if (Index < 0 || Index > 9)
      return TVorlaneAsset::StaticClassInfo()->Name();
    FAssetClass = AssetClassesByGroupId()[static_cast<std::size_t>(Index)];
  }
  return FAssetClass->ClassName();
}

void TVorlaneAssetsGroup::SetAssetClassName(std::string_view AName) {
  const TClassInfo* Class = FindClass(AName);
  // An unknown name sets the base class; a known class that is not an asset leaves the class
  // unchanged, and so does an asset class outside the twelve.
  if (!Class) {
    FAssetClass = TVorlaneAsset::Class_();
    return;
  }
  if (!Class->InheritsFrom(TVorlaneAsset::StaticClassInfo()))
    return;
  if (const TVorlaneAssetClass* AssetClass = FindAssetClass(Class->QualifiedClassName()))
    FAssetClass = AssetClass;
}

TVorlaneAsset* TVorlaneAssetsGroup::GetAssetFromId(const TGUID& AId) const {
  const auto It = FById.find(Key(AId));
  return It == FById.end() ? nullptr : It->second.Get();
}

TVorlaneAsset* TVorlaneAssetsGroup::FindAssetByFilename(const std::string& AFilename, bool AStrictFilename) const {
  // Linear, in insertion order: the first match wins.
  const std::string Name = AStrictFilename ? AFilename : AssetNamePart(AFilename);
  for (const auto& Asset : FOrder)
    if (Asset->Filename() == Name)
      return Asset.get();
  return nullptr;
}

TVorlaneAsset* TVorlaneAssetsGroup::GetAssetFromFile(const std::string& AFilename, bool AStrictFilename) {
  // An existing asset is returned without firing any events.
  if (TVorlaneAsset* Found = FindAssetByFilename(AFilename, AStrictFilename))
    return Found;
  if (!FAssetClass)
    return nullptr;
  // If the import raises, the after event never fires for this before event.
  Fire(false, int(TVorlanePackageEvent::AssetAdd), nullptr);
  TAssetImportFlags Flags;
  if (AStrictFilename)
    Flags.Include(TAssetImportFlag::StrictFileName);
  // An import that fails part-way leaves the package as it was.
  TVorlanePackageOperation Operation(FindPackage());
  TVorlaneAsset* Result = FAssetClass->ImportFromFile(this, AFilename, Flags);
  Operation.Commit();
  Fire(true, int(TVorlanePackageEvent::AssetAdd), Result);
  return Result;
}

TVorlaneAsset* TVorlaneAssetsGroup::GetAssetFromStream(const std::string& AFilename, TStream* AStream,
                                                       bool AStrictFilename) {
  if (TVorlaneAsset* Found = FindAssetByFilename(AFilename, AStrictFilename))
    return Found;
  if (!FAssetClass)
    return nullptr;
  Fire(false, int(TVorlanePackageEvent::AssetAdd), nullptr);
  TVorlanePackageOperation Operation(FindPackage());
  // The asset is imported before it joins the group: an import that raises frees it without it
  // ever being listed.
  std::unique_ptr<TVorlaneAsset> Asset = FAssetClass->CreateAsset(this);
  TAssetImportFlags Flags;
  // Texture classes and their subclasses import with the Cached flag.
  if (FAssetClass->InheritsFrom(TVorlaneTextureAsset::Class_()))
    Flags.Include(TAssetImportFlag::Cached);
  if (AStrictFilename)
    Flags.Include(TAssetImportFlag::StrictFileName);
  Asset->ImportFromStream(AFilename, AStream, Flags);
  // Raises on an id already in the group.
  TVorlaneAsset* Result = InsertAsset(std::move(Asset));
  Operation.Commit();
  Fire(true, int(TVorlanePackageEvent::AssetAdd), Result);
  return Result;
}

bool TVorlaneAssetsGroup::AddAsset(std::unique_ptr<TVorlaneAsset>& AAsset) {
  if (!AAsset)
    return false;
  // The class must match exactly; a subclass is refused.
  if (AAsset->AssetClass() != FAssetClass)
    throw EVorlaneAssetsException(fmt::format("failed to add existing asset - invalid group class {} <> {}",
                                              FAssetClass ? FAssetClass->QualifiedClassName() : std::string(),
                                              AAsset->QualifiedClassName()));
  if (FById.count(Key(AAsset->Id()))) {
    Log::d(fmt::format("asset \"{}\" already exists in group \"{}\" - could be an asset loaded implicitly by another "
                       "asset (maybe a texture autoloaded by a model)",
                       AAsset->Filename(), FDescr));
    // On false the caller keeps ownership of AAsset.
    return false;
  }
  // Taken before the move, since AAsset is empty afterwards.
  TVorlaneAsset* Raw = AAsset.get();
  Fire(false, int(TVorlanePackageEvent::AssetAdd), Raw);
  InsertAsset(std::move(AAsset));
  Fire(true, int(TVorlanePackageEvent::AssetAdd), Raw);
  return true;
}

TVorlaneAsset* TVorlaneAssetsGroup::AddEmptyAsset(const std::string& AFileName, bool AStrictFileName) {
  if (!FAssetClass)
    return nullptr;
  // Non-strict keeps only the last part: "dir/a.png" becomes "a.png". An empty name is allowed and
  // is not checked.
  const std::string Name = AStrictFileName ? AFileName : AssetNamePart(AFileName);
  // A name the package could not store and read back is refused before anything changes.
  if (!Name.empty())
    CheckStorableAssetFileName(Name);
  Fire(false, int(TVorlanePackageEvent::AssetAdd), nullptr);
  std::unique_ptr<TVorlaneAsset> Asset = FAssetClass->CreateAsset(this);
  Asset->SetFilename(Name);
  TVorlaneAsset* Result = InsertAsset(std::move(Asset));
  Fire(true, int(TVorlanePackageEvent::AssetAdd), Result);
  return Result;
}

TVorlaneAsset* TVorlaneAssetsGroup::AddEmptyAsset(const TGUID& AId) {
  if (!FAssetClass)
    return nullptr;
  // A duplicate id raises before any event fires.
  if (FById.count(Key(AId)))
    throw EListError("Duplicates not allowed");
  Fire(false, int(TVorlanePackageEvent::AssetAdd), nullptr);
  std::unique_ptr<TVorlaneAsset> Asset = FAssetClass->CreateAsset(this);
  Asset->SetId(AId);
  TVorlaneAsset* Result = InsertAsset(std::move(Asset));
  Fire(true, int(TVorlanePackageEvent::AssetAdd), Result);
  return Result;
}

TVorlaneAsset* TVorlaneAssetsGroup::InsertAsset(std::unique_ptr<TVorlaneAsset> AAsset) {
  TVorlaneAsset* Raw = AAsset.get();
  // The map is filled first: on a duplicate nothing changes and AAsset frees the asset as the
  // exception leaves.
  if (!FById.emplace(Key(Raw->Id()), Raw).second)
    throw EListError("Duplicates not allowed");
  FOrder.push_back(std::move(AAsset));
  return Raw;
}

// RefuseInEvent is asked first, with a message naming the asset; the asset is dropped only when
// that call returns.
void TVorlaneAssetsGroup::RemoveAsset(const TGUID& AId) {
  if (const TVorlaneAsset* Asset = GetAssetFromId(AId))
    if (const TVorlaneAssetsPackage* Package = FindPackage())
      Package->RefuseInEvent(fmt::format("the asset \"{}\" cannot be removed", Asset->Filename()));
  DropAsset(AId);
}

// Changes memory only; the archive keeps the asset's entries.
void TVorlaneAssetsGroup::DropAsset(const TGUID& AId) {
  const auto It = FById.find(Key(AId));
  if (It == FById.end())
    return;
  // Taken out of both the map and the list before the events, so handlers no longer find it.
  FById.erase(It);
  const auto Pos = std::find_if(FOrder.begin(), FOrder.end(), [&](const auto& A) { return A->Id() == AId; });
  if (Pos == FOrder.end())
    return;
  TVorlaneAsset* Raw = Pos->get();
  std::unique_ptr<TVorlaneAsset> Owned = std::move(*Pos);
  FOrder.erase(Pos);
  Fire(false, int(TVorlanePackageEvent::AssetRemove), Raw);
  // The asset's free listeners run here, between the before event and the after event, which
  // carries null.
  Owned.reset();
  Fire(true, int(TVorlanePackageEvent::AssetRemove), nullptr);
}

void TVorlaneAssetsGroup::ClearAssets() {
  // Moved out first, so the handlers of every removal see an empty group; the assets are then
  // freed one by one, in order.
  std::vector<std::unique_ptr<TVorlaneAsset>> Assets = std::move(FOrder);
  FOrder.clear();
  FById.clear();
  for (auto& Asset : Assets) {
    Fire(false, int(TVorlanePackageEvent::AssetRemove), Asset.get());
    Asset.reset();
    Fire(true, int(TVorlanePackageEvent::AssetRemove), nullptr);
  }
}

// The assets are detached (FGroup null) but not freed, and they keep their sub-groups; the caller
// gets them back to own.
std::vector<std::unique_ptr<TVorlaneAsset>> TVorlaneAssetsGroup::SetAssetsAside() {
  std::vector<std::unique_ptr<TVorlaneAsset>> Assets = std::move(FOrder);
  FOrder.clear();
  FById.clear();
  for (auto& Asset : Assets) {
    Fire(false, int(TVorlanePackageEvent::AssetRemove), Asset.get());
    Asset->FGroup = nullptr;
    Fire(true, int(TVorlanePackageEvent::AssetRemove), nullptr);
  }
  return Assets;
}

void TVorlaneAssetsGroup::TakeAssetsBack(std::vector<std::unique_ptr<TVorlaneAsset>> AAssets) {
  // The assets given back take their old order. Assets added since follow them, except any with
  // the id of one given back; those are freed when Now goes out of scope.
  std::vector<std::unique_ptr<TVorlaneAsset>> Now = std::move(FOrder);
  FOrder.clear();
  FById.clear();
  for (auto& Asset : AAssets) {
    // Add events fire only for the assets given back.
    Fire(false, int(TVorlanePackageEvent::AssetAdd), nullptr);
    Asset->FGroup = this;
    InsertAsset(std::move(Asset));
    Fire(true, int(TVorlanePackageEvent::AssetAdd), FOrder.back().get());
  }
  // What came in since the clearing follows; an asset under the id of one given back
  // is the one the group held before, and the other goes.
  for (auto& Asset : Now)
    if (!FById.count(Key(Asset->Id())))
      InsertAsset(std::move(Asset));
}

void TVorlaneAssetsGroup::Clear(bool ADeleteInArchive) {
  Fire(false, int(TVorlanePackageEvent::GroupClear), this);
  TVorlaneAssetsPackage* Package = ADeleteInArchive ? FindPackage() : nullptr;
  // Without an archive, or with ADeleteInArchive false, only memory is cleared.
  if (Package && Package->HasArchive()) {
    // The archive first, in one commit: a step that fails leaves the group, its
    // assets and their sub-assets in memory as they are in the file. Only then does
    // memory change.
    std::vector<std::string> Entries;
    CollectArchiveEntries(Entries);
    TVorlaneArchiveReference* Archive = Package->GetArchive();
    {
      // The deletions run in their own session; if its Close raises, memory has not changed yet.
      TVorlaneArchiveSession Session(*Archive, true);
      for (const std::string& Entry : Entries)
        Archive->DeleteFile(Entry);
    }
    // Still true after the inner session closed, so a caller's session on this thread holds the
    // archive.
    if (Archive->InSession()) {
      // A caller's session holds the archive and may still fail to commit the
      // deletions: until it commits, the assets (with their sub-assets) are only set
      // aside, and they come back when it does not.
      Fire(false, int(TVorlanePackageEvent::AssetClear), this);
      auto Aside = std::make_shared<std::vector<std::unique_ptr<TVorlaneAsset>>>(SetAssetsAside());
      // The guarded pointer lets the take-back do nothing when the group is gone; the set-aside
      // assets are then freed with the shared vector.
      Archive->OnNotCommitted([Group = TGuardedPtr<TVorlaneAssetsGroup>(this), Aside] {
        if (Group)
          Group->TakeAssetsBack(std::move(*Aside));
      });
      Fire(true, int(TVorlanePackageEvent::AssetClear), this);
      Fire(true, int(TVorlanePackageEvent::GroupClear), this);
      return;
    }
    // The sub-groups' entries were part of Entries, so their clearing here is in memory only.
    for (const auto& Asset : FOrder) {
      for (int I = 0; I < Asset->SubGroups().Count(); ++I)
        Asset->SubGroups().Items(I)->Clear(false);
      Asset->SubGroups().Clear();
    }
  }
  Fire(false, int(TVorlanePackageEvent::AssetClear), this);
  ClearAssets();
  Fire(true, int(TVorlanePackageEvent::AssetClear), this);
  Fire(true, int(TVorlanePackageEvent::GroupClear), this);
}

// Depth first: each sub-group's entries, its own descriptor included, come before the asset's
// descriptor and payload, and this group's descriptor comes last.
void TVorlaneAssetsGroup::CollectArchiveEntries(std::vector<std::string>& AEntries) const {
  for (const auto& Asset : FOrder) {
    for (int I = 0; I < Asset->SubGroups().Count(); ++I)
      Asset->SubGroups().Items(I)->CollectArchiveEntries(AEntries);
    AEntries.push_back(TVorlaneAsset::GetAssetJsonPath(Asset->GetArchivePath()));
    if (!Asset->Filename().empty())
      AEntries.push_back(Asset->GetArchivePath() + "/" + AssetNamePart(Asset->Filename()));
  }
  AEntries.push_back(GetGroupJsonPath(GetArchivePath()));
}

void TVorlaneAssetsGroup::Assign(const TPersistent* ASource) {
  const auto* Source = dynamic_cast<const TVorlaneAssetsGroup*>(ASource);
  // A source that is not a group goes to the base Assign.
  if (!Source) {
    TPersistent::Assign(ASource);
    return;
  }
  AssignFrom(Source->FDescr, Source->FAssetClass);
}

// Copies only the description and the class, never assets: the group's own assets are cleared, in
// memory only.
void TVorlaneAssetsGroup::AssignFrom(const std::string& ADescr, const TVorlaneAssetClass* AAssetClass) {
  Fire(false, int(TVorlanePackageEvent::GroupAssign), this);
  FDescr = ADescr;
  // The owner asset is the one whose sub-groups hold this group, never the source's:
  // that asset lives as long as this group, another one may not.
  FOwnerAsset = FCollection->AssetOwner();
  FAssetClass = AAssetClass;
  Fire(false, int(TVorlanePackageEvent::AssetClear), this);
  ClearAssets();
  Fire(true, int(TVorlanePackageEvent::AssetClear), this);
  Fire(true, int(TVorlanePackageEvent::GroupAssign), this);
}

std::string TVorlaneAssetsGroup::GetArchivePath() const {
  // The folder follows where the group lives, which is where opening reads it: a
  // package group lies at the top even when given an owner asset, else its saved
  // entries would land in that asset's folder beside its earlier ones at the top.
  const TVorlaneAsset* Owner = FCollection->AssetOwner();
  // For example, a top-level group "TEXTURE" gives "TEXTURE", while the sub-group "TEXTURE" of a
  // model in "MODEL" gives "MODEL/" + id + "/TEXTURE".
  return Owner ? Owner->GetArchivePath() + "/" + FDescr : FDescr;
}

void TVorlaneAssetsGroup::SaveToArchive(TVorlaneArchiveReference* AArchive) {
  if (!AArchive)
    return;
  TVorlaneArchiveSession Session(*AArchive, true);
  const std::string Folder = GetArchivePath();
  auto Json = ToJSON();
  WriteDescriptor(*AArchive, GetGroupJsonPath(Folder), *Json);
  // Saving an asset may touch the group again (its descriptor is there now).
  std::vector<TVorlaneAsset*> Assets;
  for (const auto& Asset : FOrder)
    Assets.push_back(Asset.get());
  for (TVorlaneAsset* Asset : Assets)
    Asset->SaveToArchive(AArchive, Folder);
}

TVorlaneAssetsGroup* TVorlaneAssetsGroup::CreateFromArchive(TVorlaneAssetsGroupCollection* ACollection,
                                                            TVorlaneArchiveReference* AArchive,
                                                            const std::string& AGroupPath) {
  // The owner asset is not set here; CreateFromArchive of an asset sets it after this returns.
  if (!AArchive || !ACollection)
    return nullptr;
  const std::string JsonPath = GetGroupJsonPath(AGroupPath);
  if (!AArchive->FileExists(JsonPath))
    return nullptr;
  const auto Value = ReadDescriptor(*AArchive, JsonPath);
  const TJSONObject* Json = Value ? Value->AsObjectOrNull() : nullptr;
  const TJSONValue* ClassName = Json ? Json->GetValue("AssetClass") : nullptr;
  const TVorlaneAssetClass* Class = ClassName && ClassName->IsString() ? FindAssetClass(ClassName->Value()) : nullptr;
  // A descriptor without a known "AssetClass" adds no group, so a group saved without a class is
  // not read back.
  if (!Class)
    return nullptr;
  TVorlaneAssetsGroup* Group = ACollection->Add();
  try {
    Group->Initialize(Class);
    // The folder name comes first; a "Descr" in the descriptor then overrides it. SplitArchivePath
    // gives at least one part, so back() is valid.
    Group->SetDisplayName(SplitArchivePath(AGroupPath).back());
    Group->FromJSON(*Json);
    // The name is also the group's folder: it must stay one safe path component.
    CheckSafeAssetFileName(Group->DisplayName());
  } catch (...) {
    // The half-built group is taken back out of the collection before the exception goes on.
    ACollection->Delete(ACollection->IndexOf(Group));
    throw;
  }
  return Group;
}

std::int64_t TVorlaneAssetsGroup::GetSize() const {
  // An estimate: the object itself, its map and 16 bytes per asset on top of the asset's own size.
  std::int64_t Result = std::int64_t(sizeof(*this)) + std::int64_t(sizeof(FById));
  for (const auto& Asset : FOrder)
    Result += 16 + Asset->GetSize();
  return Result;
}

std::unique_ptr<TJSONObject> TVorlaneAssetsGroup::ToJSON() const {
  auto Result = std::make_unique<TJSONObject>();
  // Id is the collection's item number, not a GUID.
  Result->AddPair("Id", FItemId);
  Result->AddPair("Descr", FDescr);
  Result->AddPair("Version", "1.3");
  if (FAssetClass)
    Result->AddPair("AssetClass", FAssetClass->QualifiedClassName());
  return Result;
}

void TVorlaneAssetsGroup::FromJSON(const TJSONObject& AValue) {
  // "Id" must be present, though its value is not used; "Descr" is optional.
  if (!AValue.GetValue("Id"))
    throw EVorlaneAssetsException("failed to read group from json - missing \"Id\" field");
  if (const TJSONValue* Descr = AValue.GetValue("Descr"))
    FDescr = Descr->Value();
}

std::string TVorlaneAssetsGroup::Log(const std::string& AIndent) {
  std::string Result = fmt::format("{}{} ({})\r\n", AIndent, FDescr, GetAssetClassName());
  for (const auto& Asset : FOrder)
    Result += Asset->Log(AIndent + AIndent);
  return Result;
}

// ---- TVorlaneAssetsGroupCollection

TVorlaneAssetsGroupCollection::~TVorlaneAssetsGroupCollection() { Clear(); }

TVorlaneAssetsPackage* TVorlaneAssetsGroupCollection::GetPackage() const {
  // Raises where FindPackage would return null.
  if (FPackageOwner)
    return FPackageOwner;
  if (!FAssetOwner)
    throw Exception("Unexpected group collection owner. Only package or asset allowed, but not assigned");
  if (!FAssetOwner->Group())
    throw Exception("Unexpected group collection owner. Asset owner set, but group not assigned");
  return FAssetOwner->Group()->GetPackage();
}

TVorlaneAssetsPackage* TVorlaneAssetsGroupCollection::FindPackage() const noexcept {
  if (FPackageOwner)
    return FPackageOwner;
  if (FAssetOwner && FAssetOwner->Group())
    return FAssetOwner->Group()->FindPackage();
  return nullptr;
}

TVorlaneAssetsGroup* TVorlaneAssetsGroupCollection::Add() {
  // Each Add takes the next item number.
  FItems.push_back(std::make_unique<TVorlaneAssetsGroup>(this, FNextId++));
  return FItems.back().get();
}

int TVorlaneAssetsGroupCollection::IndexOf(const TVorlaneAssetsGroup* AGroup) const {
  for (std::size_t I = 0; I < FItems.size(); ++I)
    if (FItems[I].get() == AGroup)
      return static_cast<int>(I);
  return -1;
}

void TVorlaneAssetsGroupCollection::Delete(int AIndex) {
  if (AIndex < 0 || AIndex >= Count())
    return;
  // Moved out and erased before it is freed, so the group's teardown sees a collection without it.
  std::unique_ptr<TVorlaneAssetsGroup> Group = std::move(FItems[static_cast<std::size_t>(AIndex)]);
  FItems.erase(FItems.begin() + AIndex);
  Group.reset();
}

void TVorlaneAssetsGroupCollection::Clear() {
  // Freed from the back, one at a time, each out of the list before its destructor runs.
  while (!FItems.empty()) {
    std::unique_ptr<TVorlaneAssetsGroup> Group = std::move(FItems.back());
    FItems.pop_back();
    Group.reset();
  }
}

void TVorlaneAssetsGroupCollection::Assign(const TVorlaneAssetsGroupCollection& ASource) {
  if (&ASource == this)
    return;
  // The source may lie below this collection (the sub-groups of one of its assets),
  // and the clearing frees it: what is copied is taken first.
  std::vector<std::pair<std::string, const TVorlaneAssetClass*>> Copies;
  // Names and classes are copied before Clear, which may free the source; assets are not copied.
  for (int I = 0; I < ASource.Count(); ++I)
    Copies.emplace_back(ASource.Items(I)->DisplayName(), ASource.Items(I)->AssetClass());
  Clear();
  for (const auto& [Descr, Class] : Copies)
    Add()->AssignFrom(Descr, Class);
}

} // namespace Vorlane
