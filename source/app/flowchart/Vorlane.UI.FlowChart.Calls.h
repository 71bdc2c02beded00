#pragma once
// How the flow chart calls out to caller code: the patterns' events and the property
// editor's hooks go through TEvent::Call (or CallOut for a step or a signal) under a
// site whose sender is pinned with everything that keeps it (its owners up to the
// root, its containers and its canvas, see TFlowChartPattern::AddPinOwners). A call
// that also uses other patterns (the other end of a link, a line, the canvas) pins
// each of them the same way, however long the chain that keeps them.

#include "Vorlane.Platform.CallOut.h"
#include "Vorlane.Platform.Event.h"

#include <utility>
#include <vector>

namespace Vorlane {

class TFlowChartPattern;

/// The objects a call out of the flow chart uses besides its sender, in the order added.
class TFlowChartNames {
public:
  /// APattern with everything that keeps it.
  TFlowChartNames& Add(const TFlowChartPattern* APattern);
  /// AObject with its owners.
  TFlowChartNames& AddOnly(TPinRef AObject) {
    if (AObject.Object) FObjects.push_back(AObject);
    return *this;
  }
  const std::vector<TPinRef>& Objects() const noexcept { return FObjects; }

private:
  std::vector<TPinRef> FObjects;
};

namespace Detail {
/// Pins what N names, with everything that keeps each, for as long as it lives.
class TFlowChartKeep {
public:
  TFlowChartKeep(const char* AName, const TFlowChartNames& N) : FRunning({.Event = AName}) {
    for (const TPinRef& Object : N.Objects()) FRunning.HoldWithOwners(Object);
  }

private:
  TRunningCall FRunning;
};
} // namespace Detail

/// Fires AEvent with its sender and ANames pinned.
template <class TSignature, class... TArgs>
void CallNaming(const TEvent<TSignature>& AEvent, const char* AName, TPinRef ASender, const TFlowChartNames& N,
                TArgs&&... AArgs) {
  if (!AEvent) return;
  const Detail::TFlowChartKeep Keep(AName, N);
  AEvent.Call({.Event = AName, .Sender = ASender}, std::forward<TArgs>(AArgs)...);
}

/// As CallNaming, for an event whose handler answers a value, kept in AResult.
template <class TSignature, class TResult, class... TArgs>
void CallIntoNaming(const TEvent<TSignature>& AEvent, TResult& AResult, const char* AName, TPinRef ASender,
                    const TFlowChartNames& N, TArgs&&... AArgs) {
  if (!AEvent) return;
  const Detail::TFlowChartKeep Keep(AName, N);
  AEvent.CallInto(AResult, {.Event = AName, .Sender = ASender}, std::forward<TArgs>(AArgs)...);
}

/// Runs ACall (an override's step, a Qt signal) with its sender and ANames pinned.
template <class TCall>
void CallOutNaming(const char* AName, TPinRef ASender, const TFlowChartNames& N, TCall&& ACall) {
  const Detail::TFlowChartKeep Keep(AName, N);
  CallOut({.Event = AName, .Sender = ASender}, std::forward<TCall>(ACall));
}

} // namespace Vorlane
