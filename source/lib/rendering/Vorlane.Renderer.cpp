#include "Vorlane.Renderer.h"

#include "Vorlane.Context.GLFunctions.h"
#include "Vorlane.Context.Texturing.h"
#include "Vorlane.Context.h"
#include "Vorlane.Controller.Passes.Deferred.Composite.h"
#include "Vorlane.Controller.Passes.EmissiveBlur.h"
#include "Vorlane.Controller.Passes.FXAA.h"
#include "Vorlane.Platform.FaultPoints.h"
#include "Vorlane.Platform.SysUtils.h"
#include "Vorlane.Viewport.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

namespace Vorlane {

namespace {

int RoundHalfEven(float AValue) { return static_cast<int>(std::nearbyint(AValue)); }

/// Runs AStep; a failure of the Exception family becomes an Exception whose
/// message is APrefix followed by the caught message.
template <class F>
void Guarded(const char* APrefix, F&& AStep) {
  try {
    AStep();
  } catch (const Exception& E) {
    throw Exception(std::string(APrefix) + E.what());
  }
}

std::unique_ptr<TVorlaneTexture> MakeTarget(TPoint ASize, TPixelFormatEx AComponents, TPixelFormatEx AFormat,
                                            TVorlaneTextureDataType ADataType, float ATextureScale) {
  auto Texture = TVorlaneTexture::Create();
  Texture->SetStyle({TTextureStyle::RenderTarget});
  Texture->SetSize(ASize.X, ASize.Y);
  Texture->SetComponents(AComponents);
  Texture->SetFormat(AFormat);
  Texture->SetPixelFormat(TPixelFormatExHelper::ToPixelFormat(AFormat));
  Texture->SetDataType(ADataType);
  Texture->SetTextureScale(ATextureScale);
  return Texture;
}

/// A new sub-pass controller of AOwner named AName, set up by ASetUp. The
/// sub-pass is a component of the owner under a name that every later try makes
/// again: one whose set-up fails (its own renderer not sized, say) is taken away
/// by ADrop with the failure, or the name would stay taken for good.
template <class T, class FSetUp, class FDrop>
T* MakeSubPass(TComponent* AOwner, const std::string& AName, FSetUp&& ASetUp, FDrop&& ADrop) {
  auto* Ctrl = CreateOwned<T>(AOwner, AName);
  try {
    Ctrl->SetName(AName);
    ASetUp(Ctrl);
  } catch (...) {
    try {
      ADrop(static_cast<TVorlaneRenderPassController*>(Ctrl));
    } catch (...) {
    }
    throw;
  }
  return Ctrl;
}

/// What a phase's begin has set up so far, put back unless the begin completes.
/// A begin that raises part-way (a GL error an earlier draw left pending
/// surfaces at its first clear) or whose scene does not begin leaves the
/// context as it found it: no buffer it bound left on the context's stack, no
/// scene left open, no translucent flag on into the next frame.
class TPhaseSetup {
public:
  explicit TPhaseSetup(TVorlaneContext& AContext) : FContext(AContext), FDepth(AContext.FrameBufferStack().size()) {}
  ~TPhaseSetup() {
    if (!FComplete) Undo();
  }
  TPhaseSetup(const TPhaseSetup&) = delete;
  TPhaseSetup& operator=(const TPhaseSetup&) = delete;

  void TranslucentFlagSet() noexcept { FTranslucent = true; }
  void SceneBegun() noexcept { FScene = true; }
  void BlendingEnabled() noexcept { FBlending = true; }
  /// The phase has begun: its end puts everything back from here on.
  void Complete() noexcept { FComplete = true; }

private:
  void Undo() noexcept {
    try {
      if (FScene) FContext.EndSceneRendering();
    } catch (...) {
    }
    // Each buffer the begin pushed, top first; the one below is bound again.
    while (FContext.FrameBufferStack().size() > FDepth) {
      const std::size_t Before = FContext.FrameBufferStack().size();
      try {
        if (TFrameBufferObject* Top = FContext.FrameBufferStack().back()) Top->Unbind(&FContext);
        else FContext.PopFBO();
      } catch (...) {
      }
      if (FContext.FrameBufferStack().size() >= Before) break;
    }
    try {
      if (FBlending) FContext.DisableBlendingBuffers();
    } catch (...) {
    }
    if (FTranslucent) FContext.SetTranslucentRendering(false);
  }

  TVorlaneContext& FContext;
  std::size_t FDepth;
  bool FTranslucent = false;
  bool FScene = false;
  bool FBlending = false;
  bool FComplete = false;
};

} // namespace

// ---- TRenderer ----------------------------------------------------------------------------

TRenderer::TRenderer(std::string AId, TComponent* AOwner, TRendererFlags AFlags,
                     TOnRendererCreateCompositeTexture ACompositeTextureEvent)
    : OnCreateCompositeTexture(std::move(ACompositeTextureEvent)), FId(std::move(AId)), FFlags(AFlags),
      FOwner(AOwner) {}

void TRenderer::Init() {
  if (auto* Viewport = dynamic_cast<TVorlaneViewport*>(FOwner.Get())) {
    FViewport = Viewport;
    FSize = {RoundHalfEven(Viewport->Width()), RoundHalfEven(Viewport->Height())};
    FScale = Viewport->ViewportScale();
    CreateContext();
  } else if (auto* Controller = dynamic_cast<TVorlaneRenderPassController*>(FOwner.Get())) {
    FViewport = Controller->Viewport();
    FSize = Controller->ViewportSize();
    FScale = Controller->ViewportScale();
    CreateContext();
  }
}

TRenderer::~TRenderer() {
  // A frame may have ended on this renderer: the viewport lets go of it.
  if (TVorlaneViewport* Viewport = FViewport.Get()) Viewport->ForgetRenderer(this);
  FreeContext();
}

TVorlaneContext* TRenderer::VorlaneContext() const noexcept {
  return dynamic_cast<TVorlaneContext*>(FSharedContext.get());
}

TTexture* TRenderer::CompositeTextureTexture() const {
  return FCompositeTexture ? FCompositeTexture->VorlaneTexture() : nullptr;
}

TFrameBufferObject* TRenderer::DefaultFrameBuf() const {
  TVorlaneContext* C = VorlaneContext();
  return C != nullptr ? C->DefaultFrameBuf() : nullptr;
}

TFrameBufferObject* TRenderer::TranslucentBuf() const {
  TVorlaneContext* C = VorlaneContext();
  return C != nullptr ? C->TranslucentBuf() : nullptr;
}

bool TRenderer::Drawing() const noexcept {
  return FDrawingScopes > 0 || (FSharedContext && FSharedContext->BeginSceneCount() > 0);
}

void TRenderer::RefuseWhileDrawing() const {
  if (Drawing()) throw Exception("renderer cannot be resized or rebuilt while it draws");
}

void TRenderer::SetSize(TPoint AValue) {
  if (AValue != FSize) DoResize(AValue, FScale);
}

void TRenderer::SetScale(float AValue) {
  if (AValue != FScale) DoResize(FSize, AValue);
}

void TRenderer::DoResize(TPoint ASize, float AScale) {
  // No target can be made without pixels: the renderer keeps what it has.
  if (ASize.X < 1 || ASize.Y < 1) return;
  // A context of that size whose targets a failed rebuild left unmade is not done.
  // The scale is the one the context was made at, the renderer's own: the
  // context itself keeps none.
  if (!FIncomplete && FSharedContext && FSharedContext->Width() == ASize.X && FSharedContext->Height() == ASize.Y &&
      FScale == AScale) {
    return;
  }
  Rebuild(ASize, AScale);
}

void TRenderer::Rebuild(TPoint ASize, float AScale) {
  if (ASize.X < 1 || ASize.Y < 1) return;
  RefuseWhileDrawing();
  const TPoint OldSize = FSize;
  const float OldScale = FScale;
  const bool HadContext = FSharedContext != nullptr && !FIncomplete;
  const auto Build = [&](TPoint ASizeNow, float AScaleNow) {
    FIncomplete = true;
    FSize = ASizeNow;
    FScale = AScaleNow;
    FTranslucentTargetsClear = false;
    CreateContext();
    CreateRenderTargets();
    // Whoever drew with the renderer applied it once: the new context and targets
    // are ready to draw as the old ones were, whoever asked for the rebuild.
    if (FApplied) Apply();
    FIncomplete = false;
  };
  try {
    Build(ASize, AScale);
  } catch (...) {
    // The old context went with the first step: the renderer is made again as it
    // was, so that it draws as before; should that fail too, it stays marked
    // unfinished and the next resize, even to this size, does the whole work.
    if (HadContext) {
      try {
        Build(OldSize, OldScale);
      } catch (...) {
      }
    }
    throw;
  }
}

void TRenderer::FreeContext() noexcept {
  FSharedContext.reset();
  FCompositeTexture.reset();
}

void TRenderer::CreateContext() {
  Guarded("Failed to destroy renderer context, before creating a new one - ", [&] {
    DestroyRenderTargets(false);
    FreeContext();
  });
  TTexture* Texture = nullptr;
  Guarded("Failed to create renderer composite texture - ", [&] { Texture = CreateCompositeTexture(); });
  Guarded("Failed to create renderer context - ",
          [&] { FSharedContext = TContextManager::CreateFromTexture(Texture, FMultisample, true); });
}

TTexture* TRenderer::CreateCompositeTexture() {
  FCompositeTexture.reset();
  if (OnCreateCompositeTexture) {
    // The renderer is half made while its owner's callback makes the picture: a
    // resize or rebuild reaching it from there (a viewport's resize or renderer
    // switch included) is refused as during a draw. The callback runs from a
    // copy, as it may replace itself.
    const TDrawingScope Building(this);
    // The renderer, its owner and the viewport stay pinned: the callback frees none
    // of them directly.
    OnCreateCompositeTexture.Call({.Event = "OnCreateCompositeTexture", .Sender = this,
                                        .Holds = {FOwner.Get(), FViewport.Get()}},
                                       nullptr, FSize, FScale, FCompositeTexture);
  }
  if (!FCompositeTexture) {
    auto Bitmap = TVorlaneTextureBitmap::Create();
    Bitmap->BeginSetup();
    try {
      Bitmap->SetStyle({TTextureStyle::RenderTarget});
      Bitmap->SetComponents(TPixelFormatEx::RGBA8);
      Bitmap->SetFormat(TPixelFormatEx::BGRA);
      Bitmap->SetDataType(TVorlaneTextureDataType::dtUnsignedByte);
      Bitmap->SetSize(FSize.X, FSize.Y);
    } catch (...) {
      Bitmap->EndSetup();
      throw;
    }
    Bitmap->EndSetup();
    FCompositeTexture = std::move(Bitmap);
  }
  TTexture* Texture = FCompositeTexture->VorlaneTexture();
  if (Texture != nullptr) Texture->SetTextureScale(FScale);
  return Texture;
}

void TRenderer::CreateRenderTargets() { DestroyRenderTargets(false); }

void TRenderer::FollowCompositeTexture() {
  TVorlaneContext* C = VorlaneContext();
  if (C == nullptr || !FCompositeTexture) return;
  TTexture* Now = FCompositeTexture->VorlaneTexture();
  if (Now == nullptr || Now == C->Texture()) return;
  // A texture handed to the picture takes the renderer's size: the targets, the
  // camera and the viewport's copy of the frame are made for that size.
  Now->SetSize(FSize.X, FSize.Y);
  Now->SetTextureScale(FScale);
  C->SetTexture(Now);
  Apply();
}

void TRenderer::Apply() {
  FApplied = true;
  FTranslucentTargetsClear = false;
  AttachRenderTargets();
  if (TVorlaneContext* C = VorlaneContext()) C->LinkDepthBufferToTranslucentBuffer();
}

void TRenderer::Reset() {
  if (VorlaneContext() == nullptr) return;
  if (TFrameBufferObject* B = DefaultFrameBuf()) B->Reset();
  if (TFrameBufferObject* B = TranslucentBuf()) B->Reset();
}

void TRenderer::BeginMainRenderPass(const TMatrix3D& ACamera, float AAngleOfView) {
  FollowCompositeTexture();
  TVorlaneContext* C = VorlaneContext();
  if (C == nullptr) return;
  C->BeginSceneRendering();
  C->SetContextState(TContextState::csScissorOff);
  C->SetCameraMatrix(ACamera);
  C->SetCameraAngleOfView(AAngleOfView);
}

void TRenderer::EndMainRenderPass() {
  if (TVorlaneContext* C = VorlaneContext()) C->EndSceneRendering();
}

bool TRenderer::BeginOpaqueRendering() {
  TVorlaneContext* C = VorlaneContext();
  if (C == nullptr) return false;
  TPhaseSetup Setup(*C);
  C->SetContextStates({TContextState::csZTestOn, TContextState::csZWriteOn, TContextState::csFrontFace});
  C->BindDefaultBuffer();
  if (!C->BeginSceneRendering()) return false;
  Setup.SceneBegun();
  C->DisableBlendingBuffers();
  TFrameBufferObject* Buffer = DefaultFrameBuf();
  if (Buffer != nullptr) {
    // The targets are selected first: GL clears draw buffers, and the buffer's
    // last selection (the composite pass leaves only colour 0) would make the
    // clears of the other targets do nothing.
    const TRenderTargets Drawn = OpaqueRenderTargets();
    Buffer->Prepare(Drawn);
    // Position, normals and emissive start empty; albedo and alpha take the
    // clear colour, and the picture, when drawn here, the clear colour made
    // opaque as the composite would make it. Each target is cleared once.
    TRenderTargets Coloured{TRenderTarget::Depth};
    TRenderTargets Empty;
    TRenderTargets Picture;
    for (TRenderTarget T : Drawn) {
      const bool StartsEmpty =
          T == TRenderTarget::Color_2 || T == TRenderTarget::Color_3 || T == TRenderTarget::Color_4;
      if (StartsEmpty) Empty.Include(T);
      else if (T == TRenderTarget::Color_0 && OpaqueDrawsPicture()) Picture.Include(T);
      else Coloured.Include(T);
    }
    Buffer->Clear(Coloured, FColor, 1.0f, 0, false);
    if (!Empty.IsEmpty()) Buffer->Clear(Empty, TAlphaColorF{0, 0, 0, 0}, 1.0f, 0, false);
    if (!Picture.IsEmpty()) Buffer->Clear(Picture, TAlphaColorF{FColor.R, FColor.G, FColor.B, 1}, 1.0f, 0, false);
  }
  Setup.Complete();
  return true;
}

void TRenderer::EndOpaqueRendering() {
  TVorlaneContext* C = VorlaneContext();
  if (C == nullptr) return;
  C->UnbindDefaultBuffer();
  C->EndSceneRendering();
}

bool TRenderer::BeginTranslucentRendering() {
  TVorlaneContext* C = VorlaneContext();
  if (C == nullptr) return false;
  TPhaseSetup Setup(*C);
  C->SetTranslucentRendering(true);
  Setup.TranslucentFlagSet();
  C->SetContextState(TContextState::csZTestOn);
  TFrameBufferObject* Buffer = TranslucentBuf();
  if (Buffer != nullptr) {
    Buffer->Bind(C);
    FaultPoint(TFaultStep::TranslucentBegin);
    Buffer->Clear(TRenderTarget::Color_0, TAlphaColorF{0, 0, 0, 0}, 1.0f, 0, false);
    Buffer->Clear(TRenderTarget::Color_1, TAlphaColorF{0, 0, 0, 0}, 1.0f, 0, false);
  }
  if (!C->BeginSceneRendering()) return false;
  Setup.SceneBegun();
  C->SetMemoryBarrierBit(TMemoryBarrierFlag::FrameBufferBarrierBit);
  Setup.BlendingEnabled();
  C->EnableBlendingBuffers();
  const TBlendSetting Sum = TBlendSetting::Create(true, TBlendEquationFunc::befAdd, TBlendFactor::bfOne,
                                                  TBlendFactor::bfOne, TBlendFactor::bfOne, TBlendFactor::bfOne);
  C->SetBlendingByIndex(0, Sum);
  C->SetBlendingByIndex(1, TBlendSetting::Create(true, TBlendEquationFunc::befAdd, TBlendFactor::bfOne,
                                                 TBlendFactor::bfOneMinusSrcColor, TBlendFactor::bfOne,
                                                 TBlendFactor::bfOneMinusSrcAlpha));
  for (std::uint32_t I = 2; I <= 4; ++I) C->SetBlendingByIndex(I, Sum);
  if (Buffer != nullptr) Buffer->Prepare(FRenderTargets);
  Setup.Complete();
  return true;
}

void TRenderer::EndTranslucentRendering() {
  TVorlaneContext* C = VorlaneContext();
  if (C == nullptr) return;
  C->EndSceneRendering();
  if (TFrameBufferObject* Buffer = TranslucentBuf()) Buffer->Unbind(C);
  C->SetTranslucentRendering(false);
  C->FetchMemoryBarrierBit();
  C->SetContextState(TContextState::csAlphaBlendOff);
}

// ---- TLegacyRenderer -----------------------------------------------------------------------

TLegacyRenderer::TLegacyRenderer(std::string AId, TComponent* AOwner, TRendererFlags AFlags,
                                 TOnRendererCreateCompositeTexture AEvent)
    : TRenderer(std::move(AId), AOwner, AFlags, std::move(AEvent)) {
  FRenderTargets = {TRenderTarget::Color_0};
}

bool TLegacyRenderer::BeginOpaqueRendering() {
  TVorlaneContext* C = VorlaneContext();
  if (C == nullptr) return false;
  TPhaseSetup Setup(*C);
  C->SetContextStates({TContextState::csZTestOn, TContextState::csZWriteOn, TContextState::csFrontFace});
  C->BindDefaultBuffer();
  if (!C->BeginSceneRendering()) return false;
  Setup.SceneBegun();
  C->DisableBlendingBuffers();
  if (TFrameBufferObject* Buffer = DefaultFrameBuf()) {
    TRenderTargets Targets = FRenderTargets;
    Targets.Include(TRenderTarget::Depth);
    Buffer->Clear(Targets, FColor, 1.0f, 0, false);
    C->AttachTextureToDefaultBuffer(CompositeTextureTexture(), TRenderTarget::Color_0);
    Buffer->Prepare(FRenderTargets);
  }
  Setup.Complete();
  return true;
}

void TLegacyRenderer::EndOpaqueRendering() { TRenderer::EndOpaqueRendering(); }

bool TLegacyRenderer::BeginTranslucentRendering() {
  TVorlaneContext* C = VorlaneContext();
  if (C == nullptr) return false;
  TPhaseSetup Setup(*C);
  // No resolve follows: each glass blends straight over the picture.
  C->SetTranslucentRendering(true, false);
  Setup.TranslucentFlagSet();
  C->SetContextStates({TContextState::csZTestOn, TContextState::csZWriteOn, TContextState::csFrontFace});
  C->BindDefaultBuffer();
  FaultPoint(TFaultStep::TranslucentBegin);
  if (!C->BeginSceneRendering()) return false;
  Setup.SceneBegun();
  Setup.BlendingEnabled();
  C->EnableBlendingBuffers();
  C->SetBlendingByIndex(0, TBlendSetting::Create(true, TBlendEquationFunc::befAdd, TBlendFactor::bfOne,
                                                 TBlendFactor::bfOneMinusSrcColor, TBlendFactor::bfOne,
                                                 TBlendFactor::bfOneMinusSrcAlpha));
  if (TFrameBufferObject* Buffer = DefaultFrameBuf()) Buffer->Prepare(FRenderTargets);
  Setup.Complete();
  return true;
}

void TLegacyRenderer::EndTranslucentRendering() {
  TVorlaneContext* C = VorlaneContext();
  if (C == nullptr) return;
  C->UnbindDefaultBuffer();
  C->EndSceneRendering();
  C->SetTranslucentRendering(false);
}

// ---- TCompositeRenderer --------------------------------------------------------------------

TCompositeRenderer::TCompositeRenderer(std::string AId, TComponent* AOwner, TRendererFlags AFlags,
                                       TOnRendererCreateCompositeTexture AEvent)
    : TRenderer(std::move(AId), AOwner, AFlags, std::move(AEvent)) {
  static std::uint64_t Renderers = 0;
  FSerial = ++Renderers;
  FRenderTargets = {TRenderTarget::Color_0, TRenderTarget::Color_1, TRenderTarget::Color_2, TRenderTarget::Color_3,
                    TRenderTarget::Color_4};
}

TCompositeRenderer::~TCompositeRenderer() {
  // A renderer that goes while its owner stays (replaced by one of another
  // type, a pass's renderer made anew, a new one given up when its making
  // failed) takes its sub-passes along: nothing else knows them, and left to
  // the owner they would pile up in it at every such change. While the owner
  // itself goes (it reads null then), it frees them.
  const TComponent* Owner = FOwner.Get();
  const bool OwnerStays =
      Owner != nullptr && !Owner->ComponentState().Contains(TComponentStateFlag::csDestroying);
  try {
    DestroyRenderTargets(!OwnerStays);
  } catch (...) {
    try {
      DestroyRenderTargets(true);
    } catch (...) {
    }
  }
  FreeContext();
}

void TCompositeRenderer::CreateContext() {
  TRenderer::CreateContext();
  if (TVorlaneContext* C = VorlaneContext()) C->SetTranslucentDistance(FTranslucentDistance);
}

void TCompositeRenderer::SetTranslucentDistance(float AValue) {
  FTranslucentDistance = std::clamp(AValue, 1.0f, 10000.0f);
  if (TVorlaneContext* C = VorlaneContext()) C->SetTranslucentDistance(FTranslucentDistance);
}

void TCompositeRenderer::SetSaturation(TPoint3D AValue) {
  FSaturation = AValue;
  if (FDeferredCompositeCtrl != nullptr) FDeferredCompositeCtrl->SetSaturation(AValue);
}

void TCompositeRenderer::SetEmissiveBlur(int AValue) {
  FEmissiveBlur = std::clamp(AValue, 0, 15);
  if (FDeferredCompositeCtrl != nullptr) FDeferredCompositeCtrl->SetEmissiveBlur(FEmissiveBlur);
  if (FEmissiveBlurCtrl != nullptr) FEmissiveBlurCtrl->SetBlurAmount(static_cast<float>(FEmissiveBlur));
}

void TCompositeRenderer::SetGlobalIllumDetail(int AValue) { FGlobalIllumDetail = std::clamp(AValue, 0, 7); }
void TCompositeRenderer::SetGlobalIllumSoftness(float AValue) { FGlobalIllumSoftness = std::clamp(AValue, 0.0f, 5.0f); }
void TCompositeRenderer::SetShadowStrength(float AValue) { FShadowStrength = std::clamp(AValue, 0.0f, 10.0f); }
void TCompositeRenderer::SetReflectionStrength(float AValue) {
  FReflectionStrength = std::clamp(AValue, 0.0f, 10.0f);
}

void TCompositeRenderer::SetFXAA(int AValue) {
  FXAASteps = std::clamp(AValue, 0, 8);
  if (FFXAACtrl != nullptr) FFXAACtrl->SetIterations(FXAASteps);
}

std::string TCompositeRenderer::SubPassName(const char* AInfix) const {
  // Component names must be identifiers: the id's other characters become "_".
  std::string Name = FId + AInfix + std::to_string(reinterpret_cast<std::uintptr_t>(this)) + "_" + std::to_string(FSerial);
  for (char& Ch : Name) {
    const bool Ok = (Ch >= 'A' && Ch <= 'Z') || (Ch >= 'a' && Ch <= 'z') || (Ch >= '0' && Ch <= '9') || Ch == '_';
    if (!Ok) Ch = '_';
  }
  if (!Name.empty() && Name[0] >= '0' && Name[0] <= '9') Name.insert(Name.begin(), '_');
  return Name;
}

void TCompositeRenderer::SizeSubPass(TVorlaneRenderPassController* ACtrl) {
  if (auto* Viewport = dynamic_cast<TVorlaneViewport*>(FOwner.Get())) {
    ACtrl->SetViewportSizeAndScaleWithoutResize(Viewport, FSize, FScale);
  } else if (auto* Controller = dynamic_cast<TVorlaneRenderPassController*>(FOwner.Get())) {
    ACtrl->SetViewportSizeAndScaleWithoutResize(Controller->Viewport(), FSize, FScale);
  }
  // A sub-pass that draws into a renderer of its own (FXAA, the emissive blur)
  // makes the picture this renderer shows: it has this renderer's pixel size,
  // not the viewport's logical one, or a display scale above 1 breaks the frame.
  if (TRenderer* Own = ACtrl->Renderer(); Own != nullptr && Own != this) ACtrl->ResizeRenderer(FSize, FScale);
}

void TCompositeRenderer::CreateRenderTargets() {
  TRenderer::CreateRenderTargets();
  CreateDeferredCompositeCtrl();
  CreateEmissiveBlurCtrl();
  CreateGlobalIllumCtrl();
  CreateFXAACtrl();
  if (FFlags.Contains(TRendererFlag::IgnoreRenderTargets)) return;
  FAlbedoTexture = MakeTarget(FSize, TPixelFormatEx::RGBA8, TPixelFormatEx::BGRA,
                              TVorlaneTextureDataType::dtUnsignedByte, FScale);
  FTranslucentAlbedoTexture = MakeTarget(FSize, TPixelFormatEx::RGBA16F, TPixelFormatEx::BGRA,
                                         TVorlaneTextureDataType::dtHalfFloat, FScale);
  FAlphaTexture =
      MakeTarget(FSize, TPixelFormatEx::R16F, TPixelFormatEx::Alpha, TVorlaneTextureDataType::dtHalfFloat, FScale);
  FPositionTexture = MakeTarget(FSize, TPixelFormatEx::RGBA16F, TPixelFormatEx::BGRA,
                                TVorlaneTextureDataType::dtHalfFloat, FScale);
  FPositionTexture->SetWrapS(TVorlaneTextureWrap::ClampToEdge);
  FPositionTexture->SetWrapT(TVorlaneTextureWrap::ClampToEdge);
  FNormalsTexture =
      MakeTarget(FSize, TPixelFormatEx::RGB16F, TPixelFormatEx::BGR, TVorlaneTextureDataType::dtHalfFloat, FScale);
  FEmissiveTexture =
      MakeTarget(FSize, TPixelFormatEx::RGB8, TPixelFormatEx::BGR, TVorlaneTextureDataType::dtUnsignedByte, 0.25f);
}

void TCompositeRenderer::CreateDeferredCompositeCtrl() {
  if (FFlags.Contains(TRendererFlag::IgnoreCompositeCtrl) || FOwner == nullptr) return;
  DestroyDeferredCompositeCtrl(false);
  const auto DropSubPass = [this](TVorlaneRenderPassController* ACtrl) {
    std::unique_ptr<TRenderPass> NoPass;
    DestroyCtrl(ACtrl, NoPass, false);
  };
  FDeferredCompositeCtrl = MakeSubPass<TVorlaneRenderPassDeferredComposite>(
      FOwner.Get(), SubPassName("_DeferredComposite_"),
      [&](auto* Ctrl) {
        Ctrl->SetSubComponent(true);
        SizeSubPass(Ctrl);
        Ctrl->SetRenderer(this);
        Ctrl->SetSaturation(FSaturation);
        Ctrl->SetEmissiveBlur(FEmissiveBlur);
      },
      DropSubPass);
}

void TCompositeRenderer::CreateEmissiveBlurCtrl() {
  if (FFlags.Contains(TRendererFlag::IgnoreEmissiveBlur) || FOwner == nullptr) return;
  DestroyEmissiveBlurCtrl(false);
  const auto DropSubPass = [this](TVorlaneRenderPassController* ACtrl) {
    std::unique_ptr<TRenderPass> NoPass;
    DestroyCtrl(ACtrl, NoPass, false);
  };
  FEmissiveBlurCtrl = MakeSubPass<TVorlaneRenderPassEmissiveBlur>(
      FOwner.Get(), SubPassName("_EmissiveBlur_"),
      [&](auto* Ctrl) {
        SizeSubPass(Ctrl);
        Ctrl->SetBlurAmount(static_cast<float>(FEmissiveBlur));
      },
      DropSubPass);
}

void TCompositeRenderer::CreateFXAACtrl() {
  if (FOwner == nullptr) return;
  DestroyFXAACtrl(false);
  const auto DropSubPass = [this](TVorlaneRenderPassController* ACtrl) {
    std::unique_ptr<TRenderPass> NoPass;
    DestroyCtrl(ACtrl, NoPass, false);
  };
  FFXAACtrl = MakeSubPass<TVorlaneRenderPassFXAA>(
      FOwner.Get(), SubPassName("_FXAA_"),
      [&](auto* Ctrl) {
        SizeSubPass(Ctrl);
        Ctrl->SetIterations(FXAASteps);
        Ctrl->SetInputPass(FDeferredCompositeCtrl);
      },
      DropSubPass);
}

void TCompositeRenderer::DestroyCtrl(TVorlaneRenderPassController*& ACtrl, std::unique_ptr<TRenderPass>& APass,
                                     bool ADestroying) {
  APass.reset();
  if (ACtrl == nullptr) return;
  // A controller that draws with this renderer must not keep it past its end.
  if (ACtrl->Renderer() == this) ACtrl->SetRenderer(nullptr);
  if (ADestroying) {
    ACtrl = nullptr;
    return;
  }
  if (auto* Viewport = dynamic_cast<TVorlaneViewport*>(FOwner.Get())) {
    Viewport->RemoveRenderPass(ACtrl);
  } else if (auto* Controller = dynamic_cast<TVorlaneRenderPassController*>(FOwner.Get())) {
    TVorlaneViewport* Viewport = Controller->Viewport();
    if (Viewport != nullptr && !Viewport->ComponentState().Contains(TComponentStateFlag::csDestroying)) {
      Viewport->RemoveRenderPass(ACtrl);
    }
  }
  TVorlaneRenderPassController* Ctrl = ACtrl;
  ACtrl = nullptr;
  if (TComponent* Owner = Ctrl->Owner()) {
    std::unique_ptr<TComponent> Owned = Owner->RemoveComponent(Ctrl);
    Owned.reset();
  }
}

void TCompositeRenderer::DestroyDeferredCompositeCtrl(bool ADestroying) {
  TVorlaneRenderPassController* Ctrl = FDeferredCompositeCtrl;
  DestroyCtrl(Ctrl, FDeferredCompositePass, ADestroying);
  FDeferredCompositeCtrl = nullptr;
}

void TCompositeRenderer::DestroyEmissiveBlurCtrl(bool ADestroying) {
  TVorlaneRenderPassController* Ctrl = FEmissiveBlurCtrl;
  DestroyCtrl(Ctrl, FEmissiveBlurPass, ADestroying);
  FEmissiveBlurCtrl = nullptr;
}

void TCompositeRenderer::DestroyFXAACtrl(bool ADestroying) {
  TVorlaneRenderPassController* Ctrl = FFXAACtrl;
  DestroyCtrl(Ctrl, FFXAAPass, ADestroying);
  FFXAACtrl = nullptr;
}

void TCompositeRenderer::ForgetSubPass(const TComponent*) noexcept { DropPassesOfGoneSubPasses(); }

void TCompositeRenderer::DropPassesOfGoneSubPasses() noexcept {
  if (!FDeferredCompositeCtrl && FDeferredCompositePass) {
    FDeferredCompositePass.reset();
    // The anti-aliasing reads the composite's picture: it links anew.
    FFXAAPass.reset();
  }
  if (!FEmissiveBlurCtrl) FEmissiveBlurPass.reset();
  if (!FFXAACtrl) FFXAAPass.reset();
}

void TCompositeRenderer::DestroyRenderTargets(bool ADestroying) {
  DestroyDeferredCompositeCtrl(ADestroying);
  DestroyEmissiveBlurCtrl(ADestroying);
  DestroyGlobalIllumCtrl(ADestroying);
  DestroyFXAACtrl(ADestroying);
  FEmissiveTexture.reset();
  FNormalsTexture.reset();
  FPositionTexture.reset();
  FAlphaTexture.reset();
  FAlbedoTexture.reset();
  FTranslucentAlbedoTexture.reset();
}

bool TCompositeRenderer::CompositeOnlyCopiesAlbedo() {
  DropPassesOfGoneSubPasses();
  // Only a viewport's own renderer: a pass's renderer may attach its picture's
  // faces or layers itself.
  if (dynamic_cast<TVorlaneViewport*>(FOwner.Get()) == nullptr) return false;
  TVorlaneContext* C = VorlaneContext();
  TVorlaneRenderPassDeferredComposite* Ctrl = FDeferredCompositeCtrl;
  auto* Picture = dynamic_cast<TVorlaneTexture*>(CompositeTextureTexture());
  TTexture* Albedo = FAlbedoTexture.get();
  if (C == nullptr || Ctrl == nullptr || Picture == nullptr || Albedo == nullptr) return false;
  if (Picture->Kind() != TVorlaneTextureKind::Texture2D) return false;
  if (FFlags.Contains(TRendererFlag::IgnoreRenderTargets) || C->DefaultMSFrameBuf() != nullptr) return false;
  // The pass runs (it may be switched off or skip a frame) and draws its
  // rectangle unblended over the whole picture.
  if (!FDeferredCompositePass || !FDeferredCompositePass->Enabled() || Ctrl->RenderingSkipped()) return false;
  if (Ctrl->Method() != TRenderPassMethod::RectToFBO || Ctrl->Blendings()[0].Enabled) return false;
  if (Ctrl->ComputeRenderingSize(C, C->Width(), C->Height()) != TPoint{Picture->Width(), Picture->Height()}) {
    return false;
  }
  // A picture that can stand in for the albedo when a merge is needed after all.
  if (Picture->Width() != Albedo->Width() || Picture->Height() != Albedo->Height() ||
      Picture->PixelFormat() != Albedo->PixelFormat()) {
    return false;
  }
  // The composite shader leaves out a saturation of 0.001 or less; the
  // translucent one (Y) applies to translucent colour only.
  const TPoint3D Saturation = Ctrl->Saturation();
  return FEmissiveBlur <= 0 && Saturation.X <= 0.001f && Saturation.Z <= 0.001f;
}

bool TCompositeRenderer::BeginOpaqueRendering() {
  TVorlaneContext* C = VorlaneContext();
  // Nothing translucent to merge (the translucent phase leaves its targets
  // clear only with a translucent buffer) and a composite that would copy.
  FOpaqueIntoComposite =
      C != nullptr && !FTranslucentExpected && TranslucentBuf() != nullptr && CompositeOnlyCopiesAlbedo();
  if (C != nullptr) {
    C->AttachTextureToDefaultBuffer(FOpaqueIntoComposite ? CompositeTextureTexture() : FAlbedoTexture.get(),
                                    TRenderTarget::Color_0);
  }
  bool Result = false;
  try {
    Result = TRenderer::BeginOpaqueRendering();
  } catch (...) {
    FOpaqueIntoComposite = false;
    throw;
  }
  // The composite writes alpha 1 whatever the surfaces' alpha: the picture keeps
  // the opaque alpha it was cleared to.
  if (FOpaqueIntoComposite && C != nullptr) {
    if (Result) C->SetColorTargetAlphaWrite(0, false);
    else FOpaqueIntoComposite = false;
  }
  return Result;
}

void TCompositeRenderer::EndOpaqueRendering() {
  if (FOpaqueIntoComposite) {
    if (TVorlaneContext* C = VorlaneContext()) C->SetColorTargetAlphaWrite(0, true);
  }
  TRenderer::EndOpaqueRendering();
}

TRenderTargets TCompositeRenderer::OpaqueRenderTargets() const {
  if (dynamic_cast<TVorlaneViewport*>(FOwner.Get()) == nullptr) return FRenderTargets;
  // What the rest of the frame reads: the composite pass reads albedo always;
  // alpha only after the translucent phase, which clears it first (without a
  // translucent buffer the opaque values stay); emissive only when blurred;
  // position and normals only for global illumination.
  int Last = 0;
  if (TranslucentBuf() == nullptr) Last = 1;
  if (FGlobalIllumDetail > 0) Last = 3;
  if (FEmissiveBlur > 0) Last = 4;
  // A prefix of the targets: the frame buffer packs the targets it draws into
  // consecutive draw buffers, and a material's output location I must still
  // reach target I.
  constexpr TRenderTarget Order[5] = {TRenderTarget::Color_0, TRenderTarget::Color_1, TRenderTarget::Color_2,
                                      TRenderTarget::Color_3, TRenderTarget::Color_4};
  TRenderTargets Result;
  for (int I = 0; I <= Last; ++I) {
    if (FRenderTargets.Contains(Order[I])) Result.Include(Order[I]);
  }
  return Result;
}

bool TCompositeRenderer::RenderGlobalIllum(PRenderContext) { return VorlaneContext() != nullptr; }

TTexture* TCompositeRenderer::RenderEmissiveBlur(PRenderContext ARenderContext) {
  DropPassesOfGoneSubPasses();
  TVorlaneContext* C = VorlaneContext();
  if (C == nullptr) return nullptr;
  if (FFlags.Contains(TRendererFlag::IgnoreEmissiveBlur) || FEmissiveBlur < 1) return FEmissiveTexture.get();
  if (!FEmissiveBlurPass) {
    if (FEmissiveBlurCtrl == nullptr) CreateEmissiveBlurCtrl();
    if (FEmissiveBlurCtrl == nullptr) throw Exception("renderer do not contain emissive blur render-pass");
    FEmissiveBlurPass = FEmissiveBlurCtrl->CreateRenderPassInstance(C);
    FEmissiveBlurCtrl->SetBlurAmount(static_cast<float>(FEmissiveBlur));
    FEmissiveBlurCtrl->SetEmissiveTexture(FEmissiveTexture.get());
  }
  C->ExecuteRenderPass(FEmissiveBlurPass.get(), ARenderContext);
  // The pass's handlers may have freed it: the frame then goes on unblurred.
  if (FEmissiveBlurCtrl == nullptr) return FEmissiveTexture.get();
  return FEmissiveBlurCtrl->GetFinalOutputTexture();
}

void TCompositeRenderer::RenderFXAA(PRenderContext ARenderContext) {
  DropPassesOfGoneSubPasses();
  TVorlaneContext* C = VorlaneContext();
  if (C == nullptr || FXAASteps <= 0) return;
  if (!FFXAAPass) {
    if (FFXAACtrl == nullptr) CreateFXAACtrl();
    if (FFXAACtrl == nullptr) throw Exception("renderer do not contain fxaa render-pass");
    FFXAACtrl->SetInputPass(FDeferredCompositeCtrl);
    FFXAAPass = FFXAACtrl->CreateRenderPassInstance(C);
    FFXAACtrl->SetIterations(FXAASteps);
    FFXAACtrl->SetCompositeInputTexture(FDeferredCompositeCtrl != nullptr ? FDeferredCompositeCtrl->GetOutputTexture()
                                                                          : nullptr);
  }
  C->ExecuteRenderPass(FFXAAPass.get(), ARenderContext);
}

void TCompositeRenderer::Composite(PRenderContext ARenderContext) {
  // The hint and the opaque phase's choice hold for this frame only.
  const bool Direct = std::exchange(FOpaqueIntoComposite, false);
  DropPassesOfGoneSubPasses();
  FTranslucentExpected = true;
  TVorlaneContext* C = VorlaneContext();
  if (C == nullptr) return;
  TMemoryBarrierFlags All;
  for (int I = 0; I <= static_cast<int>(TMemoryBarrierFlag::ShaderStorageBarrierBit); ++I) {
    All.Include(static_cast<TMemoryBarrierFlag>(I));
  }
  C->SetMemoryBarrierBits(All);
  RenderGlobalIllum(ARenderContext);
  TTexture* Emissive = RenderEmissiveBlur(ARenderContext);
  // The blur's handlers may have freed a sub-pass: its record goes, and the
  // pass is made again below.
  DropPassesOfGoneSubPasses();
  if (!FDeferredCompositePass) {
    if (FDeferredCompositeCtrl == nullptr) CreateDeferredCompositeCtrl();
    if (FDeferredCompositeCtrl == nullptr) throw Exception("renderer do not contain composite render-pass");
    FDeferredCompositePass = FDeferredCompositeCtrl->CreateRenderPassInstance(C);
  }
  if (Direct) {
    // The opaque phase drew the picture itself.
    if (FTranslucentEmpty && CompositeOnlyCopiesAlbedo()) {
      RenderFXAA(ARenderContext);
      return;
    }
    // Something to merge after all: the picture holds this frame's albedo colour,
    // all the composite reads of it.
    TTexture* Picture = CompositeTextureTexture();
    GL::glCopyImageSubData(Picture->Handle(), GL_TEXTURE_2D, 0, 0, 0, 0, FAlbedoTexture->Handle(), GL_TEXTURE_2D, 0,
                           0, 0, 0, Picture->Width(), Picture->Height(), 1);
  }
  C->AttachTextureToDefaultBuffer(CompositeTextureTexture(), TRenderTarget::Color_0);
  FDeferredCompositeCtrl->SetAlbedo(FAlbedoTexture.get());
  FDeferredCompositeCtrl->SetTranslucentAlbedo(FTranslucentAlbedoTexture.get());
  FDeferredCompositeCtrl->SetAlpha(FAlphaTexture.get());
  FDeferredCompositeCtrl->SetPosition(FPositionTexture.get());
  FDeferredCompositeCtrl->SetNormals(FNormalsTexture.get());
  FDeferredCompositeCtrl->SetEmissive(Emissive);
  FDeferredCompositeCtrl->SetEmissiveBlur(FEmissiveBlur);
  FDeferredCompositeCtrl->SetGlobalIllumPass(nullptr);
  FDeferredCompositeCtrl->SetTranslucentEmpty(FTranslucentEmpty);
  // Its material may be new since the last frame (one freed is made again).
  FDeferredCompositeCtrl->SetSaturation(FSaturation);
  C->ExecuteRenderPass(FDeferredCompositePass.get(), ARenderContext);
  RenderFXAA(ARenderContext);
}

void TCompositeRenderer::Composite(PRenderContext ARenderContext, bool ATranslucentEmpty) {
  // Holds for this composite only: anyone may draw into the targets afterwards.
  struct TReset {
    bool& Flag;
    ~TReset() { Flag = false; }
  } Reset{FTranslucentEmpty};
  FTranslucentEmpty = ATranslucentEmpty;
  Composite(ARenderContext);
}

// ---- TForwardRenderer ----------------------------------------------------------------------

void TForwardRenderer::AttachRenderTargets() {
  if (!FSharedContext) CreateContext();
  TVorlaneContext* C = VorlaneContext();
  if (C == nullptr) return;
  if (!FAlphaTexture || !FAlbedoTexture || !FTranslucentAlbedoTexture) CreateRenderTargets();
  if (FFlags.Contains(TRendererFlag::IgnoreRenderTargets) && FFlags.Contains(TRendererFlag::IgnoreCompositeCtrl)) {
    C->AttachTextureToDefaultBuffer(CompositeTextureTexture(), TRenderTarget::Color_0);
    C->AttachTextureToTranslucentBuffer(CompositeTextureTexture(), TRenderTarget::Color_0);
    return;
  }
  C->AttachTextureToDefaultBuffer(FAlbedoTexture.get(), TRenderTarget::Color_0);
  C->AttachTextureToDefaultBuffer(FAlphaTexture.get(), TRenderTarget::Color_1);
  C->AttachTextureToDefaultBuffer(FPositionTexture.get(), TRenderTarget::Color_2);
  C->AttachTextureToDefaultBuffer(FNormalsTexture.get(), TRenderTarget::Color_3);
  C->AttachTextureToDefaultBuffer(FEmissiveTexture.get(), TRenderTarget::Color_4);
  C->AttachTextureToTranslucentBuffer(FTranslucentAlbedoTexture.get(), TRenderTarget::Color_0);
  C->AttachTextureToTranslucentBuffer(FAlphaTexture.get(), TRenderTarget::Color_1);
  C->AttachTextureToTranslucentBuffer(FPositionTexture.get(), TRenderTarget::Color_2);
  C->AttachTextureToTranslucentBuffer(FNormalsTexture.get(), TRenderTarget::Color_3);
  C->AttachTextureToTranslucentBuffer(FEmissiveTexture.get(), TRenderTarget::Color_4);
}

} // namespace Vorlane
