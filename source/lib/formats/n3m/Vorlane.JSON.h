#pragma once
// Indented JSON text of a JSON object: a text writer that collects its output in
// a string, a token reader over an object's own text, and the routine that joins
// the two.

#include "Vorlane.Platform.Json.Readers.h"
#include "Vorlane.Platform.Json.Writers.h"

#include <string>

namespace Vorlane {

class TJSONObject;

/// A JSON text writer whose output stays in memory.
class TJsonStringWriter : public TJsonTextWriter {
public:
  TJsonStringWriter();
  ~TJsonStringWriter() override;
  /// The text written so far.
  [[nodiscard]] const std::string& ToString() const noexcept { return FText; }

private:
  std::string FText;
};

/// Reads the tokens of an existing object through its compact JSON text, so
/// that every number keeps its text.
class TJsonStreamReader : public TJsonTextReader {
public:
  explicit TJsonStreamReader(const TJSONObject& AJsonObject);
};

/// The object as JSON text with every member and element on a line of its own,
/// each level indented by four blanks, lines ending in LF, members in the
/// object's order and numbers as the object holds them.
[[nodiscard]] std::string FormatJsonObject(const TJSONObject& AJsonObject);

} // namespace Vorlane
