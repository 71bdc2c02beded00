#pragma once
// The eight ready-made materials on the default material: vertex colour,
// Lambert, Phong, Blinn-Phong, normal map, bump map, parallax occlusion and PBR.
// Each fixes its shading model, switches and defines; its source republishes
// the default source's settings and adds its own texture slots.

#include "Vorlane.Material.Default.Source.h"

namespace Vorlane {

// ---- Materials -------------------------------------------------------------------------------

class TVorlaneVertexColorMaterial : public TVorlaneDefaultMaterial {
  VORLANE_CLASS(TVorlaneVertexColorMaterial, TVorlaneDefaultMaterial)
public:
  using TVorlaneDefaultMaterial::TVorlaneDefaultMaterial;
  void Init() override;

protected:
  void BuildVertexShader() override;
  void BuildFragmentShader() override;

private:
  void FixDefines(TVorlaneNodeBuilder& ABuilder);
};

class TVorlaneLambertMaterial : public TVorlaneDefaultMaterial {
  VORLANE_CLASS(TVorlaneLambertMaterial, TVorlaneDefaultMaterial)
public:
  using TVorlaneDefaultMaterial::TVorlaneDefaultMaterial;
  void Init() override;
};

class TVorlanePhongMaterial : public TVorlaneDefaultMaterial {
  VORLANE_CLASS(TVorlanePhongMaterial, TVorlaneDefaultMaterial)
public:
  using TVorlaneDefaultMaterial::TVorlaneDefaultMaterial;
  void Init() override;
};

class TVorlaneBlinnMaterial : public TVorlaneDefaultMaterial {
  VORLANE_CLASS(TVorlaneBlinnMaterial, TVorlaneDefaultMaterial)
public:
  using TVorlaneDefaultMaterial::TVorlaneDefaultMaterial;
  void Init() override;
};

class TVorlaneNormalMapMaterial : public TVorlaneDefaultMaterial {
  VORLANE_CLASS(TVorlaneNormalMapMaterial, TVorlaneDefaultMaterial)
public:
  using TVorlaneDefaultMaterial::TVorlaneDefaultMaterial;
  void Init() override;

protected:
  void CreateVertexShaderNode() override;
  void CreateFragmentShaderNode() override;
  /// The fixed defines of this kind, added to a new builder before its first build.
  virtual void AddFixedDefines(TVorlaneNodeBuilder& ABuilder, bool AFragment);
};

class TVorlaneBumpMapMaterial : public TVorlaneNormalMapMaterial {
  VORLANE_CLASS(TVorlaneBumpMapMaterial, TVorlaneNormalMapMaterial)
public:
  using TVorlaneNormalMapMaterial::TVorlaneNormalMapMaterial;

protected:
  void AddFixedDefines(TVorlaneNodeBuilder& ABuilder, bool AFragment) override;
};

class TVorlanePOMMaterial : public TVorlaneDefaultMaterial {
  VORLANE_CLASS(TVorlanePOMMaterial, TVorlaneDefaultMaterial)
public:
  using TVorlaneDefaultMaterial::TVorlaneDefaultMaterial;
  void Init() override;
  virtual bool ParallaxDiscardEdges() const { return InFragment("POM_DISCARD"); }
  virtual void SetParallaxDiscardEdges(bool AValue);

protected:
  void CreateVertexShaderNode() override;
  void CreateFragmentShaderNode() override;
  virtual void AddFixedDefines(TVorlaneNodeBuilder& ABuilder, bool AFragment);
};

class TVorlanePBRMaterial : public TVorlanePOMMaterial {
  VORLANE_CLASS(TVorlanePBRMaterial, TVorlanePOMMaterial)
public:
  using TVorlanePOMMaterial::TVorlanePOMMaterial;
  void Init() override;
  bool UseParallaxOcclusion() const { return InFragment("POM"); }
  void SetUseParallaxOcclusion(bool AValue);

protected:
  void AddFixedDefines(TVorlaneNodeBuilder& ABuilder, bool AFragment) override;
};

// ---- Sources ----------------------------------------------------------------------------------

#define VORLANE_VARIANT_SOURCE(Name, Base)                          \
  class Name : public Base {                                       \
    VORLANE_CLASS(Name, Base)                                      \
  public:                                                          \
    using Base::Base;                                              \
                                                                   \
  protected:                                                       \
    [[nodiscard]] std::unique_ptr<TMaterial> CreateMaterial() override; \
  };

VORLANE_VARIANT_SOURCE(TVorlaneVertexColorMaterialSource, TVorlaneDefaultMaterialSource)
VORLANE_VARIANT_SOURCE(TVorlaneLambertMaterialSource, TVorlaneDefaultMaterialSource)
VORLANE_VARIANT_SOURCE(TVorlanePhongMaterialSource, TVorlaneDefaultMaterialSource)
VORLANE_VARIANT_SOURCE(TVorlaneBlinnMaterialSource, TVorlaneDefaultMaterialSource)

#undef VORLANE_VARIANT_SOURCE

/// The displacement vector's components as one indexed property (3 and above: W).
float DisplacementComponent(const TVorlaneDefaultMaterialSource& ASource, int AIndex);
void SetDisplacementComponent(TVorlaneDefaultMaterialSource& ASource, int AIndex, float AValue);

/// Adds to a source the displacement vector as four numbers stored apart (X, Y, Z
/// and the direction in W), for the sources that displace along a map. A plain
/// C++ layer, not a registered class: the registered parent of a source built on
/// it stays TSource, and the numbers are published by each registered class.
template <class TSource>
class TVorlaneDisplacementComponents : public TSource {
public:
  using TSource::TSource;
  using TSource::SetDisplacement;
  float GetDisplacement(int AIndex) const { return DisplacementComponent(*this, AIndex); }
  void SetDisplacement(int AIndex, float AValue) { SetDisplacementComponent(*this, AIndex, AValue); }
  float DisplacementX() const { return GetDisplacement(0); }
  void SetDisplacementX(float AValue) { SetDisplacement(0, AValue); }
  float DisplacementY() const { return GetDisplacement(1); }
  void SetDisplacementY(float AValue) { SetDisplacement(1, AValue); }
  float DisplacementZ() const { return GetDisplacement(2); }
  void SetDisplacementZ(float AValue) { SetDisplacement(2, AValue); }
  float DisplacementDir() const { return GetDisplacement(3); }
  void SetDisplacementDir(float AValue) { SetDisplacement(3, AValue); }
};

class TVorlaneNormalMapMaterialSource : public TVorlaneDisplacementComponents<TVorlaneDefaultMaterialSource> {
  VORLANE_CLASS(TVorlaneNormalMapMaterialSource, TVorlaneDefaultMaterialSource)
public:
  using TVorlaneDisplacementComponents::TVorlaneDisplacementComponents;

protected:
  [[nodiscard]] std::unique_ptr<TMaterial> CreateMaterial() override;
};

class TVorlaneBumpMapMaterialSource : public TVorlaneNormalMapMaterialSource {
  VORLANE_CLASS(TVorlaneBumpMapMaterialSource, TVorlaneNormalMapMaterialSource)
public:
  using TVorlaneNormalMapMaterialSource::TVorlaneNormalMapMaterialSource;
  virtual TBitmap* SpecularMap() const;
  virtual void SetSpecularMap(const TBitmap* AValue);

protected:
  [[nodiscard]] std::unique_ptr<TMaterial> CreateMaterial() override;
  void DoUpdateDefaultBitmaps() override;
};

class TVorlanePOMMaterialSource : public TVorlaneDisplacementComponents<TVorlaneDefaultMaterialSource> {
  VORLANE_CLASS(TVorlanePOMMaterialSource, TVorlaneDefaultMaterialSource)
public:
  using TVorlaneDisplacementComponents::TVorlaneDisplacementComponents;
  virtual TBitmap* ParallaxOcclusionMap() const;
  virtual void SetParallaxOcclusionMap(const TBitmap* AValue);
  virtual bool ParallaxDiscardEdges() const;
  virtual void SetParallaxDiscardEdges(bool AValue);

protected:
  [[nodiscard]] std::unique_ptr<TMaterial> CreateMaterial() override;
  void DoUpdateDefaultBitmaps() override;
};

class TVorlanePBRMaterialSource : public TVorlanePOMMaterialSource {
  VORLANE_CLASS(TVorlanePBRMaterialSource, TVorlanePOMMaterialSource)
public:
  using TVorlanePOMMaterialSource::TVorlanePOMMaterialSource;
  virtual TBitmap* MetalnessTexture() const;
  virtual void SetMetalnessTexture(const TBitmap* AValue);
  virtual TBitmap* RoughnessTexture() const;
  virtual void SetRoughnessTexture(const TBitmap* AValue);
  virtual TBitmap* AmbientOcclusionTexture() const;
  virtual void SetAmbientOcclusionTexture(const TBitmap* AValue);
  virtual TBitmap* SpecularMap() const;
  virtual void SetSpecularMap(const TBitmap* AValue);
  virtual bool UseParallaxOcclusion() const;
  virtual void SetUseParallaxOcclusion(bool AValue);
  TBitmap* EmissiveTexture() const;
  void SetEmissiveTexture(const TBitmap* AValue);

protected:
  [[nodiscard]] std::unique_ptr<TMaterial> CreateMaterial() override;
  void DoUpdateDefaultBitmaps() override;
};

/// Makes the default material source and its eight variants creatable by class
/// name, so that a stored component tree can name them.
void RegisterMaterialSourceClasses();
void UnRegisterMaterialSourceClasses();

} // namespace Vorlane
