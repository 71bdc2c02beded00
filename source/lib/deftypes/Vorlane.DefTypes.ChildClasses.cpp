// The classes a "Children" or "Meshes" element may name by its "Type".

#include "Vorlane.DefTypes.Armature.h"
#include "Vorlane.DefTypes.Lights.h"
#include "Vorlane.DefTypes.Mesh.h"
#include "Vorlane.DefTypes.Meta.h"
#include "Vorlane.DefTypes.Skin.h"
#include "Vorlane.DefTypes.Transform.h"

namespace Vorlane {

namespace {

using TChildFactory = std::unique_ptr<TTransformDef> (*)(TTransformDef* AOwner);

template <class T>
std::unique_ptr<TTransformDef> CreateChild(TTransformDef* AOwner) {
  return std::make_unique<T>(AOwner);
}

struct TChildClass {
  std::string_view Type;
  TChildFactory Factory;
};

// Lights and cameras read as children belong to their parent's list only: they are not
// entered into the model's light and camera lists, so each has exactly one owner.
// Armatures, joints and skins read as children likewise stay out of the model's lists:
// a joint gets no armature number and a skin no controller.
template <class T>
std::unique_ptr<TTransformDef> CreateOwnedChild(TTransformDef* AOwner) {
  auto Child = std::make_unique<T>(nullptr);
  Child->SetOwnerRef(AOwner);
  return Child;
}
constexpr TChildClass kChildClasses[] = {
    {"Vorlane.DefTypes.TTransformDef", &CreateChild<TTransformDef>},
    {"Vorlane.DefTypes.TSegmentDef", &CreateChild<TSegmentDef>},
    {"Vorlane.DefTypes.TArmatureDef", &CreateOwnedChild<TArmatureDef>},
    {"Vorlane.DefTypes.TJointDef", &CreateOwnedChild<TJointDef>},
    {"Vorlane.DefTypes.TSkinDef", &CreateOwnedChild<TSkinDef>},
    {"Vorlane.DefTypes.TMeshDef", &CreateChild<TMeshDef>},
    {"Vorlane.DefTypes.TVertexGroupDef", &CreateChild<TVertexGroupDef>},
    {"Vorlane.DefTypes.TLightDef", &CreateChild<TLightDef>},
    {"Vorlane.DefTypes.TCameraDef", &CreateChild<TCameraDef>},
};

} // namespace

std::unique_ptr<TTransformDef> TTransformDef::CreateChildOfType(std::string_view AType, TTransformDef* AOwner) {
  for (const TChildClass& Row : kChildClasses)
    if (Row.Type == AType)
      return Row.Factory(AOwner);
  return std::make_unique<TMeshDef>(AOwner);
}

} // namespace Vorlane
