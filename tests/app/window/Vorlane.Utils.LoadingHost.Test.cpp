// The program's loading host drives the real windows: a design-time model load opens
// the load options dialog and then runs in the progress window, whose failure
// reaches the user once and leaves the model empty.

#include "Vorlane.Utils.LoadingHost.h"

#include "Vorlane.AssetsManager.Asset.h"
#include "Vorlane.ClassRegistrationGuard.h"
#include "Vorlane.Editor.TestSupport.h"
#include "Vorlane.Model.h"
#include "Vorlane.ModelTestSupport.h"
#include "Vorlane.N3M.h"
#include "Vorlane.Utils.Dialogs.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QTimer>

#include <fstream>

namespace Vorlane {
namespace {

class TQtLoadingHostTest : public ::testing::Test {
protected:
  void SetUp() override {
    Testing::EditorApplication();
    RegisterAssetClasses();
    RegisterN3MFormat();
    RegisterModelClasses();
    TProgressForm::StartDelayMs() = 10;
    TProgressForm::ShowError() = [this](const QString& AText) { Errors.push_back(AText.toStdString()); };
    Dir = std::filesystem::temp_directory_path() / ("vorlane-loading-host-" + std::to_string(::getpid()));
    std::filesystem::create_directories(Dir);
  }
  void TearDown() override {
    TProgressForm::StartDelayMs() = 1000;
    std::filesystem::remove_all(Dir);
  }

  std::string WriteModel() {
    const TBytes Bytes = Testing::N3MBytes(*Testing::PlateModel());
    const std::string Path = (Dir / "plate.n3m").string();
    std::ofstream(Path, std::ios::binary).write(reinterpret_cast<const char*>(Bytes.data()),
                                                std::streamsize(Bytes.size()));
    return Path;
  }

  std::filesystem::path Dir;
  std::vector<std::string> Errors;
  std::vector<std::string> Messages;
  TQtLoadingHostInstaller Installed;
  Testing::TClassRegistrationGuard Registration;
};

TEST_F(TQtLoadingHostTest, ADesignTimeLoadAsksForOptionsThenRunsInTheProgressWindow) {
  const std::string Path = WriteModel();
  auto Model = Create<TVorlaneModel>(nullptr);
  Model->SetDesigning(true);
  bool Asked = false;
  QTimer::singleShot(0, [&] {
    auto* Dialog = dynamic_cast<TLoadOptionsForm*>(QApplication::activeModalWidget());
    ASSERT_NE(Dialog, nullptr);
    Asked = true;
    EXPECT_TRUE(Dialog->ImportLights()->isChecked());
    Dialog->accept();
  });
  Model->SetSource(Path);
  EXPECT_TRUE(Asked);
  EXPECT_TRUE(Errors.empty());
  EXPECT_EQ(Model->LastError(), "");
  EXPECT_EQ(Model->Meshes().size(), 1u);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(TQtLoadingHostTest, AFailedLoadIsShownOnceAndLeavesTheModelEmpty) {
  auto Model = Create<TVorlaneModel>(nullptr);
  Model->SetSource((Dir / "missing.n3m").string());
  ASSERT_EQ(Errors.size(), 1u);
  EXPECT_EQ(Errors[0], "<ERROR> " + Model->LastError());
  EXPECT_EQ(Model->LastError().rfind("Failed to load model data: ", 0), 0u) << Model->LastError();
  EXPECT_EQ(Model->Def(), nullptr);

  // Messages go to the host's sink.
  TQtLoadingHost Host([&](const QString& AText) { Messages.push_back(AText.toStdString()); });
  Host.ShowMessage("Failed to store model data in binary storage: full");
  EXPECT_EQ(Messages, std::vector<std::string>{"Failed to store model data in binary storage: full"});
}

// Installers that end out of order: the one ending last would put back the host of
// one already gone; nothing freed stays installed.
TEST_F(TQtLoadingHostTest, InstallersEndingOutOfOrderLeaveNoFreedHostInstalled) {
  auto First = std::make_unique<TQtLoadingHostInstaller>();
  auto Second = std::make_unique<TQtLoadingHostInstaller>();
  IVorlaneLoadingHost* FirstHost = &First->Host();
  First.reset();
  Second.reset();
  EXPECT_NE(&LoadingHost(), FirstHost);
  LoadingHost().ShowMessage("after the installers");
}

} // namespace
} // namespace Vorlane
