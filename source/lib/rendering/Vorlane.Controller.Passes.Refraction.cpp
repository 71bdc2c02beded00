/*
 * Drives the refraction pass. After construction it is a pre-pass that renders its list into a
 * framebuffer object. Each set-up sets depth and colour states, puts clip plane 0 at the surface
 * when clipping is on, and copies the viewport camera's view and projection into the context and
 * the texture matrix. The end of set-up removes the plane and restores the front-face state before
 * the inherited end runs. The surface objects are created in AfterConstruction, so the surface
 * setters need that call first.
 */
#include "Vorlane.Controller.Passes.Refraction.h"

#include "Vorlane.Context.h"
#include "Vorlane.Platform.Controls3D.h"
#include "Vorlane.Platform.Log.h"
#include "Vorlane.Renderer.h"
#include "Vorlane.Viewport.h"

namespace Vorlane {

// The surface entries are read-only because they expose the owned TPosition3D objects, whose
// points change through those objects or the setters.
VORLANE_DEFINE_CLASS(TVorlaneRenderPassRefraction, "Vorlane.Controller.Passes.Refraction") {
  VORLANE_PROPERTY(ClippingEnabled);
  VORLANE_READONLY_PROPERTY(SurfacePosition);
  VORLANE_READONLY_PROPERTY(SurfaceNormal);
  VORLANE_PROPERTY(SurfaceCutOff);
}

TVorlaneRenderPassRefraction::TVorlaneRenderPassRefraction(TComponent* AOwner, std::string AId)
    : TVorlaneRenderPassController(AOwner, std::move(AId)) {}

TVorlaneRenderPassRefraction::~TVorlaneRenderPassRefraction() = default;

void TVorlaneRenderPassRefraction::AfterConstruction() {
  TVorlaneRenderPassController::AfterConstruction();
  SetType(TRenderPassType::Pre);
  SetMethod(TRenderPassMethod::RenderListToFBO);
  FClippingEnabled = true;
  FSurfacePosition = std::make_unique<TPosition3D>(TPoint3D{0, 0, 0});
  FSurfaceNormal = std::make_unique<TPosition3D>(TPoint3D{0, 1, 0});
  FSurfaceNormal->SetPoint({0, 1, 0});
  FSurfaceCutOff = 0;
}

void TVorlaneRenderPassRefraction::SetSurfacePosition(TPoint3D AValue) { FSurfacePosition->SetPoint(AValue); }

void TVorlaneRenderPassRefraction::SetSurfaceNormal(TPoint3D AValue) { FSurfaceNormal->SetPoint(AValue.Normalize()); }

TTexture* TVorlaneRenderPassRefraction::GetOutputDepthTexture() const {
  if (Renderer() == nullptr) return nullptr;
  auto* Composite = dynamic_cast<TCompositeRenderer*>(Renderer());
  if (Composite == nullptr) throw EInvalidCast("Invalid class typecast");
  return Composite->PositionTexture();
}

// Both arguments are ignored, so passing false for AUseBias still yields the bias matrix.
TMatrix3D TVorlaneRenderPassRefraction::GetTextureMatrix(TContext3D*, bool) const { return BiasMatrix(); }

void TVorlaneRenderPassRefraction::UpdateMatrices() {
  TVorlaneContext* C = RendererContext();
  if (C == nullptr) return;
  // The base-class calls are qualified, so a subclass's overrides of GetProjectionMatrix or
  // GetViewMatrix are not used here.
  const TMatrix3D Projection = TVorlaneRenderPassController::GetProjectionMatrix(C);
  const TMatrix3D View = TVorlaneRenderPassController::GetViewMatrix(C);
  C->SetCameraMatrix(View);
  C->SetCameraAngleOfView(Viewport() != nullptr ? Viewport()->CurrentCameraAngleOfView() : 45.0f);
  SetTextureMatrix(View * Projection);
}

void TVorlaneRenderPassRefraction::DoBeginSetup(int ACount, TRenderPass* APass) {
  // Self is a guarded pointer, so it reads null once the inherited call has freed this pass.
  const TGuardedPtr<TVorlaneRenderPassController> Self(this);
  TVorlaneRenderPassController::DoBeginSetup(ACount, APass);
  // The pass's begin-setup handler may have freed it.
  if (Self == nullptr) return;
  TVorlaneContext* C = RendererContext();
  if (C == nullptr) return;
  try {
    C->SetContextStates({TContextState::csZTestOn, TContextState::csZWriteOn, TContextState::csColorWriteOn,
                         TContextState::csScissorOff, TContextState::csFrontFace});
    if (FClippingEnabled) {
      const TPoint3D S = FSurfacePosition->Point(), N = FSurfaceNormal->Point();
      // The plane's constant is -S·N plus the cut-off. For example, S = (0, 2, 0), N = (0, 1, 0)
      // and a cut-off of 0.5 give -2 + 0.5 = -1.5.
      C->ActivateClipPlane(0, TPlaneF::Create(N, -S.DotProduct(N) + FSurfaceCutOff));
    } else {
      C->DeactivateClipPlane(0);
    }
    // Runs inside the try after the states and the clip plane, so a throw from the matrix update
    // also disables the pass.
    UpdateMatrices();
  } catch (const std::exception& E) {
    // A set-up that fails would fail again every frame: report it once and stop the pass.
    Log::d("TVorlaneRenderPassRefraction.DoOnRenderPass: {}", E.what());
    FSetupFailed = true;
    SetEnabled(false);
  }
}

void TVorlaneRenderPassRefraction::DoEndSetup(int ACount, TRenderPass* APass) {
  // The surface's clip plane goes first: the inherited end runs the end hook,
  // which may raise.
  if (TVorlaneContext* C = RendererContext()) {
    if (FClippingEnabled) C->DeactivateClipPlane(0);
    C->SetContextState(TContextState::csFrontFace);
  }
  TVorlaneRenderPassController::DoEndSetup(ACount, APass);
}

} // namespace Vorlane
