#include "Vorlane.Platform.Timers.h"

#include "Vorlane.Platform.FreeLater.h"
#include "Vorlane.Platform.Guardable.h"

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

// A handler frees its own timer or another through FreeLater (disabling one it does
// not want to fire again in this pass): each goes at the drain, and the next pass
// fires what is left as a pass without them would.
TEST(TTimer, AHandlerFreesTimersThroughFreeLater) {
  for (bool Own : {true, false}) {
    TTimerService::ProcessTimers(200.0);
    auto First = Create<TTimer>(nullptr);
    auto Second = Create<TTimer>(nullptr);
    auto Third = Create<TTimer>(nullptr);
    for (TTimer* T : {First.get(), Second.get(), Third.get()}) T->SetInterval(10);
    std::vector<int> Fired;
    const TGuardedPtr<TTimer> Watch(Own ? First.get() : Second.get());
    First->OnTimer = [&](TObject*) {
      Fired.push_back(1);
      if (TTimer* Doomed = Watch.Get()) {
        Doomed->SetEnabled(false);
        FreeLater(Doomed);
      }
    };
    Second->OnTimer = [&](TObject*) { Fired.push_back(2); };
    Third->OnTimer = [&](TObject*) { Fired.push_back(3); };
    (void)(Own ? First : Second).release(); // FreeLater frees it
    TTimerService::ProcessTimers(201.0);
    EXPECT_NE(Watch, nullptr) << "FreeLater frees at the drain, not inside the pass";
    EXPECT_TRUE(DrainFreeLater());
    EXPECT_EQ(Watch, nullptr);
    TTimerService::ProcessTimers(202.0);
    if (Own)
      EXPECT_EQ(Fired, (std::vector<int>{1, 2, 3, 2, 3}));
    else
      EXPECT_EQ(Fired, (std::vector<int>{1, 3, 1, 3}));
  }
}

TEST(TTimerDeathTest, AHandlerThatFreesItsOwnTimerDirectlyEndsOnTheLine) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        TTimerService::ProcessTimers(300.0);
        auto* Timer = Create<TTimer>(nullptr).release();
        Timer->SetName("Pace");
        Timer->SetInterval(10);
        Timer->OnTimer = [](TObject* ASender) { delete ASender; };
        TTimerService::ProcessTimers(301.0);
      },
      "TTimer \"Pace\" was freed during OnTimer while that call still uses it: free it with FreeLater");
}

} // namespace
} // namespace Vorlane
