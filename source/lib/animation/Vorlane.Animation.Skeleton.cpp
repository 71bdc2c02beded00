#include "Vorlane.Animation.Skeleton.h"

#include "Vorlane.Animation.Interfaces.h"
#include "Vorlane.Mesh.h"

#include "Vorlane.Platform.Controls3D.h"
#include "Vorlane.Platform.Log.h"
#include "Vorlane.Platform.SysUtils.h"

#include <algorithm>

namespace Vorlane {

VORLANE_DEFINE_CLASS(TSkeletonKeyAnimation, TPropertyKeyAnimation, "Vorlane.Animation") {
  VORLANE_PROPERTY(AutoRepaint);
  B.Factory([](TComponent* AOwner) -> std::unique_ptr<TObject> { return Create<TSkeletonKeyAnimation>(AOwner); });
}

// The interpolators belong to the clip: a copied clip lists its own copies.
VORLANE_DEFINE_FIELDS(TSkeletonKeyAnimation) {
  VORLANE_VALUE_FIELD(FAutoRepaint);
  VORLANE_CONTAINER_FIELD(FInterpolators, "TList<TPropertyKeyAnimation>");
}

TSkeletonKeyAnimation::TSkeletonKeyAnimation(TComponent* AOwner) : TPropertyKeyAnimation(AOwner) {
  FKeys = std::make_unique<TKeys>([] { return std::make_unique<TKey>(); });
  FLoop = true;
  FDuration = 2.0f;
  SetPropertyName("Vertices");
}

TSkeletonKeyAnimation::~TSkeletonKeyAnimation() { FInterpolators.clear(); }

void TSkeletonKeyAnimation::AddInterpolator(TPropertyKeyAnimation* AInter) {
  if (!AInter)
    return;
  FInterpolators.push_back(AInter);
  AInter->FreeNotification(this);
  AInter->FindProperty();
}

void TSkeletonKeyAnimation::Notification(TComponent* AComponent, TOperation AOperation) {
  TPropertyKeyAnimation::Notification(AComponent, AOperation);
  if (AOperation == TOperation::opRemove)
    std::erase_if(FInterpolators, [AComponent](const auto& AInter) { return !AInter || AInter.Get() == AComponent; });
}

namespace {

/// Opens the model's update bracket and closes it on every way out.
class TUpdateBracket {
public:
  TUpdateBracket(TFmxObject* AModel, bool ARepaint) : FModel(AModel), FRepaint(ARepaint) {
    if (FModel)
      FModel->BeginUpdate();
  }
  ~TUpdateBracket() {
    if (!FModel)
      return;
    FModel->EndUpdate();
    if (FRepaint)
      if (auto* Control = dynamic_cast<TControl3D*>(FModel.Get()))
        Control->Repaint();
  }
  TUpdateBracket(const TUpdateBracket&) = delete;
  TUpdateBracket& operator=(const TUpdateBracket&) = delete;

private:
  // A step may free the model (a handler, a write): the bracket then closes nothing.
  TGuardedPtr<TFmxObject> FModel;
  bool FRepaint;
};

/// The mesh the clip plays on: the parent, which must be a mesh (a loaded model is
/// one, but any mesh may carry a clip) or stand in for a model.
TFmxObject* ModelParent(TFmxObject* AParent) {
  if (AParent && !dynamic_cast<TVorlaneMesh*>(AParent) && !dynamic_cast<IVorlaneModel*>(AParent))
    throw EInvalidCast("Invalid class typecast");
  return AParent;
}

} // namespace

void TSkeletonKeyAnimation::ProcessAnimation() {
  SetTransitionTime(NormalizedTime());
  if (FInterpolators.empty())
    return;
  TUpdateBracket Bracket(ModelParent(Parent()), FAutoRepaint);
  for (TPropertyKeyAnimation* Inter : std::vector(FInterpolators)) {
    if (!Inter)
      continue;
    Inter->SetTickCount(FTickCount);
    Inter->SetDelayTime(FDelayTime);
    Inter->SetCurrentTime(FTime);
    Inter->ProcessAnimationNow();
  }
}

void TSkeletonKeyAnimation::ProcessAnimationRemote(float ATime, float ADeltaTime) {
  SetTransitionTime(NormalizedTime());
  if (FInterpolators.empty())
    return;
  TUpdateBracket Bracket(ModelParent(Parent()), false);
  for (TPropertyKeyAnimation* Inter : std::vector(FInterpolators))
    if (Inter)
      Inter->ProcessCachingTick(ATime, ADeltaTime);
}

void TSkeletonKeyAnimation::Reset() {
  for (TPropertyKeyAnimation* Inter : std::vector(FInterpolators))
    if (Inter)
      Inter->ProcessTick(0, 0);
  ResetCaching();
}

void TSkeletonKeyAnimation::SetSpeed(float ASpeed) {
  for (TPropertyKeyAnimation* Inter : FInterpolators)
    if (Inter)
      Inter->SetDuration(Inter->Duration() * ASpeed);
}

void TSkeletonKeyAnimation::Start() {
  if (auto* Control = dynamic_cast<TControl3D*>(Parent()); Control && !Control->Visible())
    Log::d("animation not started, because parent control not visible");
  // The clip's own property only names the model; it is never written, so the start
  // does not wait for it to resolve.
  TAnimation::Start();
}

void TSkeletonKeyAnimation::Transform(const TMatrix3D& AMat) {
  for (TPropertyKeyAnimation* Inter : FInterpolators)
    if (Inter)
      Inter->Transform(AMat);
}

} // namespace Vorlane
