#pragma once
// One QApplication for the widget tests (offscreen), and synthesized input.

#include "Vorlane.Platform.FreeLater.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

namespace Vorlane::Testing {

inline QApplication& FlowChartApp() {
  static int Argc = 1;
  static char Name[] = "vorlane_tests_flowchart_widgets";
  static char* Argv[] = {Name, nullptr};
  static QApplication* App = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return new QApplication(Argc, Argv);
  }();
  return *App;
}

/// Sends one mouse event to AWidget at APos (widget coordinates).
inline void SendMouse(QWidget* AWidget, QEvent::Type AType, QPoint APos, Qt::MouseButton AButton,
                      Qt::MouseButtons AButtons) {
  QMouseEvent Event(AType, QPointF(APos), AWidget->mapToGlobal(QPointF(APos)), AButton, AButtons, Qt::NoModifier);
  QApplication::sendEvent(AWidget, &Event);
}

/// Runs queued calls and deferred deletions, and frees what waits for FreeLater, as
/// the editor's event loop does.
inline void Settle() {
  for (int I = 0; I < 3; ++I) {
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    DrainFreeLater();
  }
}

} // namespace Vorlane::Testing
