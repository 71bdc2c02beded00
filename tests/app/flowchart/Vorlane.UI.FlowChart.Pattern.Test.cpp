/*
 * Tests the flowchart pattern model: shape sizes and how they grow with contained patterns,
 * stacking positions, height changes passed on to line owners, the rules the flag setters keep,
 * attach/contain exclusion, removal events, cleanup when a pattern is freed, line anchors, display
 * names, template registration and lookup, and element cloning with icon fallback. Loose patterns
 * are made with Create and a null owner, while TFlowChartFixture builds canvas-backed patterns
 * from its "Node", "Leaf" and "Part" templates.
 */
#include "Vorlane.UI.FlowChart.TestFixture.h"

#include "Vorlane.Platform.Graphics.h"
#include "Vorlane.TestSupport.h"

#include <gtest/gtest.h>

#include <regex>

namespace Vorlane {
namespace {

using Testing::ExpectThrowsWithMessage;
using Testing::TFlowChartFixture;

TEST(FlowChartPattern, ShapesHaveTheirSizesAndGrowToFitContainedPatterns) {
  struct {
    const char* Name;
    std::unique_ptr<TFlowChartPattern> Pattern;
    TSizeF Size;
    // Expected MinContainerHeight, the height of the empty shape that contained patterns are added
    // on top of.
    float Base;
  } Cases[] = {
      {"Rectangle", Create<TFlowChartRectanglePattern>(nullptr), {240, 32}, 32},
      {"Circle", Create<TFlowChartCirclePattern>(nullptr), {240, 64}, 64},
      {"Item", Create<TFlowChartItemPattern>(nullptr), {240, 32}, 32},
      {"Container", Create<TFlowChartContainerPattern>(nullptr), {240, 88}, 88},
  };
  // Each contained item adds its own 32 plus its top and bottom margins, so A adds 32 and B adds 4
  // + 32 + 4 = 40, and removing either takes its share back off.
  for (auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    EXPECT_EQ((TSizeF{C.Pattern->Width(), C.Pattern->Height()}), C.Size);
    EXPECT_EQ(C.Pattern->MinContainerHeight(), C.Base);
    auto A = Create<TFlowChartItemPattern>(nullptr);
    auto B = Create<TFlowChartItemPattern>(nullptr);
    // Margins are left, top, right, bottom, as the placements in the next test show.
    B->SetMargins({0, 4, 0, 4});
    C.Pattern->ContainPattern(A.get());
    EXPECT_EQ(C.Pattern->Height(), C.Base + 32);
    C.Pattern->ContainPattern(B.get());
    EXPECT_EQ(C.Pattern->Height(), C.Base + 32 + 40);
    C.Pattern->RemoveContained(A.get());
    EXPECT_EQ(C.Pattern->Height(), C.Base + 40);
    C.Pattern->RemoveContained(B.get());
  }
}

TEST(FlowChartPattern, ContainedPatternsStackUpFromTheBottomEdge) {
  auto Box = Create<TFlowChartContainerPattern>(nullptr);
  auto A = Create<TFlowChartItemPattern>(nullptr);
  auto B = Create<TFlowChartItemPattern>(nullptr);
  B->SetMargins({2, 4, 6, 8});
  Box->SetPosition({10, 20});
  Box->ContainPattern(A.get());
  Box->ContainPattern(B.get());
  // B adds 4 + 32 + 8 = 44, giving 88 + 32 + 44 = 164.
  ASSERT_EQ(Box->Height(), 88 + 32 + 44);
  // The first contained pattern sits flush with the bottom edge: A starts at 88 + 44 = 132 and
  // ends at 164, and B sits above it starting at the base 88 plus its top margin.
  EXPECT_EQ(A->Position(), (TPointF{0, 88 + 44}));
  EXPECT_EQ(A->Width(), 240);
  EXPECT_EQ(B->Position(), (TPointF{2, 88 + 4}));
  // The width is the container's 240 less left and right margins: 240 - 2 - 6 = 232.
  EXPECT_EQ(B->Width(), 232);
  // Absolute position adds the container's own position (10, 20) to the relative one (2, 92).
  EXPECT_EQ(B->AbsolutePosition(), (TPointF{12, 20 + 92}));
  A.reset(); // a freed pattern leaves its container, which shrinks and restacks
  EXPECT_EQ(Box->Contained(), std::vector<TFlowChartPattern*>{B.get()});
  EXPECT_EQ(Box->Height(), 88 + 44);
  // B keeps its place because it was already stacked right above the base, and the box drops back
  // to 88 + 44 = 132.
  EXPECT_EQ(B->Position(), (TPointF{2, 88 + 4}));
  // In a circle a contained pattern sits at the corner instead.
  auto Circle = Create<TFlowChartCirclePattern>(nullptr);
  auto C = Create<TFlowChartItemPattern>(nullptr);
  Circle->ContainPattern(C.get());
  EXPECT_EQ(C->Position(), (TPointF{0, 0}));
  // 64 for the circle plus 32 for the item.
  EXPECT_EQ(Circle->Height(), 96);
}

TEST(FlowChartPattern, GrowthReachesOwnersAndEndsInCycles) {
  TFlowChartFixture F;
  TFlowChartPattern* A = F.Build("Node", {0, 0});
  TFlowChartPattern* B = F.Build("Node", {300, 0});
  B->SetMinContainerHeight(0); // falls back on the prototype's height
  // Lets Node patterns attach other Node patterns, so A and B can attach each other.
  F.Node->AddAttachable(F.Node);
  A->AttachPattern(B);
  B->AttachPattern(A); // each now owns a line to the other
  // Dropping the part prototype at (1, 1) inside B makes B contain a new part, which adds 32 to
  // B's height.
  B->DragDrop(F.PartProto.get(), {1, 1});
  EXPECT_EQ(B->Height(), 32 + 32);
  int Calls = 0;
  // A owns the line to B, so it hears each time B's height changes; the handler is set only after
  // the first drop.
  A->OnAdjustHeight = [&](TFlowChartPattern*) { ++Calls; };
  B->DragDrop(F.PartProto.get(), {1, 1});
  EXPECT_EQ(B->Height(), 32 + 64);
  EXPECT_EQ(Calls, 1); // the line owner is asked once, and the loop back to B ends
}

// Each setter refuses a change that would break the pattern's current links and accepts it
// otherwise.
TEST(FlowChartPattern, FlagWritersKeepTheirRules) {
  TFlowChartFixture F;
  TFlowChartPattern* S = F.Build("Leaf", {0, 0});
  F.Build("Node", {0, 100})->AttachPattern(S);
  F.Build("Node", {0, 200})->AttachPattern(S);
  S->SetMultipleOwners(false);
  // Stays true because S already has two line owners.
  EXPECT_TRUE(S->MultipleOwners());

  TFlowChartPattern* T = S->LineOwners().front();
  T->SetAttachmentsAllowed(false);
  // Refused while T still has S attached.
  EXPECT_TRUE(T->AttachmentsAllowed());
  T->SetMultipleAttachments(false);
  EXPECT_FALSE(T->MultipleAttachments()); // one attached: allowed
  T->SetContainmentsAllowed(false);
  // Accepted, since T contains nothing.
  EXPECT_FALSE(T->ContainmentsAllowed());

  auto Fresh = Create<TFlowChartItemPattern>(nullptr);
  Fresh->SetMultipleAttachments(false);
  // A pattern with nothing attached accepts the change too.
  EXPECT_FALSE(Fresh->MultipleAttachments());
}

// A pattern may be attached or contained by a given target but not both; each crossing throws and
// leaves both lists as they were.
TEST(FlowChartPattern, AttachAndContainExcludeEachOther) {
  auto T = Create<TFlowChartItemPattern>(nullptr);
  auto A = Create<TFlowChartItemPattern>(nullptr);
  auto C = Create<TFlowChartItemPattern>(nullptr);
  T->AttachPattern(A.get());
  T->ContainPattern(C.get());
  ExpectThrowsWithMessage<EFlowChartException>([&] { T->ContainPattern(A.get()); },
                                               "failed to contain pattern - pattern is already in the attached-list!");
  ExpectThrowsWithMessage<EFlowChartException>([&] { T->AttachPattern(C.get()); },
                                               "failed to attach pattern - pattern is already in the contained-list!");
  // ReattachPattern checks the contained list just as AttachPattern does.
  ExpectThrowsWithMessage<EFlowChartException>([&] { T->ReattachPattern(C.get()); },
                                               "failed to attach pattern - pattern is already in the contained-list!");
  EXPECT_EQ(T->CountAttached(), 1);
  EXPECT_EQ(T->CountContained(), 1);
  // With no canvas the attachment still records T as a line owner of A, though no line pair is
  // drawn.
  EXPECT_EQ(T->GetLinePair(A.get()), nullptr); // no canvas, no line, but the link stands
  EXPECT_TRUE(A->IsLineOwner(T.get()));
}

// Removing a pattern that was never attached or contained is a quiet no-op.
TEST(FlowChartPattern, RemovalEventsFireOnlyForARemoval) {
  auto T = Create<TFlowChartItemPattern>(nullptr);
  auto A = Create<TFlowChartItemPattern>(nullptr);
  int Unattached = 0, Uncontained = 0;
  // The handler receives the target as sender and the removed pattern as source.
  T->OnUnattached = [&](auto* ASender, auto* ASource) {
    EXPECT_EQ(ASender, T.get());
    EXPECT_EQ(ASource, A.get());
    ++Unattached;
  };
  T->OnUncontained = [&](auto*, auto*) { ++Uncontained; };
  T->RemoveAttached(A.get());
  T->RemoveContained(A.get());
  EXPECT_EQ(Unattached + Uncontained, 0);
  T->AttachPattern(A.get());
  T->RemoveAttached(A.get());
  EXPECT_EQ(Unattached, 1);
  // Detaching also drops T from A's line owners.
  EXPECT_FALSE(A->IsLineOwner(T.get()));
}

// Freeing a pattern also frees the patterns it contains, while patterns it only attaches stay
// alive.
TEST(FlowChartPattern, FreeingAPatternCutsEveryLink) {
  TFlowChartFixture F;
  TFlowChartPattern* Owner = F.Build("Node", {0, 0});
  TFlowChartPattern* Mid = F.Build("Node", {0, 200});
  TFlowChartPattern* Leaf = F.Build("Leaf", {0, 400});
  TFlowChartPattern* Part = F.Build("Part", {300, 0});
  Owner->AttachPattern(Mid);
  Mid->AttachPattern(Leaf);
  Mid->DragDrop(Part, {1, 1}); // contained, owned by Mid, Mid a line owner of Part
  // Records which watched patterns get freed, so the test can check Part and Leaf afterwards
  // without touching freed memory.
  Testing::TFreeWatcher Watcher;
  Watcher.Watch(Part);
  Watcher.Watch(Leaf);
  TFlowChartFixture::Free(Mid);
  EXPECT_TRUE(Watcher.Freed(Part));
  EXPECT_FALSE(Watcher.Freed(Leaf));
  EXPECT_EQ(Owner->CountAttached(), 0);
  EXPECT_TRUE(Owner->Lines().empty());
  // Leaf survives, but its record of Mid as line owner is gone.
  EXPECT_EQ(Leaf->CountLineOwners(), 0);
}

// A pattern that lets go of an owner which attached it takes the link with it: the
// owner no longer attaches it nor draws its line, and the pattern may go without the
// owner drawing a line to nothing when it next grows.
TEST(FlowChartPattern, LettingGoOfAnOwnerCutsItsLink) {
  TFlowChartFixture F;
  TFlowChartPattern* Owner = F.Build("Node", {0, 0});
  TFlowChartPattern* Leaf = F.Build("Leaf", {0, 400});
  TFlowChartPattern* Part = F.Build("Part", {300, 0});
  Owner->AttachPattern(Leaf);
  ASSERT_NE(Owner->GetLinePair(Leaf), nullptr);
  // Called on the attached side, yet it also clears Owner's attachment and line pair.
  Leaf->RemoveLineOwner(Owner);
  EXPECT_FALSE(Owner->IsAttached(Leaf));
  EXPECT_EQ(Owner->GetLinePair(Leaf), nullptr);
  EXPECT_EQ(Leaf->CountLineOwners(), 0);
  TFlowChartFixture::Free(Leaf);
  Owner->DragDrop(Part, {1, 1}); // grows, and redraws its lines
  // No line to the freed Leaf is recreated.
  EXPECT_TRUE(Owner->Lines().empty());
}

// Default anchors are the edge midpoints of the 240 by 32 item at (10, 20): left (10, 20 + 16),
// top (10 + 120, 20), right (10 + 240, 36), bottom (130, 20 + 32).
TEST(FlowChartPattern, LineAnchorsUseTheFirstEnabledCustomPoint) {
  auto P = Create<TFlowChartItemPattern>(nullptr);
  P->SetPosition({10, 20});
  using K = TFlowChartPatternAnchorKind;
  EXPECT_EQ(P->GetLineAnchor(K::LeftAnchor), (TPointF{10, 36}));
  EXPECT_EQ(P->GetLineAnchor(K::TopAnchor), (TPointF{130, 20}));
  EXPECT_EQ(P->GetLineAnchor(K::RightAnchor), (TPointF{250, 36}));
  EXPECT_EQ(P->GetLineAnchor(K::BottomAnchor), (TPointF{130, 52}));
  // The disabled first entry is skipped; of the two enabled top anchors, only the first, (5, 6),
  // is used.
  P->Anchors().push_back({false, {1, 1}, K::TopAnchor});
  P->Anchors().push_back({true, {5, 6}, K::TopAnchor});
  P->Anchors().push_back({true, {7, 8}, K::TopAnchor});
  EXPECT_EQ(P->GetLineAnchor(K::TopAnchor), (TPointF{130, 20})); // default anchors still on
  P->SetUseDefaultAnchors(false);
  // Custom points are offsets from the position: (10 + 5, 20 + 6).
  EXPECT_EQ(P->GetLineAnchor(K::TopAnchor), (TPointF{15, 26}));
  EXPECT_EQ(P->GetLineAnchor(K::LeftAnchor), (TPointF{10, 36})); // none for this side
  P->Anchors()[1].Enabled = false;
  P->Anchors()[2].Enabled = false;
  // With every top custom point disabled the midpoint is used again, even though default anchors
  // are off.
  EXPECT_EQ(P->GetLineAnchor(K::TopAnchor), (TPointF{130, 20}));
}

TEST(FlowChartPattern, DisplayNameNamesInstanceClassThenPatternClass) {
  TFlowChartFixture F;
  TFlowChartPattern* P = F.Build("Node", {0, 0});
  // A fixture-built pattern shows its owner's class name, then its pattern class in parentheses.
  EXPECT_EQ(P->DisplayName(), "TComponent (TFlowChartItemPattern)");
  // The handler can change the finished name in place.
  P->OnGetDisplayName = [](auto*, std::string& AName) { AName += "!"; };
  EXPECT_EQ(P->DisplayName(), "TComponent (TFlowChartItemPattern)!");
  auto Loose = Create<TFlowChartCirclePattern>(nullptr);
  // A pattern with no owner shows a number, possibly negative, in place of the class name, so only
  // the form is matched.
  EXPECT_TRUE(std::regex_match(Loose->DisplayName(), std::regex(R"(-?\d+ \(TFlowChartCirclePattern\))")))
      << Loose->DisplayName();
  EXPECT_FALSE(Loose->IsTemplatePattern()); // no template: not a prototype, and no error
  // -1 for a pattern with no owner; the first pattern built on the fixture's canvas gets 0.
  EXPECT_EQ(Loose->TagIndex(), -1);
  EXPECT_EQ(P->TagIndex(), 0);
}

// A template can appear in only one of another template's lists, and each error names the list
// already holding it.
TEST(FlowChartTemplates, KeepAttachablesAndContainablesApart) {
  TFlowChartTemplates List;
  TFlowChartTemplate* A = List.Add("A");
  TFlowChartTemplate* B = List.Add("B");
  A->AddAttachable(B);
  ExpectThrowsWithMessage<EFlowChartException>(
      [&] { A->AddAttachable(B); }, "failed to add attachable - template already registered in attachables!");
  ExpectThrowsWithMessage<EFlowChartException>(
      [&] { A->AddContainable(B); }, "failed to add containable - template already registered in attachables!");
  // Taking B off the attachables frees it to be registered as a containable.
  A->RemoveAttachable(B);
  A->AddContainable(B);
  ExpectThrowsWithMessage<EFlowChartException>(
      [&] { A->AddContainable(B); }, "failed to add containable - template already registered in containables!");
  ExpectThrowsWithMessage<EFlowChartException>(
      [&] { A->AddAttachable(B); }, "failed to add attachable - template already registered in containables!");
  EXPECT_TRUE(A->IsContainable(B));
  EXPECT_FALSE(A->IsAttachable(nullptr));
  // B, the second template added, has ID 1.
  EXPECT_EQ(B->ID(), 1);
}

// ID lookup is case sensitive, and class lookup matches only the exact class, never a subclass.
TEST(FlowChartTemplates, LookUpByExactIdentifierAndExactClass) {
  TFlowChartTemplates List;
  TFlowChartTemplate* A = List.Add("Node");
  A->SetOwnerClass(TComponent::StaticClassInfo());
  TFlowChartTemplate* B = List.Add("node");
  B->SetOwnerClass(TPersistent::StaticClassInfo());
  EXPECT_EQ(List.GetTemplateByID("node"), B);
  EXPECT_EQ(List.GetTemplateByID("NODE"), nullptr);
  EXPECT_EQ(List.GetTemplateByClass(TPersistent::StaticClassInfo()), B);
  EXPECT_EQ(List.GetTemplateByClass(TFlowChartFrame::StaticClassInfo()), nullptr); // a subclass of TComponent
}

TEST(FlowChartShapes, ElementsAreTheClonesOwnAndIconsFallBack) {
  TFlowChartFixture F;
  F.NodeProto->Caption()->SetText("Prototype caption");
  TFlowChartPattern* P = F.Build("Node", {0, 0});
  auto* Item = dynamic_cast<TFlowChartItemPattern*>(P);
  ASSERT_NE(Item, nullptr);
  // The clone gets its own caption element, owned by the clone, and the prototype's caption text
  // is not carried over.
  EXPECT_NE(Item->Caption(), F.NodeProto->Caption());
  EXPECT_EQ(Item->Caption()->Text(), "<TITLE>"); // elements are not copied
  EXPECT_EQ(Item->Caption()->OwnerPattern(), Item);
  EXPECT_EQ(Item->Header()->Tag(), 1);
  EXPECT_NE(Item->Header(), Item->Rectangle());

  struct {
    int Index, Picture;
  } const Icons[] = {{0, 0}, {14, 14}, {15, -1}, {18, -1}, {21, -1}, {22, 22}, {23, 23}, {24, 24}, {25, -1}, {-1, -1}};
  for (const auto& C : Icons) {
    SCOPED_TRACE(C.Index);
    Item->SetIconImage(nullptr, C.Index);
    EXPECT_TRUE(Item->Icon()->HasBuiltInIcon());
    EXPECT_EQ(Item->Icon()->BuiltInIcon(), C.Picture);
  }
  const TFlowChartImageList List = {std::make_shared<TBitmap>(2, 2)};
  // With an image list given, the icon uses the bitmap at that index and stops being built in.
  Item->SetIconImage(&List, 0);
  EXPECT_EQ(Item->Icon()->Bitmap(), List[0]);
  EXPECT_FALSE(Item->Icon()->HasBuiltInIcon());
  auto Container = Create<TFlowChartContainerPattern>(nullptr);
  // A fresh container starts with "<TEXT>" and "<TITLE>" placeholders.
  EXPECT_EQ(Container->Text()->Text(), "<TEXT>");
  EXPECT_EQ(Container->Caption()->Text(), "<TITLE>");
}

} // namespace
} // namespace Vorlane
