// A skinned mesh of a model, deformed by a two-joint armature while a skeleton
// animation plays, drawn for real into a texture context: the drawn shape moves
// with the animated joint.

#include "Vorlane.Context.GLTestFixture.h"

#include "Vorlane.Animation.h"
#include "Vorlane.Armature.h"
#include "Vorlane.Mesh.h"

#include "Vorlane.DefTypes.Model.h"
#include "Vorlane.Platform.ColorMaterial.h"
#include "Vorlane.Platform.Objects3D.h"

#include <gtest/gtest.h>

namespace Vorlane {

/// A loaded model as far as skinning, clips and meshes need one.
class TGLTestModel : public TVorlaneTransform, public IVorlaneModel {
  VORLANE_CLASS(TGLTestModel, TVorlaneTransform)
  explicit TGLTestModel(TComponent* AOwner) : TVorlaneTransform(AOwner) {}
  TVorlaneAnimationManager* Manager = nullptr;
  void LoadFromDefinition(TModelDef*) override {}
  IVorlaneAnimationManager* AnimationManager() const override { return Manager; }
  std::vector<TVorlaneCachingMesh> CachingMeshes() override { return {}; }
  std::vector<IVorlaneArmature*> CachingArmatures() override { return {}; }
  void LoadHierarchy(const TTransformDef*) override {}
};
VORLANE_DEFINE_CLASS(TGLTestModel, "Vorlane.Tests") {}

namespace {

using Testing::TContextGLTest;

constexpr TAlphaColor CBackground = 0xFF0000FF;
constexpr TAlphaColor CRed = 0xFFFF0000;

class TSkinnedMeshGL : public TContextGLTest {
protected:
  void Draw(TControl3D& AArmature, TControl3D& AMesh) {
    auto Camera = Create<TCamera>(nullptr);
    Camera->Position()->SetPoint({0, 0, -3});
    AArmature.SetTempContext(FContext.get());
    AMesh.SetTempContext(FContext.get());
    ASSERT_TRUE(FContext->BeginScene());
    FContext->Clear({TClearTarget::Color, TClearTarget::Depth}, CBackground, 1, 0);
    FContext->SetCameraMatrix(Camera->CameraMatrix());
    AArmature.RenderInternal(); // skins the mesh for the current pose
    AMesh.RenderInternal();
    FContext->EndScene();
  }
  /// The pixel on the centre row above model X, found by projecting it.
  TAlphaColor PixelAtModelX(float AX) {
    const TPoint3D P = FContext->WorldToScreen(TProjection::Camera, {AX, 0, 0});
    return PixelAt(static_cast<int>(P.X), static_cast<int>(P.Y));
  }
};

TEST_F(TSkinnedMeshGL, SkeletonAnimationMovesTheSkinnedMesh) {
  // Model definition: a quad left of the origin, bound wholly to the knee of a
  // hip -> knee armature, and a clip that moves the knee 1.2 units along +X in 2 s.
  TModelDef Def;
  auto MeshDefOwned = std::make_unique<TMeshDef>(&Def);
  TMeshDef* MeshDef = MeshDefOwned.get();
  MeshDef->SetId("body");
  TVertexBuffer Vertices(DefaultDefVertexFormat(), 4);
  const TPoint3D Corners[] = {{-1.0f, -0.4f, 0}, {-0.2f, -0.4f, 0}, {-0.2f, 0.4f, 0}, {-1.0f, 0.4f, 0}};
  for (int I = 0; I < 4; ++I) {
    Vertices.SetVertices(I, Corners[I]);
    Vertices.SetNormals(I, {0, 0, -1});
  }
  MeshDef->SetVertices(&Vertices);
  TIndexBuffer Indices(6);
  const std::uint32_t Quad[] = {0, 1, 2, 0, 2, 3};
  for (int I = 0; I < 6; ++I)
    Indices.SetIndices(I, Quad[I]);
  MeshDef->SetIndices(&Indices);
  MeshDef->SetFaceOrientation(TFaceOrientation::TwoFace);
  Def.AddChild(std::move(MeshDefOwned));

  TArmatureDef* ArmDef = Def.AddArmature(std::make_unique<TArmatureDef>(&Def));
  ArmDef->SetRoot(std::make_unique<TJointDef>(ArmDef));
  TJointDef* Hip = ArmDef->Root();
  Hip->SetId("hip");
  auto KneeOwned = std::make_unique<TJointDef>(ArmDef);
  KneeOwned->SetId("knee");
  KneeOwned->SetParent(Hip);
  KneeOwned->SetTransform(TMatrix3D::CreateTranslation({0, 1, 0}));
  TJointDef* Knee = Hip->AddJoint(std::move(KneeOwned));
  TControllerDef* Ctrl = Def.AddController(std::make_unique<TControllerDef>(MeshDef));
  Ctrl->SetId("ctrl");
  Ctrl->SetSkin(std::make_unique<TSkinDef>(Ctrl));
  Ctrl->Skin()->AddSkeleton(std::make_unique<TJointRefDef>(Hip, Ctrl, true));
  TJointRefDef* KneeRef = Ctrl->Skin()->LinkJoint(Knee);
  KneeRef->Indices = {0, 1, 2, 3};
  KneeRef->Weights = {1, 1, 1, 1};
  ArmDef->AddController(Ctrl);

  TAnimationDef* Walk = Def.AddEmptyAnimation("walk");
  auto* Stage = Walk->AddStage(std::make_unique<TAnimationStageDef>(Walk));
  Stage->SetId("stage");
  Stage->SetReference(Knee);
  auto Inter = std::make_unique<TPoint3DInterpolatorDef>(Stage);
  Inter->SetId("knee-right");
  Inter->SetPath("Position.Point");
  Inter->SetDuration(2);
  Inter->AddKey(0, {0, 1, 0});
  Inter->AddKey(1, {1.2f, 1, 0});
  Stage->AddInterpolator(std::move(Inter));

  // The scene objects, as a loaded model builds them.
  TGLTestModel Model(nullptr);
  auto* Mesh = CreateOwned<TVorlaneMesh>(&Model);
  Mesh->SetParent(&Model);
  Mesh->LoadFromDefinition(MeshDef);
  auto Material = Create<TColorMaterialSource>(nullptr);
  Material->SetColor(CRed);
  Mesh->SetMaterialSource(Material.get());
  Model.Manager = CreateOwned<TVorlaneAnimationManager>(&Model);
  auto* Armature = CreateOwned<TVorlaneArmature>(&Model);
  Armature->SetParent(&Model);
  Armature->LoadFromDefinition(ArmDef);
  ASSERT_EQ(Armature->Meshes(), std::vector<IVorlaneSkinnedMesh*>{Mesh});
  auto Clip = TVorlaneAnimation::CreateEx(Model.Manager);
  TVorlaneAnimation* Raw = Clip.get();
  Raw->SetParent(&Model);
  ASSERT_EQ(Model.Manager->AddAnimation("walk", Clip), nullptr);
  Raw->LoadFromAnimationDef(Walk);
  ASSERT_EQ(Model.Manager->PlayAnimation("walk"), Raw);
  ASSERT_TRUE(Raw->IsRunning());
  EXPECT_EQ(Mesh->GetModel(), &Model);

  // At 0.2 s the quad spans x -0.88 .. -0.08; at 1.8 s it spans 0.08 .. 0.88.
  Raw->ResetCaching();
  Raw->ProcessAnimationRemote(0, 0.2f);
  Draw(*Armature, *Mesh);
  EXPECT_EQ(PixelAtModelX(-0.5f), CRed);
  EXPECT_EQ(PixelAtModelX(0.5f), CBackground);

  Raw->ProcessAnimationRemote(0, 1.6f);
  Draw(*Armature, *Mesh);
  EXPECT_EQ(PixelAtModelX(-0.5f), CBackground);
  EXPECT_EQ(PixelAtModelX(0.5f), CRed);
  Model.Manager->Clear();
}

} // namespace
} // namespace Vorlane
