// Runs every file of the given folders through a fuzz target's entry point, so
// the committed corpus and every crash found run as ordinary tests.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize);

int main(int AArgc, char** AArgv) {
  int Count = 0;
  for (int I = 1; I < AArgc; ++I) {
    if (!std::filesystem::is_directory(AArgv[I])) {
      std::fprintf(stderr, "corpus folder missing: %s\n", AArgv[I]);
      return 1;
    }
    for (const auto& Entry : std::filesystem::directory_iterator(AArgv[I])) {
      if (!Entry.is_regular_file() || Entry.path().extension() == ".md")
        continue;
      std::ifstream File(Entry.path(), std::ios::binary);
      const std::vector<std::uint8_t> Bytes{std::istreambuf_iterator<char>(File), std::istreambuf_iterator<char>()};
      LLVMFuzzerTestOneInput(Bytes.data(), Bytes.size());
      ++Count;
    }
  }
  std::printf("%d inputs ran\n", Count);
  return Count > 0 ? 0 : 1;
}
