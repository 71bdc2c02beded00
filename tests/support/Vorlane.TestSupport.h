#pragma once
// Helpers shared by every test executable.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace Vorlane::Testing {

/// Expects AFunction to throw exactly the exception class E with AMessage as its text.
template <class E, class F>
void ExpectThrowsWithMessage(F&& AFunction, const std::string& AMessage) {
  try {
    AFunction();
    ADD_FAILURE() << "expected an exception with message \"" << AMessage << "\"";
  } catch (const E& Error) {
    EXPECT_EQ(std::string(Error.what()), AMessage);
  } catch (const std::exception& Other) {
    ADD_FAILURE() << "unexpected exception: " << Other.what();
  }
}

/// Path of a fixture below tests/data.
inline std::string TestDataPath(const std::string& ARelative) {
  // Appended in place: g++ 12 at -O2 takes the chain of temporaries for a write past
  // the short-string buffer (-Warray-bounds).
  std::string Path = VORLANE_TEST_DATA_DIR;
  Path += '/';
  Path += ARelative;
  return Path;
}

/// The whole contents of a file as bytes in a string; empty where it cannot be read.
inline std::string ReadFileText(const std::filesystem::path& APath) {
  std::ifstream File(APath, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(File), std::istreambuf_iterator<char>());
}

} // namespace Vorlane::Testing
