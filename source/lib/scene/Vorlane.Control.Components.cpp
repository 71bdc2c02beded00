/*
 * Helpers that walk two trees: the parent chain of objects, upward from an object, and the
 * ownership tree of components, downward in pre-order. The name and class searches are filters
 * over FindComponentDeepSearchByFilter, which stops at the first match. FindAllComponentsByClass
 * and LogComponentHierarchy visit the whole tree instead. No state is kept between calls.
 */
#include "Vorlane.Control.Components.h"

#include "Vorlane.Platform.Controls3D.h"

namespace Vorlane {

TFmxObject* SearchUpwardsForComponent(const TFmxObject* AObject, const TClassInfo* AClass) {
  if (AObject == nullptr || AClass == nullptr) return nullptr;
  // The walk starts at the parent, so the object itself is never returned; it ends at the root,
  // whose parent is null.
  for (TFmxObject* Parent = AObject->Parent(); Parent != nullptr; Parent = Parent->Parent())
    if (Parent->InheritsFrom(AClass)) return Parent;
  return nullptr;
}

TFmxObject* GetParentViewport(const TFmxObject* AObject) {
  if (AObject == nullptr) return nullptr;
  // The viewport lives in a later layer; what marks it here is the viewport
  // interface it offers its 3D objects.
  for (TFmxObject* Parent = AObject->Parent(); Parent != nullptr; Parent = Parent->Parent())
    if (dynamic_cast<IViewport3D*>(Parent) != nullptr) return Parent;
  return nullptr;
}

void UnsetParentRaw(TFmxObject* AObject) {
  if (AObject != nullptr) AObject->UnsetParentRaw();
}

TComponent* FindComponentDeepSearchByFilter(TComponent* AComponent, const TComponentSearchFunc& ACallback) {
  // A null root or an empty callback returns null before the callback is ever invoked.
  if (AComponent == nullptr || !ACallback) return nullptr;
  if (ACallback(AComponent)) return AComponent;
  for (int I = 0; I < AComponent->ComponentCount(); ++I)
    if (TComponent* Found = FindComponentDeepSearchByFilter(AComponent->Components(I), ACallback)) return Found;
  return nullptr;
}

TComponent* FindComponentDeepSearch(TComponent* AComponent, std::string_view AName) {
  return FindComponentDeepSearchByFilter(AComponent, [AName](TComponent* C) { return C->Name() == AName; });
}

TComponent* FindComponentDeepSearchByClass(TComponent* AComponent, const TClassInfo* AClass) {
  if (AClass == nullptr) return nullptr;
  return FindComponentDeepSearchByFilter(AComponent, [AClass](TComponent* C) { return C->InheritsFrom(AClass); });
}

void FindAllComponentsByClass(TComponent* AComponent, const TClassInfo* AClass, std::vector<TComponent*>& AReturn) {
  if (AComponent == nullptr || AClass == nullptr) return;
  // Matches are appended and never deduplicated, so two calls with the same vector list each
  // component twice.
  if (AComponent->InheritsFrom(AClass)) AReturn.push_back(AComponent);
  for (int I = 0; I < AComponent->ComponentCount(); ++I)
    FindAllComponentsByClass(AComponent->Components(I), AClass, AReturn);
}

std::string LogComponentHierarchy(TComponent* AComponent, const std::string& AIndent) {
  if (AComponent == nullptr) return {};
  std::string Result = AIndent + AComponent->Name() + " (" + AComponent->ClassName() + ")\r\n";
  for (int I = 0; I < AComponent->ComponentCount(); ++I)
    Result += LogComponentHierarchy(AComponent->Components(I), AIndent + AIndent);
  return Result;
}

} // namespace Vorlane
