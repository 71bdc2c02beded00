#pragma once
// JSON trees for the tests of the BSON and text codecs: one tree holding every
// kind of value, reading a BSON document into a tree, and comparing trees.

#include "Vorlane.JSON.BSON.h"
#include "Vorlane.Platform.Json.h"
#include "Vorlane.Platform.Json.Writers.h"

#include <gtest/gtest.h>

#include <memory>

namespace Vorlane::Testing {

inline constexpr const char* kEveryKindJson =
    R"({"name":"Cube \"1\"","unicode":"\u00e4\u4e2d\ud83d\ude00","empty":"","int":3,"neg":-17,)"
    R"("frac":0.1,"exp":-2.5e-3,"big":1e300,"tiny":5e-324,"t":true,"f":false,"n":null,)"
    R"("list":[1,"two",[],{},null,[true,[false]]],"obj":{"inner":{"deep":[1.5,2.5]},"dup":1,"dup":2},)"
    R"("emptyObj":{},"emptyArr":[],"ctrl":"tab\tline\nend\u0001"})";

/// The root value of the BSON document at the stream's position.
inline std::unique_ptr<TJSONValue> ReadBsonTree(TStream& AStream) {
  TBsonReader Reader(AStream);
  TJsonObjectWriter Writer;
  Writer.WriteToken(Reader);
  return Writer.TakeJSON();
}

/// Same structure, names and order; numbers compared by value, since BSON keeps
/// them as doubles and not as text.
inline void ExpectSameTree(const TJSONValue& AActual, const TJSONValue& AExpected) {
  ASSERT_EQ(int(AActual.Kind()), int(AExpected.Kind())) << AActual.ToString() << " vs " << AExpected.ToString();
  switch (AExpected.Kind()) {
  case TJSONKind::Object: {
    const auto& A = AActual.AsObject();
    const auto& E = AExpected.AsObject();
    ASSERT_EQ(A.Count(), E.Count()) << AActual.ToString();
    for (int I = 0; I < E.Count(); ++I) {
      EXPECT_EQ(A.Pairs(I).JsonString(), E.Pairs(I).JsonString());
      ExpectSameTree(*A.Pairs(I).JsonValue(), *E.Pairs(I).JsonValue());
    }
    break;
  }
  case TJSONKind::Array: {
    const auto& A = AActual.AsArray();
    const auto& E = AExpected.AsArray();
    ASSERT_EQ(A.Count(), E.Count()) << AActual.ToString();
    for (int I = 0; I < E.Count(); ++I)
      ExpectSameTree(A.Items(I), E.Items(I));
    break;
  }
  case TJSONKind::Number:
    EXPECT_EQ(AActual.As<TJSONNumber>().AsDouble(), AExpected.As<TJSONNumber>().AsDouble());
    break;
  default:
    EXPECT_EQ(AActual.Value(), AExpected.Value());
    break;
  }
}

} // namespace Vorlane::Testing
