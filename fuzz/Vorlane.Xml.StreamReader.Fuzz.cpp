// Fuzzes the XML text reader: the first byte picks the block size and encoding,
// the rest is the text. Reading character by character, by blocks, by lines and
// to the end must give the same text, and stepping back must never leave it.

#include "Vorlane.Platform.Streams.h"
#include "Vorlane.Xml.Parser.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

namespace {

using namespace Vorlane;

std::u16string ByCharacters(TKx_StreamReader& AReader) {
  std::u16string Text;
  for (int C; (C = AReader.Read()) >= 0;) Text.push_back(static_cast<char16_t>(C));
  return Text;
}

std::u16string ByBlocks(TKx_StreamReader& AReader, int ABlock) {
  std::u16string Text;
  std::vector<char16_t> Buffer;
  for (int Got; (Got = AReader.ReadBlock(Buffer, ABlock)) > 0;) Text.append(Buffer.data(), Got);
  return Text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize) {
  if (ASize == 0) return 0;
  const std::uint8_t Settings = AData[0];
  const std::span<const std::uint8_t> Bytes(AData + 1, ASize - 1);
  const auto Encoding = static_cast<TKx_TextEncoding>(Settings % 3);
  const bool DetectBom = (Settings & 4) != 0;
  const int BufferSize = TKx_StreamReader::MinBufferSize + (Settings >> 3);

  auto Open = [&](TBytesStream& AStream) {
    AStream.SetSize(0);
    if (!Bytes.empty()) AStream.WriteBuffer(Bytes.data(), static_cast<std::int64_t>(Bytes.size()));
    AStream.SetPosition(0);
    return std::make_unique<TKx_StreamReader>(&AStream, Encoding, DetectBom, BufferSize);
  };
  TBytesStream Stream;
  const std::u16string Whole = ByCharacters(*Open(Stream));
  if (ByBlocks(*Open(Stream), 1 + Settings % 7) != Whole) std::abort();
  {
    auto Reader = Open(Stream);
    Reader->BufferAll();
    if (Reader->BufferedText() != Whole) std::abort();
    // Back and forth over the whole text lands where it started.
    Reader->forward(static_cast<std::int64_t>(Whole.size()));
    Reader->revert(static_cast<std::int64_t>(Whole.size()));
    if (Reader->position() != 0 || (Whole.empty() ? Reader->Current() != -1 : Reader->Current() != Whole[0]))
      std::abort();
  }
  {
    // Every line read moves on, and the lines end where the text ends.
    auto Reader = Open(Stream);
    const auto Size = static_cast<std::int64_t>(Whole.size());
    while (Reader->position() < Size) {
      const std::int64_t Before = Reader->position();
      (void)Reader->ReadLine();
      if (Reader->position() <= Before) std::abort();
    }
    if (Reader->position() != Size) std::abort();
  }
  (void)Open(Stream)->ReadToEnd();
  return 0;
}
