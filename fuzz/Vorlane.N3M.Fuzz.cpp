// Fuzzes the n3m model file reader: any byte string either reads into a model or
// fails with the system's exception; a model that was read writes and reads again.

#include "Vorlane.DefTypes.Model.h"
#include "Vorlane.N3M.h"

#include "Vorlane.Platform.Streams.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize) {
  using namespace Vorlane;
  if (!N3MLoader()) {
    RegisterN3MFormat();
    // Keep inflated bodies small: the limit is what is under test, not the memory.
    N3MLoader()->SetMaxBodySize(1 << 22);
  }
  TBytesStream Stream(TBytes(AData, AData + ASize));
  std::unique_ptr<TModelDef> Model;
  try {
    Model.reset(N3MLoader()->LoadModelDefFromStream(&Stream, nullptr, "fuzz.n3m"));
  } catch (const Exception&) {
    return 0;
  }
  if (!Model)
    std::abort();
  TVorlaneN3MExporter Exporter;
  Exporter.SetFormat(TVorlaneN3MFormat::BSONFormat);
  Exporter.SetOptions({TVorlaneN3MOption::Zipped});
  TMemoryStream Written;
  Exporter.SaveToStream(*Model, Written);
  Written.SetPosition(0);
  try {
    std::unique_ptr<TModelDef>(N3MLoader()->LoadModelDefFromStream(&Written, nullptr, "again.n3m"));
  } catch (const Exception&) {
    std::abort(); // what the exporter wrote must read back
  }
  return 0;
}
