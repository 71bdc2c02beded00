/*
 * Gives each viewport test a root object that owns a 32×24 viewport attached to a fake host.
 * Teardown frees that tree and resets GL capabilities and masks so the next test starts from the
 * same state.
 */
#include "Vorlane.Rendering.GLTestFixture.h"

#include "Vorlane.Context.GLFunctions.h"

#include <cstdlib>

namespace Vorlane::Testing {

TCamera* TViewportGLTest::UseOwnCamera(TPoint3D APosition) {
  auto* Camera = CreateOwned<TCamera>(FRoot.get());
  Camera->SetParent(FViewport);
  Camera->Position()->SetPoint(APosition);
  FViewport->SetCamera(Camera);
  // Without this the viewport would keep using its design camera instead of the new one.
  FViewport->SetUsingDesignCamera(false);
  return Camera;
}

void TViewportGLTest::SetUp() {
  TGLTest::SetUp();
  FRoot = Create<TFmxObject>(nullptr);
  FViewport = CreateOwned<TVorlaneViewport>(FRoot.get());
  FViewport->SetUseFixedFrameRate(false);
  FViewport->SetSize(32, 24);
  FViewport->SetHost(&FHost);
}

void TViewportGLTest::TearDown() {
  // Freeing the root frees the viewport it owns, before the GL state is reset.
  FRoot.reset();
  FViewport = nullptr;
  for (GLenum Cap : {GL_DEPTH_TEST, GL_BLEND, GL_CULL_FACE, GL_STENCIL_TEST, GL_SCISSOR_TEST}) glDisable(Cap);
  glDepthMask(GL_TRUE);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  TGLTest::TearDown();
}

void TViewportGLTest::RenderFrame() { FViewport->Paint(); }

// Compares all four bytes, alpha included: 0xFF8C1A26 against 0xFF8B1A28 passes with tolerance 3.
bool SameColor(std::uint32_t A, std::uint32_t B, int ATolerance) {
  for (int Shift = 0; Shift < 32; Shift += 8) {
    const int CA = static_cast<int>((A >> Shift) & 0xFF), CB = static_cast<int>((B >> Shift) & 0xFF);
    if (std::abs(CA - CB) > ATolerance) return false;
  }
  return true;
}

} // namespace Vorlane::Testing
