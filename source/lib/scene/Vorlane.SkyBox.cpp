/*
 * Implements the sky box component: a 500-unit cube that holds six face bitmaps and draws through
 * a sky material source it owns, to which most of its properties forward. Face setters check the
 * bitmap, take its content and raise FDoUpdateCubeMap; Render then uploads the faces into the
 * material's cube map before drawing the cube. The material source is made in Init and remade by
 * SkySource or Render when it is missing, except while the component is being destroyed. ToJSON,
 * FromJSON and the stream and file methods go through TSkyBoxShaderData and replace the material's
 * whole parameter set.
 */
#include "Vorlane.SkyBox.h"

#include "Vorlane.Context.Texturing.h"
#include "Vorlane.Platform.Graphics.h"
#include "Vorlane.Platform.IOUtils.h"
#include "Vorlane.Platform.Json.h"
#include "Vorlane.Platform.Streams.h"
#include "Vorlane.Platform.SysUtils.h"

#include <fmt/format.h>

namespace Vorlane {

// Registers each published property by name. The four colour properties are registered with
// AlphaColorTypeInfo, matching their TAlphaColor getters below.
VORLANE_DEFINE_CLASS(TVorlaneSkyBox, "Vorlane.SkyBox") {
  VORLANE_PROPERTY(Mode);
  VORLANE_PROPERTY(AllowFog);
  VORLANE_PROPERTY(FrontSide);
  VORLANE_PROPERTY(BackSide);
  VORLANE_PROPERTY(TopSide);
  VORLANE_PROPERTY(BottomSide);
  VORLANE_PROPERTY(LeftSide);
  VORLANE_PROPERTY(RightSide);
  VORLANE_PROPERTY(Crescent);
  VORLANE_PROPERTY(CrescentMoon);
  VORLANE_PROPERTY(CrescentOfsX);
  VORLANE_PROPERTY(CrescentOfsY);
  VORLANE_PROPERTY(MoonSurface);
  VORLANE_PROPERTY(DepolarizationFactor);
  VORLANE_PROPERTY(Diffuse, TMemberVisibility::mvPublished, AlphaColorTypeInfo());
  VORLANE_PROPERTY(Emissive, TMemberVisibility::mvPublished, AlphaColorTypeInfo());
  VORLANE_PROPERTY(Luminance);
  VORLANE_PROPERTY(MieCoefficient);
  VORLANE_PROPERTY(MieDirectionalG);
  VORLANE_PROPERTY(MieV);
  VORLANE_PROPERTY(MieZenithLength);
  VORLANE_PROPERTY(MieKCoefficientX);
  VORLANE_PROPERTY(MieKCoefficientY);
  VORLANE_PROPERTY(MieKCoefficientZ);
  VORLANE_PROPERTY(MieKCoefficientW);
  VORLANE_PROPERTY(PrimariesA);
  VORLANE_PROPERTY(PrimariesB);
  VORLANE_PROPERTY(PrimariesC);
  VORLANE_PROPERTY(NumMolecules);
  VORLANE_PROPERTY(Rayleigh);
  VORLANE_PROPERTY(RayleighZenithLength);
  VORLANE_PROPERTY(RefractiveIndex);
  VORLANE_PROPERTY(SunAngularDiameterDegrees);
  VORLANE_PROPERTY(SunIntensityFactor);
  VORLANE_PROPERTY(SunIntensityFalloffSteepness);
  VORLANE_PROPERTY(TonemapWeighting);
  VORLANE_PROPERTY(Turbidity);
  VORLANE_PROPERTY(Inclination);
  VORLANE_PROPERTY(Azimuth);
  VORLANE_PROPERTY(StarDensity);
  VORLANE_PROPERTY(StarProbe);
  VORLANE_PROPERTY(StarSize);
  VORLANE_PROPERTY(StarSpark);
  VORLANE_PROPERTY(StarBrightness);
  VORLANE_PROPERTY(StarColor, TMemberVisibility::mvPublished, AlphaColorTypeInfo());
  VORLANE_PROPERTY(CloudColor, TMemberVisibility::mvPublished, AlphaColorTypeInfo());
  VORLANE_PROPERTY(CloudIterations);
  VORLANE_PROPERTY(CloudFrequency);
  VORLANE_PROPERTY(CloudAmplitude);
  B.Factory([](TComponent* AOwner) -> std::unique_ptr<TObject> { return Create<TVorlaneSkyBox>(AOwner); });
}

namespace {

constexpr const char* CInvalidSize =
    "Invalid skybox texture size! Skybox texture needs to be even and dimension must be a power of 2 (2^x).";

// 256 & 255 is 0, so 256 passes; 384 & 383 is 256, so 384 fails. Zero and negative values fail the
// first test.
bool IsPowerOfTwo(int AValue) { return AValue > 0 && (AValue & (AValue - 1)) == 0; }

} // namespace

TVorlaneSkyBox::TVorlaneSkyBox(TComponent* AOwner) : TVorlaneCube(AOwner) {}

TVorlaneSkyBox::~TVorlaneSkyBox() = default;

// The base Init runs first. CreateTextures must come before MakeMaterialSource so that the face
// loop there sees the slots.
void TVorlaneSkyBox::Init() {
  TVorlaneCube::Init();
  SetHitTest(false);
  SetOpaque(true);
  SetTwoSide(false);
  SetWidth(500);
  SetHeight(500);
  SetDepth(500);
  // A Y scale of -1 mirrors the cube vertically.
  Scale()->SetPoint({1, -1, 1});
  SetFrustumCullingCheck(false);
  CreateTextures();
  MakeMaterialSource();
}

void TVorlaneSkyBox::MakeMaterialSource() {
  // The source is created owned by this component and parented to it. FMaterial keeps a raw
  // pointer to it for SkySource and UpdateCubeMap.
  auto* Source = CreateOwned<TVorlaneSkyBoxMaterialSource>(this);
  Source->SetParent(this);
  Source->SetStored(false);
  FMaterial = Source;
  SetMaterialSource(Source);
  // A source made again takes the faces the sky box holds.
  for (const auto& Face : FTextures)
    if (Face && !Face->IsEmpty()) FDoUpdateCubeMap = true;
}

// The source is recreated on demand, so callers get a reference rather than a null. During
// destruction it throws instead of building a source on a dying component.
TVorlaneSkyBoxMaterialSource& TVorlaneSkyBox::SkySource() const {
  if (!FMaterial) {
    if (ComponentState().Contains(TComponentStateFlag::csDestroying))
      throw Exception("the sky box is being destroyed");
    // const_cast is needed because this const getter fills FMaterial lazily.
    const_cast<TVorlaneSkyBox*>(this)->MakeMaterialSource();
  }
  return *FMaterial;
}

// The faces go first, then the material source is detached, and only then does the base class tear
// down the cube.
void TVorlaneSkyBox::BeforeDestruction() {
  DestroyTextures();
  SetMaterialSource(nullptr);
  TVorlaneCube::BeforeDestruction();
}

TVorlaneSkyBoxMaterial& TVorlaneSkyBox::Sky() const { return *SkySource().SkyMaterial(); }

TVorlaneSkyBoxMode TVorlaneSkyBox::Mode() const { return SkySource().Mode(); }

void TVorlaneSkyBox::SetMode(TVorlaneSkyBoxMode AValue) {
  SkySource().SetMode(AValue);
  // The mesh is rebuilt as static after the source has taken the new mode.
  RebuildMesh(true);
}

bool TVorlaneSkyBox::AllowFog() const { return SkySource().AllowFog(); }
void TVorlaneSkyBox::SetAllowFog(bool AValue) { SkySource().SetAllowFog(AValue); }

void TVorlaneSkyBox::RebuildMesh(bool AIsStatic) { TVorlaneCube::RebuildMesh(AIsStatic); }

// Only empty slots are filled, so calling this again keeps existing faces. Each new bitmap's
// OnChange raises FDoUpdateCubeMap, so editing a face in place also triggers an upload at the next
// Render.
void TVorlaneSkyBox::CreateTextures() {
  for (auto& Texture : FTextures) {
    if (Texture) continue;
    Texture = TVorlaneTextureBitmap::Create();
    Texture->OnChange = [this](TBitmap*) { FDoUpdateCubeMap = true; };
  }
}

void TVorlaneSkyBox::DestroyTextures() {
  for (auto& Texture : FTextures) {
    // Each bitmap moves into Taken, which leaves its slot empty, and is destroyed at the end of
    // its iteration. Afterwards SetTexture returns without storing anything and UpdateCubeMap
    // skips the slot.
    std::unique_ptr<TVorlaneTextureBitmap> Taken = std::move(Texture);
    Texture.reset();
  }
}

TBitmap* TVorlaneSkyBox::GetTexture(TVorlaneCubeMapFace AIndex) const {
  return FTextures[static_cast<std::size_t>(AIndex)].get();
}

void TVorlaneSkyBox::SetTexture(TVorlaneCubeMapFace AIndex, const TBitmap* AValue) {
  // An integer test: a float logarithm misjudges large or odd sizes.
  if (AValue == nullptr || AValue->Width() != AValue->Height() || !IsPowerOfTwo(AValue->Width()))
    throw Exception(CInvalidSize);
  auto& Face = FTextures[static_cast<std::size_t>(AIndex)];
  // An empty slot, as after DestroyTextures, makes the call a silent no-op.
  if (!Face) return;
  // The sky box keeps its own bitmap and takes AValue's content through Assign; the caller's
  // pointer is not stored.
  Face->Assign(AValue);
  FDoUpdateCubeMap = true;
}

// Side names map to cube faces: front is -Z, back +Z, top +Y, bottom -Y, left -X and right +X.
TBitmap* TVorlaneSkyBox::FrontSide() const { return GetTexture(TVorlaneCubeMapFace::NegativeZ); }
void TVorlaneSkyBox::SetFrontSide(TBitmap* AValue) { SetTexture(TVorlaneCubeMapFace::NegativeZ, AValue); }
TBitmap* TVorlaneSkyBox::BackSide() const { return GetTexture(TVorlaneCubeMapFace::PositiveZ); }
void TVorlaneSkyBox::SetBackSide(TBitmap* AValue) { SetTexture(TVorlaneCubeMapFace::PositiveZ, AValue); }
TBitmap* TVorlaneSkyBox::TopSide() const { return GetTexture(TVorlaneCubeMapFace::PositiveY); }
void TVorlaneSkyBox::SetTopSide(TBitmap* AValue) { SetTexture(TVorlaneCubeMapFace::PositiveY, AValue); }
TBitmap* TVorlaneSkyBox::BottomSide() const { return GetTexture(TVorlaneCubeMapFace::NegativeY); }
void TVorlaneSkyBox::SetBottomSide(TBitmap* AValue) { SetTexture(TVorlaneCubeMapFace::NegativeY, AValue); }
TBitmap* TVorlaneSkyBox::LeftSide() const { return GetTexture(TVorlaneCubeMapFace::NegativeX); }
void TVorlaneSkyBox::SetLeftSide(TBitmap* AValue) { SetTexture(TVorlaneCubeMapFace::NegativeX, AValue); }
TBitmap* TVorlaneSkyBox::RightSide() const { return GetTexture(TVorlaneCubeMapFace::PositiveX); }
void TVorlaneSkyBox::SetRightSide(TBitmap* AValue) { SetTexture(TVorlaneCubeMapFace::PositiveX, AValue); }

void TVorlaneSkyBox::LoadCubeMapFacesFromPath(const std::string& APath, const std::string& AFileExt) {
  static constexpr std::pair<const char*, TVorlaneCubeMapFace> CFaces[] = {
      {"negz", TVorlaneCubeMapFace::NegativeZ}, {"posz", TVorlaneCubeMapFace::PositiveZ},
      {"posy", TVorlaneCubeMapFace::PositiveY}, {"negy", TVorlaneCubeMapFace::NegativeY},
      {"negx", TVorlaneCubeMapFace::NegativeX}, {"posx", TVorlaneCubeMapFace::PositiveX}};
  TBitmap Bitmap;
  for (const auto& [Word, Face] : CFaces) {
    // File names are APath, a face word and AFileExt joined as given: "sky_" and ".png" give
    // "sky_negz.png". One bitmap is reused for the six loads, and a failed load or size check
    // stops the loop with the earlier faces already set.
    Bitmap.LoadFromFile(APath + Word + AFileExt);
    SetTexture(Face, &Bitmap);
  }
}

void TVorlaneSkyBox::UpdateCubeMap() {
  // The flag stays set while FMaterial is null, so the upload waits for a source. It is cleared
  // before the upload, so a size mismatch throws once and is not retried until a face changes
  // again.
  if (!FDoUpdateCubeMap || FMaterial == nullptr) return;
  FDoUpdateCubeMap = false;
  TVorlaneTextureBitmap* CubeMap = FMaterial->CubeMap();
  if (CubeMap == nullptr) return;
  int W = 0, H = 0;
  for (int I = 0; I < 6; ++I) {
    TBitmap* Face = FTextures[static_cast<std::size_t>(I)].get();
    if (Face == nullptr) continue;
    // W and H come from the first non-empty face; empty faces are uploaded but are neither checked
    // nor recorded. With widths 512, 512 and 256, the third face throws before its upload, after
    // the first two were uploaded.
    if (W != 0 && Face->Width() != 0 && (Face->Width() != W || Face->Height() != H))
      throw Exception(fmt::format(
          "All cubemap textures must have equal dimensions! (width {} <> {} or height {} <> {})", W, Face->Width(),
          H, Face->Height()));
    CubeMap->UpdateCubeMapFace(static_cast<TVorlaneCubeMapFace>(I), Face);
    if (Face->Width() > 0) {
      W = Face->Width();
      H = Face->Height();
    }
  }
}

void TVorlaneSkyBox::Render() {
  // A missing source is rebuilt here except during destruction. The faces are then uploaded before
  // the cube draws.
  if (!FMaterial && !ComponentState().Contains(TComponentStateFlag::csDestroying)) MakeMaterialSource();
  UpdateCubeMap();
  TVorlaneCube::Render();
}

void TVorlaneSkyBox::SetSize(const TPoint3D& AValue) {
  SetWidth(AValue.X);
  SetHeight(AValue.Y);
  SetDepth(AValue.Z);
  // The parent is notified once, after all three extents are set.
  NotifyParent(Parent());
}

TSkyBoxShaderData TVorlaneSkyBox::GetConfiguration() const { return Sky().ShaderData(); }

void TVorlaneSkyBox::SetConfiguration(const TSkyBoxShaderData& AProps) { Sky().SetShaderData(AProps); }

std::unique_ptr<TJSONObject> TVorlaneSkyBox::ToJSON() const { return GetConfiguration().ToJSON(); }

void TVorlaneSkyBox::FromJSON(const TJSONObject& AJSON) {
  // This starts from style-0 defaults rather than the current configuration, so a member missing
  // from AJSON resets to its default.
  TSkyBoxShaderData Data = TSkyBoxShaderData::Create(0);
  Data.ReadJSON(AJSON);
  // Loaded values reach the GPU: keep them within the ranges the setters keep.
  Data.ClampParameters();
  SetConfiguration(Data);
}

void TVorlaneSkyBox::SaveToStream(TStream& AStream) const { WriteSkyBoxConfiguration(AStream, GetConfiguration()); }

void TVorlaneSkyBox::SaveToFile(const std::string& AFileName) const {
  // Replaced whole or not at all: a full disk leaves the old configuration.
  TMemoryStream Stream;
  SaveToStream(Stream);
  // The span views the memory stream's buffer, which stays alive until the call returns.
  WriteFileAtomically(AFileName, std::span<const std::uint8_t>(Stream.Memory(), std::size_t(Stream.Size())));
}

// The whole parameter set is replaced. If ReadSkyBoxConfiguration throws, SetConfiguration is not
// reached and the sky stays as it was.
void TVorlaneSkyBox::LoadFromStream(TStream& AStream) { SetConfiguration(ReadSkyBoxConfiguration(AStream)); }

void TVorlaneSkyBox::LoadFromFile(const std::string& AFileName) {
  TFileStream Stream(AFileName, fmOpenRead);
  LoadFromStream(Stream);
}

// ---- forwarded sky parameters ----

TAlphaColor TVorlaneSkyBox::Diffuse() const { return Sky().Diffuse().ToAlphaColor(); }
// Colours are converted between the TAlphaColor of the property and the TAlphaColorF held by the
// material.
void TVorlaneSkyBox::SetDiffuse(TAlphaColor AValue) { Sky().SetDiffuse(TAlphaColorF::Create(AValue)); }
TAlphaColor TVorlaneSkyBox::Emissive() const { return Sky().Emissive().ToAlphaColor(); }
void TVorlaneSkyBox::SetEmissive(TAlphaColor AValue) { Sky().SetEmissive(TAlphaColorF::Create(AValue)); }
TAlphaColor TVorlaneSkyBox::StarColor() const { return Sky().StarColor().ToAlphaColor(); }
void TVorlaneSkyBox::SetStarColor(TAlphaColor AValue) { Sky().SetStarColor(TAlphaColorF::Create(AValue)); }
TAlphaColor TVorlaneSkyBox::CloudColor() const { return Sky().CloudColor().ToAlphaColor(); }
void TVorlaneSkyBox::SetCloudColor(TAlphaColor AValue) { Sky().SetCloudColor(TAlphaColorF::Create(AValue)); }
bool TVorlaneSkyBox::Crescent() const { return Sky().Crescent(); }
void TVorlaneSkyBox::SetCrescent(bool AValue) { Sky().SetCrescent(AValue); }
TPointF TVorlaneSkyBox::CrescentOfs() const { return Sky().CrescentOfs(); }
void TVorlaneSkyBox::SetCrescentOfs(TPointF AValue) { Sky().SetCrescentOfs(AValue); }
// Only one axis changes; the other axis is read back from the material first.
void TVorlaneSkyBox::SetCrescentOfsX(float AValue) { Sky().SetCrescentOfs({AValue, CrescentOfs().Y}); }
void TVorlaneSkyBox::SetCrescentOfsY(float AValue) { Sky().SetCrescentOfs({CrescentOfs().X, AValue}); }
TVector3D TVorlaneSkyBox::MieKCoefficient() const { return Sky().MieKCoefficient(); }
void TVorlaneSkyBox::SetMieKCoefficient(TVector3D AValue) { Sky().SetMieKCoefficient(AValue); }

// Index 0 to 3 selects X, Y, Z or W; any other index reads 0.
float TVorlaneSkyBox::GetMieKCoefficient(int AIndex) const {
  const TVector3D V = MieKCoefficient();
  switch (AIndex) {
    case 0: return V.X;
    case 1: return V.Y;
    case 2: return V.Z;
    case 3: return V.W;
    default: return 0;
  }
}

// An index outside 0 to 3 still calls the setter, with the vector unchanged.
void TVorlaneSkyBox::SetMieKCoefficient(int AIndex, float AValue) {
  TVector3D V = MieKCoefficient();
  switch (AIndex) {
    case 0: V.X = AValue; break;
    case 1: V.Y = AValue; break;
    case 2: V.Z = AValue; break;
    case 3: V.W = AValue; break;
    default: break;
  }
  SetMieKCoefficient(V);
}

TPoint3D TVorlaneSkyBox::Primaries() const { return Sky().Primaries(); }
void TVorlaneSkyBox::SetPrimaries(TPoint3D AValue) { Sky().SetPrimaries(AValue); }

float TVorlaneSkyBox::GetPrimaries(int AIndex) const {
  const TPoint3D P = Primaries();
  switch (AIndex) {
    case 0: return P.X;
    case 1: return P.Y;
    case 2: return P.Z;
    default: return 0;
  }
}

// An index outside 0 to 2 still calls the setter, with the point unchanged.
void TVorlaneSkyBox::SetPrimaries(int AIndex, float AValue) {
  TPoint3D P = Primaries();
  switch (AIndex) {
    case 0: P.X = AValue; break;
    case 1: P.Y = AValue; break;
    case 2: P.Z = AValue; break;
    default: break;
  }
  SetPrimaries(P);
}

std::int32_t TVorlaneSkyBox::CloudIterations() const { return Sky().CloudIterations(); }
void TVorlaneSkyBox::SetCloudIterations(std::int32_t AValue) { Sky().SetCloudIterations(AValue); }

// Defines a getter and setter pair that forwards to Sky() for each float parameter name
// VORLANE_SKY_SCALARS applies this macro to.
#define VORLANE_SKY_SCALAR(Name)                                    \
  float TVorlaneSkyBox::Name() const { return Sky().Name(); }       \
  void TVorlaneSkyBox::Set##Name(float AValue) { Sky().Set##Name(AValue); }
VORLANE_SKY_SCALARS(VORLANE_SKY_SCALAR)
#undef VORLANE_SKY_SCALAR

} // namespace Vorlane
