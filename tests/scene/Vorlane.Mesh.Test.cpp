#include "Vorlane.Mesh.h"
#include "Vorlane.Control.Components.h"
#include "Vorlane.Segment.h"

#include "Vorlane.DefTypes.Lights.h"
#include "Vorlane.DefTypes.Mesh.h"
#include "Vorlane.DefTypes.Meta.h"
#include "Vorlane.Controller.Passes.Environment.h"
#include "Vorlane.Material.Default.Source.h"
#include "Vorlane.Platform.SysUtils.h"
#include "Vorlane.Scene.Geometry.h"
#include "Vorlane.Scene.QuadDef.h"
#include "Vorlane.TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace Vorlane {
namespace {

using Testing::ExpectThrowsWithMessage;

template <class T>
T* AddChildDef(TTransformDef& AParent, const std::string& AId) {
  auto Child = std::make_unique<T>(&AParent);
  Child->SetId(AId);
  T* Raw = Child.get();
  AParent.AddChild(std::move(Child));
  return Raw;
}

TEST(TVorlaneMesh, NewMeshDrawsNothingUntilItHasADefinition) {
  auto Mesh = Create<TVorlaneMesh>(nullptr);
  EXPECT_EQ(Mesh->WrapMode(), TMeshWrapMode::Original);
  EXPECT_EQ(Mesh->NormalsColor(), 0xFFFF0000u);
  EXPECT_FALSE(Mesh->ShowNormals());
  EXPECT_FALSE(Mesh->FlatShading());
  EXPECT_FALSE(Mesh->HitTest());
  EXPECT_EQ(Mesh->Def(), nullptr);
  EXPECT_FALSE(Mesh->GetIsStatic());
  EXPECT_EQ(Mesh->Instances().CachedInstancesCount(), 1);
}

/// A loaded model as far as its meshes ask for one.
class TModelStandIn : public TVorlaneMesh, public IVorlaneModel {
  VORLANE_CLASS(TModelStandIn, TVorlaneMesh)
public:
  using TVorlaneMesh::TVorlaneMesh;
  void LoadFromDefinition(TModelDef*) override {}
  IVorlaneAnimationManager* AnimationManager() const override { return nullptr; }
  std::vector<TVorlaneCachingMesh> CachingMeshes() override { return {}; }
  std::vector<IVorlaneArmature*> CachingArmatures() override { return {}; }
};
VORLANE_DEFINE_CLASS(TModelStandIn, "Vorlane.Tests") {}

TEST(TVorlaneMesh, FindsItsModelAndKeepsItsSubMeshListWithItsChildren) {
  auto Model = Create<TModelStandIn>(nullptr);
  auto* Outer = CreateOwned<TVorlaneMesh>(Model.get());
  auto* Inner = CreateOwned<TVorlaneMesh>(Model.get());
  Outer->SetParent(Model.get());
  Inner->SetParent(Outer);
  EXPECT_EQ(Inner->GetModel(), Model.get()); // through the parent mesh
  EXPECT_EQ(Outer->GetModel(), Model.get());
  EXPECT_EQ(Model->GetModel(), nullptr);
  // A mesh child is listed once, and leaves the list with its parent.
  EXPECT_EQ(Outer->Meshes(), std::vector<TVorlaneMesh*>{Inner});
  EXPECT_EQ(Outer->SkinnedSubMeshes(), std::vector<IVorlaneSkinnedMesh*>{Inner});
  Inner->SetParent(Model.get());
  EXPECT_TRUE(Outer->Meshes().empty());
  EXPECT_EQ(Model->Meshes(), (std::vector<TVorlaneMesh*>{Outer, Inner}));
  // A freed model is forgotten.
  auto Lone = Create<TVorlaneMesh>(nullptr);
  {
    auto Other = Create<TModelStandIn>(nullptr);
    Lone->SetModel(Other.get());
    EXPECT_EQ(Lone->GetModel(), Other.get());
  }
  EXPECT_EQ(Lone->GetModel(), nullptr);
}

// A sub-mesh unparented raw (the component helper's UnsetParentRaw) and freed, or
// moved on and freed, leaves no entry behind in the list of the mesh it was under.
TEST(TVorlaneMesh, ASubMeshUnparentedRawAndFreedLeavesTheSubMeshList) {
  auto Keeper = Create<TComponent>(nullptr); // owns the sub-meshes, not the parent mesh
  auto Outer = Create<TVorlaneMesh>(nullptr);
  auto Elsewhere = Create<TVorlaneMesh>(nullptr);
  auto* Raw = CreateOwned<TVorlaneMesh>(Keeper.get());
  auto* Moved = CreateOwned<TVorlaneMesh>(Keeper.get());
  Raw->SetParent(Outer.get());
  Moved->SetParent(Outer.get());
  ASSERT_EQ(Outer->Meshes(), (std::vector<TVorlaneMesh*>{Raw, Moved}));
  UnsetParentRaw(Raw);
  UnsetParentRaw(Moved);
  Moved->SetParent(Elsewhere.get());
  delete Raw;
  delete Moved;
  EXPECT_TRUE(Outer->Meshes().empty());
  EXPECT_TRUE(Elsewhere->Meshes().empty());
  Outer->SetWrapMode(TMeshWrapMode::Fit); // walks the sub-mesh list
}

TEST(TVorlaneTransform, LoadingNeedsATransformDefinition) {
  auto Group = Create<TVorlaneGroup>(nullptr);
  auto Segment = Create<TVorlaneSegment>(nullptr);
  for (TVorlaneTransform* Node : {static_cast<TVorlaneTransform*>(Group.get()), static_cast<TVorlaneTransform*>(Segment.get())})
    ExpectThrowsWithMessage<Exception>([&] { Node->LoadFromDefinition(nullptr); },
                                       "unexpected definition - no transformdef submitted");
  TTransformDef Def;
  Def.SetTransform(TMatrix3D::CreateTranslation({1, 2, 3}));
  Group->LoadFromDefinition(&Def);
  EXPECT_EQ(Group->Def(), &Def);
  EXPECT_EQ(Group->Position()->Point(), (TPoint3D{1, 2, 3}));
  Group->LoadHierarchy(&Def);  // a group creates no children
  EXPECT_EQ(Group->ChildrenCount(), 0);
}

TEST(TVorlaneMesh, LoadsMeshesAndSegmentsAndStopsAtOtherDefinitions) {
  TMeshDef Root;
  Root.SetId("Root");
  AddChildDef<TMeshDef>(Root, "Part");
  auto* Segment = AddChildDef<TSegmentDef>(Root, "Joint");
  AddChildDef<TMeshDef>(*Segment, "Inner");
  AddChildDef<TCameraDef>(Root, "Cam");

  auto Owner = Create<TComponent>(nullptr);
  auto* Mesh = CreateOwned<TVorlaneMesh>(Owner.get());
  ExpectThrowsWithMessage<Exception>(
      [&] { Mesh->LoadFromDefinition(&Root); },
      "TVorlaneMesh.LoadFromDefinition(): todo: TCameraDef type not supported yet in hierarchy");
  // What was made before the camera stays: the mesh, and the segment with its mesh.
  ASSERT_EQ(Mesh->Meshes().size(), 1u);
  EXPECT_EQ(Mesh->Meshes()[0]->QualifiedName(), "Part");
  EXPECT_EQ(Mesh->Meshes()[0]->Parent(), Mesh);
  EXPECT_FALSE(Mesh->Meshes()[0]->Stored());
  auto* Joint = dynamic_cast<TVorlaneSegment*>(Mesh->FindControlByDeepSearch("Joint"));
  ASSERT_NE(Joint, nullptr);
  EXPECT_NE(Mesh->FindControlByDeepSearch("Inner"), nullptr);
  EXPECT_EQ(Mesh->Name(), "Root");

  // A destroyed sub-mesh leaves its parent's list.
  std::unique_ptr<TComponent> Part = Mesh->RemoveComponent(Mesh->Meshes()[0]);
  ASSERT_NE(Part, nullptr);
  Part.reset();
  EXPECT_TRUE(Mesh->Meshes().empty());
  EXPECT_EQ(Mesh->FindControlByDeepSearch("Part"), nullptr);
}

TEST(TVorlaneMesh, SecondLoadOfADefinitionIsNamedAsACopy) {
  TMeshDef Def;
  Def.SetId("Part");
  auto Owner = Create<TComponent>(nullptr);
  auto* First = CreateOwned<TVorlaneMesh>(Owner.get());
  auto* Second = CreateOwned<TVorlaneMesh>(Owner.get());
  First->LoadFromDefinition(&Def);
  Second->LoadFromDefinition(&Def);
  EXPECT_EQ(First->Name(), "Part");
  EXPECT_EQ(Second->Name(), "Part_Copy1");
}

TEST(TVorlaneMesh, CoordinatesAreWrittenOnlyWithinTheVertexBuffer) {
  TMeshData Box;
  BuildCubeGeometry(Box, 1, 1, 1);
  TMeshDef Def;
  Def.SetId("Box");
  Def.ApplyFromMeshData(Box);
  auto Mesh = Create<TVorlaneMesh>(nullptr);
  Mesh->LoadFromDefinition(&Def);
  std::vector<TPoint3D> Points = Mesh->GetCoordinates();
  ASSERT_EQ(Points.size(), 24u);
  EXPECT_EQ(Points[0], (TPoint3D{-0.5f, -0.5f, -0.5f}));

  Points[0] = {7, 8, 9};
  Mesh->SetCoordinates(Points);
  EXPECT_EQ(Mesh->GetCoordinates()[0], (TPoint3D{7, 8, 9}));

  // One point too many: nothing is written.
  Points.assign(25, TPoint3D{1, 1, 1});
  ExpectThrowsWithMessage<Exception>([&] { Mesh->SetCoordinates(Points); },
                                     "failed to set coordinates in mesh - invalid index");
  EXPECT_EQ(Mesh->GetCoordinates()[0], (TPoint3D{7, 8, 9}));

  std::map<std::uint32_t, TVertexData> Vertices;
  Vertices[3].Position = {1, 2, 3};
  Vertices[24].Position = {4, 5, 6};
  ExpectThrowsWithMessage<Exception>([&] { Mesh->SetVertices(Vertices); },
                                     "failed to set vertices in mesh - invalid index");
  EXPECT_NE(Mesh->GetCoordinates()[3], (TPoint3D{1, 2, 3}));
  Vertices.erase(24);
  Mesh->SetVertices(Vertices);
  EXPECT_EQ(Mesh->GetCoordinates()[3], (TPoint3D{1, 2, 3}));
}

TEST(TVorlaneMesh, SettersReachEverySubMesh) {
  TMeshDef Root;
  Root.SetId("Root");
  AddChildDef<TMeshDef>(Root, "A");
  auto Mesh = Create<TVorlaneMesh>(nullptr);
  Mesh->LoadFromDefinition(&Root);
  ASSERT_EQ(Mesh->Meshes().size(), 1u);
  TVorlaneMesh* Sub = Mesh->Meshes()[0];
  Mesh->SetOpacityValue(1.5f);
  EXPECT_TRUE(Sub->Opaque());
  Mesh->SetOpacityValue(0.25f);
  EXPECT_FALSE(Sub->Opaque());
  EXPECT_FLOAT_EQ(Sub->Opacity(), 0.25f);
  Mesh->SetVisibility(false);
  EXPECT_FALSE(Sub->Visible());
  Mesh->SetHitTestValue(true);
  EXPECT_TRUE(Sub->HitTest());
  Mesh->SetWrapMode(TMeshWrapMode::Stretch);
  EXPECT_EQ(Sub->WrapMode(), TMeshWrapMode::Stretch);
  Mesh->SetFrustumCullingCheck(false);
  EXPECT_FALSE(Sub->FrustumCullingCheck());
}

// A vertex group draws its own triangles over its parent's vertices: moving the
// parent's vertices moves the group too, and the group's destruction leaves them.
TEST(TVorlaneVertexGroup, SharesItsParentsVertexBuffer) {
  TMeshDef Root;
  Testing::BuildQuadWithGroup(Root);
  auto Owner = Create<TComponent>(nullptr);
  auto* Quad = CreateOwned<TVorlaneMesh>(Owner.get());
  Quad->LoadFromDefinition(&Root);
  ASSERT_EQ(Quad->Meshes().size(), 1u);
  auto* Group = dynamic_cast<TVorlaneVertexGroup*>(Quad->Meshes()[0]);
  ASSERT_NE(Group, nullptr);
  EXPECT_EQ(Group->MeshData()->IndexBuffer().Length(), 6);
  EXPECT_EQ(Group->GetCoordinates(), Quad->GetCoordinates());

  std::vector<TPoint3D> Moved = Quad->GetCoordinates();
  for (TPoint3D& P : Moved) P.X += 5;
  Quad->SetCoordinates(Moved);
  EXPECT_EQ(Group->GetCoordinates(), Moved);
  std::map<std::uint32_t, TVertexData> One;
  One[2].Position = {9, 9, 9};
  Quad->SetVertices(One);
  EXPECT_EQ(Group->GetCoordinates()[2], (TPoint3D{9, 9, 9}));

  // A refill of the parent from its definition reaches the group as well.
  Quad->SetIsStatic(true);
  Quad->SetIsStatic(false);
  EXPECT_EQ(Group->GetCoordinates(), Quad->GetCoordinates());
  EXPECT_EQ(Group->GetCoordinates()[0], (TPoint3D{-0.5f, -0.5f, 0}));

  // The group hits its triangles in its own space.
  Group->SetHitTest(true);
  TPoint3D Hit, Normal;
  EXPECT_TRUE(Group->RayCastIntersect({0.25f, 0.25f, -5}, {0, 0, 1}, Hit, Normal));
  EXPECT_NEAR(Hit.Z, 0, 1e-5f);
  EXPECT_FALSE(Group->RayCastIntersect({3, 3, -5}, {0, 0, 1}, Hit, Normal));

  Quad->RemoveComponent(Group).reset();
  EXPECT_TRUE(Quad->Meshes().empty());
  EXPECT_EQ(Quad->MeshData()->VertexBuffer().Length(), 4);
  EXPECT_EQ(Quad->GetCoordinates()[0], (TPoint3D{-0.5f, -0.5f, 0}));
}

// A mesh filled by hand, without a definition, is hit where its data is drawn
// (Width 2 doubles it), through the platform's hit test that picking uses.
TEST(TVorlaneMesh, MeshWithoutDefinitionIsHitOnItsOwnData) {
  TMeshDef Quad;
  Testing::BuildQuadWithGroup(Quad);
  auto Mesh = Create<TVorlaneMesh>(nullptr);
  Quad.ApplyToMeshData(Mesh->MeshData());
  Mesh->SetWidth(2);
  ASSERT_EQ(Mesh->Def(), nullptr);

  TControl3D& Control = *Mesh;  // the platform's hit test, as picking calls it
  TVector3D Hit;
  EXPECT_TRUE(Control.RayCastIntersect({0.75f, 0, -5, 1}, {0, 0, 1, 0}, Hit));
  EXPECT_NEAR(Hit.X, 0.75f, 1e-5f);
  EXPECT_NEAR(Hit.Z, 0, 1e-5f);
  EXPECT_FALSE(Control.RayCastIntersect({1.25f, 0, -5, 1}, {0, 0, 1, 0}, Hit));
  // From behind as well; the normal points back to the ray's origin.
  TPoint3D Point, Normal;
  EXPECT_TRUE(Mesh->RayCastIntersect({0, 0, 5}, {0, 0, -1}, Point, Normal));
  EXPECT_NEAR(Normal.Z, 1, 1e-5f);
}

// Normals, environment and physically based settings reach the whole sub-mesh tree.
TEST(TVorlaneMesh, SurfaceOperationsWalkTheSubMeshTree) {
  TMeshDef Root;
  Testing::BuildQuadWithGroup(Root);
  auto Owner = Create<TComponent>(nullptr);
  auto* Quad = CreateOwned<TVorlaneMesh>(Owner.get());
  Quad->LoadFromDefinition(&Root);
  ASSERT_EQ(Quad->Meshes().size(), 1u);
  TVorlaneMesh* Group = Quad->Meshes()[0];

  // Normals and tangents are made from the faces, in the data and the definition.
  for (int I = 0; I < 4; ++I) {
    Quad->MeshData()->VertexBuffer().SetNormals(I, {0, 1, 0});
    Root.GetVertexSource()->SetNormals(I, {0, 1, 0});
  }
  Quad->ComputeAllNormalsAndTangents();
  for (int I = 0; I < 4; ++I) {
    EXPECT_NEAR(std::fabs(Quad->MeshData()->VertexBuffer().Normals(I).Z), 1, 1e-5f) << I;
    EXPECT_NEAR(std::fabs(Root.GetVertexSource()->Normals(I).Z), 1, 1e-5f) << I;
    EXPECT_NEAR(Group->MeshData()->VertexBuffer().Tangents(I).Length(), 1, 1e-4f) << I;
  }

  // Only the sub-mesh has a default material: the walk goes on below a mesh without one.
  auto* Material = CreateOwned<TVorlaneDefaultMaterialSource>(Owner.get());
  Group->SetMaterialSource(Material);
  Material->SetReflections(true);
  Material->SetRefractions(true);
  Quad->SetEnvironmentMapping(nullptr, 0.5f, 0.25f);
  EXPECT_FALSE(Material->Environment());
  auto* Pass = CreateOwned<TVorlaneRenderPassEnvironment>(Owner.get(), "Environment");
  Quad->SetEnvironmentMapping(Pass, 0.5f, 0.25f);
  EXPECT_EQ(Material->EnvironmentPass(), Pass);
  EXPECT_TRUE(Material->Environment());
  EXPECT_FLOAT_EQ(Material->ReflectionPower(), 0.5f);
  EXPECT_FLOAT_EQ(Material->RefractionPower(), 0.25f);
  EXPECT_FALSE(Material->Reflections());
  EXPECT_FALSE(Material->Refractions());

  Quad->SetPBRProperties(0.125f, 0.375f, 0.1f, 0.2f, 0.3f);
  EXPECT_FLOAT_EQ(Material->ReflectionPower(), 0.125f);
  EXPECT_FLOAT_EQ(Material->RefractionPower(), 0.375f);
  EXPECT_FLOAT_EQ(Material->AOBias(), 0.1f);
  EXPECT_FLOAT_EQ(Material->RoughnessBias(), 0.2f);
  EXPECT_FLOAT_EQ(Material->MetallicBias(), 0.3f);
}

} // namespace
} // namespace Vorlane
