#pragma once
// Golden files: expected output kept below tests/data and compared byte for byte.
// On a mismatch the actual output is written beside the golden as
// "<golden>.actual" so that the two can be compared with any diff tool; with
// VORLANE_UPDATE_GOLDENS=1 in the environment the golden is rewritten instead.

#include "Vorlane.TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

namespace Vorlane::Testing {

inline bool UpdatingGoldens() {
  const char* Value = std::getenv("VORLANE_UPDATE_GOLDENS");
  return Value != nullptr && std::string_view(Value) == "1";
}

/// Compares AActual with the golden file tests/data/ARelative.
inline void ExpectMatchesGolden(const std::string& AActual, const std::string& ARelative) {
  const std::filesystem::path Golden = TestDataPath(ARelative);
  const std::filesystem::path Actual = Golden.string() + ".actual";
  if (UpdatingGoldens()) {
    std::ofstream(Golden, std::ios::binary) << AActual;
    std::filesystem::remove(Actual);
    return;
  }
  std::ifstream File(Golden, std::ios::binary);
  if (!File) {
    std::ofstream(Actual, std::ios::binary) << AActual;
    ADD_FAILURE() << "golden file " << Golden << " is missing; the actual output is in " << Actual
                  << " (VORLANE_UPDATE_GOLDENS=1 writes the golden)";
    return;
  }
  const std::string Expected{std::istreambuf_iterator<char>(File), {}};
  if (Expected == AActual) {
    std::error_code Ignored;
    std::filesystem::remove(Actual, Ignored);
    return;
  }
  std::ofstream(Actual, std::ios::binary) << AActual;
  std::size_t At = 0;
  while (At < Expected.size() && At < AActual.size() && Expected[At] == AActual[At]) ++At;
  ADD_FAILURE() << "output differs from " << Golden << " at byte " << At << "; the actual output is in " << Actual
                << " (VORLANE_UPDATE_GOLDENS=1 rewrites the golden)";
}

} // namespace Vorlane::Testing
