// Fuzzes the shader project file: a load that fails leaves the open project as it
// was (its saved text unchanged), and a project that loads saves to a text that
// loads again and saves to the same text.

#include "Vorlane.Material.Runtime.h"
#include "Vorlane.Platform.Streams.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

using namespace Vorlane;

std::string SavedText(const TVorlaneRuntimeMaterialSource& ASource) {
  TBytesStream Stream;
  ASource.SaveToStream(Stream);
  return std::string(Stream.Bytes().begin(), Stream.Bytes().begin() + Stream.Size());
}

void Load(TVorlaneRuntimeMaterialSource& ASource, const void* AData, std::size_t ASize) {
  TBytesStream Stream;
  if (ASize > 0) Stream.WriteBuffer(AData, static_cast<std::int64_t>(ASize));
  Stream.SetPosition(0);
  ASource.LoadFromStream(Stream);
}

std::unique_ptr<TVorlaneRuntimeMaterialSource> NewSource() {
  auto Source = Create<TVorlaneRuntimeMaterialSource>(nullptr);
  Source->SetOnCompileError([](TObject*, const std::string&) {});
  return Source;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize) {
  auto Source = NewSource();
  Source->SetShaderName("open project");
  const std::string Before = SavedText(*Source);
  try {
    Load(*Source, AData, ASize);
  } catch (const Exception&) {
    if (SavedText(*Source) != Before) std::abort();
    return 0;
  }
  const std::string First = SavedText(*Source);
  auto Again = NewSource();
  try {
    Load(*Again, First.data(), First.size());
  } catch (const Exception&) {
    std::abort(); // a saved project must open again
  }
  if (SavedText(*Again) != First) std::abort();
  return 0;
}
