// Caller code in a frame that frees the context drawing, reached through the
// viewport: a pass's material hook that frees its pass (whose renderer owns the
// context that draws), and an object that draws through texture contexts of its own
// and frees the outer one while the inner one draws. The frame ends cleanly, draws
// what still lives, and leaves nothing open or bound.

#include "Vorlane.Context.GLES.EGL.h"
#include "Vorlane.Context.GLFunctions.h"
#include "Vorlane.Context.Texturing.h"
#include "Vorlane.Context.h"
#include "Vorlane.Controller.Passes.EmissiveBlur.h"
#include "Vorlane.Controller.Passes.SMStoreDepth.h"
#include "Vorlane.Cube.h"
#include "Vorlane.Light.h"
#include "Vorlane.Platform.ColorMaterial.h"
#include "Vorlane.Platform.Objects3D.h"
#include "Vorlane.Rendering.GLTestFixture.h"
#include "Vorlane.Viewport.SphereScene.GLTestFixture.h"
#include "Vorlane.Renderer.h"
#include "Vorlane.TestSupport.h"

#include "Vorlane.Platform.FreeLater.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace Vorlane::Testing {
namespace {


class TViewportPassHookGLTest : public TSphereSceneGLTest {
};

// A pass's begin event sets the material hook on the record it is handed, and the
// hook gives the pass to FreeLater: the emissive blur (a rectangle pass of the
// composite renderer) and a shadow pass (drawing the scene in its own material). The
// pass and its renderer go at the drain, and the next frame draws without them.
TEST_F(TViewportPassHookGLTest, MaterialHookFreeingItsPassThroughFreeLater) {
  enum class TPass { EmissiveBlur, Shadow, ShadowOfAMesh };
  for (TPass Which : {TPass::EmissiveBlur, TPass::Shadow, TPass::ShadowOfAMesh}) {
    SCOPED_TRACE(Which == TPass::EmissiveBlur ? "emissive blur" : Which == TPass::Shadow ? "shadow pass" : "mesh");
    // A mesh hidden behind the sphere: the first object the shadow pass draws, so
    // that the hook runs inside the mesh's own draw.
    TVorlaneCube* Cube = nullptr;
    if (Which == TPass::ShadowOfAMesh) {
      Cube = CreateOwned<TVorlaneCube>(FRoot.get());
      Cube->SetParent(FViewport);
      Cube->Position()->SetPoint({0, 0, 5});
      Cube->SetMaterialSource(FSphere->MaterialSource());
      FViewport->RemoveObject(FSphere);
      FSphere->SetParent(FViewport);
    }
    TVorlaneRenderPassController* Pass = nullptr;
    if (Which == TPass::EmissiveBlur) {
      FViewport->SetEmissiveBlur(2);
      RenderFrame();
      auto* Composite = dynamic_cast<TCompositeRenderer*>(FViewport->MainPassRenderer());
      ASSERT_NE(Composite, nullptr);
      Pass = Composite->EmissiveBlurCtrl();
      ASSERT_NE(Pass, nullptr);
    } else {
      FViewport->SetEmissiveBlur(0);
      auto* Shadow = CreateOwned<TVorlaneRenderPassSMStoreDepth>(FViewport, "shadow");
      Shadow->SetLight(FLight);
      Shadow->SetViewportSize({32, 32});
      Shadow->SetViewport(FViewport);
      Pass = Shadow;
      RenderFrame();
    }
    ExpectNothingLeftOpen();
    TGuardedPtr<TVorlaneRenderPassController> Watched(Pass);
    int Hooks = 0;
    Pass->OnBeginRender = [&](TObject*, TContext3D*, int, TRenderPass* ARecord) {
      ARecord->OnApplyMaterial = [&](TMaterial*, TMaterial*) {
        if (Watched == nullptr || Hooks > 0) return;
        ++Hooks;
        FreeLater(Watched.Get());
      };
    };
    EXPECT_NO_THROW(RenderFrame());
    EXPECT_EQ(Hooks, 1);
    EXPECT_NE(Watched, nullptr) << "FreeLater frees at the drain";
    EXPECT_TRUE(DrainFreeLater());
    EXPECT_EQ(Watched, nullptr);
    ExpectNothingLeftOpen();
    EXPECT_NO_THROW(RenderFrame());
    ExpectNothingLeftOpen();
    ExpectSpherePicture();
    if (Cube != nullptr) FRoot->RemoveComponent(Cube).reset();
  }
}

// The sphere's handler draws through two texture contexts of its own, the inner one
// begun inside the outer one, and frees the outer one (or ends its scene out of turn)
// while the inner one draws: the inner picture stays the inner context's, and the
// viewport's frame goes on in its own target.
TEST_F(TViewportPassHookGLTest, ObjectFreeingItsOuterTextureContextUnderTheInnerOneKeepsTheFrame) {
  RenderFrame();
  const auto MakeTarget = [](int ASize) {
    auto T = TVorlaneTexture::Create();
    T->SetSize(ASize, ASize);
    T->SetPixelFormat(TPixelFormat::BGRA);
    T->SetStyle({TTextureStyle::RenderTarget});
    return T;
  };
  for (const bool Free : {true, false}) {
    SCOPED_TRACE(Free ? "the outer context freed" : "the outer scene ended out of turn");
    const auto OuterTarget = MakeTarget(32);
    const auto InnerTarget = MakeTarget(16);
    std::unique_ptr<TContext3D> Outer;
    std::unique_ptr<TContext3D> Inner;
    std::uint32_t InnerPixel = 0;
    int Calls = 0;
    FSphere->OnRender = [&](TObject*, TContext3D* AContext) {
      if (AContext != FViewport->MainContext()) return;
      ++Calls;
      Outer = TContextManager::CreateFromTexture(OuterTarget.get(), TMultisample::None, true);
      Inner = TContextManager::CreateFromTexture(InnerTarget.get(), TMultisample::None, true);
      auto& O = dynamic_cast<TVorlaneContext&>(*Outer);
      auto& I = dynamic_cast<TVorlaneContext&>(*Inner);
      ASSERT_TRUE(O.BeginSceneRendering());
      O.Clear({TClearTarget::Color, TClearTarget::Depth}, 0xFF00FF00, 1, 0);
      ASSERT_TRUE(I.BeginSceneRendering());
      if (Free) Outer.reset();
      else O.EndSceneRendering();
      EXPECT_NO_THROW(I.Clear({TClearTarget::Color, TClearTarget::Depth}, 0xFF0000FF, 1, 0));
      I.EndSceneRendering();
      std::vector<std::uint32_t> Pixels(16 * 16);
      EXPECT_TRUE(dynamic_cast<TVorlaneContextOpenGLES&>(I).CopyToBitsChecked(Pixels.data(), 16 * 4,
                                                                               TRect{0, 0, 16, 16}));
      InnerPixel = Pixels[8 * 16 + 8];
    };
    EXPECT_NO_THROW(RenderFrame());
    EXPECT_EQ(Calls, 1);
    // The frame's own states (its alpha mask) hold for any scene begun in it: the colour is what counts.
    EXPECT_EQ(InnerPixel & 0xFFFFFFu, 0x0000FFu) << std::hex << InnerPixel;
    ExpectNothingLeftOpen();
    ExpectSpherePicture();
    FSphere->OnRender = nullptr;
    Inner.reset();
    Outer.reset();
    EXPECT_NO_THROW(RenderFrame());
    ExpectNothingLeftOpen();
    ExpectSpherePicture();
  }
}

} // namespace
} // namespace Vorlane::Testing
