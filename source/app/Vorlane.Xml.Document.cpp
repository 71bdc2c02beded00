/*
 * Loads and saves a TKx_XmlDocument. Every load path ends in Parse: strings and byte spans go
 * through loadFromMemory, and files go through loadFromStream. saveToBytes and saveToFile render
 * through saveToString, which runs the root through a TKx_StreamWriter and takes its collected
 * text, while saveToStream writes to the given stream. Both error classes share one suffix
 * formatter that adds the document's filename and a position. SetRoot swaps roots and detaches the
 * one it hands back.
 */
#include "Vorlane.Xml.Document.h"

#include "Vorlane.Platform.IOUtils.h"
#include "Vorlane.Platform.Streams.h"
#include "Vorlane.Xml.Parser.h"
#include "Vorlane.Xml.Writer.h"

#include <fmt/format.h>

#include <algorithm>

namespace Vorlane {

namespace {

// Example: message "bad tag", filename "a.xml" and position 12 give `bad tag ["a.xml" at 12]`; a
// null document leaves the quotes empty.
std::string WithSuffix(std::string_view AMessage, const TKx_XmlDocument* ADocument, std::int64_t APosition) {
  return fmt::format("{} [\"{}\" at {}]", AMessage, ADocument ? ADocument->Filename() : std::string(), APosition);
}

} // namespace

// The position is the reader's at the moment the error is built, or 0 when no reader is given.
EKx_XmlParseError::EKx_XmlParseError(const TKx_XmlDocument* ADocument, const TKx_StreamReader* AStream,
                                     std::string_view AMessage)
    : Exception(WithSuffix(AMessage, ADocument, AStream ? AStream->position() : 0)) {}

// The writer is never consulted, so a storing error always ends in "at 0".
EKx_XmlStoringError::EKx_XmlStoringError(const TKx_XmlDocument* ADocument, const TKx_StreamWriter*,
                                         std::string_view AMessage)
    : Exception(WithSuffix(AMessage, ADocument, 0)) {}

TKx_XmlDocument::TKx_XmlDocument() = default;
// ForgetWeakReferences runs in the body, that is before the root and the other members are
// destroyed.
TKx_XmlDocument::~TKx_XmlDocument() { ForgetWeakReferences(); }

void TKx_XmlDocument::SetTokenBufferSize(int ASize) {
  // Zero and negative sizes are rejected before anything is stored, so the size stays at least 1.
  if (ASize < 1) throw EArgumentOutOfRangeException("token_buffer_size must be at least 1");
  FTokenBufferSize = ASize;
}

std::unique_ptr<TKx_XmlElement> TKx_XmlDocument::SetRoot(std::unique_ptr<TKx_XmlElement> ARoot) {
  std::swap(FRoot, ARoot);
  // The previous root is the caller's now and may outlive this document.
  if (ARoot) ARoot->LeaveTree();
  // The old root, possibly null, comes back already detached; passing a null ARoot empties the
  // document.
  return ARoot;
}

TKx_XmlValue TKx_XmlDocument::StringToValue(std::string_view AData) const {
  return KxStringToValue(AData, FFormat.DecimalSeparator);
}

void TKx_XmlDocument::loadFromStream(TStream& AStream) {
  // The whole text is taken in at once; the parser works on it in place.
  AStream.SetPosition(0);
  // The buffer is sized from the stream's reported size; a negative size becomes an empty buffer
  // instead of a huge unsigned one.
  std::vector<std::uint8_t> Bytes(static_cast<std::size_t>(std::max<std::int64_t>(AStream.Size(), 0)));
  std::size_t Filled = 0;
  // Reads repeat because a stream may return fewer bytes than asked; a result of 0 or less stops
  // early, and the buffer is trimmed to what actually arrived.
  while (Filled < Bytes.size()) {
    const std::int64_t Count =
        AStream.Read(Bytes.data() + Filled, static_cast<std::int64_t>(Bytes.size() - Filled));
    if (Count <= 0) break;
    Filled += static_cast<std::size_t>(Count);
  }
  Bytes.resize(Filled);
  Parse(Bytes);
}

void TKx_XmlDocument::loadFromMemory(std::span<const std::uint8_t> AData) { Parse(AData); }

void TKx_XmlDocument::loadFromString(std::string_view AData) {
  // The characters are viewed as bytes without a copy, so a string gets the same encoding
  // detection as raw bytes.
  loadFromMemory({reinterpret_cast<const std::uint8_t*>(AData.data()), AData.size()});
}

void TKx_XmlDocument::loadFromBytes(std::span<const std::uint8_t> AData) { loadFromMemory(AData); }

void TKx_XmlDocument::loadFromFile(const std::string& AFilename) {
  TFileStream Stream(AFilename, fmOpenRead | fmShareDenyNone);
  // The name is stored before reading, so a parse error raised during this load already names the
  // file; if opening throws, the old name stays.
  FFilename = AFilename;
  loadFromStream(Stream);
}

void TKx_XmlDocument::saveToStream(TStream* AStream, bool ABeautify) {
  // Without a stream or a root, it returns without touching the stream.
  if (!AStream || !FRoot) return;
  TKx_StreamWriter Writer(AStream, ABeautify);
  FRoot->toStream(Writer);
  Writer.flush();
}

std::string TKx_XmlDocument::saveToString(bool ABeautify) const {
  if (!FRoot) return {};
  // With no target stream, the writer's text is taken out with takeText.
  TKx_StreamWriter Writer(nullptr, ABeautify);
  FRoot->toStream(Writer);
  return Writer.takeText();
}

std::vector<std::uint8_t> TKx_XmlDocument::saveToBytes(bool ABeautify) const {
  const std::string Text = saveToString(ABeautify);
  // The UTF-8 text, copied byte for byte.
  return {Text.begin(), Text.end()};
}

void TKx_XmlDocument::saveToFile(const std::string& AFilename, bool ABeautify) {
  // The new name is recorded before the write, so it stays even if writing the file then fails.
  FFilename = AFilename;
  // The text is complete before the file is touched, and the file is replaced
  // whole or not at all, so neither a storing error nor a full disk leaves an
  // existing file cut.
  WriteFileAtomically(AFilename, saveToString(ABeautify));
}

} // namespace Vorlane
