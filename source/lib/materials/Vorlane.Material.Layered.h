#pragma once
// The layered material as the rendering context draws it: the context draws one
// pass for the base material and one per layer while a layered material is set.
// The layered material of the material subsystem derives from this class.

#include "Vorlane.Platform.Context3D.h"
#include "Vorlane.Platform.Materials.h"

#include <string>

namespace Vorlane {

/// One layer: a display name and the material source it draws with (may be null).
struct TVorlaneLayeredMaterialItem {
  std::string Name;
  TMaterialSource* Material = nullptr;
};

/// A material drawn in layers.
class TVorlaneLayeredMaterial : public TCustomMaterial {
  VORLANE_CLASS(TVorlaneLayeredMaterial, TCustomMaterial)
public:
  /// The number of layers.
  virtual int GetMaterialsCount() const = 0;
  /// Layer AIndex (0 or more), or null when AIndex is not below the count.
  virtual TVorlaneLayeredMaterialItem* GetMaterialItem(TContext3D* AContext, int AIndex) const = 0;

protected:
  /// Sets the shaders, then marks the context's next draw as layered. A context
  /// that is not the framework's raises EInvalidCast.
  void DoApply(TContext3D& AContext) override;
};

} // namespace Vorlane
