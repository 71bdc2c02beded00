// Definitions nested in places other than the transform tree: transforms hung from
// joints, armatures below lights, cameras and joints, armatures placed without owner.
// Whatever holds them, their removal lets every holder go, and the model reads back.

#include "Vorlane.DefTypes.Model.h"
#include "Vorlane.DefTypes.Skin.h"
#include "Vorlane.DefTypes.TestHelpers.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace Vorlane {
namespace {

TJointDef* MakeRoot(TArmatureDef* AArmature, const std::string& AId, TArmatureDef* AOwner) {
  auto Joint = std::make_unique<TJointDef>(AOwner);
  Joint->SetId(AId);
  TJointDef* Raw = Joint.get();
  AArmature->SetRoot(std::move(Joint));
  return Raw;
}

template <class T>
T* Hang(TTransformDef* AParent, const std::string& AId, TCustomDef* AOwner = nullptr) {
  auto Def = std::make_unique<T>(AOwner);
  Def->SetId(AId);
  T* Raw = Def.get();
  AParent->AddChild(std::move(Def));
  return Raw;
}

// The model writes a text that reads back into a model writing the same text. A
// definition added without owner reads back owned by its holder: ASameText is false
// where the model has one.
std::unique_ptr<TModelDef> ReadBack(const TModelDef& AModel, bool ASameText = true) {
  const std::string Text = AModel.ToJSON()->ToString();
  std::unique_ptr<TModelDef> Back;
  EXPECT_NO_THROW(Back = ReadModelDefFromJSON(Text)) << Text;
  if (Back && ASameText) {
    EXPECT_EQ(Back->ToJSON()->ToString(), Text);
  }
  return Back;
}

// A mesh hung from a joint goes with the joint tree, whichever way that goes; a light,
// a camera, a skin controller, a segment and an armature sitting on another joint that
// named the mesh all let go of it first, and so does an animation stage of the joint.
TEST(TModelDefNesting, AMeshHungFromAJointGoesWithItsJointTree) {
  struct TCase {
    const char* Name;
    std::function<void(TModelDef&, TArmatureDef&)> Remove;
  };
  const TCase Cases[] = {
      {"SetRoot(null)", [](TModelDef&, TArmatureDef& A) { A.SetRoot(nullptr); }},
      {"SetRoot with a new root", [](TModelDef&, TArmatureDef& A) { MakeRoot(&A, "other", &A); }},
      {"the armature removed from the tree", [](TModelDef& M, TArmatureDef& A) { M.RemoveChild(&A); }},
      {"the model's ClearChildren", [](TModelDef& M, TArmatureDef&) { M.ClearChildren(); }},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TModelDef Model;
    Model.SetId("m");
    auto* Rig = Hang<TArmatureDef>(&Model, "rig", &Model);
    TJointDef* Hand = MakeRoot(Rig, "hand", Rig);
    auto* Sword = Hang<TMeshDef>(Hand, "sword", Hand);
    // A second armature in the model's list, sitting elsewhere, lists the sword's controller.
    TArmatureDef* Other = Model.AddArmature(std::make_unique<TArmatureDef>());
    Other->SetId("other_rig");
    TJointDef* Hip = MakeRoot(Other, "hip", Other);
    auto* Holster = Hang<TArmatureDef>(Hip, "holster", Hip);
    TControllerDef* Ctrl = Model.AddController(std::make_unique<TControllerDef>(Sword));
    Ctrl->SetId("csword");
    Holster->AddController(Ctrl);
    Other->AddController(Ctrl);
    TLightDef* Light = Model.AddLight(std::make_unique<TLightDef>(Sword));
    Light->SetId("glint");
    TCameraDef* Camera = Model.AddCamera(std::make_unique<TCameraDef>(Sword));
    Camera->SetId("blade_cam");
    auto* Segment = Hang<TSegmentDef>(Hip, "copy", Hip);
    Segment->SetReferenceId("sword");
    Segment->SetReference(Sword);
    TAnimationDef* Anim = Model.AddEmptyAnimation("swing");
    Anim->AddStage(std::make_unique<TAnimationStageDef>(Anim))->SetReference(Hand);

    Case.Remove(Model, *Rig);
    EXPECT_EQ(Model.FindControllerById("csword", false), nullptr);
    EXPECT_TRUE(Holster->Controllers().empty());
    EXPECT_TRUE(Other->Controllers().empty());
    EXPECT_EQ(Light->GetOwnerRef(), nullptr);
    EXPECT_EQ(Camera->GetOwnerRef(), nullptr);
    EXPECT_EQ(Segment->Reference(), nullptr);
    EXPECT_TRUE(Anim->Stages().empty());
    ReadBack(Model);
  }
}

// The same from a file: an armature read on a joint lists a controller whose mesh is
// then removed; saving the model must not read the freed controller.
TEST(TModelDefNesting, AnArmatureReadOnAJointLetsGoOfAControllerThatWent) {
  const auto Model = ReadModelDefFromJSON(
      R"({"Id":"m","Children":[{"Type":"Vorlane.DefTypes.TMeshDef","Id":"body"}],)"
      R"("Armatures":[{"Type":"Vorlane.DefTypes.TArmatureDef","Id":"arm","Root":{"Id":"hip","Children":[)"
      R"({"Type":"Vorlane.DefTypes.TArmatureDef","Id":"holster","Controllers":["cbody"]}]}}],)"
      R"("Controllers":[{"Type":"Vorlane.DefTypes.TControllerDef","Id":"cbody","Target":"body"}]})");
  auto* Holster = dynamic_cast<TArmatureDef*>(Model->FindArmatureById("arm")->Root()->Child(0));
  ASSERT_NE(Holster, nullptr);
  ASSERT_EQ(Holster->Controllers().size(), 1u);
  Model->RemoveChild(Model->FindChildById("body", true));
  EXPECT_TRUE(Holster->Controllers().empty());
  ReadBack(*Model);
}

// A child taken off a joint tells the model, however the joint's armature stands: placed
// in the tree without owner, or in the model's list with a root made without armature.
TEST(TModelDefNesting, AChildTakenOffAJointOfAnOwnerlessArmatureLetsItsHoldersGo) {
  struct TCase {
    const char* Name;
    std::function<TJointDef*(TModelDef&)> MakeJoint;
    bool Clear;
  };
  const auto InTree = [](TModelDef& M) {
    auto* Rig = Hang<TArmatureDef>(&M, "rig"); // no owner
    return MakeRoot(Rig, "hand", Rig);
  };
  const auto InListRootWithoutArmature = [](TModelDef& M) {
    TArmatureDef* Rig = M.AddArmature(std::make_unique<TArmatureDef>(&M));
    Rig->SetId("rig");
    return MakeRoot(Rig, "hand", nullptr);
  };
  const TCase Cases[] = {{"ownerless armature in the tree, RemoveChild", InTree, false},
                         {"ownerless armature in the tree, ClearChildren", InTree, true},
                         {"root made without armature, RemoveChild", InListRootWithoutArmature, false},
                         {"root made without armature, ClearChildren", InListRootWithoutArmature, true}};
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TModelDef Model;
    Model.SetId("m");
    TJointDef* Hand = Case.MakeJoint(Model);
    auto* Gun = Hang<TMeshDef>(Hand, "gun");
    TLightDef* Flash = Model.AddLight(std::make_unique<TLightDef>(Gun));
    Flash->SetId("flash");
    Model.AddController(std::make_unique<TControllerDef>(Gun))->SetId("cgun");
    if (Case.Clear)
      Hand->ClearChildren();
    else
      Hand->RemoveChild(Gun);
    EXPECT_EQ(Flash->GetOwnerRef(), nullptr);
    EXPECT_EQ(Model.FindControllerById("cgun", false), nullptr);
    ReadBack(Model, false);
  }
}

// Clearing a layered material's sub-materials clears the material reference of every
// mesh that showed one, wherever the mesh stands.
TEST(TModelDefNesting, ClearedSubMaterialsLeaveNoMeshPointingAtThem) {
  TModelDef Model;
  Model.SetId("m");
  TMaterialDef* Layers = Model.AddMaterial("layers", std::make_unique<TMaterialDef>(&Model, "layers"));
  Layers->Kind = TMaterialDefKind::mkLayered;
  TMaterialDef* Coat = Layers->AddLayeredMaterial(std::make_unique<TMaterialDef>(&Model, "coat"));
  Model.RegisterMaterial(Coat);
  TLightDef* Lamp = Model.AddLight(std::make_unique<TLightDef>(&Model));
  Lamp->SetId("lamp");
  auto* Shade = Hang<TMeshDef>(Lamp, "shade", Lamp);
  TArmatureDef* Rig = Model.AddArmature(std::make_unique<TArmatureDef>(&Model));
  TJointDef* Hand = MakeRoot(Rig, "hand", Rig);
  auto* Glove = Hang<TMeshDef>(Hand, "glove", Hand);
  auto* Body = Hang<TMeshDef>(&Model, "body", &Model);
  for (TMeshDef* Mesh : {Shade, Glove, Body})
    Mesh->SetMaterialReference(Coat);

  Layers->ClearLayeredMaterials();
  for (TMeshDef* Mesh : {Shade, Glove, Body}) {
    SCOPED_TRACE(Mesh->Id());
    ASSERT_NE(Mesh->Material(), nullptr);
    EXPECT_EQ(Mesh->Material()->Reference(), nullptr);
  }
  EXPECT_EQ(Model.FindMaterialById("coat"), nullptr);
  ReadBack(Model);
}

// A skin (and a stage) may name a joint of an armature placed below a light, a camera
// or a joint of another armature (a weapon's rig on a hand bone): the model finds that
// joint again when it reads what it wrote.
TEST(TModelDefNesting, JointsOfNestedArmaturesAreFoundByTheirId) {
  struct TCase {
    const char* Name;
    std::function<TTransformDef*(TModelDef&)> Place;
  };
  const TCase Cases[] = {
      {"below a light of the list", [](TModelDef& M) { return M.AddLight(std::make_unique<TLightDef>(&M)); }},
      {"below a camera of the list", [](TModelDef& M) { return M.AddCamera(std::make_unique<TCameraDef>(&M)); }},
      {"below a light in the tree", [](TModelDef& M) { return Hang<TLightDef>(&M, "lamp", &M); }},
      {"on a hand bone of another armature",
       [](TModelDef& M) {
         TArmatureDef* Body = M.AddArmature(std::make_unique<TArmatureDef>(&M));
         Body->SetId("body_rig");
         return MakeRoot(Body, "hand", Body);
       }},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TModelDef Model;
    Model.SetId("m");
    TTransformDef* Place = Case.Place(Model);
    if (Place->Id().empty())
      Place->SetId("holder");
    auto* Weapon = Hang<TArmatureDef>(Place, "weapon_rig", Place);
    TJointDef* Grip = MakeRoot(Weapon, "grip", Weapon);
    auto* Blade = Hang<TMeshDef>(&Model, "blade", &Model);
    TControllerDef* Ctrl = Model.AddController(std::make_unique<TControllerDef>(Blade));
    Ctrl->SetId("cblade");
    Ctrl->SetSkin(std::make_unique<TSkinDef>(Ctrl));
    Ctrl->Skin()->SetId("skin");
    Ctrl->Skin()->LinkJoint(Grip);
    Weapon->AddController(Ctrl);
    TAnimationDef* Anim = Model.AddEmptyAnimation("parry");
    Anim->AddStage(std::make_unique<TAnimationStageDef>(Anim))->SetReference(Grip);

    EXPECT_EQ(Model.FindJointById("grip"), Grip);
    const auto Back = ReadBack(Model);
    ASSERT_NE(Back, nullptr);
    TJointDef* BackGrip = Back->FindJointById("grip");
    ASSERT_NE(BackGrip, nullptr);
    EXPECT_EQ(Back->FindControllerById("cblade", true)->Skin()->LinkedJoints().at(0)->Joint(), BackGrip);
    EXPECT_EQ(Back->FindAnimationById("parry")->Stages().at(0)->Reference(), BackGrip);
  }
}

// A mesh hung from a joint, or below a light of the model's list, may be skinned, and
// the one below the light animated: the model finds it again as the target and the
// stage's node when read. (No view shows what hangs from a joint: no stage takes it.)
TEST(TModelDefNesting, MeshesOutsideTheTreeAreFoundAsTargetsAndStageNodes) {
  TModelDef Model;
  Model.SetId("m");
  TArmatureDef* Rig = Model.AddArmature(std::make_unique<TArmatureDef>(&Model));
  Rig->SetId("rig");
  TJointDef* Hand = MakeRoot(Rig, "hand", Rig);
  auto* Sword = Hang<TMeshDef>(Hand, "sword", Hand);
  TLightDef* Lamp = Model.AddLight(std::make_unique<TLightDef>(&Model));
  Lamp->SetId("lamp");
  auto* Shade = Hang<TMeshDef>(Lamp, "shade", Lamp);
  TAnimationDef* Anim = Model.AddEmptyAnimation("swing");
  for (TMeshDef* Mesh : {Sword, Shade})
    Model.AddController(std::make_unique<TControllerDef>(Mesh))->SetId("c" + Mesh->Id());
  TAnimationStageDef* Stage = Anim->AddStage(std::make_unique<TAnimationStageDef>(Anim));
  Stage->SetId("sshade");
  Stage->SetReference(Shade);
  const auto Back = ReadBack(Model);
  ASSERT_NE(Back, nullptr);
  EXPECT_EQ(Back->FindControllerById("csword", true)->Target()->Id(), "sword");
  EXPECT_EQ(Back->FindControllerById("cshade", true)->Target()->Id(), "shade");
  EXPECT_EQ(Back->FindAnimationById("swing")->Stages().at(0)->Reference()->Id(), "shade");
}

// What a definition names but does not own may be freed by a caller outside the
// model: the name reads null then, and the model still writes (the owner by its id).
TEST(TModelDefNesting, ADefinitionFreedOutsideTheModelReadsNullWhereItWasNamed) {
  TModelDef Model;
  Model.SetId("m");
  auto Outside = std::make_unique<TMeshDef>();
  Outside->SetId("outside");
  TLightDef* Lamp = Model.AddLight(std::make_unique<TLightDef>(Outside.get()));
  Lamp->SetId("lamp");
  auto* Segment = Hang<TSegmentDef>(&Model, "copy", &Model);
  Segment->SetReferenceId("outside");
  Segment->SetReference(Outside.get());
  TControllerDef* Ctrl = Model.AddController(std::make_unique<TControllerDef>(Outside.get()));
  TAnimationDef* Anim = Model.AddEmptyAnimation("a");
  TAnimationStageDef* Stage = Anim->AddStage(std::make_unique<TAnimationStageDef>(Anim));

  Stage->SetReference(Outside.get());
  Outside.reset();
  EXPECT_EQ(Lamp->GetOwnerRef(), nullptr);
  EXPECT_EQ(Segment->Reference(), nullptr);
  EXPECT_EQ(Ctrl->Target(), nullptr);
  EXPECT_EQ(Stage->Reference(), nullptr);
  const std::string Text = Model.ToJSON()->ToString();
  EXPECT_NE(Text.find(R"("Id":"lamp","Owner":"outside")"), std::string::npos) << Text;
}

// No sequence of public calls places a definition below itself: a step that would
// (through owners, holders or the model's lists, at any distance) is refused with a
// clear error and changes nothing; a view would otherwise recurse without end.
TEST(TModelDefNesting, AStepThatWouldPlaceADefinitionBelowItselfIsRefused) {
  struct TLoop {
    TModelDef Model;
    TLightDef* Lamp = nullptr;
    TCameraDef* Eye = nullptr;
    TMeshDef* Mesh = nullptr;
    TArmatureDef* Leg = nullptr;
    TLoop() {
      Model.SetId("m");
      Lamp = Model.AddLight(std::make_unique<TLightDef>(&Model));
      Lamp->SetId("lamp");
      Eye = Model.AddCamera(std::make_unique<TCameraDef>(Lamp));
      Eye->SetId("eye");
      Mesh = Hang<TMeshDef>(&Model, "mesh", &Model);
      Leg = Model.AddArmature(std::make_unique<TArmatureDef>(&Model));
      Leg->SetId("leg");
    }
  };
  struct TCase {
    const char* Name;
    std::function<void(TLoop&)> Step;
  };
  const TCase Cases[] = {
      {"a light its own owner", [](TLoop& L) { L.Lamp->SetOwnerRef(L.Lamp); }},
      {"a light owned by the camera it owns", [](TLoop& L) { L.Lamp->SetOwnerRef(L.Eye); }},
      {"a light owned by a mesh that hangs below it",
       [](TLoop& L) { L.Lamp->SetOwnerRef(Hang<TMeshDef>(L.Lamp, "below", L.Lamp)); }},
      {"a mesh owned by its own child", [](TLoop& L) { L.Mesh->SetOwnerRef(Hang<TMeshDef>(L.Mesh, "child", L.Mesh)); }},
      {"a mesh added below itself",
       [](TLoop& L) {
         auto Top = std::make_unique<TMeshDef>();
         TMeshDef* Below = Hang<TMeshDef>(Top.get(), "below");
         Below->AddChild(std::move(Top)); // refused: the part goes with the call
       }},
      {"a root whose tree holds its armature",
       [](TLoop& L) {
         auto Root = std::make_unique<TJointDef>(L.Leg);
         Root->SetId("root");
         auto Inner = std::make_unique<TArmatureDef>();
         TArmatureDef* InnerRaw = Inner.get();
         Root->AddChild(std::move(Inner));
         InnerRaw->SetRoot(std::move(Root));
       }},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TLoop Loop;
    try {
      Case.Step(Loop);
      ADD_FAILURE() << "the step was taken";
    } catch (const Exception& E) {
      EXPECT_NE(std::string(E.what()).find("below itself"), std::string::npos) << E.what();
    }
    ReadBack(Loop.Model, false);
  }
}

// A file whose owners form a loop is refused on reading, whatever the loop's length
// and the kinds it runs through: the model as its own owner, or owned by a child it
// already holds when read again; lights and cameras owning each other; a light owned
// by a mesh that hangs below it. Otherwise the next absolute transformation of any of
// them recurses without end.
TEST(TModelDefNesting, AFileWhoseOwnersLoopIsRefused) {
  struct TCase {
    const char* Name;
    const char* Before; // read first into the same model ("" for a fresh one)
    const char* Text;
  };
  const TCase Cases[] = {
      {"the model its own owner", "", R"({"Id":"m","Owner":"m"})"},
      {"the model owned by its own child", R"({"Id":"m","Children":[{"Type":"Vorlane.DefTypes.TMeshDef","Id":"c"}]})",
       R"({"Id":"m","Owner":"c"})"},
      {"a light its own owner", "", R"({"Id":"m","Lights":[{"Id":"l","Owner":"l"}]})"},
      {"a light and a camera owning each other", "",
       R"({"Id":"m","Lights":[{"Id":"l","Owner":"e"}],"Cameras":[{"Id":"e","Owner":"l"}]})"},
      {"three lights in a ring", "",
       R"({"Id":"m","Lights":[{"Id":"a","Owner":"b"},{"Id":"b","Owner":"c"},{"Id":"c","Owner":"a"}]})"},
      {"a light owned by a mesh below it", "",
       R"({"Id":"m","Lights":[{"Id":"l","Owner":"s","Children":[{"Type":"Vorlane.DefTypes.TMeshDef","Id":"s"}]}]})"},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TModelDef Model;
    if (*Case.Before)
      Model.FromJSON(ParseJSON(Case.Before)->AsObject());
    try {
      Model.FromJSON(ParseJSON(Case.Text)->AsObject());
      ADD_FAILURE() << "the file was read";
    } catch (const Exception& E) {
      EXPECT_NE(std::string(E.what()).find("below itself"), std::string::npos) << E.what();
    }
  }
}

// A stage whose node no view can find is refused where it is made, whatever its
// interpolators: the model itself and a material (which do not read back either), a
// mesh without an id, a mesh hung from a joint and a skin. A file naming one of those
// that a read finds is refused on reading.
TEST(TModelDefNesting, AStageOnANodeNoViewFindsIsRefused) {
  struct TRig {
    TModelDef Model;
    TTransformDef* Nameless = nullptr;
    TTransformDef* Sword = nullptr;
    TTransformDef* Skin = nullptr;
    TMaterialDef* Paint = nullptr;
    TAnimationStageDef* Stage = nullptr;
    TRig() {
      Model.SetId("m");
      Nameless = Hang<TMeshDef>(&Model, "", &Model);
      TArmatureDef* Rig = Model.AddArmature(std::make_unique<TArmatureDef>(&Model));
      Rig->SetId("rig");
      TJointDef* Hand = MakeRoot(Rig, "hand", Rig);
      Sword = Hang<TMeshDef>(Hand, "sword", Hand);
      auto* Body = Hang<TMeshDef>(&Model, "body", &Model);
      TControllerDef* Ctrl = Model.AddController(std::make_unique<TControllerDef>(Body));
      Ctrl->SetId("cbody");
      Ctrl->SetSkin(std::make_unique<TSkinDef>(Ctrl));
      Ctrl->Skin()->SetId("skin");
      Skin = Ctrl->Skin();
      Paint = Model.AddMaterial("paint", std::make_unique<TMaterialDef>(&Model, "paint"));
      TAnimationDef* Clip = Model.AddEmptyAnimation("clip");
      Stage = Clip->AddStage(std::make_unique<TAnimationStageDef>(Clip));
      Stage->SetId("stage");
      Stage->AddInterpolator(std::make_unique<TTransformationInterpolatorDef>(Stage));
    }
  };
  struct TCase {
    const char* Name;
    std::function<TCustomDef*(TRig&)> Node;
    const char* Id; // how a file names it ("" for a node no file can name)
  };
  const TCase Cases[] = {
      {"the model", [](TRig& R) { return &R.Model; }, ""},
      {"a mesh without an id", [](TRig& R) { return R.Nameless; }, ""},
      {"a mesh hung from a joint", [](TRig& R) { return R.Sword; }, "sword"},
      {"a skin", [](TRig& R) { return R.Skin; }, "skin"},
      {"a material", [](TRig& R) { return R.Paint; }, ""},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TRig Rig;
    const std::string Before = Rig.Model.ToJSON()->ToString();
    EXPECT_THROW(Rig.Stage->SetReference(Case.Node(Rig)), Exception);
    EXPECT_EQ(Rig.Stage->Reference(), nullptr);
    EXPECT_EQ(Rig.Model.ToJSON()->ToString(), Before);
    if (!*Case.Id)
      continue;
    // A file that names the node anyway.
    Rig.Stage->SetReference(Hang<TMeshDef>(&Rig.Model, "mesh", &Rig.Model));
    std::string Text = Rig.Model.ToJSON()->ToString();
    const std::string Named = "\"Reference\":\"mesh\"";
    ASSERT_NE(Text.find(Named), std::string::npos);
    Text.replace(Text.find(Named), Named.size(), std::string("\"Reference\":\"") + Case.Id + "\"");
    EXPECT_THROW(ReadModelDefFromJSON(Text), Exception);
  }
}

// A clip moves meshes, segments, armatures and joints, never a light or a camera: a
// stage whose interpolator would move one is refused where it is made, in either
// order, and a file holding one is refused on reading. A transformation interpolator,
// which a view skips for a node it does not find, is taken.
TEST(TModelDefNesting, AStageThatWouldMoveALightOrCameraIsRefused) {
  for (const bool Camera : {false, true}) {
    SCOPED_TRACE(Camera ? "camera" : "light");
    TModelDef Model;
    Model.SetId("m");
    TTransformDef* Node = Camera ? static_cast<TTransformDef*>(Model.AddCamera(std::make_unique<TCameraDef>(&Model)))
                                 : Model.AddLight(std::make_unique<TLightDef>(&Model));
    Node->SetId("node1");
    TAnimationDef* Clip = Model.AddEmptyAnimation("clip");
    TAnimationStageDef* Stage = Clip->AddStage(std::make_unique<TAnimationStageDef>(Clip));
    Stage->SetId("stage");
    Stage->SetReference(Node);
    EXPECT_THROW(Stage->AddInterpolator(std::make_unique<TPoint3DInterpolatorDef>(Stage)), Exception);
    EXPECT_TRUE(Stage->Interpolators().empty());
    EXPECT_NO_THROW(Stage->AddInterpolator(std::make_unique<TTransformationInterpolatorDef>(Stage)));
    Stage->SetReference(nullptr);
    Stage->AddInterpolator(std::make_unique<TQuaternion3DInterpolatorDef>(Stage));
    try {
      Stage->SetReference(Node);
      ADD_FAILURE() << "the node was taken";
    } catch (const Exception& E) {
      EXPECT_NE(std::string(E.what()).find("node1"), std::string::npos) << E.what();
    }
    EXPECT_EQ(Stage->Reference(), nullptr);
    // A file that names the node anyway.
    Stage->SetReference(Hang<TMeshDef>(&Model, "mesh", &Model));
    std::string Text = Model.ToJSON()->ToString();
    const std::string Named = "\"Reference\":\"mesh\"";
    ASSERT_NE(Text.find(Named), std::string::npos);
    Text.replace(Text.find(Named), Named.size(), "\"Reference\":\"node1\"");
    EXPECT_THROW(ReadModelDefFromJSON(Text), Exception);
  }
}

} // namespace
} // namespace Vorlane
