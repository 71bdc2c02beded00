#pragma once
// A small scene for drawing materials on the shared headless context: sources of
// every kind owned by the test, a full-target triangle with normals, colours and
// texture coordinates, and the pixels read back.

#include "Vorlane.Context.GLTestFixture.h"

#include "Vorlane.Context.h"
#include "Vorlane.Material.Default.Source.h"
#include "Vorlane.Material.Default.h"
#include "Vorlane.Material.Variants.h"
#include "Vorlane.Platform.Graphics.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

namespace Vorlane::Testing {

// One vertex of the test meshes: position, normal, colour, texture coordinate.
struct TVertex {
  float P[3];
  float N[3];
  float C[4];
  float T[2];
};

inline const TVertexDeclaration VertexDeclaration{{TVertexFormat::Vertex, 0},
                                           {TVertexFormat::Normal, 12},
                                           {TVertexFormat::ColorF0, 24},
                                           {TVertexFormat::TexCoord0, 40}};

/// A 2 x 2 picture of one colour.
inline std::unique_ptr<TBitmap> Filled(std::uint32_t AColor) {
  auto Bitmap = std::make_unique<TBitmap>(2, 2);
  for (int Y = 0; Y < 2; ++Y)
    for (int X = 0; X < 2; ++X) Bitmap->SetPixel(X, Y, AColor);
  return Bitmap;
}

class DefaultMaterialGLTest : public TContextGLTest {
protected:
  void SetUp() override {
    TContextGLTest::SetUp();
    FOwner = std::make_unique<TComponent>(nullptr);
  }
  void TearDown() override {
    Ctx().ClearLights();
    FOwner.reset();
    TContextGLTest::TearDown();
  }

  /// Adds ACount enabled directional lights along ADirection with a grey diffuse of
  /// AGrey; the context's lights are cleared when the test ends.
  void AddDirectionalLight(const TVector3D& ADirection, float AGrey, int ACount = 1) {
    TVorlaneShaderLight Light{};
    Light.LightType = 0;
    Light.Direction = ADirection;
    Light.Diffuse = {AGrey, AGrey, AGrey, 1};
    Light.Intensity = 1;
    Light.Enabled = 1;
    for (int I = 0; I < ACount; ++I) Ctx().AddLight(Light);
  }

  /// The red channel of the pixel in the middle of the target.
  int RedAtCentre() { return static_cast<int>((PixelAt(8, 8) >> 16) & 0xFF); }

  /// A lit source of kind AKind whose colour is its diffuse grey AGrey under the
  /// lights alone: no specular, ambient or emissive share.
  TVorlaneDefaultMaterialSource* NewLitSource(float AGrey = 1, int AKind = 0) {
    auto* Source = NewSource(AKind);
    Source->SetUseLighting(true);
    Source->SetUseSpecular(false);
    Source->SetDiffuseF({AGrey, AGrey, AGrey, 1});
    Source->SetAmbientF({0, 0, 0, 1});
    Source->SetSpecularF({0, 0, 0, 1});
    Source->SetEmissiveF({0, 0, 0, 1});
    return Source;
  }

  TVorlaneDefaultMaterialSource* NewSource(int AKind = 0) {
    TComponent* O = FOwner.get();
    switch (AKind) {
    case 1: return CreateOwned<TVorlaneVertexColorMaterialSource>(O);
    case 2: return CreateOwned<TVorlaneLambertMaterialSource>(O);
    case 3: return CreateOwned<TVorlanePhongMaterialSource>(O);
    case 4: return CreateOwned<TVorlaneBlinnMaterialSource>(O);
    case 5: return CreateOwned<TVorlaneNormalMapMaterialSource>(O);
    case 6: return CreateOwned<TVorlaneBumpMapMaterialSource>(O);
    case 7: return CreateOwned<TVorlanePOMMaterialSource>(O);
    case 8: return CreateOwned<TVorlanePBRMaterialSource>(O);
    default: return CreateOwned<TVorlaneDefaultMaterialSource>(O);
    }
  }

  /// Registers the material's current sources and links them; the program, or a
  /// failure carrying the compiler's message.
  TShaderProgram* Link(TVorlaneDefaultMaterial& AMaterial) {
    AMaterial.RegisterShaders();
    EXPECT_TRUE(Ctx().BeginSceneRendering());
    TShaderProgram* Program = nullptr;
    try {
      FContext->SetShaders(AMaterial.VertexShader(), AMaterial.PixelShader());
      Program = TVorlaneContext::GetCurrentProgram();
    } catch (const std::exception& E) {
      ADD_FAILURE() << E.what();
    }
    Ctx().EndSceneRendering();
    return Program;
  }

  /// Draws a triangle that covers the target with identity matrices.
  void Draw(TMaterial* AMaterial, float AZ = 0, TAlphaColorF AColor = {1, 1, 1, 1}) {
    const TVertex Vertices[] = {{{-1, -1, AZ}, {0, 0, 1}, {AColor.R, AColor.G, AColor.B, AColor.A}, {0, 0}},
                                {{3, -1, AZ}, {0, 0, 1}, {AColor.R, AColor.G, AColor.B, AColor.A}, {2, 0}},
                                {{-1, 3, AZ}, {0, 0, 1}, {AColor.R, AColor.G, AColor.B, AColor.A}, {0, 2}}};
    const std::uint16_t Indices[] = {0, 1, 2};
    ASSERT_TRUE(BeginIdentityScene());
    FContext->DrawPrimitives(TPrimitivesKind::Triangles, Vertices, Indices, VertexDeclaration, sizeof(TVertex), 3, 2,
                             3, AMaterial, 1);
    Ctx().UnsetInstances();
    Ctx().EndSceneRendering();
  }

  std::unique_ptr<TComponent> FOwner;
};

/// An unlit source whose colour is its base colour alone.
inline void MakeBaseColourOnly(TVorlaneDefaultMaterialSource& ASource) {
  ASource.SetDiffuseF({1, 1, 1, 1});
  ASource.SetAmbientF({0, 0, 0, 1});
  ASource.SetSpecularF({0, 0, 0, 1});
  ASource.SetEmissiveF({0, 0, 0, 1});
}

/// 16 x 16: red on the left half, green on the right.
inline std::unique_ptr<TBitmap> RedLeftGreenRight() {
  auto Bitmap = std::make_unique<TBitmap>(16, 16);
  for (int Y = 0; Y < 16; ++Y)
    for (int X = 0; X < 16; ++X) Bitmap->SetPixel(X, Y, X < 8 ? 0xFFFF0000 : 0xFF00FF00);
  return Bitmap;
}

} // namespace Vorlane::Testing
