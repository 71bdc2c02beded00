#include "Vorlane.AnimationTestRig.h"

#include "Vorlane.Platform.Log.h"

#include "Vorlane.Animation.Registration.h"
#include "Vorlane.Segment.h"

#include "Vorlane.TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <utility>

namespace Vorlane {

/// A mesh with its own vertex buffer, built from a mesh definition.
class TTestMesh : public TVorlaneTransform, public IVorlaneSkinnedMesh {
  VORLANE_CLASS(TTestMesh, TVorlaneTransform)
  explicit TTestMesh(TComponent* AOwner) : TVorlaneTransform(AOwner) {}
  TMeshDef* MeshDef = nullptr;
  std::unique_ptr<TVertexBuffer> Buffer;
  std::unique_ptr<TVertexJointsList> Joints;
  TMeshDef* SkinnedMeshDef() const override { return MeshDef; }
  TVertexBuffer* SkinnedVertices() override { return Buffer.get(); }
  TVertexJointsList* VertexJoints() const override { return Joints.get(); }
  void GenerateVertexJoints(const TControllerDef* AController, const TMatrix3D& AMatrix) override {
    if (!Joints)
      Joints = AController->Skin()->GenerateVertexJoints(AMatrix, MeshDef);
  }
  std::vector<IVorlaneSkinnedMesh*> SkinnedSubMeshes() override { return {}; }
  void LoadHierarchy(const TTransformDef*) override {}
};
VORLANE_DEFINE_CLASS(TTestMesh, "Vorlane.Tests") {}

namespace {

using Testing::Move;

/// A model definition with a four-vertex mesh, an armature hip -> knee (knee one unit
/// above the hip) and a skin: vertex 0 on the hip, 1 on the knee, 2 half on each,
/// 3 on none.
struct TRig {
  TModelDef Def;
  TMeshDef* MeshDef;
  TJointDef* Hip;
  TJointDef* Knee;
  TRigTestModel Model{nullptr};
  TTestMesh* Mesh;
  TVorlaneArmature* Armature;
  TVorlaneAnimationManager* Manager;

  /// ABeforeArmature runs once the model holds its mesh and manager.
  explicit TRig(const std::function<void(TRig&)>& ABeforeArmature = {}) {
    TVertexBuffer Vertices(TVertexFormats{TVertexFormat::Vertex}, 4);
    const TPoint3D Points[] = {{1, 0, 0}, {1, 2, 0}, {2, 1, 0}, {5, 5, 5}};
    for (int I = 0; I < 4; ++I)
      Vertices.SetVertices(I, Points[I]);
    MeshDef = Testing::AddBodyMeshDef(Def, Vertices, TIndexBuffer(3));
    const Testing::TLegDefs Leg = Testing::AddLegDefs(Def, MeshDef, {{0, 2}, {1.0f, 0.5f}}, {{1, 2}, {1.0f, 0.5f}});
    Hip = Leg.Hip;
    Knee = Leg.Knee;

    auto MeshOwned = std::make_unique<TTestMesh>(nullptr);
    Mesh = Model.Adopt(std::move(MeshOwned));
    Mesh->SetParent(&Model);
    Mesh->MeshDef = MeshDef;
    Mesh->SetDef(MeshDef);
    Mesh->SetQualifiedName("body");
    Mesh->Buffer = std::make_unique<TVertexBuffer>(Vertices.Format(), 4);
    for (int I = 0; I < 4; ++I)
      Mesh->Buffer->SetVertices(I, Points[I]);
    Manager = Model.Adopt(std::make_unique<TVorlaneAnimationManager>(&Model));
    Model.Manager = Manager;
    if (ABeforeArmature)
      ABeforeArmature(*this);
    Armature = Model.Adopt(std::make_unique<TVorlaneArmature>(nullptr));
    Armature->SetParent(&Model);
    Armature->LoadFromDefinition(Leg.Armature);
  }
  TVorlaneJoint* Joint(const TJointDef* ADef) const { return Armature->FindJoint(ADef); }
};

TEST(TVorlaneArmature, SkinsAgainstHandComputedPositions) {
  TRig Rig;
  ASSERT_EQ(Rig.Armature->Skeletons().size(), 1u);
  TVorlaneJoint* Hip = Rig.Joint(Rig.Hip);
  TVorlaneJoint* Knee = Rig.Joint(Rig.Knee);
  ASSERT_TRUE(Hip && Knee);
  EXPECT_TRUE(Hip->IsSkeletonRoot());
  EXPECT_FALSE(Knee->IsSkeletonRoot());
  EXPECT_EQ(Knee->GetArmature(), Rig.Armature);
  ASSERT_NE(Rig.Mesh->Joints, nullptr);
  EXPECT_EQ(Rig.Mesh->Joints->GetItem(2).JointsCount, 2);
  const TControllerDef* Ctrl = Rig.Def.FindControllerById("ctrl", true);
  EXPECT_EQ(Knee->GetInverseBindTransform(Ctrl), Move(0, -1, 0)); // inverse of the global bind pose

  // At the bind pose nothing moves.
  Rig.Armature->AnimateSkin(nullptr);
  EXPECT_EQ(Rig.Mesh->Buffer->Vertices(1), (TPoint3D{1, 2, 0}));

  // The knee moves up by 2: its vertex follows fully, the shared one by half, the
  // vertex without joints stays.
  Knee->SetLocalTransformMatrix(Move(0, 3, 0));
  Rig.Armature->AnimateSkin(nullptr);
  const TPoint3D Expected[] = {{1, 0, 0}, {1, 4, 0}, {2, 2, 0}, {5, 5, 5}};
  for (int I = 0; I < 4; ++I) {
    const TPoint3D P = Rig.Mesh->Buffer->Vertices(I);
    EXPECT_NEAR(P.X, Expected[I].X, 1e-5f) << I;
    EXPECT_NEAR(P.Y, Expected[I].Y, 1e-5f) << I;
    EXPECT_NEAR(P.Z, Expected[I].Z, 1e-5f) << I;
  }
  // A caching pass writes into its own buffer instead of the mesh's.
  TVertexBuffer Positions(TVertexFormats{TVertexFormat::Vertex}, 4);
  const TVorlaneMeshBuffers Buffers{{Rig.MeshDef, &Positions}};
  Hip->SetLocalTransformMatrix(Move(1, 0, 0));
  Rig.Armature->AnimateSkin(&Buffers);
  EXPECT_NEAR(Positions.Vertices(1).X, 2.0f, 1e-5f); // the knee follows its parent
  EXPECT_NEAR(Positions.Vertices(0).X, 2.0f, 1e-5f);
  EXPECT_NEAR(Rig.Mesh->Buffer->Vertices(0).X, 1.0f, 1e-5f);
  // Controller slots outside 0..15 read the identity and refuse stores.
  TControllerDef Stray;
  EXPECT_EQ(Hip->GetCurrentOffsetMatrix(&Stray), TMatrix3D::Identity());
  EXPECT_THROW(Hip->SetLocalBindTransformMatrix(&Stray, TMatrix3D::Identity()), Exception);
}

// A mesh that comes with its vertex joints is linked as it is: no weights are applied
// to it and the joints keep their inverse bind transforms.
TEST(TVorlaneArmature, AMeshWithItsOwnVertexJointsIsNotBoundAgain) {
  TRig Rig([](TRig& ARig) {
    ARig.Mesh->Joints = std::make_unique<TVertexJointsList>(ARig.Def.FindControllerById("ctrl", true), 4);
  });
  const TControllerDef* Ctrl = Rig.Def.FindControllerById("ctrl", true);
  EXPECT_EQ(Rig.Armature->Meshes().size(), 1u);
  EXPECT_EQ(Rig.Mesh->Joints->GetItem(2).JointsCount, 0);
  EXPECT_EQ(Rig.Joint(Rig.Knee)->GetInverseBindTransform(Ctrl), TMatrix3D::Identity());
}

// The current clip decides whether a render skins: a stopped clip that is never cached
// leaves the vertices alone; one meant for caching whose frames are not ready yet is
// skinned on the CPU.
TEST(TVorlaneArmature, SkinsOnlyWhileTheCurrentClipNeedsIt) {
  TRig Rig;
  TAnimationDef* Def = Testing::AddJointClipDef(Rig.Def, "lift", Rig.Knee, "knee-up", 1, {0, 1, 0}, {0, 3, 0});
  auto Owned = TVorlaneAnimation::CreateEx(Rig.Manager);
  TVorlaneAnimation* Clip = Owned.get();
  Clip->SetParent(&Rig.Model);
  ASSERT_EQ(Rig.Manager->AddAnimation("lift", Owned), nullptr);
  Clip->LoadFromAnimationDef(Def);
  ASSERT_EQ(Rig.Manager->GetCurrent(), Clip);
  Rig.Joint(Rig.Knee)->SetLocalTransformMatrix(Move(0, 3, 0));
  Rig.Armature->AnimateSkin(nullptr);
  EXPECT_EQ(Rig.Mesh->Buffer->Vertices(1), (TPoint3D{1, 2, 0})) << "a stopped clip skins nothing";
  Def->SetCachingFlags(TAnimationCachingFlags{TAnimationCachingFlag::VertexPosition});
  Rig.Armature->AnimateSkin(nullptr);
  EXPECT_NEAR(Rig.Mesh->Buffer->Vertices(1).Y, 4, 1e-5f) << "frames not cached yet: skinned on the CPU";
}

// Showing joints and their colour pass down the whole skeleton; the size is per joint.
// A weight of a source vertex reaches every vertex made from it.
TEST(TVorlaneArmature, JointSettingsPassDownAndWeightsReachEveryCopy) {
  TRig Rig([](TRig& ARig) {
    TVertexIndexMap Map;
    Map.AddIndex(0, 0);
    Map.AddIndex(0, 3); // vertex 3 is a copy of source vertex 0
    Map.AddIndex(1, 1);
    Map.AddIndex(2, 2);
    ARig.MeshDef->AddVertexIndexMap(Map, 0);
  });
  TVorlaneJoint* Hip = Rig.Joint(Rig.Hip);
  TVorlaneJoint* Knee = Rig.Joint(Rig.Knee);
  Rig.Armature->SetShowJoints(true);
  EXPECT_TRUE(Knee->ShowJoint());
  EXPECT_TRUE(Rig.Armature->ShowJoints());
  Rig.Armature->SetJointsRenderColor(0xFF00FF00);
  EXPECT_EQ(Knee->JointRenderColor(), 0xFF00FF00u);
  EXPECT_EQ(Rig.Armature->JointsRenderColor(), 0xFF00FF00u);
  Hip->SetJointRenderSize({1, 1, 1});
  EXPECT_EQ(Knee->JointRenderSize(), (TPoint3D{0.25f, 0.25f, 0.25f}));

  const TVertexJoints Copy = Rig.Mesh->Joints->GetItem(3);
  ASSERT_EQ(Copy.JointsCount, 1);
  EXPECT_EQ(Copy.JointsArray[0], Rig.Hip);
  Hip->SetLocalTransformMatrix(Move(1, 0, 0));
  Rig.Armature->AnimateSkin(nullptr);
  EXPECT_NEAR(Rig.Mesh->Buffer->Vertices(3).X, 6, 1e-5f);
}

TEST(TVorlaneArmature, LoadingFailuresNameTheirCause) {
  Testing::ExpectThrowsWithMessage<Exception>([] { TVorlaneJoint(nullptr).LoadFromDefinition(static_cast<const TJointDef*>(nullptr)); },
                                              "failed to load joint instance - definition missing");
  // A controller whose mesh is not in the model.
  TModelDef Def;
  TVertexBuffer Vertices(TVertexFormats{TVertexFormat::Vertex}, 1);
  TMeshDef* Mesh = Testing::AddBodyMeshDef(Def, Vertices, TIndexBuffer(0));
  const Testing::TLegDefs Leg = Testing::AddLegDefs(Def, Mesh, {{0}, {1.0f}}, {});
  TRigTestModel Model(nullptr);
  auto* Armature = Model.Adopt(std::make_unique<TVorlaneArmature>(nullptr));
  Armature->SetParent(&Model);
  Testing::ExpectThrowsWithMessage<Exception>([&] { Armature->LoadFromDefinition(Leg.Armature); },
                                              "failed to link target to armature - control `body` not found");
  // Armatures and clips stand under a loaded model.
  TVorlaneTransform Group(nullptr);
  auto* Stray = Group.Adopt(std::make_unique<TVorlaneArmature>(nullptr));
  Stray->SetParent(&Group);
  EXPECT_THROW(Stray->LoadFromDefinition(Leg.Armature), EInvalidCast);
  EXPECT_THROW(Stray->AnimateSkin(nullptr), EInvalidCast);
  TAnimationDef* Clip = Testing::AddJointClipDef(Def, "lift", Leg.Knee, "knee-up", 1, {0, 1, 0}, {0, 3, 0});
  auto* Loose = Group.Adopt(std::make_unique<TVorlaneAnimation>(nullptr));
  Loose->SetParent(&Group);
  EXPECT_THROW(Loose->LoadFromAnimationDef(Clip), EInvalidCast);
}

TEST(TVorlaneArmature, JointsTakeOverTheirPlaceholderSegments) {
  // A placeholder segment "knee_Seg" with an attached object, as a model file's
  // hierarchy leaves it, is merged into the knee joint when the skeleton loads.
  TVorlaneTransform* Gear = nullptr;
  TRig Rig([&](TRig& ARig) {
    auto* Seg = CreateOwned<TVorlaneSegment>(&ARig.Model);
    Seg->SetParent(&ARig.Model);
    Seg->SetQualifiedName("knee_Seg");
    Gear = CreateOwned<TVorlaneTransform>(Seg);
    Gear->SetParent(Seg);
    Gear->SetQualifiedName("gear");
  });
  TVorlaneJoint* Knee = Rig.Joint(Rig.Knee);
  ASSERT_NE(Knee, nullptr);
  EXPECT_EQ(Gear->Owner(), Knee);
  EXPECT_EQ(Gear->Parent(), Knee);
  EXPECT_EQ(Knee->FindControlByDeepSearch("gear"), Gear);
  EXPECT_EQ(Rig.Model.FindControlByDeepSearch("knee_Seg"), nullptr);
  EXPECT_EQ(Rig.Model.FindControlByDeepSearch("gear"), Gear); // found through the skeleton now
}

TEST(TVorlaneArmature, AnimationClassesAreCreatableByNameOnceRegistered) {
  RegisterAnimationClasses();
  for (const char* Name : {"TVorlaneJoint", "TVorlaneArmature", "TSkeletonKeyAnimation", "TPoint3DKeyAnimation"}) {
    const TClassInfo* Class = FindClass(Name);
    ASSERT_NE(Class, nullptr) << Name;
    ASSERT_NE(Class->Factory(), nullptr) << Name;
    auto Object = Class->Factory()(nullptr);
    ASSERT_NE(Object, nullptr) << Name;
    EXPECT_EQ(Object->ClassName(), Name);
  }
  UnRegisterAnimationClasses();
  EXPECT_EQ(FindClass("TVorlaneJoint"), nullptr);
}

TEST(TPropertyKeyAnimation, MovesAPropertyByPathAndSkipsWrongKinds) {
  TRigTestModel Scene(nullptr);
  auto* Light = Scene.Adopt(std::make_unique<TVorlaneGroup>(nullptr));
  Light->SetParent(&Scene);
  Light->SetName("Light1");
  TPoint3DInterpolatorDef Def;
  Def.SetId("move");
  Def.SetDuration(1);
  Def.AddKey(0, {0, 0, 0});
  Def.AddKey(1, {10, 0, 0});

  TPoint3DKeyAnimation Ani(nullptr);
  EXPECT_EQ(Ani.PropertyName(), "Position.Point");
  Ani.SetParent(Light);
  Ani.AddElement(Light, true);
  Ani.LoadFromInterpolatorDef(&Def);
  EXPECT_FALSE(Ani.Enabled());
  Ani.ResetCaching();
  Ani.ProcessCachingTick(0, 0.25f);
  EXPECT_NEAR(Light->Position()->Point().X, 2.5f, 1e-6f);
  EXPECT_FLOAT_EQ(Ani.TransitionTime(), 0.25f);

  // A property of another value type is left alone.
  TPoint3DKeyAnimation Wrong(nullptr);
  Wrong.SetParent(Light);
  Wrong.SetPropertyName("Quaternion");
  Wrong.AddElement(Light, true);
  Wrong.LoadFromInterpolatorDef(&Def);
  const TQuaternion3D Before = Light->Quaternion();
  Wrong.ProcessCachingTick(0, 0.5f);
  EXPECT_EQ(Light->Quaternion(), Before);
  TVector3DInterpolatorDef Other;
  EXPECT_THROW(Wrong.LoadFromInterpolatorDef(&Other), EInvalidCast);

  // A second load warns once and keeps one set of keys; a freed element is dropped.
  std::vector<std::string> Lines;
  const int Sink = Log::AddSink([&Lines](std::string_view ALine) { Lines.emplace_back(ALine); });
  Ani.LoadFromInterpolatorDef(&Def);
  Log::RemoveSink(Sink);
  EXPECT_EQ(Ani.Keys().Count(), 2);
  ASSERT_EQ(Lines.size(), 1u);
  EXPECT_EQ(Lines[0], "<WARNING> Keys already filled in move - clearing now");
  Scene.RemoveComponent(Light).reset();
  EXPECT_TRUE(Ani.Elements().empty());
  Ani.ProcessCachingTick(0, 0.25f); // nothing left to write
}

// A caller may make current a clip of another manager and free it, or free the
// definition a clip plays: the manager and the clip read neither afterwards.
TEST(TVorlaneAnimationManager, ClipsAndDefinitionsFreedByTheCallerAreNotRead) {
  TRig Rig;
  auto Other = std::make_unique<TVorlaneAnimationManager>(nullptr);
  auto Stray = TVorlaneAnimation::CreateEx(Other.get());
  Rig.Manager->SetCurrent(Stray.get());
  Stray.reset();
  EXPECT_EQ(Rig.Manager->Current(), nullptr);
  EXPECT_EQ(Rig.Manager->CurrentAnimationName(), "");

  auto Def = std::make_unique<TAnimationDef>(&Rig.Def);
  Def->SetId("loose");
  auto Clip = TVorlaneAnimation::CreateEx(Rig.Manager);
  TVorlaneAnimation* Raw = Clip.get();
  Raw->SetParent(&Rig.Model);
  ASSERT_EQ(Rig.Manager->AddAnimation("loose", Clip), nullptr);
  Raw->LoadFromAnimationDef(Def.get());
  Rig.Manager->PlayAnimation(Raw);
  EXPECT_EQ(Rig.Manager->CurrentAnimationName(), "loose");
  Def.reset();
  EXPECT_EQ(Raw->Def(), nullptr);
  EXPECT_EQ(Raw->Id(), "");
  EXPECT_EQ(Rig.Manager->CurrentAnimationName(), "");
  EXPECT_EQ(Raw->GetCurrentCachedFrame(Rig.MeshDef), nullptr);
  EXPECT_EQ(Rig.Manager->PlayAnimation("loose"), Raw); // still stored under its id
}

TEST(TVorlaneAnimationManager, PlaysSwitchesAndStepsClips) {
  TRig Rig;
  // A clip that moves the knee up, built from a definition through the model.
  TAnimationDef* Def = Rig.Def.AddEmptyAnimation("lift");
  auto* Stage = Def->AddStage(std::make_unique<TAnimationStageDef>(Def));
  Stage->SetId("s");
  Stage->SetReference(Rig.Knee);
  auto Inter = std::make_unique<TPoint3DInterpolatorDef>(Stage);
  Inter->SetId("knee-up");
  Inter->SetPath("Position.Point");
  Inter->SetDuration(1.5f);
  Inter->AddKey(0, {0, 1, 0});
  Inter->AddKey(1, {0, 3, 0});
  Stage->AddInterpolator(std::move(Inter));
  Rig.Def.AddEmptyAnimation("idle");

  for (const auto& AnimDef : *Rig.Def.Animations()) {
    auto Clip = TVorlaneAnimation::CreateEx(Rig.Manager);
    TVorlaneAnimation* Raw = Clip.get();
    Raw->SetParent(&Rig.Model);
    ASSERT_EQ(Rig.Manager->AddAnimation(AnimDef->Id(), Clip), nullptr);
    Raw->LoadFromAnimationDef(AnimDef.get());
  }
  TVorlaneAnimation* Lift = Rig.Manager->GetAnimation("lift");
  TVorlaneAnimation* Idle = Rig.Manager->GetAnimation("idle");
  ASSERT_TRUE(Lift && Idle);
  EXPECT_EQ(Lift->FrameCount(), 90);
  EXPECT_EQ(Lift->Skeleton()->Interpolators().size(), 1u);
  // A duplicate id keeps the stored clip; the new one stays with the caller.
  auto Spare = TVorlaneAnimation::CreateEx(Rig.Manager);
  EXPECT_EQ(Rig.Manager->AddAnimation("lift", Spare), Lift);
  EXPECT_NE(Spare, nullptr);

  EXPECT_EQ(Rig.Manager->GetCurrent(), Lift); // the first clip becomes current
  EXPECT_EQ(Rig.Manager->PlayAnimation("lift"), Lift);
  EXPECT_TRUE(Lift->IsRunning());
  EXPECT_EQ(Rig.Manager->PlayNextAnimation(), Idle);
  EXPECT_FALSE(Lift->IsRunning());
  EXPECT_EQ(Rig.Manager->PlayNextAnimation(), Lift); // wraps around
  EXPECT_EQ(Rig.Manager->PlayPreviousAnimation(), Idle);
  EXPECT_EQ(Rig.Manager->CurrentAnimationName(), "idle");
  EXPECT_EQ(Rig.Manager->PlayAnimation("none"), nullptr);
  EXPECT_EQ(Rig.Manager->Current(), Idle);

  // Stepping the lift clip moves the knee joint, and the armature skins the mesh.
  Rig.Manager->PlayAnimation(Lift);
  Lift->ResetCaching();
  Lift->ProcessAnimationRemote(0, 0.75f); // half of 1.5 s
  TVorlaneJoint* Knee = Rig.Joint(Rig.Knee);
  EXPECT_NEAR(Knee->Position()->Point().Y, 2.0f, 1e-5f);
  Rig.Armature->AnimateSkin(nullptr);
  EXPECT_NEAR(Rig.Mesh->Buffer->Vertices(1).Y, 3.0f, 1e-5f);
  EXPECT_NEAR(Lift->Skeleton()->TransitionTime(), 0.0f, 1e-6f); // the skeleton's own time did not move
  // The forced timer step respects its minimum interval. The last forced step is
  // kept for the process: every run of the test starts well after the previous one.
  static double Tick = 0.0;
  Tick += 1000.0;
  EXPECT_TRUE(TVorlaneAnimationManager::ForceStepAt(0.1, Tick));
  EXPECT_FALSE(TVorlaneAnimationManager::ForceStepAt(0.1, Tick + 0.05));

  // Replacing the current clip under its id never leaves a dangling current clip.
  auto Fresh = TVorlaneAnimation::CreateEx(Rig.Manager);
  Rig.Manager->PutAnimation("lift", std::move(Fresh));
  EXPECT_EQ(Rig.Manager->Current(), nullptr);
  Rig.Manager->Clear();
  EXPECT_EQ(Rig.Manager->GetCurrent(), nullptr);
  FreeAniThread();
}

// A clip read from a stored tree names its file through "Source": it joins the model's
// manager under that name, so playing it by that name finds it, and is built from the
// file beside the model.
TEST(TVorlaneAnimation, AClipGivenItsSourceJoinsTheModelsManager) {
  TRig Rig;
  Rig.Def.SetFilename("/models/leg/leg.n3m");
  Rig.Model.SetDef(&Rig.Def);
  Testing::AddJointClipDef(Rig.Def, "walk", Rig.Knee, "knee-up", 1, {0, 1, 0}, {0, 3, 0});
  static std::string Requested;
  SetAnimationDefFileLoader([](TModelDef* AModel, const std::string& APath) {
    Requested = APath;
    return AModel->FindAnimationById("walk");
  });
  auto* Clip = CreateOwned<TVorlaneAnimation>(&Rig.Model);
  Clip->SetParent(&Rig.Model);
  TVorlaneAnimation::StaticClassInfo()->FindProperty("Source")->SetValue(Clip, TValue::From<std::string>("walk.n3m"));
  SetAnimationDefFileLoader(nullptr);
  EXPECT_EQ(Requested, (std::filesystem::path("/models/leg") / "walk.n3m").string());
  EXPECT_EQ(Clip->Manager(), Rig.Manager);
  EXPECT_EQ(Rig.Manager->GetAnimation("walk.n3m"), Clip);
  EXPECT_EQ(Clip->Skeleton()->Interpolators().size(), 1u);
  EXPECT_EQ(Rig.Manager->PlayAnimation("walk.n3m"), Clip);
  EXPECT_TRUE(Clip->IsRunning());
  EXPECT_EQ(Clip->Owner(), &Rig.Model); // still a member of its owner, freed by the manager
  FreeAniThread();
}

// A clip nobody can hand to the manager (it has no owner) stays out of it: it names no
// manager, so freeing the manager first leaves the clip nothing to read.
TEST(TVorlaneAnimation, AClipGivenItsSourceWithoutOwnerNamesNoManager) {
  TRig Rig;
  auto Clip = std::make_unique<TVorlaneAnimation>(nullptr);
  Clip->SetParent(&Rig.Model);
  TVorlaneAnimation::StaticClassInfo()->FindProperty("Source")->SetValue(Clip.get(), TValue::From<std::string>("walk.n3m"));
  EXPECT_EQ(Clip->Manager(), nullptr);
  EXPECT_EQ(Rig.Manager->GetAnimation("walk.n3m"), nullptr);
  Rig.Model.Manager = nullptr;
  Rig.Model.RemoveComponent(std::exchange(Rig.Manager, nullptr)).reset();
  Clip.reset();
  FreeAniThread();
}

// The manager is a published property; giving a clip its manager stores it there, and
// taking it away hands the clip back to its owner.
TEST(TVorlaneAnimation, SetManagerStoresAFreshClip) {
  TRig Rig;
  TAnimationDef* Def = Testing::AddJointClipDef(Rig.Def, "walk", Rig.Knee, "knee-up", 1, {0, 1, 0}, {0, 3, 0});
  auto* Clip = CreateOwned<TVorlaneAnimation>(&Rig.Model);
  Clip->SetParent(&Rig.Model);
  Clip->LoadFromAnimationDef(Def);
  const TPropertyInfo* Manager = TVorlaneAnimation::StaticClassInfo()->FindProperty("Manager");
  ASSERT_NE(Manager, nullptr);
  EXPECT_EQ(Manager->Visibility(), TMemberVisibility::mvPublished);
  Manager->SetValue(Clip, TValue::From<TVorlaneAnimationManager*>(Rig.Manager));
  EXPECT_EQ(Clip->Manager(), Rig.Manager);
  EXPECT_EQ(Rig.Manager->GetAnimation("walk"), Clip);
  EXPECT_EQ(Rig.Manager->PlayAnimation("walk"), Clip);
  Clip->SetManager(nullptr);
  EXPECT_EQ(Rig.Manager->GetAnimation("walk"), nullptr);
  EXPECT_EQ(Rig.Manager->Current(), nullptr);
  EXPECT_EQ(Clip->Owner(), &Rig.Model);
  auto Loose = std::make_unique<TVorlaneAnimation>(nullptr);
  EXPECT_THROW(Loose->SetManager(Rig.Manager), Exception);
  EXPECT_EQ(Loose->Manager(), nullptr);
  FreeAniThread();
}

TEST(TVorlaneAnimationManager, AClipFreedWhileCurrentLeavesNothingDangling) {
  TRig Rig;
  auto Clip = TVorlaneAnimation::CreateEx(Rig.Manager);
  EXPECT_FALSE(Clip->Stored()); // clips are rebuilt from their definitions, never streamed
  Clip->SetParent(&Rig.Model);
  Clip->Start();
  ASSERT_EQ(Rig.Manager->Current(), Clip.get());
  Clip.reset();
  EXPECT_EQ(Rig.Manager->Current(), nullptr);
  Rig.Armature->AnimateSkin(nullptr);
  FreeAniThread();
}

} // namespace
} // namespace Vorlane
