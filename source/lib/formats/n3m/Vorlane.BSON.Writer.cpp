#include "Vorlane.BSON.Writer.h"

#include "Vorlane.Platform.Json.h"

#include <fmt/format.h>

namespace Vorlane {

namespace {

enum class TNumberKind { Double, Int32, Int64 };

struct TNumber {
  TNumberKind Kind;
  double Double = 0;
  std::int64_t Integer = 0;
};

TNumber ReadNumber(const TJSONNumber& ANumber) {
  try {
    return {TNumberKind::Double, ANumber.AsDouble()};
  } catch (const EConvertError&) {
  }
  try {
    return {TNumberKind::Int32, 0, ANumber.AsInt()};
  } catch (const EConvertError&) {
  }
  try {
    return {TNumberKind::Int64, 0, ANumber.AsInt64()};
  } catch (const EConvertError&) {
  }
  throw Exception("failed to read number value");
}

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

} // namespace

TVorlaneBSONWriter::TVorlaneBSONWriter(TStream& AStream) : TBsonWriter(AStream) {}

void TVorlaneBSONWriter::WriteJsonObject(const TJSONObject& AObject) {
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
    throw;
  }
  WriteEndObject();
}

void TVorlaneBSONWriter::WriteJsonArray(const TJSONArray& AArray) {
  WriteStartArray();
  try {
    for (const auto& Item : AArray)
      WriteJsonValue(*Item);
  } catch (...) {
    try {
      WriteEndArray();
    } catch (...) {
    }
    throw;
  }
  WriteEndArray();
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
  throw Exception(fmt::format("unexpected json value type \"{}\" found", ClassNameOf(AValue)));
}

void TVorlaneBSONWriter::WriteRawJsonValue(const TJSONValue& AValue) {
  switch (AValue.Kind()) {
  case TJSONKind::Object:
    throw Exception("raw bson for json-object not supported");
  case TJSONKind::Array:
    throw Exception("raw bson for json-array not supported");
  case TJSONKind::Null:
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
  EndOfValue();
}

} // namespace Vorlane
