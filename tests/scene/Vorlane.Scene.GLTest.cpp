// Scene objects drawn for real into a texture context: a cube seen from outside
// shows its faces, a cube seen from inside shows nothing (its inner faces are
// culled), and the sky box, mirrored on Y, is seen from inside.

#include "Vorlane.Context.GLTestFixture.h"

#include "Vorlane.Camera.h"
#include "Vorlane.Cube.h"
#include "Vorlane.Mesh.h"
#include "Vorlane.Platform.ColorMaterial.h"
#include "Vorlane.Platform.Graphics.h"
#include "Vorlane.Platform.SysUtils.h"
#include "Vorlane.Platform.Objects3D.h"
#include "Vorlane.Scene.QuadDef.h"
#include "Vorlane.SkyBox.h"
#include "Vorlane.Sphere.h"

#include <gtest/gtest.h>

#include <GL/gl.h>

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

TEST_F(TSceneGL, PickingHitsTheNearestObjectUnderThePoint) {
  auto Scene = Create<TDummy>(nullptr);
  auto* Near = CreateOwned<TVorlaneCube>(Scene.get());
  auto* Far = CreateOwned<TVorlaneCube>(Scene.get());
  Near->SetParent(Scene.get());
  Far->SetParent(Scene.get());
  Far->Position()->SetZ(2);  // behind the near cube, seen from -Z
  for (TVorlaneCube* Cube : {Near, Far}) {
    Cube->SetHitTest(true);
    Cube->SetTempContext(FContext.get());
  }
  Scene->SetTempContext(FContext.get());
  auto Camera = Create<TCamera>(nullptr);
  Camera->Position()->SetPoint({0, 0, -4});
  FContext->SetCameraMatrix(Camera->CameraMatrix());

  TVector3D RayPos, RayDir;
  TPoint3D Hit;
  float Nearest = 1e6f;
  EXPECT_EQ(ObjectAtPointEx(Scene.get(), {Size / 2.0f, Size / 2.0f}, RayPos, RayDir, Hit, Nearest), Near);
  EXPECT_NEAR(Hit.Z, -0.5f, 1e-3f);  // the near face, in the cube's own space
  EXPECT_NEAR(Nearest, -0.5f - RayPos.Z, 1e-2f);  // measured from the ray's origin
  Nearest = 1e6f;
  EXPECT_EQ(ObjectAtPointEx(Scene.get(), {0.5f, 0.5f}, RayPos, RayDir, Hit, Nearest), nullptr);
  Near->SetHitTest(false);
  Nearest = 1e6f;
  EXPECT_EQ(ObjectAtPointEx(Scene.get(), {Size / 2.0f, Size / 2.0f}, RayPos, RayDir, Hit, Nearest), Far);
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

// Sky boxes share their programs, and each draws with its own settings: drawn
// in turn, each shows its own colour, also after the other has drawn.
TEST_F(TSceneGL, SkyBoxesSharingAProgramDrawTheirOwnColours) {
  auto Green = Create<TVorlaneSkyBox>(nullptr);
  auto Red = Create<TVorlaneSkyBox>(nullptr);
  Green->SetMode(TVorlaneSkyBoxMode::Blank);
  Green->SetDiffuse(0xFF00FF00);
  Red->SetMode(TVorlaneSkyBoxMode::Blank);
  Red->SetDiffuse(0xFFFF0000);
  for (TVorlaneSkyBox* Sky : {Green.get(), Red.get(), Green.get(), Red.get()}) {
    DrawFrom(*Sky, {0, 0, 0});
    EXPECT_EQ(PixelAt(Centre, Centre), Sky == Green.get() ? 0xFF00FF00u : 0xFFFF0000u);
  }
}

// The sky box makes its material source, but anyone may free it: the sky box
// then makes another, and its settings and drawing go to the new one.
TEST_F(TSceneGL, SkyBoxWhoseMaterialSourceWasFreedMakesAnother) {
  auto Sky = Create<TVorlaneSkyBox>(nullptr);
  Sky->SetMode(TVorlaneSkyBoxMode::Blank);
  Sky->SetDiffuse(0xFF00FF00);
  TVorlaneSkyBoxMaterialSource* First = Sky->SkyMaterialSource();
  ASSERT_NE(First, nullptr);
  delete First;
  EXPECT_EQ(Sky->SkyMaterialSource(), nullptr);
  Sky->SetMode(TVorlaneSkyBoxMode::Blank);
  Sky->SetDiffuse(0xFFFF0000);
  ASSERT_NE(Sky->SkyMaterialSource(), nullptr);
  EXPECT_EQ(Sky->MaterialSource(), Sky->SkyMaterialSource());
  DrawFrom(*Sky, {0, 0, 0});
  EXPECT_EQ(PixelAt(Centre, Centre), 0xFFFF0000u);
  // Freed again, the sky box draws with a new one of the default settings.
  delete Sky->SkyMaterialSource();
  DrawFrom(*Sky, {0, 0, 0});
  EXPECT_NE(Sky->SkyMaterialSource(), nullptr);
}

// The sky takes the context's fog (the black fog colour here, the sky lying
// beyond its end) and shows its own colour whenever the fog is off or not
// allowed, also after a fogged frame.
TEST_F(TSceneGL, SkyBoxFollowsTheFogSetting) {
  auto Sky = Create<TVorlaneSkyBox>(nullptr);
  Sky->SetMode(TVorlaneSkyBoxMode::Blank);
  Sky->SetDiffuse(0xFF00FF00);
  const TVorlaneFogSettings Fog = TVorlaneFogSettings::Create(true, 2, 0, 0.01f, 1);
  const struct {
    bool Fogged, Allowed;
    TAlphaColor Expected;
  } Cases[] = {{true, true, 0xFF000000}, {false, true, 0xFF00FF00}, {true, false, 0xFF00FF00}, {true, true, 0xFF000000}};
  for (const auto& C : Cases) {
    Ctx().SetFog(C.Fogged ? Fog : TVorlaneFogSettings{});
    Sky->SetAllowFog(C.Allowed);
    DrawFrom(*Sky, {0, 0, 0});
    EXPECT_EQ(PixelAt(Centre, Centre), C.Expected) << C.Fogged << C.Allowed;
  }
  Ctx().SetFog(TVorlaneFogSettings{});
}

// A mesh drawn by its vertex group: the parent draws nothing itself, the group
// draws the parent's vertices, and follows them when the parent moves them.
TEST_F(TSceneGL, VertexGroupDrawsItsParentsVertices) {
  auto Material = Create<TColorMaterialSource>(nullptr);
  Material->SetColor(0xFFFF0000);
  TMeshDef Root;
  Testing::BuildQuadWithGroup(Root);
  auto Quad = Create<TVorlaneMesh>(nullptr);
  Quad->LoadFromDefinition(&Root);
  Quad->ApplyMaterialToAll(Material.get());
  ASSERT_EQ(Quad->Meshes().size(), 1u);
  TVorlaneMesh* Group = Quad->Meshes()[0];
  auto Draw = [&] {
    Quad->SetTempContext(FContext.get());
    Group->SetTempContext(FContext.get());
    auto Camera = Create<TCamera>(nullptr);
    Camera->Position()->SetPoint({0, 0, -3});
    ASSERT_TRUE(FContext->BeginScene());
    FContext->Clear({TClearTarget::Color, TClearTarget::Depth}, CBackground, 1, 0);
    FContext->SetCameraMatrix(Camera->CameraMatrix());
    Quad->RenderInternal();
    Group->RenderInternal();
    FContext->EndScene();
  };
  Draw();
  EXPECT_EQ(PixelAt(Centre, Centre), 0xFFFF0000u);
  EXPECT_EQ(PixelAt(0, 0), CBackground);

  std::vector<TPoint3D> Moved = Quad->GetCoordinates();
  for (TPoint3D& P : Moved) P.X += 5;
  Quad->SetCoordinates(Moved);
  Draw();
  EXPECT_EQ(PixelAt(Centre, Centre), CBackground);
}

// A translucent object that writes depth leaves depth test on, depth writes off and
// culling off for what it and the objects after it draw; an opaque one, or one that
// writes no depth, changes nothing beyond the object's own states.
TEST_F(TSceneGL, TranslucentObjectsTurnOffDepthWritesAndCulling) {
  const struct {
    bool Opaque, ZWrite, DepthWrites, Culling;
  } Cases[] = {{false, true, false, false}, {true, true, true, true}, {false, false, false, true}};
  for (const auto& C : Cases) {
    auto Object = Create<TVorlaneControl>(nullptr);
    Object->SetOpaque(C.Opaque);
    Object->SetZWrite(C.ZWrite);
    Object->SetTempContext(FContext.get());
    ASSERT_TRUE(FContext->BeginScene());
    Object->RenderInternal();
    GLboolean DepthWrites = GL_FALSE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &DepthWrites);
    EXPECT_EQ(DepthWrites == GL_TRUE, C.DepthWrites) << C.Opaque << C.ZWrite;
    EXPECT_EQ(glIsEnabled(GL_CULL_FACE) == GL_TRUE, C.Culling) << C.Opaque << C.ZWrite;
    EXPECT_EQ(glIsEnabled(GL_DEPTH_TEST), GL_TRUE) << C.Opaque << C.ZWrite;
    FContext->EndScene();
  }
}

// The camera rig draws its marker only when asked to.
TEST_F(TSceneGL, CameraControllerShowsItsMarkerOnRequest) {
  auto Rig = Create<TVorlaneSmoothCameraController>(nullptr);
  Rig->SetWidth(8);
  Rig->SetHeight(8);
  Rig->SetDepth(8);
  auto Drawn = [&] {
    DrawFrom(*Rig, {0, 0, -6});
    int Count = 0;
    for (std::uint32_t Pixel : ReadPixels()) Count += Pixel != CBackground;
    return Count;
  };
  EXPECT_EQ(Drawn(), 0);
  Rig->SetShowController(true);
  EXPECT_GT(Drawn(), 0);
}

std::unique_ptr<TBitmap> SolidBitmap(int ASize, std::uint32_t AColor) {
  auto Result = std::make_unique<TBitmap>(ASize, ASize);
  for (int Y = 0; Y < ASize; ++Y)
    for (int X = 0; X < ASize; ++X) Result->SetPixel(X, Y, AColor);
  return Result;
}

TEST_F(TSceneGL, SkyBoxUploadsItsFacesIntoTheCubeMap) {
  auto Sky = Create<TVorlaneSkyBox>(nullptr);
  Sky->SetMode(TVorlaneSkyBoxMode::CubeMapSkyBox);
  const auto Face = SolidBitmap(4, 0xFFFFFF00);
  for (int I = 0; I < 6; ++I) Sky->SetTexture(static_cast<TVorlaneCubeMapFace>(I), Face.get());
  DrawFrom(*Sky, {0, 0, 0});
  EXPECT_EQ(PixelAt(Centre, Centre), 0xFFFFFF00u);

  // Faces of different sizes: the upload stops at the first mismatch, once.
  const auto Small = SolidBitmap(2, 0xFFFFFFFF);
  Sky->SetTexture(TVorlaneCubeMapFace::NegativeX, Small.get());
  try {
    DrawFrom(*Sky, {0, 0, 0});
    ADD_FAILURE() << "no exception";
  } catch (const Exception& E) {
    EXPECT_STREQ(E.what(), "All cubemap textures must have equal dimensions! (width 4 <> 2 or height 4 <> 2)");
  }
  FContext->EndScene();
  EXPECT_NO_THROW(DrawFrom(*Sky, {0, 0, 0}));
}

} // namespace
} // namespace Vorlane
