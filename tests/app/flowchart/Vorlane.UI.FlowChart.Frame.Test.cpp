/*
 * Tests the flow-chart canvas and the lines between patterns. Drops on the empty canvas either
 * build a root pattern from a prototype at the pointer plus scroll, or move an existing pattern.
 * BuildPattern copies the prototype's handlers before OnBuilt and is found only among top-level
 * patterns. The manager counts tree rebuilds and hears when the canvas is freed. Lines follow
 * their patterns and name both ends. Unlinking hands the attached pattern to another owner or the
 * canvas, or frees it. Class registration and each line's own pair are checked too.
 */
#include "Vorlane.UI.FlowChart.TestFixture.h"
#include "Vorlane.UI.MaterialNodeFrame.Patterns.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace Vorlane {
namespace {

using Testing::TCountingManager;
using Testing::TFlowChartFixture;

TEST(FlowChartFrame, DropOfARootPrototypeBuildsAtThePointerPlusScroll) {
  TFlowChartFixture F;
  F.Frame->SetScrollOffset({30, 40});
  bool Refuse = true;
  // On the empty canvas OnCanCreate gets the prototype and a null parent.
  F.NodeProto->OnCanCreate = [&](TFlowChartPattern* ATemplate, TFlowChartPattern* AParent, bool& AAllowed,
                                 TObject*&) {
    EXPECT_EQ(ATemplate, F.NodeProto.get());
    EXPECT_EQ(AParent, nullptr);
    AAllowed = !Refuse;
  };
  EXPECT_EQ(F.Frame->DragOver(F.NodeProto.get(), {5, 5}), TDragOperation::Link);
  F.Frame->DragDrop(F.NodeProto.get(), {100, 50});
  // Refused, so no pattern is built.
  EXPECT_TRUE(F.Frame->TopLevelPatterns().empty());
  EXPECT_EQ(F.Manager.Updates, 1); // the tree is rebuilt all the same

  Refuse = false;
  const int Before = FlowChartPatternCounter();
  F.Frame->DragDrop(F.NodeProto.get(), {100, 50});
  ASSERT_EQ(F.Frame->TopLevelPatterns().size(), 1u);
  TFlowChartPattern* P = F.Frame->TopLevelPatterns().front();
  // Pointer (100, 50) plus scroll (30, 40) gives (130, 90).
  EXPECT_EQ(P->AbsolutePosition(), (TPointF{130, 90}));
  // Each built pattern takes the next value of the global counter.
  EXPECT_EQ(P->Index(), Before + 1);
  EXPECT_EQ(P->Owner(), F.Frame->FlowChartBox());
  EXPECT_EQ(F.Manager.Updates, 2);

  // A prototype that is not a root creates nothing on empty canvas.
  EXPECT_EQ(F.Frame->DragOver(F.LeafProto.get(), {5, 5}), TDragOperation::None);
}

TEST(FlowChartFrame, DropOfAnExistingPatternMovesItWithoutRebuildingTheTree) {
  TFlowChartFixture F;
  F.Frame->SetScrollOffset({0, 10});
  TFlowChartPattern* P = F.Build("Leaf", {0, 0});
  // A pattern without a template is still offered a plain move.
  auto Loose = Create<TFlowChartItemPattern>(nullptr); // no template: a plain move
  F.Manager.Updates = 0;
  EXPECT_EQ(F.Frame->DragOver(P, {1, 1}), TDragOperation::Move);
  EXPECT_EQ(F.Frame->DragOver(Loose.get(), {1, 1}), TDragOperation::Move);
  F.Frame->DragDrop(P, {200, 100});
  // Pointer (200, 100) plus scroll (0, 10).
  EXPECT_EQ(P->AbsolutePosition(), (TPointF{200, 110}));
  P->SetIsMoveable(false);
  // A pattern that is not moveable ignores the drop and stays at (200, 110).
  F.Frame->DragDrop(P, {0, 0});
  EXPECT_EQ(P->AbsolutePosition(), (TPointF{200, 110}));
  // Moving existing patterns never rebuilds the manager's tree.
  EXPECT_EQ(F.Manager.Updates, 0);
}

TEST(FlowChartFrame, BuildCopiesHandlersBeforeOnBuiltAndFindsOnlyTopLevelPatterns) {
  TFlowChartFixture F;
  int Built = 0;
  int Moved = 0;
  F.NodeProto->OnMoved = [&](TFlowChartPattern*) { ++Moved; };
  F.NodeProto->OnGetDisplayName = [](auto*, std::string& AName) { AName = "node"; };
  // OnBuilt is raised on the prototype, with the new pattern as the source.
  F.NodeProto->OnBuilt = [&](TFlowChartPattern* ASender, TFlowChartPattern* ASource) {
    EXPECT_EQ(ASender, F.NodeProto.get());
    EXPECT_TRUE(ASource->OnMoved); // handlers are in place before OnBuilt
    EXPECT_EQ(ASource->Template(), F.Node);
    ++Built;
  };
  auto Instance = Create<TComponent>(nullptr);
  auto Other = Create<TPersistent>();
  // Built from an instance, the pattern takes the template registered for the instance's class,
  // here the Node template.
  TFlowChartPattern* P = F.Frame->BuildPattern(F.Frame->FlowChartBox(), Instance.get());
  ASSERT_NE(P, nullptr);
  EXPECT_EQ(Built, 1);
  EXPECT_EQ(P->Instance(), Instance.get());
  EXPECT_EQ(P->DisplayName(), "node");
  // The built pattern does not keep the prototype's OnCanCreate.
  EXPECT_TRUE(P->OnCanCreate == nullptr);
  P->UpdateAbsolutePosition({1, 1});
  // The copied OnMoved fires on the built pattern.
  EXPECT_EQ(Moved, 1);

  TFlowChartPattern* Leaf = F.Frame->BuildPattern(P, TPersistent::StaticClassInfo(), Other.get());
  P->AttachPattern(Leaf);
  EXPECT_EQ(Leaf->Owner(), P);
  // The parent's height is 32 here, and the leaf's Y starts there.
  EXPECT_EQ(Leaf->Position().Y, P->Height()); // starts below its parent until moved
  EXPECT_EQ(F.Frame->FindPattern(Instance.get()), P);
  EXPECT_EQ(F.Frame->FindPattern(Other.get()), nullptr); // owned by a pattern: not searched

  // A null instance, an unknown template name and a template with no prototype each build nothing.
  EXPECT_EQ(F.Frame->BuildPattern(F.Frame->FlowChartBox(), static_cast<TObject*>(nullptr)), nullptr);
  EXPECT_EQ(F.Frame->BuildPattern(F.Frame->FlowChartBox(), "Missing", nullptr), nullptr);
  auto Empty = F.Frame->AddTemplate("Empty", nullptr, nullptr);
  EXPECT_EQ(F.Frame->BuildPattern(F.Frame->FlowChartBox(), Empty, nullptr), nullptr);

  F.Frame->Clear();
  EXPECT_TRUE(F.Frame->TopLevelPatterns().empty());
  // Clear frees every pattern the content box owned.
  EXPECT_EQ(F.Frame->FlowChartBox()->ComponentCount(), 0);
}

TEST(FlowChartFrame, ManagerCanBeClearedAndHearsWhenTheCanvasGoes) {
  // On the heap like the canvas: g++ cannot tell that the canvas goes first and
  // would warn of a dangling pointer to a local manager.
  auto Manager = std::make_unique<TCountingManager>();
  {
    auto Frame = Create<TFlowChartFrame>(nullptr);
    Frame->SetManager(Manager.get());
    // One refresh counts one update.
    Frame->RefreshManager();
    EXPECT_EQ(Manager->Updates, 1);
    Frame->SetManager(nullptr);
    Frame->RefreshManager();
    // With no manager, a refresh reaches nobody and the count stays 1.
    EXPECT_EQ(Manager->Updates, 1);
    // Set again, so the manager is there to hear the frame being freed at the closing brace.
    Frame->SetManager(Manager.get());
  }
  EXPECT_TRUE(Manager->Gone);
}

TEST(FlowChartLine, FollowsItsPatternsAndNamesBothEndsInItsHint) {
  TFlowChartFixture F;
  TFlowChartPattern* T = F.Build("Node", {0, 0});
  TFlowChartPattern* S = F.Build("Leaf", {0, 100});
  T->AttachPattern(S);
  PLinePair Pair = T->GetLinePair(S);
  ASSERT_NE(Pair, nullptr);
  TFlowChartLine* Line = Pair->Line.get();
  EXPECT_EQ(Line->LinePair(), Pair);
  // A new pair's colour has all 32 bits set.
  EXPECT_EQ(Pair->Color, 0xFFFFFFFFu);
  // Equal widths exactly above each other: a narrow curve left of the from anchor.
  EXPECT_EQ(Line->AnchorKindFrom(), TFlowChartPatternAnchorKind::BottomAnchor);
  EXPECT_EQ(Line->AnchorKindTo(), TFlowChartPatternAnchorKind::TopAnchor);
  // Vertically, the line runs from T's bottom at 32 down to S's top at 100, which is 68 high.
  EXPECT_EQ(Line->Position(), (TPointF{110, 32}));
  EXPECT_EQ(Line->Size(), (TSizeF{10, 68}));
  // Each end is named by its class, the pattern class and its index, from the source to the
  // target.
  EXPECT_EQ(Line->UnlinkerHint(), "TPersistent (TFlowChartItemPattern) [" + std::to_string(S->Index()) +
                                      "] -> TComponent (TFlowChartItemPattern) [" + std::to_string(T->Index()) + "]");

  // Side by side, the line runs from T's right side to S's left side.
  S->UpdateAbsolutePosition({400, 0}); // now to the right on the same row
  EXPECT_EQ(Line->AnchorKindFrom(), TFlowChartPatternAnchorKind::RightAnchor);
  EXPECT_EQ(Line->AnchorKindTo(), TFlowChartPatternAnchorKind::LeftAnchor);
  // S's left edge at half its height of 32.
  EXPECT_EQ(Line->AnchorPosTo(), (TPointF{400, 16}));

  // Entering and leaving the unlinker switch between the hover colour and the normal colour.
  Line->DoUnlinkerMouseEnter();
  EXPECT_EQ(Line->UnlinkerColor(), FlowChartUnlinkerHoverColor);
  Line->DoUnlinkerMouseLeave();
  EXPECT_EQ(Line->UnlinkerColor(), FlowChartUnlinkerColor);
}

TEST(FlowChartLine, UnlinkHandsTheAttachedPatternOnOrFreesIt) {
  struct {
    const char* Name;
    bool Root, SecondOwner, Refuse;
    bool ExpectFreed, ExpectLinked;
  } const Cases[] = {
      {"NotRootFreed", false, false, false, true, false},
      {"RootHandedToCanvas", true, false, false, false, false},
      {"OtherOwnerTakesOver", false, true, false, false, false},
      {"RefusedByCanUnlink", false, false, true, false, true},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    TFlowChartFixture F;
    TFlowChartPattern* T = F.Build("Node", {0, 0});
    T->DragDrop(F.LeafProto.get(), {1, 1}); // built, attached and owned by T
    TFlowChartPattern* A = T->Attached().front();
    A->SetIsRoot(C.Root);
    TFlowChartPattern* Other = nullptr;
    if (C.SecondOwner) {
      Other = F.Build("Node", {300, 0});
      Other->AttachPattern(A);
    }
    if (C.Refuse) T->OnCanUnlink = [](auto*, auto*, bool& AAllowed) { AAllowed = false; };
    Testing::TFreeWatcher Watcher;
    Watcher.Watch(A);
    F.Manager.Updates = 0;
    // A right click on the unlinker unlinks A from T.
    T->GetLinePair(A)->Line->DoUnlinkerMouseUp(TFlowChartLine::TMouseButton::Right);

    EXPECT_EQ(Watcher.Freed(A), C.ExpectFreed);
    EXPECT_EQ(T->IsAttached(A), C.ExpectLinked);
    EXPECT_EQ(T->GetLinePair(A) != nullptr, C.ExpectLinked);
    // A refused unlink leaves the tree unrefreshed, and every other case rebuilds it once.
    EXPECT_EQ(F.Manager.Updates, C.Refuse ? 0 : 1);
    if (C.Root) {
      // A root is handed to the frame itself, not to the content box.
      EXPECT_EQ(A->Owner(), F.Frame.get());
      EXPECT_EQ(A->FlowChart(), F.Frame.get());
    }
    if (C.SecondOwner) {
      // The other pattern that had attached A becomes its owner.
      EXPECT_EQ(A->Owner(), Other);
    }
  }
}

// O -> A -> P with P linked back to A: P lives inside A, so it cannot take A over
// when O lets go. An owner outside A does; without one A is what it would be with
// no links left.
TEST(FlowChartLine, UnlinkNeverHandsAPatternToOneItOwns) {
  struct {
    const char* Name;
    bool Root, OutsideOwner;
  } const Cases[] = {
      {"NotRootFreedWithWhatItOwns", false, false},
      {"RootHandedToCanvas", true, false},
      {"OutsideOwnerTakesOver", false, true},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    TFlowChartFixture F;
    F.Node->AddAttachable(F.Node);
    TFlowChartPattern* O = F.Build("Node", {0, 0});
    O->DragDrop(F.NodeProto.get(), {1, 1});
    TFlowChartPattern* A = O->Attached().front();
    A->DragDrop(F.NodeProto.get(), {1, 1});
    TFlowChartPattern* P = A->Attached().front();
    P->DragDrop(A, {1, 1}); // the link back; A stays with O
    ASSERT_TRUE(P->IsAttached(A));
    ASSERT_EQ(A->Owner(), O);
    A->SetIsRoot(C.Root);
    TFlowChartPattern* Outside = nullptr;
    if (C.OutsideOwner) {
      Outside = F.Build("Node", {600, 0});
      Outside->AttachPattern(A); // after P: P comes first among A's line owners
    }
    Testing::TFreeWatcher Watcher;
    Watcher.Watch(A);
    Watcher.Watch(P);

    O->GetLinePair(A)->Line->DoUnlinkerMouseUp(TFlowChartLine::TMouseButton::Right);
    EXPECT_FALSE(O->IsAttached(A));
    // Neither root nor outside owner: A is freed, and P with it.
    const bool Freed = !C.Root && !C.OutsideOwner;
    EXPECT_EQ(Watcher.Freed(A), Freed);
    EXPECT_EQ(Watcher.Freed(P), Freed);
    if (Freed) continue;
    // The outside owner takes A ahead of P, or else the frame does when A is a root.
    EXPECT_EQ(A->Owner(), C.OutsideOwner ? static_cast<TComponent*>(Outside) : F.Frame.get());
    // P keeps its owner and its link back to A.
    EXPECT_EQ(P->Owner(), A);
    EXPECT_TRUE(P->IsAttached(A));
  }
}

TEST(FlowChartClasses, RegisterForStreamingByNameAndUnregister) {
  // The classes the flow-chart module registers, in the order it registers them.
  const std::vector<const TClassInfo*> Expected = {
      TFlowChartPattern::StaticClassInfo(),          TFlowChartRectanglePattern::StaticClassInfo(),
      TFlowChartCirclePattern::StaticClassInfo(),    TFlowChartItemPattern::StaticClassInfo(),
      TFlowChartContainerPattern::StaticClassInfo(), TFlowChartNodePattern::StaticClassInfo(),
      TFlowChartPropertyPattern::StaticClassInfo()};
  RegisterFlowChartClasses();
  RegisterMaterialNodeClasses();
  std::vector<const TClassInfo*> Found;
  for (const TClassInfo* Class : RegisteredClasses())
    if (std::find(Expected.begin(), Expected.end(), Class) != Expected.end()) Found.push_back(Class);
  EXPECT_EQ(Found, Expected); // in the order the module registers them
  // Each one can be found by its name.
  for (const TClassInfo* Class : Expected) EXPECT_EQ(FindClass(Class->Name()), Class) << Class->Name();

  UnregisterMaterialNodeClasses();
  UnregisterFlowChartClasses();
  // After unregistering, none of them is found by its name any more.
  for (const TClassInfo* Class : Expected) EXPECT_EQ(FindClass(Class->Name()), nullptr) << Class->Name();
}

TEST(FlowChartLine, LeftClickAsksToEditTheLink) {
  TFlowChartFixture F;
  TFlowChartPattern* T = F.Build("Node", {0, 0});
  TFlowChartPattern* S = F.Build("Leaf", {0, 100});
  TFlowChartPattern* Sender = nullptr;
  TFlowChartPattern* Source = nullptr;
  T->OnEditLink = [&](auto* ASender, auto* ASource) {
    Sender = ASender;
    Source = ASource;
  };
  T->AttachPattern(S);
  // A left click raises OnEditLink with the target as sender and the attached pattern as source.
  T->GetLinePair(S)->Line->DoUnlinkerMouseUp(TFlowChartLine::TMouseButton::Left);
  EXPECT_EQ(Sender, T);
  EXPECT_EQ(Source, S);
  // A middle click neither edits nor unlinks.
  T->GetLinePair(S)->Line->DoUnlinkerMouseUp(TFlowChartLine::TMouseButton::Middle);
  EXPECT_TRUE(T->IsAttached(S));
  T->Detach(S);
  EXPECT_FALSE(T->IsAttached(S));
}

// A line draws the pair its pattern made for it and no other: a line that drew
// another link's pair would read it after that link was removed.
template <class L>
concept HandsOverPairs = requires(L& ALine, PLinePair APair) { ALine.SetLinePair(APair); };
// Compilation fails here if TFlowChartLine ever offers SetLinePair.
static_assert(!HandsOverPairs<TFlowChartLine>);

TEST(FlowChartLine, ALineKeepsItsOwnPairWhileOtherLinksGo) {
  TFlowChartFixture F;
  TFlowChartPattern* N = F.Build("Node", {0, 0});
  TFlowChartPattern* A = F.Build("Leaf", {0, 200});
  TFlowChartPattern* B = F.Build("Leaf", {300, 200});
  N->AttachPattern(A);
  N->AttachPattern(B);
  TFlowChartLine* Kept = N->GetLinePair(B)->Line.get();
  // Removing A's link must leave B's line reading B's own pair.
  N->RemoveAttached(A);
  EXPECT_EQ(Kept->LinePair(), N->GetLinePair(B));
  EXPECT_EQ(Kept->LinePair()->ToPattern, B);
  EXPECT_FALSE(Kept->UnlinkerHint().empty());
  // Unlinking the kept line removes the last link.
  Kept->DoUnlink();
  EXPECT_EQ(N->CountAttached(), 0);
}

} // namespace
} // namespace Vorlane
