// Fuzzes the XML document parser: any bytes either fail with the parser's own
// exception or load into a tree whose saved text, loaded and saved again, is the
// same text, with and without indentation. A tree holding a document type node is
// refused by the writer (EKx_XmlStoringError), which is the writer's rule.

#include "Vorlane.Xml.Document.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize) {
  using namespace Vorlane;
  TKx_XmlDocument Doc;
  try {
    Doc.loadFromBytes(std::span<const std::uint8_t>(AData, ASize));
  } catch (const EKx_XmlParseError&) {
    return 0;
  }
  for (const bool Beautify : {false, true}) {
    std::string First;
    try {
      First = Doc.saveToString(Beautify);
    } catch (const EKx_XmlStoringError&) {
      return 0;
    }
    TKx_XmlDocument Again;
    try {
      Again.loadFromString(First);
    } catch (const EKx_XmlParseError&) {
      std::abort(); // a saved document must load
    }
    if (Again.saveToString(Beautify) != First) std::abort();
  }
  return 0;
}
