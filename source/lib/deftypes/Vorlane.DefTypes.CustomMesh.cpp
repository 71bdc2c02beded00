/*
 * Holds a mesh definition's vertex and index buffers, either owned or borrowed from a lender while
 * FBuffersLinked is set. VertexSourceField and IndexSourceField pick which of the two to show.
 * Every editing path first calls OwnSharedData, which copies the lender's buffers into owned ones
 * and unlinks, so writes never reach the lender. The bounding box is cached together with the
 * transform it was computed under. It is recomputed when invalidated or when the transform
 * changes, while a linked mesh computes it fresh on each read. The add and append helpers check
 * ranges, grow buffers, copy per-vertex attributes and derive the vertex format from a sample
 * vertex.
 */
#include "Vorlane.DefTypes.Mesh.h"

#include "Vorlane.DefTypes.Model.h"

#include "Vorlane.Platform.SysUtils.h"

#include <fmt/format.h>

#include <algorithm>

namespace Vorlane {

VORLANE_DEFINE_CLASS(TCustomMeshDef, TTransformDef, "Vorlane.DefTypes") {}

// Default layout for new meshes: position, normal, first colour, first texture coordinate,
// binormal and tangent. The constructor seeds FVertexFormat with it, so empty buffers made from
// FVertexFormat use it until a format is derived from vertex data.
TVertexFormats DefaultDefVertexFormat() {
  TVertexFormats Format;
  for (TVertexFormat F : {TVertexFormat::Vertex, TVertexFormat::Normal, TVertexFormat::ColorF0, TVertexFormat::TexCoord0,
                          TVertexFormat::BiNormal, TVertexFormat::Tangent})
    Format.Include(F);
  return Format;
}

TCustomMeshDef::TCustomMeshDef(TCustomDef* AOwner) : TTransformDef(AOwner), FVertexFormat(DefaultDefVertexFormat()) {}

void TCustomMeshDef::SetMaterial(std::unique_ptr<TMaterialRefDef> AValue) { FMaterial = std::move(AValue); }

// Turns a borrowing mesh into an owning one and does nothing when not linked. The copies are taken
// before UnlinkMeshBuffer, because after unlinking the accessors no longer reach the lender's
// buffers. A missing lender or buffer leaves the matching owned pointer null.
void TCustomMeshDef::OwnSharedData() {
  if (!FBuffersLinked)
    return;
  // What the definition shows now is what it keeps: the lender's data as it stands
  // (nothing once the lender went).
  std::unique_ptr<TVertexBuffer> Vertices;
  std::unique_ptr<TIndexBuffer> Indices;
  if (const TVertexBuffer* Shown = VertexSourceField())
    Vertices = std::make_unique<TVertexBuffer>(*Shown);
  if (const TIndexBuffer* Shown = IndexSourceField())
    Indices = std::make_unique<TIndexBuffer>(*Shown);
  UnlinkMeshBuffer();
  FOwnedVertexSource = std::move(Vertices);
  FOwnedIndexSource = std::move(Indices);
}

// Mutable access always goes through OwnSharedData first, so writing to the result never changes a
// lender's data; the result is null when the mesh has no vertices.
TVertexBuffer* TCustomMeshDef::WritableVertexSource() {
  OwnSharedData();
  return FOwnedVertexSource.get();
}

// Unlinking first matters: while linked, VertexSourceField shows the lender, so the new owned
// buffer would be ignored. A null ASource drops the vertices, which AddVertices relies on to start
// fresh.
void TCustomMeshDef::ReplaceVertexSource(std::unique_ptr<TVertexBuffer> ASource) {
  OwnSharedData();
  FOwnedVertexSource = std::move(ASource);
  // New vertices: a box read before must not be answered again (loaders and the JSON
  // reader fill meshes through here and never call BoundingBoxChanged themselves).
  InvalidateBoundingBox();
}

// Works like ReplaceVertexSource for indices; the bounding box is computed from vertices only, so
// nothing is invalidated here.
void TCustomMeshDef::ReplaceIndexSource(std::unique_ptr<TIndexBuffer> ASource) {
  OwnSharedData();
  FOwnedIndexSource = std::move(ASource);
}

// When linked, returns the lender's current buffer, or null once the lender is gone, since FLender
// is checked on each call. When unlinked, returns the owned buffer, which may be null.
TVertexBuffer* TCustomMeshDef::VertexSourceField() const noexcept {
  if (!FBuffersLinked)
    return FOwnedVertexSource.get();
  return FLender ? FLender->GetVertexSource() : nullptr;
}

TIndexBuffer* TCustomMeshDef::IndexSourceField() const noexcept {
  if (!FBuffersLinked)
    return FOwnedIndexSource.get();
  return FLender ? FLender->GetIndexSource() : nullptr;
}

// True only when both buffers exist and are non-empty. SetIsStatic checks this before
// CheckIndicesInRange, which reads the index buffer without a null check.
bool TCustomMeshDef::HasData() const {
  return VertexSourceField() && IndexSourceField() && VertexSourceField()->Length() > 0 && IndexSourceField()->Length() > 0;
}

// Marks the cache stale and recomputes it at once, so the next plain read returns the new box from
// the cache.
void TCustomMeshDef::BoundingBoxChanged() {
  FBoundingBoxUpdateNeeded = true;
  (void)GetBoundingBox();
}

// Returns the axis-aligned box of all positions, each moved by ATransform when one is given.
// Precondition: at least one vertex, since position 0 seeds Min and Max. Example: points (0,2,1)
// and (3,-1,1) give Left 0, Right 3, Top -1, Bottom 2, Near 1 and Far 1.
TBoundingBox VertexBoundingBox(const TVertexBuffer& AVertices, const TMatrix3D* ATransform) {
  auto Position = [&](int I) { return ATransform ? AVertices.Vertices(I) * *ATransform : AVertices.Vertices(I); };
  TPoint3D Min = Position(0), Max = Min;
  for (int I = 1; I < AVertices.Length(); ++I) {
    const TPoint3D P = Position(I);
    Min = {std::min(Min.X, P.X), std::min(Min.Y, P.Y), std::min(Min.Z, P.Z)};
    Max = {std::max(Max.X, P.X), std::max(Max.Y, P.Y), std::max(Max.Z, P.Z)};
  }
  TBoundingBox Box;
  Box.Left = Min.X;
  Box.Top = Min.Y;
  Box.Near = Min.Z;
  Box.Right = Max.X;
  Box.Bottom = Max.Y;
  Box.Far = Max.Z;
  return Box;
}

TBoundingBox TCustomMeshDef::GetBoundingBox() {
  // A borrower is not told when its lender's vertices change or the lender goes: its
  // box is taken from what it shows at each read, never kept.
  if (FBuffersLinked) {
    const TVertexBuffer* Shown = VertexSourceField();
    return Shown && Shown->Length() > 0 ? VertexBoundingBox(*Shown, &FTransform) : TBoundingBox{};
  }
  // A cache hit needs both no invalidation and an unchanged transform since the last computation.
  // ApplyTransformation alters FTransform, so it needs no explicit invalidation.
  if (!FBoundingBoxUpdateNeeded && FBoundingBoxTransform == FTransform)
    return FBoundingBox;
  FBoundingBoxUpdateNeeded = false;
  FBoundingBoxTransform = FTransform;
  FBoundingBox = TBoundingBox{};
  // A missing or empty buffer caches the empty box. The Length check below keeps
  // VertexBoundingBox's one-vertex precondition.
  if (!VertexSourceField() || VertexSourceField()->Size() == 0)
    return FBoundingBox;
  if (VertexSourceField()->Length() > 0)
    FBoundingBox = VertexBoundingBox(*VertexSourceField(), &FTransform);
  return FBoundingBox;
}

// Copies the given buffer. Null installs an empty buffer in the current FVertexFormat rather than
// leaving no buffer.
void TCustomMeshDef::SetVertices(const TVertexBuffer* AVertices) {
  if (AVertices)
    ReplaceVertexSource(std::make_unique<TVertexBuffer>(*AVertices));
  else
    ReplaceVertexSource(std::make_unique<TVertexBuffer>(FVertexFormat, 0));
}

void TCustomMeshDef::SetIndices(const TIndexBuffer* AIndices) {
  if (AIndices)
    ReplaceIndexSource(std::make_unique<TIndexBuffer>(*AIndices));
  else
    ReplaceIndexSource(std::make_unique<TIndexBuffer>(0, FIndexFormat));
}

// Builds the format from one sample vertex: position, normal, binormal and tangent always, plus as
// many texture coordinate and colour channels as the vertex carries, capped at four each. This
// relies on TexCoord0..3 and ColorF0..3 being consecutive enumeration values. Example: two
// TexCoords and one colour add TexCoord0, TexCoord1 and ColorF0.
void TCustomMeshDef::SetVertexFormatByVertexData(const TVertexData* AVertex) {
  if (!AVertex)
    return;
  TVertexFormats Format;
  for (TVertexFormat F : {TVertexFormat::Vertex, TVertexFormat::Normal, TVertexFormat::BiNormal, TVertexFormat::Tangent})
    Format.Include(F);
  const int TexCount = std::min<int>(4, static_cast<int>(AVertex->TexCoords.size()));
  for (int I = 0; I < TexCount; ++I)
    Format.Include(static_cast<TVertexFormat>(static_cast<int>(TVertexFormat::TexCoord0) + I));
  const int ColorCount = std::min<int>(4, static_cast<int>(AVertex->Colors.size()));
  for (int I = 0; I < ColorCount; ++I)
    Format.Include(static_cast<TVertexFormat>(static_cast<int>(TVertexFormat::ColorF0) + I));
  FVertexFormat = Format;
}

namespace {

// Throws unless the range from AIndex of ACount entries lies within ASize entries; the sum is
// formed in size_t so large ints cannot overflow. Example: size 5, index 3 and count 3 give 6 > 5
// and the message "range 3..5 lies outside the 5 entries given". A zero count at index ASize
// passes.
void CheckRange(std::size_t ASize, int AIndex, int ACount) {
  if (AIndex < 0 || ACount < 0 || static_cast<std::size_t>(AIndex) + static_cast<std::size_t>(ACount) > ASize)
    throw EArgumentOutOfRangeException(
        fmt::format("range {}..{} lies outside the {} entries given", AIndex, AIndex + ACount - 1, ASize));
}

// Writes one vertex's attributes into slot ATarget. Texture coordinates and colours past the
// fourth are dropped, and colours are converted to alpha colours.
void CopyVertex(TVertexBuffer& ABuffer, int ATarget, const TVertexData& AVertex) {
  ABuffer.SetVertices(ATarget, AVertex.Position);
  ABuffer.SetNormals(ATarget, AVertex.Normal);
  ABuffer.SetBiNormals(ATarget, AVertex.Binormal);
  ABuffer.SetTangents(ATarget, AVertex.Tangent);
  for (int J = 0; J < 4 && J < static_cast<int>(AVertex.TexCoords.size()); ++J)
    ABuffer.SetTexCoord(J, ATarget, AVertex.TexCoords[static_cast<std::size_t>(J)]);
  for (int J = 0; J < 4 && J < static_cast<int>(AVertex.Colors.size()); ++J)
    ABuffer.SetColor(J, ATarget, AVertex.Colors[static_cast<std::size_t>(J)].ToAlphaColor());
}

} // namespace

// Replaces all vertices with the given range. The source is dropped first, so AppendVertices takes
// its create branch; with an empty span the mesh is left without a vertex buffer.
void TCustomMeshDef::AddVertices(std::span<const TVertexData> AVertices, int AIndex, int ACount) {
  ReplaceVertexSource(nullptr);
  AppendVertices(AVertices, AIndex, ACount);
}

// Empty input returns before any range check. Example: with 10 existing vertices and ACount 3,
// Base is 10, the length grows to 13 and slots 10..12 are filled. The format is re-derived from
// AVertices[0], not from AVertices[AIndex].
void TCustomMeshDef::AppendVertices(std::span<const TVertexData> AVertices, int AIndex, int ACount) {
  if (AVertices.empty())
    return;
  CheckRange(AVertices.size(), AIndex, ACount);
  int Base = 0;
  if (TVertexBuffer* Source = WritableVertexSource()) {
    Base = Source->Length();
    Source->SetLength(Base + ACount);
    SetVertexFormatByVertexData(&AVertices[0]);
  } else {
    SetVertexFormatByVertexData(&AVertices[0]);
    ReplaceVertexSource(std::make_unique<TVertexBuffer>(FVertexFormat, ACount));
  }
  for (int K = 0; K < ACount; ++K)
    CopyVertex(*VertexSourceField(), Base + K, AVertices[static_cast<std::size_t>(AIndex + K)]);
  InvalidateBoundingBox();
}

void TCustomMeshDef::AddIndices(std::span<const std::uint32_t> AIndices, int AIndex, int ACount, int AOffset) {
  // Replaces the index buffer with ACount indices in FIndexFormat, copied in order from
  // AIndices[AIndex] onward.
  CheckRange(AIndices.size(), AIndex, ACount);
  ReplaceIndexSource(std::make_unique<TIndexBuffer>(ACount, FIndexFormat));
  for (int K = 0; K < ACount; ++K)
    IndexSourceField()->SetIndices(K, AIndices[static_cast<std::size_t>(AIndex + K)]);
}

// Flattens triangles into 3*ACount indices, subtracting AOffset from each. Example: triangle
// (12,13,14) with AOffset 10 becomes indices 2, 3 and 4.
void TCustomMeshDef::AddIndices(std::span<const TTriangleIndex> ATriangles, int AIndex, int ACount, int AOffset) {
  CheckRange(ATriangles.size(), AIndex, ACount);
  ReplaceIndexSource(std::make_unique<TIndexBuffer>(3 * ACount, FIndexFormat));
  for (int K = 0; K < ACount; ++K)
    for (int J = 0; J < 3; ++J)
      IndexSourceField()->SetIndices(3 * K + J, ATriangles[static_cast<std::size_t>(AIndex + K)][static_cast<std::size_t>(J)] -
                                              static_cast<std::uint32_t>(AOffset));
}

// Unlike AddIndices, this keeps existing indices and writes after them; a mesh without an index
// buffer gets an empty one first. Example: 6 indices plus ACount 3 fill slots 6..8.
void TCustomMeshDef::AppendIndices(std::span<const std::uint32_t> AIndices, int AIndex, int ACount, int AOffset) {
  CheckRange(AIndices.size(), AIndex, ACount);
  OwnSharedData();
  if (!IndexSourceField())
    ReplaceIndexSource(std::make_unique<TIndexBuffer>(0, FIndexFormat));
  const int Base = IndexSourceField()->Length();
  IndexSourceField()->SetLength(Base + ACount);
  for (int K = 0; K < ACount; ++K)
    IndexSourceField()->SetIndices(Base + K, AIndices[static_cast<std::size_t>(AIndex + K)]);
}

// Triangle form of AppendIndices: each triangle adds three indices after the existing ones, each
// reduced by AOffset.
void TCustomMeshDef::AppendIndices(std::span<const TTriangleIndex> ATriangles, int AIndex, int ACount, int AOffset) {
  CheckRange(ATriangles.size(), AIndex, ACount);
  OwnSharedData();
  if (!IndexSourceField())
    ReplaceIndexSource(std::make_unique<TIndexBuffer>(0, FIndexFormat));
  const int Base = IndexSourceField()->Length();
  IndexSourceField()->SetLength(Base + 3 * ACount);
  for (int K = 0; K < ACount; ++K)
    for (int J = 0; J < 3; ++J)
      IndexSourceField()->SetIndices(Base + 3 * K + J,
                               ATriangles[static_cast<std::size_t>(AIndex + K)][static_cast<std::size_t>(J)] -
                                   static_cast<std::uint32_t>(AOffset));
}

// Returns positions in buffer order, empty when there is no vertex buffer. Unlike the bounding
// box, FTransform is not applied.
std::vector<TPoint3D> TCustomMeshDef::GetVertexPositions() const {
  std::vector<TPoint3D> Positions;
  if (!VertexSourceField())
    return Positions;
  Positions.reserve(static_cast<std::size_t>(VertexSourceField()->Length()));
  for (int I = 0; I < VertexSourceField()->Length(); ++I)
    Positions.push_back(VertexSourceField()->Vertices(I));
  return Positions;
}

// Offset zero replaces the whole map with a copy of AMap. Any other offset adds AMap's entries,
// with shifted indices, on top of the current ones.
void TCustomMeshDef::AddVertexIndexMap(const TVertexIndexMap& AMap, int AOffset) {
  if (AOffset == 0) {
    FVertexIndexMap.Assign(&AMap);
    return;
  }
  AppendVertexIndexMap(AMap, AOffset);
}

// Example: AOffset 10 turns a key's indices 0 and 2 into 10 and 12.
void TCustomMeshDef::AppendVertexIndexMap(const TVertexIndexMap& AMap, int AOffset) {
  for (const auto& [Key, Indices] : AMap) {
    TVertexIndexMap::TIndices Shifted = Indices;
    for (std::uint32_t& Index : Shifted)
      Index += static_cast<std::uint32_t>(AOffset);
    FVertexIndexMap.Add(Key, std::move(Shifted));
  }
}

// Post-multiplies: with row-vector points (p * M, as in VertexBoundingBox), AMatrix acts after the
// existing transform.
void TCustomMeshDef::ApplyTransformation(const TMatrix3D& AMatrix) { FTransform = FTransform * AMatrix; }

// Null is ignored. Otherwise a material reference is created if needed and pointed at AMaterial,
// taking its Id.
void TCustomMeshDef::SetMaterialReference(TMaterialDef* AMaterial) {
  if (!AMaterial)
    return;
  if (!FMaterial)
    FMaterial = std::make_unique<TMaterialRefDef>();
  FMaterial->SetId(AMaterial->Id());
  FMaterial->SetReference(AMaterial);
}

// Sets the format and installs an empty owned buffer in it, dropping the current vertices.
void TCustomMeshDef::CreateVertexSource(TVertexFormats AFormat) {
  FVertexFormat = AFormat;
  ReplaceVertexSource(std::make_unique<TVertexBuffer>(AFormat, 0));
}

void TCustomMeshDef::CreateIndexSource(TIndexFormat AFormat) {
  FIndexFormat = AFormat;
  ReplaceIndexSource(std::make_unique<TIndexBuffer>(0, AFormat));
}

// Memory estimate: the base size, the buffer object when present, each buffer's object plus its
// data, and the material reference minus its Id's byte length.
std::int64_t TCustomMeshDef::GetSize() const {
  std::int64_t Size = TTransformDef::GetSize();
  if (FBufferObject)
    Size += BufferObjectInstanceSize();
  if (VertexSourceField())
    Size += static_cast<std::int64_t>(sizeof(TVertexBuffer)) + VertexSourceField()->Size();
  if (IndexSourceField())
    Size += static_cast<std::int64_t>(sizeof(TIndexBuffer)) + IndexSourceField()->Size();
  if (FMaterial)
    Size += FMaterial->GetSize() - StringByteLength(FMaterial->Id());
  return Size;
}

// Throws on the first index that does not name an existing vertex. Example: with 4 vertices, an
// index of 4 throws, and with no vertex buffer any index throws. Precondition: an index buffer
// exists.
void TCustomMeshDef::CheckIndicesInRange() const {
  const int VertexCount = VertexSourceField() ? VertexSourceField()->Length() : 0;
  for (int I = 0; I < IndexSourceField()->Length(); ++I)
    if (IndexSourceField()->Indices(I) >= static_cast<std::uint32_t>(VertexCount))
      throw EArgumentOutOfRangeException(
          fmt::format("mesh \"{}\": index {} at {} is beyond the {} vertices", Id(), IndexSourceField()->Indices(I), I, VertexCount));
}

// Visits the base definition's parts, then the material reference if there is one and the walk has
// an OnPart callback.
void TCustomMeshDef::Walk(const TDefWalk& AWalk) {
  TTransformDef::Walk(AWalk);
  if (FMaterial && AWalk.OnPart)
    AWalk.OnPart(*FMaterial);
}

} // namespace Vorlane
