/*
 * Builds framework material sources from a model's material definitions. A definition's kind picks
 * the source class. Fill copies the definition's colours, flags and channel textures onto that
 * source; a layered source instead gets one freshly built source per sub-material. CreateMaterial
 * then tags the source with its definition and hands it to the owner. FindSource walks the owner's
 * component tree for a source tagged with a given definition, so a reference that resolves to a
 * definition already built below the search root reuses that source instead of building a second
 * one.
 */
#include "Vorlane.Material.h"

#include "Vorlane.DefTypes.Model.h"
#include "Vorlane.Material.Layered.h"
#include "Vorlane.Material.Variants.h"

#include <cmath>

namespace Vorlane {

namespace {

using K = TMaterialDefKind;
using C = TColorChannelDef;

// mkCustom takes the plain default source, and Fill copies its shading model and flags from the
// definition. Every kind except mkLayered yields a source that Fill then treats as a
// TVorlaneDefaultMaterialSource.
std::unique_ptr<TMaterialSource> NewSourceFor(K AKind, TComponent* AOwner) {
  switch (AKind) {
  case K::mkPhong: return Create<TVorlanePhongMaterialSource>(AOwner);
  case K::mkBlinnPhong: return Create<TVorlaneBlinnMaterialSource>(AOwner);
  case K::mkNormalMap: return Create<TVorlaneNormalMapMaterialSource>(AOwner);
  case K::mkBumpMap: return Create<TVorlaneBumpMapMaterialSource>(AOwner);
  case K::mkLayered: return Create<TVorlaneLayeredMaterialSource>(AOwner);
  case K::mkVertexColor: return Create<TVorlaneVertexColorMaterialSource>(AOwner);
  case K::mkCustom: return Create<TVorlaneDefaultMaterialSource>(AOwner);
  case K::mkPBR: return Create<TVorlanePBRMaterialSource>(AOwner);
  default: return Create<TVorlaneLambertMaterialSource>(AOwner); // mkDefault, mkColor, mkLambert, unknown
  }
}

// The image of ADef's texture of AChannel; null without texture or asset.
std::shared_ptr<TBitmap> Image(const TMaterialDef& ADef, C AChannel) {
  TTextureDef* Texture = ADef.GetTexture(AChannel);
  return Texture ? Texture->GetAssetBitmapInstance(false) : nullptr;
}

// Copies the colour, clipping, alpha cutoff, specular and reflection/refraction settings that the
// non-PBR kinds share. AWithEmissive false leaves the source's emissive colour as it was; the
// normal-map and textured default paths pass false.
void Surface(TVorlaneDefaultMaterialSource& S, const TMaterialDef& D, bool AWithEmissive = true) {
  S.SetUseColorClipping(D.UseClipping);
  S.SetClippingColorF(D.Clipping);
  S.SetUseAlphaCutoff(D.UseAlphaCutoff);
  S.SetAlphaCutoff(D.AlphaCutoff);
  S.SetDiffuseF(D.Diffuse);
  S.SetAmbientF(D.Ambient);
  if (AWithEmissive) S.SetEmissiveF(D.Emissive);
  S.SetSpecularF(D.Specular);
  S.SetShininess(TVorlaneMaterial::ShininessOf(D.SpecPow));
  S.SetReflectionPower(D.ReflectionPower);
  S.SetReflections(D.UseReflection);
  S.SetRefractionPower(D.RefractionPower);
  S.SetRefractions(D.UseRefraction);
}

// Turns texturing and slot 0 on with the diffuse image when there is a diffuse texture, and both
// off otherwise. UpdateDefaultBitmaps runs only after a texture has been set.
void DiffuseHookup(TVorlaneDefaultMaterialSource& S, const TMaterialDef& D) {
  if (D.GetTexture(C::Diffuse)) {
    S.SetUseTexturing(true);
    S.SetUseTexture0(true);
    S.SetTexture(Image(D, C::Diffuse).get());
    S.UpdateDefaultBitmaps();
  } else {
    S.SetUseTexturing(false);
    S.SetUseTexture0(false);
  }
}

// Layered sources are checked first because the static_cast below assumes every other source is a
// TVorlaneDefaultMaterialSource. Each sub-material becomes a new source built through
// CreateMaterial with the same owner, so sub-definitions built elsewhere are not reused. A null
// sub-material list leaves the layered source empty.
void Fill(TMaterialSource& ASource, const TMaterialDef& D, TFmxObject* AOwner) {
  if (auto* Layered = dynamic_cast<TVorlaneLayeredMaterialSource*>(&ASource)) {
    if (const auto* Subs = D.Materials())
      for (const auto& Sub : *Subs) Layered->AddLayer({}, TVorlaneMaterial::CreateMaterial(AOwner, Sub.get()));
    return;
  }
  auto& S = static_cast<TVorlaneDefaultMaterialSource&>(ASource);
  // Computed once, since the normal/bump, custom, PBR and default cases all branch on it.
  const bool HasDiffuse = D.GetTexture(C::Diffuse) != nullptr;
  switch (D.Kind) {
  case K::mkColor:
    S.SetUseTexturing(false);
    S.SetUseTexture0(false);
    S.SetUseVertexColor(false);
    S.SetUseLighting(true);
    Surface(S, D);
    break;
  case K::mkLambert:
  case K::mkPhong:
  case K::mkBlinnPhong:
    S.SetUseLighting(true);
    Surface(S, D);
    DiffuseHookup(S, D);
    break;
  case K::mkNormalMap:
  // The two kinds differ in three ways. Only bump maps copy the emissive colour and take a
  // specular map. Without a diffuse texture, a bump map turns texturing off entirely, while a
  // normal map keeps texturing on and turns only slot 0 off.
  case K::mkBumpMap: {
    const bool Bump = D.Kind == K::mkBumpMap;
    S.SetUseTexturing(true);
    S.SetUseLighting(true);
    Surface(S, D, Bump);
    if (HasDiffuse) {
      S.SetUseTexture0(true);
      S.SetTexture(Image(D, C::Diffuse).get());
    } else if (Bump) {
      S.SetUseTexturing(false);
    } else {
      S.SetUseTexture0(false);
    }
    if (D.GetTexture(C::Normal)) S.SetNormalMap(Image(D, C::Normal).get());
    if (Bump && D.GetTexture(C::Specular))
      static_cast<TVorlaneBumpMapMaterialSource&>(S).SetSpecularMap(Image(D, C::Specular).get());
    S.UpdateDefaultBitmaps();
    break;
  }
  case K::mkVertexColor:
    S.SetUseTexturing(false);
    S.SetUseTexture0(false);
    S.SetUseVertexColor(true);
    S.SetUseLighting(true);
    Surface(S, D);
    break;
  // The definition's own flags are applied first. A diffuse texture then forces texturing and slot
  // 0 on, whatever UseTexturing and UseTexture0 said.
  case K::mkCustom:
    S.SetShadingModel(D.ShadingModel);
    S.SetUseTexturing(D.UseTexturing);
    S.SetUseTexture0(D.UseTexture0);
    S.SetUseLighting(D.UseLighting);
    S.SetUseVertexColor(D.UseVertexColor);
    S.SetUseSpecular(D.UseSpecular);
    Surface(S, D);
    if (HasDiffuse) {
      S.SetUseTexturing(true);
      S.SetUseTexture0(true);
      S.SetTexture(Image(D, C::Diffuse).get());
      S.UpdateDefaultBitmaps();
    }
    break;
  case K::mkPBR: {
    // The cast relies on NewSourceFor giving mkPBR a TVorlanePBRMaterialSource. Each optional
    // map's Use flag follows whether its channel has a texture, so a missing channel switches its
    // map off.
    auto& P = static_cast<TVorlanePBRMaterialSource&>(S);
    P.SetUseTexturing(true);
    P.SetUseTexture0(true);
    P.SetUseLighting(D.UseLighting);
    P.SetUseColorClipping(D.UseClipping);
    P.SetClippingColorF(D.Clipping);
    P.SetUseAlphaCutoff(D.UseAlphaCutoff);
    P.SetAlphaCutoff(D.AlphaCutoff);
    P.SetUseParallaxOcclusion(false);
    P.SetNormalIntensity(1);
    P.SetDiffuseF(D.Diffuse);
    P.SetAmbientF(D.Ambient);
    P.SetEmissiveF(D.Emissive);
    P.SetSpecularF(D.Specular);
    P.SetShininess(TVorlaneMaterial::ShininessOf(D.SpecPow));
    P.SetReflectionPower(D.ReflectionPower);
    P.SetReflections(D.UseReflection);
    P.SetRefractionPower(D.RefractionPower);
    P.SetRefractions(D.UseRefraction);
    P.SetMetallicBias(D.Metallic);
    P.SetRoughnessBias(D.Roughness);
    P.SetAOBias(D.AO);
    P.SetUsePBRAlbedoTexture(HasDiffuse);
    if (HasDiffuse) P.SetTexture(Image(D, C::Diffuse).get());
    if (D.GetTexture(C::Normal)) P.SetNormalMap(Image(D, C::Normal).get());
    const bool Metal = D.GetTexture(C::Metalness) != nullptr;
    P.SetUsePBRMetallicTexture(Metal);
    if (Metal) P.SetMetalnessTexture(Image(D, C::Metalness).get());
    const bool Rough = D.GetTexture(C::Roughness) != nullptr;
    P.SetUsePBRRoughnessTexture(Rough);
    if (Rough) P.SetRoughnessTexture(Image(D, C::Roughness).get());
    const bool AO = D.GetTexture(C::AO) != nullptr;
    P.SetUsePBRAOTexture(AO);
    if (AO) P.SetAmbientOcclusionTexture(Image(D, C::AO).get());
    const bool Emissive = D.GetTexture(C::Emissive) != nullptr;
    P.SetUsePBREmissiveTexture(Emissive);
    if (Emissive) {
      P.SetEmissiveTexture(Image(D, C::Emissive).get());
      P.SetEmissiveF({1, 1, 1, 1}); // the texture is not tinted
    }
    const bool Spec = D.GetTexture(C::Specular) != nullptr;
    P.SetUsePBRSpecularTexture(Spec);
    if (Spec) P.SetSpecularMap(Image(D, C::Specular).get());
    if (D.GetTexture(C::Displacement)) P.SetDisplacementMap(Image(D, C::Displacement).get());
    P.UpdateDefaultBitmaps();
    break;
  }
  // Covers mkDefault and unknown kinds. With a diffuse texture the emissive colour is not copied.
  default:
    if (HasDiffuse) {
      S.SetUseTexturing(true);
      S.SetUseTexture0(true);
      S.SetUseLighting(true);
      S.SetUseVertexColor(false);
      Surface(S, D, false);
      S.SetTexture(Image(D, C::Diffuse).get());
    } else {
      S.SetUseLighting(true);
      S.SetUseVertexColor(false);
      S.SetUseTexturing(false);
      S.SetUseTexture0(false);
      Surface(S, D);
    }
    break;
  }
}

} // namespace

// A value below 1 is first scaled by 100, then any fraction rounds up. For example, 0.5 gives 50;
// 12.3 gives 13, because 12.3f widens to just above 12.3 and so has a positive fraction; 40 stays
// 40.
float TVorlaneMaterial::ShininessOf(float ASpecPow) {
  const double Value = ASpecPow < 1 ? static_cast<double>(ASpecPow) * 100.0 : static_cast<double>(ASpecPow);
  const double Whole = std::trunc(Value);
  return static_cast<float>(Value - Whole > 0 ? Whole + 1 : Whole);
}

// Checks each owned component, then recurses into it before moving to the next, so the first match
// in depth-first order wins. A null root finds nothing.
TMaterialSource* TVorlaneMaterial::FindSource(const TComponent* ARoot, const TMaterialDef* ADef) {
  if (!ARoot) return nullptr;
  for (int I = 0; I < ARoot->ComponentCount(); ++I) {
    TComponent* Component = ARoot->Components(I);
    if (auto* Source = dynamic_cast<TMaterialSource*>(Component); Source && Source->TagObject() == ADef)
      return Source;
    if (TMaterialSource* Found = FindSource(Component, ADef)) return Found;
  }
  return nullptr;
}

TMaterialSource* TVorlaneMaterial::CreateMaterial(TFmxObject* AOwner, TModelDef* AModel, TMaterialRefDef* ADef,
                                                  TComponent* ASearchRoot) {
  // A resolved reference is searched for only when there is an owner to search under; with no
  // owner, or no match, a new source is built. An unresolved reference falls back to the model's
  // material with the reference's id.
  if (!AModel || !ADef) return nullptr;
  if (TMaterialDef* Resolved = ADef->Reference()) {
    if (AOwner)
      if (TMaterialSource* Found = FindSource(ASearchRoot ? ASearchRoot : AOwner, Resolved)) return Found;
    return CreateMaterial(AOwner, Resolved);
  }
  TMaterialDef* Definition = AModel->GetMaterial(ADef->Id());
  return Definition ? CreateMaterial(AOwner, Definition) : nullptr;
}

TMaterialSource* TVorlaneMaterial::CreateMaterial(TFmxObject* AOwner, TMaterialDef* ADef) {
  if (!ADef) return nullptr;
  std::unique_ptr<TMaterialSource> Source = NewSourceFor(ADef->Kind, AOwner);
  // Until it is complete the source is ours: a failure frees it instead of
  // leaving a half-built, tagged source behind for the next search to find.
  Fill(*Source, *ADef, AOwner);
  Source->SetTagObject(ADef);
  Source->SetStored(false);
  Source->SetParent(AOwner);
  // Without an owner the caller receives ownership of the raw pointer; otherwise Adopt takes the
  // unique_ptr and ownership passes to the owner.
  if (!AOwner) return Source.release();
  return AOwner->Adopt(std::move(Source));
}

} // namespace Vorlane
