// What the program writes opens again, whatever the user did before: random sequences
// of operations on an assets manager, its package and the models shown through it
// (imports from files, streams and folders, removals in model trees, refreshes, reads
// and imports that fail, saves). After every save the package file is reopened in a
// fresh manager and must hold the same assets and model trees; after every failure the
// package must be as it was before. Every sequence has its own seed, printed with the
// steps when it fails; sequences that found a fault are kept as named cases below.

#include "Vorlane.AssetsManager.Archive.h"
#include "Vorlane.AssetsManager.ModelAsset.h"
#include "Vorlane.AssetsManager.Package.h"
#include "Vorlane.AssetsManager.StreamAssets.h"
#include "Vorlane.AssetsManager.TextureAsset.h"
#include "Vorlane.AssetsTestSupport.h"
#include "Vorlane.DefTypes.Model.h"
#include "Vorlane.DefTypes.Skin.h"
#include "Vorlane.Loader.h"
#include "Vorlane.Model.h"
#include "Vorlane.ModelTestSupport.h"
#include "Vorlane.N3M.h"

#include "Vorlane.Platform.Graphics.h"
#include "Vorlane.ScratchDir.h"
#include "Vorlane.TestSupport.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace Vorlane {
namespace {

namespace fs = std::filesystem;

enum class TOp {
  CreatePackage,
  ImportModelFromFile,
  ImportModelFromStream,
  ImportTexture,
  ImportSound,
  ShowModel,
  RemoveMesh,
  RemoveLight,
  RemoveSkinMesh,
  ReplaceArmatureRoot,
  Refresh,
  RemovePackage,
  FailingRead,
  FailingImport,
  Save,
};

constexpr const char* kOpNames[] = {"CreatePackage", "ImportModelFromFile", "ImportModelFromStream", "ImportTexture",
                                    "ImportSound",   "ShowModel",           "RemoveMesh",            "RemoveLight",
                                    "RemoveSkinMesh", "ReplaceArmatureRoot", "Refresh",              "RemovePackage",
                                    "FailingRead",   "FailingImport",       "Save"};

constexpr TOp kRandomOps[] = {TOp::CreatePackage,  TOp::ImportModelFromFile, TOp::ImportModelFromStream,
                              TOp::ImportTexture,  TOp::ImportSound,         TOp::ShowModel,
                              TOp::RemoveMesh,     TOp::RemoveLight,         TOp::RemoveSkinMesh,
                              TOp::ReplaceArmatureRoot, TOp::Refresh,        TOp::RemovePackage,
                              TOp::FailingRead,    TOp::FailingImport,       TOp::Save};

/// One operation and the number that picks among its choices (which file, which mesh,
/// which way of removing it).
struct TStep {
  TOp Op;
  unsigned Pick;
};

std::string StepsText(const std::vector<TStep>& ASteps) {
  std::string Text;
  for (const TStep& Step : ASteps)
    Text += fmt::format("{{TOp::{}, {}}}, ", kOpNames[static_cast<int>(Step.Op)], Step.Pick);
  return Text;
}

// ---- what is compared

std::string DefName(const TCustomDef* ADef) { return ADef ? ADef->Id() : std::string("-"); }

// A joint's ArmatureIndex counts the joints its armature ever made and is not in the
// file: a root replaced in memory numbers on, a read numbers from one.
void DumpJoint(const TJointDef& AJoint, int ADepth, std::string& AOut) {
  AOut += fmt::format("{:{}}joint {}\n", "", ADepth * 2, AJoint.Id());
  if (const auto* Joints = AJoint.Joints())
    for (const auto& Child : *Joints)
      DumpJoint(*Child, ADepth + 1, AOut);
}

/// The model tree and everything that names a part of it.
std::string DumpModel(TModelDef& AModel) {
  std::string Out;
  AModel.Traverse(true, [&](TTransformDef* AParent, int, TTransformDef* AChild) {
    Out += fmt::format("{} {} in {}\n", AChild->ClassType()->Name(), AChild->Id(), DefName(AParent));
    return true;
  });
  for (int I = 0; I < AModel.LightCount(); ++I)
    Out += fmt::format("light {} owner {}\n", AModel.GetLight(I)->Id(), DefName(AModel.GetLight(I)->GetOwnerRef()));
  for (int I = 0; I < AModel.CameraCount(); ++I)
    Out += fmt::format("camera {} owner {}\n", AModel.GetCamera(I)->Id(), DefName(AModel.GetCamera(I)->GetOwnerRef()));
  if (const auto* Armatures = AModel.Armatures())
    for (const auto& Armature : *Armatures) {
      Out += fmt::format("armature {}\n", Armature->Id());
      if (Armature->Root())
        DumpJoint(*Armature->Root(), 1, Out);
      for (const TControllerDef* Controller : Armature->Controllers())
        Out += fmt::format("  controls {}\n", Controller->Id());
    }
  if (const auto* Controllers = AModel.Controllers())
    for (const auto& Controller : *Controllers) {
      Out += fmt::format("controller {} #{} target {}", Controller->Id(), Controller->Index(), DefName(Controller->Target()));
      if (const TSkinDef* Skin = Controller->Skin())
        Out += " skin " + Skin->LinkedJointsToString();
      Out += "\n";
    }
  if (const auto* Animations = AModel.Animations())
    for (const auto& Animation : *Animations) {
      Out += fmt::format("animation {}:", Animation->Id());
      for (const auto& Stage : Animation->Stages())
        Out += " " + DefName(Stage->Reference());
      Out += "\n";
    }
  Out += fmt::format("{} materials\n", AModel.MaterialCount());
  if (const TMaterialDef* Material = AModel.FindMaterialById("m"); Material && Material->Textures())
    for (const auto& Texture : *Material->Textures())
      Out += "texture " + (Texture->GetAssetRef() ? Texture->GetAssetRef()->Filename() : std::string("-")) + "\n";
  return Out;
}

void DumpGroups(const TVorlaneAssetsGroupCollection& AGroups, int ADepth, std::string& AOut);

void DumpAsset(TVorlaneAsset& AAsset, int ADepth, std::string& AOut) {
  AOut += fmt::format("{:{}}{} {} \"{}\"", "", ADepth * 2, AAsset.ClassType()->Name(), AAsset.Id().ToString(),
                      AAsset.Filename());
  if (auto* Texture = dynamic_cast<TVorlaneTextureAsset*>(&AAsset)) {
    const auto Bitmap = Texture->GetBitmap();
    AOut += Bitmap ? fmt::format(" picture {}x{}", Bitmap->Width(), Bitmap->Height()) : std::string(" no picture");
  }
  if (auto* Stream = dynamic_cast<TVorlaneStreamAsset*>(&AAsset))
    AOut += fmt::format(" {} bytes", Stream->Stream().Size());
  AOut += "\n";
  if (auto* Model = dynamic_cast<TVorlaneModelAsset*>(&AAsset)) {
    if (Model->Model())
      AOut += DumpModel(*Model->Model());
    else
      AOut += "  no model\n";
  }
  DumpGroups(AAsset.SubGroups(), ADepth + 1, AOut);
}

// Groups by name: a reopened package lists them in the archive's order, and the
// package finds its standard groups by name whatever their place.
void DumpGroups(const TVorlaneAssetsGroupCollection& AGroups, int ADepth, std::string& AOut) {
  std::vector<TVorlaneAssetsGroup*> Groups;
  for (int I = 0; I < AGroups.Count(); ++I)
    if (AGroups.Items(I)->Count() > 0)
      Groups.push_back(AGroups.Items(I));
  std::sort(Groups.begin(), Groups.end(),
            [](const TVorlaneAssetsGroup* A, const TVorlaneAssetsGroup* B) { return A->DisplayName() < B->DisplayName(); });
  for (TVorlaneAssetsGroup* Group : Groups) {
    AOut += fmt::format("{:{}}group {}\n", "", ADepth * 2, Group->DisplayName());
    std::vector<TVorlaneAsset*> Assets;
    for (int J = 0; J < Group->Count(); ++J)
      Assets.push_back(Group->Assets(J));
    std::sort(Assets.begin(), Assets.end(),
              [](const TVorlaneAsset* A, const TVorlaneAsset* B) { return A->Id().ToString() < B->Id().ToString(); });
    for (TVorlaneAsset* Asset : Assets)
      DumpAsset(*Asset, ADepth + 1, AOut);
  }
}

std::string DumpPackage(TVorlaneAssetsPackage& APackage) {
  std::string Out;
  DumpGroups(APackage.Groups(), 0, Out);
  return Out;
}

std::string ArchiveNames(TVorlaneAssetsPackage& APackage) {
  std::vector<std::string> Names = APackage.GetArchive()->GetFileNames();
  std::sort(Names.begin(), Names.end());
  std::string Out;
  for (const std::string& Name : Names)
    Out += Name + "\n";
  return Out;
}

// ---- the world the operations run in

class TPackageOperationsTest : public Testing::TScratchDirTest {
protected:
  TPackageOperationsTest() : TScratchDirTest("package-operations") {}

  void SetUp() override {
    TScratchDirTest::SetUp();
    Testing::RegisterAssetFormats();
    RegisterModelClasses();
    fs::create_directories(FDir / "models");
    fs::create_directories(FDir / "bad");
    const fs::path Picture = Testing::TestDataPath("platform/rgba2x2.png");
    fs::copy_file(Picture, FDir / "models" / "wood.png");
    fs::copy_file(Picture, FDir / "bad" / "inside.png");
    fs::copy_file(Testing::TestDataPath("formats/plain-topleft.tga"), FDir / "models" / "stone.tga");
    WriteBytes("models/plate.n3m", Testing::N3MBytes(*Testing::PlateModel()));
    WriteBytes("models/rig.n3m", Testing::N3MJsonBytes(RigJson()));
    // Lights in the tree (a loaded model does not show these, a package keeps them).
    WriteBytes("models/lit.n3m",
               Testing::N3MJsonBytes(R"({"Id":"lit","Children":[{"Type":"Vorlane.DefTypes.TMeshDef","Id":"base","Children":[)"
                         R"({"Type":"Vorlane.DefTypes.TLightDef","Id":"lamp","Owner":"base"}]},)"
                         R"({"Type":"Vorlane.DefTypes.TLightDef","Id":"top","Owner":"lit"}]})"));
    // A texture is imported before the controller without its mesh fails the read.
    WriteBytes("bad/bad.n3m",
               Testing::N3MJsonBytes(R"({"Id":"bad","Materials":[{"Type":"Vorlane.DefTypes.TMaterialDef","Id":"m",)"
                         R"("Textures":[{"Asset":{"Type":"TVorlaneTextureAsset",)"
                         R"("Id":"{00000000-0000-0000-0000-00000000000B}","Filename":"inside.png"}}]}],)"
                         R"("Controllers":[{"Type":"Vorlane.DefTypes.TControllerDef","Id":"c"}]})"));
    TBytes Short = Testing::N3MBytes(TModelDef());
    Short.resize(20);
    WriteBytes("bad/short.n3m", Short);
  }

  void TearDown() override {
    FShown.clear();
    FManager.reset();
    TScratchDirTest::TearDown();
  }

  /// A skinned model: two skin controllers on meshes at different depths, a light hung
  /// below a mesh, an animation of a mesh and a joint, and a texture beside the file.
  static std::string RigJson() {
    const std::string Skin = R"("Skin":{"Type":"Vorlane.DefTypes.TSkinDef","Id":"s","Skeleton":"hip",)"
                             R"("LinkedJoints":[{"Id":"hip","Joint":"hip","Weights":"1","Indices":"0"},)"
                             R"({"Id":"knee","Joint":"knee","Weights":"1","Indices":"1"}]})";
    return R"({"Id":"rig","Materials":[{"Type":"Vorlane.DefTypes.TMaterialDef","Id":"m","Textures":[)"
           R"({"Asset":{"Type":"TVorlaneTextureAsset","Id":"{00000000-0000-0000-0000-0000000000A1}",)"
           R"("Filename":"wood.png"}}]}],)"
           R"("Children":[{"Type":"Vorlane.DefTypes.TMeshDef","Id":"body","Material":"m"},)"
           R"({"Type":"Vorlane.DefTypes.TMeshDef","Id":"group","Children":[)"
           R"({"Type":"Vorlane.DefTypes.TMeshDef","Id":"limb","Children":[)"
           R"({"Type":"Vorlane.DefTypes.TMeshDef","Id":"hand"}]}]}],)"
           R"("Lights":[{"Type":"Vorlane.DefTypes.TLightDef","Id":"sun","Owner":"hand"}],)"
           R"("Armatures":[{"Type":"Vorlane.DefTypes.TArmatureDef","Id":"arm",)"
           R"("Root":{"Type":"Vorlane.DefTypes.TJointDef","Id":"hip","Joints":[{"Id":"knee"}]},)"
           R"("Controllers":["cbody","chand"]}],)"
           R"("Controllers":[{"Type":"Vorlane.DefTypes.TControllerDef","Id":"cbody","Target":"body",)" +
           Skin + R"(},{"Type":"Vorlane.DefTypes.TControllerDef","Id":"chand","Target":"hand",)" + Skin + "}]," +
           R"("Animations":[{"Type":"Vorlane.DefTypes.TAnimationDef","Id":"wave","Stages":[)"
           R"({"Id":"s1","Reference":"limb","Interpolators":[]},{"Id":"s2","Reference":"knee","Interpolators":[]}]}]})";
  }

  void WriteBytes(const char* AName, const TBytes& ABytes) {
    std::ofstream(PathOf(AName), std::ios::binary)
        .write(reinterpret_cast<const char*>(ABytes.data()), std::streamsize(ABytes.size()));
  }

  TBytesStream FileStream(const char* AName) {
    std::ifstream In(PathOf(AName), std::ios::binary);
    return TBytesStream(TBytes(std::istreambuf_iterator<char>(In), {}));
  }

  TVorlaneAssetsPackage* Package() const { return FManager->GetPackage("p"); }

  std::vector<TModelDef*> Models() const {
    std::vector<TModelDef*> Result;
    if (TVorlaneAssetsPackage* Package_ = Package())
      for (int I = 0; I < Package_->GetGroup(0)->Count(); ++I)
        if (auto* Asset = dynamic_cast<TVorlaneModelAsset*>(Package_->GetGroup(0)->Assets(I)); Asset && Asset->Model())
          Result.push_back(Asset->Model());
    return Result;
  }

  struct TNode {
    TTransformDef* Grand; // null for a child of the model
    TTransformDef* Parent;
    TTransformDef* Node;
  };
  /// Every node of every model in the package that APredicate accepts, with its parent
  /// and grandparent.
  template <class P>
  std::vector<TNode> Nodes(P APredicate) const {
    std::vector<TNode> Result;
    for (TModelDef* Model : Models()) {
      std::map<const TTransformDef*, TTransformDef*> Parents;
      Model->Traverse(true, [&](TTransformDef* AParent, int, TTransformDef* AChild) {
        Parents[AChild] = AParent;
        if (APredicate(AChild))
          Result.push_back({AParent == Model ? nullptr : Parents[AParent], AParent, AChild});
        return true;
      });
    }
    return Result;
  }

  /// Removes ANode from the tree one of the ways a caller can: its parent's
  /// RemoveChild, RemoveMesh or ClearChildren, or its grandparent's ClearChildren.
  static void Remove(const TNode& ANode, unsigned APick) {
    TTransformDef* Parent = ANode.Parent;
    auto* Mesh = dynamic_cast<TMeshDef*>(ANode.Node);
    switch (APick % 4) {
    case 0:
      Parent->RemoveChild(ANode.Node);
      break;
    case 1:
      if (auto* ParentMesh = dynamic_cast<TMeshDef*>(Parent); ParentMesh && Mesh)
        ParentMesh->RemoveMesh(Mesh);
      else
        Parent->RemoveChild(ANode.Node);
      break;
    case 2:
      Parent->ClearChildren();
      break;
    default:
      if (ANode.Grand)
        ANode.Grand->ClearChildren();
      else
        Parent->ClearChildren();
      break;
    }
  }

  /// A fresh manager opens the saved package and finds what is there now.
  void ExpectReopensAsItIs(const char* AWhy) {
    SCOPED_TRACE(AWhy);
    TVorlaneAssetsManager Fresh(nullptr);
    TVorlaneAssetsPackage* Reopened = nullptr;
    try {
      Reopened = Fresh.LoadPackageFromFile(PathOf("p.zip"));
    } catch (const std::exception& E) {
      FAIL() << "the saved package does not open: " << E.what();
    }
    ASSERT_NE(Reopened, nullptr);
    EXPECT_EQ(DumpPackage(*Reopened), DumpPackage(*Package()));
  }

  /// Runs AAction, which must fail, and expects the package as it was before.
  template <class A>
  void ExpectFailureChangesNothing(const char* AWhat, A AAction) {
    SCOPED_TRACE(AWhat);
    TVorlaneAssetsPackage* Before = Package();
    const std::string Assets = DumpPackage(*Before);
    const std::string Names = ArchiveNames(*Before);
    EXPECT_ANY_THROW(AAction());
    ASSERT_EQ(Package(), Before);
    EXPECT_EQ(DumpPackage(*Before), Assets);
    EXPECT_EQ(ArchiveNames(*Before), Names);
  }

  void Apply(const TStep& AStep) {
    const unsigned Pick = AStep.Pick;
    TVorlaneAssetsPackage* P = Package();
    // The first two can be shown; all three can be imported.
    const char* const ModelFiles[] = {"models/plate.n3m", "models/rig.n3m", "models/lit.n3m"};
    switch (AStep.Op) {
    case TOp::CreatePackage:
      if (!P)
        FManager->AddEmptyPackage("p")->LoadFromFile(PathOf("p.zip"));
      return;
    case TOp::ImportModelFromFile:
      if (P)
        P->GetAssetFromFile(0, PathOf(ModelFiles[Pick % 3]));
      return;
    case TOp::ImportModelFromStream:
      if (P) {
        // Under its folder path (textures come from there) or under a bare name.
        TBytesStream In = FileStream(ModelFiles[Pick % 3]);
        const std::string Name = Pick % 2 ? PathOf(ModelFiles[Pick % 3]) : fmt::format("loose{}.n3m", Pick % 3);
        P->GetAssetFromStream(0, Name, &In);
      }
      return;
    case TOp::ImportTexture:
      if (P) {
        if (Pick % 3 == 0)
          P->GetAssetFromFile(1, PathOf("models/wood.png"));
        else if (Pick % 3 == 1)
          P->GetAssetFromFile(1, PathOf("models/stone.tga"));
        else {
          TBytesStream In = FileStream("models/wood.png");
          P->GetAssetFromStream(1, fmt::format("picture{}.png", Pick % 5), &In);
        }
      }
      return;
    case TOp::ImportSound:
      if (P) {
        auto In = Testing::TextStream("RIFF sound " + std::to_string(Pick));
        P->GetAssetFromStream(2, fmt::format("sound{}.wav", Pick % 3), &In);
      }
      return;
    case TOp::ShowModel: {
      // From a folder (the package takes it in) or by the name of a packed model.
      if (FShown.size() < 3)
        FShown.push_back(Create<TVorlaneModel>(nullptr));
      TVorlaneModel& Model = *FShown[Pick % FShown.size()];
      std::vector<TModelDef*> Packed = Models();
      std::erase_if(Packed, [](TModelDef* A) { return A->Id() == "lit" || !A->Asset(); });
      const std::string Source =
          Pick % 3 == 2 && !Packed.empty() ? Packed[Pick % Packed.size()]->Asset()->Filename() : PathOf(ModelFiles[Pick % 2]);
      // A packed model whose texture never reached the package (imported from a stream
      // without folder) is not shown, nor is the model that failed to read before (a
      // model loads its source again as it is given its package): these failures too
      // leave the package alone.
      const std::string Assets = P ? DumpPackage(*P) : std::string();
      try {
        Model.SetAssetsManager(FManager.get());
        Model.SetPackageName("p");
        Model.SetSource(Source);
      } catch (const std::exception& E) {
        SCOPED_TRACE(E.what());
        ASSERT_EQ(Package(), P);
        if (P) {
          EXPECT_EQ(DumpPackage(*P), Assets);
        }
      }
      return;
    }
    case TOp::RemoveMesh: {
      const auto Meshes = Nodes([](TTransformDef* A) { return dynamic_cast<TMeshDef*>(A) != nullptr; });
      if (!Meshes.empty())
        Remove(Meshes[Pick % Meshes.size()], Pick / 7);
      return;
    }
    case TOp::RemoveLight: {
      const auto Lights = Nodes([](TTransformDef* A) { return dynamic_cast<TLightDef*>(A) != nullptr; });
      if (!Lights.empty())
        Remove(Lights[Pick % Lights.size()], Pick / 7);
      return;
    }
    case TOp::RemoveSkinMesh: {
      std::vector<TNode> Skinned;
      for (TModelDef* Model : Models())
        if (const auto* Controllers = Model->Controllers()) {
          const auto Found = Nodes([&](TTransformDef* A) {
            return std::any_of(Controllers->begin(), Controllers->end(),
                               [&](const auto& C) { return C->Target() == A; });
          });
          Skinned.insert(Skinned.end(), Found.begin(), Found.end());
        }
      if (!Skinned.empty())
        Remove(Skinned[Pick % Skinned.size()], Pick / 7);
      return;
    }
    case TOp::ReplaceArmatureRoot:
      for (TModelDef* Model : Models())
        if (const auto* Armatures = Model->Armatures(); Armatures && !Armatures->empty()) {
          TArmatureDef* Armature = Armatures->front().get();
          auto Root = std::make_unique<TJointDef>(Armature);
          Root->SetId(fmt::format("root{}", Pick % 3));
          Armature->SetRoot(std::move(Root));
          return;
        }
      return;
    case TOp::Refresh:
      if (P) {
        P->Refresh();
        // A refresh reads the package file again: what a fresh manager reads.
        ExpectReopensAsItIs("after a refresh");
      }
      return;
    case TOp::RemovePackage:
      if (P)
        FManager->RemovePackage("p");
      return;
    case TOp::FailingRead:
      if (P) {
        const char* File = Pick % 2 ? "bad/bad.n3m" : "bad/short.n3m";
        if (Pick % 4 < 2)
          ExpectFailureChangesNothing("a read through the package", [&] {
            (void)N3MLoader()->LoadModelDefFromFile(P, PathOf(File));
          });
        else {
          if (FShown.empty())
            FShown.push_back(Create<TVorlaneModel>(nullptr));
          TVorlaneModel& Model = *FShown[Pick / 4 % FShown.size()];
          // Given the package, a model loads its former source (which may fail, or
          // bring that model into the package): that is not the read under test.
          try {
            Model.SetAssetsManager(FManager.get());
            Model.SetPackageName("p");
          } catch (const std::exception&) {
          }
          ExpectFailureChangesNothing("a model shown through the package", [&] { Model.SetSource(PathOf(File)); });
        }
      }
      return;
    case TOp::FailingImport:
      if (P) {
        if (Pick % 3 == 0)
          ExpectFailureChangesNothing("a model import", [&] { P->GetAssetFromFile(0, PathOf("bad/bad.n3m")); });
        else if (Pick % 3 == 1)
          ExpectFailureChangesNothing("a model import from a stream", [&] {
            TBytesStream In = FileStream("bad/bad.n3m");
            P->GetAssetFromStream(0, PathOf("bad/broken.n3m"), &In);
          });
        else
          ExpectFailureChangesNothing("a texture import", [&] {
            auto In = Testing::TextStream("no picture at all");
            P->GetAssetFromStream(1, "broken.png", &In);
          });
      }
      return;
    case TOp::Save:
      if (P) {
        P->SaveToFile(PathOf("p.zip"));
        ExpectReopensAsItIs("after a save");
      }
      return;
    }
  }

  static int Failures() {
    const ::testing::TestResult* Result = ::testing::UnitTest::GetInstance()->current_test_info()->result();
    int Count = 0;
    for (int I = 0; I < Result->total_part_count(); ++I)
      Count += Result->GetTestPartResult(I).failed();
    return Count;
  }

  /// Runs ASteps in a new world; on the first failure reports the seed and the steps
  /// so far, ready to be kept as a named case. Answers whether all went well.
  bool Run(const std::vector<TStep>& ASteps, unsigned ASeed = 0) {
    const int Before = Failures();
    FShown.clear();
    FManager.reset();
    fs::remove(PathOf("p.zip"));
    FManager = std::make_unique<TVorlaneAssetsManager>(nullptr);
    std::vector<TStep> Done;
    for (const TStep& Step : ASteps) {
      Done.push_back(Step);
      try {
        Apply(Step);
      } catch (const std::exception& E) {
        ADD_FAILURE() << kOpNames[static_cast<int>(Step.Op)] << " failed: " << E.what();
      }
      if (Failures() > Before) {
        ADD_FAILURE() << "seed " << ASeed << ", steps: {" << StepsText(Done) << "}";
        return false;
      }
    }
    // The sequence ends with a save that must open again.
    if (Package())
      Apply({TOp::Save, 0});
    if (Failures() > Before) {
      ADD_FAILURE() << "seed " << ASeed << ", steps: {" << StepsText(Done) << "} and a final save";
      return false;
    }
    return true;
  }

  static std::vector<TStep> RandomSteps(unsigned ASeed, int ACount) {
    std::mt19937 Rng(ASeed);
    std::vector<TStep> Steps;
    // Most sequences begin with a package; the others see what happens without one.
    if (Rng() % 4 != 0)
      Steps.push_back({TOp::CreatePackage, 0});
    for (int I = 0; I < ACount; ++I)
      Steps.push_back({kRandomOps[Rng() % std::size(kRandomOps)], static_cast<unsigned>(Rng() % 1000)});
    return Steps;
  }

  std::unique_ptr<TVorlaneAssetsManager> FManager;
  std::vector<std::unique_ptr<TVorlaneModel>> FShown;
};

// The seeds of CI; a longer search by hand: VORLANE_OPERATION_SEEDS=<first>:<count>.
TEST_F(TPackageOperationsTest, RandomSequencesLeaveEveryPackageOpening) {
  unsigned FirstSeed = 4900;
  unsigned Sequences = 40;
  if (const char* Seeds = std::getenv("VORLANE_OPERATION_SEEDS"))
    std::sscanf(Seeds, "%u:%u", &FirstSeed, &Sequences);
  for (unsigned Seed = FirstSeed; Seed < FirstSeed + Sequences; ++Seed) {
    SCOPED_TRACE(fmt::format("seed {}", Seed));
    if (!Run(RandomSteps(Seed, 24), Seed))
      return;
  }
}

// Sequences that found faults, kept by name.
TEST_F(TPackageOperationsTest, FoundSequencesStayMended) {
  const struct {
    const char* Name;
    std::vector<TStep> Steps;
  } Cases[] = {
      // A model import from a stream that failed left the texture its reading had
      // imported in the archive.
      {"a failed import from a stream", {{TOp::CreatePackage, 0}, {TOp::FailingImport, 1}}},
      // A model shown from a folder entered the package under its whole path: the
      // saved package no longer opened.
      {"a model shown from a folder", {{TOp::CreatePackage, 0}, {TOp::ShowModel, 1}, {TOp::Save, 0}}},
      // A failed read through the package left an empty model asset: the saved package
      // no longer opened.
      {"a failed read", {{TOp::CreatePackage, 0}, {TOp::FailingRead, 1}, {TOp::Save, 0}}},
      // A skin controller kept without its mesh: the saved model no longer read.
      {"a skin's mesh removed", {{TOp::CreatePackage, 0}, {TOp::ImportModelFromFile, 1}, {TOp::RemoveSkinMesh, 0},
                                 {TOp::Save, 0}}},
      // A shown model that could not be built (its texture never reached the package)
      // raised out of a mesh removal in its definition, which then stopped telling the
      // others.
      {"a removal under a model that cannot be shown",
       {{TOp::CreatePackage, 0}, {TOp::ImportModelFromStream, 4}, {TOp::ShowModel, 2}, {TOp::RemoveMesh, 2},
        {TOp::Save, 0}}},
      // A model given the package by name whose read failed kept the package after it
      // left the manager, and read the freed package when given its manager again.
      {"a package that left a model that showed nothing",
       {{TOp::CreatePackage, 0}, {TOp::FailingRead, 3}, {TOp::RemovePackage, 0}, {TOp::CreatePackage, 0},
        {TOp::FailingRead, 3}}},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    Run(Case.Steps);
  }
}

// Replacing an armature's root freed joints that its skins still referenced, and the
// next save wrote from freed memory.
TEST_F(TPackageOperationsTest, AReplacedArmatureRootLeavesThePackageOpening) {
  Run({{TOp::CreatePackage, 0}, {TOp::ImportModelFromFile, 1}, {TOp::ShowModel, 1}, {TOp::ReplaceArmatureRoot, 0},
       {TOp::Save, 0}, {TOp::RemoveSkinMesh, 0}, {TOp::Save, 0}});
}

// A model shown through a package that has no group for models left: no asset
// keeps its definition, so the model must own it (it was freed by nobody).
TEST_F(TPackageOperationsTest, AModelShownThroughAPackageWithoutAModelGroupOwnsItsDefinition) {
  FManager = std::make_unique<TVorlaneAssetsManager>(nullptr);
  TVorlaneAssetsPackage* Package = FManager->AddEmptyPackage("p");
  Package->LoadFromFile(PathOf("p.zip"));
  Package->Delete();
  auto Model = Create<TVorlaneModel>(nullptr);
  Model->SetAssetsManager(FManager.get());
  Model->SetPackageName("p");
  Model->SetSource(PathOf("models/plate.n3m"));
  ASSERT_NE(Model->Def(), nullptr) << Model->LastError();
  EXPECT_TRUE(Model->OwnsDef());
  EXPECT_EQ(Package->GetGroupIndex("MODEL"), -1);
}

// A picture imported from its file inside a batch is read back from the archive
// before the batch commits: libzip reads an entry added in a session only after
// the commit, so the read failed ("Entry has been changed").
TEST_F(TPackageOperationsTest, APictureImportedInABatchShowsBeforeTheBatchEnds) {
  FManager = std::make_unique<TVorlaneAssetsManager>(nullptr);
  TVorlaneAssetsPackage* Package = FManager->AddEmptyPackage("p");
  Package->LoadFromFile(PathOf("p.zip"));
  Package->GetArchive()->Open(true);
  auto* Texture = dynamic_cast<TVorlaneTextureAsset*>(Package->GetAssetFromFile(1, PathOf("models/wood.png")));
  ASSERT_NE(Texture, nullptr);
  std::shared_ptr<TBitmap> Bitmap;
  EXPECT_NO_THROW(Bitmap = Texture->GetBitmap());
  Package->GetArchive()->Close();
  ASSERT_NE(Bitmap, nullptr);
  EXPECT_EQ(Bitmap->Width(), 2);
  TVorlaneAssetsManager Fresh(nullptr);
  auto* Reopened = Fresh.LoadPackageFromFile(PathOf("p.zip"))->GetGroup(1);
  ASSERT_EQ(Reopened->Count(), 1);
  EXPECT_EQ(dynamic_cast<TVorlaneTextureAsset*>(Reopened->Assets(0))->GetBitmap()->Height(), 2);
}

} // namespace
} // namespace Vorlane
