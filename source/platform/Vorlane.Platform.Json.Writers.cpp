/*
 * Writes a stream of JSON tokens to one of two targets, while a shared state machine enforces
 * valid nesting. The base TJsonWriter Write* calls produce no output themselves. Each one runs
 * AutoComplete, which looks up the next state in StateTable and throws on a token the state
 * forbids. AutoComplete also asks the derived class for commas and indentation, while FStack
 * tracks the open containers. TJsonTextWriter appends text to a caller's string, and
 * TJsonObjectWriter builds a TJSONValue tree; both run the base state step before adding their own
 * output. WriteToken and WriteCurrentToken copy tokens from any TJsonReader through these same
 * virtual calls.
 */
#include "Vorlane.Platform.Json.Writers.h"

#include "Vorlane.Platform.Guid.h"
#include "Vorlane.Platform.Json.Readers.h"
#include "Vorlane.Platform.Json.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <utility>

namespace Vorlane {

namespace {

using TState = TJsonWriter::TState;
constexpr TState E = TState::Error;

// Next state by the kind of token (rows) and the current state (columns, in the
// order of TState).
constexpr TState StateTable[6][10] = {
    // StartObject
    {TState::ObjectStart, TState::ObjectStart, E, E, TState::ObjectStart, TState::ObjectStart, TState::ObjectStart,
     TState::ObjectStart, E, E},
    // StartArray
    {TState::ArrayStart, TState::ArrayStart, E, E, TState::ArrayStart, TState::ArrayStart, TState::ArrayStart,
     TState::ArrayStart, E, E},
    // StartConstructor
    {TState::ConstructorStart, TState::ConstructorStart, E, E, TState::ConstructorStart, TState::ConstructorStart,
     TState::ConstructorStart, TState::ConstructorStart, E, E},
    // PropertyName
    {E, E, TState::Property, TState::Property, E, E, E, E, E, E},
    // Comment, Raw
    {TState::Start, TState::Property, TState::ObjectStart, TState::Object, TState::ArrayStart, TState::Array,
     TState::Constructor, TState::Constructor, E, E},
    // Values
    {TState::Start, TState::Object, E, E, TState::Array, TState::Array, TState::Constructor, TState::Constructor, E,
     E},
};

// Every value kind shares row 5, including Undefined, Date and the binary-JSON kinds.
int TokenRow(TJsonToken AToken) {
  switch (AToken) {
  case TJsonToken::StartObject: return 0;
  case TJsonToken::StartArray: return 1;
  case TJsonToken::StartConstructor: return 2;
  case TJsonToken::PropertyName: return 3;
  case TJsonToken::Comment:
  case TJsonToken::Raw: return 4;
  default: return 5;
  }
}

// Indexes by the enumerator's value, so the names follow TState's order, which is also the order
// of the table's columns.
const char* StateName(TState AState) {
  constexpr const char* Names[] = {"Start", "Property", "ObjectStart", "Object", "ArrayStart",
                                   "Array", "ConstructorStart", "Constructor", "Closed", "Error"};
  return Names[int(AState)];
}

// Lowercase hex, high nibble first: the bytes 0x0A and 0xFF give "0aff", and a 12-byte oid gives
// 24 characters.
std::string HexText(std::span<const std::uint8_t> ABytes) {
  static constexpr char Digits[] = "0123456789abcdef";
  std::string Text;
  Text.reserve(ABytes.size() * 2);
  for (const std::uint8_t B : ABytes) {
    Text += Digits[B >> 4];
    Text += Digits[B & 15];
  }
  return Text;
}

// Standard base64 with '=' padding. Each full group of three bytes becomes four characters. A
// remainder of one byte gives two characters and "==", and a remainder of two bytes gives three
// characters and "=", so 4 bytes give 8 characters.
std::string Base64Text(std::span<const std::uint8_t> ABytes) {
  static constexpr char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string Text;
  Text.reserve((ABytes.size() + 2) / 3 * 4);
  std::size_t I = 0;
  for (; I + 3 <= ABytes.size(); I += 3) {
    // Packs the three bytes into 24 bits, which are then read back as four 6-bit indexes from the
    // top.
    const std::uint32_t V = (ABytes[I] << 16) | (ABytes[I + 1] << 8) | ABytes[I + 2];
    Text += Alphabet[V >> 18];
    Text += Alphabet[(V >> 12) & 63];
    Text += Alphabet[(V >> 6) & 63];
    Text += Alphabet[V & 63];
  }
  if (const std::size_t Rest = ABytes.size() - I) {
    // Missing bytes count as zero, so the unused low bits of the last character are zero.
    const std::uint32_t V = (ABytes[I] << 16) | (Rest == 2 ? ABytes[I + 1] << 8 : 0);
    Text += Alphabet[V >> 18];
    Text += Alphabet[(V >> 12) & 63];
    Text += Rest == 2 ? Alphabet[(V >> 6) & 63] : '=';
    Text += '=';
  }
  return Text;
}

// "1970-01-01T00:00:01.500Z"
std::string IsoDateText(TDateTime AValue) {
  // Works in UTC with millisecond precision; a TDateTime outside the int64 range throws
  // EConvertError from the conversion.
  const std::int64_t Millis = DateTimeToUnixMilliseconds(AValue);
  // Floor division puts times before 1970 in the previous day with a positive time of day: -1 ms
  // gives Days -1 and InDay 86399999, which prints as 1969-12-31T23:59:59.999Z.
  std::int64_t Days = Millis >= 0 ? Millis / 86400000 : -((-Millis + 86399999) / 86400000);
  const std::int64_t InDay = Millis - Days * 86400000;
  // Civil date from days since 1970-01-01 (proleptic Gregorian).
  Days += 719468;
  // Adding 719468 moves day zero to 0000-03-01, so each leap day falls at the end of a year. An
  // era is 400 years of 146097 days, and the negative branch rounds the era down.
  const std::int64_t Era = (Days >= 0 ? Days : Days - 146096) / 146097;
  const std::int64_t DayOfEra = Days - Era * 146097;
  // The year within the era, 0 to 399, found by dividing by 365 after taking out the leap days
  // that the three divisions count.
  const std::int64_t YearOfEra = (DayOfEra - DayOfEra / 1460 + DayOfEra / 36524 - DayOfEra / 146096) / 365;
  const std::int64_t DayOfYear = DayOfEra - (365 * YearOfEra + YearOfEra / 4 - YearOfEra / 100);
  // Months are counted from March (0) to February (11); 153 days span five such months.
  const std::int64_t MonthIndex = (5 * DayOfYear + 2) / 153;
  const std::int64_t Day = DayOfYear - (153 * MonthIndex + 2) / 5 + 1;
  const std::int64_t Month = MonthIndex < 10 ? MonthIndex + 3 : MonthIndex - 9;
  // January and February belong to the following civil year, because the year was counted from
  // March.
  const std::int64_t Year = YearOfEra + Era * 400 + (Month <= 2 ? 1 : 0);
  // The year is zero-padded to four digits; years outside that width print with their own length
  // and sign.
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", Year, Month, Day, InDay / 3600000,
                     InDay / 60000 % 60, InDay / 1000 % 60, InDay % 1000);
}

} // namespace

// Gives the JSON text of a double and throws for NaN and infinities.
std::string JsonFloatText(double AValue) {
  if (!std::isfinite(AValue))
    throw EJsonWriterException("NaN and infinite numbers cannot be written as JSON");
  char Buffer[32];
  // Whole numbers below 1e17 are written as plain integers, not as "9e+09".
  if (AValue == std::trunc(AValue) && std::fabs(AValue) < 1e17) {
    // Zero is handled apart so that negative zero keeps its sign: -0.0 gives "-0", while 3.0 gives
    // "3".
    if (AValue == 0)
      return std::signbit(AValue) ? "-0" : "0";
    // Below 1e17 the cast to int64 is exact, so 1.5e16 prints all its digits instead of an
    // exponent.
    return std::string(Buffer, std::to_chars(Buffer, Buffer + sizeof Buffer, std::int64_t(AValue)).ptr);
  }
  // Other values use the shortest text that reads back to the same double: 0.1 gives "0.1" and
  // 1e17 gives "1e+17".
  return std::string(Buffer, std::to_chars(Buffer, Buffer + sizeof Buffer, AValue).ptr);
}

// ---- TJsonWriter ----------------------------------------------------------------

TJsonWriter::TJsonWriter() = default;
TJsonWriter::~TJsonWriter() = default;

// The message names both the token and the state, so the error shows what was written and where.
void TJsonWriter::RaiseInvalidToken(TJsonToken AToken) const {
  throw EJsonWriterException(fmt::format("token {} in state {} would result in an invalid JSON object",
                                         JsonTokenName(AToken), StateName(FState)));
}

// Runs before each token's output. It rejects a forbidden token before anything is written, then
// emits the delimiter and indentation that belong in front of the token, and only then moves to
// the next state.
void TJsonWriter::AutoComplete(TJsonToken AToken) {
  const TState Next = StateTable[TokenRow(AToken)][int(FState)];
  if (Next == TState::Error)
    RaiseInvalidToken(AToken);
  // The Object, Array and Constructor states mean an item is already written, so a new item needs
  // a comma first. A comment gets none, which leaves the comma to the next item.
  if ((FState == TState::Object || FState == TState::Array || FState == TState::Constructor) &&
      AToken != TJsonToken::Comment)
    WriteValueDelimiter();
  if (Indenting()) {
    // After a property name, indented output puts one space between the colon and the value.
    if (FState == TState::Property)
      WriteIndentSpace();
    // Array and constructor items start on a new line, and so does every property name except one
    // written at the root.
    if (FState == TState::Array || FState == TState::ArrayStart || FState == TState::Constructor ||
        FState == TState::ConstructorStart || (AToken == TJsonToken::PropertyName && FState != TState::Start))
      WriteIndent();
  }
  FState = Next;
}

void TJsonWriter::InternalWriteValue(TJsonToken AToken) { AutoComplete(AToken); }

void TJsonWriter::InternalWriteStart(TJsonToken AToken, TContainer AContainer) {
  AutoComplete(AToken);
  // The container is pushed only after AutoComplete accepts the start, so a rejected start leaves
  // the stack unchanged.
  FStack.push_back(AContainer);
}

void TJsonWriter::InternalWritePropertyName() { AutoComplete(TJsonToken::PropertyName); }

void TJsonWriter::InternalWriteComment() { AutoComplete(TJsonToken::Comment); }

// Closes the innermost open container of the given kind together with everything opened inside it:
// with [Object, Array] open, ending the object closes the array first and then the object.
void TJsonWriter::InternalWriteEnd(TContainer AContainer) {
  std::size_t Level = FStack.size();
  while (Level > 0 && FStack[Level - 1] != AContainer)
    --Level;
  // No container of that kind is open at any level, so there is nothing to close.
  if (Level == 0)
    throw EJsonWriterException("no token to close");
  while (FStack.size() >= Level) {
    // A name without a value still gets null, so the object stays well formed.
    if (FState == TState::Property)
      WriteNull();
    const TContainer Closing = FStack.back();
    FStack.pop_back();
    // An empty container closes on the same line; otherwise the end token starts a new indented
    // line.
    if (Indenting() && FState != TState::ObjectStart && FState != TState::ArrayStart &&
        FState != TState::ConstructorStart)
      WriteIndent();
    // The state becomes the parent's after-an-item state, or Start at the root, before the derived
    // WriteEnd emits the end token.
    if (FStack.empty())
      FState = TState::Start;
    else
      FState = FStack.back() == TContainer::Object  ? TState::Object
               : FStack.back() == TContainer::Array ? TState::Array
                                                    : TState::Constructor;
    WriteEnd(Closing == TContainer::Object  ? TJsonToken::EndObject
             : Closing == TContainer::Array ? TJsonToken::EndArray
                                            : TJsonToken::EndConstructor);
  }
}

// The base end step emits nothing; the text and tree writers override it.
void TJsonWriter::WriteEnd(TJsonToken) {}

void TJsonWriter::Rewind() {
  // Resets only the state and the open containers; output already produced stays.
  FStack.clear();
  FState = TState::Start;
}

void TJsonWriter::Close() {
  // A second Close does nothing. Otherwise every open container is ended in turn, and the Closed
  // state then rejects any further token.
  if (FState == TState::Closed)
    return;
  while (!FStack.empty())
    InternalWriteEnd(FStack.back());
  FState = TState::Closed;
}

void TJsonWriter::Flush() {}

// These base calls only advance the state, and the overrides call them before producing output.
// WriteRaw leaves the state alone, and a raw value counts as one value.
void TJsonWriter::WriteComment(std::string_view) { InternalWriteComment(); }
void TJsonWriter::WriteStartObject() { InternalWriteStart(TJsonToken::StartObject, TContainer::Object); }
void TJsonWriter::WriteEndObject() { InternalWriteEnd(TContainer::Object); }
void TJsonWriter::WriteStartArray() { InternalWriteStart(TJsonToken::StartArray, TContainer::Array); }
void TJsonWriter::WriteEndArray() { InternalWriteEnd(TContainer::Array); }
void TJsonWriter::WriteStartConstructor(std::string_view) {
  InternalWriteStart(TJsonToken::StartConstructor, TContainer::Constructor);
}
void TJsonWriter::WriteEndConstructor() { InternalWriteEnd(TContainer::Constructor); }
void TJsonWriter::WritePropertyName(std::string_view) { InternalWritePropertyName(); }
void TJsonWriter::WriteNull() { InternalWriteValue(TJsonToken::Null); }
void TJsonWriter::WriteRaw(std::string_view) {}
void TJsonWriter::WriteRawValue(std::string_view) { InternalWriteValue(TJsonToken::Undefined); }
void TJsonWriter::WriteUndefined() { InternalWriteValue(TJsonToken::Undefined); }
void TJsonWriter::WriteValue(std::string_view) { InternalWriteValue(TJsonToken::String); }
void TJsonWriter::WriteValue(std::int32_t) { InternalWriteValue(TJsonToken::Integer); }
void TJsonWriter::WriteValue(std::uint32_t) { InternalWriteValue(TJsonToken::Integer); }
void TJsonWriter::WriteValue(std::int64_t) { InternalWriteValue(TJsonToken::Integer); }
void TJsonWriter::WriteValue(std::uint64_t) { InternalWriteValue(TJsonToken::Integer); }
void TJsonWriter::WriteValue(float) { InternalWriteValue(TJsonToken::Float); }
void TJsonWriter::WriteValue(double) { InternalWriteValue(TJsonToken::Float); }
void TJsonWriter::WriteValue(bool) { InternalWriteValue(TJsonToken::Boolean); }
void TJsonWriter::WriteValue(char) { InternalWriteValue(TJsonToken::String); }
void TJsonWriter::WriteValue(std::uint8_t) { InternalWriteValue(TJsonToken::Integer); }
void TJsonWriter::WriteDateTime(TDateTime) { InternalWriteValue(TJsonToken::Date); }
void TJsonWriter::WriteValue(const TGUID&) { InternalWriteValue(TJsonToken::String); }
void TJsonWriter::WriteValue(std::span<const std::uint8_t>, TJsonBinaryType) { InternalWriteValue(TJsonToken::Bytes); }
void TJsonWriter::WriteValue(const TJsonOid&) { InternalWriteValue(TJsonToken::Oid); }
void TJsonWriter::WriteValue(const TJsonRegEx&) { InternalWriteValue(TJsonToken::RegEx); }
void TJsonWriter::WriteValue(const TJsonDBRef&) { InternalWriteValue(TJsonToken::DBRef); }
void TJsonWriter::WriteValue(const TJsonCodeWScope&) { InternalWriteValue(TJsonToken::CodeWScope); }
void TJsonWriter::WriteMinKey() { InternalWriteValue(TJsonToken::MinKey); }
void TJsonWriter::WriteMaxKey() { InternalWriteValue(TJsonToken::MaxKey); }

// Fallback for number text: the text is dropped and the parsed value is written. The text and
// object writers override this to use the text itself.
void TJsonWriter::WriteNumberText(TJsonToken AToken, std::string_view, std::int64_t AInteger, double AFloat) {
  if (AToken == TJsonToken::Integer)
    WriteValue(AInteger);
  else
    WriteValue(AFloat);
}

// Copies the reader's current token and, for a start token, everything up to its matching end;
// after a property name it also copies the name's value. For "a": [1, 2] it writes the name, then
// StartArray, 1, 2 and EndArray, and stops with the reader on that end token.
void TJsonWriter::WriteToken(TJsonReader& AReader) {
  // A reader that has not started is moved to its first token; an empty input writes nothing.
  if (AReader.TokenType() == TJsonToken::None && !AReader.Read())
    return;
  int Level = 0;
  do {
    const TJsonToken Token = AReader.TokenType();
    WriteCurrentToken(AReader);
    if (IsStartToken(Token))
      ++Level;
    else if (IsEndToken(Token))
      --Level;
    // Level 0 after a scalar or an end token means the value is complete; a name keeps the loop
    // going into its value.
    if (Level <= 0 && Token != TJsonToken::PropertyName)
      break;
  } while (AReader.Read());
}

void TJsonWriter::WriteCurrentToken(TJsonReader& R) {
  // Sends each token to the matching virtual write, so derived writers receive reader tokens
  // exactly as if they were direct calls.
  switch (R.TokenType()) {
  case TJsonToken::None: break;
  case TJsonToken::StartObject: WriteStartObject(); break;
  case TJsonToken::StartArray: WriteStartArray(); break;
  case TJsonToken::StartConstructor: WriteStartConstructor(R.StringValue()); break;
  case TJsonToken::PropertyName: WritePropertyName(R.StringValue()); break;
  case TJsonToken::Comment: WriteComment(R.StringValue()); break;
  // A Raw token is written as a raw value and counts as one value in the state machine.
  case TJsonToken::Raw: WriteRawValue(R.StringValue()); break;
  case TJsonToken::Integer:
    // Numbers that carry their source text go through WriteNumberText, so their digits and format
    // are kept as read.
    if (!R.NumberText().empty())
      WriteNumberText(TJsonToken::Integer, R.NumberText(), R.IntegerValue(), 0);
    else
      WriteValue(R.IntegerValue());
    break;
  case TJsonToken::Float:
    if (!R.NumberText().empty())
      WriteNumberText(TJsonToken::Float, R.NumberText(), 0, R.FloatValue());
    else
      WriteValue(R.FloatValue());
    break;
  case TJsonToken::String: WriteValue(std::string_view(R.StringValue())); break;
  case TJsonToken::Boolean: WriteValue(R.BooleanValue()); break;
  case TJsonToken::Null: WriteNull(); break;
  case TJsonToken::Undefined: WriteUndefined(); break;
  case TJsonToken::EndObject: WriteEndObject(); break;
  case TJsonToken::EndArray: WriteEndArray(); break;
  case TJsonToken::EndConstructor: WriteEndConstructor(); break;
  case TJsonToken::Date: WriteDateTime(R.DateValue()); break;
  case TJsonToken::Bytes: WriteValue(std::span<const std::uint8_t>(R.BytesValue()), R.BinaryType()); break;
  case TJsonToken::Oid: WriteValue(R.OidValue()); break;
  case TJsonToken::RegEx: WriteValue(R.RegExValue()); break;
  case TJsonToken::DBRef: WriteValue(R.DBRefValue()); break;
  case TJsonToken::CodeWScope: WriteValue(R.CodeWScopeValue()); break;
  case TJsonToken::MinKey: WriteMinKey(); break;
  case TJsonToken::MaxKey: WriteMaxKey(); break;
  }
}

// ---- TJsonTextWriter ------------------------------------------------------------

TJsonTextWriter::TJsonTextWriter(std::string& AOutput) : FOutput(AOutput) {}
TJsonTextWriter::~TJsonTextWriter() = default;

void TJsonTextWriter::WriteEnd(TJsonToken AToken) {
  // Anything other than an object or array end is a constructor end, closed with ')'.
  FOutput += AToken == TJsonToken::EndObject ? '}' : AToken == TJsonToken::EndArray ? ']' : ')';
}
void TJsonTextWriter::WriteValueDelimiter() { FOutput += ','; }
void TJsonTextWriter::WriteIndent() {
  FOutput += '\n';
  // The indentation is Top() times FIndentation spaces, clamped at zero.
  FOutput.append(std::size_t(std::max(0, Top() * FIndentation)), ' ');
}
void TJsonTextWriter::WriteIndentSpace() { FOutput += ' '; }

void TJsonTextWriter::WriteComment(std::string_view AComment) {
  TJsonWriter::WriteComment(AComment);
  FOutput += "/*";
  FOutput += AComment;
  FOutput += "*/";
}
void TJsonTextWriter::WriteStartObject() {
  TJsonWriter::WriteStartObject();
  FOutput += '{';
}
void TJsonTextWriter::WriteStartArray() {
  TJsonWriter::WriteStartArray();
  FOutput += '[';
}
void TJsonTextWriter::WriteStartConstructor(std::string_view AName) {
  TJsonWriter::WriteStartConstructor(AName);
  // A constructor is written as new Name( with its items following, closed by ')' in WriteEnd.
  FOutput += "new ";
  FOutput += AName;
  FOutput += '(';
}
void TJsonTextWriter::WritePropertyName(std::string_view AName) {
  TJsonWriter::WritePropertyName(AName);
  // WriteJSONString writes the name as a quoted string, followed by the colon.
  WriteJSONString(FOutput, AName);
  FOutput += ':';
}
void TJsonTextWriter::WriteNull() {
  TJsonWriter::WriteNull();
  FOutput += "null";
}
void TJsonTextWriter::WriteRaw(std::string_view AJson) {
  TJsonWriter::WriteRaw(AJson);
  // Raw text goes out as given, with no delimiter and no state change.
  FOutput += AJson;
}
void TJsonTextWriter::WriteRawValue(std::string_view AJson) {
  TJsonWriter::WriteRawValue(AJson);
  // A raw value gets the delimiter and indentation of a value, but its text is not checked.
  FOutput += AJson;
}
void TJsonTextWriter::WriteUndefined() {
  TJsonWriter::WriteUndefined();
  // Undefined, MinKey and MaxKey all come out as null in JSON text.
  FOutput += "null";
}
// Shared path for every value that is written as a JSON string. The token only names the value in
// an error message, since all value kinds share one state row.
void TJsonTextWriter::WriteStringValue(TJsonToken AToken, std::string_view AText) {
  InternalWriteValue(AToken);
  WriteJSONString(FOutput, AText);
}
void TJsonTextWriter::WriteValue(std::string_view AValue) { WriteStringValue(TJsonToken::String, AValue); }
void TJsonTextWriter::WriteValue(std::int32_t AValue) {
  TJsonWriter::WriteValue(AValue);
  fmt::format_to(std::back_inserter(FOutput), "{}", AValue);
}
void TJsonTextWriter::WriteValue(std::uint32_t AValue) {
  TJsonWriter::WriteValue(AValue);
  fmt::format_to(std::back_inserter(FOutput), "{}", AValue);
}
void TJsonTextWriter::WriteValue(std::int64_t AValue) {
  TJsonWriter::WriteValue(AValue);
  fmt::format_to(std::back_inserter(FOutput), "{}", AValue);
}
void TJsonTextWriter::WriteValue(std::uint64_t AValue) {
  TJsonWriter::WriteValue(AValue);
  fmt::format_to(std::back_inserter(FOutput), "{}", AValue);
}
void TJsonTextWriter::WriteValue(float AValue) {
  // Checked before the state step, so a NaN leaves the state untouched; the float prints its own
  // shortest text rather than being widened to double.
  if (!std::isfinite(AValue))
    throw EJsonWriterException("NaN and infinite numbers cannot be written as JSON");
  TJsonWriter::WriteValue(AValue);
  char Buffer[32];
  FOutput.append(Buffer, std::to_chars(Buffer, Buffer + sizeof Buffer, AValue).ptr);
}
void TJsonTextWriter::WriteValue(double AValue) {
  // The text is built first, so a NaN or infinity throws before the state advances.
  const std::string Text = JsonFloatText(AValue);
  TJsonWriter::WriteValue(AValue);
  FOutput += Text;
}
void TJsonTextWriter::WriteValue(bool AValue) {
  TJsonWriter::WriteValue(AValue);
  FOutput += AValue ? "true" : "false";
}
// A char is written as a one-character string, not as a number.
void TJsonTextWriter::WriteValue(char AValue) { WriteStringValue(TJsonToken::String, std::string_view(&AValue, 1)); }
void TJsonTextWriter::WriteValue(std::uint8_t AValue) {
  TJsonWriter::WriteValue(AValue);
  // A uint8_t prints as a number, unlike char.
  fmt::format_to(std::back_inserter(FOutput), "{}", AValue);
}
// Dates become UTC ISO 8601 strings built by IsoDateText.
void TJsonTextWriter::WriteDateTime(TDateTime AValue) { WriteStringValue(TJsonToken::Date, IsoDateText(AValue)); }
void TJsonTextWriter::WriteValue(const TGUID& AValue) { WriteStringValue(TJsonToken::String, AValue.ToString()); }
void TJsonTextWriter::WriteValue(std::span<const std::uint8_t> AValue, TJsonBinaryType) {
  // Binary data becomes a base64 string; the binary subtype is not written.
  WriteStringValue(TJsonToken::Bytes, Base64Text(AValue));
}
// An oid becomes 24 hex digits, a regular expression /pattern/options, and a DBRef the collection
// name, a slash and the id's hex digits.
void TJsonTextWriter::WriteValue(const TJsonOid& AValue) { WriteStringValue(TJsonToken::Oid, HexText(AValue.Bytes)); }
void TJsonTextWriter::WriteValue(const TJsonRegEx& AValue) {
  WriteStringValue(TJsonToken::RegEx, "/" + AValue.RegEx + "/" + AValue.Options);
}
void TJsonTextWriter::WriteValue(const TJsonDBRef& AValue) {
  WriteStringValue(TJsonToken::DBRef, AValue.Ref + "/" + HexText(AValue.Id.Bytes));
}
// Only the code is written; the scope is dropped.
void TJsonTextWriter::WriteValue(const TJsonCodeWScope& AValue) { WriteStringValue(TJsonToken::CodeWScope, AValue.Code); }
void TJsonTextWriter::WriteMinKey() {
  TJsonWriter::WriteMinKey();
  FOutput += "null";
}
void TJsonTextWriter::WriteMaxKey() {
  TJsonWriter::WriteMaxKey();
  FOutput += "null";
}
void TJsonTextWriter::WriteNumberText(TJsonToken AToken, std::string_view AText, std::int64_t, double) {
  InternalWriteValue(AToken);
  // Writes the number exactly as read, so "1.50" stays "1.50" and "1e400" keeps its text instead
  // of becoming infinity.
  FOutput += AText;
}

// ---- TJsonObjectWriter ----------------------------------------------------------

TJsonObjectWriter::TJsonObjectWriter() = default;
TJsonObjectWriter::~TJsonObjectWriter() = default;

// Hands over the tree and leaves the writer empty and back at Start. The result is null if nothing
// was written. A pending name in an open object gets no null here, because the containers are
// closed directly.
std::unique_ptr<TJSONValue> TJsonObjectWriter::TakeJSON() {
  // Containers still open join their parents: the tree is taken as written so far.
  while (!FContainers.empty()) CloseContainer();
  TJsonWriter::Rewind();
  return std::move(FRoot);
}

void TJsonObjectWriter::Rewind() {
  // Also drops any partial tree and any open containers.
  TJsonWriter::Rewind();
  FRoot.reset();
  FContainers.clear();
}

// With no open container, the value becomes the root and replaces any earlier root value.
// Otherwise it goes into the innermost container, under AKey if that container is an object.
void TJsonObjectWriter::Join(std::string AKey, std::unique_ptr<TJSONValue> AValue) {
  if (FContainers.empty()) {
    FRoot = std::move(AValue);
  } else if (TJSONValue& Top = *FContainers.back().Container; Top.IsObject()) {
    static_cast<TJSONObject&>(Top).AddPair(std::move(AKey), std::move(AValue));
  } else {
    // Constructors are refused by this writer, so any container that is not an object is an array.
    static_cast<TJSONArray&>(Top).Add(std::move(AValue));
  }
}

// The property name is used up by a value that goes into an object.
void TJsonObjectWriter::Append(std::unique_ptr<TJSONValue> AValue) {
  std::string Key;
  // An array item takes no key, and a pending name is then left in place.
  if (!FContainers.empty() && FContainers.back().Container->IsObject()) Key = std::exchange(FPropertyName, {});
  Join(std::move(Key), std::move(AValue));
}

// The key is taken when the container opens, because names written inside it overwrite
// FPropertyName; it stays with the container until it closes.
void TJsonObjectWriter::Open(std::unique_ptr<TJSONValue> AContainer) {
  std::string Key;
  if (!FContainers.empty() && FContainers.back().Container->IsObject()) Key = std::exchange(FPropertyName, {});
  FContainers.push_back({std::move(Key), std::move(AContainer)});
}

void TJsonObjectWriter::CloseContainer() {
  TOpen Closed = std::move(FContainers.back());
  FContainers.pop_back();
  // A container joins its parent only when it closes, so an open subtree does not yet show in
  // FRoot.
  Join(std::move(Closed.Key), std::move(Closed.Container));
}

// Called by the base end logic after the state update, once for each container closed.
void TJsonObjectWriter::WriteEnd(TJsonToken) { CloseContainer(); }

void TJsonObjectWriter::WriteStartObject() {
  TJsonWriter::WriteStartObject();
  Open(std::make_unique<TJSONObject>());
}
void TJsonObjectWriter::WriteStartArray() {
  TJsonWriter::WriteStartArray();
  Open(std::make_unique<TJSONArray>());
}
void TJsonObjectWriter::WriteStartConstructor(std::string_view) {
  // Always throws, before any state change.
  throw EJsonWriterException("a JSON object cannot hold a constructor");
}
void TJsonObjectWriter::WritePropertyName(std::string_view AName) {
  TJsonWriter::WritePropertyName(AName);
  FPropertyName.assign(AName);
}
void TJsonObjectWriter::WriteNull() {
  TJsonWriter::WriteNull();
  Append(std::make_unique<TJSONNull>());
}
void TJsonObjectWriter::WriteRaw(std::string_view) {
  throw EJsonWriterException("a JSON object cannot hold raw text");
}
void TJsonObjectWriter::WriteRawValue(std::string_view AJson) {
  // The raw text is parsed into a value first, so invalid text throws before the state advances.
  auto Value = TJSONObject::ParseJSONValue(AJson);
  if (!Value)
    throw EJsonWriterException("raw JSON value is not valid JSON");
  TJsonWriter::WriteRawValue(AJson);
  Append(std::move(Value));
}
void TJsonObjectWriter::WriteUndefined() {
  TJsonWriter::WriteUndefined();
  Append(std::make_unique<TJSONNull>());
}
void TJsonObjectWriter::WriteValue(std::string_view AValue) {
  TJsonWriter::WriteValue(AValue);
  Append(std::make_unique<TJSONString>(std::string(AValue)));
}
void TJsonObjectWriter::WriteValue(std::int32_t AValue) {
  TJsonWriter::WriteValue(AValue);
  Append(std::make_unique<TJSONNumber>(AValue));
}
void TJsonObjectWriter::WriteValue(std::uint32_t AValue) {
  TJsonWriter::WriteValue(AValue);
  Append(std::make_unique<TJSONNumber>(AValue));
}
void TJsonObjectWriter::WriteValue(std::int64_t AValue) {
  TJsonWriter::WriteValue(AValue);
  Append(std::make_unique<TJSONNumber>(AValue));
}
void TJsonObjectWriter::WriteValue(std::uint64_t AValue) {
  TJsonWriter::WriteValue(AValue);
  Append(std::make_unique<TJSONNumber>(AValue));
}
void TJsonObjectWriter::WriteValue(float AValue) {
  if (!std::isfinite(AValue))
    throw EJsonWriterException("NaN and infinite numbers cannot be written as JSON");
  char Buffer[32];
  // The number is built from the float's own shortest text, so 0.1f is given as "0.1" rather than
  // as its double expansion.
  auto Number = TJSONNumber::FromText(std::string_view(Buffer, std::to_chars(Buffer, Buffer + sizeof Buffer, AValue).ptr));
  TJsonWriter::WriteValue(AValue);
  Append(std::move(Number));
}
void TJsonObjectWriter::WriteValue(double AValue) {
  // Built before the state step, so a NaN or infinity throws with the state untouched.
  auto Number = TJSONNumber::FromText(JsonFloatText(AValue));
  TJsonWriter::WriteValue(AValue);
  Append(std::move(Number));
}
void TJsonObjectWriter::WriteValue(bool AValue) {
  TJsonWriter::WriteValue(AValue);
  Append(std::make_unique<TJSONBool>(AValue));
}
// A char becomes a one-character string.
void TJsonObjectWriter::WriteValue(char AValue) { WriteValue(std::string_view(&AValue, 1)); }
void TJsonObjectWriter::WriteValue(std::uint8_t AValue) {
  TJsonWriter::WriteValue(AValue);
  // A uint8_t is widened to a 32-bit number instead of becoming a string.
  Append(std::make_unique<TJSONNumber>(std::uint32_t{AValue}));
}
void TJsonObjectWriter::WriteDateTime(TDateTime AValue) {
  // The date text is built first, so an out-of-range date throws EConvertError before the state
  // changes.
  std::string Text = IsoDateText(AValue);
  TJsonWriter::WriteDateTime(AValue);
  Append(std::make_unique<TJSONString>(std::move(Text)));
}
void TJsonObjectWriter::WriteValue(const TGUID& AValue) {
  TJsonWriter::WriteValue(AValue);
  Append(std::make_unique<TJSONString>(AValue.ToString()));
}
// Binary-JSON values become JSON strings in the same forms the text writer uses: bytes as base64,
// oids as hex, regular expressions as /pattern/options, and DBRefs as name/hex. The binary subtype
// is dropped.
void TJsonObjectWriter::WriteValue(std::span<const std::uint8_t> AValue, TJsonBinaryType AType) {
  TJsonWriter::WriteValue(AValue, AType);
  Append(std::make_unique<TJSONString>(Base64Text(AValue)));
}
void TJsonObjectWriter::WriteValue(const TJsonOid& AValue) {
  TJsonWriter::WriteValue(AValue);
  Append(std::make_unique<TJSONString>(HexText(AValue.Bytes)));
}
void TJsonObjectWriter::WriteValue(const TJsonRegEx& AValue) {
  TJsonWriter::WriteValue(AValue);
  Append(std::make_unique<TJSONString>("/" + AValue.RegEx + "/" + AValue.Options));
}
void TJsonObjectWriter::WriteValue(const TJsonDBRef& AValue) {
  TJsonWriter::WriteValue(AValue);
  Append(std::make_unique<TJSONString>(AValue.Ref + "/" + HexText(AValue.Id.Bytes)));
}
void TJsonObjectWriter::WriteValue(const TJsonCodeWScope& AValue) {
  TJsonWriter::WriteValue(AValue);
  // Only the code survives; the scope is dropped.
  Append(std::make_unique<TJSONString>(AValue.Code));
}
// MinKey and MaxKey both become null.
void TJsonObjectWriter::WriteMinKey() {
  TJsonWriter::WriteMinKey();
  Append(std::make_unique<TJSONNull>());
}
void TJsonObjectWriter::WriteMaxKey() {
  TJsonWriter::WriteMaxKey();
  Append(std::make_unique<TJSONNull>());
}
void TJsonObjectWriter::WriteNumberText(TJsonToken AToken, std::string_view AText, std::int64_t, double) {
  // The number is built from the source text rather than from the parsed integer or double.
  auto Number = TJSONNumber::FromText(AText);
  InternalWriteValue(AToken);
  Append(std::move(Number));
}

} // namespace Vorlane
