#pragma once
// Globally unique identifiers.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace Vorlane {

/// A 128-bit GUID in its usual field layout.
struct TGUID {
  std::uint32_t D1 = 0;
  std::uint16_t D2 = 0;
  std::uint16_t D3 = 0;
  std::array<std::uint8_t, 8> D4 = {};

  /// A random GUID (version 4, RFC 4122 variant) from the system's random source.
  [[nodiscard]] static TGUID NewGuid();
  [[nodiscard]] static constexpr TGUID Empty() { return {}; }
  /// From the 16 bytes of ToBytes(). Raises EArgumentException for another length.
  [[nodiscard]] static TGUID FromBytes(std::span<const std::uint8_t> ABytes);

  /// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}": braced, upper case, 38 characters.
  [[nodiscard]] std::string ToString() const;
  /// 32 lower-case hexadecimal digits without braces or dashes.
  [[nodiscard]] std::string ToPlainLower() const;
  /// D1, D2 and D3 little-endian, then D4.
  [[nodiscard]] std::array<std::uint8_t, 16> ToBytes() const;
  [[nodiscard]] constexpr bool IsEmpty() const { return *this == TGUID{}; }

  friend constexpr bool operator==(const TGUID&, const TGUID&) = default;
};

/// Reads the braced form in either case; raises EConvertError otherwise.
[[nodiscard]] TGUID StringToGUID(std::string_view AText);
/// As StringToGUID without raising; AGuid is left unchanged on failure.
[[nodiscard]] bool TryStringToGUID(std::string_view AText, TGUID& AGuid);
[[nodiscard]] inline std::string GUIDToString(const TGUID& AGuid) { return AGuid.ToString(); }

} // namespace Vorlane
