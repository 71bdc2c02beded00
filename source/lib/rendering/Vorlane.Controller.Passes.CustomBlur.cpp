/*
 * Implements a post-processing blur pass in three parts. The pass controller drives the
 * iterations. The material source links the pass to its input pass and records the current
 * iteration. The material picks the shader and feeds it the input texture and parameters at each
 * draw. In ping-pong mode the iteration's parity picks the axis: even is horizontal, odd is
 * vertical. DoBeginSetup gives an odd iteration a snapshot of the pass's own output and an even
 * iteration the base texture, and GetInputTexture uses that choice unless an input pass overrides
 * it. Shaders are registered once in DoInitialize and only selected afterwards.
 */
#include "Vorlane.Controller.Passes.CustomBlur.h"

#include "Vorlane.Context.Buffers.h"
#include "Vorlane.Context.h"
#include "Vorlane.Material.Snippets.Default.h"
#include "Vorlane.Material.Snippets.h"
#include "Vorlane.Platform.Messaging.h"
#include "Vorlane.Renderer.h"

#include <algorithm>

namespace Vorlane {

VORLANE_DEFINE_CLASS(TBlurMaterial, "Vorlane.Controller.Passes.CustomBlur") {}
VORLANE_DEFINE_CLASS(TBlurMaterialSource, "Vorlane.Controller.Passes.CustomBlur") {}
VORLANE_DEFINE_CLASS(TVorlaneRenderPassBlur, "Vorlane.Controller.Passes.CustomBlur") {}

namespace {

// The variable layout shared by the four axis shaders: the input texture in slot 0 and the
// per-axis Width float in slot 1.
TContextShaderVariables AxisVariables() {
  return {TContextShaderVariable::Create("Input", TContextShaderVariableKind::Texture, 0, 0),
          TContextShaderVariable::Create("Width", TContextShaderVariableKind::Float, 1, 1)};
}

} // namespace

// ---- TBlurMaterial ----------------------------------------------------------------------------

TBlurMaterial::TBlurMaterial(TBlurMaterialSource* ASource) : TVorlaneRenderPassMaterial(ASource) {}

void TBlurMaterial::DoInitialize() {
  FVertexShader = RegisterShader(
      "CustomBlur.fvs", TContextShaderKind::VertexShader,
      JoinGLSLSnippets({TGLSLSnippet::Header, TGLSLSnippet::PassRectVertex}),
      {TContextShaderVariable::Create("ModelViewProjMatrix", TContextShaderVariableKind::Matrix, 0, 4)});
  // The radial shader splices the default material's tone-mapping snippet between the texture
  // functions and its main. It is the only blur shader that declares Radius and Exposure.
  FPixelShader = RegisterShader(
      "CustomRadialBlurH.fps", TContextShaderKind::PixelShader,
      // The tone mapping is the default material's own text.
      JoinGLSLSnippets({TGLSLSnippet::Header, TGLSLSnippet::PassRadialBlurDeclarations, TGLSLSnippet::TextureFunctions}) +
          std::string(DefaultGLSL(TDefaultGLSL::ToneMapping)) + std::string(GLSLSnippet(TGLSLSnippet::PassRadialBlurMain)),
      {TContextShaderVariable::Create("Input", TContextShaderVariableKind::Texture, 0, 0),
       TContextShaderVariable::Create("Radius", TContextShaderVariableKind::Float2, 1, 1),
       TContextShaderVariable::Create("Exposure", TContextShaderVariableKind::Float, 2, 1)});
  // Builds one axis shader; the Gaussian variants also include the Gaussian helper functions
  // before their main.
  const auto Axis = [&](const char* AName, TGLSLSnippet AMain, bool AGauss) {
    std::string Text =
        JoinGLSLSnippets({TGLSLSnippet::Header, TGLSLSnippet::PassAxisBlurDeclarations, TGLSLSnippet::TextureFunctions});
    if (AGauss) Text += GLSLSnippet(TGLSLSnippet::PassGaussianFunctions);
    Text += GLSLSnippet(AMain);
    return RegisterShader(std::string(AName) + ".fps", TContextShaderKind::PixelShader, Text, AxisVariables());
  };
  FFastBlurH = Axis("CustomFastBlurH", TGLSLSnippet::PassFastBlurHorizontalMain, false);
  FFastBlurV = Axis("CustomFastBlurV", TGLSLSnippet::PassFastBlurVerticalMain, false);
  FGaussBlurH = Axis("CustomGaussBlurH", TGLSLSnippet::PassGaussianBlurHorizontalMain, true);
  FGaussBlurV = Axis("CustomGaussBlurV", TGLSLSnippet::PassGaussianBlurVerticalMain, true);
}

// For example, 20 becomes 15 and -1 becomes 0.
void TBlurMaterial::SetBlurAmount(float AValue) { FBlurAmount = std::clamp(AValue, 0.0f, 15.0f); }

// DoChange runs even when the texture is unchanged, so every call marks the material changed.
void TBlurMaterial::SetInputTexture(TTexture* AValue) {
  if (AValue != FInputTexture) FInputTexture = AValue;
  DoChange();
}

void TBlurMaterial::SetInputFromPass(TTexture* AValue) {
  FPassTexture = AValue;
  SetInputTexture(AValue);
}

// Clears the input only while it is still the pass's texture, so a texture set directly through
// SetInputTexture survives the input pass going away.
void TBlurMaterial::DropPassTexture() noexcept {
  if (FPassTexture != nullptr && FInputTexture == FPassTexture) FInputTexture = nullptr;
  FPassTexture = nullptr;
}

TTexture* TBlurMaterial::GetInputTexture(TContext3D* AContext) {
  // The input pass's output when there is one; otherwise the texture the pass
  // setup chose (never the texture being rendered into); with neither, the
  // picture the frame shows so far, looked up each frame since a resize makes it anew.
  if (Source() != nullptr && Source()->InputPass() != nullptr) {
    // An odd ping-pong iteration draws the previous iteration's result that
    // the pass setup gave: the input pass's picture again would drop the first
    // axis. The input pass's texture is kept as the input all the same.
    auto* BlurSource = dynamic_cast<TBlurMaterialSource*>(Source());
    // Example in ping-pong mode: at iteration 1, DoBeginSetup set the input to the snapshot S of
    // iteration 0's result. Here Previous is S, which differs from the pass texture, so S is
    // drawn. Meanwhile the input is reset to the input pass's current output.
    auto* Pass = BlurSource != nullptr ? dynamic_cast<TVorlaneRenderPassBlur*>(BlurSource->OwnerPass()) : nullptr;
    TTexture* Previous = FInputTexture;
    const bool SecondAxis = Pass != nullptr && Pass->PingPongMode() && BlurSource->Iteration() % 2 == 1 &&
                            Previous != nullptr && Previous != FPassTexture;
    FInputTexture = FPassTexture = Source()->InputPass()->GetOutputTexture();
    if (SecondAxis) return Previous;
  }
  if (FInputTexture != nullptr) return FInputTexture;
  return GetPreviousRenderTexture(AContext);
}

// Radial blur ignores the mode. In ping-pong mode the iteration overrides the set mode: iterations
// 0, 2, … draw horizontally and 1, 3, … vertically.
TContextShader* TBlurMaterial::CurrentPixelShader() const {
  if (FBlurType == TPassBlurType::RadialBlur) return FPixelShader;
  TPassBlurMode Mode = FBlurMode;
  auto* BlurSource = dynamic_cast<TBlurMaterialSource*>(Source());
  auto* Pass = BlurSource != nullptr ? dynamic_cast<TVorlaneRenderPassBlur*>(BlurSource->OwnerPass()) : nullptr;
  if (Pass != nullptr && Pass->PingPongMode()) {
    Mode = BlurSource->Iteration() % 2 == 0 ? TPassBlurMode::Horizontal : TPassBlurMode::Vertical;
  }
  if (FBlurType == TPassBlurType::FastBlur) return Mode == TPassBlurMode::Horizontal ? FFastBlurH : FFastBlurV;
  return Mode == TPassBlurMode::Horizontal ? FGaussBlurH : FGaussBlurV;
}

void TBlurMaterial::DoApply(TContext3D& AContext) {
  AContext.SetShaders(FVertexShader, CurrentPixelShader());
  // The shaders are bound first. The matrix is set only when the context is a TVorlaneContext and
  // the source has an owner pass.
  auto* C = dynamic_cast<TVorlaneContext*>(&AContext);
  TVorlaneRenderPassController* Pass = Source() != nullptr ? Source()->OwnerPass() : nullptr;
  if (C != nullptr && Pass != nullptr) {
    C->SetShaderVariable("ModelViewProjMatrix", Pass->GetCurrentModelViewProjectionMatrix(), true);
  }
  TTexture* Texture = GetInputTexture(&AContext);
  // Outside design time a missing input throws. At design time the draw goes on without an Input
  // binding.
  const bool Designing = Source() != nullptr && Source()->ComponentState().Contains(TComponentStateFlag::csDesigning);
  if (Texture == nullptr && !Designing) throw Exception("blur pass - input texture empty");
  if (Texture != nullptr) AContext.SetShaderVariable("Input", Texture);
  // Exposure travels in the x component of a vector and is set for every blur type.
  const TVector3D Exposure{FExposure, 0, 0, 0};
  AContext.SetShaderVariable("Exposure", std::span<const TVector3D>(&Exposure, 1));
  // For the radial blur, the radius in texture coordinates is four times the amount over each
  // dimension. For example, amount 3 on a 1920×1080 texture gives 12/1920 = 0.00625 and 12/1080 ≈
  // 0.0111. The context size is used without a texture or at amount 0, and a zero size gives
  // radius 0 instead of dividing.
  if (FBlurType == TPassBlurType::RadialBlur) {
    const float B = FBlurAmount * 4;
    float W = static_cast<float>(AContext.Width()), H = static_cast<float>(AContext.Height());
    if (Texture != nullptr && FBlurAmount > 0) {
      W = static_cast<float>(Texture->Width());
      H = static_cast<float>(Texture->Height());
    }
    const TVector3D Radius{W > 0 ? B / W : 0, H > 0 ? B / H : 0, 0, 0};
    AContext.SetShaderVariable("Radius", std::span<const TVector3D>(&Radius, 1));
  } else {
    // For the axis blurs, Width is the texture dimension divided by the amount, e.g. 1920 / 3 =
    // 640. The material's set mode, not the ping-pong axis, picks width or height. With no texture
    // or a zero amount Width stays 32, so nothing is divided by zero.
    float Width = 32;
    if (Texture != nullptr && FBlurAmount > 0) {
      Width = static_cast<float>(FBlurMode == TPassBlurMode::Horizontal ? Texture->Width() : Texture->Height()) /
              FBlurAmount;
    }
    const TVector3D Value{Width, 0, 0, 0};
    AContext.SetShaderVariable("Width", std::span<const TVector3D>(&Value, 1));
  }
}

// ---- TBlurMaterialSource -------------------------------------------------------------------------

TBlurMaterialSource::TBlurMaterialSource(TComponent* AOwner, TVorlaneRenderPassController* AOwnerPass)
    : TVorlaneRenderPassMaterialSource(AOwner, AOwnerPass) {
  // A context reset re-applies the input pass to take its current output texture. The handler
  // captures this, which is why the destructor unsubscribes it.
  FContextResetOvrId = TMessageManager::DefaultManager().SubscribeToMessage<TContextResetMessage>(
      [this](TObject*, const TMessageBase&) { ApplyInputPass(); });
}

TBlurMaterialSource::~TBlurMaterialSource() {
  TMessageManager::DefaultManager().Unsubscribe<TContextResetMessage>(FContextResetOvrId);
}

std::unique_ptr<TMaterial> TBlurMaterialSource::CreateMaterial() {
  // Marks the source as having a material before returning the new material bound to this source.
  SetHasMaterial(true);
  return Create<TBlurMaterial>(this);
}

TBlurMaterial* TBlurMaterialSource::BlurMaterial() const { return dynamic_cast<TBlurMaterial*>(Material()); }

// Does nothing until the material exists.
void TBlurMaterialSource::ApplyInputPass() {
  if (BlurMaterial() == nullptr) return;
  if (InputPass() != nullptr) BlurMaterial()->SetInputFromPass(InputPass()->GetOutputTexture());
  else BlurMaterial()->DropPassTexture();
}

// ---- TVorlaneRenderPassBlur ------------------------------------------------------------------------

TVorlaneRenderPassBlur::TVorlaneRenderPassBlur(TComponent* AOwner, std::string AId)
    : TVorlaneRenderPassController(AOwner, std::move(AId)) {}

TVorlaneRenderPassBlur::~TVorlaneRenderPassBlur() = default;

// Iterations start at 1 and ping-pong mode starts on; SetBlurType changes the count later.
void TVorlaneRenderPassBlur::AfterConstruction() {
  TVorlaneRenderPassController::AfterConstruction();
  SetupScreenRectPass();
  SetIterations(1);
  FPingPongMode = true;
}

void TVorlaneRenderPassBlur::CreateRenderer() {
  SetScreenRectRendererFlags();
  TVorlaneRenderPassController::CreateRenderer();
}

TVorlaneRenderPassMaterialSource* TVorlaneRenderPassBlur::CreateMaterialSource() {
  FSource = CreateOwned<TBlurMaterialSource>(this, this);
  return FSource;
}

TBlurMaterial* TVorlaneRenderPassBlur::Material() const {
  return FSource != nullptr ? FSource->BlurMaterial() : nullptr;
}

TPassBlurType TVorlaneRenderPassBlur::BlurType() const {
  return Material() != nullptr ? Material()->BlurType() : TPassBlurType::RadialBlur;
}

// The material's type is set before SetIterations reads it back, so the count matches the new
// type. Without a material, BlurType reads RadialBlur and the count stays 1.
void TVorlaneRenderPassBlur::SetBlurType(TPassBlurType AValue) {
  if (Material() != nullptr) Material()->SetBlurType(AValue);
  SetIterations(AValue == TPassBlurType::RadialBlur ? 1 : 2);
}

TPassBlurMode TVorlaneRenderPassBlur::BlurMode() const {
  return Material() != nullptr ? Material()->BlurMode() : TPassBlurMode::Horizontal;
}
void TVorlaneRenderPassBlur::SetBlurMode(TPassBlurMode AValue) {
  if (Material() != nullptr) Material()->SetBlurMode(AValue);
}
float TVorlaneRenderPassBlur::BlurAmount() const { return Material() != nullptr ? Material()->BlurAmount() : 0; }
void TVorlaneRenderPassBlur::SetBlurAmount(float AValue) {
  if (Material() != nullptr) Material()->SetBlurAmount(AValue);
}
float TVorlaneRenderPassBlur::Exposure() const { return Material() != nullptr ? Material()->Exposure() : 1; }
void TVorlaneRenderPassBlur::SetExposure(float AValue) {
  if (Material() != nullptr) Material()->SetExposure(AValue);
}

void TVorlaneRenderPassBlur::SetIterations(int AValue) {
  TVorlaneRenderPassController::SetIterations(BlurType() == TPassBlurType::RadialBlur ? 1 : AValue);
}

// In ping-pong mode the result is the renderer's composite texture rather than the pass's output
// texture.
TTexture* TVorlaneRenderPassBlur::GetFinalOutputTexture() const {
  if (FPingPongMode && Renderer() != nullptr) return Renderer()->CompositeTextureTexture();
  return GetOutputTexture();
}

// Self lets the code see that the base class call freed this pass.
void TVorlaneRenderPassBlur::DoBeginSetup(int ACount, TRenderPass* APass) {
  const TGuardedPtr<TVorlaneRenderPassController> Self(this);
  TVorlaneRenderPassController::DoBeginSetup(ACount, APass);
  // The pass's begin-setup handler may have freed it.
  if (Self == nullptr) return;
  TVorlaneContext* C = RendererContext();
  if (C == nullptr || FSource == nullptr || Material() == nullptr) return;
  TMemoryBarrierFlags All;
  // Includes every flag from value 0 up to and including ShaderStorageBarrierBit.
  for (int I = 0; I <= static_cast<int>(TMemoryBarrierFlag::ShaderStorageBarrierBit); ++I) {
    All.Include(static_cast<TMemoryBarrierFlag>(I));
  }
  C->SetMemoryBarrierBits(All);
  BeginScreenRectSetup(C);
  // Stored before the material draws, because CurrentPixelShader and GetInputTexture read it.
  FSource->SetIteration(ACount);
  if (!FPingPongMode) return;
  if (ACount % 2 == 1) {
    // The previous iteration's result, as a copy: the pass renders into its output.
    FSnapshotInput = SnapshotTexture(GetOutputTexture());
    Material()->SetInputTexture(FSnapshotInput);
  } else {
    // The base is the texture last given to the material: the last frame's copy
    // of an iteration is none, and a texture given since replaces the one kept
    // (the one kept may be gone). Without any, the pass blurs the frame's picture.
    TTexture* Given = Material()->InputTexture();
    // Example: after a frame's iteration 1 the material still holds snapshot S. At iteration 0 of
    // the next frame Given equals S, so the kept base texture is used again. A different Given, or
    // null, replaces it.
    if (Given == nullptr || Given != FSnapshotInput) FBaseTexture = Given;
    Material()->SetInputTexture(FBaseTexture);
    if (TFrameBufferObject* Buffer = Renderer()->DefaultFrameBuf()) {
      // Each even iteration starts from a default frame buffer cleared to fully transparent.
      Buffer->Clear(TRenderTarget::Color_0, TAlphaColorF{0, 0, 0, 0}, 1.0f, 0, true);
    }
  }
}

// The screen-rect setup ends before the base class finishes, reversing the order used in
// DoBeginSetup.
void TVorlaneRenderPassBlur::DoEndSetup(int ACount, TRenderPass* APass) {
  EndScreenRectSetup();
  TVorlaneRenderPassController::DoEndSetup(ACount, APass);
}

} // namespace Vorlane
