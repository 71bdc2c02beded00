#include "Vorlane.Material.Layered.h"

#include "Vorlane.Context.h"
#include "Vorlane.Platform.SysUtils.h"

namespace Vorlane {

VORLANE_DEFINE_CLASS(TVorlaneLayeredMaterial, TCustomMaterial, "Vorlane.Material.Layered") {}

void TVorlaneLayeredMaterial::DoApply(TContext3D& AContext) {
  auto* Context = dynamic_cast<TVorlaneContext*>(&AContext);
  if (Context == nullptr) throw EInvalidCast("Invalid class typecast");
  TCustomMaterial::DoApply(AContext);
  Context->SetCurrentLayeredMaterial(this);
}

} // namespace Vorlane
