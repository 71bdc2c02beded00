#pragma once
// The data half of the default material's per-draw apply: a pure function from
// what one draw knows (matrices, boxes, lights, fog, pool tilings) to the
// "ShaderData" block, so that its arithmetic is testable without a GPU.

#include "Vorlane.Context.Rendering.h"
#include "Vorlane.Material.ShaderData.h"
#include "Vorlane.Platform.Math.h"
#include "Vorlane.Platform.Vectors.h"

#include <optional>
#include <span>

namespace Vorlane {

/// Everything the data half of one draw reads.
struct TVorlaneFrameInputs {
  TMatrix3D Model = TMatrix3D::Identity();
  TMatrix3D View = TMatrix3D::Identity();
  TMatrix3D Projection = TMatrix3D::Identity();
  TMatrix3D ModelViewProjection = TMatrix3D::Identity();
  TBoundingBox Scene;
  TBoundingBox Frustum;
  int Width = 0;
  int Height = 0;
  /// Clipping plane 0 when it is enabled.
  std::optional<TVector3D> ClippingPlane;
  bool Translucent = false;
  /// Translucent, and no resolve composes the phase: the glass blends
  /// straight over the picture, unweighted.
  bool PlainGlass = false;
  float Opacity = 1;
  float TranslucentDistance = 0;
  float NormalIntensity = 1;
  bool InverseNormalMapping = false;
  /// The tiling of each texture-pool entry, in pool order; null without a pool.
  std::optional<std::span<const TPointF>> PoolTilings;
  std::span<const TVorlaneShaderLight> Lights;
  TVorlaneFogSettings Fog;
};

/// The matrix, boundary, view, option, pool, light and fog parts of the block.
void FillShaderData(TVorlaneShaderData& AData, const TVorlaneFrameInputs& AInputs);
/// The parts one by one: matrices, boxes, view size, options, eye and normal intensity;
void FillShaderDataMatrices(TVorlaneShaderData& AData, const TVorlaneFrameInputs& AInputs);
/// opacity, translucent distance and the pool's tilings (count and table);
void FillShaderDataPool(TVorlaneShaderData& AData, const TVorlaneFrameInputs& AInputs);
/// the enabled lights, packed, at most 32;
void FillShaderDataLights(TVorlaneShaderData& AData, const TVorlaneFrameInputs& AInputs);
/// the fog, with start and end limited to [0.1, 1000].
void FillShaderDataFog(TVorlaneShaderData& AData, const TVorlaneFrameInputs& AInputs);

/// Transpose of the inverse of AModel; the identity for a determinant below 1E-40.
TMatrix3D ModelNormalMatrix(const TMatrix3D& AModel);

/// The bias matrix that maps [-1, 1] to [0, 1].
TMatrix3D BiasMatrix();

} // namespace Vorlane
