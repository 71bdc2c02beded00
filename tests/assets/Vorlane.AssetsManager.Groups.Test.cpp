// What callers do to groups and assets directly: empty assets named by a whole path,
// an owner asset set by hand, and a batch of operations in one archive session of
// the caller's own. Whatever they do, the package saves what it can read again, and
// memory and file agree.

#include "Vorlane.AssetsManager.Archive.h"
#include "Vorlane.AssetsManager.ModelAsset.h"
#include "Vorlane.AssetsManager.Package.h"
#include "Vorlane.AssetsManager.StreamAssets.h"
#include "Vorlane.AssetsTestSupport.h"
#include "Vorlane.FaultInjection.h"
#include "Vorlane.ModelTestSupport.h"
#include "Vorlane.PackageStateSupport.h"

#include "Vorlane.ScratchDir.h"
#include "Vorlane.Platform.FreeLater.h"
#include "Vorlane.TestSupport.h"
#include "Vorlane.ZipTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace Vorlane {
namespace {

namespace fs = std::filesystem;
using Testing::DescribePackage;
using Testing::DescribeReopened;


class TGroupWritersTest : public Testing::TScratchDirTest {
protected:
  TGroupWritersTest() : TScratchDirTest("group-writers") {}

  TVorlaneAssetsPackage* OpenPackage(TVorlaneAssetsManager& AManager) {
    return Testing::OpenSoundPackage(AManager, PathOf("p.zip"));
  }
};

// An empty asset keeps the whole path it was given (a strict lookup compares it), and
// its payload is stored under the path's name part: the package saves and opens again
// with it. A name the package could not read back is refused before anything changes.
TEST_F(TGroupWritersTest, AnEmptyAssetNamedByAWholePathSavesAndReopens) {
  {
    TVorlaneAssetsManager Manager(nullptr);
    TVorlaneAssetsPackage* Package = OpenPackage(Manager);
    TVorlaneAssetsGroup* Misc = Package->GetGroup(4);
    ASSERT_NE(Misc->AddEmptyAsset("docs/notes.txt", true), nullptr);
    ASSERT_NE(Misc->AddEmptyAsset("C:\\work\\plan.txt", true), nullptr);
    const std::string Before = DescribePackage(*Package);
    for (const char* Bad : {"docs/caf\xE9.txt", "caf\xE9/notes.txt", "docs/", "docs/..", "do\x01cs/notes.txt"}) {
      SCOPED_TRACE(Bad);
      EXPECT_THROW(Misc->AddEmptyAsset(Bad, true), EVorlaneAssetsException);
      EXPECT_EQ(DescribePackage(*Package), Before);
    }
    Package->SaveToFile(PathOf("p.zip"));
    EXPECT_EQ(DescribeReopened(PathOf("p.zip")), Before);
  }
  TVorlaneAssetsManager Fresh(nullptr);
  TVorlaneAssetsPackage* Reopened = Fresh.LoadPackageFromFile(PathOf("p.zip"));
  EXPECT_NE(Reopened->GetGroup(4)->FindAssetByFilename("docs/notes.txt", true), nullptr);
  EXPECT_NE(Reopened->GetGroup(4)->FindAssetByFilename("C:\\work\\plan.txt", true), nullptr);
}

// A group given an owner asset by hand keeps its assets when that asset goes: it is
// stored where a group of its collection belongs (a package group at the top of the
// archive) and reopens there. An asset of the group itself, or one
// below it, cannot own it: the group would lie inside its own folder.
TEST_F(TGroupWritersTest, AGroupWhoseOwnerAssetGoesIsStoredWhereItsCollectionKeepsIt) {
  {
    TVorlaneAssetsManager Manager(nullptr);
    TVorlaneAssetsPackage* Package = OpenPackage(Manager);
    auto Notes = Testing::TextStream("notes");
    TVorlaneAsset* Owner = Package->GetAssetFromStream(4, "notes.txt", &Notes);
    TVorlaneAssetsGroup* Audio = Package->GetGroup(2);
    Audio->SetOwnerAsset(Owner);
    // Still a group of the package: it stays at the top, where opening reads it.
    EXPECT_EQ(Audio->GetArchivePath(), "AUDIO");
    Package->GetGroup(4)->RemoveAsset(Owner->Id());
    EXPECT_EQ(Audio->OwnerAsset(), nullptr);
    EXPECT_EQ(Audio->GetArchivePath(), "AUDIO");
    Package->SaveToFile(PathOf("p.zip"));
    {
      // The removal leaves the notes' entries in the archive; the sound is back at
      // the top.
      TVorlaneAssetsManager Fresh(nullptr);
      TVorlaneAssetsGroup* Reopened = Fresh.LoadPackageFromFile(PathOf("p.zip"))->GetGroup(2);
      ASSERT_EQ(Reopened->Count(), 1);
      EXPECT_EQ(Reopened->Assets(0)->Filename(), "old.wav");
      EXPECT_EQ(Reopened->OwnerAsset(), nullptr);
    }

    TVorlaneAsset* Sound = Audio->Assets(0);
    EXPECT_THROW(Audio->SetOwnerAsset(Sound), EVorlaneAssetsException);
    // One level further down: a sub-group of an asset of the group.
    auto* Car = dynamic_cast<TVorlaneModelAsset*>(Package->GetGroup(0)->AddEmptyAsset("car.n3m", false));
    auto Engine = Testing::TextStream("RIFF engine");
    TVorlaneAsset* Below = Car->GetSubAssetFromStream(2, "engine.wav", &Engine);
    EXPECT_THROW(Package->GetGroup(0)->SetOwnerAsset(Below), EVorlaneAssetsException);
    EXPECT_EQ(Package->GetGroup(0)->OwnerAsset(), nullptr);
    EXPECT_EQ(Audio->OwnerAsset(), nullptr);
  }
}

// A caller's own batch: several imports in one archive session of the caller's. An
// import refused before it wrote anything is no part of the batch: the others are
// committed by the caller's Close. An import that failed after writing cannot be taken
// out of the archive alone: the caller's Close then writes nothing and raises, and
// the imports that had succeeded leave memory too. Either way memory and file agree.
TEST_F(TGroupWritersTest, ACallersBatchCommitsWhatSucceededOrNothingAtAll) {
  const auto Import = [](TVorlaneAssetsPackage& APackage, const std::string& AName) {
    auto Sound = Testing::TextStream("RIFF " + AName);
    APackage.GetAssetFromStream(2, AName, &Sound);
  };
  // How many file steps one sound import takes inside a batch.
  int StepsOfOne = 0;
  {
    TVorlaneAssetsManager Manager(nullptr);
    TVorlaneAssetsPackage* Package = OpenPackage(Manager);
    TVorlaneArchiveReference* Archive = Package->GetArchive();
    Archive->Open(true);
    Import(*Package, "first.wav");
    Testing::TFaultInjection Count(Testing::FileFaultSteps, 0);
    Import(*Package, "second.wav");
    StepsOfOne = Count.Count();
    Archive->Abandon();
  }
  ASSERT_GT(StepsOfOne, 1);
  for (const bool Refused : {true, false}) {
    SCOPED_TRACE(Refused ? "refused before any step" : "failed at its last step");
    fs::remove(PathOf("p.zip"));
    TVorlaneAssetsManager Manager(nullptr);
    TVorlaneAssetsPackage* Package = OpenPackage(Manager);
    const std::string Before = DescribePackage(*Package);
    const TBytes FileBefore = Testing::FileBytes(PathOf("p.zip"));
    TVorlaneArchiveReference* Archive = Package->GetArchive();
    Archive->Open(true);
    Import(*Package, "first.wav");
    if (Refused) {
      EXPECT_THROW(Import(*Package, "caf\xE9.wav"), EVorlaneAssetsException);
    } else {
      Testing::TFaultInjection Fault(Testing::FileFaultSteps, StepsOfOne);
      EXPECT_THROW(Import(*Package, "second.wav"), EInjectedFault);
      ASSERT_TRUE(Fault.Fired());
    }
    Import(*Package, "third.wav");
    if (Refused) {
      EXPECT_NO_THROW(Archive->Close());
      EXPECT_EQ(Package->GetGroup(2)->Count(), 3);
    } else {
      EXPECT_THROW(Archive->Close(), EZipException);
      EXPECT_EQ(Testing::FileBytes(PathOf("p.zip")), FileBefore);
      EXPECT_EQ(DescribePackage(*Package), Before);
    }
    EXPECT_EQ(DescribeReopened(PathOf("p.zip")), DescribePackage(*Package));
    // The archive works on.
    Import(*Package, "fourth.wav");
    EXPECT_EQ(DescribeReopened(PathOf("p.zip")), DescribePackage(*Package));
  }
}

// The same for assets of other kinds, failing part-way: a model imported in the batch,
// then a picture whose import fails at its second file step. The batch commits
// nothing, so the model leaves memory too, whole.
TEST_F(TGroupWritersTest, ABatchWhosePictureImportFailsPartWayTakesItsModelOutOfMemory) {
  TVorlaneAssetsManager Manager(nullptr);
  TVorlaneAssetsPackage* Package = OpenPackage(Manager);
  Package->SaveToFile(PathOf("p.zip"));
  const std::string Before = DescribePackage(*Package);
  const TBytes FileBefore = Testing::FileBytes(PathOf("p.zip"));
  TVorlaneArchiveReference* Archive = Package->GetArchive();
  Archive->Open(true);
  TBytesStream Model(Testing::N3MBytes(*Testing::PlateModel()));
  Package->GetAssetFromStream(0, "item.n3m", &Model);
  {
    TBytesStream Picture(Testing::FileBytes(Testing::TestDataPath("platform/rgba2x2.png")));
    Testing::TFaultInjection Fault(Testing::FileFaultSteps, 2);
    EXPECT_THROW(Package->GetAssetFromStream(1, "other.png", &Picture), EInjectedFault);
    ASSERT_TRUE(Fault.Fired());
  }
  EXPECT_THROW(Archive->Close(), EZipException);
  EXPECT_EQ(DescribePackage(*Package), Before);
  EXPECT_EQ(Testing::FileBytes(PathOf("p.zip")), FileBefore);
  EXPECT_EQ(DescribeReopened(PathOf("p.zip")), DescribePackage(*Package));
}

// A caller's batch that deletes or clears groups, in the archive and in memory, and
// then cannot write (a read-only package file) commits nothing: the groups come back
// with the very assets they held and their sub-assets, also when the batch imported
// more after the clearing. The same batch on a writable file clears them for good.
TEST_F(TGroupWritersTest, ABatchThatClearsGroupsButCannotWriteGivesThemBack) {
  const struct {
    const char* Name;
    void (*Clear)(TVorlaneAssetsPackage&);
    bool SoundGoes, PictureGoes;
  } Cases[] = {
      {"the package's groups deleted", [](TVorlaneAssetsPackage& APackage) { APackage.Delete(); }, true, true},
      {"the model group cleared in the archive",
       [](TVorlaneAssetsPackage& APackage) { APackage.ClearGroup(0, true); }, false, true},
      {"the sound group deleted", [](TVorlaneAssetsPackage& APackage) { APackage.GetGroup(2)->Delete(); }, true,
       false},
  };
  const TBytes Plate = Testing::N3MBytes(*Testing::PlateModel());
  const TBytes Picture = Testing::FileBytes(Testing::TestDataPath("platform/rgba2x2.png"));
  {
    std::ofstream(PathOf("new.wav"), std::ios::binary) << "RIFF new";
  }
  for (const auto& Case : Cases) {
    for (const bool ImportAfter : {false, true}) {
      SCOPED_TRACE(std::string(Case.Name) + (ImportAfter ? ", then a sound imported" : ""));
      fs::remove(PathOf("p.zip"));
      TVorlaneAssetsManager Manager(nullptr);
      TVorlaneAssetsPackage* Package = OpenPackage(Manager);
      TBytesStream ModelIn(Plate);
      TGuardedPtr<TVorlaneAsset> Model(Package->GetAssetFromStream(0, "item.n3m", &ModelIn));
      TBytesStream PictureIn(Picture);
      TGuardedPtr<TVorlaneAsset> Texture(Package->GetOwnerAssetFromStream(Model.Get(), 1, "wood.png", &PictureIn));
      TGuardedPtr<TVorlaneAsset> Sound(Package->GetGroup(2)->Assets(0));
      const std::string Before = DescribePackage(*Package);
      const TBytes FileBefore = Testing::FileBytes(PathOf("p.zip"));
      TVorlaneArchiveReference* Archive = Package->GetArchive();

      Archive->Open(true);
      Case.Clear(*Package);
      if (ImportAfter)
        Package->AddAssetFromFile(PathOf("new.wav"));
      fs::permissions(PathOf("p.zip"), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
      EXPECT_ANY_THROW(Archive->Close());
      fs::permissions(PathOf("p.zip"), fs::perms::owner_read | fs::perms::owner_write);
      EXPECT_EQ(Testing::FileBytes(PathOf("p.zip")), FileBefore);
      EXPECT_EQ(DescribePackage(*Package), Before);
      ASSERT_TRUE(Model && Texture && Sound);
      EXPECT_EQ(Package->GetGroup(2)->GetAssetFromId(Sound->Id()), Sound.Get());
      EXPECT_EQ(Package->GetGroup(0)->GetAssetFromId(Model->Id()), Model.Get());
      EXPECT_EQ(Model->GetSubGroup(1)->GetAssetFromId(Texture->Id()), Texture.Get());

      Archive->Open(true);
      Case.Clear(*Package);
      EXPECT_NO_THROW(Archive->Close());
      EXPECT_EQ(DescribeReopened(PathOf("p.zip")), DescribePackage(*Package));
      EXPECT_EQ(Sound.Get() == nullptr, Case.SoundGoes);
      EXPECT_EQ(Texture.Get() == nullptr, Case.PictureGoes);
    }
  }
}

// What a batch set aside outlives neither the package nor the batch: the package
// removed while its cleared groups wait frees them, whether the batch then commits,
// ends without a commit, or its archive went with the package.
TEST_F(TGroupWritersTest, GroupsSetAsideGoWithTheirPackage) {
  for (const bool Commits : {true, false}) {
    SCOPED_TRACE(Commits ? "the batch commits" : "the batch ends without a commit");
    fs::remove(PathOf("p.zip"));
    TVorlaneAssetsManager Manager(nullptr);
    TVorlaneAssetsPackage* Package = OpenPackage(Manager);
    TGuardedPtr<TVorlaneAsset> Sound(Package->GetGroup(2)->Assets(0));
    TGuardedPtr<TVorlaneArchiveReference> Archive(Package->GetArchive());
    Archive->Open(true);
    Package->GetGroup(2)->Delete();
    Package->Delete();
    ASSERT_TRUE(Sound);
    Manager.RemovePackage("p");
    if (Archive) {
      if (Commits)
        EXPECT_NO_THROW(Archive->Close());
      else
        Archive->Abandon();
    }
    EXPECT_FALSE(Sound);
    EXPECT_EQ(Manager.PackageCount(), 0);
  }
}

// An asset's free listeners are caller code: one may free the holder of another (which
// takes its listener out as it goes). A listener taken out is not called.
TEST_F(TGroupWritersTest, AFreeListenerMayFreeAnotherListenersHolder) {
  struct THolder {
    TVorlaneAsset* Asset;
    int* Told;
    THolder(TVorlaneAsset* AAsset, int* ATold) : Asset(AAsset), Told(ATold) {
      Asset->AddFreeListener(this, [this] { ++*Told; });
    }
    ~THolder() { Asset->RemoveFreeListener(this); }
  };
  TVorlaneAssetsManager Manager(nullptr);
  TVorlaneAssetsPackage* Package = OpenPackage(Manager);
  TVorlaneAssetsGroup* Misc = Package->GetGroup(4);
  TVorlaneAsset* Asset = Misc->AddEmptyAsset("notes.txt", true);
  ASSERT_NE(Asset, nullptr);
  int FirstTold = 0, SecondTold = 0;
  std::unique_ptr<THolder> Second;
  Asset->AddFreeListener(&FirstTold, [&] {
    ++FirstTold;
    Second.reset();
  });
  Second = std::make_unique<THolder>(Asset, &SecondTold);
  Misc->RemoveAsset(Asset->Id());
  EXPECT_EQ(FirstTold, 1);
  EXPECT_EQ(SecondTold, 0);
  EXPECT_EQ(Second, nullptr);
}

// A free listener that removes the group the asset goes from hands the removal to
// FreeLater: the clearing runs whole, and the group goes at the drain, as a removal
// made after the clearing leaves the package.
TEST_F(TGroupWritersTest, AFreeListenerRemovesTheAssetsGroupThroughFreeLater) {
  TVorlaneAssetsManager Manager(nullptr);
  TVorlaneAssetsPackage* Package = OpenPackage(Manager);
  TVorlaneAssetsGroup* Misc = Package->GetGroup(4);
  const TGuardedPtr<TVorlaneAssetsGroup> Watch = Misc;
  TVorlaneAsset* First = Misc->AddEmptyAsset("a.txt", true);
  Misc->AddEmptyAsset("b.txt", true);
  int Told = 0;
  First->AddFreeListener(&Told, [&] {
    ++Told;
    FreeLater(Misc, [Package] { Package->RemoveGroup("MISC"); });
  });
  Misc->Clear(false);
  EXPECT_EQ(Told, 1);
  EXPECT_EQ(Watch, Misc);
  EXPECT_EQ(Misc->Count(), 0);
  EXPECT_TRUE(DrainFreeLater());
  EXPECT_EQ(Watch, nullptr);
  EXPECT_EQ(Package->GetGroupIndex("MISC"), -1);
}

using TGroupWritersDeathTest = TGroupWritersTest;

// Freed directly, the group the asset goes from (which its removal's events and the
// clearing's next asset still use) ends the program on the one line.
TEST_F(TGroupWritersDeathTest, AFreeListenerFreeingTheAssetsGroupDirectlyEndsOnTheOneLine) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const bool Clearing : {false, true}) {
    SCOPED_TRACE(Clearing ? "a clearing" : "RemoveAsset");
    EXPECT_DEATH(
        {
          TVorlaneAssetsManager Manager(nullptr);
          TVorlaneAssetsPackage* Package = OpenPackage(Manager);
          TVorlaneAssetsGroup* Misc = Package->GetGroup(4);
          TVorlaneAsset* First = Misc->AddEmptyAsset("a.txt", true);
          Misc->AddEmptyAsset("b.txt", true);
          First->AddFreeListener(&Manager, [&] { Package->Groups().Delete(Package->GetGroupIndex(Misc)); });
          if (Clearing)
            Misc->Clear(false);
          else
            Misc->RemoveAsset(First->Id());
        },
        "TVorlaneAssetsGroup was freed during OnFree while that call still uses it: free it with FreeLater");
  }
}

} // namespace
} // namespace Vorlane
