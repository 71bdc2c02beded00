/*
 * Implements the mesh control. Its geometry comes from its own mesh data (vertex and index
 * buffers) or, for a static definition, from the definition's sources or GPU buffer. It also keeps
 * a weak list of child meshes (FMeshes) and a collection of hardware instances. Most setters apply
 * a value to the mesh and then repeat it depth-first through Meshes(). LoadFromDefinition binds a
 * mesh definition, fills the data and builds the child controls. Render picks the buffers, places
 * instance 0 at the current matrix and draws the triangles. GetMeshMatrix maps the geometry's
 * bounding box onto Width, Height and Depth by wrap mode, and bounding boxes and ray casts combine
 * the mesh with its sub-meshes.
 */
#include "Vorlane.Mesh.h"

#include "Vorlane.Context.h"
#include "Vorlane.Material.h"
#include "Vorlane.Material.Default.Source.h"
#include "Vorlane.DefTypes.Materials.h"
#include "Vorlane.DefTypes.Armature.h"
#include "Vorlane.DefTypes.Mesh.h"
#include "Vorlane.DefTypes.Skin.h"
#include "Vorlane.DefTypes.Meta.h"
#include "Vorlane.DefTypes.Model.h"
#include "Vorlane.Platform.ColorMaterial.h"
#include "Vorlane.Platform.Materials.h"
#include "Vorlane.Platform.SysUtils.h"
#include "Vorlane.Platform.Threads.h"
#include "Vorlane.Scene.Geometry.h"
#include "Vorlane.Scene.Lines.h"
#include "Vorlane.Segment.h"
#include "Vorlane.DefTypes.Vertex.h"
#include "Vorlane.Utils.Geometry.Boxes.h"
#include "Vorlane.Utils.Geometry.Triangles.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace Vorlane {

// Registers the published properties, with Instances and Coordinates going through their getter
// and setter, and a factory that creates a TVorlaneMesh for the given owner.
VORLANE_DEFINE_CLASS(TVorlaneMesh, "Vorlane.Mesh") {
  VORLANE_PROPERTY(FrustumCullingCheck);
  B.Property("Instances", &TVorlaneMesh::GetInstances, &TVorlaneMesh::SetInstances);
  VORLANE_PROPERTY(WrapMode);
  VORLANE_PROPERTY(MaterialSource);
  B.Property("Coordinates", &TVorlaneMesh::GetCoordinates, &TVorlaneMesh::SetCoordinates);
  VORLANE_PROPERTY(ReferencedName, TMemberVisibility::mvPublic);
  VORLANE_PROPERTY(ShowNormals, TMemberVisibility::mvPublic);
  VORLANE_PROPERTY(NormalsColor, TMemberVisibility::mvPublic, AlphaColorTypeInfo());
  VORLANE_PROPERTY(FlatShading, TMemberVisibility::mvPublic);
  B.Factory([](TComponent* AOwner) -> std::unique_ptr<TObject> { return Create<TVorlaneMesh>(AOwner); });
}

// The mesh data and the instances are the mesh's own and are assigned; an own
// definition stays the copy's own (its constructor made it), any other is shared.
// The model is the copy of the source's model when that is copied too; a model outside
// the copy is found again on first use. The sub-mesh list and the joint data are
// refilled by DoDuplicate; the normals' material is made again on demand.
VORLANE_DEFINE_FIELDS(TVorlaneMesh) {
  F.Reference("FModel", &TVorlaneMesh::FModel, &TVorlaneMesh::SetModel);
  VORLANE_OBJECT_FIELD(FOwnedDef);
  VORLANE_OBJECT_FIELD(FData);
  VORLANE_OBJECT_FIELD(FInstances);
  VORLANE_VALUE_FIELD(FWrapMode);
  VORLANE_VALUE_FIELD(FShowNormals);
  VORLANE_VALUE_FIELD(FNormalsColor);
  F.Reference("FMaterialSource", &TVorlaneMesh::FMaterialSource, &TVorlaneMesh::SetMaterialSource);
  VORLANE_VALUE_FIELD(FReferencedName);
  VORLANE_CONTAINER_FIELD(FMeshes, "TList<TVorlaneMesh>");
  VORLANE_UNTYPED_FIELD(FVertexJoints);
  VORLANE_UNTYPED_FIELD(FNormalsMaterial);
  VORLANE_VALUE_FIELD(FFlatShading);
}

namespace {

// Puts the smaller value of each axis first. For example, Left 3 and Right -1 become Left -1 and
// Right 3. Each axis is handled on its own.
TBoundingBox Sorted(const TBoundingBox& ABox) {
  return {std::min(ABox.Left, ABox.Right), std::min(ABox.Top, ABox.Bottom), std::min(ABox.Near, ABox.Far),
          std::max(ABox.Left, ABox.Right), std::max(ABox.Top, ABox.Bottom), std::max(ABox.Near, ABox.Far)};
}

// True when any axis has its minimum above its maximum. GetMeshMatrix treats such a box as having
// no extent to map and falls back to the identity.
bool Inverted(const TBoundingBox& ABox) {
  return ABox.Left > ABox.Right || ABox.Top > ABox.Bottom || ABox.Near > ABox.Far;
}

// Only the two extreme corners go through AMatrix, and TransformAABBToBoundingBox builds the
// result box from them.
TBoundingBox Transformed(const TBoundingBox& ABox, const TMatrix3D& AMatrix) {
  return TransformAABBToBoundingBox({ABox.TopLeftNear(), ABox.BottomRightFar()}, AMatrix);
}

// A box that is flat on any axis, using a 1e-4 tolerance. GetBoundingBox then replaces the box
// with the first sub-mesh box instead of joining them, so a mesh with no geometry of its own does
// not stretch the union toward its degenerate box.
bool EmptyWithin(const TBoundingBox& ABox) {
  return ABox.Width() <= 1e-4f || ABox.Height() <= 1e-4f || ABox.Depth() <= 1e-4f;
}

// The nearest hit of a ray with the triangles of AData placed by AMatrix; both sides
// of a triangle count.
bool RayCastMeshData(const TMeshData& AData, const TMatrix3D& AMatrix, const TPoint3D& ARayPos,
                     const TPoint3D& ARayDir, TPoint3D& AIntersection) {
  const TVertexBuffer& Vertices = AData.VertexBuffer();
  const TIndexBuffer& Indices = AData.IndexBuffer();
  // Used to skip triangles whose indices fall outside the vertex buffer instead of reading past
  // it.
  const auto Count = static_cast<std::uint32_t>(Vertices.Length());
  TRaycastData Ray;
  // The direction is normalized, so Result.T is a distance along the ray, and Best compares those
  // distances.
  Ray.Set(ARayPos, ARayDir.Normalize(), 0);
  float Best = 0;
  bool Hit = false;
  // Triangles are taken from consecutive index triplets, and an incomplete trailing triplet is
  // ignored. For example, 7 indices give 2 triangles, because T=2 needs index 8.
  for (int T = 0; 3 * T + 2 < Indices.Length(); ++T) {
    const std::uint32_t I0 = Indices.Indices(3 * T), I1 = Indices.Indices(3 * T + 1), I2 = Indices.Indices(3 * T + 2);
    if (I0 >= Count || I1 >= Count || I2 >= Count) continue;
    // Each vertex is placed by AMatrix before the test, so the ray and the triangles share one
    // space.
    const TPoint3D P0 = Vertices.Vertices(static_cast<int>(I0)) * AMatrix;
    const TPoint3D P1 = Vertices.Vertices(static_cast<int>(I1)) * AMatrix;
    const TPoint3D P2 = Vertices.Vertices(static_cast<int>(I2)) * AMatrix;
    TRaycastResult Result;
    // The reversed winding is tried only when the first one misses, so a triangle is hit from its
    // back side as well.
    const bool Cast = TTriangle::Create(P0, P1, P2).Raycast(Ray, &Result) ||
                      TTriangle::Create(P2, P1, P0).Raycast(Ray, &Result);
    // Keeps the smallest non-negative T. Hits behind the ray origin are dropped.
    if (Cast && Result.T >= 0 && (!Hit || Result.T < Best)) {
      Best = Result.T;
      AIntersection = Result.Point;
      Hit = true;
    }
  }
  return Hit;
}

} // namespace

/// The mesh's own render handler, which draws its normals and wireframe. Known by
/// its type: a copy takes a handler of its own in place of its source's, and
/// keeps any other handler as it was copied.
struct TVorlaneMesh::TDrawNormals {
  // Weak: a caller may copy the handler onto another object and free this mesh.
  TGuardedPtr<TVorlaneMesh> Mesh;
  // Draws only while the mesh is alive. Once the guarded pointer reads null, the handler does
  // nothing.
  void operator()(TObject* ASender, TContext3D* AContext) const {
    if (TVorlaneMesh* Own = Mesh) Own->RenderNormals(ASender, AContext);
  }
};

// Starts with empty buffers in the mesh vertex format with 32-bit indices. It installs its own
// handler, which DoDuplicate later recognises by type and by the mesh it points to.
TVorlaneMesh::TVorlaneMesh(TComponent* AOwner) : TVorlaneTransform(AOwner), FInstances(this) {
  FData.SetVertexBuffer(TVertexBuffer(CMeshVertexFormat, 0));
  FData.SetIndexBuffer(TIndexBuffer(0, TIndexFormat::UInt32));
  OnRender = TDrawNormals{this};
}

// FOwnedDef can stay allocated after another definition has been set with SetDef. The mesh owns
// its definition only while Def() is that object.
bool TVorlaneMesh::OwnsDef() const noexcept { return FOwnedDef != nullptr && Def() == FOwnedDef.get(); }

void TVorlaneMesh::DoDuplicate(TComponent* ASource, TVorlaneDuplicator* ADuplicator) {
  TVorlaneTransform::DoDuplicate(ASource, ADuplicator);
  const auto* Source = dynamic_cast<TVorlaneMesh*>(ASource);
  if (!Source) return;
  // The source's own render handler draws the source's normals: the copy draws
  // its own. A caller's handler is copied as it is.
  const auto Copied = OnRender.Handler();
  // Only a handler that draws the source itself is replaced. A TDrawNormals bound to some other
  // mesh, and any handler of another type, stay as they were copied.
  if (const auto* Own = Copied.target<TDrawNormals>(); Own != nullptr && Own->Mesh.Get() == Source) OnRender = TDrawNormals{this};
  // The list is rebuilt from the duplicator's object map, so only sub-meshes cloned in this same
  // duplication are added. Entries already present are skipped.
  for (TVorlaneMesh* Mesh : Source->Meshes()) {
    TObject* Clone = nullptr;
    auto* CloneMesh = ADuplicator->ObjectMap().TryGetValue(Mesh, Clone) ? dynamic_cast<TVorlaneMesh*>(Clone) : nullptr;
    if (CloneMesh && std::find(FMeshes.begin(), FMeshes.end(), CloneMesh) == FMeshes.end()) FMeshes.push_back(CloneMesh);
  }
  // The joint data of a skinned mesh refers only to definitions, which the copy
  // shares: the copy is skinned from the same bind positions and weights.
  if (Source->FVertexJoints && !FVertexJoints) FVertexJoints = std::make_unique<TVertexJointsList>(*Source->FVertexJoints);
}

void TVorlaneMesh::RenderNormals(TObject*, TContext3D* AContext) {
  if (AContext == nullptr) return;
  // A mesh of a loaded model follows the model's settings, any other its own.
  TVorlaneControl* ModelControl = GetModel();
  auto* Model = dynamic_cast<IVorlaneModel*>(ModelControl);
  auto* ModelMesh = dynamic_cast<TVorlaneMesh*>(ModelControl);
  const bool Wireframe = Model && Model->Wireframe();
  // When there is a model, the mesh's own FShowNormals is ignored. Normals are drawn only when the
  // model control is itself a mesh that shows normals.
  const bool Normals = Model ? ModelMesh && ModelMesh->ShowNormals() : FShowNormals;
  if (!Wireframe && !Normals) return;
  const TVertexBuffer* Vertices = &FData.VertexBuffer();
  const TIndexBuffer* Indices = &FData.IndexBuffer();
  // A static definition's vertices are drawn from its sources, because SetIsStatic empties the
  // mesh data's buffers.
  if (auto* MeshDef = dynamic_cast<TMeshDef*>(Def()); MeshDef && MeshDef->IsStatic()) {
    Vertices = MeshDef->GetVertexSource();
    Indices = MeshDef->GetIndexSource();
  }
  if (Vertices == nullptr || Indices == nullptr) return;
  // Passes the drawn vertex and index buffers to DrawLines with line width 1 and the model's
  // wireframe material.
  if (Wireframe && Indices->Length() > 0)
    AContext->DrawLines(*Vertices, *Indices, TMaterialSource::ValidMaterial(Model->WireframeMaterial()), 1);
  const int Count = Vertices->Length();
  if (!Normals || Count == 0) return;
  TVertexBuffer Lines(TVertexFormats{TVertexFormat::Vertex}, 2 * Count);
  TIndexBuffer LineIndices(2 * Count);
  for (int I = 0; I < Count; ++I) {
    const TPoint3D P = Vertices->Vertices(I);
    Lines.SetVertices(2 * I, P);
    Lines.SetVertices(2 * I + 1, P + Vertices->Normals(I) * 0.25f);
    LineIndices.SetIndices(2 * I, static_cast<std::uint32_t>(2 * I));
    LineIndices.SetIndices(2 * I + 1, static_cast<std::uint32_t>(2 * I + 1));
  }
  // The colour material is created once and reused. Its colour is set on every call, so a changed
  // colour shows on the next draw.
  if (!FNormalsMaterial) FNormalsMaterial = Create<TColorMaterial>();
  FNormalsMaterial->SetColor(ModelMesh && Model ? ModelMesh->NormalsColor() : FNormalsColor);
  AContext->DrawLines(Lines, LineIndices, FNormalsMaterial.get(), 1);
}

// Null when there is no definition or when it is not a mesh definition.
TMeshDef* TVorlaneMesh::SkinnedMeshDef() const { return dynamic_cast<TMeshDef*>(Def()); }

std::vector<IVorlaneSkinnedMesh*> TVorlaneMesh::SkinnedSubMeshes() {
  const std::vector<TVorlaneMesh*> Subs = Meshes();
  return {Subs.begin(), Subs.end()};
}

// Returns a snapshot copy. A recursive setter therefore iterates a stable vector even if FMeshes
// changes while it runs.
std::vector<TVorlaneMesh*> TVorlaneMesh::Meshes() const {
  // A sub-mesh freed in a way that told no one reads null here and is left out.
  std::vector<TVorlaneMesh*> Result;
  Result.reserve(FMeshes.size());
  for (const TGuardedPtr<TVorlaneMesh>& Mesh : FMeshes)
    if (TVorlaneMesh* Live = Mesh.Get()) Result.push_back(Live);
  return Result;
}

// Returns the cached model when one is set. Otherwise it takes a parent that is both a control and
// a model, or asks a parent mesh recursively. A null result is stored too, so the search runs
// again on the next call.
TVorlaneControl* TVorlaneMesh::GetModel() {
  if (FModel) return FModel;
  TVorlaneControl* Found = nullptr;
  if (auto* Model = dynamic_cast<TVorlaneControl*>(Parent()); Model && dynamic_cast<IVorlaneModel*>(Model))
    Found = Model;
  else if (auto* ParentMesh = dynamic_cast<TVorlaneMesh*>(Parent()))
    Found = ParentMesh->GetModel();
  SetModel(Found);
  return FModel;
}

void TVorlaneMesh::SetModel(TVorlaneControl* AValue) {
  FModel = AValue;
}

TVorlaneMesh::~TVorlaneMesh() = default;

// Runs once only: while joint data exists, later calls do nothing until ClearVertexJoints. A
// definition that is not a mesh definition raises. A missing definition passes a null mesh
// definition to the skin.
void TVorlaneMesh::GenerateVertexJoints(const TControllerDef* AController, const TMatrix3D& ABindShapeMatrix) {
  if (FVertexJoints || AController == nullptr || AController->Skin() == nullptr) return;
  auto* MeshDef = dynamic_cast<TMeshDef*>(Def());
  if (Def() != nullptr && MeshDef == nullptr) throw EInvalidCast("definition of a mesh is not a mesh definition");
  FVertexJoints = AController->Skin()->GenerateVertexJoints(ABindShapeMatrix, MeshDef);
}

void TVorlaneMesh::ClearVertexJoints() {
  if (FVertexJoints) FVertexJoints->Clear();
  FVertexJoints.reset();
}

// The mesh takes ownership and uses the definition as its own, so OwnsDef is true afterwards.
// Assigning replaces, and so frees, any definition it owned before.
void TVorlaneMesh::SetOwnedDef(std::unique_ptr<TMeshDef> ADef) {
  FOwnedDef = std::move(ADef);
  SetDef(FOwnedDef.get());
}

// There is no equality check: every call repaints and pushes the mode down to each sub-mesh.
void TVorlaneMesh::SetWrapMode(TMeshWrapMode AValue) {
  FWrapMode = AValue;
  for (TVorlaneMesh* Mesh : Meshes()) Mesh->SetWrapMode(AValue);
  Repaint();
}

// The equality check avoids a repaint when the source does not change. The recursive Apply methods
// rely on this setter.
void TVorlaneMesh::SetMaterialSource(TMaterialSource* AValue) {
  if (FMaterialSource == AValue) return;
  FMaterialSource = AValue;
  Repaint();
}

void TVorlaneMesh::SetFrustumCullingCheck(bool AValue) {
  TVorlaneTransform::SetFrustumCullingCheck(AValue);
  for (TVorlaneMesh* Mesh : Meshes()) Mesh->SetFrustumCullingCheck(AValue);
}

// Sets the source on this mesh and on every descendant mesh, depth-first.
void TVorlaneMesh::ApplyMaterialSource(TMaterialSource* ASource) {
  SetMaterialSource(ASource);
  for (TVorlaneMesh* Mesh : Meshes()) Mesh->ApplyMaterialSource(ASource);
}

// Same recursion as ApplyMaterialSource: every descendant gets AMaterial.
void TVorlaneMesh::ApplyMaterialToAll(TMaterialSource* AMaterial) {
  SetMaterialSource(AMaterial);
  for (TVorlaneMesh* Mesh : Meshes()) Mesh->ApplyMaterialToAll(AMaterial);
}

void TVorlaneMesh::SetTwoSideValue(bool AValue) {
  SetTwoSide(AValue);
  for (TVorlaneMesh* Mesh : Meshes()) Mesh->SetTwoSideValue(AValue);
}

// For example, 1.5 gives an opaque mesh with opacity 1, and 0.4 gives a non-opaque mesh with
// opacity 0.4. Sub-meshes receive the original value and clamp it themselves.
void TVorlaneMesh::SetOpacityValue(float AValue) {
  // A fully opaque mesh stays in the opaque pass with depth writes on.
  if (AValue >= 1) {
    SetOpaque(true);
    SetOpacity(1);
  } else {
    SetOpaque(false);
    SetOpacity(AValue);
  }
  for (TVorlaneMesh* Mesh : Meshes()) Mesh->SetOpacityValue(AValue);
}

void TVorlaneMesh::SetVisibility(bool AValue) {
  SetVisible(AValue);
  for (TVorlaneMesh* Mesh : Meshes()) Mesh->SetVisibility(AValue);
}

void TVorlaneMesh::SetHitTestValue(bool AValue) {
  SetHitTest(AValue);
  for (TVorlaneMesh* Mesh : Meshes()) Mesh->SetHitTestValue(AValue);
}

// No definition reads as not static. A definition that is not a mesh definition raises.
bool TVorlaneMesh::GetIsStatic() const {
  if (Def() == nullptr) return false;
  const auto* MeshDef = dynamic_cast<const TMeshDef*>(Def());
  if (MeshDef == nullptr) throw EInvalidCast("definition of a mesh is not a mesh definition");
  return MeshDef->IsStatic();
}

// Going static first recomputes and reads the bounding box from the data while the vertices are
// still there, notifies the parent, and then empties both buffers. Leaving the static state
// reloads the data from the definition, but only if it really was static.
void TVorlaneMesh::SetIsStatic(bool AValue) {
  if (Def() == nullptr) return;
  auto* MeshDef = dynamic_cast<TMeshDef*>(Def());
  if (MeshDef == nullptr) throw EInvalidCast("definition of a mesh is not a mesh definition");
  const bool WasStatic = MeshDef->IsStatic();
  MeshDef->SetIsStatic(AValue);
  if (AValue) {
    FData.BoundingBoxNeedsUpdate();
    (void)FData.BoundingBox();
    NotifyParent(Parent());
    FData.VertexBuffer().SetLength(0);
    FData.IndexBuffer().SetLength(0);
  } else if (WasStatic) {
    ApplyDefToMeshData(MeshDef, &FData);
  }
  for (TVorlaneMesh* Mesh : Meshes()) Mesh->SetIsStatic(AValue);
}

// The definition's normals are recomputed either way. The mesh data gets face normals for flat
// shading; for smooth shading it is copied again from a non-static definition, which overwrites
// the flat normals. Tangents follow because the normals changed.
void TVorlaneMesh::SetFlatShading(bool AValue) {
  FFlatShading = AValue;
  if (auto* MeshDef = dynamic_cast<TMeshDef*>(Def())) {
    if (AValue)
      MeshDef->CalcFaceNormals(true, true);
    else
      MeshDef->CalcSmoothNormals(TMeshDefCalculateNormalMethod::cnmSlowest, 0.001f, true);
  }
  if (AValue)
    FData.CalcFaceNormals(true);
  else if (auto* MeshDef = dynamic_cast<TMeshDef*>(Def()); MeshDef && !MeshDef->IsStatic())
    ApplyDefToMeshData(MeshDef, &FData);
  ComputeTangentsAndBinormals();
  for (TVorlaneMesh* Mesh : Meshes()) Mesh->SetFlatShading(AValue);
}

// A null pointer is tolerated and does nothing.
void TVorlaneMesh::SolveTangents(TMeshData* AData) {
  if (AData) Vorlane::SolveTangents(*AData);
}

void TVorlaneMesh::ComputeTangentsAndBinormals() {
  if (auto* MeshDef = dynamic_cast<TMeshDef*>(Def())) MeshDef->CalcTangentBinormals(false);
  SolveTangents(&FData);
  for (TVorlaneMesh* Mesh : Meshes()) Mesh->ComputeTangentsAndBinormals();
}

// Face normals and tangents are recomputed on the definition and the data before
// ComputeTangentsAndBinormals and the recursion.
void TVorlaneMesh::ComputeAllNormalsAndTangents() {
  if (auto* MeshDef = dynamic_cast<TMeshDef*>(Def())) {
    MeshDef->CalcFaceNormals(true, true);
    MeshDef->CalcTangentBinormals(false);
  }
  FData.CalcFaceNormals(true);
  ComputeTangentsAndBinormals();
  for (TVorlaneMesh* Mesh : Meshes()) Mesh->ComputeAllNormalsAndTangents();
}

// A null pass stops the call before any sub-mesh is visited. Only a default material source is
// changed: the powers are set while the reflection and refraction flags are cleared. Sub-meshes
// are visited whatever this mesh's source is.
void TVorlaneMesh::SetEnvironmentMapping(TVorlaneRenderPassController* ARenderPass, float AReflections,
                                         float ARefractions) {
  if (ARenderPass == nullptr) return;
  if (auto* Source = dynamic_cast<TVorlaneDefaultMaterialSource*>(FMaterialSource.Get())) {
    Source->SetEnvironmentPass(ARenderPass);
    Source->SetEnvironment(true);
    Source->SetReflectionPower(AReflections);
    Source->SetReflections(false);
    Source->SetRefractionPower(ARefractions);
    Source->SetRefractions(false);
  }
  for (TVorlaneMesh* Mesh : Meshes()) Mesh->SetEnvironmentMapping(ARenderPass, AReflections, ARefractions);
}

// Like SetEnvironmentMapping without the pass, and there is no null check before the sub-mesh
// recursion.
void TVorlaneMesh::SetPBRProperties(float AReflections, float ARefractions, float AAOBias, float ARoughness,
                                    float AMetalness) {
  if (auto* Source = dynamic_cast<TVorlaneDefaultMaterialSource*>(FMaterialSource.Get())) {
    Source->SetReflectionPower(AReflections);
    Source->SetReflections(false);
    Source->SetRefractionPower(ARefractions);
    Source->SetRefractions(false);
    Source->SetAOBias(AAOBias);
    Source->SetRoughnessBias(ARoughness);
    Source->SetMetallicBias(AMetalness);
  }
  for (TVorlaneMesh* Mesh : Meshes()) Mesh->SetPBRProperties(AReflections, ARefractions, AAOBias, ARoughness, AMetalness);
}

// Does nothing when either argument is null. TVorlaneVertexGroup defines its own version.
void TVorlaneMesh::ApplyDefToMeshData(TMeshDef* ADef, TMeshData* AData) {
  if (ADef && AData) ADef->ApplyToMeshData(AData);
}

// Every descendant's cache becomes each matrix of AInstances times ABaseTransform, filled
// depth-first from the same inputs.
void TVorlaneMesh::UpdateSubMeshInstances(const TMatrix3D& ABaseTransform, const std::vector<TMatrix3D>& AInstances) {
  for (TVorlaneMesh* Mesh : Meshes()) {
    Mesh->Instances().UpdateInstanceCache(ABaseTransform, AInstances);
    Mesh->UpdateSubMeshInstances(ABaseTransform, AInstances);
  }
}

// After the base setter changes the size, NotifyParent is called with the parent.
void TVorlaneMesh::SetWidth(float AValue) {
  TVorlaneTransform::SetWidth(AValue);
  NotifyParent(Parent());
}
void TVorlaneMesh::SetHeight(float AValue) {
  TVorlaneTransform::SetHeight(AValue);
  NotifyParent(Parent());
}
void TVorlaneMesh::SetDepth(float AValue) {
  TVorlaneTransform::SetDepth(AValue);
  NotifyParent(Parent());
}

// ---- loading ----

void TVorlaneMesh::LoadFromDefinition(const TCustomDef* ADef) {
  // A null definition is ignored. Any Exception raised inside is raised again with the method name
  // in front.
  if (ADef == nullptr) return;
  try {
    // const is cast away because loading changes the definition (copy count, face orientation).
    auto* MeshDef = dynamic_cast<TMeshDef*>(const_cast<TCustomDef*>(ADef));
    if (MeshDef == nullptr) throw EInvalidCast("definition is not a mesh definition");
    SetDef(MeshDef);
    // Keeps a qualified name that is already set, and uses the definition's id only when it is
    // empty.
    if (QualifiedName().empty()) SetQualifiedName(MeshDef->Id());
    SetName(MeshDef->GetQualifiedComponentName());
    MeshDef->IncCopyCount();
    // A static definition keeps its geometry itself, so the mesh data is filled only for
    // non-static ones.
    if (!MeshDef->IsStatic()) ApplyDefToMeshData(MeshDef, &FData);
    ApplyLocalMatrix(this, MeshDef->Transform(), true, true, true, false);
    // Child controls are created before the material is resolved and before SetTwoSideValue, so
    // both reach the sub-meshes.
    LoadHierarchy(MeshDef);
    if (TMaterialRefDef* Ref = MeshDef->Material()) {
      // Material sources, materials and their textures are made on the main thread.
      TMaterialSource* Source = nullptr;
      // The lambda writes Source by reference, and Source is read only after Synchronize has
      // returned.
      TThread::Synchronize([&] {
        // The model of the tree the mesh hangs in, below a joint or a skin as well.
        Source = TVorlaneMaterial::CreateMaterial(this, MeshDef->ModelOfTree(), Ref, GetModel());
      });
      if (Source) SetMaterialSource(Source);
    }
    // Transparency and double-sidedness come from the referenced material definition. Without a
    // reference, the opacity settings are left as they are.
    if (const TMaterialRefDef* Ref = MeshDef->Material(); Ref && Ref->Reference()) {
      const TMaterialDef* Material = Ref->Reference();
      if (Material->UseOpacity) {
        SetOpaque(false);
        SetOpacity(Material->Opacity);
      } else {
        SetOpaque(true);
      }
      if (Material->DoubleSided) {
        MeshDef->SetFaceOrientation(TFaceOrientation::TwoFace);
        SetTwoSideValue(true);
      }
    }
  } catch (const Exception& E) {
    // Only Exception-derived errors get the prefix. Any other error propagates unchanged.
    throw Exception(fmt::format("TVorlaneMesh.LoadFromDefinition(): {}", E.Message()));
  }
}

// The mesh's own FMeshes list receives the meshes created directly for the definition's children.
void TVorlaneMesh::LoadHierarchy(const TTransformDef* ADef) { LoadChildDefinitions(this, ADef, &FMeshes); }

// Creates one control per child definition below AParent and loads it. Nothing happens without a
// definition or a children list.
void LoadChildDefinitions(TVorlaneTransform* AParent, const TTransformDef* ADef,
                          std::vector<TGuardedPtr<TVorlaneMesh>>* AMeshes) {
  if (ADef == nullptr || ADef->Children() == nullptr) return;
  for (const auto& Child : *ADef->Children()) {
    TVorlaneTransform* Node = nullptr;
    // The skin's children are loaded with the same parent and the same list, so they sit exactly
    // where the skin would be.
    if (dynamic_cast<const TSkinDef*>(Child.get())) {
      // A skin draws nothing itself; what hangs below it is shown in its place.
      LoadChildDefinitions(AParent, Child.get(), AMeshes);
      continue;
    }
    if (dynamic_cast<const TMeshDef*>(Child.get())) {
      // A vertex group definition is also a mesh definition, so it is checked inside this branch
      // and gets a TVorlaneVertexGroup control.
      TVorlaneMesh* Mesh = dynamic_cast<const TVertexGroupDef*>(Child.get())
                               ? static_cast<TVorlaneMesh*>(CreateOwned<TVorlaneVertexGroup>(AParent))
                               : CreateOwned<TVorlaneMesh>(AParent);
      Mesh->SetStored(false);
      Mesh->SetParent(AParent);
      // Duplicates are skipped, so loading again does not list the same mesh twice.
      if (AMeshes && std::find(AMeshes->begin(), AMeshes->end(), Mesh) == AMeshes->end()) AMeshes->push_back(Mesh);
      Node = Mesh;
    } else if (dynamic_cast<const TSegmentDef*>(Child.get())) {
      Node = CreateOwned<TVorlaneSegment>(AParent);
      Node->SetStored(false);
      Node->SetParent(AParent);
    } else {
      // An unsupported child type ends the load. Controls created for earlier children stay in
      // place.
      throw Exception(fmt::format("todo: {} type not supported yet in hierarchy", Child->ClassName()));
    }
    // The child loads only after its parent is set, so its GetModel can reach the model through
    // the parents.
    Node->LoadFromDefinition(Child.get());
  }
}

// ---- vertices ----

std::vector<TPoint3D> TVorlaneMesh::GetCoordinates() const {
  // Copies positions only. For a static definition the buffer has been emptied, and the result is
  // empty.
  const TVertexBuffer& Buffer = FData.VertexBuffer();
  std::vector<TPoint3D> Result(static_cast<std::size_t>(Buffer.Length()));
  for (int I = 0; I < Buffer.Length(); ++I) Result[static_cast<std::size_t>(I)] = Buffer.Vertices(I);
  return Result;
}

// An empty input is ignored. Without a definition nothing is written, but the mesh still repaints.
void TVorlaneMesh::SetCoordinates(const std::vector<TPoint3D>& AValue) {
  if (AValue.empty()) return;
  if (Def() != nullptr) {
    auto* MeshDef = dynamic_cast<TMeshDef*>(Def());
    if (MeshDef == nullptr) throw EInvalidCast("definition of a mesh is not a mesh definition");
    // Maps an input index to the buffer indices that share it. For example, a map {0 → [0,5]} and
    // two points produce writes (0,p0), (5,p0) and (1,p1); an unmapped index is written to itself.
    const TVertexIndexMap& Map = MeshDef->VertexIndexMap();
    TVertexBuffer& Buffer = FData.VertexBuffer();
    // Collect every write first so that a bad index leaves the data untouched.
    std::vector<std::pair<std::uint32_t, TPoint3D>> Writes;
    for (std::size_t I = 0; I < AValue.size(); ++I) {
      const auto Key = static_cast<std::uint32_t>(I);
      if (Map.ContainsKey(Key)) {
        for (std::uint32_t Target : Map.Items(Key)) Writes.emplace_back(Target, AValue[I]);
      } else {
        Writes.emplace_back(Key, AValue[I]);
      }
    }
    for (const auto& [Target, Point] : Writes)
      if (Target >= static_cast<std::uint32_t>(Buffer.Length()))
        throw Exception("failed to set coordinates in mesh - invalid index");
    for (const auto& [Target, Point] : Writes) Buffer.SetVertices(static_cast<int>(Target), Point);
    FData.BoundingBoxNeedsUpdate();
  }
  Repaint();
}

void TVorlaneMesh::SetVertices(const std::map<std::uint32_t, TVertexData>& AValue) {
  if (AValue.empty()) return;
  // Only each entry's Position is written. All indices are checked before the first write.
  TVertexBuffer& Buffer = FData.VertexBuffer();
  for (const auto& [Index, Vertex] : AValue)
    if (Index >= static_cast<std::uint32_t>(Buffer.Length()))
      throw Exception("failed to set vertices in mesh - invalid index");
  for (const auto& [Index, Vertex] : AValue) Buffer.SetVertices(static_cast<int>(Index), Vertex.Position);
  FData.BoundingBoxNeedsUpdate();
  Repaint();
}

// ---- instances and sub-meshes ----

int TVorlaneMesh::AddInstance(const TMatrix3D& ATransform) { return FInstances.AddInstance(ATransform, false, ""); }

int TVorlaneMesh::AddInstanceItem(const std::string& AName, const TMatrix3D& ATransform) {
  return FInstances.AddInstance(ATransform, true, AName);
}

// Adds an item with the identity transform and the given name.
TVorlaneMeshInstance* TVorlaneMesh::AddInstanceItem(const std::string& AName) {
  TVorlaneMeshInstance* Item = FInstances.Add();
  Item->SetDisplayName(AName);
  return Item;
}

bool TVorlaneMesh::DeleteInstance(int AIndex) {
  // Only item indices reach the collection, so this call never edits the bare cache. With no items
  // it returns false.
  if (AIndex < 0 || AIndex >= FInstances.Count()) return false;
  return FInstances.DeleteInstance(AIndex);
}

void TVorlaneMesh::ClearInstances() { FInstances.ClearInstances(); }

void TVorlaneMesh::AttachToParentMesh() {
  auto* ParentMesh = dynamic_cast<TVorlaneMesh*>(Parent());
  // The self check keeps a mesh out of its own list. The find keeps the list free of duplicates.
  if (ParentMesh == nullptr || ParentMesh == this) return;
  auto& List = ParentMesh->FMeshes;
  if (std::find(List.begin(), List.end(), this) == List.end()) List.push_back(this);
}

void TVorlaneMesh::DetachFromParentMesh() {
  auto* ParentMesh = dynamic_cast<TVorlaneMesh*>(Parent());
  if (ParentMesh == nullptr) return;
  auto& List = ParentMesh->FMeshes;
  // Also drops entries whose mesh is already gone.
  std::erase_if(List, [&](const TGuardedPtr<TVorlaneMesh>& M) { return !M || M.Get() == this; });
}

// After streaming, the mesh joins its parent mesh's list and the instance cache is rebuilt.
void TVorlaneMesh::Loaded() {
  TVorlaneTransform::Loaded();
  AttachToParentMesh();
  FInstances.Changed();
}

void TVorlaneMesh::BeforeDestruction() {
  // The sub-mesh list does not own its meshes: a destroyed mesh leaves its
  // parent's list, and the children stop pointing into a definition freed with it.
  DetachFromParentMesh();
  // Checked on FOwnedDef, not OwnsDef, so this also runs when the owned definition is not the
  // current one. Only direct children are visited.
  if (FOwnedDef) {
    for (int I = 0; I < ChildrenCount(); ++I)
      if (auto* Control = dynamic_cast<TVorlaneControl*>(Children(I))) Control->SetDef(nullptr);
  }
  TVorlaneTransform::BeforeDestruction();
}

// Makes both mesh classes known to the class registry. UnRegisterMeshClasses removes them.
void RegisterMeshClasses() {
  RegisterClasses({TVorlaneMesh::StaticClassInfo(), TVorlaneVertexGroup::StaticClassInfo()});
}

void UnRegisterMeshClasses() {
  UnRegisterClass(TVorlaneMesh::StaticClassInfo());
  UnRegisterClass(TVorlaneVertexGroup::StaticClassInfo());
}

// ---- vertex groups ----

VORLANE_DEFINE_CLASS(TVorlaneVertexGroup, "Vorlane.Mesh") {
  B.Factory([](TComponent* AOwner) -> std::unique_ptr<TObject> { return Create<TVorlaneVertexGroup>(AOwner); });
}

void TVorlaneVertexGroup::ApplyDefToMeshData(TMeshDef* ADef, TMeshData* AData) {
  // The parent is read before anything is applied.
  auto* ParentMesh = dynamic_cast<TVorlaneMesh*>(Parent());
  // Whatever the definition writes into the vertex buffer must not land in the
  // parent's vertices.
  if (AData) AData->UnshareVertexBuffer();
  // Null data returns right after this, before the parent check.
  TVorlaneMesh::ApplyDefToMeshData(ADef, AData);
  if (AData == nullptr) return;
  // The definition has already been applied and the buffer unshared when this raises.
  if (ParentMesh == nullptr) throw EInvalidCast("the parent of a vertex group is not a mesh");
  // The vertex group draws the parent's vertices with its own indices.
  AData->ShareVertexBuffer(*ParentMesh->MeshData());
}

// ---- geometry ----

TMatrix3D TVorlaneMesh::GetMeshMatrix() {
  try {
    // Resize always gets the identity, so its switch case is never reached.
    if (FWrapMode == TMeshWrapMode::Resize) return TMatrix3D::Identity();
    TBoundingBox Box;
    auto* MeshDef = dynamic_cast<TMeshDef*>(Def());
    // The static box is shifted up by half its height. For example, Top -1 and Bottom 1 (height 2)
    // become 0 and 2.
    if (MeshDef && MeshDef->IsStatic()) {
      Box = MeshDef->GetBoundingBox();
      const float Lift = Box.Height() / 2;
      Box.Top += Lift;
      Box.Bottom += Lift;
    } else {
      Box = FData.BoundingBox();
    }
    if (Inverted(Box)) return TMatrix3D::Identity();
    const float W = Width(), H = Height(), D = Depth();
    switch (FWrapMode) {
      case TMeshWrapMode::Original:
        // Original scales by Width, Height and Depth and does not use the box.
        return TMatrix3D::CreateScaling({W, H, D});
      case TMeshWrapMode::Fit: {
        // The parent mesh's unwrapped box replaces the mesh's own box.
        if (auto* ParentMesh = dynamic_cast<TVorlaneMesh*>(Parent())) Box = ParentMesh->GetUnwrappedBoundingBox();
        const TBoundingBox Target = TBoundingBox::Create({-W / 2, -H / 2, -D / 2}, {W / 2, H / 2, D / 2});
        // One uniform ratio fits the largest axis. For example, a 4×2×2 box and a 2×2×2 target
        // give max(2,1,1)=2, a scale of 0.5 and a result of 2×1×1. A target with a flat axis keeps
        // the ratio at 1.
        float Ratio = 1;
        if (!(Target.Width() <= 0 || Target.Height() <= 0 || Target.Depth() <= 0))
          Ratio = std::max({Box.Width() / Target.Width(), Box.Height() / Target.Height(), Box.Depth() / Target.Depth()});
        const TBoundingBox Fitted = Box.FitInto(Target);
        // The min corner goes to the origin, the geometry is scaled down, and the result is moved
        // to the min corner of the fitted box.
        return TMatrix3D::CreateTranslation(-Box.TopLeftNear()) *
               TMatrix3D::CreateScaling({1 / Ratio, 1 / Ratio, 1 / Ratio}) *
               TMatrix3D::CreateTranslation(Fitted.TopLeftNear());
      }
      case TMeshWrapMode::Stretch: {
        TPoint3D S{1, 1, 1};
        // Per-axis scale, and a flat axis keeps 1. For example, box width 4 and Width 2 give S.X
        // 0.5. The final shift by -W/2 centres the span -W/2..W/2.
        if (Box.Width() > 1e-4f) S.X = W / Box.Width();
        if (Box.Height() > 1e-4f) S.Y = H / Box.Height();
        if (Box.Depth() > 1e-4f) S.Z = D / Box.Depth();
        return TMatrix3D::CreateTranslation(-Box.TopLeftNear()) * TMatrix3D::CreateScaling(S) *
               TMatrix3D::CreateTranslation({-W / 2, -H / 2, -D / 2});
      }
      case TMeshWrapMode::Resize:
        break;
    }
  } catch (const std::exception&) {
  }
  // Reached after a std::exception while computing the box, so a failure draws and measures the
  // mesh with the identity.
  return TMatrix3D::Identity();
}

TBoundingBox TVorlaneMesh::GetBoundingBox() {
  TBoundingBox Box;
  if (auto* MeshDef = dynamic_cast<TMeshDef*>(Def()))
    Box = MeshDef->GetBoundingBox();
  else
    Box = Sorted(FData.BoundingBox());
  Box = Transformed(Box, GetMeshMatrix());
  // Sub-mesh boxes are joined exactly as each sub-mesh returns them.
  for (TVorlaneMesh* Mesh : Meshes()) {
    const TBoundingBox Sub = Mesh->GetBoundingBox();
    Box = EmptyWithin(Box) ? Sub : Box.Union(Sub);
  }
  return Box;
}

TBoundingBox TVorlaneMesh::GetUnwrappedBoundingBox() {
  TBoundingBox Box;
  if (auto* MeshDef = dynamic_cast<TMeshDef*>(Def()))
    Box = MeshDef->GetBoundingBox();
  else
    Box = Sorted(FData.BoundingBox());
  // No mesh matrix and no flatness check: a plain union of the raw boxes.
  for (TVorlaneMesh* Mesh : Meshes()) Box = Box.Union(Mesh->GetUnwrappedBoundingBox());
  return Box;
}

bool TVorlaneMesh::RayCastIntersect(const TPoint3D& ARayPos, const TPoint3D& ARayDir, TPoint3D& AIntersection,
                                    TPoint3D& ANormal) {
  // These values are returned on a miss.
  AIntersection = {0, 0, 0};
  ANormal = {0, -1, 0};
  // Starts at one million, so a hit farther than that from the ray origin is never taken.
  double Nearest = 1000000;
  bool Hit = false;
  for (TVorlaneMesh* Mesh : Meshes()) {
    // Sub-meshes with hit testing off are skipped. Each one is tested with the ray unchanged.
    if (!Mesh->HitTest()) continue;
    TPoint3D P, N;
    if (Mesh->RayCastIntersect(ARayPos, ARayDir, P, N) && P.Distance(ARayPos) < Nearest) {
      AIntersection = P;
      ANormal = N;
      Nearest = P.Distance(ARayPos);
      Hit = true;
    }
  }
  if (Def() != nullptr) {
    auto* MeshDef = dynamic_cast<TMeshDef*>(Def());
    if (MeshDef == nullptr) throw EInvalidCast("definition of a mesh is not a mesh definition");
    TPoint3D P, N;
    // The ray is in the mesh's local space, where the mesh matrix alone places the
    // definition's triangles.
    if (MeshDef->RayCastIntersect(ARayPos, ARayDir, GetMeshMatrix(), P, N) &&
        P.Distance(ARayPos) < Nearest) {
      AIntersection = P;
      ANormal = N;
      Hit = true;
    }
  } else if (TPoint3D P; RayCastMeshData(FData, GetMeshMatrix(), ARayPos, ARayDir, P) &&
                         P.Distance(ARayPos) < Nearest) {
    // Without a definition the mesh is what its own data draws. A hit behind a
    // nearer sub-mesh hit does not win: the user picks what is seen.
    AIntersection = P;
    ANormal = (ARayPos - P).Normalize();
    Hit = true;
  }
  return Hit;
}

// Adapts the vector form. The hit comes back with W set to 1, and the normal is dropped.
bool TVorlaneMesh::DoRayCastIntersect(const TVector3D& ARayPos, const TVector3D& ARayDir, TVector3D& AIntersection) {
  TPoint3D Hit, Normal;
  if (!RayCastIntersect({ARayPos.X, ARayPos.Y, ARayPos.Z}, {ARayDir.X, ARayDir.Y, ARayDir.Z}, Hit, Normal))
    return false;
  AIntersection = {Hit.X, Hit.Y, Hit.Z, 1};
  return true;
}

// ---- drawing ----

TMeshBufferObject* TVorlaneMesh::CacheForDraw(TMeshDef* AMeshDef) {
  // A mesh of a loaded model with animations draws the current animation's cached
  // frame (none while it is not cached: the mesh data is then skinned on the CPU).
  auto* Model = dynamic_cast<IVorlaneModel*>(GetModel());
  // Once the model has a current animation, its cached frame is returned even when that frame is
  // null. Render then draws from the static sources or from the data.
  if (Model && AMeshDef->GetModel() != nullptr)
    if (IVorlaneAnimationManager* Manager = Model->AnimationManager())
      if (IVorlaneAnimation* Current = Manager->GetCurrent()) return Current->GetCurrentCachedFrame(AMeshDef);
  // A static definition draws from its buffer object. Anything else returns null, and the mesh
  // data is drawn.
  return AMeshDef->IsStatic() ? AMeshDef->BufferObject() : nullptr;
}

void TVorlaneMesh::Render() {
  TContext3D* Base = Context();
  // Without a valid context class the mesh draws nothing and nothing raises.
  if (Base == nullptr || Base->ContextClass() == nullptr || !Base->ContextClass()->Valid()) return;
  auto* Ctx = dynamic_cast<TVorlaneContext*>(Base);
  if (Ctx == nullptr) throw EInvalidCast("the context of a mesh is not a framework context");
  if (ComponentState().Contains(TComponentStateFlag::csDesigning)) {
    // The design-time outline of the mesh.
    const TBoundingBox Box = GetBoundingBox();
    // The outline is drawn in the mesh's absolute space, and the previous matrix is restored
    // afterwards.
    const TMatrix3D Saved = Ctx->CurrentMatrix();
    Ctx->SetMatrix(AbsoluteMatrix());
    DrawWireCube(*Ctx, Box.CenterPoint(), {Box.Width(), Box.Height(), Box.Depth()}, 1, 0xFF6495ED);
    Ctx->SetMatrix(Saved);
  }
  auto* MeshDef = dynamic_cast<TMeshDef*>(Def());
  // A definition drawn by vertex groups leaves drawing to those child controls.
  if (MeshDef == nullptr || MeshDef->RenderByVertexGroups()) return;
  // Without a material there is no program to draw with: the draw would run on
  // whatever program is current (none: an untransformed white square over the
  // picture). A pass that draws every object in its own material (depth, shadow
  // maps) still draws the mesh.
  const TRenderPass* Pass = Ctx->CurrentPass();
  if (TMaterialSource::ValidMaterial(FMaterialSource) == nullptr &&
      (Pass == nullptr || Pass->GetControllerShader() == nullptr)) {
    return;
  }

  // Tracks whether flat shading was switched on, so that every path out can return to smooth
  // shading.
  bool FlatShadingOn = false;
  // The cache is this mesh's draw's only: whichever way the render ends (a draw
  // its material refused, a step that raised), the next object must not draw it.
  // The draw calls out (a pass's material hook), which may free the context (a
  // pass's renderer's) and this mesh: after it only the weak ones are read.
  const TGuardedPtr<TVorlaneContext> Drawing(Ctx);
  // Runs on every way out of the render, including the returns and throws below, and clears the
  // cache only while the context still lives.
  struct TEndOfRender {
    const TGuardedPtr<TVorlaneContext>& C;
    ~TEndOfRender() {
      if (TVorlaneContext* Live = C.Get()) Live->SetCurrentCache(nullptr);
    }
  } EndOfRender{Drawing};
  try {
    const TVertexBuffer* Vertices = &FData.VertexBuffer();
    const TIndexBuffer* Indices = &FData.IndexBuffer();
    TMeshBufferObject* Cache = CacheForDraw(MeshDef);
    if (Cache) {
      Ctx->SetCurrentCache(Cache);
    } else if (MeshDef->IsStatic() && MeshDef->GetVertexSource() && MeshDef->GetIndexSource()) {
      // Until the definition's GPU copy exists, its sources are drawn as they are.
      Vertices = MeshDef->GetVertexSource();
      Indices = MeshDef->GetIndexSource();
    }
    // The base render runs before the mesh's own draw, with the cache already set.
    TVorlaneTransform::Render();
    // A loaded model draws through its sub-meshes only.
    if (dynamic_cast<IVorlaneModel*>(this)) return;
    switch (MeshDef->FaceOrientation()) {
      case TFaceOrientation::FrontFace: Ctx->SetContextState(TContextState::csFrontFace); break;
      case TFaceOrientation::BackFace: Ctx->SetContextState(TContextState::csBackFace); break;
      case TFaceOrientation::TwoFace: Ctx->SetContextState(TContextState::csAllFace); break;
    }
    if (FFlatShading) {
      Ctx->SetFlatShading();
      FlatShadingOn = true;
    }
    // Row-vector order: the mesh matrix applies first, then the absolute matrix.
    Ctx->SetMatrix(GetMeshMatrix() * AbsoluteMatrix());
    TMaterial* Material = TMaterialSource::ValidMaterial(FMaterialSource);
    try {
      // Entry 0 is overwritten with the current matrix on every draw, so the first instance is
      // always the mesh itself.
      FInstances.SetInstance(0, Ctx->CurrentMatrix());
      Ctx->SetInstances(FInstances.CachedInstancesCount(), FInstances.CachedInstancesPtr());
      // The pass's material hook pins this mesh and the definition whose data it draws.
      Ctx->SetDrawnObjects(this, MeshDef);
      Ctx->DrawTriangles(*Vertices, *Indices, Material, AbsoluteOpacity());
    } catch (const Exception& E) {
      // The inner wrapper adds the object name and the outer one the method, giving
      // "TVorlaneMesh.Render(): failed to render object "X" : …".
      throw Exception(fmt::format("failed to render object \"{}\" : {}", Name(), E.Message()));
    }
  } catch (const Exception& E) {
    // A failed draw must not leave flat shading on.
    if (FlatShadingOn && Drawing != nullptr) Drawing->SetSmoothShading();
    throw Exception(fmt::format("TVorlaneMesh.Render(): {}", E.Message()));
  }
  if (FlatShadingOn && Drawing != nullptr) Drawing->SetSmoothShading();
}

// ---- children ----

void TVorlaneMesh::ChildAdded(TFmxObject* AObject) {
  // Recalculates the child's absolute matrix, repaints, and adds a child mesh to this mesh's
  // sub-mesh list.
  if (auto* Control = dynamic_cast<TControl3D*>(AObject)) Control->RecalcAbsolute();
  Repaint();
  if (auto* Mesh = dynamic_cast<TVorlaneMesh*>(AObject)) Mesh->AttachToParentMesh();
}

// Any Exception from the base class or from ChildAdded is raised again with the method name.
void TVorlaneMesh::DoAddObject(TFmxObject* AObject) {
  try {
    TVorlaneTransform::DoAddObject(AObject);
    ChildAdded(AObject);
  } catch (const Exception& E) {
    throw Exception(fmt::format("TVorlaneMesh.DoAddObject(): {}", E.Message()));
  }
}

void TVorlaneMesh::DoInsertObject(int AIndex, TFmxObject* AObject) {
  try {
    TVorlaneTransform::DoInsertObject(AIndex, AObject);
    ChildAdded(AObject);
  } catch (const Exception& E) {
    throw Exception(fmt::format("TVorlaneMesh.DoInsertObject(): {}", E.Message()));
  }
}

// Removes the unlinked child and any dead entries from the sub-mesh list without raising.
void TVorlaneMesh::ChildUnlinked(TFmxObject* AChild) noexcept {
  TVorlaneTransform::ChildUnlinked(AChild);
  std::erase_if(FMeshes, [&](const TGuardedPtr<TVorlaneMesh>& M) { return !M || M.Get() == AChild; });
}

void TVorlaneMesh::DoRemoveObject(TFmxObject* AObject) {
  try {
    TVorlaneTransform::DoRemoveObject(AObject);
    // The same removal as in ChildUnlinked, followed by a repaint.
    std::erase_if(FMeshes, [&](const TGuardedPtr<TVorlaneMesh>& M) { return !M || M.Get() == AObject; });
    Repaint();
  } catch (const Exception& E) {
    throw Exception(fmt::format("TVorlaneMesh.DoRemoveObject(): {}", E.Message()));
  }
}

} // namespace Vorlane
