// Lifetime harness over the model-definition graph. It finds every object of a model
// by walking the graph's own structure (children, the model's lists, armature roots and
// joints, controllers and skins, materials and their textures, animations and their
// stages), so a class that joins one of these later is covered as it is. Each object
// is then taken away, on a fresh copy of the graph, by every public route its holder
// offers (freed, removed from its list, or replaced through a setter), and what is left
// is used: every reference must still name a member of the model, the model must write,
// read back, and write the same text again.

#include "Vorlane.Assets.h"
#include "Vorlane.DefTypes.Model.h"
#include "Vorlane.DefTypes.Skin.h"
#include "Vorlane.DefTypes.TestHelpers.h"

#include "Vorlane.Platform.FreeLater.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

namespace Vorlane {
namespace {

using Testing::ParseObject;

bool FullRun() {
  const char* Value = std::getenv("VORLANE_LIFETIME_FULL");
  return Value && std::string_view(Value) == "1";
}

// ---- The graph ----------------------------------------------------------------------

TJointDef* AddJoint(TArmatureDef* AArmature, TJointDef* AParent, const std::string& AId) {
  auto Joint = std::make_unique<TJointDef>(AArmature);
  Joint->SetId(AId);
  if (!AParent) {
    TJointDef* Raw = Joint.get();
    AArmature->SetRoot(std::move(Joint));
    return Raw;
  }
  return AParent->AddJoint(std::move(Joint));
}

TMeshDef* AddMesh(TTransformDef* AParent, const std::string& AId) {
  auto Mesh = std::make_unique<TMeshDef>(AParent);
  Mesh->SetId(AId);
  TMeshDef* Raw = Mesh.get();
  AParent->AddChild(std::move(Mesh));
  return Raw;
}

TControllerDef* AddSkinController(TModelDef& AModel, TTransformDef* ATarget, const std::string& AId,
                                  const std::vector<TJointDef*>& AJoints) {
  TControllerDef* Ctrl = AModel.AddController(std::make_unique<TControllerDef>(ATarget));
  Ctrl->SetId(AId);
  Ctrl->SetSkin(std::make_unique<TSkinDef>(Ctrl));
  TSkinDef* Skin = Ctrl->Skin();
  Skin->SetId(AId + "_skin");
  for (TJointDef* Joint : AJoints) {
    TJointRefDef* Ref = Skin->LinkJoint(Joint);
    Ref->Weights = {0.5f};
    Ref->Indices = {0};
    Skin->AdjustBindPosesArrayLength(Ref->LinkIndex());
  }
  Skin->AddSkeleton(std::make_unique<TJointRefDef>(AJoints.front(), Ctrl, true));
  for (TJointDef* Joint : AJoints)
    if (auto* Armature = dynamic_cast<TArmatureDef*>(Joint->GetOwnerRef()))
      Armature->AddController(Ctrl);
  return Ctrl;
}

// An armature placed in the tree without owner; it reads back owned by its parent.
const std::string kOwnerless = "ownerless";

/// The text a read gives for AText: a definition placed without owner is read back
/// owned by its parent.
std::string AsRead(std::string AText, const TModelDef& AModel) {
  const std::string Pair = R"("Id":")" + kOwnerless + R"(","Owner":null)";
  const auto At = AText.find(Pair);
  if (At == std::string::npos)
    return AText;
  const auto* Armature = dynamic_cast<const TTransformDef*>(
      const_cast<TModelDef&>(AModel).FindDefById(kOwnerless));
  if (!Armature || !Armature->TreeParent())
    return AText;
  AText.replace(At, Pair.size(), R"("Id":")" + kOwnerless + R"(","Owner":")" + Armature->TreeParent()->Id() + "\"");
  return AText;
}

/// The model, and what its meshes show from outside it: a material of a library model
/// and one made without a model. The model goes first, as it is declared last.
struct TGraph {
  std::unique_ptr<TModelDef> Library;
  std::unique_ptr<TMaterialDef> Loose;
  std::unique_ptr<TModelDef> Model;
  /// The outside materials still alive: references to them are not dangling.
  TDefSet Outside() const {
    TDefSet Result;
    if (Library)
      AddDefinitionsTo(*Library, Result);
    if (Loose)
      Result.insert(Loose.get());
    return Result;
  }
};

/// A model with an armature in its list and one in its tree, skins, lights and cameras
/// owned by a controller, a joint and a mesh, materials with textures (one layered),
/// animations with stages, definitions nested outside the tree (below joints, lights
/// and cameras), parts made for a draft holder and added to the model's, and meshes
/// that show materials from outside the model. AScale widens it: more meshes, joints
/// and holders.
TGraph BuildGraph(int AScale) {
  TGraph Graph;
  Graph.Model = std::make_unique<TModelDef>();
  TModelDef& M = *Graph.Model;
  M.SetId("m");
  // Drafts the parts below are made for; they go before the graph is used.
  auto DraftModel = std::make_unique<TModelDef>();
  auto DraftMaterial = std::make_unique<TMaterialDef>(nullptr, "draft");
  auto DraftAnimation = std::make_unique<TAnimationDef>(DraftModel.get());
  auto DraftStage = std::make_unique<TAnimationStageDef>(DraftAnimation.get());

  // Two textures share one asset, which the model owns (as a read makes them).
  auto WoodOwned = std::make_unique<TMaterialDef>(&M);
  const std::string Asset = R"({"Type":"TVorlaneTextureAsset","Id":"{00000000-0000-0000-0000-000000000001}",)"
                            R"("Filename":"wood.png"})";
  WoodOwned->FromJSON(&M, *ParseObject(R"({"Id":"wood","Textures":[{"Asset":)" + Asset +
                                       R"(},{"Channel":4,"Asset":)" + Asset + "}]}"));
  TMaterialDef* Wood = M.AddMaterial("wood", std::move(WoodOwned));
  Wood->AddTexture(std::make_unique<TTextureDef>(DraftMaterial.get(), TColorChannelDef::Specular, nullptr, false))
      ->SetId("shine");
  TMaterialDef* Layers = M.AddMaterial("layers", std::make_unique<TMaterialDef>(&M, "layers"));
  Layers->Kind = TMaterialDefKind::mkLayered;
  Layers->AddLayeredMaterial(std::make_unique<TMaterialDef>(&M))->Diffuse = TAlphaColorF{1, 0, 0, 1};

  // Handed to the model without an owner: the model's list is all it has.
  TArmatureDef* Arm = M.AddArmature(std::make_unique<TArmatureDef>());
  Arm->SetId("arm");
  TJointDef* Hip = AddJoint(Arm, nullptr, "hip");
  std::vector<TJointDef*> Spine{AddJoint(Arm, Hip, "spine0")};
  for (int I = 1; I < AScale; ++I)
    Spine.push_back(AddJoint(Arm, Spine.back(), "spine" + std::to_string(I)));

  std::vector<TMeshDef*> Bodies, Hands;
  for (int I = 0; I < AScale; ++I) {
    TMeshDef* Body = AddMesh(&M, "body" + std::to_string(I));
    Body->SetMaterialReference(Wood);
    TMeshDef* Hand = AddMesh(Body, "hand" + std::to_string(I));
    Hand->SetMaterialReference(Layers);
    auto Segment = std::make_unique<TSegmentDef>(&M);
    Segment->SetId("copy" + std::to_string(I));
    Segment->SetReferenceId(Hand->Id());
    Segment->SetReference(Hand);
    M.AddChild(std::move(Segment));
    Bodies.push_back(Body);
    Hands.push_back(Hand);
  }

  // An armature placed in the tree, under the first body.
  auto PlacedOwned = std::make_unique<TArmatureDef>(Bodies[0]);
  TArmatureDef* Placed = PlacedOwned.get();
  Placed->SetId("placed");
  Bodies[0]->AddChild(std::move(PlacedOwned));
  TJointDef* Tail = AddJoint(Placed, nullptr, "tail");
  TJointDef* Tip = AddJoint(Placed, Tail, "tip");
  // A light that stands in the tree, below a hand.
  auto TreeLight = std::make_unique<TLightDef>(Hands[0]);
  TreeLight->SetId("lamp");
  Hands[0]->AddChild(std::move(TreeLight));

  std::vector<TControllerDef*> Controllers;
  for (int I = 0; I < AScale; ++I) {
    Controllers.push_back(AddSkinController(M, Bodies[static_cast<std::size_t>(I)], "cbody" + std::to_string(I),
                                            {Hip, Spine[static_cast<std::size_t>(I)]}));
    Controllers.push_back(
        AddSkinController(M, Hands[static_cast<std::size_t>(I)], "chand" + std::to_string(I), {Spine.back()}));
  }
  Placed->AddController(Controllers.front());
  // A skin on the placed armature's joints.
  Controllers.push_back(AddSkinController(M, Hands[0], "ctail", {Tail, Tip}));

  // Lights and cameras owned by a controller, a joint and a mesh.
  const std::vector<std::pair<std::string, TCustomDef*>> Owners{
      {"ctrl", Controllers.front()}, {"joint", Spine.front()}, {"mesh", Hands.back()}, {"placed_joint", Tip}};
  for (const auto& [Name, Owner] : Owners) {
    TLightDef* Light = M.AddLight(std::make_unique<TLightDef>(Owner));
    Light->SetId("light_" + Name);
    TCameraDef* Camera = M.AddCamera(std::make_unique<TCameraDef>(Owner));
    Camera->SetId("camera_" + Name);
  }

  // A light of the model's list without owner, with a child of its own that owns a
  // camera: the child is found through the light's list when it goes.
  TLightDef* Free = M.AddLight(std::make_unique<TLightDef>());
  Free->SetId("free");
  TMeshDef* Shade = AddMesh(Free, "shade");
  M.AddCamera(std::make_unique<TCameraDef>(Shade))->SetId("camera_shade");

  for (int I = 0; I < AScale; ++I) {
    // The first animation was made for a draft model, the first stage of each for a
    // draft animation, the first interpolator of each for a draft stage.
    TAnimationDef* Anim = I == 0 ? M.AddAnimation(std::make_unique<TAnimationDef>(DraftModel.get()))
                                 : M.AddEmptyAnimation("anim" + std::to_string(I));
    Anim->SetId("anim" + std::to_string(I));
    const std::vector<TCustomDef*> Refs{Spine[static_cast<std::size_t>(I)], Bodies[static_cast<std::size_t>(I)],
                                        Hands[static_cast<std::size_t>(I)], Tip};
    for (std::size_t K = 0; K < Refs.size(); ++K) {
      TAnimationStageDef* Stage =
          Anim->AddStage(std::make_unique<TAnimationStageDef>(K == 0 ? DraftAnimation.get() : Anim));
      Stage->SetId("stage" + std::to_string(I) + "_" + std::to_string(K));
      Stage->SetReference(Refs[K]);
      auto Move = std::make_unique<TPoint3DInterpolatorDef>(K == 0 ? DraftStage.get() : Stage);
      Move->SetId(Stage->Id() + "_move");
      Move->SetPath("Position.Point");
      Move->AddKey(0, TPoint3D{0, 0, 0});
      Move->AddKey(1, TPoint3D{1, 0, 0});
      Stage->AddInterpolator(std::move(Move));
    }
  }
  // Definitions nested outside the transform tree: a mesh hung from a joint (skinned,
  // owning a light), armatures below a light, a camera and a joint of another
  // armature, an armature placed without owner, and a mesh below a light that shows a
  // layer of the layered material.
  TMeshDef* Sword = AddMesh(Hip, "sword");
  Controllers.push_back(AddSkinController(M, Sword, "csword", {Spine.front()}));
  M.AddLight(std::make_unique<TLightDef>(Sword))->SetId("light_sword");
  const auto PlaceArmature = [&](TTransformDef* AParent, const std::string& AId, TCustomDef* AOwner) {
    auto Owned = std::make_unique<TArmatureDef>(AOwner);
    TArmatureDef* Raw = Owned.get();
    Raw->SetId(AId);
    AParent->AddChild(std::move(Owned));
    AddJoint(Raw, AddJoint(Raw, nullptr, AId + "_root"), AId + "_tip");
    return Raw;
  };
  TCameraDef* Eye = M.AddCamera(std::make_unique<TCameraDef>(&M));
  Eye->SetId("eye");
  TArmatureDef* OnLight = PlaceArmature(Free, "on_light", Free);
  TArmatureDef* OnCamera = PlaceArmature(Eye, "on_camera", Eye);
  TArmatureDef* OnJoint = PlaceArmature(Tip, "on_joint", Tip);
  TArmatureDef* Ownerless = PlaceArmature(Bodies.back(), kOwnerless, nullptr);
  OnJoint->AddController(Controllers.front());
  Controllers.push_back(AddSkinController(M, Hands.back(), "cnested",
                                          {OnLight->FindJointById("on_light_tip"), OnCamera->FindJointById("on_camera_root"),
                                           OnJoint->FindJointById("on_joint_tip")}));
  AddMesh(Ownerless->Root(), "ownerless_mesh");
  TMaterialDef* Coat = Layers->AddLayeredMaterial(std::make_unique<TMaterialDef>(&M, "coat"));
  M.RegisterMaterial(Coat); // as a read enters a layer with an id
  AddMesh(Shade, "lampshade")->SetMaterialReference(Coat);
  M.SetCurrentAnimation(M.FindAnimationById("anim0"));

  // Meshes that show a material of a library model and one made without a model.
  Graph.Library = std::make_unique<TModelDef>();
  Graph.Library->SetId("library");
  AddMesh(Bodies[0], "brass_mesh")
      ->SetMaterialReference(
          Graph.Library->AddMaterial("brass", std::make_unique<TMaterialDef>(Graph.Library.get(), "brass")));
  Graph.Loose = std::make_unique<TMaterialDef>(nullptr, "loose");
  AddMesh(Hands[0], "loose_mesh")->SetMaterialReference(Graph.Loose.get());
  return Graph;
}

// ---- Finding every object -------------------------------------------------------------

// How an object is held; the routes that take it away follow from this alone.
enum class THold {
  TreeChild, ModelLight, ModelCamera, ModelArmature, ModelController, ModelAnimation, ModelMaterial,
  ModelTextureAsset, ArmatureRoot, JointChild, ArmatureListsController, ControllerSkin, SkinLinkedJoint,
  SkinSkeleton, MeshMaterialRef, MaterialTexture, MaterialShader, LayeredSubMaterial, AnimationStage,
  StageInterpolator, OutsideLibrary, OutsideLoose
};

struct TNode {
  TObject* Object;
  THold How;
  TObject* Holder;
  std::string Name;
};

class TGraphWalk {
public:
  /// Also the holders of what the meshes show from outside the model, as nodes that
  /// are no members of it.
  explicit TGraphWalk(TGraph& AGraph) : TGraphWalk(*AGraph.Model) {
    if (AGraph.Library)
      FNodes.push_back({AGraph.Library.get(), THold::OutsideLibrary, nullptr, "the library model"});
    if (AGraph.Loose)
      FNodes.push_back({AGraph.Loose.get(), THold::OutsideLoose, nullptr, "the material made without a model"});
  }
  explicit TGraphWalk(TModelDef& AModel) : FModel(AModel) {
    VisitTransformParts(AModel);
    for (int I = 0; I < AModel.LightCount(); ++I)
      VisitTransform(AModel.GetLight(I), &AModel, THold::ModelLight);
    for (int I = 0; I < AModel.CameraCount(); ++I)
      VisitTransform(AModel.GetCamera(I), &AModel, THold::ModelCamera);
    if (const auto* Armatures = AModel.Armatures())
      for (const auto& Armature : *Armatures)
        VisitTransform(Armature.get(), &AModel, THold::ModelArmature);
    if (const auto* Controllers = AModel.Controllers())
      for (const auto& Ctrl : *Controllers)
        VisitController(Ctrl.get());
    for (const auto& Material : AModel.OwnedMaterials())
      VisitMaterial(Material.get(), &AModel, THold::ModelMaterial);
    if (const auto* Animations = AModel.Animations())
      for (const auto& Anim : *Animations) {
        Add(Anim.get(), THold::ModelAnimation, &AModel);
        for (const auto& Stage : Anim->Stages()) {
          Add(Stage.get(), THold::AnimationStage, Anim.get());
          for (const auto& Inter : Stage->Interpolators())
            Add(Inter.get(), THold::StageInterpolator, Stage.get());
        }
      }
    for (TVorlaneTextureAsset* Asset : AModel.TextureAssets())
      Add(Asset, THold::ModelTextureAsset, &AModel);
  }

  const std::vector<TNode>& Nodes() const noexcept { return FNodes; }
  /// Objects some list owns (references that lists hold are not members themselves).
  bool IsMember(const void* AObject) const { return AObject == &FModel || FMembers.contains(AObject); }
  template <class T>
  std::vector<T*> All() const {
    std::vector<T*> Result;
    for (const TNode& Node : FNodes)
      if (Node.How != THold::ArmatureListsController)
        if (auto* Object = dynamic_cast<T*>(Node.Object))
          Result.push_back(Object);
    return Result;
  }

private:
  void Add(TObject* AObject, THold AHow, TObject* AHolder) {
    std::string Name;
    // A list that only refers to its entries may hold a freed one: it is never read.
    if (AHow == THold::ArmatureListsController)
      Name = "a controller listed by " + static_cast<TCustomDef*>(AHolder)->Id();
    else if (const auto* Def = dynamic_cast<const TCustomDef*>(AObject))
      Name = std::string(Def->ClassName()) + " '" + Def->Id() + "'";
    else
      Name = "texture asset";
    FNodes.push_back({AObject, AHow, AHolder, Name});
    if (AHow != THold::ArmatureListsController)
      FMembers.insert(AObject);
  }

  void VisitTransformParts(TTransformDef& ADef) {
    if (const auto* Children = ADef.Children())
      for (const auto& Child : *Children)
        VisitTransform(Child.get(), &ADef, THold::TreeChild);
    if (auto* Mesh = dynamic_cast<TCustomMeshDef*>(&ADef); Mesh && Mesh->Material())
      Add(Mesh->Material(), THold::MeshMaterialRef, Mesh);
    if (auto* Armature = dynamic_cast<TArmatureDef*>(&ADef)) {
      if (Armature->Root())
        VisitTransform(Armature->Root(), Armature, THold::ArmatureRoot);
      for (TControllerDef* Ctrl : Armature->Controllers())
        Add(Ctrl, THold::ArmatureListsController, Armature);
    }
    if (auto* Joint = dynamic_cast<TJointDef*>(&ADef); Joint && Joint->Joints())
      for (const auto& Child : *Joint->Joints())
        VisitTransform(Child.get(), Joint, THold::JointChild);
  }

  void VisitTransform(TTransformDef* ADef, TObject* AHolder, THold AHow) {
    Add(ADef, AHow, AHolder);
    VisitTransformParts(*ADef);
  }

  void VisitController(TControllerDef* ACtrl) {
    Add(ACtrl, THold::ModelController, &FModel);
    TSkinDef* Skin = ACtrl->Skin();
    if (!Skin)
      return;
    VisitTransform(Skin, ACtrl, THold::ControllerSkin);
    for (const auto& Ref : Skin->LinkedJoints())
      Add(Ref.get(), THold::SkinLinkedJoint, Skin);
    for (TJointRefDef* Ref : Skin->Skeletons())
      if (!FMembers.contains(Ref))
        Add(Ref, THold::SkinSkeleton, Skin);
  }

  void VisitMaterial(TMaterialDef* AMaterial, TObject* AHolder, THold AHow) {
    Add(AMaterial, AHow, AHolder);
    if (const auto* Textures = AMaterial->Textures())
      for (const auto& Texture : *Textures)
        Add(Texture.get(), THold::MaterialTexture, AMaterial);
    if (const auto* Shaders = AMaterial->Shaders())
      for (const auto& Shader : *Shaders)
        Add(Shader.get(), THold::MaterialShader, AMaterial);
    if (const auto* Subs = AMaterial->Materials())
      for (const auto& Sub : *Subs)
        VisitMaterial(Sub.get(), AMaterial, THold::LayeredSubMaterial);
  }

  TModelDef& FModel;
  std::vector<TNode> FNodes;
  std::unordered_set<const void*> FMembers;
};

// ---- Routes that take an object away ------------------------------------------------

struct TRoute {
  std::string Name;
  std::function<void()> Run;
  // False where reading derives again what the route took away (a skin offers its
  // controller to the armature of its skeleton joints): the read-back text may differ.
  bool SameTextAfterRead = true;
};

TArmatureDef* ArmatureOfJoint(TJointDef* AJoint) {
  return dynamic_cast<TArmatureDef*>(AJoint->GetOwnerRef());
}

std::vector<TRoute> RoutesFor(const TNode& ANode, TGraph& AGraph) {
  TObject* Object = ANode.Object;
  TObject* Holder = ANode.Holder;
  switch (ANode.How) {
    case THold::TreeChild: {
      auto* Parent = static_cast<TTransformDef*>(Holder);
      auto* Child = static_cast<TTransformDef*>(Object);
      std::vector<TRoute> Routes{{"RemoveChild", [=] { Parent->RemoveChild(Child); }},
                                 {"parent's ClearChildren", [=] { Parent->ClearChildren(); }}};
      if (auto* MeshParent = dynamic_cast<TMeshDef*>(Parent))
        if (auto* Mesh = dynamic_cast<TMeshDef*>(Child))
          Routes.push_back({"RemoveMesh", [=] { MeshParent->RemoveMesh(Mesh); }});
      return Routes;
    }
    case THold::ModelController: {
      // A controller goes only with its target.
      auto* Ctrl = static_cast<TControllerDef*>(Object);
      TTransformDef* Target = Ctrl->Target();
      if (!Target || !Target->TreeParent())
        return {};
      return {{"its target's removal", [=] { Target->TreeParent()->RemoveChild(Target); }}};
    }
    case THold::ArmatureRoot:
    case THold::JointChild: {
      auto* Joint = static_cast<TJointDef*>(Object);
      TArmatureDef* Armature = ArmatureOfJoint(Joint);
      if (!Armature)
        return {};
      const std::string RootId = Armature->Root()->Id();
      std::vector<TRoute> Routes{{"SetRoot with a root of the same id",
                                  [=] {
                                    auto Root = std::make_unique<TJointDef>(Armature);
                                    Root->SetId(RootId);
                                    Armature->SetRoot(std::move(Root));
                                  }}};
      if (ANode.How == THold::ArmatureRoot) {
        Routes.push_back({"SetRoot(null)", [=] { Armature->SetRoot(nullptr); }});
        Routes.push_back({"SetRoot with another root", [=] {
                            auto Root = std::make_unique<TJointDef>(Armature);
                            Root->SetId("other");
                            Armature->SetRoot(std::move(Root));
                          }});
      }
      return Routes;
    }
    case THold::ArmatureListsController: {
      auto* Armature = static_cast<TArmatureDef*>(Holder);
      auto* Ctrl = static_cast<TControllerDef*>(Object);
      return {{"RemoveController", [=] { Armature->RemoveController(Ctrl); }, false}};
    }
    case THold::ControllerSkin: {
      auto* Ctrl = static_cast<TControllerDef*>(Holder);
      return {{"SetSkin(null)", [=] { Ctrl->SetSkin(nullptr); }},
              {"SetSkin with an empty skin", [=] { Ctrl->SetSkin(std::make_unique<TSkinDef>(Ctrl)); }}};
    }
    case THold::MeshMaterialRef: {
      auto* Mesh = static_cast<TCustomMeshDef*>(Holder);
      return {{"SetMaterial(null)", [=] { Mesh->SetMaterial(nullptr); }},
              {"SetMaterial with a new reference", [=] { Mesh->SetMaterial(std::make_unique<TMaterialRefDef>()); }}};
    }
    case THold::ModelMaterial: {
      auto* Model = static_cast<TModelDef*>(Holder);
      auto* Material = static_cast<TMaterialDef*>(Object);
      return {{"UnregisterMaterial", [=] { Model->UnregisterMaterial(Material); }}};
    }
    case THold::LayeredSubMaterial: {
      auto* Parent = static_cast<TMaterialDef*>(Holder);
      return {{"ClearLayeredMaterials", [=] { Parent->ClearLayeredMaterials(); }}};
    }
    case THold::MaterialTexture: {
      auto* Texture = static_cast<TTextureDef*>(Object);
      return {{"SetAssetRef(null)", [=] { Texture->SetAssetRef(nullptr); }}};
    }
    case THold::ModelTextureAsset: {
      auto* Model = static_cast<TModelDef*>(Holder);
      return {{"ClearTextureAssets", [=] { Model->ClearTextureAssets(); }}};
    }
    case THold::AnimationStage: {
      auto* Anim = static_cast<TAnimationDef*>(Holder);
      auto* Stage = static_cast<TAnimationStageDef*>(Object);
      return {{"RemoveStagesOf", [=] { Anim->RemoveStagesOf({Stage->Reference()}); }}};
    }
    case THold::StageInterpolator: {
      auto* Stage = static_cast<TAnimationStageDef*>(Holder);
      auto* Inter = static_cast<TInterpolatorDefBase*>(Object);
      return {{"RemoveInterpolator", [=] { Stage->RemoveInterpolator(Inter); }},
              {"UnifyInterpolators", [=] { Stage->Animation()->UnifyInterpolators({}); }}};
    }
    case THold::OutsideLibrary:
      return {{"freed", [&AGraph] { AGraph.Library.reset(); }}};
    case THold::OutsideLoose:
      return {{"freed", [&AGraph] { AGraph.Loose.reset(); }}};
    case THold::ModelLight:
    case THold::ModelCamera:
    case THold::ModelArmature:
    case THold::ModelAnimation:
    case THold::SkinLinkedJoint:
    case THold::SkinSkeleton:
    case THold::MaterialShader:
      return {}; // held for the model's life: no public route takes them out
  }
  return {};
}

// ---- Using what is left ---------------------------------------------------------------

/// Every reference an object of the model holds names a member of the model, or nothing.
/// False when one does not: a write would then read freed memory.
bool ExpectReferencesInside(TModelDef& AModel, const std::string& AWhere, const TDefSet& AOutside = {}) {
  const TGraphWalk Walk(AModel);
  bool Inside = true;
  const auto Expect = [&](const void* ARef, const std::string& AHolder, const char* AField) {
    if (ARef && !Walk.IsMember(ARef) && !AOutside.contains(static_cast<const TCustomDef*>(ARef))) {
      ADD_FAILURE() << AWhere << ": " << AHolder << " names an object outside the model in " << AField;
      Inside = false;
    }
  };
  for (TTransformDef* Def : Walk.All<TTransformDef>()) {
    const std::string Name = std::string(Def->ClassName()) + " '" + Def->Id() + "'";
    Expect(Def->GetOwnerRef(), Name, "Owner");
    Expect(Def->TreeParent(), Name, "TreeParent");
    if (auto* Segment = dynamic_cast<TSegmentDef*>(Def))
      Expect(Segment->Reference(), Name, "Reference");
    if (auto* Joint = dynamic_cast<TJointDef*>(Def))
      Expect(Joint->Parent(), Name, "Parent");
    if (auto* Armature = dynamic_cast<TArmatureDef*>(Def))
      for (const TControllerDef* Ctrl : Armature->Controllers())
        Expect(Ctrl, Name, "Controllers");
    if (auto* Mesh = dynamic_cast<TCustomMeshDef*>(Def); Mesh && Mesh->Material())
      Expect(Mesh->Material()->Reference(), Name, "Material");
  }
  for (TControllerDef* Ctrl : Walk.All<TControllerDef>()) {
    Expect(Ctrl->Target(), "controller '" + Ctrl->Id() + "'", "Target");
    if (TSkinDef* Skin = Ctrl->Skin()) {
      for (const auto& Ref : Skin->LinkedJoints()) {
        Expect(Ref->Joint(), "joint reference '" + Ref->Id() + "'", "Joint");
        Expect(Ref->Controller(), "joint reference '" + Ref->Id() + "'", "Controller");
      }
      for (const TJointRefDef* Ref : Skin->Skeletons()) {
        Expect(Ref, "skin '" + Skin->Id() + "'", "Skeletons");
        Expect(Ref->Joint(), "skeleton reference '" + Ref->Id() + "'", "Joint");
      }
    }
  }
  for (TAnimationStageDef* Stage : Walk.All<TAnimationStageDef>()) {
    Expect(Stage->Reference(), "stage '" + Stage->Id() + "'", "Reference");
    Expect(Stage->Animation(), "stage '" + Stage->Id() + "'", "Animation");
  }
  for (TAnimationDef* Anim : Walk.All<TAnimationDef>())
    Expect(Anim->Model(), "animation '" + Anim->Id() + "'", "Model");
  for (TInterpolatorDefBase* Inter : Walk.All<TInterpolatorDefBase>())
    Expect(Inter->Stage(), "interpolator '" + Inter->Id() + "'", "Stage");
  for (TTextureDef* Texture : Walk.All<TTextureDef>()) {
    Expect(Texture->Material(), "texture '" + Texture->Id() + "'", "Material");
    Expect(Texture->GetAssetRef(), "texture '" + Texture->Id() + "'", "Asset");
  }
  for (TMaterialDef* Material : Walk.All<TMaterialDef>())
    Expect(Material->GetModel(), "material '" + Material->Id() + "'", "Model");
  Expect(AModel.CurrentAnimation(), "the model", "CurrentAnimation");
  return Inside;
}

/// Where two texts part, with a little of each around it.
std::string FirstDifference(const std::string& A, const std::string& B) {
  std::size_t At = 0;
  while (At < A.size() && At < B.size() && A[At] == B[At])
    ++At;
  const std::size_t From = At > 120 ? At - 120 : 0;
  return "\n  written:   ..." + A.substr(From, 200) + "\n  read back: ..." + B.substr(From, 200);
}

/// The model after a route: its references stay inside, it writes, reads back into a
/// fresh model that writes the same text, and that model's references stay inside too.
void UseWhatIsLeft(TGraph& AGraph, const std::string& AWhere, bool ASameTextAfterRead = true) {
  TModelDef& AModel = *AGraph.Model;
  // A dangling reference is reported as such; writing would only end the run in the
  // address checker and hide the routes after this one.
  if (!ExpectReferencesInside(AModel, AWhere, AGraph.Outside()))
    return;
  // What meshes show is written with them, from outside the model as well.
  for (TCustomMeshDef* Mesh : TGraphWalk(AModel).All<TCustomMeshDef>())
    if (Mesh->Material())
      Mesh->Material()->ToJSON();
  const std::string Written = AModel.ToJSON()->ToString();
  const std::string Text = AsRead(Written, AModel);
  std::unique_ptr<TModelDef> Back;
  try {
    Back = ReadModelDefFromJSON(Written);
  } catch (const Exception& E) {
    ADD_FAILURE() << AWhere << ": the written model does not read back: " << E.Message();
    return;
  }
  if (const std::string Again = Back->ToJSON()->ToString(); ASameTextAfterRead && Again != Text)
    ADD_FAILURE() << AWhere << ": a read-back model writes another text" << FirstDifference(Text, Again);
  ExpectReferencesInside(*Back, AWhere + " (read back)");
}

TEST(TModelDefLifetime, EveryObjectTakenAwayByEveryRouteLeavesAUsableModel) {
  const int Scale = FullRun() ? 4 : 1;
  // The untouched graph reads back as it is: what differs later comes from a route.
  {
    TGraph Graph = BuildGraph(Scale);
    UseWhatIsLeft(Graph, "the untouched graph");
    ASSERT_FALSE(HasFailure());
  }
  const std::size_t Count = [&] {
    TGraph Graph = BuildGraph(Scale);
    return TGraphWalk(Graph).Nodes().size();
  }();
  std::size_t Routes = 0;
  for (std::size_t K = 0; K < Count; ++K) {
    // A fresh copy for each route: the walk is deterministic, so node K of a copy is
    // the same object as node K of any other copy.
    TGraph Probe = BuildGraph(Scale);
    const std::size_t RouteCount = RoutesFor(TGraphWalk(Probe).Nodes()[K], Probe).size();
    for (std::size_t R = 0; R < RouteCount; ++R) {
      TGraph Graph = BuildGraph(Scale);
      const TGraphWalk Walk(Graph);
      ASSERT_EQ(Walk.Nodes().size(), Count);
      const TNode& Node = Walk.Nodes()[K];
      TRoute Route = RoutesFor(Node, Graph)[R];
      const std::string Where = Node.Name + " taken away by " + Route.Name;
      Route.Run();
      UseWhatIsLeft(Graph, Where, Route.SameTextAfterRead);
      ++Routes;
    }
  }
  RecordProperty("objects", static_cast<int>(Count));
  RecordProperty("routes", static_cast<int>(Routes));
  std::printf("lifetime harness: %zu objects, %zu routes (scale %d)\n", Count, Routes, Scale);
}

// The listeners' harness. Each event of a model definition's listeners (OnFree as the
// model goes, OnTreeChanged after a removal, OnCheckPart as SetSkin places a skin) in
// turn frees what it can reach: the holder of another listener (the caller's own
// object, which takes its listener out as it goes: directly, or with FreeLater), and
// the library's definitions the call pins (the model, the outer model that holds it,
// the mesh a RemoveMesh works on): with FreeLater, which frees them at the drain,
// or directly, which ends the program on the one line.
enum class TListenerEvent { OnFree, OnTreeChanged, OnCheckPart };
enum class TListenerFrees { OtherHolder, Model, OuterModel, RemovingMesh };

/// The holder of the second listener: it takes its listener out as it goes.
class TListenerHolder : public TObject {
public:
  TListenerHolder(TModelDef* AModel, int* ATold) : FModel(AModel), FTold(ATold) {
    AModel->AddFreeListener(
        this, [this] { ++*FTold; }, [this] { ++*FTold; }, [this](const TTransformDef&) { ++*FTold; });
  }
  ~TListenerHolder() override {
    if (FModel)
      FModel->RemoveFreeListener(this);
  }

private:
  TGuardedPtr<TModelDef> FModel;
  int* FTold;
};

/// The model (held as a part of an outer model when asked), one controller it lists,
/// a mesh holding a mesh (what RemoveMesh works on), and two listeners: the first
/// frees what the row says, the second's holder is one of the things it may free.
struct TListenerGraph {
  std::unique_ptr<TModelDef> Outer;
  std::unique_ptr<TModelDef> Owned;
  TGuardedPtr<TModelDef> Model;
  TControllerDef* Ctrl = nullptr;
  TGuardedPtr<TMeshDef> Body;
  int FirstTold = 0, SecondTold = 0;
  TGuardedPtr<TListenerHolder> Second;
  std::unique_ptr<TListenerHolder> SecondOwned;

  explicit TListenerGraph(bool ANested) {
    auto Inner = std::make_unique<TModelDef>();
    Inner->SetId("inner");
    Model = Inner.get();
    Ctrl = Inner->AddController(std::make_unique<TControllerDef>(nullptr));
    auto Mesh = std::make_unique<TMeshDef>(Inner.get());
    Mesh->SetId("body");
    auto Hand = std::make_unique<TMeshDef>(Mesh.get());
    Hand->SetId("hand");
    Mesh->AddChild(std::move(Hand));
    Body = Mesh.get();
    Inner->AddChild(std::move(Mesh));
    if (ANested) {
      Outer = std::make_unique<TModelDef>();
      Outer->SetId("outer");
      Outer->AddChild(std::move(Inner));
    } else {
      Owned = std::move(Inner);
    }
  }
  /// The first listener, which runs AFree at AEvent, then the second.
  void Listen(TListenerEvent AEvent, const std::function<void()>& AFree) {
    const auto At = [this, AFree](TListenerEvent AThis, TListenerEvent AWanted) {
      return [this, AFree, AThis, AWanted] {
        ++FirstTold;
        if (AThis == AWanted)
          AFree();
      };
    };
    Model->AddFreeListener(&FirstTold, At(TListenerEvent::OnFree, AEvent), At(TListenerEvent::OnTreeChanged, AEvent),
                           [Call = At(TListenerEvent::OnCheckPart, AEvent)](const TTransformDef&) { Call(); });
    SecondOwned = std::make_unique<TListenerHolder>(Model.Get(), &SecondTold);
    Second = SecondOwned.get();
  }
  /// Fires AEvent through the public call that fires it: OnTreeChanged through
  /// RemoveMesh, which goes on with its mesh after the call.
  void Fire(TListenerEvent AEvent) {
    switch (AEvent) {
      case TListenerEvent::OnFree: FreeModel(); break;
      case TListenerEvent::OnTreeChanged: Body->RemoveMesh(dynamic_cast<TMeshDef*>(Body->Child(0))); break;
      case TListenerEvent::OnCheckPart: Ctrl->SetSkin(std::make_unique<TSkinDef>(Ctrl)); break;
    }
  }
  void FreeModel() {
    if (Outer)
      Outer->ClearChildren();
    else
      Owned.reset();
  }
  /// Frees AWhat directly, or through FreeLater.
  void Free(TListenerFrees AWhat, bool ALater) {
    switch (AWhat) {
      case TListenerFrees::OtherHolder:
        if (ALater)
          FreeLater(std::move(SecondOwned));
        else
          SecondOwned.reset();
        break;
      case TListenerFrees::Model:
        if (ALater)
          FreeLater(Model.Get(), [this] { FreeModel(); });
        else
          FreeModel();
        break;
      case TListenerFrees::OuterModel:
        if (ALater)
          FreeLater(std::move(Outer));
        else
          Outer.reset();
        break;
      case TListenerFrees::RemovingMesh:
        if (ALater)
          FreeLater(Body.Get(), [this] { Model->RemoveMesh(Body.Get()); });
        else
          Model->RemoveMesh(Body.Get());
        break;
    }
  }
  TCustomDef* Target(TListenerFrees AWhat) const {
    switch (AWhat) {
      case TListenerFrees::OtherHolder: return nullptr;
      case TListenerFrees::Model: return Model.Get();
      case TListenerFrees::OuterModel: return Outer.get();
      default: return Body.Get();
    }
  }
};

const char* EventName(TListenerEvent AEvent) {
  switch (AEvent) {
    case TListenerEvent::OnFree: return "OnFree";
    case TListenerEvent::OnTreeChanged: return "OnTreeChanged";
    default: return "OnCheckPart";
  }
}

const char* FreesName(TListenerFrees AWhat) {
  switch (AWhat) {
    case TListenerFrees::OtherHolder: return " frees another listener's holder";
    case TListenerFrees::Model: return " frees the model";
    case TListenerFrees::OuterModel: return " frees the outer model";
    default: return " frees the mesh RemoveMesh works on";
  }
}

/// The model as a model made without the listeners and their change writes it: the
/// same removal and event, then the change made directly.
std::string TextWithout(TListenerEvent AEvent, TListenerFrees AWhat, bool ANested) {
  TListenerGraph Plain(ANested);
  Plain.Fire(AEvent);
  if (AWhat != TListenerFrees::OtherHolder)
    Plain.Free(AWhat, false);
  TModelDef* Left = Plain.Outer ? Plain.Outer.get() : Plain.Model.Get();
  return Left ? Left->ToJSON()->ToString() : std::string("gone");
}

TEST(TModelDefListenerHarness, EachListenerEventFreesWhatItReaches) {
  struct TRow {
    TListenerEvent Event;
    TListenerFrees Frees;
    bool Later;
    bool Nested = false;
  };
  const TRow Rows[] = {
      // As the model goes, its weak references read null already: another listener's
      // holder cannot take its listener out, so it goes through FreeLater only.
      {TListenerEvent::OnFree, TListenerFrees::OtherHolder, true},
      {TListenerEvent::OnFree, TListenerFrees::OuterModel, true, true},
      {TListenerEvent::OnTreeChanged, TListenerFrees::OtherHolder, false},
      {TListenerEvent::OnTreeChanged, TListenerFrees::OtherHolder, true},
      {TListenerEvent::OnTreeChanged, TListenerFrees::Model, true},
      {TListenerEvent::OnTreeChanged, TListenerFrees::RemovingMesh, true},
      {TListenerEvent::OnTreeChanged, TListenerFrees::OuterModel, true, true},
      {TListenerEvent::OnCheckPart, TListenerFrees::OtherHolder, false},
      {TListenerEvent::OnCheckPart, TListenerFrees::Model, true},
      {TListenerEvent::OnCheckPart, TListenerFrees::OuterModel, true, true},
  };
  for (const TRow& Row : Rows) {
    SCOPED_TRACE(std::string(EventName(Row.Event)) + FreesName(Row.Frees) +
                 (Row.Later ? " with FreeLater" : " directly"));
    TListenerGraph Graph(Row.Nested);
    const TGuardedPtr<TCustomDef> Target = Graph.Target(Row.Frees);
    Graph.Listen(Row.Event, [&] { Graph.Free(Row.Frees, Row.Later); });
    Graph.Fire(Row.Event);
    // A listener whose holder went first is not called.
    if (Row.Frees == TListenerFrees::OtherHolder && !Row.Later) {
      EXPECT_EQ(Graph.SecondTold, 0);
    }
    if (Row.Later) {
      // Nothing goes before the drain: the call and the call that fired it ran whole.
      EXPECT_GT(FreeLaterPending(), 0);
      if (Row.Frees == TListenerFrees::OtherHolder) {
        EXPECT_NE(Graph.Second, nullptr);
      } else if (Row.Event != TListenerEvent::OnFree) {
        EXPECT_NE(Target, nullptr);
      }
      // The change the call made stands as it does without the listener.
      if (Row.Event == TListenerEvent::OnCheckPart) {
        EXPECT_NE(Graph.Ctrl->Skin(), nullptr);
      }
      if (Row.Event == TListenerEvent::OnTreeChanged) {
        EXPECT_EQ(Graph.Body->ChildCount(), 0);
      }
      EXPECT_TRUE(DrainFreeLater());
    }
    if (Row.Frees == TListenerFrees::OtherHolder) {
      EXPECT_EQ(Graph.Second, nullptr);
      if (Row.Event == TListenerEvent::OnCheckPart) {
        EXPECT_NE(Graph.Ctrl->Skin(), nullptr);
      }
    } else {
      EXPECT_EQ(Target, nullptr);
      // What is left writes as a model made without the listener, changed directly.
      TModelDef* Left = Graph.Outer ? Graph.Outer.get() : Graph.Model.Get();
      EXPECT_EQ(Left ? Left->ToJSON()->ToString() : std::string("gone"),
                TextWithout(Row.Event, Row.Frees, Row.Nested));
    }
    if (Graph.Model)
      Graph.FreeModel();
  }
}

// The one line: a listener that frees directly what its call pins (the model that
// sends the call, the outer model holding it, the mesh RemoveMesh goes on with) ends
// the program.
TEST(TModelDefListenerHarness, FreeingWhatTheCallPinsDirectlyEndsOnTheOneLine) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct TRow {
    TListenerEvent Event;
    TListenerFrees Frees;
    bool Nested;
  };
  const TRow Rows[] = {
      {TListenerEvent::OnFree, TListenerFrees::OuterModel, true},
      {TListenerEvent::OnTreeChanged, TListenerFrees::Model, false},
      {TListenerEvent::OnTreeChanged, TListenerFrees::OuterModel, true},
      {TListenerEvent::OnTreeChanged, TListenerFrees::RemovingMesh, false},
      {TListenerEvent::OnCheckPart, TListenerFrees::Model, false},
      {TListenerEvent::OnCheckPart, TListenerFrees::OuterModel, true},
  };
  for (const TRow& Row : Rows) {
    SCOPED_TRACE(std::string(EventName(Row.Event)) + FreesName(Row.Frees));
    EXPECT_DEATH(
        {
          TListenerGraph Graph(Row.Nested);
          Graph.Listen(Row.Event, [&] { Graph.Free(Row.Frees, false); });
          Graph.Fire(Row.Event);
        },
        std::string("was freed during ") + EventName(Row.Event) +
            " while that call still uses it: free it with FreeLater");
  }
}

} // namespace
} // namespace Vorlane
