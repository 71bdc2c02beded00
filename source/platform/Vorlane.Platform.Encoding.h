#pragma once
// Text encodings between the system's UTF-8 strings and byte arrays: UTF-8,
// 7-bit ASCII, UTF-16LE ("Unicode") and UTF-16BE, with byte-order marks.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Vorlane {

/// One text encoding. The four instances are process-wide and immutable.
/// Decoding never fails: malformed input becomes U+FFFD.
class TEncoding {
public:
  using TBytes = std::vector<std::uint8_t>;

  TEncoding(const TEncoding&) = delete;
  TEncoding& operator=(const TEncoding&) = delete;
  virtual ~TEncoding() = default;

  [[nodiscard]] static const TEncoding& UTF8();
  /// Every UTF-16 unit above 127 becomes "?", so a character outside the basic
  /// plane becomes "??"; every byte above 127 decodes to "?".
  [[nodiscard]] static const TEncoding& ASCII();
  /// UTF-16, little-endian.
  [[nodiscard]] static const TEncoding& Unicode();
  [[nodiscard]] static const TEncoding& BigEndianUnicode();

  /// Encodes UTF-8 text (malformed input is encoded as U+FFFD). No preamble.
  [[nodiscard]] virtual TBytes GetBytes(std::string_view AText) const = 0;
  /// Decodes bytes to UTF-8. A preamble in the bytes is decoded like any text.
  [[nodiscard]] virtual std::string GetString(std::span<const std::uint8_t> ABytes) const = 0;
  /// The byte-order mark of the encoding (none for ASCII).
  [[nodiscard]] virtual TBytes GetPreamble() const = 0;
  [[nodiscard]] virtual int CodePage() const = 0;
  [[nodiscard]] virtual std::string EncodingName() const = 0;

  /// Finds the encoding of ABuffer. With AEncoding null, detects a UTF-8,
  /// UTF-16LE or UTF-16BE byte-order mark, sets AEncoding to it (or to ADefault
  /// when there is none) and returns the mark's length. With AEncoding given,
  /// returns the length of its preamble when ABuffer starts with it, else 0.
  static std::size_t GetBufferEncoding(std::span<const std::uint8_t> ABuffer, const TEncoding*& AEncoding,
                                       const TEncoding& ADefault = UTF8());

protected:
  TEncoding() = default;
};

} // namespace Vorlane
