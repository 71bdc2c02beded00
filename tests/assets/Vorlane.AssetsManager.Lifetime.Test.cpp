// Lifetimes across the package graph. A graph of an assets manager, its package, the
// package's groups and assets (a skinned, animated, textured model with its textures
// in its model asset's sub-groups, and a sound), and loaded models that show the
// model. The harness finds every object by walking the graph's own structure (the
// manager's packages, each package's groups, every group's assets, every asset's
// sub-groups, a model asset's definition, the loaded models), so an object of a class
// added later is found and taken away too. For each object and each public way of
// taking it away, on a fresh copy of the graph: take it away, then use all that is
// left: save every package and reopen it in a fresh manager (it must open and hold
// what is left), write every model definition and read it back, and let every
// loaded model store itself and rebuild. Under the sanitizers a pointer left to a
// freed object shows at once.
//
// The normal run uses a small graph; VORLANE_LIFETIME_FULL=1 selects a larger one.

#include "Vorlane.AssetsManager.Archive.h"
#include "Vorlane.AssetsManager.ModelAsset.h"
#include "Vorlane.AssetsManager.Package.h"
#include "Vorlane.AssetsManager.StreamAssets.h"
#include "Vorlane.AssetsManager.TextureAsset.h"
#include "Vorlane.AssetsTestSupport.h"
#include "Vorlane.DefTypes.Armature.h"
#include "Vorlane.DefTypes.Model.h"
#include "Vorlane.DefTypes.Skin.h"
#include "Vorlane.Model.h"
#include "Vorlane.ModelTestSupport.h"

#include "Vorlane.Platform.Graphics.h"
#include "Vorlane.Platform.IOUtils.h"
#include "Vorlane.ScratchDir.h"
#include "Vorlane.TestSupport.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace Vorlane {
namespace {

namespace fs = std::filesystem;

bool FullGraph() {
  const char* Full = std::getenv("VORLANE_LIFETIME_FULL");
  return Full && std::string(Full) == "1";
}

// ---- what is compared: one line per thing, each with its whole path

std::string DefName(const TCustomDef* ADef) { return ADef ? ADef->Id() : std::string("-"); }

void DumpJoint(const TJointDef& AJoint, const std::string& APrefix, std::vector<std::string>& AOut) {
  AOut.push_back(APrefix + " joint " + AJoint.Id());
  if (const auto* Joints = AJoint.Joints())
    for (const auto& Child : *Joints)
      DumpJoint(*Child, APrefix + "/" + AJoint.Id(), AOut);
}

/// The model tree and everything that names a part of it.
std::vector<std::string> DumpModel(TModelDef& AModel) {
  std::vector<std::string> Out;
  AModel.Traverse(true, [&](TTransformDef* AParent, int, TTransformDef* AChild) {
    Out.push_back(fmt::format("{} {} in {}", AChild->ClassType()->Name(), AChild->Id(), DefName(AParent)));
    return true;
  });
  if (const auto* Armatures = AModel.Armatures())
    for (const auto& Armature : *Armatures) {
      Out.push_back("armature " + Armature->Id());
      if (Armature->Root())
        DumpJoint(*Armature->Root(), Armature->Id(), Out);
      for (const TControllerDef* Controller : Armature->Controllers())
        Out.push_back(Armature->Id() + " controls " + Controller->Id());
    }
  if (const auto* Controllers = AModel.Controllers())
    for (const auto& Controller : *Controllers)
      Out.push_back(fmt::format("controller {} target {} skin {}", Controller->Id(), DefName(Controller->Target()),
                                Controller->Skin() ? Controller->Skin()->LinkedJointsToString() : "-"));
  if (const auto* Animations = AModel.Animations())
    for (const auto& Animation : *Animations) {
      std::string Line = "animation " + Animation->Id() + ":";
      for (const auto& Stage : Animation->Stages())
        Line += " " + DefName(Stage->Reference());
      Out.push_back(Line);
    }
  for (const char* Id : {"m", "p"})
    if (const TMaterialDef* Material = AModel.FindMaterialById(Id); Material && Material->Textures())
      for (const auto& Texture : *Material->Textures())
        Out.push_back(fmt::format("material {} channel {} texture {}", Id, int(Texture->Channel()),
                                  Texture->GetAssetRef() ? Texture->GetAssetRef()->Filename() : std::string("-")));
  return Out;
}

void DumpGroups(const TVorlaneAssetsGroupCollection& AGroups, const std::string& APrefix,
                std::vector<std::string>& AOut);

void DumpAsset(TVorlaneAsset& AAsset, const std::string& APrefix, std::vector<std::string>& AOut) {
  const std::string Self = APrefix + "/" + AAsset.Id().ToString();
  std::string Line = fmt::format("{} {} \"{}\"", Self, AAsset.ClassType()->Name(), AAsset.Filename());
  if (auto* Texture = dynamic_cast<TVorlaneTextureAsset*>(&AAsset)) {
    const auto Bitmap = Texture->GetBitmap();
    Line += Bitmap ? fmt::format(" picture {}x{}", Bitmap->Width(), Bitmap->Height()) : std::string(" no picture");
  }
  if (auto* Stream = dynamic_cast<TVorlaneStreamAsset*>(&AAsset))
    Line += fmt::format(" {} bytes", Stream->Stream().Size());
  AOut.push_back(Line);
  if (auto* Model = dynamic_cast<TVorlaneModelAsset*>(&AAsset); Model && Model->Model())
    for (const std::string& Part : DumpModel(*Model->Model()))
      AOut.push_back(Self + " | " + Part);
  DumpGroups(AAsset.SubGroups(), Self, AOut);
}

// Groups by name, and only those that hold assets: a reopened package lists its groups
// in the archive's order and adds the standard ones it lacks.
void DumpGroups(const TVorlaneAssetsGroupCollection& AGroups, const std::string& APrefix,
                std::vector<std::string>& AOut) {
  for (int I = 0; I < AGroups.Count(); ++I) {
    TVorlaneAssetsGroup* Group = AGroups.Items(I);
    for (int J = 0; J < Group->Count(); ++J)
      DumpAsset(*Group->Assets(J), APrefix + "/" + Group->DisplayName(), AOut);
  }
}

std::vector<std::string> DumpPackage(TVorlaneAssetsPackage& APackage) {
  std::vector<std::string> Out;
  DumpGroups(APackage.Groups(), "", Out);
  std::sort(Out.begin(), Out.end());
  return Out;
}

std::string Joined(const std::vector<std::string>& ALines) {
  std::string Text;
  for (const std::string& Line : ALines)
    Text += Line + "\n";
  return Text;
}

// ---- the graph

/// One copy of the graph: the manager with its package, and the loaded models.
struct TGraph {
  std::unique_ptr<TVorlaneAssetsManager> Manager;
  std::vector<std::unique_ptr<TVorlaneModel>> Shown;
  ~TGraph() {
    // The manager goes first: the loaded models must let go of what it held.
    Manager.reset();
    Shown.clear();
  }
};

/// Where an object lies: alternating group and asset indexes below a package index
/// (package, group, asset, sub-group, asset ...), or a loaded model's index.
enum class TKind { Manager, Package, Group, Asset, Definition, LoadedModel };
constexpr const char* kKindNames[] = {"manager", "package", "group", "asset", "definition", "loaded model"};

struct TObject {
  TKind Kind;
  std::vector<int> Path;
  std::string Name;
  // Like one before it in every way the routes can tell (another empty group of the
  // same collection, another loaded model of the same definition): the small graph's
  // run leaves it out.
  bool Twin = false;
};

/// Every object of the graph, found by walking its structure.
class TWalk {
public:
  explicit TWalk(TGraph& AGraph) {
    Found.push_back({TKind::Manager, {}, "manager"});
    for (int P = 0; P < AGraph.Manager->PackageCount(); ++P) {
      TVorlaneAssetsPackage* Package = AGraph.Manager->Packages(P);
      Found.push_back({TKind::Package, {P}, Package->DisplayName()});
      Groups(Package->Groups(), {P}, Package->DisplayName());
    }
    std::set<const TModelDef*> Shown;
    for (int M = 0; M < int(AGraph.Shown.size()); ++M)
      Found.push_back({TKind::LoadedModel, {M}, fmt::format("loaded model {}", M),
                       !Shown.insert(AGraph.Shown[std::size_t(M)]->ModelDef()).second});
  }
  std::vector<TObject> Found;

private:
  void Groups(const TVorlaneAssetsGroupCollection& AGroups, std::vector<int> APath, const std::string& AName) {
    bool EmptySeen = false;
    for (int G = 0; G < AGroups.Count(); ++G) {
      TVorlaneAssetsGroup* Group = AGroups.Items(G);
      std::vector<int> GroupPath = APath;
      GroupPath.push_back(G);
      const std::string GroupName = AName + "/" + Group->DisplayName();
      Found.push_back({TKind::Group, GroupPath, GroupName, Group->Count() == 0 && EmptySeen});
      EmptySeen = EmptySeen || Group->Count() == 0;
      for (int A = 0; A < Group->Count(); ++A) {
        TVorlaneAsset* Asset = Group->Assets(A);
        std::vector<int> AssetPath = GroupPath;
        AssetPath.push_back(A);
        const std::string AssetName = GroupName + "/" + Asset->Filename();
        Found.push_back({TKind::Asset, AssetPath, AssetName});
        if (auto* Model = dynamic_cast<TVorlaneModelAsset*>(Asset); Model && Model->Model()) {
          Found.push_back({TKind::Definition, AssetPath, AssetName + " definition"});
          // The texture assets the definition refers to lie in the package's groups,
          // where the walk finds them; one outside them would be the definition's own.
          for (TVorlaneTextureAsset* Texture : Model->Model()->TextureAssets())
            EXPECT_NE(Texture->Group(), nullptr) << AssetName << " refers to a texture outside the package";
        }
        Groups(Asset->SubGroups(), AssetPath, AssetName);
      }
    }
  }
};

TVorlaneAssetsPackage* PackageAt(TGraph& AGraph, const std::vector<int>& APath) {
  return AGraph.Manager->Packages(APath.at(0));
}

TVorlaneAssetsGroup* GroupAt(TGraph& AGraph, const std::vector<int>& APath) {
  TVorlaneAssetsGroupCollection* Groups = &PackageAt(AGraph, APath)->Groups();
  TVorlaneAssetsGroup* Group = nullptr;
  for (std::size_t I = 1; I < APath.size(); I += 2) {
    Group = Groups->Items(APath[I]);
    if (I + 1 < APath.size())
      Groups = &Group->Assets(APath[I + 1])->SubGroups();
  }
  return Group;
}

TVorlaneAsset* AssetAt(TGraph& AGraph, const std::vector<int>& APath) {
  std::vector<int> GroupPath(APath.begin(), APath.end() - 1);
  return GroupAt(AGraph, GroupPath)->Assets(APath.back());
}

/// The first asset of APackage's groups that has sub-groups.
TVorlaneAsset* FirstAssetWithSubGroups(TVorlaneAssetsPackage& APackage) {
  for (int G = 0; G < APackage.Groups().Count(); ++G)
    for (int A = 0; A < APackage.Groups().Items(G)->Count(); ++A)
      if (TVorlaneAsset* Asset = APackage.Groups().Items(G)->Assets(A); Asset->SubGroups().Count() > 0)
        return Asset;
  return nullptr;
}

/// A group of another collection than AGroup's: a package group for a sub-group, an
/// asset's sub-group for a package group.
TVorlaneAssetsGroup* GroupElsewhere(TVorlaneAssetsPackage& APackage, TVorlaneAssetsGroup& AGroup) {
  if (AGroup.OwnerAsset())
    return APackage.Groups().Items(0);
  TVorlaneAsset* Owner = FirstAssetWithSubGroups(APackage);
  return Owner ? Owner->SubGroups().Items(0) : nullptr;
}

/// An asset of APackage that neither lies in AGroup nor below it, nor holds it.
TVorlaneAsset* AssetOutside(TVorlaneAssetsPackage& APackage, TVorlaneAssetsGroup& AGroup) {
  for (int G = 0; G < APackage.Groups().Count(); ++G) {
    TVorlaneAssetsGroup* Group = APackage.Groups().Items(G);
    if (Group == &AGroup)
      continue;
    for (int A = 0; A < Group->Count(); ++A)
      if (Group->Assets(A) != AGroup.OwnerAsset())
        return Group->Assets(A);
  }
  return nullptr;
}

/// The bytes an asset keeps in its package's archive.
TBytes PayloadOf(TVorlaneAsset& AAsset) {
  TVorlaneArchiveReference* Archive = AAsset.Group()->GetPackage()->GetArchive();
  TMemoryStream Data;
  Archive->ReadToStream(AAsset.GetArchivePath() + "/" + AssetNamePart(AAsset.Filename()), Data);
  return TBytes(Data.Memory(), Data.Memory() + Data.Size());
}

/// One public way of taking an object away. KeepsEntries: the Parts leave the
/// object's archive entries in place, so a reopened package may hold it again.
struct TRoute {
  const char* Name;
  bool KeepsEntries;
  std::function<void(TGraph&, const std::vector<int>&)> Take;
};

std::vector<TRoute> RoutesFor(TKind AKind, bool ASubGroup) {
  switch (AKind) {
  case TKind::Manager:
    return {{"free the manager", false, [](TGraph& G, const auto&) { G.Manager.reset(); }},
            {"ClearPackages", false, [](TGraph& G, const auto&) { G.Manager->ClearPackages(); }},
            {"Refresh the manager", false, [](TGraph& G, const auto&) { G.Manager->Refresh(); }}};
  case TKind::Package:
    return {{"RemovePackage", false,
             [](TGraph& G, const auto& P) { G.Manager->RemovePackage(PackageAt(G, P)->DisplayName()); }},
            {"Clear(false)", true, [](TGraph& G, const auto& P) { PackageAt(G, P)->Clear(false); }},
            {"Delete", false, [](TGraph& G, const auto& P) { PackageAt(G, P)->Delete(); }},
            {"Refresh", false, [](TGraph& G, const auto& P) { PackageAt(G, P)->Refresh(); }},
            {"Close", false, [](TGraph& G, const auto& P) { PackageAt(G, P)->Close(); }},
            {"renamed", true, [](TGraph& G, const auto& P) { PackageAt(G, P)->SetDisplayName("renamed"); }},
            {"SetGroups(an asset's sub-groups)", true, [](TGraph& G, const auto& P) {
               TVorlaneAssetsPackage* Package = PackageAt(G, P);
               if (TVorlaneAsset* Owner = FirstAssetWithSubGroups(*Package))
                 Package->SetGroups(Owner->SubGroups());
             }}};
  case TKind::Group: {
    std::vector<TRoute> Routes = {
        {"group Clear(false)", true, [](TGraph& G, const auto& P) { GroupAt(G, P)->Clear(false); }},
        {"group Delete", false, [](TGraph& G, const auto& P) { GroupAt(G, P)->Delete(); }},
        {"Assign from a group elsewhere", true, [](TGraph& G, const auto& P) {
           TVorlaneAssetsGroup* Group = GroupAt(G, P);
           if (TVorlaneAssetsGroup* Source = GroupElsewhere(*PackageAt(G, P), *Group))
             Group->Assign(Source);
         }}};
    // Writers first: a group renamed, or stored below an asset that is then taken away.
    Routes.push_back({"renamed", true, [](TGraph& G, const auto& P) { GroupAt(G, P)->SetDisplayName("RENAMED"); }});
    Routes.push_back({"stored below an asset elsewhere that goes", true, [](TGraph& G, const auto& P) {
                        TVorlaneAssetsGroup* Group = GroupAt(G, P);
                        TVorlaneAsset* Owner = AssetOutside(*PackageAt(G, P), *Group);
                        if (!Owner)
                          return;
                        Group->SetOwnerAsset(Owner);
                        Owner->Group()->RemoveAsset(Owner->Id());
                      }});
    if (ASubGroup) {
      Routes.push_back({"RemoveSubGroup by index", true, [](TGraph& G, const auto& P) {
                          GroupAt(G, P)->OwnerAsset()->RemoveSubGroup(P.back());
                        }});
      Routes.push_back({"RemoveSubGroup by name", true, [](TGraph& G, const auto& P) {
                          TVorlaneAssetsGroup* Group = GroupAt(G, P);
                          Group->OwnerAsset()->RemoveSubGroup(std::string(Group->DisplayName()));
                        }});
      Routes.push_back({"ClearSubGroup", true, [](TGraph& G, const auto& P) {
                          GroupAt(G, P)->OwnerAsset()->ClearSubGroup(P.back());
                        }});
    } else {
      Routes.push_back({"RemoveGroup by index", true,
                        [](TGraph& G, const auto& P) { PackageAt(G, P)->RemoveGroup(P.back()); }});
      Routes.push_back({"RemoveGroup by name", true, [](TGraph& G, const auto& P) {
                          PackageAt(G, P)->RemoveGroup(std::string(GroupAt(G, P)->DisplayName()));
                        }});
      Routes.push_back({"ClearGroup", true, [](TGraph& G, const auto& P) {
                          PackageAt(G, P)->ClearGroup(GroupAt(G, P)->GetGroupIndex(), false);
                        }});
    }
    return Routes;
  }
  case TKind::Asset:
    return {{"RemoveAsset", true,
             [](TGraph& G, const auto& P) {
               TVorlaneAsset* Asset = AssetAt(G, P);
               Asset->Group()->RemoveAsset(Asset->Id());
             }},
            {"DiscardCreatedAsset", false, [](TGraph& G, const auto& P) { DiscardCreatedAsset(*AssetAt(G, P)); }},
            {"owns a package group, then RemoveAsset", true,
             [](TGraph& G, const auto& P) {
               TVorlaneAsset* Asset = AssetAt(G, P);
               TVorlaneAssetsPackage* Package = PackageAt(G, P);
               // The last standard group: never one the asset lies in.
               TVorlaneAssetsGroup* Skills = Package->GetGroup(9);
               Skills->SetOwnerAsset(Asset);
               Asset->Group()->RemoveAsset(Asset->Id());
             }},
            {"renamed", true,
             [](TGraph& G, const auto& P) {
               TVorlaneAsset* Asset = AssetAt(G, P);
               Asset->SetFilename("renamed" + ExtractFileExt(Asset->Filename()));
             }},
            {"LoadFromArchive", false,
             [](TGraph& G, const auto& P) {
               TVorlaneAsset* Asset = AssetAt(G, P);
               Asset->LoadFromArchive(Asset->Group()->GetPackage()->GetArchive(), Asset->GetArchivePath());
             }},
            {"import its own bytes again", false, [](TGraph& G, const auto& P) {
               TVorlaneAsset* Asset = AssetAt(G, P);
               TBytesStream In(PayloadOf(*Asset));
               Asset->ImportFromStream(Asset->Filename(), &In, {});
             }}};
  case TKind::Definition:
    return {{"SetModel(null)", true,
             [](TGraph& G, const auto& P) { dynamic_cast<TVorlaneModelAsset&>(*AssetAt(G, P)).SetModel(nullptr); }},
            {"SetModel(another)", false, [](TGraph& G, const auto& P) {
               auto Other = Testing::PlateModel();
               dynamic_cast<TVorlaneModelAsset&>(*AssetAt(G, P)).SetModel(Other.release());
             }}};
  case TKind::LoadedModel:
    return {{"free it", false, [](TGraph& G, const auto& P) { G.Shown.at(std::size_t(P[0])).reset(); }},
            {"Clear", false, [](TGraph& G, const auto& P) { G.Shown.at(std::size_t(P[0]))->Clear(); }},
            {"SetPackageName(\"\")", false,
             [](TGraph& G, const auto& P) { G.Shown.at(std::size_t(P[0]))->SetPackageName(""); }},
            {"SetAssetsManager(null)", false,
             [](TGraph& G, const auto& P) { G.Shown.at(std::size_t(P[0]))->SetAssetsManager(nullptr); }}};
  }
  return {};
}

class TLifetimeTest : public Testing::TScratchDirTest {
protected:
  TLifetimeTest() : TScratchDirTest("lifetime") {}

  void SetUp() override {
    TScratchDirTest::SetUp();
    fs::create_directories(FDir / "car");
    const fs::path Picture = Testing::TestDataPath("platform/rgba2x2.png");
    fs::copy_file(Picture, FDir / "car" / "wood.png");
    fs::copy_file(Testing::TestDataPath("formats/plain-topleft.tga"), FDir / "car" / "stone.tga");
    WriteBytes("car/car.n3m", Testing::N3MJsonBytes(RigJson(FullGraph())));
    BuildOriginal();
  }

  /// A skinned model: a skin controller on a mesh, a light below another mesh, an
  /// animation of a mesh and a joint, and a material with two textures beside the
  /// file, which a mesh shows when AShown (the materials a loaded model builds cost
  /// most of the time, so the small graph only keeps the material).
  static std::string RigJson(bool AShown) {
    const std::string Skin = R"("Skin":{"Type":"Vorlane.DefTypes.TSkinDef","Id":"s","Skeleton":"hip",)"
                             R"("LinkedJoints":[{"Id":"hip","Joint":"hip","Weights":"1","Indices":"0"},)"
                             R"({"Id":"knee","Joint":"knee","Weights":"1","Indices":"1"}]})";
    return R"({"Id":"rig","Materials":[{"Type":"Vorlane.DefTypes.TMaterialDef","Id":"m","Textures":[)"
           R"({"Asset":{"Type":"TVorlaneTextureAsset","Id":"{00000000-0000-0000-0000-0000000000A1}",)"
           R"("Filename":"wood.png"}},)"
           R"({"Channel":4,"Asset":{"Type":"TVorlaneTextureAsset","Id":"{00000000-0000-0000-0000-0000000000A2}",)"
           R"("Filename":"stone.tga"}}]}],)"
           R"("Children":[{"Type":"Vorlane.DefTypes.TMeshDef","Id":"body")" +
           std::string(AShown ? R"(,"Material":"m")" : "") + R"(},)"
           R"({"Type":"Vorlane.DefTypes.TMeshDef","Id":"limb","Children":[)"
           R"({"Type":"Vorlane.DefTypes.TMeshDef","Id":"hand"}]}],)"
           R"("Lights":[{"Type":"Vorlane.DefTypes.TLightDef","Id":"sun","Owner":"hand"}],)"
           R"("Armatures":[{"Type":"Vorlane.DefTypes.TArmatureDef","Id":"arm",)"
           R"("Root":{"Type":"Vorlane.DefTypes.TJointDef","Id":"hip","Joints":[{"Id":"knee"}]},)"
           R"("Controllers":["cbody"]}],)"
           R"("Controllers":[{"Type":"Vorlane.DefTypes.TControllerDef","Id":"cbody","Target":"body",)" +
           Skin + "}]," +
           R"("Animations":[{"Type":"Vorlane.DefTypes.TAnimationDef","Id":"wave","Stages":[)"
           R"({"Id":"s1","Reference":"limb","Interpolators":[]},{"Id":"s2","Reference":"knee","Interpolators":[]}]}]})";
  }

  void WriteBytes(const char* AName, const TBytes& ABytes) {
    std::ofstream(PathOf(AName), std::ios::binary)
        .write(reinterpret_cast<const char*>(ABytes.data()), std::streamsize(ABytes.size()));
  }

  /// The package file of the graph, built once through the public imports.
  void BuildOriginal() {
    TVorlaneAssetsManager Manager(nullptr);
    TVorlaneAssetsPackage* Package = Manager.AddEmptyPackage("graph");
    Package->LoadFromFile(PathOf("graph.zip"));
    ASSERT_NE(Package->GetAssetFromFile(0, PathOf("car/car.n3m")), nullptr);
    auto Sound = Testing::TextStream("RIFF a sound");
    ASSERT_NE(Package->GetAssetFromStream(2, "theme.wav", &Sound), nullptr);
    if (FullGraph()) {
      // A second model, a texture of the package's own, and two more stream assets.
      TBytesStream Plate(Testing::N3MBytes(*Testing::PlateModel()));
      ASSERT_NE(Package->GetAssetFromStream(0, "plate.n3m", &Plate), nullptr);
      ASSERT_NE(Package->GetAssetFromFile(1, PathOf("car/wood.png")), nullptr);
      auto Notes = Testing::TextStream("some notes");
      ASSERT_NE(Package->GetAssetFromStream(4, "notes.txt", &Notes), nullptr);
      auto Loop = Testing::TextStream("RIFF another sound");
      ASSERT_NE(Package->GetAssetFromStream(2, "loop.wav", &Loop), nullptr);
    }
    Package->SaveToFile(PathOf("graph.zip"));
  }

  /// A fresh copy: the package file copied, opened in a new manager, user load
  /// options that name the package and its first model, and each model of the
  /// package shown by two loaded models.
  void Open(TGraph& AGraph, const std::string& AFile) {
    fs::copy_file(PathOf("graph.zip"), AFile, fs::copy_options::overwrite_existing);
    AGraph.Manager = std::make_unique<TVorlaneAssetsManager>(nullptr);
    TVorlaneAssetsPackage* Package = AGraph.Manager->LoadPackageFromFile(AFile);
    TVorlaneAssetsGroup* Models = Package->GetGroup(0);
    ASSERT_GT(Models->Count(), 0);
    Package->SetUserLoadOptions(TVorlaneLoadOptions::Create(std::string(), Package, Models->Assets(0)));
    for (int I = 0; I < Models->Count(); ++I)
      for (int Copy = 0; Copy < 2; ++Copy) {
        AGraph.Shown.push_back(Create<TVorlaneModel>(nullptr));
        TVorlaneModel& Model = *AGraph.Shown.back();
        Model.SetAssetsManager(AGraph.Manager.get());
        Model.SetPackageName(Package->DisplayName());
        Model.SetSource(Models->Assets(I)->Filename());
        ASSERT_NE(Model.ModelDef(), nullptr);
      }
  }

  /// Uses all that is left of AGraph after a route.
  void UseWhatIsLeft(TGraph& AGraph, bool AKeepsEntries) {
    if (AGraph.Manager)
      for (int P = 0; P < AGraph.Manager->PackageCount(); ++P) {
        TVorlaneAssetsPackage* Package = AGraph.Manager->Packages(P);
        SCOPED_TRACE("package " + Package->DisplayName());
        // Every definition writes and reads back.
        TVorlaneAssetsGroup* Models = Package->GetGroup(0);
        for (int I = 0; Models && I < Models->Count(); ++I)
          if (auto* Asset = dynamic_cast<TVorlaneModelAsset*>(Models->Assets(I)); Asset && Asset->Model()) {
            const std::string Text = Asset->Model()->ToJSON()->ToString();
            std::unique_ptr<TModelDef> Back;
            try {
              Back = ReadModelDefFromJSON(Text);
            } catch (const std::exception& E) {
              ADD_FAILURE() << "the definition of " << Asset->Filename() << " does not read back: " << E.what();
              continue;
            }
            EXPECT_EQ(Joined(DumpModel(*Back)), Joined(DumpModel(*Asset->Model())));
          }
        // The package saves and a fresh manager opens it with what is left.
        const std::string File = Package->GetFilename();
        if (File.empty())
          continue;
        Package->SaveToFile(File);
        const std::vector<std::string> Left = DumpPackage(*Package);
        TVorlaneAssetsManager Fresh(nullptr);
        TVorlaneAssetsPackage* Reopened = nullptr;
        try {
          Reopened = Fresh.LoadPackageFromFile(File);
        } catch (const std::exception& E) {
          ADD_FAILURE() << "the saved package does not open: " << E.what();
          continue;
        }
        const std::vector<std::string> Read = DumpPackage(*Reopened);
        if (AKeepsEntries || !Package->HasArchive()) {
          // What was taken away may come back from its entries; what is left must.
          std::vector<std::string> Missing;
          std::set_difference(Left.begin(), Left.end(), Read.begin(), Read.end(), std::back_inserter(Missing));
          EXPECT_TRUE(Missing.empty()) << "missing after reopening:\n" << Joined(Missing);
        } else {
          EXPECT_EQ(Joined(Read), Joined(Left));
        }
      }
    // Every loaded model stores itself and rebuilds from what it shows.
    for (auto& Model : AGraph.Shown) {
      if (!Model)
        continue;
      Model->UpdateBinaryData();
      try {
        Model->SetSource(Model->GetSource());
      } catch (const std::exception&) {
        // Its source may have gone with the route; the model is then empty.
      }
      Model->UpdateBinaryData();
      TVorlaneAssetsPackage* Package = AGraph.Manager ? AGraph.Manager->GetPackage(Model->GetPackageName()) : nullptr;
      TVorlaneAsset* Source = Package && Package->GetGroup(0)
                                  ? Package->GetGroup(0)->FindAssetByFilename(Model->GetSource(), false)
                                  : nullptr;
      if (auto* Asset = dynamic_cast<TVorlaneModelAsset*>(Source); Asset && Asset->Model() && Model->GetAssetsManager()) {
        EXPECT_EQ(Model->ModelDef(), Asset->Model()) << "a loaded model does not show its package's model again";
      }
    }
  }
};

TEST_F(TLifetimeTest, EveryObjectTakenAwayByEveryRouteLeavesTheRestWhole) {
  std::vector<TObject> Objects;
  {
    TGraph Graph;
    Open(Graph, PathOf("copy.zip"));
    Objects = TWalk(Graph).Found;
  }
  int Routes = 0;
  int Exercised = 0;
  for (const TObject& Object : Objects) {
    if (Object.Twin && !FullGraph())
      continue;
    ++Exercised;
    const bool SubGroup = Object.Kind == TKind::Group && Object.Path.size() > 2;
    for (const TRoute& Route : RoutesFor(Object.Kind, SubGroup)) {
      SCOPED_TRACE(fmt::format("{} {} taken away by {}", kKindNames[int(Object.Kind)], Object.Name, Route.Name));
      ++Routes;
      TGraph Graph;
      Open(Graph, PathOf("copy.zip"));
      try {
        Route.Take(Graph, Object.Path);
      } catch (const std::exception& E) {
        ADD_FAILURE() << "the route failed: " << E.what();
        continue;
      }
      UseWhatIsLeft(Graph, Route.KeepsEntries);
      if (HasFailure())
        return;
    }
  }
  RecordProperty("objects", int(Objects.size()));
  RecordProperty("exercised", Exercised);
  RecordProperty("routes", Routes);
}

} // namespace
} // namespace Vorlane
