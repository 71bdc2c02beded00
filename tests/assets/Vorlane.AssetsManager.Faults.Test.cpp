// Every file step of a package operation fails in turn: each write and rename of a
// file, each add, replace and delete of an archive entry and each commit. Whatever
// step fails, the operation raises, the package in memory is as it was before, its
// file is unchanged or reopens as it was before, and the same operation succeeds once
// the fault is lifted, after which the package saves and reopens as it then is.
// The operations run once more with names in Latin-1, with a control character and
// of 255 bytes. VORLANE_FAULTS_FULL=1 runs them on a larger package.

#include "Vorlane.AssetsManager.Archive.h"
#include "Vorlane.AssetsManager.ModelAsset.h"
#include "Vorlane.AssetsManager.Package.h"
#include "Vorlane.AssetsTestSupport.h"
#include "Vorlane.FaultInjection.h"
#include "Vorlane.Model.h"
#include "Vorlane.ModelTestSupport.h"
#include "Vorlane.PackageStateSupport.h"

#include "Vorlane.ScratchDir.h"
#include "Vorlane.TestSupport.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace Vorlane {
namespace {

namespace fs = std::filesystem;
using Testing::DescribePackage;
using Testing::DescribeReopened;
using Testing::FileFaultSteps;

TBytes FileBytes(const fs::path& APath) {
  std::ifstream In(APath, std::ios::binary);
  return TBytes(std::istreambuf_iterator<char>(In), {});
}

void WriteBytes(const fs::path& APath, const TBytes& ABytes) {
  fs::create_directories(APath.parent_path());
  std::ofstream(APath, std::ios::binary)
      .write(reinterpret_cast<const char*>(ABytes.data()), std::streamsize(ABytes.size()));
}

/// The names an operation's files get: plain, Latin-1 (not UTF-8), with a control
/// character, and of 255 bytes (the longest a file name may be).
struct TNames {
  const char* Kind;
  std::string Stem;
};

std::vector<TNames> NameKinds() {
  return {{"plain", "item"},
          {"Latin-1", "caf\xE9"},
          {"a control character", "item\x01"},
          {"255 bytes", std::string(251, 'n')}}; // with ".n3m", ".png" or ".wav": 255
}

// Operations from this index on up to the last one name no file of their own.
constexpr std::size_t kFirstWithoutNames = 6;
constexpr std::size_t kSaveToAnotherFile = 13;
constexpr std::size_t kSetFilename = 14;

class TPackageFaultsTest : public Testing::TScratchDirTest {
protected:
  TPackageFaultsTest() : TScratchDirTest("package-faults") {}

  void SetUp() override {
    TScratchDirTest::SetUp();
    FPlate = Testing::N3MBytes(*Testing::PlateModel());
    FPicture = FileBytes(Testing::TestDataPath("platform/rgba2x2.png"));
    WriteBytes(FDir / "src" / "plate.n3m", FPlate);
    WriteBytes(FDir / "src" / "wood.png", FPicture);
    // A model with a texture beside it, which its model asset keeps in a sub-group.
    WriteBytes(FDir / "src" / "car.n3m",
               Testing::N3MJsonBytes(
                   R"({"Id":"car","Materials":[{"Type":"Vorlane.DefTypes.TMaterialDef","Id":"m","Textures":[)"
                   R"({"Asset":{"Type":"TVorlaneTextureAsset","Id":"{00000000-0000-0000-0000-0000000000A1}",)"
                   R"("Filename":"wood.png"}}]}],)"
                   R"("Children":[{"Type":"Vorlane.DefTypes.TMeshDef","Id":"body","Material":"m"}]})"));
    // The package every run starts from: a textured model, a model, a texture and a
    // sound (more of each in the full run), saved.
    TVorlaneAssetsManager Manager(nullptr);
    TVorlaneAssetsPackage* Package = Manager.AddEmptyPackage("p");
    Package->LoadFromFile(PathOf("start.zip"));
    const int Copies = Testing::FullFaultRuns() ? 4 : 1;
    for (int I = 0; I < Copies; ++I) {
      TBytesStream Model(FPlate);
      Package->GetAssetFromStream(0, fmt::format("packed{}.n3m", I), &Model);
      TBytesStream Picture(FPicture);
      Package->GetAssetFromStream(1, fmt::format("stone{}.png", I), &Picture);
      auto Sound = Testing::TextStream("RIFF sound " + std::to_string(I));
      Package->GetAssetFromStream(2, fmt::format("old{}.wav", I), &Sound);
    }
    auto* Car = dynamic_cast<TVorlaneModelAsset*>(Package->GetAssetFromFile(0, (FDir / "src" / "car.n3m").string()));
    ASSERT_TRUE(Car && Car->GetSubGroup(1)->Count() == 1);
    Package->SaveToFile(PathOf("start.zip"));
    FStart = FileBytes(PathOf("start.zip"));
  }

  /// A fresh manager with the package "p" read from p.zip, a copy of the start.
  void Reset() {
    FShown.reset();
    FManager.reset();
    for (const char* Name : {"p.zip", "q.zip"})
      fs::remove(PathOf(Name));
    fs::remove_all(FDir / "named");
    fs::create_directories(FDir / "named");
    WriteBytes(PathOf("p.zip"), FStart);
    fs::remove(PathOf("p-second-name.zip"));
    if (FSecondName)
      fs::create_hard_link(PathOf("p.zip"), PathOf("p-second-name.zip"));
    FManager = std::make_unique<TVorlaneAssetsManager>(nullptr);
    FPackage = FManager->AddEmptyPackage("p");
    FPackage->LoadFromFile(PathOf("p.zip"));
    FShown = Create<TVorlaneModel>(nullptr);
  }

  using TOperation = std::function<void()>;
  struct TCase {
    std::string Name;
    TOperation Operation;
  };

  /// The operations, with files named after AStem.
  std::vector<TCase> Operations(const std::string& AStem) {
    const fs::path Folder = FDir / "in";
    const std::string ModelFile = (Folder / (AStem + ".n3m")).string();
    const std::string PictureFile = (Folder / (AStem + ".png")).string();
    WriteBytes(ModelFile, FPlate);
    WriteBytes(PictureFile, FPicture);
    std::vector<TCase> Cases;
    Cases.push_back({"import a model from a file", [=, this] { FPackage->GetAssetFromFile(0, ModelFile); }});
    Cases.push_back({"import a model from a stream", [=, this] {
                       TBytesStream In(FPlate);
                       FPackage->GetAssetFromStream(0, AStem + ".n3m", &In);
                     }});
    Cases.push_back({"import a texture from a file", [=, this] { FPackage->GetAssetFromFile(1, PictureFile); }});
    Cases.push_back({"import a texture from a stream", [=, this] {
                       TBytesStream In(FPicture);
                       FPackage->GetAssetFromStream(1, AStem + ".png", &In);
                     }});
    Cases.push_back({"import a sound", [=, this] {
                       auto In = Testing::TextStream("RIFF new sound");
                       FPackage->GetAssetFromStream(2, AStem + ".wav", &In);
                     }});
    Cases.push_back({"show a model from a folder", [=, this] {
                       FShown->SetAssetsManager(FManager.get());
                       FShown->SetPackageName("p");
                       FShown->SetSource(ModelFile);
                       if (!FShown->Def())
                         throw Exception("the model shows nothing: " + FShown->LastError());
                     }});
    Cases.push_back({"remove a mesh", [this] {
                       auto* Asset = dynamic_cast<TVorlaneModelAsset*>(FPackage->GetGroup(0)->Assets(0));
                       TMeshDef* Plate = Asset->Model()->FindMeshById("plate", true);
                       Asset->Model()->RemoveMesh(Plate);
                     }});
    Cases.push_back({"remove the textures", [this] { FPackage->ClearGroup(1, true); }});
    Cases.push_back({"remove an asset", [this] { DiscardCreatedAsset(*FPackage->GetGroup(0)->Assets(0)); }});
    Cases.push_back({"clear the models", [this] { FPackage->ClearGroup(0, true); }});
    Cases.push_back({"delete the model group", [this] { FPackage->GetGroup(0)->Delete(); }});
    Cases.push_back({"refresh", [this] { FPackage->Refresh(); }});
    Cases.push_back({"save", [this] { FPackage->SaveToFile(PathOf("p.zip")); }});
    Cases.push_back({"save to another file", [this] { FPackage->SaveToFile(PathOf("q.zip")); }});
    Cases.push_back(
        {"set the file name", [=, this] { FPackage->SetFilename((FDir / "named" / (AStem + ".zip")).string()); }});
    return Cases;
  }

  /// Runs ACase with every k in turn; answers the number of file steps it has.
  int RunWithEveryFault(const std::string& AStem, std::size_t AIndex) {
    // Every run starts from the same file, so from the same package.
    Reset();
    const std::string Before = DescribePackage(*FPackage);
    return Testing::ForEachFault([&](int K) {
      Reset();
      const TCase Case = Operations(AStem)[AIndex];
      const Testing::TFaultRun Run = Testing::RunWithFault(FileFaultSteps, K, Case.Operation);
      if (std::getenv("VORLANE_FAULTS_TRACE"))
        std::printf("%s k=%d %s raised=%d %s\n", Case.Name.c_str(), K, Run.Describe().c_str(), Run.Raised,
                    Run.Message.c_str());
      if (!Run.Fired) {
        EXPECT_FALSE(Run.Raised) << Case.Name << ": " << Run.Message;
        return Run;
      }

      SCOPED_TRACE(Case.Name + " with a fault at " + Run.Describe());
      EXPECT_TRUE(Run.Raised);
      EXPECT_EQ(DescribePackage(*FPackage), Before);
      if (FileBytes(PathOf("p.zip")) != FStart) {
        EXPECT_EQ(DescribeReopened(PathOf("p.zip")), Before);
      }
      // Lifted, the same operation succeeds (what it makes was seen to save and
      // reopen before the loop).
      EXPECT_NO_THROW(Case.Operation());
      return Run;
    }, 1000);
  }

  void ExpectSavesAndReopens() {
    const std::string Now = DescribePackage(*FPackage);
    const std::string File = FPackage->GetFilename();
    ASSERT_NO_THROW(FPackage->SaveToFile(File));
    EXPECT_EQ(DescribeReopened(File), Now);
  }

  // p.zip has a second name, so that it is saved in place.
  bool FSecondName = false;
  TBytes FPlate;
  TBytes FPicture;
  TBytes FStart;
  std::unique_ptr<TVorlaneAssetsManager> FManager;
  std::unique_ptr<TVorlaneModel> FShown;
  TVorlaneAssetsPackage* FPackage = nullptr;
};

TEST_F(TPackageFaultsTest, EveryFileStepOfAPackageOperationFailsCleanly) {
  const std::size_t Count = Operations("item").size();
  for (const TNames& Names : NameKinds()) {
    SCOPED_TRACE(std::string("names: ") + Names.Kind);
    const bool Plain = Names.Stem == "item";
    for (std::size_t I = 0; I < Count; ++I) {
      // The removals, the refresh and the saves name no new file: they run once.
      if (!Plain && I >= kFirstWithoutNames && I < kSetFilename)
        continue;
      // A name the package cannot hold is refused before any step, and refused again.
      Reset();
      const TCase Case = Operations(Names.Stem)[I];
      const std::string Before = DescribePackage(*FPackage);
      try {
        Case.Operation();
      } catch (const std::exception& E) {
        SCOPED_TRACE(Case.Name + " refused: " + E.what());
        EXPECT_EQ(DescribePackage(*FPackage), Before);
        EXPECT_EQ(FileBytes(PathOf("p.zip")), FStart);
        EXPECT_ANY_THROW(Case.Operation());
        EXPECT_EQ(DescribePackage(*FPackage), Before);
        continue;
      }
      ExpectSavesAndReopens();
      // Every step of every operation; with other names, and a save to another
      // file (the steps of a save and of a copy), in the full run.
      if ((!Plain || I == kSaveToAnotherFile) && !Testing::FullFaultRuns())
        continue;
      const int Steps = RunWithEveryFault(Names.Stem, I);
      std::printf("%s, names %s: %d file steps\n", Case.Name.c_str(), Names.Kind, Steps);
      if (HasFatalFailure())
        return;
    }
  }
}

// The same with the package file saved in place (it has a second name) on a file
// system without fallocate of its own: space is reserved block by block, and every
// failing step still leaves the package and its file as they were.
TEST_F(TPackageFaultsTest, EveryFileStepOfAnInPlaceSaveWithoutFallocateFailsCleanly) {
  const Testing::TNoFallocate NoFallocate;
  FSecondName = true;
  const std::vector<std::string> Chosen = {"import a model from a stream", "remove the textures", "clear the models",
                                           "save"};
  const std::vector<TCase> Cases = Operations("item");
  for (std::size_t I = 0; I < Cases.size(); ++I) {
    if (std::find(Chosen.begin(), Chosen.end(), Cases[I].Name) == Chosen.end())
      continue;
    SCOPED_TRACE(Cases[I].Name);
    const int Steps = RunWithEveryFault("item", I);
    EXPECT_GT(Steps, 0);
    ExpectSavesAndReopens();
    EXPECT_EQ(FileBytes(PathOf("p-second-name.zip")), FileBytes(PathOf("p.zip"))); // written in place
    if (HasFatalFailure())
      return;
  }
}

// A picture imported into a model asset's own texture group, under every file step
// failing in turn: the model asset keeps no picture that its archive lacks.
TEST_F(TPackageFaultsTest, EveryFileStepOfAnImportIntoAnOwnerAssetFailsCleanly) {
  const auto Import = [this] {
    TVorlaneAsset* Owner = FPackage->GetGroup(0)->Assets(0);
    TBytesStream In(FPicture);
    FPackage->GetOwnerAssetFromStream(Owner, 1, "inner.png", &In);
  };
  Reset();
  const std::string Before = DescribePackage(*FPackage);
  const int Steps = Testing::ForEachFault([&](int K) {
    Reset();
    const Testing::TFaultRun Run = Testing::RunWithFault(FileFaultSteps, K, Import);
    if (!Run.Fired) {
      EXPECT_FALSE(Run.Raised) << Run.Message;
      return Run;
    }
    SCOPED_TRACE("a fault at " + Run.Describe());
    EXPECT_TRUE(Run.Raised);
    EXPECT_EQ(DescribePackage(*FPackage), Before);
    EXPECT_EQ(DescribeReopened(PathOf("p.zip")), Before);
    EXPECT_NO_THROW(Import());
    return Run;
  }, 1000);
  EXPECT_GT(Steps, 0);
  ExpectSavesAndReopens();
}

} // namespace
} // namespace Vorlane
