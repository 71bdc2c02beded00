/*
 * Builds a joint's subtree from a joint definition, linking each child joint into the armature's
 * joint map and the model, and keeps per controller slot (0 to 15) three matrices: local bind,
 * inverse bind and current offset. LoadFromDefinition fills the local binds that
 * CalculateInverseBindTransformMatrix may fall back on, and the inverse binds it stores are what
 * PrepareSkinAnimationStep multiplies by the current pose, so the three must run in that order.
 * ApplyJointInfoToArmature writes each joint's vertex weights into a vertex joints list. The file
 * also draws the joint indicators and wires up joint copies.
 */
#include "Vorlane.Joint.h"

#include "Vorlane.Armature.h"
#include "Vorlane.Scene.Lines.h"

#include "Vorlane.DefTypes.Mesh.h"
#include "Vorlane.DefTypes.Utils.h"

#include "Vorlane.Platform.Log.h"

#include <fmt/format.h>

#include <algorithm>

namespace Vorlane {

// Registers the class with its three indicator properties and a factory that creates a joint under
// the given owner.
VORLANE_DEFINE_CLASS(TVorlaneJoint, TVorlaneTransform, "Vorlane.Joint") {
  VORLANE_PROPERTY(ShowJoint);
  VORLANE_PROPERTY(JointRenderColor, TMemberVisibility::mvPublished, AlphaColorTypeInfo());
  VORLANE_PROPERTY(JointRenderSize);
  B.Factory([](TComponent* AOwner) -> std::unique_ptr<TObject> { return Create<TVorlaneJoint>(AOwner); });
}

// The matrices and the indicator settings are copied; the child joint list is the
// copy's own, filled as its children's copies join it.
VORLANE_DEFINE_FIELDS(TVorlaneJoint) {
  VORLANE_VALUE_FIELD(FLocalBindTransform);
  VORLANE_VALUE_FIELD(FInverseBindTransform);
  VORLANE_VALUE_FIELD(FCurrentOffsetMatrix);
  VORLANE_VALUE_FIELD(FSkinned);
  VORLANE_VALUE_FIELD(FShowJoint);
  VORLANE_VALUE_FIELD(FJointRenderColor);
  VORLANE_VALUE_FIELD(FJointRenderSize);
  VORLANE_CONTAINER_FIELD(FJoints, "TList<TVorlaneJoint>");
}

// Every slot starts as the identity, so a slot that no controller ever filled leaves skinning
// unchanged.
TVorlaneJoint::TVorlaneJoint(TComponent* AOwner) : TVorlaneTransform(AOwner) {
  FLocalBindTransform.fill(TMatrix3D::Identity());
  FInverseBindTransform.fill(TMatrix3D::Identity());
  FCurrentOffsetMatrix.fill(TMatrix3D::Identity());
  SetFrustumCullingCheck(false);
}

TVorlaneJoint::~TVorlaneJoint() { FJoints.clear(); }

void TVorlaneJoint::DoDuplicate(TComponent* ASource, TVorlaneDuplicator* ADuplicator) {
  TVorlaneTransform::DoDuplicate(ASource, ADuplicator);
  const auto* Source = dynamic_cast<const TVorlaneJoint*>(ASource);
  if (!Source)
    return;
  // Through the source's links: the copy's parent may be placed only once the whole
  // tree is copied. A parent or armature outside the copied tree lists nothing of it.
  if (auto* ParentJoint = dynamic_cast<TVorlaneJoint*>(Source->Parent()))
    ADuplicator->WhenCloned(ParentJoint, [this](TObject* AClone) {
      // The Copy != this test keeps a joint out of its own Joints list.
      if (auto* Copy = dynamic_cast<TVorlaneJoint*>(AClone); Copy && Copy != this)
        Copy->AddJoint(this);
    });
  // The copy is linked under the source's definition, so source and copy share one definition.
  const auto* JointDef = dynamic_cast<const TJointDef*>(Source->Def());
  if (TVorlaneArmature* Armature = Source->GetArmature(); Armature && JointDef)
    ADuplicator->WhenCloned(Armature, [this, JointDef](TObject* AClone) {
      if (auto* Copy = dynamic_cast<TVorlaneArmature*>(AClone))
        Copy->LinkJoint(JointDef, this);
    });
}

// On removal, both the entry for the going component and any entry that already reads null are
// erased.
void TVorlaneJoint::Notification(TComponent* AComponent, TOperation AOperation) {
  TVorlaneTransform::Notification(AComponent, AOperation);
  if (AOperation == TOperation::opRemove)
    std::erase_if(FJoints, [AComponent](const auto& AJoint) { return !AJoint || AJoint.Get() == AComponent; });
}

std::vector<TVorlaneJoint*> TVorlaneJoint::Joints() const { return LiveEntries(FJoints); }

// Walks up through parent joints until it meets an armature; any other parent class ends the walk
// with null.
TVorlaneArmature* TVorlaneJoint::GetArmature() const {
  if (auto* Armature = dynamic_cast<TVorlaneArmature*>(Parent()))
    return Armature;
  if (auto* Joint = dynamic_cast<TVorlaneJoint*>(Parent()))
    return Joint->GetArmature();
  return nullptr;
}

// Only the armature's root list counts, so a child joint returns false even though the armature's
// joint map holds it.
bool TVorlaneJoint::IsSkeletonRoot() const {
  const TVorlaneArmature* Armature = GetArmature();
  if (!Armature)
    return false;
  const auto Roots = Armature->Skeletons();
  return std::find(Roots.begin(), Roots.end(), this) != Roots.end();
}

// Recurses through Joints, so only joints added by AddJoint get the flag, not other child
// components.
void TVorlaneJoint::SetShowJoint(bool AValue) {
  FShowJoint = AValue;
  for (TVorlaneJoint* Joint : Joints())
    Joint->SetShowJoint(AValue);
}

void TVorlaneJoint::SetJointRenderColor(TAlphaColor AValue) {
  FJointRenderColor = AValue;
  for (TVorlaneJoint* Joint : Joints())
    Joint->SetJointRenderColor(AValue);
}

// Removes the armature's own placement: with the armature at translation (5,0,0) and the joint's
// absolute translation (5,2,0), the result is translation (0,2,0).
TMatrix3D TVorlaneJoint::GetSkeletonTransformMatrix() const {
  const TVorlaneArmature* Armature = GetArmature();
  return Armature ? AbsoluteMatrix() * Armature->AbsoluteMatrix().Inverse() : AbsoluteMatrix();
}

// A null controller gives -1; the getters turn an out-of-range slot into the identity, while the
// setters throw.
int TVorlaneJoint::Slot(const TControllerDef* ACtrl) { return ACtrl ? ACtrl->Index() : -1; }

TMatrix3D TVorlaneJoint::GetLocalBindTransform(const TControllerDef* AIndex) const {
  const int S = Slot(AIndex);
  return S >= 0 && S < 16 ? FLocalBindTransform[static_cast<std::size_t>(S)] : TMatrix3D::Identity();
}

TMatrix3D TVorlaneJoint::GetInverseBindTransform(const TControllerDef* AIndex) const {
  const int S = Slot(AIndex);
  return S >= 0 && S < 16 ? FInverseBindTransform[static_cast<std::size_t>(S)] : TMatrix3D::Identity();
}

TMatrix3D TVorlaneJoint::GetCurrentOffsetMatrix(const TControllerDef* AIndex) const {
  const int S = Slot(AIndex);
  return S >= 0 && S < 16 ? FCurrentOffsetMatrix[static_cast<std::size_t>(S)] : TMatrix3D::Identity();
}

void TVorlaneJoint::SetLocalBindTransformMatrix(const TControllerDef* ACtrl, const TMatrix3D& AMatrix) {
  const int S = Slot(ACtrl);
  if (S < 0 || S >= 16)
    throw Exception("invalid controller index to set LocalBindTransform in HAnim joint - max. 16 controllers allowed");
  FLocalBindTransform[static_cast<std::size_t>(S)] = AMatrix;
}

void TVorlaneJoint::StoreInverseBind(const TControllerDef* ACtrl, const TMatrix3D& AMatrix) {
  const int S = Slot(ACtrl);
  if (S < 0 || S >= 16)
    throw Exception("invalid controller index to set InverseBindTransform in HAnim joint - max. 16 controllers allowed");
  FInverseBindTransform[static_cast<std::size_t>(S)] = AMatrix;
}

// Runs top-down, and each joint passes its global bind matrix on to its child components.
void TVorlaneJoint::CalculateInverseBindTransformMatrix(const TControllerDef* ACtrl,
                                                        const TMatrix3D& AParentBindTransform) {
  if (!ACtrl)
    return;
  const auto* Def = dynamic_cast<const TJointDef*>(this->Def());
  const TJointRefDef* Ref = Def ? ACtrl->GetJointRef(Def) : nullptr;
  const TSkinDef* Skin = ACtrl->Skin();
  TMatrix3D Global;
  // The file's inverse bind matrix is used only when the reference has one and either the skin's
  // bind shape is the identity or the joint has no armature. Otherwise the global bind is
  // composed, e.g. local translation (0,1,0) on parent global (0,2,0) gives (0,3,0), and its
  // inverse (0,-3,0) is stored.
  if (Ref && Ref->IsInvBindMatrixAvailable() && ((Skin && Skin->BindShapeMatrixIsIdentity()) || !GetArmature())) {
    StoreInverseBind(ACtrl, Ref->InvBindMatrix());
    Global = Ref->InvBindMatrix().Inverse();
  } else {
    Global = GetLocalBindTransform(ACtrl) * AParentBindTransform;
    StoreInverseBind(ACtrl, Global.Inverse());
  }
  for (int I = 0; I < ComponentCount(); ++I)
    if (auto* Joint = dynamic_cast<TVorlaneJoint*>(Components(I)))
      Joint->CalculateInverseBindTransformMatrix(ACtrl, Global);
}

void TVorlaneJoint::PrepareSkinAnimationStep(const TControllerDef* ACtrl) {
  const TMatrix3D Pose = GetSkeletonTransformMatrix();
  const TSkinDef* Skin = ACtrl ? ACtrl->Skin() : nullptr;
  const TTransformDef* Target = Skin ? Skin->GetTarget() : nullptr;
  const TMatrix3D TargetInverse = Target ? Target->Transform().Inverse() : TMatrix3D::Identity();
  // With the pose equal to the global bind and no skin target, the inverse bind cancels the pose
  // and the offset is the identity, so the vertices stay put.
  const TMatrix3D Offset = GetInverseBindTransform(ACtrl) * Pose * TargetInverse;
  const int S = Slot(ACtrl);
  if (S < 0 || S >= 16)
    throw Exception("invalid controller index to set CurrentOffsetMatrix in HAnim joint - max. 16 controllers allowed");
  FCurrentOffsetMatrix[static_cast<std::size_t>(S)] = Offset;
  // Descends only from a joint that was loaded from a joint definition.
  if (dynamic_cast<const TJointDef*>(Def()))
    for (TVorlaneJoint* Joint : Joints())
      Joint->PrepareSkinAnimationStep(ACtrl);
}

// Stores nothing itself; it only walks down the child joints.
void TVorlaneJoint::PrepareSkinAnimation() {
  for (TVorlaneJoint* Joint : Joints())
    Joint->PrepareSkinAnimation();
}

void TVorlaneJoint::ApplyJointInfoToArmature(const TControllerDef* ACtrl, TVertexJointsList* AVertices,
                                             TTransformDef* ATransform) {
  if (!ACtrl || !AVertices)
    return;
  auto* Def = const_cast<TJointDef*>(dynamic_cast<const TJointDef*>(this->Def()));
  if (const TJointRefDef* Ref = Def ? ACtrl->GetJointRef(Def) : nullptr) {
    // ATransform, when given, overrides the reference's own target; only a mesh target receives
    // weights.
    TTransformDef* Target = ATransform ? ATransform : Ref->GetTarget();
    if (!Target) {
      Log::d("TVorlaneJoint.ApplyJointInfoToArmature - target not set for reference-joint {}", Def->Id());
      // This early return also skips all the joints below this one.
      return;
    }
    if (const auto* Mesh = dynamic_cast<const TMeshDef*>(Target)) {
      const TVertexIndexMap& Map = Mesh->VertexIndexMap();
      // Surplus indices or weights are ignored: Indices {3,4} with Weights {0.5} weights only
      // vertex 3, by 0.5.
      const std::size_t Count = std::min(Ref->Indices.size(), Ref->Weights.size());
      for (std::size_t I = 0; I < Count; ++I) {
        const std::int32_t V = Ref->Indices[I];
        const float W = Ref->Weights[I];
        // Without a vertex index map the index must name a vertex directly; with a map, one index
        // expands to every mapped vertex, and unknown or out-of-range indices are skipped.
        if (Map.Count() == 0) {
          if (V < 0 || V >= AVertices->Count())
            throw Exception(fmt::format("invalid index on TVertexJointsList ({} / {}", I, AVertices->Count()));
          AVertices->GetItemPtr(V)->Add(Def, W);
        } else if (V >= 0 && Map.ContainsKey(static_cast<std::uint32_t>(V))) {
          for (std::uint32_t Mapped : Map.Items(static_cast<std::uint32_t>(V)))
            if (static_cast<std::int64_t>(Mapped) < AVertices->Count())
              AVertices->GetItemPtr(static_cast<int>(Mapped))->Add(Def, W);
        }
      }
    }
  }
  // Children are visited whether or not this joint had a reference in the controller.
  for (TVorlaneJoint* Joint : Joints()) {
    if (!Joint)
      throw Exception("failed to ApplyJointInfoToArmature - joint is empty");
    Joint->ApplyJointInfoToArmature(ACtrl, AVertices, ATransform);
  }
}

// A null or already listed joint is ignored; FreeNotification lets Notification take the joint out
// when it goes.
void TVorlaneJoint::AddJoint(TVorlaneJoint* AJoint) {
  if (AJoint && std::none_of(FJoints.begin(), FJoints.end(), [AJoint](const auto& AEntry) { return AEntry.Get() == AJoint; })) {
    FJoints.push_back(AJoint);
    AJoint->FreeNotification(this);
  }
}

// Searches depth-first, parent before its subtree, and never compares this joint itself.
TVorlaneJoint* TVorlaneJoint::FindJoint(const TJointDef* ADef) const {
  for (TVorlaneJoint* Joint : Joints()) {
    if (Joint->Def() == ADef)
      return Joint;
    if (TVorlaneJoint* Found = Joint->FindJoint(ADef))
      return Found;
  }
  return nullptr;
}

// Throws on a null definition. A qualified name set earlier is kept; the name is always rebuilt
// from the definition's id.
void TVorlaneJoint::LoadFromDefinition(const TJointDef* ADef) {
  if (!ADef)
    throw Exception("failed to load joint instance - definition missing");
  SetDef(const_cast<TJointDef*>(ADef));
  SetLocalTransformMatrix(ADef->Transform());
  if (QualifiedName().empty())
    SetQualifiedName(ADef->Id());
  SetName(SanitizeIdentifier(ADef->Id()));
  FSkinned = true;
  if (const TJointDef::TJoints* Children = ADef->Joints()) {
    // Looked up once for all children; with no armature the children are still built but neither
    // linked nor resolved in a model.
    TVorlaneArmature* Armature = GetArmature();
    auto* Model = Armature ? dynamic_cast<IVorlaneModel*>(Armature->Parent()) : nullptr;
    for (const auto& ChildDef : *Children) {
      auto Child = std::make_unique<TVorlaneJoint>(nullptr);
      Child->SetStored(false);
      // The child has no owner and is adopted here. Its parent is set before it loads, so its own
      // recursive load finds the armature.
      TVorlaneJoint* Raw = Adopt(std::move(Child));
      Raw->SetParent(this);
      Raw->LoadFromDefinition(ChildDef.get());
      AddJoint(Raw);
      // LinkJoint keeps the first joint for a definition, so a later duplicate definition entry
      // does not replace it.
      if (Armature)
        Armature->LinkJoint(ChildDef.get(), Raw);
      if (Model)
        Model->ResolvingSegment(ChildDef->Id(), Raw);
    }
  }
  // Every controller slot starts from the definition's own transform.
  if (const TArmatureDef* ArmatureDef = dynamic_cast<const TArmatureDef*>(ADef->GetOwnerRef()))
    for (const TControllerDef* Ctrl : ArmatureDef->Controllers())
      SetLocalBindTransformMatrix(Ctrl, ADef->Transform());
}

// The indicator is drawn before the transform's own rendering.
void TVorlaneJoint::Render() {
  RenderJoint(Context());
  TVorlaneTransform::Render();
}

// Does nothing unless ShowJoint is on and the context and its class are valid.
void TVorlaneJoint::RenderJoint(TContext3D* AContext) {
  if (!FShowJoint || !AContext || !AContext->ContextClass() || !AContext->ContextClass()->Valid())
    return;
  const TMatrix3D Saved = AContext->CurrentMatrix();
  // TRestore puts the saved matrix back on every exit, early return or exception; Saved is
  // declared first, so it outlives the reference.
  struct TRestore {
    TContext3D* Context;
    const TMatrix3D& Matrix;
    ~TRestore() { Context->SetMatrix(Matrix); }
  } Restore{AContext, Saved};
  // The identity matrix is needed because the cube and the line are placed at absolute positions.
  AContext->SetMatrix(TMatrix3D::Identity());
  const TVector3D Absolute = AbsolutePosition();
  const TPoint3D Here{Absolute.X, Absolute.Y, Absolute.Z};
  DrawWireCube(*AContext, Here, FJointRenderSize, 1, FJointRenderColor);
  // A line to the parent joint, except from the joints right below the skeleton root.
  const auto* JointDef = dynamic_cast<const TJointDef*>(Def());
  const TJointDef* ParentDef = JointDef ? JointDef->Parent() : nullptr;
  // A joint whose parent definition is itself a root (or that has none) draws no line.
  if (!ParentDef || !ParentDef->Parent())
    return;
  TVorlaneArmature* Armature = GetArmature();
  TVorlaneJoint* ParentJoint = Armature ? Armature->FindJoint(ParentDef) : nullptr;
  if (!ParentJoint)
    return;
  TContext3D* LineContext = Context();
  if (!LineContext)
    return;
  const TVector3D There = ParentJoint->AbsolutePosition();
  DrawLine(*LineContext, Here, {There.X, There.Y, There.Z}, 1, 0xFFFFFFFF);
}

// Each level indents four more spaces and walks child components; the controller count reads 0
// when the definition's owner is not an armature definition.
void TVorlaneJoint::DebugOut(const std::string& ATab) const {
  if (const auto* Def = dynamic_cast<const TJointDef*>(this->Def())) {
    const auto* Armature = dynamic_cast<const TArmatureDef*>(Def->GetOwnerRef());
    Log::d("{}{}\\n\\rCurrent=[{}][controllers={}]", ATab, QualifiedName(), Matrix3DToStr(Def->Transform()),
           Armature ? Armature->Controllers().size() : 0);
  }
  for (int I = 0; I < ComponentCount(); ++I)
    if (const auto* Joint = dynamic_cast<const TVorlaneJoint*>(Components(I)))
      Joint->DebugOut(ATab + "    ");
}

} // namespace Vorlane
