/*
 * Renders the scene around a point into a cube-map texture over six iterations, one per face,
 * using an owned 90-degree camera and an optional embedded point light. BeginRenderPassRendering
 * saves the camera position, works out the target position and adds the light. DoBeginSetup then
 * turns and places the camera for each face and attaches that face, and SetupMatrices installs its
 * view and projection. EndRenderPassRendering restores the camera, removes the light, sets memory
 * barriers and rebuilds the mipmaps. A static map turns the pass off after its last face, and the
 * map stays square with a power-of-two side.
 */
#include "Vorlane.Controller.Passes.Environment.h"

#include "Vorlane.Camera.h"
#include "Vorlane.Context.Texturing.h"
#include "Vorlane.Context.h"
#include "Vorlane.Light.h"
#include "Vorlane.Renderer.h"
#include "Vorlane.Viewport.h"

#include <algorithm>
#include <numbers>
#include <utility>

namespace Vorlane {

// Publishes the light, dynamic and offset settings, target, position and map size, with the map
// size public.
VORLANE_DEFINE_CLASS(TVorlaneRenderPassEnvironment, "Vorlane.Controller.Passes.Environment") {
  VORLANE_PROPERTY(UseEmbeddedLight);
  VORLANE_PROPERTY(IsDynamic);
  VORLANE_PROPERTY(CenterOffsetFront);
  VORLANE_PROPERTY(CenterOffsetBack);
  VORLANE_PROPERTY(CenterOffsetLeft);
  VORLANE_PROPERTY(CenterOffsetRight);
  VORLANE_PROPERTY(CenterOffsetTop);
  VORLANE_PROPERTY(CenterOffsetBottom);
  VORLANE_PROPERTY(Target);
  VORLANE_PROPERTY(Position);
  VORLANE_PROPERTY(MapSize, TMemberVisibility::mvPublic);
}

// For example, 0 gives 1, 64 gives 64 and 100 gives 128. The loop stops at 1 << 30, so larger
// inputs give 2^30 and the shift never overflows.
int NextPowerOfTwo(int AValue) noexcept {
  if (AValue <= 1) return 1;
  if (IsPowerOfTwo(AValue)) return AValue;
  unsigned Result = 1;
  while (Result < static_cast<unsigned>(AValue) && Result < (1u << 30)) Result <<= 1;
  return static_cast<int>(Result);
}

TVorlaneRenderPassEnvironment::TVorlaneRenderPassEnvironment(TComponent* AOwner, std::string AId)
    : TVorlaneRenderPassController(AOwner, std::move(AId)) {
  FMapSize = 128;
  FUseEmbeddedLight = true;
}

TVorlaneRenderPassEnvironment::~TVorlaneRenderPassEnvironment() {
  FLight = nullptr;
  FCamera = nullptr;
  FCubeMap = nullptr;
}

// FMapSize is set again before the inherited step, so it already holds 128 there. The six
// iterations are one per cube face. A 90-degree angle of view over a square viewport covers
// exactly one face. The light belongs to and is parented to the camera, so it moves with it, and
// it stays disabled outside rendering. The free notifications let Notification null FCamera and
// FLight.
void TVorlaneRenderPassEnvironment::AfterConstruction() {
  FMapSize = 128;
  TVorlaneRenderPassController::AfterConstruction();
  SetType(TRenderPassType::Pre);
  SetMethod(TRenderPassMethod::RenderListToFBO);
  SetRenderProc(TRenderPassRenderingProc::DefaultRendering);
  SetRendererFlags({TRendererFlag::IgnoreEmissiveBlur, TRendererFlag::IgnoreGlobalIllum});
  SetIterations(6);
  FRecalcProjection = true;
  FIsDynamic = false;
  FCamera = CreateOwned<TVorlaneCamera>(this);
  FCamera->SetStored(false);
  FCamera->SetAngleOfView(90);
  FCamera->Position()->SetPoint({0, 0, 0});
  FreeNotification(FCamera);
  FLight = CreateOwned<TVorlaneLight>(FCamera);
  FLight->SetParent(FCamera);
  FLight->SetStored(false);
  FLight->SetEnabled(false);
  FLight->SetLightType(TLightType::Point);
  FLight->Position()->SetPoint({0, 0, 0});
  FreeNotification(FLight);
}

void TVorlaneRenderPassEnvironment::SetMapSize(int AValue) {
  // Refused (a renderer drawing, or failing to be made at the new size) it keeps
  // the size it had.
  const int Old = std::exchange(FMapSize, NextPowerOfTwo(AValue));
  try {
    SetViewportSize({FMapSize, FMapSize});
  } catch (...) {
    FMapSize = Old;
    throw;
  }
}

void TVorlaneRenderPassEnvironment::SetViewportSize(TPoint AValue) {
  // The side is the larger dimension rounded up, so {100, 300} becomes {512, 512}. The projection
  // is marked for recomputation because the size changed.
  const int Side = NextPowerOfTwo(std::max(AValue.X, AValue.Y));
  FRecalcProjection = true;
  TVorlaneRenderPassController::SetViewportSize({Side, Side});
}

// Width and height both set a square viewport, so either one resizes the whole map.
void TVorlaneRenderPassEnvironment::SetViewportWidth(int AValue) { SetViewportSize({AValue, AValue}); }

void TVorlaneRenderPassEnvironment::SetViewportHeight(int AValue) { SetViewportSize({AValue, AValue}); }

// The previous target's free notification is removed only when the target actually changes. A null
// value just clears the target. A new target is registered for removal notice and passed to
// IgnoreControl.
void TVorlaneRenderPassEnvironment::SetTarget(TControl3D* AValue) {
  if (FTarget != nullptr && FTarget != AValue) RemoveFreeNotification(FTarget);
  FTarget = AValue;
  if (AValue == nullptr) return;
  FreeNotification(AValue);
  IgnoreControl(AValue);
}

TPoint3D TVorlaneRenderPassEnvironment::Position() const {
  // The origin is returned once the camera has been freed.
  if (FCamera == nullptr) return {};
  const TVector3D P = FCamera->AbsolutePosition();
  return {P.X, P.Y, P.Z};
}

void TVorlaneRenderPassEnvironment::SetPosition(TPoint3D AValue) {
  if (FCamera != nullptr) FCamera->SetAbsolutePosition(TVector3D::Create(AValue));
  // The environment is invalidated even when there is no camera to move.
  InvalidateEnvironment();
}

void TVorlaneRenderPassEnvironment::SetCenterOffsets(float AFront, float ABack, float ALeft, float ARight, float ATop,
                                                     float ABottom) {
  // The order front, back, left, right, top, bottom matches indices 0 to 5 in the face table of
  // DoBeginSetup.
  FCenterOffset = {AFront, ABack, ALeft, ARight, ATop, ABottom};
}

void TVorlaneRenderPassEnvironment::SetCenterOffsets(float AOffset) { FCenterOffset.fill(AOffset); }

void TVorlaneRenderPassEnvironment::Notification(TComponent* AComponent, TOperation AOperation) {
  TVorlaneRenderPassController::Notification(AComponent, AOperation);
  if (AOperation != TOperation::opRemove) return;
  if (AComponent == FTarget) FTarget = nullptr;
  if (AComponent == FLight) FLight = nullptr;
  if (AComponent == FCamera) FCamera = nullptr;
}

// Reapplies the renderer flags and sets the base viewport size directly, since FMapSize is already
// a power of two, then fixes the viewport size before the renderer is created. A static map is
// invalidated so it is drawn again at least once.
void TVorlaneRenderPassEnvironment::CreateRenderer() {
  SetRendererFlags({TRendererFlag::IgnoreEmissiveBlur, TRendererFlag::IgnoreGlobalIllum});
  TVorlaneRenderPassController::SetViewportSize({FMapSize, FMapSize});
  SetOverwriteViewportSize(true);
  TVorlaneRenderPassController::CreateRenderer();
  if (!FIsDynamic) InvalidateEnvironment();
}

void TVorlaneRenderPassEnvironment::ResizeRenderer(TPoint ASize, float AScale) {
  // A static map is invalidated so it is redrawn at the new size.
  TVorlaneRenderPassController::ResizeRenderer(ASize, AScale);
  if (!FIsDynamic) InvalidateEnvironment();
}

void TVorlaneRenderPassEnvironment::DoCreateCompositeTexture(TObject*, TPoint ASize, float AScale,
                                                             std::unique_ptr<TVorlaneTextureBitmap>& ATexture) {
  // FCubeMap is cleared first so it never points at a bitmap that is no longer the texture. It is
  // set again only after setup succeeds. ATexture owns the bitmap, and FCubeMap is a plain pointer
  // into it.
  FCubeMap = nullptr;
  auto Bitmap = TVorlaneTextureBitmap::Create();
  Bitmap->BeginSetup();
  try {
    Bitmap->SetSize(ASize.X, ASize.Y);
    Bitmap->SetKind(TVorlaneTextureKind::CubeMap);
    // Nine mip levels, which GenerateMipMap rebuilds after each pass.
    Bitmap->SetMipMapLevels(9);
    Bitmap->SetStyle({TTextureStyle::MipMaps, TTextureStyle::RenderTarget});
    Bitmap->SetMinFilter(TTextureFilter::Linear);
    Bitmap->SetMagFilter(TTextureFilter::Linear);
  } catch (...) {
    Bitmap->EndSetup();
    throw;
  }
  Bitmap->EndSetup();
  if (TTexture* Texture = Bitmap->VorlaneTexture()) Texture->SetTextureScale(AScale);
  FCubeMap = Bitmap.get();
  ATexture = std::move(Bitmap);
}

TTexture* TVorlaneRenderPassEnvironment::GetOutputTexture() const {
  return FCubeMap != nullptr ? FCubeMap->VorlaneTexture() : nullptr;
}

TMatrix3D TVorlaneRenderPassEnvironment::GetViewMatrix(TContext3D*) {
  return FCamera != nullptr ? FCamera->CameraMatrix() : TMatrix3D::Identity();
}

// The projection is cached until FRecalcProjection is set. With a fixed viewport it is a
// perspective from the camera's angle with aspect 1, near 0.1 and far 1000; for example, 90
// degrees becomes pi/2 radians. Otherwise the shared context's projection is copied. When neither
// is available the old value is returned and the flag stays set, so the next call tries again.
TMatrix3D TVorlaneRenderPassEnvironment::GetProjectionMatrix(TContext3D* AContext) {
  if (!FRecalcProjection) return FProjection;
  if (OverwriteViewportSize()) {
    const float Angle = FCamera != nullptr ? FCamera->AngleOfView() : 90.0f;
    FProjection = TMatrix3D::CreatePerspectiveFovRH(Angle * std::numbers::pi_v<float> / 180.0f, 1.0f, 0.1f, 1000.0f);
  } else if (Renderer() != nullptr && Renderer()->SharedContext() != nullptr) {
    FProjection = Renderer()->SharedContext()->CurrentProjectionMatrix();
  } else {
    return FProjection;
  }
  FRecalcProjection = false;
  return FProjection;
}

void TVorlaneRenderPassEnvironment::SetupMatrices(TContext3D* AContext) {
  if (Renderer() == nullptr || Renderer()->SharedContext() == nullptr || AContext == nullptr) return;
  // A reference dynamic_cast throws std::bad_cast when the context is not a TVorlaneContext.
  auto& C = dynamic_cast<TVorlaneContext&>(*AContext);
  const TMatrix3D View = GetViewMatrix(&C);
  const TMatrix3D Projection = GetProjectionMatrix(&C);
  C.SetCameraMatrix(View);
  C.SetCameraAngleOfView(FCamera != nullptr ? FCamera->AngleOfView() : 90.0f);
  C.SetProjectionMatrix(Projection);
  // The texture matrix is View * Projection, the same matrices the faces are drawn with.
  SetTextureMatrix(View * Projection);
}

void TVorlaneRenderPassEnvironment::BeginRenderPassRendering(TContext3D* AContext, TAlphaColor AFill, float ADepth,
                                                             std::uint32_t AStencil) {
  if (Renderer() == nullptr || Renderer()->SharedContext() == nullptr) return;
  auto& C = dynamic_cast<TVorlaneContext&>(*Renderer()->SharedContext());
  // The target position is the target's absolute position added to the camera's stored local
  // position. Without a target it equals the camera position. EndRenderPassRendering puts the
  // camera back to FStoredCameraPos.
  FStoredCameraPos = FCamera != nullptr ? FCamera->Position()->Point() : TPoint3D{};
  FStoredTargetPos = FStoredCameraPos;
  if (FTarget != nullptr) {
    const TVector3D T = FTarget->AbsolutePosition();
    FStoredTargetPos = FStoredCameraPos + TPoint3D{T.X, T.Y, T.Z};
  }
  TVorlaneRenderPassController::BeginRenderPassRendering(AContext, AFill, ADepth, AStencil);
  // After the inherited step: it hands the viewport's lights to the context
  // anew, which would drop a light added before it.
  if (FUseEmbeddedLight && FLight != nullptr) {
    FLight->SetEnabled(true);
    FLightIndex = C.AddLight(FLight->LightDescriptionEx());
  }
}

// Holds a guarded pointer to itself across the inherited step, which may free the pass. The camera
// is turned and moved inside BeginUpdate and EndUpdate. The local struct makes EndUpdate run even
// when a step throws.
void TVorlaneRenderPassEnvironment::DoBeginSetup(int ACount, TRenderPass* APass) {
  const TGuardedPtr<TVorlaneRenderPassController> Self(this);
  TVorlaneRenderPassController::DoBeginSetup(ACount, APass);
  // The pass's begin-setup handler may have freed it.
  if (Self == nullptr) return;
  if (FCamera != nullptr) {
    FCamera->BeginUpdate();
    struct TEnd {
      TVorlaneCamera* Camera;
      ~TEnd() { Camera->EndUpdate(); }
    } End{FCamera};
    // The rotation is reset, then only the non-zero components are set. For example, ACount 0
    // faces -Z with a 180-degree turn about Y and is moved by minus the front offset along z.
    FCamera->ResetRotationAngle();
    struct TFace {
      TVorlaneCubeMapFace Face;
      TPoint3D Rotation;
      TPoint3D Offset;
    };
    const auto& O = FCenterOffset;
    const TFace Faces[] = {{TVorlaneCubeMapFace::NegativeZ, {0, 180, 0}, {0, 0, -O[0]}},
                           {TVorlaneCubeMapFace::PositiveZ, {0, 0, 0}, {0, 0, O[1]}},
                           {TVorlaneCubeMapFace::NegativeX, {0, -90, 0}, {-O[2], 0, 0}},
                           {TVorlaneCubeMapFace::PositiveX, {0, 90, 0}, {O[3], 0, 0}},
                           {TVorlaneCubeMapFace::NegativeY, {90, 0, 0}, {0, -O[4], 0}},
                           {TVorlaneCubeMapFace::PositiveY, {-90, 0, 0}, {0, O[5], 0}}};
    TPoint3D Offset;
    // An ACount outside 0 to 5 leaves the camera unrotated, attaches no face and uses a zero
    // offset.
    if (ACount >= 0 && ACount < 6) {
      const TFace& F = Faces[ACount];
      if (F.Rotation.X != 0) FCamera->RotationAngle()->SetX(F.Rotation.X);
      if (F.Rotation.Y != 0) FCamera->RotationAngle()->SetY(F.Rotation.Y);
      if (FCubeMap != nullptr) FCubeMap->SetAttachedCubeMapFace(F.Face);
      Offset = F.Offset;
    }
    FCamera->Position()->SetPoint(FStoredTargetPos + Offset);
  }
  if (TVorlaneContext* C = RendererContext()) SetupMatrices(C);
}

void TVorlaneRenderPassEnvironment::DoEndSetup(int ACount, TRenderPass* APass) {
  const TGuardedPtr<TVorlaneRenderPassController> Self(this);
  TVorlaneRenderPassController::DoEndSetup(ACount, APass);
  // The pass's end-setup handler may have freed it.
  if (Self == nullptr) return;
  // A static map is done once its last face is drawn; a face that failed is
  // drawn again with the next frame.
  if (!FIsDynamic && ACount > 4 && (APass == nullptr || !APass->IterationFailed())) SetEnabled(false);
}

void TVorlaneRenderPassEnvironment::EndRenderPassRendering(TContext3D* AContext) {
  TVorlaneRenderPassController::EndRenderPassRendering(AContext);
  // The saved position is restored so the camera's per-face moves do not carry into the next
  // frame.
  if (FCamera != nullptr) FCamera->Position()->SetPoint(FStoredCameraPos);
  TVorlaneContext* C = RendererContext();
  if (FUseEmbeddedLight && FLight != nullptr) {
    // The light is removed only when its index is still inside the context's light list. The index
    // is then reset to -1 and the light disabled.
    if (C != nullptr && FLightIndex >= 0 && FLightIndex < static_cast<int>(C->ShaderLights().size())) {
      C->RemoveLight(FLightIndex);
    }
    FLightIndex = -1;
    FLight->SetEnabled(false);
  }
  if (C != nullptr) {
    TMemoryBarrierFlags All;
    // Includes every barrier flag from the first up to ShaderStorageBarrierBit, so that all writes
    // to the cube map are visible before it is read.
    for (int I = 0; I <= static_cast<int>(TMemoryBarrierFlag::ShaderStorageBarrierBit); ++I) {
      All.Include(static_cast<TMemoryBarrierFlag>(I));
    }
    C->SetMemoryBarrierBits(All);
  }
  if (TTexture* Texture = GetOutputTexture()) {
    // Rebuilds the mip levels from the faces drawn this pass.
    if (auto* Cube = dynamic_cast<TVorlaneTexture*>(Texture)) Cube->GenerateMipMap();
  }
}

} // namespace Vorlane
