#pragma once
// A viewport on a fake host, on the shared GL context.

#include "Vorlane.GLTestSupport.h"
#include "Vorlane.Platform.FmxObject.h"
#include "Vorlane.Platform.Objects3D.h"
#include "Vorlane.Viewport.h"

#include <cstdint>
#include <memory>

namespace Vorlane::Testing {

/// Counts repaints; always on screen.
class TFakeViewportHost : public IVorlaneViewportHost {
public:
  int Repaints = 0;
  float Ratio = 1;
  bool Showing = true;
  void Repaint() override { ++Repaints; }
  float DevicePixelRatio() const override { return Ratio; }
  bool IsShowing() const override { return Showing; }
};

class TViewportGLTest : public TGLTest {
protected:
  void SetUp() override;
  void TearDown() override;

  /// Renders one frame outside the frame timer.
  void RenderFrame();
  /// A camera at APosition (looking along +Z) becomes the viewport's own camera.
  TCamera* UseOwnCamera(TPoint3D APosition);
  std::uint32_t PixelAt(int AX, int AY) const { return FViewport->Bitmap()->GetPixel(AX, AY); }

  std::unique_ptr<TFmxObject> FRoot;
  TVorlaneViewport* FViewport = nullptr;
  TFakeViewportHost FHost;
};

/// True when every channel of A and B differs by at most ATolerance.
bool SameColor(std::uint32_t A, std::uint32_t B, int ATolerance = 2);

} // namespace Vorlane::Testing
