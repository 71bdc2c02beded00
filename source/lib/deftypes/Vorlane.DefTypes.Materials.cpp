/*
 * Reads and writes materials, textures, shader entries and material references as JSON, and keeps
 * the ownership links between materials, their textures and assets, their sub-materials and the
 * model's material map. A material registers with its model's map by id when it is read, and its
 * destructor unregisters its direct layers and itself. AddTexture and AddLayeredMaterial re-home
 * textures and layers that were made elsewhere. A material reference finds its material by id in
 * LateResolveFromJSON, after the reading pass.
 */
#include "Vorlane.DefTypes.Materials.h"

#include "Vorlane.DefTypes.Model.h"

#include "Vorlane.Platform.Format.h"
#include "Vorlane.Platform.Graphics.h"
#include "Vorlane.Platform.IOUtils.h"

#include <fmt/format.h>

namespace Vorlane {

VORLANE_DEFINE_CLASS(TShaderDef, TCustomDef, "Vorlane.DefTypes") {}
VORLANE_DEFINE_CLASS(TTextureDef, TCustomDef, "Vorlane.DefTypes") {}
VORLANE_DEFINE_CLASS(TMaterialDef, TCustomDef, "Vorlane.DefTypes") {}
VORLANE_DEFINE_CLASS(TMaterialRefDef, TCustomDef, "Vorlane.DefTypes") {}

namespace {

std::unique_ptr<TJSONNumber> Single(float AValue) { return TCustomDef::SingleToJSON(AValue); }

float ReadSingle(const TJSONObject& AValue, std::string_view AKey, float ADefault) {
  return TCustomDef::ReadJSONSingle(AValue, AKey, ADefault);
}

} // namespace

// TextureWrapToString and StringToTextureWrap are defined with the enumeration,
// by the rendering context.

// ---- TTextureDef

TTextureDef::TTextureDef(TMaterialDef* AMaterial, TColorChannelDef AChannel, TVorlaneTextureAsset* AAsset,
                         bool AIsAssetOwner)
    : FMaterial(AMaterial), FChannel(AChannel), FIsAssetOwner(AIsAssetOwner) {
  // FMaterial and FIsAssetOwner are already set here, and SetAssetRef depends on both: it
  // registers the asset with the material's model and decides who owns it.
  SetAssetRef(AAsset);
}

// The destructor and SetAssetRef watch the asset and are defined with the asset classes.

TVorlaneAssetsPackage* TTextureDef::GetAssetsPackage() const {
  // A missing material throws, while a material without a model gives a null package.
  if (!FMaterial)
    throw Exception("failed to get package - material of TTextureDef not assigned");
  return FMaterial->GetModel() ? FMaterial->GetModel()->Package() : nullptr;
}

void TTextureDef::FromJSON(TModelDef* AModel, const TJSONObject& AValue) {
  TCustomDef::FromJSON(AModel, AValue);
  // The channel is read as an ordinal bounded by the first channel (Diffuse, 0) and the last
  // (HeightMap).
  FChannel = static_cast<TColorChannelDef>(
      ReadJSONOrdinal(AValue, "Channel", 0, static_cast<int>(TColorChannelDef::HeightMap)));
  const std::string Flipping = ReadJSONText(AValue, "Flipping", {});
  // A missing or empty "Flipping" gives no flips at all, not the Vertical flip a new texture
  // starts with.
  FFlipping = Flipping.empty() ? TTextureFlippings{} : StrToTextureFlipping(Flipping);
  // An absent or empty wrap keeps the current value, which is Repeated for a new texture.
  if (const std::string Wrap = ReadJSONText(AValue, "WrapS", {}); !Wrap.empty())
    FWrapS = StringToTextureWrap(Wrap);
  if (const std::string Wrap = ReadJSONText(AValue, "WrapT", {}); !Wrap.empty())
    FWrapT = StringToTextureWrap(Wrap);
  // Only an object value is read as the asset; anything else leaves the asset reference unchanged.
  if (const TJSONValue* Asset = AValue.GetValue("Asset"); Asset && Asset->IsObject())
    ReadAsset(AModel, Asset->AsObject());
}

// ---- TMaterialDef

TMaterialDef::TMaterialDef(TModelDef* AModel, std::string AId) : FModel(nullptr) {
  // FModel stays null here; only WatchMaterial writes it.
  SetId(std::move(AId));
  if (AModel)
    AModel->WatchMaterial(this);
}

TMaterialDef::~TMaterialDef() {
  // The model's map does not own its materials: whoever frees one (also a reader that
  // failed half-way) must not leave the map pointing at it or at its sub-materials.
  ClearLayeredMaterials();
  // FModel is null when the model was freed first, because its free listener clears it, so a model
  // that is gone is never called.
  if (FModel) {
    FModel->RemoveFreeListener(this);
    FModel->UnregisterMaterial(this);
  }
}

TTextureDef* TMaterialDef::AddTexture(std::unique_ptr<TTextureDef> ATexDef) {
  // A texture that already names this material is appended without any change of ownership.
  if (ATexDef && ATexDef->FMaterial != this) {
    // The material it was made for may be gone already: it is never read.
    ATexDef->FMaterial = this;
    // FOwnedAsset is released without freeing the asset. SetAssetRef is then called with
    // FIsAssetOwner still set, so this material's model, or without a model the material itself,
    // frees the asset from now on.
    if (TVorlaneTextureAsset* Asset = ATexDef->GetAssetRef(); Asset && ATexDef->FOwnedAsset) {
      // Made without a material, it owned its asset alone: this side takes it over.
      ATexDef->FOwnedAsset.release();
      ATexDef->SetAssetRef(Asset);
    } else if (Asset) {
      // The other material or its model frees the asset: this texture only shows it.
      ATexDef->FIsAssetOwner = false;
      ATexDef->SetAssetRef(Asset);
    }
  }
  // The list is created lazily, so Textures() stays null until the first entry.
  if (!FTextures)
    FTextures = std::make_unique<TTextures>();
  FTextures->push_back(std::move(ATexDef));
  // Each texture lives on the heap, so the returned pointer survives later growth of the vector.
  return FTextures->back().get();
}

TTextureDef* TMaterialDef::AddTexture(TColorChannelDef AChannel, TVorlaneTextureAsset* AAsset, bool AIsAssetOwner) {
  return AddTexture(std::make_unique<TTextureDef>(this, AChannel, AAsset, AIsAssetOwner));
}

TTextureDef* TMaterialDef::GetTexture(TColorChannelDef AChannel) const {
  if (FTextures)
    for (const auto& Texture : *FTextures)
      if (Texture->Channel() == AChannel)
        return Texture.get();
  return nullptr;
}

TVorlaneTextureAsset* TMaterialDef::TakeOverTextureAsset(TVorlaneTextureAsset* AAsset) {
  if (!AAsset)
    return nullptr;
  // A second hand-over of the same asset adds no entry, so the asset is freed only once.
  for (const auto& Owned : FOwnedAssets)
    if (Owned.get() == AAsset)
      return AAsset;
  FOwnedAssets.emplace_back(AAsset);
  return AAsset;
}

TMaterialDef* TMaterialDef::AddLayeredMaterial(std::unique_ptr<TMaterialDef> AMaterial) {
  // FromJSON passes null on purpose to reach this error for a material that is not layered.
  if (Kind != TMaterialDefKind::mkLayered)
    throw Exception("cannot add submaterial to none layered material - set \"<TMaterialDef>.Kind\" at first "
                    "to \"TMaterialDefKind.Layered\"");
  // A material that is this one or holds it at any depth would own itself: nothing
  // would free the two, and every write would recurse without end.
  if (AMaterial) {
    // Holds calls itself through its first parameter. For example, adding layer L to material M,
    // where L's layers include M: Holds(L) fails at L itself, then recurses into M and returns
    // true.
    const auto Holds = [this](const auto& ASelf, const TMaterialDef& AOuter) -> bool {
      if (&AOuter == this)
        return true;
      if (const auto* Layers = AOuter.Materials())
        for (const auto& Layer : *Layers)
          if (Layer && ASelf(ASelf, *Layer))
            return true;
      return false;
    };
    if (Holds(Holds, *AMaterial))
      RaiseLoop(*AMaterial, *this);
  }
  if (!FMaterials)
    FMaterials = std::make_unique<TMaterials>();
  // A layer made for another model (or none) answers this material's model from now
  // on, with its own layers: it leaves the former model's map and is watched by this
  // one's, as the layers of a material the model adopts are.
  const auto Join = [this](const auto& ASelf, TMaterialDef* ALayer) -> void {
    // A layer already in this model is left alone, but its own layers are still visited.
    if (ALayer->FModel != FModel) {
      if (TModelDef* Former = ALayer->FModel) {
        Former->RemoveFreeListener(ALayer);
        Former->UnregisterMaterial(ALayer);
        // The old link is cleared before WatchMaterial writes the new one; without a model here,
        // the layer is left with none.
        ALayer->FModel = nullptr;
      }
      if (FModel)
        FModel->WatchMaterial(ALayer);
    }
    if (const auto* Layers = ALayer->Materials())
      for (const auto& Layer : *Layers)
        ASelf(ASelf, Layer.get());
  };
  if (AMaterial)
    Join(Join, AMaterial.get());
  FMaterials->push_back(std::move(AMaterial));
  return FMaterials->back().get();
}

void TMaterialDef::ClearLayeredMaterials() {
  // Only the direct layers leave the map here. Deeper layers unregister themselves when reset
  // frees them, since each destructor runs this method again.
  if (FModel && FMaterials)
    for (const auto& Sub : *FMaterials)
      FModel->UnregisterMaterial(Sub.get());
  FMaterials.reset();
}

void TMaterialDef::Walk(const TDefWalk& AWalk) {
  // Only this material's own parts are visited; the parts of a sub-material are not.
  if (!AWalk.OnPart)
    return;
  if (FTextures)
    for (const auto& Texture : *FTextures)
      AWalk.OnPart(*Texture);
  if (FShaders)
    for (const auto& Shader : *FShaders)
      AWalk.OnPart(*Shader);
  if (FMaterials)
    for (const auto& Sub : *FMaterials)
      AWalk.OnPart(*Sub);
}

// Each list adds its vector's size plus each entry's GetSize, so sub-materials count recursively.
std::int64_t TMaterialDef::GetSize() const {
  std::int64_t Size = TCustomDef::GetSize();
  if (FTextures) {
    Size += sizeof(TTextures);
    for (const auto& Entry : *FTextures)
      Size += Entry->GetSize();
  }
  if (FShaders) {
    Size += sizeof(TShaders);
    for (const auto& Entry : *FShaders)
      Size += Entry->GetSize();
  }
  if (FMaterials) {
    Size += sizeof(TMaterials);
    for (const auto& Entry : *FMaterials)
      Size += Entry->GetSize();
  }
  return Size;
}

std::unique_ptr<TJSONObject> TMaterialDef::ToJSON() const {
  auto R = TCustomDef::ToJSON();
  // A material outside any model names no model.
  R->AddPair("Model", FModel ? FModel->Id() : std::string());
  R->AddPair("Kind", static_cast<int>(Kind));
  // The shading fields are written only for mkCustom, and FromJSON reads them only for that kind.
  if (Kind == TMaterialDefKind::mkCustom) {
    R->AddPair("ShadingModel", static_cast<int>(ShadingModel));
    R->AddPair("UseTexturing", UseTexturing);
    R->AddPair("UseTexture0", UseTexture0);
    R->AddPair("UseLighting", UseLighting);
    R->AddPair("UseVertexColor", UseVertexColor);
    R->AddPair("UseSpecular", UseSpecular);
  }
  R->AddPair("UseOpacity", UseOpacity);
  R->AddPair("Opacity", Single(Opacity));
  R->AddPair("DoubleSided", DoubleSided);
  R->AddPair("Diffuse", AlphaColorFToStr(Diffuse));
  R->AddPair("Ambient", AlphaColorFToStr(Ambient));
  R->AddPair("Emissive", AlphaColorFToStr(Emissive));
  R->AddPair("Specular", AlphaColorFToStr(Specular));
  R->AddPair("SpecPow", Single(SpecPow));
  R->AddPair("ReflectionColor", AlphaColorFToStr(ReflectionColor));
  R->AddPair("ReflectionPower", Single(ReflectionPower));
  R->AddPair("UseReflection", UseReflection);
  R->AddPair("RefractionColor", AlphaColorFToStr(RefractionColor));
  R->AddPair("RefractionPower", Single(RefractionPower));
  R->AddPair("UseRefraction", UseRefraction);
  R->AddPair("Metallic", Single(Metallic));
  R->AddPair("Roughness", Single(Roughness));
  R->AddPair("AO", Single(AO));
  R->AddPair("UseClipping", UseClipping);
  R->AddPair("Clipping", AlphaColorFToStr(Clipping));
  R->AddPair("UseAlphaCutoff", UseAlphaCutoff);
  R->AddPair("AlphaCutoff", Single(AlphaCutoff));
  if (FTextures) {
    auto& Array = R->AddPair("Textures", std::make_unique<TJSONArray>());
    for (const auto& Entry : *FTextures)
      Array.Add(Entry->ToJSON());
  }
  if (FShaders) {
    auto& Array = R->AddPair("Shaders", std::make_unique<TJSONArray>());
    for (const auto& Entry : *FShaders)
      Array.Add(Entry->ToJSON());
  }
  if (FMaterials) {
    auto& Array = R->AddPair("Materials", std::make_unique<TJSONArray>());
    for (const auto& Entry : *FMaterials)
      Array.Add(Entry->ToJSON());
  }
  return R;
}

void TMaterialDef::FromJSON(TModelDef* AModel, const TJSONObject& AValue) {
  TCustomDef::FromJSON(AModel, AValue);
  // The base FromJSON has read the id by now; a material without an id stays out of the model's
  // map.
  if (FModel && !Id().empty())
    FModel->RegisterMaterial(this);
  Kind = static_cast<TMaterialDefKind>(ReadJSONOrdinal(AValue, "Kind", 0, static_cast<int>(TMaterialDefKind::mkPBR)));
  if (Kind == TMaterialDefKind::mkCustom) {
    ShadingModel = static_cast<TVorlaneShadingModel>(
        ReadJSONOrdinal(AValue, "ShadingModel", 0, static_cast<int>(TVorlaneShadingModel::smPBR)));
    // An absent flag reads false, not the true that UseTexturing, UseTexture0 and UseLighting
    // start with.
    UseTexturing = ReadJSONBool(AValue, "UseTexturing", false);
    UseTexture0 = ReadJSONBool(AValue, "UseTexture0", false);
    UseLighting = ReadJSONBool(AValue, "UseLighting", false);
    UseVertexColor = ReadJSONBool(AValue, "UseVertexColor", false);
    UseSpecular = ReadJSONBool(AValue, "UseSpecular", false);
  }
  UseOpacity = ReadJSONBool(AValue, "UseOpacity", false);
  Opacity = ReadSingle(AValue, "Opacity", 1.0f);
  DoubleSided = ReadJSONBool(AValue, "DoubleSided", false);
  Diffuse = ReadJSONColor(AValue, "Diffuse", Diffuse);
  Ambient = ReadJSONColor(AValue, "Ambient", Ambient);
  Emissive = ReadJSONColor(AValue, "Emissive", Emissive);
  Specular = ReadJSONColor(AValue, "Specular", Specular);
  SpecPow = ReadSingle(AValue, "SpecPow", SpecPow);
  ReflectionColor = ReadJSONColor(AValue, "ReflectionColor", ReflectionColor);
  ReflectionPower = ReadSingle(AValue, "ReflectionPower", ReflectionPower);
  UseReflection = ReadJSONBool(AValue, "UseReflection", false);
  RefractionColor = ReadJSONColor(AValue, "RefractionColor", RefractionColor);
  RefractionPower = ReadSingle(AValue, "RefractionPower", RefractionPower);
  UseRefraction = ReadJSONBool(AValue, "UseRefraction", false);
  Metallic = ReadSingle(AValue, "Metallic", Metallic);
  Roughness = ReadSingle(AValue, "Roughness", Roughness);
  AO = ReadSingle(AValue, "AO", AO);
  Clipping = ReadJSONColor(AValue, "Clipping", Clipping);
  // Without "UseClipping" the flag follows the clipping alpha. For example, an alpha of 0.5 gives
  // true, and the default alpha of 0 gives false.
  UseClipping = HasJSONKey(AValue, "UseClipping") ? ReadJSONBool(AValue, "UseClipping", false) : Clipping.A > 0;
  AlphaCutoff = ReadSingle(AValue, "AlphaCutoff", 0);
  UseAlphaCutoff = ReadJSONBool(AValue, "UseAlphaCutoff", false);

  // Entries read here are appended after any textures that already exist, not put in their place.
  if (const TJSONArray* Array = RequireJSONArray(AValue, "Textures")) {
    if (!FTextures)
      FTextures = std::make_unique<TTextures>();
    for (const auto& Element : *Array) {
      const TJSONObject& Object = RequireJSONObject(*Element);
      // The texture is made for this material, so it is pushed directly, with no re-homing by
      // AddTexture. Its FromJSON replaces the placeholder Diffuse channel.
      auto Texture = std::make_unique<TTextureDef>(this, TColorChannelDef::Diffuse, nullptr, false);
      Texture->FromJSON(AModel, Object);
      FTextures->push_back(std::move(Texture));
    }
  }
  if (const TJSONArray* Array = RequireJSONArray(AValue, "Shaders")) {
    if (!FShaders)
      FShaders = std::make_unique<TShaders>();
    for (const auto& Element : *Array) {
      const TJSONObject& Object = RequireJSONObject(*Element);
      auto Shader = std::make_unique<TShaderDef>();
      Shader->FromJSON(AModel, Object);
      FShaders->push_back(std::move(Shader));
    }
  }
  if (const TJSONArray* Array = RequireJSONArray(AValue, "Materials")) {
    for (const auto& Element : *Array) {
      const TJSONObject& Object = RequireJSONObject(*Element);
      if (Kind != TMaterialDefKind::mkLayered)
        AddLayeredMaterial(nullptr); // raises the message for a material that is not layered
      // The sub-material joins this one before it is read, so it already belongs to this model
      // when its own FromJSON registers it by id. If reading throws, this material still owns it
      // and frees it.
      auto Sub = std::make_unique<TMaterialDef>(FModel);
      TMaterialDef* Raw = Sub.get();
      AddLayeredMaterial(std::move(Sub));
      Raw->FromJSON(AModel, Object);
    }
  }
}

// ---- TMaterialRefDef

std::unique_ptr<TJSONObject> TMaterialRefDef::ToJSON() const {
  auto Result = TCustomDef::ToJSON();
  // An unresolved reference writes no "Reference" pair.
  if (Reference())
    Result->AddPair("Reference", Reference()->Id());
  return Result;
}

bool TMaterialRefDef::LateResolveFromJSON(TModelDef* AModel, const TJSONObject& AValue) {
  // The lookup uses this reference's own id, and a reference that is already resolved is kept; the
  // method reports true in every case.
  if (!Reference() && AModel)
    SetReference(AModel->FindMaterialById(Id()));
  return true;
}

} // namespace Vorlane
