#include "Vorlane.DefTypes.Materials.h"

#include "Vorlane.DefTypes.Model.h"

#include "Vorlane.Assets.h"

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
  return static_cast<float>(TCustomDef::ReadJSONFloat(AValue, AKey, ADefault));
}

} // namespace

// TextureWrapToString and StringToTextureWrap are defined with the enumeration,
// by the rendering context.

// ---- TTextureDef

TTextureDef::TTextureDef(TMaterialDef* AMaterial, TColorChannelDef AChannel, TVorlaneTextureAsset* AAsset,
                         bool AIsAssetOwner)
    : FMaterial(AMaterial), FChannel(AChannel), FIsAssetOwner(AIsAssetOwner) {
  SetAssetRef(AAsset);
}

TTextureDef::~TTextureDef() = default;

void TTextureDef::SetAssetRef(TVorlaneTextureAsset* AValue) {
  FAssetRef = AValue;
  if (!AValue)
    return;
  TModelDef* Model = FMaterial ? FMaterial->GetModel() : nullptr;
  if (FIsAssetOwner) {
    // An asset this definition owns must have exactly one owner that frees it.
    if (Model)
      Model->TakeOverTextureAsset(AValue);
    else if (FOwnedAsset.get() != AValue)
      FOwnedAsset.reset(AValue);
  }
  if (Model)
    Model->RegisterTextureAsset(AValue);
}

TVorlaneAssetsPackage* TTextureDef::GetAssetsPackage() const {
  if (!FMaterial)
    throw Exception("failed to get package - material of TTextureDef not assigned");
  return FMaterial->GetModel() ? FMaterial->GetModel()->Package() : nullptr;
}

std::shared_ptr<TBitmap> TTextureDef::GetAssetBitmapInstance(bool ADoClone) {
  if (!FAssetRef)
    return nullptr;
  std::shared_ptr<TBitmap> Bitmap = FAssetRef->GetBitmap();
  if (!Bitmap || Bitmap->IsEmpty())
    throw Exception("failed to request bitmap instance of texture asset - texture was not loaded physically yet");
  if (FAssetRef->Cached() && FAssetRef->IsStandalone())
    ADoClone = true;
  if (ADoClone) {
    std::shared_ptr<TVorlaneTextureBitmap> Clone = TVorlaneTextureBitmap::Create();
    Clone->Assign(Bitmap.get());
    // A model's own images always come as clones: without the wraps here a clamped
    // texture would be drawn repeated.
    Clone->SetWrapS(FWrapS);
    Clone->SetWrapT(FWrapT);
    return Clone;
  }
  if (auto* Framework = dynamic_cast<TVorlaneTextureBitmap*>(Bitmap.get())) {
    Framework->SetWrapS(FWrapS);
    Framework->SetWrapT(FWrapT);
  }
  for (const TTextureFlipping Flip : {TTextureFlipping::Vertical, TTextureFlipping::Horizontal}) {
    const bool Wanted = FFlipping.Contains(Flip);
    if (Wanted == FFlipState.Contains(Flip))
      continue;
    if (Flip == TTextureFlipping::Vertical)
      Bitmap->FlipVertical();
    else
      Bitmap->FlipHorizontal();
    if (Wanted)
      FFlipState.Include(Flip);
    else
      FFlipState.Exclude(Flip);
  }
  return Bitmap;
}

std::unique_ptr<TJSONObject> TTextureDef::ToJSON() const {
  auto Result = TCustomDef::ToJSON();
  Result->AddPair("Channel", static_cast<int>(FChannel));
  Result->AddPair("Flipping", TextureFlippingToStr(FFlipping));
  Result->AddPair("WrapS", TextureWrapToString(FWrapS));
  Result->AddPair("WrapT", TextureWrapToString(FWrapT));
  if (FAssetRef)
    Result->AddPair("Asset", FAssetRef->ToJSON());
  else
    Result->AddPair("Asset", std::make_unique<TJSONNull>());
  return Result;
}

void TTextureDef::FromJSON(TModelDef* AModel, const TJSONObject& AValue) {
  TCustomDef::FromJSON(AModel, AValue);
  FChannel = static_cast<TColorChannelDef>(
      ReadJSONOrdinal(AValue, "Channel", 0, static_cast<int>(TColorChannelDef::HeightMap)));
  const std::string Flipping = ReadJSONText(AValue, "Flipping", {});
  FFlipping = Flipping.empty() ? TTextureFlippings{} : StrToTextureFlipping(Flipping);
  if (const std::string Wrap = ReadJSONText(AValue, "WrapS", {}); !Wrap.empty())
    FWrapS = StringToTextureWrap(Wrap);
  if (const std::string Wrap = ReadJSONText(AValue, "WrapT", {}); !Wrap.empty())
    FWrapT = StringToTextureWrap(Wrap);
  if (const TJSONValue* Asset = AValue.GetValue("Asset"); Asset && Asset->IsObject())
    ReadAsset(AModel, Asset->AsObject());
}

namespace {

// A path that a model file names and that may be copied into a package: it must stay
// inside the model's folder, so neither rooted nor climbing out with "..".
bool IsContainedRelativePath(std::string_view APath) {
  if (APath.empty() || TPath::IsPathRooted(APath))
    return false;
  std::size_t Start = 0;
  while (Start <= APath.size()) {
    std::size_t End = Start;
    while (End < APath.size() && !IsPathDelimiter(APath[End]))
      ++End;
    if (APath.substr(Start, End - Start) == "..")
      return false;
    Start = End + 1;
  }
  return true;
}

// The text after the last path delimiter of either kind: paths in model files may come
// from any system.
std::string FileNamePart(std::string_view APath) {
  const std::size_t Last = APath.find_last_of("/\\");
  return std::string(Last == std::string_view::npos ? APath : APath.substr(Last + 1));
}

} // namespace

void TTextureDef::ReadAsset(TModelDef* AModel, const TJSONObject& AAsset) {
  const TJSONValue* TypeValue = AAsset.GetValue("Type");
  if (!TypeValue)
    throw Exception("failed to load asset - type not set");
  const std::string Type = TypeValue->Value();
  if (Type != "Vorlane.AssetsManager.TVorlaneTextureAsset" && Type != "TVorlaneTextureAsset")
    throw Exception(fmt::format("TextureDef contains a not compatible asset: {}", Type));
  const TGUID AssetId = ReadJSONGUID(AAsset, "Id", TGUID::Empty());
  TVorlaneAssetsPackage* Package = GetAssetsPackage();
  TModelDef* Model = FMaterial->GetModel();
  const std::string ModelDir = Model ? ExtractFilePath(Model->Filename()) : std::string();

  if (Package) {
    TVorlaneAsset* OwnerAsset = Model ? Model->Asset() : nullptr;
    FIsAssetOwner = false; // a package's assets belong to their group
    if (auto* Found = dynamic_cast<TVorlaneTextureAsset*>(Package->GetOwnerAssetFromId(OwnerAsset, 1, AssetId))) {
      SetAssetRef(Found);
      return;
    }
    TVorlaneAssetsGroup* Group = OwnerAsset ? OwnerAsset->GetSubGroup(1) : Package->GetGroup(1);
    auto* Created = Group ? dynamic_cast<TVorlaneTextureAsset*>(Group->AddEmptyAsset(AssetId)) : nullptr;
    if (!Created)
      return;
    SetAssetRef(Created);
    Created->FromJSON(AAsset);
    const std::string Stored = Created->Filename();
    // Only files inside the model's folder are imported into the package; a file name
    // from the model that points elsewhere is kept as a name only.
    std::string Path = Stored;
    std::string Import;
    if (IsContainedRelativePath(Stored)) {
      Path = ModelDir.empty() ? Stored : TPath::Combine(ModelDir, Stored);
      if (FileExists(Path))
        Import = Path;
    }
    if (Import.empty() && !ModelDir.empty()) {
      // A path written on another machine: the image is looked for beside the model.
      const std::string Name = FileNamePart(Stored);
      if (!Name.empty() && Name != "." && Name != "..")
        if (const std::string Beside = TPath::Combine(ModelDir, Name); FileExists(Beside))
          Import = Path = Beside;
    }
    if (!Import.empty())
      Created->ImportFromFile(Import, {});
    else if (!Path.empty())
      Created->ImportFromStream(Path, nullptr, {});
    return;
  }

  auto Asset = std::make_unique<TVorlaneTextureAsset>(nullptr);
  Asset->FromJSON(AAsset);
  if (Model) {
    if (TVorlaneTextureAsset* Existing = Model->TryGetTextureAsset(Asset.get())) {
      FIsAssetOwner = false;
      FAssetRef = Existing;
      return;
    }
  }
  std::string Path = Asset->Filename();
  if (!TPath::IsPathRooted(ExtractFilePath(Path)) && !ModelDir.empty())
    Path = TPath::Combine(ModelDir, Path);
  FIsAssetOwner = true;
  TVorlaneTextureAsset* Raw = Model ? Model->AdoptTextureAsset(std::move(Asset)) : (FOwnedAsset = std::move(Asset)).get();
  SetAssetRef(Raw);
  if (!Path.empty())
    Raw->ImportFromStream(Path, nullptr, {});
}

// ---- TMaterialDef

TMaterialDef::TMaterialDef(TModelDef* AModel, std::string AId) : FModel(AModel) { SetId(std::move(AId)); }

TMaterialDef::~TMaterialDef() {
  // The model's map does not own its materials: whoever frees one (also a reader that
  // failed half-way) must not leave the map pointing at it or at its sub-materials.
  ClearLayeredMaterials();
  if (FModel)
    FModel->UnregisterMaterial(this);
}

TTextureDef* TMaterialDef::AddTexture(std::unique_ptr<TTextureDef> ATexDef) {
  if (!FTextures)
    FTextures = std::make_unique<TTextures>();
  FTextures->push_back(std::move(ATexDef));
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

TMaterialDef* TMaterialDef::AddLayeredMaterial(std::unique_ptr<TMaterialDef> AMaterial) {
  if (Kind != TMaterialDefKind::mkLayered)
    throw Exception("cannot add submaterial to none layered material - set \"<TMaterialDef>.Kind\" at first "
                    "to \"TMaterialDefKind.Layered\"");
  if (!FMaterials)
    FMaterials = std::make_unique<TMaterials>();
  FMaterials->push_back(std::move(AMaterial));
  return FMaterials->back().get();
}

void TMaterialDef::ClearLayeredMaterials() {
  if (FModel && FMaterials)
    for (const auto& Sub : *FMaterials)
      FModel->UnregisterMaterial(Sub.get());
  FMaterials.reset();
}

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
  if (FModel && !Id().empty())
    FModel->RegisterMaterial(this);
  Kind = static_cast<TMaterialDefKind>(ReadJSONOrdinal(AValue, "Kind", 0, static_cast<int>(TMaterialDefKind::mkPBR)));
  if (Kind == TMaterialDefKind::mkCustom) {
    ShadingModel = static_cast<TVorlaneShadingModel>(
        ReadJSONOrdinal(AValue, "ShadingModel", 0, static_cast<int>(TVorlaneShadingModel::smPBR)));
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
  UseClipping = HasJSONKey(AValue, "UseClipping") ? ReadJSONBool(AValue, "UseClipping", false) : Clipping.A > 0;
  AlphaCutoff = ReadSingle(AValue, "AlphaCutoff", 0);
  UseAlphaCutoff = ReadJSONBool(AValue, "UseAlphaCutoff", false);

  if (const TJSONArray* Array = RequireJSONArray(AValue, "Textures")) {
    if (!FTextures)
      FTextures = std::make_unique<TTextures>();
    for (const auto& Element : *Array) {
      const TJSONObject& Object = RequireJSONObject(*Element);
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
  if (Reference())
    Result->AddPair("Reference", Reference()->Id());
  return Result;
}

bool TMaterialRefDef::LateResolveFromJSON(TModelDef* AModel, const TJSONObject& AValue) {
  if (!Reference() && AModel)
    SetReference(AModel->FindMaterialById(Id()));
  return true;
}

} // namespace Vorlane
