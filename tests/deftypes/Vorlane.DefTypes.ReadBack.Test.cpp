// Models whose graph must read back as it was written: owners of lights and cameras
// placed in the tree, skins that hold children or stand in the tree, and controllers
// whose targets hang below a later controller's skin, and what a read drops on the way.

#include "Vorlane.DefTypes.Model.h"
#include "Vorlane.DefTypes.Skin.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Vorlane {
namespace {

template <class T>
T* Hang(TTransformDef* AParent, const std::string& AId, TCustomDef* AOwner) {
  auto Def = std::make_unique<T>(AOwner);
  Def->SetId(AId);
  T* Raw = Def.get();
  AParent->AddChild(std::move(Def));
  return Raw;
}

TJointDef* MakeRoot(TArmatureDef* AArmature, const std::string& AId) {
  auto Joint = std::make_unique<TJointDef>(AArmature);
  Joint->SetId(AId);
  TJointDef* Raw = Joint.get();
  AArmature->SetRoot(std::move(Joint));
  return Raw;
}

// Writes the model, reads the text (which must not fail) and checks that the read
// model writes the same text again.
std::unique_ptr<TModelDef> ReadBack(const TModelDef& AModel) {
  const std::string Text = AModel.ToJSON()->ToString();
  std::unique_ptr<TModelDef> Back;
  try {
    Back = ReadModelDefFromJSON(Text);
  } catch (const std::exception& E) {
    ADD_FAILURE() << E.what() << "\n" << Text;
    return nullptr;
  }
  EXPECT_EQ(Back->ToJSON()->ToString(), Text);
  return Back;
}

std::string OwnerId(const TTransformDef* ADef) {
  return ADef && ADef->GetOwnerRef() ? ADef->GetOwnerRef()->Id() : "(none)";
}

// A mesh below a controller's skin may be the target of another controller, the owner
// of a light and the node of an animation stage. Replacing or dropping the skin frees
// it, and all of them let go first, so the model still writes a text that opens.
TEST(TModelDefReadBack, ASkinReplacedOrDroppedLetsGoOfWhatNamedItsChildren) {
  struct TCase {
    const char* Name;
    bool NewSkin;
    bool OwnTarget; // the replaced skin's controller targets the strap itself
  };
  const TCase Cases[] = {
      {"SetSkin(null)", false, false},
      {"SetSkin with a new skin", true, false},
      {"SetSkin(null) on the strap's own controller", false, true},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    // Built, written and read, so that the skin is one read from a file.
    std::unique_ptr<TModelDef> Model;
    {
      TModelDef Source;
      Source.SetId("m");
      auto* Body = Hang<TMeshDef>(&Source, "body", &Source);
      TArmatureDef* Rig = Source.AddArmature(std::make_unique<TArmatureDef>(&Source));
      Rig->SetId("rig");
      TJointDef* Hip = MakeRoot(Rig, "hip");
      TControllerDef* Cp = Source.AddController(std::make_unique<TControllerDef>(Body));
      Cp->SetId("cp");
      Cp->SetSkin(std::make_unique<TSkinDef>(Cp));
      Cp->Skin()->SetId("skin");
      Cp->Skin()->LinkJoint(Hip);
      auto* Strap = Hang<TMeshDef>(Cp->Skin(), "strap", Cp->Skin());
      if (Case.OwnTarget)
        Cp->SetTarget(Strap);
      Source.AddController(std::make_unique<TControllerDef>(Strap))->SetId("cs");
      Source.AddLight(std::make_unique<TLightDef>(Strap))->SetId("lamp");
      TAnimationDef* Anim = Source.AddEmptyAnimation("swing");
      Anim->AddStage(std::make_unique<TAnimationStageDef>(Anim))->SetReference(Strap);
      Model = ReadBack(Source);
      ASSERT_NE(Model, nullptr);
    }
    TControllerDef* Cp = Model->FindControllerById("cp", true);
    ASSERT_EQ(Model->FindChildById("strap", false), nullptr);
    ASSERT_NE(Model->FindTransformById("strap", false), nullptr);
    Cp->SetSkin(Case.NewSkin ? std::make_unique<TSkinDef>(Cp) : nullptr);

    EXPECT_EQ(Model->FindTransformById("strap", false), nullptr);
    EXPECT_EQ(Model->FindControllerById("cs", false), nullptr);
    EXPECT_EQ(Model->FindControllerById("cp", false) != nullptr, !Case.OwnTarget);
    EXPECT_EQ(Model->FindLightById("lamp")->GetOwnerRef(), nullptr);
    EXPECT_TRUE(Model->FindAnimationById("swing")->Stages().empty());
    for (const TControllerDef* Ctrl : Model->FindArmatureById("rig")->Controllers())
      EXPECT_NE(Ctrl, nullptr);
    ReadBack(*Model);
  }
}

// A controller goes with its target, and with it its skin and all the skin holds: a
// controller whose target hangs there goes as well, however deep the chain.
TEST(TModelDefReadBack, ControllersGoWithTargetsBelowTheSkinOfAControllerThatWent) {
  TModelDef Model;
  Model.SetId("m");
  auto* Body = Hang<TMeshDef>(&Model, "body", &Model);
  TTransformDef* Target = Body;
  for (const char* Id : {"strap", "buckle", "pin"}) {
    TControllerDef* Ctrl = Model.AddController(std::make_unique<TControllerDef>(Target));
    Ctrl->SetId(std::string("c_") + Target->Id());
    Ctrl->SetSkin(std::make_unique<TSkinDef>(Ctrl));
    Target = Hang<TMeshDef>(Ctrl->Skin(), Id, Ctrl->Skin());
  }
  Model.AddController(std::make_unique<TControllerDef>(Target))->SetId("c_pin");
  Model.RemoveChild(Body);
  EXPECT_EQ(Model.Controllers()->size(), 0u);
  ReadBack(Model);
}

// A light or camera placed in the tree whose owner is not its parent reads back with
// that owner, below the model as below a mesh; one without owner reads back without.
TEST(TModelDefReadBack, LightsAndCamerasInTheTreeKeepTheOwnerTheyName) {
  TModelDef Model;
  Model.SetId("m");
  auto* Pole = Hang<TMeshDef>(&Model, "pole", &Model);
  auto* Wall = Hang<TMeshDef>(&Model, "wall", &Model);
  Hang<TLightDef>(&Model, "lamp", Pole);
  Hang<TCameraDef>(&Model, "eye", Pole);
  Hang<TLightDef>(Wall, "sconce", Pole);
  Hang<TCameraDef>(Wall, "spy", Pole);
  Hang<TLightDef>(Wall, "own", Wall);
  Hang<TLightDef>(Wall, "loose", nullptr);
  Hang<TCameraDef>(&Model, "free", nullptr);

  const auto Back = ReadBack(Model);
  ASSERT_NE(Back, nullptr);
  const struct {
    const char* Id;
    const char* Owner;
  } Expected[] = {{"lamp", "pole"}, {"eye", "pole"}, {"sconce", "pole"}, {"spy", "pole"},
                  {"own", "wall"},  {"loose", "(none)"}, {"free", "(none)"}};
  for (const auto& Row : Expected) {
    SCOPED_TRACE(Row.Id);
    const TTransformDef* Def = Back->FindChildById(Row.Id, true);
    EXPECT_EQ(OwnerId(Def), Row.Owner);
    if (std::string(Row.Owner) == "pole") {
      EXPECT_EQ(Def->GetOwnerRef(), Back->FindChildById("pole", true));
    }
  }
}

// A skin that stands in the tree, or below a light or camera of the model's lists,
// links joints of an armature the model reads after them.
TEST(TModelDefReadBack, ASkinOutsideAControllerFindsJointsReadAfterIt) {
  struct TCase {
    const char* Name;
    std::function<TTransformDef*(TModelDef&)> Place;
  };
  const TCase Cases[] = {
      {"in the tree", [](TModelDef& M) -> TTransformDef* { return &M; }},
      {"below a light", [](TModelDef& M) -> TTransformDef* { return M.AddLight(std::make_unique<TLightDef>(&M)); }},
      {"below a camera", [](TModelDef& M) -> TTransformDef* { return M.AddCamera(std::make_unique<TCameraDef>(&M)); }},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TModelDef Model;
    Model.SetId("m");
    TTransformDef* Place = Case.Place(Model);
    if (Place != &Model)
      Place->SetId("holder");
    TArmatureDef* Rig = Model.AddArmature(std::make_unique<TArmatureDef>(&Model));
    Rig->SetId("rig");
    TJointDef* Hip = MakeRoot(Rig, "hip");
    auto Placed = std::make_unique<TSkinDef>();
    Placed->SetId("loose_skin");
    Placed->SetOwnerRef(Place);
    TSkinDef* Skin = Placed.get();
    Place->AddChild(std::move(Placed));
    Skin->LinkJoint(Hip)->Weights = {0.25f};

    const auto Back = ReadBack(Model);
    ASSERT_NE(Back, nullptr);
    TSkinDef* Read = nullptr;
    ForEachDefinition(*Back, [&](TCustomDef& ADef) {
      if (ADef.Id() == "loose_skin")
        Read = dynamic_cast<TSkinDef*>(&ADef);
      return !Read;
    });
    ASSERT_NE(Read, nullptr);
    ASSERT_EQ(Read->LinkedJoints().size(), 1u);
    EXPECT_EQ(Read->LinkedJoints()[0]->Joint(), Back->FindJointById("hip"));
  }
}

// A controller's target may hang below the skin of a controller listed after it, and a
// skin may link a joint hung below a later controller's skin.
TEST(TModelDefReadBack, ControllersFindTargetsAndJointsBelowLaterSkins) {
  TModelDef Model;
  Model.SetId("m");
  auto* Body = Hang<TMeshDef>(&Model, "body", &Model);
  TArmatureDef* Rig = Model.AddArmature(std::make_unique<TArmatureDef>(&Model));
  Rig->SetId("rig");
  MakeRoot(Rig, "hip");
  auto Later = std::make_unique<TControllerDef>(Body);
  Later->SetId("c_body");
  Later->SetSkin(std::make_unique<TSkinDef>(Later.get()));
  Later->Skin()->SetId("body_skin");
  auto* Strap = Hang<TMeshDef>(Later->Skin(), "strap", Later->Skin());
  auto* Buckle = Hang<TArmatureDef>(Later->Skin(), "buckle_rig", Later->Skin());
  TJointDef* Buckle0 = MakeRoot(Buckle, "buckle");
  TControllerDef* First = Model.AddController(std::make_unique<TControllerDef>(Strap));
  First->SetId("c_strap");
  First->SetSkin(std::make_unique<TSkinDef>(First));
  First->Skin()->SetId("strap_skin");
  First->Skin()->LinkJoint(Buckle0);
  Model.AddController(std::move(Later));

  const auto Back = ReadBack(Model);
  ASSERT_NE(Back, nullptr);
  TControllerDef* Read = Back->FindControllerById("c_strap", true);
  EXPECT_EQ(Read->Index(), 0);
  ASSERT_NE(Read->Target(), nullptr);
  EXPECT_EQ(Read->Target(), Back->FindTransformById("strap", true));
  ASSERT_EQ(Read->Skin()->LinkedJoints().size(), 1u);
  EXPECT_EQ(Read->Skin()->LinkedJoints()[0]->Joint(), Back->FindJointById("buckle"));
  EXPECT_EQ(Back->FindControllerById("c_body", true)->Index(), 1);
}

// A controller whose skin's skeleton stands on an armature that joins the model only
// after the controller is listed by that armature as it joins, as a read of the written
// model lists it: the armature added to the model's list, or the skeleton's joint made
// the root of one of the model's armatures.
TEST(TModelDefReadBack, AControllerIsListedByASkeletonsArmatureThatJoinsLater) {
  for (const bool AsRoot : {false, true}) {
    SCOPED_TRACE(AsRoot ? "the joint made a root" : "the armature added");
    TModelDef Model;
    Model.SetId("m");
    auto* Body = Hang<TMeshDef>(&Model, "body", &Model);
    TArmatureDef* Listed = nullptr;
    auto Rig = std::make_unique<TArmatureDef>();
    Rig->SetId("rig");
    if (AsRoot) {
      Listed = Model.AddArmature(std::move(Rig));
      Rig = std::make_unique<TArmatureDef>(); // the joint's first armature stays outside
      Rig->SetId("draft");
    }
    auto Root = std::make_unique<TJointDef>(Rig.get());
    Root->SetId("hip");
    TJointDef* Hip = Root.get();
    if (!AsRoot)
      Rig->SetRoot(std::move(Root));
    TControllerDef* Ctrl = Model.AddController(std::make_unique<TControllerDef>(Body));
    Ctrl->SetId("cbody");
    Ctrl->SetSkin(std::make_unique<TSkinDef>(Ctrl));
    Ctrl->Skin()->SetId("skin");
    Ctrl->Skin()->AddSkeleton(std::make_unique<TJointRefDef>(Hip, Ctrl, true));
    if (AsRoot)
      Listed->SetRoot(std::move(Root));
    else
      Listed = Model.AddArmature(std::move(Rig));
    EXPECT_EQ(Listed->Controllers(), std::vector<TControllerDef*>{Ctrl});
    ReadBack(Model);
  }
}

// A joint whose id its parent already holds is dropped as it is read, with everything
// below it; what it held and entered for the late pass is not resolved once gone.
TEST(TModelDefReadBack, WhatADroppedJointHeldIsNotResolvedLater) {
  const std::string Below =
      R"([{"Type":"Vorlane.DefTypes.TSegmentDef","Id":"seg","Reference":"later"},)"
      R"({"Type":"Vorlane.DefTypes.TLightDef","Id":"lamp","Owner":"later"},)"
      R"({"Type":"Vorlane.DefTypes.TCameraDef","Id":"eye","Owner":"later"},)"
      R"({"Type":"Vorlane.DefTypes.TArmatureDef","Id":"inner","Controllers":[]},)"
      R"({"Type":"Vorlane.DefTypes.TMeshDef","Id":"cup","Material":{"Id":"gold"}}])";
  const auto Model = ReadModelDefFromJSON(
      R"({"Id":"m","Armatures":[{"Type":"Vorlane.DefTypes.TArmatureDef","Id":"rig","Root":{"Id":"hip","Joints":[)"
      R"({"Id":"leg"},{"Id":"leg","Children":)" + Below + R"(}]}}],)"
      R"("Children":[{"Type":"Vorlane.DefTypes.TMeshDef","Id":"later"}]})");
  EXPECT_EQ(Model->FindJointById("leg")->ChildCount(), 0);
  EXPECT_EQ(Model->FindTransformById("seg", false), nullptr);
}

} // namespace
} // namespace Vorlane
