// The rules of dropping one pattern on another: flags x source kind -> outcome.
#include "Vorlane.UI.FlowChart.TestFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace Vorlane {
namespace {

using Testing::TFlowChartFixture;

enum class TSourceKind { LeafPrototype, PartPrototype, Leaf, Part, Node };

struct TDropCase {
  std::string Name;
  TSourceKind Source;
  // Sets flags and handlers on the target T and the source S before the drop.
  std::function<void(TFlowChartFixture&, TFlowChartPattern* T, TFlowChartPattern* S)> Arrange;
  TDragOperation Over;   // what dragging S over T shows
  bool Linked;           // S (or the pattern built from it) ends attached to T
  bool Contained;        // ... or contained in T
  bool OwnedByTarget;    // ... and owned by T
  int Refreshes;         // manager tree rebuilds
};

// Failure messages name the case instead of dumping its bytes.
void PrintTo(const TDropCase& ACase, std::ostream* AOut) { *AOut << ACase.Name; }

void NoArrange(TFlowChartFixture&, TFlowChartPattern*, TFlowChartPattern*) {}

const std::vector<TDropCase>& Cases() {
  using K = TSourceKind;
  using O = TDragOperation;
  static const std::vector<TDropCase> Rows = {
      {"PrototypeAttaches", K::LeafPrototype, NoArrange, O::Link, true, false, true, 1},
      {"PrototypeRefusedByCanCreate", K::LeafPrototype,
       [](auto&, auto*, auto* S) { S->OnCanCreate = [](auto*, auto*, bool& A, TObject*&) { A = false; }; }, O::Link,
       false, false, false, 1},
      {"PrototypeAttachmentsOff", K::LeafPrototype, [](auto&, auto* T, auto*) { T->SetAttachmentsAllowed(false); },
       O::None, false, false, false, 0},
      {"PrototypeSingleAttachmentTaken", K::LeafPrototype,
       [](auto& F, auto* T, auto*) {
         T->AttachPattern(F.Build("Leaf", {0, 500}));
         T->SetMultipleAttachments(false);
       },
       O::None, false, false, false, 0},
      {"ExistingAttaches", K::Leaf, NoArrange, O::Link, true, false, true, 1},
      {"ExistingRefusedByCanLink", K::Leaf,
       [](auto&, auto* T, auto*) { T->OnCanLink = [](auto*, auto*, bool& A) { A = false; }; }, O::Link, false, false,
       false, 1},
      {"ExistingRefusedByCanPostLink", K::Leaf, [](auto&, auto* T, auto*) { T->SetCanPostLink(false); }, O::Link,
       false, false, false, 1},
      {"ExistingSingleOwnerWithoutSwapping", K::Leaf,
       [](auto& F, auto*, auto* S) {
         F.Build("Node", {600, 0})->AttachPattern(S);
         S->SetMultipleOwners(false);
       },
       O::Link, false, false, false, 0},
      {"ExistingSingleOwnerSwapped", K::Leaf,
       [](auto& F, auto*, auto* S) {
         F.Build("Node", {600, 0})->AttachPattern(S);
         S->SetMultipleOwners(false);
         S->SetOwnerSwapping(true);
       },
       O::Link, true, false, false, 0},
      {"ReverseLinkNotBidirectional", K::Leaf,
       [](auto&, auto* T, auto* S) {
         S->AttachPattern(T);
         T->SetBidirectional(false);
       },
       O::Link, false, false, false, 0},
      {"ReverseLinkBidirectional", K::Leaf, [](auto&, auto* T, auto* S) { S->AttachPattern(T); }, O::Link, true,
       false, false, 1},
      {"PrototypeContained", K::PartPrototype, NoArrange, O::Link, false, true, true, 1},
      {"PrototypeContainmentsOff", K::PartPrototype, [](auto&, auto* T, auto*) { T->SetContainmentsAllowed(false); },
       O::None, false, false, false, 0},
      {"PrototypeSingleContainmentTaken", K::PartPrototype,
       [](auto& F, auto* T, auto*) {
         T->ContainPattern(F.Build("Part", {0, 500}));
         T->SetMultipleContainments(false);
       },
       O::None, false, false, false, 0},
      {"ExistingContained", K::Part, NoArrange, O::Link, false, true, true, 1},
      {"ExistingContainRefused", K::Part,
       [](auto&, auto* T, auto*) { T->OnCanLink = [](auto*, auto*, bool& A) { A = false; }; }, O::Link, false, false,
       false, 1},
      {"ExistingContainmentsOff", K::Part, [](auto&, auto* T, auto*) { T->SetContainmentsAllowed(false); }, O::None,
       false, false, false, 0},
      {"Unrelated", K::Node, NoArrange, O::None, false, false, false, 1},
  };
  return Rows;
}

class FlowChartDrop : public ::testing::TestWithParam<TDropCase> {};

TEST_P(FlowChartDrop, FollowsTheRules) {
  const TDropCase& C = GetParam();
  TFlowChartFixture F;
  TFlowChartPattern* T = F.Build("Node", {0, 0});
  TFlowChartPattern* S = nullptr;
  switch (C.Source) {
  case TSourceKind::LeafPrototype: S = F.LeafProto.get(); break;
  case TSourceKind::PartPrototype: S = F.PartProto.get(); break;
  case TSourceKind::Leaf: S = F.Build("Leaf", {300, 300}); break;
  case TSourceKind::Part: S = F.Build("Part", {300, 300}); break;
  case TSourceKind::Node: S = F.Build("Node", {300, 300}); break;
  }
  C.Arrange(F, T, S);
  const int AttachedBefore = T->CountAttached();
  const int ContainedBefore = T->CountContained();
  F.Manager.Updates = 0;

  EXPECT_EQ(T->DragOver(S, {10, 10}), C.Over);
  T->DragDrop(S, {10, 10});

  const bool Prototype = S->IsTemplatePattern();
  TFlowChartPattern* Result = S;
  if (Prototype) {
    Result = T->CountAttached() > AttachedBefore   ? T->Attached().back()
             : T->CountContained() > ContainedBefore ? T->Contained().back()
                                                     : nullptr;
    EXPECT_EQ(Result != nullptr, C.Linked || C.Contained);
  }
  EXPECT_EQ(Result && T->IsAttached(Result), C.Linked);
  EXPECT_EQ(Result && T->IsContained(Result), C.Contained);
  EXPECT_EQ(Result && Result->Owner() == T, C.OwnedByTarget);
  EXPECT_EQ(F.Manager.Updates, C.Refreshes);
  if (Result && C.Linked) {
    // Every link has its line, and the lists agree on both sides.
    EXPECT_NE(T->GetLinePair(Result), nullptr);
    EXPECT_TRUE(Result->IsLineOwner(T));
  }
  if (Result && C.Linked && C.Name == "ExistingSingleOwnerSwapped") {
    EXPECT_EQ(Result->CountLineOwners(), 1); // the old owner's line is gone
  }
}

INSTANTIATE_TEST_SUITE_P(Rules, FlowChartDrop, ::testing::ValuesIn(Cases()),
                         [](const auto& AInfo) { return AInfo.param.Name; });

TEST(FlowChartDropPlacement, BuiltAttachmentLandsBelowTheTargetAndFollowsIt) {
  TFlowChartFixture F;
  TFlowChartPattern* T = F.Build("Node", {100, 50});
  const int Before = FlowChartPatternCounter();
  T->DragDrop(F.LeafProto.get(), {5, 5});
  ASSERT_EQ(T->CountAttached(), 1);
  TFlowChartPattern* N = T->Attached().front();
  EXPECT_EQ(N->Index(), Before + 1);
  EXPECT_EQ(N->AbsolutePosition(), (TPointF{100, 50 + 32 + 48}));
  const TPointF LineBefore = T->GetLinePair(N)->Line->Position();

  T->UpdateAbsolutePosition({130, 70});
  EXPECT_EQ(N->AbsolutePosition(), (TPointF{130, 150}));
  EXPECT_EQ(T->GetLinePair(N)->Line->Position(), (LineBefore + TPointF{30, 20}));
}

TEST(FlowChartDropPlacement, DroppedOnItselfMovesByGrabToReleaseDistance) {
  TFlowChartFixture F;
  F.Frame->SetScrollOffset({0, 100}); // positions stay in content coordinates
  TFlowChartPattern* S = F.Build("Leaf", {100, 200});
  // The canvas sees the drag first, then the pattern, grabbed 10 units from its corner.
  (void)F.Frame->DragOver(S, {110, 105});
  (void)S->DragOver(S, {10, 5});
  S->DragDrop(S, {40, 25});
  EXPECT_EQ(S->AbsolutePosition(), (TPointF{130, 220}));
  EXPECT_FALSE(F.Frame->IsDragging());

  S->SetIsMoveable(false);
  (void)S->DragOver(S, {10, 5});
  S->DragDrop(S, {40, 25});
  EXPECT_EQ(S->AbsolutePosition(), (TPointF{130, 220}));
}

// A circle holds what it contains at a position of its own, not in a slot.
TEST(FlowChartDropPlacement, APatternInsideACircleDroppedOnEmptyCanvasLandsUnderThePointer) {
  TFlowChartFixture F;
  auto RingProto = Create<TFlowChartCirclePattern>(nullptr);
  RingProto->SetIsRoot(true);
  F.Frame->AddTemplate("Ring", RingProto.get(), TComponent::StaticClassInfo())->AddContainable(F.Part);
  TFlowChartPattern* Ring = F.Build("Ring", {100, 100});
  Ring->DragDrop(F.PartProto.get(), {1, 1});
  ASSERT_EQ(Ring->CountContained(), 1);
  TFlowChartPattern* P = Ring->Contained().front();
  EXPECT_EQ(P->AbsolutePosition(), (TPointF{100, 100}));
  (void)F.Frame->DragOver(P, {420, 400});
  F.Frame->DragDrop(P, {420, 400});
  EXPECT_TRUE(Ring->IsContained(P));
  EXPECT_EQ(P->AbsolutePosition(), (TPointF{420, 400}));
}

TEST(FlowChartDropPlacement, ContainerMoveKeepsListsSymmetric) {
  TFlowChartFixture F;
  TFlowChartPattern* Old = F.Build("Node", {0, 0});
  TFlowChartPattern* New = F.Build("Node", {400, 0});
  F.Node->RemoveContainable(F.Part);
  F.Node->AddAttachable(F.Part);
  Old->DragDrop(F.PartProto.get(), {1, 1}); // built by an attach drop: owned by and attached to Old
  TFlowChartPattern* S = Old->Attached().front();
  F.Node->RemoveAttachable(F.Part);
  F.Node->AddContainable(F.Part);
  int Unattached = 0, Uncontained = 0;
  Old->OnUnattached = [&](auto*, auto*) { ++Unattached; };
  Old->OnUncontained = [&](auto*, auto*) { ++Uncontained; };

  New->DragDrop(S, {1, 1});
  EXPECT_TRUE(New->IsContained(S));
  EXPECT_EQ(S->Owner(), New);
  EXPECT_FALSE(Old->IsAttached(S));
  EXPECT_EQ(Old->GetLinePair(S), nullptr);
  EXPECT_FALSE(S->IsLineOwner(Old));
  EXPECT_EQ(Unattached, 1);
  EXPECT_EQ(Uncontained, 0); // it was never contained in Old
  EXPECT_EQ(New->Height(), 32 + 32);

  // Freeing the new container takes S with it and leaves nothing dangling in Old.
  TFlowChartFixture::Free(New);
  EXPECT_EQ(Old->CountAttached(), 0);
  Old->UpdateLines();
}

// Ownership follows links, so a drop must never make a pattern own itself: the
// canvas would never free it and every insert notification would go round forever.
TEST(FlowChartDropOwnership, ARootDroppedOnItsGrandchildIsLinkedButKeepsItsOwner) {
  TFlowChartFixture F;
  F.Node->AddAttachable(F.Node);
  TFlowChartPattern* Root = F.Build("Node", {0, 0});
  Root->DragDrop(F.NodeProto.get(), {1, 1});
  TFlowChartPattern* Child = Root->Attached().front();
  Child->DragDrop(F.NodeProto.get(), {1, 1});
  TFlowChartPattern* Grandchild = Child->Attached().front();
  ASSERT_EQ(Grandchild->Owner(), Child);

  Grandchild->DragDrop(Root, {1, 1});
  EXPECT_TRUE(Grandchild->IsAttached(Root));
  EXPECT_NE(Grandchild->GetLinePair(Root), nullptr);
  EXPECT_EQ(Root->Owner(), F.Frame->FlowChartBox());
  EXPECT_EQ(Grandchild->Owner(), Child);
  F.Frame->Clear();
  EXPECT_TRUE(F.Frame->TopLevelPatterns().empty());
}

TEST(FlowChartDropOwnership, APatternDroppedIntoItsOwnAttachedLeafIsRefused) {
  TFlowChartFixture F;
  F.Leaf->AddContainable(F.Node);
  TFlowChartPattern* P = F.Build("Node", {0, 0});
  P->DragDrop(F.LeafProto.get(), {1, 1});
  TFlowChartPattern* Leaf = P->Attached().front();
  const float LeafHeight = Leaf->Height();

  Leaf->DragDrop(P, {1, 1});
  EXPECT_FALSE(Leaf->IsContained(P));
  EXPECT_EQ(P->Owner(), F.Frame->FlowChartBox());
  EXPECT_EQ(Leaf->Owner(), P);
  EXPECT_TRUE(P->IsAttached(Leaf));
  EXPECT_FALSE(P->IsLineOwner(Leaf));
  EXPECT_EQ(Leaf->Height(), LeafHeight);
}

// Containment nests the shapes: a pattern put inside one it already holds would be
// its own container, and every walk up the containers (the canvas it is drawn on,
// its place in content coordinates) would go round for ever.
TEST(FlowChartDropNesting, NoRouteMakesAPatternHoldItself) {
  TFlowChartFixture F;
  F.Part->AddContainable(F.Part);
  TFlowChartPattern* P1 = F.Build("Part", {0, 0});
  TFlowChartPattern* P2 = F.Build("Part", {300, 0});
  TFlowChartPattern* P3 = F.Build("Part", {600, 0});
  // Nested in place: the ownership stays with the content box.
  P1->ContainPattern(P2);
  P2->ContainPattern(P3);
  ASSERT_EQ(P3->FlowChart(), F.Frame.get());
  const float Height = P1->Height();

  auto Unchanged = [&] {
    EXPECT_EQ(P1->ParentPattern(), nullptr);
    EXPECT_EQ(P1->FlowChart(), F.Frame.get());
    EXPECT_EQ(P3->FlowChart(), F.Frame.get());
    EXPECT_EQ(P3->CountContained(), 0);
    EXPECT_EQ(P2->Contained(), std::vector<TFlowChartPattern*>{P3});
    EXPECT_EQ(P1->Height(), Height);
    EXPECT_EQ(P1->Owner(), F.Frame->FlowChartBox());
  };
  for (TFlowChartPattern* Inner : {P3, P2}) {
    EXPECT_EQ(Inner->DragOver(P1, {1, 1}), TDragOperation::None);
    const int Refreshes = F.Manager.Updates;
    Inner->DragDrop(P1, {1, 1});
    EXPECT_EQ(F.Manager.Updates, Refreshes);
    Unchanged();
  }
  for (TFlowChartPattern* Inner : {P3, P2, P1}) {
    EXPECT_THROW(Inner->ContainPattern(P1), EFlowChartException);
    Unchanged();
    EXPECT_THROW(P1->SetParentPattern(Inner), EFlowChartException);
    Unchanged();
  }
}

} // namespace
} // namespace Vorlane
