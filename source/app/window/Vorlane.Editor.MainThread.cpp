#include "Vorlane.Editor.MainThread.h"

#include "Vorlane.Platform.FreeLater.h"
#include "Vorlane.Platform.Log.h"
#include "Vorlane.Platform.Threads.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QMetaObject>

#include <exception>

namespace Vorlane {

void RunQueuedWorkOnEventLoop() {
  SetWakeMainThread([] {
    // Called from any thread: the queued call runs on the application's thread.
    if (QCoreApplication* Application = QCoreApplication::instance())
      QMetaObject::invokeMethod(
          Application,
          [] {
            // An exception may not cross the event loop: a failed frame is logged
            // and the next one tries again.
            try {
              CheckSynchronize();
            } catch (const std::exception& E) {
              Log::d("queued work failed: {}", E.what());
            }
          },
          Qt::QueuedConnection);
  });
}

void DrainFreeLaterOnEventLoop() {
  QAbstractEventDispatcher* Dispatcher = QAbstractEventDispatcher::instance();
  if (!Dispatcher) return;
  // A nested loop (a modal dialog opened by a handler) waits inside a running call:
  // DrainFreeLater leaves the queue to that call then.
  QObject::connect(Dispatcher, &QAbstractEventDispatcher::aboutToBlock, Dispatcher, [] { DrainFreeLater(); });
}

} // namespace Vorlane
