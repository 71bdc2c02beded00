#include "Vorlane.Platform.FaultPoints.h"

#include "Vorlane.FaultInjection.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Vorlane;
using namespace Vorlane::Testing;

namespace {

// Three steps: two writes with a rename between them; what the operation changed so
// far is recorded, so each failing run shows how far it got.
void ThreeSteps(std::vector<TFaultStep>& ADone) {
  for (TFaultStep Step : {TFaultStep::FileWrite, TFaultStep::FileRename, TFaultStep::FileWrite}) {
    FaultPoint(Step);
    ADone.push_back(Step);
  }
}

}  // namespace

TEST(FaultPoints, WithoutAnInjectorEveryStepRuns) {
  EXPECT_FALSE(FaultInjectorInstalled());
  std::vector<TFaultStep> Done;
  ThreeSteps(Done);
  EXPECT_EQ(Done.size(), 3u);
}

TEST(FaultPoints, TheLoopFailsEachWatchedStepInTurnAndCountsThem) {
  std::vector<std::size_t> Reached;
  const int Steps = ForEachFault([&](int AFailAt) {
    std::vector<TFaultStep> Done;
    TFaultRun Run = RunWithFault(FileFaultSteps, AFailAt, [&] { ThreeSteps(Done); });
    EXPECT_EQ(Run.Raised, Run.Fired) << Run.Describe();
    Reached.push_back(Done.size());
    return Run;
  });
  EXPECT_EQ(Steps, 3);
  // Each failing run stopped just before its step; the last ran through.
  EXPECT_EQ(Reached, (std::vector<std::size_t>{0, 1, 2, 3}));
  EXPECT_FALSE(FaultInjectorInstalled());
}

TEST(FaultPoints, StepsOfOtherKindsAreNeitherCountedNorFailed) {
  TFaultInjection Injection({TFaultStep::FileRename}, 1);
  FaultPoint(TFaultStep::FileWrite);
  EXPECT_EQ(Injection.Count(), 0);
  EXPECT_THROW(FaultPoint(TFaultStep::FileRename), EInjectedFault);
  EXPECT_EQ(Injection.FiredStep(), TFaultStep::FileRename);
  // Only the chosen step fails; the operation's retry runs through.
  EXPECT_NO_THROW(FaultPoint(TFaultStep::FileRename));
  EXPECT_EQ(Injection.Count(), 2);
}

TEST(FaultPoints, AnInjectionRestoresTheInjectorBeforeIt) {
  {
    TFaultInjection Outer(FrameFaultSteps, 0);
    {
      TFaultInjection Inner(FrameFaultSteps, 1);
      EXPECT_THROW(FaultPoint(TFaultStep::Draw), EInjectedFault);
    }
    FaultPoint(TFaultStep::Draw);
    EXPECT_EQ(Outer.Count(), 1);
  }
  EXPECT_FALSE(FaultInjectorInstalled());
}
