#pragma once
// The root of a model's definition tree, as far as meshes, materials, lights and
// cameras need it: the material map, light and camera lists, the texture-asset
// registry, the lookup of definitions by id and the late-resolve pass of a read.

#include "Vorlane.DefTypes.Lights.h"
#include "Vorlane.DefTypes.Materials.h"
#include "Vorlane.DefTypes.Mesh.h"
#include "Vorlane.DefTypes.Meta.h"

#include "Vorlane.Assets.h"

#include <memory>
#include <utility>
#include <vector>

namespace Vorlane {

class TVorlaneAsset;
class TVorlaneTextureAsset;
class TVorlaneAssetsPackage;

class TModelDef : public TMeshDef {
  VORLANE_CLASS
  explicit TModelDef(TMeshDef* AOwner = nullptr, TVorlaneAssetsPackage* APackage = nullptr);
  ~TModelDef() override;

  TVorlaneAssetsPackage* Package() const noexcept { return FPackage; }
  void SetPackage(TVorlaneAssetsPackage* AValue) noexcept { FPackage = AValue; }
  TVorlaneAsset* Asset() const noexcept { return FAsset; }
  void SetAsset(TVorlaneAsset* AValue) noexcept { FAsset = AValue; }
  const std::string& Filename() const noexcept { return FFilename; }
  void SetFilename(std::string AValue) { FFilename = std::move(AValue); }
  TModelMetaDef& MetaData() noexcept { return *FMetaData; }

  // Materials: the model owns its top-level materials; layered sub-materials with an
  // id are found here too but belong to their parent material.
  /// Takes AMaterial; an id already present raises EListError.
  TMaterialDef* AddMaterial(const std::string& AId, std::unique_ptr<TMaterialDef> AMaterial);
  /// Enters a material that belongs elsewhere (or is being read) under its id.
  void RegisterMaterial(TMaterialDef* AMaterial);
  void UnregisterMaterial(TMaterialDef* AMaterial);
  TMaterialDef* GetMaterial(std::string_view AId) const { return FindMaterialById(AId); }
  TMaterialDef* FindMaterialById(std::string_view AId) const;
  int MaterialCount() const noexcept { return static_cast<int>(FOwnedMaterials.size()); }

  TLightDef* AddLight(std::unique_ptr<TLightDef> ALight);
  TCameraDef* AddCamera(std::unique_ptr<TCameraDef> ACamera);
  TLightDef* GetLight(int AIndex) const;
  TCameraDef* GetCamera(int AIndex) const;
  int LightCount() const noexcept { return static_cast<int>(FLights.size()); }
  int CameraCount() const noexcept { return static_cast<int>(FCameras.size()); }
  TLightDef* FindLightById(std::string_view AId) const;
  TCameraDef* FindCameraById(std::string_view AId) const;
  /// The model itself, then the transform tree, lights and cameras.
  virtual TCustomDef* FindDefById(std::string_view AId);

  // Texture assets used by the model's textures. Standalone ones belong to the model.
  bool TextureAssetExists(const TVorlaneTextureAsset* AAsset) const;
  void RegisterTextureAsset(TVorlaneTextureAsset* AAsset);
  TVorlaneTextureAsset* TryGetTextureAsset(const TVorlaneTextureAsset* AAsset) const;
  /// The model keeps AAsset alive (until ClearTextureAssets or its destruction).
  TVorlaneTextureAsset* AdoptTextureAsset(std::unique_ptr<TVorlaneTextureAsset> AAsset);
  void ClearTextureAssets();
  const std::vector<TVorlaneTextureAsset*>& TextureAssets() const noexcept { return FTextureAssets; }

  /// Enters a definition for the late-resolve pass; only while FromJSON runs.
  void AddLateResolve(TCustomDef* ADef, const TJSONObject& AValue);

  [[nodiscard]] std::unique_ptr<TJSONObject> ToJSON() const override;
  using TMeshDef::FromJSON;
  /// Reads a whole model. A failure leaves what was read before it in the model; the
  /// loaders drop such a model, so no half-built tree reaches anyone.
  virtual void FromJSON(const TJSONObject& AValue);

protected:
  std::int64_t InstanceSize() const override { return sizeof(*this); }

private:
  TVorlaneAssetsPackage* FPackage = nullptr;
  TVorlaneAsset* FAsset = nullptr;
  std::string FFilename;
  std::vector<std::pair<std::string, TMaterialDef*>> FMaterialMap;
  std::vector<std::unique_ptr<TMaterialDef>> FOwnedMaterials;
  std::vector<std::unique_ptr<TLightDef>> FLights;
  std::vector<std::unique_ptr<TCameraDef>> FCameras;
  bool FHasLights = false;
  bool FHasCameras = false;
  std::vector<TVorlaneTextureAsset*> FTextureAssets;
  std::vector<std::unique_ptr<TVorlaneTextureAsset>> FOwnedTextureAssets;
  std::vector<std::pair<TCustomDef*, const TJSONObject*>>* FLateResolveList = nullptr;
  std::unique_ptr<TModelMetaDef> FMetaData;
};

/// Reads a whole model from JSON text. Raises EJsonParseError for malformed text and
/// the readers' errors for a malformed model; only a completely read model is returned.
[[nodiscard]] std::unique_ptr<TModelDef> ReadModelDefFromJSON(std::string_view AText);

} // namespace Vorlane
