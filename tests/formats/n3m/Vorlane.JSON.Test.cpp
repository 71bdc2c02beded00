/*
 * Tests the JSON text side. It checks FormatJsonObject's indented output and that this output
 * reads back unchanged. It checks that TJsonTextReader refuses anything but exactly one valid
 * value, and that TJsonTextWriter refuses tokens out of place. ReadText feeds a text reader's
 * tokens into TJsonObjectWriter to build a tree, a second way, besides ParseJSON, to read each
 * text.
 */
#include "Vorlane.JSON.h"

#include "Vorlane.JsonTreeTestSupport.h"
#include "Vorlane.Platform.Json.h"
#include "Vorlane.TestSupport.h"

using namespace Vorlane;
using namespace Vorlane::Testing;

namespace {

// The reader checks the text when it is constructed, so an invalid text throws here; WriteToken
// then copies the one value into a tree.
std::unique_ptr<TJSONValue> ReadText(std::string_view AText) {
  TJsonTextReader Reader(AText);
  TJsonObjectWriter Writer;
  Writer.WriteToken(Reader);
  return Writer.TakeJSON();
}

} // namespace

TEST(FormatJsonObject, IndentsEachLevelByFourBlanks) {
  const auto Tree = ParseJSON(R"({"a":1.50,"b":[true,{"c":"x\n"}],"e":{},"f":[],"g":null})");
  EXPECT_EQ(FormatJsonObject(Tree->AsObject()), "{\n"
                                                "    \"a\": 1.50,\n"
                                                "    \"b\": [\n"
                                                "        true,\n"
                                                "        {\n"
                                                "            \"c\": \"x\\u000A\"\n"
                                                "        }\n"
                                                "    ],\n"
                                                "    \"e\": {},\n"
                                                "    \"f\": [],\n"
                                                "    \"g\": null\n"
                                                "}");
  // An empty root object is written without line breaks.
  EXPECT_EQ(FormatJsonObject(TJSONObject()), "{}");
}

TEST(FormatJsonObject, IndentedTextReadsBackAsTheSameObject) {
  // Same members in the same order at every level, duplicates and number texts
  // included, whether read by the object model's parser or by the token reader.
  const auto Tree = ParseJSON(kEveryKindJson);
  const std::string Text = FormatJsonObject(Tree->AsObject());
  // ToString compares the full text, so member order, duplicates and number texts must match
  // exactly, which is stricter than ExpectSameTree.
  EXPECT_EQ(ParseJSON(Text)->ToString(), Tree->ToString());
  const auto Back = ReadText(Text);
  ASSERT_NE(Back, nullptr);
  EXPECT_EQ(Back->ToString(), Tree->ToString());
}

TEST(TJsonTextReader, RefusesWhatIsNotOneJsonValue) {
  struct TCase {
    const char* Name;
    std::string Text;
  };
  const TCase kCases[] = {
      {"Empty", ""},
      {"Truncated", R"({"a":[1,2)"},
      {"TrailingText", R"({} x)"},
      {"TwoValues", "1 2"},
      {"BadEscape", R"(["\x"])"},
      {"InvalidUtf8", "[\"\xC3\"]"},
      {"ZeroByte", std::string("[1,\0]", 5)},
      {"TooDeep", std::string(1001, '[') + std::string(1001, ']')},
      {"Comment", "{/*c*/}"},
  };
  for (const auto& C : kCases) {
    SCOPED_TRACE(C.Name);
    // Constructing the reader alone must throw, so the whole text is checked before any token is
    // read.
    EXPECT_THROW(TJsonTextReader{C.Text}, EJsonReaderException);
  }
  // 1000 nested arrays are accepted, while the TooDeep case shows that 1001 are not.
  EXPECT_NE(ReadText(std::string(1000, '[') + std::string(1000, ']')), nullptr);
  ExpectThrowsWithMessage<EJsonReaderException>([] { TJsonTextReader R(R"({"a" 1})"); },
                                                "invalid JSON text at offset 5: Missing a colon after a name of object member.");
  // Offsets count the bytes given, a byte-order mark too.
  ExpectThrowsWithMessage<EJsonReaderException>([] { TJsonTextReader R("\xEF\xBB\xBF{\"a\" 1}"); },
                                                "invalid JSON text at offset 8: Missing a colon after a name of object member.");
  // The zero sits at offset 3 of "[1,\0]"; adding the three mark bytes gives 6.
  ExpectThrowsWithMessage<EJsonReaderException>([] { TJsonTextReader R(std::string("\xEF\xBB\xBF[1,\0]", 8)); },
                                                "invalid JSON text at offset 6: a zero byte");
}

TEST(TJsonTextWriter, RefusesTokensOutOfPlace) {
  std::string Text;
  TJsonTextWriter Writer(Text);
  Writer.WriteStartObject();
  EXPECT_THROW(Writer.WriteValue(1.0), EJsonWriterException);      // a value needs a name in an object
  EXPECT_THROW(Writer.WriteEndArray(), EJsonWriterException);      // no array is open
  Writer.WritePropertyName("a");
  // A second name before the first name's value is refused.
  EXPECT_THROW(Writer.WritePropertyName("b"), EJsonWriterException);
  Writer.WriteStartArray();
  EXPECT_THROW(Writer.WritePropertyName("c"), EJsonWriterException); // names only in objects
  // NaN has no JSON text and is refused.
  EXPECT_THROW(Writer.WriteValue(std::numeric_limits<double>::quiet_NaN()), EJsonWriterException);
  // The largest unsigned 64-bit value is written in full.
  Writer.WriteValue(std::uint64_t(18446744073709551615ull));
  Writer.Close(); // ends both containers
  EXPECT_EQ(Text, R"({"a":[18446744073709551615]})");
  // After Close the writer accepts no more tokens.
  EXPECT_THROW(Writer.WriteStartObject(), EJsonWriterException);
}
