// Fuzzes the model definition reader: any input either reads into a whole model or
// fails with the system's exception, and a model that was read writes and reads again.

#include "Vorlane.DefTypes.Model.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize) {
  using namespace Vorlane;
  const std::string_view Text(reinterpret_cast<const char*>(AData), ASize);
  std::unique_ptr<TModelDef> Model;
  try {
    Model = ReadModelDefFromJSON(Text);
  } catch (const Exception&) {
    return 0;
  }
  const std::string Written = Model->ToJSON()->ToString();
  try {
    (void)ReadModelDefFromJSON(Written)->ToJSON();
  } catch (const Exception&) {
    std::abort(); // what the model wrote must read back
  }
  return 0;
}
