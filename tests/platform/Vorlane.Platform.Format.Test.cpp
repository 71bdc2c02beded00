/*
 * Checks the number and text helpers: the fixed, general and grouped number writers, the strict
 * decimal parsers for doubles, singles and integers, ASCII-only case folding and trimming, and
 * UTF-8 to UTF-16 conversion and index mapping. The tables kFixed and kGeneral are run by their
 * own tests and again through ExpectWritersStable under a decimal-comma locale, so writing and
 * parsing must not change with the process locale.
 */
#include "Vorlane.Platform.Format.h"

#include "Vorlane.Platform.SysUtils.h"
#include "Vorlane.LocaleGuard.h"
#include "Vorlane.TestSupport.h"

#include <clocale>
#include <cmath>
#include <cstdint>
#include <limits>
#include <locale>
#include <string>

using namespace Vorlane;

namespace {

struct TFixedCase {
  double Value;
  int Decimals;
  const char* Text;
};

// FormatFixed rounds the exact binary value of the double with ties away from zero and prints no
// minus sign on a result that reads as zero: at four decimals -0.00004 gives 0.0000, while
// -0.00006 gives -0.0001.
constexpr TFixedCase kFixed[] = {
    {1, 7, "1.0000000"},
    {-0.5, 7, "-0.5000000"},
    {0.5, 0, "1"},                  // exact tie: away from zero
    {2.5, 0, "3"},                  // not to even
    {-2.5, 0, "-3"},
    {0.125, 2, "0.13"},
    {-0.375, 2, "-0.38"},
    {0.00390625, 7, "0.0039063"},   // dyadic tie at seven decimals
    {-0.00390625, 7, "-0.0039063"},
    {0.15, 1, "0.1"},               // the double is 0.1499999…: rounds from the binary value
    {2.675, 2, "2.67"},             // 2.67499999…
    {1.0000000499999999, 7, "1.0000000"},
    {0.0000001, 7, "0.0000001"},
    {-0.00000001, 7, "0.0000000"},  // reads as zero: no "-"
    {-0.0, 4, "0.0000"},
    {-0.00004, 4, "0.0000"},
    {-0.00006, 4, "-0.0001"},
    {123456789.123, 4, "123456789.1230"}, // no grouping
    {1e20, 1, "100000000000000000000.0"},
    {static_cast<double>(0.1f), 7, "0.1000000"},
    {static_cast<double>(3.14159274f), 7, "3.1415927"},
};

struct TGeneralCase {
  double Value;
  const char* Text;
};

// FloatToStrGeneral rounds to 15 significant digits first, then writes 1E-5 and 999999999999999 as
// plain digits but 1E-6 and 1E15 with an exponent that has no plus sign or leading zeros; a float
// widened to double shows its binary error, so 0.03f gives 0.0299999993294477.
const TGeneralCase kGeneral[] = {
    {0, "0"},
    {-0.0, "0"},
    {1, "1"},
    {-1.5, "-1.5"},
    {0.1, "0.1"},
    {static_cast<double>(0.03f), "0.0299999993294477"},
    {static_cast<double>(0.1f), "0.100000001490116"},
    {1e-5, "0.00001"},
    {1.5e-5, "0.000015"},
    {1e-6, "1E-6"},
    {-2.5e-7, "-2.5E-7"},
    {1.5e20, "1.5E20"},
    {1e15, "1E15"},
    {999999999999999, "999999999999999"},
    {999999999999999.9, "1E15"},        // rounds to 15 digits first
    {123456789012345678.0, "1.23456789012346E17"},
    {100, "100"},
    {1234.5, "1234.5"},
    {1.0 / 3.0, "0.333333333333333"},
    {std::numeric_limits<double>::quiet_NaN(), "NAN"},
    {-std::numeric_limits<double>::infinity(), "-INF"},
};

// Runs both writer tables, FormatNumber and the parser; called under a changed locale, it shows
// that '.' stays the decimal point and ',' the group separator.
void ExpectWritersStable() {
  for (const auto& C : kFixed) {
    SCOPED_TRACE(C.Text);
    EXPECT_EQ(FormatFixed(C.Value, C.Decimals), C.Text);
  }
  for (const auto& C : kGeneral) {
    SCOPED_TRACE(C.Text);
    EXPECT_EQ(FloatToStrGeneral(C.Value), C.Text);
  }
  EXPECT_EQ(FormatNumber(1234.5), "1,234.50");
  double Value = 0;
  EXPECT_TRUE(TryStrToFloat("1.5", Value));
  EXPECT_EQ(Value, 1.5);
  EXPECT_FALSE(TryStrToFloat("1,5", Value));
}

} // namespace

TEST(Format, FixedPatternRoundsFromTheBinaryValue) {
  for (const auto& C : kFixed) {
    SCOPED_TRACE(C.Text);
    EXPECT_EQ(FormatFixed(C.Value, C.Decimals), C.Text);
  }
  EXPECT_EQ(FormatFixed(std::numeric_limits<double>::infinity(), 7), "INF");
}

TEST(Format, GeneralFormUsesFifteenDigitsAndShortExponents) {
  for (const auto& C : kGeneral) {
    SCOPED_TRACE(C.Text);
    EXPECT_EQ(FloatToStrGeneral(C.Value), C.Text);
  }
}

TEST(Format, NumberFormGroupsThousands) {
  struct TCase {
    double Value;
    int Decimals;
    const char* Text;
  };
  // 999.999 rounds to 1000.00 before grouping, giving 1,000.00, and -0.001 reads as zero, so it
  // drops its sign.
  constexpr TCase kCases[] = {{0, 2, "0.00"},           {999.999, 2, "1,000.00"}, {-1234567.891, 2, "-1,234,567.89"},
                              {123456, 0, "123,456"},   {12, 3, "12.000"},        {-0.001, 2, "0.00"}};
  for (const auto& C : kCases) {
    SCOPED_TRACE(C.Text);
    EXPECT_EQ(FormatNumber(C.Value, C.Decimals), C.Text);
  }
}

TEST(Format, FixedTextReadsBackToTheSameSingle) {
  // Seven decimals keep every single in [-1, 1] apart only roughly; what must hold
  // is that writing then reading is stable after one round.
  for (float F : {0.1f, -0.7071068f, 123.456f, 1e-3f, 3.4e38f}) {
    float Back = 0;
    // 3.4e38f shows that the round trip also holds near the top of the single range.
    ASSERT_TRUE(TryStrToFloat(FormatFixed(F, 7), Back));
    EXPECT_EQ(FormatFixed(Back, 7), FormatFixed(F, 7));
  }
}

TEST(Format, ParsesOnlyPlainDecimalNumbers) {
  struct TCase {
    const char* Text;
    double Value;
  };
  // Underflow is accepted as zero (1e-400) while overflow (1e400) is refused; leading zeros, a
  // sign and a point with digits on only one side are allowed.
  constexpr TCase kAccepted[] = {{"0", 0},        {"-1", -1},         {"+2.5", 2.5},     {".5", 0.5},
                                 {"5.", 5},       {"1e3", 1000},      {"1E+3", 1000},    {"-2.5e-2", -0.025},
                                 {"007", 7},      {"1e-400", 0},      {"1.7976931348623157e308", 1.7976931348623157e308}};
  for (const auto& C : kAccepted) {
    SCOPED_TRACE(C.Text);
    double Value = 99;
    EXPECT_TRUE(TryStrToFloat(C.Text, Value));
    EXPECT_EQ(Value, C.Value);
  }
  // No whitespace, grouping, hex, inf or nan words or type suffixes are taken, and an exponent
  // needs digits.
  const char* kRejected[] = {"",    " 1",   "1 ",  "1,5",   "1,000.5", "1.2.3", "1e",   "e5",  "-",   "+",
                             ".",   "inf",  "nan", "0x10",  "1f",      "--1",   "1e+",  "1e400", "12a", "\t1"};
  for (const char* Text : kRejected) {
    SCOPED_TRACE(Text);
    double Value = 99;
    EXPECT_FALSE(TryStrToFloat(Text, Value));
    EXPECT_EQ(Value, 99); // untouched
    EXPECT_EQ(StrToFloatDef(Text, -1.0), -1.0);
  }
  EXPECT_THROW((void)StrToFloat("1,5"), EConvertError);
  // Underflow keeps its sign: -1e-400 parses to negative zero.
  EXPECT_EQ(std::signbit(StrToFloatDef("-1e-400", 1.0)), true);
}

TEST(Format, SinglesBeyondTheirRangeAreRejected) {
  float Value = 0;
  // 3.4028235e38 rounds to the largest single, while 3.4028236e38 lies past the halfway point
  // above it and is refused instead of becoming infinity.
  EXPECT_TRUE(TryStrToFloat("3.4028235e38", Value));
  EXPECT_EQ(Value, std::numeric_limits<float>::max());
  EXPECT_TRUE(TryStrToFloat("-3.4028235e38", Value));
  EXPECT_FALSE(TryStrToFloat("3.4028236e38", Value));
  EXPECT_FALSE(TryStrToFloat("1e40", Value));
  EXPECT_EQ(StrToFloatDef("1e40", 0.0f), 0.0f);
  // Too small even for a subnormal, 1e-50 becomes 0 and is accepted, as underflow is for doubles.
  EXPECT_TRUE(TryStrToFloat("1e-50", Value));
  EXPECT_EQ(Value, 0.0f);
  EXPECT_TRUE(TryStrToFloat("1E-40", Value)); // subnormals are kept, not flushed
  EXPECT_EQ(Value, 1E-40f);
  EXPECT_GT(Value, 0.0f);
  // Rounded once from the text, not via a double.
  EXPECT_TRUE(TryStrToFloat("1.00000005960464477539062500001", Value));
  // The text is just above 1 + 2^-24, halfway between 1 and the next single, 1 + 2^-23. Through a
  // double the tail is lost, which leaves an exact tie that rounds to even, 1.0; read once from
  // the text, the value rounds up.
  EXPECT_EQ(Value, 1.00000011920928955078125f);
  EXPECT_EQ(StrToFloatDef("0.03", 0.0f), 0.03f);
}

TEST(Format, IntegersAreDecimalAndInRange) {
  struct TCase {
    const char* Text;
    bool Ok;
    std::int32_t Value;
  };
  // Only plain decimal digits with at most one sign are taken within int32: 2147483648 overflows,
  // and '$' or '0x' prefixes, spaces and points are refused.
  constexpr TCase kCases[] = {{"0", true, 0},           {"-17", true, -17},        {"+5", true, 5},
                              {"2147483647", true, INT32_MAX}, {"-2147483648", true, INT32_MIN},
                              {"2147483648", false, 0}, {"", false, 0},            {" 1", false, 0},
                              {"1 ", false, 0},         {"$FF", false, 0},         {"0x1F", false, 0},
                              {"1.0", false, 0},        {"+-1", false, 0},         {"-", false, 0}};
  for (const auto& C : kCases) {
    SCOPED_TRACE(C.Text);
    std::int32_t Value = 42;
    EXPECT_EQ(TryStrToInt(C.Text, Value), C.Ok);
    EXPECT_EQ(Value, C.Ok ? C.Value : 42);
    if (C.Ok)
      EXPECT_EQ(StrToInt(C.Text), C.Value);
    else
      EXPECT_THROW((void)StrToInt(C.Text), EConvertError);
  }
  EXPECT_EQ(StrToInt64("-9223372036854775808"), INT64_MIN);
  EXPECT_THROW((void)StrToInt64("9223372036854775808"), EConvertError);
  EXPECT_EQ(IntToStr(-42), "-42");
  // BoolToStr writes true as -1 by default; the second argument switches to words, as in False.
  EXPECT_EQ(BoolToStr(true), "-1");
  EXPECT_EQ(BoolToStr(false, true), "False");
}

TEST(Format, AsciiCaseAndTrimming) {
  EXPECT_EQ(UpperCase("abc_Zé"), "ABC_Zé"); // only ASCII letters change
  EXPECT_EQ(LowerCase("ÀBC"), "Àbc");
  EXPECT_TRUE(SameText("Vertex", "VERTEX"));
  EXPECT_FALSE(SameText("é", "É"));
  EXPECT_EQ(CompareText("abc", "ABD"), -1);
  EXPECT_EQ(CompareText("B", "a"), 1);
  EXPECT_EQ(CompareText("ab", "AB"), 0);
  EXPECT_EQ(CompareText("ab", "abc"), -1);
  // CompareText folds letters to upper case: 'A' is 65 and '_' is 95, so A sorts first, where
  // folding to lower case (97) would give the other order.
  EXPECT_LT(CompareText("A", "_"), 0); // letters fold to upper case, which sorts before "_"
  // Trim removes bytes up to 0x20, control characters such as \x01 and \x1f included, but not the
  // two bytes of U+00A0.
  EXPECT_EQ(Trim("\t\r\n 1 2\x01 "), "1 2");
  EXPECT_EQ(TrimLeft("  x "), "x ");
  EXPECT_EQ(TrimRight("  x \x1f"), "  x");
  EXPECT_EQ(Trim("\xC2\xA0x"), "\xC2\xA0x"); // U+00A0 is above U+0020
  for (const char* Good : {"a", "_", "_2nd", "Bone_1"})
    EXPECT_TRUE(IsValidIdent(Good)) << Good;
  for (const char* Bad : {"", "2nd", "a-b", "a b", "é", "a.b"})
    EXPECT_FALSE(IsValidIdent(Bad)) << Bad;
}

TEST(Format, CountsUtf16UnitsOfUtf8Text) {
  // "a" (1 unit), "é" (2 bytes, 1 unit), "€" (3 bytes, 1 unit), U+1F600 (4 bytes, 2 units)
  const std::string Text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z";
  EXPECT_EQ(Utf16Length(""), 0);
  EXPECT_EQ(Utf16Length(Text), 6);
  EXPECT_EQ(Utf8ToUtf16(Text), u"a\u00e9\u20ac\U0001F600z");
  EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16(Text)), Text);

  struct TCase {
    std::int64_t Index;
    std::size_t Offset;
  };
  // Index 4 falls inside the surrogate pair of U+1F600 and maps to that character's start, offset
  // 6; indexes past the end clamp to 11 and negative ones to 0.
  constexpr TCase kIndexToOffset[] = {{0, 0}, {1, 1}, {2, 3}, {3, 6}, {4, 6}, {5, 10}, {6, 11}, {99, 11}, {-1, 0}};
  for (const auto& C : kIndexToOffset) {
    SCOPED_TRACE(C.Index);
    EXPECT_EQ(Utf16IndexToUtf8Offset(Text, C.Index), C.Offset);
  }
  // An offset inside a multi-byte character maps to that character's index: offset 2 within é
  // gives 1, offset 7 within U+1F600 gives 3, and offsets past the end give 6.
  constexpr TCase kOffsetToIndex[] = {{0, 0}, {1, 1}, {1, 2}, {2, 3}, {3, 6}, {3, 7}, {5, 10}, {6, 11}, {6, 50}};
  for (const auto& C : kOffsetToIndex) {
    SCOPED_TRACE(C.Offset);
    EXPECT_EQ(Utf8OffsetToUtf16Index(Text, C.Offset), C.Index);
  }
}

TEST(Format, MalformedUnicodeBecomesReplacementCharacters) {
  struct TCase {
    const char* Name;
    std::string Utf8;
    std::u16string Utf16;
  };
  // Each stray byte or cut-short sequence gives one U+FFFD; the overlong pair gives two because
  // 0xC0 can never lead a sequence, which leaves 0xAF as a stray continuation.
  const TCase kCases[] = {
      {"StrayContinuation", "a\x80" "b", u"a\uFFFDb"},
      {"TruncatedAtEnd", "a\xE2\x82", u"a\uFFFD"},
      {"TruncatedBeforeAscii", "\xE2\x82z", u"\uFFFDz"},
      {"Overlong", "\xC0\xAF", u"\uFFFD\uFFFD"},
      {"EncodedSurrogate", "\xED\xA0\x80", u"\uFFFD"},
      {"BeyondUnicode", "\xF4\x90\x80\x80", u"\uFFFD"},
  };
  for (const auto& C : kCases) {
    SCOPED_TRACE(C.Name);
    EXPECT_EQ(Utf8ToUtf16(C.Utf8), C.Utf16);
    EXPECT_EQ(Utf16Length(C.Utf8), static_cast<std::int64_t>(C.Utf16.size()));
  }
  EXPECT_EQ(Utf16ToUtf8(std::u16string(1, char16_t(0xD83D)) + u"x"), "\xEF\xBF\xBDx");
  EXPECT_EQ(Utf16ToUtf8(std::u16string(1, char16_t(0xDE00))), "\xEF\xBF\xBD");
}

TEST(Format, OutputDoesNotFollowTheProcessLocale) {
  // The guard switches to a locale with a decimal comma for this scope; the assert stops the test
  // with a message when that locale cannot be set.
  const Testing::TLocaleGuard German(Testing::DecimalCommaLocale);
  ASSERT_TRUE(German.Active()) << Testing::MissingLocaleMessage;
  ExpectWritersStable();
}
