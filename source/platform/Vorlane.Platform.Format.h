#pragma once
// Number and string conversions that never depend on the user's locale: every
// text written to a file or a shader must read the same on every machine. Numbers
// are formatted with {fmt} and parsed with std::from_chars; "." is always the
// decimal point. Strings are UTF-8; the UTF-16 helpers serve code that counts in
// UTF-16 code units (positions, lengths, identifiers).

#include <cstdint>
#include <string>
#include <string_view>

namespace Vorlane {

// ---- Writing numbers -------------------------------------------------------

/// The fixed pattern "0.000…": at least one digit before the point, exactly
/// ADecimals digits after it, "-" for negatives, no grouping. Rounds correctly
/// from the binary value; an exact decimal tie rounds away from zero, and a
/// result that reads as zero carries no "-". NaN and infinities give "NAN",
/// "INF" and "-INF". ADecimals is clamped to 0…60.
[[nodiscard]] std::string FormatFixed(double AValue, int ADecimals);

/// The general form: at most 15 significant digits, trailing zeros dropped.
/// Fixed notation when 1E-5 <= |v| < 1E15 (after rounding), otherwise an
/// exponent such as "1E-6" or "1.5E20" (sign only when negative, no padding).
/// Zero gives "0" (never "-0").
[[nodiscard]] std::string FloatToStrGeneral(double AValue);

/// The "%n" number form of en-US: "," groups thousands, "." before ADecimals
/// decimals, rounded as FormatFixed rounds ("1,234.50").
[[nodiscard]] std::string FormatNumber(double AValue, int ADecimals = 2);

[[nodiscard]] std::string IntToStr(std::int64_t AValue);

/// "True"/"False" with AUseWords, else "-1"/"0".
[[nodiscard]] std::string BoolToStr(bool AValue, bool AUseWords = false);

// ---- Reading numbers -------------------------------------------------------

/// Reads a whole text as a decimal number: optional sign, digits with an
/// optional "." (at least one digit in all), optional exponent ("e"/"E", an
/// optional sign, digits). Rejects blanks, grouping, trailing text, "inf",
/// "nan", hexadecimal, and values too large for the type (for a single, any
/// magnitude above 3.4028235e38). Values too small for the type read as zero.
/// On failure AValue is left unchanged.
[[nodiscard]] bool TryStrToFloat(std::string_view AText, double& AValue);
[[nodiscard]] bool TryStrToFloat(std::string_view AText, float& AValue);

/// TryStrToFloat, or ADefault when the text does not read.
[[nodiscard]] double StrToFloatDef(std::string_view AText, double ADefault);
[[nodiscard]] float StrToFloatDef(std::string_view AText, float ADefault);

/// TryStrToFloat (double) or EConvertError.
[[nodiscard]] double StrToFloat(std::string_view AText);

/// Whole decimal numbers with an optional sign, in range of the type; nothing
/// else (no blanks, no hexadecimal). On failure AValue is left unchanged.
[[nodiscard]] bool TryStrToInt(std::string_view AText, std::int32_t& AValue);
[[nodiscard]] bool TryStrToInt64(std::string_view AText, std::int64_t& AValue);

/// As TryStrToInt / TryStrToInt64, raising EConvertError on failure.
[[nodiscard]] std::int32_t StrToInt(std::string_view AText);
[[nodiscard]] std::int64_t StrToInt64(std::string_view AText);
[[nodiscard]] std::int32_t StrToIntDef(std::string_view AText, std::int32_t ADefault);

// ---- Strings (ASCII case rules) ------------------------------------------

[[nodiscard]] std::string UpperCase(std::string_view AText);
[[nodiscard]] std::string LowerCase(std::string_view AText);
/// Equal when they differ at most in the case of ASCII letters.
[[nodiscard]] bool SameText(std::string_view A, std::string_view B);
/// Orders byte by byte after folding ASCII letters to upper case; <0, 0 or >0.
[[nodiscard]] int CompareText(std::string_view A, std::string_view B);

/// Remove leading and/or trailing characters up to U+0020 (blanks, tabs, line
/// breaks and other control characters).
[[nodiscard]] std::string Trim(std::string_view AText);
[[nodiscard]] std::string TrimLeft(std::string_view AText);
[[nodiscard]] std::string TrimRight(std::string_view AText);

/// An ASCII letter or "_", followed by ASCII letters, digits or "_".
[[nodiscard]] bool IsValidIdent(std::string_view AText);
/// Value of one hexadecimal digit of either case, or -1.
[[nodiscard]] constexpr int HexDigitValue(char C) {
  if (C >= '0' && C <= '9')
    return C - '0';
  if (C >= 'A' && C <= 'F')
    return C - 'A' + 10;
  if (C >= 'a' && C <= 'f')
    return C - 'a' + 10;
  return -1;
}

// ---- UTF-8 and UTF-16 --------------------------------------------------------
// Malformed UTF-8 (stray continuation bytes, overlong forms, surrogates, truncated
// sequences) counts as one U+FFFD per offending byte sequence; lone surrogates in
// UTF-16 become U+FFFD.

/// Number of UTF-16 code units the text occupies.
[[nodiscard]] std::int64_t Utf16Length(std::string_view AText);

/// UTF-8 byte offset of UTF-16 index AIndex. An index inside a surrogate pair
/// gives the offset of that character; an index past the end gives the size.
[[nodiscard]] std::size_t Utf16IndexToUtf8Offset(std::string_view AText, std::int64_t AIndex);

/// UTF-16 index of UTF-8 byte offset AOffset. An offset inside a character
/// gives the index of that character; an offset past the end gives the length.
[[nodiscard]] std::int64_t Utf8OffsetToUtf16Index(std::string_view AText, std::size_t AOffset);

[[nodiscard]] std::u16string Utf8ToUtf16(std::string_view AText);
[[nodiscard]] std::string Utf16ToUtf8(std::u16string_view AText);

/// Decodes one code point at AText[APos], advancing APos; malformed input gives
/// U+FFFD and advances past the offending sequence (at least one byte).
[[nodiscard]] char32_t DecodeUtf8(std::string_view AText, std::size_t& APos);
/// Appends the UTF-8 form of ACode (U+FFFD for surrogates and values > U+10FFFF).
void AppendUtf8(std::string& ATarget, char32_t ACode);

} // namespace Vorlane
