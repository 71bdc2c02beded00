#include "Vorlane.Context.h"
#include "Vorlane.Context.Texturing.h"
#include "Vorlane.Controller.Passes.Deferred.Composite.h"
#include "Vorlane.Controller.Passes.SMStoreDepth.h"
#include "Vorlane.Cube.h"
#include "Vorlane.GoldenImage.h"
#include "Vorlane.Light.h"
#include "Vorlane.Material.Default.Source.h"
#include "Vorlane.Platform.ColorMaterial.h"
#include "Vorlane.Platform.Objects3D.h"
#include "Vorlane.Rendering.GLTestFixture.h"
#include "Vorlane.Renderer.h"
#include "Vorlane.SkyBox.h"
#include "Vorlane.Sphere.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace Vorlane::Testing {

namespace {

/// The preview scene on the framework's own objects: a cube-map sky box, a
/// sphere and a floor in the lit default material, a directional light.
struct TPreviewScene {
  TVorlaneSkyBox* Sky = nullptr;
  TVorlaneLight* Light = nullptr;
  TVorlaneDefaultMaterialSource* BallMaterial = nullptr;
  TVorlaneDefaultMaterialSource* FloorMaterial = nullptr;
};

std::unique_ptr<TBitmap> SkyFace(std::uint32_t AColor);

class TViewportSceneGLTest : public TViewportGLTest {
protected:
  void SetUp() override {
    TViewportGLTest::SetUp();
    FCamera = UseOwnCamera({0, 0, -10});
  }

  TSphere* AddSphere(TFmxObject* AParent, TPoint3D APosition, float AScale) {
    auto* Sphere = CreateOwned<TSphere>(FRoot.get());
    Sphere->SetParent(AParent);
    Sphere->Position()->SetPoint(APosition);
    Sphere->Scale()->SetPoint({AScale, AScale, AScale});
    Sphere->SetOpaque(true);
    return Sphere;
  }

  TPreviewScene BuildPreviewScene() {
    FViewport->SetSize(64, 48);
    TPreviewScene Scene;
    Scene.Sky = CreateOwned<TVorlaneSkyBox>(FRoot.get());
    Scene.Sky->SetMode(TVorlaneSkyBoxMode::CubeMapSkyBox);
    Scene.Sky->SetSize({100, 100, 100});
    const std::uint32_t Colors[6] = {0xFF4060A0, 0xFF6080C0, 0xFF80A0E0, 0xFF304050, 0xFF506090, 0xFF7090B0};
    for (int I = 0; I < 6; ++I) {
      const std::unique_ptr<TBitmap> Face = SkyFace(Colors[I]);
      Scene.Sky->SetTexture(static_cast<TVorlaneCubeMapFace>(I), Face.get());
    }
    Scene.Sky->SetParent(FViewport);

    Scene.Light = CreateOwned<TVorlaneLight>(FRoot.get());
    Scene.Light->SetLightType(TLightType::Directional);
    Scene.Light->Position()->SetPoint({-6, -8, -6});
    // Local +Z turned down (+Y) and to the right: the light falls from the upper left front.
    Scene.Light->RotationAngle()->SetX(-45);
    Scene.Light->RotationAngle()->SetY(30);
    Scene.Light->SetParent(FViewport);

    const auto NewMaterial = [&](TAlphaColorF ADiffuse) {
      auto* Material = CreateOwned<TVorlaneDefaultMaterialSource>(FRoot.get());
      Material->SetUseLighting(true);
      Material->SetUseSpecular(false);
      Material->SetDiffuseF(ADiffuse);
      Material->SetAmbientF({0.1f, 0.1f, 0.1f, 1});
      return Material;
    };
    Scene.BallMaterial = NewMaterial({0.9f, 0.5f, 0.25f, 1});
    Scene.FloorMaterial = NewMaterial({0.8f, 0.8f, 0.7f, 1});

    auto* Ball = CreateOwned<TVorlaneSphere>(FRoot.get());
    Ball->SetParent(FViewport);
    Ball->SetSubdivisionsAxes(32);
    Ball->SetSubdivisionsHeight(24);
    Ball->SetWidth(4);
    Ball->SetHeight(4);
    Ball->SetDepth(4);
    Ball->SetOpaque(true);
    Ball->SetMaterialSource(Scene.BallMaterial);

    auto* Floor = CreateOwned<TVorlaneCube>(FRoot.get());
    Floor->SetParent(FViewport);
    Floor->Position()->SetPoint({0, 2.1f, 0});
    Floor->SetWidth(8);
    Floor->SetHeight(0.2f);
    Floor->SetDepth(8);
    Floor->SetOpaque(true);
    Floor->SetMaterialSource(Scene.FloorMaterial);
    return Scene;
  }

  /// A shadow map of the scene's light, which both materials read.
  TVorlaneRenderPassSMStoreDepth* AddShadowMap(const TPreviewScene& AScene) {
    auto* Pass = CreateOwned<TVorlaneRenderPassSMStoreDepth>(FViewport, "sm");
    Pass->SetLight(AScene.Light);
    Pass->SetViewport(FViewport);
    for (auto* Material : {AScene.BallMaterial, AScene.FloorMaterial}) {
      Material->SetShadows(true);
      Material->SetShadowMethod(TVorlaneShadowMethod::ShadowMapping);
      Material->SetMainShadowMapPass(Pass);
    }
    return Pass;
  }

  /// The listed objects among AOf, in list order.
  std::vector<TControl3D*> Listed(std::initializer_list<TControl3D*> AOf) {
    std::vector<TControl3D*> Result;
    for (TControl3D* C : FViewport->RenderingList()) {
      if (std::find(AOf.begin(), AOf.end(), C) != AOf.end()) Result.push_back(C);
    }
    return Result;
  }

  TCamera* FCamera = nullptr;
};

/// A face of the golden scene's sky: AColor at the top fading to half at the bottom.
std::unique_ptr<TBitmap> SkyFace(std::uint32_t AColor) {
  auto Face = std::make_unique<TBitmap>(8, 8);
  for (int Y = 0; Y < 8; ++Y) {
    const std::uint32_t Level = static_cast<std::uint32_t>(255 - Y * 16);
    std::uint32_t Pixel = 0xFF000000u;
    for (int Shift = 0; Shift < 24; Shift += 8) Pixel |= (((AColor >> Shift) & 0xFF) * Level / 255) << Shift;
    for (int X = 0; X < 8; ++X) Face->SetPixel(X, Y, Pixel);
  }
  return Face;
}

// The preview scene on the framework's own objects: a cube-map sky box, a sphere
// and a floor in the lit default material, a directional light, through the
// viewport's whole frame (pre-passes, main renderer, composite, FXAA).
TEST_F(TViewportSceneGLTest, PreviewSceneMatchesTheGoldenImage) {
  ASSERT_EQ(FViewport->FXAA(), 1);
  const TPreviewScene Scene = BuildPreviewScene();
  TVorlaneSkyBox* Sky = Scene.Sky;
  RenderFrame();
  ASSERT_EQ(FViewport->RenderingList().front(), Sky);
  auto* C = dynamic_cast<TVorlaneContext*>(FViewport->MainPassRenderer()->SharedContext());
  ASSERT_NE(C, nullptr);
  EXPECT_EQ(C->ShaderLights().size(), 1u);

  const std::string Mismatch = CompareWithGolden(*FViewport->Bitmap(), "preview.png", 8);
  EXPECT_TRUE(Mismatch.empty()) << Mismatch;
  // Beyond the golden image, what the picture must show whatever its details:
  // the side of the ball towards the light is brighter than the far side, and the
  // sky (not the fill colour) lies behind the scene.
  const auto Red = [&](TPoint3D APoint) {
    const TPointF P = FViewport->WorldToScreen(APoint);
    return static_cast<int>((PixelAt(static_cast<int>(P.X), static_cast<int>(P.Y)) >> 16) & 0xFF);
  };
  EXPECT_GT(Red({-1.2f, -1.2f, -1.2f}), Red({1.2f, 1.2f, -1.2f}));
  // The ball's point whose normal points at the light, 2 (the radius) back
  // along the light's direction, has N.L = 1: red 0.9 of the diffuse, 230.
  const TPoint3D Towards = -Scene.Light->GetLightDescription().Direction.Normalize();
  EXPECT_NEAR(Red(Towards * 2), 230, 4);
  EXPECT_FALSE(SameColor(PixelAt(2, 2), FViewport->Color(), 8));
}

// The preview scene with a shadow map of its light, which stands outside what
// the camera sees: the ball's shadow darkens the floor behind it, and the floor
// beyond the shadow keeps the light it has without the map.
TEST_F(TViewportSceneGLTest, PreviewSceneShadowDarkensOnlyTheShadowedFloor) {
  const TPreviewScene Scene = BuildPreviewScene();
  RenderFrame();
  TBitmap Unshadowed(1, 1);
  Unshadowed.Assign(FViewport->Bitmap());
  auto* Pass = AddShadowMap(Scene);
  RenderFrame();
  RenderFrame();
  // Floor points (top at y = 2) the camera sees past the ball, in the ball's
  // shadow or well clear of it.
  const TPoint3D Towards = -Scene.Light->GetLightDescription().Direction.Normalize();
  const TPoint3D Eye{0, 0, -10};
  const auto MissesBall = [](TPoint3D AFrom, TPoint3D ADir, float ARadius) {
    const TPoint3D D = ADir.Normalize();
    const float Along = -AFrom.DotProduct(D);
    return Along < 0 || (AFrom + D * Along).Length() > ARadius;
  };
  int Shadowed = 0, Lit = 0;
  for (float X = -3.5f; X <= 3.5f; X += 0.25f) {
    for (float Z = -3.5f; Z <= 3.5f; Z += 0.25f) {
      const TPoint3D P{X, 2, Z};
      if (!MissesBall(Eye, P - Eye, 2.3f)) continue; // hidden or at the ball's rim
      const TPointF S = FViewport->WorldToScreen(P);
      const int SX = static_cast<int>(S.X), SY = static_cast<int>(S.Y);
      if (SX < 1 || SY < 1 || SX > 62 || SY > 46) continue;
      const int Now = static_cast<int>((PixelAt(SX, SY) >> 8) & 0xFF);
      const int Before = static_cast<int>((Unshadowed.GetPixel(SX, SY) >> 8) & 0xFF);
      // The light is turned 30 deg about y, then 45 deg down about its own x:
      // the floor's top (normal -y) sees N.L = cos 30 x sin 45 = 0.612, green
      // 0.8 x 0.612 of 255, 125, without the map; in the ball's shadow half.
      // (Away from the floor's rim, whose pixels take in the sky.)
      const bool Inner = std::abs(X) <= 3 && Z <= 2;
      if (Inner) {
        EXPECT_NEAR(Before, 125, 3) << "unshadowed " << X << ", " << Z;
      }
      if (!MissesBall(P, Towards, 1.6f)) {
        EXPECT_LT(Now, Before * 3 / 4) << "shadowed " << X << ", " << Z;
        if (Inner) {
          EXPECT_NEAR(Now, 62, 3) << "shadowed " << X << ", " << Z;
        }
        ++Shadowed;
      } else if (MissesBall(P, Towards, 3.2f)) {
        EXPECT_NEAR(Now, Before, 12) << "lit " << X << ", " << Z;
        if (Inner) {
          EXPECT_NEAR(Now, 125, 3) << "lit " << X << ", " << Z;
        }
        ++Lit;
      }
    }
  }
  EXPECT_GT(Shadowed, 0);
  EXPECT_GT(Lit, 10);
  for (auto* Material : {Scene.BallMaterial, Scene.FloorMaterial}) Material->SetMainShadowMapPass(nullptr);
  delete Pass;
}

TEST_F(TViewportSceneGLTest, RenderListPutsSkyBoxesFirstAndSkipsHiddenBranches) {
  auto* A = AddSphere(FViewport, {0, 0, 0}, 1);
  auto* Sky1 = CreateOwned<TVorlaneSkyBox>(FRoot.get());
  Sky1->SetParent(FViewport);
  auto* B = AddSphere(FViewport, {0, 0, 0}, 1);
  auto* BChild = AddSphere(B, {0, 0, 0}, 1);
  auto* Hidden = CreateOwned<TDummy>(FRoot.get());
  Hidden->SetParent(FViewport);
  Hidden->SetVisible(false);
  auto* HiddenChild = AddSphere(Hidden, {0, 0, 0}, 1);
  auto* Sky2 = CreateOwned<TVorlaneSkyBox>(FRoot.get());
  Sky2->SetParent(FViewport);
  auto* C = AddSphere(FViewport, {0, 0, 0}, 1);
  FViewport->UpdateRenderingList();
  EXPECT_EQ(Listed({A, Sky1, B, BChild, Hidden, HiddenChild, Sky2, C}),
            (std::vector<TControl3D*>{Sky2, Sky1, A, B, BChild, Hidden, C}));
  // Inside an update the frame's list stays empty.
  FViewport->BeginUpdate();
  FViewport->UpdateRenderingList();
  EXPECT_TRUE(FViewport->RenderingList().empty());
  FViewport->EndUpdate();
}

TEST_F(TViewportSceneGLTest, ObjectsOutsideTheFrustumAreNotDrawn) {
  int Inside = 0, Outside = 0;
  AddSphere(FViewport, {0, 0, 0}, 1)->OnRender = [&](TObject*, TContext3D*) { ++Inside; };
  AddSphere(FViewport, {500, 0, 0}, 1)->OnRender = [&](TObject*, TContext3D*) { ++Outside; };
  RenderFrame();
  EXPECT_EQ(Inside, 1);
  EXPECT_EQ(Outside, 0);
  // Culling off does not spare a plain 3D object.
  FViewport->SetFrustumCulling(false);
  RenderFrame();
  EXPECT_EQ(Outside, 0);
}

TEST_F(TViewportSceneGLTest, PickingReturnsTheNearestHit) {
  std::vector<std::pair<TObject*, TPointF>> Moves;
  TVector3D MoveRay;
  const auto HandleMouse = [&](TControl3D* AObject) {
    AObject->OnMouseMove = [&](TObject* ASender, bool AShift, float AX, float AY, const TVector3D&, const TVector3D& ARayDir) {
      EXPECT_FALSE(AShift);
      Moves.emplace_back(ASender, TPointF{AX, AY});
      MoveRay = ARayDir;
    };
    return AObject;
  };
  auto* Far = HandleMouse(AddSphere(FViewport, {0, 0, 0}, 2));
  auto* Near = HandleMouse(AddSphere(FViewport, {0, 0, -5}, 1));
  auto* Ignored = HandleMouse(AddSphere(FViewport, {0, 0, -7}, 1));
  Ignored->SetHitTest(false);
  // Nearer still, but with no mouse handler: not picked by the ray cast.
  auto* Deaf = AddSphere(FViewport, {0, 0, -6}, 1);
  RenderFrame();
  EXPECT_EQ(FViewport->RayCastIntersect({16, 12}), Near);
  ASSERT_EQ(Moves.size(), 1u);
  EXPECT_EQ(Moves[0].first, Near);
  EXPECT_EQ(Moves[0].second, (TPointF{16, 12}));
  EXPECT_NEAR(MoveRay.Z, 1, 0.01); // the pick ray looks into the screen
  EXPECT_EQ(FViewport->ObjectAtPoint({16, 12}), Deaf);
  EXPECT_EQ(FViewport->FindTarget({16, 12}), Deaf);
  // Down and up handlers alone make an object pickable too, without a move event.
  Deaf->OnMouseDown = [](TObject*, TMouseButton, bool, float, float, const TVector3D&, const TVector3D&) {};
  EXPECT_EQ(FViewport->RayCastIntersect({16, 12}), Deaf);
  EXPECT_EQ(Moves.size(), 1u);
  Deaf->SetVisible(false);
  Near->SetVisible(false);
  EXPECT_EQ(FViewport->RayCastIntersect({16, 12}), Far);
  EXPECT_EQ(FViewport->ObjectAtPoint({16, 12}), Far);
  EXPECT_EQ(FViewport->RayCastIntersect({0.5f, 0.5f}), nullptr);
  EXPECT_EQ(FViewport->ObjectAtPoint({0.5f, 0.5f}), nullptr);
}

// An object of the scene owned elsewhere (not by the viewport's owner) and freed
// between two frames is not reached by a pick from the previous frame's list.
TEST_F(TViewportSceneGLTest, PickingAfterAnObjectOwnedElsewhereWasFreedSkipsIt) {
  auto Keeper = std::make_unique<TComponent>(nullptr);
  auto* Group = CreateOwned<TDummy>(Keeper.get());
  Group->SetParent(FViewport);
  auto* Far = AddSphere(FViewport, {0, 0, 0}, 2);
  auto* Near = CreateOwned<TSphere>(Keeper.get());
  Near->SetParent(Group);
  Near->Position()->SetPoint({0, 0, -5});
  for (TControl3D* Each : {static_cast<TControl3D*>(Far), static_cast<TControl3D*>(Near)})
    Each->OnMouseDown = [](TObject*, TMouseButton, bool, float, float, const TVector3D&, const TVector3D&) {};
  RenderFrame();
  ASSERT_EQ(FViewport->RayCastIntersect({16, 12}), Near);
  delete Near;
  EXPECT_EQ(FViewport->RayCastIntersect({16, 12}), Far);
  Keeper.reset(); // the group too
  EXPECT_EQ(FViewport->RayCastIntersect({16, 12}), Far);
}

TEST_F(TViewportSceneGLTest, ScreenshotCopiesTheRenderedPicture) {
  AddSphere(FViewport, {0, 0, 0}, 2);
  RenderFrame();
  const auto Shot = FViewport->MakeScreenshot();
  const TBitmap* Picture = FViewport->Bitmap();
  ASSERT_NE(Picture, nullptr);
  ASSERT_EQ(Shot->Width(), Picture->Width());
  ASSERT_EQ(Shot->Height(), Picture->Height());
  EXPECT_TRUE(std::equal(Shot->Bits().begin(), Shot->Bits().end(), Picture->Bits().begin()));
}

TEST_F(TViewportSceneGLTest, ScreenConversionsUseTheCurrentCamera) {
  RenderFrame();
  const TPointF Centre = FViewport->WorldToScreen({0, 0, 0});
  EXPECT_NEAR(Centre.X, 16, 0.01);
  EXPECT_NEAR(Centre.Y, 12, 0.01);
  // Without a camera of its own the viewport converts through the design camera.
  FViewport->SetCamera(nullptr);
  FViewport->SetUsingDesignCamera(true);
  RenderFrame();
  EXPECT_NE(FViewport->CurrentCamera(), nullptr);
  const TPointF Design = FViewport->WorldToScreen({0, 0, 0});
  EXPECT_NEAR(Design.X, 16, 0.01);
}

} // namespace
} // namespace Vorlane::Testing

namespace Vorlane::Testing {
namespace {

TEST_F(TViewportSceneGLTest, CompositeTakesAtMostEightEnabledLights) {
  for (int I = 0; I < 10; ++I) {
    auto* Light = CreateOwned<TLight>(FRoot.get());
    Light->SetParent(FViewport);
    if (I == 3) Light->SetEnabled(false);
  }
  RenderFrame();
  auto* R = dynamic_cast<TCompositeRenderer*>(FViewport->MainPassRenderer());
  ASSERT_NE(R, nullptr);
  const TCompositeShaderData& Data = R->DeferredCompositeCtrl()->Material()->ShaderData();
  EXPECT_EQ(Data.NumberOfLights, 8);
  for (int I = 0; I < 8; ++I) EXPECT_EQ(Data.Lights[static_cast<std::size_t>(I)].Enabled, 1) << I;
}

TEST_F(TViewportSceneGLTest, EmissiveLightIsAddedOnlyWithEmissiveBlur) {
  FViewport->SetFXAA(0);
  FViewport->SetColor(0xFF000000);
  auto* R = dynamic_cast<TCompositeRenderer*>(FViewport->MainPassRenderer());
  ASSERT_NE(R, nullptr);
  // An emissive surface covering the picture: its pixel shader writes the
  // emissive target of the G-buffer.
  const auto Emissive = [&] {
    RenderFrame();
    TVorlaneContext* C = R->VorlaneContext();
    TRenderContext RC = TRenderContext::Create(C, FViewport, {}, {});
    R->BeginMainRenderPass(TMatrix3D::Identity(), 45);
    R->BeginOpaqueRendering();
    R->DefaultFrameBuf()->Clear(TRenderTarget::Color_4, TAlphaColorF{0.5f, 0.5f, 0.5f, 1}, 1, 0, true);
    R->EndOpaqueRendering();
    R->Composite(&RC);
    R->EndMainRenderPass();
    TBitmap Picture(32, 24);
    C->CopyToBitmap(Picture, TRect{0, 0, 32, 24});
    return Picture.GetPixel(16, 12);
  };
  EXPECT_TRUE(SameColor(Emissive(), 0xFF000000)) << std::hex << Emissive();
  FViewport->SetEmissiveBlur(2);
  // Blurred (radial, tone mapped with exposure 1) and added to black.
  const std::uint32_t Lit = Emissive();
  EXPECT_GT(Lit & 0xFF, 0x40u) << std::hex << Lit;
  EXPECT_TRUE(SameColor(Lit, (Lit & 0xFF) * 0x010101u | 0xFF000000u)) << std::hex << Lit;
}

// A frame with nothing translucent, whose composite would only copy the
// albedo, draws its opaque surfaces straight into the picture: the composite
// pass does not run, and the picture is the one it would have made, opaque over
// a half-transparent fill and a half-transparent surface alike.
TEST_F(TViewportSceneGLTest, OpaqueFrameDrawsThePictureWithoutTheCompositePass) {
  FViewport->SetColor(0x80102030);
  auto* Green = CreateOwned<TColorMaterialSource>(FRoot.get());
  Green->SetColor(0x8000FF00);
  AddSphere(FViewport, {0, 0, 0}, 4)->SetMaterialSource(Green);
  auto* R = dynamic_cast<TCompositeRenderer*>(FViewport->MainPassRenderer());
  ASSERT_NE(R, nullptr);
  const auto Picture = [&] {
    RenderFrame();
    RenderFrame();
    return std::vector<std::uint32_t>(FViewport->Bitmap()->Bits().begin(), FViewport->Bitmap()->Bits().end());
  };
  for (int FXAA : {0, 1}) {
    FViewport->SetFXAA(FXAA);
    // Saturating the opaque colour by 1 keeps every colour but needs the pass.
    FViewport->SetSaturation({1, 1.5f, 0});
    const std::uint64_t Before = R->DeferredCompositeCtrl()->FrameCount();
    const std::vector<std::uint32_t> Composited = Picture();
    EXPECT_EQ(R->DeferredCompositeCtrl()->FrameCount(), Before + 2);
    EXPECT_TRUE(SameColor(PixelAt(16, 12), 0xFF00FF00)) << FXAA << " " << std::hex << PixelAt(16, 12);
    EXPECT_TRUE(SameColor(PixelAt(1, 1), 0xFF102030)) << FXAA << " " << std::hex << PixelAt(1, 1);

    FViewport->SetSaturation({0, 1.5f, 0});
    const std::uint64_t Skipped = R->DeferredCompositeCtrl()->FrameCount();
    const std::vector<std::uint32_t> Direct = Picture();
    EXPECT_EQ(R->DeferredCompositeCtrl()->FrameCount(), Skipped) << FXAA;
    ASSERT_EQ(Direct.size(), Composited.size());
    for (std::size_t I = 0; I < Direct.size(); ++I) {
      ASSERT_TRUE(SameColor(Direct[I], Composited[I], 1)) << FXAA << " pixel " << I << " " << std::hex << Direct[I]
                                                          << " " << Composited[I];
    }
  }
}

// A frame without translucent objects skips the translucent phase, but not
// before the targets a translucent object drew into are cleared once.
TEST_F(TViewportSceneGLTest, TranslucentObjectLeavesNoTraceOnceGone) {
  FViewport->SetFXAA(0);
  FViewport->SetSaturation({0, 0, 0});
  FViewport->SetColor(0xFF000000);
  auto* Red = CreateOwned<TColorMaterialSource>(FRoot.get());
  Red->SetColor(0xFFFF0000);
  auto* Glass = AddSphere(FViewport, {0, 0, 0}, 4);
  Glass->SetOpaque(false);
  Glass->SetOpacity(0.5f);
  Glass->SetMaterialSource(Red);
  RenderFrame();
  // Half of pure red over black: 0xFF * 0.5 = 0x80 (0x7F after rounding down).
  const std::uint32_t Seen = PixelAt(16, 12);
  EXPECT_TRUE(SameColor(Seen, 0xFF800000)) << std::hex << Seen;
  Glass->SetVisible(false);
  for (int Frame = 0; Frame < 3; ++Frame) {
    RenderFrame();
    EXPECT_TRUE(SameColor(PixelAt(16, 12), 0xFF000000)) << Frame << " " << std::hex << PixelAt(16, 12);
  }
  // And it shows again when it comes back.
  Glass->SetVisible(true);
  RenderFrame();
  EXPECT_TRUE(SameColor(PixelAt(16, 12), 0xFF800000)) << std::hex << PixelAt(16, 12);
}

// A translucent surface lies over the background by its alpha (the colour's
// alpha times the object's opacity): picture = colour x a + background x (1 - a),
// per channel and whatever the colour, and the translucent saturation (1.5 by
// default) scales the colour away from its luma before it is laid over.
TEST_F(TViewportSceneGLTest, TranslucentColourLiesOverTheBackgroundByItsAlpha) {
  FViewport->SetFXAA(0);
  auto* Paint = CreateOwned<TColorMaterialSource>(FRoot.get());
  auto* Glass = AddSphere(FViewport, {0, 0, 0}, 4);
  Glass->SetOpaque(false);
  Glass->SetMaterialSource(Paint);
  struct TCase {
    TAlphaColor Colour;
    float Opacity;
    TAlphaColor Background;
    float Saturation;
    std::uint32_t Expected;
  };
  const TCase Cases[] = {
      // 0x33, 0x66, 0x99 halved: 25.5, 51, 76.5.
      {0xFF336699, 0.5f, 0xFF000000, 0, 0xFF1A334C},
      // Red at a quarter over blue: 255 x 0.25 = 63.75; blue 255 x 0.75 = 191.25.
      {0xFFFF0000, 0.25f, 0xFF0000FF, 0, 0xFF4000BF},
      // Colour alpha 0x80 (0.502) times opacity 0.5: a = 0.251 over white;
      // green and blue 255 x 0.749 = 191.
      {0x80FF0000, 0.5f, 0xFFFFFFFF, 0, 0xFFFFBFBF},
      // Saturation 1.5 of pure red: luma 0.2125 + 1.5 x 0.7875 = 1.39375 red,
      // 0.2125 x (1 - 1.5) < 0 green and blue; halved over black: 177.7 and 0.
      {0xFFFF0000, 0.5f, 0xFF000000, 1.5f, 0xFFB10000},
  };
  for (const TCase& Case : Cases) {
    Paint->SetColor(Case.Colour);
    Glass->SetOpacity(Case.Opacity);
    FViewport->SetColor(Case.Background);
    FViewport->SetSaturation({0, Case.Saturation, 0});
    RenderFrame();
    EXPECT_TRUE(SameColor(PixelAt(16, 12), Case.Expected))
        << std::hex << Case.Colour << " " << PixelAt(16, 12) << " " << Case.Expected;
    // Outside the sphere the background stays as it is.
    EXPECT_TRUE(SameColor(PixelAt(1, 1), Case.Background)) << std::hex << PixelAt(1, 1);
  }
}

} // namespace
} // namespace Vorlane::Testing

namespace Vorlane::Testing {
namespace {

// A framework light reaches the shaders with its own intensity, ambient and
// attenuation, not with the defaults of a plain light description: the
// context's shader lights hold them, and the lit ball brightens with intensity.
TEST_F(TViewportSceneGLTest, FrameworkLightContributesItsOwnSettings) {
  const TPreviewScene Scene = BuildPreviewScene();
  Scene.Light->SetIntensity(0.25f);
  Scene.Light->SetAmbient({0.5f, 0.25f, 0.125f, 1});
  Scene.Light->SetLinearAttenuation(0.3f);
  RenderFrame();
  auto* C = dynamic_cast<TVorlaneContext*>(FViewport->MainPassRenderer()->SharedContext());
  ASSERT_NE(C, nullptr);
  ASSERT_EQ(C->ShaderLights().size(), 1u);
  const TVorlaneShaderLight& L = C->ShaderLights()[0];
  EXPECT_FLOAT_EQ(L.Intensity, 0.25f);
  EXPECT_FLOAT_EQ(L.Ambient.R, 0.5f);
  EXPECT_FLOAT_EQ(L.Ambient.G, 0.25f);
  EXPECT_FLOAT_EQ(L.Ambient.B, 0.125f);
  EXPECT_FLOAT_EQ(L.LinearAttenuation, 0.3f);

  const TPointF P = FViewport->WorldToScreen({-1.2f, -1.2f, -1.2f});
  const auto Green = [&] { return static_cast<int>((PixelAt(static_cast<int>(P.X), static_cast<int>(P.Y)) >> 8) & 0xFF); };
  Scene.Light->SetAmbient({0, 0, 0, 1});
  RenderFrame();
  const int Dim = Green();
  Scene.Light->SetIntensity(1);
  RenderFrame();
  const int Bright = Green();
  EXPECT_GT(Bright, Dim + 30) << Dim << " -> " << Bright;
  // A plain platform light still arrives through its own description.
  auto* Plain = CreateOwned<TLight>(FRoot.get());
  Plain->SetParent(FViewport);
  RenderFrame();
  ASSERT_EQ(C->ShaderLights().size(), 2u);
  EXPECT_FLOAT_EQ(C->ShaderLights()[1].Intensity, 1);
}

// The picture of a pass (its shadow map) and the viewport's own picture are
// bitmaps anyone may reach: each may drop its texture or be handed another.
// The next frames draw into what the bitmap holds then, so the floor behind the
// ball stays in its shadow (green 62 of the lit 125, see above) and the lit
// floor keeps its light, whichever bitmap went which way.
TEST_F(TViewportSceneGLTest, PictureDroppedOrReplacedByItsBitmapIsDrawnAgain) {
  const TPreviewScene Scene = BuildPreviewScene();
  RenderFrame();
  TBitmap Unshadowed(1, 1);
  Unshadowed.Assign(FViewport->Bitmap());
  auto* Pass = AddShadowMap(Scene);
  // Floor points (top at y = 2) that the camera sees past the ball, in the
  // ball's shadow or well clear of it, with their green without the map.
  const TPoint3D Towards = -Scene.Light->GetLightDescription().Direction.Normalize();
  const TPoint3D Eye{0, 0, -10};
  const auto MissesBall = [](TPoint3D AFrom, TPoint3D ADir, float ARadius) {
    const TPoint3D D = ADir.Normalize();
    const float Along = -AFrom.DotProduct(D);
    return Along < 0 || (AFrom + D * Along).Length() > ARadius;
  };
  struct TFloorPoint {
    TPoint Pixel;
    int Before;
    bool Inner; // away from the floor's rim: 125 lit, 62 in the shadow
  };
  std::vector<TFloorPoint> Shadowed, Lit;
  for (float X = -3.5f; X <= 3.5f; X += 0.25f) {
    for (float Z = -3.5f; Z <= 3.5f; Z += 0.25f) {
      const TPoint3D P{X, 2, Z};
      if (!MissesBall(Eye, P - Eye, 2.3f)) continue;
      const TPointF S = FViewport->WorldToScreen(P);
      const TPoint Pixel{static_cast<int>(S.X), static_cast<int>(S.Y)};
      if (Pixel.X < 1 || Pixel.Y < 1 || Pixel.X > 62 || Pixel.Y > 46) continue;
      const TFloorPoint F{Pixel, static_cast<int>((Unshadowed.GetPixel(Pixel.X, Pixel.Y) >> 8) & 0xFF),
                          std::abs(X) <= 3 && Z <= 2};
      if (!MissesBall(P, Towards, 1.6f)) Shadowed.push_back(F);
      else if (MissesBall(P, Towards, 3.2f)) Lit.push_back(F);
    }
  }
  ASSERT_FALSE(Shadowed.empty());
  ASSERT_GT(Lit.size(), 10u);
  const auto ExpectFloor = [&](const std::string& AWhen) {
    for (const TFloorPoint& F : Shadowed) {
      const int Now = static_cast<int>((PixelAt(F.Pixel.X, F.Pixel.Y) >> 8) & 0xFF);
      EXPECT_LT(Now, F.Before * 3 / 4) << AWhen;
      if (F.Inner) {
        EXPECT_NEAR(Now, 62, 3) << AWhen;
      }
    }
    for (const TFloorPoint& F : Lit) {
      const int Now = static_cast<int>((PixelAt(F.Pixel.X, F.Pixel.Y) >> 8) & 0xFF);
      EXPECT_NEAR(Now, F.Before, 12) << AWhen;
      if (F.Inner) {
        EXPECT_NEAR(Now, 125, 3) << AWhen;
      }
    }
  };
  RenderFrame();
  RenderFrame();
  ExpectFloor("before");

  struct TCase {
    const char* Name;
    bool PassPicture;
    bool Replace;
  };
  for (const TCase& Case : {TCase{"pass picture dropped", true, false}, TCase{"pass picture replaced", true, true},
                            TCase{"viewport picture dropped", false, false},
                            TCase{"viewport picture replaced", false, true}}) {
    SCOPED_TRACE(Case.Name);
    TVorlaneTextureBitmap* Bitmap =
        Case.PassPicture ? Pass->GetFBOTexture() : FViewport->MainPassRenderer()->CompositeTexture();
    ASSERT_NE(Bitmap, nullptr);
    if (Case.Replace) {
      auto Other = TVorlaneTexture::Create();
      Other->Assign(Bitmap);
      Bitmap->SetTextureReference(std::move(Other));
    } else {
      Bitmap->UnsetTextureReference();
    }
    for (int Frame = 0; Frame < 2; ++Frame) {
      ASSERT_NO_THROW(RenderFrame());
      ExpectFloor("frame " + std::to_string(Frame));
    }
  }
  for (auto* Material : {Scene.BallMaterial, Scene.FloorMaterial}) Material->SetMainShadowMapPass(nullptr);
  delete Pass;
}

} // namespace
} // namespace Vorlane::Testing
