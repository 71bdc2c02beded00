#pragma once
// Material, texture and shader definitions, and a mesh's reference to its material.

#include "Vorlane.DefTypes.Base.h"
#include "Vorlane.DefTypes.Utils.h"
#include "Vorlane.Context.Texturing.h"

#include "Vorlane.Platform.GuardedPtr.h"

#include <memory>
#include <vector>

namespace Vorlane {

class TVorlaneTextureAsset;
class TBitmap;

// The texture assets stand above the definitions: the definitions name them, and
// what they do with them (reading, writing, freeing, finding) is defined with the
// asset classes in assets/Vorlane.Assets.Definitions.cpp.

/// Frees a texture asset that a definition or a model owns.
struct TTextureAssetDeleter {
  TTextureAssetDeleter() noexcept = default;
  TTextureAssetDeleter(std::default_delete<TVorlaneTextureAsset>) noexcept {}
  void operator()(TVorlaneTextureAsset* AAsset) const noexcept;
};
using TOwnedTextureAsset = std::unique_ptr<TVorlaneTextureAsset, TTextureAssetDeleter>;

enum class TMaterialDefKind : std::uint8_t {
  mkDefault, mkColor, mkLambert, mkPhong, mkBlinnPhong, mkNormalMap, mkBumpMap, mkLayered,
  mkVertexColor, mkCustom, mkPBR
};
enum class TVorlaneShadingModel : std::uint8_t { smLambert, smPhong, smBlinnPhong, smPBR };
enum class TColorChannelDef : std::uint8_t {
  Diffuse, Ambient, Emissive, Specular, Normal, Opacity, Reflection, Refraction, Environment,
  Lightmap, Displacement, Metalness, Roughness, AO, HeightMap
};
// TVorlaneTextureWrap and its names (TextureWrapToString, StringToTextureWrap) are the
// rendering context's (Vorlane.Context.Texturing.h), so that definitions and textures
// can meet in one translation unit.

/// A placeholder entry of a material's shader list.
class TShaderDef : public TCustomDef {
  VORLANE_CLASS(TShaderDef, TCustomDef)
protected:
  std::int64_t InstanceSize() const override { return sizeof(*this); }
};

/// One colour channel of a material bound to a texture asset, with its sampling settings.
class TTextureDef : public TCustomDef {
  VORLANE_CLASS(TTextureDef, TCustomDef)
  TTextureDef(TMaterialDef* AMaterial, TColorChannelDef AChannel, TVorlaneTextureAsset* AAsset,
              bool AIsAssetOwner);
  ~TTextureDef() override;

  TMaterialDef* Material() const noexcept { return FMaterial.Get(); }
  TColorChannelDef Channel() const noexcept { return FChannel; }
  void SetChannel(TColorChannelDef AValue) noexcept { FChannel = AValue; }
  TTextureFlippings Flipping() const noexcept { return FFlipping; }
  void SetFlipping(TTextureFlippings AValue) noexcept { FFlipping = AValue; }
  TVorlaneTextureWrap WrapS() const noexcept { return FWrapS; }
  void SetWrapS(TVorlaneTextureWrap AValue) noexcept { FWrapS = AValue; }
  TVorlaneTextureWrap WrapT() const noexcept { return FWrapT; }
  void SetWrapT(TVorlaneTextureWrap AValue) noexcept { FWrapT = AValue; }
  bool IsAssetOwner() const noexcept { return FIsAssetOwner; }
  TVorlaneTextureAsset* GetAssetRef() const noexcept { return FAssetRef.Get(); }
  /// Registers the asset with the material's model. An asset this definition owns
  /// becomes standalone and is freed by the model, or without a model by the material
  /// (once, however many of its textures own it), or without either by the definition.
  /// A package group's asset is never owned: it stays its group's.
  void SetAssetRef(TVorlaneTextureAsset* AValue);

  /// The asset's bitmap with this definition's flips applied, or a clone (which the
  /// caller owns alone) when ADoClone is set or the asset is a cached standalone one.
  /// Null without an asset.
  std::shared_ptr<TBitmap> GetAssetBitmapInstance(bool ADoClone);

  TVorlaneAssetsPackage* GetAssetsPackage() const override;
  [[nodiscard]] std::unique_ptr<TJSONObject> ToJSON() const override;
  void FromJSON(TModelDef* AModel, const TJSONObject& AValue) override;

protected:
  std::int64_t InstanceSize() const override { return sizeof(*this); }

private:
  void ReadAsset(TModelDef* AModel, const TJSONObject& AAsset);
  void Refer(TVorlaneTextureAsset* AValue);

  // The material that holds this texture (or none), set by its AddTexture (one made for
  // another material names the one that holds it). Weak: until it is added, the texture
  // names the material it was made for, which its caller may free first.
  friend class TMaterialDef;
  TGuardedPtr<TMaterialDef> FMaterial;
  TColorChannelDef FChannel;
  bool FIsAssetOwner;
  // Owned by this definition, its material or its model when FIsAssetOwner; else
  // another texture's or a package group's. Whoever frees the asset, it reads null.
  TGuardedPtr<TVorlaneTextureAsset> FAssetRef;
  // An owned asset of a definition without material and model (a model or a material
  // frees the owned assets of its textures itself).
  TOwnedTextureAsset FOwnedAsset;
  TTextureFlippings FFlipping{TTextureFlipping::Vertical};
  TVorlaneTextureWrap FWrapS = TVorlaneTextureWrap::Repeated;
  TVorlaneTextureWrap FWrapT = TVorlaneTextureWrap::Repeated;
};

/// How a surface of the model looks, independently of any renderer.
class TMaterialDef : public TCustomDef {
  VORLANE_CLASS(TMaterialDef, TCustomDef)
  /// Does not register with the model: TModelDef::AddMaterial does that and owns it.
  explicit TMaterialDef(TModelDef* AModel, std::string AId = {});
  ~TMaterialDef() override;

  TModelDef* GetModel() const noexcept { return FModel; }

  TMaterialDefKind Kind = TMaterialDefKind::mkDefault;
  TVorlaneShadingModel ShadingModel = TVorlaneShadingModel::smLambert;
  bool UseTexturing = true;
  bool UseTexture0 = true;
  bool UseLighting = true;
  bool UseVertexColor = false;
  bool UseSpecular = false;
  TAlphaColorF Diffuse{0.75f, 0.75f, 0.75f, 1};
  TAlphaColorF Ambient{0.35f, 0.35f, 0.35f, 1};
  TAlphaColorF Emissive{0, 0, 0, 1};
  TAlphaColorF Specular{0.15f, 0.15f, 0.15f, 1};
  float SpecPow = 0.5f;
  TAlphaColorF ReflectionColor{1, 1, 1, 1};
  float ReflectionPower = 0;
  bool UseReflection = false;
  TAlphaColorF RefractionColor{1, 1, 1, 1};
  float RefractionPower = 0;
  bool UseRefraction = false;
  float Metallic = 1;
  float Roughness = 1;
  float AO = 1;
  bool UseClipping = false;
  TAlphaColorF Clipping{0, 0, 0, 0};
  bool UseAlphaCutoff = false;
  float AlphaCutoff = 0;
  bool UseOpacity = false;
  float Opacity = 1;
  bool DoubleSided = false;

  using TTextures = std::vector<std::unique_ptr<TTextureDef>>;
  using TShaders = std::vector<std::unique_ptr<TShaderDef>>;
  using TMaterials = std::vector<std::unique_ptr<TMaterialDef>>;
  /// Null until the first entry.
  const TTextures* Textures() const noexcept { return FTextures.get(); }
  const TShaders* Shaders() const noexcept { return FShaders.get(); }
  const TMaterials* Materials() const noexcept { return FMaterials.get(); }

  /// Appends ATexDef, which names this material from then on, whichever it was made
  /// for. An asset it owned alone goes to this material (or its model); one that the
  /// material it was made for keeps stays there, and the texture only shows it.
  TTextureDef* AddTexture(std::unique_ptr<TTextureDef> ATexDef);
  TTextureDef* AddTexture(TColorChannelDef AChannel, TVorlaneTextureAsset* AAsset, bool AIsAssetOwner);
  /// The first texture of the channel, or null.
  TTextureDef* GetTexture(TColorChannelDef AChannel) const;
  bool TextureChannelExists(TColorChannelDef AChannel) const { return GetTexture(AChannel) != nullptr; }
  /// Keeps AAsset alive as long as the material, once however many of its textures
  /// hand it over; the owner of assets of textures whose material has no model.
  TVorlaneTextureAsset* TakeOverTextureAsset(TVorlaneTextureAsset* AAsset);
  /// Only a layered material takes sub-materials.
  virtual TMaterialDef* AddLayeredMaterial(std::unique_ptr<TMaterialDef> AMaterial);
  virtual void ClearLayeredMaterials();

  std::int64_t GetSize() const override;
  [[nodiscard]] std::unique_ptr<TJSONObject> ToJSON() const override;
  void FromJSON(TModelDef* AModel, const TJSONObject& AValue) override;
  /// The textures, the shader entries and the sub-materials.
  void Walk(const TDefWalk& AWalk) override;

protected:
  std::int64_t InstanceSize() const override { return sizeof(*this); }

private:
  // Not owned; watched: the model's free listener clears it when the model goes first.
  // Written only by the model (TModelDef::WatchMaterial), for the model the material is
  // made for and again for the one whose AddMaterial takes it.
  friend class TModelDef;
  TModelDef* FModel;
  // Before the textures, so it outlives them.
  std::vector<TOwnedTextureAsset> FOwnedAssets;
  std::unique_ptr<TTextures> FTextures;
  std::unique_ptr<TShaders> FShaders;
  std::unique_ptr<TMaterials> FMaterials;
};

/// A mesh's material, by id, with the resolved definition.
class TMaterialRefDef : public TRefDef<TMaterialDef> {
  VORLANE_CLASS(TMaterialRefDef, TCustomDef)
  [[nodiscard]] std::unique_ptr<TJSONObject> ToJSON() const override;
  bool LateResolveFromJSON(TModelDef* AModel, const TJSONObject& AValue) override;

protected:
  std::int64_t InstanceSize() const override { return sizeof(*this); }
};

} // namespace Vorlane
