// The running calls out, their pins, the line that ends a program that freed a pinned
// object, and the FreeLater queue. Main thread only, like the objects.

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

// The innermost running call out; each names the one it runs inside.
TRunningCall* GInnermost = nullptr;
int GRunning = 0;
int GHolds = 0;

struct TQueued {
  Detail::TWeakBlock* Block; // counted; null for an object that had gone already
  std::function<void()> Free;
};
std::deque<TQueued>& Queue() {
  static std::deque<TQueued> Q;
  return Q;
}
bool GDraining = false;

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

bool TCallPins::Named(const TGuardable* AObject) const noexcept {
  return std::any_of(FNamed.begin(), FNamed.end(), [&](const TNamed& N) { return N.Object == AObject; });
}

void TCallPins::Add(TPinRef AObject) {
  if (!AObject.Object || Named(AObject.Object) || Pinned(AObject.Object)) return;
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
  // A named object's owners are still used by the call.
  if (AObject.AddOwners) AObject.AddOwners(AObject.Object, *this);
}

Detail::TDescribePinned TCallPins::PinnedAs(const TGuardable* AObject) const noexcept {
  for (const TPin& P : FPins)
    if (P.Object == AObject) return P.Describe;
  return nullptr;
}

TRunningCall::TRunningCall(const TCallSite& ASite) : FEvent(ASite.Event ? ASite.Event : ""), FOuter(GInnermost) {
  for (const TPinRef& Name : ASite.MayLose) {
    if (!Name.Object) {
      FPins.FNamedNull = true;
      continue;
    }
    FPins.FNamed.push_back({Name.Object, Name.Object->AcquireWeakBlock()});
  }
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
  for (const TCallPins::TNamed& N : FPins.FNamed)
    if (N.Block) TGuardable::ReleaseWeakBlock(N.Block);
  GInnermost = FOuter;
  --GRunning;
}

bool TRunningCall::NamedAlive() const noexcept {
  if (FPins.FNamedNull) return false;
  return std::all_of(FPins.FNamed.begin(), FPins.FNamed.end(),
                     [](const TCallPins::TNamed& N) { return N.Block && N.Block->Alive; });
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

void Detail::QueueFreeLater(const TGuardable* AObject, std::function<void()> AFree) {
  if (!AObject) return;
  Detail::TWeakBlock* Block = AObject->AcquireWeakBlock();
  if (!Block) return; // already on its way out
  if (GRunning == 0 && GHolds == 0 && !GDraining) {
    TGuardable::ReleaseWeakBlock(Block);
    AFree();
    return;
  }
  Queue().push_back({Block, std::move(AFree)});
}

void FreeLater(const TGuardable* AObject, std::function<void()> ARelease) {
  Detail::QueueFreeLater(AObject, std::move(ARelease));
}

void DrainFreeLater() {
  if (GRunning != 0 || GHolds != 0 || GDraining) return;
  GDraining = true;
  struct TEnd {
    ~TEnd() { GDraining = false; }
  } End;
  // What a freed object's own end queues is freed in the same drain.
  while (!Queue().empty()) {
    TQueued Next = std::move(Queue().front());
    Queue().pop_front();
    const bool Alive = Next.Block->Alive;
    TGuardable::ReleaseWeakBlock(Next.Block);
    if (!Alive) continue;
    try {
      Next.Free();
    } catch (const std::exception& E) {
      Log::d("FreeLater: the release of an object failed: {}", E.what());
    }
  }
}

int FreeLaterPending() noexcept { return static_cast<int>(Queue().size()); }

TFreeLaterHold::TFreeLaterHold() noexcept { ++GHolds; }

TFreeLaterHold::~TFreeLaterHold() {
  if (--GHolds == 0 && GRunning == 0) DrainFreeLater();
}

} // namespace Vorlane
