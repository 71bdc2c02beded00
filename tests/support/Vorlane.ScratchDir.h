// A fresh, empty folder per test under the test binary's folder, removed afterwards.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <iterator>
#include <string>

namespace Vorlane::Testing {

// Each test gets the folder <test binary folder>/<area>/<test name>, where a subclass supplies the
// area.
class TScratchDirTest : public ::testing::Test {
protected:
  explicit TScratchDirTest(const char* AArea) : FArea(AArea) {}

  void SetUp() override {
    FDir = std::filesystem::path(VORLANE_TEST_BINARY_DIR) / FArea /
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // Removing first empties a folder that an earlier, aborted run of the same test left behind.
    std::filesystem::remove_all(FDir);
    std::filesystem::create_directories(FDir);
  }
  void TearDown() override { std::filesystem::remove_all(FDir); }
  std::string PathOf(const char* AName) const { return (FDir / AName).string(); }
  std::size_t EntryCount() const {
    // Counts only the folder's direct entries, since directory_iterator does not descend.
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(FDir), {}));
  }

  // Only the pointer is stored, so the text must outlive the fixture.
  const char* FArea;
  std::filesystem::path FDir;
};

} // namespace Vorlane::Testing
