#pragma once
// The loading host of the program: model and package loads show the progress
// window, their messages appear in message boxes, and design-time imports open the
// load options dialog first.

#include "Vorlane.Loader.Host.h"
#include "Vorlane.Platform.GuardedPtr.h"

#include <QString>

#include "Vorlane.Platform.Event.h"

#include <functional>

namespace Vorlane {

class TQtLoadingHost : public IVorlaneLoadingHost {
public:
  /// AShowMessage shows a message to the user; a message box when not given (tests
  /// replace it).
  explicit TQtLoadingHost(std::function<void(const QString&)> AShowMessage = {});
  /// The progress window: the work runs after the window is shown; false when it
  /// failed (the window reports it) or never ran.
  bool RunWithProgress(const std::string& AText, const std::function<void()>& AWork) override;
  void ShowMessage(const std::string& AText) override;
  /// The load options dialog, starting from AOptions.
  TVorlaneLoadOptions EditLoadOptions(const TVorlaneLoadOptions& AOptions) override;

private:
  TEvent<void(const QString&)> FShowMessage;
};

/// Installs a TQtLoadingHost for as long as it lives, and puts back the host it
/// replaced.
class TQtLoadingHostInstaller {
public:
  TQtLoadingHostInstaller();
  ~TQtLoadingHostInstaller();
  TQtLoadingHostInstaller(const TQtLoadingHostInstaller&) = delete;
  TQtLoadingHostInstaller& operator=(const TQtLoadingHostInstaller&) = delete;
  TQtLoadingHost& Host() noexcept { return FHost; }

private:
  TQtLoadingHost FHost;
  /// The host installed before this one, which this one puts back; installers may
  /// end in any order, so it may be gone by then.
  TGuardedPtr<IVorlaneLoadingHost> FPrevious;
};

} // namespace Vorlane
