#pragma once
// TVorlaneMesh: the drawable object of the framework. It holds mesh data, is
// linked to a mesh definition whose GPU buffer it draws when the definition is
// static, owns a tree of sub-meshes built from the definition's children, and
// draws itself once per frame, optionally many times through its instances.

#include "Vorlane.Animation.Interfaces.h"
#include "Vorlane.Mesh.Instances.h"
#include "Vorlane.Platform.GuardedPtr.h"
#include "Vorlane.Platform.MeshData.h"
#include "Vorlane.Transform.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Vorlane {

class TColorMaterial;
class TControllerDef;
class TMaterialSource;
class TMeshDef;
class TVertexJointsList;
class TVorlaneRenderPassController;
struct TVertexData;

/// How the mesh data is fitted to Width, Height and Depth.
enum class TMeshWrapMode : std::uint8_t { Original, Fit, Stretch, Resize };
VORLANE_ENUM_TYPEINFO(TMeshWrapMode, "Original", "Fit", "Stretch", "Resize")

/// Base of the primitives, the sky box, vertex groups and loaded models.
class TVorlaneMesh : public TVorlaneTransform, public IVorlaneSkinnedMesh, public IVorlaneCoordinates {
  VORLANE_CLASS(TVorlaneMesh, TVorlaneTransform)
  VORLANE_FIELD_TABLE(TVorlaneMesh)
public:
  explicit TVorlaneMesh(TComponent* AOwner);
  ~TVorlaneMesh() override;

  /// The mesh takes ADef as its definition and frees it with itself (the
  /// primitives' own definitions).
  void SetOwnedDef(std::unique_ptr<TMeshDef> ADef);
  const std::string* ReferencedNameOrNull() const noexcept override { return &FReferencedName; }

  TMeshData* MeshData() noexcept { return &FData; }
  const TMeshData* MeshData() const noexcept { return &FData; }
  TVorlaneMeshInstances& Instances() noexcept { return FInstances; }
  TVorlaneMeshInstances* GetInstances() noexcept { return &FInstances; }
  /// Takes over the items of AValue (nothing for null).
  void SetInstances(TVorlaneMeshInstances* AValue) {
    if (AValue) FInstances.Assign(*AValue);
  }
  TMeshWrapMode WrapMode() const noexcept { return FWrapMode; }
  virtual void SetWrapMode(TMeshWrapMode AValue);
  TMaterialSource* MaterialSource() const noexcept { return FMaterialSource.Get(); }
  virtual void SetMaterialSource(TMaterialSource* AValue);
  const std::string& ReferencedName() const noexcept { return FReferencedName; }
  void SetReferencedName(std::string AValue) { FReferencedName = std::move(AValue); }
  /// The sub-meshes, in the order they were listed.
  std::vector<TVorlaneMesh*> Meshes() const;
  bool ShowNormals() const noexcept { return FShowNormals; }
  void SetShowNormals(bool AValue) noexcept { FShowNormals = AValue; }
  TAlphaColor NormalsColor() const noexcept { return FNormalsColor; }
  void SetNormalsColor(TAlphaColor AValue) noexcept { FNormalsColor = AValue; }
  bool FlatShading() const noexcept { return FFlatShading; }
  virtual void SetFlatShading(bool AValue);

  /// The positions of all vertices of the mesh data, in vertex order.
  std::vector<TPoint3D> GetCoordinates() const override;
  /// Writes position i to the vertices the definition's vertex index map lists for
  /// i, else to vertex i. Every target index is checked first: one outside the
  /// vertex buffer raises "failed to set coordinates in mesh - invalid index" and
  /// nothing is written.
  void SetCoordinates(const std::vector<TPoint3D>& AValue) override;
  /// Writes the positions of the given vertices; an index outside the buffer raises
  /// "failed to set vertices in mesh - invalid index" and nothing is written.
  virtual void SetVertices(const std::map<std::uint32_t, TVertexData>& AValue);

  /// A bare instance matrix in the cache (dropped at the next rebuild); its index.
  int AddInstance(const TMatrix3D& ATransform);
  /// A named instance item with ATransform; its item index.
  int AddInstanceItem(const std::string& AName, const TMatrix3D& ATransform);
  TVorlaneMeshInstance* AddInstanceItem(const std::string& AName);
  /// Deletes item AIndex; false when there is no such item.
  bool DeleteInstance(int AIndex);
  void ClearInstances();

  /// Draws a line 0.25 long along each vertex normal in NormalsColor while
  /// ShowNormals is on; runs as the mesh's OnRender handler.
  virtual void RenderNormals(TObject* ASender, TContext3D* AContext);

  /// Per-vertex joint data for skinning, made once from the controller's skin.
  void GenerateVertexJoints(const TControllerDef* AController, const TMatrix3D& ABindShapeMatrix) override;
  virtual bool VertexJointsExist() const noexcept { return FVertexJoints != nullptr; }
  virtual void ClearVertexJoints();
  TVertexJointsList* VertexJoints() const noexcept override { return FVertexJoints.get(); }
  // Skinning deforms the drawn vertices of the mesh data in place.
  TMeshDef* SkinnedMeshDef() const override;
  TVertexBuffer* SkinnedVertices() override { return &FData.VertexBuffer(); }
  std::vector<IVorlaneSkinnedMesh*> SkinnedSubMeshes() override;

  /// The loaded model the mesh belongs to: set directly, or found on first use as
  /// the parent when that is a loaded model, or as the parent mesh's model; null
  /// when there is none.
  virtual TVorlaneControl* GetModel();
  void SetModel(TVorlaneControl* AValue);

  /// Registers the mesh in its parent mesh's sub-mesh list (once).
  virtual void AttachToParentMesh();
  virtual void DetachFromParentMesh();
  void Loaded() override;
  void BeforeDestruction() override;

  /// The definition's static flag; false without a definition.
  virtual bool GetIsStatic() const;
  /// Moves the geometry into (true) or back out of (false) the definition, here
  /// and in every sub-mesh.
  virtual void SetIsStatic(bool AValue);

  void SetFrustumCullingCheck(bool AValue) override;
  bool OwnsDef() const noexcept override;
  /// The copy draws its own normals and lists the copies of the source's sub-meshes.
  void DoDuplicate(TComponent* ASource, TVorlaneDuplicator* ADuplicator) override;
  void LoadFromDefinition(const TCustomDef* ADef) override;
  void LoadHierarchy(const TTransformDef* ADef) override;
  TBoundingBox GetBoundingBox() override;
  virtual TBoundingBox GetUnwrappedBoundingBox();
  /// Fits the data to Width, Height and Depth by WrapMode; the identity on failure.
  virtual TMatrix3D GetMeshMatrix();
  /// The nearest hit of a local-space ray with the sub-meshes and the geometry: the
  /// definition's, or the mesh data's as drawn when there is no definition.
  virtual bool RayCastIntersect(const TPoint3D& ARayPos, const TPoint3D& ARayDir, TPoint3D& AIntersection,
                                TPoint3D& ANormal);

  virtual void SetTwoSideValue(bool AValue);
  /// Above 1: opaque with opacity 1; otherwise translucent with that opacity
  /// (exactly 1 counts as opaque). Sub-meshes get the value as given.
  virtual void SetOpacityValue(float AValue);
  virtual void SetVisibility(bool AValue);
  virtual void SetHitTestValue(bool AValue);
  void ApplyMaterialSource(TMaterialSource* ASource);
  void ApplyMaterialToAll(TMaterialSource* AMaterial);
  void ComputeTangentsAndBinormals();
  /// Face normals, then tangents and binormals, for the definition and the mesh data,
  /// here and in every sub-mesh.
  void ComputeAllNormalsAndTangents();
  /// Makes the default material of this mesh and of every sub-mesh sample
  /// ARenderPass's environment map with the given strengths; reflection and
  /// refraction passes are switched off. Nothing happens without a pass.
  void SetEnvironmentMapping(TVorlaneRenderPassController* ARenderPass, float AReflections, float ARefractions);
  /// The physically based settings of the default material here and in every sub-mesh.
  void SetPBRProperties(float AReflections, float ARefractions, float AAOBias, float ARoughness, float AMetalness);
  /// Tangents and binormals of AData from its texture coordinates.
  static void SolveTangents(TMeshData* AData);
  virtual void ApplyDefToMeshData(TMeshDef* ADef, TMeshData* AData);
  virtual void UpdateSubMeshInstances(const TMatrix3D& ABaseTransform, const std::vector<TMatrix3D>& AInstances);

  /// The platform's setters, then the parent is told.
  void SetWidth(float AValue) override;
  void SetHeight(float AValue) override;
  void SetDepth(float AValue) override;

protected:
  void Render() override;
  /// The platform's child bookkeeping, then the sub-mesh list: a mesh child added
  /// here is listed in Meshes, a removed one leaves it.
  void DoAddObject(TFmxObject* AObject) override;
  void DoInsertObject(int AIndex, TFmxObject* AObject) override;
  void DoRemoveObject(TFmxObject* AObject) override;
  /// The platform's hit test runs the mesh's ray cast and drops the normal.
  bool DoRayCastIntersect(const TVector3D& ARayPos, const TVector3D& ARayDir, TVector3D& AIntersection) override;
  /// A child that left raw (UnsetParentRaw) leaves the sub-mesh list too.
  void ChildUnlinked(TFmxObject* AChild) noexcept override;

private:
  struct TDrawNormals;
  friend void LoadChildDefinitions(TVorlaneTransform* AParent, const TTransformDef* ADef,
                                   std::vector<TGuardedPtr<TVorlaneMesh>>* AMeshes);
  void ChildAdded(TFmxObject* AObject);
  /// The cached frame of the model's current animation, or the definition's static
  /// buffer, for the next draw; null draws the mesh data.
  TMeshBufferObject* CacheForDraw(TMeshDef* AMeshDef);

  // The model is found, not owned: a mesh handed to another tree outlives it.
  TGuardedPtr<TVorlaneControl> FModel;
  std::unique_ptr<TMeshDef> FOwnedDef;
  TMeshData FData;
  TVorlaneMeshInstances FInstances;
  TMeshWrapMode FWrapMode = TMeshWrapMode::Original;
  bool FShowNormals = false;
  TAlphaColor FNormalsColor = 0xFFFF0000;
  // Often owned by another mesh of the same model (the factory shares one source per
  // material definition); that mesh may be freed first, and a mesh that shared its
  // owner when it took the source was never told of its end.
  TGuardedPtr<TMaterialSource> FMaterialSource;
  std::string FReferencedName;
  // A sub-mesh leaves the list when it is removed, unlinked raw (ChildUnlinked) or freed.
  std::vector<TGuardedPtr<TVorlaneMesh>> FMeshes;
  std::unique_ptr<TVertexJointsList> FVertexJoints;
  std::unique_ptr<TColorMaterial> FNormalsMaterial;
  bool FFlatShading = false;
};

/// A sub-mesh of a vertex-group definition: its own indices over its parent
/// mesh's vertex buffer, which both draw from (the parent's edits show in the group).
class TVorlaneVertexGroup : public TVorlaneMesh {
  VORLANE_CLASS(TVorlaneVertexGroup, TVorlaneMesh)
public:
  using TVorlaneMesh::TVorlaneMesh;
  /// The definition fills AData's indices, then AData shares the parent mesh's
  /// vertex buffer (EInvalidCast when the parent is no mesh).
  void ApplyDefToMeshData(TMeshDef* ADef, TMeshData* AData) override;
};

/// Creates the objects for the child definitions of ADef under AParent (owned,
/// not stored, parented, then loaded): vertex groups and meshes for mesh
/// definitions (listed in AMeshes when given) and segments for segment
/// definitions. Any other child raises "todo: %s type not supported yet in
/// hierarchy" with its class name; the objects created before it stay.
void LoadChildDefinitions(TVorlaneTransform* AParent, const TTransformDef* ADef,
                          std::vector<TGuardedPtr<TVorlaneMesh>>* AMeshes);

/// Makes meshes and vertex groups creatable by class name for streaming.
void RegisterMeshClasses();
void UnRegisterMeshClasses();

} // namespace Vorlane
