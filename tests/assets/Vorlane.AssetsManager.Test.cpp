/*
 * Tests for the asset manager: the registry that maps group ids and extensions to asset classes,
 * the ten standard groups of a new package, stream imports that write into the package's archive,
 * the events groups raise, texture decoding, model sub-groups, ASCII descriptors and the loader's
 * texture size limit. The TAssetsTest fixture registers the asset formats and then adds an empty
 * package "pkg" to a manager owned by the test, so each TEST_F starts from an untouched package.
 * The plain TEST cases build assets with no package at all.
 */
#include "Vorlane.AssetsManager.Archive.h"
#include "Vorlane.AssetsManager.ModelAsset.h"
#include "Vorlane.AssetsManager.StreamAssets.h"
#include "Vorlane.AssetsManager.TextureAsset.h"
#include "Vorlane.AssetsTestSupport.h"
#include "Vorlane.Loader.h"

#include "Vorlane.Platform.Graphics.h"
#include "Vorlane.Platform.Json.h"
#include "Vorlane.Platform.Log.h"
#include "Vorlane.Platform.NetEncoding.h"

#include "Vorlane.TestSupport.h"

#include <gtest/gtest.h>

namespace Vorlane {
namespace {

using Testing::StreamText;
using Testing::TextStream;

// Package is set only in SetUp, from the manager declared just above it, so each test sees its own
// fresh package.
class TAssetsTest : public ::testing::Test {
protected:
  void SetUp() override {
    Testing::RegisterAssetFormats();
    Package = Manager.AddEmptyPackage("pkg");
  }
  TVorlaneAssetsManager Manager{nullptr};
  TVorlaneAssetsPackage* Package = nullptr;
};

// Group ids 0 to 9 map, in order, to classes whose descriptions match AssetGroupNames. Lookup by
// qualified name needs the full "Vorlane.AssetsManager." prefix: a bare class name or another
// prefix yields nullptr. The abstract base class throws EAbstractError for a group id.
TEST(TVorlaneAssetClass, AnswersGroupsAndExtensionsWithoutAnInstance) {
  const auto& Classes = AssetClassesByGroupId();
  for (int Id = 0; Id < 10; ++Id) {
    EXPECT_EQ(Classes[std::size_t(Id)]->GetGroupId(), Id);
    EXPECT_EQ(Classes[std::size_t(Id)]->GetGroupDescr(), AssetGroupNames[std::size_t(Id)]);
  }
  EXPECT_EQ(TVorlaneTextureAsset::Class_()->GetSupportedExtensions().size(), 9u);
  EXPECT_EQ(TVorlaneModelAsset::Class_()->GetSupportedExtensions().back(), ".skp");
  EXPECT_EQ(TVorlaneAudioAsset::Class_()->GetSupportedExtensions().size(), 21u);
  // Extension matching here is exact: ".MP4" is not taken as supported by the video class.
  EXPECT_FALSE(TVorlaneVideoAsset::Class_()->IsExtensionSupported(".MP4"));
  EXPECT_EQ(TVorlaneAssetClass::GetSupportedAssetClass(".tga"), TVorlaneTextureAsset::Class_());
  EXPECT_EQ(TVorlaneAssetClass::GetSupportedAssetClass(".pas"), TVorlaneScriptAsset::Class_());
  EXPECT_EQ(TVorlaneAssetClass::GetSupportedAssetClass(".doc"), nullptr);
  EXPECT_THROW((void)TVorlaneAsset::Class_()->GetGroupId(), EAbstractError);
  EXPECT_EQ(FindAssetClass("Vorlane.AssetsManager.TVorlaneAudioAsset"), TVorlaneAudioAsset::Class_());
  EXPECT_EQ(FindAssetClass("Vorlane.AssetsManager.TVorlaneStreamAsset"), TVorlaneStreamAsset::Class_());
  EXPECT_EQ(FindAssetClass("Other.TVorlaneAudioAsset"), nullptr);
  EXPECT_EQ(FindAssetClass("TVorlaneAudioAsset"), nullptr);
}

// The standard groups are named by their index in AssetGroupNames. Extension lookup on a package
// finds ".PNG" in group 1. A group's JSON keeps the key order Id, Descr, Version, AssetClass.
TEST_F(TAssetsTest, PackageStartsWithTheTenStandardGroups) {
  ASSERT_EQ(Package->Groups().Count(), 10);
  for (int I = 0; I < 10; ++I)
    EXPECT_EQ(Package->GetGroup(I)->DisplayName(), AssetGroupNames[std::size_t(I)]);
  EXPECT_EQ(Package->GetGroup(2)->GetAssetClassName(), "TVorlaneAudioAsset");
  EXPECT_EQ(Package->GetGroupByExtension(".PNG"), Package->GetGroup(1));
  const std::string Json = Package->GetGroup(2)->ToJSON()->ToString();
  EXPECT_EQ(Json, R"({"Id":2,"Descr":"AUDIO","Version":"1.3","AssetClass":"Vorlane.AssetsManager.TVorlaneAudioAsset"})");
}

// A group added after the ten standard ones takes its class from the index of its display name in
// AssetGroupNames. A name not in the list gives the base class name and a null class.
TEST_F(TAssetsTest, GroupClassNamesFollowTheIndexAndTheRegistry) {
  TVorlaneAssetsGroup* Extra = Package->Groups().Add();
  Extra->SetDisplayName("TEXTURE");
  EXPECT_EQ(Extra->GetAssetClassName(), "TVorlaneTextureAsset"); // the name's index is 1
  TVorlaneAssetsGroup* Other = Package->Groups().Add();
  Other->SetDisplayName("OTHER");
  EXPECT_EQ(Other->GetAssetClassName(), "TVorlaneAsset");
  EXPECT_EQ(Other->AssetClass(), nullptr);
  Other->SetAssetClassName("TVorlaneAudioAsset");
  EXPECT_EQ(Other->AssetClass(), TVorlaneAudioAsset::Class_());
  // TComponent is registered only around the call, so the name resolves to a class that is not an
  // asset class; the group keeps the audio class it had before.
  RegisterClass(TComponent::StaticClassInfo());
  Other->SetAssetClassName("TComponent"); // registered, but no asset class
  UnRegisterClass(TComponent::StaticClassInfo());
  EXPECT_EQ(Other->AssetClass(), TVorlaneAudioAsset::Class_());
  // A name that resolves to no class at all falls back to the base asset class rather than to
  // nullptr.
  Other->SetAssetClassName("TNoSuchClass");
  EXPECT_EQ(Other->AssetClass(), TVorlaneAsset::Class_());
}

// Importing from a stream stores the payload from the stream's current position, keeps only the
// part of the name after the last backslash, lower-cases the extension and writes the archive
// entries at once, with no save.
TEST_F(TAssetsTest, StreamImportTakesTheNamePartAndWritesTheArchiveAtOnce) {
  auto Data = TextStream("0123456789");
  Data.SetPosition(4); // the payload starts at the stream's position
  TVorlaneAsset* Asset = Package->GetAssetFromStream(2, "C:\\Music\\Theme.MP3", &Data);
  ASSERT_NE(Asset, nullptr);
  EXPECT_EQ(Asset->Filename(), "Theme.MP3");
  EXPECT_EQ(Asset->Extension(), ".mp3");
  EXPECT_TRUE(Asset->Cached());
  EXPECT_EQ(StreamText(static_cast<TVorlaneAudioAsset*>(Asset)->Stream()), "456789");
  const std::string Folder = "AUDIO/" + Asset->Id().ToString();
  TVorlaneArchiveReference* Archive = Package->GetArchive();
  EXPECT_TRUE(Archive->FileExists(Folder + "/asset.json"));
  EXPECT_TRUE(Archive->FileExists(Folder + "/Theme.MP3"));
  EXPECT_TRUE(Archive->FileExists("audio/GROUP.json")); // lookups ignore ASCII case
  // With the second argument false, only the file name part has to match; with true, the whole
  // path must match, and "/other/" does not.
  EXPECT_EQ(Package->FindAsset("/other/Theme.MP3", false), Asset);
  EXPECT_EQ(Package->FindAsset("/other/Theme.MP3", true), nullptr);
  EXPECT_EQ(Package->FindAssetByArchivePath(Folder + "/Theme.MP3"), Asset);
  EXPECT_EQ(Package->FindAssetByArchivePath(Folder), nullptr);
  // In the expected size, 6 is the length of the payload "456789" and 9 is the length of
  // "Theme.MP3".
  EXPECT_EQ(Asset->GetSize(), std::int64_t(sizeof(TVorlaneAudioAsset)) + 2 * 9 + 6);

  // Re-importing a shorter file leaves exactly the new bytes.
  auto Shorter = TextStream("ab");
  // The old payload is replaced, not overwritten in place: "ab" does not leave "6789" behind it.
  Asset->ImportFromStream("Theme.MP3", &Shorter, {});
  EXPECT_EQ(StreamText(static_cast<TVorlaneAudioAsset*>(Asset)->Stream()), "ab");
}

// Each bad name is refused with its own message: an empty name, no extension, an extension no
// class supports, and a name whose last part is "..".
TEST_F(TAssetsTest, StreamImportRefusesBadNames) {
  auto Data = TextStream("x");
  TVorlaneMiscAsset Asset(Package->GetGroup(4));
  const std::pair<const char*, const char*> Cases[] = {
      {"", "AssetsManager.AudioAsset - filename empty"},
      {"README", "AssetsManager.AudioAsset exception - invalid file extension"},
      {"notes.doc", "AssetsManager.AudioAsset - unsupported file format \".doc\""},
      {"dir/..", "invalid asset file name \"..\""},
  };
  for (const auto& [Name, Message] : Cases) {
    SCOPED_TRACE(Name);
    Testing::ExpectThrowsWithMessage<EVorlaneAssetsException>([&] { Asset.ImportFromStream(Name, &Data, {}); },
                                                              Message);
  }
  // A dialogue asset built with no arguments has no dialogue system.
  TVorlaneDialogueAsset Dialogue;
  EXPECT_EQ(Dialogue.DialogueSystem(), nullptr);
}

// AddAsset takes ownership on success and leaves the unique_ptr null. For an asset whose id is
// already in the group it returns false, keeps the pointer with the caller, writes one log line
// and raises no second AssetAdd event.
TEST_F(TAssetsTest, AddAssetChecksClassAndIdentity) {
  TVorlaneAssetsGroup* Audio = Package->GetGroup(2);
  std::vector<TVorlanePackageEvent> Events;
  Package->OnModifyAfter = [&](TObject*, TVorlanePackageEvent AEvent, TObject*) { Events.push_back(AEvent); };
  std::unique_ptr<TVorlaneAsset> First = Create<TVorlaneAudioAsset>(Audio);
  const TGUID Id = First->Id();
  EXPECT_TRUE(Audio->AddAsset(First));
  EXPECT_EQ(First, nullptr);
  std::unique_ptr<TVorlaneAsset> Twin = Create<TVorlaneAudioAsset>(Audio);
  Twin->SetId(Id);
  std::vector<std::string> Lines;
  const int Sink = Log::AddSink([&](std::string_view ALine) { Lines.emplace_back(ALine); });
  EXPECT_FALSE(Audio->AddAsset(Twin));
  Log::RemoveSink(Sink);
  EXPECT_NE(Twin, nullptr);
  EXPECT_EQ(Lines.size(), 1u);
  EXPECT_EQ(Events, std::vector<TVorlanePackageEvent>{TVorlanePackageEvent::AssetAdd});
  // An asset of another class is refused with an exception naming both qualified classes.
  std::unique_ptr<TVorlaneAsset> Video = Create<TVorlaneVideoAsset>(Audio);
  Testing::ExpectThrowsWithMessage<EVorlaneAssetsException>(
      [&] { Audio->AddAsset(Video); },
      "failed to add existing asset - invalid group class Vorlane.AssetsManager.TVorlaneAudioAsset <> "
      "Vorlane.AssetsManager.TVorlaneVideoAsset");
  // Group index 12 is past the ten groups, so the id lookup throws instead of returning nullptr.
  Testing::ExpectThrowsWithMessage<EVorlaneAssetsException>(
      [&] { Package->GetAssetFromId(12, Id); },
      "invalid group name \"12\" for asset \"" + Id.ToString() + "\"");
  EXPECT_THROW(Audio->AddEmptyAsset(Id), EListError);

  // Assign copies the group's name, but none of its assets.
  TVorlaneAssetsGroup* Copy = Package->Groups().Add();
  Copy->Assign(Audio);
  EXPECT_EQ(Copy->DisplayName(), "AUDIO");
  EXPECT_EQ(Copy->Count(), 0);
  // The handler captures the local Events vector, so it is cleared before the test returns.
  Package->OnModifyAfter = nullptr;
}

// Every group operation tells the package before and after, with the item it is about.
TEST_F(TAssetsTest, GroupOperationsReportBeforeAndAfterToThePackage) {
  using E = TVorlanePackageEvent;
  // After tells an after event from a before event; Item is the object the event carries, compared
  // by address.
  struct TSeen {
    bool After;
    E Event;
    const TObject* Item;
    bool operator==(const TSeen&) const = default;
  };
  std::vector<TSeen> Seen;
  Package->OnModifyBefore = [&](TObject* ASender, E AEvent, TObject* AItem) {
    EXPECT_EQ(ASender, Package);
    Seen.push_back({false, AEvent, AItem});
  };
  Package->OnModifyAfter = [&](TObject*, E AEvent, TObject* AItem) { Seen.push_back({true, AEvent, AItem}); };
  TVorlaneAssetsGroup* Audio = Package->GetGroup(2);

  auto Data = TextStream("tune");
  TVorlaneAsset* Tune = Audio->GetAssetFromStream("tune.wav", &Data, false);
  ASSERT_NE(Tune, nullptr);
  // The before event of an add has no item yet; the after event carries the new asset.
  EXPECT_EQ(Seen, (std::vector<TSeen>{{false, E::AssetAdd, nullptr}, {true, E::AssetAdd, Tune}}));

  Seen.clear();
  // Asking to add a group for a class the package already holds returns the existing group and
  // raises only the before event.
  EXPECT_EQ(Package->AddGroup(TVorlaneAudioAsset::Class_()), Audio); // exists: no after event
  EXPECT_EQ(Seen, (std::vector<TSeen>{{false, E::GroupAdd, nullptr}}));

  Seen.clear();
  Audio->Clear(false);
  // Clear nests its events: the before events run from the group clear down to each asset's
  // removal, and the after events come back out in reverse order; the after event of a removal
  // carries nullptr.
  EXPECT_EQ(Seen, (std::vector<TSeen>{{false, E::GroupClear, Audio},
                                      {false, E::AssetClear, Audio},
                                      {false, E::AssetRemove, Tune},
                                      {true, E::AssetRemove, nullptr},
                                      {true, E::AssetClear, Audio},
                                      {true, E::GroupClear, Audio}}));
  // Both handlers capture locals of this test and are reset before it ends.
  Package->OnModifyBefore = nullptr;
  Package->OnModifyAfter = nullptr;
}

// Packages from other writers store re-encoded pictures under the imported name
// (PNG bytes in "wood.tga"): the payload's content decides, its name only when the
// content has no signature (TGA, covered above).
TEST_F(TAssetsTest, TexturePayloadsDecodeByContentBeforeTheirName) {
  // Each name carries an extension of one format while its bytes are a file of another format.
  const std::pair<const char*, const char*> Cases[] = {
      {"wood.tga", "platform/rgba3x2.png"}, {"stone.dds", "platform/rgba3x2.tif"}, {"leaf.jpg", "platform/rgba3x2.bmp"}};
  for (const auto& [Name, File] : Cases) {
    SCOPED_TRACE(Name);
    TMemoryStream Data;
    Data.LoadFromFile(Testing::TestDataPath(File));
    auto* Asset = static_cast<TVorlaneTextureAsset*>(Package->GetAssetFromStream(1, Name, &Data));
    ASSERT_NE(Asset, nullptr);
    std::shared_ptr<TBitmap> Bitmap = Asset->GetBitmap();
    ASSERT_TRUE(Bitmap);
    // The same pixel is expected whichever format the bytes came in, so each source file decodes
    // to one picture.
    EXPECT_EQ(Bitmap->GetPixel(2, 1), 0xFF0A141Eu);
    // A second package reads the same payload from the archive alone.
    TMemoryStream Saved;
    // The package is saved to memory and loaded into a second manager, so the bitmap there can
    // come only from the archived payload.
    Package->SaveToStream(Saved);
    Saved.SetPosition(0);
    TVorlaneAssetsManager OtherManager(nullptr);
    TVorlaneAssetsPackage* Other = OtherManager.AddEmptyPackage("other");
    Other->LoadFromStream(Saved);
    auto* Loaded = static_cast<TVorlaneTextureAsset*>(Other->GetAssetFromId(1, Asset->Id()));
    ASSERT_NE(Loaded, nullptr);
    ASSERT_TRUE(Loaded->GetBitmap());
    EXPECT_EQ(Loaded->GetBitmap()->Width(), Bitmap->Width());
  }
}

// Bytes that decode to no picture are refused before anything reaches the archive:
// neither the group nor the package, saved and reopened, holds the asset.
TEST_F(TAssetsTest, ATextureThatCannotBeDecodedIsNotImported) {
  // The archive's entry count before the import; a refused texture must leave it unchanged.
  const std::size_t Entries = Package->GetArchive()->GetFileNames().size();
  auto Garbage = TextStream("\x89PNG\r\n\x1a\n but nothing of a picture follows");
  EXPECT_ANY_THROW(Package->GetAssetFromStream(1, "broken.png", &Garbage));
  EXPECT_EQ(Package->GetGroup(1)->Count(), 0);
  EXPECT_EQ(Package->GetArchive()->GetFileNames().size(), Entries);

  TMemoryStream Saved;
  Package->SaveToStream(Saved);
  Saved.SetPosition(0);
  TVorlaneAssetsManager OtherManager(nullptr);
  TVorlaneAssetsPackage* Other = OtherManager.AddEmptyPackage("other");
  Other->LoadFromStream(Saved);
  // The reopened package must not hold the refused asset under its group or by its name.
  EXPECT_EQ(Other->GetGroup(1)->Count(), 0);
  EXPECT_EQ(Other->FindAsset("broken.png", false), nullptr);
}

// A model asset brings ten sub-groups named like the package groups; index 10 is out of range and
// yields nullptr. Sub-group archive paths sit under MODEL/<id>/.
TEST_F(TAssetsTest, ModelAssetsBringTenSubGroups) {
  TVorlaneModelAsset Asset(Package->GetGroup(0));
  ASSERT_EQ(Asset.SubGroups().Count(), 10);
  EXPECT_EQ(Asset.GetSubGroup(1)->DisplayName(), "TEXTURE");
  EXPECT_EQ(Asset.GetSubGroup(9)->DisplayName(), "SKILLS");
  EXPECT_EQ(Asset.GetSubGroup(10), nullptr);
  EXPECT_EQ(Asset.GetSubGroup(1)->GetArchivePath(), "MODEL/" + Asset.Id().ToString() + "/TEXTURE");
  // A name with no extension is refused with this message, even with a null stream.
  Testing::ExpectThrowsWithMessage<EVorlaneAssetsException>(
      [&] { Asset.ImportFromStream("model", nullptr, {}); },
      "AssetsManager.ModelAsset exception - invalid file extension");
}

TEST(TVorlaneAsset, DescriptorIsAsciiWithUrlEncodedNames) {
  TVorlaneAudioAsset Asset;
  Asset.SetFilename("s\xC3\xA4ge blatt.wav");
  Asset.SetExtension(".wav");
  const std::string Text = AsciiJsonText(*Asset.ToJSON());
  EXPECT_EQ(Text, R"({"Type":"Vorlane.AssetsManager.TVorlaneAudioAsset","Id":")" + Asset.Id().ToString() +
                      R"(","Version":"1.3","Filename":"s%C3%A4ge+blatt.wav","Extension":".wav"})");
  TJSONObject Object;
  Object.AddPair("Name", "\xC3\xA4\x01");
  EXPECT_EQ(AsciiJsonText(Object), R"({"Name":"\u00E4\u0001"})");
  TVorlaneAudioAsset Back;
  Back.FromJSON(*TJSONObject::ParseJSONValue(Text)->AsObjectOrNull());
  EXPECT_EQ(Back.Id(), Asset.Id());
  EXPECT_EQ(Back.Filename(), Asset.Filename());
  Testing::ExpectThrowsWithMessage<EVorlaneAssetsException>([&] { Back.FromJSON(TJSONObject()); },
                                                            "failed to load asset - id not set");
}

// Each file keeps its lower-case extension and its imported bytes. With the Cached flag, GetBitmap
// returns the same shared bitmap on every call.
TEST(TVorlaneTextureAsset, DecodesByExtensionAndKeepsTheImportedBytes) {
  const std::pair<const char*, const char*> Files[] = {
      {"formats/plain-topleft.tga", ".tga"}, {"formats/dxt1-mips.dds", ".dds"}, {"platform/rgba2x2.png", ".png"},
      {"platform/rgb3x2.bmp", ".bmp"},       {"platform/rgba3x2.gif", ".gif"},   {"platform/rgba3x2.tif", ".tif"}};
  for (const auto& [File, Ext] : Files) {
    SCOPED_TRACE(File);
    TVorlaneTextureAsset Asset;
    Asset.ImportFromFile(Testing::TestDataPath(File), TAssetImportFlags{TAssetImportFlag::Cached});
    auto Bitmap = Asset.GetBitmap();
    ASSERT_TRUE(Bitmap);
    EXPECT_FALSE(Bitmap->IsEmpty());
    EXPECT_EQ(Asset.GetBitmap().get(), Bitmap.get()); // cached
    EXPECT_EQ(Asset.Extension(), Ext);
    EXPECT_FALSE(Asset.Payload().empty());
  }
  // A ".webp" name is refused as unsupported, whatever the bytes are.
  TVorlaneTextureAsset Webp;
  auto Bytes = TextStream("RIFF");
  Testing::ExpectThrowsWithMessage<EVorlaneAssetsException>(
      [&] { Webp.ImportFromStream("a.webp", &Bytes, TAssetImportFlags{TAssetImportFlag::Cached}); },
      "AssetsManager.TextureAsset - unsupported file format \".webp\"");
}

// A descriptor keeps only the name part as OriginalFilename. A full path written into the
// descriptor by hand is cut to its last part on load, and that asset gets no bitmap, while the
// asset imported from the path itself can still decode it.
TEST(TVorlaneTextureAsset, NeverOpensAPathFromADescriptor) {
  const std::string Path = Testing::TestDataPath("platform/rgba2x2.png");
  TVorlaneTextureAsset Asset;
  Asset.ImportFromStream(Path, nullptr, {});
  const std::string Text = Asset.ToJSON()->ToString();
  EXPECT_NE(Text.find(R"("OriginalFilename":"rgba2x2.png")"), std::string::npos);
  TVorlaneTextureAsset Back;
  auto Json = TJSONObject::ParseJSONValue(Text);
  Json->AsObject().RemovePair("OriginalFilename");
  Json->AsObject().AddPair("OriginalFilename", TNetEncoding::URL.Encode(Path));
  Back.FromJSON(Json->AsObject());
  EXPECT_EQ(Back.OriginalFilename(), "rgba2x2.png");
  EXPECT_EQ(Back.GetBitmap(), nullptr);
  EXPECT_TRUE(Asset.GetBitmap()); // the explicit import may read its file
}

// The texture is scaled down with its aspect ratio kept so each axis fits its limit; a limit of 0
// leaves that axis free. LimitTextureSize returns true only when it resized.
TEST(TVorlaneLoader, LimitsTexturesPerAxis) {
  struct TCase {
    int W, H;
    TPoint Limits;
    int ExpectW, ExpectH;
    bool Resized;
  };
  // Traced: 256x128 with limits 128,128 scales by 0.5 to 128x64. 100x300 with limits 200,150 is
  // bound by height (150/300) and becomes 50x150. 64x32 with limits 0,16 is bound by height and
  // becomes 32x16. 64x32 already fits 64,64 and stays as it is.
  const TCase Cases[] = {
      {256, 128, {128, 128}, 128, 64, true},       {100, 300, {200, 150}, 50, 150, true},
      {64, 32, {64, 64}, 64, 32, false},           {64, 32, {0, 16}, 32, 16, true},
      {64, 32, {0, 0}, 64, 32, false},             {64, 32, {16, 0}, 16, 8, true},
  };
  for (const TCase& C : Cases) {
    TBitmap Bitmap(C.W, C.H);
    EXPECT_EQ(TVorlaneLoader::LimitTextureSize(Bitmap, C.Limits), C.Resized);
    EXPECT_EQ(Bitmap.Width(), C.ExpectW);
    EXPECT_EQ(Bitmap.Height(), C.ExpectH);
  }
}

} // namespace
} // namespace Vorlane
