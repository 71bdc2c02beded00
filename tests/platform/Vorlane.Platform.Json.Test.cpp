/*
 * Tests the JSON object model from text to tree and back. Text is parsed either by ParseJSON,
 * which throws EJsonParseError, or by TJSONObject::ParseJSONValue, which returns null on the same
 * inputs. The tree is written back with ToString or ToBytes. The round-trip table checks that
 * writing keeps pair order, duplicate names and the source text of numbers, drops white space, and
 * escapes strings in one fixed form. Other tests cover error offsets, lines and columns in UTF-8
 * and UTF-16 input, nesting depth, number conversions, lookup among duplicate names, typed access,
 * building in code and deep cloning.
 */
#include "Vorlane.Platform.Json.h"

#include "Vorlane.Platform.Encoding.h"

#include "Vorlane.TestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace Vorlane {
namespace {

// Parses and writes back in one step; ParseJSON throws on bad text, so a case that fails to parse
// ends its test with that exception.
std::string RoundTrip(std::string_view AText) { return ParseJSON(AText)->ToString(); }

// One round trip: Text is the input, Written is the exact compact text ToString must produce, and
// Name labels the case in SCOPED_TRACE output.
struct TRoundTripCase {
  const char* Name;
  std::string Text;
  std::string Written;
};

const TRoundTripCase kRoundTrips[] = {
    {"PairOrder", R"({"b":1,"a":2})", R"({"b":1,"a":2})"},
    {"DuplicateNamesSideBySide", R"({"a":1,"b":0,"a":2})", R"({"a":1,"b":0,"a":2})"},
    {"NumberTextKept", "[1.50,1e3,-0,1E+5,0.0000001,123456789012345678901234567890]",
     "[1.50,1e3,-0,1E+5,0.0000001,123456789012345678901234567890]"},
    {"WhiteSpaceDropped", " {\r\n\t\"a\" : [ true , false , null ] , \"b\" : { } , \"c\" : [ ] }\n",
     R"({"a":[true,false,null],"b":{},"c":[]})"},
    {"SolidusNotEscaped", R"(["a\/b","a/b"])", R"(["a/b","a/b"])"},
    {"QuoteAndBackslash", R"(["\"\\"])", R"(["\"\\"])"},
    {"ControlsAsUnicodeEscapes", R"(["\n\t\b\f\r\u0001\u001f"])",
     R"(["\u000A\u0009\u0008\u000C\u000D\u0001\u001F"])"},
    {"NonAsciiUpperCaseEscapes", "[\"\xC3\xA9\\u00e9\xE2\x82\xAC\"]", R"(["\u00E9\u00E9\u20AC"])"},
    {"SurrogatePairPerUtf16Unit", "[\"\xF0\x9F\x98\x80\",\"\\ud83d\\ude00\"]",
     R"(["\uD83D\uDE00","\uD83D\uDE00"])"},
    {"EscapedNulKept", R"(["a\u0000b"])", R"(["a\u0000b"])"},
    {"NamesEscapedLikeStrings", "{\"\xC3\xA9\\\"\":1}", R"({"\u00E9\"":1})"},
    {"ScalarRoot", "  \"x\" ", R"("x")"},
    {"ByteOrderMarkSkipped", "\xEF\xBB\xBF{\"a\":1}", R"({"a":1})"},
};

TEST(JsonObjectModel, WritesBackWhatItRead) {
  for (const auto& C : kRoundTrips) {
    SCOPED_TRACE(C.Name);
    // The first check compares against Written, not Text, because cases like WhiteSpaceDropped
    // change the text on the way through.
    EXPECT_EQ(RoundTrip(C.Text), C.Written);
    // Compact output reads back to itself.
    EXPECT_EQ(RoundTrip(C.Written), C.Written);
  }
}

TEST(JsonObjectModel, StringsHoldTheUnescapedText) {
  const auto Value = ParseJSON(R"(["a\/b\u00e9\n","\ud83d\ude00"])");
  const TJSONArray& Items = Value->AsArray();
  EXPECT_EQ(Items.Items(0).Value(), "a/b\xC3\xA9\n");
  EXPECT_EQ(Items.Items(1).Value(), "\xF0\x9F\x98\x80");
  // Invalid UTF-8 put in by code is written as U+FFFD rather than as broken JSON.
  TJSONArray Built;
  Built.Add(std::string_view("a\xFF"));
  EXPECT_EQ(Built.ToString(), R"(["a\uFFFD"])");
}

// One malformed input, with the byte Offset where the error is expected; the check accepts one
// byte either side of it.
struct TMalformedCase {
  const char* Name;
  std::string Text;
  std::size_t Offset;
};

// Offsets count bytes from the start of the text: in "{} x" the x is at 3, and in "1 2" the second
// root starts at 2. The two zero-byte cases build std::string with an explicit length so that the
// NUL belongs to the text instead of ending the literal.
const TMalformedCase kMalformed[] = {
    {"Empty", "", 0},
    {"TrailingText", "{} x", 3},
    {"TwoRoots", "1 2", 2},
    {"MissingValue", R"({"a":})", 5},
    {"TrailingComma", "[1,]", 3},
    {"LeadingZero", "01", 1},
    {"BareNaN", "NaN", 0},
    {"Truncated", R"({"a":[1,2)", 9},
    {"UnterminatedString", R"(["abc)", 5},
    {"RawControlInString", "[\"a\x01\"]", 3},
    {"InvalidUtf8InString", "[\"a\xFF\"]", 3},
    {"LoneSurrogate", R"(["\ud800"])", 2},
    {"SingleQuotes", "['a']", 1},
    {"NumberBeyondDouble", "[1e400]", 1},
    {"ZeroByteAfterValue", std::string("{}\0", 3), 2},
    {"ZeroByteInString", std::string("[\"a\0\"]", 6), 3},
};

TEST(JsonObjectModel, MalformedTextGivesPositionOrNull) {
  for (const auto& C : kMalformed) {
    SCOPED_TRACE(C.Name);
    // The same text must make ParseJSONValue return null and ParseJSON throw.
    EXPECT_EQ(TJSONObject::ParseJSONValue(C.Text), nullptr);
    try {
      (void)ParseJSON(C.Text);
      // Reached only when ParseJSON returned instead of throwing.
      ADD_FAILURE() << "no error";
    } catch (const EJsonParseError& Error) {
      // The lower bound tests C.Offset first because Offset is an unsigned size_t, and 0 - 1 would
      // wrap to the largest value.
      EXPECT_GE(Error.Offset(), C.Offset > 0 ? C.Offset - 1 : 0) << Error.Message();
      EXPECT_LE(Error.Offset(), C.Offset + 1) << Error.Message();
    }
  }
}

TEST(JsonObjectModel, ReadsTheSameTextInUtf8AndUtf16WithItsMark) {
  // CR LF line ends, a tab, and two-byte and four-byte UTF-8 characters, so the UTF-16 forms also
  // contain a surrogate pair.
  const std::string Text = "\r\n\r\n\t{\"Id\": \"gr\xC3\xBC\xC3\x9F \xF0\x9F\x98\x80\", \"Size\": [1, 2.5]}\r\n";
  // The reference output comes from the plain UTF-8 text with no byte order mark.
  const std::string Expected = ParseJSON(Text)->ToString();
  // Prepends the encoding's preamble to the encoded body and returns the bytes in a std::string,
  // the form ParseJSON is given here.
  auto WithMark = [](const TEncoding& AEncoding, const std::string& AText) {
    TEncoding::TBytes Bytes = AEncoding.GetPreamble();
    const TEncoding::TBytes Body = AEncoding.GetBytes(AText);
    Bytes.insert(Bytes.end(), Body.begin(), Body.end());
    return std::string(Bytes.begin(), Bytes.end());
  };
  // UTF-8, little-endian UTF-16 and big-endian UTF-16, each with its mark, must give the same tree
  // through both the string overload and the byte-span overload of ParseJSONValue.
  for (const std::string& Bytes : {WithMark(TEncoding::UTF8(), Text), WithMark(TEncoding::Unicode(), Text),
                                   WithMark(TEncoding::BigEndianUnicode(), Text)}) {
    EXPECT_EQ(ParseJSON(Bytes)->ToString(), Expected);
    const auto Value = TJSONObject::ParseJSONValue(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(Bytes.data()), Bytes.size()));
    ASSERT_NE(Value, nullptr);
    EXPECT_EQ(Value->ToString(), Expected);
  }
  // Errors in UTF-16 text count lines and columns of the text, not of its bytes.
  try {
    (void)ParseJSON(WithMark(TEncoding::Unicode(), "{\n  \"a\": ?}"));
    FAIL();
  } catch (const EJsonParseError& E) {
    // In "{\n  \"a\": ?}" the second line is two spaces, the three characters of "a", a colon, a
    // space and then ?, so ? is column 8.
    EXPECT_EQ(E.Line(), 2);
    EXPECT_EQ(E.Column(), 8);
  }
  // Half a UTF-16 character at the end is refused.
  EXPECT_EQ(TJSONObject::ParseJSONValue(WithMark(TEncoding::Unicode(), "{}") + "x"), nullptr);
}

TEST(JsonObjectModel, ErrorsInUtf16TextNameTheOffsetOfTheirBytes) {
  const std::string BigMark = "\xFE\xFF", LittleMark = "\xFF\xFE";
  auto Little = [&](const std::string& AText) {
    const TEncoding::TBytes Body = TEncoding::Unicode().GetBytes(AText);
    return LittleMark + std::string(Body.begin(), Body.end());
  };
  // Each case gives raw bytes and the byte offset where the error must be reported. Unlike line
  // and column, this offset counts bytes of the input, mark included. In UnterminatedString the
  // input has 2 + 1 + 38 + 1 = 42 bytes, so 42 is its very end.
  const struct {
    const char* Name;
    std::string Bytes;
    // Before the error sit the mark's 2 bytes plus 2 bytes per UTF-16 unit. In AfterTwoLines the ?
    // is unit 9, giving 20. In AfterASurrogatePair the emoji takes two units, so ? is unit 7,
    // giving 16. In HalfACharacterAtTheEnd the odd byte follows the 6 bytes of the mark and "{}".
    std::size_t Offset;
  } Cases[] = {
      // An open string of characters that take three bytes in UTF-8 but two here.
      {"UnterminatedString", BigMark + std::string("\0", 1) + std::string(38, '\x22') + std::string("\0", 1), 42},
      {"AfterTwoLines", Little("{\n  \"a\": ?}"), 2 + 9 * 2},
      {"AfterASurrogatePair", Little("[\"\xF0\x9F\x98\x80\", ?]"), 2 + 7 * 2},
      {"AfterALoneSurrogate", LittleMark + std::string("[\0\"\0\x00\xD8\"\0?\0", 10), 2 + 4 * 2},
      {"HalfACharacterAtTheEnd", Little("{}") + "x", 6},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    try {
      (void)ParseJSON(C.Bytes);
      ADD_FAILURE() << "no error";
    } catch (const EJsonParseError& Error) {
      EXPECT_EQ(Error.Offset(), C.Offset) << Error.Message();
      // An offset never points past the end of the input bytes.
      EXPECT_LE(Error.Offset(), C.Bytes.size());
    }
  }
}

TEST(JsonObjectModel, ParseErrorNamesLineAndColumn) {
  try {
    (void)ParseJSON("{\n  \"\xC3\xA9\": 1,\n  \"b\": ?\n}");
    FAIL() << "no error";
  } catch (const EJsonParseError& Error) {
    EXPECT_EQ(Error.Line(), 3);
    EXPECT_EQ(Error.Column(), 8);
    // Offset counts bytes and é takes two of them, so the ? is at byte 20 although it is only the
    // 20th character.
    EXPECT_EQ(Error.Offset(), 20u);
    EXPECT_NE(Error.Message().find("line 3, column 8 (offset 20)"), std::string::npos) << Error.Message();
  }
}

TEST(JsonObjectModel, NestingIsLimited) {
  // ADepth opening brackets, then as many closing ones, so the nesting is exactly ADepth deep.
  auto Nested = [](int ADepth) { return std::string(ADepth, '[') + std::string(ADepth, ']'); };
  ASSERT_NE(TJSONObject::ParseJSONValue(Nested(kJSONMaxDepth)), nullptr);
  EXPECT_EQ(TJSONObject::ParseJSONValue(Nested(kJSONMaxDepth + 1)), nullptr);
  EXPECT_THROW((void)ParseJSON(Nested(kJSONMaxDepth + 1)), EJsonParseError);
}

TEST(JsonObjectModel, NumbersConvertTheirText) {
  const auto Value = ParseJSON("[7,-2147483648,2147483648,1.0,1e2,4294967295,-1,1.5e3]");
  const TJSONArray& N = Value->AsArray();
  // Conversions work from the number's text, so 1.0 and 1e2 refuse integer conversion although
  // their values are whole, while AsDouble accepts them.
  auto Num = [&](int I) -> const TJSONNumber& { return N.Items(I).As<TJSONNumber>(); };
  EXPECT_EQ(Num(0).AsInt(), 7);
  EXPECT_EQ(Num(1).AsInt(), std::numeric_limits<std::int32_t>::min());
  EXPECT_THROW((void)Num(2).AsInt(), EConvertError);   // beyond int32
  EXPECT_EQ(Num(2).AsInt64(), 2147483648LL);
  EXPECT_THROW((void)Num(3).AsInt(), EConvertError);   // a fraction, even ".0"
  EXPECT_THROW((void)Num(4).AsInt64(), EConvertError); // an exponent
  EXPECT_EQ(Num(5).AsUInt64(), 4294967295u);
  EXPECT_THROW((void)Num(6).AsUInt64(), EConvertError);
  EXPECT_EQ(Num(7).AsDouble(), 1500.0);
  EXPECT_EQ(Num(4).AsDouble(), 100.0);
}

TEST(JsonObjectModel, NumbersBuiltInCodeGetTheirText) {
  struct TCase {
    std::unique_ptr<TJSONNumber> Number;
    const char* Text;
  };
  // A number made from a C++ value gets its text at construction. Integers print every digit,
  // 0.03f widened to double prints its binary value, 1.5e20 prints with an upper-case E, and -0.0
  // prints as 0. FromText keeps its text as given.
  TCase Cases[] = {
      {std::make_unique<TJSONNumber>(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
      {std::make_unique<TJSONNumber>(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615"},
      {std::make_unique<TJSONNumber>(double{0.03f}), "0.0299999993294477"},
      {std::make_unique<TJSONNumber>(1.5e20), "1.5E20"},
      {std::make_unique<TJSONNumber>(-0.0), "0"},
      {TJSONNumber::FromText("-1.25e-3"), "-1.25e-3"},
  };
  for (const auto& C : Cases) {
    EXPECT_EQ(C.Number->Value(), C.Text);
    // Every generated text must parse again as valid JSON.
    EXPECT_NE(TJSONObject::ParseJSONValue(C.Number->ToString()), nullptr) << C.Text;
  }
  // The printed digits still read back to the same float.
  EXPECT_EQ(static_cast<float>(TJSONNumber(double{0.03f}).AsDouble()), 0.03f);
  EXPECT_THROW(TJSONNumber(std::numeric_limits<double>::quiet_NaN()), EJsonException);
  EXPECT_THROW(TJSONNumber(std::numeric_limits<double>::infinity()), EJsonException);
  // FromText accepts only the JSON number grammar. It refuses empty text, a bare sign, a missing
  // digit on either side of the point or after e, a leading zero, a plus sign, hex, and a trailing
  // space.
  for (const char* Bad : {"", "-", "1.", ".5", "01", "1e", "+1", "0x10", "1 "})
    EXPECT_THROW((void)TJSONNumber::FromText(Bad), EJsonException) << Bad;
}

TEST(JsonObjectModel, ObjectLookupFindsTheFirstPair) {
  // Two pairs named Type plus one named type; lookup goes to the first match in pair order.
  auto Value = ParseJSON(R"({"Type":"A","Id":"x","Type":"B","type":"c"})");
  TJSONObject& Obj = Value->AsObject();
  EXPECT_EQ(Obj.GetValue("Type")->Value(), "A");
  EXPECT_EQ(Obj.GetValue("TYPE"), nullptr); // names compare exactly
  const auto All = Obj.FindAll("Type");
  ASSERT_EQ(All.size(), 2u);
  EXPECT_EQ(All[1]->JsonValue()->Value(), "B");
  // RemovePair removes only the first match and returns its value; the second Type then becomes
  // the one found.
  EXPECT_EQ(Obj.RemovePair("Type")->Value(), "A");
  EXPECT_EQ(Obj.GetValue("Type")->Value(), "B");
  // A name that is not present gives null, not an exception.
  EXPECT_EQ(Obj.RemovePair("Missing"), nullptr);
  EXPECT_EQ(Obj.ToString(), R"({"Id":"x","Type":"B","type":"c"})");
}

TEST(JsonObjectModel, TypedAccessToAnotherKindIsAnInvalidCast) {
  const auto Value = ParseJSON(R"({"a":[1],"s":"t","n":null,"b":false})");
  const TJSONObject& Obj = Value->AsObject();
  EXPECT_THROW((void)Value->AsArray(), EInvalidCast);
  EXPECT_THROW((void)Obj.GetValueAs<TJSONObject>("a"), EInvalidCast);
  EXPECT_THROW((void)Obj.GetValueAs<TJSONNumber>("s"), EInvalidCast);
  // A missing name gives null, while a present name of another kind throws EInvalidCast.
  EXPECT_EQ(Obj.GetValueAs<TJSONNumber>("missing"), nullptr);
  EXPECT_EQ(Obj.GetValueAs<TJSONArray>("a")->Count(), 1);
  EXPECT_FALSE(Obj.GetValueAs<TJSONBool>("b")->AsBoolean());
  // AsOrNull gives null for another kind instead of throwing.
  EXPECT_EQ(Obj.GetValue("n")->AsOrNull<TJSONString>(), nullptr);
  // The array holds one item, so index 1 is out of range.
  EXPECT_THROW((void)Obj.GetValueAs<TJSONArray>("a")->Items(1), EArgumentOutOfRangeException);
  // Value() of each kind, as the lenient readers see it.
  EXPECT_EQ(Obj.GetValue("n")->Value(), "null");
  EXPECT_EQ(Obj.GetValue("b")->Value(), "false");
  // An array has no scalar text, so its Value() is empty.
  EXPECT_EQ(Obj.GetValue("a")->Value(), "");
}

TEST(JsonObjectModel, BuildsEveryKindInCode) {
  TJSONObject Root;
  Root.AddPair("s", "text"); // a literal stays a string, not a boolean
  Root.AddPair("i", -3);
  Root.AddPair("u", 4294967295u);
  Root.AddPair("f", 0.5f);
  Root.AddPair("t", true);
  Root.AddPair("z", std::make_unique<TJSONNull>());
  // AddPair with a unique_ptr returns a reference to the added value, so the array is filled after
  // it is already in the tree; Add does the same for the nested object below.
  auto& Items = Root.AddPair("a", std::make_unique<TJSONArray>());
  Items.Add("x");
  Items.Add(std::int64_t{1} << 40);
  Items.Add(false);
  Items.Add(TJSONNumber::FromText("1e3"));
  Items.Add(std::make_unique<TJSONObject>()).AddPair("s", "again");
  // A second "s" is appended at the end and does not replace the first, as the expected text
  // shows.
  Root.AddPair("s", "second");
  const std::string Expected =
      R"({"s":"text","i":-3,"u":4294967295,"f":0.5,"t":true,"z":null,)"
      R"("a":["x",1099511627776,false,1e3,{"s":"again"}],"s":"second"})";
  EXPECT_EQ(Root.ToString(), Expected);
  // ToBytes gives the same compact UTF-8 text, with no byte order mark in front.
  const auto Bytes = Root.ToBytes();
  EXPECT_EQ(std::string(Bytes.begin(), Bytes.end()), Expected);
  EXPECT_EQ(RoundTrip(Expected), Expected);
  // A null value is refused.
  EXPECT_THROW(Root.AddPair("x", std::unique_ptr<TJSONValue>()), EArgumentException);
}

TEST(JsonObjectModel, CloneIsDeep) {
  const auto Original = ParseJSON(R"({"a":[1,{"b":"c"}],"a":2.50})");
  auto Copy = Original->Clone();
  EXPECT_EQ(Copy->ToString(), Original->ToString());
  Copy->AsObject().GetValueAs<TJSONArray>("a")->Add(3);
  // Pairs(1) is the second "a" pair, and only the copy's value is replaced.
  Copy->AsObject().Pairs(1).SetJsonValue(std::make_unique<TJSONString>("changed"));
  // The original keeps its array and the number text 2.50, so Clone copied every level.
  EXPECT_EQ(Original->ToString(), R"({"a":[1,{"b":"c"}],"a":2.50})");
  EXPECT_EQ(Copy->ToString(), R"({"a":[1,{"b":"c"},3],"a":"changed"})");
}

} // namespace
} // namespace Vorlane
