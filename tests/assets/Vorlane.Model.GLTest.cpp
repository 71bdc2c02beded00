// A loaded model drawn for real: an n3m file written by our own writer is loaded,
// drawn, and its clip played; the picture must follow the clip.

#include "Vorlane.Context.GLTestFixture.h"

#include "Vorlane.Animation.h"
#include "Vorlane.AssetsTestSupport.h"
#include "Vorlane.Model.h"
#include "Vorlane.ModelTestSupport.h"

#include "Vorlane.Platform.Animation.h"
#include "Vorlane.Platform.ColorMaterial.h"
#include "Vorlane.Platform.Materials.h"
#include "Vorlane.Platform.Objects3D.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>

namespace Vorlane {
namespace {

constexpr TAlphaColor CBackground = 0xFF0000FF;
constexpr TAlphaColor CPlate = 0xFFFF0000;

class TModelGL : public Testing::TContextGLTest {
protected:
  void SetUp() override {
    TContextGLTest::SetUp();
    Testing::RegisterAssetFormats();
    RegisterModelClasses();
    FFile = (std::filesystem::path(VORLANE_TEST_BINARY_DIR) /
             (std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + ".n3m"))
                .string();
    const TBytes Bytes = Testing::N3MBytes(*Testing::PlateModel(0.5f, 0.9f));
    std::ofstream(FFile, std::ios::binary)
        .write(reinterpret_cast<const char*>(Bytes.data()), std::streamsize(Bytes.size()));
    FMaterial = Create<TColorMaterialSource>(nullptr);
    FMaterial->SetColor(CPlate);
  }
  void TearDown() override {
    std::filesystem::remove(FFile);
    FreeAniThread();
    TContextGLTest::TearDown();
  }

  /// Draws every mesh of AModel seen from a camera at (0, 0, -3) looking along +Z.
  void Draw(TVorlaneModel& AModel) {
    auto Camera = Create<TCamera>(nullptr);
    Camera->Position()->SetPoint({0, 0, -3});
    ASSERT_TRUE(FContext->BeginScene());
    FContext->Clear({TClearTarget::Color, TClearTarget::Depth}, CBackground, 1, 0);
    FContext->SetCameraMatrix(Camera->CameraMatrix());
    for (TVorlaneMesh* Mesh : AModel.Meshes()) {
      Mesh->SetTempContext(FContext.get());
      Mesh->RenderInternal();
      Mesh->SetTempContext(nullptr);
    }
    FContext->EndScene();
  }

  /// The mean column of the plate's pixels; none when the plate is out of view.
  std::optional<double> PlateColumn() {
    const auto Pixels = ReadPixels();
    double Sum = 0;
    int Count = 0;
    for (int Y = 0; Y < Size; ++Y)
      for (int X = 0; X < Size; ++X)
        if (Pixels[std::size_t(Y * Size + X)] == CPlate) {
          Sum += X;
          ++Count;
        }
    if (Count == 0)
      return std::nullopt;
    return Sum / Count;
  }

  std::string FFile;
  std::unique_ptr<TColorMaterialSource> FMaterial;
};

TEST_F(TModelGL, PlaysItsClipAndThePictureFollows) {
  std::unique_ptr<TVorlaneModel> Model(TVorlaneModel::LoadNewModelFromFile(nullptr, nullptr, FFile, {}));
  ASSERT_NE(Model, nullptr);
  ASSERT_EQ(Model->Meshes().size(), 1u);
  Model->ApplyMaterialToAll(FMaterial.get());

  // The shared animation timer runs on forced steps only: first bring it to a known
  // time, then start the clip and step half a second at a time.
  static double Tick = 5000.0;
  Tick += 1000.0;
  AniThread(true);
  ASSERT_TRUE(TVorlaneAnimationManager::ForceStepAt(0, Tick));
  TVorlaneAnimation* Slide = Model->Animations()->PlayAnimation("slide");
  ASSERT_NE(Slide, nullptr);
  ASSERT_TRUE(Slide->IsRunning());

  ASSERT_TRUE(TVorlaneAnimationManager::ForceStepAt(0, Tick + 0.01));
  Draw(*Model);
  const auto Start = PlateColumn();
  ASSERT_TRUE(Start.has_value()) << "the plate is out of view at the start";
  EXPECT_EQ(PixelAt(Size / 2, Size / 2), CBackground);

  ASSERT_TRUE(TVorlaneAnimationManager::ForceStepAt(0, Tick + 0.5));
  Draw(*Model);
  EXPECT_EQ(PixelAt(Size / 2, Size / 2), CPlate) << "halfway the plate covers the centre";

  ASSERT_TRUE(TVorlaneAnimationManager::ForceStepAt(0, Tick + 0.99));
  Draw(*Model);
  const auto End = PlateColumn();
  ASSERT_TRUE(End.has_value()) << "the plate is out of view at the end";
  EXPECT_EQ(PixelAt(Size / 2, Size / 2), CBackground);
  // From one side of the picture to the other.
  EXPECT_GT(std::abs(*End - *Start), Size / 3.0);
  EXPECT_LT((*Start - Size / 2.0) * (*End - Size / 2.0), 0.0);
}

TEST_F(TModelGL, CachesItsClipWhenLoadedWithCaching) {
  std::unique_ptr<TVorlaneModel> Model(TVorlaneModel::LoadNewModelFromFile(
      nullptr, nullptr, FFile, TAnimationCachingFlags{TAnimationCachingFlag::AllAttributes}));
  ASSERT_NE(Model, nullptr);
  TAnimationDef* Slide = Model->ModelDef()->FindAnimationById("slide");
  ASSERT_NE(Slide, nullptr);
  EXPECT_EQ(Model->ModelDef()->CurrentAnimation(), Slide);
  EXPECT_TRUE(Slide->IsCached());

  std::unique_ptr<TVorlaneModel> Plain(TVorlaneModel::LoadNewModelFromFile(nullptr, nullptr, FFile, {}));
  EXPECT_FALSE(Plain->ModelDef()->FindAnimationById("slide")->IsCached());

  // A definition shown by no model is played on a temporary one, which leaves the
  // definition to its owner.
  auto Def = Testing::PlateModel();
  Def->CacheAnimations({}, TAnimationCachingFlags{TAnimationCachingFlag::AllAttributes}, nullptr);
  EXPECT_TRUE(Def->FindAnimationById("slide")->IsCached());
  EXPECT_EQ(Def->ChildCount(), 1);
}

// Two meshes of one model name the same material definition, so they share one source,
// owned by the mesh that was loaded first. Freeing that mesh takes the source with it:
// the other mesh then draws as a mesh without a source (nothing), never through the
// freed one; a mesh loaded afterwards from the same definition gets a source built anew.
TEST_F(TModelGL, AMeshOutlivesTheSharedSourceItsNeighbourOwned) {
  auto Def = std::make_unique<TModelDef>();
  Def->SetId("twins");
  auto MaterialDef = std::make_unique<TMaterialDef>(Def.get(), "glow");
  MaterialDef->Kind = TMaterialDefKind::mkColor;
  // Emissive only and no lights: the plate's colour is exactly the emissive colour.
  MaterialDef->Diffuse = {0, 0, 0, 1};
  MaterialDef->Ambient = {0, 0, 0, 1};
  MaterialDef->Specular = {0, 0, 0, 1};
  MaterialDef->Emissive = {0, 1, 0, 1};
  TMaterialDef* Material = Def->AddMaterial("glow", std::move(MaterialDef));
  for (const char* Id : {"first", "second"}) {
    auto Plate = Testing::PlateModel(0.9f);
    auto* PlateDef = dynamic_cast<TMeshDef*>(Plate->Child(0));
    auto Mesh = std::make_unique<TMeshDef>(Def.get());
    Mesh->SetId(Id);
    Mesh->SetVertices(PlateDef->GetVertexSource());
    Mesh->SetIndices(PlateDef->GetIndexSource());
    Mesh->SetMaterialReference(Material);
    Def->AddChild(std::move(Mesh));
  }
  // The model takes the definition over.
  TModelDef* Kept = Def.get();
  std::unique_ptr<TVorlaneModel> Model(TVorlaneModel::LoadNewModelFromDef(nullptr, Def.release(), TAnimationCachingFlags{}));
  ASSERT_NE(Model, nullptr);
  ASSERT_EQ(Model->Meshes().size(), 2u);
  TVorlaneMesh* First = Model->Meshes()[0];
  TVorlaneMesh* Second = Model->Meshes()[1];
  ASSERT_NE(First->MaterialSource(), nullptr);
  ASSERT_EQ(First->MaterialSource(), Second->MaterialSource());
  constexpr TAlphaColor CGlow = 0xFF00FF00;
  Draw(*Model);
  ASSERT_EQ(PixelAt(Size / 2, Size / 2), CGlow);

  // A third mesh takes the source while it is a member of the source's owner, and
  // is then handed to the model: it heard of no end then, and must not need to.
  auto* Moved = CreateOwned<TVorlaneMesh>(First);
  Moved->SetParent(First);
  Moved->LoadFromDefinition(Kept->Child(1));
  ASSERT_EQ(Moved->MaterialSource(), First->MaterialSource());
  Model->InsertComponent(Moved);
  Moved->SetParent(Model.get());
  ASSERT_EQ(Model->Meshes().size(), 3u);

  delete First;
  ASSERT_EQ(Model->Meshes().size(), 2u);
  EXPECT_EQ(Second->MaterialSource(), nullptr);
  EXPECT_EQ(Moved->MaterialSource(), nullptr);
  Draw(*Model);
  for (std::uint32_t Pixel : ReadPixels())
    ASSERT_EQ(Pixel, CBackground) << "a mesh whose source went draws nothing";

  // The definition's next mesh finds no source left and builds its own.
  auto* Again = CreateOwned<TVorlaneMesh>(Model.get());
  Again->SetParent(Model.get());
  Again->LoadFromDefinition(Kept->Child(0));
  ASSERT_NE(Again->MaterialSource(), nullptr);
  EXPECT_EQ(Again->MaterialSource()->Owner(), Again);
  Draw(*Model);
  EXPECT_EQ(PixelAt(Size / 2, Size / 2), CGlow);
}

} // namespace
} // namespace Vorlane
