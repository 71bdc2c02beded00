#pragma once
// The framework's standard material: two GLSL builders whose defines follow the
// material's properties, the std140 block "ShaderData" that it fills and pushes
// at every draw, and the texture pool that the generated shaders sample.
//
// A material holds its block by value and the shader program keeps the block's
// address, so a material is never copied or moved; it lives on the heap,
// created through its source.

#include "Vorlane.Material.Default.GLSL.h"
#include "Vorlane.Material.ShaderData.h"
#include "Vorlane.Material.Types.Pools.h"
#include "Vorlane.Material.Types.h"
#include "Vorlane.DefTypes.Materials.h"
#include "Vorlane.Platform.Materials.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Vorlane {

class TShaderProgram;
class TVorlaneContext;
class TVorlaneDefaultMaterial;
class TVorlaneDefaultMaterialSource;
struct TVorlaneFrameInputs;

/// The object through which the texture pool refers to its material.
class TVorlaneDefaultMaterialRef : public TPersistent {
  VORLANE_CLASS(TVorlaneDefaultMaterialRef, TPersistent)
public:
  explicit TVorlaneDefaultMaterialRef(TVorlaneDefaultMaterial* AMaterial = nullptr) : FMaterial(AMaterial) {}
  TVorlaneDefaultMaterial* Material() const noexcept { return FMaterial; }

private:
  // The material owns this reference.
  TVorlaneDefaultMaterial* FMaterial;
};

class TVorlaneDefaultMaterial : public TCustomMaterial {
  VORLANE_CLASS(TVorlaneDefaultMaterial, TCustomMaterial)
public:
  explicit TVorlaneDefaultMaterial(TVorlaneDefaultMaterialSource* ASource = nullptr);
  ~TVorlaneDefaultMaterial() override;
  /// Builds both sources (DoInitialize), then the remaining set-up.
  void Init() override;

  TVorlaneDefaultMaterialRef* Ref() const noexcept { return FRef.get(); }
  TVorlaneDefaultMaterialSource* Source() const noexcept { return FSource; }
  TVorlaneTexturePool* Textures() const noexcept { return FTextures.get(); }
  TVorlaneGLSLVertexShader* VertexShaderNode() const noexcept { return FVSNode.get(); }
  TVorlaneGLSLFragmentShader* FragmentShaderNode() const noexcept { return FFSNode.get(); }
  const TContextShaderSource& VertexShaderSource() const noexcept { return FVSShaderSource; }
  const TContextShaderSource& FragmentShaderSource() const noexcept { return FFSShaderSource; }
  TContextShader* VertexShader() const noexcept { return FVertexShader; }
  TContextShader* PixelShader() const noexcept { return FPixelShader; }
  TVorlaneShaderData& ShaderData() noexcept { return FShaderData; }
  const TVorlaneShaderData& ShaderData() const noexcept { return FShaderData; }
  /// The first pool entry named AName (case-sensitive), or null.
  TVorlaneTexturePoolEntry* FindTexturePoolEntryByName(const std::string& AName) const;
  /// The per-process number that names this material's shaders.
  std::uint64_t InstanceNumber() const noexcept { return FInstanceNumber; }
  /// Whether the sources changed since they were last registered.
  bool UpdateShaderProgram() const noexcept { return FUpdateShaderProgram; }
  /// Set after a failed build of the shader pair; cleared by the next registration.
  bool ErrorOnBuildingShader() const noexcept { return FErrorOnBuildingShader; }
  bool CanDraw() const override { return !FErrorOnBuildingShader; }

  // Allow flags: which default texture slots the generated shaders use.
  bool AllowTexture0() const noexcept { return FAllowTexture0; }
  bool AllowNormalMapTexture() const noexcept { return FAllowNormalMapTexture; }
  bool AllowDisplacementMapTexture() const noexcept { return FAllowDisplacementMapTexture; }
  bool AllowDepthTexture() const noexcept { return FAllowDepthTexture; }
  bool AllowReflectionTexture() const noexcept { return FAllowReflectionTexture; }
  bool AllowRefractionTexture() const noexcept { return FAllowRefractionTexture; }
  bool AllowEnvironmentTexture() const noexcept { return FAllowEnvironmentTexture; }
  bool AllowShadowMapTexture() const noexcept { return FAllowShadowMapTexture; }

  // Properties.
  TVorlaneShadingModel ShadingModel() const noexcept { return static_cast<TVorlaneShadingModel>(FShaderData.ShadingModel); }
  void SetShadingModel(TVorlaneShadingModel AValue);
  float ShadingIntensity() const noexcept { return FShaderData.ShadingIntensity; }
  void SetShadingIntensity(float AValue);
  float Brightness() const noexcept { return FShaderData.Brightness; }
  void SetBrightness(float AValue);
  bool MeasureTime() const noexcept { return FMeasureTime; }
  void SetMeasureTime(bool AValue);
  double StartTime() const noexcept { return FShaderData.TimeInfo.X; }
  void SetStartTime(double AValue) noexcept { FShaderData.TimeInfo.X = static_cast<float>(AValue); }
  double RenderTime() const noexcept { return FShaderData.TimeInfo.Y; }
  void SetRenderTime(double AValue) noexcept { FShaderData.TimeInfo.Y = static_cast<float>(AValue); }
  double LastTime() const noexcept { return FShaderData.TimeInfo.Z; }
  void SetLastTime(double AValue) noexcept { FShaderData.TimeInfo.Z = static_cast<float>(AValue); }
  double DeltaTime() const noexcept { return FShaderData.TimeInfo.W; }
  TAlphaColorF Emissive() const noexcept { return FShaderData.Material.Emissive; }
  void SetEmissive(const TAlphaColorF& AValue) noexcept { FShaderData.Material.Emissive = AValue; }
  TAlphaColorF Diffuse() const noexcept { return FShaderData.Material.Diffuse; }
  void SetDiffuse(const TAlphaColorF& AValue) noexcept { FShaderData.Material.Diffuse = AValue; }
  TAlphaColorF Ambient() const noexcept { return FShaderData.Material.Ambient; }
  void SetAmbient(const TAlphaColorF& AValue) noexcept { FShaderData.Material.Ambient = AValue; }
  TAlphaColorF Specular() const noexcept { return FShaderData.Material.Specular; }
  void SetSpecular(const TAlphaColorF& AValue) noexcept { FShaderData.Material.Specular = AValue; }
  float Shininess() const noexcept { return FShaderData.Material.Shininess; }
  void SetShininess(float AValue) noexcept { FShaderData.Material.Shininess = AValue; }
  TAlphaColorF ClippingColor() const noexcept;
  void SetClippingColor(const TAlphaColorF& AValue) noexcept;
  bool UseLighting() const { return InBoth("LIGHTING"); }
  void SetUseLighting(bool AValue);
  bool UseSpecular() const { return InBoth("USE_SPECULAR"); }
  void SetUseSpecular(bool AValue);
  bool UseTexturing() const { return InBoth("USE_TEXTURE"); }
  void SetUseTexturing(bool AValue);
  bool UseTexture0() const { return InBoth("USE_TEXTURE") && InFragment("USE_TEXTURE0"); }
  void SetUseTexture0(bool AValue);
  bool UsePBRAlbedoTexture() const { return InFragment("PBR_TEX_ALBEDO"); }
  void SetUsePBRAlbedoTexture(bool AValue) { SetFragmentDefine("PBR_TEX_ALBEDO", AValue); }
  bool UsePBRMetallicTexture() const { return InFragment("PBR_TEX_METALLIC"); }
  void SetUsePBRMetallicTexture(bool AValue) { SetFragmentDefine("PBR_TEX_METALLIC", AValue); }
  bool UsePBRRoughnessTexture() const { return InFragment("PBR_TEX_ROUGHNESS"); }
  void SetUsePBRRoughnessTexture(bool AValue) { SetFragmentDefine("PBR_TEX_ROUGHNESS", AValue); }
  bool UsePBRAOTexture() const { return InFragment("PBR_TEX_AO"); }
  void SetUsePBRAOTexture(bool AValue) { SetFragmentDefine("PBR_TEX_AO", AValue); }
  bool UsePBREmissiveTexture() const { return InFragment("PBR_TEX_EMISSIVE"); }
  void SetUsePBREmissiveTexture(bool AValue) { SetFragmentDefine("PBR_TEX_EMISSIVE", AValue); }
  bool UsePBRSpecularTexture() const { return InFragment("SpecularMapTexture"); }
  void SetUsePBRSpecularTexture(bool AValue) { SetFragmentDefine("SpecularMapTexture", AValue); }
  bool UseVertexColor() const { return InBoth("USE_VERTEXCOLOR"); }
  void SetUseVertexColor(bool AValue);
  bool UseColorClipping() const { return InFragment("USE_COLORCLIP"); }
  void SetUseColorClipping(bool AValue) { SetFragmentDefine("USE_COLORCLIP", AValue); }
  float NormalIntensity() const noexcept { return FNormalIntensity; }
  void SetNormalIntensity(float AValue);
  bool InverseNormalMapping() const noexcept { return FInverseNormalMapping; }
  void SetInverseNormalMapping(bool AValue) noexcept { FInverseNormalMapping = AValue; }
  int ParallaxLevels() const noexcept { return FShaderData.PassData.ParallaxLevels; }
  void SetParallaxLevels(int AValue);
  float AlphaCutoff() const noexcept { return FShaderData.Material.AlphaCutoff[1]; }
  void SetAlphaCutoff(float AValue) noexcept { FShaderData.Material.AlphaCutoff[1] = AValue; }
  bool UseAlphaCutoff() const { return InFragment("USE_ALPHACUTOFF"); }
  void SetUseAlphaCutoff(bool AValue);
  float MetallicBias() const noexcept { return FShaderData.PassData.PBRMetallic; }
  void SetMetallicBias(float AValue);
  float RoughnessBias() const noexcept { return FShaderData.PassData.PBRRoughness; }
  void SetRoughnessBias(float AValue);
  float AOBias() const noexcept { return FShaderData.PassData.PBRAO; }
  void SetAOBias(float AValue);
  float NearLimit() const noexcept { return FShaderData.ViewSize.Z; }
  void SetNearLimit(float AValue) noexcept { FShaderData.ViewSize.Z = AValue; }
  float FarLimit() const noexcept { return FShaderData.ViewSize.W; }
  void SetFarLimit(float AValue) noexcept { FShaderData.ViewSize.W = AValue; }
  bool Shadows() const noexcept { return FShadows; }
  void SetShadows(bool AValue);
  TVorlaneShadowMethod ShadowMethod() const noexcept { return FShadowMethod; }
  void SetShadowMethod(TVorlaneShadowMethod AValue);
  bool DepthMapping() const noexcept { return FDepthMapping; }
  void SetDepthMapping(bool AValue);
  bool Reflections() const noexcept { return FReflections; }
  void SetReflections(bool AValue);
  bool Refractions() const noexcept { return FRefractions; }
  void SetRefractions(bool AValue);
  bool Environment() const noexcept { return FEnvironment; }
  void SetEnvironment(bool AValue);
  float ReflectionPower() const noexcept { return FShaderData.PassData.ReflectionPower; }
  void SetReflectionPower(float AValue) noexcept { FShaderData.PassData.ReflectionPower = AValue; }
  float RefractionPower() const noexcept { return FShaderData.PassData.RefractionPower; }
  void SetRefractionPower(float AValue) noexcept { FShaderData.PassData.RefractionPower = AValue; }

  /// Rebuilds both sources, then tells the material's users.
  void DoChange();
  void UpdateAllowFlags();
  /// Replaces the texture pool's entries by entries assigned from ACollection.
  void AssignBitmapPool(const TVorlaneBitmapPool* ACollection);
  /// Registers the current sources under this material's names.
  void RegisterShaders();
  /// Registers the block "ShaderData" with AProgram (by address).
  void BindShaderData(TShaderProgram* AProgram);
  /// Which fragment program a draw in AContext uses: 0 for the general one, else
  /// bits 0-2 for the kinds of light present (directional, point, spot) when the
  /// program can leave the others out, and bit 3 when there is no fog.
  std::uint32_t FragmentVariant(const TVorlaneContext& AContext) const;
  /// The fragment shader for AVariant (of FragmentVariant), generated and
  /// registered on first use.
  TContextShader* FragmentShaderFor(std::uint32_t AVariant);

  /// Seconds on a steady clock, shared by every material of the process.
  static double Now();

protected:
  void DoInitialize() override;
  void DoApply(TContext3D& AContext) override;

  // Steps of the per-draw apply; variants may override them.
  virtual void ApplyTime(TVorlaneContext& AContext);
  virtual void ApplyMatrices(TVorlaneContext& AContext);
  /// Raises when the pool is declared as a sampler array and its members are of
  /// more than one texture kind.
  void CheckSamplerArrayKinds() const;
  virtual void ApplyPoolTextures(TVorlaneContext& AContext);
  virtual void ApplyInputPassTextures(TVorlaneContext& AContext);
  virtual void ApplyShadowMaps(TVorlaneContext& AContext);
  virtual void ApplyReflection(TVorlaneContext& AContext);
  virtual void ApplyRefraction(TVorlaneContext& AContext);
  virtual void ApplyDepthMap(TVorlaneContext& AContext);
  virtual void ApplyEnvironment(TVorlaneContext& AContext);
  virtual void ApplyLights(TVorlaneContext& AContext);
  virtual void ApplyFog(TVorlaneContext& AContext);

  virtual std::unique_ptr<TVorlaneGLSLTextureUniformNode> CreateTextureUniformNode(TVorlaneNodeBuilder* ABuilder,
                                                                                   const TVorlaneTexturePoolEntry* AEntry,
                                                                                   const std::string& AName);
  virtual TContextShaderVariables DoGetTextureShaderVariables(TContextShaderKind AShaderKind, int& AIndex);
  virtual void ReleaseShaders();
  virtual void CreateVertexShaderNode();
  virtual void BuildVertexShader();
  virtual void RebuildVertexShader();
  virtual void CreateFragmentShaderNode();
  virtual void BuildFragmentShader();
  virtual void RebuildFragmentShader();
  virtual void CreateTexturePool();

  /// Adds or removes a define on both builders.
  void SetBothDefine(const std::string& AName, bool AValue);
  void SetFragmentDefine(const std::string& AName, bool AValue, bool AChange = true);
  bool InBoth(const std::string& AName) const;
  bool InFragment(const std::string& AName) const;

  std::unique_ptr<TVorlaneGLSLVertexShader> FVSNode;
  std::unique_ptr<TVorlaneGLSLFragmentShader> FFSNode;
  TVorlaneShaderData FShaderData;
  bool FUpdateShaderProgram = false;

private:
  /// Drops the linked programs of this material's own shaders (general and variants).
  void RemoveOwnPrograms();
  /// Frees the GL shaders of the variants, and with AWithPair those of the
  /// pair too, with the programs linked from them.
  void ReleaseOwnShaders(bool AWithPair);
  void BuildStage(TVorlaneGLSLNodeBuilder& ABuilder, TContextShaderKind AKind, int& AIndex,
                  TContextShaderSource& ASource);
  void ShadingModelDefines(TVorlaneNodeBuilder& ABuilder) const;
  /// The defines a stage's text is generated with: the builder's own, less the
  /// maps whose slot holds no picture, plus where Texture0's tiling sits in the block.
  TVorlaneDefines GenerationDefines(const TVorlaneNodeBuilder& ABuilder, TContextShaderKind AKind) const;
  void RefreshSourceBitmaps();
  void RestartClock();

  std::unique_ptr<TVorlaneDefaultMaterialRef> FRef;
  // The owning source: it frees this material, never before.
  TVorlaneDefaultMaterialSource* FSource;
  std::uint64_t FInstanceNumber;
  float FNormalIntensity = 1;
  bool FInverseNormalMapping = false;
  TContextShaderSource FVSShaderSource;
  int FVSVarIndex = 0;
  TContextShaderSource FFSShaderSource;
  int FFSVarIndex = 0;
  /// Fragment shaders made for the lights and fog of the draws so far, by variant.
  // The shaders are kept by the registry for the process.
  std::vector<std::pair<std::uint32_t, TContextShader*>> FFragmentVariants;
  bool FErrorOnBuildingShader = false;
  bool FAllowTexture0 = false;
  bool FAllowNormalMapTexture = false;
  bool FAllowDisplacementMapTexture = false;
  bool FAllowDepthTexture = false;
  bool FAllowReflectionTexture = false;
  bool FAllowRefractionTexture = false;
  bool FAllowEnvironmentTexture = false;
  bool FAllowShadowMapTexture = false;
  double FStopWatchStart = 0;
  bool FMeasureTime = false;
  std::unique_ptr<TVorlaneTexturePool> FTextures;
  bool FShadows = false;
  TVorlaneShadowMethod FShadowMethod = TVorlaneShadowMethod::ShadowMapping;
  bool FReflections = false;
  bool FRefractions = false;
  bool FDepthMapping = false;
  bool FEnvironment = false;
};

} // namespace Vorlane
