#pragma once
// How the flow chart calls out to caller code: the patterns' events and the property
// editor's hooks go through TEvent::Call (or CallOut for a step or a signal) with their
// sender pinned with everything that keeps it (its owners up to the root, its
// containers and its canvas, see TFlowChartPattern::AddPinOwners). A call that also
// uses other objects (the other end of a link, a line, the object edited) pins each of
// them the same way, however long the chain that keeps them.

#include "Vorlane.Platform.CallOut.h"
#include "Vorlane.Platform.Event.h"

#include <utility>
#include <vector>

namespace Vorlane {

/// The objects a call out of the flow chart uses besides its sender (null entries pin
/// nothing).
using TFlowChartUses = std::vector<TPinRef>;

namespace Detail {
/// Pins AUses, each with everything that keeps it, for as long as it lives.
class TFlowChartPins {
public:
  TFlowChartPins(const char* AName, const TFlowChartUses& AUses) : FRunning({.Event = AName}) {
    for (const TPinRef& Object : AUses) FRunning.HoldWithOwners(Object);
  }

private:
  TRunningCall FRunning;
};
} // namespace Detail

/// Fires AEvent with its sender and AUses pinned.
template <class TSignature, class... TArgs>
void CallUsing(const TEvent<TSignature>& AEvent, const char* AName, TPinRef ASender, const TFlowChartUses& AUses,
               TArgs&&... AArgs) {
  if (!AEvent) return;
  const Detail::TFlowChartPins Pins(AName, AUses);
  AEvent.Call({.Event = AName, .Sender = ASender}, std::forward<TArgs>(AArgs)...);
}

/// As CallUsing, for an event whose handler answers a value, kept in AResult.
template <class TSignature, class TResult, class... TArgs>
void CallIntoUsing(const TEvent<TSignature>& AEvent, TResult& AResult, const char* AName, TPinRef ASender,
                   const TFlowChartUses& AUses, TArgs&&... AArgs) {
  if (!AEvent) return;
  const Detail::TFlowChartPins Pins(AName, AUses);
  AEvent.CallInto(AResult, {.Event = AName, .Sender = ASender}, std::forward<TArgs>(AArgs)...);
}

/// Runs ACall (an override's step, a Qt signal) with its sender and AUses pinned.
template <class TCall>
void CallOutUsing(const char* AName, TPinRef ASender, const TFlowChartUses& AUses, TCall&& ACall) {
  const Detail::TFlowChartPins Pins(AName, AUses);
  CallOut({.Event = AName, .Sender = ASender}, std::forward<TCall>(ACall));
}

} // namespace Vorlane
