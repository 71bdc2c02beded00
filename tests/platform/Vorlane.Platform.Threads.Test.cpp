#include "Vorlane.Platform.Threads.h"

#include "Vorlane.Platform.SysUtils.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace Vorlane {
namespace {

class MainThreadQueue : public ::testing::Test {
protected:
  void SetUp() override {
    InitPlatform();
    DiscardPending();
  }
  void TearDown() override {
    SetWakeMainThread({});
    DiscardPending();
  }
};

TEST_F(MainThreadQueue, ItemsFromAnotherThreadRunInOrderWhenTheMainThreadChecks) {
  std::vector<int> Ran;
  std::atomic<int> Wakes{0};
  SetWakeMainThread([&] { ++Wakes; });
  auto Alive = std::make_shared<int>(0);
  auto Gone = std::make_shared<int>(0);
  std::thread Worker([&] {
    EXPECT_FALSE(IsMainThread());
    for (int I = 0; I < 5; ++I) TThread::Queue([&Ran, I] { Ran.push_back(I); });
    TThread::Queue([&Ran] { Ran.push_back(100); }, Alive);
    TThread::Queue([&Ran] { Ran.push_back(200); }, Gone);
  });
  Worker.join();
  EXPECT_TRUE(Ran.empty()); // nothing runs before the main thread checks
  EXPECT_EQ(Wakes.load(), 7);
  Gone.reset(); // an expired token drops its item
  EXPECT_TRUE(CheckSynchronize());
  EXPECT_EQ(Ran, (std::vector<int>{0, 1, 2, 3, 4, 100}));
  EXPECT_FALSE(CheckSynchronize());

  // On the main thread the work runs at once.
  TThread::Queue([&Ran] { Ran.push_back(7); });
  EXPECT_EQ(Ran.back(), 7);
  EXPECT_TRUE(IsMainThread());
  EXPECT_EQ(MainThreadID(), std::this_thread::get_id());
}

TEST_F(MainThreadQueue, AThrowingItemLeavesTheRestQueued) {
  std::vector<int> Ran;
  std::thread([&] {
    TThread::Queue([&Ran] { Ran.push_back(1); });
    TThread::Queue([] { throw std::runtime_error("boom"); });
    TThread::Queue([&Ran] { Ran.push_back(3); });
  }).join();
  EXPECT_THROW(CheckSynchronize(), std::runtime_error);
  EXPECT_EQ(Ran, (std::vector<int>{1}));
  EXPECT_TRUE(CheckSynchronize());
  EXPECT_EQ(Ran, (std::vector<int>{1, 3}));
}

TEST_F(MainThreadQueue, SynchronizeWaitsForTheMainThreadAndRethrowsInTheCaller) {
  std::atomic<bool> Queued{false};
  std::atomic<bool> Done{false};
  std::string Caught;
  int Result = 0;
  SetWakeMainThread([&] { Queued = true; });
  std::thread Worker([&] {
    TThread::Synchronize([&] { Result = 42; });
    try {
      TThread::Synchronize([] { throw EConvertError("bad value"); });
    } catch (const EConvertError& E) {
      Caught = E.Message();
    }
    Done = true;
  });
  // Serve the worker until it is done.
  while (!Done) {
    CheckSynchronize();
    std::this_thread::yield();
  }
  Worker.join();
  EXPECT_TRUE(Queued.load());
  EXPECT_EQ(Result, 42);
  EXPECT_EQ(Caught, "bad value");
}

TEST_F(MainThreadQueue, DiscardingReleasesABlockedSynchronize) {
  std::atomic<bool> Waiting{false};
  std::atomic<bool> Aborted{false};
  SetWakeMainThread([&] { Waiting = true; });
  std::thread Worker([&] {
    try {
      TThread::Synchronize([] {});
    } catch (const EAbort&) {
      Aborted = true;
    }
  });
  while (!Waiting) std::this_thread::yield();
  DiscardPending();
  Worker.join();
  EXPECT_TRUE(Aborted.load());
}

/// Waits on a condition variable until terminated, counting its rounds.
class TWaitingThread : public TThread {
public:
  ~TWaitingThread() override {
    Terminate();
    WaitFor();
  }
  std::atomic<int> Rounds{0};

protected:
  void Execute() override {
    std::unique_lock Guard(FLock);
    while (!Terminated()) {
      ++Rounds;
      FWake.wait(Guard);
    }
  }
  void TerminatedSet() override {
    std::lock_guard Guard(FLock);
    FWake.notify_all();
  }

private:
  std::mutex FLock;
  std::condition_variable FWake;
};

class TFailingThread : public TThread {
protected:
  void Execute() override { throw EAbort("stop"); }
};

TEST(Thread, StartTerminateWaitFor) {
  TWaitingThread Waiting;
  EXPECT_FALSE(Waiting.Started());
  Waiting.WaitFor(); // never started: returns at once
  Waiting.Start();
  while (Waiting.Rounds == 0) std::this_thread::yield();
  Waiting.Terminate();
  Waiting.WaitFor();
  EXPECT_TRUE(Waiting.Terminated());
  EXPECT_TRUE(Waiting.Finished());

  TFailingThread Failing;
  Failing.Start();
  Failing.WaitFor();
  EXPECT_THROW(std::rethrow_exception(Failing.FatalException()), EAbort);

  TWaitingThread Dropped; // destroyed while running: the destructor stops it
  Dropped.Start();
}

/// Calls Synchronize from its thread and records whether it returned or was withdrawn.
class TSynchronizingThread : public TThread {
public:
  ~TSynchronizingThread() override { WaitFor(); }
  std::atomic<bool> Ran{false};
  std::atomic<bool> Withdrawn{false};

protected:
  void Execute() override {
    try {
      TThread::Synchronize([this] { Ran = true; });
    } catch (const EAbort&) {
      Withdrawn = true;
    }
  }
};

/// Releases a blocked Synchronize after a while, so that a deadlock fails the test
/// instead of hanging it.
class TWatchdog {
public:
  TWatchdog()
      : FThread([this](std::stop_token AStop) {
          std::mutex Lock;
          std::condition_variable_any Wake;
          std::unique_lock Guard(Lock);
          if (!Wake.wait_for(Guard, AStop, std::chrono::seconds(10), [] { return false; }) && !AStop.stop_requested())
            DiscardPending();
        }) {}

private:
  std::jthread FThread;
};

TEST_F(MainThreadQueue, WaitForOnTheMainThreadServesAPendingSynchronize) {
  std::atomic<bool> Queued{false};
  SetWakeMainThread([&] { Queued = true; });
  TSynchronizingThread Thread;
  TWatchdog Watchdog;
  Thread.Start();
  while (!Queued) std::this_thread::yield(); // the worker now waits in Synchronize
  Thread.WaitFor();
  EXPECT_TRUE(Thread.Ran.load());
  EXPECT_FALSE(Thread.Withdrawn.load());
}

TEST_F(MainThreadQueue, ATerminatedThreadWithdrawsItsPendingSynchronize) {
  std::atomic<bool> Queued{false};
  SetWakeMainThread([&] { Queued = true; });
  TSynchronizingThread Thread;
  TWatchdog Watchdog;
  Thread.Start();
  while (!Queued) std::this_thread::yield();
  Thread.Terminate();
  while (!Thread.Finished()) std::this_thread::yield(); // ends without the main thread's help
  EXPECT_TRUE(Thread.Withdrawn.load());
  EXPECT_FALSE(CheckSynchronize() && Thread.Ran.load()); // the withdrawn item does not run later
  EXPECT_FALSE(Thread.Ran.load());
}

/// Waits only through the stop token: no member of the subclass is involved, so the
/// base destructor's stop request alone must end it.
class TTokenThread : public TThread {
public:
  std::atomic<bool> Waiting{false};

protected:
  void Execute() override {
    std::mutex Lock;
    std::condition_variable_any Wake;
    std::unique_lock Guard(Lock);
    Waiting = true;
    Wake.wait(Guard, StopToken(), [] { return false; });
  }
};

TEST_F(MainThreadQueue, TheBaseDestructorStopsAThreadWaitingOnItsToken) {
  TWatchdog Watchdog;
  auto Thread = std::make_unique<TTokenThread>();
  Thread->Start();
  // Only once Execute runs: before that, the thread's call to Execute would race the
  // subclass's destruction, which is why subclasses stop their thread themselves.
  while (!Thread->Waiting) std::this_thread::yield();
  Thread.reset(); // returns once Execute saw the stop request
  SUCCEED();
}

TEST(MainThread, IsTheThreadThatCalledInitPlatform) {
  std::thread::id Other;
  std::thread([&] {
    InitPlatform();
    Other = std::this_thread::get_id();
    EXPECT_TRUE(IsMainThread());
  }).join();
  EXPECT_EQ(MainThreadID(), Other);
  EXPECT_FALSE(IsMainThread());
  InitPlatform();
  EXPECT_TRUE(IsMainThread());
}

} // namespace
} // namespace Vorlane
