#include "Vorlane.Xml.Writer.h"

#include "Vorlane.Platform.Streams.h"

#include <algorithm>

namespace Vorlane {

namespace {

constexpr std::int64_t FlushChunk = 1 << 20;

const char* EntityFor(char AChar) {
  switch (AChar) {
  case '&': return "&amp;";
  case '<': return "&lt;";
  case '>': return "&gt;";
  case '"': return "&quot;";
  default: return nullptr;
  }
}

// Appends AData with every character of AEscaped replaced by its entity.
void AppendEscaped(std::string& AOut, std::string_view AData, std::string_view AEscaped) {
  std::size_t Start = 0;
  for (;;) {
    const std::size_t Hit = AData.find_first_of(AEscaped, Start);
    if (Hit == std::string_view::npos) {
      AOut.append(AData.substr(Start));
      return;
    }
    AOut.append(AData.substr(Start, Hit - Start));
    AOut.append(EntityFor(AData[Hit]));
    Start = Hit + 1;
  }
}

void AppendCharRef(std::string& AOut, unsigned char AChar) {
  AOut.append("&#");
  AOut.append(std::to_string(AChar));
  AOut.push_back(';');
}

} // namespace

TKx_StreamWriter::TKx_StreamWriter(TStream* AStream, bool ABeautify) : FStream(AStream), FBeautified(ABeautify) {}

void TKx_StreamWriter::write(std::string_view AData, bool AIndent) {
  if (AIndent) FText.append(FIndent);
  FText.append(AData);
}

void TKx_StreamWriter::writeText(std::string_view AData) {
  // The reader trims characters up to the blank from both ends of a text run; as
  // character references they survive the trim.
  std::size_t First = 0;
  while (First < AData.size() && static_cast<unsigned char>(AData[First]) <= 32)
    AppendCharRef(FText, static_cast<unsigned char>(AData[First++]));
  std::size_t Last = AData.size();
  while (Last > First && static_cast<unsigned char>(AData[Last - 1]) <= 32) --Last;
  AppendEscaped(FText, AData.substr(First, Last - First), "&<>");
  for (std::size_t I = Last; I < AData.size(); ++I) AppendCharRef(FText, static_cast<unsigned char>(AData[I]));
}

void TKx_StreamWriter::writeAttributeValue(std::string_view AData) { AppendEscaped(FText, AData, "&<>\""); }

void TKx_StreamWriter::writeCData(std::string_view AData) {
  // "]]>" would end the section: end it after "]]" and open the next one for ">".
  std::size_t Start = 0;
  for (;;) {
    const std::size_t Hit = AData.find("]]>", Start);
    if (Hit == std::string_view::npos) {
      FText.append(AData.substr(Start));
      return;
    }
    FText.append(AData.substr(Start, Hit + 2 - Start));
    FText.append("]]><![CDATA[");
    Start = Hit + 2;
  }
}

void TKx_StreamWriter::crlf() { FText.append("\r\n"); }

void TKx_StreamWriter::indent() {
  if (FBeautified) FIndent.push_back('\t');
}

void TKx_StreamWriter::outdent() {
  if (FBeautified && !FIndent.empty()) FIndent.pop_back();
}

void TKx_StreamWriter::flush() {
  if (!FStream) return;
  FStream->SetPosition(0);
  const auto Size = static_cast<std::int64_t>(FText.size());
  for (std::int64_t Done = 0; Done < Size;) {
    const std::int64_t Count = std::min(FlushChunk, Size - Done);
    FStream->WriteBuffer(FText.data() + Done, Count);
    Done += Count;
  }
  FStream->SetSize(Size);
}

} // namespace Vorlane
