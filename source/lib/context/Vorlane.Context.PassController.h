#pragma once
// The base of every render pass's controller. A render-pass controller is one pass
// as a component: it owns an off-screen renderer, attaches itself to a viewport,
// registers a TRenderPass under its Id in the viewport's context, and answers the
// context while the pass runs (begin and end of its rendering, its size, a
// full-screen rectangle, its matrices). It also decides which scene objects the
// pass draws.
//
// The class is declared down here because the context drives it and the materials
// publish properties that hold it; its implementation lives with the viewport and
// the renderers (rendering/Vorlane.Rendering.PassController.cpp).

#include "Vorlane.Context.Rendering.h"
#include "Vorlane.Context.Types.h"
#include "Vorlane.Platform.Colors.h"
#include "Vorlane.Platform.Context3D.h"
#include "Vorlane.Platform.Event.h"
#include "Vorlane.Platform.FmxObject.h"
#include "Vorlane.Platform.GuardedPtr.h"
#include "Vorlane.Platform.Materials.h"
#include "Vorlane.Platform.Math.h"
#include "Vorlane.Platform.MeshData.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Vorlane {

class TControl3D;
class TFrameBufferObject;
class TRenderer;
class TTexture;
class TVorlaneContext;
class TVorlaneTexture;
class TVorlaneTextureBitmap;
class TVorlaneViewport;
class TVorlaneRenderPassController;
class TVorlaneRenderPassMaterialSource;

enum class TRendererType : std::uint8_t { ForwardRenderer, LegacyRenderer };
VORLANE_ENUM_TYPEINFO(TRendererType, "ForwardRenderer", "LegacyRenderer")
VORLANE_ENUM_TYPEINFO(TRenderPassType, "Pre", "Intermediate", "Post")
VORLANE_ENUM_TYPEINFO(TRenderPassMethod, "RenderListToFBO", "RectToFBO")
VORLANE_ENUM_TYPEINFO(TRenderPassRenderingProc, "DefaultRendering", "ListRendering")
enum class TRendererFlag : std::uint8_t { IgnoreRenderTargets, IgnoreCompositeCtrl, IgnoreEmissiveBlur, IgnoreGlobalIllum };
VORLANE_ENUM_TYPEINFO(TRendererFlag, "IgnoreRenderTargets", "IgnoreCompositeCtrl", "IgnoreEmissiveBlur",
                      "IgnoreGlobalIllum")
using TRendererFlags = TEnumSet<TRendererFlag>;

/// The hooks of a pass: (sender, the renderer's shared context, 0-based iteration, pass).
using TRenderPassEvent = TEvent<void(TObject* ASender, TContext3D* AContext, int ACount, TRenderPass* APass)>;

/// A component with an Enabled switch; base of all controllers.
class TVorlaneController : public TFmxObject {
  VORLANE_CLASS(TVorlaneController, TFmxObject)
public:
  explicit TVorlaneController(TComponent* AOwner) : TFmxObject(AOwner) {}

  virtual bool GetEnabled() const { return FEnabled; }
  virtual void SetEnabled(bool AValue) { FEnabled = AValue; }

private:
  bool FEnabled = true;
};

/// One named object that a pass allows or ignores (a 3D object); cleared when the object goes.
struct TVorlaneManagedControl {
  std::string Name;
  // Weak: anyone may free the object, and reads null from then.
  TGuardedPtr<TComponent> Control;
};

/// The allowed or ignored objects of a pass.
class TVorlaneManagedControls : public TPersistent {
  VORLANE_CLASS(TVorlaneManagedControls, TPersistent)
public:
  TVorlaneManagedControls() = default;
  int Count() const noexcept { return static_cast<int>(FItems.size()); }
  bool IsEmpty() const noexcept { return FItems.empty(); }
  int IndexOf(const TComponent* ACtrl) const;
  bool Contains(const TComponent* ACtrl) const { return IndexOf(ACtrl) >= 0; }
  TVorlaneManagedControl* GetManagedControl(const TComponent* ACtrl);
  void Add(TComponent* ACtrl);
  void Remove(const TComponent* ACtrl);
  void Clear() noexcept { FItems.clear(); }
  /// An item whose object is removed keeps its entry with a cleared Control.
  void Notification(TComponent* AComponent, TOperation AOperation);
  const std::vector<TVorlaneManagedControl>& Items() const noexcept { return FItems; }
  /// Takes over the items of another managed list.
  void Assign(const TPersistent* ASource) override;

private:
  std::vector<TVorlaneManagedControl> FItems;
};

/// Base of every render pass.
class TVorlaneRenderPassController : public TVorlaneController {
  VORLANE_CLASS(TVorlaneRenderPassController, TVorlaneController)
public:
  explicit TVorlaneRenderPassController(TComponent* AOwner, std::string AId = {});
  ~TVorlaneRenderPassController() override;
  void AfterConstruction() override;
  void BeforeDestruction() override;

  // --- Settings ---------------------------------------------------------------
  const std::string& Id() const noexcept { return FId; }
  virtual void SetId(const std::string& AValue);
  void SetName(const std::string& AValue) override;
  TRenderPassType _Type() const noexcept { return FType; }
  virtual void SetType(TRenderPassType AValue);
  TRenderPassMethod Method() const noexcept { return FMethod; }
  void SetMethod(TRenderPassMethod AValue) noexcept { FMethod = AValue; }
  TRenderPassRenderingProc RenderProc() const noexcept { return FRenderProc; }
  void SetRenderProc(TRenderPassRenderingProc AValue) noexcept { FRenderProc = AValue; }
  int Iterations() const noexcept { return FIterations; }
  virtual void SetIterations(int AValue) { FIterations = AValue; }
  TVorlaneViewport* Viewport() const noexcept { return FViewport.Get(); }
  virtual void SetViewport(TVorlaneViewport* AValue);
  TRendererType RendererType() const noexcept { return FRendererType; }
  virtual void SetRendererType(TRendererType AValue);
  TRendererFlags RendererFlags() const noexcept { return FRendererFlags; }
  void SetRendererFlags(TRendererFlags AValue) noexcept { FRendererFlags = AValue; }
  TRenderer* Renderer() const noexcept { return FRenderer.Get(); }
  /// A renderer set from outside is not owned (an owned one is freed first), and
  /// reads null once its maker frees it.
  void SetRenderer(TRenderer* AValue);
  /// The context the pass draws on now: its renderer's shared context, which the
  /// renderer makes anew when it is resized or rebuilt. Null without renderer.
  TContext3D* RenderingContext() const noexcept;
  bool OwnsRenderer() const noexcept { return FOwnedRenderer != nullptr; }
  /// The renderer current before the pass last began; null once it is gone.
  TRenderer* PreviousRenderer() const noexcept { return FPreviousRenderer.Get(); }
  bool OverwriteColor() const noexcept { return FOverwriteColor; }
  virtual void SetOverwriteColor(bool AValue);
  TAlphaColor BackgroundColor() const noexcept { return FBackgroundColor; }
  virtual void SetBackgroundColor(TAlphaColor AValue);
  const TBlendSettings& Blendings() const noexcept { return FBlendings; }
  void SetBlending(int AIndex, const TBlendSetting& AValue) { FBlendings.at(static_cast<std::size_t>(AIndex)) = AValue; }

  TPoint ViewportSize() const noexcept { return FViewportSize; }
  virtual void SetViewportSize(TPoint AValue);
  /// Plain reads: a getter never resizes or flags anything.
  int ViewportWidth() const noexcept { return FViewportSize.X; }
  int ViewportHeight() const noexcept { return FViewportSize.Y; }
  virtual void SetViewportWidth(int AValue);
  virtual void SetViewportHeight(int AValue);
  bool OverwriteViewportSize() const noexcept { return FOverwriteViewportSize; }
  void SetOverwriteViewportSize(bool AValue) noexcept { FOverwriteViewportSize = AValue; }
  bool UseRealViewportSize() const noexcept { return FUseRealViewportSize; }
  void SetUseRealViewportSize(bool AValue) noexcept { FUseRealViewportSize = AValue; }
  bool ScaleViewportSize() const noexcept { return FScaleViewportSize; }
  void SetScaleViewportSize(bool AValue) noexcept { FScaleViewportSize = AValue; }
  float ViewportScale() const noexcept { return FViewportScale; }
  void SetViewportScale(float AValue) noexcept { FViewportScale = AValue; }

  TVorlaneManagedControls& AllowedControls() noexcept { return FAllowedControls; }
  TVorlaneManagedControls& IgnoredControls() noexcept { return FIgnoredControls; }
  TVorlaneManagedControls* GetAllowedControls() noexcept { return &FAllowedControls; }
  TVorlaneManagedControls* GetIgnoredControls() noexcept { return &FIgnoredControls; }
  /// Writing either list takes over the given list's items.
  void SetAllowedControls(TVorlaneManagedControls* AValue) { FAllowedControls.Assign(AValue); }
  void SetIgnoredControls(TVorlaneManagedControls* AValue) { FIgnoredControls.Assign(AValue); }

  TRenderPassEvent OnBeginSetup;
  TRenderPassEvent OnEndSetup;
  TRenderPassEvent OnBeginRender;
  TRenderPassEvent OnEndRender;

  // --- Shader, renderer and outputs --------------------------------------------------
  /// The pass's material source; null when it draws with the scene's materials.
  virtual TMaterialSource* GetShader() const;
  /// A source handed from outside stays its owner's; it reads null once freed.
  virtual void SetShader(TVorlaneRenderPassMaterialSource* AValue);
  TVorlaneRenderPassMaterialSource* PassShader() const noexcept { return FShader.Get(); }
  /// The renderer's default frame buffer (the multisampled one when present).
  virtual TFrameBufferObject* GetFBO() const;
  /// The renderer's composite texture; null without renderer.
  virtual TVorlaneTextureBitmap* GetFBOTexture() const;
  /// The texture of the composite texture; null (with a logged warning) without viewport.
  virtual TTexture* GetOutputTexture() const;
  virtual TMatrix3D GetTextureMatrix(TContext3D* AContext, bool AUseBias) const;
  void SetTextureMatrix(const TMatrix3D& AValue) noexcept { FTextureMatrix = AValue; }
  const TMatrix3D& BiasMatrix() const noexcept { return FBiasMatrix; }
  /// The renderer's shared context's model-view-projection; in a 2D scene the
  /// mapping of pixel coordinates (y down) to clip space. Identity without context.
  TMatrix3D GetCurrentModelViewProjectionMatrix() const;
  TVorlaneRenderPassController* GetInputPass() const;
  void SetInputPass(TVorlaneRenderPassController* APass);

  virtual bool IsInternalRenderPass() const { return false; }
  /// A camera of the pass's own that it lends the viewport while it runs (a
  /// mirror's): its hooks pin it. None by default.
  virtual TComponent* PassCameraComponent() const noexcept { return nullptr; }
  virtual bool IsPrimitivesKindSupported(TPrimitivesKind AKind) const { return true; }

  // --- The context's contract --------------------------------------------------------
  bool RenderingSkipped() const noexcept { return FDoSkipRendering; }
  /// The next execution of the pass is skipped once.
  virtual void SkipRendering() noexcept { FDoSkipRendering = true; }
  void ResetSkippedRendering() noexcept { FDoSkipRendering = false; }
  std::uint64_t FrameCount() const noexcept { return FFrameCount; }
  void IncFrameCount() noexcept { ++FFrameCount; }
  virtual void BeginRenderPassRendering(TContext3D* AContext, TAlphaColor AFill, float ADepth, std::uint32_t AStencil);
  virtual void EndRenderPassRendering(TContext3D* AContext);
  /// Undoes a begin step whose pass then does not run (its record or its context
  /// went, or the begin left a GL error): the end step, and the viewport draws on
  /// with the renderer it had before the begin. AContext is null when the begin
  /// step freed the pass's context. The end step may free this controller.
  void CancelRenderPassRendering(TContext3D* AContext);
  virtual void BindRenderer();
  virtual void UnbindRenderer();
  TPoint ComputeRenderingSize(TContext3D* AContext, int AWidth, int AHeight);
  /// Draws ARect as one textured quad with the pass material into ATexture.
  virtual void RenderToContext(TVorlaneContext* AContext, TTexture* ATexture, const TRect& ARect, TPoint ADstPos);

  // --- Registration --------------------------------------------------------------
  /// Lists the pass's record under Id in the viewport's context (or refreshes
  /// the one listed there). The record is this pass's; the context names it weakly.
  virtual void UpdateRenderPass();
  virtual void UpdateOnResize();
  /// A new pass for the renderer's shared context, registered nowhere; the caller owns it.
  [[nodiscard]] std::unique_ptr<TRenderPass> CreateRenderPassInstance(TContext3D* AContext);
  void SetViewportSizeAndScaleWithoutResize(TComponent* AViewport, TPoint ASize, float AScale);

  // --- Matrices --------------------------------------------------------------------
  const TMatrix3D& PrevViewMatrix() const noexcept { return FPrevViewMatrix; }
  const TMatrix3D& PrevProjMatrix() const noexcept { return FPrevProjMatrix; }
  virtual TMatrix3D GetViewMatrix();
  virtual TMatrix3D GetViewMatrix(TContext3D* AContext);
  virtual TMatrix3D GetProjectionMatrix();
  virtual TMatrix3D GetProjectionMatrix(TContext3D* AContext);

  // --- Allowed and ignored objects -------------------------------------------------
  /// Also allows (ignores) the object's sub-meshes and the 3D objects it owns.
  virtual void AllowControl(TComponent* ACtrl);
  virtual void IgnoreControl(TComponent* ACtrl);
  virtual bool IsControlIgnored(TComponent* ACtrl) const;

  // --- Renderer hooks --------------------------------------------------------------
  virtual void CreateRenderer();
  virtual void ApplyRenderer();
  virtual void ResizeRenderer(TPoint ASize, float AScale);
  virtual void SetRendererColor(const TAlphaColorF& AColor);
  /// Supplies a composite texture for the pass's renderer; the base supplies none.
  virtual void DoCreateCompositeTexture(TObject* ASender, TPoint ASize, float AScale,
                                        std::unique_ptr<TVorlaneTextureBitmap>& ATexture) {}
  virtual void RecreateRenderer(TContext3D* AContext, int AWidth, int AHeight);
  virtual void ResetRenderer();
  virtual void UpdateBackgroundColor();

  /// A texture holding a copy of ASource's current picture, kept by the pass for
  /// reuse. Passes that read their own output use it, so that no pass samples
  /// the texture it renders into.
  TTexture* SnapshotTexture(TTexture* ASource);

protected:
  void Notification(TComponent* AComponent, TOperation AOperation) override;
  virtual void DoBeginRendering(TContext3D* AContext, int ACount, TRenderPass* APass);
  virtual void DoEndRendering(TContext3D* AContext, int ACount, TRenderPass* APass);
  virtual void DoBeginSetup(int ACount, TRenderPass* APass);
  virtual void DoEndSetup(int ACount, TRenderPass* APass);
  virtual void RemoveRenderPassEntries(TContext3D* AContext, const std::string& AOldId, const std::string& ANewId);
  virtual void UnregisterRenderPass(const std::string& AOldId, const std::string& ANewId);
  virtual void RenderPassUpdated(TRenderPass* APass) {}
  /// The pass's own material source; the base has none.
  virtual TVorlaneRenderPassMaterialSource* CreateMaterialSource() { return nullptr; }
  /// The shared context of the renderer as framework context, or null.
  TVorlaneContext* RendererContext() const;
  void TakeViewportSize(TVorlaneViewport* AViewport);
  void InstallHandlers(TRenderPass* APass);
  /// Applies the viewport's current camera to the shared context (matrix and angle of view).
  void ApplyViewportCamera(TVorlaneContext* AContext) const;

  // Shared by the passes that post-process a picture by drawing one screen
  // rectangle per iteration into their own renderer (blur, FXAA).
  /// A post pass drawn as a rectangle into its buffer, additive on the first target.
  void SetupScreenRectPass();
  /// The pass's own renderer ignores render targets, composite controls,
  /// emissive blur and global illumination.
  void SetScreenRectRendererFlags();
  /// Depth test and write off, colour writes on, then the viewport camera.
  void BeginScreenRectSetup(TVorlaneContext* AContext) const;
  /// Depth test and write off again once the rectangle is drawn.
  void EndScreenRectSetup() const;
  /// Colour target 0 of ABuffer is cleared to AColor before the next rectangle
  /// is drawn: RenderToContext clears it unless the rectangle overwrites every
  /// pixel of it anyway. Only for passes whose shader writes every pixel it
  /// covers (no discard). Without a rectangle to follow it clears at once.
  void ClearBeforeRect(TFrameBufferObject* ABuffer, const TAlphaColorF& AColor);

private:
  void FreeOwnedRenderer() noexcept;
  bool RectCoversColorTarget(TVorlaneContext* AContext, TFrameBufferObject* ABuffer, const TRect& ARect) const;

  std::unique_ptr<TVertexBuffer> FRectVBuffer;
  std::unique_ptr<TIndexBuffer> FRectIBuffer;
  TRect FRectLast;
  // The pass's own frame buffer, for one iteration: taken by the next rectangle and
  // cleared at the iteration's end (DoEndSetup). Weak: a hook between may make
  // the renderer, and its buffers, anew.
  TGuardedPtr<TFrameBufferObject> FClearBeforeRect;
  TAlphaColorF FClearBeforeRectColor{};
  std::string FId;
  TRenderPassType FType = TRenderPassType::Pre;
  // Not owned. Weak: a viewport made after the pass by the same owner goes
  // first, and its members hear nothing of it.
  TGuardedPtr<TVorlaneViewport> FViewport;
  // The record listed in the viewport's context, made on the first listing and
  // listed again in every context the viewport draws with later.
  std::unique_ptr<TRenderPass> FRecord;
  TRenderPassRenderingProc FRenderProc = TRenderPassRenderingProc::DefaultRendering;
  TRendererType FRendererType = TRendererType::ForwardRenderer;
  TRendererFlags FRendererFlags{TRendererFlag::IgnoreEmissiveBlur, TRendererFlag::IgnoreGlobalIllum};
  // The renderer the pass made (CreateRenderer), or null when it draws with one
  // set from outside (SetRenderer).
  std::unique_ptr<TRenderer> FOwnedRenderer;
  // The one the pass draws with: its own, or one set from outside, which its
  // maker may free.
  TGuardedPtr<TRenderer> FRenderer;
  // What the viewport drew with before the pass began; the viewport may make
  // its renderer anew, or the pass that drew before may go.
  TGuardedPtr<TRenderer> FPreviousRenderer;
  bool FOverwriteColor = false;
  TAlphaColor FBackgroundColor = 0;
  // Made with this pass as its owner, or handed from outside (SetShader).
  TGuardedPtr<TVorlaneRenderPassMaterialSource> FShader;
  int FIterations = 1;
  std::uint64_t FFrameCount = 0;
  bool FDoSkipRendering = false;
  TRenderPassMethod FMethod = TRenderPassMethod::RenderListToFBO;
  TBlendSettings FBlendings{};
  TMatrix3D FPrevViewMatrix = TMatrix3D::Identity();
  TMatrix3D FPrevProjMatrix = TMatrix3D::Identity();
  TMatrix3D FViewMatrix = TMatrix3D::Identity();
  bool FRecalcViewMatrix = true;
  TMatrix3D FProjMatrix = TMatrix3D::Identity();
  bool FRecalcProjMatrix = true;
  TMatrix3D FTextureMatrix = TMatrix3D::Identity();
  TMatrix3D FBiasMatrix;
  TPoint FViewportSize;
  bool FOverwriteViewportSize = false;
  bool FUseRealViewportSize = false;
  bool FScaleViewportSize = false;
  float FViewportScale = 1;
  TVorlaneManagedControls FAllowedControls;
  TVorlaneManagedControls FIgnoredControls;
  std::unique_ptr<TVorlaneTexture> FSnapshot;
};

} // namespace Vorlane
