#include "Vorlane.DefTypes.Model.h"

#include "Vorlane.Assets.h"

#include "Vorlane.Platform.NetEncoding.h"
#include "Vorlane.Platform.SysUtils.h"

#include <fmt/format.h>

#include <algorithm>

namespace Vorlane {

VORLANE_DEFINE_CLASS(TModelDef, TMeshDef, "Vorlane.DefTypes") {}

TModelDef::TModelDef(TMeshDef* AOwner, TVorlaneAssetsPackage* APackage)
    : TMeshDef(AOwner), FPackage(APackage), FMetaData(std::make_unique<TModelMetaDef>()) {}

TModelDef::~TModelDef() {
  // Children first: their material references and textures point into the model.
  ClearChildren();
  FMetaData.reset();
  FMaterialMap.clear();
  FOwnedMaterials.clear();
  ClearTextureAssets();
  FLights.clear();
  FCameras.clear();
}

TMaterialDef* TModelDef::AddMaterial(const std::string& AId, std::unique_ptr<TMaterialDef> AMaterial) {
  TMaterialDef* Raw = AMaterial.get();
  // A material that entered itself under this id while it was read is only taken over.
  if (TMaterialDef* Found = FindMaterialById(AId); Found != Raw) {
    if (Found)
      throw EListError(fmt::format("Duplicates not allowed: material \"{}\"", AId));
    FMaterialMap.emplace_back(AId, Raw);
  }
  FOwnedMaterials.push_back(std::move(AMaterial));
  return Raw;
}

void TModelDef::RegisterMaterial(TMaterialDef* AMaterial) {
  if (FindMaterialById(AMaterial->Id()))
    throw EListError(fmt::format("Duplicates not allowed: material \"{}\"", AMaterial->Id()));
  FMaterialMap.emplace_back(AMaterial->Id(), AMaterial);
}

void TModelDef::UnregisterMaterial(TMaterialDef* AMaterial) {
  std::erase_if(FMaterialMap, [&](const auto& AEntry) { return AEntry.second == AMaterial; });
}

TMaterialDef* TModelDef::FindMaterialById(std::string_view AId) const {
  for (const auto& [Id, Material] : FMaterialMap)
    if (Id == AId)
      return Material;
  return nullptr;
}

TLightDef* TModelDef::AddLight(std::unique_ptr<TLightDef> ALight) {
  FHasLights = true;
  FLights.push_back(std::move(ALight));
  return FLights.back().get();
}

TCameraDef* TModelDef::AddCamera(std::unique_ptr<TCameraDef> ACamera) {
  FHasCameras = true;
  FCameras.push_back(std::move(ACamera));
  return FCameras.back().get();
}

TLightDef* TModelDef::GetLight(int AIndex) const {
  return AIndex >= 0 && AIndex < LightCount() ? FLights[static_cast<std::size_t>(AIndex)].get() : nullptr;
}

TCameraDef* TModelDef::GetCamera(int AIndex) const {
  return AIndex >= 0 && AIndex < CameraCount() ? FCameras[static_cast<std::size_t>(AIndex)].get() : nullptr;
}

TLightDef* TModelDef::FindLightById(std::string_view AId) const {
  for (const auto& Light : FLights)
    if (Light->Id() == AId)
      return Light.get();
  return nullptr;
}

TCameraDef* TModelDef::FindCameraById(std::string_view AId) const {
  for (const auto& Camera : FCameras)
    if (Camera->Id() == AId)
      return Camera.get();
  return nullptr;
}

TCustomDef* TModelDef::FindDefById(std::string_view AId) {
  if (Id() == AId)
    return this;
  if (TTransformDef* Child = FindChildById(AId, false))
    return Child;
  if (TLightDef* Light = FindLightById(AId))
    return Light;
  return FindCameraById(AId);
}

namespace {

std::string NormalisedPath(std::string_view APath) {
  std::string Text(APath);
  std::replace(Text.begin(), Text.end(), '/', '\\');
  std::string Result;
  for (std::size_t I = 0; I < Text.size(); ++I) {
    if (Text[I] == '\\' && I + 1 < Text.size() && Text[I + 1] == '\\') {
      Result += '\\';
      ++I;
      continue;
    }
    Result += Text[I];
  }
  return Result;
}

std::string NameAfterLastDelimiter(const std::string& APath) {
  const std::size_t Pos = APath.rfind('\\');
  return Pos == std::string::npos ? APath : APath.substr(Pos + 1);
}

} // namespace

bool TModelDef::TextureAssetExists(const TVorlaneTextureAsset* AAsset) const {
  if (!AAsset)
    return false;
  for (const TVorlaneTextureAsset* Entry : FTextureAssets)
    if (Entry == AAsset)
      return true;
  for (const TVorlaneTextureAsset* Entry : FTextureAssets)
    if (Entry->OriginalFilename() == AAsset->OriginalFilename())
      return true;
  for (const TVorlaneTextureAsset* Entry : FTextureAssets)
    if (Entry->Filename() == AAsset->Filename())
      return true;
  return false;
}

void TModelDef::RegisterTextureAsset(TVorlaneTextureAsset* AAsset) {
  if (!TextureAssetExists(AAsset))
    FTextureAssets.push_back(AAsset);
}

TVorlaneTextureAsset* TModelDef::TryGetTextureAsset(const TVorlaneTextureAsset* AAsset) const {
  if (!AAsset)
    return nullptr;
  for (TVorlaneTextureAsset* Entry : FTextureAssets)
    if (Entry == AAsset)
      return Entry;
  const std::string Original = NormalisedPath(AAsset->OriginalFilename());
  for (TVorlaneTextureAsset* Entry : FTextureAssets)
    if (NormalisedPath(Entry->OriginalFilename()) == Original)
      return Entry;
  const std::string Name = NameAfterLastDelimiter(NormalisedPath(AAsset->Filename()));
  for (TVorlaneTextureAsset* Entry : FTextureAssets)
    if (NameAfterLastDelimiter(NormalisedPath(Entry->Filename())) == Name)
      return Entry;
  return nullptr;
}

TVorlaneTextureAsset* TModelDef::AdoptTextureAsset(std::unique_ptr<TVorlaneTextureAsset> AAsset) {
  AAsset->SetIsStandalone(true);
  FOwnedTextureAssets.push_back(std::move(AAsset));
  return FOwnedTextureAssets.back().get();
}

void TModelDef::ClearTextureAssets() {
  FTextureAssets.clear();
  FOwnedTextureAssets.clear();
}

void TModelDef::AddLateResolve(TCustomDef* ADef, const TJSONObject& AValue) {
  if (FLateResolveList)
    FLateResolveList->emplace_back(ADef, &AValue);
}

std::unique_ptr<TJSONObject> TModelDef::ToJSON() const {
  auto R = TMeshDef::ToJSON();
  R->AddPair("Filename", TNetEncoding::URL.Encode(FFilename));
  auto& Materials = R->AddPair("Materials", std::make_unique<TJSONArray>());
  for (const auto& Material : FOwnedMaterials)
    Materials.Add(Material->ToJSON());
  if (FHasLights) {
    auto& Array = R->AddPair("Lights", std::make_unique<TJSONArray>());
    for (const auto& Light : FLights)
      Array.Add(Light->ToJSON());
  }
  if (FHasCameras) {
    auto& Array = R->AddPair("Cameras", std::make_unique<TJSONArray>());
    for (const auto& Camera : FCameras)
      Array.Add(Camera->ToJSON());
  }
  R->AddPair("MetaData", FMetaData->ToJSON());
  return R;
}

void TModelDef::FromJSON(const TJSONObject& AValue) {
  std::vector<std::pair<TCustomDef*, const TJSONObject*>> LateResolve;
  FLateResolveList = &LateResolve;
  struct TReset {
    TModelDef* Model;
    ~TReset() { Model->FLateResolveList = nullptr; }
  } Reset{this};

  // A file names the path it was saved under; the loader's real path wins, so that
  // relative textures resolve against the folder the model is actually in.
  if (FFilename.empty())
    FFilename = TNetEncoding::URL.Decode(ReadJSONText(AValue, "Filename", {}));
  if (const TJSONArray* Array = RequireJSONArray(AValue, "Materials"))
    for (const auto& Element : *Array) {
      const TJSONObject& Object = RequireJSONObject(*Element);
      auto Material = std::make_unique<TMaterialDef>(this);
      TMaterialDef* Raw = Material.get();
      Material->FromJSON(this, Object); // registers itself under its id
      FOwnedMaterials.push_back(std::move(Material));
      AddLateResolve(Raw, Object);
    }
  TMeshDef::FromJSON(this, AValue);
  if (const TJSONArray* Array = RequireJSONArray(AValue, "Lights"))
    for (const auto& Element : *Array) {
      const TJSONObject& Object = RequireJSONObject(*Element);
      TLightDef* Light = AddLight(std::make_unique<TLightDef>(this));
      Light->FromJSON(this, Object);
      AddLateResolve(Light, Object);
    }
  if (const TJSONArray* Array = RequireJSONArray(AValue, "Cameras"))
    for (const auto& Element : *Array) {
      const TJSONObject& Object = RequireJSONObject(*Element);
      TCameraDef* Camera = AddCamera(std::make_unique<TCameraDef>(this));
      Camera->FromJSON(this, Object);
      AddLateResolve(Camera, Object);
    }
  if (!FMetaData)
    FMetaData = std::make_unique<TModelMetaDef>();
  if (const TJSONValue* Meta = AValue.GetValue("MetaData"))
    FMetaData->FromJSON(this, Meta->AsObject());
  for (const auto& [Def, Object] : LateResolve)
    Def->LateResolveFromJSON(this, *Object);
}

std::unique_ptr<TModelDef> ReadModelDefFromJSON(std::string_view AText) {
  const std::unique_ptr<TJSONValue> Root = ParseJSON(AText);
  auto Model = std::make_unique<TModelDef>();
  Model->FromJSON(Root->AsObject());
  return Model;
}

} // namespace Vorlane
