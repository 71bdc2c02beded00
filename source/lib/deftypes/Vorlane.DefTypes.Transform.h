#pragma once
// Transform definitions: anything with a place in a model's hierarchy (meshes,
// segments, lights, cameras, the model itself). Owner, local matrix, owned children.

#include "Vorlane.DefTypes.Base.h"

#include "Vorlane.Platform.GuardedPtr.h"

#include <functional>
#include <memory>
#include <span>
#include <vector>

namespace Vorlane {

class TTransformDef : public TCustomDef {
  VORLANE_CLASS(TTransformDef, TCustomDef)
  using TChildren = std::vector<std::unique_ptr<TTransformDef>>;
  /// Called with (parent, index in the parent's list, child); false stops that list.
  using TTraverseProc = std::function<bool(TTransformDef* AParent, int AIndex, TTransformDef* AChild)>;

  /// Does not add the new definition to the owner's children.
  explicit TTransformDef(TCustomDef* AOwner = nullptr);
  ~TTransformDef() override;

  const TMatrix3D& Transform() const noexcept { return FTransform; }
  void SetTransform(const TMatrix3D& AValue) noexcept { FTransform = AValue; }
  const std::string& OwnerId() const noexcept { return FOwnerId; }
  /// The owner as a transform (null for none); EInvalidCast for an owner of another class.
  TTransformDef* GetOwner() const;
  void SetOwner(TTransformDef* AValue) { DoSetOwner(AValue); }
  TCustomDef* GetOwnerRef() const noexcept { return FOwner; }
  void SetOwnerRef(TCustomDef* AValue) { DoSetOwner(AValue); }
  /// The child list; null until the first AddChild (or a read "Children").
  const TChildren* Children() const noexcept { return FHasChildren ? &FChildren : nullptr; }
  int ChildCount() const noexcept { return static_cast<int>(FChildren.size()); }
  TTransformDef* Child(int AIndex) const { return FChildren.at(static_cast<std::size_t>(AIndex)).get(); }
  int CopyCount() const noexcept { return FCopyCount; }
  void IncCopyCount() noexcept { ++FCopyCount; }
  void SetCopyCount(int AValue) noexcept { FCopyCount = AValue; }

  /// The model up the owner chain, or null.
  virtual TModelDef* GetModel() const;
  /// The definition whose child list holds this one (null for none). Unlike the
  /// owner, every member of a tree has it, however it was added.
  TTransformDef* TreeParent() const noexcept { return FTreeParent; }
  /// The model that holds this definition (itself when it is one), found by the
  /// chain of holders: child lists, an armature's root, a parent joint's joints, a
  /// controller's skin, ending in the model or one of its lists; else the model up
  /// the owner chain, or null.
  TModelDef* ModelOfTree();
  /// The definition whose child list, root or joints hold this one (null for none).
  virtual TCustomDef* Holder() const noexcept { return FTreeParent; }
  /// The model whose light, camera or armature list holds this definition (null for
  /// none); the model's adding operations set it.
  TModelDef* ListModel() const noexcept { return FListModel; }
  void SetListModel(TModelDef* AModel);
  virtual std::string GetQualifiedComponentName() const;
  /// Takes ownership and appends; -1 when this very definition is already a child.
  virtual int AddChild(std::unique_ptr<TTransformDef> ATransform);
  /// Removes and frees the child; nothing when it is not one.
  virtual void RemoveChild(TTransformDef* ATransform);
  virtual void ClearChildren();
  /// ASCII case-insensitive, "#" prefix allowed; raises "transform with id ..." on request.
  virtual TTransformDef* FindChildById(std::string_view AId, bool AThrowException) const;
  virtual void AddMesh(std::unique_ptr<TMeshDef> AMesh);
  /// Owner's absolute matrix times the own matrix.
  virtual TMatrix3D GetAbsoluteTransformation() const;
  virtual TMatrix3D EvaluateGlobalTransformation() const { return FTransform; }
  /// Depth-first pre-order walk of the children (never this definition itself).
  void Traverse(bool ADeepTraverse, const TTraverseProc& AProc);

  std::int64_t GetSize() const override;
  [[nodiscard]] std::unique_ptr<TJSONObject> ToJSON() const override;
  void FromJSON(TModelDef* AModel, const TJSONObject& AValue) override;
  /// The owner, then the children.
  void Walk(const TDefWalk& AWalk) override;
  /// A call out this definition sends pins what holds it: its holder, else the model
  /// whose list holds it, else the controller whose skin it is, up to the root.
  void AddPinOwners(TCallPins& APins) const override;
  void ForgetReferences(const TDefSet& AGone, TModelDef* AModel) override;

  /// Creates a child definition of the class named by a "Type" text (an unknown or
  /// missing text gives a mesh definition), owned by AOwner but not yet added.
  static std::unique_ptr<TTransformDef> CreateChildOfType(std::string_view AType, TTransformDef* AOwner);
  /// Reads an array of child objects (each created by its "Type") and appends them.
  void ReadChildArray(TModelDef* AModel, const TJSONArray& AArray);

protected:
  virtual void DoSetOwner(TCustomDef* AValue);
  std::int64_t InstanceSize() const override { return sizeof(*this); }
  /// Lets derived readers re-read their owner by id (cameras, lights).
  void ClearOwnerObject() noexcept { FOwner = nullptr; }
  void SetOwnerId(std::string AValue) { FOwnerId = std::move(AValue); }
  /// After the whole model is read: the owner named by the read id, found in
  /// AModel (the id is kept when nothing there has it).
  void ResolveOwnerById(TModelDef* AModel);
  /// Frees the given parts (children, a root, joints) of this definition: the model
  /// that holds it lets go of every definition they hold first, and is told after.
  /// AFree takes them away.
  void FreeParts(std::span<TTransformDef* const> AParts, const std::function<void()>& AFree);

  TMatrix3D FTransform = TMatrix3D::Identity();

private:
  std::string FOwnerId;
  // Not owned: the model clears it before the owner goes, whether a member of a tree
  // it holds, a joint, or a controller that goes with its target (ForgetDefinitions);
  // an owner freed elsewhere reads null, and the written id stays.
  TGuardedPtr<TCustomDef> FOwner;
  // The parent owns this definition through its child list, so it outlives it.
  TTransformDef* FTreeParent = nullptr;
  // The model owns this definition through one of its lists; it reads null once the
  // model's end begins.
  TGuardedPtr<TModelDef> FListModel;
  TChildren FChildren;
  bool FHasChildren = false;
  int FCopyCount = 0;
};

/// ASCII case-insensitive id match that also accepts "#" followed by the id.
bool MatchesDefId(std::string_view AId, std::string_view ADefId);

/// Whether APart is AHolder or stands above it: AHolder reaches it through holders
/// (child lists, roots, joints), owners and the lists of models and controllers.
bool StandsAbove(const TCustomDef& APart, const TCustomDef& AHolder);
/// Raises when placing APart below AHolder (as a part, or with AHolder as its owner)
/// would put APart below itself: a loop that every walk, reader and view of the
/// model would follow without end. Called before anything changes.
void RefuseLoop(const TCustomDef& APart, const TCustomDef& AHolder);
/// Raises the error RefuseLoop raises: APart cannot be placed below AHolder, as it would
/// stand below itself.
[[noreturn]] void RaiseLoop(const TCustomDef& APart, const TCustomDef& AHolder);

} // namespace Vorlane
