#pragma once
// The material factory: turns the renderer-independent material definitions of
// a model into material sources of the framework, reusing a source already built
// for the same definition below the same owner.

#include "Vorlane.DefTypes.Materials.h"
#include "Vorlane.Platform.FmxObject.h"
#include "Vorlane.Platform.Materials.h"

namespace Vorlane {

class TModelDef;

class TVorlaneMaterial {
public:
  /// The source for a mesh's material reference: null without model or reference,
  /// or for an id the model does not know. A resolved reference reuses a source
  /// built for the same definition among the components below ASearchRoot (AOwner
  /// when null; a mesh passes its model). The owner owns the result.
  static TMaterialSource* CreateMaterial(TFmxObject* AOwner, TModelDef* AModel, TMaterialRefDef* ADef,
                                         TComponent* ASearchRoot = nullptr);
  /// A new source for ADef (null for null), owned by and parented to AOwner, never
  /// streamed, with ADef as its tag object. A failure frees the half-built source
  /// and passes on.
  static TMaterialSource* CreateMaterial(TFmxObject* AOwner, TMaterialDef* ADef);
  /// Shininess from a definition's specular power: a fraction below 1 counts in
  /// hundredths; the result is rounded up.
  static float ShininessOf(float ASpecPow);
  /// The first component below ARoot (depth first, owner order, ARoot excluded) that
  /// is a material source tagged with ADef.
  static TMaterialSource* FindSource(const TComponent* ARoot, const TMaterialDef* ADef);
};

} // namespace Vorlane
