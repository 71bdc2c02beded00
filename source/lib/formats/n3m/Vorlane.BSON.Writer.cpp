/*
 * Writes JSON object-model trees as BSON through the TBsonWriter base. WriteJsonValue dispatches
 * each value by kind and recurses through WriteJsonObject and WriteJsonArray. When the outermost
 * container starts on a memory stream, PrepareStream grows the stream once to an upper-bound size
 * from MaxValueSize and records the old size in FTruncateTo. FinishStream then trims the stream
 * back, whether writing succeeded or threw. ReadNumber keeps each number's textual kind, and
 * WriteRawJsonValue puts only the payload bytes of a scalar.
 */
#include "Vorlane.BSON.Writer.h"

#include "Vorlane.Platform.Json.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

namespace Vorlane {

namespace {

enum class TNumberKind { Double, Int32, Int64 };

struct TNumber {
  TNumberKind Kind;
  double Double = 0;
  std::int64_t Integer = 0;
};

// A number is stored in the BSON kind its text has: a plain integer as a 32- or
// 64-bit integer, anything with a point or an exponent (or too large for 64 bits) as a
// double. Stored all as doubles, a float 2.0 and an integer 2 would come back alike.
TNumber ReadNumber(const TJSONNumber& ANumber) {
  // Text without a point or exponent tries an integer first; if AsInt64 raises (for example beyond
  // 64 bits), control falls through to the double conversion.
  if (ANumber.Value().find_first_of(".eE") == std::string::npos) {
    try {
      const std::int64_t Value = ANumber.AsInt64();
      // Example: "42" becomes Int32, while "3000000000" exceeds 2147483647 and becomes Int64.
      if (Value >= std::numeric_limits<std::int32_t>::min() && Value <= std::numeric_limits<std::int32_t>::max())
        return {TNumberKind::Int32, 0, Value};
      return {TNumberKind::Int64, 0, Value};
    } catch (const EConvertError&) {
    }
  }
  try {
    return {TNumberKind::Double, ANumber.AsDouble()};
  } catch (const EConvertError&) {
  }
  // Reached only when neither the integer nor the double conversion succeeded.
  throw Exception("failed to read number value");
}

// Used only to name the kind in the error text of the writer's switches.
const char* ClassNameOf(const TJSONValue& AValue) {
  switch (AValue.Kind()) {
  case TJSONKind::Object: return "TJSONObject";
  case TJSONKind::Array: return "TJSONArray";
  case TJSONKind::String: return "TJSONString";
  case TJSONKind::Number: return "TJSONNumber";
  case TJSONKind::True: return "TJSONTrue";
  case TJSONKind::False: return "TJSONFalse";
  case TJSONKind::Null: return "TJSONNull";
  }
  return "TJSONValue";
}

// Bytes the value takes as BSON at most (numbers as doubles, the widest form).
std::int64_t MaxValueSize(const TJSONValue& AValue) {
  switch (AValue.Kind()) {
  case TJSONKind::Object: {
    // The 5 covers the int32 length prefix and the trailing zero byte. Each pair adds 2, for its
    // type byte and its key terminator.
    std::int64_t Size = 5;
    for (const TJSONPair& Pair : AValue.AsObject())
      Size += 2 + std::int64_t(Pair.JsonString().size()) + MaxValueSize(*Pair.JsonValue());
    return Size;
  }
  case TJSONKind::Array: {
    std::int64_t Size = 5;
    std::int64_t Index = 0;
    std::int64_t Digits = 1;
    std::int64_t NextPower = 10;
    for (const auto& Item : AValue.AsArray()) {
      // Array keys are decimal indexes, and Digits is their length. Indexes 0 to 9 take 1 digit.
      // At index 10 the test matches, so Digits becomes 2 and NextPower becomes 100.
      if (Index++ == NextPower) {
        ++Digits;
        NextPower *= 10;
      }
      Size += 2 + Digits + MaxValueSize(*Item);
    }
    return Size;
  }
  // Strings take an int32 length and a terminator. Numbers take 8, the size of a double or int64.
  // Booleans take one byte and null takes none.
  case TJSONKind::String: return 5 + std::int64_t(AValue.Value().size());
  case TJSONKind::Number: return 8;
  case TJSONKind::True:
  case TJSONKind::False: return 1;
  case TJSONKind::Null: return 0;
  }
  return 0;
}

} // namespace

void TVorlaneBSONWriter::PrepareStream(const TJSONValue& ARoot) {
  // A memory stream that grows with every block written copies itself over and
  // over; sized once for the whole document, it does not.
  auto* Memory = dynamic_cast<TMemoryStream*>(&Stream());
  // Nested containers need no sizing, since the root's estimate already covers them.
  if (!Memory || Top() != 0)
    return;
  const std::int64_t Needed = Memory->Position() + MaxValueSize(ARoot);
  // When the stream is already large enough, FTruncateTo stays -1, so FinishStream does nothing.
  if (Needed <= Memory->Size())
    return;
  const std::int64_t Position = Memory->Position();
  // The old size is kept so FinishStream never cuts bytes that existed before this document.
  FTruncateTo = Memory->Size();
  Memory->SetSize(Needed);
  // The saved position is set again after the resize, so writing starts where it did before.
  Memory->SetPosition(Position);
}

void TVorlaneBSONWriter::FinishStream() {
  if (FTruncateTo < 0)
    return;
  // Cut what the estimate left over behind the document.
  const std::int64_t End = std::max(FTruncateTo, Stream().Position());
  FTruncateTo = -1;
  Stream().SetSize(End);
}

TVorlaneBSONWriter::TVorlaneBSONWriter(TStream& AStream) : TBsonWriter(AStream) {}

void TVorlaneBSONWriter::WriteJsonObject(const TJSONObject& AObject) {
  // Top() of 0 means no container is open, so this call writes the root.
  const bool Root = Top() == 0;
  if (Root)
    PrepareStream(AObject);
  WriteStartObject();
  try {
    for (const TJSONPair& Pair : AObject) {
      WritePropertyName(Pair.JsonString());
      WriteJsonValue(*Pair.JsonValue());
    }
  } catch (...) {
    try {
      WriteEndObject();
    } catch (...) {
    }
    if (Root)
      FinishStream();
    throw;
  }
  WriteEndObject();
  if (Root)
    FinishStream();
}

void TVorlaneBSONWriter::WriteJsonArray(const TJSONArray& AArray) {
  const bool Root = Top() == 0;
  if (Root)
    PrepareStream(AArray);
  WriteStartArray();
  try {
    for (const auto& Item : AArray)
      WriteJsonValue(*Item);
  } catch (...) {
    try {
      WriteEndArray();
    } catch (...) {
    }
    if (Root)
      FinishStream();
    throw;
  }
  WriteEndArray();
  if (Root)
    FinishStream();
}

void TVorlaneBSONWriter::WriteJsonValue(const TJSONValue& AValue) {
  switch (AValue.Kind()) {
  case TJSONKind::Object:
    WriteJsonObject(static_cast<const TJSONObject&>(AValue));
    return;
  case TJSONKind::Array:
    WriteJsonArray(static_cast<const TJSONArray&>(AValue));
    return;
  case TJSONKind::Null:
    WriteNull();
    return;
  case TJSONKind::Number: {
    // Integers keep their 32- or 64-bit width, so they read back as integers rather than doubles.
    const TNumber Number = ReadNumber(static_cast<const TJSONNumber&>(AValue));
    if (Number.Kind == TNumberKind::Double)
      WriteValue(Number.Double);
    else if (Number.Kind == TNumberKind::Int32)
      WriteValue(std::int32_t(Number.Integer));
    else
      WriteValue(Number.Integer);
    return;
  }
  case TJSONKind::True:
  case TJSONKind::False:
    WriteValue(AValue.Kind() == TJSONKind::True);
    return;
  case TJSONKind::String:
    WriteValue(std::string_view(AValue.Value()));
    return;
  }
  // Reached only for a kind outside the cases above.
  throw Exception(fmt::format("unexpected json value type \"{}\" found", ClassNameOf(AValue)));
}

void TVorlaneBSONWriter::WriteRawJsonValue(const TJSONValue& AValue) {
  switch (AValue.Kind()) {
  case TJSONKind::Object:
    throw Exception("raw bson for json-object not supported");
  case TJSONKind::Array:
    throw Exception("raw bson for json-array not supported");
  case TJSONKind::Null:
    // Null returns before EndOfValue, so nothing at all is written for it.
    return;
  case TJSONKind::Number: {
    const TNumber Number = ReadNumber(static_cast<const TJSONNumber&>(AValue));
    if (Number.Kind == TNumberKind::Double)
      PutDouble(Number.Double);
    else if (Number.Kind == TNumberKind::Int32)
      PutInt32(std::int32_t(Number.Integer));
    else
      PutInt64(Number.Integer);
    break;
  }
  case TJSONKind::True:
  case TJSONKind::False:
    PutByte(AValue.Kind() == TJSONKind::True ? 1 : 0);
    break;
  case TJSONKind::String:
    PutString(AValue.Value());
    break;
  default:
    throw Exception(fmt::format("unexpected json value type \"{}\" found", ClassNameOf(AValue)));
  }
  // Runs after every scalar that put bytes.
  EndOfValue();
}

} // namespace Vorlane
