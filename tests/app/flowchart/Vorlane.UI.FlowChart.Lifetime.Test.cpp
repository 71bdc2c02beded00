// Objects of the flow chart freed in the "wrong" order: each test frees the object
// a pointer names first and then uses the holder, as a caller would.
#include "Vorlane.UI.FlowChart.TestFixture.h"

#include "Vorlane.Platform.FreeLater.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace Vorlane {
namespace {

using Testing::TFlowChartFixture;

TEST(FlowChartLifetime, APrototypeOutlivingItsCanvasIsAnOrdinaryPatternAgain) {
  // The caller's prototypes are made before the canvas, so the canvas goes first.
  auto NodeProto = Create<TFlowChartItemPattern>(nullptr);
  auto LeafProto = Create<TFlowChartItemPattern>(nullptr);
  NodeProto->SetIsRoot(true);
  auto Frame = Create<TFlowChartFrame>(nullptr);
  TFlowChartTemplate* Node = Frame->AddTemplate("Node", NodeProto.get(), TComponent::StaticClassInfo());
  TFlowChartTemplate* Leaf = Frame->AddTemplate("Leaf", LeafProto.get(), TPersistent::StaticClassInfo());
  Node->AddAttachable(Leaf);
  ASSERT_TRUE(NodeProto->IsTemplatePattern());
  ASSERT_TRUE(NodeProto->IsAttachable(LeafProto.get()));
  Frame.reset();

  EXPECT_EQ(NodeProto->Template(), nullptr);
  EXPECT_FALSE(NodeProto->IsTemplatePattern());
  EXPECT_EQ(NodeProto->TagIndex(), -1);
  EXPECT_FALSE(NodeProto->IsAttachable(LeafProto.get()));
  EXPECT_FALSE(NodeProto->IsContainable(LeafProto.get()));
  EXPECT_FALSE(NodeProto->DisplayName().empty());

  // Dragged onto another canvas, it is a pattern without template: moved, not built from.
  auto Other = Create<TFlowChartFrame>(nullptr);
  EXPECT_EQ(Other->DragOver(NodeProto.get(), {1, 1}), TDragOperation::Move);
  Other->DragDrop(NodeProto.get(), {40, 30});
  EXPECT_TRUE(Other->TopLevelPatterns().empty());
  EXPECT_EQ(NodeProto->Position(), (TPointF{40, 30}));
}

TEST(FlowChartLifetime, ATemplateForgetsAPrototypeFreedBeforeIt) {
  TFlowChartFixture F;
  F.LeafProto.reset();
  EXPECT_EQ(F.Leaf->Pattern(), nullptr);
  // Nothing is cloned from the freed prototype.
  EXPECT_EQ(F.Frame->BuildPattern(F.Frame->FlowChartBox(), "Leaf", nullptr), nullptr);
  // The other templates still build.
  EXPECT_NE(F.Frame->BuildPattern(F.Frame->FlowChartBox(), "Node", nullptr), nullptr);
}

TEST(FlowChartLifetime, APatternBuiltUnderTheCallersComponentOutlivesTheCanvas) {
  auto Holder = Create<TComponent>(nullptr);
  TFlowChartPattern* Built = nullptr;
  TFlowChartPattern* Leaf = nullptr;
  {
    TFlowChartFixture F;
    Built = F.Frame->BuildPattern(Holder.get(), "Node", nullptr);
    ASSERT_NE(Built, nullptr);
    ASSERT_EQ(Built->Owner(), Holder.get());
    Leaf = F.Frame->BuildPattern(Built, "Leaf", nullptr);
    Built->AttachPattern(Leaf);
    ASSERT_EQ(Built->Lines().size(), 1u);
    ASSERT_EQ(Built->Lines().front()->Line->FlowChart(), F.Frame.get());
    // The fixture frees its prototypes before its canvas; free the canvas first,
    // as a caller keeping its prototypes would.
    F.Frame.reset();
  }
  // The pattern and its line forgot the canvas and the template.
  EXPECT_EQ(Built->FlowChart(), nullptr);
  EXPECT_EQ(Built->Template(), nullptr);
  EXPECT_EQ(Leaf->Template(), nullptr);
  EXPECT_EQ(Built->TagIndex(), -1);
  EXPECT_FALSE(Built->IsTemplatePattern());
  ASSERT_EQ(Built->Lines().size(), 1u);
  EXPECT_EQ(Built->Lines().front()->Line->FlowChart(), nullptr);
  // Moving it redraws its line; freeing it frees the line.
  Built->UpdateAbsolutePosition({10, 20});
  EXPECT_EQ(Leaf->LineOwners().size(), 1u);
  Holder.reset();
}

TEST(FlowChartLifetime, ATemplateListedByAnotherCanvasLeavesThatList) {
  TFlowChartFixture A;
  TFlowChartTemplate* Node = A.Node;
  {
    TFlowChartFixture B;
    Node->AddAttachable(B.Leaf);
    Node->AddContainable(B.Part);
    ASSERT_EQ(Node->Attachables().size(), 2u);
    B.Frame.reset();
  }
  EXPECT_EQ(Node->Attachables().size(), 1u);
  EXPECT_EQ(Node->Containables().size(), 1u);
  for (const TFlowChartTemplate* T : Node->Attachables()) EXPECT_EQ(T->DisplayName(), "Leaf");
  // The templates that stay keep their own rules.
  EXPECT_TRUE(Node->IsAttachable(A.Leaf));
  EXPECT_TRUE(Node->IsContainable(A.Part));
}

TEST(FlowChartLifetime, APatternForgetsItsInstanceWhenTheInstanceIsFreed) {
  TFlowChartFixture F;
  auto Instance = Create<TComponent>(nullptr);
  TFlowChartPattern* P = F.Frame->BuildPattern(F.Frame->FlowChartBox(), Instance.get());
  ASSERT_NE(P, nullptr);
  ASSERT_EQ(P->Instance(), Instance.get());
  ASSERT_EQ(F.Frame->FindPattern(Instance.get()), P);
  // Handed to another owner, the instance lives on and stays.
  auto Other = Create<TComponent>(nullptr);
  F.Frame->FlowChartBox()->InsertComponent(Instance.get());
  Other->InsertComponent(Instance.get());
  EXPECT_EQ(P->Instance(), Instance.get());
  Other->RemoveComponent(Instance.get());
  Instance.reset();
  EXPECT_EQ(P->Instance(), nullptr);
}

TEST(FlowChartLifetime, AContainedPatternDrawnOnTheCanvasAgainLeavesItsContainer) {
  TFlowChartFixture F;
  TFlowChartPattern* C = F.Build("Node", {0, 0});
  TFlowChartPattern* X = F.Frame->BuildPattern(C, "Part", nullptr);
  C->ContainPattern(X);
  const float Grown = C->Height();
  int Uncontained = 0;
  C->OnUncontained = [&](TFlowChartPattern*, TFlowChartPattern*) { ++Uncontained; };
  // Put back on the content box, the pattern is no longer drawn inside C: C lets it go.
  X->SetParentBox(F.Frame.get());
  EXPECT_FALSE(C->IsContained(X));
  EXPECT_EQ(Uncontained, 1);
  EXPECT_LT(C->Height(), Grown);
  TFlowChartFixture::Free(X);
  C->AdjustHeight();
  EXPECT_EQ(C->CountContained(), 0);
}


TEST(FlowChartLifetime, AnElementTheCallerFreedIsFoundNoMoreAndAReplacementIs) {
  struct TCase {
    const char* Name;
    std::function<TComponent*(TFlowChartContainerPattern*)> Get;
    // Makes a replacement of the element's class and tag under AOwner; null where the
    // property does not search.
    std::function<TComponent*(TComponent* AOwner)> Make;
  };
  auto Tagged = [](auto* AElement, int ATag) {
    AElement->SetTag(ATag);
    return static_cast<TComponent*>(AElement);
  };
  const TCase Cases[] = {
      {"Rectangle", [](auto* P) -> TComponent* { return P->Rectangle(); },
       [&](TComponent* O) { return Tagged(CreateOwned<TFlowChartRectangle>(O), 0); }},
      {"Header", [](auto* P) -> TComponent* { return P->Header(); },
       [&](TComponent* O) { return Tagged(CreateOwned<TFlowChartRectangle>(O), 1); }},
      {"Caption", [](auto* P) -> TComponent* { return P->Caption(); },
       [&](TComponent* O) { return Tagged(CreateOwned<TFlowChartLabel>(O), 1); }},
      {"CheckBox", [](auto* P) -> TComponent* { return P->CheckBox(); },
       [&](TComponent* O) { return Tagged(CreateOwned<TFlowChartCheckBox>(O), 0); }},
      {"Icon", [](auto* P) -> TComponent* { return P->Icon(); },
       [&](TComponent* O) { return Tagged(CreateOwned<TFlowChartImage>(O), 0); }},
      {"Text", [](auto* P) -> TComponent* { return P->Text(); },
       [&](TComponent* O) { return Tagged(CreateOwned<TFlowChartLabel>(O), 2); }},
      {"Shadow", [](auto* P) -> TComponent* { return P->Shadow(); }, nullptr},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    auto P = Create<TFlowChartContainerPattern>(nullptr);
    TComponent* Element = C.Get(P.get());
    ASSERT_NE(Element, nullptr);
    TComponent* Owner = Element->Owner();
    TFlowChartFixture::Free(Element);
    EXPECT_EQ(C.Get(P.get()), nullptr);
    P->SetIconImage(nullptr, 5); // reaches the icon, if any
    if (!C.Make) continue;
    // A new element of the same class and tag where the old one was takes its place.
    TComponent* Replacement = C.Make(Owner);
    EXPECT_EQ(C.Get(P.get()), Replacement);
  }
  // The circle's shape, likewise.
  auto Circle = Create<TFlowChartCirclePattern>(nullptr);
  TFlowChartFixture::Free(Circle->Circle());
  EXPECT_EQ(Circle->Circle(), nullptr);
  TFlowChartCircle* Shape = CreateOwned<TFlowChartCircle>(Circle.get());
  EXPECT_EQ(Circle->Circle(), Shape);
}


TEST(FlowChartLifetime, AContentBoxTheCallerFreedIsReplacedByAnEmptyOne) {
  TFlowChartFixture F;
  F.Build("Node", {0, 0});
  TFlowChartFixture::Free(F.Frame->FlowChartBox());
  // The patterns it owned went with it.
  EXPECT_TRUE(F.Frame->TopLevelPatterns().empty());
  EXPECT_EQ(F.Frame->FindPattern(nullptr), nullptr);
  F.Frame->Clear();
  // Building and dropping go on, into a new box.
  F.Frame->DragDrop(F.NodeProto.get(), {10, 10});
  ASSERT_EQ(F.Frame->TopLevelPatterns().size(), 1u);
  EXPECT_EQ(F.Frame->TopLevelPatterns().front()->Owner(), F.Frame->FlowChartBox());
  EXPECT_EQ(F.Frame->FindPattern(nullptr), F.Frame->TopLevelPatterns().front());
}

// Nesting does not follow ownership: a pattern may sit inside one it owns itself,
// which goes with it, before it.
TEST(FlowChartLifetime, APatternInsideAContainerItOwnsLeavesItBeforeItGoes) {
  TFlowChartFixture F;
  F.Part->AddContainable(F.Node);
  auto Holder = Create<TComponent>(nullptr);
  TFlowChartPattern* Outer = F.Frame->BuildPattern(Holder.get(), "Node", nullptr);
  TFlowChartPattern* Inner = F.Frame->BuildPattern(Outer, "Part", nullptr);
  Inner->ContainPattern(Outer);
  ASSERT_EQ(Outer->ParentPattern(), Inner);
  ASSERT_EQ(Inner->Owner(), Outer);
  TFlowChartFixture::Free(Outer);
  EXPECT_EQ(Holder->ComponentCount(), 0);
  EXPECT_TRUE(F.Frame->TopLevelPatterns().empty());
}

// The patterns' events are the caller's code, and may free the pattern that fires
// them, its owner, the other end of a link or the canvas: through FreeLater, which
// frees at the drain. The call runs to its end with everything still there, and what
// is left after the drain still works.
struct TEventCase {
  const char* Name;
  /// Sets the event on the graph and runs the call that fires it; the handler gives
  /// AVictim to FreeLater.
  std::function<void(TFlowChartFixture&, TFlowChartPattern* ANode, TFlowChartPattern* ALeaf,
                     TGuardedPtr<TComponent>& AVictim)>
      Run;
};

/// Gives AComponent to FreeLater and remembers it in AVictim.
void FreeAtTheDrain(TComponent* AComponent, TGuardedPtr<TComponent>& AVictim) {
  AVictim = AComponent;
  FreeLater(AComponent);
}

const TEventCase kEventCases[] = {
    {"a moved pattern frees itself",
     [](TFlowChartFixture&, TFlowChartPattern* N, TFlowChartPattern*, TGuardedPtr<TComponent>& V) {
       N->OnMoved = [&V](TFlowChartPattern* P) { FreeAtTheDrain(P, V); };
       N->UpdateAbsolutePosition({300, 200});
     }},
    {"a child moved along frees its owner",
     [](TFlowChartFixture&, TFlowChartPattern* N, TFlowChartPattern* L, TGuardedPtr<TComponent>& V) {
       L->OnMoved = [N, &V](TFlowChartPattern*) { FreeAtTheDrain(N, V); };
       N->UpdateAbsolutePosition({300, 200});
     }},
    {"an adjusted pattern frees itself",
     [](TFlowChartFixture&, TFlowChartPattern* N, TFlowChartPattern*, TGuardedPtr<TComponent>& V) {
       N->OnAdjustHeight = [&V](TFlowChartPattern* P) { FreeAtTheDrain(P, V); };
       N->AdjustHeight();
     }},
    {"a container frees itself as it takes a pattern in",
     [](TFlowChartFixture& F, TFlowChartPattern* N, TFlowChartPattern*, TGuardedPtr<TComponent>& V) {
       N->OnContained = [&V](TFlowChartPattern* P, TFlowChartPattern*) { FreeAtTheDrain(P, V); };
       N->ContainPattern(F.Frame->BuildPattern(N, "Part", nullptr));
     }},
    {"asked to unlink, the owner frees itself",
     [](TFlowChartFixture&, TFlowChartPattern* N, TFlowChartPattern* L, TGuardedPtr<TComponent>& V) {
       N->OnCanUnlink = [&V](TFlowChartPattern* P, TFlowChartPattern*, bool&) { FreeAtTheDrain(P, V); };
       N->Detach(L);
     }},
    {"a pattern built from a dropped template frees itself",
     [](TFlowChartFixture& F, TFlowChartPattern*, TFlowChartPattern*, TGuardedPtr<TComponent>& V) {
       F.NodeProto->OnBuilt = [&V](TFlowChartPattern*, TFlowChartPattern* P) { FreeAtTheDrain(P, V); };
       F.Frame->DragDrop(F.NodeProto.get(), {40, 40});
     }},
    {"asked to create, the canvas is freed",
     [](TFlowChartFixture& F, TFlowChartPattern*, TFlowChartPattern*, TGuardedPtr<TComponent>& V) {
       F.NodeProto->OnCanCreate = [&F, &V](TFlowChartPattern*, TFlowChartPattern*, bool&, TObject*&) {
         V = F.Frame.get();
         FreeLater(F.Frame.get(), [&F] {
           F.Frame->SetManager(nullptr);
           F.Frame.reset();
         });
       };
       F.Frame->DragDrop(F.NodeProto.get(), {40, 40});
     }},
    {"asked to link a dropped leaf, the target frees itself",
     [](TFlowChartFixture& F, TFlowChartPattern* N, TFlowChartPattern*, TGuardedPtr<TComponent>& V) {
       F.LeafProto->OnCanCreate = [N, &V](TFlowChartPattern*, TFlowChartPattern*, bool&, TObject*&) {
         FreeAtTheDrain(N, V);
       };
       N->DragDrop(F.LeafProto.get(), {4, 4});
     }},
};

TEST(FlowChartLifetime, AnEventThatFreesWhatItsCallWorksOnThroughFreeLaterFreesItAtTheDrain) {
  for (const TEventCase& C : kEventCases) {
    SCOPED_TRACE(C.Name);
    TFlowChartFixture F;
    TFlowChartPattern* Node = F.Build("Node", {40, 40});
    TFlowChartPattern* Leaf = F.Frame->BuildPattern(Node, "Leaf", nullptr);
    Node->AttachPattern(Leaf);
    TGuardedPtr<TComponent> Victim;
    C.Run(F, Node, Leaf, Victim);
    ASSERT_TRUE(Victim) << "the handler did not run, or its free ran before the drain";
    ASSERT_TRUE(DrainFreeLater());
    EXPECT_FALSE(Victim);
    if (!F.Frame) continue;
    // What is left still builds, links and moves (with prototypes that free nothing).
    F.NodeProto->OnBuilt = nullptr;
    F.NodeProto->OnCanCreate = nullptr;
    F.LeafProto->OnCanCreate = nullptr;
    TFlowChartPattern* Other = F.Build("Node", {10, 10});
    TFlowChartPattern* More = F.Frame->BuildPattern(Other, "Leaf", nullptr);
    Other->AttachPattern(More);
    Other->UpdateAbsolutePosition({20, 20});
    EXPECT_EQ(More->Lines().size() + Other->Lines().size(), 1u);
  }
}

// Each pattern that goes asks for a tree without it, at the drain: a canvas cleared of
// many patterns rebuilds the manager's tree once there, not once for each.
TEST(FlowChartLifetime, PatternsFreedTogetherRebuildTheTreeOnceAtTheDrain) {
  TFlowChartFixture F;
  for (int I = 0; I < 40; ++I) F.Build("Node", {10.0f * I, 10});
  ASSERT_TRUE(DrainFreeLater());
  const int Before = F.Manager.Updates;
  F.Frame->Clear();
  ASSERT_TRUE(DrainFreeLater());
  EXPECT_EQ(F.Manager.Updates - Before, 1);
  // The next pattern that goes asks again.
  TFlowChartPattern* P = F.Build("Node", {0, 0});
  ASSERT_TRUE(DrainFreeLater());
  const int Again = F.Manager.Updates;
  TFlowChartFixture::Free(P);
  ASSERT_TRUE(DrainFreeLater());
  EXPECT_EQ(F.Manager.Updates - Again, 1);
}

} // namespace
} // namespace Vorlane
