/*
 * Builds the scene the handler tests run on and gives them ways to look objects up and check
 * frames. Build makes a fresh viewport under a new root and adds each wanted object: a camera, a
 * light, shadow, mirror and surroundings passes, paints and materials, two sentinel shapes, a
 * metal ball, a shiny floor, a proxy, a probe and a camera rig. Each object is filed by name in
 * FObjects, and Object, Control, Pass and Free all resolve through that map. Build then draws one
 * frame and stores how many pixels each sentinel covers. The Expect methods compare later frames
 * against those counts, or against a scene built again without the freed objects.
 */
#include "Vorlane.Viewport.Handlers.GLTestScene.h"

#include "Vorlane.Camera.h"
#include "Vorlane.Context.h"
#include "Vorlane.Controller.Passes.Environment.h"
#include "Vorlane.Controller.Passes.Reflection.h"
#include "Vorlane.Controller.Passes.SMStoreDepth.h"
#include "Vorlane.Cube.h"
#include "Vorlane.Light.h"
#include "Vorlane.Material.Default.Source.h"
#include "Vorlane.Material.Variants.h"
#include "Vorlane.Platform.ColorMaterial.h"
#include "Vorlane.Platform.Objects3D.h"
#include "Vorlane.Renderer.h"
#include "Vorlane.Sphere.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <stdexcept>

namespace Vorlane::Testing {

VORLANE_DEFINE_CLASS(THandlerProbe, "Vorlane.Tests") {}

namespace {

// Build paints the red and green sentinels with these two colours, and CountOf looks for them in
// frames; ExpectSentinelsDrawn chooses between them by the sentinel's name.
constexpr std::uint32_t SentinelRed = 0xFFFF0000, SentinelGreen = 0xFF00FF00;

// Returns a 2-by-2 bitmap with all four pixels set to AColour; Build hands it to the metal
// material as its texture.
std::unique_ptr<TBitmap> Plain(std::uint32_t AColour) {
  auto Bitmap = std::make_unique<TBitmap>(2, 2);
  for (int Y = 0; Y < 2; ++Y)
    for (int X = 0; X < 2; ++X) Bitmap->SetPixel(X, Y, AColour);
  return Bitmap;
}

} // namespace

// Gives the readable pass text that the harness puts into test case names; "?" is returned only
// for a value outside the enum.
const char* PassName(TPassKind AKind) {
  switch (AKind) {
  case TPassKind::Main: return "main pass";
  case TPassKind::Shadow: return "shadow pass";
  case TPassKind::Mirror: return "mirror pass";
  case TPassKind::Environment: return "environment pass";
  case TPassKind::Other: return "another pass";
  }
  return "?";
}

// Gives the FObjects key of the object that draws as AKind; Main and Other have no pass object of
// their own, so they map to the viewport.
const char* PassObjectName(TPassKind AKind) {
  switch (AKind) {
  case TPassKind::Shadow: return "shadow";
  case TPassKind::Mirror: return "mirror";
  case TPassKind::Environment: return "surroundings";
  case TPassKind::Main:
  case TPassKind::Other: break;
  }
  return "viewport";
}

// Each call starts over: the name map is emptied and a new root owns everything made here, so no
// name from an earlier scene still resolves.
void THandlerSceneGLTest::Build(const std::set<std::string>& AOmit) {
  FObjects.clear();
  FRoot = Create<TFmxObject>(nullptr);
  FViewport = CreateOwned<TVorlaneViewport>(FRoot.get());
  FViewport->SetUseFixedFrameRate(false);
  FViewport->SetHost(&FHost);
  FViewport->SetSize(48, 32);
  FViewport->SetFXAA(0);
  FObjects["viewport"] = FViewport;
  TComponent* Root = FRoot.get();
  // Files the object under AName and returns it with its own type, so callers can keep configuring
  // it in the same expression.
  const auto Keep = [&](const char* AName, auto* AObject) {
    FObjects[AName] = AObject;
    return AObject;
  };
  // An object is built unless its name appears in AOmit; ExpectNextFrameEqualsSceneWithout relies
  // on this to rebuild the scene without what a handler freed.
  const auto Wanted = [&](const char* AName) { return !AOmit.contains(AName); };
  if (Wanted("camera")) Keep("camera", UseOwnCamera({0, 0, -10}));
  FViewport->SetUsingDesignCamera(false);

  TVorlaneLight* Light = nullptr;
  if (Wanted("light")) {
    Light = Keep("light", CreateOwned<TVorlaneLight>(Root));
    Light->SetLightType(TLightType::Directional);
    Light->Position()->SetPoint({-4, -6, -6});
    Light->RotationAngle()->SetX(-45);
    Light->SetParent(FViewport);
  }
  TVorlaneRenderPassSMStoreDepth* Shadow = nullptr;
  if (Wanted("shadow")) {
    Shadow = Keep("shadow", CreateOwned<TVorlaneRenderPassSMStoreDepth>(FViewport, "shadow"));
    // Without the light, the shadow pass is still built but never given a light.
    if (Light != nullptr) Shadow->SetLight(Light);
    Shadow->SetMapSize({32, 32});
    Shadow->SetViewport(FViewport);
  }
  TVorlaneRenderPassReflection* Mirror = nullptr;
  if (Wanted("mirror")) {
    Mirror = Keep("mirror", CreateOwned<TVorlaneRenderPassReflection>(FViewport, "mirror"));
    Mirror->SetMirrorNormal({0, -1, 0});
    Mirror->SetViewport(FViewport);
  }
  TVorlaneRenderPassEnvironment* Surroundings = nullptr;
  if (Wanted("surroundings")) {
    Surroundings = Keep("surroundings", CreateOwned<TVorlaneRenderPassEnvironment>(FViewport, "surroundings"));
    Surroundings->SetMapSize(8);
    Surroundings->SetIsDynamic(true);
    Surroundings->SetViewport(FViewport);
  }

  // Returns nullptr for an omitted paint, so the shape that uses it receives a null material
  // source.
  const auto Colour = [&](const char* AName, std::uint32_t AColour) -> TColorMaterialSource* {
    if (!Wanted(AName)) return nullptr;
    auto* Source = Keep(AName, CreateOwned<TColorMaterialSource>(Root));
    Source->SetColor(AColour);
    return Source;
  };
  auto* RedPaint = Colour("redpaint", SentinelRed);
  auto* GreenPaint = Colour("greenpaint", SentinelGreen);
  TVorlanePBRMaterialSource* Metal = nullptr;
  if (Wanted("metal")) {
    Metal = Keep("metal", CreateOwned<TVorlanePBRMaterialSource>(Root));
    Metal->SetUseLighting(true);
    Metal->SetTexture(Plain(0xFFC08040).get());
    // A material is wired to a pass only when that pass was built, so omitting a pass also removes
    // its effect from the materials.
    if (Shadow != nullptr) {
      Metal->SetShadows(true);
      Metal->SetMainShadowMapPass(Shadow);
    }
    if (Surroundings != nullptr) {
      Metal->SetEnvironment(true);
      Metal->SetEnvironmentPass(Surroundings);
      Metal->SetReflectionPower(0.3f);
    }
  }
  TVorlaneDefaultMaterialSource* Shiny = nullptr;
  if (Wanted("shiny")) {
    Shiny = Keep("shiny", CreateOwned<TVorlaneDefaultMaterialSource>(Root));
    Shiny->SetUseLighting(true);
    Shiny->SetDiffuseF({0.6f, 0.6f, 0.7f, 1});
    if (Mirror != nullptr) {
      Shiny->SetReflections(true);
      Shiny->SetReflectionPass(Mirror);
      Shiny->SetReflectionPower(0.4f);
    }
    if (Shadow != nullptr) {
      Shiny->SetShadows(true);
      Shiny->SetMainShadowMapPass(Shadow);
    }
  }

  // Gives the object one uniform size, parents it to the viewport and positions it; the floor
  // reshapes itself afterwards.
  const auto Place = [&](const char* AName, auto* AObject, TPoint3D APosition, float ASize) {
    Keep(AName, AObject);
    AObject->SetWidth(ASize);
    AObject->SetHeight(ASize);
    AObject->SetDepth(ASize);
    AObject->SetParent(FViewport);
    AObject->Position()->SetPoint(APosition);
    return AObject;
  };
  // The sentinels are placed apart from the centre: the red cube at x = -4 and the green sphere at
  // x = 4.
  if (Wanted("red")) Place("red", CreateOwned<TVorlaneCube>(Root), {-4, -2, 0}, 1.6f)->SetMaterialSource(RedPaint);
  if (Wanted("green"))
    Place("green", CreateOwned<TVorlaneSphere>(Root), {4, -2, 0}, 1.8f)->SetMaterialSource(GreenPaint);
  TVorlaneSphere* Ball = nullptr;
  if (Wanted("ball")) {
    // Ball may receive a null Metal if "metal" was omitted.
    Ball = Place("ball", CreateOwned<TVorlaneSphere>(Root), {0, -1.5f, 1}, 1.5f);
    Ball->SetMaterialSource(Metal);
  }
  if (Wanted("floor")) {
    auto* Floor = Place("floor", CreateOwned<TVorlaneCube>(Root), {0, 2.5f, 2}, 1);
    Floor->SetWidth(7);
    Floor->SetHeight(0.2f);
    Floor->SetDepth(5);
    Floor->SetMaterialSource(Shiny);
  }
  if (Wanted("echo")) {
    auto* Echo = Keep("echo", CreateOwned<TProxyObject>(Root));
    // Ball is null here when "ball" was omitted, so the proxy then has no source object.
    Echo->SetSourceObject(Ball);
    Echo->SetParent(FViewport);
    Echo->Position()->SetPoint({0, 0.8f, -1});
  }
  if (Wanted("probe")) {
    auto* Probe = Keep("probe", CreateOwned<THandlerProbe>(Root));
    Probe->SetParent(FViewport);
  }
  // A camera rig that steers a camera of its own: its steps call out, and neither
  // it nor its camera shows in the picture.
  if (Wanted("rig")) {
    // The rig's camera gets its own name, so a test can free it apart from the rig.
    auto* RigCamera = Keep("rigcamera", CreateOwned<TCamera>(Root));
    auto* Rig = Keep("rig", CreateOwned<TVorlaneSmoothCameraController>(Root));
    Rig->SetCamera(RigCamera);
  }
  // Only the red sentinel is made hit-testable, which lets a pick at its screen position return
  // it.
  if (auto* Red = dynamic_cast<TControl3D*>(Object("red"))) Red->SetHitTest(true);
  RenderFrame();
  const auto First = Picture();
  // Both keys are always stored; an omitted sentinel counts 0 and is later skipped as not alive.
  FSentinelCounts = {{"red", CountOf(*First, SentinelRed)}, {"green", CountOf(*First, SentinelGreen)}};
}

// AIndex must lie in 0 to 5, the size of the table.
std::uint32_t THandlerSceneGLTest::RowColour(int AIndex) {
  constexpr std::uint32_t Colours[] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00, 0xFF00FFFF, 0xFFFF00FF};
  return Colours[AIndex];
}

// Builds six cubes 1.6 apart starting at x = -4, so cube6 (I = 5) sits at x = 4; each cube's paint
// and the camera are created but not filed by name.
void THandlerSceneGLTest::BuildRow(bool AOpaque, int AOmit) {
  FObjects.clear();
  FRoot = Create<TFmxObject>(nullptr);
  FViewport = CreateOwned<TVorlaneViewport>(FRoot.get());
  FViewport->SetUseFixedFrameRate(false);
  FViewport->SetHost(&FHost);
  FViewport->SetSize(64, 32);
  FViewport->SetFXAA(0);
  FObjects["viewport"] = FViewport;
  UseOwnCamera({0, 0, -10});
  for (int I = 0; I < 6; ++I) {
    // With the default AOmit of -1, no cube is skipped.
    if (I == AOmit) continue;
    auto* Paint = CreateOwned<TColorMaterialSource>(FRoot.get());
    Paint->SetColor(RowColour(I));
    auto* Cube = CreateOwned<TVorlaneCube>(FRoot.get());
    Cube->SetParent(FViewport);
    Cube->Position()->SetPoint({-4.0f + 1.6f * static_cast<float>(I), 0, 0});
    Cube->SetWidth(1.4f);
    Cube->SetHeight(3);
    Cube->SetOpaque(AOpaque);
    Cube->SetMaterialSource(Paint);
    FObjects[fmt::format("cube{}", I + 1)] = Cube;
  }
}

bool THandlerSceneGLTest::Alive(const std::string& AName) const { return Object(AName) != nullptr; }

// Alive is true only when the name is in the map and its entry's Get() returns non-null.
TComponent* THandlerSceneGLTest::Object(const std::string& AName) const {
  const auto At = FObjects.find(AName);
  return At == FObjects.end() ? nullptr : At->second.Get();
}

// Throws if the name is unknown, its object is gone, or it is not a 3D control.
TControl3D& THandlerSceneGLTest::Control(const std::string& AName) const {
  auto* Found = dynamic_cast<TControl3D*>(Object(AName));
  if (Found == nullptr) throw std::logic_error("no 3D object " + AName);
  return *Found;
}

// Each ASSERT fails the test and returns early; otherwise the object is removed from its owner,
// and the holder that comes back is reset at once.
void THandlerSceneGLTest::Free(const std::string& AName) {
  TComponent* Gone = Object(AName);
  ASSERT_NE(Gone, nullptr) << AName;
  ASSERT_NE(Gone->Owner(), nullptr) << AName;
  Gone->Owner()->RemoveComponent(Gone).reset();
}

TVorlaneRenderPassController* THandlerSceneGLTest::Pass(TPassKind AKind) const {
  if (AKind == TPassKind::Main || AKind == TPassKind::Other) return nullptr;
  return dynamic_cast<TVorlaneRenderPassController*>(Object(PassObjectName(AKind)));
}

// Compares AContext with the main context first, then with each built pass's renderer context; a
// context that matches none of them is Other.
TPassKind THandlerSceneGLTest::PassOf(const TContext3D* AContext) const {
  if (FViewport != nullptr && AContext == FViewport->MainContext()) return TPassKind::Main;
  for (const TPassKind Kind : {TPassKind::Shadow, TPassKind::Mirror, TPassKind::Environment}) {
    TVorlaneRenderPassController* P = Pass(Kind);
    if (P != nullptr && P->Renderer() != nullptr && AContext == P->Renderer()->SharedContext()) return Kind;
  }
  return TPassKind::Other;
}

TVorlaneContext& THandlerSceneGLTest::MainContext() const {
  return dynamic_cast<TVorlaneContext&>(*FViewport->MainContext());
}

// Turns each GL debug error into a failure, then checks that no scene is open and that the main
// context's pass and framebuffer stacks are empty.
void THandlerSceneGLTest::ExpectNothingLeftOpen() {
  for (const std::string& Error : TakeGLDebugErrors()) ADD_FAILURE() << "GL error: " << Error;
  EXPECT_EQ(TContext3D::OpenSceneCount(), 0);
  EXPECT_TRUE(MainContext().RenderPassStack().empty());
  EXPECT_EQ(MainContext().CurrentPass(), nullptr);
  EXPECT_TRUE(MainContext().FrameBufferStack().empty());
}

void THandlerSceneGLTest::ExpectSentinelsDrawn(const std::set<std::string>& AExcept) {
  const auto Frame = Picture();
  for (const auto& [Name, Count] : FSentinelCounts) {
    if (AExcept.contains(Name) || !Alive(Name)) continue;
    // A count above 20 shows the sentinel really appeared in the first frame, so an equal count
    // afterwards is meaningful.
    EXPECT_GT(Count, 20) << Name;
    const std::uint32_t Colour = Name == "red" ? SentinelRed : SentinelGreen;
    EXPECT_EQ(CountOf(*Frame, Colour), Count) << "the sentinel " << Name << " in the handler's frame";
  }
}

// The current frame must be captured before Build, because Build replaces FViewport; afterwards
// the fixture holds the rebuilt scene.
void THandlerSceneGLTest::ExpectNextFrameEqualsSceneWithout(const std::set<std::string>& AGone) {
  EXPECT_NO_THROW(RenderFrame());
  ExpectNothingLeftOpen();
  const auto Next = Picture();
  Build(AGone);
  RenderFrame();
  const auto Direct = Picture();
  // A size mismatch ends the check here, before any pixels are compared.
  ASSERT_EQ(Next->Width(), Direct->Width());
  ASSERT_EQ(Next->Height(), Direct->Height());
  int Differing = 0;
  std::string First;
  for (int Y = 0; Y < Direct->Height(); ++Y)
    for (int X = 0; X < Direct->Width(); ++X)
      if (!SameColor(Next->GetPixel(X, Y), Direct->GetPixel(X, Y), 3)) {
        // Only the first differing pixel is formatted; later ones are just counted.
        if (Differing++ == 0)
          First = fmt::format("({}, {}): {:08X} against {:08X}", X, Y, Next->GetPixel(X, Y), Direct->GetPixel(X, Y));
      }
  EXPECT_EQ(Differing, 0) << "pixels differ from the scene built without what went, first at " << First;
}

// Copies the pixels one by one so that later frames or a rebuild leave the copy unchanged.
std::unique_ptr<TBitmap> THandlerSceneGLTest::Picture() const {
  const TBitmap* Shown = FViewport->Bitmap();
  auto Copy = std::make_unique<TBitmap>(Shown->Width(), Shown->Height());
  for (int Y = 0; Y < Shown->Height(); ++Y)
    for (int X = 0; X < Shown->Width(); ++X) Copy->SetPixel(X, Y, Shown->GetPixel(X, Y));
  return Copy;
}

int THandlerSceneGLTest::CountOf(const TBitmap& APicture, std::uint32_t AColour) {
  int Count = 0;
  for (int Y = 0; Y < APicture.Height(); ++Y)
    for (int X = 0; X < APicture.Width(); ++X) Count += SameColor(APicture.GetPixel(X, Y), AColour, 2) ? 1 : 0;
  return Count;
}

} // namespace Vorlane::Testing
