#pragma once
// What animation caching, skinning and drawing need of a loaded model, its meshes and
// its animations. The definitions and the scene objects see only these interfaces; the
// model layer implements the model, the scene layer the mesh, the animation layer the
// animation, manager and armature.

#include "Vorlane.Platform.GuardedPtr.h"
#include "Vorlane.Platform.Vectors.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Vorlane {

class TAnimationDef;
class TControllerDef;
class TCustomDef;
class TMaterialSource;
class TMeshBufferObject;
class TMeshDef;
class TModelDef;
class TVertexBuffer;
class TVertexJointsList;
class TIndexBuffer;
class TVorlaneTransform;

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
  /// The cached frame of AMeshDef a mesh draws at the clip's current time, or null
  /// (the mesh then draws its own, CPU-skinned, data).
  virtual TMeshBufferObject* GetCurrentCachedFrame(const TMeshDef* AMeshDef) const { return nullptr; }
};

/// The animations of a loaded model by definition.
class IVorlaneAnimationManager {
public:
  virtual ~IVorlaneAnimationManager() = default;
  /// The animation registered under ADef's id, or null.
  virtual IVorlaneAnimation* GetAnimation(const TAnimationDef* ADef) const = 0;
  /// The current animation (the first one becomes current when none is), or null.
  virtual IVorlaneAnimation* GetCurrent() { return nullptr; }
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

/// One mesh of a loaded model as caching sees it, made for one caching run. The
/// definition reads null once it is freed, and the buffers are read from the mesh at
/// each use (null once the mesh is gone or has none), so a mesh freed or rebuilt during
/// the run is never read through an old address.
struct TVorlaneCachingMesh {
  TGuardedPtr<TCustomDef> Def;
  std::function<TVertexBuffer*()> Vertices;
  std::function<TIndexBuffer*()> Indices;

  TVertexBuffer* VertexBuffer() const { return Vertices ? Vertices() : nullptr; }
  TIndexBuffer* IndexBuffer() const { return Indices ? Indices() : nullptr; }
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

  /// While true, every mesh of the model also draws its triangles' edges in the
  /// wireframe material.
  virtual bool Wireframe() const { return false; }
  virtual TMaterialSource* WireframeMaterial() const { return nullptr; }
  /// Merges the placeholder segment named "<AId>_Seg" (if the model holds one) into
  /// AObj: its owned components move over and the segment is freed. Joints and
  /// armatures call it as they load.
  virtual void ResolvingSegment(const std::string& AId, TVorlaneTransform* AObj);
  /// Writes the model's component tree (ACompHierarchy) or its children tree with
  /// absolute matrices to the log.
  virtual void DebugOut(bool ACompHierarchy) const;
};

/// What skinning needs of a mesh it deforms; the framework mesh provides it.
class IVorlaneSkinnedMesh {
public:
  virtual ~IVorlaneSkinnedMesh() = default;
  /// The mesh definition the mesh was built from (null for none).
  virtual TMeshDef* SkinnedMeshDef() const = 0;
  /// The vertex buffer that is drawn (positions first in each vertex).
  virtual TVertexBuffer* SkinnedVertices() = 0;
  virtual TVertexJointsList* VertexJoints() const = 0;
  /// Creates the joint table for AController from the mesh's definition unless one exists.
  virtual void GenerateVertexJoints(const TControllerDef* AController, const TMatrix3D& ABindShapeMatrix) = 0;
  /// The nested meshes, in order.
  virtual std::vector<IVorlaneSkinnedMesh*> SkinnedSubMeshes() = 0;
};

/// A component whose mesh vertices a coordinates animation moves (the "Coordinates"
/// property: one point per source vertex).
class IVorlaneCoordinates {
public:
  virtual ~IVorlaneCoordinates() = default;
  virtual std::vector<TPoint3D> GetCoordinates() const = 0;
  virtual void SetCoordinates(const std::vector<TPoint3D>& AValue) = 0;
};

/// Makes an empty loaded model; the model layer installs it at start-up.
using TVorlaneModelFactory = std::unique_ptr<IVorlaneModel> (*)();
void SetVorlaneModelFactory(TVorlaneModelFactory AFactory) noexcept;
TVorlaneModelFactory VorlaneModelFactory() noexcept;

} // namespace Vorlane
