/*
 * Checks the 3D context layer through a recording context: manager registration and creation,
 * nested scenes, the state stack, drawing with a material, picking, and the texture upload of
 * bitmap pixels. TRecordingContext logs each hook it receives by name and keeps the last vector
 * array sent as a shader variable. TRecordingClass creates it, and TUploadingClass also captures
 * the bytes given to the texture upload. Manager registrations are static, so TContextManagerTest
 * empties them before and after each test.
 */
#include "Vorlane.Platform.Context3D.h"

#include "Vorlane.Platform.Graphics.h"
#include "Vorlane.Platform.Materials.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Vorlane;

namespace {

// A context that records what reaches its slots.
class TRecordingContext : public TContext3D {
public:
  // Hook names in the order the base class called them; the hooks that log nothing keep the log
  // down to the ones the tests compare.
  std::vector<std::string> Calls;
  // The most recent vector array sent to a shader variable, such as the four rows of a matrix.
  std::vector<TVector3D> LastVectors;

protected:
  void InitContext() override { Calls.push_back("InitContext"); }
  bool DoBeginScene() override {
    Calls.push_back("DoBeginScene");
    return true;
  }
  void DoEndScene() override { Calls.push_back("DoEndScene"); }
  void DoFreeBuffer() override { Calls.push_back("DoFreeBuffer"); }
  void DoResize() override { Calls.push_back("DoResize"); }
  void DoCreateBuffer() override { Calls.push_back("DoCreateBuffer"); }
  void DoClear(TClearTargets, TAlphaColor, float, std::uint32_t) override {}
  void DoSetContextState(TContextState) override {}
  void DoSetStencilOp(TStencilOp, TStencilOp, TStencilOp) override {}
  void DoSetStencilFunc(TStencilFunc, std::uint32_t, std::uint32_t) override {}
  void DoDrawPrimitivesBatch(TPrimitivesKind, const void*, const void*, const TVertexDeclaration&, int, int, int,
                             int) override {
    Calls.push_back("DoDrawPrimitivesBatch");
  }
  void DoSetShaders(TContextShader*, TContextShader*) override {}
  void DoSetShaderVariable(const std::string& AName, std::span<const TVector3D> AData) override {
    Calls.push_back("vec:" + AName);
    LastVectors.assign(AData.begin(), AData.end());
  }
  void DoSetShaderVariable(const std::string& AName, TTexture*) override {}
  using TContext3D::DoSetShaderVariable;
};

class TRecordingClass : public TContextClass {
public:
  std::string ClassName() const override { return "TRecordingContext"; }

protected:
  // Each creation yields a fresh recording context, which the tests downcast from the base
  // pointer.
  std::unique_ptr<TContext3D> NewInstance() const override { return std::make_unique<TRecordingContext>(); }
};

// Reads the pixels it is given as GL does: Height rows of APitch bytes.
class TUploadingClass : public TRecordingClass {
public:
  mutable std::vector<std::uint8_t> Uploaded;

protected:
  void DoInitializeTexture(TTexture& ATexture) const override { ATexture.SetHandle(1); }
  void DoUpdateTexture(TTexture& ATexture, const void* ABits, int APitch) const override {
    const auto* Bytes = static_cast<const std::uint8_t*>(ABits);
    // The copy is Height × APitch bytes, so its size shows the pitch the texture passed; a 3 × 2
    // BGRA bitmap at 4 bytes a pixel gives 2 × 12 = 24.
    Uploaded.assign(Bytes, Bytes + std::size_t(ATexture.Height()) * std::size_t(APitch));
  }
};

class TMatrixMaterial : public TMaterial {
public:
  bool Applied = false;
  bool WasReset = false;
  std::string GetMaterialProperty(TMaterialProperty AProperty) const override {
    // Only the model-view-projection property has a name, so a draw sends exactly one matrix
    // variable, MVP.
    return AProperty == TMaterialProperty::ModelViewProjection ? "MVP" : "";
  }

protected:
  void DoApply(TContext3D&) override { Applied = true; }
  void DoReset(TContext3D&) override { WasReset = true; }
};

struct TContextManagerTest : ::testing::Test {
  TRecordingClass First;
  TRecordingClass Second;
  void SetUp() override { TContextManager::UnInitialize(); }
  void TearDown() override { TContextManager::UnInitialize(); }
};

} // namespace

TEST_F(TContextManagerTest, FirstDefaultRegistrationWins) {
  EXPECT_EQ(TContextManager::DefaultContextClass(), nullptr);
  // With no default yet, even a non-default registration becomes the default.
  TContextManager::RegisterContext(&Second, false);
  EXPECT_EQ(TContextManager::DefaultContextClass(), &Second);
  // First takes the default as the first registration marked default; the later default Second
  // does not replace it, and every call counts, giving 1 + 3 + 1 = 5.
  for (int I = 0; I < 3; ++I) TContextManager::RegisterContext(&First, true);
  TContextManager::RegisterContext(&Second, true);
  EXPECT_EQ(TContextManager::DefaultContextClass(), &First);
  EXPECT_EQ(TContextManager::RegistrationCount(), 5);
}

TEST_F(TContextManagerTest, CreatesThroughTheDefaultClassOrRaises) {
  EXPECT_THROW((void)TContextManager::CreateFromWindow(nullptr, 10, 10, TMultisample::None, true),
               EContext3DException);
  TContextManager::RegisterContext(&First, true);
  auto Context = TContextManager::CreateFromWindow(nullptr, 40, 30, TMultisample::None, true);
  auto& Rec = static_cast<TRecordingContext&>(*Context);
  EXPECT_EQ(Context->ContextClass(), &First);
  EXPECT_EQ(Context->Width(), 40);
  EXPECT_EQ(Rec.Calls, std::vector<std::string>{"InitContext"});
  Context->SetSize(20, 10);
  // A resize frees, resizes and recreates the buffer, in that order.
  EXPECT_EQ(Rec.Calls, (std::vector<std::string>{"InitContext", "DoFreeBuffer", "DoResize", "DoCreateBuffer"}));
}

TEST_F(TContextManagerTest, NestedScenesRunTheHooksOnce) {
  // Created through the class directly, with nothing registered with the manager.
  auto Context = First.CreateFromWindow(nullptr, 4, 4, TMultisample::None, false);
  auto& Rec = static_cast<TRecordingContext&>(*Context);
  Rec.Calls.clear();
  ASSERT_TRUE(Context->BeginScene());
  ASSERT_TRUE(Context->BeginScene());
  EXPECT_EQ(TContext3D::CurrentContext(), Context.get());
  EXPECT_EQ(TContext3D::OpenSceneCount(), 2);
  Context->EndScene();
  Context->EndScene();
  // Only the outermost BeginScene and the EndScene that closes it reach the hooks, and closing it
  // clears the current context.
  Context->EndScene(); // unbalanced: ignored
  EXPECT_EQ(Rec.Calls, (std::vector<std::string>{"DoBeginScene", "DoEndScene"}));
  EXPECT_EQ(TContext3D::CurrentContext(), nullptr);
  EXPECT_EQ(TContext3D::OpenSceneCount(), 0);
}

TEST_F(TContextManagerTest, StatesReplaceTheirPartnerAndPopRestores) {
  auto Context = First.CreateFromWindow(nullptr, 4, 4, TMultisample::None, false);
  Context->SetContextState(TContextState::csZTestOn);
  Context->SetContextState(TContextState::csFrontFace);
  Context->PushContextStates();
  // Z-test on/off and front/all face are partner pairs: setting one drops the other, so only the
  // latest of each pair remains.
  Context->SetContextState(TContextState::csZTestOff);
  Context->SetContextState(TContextState::csAllFace);
  EXPECT_EQ(Context->CurrentStates(), (TContextStates{TContextState::csZTestOff, TContextState::csAllFace}));
  Context->PopContextStates();
  EXPECT_EQ(Context->CurrentStates(), (TContextStates{TContextState::csZTestOn, TContextState::csFrontFace}));
  // The one pushed set has been popped, so a second pop raises.
  EXPECT_THROW(Context->PopContextStates(), EListError);
}

TEST_F(TContextManagerTest, DrawAppliesMaterialSetsNamedMatrixTransposedAndResets) {
  auto Context = First.CreateFromWindow(nullptr, 4, 4, TMultisample::None, false);
  auto& Rec = static_cast<TRecordingContext&>(*Context);
  Context->SetProjectionMatrix(TMatrix3D::Identity());
  Context->SetMatrix(TMatrix3D::CreateTranslation({1, 2, 3}));
  TMatrixMaterial Material;
  Rec.Calls.clear();
  Context->DrawPrimitives(TPrimitivesKind::Triangles, nullptr, nullptr, {}, 12, 0, 2, 0, &Material, 0.5f);
  EXPECT_TRUE(Material.Applied);
  EXPECT_TRUE(Material.WasReset);
  // The matrix goes out, under the name the material gives it, before the batch is drawn.
  EXPECT_EQ(Rec.Calls, (std::vector<std::string>{"vec:MVP", "DoDrawPrimitivesBatch"}));
  // The rows of the transposed matrix: the translation lands in the fourth component.
  ASSERT_EQ(Rec.LastVectors.size(), 4u);
  EXPECT_EQ(Rec.LastVectors[0], (TVector3D{1, 0, 0, 1}));
  EXPECT_EQ(Rec.LastVectors[2], (TVector3D{0, 0, 1, 3}));
}

TEST_F(TContextManagerTest, PickThroughTheViewCentreRunsAlongTheViewAxis) {
  auto Context = First.CreateFromWindow(nullptr, 100, 100, TMultisample::None, false);
  TVector3D Pos;
  TVector3D Dir;
  // The centre of a 100 by 100 view gives a ray straight along -Z.
  Context->Pick(50, 50, TProjection::Camera, Pos, Dir);
  EXPECT_NEAR(Dir.X, 0, 1e-5);
  EXPECT_NEAR(Dir.Y, 0, 1e-5);
  EXPECT_NEAR(Dir.Z, -1, 1e-5);
  // Five units along the ray from its origin project back onto pixel (50, 50); Y is left as is
  // because Dir.Y is 0.
  const TPoint3D Back = Context->WorldToScreen(TProjection::Camera, {Pos.X + Dir.X * 5, Pos.Y, Pos.Z + Dir.Z * 5});
  EXPECT_NEAR(Back.X, 50, 1e-3);
  EXPECT_NEAR(Back.Y, 50, 1e-3);
}

TEST(TTexture, AssignTakesTheBitmapAndTextureBitmapNeedsAClass) {
  TContextManager::UnInitialize();
  TTextureBitmap Bitmap(3, 2);
  EXPECT_EQ(Bitmap.Texture(), nullptr);
  TTexture Texture;
  Texture.Assign(&Bitmap);
  EXPECT_EQ(Texture.Width(), 3);
  EXPECT_EQ(Texture.PixelFormat(), TPixelFormat::BGRA);
  EXPECT_EQ(Texture.Style(), TTextureStyles{TTextureStyle::Dynamic});
  // 3 × 2 pixels × 4 BGRA bytes = 24 bytes taken from the bitmap.
  EXPECT_EQ(Texture.Bits().size(), 24u);
  EXPECT_THROW(Texture.Assign(nullptr), EConvertError);
}

// Pixels taken by Assign wait for the upload at the size and format they came in: a
// texture resized or given a format of another pixel width before its upload drops
// them rather than upload them as more than they are.
TEST(TTexture, PendingPixelsThatNoLongerFitAreNotUploaded) {
  // Each case changes the texture between Assign and Initialize and gives the byte count the
  // upload should see.
  const struct {
    const char* Name;
    void (*Change)(TTexture&);
    std::size_t Uploaded;
  } Cases[] = {
      {"resized", [](TTexture& ATexture) { ATexture.SetSize(64, 64); }, 0},
      {"given a wider format", [](TTexture& ATexture) { ATexture.SetPixelFormat(TPixelFormat::RGBA32F); }, 0},
      {"given a format as wide", [](TTexture& ATexture) { ATexture.SetPixelFormat(TPixelFormat::RGBA); }, 24},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    // Each case registers its own uploading class, so the manager is emptied at the start and
    // again at the end.
    TContextManager::UnInitialize();
    TUploadingClass Class;
    TContextManager::RegisterContext(&Class, true);
    TTextureBitmap Bitmap(3, 2);
    TTexture Texture;
    Texture.Assign(&Bitmap);
    Case.Change(Texture);
    // Initialize is where pending pixels reach the class's upload hook.
    Texture.Initialize();
    EXPECT_EQ(Class.Uploaded.size(), Case.Uploaded);
    EXPECT_TRUE(Texture.Bits().empty());
    // Clears the handle that DoInitializeTexture set before the texture and its class leave scope.
    Texture.SetHandle(0);
    TContextManager::UnInitialize();
  }
}
