// What callers do to groups and assets directly: empty assets named by a whole path,
// an owner asset set by hand, and a batch of operations in one archive session of
// the caller's own. Whatever they do, the package saves what it can read again, and
// memory and file agree.

#include "Vorlane.AssetsManager.Archive.h"
#include "Vorlane.AssetsManager.ModelAsset.h"
#include "Vorlane.AssetsManager.Package.h"
#include "Vorlane.AssetsManager.StreamAssets.h"
#include "Vorlane.AssetsTestSupport.h"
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


class TGroupWritersTest : public Testing::TScratchDirTest {
protected:
  TGroupWritersTest() : TScratchDirTest("group-writers") {}

  /// A package "p" in the file p.zip that holds a sound.
  TVorlaneAssetsPackage* OpenPackage(TVorlaneAssetsManager& AManager) {
    TVorlaneAssetsPackage* Package = AManager.AddEmptyPackage("p");
    Package->LoadFromFile(PathOf("p.zip"));
    auto Sound = Testing::TextStream("RIFF sound");
    Package->GetAssetFromStream(2, "old.wav", &Sound);
    return Package;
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

} // namespace
} // namespace Vorlane
