// A loaded model that shows a skinned, animated rig: the plate skinned to a hip -> knee
// armature, a clip that moves the knee. Changes to the skins of the shown definition
// are followed by the view, and parts handed over from elsewhere skin the shown plate.

#include "Vorlane.Animation.h"
#include "Vorlane.Armature.h"
#include "Vorlane.Model.h"
#include "Vorlane.ModelTestSupport.h"

#include "Vorlane.DefTypes.Lights.h"
#include "Vorlane.DefTypes.Skin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>

namespace Vorlane {
namespace {

using Testing::PlateModel;

/// The plate model with the armature "leg" (hip, knee one unit above it), the
/// controller "ctrl" that skins the plate to it (vertices 0 and 1 to the hip, 2 and 3
/// to the knee, the hip as skeleton) and the clip "bend" that moves the knee.
struct TShownRig {
  TModelDef* Def = nullptr;
  TMeshDef* Plate = nullptr;
  TArmatureDef* Leg = nullptr;
  TJointDef* Hip = nullptr;
  TJointDef* Knee = nullptr;
  TControllerDef* Ctrl = nullptr;
  std::unique_ptr<TVorlaneModel> Model;

  TShownRig() {
    auto Owned = PlateModel();
    Def = Owned.get();
    Plate = dynamic_cast<TMeshDef*>(Def->FindChildById("plate", true));
    Leg = Def->AddArmature(std::make_unique<TArmatureDef>(Def));
    Leg->SetId("leg");
    Leg->SetRoot(std::make_unique<TJointDef>(Leg));
    Hip = Leg->Root();
    Hip->SetId("hip");
    auto NewKnee = std::make_unique<TJointDef>(Leg);
    NewKnee->SetId("knee");
    NewKnee->SetTransform(TMatrix3D::CreateTranslation({0, 1, 0}));
    Knee = Hip->AddJoint(std::move(NewKnee));
    Ctrl = Def->AddController(std::make_unique<TControllerDef>(Plate));
    Ctrl->SetId("ctrl");
    Ctrl->SetSkin(std::make_unique<TSkinDef>(Ctrl));
    TSkinDef* Skin = Ctrl->Skin();
    Skin->SetId("skin");
    Skin->AddSkeleton(std::make_unique<TJointRefDef>(Hip, Ctrl, true));
    Link(*Skin, Hip, {0, 1});
    Link(*Skin, Knee, {2, 3});
    Leg->AddController(Ctrl);
    Animate(Knee, "bend");
    Model = Create<TVorlaneModel>(nullptr);
    Model->LoadFromDefinition(Owned.release());
  }

  static void Link(TSkinDef& ASkin, TJointDef* AJoint, std::vector<std::int32_t> AIndices) {
    TJointRefDef* Ref = ASkin.LinkJoint(AJoint);
    Ref->Indices = std::move(AIndices);
    Ref->Weights.assign(Ref->Indices.size(), 1.0f);
  }

  /// A clip AId whose one stage moves ANode up by one unit.
  void Animate(TTransformDef* ANode, const std::string& AId) const {
    TAnimationDef* Clip = Def->AddEmptyAnimation(AId);
    auto* Stage = Clip->AddStage(std::make_unique<TAnimationStageDef>(Clip));
    Stage->SetId(AId + "-stage");
    Stage->SetReference(ANode);
    auto Move = std::make_unique<TPoint3DInterpolatorDef>(Stage);
    Move->SetId(AId + "-move");
    Move->SetPath("Position.Point");
    Move->SetDuration(1.0f);
    Move->AddKey(0, {0, 0, 0});
    Move->AddKey(1, {0, 1, 0});
    Stage->AddInterpolator(std::move(Move));
  }

  TVorlaneArmature* Armature() const { return dynamic_cast<TVorlaneArmature*>(Model->GetFirstArmature()); }
  TVorlaneMesh* ShownPlate() const {
    return dynamic_cast<TVorlaneMesh*>(Model->FindControlByDefDeepSearch(Plate));
  }

  /// The view holds the plate, both joints and the clip, and no failure was caught.
  void ExpectShown() const {
    EXPECT_EQ(Model->LastError(), "");
    EXPECT_NE(ShownPlate(), nullptr);
    ASSERT_NE(Armature(), nullptr);
    EXPECT_NE(Armature()->FindJoint(Hip), nullptr);
    EXPECT_NE(Armature()->FindJoint(Knee), nullptr);
    TVorlaneAnimation* Bend = Model->Animations()->GetAnimation("bend");
    ASSERT_NE(Bend, nullptr);
    EXPECT_EQ(Bend->Skeleton()->Interpolators().size(), 1u);
  }
};

// A skin change leaves the joints used by no skin (or by a skin without skeleton):
// the view shows them all the same, and the clip still finds the knee.
TEST(TModelRigTest, TheShownRigFollowsEverySkinChange) {
  const std::pair<const char*, std::function<std::unique_ptr<TSkinDef>(TShownRig&)>> Cases[] = {
      {"SetSkin(null)", [](TShownRig&) { return nullptr; }},
      {"a new skin without skeleton",
       [](TShownRig& ARig) {
         auto Skin = std::make_unique<TSkinDef>(ARig.Ctrl);
         TShownRig::Link(*Skin, ARig.Knee, {0, 1, 2, 3});
         return Skin;
       }},
      {"a new skin whose skeleton is the knee",
       [](TShownRig& ARig) {
         auto Skin = std::make_unique<TSkinDef>(ARig.Ctrl);
         Skin->AddSkeleton(std::make_unique<TJointRefDef>(ARig.Knee, ARig.Ctrl, true));
         TShownRig::Link(*Skin, ARig.Knee, {0, 1, 2, 3});
         return Skin;
       }},
  };
  for (const auto& [Name, MakeSkin] : Cases) {
    SCOPED_TRACE(Name);
    TShownRig Rig;
    Rig.ExpectShown();
    Rig.Ctrl->SetSkin(MakeSkin(Rig));
    Rig.ExpectShown();
    // The knee is shown where the definition puts it: one unit above the hip.
    if (TVorlaneJoint* Knee = Rig.Armature() ? Rig.Armature()->FindJoint(Rig.Knee) : nullptr) {
      EXPECT_NEAR(Knee->GetSkeletonTransformMatrix().m42, 1.0f, 1e-6f);
    }
  }
}

// A controller may skin a mesh that hangs below another controller's skin, and a clip
// may move it: the view shows that mesh, skins it and plays the clip.
TEST(TModelRigTest, AMeshBelowASkinIsShownSkinnedAndAnimated) {
  for (const bool Replaced : {false, true}) {
    SCOPED_TRACE(Replaced ? "the skin replaced" : "the skin dropped");
    TShownRig Rig;
    TSkinDef* Skin = Rig.Ctrl->Skin();
    auto Patch = std::make_unique<TMeshDef>(Skin);
    Patch->SetId("patch");
    Patch->SetVertices(Rig.Plate->GetVertexSource());
    Patch->SetIndices(Rig.Plate->GetIndexSource());
    TMeshDef* PatchDef = Patch.get();
    Skin->AddChild(std::move(Patch));
    TControllerDef* PatchCtrl = Rig.Def->AddController(std::make_unique<TControllerDef>(PatchDef));
    PatchCtrl->SetId("patch-ctrl");
    PatchCtrl->SetSkin(std::make_unique<TSkinDef>(PatchCtrl));
    PatchCtrl->Skin()->AddSkeleton(std::make_unique<TJointRefDef>(Rig.Hip, PatchCtrl, true));
    TShownRig::Link(*PatchCtrl->Skin(), Rig.Knee, {0, 1, 2, 3});
    Rig.Leg->AddController(PatchCtrl);
    Rig.Animate(PatchDef, "wave");

    ASSERT_NO_THROW(Rig.Model->LoadFromDefinition(Rig.Def));
    Rig.ExpectShown();
    auto* Shown = dynamic_cast<TVorlaneMesh*>(Rig.Model->FindControlByDefDeepSearch(PatchDef));
    ASSERT_NE(Shown, nullptr);
    ASSERT_NE(Shown->VertexJoints(), nullptr);
    for (int V = 0; V < 4; ++V)
      EXPECT_EQ(Shown->VertexJoints()->GetItemPtr(V)->JointsCount, 1) << V;
    TVorlaneAnimation* Wave = Rig.Model->Animations()->GetAnimation("wave");
    ASSERT_NE(Wave, nullptr);
    EXPECT_EQ(Wave->Skeleton()->Interpolators().size(), 1u);

    // Dropping or replacing the skin it hangs below takes the patch, its controller and
    // its clip's stage away; the rest stays shown. A new skin is judged by the model it
    // leaves, which names the patch no more.
    std::unique_ptr<TSkinDef> New;
    if (Replaced) {
      New = std::make_unique<TSkinDef>(Rig.Ctrl);
      TShownRig::Link(*New, Rig.Hip, {0, 1, 2, 3});
    }
    EXPECT_NO_THROW(Rig.Ctrl->SetSkin(std::move(New)));
    Rig.ExpectShown();
    EXPECT_EQ(Rig.Def->FindControllerById("patch-ctrl", false), nullptr);
    EXPECT_EQ(Rig.Def->FindAnimationById("wave")->Stages().size(), 0u);
  }
}

// A skin made on its own (no controller) and handed to SetSkin skins the shown plate
// with the weights it carries.
TEST(TModelRigTest, ASkinMadeOnItsOwnSkinsTheShownPlate) {
  TShownRig Rig;
  auto Skin = std::make_unique<TSkinDef>();
  Skin->SetId("loose");
  Skin->AddSkeleton(std::make_unique<TJointRefDef>(Rig.Hip, nullptr, true));
  TShownRig::Link(*Skin, Rig.Hip, {0, 1, 2, 3});
  TShownRig::Link(*Skin, Rig.Knee, {0, 1, 2, 3});
  Rig.Ctrl->SetSkin(std::move(Skin));
  Rig.ExpectShown();
  TVorlaneMesh* Plate = Rig.ShownPlate();
  ASSERT_NE(Plate, nullptr);
  ASSERT_NE(Plate->VertexJoints(), nullptr);
  for (int V = 0; V < 4; ++V)
    EXPECT_EQ(Plate->VertexJoints()->GetItemPtr(V)->JointsCount, 2) << V;
}

// A skin the view could not show is refused where it is set on a shown model, with
// the error a view built afresh raises: the old skin, the model's text and the old view
// stand. On a model nobody shows, the definitions take it.
TEST(TModelRigTest, ASkinTheViewCannotShowIsRefusedAtTheChange) {
  struct TCase {
    const char* Name;
    std::function<std::unique_ptr<TSkinDef>(TShownRig&)> MakeSkin;
    const char* Error;
  };
  const TCase Cases[] = {
      {"a light hangs below it",
       [](TShownRig& ARig) {
         auto Skin = std::make_unique<TSkinDef>(ARig.Ctrl);
         Skin->AddChild(std::make_unique<TLightDef>(Skin.get()));
         return Skin;
       },
       "todo: TLightDef type not supported yet in hierarchy"},
      {"its weights name vertex 7 of the 4-vertex plate",
       [](TShownRig& ARig) {
         auto Skin = std::make_unique<TSkinDef>(ARig.Ctrl);
         Skin->AddSkeleton(std::make_unique<TJointRefDef>(ARig.Hip, ARig.Ctrl, true));
         TShownRig::Link(*Skin, ARig.Hip, {0, 1});
         TShownRig::Link(*Skin, ARig.Knee, {2, 7});
         return Skin;
       },
       "invalid index on TVertexJointsList (1 / 4"},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TShownRig Rig;
    TSkinDef* Old = Rig.Ctrl->Skin();
    const std::string Text = Rig.Def->ToJSON()->ToString();
    try {
      Rig.Ctrl->SetSkin(Case.MakeSkin(Rig));
      ADD_FAILURE() << "the skin was taken";
    } catch (const Exception& E) {
      EXPECT_EQ(E.Message(), Case.Error);
    }
    EXPECT_EQ(Rig.Ctrl->Skin(), Old);
    EXPECT_EQ(Rig.Def->ToJSON()->ToString(), Text);
    Rig.ExpectShown();
    ASSERT_NE(Rig.ShownPlate(), nullptr);
    ASSERT_NE(Rig.ShownPlate()->VertexJoints(), nullptr);
    for (int V = 0; V < 4; ++V)
      EXPECT_EQ(Rig.ShownPlate()->VertexJoints()->GetItemPtr(V)->JointsCount, 1) << V;

    TModelDef Unshown;
    TControllerDef* Ctrl = Unshown.AddController(std::make_unique<TControllerDef>(nullptr));
    TShownRig Other;
    Ctrl->SetSkin(Case.MakeSkin(Other));
    EXPECT_NE(Ctrl->Skin(), nullptr);
  }
}

// A skin the view could show is taken on a shown model though the view's copy counts
// and names stay as they were: the check builds no lasting trace.
TEST(TModelRigTest, CheckingASkinLeavesTheNamesOfLaterViews) {
  TShownRig Rig;
  const int Copies = Rig.Plate->CopyCount();
  auto Skin = std::make_unique<TSkinDef>(Rig.Ctrl);
  TShownRig::Link(*Skin, Rig.Hip, {0, 1, 2, 3});
  Rig.Ctrl->SetSkin(std::move(Skin));
  // The shown view built itself again once: one copy more, not one per check.
  EXPECT_EQ(Rig.Plate->CopyCount(), Copies + 1);
  Rig.ExpectShown();
}

/// The controller "whole" for the plate, built before any model lists it: its skin
/// has the hip as skeleton and weighs vertices 0 and 1 to the hip, 2 and 3 to the knee.
std::unique_ptr<TControllerDef> WholeController(TShownRig& ARig) {
  auto Ctrl = std::make_unique<TControllerDef>(ARig.Plate);
  Ctrl->SetId("whole");
  Ctrl->SetSkin(std::make_unique<TSkinDef>(Ctrl.get()));
  TSkinDef* Skin = Ctrl->Skin();
  Skin->SetId("whole-skin");
  Skin->AddSkeleton(std::make_unique<TJointRefDef>(ARig.Hip, Ctrl.get(), true));
  TShownRig::Link(*Skin, ARig.Hip, {0, 1});
  TShownRig::Link(*Skin, ARig.Knee, {2, 3});
  return Ctrl;
}

// A controller built whole and then listed by the model is listed by the armature of
// its skeleton, as a read of the written model lists it: the model reads back as
// written, and a view weighs every vertex of the plate.
TEST(TModelRigTest, AControllerBuiltWholeIsListedByItsArmature) {
  TShownRig Rig;
  Rig.Ctrl->SetSkin(nullptr);
  TControllerDef* Whole = Rig.Def->AddController(WholeController(Rig));
  const std::vector<TControllerDef*> Listed = Rig.Leg->Controllers();
  EXPECT_NE(std::find(Listed.begin(), Listed.end(), Whole), Listed.end());
  const std::string Text = Rig.Def->ToJSON()->ToString();
  EXPECT_EQ(ReadModelDefFromJSON(Text)->ToJSON()->ToString(), Text);

  auto View = Create<TVorlaneModel>(nullptr);
  View->SetOwnsDefinition(false);
  View->LoadFromDefinition(Rig.Def);
  auto* Plate = dynamic_cast<TVorlaneMesh*>(View->FindControlByDefDeepSearch(Rig.Plate));
  ASSERT_NE(Plate, nullptr);
  ASSERT_NE(Plate->VertexJoints(), nullptr);
  int Weighted = 0;
  for (int V = 0; V < Plate->VertexJoints()->Count(); ++V)
    Weighted += Plate->VertexJoints()->GetItemPtr(V)->JointsCount > 0;
  EXPECT_EQ(Weighted, 4);
}

// A skeleton added to a skin that its controller has not taken lists nothing: a skin
// that is dropped, or refused by SetSkin, leaves the model's text as it was; the skin
// taken lists its controller.
TEST(TModelRigTest, ASkinListsItsControllerOnlyOnceTaken) {
  TShownRig Rig;
  // The spare controller alone skins the plate (a view weighs a mesh by the first
  // controller that skins it).
  Rig.Ctrl->SetSkin(nullptr);
  TControllerDef* Spare = Rig.Def->AddController(std::make_unique<TControllerDef>(Rig.Plate));
  Spare->SetId("spare");
  const auto Listed = [&] {
    const std::vector<TControllerDef*> List = Rig.Leg->Controllers();
    return std::find(List.begin(), List.end(), Spare) != List.end();
  };
  const std::string Text = Rig.Def->ToJSON()->ToString();
  {
    auto Dropped = std::make_unique<TSkinDef>(Spare);
    Dropped->AddSkeleton(std::make_unique<TJointRefDef>(Rig.Hip, Spare, true));
  }
  EXPECT_FALSE(Listed());
  EXPECT_EQ(Rig.Def->ToJSON()->ToString(), Text);

  auto Refused = std::make_unique<TSkinDef>(Spare);
  Refused->AddSkeleton(std::make_unique<TJointRefDef>(Rig.Hip, Spare, true));
  TShownRig::Link(*Refused, Rig.Knee, {9});
  EXPECT_THROW(Spare->SetSkin(std::move(Refused)), Exception);
  EXPECT_FALSE(Listed());
  EXPECT_EQ(Rig.Def->ToJSON()->ToString(), Text);

  auto Taken = std::make_unique<TSkinDef>(Spare);
  Taken->AddSkeleton(std::make_unique<TJointRefDef>(Rig.Hip, Spare, true));
  Spare->SetSkin(std::move(Taken));
  EXPECT_TRUE(Listed());
  // A skeleton added to the taken skin lists its controller at once.
  Spare->SetSkin(std::make_unique<TSkinDef>(Spare));
  Rig.Leg->RemoveController(Spare);
  Spare->Skin()->AddSkeleton(std::make_unique<TJointRefDef>(Rig.Knee, Spare, true));
  EXPECT_TRUE(Listed());
}

} // namespace
} // namespace Vorlane
