/*
 * Turns JSON text into a token sequence that can be replayed, and holds the bookkeeping that every
 * token reader shares: the current token, its value and the nesting count. The TJsonTextReader
 * constructor runs one rapidjson SAX parse over the whole text. During that parse, TTokenCollector
 * records each event as a token kind plus a span into one shared text buffer. ReadToken then walks
 * those items and turns number text into Integer or Float tokens. TJsonReader::Read wraps
 * ReadToken and keeps the open-container count that Depth and Skip rely on, and the Set* calls
 * store each token's value. Rewind replays the same items without parsing again.
 */
#include "Vorlane.Platform.Json.Readers.h"

#include <fmt/format.h>
#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace Vorlane {

// Gives the enumerator's own name for messages; a value outside the enumeration falls through to
// "?".
const char* JsonTokenName(TJsonToken AToken) noexcept {
  switch (AToken) {
  case TJsonToken::None: return "None";
  case TJsonToken::StartObject: return "StartObject";
  case TJsonToken::StartArray: return "StartArray";
  case TJsonToken::StartConstructor: return "StartConstructor";
  case TJsonToken::PropertyName: return "PropertyName";
  case TJsonToken::Comment: return "Comment";
  case TJsonToken::Raw: return "Raw";
  case TJsonToken::Integer: return "Integer";
  case TJsonToken::Float: return "Float";
  case TJsonToken::String: return "String";
  case TJsonToken::Boolean: return "Boolean";
  case TJsonToken::Null: return "Null";
  case TJsonToken::Undefined: return "Undefined";
  case TJsonToken::EndObject: return "EndObject";
  case TJsonToken::EndArray: return "EndArray";
  case TJsonToken::EndConstructor: return "EndConstructor";
  case TJsonToken::Date: return "Date";
  case TJsonToken::Bytes: return "Bytes";
  case TJsonToken::Oid: return "Oid";
  case TJsonToken::RegEx: return "RegEx";
  case TJsonToken::DBRef: return "DBRef";
  case TJsonToken::CodeWScope: return "CodeWScope";
  case TJsonToken::MinKey: return "MinKey";
  case TJsonToken::MaxKey: return "MaxKey";
  }
  return "?";
}

// Shifts the day count to the 1970 epoch and scales days to milliseconds, rounding to a whole
// millisecond; for example 25569.5, noon on 1970-01-01, gives 43200000.
std::int64_t DateTimeToUnixMilliseconds(TDateTime AValue) {
  const double Millis = std::nearbyint((AValue - UnixDateDelta) * 86400000.0);
  // The bounds keep the cast below inside the int64 range; NaN fails both comparisons, so it is
  // rejected too.
  if (!(Millis >= -9.2e18 && Millis <= 9.2e18))
    throw EConvertError(fmt::format("date-time {} out of range", AValue));
  return std::int64_t(Millis);
}

// Inverse without rounding: 43200000 gives back 25569.5.
TDateTime UnixMillisecondsToDateTime(std::int64_t AValue) noexcept {
  return UnixDateDelta + double(AValue) / 86400000.0;
}

// ---- TJsonReader ----------------------------------------------------------------

TJsonReader::~TJsonReader() = default;

bool TJsonReader::Read() {
  // Once closed, Read stays false and never asks the source for more.
  if (FClosed)
    return false;
  // An end token still counts as open while it is current, so the count drops only when the reader
  // moves past it.
  if (IsEndToken(FToken))
    --FOpen;
  if (!ReadToken()) {
    // At the end of the input the current token becomes None, so TokenType also reports the end.
    FToken = TJsonToken::None;
    return false;
  }
  // A start token counts at once, and Depth subtracts it back for the start token itself.
  if (IsStartToken(FToken))
    ++FOpen;
  return true;
}

// For {"a":[1]}: StartObject has FOpen 1 and depth 0; the name and StartArray have depth 1; the 1
// has FOpen 2 and depth 2; EndArray has depth 1 and EndObject depth 0.
int TJsonReader::Depth() const noexcept {
  // FOpen counts the containers open including a just-started one and still
  // including a container whose end token is current.
  return IsStartToken(FToken) || IsEndToken(FToken) ? FOpen - 1 : FOpen;
}

void TJsonReader::Skip() {
  // A scalar stays current, so Skip on it changes nothing; after a name, the read moves onto the
  // value first.
  if (FToken == TJsonToken::PropertyName)
    Read();
  if (IsStartToken(FToken)) {
    const int Start = Depth();
    // The loop stops at the first end token back at the start's own depth, so nested containers
    // are passed over whole; it also stops if the input ends.
    while (Read())
      if (IsEndToken(FToken) && Depth() == Start)
        break;
  }
}

void TJsonReader::Rewind() {
  // Clears the current token and the nesting count and reopens a closed reader; derived readers
  // also reset their position.
  ResetTokenState();
  FClosed = false;
}

void TJsonReader::Close() {
  // Close also drops the current token, so TokenType reads None afterwards.
  ResetTokenState();
  FClosed = true;
}

void TJsonReader::ResetTokenState() noexcept {
  FToken = TJsonToken::None;
  FOpen = 0;
}

// Only the token kind changes; the value fields keep whatever earlier tokens left in them, so read
// only the accessor that matches TokenType.
void TJsonReader::SetToken(TJsonToken AToken) { FToken = AToken; }

void TJsonReader::SetStringToken(TJsonToken AToken, std::string AValue) {
  FToken = AToken;
  FString = std::move(AValue);
}

// The number setters keep the source text next to the parsed value, so a writer can copy the
// number unchanged.
void TJsonReader::SetIntegerToken(std::int64_t AValue, std::string ANumberText) {
  FToken = TJsonToken::Integer;
  FInteger = AValue;
  FNumberText = std::move(ANumberText);
}

void TJsonReader::SetFloatToken(double AValue, std::string ANumberText) {
  FToken = TJsonToken::Float;
  FFloat = AValue;
  FNumberText = std::move(ANumberText);
}

void TJsonReader::SetBooleanToken(bool AValue) {
  FToken = TJsonToken::Boolean;
  FBoolean = AValue;
}

void TJsonReader::SetDateToken(TDateTime AValue) {
  FToken = TJsonToken::Date;
  FDate = AValue;
}

void TJsonReader::SetBytesToken(std::vector<std::uint8_t> AValue, TJsonBinaryType AType) {
  FToken = TJsonToken::Bytes;
  FBytes = std::move(AValue);
  FBinaryType = AType;
}

void TJsonReader::SetOidToken(const TJsonOid& AValue) {
  FToken = TJsonToken::Oid;
  FOid = AValue;
}

void TJsonReader::SetRegExToken(TJsonRegEx AValue) {
  FToken = TJsonToken::RegEx;
  FRegEx = std::move(AValue);
}

void TJsonReader::SetDBRefToken(TJsonDBRef AValue) {
  FToken = TJsonToken::DBRef;
  FDBRef = std::move(AValue);
}

void TJsonReader::SetCodeWScopeToken(TJsonCodeWScope AValue) {
  FToken = TJsonToken::CodeWScope;
  FCodeWScope = std::move(AValue);
}

// ---- TJsonTextReader ------------------------------------------------------------

namespace {

// Deepest nesting accepted; Enter stops the parse one level beyond it.
constexpr int MaxDepth = 1000;

// Collects the SAX events of the whole text as tokens; strings are copied into
// one text buffer so that the tokens need no allocation of their own.
struct TTokenCollector {
  std::string& Text;
  // Each item holds the token kind and the offset and length of its text in Text; both are 32-bit,
  // which Add guards.
  std::vector<std::pair<TJsonToken, std::pair<std::uint32_t, std::uint32_t>>>& Items;
  int Depth = 0;
  bool TooDeep = false;
  bool TooLarge = false;

  bool Add(TJsonToken AToken, const char* AText = nullptr, std::size_t ALength = 0) {
    // Refuses text that would push an offset or a length past 32 bits; returning false stops the
    // parse, and the constructor reports the TooLarge flag.
    if (Text.size() + ALength > std::numeric_limits<std::uint32_t>::max()) {
      TooLarge = true;
      return false;
    }
    const auto Start = std::uint32_t(Text.size());
    Text.append(AText ? AText : "", ALength);
    Items.push_back({AToken, {Start, std::uint32_t(ALength)}});
    return true;
  }
  bool Null() { return Add(TJsonToken::Null); }
  // A boolean is stored as the one character "1" or "0", which ReadToken compares back.
  bool Bool(bool B) { return Add(TJsonToken::Boolean, B ? "1" : "0", 1); }
  // With numbers read as strings, rapidjson hands every number to RawNumber instead, and a false
  // return here would stop the parse.
  bool Int(int) { return false; }
  bool Uint(unsigned) { return false; }
  bool Int64(std::int64_t) { return false; }
  bool Uint64(std::uint64_t) { return false; }
  bool Double(double) { return false; }
  // Every number is recorded as Float with its raw text; ReadToken decides later whether it is an
  // integer.
  bool RawNumber(const char* S, rapidjson::SizeType L, bool) { return Add(TJsonToken::Float, S, L); }
  bool String(const char* S, rapidjson::SizeType L, bool) { return Add(TJsonToken::String, S, L); }
  bool Key(const char* S, rapidjson::SizeType L, bool) { return Add(TJsonToken::PropertyName, S, L); }
  // Depth is checked before the token is added, so a 1001st level aborts the parse with TooDeep
  // set.
  bool StartObject() { return Enter() && Add(TJsonToken::StartObject); }
  bool EndObject(rapidjson::SizeType) {
    // The end callbacks only lower the count; the parser has already matched the brackets.
    --Depth;
    return Add(TJsonToken::EndObject);
  }
  bool StartArray() { return Enter() && Add(TJsonToken::StartArray); }
  bool EndArray(rapidjson::SizeType) {
    --Depth;
    return Add(TJsonToken::EndArray);
  }
  bool Enter() {
    if (++Depth > MaxDepth) {
      TooDeep = true;
      return false;
    }
    return true;
  }
};

} // namespace

TJsonTextReader::TJsonTextReader(std::string_view AText) {
  // Offsets in messages count the bytes given, the mark's too.
  const std::size_t Mark = AText.size() >= 3 && std::memcmp(AText.data(), "\xEF\xBB\xBF", 3) == 0 ? 3 : 0;
  AText.remove_prefix(Mark);
  // The parser takes a zero byte for the end of the input; JSON text never holds one.
  if (const void* Zero = std::memchr(AText.data(), 0, AText.size()))
    throw EJsonReaderException(fmt::format("invalid JSON text at offset {}: a zero byte",
                                           Mark + std::size_t(static_cast<const char*>(Zero) - AText.data())));
  std::vector<std::pair<TJsonToken, std::pair<std::uint32_t, std::uint32_t>>> Items;
  // Unescaped strings, the booleans' one character and the number texts never add up to more than
  // the input length, so this reservation covers the whole buffer.
  FText.reserve(AText.size());
  // Collector appends into FText directly; Items is a local list that is repacked into TItem
  // records afterwards.
  TTokenCollector Collector{FText, Items};
  rapidjson::MemoryStream Input(AText.data(), AText.size());
  rapidjson::Reader Parser;
  // Iterative parsing avoids recursion on deep input, numbers arrive as raw text, and invalid
  // UTF-8 is an error.
  constexpr unsigned Flags =
      rapidjson::kParseIterativeFlag | rapidjson::kParseNumbersAsStringsFlag | rapidjson::kParseValidateEncodingFlag;
  const rapidjson::ParseResult Result = Parser.Parse<Flags>(Input, Collector);
  if (Result.IsError()) {
    // When the collector returns false, the parser reports only a generic termination error, so
    // the collector's flags choose the message first.
    const char* Reason = Collector.TooDeep    ? "nesting deeper than 1000 levels"
                         : Collector.TooLarge ? "text too large"
                                              : rapidjson::GetParseError_En(Result.Code());
    throw EJsonReaderException(fmt::format("invalid JSON text at offset {}: {}", Mark + Result.Offset(), Reason));
  }
  FItems.reserve(Items.size());
  for (const auto& [Token, Span] : Items)
    FItems.push_back({Token, Span.first, Span.second});
}

TJsonTextReader::~TJsonTextReader() = default;

void TJsonTextReader::Rewind() {
  // Replays the same items from the start; nothing is parsed again.
  TJsonReader::Rewind();
  FNext = 0;
}

bool TJsonTextReader::ReadToken() {
  // Past the last item the reader reports the end, and Read then sets the token to None.
  if (FNext >= FItems.size())
    return false;
  const TItem& Item = FItems[FNext++];
  const std::string_view Text(FText.data() + Item.Start, Item.Length);
  switch (Item.Token) {
  case TJsonToken::PropertyName:
  case TJsonToken::String:
    // Assigning into the existing string reuses its buffer from token to token.
    MutableString().assign(Text);
    SetToken(Item.Token);
    break;
  case TJsonToken::Boolean:
    SetBooleanToken(Text == "1");
    break;
  case TJsonToken::Float: {
    // Only text without a fraction or an exponent is tried as an integer, so "-0" becomes Integer
    // 0 with the text "-0".
    const bool Plain = Text.find_first_of(".eE") == std::string_view::npos;
    std::int64_t Integer = 0;
    if (Plain) {
      const auto [End, Error] = std::from_chars(Text.data(), Text.data() + Text.size(), Integer);
      // The whole text must parse: 9223372036854775808 overflows int64 and falls through to a
      // Float token.
      if (Error == std::errc() && End == Text.data() + Text.size()) {
        SetIntegerToken(Integer, std::string(Text));
        break;
      }
    }
    double Value = 0;
    const auto [End, Error] = std::from_chars(Text.data(), Text.data() + Text.size(), Value);
    if (Error != std::errc() || End != Text.data() + Text.size()) {
      // Out of the range of a double: too small rounds to zero, too large to infinity.
      const bool Tiny = Text.find("e-") != std::string_view::npos || Text.find("E-") != std::string_view::npos;
      // So "1e400" gives HUGE_VAL and "-1e-400" gives -0.0; either way the token keeps the
      // original text.
      Value = Tiny ? 0.0 : HUGE_VAL;
      if (Text.front() == '-')
        Value = -Value;
    }
    SetFloatToken(Value, std::string(Text));
    break;
  }
  default:
    // Start, end and null tokens carry no value, so only their kind is set.
    SetToken(Item.Token);
    break;
  }
  return true;
}

} // namespace Vorlane
