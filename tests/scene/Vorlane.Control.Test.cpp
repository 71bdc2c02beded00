/*
 * Covers TVorlaneControl and TVorlaneTransform. Names are made unique within the owner. Each
 * control keeps a registry of named controls that deep searches follow and that drops destroyed
 * objects. Owned components can be destroyed while chosen classes are kept. The transform keeps a
 * given matrix exactly, splits it into position, scale and angles, and rebuilds it when a part
 * changes. RebuildLocalMatrix and ApplyLocalMatrix move between a node's parts and its local
 * matrix.
 */
#include "Vorlane.Control.h"
#include "Vorlane.Mesh.h"
#include "Vorlane.Transform.h"
#include "Vorlane.Utils.Math.Euler.h"

#include "Vorlane.Platform.SysUtils.h"
#include "Vorlane.TestSupport.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <numbers>
#include <string>

namespace Vorlane {
namespace {

using Testing::ExpectThrowsWithMessage;

// True only for the prefix, an underscore, then exactly 32 lowercase hex digits, which is the
// shape of a generated name.
bool IsGeneratedName(const std::string& AName, const std::string& APrefix) {
  if (AName.rfind(APrefix + "_", 0) != 0) return false;
  const std::string Hex = AName.substr(APrefix.size() + 1);
  if (Hex.size() != 32) return false;
  for (char C : Hex)
    if (!std::isxdigit(static_cast<unsigned char>(C)) || std::isupper(static_cast<unsigned char>(C))) return false;
  return true;
}

TEST(TVorlaneControl, NewObjectIsOpaqueCulledAndEmpty) {
  auto Object = Create<TVorlaneControl>(nullptr);
  EXPECT_TRUE(Object->Opaque());
  EXPECT_TRUE(Object->FrustumCullingCheck());
  EXPECT_EQ(Object->Controls().Count(), 0u);
  // On the base control, LoadFromDefinition throws EAbstractError.
  EXPECT_THROW(Object->LoadFromDefinition(nullptr), EAbstractError);
}

TEST(TVorlaneControl, NamesAreMadeUnique) {
  auto Owner = Create<TComponent>(nullptr);
  auto* First = CreateOwned<TVorlaneControl>(Owner.get());
  auto* Second = CreateOwned<TVorlaneTransform>(Owner.get());
  First->SetName("Light1");
  EXPECT_EQ(First->Name(), "Light1");
  Second->SetName("light1");  // the owner compares names without case
  // The clash is settled by a generated name built from the class name without its T.
  EXPECT_TRUE(IsGeneratedName(Second->Name(), "VorlaneTransform")) << Second->Name();
  First->SetName("Light1");  // its own name is taken in the owner: replaced
  EXPECT_TRUE(IsGeneratedName(First->Name(), "VorlaneControl")) << First->Name();
  EXPECT_THROW(First->SetName("not an identifier"), EComponentError);
}

TEST(TVorlaneControl, RegistryFollowsNamesAndLifetimes) {
  auto Root = Create<TVorlaneControl>(nullptr);
  Root->SetQualifiedName("Root");
  auto* Child = CreateOwned<TVorlaneControl>(Root.get());
  Child->SetParent(Root.get());
  // SetQualifiedName registers the child in its parent's registry, where the root's deep search
  // finds it.
  Child->SetQualifiedName("Child");
  EXPECT_EQ(Root->FindControlByDeepSearch("Child"), Child);

  // A renamed child is found only under its new name.
  Child->SetQualifiedName("Renamed");
  EXPECT_EQ(Root->FindControlByDeepSearch("Child"), nullptr);
  EXPECT_EQ(Root->GetControlName(Child), "Renamed");

  // Registering a taken name fails with the parent's name in the message.
  auto* Other = CreateOwned<TVorlaneControl>(Root.get());
  Other->SetParent(Root.get());
  ExpectThrowsWithMessage<Exception>([&] { Other->SetQualifiedName("Renamed"); },
                                     "control \"Renamed\" already exists in Root");

  // Listed under two names, removal by object drops both.
  Root->AddControl("Alias", Child);
  // Removing by object drops both the Alias and the Renamed entry.
  Root->RemoveControl(Child);
  EXPECT_EQ(Root->Controls().Count(), 0u);

  // A destroyed object leaves every registry that lists it.
  Root->AddControl("Gone", Other);
  auto Elsewhere = Create<TVorlaneControl>(nullptr);
  Elsewhere->AddControl("Also", Other);
  // RemoveComponent hands back ownership, and the reset destroys Other.
  Root->RemoveComponent(Other).reset();
  EXPECT_EQ(Root->FindControlByDeepSearch("Gone"), nullptr);
  EXPECT_EQ(Elsewhere->Controls().Count(), 0u);
}

TEST(TVorlaneControl, DeepSearchesFollowTheRegistry) {
  auto Root = Create<TVorlaneControl>(nullptr);
  auto* A = CreateOwned<TVorlaneControl>(Root.get());
  auto* B = CreateOwned<TVorlaneControl>(Root.get());
  // The registry, not ownership, shapes the search: B is owned by Root but is found through A.
  Root->AddControl("A", A);
  A->AddControl("B", B);
  EXPECT_EQ(Root->FindControlByDeepSearch("B"), B);
  EXPECT_EQ(Root->FindControlByDeepSearch(""), nullptr);
  TOrderedDictionary<TComponent*, bool> Found;
  Root->FindControlsByDeepSearch("B", &Found);
  EXPECT_EQ(Found.Count(), 1u);

  // Meshes that carry the name as their referenced name are marked True, at any
  // depth; a registry name wins over a referenced name.
  auto* Near = CreateOwned<TVorlaneMesh>(Root.get());
  auto* Deep = CreateOwned<TVorlaneMesh>(Root.get());
  auto* Both = CreateOwned<TVorlaneMesh>(Root.get());
  auto* Other = CreateOwned<TVorlaneMesh>(Root.get());
  for (TVorlaneMesh* Mesh : {Near, Deep, Both}) Mesh->SetReferencedName("B");
  // Referenced names are compared with case, so Other's "b" does not match and Other is not
  // marked.
  Other->SetReferencedName("b");
  Root->AddControl("Near", Near);
  Near->AddControl("Deep", Deep);
  Deep->AddControl("B", Both);
  B->AddControl("Other", Other);
  TOrderedDictionary<TComponent*, bool> Marked;
  Root->FindControlsByDeepSearch("B", &Marked);
  EXPECT_EQ(Marked.Count(), 4u);
  // B and Both are registered as "B" and marked false; Near and Deep match only by referenced name
  // and are marked true.
  for (auto [Control, Referenced] : {std::pair<TComponent*, bool>{B, false}, {Near, true}, {Deep, true}, {Both, false}}) {
    // Value starts as the opposite of the expected mark, so a lookup that writes nothing fails.
    bool Value = !Referenced;
    EXPECT_TRUE(Marked.TryGetValue(Control, Value)) << Control->Name();
    EXPECT_EQ(Value, Referenced) << Control->Name();
  }
  ExpectThrowsWithMessage<Exception>([&] { Root->FindControlsByDeepSearch("B", nullptr); },
                                     "result list not assigned");
}

TEST(TVorlaneControl, DestroysOwnedComponentsButTheIgnoredClasses) {
  auto Root = Create<TVorlaneControl>(nullptr);
  auto* Keep1 = CreateOwned<TVorlaneTransform>(Root.get());
  CreateOwned<TVorlaneControl>(Root.get());
  auto* Keep2 = CreateOwned<TVorlaneGroup>(Root.get());
  CreateOwned<TComponent>(Root.get());
  // Keep2, a TVorlaneGroup, survives this filter too, and the kept components stay in their order.
  Root->DestroyComponentsButIgnoreClass({TVorlaneTransform::StaticClassInfo()});
  ASSERT_EQ(Root->ComponentCount(), 2);
  EXPECT_EQ(Root->Components(0), Keep1);
  EXPECT_EQ(Root->Components(1), Keep2);
}

// Compares all 16 entries within a tolerance, naming the row and column of any that differ.
void ExpectMatrix(const TMatrix3D& AActual, const TMatrix3D& AExpected, float ATolerance = 1e-5f) {
  for (int R = 0; R < 4; ++R)
    for (int C = 0; C < 4; ++C) EXPECT_NEAR(AActual.Get(R, C), AExpected.Get(R, C), ATolerance) << R << "," << C;
}

TEST(TVorlaneTransform, TransformMatrixIsKeptAndTakenApart) {
  auto Node = Create<TVorlaneTransform>(nullptr);
  EXPECT_FALSE(Node->HitTest());
  // Scale 2, 30 degrees about Y, translation (1, 2, 3), written out by hand.
  const float C = std::cos(std::numbers::pi_v<float> / 6), S = std::sin(std::numbers::pi_v<float> / 6);
  // Rows are scaled rotation axes, and the last row holds the translation.
  const TMatrix3D M{2 * C, 0, -2 * S, 0, 0, 2, 0, 0, 2 * S, 0, 2 * C, 0, 1, 2, 3, 1};
  Node->SetLocalTransformMatrix(M);
  EXPECT_EQ(Node->TransformMatrix(), M);  // exactly: no change event rebuilt it
  EXPECT_EQ(Node->Position()->Point(), (TPoint3D{1, 2, 3}));
  ExpectMatrix(TMatrix3D::CreateScaling(Node->Scale()->Point()), TMatrix3D::CreateScaling({2, 2, 2}));
  const TPoint3D Angles = Node->Angles();  // one angle of 30 degrees, by the conversion's axis order
  EXPECT_NEAR(std::fabs(Angles.X) + std::fabs(Angles.Y) + std::fabs(Angles.Z), 30, 1e-3f);
  // Moving the node rebuilds the matrix from its parts: the same rotation and scale.
  Node->Position()->SetX(5);
  ExpectMatrix(Node->TransformMatrix(), TMatrix3D{2 * C, 0, -2 * S, 0, 0, 2, 0, 0, 2 * S, 0, 2 * C, 0, 5, 2, 3, 1});

  // The identity quaternion zeroes the angles, leaving only scale and translation in the matrix.
  Node->SetRotation({0, 0, 0, 1});
  EXPECT_EQ(Node->Angles(), (TPoint3D{0, 0, 0}));
  ExpectMatrix(Node->TransformMatrix(), TMatrix3D::CreateScaling({2, 2, 2}) * TMatrix3D::CreateTranslation({5, 2, 3}));
}

TEST(TVorlaneTransform, RotationAtTheGimbalKeepsItsAngles) {
  // A pitch of 90 degrees: the quaternion's matrix rounds m13 just past -1.
  auto Node = Create<TVorlaneTransform>(nullptr);
  // Angles near the gimbal must stay finite, with the pitch still reading 90 degrees.
  Node->SetRotation(EulerAnglesToVector3D({-170, 90, -80}, TRotationOrder::roXYZ));
  const TPoint3D Angles = Node->Angles();
  for (float V : {Angles.X, Angles.Y, Angles.Z}) EXPECT_TRUE(std::isfinite(V)) << V;
  EXPECT_NEAR(std::fabs(Angles.Y), 90, 1e-3f);
}

TEST(LocalMatrix, RebuildAndApply) {
  auto Node = Create<TVorlaneTransform>(nullptr);
  Node->Scale()->SetPointNoChange({1, 1.00005f, 1});
  Node->Position()->SetPointNoChange({0.0005f, 0, 0});
  Node->SetQuaternion(TQuaternion3D::Create({0, 0, 1}, std::numbers::pi_v<float> / 2));
  // The scale of 1.00005 and offset of 0.0005 leave no trace above the 1e-5 tolerance, so the
  // rebuilt matrix equals the rotation alone.
  RebuildLocalMatrix(Node.get());
  ExpectMatrix(Node->LocalMatrix(), TMatrix3D::Create(Node->Quaternion()));

  // Without rotation the quaternion and angles are reset; the matrix stays whole.
  const TMatrix3D Rotated = TMatrix3D::CreateRotationX(0.5f) * TMatrix3D::CreateTranslation({4, 5, 6});
  // With the flags true, true, false, false, the matrix is stored as given and only its
  // translation (4, 5, 6) reaches Position.
  ApplyLocalMatrix(Node.get(), Rotated, true, true, false, false);
  EXPECT_EQ(Node->LocalMatrix(), Rotated);
  EXPECT_EQ(Node->Quaternion(), TQuaternion3D::Identity());
  EXPECT_EQ(Node->RotationAngle()->Point(), (TPoint3D{0, 0, 0}));
  EXPECT_EQ(Node->Position()->Point(), (TPoint3D{4, 5, 6}));
}

}  // namespace
}  // namespace Vorlane
