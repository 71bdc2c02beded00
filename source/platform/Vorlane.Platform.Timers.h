#pragma once
// Main-thread timers. Nothing fires by itself: the application calls
// TTimerService::ProcessTimers from its event loop (the app from a GUI timer,
// tests with the time they choose), and every timer whose interval has passed
// fires once on that thread.

#include "Vorlane.Platform.Classes.h"
#include "Vorlane.Platform.Event.h"

#include <functional>

namespace Vorlane {

/// A component that calls OnTimer every Interval milliseconds while Enabled.
class TTimer : public TComponent {
  VORLANE_CLASS(TTimer, TComponent)
public:
  explicit TTimer(TComponent* AOwner);
  ~TTimer() override;

  int Interval() const noexcept { return FInterval; }
  /// A value below 1 is stored as 1.
  void SetInterval(int AValue);
  bool Enabled() const noexcept { return FEnabled; }
  /// Enabling starts the interval anew from the service's current time.
  void SetEnabled(bool AValue);

  TEvent<void(TObject* ASender)> OnTimer;

private:
  friend class TTimerService;
  int FInterval = 1000;
  bool FEnabled = true;
  double FStart = 0;
};

/// The clock and the pump of all timers.
class TTimerService {
public:
  /// Fires every enabled timer whose interval has passed since it last fired or
  /// was enabled, each at most once per call, in creation order. A timer that a
  /// handler frees or disables does not fire afterwards. Main thread only.
  static void ProcessTimers(double ANowSeconds);
  /// ProcessTimers at the steady clock's current time.
  static void ProcessTimers();
  /// The time of the last ProcessTimers call, in seconds (0 before the first).
  static double Now() noexcept;
  /// The number of live timers.
  static int TimerCount() noexcept;
  /// Seconds of the steady clock.
  static double SteadyClockSeconds() noexcept;
};

} // namespace Vorlane
