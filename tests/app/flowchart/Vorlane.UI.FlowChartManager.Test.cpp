/*
 * Tests for the flow chart manager frame, which lists a canvas's patterns in a tree, and for the
 * node flow chart frame, which connects canvas, manager and editor. Each test first makes sure the
 * Qt application exists, then builds patterns on a canvas, refreshes or reads the manager's tree,
 * and opens items in the editor. The tree is checked as a compact string in which every pattern is
 * shown by a numeric tag set on it. Tests that open a pattern in the editor then drive its Apply
 * path: a valid name rebuilds the tree, and a refused name shows a message box and writes one log
 * line.
 */
#include "Vorlane.UI.FlowChart.QtSupport.h"
#include "Vorlane.UI.FlowChart.TestFixture.h"

#include "Vorlane.Material.Default.Source.h"
#include "Vorlane.Platform.Log.h"
#include "Vorlane.UI.FlowChartEditor.h"
#include "Vorlane.UI.FlowChartManager.h"
#include "Vorlane.UI.MaterialNodeFrame.h"
#include "Vorlane.UI.FlowChart.View.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QTabWidget>
#include <QTreeWidget>

#include <functional>

namespace Vorlane {
namespace {

using Testing::TFlowChartFixture;

/// The tree as text: each item followed by its children in brackets.
std::string Shape(QTreeWidgetItem* AItem) {
  // Assumes every item in the manager's tree is a flow chart tree item, root included.
  auto* Item = static_cast<TFlowChartTreeViewItem*>(AItem);
  // Items backed by a pattern print that pattern's tag, which keeps the expected strings short;
  // the pattern-less root prints its label.
  std::string Result = Item->Pattern() ? std::to_string(Item->Pattern()->Tag()) : Item->text(0).toStdString();
  if (AItem->childCount() == 0) return Result;
  Result += "[";
  for (int I = 0; I < AItem->childCount(); ++I) Result += (I ? " " : "") + Shape(AItem->child(I));
  return Result + "]";
}

TEST(FlowChartManagerFrame, ListsEveryPatternOnceUnderItsFirstPlace) {
  Testing::FlowChartApp();
  TFlowChartManagerFrame Manager;
  EXPECT_EQ(Manager.TabControl()->tabText(0), "Templates");
  EXPECT_EQ(Manager.TabControl()->tabText(1), "Structure");
  EXPECT_EQ(Manager.TabControl()->tabText(2), "Edit");
  EXPECT_EQ(Manager.TabControl()->currentWidget(), Manager.TemplatesTab());
  Manager.UpdateTreeView();
  EXPECT_EQ(Manager.TreeView()->topLevelItemCount(), 0); // no canvas, not even Root

  TFlowChartFixture F;
  F.Frame->SetManager(&Manager);
  Manager.SetFlowChart(F.Frame.get());
  // Lets the Node template accept Node patterns as attachments, which the AttachPattern calls
  // below rely on.
  F.Node->AddAttachable(F.Node);
  TFlowChartPattern* A = F.Build("Node", {0, 0});
  TFlowChartPattern* B = F.Build("Node", {0, 100});
  TFlowChartPattern* D = F.Build("Leaf", {300, 0});
  TFlowChartPattern* E = F.Build("Node", {300, 100});
  A->AttachPattern(B);
  B->AttachPattern(A); // both ways: the walk must end
  B->DragDrop(F.LeafProto.get(), {1, 1});
  B->DragDrop(F.PartProto.get(), {1, 1});
  E->AttachPattern(D); // D is reached on its own before E
  int Tag = 1;
  // Tags follow list order: A=1, B=2, D=3, E=4, B's second attachment=5, B's first contained
  // pattern=6.
  for (TFlowChartPattern* P : {A, B, D, E, B->Attached()[1], B->Contained()[0]}) P->SetTag(Tag++);

  Manager.UpdateTreeView();
  ASSERT_EQ(Manager.TreeView()->topLevelItemCount(), 1);
  // A holds B, and B holds its attachment and its contained part. A is not repeated under B even
  // though B attaches A. D appears at the top level before E, so E does not list D again.
  EXPECT_EQ(Shape(Manager.TreeView()->topLevelItem(0)), "Root[1[2[5 6]] 3 4]");
  EXPECT_EQ(Manager.TreeView()->topLevelItem(0)->child(0)->text(0).toStdString(), A->DisplayName());
  // The fixture is destroyed before Manager (reverse declaration order). Unhooking the manager
  // first keeps the frame's teardown from reaching it.
  F.Frame->SetManager(nullptr);
}

TEST(FlowChartManagerFrame, DoubleClickOpensThePatternInTheEditor) {
  Testing::FlowChartApp();
  TFlowChartFixture F;
  TFlowChartManagerFrame Manager;
  Manager.SetFlowChart(F.Frame.get());
  auto Instance = Create<TComponent>(nullptr);
  TFlowChartPattern* P = F.Frame->BuildPattern(F.Frame->FlowChartBox(), Instance.get());
  Manager.UpdateTreeView();
  QTreeWidgetItem* Root = Manager.TreeView()->topLevelItem(0);
  ASSERT_EQ(Root->childCount(), 1);

  // With no editor set, opening an item leaves the Templates tab in front.
  Manager.OpenItem(Root->child(0)); // no editor yet
  EXPECT_EQ(Manager.TabControl()->currentWidget(), Manager.TemplatesTab());
  TFlowChartEditorFrame Editor;
  Manager.SetEditor(&Editor);
  Manager.OpenItem(Root); // the root stands for no pattern
  EXPECT_EQ(Manager.TabControl()->currentWidget(), Manager.TemplatesTab());
  Manager.OpenItem(Root->child(0));
  EXPECT_EQ(Manager.TabControl()->currentWidget(), Manager.EditorTab());
  EXPECT_EQ(Editor.UIElement(), P);
  EXPECT_EQ(Editor.Instance(), Instance.get());
  EXPECT_FALSE(Editor.isHidden());

  // A tree older than the canvas does not open patterns that are gone.
  QTreeWidgetItem* Stale = Root->child(0);
  // Clearing the canvas frees P while Stale still refers to it.
  F.Frame->Clear();
  EXPECT_EQ(Editor.UIElement(), nullptr); // the editor forgot the freed pattern
  // Resets the editor so the check below can only pass if opening Stale loaded nothing.
  Editor.LoadInstance(nullptr);
  Manager.OpenItem(Stale);
  EXPECT_EQ(Editor.Instance(), nullptr);
}

TEST(NodeFlowChartFrame, WiresCanvasManagerAndEditor) {
  Testing::FlowChartApp();
  TNodeFlowChartFrame Frame;
  // Setup creates the chart, manager and editor and wires them together, as the following checks
  // confirm.
  Frame.Setup();
  TFlowChartFrame* Chart = Frame.FlowChart();
  ASSERT_NE(Chart, nullptr);
  EXPECT_EQ(Chart->Manager(), Frame.Manager());
  EXPECT_EQ(Frame.Manager()->FlowChart(), Chart);
  EXPECT_EQ(Frame.Manager()->Editor(), Frame.Editor());
  EXPECT_EQ(Frame.Editor()->FlowChart(), Chart);
  EXPECT_TRUE(Frame.Editor()->isHidden());

  auto NodeProto = Create<TFlowChartNodePattern>(nullptr);
  auto PropertyProto = Create<TFlowChartPropertyPattern>(nullptr);
  NodeProto->SetIsRoot(true);
  NodeProto->SetMinContainerHeight(32);
  TFlowChartTemplate* Node = Chart->AddTemplate("Node", NodeProto.get(), TComponent::StaticClassInfo());
  TFlowChartTemplate* Property = Chart->AddTemplate("Property", PropertyProto.get(), TObject::StaticClassInfo());
  Node->AddContainable(Property);
  EXPECT_FALSE(NodeProto->Shadow()->Enabled());
  EXPECT_FALSE(NodeProto->CheckBox()->Visible());

  auto Instance = Create<TComponent>(nullptr);
  Instance->SetName("Albedo");
  // The tree label comes from this callback, so the item text follows the component's name.
  NodeProto->OnGetDisplayName = [](TFlowChartPattern* ASender, std::string& AName) {
    AName = static_cast<TComponent*>(ASender->Instance())->Name();
  };
  TFlowChartPattern* P = Chart->BuildPattern(Chart->FlowChartBox(), Instance.get());
  P->DragDrop(PropertyProto.get(), {1, 1});
  ASSERT_EQ(P->CountContained(), 1);
  EXPECT_EQ(P->Contained()[0]->Margins(), (TFlowChartMargins{4, 4, 4, 4}));
  EXPECT_EQ(P->Height(), 32 + 32 + 8);

  QTreeWidget* Tree = Frame.Manager()->TreeView();
  // No UpdateTreeView call here: the frame's wiring has already filled the tree.
  ASSERT_EQ(Tree->topLevelItem(0)->child(0)->text(0), "Albedo");
  Frame.Manager()->OpenItem(Tree->topLevelItem(0)->child(0));
  EXPECT_EQ(Frame.Manager()->TabControl()->currentWidget(), Frame.Manager()->EditorTab());
  EXPECT_FALSE(Frame.Editor()->isHidden());
  // Finds the editor's field for the Name property by the tag it carries.
  auto* NameField = [&]() -> QLineEdit* {
    for (QLineEdit* Edit : Frame.Editor()->Grp_Fields()->findChildren<QLineEdit*>())
      if (Edit->property("tagString").toString() == "Name") return Edit;
    return nullptr;
  }();
  ASSERT_NE(NameField, nullptr);
  NameField->setText("Roughness");
  // QLineEdit::setText clears the modified flag, so it is set by hand for the field to count as
  // edited.
  NameField->setModified(true);
  Frame.Editor()->Apply();
  EXPECT_EQ(Instance->Name(), "Roughness");
  EXPECT_TRUE(Frame.Editor()->isHidden());
  // Apply wrote the name, closed the editor and refreshed the tree, so the label follows the new
  // name.
  EXPECT_EQ(Tree->topLevelItem(0)->child(0)->text(0), "Roughness"); // the tree was rebuilt

  // A framework user hands in the framework's own material source.
  auto First = Create<TVorlaneDefaultMaterialSource>(nullptr);
  auto Second = Create<TVorlaneDefaultMaterialSource>(nullptr);
  EXPECT_EQ(Frame.Templates(), nullptr);
  Frame.CreateTemplates(First.get());
  const auto* Table = Frame.Templates();
  ASSERT_NE(Table, nullptr);
  EXPECT_EQ(Frame.Source(), First.get());
  // A second source reuses the same template table object, which is left empty, and becomes the
  // frame's source.
  Frame.CreateTemplates(Second.get());
  EXPECT_EQ(Frame.Templates(), Table);
  EXPECT_TRUE(Table->empty());
  EXPECT_EQ(Frame.Source(), Second.get());
}


TEST(NodeFlowChartFrame, AValueRefusedOnApplyIsShownAndLogged) {
  Testing::FlowChartApp();
  TNodeFlowChartFrame Frame;
  Frame.Setup();
  // The frame is shown so that the message box Apply raises can become the active modal widget.
  Frame.show();
  TFlowChartFrame* Chart = Frame.FlowChart();
  auto NodeProto = Create<TFlowChartNodePattern>(nullptr);
  NodeProto->SetIsRoot(true);
  Chart->AddTemplate("Node", NodeProto.get(), TComponent::StaticClassInfo());
  auto Instance = Create<TComponent>(nullptr);
  Instance->SetName("Albedo");
  Chart->BuildPattern(Chart->FlowChartBox(), Instance.get());
  Frame.Manager()->UpdateTreeView();
  QTreeWidget* Tree = Frame.Manager()->TreeView();
  Frame.Manager()->OpenItem(Tree->topLevelItem(0)->child(0));
  QLineEdit* NameField = nullptr;
  for (QLineEdit* Edit : Frame.Editor()->Grp_Fields()->findChildren<QLineEdit*>())
    if (Edit->property("tagString").toString() == "Name") NameField = Edit;
  ASSERT_NE(NameField, nullptr);
  NameField->setText("1 bad name");
  NameField->setModified(true);

  std::vector<std::string> Logged;
  // Captures every log line written during Apply, so the test can count them.
  const int Sink = Log::AddSink([&](std::string_view ALine) { Logged.emplace_back(ALine); });
  QString Shown;
  // click() blocks inside the message box's own event loop. The timer fires there every 10 ms,
  // copies the box text and closes it.
  QTimer Answer; // closes the message box as the user would
  Answer.setInterval(10);
  QObject::connect(&Answer, &QTimer::timeout, [&] {
    if (auto* Box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      Shown = Box->text();
      Box->done(QMessageBox::Ok);
    }
  });
  Answer.start();
  Frame.Editor()->Btn_Apply()->click();
  Answer.stop();
  Log::RemoveSink(Sink);

  EXPECT_NE(Shown.indexOf("'1 bad name' is not a valid component name"), -1) << Shown.toStdString();
  ASSERT_EQ(Logged.size(), 1u);
  EXPECT_NE(Logged[0].find("'1 bad name' is not a valid component name"), std::string::npos) << Logged[0];
  // The refused name leaves the component unchanged.
  EXPECT_EQ(Instance->Name(), "Albedo");
  EXPECT_FALSE(Frame.Editor()->isHidden()); // the value can be mended
}

} // namespace
} // namespace Vorlane
