#include "Vorlane.Xml.Writer.h"

#include "Vorlane.Platform.Streams.h"
#include "Vorlane.Platform.SysUtils.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace Vorlane {

namespace {

constexpr std::int64_t FlushChunk = 1 << 20;

// U+FFFF (EF BF BF) reads as the end of the data; it is written as a character
// reference. The table marks its lead byte, which the writer then checks.
constexpr unsigned char FFFFLead = 0xEF;

bool IsFFFFAt(std::string_view AData, std::size_t AAt) {
  return AData.size() - AAt >= 3 && static_cast<unsigned char>(AData[AAt]) == 0xEF &&
         static_cast<unsigned char>(AData[AAt + 1]) == 0xBF && static_cast<unsigned char>(AData[AAt + 2]) == 0xBF;
}

// The characters each kind of text escapes: "&", "<", ">" and U+FFFF everywhere,
// and "\"" in attribute values as well.
struct TEscapeTable {
  bool Table[256] = {};
  constexpr explicit TEscapeTable(bool AQuote) {
    Table[int('&')] = Table[int('<')] = Table[int('>')] = true;
    Table[int('"')] = AQuote;
    Table[FFFFLead] = true;
  }
};
constexpr TEscapeTable TextEscapes(false);
constexpr TEscapeTable AttributeEscapes(true);

std::string_view EntityFor(char AChar) {
  switch (AChar) {
  case '&': return "&amp;";
  case '<': return "&lt;";
  case '>': return "&gt;";
  default: return "&quot;";
  }
}

// Whether one of the eight bytes at AData is "&", "<", ">", "\"" or 0xEF (a zero
// byte in the word XOR the character marks a match).
bool MayNeedEscape(const char* AData) {
  constexpr std::uint64_t Ones = 0x0101010101010101ULL, Highs = 0x8080808080808080ULL;
  std::uint64_t Word;
  std::memcpy(&Word, AData, 8);
  const auto HasZero = [](std::uint64_t X) { return (X - Ones) & ~X & Highs; };
  return HasZero(Word ^ (Ones * '&')) | HasZero(Word ^ (Ones * '<')) | HasZero(Word ^ (Ones * '>')) |
         HasZero(Word ^ (Ones * '"')) | HasZero(Word ^ (Ones * FFFFLead));
}

} // namespace

TKx_StreamWriter::TKx_StreamWriter(TStream* AStream, bool ABeautify)
    : FStream(AStream), FToStream(AStream != nullptr), FBeautified(ABeautify) {}

void TKx_StreamWriter::Grow(std::size_t AMore) {
  FText.resize(std::max(FText.size() * 2, FUsed + AMore + 4096));
}

const std::string& TKx_StreamWriter::Text() const noexcept {
  FText.resize(FUsed);
  return FText;
}

std::string TKx_StreamWriter::takeText() noexcept {
  FText.resize(FUsed);
  FUsed = 0;
  FJoinableCDataEnd = std::string::npos;
  return std::move(FText);
}

void TKx_StreamWriter::PutEscaped(std::string_view AData, const bool (&AEscapes)[256]) {
  const char* Data = AData.data();
  const std::size_t Size = AData.size();
  std::size_t Run = 0;
  for (std::size_t I = 0; I < Size; ++I) {
    // Eight characters at a time while none of them is one to escape.
    while (Size - I >= 8 && !MayNeedEscape(Data + I)) I += 8;
    if (I >= Size) break;
    if (!AEscapes[static_cast<unsigned char>(Data[I])]) continue;
    if (static_cast<unsigned char>(Data[I]) == FFFFLead) {
      if (!IsFFFFAt(AData, I)) continue;
      Put(AData.substr(Run, I - Run));
      Put("&#xFFFF;");
      I += 2;
      Run = I + 1;
      continue;
    }
    Put(AData.substr(Run, I - Run));
    Put(EntityFor(Data[I]));
    Run = I + 1;
  }
  Put(AData.substr(Run));
}

void TKx_StreamWriter::PutCharRef(unsigned char AChar) {
  Put("&#");
  Put(std::to_string(AChar));
  Put(';');
}

void TKx_StreamWriter::writeText(std::string_view AData) {
  // The reader trims characters up to the blank from both ends of a text run; as
  // character references they survive the trim.
  std::size_t First = 0;
  while (First < AData.size() && static_cast<unsigned char>(AData[First]) <= 32)
    PutCharRef(static_cast<unsigned char>(AData[First++]));
  std::size_t Last = AData.size();
  while (Last > First && static_cast<unsigned char>(AData[Last - 1]) <= 32) --Last;
  PutEscaped(AData.substr(First, Last - First), TextEscapes.Table);
  for (std::size_t I = Last; I < AData.size(); ++I) PutCharRef(static_cast<unsigned char>(AData[I]));
}

void TKx_StreamWriter::writeAttributeValue(std::string_view AData) { PutEscaped(AData, AttributeEscapes.Table); }

void TKx_StreamWriter::openCData(std::string_view AData, bool AIndent) {
  // The reader continues a section that touches one ending in "]]" when it starts
  // with ">", as writeCData splits a "]]>". A blank between two such sections of
  // their own keeps them two; the reader drops blanks between nodes.
  if (FJoinableCDataEnd == FUsed && AData.starts_with('>')) Put(' ');
  write("<![CDATA[", AIndent);
}

void TKx_StreamWriter::closeCData(std::string_view AData) {
  Put("]]>");
  FJoinableCDataEnd = AData.ends_with("]]") ? FUsed : std::string::npos;
}

void TKx_StreamWriter::writeCData(std::string_view AData) {
  // "]]>" would end the section: end it after "]]" and open the next one for ">".
  std::size_t Start = 0;
  for (;;) {
    const std::size_t Hit = AData.find("]]>", Start);
    if (Hit == std::string_view::npos) {
      Put(AData.substr(Start));
      return;
    }
    Put(AData.substr(Start, Hit + 2 - Start));
    Put("]]><![CDATA[");
    Start = Hit + 2;
  }
}

void TKx_StreamWriter::crlf() { Put("\r\n"); }

void TKx_StreamWriter::indent() {
  if (FBeautified) FIndent.push_back('\t');
}

void TKx_StreamWriter::outdent() {
  if (FBeautified && !FIndent.empty()) FIndent.pop_back();
}

void TKx_StreamWriter::flush() {
  if (!FToStream) return;
  if (!FStream) throw EWriteError("the stream to write to is gone");
  FStream->SetPosition(0);
  const auto Size = static_cast<std::int64_t>(FUsed);
  for (std::int64_t Done = 0; Done < Size;) {
    const std::int64_t Count = std::min(FlushChunk, Size - Done);
    FStream->WriteBuffer(FText.data() + Done, Count);
    Done += Count;
  }
  FStream->SetSize(Size);
}

} // namespace Vorlane
