#pragma once
// The main thread and the work queued for it, and a small thread base class.
// Work for the main thread waits in one FIFO until the main thread calls
// CheckSynchronize (the app wakes its event loop for that; tests call it directly).

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace Vorlane {

/// Records the calling thread as the main thread. Until then the thread that loaded
/// the program counts as the main thread.
void InitPlatform();
std::thread::id MainThreadID();
bool IsMainThread();

/// Runs on the main thread whenever queued work arrives from another thread; the app
/// posts an event there that calls CheckSynchronize. May be empty.
void SetWakeMainThread(std::function<void()> AWake);

/// Runs, in order, the items queued when it was called; returns whether it ran any.
/// Does nothing off the main thread. An exception from a queued item propagates after
/// the items behind it have been put back at the head of the queue.
bool CheckSynchronize();

/// Drops everything queued (at shut-down). Threads blocked in Synchronize are released
/// with EAbort.
void DiscardPending();

/// A thread of its own that runs Execute once. A subclass must stop its thread in its
/// own destructor (Terminate, then WaitFor) when Execute touches its members; the base
/// destructor does the same as a last resort.
class TThread {
public:
  using TProc = std::function<void()>;

  TThread() = default;
  virtual ~TThread();
  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;

  /// On the main thread AProc runs at once; elsewhere it is appended to the queue and
  /// the call returns. With a token, the item is dropped if the token has expired by
  /// the time it would run.
  static void Queue(TProc AProc);
  static void Queue(TProc AProc, std::weak_ptr<void> AToken);
  /// On the main thread AProc runs at once; elsewhere the call blocks until the main
  /// thread has run it, and an exception from AProc is rethrown here.
  static void Synchronize(TProc AProc);

  void Start();
  void Terminate();
  bool Terminated() const noexcept { return FTerminated.load(); }
  /// Blocks until Execute has returned (at once if the thread never started).
  void WaitFor();
  bool Started() const noexcept { return FThread.joinable(); }
  bool Finished() const noexcept { return FFinished.load(); }
  /// Accepted and ignored.
  void SetPriority(int) noexcept {}
  /// The exception that ended Execute, if any.
  std::exception_ptr FatalException() const;

protected:
  virtual void Execute() = 0;
  /// Called by Terminate, on the terminating thread: wake anything Execute waits on.
  virtual void TerminatedSet() {}

private:
  std::thread FThread;
  std::atomic<bool> FTerminated{false};
  std::atomic<bool> FFinished{false};
  mutable std::mutex FLock;
  std::exception_ptr FFatal;
};

} // namespace Vorlane
