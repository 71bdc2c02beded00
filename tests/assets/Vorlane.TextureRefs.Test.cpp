// A texture definition refers to a texture asset that someone else frees: the model
// that adopted it, or the group that holds it in a package. Whoever frees the asset,
// the definitions (and the model's list of texture assets) forget it, so what is
// written afterwards is whole and reads back.

#include "Vorlane.AssetsManager.Archive.h"
#include "Vorlane.AssetsManager.ModelAsset.h"
#include "Vorlane.AssetsManager.Package.h"
#include "Vorlane.AssetsManager.TextureAsset.h"
#include "Vorlane.AssetsTestSupport.h"
#include "Vorlane.DefTypes.Materials.h"
#include "Vorlane.DefTypes.Model.h"
#include "Vorlane.Model.h"
#include "Vorlane.ModelTestSupport.h"

#include "Vorlane.Platform.Json.h"
#include "Vorlane.ScratchDir.h"
#include "Vorlane.TestSupport.h"
#include "Vorlane.ZipTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace Vorlane {
namespace {

namespace fs = std::filesystem;

std::unique_ptr<TJSONObject> ParseObject(std::string_view AText) {
  auto Value = TJSONObject::ParseJSONValue(AText);
  if (!Value || !Value->IsObject())
    return nullptr;
  return std::unique_ptr<TJSONObject>(static_cast<TJSONObject*>(Value.release()));
}

std::size_t Occurrences(const std::string& AText, const std::string& AWhat) {
  std::size_t Count = 0;
  for (std::size_t Pos = AText.find(AWhat); Pos != std::string::npos; Pos = AText.find(AWhat, Pos + 1))
    ++Count;
  return Count;
}

// A material made for a model but kept by its caller outlives the model; the assets
// of its textures were the model's (adopted when read, taken over when handed to an
// owning texture, shared by a second texture) and go with it.
TEST(TTextureRefs, AKeptMaterialsTexturesForgetTheAssetsTheirModelFreed) {
  auto Model = std::make_unique<TModelDef>();
  Model->SetFilename("/models/car/car.n3m");
  auto Kept = std::make_unique<TMaterialDef>(Model.get(), "kept");
  const auto Json = ParseObject(
      R"({"Type":"Vorlane.DefTypes.TMaterialDef","Id":"kept","Textures":[)"
      R"({"Asset":{"Type":"TVorlaneTextureAsset","Id":"{00000000-0000-0000-0000-000000000001}","Filename":"wood.png"}},)"
      R"({"Channel":1,"Asset":{"Type":"TVorlaneTextureAsset","Id":"{00000000-0000-0000-0000-000000000002}",)"
      R"("Filename":"wood.png"}}]})");
  ASSERT_NE(Json, nullptr);
  Kept->FromJSON(Model.get(), *Json);
  auto Handed = std::make_unique<TVorlaneTextureAsset>(nullptr);
  Handed->ImportFromStream("stone.png", nullptr, {});
  Kept->AddTexture(TColorChannelDef::Normal, Handed.release(), true);
  const auto& Textures = *Kept->Textures();
  ASSERT_EQ(Textures.size(), 3u);
  ASSERT_EQ(Textures[0]->GetAssetRef(), Textures[1]->GetAssetRef());
  ASSERT_NE(Textures[2]->GetAssetRef(), nullptr);

  Model.reset();
  for (const auto& Texture : Textures) {
    EXPECT_EQ(Texture->GetAssetRef(), nullptr);
    EXPECT_EQ(Texture->GetAssetBitmapInstance(false), nullptr);
  }
  const std::string Text = Kept->ToJSON()->ToString();
  EXPECT_EQ(Occurrences(Text, R"("Asset":null)"), 3u) << Text;
  // What it wrote reads back into another model.
  TModelDef Other;
  auto Back = std::make_unique<TMaterialDef>(&Other, "kept");
  Back->FromJSON(&Other, *ParseObject(Text));
  EXPECT_EQ(Back->Textures()->size(), 3u);
  Kept.reset();
}

// A packaged model whose texture lies in its model asset's TEXTURE sub-group; the
// model is shown by a loaded model too.
class TPackagedTextureTest : public Testing::TScratchDirTest {
protected:
  TPackagedTextureTest() : TScratchDirTest("texture-refs") {}

  void SetUp() override {
    TScratchDirTest::SetUp();
    fs::create_directories(FDir / "car");
    fs::copy_file(Testing::TestDataPath("platform/rgba2x2.png"), FDir / "car" / "wood.png");
    const std::string Json =
        R"({"Id":"car","Materials":[{"Type":"Vorlane.DefTypes.TMaterialDef","Id":"m","Textures":[)"
        R"({"Asset":{"Type":"TVorlaneTextureAsset","Id":"{00000000-0000-0000-0000-0000000000A1}",)"
        R"("Filename":"wood.png"}}]}],)"
        R"("Children":[{"Type":"Vorlane.DefTypes.TMeshDef","Id":"body","Material":"m"}]})";
    TBytes Bytes = Testing::N3MBytes(TModelDef(), TVorlaneN3MFormat::JSONFormat);
    Bytes.resize(32);
    Bytes.insert(Bytes.end(), Json.begin(), Json.end());
    std::ofstream(PathOf("car/car.n3m"), std::ios::binary)
        .write(reinterpret_cast<const char*>(Bytes.data()), std::streamsize(Bytes.size()));
  }

  /// The package "p" in AManager with car.n3m imported, and its model asset.
  TVorlaneModelAsset* Import(TVorlaneAssetsManager& AManager) {
    TVorlaneAssetsPackage* Package = AManager.AddEmptyPackage("p");
    Package->LoadFromFile(PathOf("p.zip"));
    return dynamic_cast<TVorlaneModelAsset*>(Package->GetAssetFromFile(0, PathOf("car/car.n3m")));
  }
};

TEST_F(TPackagedTextureTest, ATextureTakenOutOfItsModelAssetIsForgottenAndThePackageReopens) {
  const struct {
    const char* Route;
    void (*Take)(TVorlaneModelAsset&);
  } Routes[] = {
      {"ClearSubGroup", [](TVorlaneModelAsset& A) { A.ClearSubGroup(1); }},
      {"RemoveSubGroup", [](TVorlaneModelAsset& A) { A.RemoveSubGroup("TEXTURE"); }},
      {"RemoveAsset", [](TVorlaneModelAsset& A) {
         TVorlaneAssetsGroup* Group = A.GetSubGroup(1);
         Group->RemoveAsset(Group->Assets(0)->Id());
       }},
  };
  for (const auto& Route : Routes) {
    SCOPED_TRACE(Route.Route);
    fs::remove(PathOf("p.zip"));
    {
      TVorlaneAssetsManager Manager(nullptr);
      TVorlaneModelAsset* Asset = Import(Manager);
      ASSERT_TRUE(Asset && Asset->Model());
      ASSERT_EQ(Asset->GetSubGroup(1)->Count(), 1);
      TModelDef* Def = Asset->Model();
      TTextureDef* Texture = Def->FindMaterialById("m")->GetTexture(TColorChannelDef::Diffuse);
      ASSERT_EQ(Texture->GetAssetRef(), Asset->GetSubGroup(1)->Assets(0));
      auto Shown = Create<TVorlaneModel>(nullptr);
      Shown->SetAssetsManager(&Manager);
      Shown->SetPackageName("p");
      Shown->SetSource("car.n3m");
      ASSERT_EQ(Shown->ModelDef(), Def);

      Route.Take(*Asset);
      EXPECT_EQ(Texture->GetAssetRef(), nullptr);
      EXPECT_TRUE(Def->TextureAssets().empty());
      // The loaded model keeps its bytes and the pictures of what is left.
      Shown->UpdateBinaryData();
      EXPECT_EQ(Shown->TextureCache()->Count(), 0);
      Asset->Group()->GetPackage()->SaveToFile(PathOf("p.zip"));
    }
    TVorlaneAssetsManager Fresh(nullptr);
    TVorlaneAssetsPackage* Reopened = nullptr;
    ASSERT_NO_THROW(Reopened = Fresh.LoadPackageFromFile(PathOf("p.zip")));
    ASSERT_EQ(Reopened->GetGroup(0)->Count(), 1);
    auto* Back = dynamic_cast<TVorlaneModelAsset*>(Reopened->GetGroup(0)->Assets(0));
    ASSERT_TRUE(Back && Back->Model());
    EXPECT_NE(Back->Model()->FindChildById("body", false), nullptr);
    const TMaterialDef* Material = Back->Model()->FindMaterialById("m");
    ASSERT_NE(Material, nullptr);
    EXPECT_EQ(Material->GetTexture(TColorChannelDef::Diffuse)->GetAssetRef(), nullptr);
  }
}

// Pictures cleared from a model asset with their archive entries stay gone: opening
// the package, also from a read-only file, writes nothing and brings none back, as
// the clear left it and after a save.
TEST_F(TPackagedTextureTest, PicturesClearedFromAModelAreNotBroughtBackByOpening) {
  for (const bool Saved : {false, true}) {
    SCOPED_TRACE(Saved ? "saved after the clear" : "as the clear left it");
    fs::remove(PathOf("p.zip"));
    {
      TVorlaneAssetsManager Manager(nullptr);
      TVorlaneModelAsset* Asset = Import(Manager);
      ASSERT_TRUE(Asset && Asset->Model());
      Asset->Group()->GetPackage()->SaveToFile(PathOf("p.zip"));
      ASSERT_EQ(Asset->GetSubGroup(1)->Count(), 1);
      Asset->GetSubGroup(1)->Clear(true);
      EXPECT_EQ(Asset->Model()->FindMaterialById("m")->GetTexture(TColorChannelDef::Diffuse)->GetAssetRef(), nullptr);
      if (Saved)
        Asset->Group()->GetPackage()->SaveToFile(PathOf("p.zip"));
    }
    fs::permissions(PathOf("p.zip"), fs::perms::owner_read | fs::perms::group_read);
    const TBytes Before = Testing::FileBytes(PathOf("p.zip"));
    for (int Open = 0; Open < 2; ++Open) {
      TVorlaneAssetsManager Fresh(nullptr);
      TVorlaneAssetsPackage* Reopened = nullptr;
      ASSERT_NO_THROW(Reopened = Fresh.LoadPackageFromFile(PathOf("p.zip")));
      ASSERT_EQ(Reopened->GetGroup(0)->Count(), 1);
      auto* Back = dynamic_cast<TVorlaneModelAsset*>(Reopened->GetGroup(0)->Assets(0));
      ASSERT_TRUE(Back && Back->Model());
      const TTextureDef* Texture = Back->Model()->FindMaterialById("m")->GetTexture(TColorChannelDef::Diffuse);
      ASSERT_NE(Texture, nullptr);
      EXPECT_EQ(Texture->GetAssetRef(), nullptr);
      EXPECT_TRUE(!Back->GetSubGroup(1) || Back->GetSubGroup(1)->Count() == 0);
      EXPECT_EQ(Reopened->GetArchive()->CommitCount(), 0);
    }
    EXPECT_EQ(Testing::FileBytes(PathOf("p.zip")), Before);
    fs::remove(PathOf("p.zip"));
  }
}

// A package's texture belongs to its group even when a caller hands it to a texture
// as the texture's own: the model does not take it over, so it is freed once.
TEST_F(TPackagedTextureTest, ATextureHandedAGroupsAssetAsItsOwnLeavesItToTheGroup) {
  TVorlaneAssetsManager Manager(nullptr);
  TVorlaneModelAsset* Asset = Import(Manager);
  ASSERT_TRUE(Asset && Asset->Model());
  auto* Wood = dynamic_cast<TVorlaneTextureAsset*>(Asset->GetSubGroup(1)->Assets(0));
  ASSERT_NE(Wood, nullptr);
  TTextureDef* Texture =
      Asset->Model()->FindMaterialById("m")->AddTexture(TColorChannelDef::Emissive, Wood, true);
  EXPECT_FALSE(Texture->IsAssetOwner());
  EXPECT_FALSE(Wood->IsStandalone());
  // The definition goes first (replaced), then the group with the texture.
  Asset->SetModel(Testing::PlateModel().release());
  Manager.RemovePackage("p");
}

} // namespace
} // namespace Vorlane
