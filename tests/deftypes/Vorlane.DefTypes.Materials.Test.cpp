#include "Vorlane.DefTypes.Materials.h"
#include "Vorlane.DefTypes.Model.h"
#include "Vorlane.DefTypes.TestHelpers.h"

#include "Vorlane.Assets.h"
#include "Vorlane.AssetsManager.Archive.h"
#include "Vorlane.AssetsManager.Package.h"

#include "Vorlane.Platform.Graphics.h"

#include "Vorlane.TestSupport.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

namespace Vorlane {
namespace {

using Testing::ParseObject;

TEST(TMaterialDef, RoundTripsEveryKeyInOrder) {
  struct TCase {
    TMaterialDefKind Kind;
    bool HasSwitches;
  } Cases[] = {{TMaterialDefKind::mkPhong, false}, {TMaterialDefKind::mkCustom, true}};
  for (const auto& C : Cases) {
    TModelDef Model, Other;
    Model.SetId("model");
    Other.SetId("model");
    TMaterialDef Material(&Model, "m");
    Material.Kind = C.Kind;
    Material.Diffuse = {0.25f, 0.5f, 0.75f, 1};
    Material.UseOpacity = true;
    Material.Opacity = 0.03f;
    Material.UseLighting = false;
    TMaterialDef Back(&Other);
    const std::string First = Testing::WriteReadWrite(Material, Back);
    EXPECT_EQ(Back.ToJSON()->ToString(), First);
    EXPECT_EQ(First.find("\"ShadingModel\"") != std::string::npos, C.HasSwitches);
    EXPECT_EQ(Back.Opacity, 0.03f);
    // Without the switches in the file, a reader keeps its own (lighting on).
    EXPECT_EQ(Back.UseLighting, !C.HasSwitches);
  }
  TModelDef Model;
  Model.SetId("model");
  TMaterialDef Material(&Model, "m");
  EXPECT_EQ(Material.ToJSON()->ToString(),
            R"({"Type":"Vorlane.DefTypes.TMaterialDef","Id":"m","Model":"model","Kind":0,"UseOpacity":false,)"
            R"("Opacity":1,"DoubleSided":false,"Diffuse":"0.7500 0.7500 0.7500 1.0000",)"
            R"("Ambient":"0.3500 0.3500 0.3500 1.0000","Emissive":"0.0000 0.0000 0.0000 1.0000",)"
            R"("Specular":"0.1500 0.1500 0.1500 1.0000","SpecPow":0.5,"ReflectionColor":"1.0000 1.0000 1.0000 1.0000",)"
            R"("ReflectionPower":0,"UseReflection":false,"RefractionColor":"1.0000 1.0000 1.0000 1.0000",)"
            R"("RefractionPower":0,"UseRefraction":false,"Metallic":1,"Roughness":1,"AO":1,"UseClipping":false,)"
            R"("Clipping":"0.0000 0.0000 0.0000 0.0000","UseAlphaCutoff":false,"AlphaCutoff":0})");
}

TEST(TMaterialDef, ReadsWithPerKeyDefaults) {
  TMaterialDef Material(nullptr);
  Material.Opacity = 0.2f;
  Material.Diffuse = {1, 0, 0, 1};
  Material.FromJSON(nullptr, *ParseObject(R"({"Clipping":"0 1 0 2"})"));
  EXPECT_EQ(Material.Opacity, 1.0f);                        // fixed default
  EXPECT_EQ(Material.Diffuse, (TAlphaColorF{1, 0, 0, 1})); // current value
  EXPECT_TRUE(Material.UseClipping);
  Material.FromJSON(nullptr, *ParseObject(R"({"Clipping":"0 1 0 -1"})"));
  EXPECT_FALSE(Material.UseClipping);
  Material.FromJSON(nullptr, *ParseObject(R"({"Clipping":"0 1 0 2","UseClipping":false})"));
  EXPECT_FALSE(Material.UseClipping);
  EXPECT_THROW(Material.FromJSON(nullptr, *ParseObject(R"({"Kind":11})")), EConvertError);
  EXPECT_THROW(Material.FromJSON(nullptr, *ParseObject(R"({"Textures":{}})")), EInvalidCast);
  Testing::ExpectThrowsWithMessage<Exception>(
      [&] { Material.FromJSON(nullptr, *ParseObject(R"({"Kind":3,"Materials":[{}]})")); },
      "cannot add submaterial to none layered material - set \"<TMaterialDef>.Kind\" at first to "
      "\"TMaterialDefKind.Layered\"");
}

TEST(TMaterialDef, LayeredSubMaterialsHaveOneOwnerAndReadBack) {
  TModelDef Model;
  auto* Layered = Model.AddMaterial("layered", std::make_unique<TMaterialDef>(&Model, "layered"));
  Layered->Kind = TMaterialDefKind::mkLayered;
  Layered->AddLayeredMaterial(std::make_unique<TMaterialDef>(&Model, "inner"));
  Model.RegisterMaterial(Layered->Materials()->front().get());
  EXPECT_EQ(Model.FindMaterialById("inner"), Layered->Materials()->front().get());
  // Written once, inside its parent, so the model reads back without a duplicate id.
  const std::string Text = Model.ToJSON()->ToString();
  const auto Back = ReadModelDefFromJSON(Text);
  ASSERT_NE(Back->FindMaterialById("inner"), nullptr);
  EXPECT_EQ(Back->MaterialCount(), 1);
  EXPECT_EQ(Back->ToJSON()->ToString(), Text);

  // A mesh showing a sub-material lets go of it when the sub-materials are cleared:
  // the next write must not read the freed material.
  auto Mesh = std::make_unique<TMeshDef>(&Model);
  Mesh->SetMaterialReference(Model.FindMaterialById("inner"));
  TMeshDef* Shown = Mesh.get();
  Model.AddMesh(std::move(Mesh));
  Layered->ClearLayeredMaterials();
  EXPECT_EQ(Shown->Material()->Reference(), nullptr);
  EXPECT_EQ(Model.ToJSON()->ToString().find(R"("Reference":"inner")"), std::string::npos);
}

// A layered material handed to one of its own layers, at any depth, would own itself:
// nothing could free the two and the next write would recurse without end. The step is
// refused with the loop's wording, the model keeps its text, and the refused material
// goes with the call.
TEST(TMaterialDef, ALayeredMaterialHandedToItsOwnLayerIsRefused) {
  for (const int Depth : {1, 3}) {
    SCOPED_TRACE(Depth);
    TModelDef Model;
    Model.SetId("m");
    Model.AddMaterial("paint", std::make_unique<TMaterialDef>(&Model, "paint"));
    const std::string Before = Model.ToJSON()->ToString();
    auto Top = std::make_unique<TMaterialDef>(&Model, "top");
    TMaterialDef* Coat = Top.get();
    for (int I = 0; I < Depth; ++I) {
      Coat->Kind = TMaterialDefKind::mkLayered;
      Coat = Coat->AddLayeredMaterial(std::make_unique<TMaterialDef>(&Model, "coat" + std::to_string(I)));
    }
    Coat->Kind = TMaterialDefKind::mkLayered;
    try {
      Coat->AddLayeredMaterial(std::move(Top));
      ADD_FAILURE() << "the material was placed below itself";
    } catch (const Exception& E) {
      EXPECT_NE(std::string(E.what()).find("TMaterialDef \"top\" cannot be placed below TMaterialDef \"coat" +
                                           std::to_string(Depth - 1) + "\": it would stand below itself"),
                std::string::npos)
          << E.what();
    }
    EXPECT_EQ(Model.ToJSON()->ToString(), Before);
  }
}

// A material made for a model but kept by its caller may outlive the model: it lets
// go of it, so freeing it afterwards does not reach the freed model.
TEST(TMaterialDef, KeptMaterialOutlivesItsModel) {
  auto Model = std::make_unique<TModelDef>();
  auto Kept = std::make_unique<TMaterialDef>(Model.get(), "kept");
  TMaterialDef* Owned = Model->AddMaterial("owned", std::make_unique<TMaterialDef>(Model.get(), "owned"));
  ASSERT_EQ(Model->FindMaterialById("owned"), Owned);
  Model.reset();
  EXPECT_EQ(Kept->GetModel(), nullptr);
  EXPECT_NE(Kept->ToJSON()->ToString().find(R"("Model":"")"), std::string::npos);
  Kept.reset();
}

// A mesh may show a material the model does not hold: one of a material library (another
// model), one made without any model, or a layer of a material handed over without a
// model. Whoever frees it, the mesh keeps only the id: it writes and shows no freed
// material.
TEST(TMaterialRefDef, AMaterialFreedOutsideTheModelLeavesTheMeshItsIdOnly) {
  struct TCase {
    const char* Name;
    // Makes the material the mesh shows and returns what frees it.
    std::function<std::function<void()>(TModelDef& AModel, TMeshDef& AMesh)> Show;
  };
  const TCase Cases[] = {
      {"material of a library model",
       [](TModelDef&, TMeshDef& AMesh) -> std::function<void()> {
         auto Library = std::make_shared<std::unique_ptr<TModelDef>>(std::make_unique<TModelDef>());
         TModelDef& L = **Library;
         AMesh.SetMaterialReference(L.AddMaterial("brass", std::make_unique<TMaterialDef>(&L, "brass")));
         return [Library] { Library->reset(); };
       }},
      {"material made without a model",
       [](TModelDef&, TMeshDef& AMesh) -> std::function<void()> {
         auto Loose = std::make_shared<std::unique_ptr<TMaterialDef>>(std::make_unique<TMaterialDef>(nullptr, "brass"));
         AMesh.SetMaterialReference(Loose->get());
         return [Loose] { Loose->reset(); };
       }},
      {"registered layer of a material added without a model",
       [](TModelDef& AModel, TMeshDef& AMesh) -> std::function<void()> {
         auto Parent = std::make_unique<TMaterialDef>(nullptr, "coats");
         Parent->Kind = TMaterialDefKind::mkLayered;
         TMaterialDef* Layer = Parent->AddLayeredMaterial(std::make_unique<TMaterialDef>(nullptr, "brass"));
         TMaterialDef* Held = AModel.AddMaterial("coats", std::move(Parent));
         AModel.RegisterMaterial(Layer);
         AMesh.SetMaterialReference(Layer);
         return [Held] { Held->ClearLayeredMaterials(); };
       }},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TModelDef Model;
    Model.SetId("m");
    auto* Mesh = static_cast<TMeshDef*>(Model.Child(Model.AddChild(std::make_unique<TMeshDef>(&Model))));
    Mesh->SetId("mesh");
    const std::function<void()> Free = C.Show(Model, *Mesh);
    ASSERT_EQ(Mesh->Material()->ToJSON()->ToString(),
              R"({"Type":"Vorlane.DefTypes.TMaterialRefDef","Id":"brass","Reference":"brass"})");
    Free();
    EXPECT_EQ(Mesh->Material()->Reference(), nullptr);
    EXPECT_EQ(Mesh->Material()->ToJSON()->ToString(), R"({"Type":"Vorlane.DefTypes.TMaterialRefDef","Id":"brass"})");
    const std::string Text = Model.ToJSON()->ToString();
    EXPECT_NE(Text.find(R"("Material":"brass")"), std::string::npos);
    EXPECT_EQ(ReadModelDefFromJSON(Text)->ToJSON()->ToString(), Text);
  }
}

// A material handed to a model belongs to it from then on, whatever model it was made
// for: it names that model, and its layers leave the model's map when they go.
TEST(TModelDef, AddMaterialAdoptsAMaterialMadeForAnotherModelOrNone) {
  TModelDef Model;
  Model.SetId("m");
  auto Draft = std::make_unique<TModelDef>();
  Draft->SetId("draft");
  TMaterialDef* Made = Model.AddMaterial("made", std::make_unique<TMaterialDef>(Draft.get(), "made"));
  TMaterialDef* Loose = Model.AddMaterial("loose", std::make_unique<TMaterialDef>(nullptr, "loose"));
  Draft.reset();
  for (TMaterialDef* Material : {Made, Loose}) {
    EXPECT_EQ(Material->GetModel(), &Model);
    EXPECT_NE(Material->ToJSON()->ToString().find(R"("Model":"m")"), std::string::npos);
  }
  Loose->Kind = TMaterialDefKind::mkLayered;
  Model.RegisterMaterial(Loose->AddLayeredMaterial(std::make_unique<TMaterialDef>(nullptr, "coat")));
  Loose->ClearLayeredMaterials();
  EXPECT_EQ(Model.FindMaterialById("coat"), nullptr);
}

TEST(TTextureDef, ReadsFlippingWrapsAndAssetType) {
  TMaterialDef Material(nullptr);
  TTextureDef Texture(&Material, TColorChannelDef::Diffuse, nullptr, false);
  EXPECT_EQ(Texture.ToJSON()->ToString(),
            R"({"Type":"Vorlane.DefTypes.TTextureDef","Id":"","Channel":0,"Flipping":"Vertical",)"
            R"("WrapS":"repeat","WrapT":"repeat","Asset":null})");
  Texture.FromJSON(nullptr, *ParseObject(R"({"Channel":4,"WrapS":"Mirrored_Repeat","WrapT":"wrap"})"));
  EXPECT_EQ(Texture.Channel(), TColorChannelDef::Normal);
  EXPECT_TRUE(Texture.Flipping().ToBits() == 0);
  EXPECT_EQ(Texture.WrapS(), TVorlaneTextureWrap::MirroredRepeat);
  EXPECT_EQ(Texture.WrapT(), TVorlaneTextureWrap::ClampToEdge);
  Testing::ExpectThrowsWithMessage<Exception>(
      [&] { Texture.FromJSON(nullptr, *ParseObject(R"({"Asset":{"Id":"x"}})")); }, "failed to load asset - type not set");
  Testing::ExpectThrowsWithMessage<Exception>(
      [&] { Texture.FromJSON(nullptr, *ParseObject(R"({"Asset":{"Type":"TOther"}})")); },
      "TextureDef contains a not compatible asset: TOther");
  TTextureDef Orphan(nullptr, TColorChannelDef::Diffuse, nullptr, false);
  Testing::ExpectThrowsWithMessage<Exception>(
      [&] { Orphan.FromJSON(nullptr, *ParseObject(R"({"Asset":{"Type":"TVorlaneTextureAsset"}})")); },
      "failed to get package - material of TTextureDef not assigned");
}

TEST(TTextureDef, SharesOneAssetPerImageAndResolvesAgainstTheModelFolder) {
  TModelDef Model;
  Model.SetFilename("/models/car/car.n3m");
  const std::string Json = R"({"Type":"Vorlane.DefTypes.TMaterialDef","Id":"m","Textures":[)"
                           R"({"Asset":{"Type":"TVorlaneTextureAsset","Id":"{00000000-0000-0000-0000-000000000001}",)"
                           R"("Filename":"tex%2Fwood.png"}},)"
                           R"({"Channel":1,"Asset":{"Type":"TVorlaneTextureAsset","Id":"{00000000-0000-0000-0000-000000000002}",)"
                           R"("Filename":"tex%2Fwood.png"}}]})";
  auto Material = std::make_unique<TMaterialDef>(&Model);
  Material->FromJSON(&Model, *ParseObject(Json));
  const auto& Textures = *Material->Textures();
  ASSERT_EQ(Textures.size(), 2u);
  EXPECT_TRUE(Textures[0]->IsAssetOwner());
  EXPECT_FALSE(Textures[1]->IsAssetOwner());
  EXPECT_EQ(Textures[0]->GetAssetRef(), Textures[1]->GetAssetRef());
  EXPECT_EQ(Model.TextureAssets().size(), 1u);
  EXPECT_EQ(Textures[0]->GetAssetRef()->OriginalFilename(), "/models/car/tex/wood.png");
  Model.AddMaterial("m", std::move(Material));
}

// In a package, a texture asset is shared by id; an image path written on another
// machine is looked for beside the model, and only files there are taken in.
TEST(TTextureDef, InAPackageFindsAnImageWrittenElsewhereBesideTheModel) {
  const auto Folder =
      std::filesystem::temp_directory_path() / ("vorlane-package-textures-" + std::to_string(::getpid()));
  std::filesystem::create_directories(Folder);
  std::filesystem::copy_file(Testing::TestDataPath("platform/rgba2x2.png"), Folder / "wood.png",
                             std::filesystem::copy_options::overwrite_existing);
  {
    TVorlaneAssetsManager Manager(nullptr);
    TVorlaneAssetsPackage* Package = Manager.AddEmptyPackage("models");
    TModelDef Model(nullptr, Package);
    Model.SetFilename((Folder / "car.n3m").string());
    const std::string Wood = R"({"Type":"TVorlaneTextureAsset","Id":"{00000000-0000-0000-0000-000000000001}",)"
                             R"("Filename":"C%3A%5CUsers%5Cbob%5Cwood.png"})";
    const std::string Json = R"({"Id":"m","Textures":[{"Asset":)" + Wood + R"(},{"Channel":1,"Asset":)" + Wood +
                             R"(},{"Channel":2,"Asset":{"Type":"TVorlaneTextureAsset",)"
                             R"("Id":"{00000000-0000-0000-0000-000000000002}","Filename":"missing.png"}}]})";
    auto Owned = std::make_unique<TMaterialDef>(&Model);
    TMaterialDef* Material = Owned.get();
    Material->FromJSON(&Model, *ParseObject(Json));
    Model.AddMaterial("m", std::move(Owned));
    const auto& Textures = *Material->Textures();
    ASSERT_EQ(Textures.size(), 3u);
    TVorlaneTextureAsset* Asset = Textures[0]->GetAssetRef();
    ASSERT_NE(Asset, nullptr);
    EXPECT_EQ(Textures[1]->GetAssetRef(), Asset);
    EXPECT_EQ(Package->GetGroup(1)->Count(), 2);
    EXPECT_EQ(Asset->OriginalFilename(), (Folder / "wood.png").string());
    const auto Bitmap = Asset->GetBitmap();
    ASSERT_TRUE(Bitmap);
    EXPECT_EQ(Bitmap->Width(), 2);
    EXPECT_EQ(Textures[2]->GetAssetRef()->OriginalFilename(), (Folder / "missing.png").string());
  }
  std::filesystem::remove_all(Folder);
}

// An asset a texture definition owns is freed once: by the model, or by the definition
// itself when there is no model (the leak checker sees any other outcome).
TEST(TTextureDef, OwnedAssetsAreFreedByTheModelOrTheDefinition) {
  {
    TModelDef Model;
    TMaterialDef* Material = Model.AddMaterial("m", std::make_unique<TMaterialDef>(&Model, "m"));
    TVorlaneTextureAsset* Asset = std::make_unique<TVorlaneTextureAsset>().release();
    Asset->SetFilename("wood.png");
    Material->AddTexture(TColorChannelDef::Diffuse, Asset, true);
    EXPECT_TRUE(Asset->IsStandalone());
    EXPECT_EQ(Model.TextureAssets().size(), 1u);
    Material->AddTexture(TColorChannelDef::Normal, Asset, true); // taken once only
  }
  {
    // Without a model, one owned asset on two channels of a material is still freed once.
    TMaterialDef Material(nullptr, "m");
    TVorlaneTextureAsset* Asset = std::make_unique<TVorlaneTextureAsset>().release();
    Material.AddTexture(TColorChannelDef::Diffuse, Asset, true);
    Material.AddTexture(TColorChannelDef::Normal, Asset, true);
    EXPECT_EQ(Material.GetTexture(TColorChannelDef::Normal)->GetAssetRef(), Asset);
  }
  {
    // A texture made alone hands the asset it owned to the model of the material that
    // takes it; one made for another material leaves the asset with that material and
    // only shows it until it goes.
    TModelDef Model;
    TMaterialDef* Material = Model.AddMaterial("m", std::make_unique<TMaterialDef>(&Model, "m"));
    TVorlaneTextureAsset* Alone = std::make_unique<TVorlaneTextureAsset>().release();
    TTextureDef* Moved =
        Material->AddTexture(std::make_unique<TTextureDef>(nullptr, TColorChannelDef::Diffuse, Alone, true));
    EXPECT_EQ(Model.TextureAssets(), std::vector<TVorlaneTextureAsset*>{Alone});
    EXPECT_TRUE(Alone->IsStandalone());
    auto Draft = std::make_unique<TMaterialDef>(nullptr, "draft");
    TVorlaneTextureAsset* Kept = std::make_unique<TVorlaneTextureAsset>().release();
    TTextureDef* Shown = Material->AddTexture(
        std::make_unique<TTextureDef>(Draft.get(), TColorChannelDef::Normal, Kept, true));
    EXPECT_FALSE(Shown->IsAssetOwner());
    Draft.reset();
    EXPECT_EQ(Shown->GetAssetRef(), nullptr);
    EXPECT_EQ(Moved->GetAssetRef(), Alone);
    EXPECT_EQ(ReadModelDefFromJSON(Model.ToJSON()->ToString())->ToJSON()->ToString(), Model.ToJSON()->ToString());
  }
  TMaterialDef Loose(nullptr);
  TTextureDef* Read = Loose.AddTexture(TColorChannelDef::Diffuse, nullptr, false);
  Read->FromJSON(nullptr, *ParseObject(R"({"Asset":{"Type":"TVorlaneTextureAsset",)"
                                       R"("Id":"{00000000-0000-0000-0000-000000000003}","Filename":"wood.png"}})"));
  ASSERT_NE(Read->GetAssetRef(), nullptr);
  EXPECT_TRUE(Read->IsAssetOwner());
  EXPECT_EQ(Read->GetAssetRef()->OriginalFilename(), "wood.png");
}

TEST(TTextureDef, FlipsTheSharedBitmapOnlyWhenTheWantedFlipChanges) {
  TVorlaneTextureAsset Asset;
  Asset.ImportFromFile(Testing::TestDataPath("platform/rgba2x2.png"), TVorlaneAssetImportFlags{TVorlaneAssetImportFlag::Caching});
  const auto Bitmap = Asset.GetBitmap();
  ASSERT_TRUE(Bitmap && !Bitmap->IsEmpty());
  const std::uint32_t TopLeft = Bitmap->GetPixel(0, 0);
  const std::uint32_t BottomLeft = Bitmap->GetPixel(0, 1);
  TTextureDef Texture(nullptr, TColorChannelDef::Diffuse, &Asset, false);
  EXPECT_EQ(Texture.GetAssetBitmapInstance(false).get(), Bitmap.get());
  EXPECT_EQ(Bitmap->GetPixel(0, 0), BottomLeft);
  (void)Texture.GetAssetBitmapInstance(false);
  EXPECT_EQ(Bitmap->GetPixel(0, 0), BottomLeft); // flipped once, not back and forth
  Texture.SetFlipping({});
  (void)Texture.GetAssetBitmapInstance(false);
  EXPECT_EQ(Bitmap->GetPixel(0, 0), TopLeft);
  const auto Clone = Texture.GetAssetBitmapInstance(true);
  EXPECT_NE(Clone.get(), Bitmap.get());
  EXPECT_EQ(Clone->GetPixel(0, 1), BottomLeft);

  // A second definition on the same asset (two materials of a package's model) finds
  // the bitmap flipped as it wants it already: it must not flip it back.
  Texture.SetFlipping({TTextureFlipping::Vertical});
  (void)Texture.GetAssetBitmapInstance(false);
  TTextureDef Other(nullptr, TColorChannelDef::Diffuse, &Asset, false);
  EXPECT_EQ(Other.GetAssetBitmapInstance(false)->GetPixel(0, 0), BottomLeft);
  EXPECT_EQ(Texture.GetAssetBitmapInstance(false)->GetPixel(0, 0), BottomLeft);
}

TEST(TMaterialRefDef, ResolvesLateOrStaysEmpty) {
  TModelDef Model;
  Model.AddMaterial("red", std::make_unique<TMaterialDef>(&Model, "red"));
  TMaterialRefDef Ref;
  Ref.SetId("red");
  EXPECT_EQ(Ref.ToJSON()->ToString(), R"({"Type":"Vorlane.DefTypes.TMaterialRefDef","Id":"red"})");
  EXPECT_TRUE(Ref.LateResolveFromJSON(&Model, TJSONObject()));
  EXPECT_EQ(Ref.Reference(), Model.FindMaterialById("red"));
  EXPECT_NE(Ref.ToJSON()->ToString().find(R"("Reference":"red")"), std::string::npos);
  TMaterialRefDef Missing;
  Missing.SetId("blue");
  Missing.LateResolveFromJSON(&Model, TJSONObject());
  EXPECT_EQ(Missing.Reference(), nullptr);
  EXPECT_THROW(Model.AddMaterial("red", std::make_unique<TMaterialDef>(&Model, "red")), EListError);
}

TEST(TVorlaneTextureAsset, WritesAndReadsItsNames) {
  TVorlaneTextureAsset Asset;
  Asset.ImportFromStream("C:\\models\\a b.png", nullptr, {});
  const std::string Text = Asset.ToJSON()->ToString();
  EXPECT_NE(Text.find(R"("Type":"Vorlane.AssetsManager.TVorlaneTextureAsset")"), std::string::npos);
  // The descriptor names the file only: a path on the writer's machine means nothing elsewhere.
  EXPECT_NE(Text.find(R"("Version":"1.3","Filename":"a+b.png","Extension":".png","OriginalFilename":"a+b.png")"),
            std::string::npos);
  TVorlaneTextureAsset Back;
  Back.FromJSON(*ParseObject(Text));
  EXPECT_EQ(Back.Id(), Asset.Id());
  EXPECT_EQ(Back.OriginalFilename(), "a b.png");
  Testing::ExpectThrowsWithMessage<EVorlaneAssetsException>([&] { Back.FromJSON(TJSONObject()); },
                                                            "failed to load asset - id not set");
  Testing::ExpectThrowsWithMessage<EVorlaneAssetsException>([&] { Back.ImportFromCachedBitmap("", nullptr); },
                                                            "AssetsManager.TextureAsset - filename empty");
}

} // namespace
} // namespace Vorlane
