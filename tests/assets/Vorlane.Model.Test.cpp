// The loaded model: building its scene from a definition, loading through the
// loaders (files, streams, packages, kept n3m bytes), and what it offers animation
// caching.

#include "Vorlane.Animation.Keys.h"
#include "Vorlane.Animation.h"
#include "Vorlane.AssetsManager.ModelAsset.h"
#include "Vorlane.AssetsManager.Package.h"
#include "Vorlane.AssetsManager.TextureAsset.h"
#include "Vorlane.AssetsTestSupport.h"
#include "Vorlane.Camera.h"
#include "Vorlane.DefTypes.VertexCache.h"
#include "Vorlane.Light.h"
#include "Vorlane.Model.h"
#include "Vorlane.Segment.h"
#include "Vorlane.DefTypes.Meta.h"
#include "Vorlane.ModelTestSupport.h"

#include "Vorlane.Platform.Animation.h"
#include "Vorlane.Platform.ColorMaterial.h"
#include "Vorlane.Platform.Graphics.h"
#include "Vorlane.Platform.NetEncoding.h"
#include "Vorlane.Platform.SysUtils.h"
#include "Vorlane.Platform.Objects3D.h"
#include "Vorlane.ScratchDir.h"
#include "Vorlane.TestSupport.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>
#include <fstream>

namespace Vorlane {
namespace {

using Testing::ExpectThrowsWithMessage;
using Testing::N3MBytes;
using Testing::PlateModel;

class TModelTest : public Testing::TScratchDirTest {
protected:
  TModelTest() : TScratchDirTest("model") {}
  void SetUp() override {
    TScratchDirTest::SetUp();
    Testing::RegisterAssetFormats();
    RegisterModelClasses();
  }

  std::string WriteFile(const char* AName, const TBytes& ABytes) {
    const std::string Path = PathOf(AName);
    std::ofstream(Path, std::ios::binary).write(reinterpret_cast<const char*>(ABytes.data()),
                                                std::streamsize(ABytes.size()));
    return Path;
  }

  /// A model "car" whose material "m" has one texture a name of ANames, in order,
  /// each on its own channel.
  static TBytes TexturedCarBytes(const std::vector<std::string>& ANames) {
    std::string Json = R"({"Id":"car","Materials":[{"Type":"Vorlane.DefTypes.TMaterialDef","Id":"m","Textures":[)";
    for (std::size_t I = 0; I < ANames.size(); ++I)
      Json += fmt::format(R"({}{{"Channel":{},"Asset":{{"Type":"TVorlaneTextureAsset",)"
                          R"("Id":"{{00000000-0000-0000-0000-00000000000{}}}","Filename":"{}"}}}})",
                          I ? "," : "", I, I + 1, TNetEncoding::URL.Encode(ANames[I]));
    Json += "]}]}";
    TBytes Bytes = N3MBytes(TModelDef(), TVorlaneN3MFormat::JSONFormat);
    Bytes.resize(32);
    Bytes.insert(Bytes.end(), Json.begin(), Json.end());
    return Bytes;
  }
  /// Expects the textures of AModel's material "m" to be ARead long and to hold a
  /// picture exactly where ARead says one was read.
  static void ExpectTexturesRead(const TModelDef& AModel, const std::vector<bool>& ARead) {
    const auto& Textures = *AModel.FindMaterialById("m")->Textures();
    ASSERT_EQ(Textures.size(), ARead.size());
    for (std::size_t I = 0; I < Textures.size(); ++I) {
      SCOPED_TRACE(I);
      EXPECT_EQ(Textures[I]->GetAssetRef()->GetBitmap() != nullptr, ARead[I]);
    }
  }

  struct TPacked {
    TVorlaneAssetsPackage* Package;
    TVorlaneModelAsset* Asset;
  };
  /// A package "models" in AManager, kept in the scratch folder, that holds the
  /// plate model as "packed.n3m".
  TPacked AddPackedPlate(TVorlaneAssetsManager& AManager) {
    TVorlaneAssetsPackage* Package = AManager.AddEmptyPackage("models");
    Package->LoadFromFile(PathOf("models.zip"));
    TBytesStream In(N3MBytes(*PlateModel()));
    return {Package, dynamic_cast<TVorlaneModelAsset*>(Package->GetAssetFromStream(0, "packed.n3m", &In))};
  }
  /// AModel shows "packed.n3m" of the package "models" in AManager.
  static void ShowPacked(TVorlaneModel& AModel, TVorlaneAssetsManager& AManager) {
    AModel.SetAssetsManager(&AManager);
    AModel.SetPackageName("models");
    AModel.SetSource("packed.n3m");
  }

  template <class T>
  static std::vector<T*> Owned(const TComponent& AOwner) {
    std::vector<T*> Result;
    for (int I = 0; I < AOwner.ComponentCount(); ++I)
      if (auto* Found = dynamic_cast<T*>(AOwner.Components(I)))
        Result.push_back(Found);
    return Result;
  }
};

TEST_F(TModelTest, StartsEmpty) {
  auto Model = Create<TVorlaneModel>(nullptr);
  ASSERT_NE(Model->Animations(), nullptr);
  EXPECT_TRUE(Model->Animations()->Animations().empty());
  EXPECT_TRUE(Model->Interpolators()->IsEmpty());
  auto* Wire = dynamic_cast<TColorMaterialSource*>(Model->WireframeMaterial());
  ASSERT_NE(Wire, nullptr);
  EXPECT_EQ(Wire->Color(), 0xFFFFFF00u);
  EXPECT_FALSE(Model->HitTest());
  EXPECT_FALSE(Model->Wireframe());
  EXPECT_EQ(Model->Def(), nullptr);
  EXPECT_EQ(Model->MetaData(), nullptr);
  EXPECT_EQ(Model->GetFirstArmature(), nullptr);
  EXPECT_FALSE(Model->ShowJoints());
}

TEST_F(TModelTest, BuildsItsSceneFromADefinitionAndClearsIt) {
  auto Model = Create<TVorlaneModel>(nullptr);
  Model->LoadFromDefinition(PlateModel().release());
  EXPECT_EQ(Model->QualifiedName(), "plate-model");
  ASSERT_EQ(Model->Meshes().size(), 1u);
  TVorlaneMesh* Plate = Model->Meshes()[0];
  EXPECT_EQ(Plate->QualifiedName(), "plate");
  EXPECT_EQ(Model->FindControlByDeepSearch("plate"), Plate);
  EXPECT_NE(Model->MetaData(), nullptr);

  // The light defined below the plate hangs below the plate's object; the camera
  // defined on the model stays on the model.
  const auto Lights = Owned<TVorlaneLight>(*Model);
  const auto Cameras = Owned<TVorlaneCamera>(*Model);
  ASSERT_EQ(Lights.size(), 1u);
  ASSERT_EQ(Cameras.size(), 1u);
  EXPECT_EQ(Lights[0]->Parent(), Plate);
  EXPECT_EQ(Cameras[0]->Parent(), Model.get());

  TVorlaneAnimation* Slide = Model->Animations()->GetAnimation("slide");
  ASSERT_NE(Slide, nullptr);
  EXPECT_EQ(Slide->Parent(), Model.get());
  EXPECT_EQ(Slide->Skeleton()->Interpolators().size(), 1u);

  // What caching sees: the model first, then its meshes.
  const auto Meshes = Model->CachingMeshes();
  ASSERT_EQ(Meshes.size(), 2u);
  EXPECT_EQ(Meshes[0].Def, Model->Def());
  EXPECT_EQ(Meshes[1].Def, Plate->Def());
  EXPECT_TRUE(Model->CachingArmatures().empty());

  Model->Clear();
  EXPECT_EQ(Model->Def(), nullptr);
  EXPECT_TRUE(Model->Meshes().empty());
  EXPECT_TRUE(Model->Controls().IsEmpty());
  EXPECT_EQ(Model->ChildrenCount(), 0);
  EXPECT_TRUE(Model->Animations()->Animations().empty());
  EXPECT_TRUE(Owned<TVorlaneLight>(*Model).empty());

  // Loading again into a loaded model replaces what was there.
  Model->LoadFromDefinition(PlateModel().release());
  Model->LoadFromDefinition(PlateModel().release());
  EXPECT_EQ(Model->Meshes().size(), 1u);
  EXPECT_EQ(Owned<TVorlaneLight>(*Model).size(), 1u);
  EXPECT_EQ(Model->Animations()->Animations().size(), 1u);
}

// A mesh placed by its node's matrix is picked where it is drawn: the ray reaches its
// triangles, not a box taken under that matrix a second time.
TEST_F(TModelTest, AMeshMovedByItsNodeIsPickedWhereItIsDrawn) {
  auto Def = PlateModel();
  Def->Child(0)->SetTransform(TMatrix3D::CreateTranslation({10, 0, 0}));
  auto Model = Create<TVorlaneModel>(nullptr);
  Model->LoadFromDefinition(Def.release());
  ASSERT_EQ(Model->Meshes().size(), 1u);
  // The platform's hit test, as picking calls it: the ray in the plate's own space.
  TControl3D& Plate = *Model->Meshes()[0];
  const auto Pick = [&](float AX, float AY, TVector3D& AHit) {
    return Plate.RayCastIntersect(Plate.AbsoluteToLocalVector({AX, AY, -5, 1}),
                                  Plate.AbsoluteToLocalDirection({0, 0, 1, 0}), AHit);
  };
  TVector3D Hit;
  ASSERT_TRUE(Pick(10.25f, 0.25f, Hit));
  EXPECT_NEAR((TPoint3D{Hit.X, Hit.Y, Hit.Z} * Plate.AbsoluteMatrix()).X, 10.25f, 1e-4f);
  EXPECT_FALSE(Pick(0.25f, 0.25f, Hit));
}

// A mesh removed from the definition a model shows takes its scene object with it:
// nothing built from it is left to read it.
TEST_F(TModelTest, AMeshRemovedFromTheShownDefinitionLeavesTheScene) {
  auto Model = Create<TVorlaneModel>(nullptr);
  Model->LoadFromDefinition(PlateModel().release());
  TModelDef* Def = Model->ModelDef();
  auto Second = std::make_unique<TMeshDef>(Def);
  Second->SetId("second");
  Def->AddMesh(std::move(Second));
  Model->LoadFromDefinition(Def);
  ASSERT_EQ(Model->Meshes().size(), 2u);

  Def->RemoveMesh(dynamic_cast<TMeshDef*>(Def->FindChildById("plate", true)));
  ASSERT_EQ(Model->Meshes().size(), 1u);
  EXPECT_EQ(Model->Meshes()[0]->Def(), Def->FindChildById("second", true));
  TControl3D& Control = *Model;
  TVector3D Hit;
  EXPECT_FALSE(Control.RayCastIntersect({0.25f, 0.25f, -5, 1}, {0, 0, 1, 0}, Hit));
  TBytesStream State;
  Model->SaveState(State);
  Def->ClearChildren();
  EXPECT_TRUE(Model->Meshes().empty());
}

TEST_F(TModelTest, CamerasAndLightsNeverHangBelowObjectsOfOtherModels) {
  // A process-wide object named like the plate must not take the light.
  auto Stranger = Create<TDummy>(nullptr);
  Stranger->SetName("plate");
  RegisterGlobalComponent(Stranger.get());
  auto Model = Create<TVorlaneModel>(nullptr);
  Model->LoadFromDefinition(PlateModel().release());
  const auto Lights = Owned<TVorlaneLight>(*Model);
  ASSERT_EQ(Lights.size(), 1u);
  EXPECT_EQ(Lights[0]->Parent(), Model->Meshes()[0]);
  EXPECT_EQ(Stranger->ChildrenCount(), 0);
  UnregisterGlobalComponent(Stranger.get());
}

TEST_F(TModelTest, InterpolatorsAreFoundBeforeControls) {
  auto Model = Create<TVorlaneModel>(nullptr);
  Model->LoadFromDefinition(PlateModel().release());
  auto* Keys = CreateOwned<TPoint3DKeyAnimation>(Model.get());
  Model->AddInterpolator("plate", Keys);
  EXPECT_EQ(Model->FindControlByDeepSearch("plate"), Keys);
  EXPECT_EQ(Model->FindInterpolator("none"), nullptr);
  ExpectThrowsWithMessage<Exception>([&] { Model->AddInterpolator("plate", Keys); },
                                     "interpolator plate already exists in plate-model");
  TOrderedDictionary<TComponent*, bool> Found;
  Model->FindControlsByDeepSearch("plate", &Found);
  EXPECT_EQ(Found.Count(), 2u);
  ExpectThrowsWithMessage<Exception>([&] { Model->FindControlsByDeepSearch("plate", nullptr); },
                                     "result list not assigned");
  // An interpolator that goes leaves the dictionary.
  delete Keys;
  EXPECT_EQ(Model->FindInterpolator("plate"), nullptr);
  EXPECT_NE(Model->FindControlByDeepSearch("plate"), nullptr);
}

TEST_F(TModelTest, LoadsN3MFilesByExtension) {
  const std::string Path = WriteFile("plate.n3m", N3MBytes(*PlateModel()));
  // The file may be read-only: loading never opens it for writing.
  std::filesystem::permissions(Path, std::filesystem::perms::owner_read);
  std::unique_ptr<TVorlaneModel> Model(TVorlaneModel::LoadNewModelFromFile(nullptr, nullptr, Path, {}));
  ASSERT_NE(Model, nullptr);
  EXPECT_EQ(Model->ModelDef()->Filename(), Path);
  EXPECT_EQ(Model->Meshes().size(), 1u);
  EXPECT_NE(Model->Animations()->GetAnimation("slide"), nullptr);

  // Into an existing model: an explicit ".n3m" yields to the file's own extension,
  // which is lower-cased first.
  const std::string Upper = WriteFile("PLATE.N3M", N3MBytes(*PlateModel()));
  TVorlaneLoadOptions Options = TVorlaneLoadOptions::Create(Upper, ".n3m", nullptr, nullptr);
  Model->LoadFromFile(Options);
  EXPECT_EQ(Model->ModelDef()->Filename(), Upper);
  EXPECT_EQ(Model->Meshes().size(), 1u);

  // A new model owned by a component belongs to it.
  auto Owner = Create<TDummy>(nullptr);
  TVorlaneModel* Owned = TVorlaneModel::LoadNewModelFromFile(Owner.get(), nullptr, Path, {});
  EXPECT_EQ(Owned->Owner(), Owner.get());

  const std::string Other = WriteFile("model.xyz", {1, 2, 3});
  ExpectThrowsWithMessage<EVorlaneLoaderException>(
      [&] { TVorlaneModel::LoadNewModelFromFile(nullptr, nullptr, Other, {}); },
      "model format not supported: " + Other);
  ExpectThrowsWithMessage<EVorlaneLoaderException>([&] { Model->LoadFromFile(nullptr, Other, {}); },
                                                   "model format not supported: " + Other);
  // A download is an empty stream, which the reader refuses.
  TVorlaneLoadOptions Download = TVorlaneLoadOptions::Create(Path, nullptr, nullptr);
  Download.FileInfo.OpenFormat = TVorlaneFileOpenFormat::fofDownload;
  EXPECT_THROW(TVorlaneModel::LoadNewModelFromFile(nullptr, Download), Exception);
  // An open format the loaders do not know is refused, naming the operation.
  TVorlaneLoadOptions Unknown = Download;
  Unknown.FileInfo.OpenFormat = static_cast<TVorlaneFileOpenFormat>(7);
  ExpectThrowsWithMessage<Exception>([&] { Model->LoadFromFile(Unknown); },
                                     "TVorlaneLoader.LoadExistingModelFromFile : open format not supported");
  ExpectThrowsWithMessage<Exception>([&] { TVorlaneModel::LoadNewModelFromFile(nullptr, Unknown); },
                                     "TVorlaneLoader.LoadModelFromFile : open format not supported");
}

TEST_F(TModelTest, NewModelsFromDefinitionsAndStreams) {
  EXPECT_EQ(TVorlaneModel::LoadNewModelFromDef(nullptr, nullptr, TAnimationCachingFlags{}), nullptr);
  std::unique_ptr<TVorlaneModel> FromDef(TVorlaneModel::LoadNewModelFromDef(nullptr, PlateModel().release(), TAnimationCachingFlags{}));
  EXPECT_EQ(FromDef->Meshes().size(), 1u);

  TBytesStream Stream(N3MBytes(*PlateModel()));
  std::unique_ptr<TVorlaneModel> FromStream(
      TVorlaneModel::LoadNewModelFromStream(nullptr, nullptr, &Stream, "in-memory.n3m", {}));
  EXPECT_EQ(FromStream->ModelDef()->Filename(), "in-memory.n3m");
  // The n3m loader reads no separate animations.
  TBytesStream Nothing;
  EXPECT_EQ(FromStream->AddAnimationFromStream(&Nothing, "more.n3m", {TAnimationCachingFlag::AllAttributes}),
            nullptr);
}

// A texture whose file is missing fails the load; the model's last error names the
// file, so that the user knows what to look for.
TEST_F(TModelTest, AMissingTextureIsNamedInTheLastError) {
  auto Def = PlateModel();
  TMaterialDef* Material = Def->AddMaterial("m", std::make_unique<TMaterialDef>(Def.get(), "m"));
  auto Asset = std::make_unique<TVorlaneTextureAsset>();
  Asset->ImportFromStream("wood-missing.png", nullptr, {});
  Material->AddTexture(TColorChannelDef::Diffuse, Def->AdoptTextureAsset(std::move(Asset)), true);
  dynamic_cast<TMeshDef*>(Def->Child(0))->SetMaterialReference(Material);
  const std::string Path = WriteFile("textured.n3m", N3MBytes(*Def));
  auto Model = Create<TVorlaneModel>(nullptr);
  Model->SetSource(Path);
  EXPECT_TRUE(Model->Meshes().empty());
  EXPECT_NE(Model->LastError().find("texture was not loaded physically yet"), std::string::npos) << Model->LastError();
  EXPECT_NE(Model->LastError().find("wood-missing.png"), std::string::npos) << Model->LastError();
}

TEST_F(TModelTest, TemporaryModelsComeFromTheRegisteredFactory) {
  ASSERT_NE(VorlaneModelFactory(), nullptr);
  std::unique_ptr<IVorlaneModel> Temp = VorlaneModelFactory()();
  auto Def = PlateModel();
  Temp->LoadFromDefinition(Def.get());
  EXPECT_EQ(Temp->CachingMeshes().size(), 2u);
  // The temporary model only borrows the definition.
  Temp.reset();
  EXPECT_EQ(Def->Id(), "plate-model");
}

TEST_F(TModelTest, SourceLoadsOnceAndThenFromTheKeptBytes) {
  const std::string Path = WriteFile("source.n3m", N3MBytes(*PlateModel()));
  auto Model = Create<TVorlaneModel>(nullptr);
  Model->SetSource(Path);
  EXPECT_EQ(Model->LastError(), "");
  EXPECT_EQ(Model->Meshes().size(), 1u);
  ASSERT_NE(Model->GetBinaryData(), nullptr);
  EXPECT_GT(Model->GetBinaryData()->Size(), 32);
  EXPECT_EQ(Model->GetBinaryData()->Bytes()[28], 0x02); // BSON, zipped

  // The same source again is rebuilt from the kept bytes: the file is not needed.
  std::filesystem::remove(Path);
  Model->SetSource(Path);
  EXPECT_EQ(Model->LastError(), "");
  EXPECT_EQ(Model->Meshes().size(), 1u);

  // The kept bytes carry the model into another one.
  auto Copy = Create<TVorlaneModel>(nullptr);
  Copy->SetSource("copy.n3m");
  Copy->SetBinaryData(Model->GetBinaryData());
  EXPECT_EQ(Copy->Meshes().size(), 1u);

  // Another source drops the kept bytes; a failed load leaves the model empty.
  Model->SetSource(PathOf("missing.n3m"));
  EXPECT_EQ(Model->LastError().rfind("Failed to load model data: ", 0), 0u) << Model->LastError();
  EXPECT_EQ(Model->Def(), nullptr);
  EXPECT_TRUE(Model->Meshes().empty());
  EXPECT_TRUE(!Model->GetBinaryData() || Model->GetBinaryData()->Size() == 0);
}

TEST_F(TModelTest, SavedStateRebuildsTheModelAndItsTexturesWithoutTheSourceFile) {
  const std::string Path = WriteFile("state.n3m", N3MBytes(*PlateModel()));
  auto Model = Create<TVorlaneModel>(nullptr);
  Model->SetSource(Path);
  auto Wood = std::make_shared<TBitmap>(3, 2);
  Wood->SetPixel(2, 1, 0xFF102030u);
  auto Texture = std::make_unique<TVorlaneTextureAsset>(nullptr);
  Texture->ImportFromCachedBitmap("wood.png", Wood);
  Model->ModelDef()->RegisterTextureAsset(Model->ModelDef()->AdoptTextureAsset(std::move(Texture)));
  Model->UpdateBinaryData();
  ASSERT_EQ(Model->TextureCache()->Count(), 1);

  // The state is read from the stream's position and ends where it was written.
  TBytesStream State;
  State.WriteBuffer("ab", 2);
  Model->SaveState(State);
  const std::int64_t End = State.Position();
  State.WriteBuffer("yz", 2);
  std::filesystem::remove(Path);

  auto Copy = Create<TVorlaneModel>(nullptr);
  State.SetPosition(2);
  Copy->LoadState(State);
  EXPECT_EQ(State.Position(), End);
  EXPECT_EQ(Copy->GetSource(), Path);
  EXPECT_EQ(Copy->GetPackageName(), "");
  EXPECT_EQ(Copy->Meshes().size(), 1u);
  ASSERT_NE(Copy->ModelDef(), nullptr);
  ASSERT_EQ(Copy->ModelDef()->TextureAssets().size(), 1u);
  TVorlaneTextureAsset* Restored = Copy->ModelDef()->TextureAssets()[0];
  EXPECT_EQ(Restored->OriginalFilename(), "wood.png");
  std::shared_ptr<TBitmap> Pixels = Restored->GetBitmap();
  ASSERT_NE(Pixels, nullptr);
  EXPECT_EQ(Pixels->Width(), 3);
  EXPECT_EQ(Pixels->GetPixel(2, 1), 0xFF102030u);
  EXPECT_EQ(Pixels->GetPixel(0, 0), 0u);

  // The same source again rebuilds from the restored bytes, the file being gone.
  Copy->SetSource(Path);
  EXPECT_EQ(Copy->LastError(), "");
  EXPECT_EQ(Copy->Meshes().size(), 1u);

  // And the copy saves the same state again.
  TBytesStream Again;
  Copy->SaveState(Again);
  EXPECT_EQ(Again.Bytes(), TBytes(State.Bytes().begin() + 2, State.Bytes().begin() + End));
}

TEST_F(TModelTest, DamagedSavedStatesAreRefusedAndChangeNothing) {
  auto Model = Create<TVorlaneModel>(nullptr);
  Model->SetSource(WriteFile("state.n3m", N3MBytes(*PlateModel())));
  Model->ModelDef()->RegisterTextureAsset(Model->ModelDef()->AdoptTextureAsset([] {
    auto Texture = std::make_unique<TVorlaneTextureAsset>(nullptr);
    Texture->ImportFromCachedBitmap("wood.png", std::make_shared<TBitmap>(4, 4));
    return Texture;
  }()));
  Model->UpdateBinaryData();
  TBytesStream Good;
  Model->SaveState(Good);
  const TBytes Bytes = Good.Bytes();

  auto Target = Create<TVorlaneModel>(nullptr);
  Target->LoadFromDefinition(PlateModel().release());
  const TCustomDef* Before = Target->Def();
  auto Expect = [&](TBytes AState, const std::string& AMessage) {
    TBytesStream In(std::move(AState));
    Testing::ExpectThrowsWithMessage<EReadError>([&] { Target->LoadState(In); }, AMessage);
    EXPECT_EQ(Target->Def(), Before);
    EXPECT_EQ(Target->Meshes().size(), 1u);
  };
  // Every cut of a good state is truncated.
  for (std::size_t Cut = 4; Cut < Bytes.size(); Cut += 7)
    Expect(TBytes(Bytes.begin(), Bytes.begin() + std::ptrdiff_t(Cut)), "model state: truncated");
  TBytes Wrong = Bytes;
  Wrong[0] = 'X';
  Expect(Wrong, "model state: not a model state");
  TBytes Version = Bytes;
  Version[4] = 9;
  Expect(Version, "model state: unsupported version 9");

  // Declared sizes far beyond the data: refused before anything is allocated.
  auto Header = [](std::uint32_t ACount) {
    TBytes State = {'V', 'M', 'S', 'T', 1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    for (int I = 0; I < 4; ++I)
      State.push_back(std::uint8_t(ACount >> (8 * I)));
    return State;
  };
  auto U32 = [](TBytes& AState, std::uint32_t AValue) {
    for (int I = 0; I < 4; ++I)
      AState.push_back(std::uint8_t(AValue >> (8 * I)));
  };
  TBytes Many = Header(0xFFFFFFFFu);
  Many.resize(Many.size() + 64);
  Expect(Many, "model state: truncated");
  TBytes Huge = Header(1);
  U32(Huge, 0);             // name
  U32(Huge, 30000);         // width
  U32(Huge, 30000);         // height
  U32(Huge, 8);             // packed
  Huge.resize(Huge.size() + 8 + 8);
  Expect(Huge, "model state: bitmap data does not match its size");
  TBytes Wide = Header(1);
  U32(Wide, 0);
  U32(Wide, 40000);
  U32(Wide, 1);
  U32(Wide, 0);
  Wide.resize(Wide.size() + 8);
  Expect(Wide, "model state: bitmap of 40000 x 1 pixels is too large");
  TBytes LongBody = Header(0);
  LongBody.insert(LongBody.end(), {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F});
  Expect(LongBody, "model state: truncated");
}

TEST_F(TModelTest, PackagedDefinitionsAreUsedAndKept) {
  TVorlaneAssetsManager Manager(nullptr);
  const auto [Package, Asset] = AddPackedPlate(Manager);
  ASSERT_NE(Asset, nullptr);
  TModelDef* Packed = Asset->Model();
  ASSERT_NE(Packed, nullptr);

  // The package's definition answers: the stream is never read.
  TBytesStream Empty;
  TVorlaneLoadOptions Options = TVorlaneLoadOptions::Create("packed.n3m", Package, Asset);
  {
    std::unique_ptr<TVorlaneModel> Model(TVorlaneModel::LoadNewModelFromStream(nullptr, &Empty, Options));
    EXPECT_EQ(Model->Def(), Packed);
    EXPECT_EQ(Model->GetPackage(), Package);
    EXPECT_EQ(Model->Meshes().size(), 1u);
  }
  // The model is gone; the definition lives on in its asset.
  EXPECT_EQ(Asset->Model(), Packed);
  EXPECT_EQ(Packed->ChildCount(), 1);

  // A model set to a package of an assets manager loads its source from there.
  auto Model = Create<TVorlaneModel>(nullptr);
  Model->SetAssetsManager(&Manager);
  Model->SetSource("packed.n3m");
  EXPECT_EQ(Model->Def(), nullptr); // no package name yet: nothing loads
  Model->SetPackageName("models");
  EXPECT_EQ(Model->Def(), Packed);
  EXPECT_EQ(Model->Meshes().size(), 1u);
  // Taking the package name away clears the model, not the package.
  Model->SetPackageName("");
  EXPECT_EQ(Model->Def(), nullptr);
  EXPECT_EQ(Asset->Model(), Packed);
}

TEST_F(TModelTest, AnAssetsManagerThatGoesAwayLeavesTheModelEmpty) {
  auto Manager = Create<TVorlaneAssetsManager>(nullptr);
  ASSERT_NE(AddPackedPlate(*Manager).Asset, nullptr);
  auto Model = Create<TVorlaneModel>(nullptr);
  ShowPacked(*Model, *Manager);
  ASSERT_EQ(Model->Meshes().size(), 1u);

  // The package and its definition go with the manager; the model lets go first.
  Manager.reset();
  EXPECT_EQ(Model->GetAssetsManager(), nullptr);
  EXPECT_EQ(Model->GetPackageName(), "");
  EXPECT_EQ(Model->GetPackage(), nullptr);
  EXPECT_EQ(Model->Def(), nullptr);
  EXPECT_TRUE(Model->Meshes().empty());
  EXPECT_EQ(Model->GetSource(), "packed.n3m");
}

// A package that reloads or leaves the manager frees the definitions in it: a model
// showing one lets go first, and its next use reads nothing freed.
TEST_F(TModelTest, APackageThatRefreshesOrGoesLeavesTheModelEmpty) {
  TVorlaneAssetsManager Manager(nullptr);
  const auto [Package, Asset] = AddPackedPlate(Manager);
  ASSERT_NE(Asset, nullptr);
  auto Model = Create<TVorlaneModel>(nullptr);
  ShowPacked(*Model, Manager);
  ASSERT_EQ(Model->Meshes().size(), 1u);

  Package->Refresh();
  ASSERT_NE(Package->FindAsset("packed.n3m", false), nullptr);
  EXPECT_EQ(Model->Def(), nullptr);
  EXPECT_TRUE(Model->Meshes().empty());
  TBytesStream State;
  Model->SaveState(State);
  // The reloaded package shows again.
  Model->SetSource("packed.n3m");
  ASSERT_NE(Model->Def(), nullptr);
  EXPECT_EQ(Model->Meshes().size(), 1u);

  Manager.RemovePackage("models");
  EXPECT_EQ(Model->Def(), nullptr);
  EXPECT_EQ(Model->GetPackage(), nullptr);
  EXPECT_TRUE(Model->Meshes().empty());
  Model->SaveState(State);
  Model->SetSource("packed.n3m"); // no such package any more: stays empty
  EXPECT_EQ(Model->Def(), nullptr);
}

// A model from elsewhere must not pull the user's files in: a texture whose path
// leaves the model's folder (by "..", a rooted path or a link) is never opened, neither
// when the model loads nor when a package imports it; a file inside the folder is.
TEST_F(TModelTest, TexturesOutsideTheModelsFolderAreNeverRead) {
  namespace fs = std::filesystem;
  const fs::path Folder = PathOf("car");
  fs::create_directories(Folder);
  const std::string Secret = PathOf("secret.png");
  fs::copy_file(Testing::TestDataPath("platform/rgba2x2.png"), Secret, fs::copy_options::overwrite_existing);
  fs::copy_file(Testing::TestDataPath("platform/rgba2x2.png"), Folder / "inside.png",
                fs::copy_options::overwrite_existing);
  fs::remove(Folder / "link.png");
  fs::create_symlink(Secret, Folder / "link.png");
  const std::string Path = WriteFile("car/car.n3m", TexturedCarBytes({"inside.png", "../secret.png", Secret, "link.png"}));
  const auto ExpectOnlyTheInsideFileRead = [](const TModelDef& AModel) {
    ExpectTexturesRead(AModel, {true, false, false, false});
  };
  {
    SCOPED_TRACE("file");
    std::unique_ptr<TModelDef> Model(N3MLoader()->LoadModelDefFromFile(nullptr, Path));
    ExpectOnlyTheInsideFileRead(*Model);
  }
  {
    SCOPED_TRACE("package");
    TVorlaneAssetsManager Manager(nullptr);
    TVorlaneAssetsPackage* Package = Manager.AddEmptyPackage("models");
    Package->LoadFromFile(PathOf("models.zip"));
    auto* Asset = dynamic_cast<TVorlaneModelAsset*>(Package->GetAssetFromFile(0, Path));
    ASSERT_TRUE(Asset && Asset->Model());
    ExpectOnlyTheInsideFileRead(*Asset->Model());
    int Pictures = 0;
    for (const std::string& Name : Package->GetArchive()->GetFileNames())
      Pictures += Name.ends_with(".png");
    EXPECT_EQ(Pictures, 1);
  }
  {
    // A model without a folder (from a stream or a package) reads no file at all, not
    // even one in the working folder that its name would find.
    SCOPED_TRACE("no folder");
    const fs::path Working = fs::current_path() / ("vorlane-working-" + std::to_string(::getpid()) + ".png");
    fs::copy_file(Testing::TestDataPath("platform/rgba2x2.png"), Working, fs::copy_options::overwrite_existing);
    const std::string Named = R"({"Id":"loose","Materials":[{"Type":"Vorlane.DefTypes.TMaterialDef","Id":"m",)"
                              R"("Textures":[{"Asset":{"Type":"TVorlaneTextureAsset",)"
                              R"("Id":"{00000000-0000-0000-0000-000000000009}","Filename":")" +
                              Working.filename().string() + R"("}}]}]})";
    TBytes Loose = N3MBytes(TModelDef(), TVorlaneN3MFormat::JSONFormat);
    Loose.resize(32);
    Loose.insert(Loose.end(), Named.begin(), Named.end());
    TBytesStream In(Loose);
    std::unique_ptr<TModelDef> Model(N3MLoader()->LoadModelDefFromStream(&In, nullptr, "loose.n3m"));
    const auto& Textures = *Model->FindMaterialById("m")->Textures();
    ASSERT_EQ(Textures.size(), 1u);
    EXPECT_EQ(Textures[0]->GetAssetRef()->GetBitmap(), nullptr);
    fs::remove(Working);
  }
}

// A name that climbs back out of a folder below the model's ("sub/../x.png") lies in
// the model's folder when taken from there; it must be opened from there too, never
// as written, from the working folder (where "sub" and "x.png" may well exist). The
// model's folder has no "x.png", so no picture is read, whether the model loads from
// its file or a package imports it from its file or from a stream.
TEST_F(TModelTest, ATextureNameThatClimbsBackIsOpenedFromTheModelsFolderOnly) {
  namespace fs = std::filesystem;
  const fs::path Working = PathOf("working");
  fs::create_directories(Working / "sub");
  fs::copy_file(Testing::TestDataPath("platform/rgba2x2.png"), Working / "x.png");
  const fs::path Folder = PathOf("car");
  fs::create_directories(Folder / "sub");
  const TBytes Bytes = TexturedCarBytes({"sub/../x.png", "./sub/../x.png", "sub/./../x.png"});
  const std::string Path = WriteFile("car/car.n3m", Bytes);

  const fs::path Before = fs::current_path();
  fs::current_path(Working);
  struct TBack {
    fs::path Dir;
    ~TBack() { fs::current_path(Dir); }
  } Back{Before};
  const auto ExpectNothingRead = [](const TModelDef& AModel) { ExpectTexturesRead(AModel, {false, false, false}); };
  const auto ExpectNoPicture = [](TVorlaneAssetsPackage& APackage) {
    for (const std::string& Name : APackage.GetArchive()->GetFileNames())
      EXPECT_FALSE(Name.ends_with(".png")) << Name;
  };
  {
    SCOPED_TRACE("file load");
    std::unique_ptr<TModelDef> Model(N3MLoader()->LoadModelDefFromFile(nullptr, Path));
    ExpectNothingRead(*Model);
  }
  {
    SCOPED_TRACE("package import from the file");
    TVorlaneAssetsManager Manager(nullptr);
    TVorlaneAssetsPackage* Package = Manager.AddEmptyPackage("models");
    Package->LoadFromFile(PathOf("file.zip"));
    auto* Asset = dynamic_cast<TVorlaneModelAsset*>(Package->GetAssetFromFile(0, Path));
    ASSERT_TRUE(Asset && Asset->Model());
    ExpectNothingRead(*Asset->Model());
    ExpectNoPicture(*Package);
  }
  {
    SCOPED_TRACE("package import from a stream");
    TVorlaneAssetsManager Manager(nullptr);
    TVorlaneAssetsPackage* Package = Manager.AddEmptyPackage("models");
    Package->LoadFromFile(PathOf("stream.zip"));
    TBytesStream In(Bytes);
    auto* Asset = dynamic_cast<TVorlaneModelAsset*>(Package->GetAssetFromStream(0, Path, &In));
    ASSERT_TRUE(Asset && Asset->Model());
    ExpectNothingRead(*Asset->Model());
    ExpectNoPicture(*Package);
  }
}

// A model shown from a folder through a package enters the package under the file's
// name part, as an import does: under its whole path the package would refuse to open
// again. Shown again from that path, it finds the same asset.
TEST_F(TModelTest, AModelShownFromAFolderThroughAPackageKeepsThePackageOpening) {
  std::filesystem::create_directories(PathOf("car"));
  const std::string Source = WriteFile("car/car.n3m", N3MBytes(*PlateModel()));
  const std::string PackagePath = PathOf("models.zip");
  {
    TVorlaneAssetsManager Manager(nullptr);
    TVorlaneAssetsPackage* Package = Manager.AddEmptyPackage("models");
    Package->LoadFromFile(PackagePath);
    auto Model = Create<TVorlaneModel>(nullptr);
    Model->SetAssetsManager(&Manager);
    Model->SetPackageName("models");
    Model->SetSource(Source);
    ASSERT_NE(Model->Def(), nullptr);
    EXPECT_EQ(Model->Meshes().size(), 1u);
    TVorlaneAssetsGroup* Models = Package->GetGroup(0);
    ASSERT_EQ(Models->Count(), 1);
    EXPECT_EQ(Models->Assets(0)->Filename(), "car.n3m");
    TCustomDef* Shown = Model->Def();
    Model->SetSource(Source);
    EXPECT_EQ(Model->Def(), Shown);
    EXPECT_EQ(Models->Count(), 1);
    Package->SaveToFile(PackagePath);
  }
  TVorlaneAssetsManager Fresh(nullptr);
  TVorlaneAssetsPackage* Reopened = nullptr;
  ASSERT_NO_THROW(Reopened = Fresh.LoadPackageFromFile(PackagePath));
  ASSERT_EQ(Reopened->GetGroup(0)->Count(), 1);
  auto* Asset = dynamic_cast<TVorlaneModelAsset*>(Reopened->GetGroup(0)->Assets(0));
  ASSERT_TRUE(Asset && Asset->Model());
  EXPECT_EQ(Asset->Filename(), "car.n3m");
  EXPECT_NE(Asset->Model()->FindChildById("plate", false), nullptr);
}

// A model file that fails to read through a package leaves the package as it was:
// no empty model asset (which would make the saved package refuse to open), and
// nothing of it in the archive, not even the texture its reading had imported.
TEST_F(TModelTest, AFailedReadThroughAPackageLeavesThePackageAsItWas) {
  namespace fs = std::filesystem;
  fs::create_directories(PathOf("bad"));
  fs::copy_file(Testing::TestDataPath("platform/rgba2x2.png"), PathOf("bad/inside.png"));
  // The texture is read (and imported) before the controller without its mesh fails.
  const std::string Json = R"({"Id":"bad","Materials":[{"Type":"Vorlane.DefTypes.TMaterialDef","Id":"m",)"
                           R"("Textures":[{"Asset":{"Type":"TVorlaneTextureAsset",)"
                           R"("Id":"{00000000-0000-0000-0000-000000000001}","Filename":"inside.png"}}]}],)"
                           R"("Controllers":[{"Type":"Vorlane.DefTypes.TControllerDef","Id":"c"}]})";
  TBytes Bytes = N3MBytes(TModelDef(), TVorlaneN3MFormat::JSONFormat);
  Bytes.resize(32);
  Bytes.insert(Bytes.end(), Json.begin(), Json.end());
  const std::string Bad = WriteFile("bad/bad.n3m", Bytes);

  TVorlaneAssetsManager Manager(nullptr);
  const auto [Package, Packed] = AddPackedPlate(Manager);
  ASSERT_NE(Packed, nullptr);
  const std::vector<std::string> NamesBefore = Package->GetArchive()->GetFileNames();
  const auto ExpectAsBefore = [&] {
    ASSERT_EQ(Package->GetGroup(0)->Count(), 1);
    EXPECT_EQ(Package->GetGroup(0)->Assets(0), Packed);
    EXPECT_EQ(Package->GetGroup(1)->Count(), 0);
    EXPECT_EQ(Package->GetArchive()->GetFileNames(), NamesBefore);
  };
  {
    SCOPED_TRACE("the loader");
    ExpectThrowsWithMessage<Exception>([&] { delete N3MLoader()->LoadModelDefFromFile(Package, Bad); },
                                       "failed to load controller c - mesh id not set");
    ExpectAsBefore();
  }
  {
    SCOPED_TRACE("a model shown through the package");
    auto Model = Create<TVorlaneModel>(nullptr);
    Model->SetAssetsManager(&Manager);
    Model->SetPackageName("models");
    EXPECT_ANY_THROW(Model->SetSource(Bad));
    EXPECT_EQ(Model->Def(), nullptr);
    ExpectAsBefore();
  }
  Package->SaveToFile(PathOf("models.zip"));
  TVorlaneAssetsManager Fresh(nullptr);
  TVorlaneAssetsPackage* Reopened = nullptr;
  ASSERT_NO_THROW(Reopened = Fresh.LoadPackageFromFile(PathOf("models.zip")));
  ASSERT_EQ(Reopened->GetGroup(0)->Count(), 1);
  EXPECT_EQ(Reopened->GetGroup(0)->Assets(0)->Filename(), "packed.n3m");
}

TEST_F(TModelTest, APackagedModelsSavedStateLoadsFromItsPackageOnceTheManagerIsThere) {
  TVorlaneAssetsManager Manager(nullptr);
  const auto [Package, Asset] = AddPackedPlate(Manager);
  ASSERT_NE(Asset, nullptr);
  auto Model = Create<TVorlaneModel>(nullptr);
  ShowPacked(*Model, Manager);
  TBytesStream State;
  Model->SaveState(State);

  // The package holds the definition: the state carries only the names.
  auto Copy = Create<TVorlaneModel>(nullptr);
  State.SetPosition(0);
  Copy->LoadState(State);
  EXPECT_EQ(Copy->GetPackageName(), "models");
  EXPECT_EQ(Copy->Def(), nullptr);
  Copy->SetAssetsManager(&Manager);
  EXPECT_EQ(Copy->Def(), Asset->Model());
  EXPECT_EQ(Copy->Meshes().size(), 1u);
}

TEST_F(TModelTest, DuplicatesBuildTheirOwnSceneFromTheirOwnDefinition) {
  auto Scene = Create<TComponent>(nullptr);
  auto* Model = CreateOwned<TVorlaneModel>(Scene.get());
  Model->LoadFromDefinition(PlateModel().release());
  Model->SetWireframe(true);
  TVorlaneMesh* Plate = Model->Meshes().at(0);

  auto Target = Create<TComponent>(nullptr);
  auto* Copy = dynamic_cast<TVorlaneModel*>(Model->Duplicate(Target.get(), false));
  ASSERT_NE(Copy, nullptr);
  EXPECT_TRUE(Copy->Wireframe());
  // A definition the source frees itself is never shared: the copy has its own,
  // kept as n3m bytes like a model loaded from a file.
  ASSERT_NE(Copy->ModelDef(), nullptr);
  EXPECT_NE(Copy->Def(), Model->Def());
  EXPECT_EQ(Copy->ModelDef()->Id(), "plate-model");
  ASSERT_NE(Copy->GetBinaryData(), nullptr);
  EXPECT_GT(Copy->GetBinaryData()->Size(), 0);
  // Its own scene tree, registry and clips.
  ASSERT_EQ(Copy->Meshes().size(), 1u);
  TVorlaneMesh* CopiedPlate = Copy->Meshes()[0];
  EXPECT_NE(CopiedPlate, Plate);
  EXPECT_EQ(CopiedPlate->Parent(), Copy);
  EXPECT_EQ(Copy->FindControlByDeepSearch("plate"), CopiedPlate);
  EXPECT_EQ(Owned<TVorlaneLight>(*Copy).size(), 1u);
  EXPECT_EQ(Owned<TVorlaneLight>(*Copy)[0]->Parent(), CopiedPlate);
  ASSERT_NE(Copy->Animations(), nullptr);
  EXPECT_NE(Copy->Animations(), Model->Animations());
  TVorlaneAnimation* CopiedSlide = Copy->Animations()->GetAnimation("slide");
  ASSERT_NE(CopiedSlide, nullptr);
  EXPECT_EQ(CopiedSlide->Parent(), Copy);
  EXPECT_EQ(CopiedSlide->Manager(), Copy->Animations());
  EXPECT_EQ(Model->Animations()->Animations().size(), 1u);

  // The copy's clip moves the copy's plate only.
  static double Tick = 9000.0;
  Tick += 1000.0;
  AniThread(true);
  ASSERT_TRUE(TVorlaneAnimationManager::ForceStepAt(0, Tick));
  Copy->Animations()->PlayAnimation("slide");
  ASSERT_TRUE(TVorlaneAnimationManager::ForceStepAt(0, Tick + 0.9));
  EXPECT_GT(CopiedPlate->Position()->X(), 0.5f);
  EXPECT_FLOAT_EQ(Plate->Position()->X(), 0.0f);

  // Freeing the copy leaves the source whole: its definition, scene and clip work on.
  Target.reset();
  ASSERT_NE(Model->ModelDef(), nullptr);
  EXPECT_EQ(Model->ModelDef()->ChildCount(), 1);
  EXPECT_EQ(Model->FindControlByDeepSearch("plate"), Plate);
  ASSERT_TRUE(TVorlaneAnimationManager::ForceStepAt(0, Tick + 2));
  TVorlaneAnimation* Slide = Model->Animations()->PlayAnimation("slide");
  ASSERT_NE(Slide, nullptr);
  ASSERT_TRUE(TVorlaneAnimationManager::ForceStepAt(0, Tick + 2.9));
  EXPECT_GT(Plate->Position()->X(), 0.5f);
  Model->Animations()->Current()->Stop();
  FreeAniThread();
}

TEST_F(TModelTest, DuplicatesShareAPackagesDefinitionAndTakeThePackage) {
  TVorlaneAssetsManager Manager(nullptr);
  const auto [Package, Asset] = AddPackedPlate(Manager);
  ASSERT_NE(Asset, nullptr);
  TModelDef* Packed = Asset->Model();

  auto Scene = Create<TComponent>(nullptr);
  auto* Model = CreateOwned<TVorlaneModel>(Scene.get());
  ShowPacked(*Model, Manager);
  ASSERT_EQ(Model->Def(), Packed);

  auto Target = Create<TComponent>(nullptr);
  auto* Copy = dynamic_cast<TVorlaneModel*>(Model->Duplicate(Target.get(), false));
  ASSERT_NE(Copy, nullptr);
  EXPECT_EQ(Copy->Def(), Packed);
  EXPECT_EQ(Copy->GetAssetsManager(), &Manager);
  EXPECT_EQ(Copy->GetPackage(), Package);
  EXPECT_EQ(Copy->GetPackageName(), Package->DisplayName());
  ASSERT_EQ(Copy->Meshes().size(), 1u);
  EXPECT_NE(Copy->Meshes()[0], Model->Meshes()[0]);
  Target.reset();
  Scene.reset();
  // Neither model took the package's definition with it.
  EXPECT_EQ(Asset->Model(), Packed);
  EXPECT_EQ(Packed->ChildCount(), 1);
}

TEST_F(TModelTest, PlaceholderSegmentsMergeIntoTheirObject) {
  auto Def = PlateModel();
  auto Segment = std::make_unique<TSegmentDef>(Def.get());
  Segment->SetId("hand_Seg");
  auto Ring = std::make_unique<TMeshDef>(Segment.get());
  Ring->SetId("ring");
  Segment->AddChild(std::move(Ring));
  Def->AddChild(std::move(Segment));
  auto Model = Create<TVorlaneModel>(nullptr);
  Model->LoadFromDefinition(Def.release());
  auto* Placeholder = Model->FindControlByDeepSearch("hand_Seg");
  ASSERT_NE(dynamic_cast<TVorlaneSegment*>(Placeholder), nullptr);

  auto* Hand = CreateOwned<TVorlaneGroup>(Model.get());
  Hand->SetParent(Model.get());
  Model->ResolvingSegment("hand", Hand);
  EXPECT_EQ(Model->FindControlByDeepSearch("hand_Seg"), nullptr);
  auto* Ring2 = dynamic_cast<TVorlaneMesh*>(Hand->FindControlByDeepSearch("ring"));
  ASSERT_NE(Ring2, nullptr);
  EXPECT_EQ(Ring2->Owner(), Hand);
  EXPECT_EQ(Ring2->Parent(), Hand);
  Model->ResolvingSegment("nothing", Hand); // no such placeholder: nothing happens
  Model->DebugOut(true);
  Model->DebugOut(false);
}

TEST_F(TModelTest, VertexCachesBecomeMeshDefinitions) {
  TVertexCache Cache;
  Cache.Vertices().resize(3);
  Cache.Vertices()[1].Position = {1, 0, 0};
  Cache.Vertices()[2].Position = {0, 1, 0};
  Cache.Indices().push_back({0, 1, 2});
  TModelDef Model;
  auto Owned = std::make_unique<TMeshDef>(&Model);
  TMeshDef* Mesh = Owned.get();
  Model.AddChild(std::move(Owned));
  TVorlaneLoader::LoadDefFromData(Mesh, &Cache);
  ASSERT_NE(Mesh->GetVertexSource(), nullptr);
  EXPECT_EQ(Mesh->GetVertexSource()->Length(), 3);
  EXPECT_EQ(Mesh->GetIndexSource()->Length(), 3);

  // Nothing for missing parts or no vertices.
  TVertexCache Empty;
  TVorlaneLoader::LoadDefFromData(Mesh, &Empty);
  TVorlaneLoader::LoadDefFromData(nullptr, &Cache);
  EXPECT_EQ(Mesh->GetVertexSource()->Length(), 3);
}

} // namespace
} // namespace Vorlane
