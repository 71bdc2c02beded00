/*
 * Saves bitmaps as 8-bit RGBA PNG files through libpng and checks a rendered picture against a
 * stored golden PNG. CompareWithGolden builds the golden path under the test data directory and
 * loads that file. It checks that the sizes match, then compares every channel of every pixel
 * while building a grey difference image. On a mismatch it writes the picture and the difference
 * image beside the test binaries using SavePNG. It returns an empty string on a match and a
 * message otherwise.
 */
#include "Vorlane.GoldenImage.h"

#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

namespace Vorlane::Testing {

bool SavePNG(const TBitmap& ABitmap, const std::string& AFileName) {
  // The deleter closes the file on every return, including the error path reached through longjmp.
  std::unique_ptr<FILE, int (*)(FILE*)> File(std::fopen(AFileName.c_str(), "wb"), &std::fclose);
  if (!File) return false;
  png_structp Png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop Info = Png != nullptr ? png_create_info_struct(Png) : nullptr;
  if (Info == nullptr) {
    png_destroy_write_struct(&Png, nullptr);
    return false;
  }
  // libpng reports a write error by jumping back here, so both structs are destroyed and the call
  // returns false, possibly leaving a partly written file.
  if (setjmp(png_jmpbuf(Png))) {
    png_destroy_write_struct(&Png, &Info);
    return false;
  }
  const int W = ABitmap.Width(), H = ABitmap.Height();
  png_init_io(Png, File.get());
  png_set_IHDR(Png, Info, static_cast<png_uint_32>(W), static_cast<png_uint_32>(H), 8, PNG_COLOR_TYPE_RGBA,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(Png, Info);
  std::vector<png_byte> Row(static_cast<std::size_t>(W) * 4);
  for (int Y = 0; Y < H; ++Y) {
    for (int X = 0; X < W; ++X) {
      // GetPixel yields 0xAARRGGBB, which is reordered to PNG's R, G, B, A: 0xFF3366CC becomes the
      // bytes 33 66 CC FF.
      const std::uint32_t P = ABitmap.GetPixel(X, Y);
      png_byte* D = &Row[static_cast<std::size_t>(X) * 4];
      D[0] = static_cast<png_byte>((P >> 16) & 0xFF);
      D[1] = static_cast<png_byte>((P >> 8) & 0xFF);
      D[2] = static_cast<png_byte>(P & 0xFF);
      D[3] = static_cast<png_byte>((P >> 24) & 0xFF);
    }
    png_write_row(Png, Row.data());
  }
  png_write_end(Png, nullptr);
  png_destroy_write_struct(&Png, &Info);
  return true;
}

std::string CompareWithGolden(const TBitmap& APicture, const std::string& AGoldenName, int ATolerance) {
  const std::string GoldenPath = std::string(VORLANE_TEST_DATA_DIR) + "/rendering/" + AGoldenName;
  // Only the variable's presence is tested, so any value enables updating.
  const bool Update = std::getenv("VORLANE_UPDATE_GOLDEN") != nullptr;
  if (!std::filesystem::exists(GoldenPath)) {
    // If writing the new golden image fails, the call falls through to the missing-image message.
    if (Update && SavePNG(APicture, GoldenPath)) return {};
    return "golden image missing: " + GoldenPath + " (set VORLANE_UPDATE_GOLDEN=1 to write it)";
  }
  TBitmap Golden;
  Golden.LoadFromFile(GoldenPath);
  if (Golden.Width() != APicture.Width() || Golden.Height() != APicture.Height()) {
    return "golden image has another size: " + GoldenPath;
  }
  TBitmap Diff(APicture.Width(), APicture.Height());
  int Worst = 0, Bad = 0;
  for (int Y = 0; Y < APicture.Height(); ++Y) {
    for (int X = 0; X < APicture.Width(); ++X) {
      const std::uint32_t A = APicture.GetPixel(X, Y), B = Golden.GetPixel(X, Y);
      int PixelWorst = 0;
      // All four bytes, alpha included, are compared, and the largest difference counts for the
      // pixel.
      for (int Shift = 0; Shift < 32; Shift += 8) {
        const int D = std::abs(static_cast<int>((A >> Shift) & 0xFF) - static_cast<int>((B >> Shift) & 0xFF));
        PixelWorst = std::max(PixelWorst, D);
      }
      Worst = std::max(Worst, PixelWorst);
      if (PixelWorst > ATolerance) ++Bad;
      // Brightness is the worst difference times 8, capped at 255: a difference of 3 gives 24, and
      // 32 or more gives white.
      const std::uint32_t Level = static_cast<std::uint32_t>(std::min(255, PixelWorst * 8));
      Diff.SetPixel(X, Y, 0xFF000000u | (Level << 16) | (Level << 8) | Level);
    }
  }
  if (Bad == 0) return {};
  // When updating is enabled, a differing golden image is overwritten and the comparison passes.
  if (Update && SavePNG(APicture, GoldenPath)) return {};
  // stem() drops the directory and extension, so "sub/cube.png" gives "<binary dir>/cube".
  const std::string Base = std::string(VORLANE_TEST_BINARY_DIR) + "/" + std::filesystem::path(AGoldenName).stem().string();
  SavePNG(APicture, Base + ".actual.png");
  SavePNG(Diff, Base + ".diff.png");
  return std::to_string(Bad) + " pixels differ (worst channel difference " + std::to_string(Worst) + "); see " +
         Base + ".actual.png and " + Base + ".diff.png";
}

} // namespace Vorlane::Testing
