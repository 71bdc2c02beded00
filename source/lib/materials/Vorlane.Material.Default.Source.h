/*
 * Declares a material source whose settings are not stored here: nearly every inline getter and
 * setter calls DefaultMaterial() and reads or writes the setting of the same name on that
 * material. Render pass inputs are kept in FInputs under fixed sampler keys, and the pass
 * properties reach them only through the private GetInput and SetInput. Texture slots are looked
 * up by entry name in the owned pool FBitmaps, through SlotBitmap and SetSlotBitmap. The protected
 * virtual hooks let a subclass change how the pool is built and how the material state is
 * refreshed.
 */
#pragma once
// The material source that scene objects refer to: it creates a default
// material, forwards the material's settings as component properties, keeps the
// material's textures as a pool of up to 16 named bitmaps, and names the render
// passes whose outputs the material samples.

#include "Vorlane.Material.Default.h"
#include "Vorlane.Platform.Collections.h"
#include "Vorlane.Platform.Graphics.h"

#include <string>
#include <vector>

namespace Vorlane {

// Only pointers to this type appear in the class, so a forward declaration is enough and its
// header need not be included.
class TVorlaneRenderPassController;

/// The pass inputs of a source by sampler name, in the order they were set.
using TVorlaneRenderPassInputs = TOrderedDictionary<std::string, TVorlaneRenderPassController*>;

// Every inline forwarder dereferences DefaultMaterial() without a null check, so those accessors
// may only be used once the material exists.
class TVorlaneDefaultMaterialSource : public TMaterialSource {
  VORLANE_CLASS(TVorlaneDefaultMaterialSource, TMaterialSource)
public:
  /// The most entries AddBitmap lets the pool hold.
  static constexpr int MaxPoolEntries = 16;

  explicit TVorlaneDefaultMaterialSource(TComponent* AOwner);
  ~TVorlaneDefaultMaterialSource() override;
  void Init() override;
  void Loaded() override;

  TVorlaneDefaultMaterial* DefaultMaterial() const noexcept;
  // Gives a read-only view of FInputs; the entries keep the order in which their keys were first
  // set.
  const TVorlaneRenderPassInputs& Inputs() const noexcept { return FInputs; }
  // Returns a raw pointer into FBitmaps, which keeps ownership, so the pointer must not outlive
  // this source.
  TVorlaneBitmapPool* Bitmaps() const noexcept { return FBitmaps.get(); }
  /// Copies AValue's entries into the own pool (no entry limit for this copy).
  void SetBitmaps(const TVorlaneBitmapPool* AValue);
  TVorlaneBitmapPoolEntry* FindBitmapEntryByName(const std::string& AName) const;
  TBitmap* FindBitmapByName(const std::string& AName) const;
  // Goes through the virtual RefreshMaterialState rather than calling DoUpdateDefaultBitmaps
  // directly, so an override of RefreshMaterialState decides what this update includes.
  void UpdateDefaultBitmaps() { RefreshMaterialState(); }

  // Forwarded settings.
  TVorlaneShadingModel ShadingModel() const { return DefaultMaterial()->ShadingModel(); }
  // Each forwarded pair reads and writes the material directly and caches nothing, so the values
  // always reflect whichever material DefaultMaterial() returns.
  void SetShadingModel(TVorlaneShadingModel AValue) { DefaultMaterial()->SetShadingModel(AValue); }
  float ShadingIntensity() const { return DefaultMaterial()->ShadingIntensity(); }
  void SetShadingIntensity(float AValue) { DefaultMaterial()->SetShadingIntensity(AValue); }
  float Brightness() const { return DefaultMaterial()->Brightness(); }
  void SetBrightness(float AValue) { DefaultMaterial()->SetBrightness(AValue); }
  bool MeasureTime() const { return DefaultMaterial()->MeasureTime(); }
  void SetMeasureTime(bool AValue) { DefaultMaterial()->SetMeasureTime(AValue); }
  // The F accessors pass floating-point colors through unchanged; the TAlphaColor accessors below
  // have out-of-line bodies and act on the same material colors.
  TAlphaColorF EmissiveF() const { return DefaultMaterial()->Emissive(); }
  void SetEmissiveF(const TAlphaColorF& AValue) { DefaultMaterial()->SetEmissive(AValue); }
  TAlphaColorF AmbientF() const { return DefaultMaterial()->Ambient(); }
  void SetAmbientF(const TAlphaColorF& AValue) { DefaultMaterial()->SetAmbient(AValue); }
  TAlphaColorF DiffuseF() const { return DefaultMaterial()->Diffuse(); }
  void SetDiffuseF(const TAlphaColorF& AValue) { DefaultMaterial()->SetDiffuse(AValue); }
  TAlphaColorF SpecularF() const { return DefaultMaterial()->Specular(); }
  void SetSpecularF(const TAlphaColorF& AValue) { DefaultMaterial()->SetSpecular(AValue); }
  TAlphaColorF ClippingColorF() const { return DefaultMaterial()->ClippingColor(); }
  void SetClippingColorF(const TAlphaColorF& AValue) { DefaultMaterial()->SetClippingColor(AValue); }
  TAlphaColor Emissive() const;
  void SetEmissive(TAlphaColor AValue);
  TAlphaColor Ambient() const;
  void SetAmbient(TAlphaColor AValue);
  TAlphaColor Color() const;
  void SetColor(TAlphaColor AValue);
  // Diffuse is only another name for Color. Both properties reach the material through Color and
  // SetColor, so setting either changes what the other reports.
  TAlphaColor Diffuse() const { return Color(); }
  void SetDiffuse(TAlphaColor AValue) { SetColor(AValue); }
  TAlphaColor Specular() const;
  void SetSpecular(TAlphaColor AValue);
  TAlphaColor ClippingColor() const;
  void SetClippingColor(TAlphaColor AValue);
  float Shininess() const { return DefaultMaterial()->Shininess(); }
  void SetShininess(float AValue) { DefaultMaterial()->SetShininess(AValue); }
  float NormalIntensity() const { return DefaultMaterial()->NormalIntensity(); }
  void SetNormalIntensity(float AValue) { DefaultMaterial()->SetNormalIntensity(AValue); }
  bool InverseNormalMapping() const { return DefaultMaterial()->InverseNormalMapping(); }
  void SetInverseNormalMapping(bool AValue) { DefaultMaterial()->SetInverseNormalMapping(AValue); }
  int ParallaxLevels() const { return DefaultMaterial()->ParallaxLevels(); }
  void SetParallaxLevels(int AValue) { DefaultMaterial()->SetParallaxLevels(AValue); }
  float MetallicBias() const { return DefaultMaterial()->MetallicBias(); }
  void SetMetallicBias(float AValue) { DefaultMaterial()->SetMetallicBias(AValue); }
  float RoughnessBias() const { return DefaultMaterial()->RoughnessBias(); }
  void SetRoughnessBias(float AValue) { DefaultMaterial()->SetRoughnessBias(AValue); }
  float AOBias() const { return DefaultMaterial()->AOBias(); }
  void SetAOBias(float AValue) { DefaultMaterial()->SetAOBias(AValue); }
  bool UseLighting() const { return DefaultMaterial()->UseLighting(); }
  void SetUseLighting(bool AValue) { DefaultMaterial()->SetUseLighting(AValue); }
  bool UseSpecular() const { return DefaultMaterial()->UseSpecular(); }
  void SetUseSpecular(bool AValue) { DefaultMaterial()->SetUseSpecular(AValue); }
  bool UseTexturing() const { return DefaultMaterial()->UseTexturing(); }
  void SetUseTexturing(bool AValue) { DefaultMaterial()->SetUseTexturing(AValue); }
  bool UseTexture0() const { return DefaultMaterial()->UseTexture0(); }
  void SetUseTexture0(bool AValue);
  bool UsePBRAlbedoTexture() const { return DefaultMaterial()->UsePBRAlbedoTexture(); }
  void SetUsePBRAlbedoTexture(bool AValue) { DefaultMaterial()->SetUsePBRAlbedoTexture(AValue); }
  bool UsePBRMetallicTexture() const { return DefaultMaterial()->UsePBRMetallicTexture(); }
  void SetUsePBRMetallicTexture(bool AValue) { DefaultMaterial()->SetUsePBRMetallicTexture(AValue); }
  bool UsePBRRoughnessTexture() const { return DefaultMaterial()->UsePBRRoughnessTexture(); }
  void SetUsePBRRoughnessTexture(bool AValue) { DefaultMaterial()->SetUsePBRRoughnessTexture(AValue); }
  bool UsePBRAOTexture() const { return DefaultMaterial()->UsePBRAOTexture(); }
  void SetUsePBRAOTexture(bool AValue) { DefaultMaterial()->SetUsePBRAOTexture(AValue); }
  bool UsePBREmissiveTexture() const { return DefaultMaterial()->UsePBREmissiveTexture(); }
  void SetUsePBREmissiveTexture(bool AValue) { DefaultMaterial()->SetUsePBREmissiveTexture(AValue); }
  bool UsePBRSpecularTexture() const { return DefaultMaterial()->UsePBRSpecularTexture(); }
  void SetUsePBRSpecularTexture(bool AValue) { DefaultMaterial()->SetUsePBRSpecularTexture(AValue); }
  bool UseVertexColor() const { return DefaultMaterial()->UseVertexColor(); }
  void SetUseVertexColor(bool AValue) { DefaultMaterial()->SetUseVertexColor(AValue); }
  bool UseColorClipping() const { return DefaultMaterial()->UseColorClipping(); }
  void SetUseColorClipping(bool AValue) { DefaultMaterial()->SetUseColorClipping(AValue); }
  float AlphaCutoff() const { return DefaultMaterial()->AlphaCutoff(); }
  void SetAlphaCutoff(float AValue) { DefaultMaterial()->SetAlphaCutoff(AValue); }
  bool UseAlphaCutoff() const { return DefaultMaterial()->UseAlphaCutoff(); }
  void SetUseAlphaCutoff(bool AValue) { DefaultMaterial()->SetUseAlphaCutoff(AValue); }
  float NearLimit() const { return DefaultMaterial()->NearLimit(); }
  void SetNearLimit(float AValue) { DefaultMaterial()->SetNearLimit(AValue); }
  float FarLimit() const { return DefaultMaterial()->FarLimit(); }
  void SetFarLimit(float AValue) { DefaultMaterial()->SetFarLimit(AValue); }
  float ReflectionPower() const { return DefaultMaterial()->ReflectionPower(); }
  void SetReflectionPower(float AValue) { DefaultMaterial()->SetReflectionPower(AValue); }
  float RefractionPower() const { return DefaultMaterial()->RefractionPower(); }
  void SetRefractionPower(float AValue) { DefaultMaterial()->SetRefractionPower(AValue); }
  bool Shadows() const { return DefaultMaterial()->Shadows(); }
  void SetShadows(bool AValue);
  TVorlaneShadowMethod ShadowMethod() const { return DefaultMaterial()->ShadowMethod(); }
  void SetShadowMethod(TVorlaneShadowMethod AValue);
  bool Reflections() const { return DefaultMaterial()->Reflections(); }
  void SetReflections(bool AValue) { DefaultMaterial()->SetReflections(AValue); }
  bool Refractions() const { return DefaultMaterial()->Refractions(); }
  void SetRefractions(bool AValue) { DefaultMaterial()->SetRefractions(AValue); }
  bool Environment() const { return DefaultMaterial()->Environment(); }
  void SetEnvironment(bool AValue) { DefaultMaterial()->SetEnvironment(AValue); }
  // Unlike the other forwarders, these read and write the displacement field inside the material's
  // shader data directly instead of calling a material accessor.
  TVector3D Displacement() const { return DefaultMaterial()->ShaderData().Material.Displacement; }
  void SetDisplacement(const TVector3D& AValue) { DefaultMaterial()->ShaderData().Material.Displacement = AValue; }

  // Pass inputs.
  TVorlaneRenderPassController* DepthPass() const { return GetInput("DepthTexture"); }
  void SetDepthPass(TVorlaneRenderPassController* AValue);
  TVorlaneRenderPassController* ReflectionPass() const { return GetInput("ReflectionTexture"); }
  // Each pass property uses one fixed key in FInputs, and its getter and setter must use the same
  // literal. A mismatched string would write one entry and read another, so the getter would not
  // report what the setter stored.
  void SetReflectionPass(TVorlaneRenderPassController* AValue) { SetInput("ReflectionTexture", AValue); }
  TVorlaneRenderPassController* RefractionPass() const { return GetInput("RefractionTexture"); }
  void SetRefractionPass(TVorlaneRenderPassController* AValue) { SetInput("RefractionTexture", AValue); }
  TVorlaneRenderPassController* EnvironmentPass() const { return GetInput("EnvironmentTexture"); }
  void SetEnvironmentPass(TVorlaneRenderPassController* AValue) { SetInput("EnvironmentTexture", AValue); }
  // Shadow map passes are addressed by index, and the main shadow map pass is simply index 0.
  TVorlaneRenderPassController* GetShadowMapPass(int AIndex) const;
  void SetShadowMapPass(int AIndex, TVorlaneRenderPassController* AValue);
  TVorlaneRenderPassController* MainShadowMapPass() const { return GetShadowMapPass(0); }
  void SetMainShadowMapPass(TVorlaneRenderPassController* AValue) { SetShadowMapPass(0, AValue); }

  // User functions of the two programs (empty when the node is missing).
  std::vector<std::string> VertexShader() const;
  void SetVertexShader(const std::vector<std::string>& ALines);
  std::vector<std::string> SurfaceShader() const;
  void SetSurfaceShader(const std::vector<std::string>& ALines);
  /// The two functions as one text each, lines ended by CR LF, as they are stored.
  std::string VertexShaderText() const;
  // The text and line forms are two views of one stored function. Going by the stored form
  // described above, the lines {"a", "b"} correspond to the text "a\r\nb\r\n".
  void SetVertexShaderText(const std::string& AText);
  std::string SurfaceShaderText() const;
  void SetSurfaceShaderText(const std::string& AText);

  // Texture slots.
  virtual TBitmap* Texture() const;
  // These slots are virtual so a subclass can redirect them. Each slot resolves through SlotBitmap
  // and SetSlotBitmap with its own entry name and error message.
  virtual void SetTexture(const TBitmap* AValue);
  virtual TBitmap* NormalMap() const;
  virtual void SetNormalMap(const TBitmap* AValue);
  virtual TBitmap* DisplacementMap() const;
  virtual void SetDisplacementMap(const TBitmap* AValue);
  // Tiling is chosen per texture index, in the same way that shadow map passes are chosen per
  // index.
  TPointF GetTextureTiling(int AIndex) const;
  void SetTextureTiling(int AIndex, TPointF AValue);

  /// Adds (or re-creates) the entry AName with these settings; see the pool limit.
  TVorlaneBitmapPoolEntry* AddBitmap(const std::string& AName, TPixelFormatEx AComps, TPixelFormatEx AFormat,
                                     TVorlaneTextureDataType ADataType, bool AIsDynamic, bool AIgnoreInArray,
                                     bool AProtectFormatSettings, TContextShaderKind AShaderKind,
                                     TVorlaneTextureKind ATextureKind);
  void RemoveBitmap(const std::string& AName);
  // Has the shape of a notify-event handler: it takes the sending object as its only argument.
  void DoBitmapsUpdate(TObject* ASender);

protected:
  // The caller receives ownership of the new material; because of nodiscard, discarding the result
  // draws a warning, since the material would be destroyed at once.
  [[nodiscard]] std::unique_ptr<TMaterial> CreateMaterial() override;
  void Notification(TComponent* AComponent, TOperation AOperation) override;
  virtual void DoContextReset();
  // FBitmaps is private, so only this class's own code can store a pool into it; an override can
  // only influence the pool through what this class exposes.
  virtual void CreateBitmapPool();
  virtual void DoUpdateDefaultBitmaps();
  virtual void RefreshMaterialState();
  /// The bitmap of entry AName; null in design mode, else raises AMessage.
  TBitmap* SlotBitmap(const std::string& AName, const std::string& AMessage) const;
  // The setter counterpart of SlotBitmap: it takes the same entry name and message pair, so one
  // slot's getter and setter must pass identical strings.
  void SetSlotBitmap(const std::string& AName, const std::string& AMessage, const TBitmap* AValue);

private:
  // These are the only members that read or write FInputs; outside code gets at it read-only
  // through Inputs() or through the named pass properties.
  TVorlaneRenderPassController* GetInput(const std::string& AKey) const;
  void SetInput(const std::string& AKey, TVorlaneRenderPassController* AValue);
  int FContextResetOvrId = -1;
  // The pool is owned exclusively and destroyed together with this source.
  std::unique_ptr<TVorlaneBitmapPool> FBitmaps;
  // The values are raw pointers that this source does not own. A controller destroyed elsewhere
  // leaves its pointer here until the entry is changed.
  TVorlaneRenderPassInputs FInputs;
};

} // namespace Vorlane
