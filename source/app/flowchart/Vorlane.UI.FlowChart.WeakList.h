#pragma once
// A list of objects the holder does not own: the links between patterns and the rules
// between templates. Each entry reads null once its object's end begins, so a list
// that nobody told still names nothing that is gone. An object taking itself out of
// the lists of the others in its own teardown (TFlowChartGoing) is matched by its
// identity (its hash code), which it keeps until it is freed; any other object only
// by its address, which is never read through.

#include "Vorlane.Platform.GuardedPtr.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <vector>

namespace Vorlane {

namespace Detail {
/// The objects whose teardown runs now, innermost last.
inline std::vector<const void*>& FlowChartGoing() {
  static std::vector<const void*> Going;
  return Going;
}
} // namespace Detail

/// Marks AObject as going for the lifetime of this guard (its teardown).
class TFlowChartGoing {
public:
  explicit TFlowChartGoing(const void* AObject) : FObject(AObject) { Detail::FlowChartGoing().push_back(AObject); }
  ~TFlowChartGoing() {
    auto& Going = Detail::FlowChartGoing();
    auto It = std::find(Going.rbegin(), Going.rend(), FObject);
    if (It != Going.rend()) Going.erase(std::next(It).base());
  }
  TFlowChartGoing(const TFlowChartGoing&) = delete;
  TFlowChartGoing& operator=(const TFlowChartGoing&) = delete;
  static bool IsGoing(const void* AObject) {
    const auto& Going = Detail::FlowChartGoing();
    return std::find(Going.begin(), Going.end(), AObject) != Going.end();
  }

private:
  const void* FObject;
};

template <class T>
class TFlowChartWeakList {
public:
  bool Contains(const T* AItem) const { return AItem && Find(AItem) != FItems.end(); }
  /// Appends AItem (null is ignored).
  void Add(T* AItem) {
    if (AItem) FItems.push_back({AItem->GetHashCode(), AItem});
  }
  /// Takes the first entry of AItem out; whether there was one.
  bool Remove(const T* AItem) {
    if (!AItem) return false;
    auto It = Find(AItem);
    if (It == FItems.end()) return false;
    FItems.erase(It);
    return true;
  }
  void Clear() noexcept { FItems.clear(); }
  /// The objects still alive, in list order.
  std::vector<T*> Live() const {
    std::vector<T*> Result;
    for (const TEntry& Entry : FItems)
      if (T* Item = Entry.Item) Result.push_back(Item);
    return Result;
  }
  int Count() const {
    return static_cast<int>(std::count_if(FItems.begin(), FItems.end(), [](const TEntry& E) { return E.Item.Get(); }));
  }
  bool Empty() const { return Count() == 0; }
  /// The first object still alive, or null.
  T* First() const {
    for (const TEntry& Entry : FItems)
      if (T* Item = Entry.Item) return Item;
    return nullptr;
  }

private:
  struct TEntry {
    std::int32_t Identity;
    TGuardedPtr<T> Item;
  };
  template <class TList>
  static auto FindIn(TList& AItems, const T* AItem) {
    auto It = std::find_if(AItems.begin(), AItems.end(), [&](const TEntry& E) { return E.Item.Get() == AItem; });
    if (It != AItems.end() || !TFlowChartGoing::IsGoing(AItem)) return It;
    // A going object already reads null in the lists: it is still whole, so its
    // identity may be read.
    const std::int32_t Identity = AItem->GetHashCode();
    return std::find_if(AItems.begin(), AItems.end(),
                        [&](const TEntry& E) { return !E.Item.Get() && E.Identity == Identity; });
  }
  typename std::vector<TEntry>::const_iterator Find(const T* AItem) const { return FindIn(FItems, AItem); }
  typename std::vector<TEntry>::iterator Find(const T* AItem) { return FindIn(FItems, AItem); }
  std::vector<TEntry> FItems;
};

} // namespace Vorlane
