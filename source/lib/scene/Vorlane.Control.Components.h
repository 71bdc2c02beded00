#pragma once
// Walks over the ownership tree of components (Owner / Components, not the parent
// tree of 3D objects) and over the parent chain of objects.

#include "Vorlane.Platform.Classes.h"
#include "Vorlane.Platform.FmxObject.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace Vorlane {

/// The filter of FindComponentDeepSearchByFilter.
using TComponentSearchFunc = std::function<bool(TComponent* AComponent)>;

/// The nearest ancestor in the parent chain (starting with the parent, never the
/// object itself) that is of AClass or derived from it; null when none is.
[[nodiscard]] TFmxObject* SearchUpwardsForComponent(const TFmxObject* AObject, const TClassInfo* AClass);
/// The nearest ancestor in the parent chain (never the object itself) that is a
/// viewport hosting 3D objects; null when the object stands under none.
[[nodiscard]] TFmxObject* GetParentViewport(const TFmxObject* AObject);
/// Clears the object's parent reference without telling anyone and without taking
/// it out of its former parent's child list.
void UnsetParentRaw(TFmxObject* AObject);

// The searches walk depth-first in pre-order: the component itself, then each
// owned component in index order, each fully searched before the next.

/// The first component whose Name equals AName exactly (case-sensitive).
[[nodiscard]] TComponent* FindComponentDeepSearch(TComponent* AComponent, std::string_view AName);
/// The first component of AClass or derived from it.
[[nodiscard]] TComponent* FindComponentDeepSearchByClass(TComponent* AComponent, const TClassInfo* AClass);
/// The first component for which ACallback returns true; an empty callback finds nothing.
[[nodiscard]] TComponent* FindComponentDeepSearchByFilter(TComponent* AComponent,
                                                          const TComponentSearchFunc& ACallback);
/// Appends every component of AClass or derived from it to AReturn, which keeps
/// what it held before.
void FindAllComponentsByClass(TComponent* AComponent, const TClassInfo* AClass, std::vector<TComponent*>& AReturn);
/// One line per component of the tree, in pre-order: the indent, "Name (ClassName)"
/// and CR LF. The root uses AIndent; the owned components of a component written
/// with indent I are written with I twice.
[[nodiscard]] std::string LogComponentHierarchy(TComponent* AComponent, const std::string& AIndent);

} // namespace Vorlane
