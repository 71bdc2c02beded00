/*
 * Registers the three material classes and gives them their behaviour. TMaterial runs DoInitialize
 * after the base Init and raises OnChange from DoChange. TCustomMaterial puts its two shader
 * pointers on the context and maps only the model-view-projection matrix to the shader name
 * "MVPMatrix". TMaterialSource builds its material during Init and passes each material change on
 * to its own OnChange.
 */
#include "Vorlane.Platform.Materials.h"

#include "Vorlane.Platform.Context3D.h"

namespace Vorlane {

VORLANE_DEFINE_CLASS(TMaterial, "Vorlane.Platform.Materials") {}
VORLANE_DEFINE_CLASS(TCustomMaterial, "Vorlane.Platform.Materials") {}
VORLANE_DEFINE_CLASS(TMaterialSource, "Vorlane.Platform.Materials") {}

void TMaterial::Init() {
  TPersistent::Init();
  DoInitialize();
}

std::string TMaterial::GetMaterialProperty(TMaterialProperty) const { return {}; }

void TMaterial::DoChange() { OnChange.Call({.Event = "OnChange", .Sender = this}, this); }

std::string TCustomMaterial::GetMaterialProperty(TMaterialProperty AProperty) const {
  return AProperty == TMaterialProperty::ModelViewProjection ? "MVPMatrix" : std::string();
}

void TCustomMaterial::DoApply(TContext3D& AContext) { AContext.SetShaders(FVertexShader, FPixelShader); }

TMaterialSource::TMaterialSource(TComponent* AOwner) : TFmxObject(AOwner) {}

TMaterialSource::~TMaterialSource() = default;

void TMaterialSource::Init() {
  TFmxObject::Init();
  // The material gets the same Init and AfterConstruction steps a created object gets, then its
  // OnChange calls MaterialChanged. The lambda captures this, and the source owns FMaterial and
  // with it the event holding the lambda.
  FMaterial = CreateMaterial();
  if (FMaterial) {
    FMaterial->Init();
    FMaterial->AfterConstruction();
    FMaterial->OnChange = [this](TMaterial*) { MaterialChanged(); };
  }
}

TMaterial* TMaterialSource::ValidMaterial(const TMaterialSource* ASource) noexcept {
  return ASource ? ASource->Material() : nullptr;
}

void TMaterialSource::MaterialChanged() {
  OnChange.Call({.Event = "OnChange", .Sender = this}, this);
}

} // namespace Vorlane
