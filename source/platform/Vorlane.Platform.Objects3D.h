#pragma once
// The plain 3D objects of a scene: a pivot that draws nothing, the camera, the
// light and a small sphere with a colour material.

#include "Vorlane.Platform.Controls3D.h"
#include "Vorlane.Platform.GuardedPtr.h"
#include "Vorlane.Platform.Materials.h"
#include "Vorlane.Platform.MeshData.h"

#include <optional>

namespace Vorlane {

/// An invisible pivot: draws nothing at run time.
class TDummy : public TControl3D {
  VORLANE_CLASS(TDummy, TControl3D)
public:
  explicit TDummy(TComponent* AOwner);
};

/// A camera. It looks along its local +Z; +Y points down on screen.
class TCamera : public TControl3D {
  VORLANE_CLASS(TCamera, TControl3D)
  VORLANE_FIELD_TABLE(TCamera)
public:
  explicit TCamera(TComponent* AOwner);
  ~TCamera() override;

  /// Vertical angle of view in degrees.
  float AngleOfView() const noexcept { return FAngleOfView; }
  void SetAngleOfView(float AValue);
  /// The object the camera looks at; cleared when it is destroyed.
  TControl3D* Target() const noexcept { return FTarget; }
  void SetTarget(TControl3D* AValue);
  /// The view matrix: the inverse absolute matrix with Y and Z negated, or, with a
  /// target, a right-handed look-at towards the target with up (0, -1, 0).
  TMatrix3D CameraMatrix() const;

protected:
  void Notification(TComponent* AComponent, TOperation AOperation) override;

private:
  float FAngleOfView = 45;
  TGuardedPtr<TControl3D> FTarget;
};

/// A light. Its viewport lists it while the light belongs to the viewport's scene.
class TLight : public TControl3D {
  VORLANE_CLASS(TLight, TControl3D)
  VORLANE_FIELD_TABLE(TLight)
public:
  explicit TLight(TComponent* AOwner);
  ~TLight() override;

  TLightType LightType() const noexcept { return FLightType; }
  void SetLightType(TLightType AValue);
  TAlphaColor Color() const noexcept { return FColor; }
  void SetColor(TAlphaColor AValue);
  float SpotCutOff() const noexcept { return FSpotCutOff; }
  void SetSpotCutOff(float AValue);
  float SpotExponent() const noexcept { return FSpotExponent; }
  void SetSpotExponent(float AValue);
  bool Enabled() const noexcept { return FEnabled; }
  void SetEnabled(bool AValue);

  /// The light as the context takes it: absolute position and direction.
  TLightDescription GetLightDescription() const;

  void SetNewViewport(IViewport3D* AViewport) override;
  void BeforeDestruction() override;

private:
  TLightType FLightType = TLightType::Directional;
  TAlphaColor FColor = TAlphaColors::White;
  float FSpotCutOff = 180;
  float FSpotExponent = 0;
  bool FEnabled = true;
};

/// A second view of another 3D object: it refers to its source object and copies
/// nothing. It draws the source (and the source's visible 3D descendants) with
/// its own matrix, takes the source's size for its box and the source's Opaque,
/// and hits where the source would be hit at its place.
class TProxyObject : public TControl3D {
  VORLANE_CLASS(TProxyObject, TControl3D)
  VORLANE_FIELD_TABLE(TProxyObject)
public:
  using TControl3D::TControl3D;
  /// Cleared when the source object is destroyed.
  TControl3D* SourceObject() const noexcept { return FSourceObject; }
  void SetSourceObject(TControl3D* AValue);
  /// The object this proxy shows: its source, or the object a chain of proxies
  /// of proxies ends at. Null without one, and when the chain comes back to a
  /// proxy already on it (a proxy of itself, proxies of each other): such a
  /// proxy shows nothing, so drawing, picking and its box all stop there.
  TControl3D* ShownObject() const;
  /// Draws as RenderInternal does, but only those objects of the source (the
  /// source and its visible descendants) whose Opaque is AOpaque: a frame
  /// draws its opaque and its translucent objects in two phases, and the
  /// proxy, a second view of its source, draws each object in its own one. A
  /// proxy among them draws its own source the same way.
  void RenderPhase(bool AOpaque);

protected:
  void Notification(TComponent* AComponent, TOperation AOperation) override;
  /// The source, moved to this object's absolute matrix for the draw and put back.
  void Render() override;
  /// The source's own test: this object's local space is the source's.
  bool DoRayCastIntersect(const TVector3D& ARayPos, const TVector3D& ARayDir, TVector3D& AIntersection) override;

private:
  /// Takes the source's width, height and depth, so that the box the viewport
  /// culls and picks by is the source's, and its opacity setting.
  void TakeSourceShape();

  TGuardedPtr<TControl3D> FSourceObject;
  /// Set while the source draws: a source that holds this proxy draws it once.
  bool FDrawingSource = false;
  /// Set during RenderPhase: the Opaque of the objects drawn.
  std::optional<bool> FPhase;
};

/// A unit-diameter sphere (16 columns, 12 rows) drawn with a material source.
class TSphere : public TControl3D {
  VORLANE_CLASS(TSphere, TControl3D)
public:
  explicit TSphere(TComponent* AOwner);
  ~TSphere() override;

  TMaterialSource* MaterialSource() const noexcept { return FMaterialSource; }
  void SetMaterialSource(TMaterialSource* AValue);
  const TMeshData& MeshData() const noexcept { return FMeshData; }

protected:
  void Render() override;
  void Notification(TComponent* AComponent, TOperation AOperation) override;

private:
  TGuardedPtr<TMaterialSource> FMaterialSource;
  TMeshData FMeshData;
};

} // namespace Vorlane
