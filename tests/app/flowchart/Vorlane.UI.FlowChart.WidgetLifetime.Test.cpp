// The widgets of the node-graph editor hold pointers into the flow chart and into
// the application's objects; each test frees the object first and then uses the widget.
#include "Vorlane.UI.FlowChart.QtSupport.h"
#include "Vorlane.UI.FlowChart.TestFixture.h"

#include "Vorlane.Material.Default.Source.h"
#include "Vorlane.UI.FlowChart.Palette.h"
#include "Vorlane.UI.FlowChart.View.h"
#include "Vorlane.UI.FlowChartEditor.h"
#include "Vorlane.UI.FlowChartManager.h"
#include "Vorlane.UI.MaterialNodeFrame.h"

#include <gtest/gtest.h>

#include <QTabWidget>
#include <QTreeWidget>

#include <memory>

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

} // namespace
} // namespace Vorlane
