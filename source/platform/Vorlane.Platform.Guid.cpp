/*
 * Makes, converts and parses 128-bit GUIDs. NewGuid fills 16 bytes from the kernel's getrandom,
 * falling back to std::random_device for any bytes it did not supply. It builds the fields through
 * FromBytes, then stamps the version and variant bits. FromBytes and ToBytes are inverses: D1, D2
 * and D3 are little-endian and D4 is copied as is. TryStringToGUID reads back the braced form that
 * ToString writes, and StringToGUID wraps it with an EConvertError.
 */
#include "Vorlane.Platform.Guid.h"

#include "Vorlane.Platform.SysUtils.h"

#include "Vorlane.Platform.Format.h"

#include <fmt/format.h>

#include <cerrno>
#include <random>

#include <sys/random.h>

namespace Vorlane {

namespace {

// Reads ADigits hex digits at APos; false when any is not a hex digit.
bool ReadHex(std::string_view AText, std::size_t APos, int ADigits, std::uint32_t& AValue) {
  // Digits accumulate most significant first: "1A" gives 1, then 0x1A. The caller keeps APos +
  // ADigits inside the text, as TryStringToGUID does by checking the length of 38 first.
  AValue = 0;
  for (int I = 0; I < ADigits; ++I) {
    const int Digit = HexDigitValue(AText[APos + static_cast<std::size_t>(I)]);
    if (Digit < 0)
      return false;
    AValue = (AValue << 4) | static_cast<std::uint32_t>(Digit);
  }
  return true;
}

void FillRandom(std::uint8_t* ABuffer, std::size_t ACount) {
  std::size_t Done = 0;
  while (Done < ACount) {
    const ssize_t Got = ::getrandom(ABuffer + Done, ACount - Done, 0);
    // An interrupted call is retried; any other error, or a call that returns nothing, ends the
    // loop and leaves the rest to the fallback.
    if (Got < 0 && errno == EINTR)
      continue;
    if (Got <= 0)
      break;
    Done += static_cast<std::size_t>(Got);
  }
  if (Done < ACount) {
    // Each call yields one byte, taken from the low 8 bits of the device's value.
    std::random_device Device;
    for (; Done < ACount; ++Done)
      ABuffer[Done] = static_cast<std::uint8_t>(Device());
  }
}

} // namespace

TGUID TGUID::NewGuid() {
  std::array<std::uint8_t, 16> Bytes{};
  FillRandom(Bytes.data(), Bytes.size());
  TGUID Guid = FromBytes(Bytes);
  // Keeps the low 12 bits of D3 and sets its top nibble to 4; D4[0] keeps 6 bits and gets the top
  // bits 10.
  Guid.D3 = static_cast<std::uint16_t>((Guid.D3 & 0x0FFF) | 0x4000);
  Guid.D4[0] = static_cast<std::uint8_t>((Guid.D4[0] & 0x3F) | 0x80);
  return Guid;
}

TGUID TGUID::FromBytes(std::span<const std::uint8_t> ABytes) {
  if (ABytes.size() != 16)
    throw EArgumentException(fmt::format("A GUID takes 16 bytes, not {}", ABytes.size()));
  TGUID Guid;
  Guid.D1 = std::uint32_t(ABytes[0]) | std::uint32_t(ABytes[1]) << 8 | std::uint32_t(ABytes[2]) << 16 |
            std::uint32_t(ABytes[3]) << 24;
  // Byte 4 is the low byte, so bytes 0x34, 0x12 give D2 = 0x1234.
  Guid.D2 = static_cast<std::uint16_t>(ABytes[4] | ABytes[5] << 8);
  Guid.D3 = static_cast<std::uint16_t>(ABytes[6] | ABytes[7] << 8);
  for (std::size_t I = 0; I < 8; ++I)
    Guid.D4[I] = ABytes[8 + I];
  return Guid;
}

std::string TGUID::ToString() const {
  // The doubled braces print literal braces around the value.
  return fmt::format("{{{:08X}-{:04X}-{:04X}-{:02X}{:02X}-{:02X}{:02X}{:02X}{:02X}{:02X}{:02X}}}", D1, D2, D3, D4[0],
                     D4[1], D4[2], D4[3], D4[4], D4[5], D4[6], D4[7]);
}

std::string TGUID::ToPlainLower() const {
  return fmt::format("{:08x}{:04x}{:04x}{:02x}{:02x}{:02x}{:02x}{:02x}{:02x}{:02x}{:02x}", D1, D2, D3, D4[0], D4[1],
                     D4[2], D4[3], D4[4], D4[5], D4[6], D4[7]);
}

std::array<std::uint8_t, 16> TGUID::ToBytes() const {
  std::array<std::uint8_t, 16> Bytes{};
  for (int I = 0; I < 4; ++I)
    Bytes[static_cast<std::size_t>(I)] = static_cast<std::uint8_t>(D1 >> (8 * I));
  Bytes[4] = static_cast<std::uint8_t>(D2);
  Bytes[5] = static_cast<std::uint8_t>(D2 >> 8);
  Bytes[6] = static_cast<std::uint8_t>(D3);
  Bytes[7] = static_cast<std::uint8_t>(D3 >> 8);
  for (std::size_t I = 0; I < 8; ++I)
    Bytes[8 + I] = D4[I];
  return Bytes;
}

bool TryStringToGUID(std::string_view AText, TGUID& AGuid) {
  // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}
  if (AText.size() != 38 || AText[0] != '{' || AText[37] != '}' || AText[9] != '-' || AText[14] != '-' ||
      AText[19] != '-' || AText[24] != '-')
    return false;
  // Filled locally and copied out only at the end, so AGuid stays unchanged on any failure.
  TGUID Guid;
  std::uint32_t Value = 0;
  if (!ReadHex(AText, 1, 8, Guid.D1))
    return false;
  if (!ReadHex(AText, 10, 4, Value))
    return false;
  Guid.D2 = static_cast<std::uint16_t>(Value);
  if (!ReadHex(AText, 15, 4, Value))
    return false;
  Guid.D3 = static_cast<std::uint16_t>(Value);
  // These are the start positions of D4's eight byte pairs: two before the dash at 24 and six
  // after it.
  constexpr std::size_t kD4Pos[8] = {20, 22, 25, 27, 29, 31, 33, 35};
  for (std::size_t I = 0; I < 8; ++I) {
    if (!ReadHex(AText, kD4Pos[I], 2, Value))
      return false;
    Guid.D4[I] = static_cast<std::uint8_t>(Value);
  }
  AGuid = Guid;
  return true;
}

TGUID StringToGUID(std::string_view AText) {
  TGUID Guid;
  if (!TryStringToGUID(AText, Guid))
    throw EConvertError(fmt::format("'{}' is not a valid GUID value", AText));
  return Guid;
}

} // namespace Vorlane
