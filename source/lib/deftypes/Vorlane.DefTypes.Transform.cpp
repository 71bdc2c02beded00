#include "Vorlane.DefTypes.Transform.h"

#include "Vorlane.DefTypes.Mesh.h"
#include "Vorlane.DefTypes.Model.h"
#include "Vorlane.DefTypes.Skin.h"
#include "Vorlane.DefTypes.Utils.h"

#include "Vorlane.Platform.CallOut.h"
#include "Vorlane.Platform.Format.h"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_set>


namespace Vorlane {

VORLANE_DEFINE_CLASS(TTransformDef, TCustomDef, "Vorlane.DefTypes") {}

bool MatchesDefId(std::string_view AId, std::string_view ADefId) {
  if (SameText(AId, ADefId))
    return true;
  return !AId.empty() && AId.front() == '#' && SameText(AId.substr(1), ADefId);
}

bool StandsAbove(const TCustomDef& APart, const TCustomDef& AHolder) {
  // Upwards from AHolder along every link that places a definition below another;
  // the links form no loop (this check keeps it so). Each definition is visited once,
  // looked up by hash, so a step costs what stands above it, and a chain built or
  // read one step at a time costs the square of its depth, not the cube.
  std::vector<const TCustomDef*> Pending{&AHolder};
  std::unordered_set<const TCustomDef*> Seen{&AHolder};
  const auto Push = [&](const TCustomDef* AUp) {
    if (AUp && Seen.insert(AUp).second)
      Pending.push_back(AUp);
  };
  while (!Pending.empty()) {
    const TCustomDef* Def = Pending.back();
    Pending.pop_back();
    if (Def == &APart)
      return true;
    if (const auto* Transform = dynamic_cast<const TTransformDef*>(Def)) {
      Push(Transform->Holder());
      Push(Transform->GetOwnerRef());
      Push(Transform->ListModel());
    } else if (const auto* Controller = dynamic_cast<const TControllerDef*>(Def)) {
      Push(Controller->ListModel());
    }
  }
  return false;
}

void RaiseLoop(const TCustomDef& APart, const TCustomDef& AHolder) {
  throw Exception(fmt::format("{} \"{}\" cannot be placed below {} \"{}\": it would stand below itself",
                              APart.ClassName(), APart.Id(), AHolder.ClassName(), AHolder.Id()));
}

void RefuseLoop(const TCustomDef& APart, const TCustomDef& AHolder) {
  if (StandsAbove(APart, AHolder))
    RaiseLoop(APart, AHolder);
}

TTransformDef::TTransformDef(TCustomDef* AOwner) {
  // A new definition stands below nothing yet: no loop to look for.
  FOwner = AOwner;
  FOwnerId = AOwner ? AOwner->Id() : std::string();
}

TTransformDef::~TTransformDef() = default;

void TTransformDef::DoSetOwner(TCustomDef* AValue) {
  if (AValue)
    RefuseLoop(*this, *AValue);
  FOwner = AValue;
  FOwnerId = AValue ? AValue->Id() : std::string();
  // An armature (or a joint, or what an armature's owner chain runs through) may join
  // a model this way after controllers whose skins stand on its joints: they are
  // listed now, as a read of the written model lists them.
  if (AValue)
    if (TModelDef* Model = GetModel())
      Model->OfferControllers();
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
  auto* Owner = dynamic_cast<TTransformDef*>(FOwner.Get());
  if (!Owner)
    throw EInvalidCast(fmt::format("Invalid cast: owner {} is not a transform definition", FOwner->ClassName()));
  return Owner;
}

TModelDef* TTransformDef::GetModel() const {
  if (auto* Model = dynamic_cast<TModelDef*>(FOwner.Get()))
    return Model;
  if (auto* Owner = dynamic_cast<TTransformDef*>(FOwner.Get()))
    return Owner->GetModel();
  // A skin, and what hangs below it, answers the model its controller is listed in.
  if (auto* Controller = dynamic_cast<TControllerDef*>(FOwner.Get()))
    return Controller->ListModel();
  return nullptr;
}

std::string TTransformDef::GetQualifiedComponentName() const {
  std::string Name = MakeUniqueComponentName(nullptr, Id());
  if (FCopyCount > 0)
    Name += "_Copy" + std::to_string(FCopyCount);
  return Name;
}

int TTransformDef::AddChild(std::unique_ptr<TTransformDef> ATransform) {
  for (const auto& Child : FChildren)
    if (Child == ATransform) {
      ATransform.release(); // already owned by this list
      return -1;
    }
  // A refused child leaves this definition as it was, its list unmade too.
  if (ATransform)
    RefuseLoop(*ATransform, *this);
  FHasChildren = true;
  if (!ATransform)
    return -1;
  ATransform->FTreeParent = this;
  FChildren.push_back(std::move(ATransform));
  return static_cast<int>(FChildren.size()) - 1;
}

void TTransformDef::SetListModel(TModelDef* AModel) { FListModel = AModel; }

TModelDef* TTransformDef::ModelOfTree() {
  // A child added without an owner has no owner chain, but it has its holders; a
  // light, camera or armature added to the model without one has its list; a skin
  // has its controller, which the model's list holds.
  for (TCustomDef* Def = this; Def;) {
    if (auto* Model = dynamic_cast<TModelDef*>(Def))
      return Model;
    auto* Transform = dynamic_cast<TTransformDef*>(Def);
    if (!Transform)
      break;
    if (Transform->FListModel)
      return Transform->FListModel;
    if (auto* Skin = dynamic_cast<TSkinDef*>(Transform); Skin && !Transform->Holder()) {
      TControllerDef* Controller = Skin->Controller();
      if (Controller && Controller->ListModel())
        return Controller->ListModel();
    }
    Def = Transform->Holder();
  }
  return GetModel();
}

void TTransformDef::FreeParts(std::span<TTransformDef* const> AParts, const std::function<void()>& AFree) {
  // Lights, cameras, segments, controllers, skins, armatures and animations of the
  // model may name any definition the parts hold, at any depth and of any kind (a
  // mesh hung from a joint, an armature below a light): they let go of them before
  // the parts are freed, or their next use (a write of the model) reads freed memory.
  TModelDef* Model = AParts.empty() ? nullptr : ModelOfTree();
  if (Model) {
    TDefSet Doomed;
    for (TTransformDef* Part : AParts)
      AddDefinitionsTo(*Part, Doomed);
    Model->ForgetDefinitions(Doomed);
  }
  AFree();
  if (Model)
    Model->NotifyTreeChanged(this);
}

void TTransformDef::RemoveChild(TTransformDef* ATransform) {
  for (auto It = FChildren.begin(); It != FChildren.end(); ++It)
    if (It->get() == ATransform) {
      TTransformDef* const Parts[] = {ATransform};
      FreeParts(Parts, [&] { FChildren.erase(It); });
      return;
    }
}

void TTransformDef::AddPinOwners(TCallPins& APins) const {
  TCustomDef::AddPinOwners(APins);
  if (TCustomDef* Holder = this->Holder())
    APins.AddWithOwners(Holder);
  else if (TModelDef* Model = ListModel())
    APins.AddWithOwners(Model);
  else if (auto* Controller = dynamic_cast<TControllerDef*>(GetOwnerRef()))
    APins.AddWithOwners(Controller);
}

void TTransformDef::ClearChildren() {
  if (FChildren.empty())
    return;
  // Refused before the first child goes while a running call uses any definition
  // the clear would free, at any depth.
  TDefSet Doomed;
  std::vector<TTransformDef*> Parts;
  for (const auto& Child : FChildren) {
    Parts.push_back(Child.get());
    AddDefinitionsTo(*Child, Doomed);
  }
  for (const TCustomDef* Def : Doomed)
    RefuseWhilePinned(Def, fmt::format("the parts of \"{}\" cannot be cleared while a running call uses \"{}\"",
                                       Id(), Def->Id()));
  FreeParts(Parts, [&] { FChildren.clear(); });
}

void TTransformDef::Walk(const TDefWalk& AWalk) {
  if (AWalk.OnReference)
    AWalk.OnReference(FOwner.Get());
  if (AWalk.OnPart)
    for (const auto& Child : FChildren)
      AWalk.OnPart(*Child);
}

void TTransformDef::ForgetReferences(const TDefSet& AGone, TModelDef* /*AModel*/) {
  if (FOwner && AGone.contains(FOwner.Get()))
    SetOwnerRef(nullptr);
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
    // The first definition the model finds may be this one (the model itself), or one
    // below it when a model is read again: a file whose owners loop is refused.
    if (!FOwnerId.empty() && AModel) {
      TCustomDef* Owner = AModel->FindDefById(FOwnerId);
      if (Owner)
        RefuseLoop(*this, *Owner);
      FOwner = Owner;
    }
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
