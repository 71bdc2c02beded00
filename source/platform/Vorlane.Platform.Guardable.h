#pragma once
// TGuardable: what a TGuardedPtr can watch. Every TObject is one; a class outside the
// object model (a stream, a node of a generated tree, an interface a caller
// implements) derives from it to be held weakly the same way.
//
// TGuardedPtr: the weak reference. A pointer to any TGuardable that reads null once
// the object's destruction has begun, whichever of the two goes first. Every field
// that names an object it does not own, where that object can be freed, removed or
// replaced while the holder lives, is one of these.

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>
#include <vector>

namespace Vorlane {

class TGuardable;

namespace Detail {
/// What the weak references to one object share: whether the object still lives,
/// false from the moment its destruction begins. Made on the first weak reference;
/// freed by whichever goes last, the object or its last weak reference. Main thread only.
struct TWeakBlock {
  bool Alive;
  std::uint32_t Refs;
  // How many running calls out use the object (see TCallSite): a direct free while
  // this is not zero ends the program.
  std::uint32_t Pins = 0;
};
/// Ends the program with the line that names AObject, the call that still uses it and
/// FreeLater. Called where the end of a pinned object begins.
[[noreturn]] void FreedWhilePinned(const TGuardable* AObject) noexcept;
} // namespace Detail

/// A base that hands out the block its weak references share and clears it when the
/// object ends. Costs one pointer until the first weak reference.
///
/// The block is cleared when destruction reaches this base, after the destructors of
/// the classes above it; a class whose destruction calls out to others calls
/// ForgetWeakReferences() first (TObject does so before BeforeDestruction()).
class TGuardable {
public:
  TGuardable() noexcept = default;
  TGuardable(const TGuardable&) noexcept {}
  TGuardable& operator=(const TGuardable&) noexcept { return *this; }

  /// The block a new weak reference to this object shares, with one more reference
  /// counted; null once the object's destruction has begun. See TGuardedPtr.
  Detail::TWeakBlock* AcquireWeakBlock() const;
  /// Gives back a reference taken by AcquireWeakBlock().
  static void ReleaseWeakBlock(Detail::TWeakBlock* ABlock) noexcept;

protected:
  ~TGuardable() { ForgetWeakReferences(); }
  /// Every weak reference reads null from here on, and no new one is handed out. This
  /// is where every end begins, whatever its route (delete, an owner's end, a list's
  /// Clear): a running call out that uses the object ends the program here, before
  /// anything reads freed memory.
  void ForgetWeakReferences() noexcept;

private:
  bool FWeakClosed = false;
  mutable Detail::TWeakBlock* FWeakBlock = nullptr;
};

/// A weak pointer to an object. A value: copies share the object's weak block, moves
/// take it over; the holder may go first too. Costs no listener and no notification:
/// the object clears its block when its end begins (before BeforeDestruction(), so
/// even those that hear of the end while the object is still whole read null).
/// T may be incomplete where the field is declared; it must be complete where a
/// pointer is stored into it. Main thread only, like the objects.
template <class T>
class TGuardedPtr {
public:
  using element_type = T;

  TGuardedPtr() noexcept = default;
  TGuardedPtr(std::nullptr_t) noexcept {}
  TGuardedPtr(T* APointer) { Reset(APointer); }
  TGuardedPtr(const TGuardedPtr& AOther) noexcept : FPointer(AOther.FPointer), FBlock(AOther.FBlock) {
    if (FBlock) ++FBlock->Refs;
  }
  TGuardedPtr(TGuardedPtr&& AOther) noexcept
      : FPointer(std::exchange(AOther.FPointer, nullptr)), FBlock(std::exchange(AOther.FBlock, nullptr)) {}
  ~TGuardedPtr() {
    if (FBlock) TGuardable::ReleaseWeakBlock(FBlock);
  }

  TGuardedPtr& operator=(const TGuardedPtr& AOther) noexcept {
    TGuardedPtr(AOther).Swap(*this);
    return *this;
  }
  TGuardedPtr& operator=(TGuardedPtr&& AOther) noexcept {
    TGuardedPtr(std::move(AOther)).Swap(*this);
    return *this;
  }
  TGuardedPtr& operator=(T* APointer) {
    Reset(APointer);
    return *this;
  }
  TGuardedPtr& operator=(std::nullptr_t) noexcept {
    TGuardedPtr().Swap(*this);
    return *this;
  }

  /// The object, or null once its destruction has begun.
  T* Get() const noexcept { return FBlock && FBlock->Alive ? FPointer : nullptr; }
  operator T*() const noexcept { return Get(); }
  T* operator->() const noexcept { return Get(); }
  T& operator*() const noexcept { return *Get(); }

  void Reset(T* APointer = nullptr) {
    static_assert(std::is_base_of_v<TGuardable, std::remove_cv_t<T>>, "only TGuardable objects can be guarded");
    if (APointer != nullptr && APointer == Get()) return;
    Detail::TWeakBlock* Block = APointer ? static_cast<const TGuardable*>(APointer)->AcquireWeakBlock() : nullptr;
    if (FBlock) TGuardable::ReleaseWeakBlock(FBlock);
    FBlock = Block;
    FPointer = Block ? APointer : nullptr;
  }
  void Swap(TGuardedPtr& AOther) noexcept {
    std::swap(FPointer, AOther.FPointer);
    std::swap(FBlock, AOther.FBlock);
  }

private:
  // Read only while the block still names its object.
  T* FPointer = nullptr;
  // Counted: shared with every other weak reference to the same object.
  Detail::TWeakBlock* FBlock = nullptr;
};

/// The objects of a list of weak references that still live, in list order.
template <class T>
std::vector<T*> LiveEntries(const std::vector<TGuardedPtr<T>>& AList) {
  std::vector<T*> Result;
  Result.reserve(AList.size());
  for (const TGuardedPtr<T>& Entry : AList)
    if (T* Object = Entry.Get())
      Result.push_back(Object);
  return Result;
}

} // namespace Vorlane
