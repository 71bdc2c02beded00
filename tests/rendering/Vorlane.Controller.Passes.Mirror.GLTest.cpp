/*
 * Renders small scenes on a GL viewport and reads back what the reflection, refraction and
 * environment passes drew. The fixture turns FXAA off and draws through its own camera. It adds
 * spheres with the default material, copies a pass renderer's shared context into a bitmap, and
 * maps world points into that bitmap through a texture matrix. Each test builds a scene, renders
 * one or two frames, then checks pixels and pass state.
 */
#include "Vorlane.Camera.h"
#include "Vorlane.Context.GLFunctions.h"
#include "Vorlane.Context.Texturing.h"
#include "Vorlane.Context.h"
#include "Vorlane.Controller.Passes.Environment.h"
#include "Vorlane.Controller.Passes.Reflection.h"
#include "Vorlane.Controller.Passes.Refraction.h"
#include "Vorlane.Light.h"
#include "Vorlane.Material.Default.Source.h"
#include "Vorlane.Platform.ColorMaterial.h"
#include "Vorlane.Platform.Objects3D.h"
#include "Vorlane.Rendering.GLTestFixture.h"
#include "Vorlane.Renderer.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace Vorlane::Testing {
namespace {

constexpr std::uint32_t Red = 0xFFFF0000, Blue = 0xFF0000FF;

class TMirrorPassGLTest : public TViewportGLTest {
protected:
  void SetUp() override {
    TViewportGLTest::SetUp();
    // With FXAA off, edge smoothing cannot blend the colours that the pixel checks compare.
    FViewport->SetFXAA(0);
    FCamera = CreateOwned<TCamera>(FRoot.get());
    FCamera->SetParent(FViewport);
    FViewport->SetCamera(FCamera);
    // Frames are drawn from FCamera rather than the design camera, so each test controls the view.
    FViewport->SetUsingDesignCamera(false);
  }

  TSphere* AddSphere(TPoint3D APosition, float ASize, TAlphaColor AColor) {
    // The default material: it honours the context's clip plane.
    auto* Material = CreateOwned<TVorlaneDefaultMaterialSource>(FRoot.get());
    Material->SetDiffuseF(TAlphaColorF::Create(AColor));
    auto* Sphere = CreateOwned<TSphere>(FRoot.get());
    Sphere->SetParent(FViewport);
    Sphere->Position()->SetPoint(APosition);
    Sphere->Scale()->SetPoint({ASize, ASize, ASize});
    Sphere->SetOpaque(true);
    Sphere->SetMaterialSource(Material);
    return Sphere;
  }

  /// The picture of a pass's renderer.
  std::unique_ptr<TBitmap> PassPicture(TVorlaneRenderPassController& APass) {
    // Copies the full width and height of the renderer's shared context, so the bitmap has the
    // pass's render size.
    TContext3D* C = APass.Renderer()->SharedContext();
    auto Picture = std::make_unique<TBitmap>(C->Width(), C->Height());
    C->CopyToBitmap(*Picture, TRect{0, 0, C->Width(), C->Height()});
    return Picture;
  }

  /// The pixel of APicture where ATexture (view x projection x bias) puts APoint.
  static std::uint32_t ProjectedPixel(const TBitmap& APicture, const TMatrix3D& ATexture, TPoint3D APoint) {
    // Dividing by W turns the projected point into texture coordinates S and T. T is flipped
    // because bitmap rows grow downward, and both are clamped to the edge pixels. Example: S=0.5
    // and T=0.25 on a 32x24 picture give pixel (16, 18).
    const TVector3D Q = TVector3D::Create(APoint) * ATexture;
    const float S = Q.X / Q.W, T = Q.Y / Q.W;
    const int X = std::clamp(static_cast<int>(S * APicture.Width()), 0, APicture.Width() - 1);
    const int Y = std::clamp(static_cast<int>((1 - T) * APicture.Height()), 0, APicture.Height() - 1);
    return APicture.GetPixel(X, Y);
  }

  TCamera* FCamera = nullptr;
};

TEST_F(TMirrorPassGLTest, ReflectionShowsWhatLiesAboveTheMirrorFromTheMirroredCamera) {
  auto* Focus = CreateOwned<TDummy>(FRoot.get());
  Focus->SetParent(FViewport);
  // The expected eye (0,-5,-10) is this camera flipped across the y=0 plane that the +y normal
  // sets here.
  FCamera->Position()->SetPoint({0, 5, -10});
  FCamera->SetTarget(Focus);
  AddSphere({-2, 2, 0}, 2, Red);
  AddSphere({2, -2, 0}, 2, Blue);
  auto* Pass = CreateOwned<TVorlaneRenderPassReflection>(FViewport, "reflection");
  Pass->SetMirrorNormal({0, 1, 0});
  Pass->SetViewport(FViewport);
  RenderFrame();
  // The pass camera stood at the viewed camera's mirror image.
  const TVector3D Eye = Pass->PassCamera()->AbsolutePosition();
  EXPECT_NEAR(Eye.X, 0, 1e-3f);
  EXPECT_NEAR(Eye.Y, -5, 1e-3f);
  EXPECT_NEAR(Eye.Z, -10, 1e-3f);
  // The pass drew with its own camera, so the viewport still uses FCamera afterwards.
  EXPECT_EQ(FViewport->Camera(), FCamera);
  const auto Picture = PassPicture(*Pass);
  const TMatrix3D Texture = Pass->GetTextureMatrix(nullptr, true);
  // The sphere above the mirror is in the texture where the texture matrix puts it;
  // the one below is clipped away, and its mirror spot on the other side is empty.
  EXPECT_TRUE(SameColor(ProjectedPixel(*Picture, Texture, {-2, 2, 0}), Red, 8))
      << std::hex << ProjectedPixel(*Picture, Texture, {-2, 2, 0});
  // With a tolerance of 60, even a roughly blue or red pixel fails these checks. Shading alone
  // therefore cannot hide a sphere that should be gone.
  EXPECT_FALSE(SameColor(ProjectedPixel(*Picture, Texture, {2, -2, 0}), Blue, 60));
  EXPECT_FALSE(SameColor(ProjectedPixel(*Picture, Texture, {2, 2, 0}), Red, 60));
}

TEST_F(TMirrorPassGLTest, RefractionClipsAtTheSurfaceOnlyWhenClipping) {
  FCamera->Position()->SetPoint({0, 0, -10});
  // One sphere lies above y=0 and one below it, on either side of the default surface normal +y.
  AddSphere({0, 2, 0}, 2, Red);
  AddSphere({0, -2, 0}, 2, Blue);
  auto* Pass = CreateOwned<TVorlaneRenderPassRefraction>(FViewport, "refraction");
  Pass->SetViewport(FViewport);
  // Seen samples the pass picture at the point's viewport screen position. It relies on the pass
  // drawing at the viewport's size, from its camera.
  auto Seen = [&](TPoint3D APoint, std::uint32_t AColor) {
    const auto Picture = PassPicture(*Pass);
    const TPointF P = FViewport->WorldToScreen(APoint);
    return SameColor(Picture->GetPixel(static_cast<int>(P.X), static_cast<int>(P.Y)), AColor, 8);
  };
  RenderFrame();
  // Comparing the two booleans with EXPECT_NE passes when exactly one sphere shows. It does not
  // fix which side the clip keeps.
  EXPECT_NE(Seen({0, 2, 0}, Red), Seen({0, -2, 0}, Blue)) << "exactly one side of the surface is drawn";
  Pass->SetClippingEnabled(false);
  // With clipping off, both spheres must appear and setup must not report a failure.
  RenderFrame();
  EXPECT_TRUE(Seen({0, 2, 0}, Red));
  EXPECT_TRUE(Seen({0, -2, 0}, Blue));
  EXPECT_FALSE(Pass->SetupFailed());
}

TEST_F(TMirrorPassGLTest, EnvironmentFillsSixFacesOnceAndRestoresItsState) {
  const TAlphaColor Colors[] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00, 0xFF00FFFF, 0xFFFF00FF};
  const TPoint3D Places[] = {{5, 0, 0}, {-5, 0, 0}, {0, 5, 0}, {0, -5, 0}, {0, 0, 5}, {0, 0, -5}};
  // Six coloured spheres, one on each axis at distance 5, surround the pass's default position at
  // the origin.
  for (int I = 0; I < 6; ++I) AddSphere(Places[I], 4, Colors[I]);
  FCamera->Position()->SetPoint({0, 0, -20});
  auto* Pass = CreateOwned<TVorlaneRenderPassEnvironment>(FViewport, "environment");
  Pass->SetMapSize(16);
  Pass->SetViewport(FViewport);
  auto* C = dynamic_cast<TVorlaneContext*>(Pass->Renderer()->SharedContext());
  ASSERT_NE(C, nullptr);
  // The light count is taken before the frame. The pass's embedded light must not remain in the
  // context afterwards, and LightIndex goes back to -1.
  const std::size_t Lights = C->Lights().size();
  RenderFrame();
  // A static pass disables itself after rendering. InvalidateEnvironment at the end enables it
  // again for one more frame.
  EXPECT_FALSE(Pass->GetEnabled()) << "a static pass renders once";
  EXPECT_EQ(Pass->LightIndex(), -1);
  EXPECT_EQ(C->Lights().size(), Lights);
  EXPECT_EQ(Pass->Position(), (TPoint3D{0, 0, 0}));
  ASSERT_NE(Pass->CubeMap(), nullptr);
  EXPECT_EQ(Pass->CubeMap()->Kind(), TVorlaneTextureKind::CubeMap);
  auto* Texture = dynamic_cast<TVorlaneTexture*>(Pass->GetOutputTexture());
  ASSERT_NE(Texture, nullptr);
  EXPECT_EQ(Texture->Width(), 16);

  // Each face's centre shows the sphere in its direction: six faces, six colours.
  GLint Old = 0;
  // The old cube-map binding is saved here and restored after the readback, leaving GL binding
  // state as it was found.
  glGetIntegerv(GL_TEXTURE_BINDING_CUBE_MAP, &Old);
  glBindTexture(GL_TEXTURE_CUBE_MAP, Texture->Handle());
  std::set<std::uint32_t> Centres;
  for (int Face = 0; Face < 6; ++Face) {
    std::vector<std::uint8_t> Pixels(16 * 16 * 4);
    // Faces are read in GL order +X, -X, +Y, -Y, +Z, -Z, by offsetting from the positive-x target.
    // The BGRA bytes are then repacked as ARGB to match the TAlphaColor values.
    glGetTexImage(GL_TEXTURE_CUBE_MAP_POSITIVE_X + static_cast<GLenum>(Face), 0, GL_BGRA, GL_UNSIGNED_BYTE,
                  Pixels.data());
    // This is pixel (8,8), the centre of a 16x16 face: (8 * 16 + 8) * 4 gives byte offset 544.
    const std::uint8_t* P = &Pixels[(8 * 16 + 8) * 4];
    Centres.insert(static_cast<std::uint32_t>(P[3]) << 24 | static_cast<std::uint32_t>(P[2]) << 16 |
                   static_cast<std::uint32_t>(P[1]) << 8 | P[0]);
  }
  glBindTexture(GL_TEXTURE_CUBE_MAP, static_cast<GLuint>(Old));
  // Comparing sets checks for six distinct colours without tying any colour to a particular face.
  std::set<std::uint32_t> Expected(std::begin(Colors), std::end(Colors));
  EXPECT_EQ(Centres, Expected);

  Pass->InvalidateEnvironment();
  EXPECT_TRUE(Pass->GetEnabled());
  RenderFrame();
  EXPECT_FALSE(Pass->GetEnabled());
}

} // namespace
} // namespace Vorlane::Testing
