#pragma once
// The editor's preview scene on the framework: a viewport drawing for the window's
// host, the camera on its pivot, the circling point light with its marker, the sky
// box and the preview object wearing the run-time material.

#include "Vorlane.Editor.PreviewScene.h"
#include "Vorlane.Platform.GuardedPtr.h"

#include <memory>

namespace Vorlane {

class TCamera;
class TColorMaterialSource;
class TDummy;
class TFmxObject;
class TLight;
class TSphere;
class TVorlaneMesh;
class TVorlaneSkyBox;
class TVorlaneViewport;

class TVorlanePreviewScene final : public IPreviewScene {
public:
  TVorlanePreviewScene();
  ~TVorlanePreviewScene() override;

  void RaiseShaderErrors() override;
  void CreateViewport(IViewportHost& AHost) override;
  void CreateCameraDummy() override;
  void CreateCamera() override;
  void CreateMainLight() override;
  void CreateLightDummy() override;
  void CreateSkyBox(const std::string& AFolder) override;
  TComponent* MaterialOwner() override;
  TVorlaneCube* CreateCube(TMaterialSource* AMaterial, const TPoint3D& APos, const TPoint3D& ARot) override;
  TVorlaneSphere* CreateSphere(TMaterialSource* AMaterial, const TPoint3D& APos, const TPoint3D& ARot) override;
  TVorlaneCylinder* CreateCylinder(TMaterialSource* AMaterial, const TPoint3D& APos, const TPoint3D& ARot) override;
  void SetPreviewObject(TPreviewObjectKind AKind, TMaterialSource* AMaterial) override;
  TComponent* SkyBox() override;
  TComponent* PreviewObject() override;
  TComponent* MainLight() override;
  bool SetLightAbsolutePosition(const TVector3D& APosition) override;
  std::optional<TPoint3D> PivotRotation() const override;
  void SetPivotRotation(const TPoint3D& AAngles) override;
  std::optional<float> CameraZ() const override;
  void SetCameraZ(float AZ) override;
  void Invalidate() override;
  void HostResized() override;
  void Paint() override;
  double FPS() const override;
  const TBitmap* Picture() const override;
  TPreviewOverlay Overlay() const override;

  TVorlaneViewport* Viewport() const noexcept { return FViewport; }
  /// Renders one frame now, whatever the frame timer does (tests, benchmarks).
  void RenderFrame();
  /// Frames rendered so far.
  int FrameCount() const noexcept { return FFrames; }

private:
  class THostAdapter;

  std::unique_ptr<TFmxObject> FRoot;
  std::unique_ptr<THostAdapter> FHost;
  // The viewport and the scene objects are components of the tree under FRoot,
  // freed with it (the preview object also when it is replaced).
  TGuardedPtr<TVorlaneViewport> FViewport;
  int FFrames = 0;
  TGuardedPtr<TDummy> FCameraDummy;
  TGuardedPtr<TCamera> FCamera;
  TGuardedPtr<TLight> FMainLight;
  TGuardedPtr<TSphere> FLightDummy;
  TGuardedPtr<TVorlaneSkyBox> FSkyBox;
  TGuardedPtr<TVorlaneMesh> FControl;
};

/// The preview scene the editor shows; the framework's context class must be
/// registered first.
std::unique_ptr<IPreviewScene> CreatePreviewScene();

} // namespace Vorlane
