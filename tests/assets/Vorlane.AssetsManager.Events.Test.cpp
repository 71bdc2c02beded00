// A package's events (OnModifyBefore, OnModifyAfter) under the contract for caller
// code: the package reads on after each, so a handler frees the package or its
// manager through FreeLater; a direct free ends the program with a line that says so,
// and a removal through the manager is refused while the event runs.

#include "Vorlane.AssetsManager.Archive.h"
#include "Vorlane.AssetsManager.Package.h"
#include "Vorlane.AssetsTestSupport.h"
#include "Vorlane.PackageStateSupport.h"
#include "Vorlane.ScratchDir.h"

#include "Vorlane.Platform.FreeLater.h"
#include "Vorlane.Platform.Streams.h"

#include "Vorlane.TestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace Vorlane {
namespace {

using Testing::TextStream;

class TPackageEventsTest : public Testing::TScratchDirTest {
protected:
  TPackageEventsTest() : TScratchDirTest("package-events") {}
  void SetUp() override {
    TScratchDirTest::SetUp();
    Testing::RegisterAssetFormats();
  }

  /// A package of a file holding one sound, in a manager of its own.
  TVorlaneAssetsPackage* PackageWithSound(TVorlaneAssetsManager& AManager, const char* AFile) {
    const std::string File = PathOf(AFile);
    TVorlaneAssetsPackage* Package = AManager.AddEmptyPackage("p");
    Package->SetFilename(File);
    auto Sound = TextStream("RIFF x");
    Package->GetAssetFromStream(2, "x.wav", &Sound);
    Package->SaveToFile(File);
    return Package;
  }
};

// The manager's release of a package, given to FreeLater from the package's own event,
// goes when the outermost running call returns: on Refresh, and on the re-read a
// caller's Abandon runs to take its batch back.
TEST_F(TPackageEventsTest, AHandlerFreesItsOwnPackageThroughFreeLater) {
  for (const bool InAbandon : {false, true}) {
    SCOPED_TRACE(InAbandon ? "the take-back of an abandoned batch" : "Refresh");
    TVorlaneAssetsManager Manager(nullptr);
    TVorlaneAssetsPackage* Package = PackageWithSound(Manager, InAbandon ? "b.zip" : "a.zip");
    TVorlaneAssetsPackage* Spare = Manager.AddEmptyPackage("spare");
    TGuardedPtr<TVorlaneAssetsPackage> Watch = Package;
    TVorlaneArchiveReference* Batch = nullptr;
    if (InAbandon) {
      Batch = Package->GetArchive();
      Batch->Open(true);
      Package->Refresh(); // a read inside the batch: the take-back reads the file again
    }
    int Events = 0;
    Package->OnModifyAfter = [&, Guid = Package->GUID()](TObject* ASender, TVorlanePackageEvent, TObject*) {
      ++Events;
      EXPECT_EQ(ASender, Package); // still whole while the package works on
      FreeLater(Package, [&Manager, Guid] { Manager.RemovePackage(Guid); });
    };
    if (InAbandon)
      Batch->Abandon();
    else
      Package->Refresh();
    EXPECT_GT(Events, 0);
    EXPECT_EQ(Watch, nullptr);
    EXPECT_EQ(FreeLaterPending(), 0);
    ASSERT_EQ(Manager.PackageCount(), 1);
    EXPECT_EQ(Manager.Packages(0), Spare);
    // The file is as a package made without the handler left it.
    EXPECT_NE(Testing::DescribeReopened(PathOf(InAbandon ? "b.zip" : "a.zip")).find("x.wav"), std::string::npos);
  }
}

TEST_F(TPackageEventsTest, RemovingThePackageFromItsOwnEventIsRefused) {
  TVorlaneAssetsManager Manager(nullptr);
  TVorlaneAssetsPackage* Package = PackageWithSound(Manager, "c.zip");
  Package->OnModifyBefore = [&](TObject*, TVorlanePackageEvent, TObject*) {
    Package->OnModifyBefore = nullptr;
    Manager.RemovePackage(Package->GUID());
  };
  try {
    Package->Refresh();
    ADD_FAILURE() << "the removal was taken";
  } catch (const EInvalidOperation& E) {
    EXPECT_NE(std::string(E.what()).find("cannot be removed while one of its events runs: free it with FreeLater"),
              std::string::npos)
        << E.what();
  }
  ASSERT_EQ(Manager.PackageCount(), 1);
  Package->Refresh();
  EXPECT_NE(Testing::DescribePackage(*Package).find("x.wav"), std::string::npos);
}

using TPackageEventsDeathTest = TPackageEventsTest;

TEST_F(TPackageEventsDeathTest, FreeingTheManagerFromAPackageEventEndsTheProgramWithOneLine) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        auto Manager = std::make_unique<TVorlaneAssetsManager>(nullptr);
        Manager->SetName("Assets");
        TVorlaneAssetsPackage* Package = PackageWithSound(*Manager, "d.zip");
        Package->OnModifyAfter = [&](TObject*, TVorlanePackageEvent, TObject*) { Manager.reset(); };
        Package->Refresh();
      },
      "TVorlaneAssetsManager \"Assets\" was freed during OnModifyAfter while that call still uses it: free it "
      "with FreeLater");
}

} // namespace
} // namespace Vorlane
