/*
 * Implements the four TEncoding instances as private subclasses and detects a buffer's encoding
 * from its leading byte-order mark. Each public accessor returns a function-local static that is
 * built on first use and shared for the rest of the process. UTF-8 and UTF-16 decode one character
 * at a time through shared UTF-8/UTF-16 helpers, while ASCII replaces anything above 127 with "?".
 * GetBufferEncoding tests candidate preambles in a fixed order and returns how many leading bytes
 * the caller should skip.
 */
#include "Vorlane.Platform.Encoding.h"

#include "Vorlane.Platform.Format.h"

#include <algorithm>

namespace Vorlane {

namespace {

// Reinterprets the bytes as characters without copying, so the view is only usable while ABytes'
// storage lives.
std::string_view AsChars(std::span<const std::uint8_t> ABytes) {
  return {reinterpret_cast<const char*>(ABytes.data()), ABytes.size()};
}

class TUTF8Encoding final : public TEncoding {
public:
  TBytes GetBytes(std::string_view AText) const override {
    TBytes Bytes;
    Bytes.reserve(AText.size());
    std::string Valid;
    // The text is rebuilt from decoded characters rather than copied byte for byte. DecodeUtf8
    // advances P past what it consumed, which is why the loop has no increment of its own.
    for (std::size_t P = 0; P < AText.size();)
      AppendUtf8(Valid, DecodeUtf8(AText, P));
    Bytes.assign(Valid.begin(), Valid.end());
    return Bytes;
  }
  std::string GetString(std::span<const std::uint8_t> ABytes) const override {
    const std::string_view Text = AsChars(ABytes);
    std::string Result;
    Result.reserve(Text.size());
    // Runs the same decode-and-reappend loop as GetBytes, here over the bytes viewed as
    // characters.
    for (std::size_t P = 0; P < Text.size();)
      AppendUtf8(Result, DecodeUtf8(Text, P));
    return Result;
  }
  // The UTF-8 preamble, which GetBufferEncoding tests before the two UTF-16 marks.
  TBytes GetPreamble() const override { return {0xEF, 0xBB, 0xBF}; }
  int CodePage() const override { return 65001; }
  std::string EncodingName() const override { return "Unicode (UTF-8)"; }
};

class TASCIIEncoding final : public TEncoding {
public:
  TBytes GetBytes(std::string_view AText) const override {
    TBytes Bytes;
    Bytes.reserve(AText.size());
    // Counted in UTF-16 units: a character outside the basic plane gives "??".
    for (const char16_t Unit : Utf8ToUtf16(AText))
      Bytes.push_back(Unit > 127 ? std::uint8_t('?') : static_cast<std::uint8_t>(Unit));
    return Bytes;
  }
  std::string GetString(std::span<const std::uint8_t> ABytes) const override {
    std::string Result;
    Result.reserve(ABytes.size());
    for (const std::uint8_t Byte : ABytes)
      Result += Byte > 127 ? '?' : static_cast<char>(Byte);
    return Result;
  }
  // Returns an empty preamble, and StartsWith rejects an empty prefix, so GetBufferEncoding never
  // detects ASCII and returns 0 when ASCII is passed in.
  TBytes GetPreamble() const override { return {}; }
  int CodePage() const override { return 20127; }
  std::string EncodingName() const override { return "US-ASCII"; }
};

class TUTF16Encoding final : public TEncoding {
public:
  explicit TUTF16Encoding(bool ABigEndian) : FBigEndian(ABigEndian) {}

  TBytes GetBytes(std::string_view AText) const override {
    const std::u16string Units = Utf8ToUtf16(AText);
    TBytes Bytes;
    Bytes.reserve(Units.size() * 2);
    // Each unit splits into two bytes, high byte first when big-endian: U+00E9 gives E9 00
    // little-endian and 00 E9 big-endian.
    for (const char16_t Unit : Units) {
      const auto Low = static_cast<std::uint8_t>(Unit & 0xFF);
      const auto High = static_cast<std::uint8_t>(Unit >> 8);
      Bytes.push_back(FBigEndian ? High : Low);
      Bytes.push_back(FBigEndian ? Low : High);
    }
    return Bytes;
  }
  std::string GetString(std::span<const std::uint8_t> ABytes) const override {
    std::u16string Units;
    Units.reserve(ABytes.size() / 2 + 1);
    // Pairs bytes into units. The condition I + 1 < size stops before a trailing odd byte, which
    // is handled after the conversion.
    for (std::size_t I = 0; I + 1 < ABytes.size(); I += 2)
      Units += FBigEndian ? static_cast<char16_t>((ABytes[I] << 8) | ABytes[I + 1])
                          : static_cast<char16_t>((ABytes[I + 1] << 8) | ABytes[I]);
    std::string Result = Utf16ToUtf8(Units);
    if (ABytes.size() % 2 != 0)
      Result += "\xEF\xBF\xBD"; // a dangling odd byte
    return Result;
  }
  TBytes GetPreamble() const override { return FBigEndian ? TBytes{0xFE, 0xFF} : TBytes{0xFF, 0xFE}; }
  int CodePage() const override { return FBigEndian ? 1201 : 1200; }
  std::string EncodingName() const override { return FBigEndian ? "Unicode (Big-Endian)" : "Unicode"; }

private:
  bool FBigEndian;
};

// Returns false for an empty prefix or a buffer shorter than the prefix, and only otherwise lets
// std::equal read APrefix.size() bytes of ABuffer.
bool StartsWith(std::span<const std::uint8_t> ABuffer, const TEncoding::TBytes& APrefix) {
  return !APrefix.empty() && ABuffer.size() >= APrefix.size() &&
         std::equal(APrefix.begin(), APrefix.end(), ABuffer.begin());
}

} // namespace

const TEncoding& TEncoding::UTF8() {
  static const TUTF8Encoding Instance;
  return Instance;
}

const TEncoding& TEncoding::ASCII() {
  static const TASCIIEncoding Instance;
  return Instance;
}

const TEncoding& TEncoding::Unicode() {
  static const TUTF16Encoding Instance(false);
  return Instance;
}

const TEncoding& TEncoding::BigEndianUnicode() {
  static const TUTF16Encoding Instance(true);
  return Instance;
}

std::size_t TEncoding::GetBufferEncoding(std::span<const std::uint8_t> ABuffer, const TEncoding*& AEncoding,
                                         const TEncoding& ADefault) {
  // With an encoding given, only its own preamble is checked and AEncoding is left unchanged.
  if (AEncoding) {
    const TBytes Preamble = AEncoding->GetPreamble();
    return StartsWith(ABuffer, Preamble) ? Preamble.size() : 0;
  }
  // The first match wins. For example, a buffer starting FE FF 00 41 fails the UTF-8 and
  // little-endian marks, matches big-endian, and returns 2.
  for (const TEncoding* Candidate : {&UTF8(), &Unicode(), &BigEndianUnicode()}) {
    const TBytes Preamble = Candidate->GetPreamble();
    if (StartsWith(ABuffer, Preamble)) {
      AEncoding = Candidate;
      return Preamble.size();
    }
  }
  // No mark was found, so the default is chosen and no bytes are skipped.
  AEncoding = &ADefault;
  return 0;
}

} // namespace Vorlane
