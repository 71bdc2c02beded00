#include "Vorlane.Editor.ViewportWidget.h"

#include "Vorlane.Platform.Graphics.h"

#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QWheelEvent>

namespace Vorlane {

namespace {

TViewportMouseButton ToButton(Qt::MouseButton AButton) {
  switch (AButton) {
  case Qt::LeftButton: return TViewportMouseButton::Left;
  case Qt::RightButton: return TViewportMouseButton::Right;
  case Qt::MiddleButton: return TViewportMouseButton::Middle;
  default: return TViewportMouseButton::Other;
  }
}

} // namespace

TViewportWidget::TViewportWidget(QWidget* AParent) : QWidget(AParent) {
  setObjectName(QStringLiteral("Viewport"));
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMouseTracking(false);
  setMinimumSize(20, 20);
}

void TViewportWidget::RequestRepaint() { update(); }
double TViewportWidget::DevicePixelRatio() const { return devicePixelRatioF(); }
int TViewportWidget::ClientWidth() const { return width(); }
int TViewportWidget::ClientHeight() const { return height(); }
bool TViewportWidget::IsShowing() const { return isVisible(); }

void TViewportWidget::resizeEvent(QResizeEvent*) {
  if (OnResize) OnResize();
}

void TViewportWidget::paintEvent(QPaintEvent*) {
  if (OnPaint) OnPaint();
  QPainter Painter(this);
  const TBitmap* Picture = PictureSource ? PictureSource() : nullptr;
  if (!Picture || Picture->IsEmpty()) {
    Painter.fillRect(rect(), Qt::black);
    return;
  }
  // The bitmap's B, G, R, A bytes are Qt's ARGB32 on a little-endian machine.
  const QImage Image(Picture->Bits().data(), Picture->Width(), Picture->Height(), Picture->Pitch(),
                     QImage::Format_ARGB32);
  Painter.drawImage(rect(), Image);
}

void TViewportWidget::mousePressEvent(QMouseEvent* AEvent) {
  if (OnMouseDown) OnMouseDown(ToButton(AEvent->button()), float(AEvent->position().x()), float(AEvent->position().y()));
  AEvent->accept();
}

void TViewportWidget::mouseReleaseEvent(QMouseEvent* AEvent) {
  if (OnMouseUp) OnMouseUp(ToButton(AEvent->button()), float(AEvent->position().x()), float(AEvent->position().y()));
  AEvent->accept();
}

void TViewportWidget::mouseMoveEvent(QMouseEvent* AEvent) {
  if (OnMouseMove)
    OnMouseMove((AEvent->buttons() & Qt::LeftButton) != 0, float(AEvent->position().x()), float(AEvent->position().y()));
  AEvent->accept();
}

void TViewportWidget::wheelEvent(QWheelEvent* AEvent) {
  const bool Handled = OnMouseWheel && OnMouseWheel(AEvent->angleDelta().y());
  if (Handled) AEvent->accept();
  else AEvent->ignore();
}

} // namespace Vorlane
