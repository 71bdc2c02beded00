#pragma once
// What animation caching needs of a loaded model: its animations, its armatures and
// its meshes. The definitions see only these interfaces; the model layer implements
// the model, the animation layer the animation, manager and armature.

#include <map>
#include <memory>
#include <vector>

namespace Vorlane {

class TAnimationDef;
class TCustomDef;
class TMeshDef;
class TModelDef;
class TVertexBuffer;
class TIndexBuffer;

/// One animation object of a loaded model.
class IVorlaneAnimation {
public:
  virtual ~IVorlaneAnimation() = default;
  /// Enables the skeleton animation and makes this the manager's current animation.
  virtual void Start() = 0;
  /// Disables the skeleton animation; the manager's current animation stays.
  virtual void Stop() = 0;
  /// Clears per-component buffers, times and tick counters of every property animation
  /// and moves each to its first frame.
  virtual void ResetCaching() = 0;
  /// Advances every property animation by ADeltaTime seconds and applies the values.
  virtual void ProcessAnimationRemote(float ATime, float ADeltaTime) = 0;
};

/// The animations of a loaded model by definition.
class IVorlaneAnimationManager {
public:
  virtual ~IVorlaneAnimationManager() = default;
  /// The animation registered under ADef's id, or null.
  virtual IVorlaneAnimation* GetAnimation(const TAnimationDef* ADef) const = 0;
};

/// The vertex buffers that caching hands to skinning, by mesh definition.
using TVorlaneMeshBuffers = std::map<const TMeshDef*, TVertexBuffer*>;

/// CPU skinning of an armature's meshes for the current pose.
class IVorlaneArmature {
public:
  virtual ~IVorlaneArmature() = default;
  /// Writes each mesh's skinned positions into the buffer stored under its definition,
  /// or into the mesh's own data when there is none (or no map).
  virtual void AnimateSkin(const TVorlaneMeshBuffers* AMeshBuffers) = 0;
};

/// One mesh of a loaded model as caching sees it.
struct TVorlaneCachingMesh {
  TCustomDef* Def = nullptr;
  TVertexBuffer* Vertices = nullptr;
  TIndexBuffer* Indices = nullptr;
};

/// A loaded model: scene objects built from a model definition.
class IVorlaneModel {
public:
  virtual ~IVorlaneModel() = default;
  /// Builds the scene objects from ADef (nothing for null).
  virtual void LoadFromDefinition(TModelDef* ADef) = 0;
  virtual IVorlaneAnimationManager* AnimationManager() const = 0;
  /// The model's meshes: the model itself first, then each mesh's nested meshes,
  /// depth first in list order.
  virtual std::vector<TVorlaneCachingMesh> CachingMeshes() = 0;
  /// The model's armatures in component order.
  virtual std::vector<IVorlaneArmature*> CachingArmatures() = 0;
};

/// Makes an empty loaded model; the model layer installs it at start-up.
using TVorlaneModelFactory = std::unique_ptr<IVorlaneModel> (*)();
void SetVorlaneModelFactory(TVorlaneModelFactory AFactory) noexcept;
TVorlaneModelFactory VorlaneModelFactory() noexcept;

} // namespace Vorlane
