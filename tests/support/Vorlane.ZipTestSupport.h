#pragma once
// Helpers for tests of ZIP archives: a scratch folder per test, small archives
// built and read back in one call, and the outside check with "unzip -t".

#include "Vorlane.Platform.Streams.h"
#include "Vorlane.Platform.Zip.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <sys/wait.h>

namespace Vorlane::Testing {

using TEntries = std::vector<std::pair<std::string, std::string>>;

class TZipTestDir : public ::testing::Test {
protected:
  void SetUp() override {
    FDir = std::filesystem::path(VORLANE_TEST_BINARY_DIR) / "zip" /
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::remove_all(FDir);
    std::filesystem::create_directories(FDir);
  }
  void TearDown() override { std::filesystem::remove_all(FDir); }
  std::string PathOf(const char* AName) const { return (FDir / AName).string(); }
  std::size_t EntryCount() const {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(FDir), {}));
  }

  std::filesystem::path FDir;
};

inline void AddText(TZipFile& AZip, const std::string& AName, std::string_view AText) {
  TBytesStream Data(TBytes(AText.begin(), AText.end()));
  AZip.Add(Data, AName);
}

/// Writes a new archive holding AEntries in order.
inline void WriteArchive(const std::string& APath, const TEntries& AEntries) {
  TZipFile Zip;
  Zip.Open(APath, TZipMode::zmWrite);
  for (const auto& [Name, Text] : AEntries)
    AddText(Zip, Name, Text);
  Zip.Close();
}

/// Every entry of the archive, in directory order, with its contents.
inline TEntries ReadArchive(const std::string& APath) {
  TZipFile Zip;
  Zip.Open(APath, TZipMode::zmRead);
  TEntries Entries;
  for (int I = 0; I < Zip.FileCount(); ++I) {
    TMemoryStream Out;
    Zip.Read(I, Out);
    Entries.emplace_back(Zip.FileNames()[std::size_t(I)],
                         std::string(reinterpret_cast<const char*>(Out.Memory()), std::size_t(Out.Size())));
  }
  Zip.Close();
  return Entries;
}

inline TBytes FileBytes(const std::string& APath) {
  std::ifstream File(APath, std::ios::binary);
  return TBytes(std::istreambuf_iterator<char>(File), {});
}

inline void WriteFileBytes(const std::string& APath, const TBytes& ABytes) {
  std::ofstream File(APath, std::ios::binary | std::ios::trunc);
  File.write(reinterpret_cast<const char*>(ABytes.data()), std::streamsize(ABytes.size()));
}

/// Runs Info-ZIP's "unzip -t" on the archive: every entry's data and checksum,
/// and the directory, must be sound.
inline void ExpectUnzipTestPasses(const std::string& APath) {
  const std::string Command = "unzip -t '" + APath + "' 2>&1";
  FILE* Pipe = ::popen(Command.c_str(), "r");
  ASSERT_NE(Pipe, nullptr) << "cannot run unzip";
  std::string Output;
  char Buffer[512];
  while (std::size_t Count = std::fread(Buffer, 1, sizeof Buffer, Pipe))
    Output.append(Buffer, Count);
  const int Status = ::pclose(Pipe);
  ASSERT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) != 127)
      << "\"unzip\" is missing: install it (scripts/install-deps)";
  EXPECT_EQ(WEXITSTATUS(Status), 0) << Output;
  EXPECT_NE(Output.find("No errors detected"), std::string::npos) << Output;
}

} // namespace Vorlane::Testing
