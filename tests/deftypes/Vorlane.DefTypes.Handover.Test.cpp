// Parts made for one holder and handed to another: after the handing over, the part
// and everything it holds answer the new holder, its armature, model, controller and
// target, also once the holder they were made for has gone.

#include "Vorlane.DefTypes.Materials.h"
#include "Vorlane.DefTypes.Model.h"
#include "Vorlane.DefTypes.Skin.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace Vorlane {
namespace {

/// A model with an armature whose root is "root", a mesh and a controller skinning it.
struct TRig {
  std::unique_ptr<TModelDef> Model = std::make_unique<TModelDef>();
  TArmatureDef* Armature = nullptr;
  TMeshDef* Mesh = nullptr;
  TControllerDef* Ctrl = nullptr;

  explicit TRig(const std::string& AId) {
    Model->SetId(AId);
    Armature = Model->AddArmature(std::make_unique<TArmatureDef>(Model.get()));
    Armature->SetId(AId + "-arm");
    Armature->SetRoot(std::make_unique<TJointDef>(Armature));
    Armature->Root()->SetId(AId + "-root");
    auto NewMesh = std::make_unique<TMeshDef>(Model.get());
    NewMesh->SetId(AId + "-mesh");
    Mesh = NewMesh.get();
    Model->AddChild(std::move(NewMesh));
    Ctrl = Model->AddController(std::make_unique<TControllerDef>(Mesh));
    Ctrl->SetId(AId + "-ctrl");
    Ctrl->SetSkin(std::make_unique<TSkinDef>(Ctrl));
  }
};

/// A joint "AId" made for AArmature, with a child joint "<AId>-tip" below which hangs
/// the mesh "<AId>-mesh".
std::unique_ptr<TJointDef> JointFor(TArmatureDef* AArmature, const std::string& AId) {
  auto Joint = std::make_unique<TJointDef>(AArmature);
  Joint->SetId(AId);
  auto Tip = std::make_unique<TJointDef>(AArmature);
  Tip->SetId(AId + "-tip");
  auto Mesh = std::make_unique<TMeshDef>(Tip.get());
  Mesh->SetId(AId + "-mesh");
  Tip->AddChild(std::move(Mesh));
  Joint->AddJoint(std::move(Tip));
  return Joint;
}

void ExpectJointTreeAnswers(TJointDef* AJoint, TArmatureDef* AArmature) {
  ASSERT_NE(AJoint, nullptr);
  EXPECT_EQ(AJoint->GetArmature(), AArmature);
  EXPECT_EQ(AJoint->GetModel(), AArmature->GetModel());
  TJointDef* Tip = AJoint->FindJointById(AJoint->Id() + "-tip");
  ASSERT_NE(Tip, nullptr);
  EXPECT_EQ(Tip->GetArmature(), AArmature);
  EXPECT_EQ(Tip->GetModel(), AArmature->GetModel());
  // A mesh below the joints finds the model it is shown with (for its material).
  ASSERT_EQ(Tip->ChildCount(), 1);
  EXPECT_EQ(Tip->Child(0)->GetModel(), AArmature->GetModel());
}

TEST(TDefHandoverTest, JointsAndRootsAnswerTheArmatureTheyJoin) {
  for (const bool AsRoot : {false, true}) {
    SCOPED_TRACE(AsRoot ? "SetRoot" : "AddJoint");
    TRig Here("here");
    auto There = std::make_unique<TRig>("there");
    auto Joint = JointFor(There->Armature, "moved");
    TJointDef* Raw = Joint.get();
    if (AsRoot)
      Here.Armature->SetRoot(std::move(Joint));
    else
      ASSERT_EQ(Here.Armature->Root()->AddJoint(std::move(Joint)), Raw);
    ExpectJointTreeAnswers(Raw, Here.Armature);
    There.reset();
    ExpectJointTreeAnswers(Raw, Here.Armature);
    EXPECT_EQ(Here.Model->FindJointById("moved-tip"), Raw->FindJointById("moved-tip"));
  }
}

TEST(TDefHandoverTest, SkinsAndJointReferencesAnswerTheControllerThatTakesThem) {
  TRig Here("here");
  auto There = std::make_unique<TRig>("there");
  TJointDef* Root = Here.Armature->Root();

  // A skin made on its own, with references made for another controller or none.
  auto Skin = std::make_unique<TSkinDef>();
  Skin->AddSkeleton(std::make_unique<TJointRefDef>(Root, nullptr, true));
  TJointRefDef* Linked = Skin->LinkJoint(std::make_unique<TJointRefDef>(Root, There->Ctrl, false));
  TSkinDef* Raw = Skin.get();
  Here.Ctrl->SetSkin(std::move(Skin));
  const auto ExpectAnswers = [&](const TJointRefDef* ARef) {
    ASSERT_NE(ARef, nullptr);
    EXPECT_EQ(ARef->Controller(), Here.Ctrl);
    EXPECT_EQ(ARef->GetTarget(), Here.Mesh);
  };
  EXPECT_EQ(Raw->Controller(), Here.Ctrl);
  EXPECT_EQ(Raw->GetTarget(), Here.Mesh);
  ExpectAnswers(Linked);
  ExpectAnswers(Raw->Skeletons().at(0).Get());

  // A reference linked or added as skeleton later, made for the other controller.
  auto Tip = std::make_unique<TJointDef>(Here.Armature);
  Tip->SetId("tip");
  TJointDef* TipRaw = Root->AddJoint(std::move(Tip));
  TJointRefDef* Later = Raw->LinkJoint(std::make_unique<TJointRefDef>(TipRaw, There->Ctrl, false));
  TJointRefDef* Skeleton = Raw->AddSkeleton(std::make_unique<TJointRefDef>(TipRaw, There->Ctrl, true));
  There.reset();
  ExpectAnswers(Linked);
  ExpectAnswers(Later);
  ExpectAnswers(Skeleton);
  EXPECT_EQ(Here.Ctrl->GetJointRef(TipRaw), Later);
}

TEST(TDefHandoverTest, TheLayersOfAnAdoptedMaterialAnswerTheModelThatTakesIt) {
  TRig Here("here");
  auto There = std::make_unique<TRig>("there");
  auto Coat = std::make_unique<TMaterialDef>(There->Model.get(), "coat");
  Coat->Kind = TMaterialDefKind::mkLayered;
  TMaterialDef* Layer = Coat->AddLayeredMaterial(std::make_unique<TMaterialDef>(There->Model.get(), "layer"));
  Layer->Kind = TMaterialDefKind::mkLayered;
  TMaterialDef* Inner = Layer->AddLayeredMaterial(std::make_unique<TMaterialDef>(nullptr, "inner"));
  TMaterialDef* Raw = Here.Model->AddMaterial("coat", std::move(Coat));
  for (const TMaterialDef* Def : {Raw, Layer, Inner})
    EXPECT_EQ(Def->GetModel(), Here.Model.get()) << Def->Id();
  There.reset();
  for (const TMaterialDef* Def : {Raw, Layer, Inner})
    EXPECT_EQ(Def->GetModel(), Here.Model.get()) << Def->Id();
  // A layer added later to the adopted material answers its model as well.
  TMaterialDef* Late = Raw->AddLayeredMaterial(std::make_unique<TMaterialDef>(nullptr, "late"));
  EXPECT_EQ(Late->GetModel(), Here.Model.get());
}

// A skeleton added to a controller's skin, or a skin with skeletons set on a controller,
// has the joint's armature list the controller, as reading the skin does: the model
// reads back as it was written.
TEST(TDefHandoverTest, ASkeletonListsItsControllerWithItsArmatureAsAReadDoes) {
  for (const bool BySetSkin : {false, true}) {
    SCOPED_TRACE(BySetSkin ? "SetSkin" : "AddSkeleton");
    TRig Here("here");
    TJointDef* Root = Here.Armature->Root();
    if (BySetSkin) {
      // Made for a draft controller no model lists: the draft is never offered.
      TControllerDef Draft(nullptr);
      auto Skin = std::make_unique<TSkinDef>(&Draft);
      Skin->AddSkeleton(std::make_unique<TJointRefDef>(Root, &Draft, true));
      EXPECT_TRUE(Here.Armature->Controllers().empty());
      Here.Ctrl->SetSkin(std::move(Skin));
    } else {
      Here.Ctrl->Skin()->AddSkeleton(std::make_unique<TJointRefDef>(Root, nullptr, true));
    }
    EXPECT_EQ(Here.Armature->Controllers(), std::vector<TControllerDef*>{Here.Ctrl});
    const std::string Text = Here.Model->ToJSON()->ToString();
    EXPECT_EQ(ReadModelDefFromJSON(Text)->ToJSON()->ToString(), Text);
  }
}

} // namespace
} // namespace Vorlane
