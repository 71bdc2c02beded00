#pragma once
// The sky box's own material: five fixed programs (cube map, procedural sky,
// blank), one parameter block uploaded whole at every draw, and the cube-map
// texture it samples.

#include "Vorlane.Platform.GuardedPtr.h"
#include "Vorlane.Platform.Materials.h"
#include "Vorlane.SkyBox.ShaderData.h"
#include "Vorlane.SkyBox.Shaders.h"

#include <cstdint>
#include <memory>

namespace Vorlane {

class TContextShader;
class TTexture;
class TVorlaneSkyBoxMaterialSource;
class TVorlaneTextureBitmap;

/// What the sky shows.
enum class TVorlaneSkyBoxMode : std::uint8_t {
  CubeMapSkyBox = 0,     ///< the six face images
  ProceduralSkyBox = 1,  ///< the procedural daylight sky (the default)
  Blank = 2,             ///< the plain diffuse colour
};
VORLANE_ENUM_TYPEINFO(TVorlaneSkyBoxMode, "CubeMapSkyBox", "ProceduralSkyBox", "Blank")

/// The sky material. Each instance registers its five programs under names that
/// carry its identity; setters of the sky parameters clamp to their ranges.
class TVorlaneSkyBoxMaterial : public TCustomMaterial {
  VORLANE_CLASS(TVorlaneSkyBoxMaterial, TCustomMaterial)
public:
  explicit TVorlaneSkyBoxMaterial(TVorlaneSkyBoxMaterialSource* ASource);

  TVorlaneSkyBoxMaterialSource* Source() const noexcept { return FSource; }
  TVorlaneSkyBoxMode Mode() const noexcept { return FMode; }
  void SetMode(TVorlaneSkyBoxMode AValue) noexcept { FMode = AValue; }
  bool AllowFog() const noexcept { return FAllowFog; }
  void SetAllowFog(bool AValue) noexcept { FAllowFog = AValue; }
  /// The cube-map texture sampled in cube-map mode; not owned. With a source,
  /// the texture its bitmap holds now (the bitmap may have dropped or been
  /// handed one since it last reported a change); null for an empty bitmap.
  TTexture* CubeMap() const;
  /// Stores the texture when it differs, and always signals a change.
  void SetCubeMap(TTexture* AValue);

  /// The whole parameter record, including the per-draw members of the last draw.
  const TSkyBoxShaderData& ShaderData() const noexcept { return FShaderData; }
  /// Overwrites the record unchanged, without range checks.
  void SetShaderData(const TSkyBoxShaderData& AValue) noexcept { FShaderData = AValue; }

  // Stored unchanged.
  TAlphaColorF Diffuse() const noexcept { return FShaderData.Diffuse; }
  void SetDiffuse(TAlphaColorF AValue) noexcept { FShaderData.Diffuse = AValue; }
  TAlphaColorF Emissive() const noexcept { return FShaderData.Emissive; }
  void SetEmissive(TAlphaColorF AValue) noexcept { FShaderData.Emissive = AValue; }
  TAlphaColorF StarColor() const noexcept { return FShaderData.StarColor; }
  void SetStarColor(TAlphaColorF AValue) noexcept { FShaderData.StarColor = AValue; }
  TAlphaColorF CloudColor() const noexcept { return FShaderData.CloudColor; }
  void SetCloudColor(TAlphaColorF AValue) noexcept { FShaderData.CloudColor = AValue; }
  TPointF CrescentOfs() const noexcept { return FShaderData.CrescentOfs; }
  void SetCrescentOfs(TPointF AValue) noexcept { FShaderData.CrescentOfs = AValue; }

  /// A crescent is drawn while CrescentMoon is above 0. Writing sets CrescentMoon
  /// to its magnitude, negated for false.
  bool Crescent() const noexcept { return FShaderData.CrescentMoon > 0; }
  void SetCrescent(bool AValue) noexcept;

  // Clamped on write to the range given with each.
  float CrescentMoon() const noexcept { return FShaderData.CrescentMoon; }
  void SetCrescentMoon(float AValue);  ///< 0..1
  float MoonSurface() const noexcept { return FShaderData.MoonSurface; }
  void SetMoonSurface(float AValue);  ///< 0..1
  float DepolarizationFactor() const noexcept { return FShaderData.DepolarizationFactor; }
  void SetDepolarizationFactor(float AValue);  ///< 0..1
  float Luminance() const noexcept { return FShaderData.Luminance; }
  void SetLuminance(float AValue);  ///< 0..10
  float MieCoefficient() const noexcept { return FShaderData.MieCoefficient; }
  void SetMieCoefficient(float AValue);  ///< 0..1
  float MieDirectionalG() const noexcept { return FShaderData.MieDirectionalG; }
  void SetMieDirectionalG(float AValue);  ///< 0..2
  float MieV() const noexcept { return FShaderData.MieV; }
  void SetMieV(float AValue);  ///< 0..10
  float MieZenithLength() const noexcept { return FShaderData.MieZenithLength; }
  void SetMieZenithLength(float AValue);  ///< 0..10000
  TVector3D MieKCoefficient() const noexcept { return FShaderData.MieKCoefficient; }
  void SetMieKCoefficient(TVector3D AValue);  ///< each component 0..1
  TPoint3D Primaries() const noexcept { return FShaderData.Primaries; }
  void SetPrimaries(TPoint3D AValue);  ///< each component 1e-9..1
  float NumMolecules() const noexcept { return FShaderData.NumMolecules; }
  void SetNumMolecules(float AValue);  ///< 100000..the largest single
  float Rayleigh() const noexcept { return FShaderData.Rayleigh; }
  void SetRayleigh(float AValue);  ///< 0..100
  float RayleighZenithLength() const noexcept { return FShaderData.RayleighZenithLength; }
  void SetRayleighZenithLength(float AValue);  ///< 0..10000
  float RefractiveIndex() const noexcept { return FShaderData.RefractiveIndex; }
  void SetRefractiveIndex(float AValue);  ///< 0..2
  float SunAngularDiameterDegrees() const noexcept { return FShaderData.SunAngularDiameterDegrees; }
  void SetSunAngularDiameterDegrees(float AValue);  ///< 0..1
  float SunIntensityFactor() const noexcept { return FShaderData.SunIntensityFactor; }
  void SetSunIntensityFactor(float AValue);  ///< 0..10000
  float SunIntensityFalloffSteepness() const noexcept { return FShaderData.SunIntensityFalloffSteepness; }
  void SetSunIntensityFalloffSteepness(float AValue);  ///< 0..10
  float TonemapWeighting() const noexcept { return FShaderData.TonemapWeighting; }
  void SetTonemapWeighting(float AValue);  ///< 0..100
  float Turbidity() const noexcept { return FShaderData.Turbidity; }
  void SetTurbidity(float AValue);  ///< 0..100
  float Inclination() const noexcept { return FShaderData.Inclination; }
  void SetInclination(float AValue);  ///< -1..1
  float Azimuth() const noexcept { return FShaderData.Azimuth; }
  void SetAzimuth(float AValue);  ///< -1..1
  float StarDensity() const noexcept { return FShaderData.StarDensity; }
  void SetStarDensity(float AValue);  ///< 0..10000
  float StarProbe() const noexcept { return FShaderData.StarProbe; }
  void SetStarProbe(float AValue);  ///< 0..1
  float StarSize() const noexcept { return FShaderData.StarSize; }
  void SetStarSize(float AValue);  ///< 0..100
  float StarSpark() const noexcept { return FShaderData.StarSpark; }
  void SetStarSpark(float AValue);  ///< 0..1
  float StarBrightness() const noexcept { return FShaderData.StarBrightness; }
  void SetStarBrightness(float AValue);  ///< 0..10
  std::int32_t CloudIterations() const noexcept { return FShaderData.CloudIterations; }
  void SetCloudIterations(std::int32_t AValue);  ///< 0..16
  float CloudFrequency() const noexcept { return FShaderData.CloudFrequency; }
  void SetCloudFrequency(float AValue);  ///< 0..1
  float CloudAmplitude() const noexcept { return FShaderData.CloudAmplitude; }
  void SetCloudAmplitude(float AValue);  ///< -10..10

  /// The registered shader of AShader (never null after construction).
  TContextShader* Shader(TSkyBoxShader AShader) const;

protected:
  void DoInitialize() override;
  /// Sets the pair of the mode, fills the per-draw members from the context and
  /// uploads the whole block to the pair's own program.
  void DoApply(TContext3D& AContext) override;

private:
  /// The registered shader of AShader, the one without fog with ANoFog.
  static TContextShader* ShaderOf(TSkyBoxShader AShader, bool ANoFog);

  // The owning source: it frees this material, never before.
  TVorlaneSkyBoxMaterialSource* FSource;
  TVorlaneSkyBoxMode FMode = TVorlaneSkyBoxMode::ProceduralSkyBox;
  // A texture given to a material without source. Weak: its giver may free it.
  TGuardedPtr<TTexture> FCubeMap;
  bool FAllowFog = true;
  TSkyBoxShaderData FShaderData = TSkyBoxShaderData::Create(0);
  // The other shaders of the material are found in the shader registry at each
  // draw (ShaderOf): only the base pair is kept.
};

/// The sky material's source: it creates the material and owns the cube-map
/// bitmap that the sky box uploads its six faces into.
class TVorlaneSkyBoxMaterialSource : public TMaterialSource {
  VORLANE_CLASS(TVorlaneSkyBoxMaterialSource, TMaterialSource)
public:
  explicit TVorlaneSkyBoxMaterialSource(TComponent* AOwner);
  ~TVorlaneSkyBoxMaterialSource() override;
  void Init() override;
  void BeforeDestruction() override;

  TVorlaneSkyBoxMaterial* SkyMaterial() const noexcept;
  TVorlaneSkyBoxMode Mode() const noexcept;
  void SetMode(TVorlaneSkyBoxMode AValue) noexcept;
  bool AllowFog() const noexcept;
  void SetAllowFog(bool AValue) noexcept;
  /// The owned cube-map bitmap; writing copies the given bitmap into it.
  TVorlaneTextureBitmap* CubeMap() const noexcept { return FCubeMap.get(); }
  void SetCubeMap(const TVorlaneTextureBitmap* AValue);
  TAlphaColorF Diffuse() const noexcept;
  void SetDiffuse(TAlphaColorF AValue) noexcept;
  TAlphaColorF Emissive() const noexcept;
  void SetEmissive(TAlphaColorF AValue) noexcept;

  /// Gives the material the cube map's GPU texture (none for an empty bitmap).
  void DoCubeMapChanged();

protected:
  [[nodiscard]] std::unique_ptr<TMaterial> CreateMaterial() override;

private:
  std::unique_ptr<TVorlaneTextureBitmap> FCubeMap;
  int FContextResetId = -1;
};

} // namespace Vorlane
