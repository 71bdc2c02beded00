#include "Vorlane.DefTypes.Transform.h"

#include "Vorlane.DefTypes.Mesh.h"
#include "Vorlane.DefTypes.Model.h"
#include "Vorlane.DefTypes.Utils.h"

#include "Vorlane.Platform.Format.h"

#include <fmt/format.h>

#include <span>
#include <unordered_set>

namespace Vorlane {

VORLANE_DEFINE_CLASS(TTransformDef, TCustomDef, "Vorlane.DefTypes") {}

bool MatchesDefId(std::string_view AId, std::string_view ADefId) {
  if (SameText(AId, ADefId))
    return true;
  return !AId.empty() && AId.front() == '#' && SameText(AId.substr(1), ADefId);
}

TTransformDef::TTransformDef(TCustomDef* AOwner) { DoSetOwner(AOwner); }

TTransformDef::~TTransformDef() = default;

void TTransformDef::DoSetOwner(TCustomDef* AValue) {
  FOwner = AValue;
  FOwnerId = AValue ? AValue->Id() : std::string();
}

void TTransformDef::ResolveOwnerById(TModelDef* AModel) {
  if (FOwnerId.empty() || FOwner || !AModel)
    return;
  const std::string Id = FOwnerId;
  SetOwnerRef(AModel->FindDefById(Id));
  if (!FOwner)
    SetOwnerId(Id);
}

TTransformDef* TTransformDef::GetOwner() const {
  if (!FOwner)
    return nullptr;
  auto* Owner = dynamic_cast<TTransformDef*>(FOwner);
  if (!Owner)
    throw EInvalidCast(fmt::format("Invalid cast: owner {} is not a transform definition", FOwner->ClassName()));
  return Owner;
}

TModelDef* TTransformDef::GetModel() const {
  if (auto* Model = dynamic_cast<TModelDef*>(FOwner))
    return Model;
  if (auto* Owner = dynamic_cast<TTransformDef*>(FOwner))
    return Owner->GetModel();
  return nullptr;
}

std::string TTransformDef::GetQualifiedComponentName() const {
  std::string Name = MakeUniqueComponentName(nullptr, Id());
  if (FCopyCount > 0)
    Name += "_Copy" + std::to_string(FCopyCount);
  return Name;
}

int TTransformDef::AddChild(std::unique_ptr<TTransformDef> ATransform) {
  FHasChildren = true;
  if (!ATransform)
    return -1;
  for (const auto& Child : FChildren)
    if (Child == ATransform) {
      ATransform.release(); // already owned by this list
      return -1;
    }
  ATransform->FTreeParent = this;
  FChildren.push_back(std::move(ATransform));
  return static_cast<int>(FChildren.size()) - 1;
}

TModelDef* TTransformDef::ModelOfTree() {
  // A child added without an owner has no owner chain, but it has its parents; a
  // light, camera or armature added to the model without one has its list.
  for (TTransformDef* Def = this; Def; Def = Def->FTreeParent) {
    if (auto* Model = dynamic_cast<TModelDef*>(Def))
      return Model;
    if (Def->FListModel)
      return Def->FListModel;
  }
  return GetModel();
}

namespace {

// Lights, segments, controllers, skins and animations of the model may name any
// definition of the tree (and the joints of its armatures): before a subtree is freed
// they let go of it, or their next use (a write of the model) would read freed memory.
TModelDef* ModelOf(TTransformDef& AParent) { return AParent.ModelOfTree(); }

void ForgetSubtrees(TTransformDef& AParent, std::span<const std::unique_ptr<TTransformDef>> ARoots) {
  TModelDef* Model = ModelOf(AParent);
  if (!Model || ARoots.empty())
    return;
  std::unordered_set<const TCustomDef*> Doomed;
  const auto Add = [&](TTransformDef* ADef) {
    Doomed.insert(ADef);
    if (const auto* Armature = dynamic_cast<const TArmatureDef*>(ADef))
      Armature->AddJointsTo(Doomed);
  };
  for (const auto& Root : ARoots) {
    Add(Root.get());
    Root->Traverse(true, [&](TTransformDef*, int, TTransformDef* AChild) {
      Add(AChild);
      return true;
    });
  }
  Model->ForgetDefinitions(Doomed);
}

} // namespace

void TTransformDef::RemoveChild(TTransformDef* ATransform) {
  for (auto It = FChildren.begin(); It != FChildren.end(); ++It)
    if (It->get() == ATransform) {
      ForgetSubtrees(*this, std::span(It, 1));
      FChildren.erase(It);
      if (TModelDef* Model = ModelOf(*this))
        Model->NotifyTreeChanged();
      return;
    }
}

void TTransformDef::ClearChildren() {
  if (FChildren.empty())
    return;
  ForgetSubtrees(*this, FChildren);
  FChildren.clear();
  if (TModelDef* Model = ModelOf(*this))
    Model->NotifyTreeChanged();
}

void TTransformDef::AddMesh(std::unique_ptr<TMeshDef> AMesh) { AddChild(std::move(AMesh)); }

void TTransformDef::Traverse(bool ADeepTraverse, const TTraverseProc& AProc) {
  if (!FHasChildren || !AProc)
    return;
  const int Count = ChildCount();
  for (int I = 0; I < Count; ++I) {
    if (I >= ChildCount())
      throw EListError(fmt::format("List index out of bounds ({})", I));
    TTransformDef* Child = FChildren[static_cast<std::size_t>(I)].get();
    if (!AProc(this, I, Child))
      return;
    if (ADeepTraverse)
      Child->Traverse(true, AProc);
  }
}

TTransformDef* TTransformDef::FindChildById(std::string_view AId, bool AThrowException) const {
  TTransformDef* Found = nullptr;
  const_cast<TTransformDef*>(this)->Traverse(true, [&](TTransformDef*, int, TTransformDef* AChild) {
    if (MatchesDefId(AId, AChild->Id())) {
      Found = AChild;
      return false;
    }
    return true;
  });
  if (!Found && AThrowException)
    throw Exception(fmt::format("transform with id \"{}\" not found", AId));
  return Found;
}

TMatrix3D TTransformDef::GetAbsoluteTransformation() const {
  if (const TTransformDef* Owner = GetOwner())
    return Owner->GetAbsoluteTransformation() * FTransform;
  return FTransform;
}

std::int64_t TTransformDef::GetSize() const { return TCustomDef::GetSize(); }

std::unique_ptr<TJSONObject> TTransformDef::ToJSON() const {
  auto Result = TCustomDef::ToJSON();
  // An owner id that found no owner yet is written again rather than lost.
  if (FOwner)
    Result->AddPair("Owner", FOwner->Id());
  else if (!FOwnerId.empty())
    Result->AddPair("Owner", FOwnerId);
  else
    Result->AddPair("Owner", std::make_unique<TJSONNull>());
  Result->AddPair("Transform", Matrix3DToStr(FTransform));
  if (FHasChildren) {
    auto& Array = Result->AddPair("Children", std::make_unique<TJSONArray>());
    for (const auto& Child : FChildren)
      Array.Add(Child->ToJSON());
  }
  return Result;
}

void TTransformDef::FromJSON(TModelDef* AModel, const TJSONObject& AValue) {
  TCustomDef::FromJSON(AModel, AValue);
  if (FOwner) {
    if (FOwnerId.empty())
      FOwnerId = FOwner->Id();
  } else {
    FOwnerId = ReadJSONText(AValue, "Owner", {});
    if (!FOwnerId.empty() && AModel)
      FOwner = AModel->FindDefById(FOwnerId);
  }
  FTransform = ReadJSONMatrix(AValue, "Transform", FTransform);
  // A list that is present exists, also when empty, so that a definition whose
  // children were cleared writes the same text again after a read.
  if (const TJSONValue* Children = AValue.GetValue("Children"); Children && Children->IsArray()) {
    FHasChildren = true;
    ReadChildArray(AModel, Children->AsArray());
  }
}

void TTransformDef::ReadChildArray(TModelDef* AModel, const TJSONArray& AArray) {
  for (const auto& Element : AArray) {
    const TJSONObject& Object = RequireJSONObject(*Element);
    std::unique_ptr<TTransformDef> Child = CreateChildOfType(ReadJSONText(Object, "Type", {}), this);
    Child->FromJSON(AModel, Object);
    AddChild(std::move(Child));
  }
}

} // namespace Vorlane
