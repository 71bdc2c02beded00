/*
 * Declares the C++ mirror of the uniform block as two plain structs, the block and its nested pass
 * data. They are built from the context's matrix, vector and colour types and the included
 * material, light and texture records. An image is made with Create and then filled field by field
 * before upload, with no packing step in between, so the declaration order and sizes here are the
 * layout itself. The static_asserts pin each size and offset, so a changed member or type stops
 * the build instead of shifting every later uniform.
 */
#pragma once
// The memory image of the std140 uniform block "ShaderData" that every program
// of the default material declares. The byte layout is the contract with the
// GLSL declaration and is checked member by member at compile time.

#include "Vorlane.Context.Types.h"
#include "Vorlane.Platform.Colors.h"
#include "Vorlane.Platform.Vectors.h"

#include <cstddef>
#include <cstdint>

namespace Vorlane {

/// Render-pass and surface-detail parameters (GLSL struct "PassData", 672 bytes).
struct TVorlaneShaderPassData {
  // Eight 64-byte matrices fill bytes 0 to 511, so ReflectTextureMatrix starts at 512.
  TMatrix3D ShadowMapMatrix[8];
  TMatrix3D ReflectTextureMatrix;
  TMatrix3D RefractTextureMatrix;
  // The eight 4-byte scalars that follow pack tightly from 640 to 671, which gives the 672-byte
  // size with no tail padding.
  float ReflectionPower;
  float RefractionPower;
  float TranslucentDistance;
  float NormalIntensity;
  std::int32_t ParallaxLevels;
  float PBRMetallic;
  float PBRRoughness;
  float PBRAO;
};

/// The whole block (6480 bytes). Zero-initialise and then use Create's values.
struct TVorlaneShaderData {
  TMatrix3D ModelMatrix;
  TMatrix3D ModelViewProjectionMatrix;
  TMatrix3D ModelNormalMatrix;
  TMatrix3D ViewMatrix;
  TMatrix3D ProjectionMatrix;
  TVector3D TimeInfo;
  TVector3D EyePos;
  // Three floats rather than a 16-byte TVector3D, because std140 lets a scalar use a vec3's fourth
  // slot. ShadingModel therefore sits at 364, and Material begins at the next 16-byte boundary,
  // 368.
  float ViewDir[3];
  std::int32_t ShadingModel;
  TVorlaneShaderMaterial Material;
  // Material ends at 368 + 656 = 1024, where the lights begin; 32 lights of 144 bytes take 4608
  // bytes and end at 5632.
  TVorlaneShaderLight Lights[32];
  // Eight 4-byte scalars from 5632 to 5663 bring the next vector, FogColor, to a 16-byte boundary
  // at 5664.
  std::int32_t LightsCount;
  std::int32_t Options;
  float ShadingIntensity;
  float Brightness;
  std::int32_t FogMode;
  float FogDensity;
  float FogStart;
  float FogEnd;
  TAlphaColorF FogColor;
  // Each of these eight vectors takes 16 bytes, from 5680 up to 5808.
  TVector3D FrustumMin;
  TVector3D FrustumMax;
  TVector3D SceneMin;
  TVector3D SceneMax;
  TVector3D BoundaryMin;
  TVector3D BoundaryMax;
  TVector3D ViewSize;
  TVector3D ClippingPlane;
  // Starts at 5808 and ends at 5808 + 672 = 6480, the size of the whole block.
  TVorlaneShaderPassData PassData;

  /// Every byte zero, then the defaults of a new material.
  static TVorlaneShaderData Create();
};

// Sizes of the building blocks are checked first, since every offset below depends on them.
static_assert(sizeof(TMatrix3D) == 64 && sizeof(TVector3D) == 16 && sizeof(TAlphaColorF) == 16);
static_assert(sizeof(TVorlaneShaderLight) == 144 && offsetof(TVorlaneShaderLight, Position) == 16 &&
              offsetof(TVorlaneShaderLight, Scattering) == 96 && offsetof(TVorlaneShaderLight, SpotCutoff) == 112 &&
              offsetof(TVorlaneShaderLight, Intensity) == 136 && offsetof(TVorlaneShaderLight, Enabled) == 140);
static_assert(sizeof(TVorlaneShaderTexture) == 32 && offsetof(TVorlaneShaderTexture, Tiling) == 16);
static_assert(sizeof(TVorlaneShaderMaterial) == 656);
static_assert(offsetof(TVorlaneShaderMaterial, Emissive) == 0 && offsetof(TVorlaneShaderMaterial, Ambient) == 16 &&
              offsetof(TVorlaneShaderMaterial, Diffuse) == 32 && offsetof(TVorlaneShaderMaterial, Specular) == 48 &&
              offsetof(TVorlaneShaderMaterial, Clipping) == 64 && offsetof(TVorlaneShaderMaterial, AlphaCutoff) == 80 &&
              offsetof(TVorlaneShaderMaterial, Displacement) == 96 &&
              offsetof(TVorlaneShaderMaterial, Features) == 112 && offsetof(TVorlaneShaderMaterial, Shininess) == 128 &&
              offsetof(TVorlaneShaderMaterial, Textures) == 132 &&
              offsetof(TVorlaneShaderMaterial, PoolTexturesOffset) == 136 &&
              offsetof(TVorlaneShaderMaterial, PoolTextures) == 140 && offsetof(TVorlaneShaderMaterial, Texture) == 144);
static_assert(sizeof(TVorlaneShaderPassData) == 672);
static_assert(offsetof(TVorlaneShaderPassData, ShadowMapMatrix) == 0 &&
              offsetof(TVorlaneShaderPassData, ReflectTextureMatrix) == 512 &&
              offsetof(TVorlaneShaderPassData, RefractTextureMatrix) == 576 &&
              offsetof(TVorlaneShaderPassData, ReflectionPower) == 640 &&
              offsetof(TVorlaneShaderPassData, RefractionPower) == 644 &&
              offsetof(TVorlaneShaderPassData, TranslucentDistance) == 648 &&
              offsetof(TVorlaneShaderPassData, NormalIntensity) == 652 &&
              offsetof(TVorlaneShaderPassData, ParallaxLevels) == 656 &&
              offsetof(TVorlaneShaderPassData, PBRMetallic) == 660 &&
              offsetof(TVorlaneShaderPassData, PBRRoughness) == 664 && offsetof(TVorlaneShaderPassData, PBRAO) == 668);
static_assert(sizeof(TVorlaneShaderData) == 6480);
static_assert(offsetof(TVorlaneShaderData, ModelMatrix) == 0 &&
              offsetof(TVorlaneShaderData, ModelViewProjectionMatrix) == 64 &&
              offsetof(TVorlaneShaderData, ModelNormalMatrix) == 128 && offsetof(TVorlaneShaderData, ViewMatrix) == 192 &&
              offsetof(TVorlaneShaderData, ProjectionMatrix) == 256 && offsetof(TVorlaneShaderData, TimeInfo) == 320 &&
              offsetof(TVorlaneShaderData, EyePos) == 336 && offsetof(TVorlaneShaderData, ViewDir) == 352 &&
              offsetof(TVorlaneShaderData, ShadingModel) == 364 && offsetof(TVorlaneShaderData, Material) == 368 &&
              offsetof(TVorlaneShaderData, Lights) == 1024 && offsetof(TVorlaneShaderData, LightsCount) == 5632 &&
              offsetof(TVorlaneShaderData, Options) == 5636 && offsetof(TVorlaneShaderData, ShadingIntensity) == 5640 &&
              offsetof(TVorlaneShaderData, Brightness) == 5644 && offsetof(TVorlaneShaderData, FogMode) == 5648 &&
              offsetof(TVorlaneShaderData, FogDensity) == 5652 && offsetof(TVorlaneShaderData, FogStart) == 5656 &&
              offsetof(TVorlaneShaderData, FogEnd) == 5660 && offsetof(TVorlaneShaderData, FogColor) == 5664 &&
              offsetof(TVorlaneShaderData, FrustumMin) == 5680 && offsetof(TVorlaneShaderData, FrustumMax) == 5696 &&
              offsetof(TVorlaneShaderData, SceneMin) == 5712 && offsetof(TVorlaneShaderData, SceneMax) == 5728 &&
              offsetof(TVorlaneShaderData, BoundaryMin) == 5744 && offsetof(TVorlaneShaderData, BoundaryMax) == 5760 &&
              offsetof(TVorlaneShaderData, ViewSize) == 5776 && offsetof(TVorlaneShaderData, ClippingPlane) == 5792 &&
              offsetof(TVorlaneShaderData, PassData) == 5808);

} // namespace Vorlane
