#pragma once
// The layered material: one mesh drawn with several materials stacked on each
// other. The material only carries a base shader pair and marks itself as the
// context's current layered material; the context then draws the geometry once
// with the base pair and once more per layer with that layer's material.

#include "Vorlane.Context.Layered.h"
#include "Vorlane.Platform.Classes.h"
#include "Vorlane.Platform.Context3D.h"
#include "Vorlane.Platform.Materials.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Vorlane {

class TVorlaneLayeredMaterialSource;

/// The layers of a layered source, in drawing order.
class TVorlaneLayeredMaterialCollection : public TPersistent {
  VORLANE_CLASS(TVorlaneLayeredMaterialCollection, TPersistent)
public:
  int Count() const noexcept { return static_cast<int>(FItems.size()); }
  /// EListError for a negative index; null at or above the count.
  TVorlaneLayeredMaterialItem* Items(int AIndex) const;
  TVorlaneLayeredMaterialItem* Add();
  void Clear() { FItems.clear(); }
  /// Copies the names and material references of AOther's layers.
  void Assign(const TVorlaneLayeredMaterialCollection& AOther);
  /// Another collection is copied as above; anything else as for any persistent object.
  void Assign(const TPersistent* ASource) override;
  void Notification(TComponent* AComponent, TOperation AOperation) noexcept;

private:
  std::vector<std::unique_ptr<TVorlaneLayeredMaterialItem>> FItems;
};

/// A material drawn in layers.
class TVorlaneLayeredMaterial : public TCustomMaterial, public IVorlaneLayeredMaterial {
  VORLANE_CLASS(TVorlaneLayeredMaterial, TCustomMaterial)
public:
  explicit TVorlaneLayeredMaterial(TVorlaneLayeredMaterialSource* ASource = nullptr) : FSource(ASource) {}
  TVorlaneLayeredMaterialSource* Source() const noexcept { return FSource; }
  /// The number of layers.
  int GetMaterialsCount() const override;
  /// Layer AIndex (0 or more), or null when AIndex is not below the count.
  TVorlaneLayeredMaterialItem* GetMaterialItem(TContext3D* AContext, int AIndex) const override;

protected:
  /// Registers the base pair under names unique to this material.
  void DoInitialize() override;
  /// Sets the shaders, then marks the context's next draw as layered. A context
  /// that is not the framework's raises EInvalidCast.
  void DoApply(TContext3D& AContext) override;

private:
  // The owning source: it frees this material (after its own destructor), never before.
  TVorlaneLayeredMaterialSource* FSource;
};

class TVorlaneLayeredMaterialSource : public TMaterialSource {
  VORLANE_CLASS(TVorlaneLayeredMaterialSource, TMaterialSource)
public:
  explicit TVorlaneLayeredMaterialSource(TComponent* AOwner) : TMaterialSource(AOwner) {}
  ~TVorlaneLayeredMaterialSource() override;

  TVorlaneLayeredMaterialCollection& Materials() noexcept { return FMaterials; }
  const TVorlaneLayeredMaterialCollection& Materials() const noexcept { return FMaterials; }
  void SetMaterials(const TVorlaneLayeredMaterialCollection& AValue);
  /// The property "Materials": reading gives the source's own collection,
  /// writing copies the layers of the given one (null is ignored).
  TVorlaneLayeredMaterialCollection* MaterialsProperty() noexcept { return &FMaterials; }
  void SetMaterialsProperty(const TVorlaneLayeredMaterialCollection* AValue);
  /// Appends a layer (names need not be unique; a null material is allowed).
  TVorlaneLayeredMaterialItem* AddLayer(const std::string& AName, TMaterialSource* AMaterial);

protected:
  [[nodiscard]] std::unique_ptr<TMaterial> CreateMaterial() override;
  void Notification(TComponent* AComponent, TOperation AOperation) override;

private:
  void Watch(TMaterialSource* AMaterial);
  TVorlaneLayeredMaterialCollection FMaterials;
};

} // namespace Vorlane
