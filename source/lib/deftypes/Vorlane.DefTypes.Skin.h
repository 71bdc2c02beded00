#pragma once
// Skins bind the vertices of one mesh to the joints of an armature: joint references
// carry the vertex indices and weights each joint moves, and the per-vertex joint
// table (at most 16 joints a vertex) is what CPU skinning reads.

#include "Vorlane.DefTypes.Armature.h"

#include "Vorlane.Platform.GuardedPtr.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

namespace Vorlane {

class TBitmap;

/// One vertex's joints and weights; a fixed-size record so a table is one array.
struct TVertexJoints {
  static constexpr int MaxJoints = 16;
  TPoint3D Position{};
  std::uint8_t JointsCount = 0;
  // Not owned: a joint freed while the table lives reads null and moves the vertex no
  // more (the table is made again when the tree changes).
  std::array<TGuardedPtr<TJointDef>, MaxJoints> JointsArray{};
  std::array<float, MaxJoints> WeightsArray{};

  static TVertexJoints Create(int /*AIndex*/) { return TVertexJoints{}; }
  void Free() { *this = TVertexJoints{}; }
  bool JointExists(const TJointDef* AJoint) const;
  /// A joint already present is not added again; a 17th joint raises.
  void Add(TJointDef* AJoint, float AWeight);
};

/// The joint table of one skinned mesh, one record per vertex.
class TVertexJointsList {
public:
  TVertexJointsList(TControllerDef* AController, int ACapacity);
  virtual ~TVertexJointsList() = default;

  TControllerDef* Controller() const noexcept { return FController; }
  int Count() const noexcept { return static_cast<int>(FItems.size()); }
  TVertexJoints GetItem(int AIndex) const { return FItems[static_cast<std::size_t>(AIndex)]; }
  void SetItem(int AIndex, const TVertexJoints& AValue) { FItems[static_cast<std::size_t>(AIndex)] = AValue; }
  TVertexJoints* GetItemPtr(int AIndex) { return &FItems[static_cast<std::size_t>(AIndex)]; }
  const TVertexJoints* GetItemPtr(int AIndex) const { return &FItems[static_cast<std::size_t>(AIndex)]; }
  void Clear() { FItems.clear(); }

private:
  // Not owned: the mesh keeps the table after the controller's definition may go.
  TGuardedPtr<TControllerDef> FController;
  std::vector<TVertexJoints> FItems;
};

class TJointRefDef : public TCustomDef {
  VORLANE_CLASS(TJointRefDef, TCustomDef)
  TJointRefDef(TJointDef* AJoint, TControllerDef* AController, bool AIsStandalone);

  int LinkIndex() const noexcept { return FLinkIndex; }
  void SetLinkIndex(int AValue) noexcept { FLinkIndex = AValue; }
  bool IsStandalone() const noexcept { return FIsStandalone; }
  TJointDef* Joint() const noexcept { return FJoint; }
  /// Takes AJoint in place of a joint that is about to be freed.
  void RelinkJoint(TJointDef* AJoint) noexcept { FJoint = AJoint; }
  TControllerDef* Controller() const noexcept { return FController; }
  /// The skin that takes this reference sets its controller.
  void SetController(TControllerDef* AValue) noexcept { FController = AValue; }
  TTransformDef* GetTarget() const;

  std::vector<float> Weights;
  std::vector<std::int32_t> Indices;
  std::vector<float> LowerLimit;
  std::vector<float> UpperLimit;

  const TMatrix3D& InvBindMatrix() const noexcept { return FInvBindMatrix; }
  void SetInvBindMatrix(const TMatrix3D& AValue) noexcept;
  bool IsInvBindMatrixAvailable() const noexcept { return FInvBindMatAvail; }

  /// Raises "armature parameter expected - parameter is empty" without a skin.
  bool IsSkeletonRoot(const TSkinDef* ASkin) const;
  TMatrix3D EvaluateGlobalTransformation() const;
  void ClearWeightsAndIndices(int ALength);
  void AdjustLengthOfWeightsAndIndices(int ALength);
  /// Takes the skin's bind pose of this reference as the inverse bind matrix.
  virtual void ApplyBindPose(const TSkinDef* ASkin);

  std::int64_t GetSize() const override;
  [[nodiscard]] std::unique_ptr<TJSONObject> ToJSON() const override;
  void FromJSON(TModelDef* AModel, const TJSONObject& AValue) override;
  /// The joint (the skin that owns this reference relinks or drops it).
  void Walk(const TDefWalk& AWalk) override;

protected:
  std::int64_t InstanceSize() const override { return sizeof(*this); }

private:
  int FLinkIndex = -1;
  bool FIsStandalone;
  // Not owned: the model clears it before the joint goes (ForgetDefinitions); a joint
  // freed elsewhere reads null.
  TGuardedPtr<TJointDef> FJoint;
  // The controller owns the skin that holds a linked reference; a caller-made one may
  // name a controller that goes first.
  TGuardedPtr<TControllerDef> FController;
  TMatrix3D FInvBindMatrix = TMatrix3D::Identity();
  bool FInvBindMatAvail = false;
};

class TSkinDef : public TTransformDef {
  VORLANE_CLASS(TSkinDef, TTransformDef)
  using TJointRefFactory = std::function<std::unique_ptr<TJointRefDef>(TJointDef*, TControllerDef*, bool)>;

  explicit TSkinDef(TControllerDef* AController = nullptr);
  ~TSkinDef() override;

  /// The owner as a controller (null for none or another class).
  TControllerDef* Controller() const;
  /// The skin and all its joint references answer AValue from now on.
  void SetController(TControllerDef* AValue);
  /// The armatures of the skeleton joints list the controller, once it holds this skin
  /// and a model lists it (as a read of the written model lists it); answers those
  /// that list it anew.
  std::vector<TArmatureDef*> ListController() const;
  TTransformDef* GetTarget() const;
  void SetTarget(TTransformDef* AValue);
  const std::vector<std::unique_ptr<TJointRefDef>>& LinkedJoints() const noexcept { return FLinkedJoints; }
  /// The skeleton roots; an entry freed elsewhere reads null.
  const std::vector<TGuardedPtr<TJointRefDef>>& Skeletons() const noexcept { return FSkeletons; }
  const TMatrix3D& BindShapeMatrix() const noexcept { return FBindShapeMatrix; }
  void SetBindShapeMatrix(const TMatrix3D& AValue) noexcept { FBindShapeMatrix = AValue; }
  std::vector<TMatrix3D>& BindPoses() noexcept { return FBindPoses; }
  const std::vector<TMatrix3D>& BindPoses() const noexcept { return FBindPoses; }

  TJointRefDef* LinkJoint(std::unique_ptr<TJointRefDef> AJointRef);
  /// The joint's reference, created (by AFactory, or as TJointRefDef) when missing.
  TJointRefDef* LinkJoint(TJointDef* AJoint, const TJointRefFactory& AFactory = {});
  /// Appends a skeleton-root reference; a standalone one is owned by the skin. The
  /// reference answers the skin's controller, which the joint's armature lists once
  /// the controller holds this skin.
  TJointRefDef* AddSkeleton(std::unique_ptr<TJointRefDef> ARef);
  TJointRefDef* GetJointRef(std::string_view AId) const;
  TJointRefDef* GetJointRef(const TJointDef* AJoint) const;
  int GetJointIndex(std::string_view AId) const;
  int GetJointIndex(const TJointDef* AJoint) const;
  /// The joints in ADefs are about to go. A reference to one of them takes the joint
  /// of the same id that AModel still has outside ADefs (a replaced root of the same
  /// shape); one that finds none leaves the skin with its bind pose, so that the
  /// model never writes a joint that reading it back could not find.
  void ForgetJoints(const std::unordered_set<const TCustomDef*>& ADefs, const TModelDef* AModel);
  std::string LinkedJointsToString() const;
  void AdjustBindPosesArrayLength(int AIndex);
  void SetBindPosesArrayLength(int ACount);
  bool BindShapeMatrixIsIdentity() const;
  /// Entry i of AJointTransfArr := ATransform x (joint i's transform x inverse bind pose i).
  /// A missing bind pose counts as the identity; the array grows to the linked count.
  void GetSkeletonJointTransformations(std::vector<TMatrix3D>& AJointTransfArr, const TMatrix3D& ATransform) const;
  void ApplyBindPoses();
  [[noreturn]] void CalculateInverseBindTransformMatrix(const TMatrix3D& ABindShapeMatrix);

  /// A table of one record per vertex of AMeshDef (else the skin's target), with
  /// positions and no joints; null without vertex or index source.
  [[nodiscard]] std::unique_ptr<TVertexJointsList> GenerateVertexJoints(const TMatrix3D& ABindShapeMatrix,
                                                                       TMeshDef* AMeshDef = nullptr) const;
  void ApplyVertexJointsRelation(TVertexJointsList* AVertices) const;
  void NormalizeJointVertexWeights(float AWeightTolerance);
  /// 0 when every vertex is attached with weights summing to 1; otherwise the first
  /// problem's code (2 bad weights, 1 unattached; 4, 5, 6 for a skin that cannot be
  /// checked; -1 for an unexpected failure).
  int CheckMeshVerticesToBeAttachedCorrectly(float AWeightTolerance) const;
  void DrawJointWeights(const TJointRefDef* AJointRef, TBitmap* ABitmap) const;
  void SaveJointWeightMaps(const std::string& APath, int ASize) const;

  std::int64_t GetSize() const override;
  [[nodiscard]] std::unique_ptr<TJSONObject> ToJSON() const override;
  void FromJSON(TModelDef* AModel, const TJSONObject& AValue) override;
  /// The transform's, then the linked joint references and the skin's own skeletons.
  void Walk(const TDefWalk& AWalk) override;
  void ForgetReferences(const TDefSet& AGone, TModelDef* AModel) override;

protected:
  std::int64_t InstanceSize() const override { return sizeof(*this); }

private:
  void ReadSkin(TModelDef* AModel, const TJSONObject& AValue);

  std::vector<std::unique_ptr<TJointRefDef>> FLinkedJoints;
  // Not owned: entries of FLinkedJoints or FOwnedSkeletons.
  std::vector<TGuardedPtr<TJointRefDef>> FSkeletons;
  std::vector<std::unique_ptr<TJointRefDef>> FOwnedSkeletons;
  TMatrix3D FBindShapeMatrix = TMatrix3D::Identity();
  std::vector<TMatrix3D> FBindPoses;
};

} // namespace Vorlane
