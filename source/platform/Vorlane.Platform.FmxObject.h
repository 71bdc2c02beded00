#pragma once
// TFmxObject: a component with a visual parent and an ordered list of children.
// Parent and children are non-owning links; owners free components.

#include "Vorlane.Platform.Classes.h"
#include "Vorlane.Platform.GuardedPtr.h"

#include <string>
#include <vector>

namespace Vorlane {

class TFmxObject : public TComponent {
  VORLANE_CLASS(TFmxObject, TComponent)
  VORLANE_FIELD_TABLE(TFmxObject)
  explicit TFmxObject(TComponent* AOwner);
  ~TFmxObject() override;
  /// Detaches from the parent (whose hooks see this object whole), frees the owned
  /// components, then detaches the remaining children; their owners free them.
  void BeforeDestruction() override;
  void AddPinOwners(TCallPins& APins) const override;

  TFmxObject* Parent() const noexcept { return FParent; }
  /// Moves this object to the end of AParent's children (null detaches it).
  virtual void SetParent(TFmxObject* AParent);
  /// Clears the parent link only: no notification, and the former parent keeps this
  /// object in its children.
  void UnsetParentRaw() noexcept { FParent = nullptr; }

  int ChildrenCount() const noexcept { return static_cast<int>(FChildren.size()); }
  /// Raises EListError for an index out of range.
  TFmxObject* Children(int AIndex) const;
  int IndexOfChild(const TFmxObject* AChild) const;

  void AddObject(TFmxObject* AObject);
  /// AIndex is clamped to 0..ChildrenCount.
  void InsertObject(int AIndex, TFmxObject* AObject);
  void RemoveObject(TFmxObject* AObject);
  /// Frees the children that have no owner and detaches the others.
  void DeleteChildren();

  virtual void BeginUpdate();
  virtual void EndUpdate();
  bool IsUpdating() const noexcept { return FUpdating > 0; }

  bool Stored() const noexcept { return FStored; }
  void SetStored(bool AValue) noexcept { FStored = AValue; }
  TObject* TagObject() const noexcept { return FTagObject; }
  void SetTagObject(TObject* AValue) { FTagObject = AValue; }
  const std::string& TagString() const noexcept { return FTagString; }
  void SetTagString(std::string AValue) { FTagString = std::move(AValue); }

protected:
  virtual void DoAddObject(TFmxObject* AObject);
  virtual void DoInsertObject(int AIndex, TFmxObject* AObject);
  virtual void DoRemoveObject(TFmxObject* AObject);
  /// The parent is being destroyed and lets go of this object without removing it.
  /// AParentWhole is false when the parent's own parts are already gone (a parent
  /// that was not deleted): nothing may then be asked of the parent.
  virtual void ParentReleased(bool AParentWhole) {}
  /// AChild left the children list, by any way (also raw: after UnsetParentRaw, as
  /// it moves on or is freed), so that lists kept beside it drop the child too.
  virtual void ChildUnlinked(TFmxObject* AChild) noexcept {}

private:
  void Unlink(TFmxObject* AChild);
  void DetachChildren(bool AWhole) noexcept;

  // Cleared by the parent's RemoveObject, and by the parent's teardown (DetachChildren).
  TFmxObject* FParent = nullptr;
  // The object whose children list holds this one; differs from FParent only after
  // UnsetParentRaw, and lets destruction leave no dangling entry behind. Cleared as FParent.
  TFmxObject* FListedIn = nullptr;
  // Not owned: a child leaves the list when it is removed or destroyed (Unlink).
  std::vector<TFmxObject*> FChildren;
  int FUpdating = 0;
  bool FStored = true;
  // A caller's tag, never read by the framework; null once the object is gone.
  TGuardedPtr<TObject> FTagObject;
  std::string FTagString;
};

} // namespace Vorlane
