// The model's shared helpers. The interfaces are declared beside their lowest user
// (the definitions); these two walk the scene's controls, so they live up here.

#include "Vorlane.Animation.Interfaces.h"

#include "Vorlane.Control.h"
#include "Vorlane.DefTypes.Utils.h"
#include "Vorlane.Segment.h"

#include "Vorlane.Platform.Log.h"

#include <fmt/format.h>

#include <cstdint>

namespace Vorlane {

void IVorlaneModel::ResolvingSegment(const std::string& AId, TVorlaneTransform* AObj) {
  auto* Model = dynamic_cast<TVorlaneControl*>(this);
  if (!Model || !AObj)
    return;
  // The segment is found by name anywhere below the model: id "Arm" looks up "Arm_Seg". A missing
  // segment, or one that is AObj itself, leaves everything as it is.
  auto* Seg = dynamic_cast<TVorlaneSegment*>(Model->FindControlByDeepSearch(fmt::format("{}_Seg", AId)));
  if (!Seg || Seg == AObj)
    return;
  // Walks from the last index down, so taking a component out of the segment does not shift the
  // indices still to visit.
  for (int I = Seg->ComponentCount() - 1; I >= 0; --I) {
    TComponent* Component = Seg->Components(I);
    if (auto* Control = dynamic_cast<TVorlaneControl*>(Component)) {
      Seg->MoveControlTo(Control, AObj);
    } else {
      AObj->InsertComponent(Component);
      if (auto* Fmx = dynamic_cast<TFmxObject*>(Component))
        Fmx->SetParent(AObj);
    }
  }
  // Once emptied, the segment is taken out of its parent control before its owner gives it up.
  if (auto* SegParent = dynamic_cast<TVorlaneControl*>(Seg->Parent()))
    SegParent->RemoveControl(Seg);
  // The segment is freed by whoever owns it; a segment nobody owns is left alone.
  if (TComponent* Owner = Seg->Owner())
    Owner->RemoveComponent(Seg).reset();
}

namespace {

// The object's address as a number, so log lines tell apart objects with equal names.
std::string Identity(const TObject* AObject) {
  return std::to_string(reinterpret_cast<std::uintptr_t>(AObject));
}

// Logs the ownership tree depth first, four spaces deeper per level.
void LogComponents(const TComponent* AComponent, const std::string& AIndent) {
  Log::d("{}[{}]{} ({})", AIndent, Identity(AComponent), AComponent->Name(), AComponent->ClassName());
  for (int I = 0; I < AComponent->ComponentCount(); ++I)
    LogComponents(AComponent->Components(I), AIndent + "    ");
}

// The same walk over the parent and child tree; 3D controls also log their absolute matrix.
void LogChildren(const TFmxObject* AObject, const std::string& AIndent) {
  if (const auto* Control = dynamic_cast<const TControl3D*>(AObject))
    Log::d("{}[{}]{} ({}) [{}]", AIndent, Identity(AObject), AObject->Name(), AObject->ClassName(),
           Matrix3DToStr(Control->AbsoluteMatrix()));
  else
    Log::d("{}[{}]{} ({})", AIndent, Identity(AObject), AObject->Name(), AObject->ClassName());
  for (int I = 0; I < AObject->ChildrenCount(); ++I)
    LogChildren(AObject->Children(I), AIndent + "    ");
}

} // namespace

// True logs the ownership tree, false the parent and child tree; a model that is not of the
// matching kind logs nothing.
void IVorlaneModel::DebugOut(bool ACompHierarchy) const {
  if (ACompHierarchy) {
    if (const auto* Component = dynamic_cast<const TComponent*>(this))
      LogComponents(Component, "");
  } else if (const auto* Fmx = dynamic_cast<const TFmxObject*>(this)) {
    LogChildren(Fmx, "");
  }
}

} // namespace Vorlane
