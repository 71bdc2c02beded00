#pragma once
// What a viewport needs of the toolkit widget that shows it. The viewport renders
// into its bitmap; the host paints that bitmap, tells the viewport its size and
// hands it the mouse. The editor's widget implements it; tests use a fake.

#include "Vorlane.Platform.Guardable.h"

namespace Vorlane {

/// Guardable: the viewport holds its host weakly, since the host's owner may free
/// it first (a window closing before the scene it shows).
class IVorlaneViewportHost : public TGuardable {
public:
  virtual ~IVorlaneViewportHost() = default;
  /// Asks the toolkit to paint the viewport soon; the paint calls the viewport's
  /// Paint and then draws its bitmap.
  virtual void Repaint() = 0;
  /// Device pixels per logical pixel of the surface that shows the viewport.
  virtual float DevicePixelRatio() const = 0;
  /// Whether the viewport is on screen (it and every parent visible).
  virtual bool IsShowing() const = 0;
};

} // namespace Vorlane
