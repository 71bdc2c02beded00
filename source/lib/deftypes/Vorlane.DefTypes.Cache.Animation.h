#pragma once
// Caching plays an animation frame by frame on a loaded model and stores the skinned
// vertices of every mesh after each frame, so that drawing later only looks a frame up.

#include "Vorlane.DefTypes.Animation.h"

#include "Vorlane.Animation.Interfaces.h"
#include "Vorlane.Platform.Classes.h"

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

  TOnAnimationNotify OnBeginAnimation;
  TOnAnimationNotify OnEndAnimation;
  TOnAnimationFrameNotifiy OnBeginFrame;
  TOnAnimationFrameNotifiy OnEndFrame;
  TOnAnimationCachedNotify OnCached;

  /// Caches one animation. A run that fails leaves the animation not cached (and
  /// skinned on the CPU as before) and passes the failure on.
  void Execute(TAnimationDef* AAnimDef);
  /// True when this thread may not run the caching itself: scene objects of a shown
  /// model and GPU buffers belong to the main thread.
  bool NeedsMainThread() const;
  void BeginFrame(int ACurrent, int ATotal);
  void EndFrame(int ACurrent, int ATotal);

private:
  void Run(TAnimationDef* AAnimDef);

  // This object lives for one caching call of the model, which keeps the model, its
  // animations and the loaded model it was given alive meanwhile.
  TModelDef* FModelDef;
  TAnimationDef* FAnimDef = nullptr;
  TAnimationCachingFlags FFlags;
  IVorlaneModel* FModel = nullptr; // the given loaded model, or FTempModel
  std::unique_ptr<IVorlaneModel> FTempModel;
  bool FIsModelTemp = false;
  IVorlaneAnimation* FAnimation = nullptr; // owned by FModel, for the run of one animation
  double FLastTime = 0.0;
  double FTotalTime = 0.0;
  double FFrameTime = 0.0;
  std::map<const TMeshDef*, std::unique_ptr<TVertexBuffer>> FOwnedBuffers; // keys only compared
  std::unique_ptr<TVorlaneMeshBuffers> FMeshBuffers;
};

} // namespace Vorlane
