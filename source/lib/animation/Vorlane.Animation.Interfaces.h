#pragma once
// The model, animation and armature objects that animation caching drives. The model
// layer implements them; definitions and caching see only these interfaces.

#include <map>
#include <string>

namespace Vorlane {

class TAnimationDef;
class TMeshDef;
class TModelDef;
class TVertexBuffer;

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

/// CPU skinning of an armature's meshes for the current pose.
class IVorlaneArmature {
public:
  virtual ~IVorlaneArmature() = default;
  /// Writes each mesh's skinned positions into the buffer stored under its definition,
  /// or into the mesh's own data when there is none.
  virtual void AnimateSkin(const std::map<const TMeshDef*, TVertexBuffer*>* AMeshBuffers) = 0;
};

/// A loaded model: scene objects built from a model definition.
class IVorlaneModel {
public:
  virtual ~IVorlaneModel() = default;
  /// Builds the scene objects from ADef (nothing for null).
  virtual void LoadFromDefinition(TModelDef* ADef) = 0;
  virtual IVorlaneAnimationManager* AnimationManager() const = 0;
};

} // namespace Vorlane
