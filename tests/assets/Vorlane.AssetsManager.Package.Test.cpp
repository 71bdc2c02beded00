#include "Vorlane.AssetsManager.Archive.h"
#include "Vorlane.AssetsManager.ModelAsset.h"
#include "Vorlane.AssetsManager.StreamAssets.h"
#include "Vorlane.AssetsManager.TextureAsset.h"
#include "Vorlane.AssetsTestSupport.h"
#include "Vorlane.DefTypes.Model.h"
#include "Vorlane.Loader.h"
#include "Vorlane.ModelTestSupport.h"
#include "Vorlane.FaultInjection.h"
#include "Vorlane.PackageStateSupport.h"

#include "Vorlane.Platform.Graphics.h"
#include "Vorlane.Platform.IOUtils.h"

#include "Vorlane.TestSupport.h"
#include "Vorlane.ZipTestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include <sys/mount.h>
#include <unistd.h>

namespace Vorlane {
namespace {

using Testing::StreamText;
using Testing::TextStream;

class TPackageTest : public Testing::TScratchDirTest {
protected:
  TPackageTest() : TScratchDirTest("packages") {}
  void SetUp() override {
    TScratchDirTest::SetUp();
    Testing::RegisterAssetFormats();
  }

  /// A package file holding one asset of every group, a texture and a model with a
  /// sub-asset; answers the file name.
  std::string WriteFullPackage(int* ACommits = nullptr) {
    TVorlaneAssetsManager Manager(nullptr);
    TVorlaneAssetsPackage* Package = Manager.AddEmptyPackage("full");
    const std::string Path = PathOf("full.zip");
    Package->LoadFromFile(Path);
    const char* Names[] = {nullptr, nullptr, "a.wav", "b.mp4", "c.txt", "d.dlg", "e.iff", "f.pas", "g.prefab", "h.ssf"};
    for (int Group = 2; Group < 10; ++Group) {
      auto Data = TextStream(std::string("payload of ") + Names[Group]);
      Package->GetAssetFromStream(Group, Names[Group], &Data);
    }
    Package->GetAssetFromFile(1, Testing::TestDataPath("formats/plain-topleft.tga"));
    auto* Model = static_cast<TVorlaneModelAsset*>(Package->GetGroup(0)->AddEmptyAsset("car.n3m", false));
    Model->SetModel(std::make_unique<TModelDef>().release());
    auto Sub = TextStream("engine");
    Model->GetSubAssetFromStream(2, "engine.ogg", &Sub);
    const int Before = Package->GetArchive()->CommitCount();
    Package->SaveToFile(Path);
    if (ACommits)
      *ACommits = Package->GetArchive()->CommitCount() - Before;
    return Path;
  }
};

// An import that names the file strictly compares the name the loader stored (the
// path's name part), and a model that fails to load leaves no asset behind, neither
// in the group nor in the archive.
TEST_F(TPackageTest, StrictModelImportFromAFolderKeepsOnlyWhatLoaded) {
  TVorlaneN3MExporter Exporter;
  Exporter.SetFormat(TVorlaneN3MFormat::JSONFormat);
  TMemoryStream Good;
  Exporter.SaveToStream(TModelDef(), Good);
  std::filesystem::create_directories(FDir / "models");
  Good.SaveToFile(PathOf("models/car.n3m"));
  // The same header before a body the definition refuses.
  const std::string BadBody = R"({"Controllers":[{}]})"; // a controller without its mesh
  TMemoryStream Bad;
  Bad.WriteBuffer(Good.Memory(), 32);
  Bad.WriteBuffer(BadBody.data(), std::int64_t(BadBody.size()));
  Bad.SaveToFile(PathOf("models/broken.n3m"));

  TVorlaneAssetsManager Manager(nullptr);
  TVorlaneAssetsPackage* Package = Manager.AddEmptyPackage("models");
  TVorlaneAssetsGroup* Models = Package->GetGroup(0);
  TVorlaneAsset* Car = Models->GetAssetFromFile(PathOf("models/car.n3m"), true);
  ASSERT_NE(Car, nullptr);
  EXPECT_EQ(Car->Filename(), "car.n3m");
  EXPECT_NE(static_cast<TVorlaneModelAsset*>(Car)->Model(), nullptr);
  EXPECT_EQ(Models->GetAssetFromFile(PathOf("models/car.n3m"), true), Car); // found again by its name part

  EXPECT_ANY_THROW(Models->GetAssetFromFile(PathOf("models/broken.n3m"), true));
  ASSERT_EQ(Models->Count(), 1);
  EXPECT_EQ(Models->Assets(0), Car);
  for (const std::string& Name : Package->GetArchive()->GetFileNames())
    EXPECT_TRUE(Name.starts_with(Car->GetArchivePath()) || Name == "MODEL/group.json") << Name;
}

TEST_F(TPackageTest, EveryGroupSurvivesSaveAndReopenInOneCommit) {
  int Commits = -1;
  const std::string Path = WriteFullPackage(&Commits);
  EXPECT_EQ(Commits, 1);
  Testing::ExpectUnzipTestPasses(Path);

  const auto BytesBefore = Testing::FileBytes(Path);
  TVorlaneAssetsManager Manager(nullptr);
  TVorlaneAssetsPackage* Package = Manager.LoadPackageFromFile(Path);
  EXPECT_EQ(Package->GetArchive()->CommitCount(), 0);
  EXPECT_EQ(Testing::FileBytes(Path), BytesBefore); // reading never rewrites
  ASSERT_EQ(Package->Groups().Count(), 10);
  const char* Payloads[] = {nullptr, nullptr, "a.wav", "b.mp4", "c.txt", "d.dlg", "e.iff", "f.pas", "g.prefab", "h.ssf"};
  for (int Group = 2; Group < 10; ++Group) {
    SCOPED_TRACE(Payloads[Group]);
    TVorlaneAssetsGroup* G = Package->GetGroup(Group);
    ASSERT_EQ(G->Count(), 1);
    auto* Asset = static_cast<TVorlaneStreamAsset*>(G->Assets(0));
    EXPECT_EQ(Asset->Filename(), Payloads[Group]);
    EXPECT_FALSE(Asset->Cached());
    EXPECT_EQ(StreamText(Asset->Stream()), std::string("payload of ") + Payloads[Group]);
  }
  auto* Texture = static_cast<TVorlaneTextureAsset*>(Package->GetGroup(1)->Assets(0));
  auto Bitmap = Texture->GetBitmap();
  ASSERT_TRUE(Bitmap);
  EXPECT_FALSE(Bitmap->IsEmpty());
  auto* Model = static_cast<TVorlaneModelAsset*>(Package->GetGroup(0)->Assets(0));
  EXPECT_EQ(Model->Extension(), ".n3m");
  ASSERT_NE(Model->Model(), nullptr);
  EXPECT_EQ(Model->Model()->Package(), Package);
  ASSERT_EQ(Model->GetSubGroup(2)->Count(), 1);
  EXPECT_EQ(StreamText(static_cast<TVorlaneStreamAsset*>(Model->GetSubGroup(2)->Assets(0))->Stream()), "engine");

  // The model's payload is an n3m file with a compact JSON body.
  TMemoryStream Payload;
  Package->GetArchive()->ReadToStream(Model->GetArchivePath() + "/car.n3m", Payload);
  ASSERT_GT(Payload.Size(), 32);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(Payload.Memory()), 10), "Vorlane3D ");
  EXPECT_EQ(Payload.Memory()[24], 1);
  EXPECT_EQ(Payload.Memory()[28], 0);
}

/// Reads the package APath, removes the mesh "plate" from its model, saves, and checks
/// the reopened model names it nowhere.
void RemovePlateAndSave(const std::string& APath) {
  TVorlaneAssetsManager Manager(nullptr);
  TVorlaneAssetsPackage* Package = Manager.LoadPackageFromFile(APath);
  auto* Asset = dynamic_cast<TVorlaneModelAsset*>(Package->GetGroup(0)->Assets(0));
  ASSERT_TRUE(Asset && Asset->Model());
  TModelDef* Def = Asset->Model();
  Def->RemoveMesh(Def->FindMeshById("plate", true));
  EXPECT_EQ(Def->FindMeshById("plate", false), nullptr);
  ASSERT_NO_THROW(Package->SaveToFile(APath));

  TVorlaneAssetsManager Again(nullptr);
  TVorlaneAssetsPackage* Reopened = Again.LoadPackageFromFile(APath);
  auto* Copy = dynamic_cast<TVorlaneModelAsset*>(Reopened->GetGroup(0)->Assets(0));
  ASSERT_TRUE(Copy && Copy->Model());
  EXPECT_EQ(Copy->Model()->FindMeshById("plate", false), nullptr);
  if (const auto* Animations = Copy->Model()->Animations()) {
    for (const auto& Animation : *Animations)
      for (const auto& Stage : Animation->Stages())
        EXPECT_NE(Stage->Reference(), nullptr) << Stage->Id();
  }
}

// A mesh removed from a packaged model takes with it every stage, light and reference
// that names it: the package saves, and reopens without it, whichever form the model
// file has.
TEST_F(TPackageTest, AMeshRemovedFromAPackagedModelLeavesWhatNamedIt) {
  for (const TVorlaneN3MFormat Format : {TVorlaneN3MFormat::BSONFormat, TVorlaneN3MFormat::JSONFormat}) {
    SCOPED_TRACE(static_cast<int>(Format));
    const std::string Path = PathOf(Format == TVorlaneN3MFormat::BSONFormat ? "plate-bson.zip" : "plate-json.zip");
    {
      TVorlaneAssetsManager Manager(nullptr);
      TVorlaneAssetsPackage* Package = Manager.AddEmptyPackage("p");
      Package->LoadFromFile(Path);
      TBytesStream Model(Testing::N3MBytes(*Testing::PlateModel(), Format));
      Package->GetAssetFromStream(0, "plate.n3m", &Model);
      Package->SaveToFile(Path);
    }
    RemovePlateAndSave(Path);
  }
}

TEST_F(TPackageTest, SavingToAnotherFileCopiesAndInMemoryPackagesSaveWholeArchives) {
  const std::string Path = WriteFullPackage();
  TVorlaneAssetsManager Manager(nullptr);
  TVorlaneAssetsPackage* Package = Manager.LoadPackageFromFile(Path);
  const std::string Copy = PathOf("copy.zip");
  Package->SaveToFile(Copy);
  Testing::ExpectUnzipTestPasses(Copy);

  TVorlaneAssetsPackage* InMemory = Manager.AddEmptyPackage("memory");
  TMemoryStream Source;
  Source.LoadFromFile(Copy);
  Source.SetPosition(0);
  InMemory->LoadFromStream(Source);
  EXPECT_EQ(InMemory->GetGroup(2)->Count(), 1);
  const std::string Saved = PathOf("memory.zip");
  InMemory->SaveToFile(Saved);
  Testing::ExpectUnzipTestPasses(Saved);
  auto* Reference = static_cast<TVorlaneInMemoryArchiveReference*>(InMemory->GetArchive());
  EXPECT_EQ(Reference->Stream().Position(), 0);
}

TEST_F(TPackageTest, ReadOnlyPackageFilesLoad) {
  const std::string Path = WriteFullPackage();
  std::filesystem::permissions(Path, std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
  const auto Before = Testing::FileBytes(Path);
  const auto Time = std::filesystem::last_write_time(Path);
  TVorlaneAssetsManager Manager(nullptr);
  TVorlaneAssetsPackage* Package = Manager.AddEmptyPackage("ro");
  Package->SetFilename(Path);
  EXPECT_EQ(Package->GetGroup(3)->Count(), 1);
  EXPECT_EQ(Package->GetArchive()->CommitCount(), 0);
  EXPECT_EQ(Testing::FileBytes(Path), Before);
  EXPECT_EQ(std::filesystem::last_write_time(Path), Time);
  EXPECT_EQ(EntryCount(), 1u); // no temporary or probe files left behind
}

TEST_F(TPackageTest, HostilePackagesAreRefusedAndWriteNothing) {
  const std::string Guid = TGUID::NewGuid().ToString();
  const std::string Group = R"({"Id":0,"Descr":"AUDIO","Version":"1.3","AssetClass":"Vorlane.AssetsManager.TVorlaneAudioAsset"})";
  auto Asset = [&](const std::string& AName) {
    return R"({"Type":"Vorlane.AssetsManager.TVorlaneAudioAsset","Id":")" + Guid + R"(","Filename":")" + AName +
           R"(","Extension":".wav"})";
  };
  struct TCase {
    const char* Label;
    Testing::TEntries Entries;
    const char* Message;
  };
  const TCase Cases[] = {
      {"dot-dot entry", {{"AUDIO/group.json", Group}, {"AUDIO/../../evil.txt", "x"}},
       "package holds an entry with an unsafe name: \"AUDIO/../../evil.txt\""},
      {"absolute entry", {{"/etc/evil", "x"}}, "package holds an entry with an unsafe name: \"/etc/evil\""},
      {"duplicate entry", {{"AUDIO/group.json", Group}, {"audio/GROUP.json", Group}},
       "package holds the entry \"audio/GROUP.json\" twice"},
      {"payload name leaving its folder",
       {{"AUDIO/group.json", Group}, {"AUDIO/" + Guid + "/asset.json", Asset("evil.wav%2F..")}},
       "invalid asset file name \"evil.wav/..\""},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Label);
    const std::string Path = PathOf("hostile.zip");
    Testing::WriteArchive(Path, C.Entries);
    const auto Before = Testing::FileBytes(Path);
    TVorlaneAssetsManager Manager(nullptr);
    TVorlaneAssetsPackage* Package = Manager.AddEmptyPackage("hostile");
    Testing::ExpectThrowsWithMessage<EVorlaneAssetsException>([&] { Package->LoadFromFile(Path); }, C.Message);
    EXPECT_EQ(Testing::FileBytes(Path), Before);
    EXPECT_EQ(EntryCount(), 1u);
    EXPECT_FALSE(std::filesystem::exists(FDir.parent_path() / "evil.wav"));
  }

  // Entries at the wrong depth are passed over.
  const std::string Path = PathOf("depth.zip");
  Testing::WriteArchive(Path, {{"AUDIO/group.json", Group},
                               {"AUDIO/" + Guid + "/x/asset.json", Asset("a.wav")},
                               {"AUDIO/asset.json", Asset("b.wav")}});
  TVorlaneAssetsManager Manager(nullptr);
  TVorlaneAssetsPackage* Package = Manager.AddEmptyPackage("depth");
  Package->LoadFromFile(Path);
  EXPECT_EQ(Package->GetGroup(2)->Count(), 0);

  // A truncated archive and an entry too large to read fail with the archive's error.
  auto Bytes = Testing::FileBytes(WriteFullPackage());
  Bytes.resize(Bytes.size() / 2);
  const std::string Cut = PathOf("cut.zip");
  Testing::WriteFileBytes(Cut, Bytes);
  TVorlaneAssetsPackage* Truncated = Manager.AddEmptyPackage("cut");
  EXPECT_THROW(Truncated->LoadFromFile(Cut), EZipException);
  const std::string Big = PathOf("big.zip");
  Testing::WriteArchive(Big, {{"AUDIO/group.json", std::string(2 << 20, ' ') + Group}});
  TVorlaneAssetsPackage* Huge = Manager.AddEmptyPackage("big");
  EXPECT_THROW(Huge->LoadFromFile(Big), EZipException);
}

// A package file that fails to load leaves the manager as it was: once the file is
// mended, loading it again answers the new package, not a half-read stale one.
TEST_F(TPackageTest, AFailedPackageLoadLeavesTheManagerAsItWas) {
  const std::string Path = WriteFullPackage();
  const Testing::TEntries Good = Testing::ReadArchive(Path);
  Testing::TEntries Broken = Good;
  for (auto& [Name, Text] : Broken)
    if (Name.ends_with(".n3m"))
      Text = Text.substr(0, 32) + "{ not json";
  Testing::WriteArchive(Path, Broken);

  TVorlaneAssetsManager Manager(nullptr);
  Testing::ExpectThrowsWithMessage<Exception>([&] { Manager.LoadPackageFromFile(Path); }, "failed to read json data");
  EXPECT_EQ(Manager.PackageCount(), 0);
  EXPECT_EQ(Manager.ArchiveReferences()->Count(), 0);

  Testing::WriteArchive(Path, Good);
  TVorlaneAssetsPackage* Package = Manager.LoadPackageFromFile(Path);
  EXPECT_EQ(Manager.PackageCount(), 1);
  EXPECT_EQ(Manager.GetPackage("full.zip"), Package);
  const auto* Model = dynamic_cast<TVorlaneModelAsset*>(Package->GetGroup(0)->Assets(0));
  ASSERT_NE(Model, nullptr);
  EXPECT_NE(Model->Model(), nullptr);

  // A refresh that fails half-way leaves the package as it was before the refresh,
  // not the assets read before the failure; once the file is mended, the next refresh
  // reads it whole.
  Testing::WriteArchive(Path, Broken);
  std::vector<const TVorlaneAsset*> Before;
  for (int Group = 0; Group < 10; ++Group)
    for (int I = 0; Package->GetGroup(Group) && I < Package->GetGroup(Group)->Count(); ++I)
      Before.push_back(Package->GetGroup(Group)->Assets(I));
  EXPECT_THROW(Package->Refresh(), Exception);
  std::vector<const TVorlaneAsset*> Left;
  for (int Group = 0; Group < 10; ++Group)
    for (int I = 0; Package->GetGroup(Group) && I < Package->GetGroup(Group)->Count(); ++I)
      Left.push_back(Package->GetGroup(Group)->Assets(I));
  EXPECT_EQ(Left, Before);
  EXPECT_NE(Model->Model(), nullptr);
  Testing::WriteArchive(Path, Good);
  Package->Refresh();
  ASSERT_NE(Package->GetGroup(0), nullptr);
  EXPECT_EQ(Package->GetGroup(0)->Count(), 1);
  EXPECT_EQ(Package->GetGroup(2)->Count(), 1);
}

TEST_F(TPackageTest, PackagesOfOneFileShareOneCountedReference) {
  TVorlaneAssetsManager Manager(nullptr);
  TVorlaneAssetsPackage* A = Manager.AddEmptyPackage("a");
  TVorlaneAssetsPackage* B = Manager.AddEmptyPackage("b");
  std::filesystem::create_directories(FDir / "sub");
  A->LoadFromFile(PathOf("shared.zip"));
  B->LoadFromFile(PathOf("sub/../shared.zip"));
  EXPECT_EQ(A->GetArchive(), B->GetArchive());
  EXPECT_EQ(A->GetArchive()->RefCount(), 2);
  EXPECT_EQ(Manager.ArchiveReferences()->Count(), 1);
  A->Close();
  EXPECT_EQ(Manager.ArchiveReferences()->Count(), 1);
  B->Close();
  EXPECT_EQ(Manager.ArchiveReferences()->Count(), 0);
}

TEST_F(TPackageTest, AStreamReferenceIsSharedByItsDescription) {
  TVorlaneAssetsManager Manager(nullptr);
  TVorlaneArchiveReferences* References = Manager.ArchiveReferences();
  TMemoryStream Empty;
  TVorlaneArchiveReference* Memory = References->CreateArchiveByStream("memory", &Empty);
  auto Other = TextStream("not an archive");
  EXPECT_EQ(References->CreateArchiveByStream("memory", &Other), Memory); // the second stream is ignored
  EXPECT_EQ(Memory->RefCount(), 2);
  EXPECT_TRUE(Memory->GetFileNames().empty());
  References->Release(Memory);
  EXPECT_EQ(References->Count(), 1);
  References->Release(Memory);
  EXPECT_EQ(References->Count(), 0);
}

TEST_F(TPackageTest, TwoThreadsShareOneArchiveReference) {
  TVorlaneAssetsManager Manager(nullptr);
  const std::string Path = PathOf("threads.zip");
  TVorlaneAssetsPackage* Packages[] = {Manager.AddEmptyPackage("one"), Manager.AddEmptyPackage("two")};
  Packages[0]->LoadFromFile(Path);
  Packages[1]->LoadFromFile(Path);
  auto Work = [&](int AIndex) {
    for (int I = 0; I < 15; ++I) {
      auto Data = TextStream("thread " + std::to_string(AIndex));
      Packages[AIndex]->GetAssetFromStream(4, "t" + std::to_string(AIndex) + "-" + std::to_string(I) + ".txt", &Data);
      (void)Packages[AIndex]->GetArchive()->GetFileNames();
    }
  };
  std::thread First(Work, 0);
  std::thread Second(Work, 1);
  First.join();
  Second.join();
  Testing::ExpectUnzipTestPasses(Path);
  TVorlaneAssetsManager Reader(nullptr);
  EXPECT_EQ(Reader.LoadPackageFromFile(Path)->GetGroup(4)->Count(), 30);
}

TEST_F(TPackageTest, LimitedTexturesGoToNewFiles) {
  std::filesystem::create_directories(FDir / "in/sub");
  std::filesystem::copy_file(Testing::TestDataPath("formats/source16x16.png"), FDir / "in/sub/big.PNG");
  std::filesystem::copy_file(Testing::TestDataPath("platform/rgba2x2.png"), FDir / "in/small.png");
  const auto Original = Testing::FileBytes(PathOf("in/sub/big.PNG"));
  EXPECT_EQ(TVorlaneLoader::LimitTextureSizes(PathOf("in"), {8, 0}, PathOf("out")), 1);
  EXPECT_EQ(Testing::FileBytes(PathOf("in/sub/big.PNG")), Original);
  TVorlaneTextureAsset Reduced;
  Reduced.ImportFromFile(PathOf("out/sub/big.PNG.tga"), {});
  ASSERT_TRUE(Reduced.GetBitmap());
  EXPECT_EQ(Reduced.GetBitmap()->Width(), 8);
  EXPECT_EQ(Reduced.GetBitmap()->Height(), 8);
  EXPECT_FALSE(std::filesystem::exists(FDir / "out/small.png.tga"));
  EXPECT_THROW(TVorlaneLoader::LimitTextureSize(PathOf("in/small.png"), {1, 1}, PathOf("in/small.png")),
               EVorlaneLoaderException);
}

TEST_F(TPackageTest, CountingFromTwoThreadsNeverFreesAReferenceInUse) {
  TVorlaneAssetsManager Manager(nullptr);
  const std::string Path = PathOf("counted.zip");
  auto Work = [&] {
    for (int I = 0; I < 300; ++I)
      Manager.ArchiveReferences()->CreateArchiveByFilename(Path)->DecRef();
  };
  std::thread First(Work), Second(Work);
  First.join();
  Second.join();
  EXPECT_EQ(Manager.ArchiveReferences()->Count(), 0);
}

// However a package is made, it has its groups from the start, and replacing them
// tells both events which collection changes.
TEST(TVorlaneAssetsPackage, AConstructedPackageHasItsGroups) {
  TVorlaneAssetsManager Manager(nullptr);
  TVorlaneAssetsPackage Source(&Manager);
  ASSERT_EQ(Source.Groups().Count(), 10);
  EXPECT_FALSE(Source.GUID().IsEmpty());
  EXPECT_NE(Source.Log().find("    TEXTURE"), std::string::npos) << Source.Log();
  Source.AddGroup(TVorlaneScriptAsset::Class_()); // present already

  std::vector<std::pair<TVorlanePackageEvent, TObject*>> Before, After; // outlive the package's last events
  auto Copy = Create<TVorlaneAssetsPackage>(&Manager);
  Copy->OnModifyBefore = [&](TObject*, TVorlanePackageEvent AEvent, TObject* AItem) { Before.emplace_back(AEvent, AItem); };
  Copy->OnModifyAfter = [&](TObject*, TVorlanePackageEvent AEvent, TObject* AItem) { After.emplace_back(AEvent, AItem); };
  Copy->Assign(&Source);
  EXPECT_EQ(Copy->GUID(), Source.GUID());
  ASSERT_EQ(Copy->Groups().Count(), 10);
  Before.clear();
  After.clear();
  Copy->SetGroups(Source.Groups());
  ASSERT_FALSE(Before.empty());
  ASSERT_FALSE(After.empty());
  EXPECT_EQ(Before.front(), std::make_pair(TVorlanePackageEvent::GroupAssign, static_cast<TObject*>(&Copy->Groups())));
  EXPECT_EQ(After.back(), std::make_pair(TVorlanePackageEvent::GroupAssign, static_cast<TObject*>(&Copy->Groups())));
}

TEST(TVorlaneAssetsPackage, ExpandsPathMacrosInOnePass) {
  const char* Saved = std::getenv("XDG_DATA_HOME");
  const std::string Restore = Saved ? Saved : "";
  ::setenv("XDG_DATA_HOME", "/data/{HOME}", 1);
  EXPECT_EQ(TVorlaneAssetsPackage::ExpandPathMacros("{HOME}/pkgs/a.zip"), "/data/{HOME}//pkgs/a.zip");
  EXPECT_EQ(TVorlaneAssetsPackage::ExpandPathMacros("{home}\\a.zip"), "/data/{HOME}//a.zip");
  EXPECT_EQ(TVorlaneAssetsPackage::ExpandPathMacros("{Assets}a.zip"), "/data/{HOME}/assets/a.zip");
  EXPECT_EQ(TVorlaneAssetsPackage::ExpandPathMacros("/data/{abc}.zip"), "/data/{abc}.zip");
  EXPECT_EQ(TVorlaneAssetsPackage::ExpandPathMacros("/data/{HOME.zip"), "/data/{HOME.zip");
  if (Saved)
    ::setenv("XDG_DATA_HOME", Restore.c_str(), 1);
  else
    ::unsetenv("XDG_DATA_HOME");
  EXPECT_TRUE(TVorlaneAssetsPackage::IsFolderWritable(Testing::TestDataPath("")));
  EXPECT_FALSE(TVorlaneAssetsPackage::IsFolderWritable("/no/such/folder"));
}

TEST_F(TPackageTest, SettingAFileNameStartsAnEmptyPackage) {
  TVorlaneAssetsManager Manager(nullptr);
  TVorlaneAssetsPackage* Package = Manager.AddEmptyPackage("new");
  Package->SetFilename(PathOf("new.zip"));
  EXPECT_TRUE(FileExists(PathOf("new.zip")));
  EXPECT_EQ(Package->Groups().Count(), 10);
  Testing::ExpectThrowsWithMessage<Exception>([&] { Package->SetFilename("/no/such/folder/x.zip"); },
                                              "Failed to read/write package - missing write-access in folder: "
                                              "/no/such/folder/");
  EXPECT_EQ(Package->GetFilename(), "");
}

// A package file with a second name is saved in place, also on a file system that
// cannot reserve space ahead (ramfs here; ext3, NFS version 3, many FUSE mounts).
TEST_F(TPackageTest, APackageWithASecondNameSavesOnAFileSystemWithoutFallocate) {
  ASSERT_EQ(::geteuid(), 0u) << "this test mounts a ramfs and needs root";
  const std::filesystem::path Ram = FDir / "ram";
  std::filesystem::create_directories(Ram);
  ASSERT_EQ(::mount("vorlane-ramfs", Ram.c_str(), "ramfs", MS_NOSUID | MS_NODEV, "mode=0755"), 0)
      << "cannot mount a ramfs on " << Ram << ": " << std::strerror(errno);
  struct TUnmount {
    std::filesystem::path Path;
    ~TUnmount() { ::umount2(Path.c_str(), MNT_DETACH); }
  } Unmount{Ram};
  const std::string Path = (Ram / "p.zip").string();
  const std::string Second = (Ram / "second-name.zip").string();
  {
    TVorlaneAssetsManager Manager(nullptr);
    TVorlaneAssetsPackage* Package = Testing::OpenSoundPackage(Manager, Path);
    Package->SaveToFile(Path);
    ASSERT_EQ(::link(Path.c_str(), Second.c_str()), 0);
    auto Notes = TextStream(std::string(40000, 'n'));
    EXPECT_NO_THROW(Package->GetAssetFromStream(4, "notes.txt", &Notes));
    EXPECT_NO_THROW(Package->SaveToFile(Path));
    const std::string Shown = Testing::DescribePackage(*Package);
    EXPECT_EQ(Testing::DescribeReopened(Second), Shown);
    EXPECT_EQ(Testing::FileBytes(Second), Testing::FileBytes(Path));
  }
}

// A caller's batch on the package's archive outlives a change of the package's
// file: the old archive stays alive and writes nothing until the caller ends the
// batch, which then commits (or, abandoned, drops) what the caller did in it.
TEST_F(TPackageTest, ANewFileNameInsideACallersBatchLeavesTheBatchToTheCaller) {
  // The ways a package lets go of its archive while the caller's batch is open.
  const struct {
    const char* Route;
    void (*LetGo)(TVorlaneAssetsManager&, TVorlaneAssetsPackage*&, const std::string&);
  } Routes[] = {
      {"a new file name", [](TVorlaneAssetsManager&, TVorlaneAssetsPackage*& P, const std::string& N) {
         P->SetFilename(N);
       }},
      {"loading another file", [](TVorlaneAssetsManager&, TVorlaneAssetsPackage*& P, const std::string& N) {
         P->LoadFromFile(N);
       }},
      {"removing the package", [](TVorlaneAssetsManager& M, TVorlaneAssetsPackage*& P, const std::string&) {
         M.RemovePackage(P->DisplayName());
         P = nullptr;
       }},
  };
  int Run = 0;
  for (const auto& Route : Routes)
    for (const bool Commit : {true, false}) {
      SCOPED_TRACE(Route.Route);
      SCOPED_TRACE(Commit ? "the caller closes" : "the caller abandons");
      ++Run;
      TVorlaneAssetsManager Manager(nullptr);
      const std::string Old = PathOf(("old-" + std::to_string(Run) + ".zip").c_str());
      TVorlaneAssetsPackage* Package = Testing::OpenSoundPackage(Manager, Old);
      Package->SaveToFile(Old);
      const auto Before = Testing::FileBytes(Old);
      TVorlaneArchiveReference* Archive = Package->GetArchive();
      Archive->Open(true);
      auto Note = TextStream("the caller's note");
      Archive->AddFromStream(Note, "note.txt");
      Route.LetGo(Manager, Package, PathOf(("new-" + std::to_string(Run) + ".zip").c_str()));
      if (Package) {
        EXPECT_EQ(Package->GetGroup(2)->Count(), 0);
      }
      EXPECT_EQ(Testing::FileBytes(Old), Before); // nothing written behind the caller's back
      EXPECT_TRUE(Archive->InSession());
      EXPECT_TRUE(Archive->FileExists("note.txt"));
      if (Commit)
        Archive->Close();
      else
        Archive->Abandon();
      // The old reference goes once its batch has ended; a package's stays.
      EXPECT_EQ(Manager.ArchiveReferences()->Count(), Package ? 1 : 0);
      TVorlaneAssetsManager Reader(nullptr);
      TVorlaneAssetsPackage* Reopened = Reader.LoadPackageFromFile(Old);
      EXPECT_EQ(Reopened->GetGroup(2)->Count(), 1);
      EXPECT_EQ(Reopened->GetArchive()->FileExists("note.txt"), Commit);
      if (!Commit) {
        EXPECT_EQ(Testing::FileBytes(Old), Before);
      }
    }
}

// What a caller's batch set aside goes back only to the file it came from: a package
// that turned to another file meanwhile keeps showing that file when the batch is
// not written.
TEST_F(TPackageTest, ABatchNotWrittenGivesNothingBackToAPackageOnAnotherFile) {
  const std::string Other = PathOf("other.zip");
  {
    TVorlaneAssetsManager Writer(nullptr);
    TVorlaneAssetsPackage* Package = Writer.AddEmptyPackage("o");
    Package->LoadFromFile(Other);
    auto Notes = TextStream("other notes");
    Package->GetAssetFromStream(4, "other.txt", &Notes);
    Package->SaveToFile(Other);
  }
  TVorlaneAssetsManager Manager(nullptr);
  const std::string Old = PathOf("old.zip");
  TVorlaneAssetsPackage* Package = Testing::OpenSoundPackage(Manager, Old);
  Package->SaveToFile(Old);
  TVorlaneArchiveReference* Archive = Package->GetArchive();
  Archive->Open(true);
  Package->Delete(); // set aside until the batch commits
  Package->SetFilename(Other);
  Archive->Abandon();
  EXPECT_EQ(Testing::DescribePackage(*Package), Testing::DescribeReopened(Other));
  EXPECT_EQ(Package->GetGroup(2)->Count(), 0);
  EXPECT_EQ(Package->GetGroup(4)->Count(), 1);
}

// A package group given an owner asset still lies at the top of the archive, where
// its entries were and where opening reads it: saved and reopened, the package
// holds each asset once, also after a failed batch that cleared the owner's group.
TEST_F(TPackageTest, APackageGroupGivenAnOwnerAssetSavesWhereItIsRead) {
  for (const bool FailedClear : {false, true}) {
    SCOPED_TRACE(FailedClear ? "after a failed clear of the owner's group" : "the owner stays");
    TVorlaneAssetsManager Manager(nullptr);
    const std::string Path = PathOf(FailedClear ? "owned-failed.zip" : "owned.zip");
    TVorlaneAssetsPackage* Package = Testing::OpenSoundPackage(Manager, Path);
    auto* Owner = static_cast<TVorlaneModelAsset*>(Package->GetGroup(0)->AddEmptyAsset("car.n3m", false));
    Owner->SetModel(std::make_unique<TModelDef>().release());
    Package->SaveToFile(Path);
    Package->GetGroup(2)->SetOwnerAsset(Owner);
    if (FailedClear) {
      const Testing::TFaultInjection Fault(Testing::FileFaultSteps, 1);
      EXPECT_ANY_THROW(Package->ClearGroup(0, true));
      ASSERT_EQ(Package->GetGroup(0)->Count(), 1);
    }
    const std::string Shown = Testing::DescribePackage(*Package);
    Package->SaveToFile(Path);
    EXPECT_EQ(Testing::DescribeReopened(Path), Shown);
    TVorlaneAssetsManager Reader(nullptr);
    TVorlaneAssetsPackage* Reopened = Reader.LoadPackageFromFile(Path);
    EXPECT_EQ(Reopened->GetGroup(2)->Count(), 1);
    const TVorlaneAssetsGroup* Sounds = Reopened->GetGroup(0)->Assets(0)->GetSubGroup("AUDIO");
    EXPECT_TRUE(!Sounds || Sounds->Count() == 0);
  }
}

} // namespace
} // namespace Vorlane
