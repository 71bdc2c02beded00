/*
 * Registers the stream asset classes and moves their payload bytes between a source stream, an
 * in-memory copy and the package archive without decoding them. A local macro generates each
 * concrete class and fixes its group id, its group description and the extensions it accepts. An
 * import runs ClassImportFromStream and then ImportFromStream. That step checks the name and
 * extension, copies the bytes into FStream and, when the asset's group belongs to a package,
 * writes the asset into that package's archive at once. LoadFromArchive refills FStream from an
 * archive entry, and every copy leaves FStream at position 0.
 */
#include "Vorlane.AssetsManager.StreamAssets.h"

#include "Vorlane.AssetsManager.Archive.h"

#include "Vorlane.Platform.IOUtils.h"

#include <fmt/format.h>

#include <cctype>

namespace Vorlane {

VORLANE_DEFINE_CLASS(TVorlaneStreamAsset, TVorlaneAsset, "Vorlane.AssetsManager") {}
VORLANE_DEFINE_ASSET_CLASS(TVorlaneStreamAsset)

#define VORLANE_DEFINE_STREAM_ASSET(Class, Id, Descr, ...)                                  \
  VORLANE_DEFINE_CLASS(Class, TVorlaneStreamAsset, "Vorlane.AssetsManager") {}             \
  VORLANE_DEFINE_ASSET_CLASS(Class)                                                         \
  int Class::ClassGroupId() { return Id; }                                                  \
  std::string Class::ClassGroupDescr() { return Descr; }                                    \
  const std::vector<std::string>& Class::ClassSupportedExtensions() {                       \
    static const std::vector<std::string> Extensions = {__VA_ARGS__};                       \
    return Extensions;                                                                      \
  }

VORLANE_DEFINE_STREAM_ASSET(TVorlaneAudioAsset, 2, "AUDIO", ".aiff", ".asf", ".asx", ".dls", ".flac", ".fsb", ".it",
                            ".m3u", ".midi", ".mod", ".mp2", ".mp3", ".ogg", ".pls", ".s3m", ".vag", ".wav", ".wax",
                            ".wma", ".xm", ".xma")
VORLANE_DEFINE_STREAM_ASSET(TVorlaneVideoAsset, 3, "VIDEO", ".mp4", ".mpg", ".mpeg")
VORLANE_DEFINE_STREAM_ASSET(TVorlaneMiscAsset, 4, "MISC", ".txt", ".json", ".xml", ".pdf")
VORLANE_DEFINE_STREAM_ASSET(TVorlaneDialogueAsset, 5, "DIALOGUE", ".dlg", ".dia")
VORLANE_DEFINE_STREAM_ASSET(TVorlaneInventoryAsset, 6, "INVENTORY", ".iff")
VORLANE_DEFINE_STREAM_ASSET(TVorlaneScriptAsset, 7, "SCRIPT", ".pas")
VORLANE_DEFINE_STREAM_ASSET(TVorlanePrefabAsset, 8, "PREFAB", ".prefab", ".prefabz")
VORLANE_DEFINE_STREAM_ASSET(TVorlaneSkillsAsset, 9, "SKILLS", ".ssf")

#undef VORLANE_DEFINE_STREAM_ASSET

TVorlaneAsset* TVorlaneStreamAsset::ClassImportFromStream(const TVorlaneAssetClass* AClass, TVorlaneAssetsGroup* AGroup,
                                                          const std::string& AFilename, TStream* AStream,
                                                          TAssetImportFlags AFlags) {
  // A null group or stream yields null before any asset is created, so nothing is inserted into
  // the group.
  if (!AGroup || !AStream)
    return nullptr;
  // The asset stays in a unique_ptr until the import returns, so an exception from
  // ImportFromStream frees it and only a completed import reaches the group.
  std::unique_ptr<TVorlaneAsset> Asset = AClass->CreateAsset(AGroup);
  Asset->ImportFromStream(AFilename, AStream, AFlags);
  return AGroup->InsertAsset(std::move(Asset));
}

void TVorlaneStreamAsset::ImportFromStream(const std::string& AFilename, TStream* AStream, TAssetImportFlags) {
  if (AFilename.empty())
    throw EVorlaneAssetsException("AssetsManager.AudioAsset - filename empty");
  // Only the name part of the path is checked and kept as the filename; any folders in AFilename
  // are dropped.
  const std::string Name = AssetNamePart(AFilename);
  CheckSafeAssetFileName(Name);
  std::string Ext = ExtractFileExt(Name);
  // An extension that is missing, or is "." alone, fails here because it needs at least one
  // character after the dot.
  if (Ext.size() < 2 || Ext[0] != '.')
    throw EVorlaneAssetsException("AssetsManager.AudioAsset exception - invalid file extension");
  // Lowercased before the lookup, so ".OGG" is stored and matched as ".ogg".
  for (char& C : Ext)
    C = static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
  // AssetClass() resolves to the concrete class, so ".mp4" passes for a video asset but throws for
  // an audio asset.
  if (!AssetClass()->IsExtensionSupported(Ext))
    throw EVorlaneAssetsException(fmt::format("AssetsManager.AudioAsset - unsupported file format \"{}\"", Ext));
  SetFilename(Name);
  SetExtension(Ext);
  // Cleared first, so a repeated import replaces the payload instead of appending to it.
  FStream.Clear();
  // With a null stream the payload stays empty; ClassImportFromStream never passes one.
  if (AStream)
    CopyRestOfStream(*AStream, FStream);
  FStream.SetPosition(0);
  FCached = true;
  // Without a group, or without a package above it, the bytes stay only in memory.
  if (Group()) {
    TVorlaneAssetsPackage* Package = Group()->FindPackage();
    if (Package)
      SaveToArchive(Package->GetArchive(), Group()->GetArchivePath());
  }
}

void TVorlaneStreamAsset::SaveToArchive(TVorlaneArchiveReference* AArchive, const std::string& AGroupPath) {
  if (!AArchive)
    return;
  // One session spans both the base descriptor write and the payload write.
  TVorlaneArchiveSession Session(*AArchive, true);
  TVorlaneAsset::SaveToArchive(AArchive, AGroupPath);
  // The payload goes through a temporary copy, and the rewind before it lets the copy start at
  // byte 0 wherever FStream was left; the rewind after it leaves FStream ready for readers.
  TMemoryStream Copy;
  FStream.SetPosition(0);
  CopyRestOfStream(FStream, Copy);
  FStream.SetPosition(0);
  WritePayload(*AArchive, PayloadPath(AGroupPath), Copy);
}

void TVorlaneStreamAsset::LoadFromArchive(TVorlaneArchiveReference* AArchive, const std::string& AAssetPath) {
  if (!AArchive)
    return;
  TMemoryStream Data;
  // The bytes are read into a temporary first, so FStream keeps its old contents if ReadPayload
  // throws.
  ReadPayload(*AArchive, AAssetPath, Data);
  FStream.Clear();
  CopyRestOfStream(Data, FStream);
  FStream.SetPosition(0);
}

// Adds the payload size to the base size; a 1000-byte payload adds 1000.
std::int64_t TVorlaneStreamAsset::GetSize() const { return TVorlaneAsset::GetSize() + FStream.Size(); }

} // namespace Vorlane
