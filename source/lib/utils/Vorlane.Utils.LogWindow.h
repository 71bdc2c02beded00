#pragma once
// The log window is one of the program's widgets; the framework opens it through
// this hook (a design-time material whose shaders fail shows the compiler's text
// there). Without a program that installs an opener, the text goes to the log.

#include <string>

namespace Vorlane {

/// Shows AMessage under ATitle; with AReuse the one shared window is used again.
using TLogWindowOpener = void (*)(const std::string& ATitle, const std::string& AMessage, bool AReuse);

/// Opens the log window through the installed opener, or logs the text.
void OpenLogWindow(const std::string& ATitle, const std::string& AMessage, bool AReuse);
/// Installs AOpener (null: log only) and answers the one it replaces. Main thread only.
TLogWindowOpener SetLogWindowOpener(TLogWindowOpener AOpener);

} // namespace Vorlane
