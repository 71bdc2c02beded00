/*
 * A palette entry: paints a rounded grey box with the prototype's built-in icon, if it has one,
 * and the template identifier. A left-button press followed by a move past the platform's drag
 * distance starts a drag whose MIME data carries that identifier. FWatch repaints the entry when
 * the prototype is freed, after which the guarded pointer reads null and only the identifier is
 * drawn.
 */
#include "Vorlane.UI.FlowChart.Palette.h"

#include "Vorlane.UI.FlowChart.Icons.h"
#include "Vorlane.UI.FlowChart.Shapes.h"
#include "Vorlane.UI.FlowChart.View.h"
#include "Vorlane.UI.FlowChart.Watch.h"

#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>

namespace Vorlane {

// The watch's callback only schedules a repaint; paintEvent then finds the prototype gone.
TFlowChartPaletteItem::TFlowChartPaletteItem(std::string AID, TFlowChartPattern* APrototype, QWidget* AParent)
    : QWidget(AParent), FID(std::move(AID)), FPrototype(APrototype),
      FWatch(std::make_unique<TFlowChartFreeWatch>([this](TComponent*) { update(); })) {
  setFixedHeight(36);
  setCursor(Qt::OpenHandCursor);
  setToolTip(QString::fromStdString(FID));
  FWatch->Watch(APrototype);
}

TFlowChartPaletteItem::~TFlowChartPaletteItem() = default;

// The caller owns the returned object; mouseMoveEvent hands it to the QDrag.
QMimeData* TFlowChartPaletteItem::CreateMimeData() const {
  auto* Data = new QMimeData;
  Data->setData(FlowChartTemplateMimeType, QByteArray::fromStdString(FID));
  return Data;
}

void TFlowChartPaletteItem::paintEvent(QPaintEvent*) {
  QPainter P(this);
  P.setRenderHint(QPainter::Antialiasing);
  const QRectF Box = QRectF(rect()).adjusted(4, 2, -4, -2);
  QLinearGradient Gradient(Box.topLeft(), Box.bottomLeft());
  Gradient.setColorAt(0, QColor(128, 128, 128));
  Gradient.setColorAt(1, QColor(102, 102, 102));
  P.setPen(Qt::NoPen);
  P.setBrush(Gradient);
  P.drawRoundedRect(Box, 4, 4);
  // Text starts 6 pixels into the box; an icon adds 16 plus a 6 gap, so for a box left of 4 the
  // text starts at 10, or at 32 with an icon.
  float Left = static_cast<float>(Box.left()) + 6;
  if (const auto* Item = dynamic_cast<const TFlowChartItemPattern*>(FPrototype.Get()); Item && Item->Icon()) {
    const TFlowChartImage* Icon = Item->Icon();
    if (Icon->HasBuiltInIcon()) {
      P.drawImage(QRectF(Left, Box.center().y() - 8, 16, 16), FlowChartBuiltInIconImage(Icon->BuiltInIcon()));
      Left += 22;
    }
  }
  P.setPen(Qt::black);
  P.drawText(QRectF(Left, Box.top(), Box.right() - Left - 4, Box.height()), Qt::AlignVCenter | Qt::AlignLeft,
             QString::fromStdString(FID));
}

void TFlowChartPaletteItem::mousePressEvent(QMouseEvent* AEvent) {
  if (AEvent->button() == Qt::LeftButton) {
    FPressed = true;
    FPressPos = AEvent->position().toPoint();
  }
}

void TFlowChartPaletteItem::mouseMoveEvent(QMouseEvent* AEvent) {
  if (!FPressed || !(AEvent->buttons() & Qt::LeftButton)) return;
  if ((AEvent->position().toPoint() - FPressPos).manhattanLength() < QApplication::startDragDistance()) return;
  // Cleared before the drag, so later moves of the same press start no second drag.
  FPressed = false;
  auto* Drag = new QDrag(this);
  Drag->setMimeData(CreateMimeData());
  Drag->setPixmap(grab());
  Drag->setHotSpot(FPressPos);
  Drag->exec(Qt::LinkAction | Qt::MoveAction | Qt::CopyAction, Qt::LinkAction);
}

} // namespace Vorlane
