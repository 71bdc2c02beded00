// Mesh definitions: sub-meshes, exchange with mesh data, polygons, texture
// coordinates and baking a transformation into the vertices.

#include "Vorlane.DefTypes.Mesh.h"

#include "Vorlane.DefTypes.Model.h"
#include "Vorlane.DefTypes.Utils.h"
#include "Vorlane.Utils.Geometry.BVH.h"

#include <fmt/format.h>

#include <cmath>
#include <memory>
#include <utility>

namespace Vorlane {

VORLANE_DEFINE_CLASS(TMeshDef, TCustomMeshDef, "Vorlane.DefTypes") {}

// Invalidating here makes the first bounding box request compute the box from the vertices.
TMeshDef::TMeshDef(TCustomDef* AOwner) : TCustomMeshDef(AOwner) { InvalidateBoundingBox(); }

// ReleaseBVH also frees the hierarchies of sub-meshes.
TMeshDef::~TMeshDef() { ReleaseBVH(); }

// Children that are not meshes, such as vertex groups, are skipped by the dynamic_cast.
void TMeshDef::ForEachSubMesh(const std::function<void(TMeshDef&)>& AProc) {
  Traverse(false, [&](TTransformDef*, int, TTransformDef* AChild) {
    if (auto* Mesh = dynamic_cast<TMeshDef*>(AChild))
      AProc(*Mesh);
    return true;
  });
}

// The flag is recomputed from scratch after every add and remove: it is true when any direct child
// is a TVertexGroupDef.
void TMeshDef::UpdateRenderByVertexGroups() {
  FRenderByVertexGroups = false;
  for (int I = 0; I < ChildCount(); ++I)
    if (dynamic_cast<TVertexGroupDef*>(Child(I)))
      FRenderByVertexGroups = true;
}

void TMeshDef::AddMesh(std::unique_ptr<TMeshDef> AMesh) {
  AddChild(std::move(AMesh));
  UpdateRenderByVertexGroups();
}

void TMeshDef::RemoveMesh(TMeshDef* AMesh) {
  RemoveChild(AMesh);
  UpdateRenderByVertexGroups();
}

// Looks up without throwing first, so the error message can tell "found, but not a mesh" apart
// from "not found".
TMeshDef* TMeshDef::FindMeshById(std::string_view AName, bool AThrowException) const {
  TTransformDef* Found = FindChildById(AName, false);
  if (auto* Mesh = dynamic_cast<TMeshDef*>(Found))
    return Mesh;
  if (AThrowException) {
    if (Found)
      throw Exception(fmt::format("transform with id \"{}\" found, but not a mesh node", AName));
    throw Exception(fmt::format("mesh with id \"{}\" not found", AName));
  }
  return nullptr;
}

void TMeshDef::SetIsStatic(bool AValue) {
  TCustomMeshDef::SetIsStatic(AValue);
  ForEachSubMesh([&](TMeshDef& AMesh) { AMesh.SetIsStatic(AValue); });
}

// Adds, for each direct child, one TChildren entry's size plus that child's own size.
std::int64_t TMeshDef::GetSize() const {
  // In 64 bits: a large mesh tree overflows 32.
  std::int64_t Size = TCustomMeshDef::GetSize();
  for (int I = 0; I < ChildCount(); ++I)
    Size += static_cast<std::int64_t>(sizeof(TChildren)) + Child(I)->GetSize();
  return Size;
}

// Reads the base fields first, then the "Meshes" array as child nodes.
void TMeshDef::FromJSON(TModelDef* AModel, const TJSONObject& AValue) {
  TCustomMeshDef::FromJSON(AModel, AValue);
  if (const TJSONArray* Meshes = RequireJSONArray(AValue, "Meshes"))
    ReadChildArray(AModel, *Meshes);
}

// Needs a vertex source. Only vertex 0 is checked: if its normal is about (0,0,0), the data is
// taken to have no normals and face normals are propagated before tangents are computed.
void TMeshDef::ApplyToMeshData(TMeshData* AData) {
  if (!AData || !GetVertexSource())
    return;
  DirtyHackApplyMeshDataBuffers(AData, GetVertexSource(), GetIndexSource());
  if (!GetIndexSource() || AData->VertexBuffer().Size() == 0)
    return;
  AData->IndexBuffer().Assign(*GetIndexSource());
  const TPoint3D First = AData->VertexBuffer().Normals(0);
  if (std::fabs(First.X) <= 1e-7f && std::fabs(First.Y) <= 1e-7f && std::fabs(First.Z) <= 1e-7f)
    AData->CalcFaceNormals(true);
  CalcTangentBinormals(AData);
}

void TMeshDef::ApplyFromMeshData(const TMeshData& AData) {
  SetVertices(&AData.VertexBuffer());
  SetIndices(&AData.IndexBuffer());
  BoundingBoxChanged();
}

// Each swap moves a buffer's contents out of AData into a fresh buffer, leaving AData with empty
// buffers of the same formats.
void TMeshDef::TakeFromMeshData(TMeshData& AData) {
  auto Vertices = std::make_unique<TVertexBuffer>(AData.VertexBuffer().Format(), 0);
  auto Indices = std::make_unique<TIndexBuffer>(0, AData.IndexBuffer().Format());
  std::swap(*Vertices, AData.VertexBuffer());
  std::swap(*Indices, AData.IndexBuffer());
  ReplaceVertexSource(std::move(Vertices));
  ReplaceIndexSource(std::move(Indices));
  BoundingBoxChanged();
}

// The target's hierarchy is released because its geometry changes, and its map is cleared. The
// axis swaps run in the order YZ, YX, XZ, so options combine; for example, YZ and YX together turn
// (1,2,3) into (1,3,2) and then (3,1,2).
void TMeshDef::ApplyToMeshDef(TMeshDef* ADef, TCopyVertexOptions AOptions) const {
  if (!ADef)
    return;
  if (ADef->BVH())
    ADef->ReleaseBVH();
  ADef->VertexIndexMap().Clear();
  ADef->SetVertices(GetVertexSource());
  ADef->SetIndices(GetIndexSource());
  if (TVertexBuffer* Target = ADef->GetVertexSource())
    for (int I = 0; I < Target->Length(); ++I) {
      TPoint3D P = Target->Vertices(I);
      if (AOptions.Contains(TCopyVertexOption::ExchangeYZ))
        std::swap(P.Y, P.Z);
      if (AOptions.Contains(TCopyVertexOption::ExchangeYX))
        std::swap(P.X, P.Y);
      if (AOptions.Contains(TCopyVertexOption::ExchangeXZ))
        std::swap(P.X, P.Z);
      Target->SetVertices(I, P);
    }
  ADef->InvalidateBoundingBox();
  ADef->UpdateMeshBuffer();
}

// An empty buffer gives a stop index of -1, below the start of 0, so nothing is done.
void TMeshDef::CalcTextureCoordinates() {
  if (VertexSourceField())
    CalcTextureCoordinates(0, VertexSourceField()->Length() - 1);
}

void TMeshDef::CalcTextureCoordinates(int AStartIdx, int AStopIdx) {
  if (TVertexBuffer* Source = WritableVertexSource())
    CalcTextureCoordinates(Source, GetBoundingBox(), AStartIdx, AStopIdx);
}

// Maps each vertex's unit direction from the box centre to u = asin(x)/π + 0.5 and v = asin(y)/π +
// 0.5, both in 0..1. For example, D = (1,0,0) gives u = 1 and v = 0.5.
void TMeshDef::CalcTextureCoordinates(TVertexBuffer* AVertexBuffer, const TBoundingBox& ABoundingBox, int AStartIdx,
                                      int AStopIdx) {
  if (!AVertexBuffer || AStopIdx < AStartIdx)
    return;
  constexpr double kPi = 3.141592653589793;
  const TPoint3D Center{(ABoundingBox.Left + ABoundingBox.Right) / 2, (ABoundingBox.Top + ABoundingBox.Bottom) / 2,
                        (ABoundingBox.Near + ABoundingBox.Far) / 2};
  for (int I = AStartIdx; I <= AStopIdx; ++I) {
    const TPoint3D D = (AVertexBuffer->Vertices(I) - Center).Normalize();
    AVertexBuffer->SetTexCoord0(I, TPointF{static_cast<float>(std::asin(double{D.X}) / kPi + 0.5),
                                           static_cast<float>(std::asin(double{D.Y}) / kPi + 0.5)});
  }
}

// A 2D polygon is lifted onto the plane z = 0.
void TMeshDef::AddPolygon(const TPolygon& APoly) {
  if (APoly.size() < 3)
    throw Exception("invalid polygon length - at least 3 vertices needed");
  T3DPolygon Points;
  for (const TPointF& P : APoly)
    Points.push_back({P.X, P.Y, 0});
  AddPolygon(Points, {}, {});
}

void TMeshDef::AddPolygon(const T3DPolygon& APoly) {
  if (APoly.size() < 3)
    throw Exception("invalid polygon length - at least 3 vertices needed");
  AddPolygon(APoly, {}, {});
}

void TMeshDef::AddPolygon(const TPolygon& APoly, const TPolygon& ATexCoords, const T3DPolygon& ANormals) {
  T3DPolygon Points;
  for (const TPointF& P : APoly)
    Points.push_back({P.X, P.Y, 0});
  AddPolygon(Points, ATexCoords, ANormals);
}

// Fan-triangulates from corner 0 without sharing vertices, so N corners give N-2 triangles, 3(N-2)
// new vertices and 3(N-2) new indices. For example, a square appends 6 of each, with corners
// (0,1,2) and (0,2,3).
void TMeshDef::AddPolygon(const T3DPolygon& APoly, const TPolygon& ATexCoords, const T3DPolygon& ANormals) {
  const int N = static_cast<int>(APoly.size());
  if (N < 3)
    throw Exception("invalid polygon length - at least 3 vertices needed");
  if (!ATexCoords.empty() && static_cast<int>(ATexCoords.size()) != N)
    throw Exception("invalid polygon texture coordinates length - number of texture coordinates not equal to number of vertices");
  if (!ANormals.empty() && static_cast<int>(ANormals.size()) != N)
    throw Exception("invalid polygon normals length - number of normals not equal to number of vertices");
  OwnSharedData();
  // Missing buffers are created from the mesh's VertexFormat and IndexFormat.
  if (!VertexSourceField())
    ReplaceVertexSource(std::make_unique<TVertexBuffer>(VertexFormat(), 0));
  if (!GetIndexSource())
    ReplaceIndexSource(std::make_unique<TIndexBuffer>(0, IndexFormat()));
  TVertexBuffer& Vertices = *VertexSourceField();
  TIndexBuffer& Indices = *GetIndexSource();
  const int A = Vertices.Length();
  const int C = Indices.Length();
  Vertices.SetLength(A + 3 * (N - 2));
  Indices.SetLength(C + 3 * (N - 2));
  int V = A;
  int I = C;
  for (int K = 1; K <= N - 2; ++K) {
    const int Corners[3] = {0, K, K + 1};
    const TPoint3D Face = GetNormalVectorFromPoints(APoly[0], APoly[static_cast<std::size_t>(K)],
                                                    APoly[static_cast<std::size_t>(K + 1)]);
    for (int J = 0; J < 3; ++J) {
      const auto Corner = static_cast<std::size_t>(Corners[J]);
      Vertices.SetVertices(V + J, APoly[Corner]);
      if (!ATexCoords.empty())
        Vertices.SetTexCoord0(V + J, ATexCoords[Corner]);
      // Uses the given normal for that corner, or else the face normal of this fan triangle.
      Vertices.SetNormals(V + J, ANormals.empty() ? Face : ANormals[Corner]);
      Indices.SetIndices(I + J, static_cast<std::uint32_t>(V + J));
    }
    V += 3;
    I += 3;
  }
  InvalidateBoundingBox();
  // Without given texture coordinates, only the newly appended vertices, from A to the end, are
  // projected from the mesh's bounding box.
  if (ATexCoords.empty())
    CalcTextureCoordinates(A, Vertices.Length() - 1);
}

void TMeshDef::ApplyTransformationMatrixToVertices(const TMatrix3D& ATransform, bool AModifyVertices) {
  // An all-zero matrix is taken as the identity.
  if (FTransform == TMatrix3D{})
    FTransform = TMatrix3D::Identity();
  const TMatrix3D M = FTransform * ATransform;
  // Without baking, the product is only accumulated into FTransform. With baking, it is applied to
  // the vertices of this mesh and its sub-meshes, and FTransform is reset to the identity.
  if (!AModifyVertices) {
    FTransform = M;
    return;
  }
  // Sub-meshes receive the combined M, which includes this mesh's own transform.
  ForEachSubMesh([&](TMeshDef& AMesh) { AMesh.ApplyTransformationMatrixToVertices(M, true); });
  if (TVertexBuffer* Source = WritableVertexSource()) {
    // Directions go through the inverse transpose of the linear part, which keeps
    // normals perpendicular to their surface under non-uniform scaling too.
    TMatrix3D Linear = M;
    // Points are transformed as P * M, so the fourth row holds the translation; clearing it keeps
    // directions from being shifted.
    Linear.m41 = Linear.m42 = Linear.m43 = 0;
    const TMatrix3D NormalMatrix = Linear.Inverse().Transpose();
    const TVertexFormats Format = Source->Format();
    for (int I = 0; I < Source->Length(); ++I) {
      Source->SetVertices(I, Source->Vertices(I) * M);
      if (Format.Contains(TVertexFormat::Normal))
        Source->SetNormals(I, Source->Normals(I).TransformDirection(NormalMatrix).Normalize());
      if (Format.Contains(TVertexFormat::Tangent))
        Source->SetTangents(I, Source->Tangents(I).TransformDirection(Linear).Normalize());
      if (Format.Contains(TVertexFormat::BiNormal))
        Source->SetBiNormals(I, Source->BiNormals(I).TransformDirection(Linear).Normalize());
    }
  }
  FTransform = TMatrix3D::Identity();
  BoundingBoxChanged();
}

// Moves the centre of the combined box to the origin; for example, an x range of 2..6 has centre 4
// and shifts by -4.
void TMeshDef::MoveVerticesToPivot() {
  const TBoundingBox Box = GetCombinedBoundingBox();
  const TPoint3D Center{(Box.Left + Box.Right) / 2, (Box.Top + Box.Bottom) / 2, (Box.Near + Box.Far) / 2};
  ApplyTransformationMatrixToVertices(TMatrix3D::CreateTranslation(Center * -1.0f), true);
}

} // namespace Vorlane
