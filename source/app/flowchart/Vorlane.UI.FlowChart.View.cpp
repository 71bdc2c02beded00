#include "Vorlane.UI.FlowChart.View.h"

#include "Vorlane.UI.FlowChart.Calls.h"
#include "Vorlane.UI.FlowChart.Items.h"
#include "Vorlane.UI.FlowChart.Line.h"
#include "Vorlane.UI.FlowChart.Pattern.h"
#include "Vorlane.UI.FlowChart.Shapes.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QGraphicsScene>
#include <QHelpEvent>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QPainter>
#include <QScrollBar>
#include <QtDebug>

#include <cmath>

namespace Vorlane {

namespace {

Qt::DropAction ToDropAction(TDragOperation AOperation) {
  switch (AOperation) {
  case TDragOperation::None: return Qt::IgnoreAction;
  case TDragOperation::Move: return Qt::MoveAction;
  case TDragOperation::Link: return Qt::LinkAction;
  }
  return Qt::IgnoreAction;
}

quintptr Key(const void* AObject) { return reinterpret_cast<quintptr>(AObject); }

TFlowChartPatternItem* PatternItemOf(QGraphicsItem* AItem) {
  for (QGraphicsItem* I = AItem; I; I = I->parentItem())
    if (auto* P = dynamic_cast<TFlowChartPatternItem*>(I)) return P;
  return nullptr;
}

} // namespace

TFlowChartView::TFlowChartView(QWidget* AParent)
    : QGraphicsView(AParent), FFlowChart(Create<TFlowChartFrame>(nullptr)) {
  setScene(new QGraphicsScene(this));
  setAlignment(Qt::AlignLeft | Qt::AlignTop);
  setRenderHint(QPainter::Antialiasing);
  setAcceptDrops(true);
  setMouseTracking(true);
  setBackgroundBrush(QColor(0x22, 0x22, 0x22));
  resize(640, 480);
  FLogo = new QLabel(viewport());
  FLogo->setFixedSize(80, 80);
  FLogo->setAttribute(Qt::WA_TransparentForMouseEvents);
  PlaceLogo();
  FFlowChart->SetObserver(this);
  UpdateSceneRect();
}

TFlowChartView::~TFlowChartView() {
  // The canvas goes first, without a view to tell.
  FFlowChart->SetObserver(nullptr);
  FFlowChart.reset();
  // Their queued deletes die with this view.
  for (const QPointer<TFlowChartLineItem>& Item : FRemovedLines) delete Item.data();
  FRemovedLines.clear();
}

TFlowChartPatternItem* TFlowChartView::ItemOf(const TFlowChartPattern* APattern) const {
  TFlowChartPatternItem* Item = FPatternItems.value(Key(APattern)).data();
  return Item && Item->Pattern() == APattern ? Item : nullptr;
}

TFlowChartLineItem* TFlowChartView::ItemOf(const TFlowChartLine* ALine) const {
  TFlowChartLineItem* Item = FLineItems.value(Key(ALine)).data();
  return Item && Item->Line() == ALine ? Item : nullptr;
}

TFlowChartPattern* TFlowChartView::PatternAt(QPoint AViewportPoint) const {
  for (QGraphicsItem* Item : items(AViewportPoint))
    if (TFlowChartPatternItem* P = PatternItemOf(Item); P && P->Pattern()) return P->Pattern();
  return nullptr;
}

void TFlowChartView::ReportError(const std::exception& AError) {
  qWarning("flow chart: %s", AError.what());
  // The last act of the view's action that failed. A slot frees the node frame, this
  // view or the canvas through FreeLater.
  const QString Message = QString::fromUtf8(AError.what());
  CallOut({.Event = "ErrorRaised", .Sender = FFlowChart.get()}, [&] { emit ErrorRaised(Message); });
}

// --- mirroring the model ---------------------------------------------------------------------

void TFlowChartView::PatternShown(TFlowChartPattern* APattern) {
  TFlowChartPatternItem* Item = ItemOf(APattern);
  if (!Item) {
    // An item left by a pattern freed without a word, at the same address.
    if (TFlowChartPatternItem* Stale = FPatternItems.take(Key(APattern))) {
      if (Stale->scene()) Stale->scene()->removeItem(Stale);
      Stale->deleteLater();
    }
    Item = new TFlowChartPatternItem(this, APattern);
    FPatternItems.insert(Key(APattern), Item);
  }
  SyncPattern(APattern, Item);
  for (TFlowChartPattern* Child : APattern->VisualChildren()) PatternShown(Child);
}

void TFlowChartView::PatternChanged(TFlowChartPattern* APattern) {
  if (TFlowChartPatternItem* Item = ItemOf(APattern))
    SyncPattern(APattern, Item);
  else if (FPatternItems.contains(Key(APattern)))
    PatternShown(APattern); // its item went with a cleared scene, or the caller deleted it
}

void TFlowChartView::SyncPattern(TFlowChartPattern* APattern, TFlowChartPatternItem* Item) {
  TFlowChartPatternItem* Parent = APattern->ParentPattern() ? ItemOf(APattern->ParentPattern()) : nullptr;
  if (Item->parentItem() != Parent || !Item->scene()) {
    if (Parent)
      Item->setParentItem(Parent);
    else {
      Item->setParentItem(nullptr);
      if (!Item->scene()) scene()->addItem(Item);
    }
  }
  Item->Sync();
  UpdateSceneRect();
}

void TFlowChartView::PatternHidden(TFlowChartPattern* APattern) {
  if (FPressed == APattern) {
    FPressed = nullptr;
    FDragging = false;
  }
  // The patterns drawn inside this one that left the canvas with it go first, found
  // through the patterns rather than the items: once the caller took an item between
  // them, those below it were drawn anew outside it, or not at all yet.
  for (TFlowChartPattern* Child : APattern->VisualChildren())
    if (Child->FlowChart() != FFlowChart.get()) PatternHidden(Child);
  // The pattern may be going: its item reads it null already.
  TFlowChartPatternItem* Item = FPatternItems.take(Key(APattern));
  if (!Item) return;
  Item->Detach();
  // Children that stay on the canvas keep their own items; the patterns drawn inside
  // this one that left the canvas with it lose theirs.
  for (QGraphicsItem* Child : Item->childItems()) {
    auto* ChildItem = dynamic_cast<TFlowChartPatternItem*>(Child);
    TFlowChartPattern* Inner = ChildItem ? ChildItem->Pattern() : nullptr;
    if (Inner && Inner->FlowChart() != FFlowChart.get()) {
      PatternHidden(Inner);
      continue;
    }
    Child->setParentItem(nullptr);
    if (Child->scene() != scene()) scene()->addItem(Child);
  }
  // Out of its parent item too: the parent's own leaving walks its child items, and
  // would take this one for a pattern that stays.
  Item->setParentItem(nullptr);
  if (Item->scene()) Item->scene()->removeItem(Item);
  Item->deleteLater();
}

void TFlowChartView::LineChanged(TFlowChartLine* ALine) {
  TFlowChartLineItem* Item = ItemOf(ALine);
  if (!Item) {
    if (FLineItems.contains(Key(ALine))) LineRemoved(ALine); // left by a line freed without a word
    Item = new TFlowChartLineItem(this, ALine);
    scene()->addItem(Item);
    FLineItems.insert(Key(ALine), Item);
  }
  Item->Sync();
}

void TFlowChartView::LineRemoved(TFlowChartLine* ALine) {
  // The line is going: its item reads it null already.
  const QPointer<TFlowChartLineItem> Item = FLineItems.take(Key(ALine));
  if (!Item) return;
  Item->Detach();
  if (Item->scene()) Item->scene()->removeItem(Item);
  // The removal may run inside an event of the line's own unlink control.
  std::erase_if(FRemovedLines, [](const QPointer<TFlowChartLineItem>& AItem) { return !AItem; });
  FRemovedLines.push_back(Item);
  QMetaObject::invokeMethod(
      this,
      [this, Item] {
        std::erase_if(FRemovedLines,
                      [&](const QPointer<TFlowChartLineItem>& AItem) { return !AItem || AItem == Item; });
        delete Item.data();
      },
      Qt::QueuedConnection);
}

// --- canvas look ---------------------------------------------------------------------------

void TFlowChartView::drawBackground(QPainter* P, const QRectF& ARect) {
  P->fillRect(ARect, QColor(0x22, 0x22, 0x22));
  // The plot grid: a fine line every 16 units, a stronger one every 64.
  for (const auto& [Step, Colour] : {std::pair{16.0, QColor(255, 255, 255, 14)}, std::pair{64.0, QColor(255, 255, 255, 32)}}) {
    P->setPen(QPen(Colour, 0));
    for (double X = std::floor(ARect.left() / Step) * Step; X <= ARect.right(); X += Step)
      P->drawLine(QPointF(X, ARect.top()), QPointF(X, ARect.bottom()));
    for (double Y = std::floor(ARect.top() / Step) * Step; Y <= ARect.bottom(); Y += Step)
      P->drawLine(QPointF(ARect.left(), Y), QPointF(ARect.right(), Y));
  }
}

void TFlowChartView::UpdateSceneRect() {
  QRectF Rect = scene()->itemsBoundingRect();
  Rect = Rect.united(QRectF(QPointF(0, 0), QSizeF(viewport()->size())));
  Rect.setTopLeft(QPointF(0, 0));
  Rect.setBottomRight(Rect.bottomRight() + QPointF(64, 64));
  scene()->setSceneRect(Rect);
  FFlowChart->SetBoxHeight(static_cast<float>(viewport()->height()));
}

void TFlowChartView::PlaceLogo() {
  if (FLogo) FLogo->move(8, std::max(0, viewport()->height() - 88));
}

void TFlowChartView::resizeEvent(QResizeEvent* AEvent) {
  QGraphicsView::resizeEvent(AEvent);
  PlaceLogo();
  UpdateSceneRect();
}

bool TFlowChartView::viewportEvent(QEvent* AEvent) {
  if (AEvent->type() == QEvent::ToolTip) {
    // The hint runs the patterns' name hooks, which may delete the line's items or
    // this view (widgets).
    const QPointer<TFlowChartView> Self(this);
    const QPoint At = static_cast<QHelpEvent*>(AEvent)->pos();
    for (QGraphicsItem* Item : items(At))
      if (auto* Unlinker = dynamic_cast<TFlowChartUnlinkItem*>(Item)) {
        Unlinker->RefreshHint();
        break;
      }
    if (!Self) return true;
  }
  return QGraphicsView::viewportEvent(AEvent);
}

void TFlowChartView::scrollContentsBy(int ADx, int ADy) {
  QGraphicsView::scrollContentsBy(ADx, ADy);
  const QPointF Offset = mapToScene(QPoint(0, 0));
  FFlowChart->SetScrollOffset({static_cast<float>(Offset.x()), static_cast<float>(Offset.y())});
  PlaceLogo();
}

// --- the drag controller ---------------------------------------------------------------------

TDragOperation TFlowChartView::DragOverAt(TObject* ASource, QPoint AViewportPoint) {
  try {
    if (TFlowChartPattern* Target = PatternAt(AViewportPoint)) {
      const QPointF Local = ItemOf(Target)->mapFromScene(mapToScene(AViewportPoint));
      return Target->DragOver(ASource, {static_cast<float>(Local.x()), static_cast<float>(Local.y())});
    }
    return FFlowChart->DragOver(ASource, {static_cast<float>(AViewportPoint.x()), static_cast<float>(AViewportPoint.y())});
  } catch (const std::exception& Error) {
    ReportError(Error);
    return TDragOperation::None;
  }
}

void TFlowChartView::DropAt(TObject* ASource, QPoint AViewportPoint) {
  // A drop runs the patterns' events, which may free this view.
  const QPointer<TFlowChartView> Self(this);
  try {
    if (TFlowChartPattern* Target = PatternAt(AViewportPoint)) {
      const QPointF Local = ItemOf(Target)->mapFromScene(mapToScene(AViewportPoint));
      Target->DragDrop(ASource, {static_cast<float>(Local.x()), static_cast<float>(Local.y())});
    } else {
      FFlowChart->DragDrop(ASource, {static_cast<float>(AViewportPoint.x()), static_cast<float>(AViewportPoint.y())});
    }
  } catch (const std::exception& Error) {
    if (!Self) return;
    FFlowChart->SetIsDragging(false);
    ReportError(Error);
  }
  if (Self) UpdateSceneRect();
}

void TFlowChartView::mousePressEvent(QMouseEvent* AEvent) {
  const QPoint Pos = AEvent->position().toPoint();
  for (QGraphicsItem* Item : items(Pos)) {
    if (dynamic_cast<TFlowChartUnlinkItem*>(Item)) {
      QGraphicsView::mousePressEvent(AEvent);
      return;
    }
  }
  if (TFlowChartPattern* Pattern = PatternAt(Pos)) {
    TFlowChartPatternItem* Item = ItemOf(Pattern);
    const QPointF Local = Item->mapFromScene(mapToScene(Pos));
    auto* WithBox = dynamic_cast<TFlowChartItemPattern*>(Pattern);
    if (WithBox && AEvent->button() == Qt::LeftButton && Item->CheckBoxRect().contains(Local)) {
      WithBox->CheckBox()->SetIsChecked(!WithBox->CheckBox()->IsChecked());
      return;
    }
    if (AEvent->button() == Qt::LeftButton && Pattern->IsDraggable()) {
      FPressed = Pattern;
      FPressPos = Pos;
      FDragging = false;
      AEvent->accept();
      return;
    }
  }
  QGraphicsView::mousePressEvent(AEvent);
}

void TFlowChartView::mouseMoveEvent(QMouseEvent* AEvent) {
  const QPoint Pos = AEvent->position().toPoint();
  if (FPressed && (AEvent->buttons() & Qt::LeftButton)) {
    if (!FDragging) {
      if ((Pos - FPressPos).manhattanLength() < QApplication::startDragDistance()) return;
      FDragging = true;
      FFlowChart->SetIsDragging(false);
      // The drag starts where the pattern was grabbed.
      (void)DragOverAt(FPressed, FPressPos);
    }
    if (!FPressed) return;
    const TDragOperation Operation = DragOverAt(FPressed, Pos);
    viewport()->setCursor(Operation == TDragOperation::None   ? Qt::ForbiddenCursor
                          : Operation == TDragOperation::Link ? Qt::DragLinkCursor
                                                              : Qt::DragMoveCursor);
    return;
  }
  QGraphicsView::mouseMoveEvent(AEvent);
}

void TFlowChartView::mouseReleaseEvent(QMouseEvent* AEvent) {
  if (FPressed) {
    TGuardedPtr<TFlowChartPattern> Source = FPressed;
    const bool Dragging = FDragging;
    FPressed = nullptr;
    FDragging = false;
    viewport()->unsetCursor();
    if (Dragging && AEvent->button() == Qt::LeftButton) DropAt(Source, AEvent->position().toPoint());
    return;
  }
  QGraphicsView::mouseReleaseEvent(AEvent);
}

// --- templates dropped from the palette ------------------------------------------------------

TFlowChartPattern* TFlowChartView::TemplatePatternOf(const QMimeData* AData) const {
  if (!AData || !AData->hasFormat(FlowChartTemplateMimeType)) return nullptr;
  const std::string ID = AData->data(FlowChartTemplateMimeType).toStdString();
  TFlowChartTemplate* Template = FFlowChart->Templates().GetTemplateByID(ID);
  return Template ? Template->Pattern() : nullptr;
}

void TFlowChartView::dragEnterEvent(QDragEnterEvent* AEvent) {
  if (TFlowChartPattern* Prototype = TemplatePatternOf(AEvent->mimeData())) {
    FFlowChart->SetIsDragging(false);
    const TDragOperation Operation = DragOverAt(Prototype, AEvent->position().toPoint());
    AEvent->setDropAction(Operation == TDragOperation::None ? Qt::CopyAction : ToDropAction(Operation));
    AEvent->accept(); // the pointer may still reach a place that takes it
    return;
  }
  AEvent->ignore();
}

void TFlowChartView::dragMoveEvent(QDragMoveEvent* AEvent) {
  TFlowChartPattern* Prototype = TemplatePatternOf(AEvent->mimeData());
  if (!Prototype) {
    AEvent->ignore();
    return;
  }
  const TDragOperation Operation = DragOverAt(Prototype, AEvent->position().toPoint());
  if (Operation == TDragOperation::None) {
    AEvent->ignore();
    return;
  }
  AEvent->setDropAction(ToDropAction(Operation));
  AEvent->accept();
}

void TFlowChartView::dropEvent(QDropEvent* AEvent) {
  TFlowChartPattern* Prototype = TemplatePatternOf(AEvent->mimeData());
  if (!Prototype) {
    AEvent->ignore();
    return;
  }
  DropAt(Prototype, AEvent->position().toPoint());
  AEvent->acceptProposedAction();
}

} // namespace Vorlane
