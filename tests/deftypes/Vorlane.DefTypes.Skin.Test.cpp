#include "Vorlane.Assets.h"
#include "Vorlane.DefTypes.BitmapCache.h"
#include "Vorlane.DefTypes.Model.h"
#include "Vorlane.DefTypes.Skin.h"
#include "Vorlane.DefTypes.TestHelpers.h"

#include "Vorlane.Platform.Graphics.h"
#include "Vorlane.Platform.Log.h"
#include "Vorlane.FileSizeLimit.h"
#include "Vorlane.TestSupport.h"

#include <sys/stat.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace Vorlane {
namespace {

std::string ReadFixture(const std::string& AName) {
  return Testing::ReadFileText(Testing::TestDataPath("deftypes/" + AName));
}

TEST(TModelDefSkeleton, WholeModelReadsResolvesAndRoundTrips) {
  const auto Model = ReadModelDefFromJSON(ReadFixture("skinned-model.json"));
  // Armatures come from the older "Humanoids" key; joints are numbered in reading order,
  // and a second child with a taken id is dropped (its number is used up).
  ASSERT_NE(Model->Armatures(), nullptr);
  TArmatureDef* Armature = Model->FindArmatureById("arm");
  ASSERT_NE(Armature, nullptr);
  TJointDef* Hip = Armature->Root();
  TJointDef* Spine = Model->FindJointById("spine");
  TJointDef* Head = Model->FindJointById("head");
  ASSERT_TRUE(Hip && Spine && Head);
  EXPECT_EQ(Hip->ArmatureIndex(), 1);
  EXPECT_EQ(Spine->ArmatureIndex(), 2);
  EXPECT_EQ(Head->ArmatureIndex(), 3);
  EXPECT_EQ(Hip->JointsCount(), 2);
  EXPECT_EQ(Armature->JointsCreated(), 4);
  EXPECT_EQ(Head->Parent(), Spine);
  EXPECT_EQ(Model->FindJointById("HEAD"), nullptr); // joint ids compare with case
  // The head is two levels under the root: its own transform times the parents'.
  EXPECT_EQ(Head->EvaluateGlobalTransformation(), Head->Transform() * Spine->Transform() * Hip->Transform());
  EXPECT_EQ(Head->EvaluateGlobalTransformation().m42, 3.0f);

  // The controller found its target through "Mesh", is numbered, and is registered
  // with the armature once although the skin and the armature both offer it.
  TControllerDef* Ctrl = Model->FindControllerById("#CTRL", true);
  EXPECT_EQ(Ctrl->Index(), 0);
  EXPECT_EQ(Ctrl->Target(), Model->FindChildById("body", true));
  EXPECT_EQ(Armature->Controllers(), std::vector<TControllerDef*>{Ctrl});
  EXPECT_EQ(Model->FindControllerByTransform(Ctrl->Target(), true), Ctrl);
  TSkinDef* Skin = Ctrl->Skin();
  ASSERT_NE(Skin, nullptr);
  EXPECT_EQ(Skin->Controller(), Ctrl);
  EXPECT_EQ(Skin->LinkedJointsToString(), "hip, spine");
  ASSERT_EQ(Skin->Skeletons().size(), 2u); // "Skeleton" first, then the string entries
  EXPECT_TRUE(Skin->GetJointRef(Hip)->IsSkeletonRoot(Skin));
  EXPECT_FALSE(Skin->GetJointRef(Spine)->IsSkeletonRoot(Skin));
  EXPECT_TRUE(Skin->GetJointRef("hip")->IsInvBindMatrixAvailable());
  EXPECT_FALSE(Skin->GetJointRef("spine")->IsInvBindMatrixAvailable()); // a string is not true
  EXPECT_EQ(Skin->GetJointRef("hip")->Weights, (std::vector<float>{1.0f, 0.5f}));
  EXPECT_EQ(Skin->BindPoses().size(), 2u);

  // Stages reference a joint first, then a transform of the tree.
  TAnimationDef* Walk = Model->FindAnimationById("walk");
  TAnimationDef* Wave = Model->FindAnimationById("wave");
  ASSERT_TRUE(Walk && Wave);
  EXPECT_EQ(Walk->FindStageById("s1")->Reference(), Spine);
  EXPECT_EQ(Wave->FindStageById("s2")->Reference(), Model->FindChildById("body", true));
  EXPECT_NE(dynamic_cast<TQuaternion3DInterpolatorDef*>(Wave->Stages()[0]->Interpolators()[0].get()), nullptr);

  // Lookup order of FindDefById: the tree before everything else.
  EXPECT_EQ(Model->FindDefById("walk"), Walk);
  EXPECT_EQ(Model->FindDefById("ctrl"), Ctrl);
  EXPECT_EQ(Model->FindDefById("arm"), Armature);
  EXPECT_EQ(Model->FindDefById("head"), Head);

  const std::string Text = Model->ToJSON()->ToString();
  for (const char* Key : {R"("Armatures":[)", R"("Controllers":[)", R"("Animations":[)", R"("Root":{)",
                          R"("Parent":null)", R"("Target":"body")", R"("Skeletons":["hip","hip"])"})
    EXPECT_NE(Text.find(Key), std::string::npos) << Key;
  EXPECT_EQ(Text.find("Humanoids"), std::string::npos);
  const auto Back = ReadModelDefFromJSON(Text);
  EXPECT_EQ(Back->ToJSON()->ToString(), Text);
  EXPECT_EQ(Back->FindControllerById("ctrl", true)->Skin()->GetJointRef("hip")->InvBindMatrix().m42, -1.0f);
}

// Replacing an armature's root frees the old joints: the skin's joint references and
// the animation stages that named them let go first. A reference keeps the id of its
// joint, so a new tree with the same ids takes it up again when the model is read.
TEST(TModelDefSkeleton, ReplacedRootLeavesNothingNamingTheOldJoints) {
  const auto Model = ReadModelDefFromJSON(ReadFixture("skinned-model.json"));
  TArmatureDef* Armature = Model->FindArmatureById("arm");
  TSkinDef* Skin = Model->FindControllerById("ctrl", true)->Skin();
  ASSERT_TRUE(Armature && Skin);
  auto Root = std::make_unique<TJointDef>(Armature);
  Root->SetId("hip");
  auto Spine = std::make_unique<TJointDef>(Armature);
  Spine->SetId("spine");
  TJointDef* NewSpine = Root->AddJoint(std::move(Spine));
  Armature->SetRoot(std::move(Root));

  // A root of the same shape: every reference takes the new joint of its id.
  ASSERT_EQ(Skin->LinkedJoints().size(), 2u);
  for (const auto& Ref : Skin->LinkedJoints())
    EXPECT_EQ(Ref->Joint(), Model->FindJointById(Ref->Id())) << Ref->Id();
  EXPECT_EQ(Skin->GetJointRef("spine")->Joint(), NewSpine);
  for (const TJointRefDef* Ref : Skin->Skeletons())
    EXPECT_EQ(Ref->Joint(), Model->FindJointById("hip"));
  EXPECT_TRUE(Model->FindAnimationById("walk")->Stages().empty()); // it animated the old spine
  EXPECT_EQ(Model->FindAnimationById("wave")->Stages().size(), 1u);
  std::string Text = Model->ToJSON()->ToString();
  EXPECT_NE(Text.find(R"("Joint":"spine")"), std::string::npos) << Text;
  auto Back = ReadModelDefFromJSON(Text);
  EXPECT_EQ(Back->FindControllerById("ctrl", true)->Skin()->GetJointRef("spine")->Joint(),
            Back->FindJointById("spine"));

  // A root that has none of the old ids: the references leave the skin with their
  // bind poses, and the model still reads back.
  auto Other = std::make_unique<TJointDef>(Armature);
  Other->SetId("pelvis");
  Armature->SetRoot(std::move(Other));
  EXPECT_TRUE(Skin->LinkedJoints().empty());
  EXPECT_TRUE(Skin->Skeletons().empty());
  EXPECT_TRUE(Skin->BindPoses().empty());
  Text = Model->ToJSON()->ToString();
  ASSERT_NO_THROW(Back = ReadModelDefFromJSON(Text)) << Text;
  EXPECT_TRUE(Back->FindControllerById("ctrl", true)->Skin()->LinkedJoints().empty());

  // An armature that lies in the transform tree takes its joints with it when its
  // branch is removed.
  auto* Branch = Model->Child(Model->AddChild(std::make_unique<TMeshDef>(Model.get())));
  auto* Inner = static_cast<TArmatureDef*>(Branch->Child(Branch->AddChild(std::make_unique<TArmatureDef>(Branch))));
  auto Joint = std::make_unique<TJointDef>(Inner);
  Joint->SetId("tail");
  TJointDef* Tail = Joint.get();
  Inner->SetRoot(std::move(Joint));
  Skin->LinkJoint(Tail);
  TAnimationDef* Wag = Model->AddEmptyAnimation("wag");
  Wag->AddStage(std::make_unique<TAnimationStageDef>(Wag))->SetReference(Tail);
  Model->RemoveChild(Branch);
  EXPECT_EQ(Skin->GetJointRef(std::string_view("tail")), nullptr);
  EXPECT_TRUE(Skin->LinkedJoints().empty());
  EXPECT_TRUE(Wag->Stages().empty());
  Text = Model->ToJSON()->ToString();
  EXPECT_NO_THROW((void)ReadModelDefFromJSON(Text)) << Text;
}

// An armature handed to the model without an owner is still the model's: replacing
// its root lets the model's skins and stages go of the old joints as for any other.
TEST(TModelDefSkeleton, ReplacingTheRootOfAnArmatureAddedWithoutOwner) {
  TModelDef Model;
  Model.SetId("m");
  TTransformDef* Body = Model.Child(Model.AddChild(std::make_unique<TMeshDef>(&Model)));
  Body->SetId("body");
  TArmatureDef* Armature = Model.AddArmature(std::make_unique<TArmatureDef>());
  auto Root = std::make_unique<TJointDef>(Armature);
  Root->SetId("hip");
  TJointDef* Hip = Root.get();
  Armature->SetRoot(std::move(Root));
  TControllerDef* Ctrl = Model.AddController(std::make_unique<TControllerDef>(Body));
  Ctrl->SetId("ctrl");
  Ctrl->SetSkin(std::make_unique<TSkinDef>(Ctrl));
  Ctrl->Skin()->LinkJoint(Hip);
  TAnimationDef* Sway = Model.AddEmptyAnimation("sway");
  Sway->AddStage(std::make_unique<TAnimationStageDef>(Sway))->SetReference(Hip);

  auto Other = std::make_unique<TJointDef>(Armature);
  Other->SetId("pelvis");
  Armature->SetRoot(std::move(Other));
  EXPECT_TRUE(Ctrl->Skin()->LinkedJoints().empty());
  EXPECT_TRUE(Sway->Stages().empty());
  const std::string Text = Model.ToJSON()->ToString();
  std::unique_ptr<TModelDef> Back;
  ASSERT_NO_THROW(Back = ReadModelDefFromJSON(Text)) << Text;
  EXPECT_EQ(Back->ToJSON()->ToString(), Text);
}

TEST(TModelDefSkeleton, ReadingFailuresNameTheirCause) {
  struct TCase {
    const char* Json;
    const char* Message;
  };
  const TCase Cases[] = {
      {R"({"Children":[{"Id":"m"}],"Controllers":[{"Id":"c"}]})", "failed to load controller c - mesh id not set"},
      {R"({"Controllers":[{"Id":"c","Target":"nope"}]})", "transform with id \"nope\" not found"},
      {R"({"Children":[{"Id":"m"}],"Controllers":[{"Id":"c","Target":"m","Skin":{"Id":"s","LinkedJoints":[{"Joint":"x"}]}}]})",
       "failed to load skin definition s - joint x not found in model"},
      {R"({"Children":[{"Id":"m"}],"Controllers":[{"Id":"c","Target":"m","Skin":{"Id":"s","LinkedJoints":[{"Joint":1}]}}]})",
       "failed to load skin definition s - invalid json value for \"Joint\""},
      {R"({"Armatures":[{"Id":"a","Controllers":["ghost"]}]})", "controller with id \"ghost\" not found"},
      {R"({"Children":[{"Id":"m"}],"Animations":[{"Id":"a","Stages":[{"Id":"s1","Reference":"m","Interpolators":[{"Type":"Foo"}]}]}]})",
       "failed to load animation stage s1 - invalid interpolator type found: Foo"},
      {R"({"Animations":[{"Id":"a","Stages":[{"Id":"s1","Reference":"gone"}]}]})",
       "failed to load animation stage s1 - transform with id \"gone\" not found"},
  };
  for (const TCase& Case : Cases) {
    try {
      (void)ReadModelDefFromJSON(Case.Json);
      ADD_FAILURE() << Case.Json;
    } catch (const Exception& E) {
      EXPECT_EQ(std::string(E.what()), Case.Message);
    }
  }
}

TEST(TModelDefSkeleton, FindsControllersAndArmaturesOrSaysWhatIsMissing) {
  TModelDef Model;
  auto Owned = std::make_unique<TMeshDef>(&Model);
  TMeshDef* Body = Owned.get();
  Model.AddChild(std::move(Owned));
  Body->SetId("body");
  TTransformDef Loose;
  Loose.SetId("loose");
  Testing::ExpectThrowsWithMessage<Exception>([&] { (void)Model.FindControllerByTransform(Body, true); },
                                              "controller for transform \"body\" not found");
  Testing::ExpectThrowsWithMessage<Exception>([&] { (void)Model.FindControllerById("Ctrl", true); },
                                              "controller with id \"Ctrl\" not found");
  TControllerDef* Ctrl = Model.AddController(std::make_unique<TControllerDef>(Body));
  Ctrl->SetId("ctrl");
  EXPECT_EQ(Model.FindControllerById("#CTRL", true), Ctrl);
  EXPECT_EQ(Model.FindControllerByTransform(Body, true), Ctrl);
  EXPECT_EQ(Model.FindControllerByTransform(&Loose, false), nullptr);
  Testing::ExpectThrowsWithMessage<Exception>([&] { (void)Model.FindControllerByTransform(&Loose, true); },
                                              "controller for mesh \"loose\" not found");

  // A joint names its own armature; a root without one is found as an armature's root.
  TArmatureDef* Own = Model.AddArmature(std::make_unique<TArmatureDef>(&Model));
  Own->SetRoot(std::make_unique<TJointDef>(Own));
  TArmatureDef* Other = Model.AddArmature(std::make_unique<TArmatureDef>(&Model));
  Other->SetRoot(std::make_unique<TJointDef>(nullptr));
  TJointDef Stray(nullptr);
  EXPECT_EQ(Model.GetArmatureBySkeleton(nullptr), nullptr);
  EXPECT_EQ(Model.GetArmatureBySkeleton(Own->Root()), Own);
  EXPECT_EQ(Model.GetArmatureBySkeleton(Other->Root()), Other);
  EXPECT_EQ(Model.GetArmatureBySkeleton(&Stray), nullptr);
}

TEST(TModelDefSkeleton, NewPartsWriteTheirEmptyForms) {
  TModelDef Model;
  auto* Armature = Model.AddArmature(std::make_unique<TArmatureDef>(&Model));
  EXPECT_EQ(Model.AddArmature(nullptr), nullptr);
  TControllerDef* Ctrl = Model.AddController(std::make_unique<TControllerDef>());
  const std::string Text = Model.ToJSON()->ToString();
  EXPECT_NE(Text.find(R"("Id":"default")"), std::string::npos);
  EXPECT_NE(Text.find(R"("Root":null,"Controllers":[])"), std::string::npos);
  EXPECT_NE(Text.find(R"("Target":"","Skin":null)"), std::string::npos);
  EXPECT_EQ(Text.find("Animations"), std::string::npos);
  EXPECT_EQ(Armature->GetModel(), &Model);
  EXPECT_EQ(Ctrl->GetJointRef("x"), nullptr);
  EXPECT_THROW(Model.FindControllerByTransform(&Model, true), Exception);
}

TEST(TModelDefSkeleton, ExchangesDecodedBitmapsWithABitmapCache) {
  TVorlaneBitmapCache Cache;
  auto Picture = std::make_shared<TBitmap>(2, 2);
  TVorlaneBitmapCacheEntry* Entry = Cache.Add();
  Entry->SetBitmapReference("textures/wood.png", Picture);
  Entry->SetIsOnlyRef(false);
  TModelDef Model;
  Model.ApplyBitmapCache(&Cache);
  ASSERT_EQ(Model.TextureAssets().size(), 1u);
  EXPECT_TRUE(Entry->IsOnlyRef());
  EXPECT_EQ(Model.TextureAssets()[0]->OriginalFilename(), "textures/wood.png");
  EXPECT_EQ(Model.TextureAssets()[0]->GetBitmap(), Picture); // shared, not decoded again
  TVorlaneBitmapCache Back;
  Model.RequestBitmapCache(&Back);
  ASSERT_EQ(Back.Count(), 1);
  EXPECT_EQ(Back.Items(0)->Filename(), "textures/wood.png");
  EXPECT_EQ(Back.Items(0)->Bitmap(), Picture);
  Model.RequestBitmapCache(nullptr);
}

/// A mesh definition with ACount vertices at (i, 0, 0) and UV (i/ACount, 0).
std::unique_ptr<TMeshDef> MakeMesh(int ACount) {
  auto Mesh = std::make_unique<TMeshDef>();
  Mesh->SetId("mesh");
  TVertexBuffer Vertices(TVertexFormats{TVertexFormat::Vertex, TVertexFormat::TexCoord0}, ACount);
  for (int I = 0; I < ACount; ++I) {
    Vertices.SetVertices(I, {static_cast<float>(I), 0, 0});
    Vertices.SetTexCoord0(I, {static_cast<float>(I) / ACount, 0});
  }
  Mesh->SetVertices(&Vertices);
  TIndexBuffer Indices(3);
  Mesh->SetIndices(&Indices);
  return Mesh;
}

struct TSkinFixture {
  TModelDef Model;
  TMeshDef* Mesh;
  TArmatureDef* Armature;
  TJointDef* Root;
  TControllerDef* Ctrl;
  TSkinDef* Skin;

  explicit TSkinFixture(int AVertexCount) {
    auto MeshDef = MakeMesh(AVertexCount);
    Mesh = MeshDef.get();
    Model.AddChild(std::move(MeshDef));
    Armature = Model.AddArmature(std::make_unique<TArmatureDef>(&Model));
    Armature->SetRoot(std::make_unique<TJointDef>(Armature));
    Root = Armature->Root();
    Root->SetId("root");
    Ctrl = Model.AddController(std::make_unique<TControllerDef>(Mesh));
    Ctrl->SetSkin(std::make_unique<TSkinDef>(Ctrl));
    Skin = Ctrl->Skin();
    Skin->AddSkeleton(std::make_unique<TJointRefDef>(Root, Ctrl, true));
  }
  TJointDef* AddJoint(const std::string& AId) {
    auto Joint = std::make_unique<TJointDef>(Armature);
    Joint->SetId(AId);
    return Root->AddJoint(std::move(Joint));
  }
};

TEST(TVertexJoints, KeepsFirstWeightAndRefusesASeventeenthJoint) {
  TSkinFixture F(1);
  TVertexJoints Record = TVertexJoints::Create(0);
  std::vector<TJointDef*> Joints;
  for (int I = 0; I < 17; ++I)
    Joints.push_back(F.AddJoint("j" + std::to_string(I)));
  Record.Add(Joints[0], 0.25f);
  Record.Add(Joints[0], 0.75f);
  EXPECT_EQ(Record.JointsCount, 1);
  EXPECT_EQ(Record.WeightsArray[0], 0.25f);
  for (int I = 1; I < 16; ++I)
    Record.Add(Joints[static_cast<std::size_t>(I)], 0.1f);
  EXPECT_EQ(Record.JointsCount, 16);
  try {
    Record.Add(Joints[16], 0.1f);
    FAIL();
  } catch (const Exception& E) {
    EXPECT_STREQ(E.what(),
                 "TVertexJoints.Add(): failed to add joint for vertex - range exceeded - too many joints on a single vertex");
  }
  EXPECT_EQ(Record.JointsCount, 16);
}

TEST(TSkinDef, GeneratesAndRelatesVertexJointsThroughTheIndexMap) {
  TSkinFixture F(10);
  const auto Table = F.Skin->GenerateVertexJoints(TMatrix3D::CreateScaling({5, 5, 5}));
  ASSERT_NE(Table, nullptr);
  ASSERT_EQ(Table->Count(), 10);
  EXPECT_EQ(Table->GetItem(7).Position, (TPoint3D{7, 0, 0})); // the bind shape matrix does not move them
  EXPECT_EQ(Table->GetItem(7).JointsCount, 0);

  F.Mesh->VertexIndexMap().Add(3, {7, 9});
  F.Mesh->VertexIndexMap().Add(5, {50});
  TJointRefDef* Ref = F.Skin->LinkJoint(F.Root);
  EXPECT_EQ(F.Skin->LinkJoint(F.Root), Ref);
  Ref->Indices = {3, 4, 5};
  Ref->Weights = {0.5f, 0.25f, 1.0f};
  F.Skin->ApplyVertexJointsRelation(Table.get());
  EXPECT_EQ(Table->GetItem(7).JointsArray[0], F.Root);
  EXPECT_EQ(Table->GetItem(9).WeightsArray[0], 0.5f);
  int Attached = 0;
  for (int I = 0; I < Table->Count(); ++I)
    Attached += Table->GetItem(I).JointsCount;
  EXPECT_EQ(Attached, 2); // key 4 is not mapped, vertex 50 lies outside the table

  // Without a map an index outside the table fails and names the entry.
  F.Mesh->VertexIndexMap().Clear();
  Ref->Indices = {1, 12};
  Ref->Weights = {1, 1};
  try {
    F.Skin->ApplyVertexJointsRelation(Table.get());
    FAIL();
  } catch (const Exception& E) {
    EXPECT_STREQ(E.what(), "TSkinDef.ApplyVertexJointsRelation - invalid index on TVertexJointsList (1 / 10");
  }
}

// A mesh keeps its joint table after the joints and the controller it was made from
// may go (a root replaced, the controller's mesh removed): it then names none of them.
TEST(TSkinDef, AJointTableOutlivingItsJointsAndControllerNamesNone) {
  TSkinFixture F(10);
  const auto Table = F.Skin->GenerateVertexJoints(TMatrix3D::Identity());
  ASSERT_NE(Table, nullptr);
  TJointRefDef* Ref = F.Skin->LinkJoint(F.Root);
  Ref->Indices = {3};
  Ref->Weights = {1.0f};
  F.Skin->ApplyVertexJointsRelation(Table.get());
  ASSERT_EQ(Table->GetItem(3).JointsArray[0], F.Root);
  ASSERT_EQ(Table->Controller(), F.Ctrl);

  F.Armature->SetRoot(std::make_unique<TJointDef>(F.Armature));
  EXPECT_EQ(Table->GetItem(3).JointsArray[0].Get(), nullptr);
  EXPECT_EQ(Table->GetItem(3).JointsCount, 1);
  F.Model.RemoveChild(F.Mesh);
  EXPECT_EQ(Table->Controller(), nullptr);
}

TEST(TSkinDef, NormalisesWeightsAndReportsBadAttachment) {
  TSkinFixture F(2);
  TJointDef* Other = F.AddJoint("other");
  TJointRefDef* A = F.Skin->LinkJoint(F.Root);
  TJointRefDef* B = F.Skin->LinkJoint(Other);
  A->Indices = {0, 1};
  A->Weights = {0.2f, 1.0f};
  B->Indices = {0};
  B->Weights = {0.6f};
  // Vertex 0 sums to 0.8: a failing vertex is never reported as success.
  EXPECT_EQ(F.Skin->CheckMeshVerticesToBeAttachedCorrectly(0.001f), 2);
  F.Skin->NormalizeJointVertexWeights(0.001f);
  EXPECT_FLOAT_EQ(A->Weights[0], 0.25f);
  EXPECT_FLOAT_EQ(B->Weights[0], 0.75f);
  EXPECT_EQ(A->Weights[1], 1.0f);
  EXPECT_EQ(F.Skin->CheckMeshVerticesToBeAttachedCorrectly(0.001f), 0);

  // A vertex that no weight names cannot be normalised.
  A->Indices = {0};
  A->Weights = {1.0f};
  B->Indices.clear();
  B->Weights.clear();
  try {
    F.Skin->NormalizeJointVertexWeights(0.001f);
    FAIL();
  } catch (const Exception& E) {
    EXPECT_STREQ(E.what(), "TSkinDef.NormalizeJointVertexWeights: failed to normalize weights for vertex 1");
  }
  // With an index map, an unmapped vertex is reported as not attached.
  F.Mesh->VertexIndexMap().Add(0, {0});
  EXPECT_EQ(F.Skin->CheckMeshVerticesToBeAttachedCorrectly(0.001f), 1);
}

TEST(TSkinDef, SkeletonJointTransformationsUndoTheBindPose) {
  TSkinFixture F(1);
  TJointDef* Arm = F.AddJoint("arm");
  F.Root->SetTransform(TMatrix3D::CreateTranslation({1, 0, 0}));
  F.Skin->LinkJoint(F.Root);
  F.Skin->LinkJoint(Arm);
  F.Skin->SetBindPosesArrayLength(2);
  // Bind pose 0 moves up by 2; bind pose 1 doubles, then moves up by 2.
  F.Skin->BindPoses()[0] = TMatrix3D::CreateTranslation({0, 2, 0});
  F.Skin->BindPoses()[1] = TMatrix3D::CreateScaling({2, 2, 2}) * TMatrix3D::CreateTranslation({0, 2, 0});
  std::vector<TMatrix3D> Result;
  F.Skin->GetSkeletonJointTransformations(Result, TMatrix3D::CreateScaling({2, 2, 2}));
  ASSERT_EQ(Result.size(), 2u);
  // Joint 0: p -> 2p (the transform), + (1, 0, 0) (the joint), - (0, 2, 0) (undoing the pose).
  const TMatrix3D Expected0{2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 1, -2, 0, 1};
  // Joint 1: p -> 2p, then (q - (0, 2, 0)) / 2 undoes the pose: p - (0, 1, 0).
  const TMatrix3D Expected1{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -1, 0, 1};
  EXPECT_TRUE(SameValue(Result[0], Expected0, 1e-6f)) << Result[0].m41 << " " << Result[0].m42;
  EXPECT_TRUE(SameValue(Result[1], Expected1, 1e-6f)) << Result[1].m11 << " " << Result[1].m42;
}

TEST(TSkinDef, BindPosesAndWeightMaps) {
  TSkinFixture F(4);
  F.Skin->SetBindPosesArrayLength(3);
  EXPECT_EQ(F.Skin->BindPoses()[2], TMatrix3D{}); // zero matrices, not identities
  TJointRefDef* Ref = F.Skin->LinkJoint(F.Root);
  F.Skin->BindPoses()[0] = TMatrix3D::CreateTranslation({0, -2, 0});
  F.Skin->ApplyBindPoses();
  EXPECT_EQ(Ref->InvBindMatrix(), TMatrix3D::CreateTranslation({0, -2, 0})); // as stored, not inverted
  EXPECT_TRUE(Ref->IsInvBindMatrixAvailable());
  EXPECT_THROW(F.Skin->CalculateInverseBindTransformMatrix(TMatrix3D::Identity()), Exception);
  EXPECT_TRUE(F.Skin->BindShapeMatrixIsIdentity());
  F.Skin->SetBindShapeMatrix(TMatrix3D::CreateScaling({1, 1, 1.0001f}));
  EXPECT_FALSE(F.Skin->BindShapeMatrixIsIdentity());

  // Two weights on one pixel saturate instead of wrapping.
  Ref->Indices = {0, 0, 1};
  Ref->Weights = {0.8f, 0.8f, 0.5f};
  TBitmap Bitmap(4, 4);
  F.Skin->DrawJointWeights(Ref, &Bitmap);
  EXPECT_EQ(Bitmap.GetPixel(0, 0), 0xFFFF0000u);
  EXPECT_EQ(Bitmap.GetPixel(1, 0), 0xFF7F0000u);

  // A joint id from a file becomes a plain file name inside the folder.
  Ref->SetId("../escape");
  const auto Folder = std::filesystem::temp_directory_path() / ("vorlane-weight-maps-" + std::to_string(::getpid()));
  std::filesystem::remove_all(Folder);
  std::filesystem::create_directories(Folder);
  F.Skin->SaveJointWeightMaps(Folder.string(), 64);
  std::vector<std::string> Names;
  for (const auto& Entry : std::filesystem::directory_iterator(Folder))
    Names.push_back(Entry.path().filename().string());
  ASSERT_EQ(Names.size(), 1u);
  EXPECT_EQ(Names[0].find('/'), std::string::npos);
  EXPECT_EQ(Names[0].substr(Names[0].size() - 4), ".jpg");
  TBitmap Loaded;
  Loaded.LoadFromFile((Folder / Names[0]).string());
  EXPECT_EQ(Loaded.Width(), 256); // 64 is not a weight-map size
  std::filesystem::remove_all(Folder);
}

} // namespace
} // namespace Vorlane

namespace Vorlane {
namespace {

TEST(TSkinDef, WeightMapsThatCannotBeWrittenAreReportedAndLeaveTheOldFile) {
  TSkinFixture F(1);
  TJointRefDef* Ref = F.Skin->LinkJoint(F.Root);
  Ref->Indices = {0};
  Ref->Weights = {1};
  const auto Folder = std::filesystem::temp_directory_path() / ("vorlane-weight-saves-" + std::to_string(::getpid()));
  std::filesystem::remove_all(Folder);
  std::filesystem::create_directories(Folder);
  const std::string Map = (Folder / "root.jpg").string();
  std::ofstream(Map, std::ios::binary) << "old map";
  auto ReadMap = [&] { return Testing::ReadFileText(Map); };
  // A full disk (here a file size limit) is a failure, not a cut picture.
  {
    const Testing::TFileSizeLimit FullDisk(64);
    ASSERT_TRUE(FullDisk.Active());
    EXPECT_THROW(F.Skin->SaveJointWeightMaps(Folder.string(), 16), Exception);
  }
  EXPECT_EQ(ReadMap(), "old map");
  // A read-only map is not replaced, for root too.
  ::chmod(Map.c_str(), 0444);
  EXPECT_THROW(F.Skin->SaveJointWeightMaps(Folder.string(), 16), Exception);
  EXPECT_EQ(ReadMap(), "old map");
  ::chmod(Map.c_str(), 0644);
  F.Skin->SaveJointWeightMaps(Folder.string(), 16);
  TBitmap Loaded;
  Loaded.LoadFromFile(Map);
  EXPECT_EQ(Loaded.Width(), 16);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Folder), {}), 1);
  std::filesystem::remove_all(Folder);
}

} // namespace
} // namespace Vorlane
