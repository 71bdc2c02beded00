/*
 * Tests the editor's log, progress and load options windows on the shared offscreen application.
 * Each modal dialog is driven by WhenShown, which queues checks that run once the dialog's own
 * event loop is going and then close it. The fixture shortens the progress window's start delay
 * and collects its error display in Errors, putting the 1000 ms delay back after each test, so a
 * test may change the delay freely. Each test closes the windows it opens.
 */
#include "Vorlane.Utils.Dialogs.h"

#include "Vorlane.Editor.TestSupport.h"
#include "Vorlane.Platform.Log.h"
#include "Vorlane.Platform.SysUtils.h"
#include "Vorlane.Utils.LogWindow.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTimer>
#include <QWindow>

namespace Vorlane {
namespace {

class TDialogsTest : public ::testing::Test {
protected:
  void SetUp() override {
    Testing::EditorApplication();
    // The progress window's work starts after this delay; 10 ms keeps each Open call short.
    TProgressForm::StartDelayMs() = 10;
    // What the progress window would show as an error lands here instead, e.g. "<ERROR> no such
    // package".
    TProgressForm::ShowError() = [this](const QString& AText) { Errors.push_back(AText.toStdString()); };
  }
  void TearDown() override { TProgressForm::StartDelayMs() = 1000; }

  /// Runs AAction on the modal dialog once it is up.
  template <class T, class F>
  static void WhenShown(F AAction) {
    // A zero-delay timer fires only when an event loop runs, here the dialog's modal loop, so it
    // must be queued before the call that opens the dialog.
    QTimer::singleShot(0, [AAction] {
      auto* Dialog = dynamic_cast<T*>(QApplication::activeModalWidget());
      // Inside the lambda this assertion only leaves the lambda; the test is marked failed and
      // goes on.
      ASSERT_NE(Dialog, nullptr);
      AAction(*Dialog);
    });
  }

  std::vector<std::string> Errors;
};

TEST_F(TDialogsTest, LogWindowsAreSharedOnlyWhenAsked) {
  TLoggingForm* First = TLoggingForm::Open("one", "first", true);
  TLoggingForm* Second = TLoggingForm::Open("two", "second", true);
  // Asking twice for the shared window gives the same window, retitled and refilled with the newer
  // text.
  EXPECT_EQ(First, Second);
  EXPECT_EQ(Second->windowTitle(), "two");
  EXPECT_EQ(Second->Memo()->toPlainText(), "second");
  EXPECT_TRUE(Second->Memo()->isReadOnly());
  // Not sharing gives a window of its own that is deleted when closed.
  TLoggingForm* Own = TLoggingForm::Open("three", "third", false);
  EXPECT_NE(Own, First);
  EXPECT_TRUE(Own->testAttribute(Qt::WA_DeleteOnClose));
  Own->close();
  First->close();
}

TEST_F(TDialogsTest, TheFrameworksLogWindowCallsOpenTheSharedWindow) {
  TLoggingForm::InstallAsFrameworkLogWindow();
  const QString Title = "Material (TVorlaneDefaultMaterialSource) - failed to compile shader ...";
  OpenLogWindow(Title.toStdString(), "0:1(1): error", true);
  // Clears the opener installed above once the call has gone through it.
  SetLogWindowOpener(nullptr);
  TLoggingForm* Shown = nullptr;
  // The last top-level log form carrying this title is the one taken.
  for (QWidget* Widget : QApplication::topLevelWidgets())
    if (auto* Form = dynamic_cast<TLoggingForm*>(Widget); Form && Form->windowTitle() == Title) Shown = Form;
  ASSERT_NE(Shown, nullptr);
  EXPECT_TRUE(Shown->isVisible());
  EXPECT_EQ(Shown->Memo()->toPlainText(), "0:1(1): error");
  EXPECT_EQ(Shown, TLoggingForm::Open(Title, "again", true)); // the shared one
  Shown->close();
}

TEST_F(TDialogsTest, ProgressWindowRunsTheWorkAndReportsFailures) {
  QString Seen;
  // Open returns true when the work ends without throwing; the work sees the window already
  // visible with its text.
  EXPECT_TRUE(TProgressForm::Open("Loading model ...", [&](TProgressForm& AForm) {
    Seen = AForm.Text()->text();
    EXPECT_TRUE(AForm.isVisible());
  }));
  EXPECT_EQ(Seen, "Loading model ...");
  // No work at all still counts as success.
  EXPECT_TRUE(TProgressForm::Open("Nothing", nullptr));

  std::vector<std::string> Lines;
  // The failure is also written to the log; this sink catches lines until it is removed.
  const int Sink = Log::AddSink([&](std::string_view ALine) { Lines.emplace_back(ALine); });
  EXPECT_FALSE(TProgressForm::Open("Please wait, loading package ...",
                                   [](TProgressForm&) { throw Exception("no such package"); }));
  Log::RemoveSink(Sink);
  // The error is shown exactly once, its text prefixed with "<ERROR> ".
  EXPECT_EQ(Errors, std::vector<std::string>{"<ERROR> no such package"});
  ASSERT_FALSE(Lines.empty());
  EXPECT_EQ(Lines.back(), "<ERROR> no such package");
}

// Where the window stands once it is up, border included, against the middle of
// the screen's usable area: the offset of the two centres.
QPoint OffCentre(const QWidget& AWindow) {
  const QScreen* Screen = AWindow.screen();
  // With no screen, 9999,9999 is returned so every closeness check fails.
  return Screen ? AWindow.frameGeometry().center() - Screen->availableGeometry().center() : QPoint(9999, 9999);
}

// The progress window says "Done" when it closes; the load options keep a fixed
// border without border icons.
TEST_F(TDialogsTest, ProgressWindowEndsWithDoneAndLoadOptionsHaveAFixedBorder) {
  QString Closing;
  EXPECT_TRUE(TProgressForm::Open("Loading model ...", [&](TProgressForm& AForm) {
    // finished fires as the window closes, so Closing keeps the last text it showed.
    QObject::connect(&AForm, &QDialog::finished, [&] { Closing = AForm.Text()->text(); });
  }));
  EXPECT_EQ(Closing, "Done");

  WhenShown<TLoadOptionsForm>([&](TLoadOptionsForm& AForm) {
    // Taller than the test screen: centred across, its title bar kept on the screen.
    EXPECT_LE(std::abs(OffCentre(AForm).x()), 1);
    EXPECT_GE(AForm.frameGeometry().top(), AForm.screen()->availableGeometry().top());
    // Equal minimum and maximum sizes fix the window at 640 x 860.
    EXPECT_EQ(AForm.minimumSize(), QSize(640, 860));
    EXPECT_EQ(AForm.maximumSize(), QSize(640, 860));
    const Qt::WindowFlags Flags = AForm.windowFlags();
    EXPECT_TRUE(Flags.testFlag(Qt::CustomizeWindowHint));
    for (const Qt::WindowType Icon : {Qt::WindowCloseButtonHint, Qt::WindowMinimizeButtonHint,
                                      Qt::WindowMaximizeButtonHint, Qt::WindowContextHelpButtonHint}) {
      EXPECT_FALSE(Flags.testFlag(Icon)) << Icon;
    }
    AForm.accept();
  });
  (void)TLoadOptionsForm::Execute(TVorlaneLoadOptions{});
}

// A window in the corner holds the focus while they open: the framework's windows go
// to the middle of the screen all the same, not to the middle of that window.
TEST_F(TDialogsTest, LogAndProgressWindowsOpenInTheMiddleOfTheScreen) {
  ASSERT_NE(QGuiApplication::primaryScreen(), nullptr) << "the offscreen platform has no screen";
  QWidget Corner;
  Corner.setGeometry(QRect(QGuiApplication::primaryScreen()->availableGeometry().topLeft() + QPoint(10, 40),
                           QSize(160, 120)));
  auto FocusOnCorner = [&] {
    Corner.show();
    Corner.activateWindow();
    QCoreApplication::processEvents();
    // The corner window must hold the focus before each opening, or the test would not show that
    // the framework's windows ignore it.
    ASSERT_EQ(QGuiApplication::focusWindow(), Corner.windowHandle());
  };

  // The second true reopens the shared window after it was dragged away and closed.
  for (const bool Reuse : {false, true, true}) { // the shared window shows again, centred again
    FocusOnCorner();
    TLoggingForm* Log = TLoggingForm::Open("log", "text", Reuse);
    QCoreApplication::processEvents();
    const QPoint Offset = OffCentre(*Log);
    EXPECT_LE(Offset.manhattanLength(), 2) << "reuse " << Reuse << ": " << Offset.x() << "," << Offset.y();
    // Moving it off centre lets the next pass show that reopening centres it again instead of
    // keeping the dragged spot.
    Log->windowHandle()->setPosition(20, 30); // the user drags it away
    QCoreApplication::processEvents();
    ASSERT_EQ(Log->geometry().topLeft(), QPoint(20, 30));
    Log->close();
  }

  FocusOnCorner();
  QPoint Offset(9999, 9999);
  // The offset is measured inside the work, while the window is up.
  EXPECT_TRUE(TProgressForm::Open("Loading model ...", [&](TProgressForm& AForm) { Offset = OffCentre(AForm); }));
  EXPECT_LE(Offset.manhattanLength(), 2) << Offset.x() << "," << Offset.y();
}

TEST_F(TDialogsTest, ClosingTheProgressWindowEarlyKeepsTheWorkAway) {
  // The work is due long after the window is closed: its timer goes with the window.
  TProgressForm::StartDelayMs() = 60000;
  bool Ran = false;
  // Rejecting closes the window long before the 60000 ms timer is due, so Open returns false.
  WhenShown<TProgressForm>([](TProgressForm& AForm) { AForm.reject(); });
  EXPECT_FALSE(TProgressForm::Open("Loading model ...", [&](TProgressForm&) { Ran = true; }));
  // Had the timer outlived the window, events processed now could still start the work.
  QCoreApplication::processEvents();
  EXPECT_FALSE(Ran);
}

TEST_F(TDialogsTest, LoadOptionsStartFromTheCallersSettings) {
  TVorlaneLoadOptions Options;
  Options.FileInfo.PathOrUID = "/models/car.n3m";
  Options.TextureLimits = {512, 512};
  Options.ImportCameras = false;
  Options.Caching = {TAnimationCachingFlag::AllAttributes, TAnimationCachingFlag::Compressed};
  Options.AdditionalAnimations = {"walk.dae", "run.dae"};
  WhenShown<TLoadOptionsForm>([](TLoadOptionsForm& AForm) {
    // Limits of 512 by 512 appear as the entry "512 x 512 px".
    EXPECT_EQ(AForm.TextureLimits()->currentText(), "512 x 512 px");
    EXPECT_EQ(AForm.Caching()->currentText(), "All Attributes");
    EXPECT_TRUE(AForm.CompressedCache()->isChecked());
    EXPECT_FALSE(AForm.ImportCameras()->isChecked());
    EXPECT_EQ(AForm.AnimationList()->count(), 2);
    AForm.accept();
  });
  const TVorlaneLoadOptions Same = TLoadOptionsForm::Execute(Options);
  EXPECT_EQ(Same.TextureLimits, (TPoint{512, 512}));
  EXPECT_EQ(Same.Caching.ToBits(), Options.Caching.ToBits());
  EXPECT_FALSE(Same.ImportCameras);
  EXPECT_EQ(Same.AdditionalAnimations, Options.AdditionalAnimations);
  EXPECT_EQ(Same.FileInfo.PathOrUID, "/models/car.n3m");
}

TEST_F(TDialogsTest, LoadOptionsApplyTheChoicesOnClose) {
  TLoadOptionsForm::ChooseAnimationFiles() = [](QWidget*) { return QStringList{"a.dae", "b.dae", "c.dae"}; };
  TVorlaneLoadOptions Options;
  Options.AdditionalAnimations = {"old.dae"};
  WhenShown<TLoadOptionsForm>([](TLoadOptionsForm& AForm) {
    // Index 4 is the 1024 x 1024 entry checked below.
    AForm.TextureLimits()->setCurrentIndex(4);
    // Index 0 clears the caching choice, so only the Compressed flag set next remains.
    AForm.Caching()->setCurrentIndex(0);
    AForm.CompressedCache()->setChecked(true);
    AForm.ImportLights()->setChecked(false);
    AForm.RemoveAnimation(); // nothing selected: nothing happens
    AForm.AddAnimations();
    // After the three chosen files are appended, row 0 still holds old.dae, so removing it leaves
    // a.dae, b.dae and c.dae.
    AForm.AnimationList()->setCurrentRow(0);
    AForm.RemoveAnimation();
    AForm.reject(); // closing by other means applies the choices too
  });
  const TVorlaneLoadOptions Result = TLoadOptionsForm::Execute(Options);
  EXPECT_EQ(Result.TextureLimits, (TPoint{1024, 1024}));
  EXPECT_EQ(Result.Caching.ToBits(), TAnimationCachingFlags{TAnimationCachingFlag::Compressed}.ToBits());
  EXPECT_FALSE(Result.ImportLights);
  EXPECT_EQ(Result.AdditionalAnimations, (std::vector<std::string>{"a.dae", "b.dae", "c.dae"}));

  // With animation import off, AddAnimations leaves the list as it was, so old.dae stays.
  Options.ImportAnimations = false;
  WhenShown<TLoadOptionsForm>([](TLoadOptionsForm& AForm) {
    AForm.AddAnimations();
    AForm.accept();
  });
  EXPECT_EQ(TLoadOptionsForm::Execute(Options).AdditionalAnimations, std::vector<std::string>{"old.dae"});
}

} // namespace
} // namespace Vorlane
