// A layered material after a viewport resize or rebuild that failed part-way:
// whatever the failure rolled back, a layered material of one coat draws as its
// coat does, and as the coat's picture worked out from its texels and the light.

#include "Vorlane.Camera.h"
#include "Vorlane.Context.GLFunctions.h"
#include "Vorlane.Context.Texturing.h"
#include "Vorlane.Cube.h"
#include "Vorlane.FaultInjection.h"
#include "Vorlane.Light.h"
#include "Vorlane.Material.Layered.h"
#include "Vorlane.Material.Variants.h"
#include "Vorlane.Mesh.Instances.h"
#include "Vorlane.Platform.FmxObject.h"
#include "Vorlane.Platform.Threads.h"
#include "Vorlane.Rendering.GLTestFixture.h"
#include "Vorlane.Renderer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Vorlane::Testing {
namespace {

std::string Hex(std::uint32_t AColour) {
  char Text[16];
  std::snprintf(Text, sizeof Text, "%08X", AColour);
  return Text;
}

/// Empty when A and B agree at every pixel within ATolerance a channel; else
/// the first pixel where they do not.
std::string Difference(const std::vector<std::uint32_t>& A, const std::vector<std::uint32_t>& B, int ATolerance = 2) {
  if (A.size() != B.size()) return "sizes " + std::to_string(A.size()) + " and " + std::to_string(B.size());
  for (std::size_t I = 0; I < A.size(); ++I) {
    if (!SameColor(A[I], B[I], ATolerance)) return "pixel " + std::to_string(I) + ": " + Hex(A[I]) + " against " + Hex(B[I]);
  }
  return {};
}

/// A scene of its own: a viewport of 32 x 24 with a light and a camera, as a
/// second window of the application shows one.
class TOwnScene {
public:
  TOwnScene() {
    FRoot = Create<TFmxObject>(nullptr);
    FViewport = CreateOwned<TVorlaneViewport>(FRoot.get());
    FViewport->SetUseFixedFrameRate(false);
    FViewport->SetHost(&FHost);
    FViewport->SetSize(32, 24);
    FViewport->SetFXAA(0);
    FViewport->SetColor(0xFF000000);
    auto* Camera = CreateOwned<TCamera>(FRoot.get());
    Camera->SetParent(FViewport);
    Camera->Position()->SetPoint({0, 0, -10});
    FViewport->SetCamera(Camera);
    FViewport->SetUsingDesignCamera(false);
    auto* Light = CreateOwned<TVorlaneLight>(FRoot.get());
    Light->SetLightType(TLightType::Directional);
    Light->Position()->SetPoint({-4, -6, -6});
    Light->RotationAngle()->SetX(-45);
    Light->SetParent(FViewport);
  }
  TVorlaneViewport* Viewport() const { return FViewport; }
  TFmxObject* Root() const { return FRoot.get(); }
  std::vector<std::uint32_t> Pixels() const {
    std::vector<std::uint32_t> Result;
    const TBitmap* B = FViewport->Bitmap();
    for (int Y = 0; Y < B->Height(); ++Y)
      for (int X = 0; X < B->Width(); ++X) Result.push_back(B->GetPixel(X, Y));
    return Result;
  }

private:
  std::unique_ptr<TFmxObject> FRoot;
  TVorlaneViewport* FViewport = nullptr;
  TFakeViewportHost FHost;
};

class TLayeredAfterFailedResizeGLTest : public TViewportGLTest {
protected:
  void SetUp() override {
    TViewportGLTest::SetUp();
    FViewport->SetFXAA(0);
    UseOwnCamera({0, 0, -10});
    auto* Light = CreateOwned<TVorlaneLight>(FRoot.get());
    Light->SetLightType(TLightType::Directional);
    Light->SetParent(FViewport);
    FCoat = CreateOwned<TVorlanePBRMaterialSource>(FRoot.get());
    FCoat->SetUseLighting(true);
    TBitmap Picture(2, 2);
    for (int Y = 0; Y < 2; ++Y)
      for (int X = 0; X < 2; ++X) Picture.SetPixel(X, Y, 0xFFFF0000);
    FCoat->SetTexture(&Picture);
    // The coat is drawn in the application's viewport first: its picture is on
    // the GPU when the texels are written there.
    auto* Cube = CreateOwned<TVorlaneCube>(FRoot.get());
    Cube->SetMaterialSource(FCoat);
    Cube->SetParent(FViewport);
    CheckSynchronize();
    RenderFrame();
  }

  /// Writes AColour into the GPU side of the coat's picture alone.
  void WriteOnTheGPU(std::uint32_t AColour) {
    auto* Bitmap = dynamic_cast<TVorlaneTextureBitmap*>(FCoat->Texture());
    ASSERT_NE(Bitmap, nullptr);
    std::vector<std::uint8_t> Block(static_cast<std::size_t>(Bitmap->Width()) * Bitmap->Height() * 4);
    for (std::size_t I = 0; I < Block.size(); I += 4) {
      Block[I] = AColour & 0xFF;
      Block[I + 1] = (AColour >> 8) & 0xFF;
      Block[I + 2] = (AColour >> 16) & 0xFF;
      Block[I + 3] = (AColour >> 24) & 0xFF;
    }
    Bitmap->UpdateBuffer(Block.data(), static_cast<std::int64_t>(Block.size()));
  }

  /// An opaque cube with two instances, drawn in a scene of its own with the
  /// coat, or with a layered material of that one coat. One-sided: with both
  /// faces, a layered material lays the coat of the inner faces under that of
  /// the outer ones, where the coat alone shows the nearest face.
  std::vector<std::uint32_t> Draw(bool ALayered) {
    TOwnScene S;
    TMaterialSource* Paint = FCoat;
    if (ALayered) {
      auto* Layered = CreateOwned<TVorlaneLayeredMaterialSource>(S.Root());
      Layered->AddLayer("coat", FCoat);
      Paint = Layered;
    }
    auto* Cube = CreateOwned<TVorlaneCube>(S.Root());
    Cube->SetMaterialSource(Paint);
    Cube->SetParent(S.Viewport());
    Cube->Position()->SetPoint({-3, 0, 0});
    Cube->Instances().AddInstance(Cube->GetMeshMatrix() * Cube->AbsoluteMatrix() * TMatrix3D::CreateTranslation({3, 0, 0}),
                                  true, "instance");
    for (int I = 0; I < 2; ++I) S.Viewport()->Paint();
    return S.Pixels();
  }

  TVorlanePBRMaterialSource* FCoat = nullptr;
};

TEST_F(TLayeredAfterFailedResizeGLTest, LayeredCoatDrawsAsTheCoatAfterAResizeFailingAtAnyStep) {
  constexpr std::uint32_t Cyan = 0xFF00FFFF;
  WriteOnTheGPU(Cyan);
  const std::vector<std::uint32_t> Clean = Draw(false);
  // The front faces show the coat's picture, cyan, lit: green and blue alike,
  // no red; the rest is the clear colour.
  int Lit = 0;
  for (const std::uint32_t Pixel : Clean) {
    if (Pixel == 0xFF000000) continue;
    ++Lit;
    const int R = (Pixel >> 16) & 0xFF, G = (Pixel >> 8) & 0xFF, B = Pixel & 0xFF;
    EXPECT_TRUE(G > 0 && std::abs(G - B) <= 2 && R < G / 4) << Hex(Pixel);
  }
  EXPECT_GT(Lit, 0);
  ASSERT_EQ(Difference(Draw(true), Clean), "") << "the layered coat without a failed resize";
  struct TCase {
    const char* Name;
    std::function<void()> Undo;
    std::function<void()> Do;
  };
  const TCase Cases[] = {
      {"viewport SetSize", [&] { FViewport->SetSize(32, 24); }, [&] { FViewport->SetSize(40, 30); }},
      {"viewport SetRendererType", [&] { FViewport->SetRendererType(TRendererType::ForwardRenderer); },
       [&] { FViewport->SetRendererType(TRendererType::LegacyRenderer); }},
      {"renderer Rebuild", [] {}, [&] { FViewport->MainPassRenderer()->Rebuild({32, 24}, 1); }},
      {"viewport SetHighRes", [&] { FViewport->SetHighRes(false); },
       [&] {
         FHost.Ratio = 2;
         FViewport->SetHighRes(true);
       }},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    ForEachFault([&](int K) {
      Case.Undo();
      FHost.Ratio = 1;
      RenderFrame();
      const TFaultRun Run = RunWithFault({TFaultStep::ContextResize, TFaultStep::FrameBufferBind}, K, Case.Do);
      while (glGetError() != GL_NO_ERROR) {
      }
      TakeGLDebugErrors();
      if (!Run.Fired) return Run;
      SCOPED_TRACE(Run.Describe() + (Run.Raised ? " raised: " + Run.Message : std::string(" did not raise")));
      RenderFrame();
      const std::vector<std::uint32_t> Own = Draw(false);
      const std::vector<std::uint32_t> Layered = Draw(true);
      EXPECT_EQ(Difference(Own, Clean), "") << "the coat alone";
      EXPECT_EQ(Difference(Layered, Own), "") << "the layered coat against the coat";
      return Run;
    });
  }
}

} // namespace
} // namespace Vorlane::Testing
