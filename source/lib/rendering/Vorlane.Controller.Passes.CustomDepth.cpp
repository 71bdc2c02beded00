/*
 * Draws the render list into a half-float depth map before the main picture is made. The pass
 * creates a material source, the source creates the depth material, and DepthMethod reads and
 * writes travel pass, then source, then material, giving dmDefault or doing nothing where a link
 * is missing. On each setup the pass sets the depth states, clears colour and depth to its
 * defaults and installs its view and projection, keeping their product as the texture matrix. The
 * material then picks one of three shader pairs by depth method and uploads the matrices that pair
 * declares.
 */
#include "Vorlane.Controller.Passes.CustomDepth.h"

#include "Vorlane.Context.Buffers.h"
#include "Vorlane.Context.Texturing.h"
#include "Vorlane.Context.h"
#include "Vorlane.Material.Snippets.h"
#include "Vorlane.Renderer.h"
#include "Vorlane.Viewport.h"

namespace Vorlane {

VORLANE_DEFINE_CLASS(TCustomDepthMaterial, "Vorlane.Controller.Passes.CustomDepth") {}
VORLANE_DEFINE_CLASS(TCustomDepthMaterialSource, "Vorlane.Controller.Passes.CustomDepth") {}
// Publishes DepthMethod and DefaultDepth as properties, DefaultDepth with public visibility.
VORLANE_DEFINE_CLASS(TVorlaneRenderPassCustomDepth, "Vorlane.Controller.Passes.CustomDepth") {
  VORLANE_PROPERTY(DepthMethod);
  VORLANE_PROPERTY(DefaultDepth, TMemberVisibility::mvPublic);
}

namespace {

// Every depth program is the common header followed by one snippet body, so all five registered
// sources begin with the same preamble.
std::string Program(TGLSLSnippet ABody) {
  return std::string(GLSLSnippet(TGLSLSnippet::Header)) + std::string(GLSLSnippet(ABody));
}

// Builds a matrix variable at slot AIndex; the eye-space program uses slots 0, 1 and 2 for the
// model-view-projection, model and view matrices.
TContextShaderVariable Matrix(const char* AName, int AIndex) {
  return TContextShaderVariable::Create(AName, TContextShaderVariableKind::Matrix, AIndex, 4);
}

} // namespace

// ---- TCustomDepthMaterial ------------------------------------------------------------------------

TCustomDepthMaterial::TCustomDepthMaterial(TCustomDepthMaterialSource* ASource)
    : TVorlaneRenderPassMaterial(ASource) {}

// Registers three vertex shaders and two pixel shaders. Both z methods share the Z fragment
// shader, and the default method has its own pair. Only the MVZ vertex shader declares ModelMatrix
// and ViewMatrix, which DoApply uploads only for dmModelViewPosZ.
void TCustomDepthMaterial::DoInitialize() {
  FVertexShader = RegisterShader("CustomDepth.fvs", TContextShaderKind::VertexShader,
                                 Program(TGLSLSnippet::PassCustomDepthVertex), {Matrix("ModelViewProjMatrix", 0)});
  FVertexShaderMVZ = RegisterShader(
      "CustomDepthMVZ.fvs", TContextShaderKind::VertexShader, Program(TGLSLSnippet::PassCustomDepthMVZVertex),
      {Matrix("ModelViewProjMatrix", 0), Matrix("ModelMatrix", 1), Matrix("ViewMatrix", 2)});
  FVertexShaderMVPZ = RegisterShader("CustomDepthMVPZ.fvs", TContextShaderKind::VertexShader,
                                     Program(TGLSLSnippet::PassCustomDepthMVPZVertex), {Matrix("ModelViewProjMatrix", 0)});
  FPixelShader = RegisterShader("CustomDepth.fps", TContextShaderKind::PixelShader,
                                Program(TGLSLSnippet::PassCustomDepthFragment), {});
  FPixelShaderZ = RegisterShader("CustomDepthZ.fps", TContextShaderKind::PixelShader,
                                 Program(TGLSLSnippet::PassCustomDepthZFragment), {});
}

void TCustomDepthMaterial::DoApply(TContext3D& AContext) {
  // dmDefault and any other value fall through to the default pair.
  switch (FDepthMethod) {
    case TDepthMethod::dmMVPPosZ: AContext.SetShaders(FVertexShaderMVPZ, FPixelShaderZ); break;
    case TDepthMethod::dmModelViewPosZ: AContext.SetShaders(FVertexShaderMVZ, FPixelShaderZ); break;
    default: AContext.SetShaders(FVertexShader, FPixelShader); break;
  }
  // A context that is not a TVorlaneContext gets the programs only, because the states and
  // matrices below need the framework context.
  auto* C = dynamic_cast<TVorlaneContext*>(&AContext);
  if (C == nullptr) return;
  C->SetContextStates({TContextState::csZTestOn, TContextState::csZWriteOn, TContextState::csFrontFace});
  // The owner pass's current model-view-projection matrix is preferred, so objects are placed with
  // the matrices the pass set up. The context's own matrix is used when the material has no source
  // or the source has no pass.
  const TMatrix3D MVP = Source() != nullptr && Source()->OwnerPass() != nullptr
                            ? Source()->OwnerPass()->GetCurrentModelViewProjectionMatrix()
                            : C->CurrentModelViewProjectionMatrix();
  C->SetShaderVariable("ModelViewProjMatrix", MVP, true);
  // Eye-space z needs the model and camera matrices separately; the other two programs declare
  // only the combined matrix.
  if (FDepthMethod == TDepthMethod::dmModelViewPosZ) {
    C->SetShaderVariable("ModelMatrix", C->CurrentMatrix(), true);
    C->SetShaderVariable("ViewMatrix", C->CurrentCameraMatrix(), true);
  }
}

// ---- TCustomDepthMaterialSource -------------------------------------------------------------------

TCustomDepthMaterialSource::TCustomDepthMaterialSource(TComponent* AOwner, TVorlaneRenderPassController* AOwnerPass)
    : TVorlaneRenderPassMaterialSource(AOwner, AOwnerPass) {}

// Marks the source as having a material before handing it out. The material keeps this source and
// reaches the owner pass through it in DoApply.
std::unique_ptr<TMaterial> TCustomDepthMaterialSource::CreateMaterial() {
  SetHasMaterial(true);
  return Create<TCustomDepthMaterial>(this);
}

// Null until a material exists, or when the material is of another class.
TCustomDepthMaterial* TCustomDepthMaterialSource::DepthMaterial() const {
  return dynamic_cast<TCustomDepthMaterial*>(Material());
}

TDepthMethod TCustomDepthMaterialSource::DepthMethod() const {
  return DepthMaterial() != nullptr ? DepthMaterial()->DepthMethod() : TDepthMethod::dmDefault;
}

// With no material yet the value is dropped, because no other member stores it, so the method must
// be set after the material is created.
void TCustomDepthMaterialSource::SetDepthMethod(TDepthMethod AValue) {
  if (DepthMaterial() != nullptr) DepthMaterial()->SetDepthMethod(AValue);
}

// ---- TVorlaneRenderPassCustomDepth -----------------------------------------------------------------

TVorlaneRenderPassCustomDepth::TVorlaneRenderPassCustomDepth(TComponent* AOwner, std::string AId)
    : TVorlaneRenderPassController(AOwner, std::move(AId)) {}

TVorlaneRenderPassCustomDepth::~TVorlaneRenderPassCustomDepth() = default;

// Runs the inherited step first, then turns the controller into a pre pass that renders the list
// into a frame buffer. The renderer is told to skip render targets, the composite controller,
// emissive blur and global illumination. A clear depth of 1.0 is the far end of the default depth
// range.
void TVorlaneRenderPassCustomDepth::AfterConstruction() {
  TVorlaneRenderPassController::AfterConstruction();
  SetType(TRenderPassType::Pre);
  SetMethod(TRenderPassMethod::RenderListToFBO);
  SetRenderProc(TRenderPassRenderingProc::ListRendering);
  SetRendererFlags({TRendererFlag::IgnoreRenderTargets, TRendererFlag::IgnoreCompositeCtrl,
                    TRendererFlag::IgnoreEmissiveBlur, TRendererFlag::IgnoreGlobalIllum});
  FDefaultColor = 0xFF000000;
  FDefaultDepth = 1.0f;
}

// Keeps the new source in FSource, a guarded pointer that reads null once the source is freed, so
// DepthMethod and SetDepthMethod can reach it. NewMaterialSource is virtual, so derived passes
// supply their own source.
TVorlaneRenderPassMaterialSource* TVorlaneRenderPassCustomDepth::CreateMaterialSource() {
  FSource = NewMaterialSource();
  return FSource;
}

TCustomDepthMaterialSource* TVorlaneRenderPassCustomDepth::NewMaterialSource() {
  // This pass is both the component owner and the owner pass of the source.
  return CreateOwned<TCustomDepthMaterialSource>(this, this);
}

TDepthMethod TVorlaneRenderPassCustomDepth::DepthMethod() const {
  return FSource != nullptr ? FSource->DepthMethod() : TDepthMethod::dmDefault;
}

void TVorlaneRenderPassCustomDepth::SetDepthMethod(TDepthMethod AValue) {
  if (FSource != nullptr) FSource->SetDepthMethod(AValue);
}

void TVorlaneRenderPassCustomDepth::CreateRenderer() {
  TVorlaneRenderPassController::CreateRenderer();
  // After the base creates the renderer, only Color_0 is drawn to, and that target holds the depth
  // map.
  if (Renderer() != nullptr) Renderer()->SetRenderTargets({TRenderTarget::Color_0});
}

// Configures the bitmap between BeginSetup and EndSetup. On an exception EndSetup still runs
// before the rethrow, the bitmap is freed with its unique_ptr, and ATexture is left unchanged. For
// example, AMoments true gives RG16F/RG, and false gives R16F/R. The white border makes lookups
// outside the map read the largest depth. The scale is applied only when the bitmap has a texture.
void CreateDepthMapTexture(TPoint ASize, float AScale, bool AMoments,
                           std::unique_ptr<TVorlaneTextureBitmap>& ATexture) {
  auto Bitmap = TVorlaneTextureBitmap::Create();
  Bitmap->BeginSetup();
  try {
    Bitmap->SetStyle({TTextureStyle::RenderTarget});
    Bitmap->SetSize(ASize.X, ASize.Y);
    Bitmap->SetDataType(TVorlaneTextureDataType::dtHalfFloat);
    Bitmap->SetComponents(AMoments ? TPixelFormatEx::RG16F : TPixelFormatEx::R16F);
    Bitmap->SetFormat(AMoments ? TPixelFormatEx::RG : TPixelFormatEx::R);
    Bitmap->SetMinFilter(TTextureFilter::Linear);
    Bitmap->SetMagFilter(TTextureFilter::Linear);
    Bitmap->SetWrapS(TVorlaneTextureWrap::ClampToBorder);
    Bitmap->SetWrapT(TVorlaneTextureWrap::ClampToBorder);
    Bitmap->SetBorderColor({1, 1, 1, 1});
  } catch (...) {
    Bitmap->EndSetup();
    throw;
  }
  Bitmap->EndSetup();
  if (TTexture* Texture = Bitmap->VorlaneTexture()) Texture->SetTextureScale(AScale);
  ATexture = std::move(Bitmap);
}

void TVorlaneRenderPassCustomDepth::DoCreateCompositeTexture(TObject*, TPoint ASize, float AScale,
                                                             std::unique_ptr<TVorlaneTextureBitmap>& ATexture) {
  // StoresMoments, which is virtual, chooses between one channel and two.
  CreateDepthMapTexture(ASize, AScale, StoresMoments(), ATexture);
}

// Holds a guarded pointer to itself across the inherited step, which runs the user handler. Then
// it sets depth states, clears Color_0 and depth to FDefaultColor and FDefaultDepth with stencil
// 0, and prepares Color_0 before the matrices are installed. Without the clear, depths from the
// previous frame would remain in the map.
void TVorlaneRenderPassCustomDepth::DoBeginSetup(int ACount, TRenderPass* APass) {
  const TGuardedPtr<TVorlaneRenderPassController> Self(this);
  TVorlaneRenderPassController::DoBeginSetup(ACount, APass);
  // The pass's begin-setup handler may have freed it.
  if (Self == nullptr) return;
  TVorlaneContext* C = RendererContext();
  if (C == nullptr) return;
  C->SetContextStates({TContextState::csZTestOn, TContextState::csZWriteOn, TContextState::csFrontFace});
  C->ClearEx({TRenderTarget::Color_0, TRenderTarget::Depth}, FDefaultColor, FDefaultDepth, 0);
  if (TFrameBufferObject* Buffer = C->DefaultFrameBuf()) Buffer->Prepare({TRenderTarget::Color_0});
  SetupMatrices(C);
}

void TVorlaneRenderPassCustomDepth::SetupMatrices(TContext3D* AContext) {
  if (AContext == nullptr) return;
  // The texture matrix is View * Projection, the same product the draws use, so a point maps to
  // the same texel when it is written and when it is looked up.
  const TMatrix3D View = GetViewMatrix(AContext);
  const TMatrix3D Projection = GetProjectionMatrix(AContext);
  SetTextureMatrix(View * Projection);
  AContext->SetCameraMatrix(View);
  // Uses the viewport's angle of view, or 45 degrees when the pass has no viewport.
  AContext->SetCameraAngleOfView(Viewport() != nullptr ? Viewport()->CurrentCameraAngleOfView() : 45.0f);
  // The map is drawn with the projection its texture matrix carries, so that
  // depths written and depths looked up agree.
  AContext->SetProjectionMatrix(Projection);
}

} // namespace Vorlane
