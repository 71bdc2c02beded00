// A package operation that fails part-way leaves the package as it was, in memory
// and in its file: a model shown from a folder, an import from a stream, and an
// archive session that ends by an exception. And a model file is known by its whole
// path: two folders with a file of one name show two models.

#include "Vorlane.AssetsManager.Archive.h"
#include "Vorlane.AssetsManager.ModelAsset.h"
#include "Vorlane.AssetsManager.Package.h"
#include "Vorlane.AssetsTestSupport.h"
#include "Vorlane.FileSizeLimit.h"
#include "Vorlane.Model.h"
#include "Vorlane.ModelTestSupport.h"
#include "Vorlane.PackageStateSupport.h"

#include "Vorlane.ScratchDir.h"
#include "Vorlane.TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace Vorlane {
namespace {

namespace fs = std::filesystem;
using Testing::DescribePackage;
using Testing::DescribeReopened;

TBytes FileBytes(const std::string& APath) {
  std::ifstream In(APath, std::ios::binary);
  return TBytes(std::istreambuf_iterator<char>(In), {});
}

class TPackageRollbackTest : public Testing::TScratchDirTest {
protected:
  TPackageRollbackTest() : TScratchDirTest("package-rollback") {}

  std::string WriteFile(const std::string& AName, const TBytes& ABytes) {
    const fs::path Path = FDir / AName;
    fs::create_directories(Path.parent_path());
    std::ofstream(Path, std::ios::binary)
        .write(reinterpret_cast<const char*>(ABytes.data()), std::streamsize(ABytes.size()));
    return Path.string();
  }

  TVorlaneAssetsPackage* OpenPackage(TVorlaneAssetsManager& AManager) {
    return Testing::OpenSoundPackage(AManager, PathOf("p.zip"));
  }

  static void Show(TVorlaneModel& AModel, TVorlaneAssetsManager& AManager, const std::string& ASource) {
    AModel.SetAssetsManager(&AManager);
    AModel.SetPackageName("p");
    AModel.SetSource(ASource);
  }
};

// Showing a model from a folder through a package takes the model in; when that fails
// after the file was read (a name the archive refuses, a full disk, a read-only
// package), the model is not shown, the package is as it was in memory and in its
// file, and the same call fails again rather than showing what a failure left behind.
TEST_F(TPackageRollbackTest, AModelShownFromAFolderThatCannotEnterThePackageLeavesItAsItWas) {
  enum class TTrigger { Latin1Name, ControlCharacter, FullDisk, ReadOnlyPackage };
  const struct {
    const char* Name;
    TTrigger Trigger;
    const char* File;
  } Cases[] = {
      {"a Latin-1 name", TTrigger::Latin1Name, "models/mod\xE9le.n3m"},
      {"a control character", TTrigger::ControlCharacter, "models/mod\x01le.n3m"},
      {"a full disk", TTrigger::FullDisk, "models/big.n3m"},
      {"a read-only package", TTrigger::ReadOnlyPackage, "models/plate.n3m"},
  };
  const TBytes Plate = Testing::N3MBytes(*Testing::PlateModel());
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    fs::remove_all(FDir);
    fs::create_directories(FDir);
    const std::string Source = WriteFile(Case.File, Plate);
    TVorlaneAssetsManager Manager(nullptr);
    TVorlaneAssetsPackage* Package = OpenPackage(Manager);
    const std::string Before = DescribePackage(*Package);
    const TBytes FileBefore = FileBytes(PathOf("p.zip"));
    if (Case.Trigger == TTrigger::ReadOnlyPackage)
      fs::permissions(PathOf("p.zip"), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    for (int Attempt = 0; Attempt < 2; ++Attempt) {
      SCOPED_TRACE(Attempt == 0 ? "first call" : "second call");
      auto Model = Create<TVorlaneModel>(nullptr);
      {
        // The package file may not grow past its present size.
        Testing::TFileSizeLimit Limit(Case.Trigger == TTrigger::FullDisk ? FileBefore.size() : RLIM_INFINITY);
        EXPECT_ANY_THROW(Show(*Model, Manager, Source));
      }
      EXPECT_EQ(Model->Def(), nullptr);
      EXPECT_EQ(DescribePackage(*Package), Before);
      EXPECT_EQ(FileBytes(PathOf("p.zip")), FileBefore);
    }
    EXPECT_EQ(DescribeReopened(PathOf("p.zip")), Before);
  }
}

// An import whose payload the archive cannot take leaves no descriptor behind: the
// package still opens and holds what it held. A name that is not UTF-8 is refused
// before anything is written, as the archive would refuse it.
TEST_F(TPackageRollbackTest, AnImportThatCannotBeStoredLeavesThePackageOpening) {
  const TBytes Plate = Testing::N3MBytes(*Testing::PlateModel());
  const TBytes Picture = FileBytes(Testing::TestDataPath("platform/rgba2x2.png"));
  const struct {
    const char* Name;
    int Group;
    const char* File;
    TBytes Bytes;
  } Cases[] = {
      {"a sound", 2, "caf\xE9.wav", TBytes{'R', 'I', 'F', 'F'}},
      {"a texture", 1, "bois\xE9.png", Picture},
      {"a model", 0, "mod\xE9le.n3m", Plate},
      {"a sound with a control character", 2, "caf\x7F\x01.wav", TBytes{'R', 'I', 'F', 'F'}},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    fs::remove(PathOf("p.zip"));
    TVorlaneAssetsManager Manager(nullptr);
    TVorlaneAssetsPackage* Package = OpenPackage(Manager);
    const std::string Before = DescribePackage(*Package);
    TBytesStream In(Case.Bytes);
    EXPECT_THROW(Package->GetAssetFromStream(Case.Group, Case.File, &In), Exception);
    EXPECT_EQ(DescribePackage(*Package), Before);
    EXPECT_EQ(DescribeReopened(PathOf("p.zip")), Before);
  }
  for (const char* Name : {"caf\xE9.wav", "a\xC3", "\xFF\xFE", "x\x1F"})
    EXPECT_FALSE(IsSafeAssetFileName(Name)) << Name;
  EXPECT_TRUE(IsSafeAssetFileName("caf\xC3\xA9.wav"));
}

// A session on an archive that ends by an exception writes nothing of what it did,
// also when it was nested in another session.
TEST_F(TPackageRollbackTest, AnArchiveSessionEndedByAnExceptionCommitsNothing) {
  TVorlaneAssetsManager Manager(nullptr);
  TVorlaneAssetsPackage* Package = OpenPackage(Manager);
  TVorlaneArchiveReference& Archive = *Package->GetArchive();
  const TBytes FileBefore = FileBytes(PathOf("p.zip"));
  for (const bool Nested : {false, true}) {
    SCOPED_TRACE(Nested ? "nested" : "outermost");
    try {
      TVorlaneArchiveSession Outer(Archive, false);
      auto Add = [&] {
        TVorlaneArchiveSession Inner(Archive, true);
        auto Data = Testing::TextStream("half");
        Archive.AddFromStream(Data, "MISC/half.txt");
        throw Exception("failed part-way");
      };
      if (Nested) {
        try {
          Add();
        } catch (const Exception&) {
          // Caught inside the outer session: the outer one must still not commit.
        }
      } else {
        Add();
      }
    } catch (const Exception&) {
    }
    EXPECT_EQ(FileBytes(PathOf("p.zip")), FileBefore);
    EXPECT_FALSE(Archive.FileExists("MISC/half.txt"));
  }
  // The archive works on.
  auto Data = Testing::TextStream("whole");
  Archive.AddFromStream(Data, "MISC/whole.txt");
  EXPECT_TRUE(Archive.FileExists("MISC/whole.txt"));
}

// Two folders with a model file of one name show their own models; the package keeps
// both under names of their own, and the saved package reopens with both.
TEST_F(TPackageRollbackTest, ModelFilesOfOneNameInTwoFoldersShowTheirOwnModels) {
  auto Wide = Testing::PlateModel();
  Wide->SetId("wide");
  const std::string A = WriteFile("a/scene.n3m", Testing::N3MBytes(*Testing::PlateModel()));
  const std::string B = WriteFile("b/scene.n3m", Testing::N3MBytes(*Wide));
  {
    TVorlaneAssetsManager Manager(nullptr);
    TVorlaneAssetsPackage* Package = OpenPackage(Manager);
    auto ModelA = Create<TVorlaneModel>(nullptr);
    auto ModelB = Create<TVorlaneModel>(nullptr);
    Show(*ModelA, Manager, A);
    Show(*ModelB, Manager, B);
    ASSERT_NE(ModelA->Def(), nullptr);
    ASSERT_NE(ModelB->Def(), nullptr);
    EXPECT_EQ(ModelA->Def()->Id(), "plate-model");
    EXPECT_EQ(ModelB->Def()->Id(), "wide");
    TVorlaneAssetsGroup* Models = Package->GetGroup(0);
    ASSERT_EQ(Models->Count(), 2);
    EXPECT_NE(Models->Assets(0)->Filename(), Models->Assets(1)->Filename());
    // Shown again, each path finds its own model; a bare name finds the first.
    auto Again = Create<TVorlaneModel>(nullptr);
    Show(*Again, Manager, B);
    EXPECT_EQ(Again->Def(), ModelB->Def());
    Show(*Again, Manager, "scene.n3m");
    EXPECT_EQ(Again->Def(), ModelA->Def());
    EXPECT_EQ(Models->Count(), 2);
    Package->SaveToFile(PathOf("p.zip"));
    EXPECT_EQ(DescribeReopened(PathOf("p.zip")), DescribePackage(*Package));
  }
  // A fresh manager knows the packed models by their paths too.
  TVorlaneAssetsManager Fresh(nullptr);
  TVorlaneAssetsPackage* Reopened = Fresh.AddEmptyPackage("p");
  Reopened->LoadFromFile(PathOf("p.zip"));
  auto ModelB = Create<TVorlaneModel>(nullptr);
  Show(*ModelB, Fresh, B);
  ASSERT_NE(ModelB->Def(), nullptr);
  EXPECT_EQ(ModelB->Def()->Id(), "wide");
  EXPECT_EQ(Reopened->GetGroup(0)->Count(), 2);
}

// A model shown from a folder is found again in later sessions, whatever bytes the
// folder's name holds (a path is bytes: a name that is not UTF-8, "+", "%" and blanks
// come back as they were): the package keeps one asset for it, and an edit made
// through the package is what the folder's file shows from then on.
TEST_F(TPackageRollbackTest, AModelShownFromAFolderIsFoundAgainInEverySession) {
  const TBytes Plate = Testing::N3MBytes(*Testing::PlateModel());
  for (const char* Folder : {"plain", "dossier\xE8", "a+b %41 c%"}) {
    SCOPED_TRACE(Folder);
    fs::remove_all(FDir);
    fs::create_directories(FDir);
    const std::string Source = WriteFile(std::string(Folder) + "/scene.n3m", Plate);
    for (int Session = 1; Session <= 3; ++Session) {
      SCOPED_TRACE("session " + std::to_string(Session));
      TVorlaneAssetsManager Manager(nullptr);
      TVorlaneAssetsPackage* Package = Manager.AddEmptyPackage("p");
      Package->LoadFromFile(PathOf("p.zip"));
      auto Model = Create<TVorlaneModel>(nullptr);
      Show(*Model, Manager, Source);
      ASSERT_NE(Model->Def(), nullptr) << Model->LastError();
      ASSERT_EQ(Package->GetGroup(0)->Count(), 1);
      auto* Asset = dynamic_cast<TVorlaneModelAsset*>(Package->GetGroup(0)->Assets(0));
      EXPECT_EQ(Asset->Source(), Source);
      // The first session renames the model through the package; the later ones
      // show the renamed model.
      EXPECT_EQ(Model->Def()->Id(), Session == 1 ? "plate-model" : "edited");
      if (Session == 1) {
        Asset->Model()->SetId("edited");
        Package->SaveToFile(PathOf("p.zip"));
      }
    }
  }
}

// A packed model whose source is not known (imported from a stream, or saved before
// packages kept sources) belongs to the first folder's file that shows it: a file of
// the same name in another folder gets a model of its own, now and after reopening.
TEST_F(TPackageRollbackTest, AModelOfUnknownSourceBelongsToTheFirstFolderThatShowsIt) {
  auto Wide = Testing::PlateModel();
  Wide->SetId("wide");
  const std::string A = WriteFile("a/scene.n3m", Testing::N3MBytes(*Wide));
  const std::string B = WriteFile("b/scene.n3m", Testing::N3MBytes(*Wide));
  {
    TVorlaneAssetsManager Manager(nullptr);
    TVorlaneAssetsPackage* Package = OpenPackage(Manager);
    TBytesStream Packed(Testing::N3MBytes(*Testing::PlateModel()));
    ASSERT_NE(Package->GetAssetFromStream(0, "scene.n3m", &Packed), nullptr);
    auto ModelA = Create<TVorlaneModel>(nullptr);
    auto ModelB = Create<TVorlaneModel>(nullptr);
    Show(*ModelA, Manager, A);
    Show(*ModelB, Manager, B);
    ASSERT_TRUE(ModelA->Def() && ModelB->Def());
    EXPECT_EQ(ModelA->Def()->Id(), "plate-model");
    EXPECT_EQ(ModelB->Def()->Id(), "wide");
    EXPECT_EQ(Package->GetGroup(0)->Count(), 2);
  }
  // The claim reached the file at once: no save was asked for.
  for (const bool BFirst : {true, false}) {
    SCOPED_TRACE(BFirst ? "b shown first" : "a shown first");
    TVorlaneAssetsManager Manager(nullptr);
    TVorlaneAssetsPackage* Package = Manager.AddEmptyPackage("p");
    Package->LoadFromFile(PathOf("p.zip"));
    auto ModelA = Create<TVorlaneModel>(nullptr);
    auto ModelB = Create<TVorlaneModel>(nullptr);
    Show(BFirst ? *ModelB : *ModelA, Manager, BFirst ? B : A);
    Show(BFirst ? *ModelA : *ModelB, Manager, BFirst ? A : B);
    ASSERT_TRUE(ModelA->Def() && ModelB->Def());
    EXPECT_EQ(ModelA->Def()->Id(), "plate-model");
    EXPECT_EQ(ModelB->Def()->Id(), "wide");
    EXPECT_EQ(Package->GetGroup(0)->Count(), 2);
  }
}

} // namespace
} // namespace Vorlane
