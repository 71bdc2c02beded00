#pragma once
// Materials and material sources: a material binds shaders and their inputs for a
// draw; a material source is the component that owns one material and tells its
// users when the material changed.

#include "Vorlane.Platform.Classes.h"
#include "Vorlane.Platform.FmxObject.h"
#include "Vorlane.Platform.Event.h"

#include <functional>
#include <memory>
#include <string>

namespace Vorlane {

class TContext3D;
class TContextShader;

/// Standard matrices a material may ask the context to set by name.
enum class TMaterialProperty { ModelViewProjection, ModelView, ModelViewInverseTranspose };

/// Base of every material. Create with Create<T>(...) so that DoInitialize runs.
class TMaterial : public TPersistent {
  VORLANE_CLASS(TMaterial, TPersistent)
public:
  TMaterial() = default;

  void Init() override;
  /// Prepares the context for a draw with this material.
  void Apply(TContext3D& AContext) { DoApply(AContext); }
  /// Undoes what Apply set, after the draw.
  void Reset(TContext3D& AContext) { DoReset(AContext); }
  /// False after Apply when the material could not prepare the draw (its shaders
  /// failed to build): the context then skips the draw instead of drawing with
  /// whatever program another material left current.
  virtual bool CanDraw() const { return true; }
  /// The shader variable name of a standard matrix; "" when the material takes none.
  virtual std::string GetMaterialProperty(TMaterialProperty AProperty) const;

  /// Raised by DoChange: the material's look changed.
  TEvent<void(TMaterial* ASender)> OnChange;
  /// Fires OnChange.
  void DoChange();

protected:
  virtual void DoInitialize() {}
  virtual void DoApply(TContext3D& AContext) {}
  virtual void DoReset(TContext3D& AContext) {}
};

/// A material drawn with a vertex and a pixel shader from the shader registry.
/// The registry owns the shaders; the material only points at them.
class TCustomMaterial : public TMaterial {
  VORLANE_CLASS(TCustomMaterial, TMaterial)
public:
  std::string GetMaterialProperty(TMaterialProperty AProperty) const override;

protected:
  /// Sets the material's two shaders on the context.
  void DoApply(TContext3D& AContext) override;

  // The shader registry keeps every shader for the process.
  TContextShader* FVertexShader = nullptr;
  // As FVertexShader: kept by the registry.
  TContextShader* FPixelShader = nullptr;
};

/// The component that owns a material. Subclasses create it in CreateMaterial,
/// which runs during Init(), and it is freed after the subclass destructor ran.
class TMaterialSource : public TFmxObject {
  VORLANE_CLASS(TMaterialSource, TFmxObject)
  VORLANE_CREATE_ONLY
protected:
  // Its material comes from Init(): sources are made with Create only.
  explicit TMaterialSource(TComponent* AOwner);

public:
  ~TMaterialSource() override;

  void Init() override;
  TMaterial* Material() const noexcept { return FMaterial.get(); }
  /// The material of ASource, or nullptr when there is no source.
  static TMaterial* ValidMaterial(const TMaterialSource* ASource) noexcept;

  /// Raised whenever the material changed, so that its users repaint.
  TEvent<void(TMaterialSource* ASender)> OnChange;

protected:
  [[nodiscard]] virtual std::unique_ptr<TMaterial> CreateMaterial() = 0;
  /// Called when the material raised its change notification.
  virtual void MaterialChanged();

private:
  std::unique_ptr<TMaterial> FMaterial;
};

} // namespace Vorlane
