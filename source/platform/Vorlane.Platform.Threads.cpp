#include "Vorlane.Platform.Threads.h"

#include "Vorlane.Platform.SysUtils.h"

#include <condition_variable>
#include <deque>
#include <optional>

namespace Vorlane {

namespace {

/// One Synchronize call waiting for the main thread.
struct TSyncState {
  std::mutex Lock;
  std::condition_variable Done;
  bool Finished = false;
  std::exception_ptr Error;

  void Finish(std::exception_ptr AError) {
    std::lock_guard Guard(Lock);
    Error = std::move(AError);
    Finished = true;
    Done.notify_all();
  }
};

struct TItem {
  TThread::TProc Proc;
  std::optional<std::weak_ptr<void>> Token;
  std::shared_ptr<TSyncState> Sync;
};

struct TMainQueue {
  std::mutex Lock;
  std::deque<TItem> Items;
  std::function<void()> Wake;
  std::thread::id MainThread = std::this_thread::get_id();
};

TMainQueue& MainQueue() {
  static TMainQueue Q;
  return Q;
}

// Take the loading thread as the main thread before anything else runs.
[[maybe_unused]] const bool GMainRecorded = (MainQueue(), true);

void Push(TItem AItem) {
  std::function<void()> Wake;
  {
    auto& Q = MainQueue();
    std::lock_guard Guard(Q.Lock);
    Q.Items.push_back(std::move(AItem));
    Wake = Q.Wake;
  }
  if (Wake) Wake();
}

bool TokenExpired(const TItem& AItem) { return AItem.Token && AItem.Token->expired(); }

} // namespace

void InitPlatform() {
  auto& Q = MainQueue();
  std::lock_guard Guard(Q.Lock);
  Q.MainThread = std::this_thread::get_id();
}

std::thread::id MainThreadID() {
  auto& Q = MainQueue();
  std::lock_guard Guard(Q.Lock);
  return Q.MainThread;
}

bool IsMainThread() { return std::this_thread::get_id() == MainThreadID(); }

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
      std::exception_ptr Error;
      try {
        Item.Proc();
      } catch (...) {
        Error = std::current_exception();
      }
      Item.Sync->Finish(Error);
      continue;
    }
    if (TokenExpired(Item)) continue;
    try {
      Item.Proc();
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
  State->Done.wait(Guard, [&] { return State->Finished; });
  if (State->Error) std::rethrow_exception(State->Error);
}

TThread::~TThread() {
  Terminate();
  WaitFor();
}

void TThread::Start() {
  if (FThread.joinable()) return;
  FThread = std::thread([this] {
    try {
      Execute();
    } catch (...) {
      std::lock_guard Guard(FLock);
      FFatal = std::current_exception();
    }
    FFinished = true;
  });
}

void TThread::Terminate() {
  FTerminated = true;
  TerminatedSet();
}

void TThread::WaitFor() {
  if (FThread.joinable() && FThread.get_id() != std::this_thread::get_id()) FThread.join();
}

std::exception_ptr TThread::FatalException() const {
  std::lock_guard Guard(FLock);
  return FFatal;
}

} // namespace Vorlane
