#include "Vorlane.Utils.Timer.h"

#include "Vorlane.Platform.FreeLater.h"
#include "Vorlane.Platform.Guardable.h"
#include "Vorlane.Platform.Log.h"
#include "Vorlane.Platform.Threads.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

namespace Vorlane {
namespace {

using namespace std::chrono_literals;

class TimerTest : public ::testing::Test {
protected:
  void SetUp() override { InitPlatform(); }
  void TearDown() override { DiscardPending(); }

  /// Serves the main-thread queue until ACondition holds; false after 5 s.
  template <class C>
  static bool PumpUntil(C ACondition) {
    const auto Deadline = std::chrono::steady_clock::now() + 5s;
    while (!ACondition()) {
      if (std::chrono::steady_clock::now() > Deadline) return false;
      CheckSynchronize();
      std::this_thread::sleep_for(1ms);
    }
    return true;
  }
};

TEST_F(TimerTest, IntervalIsThousandDividedByTheClampedRateRoundedDown) {
  const struct {
    int Rate;
    int Interval;
  } Cases[] = {{60, 16}, {30, 33}, {1000, 1}, {7, 142}, {1, 1000}, {0, 1000}, {-20, 1000}, {5000, 1}};
  for (const auto& C : Cases) EXPECT_EQ(TVorlaneTimer::IntervalOfFrameRate(C.Rate), C.Interval) << C.Rate;
}

TEST_F(TimerTest, NewTimerIsIdle) {
  TVorlaneTimer Timer;
  EXPECT_EQ(Timer.Interval(), 1000);
  EXPECT_EQ(Timer.Mode(), TVorlaneTimerMode::Synchronized);
  EXPECT_FALSE(Timer.Active());
  EXPECT_FALSE(Timer.Started());
  EXPECT_EQ(Timer.FPS(), 0.0f);
  Timer.SetInterval(0);
  EXPECT_EQ(Timer.Interval(), 1);
}

TEST_F(TimerTest, TicksRunOnTheMainThreadInBothModes) {
  for (TVorlaneTimerMode Mode : {TVorlaneTimerMode::Synchronized, TVorlaneTimerMode::Enqueued}) {
    TVorlaneTimer Timer;
    int Ticks = 0;
    bool OffMain = false;
    TVorlaneTimer* Sender = nullptr;
    Timer.SetMode(Mode);
    Timer.SetInterval(1);
    Timer.SetOnTimer([&](TVorlaneTimer* ASender) {
      Sender = ASender;
      OffMain = OffMain || !IsMainThread();
      ++Ticks;
    });
    Timer.SetActive(true);
    EXPECT_TRUE(Timer.Active());
    EXPECT_TRUE(PumpUntil([&] { return Ticks >= 3; }));
    EXPECT_FALSE(OffMain);
    EXPECT_EQ(Sender, &Timer);
  }
}

TEST_F(TimerTest, FailingTickIsLoggedAndTheTimerKeepsTicking) {
  std::string Logged;
  const int Sink = Log::AddSink([&](std::string_view ALine) { Logged += ALine; });
  {
    TVorlaneTimer Timer;
    int Ticks = 0;
    Timer.SetInterval(1);
    Timer.SetOnTimer([&](TVorlaneTimer*) {
      ++Ticks;
      throw std::runtime_error("frame failed");
    });
    Timer.SetActive(true);
    EXPECT_TRUE(PumpUntil([&] { return Ticks >= 3; }));
  }
  Log::RemoveSink(Sink);
  EXPECT_NE(Logged.find("frame failed"), std::string::npos);
}

TEST_F(TimerTest, AtMostOneEnqueuedTickIsOutstanding) {
  TVorlaneTimer Timer;
  int Ticks = 0;
  Timer.SetMode(TVorlaneTimerMode::Enqueued);
  Timer.SetInterval(1);
  Timer.SetOnTimer([&](TVorlaneTimer*) { ++Ticks; });
  Timer.SetActive(true);
  // Many intervals pass while the main thread is busy: at most one tick waits,
  // not dozens (on a loaded machine the thread may not have queued one yet).
  std::this_thread::sleep_for(40ms);
  CheckSynchronize();
  EXPECT_LE(Ticks, 1);
  ASSERT_TRUE(PumpUntil([&] { return Ticks >= 1; }));
}

TEST_F(TimerTest, SuspendedTimerStopsTickingAndKeepsItsRate) {
  TVorlaneTimer Timer;
  int Ticks = 0;
  Timer.SetInterval(1);
  Timer.SetOnTimer([&](TVorlaneTimer*) { ++Ticks; });
  Timer.SetActive(true);
  ASSERT_TRUE(PumpUntil([&] { return Timer.FPS() > 0; }));
  Timer.SetActive(false);
  EXPECT_FALSE(Timer.Active());
  // A tick already handed over may still run; after that nothing arrives.
  std::this_thread::sleep_for(10ms);
  CheckSynchronize();
  const int Stopped = Ticks;
  const float Rate = Timer.FPS();
  std::this_thread::sleep_for(30ms);
  CheckSynchronize();
  EXPECT_EQ(Ticks, Stopped);
  EXPECT_EQ(Timer.FPS(), Rate);
}

TEST_F(TimerTest, DestroyingWhileATickWaitsForTheMainThreadDoesNotHang) {
  int Ticks = 0;
  {
    TVorlaneTimer Timer;
    Timer.SetInterval(1);
    Timer.SetOnTimer([&](TVorlaneTimer*) { ++Ticks; });
    Timer.SetActive(true);
    // The timer thread now blocks in Synchronize; the main thread never pumps.
    std::this_thread::sleep_for(20ms);
  }
  SUCCEED();
}

// A tick's handler that is done with its timer frees it through FreeLater, in either
// mode: the timer goes at the drain, and no tick runs after that.
TEST_F(TimerTest, AHandlerFreesItsOwnTimerThroughFreeLater) {
  for (TVorlaneTimerMode Mode : {TVorlaneTimerMode::Synchronized, TVorlaneTimerMode::Enqueued}) {
    auto* Timer = new TVorlaneTimer;
    const TGuardedPtr<TVorlaneTimer> Watch(Timer);
    int Ticks = 0;
    Timer->SetMode(Mode);
    Timer->SetInterval(1);
    Timer->SetOnTimer([&](TVorlaneTimer* ASender) {
      if (++Ticks == 1) FreeLater(ASender);
    });
    Timer->SetActive(true);
    ASSERT_TRUE(PumpUntil([&] { return Ticks >= 1; }));
    EXPECT_NE(Watch, nullptr) << "FreeLater frees at the drain, not inside the tick";
    EXPECT_TRUE(DrainFreeLater());
    EXPECT_EQ(Watch, nullptr);
    const int AtDrain = Ticks;
    std::this_thread::sleep_for(10ms);
    CheckSynchronize();
    EXPECT_EQ(Ticks, AtDrain);
  }
}

// Freed directly from its own tick, the timer ends the program on the pin check's
// line, in either mode; a Synchronized one would otherwise wait for its thread, which
// waits for that very tick.
TEST_F(TimerTest, AHandlerThatFreesItsOwnTimerDirectlyEndsOnTheLine) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (TVorlaneTimerMode Mode : {TVorlaneTimerMode::Synchronized, TVorlaneTimerMode::Enqueued}) {
    EXPECT_DEATH(
        {
          auto* Timer = new TVorlaneTimer;
          Timer->SetMode(Mode);
          Timer->SetInterval(1);
          Timer->SetOnTimer([](TVorlaneTimer* ASender) { delete ASender; });
          Timer->SetActive(true);
          (void)PumpUntil([] { return false; });
        },
        "TVorlaneTimer was freed during OnTimer while that call still uses it: free it with FreeLater");
  }
}

} // namespace
} // namespace Vorlane
