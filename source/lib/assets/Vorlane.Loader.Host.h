#pragma once
// What loading asks of the program around it: a progress window while a model or a
// package loads, messages the user must see, and, at design time, a chance to edit
// the import options. The library has no windows of its own; the program installs a
// host that shows them, and without one loading runs silently and logs.

#include "Vorlane.DefTypes.LoadOptions.h"
#include "Vorlane.Platform.Guardable.h"

#include <functional>
#include <string>

namespace Vorlane {

/// Guardable: the installed host, and the one an installer puts back, are held
/// weakly; a host freed while installed leaves the silent one in its place.
class IVorlaneLoadingHost : public TGuardable {
public:
  virtual ~IVorlaneLoadingHost() = default;
  /// Shows AText while AWork runs (on the calling thread). True when the work ran
  /// and succeeded. A failure of the work is reported by the host ("<ERROR> " and
  /// its message, logged and shown) and answers false, as does work that never ran
  /// (the window was closed first).
  virtual bool RunWithProgress(const std::string& AText, const std::function<void()>& AWork) = 0;
  /// A message the user must see.
  virtual void ShowMessage(const std::string& AText) = 0;
  /// Lets the user adjust the options of a design-time import; answers the options
  /// to load with.
  virtual TVorlaneLoadOptions EditLoadOptions(const TVorlaneLoadOptions& AOptions) = 0;
};

/// No windows: the work runs at once, failures and messages go to the log, the
/// options stay as they are.
class TVorlaneSilentLoadingHost : public IVorlaneLoadingHost {
public:
  bool RunWithProgress(const std::string& AText, const std::function<void()>& AWork) override;
  void ShowMessage(const std::string& AText) override;
  TVorlaneLoadOptions EditLoadOptions(const TVorlaneLoadOptions& AOptions) override;
};

/// The installed host, the silent one when none is installed. Main thread only.
IVorlaneLoadingHost& LoadingHost();
/// Installs AHost (null: the silent one) and answers the host it replaces (null for
/// the silent one, also when the host installed before was freed).
IVorlaneLoadingHost* SetLoadingHost(IVorlaneLoadingHost* AHost);

} // namespace Vorlane
