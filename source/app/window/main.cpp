// The editor's program: one main window on the Qt event loop.
//
//   vorlane3d-shadewright [--open PROJECT] [--screenshot FILE]
//
// --open opens a shader project at start and compiles it, as File > Open and
// Project > Compile do. With --screenshot the program shows the sphere from a little
// below (the sky behind it, the light's side lit), waits for the preview's first frames
// (when there is a preview), saves a PNG picture of its window to FILE and ends.
// With VORLANE_STARTUP_REPORT set in the environment it says on standard error how
// long after the program's start the window and the first preview frame were shown.

#include "Unit1.h"
#include "Vorlane.Animation.Registration.h"
#include "Vorlane.AssetsManager.Asset.h"
#include "Vorlane.Context.GLES.EGL.h"
#include "Vorlane.Editor.MainThread.h"
#include "Vorlane.Editor.PreviewScene.Framework.h"
#include "Vorlane.Editor.ViewportWidget.h"
#include "Vorlane.Filter.Custom.h"
#include "Vorlane.Material.Runtime.h"
#include "Vorlane.Material.Variants.h"
#include "Vorlane.Mesh.h"
#include "Vorlane.Model.h"
#include "Vorlane.N3M.h"
#include "Vorlane.Platform.Graphics.h"
#include "Vorlane.Platform.Threads.h"
#include "Vorlane.Utils.Dialogs.h"
#include "Vorlane.Utils.LoadingHost.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPixmap>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <exception>
#include <utility>

namespace {

/// Saves the window once the preview has drawn for a while (or at once without a
/// preview), then quits with 0 on success.
void ScheduleScreenshot(Vorlane::TForm1& AForm, const QString& AFileName) {
  if (AForm.PreviewAvailable()) {
    // The sphere shows the light's side whereever the light stands on its circle.
    AForm.ComboBox1->setCurrentIndex(1);
    AForm.Scene()->SetPivotRotation({15, 0, 0});
  }
  auto* Poll = new QTimer(&AForm);
  auto* Clock = new QElapsedTimer();
  Clock->start();
  QObject::connect(Poll, &QTimer::timeout, &AForm, [&AForm, AFileName, Poll, Clock] {
    constexpr qint64 SettleMs = 1500;  // a few dozen frames after the first one
    constexpr qint64 TimeoutMs = 30000;
    static qint64 FirstFrameAt = -1;
    const Vorlane::TBitmap* Picture = AForm.Scene() ? AForm.Scene()->Picture() : nullptr;
    const bool Drawn = Picture && !Picture->IsEmpty();
    if (Drawn && FirstFrameAt < 0) FirstFrameAt = Clock->elapsed();
    const bool Ready = AForm.PreviewAvailable() ? (Drawn && Clock->elapsed() - FirstFrameAt >= SettleMs)
                                                : Clock->elapsed() >= 500;
    if (!Ready && Clock->elapsed() < TimeoutMs) return;
    Poll->stop();
    if (AForm.PreviewAvailable() && !Drawn)
      std::fprintf(stderr, "vorlane3d-shadewright: the preview drew no frame; saving the window as it is\n");
    const bool Saved = AForm.grab().save(AFileName, "PNG");
    std::fprintf(Saved ? stdout : stderr, Saved ? "saved %s\n" : "cannot write %s\n", qPrintable(AFileName));
    delete Clock;
    QApplication::exit(Saved ? 0 : 1);
  });
  Poll->start(50);
}

/// When the program began to run: its libraries are loaded, and none of their
/// initialisers has run yet (an entry of the executable's pre-initialisation
/// array, which runs first; before the address checker is set up, so it is left
/// unchecked). Not the kernel's start time of the process: a launcher that hands
/// its process over to the program (scripts/run installs and builds first, then
/// execs) would count its own time too.
std::chrono::steady_clock::time_point GProgramStart;
[[gnu::no_sanitize_address]] void NoteProgramStart() { GProgramStart = std::chrono::steady_clock::now(); }
[[gnu::section(".preinit_array"), gnu::used]] void (*const GNoteProgramStart)() = NoteProgramStart;

/// Milliseconds since the program started.
long long MillisecondsSinceStart() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - GProgramStart)
      .count();
}

/// With VORLANE_STARTUP_REPORT set, says on standard error when the window and the
/// first preview frame were on the screen (scripts/idle-cpu reads it).
void ScheduleStartupReport(Vorlane::TForm1& AForm, long long AWindowShown) {
  std::fprintf(stderr, "startup: window shown %lld ms after start\n", AWindowShown);
  auto* Poll = new QTimer(&AForm);
  QObject::connect(Poll, &QTimer::timeout, &AForm, [&AForm, Poll] {
    const Vorlane::TBitmap* Picture = AForm.Scene() ? AForm.Scene()->Picture() : nullptr;
    if (!AForm.PreviewAvailable()) {
      std::fprintf(stderr, "startup: first preview frame never (no preview)\n");
    } else if (!Picture || Picture->IsEmpty()) {
      return;
    } else {
      // Painted with the next paint of the widget, which the frame asked for.
      AForm.Viewport->repaint();
      std::fprintf(stderr, "startup: first preview frame on screen %lld ms after start\n", MillisecondsSinceStart());
    }
    Poll->stop();
    Poll->deleteLater();
  });
  Poll->start(2);
}

} // namespace

int main(int argc, char** argv) {
  QApplication Application(argc, argv);
  // No application display name: the window system would append it to the
  // caption, which reads exactly "Vorlane 3D - Shadewright - %n FPS".
  const QStringList Arguments = QApplication::arguments();
  const qsizetype ShotAt = Arguments.indexOf(QStringLiteral("--screenshot"));
  const qsizetype OpenAt = Arguments.indexOf(QStringLiteral("--open"));
  if ((ShotAt >= 0 && ShotAt + 1 >= Arguments.size()) || (OpenAt >= 0 && OpenAt + 1 >= Arguments.size())) {
    std::fprintf(stderr, "usage: vorlane3d-shadewright [--open PROJECT] [--screenshot FILE]\n");
    return 2;
  }
  Vorlane::InitPlatform();
  Vorlane::RunQueuedWorkOnEventLoop();
  Vorlane::DrainFreeLaterOnEventLoop();
  try {
    Vorlane::RegisterRuntimeMaterialClasses();
    Vorlane::RegisterAssetClasses();
    Vorlane::RegisterN3MFormat();
    Vorlane::RegisterMeshClasses();
    Vorlane::RegisterMaterialSourceClasses();
    Vorlane::RegisterAnimationClasses();
    Vorlane::RegisterModelClasses();
    Vorlane::InitializeCustomFilters();
    int Result = 0;
    {
      // Model and package loads show the progress window and the load options.
      Vorlane::TQtLoadingHostInstaller LoadingHost;
      Vorlane::TLoggingForm::InstallAsFrameworkLogWindow();
      Vorlane::TForm1Options Options;
      // The framework's context class is the default 3D context; without GL the
      // window starts without its preview and says why in its output log.
      Options.SceneFactory = [] {
        Vorlane::RegisterContextOpenGLEGL();
        Vorlane::ContextOpenGLEGLClass().CreateSharedContext();
        return Vorlane::CreatePreviewScene();
      };
      Vorlane::TForm1 Form(std::move(Options));
      Form.show();
      const bool ReportStartup = qEnvironmentVariableIsSet("VORLANE_STARTUP_REPORT");
      const long long WindowShown = ReportStartup ? MillisecondsSinceStart() : 0;
      Form.FormCreate();
      if (ReportStartup) ScheduleStartupReport(Form, WindowShown);
      if (OpenAt >= 0) Form.OpenAtStart(Arguments[OpenAt + 1].toStdString());
      if (ShotAt >= 0) ScheduleScreenshot(Form, Arguments[ShotAt + 1]);
      Result = QApplication::exec();
    }
    Vorlane::DiscardPending();
    Vorlane::UnregisterContextOpenGLEGL();
    return Result;
  } catch (const std::exception& E) {
    std::fprintf(stderr, "vorlane3d-shadewright: %s\n", E.what());
    QMessageBox::critical(nullptr, QStringLiteral("Vorlane 3D - Shadewright"), QString::fromUtf8(E.what()));
  } catch (...) {
    std::fprintf(stderr, "vorlane3d-shadewright: unknown error\n");
  }
  return 1;
}
