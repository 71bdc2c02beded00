#pragma once
// Work that other threads queue for the main thread (the viewport's frame timer)
// runs on the Qt event loop.

namespace Vorlane {

/// Makes every queued item wake the Qt event loop, which then runs CheckSynchronize.
/// Needs the QApplication; the calling thread must be the main thread.
void RunQueuedWorkOnEventLoop();

/// Frees what handlers gave to FreeLater whenever the Qt event loop of the calling
/// thread is about to wait (no call out runs then). Needs the QApplication.
void DrainFreeLaterOnEventLoop();

} // namespace Vorlane
