#pragma once
// How the flow chart calls out to caller code: the patterns' events and the property
// editor's hooks go through TEvent::Call (or CallOut for a step or a signal) under a
// site that names what the call may lose.
//
// A pattern's call pins the pattern with everything that keeps it (its owners up to the
// root, its containers and its canvas, see TFlowChartPattern::AddPinOwners). Where the
// running call is prepared to lose the pattern, it names all of them too: freeing the
// canvas, or an owner high above, frees the pattern with it.

#include "Vorlane.Platform.CallOut.h"
#include "Vorlane.Platform.Event.h"

#include <array>
#include <utility>

namespace Vorlane {

class TFlowChartPattern;

/// The objects a call out of the flow chart names in MayLose, in the order added.
class TFlowChartNames {
public:
  /// A chain of keepers deeper than this is named this far: the rest stays pinned.
  static constexpr int kMax = 24;
  /// APattern with everything that keeps it, as a call whose sender it is pins them.
  TFlowChartNames& Add(const TFlowChartPattern* APattern);
  /// AObject alone.
  TFlowChartNames& AddOnly(TPinRef AObject);
  int Count() const noexcept { return FCount; }
  /// The I-th name; past the last, the first again (a name said twice is one name, and
  /// a null one would read as lost).
  const TPinRef& operator[](int I) const noexcept { return I < FCount ? FNames[I] : FNames[0]; }

private:
  bool Has(const TGuardable* AObject) const noexcept;
  std::array<TPinRef, kMax> FNames{};
  int FCount = 0;
};

/// Fires AEvent under a site that names ANames (nothing when empty): the answer says
/// whether every named object still lives.
template <class TSignature, class... TArgs>
[[nodiscard]] bool CallNaming(const TEvent<TSignature>& AEvent, const char* AName, TPinRef ASender,
                              const TFlowChartNames& N, TArgs&&... AArgs) {
  if (N.Count() == 0) return AEvent.Call({.Event = AName, .Sender = ASender}, std::forward<TArgs>(AArgs)...);
  return AEvent.Call({.Event = AName,
                      .Sender = ASender,
                      .MayLose = {N[0], N[1], N[2], N[3], N[4], N[5], N[6], N[7], N[8], N[9], N[10], N[11],
                                  N[12], N[13], N[14], N[15], N[16], N[17], N[18], N[19], N[20], N[21], N[22],
                                  N[23]}},
                     std::forward<TArgs>(AArgs)...);
}

/// As CallNaming, for an event whose handler answers a value, kept in AResult.
template <class TSignature, class TResult, class... TArgs>
[[nodiscard]] bool CallIntoNaming(const TEvent<TSignature>& AEvent, TResult& AResult, const char* AName,
                                  TPinRef ASender, const TFlowChartNames& N, TArgs&&... AArgs) {
  if (N.Count() == 0)
    return AEvent.CallInto(AResult, {.Event = AName, .Sender = ASender}, std::forward<TArgs>(AArgs)...);
  return AEvent.CallInto(AResult,
                         {.Event = AName,
                          .Sender = ASender,
                          .MayLose = {N[0], N[1], N[2], N[3], N[4], N[5], N[6], N[7], N[8], N[9], N[10], N[11],
                                      N[12], N[13], N[14], N[15], N[16], N[17], N[18], N[19], N[20], N[21], N[22],
                                      N[23]}},
                         std::forward<TArgs>(AArgs)...);
}

/// Runs ACall (an override's step, a Qt signal) under a site that names ANames.
template <class TCall>
[[nodiscard]] bool CallOutNaming(const char* AName, TPinRef ASender, const TFlowChartNames& N, TCall&& ACall) {
  if (N.Count() == 0) return CallOut({.Event = AName, .Sender = ASender}, std::forward<TCall>(ACall));
  return CallOut({.Event = AName,
                  .Sender = ASender,
                  .MayLose = {N[0], N[1], N[2], N[3], N[4], N[5], N[6], N[7], N[8], N[9], N[10], N[11], N[12], N[13],
                              N[14], N[15], N[16], N[17], N[18], N[19], N[20], N[21], N[22], N[23]}},
                 std::forward<TCall>(ACall));
}

} // namespace Vorlane
