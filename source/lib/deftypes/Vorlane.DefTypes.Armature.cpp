#include "Vorlane.DefTypes.Armature.h"

#include "Vorlane.DefTypes.Animation.h"
#include "Vorlane.DefTypes.Model.h"
#include "Vorlane.DefTypes.Skin.h"

#include "Vorlane.Platform.CallOut.h"
#include "Vorlane.Platform.FreeLater.h"
#include "Vorlane.Platform.GuardedPtr.h"

#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace Vorlane {

VORLANE_DEFINE_CLASS(TArmatureDef, TTransformDef, "Vorlane.DefTypes") {}
VORLANE_DEFINE_CLASS(TJointDef, TTransformDef, "Vorlane.DefTypes") {}
VORLANE_DEFINE_CLASS(TControllerDef, TCustomDef, "Vorlane.DefTypes") {}

namespace {

/// AJoint and every joint below it belong to AArmature from now on: a joint made for
/// another armature (or none) and handed over answers the armature and model it joins.
void JoinArmature(TJointDef& AJoint, TArmatureDef* AArmature) {
  AJoint.SetArmature(AArmature);
  if (const TJointDef::TJoints* Children = AJoint.Joints())
    for (const auto& Child : *Children)
      JoinArmature(*Child, AArmature);
}

} // namespace

// ---- Armature -----------------------------------------------------------------

TArmatureDef::TArmatureDef(TCustomDef* AModel) : TTransformDef(AModel) { SetId("default"); }

TArmatureDef::~TArmatureDef() {
  FRoot.reset();
  FControllers.clear();
}

TModelDef* TArmatureDef::GetModel() const {
  if (auto* Model = dynamic_cast<TModelDef*>(GetOwnerRef()))
    return Model;
  return TTransformDef::GetModel();
}

void TArmatureDef::SetModel(TModelDef* AModel) { SetOwnerRef(AModel); }

void TArmatureDef::SetRoot(std::unique_ptr<TJointDef> ARoot) {
  if (ARoot == FRoot) {
    ARoot.release(); // already the root
    return;
  }
  // The new root is in place before the old tree goes, so that a skin finds a joint
  // of the same id in it.
  if (ARoot) {
    RefuseLoop(*ARoot, *this);
    ARoot->FHeldBy = this;
    JoinArmature(*ARoot, this);
  }
  std::unique_ptr<TJointDef> Old = std::exchange(FRoot, std::move(ARoot));
  if (!Old)
    return;
  TTransformDef* const Parts[] = {Old.get()};
  FreeParts(Parts, [&] { Old.reset(); });
}

void TArmatureDef::Walk(const TDefWalk& AWalk) {
  TTransformDef::Walk(AWalk);
  if (FRoot && AWalk.OnPart)
    AWalk.OnPart(*FRoot);
  if (AWalk.OnReference)
    for (const TControllerDef* Ctrl : FControllers)
      AWalk.OnReference(Ctrl);
}

void TArmatureDef::ForgetReferences(const TDefSet& AGone, TModelDef* AModel) {
  TTransformDef::ForgetReferences(AGone, AModel);
  std::erase_if(FControllers, [&](const TControllerDef* ACtrl) { return !ACtrl || AGone.contains(ACtrl); });
}

TJointDef* TArmatureDef::FindJointById(std::string_view AId) const {
  if (!FRoot)
    return nullptr;
  if (FRoot->Id() == AId)
    return FRoot.get();
  return FRoot->FindJointById(AId);
}

std::vector<TControllerDef*> TArmatureDef::Controllers() const { return LiveEntries(FControllers); }

bool TArmatureDef::AddController(TControllerDef* ACtrl) {
  if (!ACtrl || std::find(FControllers.begin(), FControllers.end(), ACtrl) != FControllers.end())
    return false;
  FControllers.push_back(ACtrl);
  return true;
}

void TArmatureDef::RemoveController(const TControllerDef* ACtrl) {
  std::erase_if(FControllers, [&](const TControllerDef* AEntry) { return AEntry == ACtrl; });
}

TControllerDef* TArmatureDef::FindControllerByTransform(const TTransformDef* ATransform) const {
  for (TControllerDef* Ctrl : FControllers)
    if (Ctrl && Ctrl->Target() == ATransform)
      return Ctrl;
  return nullptr;
}

std::unique_ptr<TJSONObject> TArmatureDef::ToJSON() const {
  auto R = TTransformDef::ToJSON();
  if (FRoot)
    R->AddPair("Root", FRoot->ToJSON());
  else
    R->AddPair("Root", std::make_unique<TJSONNull>());
  auto& Array = R->AddPair("Controllers", std::make_unique<TJSONArray>());
  for (const TControllerDef* Ctrl : FControllers)
    if (Ctrl)
      Array.Add(Ctrl->Id());
  return R;
}

void TArmatureDef::FromJSON(TModelDef* AModel, const TJSONObject& AValue) {
  TTransformDef::FromJSON(AModel, AValue);
  // The model enters the armatures of its list for the late pass; one read as a child
  // of the tree enters itself, so that it finds the controllers it lists as well.
  if (AModel && !ListModel())
    AModel->AddLateResolve(this, AValue);
  if (const TJSONValue* Root = AValue.GetValue("Root"); Root && Root->IsObject()) {
    auto Joint = std::make_unique<TJointDef>(this);
    TJointDef* Raw = Joint.get();
    Joint->FHeldBy = this;
    FRoot = std::move(Joint);
    Raw->ReadJoint(AModel, Root->AsObject());
  }
}

bool TArmatureDef::LateResolveFromJSON(TModelDef* AModel, const TJSONObject& AValue) {
  const TJSONValue* List = AValue.GetValue("Controllers");
  if (!List || !List->IsArray() || !AModel)
    return true;
  // The skins have offered their controllers already, in the order they were read;
  // the listed ones come first, in the order written, so the list reads back as it was.
  const std::vector<TControllerDef*> Offered = Controllers();
  FControllers.clear();
  for (const auto& Entry : List->AsArray())
    if (Entry->IsString())
      AddController(AModel->FindControllerById(Entry->Value(), true));
  for (TControllerDef* Ctrl : Offered)
    AddController(Ctrl);
  return true;
}

// ---- Joint --------------------------------------------------------------------

TJointDef::TJointDef(TArmatureDef* AArmature) : TTransformDef(AArmature) {
  if (AArmature)
    FArmatureIndex = ++AArmature->FJointsCount;
}

TJointDef::~TJointDef() { FJoints.clear(); }

TArmatureDef* TJointDef::GetArmature() const {
  TCustomDef* Owner = GetOwnerRef();
  if (!Owner)
    return nullptr;
  auto* Armature = dynamic_cast<TArmatureDef*>(Owner);
  if (!Armature)
    throw EInvalidCast(fmt::format("Invalid cast: owner {} is not an armature definition", Owner->ClassName()));
  return Armature;
}

TModelDef* TJointDef::GetModel() const {
  auto* Armature = dynamic_cast<TArmatureDef*>(GetOwnerRef());
  return Armature ? Armature->GetModel() : nullptr;
}

TJointDef* TJointDef::AddJoint(std::unique_ptr<TJointDef> AJoint) {
  if (AJoint)
    RefuseLoop(*AJoint, *this);
  FHasJoints = true;
  if (!AJoint)
    return nullptr;
  for (const auto& Child : FJoints)
    if (Child->Id() == AJoint->Id())
      return nullptr; // a duplicate id leaves the tree unchanged; the new joint goes
  AJoint->FHeldBy = this;
  JoinArmature(*AJoint, dynamic_cast<TArmatureDef*>(GetOwnerRef()));
  FJoints.push_back(std::move(AJoint));
  return FJoints.back().get();
}

TJointDef* TJointDef::FindJointById(std::string_view AId) const {
  for (const auto& Child : FJoints) {
    if (Child->Id() == AId)
      return Child.get();
    if (TJointDef* Found = Child->FindJointById(AId))
      return Found;
  }
  return nullptr;
}

int TJointDef::JointsCount() const {
  int Count = 0;
  for (const auto& Child : FJoints)
    Count += 1 + Child->JointsCount();
  return Count;
}

TMatrix3D TJointDef::EvaluateGlobalTransformation() const {
  if (const TJointDef* Parent = this->Parent())
    return Transform() * Parent->EvaluateGlobalTransformation();
  return Transform();
}

std::int64_t TJointDef::GetSize() const {
  std::int64_t Size = TTransformDef::GetSize();
  if (FHasJoints)
    Size += static_cast<std::int64_t>(sizeof(FJoints)) + 8 * static_cast<std::int64_t>(FJoints.size());
  return Size;
}

std::unique_ptr<TJSONObject> TJointDef::ToJSON() const {
  auto R = TTransformDef::ToJSON();
  if (const TJointDef* Parent = this->Parent())
    R->AddPair("Parent", Parent->Id());
  else
    R->AddPair("Parent", std::make_unique<TJSONNull>());
  if (FHasJoints) {
    auto& Array = R->AddPair("Joints", std::make_unique<TJSONArray>());
    for (const auto& Child : FJoints)
      Array.Add(Child->ToJSON());
  }
  return R;
}

void TJointDef::Walk(const TDefWalk& AWalk) {
  TTransformDef::Walk(AWalk);
  if (AWalk.OnPart)
    for (const auto& Child : FJoints)
      AWalk.OnPart(*Child);
}

void TJointDef::ReadJoint(TModelDef* AModel, const TJSONObject& AValue) {
  TTransformDef::FromJSON(AModel, AValue);
  if (const TJSONArray* Array = RequireJSONArray(AValue, "Joints")) {
    FHasJoints = true;
    for (const auto& Element : *Array) {
      const TJSONObject& Object = RequireJSONObject(*Element);
      auto Child = std::make_unique<TJointDef>(dynamic_cast<TArmatureDef*>(GetOwnerRef()));
      Child->FHeldBy = this; // its parent while it reads, before AddJoint takes it
      Child->ReadJoint(AModel, Object);
      AddJoint(std::move(Child));
    }
  }
}

// ---- Controller ---------------------------------------------------------------

TControllerDef::TControllerDef(TTransformDef* ATarget) : FTarget(ATarget) {}

TControllerDef::~TControllerDef() {
  FTarget = nullptr;
  FSkin.reset();
}

void TControllerDef::AddPinOwners(TCallPins& APins) const {
  TCustomDef::AddPinOwners(APins);
  if (FListModel)
    APins.AddWithOwners(FListModel);
}

void TControllerDef::Walk(const TDefWalk& AWalk) {
  if (AWalk.OnReference)
    AWalk.OnReference(FTarget.Get());
  if (FSkin && AWalk.OnPart)
    AWalk.OnPart(*FSkin);
}

void TControllerDef::ForgetReferences(const TDefSet& AGone, TModelDef* /*AModel*/) {
  // The model frees a controller whose target goes; one held elsewhere loses it.
  if (AGone.contains(FTarget.Get()))
    FTarget = nullptr;
}

/// What the model still names of a skin about to go, that a view would look for and
/// that the change drops (ForgetDefinitions): the listing of a controller whose target
/// hangs below the skin (with the controllers that go with it), and a stage that
/// animates a node below it. Set aside while those who show the model judge the
/// change, so that they judge the model the change leaves; put back as it was after.
class TControllerDef::TNamedBelowAside {
public:
  TNamedBelowAside(TModelDef& AModel, const TSkinDef& AGoing) {
    TDefSet Gone;
    AddDefinitionsTo(const_cast<TSkinDef&>(AGoing), Gone);
    std::vector<const TControllerDef*> Going;
    if (const auto* Controllers = AModel.Controllers())
      for (bool More = true; More;) {
        More = false;
        for (const auto& Ctrl : *Controllers)
          if (!Gone.contains(Ctrl.get()) && Ctrl->Target() && Gone.contains(Ctrl->Target())) {
            AddDefinitionsTo(*Ctrl, Gone);
            Going.push_back(Ctrl.get());
            More = true;
          }
      }
    ForEachDefinition(AModel, [&](TCustomDef& ADef) {
      if (auto* Armature = dynamic_cast<TArmatureDef*>(&ADef); Armature && !Going.empty()) {
        const std::vector<TControllerDef*> Listed = Armature->Controllers();
        if (std::any_of(Listed.begin(), Listed.end(), [&](const TControllerDef* ACtrl) {
              return std::find(Going.begin(), Going.end(), ACtrl) != Going.end();
            })) {
          FListings.push_back({Armature, {Listed.begin(), Listed.end()}});
          for (const TControllerDef* Ctrl : Going)
            Armature->RemoveController(Ctrl);
        }
      }
      return true;
    });
    if (const auto* Animations = AModel.Animations())
      for (const auto& Animation : *Animations)
        for (std::size_t I = Animation->FStages.size(); I-- > 0;)
          if (Gone.contains(Animation->FStages[I]->Reference())) {
            FStages.push_back({Animation.get(), I, std::move(Animation->FStages[I])});
            Animation->FStages.erase(Animation->FStages.begin() + static_cast<std::ptrdiff_t>(I));
          }
  }
  ~TNamedBelowAside() {
    for (auto It = FStages.rbegin(); It != FStages.rend(); ++It)
      if (TAnimationDef* Animation = It->Animation.Get())
        Animation->FStages.insert(Animation->FStages.begin() +
                                      static_cast<std::ptrdiff_t>(std::min(It->Index, Animation->FStages.size())),
                                  std::move(It->Stage));
    for (auto& [Armature, Listed] : FListings)
      if (Armature) {
        for (TControllerDef* Ctrl : Armature->Controllers())
          Armature->RemoveController(Ctrl);
        for (TControllerDef* Ctrl : Listed)
          Armature->AddController(Ctrl);
      }
  }
  TNamedBelowAside(const TNamedBelowAside&) = delete;
  TNamedBelowAside& operator=(const TNamedBelowAside&) = delete;

private:
  struct TListing {
    TGuardedPtr<TArmatureDef> Armature;
    std::vector<TGuardedPtr<TControllerDef>> Listed;
  };
  struct TStageAside {
    TGuardedPtr<TAnimationDef> Animation;
    std::size_t Index;
    std::unique_ptr<TAnimationStageDef> Stage;
  };
  std::vector<TListing> FListings;
  std::vector<TStageAside> FStages;
};

void TControllerDef::SetSkin(std::unique_ptr<TSkinDef> ASkin) {
  if (ASkin == FSkin) {
    ASkin.release(); // already the skin
    return;
  }
  if (ASkin)
    RefuseLoop(*ASkin, *this);
  // The new skin takes its place, answering this controller with its joint references,
  // and the armatures of its skeletons list this controller, while the old skin waits
  // aside, whole.
  if (ASkin)
    ASkin->SetController(this);
  std::unique_ptr<TSkinDef> Old = std::exchange(FSkin, std::move(ASkin));
  std::vector<TGuardedPtr<TArmatureDef>> Listing;
  if (FSkin)
    for (TArmatureDef* Armature : FSkin->ListController())
      Listing.emplace_back(Armature);
  const TGuardedPtr<TModelDef> Model(ListModel());
  // What hangs below the old skin may be named anywhere in the model (a target, an
  // owner, a stage's node): the model lets go of it before it is freed, and those who
  // show the model are told after. A controller whose target hangs there goes with it,
  // this one included, so nothing of this controller is touched from then on.
  const auto FreeOld = [&] {
    if (!Old)
      return;
    if (!Model) {
      Old.reset();
      return;
    }
    TDefSet Doomed;
    AddDefinitionsTo(*Old, Doomed);
    Model->ForgetDefinitions(Doomed);
    Old.reset();
    Model->NotifyTreeChanged();
  };
  // Those who show the model are asked whether they could show it as it now stands
  // (a view built afresh): one that could not refuses the change with its error, and
  // the model is put back as it was, the old skin and the armatures' lists, before the
  // error passes on; the refused skin goes with the call.
  if (Model && FSkin) {
    try {
      std::optional<TNamedBelowAside> Aside;
      if (Old)
        Aside.emplace(std::ref(*Model), std::ref(*Old)); // by reference: nothing is copied
      Model->CheckShowable(*FSkin, this);
    } catch (...) {
      for (TArmatureDef* Armature : Listing)
        if (Armature)
          Armature->RemoveController(this);
      const std::unique_ptr<TSkinDef> Refused = std::exchange(FSkin, std::move(Old));
      throw;
    }
  }
  FreeOld();
}

TJointRefDef* TControllerDef::GetJointRef(std::string_view AId) const {
  return FSkin ? FSkin->GetJointRef(AId) : nullptr;
}

TJointRefDef* TControllerDef::GetJointRef(const TJointDef* AJoint) const {
  return FSkin ? FSkin->GetJointRef(AJoint) : nullptr;
}

std::int64_t TControllerDef::GetSize() const {
  return TCustomDef::GetSize() + (FSkin ? FSkin->GetSize() : 0);
}

std::unique_ptr<TJSONObject> TControllerDef::ToJSON() const {
  auto R = TCustomDef::ToJSON();
  R->AddPair("Target", FTarget ? FTarget->Id() : std::string());
  if (FSkin)
    R->AddPair("Skin", FSkin->ToJSON());
  else
    R->AddPair("Skin", std::make_unique<TJSONNull>());
  return R;
}

void TControllerDef::FromJSON(TModelDef* AModel, const TJSONObject& AValue) {
  TCustomDef::FromJSON(AModel, AValue);
  const TJSONValue* Skin = AValue.GetValue("Skin");
  if (!Skin || !Skin->IsObject())
    return;
  FSkin = std::make_unique<TSkinDef>(this);
  FSkin->FromJSON(AModel, Skin->AsObject());
  // A model being read links the skin's joints later; the offer follows them.
  const TGuardedPtr<TControllerDef> Self(this);
  auto Offer = [Self] {
    if (!Self || !Self->FSkin)
      return;
    for (const TJointRefDef* Ref : Self->FSkin->Skeletons())
      if (Ref->Joint())
        if (auto* Armature = dynamic_cast<TArmatureDef*>(Ref->Joint()->GetOwnerRef()))
          Armature->AddController(Self.Get());
  };
  if (!AModel || !AModel->DeferRead(Offer))
    Offer();
}

} // namespace Vorlane
