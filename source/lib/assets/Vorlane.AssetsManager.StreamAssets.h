#pragma once
// Stream assets: payloads kept as raw bytes and stored unchanged in the package
// archive (sounds, videos, documents, dialogues, inventories, scripts, prefabs,
// skill sets). The system does not interpret them.

#include "Vorlane.AssetsManager.Asset.h"
#include "Vorlane.Platform.Streams.h"

namespace Vorlane {

class TVorlaneStreamAsset : public TVorlaneAsset {
  VORLANE_CLASS(TVorlaneStreamAsset, TVorlaneAsset)
  VORLANE_ASSET_CLASS(TVorlaneStreamAsset)
  using TVorlaneAsset::TVorlaneAsset;

  /// The payload bytes.
  TMemoryStream& Stream() noexcept { return FStream; }
  const TMemoryStream& Stream() const noexcept { return FStream; }

  /// Creates an asset of AClass in AGroup, imports it and enters it into the group.
  static TVorlaneAsset* ClassImportFromStream(const TVorlaneAssetClass* AClass, TVorlaneAssetsGroup* AGroup,
                                              const std::string& AFilename, TStream* AStream,
                                              TAssetImportFlags AFlags);
  /// Takes the payload from AStream's position to its end and writes the asset into
  /// its package's archive.
  void ImportFromStream(const std::string& AFilename, TStream* AStream, TAssetImportFlags AFlags) override;
  void SaveToArchive(TVorlaneArchiveReference* AArchive, const std::string& AGroupPath) override;
  void LoadFromArchive(TVorlaneArchiveReference* AArchive, const std::string& AAssetPath) override;
  std::int64_t GetSize() const override;

private:
  TMemoryStream FStream;
};

#define VORLANE_STREAM_ASSET(Class)                                                         \
  class Class : public TVorlaneStreamAsset {                                                \
    VORLANE_CLASS(Class, TVorlaneStreamAsset)                                               \
    VORLANE_ASSET_CLASS(Class)                                                              \
    using TVorlaneStreamAsset::TVorlaneStreamAsset;                                         \
    static int ClassGroupId();                                                              \
    static std::string ClassGroupDescr();                                                   \
    static const std::vector<std::string>& ClassSupportedExtensions();

VORLANE_STREAM_ASSET(TVorlaneAudioAsset)
};
VORLANE_STREAM_ASSET(TVorlaneVideoAsset)
};
VORLANE_STREAM_ASSET(TVorlaneMiscAsset)
};
VORLANE_STREAM_ASSET(TVorlaneDialogueAsset)
/// Dialogue payloads are not decoded: always null.
TObject* DialogueSystem() const noexcept { return nullptr; }
};
VORLANE_STREAM_ASSET(TVorlaneInventoryAsset)
/// Inventory payloads are not decoded: always null.
TObject* Inventory() const noexcept { return nullptr; }
};
VORLANE_STREAM_ASSET(TVorlaneScriptAsset)
};
VORLANE_STREAM_ASSET(TVorlanePrefabAsset)
};
VORLANE_STREAM_ASSET(TVorlaneSkillsAsset)
/// Skill payloads are not decoded: always null.
TObject* SkillSystem() const noexcept { return nullptr; }
};

#undef VORLANE_STREAM_ASSET

} // namespace Vorlane
