#pragma once
// Caching plays an animation frame by frame on a loaded model and stores the skinned
// vertices of every mesh after each frame, so that drawing later only looks a frame up.

#include "Vorlane.DefTypes.Animation.h"

#include "Vorlane.Animation.Interfaces.h"
#include "Vorlane.Platform.Classes.h"
#include "Vorlane.Platform.Event.h"
#include "Vorlane.Platform.GuardedPtr.h"

#include <functional>
#include <memory>

namespace Vorlane {

enum class TAnimationCachingState : std::uint8_t { Started, Finished };

using TOnAnimationNotify = std::function<void(TAnimationDef* ADef, IVorlaneAnimation* AInstance,
                                              TAnimationCachingState AState)>;
using TOnAnimationFrameNotifiy =
    std::function<void(TAnimationDef* ADef, IVorlaneAnimation* AInstance, int ACurrent, int ATotal)>;
using TOnAnimationCachedNotify =
    std::function<void(TAnimationDef* ADef, IVorlaneAnimation* AInstance, int AFrame, TAnimationBuffer* ABuffer)>;

class TAnimationCaching : public TComponent {
  VORLANE_CLASS(TAnimationCaching, TComponent)
  /// AModel must be a loaded model (IVorlaneModel); without one a temporary model is
  /// built from ADef and freed with this object.
  TAnimationCaching(TModelDef* ADef, TAnimationCachingFlags AFlags, TObject* AModel);
  ~TAnimationCaching() override;

  TAnimationCachingFlags Flags() const noexcept { return FFlags; }
  bool IsModelTemp() const noexcept { return FIsModelTemp; }
  double TotalTime() const noexcept { return FTotalTime; }
  double FrameTime() const noexcept { return FFrameTime; }

  // Caller code under the contract of Vorlane.Platform.CallOut.h: each call pins this
  // object, the model definition, the clip and the loaded model; a callback frees or
  // changes them (or anything else the run uses) only through FreeLater.
  TEvent<void(TAnimationDef* ADef, IVorlaneAnimation* AInstance, TAnimationCachingState AState)> OnBeginAnimation;
  TEvent<void(TAnimationDef* ADef, IVorlaneAnimation* AInstance, TAnimationCachingState AState)> OnEndAnimation;
  TEvent<void(TAnimationDef* ADef, IVorlaneAnimation* AInstance, int ACurrent, int ATotal)> OnBeginFrame;
  TEvent<void(TAnimationDef* ADef, IVorlaneAnimation* AInstance, int ACurrent, int ATotal)> OnEndFrame;
  TEvent<void(TAnimationDef* ADef, IVorlaneAnimation* AInstance, int AFrame, TAnimationBuffer* ABuffer)> OnCached;

  /// Caches one animation. A run that fails leaves the animation not cached (and
  /// skinned on the CPU as before) and passes the failure on.
  void Execute(TAnimationDef* AAnimDef);
  /// True when this thread may not run the caching itself: scene objects of a shown
  /// model and GPU buffers belong to the main thread.
  bool NeedsMainThread() const;
  /// True from a run's start until its frames are stored and its clip is ready (its
  /// end callback runs after). A run asked for meanwhile, from one of its own
  /// callbacks, is refused: the object's state is the running clip's.
  bool Running() const noexcept { return FRunning; }
  void BeginFrame(int ACurrent, int ATotal);
  void EndFrame(int ACurrent, int ATotal);

private:
  void Run(TAnimationDef* AAnimDef);
  /// The model the run plays on: the temporary one, or the given one while it lives.
  IVorlaneModel* Model() const;
  /// The animation object of the model that plays FAnimDef, looked up at each use
  /// (the model owns it and may make it anew), or null.
  IVorlaneAnimation* RunAnimation() const;

  // The caller may free the definitions or the loaded model between runs: each reads
  // null then.
  TGuardedPtr<TModelDef> FModelDef;
  TGuardedPtr<TAnimationDef> FAnimDef;
  TAnimationCachingFlags FFlags;
  TGuardedPtr<TObject> FGivenModel;
  std::unique_ptr<IVorlaneModel> FTempModel;
  bool FIsModelTemp = false;
  double FLastTime = 0.0;
  double FTotalTime = 0.0;
  double FFrameTime = 0.0;
  std::unique_ptr<TVorlaneMeshBuffers> FMeshBuffers;
  bool FRunning = false;
};

} // namespace Vorlane
