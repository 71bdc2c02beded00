#pragma once
// Assets and asset groups. An asset is one stored item of a package (a model, a
// texture, a sound ...) with a GUID identity, a file name and an extension; it lives
// in a group whose assets all share one asset class. A group belongs to a package or,
// as a sub-group, to an asset (a model keeps the files it brought along in its own
// sub-groups).
//
// Asset classes are described by metaclass objects (TVorlaneAssetClass) that answer
// the class-level questions (group id and name, extensions, import) without an
// instance. RegisterAssetClasses() makes the twelve classes known by name; it is
// called at start-up, never from a static initialiser.

#include "Vorlane.Platform.Classes.h"
#include "Vorlane.Platform.EnumSet.h"
#include "Vorlane.Platform.GuardedPtr.h"
#include "Vorlane.Platform.Guid.h"
#include "Vorlane.Platform.SysUtils.h"
#include "Vorlane.Platform.Event.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Vorlane {

class TStream;
class TJSONObject;
class TVorlaneAsset;
class TVorlaneAssetsGroup;
class TVorlaneAssetsGroupCollection;
class TVorlaneAssetsPackage;
class TVorlaneArchiveReference;

/// The assets module's errors; a silent abort, which the application's default error
/// display does not show.
class EVorlaneAssetsException : public EAbort {
public:
  using EAbort::EAbort;
};

enum class TAssetImportFlag : std::uint8_t { StrictFileName, Cached, Caching = Cached };
using TAssetImportFlags = TEnumSet<TAssetImportFlag>;
// Older names used by the definitions.
using TVorlaneAssetImportFlag = TAssetImportFlag;
using TVorlaneAssetImportFlags = TAssetImportFlags;

/// Group names by group id 0 to 9, and the names older packages use.
extern const std::array<const char*, 10> AssetGroupNames;
extern const std::array<const char*, 10> LegacyAssetGroupNames;

/// The metaclass of an asset class: its class-level operations and its constructor.
class TVorlaneAssetClass {
public:
  virtual ~TVorlaneAssetClass() = default;
  virtual const TClassInfo* ClassInfo() const = 0;
  const std::string& ClassName() const { return ClassInfo()->Name(); }
  std::string QualifiedClassName() const { return ClassInfo()->QualifiedClassName(); }
  bool InheritsFrom(const TVorlaneAssetClass* AOther) const {
    return AOther && ClassInfo()->InheritsFrom(AOther->ClassInfo());
  }

  /// The abstract answers of the base classes raise EAbstractError.
  virtual int GetGroupId() const = 0;
  virtual std::string GetGroupDescr() const = 0;
  /// Each with its leading dot, lower case.
  virtual const std::vector<std::string>& GetSupportedExtensions() const = 0;
  /// Exact comparison (callers pass lower case).
  bool IsExtensionSupported(std::string_view AExt) const;

  /// A new asset of this class for AGroup (which does not receive it).
  virtual std::unique_ptr<TVorlaneAsset> CreateAsset(TVorlaneAssetsGroup* AGroup) const = 0;
  /// Opens the file read-only and hands it to ImportFromStream.
  virtual TVorlaneAsset* ImportFromFile(TVorlaneAssetsGroup* AGroup, const std::string& AFilename,
                                        TAssetImportFlags AFlags) const;
  /// Creates an asset in AGroup, imports it and enters it into the group (no events).
  virtual TVorlaneAsset* ImportFromStream(TVorlaneAssetsGroup* AGroup, const std::string& AFilename, TStream* AStream,
                                          TAssetImportFlags AFlags) const = 0;

  /// The first of the ten group classes (group-id order) that lists AExt; null when none.
  static const TVorlaneAssetClass* GetSupportedAssetClass(std::string_view AExt);
};

/// The ten group classes, indexed by group id.
const std::array<const TVorlaneAssetClass*, 10>& AssetClassesByGroupId();
/// The asset class with this qualified name (module, ".", class); null for any other.
const TVorlaneAssetClass* FindAssetClass(std::string_view AName);
/// Registers the twelve asset classes with the class registry. Call once at start-up.
void RegisterAssetClasses();
void UnregisterAssetClasses();

/// The name part of a path: after the last "/", "\" or ":".
std::string AssetNamePart(std::string_view APath);
/// Whether AName can name an entry inside an asset folder: one non-empty path
/// component, not "." or "..", without "/", "\", ":" or control characters, and
/// well-formed UTF-8 (the archive stores entry names so and refuses others).
bool IsSafeAssetFileName(std::string_view AName);
/// Raises EVorlaneAssetsException unless IsSafeAssetFileName(AName).
void CheckSafeAssetFileName(std::string_view AName);
/// Whether an asset may keep AFilename: its name part, which names the payload's
/// entry, is a safe asset file name, and the whole name (which the descriptor keeps)
/// is well-formed UTF-8 without control characters, so it reads back as it was.
bool IsStorableAssetFileName(std::string_view AFilename);
/// Raises EVorlaneAssetsException unless IsStorableAssetFileName(AFilename).
void CheckStorableAssetFileName(std::string_view AFilename);
/// Compact JSON text in which every character outside printable ASCII is a \u escape.
std::string AsciiJsonText(const TJSONObject& AObject);

/// Declares the metaclass accessors of an asset class.
#define VORLANE_ASSET_CLASS(Class)                                                           \
public:                                                                                      \
  static const ::Vorlane::TVorlaneAssetClass* Class_();                                      \
  const ::Vorlane::TVorlaneAssetClass* AssetClass() const override { return Class_(); } \
  std::int64_t InstanceSize() const override { return sizeof(*this); }

template <class T>
class TVorlaneAssetClassOf final : public TVorlaneAssetClass {
public:
  const TClassInfo* ClassInfo() const override { return T::StaticClassInfo(); }
  int GetGroupId() const override { return T::ClassGroupId(); }
  std::string GetGroupDescr() const override { return T::ClassGroupDescr(); }
  const std::vector<std::string>& GetSupportedExtensions() const override { return T::ClassSupportedExtensions(); }
  std::unique_ptr<TVorlaneAsset> CreateAsset(TVorlaneAssetsGroup* AGroup) const override {
    return Create<T>(AGroup);
  }
  TVorlaneAsset* ImportFromStream(TVorlaneAssetsGroup* AGroup, const std::string& AFilename, TStream* AStream,
                                  TAssetImportFlags AFlags) const override {
    return T::ClassImportFromStream(this, AGroup, AFilename, AStream, AFlags);
  }
};

#define VORLANE_DEFINE_ASSET_CLASS(Class)                                                     \
  const ::Vorlane::TVorlaneAssetClass* Class::Class_() {                                     \
    static const ::Vorlane::TVorlaneAssetClassOf<Class> Meta;                                \
    return &Meta;                                                                            \
  }

/// One asset. Owned by its group's dictionary, or by its creator when standalone.
class TVorlaneAsset : public TPersistent {
  VORLANE_CLASS(TVorlaneAsset, TPersistent)
  static const TVorlaneAssetClass* Class_();
  virtual const TVorlaneAssetClass* AssetClass() const { return Class_(); }
  /// The object's own size in bytes.
  virtual std::int64_t InstanceSize() const { return sizeof(*this); }

  explicit TVorlaneAsset(TVorlaneAssetsGroup* AGroup = nullptr);
  ~TVorlaneAsset() override;

  // Class-level answers; the base class has none (EAbstractError).
  static int ClassGroupId();
  static std::string ClassGroupDescr();
  static const std::vector<std::string>& ClassSupportedExtensions();
  static TVorlaneAsset* ClassImportFromStream(const TVorlaneAssetClass* AClass, TVorlaneAssetsGroup* AGroup,
                                              const std::string& AFilename, TStream* AStream, TAssetImportFlags AFlags);

  TVorlaneAssetsGroupCollection& SubGroups() const noexcept { return *FSubGroups; }
  TVorlaneAssetsGroup* Group() const noexcept { return FGroup; }
  const TGUID& Id() const noexcept { return FId; }
  void SetId(const TGUID& AValue) noexcept { FId = AValue; }
  const std::string& Filename() const noexcept { return FFilename; }
  void SetFilename(std::string AValue) { FFilename = std::move(AValue); }
  const std::string& Extension() const noexcept { return FExtension; }
  void SetExtension(std::string AValue) { FExtension = std::move(AValue); }
  bool Cached() const noexcept { return FCached; }
  bool IsStandalone() const noexcept { return FIsStandalone; }
  void SetIsStandalone(bool AValue) noexcept { FIsStandalone = AValue; }
  bool ReadingFromArchive() const noexcept { return FReadingFromArchive > 0; }

  /// AOnFree runs as this asset is freed, whoever frees it (its group, a model that
  /// adopted it, a definition that owns it): those who only refer to the asset forget
  /// it there. One listener per key; a holder that goes first removes its own. The call
  /// pins the group the asset goes from: any other change goes through FreeLater.
  void AddFreeListener(const void* AKey, std::function<void()> AOnFree);
  void RemoveFreeListener(const void* AKey) noexcept;

  /// The asset's folder in the archive: the group folder, "/" and the braced GUID.
  virtual std::string GetArchivePath() const;
  static std::string GetAssetJsonPath(std::string_view APath) { return std::string(APath) + "/asset.json"; }
  /// Writes the descriptor (and the group's when missing) and the sub-groups.
  virtual void SaveToArchive(TVorlaneArchiveReference* AArchive, const std::string& AGroupPath);
  /// Reads the payload from the asset folder; the base has none.
  virtual void LoadFromArchive(TVorlaneArchiveReference* AArchive, const std::string& AAssetPath);
  /// Builds the asset described in AAssetPath, with its sub-assets; null when the
  /// folder describes none.
  static TVorlaneAsset* CreateFromArchive(TVorlaneArchiveReference* AArchive, TVorlaneAssetsGroup* AGroup,
                                          const std::string& AAssetPath);

  /// Opens the file read-only (EFOpenError when it cannot) and imports it.
  virtual void ImportFromFile(const std::string& AFilename, TAssetImportFlags AFlags);
  /// Reads the payload from AStream's current position; the base raises EAbstractError.
  virtual void ImportFromStream(const std::string& AFilename, TStream* AStream, TAssetImportFlags AFlags);
  /// Rewrites the asset in its package's archive, in one commit.
  virtual void UpdateInArchive();
  /// Rewrites only the asset's descriptor, in one commit, when the archive holds it.
  void UpdateDescriptorInArchive();
  /// Estimated memory use in bytes.
  virtual std::int64_t GetSize() const;
  [[nodiscard]] virtual std::unique_ptr<TJSONObject> ToJSON() const;
  virtual void FromJSON(const TJSONObject& AValue);

  TVorlaneAssetsGroup* AddSubGroup(const TVorlaneAssetClass* AClass);
  void RemoveSubGroup(int AIdx);
  void RemoveSubGroup(std::string_view ADescr);
  /// Null outside 0 .. count - 1.
  virtual TVorlaneAssetsGroup* GetSubGroup(int AIdx) const;
  TVorlaneAssetsGroup* GetSubGroup(std::string_view ADescr) const;
  int GetSubGroupIndex(std::string_view ADescr) const;
  int GetSubGroupIndex(const TVorlaneAssetsGroup* ASubGroup) const;
  TVorlaneAssetsGroup* GetSubGroupByExtension(std::string_view AExt) const;
  void ClearSubGroup(int AIdx);
  TVorlaneAsset* FindSubAsset(const std::string& AFilename, bool AStrictFilename) const;
  bool SubAssetExists(const std::string& AFilename, bool AStrictFilename) const {
    return FindSubAsset(AFilename, AStrictFilename) != nullptr;
  }
  TVorlaneAsset* AddSubAssetFromFile(const std::string& AFilename);
  TVorlaneAsset* GetSubAssetFromId(int ASubGroup, const TGUID& AId);
  TVorlaneAsset* GetSubAssetFromFile(int ASubGroup, const std::string& AFilename);
  TVorlaneAsset* GetSubAssetFromStream(int ASubGroup, const std::string& AFilename, TStream* AStream);

  std::string Log(const std::string& AIndent) const;

protected:
  friend class TVorlaneAssetsGroup;
  /// Where the payload of this asset lies in a group folder: <group>/<id>/<file name>.
  std::string PayloadPath(const std::string& AGroupPath) const;
  /// Replaces the archive entry APath by AData, read from its start.
  static void WritePayload(TVorlaneArchiveReference& AArchive, const std::string& APath, TStream& AData);
  /// Copies the payload of the asset stored in folder AAssetPath into AData.
  void ReadPayload(TVorlaneArchiveReference& AArchive, const std::string& AAssetPath, TStream& AData) const;

  bool FCached = false;
  std::unique_ptr<TVorlaneAssetsGroupCollection> FSubGroups;

private:
  // The group the asset is made for, which takes it (or the asset goes in the same
  // call): an asset read from an archive is made for the group it is read into, by the
  // asset class's factory, before the group adds it. Held weakly, as a caller's class
  // may make an asset for any group; null while a clearing in a caller's archive
  // session holds the asset aside.
  TGuardedPtr<TVorlaneAssetsGroup> FGroup;
  TGUID FId;
  std::string FFilename;
  std::string FExtension;
  bool FIsStandalone = false;
  int FReadingFromArchive = 0;
  struct TFreeListener {
    const void* Key; // compared only, never read through
    TEvent<void()> OnFree;
  };
  std::vector<TFreeListener> FFreeListeners;
};

/// A group of assets of one class, in a package or under an asset. Owns its assets.
class TVorlaneAssetsGroup : public TPersistent {
  VORLANE_CLASS(TVorlaneAssetsGroup, TPersistent)
  TVorlaneAssetsGroup(TVorlaneAssetsGroupCollection* ACollection, int AItemId);
  ~TVorlaneAssetsGroup() override;

  TVorlaneAssetsGroupCollection* Collection() const noexcept { return FCollection; }
  /// The collection's item number: 0, 1, 2 ... in order of insertion, never reused.
  int ItemId() const noexcept { return FItemId; }
  const std::string& DisplayName() const noexcept { return FDescr; }
  void SetDisplayName(std::string AValue) { FDescr = std::move(AValue); }
  const TVorlaneAssetClass* AssetClass() const noexcept { return FAssetClass; }
  void SetAssetClass(const TVorlaneAssetClass* AValue) noexcept { FAssetClass = AValue; }
  /// The asset the group is stored below: the one set, while it lives; else the
  /// asset whose sub-groups hold the group (none for a package group). A group whose
  /// owner went is thus stored, and read again, where its collection keeps it.
  TVorlaneAsset* OwnerAsset() const noexcept;
  /// Raises EVorlaneAssetsException for an asset of this group or of one below it:
  /// the group would lie inside its own folder.
  void SetOwnerAsset(TVorlaneAsset* AValue);
  void Initialize(const TVorlaneAssetClass* AAssetClass) { FAssetClass = AAssetClass; }

  /// The package of the group's collection; raises when there is none.
  virtual TVorlaneAssetsPackage* GetPackage() const;
  /// As GetPackage, null where it would raise.
  TVorlaneAssetsPackage* FindPackage() const noexcept;
  // The name the definitions use.
  TVorlaneAssetsPackage* Package() const { return GetPackage(); }
  int GetGroupIndex() const;
  std::string GetAssetClassName();
  void SetAssetClassName(std::string_view AName);

  int Count() const noexcept { return static_cast<int>(FOrder.size()); }
  /// Assets in enumeration (insertion) order.
  TVorlaneAsset* Assets(int AIndex) const { return FOrder.at(static_cast<std::size_t>(AIndex)).get(); }
  TVorlaneAsset* GetAssetFromId(const TGUID& AId) const;
  TVorlaneAsset* FindAssetByFilename(const std::string& AFilename, bool AStrictFilename) const;
  TVorlaneAsset* GetAssetFromFile(const std::string& AFilename, bool AStrictFilename);
  TVorlaneAsset* GetAssetFromStream(const std::string& AFilename, TStream* AStream, bool AStrictFilename);
  /// Takes AAsset over when true; false (and AAsset stays with the caller) for a
  /// GUID already present; raises for an asset of another class.
  bool AddAsset(std::unique_ptr<TVorlaneAsset>& AAsset);
  TVorlaneAsset* AddEmptyAsset(const std::string& AFileName, bool AStrictFileName);
  virtual TVorlaneAsset* AddEmptyAsset(const TGUID& AId);
  /// Enters AAsset under its id without events or checks (class-level imports).
  TVorlaneAsset* InsertAsset(std::unique_ptr<TVorlaneAsset> AAsset);
  /// Removes and frees the asset with this id, with its events. Refused while one of
  /// the package's events runs (EInvalidOperation).
  void RemoveAsset(const TGUID& AId);
  void Clear(bool ADeleteInArchive);
  void Delete() { Clear(true); }
  /// Takes the source group's name and class, not its assets; the owner asset stays
  /// the one whose sub-groups hold this group.
  void Assign(const TPersistent* ASource) override;

  std::string GetArchivePath() const;
  static std::string GetGroupJsonPath(std::string_view APath) { return std::string(APath) + "/group.json"; }
  void SaveToArchive(TVorlaneArchiveReference* AArchive);
  /// Creates the group described by AGroupPath/group.json in ACollection; null when
  /// the entry is missing, is no JSON object or names no registered asset class.
  static TVorlaneAssetsGroup* CreateFromArchive(TVorlaneAssetsGroupCollection* ACollection,
                                                TVorlaneArchiveReference* AArchive, const std::string& AGroupPath);
  std::int64_t GetSize() const;
  [[nodiscard]] std::unique_ptr<TJSONObject> ToJSON() const;
  void FromJSON(const TJSONObject& AValue);
  std::string Log(const std::string& AIndent);

private:
  friend class TVorlaneAssetsGroupCollection;
  // Its rollback takes out what the operation added, also inside a package event.
  friend class TVorlanePackageOperation;
  void Fire(bool AAfter, int AEvent, TObject* AItem);
  /// RemoveAsset without the refusal.
  void DropAsset(const TGUID& AId);
  void ClearAssets();
  /// Takes every asset out, with the events of its removal, without freeing it: while
  /// set aside, an asset names no group (and so no package).
  std::vector<std::unique_ptr<TVorlaneAsset>> SetAssetsAside();
  /// Puts assets set aside back, ahead of those the group holds now.
  void TakeAssetsBack(std::vector<std::unique_ptr<TVorlaneAsset>> AAssets);
  /// The entries a clearing that deletes in the archive removes: every asset's
  /// descriptor and payload, with its sub-groups' entries, and this group's descriptor.
  void CollectArchiveEntries(std::vector<std::string>& AEntries) const;
  void AssignFrom(const std::string& ADescr, const TVorlaneAssetClass* AAssetClass);
  // The collection owns this group, and the owner asset the collection: both outlive it.
  TVorlaneAssetsGroupCollection* FCollection;
  int FItemId;
  std::string FDescr;
  // Set by the asset that adds the group, by an assignment or by a caller, who may
  // name any asset: it can go while the group lives.
  TGuardedPtr<TVorlaneAsset> FOwnerAsset;
  const TVorlaneAssetClass* FAssetClass = nullptr; // a static class object, alive for the process
  std::vector<std::unique_ptr<TVorlaneAsset>> FOrder;
  // Entries of FOrder, taken out as they leave it.
  std::map<std::array<std::uint8_t, 16>, TGuardedPtr<TVorlaneAsset>> FById;
};

/// The groups of a package or the sub-groups of an asset. An object, so that the
/// package events can name it as their item.
class TVorlaneAssetsGroupCollection : public TObject {
  VORLANE_CLASS(TVorlaneAssetsGroupCollection, TObject)
public:
  explicit TVorlaneAssetsGroupCollection(TVorlaneAssetsPackage* AOwner) : FPackageOwner(AOwner) {}
  explicit TVorlaneAssetsGroupCollection(TVorlaneAsset* AOwner) : FAssetOwner(AOwner) {}
  ~TVorlaneAssetsGroupCollection();
  TVorlaneAssetsGroupCollection(const TVorlaneAssetsGroupCollection&) = delete;
  TVorlaneAssetsGroupCollection& operator=(const TVorlaneAssetsGroupCollection&) = delete;

  TVorlaneAssetsPackage* PackageOwner() const noexcept { return FPackageOwner; }
  TVorlaneAsset* AssetOwner() const noexcept { return FAssetOwner; }
  /// The owning package, or the package of the owning asset's group. Raises
  /// "Unexpected group collection owner ..." when there is none.
  TVorlaneAssetsPackage* GetPackage() const;
  TVorlaneAssetsPackage* FindPackage() const noexcept;

  int Count() const noexcept { return static_cast<int>(FItems.size()); }
  TVorlaneAssetsGroup* Items(int AIndex) const { return FItems.at(static_cast<std::size_t>(AIndex)).get(); }
  TVorlaneAssetsGroup* Add();
  int IndexOf(const TVorlaneAssetsGroup* AGroup) const;
  void Delete(int AIndex);
  void Clear();
  /// Refills the collection with groups that copy name, owner asset and class of ASource's.
  void Assign(const TVorlaneAssetsGroupCollection& ASource);

private:
  // The package sets FPackageOwner itself as it takes the collection in or sets it
  // aside (groups set aside by a clearing name no package until they are taken back).
  friend class TVorlaneAssetsPackage;
  // The package or asset that owns this collection, so it outlives it.
  TVorlaneAssetsPackage* FPackageOwner = nullptr;
  TVorlaneAsset* FAssetOwner = nullptr;
  std::vector<std::unique_ptr<TVorlaneAssetsGroup>> FItems;
  int FNextId = 0;
};

} // namespace Vorlane
