#include "Vorlane.Utils.Timer.h"

#include "Vorlane.Platform.Log.h"
#include "Vorlane.Platform.SysUtils.h"

#include <algorithm>
#include <exception>

namespace Vorlane {

int TVorlaneTimer::IntervalOfFrameRate(int AFrameRate) noexcept {
  return 1000 / std::clamp(AFrameRate, MinFrameRate, MaxFrameRate);
}

TVorlaneTimer::TVorlaneTimer() = default;

TVorlaneTimer::~TVorlaneTimer() {
  // The end begins here, before the thread is waited for: a tick's handler that
  // frees its own timer directly ends on the pin check's line instead of waiting
  // for a thread that waits for that very tick.
  ForgetWeakReferences();
  {
    // The timer thread may be copying the token for a tick right now: the pointer
    // is written and read under the lock, or the copy may meet a freed count.
    std::lock_guard Guard(FLock);
    FAlive.reset();
  }
  Terminate();
  FWake.notify_all();
  // WaitFor serves the main thread's queue; a tick that Synchronize still waits
  // for is withdrawn by the stop request, so this cannot deadlock.
  try {
    WaitFor();
  } catch (...) {
  }
}

void TVorlaneTimer::SetMode(TVorlaneTimerMode AValue) {
  std::lock_guard Guard(FLock);
  FMode = AValue;
}

void TVorlaneTimer::SetInterval(int AValue) {
  {
    std::lock_guard Guard(FLock);
    FInterval = std::max(AValue, 1);
    FSettingsChanged = true;
  }
  FWake.notify_all();
}

void TVorlaneTimer::SetOnTimer(TOnTimerEvent AValue) {
  std::lock_guard Guard(FLock);
  FOnTimer = std::move(AValue);
}

void TVorlaneTimer::SetActive(bool AValue) {
  {
    std::lock_guard Guard(FLock);
    FActive = AValue;
    FSettingsChanged = true;
  }
  if (AValue && !Started()) Start();
  FWake.notify_all();
}

void TVorlaneTimer::RunTick() {
  // Runs on the main thread. The handler is read again here: it may have changed
  // since the tick was scheduled. A failing frame is logged and the timer goes on.
  TEvent<void(TVorlaneTimer*)> Handler;
  {
    std::lock_guard Guard(FLock);
    Handler = FOnTimer;
  }
  FTickPending = false;
  if (!Handler) return;
  try {
    Handler.Call({.Event = "OnTimer", .Sender = this}, this);
  } catch (const std::exception& E) {
    Log::d("TVorlaneTimer: tick failed - {}", E.what());
  } catch (...) {
    Log::d("TVorlaneTimer: tick failed");
  }
}

void TVorlaneTimer::Tick() {
  bool HasHandler;
  std::weak_ptr<void> Token;
  {
    std::lock_guard Guard(FLock);
    HasHandler = static_cast<bool>(FOnTimer);
    Token = FAlive; // expired once the destructor has begun
  }
  if (!HasHandler) return;
  // At most one tick waits for the main thread; a tick due meanwhile is dropped.
  if (FTickPending.exchange(true)) return;
  if (FMode.load() == TVorlaneTimerMode::Synchronized) {
    TThread::Synchronize([this] { RunTick(); });
  } else {
    TThread::Queue([this] { RunTick(); }, std::move(Token));
  }
}

void TVorlaneTimer::Execute() {
  const std::stop_token Stop = StopToken();
  std::int64_t TickCount = 0;
  TClock::time_point WindowStart = TClock::now();
  TClock::time_point LastTick = WindowStart;
  bool WasActive = false;
  while (!Stop.stop_requested()) {
    {
      std::unique_lock Guard(FLock);
      if (!FActive) {
        WasActive = false;
        FWake.wait(Guard, Stop, [this] { return FActive.load(); });
        if (Stop.stop_requested()) break;
      }
      if (!WasActive) {
        // The first tick after (re)activation comes one interval later.
        WasActive = true;
        LastTick = TClock::now();
        WindowStart = LastTick;
        TickCount = 0;
      }
      FSettingsChanged = false;
      const TClock::time_point Due = LastTick + std::chrono::milliseconds(FInterval.load());
      FWake.wait_until(Guard, Stop, Due, [this] { return FSettingsChanged; });
      if (Stop.stop_requested()) break;
      if (!FActive || TClock::now() < Due) continue;
    }
    // The cadence restarts before the tick is handed over, so the handler's run
    // time counts towards the next interval.
    LastTick = TClock::now();
    ++TickCount;
    try {
      Tick();
    } catch (const EAbort&) {
      break; // withdrawn because the timer stops
    }
    const auto Elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(TClock::now() - WindowStart).count();
    if (Elapsed >= 1000) {
      if (TickCount > 0) FLastFPS = static_cast<float>(static_cast<double>(TickCount) / (Elapsed / 1000.0));
      TickCount = 0;
      WindowStart = TClock::now();
    }
  }
}

} // namespace Vorlane
