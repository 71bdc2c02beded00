/*
 * Builds the definitions and scene objects the animation tests share. The three Add helpers each
 * add one piece to a TModelDef and return raw pointers into it, so that definition must outlive
 * everything built from it. TRigScene::Build creates the loaded objects in a fixed order: mesh,
 * then manager, then armature, then clip. TRigScene::Of finds the same objects again in a copy by
 * scanning its components. PlayHalf needs a scene whose clip, manager and armature are all set.
 */
#include "Vorlane.AnimationTestRig.h"

namespace Vorlane {

VORLANE_DEFINE_CLASS(TRigTestModel, "Vorlane.Tests") {
  // The factory lets the class system create a TRigTestModel from its name and owner.
  B.Factory([](TComponent* AOwner) -> std::unique_ptr<TObject> { return Create<TRigTestModel>(AOwner); });
}
// Publishing Manager as an object field puts the model's manager link in its field table.
VORLANE_DEFINE_FIELDS(TRigTestModel) { VORLANE_OBJECT_FIELD(Manager); }

namespace Testing {

TMeshDef* AddBodyMeshDef(TModelDef& ADef, const TVertexBuffer& AVertices, const TIndexBuffer& AIndices) {
  auto Owned = std::make_unique<TMeshDef>(&ADef);
  TMeshDef* Mesh = Owned.get();
  // The id "body" is the name the controller's link looks for. Without a control of that name,
  // loading the armature fails with "control `body` not found".
  Mesh->SetId("body");
  Mesh->SetVertices(&AVertices);
  Mesh->SetIndices(&AIndices);
  ADef.AddChild(std::move(Owned));
  return Mesh;
}

TLegDefs AddLegDefs(TModelDef& ADef, TMeshDef* AMesh, const TJointWeights& AHip, const TJointWeights& AKnee) {
  TLegDefs Leg;
  Leg.Armature = ADef.AddArmature(std::make_unique<TArmatureDef>(&ADef));
  Leg.Armature->SetRoot(std::make_unique<TJointDef>(Leg.Armature));
  Leg.Hip = Leg.Armature->Root();
  Leg.Hip->SetId("hip");
  auto Knee = std::make_unique<TJointDef>(Leg.Armature);
  Knee->SetId("knee");
  // The knee sits one unit above the hip, so its inverse bind transform is Move(0, -1, 0).
  Knee->SetTransform(Move(0, 1, 0));
  Leg.Knee = Leg.Hip->AddJoint(std::move(Knee));
  Leg.Controller = ADef.AddController(std::make_unique<TControllerDef>(AMesh));
  Leg.Controller->SetId("ctrl");
  Leg.Controller->SetSkin(std::make_unique<TSkinDef>(Leg.Controller));
  TSkinDef* Skin = Leg.Controller->Skin();
  Skin->AddSkeleton(std::make_unique<TJointRefDef>(Leg.Hip, Leg.Controller, true));
  for (const auto& [Joint, Weights] : {std::pair{Leg.Hip, &AHip}, std::pair{Leg.Knee, &AKnee}}) {
    // A joint with no indices is never linked to the skin. For example, passing {} for the knee
    // leaves only the hip skinning the mesh.
    if (Weights->Indices.empty())
      continue;
    TJointRefDef* Ref = Skin->LinkJoint(Joint);
    Ref->Indices = Weights->Indices;
    Ref->Weights = Weights->Weights;
  }
  // Without this link, loading the armature would not skin AMesh.
  Leg.Armature->AddController(Leg.Controller);
  return Leg;
}

TAnimationDef* AddJointClipDef(TModelDef& ADef, const std::string& AId, TJointDef* AJoint,
                               const std::string& AInterpolatorId, float ADuration, const TPoint3D& AFrom,
                               const TPoint3D& ATo) {
  TAnimationDef* Clip = ADef.AddEmptyAnimation(AId);
  auto* Stage = Clip->AddStage(std::make_unique<TAnimationStageDef>(Clip));
  Stage->SetId("stage");
  Stage->SetReference(AJoint);
  auto Inter = std::make_unique<TPoint3DInterpolatorDef>(Stage);
  Inter->SetId(AInterpolatorId);
  Inter->SetPath("Position.Point");
  Inter->SetDuration(ADuration);
  Inter->AddKey(0, AFrom);
  Inter->AddKey(1, ATo);
  Stage->AddInterpolator(std::move(Inter));
  return Clip;
}

TRigScene TRigScene::Build(TComponent* AOwner, TMeshDef* AMesh, TArmatureDef* AArmature, TAnimationDef* AClip) {
  TRigScene S;
  S.Model = CreateOwned<TRigTestModel>(AOwner);
  S.Mesh = CreateOwned<TVorlaneMesh>(S.Model);
  S.Mesh->SetParent(S.Model);
  S.Mesh->LoadFromDefinition(AMesh);
  S.Mesh->SetQualifiedName("body");
  S.Model->Manager = CreateOwned<TVorlaneAnimationManager>(S.Model);
  S.Armature = CreateOwned<TVorlaneArmature>(S.Model);
  S.Armature->SetParent(S.Model);
  S.Armature->LoadFromDefinition(AArmature);
  auto Clip = TVorlaneAnimation::CreateEx(S.Model->Manager);
  S.Clip = Clip.get();
  S.Clip->SetParent(S.Model);
  // A non-null result is the clip already stored under that id. The new clip then stays in the
  // local Clip and is freed as the exception unwinds.
  if (S.Model->Manager->AddAnimation(AClip->Id(), Clip) != nullptr)
    throw Exception("clip id taken");
  S.Clip->LoadFromAnimationDef(AClip);
  return S;
}

TRigScene TRigScene::Of(TRigTestModel* AModel, const std::string& AClipId) {
  TRigScene S;
  S.Model = AModel;
  for (int I = 0; I < AModel->ComponentCount(); ++I) {
    // If several meshes or armatures are present, the last one found wins.
    if (auto* Mesh = dynamic_cast<TVorlaneMesh*>(AModel->Components(I)))
      S.Mesh = Mesh;
    if (auto* Armature = dynamic_cast<TVorlaneArmature*>(AModel->Components(I)))
      S.Armature = Armature;
  }
  // A model without a manager, or an unknown id, leaves Clip null.
  S.Clip = AModel->Manager ? AModel->Manager->GetAnimation(AClipId) : nullptr;
  return S;
}

void TRigScene::PlayHalf() const {
  Model->Manager->PlayAnimation(Clip);
  // Resetting first makes the half-second step start from time 0, not from wherever the clip
  // stopped.
  Clip->ResetCaching();
  Clip->ProcessAnimationRemote(0, 0.5f);
  Armature->AnimateSkin(nullptr);
}

} // namespace Testing
} // namespace Vorlane
