/*
 * Keeps one process-wide opener pointer; OpenLogWindow forwards to it when one is set, else logs
 * "title: message" at debug level.
 */
#include "Vorlane.Utils.LogWindow.h"

#include "Vorlane.Platform.Log.h"

namespace Vorlane {

namespace {
TLogWindowOpener GOpener = nullptr;
} // namespace

void OpenLogWindow(const std::string& ATitle, const std::string& AMessage, bool AReuse) {
  if (GOpener) {
    GOpener(ATitle, AMessage, AReuse);
    return;
  }
  Log::d("{}: {}", ATitle, AMessage);
}

TLogWindowOpener SetLogWindowOpener(TLogWindowOpener AOpener) {
  // Returning the replaced opener lets a caller restore it later.
  const TLogWindowOpener Previous = GOpener;
  GOpener = AOpener;
  return Previous;
}

} // namespace Vorlane
