#pragma once
// What the animation tests build their skinned models from: a model class as far as
// skinning and clips need one, a hip -> knee armature definition with its skin, a clip
// that moves one joint, and the scene objects a loaded model makes of them.

#include "Vorlane.Animation.h"
#include "Vorlane.Armature.h"
#include "Vorlane.Mesh.h"

#include "Vorlane.DefTypes.Model.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Vorlane {

/// A loaded model as far as skinning, clips and meshes need one; copyable.
class TRigTestModel : public TVorlaneTransform, public IVorlaneModel {
  VORLANE_CLASS(TRigTestModel, TVorlaneTransform)
  VORLANE_FIELD_TABLE(TRigTestModel)
  explicit TRigTestModel(TComponent* AOwner) : TVorlaneTransform(AOwner) {}
  TVorlaneAnimationManager* Manager = nullptr;
  void LoadFromDefinition(TModelDef*) override {}
  IVorlaneAnimationManager* AnimationManager() const override { return Manager; }
  std::vector<TVorlaneCachingMesh> CachingMeshes() override { return {}; }
  std::vector<IVorlaneArmature*> CachingArmatures() override { return {}; }
  void LoadHierarchy(const TTransformDef*) override {}
};

namespace Testing {

inline TMatrix3D Move(float AX, float AY, float AZ) { return TMatrix3D::CreateTranslation({AX, AY, AZ}); }

/// The vertices of the mesh one joint takes, with their weights; none: the joint
/// is not linked to the skin.
struct TJointWeights {
  std::vector<std::int32_t> Indices;
  std::vector<float> Weights;
};

/// A hip -> knee armature (knee one unit above the hip) and the controller "ctrl"
/// that skins a mesh to it.
struct TLegDefs {
  TArmatureDef* Armature = nullptr;
  TJointDef* Hip = nullptr;
  TJointDef* Knee = nullptr;
  TControllerDef* Controller = nullptr;
};

/// Adds the mesh "body" of AVertices and AIndices to ADef.
TMeshDef* AddBodyMeshDef(TModelDef& ADef, const TVertexBuffer& AVertices, const TIndexBuffer& AIndices);
/// Adds the leg armature skinning AMesh to ADef.
TLegDefs AddLegDefs(TModelDef& ADef, TMeshDef* AMesh, const TJointWeights& AHip, const TJointWeights& AKnee);
/// Adds the clip AId: one stage whose interpolator AInterpolatorId moves AJoint's
/// position from AFrom (key 0) to ATo (key 1) in ADuration seconds.
TAnimationDef* AddJointClipDef(TModelDef& ADef, const std::string& AId, TJointDef* AJoint,
                               const std::string& AInterpolatorId, float ADuration, const TPoint3D& AFrom,
                               const TPoint3D& ATo);

/// The scene objects of one model, in the order a loaded model makes them: the mesh,
/// the manager, the armature, then the clip. The manager comes before the armature, so
/// a copy makes the clip's keyed animation before the joint it drives.
struct TRigScene {
  TRigTestModel* Model = nullptr;
  TVorlaneMesh* Mesh = nullptr;
  TVorlaneArmature* Armature = nullptr;
  TVorlaneAnimation* Clip = nullptr;

  /// A model owned by AOwner showing AMesh skinned by AArmature, with the clip AClip
  /// registered under its id.
  static TRigScene Build(TComponent* AOwner, TMeshDef* AMesh, TArmatureDef* AArmature, TAnimationDef* AClip);
  /// The objects a copy must take from the model: found through the copy's own links.
  static TRigScene Of(TRigTestModel* AModel, const std::string& AClipId);

  TVorlaneJoint* Joint(const TJointDef* ADef) const { return Armature->FindJoint(ADef); }
  float JointY(const TJointDef* ADef) const { return Joint(ADef)->Position()->Point().Y; }
  float VertexY(int AIndex) const { return Mesh->MeshData()->VertexBuffer().Vertices(AIndex).Y; }
  /// Plays the clip from its start for half a second, then skins once.
  void PlayHalf() const;
};

} // namespace Testing
} // namespace Vorlane
