// Deep copies of a skinned, animated model tree: the copy's joints, armature, clips and
// keyed animations refer only to the copy, move only the copy, and both trees free
// cleanly in either order.

#include "Vorlane.AnimationTestRig.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

namespace Vorlane {

namespace {

using Testing::Move;
using Testing::TRigScene;

/// A model definition: a three-vertex mesh on a hip -> knee armature (vertex 0 on the
/// hip, 1 on the knee, 2 on none) and a clip "lift" that moves the knee from y 1 to 3
/// in 1 s.
struct TRigDef {
  TModelDef Def;
  TMeshDef* MeshDef = nullptr;
  TArmatureDef* ArmDef = nullptr;
  TJointDef* Hip = nullptr;
  TJointDef* Knee = nullptr;
  TAnimationDef* Lift = nullptr;

  TRigDef() {
    TVertexBuffer Vertices(DefaultDefVertexFormat(), 3);
    const TPoint3D Points[] = {{1, 0, 0}, {1, 2, 0}, {5, 5, 5}};
    for (int I = 0; I < 3; ++I)
      Vertices.SetVertices(I, Points[I]);
    TIndexBuffer Indices(3);
    for (int I = 0; I < 3; ++I)
      Indices.SetIndices(I, static_cast<std::uint32_t>(I));
    MeshDef = Testing::AddBodyMeshDef(Def, Vertices, Indices);
    const Testing::TLegDefs Leg = Testing::AddLegDefs(Def, MeshDef, {{0}, {1}}, {{1}, {1}});
    ArmDef = Leg.Armature;
    Hip = Leg.Hip;
    Knee = Leg.Knee;
    Lift = Testing::AddJointClipDef(Def, "lift", Knee, "knee-up", 1, {0, 1, 0}, {0, 3, 0});
  }
};

TRigScene BuildScene(TComponent* AOwner, TRigDef& ADef) {
  return TRigScene::Build(AOwner, ADef.MeshDef, ADef.ArmDef, ADef.Lift);
}

/// Every component owned by ARoot, at any depth, ARoot included.
std::set<const TObject*> TreeOf(const TComponent* ARoot) {
  std::set<const TObject*> Result{ARoot};
  std::function<void(const TComponent*)> Walk = [&](const TComponent* A) {
    for (int I = 0; I < A->ComponentCount(); ++I) {
      Result.insert(A->Components(I));
      Walk(A->Components(I));
    }
  };
  Walk(ARoot);
  return Result;
}

/// Every object the animation classes of ACopy refer to: parents, the armature's lists
/// and joint map, the joints' child lists, the manager, its clips, their skeleton
/// animations and keyed animations with their elements and parents, and the meshes'
/// models.
std::vector<const TObject*> LinksOf(const TComponent* ARoot) {
  std::vector<const TObject*> Links;
  for (const TObject* Object : TreeOf(ARoot)) {
    if (const auto* Fmx = dynamic_cast<const TFmxObject*>(Object); Fmx && Fmx != ARoot)
      Links.push_back(Fmx->Parent());
    if (const auto* Armature = dynamic_cast<const TVorlaneArmature*>(Object)) {
      for (const TVorlaneJoint* Root : Armature->Skeletons())
        Links.push_back(Root);
      for (IVorlaneSkinnedMesh* Mesh : Armature->Meshes())
        Links.push_back(dynamic_cast<const TObject*>(Mesh));
    }
    if (const auto* Joint = dynamic_cast<const TVorlaneJoint*>(Object)) {
      for (const TVorlaneJoint* Child : Joint->Joints())
        Links.push_back(Child);
      if (TVorlaneArmature* Armature = Joint->GetArmature())
        Links.push_back(Armature->FindJoint(dynamic_cast<const TJointDef*>(Joint->Def())));
    }
    if (const auto* Manager = dynamic_cast<const TVorlaneAnimationManager*>(Object)) {
      Links.push_back(Manager->Mesh());
      Links.push_back(Manager->Current());
      for (const auto& [Id, Clip] : Manager->Animations()) {
        Links.push_back(Clip.get());
        Links.push_back(Clip->Manager());
        Links.push_back(Clip->Skeleton());
        Links.push_back(Clip->Skeleton()->Parent());
        for (const TPropertyKeyAnimation* Inter : Clip->Skeleton()->Interpolators()) {
          Links.push_back(Inter);
          Links.push_back(Inter->Parent());
          for (const auto& [Element, Flag] : Inter->Elements())
            Links.push_back(Element);
        }
      }
    }
    if (const auto* Mesh = dynamic_cast<const TVorlaneMesh*>(Object))
      Links.push_back(const_cast<TVorlaneMesh*>(Mesh)->GetModel());
    if (const auto* Model = dynamic_cast<const TRigTestModel*>(Object))
      Links.push_back(Model->Manager);
  }
  return Links;
}

class TAnimationDuplication : public ::testing::TestWithParam<bool> {
protected:
  void TearDown() override { FreeAniThread(); }
};

TEST_P(TAnimationDuplication, ACopyMovesOnlyItselfAndBothTreesFreeInEitherOrder) {
  const bool FreeCopyFirst = GetParam();
  TRigDef Def;
  auto SourceOwner = Create<TComponent>(nullptr);
  auto CopyOwner = Create<TComponent>(nullptr);
  const TRigScene Source = BuildScene(SourceOwner.get(), Def);
  Source.Model->Manager->SetCurrent(Source.Clip);

  auto* CopyModel = dynamic_cast<TRigTestModel*>(Source.Model->Duplicate(CopyOwner.get(), false));
  ASSERT_NE(CopyModel, nullptr);
  const TRigScene Copy = TRigScene::Of(CopyModel, "lift");
  ASSERT_NE(Copy.Model->Manager, nullptr);
  ASSERT_TRUE(Copy.Mesh && Copy.Armature && Copy.Clip);

  // The copy is whole: its own manager, clip, keyed animation, skeleton and mesh.
  EXPECT_NE(Copy.Model->Manager, Source.Model->Manager);
  EXPECT_EQ(Copy.Model->Manager->Mesh(), Copy.Model);
  EXPECT_EQ(Copy.Model->Manager->Current(), Copy.Clip);
  EXPECT_EQ(Copy.Clip->Manager(), Copy.Model->Manager);
  EXPECT_EQ(Copy.Clip->Def(), Def.Lift); // definitions are shared
  EXPECT_EQ(Copy.Clip->FrameCount(), Source.Clip->FrameCount());
  EXPECT_EQ(Copy.Clip->Skeleton()->Parent(), Copy.Model);
  EXPECT_FLOAT_EQ(Copy.Clip->Skeleton()->Duration(), 1.0f);
  ASSERT_EQ(Copy.Clip->Skeleton()->Interpolators().size(), 1u);
  TPropertyKeyAnimation* Inter = Copy.Clip->Skeleton()->Interpolators()[0];
  EXPECT_NE(Inter, Source.Clip->Skeleton()->Interpolators()[0]);
  EXPECT_EQ(Inter->Def(), Source.Clip->Skeleton()->Interpolators()[0]->Def());
  EXPECT_EQ(Inter->PropertyName(), "Position.Point");
  EXPECT_EQ(Inter->Keys().Count(), 2);
  ASSERT_EQ(Copy.Armature->Skeletons().size(), 1u);
  TVorlaneJoint* CopyKnee = Copy.Joint(Def.Knee);
  ASSERT_NE(CopyKnee, nullptr);
  EXPECT_NE(CopyKnee, Source.Joint(Def.Knee));
  EXPECT_EQ(Copy.Joint(Def.Hip)->Joints(), std::vector<TVorlaneJoint*>{CopyKnee});
  EXPECT_TRUE(CopyKnee->Skinned());
  EXPECT_EQ(Inter->Parent(), CopyKnee);
  EXPECT_EQ(Inter->ResolvedProperty().Instance, CopyKnee->Position()); // resolved again on its new parent
  ASSERT_EQ(Inter->Elements().size(), 1u);
  EXPECT_EQ(Inter->Elements()[0].first, CopyKnee);
  EXPECT_EQ(Copy.Armature->Meshes(), std::vector<IVorlaneSkinnedMesh*>{Copy.Mesh});
  ASSERT_NE(Copy.Mesh->VertexJoints(), nullptr);
  EXPECT_NE(Copy.Mesh->VertexJoints(), Source.Mesh->VertexJoints());
  EXPECT_NE(Copy.Armature->ArmatureIndex, Source.Armature->ArmatureIndex);

  // No link of the copy reaches the source tree.
  const std::set<const TObject*> SourceTree = TreeOf(Source.Model);
  for (const TObject* Link : LinksOf(Copy.Model))
    EXPECT_EQ(SourceTree.count(Link), 0u) << (Link ? Link->ClassName() : std::string("null"));

  // Playing the copy moves the copy's knee and skins the copy's mesh only.
  Copy.PlayHalf();
  EXPECT_NEAR(Copy.JointY(Def.Knee), 2.0f, 1e-5f);
  EXPECT_NEAR(Copy.VertexY(1), 3.0f, 1e-5f);
  EXPECT_NEAR(Source.JointY(Def.Knee), 1.0f, 1e-5f);
  EXPECT_NEAR(Source.VertexY(1), 2.0f, 1e-5f);
  EXPECT_FALSE(Source.Clip->IsRunning());
  // Moving the source leaves the copy where it is.
  Source.Model->Manager->PlayAnimation(Source.Clip); // a stopped clip is not skinned
  Source.Joint(Def.Hip)->SetLocalTransformMatrix(Move(4, 0, 0));
  Source.Armature->AnimateSkin(nullptr);
  EXPECT_NEAR(Source.Mesh->MeshData()->VertexBuffer().Vertices(0).X, 5.0f, 1e-5f);
  EXPECT_NEAR(Copy.Mesh->MeshData()->VertexBuffer().Vertices(0).X, 1.0f, 1e-5f);

  // Whichever tree goes first, the other plays and skins on.
  if (FreeCopyFirst) {
    CopyOwner.reset();
    Source.Joint(Def.Hip)->SetLocalTransformMatrix(TMatrix3D::Identity());
    Source.PlayHalf();
    EXPECT_NEAR(Source.JointY(Def.Knee), 2.0f, 1e-5f);
    EXPECT_NEAR(Source.VertexY(1), 3.0f, 1e-5f);
    Source.Clip->Stop();
  } else {
    SourceOwner.reset();
    Copy.Clip->ProcessAnimationRemote(0, 0.25f);
    Copy.Armature->AnimateSkin(nullptr);
    EXPECT_NEAR(Copy.JointY(Def.Knee), 2.5f, 1e-5f);
    EXPECT_NEAR(Copy.VertexY(1), 3.5f, 1e-5f);
    Copy.Clip->Stop();
  }
}

TEST(TAnimationDuplicationParts, PartsCopiedAloneLeaveTheSourceAsItWas) {
  TRigDef Def;
  auto SourceOwner = Create<TComponent>(nullptr);
  auto CopyOwner = Create<TComponent>(nullptr);
  const TRigScene Source = BuildScene(SourceOwner.get(), Def);
  TVorlaneJoint* Hip = Source.Joint(Def.Hip);
  TVorlaneJoint* Knee = Source.Joint(Def.Knee);

  // A joint copied alone keeps its matrices and definition; neither the source's
  // parent joint nor its armature lists the copy.
  TVorlaneDuplicator Joints;
  auto* KneeCopy = dynamic_cast<TVorlaneJoint*>(Joints.Duplicate(Knee, CopyOwner.get(), {}));
  ASSERT_NE(KneeCopy, nullptr);
  EXPECT_EQ(KneeCopy->Def(), Knee->Def());
  const TControllerDef* Ctrl = Def.Def.FindControllerById("ctrl", true);
  EXPECT_EQ(KneeCopy->GetInverseBindTransform(Ctrl), Knee->GetInverseBindTransform(Ctrl));
  EXPECT_EQ(KneeCopy->Parent(), nullptr);
  EXPECT_EQ(Hip->Joints(), std::vector<TVorlaneJoint*>{Knee});
  EXPECT_EQ(Source.Joint(Def.Knee), Knee);
  EXPECT_EQ(Source.Armature->Skeletons(), std::vector<TVorlaneJoint*>{Hip});

  // An armature copied alone skins no mesh of the source.
  TVorlaneDuplicator Armatures;
  auto* ArmatureCopy = dynamic_cast<TVorlaneArmature*>(Armatures.Duplicate(Source.Armature, CopyOwner.get(), {}));
  ASSERT_NE(ArmatureCopy, nullptr);
  EXPECT_TRUE(ArmatureCopy->Meshes().empty());
  ASSERT_EQ(ArmatureCopy->Skeletons().size(), 1u);
  EXPECT_NE(ArmatureCopy->Skeletons()[0], Hip);
  EXPECT_NE(ArmatureCopy->FindJoint(Def.Knee), Knee);
  EXPECT_EQ(ArmatureCopy->FindJoint(Def.Knee)->GetArmature(), ArmatureCopy);

  // A clip copied without its manager fails and leaves nothing behind.
  const int Before = CopyOwner->ComponentCount();
  TVorlaneDuplicator Clips;
  try {
    Clips.Duplicate(Source.Clip, CopyOwner.get(), {});
    ADD_FAILURE() << "a clip without manager was copied";
  } catch (const Exception& E) {
    EXPECT_STREQ(E.what(), "failed to duplicate animation - missing animation manager reference");
  }
  EXPECT_EQ(CopyOwner->ComponentCount(), Before);
  EXPECT_EQ(Source.Model->Manager->Animations().size(), 1u);
  EXPECT_EQ(Source.Clip->Skeleton()->Interpolators().size(), 1u);
}

TEST(TAnimationDuplicationParts, AMeshCopyTakesTheCopyOfItsModelOrNone) {
  // A mesh whose model is set directly (not found through its parent).
  auto Owner = Create<TComponent>(nullptr);
  auto* Scene = CreateOwned<TVorlaneTransform>(Owner.get());
  auto* Model = CreateOwned<TRigTestModel>(Scene);
  Model->SetParent(Scene);
  auto* Prop = CreateOwned<TVorlaneMesh>(Scene);
  Prop->SetParent(Scene);
  Prop->SetModel(Model);

  auto* SceneCopy = dynamic_cast<TVorlaneTransform*>(Scene->Duplicate(Owner.get(), false));
  ASSERT_NE(SceneCopy, nullptr);
  TVorlaneMesh* PropCopy = nullptr;
  TRigTestModel* ModelCopy = nullptr;
  for (int I = 0; I < SceneCopy->ComponentCount(); ++I) {
    if (auto* Mesh = dynamic_cast<TVorlaneMesh*>(SceneCopy->Components(I)))
      PropCopy = Mesh;
    if (auto* Found = dynamic_cast<TRigTestModel*>(SceneCopy->Components(I)))
      ModelCopy = Found;
  }
  ASSERT_TRUE(PropCopy && ModelCopy);
  EXPECT_EQ(PropCopy->GetModel(), ModelCopy);
  EXPECT_EQ(Prop->GetModel(), Model);
  // The copy forgets its model when that goes.
  SceneCopy->RemoveComponent(ModelCopy).reset();
  EXPECT_EQ(PropCopy->GetModel(), nullptr);

  // A mesh copied without its model does not reach the source's model.
  auto* Lone = dynamic_cast<TVorlaneMesh*>(Prop->Duplicate(Owner.get(), false));
  ASSERT_NE(Lone, nullptr);
  EXPECT_EQ(Lone->GetModel(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(FreeOrder, TAnimationDuplication, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& AInfo) {
                           return AInfo.param ? "CopyFreedFirst" : "SourceFreedFirst";
                         });

} // namespace
} // namespace Vorlane
