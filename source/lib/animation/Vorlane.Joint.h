#pragma once
// A joint is one bone of a skeleton in the scene: a transform node under an armature
// or another joint, built from a joint definition, that keeps per skin controller
// (at most 16) its local bind transform, its inverse bind transform and the skinning
// matrix of the current pose.

#include "Vorlane.Transform.h"

#include "Vorlane.DefTypes.Skin.h"

#include <array>
#include <string>
#include <vector>

namespace Vorlane {

class TVorlaneArmature;

using TVorlaneJointLocalTransform = std::array<TMatrix3D, 16>;

class TVorlaneJoint : public TVorlaneTransform {
  VORLANE_CLASS(TVorlaneJoint, TVorlaneTransform)
  VORLANE_FIELD_TABLE(TVorlaneJoint)
  explicit TVorlaneJoint(TComponent* AOwner);
  ~TVorlaneJoint() override;

  /// The parent armature, or the parent joint's armature; null otherwise.
  TVorlaneArmature* GetArmature() const;
  bool IsSkeletonRoot() const;
  bool Skinned() const noexcept { return FSkinned; }
  /// The child joints still alive.
  std::vector<TVorlaneJoint*> Joints() const;
  bool ShowJoint() const noexcept { return FShowJoint; }
  /// Also sets the flag on every joint below.
  void SetShowJoint(bool AValue);
  TAlphaColor JointRenderColor() const noexcept { return FJointRenderColor; }
  void SetJointRenderColor(TAlphaColor AValue);
  TPoint3D JointRenderSize() const noexcept { return FJointRenderSize; }
  void SetJointRenderSize(TPoint3D AValue) noexcept { FJointRenderSize = AValue; }

  /// The joint's current transform relative to its armature.
  TMatrix3D GetSkeletonTransformMatrix() const;
  /// The slot of the controller; the identity for an index outside 0..15.
  TMatrix3D GetLocalBindTransform(const TControllerDef* AIndex) const;
  TMatrix3D GetInverseBindTransform(const TControllerDef* AIndex) const;
  TMatrix3D GetCurrentOffsetMatrix(const TControllerDef* AIndex) const;
  const TMatrix3D& CurrentOffsetMatrixAt(int ASlot) const { return FCurrentOffsetMatrix[static_cast<std::size_t>(ASlot)]; }
  void SetLocalBindTransformMatrix(const TControllerDef* ACtrl, const TMatrix3D& AMatrix);
  void CalculateInverseBindTransformMatrix(const TControllerDef* ACtrl, const TMatrix3D& AParentBindTransform);
  void PrepareSkinAnimationStep(const TControllerDef* ACtrl);
  void PrepareSkinAnimation();
  /// Writes this joint's (and its children's) weights into AVertices.
  void ApplyJointInfoToArmature(const TControllerDef* ACtrl, TVertexJointsList* AVertices, TTransformDef* ATransform);
  void AddJoint(TVorlaneJoint* AJoint);
  TVorlaneJoint* FindJoint(const TJointDef* ADef) const;
  void ClearJoints() { FJoints.clear(); }
  /// Builds the joint and, below it, the joints of the definition's tree.
  virtual void LoadFromDefinition(const TJointDef* ADef);
  // The transform's own loader stays callable on a joint for other definitions.
  using TVorlaneTransform::LoadFromDefinition;
  void LoadHierarchy(const TTransformDef*) override {}
  void DebugOut(const std::string& ATab) const;
  /// Draws the joint as a cube of JointRenderSize in JointRenderColor at its absolute
  /// position, with a white line to its parent joint (none from the joints right below
  /// the skeleton root), while ShowJoint is on.
  virtual void RenderJoint(TContext3D* AContext);
  /// The copy joins the copy of its source's parent joint in Joints, and the joint map
  /// of the copy of its source's armature under its definition.
  void DoDuplicate(TComponent* ASource, TVorlaneDuplicator* ADuplicator) override;

protected:
  void Render() override;
  /// A freed child joint leaves Joints.
  void Notification(TComponent* AComponent, TOperation AOperation) override;

private:
  static int Slot(const TControllerDef* ACtrl);
  void StoreInverseBind(const TControllerDef* ACtrl, const TMatrix3D& AMatrix);

  TVorlaneJointLocalTransform FLocalBindTransform;
  TVorlaneJointLocalTransform FInverseBindTransform;
  TVorlaneJointLocalTransform FCurrentOffsetMatrix;
  bool FSkinned = false;
  bool FShowJoint = false;
  TAlphaColor FJointRenderColor = 0xFFFF0000;
  TPoint3D FJointRenderSize{0.25f, 0.25f, 0.25f};
  // Not owned; watched: Notification takes out a joint that goes, which reads null from
  // the moment its end begins.
  std::vector<TGuardedPtr<TVorlaneJoint>> FJoints;
};

} // namespace Vorlane
