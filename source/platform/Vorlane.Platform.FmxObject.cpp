#include "Vorlane.Platform.FmxObject.h"
#include "Vorlane.Platform.CallOut.h"

#include <fmt/format.h>

#include <algorithm>
#include <memory>

namespace Vorlane {

VORLANE_DEFINE_CLASS(TFmxObject, "Vorlane.Platform.FmxObject") {
  VORLANE_PROPERTY(Parent, TMemberVisibility::mvPublic);
  VORLANE_PROPERTY(Stored, TMemberVisibility::mvPublic);
  VORLANE_PROPERTY(TagString);
}

// The update count belongs to whoever called BeginUpdate on the source; the list the
// object is entered in follows its parent.
VORLANE_DEFINE_FIELDS(TFmxObject) {
  VORLANE_OBJECT_FIELD(FParent);
  VORLANE_UNTYPED_FIELD(FListedIn);
  VORLANE_CONTAINER_FIELD(FChildren, "TList<TFmxObject>");
  VORLANE_UNTYPED_FIELD(FUpdating);
  VORLANE_VALUE_FIELD(FStored);
  VORLANE_OBJECT_FIELD(FTagObject);
  VORLANE_VALUE_FIELD(FTagString);
}

TFmxObject::TFmxObject(TComponent* AOwner) : TComponent(AOwner) {}

void TFmxObject::AddPinOwners(TCallPins& APins) const {
  TComponent::AddPinOwners(APins);
  if (FParent) APins.AddWithOwners(FParent);
}

void TFmxObject::BeforeDestruction() {
  // The parent's hooks run, so it can drop any reference it keeps to this object;
  // the list that holds it lets it go.
  if (FParent) FParent->RemoveObject(this);
  if (FListedIn) FListedIn->Unlink(this);
  TComponent::BeforeDestruction();
  DetachChildren(true);
}

TFmxObject::~TFmxObject() {
  // An object that was not deleted (a local) had no BeforeDestruction().
  if (!DestructionStarted()) {
    if (FParent) FParent->RemoveObject(this);
    if (FListedIn) FListedIn->Unlink(this);
  }
  DetachChildren(false);
}

void TFmxObject::DetachChildren(bool AWhole) noexcept {
  // The children outlive this object: each hears that its parent let go, so that
  // what it reached through the parent (a viewport) is let go too.
  std::vector<TFmxObject*> Children;
  Children.swap(FChildren);
  for (TFmxObject* Child : Children) {
    const bool Parented = Child->FParent == this;
    if (Parented) Child->FParent = nullptr;
    Child->FListedIn = nullptr;
    if (Parented) {
      try {
        Child->ParentReleased(AWhole);
      } catch (...) {
        // A child's reaction must not stop the others from being let go.
      }
    }
  }
}

void TFmxObject::SetParent(TFmxObject* AParent) {
  if (AParent == FParent) return;
  if (AParent) AParent->AddObject(this);
  else FParent->RemoveObject(this);
}

TFmxObject* TFmxObject::Children(int AIndex) const {
  if (AIndex < 0 || AIndex >= ChildrenCount())
    throw EListError(fmt::format("List index out of bounds ({})", AIndex));
  return FChildren[static_cast<std::size_t>(AIndex)];
}

int TFmxObject::IndexOfChild(const TFmxObject* AChild) const {
  const auto It = std::find(FChildren.begin(), FChildren.end(), AChild);
  return It == FChildren.end() ? -1 : static_cast<int>(It - FChildren.begin());
}

void TFmxObject::AddObject(TFmxObject* AObject) {
  if (!AObject || AObject == this || AObject->FParent == this) return;
  DoAddObject(AObject);
}

void TFmxObject::InsertObject(int AIndex, TFmxObject* AObject) {
  if (!AObject || AObject == this) return;
  DoInsertObject(AIndex, AObject);
}

void TFmxObject::RemoveObject(TFmxObject* AObject) {
  if (!AObject || AObject->FParent != this) return;
  DoRemoveObject(AObject);
}

void TFmxObject::DoAddObject(TFmxObject* AObject) { DoInsertObject(ChildrenCount(), AObject); }

void TFmxObject::DoInsertObject(int AIndex, TFmxObject* AObject) {
  if (AObject->FParent) AObject->FParent->RemoveObject(AObject);
  // A parent cleared with UnsetParentRaw may still list the object.
  if (AObject->FListedIn) AObject->FListedIn->Unlink(AObject);
  const int Index = std::clamp(AIndex, 0, ChildrenCount());
  FChildren.insert(FChildren.begin() + Index, AObject);
  AObject->FParent = this;
  AObject->FListedIn = this;
}

void TFmxObject::DoRemoveObject(TFmxObject* AObject) {
  Unlink(AObject);
  AObject->FParent = nullptr;
}

void TFmxObject::Unlink(TFmxObject* AChild) {
  FChildren.erase(std::remove(FChildren.begin(), FChildren.end(), AChild), FChildren.end());
  if (AChild->FListedIn == this) AChild->FListedIn = nullptr;
  ChildUnlinked(AChild);
}

void TFmxObject::DeleteChildren() {
  while (!FChildren.empty()) {
    TFmxObject* Child = FChildren.back();
    RemoveObject(Child);
    Unlink(Child); // in case the child's parent link had been cleared raw
    if (!Child->Owner()) {
      std::unique_ptr<TFmxObject> Ownerless(Child);
    }
  }
}

void TFmxObject::BeginUpdate() {
  ++FUpdating;
  for (TFmxObject* Child : FChildren) Child->BeginUpdate();
}

void TFmxObject::EndUpdate() {
  if (FUpdating == 0) return;
  --FUpdating;
  for (TFmxObject* Child : FChildren) Child->EndUpdate();
}

} // namespace Vorlane
