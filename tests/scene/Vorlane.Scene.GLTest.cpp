// Scene objects drawn for real into a texture context: a cube seen from outside
// shows its faces, a cube seen from inside shows nothing (its inner faces are
// culled), and the sky box, mirrored on Y, is seen from inside.

#include "Vorlane.Context.GLTestFixture.h"

#include "Vorlane.Cube.h"
#include "Vorlane.Platform.ColorMaterial.h"
#include "Vorlane.Platform.Objects3D.h"
#include "Vorlane.SkyBox.h"
#include "Vorlane.Sphere.h"

#include <gtest/gtest.h>

namespace Vorlane {
namespace {

using Testing::TContextGLTest;

constexpr TAlphaColor CBackground = 0xFF0000FF;

class TSceneGL : public TContextGLTest {
protected:
  // Draws AObject seen from a camera at AEye looking along +Z.
  void DrawFrom(TControl3D& AObject, TPoint3D AEye) {
    auto Camera = Create<TCamera>(nullptr);
    Camera->Position()->SetPoint(AEye);
    AObject.SetTempContext(FContext.get());
    ASSERT_TRUE(FContext->BeginScene());
    FContext->Clear({TClearTarget::Color, TClearTarget::Depth}, CBackground, 1, 0);
    FContext->SetCameraMatrix(Camera->CameraMatrix());
    AObject.RenderInternal();
    FContext->EndScene();
    AObject.SetTempContext(nullptr);
  }
  static constexpr int Centre = Size / 2;
};

TEST_F(TSceneGL, CubeShowsItsOutsideOnly) {
  auto Material = Create<TColorMaterialSource>(nullptr);
  Material->SetColor(0xFFFF0000);
  auto Cube = Create<TVorlaneCube>(nullptr);
  Cube->SetMaterialSource(Material.get());
  Cube->SetSubdivisionsWidth(4);

  DrawFrom(*Cube, {0, 0, -3});
  EXPECT_EQ(PixelAt(Centre, Centre), 0xFFFF0000u);
  EXPECT_EQ(PixelAt(0, 0), CBackground);

  // From inside every face turns its back to the camera and is culled.
  Cube->SetWidth(10);
  Cube->SetHeight(10);
  Cube->SetDepth(10);
  DrawFrom(*Cube, {0, 0, 0});
  EXPECT_EQ(PixelAt(Centre, Centre), CBackground);
  EXPECT_EQ(PixelAt(1, 1), CBackground);
}

TEST_F(TSceneGL, SphereShowsItsOutside) {
  auto Material = Create<TColorMaterialSource>(nullptr);
  Material->SetColor(0xFF00FF00);
  auto Sphere = Create<TVorlaneSphere>(nullptr);
  Sphere->SetMaterialSource(Material.get());
  DrawFrom(*Sphere, {0, 0, -3});
  EXPECT_EQ(PixelAt(Centre, Centre), 0xFF00FF00u);
  EXPECT_EQ(PixelAt(0, 0), CBackground);
}

TEST_F(TSceneGL, SkyBoxIsSeenFromInside) {
  auto Sky = Create<TVorlaneSkyBox>(nullptr);
  Sky->SetMode(TVorlaneSkyBoxMode::Blank);
  Sky->SetDiffuse(0xFF00FF00);
  DrawFrom(*Sky, {0, 0, 0});
  for (auto [X, Y] : {std::pair{Centre, Centre}, std::pair{0, 0}, std::pair{Size - 1, Size - 1}})
    EXPECT_EQ(PixelAt(X, Y), 0xFF00FF00u) << X << "," << Y;
  // Turned the other way round the box is seen from inside as well: culling
  // depends on the winding on screen, which the mirroring scale keeps inverted.
  Sky->RotationAngle()->SetY(180);
  DrawFrom(*Sky, {0, 0, 0});
  EXPECT_EQ(PixelAt(Centre, Centre), 0xFF00FF00u);
}

} // namespace
} // namespace Vorlane
