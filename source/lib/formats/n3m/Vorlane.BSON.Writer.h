#pragma once
// Writes trees of the JSON object model as BSON.

#include "Vorlane.JSON.BSON.h"

namespace Vorlane {

class TJSONValue;
class TJSONObject;
class TJSONArray;

/// A BSON writer for whole JSON trees. Numbers are stored as doubles whenever
/// their text reads as one, which every number of the object model's range does;
/// only text beyond the double range falls back to int32 or int64.
class TVorlaneBSONWriter : public TBsonWriter {
public:
  explicit TVorlaneBSONWriter(TStream& AStream);

  void WriteJsonObject(const TJSONObject& AObject);
  void WriteJsonArray(const TJSONArray& AArray);
  void WriteJsonValue(const TJSONValue& AValue);
  /// Only the value bytes of a scalar, without type byte and key: objects and
  /// arrays raise, null writes nothing.
  void WriteRawJsonValue(const TJSONValue& AValue);

private:
  void PrepareStream(const TJSONValue& ARoot);
  void FinishStream();
  std::int64_t FTruncateTo = -1;
};

} // namespace Vorlane
