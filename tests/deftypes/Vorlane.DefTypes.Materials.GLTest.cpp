// A material definition's texture settings reach the picture: the texture that a
// material made from the definition draws with is clamped when its definition clamps
// it and repeated when it repeats.

#include "Vorlane.Context.GLTestFixture.h"

#include "Vorlane.Assets.h"
#include "Vorlane.AssetsManager.Archive.h"
#include "Vorlane.AssetsManager.Package.h"
#include "Vorlane.DefTypes.Model.h"
#include "Vorlane.Material.Default.h"
#include "Vorlane.Material.h"

#include "Vorlane.Platform.Graphics.h"
#include "Vorlane.Platform.Streams.h"

#include "Vorlane.TestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace Vorlane;
using Vorlane::Testing::RegisterGLSL;
using Vorlane::Testing::TContextGLTest;

namespace {

constexpr std::string_view TexturedVS = "#version 330\nin vec3 a_Position;\nin vec2 a_TexCoord0;\nout vec2 v_Tex;\n"
                                        "void main() { v_Tex = a_TexCoord0; gl_Position = vec4(a_Position, 1.0); }\n";
constexpr std::string_view TexturedPS = "#version 330\nuniform sampler2D _Image;\nin vec2 v_Tex;\nout vec4 FragColor;\n"
                                        "void main() { FragColor = texture(_Image, v_Tex); }\n";

class TTextureDefGL : public TContextGLTest {
protected:
  /// Row 8 of the picture that ATexture's material draws (see DrawStretched).
  std::vector<std::uint32_t> DrawnRow(TMaterialDef* AMaterial) {
    std::unique_ptr<TMaterialSource> Source(TVorlaneMaterial::CreateMaterial(nullptr, AMaterial));
    auto* Made = Source ? dynamic_cast<TVorlaneDefaultMaterial*>(Source->Material()) : nullptr;
    if (!Made || !Made->Textures())
      return {};
    for (const auto& Entry : *Made->Textures())
      if (Entry->Name() == "Texture0")
        DrawStretched(Entry->Texture());
    const auto Pixels = ReadPixels();
    return {Pixels.begin() + 8 * Size, Pixels.begin() + 9 * Size};
  }

  // Draws ATexture over the target with the texture coordinate s running from 0 at the
  // left edge to 2 at the right edge.
  void DrawStretched(TTexture* ATexture) {
    struct TVertex {
      float P[3];
      float T[2];
    };
    const TVertex Vertices[] = {{{-1, -1, 0}, {0, 0}}, {{3, -1, 0}, {4, 0}}, {{-1, 3, 0}, {0, 1}}};
    const std::uint16_t Indices[] = {0, 1, 2};
    const TVertexDeclaration Declaration{{TVertexFormat::Vertex, 0}, {TVertexFormat::TexCoord0, 12}};
    const TContextShaderVariables Image{TContextShaderVariable::Create("Image", TContextShaderVariableKind::Texture, 0, 1)};
    auto* VS = RegisterGLSL("TextureDef.vs", TContextShaderKind::VertexShader, TexturedVS);
    auto* PS = RegisterGLSL("TextureDef.ps", TContextShaderKind::PixelShader, TexturedPS, Image);
    ASSERT_TRUE(BeginIdentityScene());
    FContext->SetShaders(VS, PS);
    FContext->SetShaderVariable("Image", ATexture);
    FContext->DrawPrimitives(TPrimitivesKind::Triangles, Vertices, Indices, Declaration, sizeof(TVertex), 3, 2, 3,
                             nullptr, 1);
    Ctx().EndSceneRendering();
  }
};

} // namespace

TEST_F(TTextureDefGL, WrapModesOfTheDefinitionReachTheDrawnTexture) {
  struct TCase {
    TVorlaneTextureWrap Wrap;
    int SameAsColumn; // the column inside the texture that column 9 (s = 1.19) must show
  } Cases[] = {{TVorlaneTextureWrap::ClampToEdge, 5}, {TVorlaneTextureWrap::Repeated, 1}};
  for (const TCase& C : Cases) {
    SCOPED_TRACE(TextureWrapToString(C.Wrap));
    TModelDef Model;
    TMaterialDef* Material = Model.AddMaterial("m", std::make_unique<TMaterialDef>(&Model, "m"));
    Material->Kind = TMaterialDefKind::mkCustom;
    Material->UseLighting = false;
    // Eight texels in a row: the left half red, the right half green.
    auto Bitmap = std::make_shared<TBitmap>(8, 1);
    for (int X = 0; X < 8; ++X)
      Bitmap->SetPixel(X, 0, X < 4 ? 0xFFFF0000 : 0xFF00FF00);
    auto Asset = std::make_unique<TVorlaneTextureAsset>();
    Asset->ImportFromCachedBitmap("halves.png", Bitmap);
    TVorlaneTextureAsset* Raw = Model.AdoptTextureAsset(std::move(Asset));
    TTextureDef* Texture = Material->AddTexture(TColorChannelDef::Diffuse, Raw, true);
    Texture->SetWrapS(C.Wrap);
    Texture->SetWrapT(C.Wrap);

    std::unique_ptr<TMaterialSource> Source(TVorlaneMaterial::CreateMaterial(nullptr, Material));
    ASSERT_NE(Source, nullptr);
    auto* Made = dynamic_cast<TVorlaneDefaultMaterial*>(Source->Material());
    ASSERT_TRUE(Made && Made->Textures());
    TTexture* Drawn = nullptr;
    for (const auto& Entry : *Made->Textures())
      if (Entry->Name() == "Texture0")
        Drawn = Entry->Texture();
    ASSERT_NE(Drawn, nullptr);
    DrawStretched(Drawn);
    const auto Pixels = ReadPixels();
    const auto At = [&](int AX) { return Pixels[static_cast<std::size_t>(8 * Size + AX)]; };
    ASSERT_NE(At(1), At(5)) << "the two halves of the texture are drawn apart";
    EXPECT_EQ(At(9), At(C.SameAsColumn));
    EXPECT_EQ(At(14), At(C.Wrap == TVorlaneTextureWrap::Repeated ? 6 : 5));
  }
}

// A texture of a package draws with the wrap modes of its definition, as the same
// texture beside a model file does: repeated, the row comes round again after s = 1;
// clamped, it keeps the last texel's colour.
TEST_F(TTextureDefGL, PackagedTexturesDrawWithTheirWrapModesToo) {
  const std::string Picture = Vorlane::Testing::TestDataPath("platform/rgba3x2.png");
  TVorlaneAssetsManager Manager(nullptr);
  TVorlaneAssetsPackage* Package = Manager.AddEmptyPackage("textures");
  TMemoryStream Bytes;
  Bytes.LoadFromFile(Picture);
  auto* Packaged = dynamic_cast<TVorlaneTextureAsset*>(Package->GetAssetFromStream(1, "rgba3x2.png", &Bytes));
  ASSERT_NE(Packaged, nullptr);

  for (const bool InPackage : {false, true}) {
    SCOPED_TRACE(InPackage ? "package" : "file");
    TModelDef Model(nullptr, InPackage ? Package : nullptr);
    TMaterialDef* Material = Model.AddMaterial("m", std::make_unique<TMaterialDef>(&Model, "m"));
    Material->Kind = TMaterialDefKind::mkCustom;
    Material->UseLighting = false;
    TVorlaneTextureAsset* Asset = Packaged;
    if (!InPackage) {
      auto Own = std::make_unique<TVorlaneTextureAsset>();
      Own->ImportFromFile(Picture, TVorlaneAssetImportFlags{TVorlaneAssetImportFlag::Caching});
      Asset = Model.AdoptTextureAsset(std::move(Own));
    }
    TTextureDef* Texture = Material->AddTexture(TColorChannelDef::Diffuse, Asset, false);
    for (const auto Mode : {TVorlaneTextureWrap::Repeated, TVorlaneTextureWrap::ClampToEdge}) {
      SCOPED_TRACE(TextureWrapToString(Mode));
      Texture->SetWrapS(Mode);
      Texture->SetWrapT(Mode);
      const auto Row = DrawnRow(Material);
      ASSERT_EQ(Row.size(), std::size_t(Size));
      ASSERT_NE(Row[1], Row[7]) << "the texels are drawn apart";
      for (int X = 9; X < Size; ++X)
        EXPECT_EQ(Row[std::size_t(X)], Mode == TVorlaneTextureWrap::Repeated ? Row[std::size_t(X - 8)] : Row[7])
            << "column " << X;
    }
  }
}
