/*
 * Keeps subscriptions (message type, id, shared listener) in one list, in the order they were
 * made. Subscribe hands out the next id, Unsubscribe removes by type and id, and Deliver calls the
 * listeners of the exact type from a snapshot, checking each id against the live list just before
 * its call.
 */
#include "Vorlane.Platform.Messaging.h"

#include <algorithm>

namespace Vorlane {

TMessageManager& TMessageManager::DefaultManager() {
  // Created on first call and shared by every caller afterwards.
  static TMessageManager Instance;
  return Instance;
}

int TMessageManager::Subscribe(std::type_index AType, TListener AListener) {
  // FLastId starts at 0, so the first id is 1.
  const int Id = ++FLastId;
  // The listener is shared so a snapshot in Deliver keeps it alive even after its subscription is
  // erased.
  FSubscriptions.push_back({AType, Id, std::make_shared<TListener>(std::move(AListener))});
  return Id;
}

void TMessageManager::Unsubscribe(std::type_index AType, int AId) {
  // Removes only when both id and type match.
  std::erase_if(FSubscriptions, [&](const TSubscription& S) { return S.Id == AId && S.Type == AType; });
}

std::vector<int> TMessageManager::SubscriptionIds() const {
  std::vector<int> Result;
  Result.reserve(FSubscriptions.size());
  for (const auto& S : FSubscriptions) Result.push_back(S.Id);
  return Result;
}

void TMessageManager::Deliver(std::type_index AType, TObject* ASender, const TMessageBase& AMessage) {
  // Deliver to a snapshot, so listeners may change the subscriptions meanwhile;
  // skip any listener that was unsubscribed before its turn came.
  std::vector<std::pair<int, std::shared_ptr<TListener>>> Targets;
  for (const auto& S : FSubscriptions)
    if (S.Type == AType) Targets.emplace_back(S.Id, S.Listener);
  for (const auto& [Id, Listener] : Targets) {
    // Looks up by id alone; a listener erased earlier in this delivery is skipped.
    const bool StillSubscribed = std::any_of(FSubscriptions.begin(), FSubscriptions.end(),
                                             [Id = Id](const TSubscription& S) { return S.Id == Id; });
    if (StillSubscribed) (*Listener)(ASender, AMessage);
  }
}

} // namespace Vorlane
