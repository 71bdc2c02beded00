/*
 * Joint references pair a joint with a skin's controller and carry per-vertex indices, weights and
 * an inverse bind matrix, and the skin owns its linked references and its skeleton references.
 * Reading a skin, which may be deferred until the model is complete, links each joint through
 * LinkJoint. LinkJoint sets the reference's controller and its link index, and that index is also
 * the position of its entry in the bind poses. ApplyBindPoses copies those poses into the
 * references, and GenerateVertexJoints followed by ApplyVertexJointsRelation turns indices and
 * weights into per-vertex joint lists. ForgetJoints relinks or drops references whose joints leave
 * the model and keeps the bind poses aligned with the linked list.
 */
#include "Vorlane.DefTypes.Skin.h"

#include "Vorlane.DefTypes.Mesh.h"
#include "Vorlane.DefTypes.Model.h"
#include "Vorlane.DefTypes.Utils.h"

#include "Vorlane.Platform.Log.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace Vorlane {

VORLANE_DEFINE_CLASS(TJointRefDef, TCustomDef, "Vorlane.DefTypes") {}
VORLANE_DEFINE_CLASS(TSkinDef, TTransformDef, "Vorlane.DefTypes") {}

// ---- Vertex joints ------------------------------------------------------------

bool TVertexJoints::JointExists(const TJointDef* AJoint) const {
  return std::any_of(JointsArray.begin(), JointsArray.end(), [&](const auto& AEntry) { return AEntry.Get() == AJoint; });
}

// A joint already on the vertex keeps its first weight and the new weight is dropped. Adding a
// distinct joint once MaxJoints are held throws.
void TVertexJoints::Add(TJointDef* AJoint, float AWeight) {
  if (JointExists(AJoint))
    return;
  if (JointsCount >= MaxJoints)
    throw Exception(
        "TVertexJoints.Add(): failed to add joint for vertex - range exceeded - too many joints on a single vertex");
  JointsArray[JointsCount] = AJoint;
  WeightsArray[JointsCount] = AWeight;
  ++JointsCount;
}

// A negative capacity gives an empty list.
TVertexJointsList::TVertexJointsList(TControllerDef* AController, int ACapacity)
    : FController(AController), FItems(static_cast<std::size_t>(std::max(ACapacity, 0))) {}

// ---- Joint reference ------------------------------------------------------------

TJointRefDef::TJointRefDef(TJointDef* AJoint, TControllerDef* AController, bool AIsStandalone)
    : FIsStandalone(AIsStandalone), FJoint(AJoint), FController(AController) {
  // Taking the joint's id lets GetJointIndex and ApplyBindPose find this reference by id. With no
  // joint, the id stays as the base class left it.
  if (AJoint)
    SetId(AJoint->Id());
}

// The target is always the controller's, so without a controller there is none.
TTransformDef* TJointRefDef::GetTarget() const { return FController ? FController->Target() : nullptr; }

void TJointRefDef::SetInvBindMatrix(const TMatrix3D& AValue) noexcept {
  FInvBindMatrix = AValue;
  FInvBindMatAvail = true;
}

// Matches by joint pointer, so any skeleton reference to the same joint counts, not only this
// object. A null skin throws.
bool TJointRefDef::IsSkeletonRoot(const TSkinDef* ASkin) const {
  if (!ASkin)
    throw Exception("armature parameter expected - parameter is empty");
  for (const TJointRefDef* Ref : ASkin->Skeletons())
    if (Ref && Ref->Joint() == FJoint)
      return true;
  return false;
}

TMatrix3D TJointRefDef::EvaluateGlobalTransformation() const {
  return FJoint ? FJoint->EvaluateGlobalTransformation() : TMatrix3D::Identity();
}

// Both arrays become ALength zeros (a negative length gives empty arrays) and the limits are
// emptied. AdjustLengthOfWeightsAndIndices instead keeps existing entries, pads with zeros and
// leaves the limits alone.
void TJointRefDef::ClearWeightsAndIndices(int ALength) {
  const auto Length = static_cast<std::size_t>(std::max(ALength, 0));
  Weights.assign(Length, 0.0f);
  Indices.assign(Length, 0);
  LowerLimit.clear();
  UpperLimit.clear();
}

void TJointRefDef::AdjustLengthOfWeightsAndIndices(int ALength) {
  const auto Length = static_cast<std::size_t>(std::max(ALength, 0));
  Weights.resize(Length, 0.0f);
  Indices.resize(Length, 0);
}

// A null skin resets the matrix to identity and marks it unavailable. Otherwise the pose at this
// reference's position in the linked list is used; an unknown id or a pose array that is too short
// only logs and keeps the current matrix.
void TJointRefDef::ApplyBindPose(const TSkinDef* ASkin) {
  if (!ASkin) {
    FInvBindMatrix = TMatrix3D::Identity();
    FInvBindMatAvail = false;
    return;
  }
  const int Index = ASkin->GetJointIndex(std::string_view(Id()));
  if (Index < 0 || Index >= static_cast<int>(ASkin->BindPoses().size())) {
    Log::d("failed to apply bind pose - joint {} in linked list not found", Id());
    return;
  }
  // The stored bind poses are the inverse bind matrices that skinning multiplies with.
  SetInvBindMatrix(ASkin->BindPoses()[static_cast<std::size_t>(Index)]);
}

// The size estimate counts 4 bytes per element of each of the four arrays.
std::int64_t TJointRefDef::GetSize() const {
  return TCustomDef::GetSize() +
         4 * static_cast<std::int64_t>(Weights.size() + Indices.size() + LowerLimit.size() + UpperLimit.size());
}

std::unique_ptr<TJSONObject> TJointRefDef::ToJSON() const {
  auto R = TCustomDef::ToJSON();
  // A reference whose joint went keeps naming it by id, as it was read.
  R->AddPair("Joint", FJoint ? FJoint->Id() : Id());
  R->AddPair("Controller", FController ? FController->Id() : std::string());
  R->AddPair("Weights", SingleArrayToStr(Weights));
  R->AddPair("Indices", IntArrayToStr(Indices));
  R->AddPair("LowerLimit", SingleArrayToStr(LowerLimit));
  R->AddPair("UpperLimit", SingleArrayToStr(UpperLimit));
  R->AddPair("InvBindMatrix", Matrix3DToStr(FInvBindMatrix));
  R->AddPair("InvBindMatAvail", FInvBindMatAvail);
  return R;
}

// An array whose key is absent keeps its current content, and a missing matrix keeps the current
// one. InvBindMatAvail is true only for a JSON true, so an absent key clears it.
void TJointRefDef::FromJSON(TModelDef* AModel, const TJSONObject& AValue) {
  TCustomDef::FromJSON(AModel, AValue);
  if (HasJSONKey(AValue, "Weights"))
    Weights = StrToSingleArray(ReadJSONText(AValue, "Weights", {}));
  if (HasJSONKey(AValue, "Indices"))
    Indices = StrToIntArray(ReadJSONText(AValue, "Indices", {}));
  if (HasJSONKey(AValue, "LowerLimit"))
    LowerLimit = StrToSingleArray(ReadJSONText(AValue, "LowerLimit", {}));
  if (HasJSONKey(AValue, "UpperLimit"))
    UpperLimit = StrToSingleArray(ReadJSONText(AValue, "UpperLimit", {}));
  FInvBindMatrix = ReadJSONMatrix(AValue, "InvBindMatrix", FInvBindMatrix);
  const TJSONValue* Avail = AValue.GetValue("InvBindMatAvail");
  FInvBindMatAvail = Avail && Avail->Kind() == TJSONKind::True;
}

// ---- Skin -----------------------------------------------------------------------

TSkinDef::TSkinDef(TControllerDef* AController) : TTransformDef(AController) {}

TSkinDef::~TSkinDef() {
  FOwnedSkeletons.clear();
  FSkeletons.clear();
  FLinkedJoints.clear();
  SetOwnerRef(nullptr);
}

// The owner reference is the controller; the result is null when the owner is anything else.
TControllerDef* TSkinDef::Controller() const { return dynamic_cast<TControllerDef*>(GetOwnerRef()); }

namespace {

/// The armature of a skeleton joint lists AController, as a read of the skin lists it,
/// so that the model reads back as it was written. Only a controller the armature's
/// model lists: a skin still held by a draft controller offers nothing (the model that
/// lists the controller later lists it then). The armature when it lists it anew.
TArmatureDef* OfferController(const TJointRefDef& ASkeleton, TControllerDef* AController) {
  if (!AController || !AController->ListModel() || !ASkeleton.Joint())
    return nullptr;
  // The armature is returned only when it belongs to the controller's list model and AddController
  // reports true.
  if (auto* Armature = dynamic_cast<TArmatureDef*>(ASkeleton.Joint()->GetOwnerRef());
      Armature && Armature->GetModel() == AController->ListModel() && Armature->AddController(AController))
    return Armature;
  return nullptr;
}

} // namespace

// Pushes the controller into every linked and skeleton reference so that their GetTarget follows
// the skin's.
void TSkinDef::SetController(TControllerDef* AValue) {
  SetOwnerRef(AValue);
  for (const auto& Ref : FLinkedJoints)
    Ref->SetController(AValue);
  for (TJointRefDef* Ref : FSkeletons)
    if (Ref)
      Ref->SetController(AValue);
}

// Only the skin its controller holds makes an offer. Each skeleton's armature is offered the
// controller and those that accept are returned, so this const method can change armatures.
std::vector<TArmatureDef*> TSkinDef::ListController() const {
  std::vector<TArmatureDef*> Listing;
  TControllerDef* Ctrl = Controller();
  if (!Ctrl || Ctrl->Skin() != this)
    return Listing;
  for (const TJointRefDef* Ref : FSkeletons)
    if (Ref)
      if (TArmatureDef* Armature = OfferController(*Ref, Ctrl))
        Listing.push_back(Armature);
  return Listing;
}

TTransformDef* TSkinDef::GetTarget() const {
  TControllerDef* Ctrl = Controller();
  return Ctrl ? Ctrl->Target() : nullptr;
}

// Without a controller, the target is not set and no error is raised.
void TSkinDef::SetTarget(TTransformDef* AValue) {
  if (TControllerDef* Ctrl = Controller())
    Ctrl->SetTarget(AValue);
}

// The link index is the reference's position in FLinkedJoints, which is also its index into
// FBindPoses. The skin takes ownership and returns a non-owning pointer.
TJointRefDef* TSkinDef::LinkJoint(std::unique_ptr<TJointRefDef> AJointRef) {
  if (!AJointRef)
    return nullptr;
  // A reference made for another controller (or none) answers this skin's.
  AJointRef->SetController(Controller());
  AJointRef->SetLinkIndex(static_cast<int>(FLinkedJoints.size()));
  FLinkedJoints.push_back(std::move(AJointRef));
  return FLinkedJoints.back().get();
}

// A joint that is already linked returns its existing reference without calling the factory. New
// references are always made non-standalone.
TJointRefDef* TSkinDef::LinkJoint(TJointDef* AJoint, const TJointRefFactory& AFactory) {
  if (TJointRefDef* Existing = GetJointRef(AJoint))
    return Existing;
  return LinkJoint(AFactory ? AFactory(AJoint, Controller(), false)
                            : std::make_unique<TJointRefDef>(AJoint, Controller(), false));
}

// FOwnedSkeletons holds ownership while FSkeletons lists the same pointer. The armature offer is
// made before the reference is stored.
TJointRefDef* TSkinDef::AddSkeleton(std::unique_ptr<TJointRefDef> ARef) {
  if (!ARef)
    return nullptr;
  ARef->SetController(Controller());
  // Only a skin its controller holds lists it: one not yet taken (or dropped, or
  // refused) leaves the armatures as they are.
  if (TControllerDef* Ctrl = Controller(); Ctrl && Ctrl->Skin() == this)
    OfferController(*ARef, Ctrl);
  TJointRefDef* Raw = ARef.get();
  FSkeletons.push_back(Raw);
  FOwnedSkeletons.push_back(std::move(ARef));
  return Raw;
}

// Compares the joint's id, so references without a joint never match. GetJointIndex by id compares
// the reference's own id instead.
TJointRefDef* TSkinDef::GetJointRef(std::string_view AId) const {
  for (const auto& Ref : FLinkedJoints)
    if (Ref->Joint() && Ref->Joint()->Id() == AId)
      return Ref.get();
  return nullptr;
}

TJointRefDef* TSkinDef::GetJointRef(const TJointDef* AJoint) const {
  for (const auto& Ref : FLinkedJoints)
    if (Ref->Joint() == AJoint)
      return Ref.get();
  return nullptr;
}

// The first match wins; the result is -1 when the id is absent.
int TSkinDef::GetJointIndex(std::string_view AId) const {
  for (std::size_t I = 0; I < FLinkedJoints.size(); ++I)
    if (FLinkedJoints[I]->Id() == AId)
      return static_cast<int>(I);
  return -1;
}

int TSkinDef::GetJointIndex(const TJointDef* AJoint) const {
  for (std::size_t I = 0; I < FLinkedJoints.size(); ++I)
    if (FLinkedJoints[I]->Joint() == AJoint)
      return static_cast<int>(I);
  return -1;
}

// A reference whose joint is among ADefs is relinked to a joint of the same id that AModel still
// finds. If joint "Hip" is replaced by a new object with id "Hip", its references move to the new
// one. References left without a joint are removed from every list.
void TSkinDef::ForgetJoints(const std::unordered_set<const TCustomDef*>& ADefs, const TModelDef* AModel) {
  // Answers whether ARef still has a joint once ADefs are gone.
  const auto Relinked = [&](TJointRefDef& ARef) {
    if (!ADefs.contains(ARef.Joint()))
      return true;
    TJointDef* Same = AModel ? AModel->FindJointById(ARef.Joint()->Id()) : nullptr;
    // A same-id joint that is itself being removed does not count as a replacement.
    if (Same && ADefs.contains(Same))
      Same = nullptr;
    ARef.RelinkJoint(Same);
    return Same != nullptr;
  };
  std::unordered_set<const TJointRefDef*> Dropped;
  for (const auto& Ref : FLinkedJoints)
    if (!Relinked(*Ref))
      Dropped.insert(Ref.get());
  for (const auto& Ref : FOwnedSkeletons)
    if (!Relinked(*Ref))
      Dropped.insert(Ref.get());
  if (Dropped.empty())
    return;
  // Skeleton entries may name linked references: they go first.
  std::erase_if(FSkeletons, [&](const auto& ARef) { return !ARef || Dropped.contains(ARef.Get()); });
  std::erase_if(FOwnedSkeletons, [&](const auto& ARef) { return Dropped.contains(ARef.get()); });
  // Walking backwards keeps the indices of unvisited entries stable while erasing. The bind pose
  // at the same index is erased too, so both arrays stay aligned.
  for (std::size_t I = FLinkedJoints.size(); I-- > 0;)
    if (Dropped.contains(FLinkedJoints[I].get())) {
      Log::d("skin {}: joint reference {} lost its joint and leaves the skin", Id(), FLinkedJoints[I]->Id());
      if (I < FBindPoses.size())
        FBindPoses.erase(FBindPoses.begin() + static_cast<std::ptrdiff_t>(I));
      FLinkedJoints.erase(FLinkedJoints.begin() + static_cast<std::ptrdiff_t>(I));
    }
  // The remaining references are renumbered so that link indices match positions again.
  for (std::size_t I = 0; I < FLinkedJoints.size(); ++I)
    FLinkedJoints[I]->SetLinkIndex(static_cast<int>(I));
}

// Linked and owned skeleton references are reported as parts; FSkeletons is not walked separately.
void TSkinDef::Walk(const TDefWalk& AWalk) {
  TTransformDef::Walk(AWalk);
  if (AWalk.OnPart) {
    for (const auto& Ref : FLinkedJoints)
      AWalk.OnPart(*Ref);
    for (const auto& Ref : FOwnedSkeletons)
      AWalk.OnPart(*Ref);
  }
}

void TSkinDef::ForgetReferences(const TDefSet& AGone, TModelDef* AModel) {
  TTransformDef::ForgetReferences(AGone, AModel);
  ForgetJoints(AGone, AModel);
}

// The reference reports its joint as a reference, not as a part.
void TJointRefDef::Walk(const TDefWalk& AWalk) {
  if (AWalk.OnReference)
    AWalk.OnReference(FJoint.Get());
}

// Ids are joined with ", "; the result is empty when no joint is linked.
std::string TSkinDef::LinkedJointsToString() const {
  std::string Text;
  for (const auto& Ref : FLinkedJoints) {
    if (!Text.empty())
      Text += ", ";
    Text += Ref->Id();
  }
  return Text;
}

// Only grows the array so that index AIndex exists: size 2 and AIndex 3 give size 4. A negative or
// already covered index changes nothing.
void TSkinDef::AdjustBindPosesArrayLength(int AIndex) {
  if (AIndex >= 0 && static_cast<int>(FBindPoses.size()) < AIndex + 1)
    FBindPoses.resize(static_cast<std::size_t>(AIndex) + 1, TMatrix3D{});
}

// Unlike AdjustBindPosesArrayLength, this also truncates; a negative count empties the array.
void TSkinDef::SetBindPosesArrayLength(int ACount) {
  FBindPoses.resize(static_cast<std::size_t>(std::max(ACount, 0)), TMatrix3D{});
}

// Reads the 16 elements as a contiguous run starting at m11. An epsilon of 1E-40 is below the
// smallest normal float, so in practice each element must equal the identity's.
bool TSkinDef::BindShapeMatrixIsIdentity() const {
  constexpr float Epsilon = 1E-40f;
  const TMatrix3D Identity = TMatrix3D::Identity();
  const float* A = &FBindShapeMatrix.m11;
  const float* B = &Identity.m11;
  for (int I = 0; I < 16; ++I)
    if (std::fabs(A[I] - B[I]) > Epsilon)
      return false;
  return true;
}

// The output grows to the linked count but never shrinks, and entries beyond that count are left
// untouched. Each entry is ATransform times the local transform times the inverse bind pose, where
// a missing joint or pose contributes identity.
void TSkinDef::GetSkeletonJointTransformations(std::vector<TMatrix3D>& AJointTransfArr,
                                               const TMatrix3D& ATransform) const {
  if (AJointTransfArr.size() < FLinkedJoints.size())
    AJointTransfArr.resize(FLinkedJoints.size());
  for (std::size_t I = 0; I < FLinkedJoints.size(); ++I) {
    const TJointDef* Joint = FLinkedJoints[I]->Joint();
    const TMatrix3D Local = Joint ? Joint->Transform() : TMatrix3D::Identity();
    // The joint's transform, with its bind pose undone.
    const TMatrix3D InversePose = I < FBindPoses.size() ? FBindPoses[I].Inverse() : TMatrix3D::Identity();
    AJointTransfArr[I] = ATransform * (Local * InversePose);
  }
}

// Each reference looks up its pose by id, so it takes the pose at its own position in the linked
// list.
void TSkinDef::ApplyBindPoses() {
  for (const auto& Ref : FLinkedJoints)
    Ref->ApplyBindPose(this);
}

void TSkinDef::CalculateInverseBindTransformMatrix(const TMatrix3D&) { throw Exception("TODO: not working yet!"); }

// Uses AMeshDef if given, else the target. No target throws, while a target that is not a mesh, or
// a mesh without a vertex or index source, yields null. Only positions are filled here; joints and
// weights come from ApplyVertexJointsRelation.
std::unique_ptr<TVertexJointsList> TSkinDef::GenerateVertexJoints(const TMatrix3D&, TMeshDef* AMeshDef) const {
  TCustomMeshDef* Mesh = AMeshDef;
  if (!Mesh) {
    TTransformDef* Target = GetTarget();
    if (!Target)
      throw Exception(fmt::format("missing target definition in skin `{}`", Id()));
    Mesh = dynamic_cast<TMeshDef*>(Target);
    if (!Mesh)
      return nullptr;
  }
  const TVertexBuffer* Vertices = Mesh->GetVertexSource();
  if (!Vertices || !Mesh->GetIndexSource())
    return nullptr;
  auto List = std::make_unique<TVertexJointsList>(Controller(), Vertices->Length());
  for (int I = 0; I < Vertices->Length(); ++I)
    List->GetItemPtr(I)->Position = Vertices->Vertices(I);
  return List;
}

void TSkinDef::ApplyVertexJointsRelation(TVertexJointsList* AVertices) const {
  if (!Controller() || !AVertices)
    return;
  // A reference without a target ends the whole pass, leaving the references before it applied.
  // References whose target is not a mesh are skipped.
  for (const auto& Ref : FLinkedJoints) {
    TTransformDef* Target = Ref->GetTarget();
    if (!Target) {
      Log::d("TSkinDef.ApplyVertexJointsRelation - target not set for reference-joint {}",
             Ref->Joint() ? Ref->Joint()->Id() : Ref->Id());
      return;
    }
    const auto* Mesh = dynamic_cast<const TMeshDef*>(Target);
    if (!Mesh)
      continue;
    const TVertexIndexMap& Map = Mesh->VertexIndexMap();
    const std::size_t Count = std::min(Ref->Indices.size(), Ref->Weights.size());
    for (std::size_t K = 0; K < Count; ++K) {
      const std::int32_t Index = Ref->Indices[K];
      const float Weight = Ref->Weights[K];
      // Without an index map, each index addresses the list directly and must be in range. With a
      // map, the index is a key whose listed vertices all receive the weight, and unknown keys or
      // vertices past the list are skipped.
      if (Map.Count() == 0) {
        if (Index < 0 || Index >= AVertices->Count())
          throw Exception(fmt::format("TSkinDef.ApplyVertexJointsRelation - invalid index on TVertexJointsList ({} / {}",
                                      K, AVertices->Count()));
        // Add ignores a joint the vertex already has and throws once MaxJoints joints are held.
        AVertices->GetItemPtr(Index)->Add(Ref->Joint(), Weight);
      } else {
        if (Index < 0 || !Map.ContainsKey(static_cast<std::uint32_t>(Index)))
          continue;
        for (std::uint32_t Vertex : Map.Items(static_cast<std::uint32_t>(Index)))
          if (static_cast<std::int64_t>(Vertex) < AVertices->Count())
            AVertices->GetItemPtr(static_cast<int>(Vertex))->Add(Ref->Joint(), Weight);
      }
    }
  }
}

// The estimate counts 8 bytes per linked reference and 64 bytes per bind pose, which is 16 floats.
std::int64_t TSkinDef::GetSize() const {
  return TTransformDef::GetSize() + static_cast<std::int64_t>(sizeof(FLinkedJoints)) +
         8 * static_cast<std::int64_t>(FLinkedJoints.size()) + 64 * static_cast<std::int64_t>(FBindPoses.size());
}

std::unique_ptr<TJSONObject> TSkinDef::ToJSON() const {
  auto R = TTransformDef::ToJSON();
  const TControllerDef* Ctrl = Controller();
  R->AddPair("Controller", Ctrl ? Ctrl->Id() : std::string());
  auto& Linked = R->AddPair("LinkedJoints", std::make_unique<TJSONArray>());
  for (const auto& Ref : FLinkedJoints)
    Linked.Add(Ref->ToJSON());
  auto& Skeletons = R->AddPair("Skeletons", std::make_unique<TJSONArray>());
  // Skeletons are written by id only and are resolved to joints again when read.
  for (const TJointRefDef* Ref : FSkeletons)
    if (Ref)
      Skeletons.Add(Ref->Id());
  R->AddPair("BindShapeMatrix", Matrix3DToStr(FBindShapeMatrix));
  auto& Poses = R->AddPair("BindPoses", std::make_unique<TJSONArray>());
  for (const TMatrix3D& Pose : FBindPoses)
    Poses.Add(Matrix3DToStr(Pose));
  return R;
}

void TSkinDef::FromJSON(TModelDef* AModel, const TJSONObject& AValue) {
  TTransformDef::FromJSON(AModel, AValue);
  // A skin may stand before the joints it links: in the tree or below a light, read
  // before the armatures, or on a controller listed before the one whose skin holds
  // the joint. A model being read links them once every section is read; the skin
  // may be gone by then (a duplicate joint above it is dropped).
  const TGuardedPtr<TSkinDef> Self(this);
  // The guarded pointer lets a deferred read find the skin gone and do nothing. Any failure is
  // rethrown with the skin's id.
  auto Read = [Self, AModel, &AValue] {
    if (!Self)
      return;
    try {
      Self->ReadSkin(AModel, AValue);
    } catch (const std::exception& E) {
      throw Exception(fmt::format("failed to load skin definition {} - {}", Self->Id(), E.what()));
    }
  };
  // Reads immediately when there is no model or the model does not take the deferred read.
  if (!AModel || !AModel->DeferRead(Read))
    Read();
}

void TSkinDef::ReadSkin(TModelDef* AModel, const TJSONObject& AValue) {
  const TJSONArray* Linked = RequireJSONArray(AValue, "LinkedJoints");
  const TJSONArray* Poses = RequireJSONArray(AValue, "BindPoses");
  // Each lookup throws with AMessage formatted around the id. It dereferences AModel, which both
  // callers check first.
  auto FindJoint = [AModel](const std::string& AId, const char* AMessage) {
    TJointDef* Joint = AModel->FindJointById(AId);
    if (!Joint)
      throw Exception(fmt::format(fmt::runtime(AMessage), AId));
    return Joint;
  };
  if (Linked)
    for (const auto& Element : *Linked) {
      if (!Element->IsObject())
        throw Exception("invalid json value");
      if (!AModel)
        throw Exception("model not assigned in controller-mesh");
      const TJSONValue* JointId = Element->AsObject().GetValue("Joint");
      if (!JointId || !JointId->IsString())
        throw Exception("invalid json value for \"Joint\"");
      TJointDef* Joint = FindJoint(JointId->Value(), "joint {} not found in model");
      // The reference is linked before its own FromJSON runs, so its arrays and matrix then come
      // from the element.
      TJointRefDef* Ref = LinkJoint(std::make_unique<TJointRefDef>(Joint, Controller(), false));
      Ref->FromJSON(AModel, Element->AsObject());
    }
  auto AddSkeletonById = [&](const std::string& AId) {
    if (!AModel)
      throw Exception("model not assigned in controller-mesh");
    AddSkeleton(std::make_unique<TJointRefDef>(FindJoint(AId, "skeleton joint {} not found in model"), Controller(), true));
  };
  // Both the single "Skeleton" key and the "Skeletons" array are read, so an id in both adds two
  // skeleton references.
  if (const TJSONValue* Single = AValue.GetValue("Skeleton"); Single && Single->IsString())
    AddSkeletonById(Single->Value());
  if (const TJSONValue* List = AValue.GetValue("Skeletons"); List && List->IsArray())
    for (const auto& Entry : List->AsArray())
      if (Entry->IsString())
        AddSkeletonById(Entry->Value());
  FBindShapeMatrix = ReadJSONMatrix(AValue, "BindShapeMatrix", FBindShapeMatrix);
  // Present poses replace all old ones. A non-string entry still takes a position, so the poses
  // stay aligned with the linked joints by index.
  if (Poses) {
    FBindPoses.clear();
    for (const auto& Element : *Poses)
      FBindPoses.push_back(StrToMatrix3D(Element->IsString() ? Element->Value() : std::string()));
  }
}

} // namespace Vorlane
