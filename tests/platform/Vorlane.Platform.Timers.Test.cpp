#include "Vorlane.Platform.Timers.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace Vorlane {
namespace {

TEST(TTimer, FiresOncePerPassedIntervalWithoutBacklog) {
  TTimerService::ProcessTimers(100.0);
  auto Timer = Create<TTimer>(nullptr);
  Timer->SetInterval(33);
  std::vector<double> Fired;
  Timer->OnTimer = [&](TObject*) { Fired.push_back(TTimerService::Now()); };
  TTimerService::ProcessTimers(100.020);
  TTimerService::ProcessTimers(100.033);  // exactly one interval after the start
  TTimerService::ProcessTimers(105.0);    // a long stall fires once, not 150 times
  TTimerService::ProcessTimers(105.010);
  EXPECT_EQ(Fired, (std::vector<double>{100.033, 105.0}));

  Timer->SetEnabled(false);
  TTimerService::ProcessTimers(106.0);
  Timer->SetEnabled(true);  // the interval starts anew
  TTimerService::ProcessTimers(106.020);
  TTimerService::ProcessTimers(106.040);
  EXPECT_EQ(Fired.size(), 3u);
  EXPECT_DOUBLE_EQ(Fired.back(), 106.040);
}

TEST(TTimer, AHandlerMayFreeAnotherTimer) {
  TTimerService::ProcessTimers(200.0);
  auto First = Create<TTimer>(nullptr);
  auto Second = Create<TTimer>(nullptr);
  First->SetInterval(10);
  Second->SetInterval(10);
  int SecondFired = 0;
  First->OnTimer = [&](TObject*) { Second.reset(); };
  Second->OnTimer = [&](TObject*) { ++SecondFired; };
  TTimerService::ProcessTimers(201.0);
  EXPECT_EQ(SecondFired, 0);
  EXPECT_EQ(Second, nullptr);
}

} // namespace
} // namespace Vorlane
