#pragma once
// Animation definitions: an animation is an ordered list of stages, each binding a
// set of interpolators to one joint or transform of the model, plus a frame rate and
// a per-mesh store of precomputed (cached) frames.

#include "Vorlane.DefTypes.Interpolators.h"
#include "Vorlane.DefTypes.LoadOptions.h"

#include "Vorlane.Platform.EnumSet.h"
#include "Vorlane.Platform.GuardedPtr.h"

#include <functional>
#include <memory>
#include <mutex>
#include <unordered_set>
#include <vector>

namespace Vorlane {

class TAnimationDef;
class TMeshBufferObject;
class TVertexBuffer;
class TIndexBuffer;

enum class TKeyUnifyFlag : std::uint8_t {
  AbsoluteKeyTransform, EqualBaseTransformCheck, InverseTransform, InverseBaseTransform, EvaluateGlobalTransform
};
using TKeyUnifyFlags = TEnumSet<TKeyUnifyFlag>;

enum class TUnifyInterpolatorOption : std::uint8_t { EulerXYZ, EulerYXZ, EulerZXY, EulerZYX, EulerYZX, EulerXZY };
using TUnifyInterpolatorOptions = TEnumSet<TUnifyInterpolatorOption>;

enum class TAnimationBufferingState : std::uint8_t { None, Started, Caching, Cached, Ready };

class TAnimationStageDef;
/// Called per merged key with the stage, the key time, the key matrix and the kind.
using TUnifyInterpolatorTransformationProc =
    std::function<void(TAnimationStageDef* AStage, float& AKey, TMatrix3D& AMatrix, TInterpolationType& AKind)>;

class TAnimationStageDef : public TCustomDef {
  VORLANE_CLASS(TAnimationStageDef, TCustomDef)
  explicit TAnimationStageDef(TAnimationDef* AAnimation = nullptr);
  ~TAnimationStageDef() override;

  TAnimationDef* Animation() const noexcept { return FAnimation.Get(); }
  TCustomDef* Reference() const noexcept { return FReference; }
  /// The animated node. A clip moves the meshes, segments, armatures and joints of a
  /// view, never its lights or cameras: a node of those kinds for an interpolator that
  /// must find it raises (the transformation interpolator, which a view skips for a
  /// node it does not find, may name any).
  virtual void SetReference(TCustomDef* AValue);
  const std::vector<std::unique_ptr<TInterpolatorDefBase>>& Interpolators() const noexcept { return FInterpolators; }
  TKeyUnifyFlags KeyUnifyFlags() const noexcept { return FKeyUnifyFlags; }
  void SetKeyUnifyFlags(TKeyUnifyFlags AValue) noexcept { FKeyUnifyFlags = AValue; }

  /// Appends AInter, which names this stage from then on, whichever it was made for;
  /// one that would move a light or camera raises (see SetReference).
  TInterpolatorDefBase* AddInterpolator(std::unique_ptr<TInterpolatorDefBase> AInter);
  /// Takes the interpolator out of the stage and frees it.
  void RemoveInterpolator(const TInterpolatorDefBase* AInter);
  TInterpolatorDefBase* FindInterpolatorById(std::string_view AName) const;
  float GetDurationInSeconds() const;

  std::int64_t GetSize() const override;
  [[nodiscard]] std::unique_ptr<TJSONObject> ToJSON() const override;
  void FromJSON(TModelDef* AModel, const TJSONObject& AValue) override;
  /// The animated node, then the interpolators.
  /// A call out this stage sends pins the animation that holds it, and its model.
  void AddPinOwners(TCallPins& APins) const override;
  void Walk(const TDefWalk& AWalk) override;

protected:
  std::int64_t InstanceSize() const override { return sizeof(*this); }

private:
  void ReadStage(TModelDef* AModel, const TJSONObject& AValue);

  // The animation that holds this stage, set by its AddStage (a stage made for another
  // animation names the one that holds it). Weak: until it is added, the stage names
  // the animation it was made for, which its caller may free first.
  friend class TAnimationDef;
  TGuardedPtr<TAnimationDef> FAnimation;
  // Not owned: the model removes the stage before its node goes (ForgetDefinitions);
  // a node freed elsewhere reads null.
  TGuardedPtr<TCustomDef> FReference;
  std::vector<std::unique_ptr<TInterpolatorDefBase>> FInterpolators;
  TKeyUnifyFlags FKeyUnifyFlags;
};

/// The cached frames of one mesh for one animation. The frames take everything they
/// do not hold themselves from the mesh's own buffer, looked up when a frame is handed
/// out, so a mesh that rebuilt its buffer meanwhile is never drawn from a stale one.
class TAnimationBuffer {
public:
  TAnimationBuffer(TAnimationDef* AAnim, TMeshDef* AMesh);
  ~TAnimationBuffer();
  TAnimationBuffer(const TAnimationBuffer&) = delete;
  TAnimationBuffer& operator=(const TAnimationBuffer&) = delete;

  TMeshDef* Mesh() const noexcept { return FMesh; }
  TAnimationDef* Animation() const noexcept { return FAnimation; }
  bool IsBuffered() const noexcept { return FIsBuffered; }
  void SetIsBuffered(bool AValue) noexcept { FIsBuffered = AValue; }
  int BufferedFrames() const noexcept { return FBufferedFrames; }
  void SetBufferedFrames(int AValue) noexcept { FBufferedFrames = AValue; }
  int FrameCount() const noexcept { return static_cast<int>(FFrames.size()); }
  TMeshBufferObject* Frame(int AIndex) const { return FFrames.at(static_cast<std::size_t>(AIndex)).get(); }
  /// Empties the store and makes AFrameCount fresh frames (nothing when the count holds).
  void SetFrameCount(int AFrameCount);

private:
  // Not owned: the model removes the buffer before its mesh goes (ForgetDefinitions);
  // a mesh freed elsewhere reads null.
  TGuardedPtr<TMeshDef> FMesh;
  // The animation owns this buffer, so it outlives it.
  TAnimationDef* FAnimation;
  bool FIsBuffered = false;
  std::vector<std::unique_ptr<TMeshBufferObject>> FFrames;
  int FBufferedFrames = 0;
  mutable std::recursive_mutex FLock;
};

class TAnimationDef : public TCustomDef {
  VORLANE_CLASS(TAnimationDef, TCustomDef)
  explicit TAnimationDef(TModelDef* AModel = nullptr);
  ~TAnimationDef() override;

  TModelDef* Model() const noexcept { return FModel.Get(); }
  const std::vector<std::unique_ptr<TAnimationStageDef>>& Stages() const noexcept { return FStages; }
  int FrameRate() const noexcept { return FFrameRate; }
  void SetFrameRate(int AValue);
  int FrameCount() const noexcept { return FFrameCount; }
  double Duration() const noexcept { return FDuration; }
  TAnimationCachingFlags CachingFlags() const noexcept { return FCachingFlags; }
  void SetCachingFlags(TAnimationCachingFlags AValue) noexcept { FCachingFlags = AValue; }
  TAnimationBufferingState BufferingState() const;
  bool IsCached() const { return BufferingState() != TAnimationBufferingState::None; }
  bool IsCacheable() const noexcept { return !FCachingFlags.IsEmpty(); }
  /// The frame store of AMesh, or null.
  TAnimationBuffer* GetBuffer(const TMeshDef* AMesh) const;
  /// Drops the frame store of AMesh (a mesh that is being freed).
  void RemoveBuffer(const TMeshDef* AMesh);

  /// Raises for a stage whose id is taken; null is ignored. The stage names this
  /// animation from then on, whichever it was made for.
  TAnimationStageDef* AddStage(std::unique_ptr<TAnimationStageDef> AStage);
  TAnimationStageDef* FindStageById(std::string_view AId) const;
  /// Takes every stage that animates one of ADefs (definitions about to be freed) out
  /// of the animation and frees it; the duration follows.
  void RemoveStagesOf(const std::unordered_set<const TCustomDef*>& ADefs);
  double GetDurationInSeconds() const;
  std::int64_t GetDurationInMilliseconds() const;
  int ComputeFrameCount(double ADurationInSeconds) const;
  int ComputeFrameCountMS(std::int64_t ADurationInMS) const;
  int ComputeFrameCount() const { return ComputeFrameCount(GetDurationInSeconds()); }
  void PrepareAnimationData();
  /// Folds each stage's position, scale and rotation interpolators into one matrix
  /// interpolator. A stage that fails is logged and left as it was.
  virtual void UnifyInterpolators(TUnifyInterpolatorOptions AOptions,
                                  const TUnifyInterpolatorTransformationProc& ACallback = {});

  // Caching (driven by TAnimationCaching).
  /// Caches this animation with ACache, which must be a TAnimationCaching.
  void Cache(TObject* ACache);
  void InitializeCaching(TMeshDef* AMesh);
  void FinalizeCaching();
  /// Drops every cached frame and returns to "not cached", so the animation is skinned
  /// on the CPU again (used when a caching run failed).
  void AbortCaching();
  TAnimationBuffer* StartCaching(const TMeshDef* AMesh);
  void CacheFrame(TAnimationBuffer* ABuffer, const TVertexBuffer* AVertices, const TIndexBuffer* AIndices,
                  TAnimationCachingFlags AFlags);
  void StopCaching(TAnimationBuffer* ABuffer);
  /// The stored frame of AMesh for drawing (frame 0 for an index outside), once Ready.
  TMeshBufferObject* GetNextCacheFrame(const TMeshDef* AMesh, int AFrame);

  std::int64_t GetSize() const override;
  [[nodiscard]] std::unique_ptr<TJSONObject> ToJSON() const override;
  void FromJSON(TModelDef* AModel, const TJSONObject& AValue) override;
  /// The stages, and the meshes whose frames are kept.
  /// A call out this animation sends pins the model that holds it.
  void AddPinOwners(TCallPins& APins) const override;
  void Walk(const TDefWalk& AWalk) override;
  /// Drops the stages that animate a definition of AGone and the frames of its meshes.
  void ForgetReferences(const TDefSet& AGone, TModelDef* AModel) override;

protected:
  std::int64_t InstanceSize() const override { return sizeof(*this); }

private:
  void UnifyStage(TAnimationStageDef* AStage, TUnifyInterpolatorOptions AOptions,
                  const TUnifyInterpolatorTransformationProc& ACallback);

  // The model that holds this animation, set by its AddAnimation (an animation made for
  // another model names the one that holds it). Weak: until it is added, the animation
  // names the model it was made for, which its caller may free first.
  friend class TModelDef;
  // A skin about to be replaced sets aside the stages that animate what hangs below it
  // while the change is judged (the change drops them), and puts them back.
  friend class TControllerDef;
  TGuardedPtr<TModelDef> FModel;
  std::vector<std::unique_ptr<TAnimationStageDef>> FStages;
  TAnimationCachingFlags FCachingFlags;
  TAnimationBufferingState FBufferingState = TAnimationBufferingState::None;
  // Keyed by mesh, not owned: the model removes a mesh's entry before the mesh goes,
  // and the entry of a mesh freed elsewhere matches no mesh made after it.
  std::vector<std::pair<TGuardedPtr<const TMeshDef>, std::unique_ptr<TAnimationBuffer>>> FBuffers;
  bool FHasBuffers = false;
  int FFrameRate = 60;
  int FFrameCount = 0;
  double FDuration = 0.0;
  mutable std::recursive_mutex FLock;
};

} // namespace Vorlane
