#pragma once
// TVorlaneTimer: the thread that paces a viewport. It only measures time: every
// Interval milliseconds it hands one tick (OnTimer) to the main thread, and once
// a second it computes the rate at which it actually ticked. It sleeps until the
// next tick is due instead of polling, and it never has more than one tick
// waiting for the main thread.

#include "Vorlane.Platform.Event.h"
#include "Vorlane.Platform.Guardable.h"
#include "Vorlane.Platform.Threads.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace Vorlane {

/// How ticks reach the main thread: Synchronized waits until the main thread ran
/// the tick, Enqueued queues it and goes on.
enum class TVorlaneTimerMode : std::uint8_t { Synchronized, Enqueued };

class TVorlaneTimer;
using TOnTimerEvent = std::function<void(TVorlaneTimer* ASender)>;

/// Guardable: its tick's handler is handed the timer, which the tick pins, and a
/// handler that is done with it frees it through FreeLater.
class TVorlaneTimer : public TThread, public TGuardable {
public:
  static constexpr int MinFrameRate = 1;
  static constexpr int MaxFrameRate = 1000;

  /// The interval of a frame rate: 1000 / rate milliseconds, rounded down, with
  /// the rate clamped to [MinFrameRate, MaxFrameRate].
  static int IntervalOfFrameRate(int AFrameRate) noexcept;

  /// Interval 1000, mode Synchronized; the thread starts with the first Active := true.
  TVorlaneTimer();
  /// Stops the thread; a tick waiting for the main thread is withdrawn.
  ~TVorlaneTimer() override;

  TVorlaneTimerMode Mode() const noexcept { return FMode.load(); }
  void SetMode(TVorlaneTimerMode AValue);
  int Interval() const noexcept { return FInterval.load(); }
  /// Values below 1 are stored as 1. The next tick is due one new interval after the last.
  void SetInterval(int AValue);
  void SetOnTimer(TOnTimerEvent AValue);
  bool Active() const noexcept { return FActive.load(); }
  /// True starts (or resumes) the ticks, false suspends them.
  void SetActive(bool AValue);
  /// Ticks per second of the last completed one-second window; 0 until the first.
  float FPS() const noexcept { return FLastFPS.load(); }

protected:
  void Execute() override;

private:
  using TClock = std::chrono::steady_clock;
  void Tick();
  void RunTick();

  std::atomic<TVorlaneTimerMode> FMode{TVorlaneTimerMode::Synchronized};
  std::atomic<int> FInterval{1000};
  std::atomic<bool> FActive{false};
  std::atomic<float> FLastFPS{0};
  /// A tick handed to the main thread and not yet run.
  std::atomic<bool> FTickPending{false};
  std::mutex FLock;
  std::condition_variable_any FWake;
  bool FSettingsChanged = false;
  TEvent<void(TVorlaneTimer* ASender)> FOnTimer;
  /// Queued ticks hold a weak reference: once the timer is gone they are dropped.
  /// Read and reset under FLock (the timer thread copies it for every tick).
  std::shared_ptr<int> FAlive = std::make_shared<int>(0);
};

} // namespace Vorlane
