/*
 * Turns importer data into de-duplicated vertices and triangles. Attribute lists are filled first,
 * either whole from flat float arrays (the Set methods) or one entry at a time (the Add methods,
 * which return the new entry's index). Faces then arrive as vertex identifiers whose fields index
 * those lists. AddTriangle and AddPolygon resolve each corner through GetVertex, reuse an equal
 * vertex already in the caller's list through the hash buckets, append the triangle, and record in
 * the index map which final vertices each source position became. The buckets and the index map
 * outlive each call, so they describe whatever lists earlier calls were given until ClearMaps,
 * ClearVirtualData or ClearAll empties them.
 */
#include "Vorlane.DefTypes.VertexCache.h"

#include "Vorlane.DefTypes.Materials.h"

#include "Vorlane.Platform.SysUtils.h"

#include <fmt/format.h>

namespace Vorlane {

TVertexCache::~TVertexCache() { FDestroyed = true; }

const std::vector<TPointF>* TVertexCache::GetTextureSourceArray(int AIndex) const {
  return AIndex >= 0 && AIndex < TextureSets ? &FTextureSource[static_cast<std::size_t>(AIndex)] : nullptr;
}

const std::vector<TAlphaColorF>* TVertexCache::GetColorSourceArray(int AIndex) const {
  return AIndex >= 0 && AIndex < ColorSets ? &FColorSource[static_cast<std::size_t>(AIndex)] : nullptr;
}

// Every stored list is emptied; the texture and colour arrays have fixed slots, so each slot's
// list is cleared while the slots themselves stay.
void TVertexCache::ClearAll() {
  FPositionSource.clear();
  FNormalSource.clear();
  FBiNormalSource.clear();
  FTangentSource.clear();
  for (auto& Source : FTextureSource)
    Source.clear();
  for (auto& Source : FColorSource)
    Source.clear();
  ClearMaps();
  FVertices.clear();
  FIndices.clear();
}

void TVertexCache::ClearMaps() {
  FIndexMap.Clear();
  FVertexMap.clear();
  FVertexHashes.clear();
}

// Keeps the attribute lists and drops only what faces produced (the maps, the cache's vertices and
// triangles), so the same sources can serve another set of faces.
void TVertexCache::ClearVirtualData() {
  ClearMaps();
  FVertices.clear();
  FIndices.clear();
}

// Yields the mesh's own material reference only when both a mesh and a material are given; the
// material is only tested, not used, and either null gives null.
TMaterialRefDef* TVertexCache::DoOnCreateMaterialRef(TMeshDef* AMesh, TMaterialDef* AMaterial) {
  return AMesh && AMaterial ? AMesh->Material() : nullptr;
}

namespace {

// Three floats make one point and a trailing one or two values are dropped, so 7 floats give 2
// points and fewer than 3 give an empty list.
void FillPoints(std::vector<TPoint3D>& ATarget, std::span<const float> ASource) {
  ATarget.clear();
  for (std::size_t I = 0; I + 2 < ASource.size(); I += 3)
    ATarget.push_back({ASource[I], ASource[I + 1], ASource[I + 2]});
}

} // namespace

void TVertexCache::SetPositionSource(std::span<const float> ASource) { FillPoints(FPositionSource, ASource); }
void TVertexCache::SetNormalSource(std::span<const float> ASource) { FillPoints(FNormalSource, ASource); }
void TVertexCache::SetBiNormalSource(std::span<const float> ASource) { FillPoints(FBiNormalSource, ASource); }
void TVertexCache::SetTangentSource(std::span<const float> ASource) { FillPoints(FTangentSource, ASource); }

void TVertexCache::SetNormalSource(std::span<const float> ASource, const TMatrix3D& ATransform) {
  FillPoints(FNormalSource, ASource);
  // A normal is a direction: the translation does not apply, and non-uniform scale needs
  // the inverse transpose to keep it perpendicular to its surface.
  TMatrix3D Normals = ATransform;
  Normals.m41 = Normals.m42 = Normals.m43 = 0;
  Normals = Normals.Inverse().Transpose();
  // Row-vector product over the upper 3 x 3 part only: component j is X m1j + Y m2j + Z m3j.
  for (TPoint3D& Normal : FNormalSource) {
    const TPoint3D Moved{Normal.X * Normals.m11 + Normal.Y * Normals.m21 + Normal.Z * Normals.m31,
                         Normal.X * Normals.m12 + Normal.Y * Normals.m22 + Normal.Z * Normals.m32,
                         Normal.X * Normals.m13 + Normal.Y * Normals.m23 + Normal.Z * Normals.m33};
    // A normal mapped to zero length stays zero rather than being divided by its zero length.
    Normal = Moved.Length() == 0 ? Moved : Moved.Normalize();
  }
}

void TVertexCache::SetColorSource(int AIndex, std::span<const float> ASource) {
  // An index outside 0..3 is ignored silently, unlike AddColorSource, which raises.
  if (AIndex < 0 || AIndex >= ColorSets)
    return;
  auto& Target = FColorSource[static_cast<std::size_t>(AIndex)];
  Target.clear();
  // Four floats make one colour; a remainder of one to three values is dropped.
  for (std::size_t I = 0; I + 3 < ASource.size(); I += 4)
    Target.push_back({ASource[I], ASource[I + 1], ASource[I + 2], ASource[I + 3]});
}

void TVertexCache::SetTextureSource(int AIndex, std::span<const float> ASource, bool AConvertToUV, int AStride) {
  if (AIndex < 0 || AIndex >= TextureSets)
    return;
  auto& Target = FTextureSource[static_cast<std::size_t>(AIndex)];
  Target.clear();
  // The slot is cleared even when a stride below 2 then adds nothing.
  if (AStride < 2)
    return;
  const std::size_t Stride = static_cast<std::size_t>(AStride);
  // Only whole strides count: with stride 3 and 7 floats, 7 / 3 gives 2 entries, from values 0, 1
  // and 3, 4.
  for (std::size_t B = 0; B < ASource.size() / Stride; ++B) {
    const float U = ASource[Stride * B];
    const float V = ASource[Stride * B + 1];
    // With AConvertToUV the V axis is flipped, so 0.25 becomes 0.75.
    Target.push_back({U, AConvertToUV ? 1.0f - V : V});
  }
}

int TVertexCache::AddPositionSource(TPoint3D ASource) {
  FPositionSource.push_back(ASource);
  // The returned index is the new entry's position, the number a vertex identifier uses to name
  // it.
  return static_cast<int>(FPositionSource.size()) - 1;
}
int TVertexCache::AddNormalSource(TPoint3D ASource) {
  FNormalSource.push_back(ASource);
  return static_cast<int>(FNormalSource.size()) - 1;
}
int TVertexCache::AddBinormalSource(TPoint3D ASource) {
  FBiNormalSource.push_back(ASource);
  return static_cast<int>(FBiNormalSource.size()) - 1;
}
int TVertexCache::AddTangentSource(TPoint3D ASource) {
  FTangentSource.push_back(ASource);
  return static_cast<int>(FTangentSource.size()) - 1;
}
int TVertexCache::AddTextureSource(int AIndex, TPointF ASource, bool AConvertToUV) {
  if (AIndex < 0 || AIndex >= TextureSets)
    throw EArgumentOutOfRangeException("texture set out of range");
  auto& Target = FTextureSource[static_cast<std::size_t>(AIndex)];
  Target.push_back({ASource.X, AConvertToUV ? 1.0f - ASource.Y : ASource.Y});
  return static_cast<int>(Target.size()) - 1;
}
int TVertexCache::AddColorSource(int AIndex, const TAlphaColorF& ASource) {
  if (AIndex < 0 || AIndex >= ColorSets)
    throw EArgumentOutOfRangeException("colour set out of range");
  auto& Target = FColorSource[static_cast<std::size_t>(AIndex)];
  Target.push_back(ASource);
  return static_cast<int>(Target.size()) - 1;
}

namespace {

// Values past ACount are ignored; only too few raise, and the message names both counts.
std::span<const float> FirstValues(std::span<const float> ASource, std::size_t ACount) {
  if (ASource.size() < ACount)
    throw EArgumentOutOfRangeException(fmt::format("{} values given where {} are needed", ASource.size(), ACount));
  return ASource.first(ACount);
}

TPoint3D PointOf(std::span<const float> ASource) {
  const auto V = FirstValues(ASource, 3);
  return {V[0], V[1], V[2]};
}

} // namespace

int TVertexCache::AddPositionSource(std::span<const float> ASource) { return AddPositionSource(PointOf(ASource)); }
int TVertexCache::AddNormalSource(std::span<const float> ASource) { return AddNormalSource(PointOf(ASource)); }
int TVertexCache::AddBinormalSource(std::span<const float> ASource) { return AddBinormalSource(PointOf(ASource)); }
int TVertexCache::AddTangentSource(std::span<const float> ASource) { return AddTangentSource(PointOf(ASource)); }

int TVertexCache::AddTextureSource(int AIndex, std::span<const float> ASource, bool AConvertToUV) {
  const auto V = FirstValues(ASource, 2);
  return AddTextureSource(AIndex, TPointF{V[0], V[1]}, AConvertToUV);
}

int TVertexCache::AddColorSource(int AIndex, std::span<const float> ASource) {
  const auto V = FirstValues(ASource, 4);
  return AddColorSource(AIndex, TAlphaColorF{V[0], V[1], V[2], V[3]});
}

int TVertexCache::AddTangentSource(std::span<const TVector3D> ASource) {
  int Last = -1;
  for (const TVector3D& V : ASource)
    Last = AddTangentSource(TPoint3D{V.X, V.Y, V.Z});
  return Last;
}

TVertexData TVertexCache::GetVertex(const TVertexID& AVertex) const {
  const auto PositionCount = static_cast<std::int64_t>(FPositionSource.size());
  // Position is the one attribute a vertex cannot lack, so any index outside the list raises.
  if (AVertex.Position < 0 || AVertex.Position >= PositionCount)
    throw Exception(fmt::format("invalid index for vertex position coordinate: {} < {}", AVertex.Position, PositionCount));
  // Counts come from importer data: beyond the identifier's arrays they are refused.
  if (AVertex.Textures.Count > TextureSets || AVertex.Colors.Count > ColorSets)
    throw EArgumentOutOfRangeException("vertex identifier names more sets than it holds");
  TVertexData Result;
  Result.Position = FPositionSource[static_cast<std::size_t>(AVertex.Position)];
  Result.SmoothGroup = AVertex.SmoothGroup;
  // A zero or negative texture count marks coordinates as to be calculated, and the loop below
  // then adds none.
  if (AVertex.Textures.Count < 1)
    Result.Flags.Include(TVertexDataFlag::CalcTexCoords);
  for (int I = 0; I < AVertex.Textures.Count; ++I) {
    const auto& Source = FTextureSource[static_cast<std::size_t>(I)];
    const std::int32_t Index = AVertex.Textures.Indices[static_cast<std::size_t>(I)];
    Result.TexCoords.push_back(Index >= 0 && static_cast<std::size_t>(Index) < Source.size()
                                   ? Source[static_cast<std::size_t>(Index)]
                                   : TPointF{0, 0});
  }
  // A missing normal, negative or past the list, is flagged for calculation and the field keeps
  // its zero default.
  if (AVertex.Normal < 0 || static_cast<std::size_t>(AVertex.Normal) >= FNormalSource.size())
    Result.Flags.Include(TVertexDataFlag::CalcNormals);
  else
    Result.Normal = FNormalSource[static_cast<std::size_t>(AVertex.Normal)];
  // A negative index or an empty list counts as missing and gives zero; a non-negative index past
  // a non-empty list raises instead.
  auto Optional = [](const std::vector<TPoint3D>& ASource, std::int32_t AIndex, bool& AMissing) {
    if (AIndex < 0 || ASource.empty()) {
      AMissing = true;
      return TPoint3D{};
    }
    if (static_cast<std::size_t>(AIndex) >= ASource.size())
      throw EArgumentOutOfRangeException("Argument out of range");
    return ASource[static_cast<std::size_t>(AIndex)];
  };
  bool Missing = false;
  Result.Binormal = Optional(FBiNormalSource, AVertex.Binormal, Missing);
  // Missing is reset here, so only a missing tangent sets CalcTangents; a missing binormal just
  // leaves a zero binormal.
  Missing = false;
  Result.Tangent = Optional(FTangentSource, AVertex.Tangent, Missing);
  if (Missing)
    Result.Flags.Include(TVertexDataFlag::CalcTangents);
  for (int I = 0; I < AVertex.Colors.Count; ++I) {
    const auto& Source = FColorSource[static_cast<std::size_t>(I)];
    const std::int32_t Index = AVertex.Colors.Indices[static_cast<std::size_t>(I)];
    Result.Colors.push_back(Index >= 0 && static_cast<std::size_t>(Index) < Source.size()
                                ? Source[static_cast<std::size_t>(Index)]
                                : TAlphaColorF{0, 0, 0, 1});
  }
  return Result;
}

std::uint32_t TVertexCache::AddVertex(const TVertexID& AVertex, std::vector<TVertexData>& AVertices) {
  TVertexData Vertex = GetVertex(AVertex);
  const std::uint64_t Key = Vertex.GetHash();
  // The bucket is created empty on first use of a hash; vertices of equal hash are told apart by
  // Equals with its tolerances.
  auto& Bucket = FVertexHashes[Key];
  // Buckets hold indices into whichever vertex lists earlier calls received; entries past the end
  // of the list now given are skipped rather than read.
  for (int Index : Bucket)
    if (static_cast<std::size_t>(Index) < AVertices.size() && AVertices[static_cast<std::size_t>(Index)].Equals(Vertex))
      return static_cast<std::uint32_t>(Index);
  // With no equal vertex found, this one is appended and its index joins the bucket, so a later
  // equal corner returns this index.
  AVertices.push_back(std::move(Vertex));
  const int Index = static_cast<int>(AVertices.size()) - 1;
  Bucket.push_back(Index);
  return static_cast<std::uint32_t>(Index);
}

void TVertexCache::AddCorners(const TVertexID& A, const TVertexID& B, const TVertexID& C,
                              std::vector<TVertexData>& AVertices, std::vector<TTriangleIndex>& AIndices) {
  const std::uint32_t I0 = AddVertex(A, AVertices);
  const std::uint32_t I1 = AddVertex(B, AVertices);
  const std::uint32_t I2 = AddVertex(C, AVertices);
  AIndices.push_back({I0, I1, I2});
  // GetVertex has already refused a negative position, so the cast keeps the index; the map keeps
  // each final index once per source position.
  FIndexMap.AddIndex(static_cast<std::uint32_t>(A.Position), I0);
  FIndexMap.AddIndex(static_cast<std::uint32_t>(B.Position), I1);
  FIndexMap.AddIndex(static_cast<std::uint32_t>(C.Position), I2);
}

int TVertexCache::AddTriangle(int AIndexOffset, const TTriangleID& ATriangle, std::vector<TVertexData>& AVertices,
                              std::vector<TTriangleIndex>& AIndices, TVertexOrder AVertexOrder) {
  // CW keeps the identifier's winding, rotated to start at corner 1; CCW reverses it by swapping
  // corners 1 and 2. Each returns the offset advanced by the three indices added.
  switch (AVertexOrder) {
  case TVertexOrder::CW:
    AddCorners(ATriangle[1], ATriangle[2], ATriangle[0], AVertices, AIndices);
    return AIndexOffset + 3;
  case TVertexOrder::CCW:
    AddCorners(ATriangle[0], ATriangle[2], ATriangle[1], AVertices, AIndices);
    return AIndexOffset + 3;
  }
  // Any other order value adds nothing and returns the offset unchanged.
  return AIndexOffset;
}

int TVertexCache::AddPolygon(int AIndexOffset, const TPolygonID& APolygon, std::vector<TVertexData>& AVertices,
                             std::vector<TTriangleIndex>& AIndices, TVertexOrder AVertexOrder) {
  // Triangles go through AddTriangle, so their corners are ordered exactly as there.
  if (APolygon.size() == 3)
    return AddTriangle(AIndexOffset, {APolygon[0], APolygon[1], APolygon[2]}, AVertices, AIndices, AVertexOrder);
  if (AVertexOrder != TVertexOrder::CW && AVertexOrder != TVertexOrder::CCW)
    return AIndexOffset;
  // Fan around corner 0: n corners give n - 2 triangles, so a quad adds (1, 2, 0) and (2, 3, 0)
  // for CW and returns the offset plus 6; fewer than 3 corners add nothing.
  for (std::size_t K = 1; K + 1 < APolygon.size(); ++K) {
    if (AVertexOrder == TVertexOrder::CW)
      AddCorners(APolygon[K], APolygon[K + 1], APolygon[0], AVertices, AIndices);
    else
      AddCorners(APolygon[0], APolygon[K + 1], APolygon[K], AVertices, AIndices);
    AIndexOffset += 3;
  }
  return AIndexOffset;
}

} // namespace Vorlane
