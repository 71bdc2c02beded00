#include "Vorlane.Context.Buffers.h"
#include "Vorlane.Context.h"
#include "Vorlane.Controller.Passes.Deferred.Composite.h"
#include "Vorlane.GoldenImage.h"
#include "Vorlane.Platform.ColorMaterial.h"
#include "Vorlane.Platform.Objects3D.h"
#include "Vorlane.Rendering.GLTestFixture.h"
#include "Vorlane.Renderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string_view>

namespace Vorlane::Testing {

/// Stands in for the scene's sky box: the viewport knows sky boxes by class name.
class TVorlaneSkyBox : public TControl3D {
  VORLANE_CLASS(TVorlaneSkyBox, TControl3D)
public:
  using TControl3D::TControl3D;
};
VORLANE_DEFINE_CLASS(TVorlaneSkyBox, "Vorlane.Testing.SkyBox") {}

/// A Lambert material lit by the context's first shader light.
class TLitTestMaterial : public TCustomMaterial {
  VORLANE_CLASS(TLitTestMaterial, TCustomMaterial)
public:
  TAlphaColor Color = 0xFFFFFFFF;
  std::string GetMaterialProperty(TMaterialProperty) const override { return {}; }

protected:
  void DoInitialize() override;
  void DoApply(TContext3D& AContext) override;
};
VORLANE_DEFINE_CLASS(TLitTestMaterial, "Vorlane.Testing.SkyBox") {}

class TLitTestSource : public TMaterialSource {
  VORLANE_CLASS(TLitTestSource, TMaterialSource)
public:
  using TMaterialSource::TMaterialSource;
  TLitTestMaterial* Lit() const { return static_cast<TLitTestMaterial*>(Material()); }

protected:
  std::unique_ptr<TMaterial> CreateMaterial() override { return Create<TLitTestMaterial>(); }
};
VORLANE_DEFINE_CLASS(TLitTestSource, "Vorlane.Testing.SkyBox") {}

namespace {

constexpr std::string_view LitVS =
    "#version 430\n"
    "in vec3 a_Position;\n"
    "uniform mat4 _ModelViewProjMatrix;\n"
    "uniform mat4 _ModelMatrix;\n"
    "out vec3 v_Normal;\n"
    "out vec3 v_World;\n"
    "void main() {\n"
    "  v_Normal = (_ModelMatrix * vec4(normalize(a_Position), 0.0)).xyz;\n"
    "  v_World = (_ModelMatrix * vec4(a_Position, 1.0)).xyz;\n"
    "  gl_Position = _ModelViewProjMatrix * vec4(a_Position, 1.0);\n"
    "}\n";
constexpr std::string_view LitPS =
    "#version 430\n"
    "uniform vec4 _LightPos;\n"
    "uniform vec4 _Color;\n"
    "in vec3 v_Normal;\n"
    "in vec3 v_World;\n"
    "layout (location = 0) out vec4 o_Albedo;\n"
    "void main() {\n"
    "  float d = max(dot(normalize(v_Normal), normalize(_LightPos.xyz - v_World)), 0.0);\n"
    "  o_Albedo = vec4(_Color.rgb * (0.15 + 0.85 * d), 1.0);\n"
    "}\n";

TContextShader* Register(const char* AName, TContextShaderKind AKind, std::string_view AText,
                         TContextShaderVariables AVariables) {
  for (auto& V : AVariables) V.ShaderKind = AKind;
  const std::span<const std::uint8_t> Code(reinterpret_cast<const std::uint8_t*>(AText.data()), AText.size());
  return TShaderManager::RegisterShaderFromData(
      AName, AKind, std::string(AText),
      {TContextShaderSource::Create(TContextShaderArch::GLSL, Code, std::move(AVariables))});
}

} // namespace

void TLitTestMaterial::DoInitialize() {
  FVertexShader = Register("LitTest.fvs", TContextShaderKind::VertexShader, LitVS,
                           {TContextShaderVariable::Create("ModelViewProjMatrix", TContextShaderVariableKind::Matrix, 0, 4),
                            TContextShaderVariable::Create("ModelMatrix", TContextShaderVariableKind::Matrix, 1, 4)});
  FPixelShader = Register("LitTest.fps", TContextShaderKind::PixelShader, LitPS,
                          {TContextShaderVariable::Create("LightPos", TContextShaderVariableKind::Vector, 0, 1),
                           TContextShaderVariable::Create("Color", TContextShaderVariableKind::Vector, 1, 1)});
}

void TLitTestMaterial::DoApply(TContext3D& AContext) {
  TCustomMaterial::DoApply(AContext);
  auto& C = dynamic_cast<TVorlaneContext&>(AContext);
  C.SetShaderVariable("ModelViewProjMatrix", C.CurrentModelViewProjectionMatrix(), true);
  C.SetShaderVariable("ModelMatrix", C.CurrentMatrix(), true);
  TVector3D Light{0, 0, 0, 1};
  if (!C.ShaderLights().empty()) {
    const auto& P = C.ShaderLights().front().Position;
    Light = {P.X, P.Y, P.Z, 1};
  }
  C.SetShaderVariable("LightPos", std::span<const TVector3D>(&Light, 1));
  const TAlphaColorF F = TAlphaColorF::Create(Color);
  const TVector3D ColorValue{F.R, F.G, F.B, F.A};
  C.SetShaderVariable("Color", std::span<const TVector3D>(&ColorValue, 1));
}

namespace {

class TViewportSceneGLTest : public TViewportGLTest {
protected:
  void SetUp() override {
    if (FindClass("TVorlaneSkyBox") == nullptr) RegisterClass(TVorlaneSkyBox::StaticClassInfo());
    TViewportGLTest::SetUp();
    FCamera = CreateOwned<TCamera>(FRoot.get());
    FCamera->SetParent(FViewport);
    FCamera->Position()->SetPoint({0, 0, -10});
    FViewport->SetCamera(FCamera);
    FViewport->SetUsingDesignCamera(false);
  }

  TSphere* AddSphere(TFmxObject* AParent, TPoint3D APosition, float AScale) {
    auto* Sphere = CreateOwned<TSphere>(FRoot.get());
    Sphere->SetParent(AParent);
    Sphere->Position()->SetPoint(APosition);
    Sphere->Scale()->SetPoint({AScale, AScale, AScale});
    Sphere->SetOpaque(true);
    return Sphere;
  }

  /// The listed objects among AOf, in list order.
  std::vector<TControl3D*> Listed(std::initializer_list<TControl3D*> AOf) {
    std::vector<TControl3D*> Result;
    for (TControl3D* C : FViewport->RenderingList()) {
      if (std::find(AOf.begin(), AOf.end(), C) != AOf.end()) Result.push_back(C);
    }
    return Result;
  }

  TCamera* FCamera = nullptr;
};

TEST_F(TViewportSceneGLTest, PreviewSceneMatchesTheGoldenImage) {
  FViewport->SetSize(64, 48);
  auto* Light = CreateOwned<TLight>(FRoot.get());
  Light->SetLightType(TLightType::Point);
  Light->SetParent(FViewport);
  Light->Position()->SetPoint({-4, -4, -8});
  auto* SkyColour = CreateOwned<TColorMaterialSource>(FRoot.get());
  SkyColour->SetColor(0xFF203050);
  auto* Sky = AddSphere(FViewport, {0, 0, 0}, 60);
  Sky->SetTwoSide(true);
  Sky->SetMaterialSource(SkyColour);
  auto* Lit = CreateOwned<TLitTestSource>(FRoot.get());
  Lit->Lit()->Color = 0xFFE08040;
  auto* Ball = AddSphere(FViewport, {0, 0, 0}, 3);
  Ball->SetTwoSide(true);
  Ball->SetMaterialSource(Lit);
  RenderFrame();
  ASSERT_EQ(FViewport->LightCount(), 1);
  auto* C = dynamic_cast<TVorlaneContext*>(FViewport->MainPassRenderer()->SharedContext());
  ASSERT_NE(C, nullptr);
  EXPECT_EQ(C->ShaderLights().size(), 1u);
  const std::string Mismatch = CompareWithGolden(*FViewport->Bitmap(), "preview.png", 8);
  EXPECT_TRUE(Mismatch.empty()) << Mismatch;
  // The lit side (towards the light, up and left) is brighter than the far side.
  const std::uint32_t Lighter = PixelAt(28, 20), Darker = PixelAt(37, 28);
  EXPECT_GT((Lighter >> 16) & 0xFF, (Darker >> 16) & 0xFF);
  EXPECT_TRUE(SameColor(PixelAt(2, 2), 0xFF203050, 3));
}

TEST_F(TViewportSceneGLTest, RenderListPutsSkyBoxesFirstAndSkipsHiddenBranches) {
  auto* A = AddSphere(FViewport, {0, 0, 0}, 1);
  auto* Sky1 = CreateOwned<TVorlaneSkyBox>(FRoot.get());
  Sky1->SetParent(FViewport);
  auto* B = AddSphere(FViewport, {0, 0, 0}, 1);
  auto* BChild = AddSphere(B, {0, 0, 0}, 1);
  auto* Hidden = CreateOwned<TDummy>(FRoot.get());
  Hidden->SetParent(FViewport);
  Hidden->SetVisible(false);
  auto* HiddenChild = AddSphere(Hidden, {0, 0, 0}, 1);
  auto* Sky2 = CreateOwned<TVorlaneSkyBox>(FRoot.get());
  Sky2->SetParent(FViewport);
  auto* C = AddSphere(FViewport, {0, 0, 0}, 1);
  FViewport->UpdateRenderingList();
  EXPECT_EQ(Listed({A, Sky1, B, BChild, Hidden, HiddenChild, Sky2, C}),
            (std::vector<TControl3D*>{Sky2, Sky1, A, B, BChild, Hidden, C}));
  // Inside an update the frame's list stays empty.
  FViewport->BeginUpdate();
  FViewport->UpdateRenderingList();
  EXPECT_TRUE(FViewport->RenderingList().empty());
  FViewport->EndUpdate();
}

TEST_F(TViewportSceneGLTest, ObjectsOutsideTheFrustumAreNotDrawn) {
  int Inside = 0, Outside = 0;
  AddSphere(FViewport, {0, 0, 0}, 1)->OnRender = [&](TObject*, TContext3D*) { ++Inside; };
  AddSphere(FViewport, {500, 0, 0}, 1)->OnRender = [&](TObject*, TContext3D*) { ++Outside; };
  RenderFrame();
  EXPECT_EQ(Inside, 1);
  EXPECT_EQ(Outside, 0);
  // Culling off does not spare a plain 3D object.
  FViewport->SetFrustumCulling(false);
  RenderFrame();
  EXPECT_EQ(Outside, 0);
}

TEST_F(TViewportSceneGLTest, PickingReturnsTheNearestHit) {
  auto* Far = AddSphere(FViewport, {0, 0, 0}, 2);
  auto* Near = AddSphere(FViewport, {0, 0, -5}, 1);
  auto* Ignored = AddSphere(FViewport, {0, 0, -7}, 1);
  Ignored->SetHitTest(false);
  RenderFrame();
  EXPECT_EQ(FViewport->RayCastIntersect({16, 12}), Near);
  EXPECT_EQ(FViewport->ObjectAtPoint({16, 12}), Near);
  EXPECT_EQ(FViewport->FindTarget({16, 12}), Near);
  Near->SetVisible(false);
  EXPECT_EQ(FViewport->RayCastIntersect({16, 12}), Far);
  EXPECT_EQ(FViewport->ObjectAtPoint({16, 12}), Far);
  EXPECT_EQ(FViewport->RayCastIntersect({0.5f, 0.5f}), nullptr);
  EXPECT_EQ(FViewport->ObjectAtPoint({0.5f, 0.5f}), nullptr);
}

TEST_F(TViewportSceneGLTest, ScreenshotCopiesTheRenderedPicture) {
  AddSphere(FViewport, {0, 0, 0}, 2);
  RenderFrame();
  const auto Shot = FViewport->MakeScreenshot();
  const TBitmap* Picture = FViewport->Bitmap();
  ASSERT_NE(Picture, nullptr);
  ASSERT_EQ(Shot->Width(), Picture->Width());
  ASSERT_EQ(Shot->Height(), Picture->Height());
  EXPECT_TRUE(std::equal(Shot->Bits().begin(), Shot->Bits().end(), Picture->Bits().begin()));
}

TEST_F(TViewportSceneGLTest, ScreenConversionsUseTheCurrentCamera) {
  RenderFrame();
  const TPointF Centre = FViewport->WorldToScreen({0, 0, 0});
  EXPECT_NEAR(Centre.X, 16, 0.01);
  EXPECT_NEAR(Centre.Y, 12, 0.01);
  // Without a camera of its own the viewport converts through the design camera.
  FViewport->SetCamera(nullptr);
  FViewport->SetUsingDesignCamera(true);
  RenderFrame();
  EXPECT_NE(FViewport->CurrentCamera(), nullptr);
  const TPointF Design = FViewport->WorldToScreen({0, 0, 0});
  EXPECT_NEAR(Design.X, 16, 0.01);
}

} // namespace
} // namespace Vorlane::Testing

namespace Vorlane::Testing {
namespace {

TEST_F(TViewportSceneGLTest, CompositeTakesAtMostEightEnabledLights) {
  for (int I = 0; I < 10; ++I) {
    auto* Light = CreateOwned<TLight>(FRoot.get());
    Light->SetParent(FViewport);
    if (I == 3) Light->SetEnabled(false);
  }
  RenderFrame();
  auto* R = dynamic_cast<TCompositeRenderer*>(FViewport->MainPassRenderer());
  ASSERT_NE(R, nullptr);
  const TCompositeShaderData& Data = R->DeferredCompositeCtrl()->Material()->ShaderData();
  EXPECT_EQ(Data.NumberOfLights, 8);
  for (int I = 0; I < 8; ++I) EXPECT_EQ(Data.Lights[static_cast<std::size_t>(I)].Enabled, 1) << I;
}

TEST_F(TViewportSceneGLTest, EmissiveLightIsAddedOnlyWithEmissiveBlur) {
  FViewport->SetFXAA(0);
  FViewport->SetColor(0xFF000000);
  auto* R = dynamic_cast<TCompositeRenderer*>(FViewport->MainPassRenderer());
  ASSERT_NE(R, nullptr);
  // An emissive surface covering the picture: its pixel shader writes the
  // emissive target of the G-buffer.
  const auto Emissive = [&] {
    RenderFrame();
    TVorlaneContext* C = R->VorlaneContext();
    TRenderContext RC = TRenderContext::Create(C, FViewport, {}, {});
    R->BeginMainRenderPass(TMatrix3D::Identity(), 45);
    R->BeginOpaqueRendering();
    R->DefaultFrameBuf()->Clear(TRenderTarget::Color_4, TAlphaColorF{0.5f, 0.5f, 0.5f, 1}, 1, 0, true);
    R->EndOpaqueRendering();
    R->Composite(&RC);
    R->EndMainRenderPass();
    TBitmap Picture(32, 24);
    C->CopyToBitmap(Picture, TRect{0, 0, 32, 24});
    return Picture.GetPixel(16, 12);
  };
  EXPECT_TRUE(SameColor(Emissive(), 0xFF000000)) << std::hex << Emissive();
  FViewport->SetEmissiveBlur(2);
  // Blurred (radial, tone mapped with exposure 1) and added to black.
  const std::uint32_t Lit = Emissive();
  EXPECT_GT(Lit & 0xFF, 0x40u) << std::hex << Lit;
  EXPECT_TRUE(SameColor(Lit, (Lit & 0xFF) * 0x010101u | 0xFF000000u)) << std::hex << Lit;
}

} // namespace
} // namespace Vorlane::Testing
