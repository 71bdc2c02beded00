/*
 * Holds the process-wide loading host: a guarded pointer to the installed host, with a silent host
 * as fallback whenever that pointer is null or its host has been freed. Both live as
 * function-local statics, and the silent host runs work at once, logs failures and messages, and
 * returns options unchanged.
 */
#include "Vorlane.Loader.Host.h"

#include "Vorlane.Platform.GuardedPtr.h"
#include "Vorlane.Platform.Log.h"

#include <exception>

namespace Vorlane {

namespace {

TVorlaneSilentLoadingHost& SilentHost() {
  static TVorlaneSilentLoadingHost Host;
  return Host;
}

TGuardedPtr<IVorlaneLoadingHost>& InstalledHost() {
  static TGuardedPtr<IVorlaneLoadingHost> Host;
  return Host;
}

} // namespace

// Only std::exception failures are caught and logged; anything else thrown propagates to the
// caller. A null AWork counts as success.
bool TVorlaneSilentLoadingHost::RunWithProgress(const std::string& /*AText*/, const std::function<void()>& AWork) {
  try {
    if (AWork)
      AWork();
    return true;
  } catch (const std::exception& E) {
    Log::d("<ERROR> {}", E.what());
    return false;
  }
}

void TVorlaneSilentLoadingHost::ShowMessage(const std::string& AText) { Log::d("{}", AText); }

TVorlaneLoadOptions TVorlaneSilentLoadingHost::EditLoadOptions(const TVorlaneLoadOptions& AOptions) {
  return AOptions;
}

IVorlaneLoadingHost& LoadingHost() {
  // A guarded pointer whose host was freed reads null here, so the silent host takes over.
  IVorlaneLoadingHost* Host = InstalledHost();
  return Host ? *Host : SilentHost();
}

IVorlaneLoadingHost* SetLoadingHost(IVorlaneLoadingHost* AHost) {
  // Read before the overwrite; it is null when the silent host was in effect or the last host was
  // freed.
  IVorlaneLoadingHost* Previous = InstalledHost();
  InstalledHost() = AHost;
  return Previous;
}

} // namespace Vorlane
