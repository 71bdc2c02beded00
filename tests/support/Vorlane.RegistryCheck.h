#pragma once
// A test event listener that fails a test which leaves process-wide registrations
// behind: log sinks, registered classes, global components, the global name check,
// message subscriptions, context and filter classes and live timers. Each test is
// compared with the state at its start, so what main() registers once before the
// tests is part of every test's starting point. It reads the registries only; it
// never touches shaders or GL state.

#include "Vorlane.Platform.Classes.h"
#include "Vorlane.Platform.Context3D.h"
#include "Vorlane.Platform.FaultPoints.h"
#include "Vorlane.Platform.Filters.h"
#include "Vorlane.Platform.Log.h"
#include "Vorlane.Platform.Messaging.h"
#include "Vorlane.Platform.FreeLater.h"
#include "Vorlane.Platform.Timers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace Vorlane::Testing {

class TRegistryCheck : public ::testing::EmptyTestEventListener {
public:
  /// Installs the check; the listener list owns it. Failures it raises reach the
  /// output because its end-of-test event runs before the printer's.
  static void Install() { ::testing::UnitTest::GetInstance()->listeners().Append(new TRegistryCheck); }

private:
  using TEntries = std::vector<std::string>;

  struct TRegistry {
    const char* Name;
    std::function<TEntries()> Read;
    TEntries AtStart{};
  };

  template <class T, class F>
  static TEntries Describe(const std::vector<T>& AList, F ADescribe) {
    TEntries Result;
    Result.reserve(AList.size());
    for (const T& Item : AList) Result.push_back(ADescribe(Item));
    return Result;
  }

  static std::string Address(const void* APointer) {
    char Text[32];
    std::snprintf(Text, sizeof(Text), "%p", APointer);
    return Text;
  }

  std::vector<TRegistry> FRegistries{
      {"log sink", [] { return Describe(Log::SinkIds(), [](int AId) { return "id " + std::to_string(AId); }); }},
      {"class", [] { return Describe(RegisteredClasses(), [](const TClassInfo* C) { return C->QualifiedClassName(); }); }},
      {"global component",
       [] {
         return Describe(GlobalComponents(), [](TComponent* C) { return "'" + C->Name() + "' at " + Address(C); });
       }},
      {"global name check", [] { return GlobalNameCheckHook() ? TEntries{"installed"} : TEntries{}; }},
      {"fault injector", [] { return FaultInjectorInstalled() ? TEntries{"installed"} : TEntries{}; }},
      {"message subscription",
       [] {
         return Describe(TMessageManager::DefaultManager().SubscriptionIds(),
                         [](int AId) { return "id " + std::to_string(AId); });
       }},
      {"context class",
       [] {
         TEntries Result(static_cast<std::size_t>(TContextManager::RegistrationCount()), "registration");
         if (const TContextClass* Default = TContextManager::DefaultContextClass())
           Result.push_back("default " + Address(Default));
         return Result;
       }},
      {"filter class",
       [] {
         TEntries Result;
         for (const auto& [Category, Classes] : TFilterManager::Categories())
           for (const TFilterClass* Class : Classes) Result.push_back(Category + "/" + Class->ClassName);
         return Result;
       }},
      {"live timer", [] { return TEntries(static_cast<std::size_t>(TTimerService::TimerCount()), "timer"); }},
  };

  void OnTestStart(const ::testing::TestInfo&) override {
    for (TRegistry& R : FRegistries) R.AtStart = R.Read();
  }

  void OnTestEnd(const ::testing::TestInfo&) override {
    // What a test's handlers gave to FreeLater outside any running call goes now, as
    // the editor's event loop would free it.
    DrainFreeLater();
    for (TRegistry& R : FRegistries) {
      const TEntries Now = R.Read();
      const TEntries Added = Missing(Now, R.AtStart);
      const TEntries Removed = Missing(R.AtStart, Now);
      for (const std::string& E : Added) ADD_FAILURE() << "The test left a " << R.Name << " registered: " << E;
      for (const std::string& E : Removed)
        ADD_FAILURE() << "The test removed a " << R.Name << " it did not register: " << E;
    }
  }

  // The entries of A that B lacks, counting repeats.
  static TEntries Missing(TEntries A, TEntries B) {
    std::sort(A.begin(), A.end());
    std::sort(B.begin(), B.end());
    TEntries Result;
    std::set_difference(A.begin(), A.end(), B.begin(), B.end(), std::back_inserter(Result));
    return Result;
  }
};

} // namespace Vorlane::Testing
