#pragma once
// TVorlaneViewport: hosts a 3D scene and renders it through the framework. Every
// frame it collects its objects into one flat render list, renders them
// off-screen through its main renderer and the context's pre- and post-passes,
// and copies the picture into its bitmap, which its host paints. Frames come from
// the frame timer at a fixed rate, or from the host's paints when the fixed rate
// is off. The viewport also carries the scene-wide settings (fill colour, fog,
// lights, saturation, effect strengths), the design camera rig used when no
// camera is set, and the registry of render-pass controllers.

#include "Vorlane.Platform.GuardedPtr.h"
#include "Vorlane.Context.Frustum.h"
#include "Vorlane.Context.Rendering.h"
#include "Vorlane.Platform.Colors.h"
#include "Vorlane.Platform.Event.h"
#include "Vorlane.Platform.Controls3D.h"
#include "Vorlane.Platform.FmxObject.h"
#include "Vorlane.Platform.Graphics.h"
#include "Vorlane.Platform.Math.h"
#include "Vorlane.Platform.Vectors.h"
#include "Vorlane.Rendering.PassController.h"
#include "Vorlane.Viewport.Host.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Vorlane {

class TCamera;
class TControl3D;
class TLight;
class TRenderer;
class TVorlaneTimer;

/// The visibility and frustum test of the render list.
class TVorlaneRenderingHelper {
public:
  /// Whether ACtrl is drawn: it must be visible (or, while designing, not
  /// locked); lights, pivots, cameras and sky boxes always pass; a framework
  /// object is frustum-tested when culling is on (not while designing) and it
  /// asks for it; any other 3D object is always frustum-tested. The box of a
  /// drawn object is united into ASceneBounds.
  static bool Renderable(TControl3D* ACtrl, const TVorlaneFrustum& AFrustum, const TComponentState& AComponentState,
                         TBoundingBox& ASceneBounds, bool AFrustumCulling, bool ACheckVisibility);
  static void UpdateSceneBounds(TControl3D* ACtrl, const TComponentState& AComponentState, TBoundingBox& ASceneBounds);
};

/// Renders per second of rendering time: the time of each render is summed and
/// the renders counted; once the sum reaches 0.05 s the figure becomes count / sum
/// and both restart.
class TRenderRateMeter {
public:
  /// Adds one render of ASeconds; true when the figure changed.
  bool Add(double ASeconds);
  double FPS() const noexcept { return FFPS; }

private:
  double FRenderTime = 0;
  int FRenderCycles = 0;
  double FFPS = 0;
};

class TVorlaneViewport : public TFmxObject, public IViewport3D {
  VORLANE_CLASS(TVorlaneViewport, TFmxObject)
public:
  /// AOwner is required: a null owner raises "owner component not set".
  explicit TVorlaneViewport(TComponent* AOwner);
  ~TVorlaneViewport() override;
  void AfterConstruction() override;
  void BeforeDestruction() override;

  /// The viewport a component's 3D object belongs to, or null.
  static TVorlaneViewport* ViewportOf(TComponent* AComponent);
  /// Calls AProc for each 3D object that AControl owns, sub-meshes first.
  static void ForEachOwned3D(TComponent* AControl, const std::function<void(TComponent*)>& AProc);

  // --- Host, size, frame loop ------------------------------------------------------
  IVorlaneViewportHost* Host() const noexcept { return FHost.Get(); }
  void SetHost(IVorlaneViewportHost* AHost);
  float Width() const noexcept { return FWidth; }
  float Height() const noexcept { return FHeight; }
  /// Sets the logical size and resizes the renderer targets and the bitmap.
  void SetSize(float AWidth, float AHeight);
  void SetWidth(float AValue) { SetSize(AValue, FHeight); }
  void SetHeight(float AValue) { SetSize(FWidth, AValue); }
  /// The host's device pixel ratio when HighRes is on, else 1.
  float ViewportScale() const;
  bool HighRes() const noexcept { return FHighRes; }
  void SetHighRes(bool AValue);
  /// Rebuilds the renderer targets and the bitmap for the current size and scale.
  virtual void Resize();
  void ForceUpdateEffects() { Resize(); }
  /// The host's device pixel ratio changed.
  void ScaleChanged() { Resize(); }
  /// The rendered picture (pixel size = logical size x scale).
  const TBitmap* Bitmap() const noexcept { return FBitmap.get(); }

  bool UseFixedFrameRate() const noexcept { return FUseFixedFrameRate; }
  virtual void SetUseFixedFrameRate(bool AValue);
  int FixedFrameRate() const noexcept { return FFixedFrameRate; }
  /// Clamped to 1..1000 frames per second.
  void SetFixedFrameRate(int AValue);
  int FrameRateStep() const noexcept { return FFrameRateStep; }
  TVorlaneTimer* FrameTimer() const noexcept { return FFixedInterval.get(); }
  bool ManualRendering() const noexcept { return FManualRendering; }
  void SetManualRendering(bool AValue) noexcept { FManualRendering = AValue; }
  bool LockRendering() const noexcept { return FLockRendering; }
  void SetLockRendering(bool AValue) noexcept { FLockRendering = AValue; }
  /// 0 without context; the frame timer's rate while the fixed rate is on; else
  /// the rate measured by Render.
  double FPS() const;
  /// The clock of the render-time measurement, in seconds.
  TEvent<double()> TickSource;

  /// One frame of the frame timer (main thread): render unless a render runs, then repaint.
  void FrameTimerTick();
  /// What the host's paint calls before drawing the bitmap.
  virtual void Paint();
  /// Renders one frame outside the frame timer (the only way with ManualRendering on).
  void RenderManual();
  void Invalidate();
  void BeginUpdate() override;
  void EndUpdate() override;
  void EndUpdateWithoutInvalidate();
  void Lock() { FLock.lock(); }
  void Unlock() { FLock.unlock(); }

  // --- Renderer --------------------------------------------------------------------
  TRendererType RendererType() const noexcept { return FRendererType; }
  void SetRendererType(TRendererType AValue);
  TRenderer* MainPassRenderer() const noexcept { return FRenderer.get(); }
  /// The renderer drawing now; falls back to (and becomes) the main renderer.
  TRenderer* CurrentRenderer();
  void SetCurrentRenderer(TRenderer* AValue);
  /// A renderer about to go (a pass's, freed or made anew) stops being the
  /// current one; the main renderer takes its place.
  void ForgetRenderer(const TRenderer* ARenderer) noexcept {
    if (ARenderer != nullptr && FCurrentRenderer == ARenderer) FCurrentRenderer = nullptr;
  }
  /// The current renderer's shared context; null without renderer.
  TContext3D* Context() const;
  /// The main renderer's shared context: it holds the pass dictionary and the
  /// frame's camera. Null without renderer.
  TContext3D* MainContext() const;

  // --- Pass registry -----------------------------------------------------------------
  void AddRenderPass(TComponent* AController);
  void RemoveRenderPass(TComponent* AController);
  void CleanupRenderPasses(TComponent* AController);
  void UpdateRenderPasses();
  void UpdateRenderPassesOnResize();
  /// Resets the filter contexts and sizes the next one like the current
  /// renderer's composite texture (0 x 0 without one).
  virtual void UpdateFilterContext();
  /// The passes registered and not gone.
  int RenderPassCount() const noexcept {
    return static_cast<int>(std::count_if(FRenderPasses.begin(), FRenderPasses.end(),
                                          [](const TGuardedPtr<TComponent>& P) { return P != nullptr; }));
  }

  // --- Scene settings ----------------------------------------------------------------
  TAlphaColor Color() const noexcept { return FFill; }
  void SetColor(TAlphaColor AValue);
  TMultisample Multisample() const noexcept { return FMultisample; }
  /// Stored only: multisampling is not used.
  void SetMultisample(TMultisample AValue) noexcept { FMultisample = AValue; }
  bool Fog() const noexcept { return FFog.Enabled; }
  void SetFog(bool AValue);
  std::uint8_t FogMode() const noexcept { return FFog.Mode; }
  void SetFogMode(std::uint8_t AValue);
  float FogDensity() const noexcept { return FFog.Density; }
  void SetFogDensity(float AValue);
  float FogStart() const noexcept { return FFog.FogStart; }
  void SetFogStart(float AValue);
  float FogEnd() const noexcept { return FFog.FogEnd; }
  void SetFogEnd(float AValue);
  TAlphaColorF FogColorF() const noexcept { return FFog.Color; }
  void SetFogColorF(const TAlphaColorF& AValue);
  TAlphaColor FogColor() const;
  void SetFogColor(TAlphaColor AValue);
  const TVorlaneFogSettings& FogSettings() const noexcept { return FFog; }
  TPoint3D Saturation() const noexcept { return FSaturation; }
  void SetSaturation(TPoint3D AValue);
  float GetSaturationByIndex(int AIndex) const;
  void SetSaturationByIndex(int AIndex, float AValue);
  float OpaqueSaturation() const { return GetSaturationByIndex(0); }
  void SetOpaqueSaturation(float AValue) { SetSaturationByIndex(0, AValue); }
  float TranslucentSaturation() const { return GetSaturationByIndex(1); }
  void SetTranslucentSaturation(float AValue) { SetSaturationByIndex(1, AValue); }
  float CompositeSaturation() const { return GetSaturationByIndex(2); }
  void SetCompositeSaturation(float AValue) { SetSaturationByIndex(2, AValue); }
  int EmissiveBlur() const noexcept { return FEmissiveBlur; }
  void SetEmissiveBlur(int AValue);
  int GlobalIllumDetail() const noexcept { return FGlobalIllumDetail; }
  void SetGlobalIllumDetail(int AValue);
  float GlobalIllumSoftness() const noexcept { return FGlobalIllumSoftness; }
  void SetGlobalIllumSoftness(float AValue);
  float ShadowStrength() const noexcept { return FShadowStrength; }
  void SetShadowStrength(float AValue);
  float ReflectionStrength() const noexcept { return FReflectionStrength; }
  void SetReflectionStrength(float AValue);
  int FXAA() const noexcept { return FXAASteps; }
  void SetFXAA(int AValue);
  const TBoundingBox& SceneBounds() const noexcept { return FSceneBounds; }
  void SetSceneBounds(const TBoundingBox& AValue) noexcept { FSceneBounds = AValue; }
  bool FrustumCulling() const noexcept { return FFrustumCulling; }
  void SetFrustumCulling(bool AValue) noexcept { FFrustumCulling = AValue; }
  const TVorlaneFrustum& CurrentFrustum() const noexcept { return FFrustum; }
  /// True when the framework context smooths points, lines and polygons.
  bool Smooth() const;
  /// True smooths points, lines and polygons; false turns smoothing off.
  void SetSmooth(bool AValue);

  /// Hands the viewport's fog (lights) to AContext when it is the framework context.
  void ApplyFogSettings(TContext3D* AContext);
  void ApplyLightSettings(TContext3D* AContext);
  void UpdateFogSettings();
  void ApplyRendererFogSettings();
  void ApplyRendererLightSettings();

  // --- Camera --------------------------------------------------------------------------
  TCamera* Camera() const noexcept { return FCamera.Get(); }
  void SetCamera(TCamera* AValue);
  bool UsingDesignCamera() const noexcept { return FUsingDesignCamera; }
  void SetUsingDesignCamera(bool AValue);
  /// Camera when set and UsingDesignCamera is off; the design camera otherwise.
  TCamera* CurrentCamera() const;
  TCamera* GetDesignCamera() const noexcept { return FDesignCamera.Get(); }
  TComponent* GetDesignCameraController() const noexcept { return FDesignCameraX.Get(); }
  /// A pass that draws the scene through a camera of its own (a mirror) makes it
  /// the viewport's camera for its pass. The camera the viewport had comes back
  /// when the pass gives it back (ReturnCamera), leaves the viewport or goes,
  /// unless someone set another camera meanwhile.
  void LendCamera(TComponent* APass, TCamera* ACamera);
  void ReturnCamera(const TComponent* APass);
  /// The design rig's position and rotation angles: a change of either is copied
  /// to the rig (a change of all angles resets its rotation first).
  TPosition3D* DesignPosition() const noexcept { return FDesignPosition.get(); }
  TPosition3D* DesignRotationAngle() const noexcept { return FDesignRotationAngle.get(); }
  bool HasCurrentCamera() const { return CurrentCamera() != nullptr; }
  /// The current camera's view matrix (identity without camera).
  TMatrix3D CurrentCameraMatrix() const;
  /// The current camera's vertical angle of view in degrees (45 without camera).
  float CurrentCameraAngleOfView() const;
  bool EditMode() const noexcept { return FEditMode; }
  /// Entering saves UsingDesignCamera and FrustumCulling and switches to the design
  /// camera without culling; leaving restores both. The design rig can be moved by
  /// the user (unlocked) only in edit mode.
  void SetEditMode(bool AValue);
  void ToggleEditMode();
  void ResetDesignCamera();

  // --- Lights ----------------------------------------------------------------------------
  int LightCount() const noexcept { return static_cast<int>(FLights.size()); }
  /// Raises EArgumentOutOfRangeException for an index out of range.
  TLight* Light(int AIndex) const;
  void AddLight(TLight* ALight) override;
  void RemoveLight(TLight* ALight) override;

  // --- Render list, picking --------------------------------------------------------------
  const std::vector<TGuardedPtr<TControl3D>>& RenderingList() const noexcept { return FRenderingList; }
  /// The direct 3D children (sky boxes first); done on every add and remove.
  void RebuildRenderingList();
  /// The whole tree, depth first, sky boxes first; done at the start of every frame.
  virtual void UpdateRenderingList();
  void RenderRenderList(PRenderContext ARenderContext);
  void RenderRenderListByMode(bool AOpaque);
  /// Whether the render list holds an object the translucent phase draws.
  bool HasTranslucentObjects();
  /// The nearest listed object with mouse handlers under the pixel AP (logical
  /// units); its OnMouseMove is fired with AP and the pick ray. Lights, pivots,
  /// cameras and sky boxes are never picked.
  TControl3D* RayCastIntersect(TPointF AP);
  /// The nearest 3D object of the scene under AP (logical units), found by each
  /// child's own hit test; children drawn in screen projection are asked before
  /// those drawn through the camera. Nil when nothing is hit.
  TControl3D* ObjectAtPoint(TPointF AP);
  /// The object a drop at AP lands on: the same search as ObjectAtPoint.
  TControl3D* FindTarget(TPointF AP);
  /// With no camera set the current (design) camera's projection is used.
  TPoint3D ScreenToWorld(TPointF APoint2D) const;
  TPointF WorldToScreen(TPoint3D APoint3D) const;

  // --- Mouse (from the host) -------------------------------------------------------------
  using TMouseButton = Vorlane::TMouseButton;
  void MouseDown(TMouseButton AButton, bool AShift, float AX, float AY);
  void MouseMove(bool ALeft, bool ARight, bool AShift, float AX, float AY);
  void MouseUp(TMouseButton AButton, bool AShift, float AX, float AY);
  void MouseWheel(bool AShift, int AWheelDelta);
  TEvent<void(TObject* ASender, TMouseButton AButton, bool AShift, float AX, float AY)> OnMouseDown;
  TEvent<void(TObject* ASender, bool AShift, float AX, float AY)> OnMouseMove;
  TEvent<void(TObject* ASender, TMouseButton AButton, bool AShift, float AX, float AY)> OnMouseUp;
  TEvent<void(TObject* ASender, bool AShift, int AWheelDelta)> OnMouseWheel;

  // --- IViewport3D (for the 3D objects on the viewport) ---------------------------------
  TFmxObject* GetObject() override;
  TContext3D* GetContext() override;
  TCamera* GetCamera() override;
  TCamera* GetCurrentCamera() override;
  void SetCurrentCamera(TCamera* ACamera) override;
  bool GetUsingDesignCamera() override;
  float GetViewportScale() override;
  int GetLightCount() override;
  TLight* GetLight(int AIndex) override;
  void NeedRender() override;

  /// The last rendered picture at the control's size times the scene scale, fitted
  /// proportionally into a square of MaxScreenshotSize; the caller owns it.
  [[nodiscard]] std::unique_ptr<TBitmap> MakeScreenshot();
  /// The largest side a screenshot bitmap may have.
  static constexpr int MaxScreenshotSize = 8192;
  /// A screenshot's size for a picture of AWidth x AHeight pixels: shrunk
  /// proportionally into the MaxScreenshotSize square, never enlarged, rounded.
  static TPoint ScreenshotSize(float AWidth, float AHeight);

  /// What the host draws over the picture after Paint: the dashed design frame
  /// (local rectangle inset by 0.5, colour DesignFrameColor) while designing; in
  /// edit mode the frame of EditFrameWidth pixels (local rectangle inset by 1.5)
  /// and EditText, both in EditColor, the text word-wrapped, left-aligned,
  /// centred vertically over the control, at opacity 0.5.
  struct TOverlay {
    bool DesignFrame = false;
    bool EditFrame = false;
    std::string EditText;
  };
  static constexpr std::uint32_t DesignFrameColor = 0xA0909090;
  static constexpr std::uint32_t EditColor = 0xFFFFFF00;
  static constexpr float EditFrameWidth = 3;
  TOverlay Overlay() const;

protected:
  /// Resize(); when it fails, AGoBack puts back what the caller changed and the
  /// viewport is sized again as it was before the failure is passed on. Without
  /// AGoBack (nothing changed but what the viewport reads from its host) the
  /// second try is the same call made again, and its success is the call's.
  void ResizeOrGoBack(const std::function<void()>& AGoBack);
  /// One try of the resize, which may leave the renderer and the passes half made.
  void ResizeOnce();
  /// Raises "viewport cannot be resized or change its renderer while it draws"
  /// while a frame draws (from a handler of that frame).
  void RefuseWhileDrawing() const;
  virtual void CreateRenderer();
  /// One frame: lights, passes, render list, main pass, post-passes, rate, bitmap.
  virtual void Render();
  /// Copies the frame's final picture into the bitmap, scaled to it when the
  /// picture has another size.
  void ShowPicture(TContext3D& AFinal);
  virtual void RenderMainPass(PRenderContext ARenderContext);
  void DoAddObject(TFmxObject* AObject) override;
  void DoRemoveObject(TFmxObject* AObject) override;
  void Notification(TComponent* AComponent, TOperation AOperation) override;

private:
  void CreateDesignRig();
  void AttachScene(TFmxObject* AObject, bool AAttach);
  void WalkChildren(TFmxObject* AParent);
  void WalkList(PRenderContext ARenderContext, int AMode);
  /// RayCastIntersect's walk.
  TControl3D* PickWalk(TPointF AP);
  bool ApplyCompositeSettings();

  // The widget that shows this viewport; it may go first, and the viewport then draws for nobody.
  TGuardedPtr<IVorlaneViewportHost> FHost;
  float FWidth = 100;
  float FHeight = 100;
  std::unique_ptr<TBitmap> FBitmap;
  bool FEditMode = false;
  bool FStoredUsingDesignCamera = true;
  bool FStoredFrustumCulling = true;
  TRendererType FRendererType = TRendererType::ForwardRenderer;
  std::unique_ptr<TRenderer> FRenderer;
  // FRenderer or a pass's renderer; a renderer takes itself out as it goes (ForgetRenderer).
  TRenderer* FCurrentRenderer = nullptr;
  // Weak: anyone may free the cameras and the rig.
  TGuardedPtr<TCamera> FCamera;
  TGuardedPtr<TCamera> FDesignCamera;
  TGuardedPtr<TComponent> FDesignCameraX;
  // A pass's camera lent to the viewport for that pass, and the camera it had
  // before. Weak: the pass and both cameras may go first.
  struct TCameraLoan {
    TGuardedPtr<TComponent> Pass;
    TGuardedPtr<TCamera> Lent;
    TGuardedPtr<TCamera> Before;
  };
  std::vector<TCameraLoan> FCameraLoans;
  std::unique_ptr<TPosition3D> FDesignPosition;
  std::unique_ptr<TPosition3D> FDesignRotationAngle;
  TAlphaColor FFill = 0xFF000000;
  TMultisample FMultisample = TMultisample::TwoSamples;
  bool FUsingDesignCamera = true;
  bool FDrawing = false;
  int FSceneDepth = 0;
  // True while Render() draws a frame: what the frame draws with (the renderer,
  // its context, the passes' renderers) is not made anew until it ends.
  bool FInFrame = false;
  // Rebuilt from the scene before every use (frame, pick). Weak: an object freed
  // during a walk (by another object's draw) reads null.
  std::vector<TGuardedPtr<TControl3D>> FRenderingList;
  // A light leaves the list when it leaves the scene or is freed (RemoveLight).
  std::vector<TLight*> FLights;
  // Weak: anyone may free a pass; one gone reads null until the list is next changed.
  std::vector<TGuardedPtr<TComponent>> FRenderPasses;
  TRenderRateMeter FRenderRate;
  bool FUseFixedFrameRate = true;
  int FFixedFrameRate = 60;
  std::unique_ptr<TVorlaneTimer> FFixedInterval;
  int FFrameRateStep = 16;
  bool FManualRendering = false;
  bool FDoManualRender = false;
  bool FHighRes = false;
  bool FLockRendering = false;
  std::recursive_mutex FLock;
  TBoundingBox FSceneBounds;
  TVorlaneFrustum FFrustum;
  bool FFrustumCulling = true;
  TVorlaneFogSettings FFog;
  TPoint3D FSaturation{0, 1.5f, 0};
  int FEmissiveBlur = 0;
  int FGlobalIllumDetail = 0;
  float FGlobalIllumSoftness = 1.0f;
  float FShadowStrength = 0.4f;
  float FReflectionStrength = 0;
  int FXAASteps = 1;
};

} // namespace Vorlane
