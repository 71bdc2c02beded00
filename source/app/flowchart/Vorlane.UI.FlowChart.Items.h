#pragma once
// The graphics items that draw the flow chart's patterns and lines.

#include "Vorlane.Platform.GuardedPtr.h"
#include "Vorlane.UI.FlowChart.Line.h"
#include "Vorlane.UI.FlowChart.Pattern.h"
#include "Vorlane.UI.FlowChart.Types.h"

#include <QGraphicsEllipseItem>
#include <QGraphicsObject>
#include <QGraphicsPathItem>
#include <QPainterPath>
#include <QPen>
#include <QPointer>

namespace Vorlane {

class TFlowChartView;

/// Draws one pattern: its shape, title bar, check box, icon, caption and text.
/// Contained patterns are child items, so they move with their container.
class TFlowChartPatternItem : public QGraphicsObject {
  Q_OBJECT
public:
  TFlowChartPatternItem(TFlowChartView* AView, TFlowChartPattern* APattern);
  TFlowChartPattern* Pattern() const noexcept { return FPattern; }
  void Detach() noexcept { FPattern = nullptr; }
  /// Takes position, size, shadow and look from the pattern.
  void Sync();
  /// The check box's area in item coordinates; empty for patterns without one.
  QRectF CheckBoxRect() const;

  /// The pattern's own outline; the bounding rectangle adds its shadow.
  QRectF ShapeRect() const;
  QRectF boundingRect() const override;
  /// The outline alone: the shadow takes no mouse.
  QPainterPath shape() const override;
  void paint(QPainter* APainter, const QStyleOptionGraphicsItem* AOption, QWidget* AWidget) override;

private:
  void PaintShadow(QPainter* APainter, const QRectF& ABounds) const;
  /// Cleared by the view (Detach) when the canvas reports the pattern hidden, and
  /// reads null once the pattern is freed.
  TGuardedPtr<TFlowChartPattern> FPattern;
  QSizeF FSize;
  bool FShadow = false;
};

class TFlowChartUnlinkItem;

/// Draws one line with its arrowheads; its child is the unlink control. A graphics
/// object, so that the view holds it weakly: the scene frees its items on clear(),
/// and a caller may delete an item the view handed out.
class TFlowChartLineItem : public QGraphicsObject {
  Q_OBJECT
public:
  TFlowChartLineItem(TFlowChartView* AView, TFlowChartLine* ALine);
  TFlowChartLine* Line() const noexcept { return FLine; }
  void Detach() noexcept { FLine = nullptr; }
  /// The unlink control: a child item, made with this one.
  TFlowChartUnlinkItem* Unlinker() const;
  void Sync();
  /// The route and arrowheads, in item coordinates.
  QPainterPath path() const { return FPath; }
  QPen pen() const { return FPen; }
  QRectF boundingRect() const override;
  QPainterPath shape() const override;
  void paint(QPainter* APainter, const QStyleOptionGraphicsItem* AOption, QWidget* AWidget) override;

private:
  QPainterPath FPath;
  QPen FPen;
  /// Cleared by the view (Detach) when the canvas reports the line removed, and
  /// reads null once the line is freed.
  TGuardedPtr<TFlowChartLine> FLine;
};

/// The red circle that edits (left button) or removes (right button) a link.
class TFlowChartUnlinkItem : public QGraphicsEllipseItem {
public:
  TFlowChartUnlinkItem(TFlowChartLineItem* AParent, TFlowChartView* AView);
  /// Sets the tooltip to the line's hint. The patterns' name hooks run here: they
  /// may delete this item (the view's, the caller's to delete), so the view asks only
  /// when the hint is shown, never while lines are redrawn.
  void RefreshHint();

protected:
  void hoverEnterEvent(QGraphicsSceneHoverEvent* AEvent) override;
  void hoverLeaveEvent(QGraphicsSceneHoverEvent* AEvent) override;
  void mousePressEvent(QGraphicsSceneMouseEvent* AEvent) override;
  void mouseReleaseEvent(QGraphicsSceneMouseEvent* AEvent) override;

private:
  /// The view whose scene holds this item; a deferred unlink checks it again.
  QPointer<TFlowChartView> FView;
  /// The parent item, which owns this one.
  TFlowChartLineItem* FLineItem;
};

} // namespace Vorlane
