/*
 * Registers the sky box's shaders with the global shader manager, each pixel shader in a fog and a
 * no-fog variant. At each draw it looks up the vertex and pixel pair for the mode and the fog
 * state, fills the parameter block from the context, and pushes it to the current program. The
 * source owns the cube-map bitmap and forwards mode, fog and colours to its material. Changes to
 * the bitmap and context-reset messages hand the bitmap's texture to the material. Parameter
 * setters clamp each value to its SkyRanges entry.
 */
#include "Vorlane.SkyBox.Material.h"

#include <cmath>
#include <limits>

#include "Vorlane.Context.h"
#include "Vorlane.Context.Shader.h"
#include "Vorlane.Context.Texturing.h"
#include "Vorlane.Platform.Messaging.h"
#include "Vorlane.Platform.Shaders.h"
#include "Vorlane.Utils.Math.h"

namespace Vorlane {

// The material registers no properties; the source exposes Mode, AllowFog, Diffuse and Emissive
// and supplies the factory.
VORLANE_DEFINE_CLASS(TVorlaneSkyBoxMaterial, "Vorlane.SkyBox") {}
VORLANE_DEFINE_CLASS(TVorlaneSkyBoxMaterialSource, "Vorlane.SkyBox") {
  VORLANE_PROPERTY(Mode);
  VORLANE_PROPERTY(AllowFog);
  VORLANE_PROPERTY(Diffuse);
  VORLANE_PROPERTY(Emissive);
  B.Factory([](TComponent* AOwner) -> std::unique_ptr<TObject> {
    return Create<TVorlaneSkyBoxMaterialSource>(AOwner);
  });
}

namespace {

float Clamp(float AValue, TSkyRange ARange) { return ClampToRange(AValue, ARange); }

// The no-fog variant's name has "-nofog" inserted before the last dot, e.g. "a.b" becomes
// "a-nofog.b".
std::string RegisteredName(TSkyBoxShader AShader, bool ANoFog) {
  std::string Name = SkyBoxShaderName(AShader);
  if (ANoFog) Name.insert(Name.rfind('.'), "-nofog");
  return Name;
}

// Only the two vertex enumerators map to the vertex kind. FindShader looks up by name and kind, so
// this must agree with the kind each shader was registered under.
TContextShaderKind KindOf(TSkyBoxShader AShader) {
  return AShader == TSkyBoxShader::CubeMapVertex || AShader == TSkyBoxShader::ProceduralVertex
             ? TContextShaderKind::VertexShader
             : TContextShaderKind::PixelShader;
}

TContextShader* Register(TSkyBoxShader AShader, TContextShaderKind AKind, TContextShaderVariables AVariables = {},
                         bool ANoFog = false) {
  // The source text is built with fog unless ANoFog, and it is passed both as text and as the GLSL
  // byte span.
  const std::string Text = SkyBoxShaderSource(AShader, !ANoFog);
  const std::string Name = RegisteredName(AShader, ANoFog);
  const std::span<const std::uint8_t> Code(reinterpret_cast<const std::uint8_t*>(Text.data()), Text.size());
  return TShaderManager::RegisterShaderFromData(
      Name, AKind, Text, {TContextShaderSource::Create(TContextShaderArch::GLSL, Code, std::move(AVariables))});
}

}  // namespace

TVorlaneSkyBoxMaterial::TVorlaneSkyBoxMaterial(TVorlaneSkyBoxMaterialSource* ASource) : FSource(ASource) {}

void TVorlaneSkyBoxMaterial::DoInitialize() {
  // Every sky box draws with the same shaders and programs: a sky box made
  // anew (a project opened again) links nothing more.
  FVertexShader = Register(TSkyBoxShader::CubeMapVertex, TContextShaderKind::VertexShader);
  Register(TSkyBoxShader::ProceduralVertex, TContextShaderKind::VertexShader);
  // The cube-map sampler sits at slot 0 on the pixel stage. Both cube-map pixel variants declare
  // it, and DoApply binds it by the same name.
  TContextShaderVariable CubeMap = TContextShaderVariable::Create("CubeMap", TContextShaderVariableKind::Texture, 0, 0);
  CubeMap.ShaderKind = TContextShaderKind::PixelShader;
  FPixelShader = Register(TSkyBoxShader::CubeMapPixel, TContextShaderKind::PixelShader, {CubeMap});
  Register(TSkyBoxShader::ProceduralPixel, TContextShaderKind::PixelShader);
  Register(TSkyBoxShader::BlankPixel, TContextShaderKind::PixelShader);
  Register(TSkyBoxShader::CubeMapPixel, TContextShaderKind::PixelShader, {CubeMap}, true);
  Register(TSkyBoxShader::ProceduralPixel, TContextShaderKind::PixelShader, {}, true);
  Register(TSkyBoxShader::BlankPixel, TContextShaderKind::PixelShader, {}, true);
}

// Found anew on each call by registered name and kind, so ANoFog alone selects the variant.
TContextShader* TVorlaneSkyBoxMaterial::ShaderOf(TSkyBoxShader AShader, bool ANoFog) {
  // The registry keeps every shader it was given for the process.
  return TShaderManager::FindShader(RegisteredName(AShader, ANoFog), KindOf(AShader));
}

TContextShader* TVorlaneSkyBoxMaterial::Shader(TSkyBoxShader AShader) const { return ShaderOf(AShader, false); }

void TVorlaneSkyBoxMaterial::DoApply(TContext3D& AContext) {
  auto* Ctx = dynamic_cast<TVorlaneContext*>(&AContext);
  // Without fog the programs that leave it out draw the same picture.
  const bool NoFog = Ctx != nullptr && !(FAllowFog && Ctx->Fog().Enabled);
  TContextShader* VS = ShaderOf(TSkyBoxShader::CubeMapVertex, false);
  TContextShader* PS = ShaderOf(TSkyBoxShader::CubeMapPixel, NoFog);
  // The cube-map pair is the default. The procedural and blank modes share the procedural vertex
  // shader and differ only in the pixel shader.
  if (FMode == TVorlaneSkyBoxMode::ProceduralSkyBox) {
    VS = ShaderOf(TSkyBoxShader::ProceduralVertex, false);
    PS = ShaderOf(TSkyBoxShader::ProceduralPixel, NoFog);
  } else if (FMode == TVorlaneSkyBoxMode::Blank) {
    VS = ShaderOf(TSkyBoxShader::ProceduralVertex, false);
    PS = ShaderOf(TSkyBoxShader::BlankPixel, NoFog);
  }
  AContext.SetShaders(VS, PS);
  // For a context that is not a TVorlaneContext, the shaders are set but no parameters are filled
  // or uploaded.
  if (Ctx == nullptr) return;

  FShaderData.ModelViewProjMatrix = Ctx->CurrentModelViewProjectionMatrix();
  FShaderData.ModelMatrix = Ctx->CurrentMatrix();
  FShaderData.ViewMatrix = Ctx->CurrentCameraMatrix();
  FShaderData.ProjMatrix = Ctx->CurrentProjectionMatrix();
  // Resolution carries the context size in x and y, and TimeInfo is zeroed on every draw.
  FShaderData.Resolution = {float(Ctx->Width()), float(Ctx->Height()), 0, 0};
  FShaderData.TimeInfo = {0, 0, 0, 0};
  if (FMode == TVorlaneSkyBoxMode::CubeMapSkyBox) {
    // Bound only in cube-map mode; CubeMap() may give null when the bitmap is empty.
    Ctx->SetShaderVariable("CubeMap", CubeMap());
  }
  const TPoint3D Eye = FShaderData.ViewMatrix.EyePosition();
  FShaderData.EyePos = {Eye.X, Eye.Y, Eye.Z, 1};
  const TVorlaneFogSettings& Fog = Ctx->Fog();
  // Bit 0 carries the enabled flag, ORed with the fog mode. For example, enabled with mode 2 gives
  // 3, disabled with mode 2 gives 2, and FAllowFog false gives 0 whatever the fog.
  FShaderData.FogMode = FAllowFog ? ((Fog.Enabled ? 1 : 0) | Fog.Mode) : 0;
  FShaderData.FogDensity = Fog.Density;
  // Fog start is kept within 0.01..1000 and fog end within 1..100000, e.g. a start of 0 is sent as
  // 0.01.
  FShaderData.FogStart = ClampSingle(Fog.FogStart, 0.01f, 1000);
  FShaderData.FogEnd = ClampSingle(Fog.FogEnd, 1, 100000);
  FShaderData.FogColor = Fog.Color;

  TShaderProgram* Program = TVorlaneContext::GetCurrentProgram();
  // With no current program, the block is filled but not uploaded.
  if (Program == nullptr) return;
  // The program serves every sky box: the block it pushes is this one's from
  // here on (only the sky's own programs are touched).
  Program->RegisterUniformBuffer("SkyBoxShaderData", &FShaderData, sizeof FShaderData);
  // Registering first makes the push carry this material's values for this draw.
  Program->PushUniformBuffers();
}

TTexture* TVorlaneSkyBoxMaterial::CubeMap() const {
  // When the source has a bitmap, it decides alone: an empty bitmap gives null even if FCubeMap is
  // set. FCubeMap is read only without a source or a bitmap.
  if (TVorlaneTextureBitmap* Bitmap = FSource != nullptr ? FSource->CubeMap() : nullptr)
    return Bitmap->IsEmpty() ? nullptr : Bitmap->Texture();
  return FCubeMap;
}

void TVorlaneSkyBoxMaterial::SetCubeMap(TTexture* AValue) {
  // DoChange runs even when the same texture is given again.
  if (FCubeMap != AValue) FCubeMap = AValue;
  DoChange();
}

void TVorlaneSkyBoxMaterial::SetCrescent(bool AValue) noexcept {
  // Only the sign is changed. For example, 0.4 with false becomes -0.4 and true restores 0.4,
  // while 0 stays 0 and so reads as false either way.
  const float Magnitude = std::fabs(FShaderData.CrescentMoon);
  FShaderData.CrescentMoon = AValue ? Magnitude : -Magnitude;
}

void TVorlaneSkyBoxMaterial::SetCrescentMoon(float AValue) {
  // Each clamping setter passes its value through its SkyRanges entry before storing it in the
  // parameter block.
  FShaderData.CrescentMoon = Clamp(AValue, SkyRanges::CrescentMoon);
}
void TVorlaneSkyBoxMaterial::SetMoonSurface(float AValue) {
  FShaderData.MoonSurface = Clamp(AValue, SkyRanges::MoonSurface);
}
void TVorlaneSkyBoxMaterial::SetDepolarizationFactor(float AValue) {
  FShaderData.DepolarizationFactor = Clamp(AValue, SkyRanges::DepolarizationFactor);
}
void TVorlaneSkyBoxMaterial::SetLuminance(float AValue) { FShaderData.Luminance = Clamp(AValue, SkyRanges::Luminance); }
void TVorlaneSkyBoxMaterial::SetMieCoefficient(float AValue) {
  FShaderData.MieCoefficient = Clamp(AValue, SkyRanges::MieCoefficient);
}
void TVorlaneSkyBoxMaterial::SetMieDirectionalG(float AValue) {
  FShaderData.MieDirectionalG = Clamp(AValue, SkyRanges::MieDirectionalG);
}
void TVorlaneSkyBoxMaterial::SetMieV(float AValue) { FShaderData.MieV = Clamp(AValue, SkyRanges::MieV); }
void TVorlaneSkyBoxMaterial::SetMieZenithLength(float AValue) {
  FShaderData.MieZenithLength = Clamp(AValue, SkyRanges::MieZenithLength);
}
void TVorlaneSkyBoxMaterial::SetMieKCoefficient(TVector3D AValue) {
  // All four components, W included, are clamped separately against the same range.
  FShaderData.MieKCoefficient = {
      Clamp(AValue.X, SkyRanges::MieKCoefficient), Clamp(AValue.Y, SkyRanges::MieKCoefficient),
      Clamp(AValue.Z, SkyRanges::MieKCoefficient), Clamp(AValue.W, SkyRanges::MieKCoefficient)};
}
void TVorlaneSkyBoxMaterial::SetPrimaries(TPoint3D AValue) {
  FShaderData.Primaries = {Clamp(AValue.X, SkyRanges::Primaries), Clamp(AValue.Y, SkyRanges::Primaries),
                           Clamp(AValue.Z, SkyRanges::Primaries)};
}
void TVorlaneSkyBoxMaterial::SetNumMolecules(float AValue) {
  FShaderData.NumMolecules = Clamp(AValue, SkyRanges::NumMolecules);
}
void TVorlaneSkyBoxMaterial::SetRayleigh(float AValue) { FShaderData.Rayleigh = Clamp(AValue, SkyRanges::Rayleigh); }
void TVorlaneSkyBoxMaterial::SetRayleighZenithLength(float AValue) {
  FShaderData.RayleighZenithLength = Clamp(AValue, SkyRanges::RayleighZenithLength);
}
void TVorlaneSkyBoxMaterial::SetRefractiveIndex(float AValue) {
  FShaderData.RefractiveIndex = Clamp(AValue, SkyRanges::RefractiveIndex);
}
void TVorlaneSkyBoxMaterial::SetSunAngularDiameterDegrees(float AValue) {
  FShaderData.SunAngularDiameterDegrees = Clamp(AValue, SkyRanges::SunAngularDiameterDegrees);
}
void TVorlaneSkyBoxMaterial::SetSunIntensityFactor(float AValue) {
  FShaderData.SunIntensityFactor = Clamp(AValue, SkyRanges::SunIntensityFactor);
}
void TVorlaneSkyBoxMaterial::SetSunIntensityFalloffSteepness(float AValue) {
  FShaderData.SunIntensityFalloffSteepness = Clamp(AValue, SkyRanges::SunIntensityFalloffSteepness);
}
void TVorlaneSkyBoxMaterial::SetTonemapWeighting(float AValue) {
  FShaderData.TonemapWeighting = Clamp(AValue, SkyRanges::TonemapWeighting);
}
void TVorlaneSkyBoxMaterial::SetTurbidity(float AValue) { FShaderData.Turbidity = Clamp(AValue, SkyRanges::Turbidity); }
void TVorlaneSkyBoxMaterial::SetInclination(float AValue) {
  FShaderData.Inclination = Clamp(AValue, SkyRanges::Inclination);
}
void TVorlaneSkyBoxMaterial::SetAzimuth(float AValue) { FShaderData.Azimuth = Clamp(AValue, SkyRanges::Azimuth); }
void TVorlaneSkyBoxMaterial::SetStarDensity(float AValue) {
  FShaderData.StarDensity = Clamp(AValue, SkyRanges::StarDensity);
}
void TVorlaneSkyBoxMaterial::SetStarProbe(float AValue) { FShaderData.StarProbe = Clamp(AValue, SkyRanges::StarProbe); }
void TVorlaneSkyBoxMaterial::SetStarSize(float AValue) { FShaderData.StarSize = Clamp(AValue, SkyRanges::StarSize); }
void TVorlaneSkyBoxMaterial::SetStarSpark(float AValue) { FShaderData.StarSpark = Clamp(AValue, SkyRanges::StarSpark); }
void TVorlaneSkyBoxMaterial::SetStarBrightness(float AValue) {
  FShaderData.StarBrightness = Clamp(AValue, SkyRanges::StarBrightness);
}
void TVorlaneSkyBoxMaterial::SetCloudIterations(std::int32_t AValue) {
  // The integer count is clamped between separate minimum and maximum constants instead of a float
  // range.
  FShaderData.CloudIterations = ClampInteger(AValue, SkyRanges::CloudIterationsMin, SkyRanges::CloudIterationsMax);
}
void TVorlaneSkyBoxMaterial::SetCloudFrequency(float AValue) {
  FShaderData.CloudFrequency = Clamp(AValue, SkyRanges::CloudFrequency);
}
void TVorlaneSkyBoxMaterial::SetCloudAmplitude(float AValue) {
  FShaderData.CloudAmplitude = Clamp(AValue, SkyRanges::CloudAmplitude);
}

// ---- TVorlaneSkyBoxMaterialSource ----

TVorlaneSkyBoxMaterialSource::TVorlaneSkyBoxMaterialSource(TComponent* AOwner) : TMaterialSource(AOwner) {}

TVorlaneSkyBoxMaterialSource::~TVorlaneSkyBoxMaterialSource() = default;

// The bitmap is made a cube map between BeginSetup and EndSetup. OnChange is attached only after
// that, so from then on every bitmap change reaches DoCubeMapChanged.
void TVorlaneSkyBoxMaterialSource::Init() {
  TMaterialSource::Init();
  FCubeMap = TVorlaneTextureBitmap::Create();
  FCubeMap->BeginSetup();
  FCubeMap->SetKind(TVorlaneTextureKind::CubeMap);
  FCubeMap->EndSetup();
  FCubeMap->OnChange = [this](TBitmap*) { DoCubeMapChanged(); };
  // After a context reset the bitmap's texture is fetched again and handed to the material; the id
  // is kept for the unsubscribe.
  FContextResetId = TMessageManager::DefaultManager().SubscribeToMessage<TContextResetMessage>(
      [this](TObject*, const TMessageBase&) { DoCubeMapChanged(); });
}

void TVorlaneSkyBoxMaterialSource::BeforeDestruction() {
  // Unsubscribing comes first so that no reset message reaches a source being torn down. The
  // material's cube map is cleared before the bitmap it came from is freed.
  if (FContextResetId >= 0)
    TMessageManager::DefaultManager().Unsubscribe<TContextResetMessage>(FContextResetId);
  FContextResetId = -1;
  if (auto* Material = SkyMaterial()) Material->SetCubeMap(nullptr);
  FCubeMap.reset();
  TMaterialSource::BeforeDestruction();
}

std::unique_ptr<TMaterial> TVorlaneSkyBoxMaterialSource::CreateMaterial() {
  // The material is given this source, so its CubeMap() reads the source's bitmap.
  return std::make_unique<TVorlaneSkyBoxMaterial>(this);
}

TVorlaneSkyBoxMaterial* TVorlaneSkyBoxMaterialSource::SkyMaterial() const noexcept {
  // The cast relies on Material() being the object CreateMaterial made. The accessors below
  // dereference it unchecked, so they need the material to exist.
  return static_cast<TVorlaneSkyBoxMaterial*>(Material());
}

TVorlaneSkyBoxMode TVorlaneSkyBoxMaterialSource::Mode() const noexcept { return SkyMaterial()->Mode(); }
void TVorlaneSkyBoxMaterialSource::SetMode(TVorlaneSkyBoxMode AValue) noexcept { SkyMaterial()->SetMode(AValue); }
bool TVorlaneSkyBoxMaterialSource::AllowFog() const noexcept { return SkyMaterial()->AllowFog(); }
void TVorlaneSkyBoxMaterialSource::SetAllowFog(bool AValue) noexcept { SkyMaterial()->SetAllowFog(AValue); }
TAlphaColorF TVorlaneSkyBoxMaterialSource::Diffuse() const noexcept { return SkyMaterial()->Diffuse(); }
void TVorlaneSkyBoxMaterialSource::SetDiffuse(TAlphaColorF AValue) noexcept { SkyMaterial()->SetDiffuse(AValue); }
TAlphaColorF TVorlaneSkyBoxMaterialSource::Emissive() const noexcept { return SkyMaterial()->Emissive(); }
void TVorlaneSkyBoxMaterialSource::SetEmissive(TAlphaColorF AValue) noexcept { SkyMaterial()->SetEmissive(AValue); }

void TVorlaneSkyBoxMaterialSource::SetCubeMap(const TVorlaneTextureBitmap* AValue) {
  // The given bitmap is copied into the owned one and not kept; a null argument, or no owned
  // bitmap, leaves everything as it is.
  if (FCubeMap && AValue) FCubeMap->Assign(AValue);
}

void TVorlaneSkyBoxMaterialSource::DoCubeMapChanged() {
  auto* Material = SkyMaterial();
  // Returns early without a material, or once BeforeDestruction has freed the bitmap.
  if (Material == nullptr || !FCubeMap) return;
  Material->SetCubeMap(FCubeMap->IsEmpty() ? nullptr : FCubeMap->Texture());
}

} // namespace Vorlane
