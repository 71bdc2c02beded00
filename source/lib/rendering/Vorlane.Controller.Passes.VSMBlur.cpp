#include "Vorlane.Controller.Passes.VSMBlur.h"

#include "Vorlane.Context.Texturing.h"

namespace Vorlane {

VORLANE_DEFINE_CLASS(TVSMBlurMaterial, "Vorlane.Controller.Passes.VSMBlur") {}
VORLANE_DEFINE_CLASS(TVSMBlurMaterialSource, "Vorlane.Controller.Passes.VSMBlur") {}
VORLANE_DEFINE_CLASS(TVorlaneRenderPassVSMBlur, "Vorlane.Controller.Passes.VSMBlur") {}

TVSMBlurMaterial::TVSMBlurMaterial(TBlurMaterialSource* ASource) : TBlurMaterial(ASource) { SetBlurAmount(5.0f); }

std::unique_ptr<TMaterial> TVSMBlurMaterialSource::CreateMaterial() {
  SetHasMaterial(true);
  return Create<TVSMBlurMaterial>(this);
}

TVorlaneRenderPassVSMBlur::TVorlaneRenderPassVSMBlur(TComponent* AOwner, std::string AId)
    : TVorlaneRenderPassBlur(AOwner, std::move(AId)) {}

void TVorlaneRenderPassVSMBlur::AfterConstruction() {
  TVorlaneRenderPassBlur::AfterConstruction();
  // Before the main pass, so that the material samples this frame's blurred map.
  SetType(TRenderPassType::Pre);
  SetOverwriteViewportSize(true);
  SetViewportSize({1024, 1024});
  SetPingPongMode(true);
  // A one-axis blur: the radial blur runs only once and tone-maps its result,
  // which would change the stored moments.
  SetBlurType(TPassBlurType::FastBlur);
  SetIterations(2);
}

void TVorlaneRenderPassVSMBlur::DoCreateCompositeTexture(TObject*, TPoint ASize, float AScale,
                                                         std::unique_ptr<TVorlaneTextureBitmap>& ATexture) {
  auto Bitmap = TVorlaneTextureBitmap::Create();
  Bitmap->BeginSetup();
  try {
    Bitmap->SetStyle({TTextureStyle::RenderTarget});
    Bitmap->SetSize(ASize.X, ASize.Y);
    Bitmap->SetDataType(TVorlaneTextureDataType::dtHalfFloat);
    Bitmap->SetComponents(TPixelFormatEx::RG16F);
    Bitmap->SetFormat(TPixelFormatEx::RG);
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

TVorlaneRenderPassMaterialSource* TVorlaneRenderPassVSMBlur::CreateMaterialSource() {
  FSource = CreateOwned<TVSMBlurMaterialSource>(this, this);
  return FSource;
}

} // namespace Vorlane
