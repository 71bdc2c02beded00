// Mesh definitions: face and smoothed normals, tangents, combined bounds, the
// triangle hierarchy and ray casts.

#include "Vorlane.DefTypes.Mesh.h"

#include "Vorlane.Utils.Geometry.BVH.h"
#include "Vorlane.Utils.Geometry.Boxes.h"
#include "Vorlane.Utils.Geometry.Triangles.h"

#include "Vorlane.Platform.Math.h"

#include <cmath>
#include <map>
#include <tuple>

namespace Vorlane {

namespace {

TPoint3D Unit(const TPoint3D& A) { return A.Normalize(); }

// A box counts as empty when any axis is inverted or thinner than 1e-4; for example, Left 0 and
// Right 0.00005 make it empty.
bool IsEmptyBox(const TBoundingBox& B) {
  auto Flat = [](float AMin, float AMax) { return AMin > AMax || std::fabs(double{AMax} - double{AMin}) <= 1e-4; };
  return Flat(B.Left, B.Right) || Flat(B.Top, B.Bottom) || Flat(B.Near, B.Far);
}

// Empty boxes are dropped rather than merged, so the zero box of a mesh without vertices does not
// stretch the union to the origin. If both boxes are empty, B is returned.
TBoundingBox Union(const TBoundingBox& A, const TBoundingBox& B) {
  if (IsEmptyBox(A))
    return B;
  if (IsEmptyBox(B))
    return A;
  return {std::min(A.Left, B.Left), std::min(A.Top, B.Top), std::min(A.Near, B.Near),
          std::max(A.Right, B.Right), std::max(A.Bottom, B.Bottom), std::max(A.Far, B.Far)};
}

// Maps a direction without translation and normalises it again, since the matrix may scale.
TPoint3D TransformDirectionUnit(const TPoint3D& ADirection, const TMatrix3D& AMatrix) {
  return ADirection.TransformDirection(AMatrix).Normalize();
}

// Tangents and binormals of a buffer pair (see CalcTangentBinormals).
void ComputeTangents(TVertexBuffer& AVertices, const TIndexBuffer& AIndices) {
  // Leaves the buffer unchanged unless it has normals, tangents and binormals, at least one vertex
  // and at least one index.
  const TVertexFormats Format = AVertices.Format();
  if (!Format.Contains(TVertexFormat::Normal) || !Format.Contains(TVertexFormat::Tangent) ||
      !Format.Contains(TVertexFormat::BiNormal) || AVertices.Length() == 0 || AIndices.Length() == 0)
    return;
  const auto Count = static_cast<std::size_t>(AVertices.Length());
  // S and T sum, per vertex, the texture-space U and V directions of every triangle that uses the
  // vertex.
  std::vector<TPoint3D> S(Count), T(Count);
  for (int Tri = 0; Tri < AIndices.Length() / 3; ++Tri) {
    const int I1 = static_cast<int>(AIndices.Indices(3 * Tri));
    const int I2 = static_cast<int>(AIndices.Indices(3 * Tri + 1));
    const int I3 = static_cast<int>(AIndices.Indices(3 * Tri + 2));
    const TPoint3D P1 = AVertices.Vertices(I1), P2 = AVertices.Vertices(I2), P3 = AVertices.Vertices(I3);
    const TPointF W1 = AVertices.TexCoord0(I1), W2 = AVertices.TexCoord0(I2), W3 = AVertices.TexCoord0(I3);
    const double X1 = double{P2.X} - P1.X, X2 = double{P3.X} - P1.X;
    const double Y1 = double{P2.Y} - P1.Y, Y2 = double{P3.Y} - P1.Y;
    const double Z1 = double{P2.Z} - P1.Z, Z2 = double{P3.Z} - P1.Z;
    const double S1 = double{W2.X} - W1.X, S2 = double{W3.X} - W1.X;
    const double T1 = double{W2.Y} - W1.Y, T2 = double{W3.Y} - W1.Y;
    // D is the determinant of the UV edges. For example, UVs (0,0), (1,0), (0,1) give S1=1, T1=0,
    // S2=0, T2=1 and D=1, so SDir is edge P1→P2 and TDir is edge P1→P3. A triangle with D=0 adds
    // zero vectors instead of dividing by zero.
    const double D = S1 * T2 - S2 * T1;
    const double R = D != 0 ? 1.0 / D : 0.0;
    const TPoint3D SDir{static_cast<float>((T2 * X1 - T1 * X2) * R), static_cast<float>((T2 * Y1 - T1 * Y2) * R),
                        static_cast<float>((T2 * Z1 - T1 * Z2) * R)};
    const TPoint3D TDir{static_cast<float>((S1 * X2 - S2 * X1) * R), static_cast<float>((S1 * Y2 - S2 * Y1) * R),
                        static_cast<float>((S1 * Z2 - S2 * Z1) * R)};
    for (int I : {I1, I2, I3}) {
      S[static_cast<std::size_t>(I)] = S[static_cast<std::size_t>(I)] + SDir;
      T[static_cast<std::size_t>(I)] = T[static_cast<std::size_t>(I)] + TDir;
    }
  }
  // W is the handedness. It is -1 when the summed V direction points against N × Dir, and the
  // tangent Tan × N is stored scaled by W.
  for (int A = 0; A < AVertices.Length(); ++A) {
    const TPoint3D N = Unit(AVertices.Normals(A));
    const TPoint3D Tan = Unit(S[static_cast<std::size_t>(A)]);
    const TPoint3D Dir = Tan.CrossProduct(N);
    const float W = N.CrossProduct(Dir).DotProduct(T[static_cast<std::size_t>(A)]) < 0 ? -1.0f : 1.0f;
    AVertices.SetTangents(A, Dir * W);
  }
  // Binormals are built only after every tangent is stored, from the stored tangent and the
  // normal.
  for (int A = 0; A < AVertices.Length(); ++A)
    AVertices.SetBiNormals(A, AVertices.Tangents(A).CrossProduct(AVertices.Normals(A)));
}

} // namespace

// Uses the right-hand rule; for example, (0,0,0), (1,0,0), (0,1,0) gives (0,0,1).
TPoint3D TMeshDef::GetNormalVectorFromPoints(const TPoint3D& A, const TPoint3D& B, const TPoint3D& C) {
  return (B - A).CrossProduct(C - A).Normalize();
}

// Sub-meshes are handled first. Vertex normals are written only when
// APropagateFaceNormalsToVertices is set, so only then is WritableVertexSource asked for.
void TMeshDef::CalcFaceNormals(bool APropagateFaceNormalsToVertices, bool ASubMeshes) {
  if (ASubMeshes)
    ForEachSubMesh([&](TMeshDef& AMesh) { AMesh.CalcFaceNormals(APropagateFaceNormalsToVertices, true); });
  TVertexBuffer* Vertices = APropagateFaceNormalsToVertices ? WritableVertexSource() : VertexSourceField();
  TIndexBuffer* Indices = GetIndexSource();
  if (!Vertices || !Indices)
    return;
  const int Count = Indices->Length();
  // Makes one face normal per complete triangle. The loop test 3T < Count - 2 means 3T + 2 <
  // Count, so with 7 indices only triangles 0 and 1 are processed.
  FFaceNormals.assign(static_cast<std::size_t>(Count / 3), TPoint3D{});
  for (int T = 0; 3 * T < Count - 2; ++T) {
    const int I0 = static_cast<int>(Indices->Indices(3 * T));
    const int I1 = static_cast<int>(Indices->Indices(3 * T + 1));
    const int I2 = static_cast<int>(Indices->Indices(3 * T + 2));
    const TPoint3D P0 = Vertices->Vertices(I0), P1 = Vertices->Vertices(I1), P2 = Vertices->Vertices(I2);
    // Uses (P1-P0) × (P1-P2); for the corners (0,0,0), (1,0,0), (0,1,0) this gives (0,0,-1), the
    // opposite of GetNormalVectorFromPoints on the same order.
    const TPoint3D Face = (P1 - P0).CrossProduct(P1 - P2).Normalize();
    FFaceNormals[static_cast<std::size_t>(T)] = Face;
    // A vertex shared by several triangles keeps the normal of the last triangle that touches it.
    if (APropagateFaceNormalsToVertices) {
      Vertices->SetNormals(I0, Face);
      Vertices->SetNormals(I2, Face);
      Vertices->SetNormals(I1, Face);
    }
  }
}

void TMeshDef::CalcSmoothNormals(TMeshDefCalculateNormalMethod AMethod, float AWeldEpsilon, bool ASubMeshes) {
  if (ASubMeshes)
    ForEachSubMesh([&](TMeshDef& AMesh) { AMesh.CalcSmoothNormals(AMethod, AWeldEpsilon, true); });
  TVertexBuffer* Vertices = WritableVertexSource();
  TIndexBuffer* Indices = GetIndexSource();
  if (!Vertices || !Indices)
    return;
  // Recomputes FFaceNormals, here and in sub-meshes, without writing vertex normals.
  CalcFaceNormals(false, true);
  const int VertexCount = Vertices->Length();
  const int TriangleCount = static_cast<int>(FFaceNormals.size());
  auto Corner = [&](int T, int J) { return static_cast<int>(Indices->Indices(3 * T + J)); };

  // For each vertex, sums the face normals of every triangle corner lying within AWeldEpsilon of
  // its position, which takes 3·V·T distance tests. Separate vertices at the same place therefore
  // get the same normal.
  if (AMethod == TMeshDefCalculateNormalMethod::cnmDefault) {
    std::vector<TPoint3D> Normals(static_cast<std::size_t>(VertexCount));
    for (int V = 0; V < VertexCount; ++V) {
      const TPoint3D P = Vertices->Vertices(V);
      TPoint3D Sum{};
      for (int T = 0; T < TriangleCount; ++T)
        for (int J = 0; J < 3; ++J)
          if (P.Distance(Vertices->Vertices(Corner(T, J))) <= AWeldEpsilon)
            Sum = Sum + FFaceNormals[static_cast<std::size_t>(T)];
      Normals[static_cast<std::size_t>(V)] = Unit(Sum);
    }
    for (int V = 0; V < VertexCount; ++V)
      Vertices->SetNormals(V, Normals[static_cast<std::size_t>(V)]);
    return;
  }
  // The other methods add into the vertex normals, so those are zeroed first.
  for (int V = 0; V < VertexCount; ++V)
    Vertices->SetNormals(V, TPoint3D{});
  // Each triangle adds its face normal to its three corner vertices by index, with no welding by
  // position.
  if (AMethod == TMeshDefCalculateNormalMethod::cnmFastest) {
    for (int T = 0; T < TriangleCount; ++T)
      for (int J = 0; J < 3; ++J)
        Vertices->SetNormals(Corner(T, J), Vertices->Normals(Corner(T, J)) + FFaceNormals[static_cast<std::size_t>(T)]);
  } else {
    // One contribution per vertex and face direction: faces of one plane count once.
    const double Scale = AWeldEpsilon > 0 ? 1.0 / AWeldEpsilon : 10000.0;
    // The key is the vertex index plus the face normal rounded at Scale. With AWeldEpsilon 0.01,
    // Scale is 100, so (0,0,1) and (0.004,0,1) both round to (0,0,100) and share one entry.
    std::map<std::tuple<int, std::int32_t, std::int32_t, std::int32_t>, TPoint3D> Sums;
    // Order keeps each key's first appearance, so vertex normals are summed in triangle order
    // rather than in map order.
    std::vector<std::tuple<int, std::int32_t, std::int32_t, std::int32_t>> Order;
    for (int T = 0; T < TriangleCount; ++T) {
      const TPoint3D N = FFaceNormals[static_cast<std::size_t>(T)];
      const auto Key = [&](float AValue) { return static_cast<std::int32_t>(std::nearbyint(AValue * Scale)); };
      for (int J = 0; J < 3; ++J) {
        const auto Id = std::make_tuple(Corner(T, J), Key(N.X), Key(N.Y), Key(N.Z));
        auto [It, Added] = Sums.try_emplace(Id, TPoint3D{});
        if (Added)
          Order.push_back(Id);
        It->second = It->second + N;
      }
    }
    for (const auto& Id : Order) {
      const int V = std::get<0>(Id);
      // Each group adds its sum at unit length, so ten coplanar triangles at a vertex weigh as
      // much as one.
      Vertices->SetNormals(V, Vertices->Normals(V) + Unit(Sums[Id]));
    }
  }
  for (int V = 0; V < VertexCount; ++V)
    Vertices->SetNormals(V, Unit(Vertices->Normals(V)));
}

void TMeshDef::CalcTangentBinormals(bool ASubMeshes) {
  if (ASubMeshes)
    ForEachSubMesh([&](TMeshDef& AMesh) { AMesh.CalcTangentBinormals(true); });
  if (TVertexBuffer* Vertices = WritableVertexSource(); Vertices && GetIndexSource())
    ComputeTangents(*Vertices, *GetIndexSource());
}

// This overload is the one ApplyToMeshData uses; a null AData is ignored.
void TMeshDef::CalcTangentBinormals(TMeshData* AData) {
  if (AData)
    ComputeTangents(AData->VertexBuffer(), AData->IndexBuffer());
}

// Merges this mesh's box with the combined box of each sub-mesh, recursively.
TBoundingBox TMeshDef::GetCombinedBoundingBox() {
  TBoundingBox Box = GetBoundingBox();
  ForEachSubMesh([&](TMeshDef& AMesh) { Box = Union(Box, AMesh.GetCombinedBoundingBox()); });
  return Box;
}

// Sub-meshes are handled first; this mesh builds a hierarchy only if it has none. It is built
// under the identity matrix, so it lives in the vertices' stored coordinates, which is where
// RayCastIntersect moves the ray.
void TMeshDef::AcquireBVH() {
  ForEachSubMesh([](TMeshDef& AMesh) { AMesh.AcquireBVH(); });
  if (FBVH)
    return;
  auto Geometry = std::make_unique<TBVHGeometry>(TBVHGeometry::Create(GetVertexSource(), GetIndexSource(), TMatrix3D::Identity()));
  BuildBVHAccelerator(Geometry.get());
  FBVH = std::move(Geometry);
}

void TMeshDef::ReleaseBVH() {
  ForEachSubMesh([](TMeshDef& AMesh) { AMesh.ReleaseBVH(); });
  // The accelerator is freed before the geometry that holds it is dropped.
  if (FBVH)
    FreeBVHAccelerator(FBVH->Accelerator);
  FBVH.reset();
}

// Forces a rebuild for this mesh only. Sub-meshes that already have a hierarchy keep it, because
// AcquireBVH returns early for them.
void TMeshDef::UpdateBVH() {
  if (FBVH)
    FreeBVHAccelerator(FBVH->Accelerator);
  FBVH.reset();
  AcquireBVH();
}

TBoundingBox TMeshDef::RayCastBounds() {
  // The ray is tested in the coordinates the vertices are stored in: the box must be
  // too. GetBoundingBox is taken under the mesh's own matrix, so a mesh its node moves
  // would be missed by every ray through its triangles.
  const TVertexBuffer* Vertices = GetVertexSource();
  if (!Vertices || Vertices->Length() == 0)
    return TBoundingBox{};
  return VertexBoundingBox(*Vertices);
}

bool TMeshDef::RayCastIntersect(const TPoint3D& ARayPos, const TPoint3D& ARayDir, const TMatrix3D& ATransform,
                                TPoint3D& AIntersection, TPoint3D& ANormal) {
  // The ray is brought into vertex coordinates through the inverse of ATransform, and each hit
  // point and normal is mapped back through ATransform.
  const TMatrix3D Inv = ATransform.Inverse();
  const TPoint3D Start = ARayPos * Inv;
  const TPoint3D Dir = ARayDir.TransformDirection(Inv).Normalize();
  AIntersection = TPoint3D{};
  ANormal = TPoint3D{};
  const TVertexBuffer* Vertices = GetVertexSource();
  const TIndexBuffer* Indices = GetIndexSource();
  if (!Vertices || !Indices || Vertices->Size() == 0 || Indices->Size() == 0)
    return false;
  TRaycastData Ray;
  Ray.Set(Start, Dir, 1000);
  if (FBVH) {
    TRaycastResult Result;
    if (!FBVH->Raycast(Ray, Result) || !Result.Hit)
      return false; // a miss leaves both outputs zero
    AIntersection = Result.Point * ATransform;
    ANormal = TransformDirectionUnit(Result.Normal, ATransform);
    return true;
  }
  // Without a hierarchy, a box test first rejects rays that miss the vertex bounds; after that,
  // every triangle is tested.
  if (TAABB::FromBoundingBox(RayCastBounds()).Raycast(Ray) < 0)
    return false;
  // Best starts at 100000, so only hits closer than that along the ray are kept.
  float Best = 100000;
  bool Hit = false;
  TRaycastData TriangleRay;
  TriangleRay.Set(Start, Dir, 0);
  for (int T = 0; T < Indices->Length() / 3; ++T) {
    const std::uint32_t I0 = Indices->Indices(3 * T), I1 = Indices->Indices(3 * T + 1), I2 = Indices->Indices(3 * T + 2);
    const auto Count = static_cast<std::uint32_t>(Vertices->Length());
    // Triangles that reference a vertex past the buffer's end are skipped.
    if (I0 >= Count || I1 >= Count || I2 >= Count)
      continue;
    const TTriangle Triangle = TTriangle::Create(Vertices->Vertices(static_cast<int>(I2)), Vertices->Vertices(static_cast<int>(I1)),
                                                 Vertices->Vertices(static_cast<int>(I0)));
    TRaycastResult Result;
    if (!Triangle.Raycast(TriangleRay, &Result))
      continue;
    // Keeps the nearest hit with T ≥ 0.
    if (Result.T >= 0 && Result.T < Best) {
      Best = Result.T;
      AIntersection = Result.Point * ATransform;
      ANormal = TransformDirectionUnit(Result.Normal, ATransform);
      Hit = true;
    }
  }
  return Hit;
}

} // namespace Vorlane
