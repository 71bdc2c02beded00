#pragma once
// The main thread and the work queued for it, and a small thread base class.
// Work for the main thread waits in one FIFO until the main thread calls
// CheckSynchronize (the app wakes its event loop for that; tests call it directly).

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

namespace Vorlane {

/// Records the calling thread as the main thread; the program calls it first thing.
/// Until then no thread is the main thread: queued work waits for it.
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
/// destructor requests the stop (without virtual calls) and waits as a last resort,
/// which is sound only once Execute is running (the call to it dispatches through the
/// object being destroyed).
/// Execute should wait through StopToken() (std::condition_variable_any::wait with the
/// token, or a std::stop_callback), so that any stop request wakes it.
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
  /// thread has run it, and an exception from AProc is rethrown here. Called from a
  /// TThread that is terminated before the main thread took the item, it withdraws
  /// the item and raises EAbort instead of waiting on.
  static void Synchronize(TProc AProc);

  void Start();
  void Terminate();
  bool Terminated() const noexcept { return FStop.stop_requested(); }
  /// Blocks until Execute has returned (at once if the thread never started). On the
  /// main thread it serves the main-thread queue meanwhile, so a Synchronize of the
  /// thread waited for completes; an exception from a queued item propagates.
  void WaitFor();
  bool Started() const noexcept { return FThread.joinable(); }
  bool Finished() const noexcept { return FFinished.load(); }
  /// Accepted and ignored.
  void SetPriority(int) noexcept {}
  /// The exception that ended Execute, if any.
  std::exception_ptr FatalException() const;

protected:
  virtual void Execute() = 0;
  /// Called by Terminate, on the terminating thread: wake anything Execute waits on
  /// that does not wait through StopToken(). Not called by the base destructor.
  virtual void TerminatedSet() {}
  /// Requested by Terminate and by the destructor.
  std::stop_token StopToken() const noexcept { return FStop.get_token(); }

private:
  std::stop_source FStop;
  std::jthread FThread;
  std::atomic<bool> FFinished{false};
  mutable std::mutex FLock;
  std::exception_ptr FFatal;
};

} // namespace Vorlane
