// The check that runs around every test: it fails a test that leaves a registration
// behind or removes one it did not make, and stays quiet for a test that cleans up.

#include "Vorlane.RegistryCheck.h"

#include "Vorlane.Platform.Classes.h"
#include "Vorlane.Platform.Log.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <functional>

namespace Vorlane {

class TRegistryProbe : public TPersistent {
  VORLANE_CLASS(TRegistryProbe, TPersistent)
};
VORLANE_DEFINE_CLASS(TRegistryProbe, "Vorlane.Tests") {}

namespace {

// Runs ABody between the check's start and end of the current test.
void Checked(Testing::TRegistryCheck& ACheck, const std::function<void()>& ABody) {
  ::testing::TestEventListener& Listener = ACheck;
  const ::testing::TestInfo& Info = *::testing::UnitTest::GetInstance()->current_test_info();
  Listener.OnTestStart(Info);
  ABody();
  Listener.OnTestEnd(Info);
}

TEST(TRegistryCheck, FailsATestThatLeavesARegistrationBehind) {
  Testing::TRegistryCheck Check;
  const TClassInfo* Probe = TRegistryProbe::StaticClassInfo();
  EXPECT_NONFATAL_FAILURE(Checked(Check, [&] { RegisterClass(Probe); }),
                          "left a class registered: Vorlane.Tests.TRegistryProbe");
  EXPECT_NONFATAL_FAILURE(Checked(Check, [&] { UnRegisterClass(Probe); }),
                          "removed a class it did not register: Vorlane.Tests.TRegistryProbe");
  int Sink = -1;
  EXPECT_NONFATAL_FAILURE(Checked(Check, [&] { Sink = Log::AddSink([](std::string_view) {}); }),
                          "left a log sink registered");
  Log::RemoveSink(Sink);
}

TEST(TRegistryCheck, PassesATestThatUndoesWhatItRegistered) {
  Testing::TRegistryCheck Check;
  Checked(Check, [] {
    RegisterClass(TRegistryProbe::StaticClassInfo());
    const int Sink = Log::AddSink([](std::string_view) {});
    Log::RemoveSink(Sink);
    UnRegisterClass(TRegistryProbe::StaticClassInfo());
  });
}

} // namespace
} // namespace Vorlane
