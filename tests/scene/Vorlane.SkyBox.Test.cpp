/*
 * Tests the sky box scene object. By default it is a unit cube mesh with a separate Size of 500
 * and a scale that flips Y. Parameter setters pass through to the material with its ranges. The
 * configuration is saved and loaded as JSON, and cube faces are loaded from PNG files. Each kind
 * of load either takes effect in full or leaves the current state unchanged. TSkyBoxFiles writes
 * one-colour PNG faces into a scratch directory with libpng for the file tests.
 */
#include "Vorlane.SkyBox.h"

#include "Vorlane.Context.Texturing.h"
#include "Vorlane.Platform.Graphics.h"
#include "Vorlane.Platform.Json.h"
#include "Vorlane.Platform.Streams.h"
#include "Vorlane.Platform.SysUtils.h"
#include "Vorlane.FileSizeLimit.h"
#include "Vorlane.ScratchDir.h"
#include "Vorlane.TestSupport.h"

#include <png.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace Vorlane {
namespace {

using Testing::ExpectThrowsWithMessage;

// The exact message the sky box raises for a face that is not a square with a power-of-two side,
// compared word for word.
constexpr const char* CInvalidSize =
    "Invalid skybox texture size! Skybox texture needs to be even and dimension must be a power of 2 (2^x).";

// Rewinds after writing, because LoadFromStream reads from the current position.
void LoadText(TVorlaneSkyBox& ASky, std::string_view AText) {
  TMemoryStream Stream;
  Stream.WriteBuffer(AText.data(), std::int64_t(AText.size()));
  Stream.SetPosition(0);
  ASky.LoadFromStream(Stream);
}

TEST(TVorlaneSkyBox, NewSkyBoxIsALargeInsideOutProceduralCube) {
  auto Sky = Create<TVorlaneSkyBox>(nullptr);
  // A Y scale of -1 turns the cube inside out, and both changing the mode and setting a new Size
  // leave that scale in place.
  EXPECT_EQ(Sky->Size(), (TPoint3D{500, 500, 500}));
  EXPECT_EQ(Sky->Scale()->Point(), (TPoint3D{1, -1, 1}));
  // The sky box takes no part in hit testing and is never frustum culled.
  EXPECT_FALSE(Sky->HitTest());
  EXPECT_FALSE(Sky->FrustumCullingCheck());
  EXPECT_TRUE(Sky->Opaque());
  EXPECT_EQ(Sky->Mode(), TVorlaneSkyBoxMode::ProceduralSkyBox);
  EXPECT_TRUE(Sky->AllowFog());
  // The material source in use is the sky box's own, and it is marked as not stored.
  EXPECT_EQ(Sky->MaterialSource(), Sky->SkyMaterialSource());
  EXPECT_FALSE(Sky->SkyMaterialSource()->Stored());
  // The cube's baked geometry, whatever the mode.
  EXPECT_TRUE(Sky->GetIsStatic());
  Sky->SetMode(TVorlaneSkyBoxMode::Blank);
  EXPECT_TRUE(Sky->GetIsStatic());
  // The mesh data is a unit cube centred on the origin, with a far corner of 0.5. The size of 500
  // is held separately and does not change the mesh data.
  EXPECT_EQ(Sky->MeshData()->BoundingBox().BottomRightFar(), (TPoint3D{0.5f, 0.5f, 0.5f}));

  Sky->SetSize({100, 100, 100});
  EXPECT_EQ(Sky->Width(), 100);
  EXPECT_EQ(Sky->Depth(), 100);
  EXPECT_EQ(Sky->Scale()->Point(), (TPoint3D{1, -1, 1}));
}

TEST(TVorlaneSkyBox, FacesMustBeSquarePowersOfTwo) {
  auto Sky = Create<TVorlaneSkyBox>(nullptr);
  TBitmap Good(512, 512);
  Sky->SetTexture(TVorlaneCubeMapFace::PositiveX, &Good);
  EXPECT_EQ(Sky->GetTexture(TVorlaneCubeMapFace::PositiveX)->Width(), 512);
  // The sizes cover a non-square face, 300 (not a power of two), zero, and 96 (even but not a
  // power of two). Each is refused, and the earlier 512 face stays in place.
  for (auto [W, H] : {std::pair{512, 256}, std::pair{300, 300}, std::pair{0, 0}, std::pair{96, 96}}) {
    SCOPED_TRACE(std::to_string(W) + " x " + std::to_string(H));
    TBitmap Bad(W, H);
    ExpectThrowsWithMessage<Exception>([&] { Sky->SetTexture(TVorlaneCubeMapFace::PositiveX, &Bad); }, CInvalidSize);
    EXPECT_EQ(Sky->GetTexture(TVorlaneCubeMapFace::PositiveX)->Width(), 512);
  }
}

TEST(TVorlaneSkyBox, ForwardsParametersWithTheMaterialsRanges) {
  auto Sky = Create<TVorlaneSkyBox>(nullptr);
  Sky->SetTurbidity(500);
  EXPECT_EQ(Sky->Turbidity(), 100);
  // Diffuse takes a packed 32-bit colour. Its alpha byte 0x80 (128) becomes 128/255 in the record.
  Sky->SetDiffuse(0x80FF0000);
  EXPECT_EQ(Sky->Diffuse(), 0x80FF0000u);
  EXPECT_FLOAT_EQ(Sky->GetConfiguration().Diffuse.A, 128 / 255.0f);
  // Single-component setters clamp with the material's ranges. GetPrimaries with index 7, which is
  // past the three primaries, reads 0.
  Sky->SetMieKCoefficientW(2);
  EXPECT_EQ(Sky->MieKCoefficientW(), 1);
  Sky->SetPrimariesB(5);
  EXPECT_EQ(Sky->PrimariesB(), 1);
  EXPECT_EQ(Sky->GetPrimaries(7), 0);
  // Setting only Y leaves X at its default of -0.5.
  Sky->SetCrescentOfsY(0.25f);
  EXPECT_EQ(Sky->CrescentOfs(), (TPointF{-0.5f, 0.25f}));
}

TEST(TVorlaneSkyBox, ConfigurationRoundTripsAndBadFilesChangeNothing) {
  auto Sky = Create<TVorlaneSkyBox>(nullptr);
  Sky->SetTurbidity(7);
  Sky->SetCloudIterations(9);
  TBytesStream Saved;
  Sky->SaveToStream(Saved);
  const std::string Text(reinterpret_cast<const char*>(Saved.Bytes().data()), Saved.Bytes().size());
  // The saved file begins with the same compact object that WriteSkyBoxConfiguration produces.
  EXPECT_EQ(Text.rfind("{\"Diffuse\":[1,1,1,1],", 0), 0u);

  auto Other = Create<TVorlaneSkyBox>(nullptr);
  Saved.SetPosition(0);
  Other->LoadFromStream(Saved);
  EXPECT_EQ(Other->Turbidity(), 7);
  EXPECT_EQ(Other->CloudIterations(), 9);

  // Members the file lacks take their defaults, not the current values.
  LoadText(*Other, R"({"Rayleigh":2})");
  EXPECT_EQ(Other->Rayleigh(), 2);
  EXPECT_EQ(Other->Turbidity(), TSkyBoxShaderData::Create(0).Turbidity);

  // Each bad text throws. The whole configuration stays as it was, including the first text's
  // Rayleigh 3, which comes before the bad member.
  const TSkyBoxShaderData Before = Other->GetConfiguration();
  for (std::string_view Bad : {R"({"Rayleigh":3,"CloudIterations":4.5})", R"({"Rayleigh":3)", "[1,2]", ""}) {
    SCOPED_TRACE(std::string(Bad));
    EXPECT_ANY_THROW(LoadText(*Other, Bad));
    EXPECT_EQ(Other->GetConfiguration(), Before);
  }
}

class TSkyBoxFiles : public Testing::TScratchDirTest {
protected:
  TSkyBoxFiles() : TScratchDirTest("skybox") {}
  /// A PNG of ASide x ASide pixels in one colour.
  void WriteFace(const char* AName, int ASide, std::uint32_t AColor) {
    TBitmap Face(ASide, ASide);
    for (int Y = 0; Y < ASide; ++Y)
      for (int X = 0; X < ASide; ++X)
        Face.SetPixel(X, Y, AColor);
    png_image Image{};
    Image.version = PNG_IMAGE_VERSION;
    Image.width = static_cast<png_uint_32>(ASide);
    Image.height = static_cast<png_uint_32>(ASide);
    Image.format = PNG_FORMAT_BGRA;
    ASSERT_TRUE(png_image_write_to_file(&Image, PathOf(AName).c_str(), 0, Face.Bits().data(), Face.Pitch(), nullptr));
  }
};

TEST_F(TSkyBoxFiles, LoadsTheSixFacesByTheirNames) {
  const std::pair<const char*, TVorlaneCubeMapFace> Faces[] = {
      {"sky_posx.png", TVorlaneCubeMapFace::PositiveX}, {"sky_negx.png", TVorlaneCubeMapFace::NegativeX},
      {"sky_posy.png", TVorlaneCubeMapFace::PositiveY}, {"sky_negy.png", TVorlaneCubeMapFace::NegativeY},
      {"sky_posz.png", TVorlaneCubeMapFace::PositiveZ}, {"sky_negz.png", TVorlaneCubeMapFace::NegativeZ}};
  // Each face adds 1 to R, G and B in turn, so a file loaded into the wrong face shows up in the
  // pixel check.
  std::uint32_t Color = 0xFF102030;
  for (const auto& [Name, Face] : Faces) {
    WriteFace(Name, 4, Color);
    Color += 0x00010101;
  }
  auto Sky = Create<TVorlaneSkyBox>(nullptr);
  // Each face's file name is the prefix followed by posx, negx, posy, negy, posz or negz and the
  // extension.
  Sky->LoadCubeMapFacesFromPath(PathOf("sky_"), ".png");
  Color = 0xFF102030;
  for (const auto& [Name, Face] : Faces) {
    SCOPED_TRACE(Name);
    const TBitmap* Loaded = Sky->GetTexture(Face);
    ASSERT_EQ(Loaded->Width(), 4);
    EXPECT_EQ(Loaded->GetPixel(3, 3), Color);
    Color += 0x00010101;
  }

  // A face of the wrong size is refused with the sky box's message; a missing face
  // is the file error.
  WriteFace("sky_posx.png", 3, 0xFFFFFFFF);
  // The 3-pixel face is refused, and PositiveX keeps the earlier 4-pixel face.
  ExpectThrowsWithMessage<Exception>([&] { Sky->LoadCubeMapFacesFromPath(PathOf("sky_"), ".png"); }, CInvalidSize);
  EXPECT_EQ(Sky->GetTexture(TVorlaneCubeMapFace::PositiveX)->Width(), 4);
  // No file with this prefix exists, so the file error comes before any size check.
  EXPECT_THROW(Sky->LoadCubeMapFacesFromPath(PathOf("none_"), ".png"), EFOpenError);
}

TEST_F(TSkyBoxFiles, AFailedConfigurationSaveKeepsTheOldFile) {
  auto Sky = Create<TVorlaneSkyBox>(nullptr);
  const std::string Path = PathOf("sky.json");
  Sky->SetTurbidity(7);
  Sky->SaveToFile(Path);
  Sky->SetTurbidity(3);
  // A full disk (here a file size limit) fails the save and keeps the old file.
  {
    // The limit is only in force inside this block. Active confirms it could be set, so the
    // expected throw actually tests the limit.
    const Testing::TFileSizeLimit FullDisk(64);
    ASSERT_TRUE(FullDisk.Active());
    EXPECT_THROW(Sky->SaveToFile(Path), EWriteError);
  }
  auto Other = Create<TVorlaneSkyBox>(nullptr);
  Other->LoadFromFile(Path);
  EXPECT_EQ(Other->Turbidity(), 7);
  // A read-only file is refused, for root too.
  ::chmod(Path.c_str(), 0444);
  EXPECT_THROW(Sky->SaveToFile(Path), EFCreateError);
  Other->LoadFromFile(Path);
  EXPECT_EQ(Other->Turbidity(), 7);
  // The scratch directory holds only sky.json, so the failed saves left no other file behind.
  EXPECT_EQ(EntryCount(), 1u);
}

} // namespace
} // namespace Vorlane
