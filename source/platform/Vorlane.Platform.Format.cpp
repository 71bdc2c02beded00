/*
 * Converts numbers to and from text and handles ASCII case, trimming, identifiers and UTF-8/UTF-16
 * conversion. On output, FormatFixed rounds to a fixed number of decimals with exact ties going
 * away from zero; FormatNumber adds thousands separators to that text, and FloatToStrGeneral gives
 * up to 15 significant digits, switching to exponent form for large or tiny values. On input,
 * ScanDecimal first checks the grammar and finds the decimal exponent of the leading digit;
 * ParseChecked then uses std::from_chars and relies on that exponent to tell overflow (a failure)
 * from underflow (a signed zero). Every UTF helper is built on DecodeUtf8, which turns each
 * malformed sequence into U+FFFD and always moves forward.
 */
#include "Vorlane.Platform.Format.h"

#include "Vorlane.Platform.SysUtils.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace Vorlane {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

std::string NonFiniteText(double AValue) {
  if (std::isnan(AValue))
    return "NAN";
  return AValue < 0 ? "-INF" : "INF";
}

// True when |AValue| lies exactly halfway between two numbers with ADecimals
// decimals. Writing |v| = m * 2^e with m odd, 2 * |v| * 10^d = m * 5^d * 2^(e+1+d)
// and m * 5^d is odd, so that product is an odd integer exactly when e = -(d+1).
bool IsExactDecimalTie(double AAbs, int ADecimals) {
  // Zero must be excluded here: with a zero mantissa the trailing-bit loop below would never end.
  if (AAbs == 0 || !std::isfinite(AAbs))
    return false;
  int Exponent = 0;
  const double Fraction = std::frexp(AAbs, &Exponent);
  // frexp gives a fraction in [0.5, 1). Scaling it by 2^53 gives an exact integer, so AAbs =
  // Mantissa * 2^Exponent after the subtraction.
  auto Mantissa = static_cast<std::uint64_t>(std::ldexp(Fraction, 53));
  Exponent -= 53;
  // Strips trailing zero bits so that the mantissa is odd, as the tie test needs. Example: 2.5 = 5
  // * 2^-1 is a tie for 0 decimals; 0.125 = 1 * 2^-3 is a tie for 2 decimals.
  while ((Mantissa & 1u) == 0) {
    Mantissa >>= 1;
    ++Exponent;
  }
  return Exponent == -(ADecimals + 1);
}

// Lets FormatFixed drop the minus sign when a small negative rounds to zero, so -0.001 with 2
// decimals gives "0.00".
bool ReadsAsZero(std::string_view AText) {
  return std::all_of(AText.begin(), AText.end(), [](char C) { return C == '0' || C == '.'; });
}

// The parts of a decimal number the grammar of TryStrToFloat accepts.
struct TDecimalScan {
  bool Valid = false;
  bool Negative = false;
  // Decimal exponent of the first non-zero digit, saturated; meaningless when
  // every digit is zero.
  std::int64_t LeadExponent = 0;
};

// Accepts an optional sign, then digits with an optional '.' and fraction (".5" and "5." both
// pass), then an optional exponent with at least one digit. Nothing may follow, not even a space.
TDecimalScan ScanDecimal(std::string_view AText) {
  TDecimalScan Scan;
  std::size_t I = 0;
  const std::size_t N = AText.size();
  auto IsDigit = [&](std::size_t P) { return P < N && AText[P] >= '0' && AText[P] <= '9'; };
  if (I < N && (AText[I] == '+' || AText[I] == '-')) {
    Scan.Negative = AText[I] == '-';
    ++I;
  }
  std::int64_t Digits = 0;
  std::int64_t FirstNonZero = -1; // position of the first non-zero digit among all digits
  std::int64_t IntDigits = 0;
  while (IsDigit(I)) {
    if (FirstNonZero < 0 && AText[I] != '0')
      FirstNonZero = Digits;
    ++Digits;
    ++IntDigits;
    ++I;
  }
  if (I < N && AText[I] == '.') {
    ++I;
    while (IsDigit(I)) {
      if (FirstNonZero < 0 && AText[I] != '0')
        FirstNonZero = Digits;
      ++Digits;
      ++I;
    }
  }
  // Rejects "", "+" and "." because they have no digits at all.
  if (Digits == 0)
    return Scan;
  std::int64_t Exponent = 0;
  if (I < N && (AText[I] == 'e' || AText[I] == 'E')) {
    ++I;
    bool NegativeExponent = false;
    if (I < N && (AText[I] == '+' || AText[I] == '-')) {
      NegativeExponent = AText[I] == '-';
      ++I;
    }
    if (!IsDigit(I))
      return Scan;
    while (IsDigit(I)) {
      // Saturating at 1e9 keeps a long exponent from overflowing int64, while the value still
      // reads as far out of range.
      Exponent = std::min<std::int64_t>(Exponent * 10 + (AText[I] - '0'), 1'000'000'000);
      ++I;
    }
    if (NegativeExponent)
      Exponent = -Exponent;
  }
  if (I != N)
    return Scan;
  Scan.Valid = true;
  if (FirstNonZero >= 0)
    Scan.LeadExponent = IntDigits - 1 - FirstNonZero + Exponent;
  return Scan;
}

template <class T>
bool ParseChecked(std::string_view AText, const TDecimalScan& AScan, T& AValue) {
  // from_chars takes no "+"; the grammar has been checked already.
  std::string_view Body = AText;
  if (!Body.empty() && Body.front() == '+')
    Body.remove_prefix(1);
  T Value{};
  const auto Result = std::from_chars(Body.data(), Body.data() + Body.size(), Value,
                                      std::chars_format::general);
  if (Result.ptr != Body.data() + Body.size())
    return false;
  // from_chars reports both overflow and underflow as out of range. A non-negative lead exponent
  // means too large; otherwise the value underflowed, so "1e-400" gives 0 and "-1e-400" gives
  // -0.0.
  if (Result.ec == std::errc::result_out_of_range) {
    if (AScan.LeadExponent >= 0)
      return false; // too large for the type
    Value = AScan.Negative ? -T(0) : T(0);
  } else if (Result.ec != std::errc()) {
    return false;
  }
  AValue = Value;
  return true;
}

// Bytes 0 to 0x20 count as blanks, so tabs, newlines and other control bytes are trimmed too.
// UTF-8 bytes (0x80 and up) are kept.
bool IsAsciiSpaceOrControl(char C) { return static_cast<unsigned char>(C) <= 0x20; }

// Only ASCII letters change; the bytes of multi-byte UTF-8 characters pass through unchanged.
char UpperAscii(char C) { return (C >= 'a' && C <= 'z') ? static_cast<char>(C - 32) : C; }
char LowerAscii(char C) { return (C >= 'A' && C <= 'Z') ? static_cast<char>(C + 32) : C; }

template <class T>
bool TryParseInteger(std::string_view AText, T& AValue) {
  std::string_view Body = AText;
  std::size_t DigitsFrom = 0;
  if (!Body.empty() && Body.front() == '+')
    Body.remove_prefix(1); // from_chars takes no "+"
  else if (!Body.empty() && Body.front() == '-')
    DigitsFrom = 1;
  // from_chars accepts '-' for signed types, but the check after the sign rejects "--5", "-+5",
  // "+-5" and "-". Overflow comes back as an error code and fails below, as does trailing text.
  if (Body.size() <= DigitsFrom || Body[DigitsFrom] < '0' || Body[DigitsFrom] > '9')
    return false;
  T Value{};
  const auto Result = std::from_chars(Body.data(), Body.data() + Body.size(), Value, 10);
  if (Result.ec != std::errc() || Result.ptr != Body.data() + Body.size())
    return false;
  AValue = Value;
  return true;
}

// Code points above the BMP need a surrogate pair in UTF-16.
int Utf16Width(char32_t ACode) { return ACode >= 0x10000 ? 2 : 1; }

} // namespace

// ---- Writing numbers -------------------------------------------------------

std::string FormatFixed(double AValue, int ADecimals) {
  if (!std::isfinite(AValue))
    return NonFiniteText(AValue);
  // Negative decimal counts become 0 and counts above 60 become 60.
  ADecimals = std::clamp(ADecimals, 0, 60);
  double Magnitude = std::fabs(AValue);
  // {fmt} rounds the exact binary value correctly; only an exact tie needs our
  // rule (away from zero). The next double up lies far closer to the tie than
  // the next tie does, so it rounds to the upper neighbour.
  if (IsExactDecimalTie(Magnitude, ADecimals))
    Magnitude = std::nextafter(Magnitude, std::numeric_limits<double>::infinity());
  // The magnitude is formatted and the sign added afterwards, so rounding is symmetric: 2.5 with 0
  // decimals gives "3" and -2.5 gives "-3".
  std::string Text = fmt::format("{:.{}f}", Magnitude, ADecimals);
  // signbit is also true for -0.0, and ReadsAsZero keeps that result unsigned.
  if (std::signbit(AValue) && !ReadsAsZero(Text))
    Text.insert(Text.begin(), '-');
  return Text;
}

std::string FloatToStrGeneral(double AValue) {
  if (!std::isfinite(AValue))
    return NonFiniteText(AValue);
  if (AValue == 0)
    return "0";
  // 15 significant digits, correctly rounded: "d.dddddddddddddde±x".
  const std::string Scientific = fmt::format("{:.14e}", std::fabs(AValue));
  const std::size_t EPos = Scientific.find('e');
  std::string Digits;
  for (std::size_t I = 0; I < EPos; ++I)
    if (Scientific[I] != '.')
      Digits += Scientific[I];
  // Trailing zeros are dropped but one digit always remains, so 1.0 keeps "1".
  while (Digits.size() > 1 && Digits.back() == '0')
    Digits.pop_back();
  int Exponent = 0;
  // The exponent is read from after the 'e', skipping the '+' that from_chars does not take.
  // Because it comes after the 15-digit rounding, 999999999999999.9 becomes "1E15".
  std::from_chars(Scientific.data() + EPos + 1 + (Scientific[EPos + 1] == '+' ? 1 : 0),
                  Scientific.data() + Scientific.size(), Exponent);

  std::string Text = AValue < 0 ? "-" : "";
  // Example: 1e15 gives "1E15", 0.000001 gives "1E-6", and 0.00001 stays "0.00001".
  if (Exponent < -5 || Exponent >= 15) {
    Text += Digits[0];
    if (Digits.size() > 1) {
      Text += '.';
      Text.append(Digits, 1);
    }
    Text += 'E';
    Text += std::to_string(Exponent);
  } else if (Exponent >= 0) {
    const auto IntCount = static_cast<std::size_t>(Exponent) + 1;
    // Example: 1200 has digits "12" and exponent 3, so it is padded to "1200"; 123.45 gives digits
    // "12345" with IntCount 3, hence "123.45".
    if (Digits.size() <= IntCount) {
      Text += Digits;
      Text.append(IntCount - Digits.size(), '0');
    } else {
      Text.append(Digits, 0, IntCount);
      Text += '.';
      Text.append(Digits, IntCount);
    }
  } else {
    // Example: 0.0123 has exponent -2, so one zero follows "0." before "123".
    Text += "0.";
    Text.append(static_cast<std::size_t>(-Exponent - 1), '0');
    Text += Digits;
  }
  return Text;
}

std::string FormatNumber(double AValue, int ADecimals) {
  const std::string Fixed = FormatFixed(AValue, ADecimals);
  // Non-finite text such as "INF" has no digits to group.
  if (!std::isfinite(AValue))
    return Fixed;
  const std::size_t Start = Fixed.front() == '-' ? 1 : 0;
  std::size_t IntEnd = Fixed.find('.');
  if (IntEnd == std::string::npos)
    IntEnd = Fixed.size();
  std::string Text(Fixed, 0, Start);
  for (std::size_t I = Start; I < IntEnd; ++I) {
    // A comma goes before each integer digit whose distance to the end of the integer part is a
    // multiple of three, but never before the first digit. So 1234567.891 with 2 decimals gives
    // "1,234,567.89", and the sign is skipped, so "-123" stays "-123".
    if (I > Start && (IntEnd - I) % 3 == 0)
      Text += ',';
    Text += Fixed[I];
  }
  Text.append(Fixed, IntEnd);
  return Text;
}

std::string IntToStr(std::int64_t AValue) { return fmt::format("{}", AValue); }

std::string BoolToStr(bool AValue, bool AUseWords) {
  if (AUseWords)
    return AValue ? "True" : "False";
  return AValue ? "-1" : "0";
}

// ---- Reading numbers -------------------------------------------------------

bool TryStrToFloat(std::string_view AText, double& AValue) {
  const TDecimalScan Scan = ScanDecimal(AText);
  return Scan.Valid && ParseChecked(AText, Scan, AValue);
}

bool TryStrToFloat(std::string_view AText, float& AValue) {
  const TDecimalScan Scan = ScanDecimal(AText);
  double Wide = 0;
  if (!Scan.Valid || !ParseChecked(AText, Scan, Wide))
    return false;
  // Parsing as a double first rejects values above the largest float instead of letting them
  // become infinite or fail silently.
  if (std::fabs(Wide) > 3.4028235e38)
    return false;
  // Read the text again as a single so that it is rounded once, not twice.
  return ParseChecked(AText, Scan, AValue);
}

double StrToFloatDef(std::string_view AText, double ADefault) {
  double Value = ADefault;
  return TryStrToFloat(AText, Value) ? Value : ADefault;
}

float StrToFloatDef(std::string_view AText, float ADefault) {
  float Value = ADefault;
  return TryStrToFloat(AText, Value) ? Value : ADefault;
}

double StrToFloat(std::string_view AText) {
  double Value = 0;
  if (!TryStrToFloat(AText, Value))
    throw EConvertError(fmt::format("'{}' is not a valid floating point value", AText));
  return Value;
}

bool TryStrToInt(std::string_view AText, std::int32_t& AValue) { return TryParseInteger(AText, AValue); }

bool TryStrToInt64(std::string_view AText, std::int64_t& AValue) { return TryParseInteger(AText, AValue); }

std::int32_t StrToInt(std::string_view AText) {
  std::int32_t Value = 0;
  if (!TryStrToInt(AText, Value))
    throw EConvertError(fmt::format("'{}' is not a valid integer value", AText));
  return Value;
}

std::int64_t StrToInt64(std::string_view AText) {
  std::int64_t Value = 0;
  if (!TryStrToInt64(AText, Value))
    throw EConvertError(fmt::format("'{}' is not a valid integer value", AText));
  return Value;
}

std::int32_t StrToIntDef(std::string_view AText, std::int32_t ADefault) {
  std::int32_t Value = ADefault;
  return TryStrToInt(AText, Value) ? Value : ADefault;
}

// ---- Strings -------------------------------------------------------------------

std::string UpperCase(std::string_view AText) {
  std::string Text(AText);
  std::transform(Text.begin(), Text.end(), Text.begin(), UpperAscii);
  return Text;
}

std::string LowerCase(std::string_view AText) {
  std::string Text(AText);
  std::transform(Text.begin(), Text.end(), Text.begin(), LowerAscii);
  return Text;
}

// Case is ignored only for ASCII letters; other bytes must match exactly.
bool SameText(std::string_view A, std::string_view B) {
  return A.size() == B.size() &&
         std::equal(A.begin(), A.end(), B.begin(), [](char X, char Y) { return UpperAscii(X) == UpperAscii(Y); });
}

int CompareText(std::string_view A, std::string_view B) {
  const std::size_t N = std::min(A.size(), B.size());
  for (std::size_t I = 0; I < N; ++I) {
    // Bytes are compared as unsigned after upper-casing, so UTF-8 bytes sort after all ASCII. If
    // one text is a prefix of the other, the shorter sorts first ("ab" < "ABC").
    const auto X = static_cast<unsigned char>(UpperAscii(A[I]));
    const auto Y = static_cast<unsigned char>(UpperAscii(B[I]));
    if (X != Y)
      return X < Y ? -1 : 1;
  }
  if (A.size() == B.size())
    return 0;
  return A.size() < B.size() ? -1 : 1;
}

std::string Trim(std::string_view AText) { return TrimRight(TrimLeft(AText)); }

std::string TrimLeft(std::string_view AText) {
  std::size_t I = 0;
  while (I < AText.size() && IsAsciiSpaceOrControl(AText[I]))
    ++I;
  return std::string(AText.substr(I));
}

std::string TrimRight(std::string_view AText) {
  std::size_t N = AText.size();
  while (N > 0 && IsAsciiSpaceOrControl(AText[N - 1]))
    --N;
  return std::string(AText.substr(0, N));
}

// The first character must be an ASCII letter or '_', and later ones may also be digits. Any
// non-ASCII byte makes the text invalid.
bool IsValidIdent(std::string_view AText) {
  auto IsAlpha = [](char C) { return (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z') || C == '_'; };
  if (AText.empty() || !IsAlpha(AText.front()))
    return false;
  return std::all_of(AText.begin() + 1, AText.end(), [&](char C) { return IsAlpha(C) || (C >= '0' && C <= '9'); });
}

// ---- UTF-8 and UTF-16 --------------------------------------------------------

char32_t DecodeUtf8(std::string_view AText, std::size_t& APos) {
  // APos must be below AText.size(); no bound check is made before this read.
  const auto Lead = static_cast<unsigned char>(AText[APos]);
  if (Lead < 0x80) {
    ++APos;
    return Lead;
  }
  int Continuations = 0;
  char32_t Code = 0;
  char32_t Minimum = 0;
  // C0 and C1 are left out because they could only start overlong forms, and F5 and above because
  // they would go past U+10FFFF.
  if (Lead >= 0xC2 && Lead <= 0xDF) {
    Continuations = 1;
    Code = Lead & 0x1Fu;
    Minimum = 0x80;
  } else if (Lead >= 0xE0 && Lead <= 0xEF) {
    Continuations = 2;
    Code = Lead & 0x0Fu;
    Minimum = 0x800;
  } else if (Lead >= 0xF0 && Lead <= 0xF4) {
    Continuations = 3;
    Code = Lead & 0x07u;
    Minimum = 0x10000;
  } else {
    // A stray continuation byte or an invalid lead gives one U+FFFD and advances one byte.
    ++APos;
    return kReplacement;
  }
  std::size_t P = APos + 1;
  for (int K = 0; K < Continuations; ++K, ++P) {
    // On a truncated or broken sequence, APos stops at the offending byte so it is decoded next.
    // For example, "\xE2\x82A" yields U+FFFD and then 'A'.
    if (P >= AText.size() || (static_cast<unsigned char>(AText[P]) & 0xC0u) != 0x80u) {
      APos = P;
      return kReplacement;
    }
    Code = (Code << 6) | (static_cast<unsigned char>(AText[P]) & 0x3Fu);
  }
  APos = P;
  // Overlong forms (E0 80 80 decodes to 0, below 0x800), values above U+10FFFF and surrogates give
  // U+FFFD after the whole sequence has been consumed.
  if (Code < Minimum || Code > 0x10FFFF || (Code >= 0xD800 && Code <= 0xDFFF))
    return kReplacement;
  return Code;
}

void AppendUtf8(std::string& ATarget, char32_t ACode) {
  // Code points that cannot be encoded are written as U+FFFD (EF BF BD).
  if (ACode > 0x10FFFF || (ACode >= 0xD800 && ACode <= 0xDFFF))
    ACode = kReplacement;
  if (ACode < 0x80) {
    ATarget += static_cast<char>(ACode);
  } else if (ACode < 0x800) {
    ATarget += static_cast<char>(0xC0 | (ACode >> 6));
    ATarget += static_cast<char>(0x80 | (ACode & 0x3F));
  } else if (ACode < 0x10000) {
    ATarget += static_cast<char>(0xE0 | (ACode >> 12));
    ATarget += static_cast<char>(0x80 | ((ACode >> 6) & 0x3F));
    ATarget += static_cast<char>(0x80 | (ACode & 0x3F));
  } else {
    ATarget += static_cast<char>(0xF0 | (ACode >> 18));
    ATarget += static_cast<char>(0x80 | ((ACode >> 12) & 0x3F));
    ATarget += static_cast<char>(0x80 | ((ACode >> 6) & 0x3F));
    ATarget += static_cast<char>(0x80 | (ACode & 0x3F));
  }
}

std::int64_t Utf16Length(std::string_view AText) {
  std::int64_t Units = 0;
  for (std::size_t P = 0; P < AText.size();)
    Units += Utf16Width(DecodeUtf8(AText, P));
  return Units;
}

std::size_t Utf16IndexToUtf8Offset(std::string_view AText, std::int64_t AIndex) {
  std::int64_t Units = 0;
  std::size_t P = 0;
  while (P < AText.size() && Units < AIndex) {
    const std::size_t Start = P;
    const int Width = Utf16Width(DecodeUtf8(AText, P));
    // An index inside a surrogate pair maps to the start of that code point: in "a" + U+1F600 +
    // "b", index 2 gives offset 1. An index past the end gives AText.size().
    if (Units + Width > AIndex)
      return Start;
    Units += Width;
  }
  return P;
}

std::int64_t Utf8OffsetToUtf16Index(std::string_view AText, std::size_t AOffset) {
  std::int64_t Units = 0;
  std::size_t P = 0;
  while (P < AText.size() && P < AOffset) {
    const int Width = Utf16Width(DecodeUtf8(AText, P));
    // An offset inside a multi-byte sequence counts only the characters before it: in "a" +
    // U+1F600 + "b", offset 3 gives 1 and offset 5 gives 3.
    if (P > AOffset)
      return Units;
    Units += Width;
  }
  return Units;
}

std::u16string Utf8ToUtf16(std::string_view AText) {
  std::u16string Result;
  Result.reserve(AText.size());
  for (std::size_t P = 0; P < AText.size();) {
    const char32_t Code = DecodeUtf8(AText, P);
    if (Code >= 0x10000) {
      // Example: U+1F600 splits into 0xD800 + 0x3D = D83D and 0xDC00 + 0x200 = DE00.
      Result += static_cast<char16_t>(0xD800 + ((Code - 0x10000) >> 10));
      Result += static_cast<char16_t>(0xDC00 + ((Code - 0x10000) & 0x3FF));
    } else {
      Result += static_cast<char16_t>(Code);
    }
  }
  return Result;
}

std::string Utf16ToUtf8(std::u16string_view AText) {
  std::string Result;
  Result.reserve(AText.size());
  for (std::size_t I = 0; I < AText.size(); ++I) {
    const char16_t Unit = AText[I];
    // Only a high surrogate followed directly by a low one is joined; anything else goes through
    // AppendUtf8 on its own.
    if (Unit >= 0xD800 && Unit <= 0xDBFF && I + 1 < AText.size() && AText[I + 1] >= 0xDC00 &&
        AText[I + 1] <= 0xDFFF) {
      AppendUtf8(Result, 0x10000 + ((char32_t(Unit) - 0xD800) << 10) + (char32_t(AText[I + 1]) - 0xDC00));
      ++I;
    } else {
      AppendUtf8(Result, Unit); // a lone surrogate becomes U+FFFD
    }
  }
  return Result;
}

} // namespace Vorlane
