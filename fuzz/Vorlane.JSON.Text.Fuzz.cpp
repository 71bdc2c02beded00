// Fuzzes the JSON text token reader: any byte string either fails with the
// reader's own exception or reads into a tree that agrees with the object
// model's parser, and whose indented text reads back into the same tree.

#include "Vorlane.JSON.h"
#include "Vorlane.Platform.Json.h"
#include "Vorlane.Platform.Json.Readers.h"
#include "Vorlane.Platform.Json.Writers.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

using namespace Vorlane;

std::unique_ptr<TJSONValue> ReadTree(std::string_view AText) {
  TJsonTextReader Reader(AText);
  TJsonObjectWriter Writer;
  Writer.WriteToken(Reader);
  return Writer.TakeJSON();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize) {
  const std::string_view Text(reinterpret_cast<const char*>(AData), ASize);
  std::unique_ptr<TJSONValue> Tree;
  try {
    Tree = ReadTree(Text);
  } catch (const EJsonReaderException&) {
    return 0;
  }
  if (!Tree)
    std::abort();
  // The object model's parser refuses numbers beyond the double range, which the
  // token reader keeps as text; otherwise both must read the same tree.
  if (const auto Parsed = TJSONObject::ParseJSONValue(Text); Parsed && Parsed->ToString() != Tree->ToString())
    std::abort();
  if (const auto* Object = Tree->AsObjectOrNull()) {
    const std::string Indented = FormatJsonObject(*Object);
    if (ReadTree(Indented)->ToString() != Tree->ToString())
      std::abort();
  }
  return 0;
}
