#pragma once
// The one contract between a running call and the caller code it calls out to (an
// event, a hook, a callback, an override, a Qt signal).
//
// Caller code sets values through public calls as it likes, but it frees, removes,
// clears, adds or replaces no library object directly: it hands that change to
// FreeLater, which runs it when the thread's event loop turns. What the call uses is
// pinned: its sender with the sender's owners up to the root, every object it hands to
// the handler, and what it names in Holds. A pinned object freed directly ends the
// program at once with one line that names the object, the call and FreeLater: never
// a read of freed memory. The pins are a check, not a promise: a direct change to what
// no call pins is outside the contract.
//
//   FOnEndRender.Call({.Event = "OnEndRender", .Sender = this, .Holds = {Controller}}, *this);
//
// A call of an override or a signal goes through CallOut with the same site:
//
//   CallOut({.Event = "Render", .Sender = Child}, [&] { Child->Render(); });

#include "Vorlane.Platform.Classes.h"

#include <cstddef>
#include <typeinfo>
#include <initializer_list>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace Vorlane {

class TCallPins;

namespace Detail {
/// Pins the owners of an object of the object model (nothing for other objects).
using TAddPinOwners = void (*)(const TGuardable* AObject, TCallPins& APins);
template <class T>
void AddPinOwnersAs(const TGuardable* AObject, TCallPins& APins) {
  if constexpr (std::is_base_of_v<TObject, T>) static_cast<const T*>(AObject)->AddPinOwners(APins);
}
/// Names a pinned object for the line that ends the program: its class (and a
/// component's name). Called while the object is still whole.
using TDescribePinned = std::string (*)(const TGuardable* AObject);
std::string DescribeObject(const TObject* AObject);
std::string DescribeTypeName(const char* AMangledName);

template <class T>
std::string DescribeAs(const TGuardable* AObject) {
  if constexpr (std::is_base_of_v<TObject, T>)
    return DescribeObject(static_cast<const T*>(AObject));
  else if constexpr (std::is_polymorphic_v<T>)
    return DescribeTypeName(typeid(*static_cast<const T*>(AObject)).name());
  else
    return DescribeTypeName(typeid(T).name());
}
} // namespace Detail

/// One object a call pins or names: a pointer to any TGuardable (null is allowed and
/// pins nothing).
struct TPinRef {
  const TGuardable* Object = nullptr;
  Detail::TDescribePinned Describe = nullptr;
  Detail::TAddPinOwners AddOwners = nullptr;

  constexpr TPinRef() noexcept = default;
  constexpr TPinRef(std::nullptr_t) noexcept {}
  template <class T>
    requires std::is_base_of_v<TGuardable, T>
  TPinRef(T* AObject) noexcept
      : Object(AObject), Describe(&Detail::DescribeAs<std::remove_cv_t<T>>),
        AddOwners(&Detail::AddPinOwnersAs<std::remove_cv_t<T>>) {}
  template <class T>
    requires std::is_base_of_v<TGuardable, T>
  TPinRef(const TGuardedPtr<T>& AObject) noexcept : TPinRef(AObject.Get()) {}
};

/// Where a call out happens: the event's name (as the caller knows it), the sender and
/// what else the running call keeps using across the call. Made in the full expression
/// of the call, so its list lives as long.
struct TCallSite {
  const char* Event = "";
  TPinRef Sender = {};
  std::initializer_list<TPinRef> Holds = {};
};

/// The pins of one running call out. An object's owners are added through
/// TObject::AddPinOwners.
class TCallPins {
public:
  /// Pins AObject (and nothing else) for the call.
  void Add(TPinRef AObject);
  /// Pins AObject and its owners up to the root.
  void AddWithOwners(TPinRef AObject);
  /// How this call describes AObject when it pins it unnamed; null when it does not.
  Detail::TDescribePinned PinnedAs(const TGuardable* AObject) const noexcept;

private:
  friend class TRunningCall;
  struct TPin {
    const TGuardable* Object;
    Detail::TDescribePinned Describe;
    Detail::TWeakBlock* Block;
  };
  bool Pinned(const TGuardable* AObject) const noexcept;

  std::vector<TPin> FPins;
  // Objects whose owners were walked, so that a loop of owners ends.
  std::vector<const TGuardable*> FWalked;
};

/// One call out while it runs: pins what it uses. Made on the stack of the call.
class TRunningCall {
public:
  explicit TRunningCall(const TCallSite& ASite);
  ~TRunningCall();
  TRunningCall(const TRunningCall&) = delete;
  TRunningCall& operator=(const TRunningCall&) = delete;

  /// Pins what the handler is handed: a pointer or reference to a TGuardable.
  template <class T>
  void PinArgument(const T& AArgument) {
    using TBare = std::remove_cvref_t<T>;
    if constexpr (std::is_pointer_v<TBare>) {
      using TPointee = std::remove_cv_t<std::remove_pointer_t<TBare>>;
      if constexpr (std::is_class_v<TPointee> && std::is_base_of_v<TGuardable, TPointee>)
        FPins.Add(TPinRef(static_cast<const TPointee*>(AArgument)));
    } else if constexpr (std::is_class_v<TBare> && std::is_base_of_v<TGuardable, TBare>) {
      FPins.Add(TPinRef(&AArgument));
    }
  }

  /// Pins AObject with its owners too, for a call that uses more than its sender.
  void HoldWithOwners(TPinRef AObject) { FPins.AddWithOwners(AObject); }

  const char* Event() const noexcept { return FEvent; }
  const TRunningCall* Outer() const noexcept { return FOuter; }
  const TCallPins& Pins() const noexcept { return FPins; }

private:
  const char* FEvent;
  TCallPins FPins;
  TRunningCall* FOuter;
};

/// Runs ACall (an override, a signal) under the contract of ASite. Exceptions from ACall
/// pass through.
template <class TCall>
void CallOut(const TCallSite& ASite, TCall&& ACall) {
  TRunningCall Running(ASite);
  std::forward<TCall>(ACall)();
}

/// Whether a running call out of this thread pins AObject.
bool IsPinned(const TGuardable* AObject) noexcept;

/// For a public call that would itself free AObject as part of its work (a setter that
/// replaces an owned part, a rebuild, a Clear): raises EInvalidOperation with AMessage
/// while a running call out pins AObject, before anything changed.
void RefuseWhilePinned(const TGuardable* AObject, const std::string& AMessage);

/// How many calls out run now (nested) on this thread.
int RunningCallOuts() noexcept;

} // namespace Vorlane
