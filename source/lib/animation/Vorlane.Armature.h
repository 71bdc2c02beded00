#pragma once
// An armature is the scene object of one skeleton of a loaded model: it builds its
// root joints from an armature definition, links each skin controller to the mesh it
// deforms, computes the inverse bind transforms, and skins the meshes on the CPU
// (linear blend skinning, up to 16 joints a vertex).

#include "Vorlane.Animation.Interfaces.h"
#include "Vorlane.Joint.h"

#include "Vorlane.DefTypes.Mesh.h"

#include <vector>

namespace Vorlane {

class TVorlaneArmature : public TVorlaneTransform, public IVorlaneArmature {
  VORLANE_CLASS(TVorlaneArmature, TVorlaneTransform)
  VORLANE_FIELD_TABLE(TVorlaneArmature)
  explicit TVorlaneArmature(TComponent* AOwner);
  ~TVorlaneArmature() override;

  /// The process-wide number of this armature, in creation order.
  int ArmatureIndex = 0;

  /// The skeleton roots still alive.
  std::vector<TVorlaneJoint*> Skeletons() const;
  /// The skinned meshes still alive.
  std::vector<IVorlaneSkinnedMesh*> Meshes() const;
  bool ShowJoints() const;
  void SetShowJoints(bool AValue);
  TAlphaColor JointsRenderColor() const;
  void SetJointsRenderColor(TAlphaColor AValue);

  /// Keeps the first joint linked for a definition.
  void LinkJoint(const TJointDef* ADef, TVorlaneJoint* AJoint);
  TVorlaneJoint* FindJoint(const TJointDef* ADef) const;
  void CalculateInverseBindTransformMatrix(const TControllerDef* ACtrl);
  void LoadFromDefinition(const TCustomDef* ADef) override;
  void LoadHierarchy(const TTransformDef*) override {}
  virtual void PrepareSkinAnimation();
  virtual void PrepareSkinAnimationStep(const TControllerDef* ACtrl);
  /// Skins every linked mesh into the buffer AMeshBuffers holds for its definition, or
  /// into the mesh's own vertices.
  void AnimateSkin(const TVorlaneMeshBuffers* AMeshBuffers) override;
  void Render() override;
  void DebugOut() const;
  /// The copy lists the copies of the source's skeleton roots, joints and meshes, in
  /// the source's order, as they are copied; a mesh outside the copied tree is not
  /// skinned by the copy.
  void DoDuplicate(TComponent* ASource, TVorlaneDuplicator* ADuplicator) override;

protected:
  void Notification(TComponent* AComponent, TOperation AOperation) override;

private:
  /// The loaded model the armature stands under; none without parent, and a parent of
  /// another class raises EInvalidCast.
  IVorlaneModel* ParentModel() const;
  TVorlaneJoint* CreateRoot(const TJointDef* ADef);
  /// True when the mesh got its vertex joints here (it had none before).
  bool LinkMesh(const TControllerDef* ACtrl, IVorlaneSkinnedMesh* AMesh, const std::vector<TVorlaneJoint*>& ARoots,
                TTransformDef* ATransform);

  // Not owned; watched: Notification takes out a joint or mesh that goes, and each
  // reads null from the moment its end begins. A skinned mesh is an object.
  std::vector<TGuardedPtr<TVorlaneJoint>> FSkeletons;
  std::vector<TGuardedPtr<TObject>> FMeshes;
  // The loaded model builds its armatures anew when definitions of its tree go; a
  // definition or joint freed otherwise reads null (and a definition made later at the
  // same address finds nothing).
  std::vector<std::pair<TGuardedPtr<const TJointDef>, TGuardedPtr<TVorlaneJoint>>> FJointMap;
};

} // namespace Vorlane
