#pragma once
// Tells its holder when a watched component is freed, so that an editor frame
// holding a plain pointer to a component it does not own can forget it in time.

#include "Vorlane.Platform.Classes.h"

#include <functional>

namespace Vorlane {

class TEditorFreeWatch : public TComponent {
public:
  explicit TEditorFreeWatch(std::function<void(TComponent*)> AOnFreed)
      : TComponent(nullptr), FOnFreed(std::move(AOnFreed)) {}
  /// Watches AComponent (null is ignored). An ownerless watch hears only frees, not
  /// moves between owners.
  void Watch(TComponent* AComponent) { FreeNotification(AComponent); }

protected:
  void Notification(TComponent* AComponent, TOperation AOperation) override {
    TComponent::Notification(AComponent, AOperation);
    if (AOperation == TOperation::opRemove && FOnFreed) FOnFreed(AComponent);
  }

private:
  std::function<void(TComponent*)> FOnFreed;
};

} // namespace Vorlane
