/*
 * Registers the segment node with the class factory and loads it from a segment definition. The
 * base transform is loaded first, then the type is checked and the names are set, and the child
 * definitions are built last.
 */
#include "Vorlane.Segment.h"

#include "Vorlane.DefTypes.Mesh.h"
#include "Vorlane.DefTypes.Meta.h"
#include "Vorlane.Mesh.h"
#include "Vorlane.Platform.SysUtils.h"

namespace Vorlane {

VORLANE_DEFINE_CLASS(TVorlaneSegment, "Vorlane.Segment") {
  B.Factory([](TComponent* AOwner) -> std::unique_ptr<TObject> { return Create<TVorlaneSegment>(AOwner); });
}

void TVorlaneSegment::LoadFromDefinition(const TCustomDef* ADef) {
  // The base transform is loaded before the cast check, so a definition of another type throws
  // only after the transform has been read.
  TVorlaneTransform::LoadFromDefinition(ADef);
  const auto* Segment = dynamic_cast<const TSegmentDef*>(ADef);
  if (Segment == nullptr) throw EInvalidCast("the definition of a segment is not a segment definition");
  // A qualified name already set is kept; the definition's id fills it only when it is empty.
  if (QualifiedName().empty()) SetQualifiedName(Segment->Id());
  SetName(Segment->GetQualifiedComponentName());
  LoadHierarchy(Segment);
}

void TVorlaneSegment::LoadHierarchy(const TTransformDef* ADef) { LoadChildDefinitions(this, ADef, nullptr); }

} // namespace Vorlane
