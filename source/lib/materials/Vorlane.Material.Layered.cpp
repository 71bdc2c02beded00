/*
 * Defines the reflection entries of the layered-material classes and implements them. A source
 * keeps an ordered collection of items, each a name plus a reference to another material source,
 * and creates TVorlaneLayeredMaterial objects that point back at it. The material reads its layers
 * through that source pointer and builds a base shader pair from the common GLSL header and the
 * default layered bodies. On apply it records itself with the framework context as the current
 * layered material. Whenever layers are set or added, the source asks each layer material for a
 * free-notification; the notifications it then receives go to the collection and from there to
 * every item.
 */
#include "Vorlane.Material.Layered.h"

#include "Vorlane.Context.h"
#include "Vorlane.Material.Snippets.Default.h"
#include "Vorlane.Material.Snippets.h"
#include "Vorlane.Platform.Shaders.h"
#include "Vorlane.Platform.SysUtils.h"

#include <fmt/format.h>

namespace Vorlane {

VORLANE_DEFINE_CLASS(TVorlaneLayeredMaterial, TCustomMaterial, "Vorlane.Material.Layered") {}
// The layers are reached through the source's properties; the module registers
// no class for streaming.
VORLANE_DEFINE_CLASS(TVorlaneLayeredMaterialSource, TMaterialSource, "Vorlane.Material.Layered") {
  // Reading the property yields the live collection, so changes made through it edit the source's
  // layers in place. Writing goes through SetMaterials, which copies the layers and then watches
  // their materials.
  B.Property("Materials", &TVorlaneLayeredMaterialSource::MaterialsProperty,
             &TVorlaneLayeredMaterialSource::SetMaterialsProperty);
}
VORLANE_DEFINE_CLASS(TVorlaneLayeredMaterialCollection, TPersistent, "Vorlane.Material.Layered") {
  // Only a count is published here; items are reached through Items and created by Add, AddLayer
  // or Assign.
  VORLANE_READONLY_PROPERTY(Count, TMemberVisibility::mvPublic);
}
VORLANE_DEFINE_CLASS(TVorlaneLayeredMaterialItem, TPersistent, "Vorlane.Material.Layered") {
  VORLANE_PROPERTY(DisplayName);
  VORLANE_FIELD_PROPERTY(Material);
}

namespace {

// Builds one GLSL source from the shared header snippet followed by the chosen default body. The
// source is passed as a byte span of exactly Text.size() bytes and registered under AName together
// with the declared variables.
TContextShader* RegisterBase(const std::string& AName, TContextShaderKind AKind, TDefaultGLSL ABody,
                             TContextShaderVariables AVariables) {
  const std::string Text = std::string(GLSLSnippet(TGLSLSnippet::Header)) + std::string(DefaultGLSL(ABody));
  const auto* Bytes = reinterpret_cast<const std::uint8_t*>(Text.data());
  return TShaderManager::RegisterShaderFromData(
      AName, AKind, {},
      {TContextShaderSource::Create(TContextShaderArch::GLSL, std::span<const std::uint8_t>(Bytes, Text.size()),
                                    std::move(AVariables))});
}

} // namespace

// ---- Layers ------------------------------------------------------------------------------------

TVorlaneLayeredMaterialItem* TVorlaneLayeredMaterialCollection::Items(int AIndex) const {
  // Two cases, e.g. with 3 layers: Items(-1) throws EListError, while Items(3) or Items(7) returns
  // null instead of throwing.
  if (AIndex < 0) throw EListError(fmt::format("List index out of bounds ({})", AIndex));
  return AIndex < Count() ? FItems[static_cast<std::size_t>(AIndex)].get() : nullptr;
}

TVorlaneLayeredMaterialItem* TVorlaneLayeredMaterialCollection::Add() {
  // The collection owns every item. The returned pointer stays valid while the vector grows, since
  // only the unique_ptr objects move, and ends with Clear, Assign or the collection's destruction.
  FItems.push_back(std::make_unique<TVorlaneLayeredMaterialItem>());
  return FItems.back().get();
}

void TVorlaneLayeredMaterialItem::Assign(const TPersistent* ASource) {
  // Only the name and the material reference are copied, so both items then point at the same
  // material source.
  if (const auto* Other = dynamic_cast<const TVorlaneLayeredMaterialItem*>(ASource)) {
    Name = Other->Name;
    Material = Other->Material;
    return;
  }
  TPersistent::Assign(ASource);
}

void TVorlaneLayeredMaterialCollection::Assign(const TVorlaneLayeredMaterialCollection& AOther) {
  // Without this check, clearing FItems would also empty AOther before the loop could copy it.
  if (&AOther == this) return;
  FItems.clear();
  // Rebuilds fresh items in the same order as AOther's.
  for (const auto& Item : AOther.FItems) Add()->Assign(Item.get());
}

void TVorlaneLayeredMaterialCollection::Assign(const TPersistent* ASource) {
  if (const auto* Other = dynamic_cast<const TVorlaneLayeredMaterialCollection*>(ASource)) {
    Assign(*Other);
    return;
  }
  TPersistent::Assign(ASource);
}

void TVorlaneLayeredMaterialCollection::Notification(TComponent* AComponent, TOperation AOperation) noexcept {
  // Each item receives the notification in layer order.
  for (auto& Item : FItems) Item->Notification(AComponent, AOperation);
}

// ---- Material -------------------------------------------------------------------------------------

void TVorlaneLayeredMaterial::DoInitialize() {
  // Every layered material draws its base with the same text: one registration
  // and one GL shader each serve them all, so materials that come and go leave
  // nothing behind. The names carry no number, and no other shader takes them.
  // The context hands the draw's model-view-projection matrix only to a program
  // that declares it; without it the base pass collapses to a point.
  FVertexShader = RegisterBase("Layered.fvs", TContextShaderKind::VertexShader, TDefaultGLSL::LayeredVertexShader,
                               {TContextShaderVariable::Create("MVPMatrix", TContextShaderVariableKind::Matrix, 0, 4)});
  FPixelShader = RegisterBase("Layered.fps", TContextShaderKind::PixelShader, TDefaultGLSL::LayeredPixelShader, {});
}

// A material made without a source reports zero layers.
int TVorlaneLayeredMaterial::GetMaterialsCount() const { return FSource ? FSource->Materials().Count() : 0; }

TVorlaneLayeredMaterialItem* TVorlaneLayeredMaterial::GetMaterialItem(TContext3D*, int AIndex) const {
  // With no source or no layers the answer is null for every index, even a negative one. Only when
  // layers exist does a negative index reach Items and raise EListError.
  if (!FSource || FSource->Materials().Count() == 0) return nullptr;
  return FSource->Materials().Items(AIndex);
}

void TVorlaneLayeredMaterial::DoApply(TContext3D& AContext) {
  auto* Context = dynamic_cast<TVorlaneContext*>(&AContext);
  // The base class sets the shaders before the type check, and the context learns of this material
  // only after both succeed.
  TCustomMaterial::DoApply(AContext);
  if (Context == nullptr) throw EInvalidCast("Invalid class typecast");
  Context->SetCurrentLayeredMaterial(this);
}

// ---- Source ---------------------------------------------------------------------------------------

// The component's own teardown drops the free-notification links both ways.
TVorlaneLayeredMaterialSource::~TVorlaneLayeredMaterialSource() = default;

std::unique_ptr<TMaterial> TVorlaneLayeredMaterialSource::CreateMaterial() {
  // Every material made here keeps this source as FSource and reads its layers from it.
  return std::make_unique<TVorlaneLayeredMaterial>(this);
}

void TVorlaneLayeredMaterialSource::Watch(TMaterialSource* AMaterial) {
  // A layer material owned elsewhere still reports its removal to this source.
  if (AMaterial) AMaterial->FreeNotification(this);
}

void TVorlaneLayeredMaterialSource::SetMaterials(const TVorlaneLayeredMaterialCollection& AValue) {
  // Replaces all layers with copies of AValue's; then each layer's material is watched, a null one
  // being skipped inside Watch.
  FMaterials.Assign(AValue);
  for (int I = 0; I < FMaterials.Count(); ++I) Watch(FMaterials.Items(I)->Material);
}

void TVorlaneLayeredMaterialSource::SetMaterialsProperty(const TVorlaneLayeredMaterialCollection* AValue) {
  if (AValue) SetMaterials(*AValue);
}

TVorlaneLayeredMaterialItem* TVorlaneLayeredMaterialSource::AddLayer(const std::string& AName,
                                                                     TMaterialSource* AMaterial) {
  // The new layer goes last in drawing order, and its material is watched at once, as SetMaterials
  // does for copied layers.
  auto* Item = FMaterials.Add();
  Item->SetDisplayName(AName);
  Item->Material = AMaterial;
  Watch(AMaterial);
  return Item;
}

void TVorlaneLayeredMaterialSource::Notification(TComponent* AComponent, TOperation AOperation) {
  // The base class handles the notification first; then every layer item sees it.
  TMaterialSource::Notification(AComponent, AOperation);
  FMaterials.Notification(AComponent, AOperation);
}

} // namespace Vorlane
