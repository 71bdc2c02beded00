// CPU skinning of a large mesh, against fetching and unpacking a cached frame.

#include "Vorlane.Armature.h"

#include "Vorlane.Context.Buffers.h"
#include "Vorlane.DefTypes.Cache.h"
#include "Vorlane.DefTypes.Model.h"

#include <benchmark/benchmark.h>

namespace Vorlane {

// Serves only as the owner and parent of the mesh and the armature: each of its IVorlaneModel
// overrides returns an empty or null value or does nothing.
class TBenchModel : public TVorlaneTransform, public IVorlaneModel {
  VORLANE_CLASS(TBenchModel, TVorlaneTransform)
  explicit TBenchModel(TComponent* AOwner) : TVorlaneTransform(AOwner) {}
  void LoadFromDefinition(TModelDef*) override {}
  IVorlaneAnimationManager* AnimationManager() const override { return nullptr; }
  std::vector<TVorlaneCachingMesh> CachingMeshes() override { return {}; }
  std::vector<IVorlaneArmature*> CachingArmatures() override { return {}; }
  void LoadHierarchy(const TTransformDef*) override {}
};
VORLANE_DEFINE_CLASS(TBenchModel, "Vorlane.Bench") {}

// The skinned mesh the armature writes into. MeshDef supplies the source vertices, Buffer receives
// the skinned output, and Joints holds the vertex-to-joint list once it is built.
class TBenchMesh : public TVorlaneTransform, public IVorlaneSkinnedMesh {
  VORLANE_CLASS(TBenchMesh, TVorlaneTransform)
  explicit TBenchMesh(TComponent* AOwner) : TVorlaneTransform(AOwner) {}
  TMeshDef* MeshDef = nullptr;
  std::unique_ptr<TVertexBuffer> Buffer;
  std::unique_ptr<TVertexJointsList> Joints;
  TMeshDef* SkinnedMeshDef() const override { return MeshDef; }
  TVertexBuffer* SkinnedVertices() override { return Buffer.get(); }
  TVertexJointsList* VertexJoints() const override { return Joints.get(); }
  // Builds the joint list only on the first call, so later calls with another controller or matrix
  // keep the first list. MeshDef must be set before this runs, because it is passed to the skin.
  void GenerateVertexJoints(const TControllerDef* AController, const TMatrix3D& AMatrix) override {
    if (!Joints)
      Joints = AController->Skin()->GenerateVertexJoints(AMatrix, MeshDef);
  }
  std::vector<IVorlaneSkinnedMesh*> SkinnedSubMeshes() override { return {}; }
  void LoadHierarchy(const TTransformDef*) override {}
};
VORLANE_DEFINE_CLASS(TBenchMesh, "Vorlane.Bench") {}

namespace {

// Vertex count shared by the rig, the output buffer and the vertices/s counters.
constexpr int VertexCount = 50000;
constexpr int JointCount = 64;

/// A chain of 64 joints and a 50,000-vertex mesh, four joints a vertex.
struct TBenchRig {
  TModelDef Def;
  TBenchModel Model{nullptr};
  TBenchMesh* Mesh;
  TVorlaneArmature* Armature;
  std::vector<TJointDef*> JointDefs;

  TBenchRig() {
    auto MeshDef = std::make_unique<TMeshDef>(&Def);
    MeshDef->SetId("body");
    // Vertices form a grid 100 wide: x = I % 100 and y = (I / 100) * 0.1, so I = 250 gives (50,
    // 0.2, 0).
    TVertexBuffer Vertices(TVertexFormats{TVertexFormat::Vertex, TVertexFormat::Normal}, VertexCount);
    for (int I = 0; I < VertexCount; ++I)
      Vertices.SetVertices(I, {static_cast<float>(I % 100), static_cast<float>(I / 100) * 0.1f, 0});
    MeshDef->SetVertices(&Vertices);
    TIndexBuffer Indices(3);
    MeshDef->SetIndices(&Indices);
    // Taken before the unique_ptr is handed to Def, because the controller and the bench mesh
    // below still need the definition.
    TMeshDef* RawMesh = MeshDef.get();
    Def.AddChild(std::move(MeshDef));

    TArmatureDef* ArmDef = Def.AddArmature(std::make_unique<TArmatureDef>(&Def));
    ArmDef->SetRoot(std::make_unique<TJointDef>(ArmDef));
    TJointDef* Parent = ArmDef->Root();
    Parent->SetId("j0");
    JointDefs.push_back(Parent);
    // Each new joint is added under the previous one and moved 0.1 along y, so the 64 joints form
    // one chain from j0.
    for (int J = 1; J < JointCount; ++J) {
      auto Joint = std::make_unique<TJointDef>(ArmDef);
      // Appended, not "j" + std::to_string(J): g++ 12 warns -Wrestrict on that
      // form at -O2 (a false positive of its inlined string insert).
      std::string Id = "j";
      Id += std::to_string(J);
      Joint->SetId(Id);
      Joint->SetTransform(TMatrix3D::CreateTranslation({0, 0.1f, 0}));
      Parent = Parent->AddJoint(std::move(Joint));
      JointDefs.push_back(Parent);
    }
    TControllerDef* Ctrl = Def.AddController(std::make_unique<TControllerDef>(RawMesh));
    Ctrl->SetId("ctrl");
    Ctrl->SetSkin(std::make_unique<TSkinDef>(Ctrl));
    Ctrl->Skin()->AddSkeleton(std::make_unique<TJointRefDef>(JointDefs[0], Ctrl, true));
    // JointCount / 4 is 16. For V = 0, the first test links joints 0, 16, 32 and 48, and the
    // second test (J == V % 64) adds joint 0 again, so that vertex gets four weights of 0.25. For
    // V = 1 the first test picks 15, 31, 47 and 63, and the second adds joint 1.
    for (int J = 0; J < JointCount; ++J) {
      TJointRefDef* Ref = Ctrl->Skin()->LinkJoint(JointDefs[static_cast<std::size_t>(J)]);
      for (int V = 0; V < VertexCount; ++V)
        if ((V + J) % (JointCount / 4) == 0 || J == (V % JointCount)) {
          Ref->Indices.push_back(V);
          Ref->Weights.push_back(0.25f);
        }
    }
    ArmDef->AddController(Ctrl);
    Mesh = Model.Adopt(std::make_unique<TBenchMesh>(nullptr));
    Mesh->SetParent(&Model);
    Mesh->MeshDef = RawMesh;
    // This name matches the mesh definition's id "body".
    Mesh->SetQualifiedName("body");
    // The output buffer has the same format and vertex count as the source vertices.
    Mesh->Buffer = std::make_unique<TVertexBuffer>(Vertices.Format(), VertexCount);
    Armature = Model.Adopt(std::make_unique<TVorlaneArmature>(nullptr));
    Armature->SetParent(&Model);
    Armature->LoadFromDefinition(ArmDef);
    // Each joint's local matrix is a 0.01 radian Z rotation applied to its definition transform.
    // The pose therefore differs from the rest transforms, and skinning moves the vertices.
    for (TJointDef* JointDef : JointDefs)
      Armature->FindJoint(JointDef)->SetLocalTransformMatrix(TMatrix3D::CreateRotationZ(0.01f) *
                                                             JointDef->Transform());
  }
};

// The rig is built before the loop, so only AnimateSkin is timed. With kIsRate, the counter is
// iterations × 50,000 divided by the elapsed time.
void BM_SkinOnCpu(benchmark::State& AState) {
  TBenchRig Rig;
  for (auto _ : AState) {
    Rig.Armature->AnimateSkin(nullptr);
    benchmark::DoNotOptimize(Rig.Mesh->Buffer->Buffer());
  }
  AState.counters["vertices/s"] =
      benchmark::Counter(static_cast<double>(AState.iterations()) * VertexCount, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SkinOnCpu)->Unit(benchmark::kMillisecond);

/// What drawing a cached frame costs on the CPU instead: the frame lookup and, for a
/// compressed frame, unpacking its positions.
void BM_CachedFrame(benchmark::State& AState) {
  TBenchRig Rig;
  // One skinning pass fills Mesh->Buffer, which is then compressed as the cached frame's
  // positions.
  Rig.Armature->AnimateSkin(nullptr);
  TMeshBufferObject Frame(nullptr);
  // A nonzero argument selects the compressed frame. Each timed iteration then decompresses the
  // vertex component.
  const bool Compressed = AState.range(0) != 0;
  if (Compressed)
    Frame.SetCompressed(TMeshBufferComponent::Vertex,
                        TAnimationFrameCompression::Compress(TVertexFormat::Vertex, *Rig.Mesh->Buffer));
  for (auto _ : AState) {
    if (Compressed) {
      auto Data = Frame.Decompress(TMeshBufferComponent::Vertex);
      benchmark::DoNotOptimize(Data->Memory());
    } else {
      benchmark::DoNotOptimize(&Frame);
    }
  }
  AState.counters["vertices/s"] =
      benchmark::Counter(static_cast<double>(AState.iterations()) * VertexCount, benchmark::Counter::kIsRate);
}
// Only Arg(1) is registered, so only the compressed path runs.
BENCHMARK(BM_CachedFrame)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace Vorlane
