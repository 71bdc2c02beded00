// Translucent surfaces through the viewport's whole frame: how glasses of
// different materials weigh against each other, and which phase draws them.

#include "Vorlane.Material.Default.Source.h"
#include "Vorlane.Material.Layered.h"
#include "Vorlane.Material.Variants.h"
#include "Vorlane.Platform.ColorMaterial.h"
#include "Vorlane.Platform.MeshData.h"
#include "Vorlane.Platform.Objects3D.h"
#include "Vorlane.Rendering.GLTestFixture.h"
#include "Vorlane.Context.GLFunctions.h"
#include "Vorlane.Context.h"
#include "Vorlane.Cube.h"
#include "Vorlane.DefTypes.Mesh.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace Vorlane::Testing {

namespace {

class TViewportTranslucencyGLTest : public TViewportGLTest {
protected:
  void SetUp() override {
    TViewportGLTest::SetUp();
    UseOwnCamera({0, 0, -10});
    FViewport->SetFXAA(0);
    FViewport->SetColor(0xFF000000);
    // No saturation step, so the picture is the blend itself.
    FViewport->SetSaturation({0, 0, 0});
  }

  /// Two squares of one mesh, facing the camera, the near one at the mesh's z = -1
  /// in the vertex colour ANear, the far one at z = +1 in AFar: drawn with both
  /// faces, a glass of opacity 0.5.
  TVorlaneCube* AddSheets(TMaterialSource* AMaterial, std::uint32_t ANear, std::uint32_t AFar) {
    auto* Mesh = CreateOwned<TVorlaneCube>(FRoot.get());
    TMeshData& Data = *Mesh->MeshData();
    TVertexBuffer Vertices(TVertexFormats{TVertexFormat::Vertex, TVertexFormat::Normal, TVertexFormat::Color0,
                                          TVertexFormat::TexCoord0},
                           8);
    const float Corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (int Sheet = 0; Sheet < 2; ++Sheet) {
      for (int Corner = 0; Corner < 4; ++Corner) {
        const int I = Sheet * 4 + Corner;
        Vertices.SetVertices(I, {Corners[Corner][0], Corners[Corner][1], Sheet == 0 ? -1.0f : 1.0f});
        Vertices.SetNormals(I, {0, 0, -1});
        Vertices.SetColor0(I, Sheet == 0 ? ANear : AFar);
        Vertices.SetTexCoord0(I, {Corners[Corner][0] * 0.5f + 0.5f, Corners[Corner][1] * 0.5f + 0.5f});
      }
    }
    TIndexBuffer Indices(12);
    const int Order[6] = {0, 1, 2, 0, 2, 3};
    for (int I = 0; I < 12; ++I) Indices.SetIndices(I, static_cast<std::uint32_t>(Order[I % 6] + (I / 6) * 4));
    Data.SetVertexBuffer(std::move(Vertices));
    Data.SetIndexBuffer(std::move(Indices));
    BakePrimitive(*Mesh);
    Mesh->SetMaterialSource(AMaterial);
    BothFaces(*Mesh);
    Mesh->SetOpaque(false);
    Mesh->SetOpacity(0.5f);
    Mesh->SetParent(FViewport);
    return Mesh;
  }

  /// A unit sphere scaled to radius 2.
  TSphere* AddSphere(TPoint3D APosition, TMaterialSource* AMaterial) {
    auto* Sphere = CreateOwned<TSphere>(FRoot.get());
    Sphere->SetParent(FViewport);
    Sphere->Position()->SetPoint(APosition);
    Sphere->Scale()->SetPoint({4, 4, 4});
    Sphere->SetOpaque(true);
    Sphere->SetMaterialSource(AMaterial);
    return Sphere;
  }

  /// AMesh drawn with both faces: its definition's orientation is what the draw culls by.
  static void BothFaces(TVorlaneMesh& AMesh) {
    if (auto* Def = dynamic_cast<TMeshDef*>(AMesh.Def())) Def->SetFaceOrientation(TFaceOrientation::TwoFace);
    AMesh.SetTwoSideValue(true);
  }

  /// An unlit material of AColour. Unlit, the colour is (emissive + ambient + diffuse +
  /// specular) x diffuse: with the others black it is the diffuse colour itself.
  template <class TSource>
  TSource* Unlit(TAlphaColorF AColour) {
    auto* Source = CreateOwned<TSource>(FRoot.get());
    Source->SetUseLighting(false);
    Source->SetDiffuseF(AColour);
    Source->SetAmbientF({0, 0, 0, 1});
    Source->SetSpecularF({0, 0, 0, 1});
    Source->SetEmissiveF({0, 0, 0, 1});
    return Source;
  }

  /// A quarter of one channel (0 red, 1 green, 2 blue) in either material: the
  /// unlit default material squares its diffuse colour, so it gets a half.
  TMaterialSource* Quarter(bool ADefaultMaterial, int AChannel) {
    TAlphaColorF Colour{0, 0, 0, 1};
    (AChannel == 0 ? Colour.R : AChannel == 1 ? Colour.G : Colour.B) = ADefaultMaterial ? 0.5f : 0.25f;
    return Paint(ADefaultMaterial, Colour);
  }

  /// A glass of AColour in the default material or in the colour material.
  TMaterialSource* Paint(bool ADefaultMaterial, TAlphaColorF AColour) {
    if (ADefaultMaterial)
      return Unlit<TVorlaneDefaultMaterialSource>(AColour);
    auto* Source = CreateOwned<TColorMaterialSource>(FRoot.get());
    Source->SetColor(AColour.ToAlphaColor());
    return Source;
  }
};

/// The weight of a translucent fragment in the colour sum: larger the nearer it
/// lies to the eye (its clip-space depth over the eye's distance, to the fourth
/// power) and the stronger its colour and alpha.
double BlendWeight(double AClipZ, double AEyeZ, double AMaxChannel, double AAlpha) {
  const double Distance = std::abs(AClipZ) / std::abs(AEyeZ);
  const double Falloff = std::clamp(0.03 / (1e-5 + std::pow(Distance, 4)), 1e-2, 3e3);
  return std::max(std::min(1.0, AMaxChannel * AAlpha), AAlpha) * Falloff;
}

/// Clip-space depth of a point ADistance in front of the eye under the
/// viewport's projection (near 1, far 10000).
double ClipZ(double ADistance) { return (10001.0 * ADistance - 20000.0) / 9999.0; }

// Two glasses at opacity 0.5 over black, blue before red, weigh against each
// other by the weighted blend whatever material each is drawn with: the
// composite divides the weighted colour sum by the weighted alpha sum and lays
// it over by the coverage 1 - 0.5 x 0.5. The camera at z = -10 sees the blue
// sphere's front at distance 8 and the red one's at 13.
TEST_F(TViewportTranslucencyGLTest, GlassesOfEitherMaterialWeighTheSame) {
  const double EyeZ = -10;
  const double Blue = 0.5 * BlendWeight(ClipZ(8), EyeZ, 1, 0.5);
  const double Red = 0.5 * BlendWeight(ClipZ(13), EyeZ, 1, 0.5);
  const double Coverage = 1 - 0.5 * 0.5;
  const auto Channel = [&](double AWeight) {
    return static_cast<std::uint32_t>(std::lround(255 * Coverage * AWeight / (Blue + Red)));
  };
  const std::uint32_t Expected = 0xFF000000u | Channel(Red) << 16 | Channel(Blue);
  // Worked out: red 16, blue 176 (the near glass weighs about eleven times the far one).
  ASSERT_TRUE(SameColor(Expected, 0xFF1000B0)) << std::hex << Expected;

  struct TCase {
    bool FrontDefault;
    bool BackDefault;
  };
  for (const TCase Case : {TCase{true, true}, TCase{true, false}, TCase{false, true}, TCase{false, false}}) {
    // The far one first: a platform sphere writes depth, translucent or not.
    TSphere* Back = AddSphere({0, 0, 5}, Paint(Case.BackDefault, {1, 0, 0, 1}));
    TSphere* Front = AddSphere({0, 0, 0}, Paint(Case.FrontDefault, {0, 0, 1, 1}));
    for (TSphere* Glass : {Front, Back}) {
      Glass->SetOpaque(false);
      Glass->SetOpacity(0.5f);
    }
    RenderFrame();
    EXPECT_TRUE(SameColor(PixelAt(16, 12), Expected, 3))
        << "front default " << Case.FrontDefault << ", back default " << Case.BackDefault << ": " << std::hex
        << PixelAt(16, 12) << " expected " << Expected;
    delete Front;
    delete Back;
  }
}

// A glass whose material is layered lies over black as one glass of its
// stacked coats, whichever glass is drawn first. One coat gives the picture of
// the same glass painted with the coat's material (the expected pixel above);
// two coats, blue and then green in the other material, stack to cyan as they
// do on an opaque object, and that cyan glass weighs against the red glass
// behind as the blue one did, covering 1 - 0.5^2; the green coat covers every
// pixel the blue one does (neither hides the other behind their own mesh's depth).
TEST_F(TViewportTranslucencyGLTest, LayeredGlassWeighsAsItsCoats) {
  const double EyeZ = -10;
  const double Front = 0.5 * BlendWeight(ClipZ(8), EyeZ, 1, 0.5);
  const double Back = 0.5 * BlendWeight(ClipZ(13), EyeZ, 1, 0.5);
  const auto Channel = [](double ACoverage, double AWeight, double ASum) {
    return static_cast<std::uint32_t>(std::lround(255 * ACoverage * AWeight / ASum));
  };
  const std::uint32_t OneCoat =
      0xFF000000u | Channel(0.75, Back, Front + Back) << 16 | Channel(0.75, Front, Front + Back);
  const std::uint32_t Coat = Channel(0.75, Front, Front + Back);
  const std::uint32_t TwoCoats = 0xFF000000u | Channel(0.75, Back, Front + Back) << 16 | Coat << 8 | Coat;
  // Worked out: one coat as above; two coats red 16, green and blue 176.
  ASSERT_TRUE(SameColor(OneCoat, 0xFF1000B0)) << std::hex << OneCoat;
  ASSERT_TRUE(SameColor(TwoCoats, 0xFF10B0B0)) << std::hex << TwoCoats;

  struct TCase {
    bool LayeredFront; // else the red glass behind is the layered one
    bool CoatDefault;  // the (first) coat's material: the default one or the colour material
    bool TwoCoats;     // the front glass gets a green coat in the other material after its blue one
  };
  const TCase Cases[] = {{true, true, false},  {true, false, false}, {false, true, false},
                         {false, false, false}, {true, true, true},   {true, false, true}};
  for (const TCase& Case : Cases) {
    const auto Glass = [&](TAlphaColorF AColour, bool ALayered, bool ASecondCoat) -> TMaterialSource* {
      if (!ALayered) return Paint(true, AColour);
      auto* Layered = CreateOwned<TVorlaneLayeredMaterialSource>(FRoot.get());
      Layered->AddLayer("coat", Paint(Case.CoatDefault, AColour));
      if (ASecondCoat) Layered->AddLayer("second coat", Paint(!Case.CoatDefault, {0, 1, 0, 1}));
      return Layered;
    };
    TSphere* Back = AddSphere({0, 0, 5}, Glass({1, 0, 0, 1}, !Case.LayeredFront, false));
    TSphere* Front = AddSphere({0, 0, 0}, Glass({0, 0, 1, 1}, Case.LayeredFront, Case.TwoCoats));
    for (TSphere* Sphere : {Front, Back}) {
      Sphere->SetOpaque(false);
      Sphere->SetOpacity(0.5f);
    }
    RenderFrame();
    const std::uint32_t Expected = Case.TwoCoats ? TwoCoats : OneCoat;
    EXPECT_TRUE(SameColor(PixelAt(16, 12), Expected, 3))
        << "layered front " << Case.LayeredFront << ", default coat " << Case.CoatDefault << ", two coats "
        << Case.TwoCoats << ": " << std::hex << PixelAt(16, 12) << " expected " << Expected;
    if (Case.TwoCoats) {
      int BlueOnly = 0;
      for (int Y = 0; Y < FViewport->Bitmap()->Height(); ++Y) {
        for (int X = 0; X < FViewport->Bitmap()->Width(); ++X) {
          const int Green = static_cast<int>(PixelAt(X, Y) >> 8 & 0xFF);
          if (std::abs(Green - static_cast<int>(PixelAt(X, Y) & 0xFF)) > 2) ++BlueOnly;
        }
      }
      EXPECT_EQ(BlueOnly, 0) << "pixels without the second coat, default coat first " << Case.CoatDefault;
    }
    delete Front;
    delete Back;
  }
}

// The coats of a layered object stack before the object is weighed: blue and
// then green lay to cyan (each coat adds to what lies under it what it does
// not already hold), on an opaque sphere as on a glass. The glass over black
// then covers by its opacity alone, as a cyan glass of one coat would, and its
// coats do not cover more the more of them there are. Each coat pair is tried
// in both materials.
TEST_F(TViewportTranslucencyGLTest, LayeredCoatsStackBeforeTheGlassIsWeighed) {
  struct TCase {
    bool Opaque;
    float Opacity;
    std::uint32_t Expected; // cyan times the opacity over black
  };
  const TCase Cases[] = {{true, 1.0f, 0xFF00FFFF}, {false, 0.95f, 0xFF00F2F2}, {false, 0.5f, 0xFF008080}};
  for (const TCase& Case : Cases) {
    for (const bool BlueDefault : {true, false}) {
      auto* Layered = CreateOwned<TVorlaneLayeredMaterialSource>(FRoot.get());
      Layered->AddLayer("blue", Paint(BlueDefault, {0, 0, 1, 1}));
      Layered->AddLayer("green", Paint(!BlueDefault, {0, 1, 0, 1}));
      TSphere* Sphere = AddSphere({0, 0, 0}, Layered);
      Sphere->SetOpaque(Case.Opaque);
      Sphere->SetOpacity(Case.Opacity);
      RenderFrame();
      EXPECT_TRUE(SameColor(PixelAt(16, 12), Case.Expected, 3))
          << "opaque " << Case.Opaque << ", opacity " << Case.Opacity << ", blue in the default material "
          << BlueDefault << ": " << std::hex << PixelAt(16, 12) << " expected " << Case.Expected;
      delete Sphere;
    }
  }
}

// A coat whose shaders fail to build is reported once and then left out of
// the stack: the other coat alone gives the picture, a quarter blue on an
// opaque sphere and half of that as a glass at opacity 0.5, instead of the
// quarter blue laid a second time by the program the broken coat left bound.
TEST_F(TViewportTranslucencyGLTest, CoatWhoseShadersFailIsLeftOutOfTheStack) {
  for (const bool Opaque : {true, false}) {
    auto* Broken = CreateOwned<TVorlaneDefaultMaterialSource>(FRoot.get());
    Broken->SetSurfaceShaderText("void SurfaceShader(inout TLocals DATA){\r\n  DATA.BaseColor = nope;\r\n}\r\n");
    auto* Layered = CreateOwned<TVorlaneLayeredMaterialSource>(FRoot.get());
    Layered->AddLayer("quarter blue", Paint(false, {0, 0, 0.25f, 1}));
    Layered->AddLayer("broken", Broken);
    TSphere* Sphere = AddSphere({0, 0, 0}, Layered);
    Sphere->SetOpaque(Opaque);
    Sphere->SetOpacity(Opaque ? 1.0f : 0.5f);
    try {
      RenderFrame();
    } catch (const std::exception&) {
      // The one report of the broken coat.
    }
    TakeGLDebugErrors();
    RenderFrame();
    const std::uint32_t Expected = Opaque ? 0xFF000040 : 0xFF000020;
    EXPECT_TRUE(SameColor(PixelAt(16, 12), Expected))
        << "opaque " << Opaque << ": " << std::hex << PixelAt(16, 12) << " expected " << Expected;
    delete Sphere;
    delete Layered;
    delete Broken;
  }
}

// A layered glass behind an opaque object is hidden by it, as any glass is:
// the picture is the opaque blue alone.
TEST_F(TViewportTranslucencyGLTest, LayeredGlassBehindAnOpaqueObjectIsHidden) {
  auto* Layered = CreateOwned<TVorlaneLayeredMaterialSource>(FRoot.get());
  Layered->AddLayer("coat", Paint(true, {1, 0, 0, 1}));
  AddSphere({0, 0, 0}, Paint(true, {0, 0, 1, 1}));
  TSphere* Glass = AddSphere({0, 0, 5}, Layered);
  Glass->SetOpaque(false);
  Glass->SetOpacity(0.5f);
  RenderFrame();
  EXPECT_TRUE(SameColor(PixelAt(16, 12), 0xFF0000FF)) << std::hex << PixelAt(16, 12);
}

// A layered glass that lies partly behind an opaque object keeps only the coats
// in front of it: behind the glass a coat hidden by the opaque object is no part
// of the stack. A two-sided ball of one quarter-blue coat at opacity 0.5 around
// an opaque red cube shows over the cube its near surface's coat alone (blue
// 0.25 x 0.5), and beside the cube both surfaces' coats stacked ((0.25 + 0.25 x
// 0.75) x 0.5); two sheets of one mesh with a red wall between them show the
// near sheet's coat alone. Both renderers (each glass there is one surface over
// the red: the weighted blend and the plain one give the same blue).
TEST_F(TViewportTranslucencyGLTest, LayeredGlassCoatsBehindAnOpaqueObjectAreHidden) {
  const auto Byte = [](double AValue) { return static_cast<int>(std::lround(255 * AValue)); };
  const int OneCoat = Byte(0.25 * 0.5), TwoCoats = Byte((0.25 + 0.25 * 0.75) * 0.5);
  const auto Blue = [](std::uint32_t APixel) { return static_cast<int>(APixel & 0xFF); };
  const auto Red = [](std::uint32_t APixel) { return static_cast<int>(APixel >> 16 & 0xFF); };
  for (const bool Legacy : {false, true}) {
    FViewport->SetRendererType(Legacy ? TRendererType::LegacyRenderer : TRendererType::ForwardRenderer);
    // The red of the opaque object seen through the glass: the weighted blend
    // covers it by the glass's opacity, the plain glass adds to it.
    const int FullRed = Legacy ? 0xFF : 0x80;
    auto* Layered = CreateOwned<TVorlaneLayeredMaterialSource>(FRoot.get());
    Layered->AddLayer("quarter blue", Quarter(true, 2));
    {
      SCOPED_TRACE(fmt::format("ball around a cube, legacy {}", Legacy));
      auto* Cube = CreateOwned<TVorlaneCube>(FRoot.get());
      Cube->SetWidth(2);
      Cube->SetHeight(2);
      Cube->SetDepth(2);
      Cube->SetMaterialSource(Paint(false, {1, 0, 0, 1}));
      Cube->SetParent(FViewport);
      TSphere* Ball = AddSphere({0, 0, 0}, Layered);
      Ball->SetTwoSide(true);
      Ball->SetOpaque(false);
      Ball->SetOpacity(0.5f);
      RenderFrame();
      int CubePixels = 0, Off = 0;
      std::string Seen;
      for (int Y = 0; Y < FViewport->Bitmap()->Height(); ++Y) {
        for (int X = 0; X < FViewport->Bitmap()->Width(); ++X) {
          const std::uint32_t Pixel = PixelAt(X, Y);
          // A pixel the cube covers whole.
          if (std::abs(Red(Pixel) - FullRed) > 2) continue;
          ++CubePixels;
          if (std::abs(Blue(Pixel) - OneCoat) <= 2) continue;
          ++Off;
          Seen += fmt::format(" ({}, {}): {:08X}", X, Y, Pixel);
        }
      }
      EXPECT_GT(CubePixels, 20);
      EXPECT_EQ(Off, 0) << "of " << CubePixels << " cube pixels, expected blue " << std::hex << OneCoat << ":" << Seen;
      const TPointF Beside = FViewport->WorldToScreen({1.6f, 0, 0});
      const std::uint32_t Pixel = PixelAt(static_cast<int>(Beside.X), static_cast<int>(Beside.Y));
      EXPECT_EQ(Red(Pixel), 0) << std::hex << Pixel;
      EXPECT_NEAR(Blue(Pixel), TwoCoats, 2) << std::hex << Pixel;
      delete Ball;
      delete Cube;
    }
    {
      SCOPED_TRACE(fmt::format("wall between two sheets, legacy {}", Legacy));
      TVorlaneCube* Sheets = AddSheets(Layered, 0xFFFFFFFF, 0xFFFFFFFF);
      Sheets->SetWidth(4);
      Sheets->SetHeight(4);
      Sheets->SetDepth(4);
      auto* Wall = CreateOwned<TVorlaneCube>(FRoot.get());
      Wall->SetWidth(20);
      Wall->SetHeight(20);
      Wall->SetDepth(0.2f);
      Wall->SetMaterialSource(Paint(false, {1, 0, 0, 1}));
      Wall->SetParent(FViewport);
      RenderFrame();
      const std::uint32_t Pixel = PixelAt(16, 12);
      EXPECT_NEAR(Red(Pixel), FullRed, 2) << std::hex << Pixel;
      EXPECT_NEAR(Blue(Pixel), OneCoat, 2) << std::hex << Pixel;
      delete Wall;
      delete Sheets;
    }
  }
}

// The legacy renderer draws glasses straight into its picture: a layered glass
// there blends over the opaque red behind it like any glass (at half opacity
// the red keeps at least half its strength) instead of cutting a transparent
// hole into the picture.
TEST_F(TViewportTranslucencyGLTest, LayeredGlassKeepsTheLegacyPictureBehindIt) {
  FViewport->SetRendererType(TRendererType::LegacyRenderer);
  auto* Layered = CreateOwned<TVorlaneLayeredMaterialSource>(FRoot.get());
  Layered->AddLayer("coat", Paint(false, {0, 0, 1, 1}));
  AddSphere({0, 0, 5}, Paint(true, {1, 0, 0, 1}));
  TSphere* Glass = AddSphere({0, 0, 0}, Layered);
  Glass->SetOpaque(false);
  Glass->SetOpacity(0.5f);
  RenderFrame();
  const std::uint32_t Pixel = PixelAt(16, 12);
  EXPECT_EQ(Pixel >> 24, 0xFFu) << std::hex << Pixel;
  EXPECT_GE(Pixel >> 16 & 0xFF, 0x7Fu) << std::hex << Pixel;
}

// The legacy renderer blends each glass straight over its picture, with no
// resolve after: a glass there is a plain one, its colour times its opacity
// added over what lies behind (the phase's blending, one and one minus the
// source colour). A green glass of opacity 0.5 over black is (0, 0.5, 0); a
// layered glass of a blue coat and then a green one is the blue glass with the
// green one over it, (0, 0.5, 0.5). Each material kind alike, and each kind as
// a coat.
TEST_F(TViewportTranslucencyGLTest, LegacyGlassesOfEveryMaterialBlendPlainly) {
  FViewport->SetRendererType(TRendererType::LegacyRenderer);
  const auto Pbr = [&](TAlphaColorF AColour) -> TMaterialSource* { return Unlit<TVorlanePBRMaterialSource>(AColour); };
  enum class TKind { Default, Colour, Pbr };
  const auto Make = [&](TKind AKind, TAlphaColorF AColour) {
    return AKind == TKind::Pbr ? Pbr(AColour) : Paint(AKind == TKind::Default, AColour);
  };
  const auto Layered = [&](std::initializer_list<TMaterialSource*> ACoats) {
    auto* Source = CreateOwned<TVorlaneLayeredMaterialSource>(FRoot.get());
    int I = 0;
    for (TMaterialSource* Coat : ACoats) Source->AddLayer("coat " + std::to_string(++I), Coat);
    return Source;
  };
  constexpr TAlphaColorF Green{0, 1, 0, 1}, Blue{0, 0, 1, 1};
  struct TCase {
    const char* Name;
    std::function<TMaterialSource*()> Material;
    std::uint32_t Expected;
  };
  const TCase Cases[] = {
      {"default", [&] { return Make(TKind::Default, Green); }, 0xFF008000},
      {"colour", [&] { return Make(TKind::Colour, Green); }, 0xFF008000},
      {"PBR", [&] { return Make(TKind::Pbr, Green); }, 0xFF008000},
      {"layered, default coat", [&] { return Layered({Make(TKind::Default, Green)}); }, 0xFF008000},
      {"layered, colour coat", [&] { return Layered({Make(TKind::Colour, Green)}); }, 0xFF008000},
      {"layered, PBR coat", [&] { return Layered({Make(TKind::Pbr, Green)}); }, 0xFF008000},
      {"layered, blue colour coat and green default coat",
       [&] { return Layered({Make(TKind::Colour, Blue), Make(TKind::Default, Green)}); }, 0xFF008080},
      {"layered, blue default coat and green colour coat",
       [&] { return Layered({Make(TKind::Default, Blue), Make(TKind::Colour, Green)}); }, 0xFF008080},
  };
  // A green colour glass beside the case's one, drawn after it in the same
  // phase: what a glass before it did to the phase does not make it weighted.
  auto* After = Make(TKind::Colour, Green);
  for (const TCase& Case : Cases) {
    TSphere* Glass = AddSphere({-3, 0, 0}, Case.Material());
    TSphere* Next = AddSphere({3, 0, 0}, After);
    for (TSphere* Sphere : {Glass, Next}) {
      Sphere->SetOpaque(false);
      Sphere->SetOpacity(0.5f);
    }
    RenderFrame();
    const auto Pixel = [&](TPoint3D AAt) {
      const TPointF At = FViewport->WorldToScreen(AAt);
      return PixelAt(static_cast<int>(At.X), static_cast<int>(At.Y));
    };
    EXPECT_TRUE(SameColor(Pixel({-3, 0, 0}), Case.Expected, 3))
        << Case.Name << ": " << std::hex << Pixel({-3, 0, 0}) << " expected " << Case.Expected;
    EXPECT_TRUE(SameColor(Pixel({3, 0, 0}), 0xFF008000, 3))
        << "the colour glass after " << Case.Name << ": " << std::hex << Pixel({3, 0, 0});
    delete Glass;
    delete Next;
  }
}

// The coats of an opaque layered object lie where the object itself is seen:
// behind a nearer opaque object they are hidden by it whichever of the two is
// drawn first, and in front of a farther one they stack over it to cyan (blue
// and then green coats). Both renderers, both orders of drawing.
TEST_F(TViewportTranslucencyGLTest, OpaqueLayeredCoatsKeepToTheirDepth) {
  for (const bool Legacy : {false, true}) {
    for (const bool LayeredNear : {false, true}) {
      for (const bool LayeredFirst : {false, true}) {
        FViewport->SetRendererType(Legacy ? TRendererType::LegacyRenderer : TRendererType::ForwardRenderer);
        auto* Layered = CreateOwned<TVorlaneLayeredMaterialSource>(FRoot.get());
        Layered->AddLayer("blue", Paint(true, {0, 0, 1, 1}));
        Layered->AddLayer("green", Paint(false, {0, 1, 0, 1}));
        auto* Red = Paint(true, {1, 0, 0, 1});
        const TPoint3D Near{0, 0, 0}, Far{0, 0, 5};
        TSphere* First = AddSphere(LayeredFirst == LayeredNear ? Near : Far, LayeredFirst ? Layered : Red);
        TSphere* Second = AddSphere(LayeredFirst == LayeredNear ? Far : Near, LayeredFirst ? Red : Layered);
        RenderFrame();
        const std::uint32_t Expected = LayeredNear ? 0xFF00FFFF : 0xFFFF0000;
        EXPECT_TRUE(SameColor(PixelAt(16, 12), Expected, 3))
            << "legacy " << Legacy << ", layered near " << LayeredNear << ", layered drawn first " << LayeredFirst
            << ": " << std::hex << PixelAt(16, 12) << " expected " << Expected;
        // No speckles: each pixel is the background, the red or the whole stack.
        int Others = 0;
        for (int Y = 0; Y < FViewport->Bitmap()->Height(); ++Y)
          for (int X = 0; X < FViewport->Bitmap()->Width(); ++X)
            if (!SameColor(PixelAt(X, Y), 0xFF000000, 3) && !SameColor(PixelAt(X, Y), 0xFFFF0000, 3) &&
                !SameColor(PixelAt(X, Y), 0xFF00FFFF, 3))
              ++Others;
        EXPECT_EQ(Others, 0) << "legacy " << Legacy << ", layered near " << LayeredNear << ", layered drawn first "
                             << LayeredFirst;
        delete First;
        delete Second;
      }
    }
  }
}

// A layered glass that lies over itself (a sphere drawn with both faces) lays
// the coats of both its surfaces at a pixel on one stack, as an opaque layered
// object does, and the stack is one glass there: a quarter-blue coat on both
// surfaces stacks to 0.25 + 0.25 x 0.75 = 0.4375, a glass of opacity 0.5 over
// black then gives 0.4375 x 0.5 in both renderers (one glass: the weighted
// blend and the plain one agree). A quarter-green coat over it stacks the same
// in green, and leaves the blue as it was. The coats in either material.
TEST_F(TViewportTranslucencyGLTest, LayeredGlassOverItselfStacksTheCoatsOfBothSurfaces) {
  const auto Byte = [](double AValue) { return static_cast<std::uint32_t>(std::lround(255 * AValue)); };
  const std::uint32_t Channel = Byte((0.25 + 0.25 * 0.75) * 0.5); // 0x38
  for (const bool Legacy : {false, true}) {
    FViewport->SetRendererType(Legacy ? TRendererType::LegacyRenderer : TRendererType::ForwardRenderer);
    for (const bool TwoCoats : {false, true}) {
      for (const bool CoatDefault : {true, false}) {
        auto* Layered = CreateOwned<TVorlaneLayeredMaterialSource>(FRoot.get());
        Layered->AddLayer("blue", Quarter(CoatDefault, 2));
        if (TwoCoats) Layered->AddLayer("green", Quarter(!CoatDefault, 1));
        TSphere* Sphere = AddSphere({0, 0, 0}, Layered);
        Sphere->SetTwoSide(true);
        Sphere->SetOpaque(false);
        Sphere->SetOpacity(0.5f);
        RenderFrame();
        const std::uint32_t Expected = 0xFF000000u | (TwoCoats ? Channel << 8 : 0) | Channel;
        EXPECT_TRUE(SameColor(PixelAt(16, 12), Expected, 2))
            << "legacy " << Legacy << ", two coats " << TwoCoats << ", default coat " << CoatDefault << ": "
            << std::hex << PixelAt(16, 12) << " expected " << Expected;
        delete Sphere;
      }
    }
  }
}

// A coat brighter than white (an unlit default material sums its colours: a
// green diffuse with a half-grey ambient is 1.5 green) keeps its strength in a
// layered glass as in its own: over black, the glass of opacity 0.5 gives
// 1.5 x 0.5 = 0.75 green, where a stack that stopped at white gave 0.5.
TEST_F(TViewportTranslucencyGLTest, LayeredGlassKeepsACoatBrighterThanWhite) {
  for (const bool Layer : {false, true}) {
    auto* Coat = Unlit<TVorlaneDefaultMaterialSource>({0, 1, 0, 1});
    Coat->SetAmbientF({0.5f, 0.5f, 0.5f, 1});
    TMaterialSource* Material = Coat;
    if (Layer) {
      auto* Layered = CreateOwned<TVorlaneLayeredMaterialSource>(FRoot.get());
      Layered->AddLayer("coat", Coat);
      Material = Layered;
    }
    TSphere* Sphere = AddSphere({0, 0, 0}, Material);
    Sphere->SetOpaque(false);
    Sphere->SetOpacity(0.5f);
    RenderFrame();
    EXPECT_TRUE(SameColor(PixelAt(16, 12), 0xFF00BF00, 2))
        << "layered " << Layer << ": " << std::hex << PixelAt(16, 12) << " expected ff00bf00";
    delete Sphere;
  }
}

// A layered glass drawn in instances is one glass at each instance, as the
// coat's own glass is: N instances draw as N meshes. Two instances of a cube,
// side by side, each a quarter-blue glass at opacity 0.5 over black: 255 x
// 0.25 x 0.5 at both, in both renderers (one surface each: the weighted blend
// and the plain one agree). The cube's own glass in the coat's material is
// the picture beside it.
TEST_F(TViewportTranslucencyGLTest, LayeredGlassInInstancesIsOneGlassAnInstance) {
  const std::uint32_t Expected = 0xFF000000u | static_cast<std::uint32_t>(std::lround(255 * 0.25 * 0.5));
  for (const bool Legacy : {false, true}) {
    FViewport->SetRendererType(Legacy ? TRendererType::LegacyRenderer : TRendererType::ForwardRenderer);
    for (const bool Layer : {false, true}) {
      auto* Coat = Quarter(true, 2);
      TMaterialSource* Material = Coat;
      if (Layer) {
        auto* Layered = CreateOwned<TVorlaneLayeredMaterialSource>(FRoot.get());
        Layered->AddLayer("coat", Coat);
        Material = Layered;
      }
      auto* Cube = CreateOwned<TVorlaneCube>(FRoot.get());
      Cube->SetWidth(2);
      Cube->SetHeight(2);
      Cube->SetDepth(2);
      Cube->Position()->SetPoint({-2, 0, 0});
      Cube->SetMaterialSource(Material);
      Cube->SetOpaque(false);
      Cube->SetOpacity(0.5f);
      Cube->SetParent(FViewport);
      const TMatrix3D Own = Cube->GetMeshMatrix() * Cube->AbsoluteMatrix();
      Cube->Instances().AddInstance(Own * TMatrix3D::CreateTranslation({4, 0, 0}), true, "right");
      RenderFrame();
      for (const TPoint3D At : {TPoint3D{-2, 0, 0}, TPoint3D{2, 0, 0}}) {
        const TPointF P = FViewport->WorldToScreen(At);
        const std::uint32_t Pixel = PixelAt(static_cast<int>(P.X), static_cast<int>(P.Y));
        EXPECT_TRUE(SameColor(Pixel, Expected, 2)) << "legacy " << Legacy << ", layered " << Layer << ", at x "
                                                    << At.X << ": " << std::hex << Pixel << " expected " << Expected;
      }
      delete Cube;
    }
  }
}

// A coat that discards on one surface of a layered glass leaves nothing of
// its own there; the coats of the other surface at that pixel lie on the same
// stack, as on an opaque layered object. One mesh of two sheets, 2 wide,
// facing the camera: a red one at distance 9 drawn first, a blue one at 11.
// The first coat shows the vertex colour and discards the red sheet (by colour
// clipping, or by its alpha cut-off where the red sheet's vertices are
// transparent), the second is a grey of 0.25 laid on both sheets; the glass
// has opacity 0.5 and is drawn with both faces. The stack holds the blue of
// the far sheet under the grey laid twice, (g, g, 1) with g = q + q (1 - q),
// and is one glass: (g, g, 1) x 0.5 in both renderers. With the first coat
// alone, blue 0.5. The same drawn in two instances, side by side. A clip plane
// at z = 0 discards both coats on the red sheet: (q, q, 1) x 0.5.
TEST_F(TViewportTranslucencyGLTest, LayeredCoatThatDiscardsOnOneSurfaceLeavesTheOtherSurfacesCoats) {
  const double Q = 0.25, G = Q + Q * (1 - Q);
  const auto Byte = [](double AValue) { return static_cast<std::uint32_t>(std::lround(255 * AValue)); };
  const auto Colour = [&](double AR, double AG, double AB) {
    return 0xFF000000u | Byte(AR) << 16 | Byte(AG) << 8 | Byte(AB);
  };
  const std::uint32_t Stacked = Colour(G / 2, G / 2, 0.5);
  const std::uint32_t OneCoat = Colour(0, 0, 0.5);
  // Worked out: red and green 0x38, blue 0x80.
  ASSERT_TRUE(SameColor(Stacked, 0xFF383880, 1)) << std::hex << Stacked;

  enum class TDiscard { ColourClip, AlphaCutoff, ClipPlane };
  TDiscard Discard = TDiscard::ColourClip;
  const auto Sheets = [&](TMaterialSource* AMaterial) {
    return AddSheets(AMaterial, Discard == TDiscard::AlphaCutoff ? 0x00FF0000 : 0xFFFF0000, 0xFF0000FF);
  };
  const std::uint32_t BlueSheetAlone = Colour(Q / 2, Q / 2, 0.5);
  for (const TDiscard Each : {TDiscard::ColourClip, TDiscard::AlphaCutoff, TDiscard::ClipPlane})
  for (const bool Legacy : {false, true}) {
    Discard = Each;
    FViewport->SetRendererType(Legacy ? TRendererType::LegacyRenderer : TRendererType::ForwardRenderer);
    for (const bool TwoCoats : {false, true}) {
      for (const bool Instanced : {false, true}) {
        SCOPED_TRACE(static_cast<int>(Discard));
        auto* Shown = Unlit<TVorlaneDefaultMaterialSource>({1, 1, 1, 1});
        Shown->SetUseVertexColor(true);
        if (Discard == TDiscard::ColourClip) {
          Shown->SetUseColorClipping(true);
          Shown->SetClippingColorF({1, 0, 0, 0.1f});
        } else if (Discard == TDiscard::AlphaCutoff) {
          Shown->SetUseAlphaCutoff(true);
          Shown->SetAlphaCutoff(0.5f);
        }
        auto* Layered = CreateOwned<TVorlaneLayeredMaterialSource>(FRoot.get());
        Layered->AddLayer("vertex colour", Shown);
        // The colour material places every instance by the mesh's own matrix
        // and knows no clip plane: there the grey is the default material's (a
        // half, squared).
        const bool DefaultGrey = Instanced || Discard == TDiscard::ClipPlane;
        if (TwoCoats)
          Layered->AddLayer("grey", DefaultGrey ? Paint(true, {0.5f, 0.5f, 0.5f, 1}) : Paint(false, {0.25f, 0.25f, 0.25f, 1}));
        TVorlaneCube* Mesh = Sheets(Layered);
        std::vector<TPoint3D> At{{0, 0, 0}};
        if (Instanced) {
          Mesh->Position()->SetPoint({-2, 0, 0});
          const TMatrix3D Own = Mesh->GetMeshMatrix() * Mesh->AbsoluteMatrix();
          Mesh->Instances().AddInstance(Own * TMatrix3D::CreateTranslation({4, 0, 0}), true, "right");
          At = {{-2, 0, 0}, {2, 0, 0}};
        }
        auto* Context = dynamic_cast<TVorlaneContext*>(FViewport->MainContext());
        ASSERT_NE(Context, nullptr);
        if (Discard == TDiscard::ClipPlane) Context->ActivateClipPlane(0, TPlaneF::Create(0, 0, 1, 0));
        RenderFrame();
        Context->DeactivateClipPlane(0);
        const std::uint32_t Expected = !TwoCoats                       ? OneCoat
                                       : Discard == TDiscard::ClipPlane ? BlueSheetAlone
                                                                        : Stacked;
        for (const TPoint3D& Point : At) {
          const TPointF P = FViewport->WorldToScreen(Point);
          const std::uint32_t Pixel = PixelAt(static_cast<int>(P.X), static_cast<int>(P.Y));
          EXPECT_TRUE(SameColor(Pixel, Expected, 3))
              << "legacy " << Legacy << ", two coats " << TwoCoats << ", instanced " << Instanced << ", at x "
              << Point.X << ": " << std::hex << Pixel << " expected " << Expected;
        }
        delete Mesh;
      }
    }
  }
}

// A two-sided cube, turned so that five of its edges cross the picture, as a
// glass of opacity 0.5 with one quarter-blue coat: each pixel holds the coat
// of its two surfaces stacked in one glass ((0.25 + 0.25 x 0.75) x 0.5, both
// renderers) or, at the outline, of one (0.125); where two faces meet at an
// edge, nothing of a coat is lost or laid a third time.
TEST_F(TViewportTranslucencyGLTest, LayeredGlassStacksTheCoatsOfBothFacesAtItsEdges) {
  const auto Byte = [](double AValue) { return static_cast<int>(std::lround(255 * AValue)); };
  for (const bool Legacy : {false, true}) {
    FViewport->SetRendererType(Legacy ? TRendererType::LegacyRenderer : TRendererType::ForwardRenderer);
    const int One = Byte(0.125), Two = Byte((0.25 + 0.25 * 0.75) * 0.5);
    auto* Layered = CreateOwned<TVorlaneLayeredMaterialSource>(FRoot.get());
    Layered->AddLayer("quarter blue", Quarter(true, 2));
    auto* Cube = CreateOwned<TVorlaneCube>(FRoot.get());
    Cube->SetWidth(4);
    Cube->SetHeight(4);
    Cube->SetDepth(4);
    Cube->RotationAngle()->SetX(25);
    Cube->RotationAngle()->SetY(35);
    Cube->SetMaterialSource(Layered);
    BothFaces(*Cube);
    Cube->SetOpaque(false);
    Cube->SetOpacity(0.5f);
    Cube->SetParent(FViewport);
    RenderFrame();
    int Covered = 0, Others = 0;
    std::string Seen;
    for (int Y = 0; Y < FViewport->Bitmap()->Height(); ++Y) {
      for (int X = 0; X < FViewport->Bitmap()->Width(); ++X) {
        const int Blue = static_cast<int>(PixelAt(X, Y) & 0xFF);
        if (Blue == 0) continue;
        ++Covered;
        if (std::abs(Blue - Two) <= 2 || std::abs(Blue - One) <= 2) continue;
        ++Others;
        Seen += fmt::format(" ({}, {}): {:02X}", X, Y, Blue);
      }
    }
    EXPECT_GT(Covered, 100) << "legacy " << Legacy;
    EXPECT_EQ(Others, 0) << "legacy " << Legacy << ", expected " << std::hex << Two << " or " << One << ":" << Seen;
    delete Cube;
  }
}

// A layered glass whose coat discards (its picture's red column clipped, or its
// transparent column cut off), on a two-sided cube drawn in three instances
// side by side, apart also in the picture, draws as three cubes at the
// instances' places.
TEST_F(TViewportTranslucencyGLTest, LayeredGlassWithADiscardingCoatInInstancesDrawsAsSeparateCubes) {
  for (const bool Legacy : {false, true}) {
    FViewport->SetRendererType(Legacy ? TRendererType::LegacyRenderer : TRendererType::ForwardRenderer);
    for (const bool Clipped : {true, false}) {
      auto* Coat = Unlit<TVorlaneDefaultMaterialSource>({1, 1, 1, 1});
      TBitmap Columns(2, 2);
      for (int Y = 0; Y < 2; ++Y) {
        Columns.SetPixel(0, Y, 0xFFFF0000);
        Columns.SetPixel(1, Y, Clipped ? 0xFF0000FF : 0x000000FF);
      }
      Coat->SetUseTexture0(true);
      Coat->SetTexture(&Columns);
      if (Clipped) {
        Coat->SetUseColorClipping(true);
        Coat->SetClippingColorF({1, 0, 0, 0.2f});
      } else {
        Coat->SetUseAlphaCutoff(true);
        Coat->SetAlphaCutoff(0.5f);
      }
      auto* Layered = CreateOwned<TVorlaneLayeredMaterialSource>(FRoot.get());
      Layered->AddLayer("discarding", Coat);
      const TPoint3D Step{3.0f, 0, 0.5f};
      const auto Draw = [&](bool ASeparate) {
        std::vector<TVorlaneCube*> Cubes;
        for (int I = 0; I < (ASeparate ? 3 : 1); ++I) {
          auto* Cube = CreateOwned<TVorlaneCube>(FRoot.get());
          Cube->SetWidth(2);
          Cube->SetHeight(2);
          Cube->SetDepth(2);
          Cube->Position()->SetPoint({Step.X * static_cast<float>(I), 0, Step.Z * static_cast<float>(I)});
          Cube->SetMaterialSource(Layered);
          BothFaces(*Cube);
          Cube->SetOpaque(false);
          Cube->SetOpacity(0.5f);
          Cube->SetParent(FViewport);
          Cubes.push_back(Cube);
        }
        if (!ASeparate) {
          const TMatrix3D Own = Cubes[0]->GetMeshMatrix() * Cubes[0]->AbsoluteMatrix();
          for (int I = 1; I < 3; ++I)
            Cubes[0]->Instances().AddInstance(
                Own * TMatrix3D::CreateTranslation({Step.X * static_cast<float>(I), 0, Step.Z * static_cast<float>(I)}),
                true, "behind");
        }
        RenderFrame();
        std::vector<std::uint32_t> Pixels;
        for (int Y = 0; Y < FViewport->Bitmap()->Height(); ++Y)
          for (int X = 0; X < FViewport->Bitmap()->Width(); ++X) Pixels.push_back(PixelAt(X, Y));
        for (TVorlaneCube* Cube : Cubes) delete Cube;
        return Pixels;
      };
      const std::vector<std::uint32_t> One = Draw(false), Separate = Draw(true);
      int Lit = 0, Differ = 0;
      std::string Seen;
      for (std::size_t I = 0; I < One.size(); ++I) {
        if ((Separate[I] & 0xFFFFFF) != 0) ++Lit;
        if (SameColor(One[I], Separate[I], 3)) continue;
        ++Differ;
        Seen += fmt::format(" {}: {:08X} against {:08X}", I, One[I], Separate[I]);
      }
      EXPECT_GT(Lit, 20) << "legacy " << Legacy << ", clipped " << Clipped;
      EXPECT_EQ(Differ, 0) << "legacy " << Legacy << ", clipped " << Clipped << ":" << Seen;
    }
  }
}

// An opaque layered mesh drawn in instances covers what lies behind each
// instance, as the coat's own material does: a red wall behind two instances of
// a quarter-blue cube shows quarter blue (255 x 0.25) at both, not the coat laid
// over the red. Both renderers.
TEST_F(TViewportTranslucencyGLTest, OpaqueLayeredInstancesCoverWhatLiesBehind) {
  for (const bool Legacy : {false, true}) {
    FViewport->SetRendererType(Legacy ? TRendererType::LegacyRenderer : TRendererType::ForwardRenderer);
    auto* Layered = CreateOwned<TVorlaneLayeredMaterialSource>(FRoot.get());
    Layered->AddLayer("coat", Quarter(true, 2));
    auto* Wall = CreateOwned<TVorlaneCube>(FRoot.get());
    Wall->SetWidth(20);
    Wall->SetHeight(20);
    Wall->SetDepth(1);
    Wall->Position()->SetPoint({0, 0, 5});
    Wall->SetMaterialSource(Paint(false, {1, 0, 0, 1}));
    Wall->SetParent(FViewport);
    auto* Cube = CreateOwned<TVorlaneCube>(FRoot.get());
    Cube->SetWidth(2);
    Cube->SetHeight(2);
    Cube->SetDepth(2);
    Cube->Position()->SetPoint({-2, 0, 0});
    Cube->SetMaterialSource(Layered);
    Cube->SetParent(FViewport);
    Cube->Instances().AddInstance(Cube->GetMeshMatrix() * Cube->AbsoluteMatrix() *
                                      TMatrix3D::CreateTranslation({4, 0, 0}),
                                  true, "right");
    RenderFrame();
    for (const TPoint3D At : {TPoint3D{-2, 0, 0}, TPoint3D{2, 0, 0}}) {
      const TPointF P = FViewport->WorldToScreen(At);
      const std::uint32_t Pixel = PixelAt(static_cast<int>(P.X), static_cast<int>(P.Y));
      EXPECT_TRUE(SameColor(Pixel, 0xFF000040, 2))
          << "legacy " << Legacy << ", at x " << At.X << ": " << std::hex << Pixel << " expected ff000040";
    }
    delete Cube;
    delete Wall;
  }
}

// What a material made in GL goes with it: a scene of a layered material of
// two coats (the default material and its PBR variant), drawn opaque and as a
// glass and then freed, leaves as many GL programs and shader objects behind
// as the same scene before it, however often it comes and goes.
TEST_F(TViewportTranslucencyGLTest, MaterialsThatWentLeaveNoShadersBehind) {
  const auto Count = [](GLboolean (*AIs)(GLuint)) {
    int Result = 0;
    for (GLuint Name = 1; Name < 8192; ++Name) Result += AIs(Name) == GL_TRUE ? 1 : 0;
    return Result;
  };
  struct TCounts {
    int Programs, GLPrograms, GLShaders;
    bool operator==(const TCounts&) const = default;
  };
  const auto Round = [&] {
    auto* Blue = Paint(true, {0, 0, 1, 1});
    auto* Green = Unlit<TVorlanePBRMaterialSource>({0, 1, 0, 1});
    auto* Layered = CreateOwned<TVorlaneLayeredMaterialSource>(FRoot.get());
    Layered->AddLayer("blue", Blue);
    Layered->AddLayer("green", Green);
    TSphere* Sphere = AddSphere({0, 0, 0}, Layered);
    RenderFrame();
    EXPECT_TRUE(SameColor(PixelAt(16, 12), 0xFF00FFFF, 3)) << std::hex << PixelAt(16, 12);
    Sphere->SetOpaque(false);
    Sphere->SetOpacity(0.5f);
    RenderFrame();
    delete Sphere;
    delete Layered;
    delete Green;
    delete Blue;
    RenderFrame();
    return TCounts{TVorlaneContext::ProgramCount(), Count(GL::glIsProgram), Count(GL::glIsShader)};
  };
  const TCounts First = Round();
  for (int I = 2; I <= 4; ++I) {
    const TCounts Next = Round();
    EXPECT_EQ(Next, First) << "round " << I << ": programs " << Next.Programs << " (first " << First.Programs
                           << "), GL programs " << Next.GLPrograms << " (" << First.GLPrograms << "), GL shaders "
                           << Next.GLShaders << " (" << First.GLShaders << ")";
  }
}

// A proxy draws in the phase of its source's Opaque as it is when the frame
// sorts its objects, so one frame after the source changes (a single paint, as
// a screenshot takes) both look alike: half red over black in the translucent
// phase (255 x 0.5), red itself in the opaque phase, which does not blend. The
// last step hides the source, so only the proxy asks for the translucent phase.
TEST_F(TViewportTranslucencyGLTest, ProxyDrawsInItsSourcesPhaseAtOnce) {
  auto* Red = CreateOwned<TColorMaterialSource>(FRoot.get());
  Red->SetColor(0xFFFF0000);
  TSphere* Source = AddSphere({-3, 0, 0}, Red);
  Source->Scale()->SetPoint({2, 2, 2});
  Source->SetOpacity(0.5f);
  auto* Proxy = CreateOwned<TProxyObject>(FRoot.get());
  Proxy->SetSourceObject(Source);
  Proxy->SetParent(FViewport);
  Proxy->Position()->SetPoint({3, 0, 0});
  RenderFrame();
  const TPointF AtSource = FViewport->WorldToScreen({-3, 0, 0});
  const TPointF AtProxy = FViewport->WorldToScreen({3, 0, 0});
  const auto Pixel = [&](TPointF AAt) { return PixelAt(static_cast<int>(AAt.X), static_cast<int>(AAt.Y)); };
  ASSERT_TRUE(SameColor(Pixel(AtProxy), 0xFFFF0000)) << std::hex << Pixel(AtProxy);

  struct TStep {
    bool Opaque;
    bool SourceVisible;
    std::uint32_t Expected;
  };
  const TStep Steps[] = {{false, true, 0xFF800000}, {true, true, 0xFFFF0000}, {false, false, 0xFF800000}};
  for (const TStep& Step : Steps) {
    Source->SetOpaque(Step.Opaque);
    Source->SetVisible(Step.SourceVisible);
    RenderFrame();
    EXPECT_TRUE(SameColor(Pixel(AtProxy), Step.Expected))
        << "opaque " << Step.Opaque << ": proxy " << std::hex << Pixel(AtProxy) << " expected " << Step.Expected;
    EXPECT_TRUE(SameColor(Pixel(AtSource), Step.SourceVisible ? Step.Expected : 0xFF000000))
        << "opaque " << Step.Opaque << ": source " << std::hex << Pixel(AtSource);
  }
}

// A proxy of a group is a second view of the group: each object of it in its
// own phase, as the group draws them where it stands; so does a proxy of the
// proxy. A translucent child of opacity 0.5 is half its colour over black
// (255 x 0.5), an opaque child its colour, and an opaque child hides a glass
// behind it (of the group or not) where a glass would only add to it.
TEST_F(TViewportTranslucencyGLTest, ProxyOfAGroupDrawsEachChildInItsOwnPhase) {
  FViewport->SetSize(64, 48);
  struct TChild {
    TPoint3D At;
    float Scale;
    TAlphaColor Colour;
    bool Opaque;
    TPoint3D Probe; // where it is read, from At
    std::uint32_t Expected;
  };
  const TChild RedGlass{{0, 0, 0}, 2, 0xFFFF0000, false, {0, 0, 0}, 0xFF800000};
  const TChild Blue{{0, 0, 0}, 2, 0xFF0000FF, true, {0, 0, 0}, 0xFF0000FF};
  // Radius 2, three behind the blue one: seen around it, at 1.6 above its centre.
  const TChild GreenGlassBehind{{0, 0, 3}, 4, 0xFF00FF00, false, {0, -1.6f, 0}, 0xFF008000};
  struct TCase {
    const char* Name;
    bool GroupOpaque;
    std::vector<TChild> Children;
    bool GlassBehindOutsideTheGroup;
  };
  const TCase Cases[] = {{"translucent child of an opaque group", true, {RedGlass}, false},
                         {"opaque child of a translucent group", false, {Blue}, true},
                         {"opaque group of both", true, {Blue, GreenGlassBehind}, false},
                         {"translucent group of both", false, {Blue, GreenGlassBehind}, false}};
  constexpr float Places[] = {-4, 0, 4}; // the group, its proxy, the proxy's proxy
  const auto AddSphereTo = [&](TFmxObject* AParent, const TChild& AChild) {
    // Owned by what it is put in, so that it goes with it.
    auto* Paint = CreateOwned<TColorMaterialSource>(AParent);
    Paint->SetColor(AChild.Colour);
    auto* Sphere = CreateOwned<TSphere>(AParent);
    Sphere->SetParent(AParent);
    Sphere->Position()->SetPoint(AChild.At);
    Sphere->Scale()->SetPoint({AChild.Scale, AChild.Scale, AChild.Scale});
    Sphere->SetMaterialSource(Paint);
    Sphere->SetOpaque(AChild.Opaque);
    if (!AChild.Opaque) Sphere->SetOpacity(0.5f);
  };
  for (const TCase& Case : Cases) {
    std::vector<TChild> Probes = Case.Children;
    auto Scene = Create<TDummy>(nullptr);
    Scene->SetParent(FViewport);
    if (Case.GlassBehindOutsideTheGroup) {
      for (const float X : Places) {
        TChild Glass = GreenGlassBehind;
        Glass.At.X = X;
        AddSphereTo(Scene.get(), Glass);
      }
      Probes.push_back(GreenGlassBehind);
    }
    auto* Group = CreateOwned<TDummy>(Scene.get());
    Group->SetParent(Scene.get());
    Group->Position()->SetPoint({Places[0], 0, 0});
    Group->SetOpaque(Case.GroupOpaque);
    for (const TChild& Child : Case.Children) AddSphereTo(Group, Child);
    auto* Proxy = CreateOwned<TProxyObject>(Scene.get());
    Proxy->SetSourceObject(Group);
    Proxy->SetParent(Scene.get());
    Proxy->Position()->SetPoint({Places[1], 0, 0});
    auto* ProxyOfProxy = CreateOwned<TProxyObject>(Scene.get());
    ProxyOfProxy->SetSourceObject(Proxy);
    ProxyOfProxy->SetParent(Scene.get());
    ProxyOfProxy->Position()->SetPoint({Places[2], 0, 0});
    RenderFrame();
    for (const float X : Places) {
      for (const TChild& Child : Probes) {
        const TPointF At = FViewport->WorldToScreen(
            {X + Child.At.X + Child.Probe.X, Child.At.Y + Child.Probe.Y, Child.At.Z + Child.Probe.Z});
        const std::uint32_t Pixel = PixelAt(static_cast<int>(At.X), static_cast<int>(At.Y));
        EXPECT_TRUE(SameColor(Pixel, Child.Expected))
            << Case.Name << ", x " << X << ", child at z " << Child.At.Z << ": " << std::hex << Pixel
            << " expected " << Child.Expected;
      }
    }
  }
}


/// A flat square of side one in the XY plane, facing the camera (its normals
/// point to -z), drawn as two triangles, as 13 lines across it or as their 26
/// ends, at one place or in two instances side by side (ASpacing apart). No two
/// lines or points meet at a pixel: each pixel holds one surface.
class TSheetShape : public TControl3D {
public:
  TSheetShape(TComponent* AOwner, TPrimitivesKind AKind, float ASpacing)
      : TControl3D(AOwner), FKind(AKind), FSpacing(ASpacing),
        FVertices(TVertexFormats{TVertexFormat::Vertex, TVertexFormat::Normal, TVertexFormat::Color0,
                                 TVertexFormat::TexCoord0, TVertexFormat::Tangent},
                  AKind == TPrimitivesKind::Triangles ? 4 : 26),
        FIndices(AKind == TPrimitivesKind::Triangles ? 6 : 26) {
    int N = 0;
    const auto Vertex = [&](float AX, float AY) {
      FVertices.SetVertices(N, {AX, AY, 0});
      FVertices.SetNormals(N, {0, 0, -1});
      FVertices.SetTangents(N, {1, 0, 0});
      FVertices.SetColor0(N, 0xFFFFFFFF);
      FVertices.SetTexCoord0(N, {AX + 0.5f, AY + 0.5f});
      FIndices.SetIndices(N, static_cast<std::uint32_t>(N));
      ++N;
    };
    if (AKind == TPrimitivesKind::Triangles) {
      for (const auto& [X, Y] : {std::pair{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f}, {-0.5f, 0.5f}}) Vertex(X, Y);
      const std::uint32_t Order[6] = {0, 1, 2, 0, 2, 3};
      for (int I = 0; I < 6; ++I) FIndices.SetIndices(I, Order[I]);
    } else if (AKind == TPrimitivesKind::Lines) {
      for (int I = 0; I < 13; ++I) {
        const float At = -0.5f + static_cast<float>(I) / 12;
        Vertex(-0.5f, At);
        Vertex(0.5f, At);
      }
    } else {
      for (int I = 0; I < 13; ++I) {
        const float At = -0.5f + static_cast<float>(I) / 12;
        Vertex(-0.5f, At);
        Vertex(0.5f, At);
      }
    }
  }
  TMaterialSource* Material = nullptr;

protected:
  void Render() override {
    auto* Ctx = dynamic_cast<TVorlaneContext*>(Context());
    if (Ctx == nullptr) return;
    std::vector<TMatrix3D> Places{Ctx->CurrentMatrix()};
    if (FSpacing != 0) {
      Places.front() = TMatrix3D::CreateTranslation({-FSpacing / 2, 0, 0}) * Ctx->CurrentMatrix();
      Places.push_back(TMatrix3D::CreateTranslation({FSpacing / 2, 0, 0}) * Ctx->CurrentMatrix());
    }
    Ctx->SetInstances(static_cast<int>(Places.size()), Places.data());
    Ctx->DrawPrimitives(FKind, FVertices.Buffer(), FIndices.Buffer(), FVertices.GetVertexDeclarations(),
                        FVertices.VertexSize(), FVertices.Length(), FIndices.IndexSize(), FIndices.Length(),
                        TMaterialSource::ValidMaterial(Material), AbsoluteOpacity());
  }

private:
  TPrimitivesKind FKind;
  float FSpacing;
  TVertexBuffer FVertices;
  TIndexBuffer FIndices;
};

// The coats of a layered material lie where the coats themselves are drawn:
// on a mesh with one surface at each pixel, a layered material of one coat
// draws as that coat, and of a blue and then a green coat as one cyan coat,
// opaque and as a glass, in both renderers. The table runs over what decides
// where a coat's fragments fall against its base's: the distance from the eye
// (the near plane at 1, where the depth changes fastest), the slope of the
// surface (0 to 80 degrees), triangles, lines and points, coats that move the
// surface (a displacement map on a bump-map and on a parallax coat), a coat
// that discards half the sheet, and two instances side by side. The sheet
// grows with its distance, so that it covers about as many pixels at each.
TEST_F(TViewportTranslucencyGLTest, LayeredCoatsDrawWhereTheCoatsDraw) {
  FViewport->SetSize(64, 48);
  enum class TCoat { Plain, TwoCoats, BumpDisplaced, ParallaxDisplaced, Discarding };
  struct TRow {
    float Distance;
    float Slope;
    TPrimitivesKind Kind = TPrimitivesKind::Triangles;
    TCoat Coat = TCoat::Plain;
    bool Instances = false;
  };
  std::vector<TRow> Rows;
  for (const float Distance : {1.5f, 6.0f, 60.0f, 600.0f})
    for (const float Slope : {0.0f, 30.0f, 60.0f, 80.0f}) Rows.push_back({Distance, Slope});
  for (const auto& [Distance, Slope] : {std::pair{1.5f, 60.0f}, {60.0f, 80.0f}}) {
    Rows.push_back({Distance, Slope, TPrimitivesKind::Lines});
    Rows.push_back({Distance, Slope, TPrimitivesKind::Points});
  }
  for (const auto& [Distance, Slope] : {std::pair{1.5f, 60.0f}, {6.0f, 30.0f}})
    for (const TCoat Coat : {TCoat::TwoCoats, TCoat::BumpDisplaced, TCoat::ParallaxDisplaced, TCoat::Discarding})
      Rows.push_back({Distance, Slope, TPrimitivesKind::Triangles, Coat});
  Rows.push_back({1.5f, 60.0f, TPrimitivesKind::Triangles, TCoat::Plain, true});
  Rows.push_back({60.0f, 0.0f, TPrimitivesKind::Triangles, TCoat::Plain, true});

  // White, and on its right half transparent: the discarding coat's picture.
  TBitmap HalfClear(2, 2);
  for (int Y = 0; Y < 2; ++Y) {
    HalfClear.SetPixel(0, Y, 0xFFFFFFFF);
    HalfClear.SetPixel(1, Y, 0x00FFFFFF);
  }
  TBitmap White(2, 2);
  for (int Y = 0; Y < 2; ++Y)
    for (int X = 0; X < 2; ++X) White.SetPixel(X, Y, 0xFFFFFFFF);

  const auto CoatOf = [&](TCoat AKind) -> TMaterialSource* {
    TVorlaneDefaultMaterialSource* Source = nullptr;
    switch (AKind) {
    case TCoat::BumpDisplaced: Source = Unlit<TVorlaneBumpMapMaterialSource>({0, 0, 1, 1}); break;
    case TCoat::ParallaxDisplaced: Source = Unlit<TVorlanePOMMaterialSource>({0, 0, 1, 1}); break;
    default: Source = Unlit<TVorlaneDefaultMaterialSource>({0, 0, 1, 1}); break;
    }
    if (AKind == TCoat::BumpDisplaced || AKind == TCoat::ParallaxDisplaced) {
      // Moved a tenth of the sheet towards the eye.
      Source->SetDisplacementMap(&White);
      Source->SetDisplacement({0, 0, 0.1f, 1});
    }
    if (AKind == TCoat::Discarding) {
      Source->SetUseTexture0(true);
      Source->SetTexture(&HalfClear);
      Source->SetUseAlphaCutoff(true);
      Source->SetAlphaCutoff(0.5f);
    }
    return Source;
  };

  int Failed = 0;
  std::string Failures;
  for (const TRow& Row : Rows) {
    for (const bool Legacy : {false, true}) {
      FViewport->SetRendererType(Legacy ? TRendererType::LegacyRenderer : TRendererType::ForwardRenderer);
      for (const bool Glass : {false, true}) {
        const auto Draw = [&](TMaterialSource* AMaterial) {
          auto* Sheet = new TSheetShape(FRoot.get(), Row.Kind, Row.Instances ? 1.2f : 0.0f);
          Sheet->SetParent(FViewport);
          Sheet->Material = AMaterial;
          Sheet->Position()->SetPoint({0, 0, -10 + Row.Distance});
          const float Side = 0.4f * Row.Distance;
          Sheet->Scale()->SetPoint({Side, Side, Side});
          Sheet->RotationAngle()->SetY(Row.Slope);
          Sheet->SetOpaque(!Glass);
          Sheet->SetOpacity(Glass ? 0.5f : 1.0f);
          RenderFrame();
          std::vector<std::uint32_t> Pixels;
          for (int Y = 0; Y < FViewport->Bitmap()->Height(); ++Y)
            for (int X = 0; X < FViewport->Bitmap()->Width(); ++X) Pixels.push_back(PixelAt(X, Y));
          delete Sheet;
          return Pixels;
        };
        auto* Layered = CreateOwned<TVorlaneLayeredMaterialSource>(FRoot.get());
        TMaterialSource* Alone = nullptr;
        if (Row.Coat == TCoat::TwoCoats) {
          Layered->AddLayer("blue", CoatOf(TCoat::Plain));
          Layered->AddLayer("green", Unlit<TVorlaneDefaultMaterialSource>({0, 1, 0, 1}));
          Alone = Unlit<TVorlaneDefaultMaterialSource>({0, 1, 1, 1});
        } else {
          Alone = CoatOf(Row.Coat);
          Layered->AddLayer("coat", Alone);
        }
        const std::vector<std::uint32_t> Expected = Draw(Alone);
        const std::vector<std::uint32_t> Drawn = Draw(Layered);
        int Covered = 0, Differ = 0;
        for (std::size_t I = 0; I < Expected.size(); ++I) {
          if ((Expected[I] & 0xFFFFFF) != 0) ++Covered;
          // The colour alone: the legacy picture keeps the alpha each draw
          // wrote, and a layered material's base writes none where its coat
          // leaves a pixel.
          if (!SameColor(Expected[I] | 0xFF000000u, Drawn[I] | 0xFF000000u, 3)) ++Differ;
        }
        const std::string Name =
            fmt::format("distance {}, slope {}, kind {}, coat {}, instances {}, legacy {}, glass {}", Row.Distance,
                        Row.Slope, static_cast<int>(Row.Kind), static_cast<int>(Row.Coat), Row.Instances, Legacy,
                        Glass);
        EXPECT_GT(Covered, 20) << Name;
        if (Differ != 0) {
          ++Failed;
          Failures += fmt::format("\n  {}: {} of {} pixels differ", Name, Differ, Covered);
        }
      }
    }
  }
  EXPECT_EQ(Failed, 0) << Failures;
}

} // namespace
} // namespace Vorlane::Testing
