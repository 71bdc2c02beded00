#pragma once
// TGuardedPtr: the weak reference of the object model. A pointer to any TObject (or
// other TGuardable) that reads null once the object's destruction has begun,
// whichever of the two goes first. Every field that names an object it does not own, where that object can be
// freed, removed or replaced while the holder lives, is one of these.

#include "Vorlane.Platform.Classes.h"

#include <cstddef>
#include <type_traits>
#include <utility>

namespace Vorlane {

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

} // namespace Vorlane
