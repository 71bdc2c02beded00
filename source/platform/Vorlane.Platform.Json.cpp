/*
 * Implements JSON string escaping and the object model's value types: strings, numbers, booleans,
 * null, arrays and objects. Every value appends its compact text through WriteTo; ToString and
 * ToBytes collect that text, and Clone makes a deep copy by cloning each child in turn. Numbers
 * keep their text and convert it only when asked. Arrays and objects own their children through
 * unique_ptr and refuse null ones. Indexed access checks its range and throws
 * EArgumentOutOfRangeException through RaiseIndex.
 */
#include "Vorlane.Platform.Json.h"

#include "Vorlane.Platform.Format.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <cstring>

namespace Vorlane {

namespace {

// Value() returns these by reference, so they must live as long as the program.
const std::string kEmpty;
const std::string kTrueText = "true";
const std::string kFalseText = "false";
const std::string kNullText = "null";

const char kHex[] = "0123456789ABCDEF";

void AppendUnicodeEscape(std::string& AOut, unsigned AUnit) {
  const char Escape[6] = {'\\', 'u', kHex[(AUnit >> 12) & 0xF], kHex[(AUnit >> 8) & 0xF],
                          kHex[(AUnit >> 4) & 0xF], kHex[AUnit & 0xF]};
  AOut.append(Escape, 6);
}

// Bytes that a string cannot carry as they are: controls, quote, backslash, non-ASCII.
constexpr bool NeedsEscape(unsigned char C) noexcept {
  // Non-ASCII bytes count too, so the escaped text is pure ASCII.
  return C < 0x20 || C == '"' || C == '\\' || C >= 0x80;
}

// Length of the run of bytes that need no escape, eight bytes at a time.
std::size_t PlainRun(const char* AData, std::size_t ASize) noexcept {
  std::size_t I = 0;
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  constexpr std::uint64_t kHigh = 0x8080808080808080ull;
  // memcpy reads the eight bytes whatever their alignment.
  while (I + 8 <= ASize) {
    std::uint64_t Word;
    std::memcpy(&Word, AData + I, 8);
    // A byte is flagged when it is < 0x20, == '"', == '\\' or has its top bit set.
    const std::uint64_t Low = (Word - kOnes * 0x20) & ~Word;
    const std::uint64_t Quote = Word ^ (kOnes * '"');
    const std::uint64_t Slash = Word ^ (kOnes * '\\');
    // Each term marks a byte in its top bit. Subtracting 0x20 borrows into the top bit of bytes
    // below 0x20. The XOR turns quote and backslash bytes into zero, so subtracting 1 sets their
    // top bit. Word itself carries the top bit of non-ASCII bytes. A borrow may also mark a
    // neighbouring byte, but any mark only hands over to the byte loop.
    const std::uint64_t Flags = (Low | ((Quote - kOnes) & ~Quote) | ((Slash - kOnes) & ~Slash) | Word) & kHigh;
    if (Flags)
      break;
    I += 8;
  }
  // Finds the exact stop inside the marked word and checks the last bytes when fewer than 8
  // remain. For "abcdefgh\"x" the word loop reaches 8 and this loop stops at the quote, returning
  // 8.
  while (I < ASize && !NeedsEscape(static_cast<unsigned char>(AData[I])))
    ++I;
  return I;
}

[[noreturn]] void RaiseIndex(int AIndex, int ACount) {
  throw EArgumentOutOfRangeException(
      fmt::format("JSON index {} out of range (count {})", AIndex, ACount));
}

} // namespace

// The message carries line, column and offset ahead of the reason; the three values are also kept
// as fields.
EJsonParseError::EJsonParseError(const std::string& AReason, std::size_t AOffset,
                                 std::int64_t ALine, std::int64_t AColumn)
    : EJsonException(fmt::format("Invalid JSON at line {}, column {} (offset {}): {}", ALine,
                                 AColumn, AOffset, AReason)),
      FOffset(AOffset), FLine(ALine), FColumn(AColumn) {}

void WriteJSONString(std::string& AOut, std::string_view AText) {
  // Reserves only for the case where nothing needs escaping; escapes grow the string further.
  AOut.reserve(AOut.size() + AText.size() + 2);
  AOut += '"';
  std::size_t P = 0;
  while (P < AText.size()) {
    const std::size_t Run = PlainRun(AText.data() + P, AText.size() - P);
    AOut.append(AText.data() + P, Run);
    P += Run;
    // The run reached the end, so no escape is pending.
    if (P >= AText.size())
      break;
    const auto C = static_cast<unsigned char>(AText[P]);
    if (C == '"' || C == '\\') {
      AOut += '\\';
      AOut += static_cast<char>(C);
      ++P;
    } else if (C < 0x80) {
      AppendUnicodeEscape(AOut, C);
      ++P;
    } else {
      // Nothing in this branch moves P itself, so the loop advances only as far as DecodeUtf8
      // moves it.
      const char32_t Code = DecodeUtf8(AText, P);
      if (Code >= 0x10000) {
        const char32_t V = Code - 0x10000;
        AppendUnicodeEscape(AOut, 0xD800 + (V >> 10));
        AppendUnicodeEscape(AOut, 0xDC00 + (V & 0x3FF));
      } else {
        AppendUnicodeEscape(AOut, Code);
      }
    }
  }
  AOut += '"';
}

// ---- TJSONValue

const std::string& TJSONValue::Value() const { return kEmpty; }

std::string TJSONValue::ToString() const {
  std::string Text;
  WriteTo(Text);
  return Text;
}

// The bytes of the compact text, with no terminator.
std::vector<std::uint8_t> TJSONValue::ToBytes() const {
  const std::string Text = ToString();
  return {Text.begin(), Text.end()};
}

void TJSONValue::RaiseInvalidCast(const char* ATarget) const {
  // Indexed by FKind's numeric value, so this order must match the kind enumeration.
  static constexpr const char* kNames[] = {"object", "array", "string", "number", "true", "false", "null"};
  throw EInvalidCast(fmt::format("Invalid cast: JSON {} is not a {}",
                                 kNames[static_cast<int>(FKind)], ATarget));
}

// ---- scalars

void TJSONString::WriteTo(std::string& AOut) const { WriteJSONString(AOut, FValue); }

std::unique_ptr<TJSONValue> TJSONString::Clone() const { return std::make_unique<TJSONString>(FValue); }

TJSONNumber::TJSONNumber(std::int64_t AValue) : TJSONValue(TJSONKind::Number), FText(IntToStr(AValue)) {}

TJSONNumber::TJSONNumber(std::uint64_t AValue) : TJSONValue(TJSONKind::Number) {
  char Buffer[24];
  // 24 bytes hold the 20 digits of the largest uint64.
  const auto Result = std::to_chars(Buffer, Buffer + sizeof Buffer, AValue);
  FText.assign(Buffer, Result.ptr);
}

TJSONNumber::TJSONNumber(double AValue) : TJSONValue(TJSONKind::Number) {
  // JSON has no literal for NaN or infinity.
  if (!std::isfinite(AValue))
    throw EJsonException("JSON cannot hold a number that is not finite");
  FText = FloatToStrGeneral(AValue);
}

// Accepts an optional minus, then either a lone 0 or digits without a leading zero, then an
// optional fraction with at least one digit, then an optional exponent with an optional sign.
// "-0.5e+3" passes. "01", "1.", "+1", ".5" and "" fail.
bool TJSONNumber::IsNumberText(std::string_view AText) noexcept {
  std::size_t P = 0;
  const std::size_t N = AText.size();
  auto Digit = [&](std::size_t I) { return I < N && AText[I] >= '0' && AText[I] <= '9'; };
  if (P < N && AText[P] == '-')
    ++P;
  if (!Digit(P))
    return false;
  if (AText[P] == '0')
    ++P;
  else
    while (Digit(P))
      ++P;
  if (P < N && AText[P] == '.') {
    ++P;
    if (!Digit(P))
      return false;
    while (Digit(P))
      ++P;
  }
  if (P < N && (AText[P] == 'e' || AText[P] == 'E')) {
    ++P;
    if (P < N && (AText[P] == '+' || AText[P] == '-'))
      ++P;
    if (!Digit(P))
      return false;
    while (Digit(P))
      ++P;
  }
  return P == N;
}

std::unique_ptr<TJSONNumber> TJSONNumber::FromText(std::string_view AText) {
  if (!IsNumberText(AText))
    throw EJsonException(fmt::format("'{}' is not a JSON number", AText));
  // The text was just checked, so the trusted-text constructor takes it as it is.
  return std::unique_ptr<TJSONNumber>(new TJSONNumber(TTrustedText{}, std::string(AText)));
}

std::int32_t TJSONNumber::AsInt() const { return StrToInt(FText); }

std::int64_t TJSONNumber::AsInt64() const { return StrToInt64(FText); }

std::uint64_t TJSONNumber::AsUInt64() const {
  std::uint64_t Value = 0;
  const char* End = FText.data() + FText.size();
  // from_chars rejects "-1", stops short on "1.5" or "1e3", and reports values above 2^64-1 as out
  // of range; each of these throws below.
  const auto Result = std::from_chars(FText.data(), End, Value);
  if (Result.ec != std::errc() || Result.ptr != End)
    throw EConvertError(fmt::format("'{}' is not a valid unsigned integer value", FText));
  return Value;
}

double TJSONNumber::AsDouble() const { return StrToFloat(FText); }

void TJSONNumber::WriteTo(std::string& AOut) const { AOut += FText; }

// Copies the stored text, so a cloned number writes exactly the same digits.
std::unique_ptr<TJSONValue> TJSONNumber::Clone() const {
  return std::unique_ptr<TJSONValue>(new TJSONNumber(TTrustedText{}, FText));
}

const std::string& TJSONBool::Value() const { return AsBoolean() ? kTrueText : kFalseText; }

void TJSONBool::WriteTo(std::string& AOut) const { AOut += Value(); }

std::unique_ptr<TJSONValue> TJSONBool::Clone() const { return std::make_unique<TJSONBool>(AsBoolean()); }

const std::string& TJSONNull::Value() const { return kNullText; }

void TJSONNull::WriteTo(std::string& AOut) const { AOut += kNullText; }

std::unique_ptr<TJSONValue> TJSONNull::Clone() const { return std::make_unique<TJSONNull>(); }

// ---- TJSONArray

TJSONValue& TJSONArray::Items(int AIndex) {
  if (AIndex < 0 || AIndex >= Count())
    RaiseIndex(AIndex, Count());
  return *FItems[static_cast<std::size_t>(AIndex)];
}

const TJSONValue& TJSONArray::Items(int AIndex) const {
  // Forwards to the checking non-const overload; that overload changes nothing.
  return const_cast<TJSONArray*>(this)->Items(AIndex);
}

void TJSONArray::AddValue(std::unique_ptr<TJSONValue> AValue) {
  if (!AValue)
    throw EArgumentException("JSON array: cannot add a null value");
  FItems.push_back(std::move(AValue));
}

// Hands the child to the caller; later items move down by one index.
std::unique_ptr<TJSONValue> TJSONArray::Remove(int AIndex) {
  if (AIndex < 0 || AIndex >= Count())
    RaiseIndex(AIndex, Count());
  auto It = FItems.begin() + AIndex;
  std::unique_ptr<TJSONValue> Result = std::move(*It);
  FItems.erase(It);
  return Result;
}

// Compact form with no blanks: [1,"a",null].
void TJSONArray::WriteTo(std::string& AOut) const {
  AOut += '[';
  bool First = true;
  for (const auto& Item : FItems) {
    if (!First)
      AOut += ',';
    First = false;
    Item->WriteTo(AOut);
  }
  AOut += ']';
}

std::unique_ptr<TJSONValue> TJSONArray::Clone() const {
  auto Copy = std::make_unique<TJSONArray>();
  Copy->FItems.reserve(FItems.size());
  for (const auto& Item : FItems)
    Copy->FItems.push_back(Item->Clone());
  return Copy;
}

// ---- TJSONPair, TJSONObject

std::unique_ptr<TJSONValue> TJSONPair::SetJsonValue(std::unique_ptr<TJSONValue> AValue) {
  if (!AValue)
    throw EArgumentException("JSON pair: cannot hold a null value");
  // The swap leaves the old value in AValue, which is returned to the caller.
  std::swap(FValue, AValue);
  return AValue;
}

const TJSONPair& TJSONObject::Pairs(int AIndex) const {
  if (AIndex < 0 || AIndex >= Count())
    RaiseIndex(AIndex, Count());
  return FPairs[static_cast<std::size_t>(AIndex)];
}

TJSONPair& TJSONObject::Pairs(int AIndex) {
  if (AIndex < 0 || AIndex >= Count())
    RaiseIndex(AIndex, Count());
  return FPairs[static_cast<std::size_t>(AIndex)];
}

void TJSONObject::AddValue(std::string AName, std::unique_ptr<TJSONValue> AValue) {
  if (!AValue)
    throw EArgumentException("JSON object: cannot add a null value");
  // Names are not checked for duplicates, so an object may hold a name more than once.
  FPairs.emplace_back(std::move(AName), std::move(AValue));
}

// Linear search that returns the first pair with the name, or null.
TJSONValue* TJSONObject::GetValue(std::string_view AName) const noexcept {
  for (const TJSONPair& Pair : FPairs)
    if (Pair.JsonString() == AName)
      return Pair.JsonValue();
  return nullptr;
}

// Collects every pair with the name, in insertion order.
std::vector<const TJSONPair*> TJSONObject::FindAll(std::string_view AName) const {
  std::vector<const TJSONPair*> Found;
  for (const TJSONPair& Pair : FPairs)
    if (Pair.JsonString() == AName)
      Found.push_back(&Pair);
  return Found;
}

// Removes only the first match and returns its value; it returns null when the name is absent.
std::unique_ptr<TJSONValue> TJSONObject::RemovePair(std::string_view AName) {
  for (auto It = FPairs.begin(); It != FPairs.end(); ++It)
    if (It->JsonString() == AName) {
      std::unique_ptr<TJSONValue> Value = It->TakeJsonValue();
      FPairs.erase(It);
      return Value;
    }
  return nullptr;
}

void TJSONObject::WriteTo(std::string& AOut) const {
  AOut += '{';
  bool First = true;
  for (const TJSONPair& Pair : FPairs) {
    if (!First)
      AOut += ',';
    First = false;
    // Names are escaped like string values.
    WriteJSONString(AOut, Pair.JsonString());
    AOut += ':';
    Pair.JsonValue()->WriteTo(AOut);
  }
  AOut += '}';
}

std::unique_ptr<TJSONValue> TJSONObject::Clone() const {
  auto Copy = std::make_unique<TJSONObject>();
  Copy->FPairs.reserve(FPairs.size());
  for (const TJSONPair& Pair : FPairs)
    Copy->FPairs.emplace_back(Pair.JsonString(), Pair.JsonValue()->Clone());
  return Copy;
}

} // namespace Vorlane
