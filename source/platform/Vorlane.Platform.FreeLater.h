#pragma once
// FreeLater: how caller code that the library calls (an event, hook or callback, a
// listener or check, a Qt signal the library emits, an overridable step) frees,
// removes, clears, adds or replaces a library object. It never does so directly: it
// hands the object, or the change as a function, to FreeLater, and the change runs
// when its thread's event loop turns (the editor drains from its Qt loop, the test
// programs after each test), never inside a call. Each thread has its own queue.

#include "Vorlane.Platform.Guardable.h"

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace Vorlane {

/// Frees AObject at the next drain of this thread's queue. Nothing happens when
/// AObject has gone some other way by then.
template <class T>
  requires std::is_base_of_v<TGuardable, T>
void FreeLater(T* AObject);

/// Takes an owner's release of an object: frees it as FreeLater(T*) does.
template <class T>
  requires std::is_base_of_v<TGuardable, T>
void FreeLater(std::unique_ptr<T> AObject);

/// Runs ARelease (an owner's release of AObject, say RemoveMesh) at the next drain, if
/// AObject still lives then.
void FreeLater(const TGuardable* AObject, std::function<void()> ARelease);

/// Runs AChange (an add, a removal, a rebuild) at the next drain.
void FreeLater(std::function<void()> AChange);

/// Runs what this thread's queue holds, in order (and what that queues in turn), when
/// no call out runs on this thread; answers true then. Asked for inside a call out, it
/// runs nothing, answers false and leaves the work for the next turn of the loop.
bool DrainFreeLater();
/// How many objects and changes wait in this thread's queue.
int FreeLaterPending() noexcept;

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
