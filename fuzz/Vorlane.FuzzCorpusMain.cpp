// Runs a fuzz target's entry point once on every file below the folders given on the
// command line: the committed corpus and every crash found, as an ordinary test.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize);

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  int Count = 0;
  for (int I = 1; I < argc; ++I) {
    if (!fs::is_directory(argv[I])) {
      std::cerr << "corpus folder missing: " << argv[I] << "\n";
      return 1;
    }
    for (const auto& Entry : fs::recursive_directory_iterator(argv[I])) {
      if (!Entry.is_regular_file())
        continue;
      std::ifstream File(Entry.path(), std::ios::binary);
      const std::vector<char> Bytes{std::istreambuf_iterator<char>(File), {}};
      std::cout << Entry.path().filename().string() << "\n";
      LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(Bytes.data()), Bytes.size());
      ++Count;
    }
  }
  if (Count == 0) {
    std::cerr << "empty corpus\n";
    return 1;
  }
  std::cout << Count << " inputs\n";
  return 0;
}
