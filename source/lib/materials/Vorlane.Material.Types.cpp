#include "Vorlane.Material.Types.h"

namespace Vorlane {

void TInputVariable::Create(TInputVariable& AVar) {
  AVar.Enabled = true;
  AVar.Variable = TContextShaderVariable::Create("", TContextShaderVariableKind::Float, 0, 1);
  AVar.InputType = TInputVariableType::ivtDefault;
  AVar.Value = TValue();
  AVar.Reference.clear();
}

void TTextureListEntry::Create(TTextureListEntry& AEntry, std::string AKey) {
  AEntry.Enabled = true;
  AEntry.Key = std::move(AKey);
  AEntry.Image.reset();
}

void TTextureListEntry::FreeImage(TTextureListEntry& AEntry) noexcept {
  // Take the image out of the entry before destroying it, so nothing can reach
  // a half-destroyed image through the entry.
  auto Image = std::move(AEntry.Image);
  AEntry.Image = nullptr;
}

} // namespace Vorlane
