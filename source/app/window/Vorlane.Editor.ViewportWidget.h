#pragma once
// The widget in which the preview is shown: it paints the viewport's latest picture
// and hands mouse and wheel events to the window.

#include "Vorlane.Editor.PreviewScene.h"
#include "Vorlane.Platform.Event.h"
#include "Vorlane.Platform.Guardable.h"

#include <QWidget>

#include <functional>

namespace Vorlane {

class TBitmap;

enum class TViewportMouseButton { Left, Right, Middle, Other };

/// Guardable: its handlers run inside its own Qt events, which go on with the widget;
/// a handler frees it only through FreeLater (or Qt's deleteLater).
class TViewportWidget final : public QWidget, public IViewportHost, public TGuardable {
public:
  explicit TViewportWidget(QWidget* AParent = nullptr);
  ~TViewportWidget() override;

  /// Where the picture comes from; called on every paint. Null or an empty
  /// bitmap leaves the area black.
  TEvent<const TBitmap*()> PictureSource;

  TEvent<void(TViewportMouseButton AButton, float AX, float AY)> OnMouseDown;
  TEvent<void(TViewportMouseButton AButton, float AX, float AY)> OnMouseUp;
  /// ALeft: the left button is held.
  TEvent<void(bool ALeft, float AX, float AY)> OnMouseMove;
  /// Returns whether the event was handled.
  TEvent<bool(int AWheelDelta)> OnMouseWheel;
  /// What to paint over the picture; called on every paint after the picture.
  TEvent<TPreviewOverlay()> OverlaySource;
  /// Before each paint reads the picture (a viewport drawing on paints renders then).
  TEvent<void()> OnPaint;
  /// The drawing area changed its size.
  TEvent<void()> OnResize;

  void RequestRepaint() override;
  double DevicePixelRatio() const override;
  int ClientWidth() const override;
  int ClientHeight() const override;
  bool IsShowing() const override;

protected:
  void paintEvent(QPaintEvent* AEvent) override;
  void resizeEvent(QResizeEvent* AEvent) override;
  void mousePressEvent(QMouseEvent* AEvent) override;
  void mouseReleaseEvent(QMouseEvent* AEvent) override;
  void mouseMoveEvent(QMouseEvent* AEvent) override;
  void wheelEvent(QWheelEvent* AEvent) override;
};

} // namespace Vorlane
