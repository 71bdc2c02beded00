// Whole viewport frames under the options and scenes a user can reach, with the
// picture read back: each case here once broke the frame or put wrong pixels in it.

#include "Vorlane.Camera.h"
#include "Vorlane.Controller.Passes.CustomBlur.h"
#include "Vorlane.Controller.Passes.FXAA.h"
#include "Vorlane.Cube.h"
#include "Vorlane.Platform.ColorMaterial.h"
#include "Vorlane.Platform.FreeLater.h"
#include "Vorlane.Platform.Log.h"
#include "Vorlane.Platform.Objects3D.h"
#include "Vorlane.Rendering.GLTestFixture.h"
#include "Vorlane.Renderer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace Vorlane::Testing {
namespace {

constexpr std::uint32_t Fill = 0xFF102030;
constexpr std::uint32_t Green = 0xFF00FF00;

/// A viewport on a camera at z = -10 looking at the origin, dark blue fill.
class TViewportFrameGLTest : public TViewportGLTest {
protected:
  void SetUp() override {
    TViewportGLTest::SetUp();
    FCamera = UseOwnCamera({0, 0, -10});
    FViewport->SetColor(Fill);
  }

  TColorMaterialSource* Colour(TAlphaColor AColor) {
    auto* Material = CreateOwned<TColorMaterialSource>(FRoot.get());
    Material->SetColor(AColor);
    return Material;
  }

  TVorlaneCube* AddCube(TPoint3D APosition, float ASize, TMaterialSource* AMaterial) {
    auto* Cube = CreateOwned<TVorlaneCube>(FRoot.get());
    Cube->SetParent(FViewport);
    Cube->Position()->SetPoint(APosition);
    Cube->SetWidth(ASize);
    Cube->SetHeight(ASize);
    Cube->SetDepth(ASize);
    Cube->SetOpaque(true);
    Cube->SetMaterialSource(AMaterial);
    return Cube;
  }

  /// The picture's pixel under a point of the scene (screen points are logical).
  std::uint32_t PixelOf(TPoint3D APoint) {
    const TPointF P = FViewport->WorldToScreen(APoint);
    const float Scale = FViewport->ViewportScale();
    return PixelAt(static_cast<int>(P.X * Scale), static_cast<int>(P.Y * Scale));
  }

  /// The whole picture, row by row.
  std::vector<std::uint32_t> Pixels() const {
    const TBitmap* Shown = FViewport->Bitmap();
    std::vector<std::uint32_t> Result;
    for (int Y = 0; Y < Shown->Height(); ++Y)
      for (int X = 0; X < Shown->Width(); ++X) Result.push_back(Shown->GetPixel(X, Y));
    return Result;
  }

  /// Pixels of the picture whose red stands out (fill and green have little).
  int RedPixels() const {
    int Count = 0;
    const TBitmap& Picture = *FViewport->Bitmap();
    for (int Y = 0; Y < Picture.Height(); ++Y) {
      for (int X = 0; X < Picture.Width(); ++X) {
        const std::uint32_t P = Picture.GetPixel(X, Y);
        Count += ((P >> 16) & 0xFF) > 0x80 && ((P >> 8) & 0xFF) < 0x60;
      }
    }
    return Count;
  }

  TCamera* FCamera = nullptr;
};

// On a display scale of 2 the picture has twice the pixels each way, and every
// frame renders, with FXAA off and on.
TEST_F(TViewportFrameGLTest, HighResFramesRenderAtTheDisplayScale) {
  FHost.Ratio = 2;
  FViewport->SetHighRes(true);
  AddCube({0, 0, 0}, 4, Colour(Green));
  for (int FXAA : {0, 1, 3}) {
    SCOPED_TRACE(FXAA);
    FViewport->SetFXAA(FXAA);
    RenderFrame();
    RenderFrame();
    ASSERT_EQ(FViewport->Bitmap()->Width(), 64);
    ASSERT_EQ(FViewport->Bitmap()->Height(), 48);
    EXPECT_TRUE(SameColor(PixelAt(32, 24), Green)) << std::hex << PixelAt(32, 24);
    EXPECT_TRUE(SameColor(PixelAt(1, 1), Fill)) << std::hex << PixelAt(1, 1);
    EXPECT_TRUE(SameColor(PixelAt(62, 46), Fill)) << std::hex << PixelAt(62, 46);
    // The cube's edges lie where the scene puts them at the doubled size.
    EXPECT_TRUE(SameColor(PixelOf({1.5f, 1.5f, -2}), Green)) << std::hex << PixelOf({1.5f, 1.5f, -2});
    EXPECT_TRUE(SameColor(PixelOf({2.6f, 2.6f, -2}), Fill)) << std::hex << PixelOf({2.6f, 2.6f, -2});
  }
  // And back to a scale of 1.
  FViewport->SetHighRes(false);
  RenderFrame();
  ASSERT_EQ(FViewport->Bitmap()->Width(), 32);
  EXPECT_TRUE(SameColor(PixelAt(16, 12), Green)) << std::hex << PixelAt(16, 12);
}

// The design rig's marker (a red and a white wire cube) shows when asked for,
// alone, beside a translucent object and with the rig made opaque.
TEST_F(TViewportFrameGLTest, CameraControllerMarkerShows) {
  FViewport->SetSize(64, 48);
  FViewport->SetFXAA(0);
  FViewport->SetUsingDesignCamera(true);
  auto* Rig = dynamic_cast<TVorlaneSmoothCameraController*>(FViewport->GetDesignCameraController());
  ASSERT_NE(Rig, nullptr);
  Rig->SetWidth(24);
  Rig->SetHeight(24);
  Rig->SetDepth(24);
  RenderFrame();
  EXPECT_EQ(RedPixels(), 0);
  Rig->SetShowController(true);
  RenderFrame();
  EXPECT_GT(RedPixels(), 8) << "alone";
  auto* Glass = AddCube({0, 0, 30}, 2, Colour(Green));
  Glass->SetOpaque(false);
  Glass->SetOpacity(0.5f);
  RenderFrame();
  EXPECT_GT(RedPixels(), 8) << "beside a translucent object";
  Glass->SetVisible(false);
  Rig->SetOpaque(true);
  RenderFrame();
  EXPECT_GT(RedPixels(), 8) << "opaque";
  Rig->SetShowController(false);
  RenderFrame();
  EXPECT_EQ(RedPixels(), 0);
}

// Picking answers what the picture shows: the design rig (a unit box at the
// origin with hit test on) and a plain pivot around an object at the origin
// draw nothing, so the object is picked; the rig's marker, once shown, is.
TEST_F(TViewportFrameGLTest, PickingSkipsWhatDrawsNothing) {
  FViewport->SetSize(64, 48);
  auto* Ball = AddCube({0, 0, 0}, 0.8f, Colour(Green));
  Ball->SetHitTest(true);
  auto* Pivot = CreateOwned<TDummy>(FRoot.get());
  Pivot->SetParent(FViewport);
  Pivot->SetHitTest(true);
  auto* Rig = dynamic_cast<TVorlaneSmoothCameraController*>(FViewport->GetDesignCameraController());
  ASSERT_NE(Rig, nullptr);
  ASSERT_TRUE(Rig->HitTest());
  RenderFrame();
  EXPECT_TRUE(SameColor(PixelAt(32, 24), Green)) << std::hex << PixelAt(32, 24);
  EXPECT_EQ(FViewport->ObjectAtPoint({32, 24}), Ball);
  EXPECT_EQ(FViewport->FindTarget({32, 24}), Ball);
  // Beside the object nothing is there to pick.
  EXPECT_EQ(FViewport->ObjectAtPoint({36, 24}), nullptr);
  Rig->SetShowController(true);
  RenderFrame();
  EXPECT_EQ(FViewport->ObjectAtPoint({32, 24}), Rig);
}

// A mesh without a material, and a copy that lost its material, draw nothing:
// no square in the middle of the picture, nothing at their own places, while
// the mesh with a material beside them draws as before.
TEST_F(TViewportFrameGLTest, MeshWithoutMaterialDrawsNothing) {
  FViewport->SetFXAA(0);
  AddCube({-3, 0, 0}, 2, nullptr);
  auto* Lit = AddCube({3, 0, 0}, 2, Colour(Green));
  auto* Copy = dynamic_cast<TVorlaneCube*>(Lit->Duplicate(FRoot.get(), false));
  ASSERT_NE(Copy, nullptr);
  ASSERT_EQ(Copy->MaterialSource(), nullptr);
  Copy->SetParent(FViewport);
  Copy->Position()->SetPoint({0, -3, 0});
  RenderFrame();
  EXPECT_TRUE(SameColor(PixelOf({3, 0, -1}), Green)) << std::hex << PixelOf({3, 0, -1});
  int Stray = 0;
  for (int Y = 0; Y < 24; ++Y) {
    for (int X = 0; X < 32; ++X) Stray += !SameColor(PixelAt(X, Y), Fill) && !SameColor(PixelAt(X, Y), Green);
  }
  EXPECT_EQ(Stray, 0);
  for (const TPoint3D P : {TPoint3D{0, 0, 0}, TPoint3D{-3, 0, -1}, TPoint3D{0, -3, -1}}) {
    EXPECT_TRUE(SameColor(PixelOf(P), Fill)) << P.X << ", " << P.Y << " " << std::hex << PixelOf(P);
  }
}

// A post blur pass given neither an input pass nor a texture blurs the picture
// the frame shows: every frame renders, flat areas keep their colour and the
// edge of the object softens. It goes on doing so across a resize and at a
// display scale of 2.
TEST_F(TViewportFrameGLTest, PostBlurWithoutInputBlursTheFramePicture) {
  FViewport->SetSize(64, 48);
  FViewport->SetFXAA(0);
  AddCube({0, 0, 0}, 4, Colour(Green));
  auto* Blur = CreateOwned<TVorlaneRenderPassBlur>(FViewport, "blur");
  Blur->SetBlurType(TPassBlurType::FastBlur);
  Blur->SetBlurAmount(1);
  Blur->SetViewport(FViewport);
  const auto Check = [&](int AWidth, int AHeight) {
    for (int Frame = 0; Frame < 2; ++Frame) {
      SCOPED_TRACE(Frame);
      RenderFrame();
      ASSERT_EQ(FViewport->Bitmap()->Width(), AWidth);
      EXPECT_EQ(FViewport->CurrentRenderer(), Blur->Renderer());
      EXPECT_TRUE(SameColor(PixelAt(AWidth / 2, AHeight / 2), Green, 3)) << std::hex << PixelAt(AWidth / 2, AHeight / 2);
      EXPECT_TRUE(SameColor(PixelAt(1, 1), Fill, 3)) << std::hex << PixelAt(1, 1);
      // Across the cube's right edge the colour changes over several pixels.
      int Mixed = 0;
      for (int X = AWidth / 2; X < AWidth; ++X) {
        const std::uint32_t P = PixelAt(X, AHeight / 2);
        Mixed += !SameColor(P, Green, 8) && !SameColor(P, Fill, 8);
      }
      EXPECT_GE(Mixed, 2);
    }
  };
  Check(64, 48);
  FViewport->SetSize(80, 60);
  Check(80, 60);
  FHost.Ratio = 2;
  FViewport->SetHighRes(true);
  Check(160, 120);
  // A texture given to the pass is blurred in place of the picture, and one
  // given later replaces it (a resize has freed the first).
  FViewport->SetHighRes(false);
  Blur->Material()->SetInputTexture(FViewport->MainPassRenderer()->CompositeTextureTexture());
  Check(80, 60);
  FViewport->SetSize(64, 48);
  Blur->Material()->SetInputTexture(FViewport->MainPassRenderer()->CompositeTextureTexture());
  Check(64, 48);
}

// A pass freed while the frame still uses it: the input pass of another blur
// (whose output that blur read), and the pass whose picture the last frame
// showed (its renderer was the viewport's current one). The viewport answers
// and the next frames render.
TEST_F(TViewportFrameGLTest, FreeingAPassTheFrameUses) {
  FViewport->SetSize(64, 48);
  FViewport->SetFXAA(0);
  AddCube({0, 0, 0}, 4, Colour(Green));
  const auto NewBlur = [&](const char* AId) {
    auto* Blur = CreateOwned<TVorlaneRenderPassBlur>(FViewport, AId);
    Blur->SetBlurType(TPassBlurType::FastBlur);
    Blur->SetBlurAmount(1);
    return Blur;
  };
  auto* First = NewBlur("first");
  First->SetViewport(FViewport);
  auto* Second = NewBlur("second");
  Second->SetInputPass(First);
  Second->SetViewport(FViewport);
  RenderFrame();
  delete First;
  RenderFrame();
  EXPECT_TRUE(SameColor(PixelAt(32, 24), Green, 3)) << std::hex << PixelAt(32, 24);
  EXPECT_TRUE(SameColor(PixelAt(1, 1), Fill, 3)) << std::hex << PixelAt(1, 1);
  ASSERT_EQ(FViewport->CurrentRenderer(), Second->Renderer());
  delete Second;
  ASSERT_NE(FViewport->Context(), nullptr);
  EXPECT_EQ(FViewport->Context()->Width(), 64);
  RenderFrame();
  EXPECT_EQ(FViewport->CurrentRenderer(), FViewport->MainPassRenderer());
  EXPECT_TRUE(SameColor(PixelAt(32, 24), Green)) << std::hex << PixelAt(32, 24);
}

// Choosing the renderer type again, the same or the other, keeps every frame
// rendering, at a display scale of 1 and of 2.
// The frame's clock is read again at the frame's end, after the anti-aliasing
// sub-pass drew the picture: a clock that frees that sub-pass there (directly, as
// nothing the call uses, or through FreeLater) ends the frame cleanly with its
// picture, and the next frame, with a sub-pass made anew, is the frame before.
TEST_F(TViewportFrameGLTest, TheClockFreeingTheAntiAliasingAtTheFramesEnd) {
  AddCube({0, 0, 0}, 3, Colour(Green));
  FViewport->SetFXAA(1);
  RenderFrame();
  RenderFrame();
  const std::vector<std::uint32_t> Clean = Pixels();
  for (const bool Later : {false, true}) {
    SCOPED_TRACE(Later ? "through FreeLater" : "directly");
    auto* Renderer = dynamic_cast<TCompositeRenderer*>(FViewport->MainPassRenderer());
    ASSERT_NE(Renderer, nullptr);
    ASSERT_NE(Renderer->FXAACtrl(), nullptr);
    TGuardedPtr<TComponent> SubPass(Renderer->FXAACtrl());
    int Reads = 0;
    bool AliveAtItsRead = false;
    FViewport->TickSource = [&] {
      // The second read is the frame's end.
      if (++Reads == 2 && SubPass != nullptr) {
        if (Later) {
          FreeLater(SubPass.Get());
          AliveAtItsRead = SubPass != nullptr;
        } else {
          delete SubPass.Get();
        }
      }
      return 0.0;
    };
    EXPECT_NO_THROW(RenderFrame());
    EXPECT_EQ(Reads, 2);
    if (Later) {
      EXPECT_TRUE(AliveAtItsRead);
      EXPECT_TRUE(DrainFreeLater());
    }
    EXPECT_EQ(SubPass, nullptr);
    EXPECT_EQ(Pixels(), Clean) << "the clock's frame";
    FViewport->TickSource = [] { return 0.0; };
    RenderFrame();
    EXPECT_EQ(Pixels(), Clean) << "the next frame";
  }
}

TEST_F(TViewportFrameGLTest, RendererTypeChangeKeepsFramesRendering) {
  AddCube({0, 0, 0}, 4, Colour(Green));
  for (const float Ratio : {1.0f, 2.0f}) {
    FHost.Ratio = Ratio;
    FViewport->SetHighRes(true);
    const int W = static_cast<int>(32 * Ratio), H = static_cast<int>(24 * Ratio);
    for (const TRendererType Type :
         {TRendererType::ForwardRenderer, TRendererType::LegacyRenderer, TRendererType::ForwardRenderer}) {
      SCOPED_TRACE(testing::Message() << Ratio << " " << static_cast<int>(Type));
      FViewport->SetRendererType(Type);
      RenderFrame();
      ASSERT_EQ(FViewport->Bitmap()->Width(), W);
      EXPECT_TRUE(SameColor(PixelAt(W / 2, H / 2), Green)) << std::hex << PixelAt(W / 2, H / 2);
      EXPECT_TRUE(SameColor(PixelAt(1, 1), Fill)) << std::hex << PixelAt(1, 1);
    }
  }
}

// Screen points are the control's logical points at any display scale, as the
// mouse gives them: a point of the scene maps to the same screen point at
// scales 1 and 2, picking there finds the object, and the way back lands on
// the same ray.
TEST_F(TViewportFrameGLTest, ScreenConversionsUseLogicalPointsAtAnyScale) {
  auto* Ball = AddCube({2, 1, 0}, 1, Colour(Green));
  Ball->SetHitTest(true);
  RenderFrame();
  const TPointF At1 = FViewport->WorldToScreen({2, 1, -0.5f});
  const TPoint3D Back1 = FViewport->ScreenToWorld(At1);
  FHost.Ratio = 2;
  FViewport->SetHighRes(true);
  RenderFrame();
  const TPointF At2 = FViewport->WorldToScreen({2, 1, -0.5f});
  EXPECT_NEAR(At2.X, At1.X, 0.01);
  EXPECT_NEAR(At2.Y, At1.Y, 0.01);
  EXPECT_EQ(FViewport->ObjectAtPoint(At2), Ball);
  const TPoint3D Back2 = FViewport->ScreenToWorld(At2);
  EXPECT_NEAR(Back2.X, Back1.X, 0.01);
  EXPECT_NEAR(Back2.Y, Back1.Y, 0.01);
  EXPECT_NEAR(Back2.Z, Back1.Z, 0.01);
  EXPECT_TRUE(SameColor(PixelOf({2, 1, -0.5f}), Green)) << std::hex << PixelOf({2, 1, -0.5f});
}

// A proxy is a second view of its source: the source drawn again with the
// proxy's matrix, with the source's bounds and hit test there. A cube of 2 at
// x = -2.5 and its proxy at x = +2.5 before the camera at z = -10 (64 x 48,
// 57.94 / distance pixels a unit): each silhouette holds the front face, 12.9
// pixels square at distance 9 from 9.7 to 22.5 pixels off the centre, and
// lies within that height from 7.9 (the back edge, distance 11) to 22.5: from
// 166 to 188 pixels. A freed source leaves the proxy empty.
TEST_F(TViewportFrameGLTest, ProxyDrawsItsSourceAtItsOwnPlace) {
  FViewport->SetSize(64, 48);
  FViewport->SetFXAA(0);
  auto* Source = AddCube({-2.5f, 0, 0}, 2, Colour(Green));
  auto* Proxy = dynamic_cast<TProxyObject*>(Source->Duplicate(FRoot.get(), true));
  ASSERT_NE(Proxy, nullptr);
  Proxy->SetParent(FViewport);
  Proxy->Position()->SetPoint({2.5f, 0, 0});
  const auto GreenPixels = [&](int AFromX, int AToX) {
    int Count = 0;
    for (int Y = 0; Y < 48; ++Y)
      for (int X = AFromX; X < AToX; ++X) Count += SameColor(PixelAt(X, Y), Green, 8);
    return Count;
  };
  RenderFrame();
  EXPECT_GE(GreenPixels(0, 32), 166 - 8);
  EXPECT_LE(GreenPixels(0, 32), 188 + 8);
  EXPECT_GE(GreenPixels(32, 64), 166 - 8) << "the proxy";
  EXPECT_LE(GreenPixels(32, 64), 188 + 8) << "the proxy";
  EXPECT_TRUE(SameColor(PixelOf({2.5f, 0, -1}), Green)) << std::hex << PixelOf({2.5f, 0, -1});
  // The source still draws at its own place, and the proxy's box is the source's.
  EXPECT_TRUE(SameColor(PixelOf({-2.5f, 0, -1}), Green)) << std::hex << PixelOf({-2.5f, 0, -1});
  const TBoundingBox Box = Proxy->AbsoluteBoundingBox();
  EXPECT_FLOAT_EQ(Box.Left, 1.5f);
  EXPECT_FLOAT_EQ(Box.Right, 3.5f);
  EXPECT_FLOAT_EQ(Box.Near, -1);
  TVector3D Hit;
  ASSERT_TRUE(Proxy->RayCastIntersect({0.8f, 0, -10, 1}, {0, 0, 1, 0}, Hit));
  EXPECT_FLOAT_EQ(Hit.Z, -1);
  // Turned a quarter about y the proxy shows the cube's side: the same square.
  Proxy->RotationAngle()->SetY(90);
  RenderFrame();
  EXPECT_GE(GreenPixels(32, 64), 166 - 8) << "the turned proxy";
  EXPECT_LE(GreenPixels(32, 64), 188 + 8) << "the turned proxy";

  delete Source;
  EXPECT_EQ(Proxy->SourceObject(), nullptr);
  RenderFrame();
  EXPECT_EQ(GreenPixels(0, 64), 0);
}

} // namespace

// A proxy of a proxy shows, and is picked as, the object at the end of its
// chain. Proxies whose chain comes back to one of them (a proxy of itself, two
// proxies of each other) show no object: they draw nothing, nothing picks
// them, and the frame and the picking around them go on. The cube of 2 at
// x = -2.5 before the camera at z = -10 fills the pixel under its centre
// green; the empty places keep the fill.
TEST_F(TViewportFrameGLTest, ProxiesThatShowEachOtherShowNothing) {
  FViewport->SetSize(64, 48);
  FViewport->SetFXAA(0);
  auto* Cube = AddCube({-2.5f, 0, 0}, 2, Colour(Green));
  Cube->SetHitTest(true);
  const auto AddProxy = [&](TPoint3D APosition) {
    auto* Proxy = CreateOwned<TProxyObject>(FRoot.get());
    Proxy->SetParent(FViewport);
    Proxy->Position()->SetPoint(APosition);
    return Proxy;
  };
  // A chain: Outer shows Inner, which shows the cube.
  auto* Inner = AddProxy({0, 2.5f, 0});
  Inner->SetSourceObject(Cube);
  auto* Outer = AddProxy({2.5f, 0, 0});
  Outer->SetSourceObject(Inner);
  RenderFrame();
  for (const TPoint3D At : {TPoint3D{-2.5f, 0, -1}, TPoint3D{0, 2.5f, -1}, TPoint3D{2.5f, 0, -1}})
    EXPECT_TRUE(SameColor(PixelOf(At), Green)) << At.X << "," << At.Y << " " << std::hex << PixelOf(At);
  const TPointF OuterAt = FViewport->WorldToScreen({2.5f, 0, -1});
  EXPECT_EQ(FViewport->ObjectAtPoint(OuterAt), Outer);

  // Loops: the inner proxy shows the outer one, and a third shows itself.
  Inner->SetSourceObject(Outer);
  auto* Self = AddProxy({0, -2.5f, 0});
  Self->SetSourceObject(Self);
  RenderFrame();
  EXPECT_TRUE(SameColor(PixelOf({-2.5f, 0, -1}), Green)) << std::hex << PixelOf({-2.5f, 0, -1});
  for (const TPoint3D At : {TPoint3D{0, 2.5f, 0}, TPoint3D{2.5f, 0, 0}, TPoint3D{0, -2.5f, 0}}) {
    EXPECT_TRUE(SameColor(PixelOf(At), Fill)) << At.X << "," << At.Y << " " << std::hex << PixelOf(At);
    EXPECT_EQ(FViewport->ObjectAtPoint(FViewport->WorldToScreen(At)), nullptr) << At.X << "," << At.Y;
  }
  EXPECT_EQ(FViewport->ObjectAtPoint(FViewport->WorldToScreen({-2.5f, 0, -1})), Cube);
}

// A source moved by its own frame handler while a proxy draws it keeps the
// move: the proxy's borrowed matrix goes back only when nothing moved the
// source meanwhile. The cube of 2 moves from x = -2.5 to y = +2.5 while drawn
// at the proxy's place (x = +2.5); from the next frame on the pixel under its
// new centre is green, its old place keeps the fill and the proxy still shows it.
TEST_F(TViewportFrameGLTest, SourceMovedWhileAProxyDrawsItKeepsTheMove) {
  FViewport->SetSize(64, 48);
  FViewport->SetFXAA(0);
  auto* Proxy = CreateOwned<TProxyObject>(FRoot.get());
  Proxy->SetParent(FViewport);
  Proxy->Position()->SetPoint({2.5f, 0, 0});
  auto* Cube = AddCube({-2.5f, 0, 0}, 2, Colour(Green));
  Proxy->SetSourceObject(Cube);
  bool Moved = false;
  Cube->OnRender = [&](TObject*, TContext3D*) {
    if (Moved || Cube->AbsoluteMatrix().m41 < 1) return; // only as the proxy's view
    Moved = true;
    Cube->Position()->SetPoint({0, 2.5f, 0});
  };
  RenderFrame();
  ASSERT_TRUE(Moved);
  EXPECT_FLOAT_EQ(Cube->AbsolutePosition().X, 0);
  EXPECT_FLOAT_EQ(Cube->AbsolutePosition().Y, 2.5f);
  RenderFrame();
  EXPECT_TRUE(SameColor(PixelOf({0, 2.5f, -1}), Green)) << std::hex << PixelOf({0, 2.5f, -1});
  EXPECT_TRUE(SameColor(PixelOf({-2.5f, 0, -1}), Fill)) << std::hex << PixelOf({-2.5f, 0, -1});
  EXPECT_TRUE(SameColor(PixelOf({2.5f, 0, -1}), Green)) << std::hex << PixelOf({2.5f, 0, -1});
}

} // namespace Vorlane::Testing
