// The encoding of a shader project file: its byte-order mark, else the encoding
// its XML declaration names, else UTF-8.

#include "Vorlane.Material.Runtime.ProjectText.h"

#include "Vorlane.Material.Runtime.h"
#include "Vorlane.Platform.Encoding.h"
#include "Vorlane.Platform.Format.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <optional>

namespace Vorlane {

namespace {

bool IsBlank(char C) { return C == ' ' || C == '\t' || C == '\r' || C == '\n'; }

/// The value of the "encoding" of the XML declaration that begins AText after
/// blanks and comments (as the reader allows them before it); nothing when there
/// is no declaration, it names none, or it is malformed (the parser then says so).
std::optional<std::string> DeclaredEncoding(std::string_view AText) {
  std::size_t At = 0;
  for (;;) {
    while (At < AText.size() && IsBlank(AText[At])) ++At;
    if (AText.substr(At, 4) != "<!--") break;
    const std::size_t End = AText.find("-->", At + 4);
    if (End == std::string_view::npos) return std::nullopt;
    At = End + 3;
  }
  if (AText.substr(At, 5) != "<?xml" || At + 5 >= AText.size() || !IsBlank(AText[At + 5])) return std::nullopt;
  const std::size_t Close = AText.find("?>", At);
  const std::string_view Declaration =
      AText.substr(At + 5, Close == std::string_view::npos ? std::string_view::npos : Close - At - 5);
  std::size_t P = 0;
  auto SkipBlanks = [&] {
    while (P < Declaration.size() && IsBlank(Declaration[P])) ++P;
  };
  for (;;) {
    SkipBlanks();
    if (P >= Declaration.size()) return std::nullopt;
    const std::size_t NameStart = P;
    while (P < Declaration.size() && !IsBlank(Declaration[P]) && Declaration[P] != '=') ++P;
    const std::string_view Name = Declaration.substr(NameStart, P - NameStart);
    SkipBlanks();
    if (P >= Declaration.size() || Declaration[P] != '=') return std::nullopt;
    ++P;
    SkipBlanks();
    if (P >= Declaration.size() || (Declaration[P] != '"' && Declaration[P] != '\'')) return std::nullopt;
    const char Quote = Declaration[P++];
    const std::size_t ValueEnd = Declaration.find(Quote, P);
    if (ValueEnd == std::string_view::npos) return std::nullopt;
    if (Name == "encoding") return std::string(Declaration.substr(P, ValueEnd - P));
    P = ValueEnd + 1;
  }
}

bool NameIn(std::string_view AName, std::initializer_list<std::string_view> ANames) {
  std::string Lower(AName);
  std::transform(Lower.begin(), Lower.end(), Lower.begin(),
                 [](char C) { return C >= 'A' && C <= 'Z' ? char(C - 'A' + 'a') : C; });
  return std::find(ANames.begin(), ANames.end(), Lower) != ANames.end();
}

// windows-1252 where it differs from ISO-8859-1: 0x80 to 0x9F. The five bytes it
// leaves undefined keep their ISO-8859-1 meaning, so no byte is lost.
constexpr std::array<char16_t, 32> kWindows1252 = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

/// AText, one byte a character, as UTF-8.
void SingleByteToUtf8(std::string_view AText, bool AWindows1252, std::vector<std::uint8_t>& AResult) {
  std::string Text;
  Text.reserve(AText.size() + AText.size() / 8);
  for (const char C : AText) {
    const auto Byte = static_cast<unsigned char>(C);
    const bool Differs = AWindows1252 && Byte >= 0x80 && Byte < 0xA0;
    AppendUtf8(Text, Differs ? char32_t(kWindows1252[Byte - 0x80]) : char32_t(Byte));
  }
  AResult.assign(Text.begin(), Text.end());
}

/// Where the byte at AAt of AText stands: its line and its column in characters,
/// both from 1 (the text before it is whole UTF-8).
std::string PlaceOf(std::string_view AText, std::size_t AAt) {
  const std::string_view Before = AText.substr(0, AAt);
  const std::size_t LineStart = Before.rfind('\n') == std::string_view::npos ? 0 : Before.rfind('\n') + 1;
  const auto Line = 1 + std::count(Before.begin(), Before.end(), '\n');
  const auto Column = 1 + std::count_if(Before.begin() + std::ptrdiff_t(LineStart), Before.end(),
                                        [](char C) { return (static_cast<unsigned char>(C) & 0xC0) != 0x80; });
  return fmt::format("line {}, column {}", Line, Column);
}

} // namespace

std::size_t FirstNonUtf8Byte(std::string_view AText) {
  std::size_t I = 0;
  while (I < AText.size()) {
    const auto Lead = static_cast<unsigned char>(AText[I]);
    if (Lead < 0x80) {
      ++I;
      continue;
    }
    const std::size_t Length = Lead >= 0xC2 && Lead <= 0xDF ? 2 : Lead >= 0xE0 && Lead <= 0xEF ? 3
                             : Lead >= 0xF0 && Lead <= 0xF4 ? 4 : 0;
    if (Length == 0 || I + Length > AText.size()) return I;
    const auto Second = static_cast<unsigned char>(AText[I + 1]);
    const unsigned char Low = Lead == 0xE0 ? 0xA0 : Lead == 0xF0 ? 0x90 : 0x80;
    const unsigned char High = Lead == 0xED ? 0x9F : Lead == 0xF4 ? 0x8F : 0xBF;
    if (Second < Low || Second > High) return I;
    for (std::size_t K = 2; K < Length; ++K)
      if ((static_cast<unsigned char>(AText[I + K]) & 0xC0) != 0x80) return I;
    I += Length;
  }
  return std::string_view::npos;
}

std::span<const std::uint8_t> ProjectFileText(std::span<const std::uint8_t> AData,
                                              std::vector<std::uint8_t>& AConverted,
                                              std::vector<std::string>& AMessages) {
  const TEncoding* Encoding = nullptr;
  const std::size_t Mark = TEncoding::GetBufferEncoding(AData, Encoding);
  if (Encoding != &TEncoding::UTF8()) return AData; // UTF-16 by its mark
  const std::string_view Text(reinterpret_cast<const char*>(AData.data()) + Mark, AData.size() - Mark);
  if (const auto Declared = Mark == 0 ? DeclaredEncoding(Text) : std::nullopt) {
    const bool Latin1 = NameIn(*Declared, {"iso-8859-1", "iso_8859-1", "iso8859-1", "iso_8859-1:1987", "latin1",
                                           "latin-1", "l1", "iso-ir-100", "ibm819", "cp819", "csisolatin1"});
    const bool Windows1252 = NameIn(*Declared, {"windows-1252", "cp1252", "x-cp1252"});
    if (Latin1 || Windows1252) {
      SingleByteToUtf8(Text, Windows1252, AConverted);
      return AConverted;
    }
    if (!NameIn(*Declared, {"utf-8", "utf8", "us-ascii", "ascii", "ansi_x3.4-1968", "iso646-us", "csascii"}))
      throw EVorlaneShaderProjectError(fmt::format("the file declares encoding \"{}\", which is not read", *Declared));
  }
  if (const std::size_t Bad = FirstNonUtf8Byte(Text); Bad != std::string_view::npos)
    AMessages.push_back(fmt::format(
        "the file holds bytes that are not UTF-8, the first (0x{:02X}) at {}: a save writes U+FFFD in their place",
        static_cast<unsigned char>(Text[Bad]), PlaceOf(Text, Bad)));
  return AData;
}

} // namespace Vorlane
