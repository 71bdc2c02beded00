#pragma once
// TGuardedPtr: a pointer to a component that reads null once the component is
// destroyed. It listens for the component's free notification, so a holder never
// sees a freed component, whichever of the two goes first.

#include "Vorlane.Platform.Classes.h"

#include <cstddef>
#include <type_traits>
#include <utility>

namespace Vorlane {

namespace Detail {

/// The listener behind a guarded pointer and its copies: a bare component that asks
/// its target for free notification and forgets the target when told. Counted:
/// copies of one guarded pointer share one watch; the last one frees it.
class TGuardWatch final : public TComponent {
  VORLANE_CLASS(TGuardWatch, TComponent)
public:
  /// Null for a null target or one already being destroyed: there is nothing to watch.
  static TGuardWatch* Watch(TComponent* ATarget);
  ~TGuardWatch() override;

  TComponent* Target() const noexcept { return FTarget; }
  void AddRef() noexcept { ++FRefs; }
  void Release() noexcept;

protected:
  void Notification(TComponent* AComponent, TOperation AOperation) override;

private:
  explicit TGuardWatch(TComponent* ATarget);
  TComponent* FTarget; // cleared by the target's free notification
  int FRefs = 1;
};

} // namespace Detail

/// A component pointer that reads null once its component is destroyed. A value:
/// copies share one listener, moves take it over; the holder may go first too.
/// T may be incomplete where the field is declared; it must be complete where a
/// pointer is stored into it. Not for use across threads, like the components.
template <class T>
class TGuardedPtr {
public:
  using element_type = T;

  TGuardedPtr() noexcept = default;
  TGuardedPtr(std::nullptr_t) noexcept {}
  TGuardedPtr(T* APointer) { Reset(APointer); }
  TGuardedPtr(const TGuardedPtr& AOther) noexcept : FPointer(AOther.FPointer), FWatch(AOther.FWatch) {
    if (FWatch) FWatch->AddRef();
  }
  TGuardedPtr(TGuardedPtr&& AOther) noexcept
      : FPointer(std::exchange(AOther.FPointer, nullptr)), FWatch(std::exchange(AOther.FWatch, nullptr)) {}
  ~TGuardedPtr() {
    if (FWatch) FWatch->Release();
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

  /// The component, or null once it has been destroyed.
  T* Get() const noexcept { return FWatch && FWatch->Target() ? FPointer : nullptr; }
  operator T*() const noexcept { return Get(); }
  T* operator->() const noexcept { return Get(); }
  T& operator*() const noexcept { return *Get(); }

  void Reset(T* APointer = nullptr) {
    static_assert(std::is_base_of_v<TComponent, std::remove_cv_t<T>>, "only components can be guarded");
    if (APointer != nullptr && APointer == Get()) return;
    auto* Target = const_cast<TComponent*>(static_cast<const TComponent*>(APointer));
    Detail::TGuardWatch* Watch = Detail::TGuardWatch::Watch(Target);
    if (FWatch) FWatch->Release();
    FWatch = Watch;
    FPointer = Watch ? APointer : nullptr;
  }
  void Swap(TGuardedPtr& AOther) noexcept {
    std::swap(FPointer, AOther.FPointer);
    std::swap(FWatch, AOther.FWatch);
  }

private:
  // Read only while FWatch still has its target.
  T* FPointer = nullptr;
  // Counted: shared by the copies, freed by the last one.
  Detail::TGuardWatch* FWatch = nullptr;
};

} // namespace Vorlane
