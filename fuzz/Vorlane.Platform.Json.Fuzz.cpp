// Fuzzes the JSON reader: any byte string either fails cleanly or reads into a tree
// whose compact text reads back to the same text, and whose clone writes the same.

#include "Vorlane.Platform.Json.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize) {
  using namespace Vorlane;
  const std::string_view Text(reinterpret_cast<const char*>(AData), ASize);
  const auto Value = TJSONObject::ParseJSONValue(Text);
  bool Raised = false;
  try {
    (void)ParseJSON(Text);
  } catch (const EJsonParseError& Error) {
    Raised = true;
    if (Error.Offset() > ASize)
      std::abort();
  }
  if (Raised != (Value == nullptr))
    std::abort();
  if (!Value)
    return 0;
  const std::string Written = Value->ToString();
  const auto Again = TJSONObject::ParseJSONValue(Written);
  if (!Again || Again->ToString() != Written || Value->Clone()->ToString() != Written)
    std::abort();
  return 0;
}
