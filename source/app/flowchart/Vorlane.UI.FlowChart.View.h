#pragma once
// The Qt face of the flow-chart canvas: a scrolling graphics view over a dark
// background and grid that mirrors a TFlowChartFrame. Patterns are drawn as items
// over the lines; drags inside the scene run through a mouse-drag controller, and
// template prototypes arrive from the palette by a real drag and drop.

#include "Vorlane.Platform.GuardedPtr.h"
#include "Vorlane.UI.FlowChart.Frame.h"

#include <QGraphicsView>
#include <QHash>
#include <QLabel>
#include <QPointer>

#include <memory>
#include <vector>

class QMimeData;

namespace Vorlane {

class TFlowChartPatternItem;
class TFlowChartLineItem;

/// MIME type of a template dragged from the palette; the payload is the template's identifier.
inline constexpr const char* FlowChartTemplateMimeType = "application/x-flowchart-template";

/// The canvas widget: 640 x 480 by default, background $FF222222.
class TFlowChartView : public QGraphicsView, public IFlowChartObserver {
  Q_OBJECT
public:
  explicit TFlowChartView(QWidget* AParent = nullptr);
  ~TFlowChartView() override;

  /// The canvas model this view shows and owns.
  TFlowChartFrame* FlowChart() const noexcept { return FFlowChart.get(); }
  /// Null once the caller freed it.
  QLabel* FlowChartLogo() const noexcept { return FLogo; }

  /// The item drawing APattern, or null.
  TFlowChartPatternItem* ItemOf(const TFlowChartPattern* APattern) const;
  TFlowChartLineItem* ItemOf(const TFlowChartLine* ALine) const;
  /// The topmost pattern under a point of the viewport, or null.
  TFlowChartPattern* PatternAt(QPoint AViewportPoint) const;

  // IFlowChartObserver
  void PatternShown(TFlowChartPattern* APattern) override;
  void PatternChanged(TFlowChartPattern* APattern) override;
  void PatternHidden(TFlowChartPattern* APattern) override;
  void LineChanged(TFlowChartLine* ALine) override;
  void LineRemoved(TFlowChartLine* ALine) override;

  /// Shows a failure of an action that ran from an event of the view.
  void ReportError(const std::exception& AError);

signals:
  /// An action started from the view failed; the text is the exception's.
  void ErrorRaised(const QString& AMessage);

protected:
  void drawBackground(QPainter* APainter, const QRectF& ARect) override;
  void mousePressEvent(QMouseEvent* AEvent) override;
  void mouseMoveEvent(QMouseEvent* AEvent) override;
  void mouseReleaseEvent(QMouseEvent* AEvent) override;
  void dragEnterEvent(QDragEnterEvent* AEvent) override;
  void dragMoveEvent(QDragMoveEvent* AEvent) override;
  void dropEvent(QDropEvent* AEvent) override;
  void resizeEvent(QResizeEvent* AEvent) override;
  void scrollContentsBy(int ADx, int ADy) override;
  /// A tooltip asked at an unlink control fills in its hint first.
  bool viewportEvent(QEvent* AEvent) override;

private:
  TDragOperation DragOverAt(TObject* ASource, QPoint AViewportPoint);
  void DropAt(TObject* ASource, QPoint AViewportPoint);
  TFlowChartPattern* TemplatePatternOf(const QMimeData* AData) const;
  void SyncPattern(TFlowChartPattern* APattern, TFlowChartPatternItem* AItem);
  void UpdateSceneRect();
  void PlaceLogo();

  std::unique_ptr<TFlowChartFrame> FFlowChart;
  // The items by the address of the pattern or line they draw, never read through:
  // an item holds its pattern or line weakly, and an entry counts only while its item
  // still draws what the key names. PatternHidden and LineRemoved take entries out.
  QHash<quintptr, QPointer<TFlowChartPatternItem>> FPatternItems;
  // As FPatternItems. The scene holds the items and frees them on clear(), and the
  // caller may delete one it was handed: an entry reads null then, and the line is
  // drawn anew at its next change. LineRemoved frees the item of a removed line.
  QHash<quintptr, QPointer<TFlowChartLineItem>> FLineItems;
  // Items of removed lines, out of the scene and waiting for their deferred delete;
  // the view frees those still waiting when it goes first, unless the caller did.
  std::vector<QPointer<TFlowChartLineItem>> FRemovedLines;
  /// Owned by the viewport (Qt parent); the caller may free it, and the view then
  /// places no logo.
  QPointer<QLabel> FLogo;

  // The mouse-drag controller: a press on a draggable pattern, then moves past the
  // start distance, make a drag whose source is that pattern. Cleared by
  // PatternHidden when the pattern leaves the canvas, and reads null once it is freed.
  TGuardedPtr<TFlowChartPattern> FPressed;
  QPoint FPressPos;
  bool FDragging = false;
};

} // namespace Vorlane
