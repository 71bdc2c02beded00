#include "Vorlane.Platform.GuardedPtr.h"

namespace Vorlane::Detail {

VORLANE_DEFINE_CLASS(TGuardWatch, "Vorlane.Platform.GuardedPtr") {}

TGuardWatch::TGuardWatch(TComponent* ATarget) : TComponent(nullptr), FTarget(ATarget) {
  FTarget->FreeNotification(this);
}

TGuardWatch* TGuardWatch::Watch(TComponent* ATarget) {
  if (!ATarget || ATarget->ComponentState().Contains(TComponentStateFlag::csDestroying)) return nullptr;
  return new TGuardWatch(ATarget);
}

TGuardWatch::~TGuardWatch() = default;

void TGuardWatch::Release() noexcept {
  if (--FRefs != 0) return;
  // Leaves quietly, before its teardown would tell the target: the target need not
  // hear of a listener it never knew about.
  if (FTarget) FTarget->RemoveFreeNotification(this);
  FTarget = nullptr;
  delete this;
}

void TGuardWatch::Notification(TComponent* AComponent, TOperation AOperation) {
  TComponent::Notification(AComponent, AOperation);
  if (AOperation == TOperation::opRemove && AComponent == FTarget) FTarget = nullptr;
}

} // namespace Vorlane::Detail
