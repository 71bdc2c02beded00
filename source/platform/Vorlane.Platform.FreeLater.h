#pragma once
// FreeLater: how caller code frees, from inside a call out, an object the running call
// still uses. The object lives and works as before until the outermost running call
// has returned (a call out, or a public entry point that holds across its work); then
// it goes. With no running call it goes at once. The editor's event loop drains what
// is left (DrainFreeLater), as do the test programs after each test.

#include "Vorlane.Platform.Guardable.h"

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace Vorlane {

/// Frees AObject once the outermost running call has returned (at once when none
/// runs). Nothing happens when AObject has gone some other way by then.
template <class T>
  requires std::is_base_of_v<TGuardable, T>
void FreeLater(T* AObject);

/// Takes an owner's release of an object: frees it as FreeLater(T*) does.
template <class T>
  requires std::is_base_of_v<TGuardable, T>
void FreeLater(std::unique_ptr<T> AObject);

/// Runs ARelease (an owner's release of AObject, say RemoveMesh) once the outermost
/// running call has returned, if AObject still lives then.
void FreeLater(const TGuardable* AObject, std::function<void()> ARelease);

/// Frees what FreeLater queued, now, when no call out runs and no hold is active;
/// otherwise leaves it for the outermost one to free.
void DrainFreeLater();
/// How many objects wait to be freed.
int FreeLaterPending() noexcept;

/// Held by a public entry point across work that fires events and goes on using what
/// they pin: what handlers give to FreeLater meanwhile goes when the outermost hold
/// (or call out) ends, never while the entry point still runs.
class TFreeLaterHold {
public:
  TFreeLaterHold() noexcept;
  ~TFreeLaterHold();
  TFreeLaterHold(const TFreeLaterHold&) = delete;
  TFreeLaterHold& operator=(const TFreeLaterHold&) = delete;
};

namespace Detail {
void QueueFreeLater(const TGuardable* AObject, std::function<void()> AFree);
}

template <class T>
  requires std::is_base_of_v<TGuardable, T>
void FreeLater(T* AObject) {
  if (!AObject) return;
  Detail::QueueFreeLater(AObject, [AObject] { delete AObject; });
}

template <class T>
  requires std::is_base_of_v<TGuardable, T>
void FreeLater(std::unique_ptr<T> AObject) {
  FreeLater(AObject.release());
}

} // namespace Vorlane
