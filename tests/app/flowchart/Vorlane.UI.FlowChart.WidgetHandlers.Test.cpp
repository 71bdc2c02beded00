// The patterns' events reached through the view: the unlink control's button and its
// hint run the caller's handlers, which free the patterns through FreeLater (a direct
// free ends the program on one line) and may delete the view's own items.
#include "Vorlane.UI.FlowChart.QtSupport.h"

#include "Vorlane.Platform.FreeLater.h"

#include "Vorlane.UI.FlowChart.Items.h"
#include "Vorlane.UI.FlowChart.Line.h"
#include "Vorlane.UI.FlowChart.Shapes.h"
#include "Vorlane.UI.FlowChart.View.h"

#include <gtest/gtest.h>

#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QHelpEvent>
#include <QPointer>

#include <memory>
#include <string>

namespace Vorlane {
namespace {

struct TViewWorld {
  QApplication& App = Testing::FlowChartApp();
  std::unique_ptr<TFlowChartView> View = std::make_unique<TFlowChartView>();
  std::unique_ptr<TFlowChartItemPattern> NodeProto = Create<TFlowChartItemPattern>(nullptr);
  std::unique_ptr<TFlowChartItemPattern> LeafProto = Create<TFlowChartItemPattern>(nullptr);
  TFlowChartPattern* Node = nullptr;
  TFlowChartPattern* Leaf = nullptr;

  TViewWorld() {
    View->resize(640, 480);
    View->show();
    TFlowChartFrame* Chart = View->FlowChart();
    NodeProto->SetIsRoot(true);
    TFlowChartTemplate* N = Chart->AddTemplate("Node", NodeProto.get(), TComponent::StaticClassInfo());
    TFlowChartTemplate* L = Chart->AddTemplate("Leaf", LeafProto.get(), TPersistent::StaticClassInfo());
    N->AddAttachable(L);
    Node = Chart->BuildPattern(Chart->FlowChartBox(), "Node", nullptr);
    Node->UpdateAbsolutePosition({40, 40});
    Leaf = Chart->BuildPattern(Node, "Leaf", nullptr);
    Node->AttachPattern(Leaf);
    Leaf->UpdateAbsolutePosition({40, 200});
    Testing::Settle();
  }
  TFlowChartLine* Line() const { return Node->GetLinePair(Leaf)->Line.get(); }
  TFlowChartUnlinkItem* Unlinker() const { return View->ItemOf(Line())->Unlinker(); }
  /// Asks the view for the tooltip at the unlink control, as hovering does.
  QPoint HintPoint(TFlowChartUnlinkItem* AUnlinker) const {
    return View->mapFromScene(AUnlinker->mapToScene(AUnlinker->rect().center()));
  }
  void AskHint(TFlowChartUnlinkItem* AUnlinker) { AskHintAt(HintPoint(AUnlinker)); }
  void AskHintAt(QPoint At) {
    QHelpEvent Help(QEvent::ToolTip, At, View->viewport()->mapToGlobal(At));
    QApplication::sendEvent(View->viewport(), &Help);
  }
};

void RightClick(TViewWorld& W, TFlowChartUnlinkItem* AUnlinker) {
  QGraphicsSceneMouseEvent Release(QEvent::GraphicsSceneMouseRelease);
  Release.setButton(Qt::RightButton);
  W.View->scene()->sendEvent(AUnlinker, &Release);
}

TEST(FlowChartWidgetHandlers, RightClickingTheUnlinkControlWhoseHandlerFreesTheOwnerThroughFreeLaterEndsAtTheDrain) {
  TViewWorld W;
  const TGuardedPtr<TFlowChartPattern> Node(W.Node), Leaf(W.Leaf);
  int Calls = 0;
  W.Node->OnUnattached = [&Calls](TFlowChartPattern* S, TFlowChartPattern*) {
    ++Calls;
    FreeLater(S);
  };
  RightClick(W, W.Unlinker());
  QApplication::processEvents(); // the unlink runs from the queue
  EXPECT_EQ(Calls, 1);
  EXPECT_TRUE(Node); // until the drain
  Testing::Settle();
  EXPECT_EQ(Calls, 1);
  EXPECT_FALSE(Node);
  EXPECT_FALSE(Leaf); // owned by the node
  EXPECT_TRUE(W.View->FlowChart()->TopLevelPatterns().empty());
  // The view draws nothing of them, and the canvas builds again.
  for (QGraphicsItem* Item : W.View->scene()->items()) {
    if (auto* PI = dynamic_cast<TFlowChartPatternItem*>(Item)) {
      EXPECT_TRUE(PI->Pattern());
    }
  }
  TFlowChartPattern* Again = W.View->FlowChart()->BuildPattern(W.View->FlowChart()->FlowChartBox(), "Node", nullptr);
  ASSERT_NE(Again, nullptr);
  EXPECT_NE(W.View->ItemOf(Again), nullptr);
}

TEST(FlowChartWidgetHandlersDeathTest, AHandlerThatFreesItsPatternDirectlyEndsOnTheLine) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // From the unlink control's button, and from the name hook its hint asks.
  EXPECT_DEATH(
      {
        TViewWorld W;
        W.Node->OnUnattached = [](TFlowChartPattern* S, TFlowChartPattern*) { S->Owner()->RemoveComponent(S).reset(); };
        RightClick(W, W.Unlinker());
        QApplication::processEvents(); // the unlink runs from the queue
      },
      "TFlowChartItemPattern \"\" was freed during OnUnattached while that call still uses it: free it with FreeLater");
  EXPECT_DEATH(
      {
        TViewWorld W;
        W.Leaf->OnGetDisplayName = [](TFlowChartPattern* S, std::string&) { S->Owner()->RemoveComponent(S).reset(); };
        W.AskHint(W.Unlinker());
      },
      "TFlowChartItemPattern \"\" was freed during OnGetDisplayName while that call still uses it: free it with "
      "FreeLater");
}

TEST(FlowChartWidgetHandlers, TheUnlinkHintAsksTheNamesWhenShownAndANameHookMayFreeItsPatternThroughFreeLater) {
  {
    // Moving patterns redraws their lines and asks no names: a hook that frees its
    // pattern runs only when the hint is shown.
    TViewWorld W;
    int Asked = 0;
    W.Leaf->OnGetDisplayName = [&Asked](TFlowChartPattern*, std::string& AName) {
      ++Asked;
      AName = "leaf";
    };
    W.Node->OnGetDisplayName = [](TFlowChartPattern*, std::string& AName) { AName = "node"; };
    W.Leaf->UpdateAbsolutePosition({300, 260});
    W.Node->UpdateAbsolutePosition({60, 20});
    EXPECT_EQ(Asked, 0);
    TFlowChartUnlinkItem* Unlinker = W.Unlinker();
    W.AskHint(Unlinker);
    EXPECT_EQ(Asked, 1);
    EXPECT_EQ(Unlinker->toolTip().toStdString(), "leaf [" + std::to_string(W.Leaf->Index()) + "] -> node [" +
                                                     std::to_string(W.Node->Index()) + "]");
  }
  for (const bool FreeTheOwner : {false, true}) {
    SCOPED_TRACE(FreeTheOwner ? "the owner's hook frees the owner" : "the leaf's hook frees the leaf");
    TViewWorld W;
    const TGuardedPtr<TFlowChartPattern> Node(W.Node), Leaf(W.Leaf);
    TFlowChartPattern* Hooked = FreeTheOwner ? W.Node : W.Leaf;
    Hooked->OnGetDisplayName = [](TFlowChartPattern* S, std::string& AName) {
      AName = "gone";
      FreeLater(S);
    };
    // Lines change on every move: the hint's names are not asked there.
    W.Leaf->UpdateAbsolutePosition({200, 240});
    W.Node->UpdateAbsolutePosition({50, 50});
    ASSERT_TRUE(Node);
    ASSERT_TRUE(Leaf);
    const QPoint At = W.HintPoint(W.Unlinker());
    W.AskHintAt(At);
    EXPECT_TRUE(Node && Leaf); // until the drain
    Testing::Settle();
    EXPECT_FALSE(Leaf);
    EXPECT_EQ(bool(Node), !FreeTheOwner);
    if (Node) {
      EXPECT_TRUE(Node->Lines().empty());
      EXPECT_EQ(Node->CountAttached(), 0);
    }
    W.AskHintAt(At); // nothing there any more
  }
}

TEST(FlowChartWidgetHandlers, ANameHookThatDeletesTheUnlinkControlWhileItsHintIsAskedEndsTheHint) {
  // The hook deletes the control whose hint asks the name (the view's item, not the
  // model's): the hint ends there, and the line draws on without that control.
  for (const bool ByOwner : {false, true}) {
    SCOPED_TRACE(ByOwner ? "the owner's name hook" : "the leaf's name hook");
    TViewWorld W;
    TFlowChartView* View = W.View.get();
    TFlowChartLine* Line = W.Line();
    int Asked = 0;
    (ByOwner ? W.Node : W.Leaf)->OnGetDisplayName = [&Asked, View, Line](TFlowChartPattern*, std::string& AName) {
      ++Asked;
      AName = "named";
      if (TFlowChartLineItem* Item = View->ItemOf(Line)) delete Item->Unlinker();
    };
    W.AskHint(W.Unlinker());
    Testing::Settle();
    EXPECT_EQ(Asked, 1);
    ASSERT_NE(View->ItemOf(Line), nullptr);
    EXPECT_EQ(View->ItemOf(Line)->Unlinker(), nullptr);
    // The line is routed and drawn again without its control.
    W.Leaf->UpdateAbsolutePosition({300, 260});
    View->viewport()->grab();
    EXPECT_EQ(W.Node->Lines().size(), 1u);
  }
}

} // namespace
} // namespace Vorlane
