#pragma once
// The importers' vertex cache: face corners that index separate attribute lists
// (positions, normals, texture sets, colours ...) become complete, de-duplicated
// vertices and triangles with one index each, plus the map from every source
// position to the final vertices it produced.

#include "Vorlane.DefTypes.Mesh.h"
#include "Vorlane.DefTypes.Vertex.h"

#include "Vorlane.Platform.Colors.h"

#include <array>
#include <cstdint>
#include <map>
#include <span>
#include <unordered_map>
#include <vector>

namespace Vorlane {

enum class TVertexOrder : std::uint8_t { CW, CCW };

class TVertexCache {
public:
  static constexpr int TextureSets = 32;
  static constexpr int ColorSets = 4;

  TVertexCache() = default;
  virtual ~TVertexCache();
  TVertexCache(const TVertexCache&) = delete;
  TVertexCache& operator=(const TVertexCache&) = delete;

  bool Destroyed() const noexcept { return FDestroyed; }
  const std::vector<TPoint3D>& PositionSource() const noexcept { return FPositionSource; }
  const std::vector<TPoint3D>& NormalSource() const noexcept { return FNormalSource; }
  const std::vector<TPoint3D>& BinormalSource() const noexcept { return FBiNormalSource; }
  const std::vector<TPoint3D>& TangentSource() const noexcept { return FTangentSource; }
  /// Null outside 0..31 (texture sets) or 0..3 (colour sets).
  const std::vector<TPointF>* GetTextureSourceArray(int AIndex) const;
  const std::vector<TAlphaColorF>* GetColorSourceArray(int AIndex) const;
  TVertexIndexMap& IndexMap() noexcept { return FIndexMap; }
  std::vector<TVertexData>& Vertices() noexcept { return FVertices; }
  std::vector<TTriangleIndex>& Indices() noexcept { return FIndices; }
  bool UseBuffersAsArray() const noexcept { return FUseBuffersAsArray; }
  void SetUseBuffersAsArray(bool AValue) noexcept { FUseBuffersAsArray = AValue; }

  virtual void ClearAll();
  virtual void ClearMaps();
  virtual void ClearVirtualData();
  virtual void DoOnCreateSubMesh(TMeshDef* AMesh, TMeshDef* ASubMesh) {}
  virtual TMaterialDef* DoOnCreateDefaultMaterial(TMeshDef* AMesh) { return nullptr; }
  virtual TMaterialRefDef* DoOnCreateMaterialRef(TMeshDef* AMesh, TMaterialDef* AMaterial);

  void SetPositionSource(std::span<const float> ASource);
  void SetNormalSource(std::span<const float> ASource);
  /// Normals transformed as directions (the rotation and scale of ATransform, through
  /// its inverse transpose; no translation), then normalised.
  void SetNormalSource(std::span<const float> ASource, const TMatrix3D& ATransform);
  void SetBiNormalSource(std::span<const float> ASource);
  void SetTangentSource(std::span<const float> ASource);
  void SetColorSource(int AIndex, std::span<const float> ASource);
  /// Entry b is (ASource[AStride b], ASource[AStride b + 1]); a stride below 2 adds nothing.
  void SetTextureSource(int AIndex, std::span<const float> ASource, bool AConvertToUV, int AStride);
  int AddPositionSource(TPoint3D ASource);
  int AddNormalSource(TPoint3D ASource);
  int AddBinormalSource(TPoint3D ASource);
  int AddTangentSource(TPoint3D ASource);
  int AddTextureSource(int AIndex, TPointF ASource, bool AConvertToUV);
  int AddColorSource(int AIndex, const TAlphaColorF& ASource);
  /// The same from the first three (texture: two, colour: four) values of a float array
  /// as importers read them; a shorter array raises EArgumentOutOfRangeException.
  int AddPositionSource(std::span<const float> ASource);
  int AddNormalSource(std::span<const float> ASource);
  int AddBinormalSource(std::span<const float> ASource);
  int AddTangentSource(std::span<const float> ASource);
  int AddTextureSource(int AIndex, std::span<const float> ASource, bool AConvertToUV);
  int AddColorSource(int AIndex, std::span<const float> ASource);
  /// Every element's X, Y, Z; the index of the last one added, -1 for an empty array.
  int AddTangentSource(std::span<const TVector3D> ASource);

  /// A complete vertex; raises for a position outside the source and for texture or
  /// colour counts beyond the identifier's arrays.
  TVertexData GetVertex(const TVertexID& AVertex) const;
  int AddTriangle(int AIndexOffset, const TTriangleID& ATriangle, std::vector<TVertexData>& AVertices,
                  std::vector<TTriangleIndex>& AIndices, TVertexOrder AVertexOrder);
  int AddPolygon(int AIndexOffset, const TPolygonID& APolygon, std::vector<TVertexData>& AVertices,
                 std::vector<TTriangleIndex>& AIndices, TVertexOrder AVertexOrder);

private:
  std::uint32_t AddVertex(const TVertexID& AVertex, std::vector<TVertexData>& AVertices);
  void AddCorners(const TVertexID& A, const TVertexID& B, const TVertexID& C, std::vector<TVertexData>& AVertices,
                  std::vector<TTriangleIndex>& AIndices);

  bool FDestroyed = false;
  std::vector<TPoint3D> FPositionSource;
  std::vector<TPoint3D> FNormalSource;
  std::vector<TPoint3D> FBiNormalSource;
  std::vector<TPoint3D> FTangentSource;
  std::array<std::vector<TPointF>, TextureSets> FTextureSource;
  std::array<std::vector<TAlphaColorF>, ColorSets> FColorSource;
  TVertexIndexMap FIndexMap;
  std::unordered_map<std::uint64_t, std::uint32_t> FVertexMap;
  std::unordered_map<std::uint64_t, std::vector<int>> FVertexHashes;
  std::vector<TVertexData> FVertices;
  std::vector<TTriangleIndex> FIndices;
  bool FUseBuffersAsArray = false;
};

} // namespace Vorlane
