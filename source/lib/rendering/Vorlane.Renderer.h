#pragma once
// Renderers: the off-screen drawing targets of viewports and render-pass
// controllers. A renderer owns its composite texture and a context of its own
// created on it (the shared context). The legacy renderer draws straight into
// the composite texture; the composite renderer draws into a G-buffer of six
// textures and turns it into the picture with its internal passes (deferred
// composite, emissive blur, FXAA); the forward renderer is the composite renderer
// that attaches its G-buffer to the frame buffers.

#include "Vorlane.Context.Buffers.h"
#include "Vorlane.Context.Texturing.h"
#include "Vorlane.Context.Rendering.h"
#include "Vorlane.Platform.Event.h"
#include "Vorlane.Platform.GuardedPtr.h"
#include "Vorlane.Rendering.PassController.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace Vorlane {

class TVorlaneRenderPassDeferredComposite;
class TVorlaneRenderPassEmissiveBlur;
class TVorlaneRenderPassFXAA;

/// Supplies the composite texture of a renderer; what it returns becomes the renderer's.
using TOnRendererCreateCompositeTexture = std::function<void(TObject* ASender, TPoint ASize, float AScale,
                                                             std::unique_ptr<TVorlaneTextureBitmap>& ATexture)>;
using TRendererCompositeTextureEvent =
    TEvent<void(TObject* ASender, TPoint ASize, float AScale, std::unique_ptr<TVorlaneTextureBitmap>& ATexture)>;

class TRenderer : public TObject {
public:
  TRenderer(std::string AId, TComponent* AOwner, TRendererFlags AFlags,
            TOnRendererCreateCompositeTexture ACompositeTextureEvent);
  /// Two-step creation: the constructor, then Init (sizes from the owner, shared context).
  template <class T>
  [[nodiscard]] static std::unique_ptr<T> Create(std::string AId, TComponent* AOwner, TRendererFlags AFlags,
                                                 TOnRendererCreateCompositeTexture AEvent = {}) {
    auto Result = std::make_unique<T>(std::move(AId), AOwner, AFlags, std::move(AEvent));
    Result->Init();
    return Result;
  }
  ~TRenderer() override;
  TRenderer(const TRenderer&) = delete;
  TRenderer& operator=(const TRenderer&) = delete;

  const std::string& Id() const noexcept { return FId; }
  TRendererFlags Flags() const noexcept { return FFlags; }
  TContext3D* SharedContext() const noexcept { return FSharedContext.get(); }
  /// The shared context as framework context, or null.
  TVorlaneContext* VorlaneContext() const noexcept;
  TVorlaneTextureBitmap* CompositeTexture() const noexcept { return FCompositeTexture.get(); }
  /// The texture of the composite texture, or null.
  TTexture* CompositeTextureTexture() const;
  TRenderTargets RenderTargets() const noexcept { return FRenderTargets; }
  void SetRenderTargets(TRenderTargets AValue) noexcept { FRenderTargets = AValue; }
  TComponent* Owner() const noexcept { return FOwner.Get(); }
  void SetOwner(TComponent* AValue) noexcept { FOwner = AValue; }
  TPoint Size() const noexcept { return FSize; }
  /// A component of the renderer's owner is going: when it is one of the
  /// renderer's own sub-passes, the renderer lets go of it (and makes another
  /// when it next needs one). The owner calls this from its Notification.
  virtual void ForgetSubPass(const TComponent* AComponent) noexcept { (void)AComponent; }
  virtual void SetSize(TPoint AValue);
  float Scale() const noexcept { return FScale; }
  virtual void SetScale(float AValue);
  const TAlphaColorF& Color() const noexcept { return FColor; }
  virtual void SetColor(const TAlphaColorF& AValue) { FColor = AValue; }
  TMultisample Multisample() const noexcept { return FMultisample; }
  TFrameBufferObject* DefaultFrameBuf() const;
  TFrameBufferObject* TranslucentBuf() const;
  TRendererCompositeTextureEvent OnCreateCompositeTexture;

  void Resize(TPoint ASize, float AScale) { DoResize(ASize, AScale); }
  /// True while a frame or a pass draws with the renderer (its context has a scene
  /// open): its context and targets cannot be made anew then, and a resize or a
  /// rebuild asked meanwhile (by a frame's handler) is refused.
  bool Drawing() const noexcept;
  /// Raises "renderer cannot be resized or rebuilt while it draws" while Drawing().
  void RefuseWhileDrawing() const;
  /// Counts the renderer as drawing for its lifetime: a frame holds its main
  /// renderer from its first pass to its picture, also while no scene is open.
  class TDrawingScope {
  public:
    explicit TDrawingScope(TRenderer* ARenderer) noexcept : FRenderer(ARenderer) {
      if (ARenderer != nullptr) ++ARenderer->FDrawingScopes;
    }
    ~TDrawingScope() {
      if (TRenderer* R = FRenderer.Get()) --R->FDrawingScopes;
    }
    TDrawingScope(const TDrawingScope&) = delete;
    TDrawingScope& operator=(const TDrawingScope&) = delete;

  private:
    TGuardedPtr<TRenderer> FRenderer;
  };
  /// Makes the context and the targets anew at ASize and AScale, even when the
  /// context has that size already: a renderer just made has its context only,
  /// and a resize to the size it has builds nothing. Sizes below 1 do nothing.
  void Rebuild(TPoint ASize, float AScale);
  /// Makes the context draw into the texture the composite bitmap holds now,
  /// when that is not the one it was made from (the bitmap dropped or was
  /// handed another): read at every use, never kept from an earlier frame.
  void FollowCompositeTexture();
  virtual void Apply();
  virtual void Reset();
  virtual void BeginMainRenderPass(const TMatrix3D& ACamera, float AAngleOfView);
  virtual void EndMainRenderPass();
  virtual bool BeginOpaqueRendering();
  virtual void EndOpaqueRendering();
  virtual bool BeginTranslucentRendering();
  virtual void EndTranslucentRendering();
  /// The colour targets the opaque phase clears and draws: the render targets,
  /// less those no later step of the frame reads (see the composite renderer).
  virtual TRenderTargets OpaqueRenderTargets() const { return FRenderTargets; }
  /// True while the translucent targets hold nothing drawn since their last
  /// clear: a frame without translucent objects then needs no translucent phase.
  bool TranslucentTargetsClear() const noexcept { return FTranslucentTargetsClear; }
  void SetTranslucentTargetsClear(bool AValue) noexcept { FTranslucentTargetsClear = AValue; }

protected:
  void Init() override;
  virtual void DoResize(TPoint ASize, float AScale);
  virtual void CreateContext();
  virtual TTexture* CreateCompositeTexture();
  virtual void CreateRenderTargets();
  virtual void DestroyRenderTargets(bool ADestroying) {}
  virtual void AttachRenderTargets() {}
  void FreeContext() noexcept;
  /// True when the opaque phase draws the finished picture into colour target 0
  /// (see the composite renderer): that target then starts opaque.
  virtual bool OpaqueDrawsPicture() const noexcept { return false; }

  std::string FId;
  TRendererFlags FFlags;
  TMultisample FMultisample = TMultisample::TwoSamples;
  std::unique_ptr<TContext3D> FSharedContext;
  TRenderTargets FRenderTargets{TRenderTarget::Color_0};
  std::unique_ptr<TVorlaneTextureBitmap> FCompositeTexture;
  // The viewport or pass that made this renderer. Weak: a pass's renderer set
  // on another pass (SetRenderer) may outlive its maker.
  TGuardedPtr<TComponent> FOwner;
  // The viewport this renderer may draw for (its owner, or its owner pass's),
  // which it leaves as it goes. Weak: the viewport may go first.
  TGuardedPtr<TVorlaneViewport> FViewport;
  TPoint FSize{64, 64};
  float FScale = 1;
  TAlphaColorF FColor{0, 0, 0, 0};
  bool FTranslucentTargetsClear = false;
  bool FApplied = false;
  int FDrawingScopes = 0;
  // True from the start of a rebuild until its last step is done.
  bool FIncomplete = false;
};

/// Draws straight into the composite texture: one colour target, translucent
/// objects blended into it.
class TLegacyRenderer : public TRenderer {
public:
  TLegacyRenderer(std::string AId, TComponent* AOwner, TRendererFlags AFlags,
                  TOnRendererCreateCompositeTexture AEvent);
  bool BeginOpaqueRendering() override;
  void EndOpaqueRendering() override;
  bool BeginTranslucentRendering() override;
  void EndTranslucentRendering() override;
};

/// A G-buffer of six textures and the internal passes that turn it into the picture.
class TCompositeRenderer : public TRenderer {
public:
  TCompositeRenderer(std::string AId, TComponent* AOwner, TRendererFlags AFlags,
                     TOnRendererCreateCompositeTexture AEvent);
  ~TCompositeRenderer() override;

  TTexture* AlbedoTexture() const noexcept { return FAlbedoTexture.get(); }
  TTexture* TranslucentAlbedoTexture() const noexcept { return FTranslucentAlbedoTexture.get(); }
  TTexture* AlphaTexture() const noexcept { return FAlphaTexture.get(); }
  TTexture* PositionTexture() const noexcept { return FPositionTexture.get(); }
  TTexture* NormalsTexture() const noexcept { return FNormalsTexture.get(); }
  TTexture* EmissiveTexture() const noexcept { return FEmissiveTexture.get(); }
  TVorlaneRenderPassEmissiveBlur* EmissiveBlurCtrl() const noexcept { return FEmissiveBlurCtrl.Get(); }
  TVorlaneRenderPassDeferredComposite* DeferredCompositeCtrl() const noexcept { return FDeferredCompositeCtrl.Get(); }
  TVorlaneRenderPassFXAA* FXAACtrl() const noexcept { return FFXAACtrl.Get(); }
  TObject* GlobalIllumCtrl() const noexcept { return nullptr; }

  float TranslucentDistance() const noexcept { return FTranslucentDistance; }
  void SetTranslucentDistance(float AValue);
  TPoint3D Saturation() const noexcept { return FSaturation; }
  void SetSaturation(TPoint3D AValue);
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

  /// Told before the opaque phase whether the frame will draw translucent
  /// surfaces; holds until the frame's composite. A frame without them whose
  /// composite would only copy the albedo (no saturation of the opaque colour,
  /// no emissive blur, the composite pass drawing unblended over the whole
  /// picture) draws its opaque phase straight into the composite texture and
  /// leaves the composite pass out: the same picture, one full-screen pass and
  /// the wait for the G-buffer fewer. Unknown (true) by default.
  void SetTranslucentExpected(bool AValue) noexcept { FTranslucentExpected = AValue; }
  /// True from an opaque phase that draws straight into the composite texture
  /// until the frame's composite.
  bool OpaqueDrawsPicture() const noexcept override { return FOpaqueIntoComposite; }

  bool BeginOpaqueRendering() override;
  void EndOpaqueRendering() override;
  /// The viewport's own renderer draws albedo, and the other G-buffer targets
  /// only when something of the frame reads them; a pass's renderer draws all.
  TRenderTargets OpaqueRenderTargets() const override;
  /// Turns the G-buffer into the picture: emissive blur, deferred composite, FXAA.
  virtual void Composite(PRenderContext ARenderContext);
  /// The same for a frame whose translucent targets are known to hold nothing
  /// (ATranslucentEmpty; cleared and nothing drawn since): the composite leaves
  /// out the merge with them.
  void Composite(PRenderContext ARenderContext, bool ATranslucentEmpty);

protected:
  void CreateContext() override;
  void CreateRenderTargets() override;
  void DestroyRenderTargets(bool ADestroying) override;
  virtual void CreateDeferredCompositeCtrl();
  virtual void CreateEmissiveBlurCtrl();
  virtual void CreateGlobalIllumCtrl() {}
  virtual void CreateFXAACtrl();
  virtual void DestroyDeferredCompositeCtrl(bool ADestroying);
  virtual void DestroyEmissiveBlurCtrl(bool ADestroying);
  virtual void DestroyGlobalIllumCtrl(bool ADestroying) {}
  virtual void DestroyFXAACtrl(bool ADestroying);
  void ForgetSubPass(const TComponent* AComponent) noexcept override;
  virtual TTexture* RenderEmissiveBlur(PRenderContext ARenderContext);
  virtual bool RenderGlobalIllum(PRenderContext ARenderContext);
  virtual void RenderFXAA(PRenderContext ARenderContext);
  /// True when the composite pass, as set now, would write the albedo's colour
  /// with alpha 1 over the whole composite texture and nothing else.
  bool CompositeOnlyCopiesAlbedo();

  std::unique_ptr<TVorlaneTexture> FAlbedoTexture;
  std::unique_ptr<TVorlaneTexture> FTranslucentAlbedoTexture;
  std::unique_ptr<TVorlaneTexture> FAlphaTexture;
  std::unique_ptr<TVorlaneTexture> FPositionTexture;
  std::unique_ptr<TVorlaneTexture> FNormalsTexture;
  std::unique_ptr<TVorlaneTexture> FEmissiveTexture;

private:
  /// Takes the controller out of the viewport's pass list and frees it (or only
  /// drops the reference while the renderer is destroyed).
  void DestroyCtrl(TVorlaneRenderPassController*& ACtrl, std::unique_ptr<TRenderPass>& APass, bool ADestroying);
  /// Hands a new sub-pass controller the renderer's size and scale.
  void SizeSubPass(TVorlaneRenderPassController* ACtrl);
  std::string SubPassName(const char* AInfix) const;
  /// Distinguishes this renderer's sub-passes from those of an earlier renderer
  /// of the same pass, which may have lived at the same address.
  std::uint64_t FSerial = 0;

  /// Lets go of the pass instances of sub-passes that are gone (anyone may free
  /// them): run before any of the instances is used.
  void DropPassesOfGoneSubPasses() noexcept;

  // The sub-pass controllers below are components of FOwner that this renderer
  // creates and frees (DestroyCtrl). Weak: anyone may free them sooner.
  TGuardedPtr<TVorlaneRenderPassEmissiveBlur> FEmissiveBlurCtrl;
  std::unique_ptr<TRenderPass> FEmissiveBlurPass;
  TGuardedPtr<TVorlaneRenderPassDeferredComposite> FDeferredCompositeCtrl;
  std::unique_ptr<TRenderPass> FDeferredCompositePass;
  TGuardedPtr<TVorlaneRenderPassFXAA> FFXAACtrl;
  std::unique_ptr<TRenderPass> FFXAAPass;
  float FTranslucentDistance = 10.0f;
  TPoint3D FSaturation{0, 0, 0};
  int FEmissiveBlur = 0;
  int FGlobalIllumDetail = 0;
  float FGlobalIllumSoftness = 1.0f;
  float FShadowStrength = 0.4f;
  float FReflectionStrength = 0.0f;
  int FXAASteps = 1;
  bool FTranslucentEmpty = false;
  bool FTranslucentExpected = true;
  bool FOpaqueIntoComposite = false;
};

/// The composite renderer that attaches its G-buffer to the frame buffers; the
/// default renderer of viewports and render-pass controllers.
class TForwardRenderer : public TCompositeRenderer {
public:
  using TCompositeRenderer::TCompositeRenderer;

protected:
  void AttachRenderTargets() override;
};

} // namespace Vorlane
