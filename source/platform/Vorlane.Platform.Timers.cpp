#include "Vorlane.Platform.Timers.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <vector>

namespace Vorlane {

VORLANE_DEFINE_CLASS(TTimer, "Vorlane.Platform.Timers") {}

namespace {

// The live timers in creation order; main thread only.
std::vector<TTimer*>& Timers() {
  static std::vector<TTimer*> GTimers;
  return GTimers;
}

double GNow = 0;

// Whole milliseconds between two clock readings; the microsecond of slack keeps a
// step of exactly 33 ms from reading as 32.999999.
std::int64_t ElapsedMilliseconds(double AFrom, double ATo) {
  return static_cast<std::int64_t>(std::floor((ATo - AFrom) * 1000.0 + 1e-6));
}

} // namespace

TTimer::TTimer(TComponent* AOwner) : TComponent(AOwner), FStart(GNow) { Timers().push_back(this); }

TTimer::~TTimer() { std::erase(Timers(), this); }

void TTimer::SetInterval(int AValue) { FInterval = std::max(AValue, 1); }

void TTimer::SetEnabled(bool AValue) {
  if (AValue && !FEnabled) FStart = GNow;
  FEnabled = AValue;
}

void TTimerService::ProcessTimers(double ANowSeconds) {
  GNow = ANowSeconds;
  // Handlers may create or free timers: walk a snapshot and skip the freed ones.
  const std::vector<TTimer*> Snapshot = Timers();
  for (TTimer* Timer : Snapshot) {
    const auto& Live = Timers();
    if (std::find(Live.begin(), Live.end(), Timer) == Live.end()) continue;
    if (!Timer->FEnabled || ElapsedMilliseconds(Timer->FStart, ANowSeconds) < Timer->FInterval) continue;
    Timer->FStart = ANowSeconds;
    // The tick pins its timer: a handler frees it (or a camera rig that keeps it)
    // through FreeLater, and a timer freed otherwise is skipped from then on.
    Timer->OnTimer.Call({.Event = "OnTimer", .Holds = {Timer}}, Timer);
  }
}

void TTimerService::ProcessTimers() { ProcessTimers(SteadyClockSeconds()); }

double TTimerService::Now() noexcept { return GNow; }

int TTimerService::TimerCount() noexcept { return static_cast<int>(Timers().size()); }

double TTimerService::SteadyClockSeconds() noexcept {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

} // namespace Vorlane
