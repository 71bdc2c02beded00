#include "Vorlane.UI.FlowChart.QtSupport.h"

#include "Vorlane.UI.FlowChart.Items.h"
#include "Vorlane.UI.FlowChart.Line.h"
#include "Vorlane.UI.FlowChart.Palette.h"
#include "Vorlane.UI.FlowChart.Shapes.h"
#include "Vorlane.UI.FlowChart.View.h"

#include <gtest/gtest.h>

#include <QDropEvent>
#include <QGraphicsScene>
#include <QMimeData>
#include <QPointer>

#include <memory>

namespace Vorlane {
namespace {

using Testing::SendMouse;

void DropTemplate(TFlowChartView& AView, const TFlowChartPaletteItem& AEntry, QPoint APos) {
  std::unique_ptr<QMimeData> Data(AEntry.CreateMimeData());
  QWidget* Target = AView.viewport();
  QDragEnterEvent Enter(APos, Qt::LinkAction | Qt::CopyAction, Data.get(), Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(Target, &Enter);
  QDragMoveEvent Move(APos, Qt::LinkAction | Qt::CopyAction, Data.get(), Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(Target, &Move);
  ASSERT_TRUE(Move.isAccepted());
  QDropEvent Drop(APos, Qt::LinkAction | Qt::CopyAction, Data.get(), Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(Target, &Drop);
}

TEST(FlowChartView, DropsDragsAndUnlinksThroughTheWidget) {
  Testing::FlowChartApp();
  TFlowChartView View;
  View.resize(640, 480);
  View.show();
  TFlowChartFrame* Chart = View.FlowChart();
  auto NodeProto = Create<TFlowChartItemPattern>(nullptr);
  auto LeafProto = Create<TFlowChartItemPattern>(nullptr);
  NodeProto->SetIsRoot(true);
  TFlowChartTemplate* Node = Chart->AddTemplate("Node", NodeProto.get(), TComponent::StaticClassInfo());
  TFlowChartTemplate* Leaf = Chart->AddTemplate("Leaf", LeafProto.get(), TPersistent::StaticClassInfo());
  Node->AddAttachable(Leaf);
  TFlowChartPaletteItem NodeEntry("Node", NodeProto.get());
  TFlowChartPaletteItem LeafEntry("Leaf", LeafProto.get());

  // A root template dropped on empty canvas: a pattern with its corner under the pointer.
  DropTemplate(View, NodeEntry, {40, 30});
  ASSERT_EQ(Chart->TopLevelPatterns().size(), 1u);
  TFlowChartPattern* Root = Chart->TopLevelPatterns().front();
  EXPECT_EQ(Root->AbsolutePosition(), (TPointF{40, 30}));
  QPointer<TFlowChartPatternItem> RootItem = View.ItemOf(Root);
  ASSERT_TRUE(RootItem);
  EXPECT_EQ(RootItem->scenePos(), QPointF(40, 30));

  // A leaf template dropped on the node: attached 48 below it, joined by a line.
  DropTemplate(View, LeafEntry, {60, 40});
  ASSERT_EQ(Root->CountAttached(), 1);
  TFlowChartPattern* Child = Root->Attached().front();
  QPointer<TFlowChartPatternItem> ChildItem = View.ItemOf(Child);
  ASSERT_TRUE(ChildItem);
  EXPECT_EQ(ChildItem->scenePos(), QPointF(40, 30 + 32 + 48));
  TFlowChartLine* Line = Root->GetLinePair(Child)->Line.get();
  TFlowChartLineItem* LineItem = View.ItemOf(Line);
  ASSERT_NE(LineItem, nullptr);
  EXPECT_LT(LineItem->zValue(), RootItem->zValue()); // lines lie behind the patterns

  // Dragged and released on itself, the node moves by the distance from grab to release,
  // and the child it owns follows.
  QWidget* Port = View.viewport();
  SendMouse(Port, QEvent::MouseButtonPress, {100, 40}, Qt::LeftButton, Qt::LeftButton);
  SendMouse(Port, QEvent::MouseMove, {120, 44}, Qt::NoButton, Qt::LeftButton);
  SendMouse(Port, QEvent::MouseMove, {130, 45}, Qt::NoButton, Qt::LeftButton);
  SendMouse(Port, QEvent::MouseButtonRelease, {130, 45}, Qt::LeftButton, Qt::NoButton);
  EXPECT_EQ(Root->AbsolutePosition(), (TPointF{70, 35}));
  EXPECT_EQ(RootItem->scenePos(), QPointF(70, 35));
  EXPECT_EQ(ChildItem->scenePos(), QPointF(70, 35 + 32 + 48));
  EXPECT_FALSE(Chart->IsDragging());
  // Released on empty canvas, its corner goes under the pointer.
  SendMouse(Port, QEvent::MouseButtonPress, {100, 45}, Qt::LeftButton, Qt::LeftButton);
  SendMouse(Port, QEvent::MouseMove, {200, 120}, Qt::NoButton, Qt::LeftButton);
  SendMouse(Port, QEvent::MouseMove, {300, 200}, Qt::NoButton, Qt::LeftButton);
  SendMouse(Port, QEvent::MouseButtonRelease, {300, 200}, Qt::LeftButton, Qt::NoButton);
  EXPECT_EQ(RootItem->scenePos(), QPointF(300, 200));
  EXPECT_EQ(ChildItem->scenePos(), QPointF(300, 200 + 32 + 48));

  // A right click on the unlink control removes the link once its event is over;
  // the child, neither a root nor linked elsewhere, goes with it.
  const QPointF Centre = LineItem->Unlinker()->sceneBoundingRect().center();
  const QPoint At = View.mapFromScene(Centre);
  SendMouse(Port, QEvent::MouseButtonPress, At, Qt::RightButton, Qt::RightButton);
  SendMouse(Port, QEvent::MouseButtonRelease, At, Qt::RightButton, Qt::NoButton);
  EXPECT_EQ(Root->CountAttached(), 1); // nothing is freed inside the handler
  Testing::Settle();
  EXPECT_EQ(Root->CountAttached(), 0);
  EXPECT_TRUE(Root->Lines().empty());
  EXPECT_FALSE(ChildItem);
  EXPECT_TRUE(RootItem);
  EXPECT_EQ(View.ItemOf(Line), nullptr);
  int LineItems = 0;
  for (QGraphicsItem* Item : View.scene()->items())
    if (dynamic_cast<TFlowChartLineItem*>(Item)) ++LineItems;
  EXPECT_EQ(LineItems, 0);

  Chart->Clear();
  Testing::Settle();
  EXPECT_FALSE(RootItem);
}


TEST(FlowChartView, AContainedPatternDraggedOntoEmptyCanvasStaysInItsSlot) {
  Testing::FlowChartApp();
  TFlowChartView View;
  View.resize(640, 480);
  View.show();
  TFlowChartFrame* Chart = View.FlowChart();
  auto NodeProto = Create<TFlowChartItemPattern>(nullptr);
  auto PartProto = Create<TFlowChartItemPattern>(nullptr);
  NodeProto->SetIsRoot(true);
  TFlowChartTemplate* Node = Chart->AddTemplate("Node", NodeProto.get(), TComponent::StaticClassInfo());
  TFlowChartTemplate* Part = Chart->AddTemplate("Part", PartProto.get(), TPersistent::StaticClassInfo());
  Node->AddContainable(Part);
  TFlowChartPaletteItem NodeEntry("Node", NodeProto.get());
  TFlowChartPaletteItem PartEntry("Part", PartProto.get());
  DropTemplate(View, NodeEntry, {100, 100});
  TFlowChartPattern* Container = Chart->TopLevelPatterns().front();
  DropTemplate(View, PartEntry, {110, 110});
  ASSERT_EQ(Container->Contained().size(), 1u);
  TFlowChartPattern* Contained = Container->Contained().front();
  const TPointF Slot{100, 132}; // under the header, at the container's bottom
  ASSERT_EQ(Contained->AbsolutePosition(), Slot);
  QPointer<TFlowChartPatternItem> Item = View.ItemOf(Contained);
  ASSERT_TRUE(Item);

  QWidget* Port = View.viewport();
  SendMouse(Port, QEvent::MouseButtonPress, {200, 145}, Qt::LeftButton, Qt::LeftButton);
  SendMouse(Port, QEvent::MouseMove, {300, 300}, Qt::NoButton, Qt::LeftButton);
  SendMouse(Port, QEvent::MouseMove, {420, 400}, Qt::NoButton, Qt::LeftButton);
  SendMouse(Port, QEvent::MouseButtonRelease, {420, 400}, Qt::LeftButton, Qt::NoButton);
  EXPECT_TRUE(Container->IsContained(Contained));
  EXPECT_EQ(Contained->AbsolutePosition(), Slot);
  EXPECT_EQ(Item->scenePos(), QPointF(Slot.X, Slot.Y));
  EXPECT_EQ(Container->AbsolutePosition(), (TPointF{100, 100}));
  Chart->Clear();
  Testing::Settle();
}

// A pattern that leaves the canvas takes what is drawn inside it along: the view shows
// neither any more, and freeing the inner one later leaves no item behind.
TEST(FlowChartView, APatternLeavingTheCanvasTakesTheItemsOfItsInnerPatternsAlong) {
  Testing::FlowChartApp();
  TFlowChartView View;
  View.resize(640, 480);
  TFlowChartFrame* Chart = View.FlowChart();
  auto Outside = Create<TFlowChartItemPattern>(nullptr);
  auto Shown = Create<TFlowChartItemPattern>(nullptr);
  auto Inner = Create<TFlowChartItemPattern>(nullptr);
  Shown->SetParentBox(Chart);
  Inner->SetParentPattern(Shown.get());
  ASSERT_NE(View.ItemOf(Inner.get()), nullptr);
  Shown->SetParentPattern(Outside.get());
  EXPECT_EQ(Inner->FlowChart(), nullptr);
  EXPECT_EQ(View.ItemOf(Shown.get()), nullptr);
  EXPECT_EQ(View.ItemOf(Inner.get()), nullptr);
  Inner.reset();
  Testing::Settle();
  for (QGraphicsItem* Item : View.scene()->items())
    EXPECT_EQ(dynamic_cast<TFlowChartPatternItem*>(Item), nullptr) << "an item of a pattern off the canvas";
}

// A pattern on the canvas casts a soft shadow below and to the right of its own
// outline, which takes no mouse; a pattern nested in it, however far away it lies,
// casts none of its own and leaves that shadow as it is.
TEST(FlowChartView, APatternCastsAShadowOfItsOwnOutline) {
  Testing::FlowChartApp();
  TFlowChartView View;
  View.resize(320, 240);
  TFlowChartFrame* Chart = View.FlowChart();
  auto Shown = Create<TFlowChartItemPattern>(nullptr);
  auto Inner = Create<TFlowChartItemPattern>(nullptr);
  Shown->SetParentBox(Chart);
  Shown->UpdateAbsolutePosition({40, 40});
  Inner->SetParentPattern(Shown.get());
  Inner->SetPosition({4000, 4000});
  Testing::Settle();
  TFlowChartPatternItem* Item = View.ItemOf(Shown.get());
  ASSERT_NE(Item, nullptr);
  const QRectF Outline = Item->ShapeRect();
  EXPECT_EQ(Item->shape().boundingRect(), Outline);
  EXPECT_LT(Item->boundingRect().width(), Outline.width() + 16);
  EXPECT_EQ(View.ItemOf(Inner.get())->boundingRect(), View.ItemOf(Inner.get())->ShapeRect());

  const QImage Picture = View.viewport()->grab().toImage();
  const QPoint Corner = View.mapFromScene(Item->mapToScene(Outline.bottomRight()));
  const auto Grey = [&](QPoint APoint) { return qGray(Picture.pixel(APoint)); };
  // The canvas next to each place, on the same row and clear of the shadow (the
  // grid's lines run along rows and columns).
  const auto Darker = [&](QPoint APoint) { return Grey(QPoint(Corner.x() + 40, APoint.y())) - Grey(APoint); };
  EXPECT_GT(Darker(Corner + QPoint(2, 2)), 8) << "no shadow below the corner";
  EXPECT_GT(Darker(Corner + QPoint(-int(Outline.width()) / 2 + 1, 3)), 8) << "no shadow below the edge";
  EXPECT_LT(Darker(Corner + QPoint(-int(Outline.width()) / 2 + 1, 12)), 3) << "the shadow reaches too far";
}

} // namespace
} // namespace Vorlane
