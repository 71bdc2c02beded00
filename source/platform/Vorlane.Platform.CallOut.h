#pragma once
// CallOut: the one way a running call hands control to caller code (an event, a hook,
// a callback, a virtual handler) that may free, resize or rebuild anything.
//
// Across such a call the running call keeps nothing it does not own: it names the
// objects it still needs afterwards, and CallOut watches them weakly while the caller's
// code runs. When it returns false one of them went, and the running call stops as a
// failed call would (nothing left pushed or bound); when it returns true the call reads
// what it needs again from those objects, never from pointers taken before.
//
//   if (!CallOut([&] { FOnEndRender(*this); }, this, Controller)) return;

#include "Vorlane.Platform.Guardable.h"

#include <tuple>
#include <utility>

namespace Vorlane {

/// Runs ACall and says whether every object of ANeeded still lives after it. A null
/// entry counts as gone. Exceptions from ACall pass through unchanged.
template <class TCall, class... TObjects>
[[nodiscard]] bool CallOut(TCall&& ACall, TObjects*... ANeeded) {
  const std::tuple<TGuardedPtr<TObjects>...> Guards{ANeeded...};
  std::forward<TCall>(ACall)();
  return std::apply([](const auto&... AGuard) { return (true && ... && (AGuard.Get() != nullptr)); }, Guards);
}

} // namespace Vorlane
