#pragma once
// Skeletons of a model: an armature holds a tree of joints under one root joint and
// knows the skin controllers that deform meshes with it; a controller ties one target
// transform (the skinned mesh) to one skin.

#include "Vorlane.DefTypes.Transform.h"

#include <memory>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace Vorlane {

class TJointDef;
class TControllerDef;
class TSkinDef;
class TJointRefDef;

class TArmatureDef : public TTransformDef {
  VORLANE_CLASS(TArmatureDef, TTransformDef)
  /// The owner is the model (or, for an armature read as a child, the parent transform).
  explicit TArmatureDef(TCustomDef* AModel = nullptr);
  ~TArmatureDef() override;

  TModelDef* GetModel() const override;
  void SetModel(TModelDef* AModel);
  TJointDef* Root() const noexcept { return FRoot.get(); }
  /// Frees the former joint tree: the model's skins and animation stages let go of
  /// its joints first, and those who show the model are told the tree changed.
  void SetRoot(std::unique_ptr<TJointDef> ARoot);
  /// The listed controllers, in order (a controller freed elsewhere is left out).
  std::vector<TControllerDef*> Controllers() const;
  /// The number of joints ever created for this armature (never lowered).
  int JointsCreated() const noexcept { return FJointsCount; }

  TJointDef* FindJointById(std::string_view AId) const;
  /// Lists ACtrl once; true when it was not listed before.
  bool AddController(TControllerDef* ACtrl);
  /// Takes ACtrl out of the list (the model calls it before it frees the controller).
  void RemoveController(const TControllerDef* ACtrl);
  TControllerDef* FindControllerByTransform(const TTransformDef* ATransform) const;

  [[nodiscard]] std::unique_ptr<TJSONObject> ToJSON() const override;
  void FromJSON(TModelDef* AModel, const TJSONObject& AValue) override;
  bool LateResolveFromJSON(TModelDef* AModel, const TJSONObject& AValue) override;
  /// The transform's, then the root and the listed controllers.
  void Walk(const TDefWalk& AWalk) override;
  void ForgetReferences(const TDefSet& AGone, TModelDef* AModel) override;

protected:
  std::int64_t InstanceSize() const override { return sizeof(*this); }

private:
  friend class TJointDef;
  std::unique_ptr<TJointDef> FRoot;
  // Not owned: the model owns the controllers; one that goes with its target is taken
  // out of every armature of the model first, wherever the armature stands
  // (ForgetDefinitions); one freed elsewhere reads null and is skipped.
  std::vector<TGuardedPtr<TControllerDef>> FControllers;
  int FJointsCount = 0;
};

class TJointDef : public TTransformDef {
  VORLANE_CLASS(TJointDef, TTransformDef)
  using TJoints = std::vector<std::unique_ptr<TJointDef>>;

  /// With an armature, takes the armature's next joint number as ArmatureIndex.
  explicit TJointDef(TArmatureDef* AArmature = nullptr);
  ~TJointDef() override;

  /// The owner as an armature: null without owner, EInvalidCast for another class.
  TArmatureDef* GetArmature() const;
  void SetArmature(TArmatureDef* AArmature) { SetOwnerRef(AArmature); }
  TArmatureDef* Humanoid() const { return GetArmature(); }
  /// The joint whose Joints hold this one (null for a root or a joint not yet added):
  /// AddJoint makes it the parent, whichever joint the new one was made beside.
  TJointDef* Parent() const noexcept { return dynamic_cast<TJointDef*>(FHeldBy.Get()); }
  /// The child joints by id in insertion order; null before the first AddJoint.
  const TJoints* Joints() const noexcept { return FHasJoints ? &FJoints : nullptr; }
  int ArmatureIndex() const noexcept { return FArmatureIndex; }
  int HumanoidIndex() const noexcept { return FArmatureIndex; }

  TModelDef* GetModel() const override;
  /// Adds AJoint under its id; a joint whose id is taken is freed and null returned.
  TJointDef* AddJoint(std::unique_ptr<TJointDef> AJoint);
  TJointDef* FindJointById(std::string_view AId) const;
  /// All joints below this one.
  int JointsCount() const;
  /// The own transform times the parent's global transformation, up to the root.
  TMatrix3D EvaluateGlobalTransformation() const override;

  std::int64_t GetSize() const override;
  [[nodiscard]] std::unique_ptr<TJSONObject> ToJSON() const override;
  /// The joint reader: the transform keys and, recursively, the child joints.
  void ReadJoint(TModelDef* AModel, const TJSONObject& AValue);
  /// The transform's, then the child joints.
  void Walk(const TDefWalk& AWalk) override;
  /// A child list's parent, else the parent joint or armature that holds this joint.
  TCustomDef* Holder() const noexcept override {
    if (TCustomDef* Parent = TTransformDef::Holder())
      return Parent;
    return FHeldBy.Get();
  }

protected:
  std::int64_t InstanceSize() const override { return sizeof(*this); }

private:
  friend class TArmatureDef;
  // The armature whose root this is, or the joint whose Joints hold it (it owns this
  // joint, and is its parent); null once its end begins.
  TGuardedPtr<TTransformDef> FHeldBy;
  TJoints FJoints;
  bool FHasJoints = false;
  int FArmatureIndex = 0;
};

class TControllerDef : public TCustomDef {
  VORLANE_CLASS(TControllerDef, TCustomDef)
  explicit TControllerDef(TTransformDef* ATarget = nullptr);
  ~TControllerDef() override;

  int Index() const noexcept { return FIndex; }
  void SetIndex(int AValue) noexcept { FIndex = AValue; }
  TTransformDef* Target() const noexcept { return FTarget; }
  void SetTarget(TTransformDef* AValue) noexcept { FTarget = AValue; }
  TSkinDef* Skin() const noexcept { return FSkin.get(); }
  /// Frees the former skin with all it holds; the model that lists this controller lets
  /// go of those definitions first (a controller whose target hangs below the former
  /// skin goes with it, this one too).
  void SetSkin(std::unique_ptr<TSkinDef> ASkin);

  /// The skin's reference for the joint (null without a skin).
  TJointRefDef* GetJointRef(std::string_view AId) const;
  TJointRefDef* GetJointRef(const TJointDef* AJoint) const;

  std::int64_t GetSize() const override;
  [[nodiscard]] std::unique_ptr<TJSONObject> ToJSON() const override;
  void FromJSON(TModelDef* AModel, const TJSONObject& AValue) override;
  /// The target, then the skin.
  /// A call out this controller sends pins the model whose list holds it.
  void AddPinOwners(TCallPins& APins) const override;
  void Walk(const TDefWalk& AWalk) override;
  void ForgetReferences(const TDefSet& AGone, TModelDef* AModel) override;
  /// The model whose controller list holds this controller (null for none).
  TModelDef* ListModel() const noexcept { return FListModel; }

protected:
  std::int64_t InstanceSize() const override { return sizeof(*this); }

private:
  // The model owns this controller through its list, so it outlives it; set by the
  // model's AddController.
  friend class TModelDef;
  class TNamedBelowAside;
  TModelDef* FListModel = nullptr;
  int FIndex = -1;
  // Not owned: the model frees this controller before its target goes
  // (ForgetDefinitions); a target freed elsewhere reads null.
  TGuardedPtr<TTransformDef> FTarget;
  std::unique_ptr<TSkinDef> FSkin;
};

} // namespace Vorlane
