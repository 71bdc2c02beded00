#pragma once
// The widget in which the preview is shown: it paints the viewport's latest picture
// and hands mouse and wheel events to the window.

#include "Vorlane.Editor.PreviewScene.h"

#include <QWidget>

#include <functional>

namespace Vorlane {

class TBitmap;

enum class TViewportMouseButton { Left, Right, Middle, Other };

class TViewportWidget final : public QWidget, public IViewportHost {
public:
  explicit TViewportWidget(QWidget* AParent = nullptr);

  /// Where the picture comes from; called on every paint. Null or an empty
  /// bitmap leaves the area black.
  std::function<const TBitmap*()> PictureSource;

  std::function<void(TViewportMouseButton AButton, float AX, float AY)> OnMouseDown;
  std::function<void(TViewportMouseButton AButton, float AX, float AY)> OnMouseUp;
  /// ALeft: the left button is held.
  std::function<void(bool ALeft, float AX, float AY)> OnMouseMove;
  /// Returns whether the event was handled.
  std::function<bool(int AWheelDelta)> OnMouseWheel;
  /// What to paint over the picture; called on every paint after the picture.
  std::function<TPreviewOverlay()> OverlaySource;
  /// Before each paint reads the picture (a viewport drawing on paints renders then).
  std::function<void()> OnPaint;
  /// The drawing area changed its size.
  std::function<void()> OnResize;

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
