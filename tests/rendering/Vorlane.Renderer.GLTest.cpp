#include "Vorlane.Controller.Passes.CustomBlur.h"
#include "Vorlane.Controller.Passes.CustomDepth.h"
#include "Vorlane.Controller.Passes.Deferred.Composite.h"
#include "Vorlane.Controller.Passes.EmissiveBlur.h"
#include "Vorlane.Controller.Passes.FXAA.h"
#include "Vorlane.Controller.Passes.Reflection.h"
#include "Vorlane.Context.Buffers.h"
#include "Vorlane.Context.GLFunctions.h"
#include "Vorlane.Context.h"
#include "Vorlane.Cube.h"
#include "Vorlane.Platform.ColorMaterial.h"
#include "Vorlane.Rendering.GLTestFixture.h"
#include "Vorlane.Renderer.h"
#include "Vorlane.SkyBox.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace Vorlane::Testing {
namespace {

using TRendererGLTest = TViewportGLTest;

TEST_F(TRendererGLTest, ViewportShowsItsFillColourThroughCompositeAndFXAA) {
  FViewport->SetColor(0xFFFF0000);
  RenderFrame();
  ASSERT_NE(FViewport->Bitmap(), nullptr);
  EXPECT_EQ(FViewport->Bitmap()->Width(), 32);
  EXPECT_EQ(FViewport->Bitmap()->Height(), 24);
  for (auto [X, Y] : {std::pair{0, 0}, {31, 23}, {16, 12}}) EXPECT_TRUE(SameColor(PixelAt(X, Y), 0xFFFF0000)) << X;
  auto* Main = dynamic_cast<TCompositeRenderer*>(FViewport->MainPassRenderer());
  ASSERT_NE(Main, nullptr);
  // With FXAA on, the picture shown is the FXAA pass's.
  EXPECT_EQ(FViewport->CurrentRenderer(), Main->FXAACtrl()->Renderer());
  FViewport->SetFXAA(0);
  FViewport->SetColor(0xFF00FF00);
  RenderFrame();
  EXPECT_EQ(FViewport->CurrentRenderer(), Main);
  EXPECT_TRUE(SameColor(PixelAt(5, 5), 0xFF00FF00));
}

TEST_F(TRendererGLTest, ForwardRendererBuildsItsGBufferAndSubPasses) {
  auto* R = dynamic_cast<TForwardRenderer*>(FViewport->MainPassRenderer());
  ASSERT_NE(R, nullptr);
  EXPECT_EQ(R->Size(), (TPoint{32, 24}));
  ASSERT_NE(R->AlbedoTexture(), nullptr);
  const struct {
    TTexture* Texture;
    TPixelFormatEx Components;
    float Scale;
  } Cases[] = {{R->AlbedoTexture(), TPixelFormatEx::RGBA8, 1},   {R->TranslucentAlbedoTexture(), TPixelFormatEx::RGBA16F, 1},
               {R->AlphaTexture(), TPixelFormatEx::R16F, 1},     {R->PositionTexture(), TPixelFormatEx::RGBA16F, 1},
               {R->NormalsTexture(), TPixelFormatEx::RGB16F, 1}, {R->EmissiveTexture(), TPixelFormatEx::RGB8, 0.25f}};
  for (const auto& C : Cases) {
    auto* T = dynamic_cast<TVorlaneTexture*>(C.Texture);
    ASSERT_NE(T, nullptr);
    EXPECT_EQ(T->Components(), C.Components);
    EXPECT_EQ(T->Width(), 32);
    EXPECT_EQ(T->TextureScale(), C.Scale);
  }
  EXPECT_EQ(R->DefaultFrameBuf()->GetTextureByRenderTarget(TRenderTarget::Color_1), R->AlphaTexture());
  EXPECT_EQ(R->TranslucentBuf()->GetTextureByRenderTarget(TRenderTarget::Color_0), R->TranslucentAlbedoTexture());
  ASSERT_NE(R->DeferredCompositeCtrl(), nullptr);
  EXPECT_EQ(R->DeferredCompositeCtrl()->Renderer(), R);
  EXPECT_EQ(R->EmissiveBlurCtrl() != nullptr, true);
  ASSERT_NE(R->FXAACtrl(), nullptr);
  EXPECT_EQ(R->FXAACtrl()->GetInputPass(), R->DeferredCompositeCtrl());
  EXPECT_NE(R->SharedContext(), nullptr);
  EXPECT_EQ(R->VorlaneContext()->TranslucentDistance(), 10.0f);

  // A resize to the same size and scale rebuilds nothing.
  TTexture* Albedo = R->AlbedoTexture();
  R->Resize({32, 24}, 1.0f);
  EXPECT_EQ(R->AlbedoTexture(), Albedo);
  R->Resize({40, 24}, 1.0f);
  EXPECT_EQ(R->SharedContext()->Width(), 40);
}

TEST_F(TRendererGLTest, SettersClamp) {
  auto* R = dynamic_cast<TCompositeRenderer*>(FViewport->MainPassRenderer());
  ASSERT_NE(R, nullptr);
  R->SetEmissiveBlur(20);
  EXPECT_EQ(R->EmissiveBlur(), 15);
  R->SetEmissiveBlur(-3);
  EXPECT_EQ(R->EmissiveBlur(), 0);
  R->SetFXAA(9);
  EXPECT_EQ(R->FXAA(), 8);
  EXPECT_EQ(R->FXAACtrl()->Iterations(), 8);
  R->SetTranslucentDistance(0.5f);
  EXPECT_EQ(R->TranslucentDistance(), 1.0f);
  R->SetTranslucentDistance(50000);
  EXPECT_EQ(R->TranslucentDistance(), 10000.0f);
  R->SetGlobalIllumDetail(9);
  EXPECT_EQ(R->GlobalIllumDetail(), 7);
  R->SetShadowStrength(-1);
  EXPECT_EQ(R->ShadowStrength(), 0.0f);
}

TEST_F(TRendererGLTest, RendererWithoutOwnerHasNoContextUntilApplied) {
  auto R = TRenderer::Create<TForwardRenderer>("free", nullptr, {});
  EXPECT_EQ(R->Size(), (TPoint{64, 64}));
  EXPECT_EQ(R->Scale(), 1.0f);
  EXPECT_EQ(R->SharedContext(), nullptr);
  EXPECT_FALSE(R->BeginOpaqueRendering());
  EXPECT_FALSE(R->BeginTranslucentRendering());
  R->Apply();
  EXPECT_NE(R->SharedContext(), nullptr);
}

TEST_F(TRendererGLTest, CompositeMergesOpaqueAndWeightedTranslucentColour) {
  FViewport->SetFXAA(0);
  FViewport->SetSaturation({0, 0, 0});
  FViewport->SetColor(0xFFFF0000);
  auto* R = dynamic_cast<TCompositeRenderer*>(FViewport->MainPassRenderer());
  ASSERT_NE(R, nullptr);
  // Translucent surfaces summed colour (0.2, 0.4, 0.6) with weight 2 and covered half the pixel.
  // Also when the renderer was told nothing translucent would come and drew
  // the opaque phase straight into the picture.
  RenderFrame();
  for (bool Expected : {true, false}) {
    TVorlaneContext* C = R->VorlaneContext();
    TRenderContext RC = TRenderContext::Create(C, FViewport, {}, {});
    R->BeginMainRenderPass(TMatrix3D::Identity(), 45);
    R->SetTranslucentExpected(Expected);
    ASSERT_TRUE(R->BeginOpaqueRendering());
    EXPECT_EQ(R->OpaqueDrawsPicture(), !Expected);
    R->EndOpaqueRendering();
    TFrameBufferObject* Translucent = R->TranslucentBuf();
    Translucent->Bind(C);
    Translucent->Clear(TRenderTarget::Color_0, TAlphaColorF{0.2f, 0.4f, 0.6f, 2.0f}, 1, 0, true);
    Translucent->Clear(TRenderTarget::Color_1, TAlphaColorF{0.5f, 0, 0, 0}, 1, 0, true);
    Translucent->Unbind(C);
    R->Composite(&RC);
    R->EndMainRenderPass();
    TBitmap Picture(32, 24);
    C->CopyToBitmap(Picture, TRect{0, 0, 32, 24});
    // Red x (1 - 0.5) + (0.1, 0.2, 0.3) x 0.5, alpha 1.
    EXPECT_TRUE(SameColor(Picture.GetPixel(3, 3), 0xFF8C1A26, 3))
        << Expected << " " << std::hex << Picture.GetPixel(3, 3);
  }
}

TEST_F(TRendererGLTest, PostBlurPassChainsAfterTheMainPass) {
  FViewport->SetColor(0xFF3366CC);
  auto* Blur = CreateOwned<TVorlaneRenderPassBlur>(FViewport, "blur");
  Blur->SetBlurType(TPassBlurType::FastBlur);
  EXPECT_EQ(Blur->Iterations(), 2);
  Blur->SetIterations(5);
  EXPECT_EQ(Blur->Iterations(), 5);
  Blur->SetBlurType(TPassBlurType::RadialBlur);
  EXPECT_EQ(Blur->Iterations(), 1);
  Blur->SetIterations(5);
  EXPECT_EQ(Blur->Iterations(), 1);
  Blur->SetBlurType(TPassBlurType::FastBlur);
  Blur->SetViewport(FViewport);
  auto* Main = FViewport->MainPassRenderer();
  Blur->Material()->SetInputTexture(Main->CompositeTextureTexture());
  RenderFrame();
  EXPECT_EQ(FViewport->CurrentRenderer(), Blur->Renderer());
  // A flat picture stays flat under a blur whose weights sum to one.
  EXPECT_TRUE(SameColor(PixelAt(10, 10), 0xFF3366CC, 3)) << std::hex << PixelAt(10, 10);
  EXPECT_EQ(Blur->FrameCount(), 1u);
  Blur->SkipRendering();
  RenderFrame();
  EXPECT_EQ(Blur->FrameCount(), 2u);
  EXPECT_FALSE(Blur->RenderingSkipped());
}

TEST_F(TRendererGLTest, FXAAKeepsAFlatPictureOverSeveralIterations) {
  FViewport->SetColor(0xFF408020);
  FViewport->SetFXAA(3);
  RenderFrame();
  RenderFrame();
  EXPECT_TRUE(SameColor(PixelAt(7, 9), 0xFF408020)) << std::hex << PixelAt(7, 9);
}

// A rectangle drawn with blending adds to what its target holds: the target is
// cleared first, so frames do not add up (the clear is left out only where the
// rectangle overwrites every pixel).
TEST_F(TRendererGLTest, BlendedPassRectanglesStartFromClearedTargets) {
  auto* Main = dynamic_cast<TCompositeRenderer*>(FViewport->MainPassRenderer());
  ASSERT_NE(Main, nullptr);
  const TBlendSetting Add = TBlendSetting::Create(true, TBlendEquationFunc::befAdd, TBlendFactor::bfOne,
                                                  TBlendFactor::bfOne, TBlendFactor::bfOne, TBlendFactor::bfOne);
  FViewport->SetColor(0xFF402010);
  for (TVorlaneRenderPassController* Pass :
       {static_cast<TVorlaneRenderPassController*>(Main->DeferredCompositeCtrl()),
        static_cast<TVorlaneRenderPassController*>(Main->FXAACtrl())}) {
    const TBlendSetting Saved = Pass->Blendings()[0];
    Pass->SetBlending(0, Add);
    RenderFrame();
    RenderFrame();
    EXPECT_TRUE(SameColor(PixelAt(5, 5), 0xFF402010)) << Pass->Id() << " " << std::hex << PixelAt(5, 5);
    Pass->SetBlending(0, Saved);
  }
}

TEST_F(TRendererGLTest, ControllerDefaultsAndRenderingSize) {
  auto* Pass = CreateOwned<TVorlaneRenderPassController>(FViewport, "pre");
  EXPECT_EQ(Pass->_Type(), TRenderPassType::Pre);
  EXPECT_EQ(Pass->Method(), TRenderPassMethod::RenderListToFBO);
  EXPECT_EQ(Pass->RendererType(), TRendererType::ForwardRenderer);
  EXPECT_EQ(Pass->RendererFlags(), (TRendererFlags{TRendererFlag::IgnoreEmissiveBlur, TRendererFlag::IgnoreGlobalIllum}));
  EXPECT_EQ(Pass->Iterations(), 1);
  EXPECT_TRUE(Pass->GetEnabled());
  ASSERT_NE(Pass->Renderer(), nullptr);
  Pass->SetScaleViewportSize(true);
  Pass->SetViewportScale(0.5f);
  EXPECT_EQ(Pass->ComputeRenderingSize(nullptr, 801, 600), (TPoint{400, 300}));
  Pass->SetScaleViewportSize(false);
  const TContext3D* Shared = Pass->Renderer()->SharedContext();
  EXPECT_EQ(Pass->ComputeRenderingSize(nullptr, 0, 600), (TPoint{Shared->Width(), Shared->Height()}));
  Pass->SetMethod(TRenderPassMethod::RenderListToFBO);
  try {
    Pass->RenderToContext(nullptr, nullptr, TRect{0, 0, 4, 4}, {0, 0});
    ADD_FAILURE() << "no exception";
  } catch (const Exception& E) {
    EXPECT_STREQ(E.what(), "TRenderPassMethod.RenderListToFBO failed - unsupported for rendering branch");
  }
  Pass->SetOverwriteViewportSize(true);
  Pass->SetViewportSize({512, 0}); // too small for a target: the renderer keeps its size
  EXPECT_EQ(Pass->Renderer()->Size().X, Shared->Width());
  const TMatrix3D P = Pass->GetProjectionMatrix();
  EXPECT_FLOAT_EQ(P.m11, P.m22); // aspect 1
}

/// A pass that counts the renderers it makes.
class TCountingPass : public TVorlaneRenderPassController {
  VORLANE_CLASS(TCountingPass, TVorlaneRenderPassController)
public:
  using TVorlaneRenderPassController::TVorlaneRenderPassController;
  int Renderers = 0;
  void CreateRenderer() override {
    ++Renderers;
    TVorlaneRenderPassController::CreateRenderer();
  }
};
VORLANE_DEFINE_CLASS(TCountingPass, "Vorlane.Tests") {}

TEST_F(TRendererGLTest, APassOnAViewportMakesOneRendererAndAppliesIt) {
  // Every pass the main renderer needs is made at each resize: a renderer made and
  // thrown away at once costs its targets.
  auto* Pass = CreateOwned<TCountingPass>(FViewport, "pre");
  EXPECT_EQ(Pass->Renderers, 1);
  ASSERT_NE(Pass->Renderer(), nullptr);
  ASSERT_NE(Pass->Renderer()->SharedContext(), nullptr);
  EXPECT_EQ(Pass->Renderer()->Size(), (TPoint{32, 24}));
  // Resetting it still makes it anew.
  Pass->ResetRenderer();
  EXPECT_EQ(Pass->Renderers, 2);
}

TEST_F(TRendererGLTest, RegisteredPassChangesItsIdInTheContext) {
  auto* Pass = CreateOwned<TVorlaneRenderPassBlur>(FViewport, "first");
  Pass->SetViewport(FViewport);
  auto* C = dynamic_cast<TVorlaneContext*>(FViewport->Context());
  ASSERT_NE(C, nullptr);
  ASSERT_NE(C->RenderPasses(), nullptr);
  EXPECT_NE(C->RenderPasses()->Find("first"), nullptr);
  Pass->SetId("second");
  EXPECT_EQ(C->RenderPasses()->Find("first"), nullptr);
  EXPECT_NE(C->RenderPasses()->Find("second"), nullptr);
  Pass->SetViewport(nullptr);
  EXPECT_EQ(C->RenderPasses()->Find("second"), nullptr);
  EXPECT_EQ(FViewport->RenderPassCount(), 0);
}

// A phase whose begin raises part-way (here at a GL error left pending before
// it) leaves the main context as it found it: no buffer of its own on the
// stack, no scene open, no translucent flag; the main pass that began before it
// still ends. Each renderer, each phase.
TEST_F(TRendererGLTest, PhaseBeginThatRaisesLeavesTheContextAsItFoundIt) {
  for (const TRendererType Type : {TRendererType::ForwardRenderer, TRendererType::LegacyRenderer}) {
    FViewport->SetRendererType(Type);
    TRenderer* R = FViewport->MainPassRenderer();
    TVorlaneContext* C = R->VorlaneContext();
    ASSERT_NE(C, nullptr);
    for (const bool Translucent : {false, true}) {
      SCOPED_TRACE(std::string(Type == TRendererType::ForwardRenderer ? "forward" : "legacy") +
                   (Translucent ? ", translucent" : ", opaque"));
      R->BeginMainRenderPass(TMatrix3D::Identity(), 45);
      const std::vector<TFrameBufferObject*> Stack = C->FrameBufferStack();
      const int Scenes = C->BeginSceneCount();
      glEnable(0x1234);
      EXPECT_ANY_THROW(Translucent ? R->BeginTranslucentRendering() : R->BeginOpaqueRendering());
      TakeGLDebugErrors();
      EXPECT_EQ(C->FrameBufferStack(), Stack);
      EXPECT_EQ(C->BeginSceneCount(), Scenes);
      EXPECT_FALSE(C->TranslucentRendering());
      R->EndMainRenderPass();
      EXPECT_EQ(C->BeginSceneCount(), 0);
      EXPECT_TRUE(C->FrameBufferStack().empty());
    }
  }
}

// What makes a renderer's context anew, called on the renderer itself.
struct TRendererRoute {
  const char* Name;
  std::function<void(TRenderer*)> Take;
};
const TRendererRoute RendererRoutes[] = {
    {"rebuild", [](TRenderer* R) { R->Rebuild(R->Size(), R->Scale()); }},
    {"resize", [](TRenderer* R) { R->Resize({20, 16}, 1); }},
    {"set size", [](TRenderer* R) { R->SetSize({24, 20}); }},
    {"set scale", [](TRenderer* R) { R->SetScale(2); }},
};

// A pass listed in the viewport's context draws on its renderer's context as it
// is at the frame, and the viewport draws on its own renderer's: a renderer made
// anew by its own public calls leaves nothing drawing through the context it
// freed, and is ready to draw again. A red cube stays red in the middle of the
// blue fill, through a post pass that draws the scene again.
TEST_F(TRendererGLTest, RendererMadeAnewByItsOwnCallsKeepsDrawing) {
  FViewport->SetColor(0xFF3366CC);
  UseOwnCamera({0, 0, -10});
  auto* Red = CreateOwned<TColorMaterialSource>(FRoot.get());
  Red->SetColor(0xFFFF0000);
  auto* Cube = CreateOwned<TVorlaneCube>(FRoot.get());
  Cube->SetWidth(4);
  Cube->SetHeight(4);
  Cube->SetDepth(4);
  Cube->SetMaterialSource(Red);
  Cube->SetParent(FViewport);
  // A glass beside it: the frame merges its translucent targets, so the
  // renderer's whole G-buffer must be attached to its new context.
  auto* Glass = CreateOwned<TVorlaneCube>(FRoot.get());
  Glass->SetMaterialSource(Red);
  Glass->SetOpacity(0.5f);
  Glass->SetParent(FViewport);
  Glass->Position()->SetPoint({4, 2, 0});
  enum class TOwner { Post, PreDepth, Viewport };
  for (const TRendererRoute& Route : RendererRoutes) {
    for (const TOwner Owner : {TOwner::Post, TOwner::PreDepth, TOwner::Viewport}) {
      SCOPED_TRACE(std::string(Route.Name) + " of " +
                   (Owner == TOwner::Post ? "a post pass" : Owner == TOwner::PreDepth ? "a pre depth pass" : "the viewport"));
      TVorlaneRenderPassController* Pass = nullptr;
      if (Owner == TOwner::Post) {
        // A post pass that draws the scene again: its picture is the one shown.
        Pass = CreateOwned<TVorlaneRenderPassController>(FViewport, "post");
        Pass->SetType(TRenderPassType::Post);
      } else if (Owner == TOwner::PreDepth) {
        Pass = CreateOwned<TVorlaneRenderPassCustomDepth>(FViewport, "depth");
      }
      if (Pass != nullptr) Pass->SetViewport(FViewport);
      RenderFrame();
      TRenderer* Renderer = Pass != nullptr ? Pass->Renderer() : FViewport->MainPassRenderer();
      ASSERT_NE(Renderer, nullptr);
      Route.Take(Renderer);
      RenderFrame();
      RenderFrame();
      if (Pass != nullptr) {
        EXPECT_EQ(Pass->FrameCount(), 3u);
      }
      if (Owner == TOwner::Post) {
        EXPECT_EQ(FViewport->CurrentRenderer(), Pass->Renderer());
      }
      EXPECT_TRUE(SameColor(PixelAt(16, 12), 0xFFFF0000, 3)) << std::hex << PixelAt(16, 12);
      EXPECT_TRUE(SameColor(PixelAt(1, 1), 0xFF3366CC, 3)) << std::hex << PixelAt(1, 1);
      if (Pass != nullptr) FViewport->RemoveComponent(Pass).reset();
      // The next case starts from the viewport's own size.
      FViewport->SetSize(33, 24);
      FViewport->SetSize(32, 24);
    }
  }
}

// Dragging the window's edge resizes the viewport at every step: each resize
// makes the renderers anew (the viewport's and a pass's), with new sub-passes
// and new pass materials. Their programs are the ones the first frame linked,
// not one more set per resize; the same for a sky box freed and made again. The
// pictures stay the fill colour where nothing is drawn.
TEST_F(TRendererGLTest, ResizesAndNewSkyBoxesLinkNoFurtherPrograms) {
  FViewport->SetColor(0xFFFF0000);
  FViewport->SetEmissiveBlur(2);
  FViewport->SetFXAA(1);
  auto* Mirror = CreateOwned<TVorlaneRenderPassReflection>(FViewport, "mirror");
  Mirror->SetMirrorNormal({0, 1, 0});
  Mirror->SetMirrorPosition({0, 3, 0});
  Mirror->SetViewport(FViewport);
  const auto MakeSky = [&] {
    auto* Sky = CreateOwned<TVorlaneSkyBox>(FRoot.get());
    Sky->SetMode(TVorlaneSkyBoxMode::ProceduralSkyBox);
    Sky->SetSize({100, 100, 100});
    Sky->SetParent(FViewport);
    return Sky;
  };
  TVorlaneSkyBox* Sky = MakeSky();
  RenderFrame();
  const int Programs = TVorlaneContext::ProgramCount();
  for (int Step = 1; Step <= 5; ++Step) {
    FViewport->SetSize(32.0f + static_cast<float>(Step), 24);
    RenderFrame();
    EXPECT_EQ(TVorlaneContext::ProgramCount(), Programs) << "after resize " << Step;
  }
  for (int Step = 1; Step <= 3; ++Step) {
    delete Sky;
    Sky = MakeSky();
    RenderFrame();
    EXPECT_EQ(TVorlaneContext::ProgramCount(), Programs) << "after sky box " << Step;
  }
  delete Sky;
  RenderFrame();
  EXPECT_TRUE(SameColor(PixelAt(3, 3), 0xFFFF0000)) << std::hex << PixelAt(3, 3);
}

// The viewport's own sub-passes (composite, emissive blur, anti-aliasing) are
// components anyone finds among the viewport's; sizing one of them anew leaves
// the next frames drawing, and the picture flat.
TEST_F(TRendererGLTest, ViewportSubPassSizedFromOutsideKeepsTheFrameDrawing) {
  FViewport->SetColor(0xFF3366CC);
  FViewport->SetEmissiveBlur(2);
  FViewport->SetFXAA(2);
  RenderFrame();
  std::vector<std::string> Names;
  for (int I = 0; I < FViewport->ComponentCount(); ++I) {
    if (dynamic_cast<TVorlaneRenderPassController*>(FViewport->Components(I)) != nullptr) {
      Names.push_back(FViewport->Components(I)->Name());
    }
  }
  ASSERT_EQ(Names.size(), 3u);
  for (const std::string& Name : Names) {
    for (const TPoint Size : {TPoint{20, 16}, TPoint{32, 24}}) {
      SCOPED_TRACE(Name);
      auto* Pass = dynamic_cast<TVorlaneRenderPassController*>(FViewport->FindComponent(Name));
      ASSERT_NE(Pass, nullptr);
      Pass->SetViewportSize(Size);
      RenderFrame();
      RenderFrame();
      EXPECT_TRUE(SameColor(PixelAt(2, 2), 0xFF3366CC, 3)) << std::hex << PixelAt(2, 2);
    }
  }
}

} // namespace
} // namespace Vorlane::Testing
