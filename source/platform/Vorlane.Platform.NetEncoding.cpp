/*
 * Converts text to and from URL form. Encode copies unreserved ASCII, turns a blank into "+" and
 * escapes every other byte as "%XX". DecodeBytes undoes this byte by byte and throws EConvertError
 * on a broken escape; Decode then reads those bytes as UTF-8, one code point at a time.
 */
#include "Vorlane.Platform.NetEncoding.h"

#include "Vorlane.Platform.Format.h"
#include "Vorlane.Platform.SysUtils.h"

#include <fmt/format.h>

namespace Vorlane {

namespace {

bool IsUnreserved(char C) {
  // Plain ASCII range tests: a byte above 127 fails all of them and is escaped.
  if ((C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z') || (C >= '0' && C <= '9'))
    return true;
  switch (C) {
  case '!':
  case '$':
  case '\'':
  case '(':
  case ')':
  case '*':
  case '-':
  case '.':
  case '_':
  case '@':
    return true;
  default:
    return false;
  }
}

} // namespace

std::string TURLEncoding::Encode(std::string_view AText) const {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string Result;
  // Worst case, every byte becomes three characters.
  Result.reserve(AText.size() * 3);
  for (const char C : AText) {
    if (IsUnreserved(C)) {
      Result += C;
    } else if (C == ' ') {
      Result += '+';
    } else {
      // Unsigned, so byte 0xC3 splits into 12 and 3, giving "%C3", never a negative index.
      const auto Byte = static_cast<unsigned char>(C);
      Result += '%';
      Result += kHex[Byte >> 4];
      Result += kHex[Byte & 0xF];
    }
  }
  return Result;
}

std::string TURLEncoding::DecodeBytes(std::string_view AText) const {
  std::string Bytes;
  Bytes.reserve(AText.size());
  for (std::size_t I = 0; I < AText.size(); ++I) {
    const char C = AText[I];
    if (C == '+') {
      Bytes += ' ';
    } else if (C != '%') {
      Bytes += C;
    } else if (I + 1 < AText.size() && AText[I + 1] == '%') {
      Bytes += '%';
      ++I;
    } else {
      // A missing digit at the end of the text counts as invalid, so a trailing "%4" throws.
      const int High = I + 1 < AText.size() ? HexDigitValue(AText[I + 1]) : -1;
      const int Low = I + 2 < AText.size() ? HexDigitValue(AText[I + 2]) : -1;
      if (High < 0 || Low < 0)
        throw EConvertError(fmt::format("Invalid URL encoded character ({}) at position {}",
                                        AText.substr(I, 3), I));
      // "%41" gives (4 << 4) | 1 = 65.
      Bytes += static_cast<char>(High << 4 | Low);
      // Skips both digits together with the loop's own step.
      I += 2;
    }
  }
  return Bytes;
}

std::string TURLEncoding::Decode(std::string_view AText) const {
  const std::string Bytes = DecodeBytes(AText);
  // The escaped bytes are UTF-8; anything malformed becomes U+FFFD.
  std::string Result;
  Result.reserve(Bytes.size());
  // The loop has no step of its own; P moves only through DecodeUtf8.
  for (std::size_t P = 0; P < Bytes.size();)
    AppendUtf8(Result, DecodeUtf8(Bytes, P));
  return Result;
}

} // namespace Vorlane
