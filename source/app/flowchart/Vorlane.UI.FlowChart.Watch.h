#pragma once
// Tells its owner when a watched component is freed, so that widgets holding plain
// pointers into the flow chart can forget them in time.

#include "Vorlane.Platform.Classes.h"
#include "Vorlane.Platform.Event.h"

#include <functional>

namespace Vorlane {

class TFlowChartFreeWatch : public TComponent {
public:
  explicit TFlowChartFreeWatch(std::function<void(TComponent*)> AOnFreed)
      : TComponent(nullptr), FOnFreed(std::move(AOnFreed)) {}
  /// Watches AObject when it is a component; anything else is ignored.
  void Watch(TObject* AObject) {
    if (auto* Component = dynamic_cast<TComponent*>(AObject)) FreeNotification(Component);
  }

protected:
  void Notification(TComponent* AComponent, TOperation AOperation) override {
    TComponent::Notification(AComponent, AOperation);
    // The owner's own repaint, as the last act.
    if (AOperation == TOperation::opRemove && FOnFreed)
      FOnFreed.Call({.Event = "OnFreed", .Sender = this}, AComponent);
  }

private:
  TEvent<void(TComponent*)> FOnFreed;
};

} // namespace Vorlane
