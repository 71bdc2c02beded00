#pragma once
// TVorlaneSegment: the node created for a segment definition inside a mesh
// hierarchy. It loads its transform and builds its meshes and nested segments,
// but keeps no sub-mesh list of its own.

#include "Vorlane.Transform.h"

namespace Vorlane {

class TVorlaneSegment : public TVorlaneTransform {
  VORLANE_CLASS(TVorlaneSegment, TVorlaneTransform)
public:
  using TVorlaneTransform::TVorlaneTransform;

  /// The transform of a segment definition (EInvalidCast for another transform
  /// definition), its id as qualified name when none is set, its unique component
  /// name, then its children.
  void LoadFromDefinition(const TCustomDef* ADef) override;
  /// Meshes, vertex groups and segments; any other child definition raises
  /// "todo: %s type not supported yet in hierarchy".
  void LoadHierarchy(const TTransformDef* ADef) override;
};

} // namespace Vorlane
