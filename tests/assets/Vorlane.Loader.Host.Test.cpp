// What loading asks of the program around it: the progress window, messages and the
// design-time load options, through a host that records the steps.

#include "Vorlane.AssetsManager.ModelAsset.h"
#include "Vorlane.AssetsManager.Package.h"
#include "Vorlane.AssetsTestSupport.h"
#include "Vorlane.Loader.Host.h"
#include "Vorlane.Model.h"
#include "Vorlane.ModelTestSupport.h"

#include "Vorlane.Platform.IOUtils.h"
#include "Vorlane.ScratchDir.h"
#include "Vorlane.TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>

namespace Vorlane {
namespace {

using Testing::N3MBytes;
using Testing::PlateModel;

/// Keeps to the host's contract: the work runs inside the progress step, and its
/// failure is reported here and answered as failure.
class TRecordingHost : public IVorlaneLoadingHost {
public:
  // The progress text is recorded before anything else, so a test sees the window step even when
  // the work is skipped; with RunWork false, AWork is never called and the answer is false.
  bool RunWithProgress(const std::string& AText, const std::function<void()>& AWork) override {
    Steps.push_back("progress: " + AText);
    if (!RunWork)
      return false;
    try {
      AWork();
    } catch (const std::exception& E) {
      // The failure is recorded with the exception's own text, which lets a test compare it with
      // the model's LastError.
      Steps.push_back(std::string("failed: ") + E.what());
      return false;
    }
    Steps.push_back("done");
    return true;
  }
  void ShowMessage(const std::string& AText) override { Steps.push_back("message: " + AText); }
  // Records the path asked for and keeps the given options in Given, then answers with Edit's
  // result when a test set one, else with the options unchanged.
  TVorlaneLoadOptions EditLoadOptions(const TVorlaneLoadOptions& AOptions) override {
    Steps.push_back("options: " + AOptions.FileInfo.PathOrUID);
    Given = AOptions;
    return Edit ? Edit(AOptions) : AOptions;
  }

  // Each host call in the order made, as "progress: ", "failed: ", "done", "message: " or
  // "options: " followed by its text.
  std::vector<std::string> Steps;
  // False stands for a progress window closed before the work ran.
  bool RunWork = true;
  std::function<TVorlaneLoadOptions(const TVorlaneLoadOptions&)> Edit;
  TVorlaneLoadOptions Given;
};

class TLoadingHostTest : public Testing::TScratchDirTest {
protected:
  TLoadingHostTest() : TScratchDirTest("loading-host") {}
  // The host is installed last, and the one installed before is kept so TearDown can put it back.
  void SetUp() override {
    TScratchDirTest::SetUp();
    Testing::RegisterAssetFormats();
    RegisterModelClasses();
    Previous = SetLoadingHost(&Host);
  }
  // The previous host is restored first, so no later test loads through this fixture's Host once
  // the fixture is gone.
  void TearDown() override {
    SetLoadingHost(Previous);
    TScratchDirTest::TearDown();
  }

  // Writes the plate model, its id set to AId, as n3m bytes into the scratch dir and returns the
  // path; the id later tells which file a model was loaded from.
  std::string WriteModel(const char* AName, const std::string& AId) {
    auto Def = PlateModel();
    Def->SetId(AId);
    const TBytes Bytes = N3MBytes(*Def);
    const std::string Path = PathOf(AName);
    std::ofstream(Path, std::ios::binary).write(reinterpret_cast<const char*>(Bytes.data()),
                                                std::streamsize(Bytes.size()));
    return Path;
  }

  TRecordingHost Host;
  IVorlaneLoadingHost* Previous = nullptr;
};

TEST_F(TLoadingHostTest, ASourceLoadsInsideTheProgressStepAndOnlyOnce) {
  const std::string Path = WriteModel("plate.n3m", "plate-model");
  auto Model = Create<TVorlaneModel>(nullptr);
  Model->SetSource(Path);
  // One progress step, and it ended in "done".
  EXPECT_EQ(Host.Steps, (std::vector<std::string>{"progress: Loading model ...", "done"}));
  EXPECT_EQ(Model->Meshes().size(), 1u);

  // Again the same source: rebuilt from the kept bytes, no window.
  Host.Steps.clear();
  Model->SetSource(Path);
  EXPECT_TRUE(Host.Steps.empty());
  EXPECT_EQ(Model->Meshes().size(), 1u);
}

TEST_F(TLoadingHostTest, AtDesignTimeTheEditedOptionsAreTheOnesLoaded) {
  const std::string Path = WriteModel("plate.n3m", "plate-model");
  const std::string Other = WriteModel("other.n3m", "other-model");
  auto Model = Create<TVorlaneModel>(nullptr);
  Model->SetDesigning(true);
  // Edit points the load at the other file, so the id "other-model" below shows that the edited
  // options, not the given ones, were loaded.
  Host.Edit = [&](const TVorlaneLoadOptions& AOptions) {
    TVorlaneLoadOptions Result = AOptions;
    Result.FileInfo.PathOrUID = Other;
    return Result;
  };
  Model->SetSource(Path);
  // At design time the options come before the progress step, and the host is asked with the path
  // that was set.
  EXPECT_EQ(Host.Steps, (std::vector<std::string>{"options: " + Path, "progress: Loading model ...", "done"}));
  EXPECT_TRUE(Host.Given.FileInfo.StrictFilename);
  ASSERT_NE(Model->Def(), nullptr);
  EXPECT_EQ(Model->Def()->Id(), "other-model");
}

TEST_F(TLoadingHostTest, AFailedLoadIsReportedAsFailureAndLeavesTheModelEmpty) {
  auto Model = Create<TVorlaneModel>(nullptr);
  const std::string Missing = PathOf("missing.n3m");
  Model->SetSource(Missing);
  // Exactly two steps: the progress step and its failure, with no "done" and no message.
  ASSERT_EQ(Host.Steps.size(), 2u);
  EXPECT_EQ(Host.Steps[0], "progress: Loading model ...");
  // The host's failure text equals the model's LastError; the next check uses rfind at position 0
  // as a prefix test.
  EXPECT_EQ(Host.Steps[1], "failed: " + Model->LastError());
  EXPECT_EQ(Model->LastError().rfind("Failed to load model data: ", 0), 0u) << Model->LastError();
  EXPECT_EQ(Model->Def(), nullptr);
  // Nothing is kept from the failed load: either no binary data or an empty one.
  EXPECT_TRUE(!Model->GetBinaryData() || Model->GetBinaryData()->Size() == 0);

  // A window closed before the work ran: nothing loaded, and said so.
  const std::string Path = WriteModel("plate.n3m", "plate-model");
  // The progress step is still recorded, but the work is skipped and the step answers false.
  Host.RunWork = false;
  Model->SetSource(Path);
  EXPECT_EQ(Model->LastError(), "Failed to load model data: loading did not run");
  EXPECT_EQ(Model->Def(), nullptr);
  EXPECT_TRUE(Model->Meshes().empty());
}

TEST_F(TLoadingHostTest, APackageAsksForOptionsOnlyAtDesignTimeForAnAssetItLacks) {
  TVorlaneAssetsManager Manager(nullptr);
  TVorlaneAssetsPackage* Package = Manager.AddEmptyPackage("models");
  Package->LoadFromFile(PathOf("models.zip"));
  TBytesStream In(N3MBytes(*PlateModel()));
  // The n3m asset is put into the package under the name "packed.n3m", which SetSource names
  // below.
  ASSERT_NE(Package->GetAssetFromStream(0, "packed.n3m", &In), nullptr);

  auto Model = Create<TVorlaneModel>(nullptr);
  Model->SetDesigning(true);
  Model->SetAssetsManager(&Manager);
  Model->SetPackageName("models");
  Model->SetSource("packed.n3m");
  EXPECT_EQ(Model->Meshes().size(), 1u);
  EXPECT_TRUE(Host.Steps.empty()); // the asset is there: no dialog, no window

  // A file the package lacks: the user sees the options first, then it loads
  // (into the package) directly.
  const std::string Path = WriteModel("loose.n3m", "loose-model");
  Model->SetSource(Path);
  // Only the options step: loading into the package runs without a progress step.
  EXPECT_EQ(Host.Steps, (std::vector<std::string>{"options: " + Path}));
  EXPECT_EQ(Host.Given.FileInfo.Ext, ".n3m");
  // The options carry the model's package, so the loose file loads into it.
  EXPECT_EQ(Host.Given.Package, Package);
  ASSERT_NE(Model->Def(), nullptr);
  EXPECT_EQ(Model->Def()->Id(), "loose-model");
}

TEST_F(TLoadingHostTest, ADesignedPackageLoadsInsideTheProgressStep) {
  TVorlaneAssetsManager Manager(nullptr);
  Manager.SetDesigning(true);
  TVorlaneAssetsPackage* Package = Manager.AddEmptyPackage("designed");
  Package->SetFilename(PathOf("designed.zip")); // a new file: created directly
  EXPECT_TRUE(Host.Steps.empty());
  // The second time the file is there, so it is loaded, and inside the progress step.
  Package->SetFilename(PathOf("designed.zip"));
  EXPECT_EQ(Host.Steps, (std::vector<std::string>{"progress: Please wait, loading package ...", "done"}));
  EXPECT_EQ(Package->Groups().Count(), 10);

  // A broken file: the host reports it, and the caller learns of it too.
  std::ofstream(PathOf("broken.zip")) << "not an archive";
  Host.Steps.clear();
  // The host records the failure and answers false, and SetFilename then throws as well.
  EXPECT_ANY_THROW(Package->SetFilename(PathOf("broken.zip")));
  ASSERT_EQ(Host.Steps.size(), 2u);
  // Step 0 is the progress step; step 1 holds the failure.
  EXPECT_EQ(Host.Steps[1].rfind("failed: ", 0), 0u);

  Host.RunWork = false;
  // With the work skipped, SetFilename throws an Exception that names the file.
  Testing::ExpectThrowsWithMessage<Exception>([&] { Package->SetFilename(PathOf("designed.zip")); },
                                              "Loading the package did not run: " + PathOf("designed.zip"));
}

// The silent host runs the work at once and answers a throw with false instead of passing it on.
TEST(TSilentLoadingHost, RunsAtOnceAndAnswersFailureAsFailure) {
  TVorlaneSilentLoadingHost Host;
  int Ran = 0;
  EXPECT_TRUE(Host.RunWithProgress("x", [&] { ++Ran; }));
  EXPECT_FALSE(Host.RunWithProgress("x", [&] {
    ++Ran;
    throw Exception("broken");
  }));
  // Both works ran, the throwing one included.
  EXPECT_EQ(Ran, 2);
  TVorlaneLoadOptions Options = TVorlaneLoadOptions::Create("a.n3m", nullptr, nullptr);
  Options.TextureLimits = {512, 512};
  // The options come back unchanged.
  EXPECT_EQ(Host.EditLoadOptions(Options).TextureLimits, (TPoint{512, 512}));
  // Without a host installed, loading uses the silent one.
  IVorlaneLoadingHost* Previous = SetLoadingHost(nullptr);
  EXPECT_NE(dynamic_cast<TVorlaneSilentLoadingHost*>(&LoadingHost()), nullptr);
  // The host held before is put back, so this test leaves later tests with the host they expect.
  SetLoadingHost(Previous);
}

} // namespace
} // namespace Vorlane
