#pragma once
// Mesh definitions: geometry in the platform's vertex and index buffers (custom mesh),
// sub-meshes, geometry building, normals, tangents, bounds and ray casts (mesh), and
// vertex groups that draw part of their parent's vertices with indices of their own.

#include "Vorlane.DefTypes.Materials.h"
#include "Vorlane.DefTypes.Transform.h"
#include "Vorlane.DefTypes.Vertex.h"

#include "Vorlane.Platform.GuardedPtr.h"
#include "Vorlane.Platform.MeshData.h"

#include <array>
#include <memory>
#include <span>
#include <vector>

namespace Vorlane {

class TMeshBufferObject;
struct TBVHGeometry;

enum class TFaceOrientation : std::uint8_t { FrontFace, BackFace, TwoFace };
enum class TMeshDefCalculateNormalMethod : std::uint8_t { cnmDefault, cnmFastest, cnmSlowest };
enum class TCopyVertexOption : std::uint8_t { ExchangeYZ, ExchangeYX, ExchangeXZ };
using TCopyVertexOptions = TEnumSet<TCopyVertexOption>;
using TTriangleIndex = std::array<std::uint32_t, 3>;
using TPolygon = std::vector<TPointF>;
using T3DPolygon = std::vector<TPoint3D>;

/// Frees a mesh buffer object where its class is known (it lives with the GL context).
struct TMeshBufferObjectDeleter {
  void operator()(TMeshBufferObject* AObject) const noexcept;
};

/// The default vertex format of definitions: {Vertex, Normal, ColorF0, TexCoord0, BiNormal, Tangent}.
TVertexFormats DefaultDefVertexFormat();

/// The box around AVertices' positions, each taken under ATransform when one is
/// given. AVertices holds at least one vertex.
TBoundingBox VertexBoundingBox(const TVertexBuffer& AVertices, const TMatrix3D* ATransform = nullptr);

/// A transform that carries geometry, and optionally a GPU copy of it.
class TCustomMeshDef : public TTransformDef {
  VORLANE_CLASS(TCustomMeshDef, TTransformDef)
  explicit TCustomMeshDef(TCustomDef* AOwner = nullptr);
  ~TCustomMeshDef() override;

  TVertexFormats VertexFormat() const noexcept { return FVertexFormat; }
  void SetVertexFormat(TVertexFormats AValue) noexcept { FVertexFormat = AValue; }
  TIndexFormat IndexFormat() const noexcept { return FIndexFormat; }
  TFaceOrientation FaceOrientation() const noexcept { return FFaceOrientation; }
  void SetFaceOrientation(TFaceOrientation AValue) noexcept { FFaceOrientation = AValue; }
  bool IsStatic() const noexcept { return FIsStatic; }
  /// The GPU copy; for a linked definition, its view of the lender's copy as it is now
  /// (null once the lender, or its copy, is gone).
  TMeshBufferObject* BufferObject() const noexcept;
  TVertexIndexMap& VertexIndexMap() noexcept { return FVertexIndexMap; }
  const TVertexIndexMap& VertexIndexMap() const noexcept { return FVertexIndexMap; }
  TMaterialRefDef* Material() const noexcept { return FMaterial.get(); }
  const std::vector<TPoint3D>& FaceNormals() const noexcept { return FFaceNormals; }

  virtual void SetMaterial(std::unique_ptr<TMaterialRefDef> AValue);
  /// True builds the GPU copy on the main thread (when there is data); false frees it.
  virtual void SetIsStatic(bool AValue);
  virtual TIndexBuffer* GetIndexSource() const { return IndexSourceField(); }
  virtual TVertexBuffer* GetVertexSource() const { return VertexSourceField(); }
  virtual void BoundingBoxChanged();
  /// The cached box of the positions under the local matrix, recomputed when dirty.
  virtual TBoundingBox GetBoundingBox();
  /// A copy of AVertices (its own format), or an empty buffer in VertexFormat.
  virtual void SetVertices(const TVertexBuffer* AVertices);
  virtual void SetIndices(const TIndexBuffer* AIndices);
  virtual void AddVertices(std::span<const TVertexData> AVertices, int AIndex, int ACount);
  virtual void AppendVertices(std::span<const TVertexData> AVertices, int AIndex, int ACount);
  /// Stores the values unchanged (AOffset applies to triangles only).
  virtual void AddIndices(std::span<const std::uint32_t> AIndices, int AIndex, int ACount, int AOffset);
  /// Index 3k + j becomes ATriangles[AIndex + k][j] - AOffset.
  virtual void AddIndices(std::span<const TTriangleIndex> ATriangles, int AIndex, int ACount, int AOffset);
  virtual void AppendIndices(std::span<const std::uint32_t> AIndices, int AIndex, int ACount, int AOffset);
  virtual void AppendIndices(std::span<const TTriangleIndex> ATriangles, int AIndex, int ACount, int AOffset);
  virtual std::vector<TPoint3D> GetVertexPositions() const;
  /// Copies AMap's entries (AMap itself is never changed), shifting every index by AOffset.
  virtual void AddVertexIndexMap(const TVertexIndexMap& AMap, int AOffset);
  virtual void AppendVertexIndexMap(const TVertexIndexMap& AMap, int AOffset);
  /// The local matrix becomes Transform x AMatrix; the vertices stay.
  virtual void ApplyTransformation(const TMatrix3D& AMatrix);
  virtual void SetMaterialReference(TMaterialDef* AMaterial);

  void SetVertexFormatByVertexData(const TVertexData* AVertex);
  void CreateVertexSource(TVertexFormats AFormat);
  void CreateIndexSource(TIndexFormat AFormat);
  void RefreshMeshBuffer(bool ASync);
  void UpdateMeshBuffer();
  /// Shares ALender's GPU copy and its vertex and index sources without owning them;
  /// they are read from the lender at each use, so the lender may free or remake them,
  /// or go itself (then this definition has no data). A lender whose own data comes
  /// from this definition is refused. Any change to this definition's data first
  /// takes a copy of what it shows and ends the sharing (OwnSharedData).
  void LinkMeshBuffer(TCustomMeshDef* ALender);
  void UnlinkMeshBuffer();
  bool BuffersLinked() const noexcept { return FBuffersLinked; }

  std::int64_t GetSize() const override;
  [[nodiscard]] std::unique_ptr<TJSONObject> ToJSON() const override;
  void FromJSON(TModelDef* AModel, const TJSONObject& AValue) override;
  /// The transform's, then the material reference.
  void Walk(const TDefWalk& AWalk) override;

protected:
  std::int64_t InstanceSize() const override { return sizeof(*this); }
  /// Vertex and index sources both present with a length above 0.
  bool HasData() const;
  /// The definition's own vertex source (a vertex group has none), unlike GetVertexSource:
  /// the owned one, or the lender's while linked.
  TVertexBuffer* VertexSourceField() const noexcept;
  TIndexBuffer* IndexSourceField() const noexcept;
  /// The next GetBoundingBox recomputes the box (nothing is computed now).
  void InvalidateBoundingBox() noexcept { FBoundingBoxUpdateNeeded = true; }
  /// Takes ownership of a new vertex (index) source, freeing the old one.
  void ReplaceVertexSource(std::unique_ptr<TVertexBuffer> ASource);
  void ReplaceIndexSource(std::unique_ptr<TIndexBuffer> ASource);
  /// Before any change to the data: a definition that shows another's data takes a copy
  /// of what it shows and stops sharing, so the change never reaches the lender.
  void OwnSharedData();
  /// The own vertex source, for a change (OwnSharedData first); null for none.
  TVertexBuffer* WritableVertexSource();
  /// Reads "IndexFormat", "IndexCount", "IndicesDataType", "Indices".
  void ReadIndicesFromJSON(const TJSONObject& AValue);

  std::vector<TPoint3D> FFaceNormals;

private:
  void CheckIndicesInRange() const;
  /// The size of the buffer object class, which only the GPU part of the definition knows.
  static std::int64_t BufferObjectInstanceSize() noexcept;
  void QueueBuildStaticBuffer(int AKind);
  void BuildStaticBuffer(int AKind);
  void PushBufferData();

  TVertexFormats FVertexFormat;
  TIndexFormat FIndexFormat = TIndexFormat::UInt32;
  TFaceOrientation FFaceOrientation = TFaceOrientation::FrontFace;
  bool FIsStatic = false;
  bool FBuffersLinked = false;
  std::unique_ptr<TMeshBufferObject, TMeshBufferObjectDeleter> FBufferObject;
  bool FBoundingBoxUpdateNeeded = false;
  TBoundingBox FBoundingBox{};
  // The local matrix the cached box was computed under: a changed matrix moves the box.
  TMatrix3D FBoundingBoxTransform{};
  // While linked, the sources and the GPU copy are the lender's, read at each use.
  TGuardedPtr<TCustomMeshDef> FLender;
  std::unique_ptr<TVertexBuffer> FOwnedVertexSource;
  std::unique_ptr<TIndexBuffer> FOwnedIndexSource;
  TVertexIndexMap FVertexIndexMap;
  std::unique_ptr<TMaterialRefDef> FMaterial;
  // Work queued for the main thread holds a weak reference to this token, so a
  // definition freed before the queue drains is never touched by it.
  std::shared_ptr<int> FLifetime = std::make_shared<int>(0);
};

/// The mesh definition the system creates and uses: a sub-mesh tree, geometry
/// building, normals and tangents, bounds, a triangle hierarchy and ray casts.
class TMeshDef : public TCustomMeshDef {
  VORLANE_CLASS(TMeshDef, TCustomMeshDef)
  explicit TMeshDef(TCustomDef* AOwner = nullptr);
  ~TMeshDef() override;

  TBVHGeometry* BVH() const noexcept { return FBVH.get(); }
  bool RenderByVertexGroups() const noexcept { return FRenderByVertexGroups; }
  void SetRenderByVertexGroups(bool AValue) noexcept { FRenderByVertexGroups = AValue; }

  void AddMesh(std::unique_ptr<TMeshDef> AMesh) override;
  virtual void RemoveMesh(TMeshDef* AMesh);
  virtual TMeshDef* FindMeshById(std::string_view AName, bool AThrowException) const;
  virtual void ApplyToMeshData(TMeshData* AData);
  virtual void ApplyFromMeshData(const TMeshData& AData);
  /// As ApplyFromMeshData, but takes AData's buffers over instead of copying them:
  /// AData is left with empty buffers of the same formats (its cached bounding box stays).
  void TakeFromMeshData(TMeshData& AData);
  virtual void ApplyToMeshDef(TMeshDef* ADef, TCopyVertexOptions AOptions) const;
  virtual void CalcTextureCoordinates();
  virtual void CalcTextureCoordinates(int AStartIdx, int AStopIdx);
  virtual void CalcTextureCoordinates(TVertexBuffer* AVertexBuffer, const TBoundingBox& ABoundingBox,
                                      int AStartIdx, int AStopIdx);
  virtual void CalcFaceNormals(bool APropagateFaceNormalsToVertices, bool ASubMeshes);
  virtual void CalcSmoothNormals(TMeshDefCalculateNormalMethod AMethod, float AWeldEpsilon, bool ASubMeshes);
  virtual void CalcTangentBinormals(bool ASubMeshes);
  virtual void CalcTangentBinormals(TMeshData* AData);
  virtual TBoundingBox GetCombinedBoundingBox();
  virtual void AcquireBVH();
  virtual void UpdateBVH();
  virtual void ReleaseBVH();
  /// Ray in world coordinates; ATransform takes the mesh's coordinates to world ones.
  /// A miss gives false with both outputs zero.
  virtual bool RayCastIntersect(const TPoint3D& ARayPos, const TPoint3D& ARayDir, const TMatrix3D& ATransform,
                                TPoint3D& AIntersection, TPoint3D& ANormal);
  virtual void AddPolygon(const TPolygon& APoly);
  virtual void AddPolygon(const T3DPolygon& APoly);
  virtual void AddPolygon(const TPolygon& APoly, const TPolygon& ATexCoords, const T3DPolygon& ANormals);
  virtual void AddPolygon(const T3DPolygon& APoly, const TPolygon& ATexCoords, const T3DPolygon& ANormals);
  virtual void ApplyTransformationMatrixToVertices(const TMatrix3D& ATransform, bool AModifyVertices);
  virtual void MoveVerticesToPivot();
  void SetIsStatic(bool AValue) override;

  /// The unit vector of (B - A) x (C - A); zero for a degenerate triangle.
  static TPoint3D GetNormalVectorFromPoints(const TPoint3D& A, const TPoint3D& B, const TPoint3D& C);

  std::int64_t GetSize() const override;
  void FromJSON(TModelDef* AModel, const TJSONObject& AValue) override;

protected:
  std::int64_t InstanceSize() const override { return sizeof(*this); }
  /// The box the ray cast without a hierarchy tests first.
  virtual TBoundingBox RayCastBounds();
  /// Runs AProc on every direct child that is a mesh definition.
  void ForEachSubMesh(const std::function<void(TMeshDef&)>& AProc);

private:
  void UpdateRenderByVertexGroups();

  std::unique_ptr<TBVHGeometry> FBVH;
  bool FRenderByVertexGroups = false;
};

/// A sub-mesh without vertices of its own: its indices address its parent's vertices.
class TVertexGroupDef : public TMeshDef {
  VORLANE_CLASS(TVertexGroupDef, TMeshDef)
  explicit TVertexGroupDef(TCustomDef* AOwner = nullptr);

  /// The owner's vertex source (EInvalidCast for an owner that is no mesh definition).
  TVertexBuffer* GetVertexSource() const override;
  void ApplyToMeshData(TMeshData* AData) override;
  void FromJSON(TModelDef* AModel, const TJSONObject& AValue) override;

protected:
  std::int64_t InstanceSize() const override { return sizeof(*this); }
  TBoundingBox RayCastBounds() override;
};

} // namespace Vorlane
