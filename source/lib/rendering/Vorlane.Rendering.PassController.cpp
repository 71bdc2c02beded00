#include "Vorlane.Rendering.PassController.h"

#include "Vorlane.Platform.CallOut.h"

#include "Vorlane.Context.Buffers.h"
#include "Vorlane.Context.GLFunctions.h"
#include "Vorlane.Context.Texturing.h"
#include "Vorlane.Context.h"
#include "Vorlane.Platform.FaultPoints.h"
#include "Vorlane.Platform.Log.h"
#include "Vorlane.Platform.Shaders.h"
#include "Vorlane.Renderer.h"
#include "Vorlane.Viewport.h"

#include <cmath>
#include <numbers>
#include <utility>

namespace Vorlane {

VORLANE_DEFINE_CLASS(TVorlaneController, "Vorlane.Controller") {
  B.Property("Enabled", &TVorlaneController::GetEnabled, &TVorlaneController::SetEnabled);
}
VORLANE_DEFINE_CLASS(TVorlaneManagedControls, "Vorlane.Controller") { VORLANE_READONLY_PROPERTY(Count); }

// What the flow chart's property editor and the "Reference" inputs reach by name.
VORLANE_DEFINE_CLASS(TVorlaneRenderPassController, "Vorlane.Controller") {
  using enum TMemberVisibility;
  using C = TVorlaneRenderPassController;
  VORLANE_PROPERTY(Id);
  B.Property("_Type", &C::_Type, &C::SetType);
  VORLANE_PROPERTY(Method);
  VORLANE_PROPERTY(RenderProc);
  VORLANE_PROPERTY(Viewport);
  B.ReadOnly("OutputTexture", &C::GetOutputTexture);
  VORLANE_PROPERTY(Iterations);
  VORLANE_PROPERTY(ViewportWidth);
  VORLANE_PROPERTY(ViewportHeight);
  VORLANE_PROPERTY(OverwriteViewportSize);
  VORLANE_PROPERTY(ScaleViewportSize);
  VORLANE_PROPERTY(ViewportScale);
  VORLANE_PROPERTY(OverwriteColor);
  VORLANE_PROPERTY(BackgroundColor, mvPublished, AlphaColorTypeInfo());
  B.Property("AllowedControls", &C::GetAllowedControls, &C::SetAllowedControls);
  B.Property("IgnoredControls", &C::GetIgnoredControls, &C::SetIgnoredControls);
  VORLANE_PROPERTY(RendererType, mvPublic);
  VORLANE_PROPERTY(RendererFlags, mvPublic);
  VORLANE_PROPERTY(ViewportSize, mvPublic);
  VORLANE_READONLY_PROPERTY(PrevViewMatrix, mvPublic);
  VORLANE_READONLY_PROPERTY(PrevProjMatrix, mvPublic);
  B.ReadOnly("ViewMatrix", static_cast<TMatrix3D (C::*)()>(&C::GetViewMatrix), mvPublic);
  B.ReadOnly("ProjMatrix", static_cast<TMatrix3D (C::*)()>(&C::GetProjectionMatrix), mvPublic);
  VORLANE_READONLY_PROPERTY(RenderingSkipped, mvPublic);
}
VORLANE_DEFINE_CLASS(TVorlaneRenderPassMaterial, "Vorlane.Controller") {}
VORLANE_DEFINE_CLASS(TVorlaneRenderPassMaterialSource, "Vorlane.Controller") {}

namespace {

int RoundHalfEven(double AValue) { return static_cast<int>(std::nearbyint(AValue)); }

/// The viewport's picture size in pixels. Contexts here are as large as their
/// targets (their scale stays 1), so a pass that takes its size from the
/// viewport takes the pixels: a post pass's picture becomes the viewport's.
TPoint PixelSizeOf(const TVorlaneViewport* AViewport) {
  const double Scale = AViewport->ViewportScale();
  return {RoundHalfEven(AViewport->Width() * Scale), RoundHalfEven(AViewport->Height() * Scale)};
}

TAlphaColorF ToColorF(TAlphaColor AColor) {
  return {static_cast<float>((AColor >> 16) & 0xFF) / 255.0f, static_cast<float>((AColor >> 8) & 0xFF) / 255.0f,
          static_cast<float>(AColor & 0xFF) / 255.0f, static_cast<float>((AColor >> 24) & 0xFF) / 255.0f};
}

bool IsDesigning(const TComponent* AComponent) {
  return AComponent->ComponentState().Contains(TComponentStateFlag::csDesigning);
}

} // namespace

// ---- TVorlaneManagedControls ---------------------------------------------------------------

void TVorlaneManagedControls::Assign(const TPersistent* ASource) {
  const auto* Source = dynamic_cast<const TVorlaneManagedControls*>(ASource);
  if (Source == nullptr) {
    TPersistent::Assign(ASource);
    return;
  }
  if (Source != this) FItems = Source->FItems;
}

int TVorlaneManagedControls::IndexOf(const TComponent* ACtrl) const {
  for (std::size_t I = 0; I < FItems.size(); ++I) {
    if (FItems[I].Control == ACtrl) return static_cast<int>(I);
  }
  return -1;
}

TVorlaneManagedControl* TVorlaneManagedControls::GetManagedControl(const TComponent* ACtrl) {
  const int I = IndexOf(ACtrl);
  return I < 0 ? nullptr : &FItems[static_cast<std::size_t>(I)];
}

void TVorlaneManagedControls::Add(TComponent* ACtrl) {
  FItems.push_back({ACtrl != nullptr ? ACtrl->Name() : std::string(), ACtrl});
}

void TVorlaneManagedControls::Remove(const TComponent* ACtrl) {
  const int I = IndexOf(ACtrl);
  if (I >= 0) FItems.erase(FItems.begin() + I);
}

void TVorlaneManagedControls::Notification(TComponent* AComponent, TOperation AOperation) {
  if (AOperation != TOperation::opRemove) return;
  for (auto& Item : FItems) {
    if (Item.Control == AComponent) Item.Control = nullptr;
  }
}

// ---- TVorlaneRenderPassController ---------------------------------------------------------------

TVorlaneRenderPassController::TVorlaneRenderPassController(TComponent* AOwner, std::string AId)
    : TVorlaneController(AOwner), FId(std::move(AId)) {
  // The bias matrix maps -1..1 to 0..1.
  FBiasMatrix = TMatrix3D::Identity();
  FBiasMatrix.m11 = 0.5f;
  FBiasMatrix.m22 = 0.5f;
  FBiasMatrix.m33 = 0.5f;
  FBiasMatrix.m41 = 0.5f;
  FBiasMatrix.m42 = 0.5f;
  FBiasMatrix.m43 = 0.5f;
}

TVorlaneRenderPassController::~TVorlaneRenderPassController() { FreeOwnedRenderer(); }

void TVorlaneRenderPassController::FreeOwnedRenderer() noexcept {
  std::unique_ptr<TRenderer> Owned = std::move(FOwnedRenderer);
  if (Owned && FViewport != nullptr) FViewport->ForgetRenderer(Owned.get());
  Owned.reset();
  FRenderer = nullptr;
}

void TVorlaneRenderPassController::AfterConstruction() {
  TVorlaneController::AfterConstruction();
  FType = TRenderPassType::Pre;
  FMethod = TRenderPassMethod::RenderListToFBO;
  FBlendings = {};
  FRendererType = TRendererType::ForwardRenderer;
  FRendererFlags = {TRendererFlag::IgnoreEmissiveBlur, TRendererFlag::IgnoreGlobalIllum};
  FIterations = 1;
  TVorlaneViewport* Candidate = dynamic_cast<TVorlaneViewport*>(Owner());
  if (Candidate == nullptr) Candidate = TVorlaneViewport::ViewportOf(Owner());
  // Only SetViewport registers a pass with its viewport.
  if (Candidate != nullptr) TakeViewportSize(Candidate);
  if (FShader == nullptr) FShader = CreateMaterialSource();
  // The renderer is made once and applied, which is where a reset of it would end:
  // resetting here would throw the new renderer and its targets away at once and
  // make them again.
  CreateRenderer();
  if (FViewport != nullptr && FRenderer != nullptr) ApplyRenderer();
  FRecalcViewMatrix = true;
  FRecalcProjMatrix = true;
  FTextureMatrix = TMatrix3D::Identity();
}

void TVorlaneRenderPassController::BeforeDestruction() {
  SetEnabled(false);
  SetViewport(nullptr);
  // The renderer goes while the sub-passes it created (owned by this pass) still exist.
  FreeOwnedRenderer();
  // The record goes with the pass: every list that names it reads it as gone.
  FRecord.reset();
  FSnapshot.reset();
  TVorlaneController::BeforeDestruction();
}

void TVorlaneRenderPassController::TakeViewportSize(TVorlaneViewport* AViewport) {
  if (AViewport == nullptr) return;
  FViewport = AViewport;
  FreeNotification(AViewport);
  FViewportSize = PixelSizeOf(AViewport);
  FViewportScale = AViewport->ViewportScale();
}

// ---- Settings --------------------------------------------------------------------------

void TVorlaneRenderPassController::SetId(const std::string& AValue) {
  const std::string Old = FId;
  FId = AValue;
  if (Old != AValue) UnregisterRenderPass(Old, AValue);
  if (!FId.empty() && FViewport != nullptr) FViewport->UpdateRenderPasses();
}

void TVorlaneRenderPassController::SetName(const std::string& AValue) {
  TVorlaneController::SetName(AValue);
  if (IsDesigning(this)) SetId(AValue);
}

void TVorlaneRenderPassController::SetType(TRenderPassType AValue) {
  FType = AValue;
  if (!FId.empty() && FViewport != nullptr) FViewport->UpdateRenderPasses();
}

void TVorlaneRenderPassController::SetViewport(TVorlaneViewport* AValue) {
  // A viewport given makes or sizes the pass's renderer: refused while it draws,
  // before the pass leaves the viewport it has.
  if (AValue != nullptr && FOwnedRenderer) FOwnedRenderer->RefuseWhileDrawing();
  if (FViewport != nullptr && FViewport != AValue) FViewport->RemoveRenderPass(this);
  UnregisterRenderPass(FId, FId);
  if (FViewport != nullptr && FViewport != AValue) RemoveFreeNotification(FViewport);
  FViewport = AValue;
  if (AValue == nullptr) return;
  FreeNotification(AValue);
  if (FViewportSize.X == 0 || FViewportSize.Y == 0 || FViewportScale == 0) TakeViewportSize(AValue);
  if (FRenderer == nullptr) CreateRenderer();
  else ResizeRenderer(FViewportSize, FViewportScale);
  ResetRenderer();
  AValue->AddRenderPass(this);
}

void TVorlaneRenderPassController::SetRendererType(TRendererType AValue) {
  // Refused while the renderer draws, and a renderer not made keeps the type it
  // draws as: the call changes nothing then.
  if (FViewport != nullptr && FOwnedRenderer) FOwnedRenderer->RefuseWhileDrawing();
  const TRendererType Old = std::exchange(FRendererType, AValue);
  try {
    CreateRenderer();
  } catch (...) {
    FRendererType = Old;
    throw;
  }
}

void TVorlaneRenderPassController::SetRenderer(TRenderer* AValue) {
  if (AValue == FRenderer.Get()) return;
  if (FOwnedRenderer) FOwnedRenderer->RefuseWhileDrawing();
  FreeOwnedRenderer();
  FRenderer = AValue;
}

void TVorlaneRenderPassController::SetShader(TVorlaneRenderPassMaterialSource* AValue) { FShader = AValue; }

void TVorlaneRenderPassController::SetOverwriteColor(bool AValue) {
  FOverwriteColor = AValue;
  UpdateBackgroundColor();
}

void TVorlaneRenderPassController::SetBackgroundColor(TAlphaColor AValue) {
  FBackgroundColor = AValue;
  UpdateBackgroundColor();
}

void TVorlaneRenderPassController::SetViewportSize(TPoint AValue) {
  const TPoint Old = FViewportSize;
  FViewportSize = AValue;
  FRecalcViewMatrix = FRecalcProjMatrix = true;
  if (FRenderer == nullptr) return;
  try {
    ResizeRenderer(FViewportSize, FViewportScale);
  } catch (...) {
    // The renderer keeps (or is made again at) the size it had: so does the pass.
    FViewportSize = Old;
    throw;
  }
}

void TVorlaneRenderPassController::SetViewportWidth(int AValue) {
  FViewportSize.X = AValue;
  FRecalcViewMatrix = FRecalcProjMatrix = true;
}

void TVorlaneRenderPassController::SetViewportHeight(int AValue) {
  FViewportSize.Y = AValue;
  FRecalcViewMatrix = FRecalcProjMatrix = true;
}

void TVorlaneRenderPassController::UpdateBackgroundColor() {
  if (FRenderer == nullptr) return;
  TAlphaColor Color = 0xFF000000;
  if (FOverwriteColor) Color = FBackgroundColor;
  else if (FViewport != nullptr) Color = FViewport->Color();
  SetRendererColor(ToColorF(Color));
}

// ---- Shader, renderer, outputs -----------------------------------------------------------

TMaterialSource* TVorlaneRenderPassController::GetShader() const { return FShader.Get(); }

TFrameBufferObject* TVorlaneRenderPassController::GetFBO() const {
  if (FRenderer == nullptr) return nullptr;
  TVorlaneContext* C = FRenderer->VorlaneContext();
  if (C == nullptr) return nullptr;
  return C->DefaultMSFrameBuf() != nullptr ? C->DefaultMSFrameBuf() : C->DefaultFrameBuf();
}

TVorlaneTextureBitmap* TVorlaneRenderPassController::GetFBOTexture() const {
  return FRenderer != nullptr ? FRenderer->CompositeTexture() : nullptr;
}

TTexture* TVorlaneRenderPassController::GetOutputTexture() const {
  if (FViewport == nullptr) return nullptr;
  if (TVorlaneTextureBitmap* Bitmap = GetFBOTexture()) return Bitmap->VorlaneTexture();
  Log::d("<WARNING> {} - Output-Texture not assigned, maybe because Viewport not linked", ClassName());
  return nullptr;
}

TMatrix3D TVorlaneRenderPassController::GetTextureMatrix(TContext3D*, bool AUseBias) const {
  return AUseBias ? FTextureMatrix * FBiasMatrix : FTextureMatrix;
}

TMatrix3D TVorlaneRenderPassController::GetCurrentModelViewProjectionMatrix() const {
  TContext3D* C = FRenderer != nullptr ? FRenderer->SharedContext() : nullptr;
  if (C == nullptr) return TMatrix3D::Identity();
  if (C->CurrentStates().Contains(TContextState::cs2DScene)) {
    // Pixels (y down) to clip space: the inverse of the context's screen matrix.
    return C->CurrentMatrix() * C->CurrentScreenMatrix().Inverse();
  }
  return C->CurrentModelViewProjectionMatrix();
}

TVorlaneRenderPassController* TVorlaneRenderPassController::GetInputPass() const {
  return FShader != nullptr ? FShader->InputPass() : nullptr;
}

void TVorlaneRenderPassController::SetInputPass(TVorlaneRenderPassController* APass) {
  if (FShader != nullptr) FShader->SetInputPass(APass);
}

TContext3D* TVorlaneRenderPassController::RenderingContext() const noexcept {
  return FRenderer != nullptr ? FRenderer->SharedContext() : nullptr;
}

TVorlaneContext* TVorlaneRenderPassController::RendererContext() const {
  return FRenderer != nullptr ? FRenderer->VorlaneContext() : nullptr;
}

TTexture* TVorlaneRenderPassController::SnapshotTexture(TTexture* ASource) {
  TVorlaneContext* C = RendererContext();
  TFrameBufferObject* Buffer = C != nullptr ? C->GetCurrentlyBoundBuffer() : nullptr;
  if (ASource == nullptr || Buffer == nullptr || Buffer->GetTextureByRenderTarget(TRenderTarget::Color_0) != ASource) {
    return ASource;
  }
  // The copy keeps the source's texel format: a half-float map (the blurred
  // shadow moments) copied to eight bits would lose the depths it holds.
  const auto* Typed = dynamic_cast<const TVorlaneTexture*>(ASource);
  const bool Plain = Typed == nullptr || Typed->DataType() == TVorlaneTextureDataType::dtUnsignedByte;
  const auto SameFormat = [&] {
    return Plain ? FSnapshot->DataType() == TVorlaneTextureDataType::dtUnsignedByte
                 : FSnapshot->DataType() == Typed->DataType() && FSnapshot->Components() == Typed->Components() &&
                       FSnapshot->Format() == Typed->Format();
  };
  if (!FSnapshot || FSnapshot->Width() != ASource->Width() || FSnapshot->Height() != ASource->Height() ||
      !SameFormat()) {
    FSnapshot = TVorlaneTexture::Create();
    FSnapshot->SetSize(ASource->Width(), ASource->Height());
    if (Plain) {
      FSnapshot->SetPixelFormat(TPixelFormat::BGRA);
    } else {
      FSnapshot->SetPixelFormat(Typed->PixelFormat());
      FSnapshot->SetDataType(Typed->DataType());
      FSnapshot->SetComponents(Typed->Components());
      FSnapshot->SetFormat(Typed->Format());
    }
    FSnapshot->SetStyle({TTextureStyle::RenderTarget});
    FSnapshot->Initialize();
  }
  // The bound frame buffer's colour target 0 is the source: copy it as it is now.
  glReadBuffer(GL_COLOR_ATTACHMENT0);
  GLint Old = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &Old);
  glBindTexture(GL_TEXTURE_2D, FSnapshot->Handle());
  glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, ASource->Width(), ASource->Height());
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(Old));
  return FSnapshot.get();
}

void TVorlaneRenderPassController::CreateRenderer() {
  if (FViewport == nullptr) return;
  // Not the renderer the pass draws with right now (a handler of its frame asks).
  if (FOwnedRenderer) FOwnedRenderer->RefuseWhileDrawing();
  // The pass listed in the viewport's context draws on whichever renderer this
  // pass has when it runs: it stays listed across the new renderer. The old one
  // goes once the new one is made: a renderer that fails to be made leaves the
  // pass drawing with the one it had.
  std::unique_ptr<TRenderer> Made;
  auto Event = [this](TObject* ASender, TPoint ASize, float AScale, std::unique_ptr<TVorlaneTextureBitmap>& ATexture) {
    // The renderer makes its target at this size, whoever asked for it (this
    // pass, or a caller sizing the renderer itself): the pass draws over the
    // whole target, so its size is the target's. A pass that kept its own would
    // draw its view into a corner of a smaller target, or leave part of a
    // larger one uncleared, while its matrices map the view onto all of it.
    if (ASize.X > 0 && ASize.Y > 0 && (ASize != FViewportSize || AScale != FViewportScale)) {
      FViewportSize = ASize;
      FViewportScale = AScale;
      FRecalcViewMatrix = FRecalcProjMatrix = true;
    }
    DoCreateCompositeTexture(ASender, ASize, AScale, ATexture);
  };
  switch (FRendererType) {
    case TRendererType::ForwardRenderer:
      Made = TRenderer::Create<TForwardRenderer>(FId, this, FRendererFlags, Event);
      break;
    case TRendererType::LegacyRenderer:
      Made = TRenderer::Create<TLegacyRenderer>(FId, this, FRendererFlags, Event);
      break;
    default: throw Exception("renderer type not supported in render-pass " + FId);
  }
  FreeOwnedRenderer();
  FOwnedRenderer = std::move(Made);
  FRenderer = FOwnedRenderer.get();
}

void TVorlaneRenderPassController::ApplyRenderer() {
  if (FRenderer != nullptr) FRenderer->Apply();
}

void TVorlaneRenderPassController::ResizeRenderer(TPoint ASize, float AScale) {
  // A renderer the pass draws with but does not own (the composite pass draws
  // with the renderer that made it) is sized by its owner: resizing it from here
  // would rebuild that renderer, and with it free this very pass.
  if (FRenderer == nullptr || !OwnsRenderer()) return;
  FRenderer->Resize(ASize, AScale);
}

void TVorlaneRenderPassController::SetRendererColor(const TAlphaColorF& AColor) {
  if (FRenderer != nullptr) FRenderer->SetColor(AColor);
}

void TVorlaneRenderPassController::RecreateRenderer(TContext3D*, int, int) {
  if (FRenderer == nullptr) {
    CreateRenderer();
  } else if (OwnsRenderer()) {
    // CreateRenderer frees the old renderer itself, after taking the pass off
    // the viewport's context where it was listed with that renderer.
    if (FViewport == nullptr) FreeOwnedRenderer();
    CreateRenderer();
  }
  if (FRenderer != nullptr) ApplyRenderer();
}

void TVorlaneRenderPassController::ResetRenderer() {
  if (FViewport == nullptr) return;
  if (FRenderer != nullptr) FRenderer->Reset();
  const int Width = RoundHalfEven(FViewport->Width() * FViewport->ViewportScale());
  const int Height = RoundHalfEven(FViewport->Height() * FViewport->ViewportScale());
  if (FRenderer != nullptr) RecreateRenderer(FRenderer->SharedContext(), Width, Height);
}

// ---- The context's contract --------------------------------------------------------------

void TVorlaneRenderPassController::BeginRenderPassRendering(TContext3D*, TAlphaColor, float, std::uint32_t) {
  if (FViewport == nullptr || FRenderer == nullptr || FRenderer->SharedContext() == nullptr) return;
  FPreviousRenderer = FViewport->CurrentRenderer();
  FViewport->SetCurrentRenderer(FRenderer.Get());
  FViewport->ApplyLightSettings(FRenderer->SharedContext());
  BindRenderer();
}

void TVorlaneRenderPassController::EndRenderPassRendering(TContext3D*) {
  if (FRenderer != nullptr && FRenderer->SharedContext() != nullptr) UnbindRenderer();
}

void TVorlaneRenderPassController::CancelRenderPassRendering(TContext3D* AContext) {
  const TGuardedPtr<TVorlaneRenderPassController> Self(this);
  // Read before the end step, which may free this pass and its renderer.
  const TGuardedPtr<TVorlaneViewport> Viewport(FViewport.Get());
  const TGuardedPtr<TRenderer> Previous(FPreviousRenderer.Get());
  const TGuardedPtr<TRenderer> Own(FRenderer.Get());
  const auto GiveBackRenderer = [&]() noexcept {
    TVorlaneViewport* V = Viewport.Get();
    if (V == nullptr || Own == nullptr || V->CurrentRenderer() != Own.Get()) return;
    try {
      V->SetCurrentRenderer(Previous != nullptr ? Previous.Get() : V->MainPassRenderer());
    } catch (...) {
    }
  };
  try {
    CallOut({.Event = "EndRenderPassRendering", .Sender = this, .Holds = {AContext}},
            [&] { EndRenderPassRendering(AContext); });
  } catch (...) {
    GiveBackRenderer();
    throw;
  }
  GiveBackRenderer();
}

void TVorlaneRenderPassController::BindRenderer() {
  if (FRenderer != nullptr) FRenderer->FollowCompositeTexture();
  TVorlaneContext* C = RendererContext();
  if (C == nullptr) return;
  C->BindDefaultBuffer();
  try {
    C->BeginSceneRendering();
  } catch (...) {
    // The pass does not begin: its target leaves the stack again.
    C->UnbindDefaultBuffer();
    throw;
  }
}

void TVorlaneRenderPassController::UnbindRenderer() {
  TVorlaneContext* C = RendererContext();
  if (C == nullptr) return;
  C->EndSceneRendering();
  C->UnbindDefaultBuffer();
}

TPoint TVorlaneRenderPassController::ComputeRenderingSize(TContext3D*, int AWidth, int AHeight) {
  TContext3D* C = FRenderer != nullptr ? FRenderer->SharedContext() : nullptr;
  if (C == nullptr) return {0, 0};
  double W, H;
  if (FOverwriteViewportSize) {
    W = FViewportSize.X;
    H = FViewportSize.Y;
  } else if (AWidth > 0 && AHeight > 0) {
    W = AWidth;
    H = AHeight;
  } else {
    W = C->Width();
    H = C->Height();
  }
  if (FScaleViewportSize) {
    W = RoundHalfEven(W * FViewportScale);
    H = RoundHalfEven(H * FViewportScale);
  }
  return {RoundHalfEven(W * C->Scale()), RoundHalfEven(H * C->Scale())};
}

void TVorlaneRenderPassController::RenderToContext(TVorlaneContext*, TTexture* ATexture, const TRect& ACallerRect, TPoint) {
  TVorlaneContext* C = RendererContext();
  if (C == nullptr) return;
  const bool Designing = IsDesigning(this);
  TTexture* Target = nullptr;
  if (FMethod == TRenderPassMethod::RenderListToFBO) {
    if (!Designing) throw Exception("TRenderPassMethod.RenderListToFBO failed - unsupported for rendering branch");
  } else if (FMethod == TRenderPassMethod::RectToFBO) {
    Target = ATexture;
  } else if (!Designing) {
    throw Exception("TRenderPassMethod.<unknown> failed - unsupported for rendering branch");
  }
  TFrameBufferObject* ClearFirst = std::exchange(FClearBeforeRect, nullptr);
  const auto Clear = [&] {
    if (ClearFirst != nullptr) ClearFirst->Clear(TRenderTarget::Color_0, FClearBeforeRectColor, 1.0f, 0, false);
  };
  if (Target == nullptr && !Designing) {
    Clear();
    throw Exception("RenderToContext failed - invalid destination texture");
  }
  if (!C->BeginSceneRendering()) {
    Clear();
    return;
  }
  // Weak: the draw below calls out, and the context may go with the pass.
  struct TEnd {
    TGuardedPtr<TVorlaneContext> C;
    ~TEnd() {
      if (TVorlaneContext* Live = C.Get()) Live->EndSceneRendering();
    }
  } End{C};
  // The caller's rectangle is its own picture; a pass with a size of its own
  // (the variance-map blur's 1024 x 1024) covers its own picture instead, or
  // it would fill only the caller's corner of it.
  const TRect ARect = FOverwriteViewportSize ? TRect{0, 0, C->Width(), C->Height()} : ACallerRect;
  if (!FRectVBuffer || ARect != FRectLast) {
    FRectLast = ARect;
    FRectVBuffer = std::make_unique<TVertexBuffer>(TVertexFormats{TVertexFormat::Vertex, TVertexFormat::TexCoord0}, 4);
    // The strip is drawn through indices 0..3: the context draws indexed batches only.
    FRectIBuffer = std::make_unique<TIndexBuffer>(4, TIndexFormat::UInt16);
    for (int I = 0; I < 4; ++I) FRectIBuffer->SetIndices(I, I);
    const float L = static_cast<float>(ARect.Left), T = static_cast<float>(ARect.Top);
    const float R = static_cast<float>(ARect.Right), B = static_cast<float>(ARect.Bottom);
    FRectVBuffer->SetVertices(0, {L, T, 0});
    FRectVBuffer->SetTexCoord0(0, {0, 1});
    FRectVBuffer->SetVertices(1, {R, T, 0});
    FRectVBuffer->SetTexCoord0(1, {1, 1});
    FRectVBuffer->SetVertices(2, {L, B, 0});
    FRectVBuffer->SetTexCoord0(2, {0, 0});
    FRectVBuffer->SetVertices(3, {R, B, 0});
    FRectVBuffer->SetTexCoord0(3, {1, 0});
  }
  // The pass's material source is a component that anyone may free: it is made again.
  if (FShader == nullptr && !ComponentState().Contains(TComponentStateFlag::csDestroying)) {
    FShader = CreateMaterialSource();
  }
  auto* Material = dynamic_cast<TVorlaneRenderPassMaterial*>(TMaterialSource::ValidMaterial(FShader));
  // The viewport is the draw's now. A clear that the rectangle overwrites
  // anyway is left out; when the draw fails, the target is cleared after all.
  const bool Overwritten = Material != nullptr && ClearFirst != nullptr && RectCoversColorTarget(C, ClearFirst, ARect);
  if (!Overwritten) Clear();
  if (Material == nullptr) {
    if (Designing) return;
    throw Exception("pass-controller: failed to render to context - missing material shader");
  }
  C->SetMatrix(TMatrix3D::Identity());
  // The rectangle is drawn in screen units; the context goes back to the scene
  // afterwards: a pass material that later draws the scene through this context
  // (or one that copies its state) would otherwise take world units for pixels.
  const bool Was2D = C->CurrentStates().Contains(TContextState::cs2DScene);
  C->SetContextStates({TContextState::cs2DScene, TContextState::csZTestOff, TContextState::csZWriteOff,
                       TContextState::csScissorOff, TContextState::csFrontFace});
  const TBlendSettings Saved = C->GetBlendings();
  // The draw calls out (the current pass's material hook), which may free this
  // controller, the context or both: only what still lives is put back.
  struct TRestore {
    TGuardedPtr<TVorlaneContext> C;
    const TBlendSettings& S;
    bool Was2D;
    ~TRestore() {
      TVorlaneContext* Live = C.Get();
      if (Live == nullptr) return;
      try {
        Live->SetBlendings(S);
        if (!Was2D) Live->SetContextState(TContextState::cs3DScene);
      } catch (...) {
      }
    }
  } Restore{C, Saved, Was2D};
  C->SetBlendings(FBlendings);
  const TGuardedPtr<TVorlaneRenderPassController> Self(this);
  try {
    C->DirectDrawPrimitives(TVorlanePrimitivesKind::TriangleStrip, FRectVBuffer->Buffer(), FRectIBuffer->Buffer(),
                            FRectVBuffer->GetVertexDeclarations(), FRectVBuffer->VertexSize(), 4,
                            FRectIBuffer->IndexSize(), 4);
  } catch (...) {
    if (Overwritten && Self != nullptr && Restore.C != nullptr) Clear();
    throw;
  }
}

void TVorlaneRenderPassController::ClearBeforeRect(TFrameBufferObject* ABuffer, const TAlphaColorF& AColor) {
  if (FMethod != TRenderPassMethod::RectToFBO) {
    // No rectangle follows: the target is cleared now.
    ABuffer->Clear(TRenderTarget::Color_0, AColor, 1.0f, 0, false);
    return;
  }
  FClearBeforeRect = ABuffer;
  FClearBeforeRectColor = AColor;
}

bool TVorlaneRenderPassController::RectCoversColorTarget(TVorlaneContext* AContext, TFrameBufferObject* ABuffer,
                                                         const TRect& ARect) const {
  // The rectangle is drawn without blending into the bound buffer, in screen
  // units of AContext: it spans the whole viewport when it spans the context,
  // and the viewport must be the whole target.
  if (FBlendings[0].Enabled || AContext->GetCurrentlyBoundBuffer() != ABuffer) return false;
  if (ARect != TRect{0, 0, AContext->Width(), AContext->Height()}) return false;
  const TTexture* Target = ABuffer->GetTextureByRenderTarget(TRenderTarget::Color_0);
  if (Target == nullptr) return false;
  TVorlaneContextSize Viewport{};
  AContext->GetContextSize(Viewport);
  return Viewport == TVorlaneContextSize{0, 0, Target->Width(), Target->Height()};
}

// ---- Registration ------------------------------------------------------------------------

void TVorlaneRenderPassController::RemoveRenderPassEntries(TContext3D* AContext, const std::string& AOldId,
                                                           const std::string& ANewId) {
  auto* C = dynamic_cast<TVorlaneContext*>(AContext);
  if (C == nullptr || C->RenderPasses() == nullptr) return;
  // The dictionary only names the records; each stays its pass's.
  C->RenderPasses()->Remove(AOldId);
  if (C->RenderPasses()->Find(ANewId) != nullptr) C->RenderPasses()->Remove(ANewId);
}

void TVorlaneRenderPassController::UnregisterRenderPass(const std::string& AOldId, const std::string& ANewId) {
  if (FViewport != nullptr) RemoveRenderPassEntries(FViewport->MainContext(), AOldId, ANewId);
}

void TVorlaneRenderPassController::InstallHandlers(TRenderPass* APass) {
  APass->SetId(FId);
  APass->Set_Type(FType);
  APass->SetMethod(FMethod);
  APass->OnBeginRendering = [this](TContext3D* AContext, int ACount, TRenderPass* APassArg) {
    DoBeginRendering(AContext, ACount, APassArg);
  };
  APass->OnEndRendering = [this](TContext3D* AContext, int ACount, TRenderPass* APassArg) {
    DoEndRendering(AContext, ACount, APassArg);
  };
}

void TVorlaneRenderPassController::UpdateRenderPass() {
  if (FViewport == nullptr) {
    auto* Owner = dynamic_cast<TVorlaneViewport*>(this->Owner());
    if (Owner == nullptr) return;
    SetViewport(Owner);
  }
  auto* C = dynamic_cast<TVorlaneContext*>(FViewport->MainContext());
  if (C == nullptr || FRenderer == nullptr || FRenderer->SharedContext() == nullptr || IsInternalRenderPass()) return;
  if (C->RenderPasses() == nullptr) return;
  TRenderPass* Pass = C->RenderPasses()->Find(FId);
  if (Pass == nullptr) {
    if (!FRecord) FRecord = std::make_unique<TRenderPass>(this);
    FRecord->SetId(FId);
    C->RenderPasses()->Add(FId, FRecord.get());
    Pass = FRecord.get();
  }
  // Also for a listed pass whose type changed since: the list takes a pass once.
  if (FType == TRenderPassType::Intermediate) C->AddIntermediatePass(Pass);
  InstallHandlers(Pass);
  RenderPassUpdated(Pass);
}

std::unique_ptr<TRenderPass> TVorlaneRenderPassController::CreateRenderPassInstance(TContext3D*) {
  if (FRenderer == nullptr || FRenderer->SharedContext() == nullptr) return nullptr;
  auto Pass = std::make_unique<TRenderPass>(this);
  InstallHandlers(Pass.get());
  return Pass;
}

void TVorlaneRenderPassController::UpdateOnResize() {
  FRecalcViewMatrix = FRecalcProjMatrix = true;
  if (FViewport == nullptr) return;
  FViewportSize = PixelSizeOf(FViewport);
  FViewportScale = FViewport->ViewportScale();
  ResetRenderer();
}

void TVorlaneRenderPassController::SetViewportSizeAndScaleWithoutResize(TComponent* AViewport, TPoint ASize,
                                                                         float AScale) {
  FViewportSize = ASize;
  FViewportScale = AScale;
  if (auto* V = dynamic_cast<TVorlaneViewport*>(AViewport)) {
    FViewport = V;
    FreeNotification(V);
  }
  FRecalcViewMatrix = FRecalcProjMatrix = true;
}

// ---- Pass hooks ----------------------------------------------------------------------------

void TVorlaneRenderPassController::DoBeginRendering(TContext3D*, int ACount, TRenderPass* APass) {
  FaultPoint(TFaultStep::PassBegin);
  if (OnBeginRender && FRenderer != nullptr) {
    TContext3D* C = FRenderer->SharedContext();
    OnBeginRender.Call(
            {.Event = "OnBeginRender", .Sender = this, .Holds = {APass, C, PassCameraComponent()}},
            this, C, ACount, APass);
  }
  DoBeginSetup(ACount, APass);
}

void TVorlaneRenderPassController::DoEndRendering(TContext3D*, int ACount, TRenderPass* APass) {
  DoEndSetup(ACount, APass);
  if (!OnEndRender || FRenderer == nullptr) return;
  TContext3D* C = FRenderer->SharedContext();
  OnEndRender.Call(
          {.Event = "OnEndRender", .Sender = this, .Holds = {APass, C, PassCameraComponent()}}, this,
          C, ACount, APass);
}

void TVorlaneRenderPassController::DoBeginSetup(int ACount, TRenderPass* APass) {
  FRecalcViewMatrix = true;
  TContext3D* C = FRenderer != nullptr ? FRenderer->SharedContext() : nullptr;
  if (C == nullptr) return;
  FPrevViewMatrix = C->CurrentCameraMatrix();
  FPrevProjMatrix = C->CurrentProjectionMatrix();
  UpdateBackgroundColor();
  OnBeginSetup.Call(
          {.Event = "OnBeginSetup", .Sender = this, .Holds = {APass, C, PassCameraComponent()}}, this,
          C, ACount, APass);
}

void TVorlaneRenderPassController::DoEndSetup(int ACount, TRenderPass* APass) {
  // A clear for a rectangle that was never drawn does not outlive the iteration.
  FClearBeforeRect = nullptr;
  TContext3D* C = FRenderer != nullptr ? FRenderer->SharedContext() : nullptr;
  // The camera goes back also when the end's hook raises; weakly, as the hook
  // may free the pass or its renderer's context.
  struct TRestoreCamera {
    TGuardedPtr<TVorlaneRenderPassController> Pass;
    TGuardedPtr<TContext3D> C;
    ~TRestoreCamera() {
      TVorlaneRenderPassController* Self = Pass.Get();
      if (Self == nullptr) return;
      Self->FRecalcViewMatrix = true;
      if (TContext3D* Context = C.Get()) Context->SetCameraMatrix(Self->FPrevViewMatrix);
    }
  } RestoreCamera{this, C};
  FaultPoint(TFaultStep::PassEnd);
  if (OnEndSetup && FRenderer != nullptr) {
    OnEndSetup.Call(
            {.Event = "OnEndSetup", .Sender = this, .Holds = {APass, C, PassCameraComponent()}}, this,
            C, ACount, APass);
  }
}

void TVorlaneRenderPassController::ApplyViewportCamera(TVorlaneContext* AContext) const {
  if (AContext == nullptr || FViewport == nullptr) return;
  AContext->SetCameraMatrix(FViewport->CurrentCameraMatrix());
  AContext->SetCameraAngleOfView(FViewport->CurrentCameraAngleOfView());
}

void TVorlaneRenderPassController::SetupScreenRectPass() {
  SetType(TRenderPassType::Post);
  SetMethod(TRenderPassMethod::RectToFBO);
  SetBlending(0, TBlendSetting::Create(false, TBlendEquationFunc::befAdd, TBlendFactor::bfOne, TBlendFactor::bfOne,
                                       TBlendFactor::bfOne, TBlendFactor::bfOne));
}

void TVorlaneRenderPassController::SetScreenRectRendererFlags() {
  SetRendererFlags({TRendererFlag::IgnoreRenderTargets, TRendererFlag::IgnoreCompositeCtrl,
                    TRendererFlag::IgnoreEmissiveBlur, TRendererFlag::IgnoreGlobalIllum});
}

void TVorlaneRenderPassController::BeginScreenRectSetup(TVorlaneContext* AContext) const {
  AContext->SetContextStates({TContextState::csZTestOff, TContextState::csZWriteOff, TContextState::csColorWriteOn,
                              TContextState::csFrontFace});
  ApplyViewportCamera(AContext);
}

void TVorlaneRenderPassController::EndScreenRectSetup() const {
  if (TVorlaneContext* C = RendererContext()) {
    C->SetContextState(TContextState::csZTestOff);
    C->SetContextState(TContextState::csZWriteOff);
    C->SetContextState(TContextState::csFrontFace);
  }
}

// ---- Matrices ------------------------------------------------------------------------------

TMatrix3D TVorlaneRenderPassController::GetViewMatrix() {
  return FRenderer != nullptr ? GetViewMatrix(FRenderer->SharedContext()) : TMatrix3D::Identity();
}

TMatrix3D TVorlaneRenderPassController::GetViewMatrix(TContext3D* AContext) {
  if (FRecalcViewMatrix) {
    if (FViewport != nullptr && FViewport->HasCurrentCamera()) FViewMatrix = FViewport->CurrentCameraMatrix();
    else if (FRenderer != nullptr && FRenderer->SharedContext() != nullptr) {
      FViewMatrix = FRenderer->SharedContext()->CurrentCameraMatrix();
    } else if (AContext != nullptr) FViewMatrix = AContext->CurrentCameraMatrix();
    else FViewMatrix = TMatrix3D::Identity();
    FRecalcViewMatrix = false;
  }
  return FViewMatrix;
}

TMatrix3D TVorlaneRenderPassController::GetProjectionMatrix() {
  return FRenderer != nullptr ? GetProjectionMatrix(FRenderer->SharedContext()) : TMatrix3D::Identity();
}

TMatrix3D TVorlaneRenderPassController::GetProjectionMatrix(TContext3D*) {
  if (FRecalcProjMatrix) {
    if (FOverwriteViewportSize) {
      const float Fov = FViewport != nullptr ? FViewport->CurrentCameraAngleOfView() : 45.0f;
      const float Aspect = FViewportSize.Y == 0 ? 1.0f
                                                : static_cast<float>(FViewportSize.X) / static_cast<float>(FViewportSize.Y);
      FProjMatrix = TMatrix3D::CreatePerspectiveFovRH(Fov * std::numbers::pi_v<float> / 180.0f, Aspect, 1.0f, 1000.0f);
      FRecalcProjMatrix = false;
    } else if (FRenderer != nullptr && FRenderer->SharedContext() != nullptr) {
      FProjMatrix = FRenderer->SharedContext()->CurrentProjectionMatrix();
      FRecalcProjMatrix = false;
    }
  }
  return FProjMatrix;
}

// ---- Allowed and ignored objects ---------------------------------------------------------------

void TVorlaneRenderPassController::AllowControl(TComponent* ACtrl) {
  if (ACtrl == nullptr || FAllowedControls.Contains(ACtrl)) return;
  FAllowedControls.Add(ACtrl);
  TVorlaneViewport::ForEachOwned3D(ACtrl, [this](TComponent* AChild) { AllowControl(AChild); });
}

void TVorlaneRenderPassController::IgnoreControl(TComponent* ACtrl) {
  if (ACtrl == nullptr || FIgnoredControls.Contains(ACtrl)) return;
  FIgnoredControls.Add(ACtrl);
  TVorlaneViewport::ForEachOwned3D(ACtrl, [this](TComponent* AChild) { IgnoreControl(AChild); });
}

bool TVorlaneRenderPassController::IsControlIgnored(TComponent* ACtrl) const {
  if (ACtrl == nullptr) return true;
  if (!FAllowedControls.IsEmpty()) return !FAllowedControls.Contains(ACtrl) || FIgnoredControls.Contains(ACtrl);
  return FIgnoredControls.Contains(ACtrl);
}

void TVorlaneRenderPassController::Notification(TComponent* AComponent, TOperation AOperation) {
  TVorlaneController::Notification(AComponent, AOperation);
  if (AOperation != TOperation::opRemove) return;
  if (FViewport != nullptr && AComponent == FViewport) {
    if (ComponentState().Contains(TComponentStateFlag::csDestroying)) FViewport = nullptr;
    else SetViewport(nullptr);
  }
  if (FShader != nullptr && AComponent == GetInputPass()) SetInputPass(nullptr);
  if (FOwnedRenderer) FOwnedRenderer->ForgetSubPass(AComponent);
  FAllowedControls.Notification(AComponent, AOperation);
  FIgnoredControls.Notification(AComponent, AOperation);
}

// ---- Pass materials ------------------------------------------------------------------------

TTexture* TVorlaneRenderPassMaterial::GetPreviousRenderTexture(TContext3D* AContext) const {
  auto* C = dynamic_cast<TVorlaneContext*>(AContext);
  if (C == nullptr || FSource == nullptr || FSource->OwnerPass() == nullptr) return nullptr;
  TVorlaneRenderPassController* Pass = FSource->OwnerPass();
  if (Pass->Viewport() != nullptr) {
    TRenderer* Renderer = Pass->PreviousRenderer() != nullptr ? Pass->PreviousRenderer() : Pass->Viewport()->MainPassRenderer();
    if (Renderer != nullptr) return Renderer->CompositeTextureTexture();
  }
  return C->GetCurrentTexture();
}

TContextShader* TVorlaneRenderPassMaterial::RegisterShader(const std::string& AName, TContextShaderKind AKind,
                                                           const std::string& ACode,
                                                           TContextShaderVariables AVariables) const {
  const std::span<const std::uint8_t> Code(reinterpret_cast<const std::uint8_t*>(ACode.data()), ACode.size());
  for (auto& V : AVariables) V.ShaderKind = AKind;
  return TShaderManager::RegisterShaderFromData(
      AName, AKind, ACode, {TContextShaderSource::Create(TContextShaderArch::GLSL, Code, std::move(AVariables))});
}

TVorlaneRenderPassMaterialSource::TVorlaneRenderPassMaterialSource(TComponent* AOwner,
                                                                   TVorlaneRenderPassController* AOwnerPass)
    : TMaterialSource(AOwner), FOwnerPass(AOwnerPass) {
  SetStored(false);
}

void TVorlaneRenderPassMaterialSource::SetInputPass(TVorlaneRenderPassController* AValue) {
  if (AValue == FInputPass.Get() && (AValue != nullptr || !FHadInputPass)) return;
  if (FInputPass != nullptr) RemoveFreeNotification(FInputPass);
  FInputPass = AValue;
  FHadInputPass = AValue != nullptr;
  if (AValue != nullptr) FreeNotification(AValue);
  ApplyInputPass();
}

void TVorlaneRenderPassMaterialSource::Notification(TComponent* AComponent, TOperation AOperation) {
  TMaterialSource::Notification(AComponent, AOperation);
  // The input pass reads null from the start of its end: a removal that leaves
  // it so is its own.
  if (AOperation != TOperation::opRemove || !FHadInputPass || FInputPass != nullptr) return;
  FHadInputPass = false;
  // The material lets go of what it took from the pass (its output goes with it).
  ApplyInputPass();
}

} // namespace Vorlane
