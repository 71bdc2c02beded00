#include "Vorlane.Platform.Threads.h"
#include "Vorlane.Platform.Event.h"

#include "Vorlane.Platform.SysUtils.h"

#include <condition_variable>
#include <deque>
#include <optional>

namespace Vorlane {

namespace {

/// One Synchronize call waiting for the main thread. Taken and Withdrawn settle who
/// wins when the calling thread is terminated while the item waits.
struct TSyncState {
  std::mutex Lock;
  std::condition_variable_any Done;
  bool Taken = false;     // the main thread has started the item
  bool Withdrawn = false; // the caller gave up before that
  bool Finished = false;
  std::exception_ptr Error;

  /// The main thread takes the item; false when the caller withdrew it.
  bool Take() {
    std::lock_guard Guard(Lock);
    Taken = !Withdrawn;
    return Taken;
  }
  void Finish(std::exception_ptr AError) {
    std::lock_guard Guard(Lock);
    Error = std::move(AError);
    Finished = true;
    Done.notify_all();
  }
};

struct TItem {
  TEvent<void()> Proc;
  std::optional<std::weak_ptr<void>> Token;
  std::shared_ptr<TSyncState> Sync;
};

struct TMainQueue {
  std::mutex Lock;
  std::condition_variable Changed; // an item arrived or a thread finished
  std::deque<TItem> Items;
  std::function<void()> Wake;
};

TMainQueue& MainQueue() {
  static TMainQueue Q;
  return Q;
}

// No thread is the main thread until InitPlatform names it.
std::atomic<std::thread::id> GMainThread{};

// The stop token of the TThread running on this thread, if any.
thread_local std::stop_token GThreadStop;

void Push(TItem AItem) {
  std::function<void()> Wake;
  {
    auto& Q = MainQueue();
    std::lock_guard Guard(Q.Lock);
    Q.Items.push_back(std::move(AItem));
    Wake = Q.Wake;
  }
  MainQueue().Changed.notify_all();
  if (Wake) Wake();
}

bool TokenExpired(const TItem& AItem) { return AItem.Token && AItem.Token->expired(); }

} // namespace

void InitPlatform() { GMainThread.store(std::this_thread::get_id()); }

std::thread::id MainThreadID() { return GMainThread.load(); }

bool IsMainThread() { return std::this_thread::get_id() == GMainThread.load(); }

void SetWakeMainThread(std::function<void()> AWake) {
  auto& Q = MainQueue();
  std::lock_guard Guard(Q.Lock);
  Q.Wake = std::move(AWake);
}

bool CheckSynchronize() {
  if (!IsMainThread()) return false;
  std::deque<TItem> Batch;
  {
    auto& Q = MainQueue();
    std::lock_guard Guard(Q.Lock);
    Batch.swap(Q.Items);
  }
  const bool RanAny = !Batch.empty();
  while (!Batch.empty()) {
    TItem Item = std::move(Batch.front());
    Batch.pop_front();
    if (Item.Sync) {
      if (!Item.Sync->Take()) continue;
      std::exception_ptr Error;
      try {
        Item.Proc.Call({.Event = "Synchronize"});
      } catch (...) {
        Error = std::current_exception();
      }
      Item.Sync->Finish(Error);
      continue;
    }
    if (TokenExpired(Item)) continue;
    try {
      Item.Proc.Call({.Event = "Synchronize"});
    } catch (...) {
      // Keep the order of what is left for the next call.
      auto& Q = MainQueue();
      std::lock_guard Guard(Q.Lock);
      for (auto It = Batch.rbegin(); It != Batch.rend(); ++It) Q.Items.push_front(std::move(*It));
      throw;
    }
  }
  return RanAny;
}

void DiscardPending() {
  std::deque<TItem> Dropped;
  {
    auto& Q = MainQueue();
    std::lock_guard Guard(Q.Lock);
    Dropped.swap(Q.Items);
  }
  for (TItem& Item : Dropped)
    if (Item.Sync) Item.Sync->Finish(std::make_exception_ptr(EAbort("Synchronize discarded at shut-down")));
}

// --- TThread -------------------------------------------------------------------------------

void TThread::Queue(TProc AProc) {
  if (IsMainThread()) {
    AProc();
    return;
  }
  Push({std::move(AProc), std::nullopt, nullptr});
}

void TThread::Queue(TProc AProc, std::weak_ptr<void> AToken) {
  if (IsMainThread()) {
    if (!AToken.expired()) AProc();
    return;
  }
  Push({std::move(AProc), std::move(AToken), nullptr});
}

void TThread::Synchronize(TProc AProc) {
  if (IsMainThread()) {
    AProc();
    return;
  }
  auto State = std::make_shared<TSyncState>();
  Push({std::move(AProc), std::nullopt, State});
  std::unique_lock Guard(State->Lock);
  const std::stop_token Stop = GThreadStop;
  State->Done.wait(Guard, Stop, [&] { return State->Finished; });
  if (!State->Finished) {
    // Terminated while waiting: withdraw the item unless the main thread runs it already.
    if (!State->Taken) {
      State->Withdrawn = true;
      throw EAbort("Synchronize withdrawn: the thread was terminated");
    }
    State->Done.wait(Guard, [&] { return State->Finished; });
  }
  if (State->Error) std::rethrow_exception(State->Error);
}

TThread::~TThread() {
  FStop.request_stop();
  try {
    WaitFor();
  } catch (...) {
    // A queued item failed while the thread was being waited for; a destructor
    // cannot pass that on, and the item's owner has already been told by its caller.
  }
}

void TThread::Start() {
  if (FThread.joinable()) return;
  FThread = std::jthread([this, Stop = FStop.get_token()] {
    GThreadStop = Stop;
    try {
      Execute();
    } catch (...) {
      std::lock_guard Guard(FLock);
      FFatal = std::current_exception();
    }
    {
      std::lock_guard Guard(MainQueue().Lock);
      FFinished = true;
    }
    MainQueue().Changed.notify_all();
  });
}

void TThread::Terminate() {
  FStop.request_stop();
  TerminatedSet();
}

void TThread::WaitFor() {
  if (!FThread.joinable() || FThread.get_id() == std::this_thread::get_id()) return;
  if (IsMainThread()) {
    // Serve the queue until the thread ends: it may be blocked in Synchronize.
    auto& Q = MainQueue();
    while (!FFinished) {
      CheckSynchronize();
      std::unique_lock Guard(Q.Lock);
      Q.Changed.wait(Guard, [&] { return FFinished || !Q.Items.empty(); });
    }
  }
  FThread.join();
}

std::exception_ptr TThread::FatalException() const {
  std::lock_guard Guard(FLock);
  return FFatal;
}

} // namespace Vorlane
