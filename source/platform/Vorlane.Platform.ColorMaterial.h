#pragma once
// An unlit material of one colour, and the material source that owns it.

#include "Vorlane.Platform.Colors.h"
#include "Vorlane.Platform.Vectors.h"
#include "Vorlane.Platform.Materials.h"

namespace Vorlane {

/// The eye position (w = 1) that weighs translucent fragments by their distance
/// in the translucent phase, from the view matrix AView. Every material that
/// adds to the weighted colour sum takes it from here, so that glasses of
/// different materials weigh against each other alike.
TVector3D WeightedBlendEyePosition(const TMatrix3D& AView);

/// Paints every fragment in Color, its alpha scaled by the draw's opacity.
class TColorMaterial : public TCustomMaterial {
  VORLANE_CLASS(TColorMaterial, TCustomMaterial)
public:
  TAlphaColor Color() const noexcept { return FColor; }
  void SetColor(TAlphaColor AValue);

protected:
  void DoInitialize() override;
  void DoApply(TContext3D& AContext) override;

private:
  TAlphaColor FColor = TAlphaColors::White;
  // The shaders of the translucent phase; kept by the shader registry.
  TContextShader* FTranslucentVertexShader = nullptr;
  TContextShader* FTranslucentPixelShader = nullptr;
  // A glass of a translucent phase that no resolve follows.
  TContextShader* FGlassPixelShader = nullptr;
};

/// The source of a TColorMaterial; Color defaults to white.
class TColorMaterialSource : public TMaterialSource {
  VORLANE_CLASS(TColorMaterialSource, TMaterialSource)
  VORLANE_CREATE_ONLY
protected:
  explicit TColorMaterialSource(TComponent* AOwner);

public:

  TAlphaColor Color() const;
  void SetColor(TAlphaColor AValue);

protected:
  [[nodiscard]] std::unique_ptr<TMaterial> CreateMaterial() override;
};

} // namespace Vorlane
