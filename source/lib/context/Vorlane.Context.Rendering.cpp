#include "Vorlane.Context.Rendering.h"

#include "Vorlane.Platform.CallOut.h"

#include "Vorlane.Context.Types.OpenGL.h"
#include "Vorlane.Context.h"
#include "Vorlane.Platform.SysUtils.h"
#include "Vorlane.Context.PassController.h"

#include <algorithm>

namespace Vorlane {

TRenderPass::TRenderPass(TContext3D* AContext, TObject* AController) : FContext(AContext), FController(AController) {}

TRenderPass::TRenderPass(TVorlaneRenderPassController* AController)
    : FContext(nullptr), FController(AController), FFollowsController(true) {}

TContext3D* TRenderPass::Context() const {
  if (!FFollowsController) return FContext.Get();
  return FController != nullptr ? RequireController()->RenderingContext() : nullptr;
}

TVorlaneRenderPassController* TRenderPass::RequireController() const {
  auto* Controller = dynamic_cast<TVorlaneRenderPassController*>(FController.Get());
  if (Controller == nullptr) throw EInvalidCast("Invalid class typecast");
  return Controller;
}

bool TRenderPass::Enabled() const { return FController != nullptr && RequireController()->GetEnabled(); }

void TRenderPass::SetEnabled(bool AValue) {
  if (FController != nullptr) RequireController()->SetEnabled(AValue);
}

bool TRenderPass::BeginScene() {
  TGLErrorScope OwnErrors("BeginScene");
  TContext3D* Target = Context();
  // A pass whose controller has no renderer (any more) has nothing to draw on.
  if (Target == nullptr && FFollowsController) return false;
  if (Target == nullptr) RaiseContextException(nullptr, "Cannot begin with rendering scene: %s", {"TRenderPass"});
  auto* Context = dynamic_cast<TVorlaneContext*>(Target);
  if (Context == nullptr || !Enabled()) return false;
  TVorlaneRenderPassController* Controller = RequireController();
  Controller->IncFrameCount();
  if (Controller->RenderingSkipped()) {
    Controller->ResetSkippedRendering();
    return false;
  }
  Context->GetContextSize(FOldViewport);
  // The begin and end steps below are caller code that may free the pass, its
  // controller or the context (the context goes with its renderer): across them
  // only weak references and copies are kept.
  const TVorlaneContextSize Old = FOldViewport;
  const TGuardedPtr<TRenderPass> Self(this);
  const TGuardedPtr<TVorlaneRenderPassController> Ctrl(Controller);
  const TGuardedPtr<TVorlaneContext> Drawing(Context);
  // The begin step opens a scene on the context of the controller's renderer, which
  // outlives the controller when it was handed to it.
  TPassContextMark Rendering(Controller->RenderingContext());
  // The pass does not run: what its begin did is undone on what still lives, so
  // that the frame goes on in its own target, at its own size, with its renderer.
  // The controller undoes its step also when this pass's context went (it is then
  // given none); what the step opened on its renderer is ended also when the
  // controller went.
  const auto Undo = [&]() noexcept {
    if (TVorlaneRenderPassController* Live = Ctrl.Get()) {
      try {
        Live->CancelRenderPassRendering(Drawing.Get());
      } catch (...) {
      }
    }
    Rendering.Unwind();
    if (TVorlaneContext* Live = Drawing.Get()) {
      try {
        Live->SetContextSize(Old);
      } catch (...) {
      }
    }
  };
  CallOut({.Event = "BeginRenderPassRendering", .Sender = Controller, .Holds = {Context, this}},
          [&] { Controller->BeginRenderPassRendering(Context, 0xFF0000FF, 1.0f, 0); });
  const TPoint Size = Controller->ComputeRenderingSize(Context, Context->Width(), Context->Height());
  Context->SetContextSize(0, 0, Size.X, Size.Y);
  std::int64_t Error = 0;
  if (TVorlaneContext::HasAnyErrors(Error)) {
    Undo();
    RaiseContextException(Drawing.Get(), "Cannot begin with rendering scene: %s", {"TRenderPass"});
  }
  Context->BeginRenderPass(this);
  FSceneBegun = true;
  return true;
}

void TRenderPass::EndScene() {
  // Balances what BeginScene did, even when the pass was disabled in between:
  // otherwise the pass would stay current and the viewport unrestored.
  auto* Context = dynamic_cast<TVorlaneContext*>(this->Context());
  if (!FSceneBegun) return;
  if (Context == nullptr) {
    FSceneBegun = false;
    return;
  }
  FSceneBegun = false;
  // An error the pass's rendering left is taken first and raised once the pass
  // has ended: the controller's end step unbinds its target, the viewport comes
  // back and the pass leaves the stack, so that the next frame is not drawn into
  // this pass's target at this pass's size.
  std::int64_t Error = 0;
  const bool Failed = TVorlaneContext::HasAnyErrors(Error);
  // The controller's end step is caller code that may free this pass, its
  // controller or the context: what is undone afterwards is undone on what lives.
  const TGuardedPtr<TVorlaneContext> Drawing(Context);
  const TGuardedPtr<TRenderPass> Self(this);
  const TVorlaneContextSize Old = FOldViewport;
  {
    struct TEnd {
      const TGuardedPtr<TVorlaneContext>& C;
      const TGuardedPtr<TRenderPass>& Pass;
      const TVorlaneContextSize& Old;
      ~TEnd() {
        TVorlaneContext* Live = C.Get();
        if (Live == nullptr) return;
        try {
          Live->SetContextSize(Old);
          // A pass that went has left the stack by going.
          if (Pass != nullptr) Live->EndRenderPass();
        } catch (...) {
        }
      }
    } End{Drawing, Self, Old};
    TVorlaneRenderPassController* Controller = RequireController();
    CallOut({.Event = "EndRenderPassRendering", .Sender = Controller, .Holds = {Context, this}},
            [&] { Controller->EndRenderPassRendering(Context); });
  }
  if (Failed) RaiseContextException(Drawing.Get(), "Failed to end rendering scene: %s", {"TRenderPass"});
}

bool TRenderPass::IsPrimitivesKindSupported(TPrimitivesKind AKind) const {
  return FController == nullptr || RequireController()->IsPrimitivesKindSupported(AKind);
}

int TRenderPass::GetIterations() const { return FController != nullptr ? RequireController()->Iterations() : 0; }

TMaterialSource* TRenderPass::GetControllerShader() const {
  return FController != nullptr ? RequireController()->GetShader() : nullptr;
}

void TRenderPasses::Add(const std::string& AId, TRenderPass* APass) {
  // An entry whose pass went is only a place: the id is free again.
  std::erase_if(FEntries, [](const auto& E) { return E.second == nullptr; });
  if (Find(AId) != nullptr) throw EListError("Duplicates not allowed");
  FEntries.emplace_back(AId, APass);
}

TRenderPass* TRenderPasses::Find(const std::string& AId) const {
  for (const auto& [Id, Pass] : FEntries) {
    if (Id == AId && Pass != nullptr) return Pass.Get();
  }
  return nullptr;
}

int TRenderPasses::Count() const noexcept {
  return static_cast<int>(std::count_if(FEntries.begin(), FEntries.end(), [](const auto& E) { return E.second != nullptr; }));
}

void TRenderPasses::Release(TRenderPass* APass) noexcept {
  // A pass out of the dictionary is out of the context's other lists too: the
  // draws walk the intermediate passes, and one taken out is not among them.
  if (APass != nullptr && FContext != nullptr) FContext->ForgetRenderPass(APass);
}

void TRenderPasses::Remove(const std::string& AId) {
  auto Found = std::find_if(FEntries.begin(), FEntries.end(), [&](const auto& E) { return E.first == AId; });
  if (Found == FEntries.end()) return;
  TRenderPass* Pass = Found->second.Get();
  FEntries.erase(Found);
  Release(Pass);
}

void TRenderPasses::Clear() {
  auto Entries = std::move(FEntries);
  FEntries.clear();
  for (auto& Entry : Entries) Release(Entry.second.Get());
}

std::vector<TRenderPass*> TRenderPasses::PassesOf(TRenderPassType AType) const {
  std::vector<TRenderPass*> Result;
  for (const auto& [Id, Pass] : FEntries) {
    if (Pass != nullptr && Pass->_Type() == AType && Pass->Enabled()) Result.push_back(Pass.Get());
  }
  return Result;
}

std::vector<TRenderPass*> TRenderPasses::GetPreProcessingPasses() const { return PassesOf(TRenderPassType::Pre); }
std::vector<TRenderPass*> TRenderPasses::GetPostProcessingPasses() const { return PassesOf(TRenderPassType::Post); }

} // namespace Vorlane
