#include "Vorlane.Editor.ViewportWidget.h"

#include "Vorlane.Platform.Graphics.h"

#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QWheelEvent>
#include <QWindow>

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

QColor ToQColor(std::uint32_t AArgb) {
  return QColor::fromRgba(static_cast<QRgb>(AArgb)); // QRgb is ARGB as well
}

/// The design frame (dashed, one pixel, inset by half a pixel) and, in edit mode,
/// the solid frame inset by 1.5 and the camera text, word-wrapped, left-aligned and
/// centred vertically over the whole area at half opacity.
void PaintOverlay(QPainter& APainter, const QRectF& ARect, const TPreviewOverlay& AOverlay) {
  APainter.setRenderHint(QPainter::Antialiasing, false);
  if (AOverlay.DesignFrame) {
    QPen Pen(ToQColor(AOverlay.DesignFrameColor), 1, Qt::DashLine);
    APainter.setPen(Pen);
    APainter.setBrush(Qt::NoBrush);
    APainter.drawRect(ARect.adjusted(0.5, 0.5, -0.5, -0.5));
  }
  if (!AOverlay.EditFrame) return;
  QPen Pen(ToQColor(AOverlay.EditColor), AOverlay.EditFrameWidth, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin);
  APainter.setPen(Pen);
  APainter.setBrush(Qt::NoBrush);
  APainter.drawRect(ARect.adjusted(1.5, 1.5, -1.5, -1.5));
  APainter.save();
  APainter.setOpacity(0.5);
  APainter.setPen(ToQColor(AOverlay.EditColor));
  APainter.drawText(ARect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, QString::fromStdString(AOverlay.EditText));
  APainter.restore();
}

} // namespace

TViewportWidget::TViewportWidget(QWidget* AParent) : QWidget(AParent) {
  setObjectName(QStringLiteral("Viewport"));
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMouseTracking(false);
  setMinimumSize(20, 20);
}

// The widget's end begins before Qt takes it apart: a handler still running in one
// of its events is named at once.
TViewportWidget::~TViewportWidget() { ForgetWeakReferences(); }

void TViewportWidget::RequestRepaint() { update(); }
double TViewportWidget::DevicePixelRatio() const { return devicePixelRatioF(); }
int TViewportWidget::ClientWidth() const { return width(); }
int TViewportWidget::ClientHeight() const { return height(); }
bool TViewportWidget::IsShowing() const {
  // A minimised window stays "visible" to Qt; so does one whose native window is
  // unmapped or fully covered. Nothing of the picture could be seen then, so the
  // viewport renders nothing.
  if (!isVisible()) return false;
  const QWidget* Top = window();
  if (Top->isMinimized()) return false;
  if (const QWindow* Native = Top->windowHandle(); Native && !Native->isExposed()) return false;
  return !visibleRegion().isEmpty();
}

void TViewportWidget::resizeEvent(QResizeEvent*) { OnResize.Call({.Event = "OnResize", .Sender = this}); }

void TViewportWidget::paintEvent(QPaintEvent*) {
  OnPaint.Call({.Event = "OnPaint", .Sender = this});
  QPainter Painter(this);
  const TBitmap* Picture = nullptr;
  PictureSource.CallInto(Picture, {.Event = "PictureSource", .Sender = this});
  if (!Picture || Picture->IsEmpty()) {
    Painter.fillRect(rect(), Qt::black);
  } else {
    // The bitmap's B, G, R, A bytes are Qt's ARGB32 on a little-endian machine.
    const QImage Image(Picture->Bits().data(), Picture->Width(), Picture->Height(), Picture->Pitch(),
                       QImage::Format_ARGB32);
    Painter.drawImage(rect(), Image);
  }
  if (!OverlaySource) return;
  TPreviewOverlay Overlay;
  OverlaySource.CallInto(Overlay, {.Event = "OverlaySource", .Sender = this});
  PaintOverlay(Painter, QRectF(rect()), Overlay);
}

void TViewportWidget::mousePressEvent(QMouseEvent* AEvent) {
  OnMouseDown.Call({.Event = "OnMouseDown", .Sender = this}, ToButton(AEvent->button()),
                         float(AEvent->position().x()), float(AEvent->position().y()));
  AEvent->accept();
}

void TViewportWidget::mouseReleaseEvent(QMouseEvent* AEvent) {
  OnMouseUp.Call({.Event = "OnMouseUp", .Sender = this}, ToButton(AEvent->button()),
                       float(AEvent->position().x()), float(AEvent->position().y()));
  AEvent->accept();
}

void TViewportWidget::mouseMoveEvent(QMouseEvent* AEvent) {
  OnMouseMove.Call({.Event = "OnMouseMove", .Sender = this}, (AEvent->buttons() & Qt::LeftButton) != 0,
                         float(AEvent->position().x()), float(AEvent->position().y()));
  AEvent->accept();
}

void TViewportWidget::wheelEvent(QWheelEvent* AEvent) {
  bool Handled = false;
  OnMouseWheel.CallInto(Handled, {.Event = "OnMouseWheel", .Sender = this}, AEvent->angleDelta().y());
  if (Handled) AEvent->accept();
  else AEvent->ignore();
}

} // namespace Vorlane
