#pragma once
// TEvent: the one type of every event, hook and callback member that caller code sets.
//
// Callers set, clear and test it as a std::function. The library fires it only through
// Call (or CallInto for a handler that answers a value), under the contract of
// Vorlane.Platform.CallOut.h: the handler runs from a copy (a one-shot handler that
// clears or replaces itself runs to its end) and the call pins what it uses.
//
//   Mesh->OnRender = [](TObject* ASender, TContext3D* AContext) { ... };
//   Mesh->OnRender = nullptr;
//   if (Mesh->OnRender) ...
//   OnRender.Call({.Event = "OnRender", .Sender = this}, this, Context);

#include "Vorlane.Platform.CallOut.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace Vorlane {

template <class TSignature>
class TEvent;

template <class R, class... A>
class TEvent<R(A...)> {
public:
  using THandler = std::function<R(A...)>;

  TEvent() noexcept = default;
  TEvent(std::nullptr_t) noexcept {}
  template <class F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, TEvent> && std::is_constructible_v<THandler, F>)
  TEvent(F&& AHandler) {
    Set(THandler(std::forward<F>(AHandler)));
  }

  TEvent& operator=(std::nullptr_t) noexcept {
    FHandler.reset();
    return *this;
  }
  template <class F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, TEvent> && std::is_constructible_v<THandler, F>)
  TEvent& operator=(F&& AHandler) {
    Set(THandler(std::forward<F>(AHandler)));
    return *this;
  }

  explicit operator bool() const noexcept { return FHandler != nullptr; }
  friend bool operator==(const TEvent& AEvent, std::nullptr_t) noexcept { return !AEvent; }

  /// The handler as a std::function (empty when none): for a handler that chains the
  /// one it replaces.
  THandler Handler() const { return FHandler ? *FHandler : THandler(); }

  /// Fires the event under ASite's contract (nothing when no handler is set). A value
  /// the handler answers is dropped: CallInto keeps it.
  void Call(const TCallSite& ASite, A... AArgs) const {
    if (!FHandler) return;
    const std::shared_ptr<const THandler> Copy = FHandler;
    TRunningCall Running(ASite);
    (Running.PinArgument(AArgs), ...);
    (*Copy)(std::forward<A>(AArgs)...);
  }

  /// As Call, and stores the handler's answer in AResult (left as it was when no
  /// handler is set).
  template <class TResult = R>
    requires(!std::is_void_v<TResult>)
  void CallInto(TResult& AResult, const TCallSite& ASite, A... AArgs) const {
    if (!FHandler) return;
    const std::shared_ptr<const THandler> Copy = FHandler;
    TRunningCall Running(ASite);
    (Running.PinArgument(AArgs), ...);
    AResult = (*Copy)(std::forward<A>(AArgs)...);
  }

private:
  void Set(THandler AHandler) {
    if (AHandler)
      FHandler = std::make_shared<const THandler>(std::move(AHandler));
    else
      FHandler.reset();
  }

  std::shared_ptr<const THandler> FHandler;
};

} // namespace Vorlane
