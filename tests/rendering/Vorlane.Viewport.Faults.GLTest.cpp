// Frames that fail part-way: a material that refuses its draw, a draw that raises
// inside a render pass, and every step of a frame failing in turn. What the failed
// frame set up is gone afterwards, and the next frame draws as a clean one does.

#include "Vorlane.Camera.h"
#include "Vorlane.Context.Buffers.h"
#include "Vorlane.Context.GLFunctions.h"
#include "Vorlane.Context.GLState.h"
#include "Vorlane.Context.h"
#include "Vorlane.Controller.Passes.CustomDepth.h"
#include "Vorlane.Controller.Passes.Environment.h"
#include "Vorlane.Controller.Passes.Reflection.h"
#include "Vorlane.Controller.Passes.Refraction.h"
#include "Vorlane.Controller.Passes.SMStoreDepth.h"
#include "Vorlane.Controller.Passes.VSMBlur.h"
#include "Vorlane.Controller.Passes.VSMStoreDepth.h"
#include "Vorlane.Cube.h"
#include "Vorlane.FaultInjection.h"
#include "Vorlane.Light.h"
#include "Vorlane.Material.Default.Source.h"
#include "Vorlane.Platform.ColorMaterial.h"
#include "Vorlane.Platform.Objects3D.h"
#include "Vorlane.Platform.Threads.h"
#include "Vorlane.Rendering.GLTestFixture.h"
#include "Vorlane.Renderer.h"
#include "Vorlane.SkyBox.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace Vorlane::Testing {
namespace {

constexpr std::uint32_t Red = 0xFFFF0000, Black = 0xFF000000;
constexpr const char* BrokenSurface = "void SurfaceShader(inout TLocals DATA){\r\n  DATA.BaseColor = nope;\r\n}\r\n";
constexpr const char* PlainSurface = "void SurfaceShader(inout TLocals DATA){\r\n\r\n}\r\n";

/// What one context keeps between frames that a frame must not leave changed.
struct TContextSnapshot {
  std::vector<TFrameBufferObject*> FrameBuffers;
  std::vector<TRenderPass*> Passes;
  TRenderPass* CurrentPass = nullptr;
  TMeshBufferObject* Cache = nullptr;
  TObject* Layered = nullptr;
  TMaterial* Material = nullptr;
  int Scenes = 0;
  int PushedStates = 0;
  TVorlaneContextSize Size{};
  int Instances = 0;
  std::uint32_t States = 0;
  std::array<bool, 8> ClipPlanes{};
  bool Translucent = false;

  static TContextSnapshot Of(TVorlaneContext& C) {
    TContextSnapshot S;
    S.FrameBuffers = C.FrameBufferStack();
    S.Passes = C.RenderPassStack();
    S.CurrentPass = C.CurrentPass();
    S.Cache = C.CurrentCache();
    S.Layered = C.CurrentLayeredMaterial();
    S.Material = C.CurrentMaterial();
    S.Scenes = C.BeginSceneCount();
    S.PushedStates = C.PushedContextStates();
    C.GetContextSize(S.Size);
    S.Instances = C.InstanceCount();
    S.States = static_cast<std::uint32_t>(C.CurrentStates().ToBits());
    for (int I = 0; I < 8; ++I) S.ClipPlanes[static_cast<std::size_t>(I)] = C.IsClippingPlaneActive(I);
    S.Translucent = C.TranslucentRendering();
    return S;
  }
  bool operator==(const TContextSnapshot&) const = default;
};

std::ostream& operator<<(std::ostream& AOut, const TContextSnapshot& S) {
  AOut << "{fbos " << S.FrameBuffers.size() << ", passes " << S.Passes.size() << ", current pass " << S.CurrentPass
       << ", cache " << S.Cache << ", layered " << S.Layered << ", material " << S.Material << ", scenes " << S.Scenes
       << ", pushed states " << S.PushedStates << ", size " << S.Size[0] << ' ' << S.Size[1] << ' ' << S.Size[2] << ' '
       << S.Size[3]
       << ", instances " << S.Instances << ", states " << std::hex << S.States << std::dec << ", clip planes";
  for (bool B : S.ClipPlanes) AOut << ' ' << B;
  return AOut << ", translucent " << S.Translucent << '}';
}

/// The frame's state: the viewport's camera, each context's own (the main one and
/// every pass's), and what is bound in GL.
struct TFrameSnapshot {
  TCamera* Camera = nullptr;
  TCamera* CurrentCamera = nullptr;
  std::vector<TContextSnapshot> Contexts;
  int OpenScenes = 0;
  GLint Program = 0;
  GLint FrameBuffer = 0;
  bool operator==(const TFrameSnapshot&) const = default;
};

std::ostream& operator<<(std::ostream& AOut, const TFrameSnapshot& S) {
  AOut << "camera " << S.Camera << ", current camera " << S.CurrentCamera << ", open scenes " << S.OpenScenes
       << ", program " << S.Program << ", frame buffer " << S.FrameBuffer;
  for (std::size_t I = 0; I < S.Contexts.size(); ++I) AOut << "\n  context " << I << ": " << S.Contexts[I];
  return AOut;
}

class TViewportFaultsGLTest : public TViewportGLTest {
protected:
  void SetUp() override {
    TViewportGLTest::SetUp();
    FViewport->SetSize(64, 48);
    FViewport->SetFXAA(0);
    FCamera = UseOwnCamera({0, 0, -10});
  }

  TVorlaneContext& MainContext() const { return dynamic_cast<TVorlaneContext&>(*FViewport->MainContext()); }

  /// Registers APass with the viewport; the snapshot watches its context too.
  template <class T>
  T* AddPass(const char* AId) {
    auto* Pass = CreateOwned<T>(FViewport, AId);
    Pass->SetViewport(FViewport);
    FPasses.push_back(Pass);
    return Pass;
  }

  TFrameSnapshot Snapshot() const {
    TFrameSnapshot S;
    S.Camera = FViewport->Camera();
    S.CurrentCamera = FViewport->CurrentCamera();
    S.Contexts.push_back(TContextSnapshot::Of(MainContext()));
    for (TVorlaneRenderPassController* Pass : FPasses) {
      if (Pass->Renderer() == nullptr) continue;
      if (auto* C = dynamic_cast<TVorlaneContext*>(Pass->Renderer()->SharedContext())) {
        S.Contexts.push_back(TContextSnapshot::Of(*C));
      }
    }
    S.OpenScenes = TContext3D::OpenSceneCount();
    S.Program = static_cast<GLint>(TGLState::CurrentProgram());
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &S.FrameBuffer);
    return S;
  }

  std::vector<std::uint32_t> Picture() const {
    const TBitmap& B = *FViewport->Bitmap();
    std::vector<std::uint32_t> Pixels;
    Pixels.reserve(static_cast<std::size_t>(B.Width() * B.Height()));
    for (int Y = 0; Y < B.Height(); ++Y)
      for (int X = 0; X < B.Width(); ++X) Pixels.push_back(B.GetPixel(X, Y));
    return Pixels;
  }

  TVorlaneDefaultMaterialSource* LitMaterial(TAlphaColorF ADiffuse) {
    auto* Material = CreateOwned<TVorlaneDefaultMaterialSource>(FRoot.get());
    Material->SetUseLighting(true);
    Material->SetUseSpecular(false);
    Material->SetDiffuseF(ADiffuse);
    Material->SetAmbientF({0.1f, 0.1f, 0.1f, 1});
    return Material;
  }

  TVorlaneCube* AddCube(TPoint3D APosition, TPoint3D ASize, TMaterialSource* AMaterial) {
    auto* Cube = CreateOwned<TVorlaneCube>(FRoot.get());
    Cube->SetParent(FViewport);
    Cube->Position()->SetPoint(APosition);
    Cube->SetWidth(ASize.X);
    Cube->SetHeight(ASize.Y);
    Cube->SetDepth(ASize.Z);
    Cube->SetOpaque(true);
    Cube->SetMaterialSource(AMaterial);
    return Cube;
  }

  TVorlaneLight* AddLight() {
    auto* Light = CreateOwned<TVorlaneLight>(FRoot.get());
    Light->SetLightType(TLightType::Directional);
    Light->Position()->SetPoint({-3, -8, -6});
    Light->RotationAngle()->SetX(-45);
    Light->RotationAngle()->SetY(20);
    Light->SetParent(FViewport);
    return Light;
  }

  /// A cube in the default material whose surface shader does not build.
  TVorlaneCube* AddBrokenCube(TPoint3D APosition) {
    auto* Material = CreateOwned<TVorlaneDefaultMaterialSource>(FRoot.get());
    Material->SetSurfaceShaderText(BrokenSurface);
    auto* Cube = CreateOwned<TVorlaneCube>(FRoot.get());
    Cube->SetParent(FViewport);
    Cube->Position()->SetPoint(APosition);
    Cube->SetWidth(2);
    Cube->SetHeight(2);
    Cube->SetDepth(2);
    Cube->SetOpaque(true);
    Cube->SetMaterialSource(Material);
    // The cube's GPU copy is made on the main thread's queue.
    CheckSynchronize();
    return Cube;
  }

  TSphere* AddColorSphere(TPoint3D APosition, TAlphaColor AColor) {
    auto* Material = CreateOwned<TColorMaterialSource>(FRoot.get());
    Material->SetColor(AColor);
    auto* Sphere = CreateOwned<TSphere>(FRoot.get());
    Sphere->SetParent(FViewport);
    Sphere->Position()->SetPoint(APosition);
    Sphere->Scale()->SetPoint({2, 2, 2});
    Sphere->SetOpaque(true);
    Sphere->SetMaterialSource(Material);
    return Sphere;
  }

  /// Renders a frame that is expected to raise (a shader that does not build raises
  /// once, at its first draw); the compiler's complaint is expected with it.
  void RenderFailingFrame() {
    EXPECT_ANY_THROW(RenderFrame());
    TakeGLDebugErrors();
  }

  std::uint32_t PixelOf(TPoint3D APoint) const {
    const TPointF P = FViewport->WorldToScreen(APoint);
    return PixelAt(static_cast<int>(P.X), static_cast<int>(P.Y));
  }

  TCamera* FCamera = nullptr;
  std::vector<TVorlaneRenderPassController*> FPasses;
};

// A material whose shader does not build refuses every draw after the first. The
// mesh that it refuses has handed its GPU buffers to the context for that draw; the
// next object must draw its own vertices, not the refused mesh's, and once that
// mesh is gone nothing may read its buffers.
TEST_F(TViewportFaultsGLTest, RefusedDrawLeavesNoMeshBuffersForTheNextObject) {
  TVorlaneCube* Broken = AddBrokenCube({-2, 0, 0});
  AddColorSphere({2, 0, 0}, Red);
  RenderFailingFrame();
  RenderFrame();
  EXPECT_EQ(MainContext().CurrentCache(), nullptr);
  EXPECT_EQ(PixelOf({2, 0, 0}), Red);
  EXPECT_EQ(PixelOf({-2, 0, 0}), Black) << "the refused cube draws nothing";
  EXPECT_EQ(PixelOf({2, 1.6f, 0}), Black) << "the sphere is no cube";

  // The refused mesh drawn last: its buffers go with it before the next frame.
  Broken->SetParent(nullptr);
  Broken->SetParent(FViewport);
  RenderFrame();
  EXPECT_EQ(MainContext().CurrentCache(), nullptr);
  delete Broken;
  RenderFrame();
  EXPECT_EQ(PixelOf({2, 0, 0}), Red);
}

// A draw that raises inside the reflection pass: the pass had made its mirror
// camera the viewport's camera for the pass; the failed frame must give the
// application's camera back, also once the pass is freed.
TEST_F(TViewportFaultsGLTest, RaisingDrawInTheReflectionPassGivesTheCameraBack) {
  auto* Pass = CreateOwned<TVorlaneRenderPassReflection>(FViewport, "reflection");
  Pass->SetMirrorNormal({0, 1, 0});
  Pass->SetMirrorPosition({0, 3, 0});
  Pass->SetViewport(FViewport);
  AddColorSphere({2, 0, 0}, Red);
  AddBrokenCube({-2, 0, 0});
  RenderFailingFrame();
  EXPECT_EQ(FViewport->Camera(), FCamera);
  RenderFrame();
  EXPECT_EQ(FViewport->Camera(), FCamera);
  EXPECT_EQ(PixelOf({2, 0, 0}), Red);
  delete Pass;
  EXPECT_EQ(FViewport->Camera(), FCamera);
  RenderFrame();
  EXPECT_EQ(PixelOf({2, 0, 0}), Red);
}

// The same raise inside each kind of pass that draws the scene: the failed frame
// leaves the frame's state as it found it, and once the shader is mended the
// picture is the one before.
TEST_F(TViewportFaultsGLTest, RaisingDrawInsideAnyPassLeavesTheFrameAsItWas) {
  TVorlaneLight* Light = AddLight();
  AddColorSphere({2, 0, 0}, Red);
  auto* Edited = LitMaterial({0.2f, 0.6f, 0.9f, 1});
  AddCube({-2, 0, 0}, {2, 2, 2}, Edited);
  CheckSynchronize();
  struct TCase {
    const char* Name;
    std::function<void()> AddPasses;
  };
  const TCase Cases[] = {
      {"reflection",
       [&] {
         auto* Pass = AddPass<TVorlaneRenderPassReflection>("reflection");
         Pass->SetMirrorNormal({0, 1, 0});
         Pass->SetMirrorPosition({0, 3, 0});
       }},
      {"refraction", [&] { AddPass<TVorlaneRenderPassRefraction>("refraction"); }},
      {"environment", [&] { AddPass<TVorlaneRenderPassEnvironment>("environment")->SetMapSize(16); }},
      {"depth", [&] { AddPass<TVorlaneRenderPassCustomDepth>("depth"); }},
      {"shadow map", [&] { AddPass<TVorlaneRenderPassSMStoreDepth>("sm")->SetLight(Light); }},
      {"variance shadow map",
       [&] {
         auto* Store = AddPass<TVorlaneRenderPassVSMStoreDepth>("vsm");
         Store->SetLight(Light);
         AddPass<TVorlaneRenderPassVSMBlur>("vsmblur")->SetVSMStoreDepth(Store);
       }},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    Case.AddPasses();
    // The second frame is the steady one: the first after a change differs in what
    // it clears.
    RenderFrame();
    RenderFrame();
    const auto Clean = Picture();
    const TFrameSnapshot Before = Snapshot();
    for (auto* Pass : FPasses)
      if (auto* Environment = dynamic_cast<TVorlaneRenderPassEnvironment*>(Pass)) Environment->InvalidateEnvironment();
    Edited->SetSurfaceShaderText(BrokenSurface);
    RenderFailingFrame();
    EXPECT_EQ(Snapshot(), Before);
    Edited->SetSurfaceShaderText(PlainSurface);
    RenderFrame();
    EXPECT_EQ(Picture(), Clean);
    EXPECT_EQ(Snapshot(), Before);
    for (auto It = FPasses.rbegin(); It != FPasses.rend(); ++It) delete *It;
    FPasses.clear();
  }
}

// A GL error that an opaque object's own drawing leaves pending surfaces as the
// translucent phase sets up its target. The failed frame leaves no buffer on the
// main context's stack and the translucent flag off, in either renderer, and
// the next frame draws the clean picture.
TEST_F(TViewportFaultsGLTest, ErrorPendingAsTheTranslucentPhaseBeginsLeavesTheFrameAsItWas) {
  for (const TRendererType Type : {TRendererType::ForwardRenderer, TRendererType::LegacyRenderer}) {
    SCOPED_TRACE(Type == TRendererType::ForwardRenderer ? "forward" : "legacy");
    FViewport->SetRendererType(Type);
    bool LeaveError = false;
    TSphere* Opaque = AddColorSphere({-2, 0, 0}, Red);
    Opaque->OnRender = [&](TObject*, TContext3D*) {
      if (LeaveError) glEnable(0x1234);
    };
    TSphere* Glass = AddColorSphere({2, 0, 0}, 0xFF00FF00);
    Glass->SetOpaque(false);
    Glass->SetOpacity(0.5f);
    RenderFrame();
    RenderFrame();
    const auto Clean = Picture();
    const TFrameSnapshot Before = Snapshot();
    // The error is not the phase's own: the frame either draws on or fails, and
    // in both cases leaves nothing behind.
    LeaveError = true;
    try {
      RenderFrame();
    } catch (const std::exception&) {
    }
    TakeGLDebugErrors();
    LeaveError = false;
    EXPECT_EQ(Snapshot(), Before);
    RenderFrame();
    EXPECT_EQ(Picture(), Clean);
    EXPECT_EQ(Snapshot(), Before);
    delete Glass;
    delete Opaque;
  }
}

/// How many steps of each kind AOperation takes.
template <class TOperation>
std::map<TFaultStep, int> CountSteps(TOperation&& AOperation) {
  auto Counts = std::make_shared<std::map<TFaultStep, int>>();
  TFaultInjector Previous = SetFaultInjector([Counts](TFaultStep AStep) { ++(*Counts)[AStep]; });
  struct TRestore {
    TFaultInjector& Previous;
    ~TRestore() { SetFaultInjector(std::move(Previous)); }
  } Restore{Previous};
  AOperation();
  return *Counts;
}

std::string Describe(const std::map<TFaultStep, int>& ACounts) {
  std::ostringstream Out;
  for (const auto& [Step, Count] : ACounts) Out << ' ' << FaultStepName(Step) << ' ' << Count;
  return Out.str();
}

// One frame of a scene with every kind of pass (shadow map, variance shadow map
// with its blur, reflection, refraction, environment, depth, and the composite
// with emissive blur and antialiasing), a sky box whose faces change before the
// frame, a material that refuses its draws (a shader that does not build) and
// objects without a GPU copy. Each step of the frame fails in turn: the frame
// fails or draws on, and what it leaves is what was there before; the next frame
// draws the picture of a clean one.
TEST_F(TViewportFaultsGLTest, FrameFailingAtAnyStepLeavesTheNextFrameClean) {
  FViewport->SetEmissiveBlur(2);
  FViewport->SetFXAA(1);
  TVorlaneLight* Light = AddLight();
  auto* Sky = CreateOwned<TVorlaneSkyBox>(FRoot.get());
  Sky->SetMode(TVorlaneSkyBoxMode::CubeMapSkyBox);
  Sky->SetSize({100, 100, 100});
  std::vector<std::unique_ptr<TBitmap>> Faces;
  for (int I = 0; I < 6; ++I) {
    auto Face = std::make_unique<TBitmap>(4, 4);
    for (int Y = 0; Y < 4; ++Y)
      for (int X = 0; X < 4; ++X) Face->SetPixel(X, Y, 0xFF204060u + static_cast<std::uint32_t>(I) * 0x00101010u);
    Sky->SetTexture(static_cast<TVorlaneCubeMapFace>(I), Face.get());
    Faces.push_back(std::move(Face));
  }
  Sky->SetParent(FViewport);

  auto* Shadow = AddPass<TVorlaneRenderPassSMStoreDepth>("sm");
  Shadow->SetLight(Light);
  auto* Variance = AddPass<TVorlaneRenderPassVSMStoreDepth>("vsm");
  Variance->SetLight(Light);
  auto* Blur = AddPass<TVorlaneRenderPassVSMBlur>("vsmblur");
  Blur->SetVSMStoreDepth(Variance);
  // Small maps: the loop draws some hundred frames.
  for (TVorlaneRenderPassController* Map : {static_cast<TVorlaneRenderPassController*>(Shadow),
                                            static_cast<TVorlaneRenderPassController*>(Variance),
                                            static_cast<TVorlaneRenderPassController*>(Blur)}) {
    Map->SetViewportSize({64, 64});
  }
  auto* Mirror = AddPass<TVorlaneRenderPassReflection>("reflection");
  Mirror->SetMirrorNormal({0, 1, 0});
  Mirror->SetMirrorPosition({0, 2, 0});
  auto* Refraction = AddPass<TVorlaneRenderPassRefraction>("refraction");
  auto* Environment = AddPass<TVorlaneRenderPassEnvironment>("environment");
  Environment->SetMapSize(16);
  auto* Depth = AddPass<TVorlaneRenderPassCustomDepth>("depth");

  auto* Floor = LitMaterial({0.8f, 0.8f, 0.7f, 1});
  Floor->SetShadows(true);
  Floor->SetShadowMethod(TVorlaneShadowMethod::ShadowMapping);
  Floor->SetMainShadowMapPass(Shadow);
  Floor->SetReflections(true);
  Floor->SetReflectionPass(Mirror);
  Floor->SetDepthPass(Depth);
  auto* Ball = LitMaterial({0.9f, 0.5f, 0.25f, 1});
  Ball->SetShadows(true);
  Ball->SetShadowMethod(TVorlaneShadowMethod::VarianceShadowMapping);
  Ball->SetMainShadowMapPass(Blur);
  Ball->SetRefractions(true);
  Ball->SetRefractionPass(Refraction);
  Ball->SetEmissiveF({0.4f, 0.1f, 0, 1});
  auto* Chrome = LitMaterial({0.5f, 0.5f, 0.5f, 1});
  Chrome->SetEnvironment(true);
  Chrome->SetEnvironmentPass(Environment);

  AddCube({0, 2.1f, 0}, {8, 0.2f, 8}, Floor);
  AddCube({-1.5f, 0, 0}, {2, 2, 2}, Ball);
  AddCube({1.5f, -0.5f, 1}, {1.5f, 1.5f, 1.5f}, Chrome);
  AddBrokenCube({0, -1, 2});
  AddColorSphere({2.5f, 0.5f, -1}, Red);
  CheckSynchronize();

  // The shader that does not build raises once; from then on it refuses.
  RenderFailingFrame();
  RenderFrame();
  const auto Prepare = [&] {
    Environment->InvalidateEnvironment();
    for (int I = 0; I < 6; ++I) Sky->SetTexture(static_cast<TVorlaneCubeMapFace>(I), Faces[I].get());
  };
  Prepare();
  const std::map<TFaultStep, int> Counts = CountSteps([&] { RenderFrame(); });
  const auto Clean = Picture();
  const TFrameSnapshot Before = Snapshot();
  ASSERT_TRUE(TakeGLDebugErrors().empty());

  // The full run draws the next frame after every failure; the normal one after
  // every seventh, and checks what the failure left after every one.
  const int DrawEvery = FullFaultRuns() ? 1 : 7;
  std::map<TFaultStep, int> Failed;
  const int Steps = ForEachFault([&](int K) {
    Prepare();
    const TFaultRun Run = RunWithFault(FrameFaultSteps, K, [&] { RenderFrame(); });
    if (!Run.Fired) {
      EXPECT_FALSE(Run.Raised) << Run.Message;
      return Run;
    }
    ++Failed[Run.Step];
    SCOPED_TRACE(Run.Describe() + (Run.Raised ? " raised: " + Run.Message : std::string(" did not raise")));
    for (const std::string& Error : TakeGLDebugErrors()) ADD_FAILURE() << "GL error: " << Error;
    EXPECT_EQ(Snapshot(), Before);
    if (K % DrawEvery == 0 || Failed[Run.Step] == 1) {
      EXPECT_NO_THROW(RenderFrame());
      EXPECT_EQ(Picture(), Clean);
      EXPECT_EQ(Snapshot(), Before);
    }
    return Run;
  });
  int Expected = 0;
  for (const auto& [Step, Count] : Counts) Expected += Count;
  EXPECT_EQ(Steps, Expected);
  // Every kind the frame takes has failed once at least (this scene has no
  // translucent phase).
  for (TFaultStep Step : FrameFaultSteps) {
    if (Counts.contains(Step)) {
      EXPECT_GT(Failed[Step], 0) << FaultStepName(Step);
    }
  }
  std::cout << "frame steps:" << Describe(Counts) << "; failed:" << Describe(Failed) << '\n';
}

// A resize or a rebuild that fails part-way (a context made anew, a frame buffer
// bound) leaves the working state it started from: the next frame draws the
// picture of before, and the same call made again does the whole work, so that
// its frames draw what a call that never failed gives.
TEST_F(TViewportFaultsGLTest, ResizeOrRebuildFailingPartWayKeepsTheOldStateAndIsDoneWholeNextTime) {
  AddLight();
  auto* Mirror = AddPass<TVorlaneRenderPassReflection>("reflection");
  Mirror->SetMirrorNormal({0, 1, 0});
  Mirror->SetMirrorPosition({0, 2, 0});
  Mirror->SetViewportSize({32, 32});
  auto* Floor = LitMaterial({0.8f, 0.8f, 0.7f, 1});
  Floor->SetReflections(true);
  Floor->SetReflectionPass(Mirror);
  AddCube({0, 2.1f, 0}, {8, 0.2f, 8}, Floor);
  AddColorSphere({0, 0, 0}, Red);
  CheckSynchronize();

  struct TCase {
    const char* Name;
    std::function<void()> Undo; // back to the state before, without faults
    std::function<void()> Do;
  };
  const TCase Cases[] = {
      {"mirror SetViewportSize", [&] { Mirror->SetViewportSize({32, 32}); }, [&] { Mirror->SetViewportSize({48, 40}); }},
      {"viewport SetSize", [&] { FViewport->SetSize(64, 48); }, [&] { FViewport->SetSize(80, 56); }},
      {"viewport SetRendererType", [&] { FViewport->SetRendererType(TRendererType::ForwardRenderer); },
       [&] { FViewport->SetRendererType(TRendererType::LegacyRenderer); }},
      {"renderer Rebuild", [] {}, [&] { FViewport->MainPassRenderer()->Rebuild({64, 48}, 1); }},
  };
  // What the calls change besides the picture: the sizes of the renderers and
  // the pass, and the viewport's renderer.
  const auto Sizes = [&] {
    const TContext3D* Main = FViewport->MainContext();
    const TContext3D* Own = Mirror->Renderer() != nullptr ? Mirror->Renderer()->SharedContext() : nullptr;
    return std::vector<int>{Main != nullptr ? Main->Width() : -1, Main != nullptr ? Main->Height() : -1,
                            Own != nullptr ? Own->Width() : -1, Own != nullptr ? Own->Height() : -1,
                            Mirror->ViewportSize().X, Mirror->ViewportSize().Y,
                            static_cast<int>(FViewport->RendererType())};
  };
  constexpr TFaultSteps Steps{TFaultStep::ContextResize, TFaultStep::FrameBufferBind};
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    Case.Undo();
    RenderFrame();
    const auto Before = Picture();
    const auto SizesBefore = Sizes();
    Case.Do();
    RenderFrame();
    const auto After = Picture();
    const auto SizesAfter = Sizes();
    ASSERT_TRUE(TakeGLDebugErrors().empty());
    const int Count = ForEachFault([&](int K) {
      Case.Undo();
      RenderFrame();
      const TFaultRun Run = RunWithFault(Steps, K, Case.Do);
      if (!Run.Fired) return Run;
      SCOPED_TRACE(Run.Describe() + (Run.Raised ? " raised: " + Run.Message : std::string(" did not raise")));
      TakeGLDebugErrors();
      if (Run.Raised) {
        EXPECT_EQ(Sizes(), SizesBefore);
        EXPECT_NO_THROW(RenderFrame());
        EXPECT_EQ(Picture(), Before);
        EXPECT_NO_THROW(Case.Do());
      }
      EXPECT_NO_THROW(RenderFrame());
      for (const std::string& Error : TakeGLDebugErrors()) ADD_FAILURE() << "GL error: " << Error;
      EXPECT_EQ(Sizes(), SizesAfter);
      EXPECT_EQ(Picture(), After);
      return Run;
    });
    EXPECT_GT(Count, 0);
  }
}

} // namespace
} // namespace Vorlane::Testing
