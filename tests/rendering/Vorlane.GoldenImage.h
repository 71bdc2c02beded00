#pragma once
// Golden-image comparison for GL tests: a picture is compared with a PNG under
// tests/data with a per-channel tolerance; on a mismatch the picture and a diff
// image are written beside the test binary. With VORLANE_UPDATE_GOLDEN set, a
// missing or differing golden image is (re)written instead.

#include "Vorlane.Platform.Graphics.h"

#include <string>

namespace Vorlane::Testing {

/// Writes ABitmap as an 8-bit RGBA PNG; false on failure.
bool SavePNG(const TBitmap& ABitmap, const std::string& AFileName);

/// Empty when APicture matches the golden image AGoldenName (a file name under
/// tests/data/rendering) within ATolerance per channel; otherwise what differs.
std::string CompareWithGolden(const TBitmap& APicture, const std::string& AGoldenName, int ATolerance);

} // namespace Vorlane::Testing
