#pragma once
// The URL form of text ("application/x-www-form-urlencoded" style escapes).

#include <string>
#include <string_view>

namespace Vorlane {

/// URL encoding of UTF-8 text.
class TURLEncoding {
public:
  /// Keeps A-Z a-z 0-9 and ! $ ' ( ) * - . _ @; turns a blank into "+" and every
  /// other byte of the UTF-8 text into "%XX" with upper-case hex digits.
  [[nodiscard]] std::string Encode(std::string_view AText) const;
  /// Turns "+" into a blank, "%%" into "%" and runs of "%XX" into the bytes they
  /// name, read as UTF-8 (malformed sequences become U+FFFD). Raises EConvertError
  /// on a "%" followed by anything but "%" or two hex digits.
  [[nodiscard]] std::string Decode(std::string_view AText) const;
  /// As Decode, but the bytes come back as they are, UTF-8 or not (a file path is
  /// bytes and must read back as the same bytes).
  [[nodiscard]] std::string DecodeBytes(std::string_view AText) const;
};

struct TNetEncoding {
  static const TURLEncoding URL;
};

inline const TURLEncoding TNetEncoding::URL{};

} // namespace Vorlane
