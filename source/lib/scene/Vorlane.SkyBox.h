#pragma once
// TVorlaneSkyBox: the background of a scene, a large cube seen from inside and
// drawn with the sky material: six cube-map faces, the procedural daylight sky
// (the default) or one plain colour. Most properties forward to the material;
// the sky parameters travel as a small JSON configuration.

#include "Vorlane.Cube.h"
#include "Vorlane.Platform.GuardedPtr.h"
#include "Vorlane.SkyBox.Material.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

// The sky's scalar settings, each a property of the sky box that forwards to its sky.
#define VORLANE_SKY_SCALARS(X) \
  X(CrescentMoon) \
  X(MoonSurface) \
  X(DepolarizationFactor) \
  X(Luminance) \
  X(MieCoefficient) \
  X(MieDirectionalG) \
  X(MieV) \
  X(MieZenithLength) \
  X(NumMolecules) \
  X(Rayleigh) \
  X(RayleighZenithLength) \
  X(RefractiveIndex) \
  X(SunAngularDiameterDegrees) \
  X(SunIntensityFactor) \
  X(SunIntensityFalloffSteepness) \
  X(TonemapWeighting) \
  X(Turbidity) \
  X(Inclination) \
  X(Azimuth) \
  X(StarDensity) \
  X(StarProbe) \
  X(StarSize) \
  X(StarSpark) \
  X(StarBrightness) \
  X(CloudFrequency) \
  X(CloudAmplitude)

namespace Vorlane {

class TBitmap;
class TJSONObject;
enum class TVorlaneCubeMapFace : std::uint8_t;
class TStream;
class TVorlaneTextureBitmap;

class TVorlaneSkyBox : public TVorlaneCube {
  VORLANE_CLASS(TVorlaneSkyBox, TVorlaneCube)
public:
  explicit TVorlaneSkyBox(TComponent* AOwner);
  ~TVorlaneSkyBox() override;
  void Init() override;
  void BeforeDestruction() override;

  TVorlaneSkyBoxMaterialSource* SkyMaterialSource() const noexcept { return FMaterial.Get(); }
  TVorlaneSkyBoxMode Mode() const;
  /// Sets the material's mode and rebuilds the box.
  void SetMode(TVorlaneSkyBoxMode AValue);
  bool AllowFog() const;
  void SetAllowFog(bool AValue);

  /// The face bitmap (owned by the sky box).
  TBitmap* GetTexture(TVorlaneCubeMapFace AIndex) const;
  /// Copies a square bitmap whose side is a power of two into the face; anything
  /// else raises "Invalid skybox texture size! Skybox texture needs to be even and
  /// dimension must be a power of 2 (2^x)." and leaves the face as it was.
  void SetTexture(TVorlaneCubeMapFace AIndex, const TBitmap* AValue);
  /// The faces by name (front is -Z, right is +X), as the property tables publish them.
  TBitmap* FrontSide() const;
  void SetFrontSide(TBitmap* AValue);
  TBitmap* BackSide() const;
  void SetBackSide(TBitmap* AValue);
  TBitmap* TopSide() const;
  void SetTopSide(TBitmap* AValue);
  TBitmap* BottomSide() const;
  void SetBottomSide(TBitmap* AValue);
  TBitmap* LeftSide() const;
  void SetLeftSide(TBitmap* AValue);
  TBitmap* RightSide() const;
  void SetRightSide(TBitmap* AValue);
  /// Loads APath + "posx"/"negx"/... + AFileExt into the six faces.
  void LoadCubeMapFacesFromPath(const std::string& APath, const std::string& AFileExt);

  TPoint3D Size() const { return {Width(), Height(), Depth()}; }
  void SetSize(const TPoint3D& AValue);

  /// The material's whole parameter record.
  TSkyBoxShaderData GetConfiguration() const;
  /// Overwrites the material's record unchanged.
  void SetConfiguration(const TSkyBoxShaderData& AProps);
  [[nodiscard]] std::unique_ptr<TJSONObject> ToJSON() const;
  /// Starts from the defaults, reads AJSON and clamps the values to the
  /// parameters' ranges, then takes the result; a failure leaves the
  /// configuration as it was.
  void FromJSON(const TJSONObject& AJSON);
  void SaveToStream(TStream& AStream) const;
  void SaveToFile(const std::string& AFileName) const;
  /// Reads from the stream's position to its end (a byte-order mark is skipped);
  /// bad or truncated text raises and leaves the configuration as it was.
  void LoadFromStream(TStream& AStream);
  void LoadFromFile(const std::string& AFileName);

  // Sky parameters, forwarded to the material (which clamps them).
  TAlphaColor Diffuse() const;
  void SetDiffuse(TAlphaColor AValue);
  TAlphaColor Emissive() const;
  void SetEmissive(TAlphaColor AValue);
  TAlphaColor StarColor() const;
  void SetStarColor(TAlphaColor AValue);
  TAlphaColor CloudColor() const;
  void SetCloudColor(TAlphaColor AValue);
  bool Crescent() const;
  void SetCrescent(bool AValue);
  TPointF CrescentOfs() const;
  void SetCrescentOfs(TPointF AValue);
  float CrescentOfsX() const { return CrescentOfs().X; }
  void SetCrescentOfsX(float AValue);
  float CrescentOfsY() const { return CrescentOfs().Y; }
  void SetCrescentOfsY(float AValue);
  TVector3D MieKCoefficient() const;
  void SetMieKCoefficient(TVector3D AValue);
  /// Component 0..3 of MieKCoefficient; 0 for another index.
  float GetMieKCoefficient(int AIndex) const;
  /// Replaces one component and writes the whole vector back; another index
  /// changes nothing.
  void SetMieKCoefficient(int AIndex, float AValue);
  float MieKCoefficientX() const { return GetMieKCoefficient(0); }
  void SetMieKCoefficientX(float AValue) { SetMieKCoefficient(0, AValue); }
  float MieKCoefficientY() const { return GetMieKCoefficient(1); }
  void SetMieKCoefficientY(float AValue) { SetMieKCoefficient(1, AValue); }
  float MieKCoefficientZ() const { return GetMieKCoefficient(2); }
  void SetMieKCoefficientZ(float AValue) { SetMieKCoefficient(2, AValue); }
  float MieKCoefficientW() const { return GetMieKCoefficient(3); }
  void SetMieKCoefficientW(float AValue) { SetMieKCoefficient(3, AValue); }
  TPoint3D Primaries() const;
  void SetPrimaries(TPoint3D AValue);
  float GetPrimaries(int AIndex) const;
  void SetPrimaries(int AIndex, float AValue);
  float PrimariesA() const { return GetPrimaries(0); }
  void SetPrimariesA(float AValue) { SetPrimaries(0, AValue); }
  float PrimariesB() const { return GetPrimaries(1); }
  void SetPrimariesB(float AValue) { SetPrimaries(1, AValue); }
  float PrimariesC() const { return GetPrimaries(2); }
  void SetPrimariesC(float AValue) { SetPrimaries(2, AValue); }
  std::int32_t CloudIterations() const;
  void SetCloudIterations(std::int32_t AValue);

#define VORLANE_SKY_SCALAR(Name) \
  float Name() const;            \
  void Set##Name(float AValue);
  VORLANE_SKY_SCALARS(VORLANE_SKY_SCALAR)
#undef VORLANE_SKY_SCALAR

  /// The cube's geometry in every mode.
  void RebuildMesh(bool AIsStatic) override;
  /// Uploads changed faces into the material's cube map. Non-empty faces must all
  /// have one size, else "All cubemap textures must have equal dimensions! (width
  /// %d <> %d or height %d <> %d)" is raised; the faces before it stay uploaded
  /// and the next upload waits for the next change of a face.
  virtual void UpdateCubeMap();

protected:
  void Render() override;
  virtual void CreateTextures();
  virtual void DestroyTextures();

private:
  TVorlaneSkyBoxMaterial& Sky() const;
  /// The material source, made anew (with its default settings) when it was
  /// freed: the sky box makes it, but anyone may free it.
  TVorlaneSkyBoxMaterialSource& SkySource() const;
  void MakeMaterialSource();

  bool FDoUpdateCubeMap = false;
  std::array<std::unique_ptr<TVorlaneTextureBitmap>, 6> FTextures;
  // An owned component the sky box makes; reads null once freed.
  TGuardedPtr<TVorlaneSkyBoxMaterialSource> FMaterial;
};

} // namespace Vorlane
