#pragma once
// Vocabulary of the token-based JSON readers and writers: the token kinds and the
// values beyond plain JSON that binary JSON (BSON) carries.

#include "Vorlane.Platform.SysUtils.h"

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace Vorlane {

/// Raised by a token writer for a call that its state or format does not allow.
class EJsonWriterException : public EJsonException {
public:
  using EJsonException::EJsonException;
};

/// Raised by a token reader for input it cannot read.
class EJsonReaderException : public EJsonException {
public:
  using EJsonException::EJsonException;
};

enum class TJsonToken : std::uint8_t {
  None,
  StartObject,
  StartArray,
  StartConstructor,
  PropertyName,
  Comment,
  Raw,
  Integer,
  Float,
  String,
  Boolean,
  Null,
  Undefined,
  EndObject,
  EndArray,
  EndConstructor,
  Date,
  Bytes,
  Oid,
  RegEx,
  DBRef,
  CodeWScope,
  MinKey,
  MaxKey
};

[[nodiscard]] const char* JsonTokenName(TJsonToken AToken) noexcept;
[[nodiscard]] constexpr bool IsStartToken(TJsonToken T) noexcept {
  return T == TJsonToken::StartObject || T == TJsonToken::StartArray || T == TJsonToken::StartConstructor;
}
[[nodiscard]] constexpr bool IsEndToken(TJsonToken T) noexcept {
  return T == TJsonToken::EndObject || T == TJsonToken::EndArray || T == TJsonToken::EndConstructor;
}

/// Days since 1899-12-30 00:00, the fraction being the time of day.
using TDateTime = double;
inline constexpr TDateTime UnixDateDelta = 25569.0;
/// Milliseconds since 1970-01-01 UTC, rounded to the nearest millisecond.
[[nodiscard]] std::int64_t DateTimeToUnixMilliseconds(TDateTime AValue);
[[nodiscard]] TDateTime UnixMillisecondsToDateTime(std::int64_t AValue) noexcept;

/// Subtypes of a binary value.
enum class TJsonBinaryType : std::uint8_t {
  Generic = 0x00,
  Function = 0x01,
  BinaryOld = 0x02,
  UuidOld = 0x03,
  Uuid = 0x04,
  Md5 = 0x05,
  UserDefined = 0x80
};

/// A 12-byte object id.
struct TJsonOid {
  std::array<std::uint8_t, 12> Bytes{};
  bool operator==(const TJsonOid&) const = default;
};

struct TJsonRegEx {
  std::string RegEx;
  std::string Options;
  bool operator==(const TJsonRegEx&) const = default;
};

/// A reference to a document of another collection: the collection's name and the id.
struct TJsonDBRef {
  std::string Ref;
  TJsonOid Id;
  bool operator==(const TJsonDBRef&) const = default;
};

/// Code with a scope of named primitive values, each kept as text.
struct TJsonCodeWScope {
  std::string Code;
  std::vector<std::pair<std::string, std::string>> Scope;
  bool operator==(const TJsonCodeWScope&) const = default;
};

} // namespace Vorlane
