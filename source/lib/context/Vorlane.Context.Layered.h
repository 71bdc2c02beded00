#pragma once
// What the context needs of a material drawn in layers. The layered material
// lives with the materials; it marks itself as the context's current layered
// material, and the context's draw then asks it, through this interface, for
// its layers and draws the geometry once more with each layer's material.

#include "Vorlane.Platform.Classes.h"
#include "Vorlane.Platform.GuardedPtr.h"
#include "Vorlane.Platform.Materials.h"

#include <string>
#include <utility>

namespace Vorlane {

class TContext3D;

/// One layer: a display name and the material source it draws with (may be null).
/// Its class table and Assign are defined with the layered material.
class TVorlaneLayeredMaterialItem : public TPersistent {
  VORLANE_CLASS(TVorlaneLayeredMaterialItem, TPersistent)
public:
  TVorlaneLayeredMaterialItem() = default;
  TVorlaneLayeredMaterialItem(std::string AName, TMaterialSource* AMaterial)
      : Name(std::move(AName)), Material(AMaterial) {}

  std::string Name;
  /// Watched: written directly by callers, it reads null once its source is freed.
  TGuardedPtr<TMaterialSource> Material;

  const std::string& DisplayName() const noexcept { return Name; }
  void SetDisplayName(const std::string& AValue) { Name = AValue; }
  /// Another layer gives its name and material reference; anything else is
  /// handled as for any persistent object.
  void Assign(const TPersistent* ASource) override;
  /// A removed component that is this layer's material leaves the layer empty.
  void Notification(TComponent* AComponent, TOperation AOperation) noexcept {
    if (AOperation == TOperation::opRemove && AComponent == Material) Material = nullptr;
  }
};

/// A material whose draw the context repeats once per layer.
class IVorlaneLayeredMaterial {
public:
  virtual ~IVorlaneLayeredMaterial() = default;
  /// The number of layers.
  virtual int GetMaterialsCount() const = 0;
  /// Layer AIndex (0 or more), or null when AIndex is not below the count.
  virtual TVorlaneLayeredMaterialItem* GetMaterialItem(TContext3D* AContext, int AIndex) const = 0;
};

} // namespace Vorlane
