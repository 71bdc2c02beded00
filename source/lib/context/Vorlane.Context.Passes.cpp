// The scene-level services of the framework context: shader lights, instancing,
// the render-pass stack and pass execution, the pass-aware draw, the frame-buffer
// stack, the default and translucent buffers, blending, clip planes, boundary
// and frustum.

#include "Vorlane.Context.h"

#include "Vorlane.Context.Buffers.h"
#include "Vorlane.Context.GLState.h"
#include "Vorlane.Context.Shader.h"
#include "Vorlane.Context.Types.OpenGL.h"
#include "Vorlane.Platform.Materials.h"
#include "Vorlane.Context.PassController.h"
#include "Vorlane.Platform.CallOut.h"
#include "Vorlane.Platform.FreeLater.h"

#include <algorithm>
#include <cstring>
#include <cmath>

namespace Vorlane {

bool DefaultBlendingBuilt = false;

// ---- Lights -----------------------------------------------------------------------------

int TVorlaneContext::AddLight(const TLightDescription& ALight) {
  TContext3D::AddLight(ALight);
  FShaderLights.push_back(TVorlaneShaderLight::Create(ALight));
  return static_cast<int>(FShaderLights.size()) - 1;
}

int TVorlaneContext::AddLight(const TVorlaneShaderLight& ALight) {
  TContext3D::AddLight(ALight.ToLightDescription());
  FShaderLights.push_back(ALight);
  return static_cast<int>(FShaderLights.size()) - 1;
}

void TVorlaneContext::RemoveLight(int AIdx) {
  if (AIdx < 0 || AIdx >= static_cast<int>(FShaderLights.size())) {
    throw EArgumentOutOfRangeException("Argument out of range");
  }
  std::vector<TLightDescription> Lights = this->Lights();
  Lights.erase(Lights.begin() + AIdx);
  TContext3D::ClearLights();
  for (const auto& L : Lights) TContext3D::AddLight(L);
  FShaderLights.erase(FShaderLights.begin() + AIdx);
}

void TVorlaneContext::ClearLights() {
  TContext3D::ClearLights();
  FShaderLights.clear();
}

// ---- Instancing ---------------------------------------------------------------------------

void TVorlaneContext::SetInstances(int AInstances, const void* AData) {
  FInstanceCount = AInstances;
  if (AInstances < 1) return;
  // A single instance travels as constant vertex attributes at draw time: no
  // buffer write and no instanced vertex layout to switch to and back per draw.
  if (AInstances == 1 && AData != nullptr) {
    std::memcpy(&FSingleInstance, AData, sizeof(FSingleInstance));
    return;
  }
  if (!FInstanceVAO) CreateInstanceBuffer();
  FInstanceVAO->Bind();
  try {
    FInstanceVAO->Push(AData, static_cast<std::intptr_t>(AInstances) * 64);
  } catch (...) {
    FInstanceVAO->Unbind();
    throw;
  }
  FInstanceVAO->Unbind();
}

void TVorlaneContext::CreateInstanceBuffer() {
  if (!FInstanceVAO) FInstanceVAO = BufferObjectClass->Create(TBufferUsage::StaticDraw, TBufferBindingTarget::_Array);
}

void TVorlaneContext::FreeInstanceBuffer() noexcept { FInstanceVAO.reset(); }

// ---- Render passes -----------------------------------------------------------------------

std::vector<TRenderPass*> TVorlaneContext::RenderPassStack() const { return LiveEntries(FRenderPassStack); }

std::vector<TRenderPass*> TVorlaneContext::IntermediatePasses() const { return LiveEntries(FIntermediatePasses); }

namespace {

// A pass that went while it was open ends no more: its place goes too.
void DropGonePasses(std::vector<TGuardedPtr<TRenderPass>>& AStack) {
  std::erase_if(AStack, [](const TGuardedPtr<TRenderPass>& P) { return P == nullptr; });
}

} // namespace

void TVorlaneContext::BeginRenderPass(TRenderPass* APass) {
  DropGonePasses(FRenderPassStack);
  FRenderPassStack.emplace_back(APass);
  FCurrentPass = APass;
}

void TVorlaneContext::EndRenderPass() {
  DropGonePasses(FRenderPassStack);
  if (FRenderPassStack.empty()) throw EListError("Unbalanced stack or queue operation");
  FRenderPassStack.pop_back();
  FCurrentPass = FRenderPassStack.empty() ? nullptr : FRenderPassStack.back().Get();
}

void TVorlaneContext::AddIntermediatePass(TRenderPass* APass) {
  std::erase_if(FIntermediatePasses, [](const TGuardedPtr<TRenderPass>& P) { return P == nullptr; });
  if (std::none_of(FIntermediatePasses.begin(), FIntermediatePasses.end(),
                   [&](const TGuardedPtr<TRenderPass>& P) { return P == APass; })) {
    FIntermediatePasses.emplace_back(APass);
  }
}

void TVorlaneContext::ForgetRenderPass(const TRenderPass* APass) noexcept {
  if (APass == nullptr) return;
  const auto Named = [&](const TGuardedPtr<TRenderPass>& P) { return P == nullptr || P.Get() == APass; };
  std::erase_if(FIntermediatePasses, Named);
  std::erase_if(FRenderPassStack, Named);
  if (FCurrentPass == nullptr || FCurrentPass.Get() == APass) {
    FCurrentPass = FRenderPassStack.empty() ? nullptr : FRenderPassStack.back().Get();
  }
}

bool TVorlaneContext::ExecuteRenderPasses(TRenderPassType AType, PRenderContext ARenderContext) {
  if (ARenderContext == nullptr || !FPasses || FPasses->Count() == 0) return false;
  std::vector<TRenderPass*> Found;
  if (AType == TRenderPassType::Pre) Found = FPasses->GetPreProcessingPasses();
  else if (AType == TRenderPassType::Post) Found = FPasses->GetPostProcessingPasses();
  // Weak: a pass's hook may free the controller of a later one, and its pass with it.
  const std::vector<TGuardedPtr<TRenderPass>> Passes(Found.begin(), Found.end());
  const TGuardedPtr<TVorlaneContext> Self(this);
  for (const auto& Pass : Passes) {
    if (Self == nullptr) break;
    if (Pass != nullptr) ExecuteRenderPass(Pass.Get(), ARenderContext);
  }
  return true;
}

TPassContextMark::TPassContextMark(TContext3D* AContext) : Context(AContext) {
  if (AContext == nullptr) return;
  Scenes = AContext->BeginSceneCount();
  if (auto* C = dynamic_cast<TVorlaneContext*>(AContext)) {
    Buffers = C->FrameBufferStack().size();
    C->GetContextSize(Size);
  }
}

void TPassContextMark::Unwind() noexcept {
  TContext3D* Target = Context.Get();
  if (Target == nullptr) return;
  try {
    if (auto* C = dynamic_cast<TVorlaneContext*>(Target)) {
      while (C->FrameBufferStack().size() > Buffers) {
        const std::size_t Before = C->FrameBufferStack().size();
        C->FrameBufferStack().back()->Unbind(C);
        if (C->FrameBufferStack().size() >= Before) break;
      }
      while (C->BeginSceneCount() > Scenes) {
        const int Before = C->BeginSceneCount();
        C->EndSceneRendering();
        if (C->BeginSceneCount() >= Before) break;
      }
      C->SetContextSize(Size);
    }
  } catch (...) {
  }
}

void TVorlaneContext::ExecuteRenderPass(TRenderPass* APass, PRenderContext ARenderContext) {
  if (APass == nullptr || !APass->OnBeginRendering || ARenderContext == nullptr) return;
  auto* FirstController = dynamic_cast<TVorlaneRenderPassController*>(APass->Controller());
  if (FirstController == nullptr) throw EInvalidCast("Invalid class typecast");
  // The hooks and the drawing below run caller code, which may free the pass, its
  // controller (the record goes with it) or this context. Across them only weak
  // references are kept; once one of them went, the pass ends where it stands.
  const TGuardedPtr<TRenderPass> Pass(APass);
  const TGuardedPtr<TVorlaneRenderPassController> Controller(FirstController);
  const bool ListRendering = FirstController->RenderProc() == TRenderPassRenderingProc::ListRendering;
  // A pass that fails leaves its context's states as it found them.
  TPassContextMark Mark(APass->Context());
  const TContextStates SavedStates = Mark.Context != nullptr ? Mark.Context->CurrentStates() : TContextStates{};
  const auto RestoreStates = [&]() noexcept {
    // Only on the context the states came from: one made anew meanwhile (its
    // renderer resized from a pass's hook) starts from its own states.
    TContext3D* PassContext = Mark.Context.Get();
    if (PassContext == nullptr || (Pass != nullptr && Pass->Context() != PassContext)) return;
    try {
      for (TContextState State : SavedStates) PassContext->SetContextState(State);
    } catch (...) {
    }
  };
  // The pass, its controller or this context went during a call out: what the
  // pass set up on its context is undone, and the frame goes on without it.
  const auto EndGone = [&]() noexcept {
    if (TRenderPass* Left = Pass.Get()) {
      try {
        Left->EndScene();
      } catch (...) {
      }
    }
    Mark.Unwind();
    RestoreStates();
  };
  // This context runs the passes but need not be the pass's own: a begin step may
  // free it too, and the pass then ends where it stands.
  const TGuardedPtr<TVorlaneContext> Running(this);
  try {
    if (!APass->BeginScene()) return;
  } catch (...) {
    RestoreStates();
    throw;
  }
  if (Running == nullptr) return EndGone();
  try {
    const int Iterations = std::max(APass->GetIterations(), 1);
    for (int I = 0; I < Iterations; ++I) {
      bool Ended = false;
      try {
        // The hooks may free the pass, its controller (the record goes with it),
        // this context or the pass's own (its renderer's, which goes with the pass).
        TContext3D* Drawing = Pass->Context();
        Pass->OnBeginRendering.Call({.Event = "OnBeginRendering", .Sender = Pass.Get(), .Holds = {Controller.Get(), Drawing, this, Controller->PassCameraComponent()}},
                                         this, I, Pass.Get());
        TVorlaneRenderPassController* Ctrl = Controller.Get();
        Drawing = Pass->Context();
        if (Ctrl->Method() == TRenderPassMethod::RenderListToFBO) {
          const TRenderListProc& Procedure =
              ListRendering ? ARenderContext->ListRenderingProc : ARenderContext->DefaultRenderingProc;
          Procedure.Call({.Event = ListRendering ? "ListRenderingProc" : "DefaultRenderingProc",
                               .Sender = Pass.Get(), .Holds = {Ctrl, Drawing, this, Ctrl->PassCameraComponent()}},
                              ARenderContext);
        } else if (Ctrl->Method() == TRenderPassMethod::RectToFBO) {
          CallOut({.Event = "RenderToContext",
                        .Sender = Ctrl, .Holds = {Pass.Get(), Drawing, this, Ctrl->PassCameraComponent()}},
                       [&] {
                         Ctrl->RenderToContext(this, Ctrl->GetOutputTexture(), TRect{0, 0, Width(), Height()},
                                               TPoint{0, 0});
                       });
        }
        Ended = true;
        Drawing = Pass->Context();
        Pass->OnEndRendering.Call({.Event = "OnEndRendering", .Sender = Pass.Get(), .Holds = {Controller.Get(), Drawing, this, Controller->PassCameraComponent()}},
                                       this, I, Pass.Get());
      } catch (...) {
        if (Pass == nullptr || Controller == nullptr) {
          EndGone();
          throw;
        }
        // What the iteration's begin set up (the reflection's camera on the
        // viewport, clip planes, states) goes back however far it got; an end
        // that raised itself has put back what it could.
        if (!Ended && Pass->OnEndRendering) {
          Pass->SetIterationFailed(true);
          try {
            TContext3D* Drawing = Pass->Context();
            Pass->OnEndRendering.Call({.Event = "OnEndRendering", .Sender = Pass.Get(),
                                       .Holds = {Controller.Get(), Drawing, this, Controller->PassCameraComponent()}},
                                      this, I, Pass.Get());
          } catch (...) {
          }
          if (Pass != nullptr) Pass->SetIterationFailed(false);
        }
        throw;
      }
    }
  } catch (...) {
    if (Pass == nullptr) {
      Mark.Unwind();
      RestoreStates();
      throw;
    }
    try {
      Pass->EndScene();
    } catch (...) {
      // The failure that ended the pass is the one to report.
    }
    RestoreStates();
    throw;
  }
  Pass->EndScene();
}

void TVorlaneContext::SetCurrentCache(TMeshBufferObject* AValue) {
  FCurrentCache = AValue;
  if (AValue == nullptr) SetDrawnObjects(nullptr, nullptr);
}

void TVorlaneContext::DoEndDraw() noexcept {
  FCurrentCache = nullptr;
  FDrawnObject = nullptr;
  FDrawnData = nullptr;
  FCurrentLayeredMaterial = nullptr;
  // The instances and the program are the draw's too: a material whose apply
  // raised after setting them would hand them to the next draw.
  UnsetInstances();
  TGLState::ReleaseProgram();
}

void TVorlaneContext::DoDrawPrimitives(TPrimitivesKind AKind, const void* AVertices, const void* AIndices,
                                       const TVertexDeclaration& ADeclaration, int AVertexSize, int AVertexCount,
                                       int AIndexSize, int AIndexCount) {
  TGLErrorScope OwnErrors("DoDrawPrimitives");
  // The mesh cache and the layered material are set for this draw only: also when
  // it draws nothing (a pass that skips the kind), the next draw must not reach
  // them, nor their objects once these are freed. The pass's material hook may
  // free this context (a pass's renderer's, which goes with the pass): then only
  // GL's program is left to release.
  struct TEndOfDraw {
    TGuardedPtr<TVorlaneContext> C;
    ~TEndOfDraw() {
      if (TVorlaneContext* Live = C.Get()) Live->DoEndDraw();
      else TGLState::ReleaseProgram();
    }
  } EndOfDraw{this};
  try {
    TMaterial* PassMaterial = nullptr;
    if (TRenderPass* Pass = FCurrentPass.Get()) {
      if (!Pass->IsPrimitivesKindSupported(AKind)) return;
      if (TMaterialSource* Source = Pass->GetControllerShader()) {
        PassMaterial = TMaterialSource::ValidMaterial(Source);
        if (Pass->OnApplyMaterial) {
          // The hook pins the pass, its controller, its material and what the draw
          // draws; it may give the pass another material, which is read again.
          Pass->OnApplyMaterial.Call({.Event = "OnApplyMaterial",
                                      .Sender = Pass,
                                      .Holds = {Pass->Controller(), Source, PassMaterial, FDrawnObject, FDrawnData, this}},
                                     nullptr, PassMaterial);
          Source = Pass->GetControllerShader();
          if (Source == nullptr) return;
          PassMaterial = TMaterialSource::ValidMaterial(Source);
        }
        ApplyMaterial(PassMaterial);
        // A material of caller code answers CanDraw: it may free what the hook may.
        if (PassMaterial != nullptr) {
          bool Draws = false;
          CallOut({.Event = "CanDraw", .Sender = PassMaterial, .Holds = {Pass, Source}},
                  [&] { Draws = PassMaterial->CanDraw(); });
          if (!Draws) return;
        }
      }
    }
    // The pass's material is reset on this context while both live: an
    // intermediate pass's material below may free either.
    struct TResetPass {
      const TGuardedPtr<TVorlaneContext>& C;
      TGuardedPtr<TMaterial> M;
      ~TResetPass() {
        TVorlaneContext* Live = C.Get();
        if (Live == nullptr || M == nullptr) return;
        try {
          Live->ResetMaterial(M.Get());
        } catch (...) {
        }
      }
    } ResetPass{EndOfDraw.C, PassMaterial};
    TContext3D::DoDrawPrimitives(AKind, AVertices, AIndices, ADeclaration, AVertexSize, AVertexCount, AIndexSize,
                                 AIndexCount);
    // A copy: the list may change while the passes' materials are asked.
    for (const TGuardedPtr<TRenderPass>& Listed : std::vector(FIntermediatePasses)) {
      TRenderPass* Intermediate = Listed.Get();
      if (Intermediate == nullptr) continue;
      // A listed pass whose controller has made it a pre or post pass since
      // runs as one of those, not with every batch.
      if (Intermediate->_Type() != TRenderPassType::Intermediate) continue;
      TMaterialSource* Source = Intermediate->GetControllerShader();
      if (Source == nullptr) continue;
      TMaterial* Material = TMaterialSource::ValidMaterial(Source);
      ApplyMaterial(Material);
      if (Material != nullptr) {
        bool Draws = false;
        CallOut({.Event = "CanDraw", .Sender = Material, .Holds = {Intermediate, Source, this}},
                [&] { Draws = Material->CanDraw(); });
        if (!Draws) continue;
      }
      struct TReset {
        TVorlaneContext& C;
        TMaterial* M;
        ~TReset() {
          try {
            C.ResetMaterial(M);
          } catch (...) {
          }
        }
      } Reset{*this, Material};
      TContext3D::DoDrawPrimitives(AKind, AVertices, AIndices, ADeclaration, AVertexSize, AVertexCount, AIndexSize,
                                   AIndexCount);
    }
    std::int64_t Error = 0;
    if (HasAnyErrors(Error)) {
      RaiseContextException(nullptr, "Fehler im Kontext: Methode='%s'.", {"DoDrawPrimitives"});
    }
    if (IsContextAvailable()) ShaderProgramClass->ActivateDefault();
  } catch (...) {
    if (!ContextDesignTime) throw;
  }
}

// ---- Frame-buffer stack and default buffers --------------------------------------------------

void TVorlaneContext::PushFBO(TFrameBufferObject* AFBO) {
  NoteStacked(AFBO);
  FFBOStack.push_back(AFBO);
}

TFrameBufferObject* TVorlaneContext::PopFBO() {
  if (FFBOStack.empty()) throw EListError("Unbalanced stack or queue operation");
  TFrameBufferObject* Popped = FFBOStack.back();
  FFBOStack.pop_back();
  NoteUnstacked(Popped);
  return FFBOStack.empty() ? nullptr : FFBOStack.back();
}

void TVorlaneContext::NoteStacked(TFrameBufferObject* AFBO) {
  if (AFBO == nullptr) return;
  std::erase_if(AFBO->FStackedOn, [](const TGuardedPtr<TVorlaneContext>& C) { return C.Get() == nullptr; });
  if (std::none_of(AFBO->FStackedOn.begin(), AFBO->FStackedOn.end(),
                   [this](const TGuardedPtr<TVorlaneContext>& C) { return C.Get() == this; })) {
    AFBO->FStackedOn.emplace_back(this);
  }
}

void TVorlaneContext::NoteUnstacked(TFrameBufferObject* AFBO) noexcept {
  if (AFBO == nullptr || std::find(FFBOStack.begin(), FFBOStack.end(), AFBO) != FFBOStack.end()) return;
  ForgetStackedOn(AFBO);
}

void TVorlaneContext::ForgetStackedOn(TFrameBufferObject* AFBO) noexcept {
  std::erase_if(AFBO->FStackedOn, [this](const TGuardedPtr<TVorlaneContext>& C) {
    const TVorlaneContext* Context = C.Get();
    return Context == nullptr || Context == this;
  });
}

bool TVorlaneContext::ForgetFBO(const TFrameBufferObject* AFBO) noexcept {
  const bool WasTop = !FFBOStack.empty() && FFBOStack.back() == AFBO;
  for (std::size_t I = FFBOStack.size(); I-- > 0;) {
    if (FFBOStack[I] != AFBO) continue;
    FFBOStack.erase(FFBOStack.begin() + static_cast<std::ptrdiff_t>(I));
  }
  return WasTop;
}

TFrameBufferObject* TVorlaneContext::GetCurrentlyBoundBuffer() const {
  return FFBOStack.empty() ? nullptr : FFBOStack.back();
}

void TVorlaneContext::BindDefaultBuffer() {
  if (FDefaultMSFrameBuf) FDefaultMSFrameBuf->Bind(this);
  else if (FDefaultFrameBuf) FDefaultFrameBuf->Bind(this);
}

void TVorlaneContext::UnbindDefaultBuffer() {
  if (FDefaultMSFrameBuf) FDefaultMSFrameBuf->Unbind(this);
  else if (FDefaultFrameBuf) FDefaultFrameBuf->Unbind(this);
}

void TVorlaneContext::AttachTextureToDefaultBuffer(TTexture* ATexture, TRenderTarget ATarget) {
  if (ATexture == nullptr || !FDefaultFrameBuf) return;
  if (ATexture->Handle() == 0) ATexture->Initialize();
  FDefaultFrameBuf->AttachTexture(this, ATexture, ATarget);
}

void TVorlaneContext::AttachTextureToTranslucentBuffer(TTexture* ATexture, TRenderTarget ATarget) {
  if (ATexture == nullptr || !FTranslucentBuf) return;
  if (ATexture->Handle() == 0) ATexture->Initialize();
  FTranslucentBuf->AttachTexture(this, ATexture, ATarget);
}

void TVorlaneContext::LinkDepthBufferToTranslucentBuffer() {
  if (!FTranslucentBuf) return;
  TPoint Size;
  if (TTexture* Current = GetCurrentTexture()) {
    Size = {Current->Width(), Current->Height()};
  } else {
    Size = {static_cast<int>(std::nearbyint(Width() * Scale())), static_cast<int>(std::nearbyint(Height() * Scale()))};
  }
  TFrameBufferObject* Source = FDefaultMSFrameBuf ? FDefaultMSFrameBuf.get() : FDefaultFrameBuf.get();
  // A context made without depth has no depth buffer to share.
  if (Source == nullptr || Source->DepthBuf() == 0) return;
  FTranslucentBuf->AttachDepthBuffer(Source->DepthBuf(), Size);
}

// ---- Blending -------------------------------------------------------------------------------

TBlendSettings TVorlaneContext::GetBlendings() {
  if (!DefaultBlendingBuilt) {
    DefaultBlendingBuilt = true;
    SetBlendingByIndex(0, PlatformClass().GetDefaultBlending());
  }
  return FBlendingBuffers;
}

void TVorlaneContext::SetBlendings(const TBlendSettings& AValue) {
  FBlendingBuffers = {};
  for (std::uint32_t I = 0; I < AValue.size(); ++I) SetBlendingByIndex(I, AValue[I]);
}

TBlendSetting TVorlaneContext::GetBlendingByIndex(std::uint32_t AIndex) const {
  if (DrawBufferCount > 0 && AIndex < static_cast<std::uint32_t>(DrawBufferCount) && AIndex < FBlendingBuffers.size()) {
    return FBlendingBuffers[AIndex];
  }
  return TBlendSetting::Create(false);
}

// ---- Clip planes, boundary, frustum ----------------------------------------------------------------

namespace {
std::size_t ClampPlane(int AIndex) { return static_cast<std::size_t>(std::clamp(AIndex, 0, 7)); }
} // namespace

void TVorlaneContext::ActivateClipPlane(int AIndex, const TPlaneF& APlane) {
  auto& Entry = FClippingPlanes[ClampPlane(AIndex)];
  Entry.Plane = APlane;
  Entry.Enabled = true;
}

void TVorlaneContext::DeactivateClipPlane(int AIndex) { FClippingPlanes[ClampPlane(AIndex)] = TClipPlaneF{}; }

PClipPlaneF TVorlaneContext::GetClippingPlane(int AIndex) { return &FClippingPlanes[ClampPlane(AIndex)]; }

bool TVorlaneContext::IsClippingPlaneActive(int AIndex) const { return FClippingPlanes[ClampPlane(AIndex)].Enabled; }

void TVorlaneContext::SetFrustum(const TVorlaneFrustum& AFrustum) {
  FFrustum = AFrustum;
  FFrustumBox = FFrustum.ToBoundingBox();
}

} // namespace Vorlane
