// The widgets of the node-graph editor hold pointers into the flow chart and into
// the application's objects; each test frees the object first and then uses the widget.
#include "Vorlane.UI.FlowChart.QtSupport.h"
#include "Vorlane.UI.FlowChart.TestFixture.h"

#include "Vorlane.Material.Default.Source.h"
#include "Vorlane.UI.FlowChart.Items.h"
#include "Vorlane.UI.FlowChart.Palette.h"
#include "Vorlane.UI.FlowChart.View.h"
#include "Vorlane.UI.FlowChartEditor.h"
#include "Vorlane.UI.FlowChartManager.h"
#include "Vorlane.UI.MaterialNodeFrame.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPainter>
#include <QScrollBar>
#include <QTabWidget>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <functional>
#include <memory>
#include <utility>

namespace Vorlane {
namespace {

using Testing::TFlowChartFixture;

TEST(FlowChartWidgetLifetime, APaletteItemWhosePrototypeIsFreedStillPaints) {
  Testing::FlowChartApp();
  auto Prototype = Create<TFlowChartItemPattern>(nullptr);
  Prototype->Icon()->SetBuiltInIcon(3);
  TFlowChartPaletteItem Item("Node", Prototype.get());
  Item.resize(200, 36);
  const QImage Before = Item.grab().toImage();
  Prototype.reset();
  const QImage After = Item.grab().toImage();
  EXPECT_EQ(After.size(), Before.size());
  EXPECT_EQ(Item.TemplateID(), "Node");
}

TEST(FlowChartWidgetLifetime, TheEditorForgetsACanvasFreedBeforeIt) {
  Testing::FlowChartApp();
  TFlowChartEditorFrame Editor;
  auto Frame = Create<TFlowChartFrame>(nullptr);
  Editor.SetFlowChart(Frame.get());
  Frame.reset();
  EXPECT_EQ(Editor.FlowChart(), nullptr);
}

TEST(FlowChartWidgetLifetime, OpeningAPatternWhoseInstanceWasFreedShowsNothing) {
  Testing::FlowChartApp();
  TFlowChartFixture F;
  TFlowChartManagerFrame Manager;
  TFlowChartEditorFrame Editor;
  Manager.SetFlowChart(F.Frame.get());
  Manager.SetEditor(&Editor);
  auto Instance = Create<TComponent>(nullptr);
  TFlowChartPattern* P = F.Frame->BuildPattern(F.Frame->FlowChartBox(), Instance.get());
  ASSERT_NE(P, nullptr);
  Manager.UpdateTreeView();
  QTreeWidgetItem* Item = Manager.TreeView()->topLevelItem(0)->child(0);
  Instance.reset();
  Manager.OpenItem(Item);
  EXPECT_EQ(Editor.Instance(), nullptr);
  EXPECT_TRUE(Editor.isHidden());
}

TEST(FlowChartWidgetLifetime, TheNodeFrameForgetsAMaterialSourceFreedBeforeIt) {
  Testing::FlowChartApp();
  TNodeFlowChartFrame Frame;
  Frame.Setup();
  auto Source = Create<TVorlaneDefaultMaterialSource>(nullptr);
  Frame.CreateTemplates(Source.get());
  ASSERT_EQ(Frame.Source(), Source.get());
  Source.reset();
  EXPECT_EQ(Frame.Source(), nullptr);
}

TEST(FlowChartWidgetLifetime, APatternFreedWhileTheMouseHoldsItEndsTheDrag) {
  Testing::FlowChartApp();
  TFlowChartView View;
  View.resize(640, 480);
  View.show();
  TFlowChartFrame* Chart = View.FlowChart();
  auto Proto = Create<TFlowChartItemPattern>(nullptr);
  Chart->AddTemplate("Node", Proto.get(), TComponent::StaticClassInfo());
  TFlowChartPattern* P = Chart->BuildPattern(Chart->FlowChartBox(), "Node", nullptr);
  P->UpdateAbsolutePosition({40, 80});
  QWidget* Port = View.viewport();
  Testing::SendMouse(Port, QEvent::MouseButtonPress, {60, 100}, Qt::LeftButton, Qt::LeftButton);
  TFlowChartFixture::Free(P);
  Testing::SendMouse(Port, QEvent::MouseMove, {160, 200}, Qt::NoButton, Qt::LeftButton);
  Testing::SendMouse(Port, QEvent::MouseButtonRelease, {160, 200}, Qt::LeftButton, Qt::NoButton);
  Testing::Settle();
  EXPECT_TRUE(Chart->TopLevelPatterns().empty());
  EXPECT_EQ(View.PatternAt({60, 100}), nullptr);
}

TEST(FlowChartWidgetLifetime, AManagerFreedBeforeItsCanvasIsNoLongerAsked) {
  Testing::FlowChartApp();
  TFlowChartFixture F;
  F.Frame->SetManager(nullptr);
  {
    TFlowChartManagerFrame Manager;
    Manager.SetFlowChart(F.Frame.get());
    F.Frame->SetManager(&Manager);
  }
  EXPECT_EQ(F.Frame->Manager(), nullptr);
  // A drop on empty canvas refreshes the manager, when there is one.
  F.Frame->DragDrop(F.NodeProto.get(), {10, 10});
  EXPECT_EQ(F.Frame->TopLevelPatterns().size(), 1u);
}


TEST(FlowChartWidgetLifetime, AManagerFreedWhileACanvasStillNamesItIsNoLongerAsked) {
  Testing::FlowChartApp();
  // The manager shows another canvas by then, or was never told of this one.
  for (const bool Repointed : {true, false}) {
    SCOPED_TRACE(Repointed ? "re-pointed" : "never told");
    TFlowChartFixture F;
    auto Other = Create<TFlowChartFrame>(nullptr);
    F.Frame->SetManager(nullptr);
    TFlowChartPattern* N = F.Build("Node", {0, 0});
    N->DragDrop(F.LeafProto.get(), {1, 1});
    ASSERT_EQ(N->CountAttached(), 1);
    {
      TFlowChartManagerFrame Manager;
      if (Repointed) Manager.SetFlowChart(F.Frame.get());
      F.Frame->SetManager(&Manager);
      Manager.SetFlowChart(Other.get());
    }
    EXPECT_EQ(F.Frame->Manager(), nullptr);
    // A drop and an unlink both refresh the manager, when there is one.
    F.Frame->DragDrop(F.NodeProto.get(), {10, 10});
    N->Detach(N->Attached().front());
    EXPECT_EQ(N->CountAttached(), 0);
  }
}

TEST(FlowChartWidgetLifetime, OpeningAPatternOfTheCallersComponentListedInTheTree) {
  Testing::FlowChartApp();
  TFlowChartFixture F;
  TFlowChartManagerFrame Manager;
  TFlowChartEditorFrame Editor;
  Manager.SetFlowChart(F.Frame.get());
  Manager.SetEditor(&Editor);
  auto Holder = Create<TComponent>(nullptr);
  auto Instance = Create<TComponent>(nullptr);
  TFlowChartPattern* N = F.Build("Node", {0, 0});
  // Built for the caller's component, listed under the canvas pattern it is attached to.
  TFlowChartPattern* Leaf = F.Frame->BuildPattern(Holder.get(), "Leaf", Instance.get());
  N->AttachPattern(Leaf);
  Manager.UpdateTreeView();
  QTreeWidgetItem* Item = Manager.TreeView()->topLevelItem(0)->child(0)->child(0);
  ASSERT_EQ(static_cast<TFlowChartTreeViewItem*>(Item)->Pattern(), Leaf);
  Manager.OpenItem(Item);
  EXPECT_EQ(Editor.Instance(), Instance.get());
  EXPECT_EQ(Editor.UIElement(), Leaf);
  EXPECT_EQ(Manager.TabControl()->currentWidget(), Manager.EditorTab());
  // Once it leaves the lists, the stale item opens nothing.
  Editor.LoadInstance(nullptr);
  N->RemoveAttached(Leaf);
  Manager.OpenItem(Item);
  EXPECT_EQ(Editor.Instance(), nullptr);
}

TEST(FlowChartWidgetLifetime, AViewPaintsAndSyncsAPatternWhoseElementsTheCallerFreed) {
  Testing::FlowChartApp();
  // Each element in turn; the header takes its caption, check box and icon with it.
  const std::vector<std::pair<const char*, std::function<TComponent*(TFlowChartContainerPattern*)>>> Elements = {
      {"Rectangle", [](auto* P) -> TComponent* { return P->Rectangle(); }},
      {"Header", [](auto* P) -> TComponent* { return P->Header(); }},
      {"Caption", [](auto* P) -> TComponent* { return P->Caption(); }},
      {"CheckBox", [](auto* P) -> TComponent* { return P->CheckBox(); }},
      {"Icon", [](auto* P) -> TComponent* { return P->Icon(); }},
      {"Text", [](auto* P) -> TComponent* { return P->Text(); }},
      {"Shadow", [](auto* P) -> TComponent* { return P->Shadow(); }},
  };
  for (const auto& [Name, Element] : Elements) {
    SCOPED_TRACE(Name);
    TFlowChartView View;
    View.resize(640, 480);
    TFlowChartFrame* Chart = View.FlowChart();
    auto Proto = Create<TFlowChartContainerPattern>(nullptr);
    Chart->AddTemplate("Node", Proto.get(), TComponent::StaticClassInfo());
    auto* P = static_cast<TFlowChartContainerPattern*>(Chart->BuildPattern(Chart->FlowChartBox(), "Node", nullptr));
    P->UpdateAbsolutePosition({40, 80});
    P->SetIconImage(nullptr, 3);
    TFlowChartFixture::Free(Element(P));
    P->SetIconImage(nullptr, 4);
    P->Changed();
    QImage Image(640, 480, QImage::Format_ARGB32);
    QPainter Painter(&Image);
    View.render(&Painter);
    Painter.end();
    // A click on the check box's place toggles nothing that is gone.
    Testing::SendMouse(View.viewport(), QEvent::MouseButtonPress, {50, 96}, Qt::LeftButton, Qt::LeftButton);
    Testing::SendMouse(View.viewport(), QEvent::MouseButtonRelease, {50, 96}, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(View.ItemOf(P)->Pattern(), P);
  }
}


TEST(FlowChartWidgetLifetime, TheNodeFrameForgetsThePartsTheCallerDeleted) {
  Testing::FlowChartApp();
  {
    TNodeFlowChartFrame Frame;
    Frame.Setup();
    // The manager takes the editor and the palette on its tabs with it.
    delete Frame.Manager();
    EXPECT_EQ(Frame.Manager(), nullptr);
    EXPECT_EQ(Frame.Editor(), nullptr);
    EXPECT_EQ(Frame.Palette(), nullptr);
    EXPECT_NE(Frame.FlowChart(), nullptr);
  }
  {
    TNodeFlowChartFrame Frame;
    Frame.Setup();
    Frame.CreateTemplates(nullptr);
    delete Frame.FlowChartView();
    EXPECT_EQ(Frame.FlowChart(), nullptr);
    EXPECT_EQ(Frame.Manager()->FlowChart(), nullptr);
    EXPECT_TRUE(Frame.Templates()->empty());
    // Apply rebuilds the manager's tree, now without a canvas.
    auto Instance = Create<TComponent>(nullptr);
    Frame.Editor()->LoadInstance(Instance.get());
    Frame.Editor()->Apply();
    EXPECT_EQ(Frame.Manager()->TreeView()->topLevelItemCount(), 0);
  }
}


TEST(FlowChartWidgetLifetime, AViewFreedRightAfterALinkWasRemovedLeavesNothingBehind) {
  Testing::FlowChartApp();
  auto Proto = Create<TFlowChartItemPattern>(nullptr);
  auto View = std::make_unique<TFlowChartView>();
  TFlowChartFrame* Chart = View->FlowChart();
  Chart->AddTemplate("Node", Proto.get(), TComponent::StaticClassInfo());
  TFlowChartPattern* A = Chart->BuildPattern(Chart->FlowChartBox(), "Node", nullptr);
  TFlowChartPattern* B = Chart->BuildPattern(Chart->FlowChartBox(), "Node", nullptr);
  A->AttachPattern(B);
  ASSERT_NE(View->ItemOf(A->Lines().front()->Line.get()), nullptr);
  // The line's item is let go of later, once the event that removed it is over;
  // the view goes before that, and takes the item with it (the leak checker tells).
  A->RemoveAttached(B);
  View.reset();
  Testing::Settle();
}

// An application may show the node frame's parts in panels of its own (a dock) and
// free the frame: the parts it moved out keep working without it.
TEST(FlowChartWidgetLifetime, PartsMovedOutOfTheNodeFrameOutliveIt) {
  Testing::FlowChartApp();
  {
    QWidget Dock;
    auto Frame = std::make_unique<TNodeFlowChartFrame>();
    Frame->Setup();
    QPointer<TFlowChartEditorFrame> Editor = Frame->Editor();
    Editor->setParent(&Dock);
    Frame.reset();
    auto Instance = Create<TComponent>(nullptr);
    Editor->LoadInstance(Instance.get());
    Editor->Apply();
    EXPECT_TRUE(Editor->isHidden());
    EXPECT_EQ(Editor->FlowChart(), nullptr);
  }
  {
    // The view, the manager and the editor on its tab all in the dock: Apply still
    // rebuilds the manager's tree from the canvas.
    QWidget Dock;
    auto Frame = std::make_unique<TNodeFlowChartFrame>();
    Frame->Setup();
    QPointer<TFlowChartView> View = Frame->FlowChartView();
    QPointer<TFlowChartManagerFrame> Manager = Frame->Manager();
    QPointer<TFlowChartEditorFrame> Editor = Frame->Editor();
    View->setParent(&Dock);
    Manager->setParent(&Dock);
    Frame.reset();
    ASSERT_TRUE(View && Manager && Editor);
    auto Proto = Create<TFlowChartItemPattern>(nullptr);
    TFlowChartFrame* Chart = View->FlowChart();
    Chart->AddTemplate("Node", Proto.get(), TComponent::StaticClassInfo());
    auto Instance = Create<TComponent>(nullptr);
    Chart->BuildPattern(Chart->FlowChartBox(), "Node", Instance.get());
    Manager->TreeView()->clear();
    Editor->LoadInstance(Instance.get());
    Editor->Apply();
    ASSERT_EQ(Manager->TreeView()->topLevelItemCount(), 1);
    ASSERT_EQ(Manager->TreeView()->topLevelItem(0)->childCount(), 1);
    // A double click in the tree still opens the pattern in the editor beside it.
    Manager->OpenItem(Manager->TreeView()->topLevelItem(0)->child(0));
    EXPECT_FALSE(Editor->isHidden());
    EXPECT_EQ(Editor->UIElement(), Chart->TopLevelPatterns().front());
  }
}

// The view's scene is the caller's to clear, and an item the view handed out is the
// caller's to delete: the view reads none of them again, and draws the pattern or
// line anew at its next change.
TEST(FlowChartWidgetLifetime, AViewWhoseSceneOrItemsTheCallerFreedDrawsOn) {
  Testing::FlowChartApp();
  using TTake = std::function<void(TFlowChartView&, TFlowChartPattern*, TFlowChartLine*)>;
  const std::vector<std::pair<const char*, TTake>> Routes = {
      {"line item deleted", [](TFlowChartView& V, TFlowChartPattern*, TFlowChartLine* L) { delete V.ItemOf(L); }},
      {"scene cleared", [](TFlowChartView& V, TFlowChartPattern*, TFlowChartLine*) { V.scene()->clear(); }},
      {"pattern item deleted", [](TFlowChartView& V, TFlowChartPattern* P, TFlowChartLine*) { delete V.ItemOf(P); }},
  };
  for (const auto& [Name, Take] : Routes) {
    SCOPED_TRACE(Name);
    auto Proto = Create<TFlowChartItemPattern>(nullptr);
    TFlowChartView View;
    TFlowChartFrame* Chart = View.FlowChart();
    Chart->AddTemplate("Node", Proto.get(), TComponent::StaticClassInfo());
    TFlowChartPattern* A = Chart->BuildPattern(Chart->FlowChartBox(), "Node", nullptr);
    TFlowChartPattern* B = Chart->BuildPattern(Chart->FlowChartBox(), "Node", nullptr);
    A->AttachPattern(B);
    TFlowChartLine* Line = A->Lines().front()->Line.get();
    Take(View, A, Line);
    // Moving the end patterns reroutes the line.
    A->UpdateAbsolutePosition({20, 20});
    B->UpdateAbsolutePosition({200, 150});
    for (TFlowChartPattern* P : {A, B}) {
      ASSERT_NE(View.ItemOf(P), nullptr);
      EXPECT_EQ(View.ItemOf(P)->scene(), View.scene());
    }
    TFlowChartLineItem* Item = View.ItemOf(Line);
    ASSERT_NE(Item, nullptr);
    EXPECT_EQ(Item->scene(), View.scene());
    int LineItems = 0;
    for (QGraphicsItem* I : View.scene()->items()) LineItems += dynamic_cast<TFlowChartLineItem*>(I) != nullptr;
    EXPECT_EQ(LineItems, 1);
    EXPECT_EQ(View.PatternAt(View.mapFromScene(QPointF(205, 155))), B);
    A->RemoveAttached(B);
    Testing::Settle();
    EXPECT_EQ(View.ItemOf(Line), nullptr);
  }
}

// Once the caller took the item of a pattern drawn inside another, the patterns inside
// it are drawn anew, outside any item, at their next change. When that pattern leaves
// the canvas, they leave with it: the view shows none of them any more, neither while
// they live nor once they are freed.
TEST(FlowChartWidgetLifetime, PatternsRedrawnAfterTheCallerTookAnItemLeaveTheCanvasWithTheirContainer) {
  Testing::FlowChartApp();
  using TTake = std::function<void(TFlowChartView&, TFlowChartPattern*)>;
  const std::vector<std::pair<const char*, TTake>> Routes = {
      {"pattern item deleted", [](TFlowChartView& V, TFlowChartPattern* P) { delete V.ItemOf(P); }},
      {"scene cleared", [](TFlowChartView& V, TFlowChartPattern*) { V.scene()->clear(); }},
  };
  for (const auto& [Name, Take] : Routes) {
    SCOPED_TRACE(Name);
    TFlowChartView View;
    TFlowChartFrame* Chart = View.FlowChart();
    auto Outside = Create<TFlowChartItemPattern>(nullptr);
    auto Top = Create<TFlowChartItemPattern>(nullptr);
    auto Middle = Create<TFlowChartItemPattern>(nullptr);
    auto Low = Create<TFlowChartItemPattern>(nullptr);
    auto Leaf = Create<TFlowChartItemPattern>(nullptr);
    Top->SetParentBox(Chart);
    Middle->SetParentPattern(Top.get());
    Low->SetParentPattern(Middle.get());
    Leaf->SetParentPattern(Low.get());
    Take(View, Middle.get());
    Low->UpdateAbsolutePosition({120, 90});
    ASSERT_NE(View.ItemOf(Low.get()), nullptr);
    ASSERT_NE(View.ItemOf(Leaf.get()), nullptr);
    // The pattern between them goes, and the ones inside it with it.
    Middle->SetParentPattern(Outside.get());
    ASSERT_EQ(Low->FlowChart(), nullptr);
    EXPECT_EQ(View.ItemOf(Low.get()), nullptr);
    EXPECT_EQ(View.ItemOf(Leaf.get()), nullptr);
    Testing::Settle();
    auto ShownOffCanvas = [&] {
      int Count = 0;
      for (QGraphicsItem* Item : View.scene()->items())
        if (auto* P = dynamic_cast<TFlowChartPatternItem*>(Item); P && (!P->Pattern() || P->Pattern()->FlowChart() != Chart))
          ++Count;
      return Count;
    };
    EXPECT_EQ(ShownOffCanvas(), 0);
    Leaf.reset();
    Low.reset();
    Testing::Settle();
    EXPECT_EQ(ShownOffCanvas(), 0);
  }
}

// The names in the structure tree come from the patterns' hooks, which may free
// patterns or rebuild the tree while it is being built.
TEST(FlowChartWidgetLifetime, ATreeWhoseNameHookRebuildsItListsEveryPatternOnce) {
  Testing::FlowChartApp();
  TFlowChartFixture F;
  TFlowChartManagerFrame Manager;
  Manager.SetFlowChart(F.Frame.get());
  TFlowChartPattern* Node = F.Build("Node", {10, 10});
  Node->AttachPattern(F.Frame->BuildPattern(Node, "Leaf", nullptr));
  bool Once = true;
  Node->OnGetDisplayName = [&](TFlowChartPattern*, std::string&) {
    if (std::exchange(Once, false)) Manager.UpdateTreeView();
  };
  Manager.UpdateTreeView();
  QTreeWidgetItem* Root = Manager.TreeView()->topLevelItem(0);
  ASSERT_NE(Root, nullptr);
  ASSERT_EQ(Root->childCount(), 1);
  EXPECT_EQ(Root->child(0)->childCount(), 1); // the leaf under its node
}

// A hook that runs while the editor loads a pattern, or while the tree is rebuilt,
// gives the pattern to FreeLater: the load and the rebuild end with the pattern there,
// and after the drain the editor has no rows of it and the tree no item.
TEST(FlowChartWidgetLifetime, FreeLaterFromAHookDuringALoadOrATreeRebuildLeavesNoRowsAndNoItemsAfterTheDrain) {
  Testing::FlowChartApp();
  for (const bool DuringRebuild : {false, true}) {
    SCOPED_TRACE(DuringRebuild ? "the name hook, while the tree is rebuilt" : "a row hook, while the editor loads");
    TFlowChartFixture F;
    TFlowChartManagerFrame Manager;
    TFlowChartEditorFrame Editor;
    Manager.SetFlowChart(F.Frame.get());
    Manager.SetEditor(&Editor);
    F.Frame->SetManager(&Manager);
    auto Instance = Create<TComponent>(nullptr);
    const TGuardedPtr<TFlowChartPattern> P = F.Frame->BuildPattern(F.Frame->FlowChartBox(), "Node", Instance.get());
    P->AttachPattern(F.Frame->BuildPattern(P, "Leaf", nullptr));
    Manager.UpdateTreeView();
    bool Once = true;
    auto GiveItAway = [&] {
      if (std::exchange(Once, false)) FreeLater(P.Get());
    };
    if (DuringRebuild) {
      Editor.LoadItem(P);
      P->OnGetDisplayName = [&](TFlowChartPattern*, std::string&) { GiveItAway(); };
      Manager.UpdateTreeView();
    } else {
      Editor.OnControlLoad = [&](QWidget*, TObject*, const std::string&, const TTypeInfo*, TTypeKind, const TValue&,
                                 bool, bool&) -> float {
        GiveItAway();
        return 0;
      };
      Editor.LoadItem(P);
    }
    // The load and the rebuild ended whole.
    ASSERT_FALSE(Once);
    ASSERT_TRUE(P);
    EXPECT_EQ(Editor.UIElement(), P.Get());
    EXPECT_FALSE(Editor.Grp_Fields()->children().isEmpty());
    ASSERT_EQ(Manager.TreeView()->topLevelItem(0)->childCount(), 1);
    Testing::Settle();
    EXPECT_FALSE(P);
    EXPECT_EQ(Editor.UIElement(), nullptr);
    EXPECT_TRUE(Editor.Grp_Fields()->children().isEmpty());
    EXPECT_TRUE(Editor.isHidden());
    QTreeWidgetItem* Root = Manager.TreeView()->topLevelItem(0);
    ASSERT_NE(Root, nullptr);
    EXPECT_EQ(Root->childCount(), 0);
    // The canvas builds again, and the tree and the editor show the new pattern.
    TFlowChartPattern* Again = F.Frame->BuildPattern(F.Frame->FlowChartBox(), "Node", Instance.get());
    Manager.UpdateTreeView();
    EXPECT_EQ(Manager.TreeView()->topLevelItem(0)->childCount(), 1);
    Editor.OnControlLoad = nullptr;
    Editor.LoadItem(Again);
    EXPECT_FALSE(Editor.Grp_Fields()->children().isEmpty());
    F.Frame->SetManager(nullptr);
  }
}

TEST(FlowChartWidgetLifetime, AViewWhoseLogoTheCallerFreedStillResizesAndScrolls) {
  Testing::FlowChartApp();
  TFlowChartView View;
  View.resize(640, 480);
  View.show();
  delete View.FlowChartLogo();
  EXPECT_EQ(View.FlowChartLogo(), nullptr);
  View.resize(800, 300);
  // A pattern far down makes the box scroll.
  auto Proto = Create<TFlowChartItemPattern>(nullptr);
  TFlowChartFrame* Chart = View.FlowChart();
  Chart->AddTemplate("Node", Proto.get(), TComponent::StaticClassInfo());
  Chart->BuildPattern(Chart->FlowChartBox(), "Node", nullptr)->UpdateAbsolutePosition({40, 2000});
  Testing::Settle();
  View.verticalScrollBar()->setValue(400);
  EXPECT_FLOAT_EQ(Chart->GetScrollOffset().Y, 400);
}

} // namespace
} // namespace Vorlane
