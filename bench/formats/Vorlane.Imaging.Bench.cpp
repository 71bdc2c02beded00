// Decoding a 2048 x 2048 DXT5 DDS file and a 2048 x 2048 run-length TGA file,
// against libsquish and stb_image on the same bytes.

#include "Vorlane.Imaging.DDS.h"
#include "Vorlane.Imaging.Targa.h"
#include "Vorlane.Imaging.h"

#include "Vorlane.Platform.Streams.h"

#include <benchmark/benchmark.h>
#include <squish.h>
#include <stb/stb_image.h>

#include <cstring>
#include <random>
#include <vector>

namespace Vorlane {
namespace {

// Both images are kSide × kSide pixels of 4 bytes. Each benchmark counts 2048 × 2048 × 4 =
// 16,777,216 decoded bytes per round, whatever the file's size.
constexpr int kSide = 2048;

/// Patches of flat colour with noisy patches between them: runs and raw data.
TImageData MakePicture() {
  TImageData Image;
  // The picture is 32-bit A8R8G8B8, so it is written below one std::uint32_t per pixel.
  CreateImageData(kSide, kSide, ifA8R8G8B8, Image);
  std::mt19937 Random(2048);
  std::uint32_t* P = reinterpret_cast<std::uint32_t*>(Image.Bits.get());
  for (int Y = 0; Y < kSide; ++Y)
    for (int X = 0; X < kSide; ++X) {
      // Cells are 24 × 16 pixels. A cell is flat unless its column plus row is a multiple of 3.
      // For example, X = 30, Y = 5 gives cell (1, 0) and a sum of 1: flat. X = 0, Y = 0 gives a
      // sum of 0: noise.
      const bool Flat = ((X / 24) + (Y / 16)) % 3 != 0;
      // The colour depends only on the cell, so each row of a flat cell is a run of 24 equal
      // pixels.
      const std::uint32_t Patch = std::uint32_t((X / 24) * 2654435761u ^ (Y / 16) * 40503u);
      // Flat pixels are forced opaque; noise pixels take a whole 32-bit draw, alpha included.
      P[Y * kSide + X] = Flat ? (Patch | 0xFF000000u) : std::uint32_t(Random());
    }
  return Image;
}

// One image is written into memory, and the file's bytes are returned.
TBytes Save(TImageFileFormat& AFormat, const TImageData& AImage) {
  TBytesStream Stream;
  AFormat.SaveToStream(Stream, {AImage});
  return Stream.Bytes();
}

const TBytes& DxtFile() {
  static const TBytes Bytes = [] {
    TImageData Image = MakePicture();
    // The picture is compressed to DXT5 before saving, so the DDS file holds compressed blocks.
    ConvertImageData(Image, ifDXT5);
    TDDSFileFormat Format;
    return Save(Format, Image);
  }();
  return Bytes;
}

const TBytes& TgaFile() {
  static const TBytes Bytes = [] {
    TTargaFileFormat Format;
    Format.SetUseRLE(true);
    return Save(Format, MakePicture());
  }();
  return Bytes;
}

void BM_DDS_DXT5_Vorlane(benchmark::State& AState) {
  const TBytes& File = DxtFile();
  TDDSFileFormat Format;
  for (auto _ : AState) {
    TDynImageDataArray Images;
    // The conversion to A8R8G8B8 is part of each round, so the load ends in 32-bit pixels, like
    // squish's output. On failure, the benchmark is skipped and the loop left.
    if (!Format.LoadFromMemory(File.data(), std::int64_t(File.size()), Images) ||
        !ConvertImageData(Images[0], ifA8R8G8B8)) {
      AState.SkipWithError("the DDS file did not load");
      break;
    }
    benchmark::DoNotOptimize(Images[0].Bits.get());
  }
  AState.SetBytesProcessed(std::int64_t(AState.iterations()) * kSide * kSide * 4);
}
BENCHMARK(BM_DDS_DXT5_Vorlane)->Unit(benchmark::kMillisecond);

void BM_DDS_DXT5_Squish(benchmark::State& AState) {
  const TBytes& File = DxtFile();
  for (auto _ : AState) {
    // The same work as a load: read the header, own the pixels, decode the blocks.
    std::uint32_t Width, Height;
    // In a DDS file, the 4-byte magic is followed by the header, whose height and width sit at
    // file offsets 12 and 16.
    std::memcpy(&Height, File.data() + 12, 4);
    std::memcpy(&Width, File.data() + 16, 4);
    // Allocated each round, so owning the pixels costs here as it does in a load.
    std::vector<std::uint8_t> Rgba(std::size_t(Width) * Height * 4);
    // The blocks start at offset 128, right after the magic and the 124-byte header.
    squish::DecompressImage(Rgba.data(), int(Width), int(Height), File.data() + 128, squish::kDxt5);
    benchmark::DoNotOptimize(Rgba.data());
  }
  AState.SetBytesProcessed(std::int64_t(AState.iterations()) * kSide * kSide * 4);
}
BENCHMARK(BM_DDS_DXT5_Squish)->Unit(benchmark::kMillisecond);

void BM_TGA_RLE_Vorlane(benchmark::State& AState) {
  const TBytes& File = TgaFile();
  TTargaFileFormat Format;
  for (auto _ : AState) {
    TDynImageDataArray Images;
    // The width check also catches a load that succeeds with the wrong image.
    if (!Format.LoadFromMemory(File.data(), std::int64_t(File.size()), Images) || Images[0].Width != kSide) {
      AState.SkipWithError("the TGA file did not load");
      break;
    }
    benchmark::DoNotOptimize(Images[0].Bits.get());
  }
  AState.SetBytesProcessed(std::int64_t(AState.iterations()) * kSide * kSide * 4);
}
BENCHMARK(BM_TGA_RLE_Vorlane)->Unit(benchmark::kMillisecond);

void BM_TGA_RLE_StbImage(benchmark::State& AState) {
  const TBytes& File = TgaFile();
  for (auto _ : AState) {
    int Width, Height, Channels;
    // Desired channels of 0 keep the file's own channel count, reported in Channels.
    stbi_uc* Pixels = stbi_load_from_memory(File.data(), int(File.size()), &Width, &Height, &Channels, 0);
    if (!Pixels || Width != kSide) {
      AState.SkipWithError("stb_image did not load the TGA file");
      break;
    }
    benchmark::DoNotOptimize(Pixels);
    // Freed each round, so allocation and release are part of every decode.
    stbi_image_free(Pixels);
  }
  AState.SetBytesProcessed(std::int64_t(AState.iterations()) * kSide * kSide * 4);
}
BENCHMARK(BM_TGA_RLE_StbImage)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace Vorlane
