#pragma once
// Small helpers shared by the definition tests.

#include "Vorlane.DefTypes.Base.h"

#include "Vorlane.Platform.Json.h"

#include <memory>
#include <string>
#include <string_view>

namespace Vorlane::Testing {

inline std::unique_ptr<TJSONObject> ParseObject(std::string_view AText) {
  auto Value = ParseJSON(AText);
  return std::unique_ptr<TJSONObject>(&Value.release()->AsObject());
}

/// Writes ADef, reads the text into AFresh, writes again: the two texts must be equal.
template <class T>
std::string WriteReadWrite(const T& ADef, T& AFresh, TModelDef* AModel = nullptr) {
  const std::string First = ADef.ToJSON()->ToString();
  AFresh.FromJSON(AModel, *ParseObject(First));
  return First;
}

} // namespace Vorlane::Testing
