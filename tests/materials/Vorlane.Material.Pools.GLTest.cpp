// The textures a material's pool binds, drawn on the headless context: the
// texture a bitmap holds at the draw is the one bound, whatever the bitmap did
// to its texture since the pool was built, and texels that were written only
// to the GPU survive a rebuild of the pool.

#include "Vorlane.Material.GLTestFixture.h"

#include "Vorlane.Material.Default.Source.h"
#include "Vorlane.Material.Default.h"
#include "Vorlane.Material.Types.Pools.h"
#include "Vorlane.FaultInjection.h"
#include "Vorlane.GLTestSupport.h"
#include "Vorlane.Platform.FreeLater.h"
#include "Vorlane.Platform.Graphics.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

using namespace Vorlane;
using namespace Vorlane::Testing;

namespace {

bool Near(std::uint32_t AActual, std::uint32_t AExpected, int ATolerance = 3) {
  for (int Shift : {0, 8, 16, 24}) {
    const int A = static_cast<int>((AActual >> Shift) & 0xFF), E = static_cast<int>((AExpected >> Shift) & 0xFF);
    if (std::abs(A - E) > ATolerance) return false;
  }
  return true;
}

std::string Hex(std::uint32_t AValue) { return fmt::format("{:08X}", AValue); }

// A surface function whose colour is the pool texture ASampler read at ACoord.
std::string Sampling(const std::string& ASampler, const std::string& ACoord) {
  return fmt::format("void SurfaceShader(inout TLocals DATA){{\r\n  DATA.BaseColor = texture(_{}, {});\r\n}}\r\n",
                     ASampler, ACoord);
}

class PoolTexturesGLTest : public DefaultMaterialGLTest {
protected:
  TVorlaneDefaultMaterialSource* NewUnlitSource() {
    auto* Source = NewSource();
    MakeBaseColourOnly(*Source);
    return Source;
  }
  TVorlaneBitmapPoolEntry* AddEntry(TVorlaneDefaultMaterialSource& ASource, const char* AName,
                                    TVorlaneTextureKind AKind) {
    return ASource.AddBitmap(AName, TPixelFormatEx::RGBA8, TPixelFormatEx::BGRA,
                             TVorlaneTextureDataType::dtUnsignedByte, false, false, false,
                             TContextShaderKind::PixelShader, AKind);
  }
  std::uint32_t DrawnCentre(TVorlaneDefaultMaterialSource& ASource) {
    Draw(ASource.Material());
    EXPECT_FALSE(ASource.DefaultMaterial()->ErrorOnBuildingShader());
    return PixelAt(8, 8);
  }
};

// The bitmap of a pool entry may drop its texture or be handed another one at
// any time, without a change of the pool; the next draw binds the texture the
// bitmap holds then: a dropped one is made again from the bitmap's picture, a
// handed one is drawn.
TEST_F(PoolTexturesGLTest, DrawBindsTheTextureTheBitmapHoldsAtTheDraw) {
  auto* Source = NewUnlitSource();
  Source->SetUseTexture0(true);
  Source->SetTexture(Filled(0xFFFF0000).get());
  TVorlaneTextureBitmap* Bitmap = Source->FindBitmapEntryByName("Texture0")->Bitmap();
  ASSERT_TRUE(Near(DrawnCentre(*Source), 0xFFFF0000));

  Bitmap->UnsetTextureReference();
  EXPECT_TRUE(Near(DrawnCentre(*Source), 0xFFFF0000)) << Hex(PixelAt(8, 8));

  const auto Green = TVorlaneTextureBitmap::Create();
  Green->Assign(Filled(0xFF00FF00).get());
  auto Handed = TVorlaneTexture::Create();
  Handed->Assign(Green.get());
  Bitmap->SetTextureReference(std::move(Handed));
  EXPECT_TRUE(Near(DrawnCentre(*Source), 0xFF00FF00)) << Hex(PixelAt(8, 8));

  // Handed another again, the first one handed is gone.
  auto Blue = TVorlaneTexture::Create();
  Blue->Assign(Filled(0xFF0000FF).get());
  Bitmap->SetTextureReference(std::move(Blue));
  EXPECT_TRUE(Near(DrawnCentre(*Source), 0xFF0000FF)) << Hex(PixelAt(8, 8));
  delete Source;
}

// An entry taken from a bitmap entry that has been deleted since binds nothing
// (the pool list of a material may be held apart from its source's pool), nor
// does one whose texture was freed by whoever gave it.
TEST_F(PoolTexturesGLTest, TextureEntryOfADeletedBitmapEntryHasNoTexture) {
  auto Bitmaps = Create<TVorlaneBitmapPool>();
  TVorlaneBitmapPoolEntry* Source = Bitmaps->Add();
  Source->SetName("Detail");
  Source->SetBitmap(Filled(0xFF102030).get());
  TVorlaneTexturePool Textures;
  TVorlaneTexturePoolEntry* Taken = Textures.Add();
  Taken->Assign(Source);
  ASSERT_NE(Taken->Texture(), nullptr);
  Bitmaps->Delete(0);
  EXPECT_EQ(Taken->Texture(), nullptr);
  EXPECT_EQ(Textures.IndexOfTexture(nullptr), 0);

  // The same for a texture set on the entry that its giver frees.
  auto Given = TVorlaneTexture::Create();
  Taken->SetTexture(Given.get());
  ASSERT_EQ(Taken->Texture(), Given.get());
  Given.reset();
  EXPECT_EQ(Taken->Texture(), nullptr);
}

// Texels written only to the GPU (faces of a cube map, slices of a volume or an
// array, a whole 2D picture by buffer) are not held by the bitmap, so a texture
// made anew from it would read black. They survive every change of the pool
// while the texture still has the bitmap's kind, size and formats: a change of
// another entry, and a change of the entry's own filter or wrap, which the kept
// texture takes. Each entry is 2 texels wide, red then green; sampled half way
// it reads the mix while filtered linearly and green once filtered to the
// nearest texel.
TEST_F(PoolTexturesGLTest, TexelsWrittenOnlyToTheGPUSurviveAChangeOfThePool) {
  const std::uint32_t Red = 0xFFFF0000, Green = 0xFF00FF00, Mix = 0xFF808000;
  // Two BGRA texels per row: red, green.
  const std::uint8_t Row[8] = {0, 0, 255, 255, 0, 255, 0, 255};
  struct TCase {
    const char* Name;
    TVorlaneTextureKind Kind;
    const char* Coord;
  };
  for (const TCase& Case : {TCase{"Flat", TVorlaneTextureKind::Texture2D, "vec2(0.5, 0.5)"},
                            TCase{"Volume", TVorlaneTextureKind::Texture3D, "vec3(0.5, 0.5, 0.25)"},
                            TCase{"Layers", TVorlaneTextureKind::Array2D, "vec3(0.5, 0.5, 1.0)"},
                            TCase{"Cube", TVorlaneTextureKind::CubeMap, "vec3(0.0, 0.0, 1.0)"}}) {
    SCOPED_TRACE(Case.Name);
    auto* Source = NewUnlitSource();
    TVorlaneBitmapPoolEntry* Entry = AddEntry(*Source, Case.Name, Case.Kind);
    TVorlaneTextureBitmap* Bitmap = Entry->Bitmap();
    if (Case.Kind == TVorlaneTextureKind::CubeMap) {
      // A face 2 x 2 wide (a cube's faces are square): red and green per row,
      // as every face.
      for (int Face = 0; Face < 6; ++Face) {
        const auto FaceBitmap = TVorlaneTextureBitmap::Create();
        auto Picture = std::make_unique<TBitmap>(2, 2);
        for (int Y = 0; Y < 2; ++Y) {
          Picture->SetPixel(0, Y, Red);
          Picture->SetPixel(1, Y, Green);
        }
        FaceBitmap->Assign(Picture.get());
        Bitmap->UpdateCubeMapFace(static_cast<TVorlaneCubeMapFace>(Face), FaceBitmap.get());
      }
    } else {
      if (Case.Kind == TVorlaneTextureKind::Texture2D) {
        TBitmap Blue(2, 1);
        for (int X = 0; X < 2; ++X) Blue.SetPixel(X, 0, 0xFF0000FF);
        Bitmap->Assign(&Blue);
        Bitmap->UpdateBuffer(Row, sizeof Row);
      } else {
        Bitmap->Set3DSize(2, 1, 2);
        Bitmap->Update3DSlice(0, Row, sizeof Row);
        Bitmap->Update3DSlice(1, Row, sizeof Row);
      }
    }
    Source->SetSurfaceShaderText(Sampling(Case.Name, Case.Coord));
    EXPECT_TRUE(Near(DrawnCentre(*Source), Mix, 4)) << Hex(PixelAt(8, 8));

    // Another entry comes and goes.
    AddEntry(*Source, "Other", TVorlaneTextureKind::Texture2D)->SetBitmap(Filled(0xFFFFFFFF).get());
    Source->RemoveBitmap("Other");
    EXPECT_TRUE(Near(DrawnCentre(*Source), Mix, 4)) << Hex(PixelAt(8, 8));

    // The entry's own sampling settings change.
    Entry->SetMagFilter(TTextureFilter::Nearest);
    Entry->SetMinFilter(TTextureFilter::Nearest);
    EXPECT_TRUE(Near(DrawnCentre(*Source), Green)) << Hex(PixelAt(8, 8));
    Entry->SetWrapS(TVorlaneTextureWrap::Repeated);
    Entry->SetWrapT(TVorlaneTextureWrap::Repeated);
    EXPECT_TRUE(Near(DrawnCentre(*Source), Green)) << Hex(PixelAt(8, 8));
    delete Source;
  }
}

// A picture edited in place, pixel by pixel or through its bytes, sends no
// change; the pool's next change makes the texture anew from the picture as it
// is then, so the draw after it shows the edit (green, not the red the texture
// was first made from).
TEST_F(PoolTexturesGLTest, PictureEditedInPlaceIsDrawnAfterThePoolsNextChange) {
  for (const bool ThroughBytes : {false, true}) {
    SCOPED_TRACE(ThroughBytes ? "bytes" : "pixels");
    auto* Source = NewUnlitSource();
    Source->SetUseTexture0(true);
    Source->SetTexture(Filled(0xFFFF0000).get());
    TVorlaneTextureBitmap* Bitmap = Source->FindBitmapEntryByName("Texture0")->Bitmap();
    ASSERT_TRUE(Near(DrawnCentre(*Source), 0xFFFF0000)) << Hex(PixelAt(8, 8));
    for (int Y = 0; Y < Bitmap->Height(); ++Y) {
      for (int X = 0; X < Bitmap->Width(); ++X) {
        if (!ThroughBytes) {
          Bitmap->SetPixel(X, Y, 0xFF00FF00);
          continue;
        }
        // B, G, R, A.
        std::uint8_t* Pixel = Bitmap->Bits().data() + Y * Bitmap->Pitch() + X * 4;
        Pixel[0] = 0;
        Pixel[1] = 255;
        Pixel[2] = 0;
        Pixel[3] = 255;
      }
    }
    Source->SetTextureTiling(0, {1, 1});
    EXPECT_TRUE(Near(DrawnCentre(*Source), 0xFF00FF00)) << Hex(PixelAt(8, 8));
    delete Source;
  }
}

// What a change of the pool leaves in the material's texture list: each entry's
// name, tiling and the texture it binds.
std::string TextureList(TVorlaneDefaultMaterialSource& ASource) {
  std::string Result;
  for (const auto& Entry : *ASource.DefaultMaterial()->Textures()) {
    Result += fmt::format("{} {}x{} {} | ", Entry->Name(), Entry->Tiling().X, Entry->Tiling().Y,
                          static_cast<const void*>(Entry->Texture()));
  }
  return Result;
}

// A GL error that other work left pending is not the pool's: a change of the
// pool completes, its list keeps both entries, and the draw after it shows the
// entry's own texture.
TEST_F(PoolTexturesGLTest, PoolChangeIsNotFailedByAnotherOnesGLError) {
  auto* Source = NewUnlitSource();
  Source->SetUseTexture0(true);
  Source->SetTexture(Filled(0xFFFF0000).get());
  AddEntry(*Source, "Other", TVorlaneTextureKind::Texture2D)->SetBitmap(Filled(0xFF0000FF).get());
  ASSERT_TRUE(Near(DrawnCentre(*Source), 0xFFFF0000)) << Hex(PixelAt(8, 8));
  glEnable(0xFFFF); // leaves GL_INVALID_ENUM pending, unrelated to the pool
  TakeGLDebugErrors();
  EXPECT_NO_THROW(Source->SetTextureTiling(0, {1, 1}));
  EXPECT_EQ(Source->DefaultMaterial()->Textures()->Count(), 2);
  EXPECT_TRUE(Near(DrawnCentre(*Source), 0xFFFF0000)) << Hex(PixelAt(8, 8));
  delete Source;
}

// A rebuild of the pool that fails at any of its steps leaves the material's
// texture list and the entry's tiling as they were, and the next draw binds
// the entry's own texture.
TEST_F(PoolTexturesGLTest, PoolChangeThatFailsLeavesThePoolAsItWas) {
  auto* Source = NewUnlitSource();
  Source->SetUseTexture0(true);
  Source->SetTexture(Filled(0xFFFF0000).get());
  AddEntry(*Source, "Other", TVorlaneTextureKind::Texture2D)->SetBitmap(Filled(0xFF0000FF).get());
  ASSERT_TRUE(Near(DrawnCentre(*Source), 0xFFFF0000)) << Hex(PixelAt(8, 8));
  const TFaultSteps Steps{TFaultStep::PoolRebuild};
  const int StepCount = ForEachFault([&](int AFailAt) {
    const std::string Before = TextureList(*Source);
    const TPointF Tiling = Source->GetTextureTiling(0);
    const TPointF Next{Tiling.X + 1, Tiling.Y};
    const TFaultRun Run = RunWithFault(Steps, AFailAt, [&] { Source->SetTextureTiling(0, Next); });
    if (Run.Fired) {
      EXPECT_TRUE(Run.Raised) << Run.Describe();
      EXPECT_EQ(TextureList(*Source), Before) << Run.Describe();
      EXPECT_EQ(Source->GetTextureTiling(0).X, Tiling.X) << Run.Describe();
    } else {
      EXPECT_FALSE(Run.Raised) << Run.Message;
      EXPECT_EQ(Source->GetTextureTiling(0).X, Next.X);
      EXPECT_EQ(Source->DefaultMaterial()->Textures()->Items(0)->Tiling().X, Next.X);
    }
    EXPECT_TRUE(Near(DrawnCentre(*Source), 0xFFFF0000)) << Run.Describe() << " " << Hex(PixelAt(8, 8));
    return Run;
  });
  EXPECT_GE(StepCount, 2);
  delete Source;
}

// Whichever side wrote last is drawn. A picture written to the GPU and then
// edited in place shows the edit once the pool next changes (green, not the
// GPU's blue); a GPU write after an edit shows the GPU's texels again. The
// same for a cube map, whose faces are written one by one.
TEST_F(PoolTexturesGLTest, LastWriteWinsBetweenTheGPUAndThePicture) {
  const std::uint32_t Red = 0xFFFF0000, Green = 0xFF00FF00, Blue = 0xFF0000FF;
  // A 2 x 2 block of blue texels, B, G, R, A each.
  std::uint8_t BlueBlock[16];
  for (int I = 0; I < 4; ++I) {
    BlueBlock[I * 4 + 0] = 255;
    BlueBlock[I * 4 + 1] = 0;
    BlueBlock[I * 4 + 2] = 0;
    BlueBlock[I * 4 + 3] = 255;
  }
  const auto Edit = [](TBitmap& ABitmap, std::uint32_t AColour) {
    for (int Y = 0; Y < ABitmap.Height(); ++Y)
      for (int X = 0; X < ABitmap.Width(); ++X) ABitmap.SetPixel(X, Y, AColour);
  };
  for (const bool Cube : {false, true}) {
    SCOPED_TRACE(Cube ? "cube" : "flat");
    auto* Source = NewUnlitSource();
    TVorlaneTextureBitmap* Bitmap = nullptr;
    std::function<void()> WriteGPU;
    if (!Cube) {
      Source->SetUseTexture0(true);
      Source->SetTexture(Filled(Red).get());
      Bitmap = Source->FindBitmapEntryByName("Texture0")->Bitmap();
      ASSERT_TRUE(Near(DrawnCentre(*Source), Red)) << Hex(PixelAt(8, 8));
      WriteGPU = [&] { Bitmap->UpdateBuffer(BlueBlock, sizeof BlueBlock); };
    } else {
      Bitmap = AddEntry(*Source, "Sky", TVorlaneTextureKind::CubeMap)->Bitmap();
      Source->SetSurfaceShaderText(Sampling("Sky", "vec3(0.0, 0.0, 1.0)"));
      WriteGPU = [&] {
        const auto Face = TVorlaneTextureBitmap::Create();
        Face->Assign(Filled(Blue).get());
        for (int Side = 0; Side < 6; ++Side) Bitmap->UpdateCubeMapFace(static_cast<TVorlaneCubeMapFace>(Side), Face.get());
      };
    }
    WriteGPU();
    EXPECT_TRUE(Near(DrawnCentre(*Source), Blue)) << Hex(PixelAt(8, 8));
    Edit(*Bitmap, Green);
    Source->SetTextureTiling(0, {1, 1});
    EXPECT_TRUE(Near(DrawnCentre(*Source), Green)) << "the edit after the GPU write " << Hex(PixelAt(8, 8));
    // And back: the GPU writes after the edit.
    WriteGPU();
    Source->SetTextureTiling(0, {1, 1});
    EXPECT_TRUE(Near(DrawnCentre(*Source), Blue)) << "the GPU write after the edit " << Hex(PixelAt(8, 8));
    delete Source;
  }
}

// The same for a picture kept in the bitmap's own block (every format but 8-bit
// BGRA: float, half float, 16-bit): an edit of the block in place after a GPU
// write is drawn once the pool next changes, and a GPU write after the edit
// again wins.
TEST_F(PoolTexturesGLTest, LastWriteWinsForAPictureInTheBitmapsBlock) {
  struct TCase {
    const char* Name;
    TPixelFormatEx Components;
    TVorlaneTextureDataType DataType;
  };
  // One texel, R, G, B, A in the data type.
  const auto Texel = [](TVorlaneTextureDataType AType, float AR, float AG, float AB) {
    std::vector<std::uint8_t> Bytes;
    for (const float V : {AR, AG, AB, 1.0f}) {
      if (AType == TVorlaneTextureDataType::dtFloat) {
        const auto* P = reinterpret_cast<const std::uint8_t*>(&V);
        Bytes.insert(Bytes.end(), P, P + sizeof V);
      } else {
        // 1.0 as a half float, or the largest 16-bit value.
        const std::uint16_t One = AType == TVorlaneTextureDataType::dtHalfFloat ? 0x3C00 : 0xFFFF;
        const std::uint16_t U = V > 0 ? One : 0;
        const auto* P = reinterpret_cast<const std::uint8_t*>(&U);
        Bytes.insert(Bytes.end(), P, P + sizeof U);
      }
    }
    return Bytes;
  };
  const std::uint32_t Red = 0xFFFF0000, Green = 0xFF00FF00, Blue = 0xFF0000FF;
  for (const TCase& Case : {TCase{"float", TPixelFormatEx::RGBA32F, TVorlaneTextureDataType::dtFloat},
                            TCase{"half float", TPixelFormatEx::RGBA16F, TVorlaneTextureDataType::dtHalfFloat},
                            TCase{"16-bit", TPixelFormatEx::RGBA16, TVorlaneTextureDataType::dtUnsignedShort}}) {
    SCOPED_TRACE(Case.Name);
    auto* Source = NewUnlitSource();
    TVorlaneTextureBitmap* Bitmap =
        Source->AddBitmap("Block", Case.Components, TPixelFormatEx::RGBA, Case.DataType, false, false, false,
                          TContextShaderKind::PixelShader, TVorlaneTextureKind::Texture2D)
            ->Bitmap();
    Bitmap->BeginSetup();
    Bitmap->SetSize(2, 2);
    Bitmap->EndSetup();
    ASSERT_NE(Bitmap->Buffer(), nullptr);
    const auto Fill = [&](std::uint8_t* ABlock, const std::vector<std::uint8_t>& ATexel) {
      for (int I = 0; I < 4; ++I) std::copy(ATexel.begin(), ATexel.end(), ABlock + I * ATexel.size());
    };
    const auto EditBlock = [&](float AR, float AG, float AB) { Fill(Bitmap->MutableBuffer(), Texel(Case.DataType, AR, AG, AB)); };
    std::vector<std::uint8_t> BlueBlock(static_cast<std::size_t>(Bitmap->BufferSize()));
    Fill(BlueBlock.data(), Texel(Case.DataType, 0, 0, 1));
    const auto WriteGPU = [&] { Bitmap->UpdateBuffer(BlueBlock.data(), static_cast<std::int64_t>(BlueBlock.size())); };
    Source->SetSurfaceShaderText(Sampling("Block", "vec2(0.5, 0.5)"));

    EditBlock(1, 0, 0);
    ASSERT_TRUE(Near(DrawnCentre(*Source), Red)) << Hex(PixelAt(8, 8));
    WriteGPU();
    EXPECT_TRUE(Near(DrawnCentre(*Source), Blue)) << Hex(PixelAt(8, 8));
    EditBlock(0, 1, 0);
    Source->SetTextureTiling(0, {1, 1});
    EXPECT_TRUE(Near(DrawnCentre(*Source), Green)) << "the edit after the GPU write " << Hex(PixelAt(8, 8));
    WriteGPU();
    Source->SetTextureTiling(0, {1, 1});
    EXPECT_TRUE(Near(DrawnCentre(*Source), Blue)) << "the GPU write after the edit " << Hex(PixelAt(8, 8));
    delete Source;
  }
}

// A bitmap only read, as the source of a cube map's face, was not written: its
// own texels written to the GPU survive the pool's next change (blue, not the
// red of its picture), and the face shows the picture it lent.
TEST_F(PoolTexturesGLTest, BitmapLentToACubeFaceKeepsItsGPUTexels) {
  const std::uint32_t Red = 0xFFFF0000, Blue = 0xFF0000FF;
  const std::uint8_t BlueBlock[16] = {255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255};
  auto* Source = NewUnlitSource();
  Source->SetUseTexture0(true);
  Source->SetTexture(Filled(Red).get());
  TVorlaneTextureBitmap* Lent = Source->FindBitmapEntryByName("Texture0")->Bitmap();
  Lent->UpdateBuffer(BlueBlock, sizeof BlueBlock);
  ASSERT_TRUE(Near(DrawnCentre(*Source), Blue)) << Hex(PixelAt(8, 8));
  const std::uint64_t Writes = Lent->PictureWrites();
  TVorlaneTextureBitmap* Cube = AddEntry(*Source, "Sky", TVorlaneTextureKind::CubeMap)->Bitmap();
  for (int Side = 0; Side < 6; ++Side) Cube->UpdateCubeMapFace(static_cast<TVorlaneCubeMapFace>(Side), Lent);
  EXPECT_EQ(Lent->PictureWrites(), Writes);
  Source->SetTextureTiling(0, {1, 1});
  EXPECT_TRUE(Near(DrawnCentre(*Source), Blue)) << "the lender after the pool's change " << Hex(PixelAt(8, 8));
  Source->SetSurfaceShaderText(Sampling("Sky", "vec3(0.0, 0.0, 1.0)"));
  EXPECT_TRUE(Near(DrawnCentre(*Source), Red)) << "the face " << Hex(PixelAt(8, 8));
  delete Source;
}

// A cube map takes its first face's size before it reads the face: the change
// of size rebuilds the cube's pool, which drops the texture another entry made
// from its picture (it is made again when needed). A face lent by that entry,
// as its bitmap or as its texture and picture, shows the lent picture, and the
// lender still draws it.
TEST_F(PoolTexturesGLTest, CubeSizedByAFaceOfItsOwnPoolReadsTheFaceAfterwards) {
  const std::uint32_t Red = 0xFFFF0000;
  for (const bool ByTexture : {false, true}) {
    SCOPED_TRACE(ByTexture ? "the lender's texture and picture" : "the lender's bitmap");
    auto* Source = NewUnlitSource();
    Source->SetUseTexture0(true);
    Source->SetTexture(Filled(Red).get());
    TVorlaneTextureBitmap* Lent = Source->FindBitmapEntryByName("Texture0")->Bitmap();
    ASSERT_TRUE(Near(DrawnCentre(*Source), Red)) << Hex(PixelAt(8, 8));
    TVorlaneTextureBitmap* Cube = AddEntry(*Source, "Sky", TVorlaneTextureKind::CubeMap)->Bitmap();
    ASSERT_NE(Cube->Width(), Lent->Width());
    for (int Side = 0; Side < 6; ++Side) {
      const auto Face = static_cast<TVorlaneCubeMapFace>(Side);
      if (ByTexture) Cube->UpdateCubeMapFace(Face, Lent->Texture(), std::as_const(*Lent).Bits().data(), Lent->Pitch());
      else Cube->UpdateCubeMapFace(Face, Lent);
    }
    EXPECT_EQ(Cube->Width(), Lent->Width());
    EXPECT_TRUE(Near(DrawnCentre(*Source), Red)) << "the lender " << Hex(PixelAt(8, 8));
    Source->SetSurfaceShaderText(Sampling("Sky", "vec3(0.0, 0.0, 1.0)"));
    EXPECT_TRUE(Near(DrawnCentre(*Source), Red)) << "the face " << Hex(PixelAt(8, 8));
    delete Source;
  }
}

// A draw whose texture upload fails leaves the texture to be uploaded again:
// the next draw shows the picture, whether it was the first one, a picture
// assigned after a draw, or a picture edited in place and announced by a change
// of the pool. A GPU write that fails leaves what was drawn before it.
TEST_F(PoolTexturesGLTest, FailedUploadLeavesThePictureToUploadAgain) {
  const std::uint32_t Red = 0xFFFF0000, Green = 0xFF00FF00;
  const TFaultSteps Steps{TFaultStep::TextureUpload};
  enum class TRoute { First, Assigned, Edited, GPUWrite };
  for (const TRoute Route : {TRoute::First, TRoute::Assigned, TRoute::Edited, TRoute::GPUWrite}) {
    SCOPED_TRACE(static_cast<int>(Route));
    const int Count = ForEachFault([&](int AFailAt) {
      auto* Source = NewUnlitSource();
      Source->SetUseTexture0(true);
      Source->SetTexture(Filled(Red).get());
      TVorlaneTextureBitmap* Bitmap = Source->FindBitmapEntryByName("Texture0")->Bitmap();
      std::uint32_t Expected = Red;
      if (Route != TRoute::First) (void)DrawnCentre(*Source);
      if (Route == TRoute::Assigned) {
        Source->SetTexture(Filled(Green).get());
        Expected = Green;
      } else if (Route == TRoute::Edited) {
        for (int Y = 0; Y < Bitmap->Height(); ++Y)
          for (int X = 0; X < Bitmap->Width(); ++X) Bitmap->SetPixel(X, Y, Green);
        Source->SetTextureTiling(0, {1, 1});
        Expected = Green;
      }
      const TFaultRun Run = RunWithFault(Steps, AFailAt, [&] {
        if (Route == TRoute::GPUWrite) {
          Bitmap->UnsetTextureReference();
          const std::uint8_t GreenBlock[16] = {0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255};
          Bitmap->UpdateBuffer(GreenBlock, sizeof GreenBlock);
        } else {
          // A failed draw still ends its scene, as a frame does.
          try {
            Draw(Source->Material());
          } catch (...) {
            Ctx().UnsetInstances();
            Ctx().EndSceneRendering();
            throw;
          }
        }
      });
      if (Route == TRoute::GPUWrite && !Run.Raised) Expected = Green;
      TakeGLDebugErrors();
      EXPECT_TRUE(Near(DrawnCentre(*Source), Expected)) << Run.Describe() << " " << Hex(PixelAt(8, 8));
      Source->SetTextureTiling(0, {1, 1});
      EXPECT_TRUE(Near(DrawnCentre(*Source), Expected)) << "after a change of the pool " << Run.Describe() << " "
                                                        << Hex(PixelAt(8, 8));
      delete Source;
      return Run;
    });
    EXPECT_GE(Count, 1);
  }
}

// The names of a source's pool and of its material's texture list, in order.
std::pair<std::string, std::string> PoolAndList(TVorlaneDefaultMaterialSource& ASource) {
  std::string Pool, List;
  if (const TVorlaneBitmapPool* Bitmaps = ASource.Bitmaps())
    for (const auto& Entry : *Bitmaps) Pool += "[" + Entry->Name() + "]";
  for (const auto& Entry : *ASource.DefaultMaterial()->Textures()) List += "[" + Entry->Name() + "]";
  return {Pool, List};
}

// A change that adds entries to the pool and fails at any step of its rebuilds
// leaves no entry without a name, which would count against the limit and be
// saved with the source, and leaves the material's list in step with the pool.
// A change that adds one entry leaves the pool as it was; each change made again
// without the fault completes as it does on a fresh source.
TEST_F(PoolTexturesGLTest, PoolGrowthThatFailsLeavesNoEntryBehind) {
  using TChange = std::function<void(TVorlaneDefaultMaterialSource&)>;
  const auto Add = [this](const char* AName, TVorlaneTextureKind AKind, TPixelFormatEx AFormat) {
    return [=, this](TVorlaneDefaultMaterialSource& ASource) {
      ASource.AddBitmap(AName, TPixelFormatEx::RGBA8, AFormat, TVorlaneTextureDataType::dtUnsignedByte, false, false,
                        false, TContextShaderKind::PixelShader, AKind);
    };
  };
  struct TCase {
    const char* Name;
    TChange Before;
    TChange Change;
    bool OneEntry;
  };
  const auto Nothing = [](TVorlaneDefaultMaterialSource&) {};
  const TCase Cases[] = {
      {"another entry", Nothing, Add("Detail", TVorlaneTextureKind::Texture2D, TPixelFormatEx::BGRA), true},
      {"another entry's formats", Add("Detail", TVorlaneTextureKind::Texture2D, TPixelFormatEx::BGRA),
       Add("Detail", TVorlaneTextureKind::Texture2D, TPixelFormatEx::RGBA), true},
      {"an entry of another kind", Add("Detail", TVorlaneTextureKind::Texture2D, TPixelFormatEx::BGRA),
       Add("Detail", TVorlaneTextureKind::CubeMap, TPixelFormatEx::BGRA), true},
      {"texture", Nothing, [](TVorlaneDefaultMaterialSource& S) { S.SetUseTexture0(true); }, false},
      {"shadows", Nothing, [](TVorlaneDefaultMaterialSource& S) { S.SetShadows(true); }, false},
      {"reflections", Nothing, [](TVorlaneDefaultMaterialSource& S) { S.SetReflections(true); }, false},
      {"refractions", Nothing, [](TVorlaneDefaultMaterialSource& S) { S.SetRefractions(true); }, false},
      {"environment", Nothing, [](TVorlaneDefaultMaterialSource& S) { S.SetEnvironment(true); }, false},
  };
  const TFaultSteps Steps{TFaultStep::PoolRebuild};
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    auto* Clean = NewUnlitSource();
    Case.Before(*Clean);
    Case.Change(*Clean);
    const auto Done = PoolAndList(*Clean);
    ASSERT_EQ(Done.first, Done.second);
    delete Clean;
    const int Count = ForEachFault([&](int AFailAt) {
      auto* Source = NewUnlitSource();
      Case.Before(*Source);
      const auto Before = PoolAndList(*Source);
      const TFaultRun Run = RunWithFault(Steps, AFailAt, [&] { Case.Change(*Source); });
      const auto After = PoolAndList(*Source);
      EXPECT_EQ(After.first, After.second) << Run.Describe();
      EXPECT_EQ(After.first.find("[]"), std::string::npos) << Run.Describe() << " " << After.first;
      if (Run.Fired) {
        EXPECT_TRUE(Run.Raised) << Run.Describe();
        if (Case.OneEntry) {
          EXPECT_EQ(After, Before) << Run.Describe();
        }
        EXPECT_NO_THROW(Case.Change(*Source)) << Run.Describe();
      }
      EXPECT_EQ(PoolAndList(*Source), Done) << Run.Describe();
      delete Source;
      return Run;
    });
    EXPECT_GE(Count, 1);
  }
}

} // namespace

// A copy of the target into a bitmap sizes the bitmap (its change, caller code) and
// then reads the pixels into it: the bitmap and the context stay pinned across the
// whole copy, so a change that frees the bitmap directly ends the program on the one
// line, and one that gives it to FreeLater gets the whole copy, freed at the drain.
TEST_F(PoolTexturesGLTest, ABitmapFreedByItsChangeDuringACopyEndsTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        auto* Picture = new TBitmap();
        Picture->OnChange = [](TBitmap* ASender) { delete ASender; };
        Ctx().CopyToBitmap(*Picture, TRect{0, 0, Size, Size});
      },
      "TBitmap was freed during OnChange while that call still uses it: free it with FreeLater");
}

TEST_F(PoolTexturesGLTest, ABitmapGivenToFreeLaterByItsChangeDuringACopyGetsTheWholeCopy) {
  auto* Source = NewUnlitSource();
  Source->SetDiffuseF({0.2f, 0.4f, 0.6f, 1});
  Draw(Source->Material());
  TBitmap Plain;
  Ctx().CopyToBitmap(Plain, TRect{0, 0, Size, Size});
  ASSERT_NE(Plain.GetPixel(8, 8), 0u);

  auto* Picture = new TBitmap();
  const TGuardedPtr<TBitmap> Watched(Picture);
  Picture->OnChange = [](TBitmap* ASender) { FreeLater(ASender); };
  Ctx().CopyToBitmap(*Picture, TRect{0, 0, Size, Size});
  ASSERT_NE(Watched.Get(), nullptr);
  ASSERT_EQ(Picture->Width(), Size);
  const auto Copied = std::as_const(*Picture).Bits();
  const auto Expected = std::as_const(Plain).Bits();
  EXPECT_TRUE(std::equal(Copied.begin(), Copied.end(), Expected.begin(), Expected.end()));
  EXPECT_TRUE(DrainFreeLater());
  EXPECT_EQ(Watched.Get(), nullptr);
}
