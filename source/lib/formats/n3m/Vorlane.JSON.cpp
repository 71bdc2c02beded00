/*
 * Pretty-prints a JSON object by reading back the tokens of its compact text and writing them
 * again through an indented writer whose output collects in a string.
 */
#include "Vorlane.JSON.h"

#include "Vorlane.Platform.Json.h"

namespace Vorlane {

TJsonStringWriter::TJsonStringWriter() : TJsonTextWriter(FText) {}

TJsonStringWriter::~TJsonStringWriter() = default;

TJsonStreamReader::TJsonStreamReader(const TJSONObject& AJsonObject) : TJsonTextReader(AJsonObject.ToString()) {}

std::string FormatJsonObject(const TJSONObject& AJsonObject) {
  TJsonStreamReader Reader(AJsonObject);
  TJsonStringWriter Writer;
  Writer.SetFormatting(TJsonFormatting::Indented);
  Writer.WriteToken(Reader);
  return Writer.ToString();
}

} // namespace Vorlane
