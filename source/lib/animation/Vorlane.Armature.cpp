/*
 * Keeps the joint trees of a skinned model, a map from joint definitions to the joints made for
 * them, and the skinned meshes the joints deform. LoadFromDefinition builds the root joints from
 * the definition's root and from each controller's skin skeletons, then finds each controller's
 * target mesh and links it: vertex joints are generated and inverse bind transforms computed.
 * Render calls AnimateSkin, which prepares the joints for every controller and writes blended
 * vertex positions into the meshes' buffers. Notification drops freed roots and meshes, and
 * DoDuplicate rebuilds the lists against the clones through duplicator callbacks.
 */
#include "Vorlane.Armature.h"

#include "Vorlane.Animation.h"

#include "Vorlane.DefTypes.Utils.h"

#include "Vorlane.Platform.Log.h"
#include "Vorlane.Platform.SysUtils.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <unordered_map>

namespace Vorlane {

VORLANE_DEFINE_CLASS(TVorlaneArmature, TVorlaneTransform, "Vorlane.Armature") {
  VORLANE_PROPERTY(ShowJoints);
  VORLANE_PROPERTY(JointsRenderColor, TMemberVisibility::mvPublished, AlphaColorTypeInfo());
  B.Factory([](TComponent* AOwner) -> std::unique_ptr<TObject> { return Create<TVorlaneArmature>(AOwner); });
}

namespace {
// Shared by all armatures and post-incremented in the constructor, so the first armature gets
// index 0 and each later one the next number, even when constructed on different threads.
std::atomic<int> GArmatureCount{0};
} // namespace

// A copy is a new armature with its own number; its lists refer to the copies of the
// source's joints and meshes (DoDuplicate).
VORLANE_DEFINE_FIELDS(TVorlaneArmature) {
  VORLANE_UNTYPED_FIELD(ArmatureIndex);
  VORLANE_CONTAINER_FIELD(FSkeletons, "TList<TVorlaneTransform>");
  VORLANE_CONTAINER_FIELD(FMeshes, "TList<TVorlaneMesh>");
  VORLANE_CONTAINER_FIELD(FJointMap, "TDictionary<TJointDef,TVorlaneJoint>");
}

TVorlaneArmature::TVorlaneArmature(TComponent* AOwner) : TVorlaneTransform(AOwner) {
  ArmatureIndex = GArmatureCount++;
  SetFrustumCullingCheck(false);
}

TVorlaneArmature::~TVorlaneArmature() {
  FSkeletons.clear();
  FJointMap.clear();
  FMeshes.clear();
}

void TVorlaneArmature::Notification(TComponent* AComponent, TOperation AOperation) {
  TVorlaneTransform::Notification(AComponent, AOperation);
  // Only removals matter; the joint map is not pruned here and its entries simply read null once
  // their joint is gone.
  if (AOperation != TOperation::opRemove)
    return;
  // A joint or mesh reads null once its end has begun: those entries go.
  std::erase_if(FSkeletons, [AComponent](const auto& AJoint) { return !AJoint || AJoint.Get() == AComponent; });
  std::erase_if(FMeshes, [AComponent](const auto& AMesh) { return !AMesh || AMesh.Get() == AComponent; });
}

std::vector<TVorlaneJoint*> TVorlaneArmature::Skeletons() const { return LiveEntries(FSkeletons); }

// Keeps only entries that implement the skinned-mesh interface; null entries fail the cast and are
// skipped.
std::vector<IVorlaneSkinnedMesh*> TVorlaneArmature::Meshes() const {
  std::vector<IVorlaneSkinnedMesh*> Result;
  for (TObject* Mesh : FMeshes)
    if (auto* Skinned = dynamic_cast<IVorlaneSkinnedMesh*>(Mesh))
      Result.push_back(Skinned);
  return Result;
}

bool TVorlaneArmature::ShowJoints() const {
  const auto Roots = Skeletons();
  // True as soon as any one root shows its joints; the setter below writes the value to every
  // root.
  return std::any_of(Roots.begin(), Roots.end(), [](const TVorlaneJoint* AJoint) { return AJoint->ShowJoint(); });
}

void TVorlaneArmature::SetShowJoints(bool AValue) {
  for (TVorlaneJoint* Root : Skeletons())
    Root->SetShowJoint(AValue);
}

TAlphaColor TVorlaneArmature::JointsRenderColor() const {
  const auto Roots = Skeletons();
  // Reads the first root only; with no roots the fixed default is returned, and the setter then
  // changes nothing.
  return Roots.empty() ? 0xFFFFFFFF : Roots.front()->JointRenderColor();
}

void TVorlaneArmature::SetJointsRenderColor(TAlphaColor AValue) {
  for (TVorlaneJoint* Root : Skeletons())
    Root->SetJointRenderColor(AValue);
}

// Each callback runs once the duplicator has cloned the matching source object, so the copy's
// lists refer to clones rather than to the source's joints and meshes.
void TVorlaneArmature::DoDuplicate(TComponent* ASource, TVorlaneDuplicator* ADuplicator) {
  TVorlaneTransform::DoDuplicate(ASource, ADuplicator);
  const auto* Source = dynamic_cast<const TVorlaneArmature*>(ASource);
  if (!Source)
    return;
  for (TVorlaneJoint* Root : Source->Skeletons())
    ADuplicator->WhenCloned(Root, [this](TObject* AClone) {
      auto* Copy = dynamic_cast<TVorlaneJoint*>(AClone);
      // Skips clones that are not joints and clones already listed, so no root is added twice.
      if (!Copy || std::any_of(FSkeletons.begin(), FSkeletons.end(), [Copy](const auto& AJoint) { return AJoint.Get() == Copy; }))
        return;
      FSkeletons.push_back(Copy);
      Copy->FreeNotification(this);
    });
  for (const auto& [Def, Joint] : Source->FJointMap)
    if (Joint && Def)
      ADuplicator->WhenCloned(Joint, [this, JointDef = Def](TObject* AClone) {
        // The definition is checked again because the callback may run after that definition was
        // freed.
        if (JointDef)
          LinkJoint(JointDef, dynamic_cast<TVorlaneJoint*>(AClone));
      });
  for (TObject* Object : Source->FMeshes)
    if (Object)
      ADuplicator->WhenCloned(Object, [this](TObject* AClone) {
        // Clones that are not skinned meshes are left out of the copy's mesh list.
        if (!dynamic_cast<IVorlaneSkinnedMesh*>(AClone))
          return;
        FMeshes.push_back(AClone);
        if (auto* Component = dynamic_cast<TComponent*>(AClone))
          Component->FreeNotification(this);
      });
}

// The armature must sit directly under the model: with no parent it returns null, and under a
// parent of any other class it raises EInvalidCast.
IVorlaneModel* TVorlaneArmature::ParentModel() const {
  if (!Parent())
    return nullptr;
  auto* Model = dynamic_cast<IVorlaneModel*>(Parent());
  if (!Model)
    throw EInvalidCast("Invalid class typecast");
  return Model;
}

// The first link for a definition wins; later calls for the same definition are ignored. A null
// joint is still recorded.
void TVorlaneArmature::LinkJoint(const TJointDef* ADef, TVorlaneJoint* AJoint) {
  if (!FindJoint(ADef)) {
    FJointMap.emplace_back(ADef, AJoint);
    if (AJoint)
      AJoint->FreeNotification(this);
  }
}

// Linear search. A definition whose joint has been freed yields null, just like an unknown
// definition.
TVorlaneJoint* TVorlaneArmature::FindJoint(const TJointDef* ADef) const {
  for (const auto& [Def, Joint] : FJointMap)
    if (Def && Def.Get() == ADef)
      return Joint.Get();
  return nullptr;
}

void TVorlaneArmature::CalculateInverseBindTransformMatrix(const TControllerDef* ACtrl) {
  for (TVorlaneJoint* Root : Skeletons())
    Root->CalculateInverseBindTransformMatrix(ACtrl, TMatrix3D::Identity());
}

// The joint has no component owner at first and is not streamed; Adopt hands it to this armature.
// It is linked before it loads, so the definition already maps to it while its tree loads.
TVorlaneJoint* TVorlaneArmature::CreateRoot(const TJointDef* ADef) {
  auto Joint = std::make_unique<TVorlaneJoint>(nullptr);
  Joint->SetStored(false);
  TVorlaneJoint* Raw = Adopt(std::move(Joint));
  Raw->SetParent(this);
  LinkJoint(ADef, Raw);
  Raw->LoadFromDefinition(ADef);
  FSkeletons.push_back(Raw);
  return Raw;
}

// A null definition returns quietly; a definition of the wrong class raises.
void TVorlaneArmature::LoadFromDefinition(const TCustomDef* ADef) {
  const auto* Def = dynamic_cast<const TArmatureDef*>(ADef);
  if (!ADef)
    return;
  if (!Def)
    throw EInvalidCast("Invalid class typecast");
  SetDef(const_cast<TArmatureDef*>(Def));
  SetLocalTransformMatrix(Def->Transform());
  // An existing qualified name is kept, but the component name is always taken from the sanitised
  // definition id.
  if (QualifiedName().empty())
    SetQualifiedName(Def->Id());
  SetName(SanitizeIdentifier(Def->Id()));
  auto* LoadedModel = ParentModel();
  if (LoadedModel)
    LoadedModel->ResolvingSegment(Def->Id(), this);
  // Every joint of the tree is shown, whether a skin uses it or not: a clip may move
  // any of them, and a skin that changes must not take joints out of the view.
  if (Def->Root()) {
    TVorlaneJoint* Root = CreateRoot(Def->Root());
    if (LoadedModel)
      LoadedModel->ResolvingSegment(Def->Root()->Id(), Root);
  } else if (Def->Controllers().empty()) {
    Log::d("armature definition `{}` without controller or root joint", Def->Id());
  }
  // When the parent is not a control, Found stays null and every controller below raises.
  auto* Model = dynamic_cast<TVorlaneControl*>(Parent());
  for (const TControllerDef* Ctrl : Def->Controllers()) {
    std::vector<TVorlaneJoint*> Roots;
    if (const TSkinDef* Skin = Ctrl->Skin())
      for (const TJointRefDef* Ref : Skin->Skeletons()) {
        if (!Ref || !Ref->Joint())
          continue;
        // A joint of the tree is shown already (a root an earlier controller made
        // carries this controller's weights too); a joint of another armature's tree
        // becomes a root of its own here.
        TVorlaneJoint* Root = FindJoint(Ref->Joint());
        if (!Root)
          Root = CreateRoot(Ref->Joint());
        if (std::find(Roots.begin(), Roots.end(), Root) == Roots.end())
          Roots.push_back(Root);
      }
    // A controller without a target searches for an empty id.
    const std::string TargetId = Ctrl->Target() ? Ctrl->Target()->Id() : std::string();
    TComponent* Found = Model ? Model->FindControlByDeepSearch(TargetId) : nullptr;
    if (!dynamic_cast<TVorlaneTransform*>(Found)) {
      if (LoadedModel)
        LoadedModel->DebugOut(true);
      throw Exception(fmt::format("failed to link target to armature - control `{}` not found", TargetId));
    }
    auto* Mesh = dynamic_cast<IVorlaneSkinnedMesh*>(Found);
    // A target that is a transform but not a skinned mesh skips this controller; any roots created
    // for it stay in the armature.
    if (!Mesh)
      continue;
    const TVertexBuffer* Own = Mesh->SkinnedVertices();
    const std::vector<IVorlaneSkinnedMesh*> Subs = Mesh->SkinnedSubMeshes();
    // A mesh without sub-meshes, or one with a non-empty vertex buffer of its own, is linked
    // itself. Otherwise each sub-mesh is linked with its own definition as the transform, and
    // inverse binds are always computed.
    if (Subs.empty() || (Own && Own->Length() > 0)) {
      // A mesh that brought its own vertex joints is bound already: its joints keep
      // the inverse bind transforms they have.
      if (LinkMesh(Ctrl, Mesh, Roots, nullptr))
        CalculateInverseBindTransformMatrix(Ctrl);
    } else {
      for (IVorlaneSkinnedMesh* Sub : Subs)
        LinkMesh(Ctrl, Sub, Roots, Sub->SkinnedMeshDef());
      CalculateInverseBindTransformMatrix(Ctrl);
    }
  }
}

// Lists the mesh and asks to be told when it is freed, even when it already has vertex joints. In
// that case it returns false and nothing is generated.
bool TVorlaneArmature::LinkMesh(const TControllerDef* ACtrl, IVorlaneSkinnedMesh* AMesh,
                                const std::vector<TVorlaneJoint*>& ARoots, TTransformDef* ATransform) {
  if (auto* Object = dynamic_cast<TObject*>(AMesh))
    FMeshes.push_back(Object);
  if (auto* Component = dynamic_cast<TComponent*>(AMesh))
    Component->FreeNotification(this);
  if (AMesh->VertexJoints())
    return false;
  AMesh->GenerateVertexJoints(ACtrl, TMatrix3D::Identity());
  if (TVertexJointsList* List = AMesh->VertexJoints())
    for (TVorlaneJoint* Root : ARoots)
      Root->ApplyJointInfoToArmature(ACtrl, List, ATransform);
  return true;
}

void TVorlaneArmature::PrepareSkinAnimation() {
  for (TVorlaneJoint* Root : Skeletons())
    Root->PrepareSkinAnimation();
}

void TVorlaneArmature::PrepareSkinAnimationStep(const TControllerDef* ACtrl) {
  for (TVorlaneJoint* Root : Skeletons())
    Root->PrepareSkinAnimationStep(ACtrl);
}

// Four cases. A cacheable clip whose buffers are ready skips the pass, and so does a stopped clip
// that is not cacheable. A cacheable clip still buffering is skinned even while stopped. With no
// current clip, skinning runs with the transform on and set to identity.
void TVorlaneArmature::AnimateSkin(const TVorlaneMeshBuffers* AMeshBuffers) {
  TVorlaneAnimation* Current = nullptr;
  if (auto* Model = ParentModel())
    if (auto* Manager = dynamic_cast<TVorlaneAnimationManager*>(Model->AnimationManager()))
      Current = Manager->GetCurrent();
  if (Current) {
    const TAnimationDef* Def = Current->Def();
    if (Def && Def->IsCacheable() && Def->BufferingState() == TAnimationBufferingState::Ready)
      return; // the meshes draw the cached frame
    if ((!Def || !Def->IsCacheable()) && !Current->IsRunning())
      return;
  }
  if (FMeshes.empty())
    return;
  if (const auto* Def = dynamic_cast<const TArmatureDef*>(this->Def()))
    for (const TControllerDef* Ctrl : Def->Controllers())
      PrepareSkinAnimationStep(Ctrl);
  const bool UseTransform = Current ? Current->UseTransform() : true;
  const TMatrix3D Transform = Current ? Current->TransformMatrix() : TMatrix3D::Identity();

  for (IVorlaneSkinnedMesh* Mesh : Meshes()) {
    TVertexBuffer* Target = nullptr;
    if (AMeshBuffers)
      if (auto It = AMeshBuffers->find(Mesh->SkinnedMeshDef()); It != AMeshBuffers->end())
        Target = It->second;
    if (!Target)
      Target = Mesh->SkinnedVertices();
    const TVertexJointsList* List = Mesh->VertexJoints();
    if (!List || !Target || Target->Length() == 0)
      continue;
    // The controller's index selects the offset matrix. Without a controller the slot is -1, and
    // any slot outside 0 to 15 uses identity. A freed joint maps to null, and its weights move
    // nothing.
    const int Slot = List->Controller() ? List->Controller()->Index() : -1;
    // The offset matrix of every joint, looked up once per pass.
    std::unordered_map<const TJointDef*, const TMatrix3D*> Offsets;
    Offsets.reserve(FJointMap.size());
    // Static so that the address stored in the map stays valid.
    static const TMatrix3D Identity = TMatrix3D::Identity();
    for (const auto& [Def, Joint] : FJointMap)
      if (Def)
        Offsets.emplace(Def.Get(), Joint ? (Slot >= 0 && Slot < 16 ? &Joint->CurrentOffsetMatrixAt(Slot) : &Identity) : nullptr);
    for (int J = 0; J < List->Count(); ++J) {
      const TVertexJoints* Record = List->GetItemPtr(J);
      const TPoint3D P = Record->Position;
      double Sum = 0;
      double X = 0, Y = 0, Z = 0, W = 0;
      for (int I = 0; I < Record->JointsCount; ++I) {
        const float Weight = Record->WeightsArray[static_cast<std::size_t>(I)];
        // Sum is rounded to float after every addition, so the exact test against 1.0 sees the
        // float total of the weights. Weights of skipped joints still count toward it.
        Sum = static_cast<float>(Sum + Weight);
        // A joint freed since the table was made moves the vertex no more.
        const TJointDef* Joint = Record->JointsArray[static_cast<std::size_t>(I)].Get();
        if (!Joint)
          continue;
        const auto Found = Offsets.find(Joint);
        if (Found == Offsets.end())
          throw EListError("Item not found");
        if (!Found->second)
          continue;
        const TMatrix3D& M = *Found->second;
        X += Weight * (static_cast<double>(P.X) * M.m11 + static_cast<double>(P.Y) * M.m21 + static_cast<double>(P.Z) * M.m31 + M.m41);
        Y += Weight * (static_cast<double>(P.X) * M.m12 + static_cast<double>(P.Y) * M.m22 + static_cast<double>(P.Z) * M.m32 + M.m42);
        Z += Weight * (static_cast<double>(P.X) * M.m13 + static_cast<double>(P.Y) * M.m23 + static_cast<double>(P.Z) * M.m33 + M.m43);
        W += Weight * (static_cast<double>(P.X) * M.m14 + static_cast<double>(P.Y) * M.m24 + static_cast<double>(P.Z) * M.m34 + M.m44);
      }
      TPoint3D Skinned = P;
      // Example: weights 0.5 and 0.25 give Sum 0.75 and Rest 0.25. With affine offsets, W is 0.75,
      // so the blend is divided by 0.75 and a quarter of the bind position is added. With no
      // joints or a zero sum, the vertex keeps its bind position.
      if (Record->JointsCount > 0 && Sum != 0) {
        if (Sum == 1.0) {
          Skinned = {static_cast<float>(X), static_cast<float>(Y), static_cast<float>(Z)};
        } else {
          // Other sums: the blend normalised by its weight, plus the rest of the bind position.
          const double Rest = 1.0 - Sum;
          const double Divisor = W != 0 ? W : 1.0;
          Skinned = {static_cast<float>(X / Divisor + Rest * P.X), static_cast<float>(Y / Divisor + Rest * P.Y),
                     static_cast<float>(Z / Divisor + Rest * P.Z)};
        }
      }
      // The clip's transform is applied after skinning, including to vertices left at their bind
      // position.
      if (UseTransform)
        Skinned = Skinned * Transform;
      // The joint list must not be longer than the target buffer; the first vertex past its end
      // raises.
      if (J >= Target->Length())
        throw EArgumentOutOfRangeException("Argument out of range");
      Target->SetVertices(J, Skinned);
    }
  }
}

void TVorlaneArmature::Render() {
  TVorlaneTransform::Render();
  AnimateSkin(nullptr);
}

// Prints the qualified name, then each root's tree indented by four spaces.
void TVorlaneArmature::DebugOut() const {
  Log::d("Armature::{}", QualifiedName());
  for (const TVorlaneJoint* Root : Skeletons())
    Root->DebugOut("    ");
}

} // namespace Vorlane
