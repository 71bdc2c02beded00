#include "Vorlane.Editor.PreviewScene.Framework.h"

#include "Vorlane.Context.Texturing.h"
#include "Vorlane.Context.Types.h"
#include "Vorlane.Cube.h"
#include "Vorlane.Cylinder.h"
#include "Vorlane.Platform.ColorMaterial.h"
#include "Vorlane.Platform.Graphics.h"
#include "Vorlane.Platform.Log.h"
#include "Vorlane.Platform.Objects3D.h"
#include "Vorlane.SkyBox.h"
#include "Vorlane.Sphere.h"
#include "Vorlane.Viewport.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <utility>

namespace Vorlane {

namespace {

/// The viewport of the preview: counts the frames it renders, so that the window
/// knows when its picture shows the scene. The frame timer keeps its rate (and the
/// rate the caption shows), but a frame is drawn only when something in the scene
/// may have changed: the light moves ten times a second, so an idle editor draws
/// ten frames a second instead of sixty identical ones.
class TPreviewViewport final : public TVorlaneViewport {
  VORLANE_CLASS(TPreviewViewport, TVorlaneViewport)
public:
  using TVorlaneViewport::TVorlaneViewport;
  TEvent<void()> OnFrame;
  bool Changed = true;
  /// The last render drew nothing new: the repaint the frame timer asks for next
  /// would paint the same picture again.
  bool Skipped = false;

protected:
  void Render() override {
    const TBitmap* Picture = Bitmap();
    Skipped = !Changed && Picture && Picture->Width() == FDrawnWidth && Picture->Height() == FDrawnHeight;
    if (Skipped) return;
    // Cleared first: a frame that fails is not drawn again until the next change.
    Changed = false;
    TVorlaneViewport::Render();
    if (const TBitmap* Drawn = Bitmap()) {
      FDrawnWidth = Drawn->Width();
      FDrawnHeight = Drawn->Height();
      // The frame's last act; the viewport goes on with nothing of its own.
      OnFrame.Call({.Event = "OnFrame", .Sender = this});
    }
  }

private:
  int FDrawnWidth = -1;
  int FDrawnHeight = -1;
};
VORLANE_DEFINE_CLASS(TPreviewViewport, "Vorlane.Editor.PreviewScene") {}

/// Sets the subdivisions, size, place and material every preview object shares.
/// The object stands on the ground plane: the height of APos is not used.
template <class T, class F>
T* NewPreviewObject(TVorlaneViewport* AViewport, TMaterialSource* AMaterial, const TPoint3D& APos,
                    const TPoint3D& ARot, F&& ASubdivide) {
  if (!AViewport) return nullptr;
  auto* Result = CreateOwned<T>(AViewport);
  Result->SetParent(AViewport);
  // Inside one update the primitive builds its geometry once, for the last of its
  // subdivisions, instead of once per setter.
  Result->BeginUpdate();
  ASubdivide(*Result);
  Result->EndUpdate();
  Result->SetWidth(4);
  Result->SetHeight(4);
  Result->SetDepth(4);
  Result->Position()->SetPoint({APos.X, 0, APos.Z});
  Result->RotationAngle()->SetPoint(ARot);
  Result->SetHitTest(false);
  // The viewport draws opaque objects in its opaque pass; the user's shader
  // writes whole colours.
  Result->SetOpaque(true);
  Result->SetMaterialSource(AMaterial);
  return Result;
}

} // namespace

/// Hands the viewport's wishes to the window's drawing area.
class TVorlanePreviewScene::THostAdapter final : public IVorlaneViewportHost {
public:
  explicit THostAdapter(IViewportHost& AHost) : FHost(AHost) {}
  /// The scene's viewport: the scene frees it (FRoot) before this adapter.
  TGuardedPtr<TPreviewViewport> Viewport;
  void Repaint() override {
    if (Viewport && Viewport->Skipped) {
      Viewport->Skipped = false;
      return;
    }
    FHost.RequestRepaint();
  }
  float DevicePixelRatio() const override { return static_cast<float>(FHost.DevicePixelRatio()); }
  bool IsShowing() const override { return FHost.IsShowing(); }
  IViewportHost& Host() const noexcept { return FHost; }

private:
  /// The window's drawing area: the window frees the scene before its widgets.
  IViewportHost& FHost;
};

TVorlanePreviewScene::TVorlanePreviewScene() : FRoot(Create<TFmxObject>(nullptr)) {}

TVorlanePreviewScene::~TVorlanePreviewScene() {
  // The viewport stops its frame timer and frees the scene before the host goes.
  FRoot.reset();
  FViewport = nullptr;
}

void TVorlanePreviewScene::RaiseShaderErrors() { Vorlane::RaiseShaderErrors = true; }

void TVorlanePreviewScene::CreateViewport(IViewportHost& AHost) {
  FHost = std::make_unique<THostAdapter>(AHost);
  auto* Viewport = CreateOwned<TPreviewViewport>(FRoot.get());
  Viewport->OnFrame = [this] { ++FFrames; };
  FHost->Viewport = Viewport;
  FViewport = Viewport;
  FViewport->SetColor(0xFF000000);
  FViewport->SetHost(FHost.get());
  HostResized();
}

void TVorlanePreviewScene::CreateCameraDummy() {
  FCameraDummy = CreateOwned<TDummy>(FViewport);
  FCameraDummy->SetParent(FViewport);
}

void TVorlanePreviewScene::CreateCamera() {
  FCamera = CreateOwned<TCamera>(FCameraDummy);
  FCamera->SetParent(FCameraDummy);
  FCamera->Position()->SetZ(-10);
  FViewport->SetUsingDesignCamera(false);
  FViewport->SetCamera(FCamera);
}

void TVorlanePreviewScene::CreateMainLight() {
  FMainLight = CreateOwned<TLight>(FViewport);
  FMainLight->SetParent(FViewport);
  FMainLight->SetLightType(TLightType::Point);
  FMainLight->SetName("Light1");
  FMainLight->SetColor(0xFFFF00FF);
}

void TVorlanePreviewScene::CreateLightDummy() {
  FLightDummy = CreateOwned<TSphere>(FMainLight);
  FLightDummy->SetParent(FMainLight);
  auto* Colour = CreateOwned<TColorMaterialSource>(FLightDummy);
  Colour->SetColor(0xFF00FFFF);
  FLightDummy->SetMaterialSource(Colour);
  FLightDummy->SetOpaque(true);
}

void TVorlanePreviewScene::CreateSkyBox(const std::string& AFolder) {
  // All six faces are read before the sky box joins the scene: a missing or bad
  // image leaves no half-dressed box behind.
  static constexpr std::pair<const char*, TVorlaneCubeMapFace> Faces[] = {
      {"negz.jpg", TVorlaneCubeMapFace::NegativeZ}, {"posz.jpg", TVorlaneCubeMapFace::PositiveZ},
      {"posy.jpg", TVorlaneCubeMapFace::PositiveY}, {"negy.jpg", TVorlaneCubeMapFace::NegativeY},
      {"negx.jpg", TVorlaneCubeMapFace::NegativeX}, {"posx.jpg", TVorlaneCubeMapFace::PositiveX}};
  std::array<TBitmap, 6> Images;
  for (std::size_t I = 0; I < Images.size(); ++I) Images[I].LoadFromFile(AFolder + Faces[I].first);
  auto SkyBox = Create<TVorlaneSkyBox>(FViewport);
  SkyBox->SetMode(TVorlaneSkyBoxMode::CubeMapSkyBox);
  SkyBox->SetSize({100, 100, 100});
  for (std::size_t I = 0; I < Images.size(); ++I) SkyBox->SetTexture(Faces[I].second, &Images[I]);
  SkyBox->SetName("SkyBox");
  FSkyBox = FViewport->Adopt(std::move(SkyBox));
  FSkyBox->SetParent(FViewport);
}

TComponent* TVorlanePreviewScene::MaterialOwner() { return FViewport; }

TVorlaneCube* TVorlanePreviewScene::CreateCube(TMaterialSource* AMaterial, const TPoint3D& APos,
                                               const TPoint3D& ARot) {
  return NewPreviewObject<TVorlaneCube>(FViewport, AMaterial, APos, ARot, [](TVorlaneCube& C) {
    C.SetSubdivisionsWidth(128);
    C.SetSubdivisionsHeight(128);
    C.SetSubdivisionsDepth(128);
  });
}

TVorlaneSphere* TVorlanePreviewScene::CreateSphere(TMaterialSource* AMaterial, const TPoint3D& APos,
                                                   const TPoint3D& ARot) {
  return NewPreviewObject<TVorlaneSphere>(FViewport, AMaterial, APos, ARot, [](TVorlaneSphere& C) {
    C.SetSubdivisionsAxes(128);
    C.SetSubdivisionsHeight(128);
  });
}

TVorlaneCylinder* TVorlanePreviewScene::CreateCylinder(TMaterialSource* AMaterial, const TPoint3D& APos,
                                                       const TPoint3D& ARot) {
  return NewPreviewObject<TVorlaneCylinder>(FViewport, AMaterial, APos, ARot, [](TVorlaneCylinder& C) {
    C.SetSubdivisionsAxes(128);
    C.SetSubdivisionsHeight(128);
    C.SetSubdivisionsCap(128);
  });
}

void TVorlanePreviewScene::SetPreviewObject(TPreviewObjectKind AKind, TMaterialSource* AMaterial) {
  if (!FViewport) return;
  Invalidate();
  const bool Same = FControl && ((AKind == TPreviewObjectKind::Cube && FControl->ClassType() == TVorlaneCube::StaticClassInfo()) ||
                                 (AKind == TPreviewObjectKind::Sphere && dynamic_cast<TVorlaneSphere*>(FControl.Get())) ||
                                 (AKind == TPreviewObjectKind::Cylinder && dynamic_cast<TVorlaneCylinder*>(FControl.Get())));
  if (!Same) {
    if (FControl) {
      FControl->SetMaterialSource(nullptr);
      auto Old = FViewport->RemoveComponent(FControl);
      FControl = nullptr;
      Old.reset();
    }
    const TPoint3D Origin{0, 0, 0};
    switch (AKind) {
    case TPreviewObjectKind::Cube: FControl = CreateCube(AMaterial, Origin, Origin); break;
    case TPreviewObjectKind::Cylinder: FControl = CreateCylinder(AMaterial, Origin, Origin); break;
    default: FControl = CreateSphere(AMaterial, Origin, Origin); break;
    }
  }
  FControl->SetName("Object");
}

TComponent* TVorlanePreviewScene::SkyBox() { return FSkyBox; }
TComponent* TVorlanePreviewScene::PreviewObject() { return FControl; }
TComponent* TVorlanePreviewScene::MainLight() { return FMainLight; }

bool TVorlanePreviewScene::SetLightAbsolutePosition(const TVector3D& APosition) {
  if (!FMainLight) return false;
  Invalidate();
  FMainLight->SetAbsolutePosition(APosition);
  return true;
}

std::optional<TPoint3D> TVorlanePreviewScene::PivotRotation() const {
  if (!FCameraDummy) return std::nullopt;
  return FCameraDummy->RotationAngle()->Point();
}

void TVorlanePreviewScene::SetPivotRotation(const TPoint3D& AAngles) {
  Invalidate();
  if (FCameraDummy) FCameraDummy->RotationAngle()->SetPoint(AAngles);
}

std::optional<float> TVorlanePreviewScene::CameraZ() const {
  if (!FCamera) return std::nullopt;
  return FCamera->Position()->Z();
}

void TVorlanePreviewScene::SetCameraZ(float AZ) {
  Invalidate();
  if (FCamera) FCamera->Position()->SetZ(AZ);
}

void TVorlanePreviewScene::Invalidate() {
  if (FViewport) static_cast<TPreviewViewport*>(FViewport.Get())->Changed = true;
}

void TVorlanePreviewScene::HostResized() {
  Invalidate();
  if (!FViewport || !FHost) return;
  const int W = std::max(1, FHost->Host().ClientWidth());
  const int H = std::max(1, FHost->Host().ClientHeight());
  if (FViewport->Width() != static_cast<float>(W) || FViewport->Height() != static_cast<float>(H))
    FViewport->SetSize(static_cast<float>(W), static_cast<float>(H));
}

void TVorlanePreviewScene::Paint() {
  if (FViewport) FViewport->Paint();
}

void TVorlanePreviewScene::RenderFrame() {
  Invalidate();
  if (FViewport) FViewport->RenderManual();
}

double TVorlanePreviewScene::FPS() const { return FViewport ? FViewport->FPS() : 0.0; }

const TBitmap* TVorlanePreviewScene::Picture() const {
  return FViewport && FFrames > 0 ? FViewport->Bitmap() : nullptr;
}

TPreviewOverlay TVorlanePreviewScene::Overlay() const {
  if (!FViewport) return {};
  TVorlaneViewport::TOverlay Source = FViewport->Overlay();
  return {Source.DesignFrame, TVorlaneViewport::DesignFrameColor, Source.EditFrame, TVorlaneViewport::EditFrameWidth,
          TVorlaneViewport::EditColor, std::move(Source.EditText)};
}

std::unique_ptr<IPreviewScene> CreatePreviewScene() { return std::make_unique<TVorlanePreviewScene>(); }

} // namespace Vorlane
