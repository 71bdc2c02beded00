/*
 * Tests log sinks: a callback added with Log::AddSink receives each formatted line until
 * RemoveSink, whether the line comes from another thread or from inside the sink itself.
 */
#include "Vorlane.Platform.Log.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Vorlane {
namespace {

TEST(Log, SinksReceiveWholeLinesFromEveryThread) {
  std::mutex Lock;
  std::vector<std::string> Lines;
  // The lock is needed because four threads call the sink at the same time.
  const int Id = Log::AddSink([&](std::string_view ALine) {
    std::lock_guard Guard(Lock);
    Lines.emplace_back(ALine);
  });
  // With no arguments the text is not formatted, so its braces stay.
  Log::d("plain {text}");
  Log::d("{} of {}", 3, "four");
  std::vector<std::thread> Threads;
  for (int T = 0; T < 4; ++T)
    Threads.emplace_back([T] {
      for (int I = 0; I < 50; ++I) Log::d("thread {} line {}", T, I);
    });
  for (auto& Thread : Threads) Thread.join();
  Log::RemoveSink(Id);
  Log::d("not captured");

  // 2 lines plus 4 threads × 50 lines; the line after RemoveSink is not counted.
  ASSERT_EQ(Lines.size(), 202u);
  EXPECT_EQ(Lines[0], "plain {text}");
  EXPECT_EQ(Lines[1], "3 of four");
  for (std::size_t I = 2; I < Lines.size(); ++I) EXPECT_EQ(Lines[I].rfind("thread ", 0), 0u) << Lines[I];
}

TEST(Log, ASinkMayLogAndRemoveItself) {
  std::vector<std::string> Lines;
  int Id = 0;
  Id = Log::AddSink([&](std::string_view ALine) {
    Lines.emplace_back(ALine);
    if (ALine == "first") Log::d("nested");
    // The sink removes itself during its own call, and "gone" then reaches no sink.
    if (ALine == "last") Log::RemoveSink(Id);
  });
  Log::d("first");
  Log::d("last");
  Log::d("gone");
  EXPECT_EQ(Lines, (std::vector<std::string>{"first", "nested", "last"}));
}

} // namespace
} // namespace Vorlane
