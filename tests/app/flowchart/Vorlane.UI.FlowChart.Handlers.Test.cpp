// The patterns' events are the caller's code: a handler frees the pattern that fires
// it, the other end of the link, the container or the canvas through FreeLater, and may
// clear or replace its own event. After the drain what is left is linked both ways and
// works; a direct free of what the call uses ends the program on one line.
#include "Vorlane.UI.FlowChart.TestFixture.h"

#include "Vorlane.Platform.FreeLater.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

namespace Vorlane {
namespace {

using Testing::TFlowChartFixture;

void CollectPatterns(TComponent* AOwner, std::vector<TFlowChartPattern*>& APatterns) {
  for (int I = 0; I < AOwner->ComponentCount(); ++I) {
    if (auto* P = dynamic_cast<TFlowChartPattern*>(AOwner->Components(I))) APatterns.push_back(P);
    CollectPatterns(AOwner->Components(I), APatterns);
  }
}

/// Every pattern's lists name live patterns, both ways: those on the canvas given and
/// every pattern they own.
void ExpectLinkedBothWays(const std::vector<TFlowChartPattern*>& ATopLevel) {
  std::vector<TFlowChartPattern*> All = ATopLevel;
  for (TFlowChartPattern* P : ATopLevel) CollectPatterns(P, All);
  for (TFlowChartPattern* P : All) {
    for (TFlowChartPattern* A : P->Attached()) {
      EXPECT_TRUE(A->IsLineOwner(P));
      EXPECT_NE(P->GetLinePair(A), nullptr);
    }
    for (TFlowChartPattern* C : P->Contained()) EXPECT_EQ(C->ParentPattern(), P);
    for (const auto& Pair : P->Lines()) {
      ASSERT_TRUE(Pair->ToPattern);
      EXPECT_TRUE(P->IsAttached(Pair->ToPattern));
    }
  }
}

/// A long text, so that a handler reading its captures after they went reads freed
/// memory the sanitizer sees.
const std::string kCaptured(200, 'x');

// --- removing a link whose handler frees a pattern ---------------------------------------------

struct TUnlinkCase {
  const char* Name;
  /// Frees something from the owner N's OnUnattached; L is the attached leaf.
  std::function<void(TFlowChartFixture&, TFlowChartPattern* N, TFlowChartPattern* L)> Free;
  bool NodeLives, LeafLives;
};

const TUnlinkCase kUnlinkCases[] = {
    {"the owner frees itself", [](auto&, auto* N, auto*) { FreeLater(N); }, false, false},
    {"the owner frees the leaf", [](auto&, auto*, auto* L) { FreeLater(L); }, true, false},
    {"the canvas is cleared", [](auto& F, auto*, auto*) { FreeLater([&F] { F.Frame->Clear(); }); }, false, false},
    {"the handler clears its own event",
     [](auto&, auto* N, auto*) {
       N->OnUnattached = nullptr;
     },
     true, false},
};

TEST(FlowChartHandlers, RemovingALinkWhoseUnattachedHandlerFreesAPatternThroughFreeLaterEndsAtTheDrain) {
  // Detach runs the unlink control's action; the leaf has no other owner and is not a
  // root, so the unlink frees it after the handler ran.
  for (const TUnlinkCase& C : kUnlinkCases) {
    SCOPED_TRACE(C.Name);
    TFlowChartFixture F;
    TFlowChartPattern* N = F.Build("Node", {40, 40});
    TFlowChartPattern* L = F.Frame->BuildPattern(N, "Leaf", nullptr);
    N->AttachPattern(L);
    TGuardedPtr<TFlowChartPattern> Node(N), Leaf(L);
    int Calls = 0;
    std::string Seen;
    N->OnUnattached = [&, Captured = kCaptured](TFlowChartPattern*, TFlowChartPattern*) {
      ++Calls;
      C.Free(F, N, L);
      Seen = Captured; // the handler's own state, after it acted
    };
    const int Updates = F.Manager.Updates;
    N->Detach(L);
    EXPECT_TRUE(Node); // the owner lives until the drain
    ASSERT_TRUE(DrainFreeLater());
    EXPECT_EQ(Calls, 1);
    EXPECT_EQ(Seen, kCaptured);
    EXPECT_EQ(bool(Node), C.NodeLives);
    EXPECT_EQ(bool(Leaf), C.LeafLives);
    if (Node) {
      EXPECT_EQ(Node->CountAttached(), 0);
      EXPECT_TRUE(Node->Lines().empty());
      EXPECT_GT(F.Manager.Updates, Updates); // the tree hears of the change
    }
    ExpectLinkedBothWays(F.Frame->TopLevelPatterns());
    // The next link works.
    TFlowChartPattern* M = F.Build("Node", {300, 40});
    TFlowChartPattern* K = F.Frame->BuildPattern(M, "Leaf", nullptr);
    M->AttachPattern(K);
    EXPECT_EQ(M->Lines().size(), 1u);
    M->Detach(K);
    EXPECT_TRUE(M->Lines().empty());
  }
}

// --- handlers that clear or replace their own event ------------------------------------------

struct TSelfClearingCase {
  const char* Name;
  /// Sets the event (with AHandler) on the graph and runs the call that fires it.
  std::function<void(TFlowChartFixture&, TFlowChartPattern* N, TFlowChartPattern* L,
                     std::function<void(TFlowChartPattern*)> AHandler)>
      Run;
};

const TSelfClearingCase kSelfClearingCases[] = {
    {"OnAttached",
     [](auto& F, auto* N, auto*, auto H) {
       N->OnAttached = [H](TFlowChartPattern* S, TFlowChartPattern*) { H(S); };
       N->AttachPattern(F.Frame->BuildPattern(N, "Leaf", nullptr));
     }},
    {"OnUnattached",
     [](auto&, auto* N, auto* L, auto H) {
       N->OnUnattached = [H](TFlowChartPattern* S, TFlowChartPattern*) { H(S); };
       N->RemoveAttached(L);
     }},
    {"OnUncontained",
     [](auto& F, auto* N, auto*, auto H) {
       TFlowChartPattern* X = F.Frame->BuildPattern(N, "Part", nullptr);
       N->ContainPattern(X);
       N->OnUncontained = [H](TFlowChartPattern* S, TFlowChartPattern*) { H(S); };
       N->RemoveContained(X);
     }},
    {"OnContained",
     [](auto& F, auto* N, auto*, auto H) {
       N->OnContained = [H](TFlowChartPattern* S, TFlowChartPattern*) { H(S); };
       N->ContainPattern(F.Frame->BuildPattern(N, "Part", nullptr));
     }},
    {"OnEditLink",
     [](auto&, auto* N, auto* L, auto H) {
       N->OnEditLink = [H](TFlowChartPattern* S, TFlowChartPattern*) { H(S); };
       N->GetLinePair(L)->Line->DoUnlinkerMouseUp(TFlowChartLine::TMouseButton::Left);
     }},
    {"OnGetDisplayName",
     [](auto&, auto* N, auto*, auto H) {
       N->OnGetDisplayName = [H](TFlowChartPattern* S, std::string&) { H(S); };
       (void)N->DisplayName();
     }},
    {"OnAdjustHeight",
     [](auto&, auto* N, auto*, auto H) {
       N->OnAdjustHeight = [H](TFlowChartPattern* S) { H(S); };
       N->AdjustHeight();
     }},
    {"OnMoved",
     [](auto&, auto* N, auto*, auto H) {
       N->OnMoved = [H](TFlowChartPattern* S) { H(S); };
       N->UpdateAbsolutePosition({90, 90});
     }},
};

TEST(FlowChartHandlers, AHandlerThatClearsOrReplacesItsOwnEventRunsToItsEnd) {
  for (const TSelfClearingCase& C : kSelfClearingCases) {
    for (const bool Replace : {false, true}) {
      SCOPED_TRACE(std::string(C.Name) + (Replace ? ": replaced" : ": cleared"));
      TFlowChartFixture F;
      TFlowChartPattern* N = F.Build("Node", {40, 40});
      TFlowChartPattern* L = F.Frame->BuildPattern(N, "Leaf", nullptr);
      N->AttachPattern(L);
      int Calls = 0;
      std::string Seen;
      // The handler drops every event of its pattern (its own among them) and then
      // reads its captures.
      C.Run(F, N, L, [&, Replace, Captured = kCaptured](TFlowChartPattern* S) {
        ++Calls;
        S->OnAttached = S->OnUnattached = S->OnUncontained = S->OnContained = S->OnEditLink = nullptr;
        S->OnGetDisplayName = nullptr;
        S->OnAdjustHeight = S->OnMoved = nullptr;
        if (Replace) S->OnGetDisplayName = [](TFlowChartPattern*, std::string& AName) { AName = "replaced"; };
        Seen = Captured;
      });
      EXPECT_EQ(Calls, 1);
      EXPECT_EQ(Seen, kCaptured);
      ExpectLinkedBothWays(F.Frame->TopLevelPatterns());
    }
  }
}

// --- a container that frees itself once empty -------------------------------------------------

struct TEmptiedCase {
  const char* Name;
  /// Takes the last contained pattern X out of its container N.
  std::function<void(TFlowChartFixture&, TFlowChartPattern* N, TFlowChartPattern* X)> TakeOut;
  /// Whether X goes too.
  bool PartGoes = false;
};

const TEmptiedCase kEmptiedCases[] = {
    {"RemoveContained", [](auto&, auto* N, auto* X) { N->RemoveContained(X); }},
    {"the part put on the canvas", [](auto& F, auto*, auto* X) { X->SetParentBox(F.Frame.get()); }},
    {"the part taken off every canvas", [](auto&, auto*, auto* X) { X->SetParentBox(nullptr); }},
    {"the part put into another pattern",
     [](auto& F, auto*, auto* X) { X->SetParentPattern(F.Build("Node", {600, 40})); }},
    {"the part dropped into another node",
     [](auto& F, auto*, auto* X) {
       TFlowChartPattern* Other = F.Build("Node", {600, 40});
       (void)Other->DragOver(X, {4, 4});
       Other->DragDrop(X, {4, 4});
     }},
    {"ClearContained", [](auto&, auto* N, auto*) { N->ClearContained(); }},
    {"the part deleted directly", [](auto&, auto*, auto* X) { delete X; }, true},
};
/// The six public routes by which a part leaves its container while it lives on.
constexpr std::size_t kLeavingRoutes = 6;

TEST(FlowChartHandlers, AContainerThatFreesItselfOnceEmptyThroughFreeLaterGoesAtTheDrain) {
  for (const TEmptiedCase& C : kEmptiedCases) {
    for (const bool ByHeight : {true, false}) {
      SCOPED_TRACE(std::string(C.Name) + (ByHeight ? ": OnAdjustHeight" : ": OnUncontained"));
      TFlowChartFixture F;
      TFlowChartPattern* N = F.Build("Node", {40, 40});
      TFlowChartPattern* X = F.Frame->BuildPattern(F.Frame->FlowChartBox(), "Part", nullptr);
      N->ContainPattern(X);
      ASSERT_TRUE(N->IsContained(X));
      const TGuardedPtr<TFlowChartPattern> Node(N), Part(X);
      bool LivedOn = false;
      auto FreeOnceEmpty = [&LivedOn](TFlowChartPattern* S) {
        if (S->CountContained() != 0 || S->IsDestroying()) return;
        FreeLater(S);
        LivedOn = S->Height() > 0; // it lives and works until the call is done
      };
      if (ByHeight)
        N->OnAdjustHeight = FreeOnceEmpty;
      else
        N->OnUncontained = [FreeOnceEmpty](TFlowChartPattern* S, TFlowChartPattern*) { FreeOnceEmpty(S); };
      C.TakeOut(F, N, X);
      EXPECT_TRUE(LivedOn);
      EXPECT_TRUE(Node); // it lives until the drain
      ASSERT_TRUE(DrainFreeLater());
      EXPECT_FALSE(Node);
      EXPECT_EQ(FreeLaterPending(), 0);
      EXPECT_EQ(bool(Part), !C.PartGoes); // the canvas's box owns it
      ExpectLinkedBothWays(F.Frame->TopLevelPatterns());
      // The next container works.
      TFlowChartPattern* M = F.Build("Node", {300, 300});
      const float Empty = M->Height();
      M->ContainPattern(F.Frame->BuildPattern(M, "Part", nullptr));
      EXPECT_GT(M->Height(), Empty);
    }
  }
}

TEST(FlowChartHandlers, APartThatLeavesIsUsedAcrossTheHeightHookAndFreedThroughFreeLaterAtTheDrain) {
  // The container's height hook gives the part that leaves to FreeLater: OnUncontained
  // still gets the part whole, and the drain frees it.
  for (std::size_t Route = 0; Route < kLeavingRoutes; ++Route) {
    const TEmptiedCase& C = kEmptiedCases[Route];
    SCOPED_TRACE(C.Name);
    TFlowChartFixture F;
    TFlowChartPattern* N = F.Build("Node", {40, 40});
    TFlowChartPattern* X = F.Frame->BuildPattern(F.Frame->FlowChartBox(), "Part", nullptr);
    N->ContainPattern(X);
    const TGuardedPtr<TFlowChartPattern> Part(X);
    N->OnAdjustHeight = [Part](TFlowChartPattern*) {
      if (Part) FreeLater(Part.Get());
    };
    std::string Told;
    N->OnUncontained = [&Told](TFlowChartPattern*, TFlowChartPattern* ALeft) { Told = ALeft->ClassName(); };
    C.TakeOut(F, N, X);
    EXPECT_EQ(Told, "TFlowChartItemPattern");
    ASSERT_TRUE(DrainFreeLater());
    EXPECT_FALSE(Part);
    EXPECT_EQ(N->CountContained(), 0);
    ExpectLinkedBothWays(F.Frame->TopLevelPatterns());
  }
}

TEST(FlowChartHandlersDeathTest, APartThatLeavesFreedDirectlyFromTheHeightHookEndsOnTheLine) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (std::size_t Route = 0; Route < kLeavingRoutes; ++Route) {
    const TEmptiedCase& C = kEmptiedCases[Route];
    SCOPED_TRACE(C.Name);
    EXPECT_DEATH(
        {
          TFlowChartFixture F;
          TFlowChartPattern* N = F.Build("Node", {40, 40});
          TFlowChartPattern* X = F.Frame->BuildPattern(F.Frame->FlowChartBox(), "Part", nullptr);
          N->ContainPattern(X);
          N->OnAdjustHeight = [X](TFlowChartPattern*) { TFlowChartFixture::Free(X); };
          N->OnUncontained = [](TFlowChartPattern*, TFlowChartPattern* ALeft) { (void)ALeft->Height(); };
          C.TakeOut(F, N, X);
        },
        "TFlowChartItemPattern \"\" was freed during OnAdjustHeight while that call still uses it: free it with "
        "FreeLater");
  }
}

// A chain of nested nodes, each owned and held by the one before: the innermost's
// move hook frees one of the chain.
struct TChain {
  TFlowChartFixture F;
  std::vector<TGuardedPtr<TFlowChartPattern>> Nodes;
  explicit TChain(int ALength) {
    TFlowChartPattern* Up = F.Build("Node", {40, 40});
    Nodes.emplace_back(Up);
    for (int I = 1; I < ALength; ++I) {
      TFlowChartPattern* Next = F.Frame->BuildPattern(Up, "Node", nullptr);
      Next->SetParentPattern(Up);
      Nodes.emplace_back(Next);
      Up = Next;
    }
  }
};

TEST(FlowChartHandlersDeathTest, AnyNodeOfALongChainFreedDirectlyFromAnEventEndsOnTheLine) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const int Victim : {0, 1, 15, 29}) {
    SCOPED_TRACE(Victim);
    auto Run = [Victim] {
      TChain Chain(30);
      Chain.Nodes.back()->OnMoved = [&Chain, Victim](TFlowChartPattern*) {
        TFlowChartFixture::Free(Chain.Nodes[static_cast<std::size_t>(Victim)].Get());
      };
      Chain.Nodes.back()->UpdateAbsolutePosition({4, 4});
    };
    EXPECT_DEATH(Run(),
        "TFlowChartItemPattern \"\" was freed during OnMoved while that call still uses it: free it with FreeLater");
  }
}

TEST(FlowChartHandlers, TheTopOfALongChainFreedThroughFreeLaterTakesTheChainAtTheDrain) {
  TChain Chain(30);
  Chain.Nodes.back()->OnMoved = [&Chain](TFlowChartPattern*) { FreeLater(Chain.Nodes.front().Get()); };
  Chain.Nodes.back()->UpdateAbsolutePosition({4, 4});
  EXPECT_TRUE(Chain.Nodes.front());
  ASSERT_TRUE(DrainFreeLater());
  for (const auto& Node : Chain.Nodes) EXPECT_FALSE(Node);
  EXPECT_TRUE(Chain.F.Frame->TopLevelPatterns().empty());
}

// A pattern deleted directly runs its container's events and its own while it comes
// apart; their handlers free, through FreeLater, the container, an owner above it or
// the canvas: each goes at the drain.
struct TDeletedCase {
  const char* Name;
  /// Sets the handler that frees AFree(F, N) on N (the container) or X (the part).
  std::function<void(TFlowChartFixture&, TFlowChartPattern* N, TFlowChartPattern* X, std::function<void()> AFree)> Set;
};

const TDeletedCase kDeletedCases[] = {
    {"the container's OnAdjustHeight", [](auto&, auto* N, auto*, auto AFree) {
       N->OnAdjustHeight = [AFree](TFlowChartPattern*) { AFree(); };
     }},
    {"the container's OnUncontained", [](auto&, auto* N, auto*, auto AFree) {
       N->OnUncontained = [AFree](TFlowChartPattern*, TFlowChartPattern*) { AFree(); };
     }},
    {"the part's own OnUnattached", [](auto& F, auto*, auto* X, auto AFree) {
       X->AttachPattern(F.Frame->BuildPattern(F.Frame->FlowChartBox(), "Leaf", nullptr));
       X->OnUnattached = [AFree](TFlowChartPattern*, TFlowChartPattern*) { AFree(); };
     }},
};

TEST(FlowChartHandlers, APatternDeletedDirectlyWhoseHandlersFreeWhatKeepsItThroughFreeLaterComesApartCleanly) {
  for (const TDeletedCase& C : kDeletedCases) {
    for (const int What : {0, 1, 2}) {
      const char* Freed[] = {"the container", "the owner above it", "the canvas"};
      SCOPED_TRACE(std::string(C.Name) + " frees " + Freed[What]);
      TFlowChartFixture F;
      // The owner holds the container, which owns the part it holds.
      TFlowChartPattern* Owner = F.Build("Node", {40, 40});
      TFlowChartPattern* N = F.Frame->BuildPattern(Owner, "Node", nullptr);
      TFlowChartPattern* X = F.Frame->BuildPattern(N, "Part", nullptr);
      N->ContainPattern(X);
      const TGuardedPtr<TFlowChartPattern> Container(N), Above(Owner), Part(X);
      const TGuardedPtr<TFlowChartFrame> Canvas(F.Frame.get());
      int Calls = 0;
      C.Set(F, N, X, [&] {
        if (Calls++ != 0) return;
        if (What == 0) FreeLater(Container.Get());
        if (What == 1) FreeLater(Above.Get());
        if (What == 2) FreeLater(F.Frame.release());
      });
      delete X;
      ASSERT_TRUE(DrainFreeLater());
      EXPECT_EQ(Calls, 1);
      EXPECT_FALSE(Part);
      EXPECT_FALSE(Container);
      EXPECT_EQ(bool(Above), What == 0);
      EXPECT_EQ(bool(Canvas), What != 2);
      EXPECT_EQ(FreeLaterPending(), 0);
      if (!F.Frame) continue;
      ExpectLinkedBothWays(F.Frame->TopLevelPatterns());
      TFlowChartPattern* M = F.Build("Node", {300, 300});
      const float Empty = M->Height();
      M->ContainPattern(F.Frame->BuildPattern(M, "Part", nullptr));
      EXPECT_GT(M->Height(), Empty);
    }
  }
}

// --- a child's move hook that frees a sibling ----------------------------------------------------

TEST(FlowChartHandlers, AChildsMoveHookThatFreesASiblingThroughFreeLaterLeavesEveryChildFollowing) {
  // N owns three leaves; the middle one's move hook frees the one before it or the
  // one after it through FreeLater. Every leaf moves with N, by N's offset, and the
  // drain frees the sibling.
  for (const int Victim : {0, 2}) {
    SCOPED_TRACE(Victim == 0 ? "the sibling before" : "the sibling after");
    TFlowChartFixture F;
    TFlowChartPattern* N = F.Build("Node", {40, 40});
    std::vector<TGuardedPtr<TFlowChartPattern>> Leaves;
    std::vector<TPointF> Before;
    for (int I = 0; I < 3; ++I) {
      TFlowChartPattern* L = F.Frame->BuildPattern(N, "Leaf", nullptr);
      N->AttachPattern(L);
      L->UpdateAbsolutePosition({40.0f + 100 * I, 200});
      Leaves.emplace_back(L);
      Before.push_back(L->Position());
    }
    int Calls = 0;
    Leaves[1]->OnMoved = [&](TFlowChartPattern*) {
      if (Calls++ == 0) FreeLater(Leaves[Victim].Get());
    };
    N->UpdateAbsolutePosition({90, 70});
    EXPECT_EQ(Calls, 1);
    for (int I = 0; I < 3; ++I) EXPECT_EQ(Leaves[I]->Position(), Before[I] + TPointF(50, 30)) << "leaf " << I;
    ASSERT_TRUE(DrainFreeLater());
    EXPECT_FALSE(Leaves[Victim]);
    ExpectLinkedBothWays(F.Frame->TopLevelPatterns());
  }
}

// --- a handler that raises ----------------------------------------------------------------------

/// An observer that raises once, on the first change it hears of after it is armed.
class TRaisingObserver : public IFlowChartObserver {
public:
  void PatternShown(TFlowChartPattern*) override {}
  void PatternChanged(TFlowChartPattern*) override {
    if (Armed) {
      Armed = false;
      throw std::runtime_error("observer failed");
    }
  }
  void PatternHidden(TFlowChartPattern*) override {}
  void LineChanged(TFlowChartLine*) override {}
  void LineRemoved(TFlowChartLine*) override {}
  bool Armed = false;
};

TEST(FlowChartHandlers, AnErrorFromAHandlerLeavesTheContainerGrowing) {
  // The container N is attached to M; M's height hook raises once, while N grows
  // for its second part. The third part grows N all the same, to the minimum
  // height and the three parts.
  TFlowChartFixture F;
  TFlowChartPattern* M = F.Build("Node", {40, 40});
  TFlowChartPattern* N = F.Build("Node", {300, 40});
  M->AttachPattern(N);
  int Raised = 0;
  M->OnAdjustHeight = [&Raised](TFlowChartPattern*) {
    if (Raised++ == 1) throw std::runtime_error("height hook failed");
  };
  auto AddPart = [&] {
    TFlowChartPattern* X = F.Frame->BuildPattern(F.Frame->FlowChartBox(), "Part", nullptr);
    N->ContainPattern(X);
    return X;
  };
  TFlowChartPattern* First = AddPart();
  EXPECT_THROW((void)AddPart(), std::runtime_error);
  (void)AddPart();
  const float Part = First->Height();
  EXPECT_EQ(N->Height(), N->MinContainerHeight() + 3 * Part);
  // The newest part sits below the title bar: the three stack up from the bottom.
  for (TFlowChartPattern* X : N->Contained()) EXPECT_GE(X->Position().Y, N->MinContainerHeight());
}

TEST(FlowChartHandlers, AnErrorFromTheObserverLeavesTheLayoutWorking) {
  // The observer raises while the container lays out its parts; the next layout
  // places every part again.
  TFlowChartFixture F;
  TRaisingObserver Observer;
  F.Frame->SetObserver(&Observer);
  TFlowChartPattern* N = F.Build("Node", {40, 40});
  std::vector<TFlowChartPattern*> Parts;
  for (int I = 0; I < 2; ++I) {
    Parts.push_back(F.Frame->BuildPattern(F.Frame->FlowChartBox(), "Part", nullptr));
    N->ContainPattern(Parts.back());
  }
  Observer.Armed = true;
  EXPECT_THROW(N->SetWidth(400), std::runtime_error);
  N->SetWidth(500);
  for (TFlowChartPattern* X : Parts) EXPECT_EQ(X->Width(), 500);
  F.Frame->SetObserver(nullptr);
}

// --- what a call uses, freed directly ------------------------------------------------------------

/// A pattern whose drag step frees it: an override may free nothing itself.
class TSelfFreeingPattern : public TFlowChartItemPattern {
  VORLANE_CLASS(TSelfFreeingPattern, TFlowChartItemPattern)
  explicit TSelfFreeingPattern(TComponent* AOwner) : TFlowChartItemPattern(AOwner) {}

protected:
  TDragOperation DoDragOver(TObject*, TPointF) override {
    TFlowChartFixture::Free(this);
    return TDragOperation::None;
  }
};

} // namespace

VORLANE_DEFINE_CLASS(TSelfFreeingPattern, TFlowChartItemPattern, "Vorlane.Tests") {}

namespace {

TEST(FlowChartHandlersDeathTest, AFreeOfWhatTheCallUsesEndsTheProgramOnOneLine) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // A container freeing itself from its height hook, directly.
  EXPECT_DEATH(
      {
        TFlowChartFixture F;
        TFlowChartPattern* N = F.Build("Node", {40, 40});
        TFlowChartPattern* X = F.Frame->BuildPattern(F.Frame->FlowChartBox(), "Part", nullptr);
        N->ContainPattern(X);
        N->OnAdjustHeight = [](TFlowChartPattern* S) { TFlowChartFixture::Free(S); };
        N->RemoveContained(X);
      },
      "TFlowChartItemPattern \"\" was freed during OnAdjustHeight while that call still uses it: free it with "
      "FreeLater");
  // A part deleted directly whose container's OnUncontained frees the canvas, directly.
  EXPECT_DEATH(
      {
        TFlowChartFixture F;
        TFlowChartPattern* N = F.Build("Node", {40, 40});
        TFlowChartPattern* X = F.Frame->BuildPattern(N, "Part", nullptr);
        N->ContainPattern(X);
        N->OnUncontained = [&F](TFlowChartPattern*, TFlowChartPattern*) { F.Frame.reset(); };
        delete X;
      },
      "TFlowChartFrame \"\" was freed during OnUncontained while that call still uses it: free it with FreeLater");
  // An override of a step that frees its own pattern.
  EXPECT_DEATH(
      {
        TFlowChartFixture F;
        auto* P = F.Frame->FlowChartBox()->Adopt(Create<TSelfFreeingPattern>(nullptr));
        P->SetParentBox(F.Frame.get());
        (void)P->DragOver(P, {1, 1});
      },
      "TSelfFreeingPattern \"\" was freed during DoDragOver while that call still uses it: free it with FreeLater");
}

TEST(FlowChartHandlers, AClearFromAHandlerWhoseCallStillUsesAPatternIsRefused) {
  // A Clear that would free the height hook's container is refused before anything
  // went, and the graph works on.
  TFlowChartFixture F;
  TFlowChartPattern* N = F.Build("Node", {40, 40});
  TFlowChartPattern* Other = F.Build("Node", {300, 40});
  std::string Refusal;
  N->OnAdjustHeight = [&](TFlowChartPattern*) {
    try {
      F.Frame->Clear();
    } catch (const EInvalidOperation& E) {
      Refusal = E.what();
    }
  };
  N->AdjustHeight();
  EXPECT_EQ(Refusal, "failed to clear the flow chart - a running call still uses one of its patterns");
  EXPECT_EQ(F.Frame->TopLevelPatterns().size(), 2u);
  N->OnAdjustHeight = nullptr;
  N->ContainPattern(F.Frame->BuildPattern(N, "Part", nullptr));
  EXPECT_GT(N->Height(), Other->Height());
  F.Frame->Clear();
  EXPECT_TRUE(F.Frame->TopLevelPatterns().empty());
}

TEST(FlowChartHandlers, AnUnlinkFromAHandlerThatWouldFreeAPinnedPatternIsRefused) {
  // The leaf's own move hook unlinks it from its only owner, which would free it: the
  // unlink is refused before anything changed, and the link works on.
  TFlowChartFixture F;
  TFlowChartPattern* N = F.Build("Node", {40, 40});
  TFlowChartPattern* L = F.Frame->BuildPattern(N, "Leaf", nullptr);
  N->AttachPattern(L);
  std::string Refusal;
  L->OnMoved = [&](TFlowChartPattern*) {
    try {
      N->Detach(L);
    } catch (const EInvalidOperation& E) {
      Refusal = E.what();
    }
  };
  L->UpdateAbsolutePosition({60, 300});
  EXPECT_EQ(Refusal, "failed to unlink pattern - a running call still uses the pattern the unlink would free");
  EXPECT_TRUE(N->IsAttached(L));
  EXPECT_EQ(N->Lines().size(), 1u);
  ExpectLinkedBothWays(F.Frame->TopLevelPatterns());
  L->OnMoved = nullptr;
  const TGuardedPtr<TFlowChartPattern> Leaf(L);
  N->Detach(L);
  EXPECT_FALSE(Leaf);
}

TEST(FlowChartHandlers, ClearAttachedWhoseHandlerFreesThePatternThroughFreeLaterClearsEveryLink) {
  TFlowChartFixture F;
  TFlowChartPattern* N = F.Build("Node", {40, 40});
  for (int I = 0; I < 3; ++I) N->AttachPattern(F.Frame->BuildPattern(F.Frame->FlowChartBox(), "Leaf", nullptr));
  int Calls = 0;
  N->OnUnattached = [&Calls](TFlowChartPattern* S, TFlowChartPattern*) {
    ++Calls;
    FreeLater(S);
  };
  const TGuardedPtr<TFlowChartPattern> Node(N);
  N->ClearAttached();
  EXPECT_TRUE(Node);
  ASSERT_TRUE(DrainFreeLater());
  EXPECT_FALSE(Node);
  EXPECT_EQ(Calls, 3);
  // The leaves stay on the canvas, with no owner left.
  ASSERT_EQ(F.Frame->TopLevelPatterns().size(), 3u);
  for (TFlowChartPattern* P : F.Frame->TopLevelPatterns()) EXPECT_EQ(P->CountLineOwners(), 0);
}

} // namespace
} // namespace Vorlane
