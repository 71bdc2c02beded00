// The running calls out, their pins, the line that ends a program that freed a pinned
// object, and the FreeLater queue. Each thread keeps its own calls and its own queue.

#include "Vorlane.Platform.CallOut.h"
#include "Vorlane.Platform.FreeLater.h"
#include "Vorlane.Platform.Log.h"
#include "Vorlane.Platform.SysUtils.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cxxabi.h>
#include <deque>

namespace Vorlane {

namespace {

// The innermost running call out of this thread; each names the one it runs inside.
thread_local TRunningCall* GInnermost = nullptr;
thread_local int GRunning = 0;

struct TQueued {
  Detail::TWeakBlock* Block; // counted; null for a change that names no object
  std::function<void()> Run;
};

// This thread's queue. What is left when the thread ends runs then: no call runs on
// a thread that is ending.
struct TQueue {
  std::deque<TQueued> Items;
  bool Draining = false;
  ~TQueue();
};
thread_local TQueue GQueue;

} // namespace

// --- describing -------------------------------------------------------------------------------

std::string Detail::DescribeObject(const TObject* AObject) {
  if (const auto* Component = dynamic_cast<const TComponent*>(AObject))
    return fmt::format("{} \"{}\"", Component->ClassName(), Component->Name());
  return AObject->ClassName();
}

std::string Detail::DescribeTypeName(const char* AMangledName) {
  int Status = 0;
  char* Plain = abi::__cxa_demangle(AMangledName, nullptr, nullptr, &Status);
  std::string Result = Status == 0 && Plain ? Plain : AMangledName;
  std::free(Plain);
  // The classes are the project's own: the namespace says nothing to the reader.
  if (Result.rfind("Vorlane::", 0) == 0) Result.erase(0, 9);
  return Result;
}

// --- pins ----------------------------------------------------------------------------------------

bool TCallPins::Pinned(const TGuardable* AObject) const noexcept {
  return std::any_of(FPins.begin(), FPins.end(), [&](const TPin& P) { return P.Object == AObject; });
}

void TCallPins::Add(TPinRef AObject) {
  if (!AObject.Object || Pinned(AObject.Object)) return;
  Detail::TWeakBlock* Block = AObject.Object->AcquireWeakBlock();
  // An object whose end has begun is used by nobody any more.
  if (!Block) return;
  ++Block->Pins;
  FPins.push_back({AObject.Object, AObject.Describe, Block});
}

void TCallPins::AddWithOwners(TPinRef AObject) {
  if (!AObject.Object) return;
  if (std::find(FWalked.begin(), FWalked.end(), AObject.Object) != FWalked.end()) return;
  FWalked.push_back(AObject.Object);
  Add(AObject);
  if (AObject.AddOwners) AObject.AddOwners(AObject.Object, *this);
}

Detail::TDescribePinned TCallPins::PinnedAs(const TGuardable* AObject) const noexcept {
  for (const TPin& P : FPins)
    if (P.Object == AObject) return P.Describe;
  return nullptr;
}

TRunningCall::TRunningCall(const TCallSite& ASite) : FEvent(ASite.Event ? ASite.Event : ""), FOuter(GInnermost) {
  FPins.AddWithOwners(ASite.Sender);
  for (const TPinRef& Held : ASite.Holds) FPins.Add(Held);
  GInnermost = this;
  ++GRunning;
}

TRunningCall::~TRunningCall() {
  for (const TCallPins::TPin& P : FPins.FPins) {
    --P.Block->Pins;
    TGuardable::ReleaseWeakBlock(P.Block);
  }
  GInnermost = FOuter;
  --GRunning;
}

bool IsPinned(const TGuardable* AObject) noexcept {
  for (const TRunningCall* Call = GInnermost; Call; Call = Call->Outer())
    if (Call->Pins().PinnedAs(AObject)) return true;
  return false;
}

void RefuseWhilePinned(const TGuardable* AObject, const std::string& AMessage) {
  if (AObject && IsPinned(AObject)) throw EInvalidOperation(AMessage);
}

int RunningCallOuts() noexcept { return GRunning; }

void Detail::FreedWhilePinned(const TGuardable* AObject) noexcept {
  const TRunningCall* User = GInnermost;
  Detail::TDescribePinned Describe = nullptr;
  for (; User; User = User->Outer())
    if ((Describe = User->Pins().PinnedAs(AObject))) break;
  std::string Line;
  try {
    Line = fmt::format("{} was freed during {} while that call still uses it: free it with FreeLater",
                       Describe ? Describe(AObject) : std::string("an object"), User ? User->Event() : "a call out");
  } catch (...) {
    Line = "an object was freed during a call out while that call still uses it: free it with FreeLater";
  }
  // One line on stderr and in the log; the log's own stderr sink would say it twice.
  const std::vector<int> Sinks = Log::SinkIds();
  if (std::find(Sinks.begin(), Sinks.end(), Log::DefaultSinkId) == Sinks.end())
    std::fprintf(stderr, "%s\n", Line.c_str());
  Log::d(Line);
  std::fflush(stderr);
  std::abort();
}

// --- FreeLater ------------------------------------------------------------------------------------

namespace {

void RunQueued(TQueued& ANext) {
  if (ANext.Block) {
    const bool Alive = ANext.Block->Alive;
    TGuardable::ReleaseWeakBlock(ANext.Block);
    ANext.Block = nullptr;
    if (!Alive) return;
  }
  try {
    ANext.Run();
  } catch (const std::exception& E) {
    Log::d("FreeLater: a queued change failed: {}", E.what());
  }
}

void RunAll(TQueue& AQueue) {
  AQueue.Draining = true;
  struct TEnd {
    TQueue& Queue;
    ~TEnd() { Queue.Draining = false; }
  } End{AQueue};
  // What a freed object's own end queues runs in the same drain.
  while (!AQueue.Items.empty()) {
    TQueued Next = std::move(AQueue.Items.front());
    AQueue.Items.pop_front();
    RunQueued(Next);
  }
}

TQueue::~TQueue() {
  if (Draining) return;
  try {
    RunAll(*this);
  } catch (...) {
  }
  for (TQueued& Left : Items)
    if (Left.Block) TGuardable::ReleaseWeakBlock(Left.Block);
}

} // namespace

void Detail::QueueFreeLater(const TGuardable* AObject, std::function<void()> AFree) {
  if (!AObject) return;
  Detail::TWeakBlock* Block = AObject->AcquireWeakBlock();
  if (!Block) return; // already on its way out
  GQueue.Items.push_back({Block, std::move(AFree)});
}

void FreeLater(const TGuardable* AObject, std::function<void()> ARelease) {
  Detail::QueueFreeLater(AObject, std::move(ARelease));
}

void FreeLater(std::function<void()> AChange) {
  if (AChange) GQueue.Items.push_back({nullptr, std::move(AChange)});
}

bool DrainFreeLater() {
  if (GRunning != 0) return false;
  if (GQueue.Draining) return true;
  RunAll(GQueue);
  return true;
}

int FreeLaterPending() noexcept { return static_cast<int>(GQueue.Items.size()); }

} // namespace Vorlane
