// A skinned mesh of a model, deformed by a two-joint armature while a skeleton
// animation plays, drawn for real into a texture context: the drawn shape moves
// with the animated joint.

#include "Vorlane.Context.GLTestFixture.h"

#include "Vorlane.AnimationTestRig.h"

#include "Vorlane.Platform.ColorMaterial.h"
#include "Vorlane.Platform.Objects3D.h"

#include <gtest/gtest.h>

namespace Vorlane {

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
  TVertexBuffer Vertices(DefaultDefVertexFormat(), 4);
  const TPoint3D Corners[] = {{-1.0f, -0.4f, 0}, {-0.2f, -0.4f, 0}, {-0.2f, 0.4f, 0}, {-1.0f, 0.4f, 0}};
  for (int I = 0; I < 4; ++I) {
    Vertices.SetVertices(I, Corners[I]);
    Vertices.SetNormals(I, {0, 0, -1});
  }
  TIndexBuffer Indices(6);
  const std::uint32_t Quad[] = {0, 1, 2, 0, 2, 3};
  for (int I = 0; I < 6; ++I)
    Indices.SetIndices(I, Quad[I]);
  TMeshDef* MeshDef = Testing::AddBodyMeshDef(Def, Vertices, Indices);
  MeshDef->SetFaceOrientation(TFaceOrientation::TwoFace);
  const Testing::TLegDefs Leg = Testing::AddLegDefs(Def, MeshDef, {}, {{0, 1, 2, 3}, {1, 1, 1, 1}});
  TAnimationDef* Walk = Testing::AddJointClipDef(Def, "walk", Leg.Knee, "knee-right", 2, {0, 1, 0}, {1.2f, 1, 0});

  // The scene objects, as a loaded model builds them.
  auto Owner = Create<TComponent>(nullptr);
  const Testing::TRigScene Scene = Testing::TRigScene::Build(Owner.get(), MeshDef, Leg.Armature, Walk);
  TVorlaneMesh* Mesh = Scene.Mesh;
  TVorlaneArmature* Armature = Scene.Armature;
  TRigTestModel& Model = *Scene.Model;
  auto Material = Create<TColorMaterialSource>(nullptr);
  Material->SetColor(CRed);
  Mesh->SetMaterialSource(Material.get());
  ASSERT_EQ(Armature->Meshes(), std::vector<IVorlaneSkinnedMesh*>{Mesh});
  TVorlaneAnimation* Raw = Scene.Clip;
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
