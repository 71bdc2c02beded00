/*
 * Tests the component-tree helpers and the text form of field values. The helpers cover deep
 * searches, collection by class, the indented hierarchy log and upward search. The field text is a
 * parenthesised, comma-separated list of numbers. Reading one stops at the first token it cannot
 * take and keeps the remaining components.
 */
#include "Vorlane.Control.Components.h"
#include "Vorlane.Control.Fields.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

namespace Vorlane {
namespace {

// Root (TComponent) owns A (TFmxObject) and D (TComponent); A owns B (TComponent)
// and C (TFmxObject).
struct TTree {
  // Members are built in order, so Root owns A before D, and a pre-order walk meets Root, A, B, C,
  // D.
  std::unique_ptr<TComponent> Root = Create<TComponent>(nullptr);
  TFmxObject* A = CreateOwned<TFmxObject>(Root.get());
  TComponent* B = CreateOwned<TComponent>(A);
  TFmxObject* C = CreateOwned<TFmxObject>(A);
  TComponent* D = CreateOwned<TComponent>(Root.get());
  TTree() {
    Root->SetName("Root");
    A->SetName("A");
    B->SetName("B");
    C->SetName("C");
    D->SetName("D");
  }
};

TEST(ComponentTree, DeepSearchesWalkInPreOrder) {
  TTree T;
  // The search checks the start object itself first, then descendants in pre-order, comparing
  // names case-sensitively.
  EXPECT_EQ(FindComponentDeepSearch(T.Root.get(), "Root"), T.Root.get());
  EXPECT_EQ(FindComponentDeepSearch(T.Root.get(), "C"), T.C);
  EXPECT_EQ(FindComponentDeepSearch(T.Root.get(), "c"), nullptr);  // case-sensitive
  // A is the first TFmxObject in pre-order, ahead of C.
  EXPECT_EQ(FindComponentDeepSearchByClass(T.Root.get(), TFmxObject::StaticClassInfo()), T.A);
  EXPECT_EQ(FindComponentDeepSearchByFilter(T.Root.get(), {}), nullptr);
  EXPECT_EQ(FindComponentDeepSearchByFilter(T.Root.get(), [&](TComponent* X) { return X == T.D; }), T.D);

  // FindAllComponentsByClass appends to the list it is given, so the D already present stays and D
  // is added again at the end.
  std::vector<TComponent*> All{T.D};
  FindAllComponentsByClass(T.Root.get(), TComponent::StaticClassInfo(), All);
  EXPECT_EQ(All, (std::vector<TComponent*>{T.D, T.Root.get(), T.A, T.B, T.C, T.D}));

  // Each line is the prefix, the name and the class in parentheses, ended with CRLF; children get
  // two more spaces.
  EXPECT_EQ(LogComponentHierarchy(T.A, "  "), "  A (TFmxObject)\r\n    B (TComponent)\r\n    C (TFmxObject)\r\n");
  EXPECT_EQ(LogComponentHierarchy(T.B, ""), "B (TComponent)\r\n");
}

TEST(ComponentTree, SearchUpwardsSkipsTheObjectItself) {
  TTree T;
  T.C->SetParent(T.A);
  EXPECT_EQ(SearchUpwardsForComponent(T.C, TFmxObject::StaticClassInfo()), T.A);
  // The search starts at the parent: A's parent is not a TFmxObject, so nothing is found.
  EXPECT_EQ(SearchUpwardsForComponent(T.A, TFmxObject::StaticClassInfo()), nullptr);
  UnsetParentRaw(T.C);
  EXPECT_EQ(T.C->Parent(), nullptr);
}

TEST(FieldText, WritesCompactGeneralNumbers) {
  EXPECT_EQ(WritePoint3DField({0.5f, 0, -2}), "(0.5,0,-2)");
  // A PointF component is written as its float value widened to double with 15 significant digits.
  EXPECT_EQ(WritePointFField({0.1f, 3}), "(0.100000001490116,3)");
  EXPECT_EQ(WriteSize3DField(TSize3D::Create(1, 2, 3)), "(1,2,3)");
  EXPECT_EQ(WritePointField({-4, 7}), "(-4,7)");
  EXPECT_EQ(WriteQuaternionField({{1, 2, 3}, 4}), "(1,2,3,4)");
  EXPECT_EQ(WritePlaneFField(TPlaneF::Create({0, -1, 0}, 2.5f)), "(0,-1,0,2.5)");
}

TEST(FieldText, ReadsUntilTheFirstBadTokenAndRoundTrips) {
  TPoint3D P{9, 9, 9};
  ReadPoint3DField(P, "(1.5,abc,3)");
  EXPECT_EQ(P, (TPoint3D{1.5f, 9, 9}));
  ReadPoint3DField(P, "(4,5)");  // too few components: the rest is kept
  EXPECT_EQ(P, (TPoint3D{4, 5, 9}));

  TSize3D S;
  ReadSize3DField(S, "(2.6,3.4,-1.5)");
  // Size components are rounded half to even: 2.6 to 3, 3.4 to 3, and −1.5 to −2.
  EXPECT_EQ(S, TSize3D::Create(3, 3, -2));
  // 2.5 rounds to 2. 1e20 does not fit, so reading stops and Z keeps −2.
  ReadSize3DField(S, "(2.5,1e20,7)");  // out of range ends the reading
  EXPECT_EQ(S, TSize3D::Create(2, 3, -2));

  TPoint Q{1, 1};
  ReadPointField(Q, "(8,2.5)");
  // An integer point rejects the fraction 2.5 and keeps Y at 1.
  EXPECT_EQ(Q, (TPoint{8, 1}));

  const TAlphaColorF Colour{0.1f, 0.25f, 1e-20f, 3.4e38f};
  TAlphaColorF Back;
  // Written and read back, the tiny 1e-20 and the huge 3.4e38 survive exactly.
  ReadAlphaColorFField(Back, WriteAlphaColorFField(Colour));
  EXPECT_EQ(Back, Colour);
  TVector3D V;
  ReadVector3DField(V, WriteVector3DField({-1.25f, 2, 1.0f / 3, 7}));
  EXPECT_EQ(V, (TVector3D{-1.25f, 2, 1.0f / 3, 7}));
  TPlaneF Plane = TPlaneF::Create({9, 9, 9}, 9);
  ReadPlaneFField(Plane, "(0.5,1,x,4)");
  EXPECT_EQ(Plane.Values, (std::array<float, 4>{0.5f, 1, 9, 9}));
  ReadPlaneFField(Plane, WritePlaneFField(TPlaneF::Create({0.1f, -2, 3}, -1e-7f)));
  EXPECT_EQ(Plane.Values, (std::array<float, 4>{0.1f, -2, 3, -1e-7f}));
}

} // namespace
} // namespace Vorlane
