#pragma once
// Work that other threads queue for the main thread (the viewport's frame timer)
// runs on the Qt event loop.

namespace Vorlane {

/// Makes every queued item wake the Qt event loop, which then runs CheckSynchronize.
/// Needs the QApplication; the calling thread must be the main thread.
void RunQueuedWorkOnEventLoop();

} // namespace Vorlane
