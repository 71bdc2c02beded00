// The viewport's frame loop, renderer, pass registry and scene settings.

#include "Vorlane.Viewport.h"

#include "Vorlane.Camera.h"
#include "Vorlane.Context.Texturing.h"
#include "Vorlane.Context.h"
#include "Vorlane.Platform.Filters.h"
#include "Vorlane.Platform.Format.h"
#include "Vorlane.Platform.FreeLater.h"
#include "Vorlane.Platform.Log.h"
#include "Vorlane.Platform.Objects3D.h"
#include "Vorlane.Platform.SysUtils.h"
#include "Vorlane.Platform.Timers.h"
#include "Vorlane.Renderer.h"
#include "Vorlane.Utils.Timer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fmt/format.h>
#include <utility>

namespace Vorlane {

VORLANE_ENUM_TYPEINFO(TMultisample, "None", "TwoSamples", "FourSamples")

// What the editor's "Reference" inputs and the property editor reach by name.
VORLANE_DEFINE_CLASS(TVorlaneViewport, "Vorlane.Viewport") {
  using enum TMemberVisibility;
  VORLANE_READONLY_PROPERTY(DesignPosition);
  VORLANE_READONLY_PROPERTY(DesignRotationAngle);
  VORLANE_PROPERTY(RendererType);
  VORLANE_PROPERTY(ManualRendering);
  VORLANE_PROPERTY(UseFixedFrameRate);
  VORLANE_PROPERTY(FixedFrameRate);
  VORLANE_PROPERTY(FrustumCulling);
  VORLANE_PROPERTY(HighRes);
  VORLANE_PROPERTY(Fog);
  VORLANE_PROPERTY(FogDensity);
  VORLANE_PROPERTY(FogStart);
  VORLANE_PROPERTY(FogEnd);
  VORLANE_PROPERTY(FogColorF);
  VORLANE_PROPERTY(FogColor, mvPublished, AlphaColorTypeInfo());
  VORLANE_PROPERTY(OpaqueSaturation);
  VORLANE_PROPERTY(TranslucentSaturation);
  VORLANE_PROPERTY(CompositeSaturation);
  VORLANE_PROPERTY(EmissiveBlur);
  VORLANE_PROPERTY(GlobalIllumDetail);
  VORLANE_PROPERTY(GlobalIllumSoftness);
  VORLANE_PROPERTY(ShadowStrength);
  VORLANE_PROPERTY(ReflectionStrength);
  VORLANE_PROPERTY(FXAA);
  VORLANE_PROPERTY(Camera);
  VORLANE_PROPERTY(Color, mvPublished, AlphaColorTypeInfo());
  VORLANE_PROPERTY(Multisample);
  VORLANE_PROPERTY(UsingDesignCamera);
  VORLANE_PROPERTY(Width);
  VORLANE_PROPERTY(Height);
  VORLANE_READONLY_PROPERTY(CurrentCamera, mvPublic);
  VORLANE_READONLY_PROPERTY(FPS, mvPublic);
  VORLANE_PROPERTY(Saturation, mvPublic);
  VORLANE_PROPERTY(LockRendering, mvPublic);
  VORLANE_PROPERTY(EditMode, mvPublic);
}

namespace {

int RoundHalfEven(double AValue) { return static_cast<int>(std::nearbyint(AValue)); }

TAlphaColorF ToColorF(TAlphaColor AColor) {
  return {static_cast<float>((AColor >> 16) & 0xFF) / 255.0f, static_cast<float>((AColor >> 8) & 0xFF) / 255.0f,
          static_cast<float>(AColor & 0xFF) / 255.0f, static_cast<float>((AColor >> 24) & 0xFF) / 255.0f};
}

TComponent* RequireOwner(TComponent* AOwner) {
  if (AOwner == nullptr) throw Exception("owner component not set");
  return AOwner;
}

} // namespace

// ---- TRenderRateMeter ------------------------------------------------------------------------

bool TRenderRateMeter::Add(double ASeconds) {
  FRenderTime += ASeconds;
  ++FRenderCycles;
  if (FRenderTime < 0.05) return false;
  FFPS = 1000.0 / ((FRenderTime / FRenderCycles) * 1000.0);
  FRenderTime = 0;
  FRenderCycles = 0;
  return true;
}

// ---- Construction ------------------------------------------------------------------------------

TVorlaneViewport::TVorlaneViewport(TComponent* AOwner) : TFmxObject(RequireOwner(AOwner)) {
  FFog = TVorlaneFogSettings::Create(false, 2, 0.001f, 100, 500);
  FSceneBounds = TBoundingBox{0, 0, 0, 32, 32, 32};
  TickSource = [] { return TTimerService::SteadyClockSeconds(); };
}

void TVorlaneViewport::AfterConstruction() {
  TFmxObject::AfterConstruction();
  CreateDesignRig();
  if (auto* Parent = dynamic_cast<TFmxObject*>(Owner())) SetParent(Parent);
  SetColor(0xFF000000);
  FUseFixedFrameRate = true;
  SetFixedFrameRate(60);
  FFixedInterval = std::make_unique<TVorlaneTimer>();
  FFixedInterval->SetInterval(FFrameRateStep);
  FFixedInterval->SetOnTimer([this](TVorlaneTimer*) { FrameTimerTick(); });
  Invalidate();
}

TVorlaneViewport::~TVorlaneViewport() {
  // A viewport that was not deleted (a local) had no BeforeDestruction(): its scene
  // leaves it here, while the viewport can still take its lights off its list.
  if (!DestructionStarted())
    for (int I = 0; I < ChildrenCount(); ++I) AttachScene(Children(I), false);
}

void TVorlaneViewport::BeforeDestruction() {
  // The timer goes first: no tick may reach a viewport being torn down.
  FFixedInterval.reset();
  FRenderPasses.clear();
  FCurrentRenderer = nullptr;
  // The renderer goes while its sub-pass controllers (owned by the viewport) exist.
  FRenderer.reset();
  TFmxObject::BeforeDestruction();
  FBitmap.reset();
  FLights.clear();
  FRenderingList.clear();
}

// ---- Host and size -------------------------------------------------------------------------------

void TVorlaneViewport::SetHost(IVorlaneViewportHost* AHost) {
  FHost = AHost;
  Resize();
}

void TVorlaneViewport::RefuseWhileDrawing() const {
  if (FInFrame) throw Exception("viewport cannot be resized or change its renderer while it draws");
}

void TVorlaneViewport::SetSize(float AWidth, float AHeight) {
  RefuseWhileDrawing();
  const float OldWidth = FWidth, OldHeight = FHeight;
  FWidth = AWidth;
  FHeight = AHeight;
  ResizeOrGoBack([&] {
    FWidth = OldWidth;
    FHeight = OldHeight;
  });
}

void TVorlaneViewport::ResizeOrGoBack(const std::function<void()>& AGoBack) {
  try {
    ResizeOnce();
  } catch (...) {
    // A resize that failed part-way (a renderer or a pass's renderer not made)
    // leaves the viewport as it was: its size goes back and what hangs on it is
    // made again at that size. The same call made again then does the whole work.
    if (!AGoBack) {
      // Nothing to go back to: the target is the one just tried (a host's new
      // scale, say), and a whole second try is the call done.
      ResizeOnce();
      return;
    }
    AGoBack();
    try {
      ResizeOnce();
    } catch (...) {
    }
    throw;
  }
}

void TVorlaneViewport::Resize() { ResizeOrGoBack({}); }

float TVorlaneViewport::ViewportScale() const {
  return FHighRes && FHost != nullptr ? FHost->DevicePixelRatio() : 1.0f;
}

void TVorlaneViewport::SetHighRes(bool AValue) {
  RefuseWhileDrawing();
  const bool Old = FHighRes;
  FHighRes = AValue;
  ResizeOrGoBack([&] { FHighRes = Old; });
}

void TVorlaneViewport::ResizeOnce() {
  RefuseWhileDrawing();
  const float Scale = ViewportScale();
  const int W = RoundHalfEven(FWidth * Scale);
  const int H = RoundHalfEven(FHeight * Scale);
  if (W < 1 || H < 1) {
    Log::d("ERROR: Illegal viewport resize({}, {})", W, H);
    return;
  }
  SetCurrentRenderer(nullptr);
  if (!FRenderer) CreateRenderer();
  FRenderer->Resize({W, H}, Scale);
  ApplyRendererLightSettings();
  ApplyFogSettings(FRenderer->SharedContext());
  FRenderer->Apply();
  FBitmap = std::make_unique<TBitmap>(W, H);
  UpdateRenderPassesOnResize();
  UpdateFilterContext();
  Invalidate();
}

void TVorlaneViewport::UpdateFilterContext() {
  TPoint Size;
  if (TRenderer* R = CurrentRenderer(); R != nullptr && R->CompositeTexture() != nullptr) {
    Size = {R->CompositeTexture()->Width(), R->CompositeTexture()->Height()};
  }
  TFilterManager::ResetFilterContexts();
  TFilterManager::ResizeFilterContext(Size.X, Size.Y);
}

// ---- Frame loop ----------------------------------------------------------------------------------

void TVorlaneViewport::SetUseFixedFrameRate(bool AValue) {
  FUseFixedFrameRate = AValue;
  if (FFixedInterval && !ComponentState().Contains(TComponentStateFlag::csDesigning)) FFixedInterval->SetActive(AValue);
}

void TVorlaneViewport::SetFixedFrameRate(int AValue) {
  FFixedFrameRate = std::clamp(AValue, TVorlaneTimer::MinFrameRate, TVorlaneTimer::MaxFrameRate);
  FFrameRateStep = TVorlaneTimer::IntervalOfFrameRate(FFixedFrameRate);
  if (FFixedInterval) FFixedInterval->SetInterval(FFrameRateStep);
}

double TVorlaneViewport::FPS() const {
  if (Context() == nullptr) return 0;
  if (FUseFixedFrameRate && FFixedInterval) return FFixedInterval->FPS();
  return FRenderRate.FPS();
}

void TVorlaneViewport::Invalidate() {
  if (FHost != nullptr) FHost->Repaint();
}

void TVorlaneViewport::BeginUpdate() { TFmxObject::BeginUpdate(); }

void TVorlaneViewport::EndUpdate() {
  TFmxObject::EndUpdate();
  Invalidate();
}

void TVorlaneViewport::EndUpdateWithoutInvalidate() { TFmxObject::EndUpdate(); }

void TVorlaneViewport::FrameTimerTick() {
  if (ComponentState().Contains(TComponentStateFlag::csDestroying)) return;
  if (FHost == nullptr || !FHost->IsShowing()) return;
  // Only a begun scene is ended; a tick during a render is dropped.
  if (FDrawing) return;
  ++FSceneDepth;
  struct TEndScene {
    TVorlaneViewport* V;
    ~TEndScene() { --V->FSceneDepth; }
  } EndScene{this};
  FDrawing = true;
  try {
    Render();
  } catch (...) {
    FDrawing = false;
    throw;
  }
  FDrawing = false;
  Invalidate();
}

void TVorlaneViewport::Paint() {
  if (FHost == nullptr || !FHost->IsShowing() || FDrawing) return;
  auto* C = dynamic_cast<TVorlaneContext*>(Context());
  if (C == nullptr || !FRenderer || FRenderer->SharedContext() == nullptr) return;
  const bool Designing = ComponentState().Contains(TComponentStateFlag::csDesigning);
  if (FUseFixedFrameRate && !Designing) {
    if (FFixedInterval && !FFixedInterval->Active()) FFixedInterval->SetActive(true);
    if (FFixedInterval && FFixedInterval->Active()) return; // the host draws the last bitmap
  }
  if (!Designing && FManualRendering && !FDoManualRender) return;
  if (FDrawing || FLockRendering) return;
  ++FSceneDepth;
  struct TEnd {
    TVorlaneViewport* V;
    ~TEnd() {
      --V->FSceneDepth;
      V->FDrawing = false;
    }
  } End{this};
  FDrawing = true;
  Render();
}

void TVorlaneViewport::RenderManual() {
  FDoManualRender = true;
  struct TEnd {
    bool& Flag;
    ~TEnd() { Flag = false; }
  } End{FDoManualRender};
  const bool Fixed = FUseFixedFrameRate;
  // A manual frame renders now, whatever the timer does.
  FUseFixedFrameRate = false;
  struct TRestore {
    bool& Flag;
    bool Value;
    ~TRestore() { Flag = Value; }
  } Restore{FUseFixedFrameRate, Fixed};
  Paint();
  Invalidate();
}

void TVorlaneViewport::Render() {
  // The renderer is anyone's to resize (through its own calls, or a sub-pass
  // that draws with it): the frame is the viewport's size, so the renderer is
  // sized back, with all that hangs on its size, before it draws.
  if (FRenderer && !FLockRendering) {
    const float Scale = ViewportScale();
    const TPoint Pixels{RoundHalfEven(FWidth * Scale), RoundHalfEven(FHeight * Scale)};
    if (Pixels.X >= 1 && Pixels.Y >= 1 && (FRenderer->Size() != Pixels || FRenderer->Scale() != Scale)) Resize();
  }
  // A frame starts on the main renderer: the renderer a pass left current at the
  // end of the last frame holds neither the pass dictionary nor the frame's camera.
  if (FRenderer && !FLockRendering) SetCurrentRenderer(FRenderer.get());
  TContext3D* Ctx = Context();
  if (Ctx == nullptr) {
    Log::d("rendering aborted - context not assigned");
    return;
  }
  if (FLockRendering) return;
  std::lock_guard Guard(FLock);
  if (FSceneDepth <= 0) return;
  // A frame's handlers may not make anew what the frame draws with (they are
  // refused); the frame that began, ends with what it began with.
  struct TInFrame {
    bool& Flag;
    bool Was;
    ~TInFrame() { Flag = Was; }
  } InFrame{FInFrame, std::exchange(FInFrame, true)};
  const TRenderer::TDrawingScope HoldMain(FRenderer.get());
  auto* C = dynamic_cast<TVorlaneContext*>(Ctx);
  if (C != nullptr && (C->RenderPasses() == nullptr || C->RenderPasses()->Count() == 0)) UpdateRenderPasses();
  if (C == nullptr) return;
  const TBlendSetting SavedBlending = C->GetGlobalBlending();
  struct TRestoreBlending {
    TVorlaneContext* C;
    TBlendSetting S;
    ~TRestoreBlending() {
      try {
        C->SetGlobalBlending(S);
      } catch (...) {
      }
    }
  } RestoreBlending{C, SavedBlending};
  // A frame that fails part-way leaves the context's states as it found them.
  struct TRestoreStates {
    TVorlaneContext* C;
    TContextStates Saved;
    TVorlaneContextSize Size{};
    bool Done = false;
    ~TRestoreStates() {
      if (Done) return;
      try {
        for (TContextState State : Saved) C->SetContextState(State);
        C->SetContextSize(Size);
      } catch (...) {
      }
    }
  } RestoreStates{C, C->CurrentStates()};
  C->GetContextSize(RestoreStates.Size);
  // The clock is caller code: it pins the viewport, the root of the frame.
  double Start = 0;
  TickSource.CallInto(Start, {.Event = "TickSource", .Sender = this});
  ApplyLightSettings(C);
  // The renderer's context may be new since the last frame (its own calls make it
  // anew): the fog is the viewport's, given to whatever context it has now.
  ApplyFogSettings(C);
  C->ResetRenderPasses();
  TRenderContext RenderContext = TRenderContext::Create(
      C, this, [this](PRenderContext ARC) { RenderMainPass(ARC); }, [this](PRenderContext ARC) { RenderRenderList(ARC); });
  UpdateRenderingList();
  const TMatrix3D CameraMatrix = CurrentCameraMatrix();
  C->SetOriginalCameraMatrix(CameraMatrix);
  C->PreProcessing(&RenderContext);
  SetCurrentRenderer(FRenderer.get());
  FRenderer->BeginMainRenderPass(CameraMatrix, CurrentCameraAngleOfView());
  {
    struct TEndMain {
      TRenderer* R;
      ~TEndMain() {
        try {
          R->EndMainRenderPass();
        } catch (...) {
        }
      }
    } EndMain{FRenderer.get()};
    RenderMainPass(&RenderContext);
  }
  C->PostProcessing(&RenderContext);
  RestoreStates.Done = true;
  // After the post-passes the current renderer may be the last pass's. The picture
  // is taken before the clock is read: the clock may free that pass.
  if (TContext3D* Final = Context(); Final != nullptr && FBitmap) ShowPicture(*Final);
  double End = Start;
  TickSource.CallInto(End, {.Event = "TickSource", .Sender = this});
  FRenderRate.Add(End - Start);
}

void TVorlaneViewport::ShowPicture(TContext3D& AFinal) {
  const int W = FBitmap->Width(), H = FBitmap->Height();
  if (AFinal.Width() == W && AFinal.Height() == H) {
    AFinal.CopyToBitmap(*FBitmap, TRect{0, 0, W, H});
    return;
  }
  // A last pass sized apart from the viewport (its renderer resized or rebuilt
  // by its owner's calls) still makes the frame's picture: it is shown over the
  // whole viewport, each pixel taking the nearest of the pass's.
  const int SW = AFinal.Width(), SH = AFinal.Height();
  if (SW < 1 || SH < 1) return;
  TBitmap Own(SW, SH);
  AFinal.CopyToBitmap(Own, TRect{0, 0, SW, SH});
  for (int Y = 0; Y < H; ++Y) {
    const int SY = std::min(SH - 1, static_cast<int>((static_cast<std::int64_t>(Y) * 2 + 1) * SH / (2 * H)));
    for (int X = 0; X < W; ++X) {
      const int SX = std::min(SW - 1, static_cast<int>((static_cast<std::int64_t>(X) * 2 + 1) * SW / (2 * W)));
      FBitmap->SetPixel(X, Y, Own.GetPixel(SX, SY));
    }
  }
}

void TVorlaneViewport::RenderMainPass(PRenderContext ARenderContext) {
  // Weak: the renderer may be a pass's own (a reflection or the surroundings draw
  // the scene through here), and an object drawn below may free that pass and its
  // renderer with it. Each phase ends only on a renderer that still lives, and the
  // next begins only then.
  const TGuardedPtr<TRenderer> R = CurrentRenderer();
  if (R == nullptr) return;
  const bool Translucent = HasTranslucentObjects();
  if (auto* Composite = dynamic_cast<TCompositeRenderer*>(R.Get())) Composite->SetTranslucentExpected(Translucent);
  struct TEnd {
    const TGuardedPtr<TRenderer>& R;
    bool Opaque;
    ~TEnd() {
      TRenderer* Live = R.Get();
      if (Live == nullptr) return;
      if (Opaque)
        Live->EndOpaqueRendering();
      else
        Live->EndTranslucentRendering();
    }
  };
  if (R->BeginOpaqueRendering()) {
    const TEnd End{R, true};
    RenderRenderListByMode(true);
  }
  if (R == nullptr) return;
  // Without translucent objects the phase would only clear its targets again:
  // it runs once more after the last frame that drew into them.
  if (Translucent || !R->TranslucentTargetsClear()) {
    if (R->BeginTranslucentRendering()) {
      const TEnd End{R, false};
      RenderRenderListByMode(false);
    }
    if (R == nullptr) return;
    R->SetTranslucentTargetsClear(!Translucent && R->TranslucentBuf() != nullptr);
  }
  // Translucent targets kept clear hold nothing for the composite to merge.
  if (auto* Composite = dynamic_cast<TCompositeRenderer*>(R.Get()))
    Composite->Composite(ARenderContext, R->TranslucentTargetsClear());
}

// ---- Renderer -------------------------------------------------------------------------------------

void TVorlaneViewport::CreateRenderer() {
  FCurrentRenderer = nullptr;
  FRenderer.reset();
  const std::string Id = fmt::format("Viewport@{}", reinterpret_cast<std::intptr_t>(this));
  switch (FRendererType) {
    case TRendererType::ForwardRenderer: FRenderer = TRenderer::Create<TForwardRenderer>(Id, this, {}); break;
    case TRendererType::LegacyRenderer: FRenderer = TRenderer::Create<TLegacyRenderer>(Id, this, {}); break;
    default: throw Exception("unsupported renderer type set");
  }
  FRenderer->SetColor(ToColorF(FFill));
  ApplyRendererFogSettings();
  ApplyRendererLightSettings();
  ApplyCompositeSettings();
  SetCurrentRenderer(FRenderer.get());
}

bool TVorlaneViewport::ApplyCompositeSettings() {
  auto* Composite = dynamic_cast<TCompositeRenderer*>(FRenderer.get());
  if (Composite == nullptr) return false;
  Composite->SetSaturation(FSaturation);
  Composite->SetEmissiveBlur(FEmissiveBlur);
  Composite->SetGlobalIllumDetail(FGlobalIllumDetail);
  Composite->SetShadowStrength(FShadowStrength);
  Composite->SetReflectionStrength(FReflectionStrength);
  Composite->SetFXAA(FXAASteps);
  return true;
}

void TVorlaneViewport::SetRendererType(TRendererType AValue) {
  RefuseWhileDrawing();
  // The old renderer is kept until the new one is made and sized: a switch that
  // fails part-way gives it back, and the viewport draws as before.
  const TRendererType OldType = FRendererType;
  std::unique_ptr<TRenderer> Old = std::move(FRenderer);
  FCurrentRenderer = nullptr;
  try {
    FRendererType = AValue;
    CreateRenderer();
    // The new renderer needs its targets, applied, and the passes sized to it, as
    // after a resize; its context may have the viewport's size already.
    const float Scale = ViewportScale();
    FRenderer->Rebuild({RoundHalfEven(FWidth * Scale), RoundHalfEven(FHeight * Scale)}, Scale);
    Resize();
  } catch (...) {
    FRendererType = OldType;
    FCurrentRenderer = nullptr;
    FRenderer = std::move(Old);
    if (FRenderer) {
      SetCurrentRenderer(FRenderer.get());
      try {
        Resize();
      } catch (...) {
      }
    }
    throw;
  }
}

TRenderer* TVorlaneViewport::CurrentRenderer() {
  if (FCurrentRenderer == nullptr) FCurrentRenderer = FRenderer.get();
  return FCurrentRenderer;
}

void TVorlaneViewport::SetCurrentRenderer(TRenderer* AValue) {
  if (AValue == FCurrentRenderer) return;
  FCurrentRenderer = AValue;
  if (AValue != nullptr && AValue == FRenderer.get()) {
    ApplyRendererLightSettings();
  } else if (AValue != nullptr && FRenderer && AValue->SharedContext() != nullptr &&
             AValue->SharedContext() != FRenderer->SharedContext() && FRenderer->SharedContext() != nullptr) {
    AValue->SharedContext()->SetStateFromContext(*FRenderer->SharedContext());
  }
  UpdateFogSettings();
}

TContext3D* TVorlaneViewport::MainContext() const { return FRenderer ? FRenderer->SharedContext() : nullptr; }

TContext3D* TVorlaneViewport::Context() const {
  TRenderer* R = FCurrentRenderer != nullptr ? FCurrentRenderer : FRenderer.get();
  return R != nullptr ? R->SharedContext() : nullptr;
}

// ---- Pass registry -------------------------------------------------------------------------------

void TVorlaneViewport::AddRenderPass(TComponent* AController) {
  {
    std::lock_guard Guard(FLock);
    if (std::find(FRenderPasses.begin(), FRenderPasses.end(), AController) == FRenderPasses.end()) {
      FRenderPasses.push_back(AController);
      FreeNotification(AController);
    }
  }
  UpdateRenderPasses();
}

void TVorlaneViewport::RemoveRenderPass(TComponent* AController) {
  std::lock_guard Guard(FLock);
  // A pass leaving (or going) in the middle of its own pass gives back the camera it lent.
  ReturnCamera(AController);
  std::erase_if(FRenderPasses, [&](const TGuardedPtr<TComponent>& P) { return P == nullptr || P == AController; });
  // The last frame may have ended on the pass's renderer, which may go with it.
  if (auto* Ctrl = dynamic_cast<TVorlaneRenderPassController*>(AController); Ctrl != nullptr && Ctrl->Renderer() != FRenderer.get()) {
    ForgetRenderer(Ctrl->Renderer());
  }
}

void TVorlaneViewport::CleanupRenderPasses(TComponent* AController) {
  std::lock_guard Guard(FLock);
  if (!FRenderPasses.empty()) RemoveRenderPass(AController);
}

void TVorlaneViewport::UpdateRenderPasses() {
  std::lock_guard Guard(FLock);
  const auto Passes = FRenderPasses;
  for (TComponent* P : Passes) {
    if (auto* Controller = dynamic_cast<TVorlaneRenderPassController*>(P)) Controller->UpdateRenderPass();
  }
}

void TVorlaneViewport::UpdateRenderPassesOnResize() {
  std::lock_guard Guard(FLock);
  const auto Passes = FRenderPasses;
  for (TComponent* P : Passes) {
    if (auto* Controller = dynamic_cast<TVorlaneRenderPassController*>(P)) Controller->UpdateOnResize();
  }
}

// ---- Scene settings ------------------------------------------------------------------------------

void TVorlaneViewport::SetColor(TAlphaColor AValue) {
  FFill = AValue;
  if (FRenderer) FRenderer->SetColor(ToColorF(AValue));
  Invalidate();
}

void TVorlaneViewport::SetFog(bool AValue) {
  FFog.Enabled = AValue;
  UpdateFogSettings();
}
void TVorlaneViewport::SetFogMode(std::uint8_t AValue) {
  FFog.Mode = AValue;
  UpdateFogSettings();
}
void TVorlaneViewport::SetFogDensity(float AValue) {
  FFog.Density = AValue;
  UpdateFogSettings();
}
void TVorlaneViewport::SetFogStart(float AValue) {
  FFog.FogStart = AValue;
  UpdateFogSettings();
}
void TVorlaneViewport::SetFogEnd(float AValue) {
  FFog.FogEnd = AValue;
  UpdateFogSettings();
}
void TVorlaneViewport::SetFogColorF(const TAlphaColorF& AValue) {
  FFog.Color = AValue;
  UpdateFogSettings();
}
TAlphaColor TVorlaneViewport::FogColor() const { return FFog.Color.ToAlphaColor(); }
void TVorlaneViewport::SetFogColor(TAlphaColor AValue) { SetFogColorF(ToColorF(AValue)); }

void TVorlaneViewport::ApplyFogSettings(TContext3D* AContext) {
  if (auto* C = dynamic_cast<TVorlaneContext*>(AContext)) C->SetFog(FFog);
}

void TVorlaneViewport::UpdateFogSettings() {
  TContext3D* C = Context();
  ApplyFogSettings(C);
  if (FRenderer && FRenderer->SharedContext() != nullptr && FRenderer->SharedContext() != C) {
    ApplyFogSettings(FRenderer->SharedContext());
  }
}

void TVorlaneViewport::ApplyRendererFogSettings() {
  if (FRenderer) ApplyFogSettings(FRenderer->SharedContext());
}

void TVorlaneViewport::ApplyRendererLightSettings() {
  if (FRenderer && dynamic_cast<TVorlaneContext*>(FRenderer->SharedContext()) != nullptr) {
    ApplyLightSettings(FRenderer->SharedContext());
  }
}

void TVorlaneViewport::SetSaturation(TPoint3D AValue) {
  FSaturation = AValue;
  if (auto* R = dynamic_cast<TCompositeRenderer*>(FRenderer.get())) R->SetSaturation(AValue);
}

float TVorlaneViewport::GetSaturationByIndex(int AIndex) const {
  switch (AIndex) {
    case 0: return FSaturation.X;
    case 1: return FSaturation.Y;
    default: return FSaturation.Z;
  }
}

void TVorlaneViewport::SetSaturationByIndex(int AIndex, float AValue) {
  TPoint3D S = FSaturation;
  if (AIndex == 0) S.X = AValue;
  else if (AIndex == 1) S.Y = AValue;
  else S.Z = AValue;
  SetSaturation(S);
}

void TVorlaneViewport::SetEmissiveBlur(int AValue) {
  FEmissiveBlur = std::clamp(AValue, 0, 15);
  if (auto* R = dynamic_cast<TCompositeRenderer*>(FRenderer.get())) R->SetEmissiveBlur(FEmissiveBlur);
}

void TVorlaneViewport::SetGlobalIllumDetail(int AValue) {
  FGlobalIllumDetail = AValue;
  if (auto* R = dynamic_cast<TCompositeRenderer*>(FRenderer.get())) R->SetGlobalIllumDetail(AValue);
}

void TVorlaneViewport::SetGlobalIllumSoftness(float AValue) {
  FGlobalIllumSoftness = std::clamp(AValue, 0.0f, 5.0f);
  if (auto* R = dynamic_cast<TCompositeRenderer*>(FRenderer.get())) R->SetGlobalIllumSoftness(FGlobalIllumSoftness);
}

void TVorlaneViewport::SetShadowStrength(float AValue) {
  FShadowStrength = std::clamp(AValue, 0.0f, 10.0f);
  if (auto* R = dynamic_cast<TCompositeRenderer*>(FRenderer.get())) R->SetShadowStrength(FShadowStrength);
}

void TVorlaneViewport::SetReflectionStrength(float AValue) {
  FReflectionStrength = std::clamp(AValue, 0.0f, 10.0f);
  if (auto* R = dynamic_cast<TCompositeRenderer*>(FRenderer.get())) R->SetReflectionStrength(FReflectionStrength);
}

void TVorlaneViewport::SetFXAA(int AValue) {
  FXAASteps = std::clamp(AValue, 0, 8);
  if (auto* R = dynamic_cast<TCompositeRenderer*>(FRenderer.get())) R->SetFXAA(FXAASteps);
}

bool TVorlaneViewport::Smooth() const {
  auto* C = dynamic_cast<TVorlaneContext*>(Context());
  return C != nullptr && !C->SmoothTargets().IsEmpty() && C->GetBlendingByIndex(0).Enabled;
}

void TVorlaneViewport::SetSmooth(bool AValue) {
  auto* C = dynamic_cast<TVorlaneContext*>(Context());
  if (C == nullptr) return;
  // Writing false clears the smoothing targets instead of setting them.
  TSmoothSetting Setting = TSmoothSetting::Create();
  if (!AValue) Setting.Targets = {};
  C->SetSmoothMode(Setting);
}

TPoint TVorlaneViewport::ScreenshotSize(float AWidth, float AHeight) {
  const float W = std::max(AWidth, 0.0f);
  const float H = std::max(AHeight, 0.0f);
  const float Max = static_cast<float>(MaxScreenshotSize);
  const float Fit = std::min({1.0f, W > 0 ? Max / W : 1.0f, H > 0 ? Max / H : 1.0f});
  return {static_cast<int>(std::nearbyint(W * Fit)), static_cast<int>(std::nearbyint(H * Fit))};
}

std::unique_ptr<TBitmap> TVorlaneViewport::MakeScreenshot() {
  std::lock_guard Guard(FLock);
  const float Scale = ViewportScale();
  const TPoint Size = ScreenshotSize(FWidth * Scale, FHeight * Scale);
  auto Result = std::make_unique<TBitmap>(Size.X, Size.Y);
  if (!FBitmap || FBitmap->IsEmpty() || Result->IsEmpty()) return Result;
  // The picture stretched over the whole screenshot, each target pixel taking the
  // source pixel under its centre.
  const int SW = FBitmap->Width(), SH = FBitmap->Height();
  const int DW = Result->Width(), DH = Result->Height();
  for (int Y = 0; Y < DH; ++Y) {
    const int SY = std::min(SH - 1, static_cast<int>((Y + 0.5) * SH / DH));
    for (int X = 0; X < DW; ++X) {
      const int SX = std::min(SW - 1, static_cast<int>((X + 0.5) * SW / DW));
      Result->SetPixel(X, Y, FBitmap->GetPixel(SX, SY));
    }
  }
  return Result;
}

TVorlaneViewport::TOverlay TVorlaneViewport::Overlay() const {
  TOverlay Result;
  Result.DesignFrame = ComponentState().Contains(TComponentStateFlag::csDesigning);
  if (!FEditMode) return Result;
  Result.EditFrame = true;
  TVector3D Pos{0, 0, 0, 1};
  if (FDesignCamera != nullptr) Pos = FDesignCamera->AbsolutePosition();
  TPoint3D Angles{0, 0, 0};
  if (auto* Rig = dynamic_cast<TControl3D*>(FDesignCameraX.Get())) Angles = Rig->RotationAngle()->Point();
  Result.EditText = fmt::format("Pos=({}, {}, {}), Rotation=({}, {}, {})", FormatNumber(Pos.X), FormatNumber(Pos.Y),
                                FormatNumber(Pos.Z), FormatNumber(Angles.X), FormatNumber(Angles.Y),
                                FormatNumber(Angles.Z));
  return Result;
}

// ---- Edit mode -----------------------------------------------------------------------------------

void TVorlaneViewport::SetEditMode(bool AValue) {
  if (FEditMode) {
    SetUsingDesignCamera(FStoredUsingDesignCamera);
    FFrustumCulling = FStoredFrustumCulling;
  } else {
    FStoredUsingDesignCamera = FUsingDesignCamera;
    FStoredFrustumCulling = FFrustumCulling;
    SetUsingDesignCamera(true);
    FFrustumCulling = false;
  }
  FEditMode = AValue;
  // Only in edit mode may the user move the rig; the rig itself keeps running.
  if (auto* Rig = dynamic_cast<TControl3D*>(FDesignCameraX.Get())) Rig->SetLocked(!FEditMode);
  if (FDesignCamera != nullptr) FDesignCamera->SetLocked(!FEditMode);
  if (auto* Controller = dynamic_cast<TVorlaneSmoothCameraController*>(FDesignCameraX.Get())) Controller->SetEnabled(true);
  Invalidate();
}

void TVorlaneViewport::ToggleEditMode() {
  SetEditMode(!FEditMode);
  Invalidate();
}

} // namespace Vorlane
