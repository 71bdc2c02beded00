#pragma once
// What the editor window needs of its 3D preview: a viewport with a camera on a
// pivot, a point light that circles the preview object, a sky box, and the preview
// object that wears the run-time material. The window drives these objects; the
// scene builds them on the framework and renders the viewport's picture.

#include "Vorlane.Platform.Vectors.h"

#include <cstdint>
#include <optional>
#include <string>

namespace Vorlane {

class TBitmap;
class TComponent;
class TMaterialSource;
class TVorlaneCube;
class TVorlaneCylinder;
class TVorlaneSphere;

/// The window side of a viewport: the viewport asks for a repaint when its picture
/// changed and reads the size and pixel ratio of the area it draws into.
class IViewportHost {
public:
  virtual ~IViewportHost() = default;
  virtual void RequestRepaint() = 0;
  virtual double DevicePixelRatio() const = 0;
  /// The drawing area in device-independent pixels.
  virtual int ClientWidth() const = 0;
  virtual int ClientHeight() const = 0;
  /// Whether the drawing area is on screen; a viewport draws nothing while hidden.
  virtual bool IsShowing() const { return true; }
};

/// What the drawing area paints over the picture: the dashed design frame while
/// designing; in edit mode a solid frame and the design camera's position and
/// rotation as text.
struct TPreviewOverlay {
  bool DesignFrame = false;
  /// ARGB.
  std::uint32_t DesignFrameColor = 0;
  bool EditFrame = false;
  float EditFrameWidth = 0;
  /// ARGB, of the edit frame and the text.
  std::uint32_t EditColor = 0;
  std::string EditText;
};

/// Preview object kinds in the order of the window's combo box.
enum class TPreviewObjectKind { Cube = 0, Sphere = 1, Cylinder = 2 };

/// The preview's scene objects. Each Create step may throw; the window turns the
/// failure into its start-up message. Accessors answer "nothing" for an object
/// that was not created.
class IPreviewScene {
public:
  virtual ~IPreviewScene() = default;

  /// Makes GLSL compile and link failures raise instead of being logged only.
  virtual void RaiseShaderErrors() = 0;
  /// The viewport (opaque black), drawing for AHost.
  virtual void CreateViewport(IViewportHost& AHost) = 0;
  virtual void CreateCameraDummy() = 0;
  /// The camera at z = -10 on the pivot, made the viewport's camera.
  virtual void CreateCamera() = 0;
  /// The magenta point light "Light1" at the origin of its circle.
  virtual void CreateMainLight() = 0;
  /// The small cyan sphere that shows where the light is.
  virtual void CreateLightDummy() = 0;
  /// The sky box "SkyBox" (100 x 100 x 100) with the six faces read from AFolder.
  virtual void CreateSkyBox(const std::string& AFolder) = 0;

  /// The component that owns the run-time material source: Reference inputs name
  /// their first object among its components. Nothing without a viewport.
  virtual TComponent* MaterialOwner() = 0;

  /// A new primitive of size 4 with 128 subdivisions on every axis, owned by and
  /// placed in the viewport at (APos.X, 0, APos.Z), turned by the angles ARot,
  /// without hit testing, wearing AMaterial. Null without a viewport.
  virtual TVorlaneCube* CreateCube(TMaterialSource* AMaterial, const TPoint3D& APos, const TPoint3D& ARot) = 0;
  virtual TVorlaneSphere* CreateSphere(TMaterialSource* AMaterial, const TPoint3D& APos, const TPoint3D& ARot) = 0;
  virtual TVorlaneCylinder* CreateCylinder(TMaterialSource* AMaterial, const TPoint3D& APos,
                                           const TPoint3D& ARot) = 0;

  /// Makes the preview object one of AKind wearing AMaterial, named "Object";
  /// keeps the present one when it already is of that kind. Nothing without a viewport.
  virtual void SetPreviewObject(TPreviewObjectKind AKind, TMaterialSource* AMaterial) = 0;

  /// The scene objects listed in the project tree; null when not created.
  virtual TComponent* SkyBox() = 0;
  virtual TComponent* PreviewObject() = 0;
  virtual TComponent* MainLight() = 0;

  virtual bool SetLightAbsolutePosition(const TVector3D& APosition) = 0;
  /// Rotation angles of the camera pivot in degrees.
  virtual std::optional<TPoint3D> PivotRotation() const = 0;
  virtual void SetPivotRotation(const TPoint3D& AAngles) = 0;
  virtual std::optional<float> CameraZ() const = 0;
  virtual void SetCameraZ(float AZ) = 0;

  /// Something the picture shows may have changed (a project edit, a compile):
  /// the next frame draws the scene again. Without it an unchanged scene is not
  /// drawn again, as it would give the same picture.
  virtual void Invalidate() {}
  /// The host's drawing area changed its size.
  virtual void HostResized() {}
  /// The host is about to paint the picture: a viewport that draws on paints
  /// renders its frame now.
  virtual void Paint() {}

  virtual double FPS() const = 0;
  /// The viewport's latest picture; null before the first frame.
  virtual const TBitmap* Picture() const = 0;
  /// What to paint over the picture; nothing without a viewport.
  virtual TPreviewOverlay Overlay() const { return {}; }
};

} // namespace Vorlane
