// The material variants, the layered material and the factory without a GPU.

#include "Vorlane.Assets.h"
#include "Vorlane.DefTypes.Model.h"
#include "Vorlane.Material.Layered.h"
#include "Vorlane.Material.Variants.h"
#include "Vorlane.Material.h"

#include "Vorlane.TestSupport.h"

#include <gtest/gtest.h>

#include <string>

using namespace Vorlane;

namespace {

// New creates each source with FOwner as its owner, and that owner lives for the whole test.
class VariantTest : public ::testing::Test {
protected:
  std::unique_ptr<TComponent> FOwner = std::make_unique<TComponent>(nullptr);
  template <class T>
  T* New() {
    return CreateOwned<T>(FOwner.get());
  }
  // Lists pool entry names in pool order, so tests can check which slot comes first or last.
  static std::vector<std::string> Names(const TVorlaneDefaultMaterialSource& ASource) {
    std::vector<std::string> Result;
    for (const auto& Entry : *ASource.Bitmaps()) Result.push_back(Entry->Name());
    return Result;
  }
};

} // namespace

// Each variant's constructor fixes its shading model and defaults. For example, Lambert has
// shininess 32, specular off and neither PHONG nor BLINNPHONG defined, while Phong and Blinn start
// at 50.
TEST_F(VariantTest, ConstructorsFixModelsAndSwitches) {
  auto* Lambert = New<TVorlaneLambertMaterialSource>();
  EXPECT_EQ(Lambert->ShadingModel(), TVorlaneShadingModel::smLambert);
  EXPECT_FALSE(Lambert->UseSpecular());
  EXPECT_TRUE(Lambert->UseTexture0());
  EXPECT_FALSE(Lambert->DefaultMaterial()->FragmentShaderNode()->Defined("PHONG"));
  EXPECT_FALSE(Lambert->DefaultMaterial()->FragmentShaderNode()->Defined("BLINNPHONG"));
  EXPECT_EQ(Lambert->Shininess(), 32);
  EXPECT_EQ(New<TVorlanePhongMaterialSource>()->Shininess(), 50);
  EXPECT_EQ(New<TVorlaneBlinnMaterialSource>()->Shininess(), 50);

  auto* PBR = New<TVorlanePBRMaterialSource>();
  auto& Material = static_cast<TVorlanePBRMaterial&>(*PBR->DefaultMaterial());
  EXPECT_FLOAT_EQ(PBR->NormalIntensity(), 0.1f);
  EXPECT_EQ(PBR->ShadingModel(), TVorlaneShadingModel::smPBR);
  EXPECT_TRUE(Material.UseParallaxOcclusion());
  EXPECT_TRUE(Material.ParallaxDiscardEdges());
  EXPECT_FLOAT_EQ(PBR->AmbientF().R, 0.03f);
  EXPECT_FLOAT_EQ(PBR->Displacement().W, 0.5f);
  EXPECT_FLOAT_EQ(PBR->Displacement().X, 0.05f);
  // Turning parallax off removes the POM define from the vertex node but leaves
  // ParallaxDiscardEdges true, so the two settings are independent.
  PBR->SetUseParallaxOcclusion(false);
  EXPECT_FALSE(Material.VertexShaderNode()->Defined("POM"));
  EXPECT_TRUE(Material.ParallaxDiscardEdges());
  EXPECT_FLOAT_EQ(New<TVorlanePOMMaterialSource>()->NormalIntensity(), 1);
}

// Switching texturing on does not reach the vertex-colour fragment text: it still has no _Texture0
// and no USE_TEXTURE define.
TEST_F(VariantTest, VertexColourDefinesHoldInEveryBuild) {
  auto* Source = New<TVorlaneVertexColorMaterialSource>();
  auto& Material = *Source->DefaultMaterial();
  Source->SetUseTexturing(true);
  // The shader code is a byte container, so it is copied into a std::string to search it with
  // find.
  const std::string Text(Material.FragmentShaderSource().Code.begin(), Material.FragmentShaderSource().Code.end());
  // The fixed defines went in before this build's text: vertex colours and no texturing.
  EXPECT_NE(Text.find("vars.v_Color0"), std::string::npos);
  EXPECT_EQ(Text.find("_Texture0"), std::string::npos);
  EXPECT_FALSE(Material.FragmentShaderNode()->Defined("USE_TEXTURE"));
}

// The bump source puts SpecularMapTexture first. Once that slot is removed, its accessor throws
// with the class and getter name, unless the source is designing, when it returns null.
TEST_F(VariantTest, SlotsAndAccessors) {
  auto* Bump = New<TVorlaneBumpMapMaterialSource>();
  EXPECT_EQ(Names(*Bump).front(), "SpecularMapTexture");
  EXPECT_NE(Bump->SpecularMap(), nullptr);
  Bump->RemoveBitmap("SpecularMapTexture");
  try {
    (void)Bump->SpecularMap();
    FAIL();
  } catch (const Exception& E) {
    EXPECT_EQ(E.Message(), "TVorlaneBumpMapMaterialSource.GetSpecularMap not activated in material");
  }
  // In design mode a missing slot reads as null instead of throwing.
  Bump->SetDesigning(true);
  EXPECT_EQ(Bump->SpecularMap(), nullptr);

  auto* POM = New<TVorlanePOMMaterialSource>();
  EXPECT_EQ(Names(*POM).back(), "POMTexture");
  // The height is read from the red channel, so the map uploads in the bitmap's
  // own byte order, like the other picture slots.
  EXPECT_EQ(POM->FindBitmapEntryByName("POMTexture")->Format(), TPixelFormatEx::BGRA);
  auto* PBR = New<TVorlanePBRMaterialSource>();
  const auto PBRNames = Names(*PBR);
  // PBRNames must hold at least six names for end() - 6 to stay in range.
  const std::vector<std::string> Tail(PBRNames.end() - 6, PBRNames.end());
  EXPECT_EQ(Tail, (std::vector<std::string>{"POMTexture", "MetalnessTexture", "RoughnessTexture",
                                            "AmbientOcclusionTexture", "EmissiveTexture", "SpecularMapTexture"}));
  // PBR with shadows stays within the pool's limit.
  EXPECT_NO_THROW(PBR->SetShadows(true));

  auto* Normal = New<TVorlaneNormalMapMaterialSource>();
  // Index 3 maps to W, and index 0 reads X, as the next two checks show.
  Normal->SetDisplacement(3, 2.0f);
  EXPECT_EQ(Normal->Displacement().W, 2.0f);
  EXPECT_FLOAT_EQ(Normal->GetDisplacement(0), Normal->Displacement().X);
  // Both displacing sources register under the default source and store the
  // four numbers through their own property tables.
  for (TVorlaneDefaultMaterialSource* Source : {static_cast<TVorlaneDefaultMaterialSource*>(Normal),
                                               static_cast<TVorlaneDefaultMaterialSource*>(POM)}) {
    // Both sources report the default source as their class parent, yet the property lookups go
    // through each one's own class info.
    EXPECT_EQ(Source->ClassType()->Parent(), TVorlaneDefaultMaterialSource::StaticClassInfo());
    const TPropertyInfo* Dir = Source->ClassType()->FindProperty("DisplacementDir");
    ASSERT_NE(Dir, nullptr);
    // Writing -1.5 through DisplacementDir lands in W, and DisplacementY reads back as an extended
    // value equal to Y.
    Dir->SetValue(Source, TValue::From(-1.5f));
    EXPECT_EQ(Source->Displacement().W, -1.5f);
    EXPECT_EQ(Source->ClassType()->FindProperty("DisplacementY")->GetValue(Source).AsExtended(),
              Source->Displacement().Y);
  }
}

TEST_F(VariantTest, LayeredSourceLayers) {
  auto* Layered = New<TVorlaneLayeredMaterialSource>();
  auto* LayerA = New<TVorlaneLambertMaterialSource>();
  Layered->AddLayer("same", LayerA);
  // A null layer is accepted, and the repeated name adds a second item instead of replacing the
  // first, giving a count of 2.
  Layered->AddLayer("same", nullptr);
  auto& Material = static_cast<TVorlaneLayeredMaterial&>(*Layered->Material());
  EXPECT_EQ(Material.GetMaterialsCount(), 2);
  // The bounds are asymmetric: an index equal to the count returns null, while a negative index
  // throws EListError.
  EXPECT_EQ(Material.GetMaterialItem(nullptr, 2), nullptr);
  EXPECT_THROW((void)Material.GetMaterialItem(nullptr, -1), EListError);
  TVorlaneLayeredMaterialCollection Copy;
  Copy.Assign(Layered->Materials());
  // Only the source's item 1 now points at LayerA; the copy made before keeps null there.
  Layered->Materials().Items(1)->Material = LayerA;
  EXPECT_EQ(Copy.Items(1)->Material, nullptr); // a copy is independent of later changes
  EXPECT_EQ(Copy.Items(0)->Material, LayerA);
  // After LayerA is destroyed, both source items (item 1 was pointed at it above) and the copy's
  // item 0 read null instead of a freed pointer.
  delete LayerA;
  EXPECT_EQ(Material.GetMaterialItem(nullptr, 0)->Material, nullptr);
  EXPECT_EQ(Material.GetMaterialItem(nullptr, 1)->Material, nullptr);
  EXPECT_EQ(Copy.Items(0)->Material, nullptr); // and, like the source, holds no freed material
  auto* Other = New<TVorlaneLayeredMaterialSource>();
  // Each layered source's material refers back to its own source, not to another layered source.
  EXPECT_NE(static_cast<TVorlaneLayeredMaterial*>(Other->Material())->Source(), Layered);
}

// The table expects values below 1 to be scaled by 100 and every result rounded up. For example,
// 0.255 becomes 25.5 and then 26, 20.2 becomes 21, and 1.0 stays 1 rather than becoming 100.
TEST(FactoryTest, ShininessRule) {
  for (auto [Pow, Expected] : {std::pair{0.255f, 26.0f}, {0.25f, 25.0f}, {0.999f, 100.0f}, {1.0f, 1.0f},
                               {20.2f, 21.0f}, {0.5f, 50.0f}, {32.5f, 33.0f}})
    EXPECT_EQ(TVorlaneMaterial::ShininessOf(Pow), Expected) << Pow;
}

// Each definition kind maps to a source class. Default and color both give Lambert, custom gives
// the plain default source, and the out-of-range kind 11 falls back to Lambert.
TEST(FactoryTest, KindsSettingsReuseAndOwnership) {
  auto Owner = Create<TFmxObject>(nullptr);
  TModelDef Model;
  // The model takes ownership of each definition, and Add returns the pointer the model keeps.
  auto Add = [&](const char* AId, TMaterialDefKind AKind) {
    auto Definition = std::make_unique<TMaterialDef>(&Model, AId);
    Definition->Kind = AKind;
    return Model.AddMaterial(AId, std::move(Definition));
  };
  struct TCase {
    TMaterialDefKind Kind;
    const TClassInfo* Class;
  } Cases[] = {
      {TMaterialDefKind::mkDefault, TVorlaneLambertMaterialSource::StaticClassInfo()},
      {TMaterialDefKind::mkColor, TVorlaneLambertMaterialSource::StaticClassInfo()},
      {TMaterialDefKind::mkPhong, TVorlanePhongMaterialSource::StaticClassInfo()},
      {TMaterialDefKind::mkBlinnPhong, TVorlaneBlinnMaterialSource::StaticClassInfo()},
      {TMaterialDefKind::mkNormalMap, TVorlaneNormalMapMaterialSource::StaticClassInfo()},
      {TMaterialDefKind::mkBumpMap, TVorlaneBumpMapMaterialSource::StaticClassInfo()},
      {TMaterialDefKind::mkLayered, TVorlaneLayeredMaterialSource::StaticClassInfo()},
      {TMaterialDefKind::mkVertexColor, TVorlaneVertexColorMaterialSource::StaticClassInfo()},
      {TMaterialDefKind::mkCustom, TVorlaneDefaultMaterialSource::StaticClassInfo()},
      {TMaterialDefKind::mkPBR, TVorlanePBRMaterialSource::StaticClassInfo()},
      {static_cast<TMaterialDefKind>(11), TVorlaneLambertMaterialSource::StaticClassInfo()},
  };
  int N = 0;
  for (const auto& Case : Cases) {
    // Each case gets its own id (m0, m1, and so on) so that no definition or source is reused
    // between cases.
    TMaterialDef* Definition = Add(("m" + std::to_string(N++)).c_str(), Case.Kind);
    Definition->Emissive = {0.5f, 0, 0, 1};
    TMaterialSource* Source = TVorlaneMaterial::CreateMaterial(Owner.get(), Definition);
    ASSERT_NE(Source, nullptr);
    EXPECT_EQ(Source->ClassType(), Case.Class) << static_cast<int>(Case.Kind);
    EXPECT_EQ(Source->TagObject(), Definition);
    // Factory-made sources are tagged with their definition, are not stored, and have Owner as
    // both parent and owner.
    EXPECT_FALSE(Source->Stored());
    EXPECT_EQ(Source->Parent(), Owner.get());
    EXPECT_EQ(Source->Owner(), Owner.get());
    if (auto* Default = dynamic_cast<TVorlaneDefaultMaterialSource*>(Source)) {
      // Of all the kinds tried, only the normal map ignores the definition's emissive, keeping R
      // at 0 instead of 0.5.
      const bool KeepsDefaultEmissive = Case.Kind == TMaterialDefKind::mkNormalMap;
      EXPECT_EQ(Default->EmissiveF().R, KeepsDefaultEmissive ? 0.0f : 0.5f) << static_cast<int>(Case.Kind);
    }
  }
  // PBR: no parallax, normal intensity 1, no emissive map.
  auto* PBR = static_cast<TVorlanePBRMaterialSource*>(
      TVorlaneMaterial::CreateMaterial(Owner.get(), Add("pbr", TMaterialDefKind::mkPBR)));
  EXPECT_FALSE(PBR->UseParallaxOcclusion());
  EXPECT_EQ(PBR->NormalIntensity(), 1);
  EXPECT_FALSE(PBR->UsePBREmissiveTexture());
  // Bump map without a diffuse texture turns texturing off; normal map keeps it.
  auto* Bump = static_cast<TVorlaneDefaultMaterialSource*>(
      TVorlaneMaterial::CreateMaterial(Owner.get(), Add("bump", TMaterialDefKind::mkBumpMap)));
  // No diffuse texture was added, so the bump source switches texturing off; the normal-map source
  // keeps texturing on but leaves Texture0 off.
  EXPECT_FALSE(Bump->UseTexturing());
  auto* Normal = static_cast<TVorlaneDefaultMaterialSource*>(
      TVorlaneMaterial::CreateMaterial(Owner.get(), Add("normal", TMaterialDefKind::mkNormalMap)));
  EXPECT_TRUE(Normal->UseTexturing());
  EXPECT_FALSE(Normal->UseTexture0());

  // References: a resolved one reuses the source below the same owner; an
  // unresolved one builds anew each time; unknown ids and missing pieces give null.
  TMaterialDef* Shared = Add("shared", TMaterialDefKind::mkPhong);
  TMaterialRefDef Resolved;
  Resolved.SetReference(Shared);
  TMaterialSource* First = TVorlaneMaterial::CreateMaterial(Owner.get(), &Model, &Resolved);
  // Same owner and same resolved definition: the source built at the first call is returned again.
  EXPECT_EQ(TVorlaneMaterial::CreateMaterial(Owner.get(), &Model, &Resolved), First);
  auto Elsewhere = Create<TFmxObject>(nullptr);
  // A different owner gets a new source, so reuse is only looked up below the given owner.
  EXPECT_NE(TVorlaneMaterial::CreateMaterial(Elsewhere.get(), &Model, &Resolved), First);
  TMaterialRefDef ById;
  ById.SetId("shared");
  TMaterialSource* A = TVorlaneMaterial::CreateMaterial(Owner.get(), &Model, &ById);
  EXPECT_NE(A, nullptr);
  // Resolving by id alone builds a new source on every call.
  EXPECT_NE(TVorlaneMaterial::CreateMaterial(Owner.get(), &Model, &ById), A);
  TMaterialRefDef Unknown;
  Unknown.SetId("nope");
  EXPECT_EQ(TVorlaneMaterial::CreateMaterial(Owner.get(), &Model, &Unknown), nullptr);
  // Without a model, the call gives null even though Resolved carries a direct reference.
  EXPECT_EQ(TVorlaneMaterial::CreateMaterial(Owner.get(), nullptr, &Resolved), nullptr);
  EXPECT_EQ(TVorlaneMaterial::CreateMaterial(Owner.get(), static_cast<TMaterialDef*>(nullptr)), nullptr);
}

// The factory hooks a definition's textures into the source's slots: a diffuse
// texture becomes Texture0 with texturing on; on PBR each map switches only its
// own texture on, and an emissive map sets the emissive colour to white so that
// the map is not tinted.
// A mesh may show a material of a library model. Once the library is freed the mesh
// shows what its own model has under that id, or nothing; never the freed material.
TEST(FactoryTest, AReferenceToAMaterialFreedElsewhereFallsBackToTheModelsId) {
  TModelDef Model;
  auto Library = std::make_unique<TModelDef>();
  auto Brass = std::make_unique<TMaterialDef>(Library.get(), "brass");
  Brass->Kind = TMaterialDefKind::mkPhong;
  TMaterialRefDef Ref;
  Ref.SetId("brass");
  Ref.SetReference(Library->AddMaterial("brass", std::move(Brass)));
  auto Owner = Create<TFmxObject>(nullptr);
  ASSERT_EQ(TVorlaneMaterial::CreateMaterial(Owner.get(), &Model, &Ref)->ClassType(),
            TVorlanePhongMaterialSource::StaticClassInfo());
  // Freeing the library destroys the brass definition that Ref still points at.
  Library.reset();
  auto Elsewhere = Create<TFmxObject>(nullptr);
  // Elsewhere is a fresh owner, so nothing built at the first call can be reused; the null comes
  // from the model having no "brass" yet.
  EXPECT_EQ(TVorlaneMaterial::CreateMaterial(Elsewhere.get(), &Model, &Ref), nullptr);
  auto Own = std::make_unique<TMaterialDef>(&Model, "brass");
  Own->Kind = TMaterialDefKind::mkPBR;
  Model.AddMaterial("brass", std::move(Own));
  EXPECT_EQ(TVorlaneMaterial::CreateMaterial(Elsewhere.get(), &Model, &Ref)->ClassType(),
            TVorlanePBRMaterialSource::StaticClassInfo());
}

// The asset is imported with caching so that its 2x2 bitmap is loaded before any definition uses
// it; every width check of 2 traces back to that picture.
TEST(FactoryTest, TexturesOfADefinitionReachTheirSlots) {
  TVorlaneTextureAsset Asset;
  Asset.ImportFromFile(Testing::TestDataPath("platform/rgba2x2.png"),
                       TVorlaneAssetImportFlags{TVorlaneAssetImportFlag::Caching});
  ASSERT_TRUE(Asset.GetBitmap() && !Asset.GetBitmap()->IsEmpty());
  auto Owner = Create<TFmxObject>(nullptr);
  TModelDef Model;
  auto Phong = std::make_unique<TMaterialDef>(&Model, "phong");
  Phong->Kind = TMaterialDefKind::mkPhong;
  Phong->AddTexture(TColorChannelDef::Diffuse, &Asset, false);
  auto* Lit = static_cast<TVorlaneDefaultMaterialSource*>(
      TVorlaneMaterial::CreateMaterial(Owner.get(), Model.AddMaterial("phong", std::move(Phong))));
  EXPECT_TRUE(Lit->UseTexturing());
  EXPECT_TRUE(Lit->UseTexture0());
  ASSERT_NE(Lit->Texture(), nullptr);
  EXPECT_EQ(Lit->Texture()->Width(), 2);

  auto PBRDef = std::make_unique<TMaterialDef>(&Model, "pbr");
  PBRDef->Kind = TMaterialDefKind::mkPBR;
  // Emissive starts at half red, so the white read back below shows that the emissive map replaced
  // it.
  PBRDef->Emissive = {0.5f, 0, 0, 1};
  PBRDef->AddTexture(TColorChannelDef::Metalness, &Asset, false);
  PBRDef->AddTexture(TColorChannelDef::Emissive, &Asset, false);
  auto* PBR = static_cast<TVorlanePBRMaterialSource*>(
      TVorlaneMaterial::CreateMaterial(Owner.get(), Model.AddMaterial("pbr", std::move(PBRDef))));
  // Metalness and emissive maps were given, and only their two switches are on; albedo, roughness,
  // AO and specular stay off.
  EXPECT_FALSE(PBR->UsePBRAlbedoTexture());
  EXPECT_TRUE(PBR->UsePBRMetallicTexture());
  EXPECT_FALSE(PBR->UsePBRRoughnessTexture());
  EXPECT_FALSE(PBR->UsePBRAOTexture());
  EXPECT_TRUE(PBR->UsePBREmissiveTexture());
  EXPECT_FALSE(PBR->UsePBRSpecularTexture());
  EXPECT_EQ(PBR->MetalnessTexture()->Width(), 2);
  EXPECT_EQ(PBR->EmissiveTexture()->Width(), 2);
  const TAlphaColorF Emissive = PBR->EmissiveF();
  EXPECT_EQ(Emissive.R, 1.0f);
  EXPECT_EQ(Emissive.G, 1.0f);
  EXPECT_EQ(Emissive.B, 1.0f);

  // A texture whose picture was never loaded fails the build, and no half-built
  // source stays below the owner for a later search to find.
  TVorlaneTextureAsset Unloaded;
  auto BrokenDef = std::make_unique<TMaterialDef>(&Model, "broken");
  BrokenDef->Kind = TMaterialDefKind::mkPhong;
  BrokenDef->AddTexture(TColorChannelDef::Diffuse, &Unloaded, false);
  TMaterialDef* Broken = Model.AddMaterial("broken", std::move(BrokenDef));
  // The component count is taken before the failing build; an equal count afterwards shows that
  // the half-built source was removed from the owner.
  const int Components = Owner->ComponentCount();
  EXPECT_THROW((void)TVorlaneMaterial::CreateMaterial(Owner.get(), Broken), Exception);
  EXPECT_EQ(Owner->ComponentCount(), Components);
  EXPECT_EQ(TVorlaneMaterial::FindSource(Owner.get(), Broken), nullptr);
}

// Layers are built in the order they were added, and a nested layered definition is built as a
// layered source too.
TEST(FactoryTest, LayeredDefinitionsBuildLayersInOrder) {
  auto Owner = Create<TFmxObject>(nullptr);
  TModelDef Model;
  auto Layered = std::make_unique<TMaterialDef>(&Model, "layered");
  Layered->Kind = TMaterialDefKind::mkLayered;
  for (auto Kind : {TMaterialDefKind::mkPhong, TMaterialDefKind::mkPBR, TMaterialDefKind::mkLayered}) {
    auto Sub = std::make_unique<TMaterialDef>(&Model);
    Sub->Kind = Kind;
    Layered->AddLayeredMaterial(std::move(Sub));
  }
  // Layered stays owned by the test's unique_ptr and is never added to the model; the factory
  // takes the definition pointer directly.
  auto* Source = static_cast<TVorlaneLayeredMaterialSource*>(TVorlaneMaterial::CreateMaterial(Owner.get(), Layered.get()));
  ASSERT_EQ(Source->Materials().Count(), 3);
  EXPECT_NE(dynamic_cast<TVorlanePhongMaterialSource*>(Source->Materials().Items(0)->Material.Get()), nullptr);
  EXPECT_NE(dynamic_cast<TVorlanePBRMaterialSource*>(Source->Materials().Items(1)->Material.Get()), nullptr);
  EXPECT_NE(dynamic_cast<TVorlaneLayeredMaterialSource*>(Source->Materials().Items(2)->Material.Get()), nullptr);
  // The nested layer's source is owned by the same top owner, not by the layered source that holds
  // it.
  EXPECT_EQ(Source->Materials().Items(2)->Material->Owner(), Owner.get());
}
